// The pool of PDF threads: each worker logs through a copy of its document's
// log while the caller's thread goes on logging to the same file.

#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_paso_pdf.h"
#include "cfe/efactura_pdf_hilos.h"
#include "cfe/efactura_sobre.h"
#include "platform/CodePage.h"
#include "reports/PdfEFact.h"
#include "support/TestEnv.h"

#include <QFileInfo>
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

// A new authorisation's mail goes after its PDF, whichever thread renders it,
// and its document says whether it went; a document already mailed is not
// mailed again.
TEST(PdfHilos, TheMailAfterAPdfIsToldToItsDocumentOnEveryThread) {
  const QByteArray plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  for (const int hilos : {0, 2}) {
    SCOPED_TRACE(hilos);
    const QString dir = testenv::tempDir();
    std::unique_ptr<TPdfEnHilos> pool = hilos > 0 ? std::make_unique<TPdfEnHilos>(hilos) : nullptr;
    _ESobre sobre;
    sobre.DirPdf = dir;
    sobre.PdfHilos = pool.get();
    sobre.armo_PDF = [&](_EDocumento& d, const QString& archivo, _PdfEFact& pdf, bool, int, bool) {
      pdf.EPlantilla = plantilla;
      pdf.TipoDoc = QStringLiteral("e-Factura");
      pdf.Serie = d.Serie;
      pdf.numero = d.Numero;
      if (TRenderDiferido* diferido = TRenderDiferido::Activo()) {
        diferido->Tomado = true;
        diferido->Archivo = archivo;
        return true;
      }
      return pdf.armo_pdfX(archivo, false);
    };
    QList<int> correos;
    sobre.enviar_Email = [&](TDatos_para_Mail& m) {
      correos << m.Numero;
      return m.Numero != 2;  // the second one's server said no
    };
    TPasoPdf paso(sobre);
    for (const int n : {1, 2, 3}) {
      _EDocumento& d = sobre.add();
      d.TipoCFE = QStringLiteral("111");
      d.Serie = QStringLiteral("A");
      d.Numero = n;
      paso.Pdf_y_Mail(d, n != 3, {});
    }
    paso.Recojo(true);
    EXPECT_EQ(correos, (QList<int>{1, 2}));
    EXPECT_TRUE(sobre.get_item(0).EmailEnviado);
    EXPECT_FALSE(sobre.get_item(1).EmailEnviado);
    EXPECT_FALSE(sobre.get_item(2).EmailEnviado);
    for (const int n : {1, 2, 3})
      EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/111A%1.pdf").arg(n, 10, 10, QLatin1Char('0')))) << n;
  }
}

}  // namespace
