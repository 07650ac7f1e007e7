// The pool of PDF threads: each worker logs through a copy of its document's
// log while the caller's thread goes on logging to the same file.

#include "cfe/efactura_pdf_hilos.h"
#include "platform/CodePage.h"
#include "reports/PdfEFact.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(PdfHilos, WorkersAndTheCallerLogEveryLineToTheOneFile) {
  const QString dir = testenv::tempDir();
  const QString path = dir + "/log.txt";
  const QByteArray plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  TLogFile sobre;
  sobre.setFileName(path);
  sobre.setActivo(true);
  constexpr int kPdfs = 6;
  {
    TPdfEnHilos hilos(3);
    for (int n = 0; n < kPdfs; ++n) {
      std::unique_ptr<_PdfEFact> pdf = hilos.Libre();
      pdf->EPlantilla = plantilla;
      pdf->TipoDoc = QStringLiteral("e-Factura");
      pdf->Serie = QStringLiteral("A");
      pdf->numero = n + 1;
      const TLogFile documento = sobre;
      sobre.Log(QStringLiteral("documento %1").arg(n));
      hilos.HagoLugar();
      hilos.Encolo(std::move(pdf), dir + QStringLiteral("/%1.pdf").arg(n), documento, TPdfTerminado{});
      sobre.Log(QStringLiteral("encolado %1").arg(n));
    }
    for (const TPdfTerminado& t : hilos.Recojo(true)) EXPECT_TRUE(t.Escrito) << t.Error.toStdString();
  }
  sobre.Log(QStringLiteral("fin"));

  QStringList propias;
  for (int n = 0; n < kPdfs; ++n)
    propias << QStringLiteral("documento %1").arg(n) << QStringLiteral("encolado %1").arg(n);
  propias << QStringLiteral("fin");
  const QStringList lineas = platform::readTextLines(path);
  QStringList deLosHilos = lineas;
  deLosHilos.removeIf([](const QString& l) { return l != u"Armo PDF OK"; });
  EXPECT_EQ(deLosHilos.size(), kPdfs) << lineas.join(u'\n').toStdString();
  QStringList delSobre = lineas;
  delSobre.removeIf([](const QString& l) { return l == u"Armo PDF OK"; });
  EXPECT_EQ(delSobre, propias);
}

}  // namespace
