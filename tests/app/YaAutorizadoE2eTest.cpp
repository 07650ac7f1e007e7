// A new input file whose kind, series and number the register already holds
// as authorised is never posted again. Its PDF is printed again only when
// the file is the document that was authorised; a file that says anything
// else under that number (another receiver, date, amounts or lines), or one
// that cannot be shown to be the same, is set aside naming the registered
// document, and the true PDF is left as it was. "The document" is all the PDF
// prints from the file, posted or not, and it is told alike in every process.

#include "Ejecutable.h"
#include "PasadaFixture.h"

#include "cfe/efactura_registro.h"
#include "common/ImpQuery.h"
#include "platform/CodePage.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTextStream>
#include <functional>

namespace {

struct Caso {
  const char* nombre;
  const char* muestra;
  const char* pdf;
  const char* documento;  // as the log names it
  std::function<QByteArray(QByteArray)> cambio;
  bool mismo;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class YaAutorizadoE2e : public pasada::ConEntorno<::testing::TestWithParam<Caso>> {};

QString textoPdf(const QString& archivo) {
  QString texto;
  for (const pdfprobe::Page& p : pdfprobe::read(archivo)) texto += p.text();
  return texto;
}

TEST_P(YaAutorizadoE2e, AReprintPrintsWhatWasRegisteredOrNothing) {
  const Caso& c = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.CopioMuestras({c.muestra});
  e.Envio();
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const QString codSeg = e.servicio.answered().first().codSeg;
  const QString pdf = e.pdf + "/" + c.pdf;
  const QByteArray impreso = testenv::readFile(pdf);
  ASSERT_TRUE(impreso.startsWith("%PDF"));

  const QString extension = QString(c.muestra).section('.', -1);
  const QString otra = "otra." + extension;
  e.EscriboEntrada(otra, c.cambio(testenv::readFile(pasada::Muestra(c.muestra))));
  testenv::dialogs().clear();
  e.Envio();

  EXPECT_EQ(e.servicio.answered().size(), 1);  // never posted again
  const QString log = e.TextoLog();
  EXPECT_TRUE(log.contains("El documento de " + otra + " (" + c.documento + ") ya esta autorizado en el registro"))
      << log.toStdString();
  if (c.mismo) {
    EXPECT_TRUE(e.Entrada().contains("otra.pro")) << e.Entrada().join(' ').toStdString();
    EXPECT_TRUE(textoPdf(pdf).contains(codSeg));
    return;
  }
  EXPECT_TRUE(e.Entrada().contains("otra.err")) << e.Entrada().join(' ').toStdString();
  // The true PDF, untouched.
  EXPECT_EQ(testenv::readFile(pdf), impreso);
  EXPECT_TRUE(log.contains("con otros datos")) << log.toStdString();
  EXPECT_TRUE(log.contains("el PDF " + QString(c.pdf) + " queda como estaba")) << log.toStdString();
}

QByteArray igual(QByteArray b) { return b; }
std::function<QByteArray(QByteArray)> cambio(const char* de, const char* a) {
  return [de, a](QByteArray b) { return b.replace(de, a); };
}
// A record more at the end of a text file.
std::function<QByteArray(QByteArray)> agrego(const char* registro) {
  return [registro](QByteArray b) { return (b.endsWith('\n') ? b : b + "\r\n") + registro + "\r\n"; };
}

INSTANTIATE_TEST_SUITE_P(
    Casos, YaAutorizadoE2e,
    ::testing::Values(
        Caso{"TextoIgual", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203", igual, true},
        Caso{"TextoOtroReceptor", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             cambio("Constructora Norte & Hijos SRL", "Otra Empresa SA"), false},
        Caso{"TextoOtraFecha", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             cambio("~20240510~", "~20240511~"), false},
        Caso{"TextoOtrasLineas", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             cambio("L~3~Taladro~2~Unid~150~300", "L~3~Taladro~3~Unid~150~450"), false},
        // Printed, never posted: remarks, the receiver's extra lines, weights
        // and packages, a line's discount rate.
        Caso{"TextoOtrasObservaciones", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             agrego("O~ANULA FACTURA ANTERIOR"), false},
        Caso{"TextoOtraDireccionDelReceptor", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             cambio("B~Entrega en obra~", "B~Bvar. Artigas 1234~"), false},
        Caso{"TextoOtroDestino", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             cambio("~Deposito Sur", "~Deposito Norte"), false},
        Caso{"TextoOtrosPesos", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             agrego("P~120~130~4"), false},
        Caso{"TextoOtroPorcentajeDeDescuento", "efactura_111.txt", "111A0000001203.pdf", "tipo 111 serie A numero 1203",
             cambio("~300~TAL-01", "~300~TAL-01~5"), false},
        Caso{"XmlIgual", "cfe_efactura_111.xml", "111B0000000501.pdf", "tipo 111 serie B numero 501", igual, true},
        Caso{"XmlOtrosMontos", "cfe_efactura_111.xml", "111B0000000501.pdf", "tipo 111 serie B numero 501",
             cambio("<PrecioUnitario>1000.00</PrecioUnitario>", "<PrecioUnitario>1100.00</PrecioUnitario>"), false},
        Caso{"XmlEnSobreIgual", "envio_eticket_101.xml", "101B0000002001.pdf", "tipo 101 serie B numero 2001", igual,
             true},
        Caso{"XmlOtraAdenda", "envio_eticket_101.xml", "101B0000002001.pdf", "tipo 101 serie B numero 2001",
             cambio("retira en sucursal", "ANULA FACTURA ANTERIOR"), false}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });

// ---- digests across versions and processes ----

class YaAutorizadoHuellaE2e : public pasada::ConEntorno<> {};

// A digest stored by the version that took it over the text the tree wrote
// back still names the same file's document.
TEST_F(YaAutorizadoHuellaE2e, ADigestStoredFromTheTreesTextStillMatchesTheSameFile) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.CopioMuestras({"cfe_efactura_111.xml"});
  e.Envio();
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const QString pdf = e.pdf + "/111B0000000501.pdf";
  ASSERT_TRUE(QFile::remove(pdf));

  // As that version took it: the root written by the tree, after the
  // declaration the road puts before a bare CFE.
  QDomDocument d;
  ASSERT_TRUE(d.setContent(platform::fromAnsi(testenv::readFile(pasada::Muestra("cfe_efactura_111.xml")))));
  QString arbol;
  QTextStream ts(&arbol);
  d.documentElement().save(ts, -1);
  ts.flush();
  TImpQuery q(e.programa->Base);
  ASSERT_TRUE(q.ExecSQL("update DGI00018 set huella=? where 1=1",
                        {Huella_Cfe("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + arbol)}));

  e.EscriboEntrada("otra.xml", testenv::readFile(pasada::Muestra("cfe_efactura_111.xml")));
  e.Envio();
  EXPECT_EQ(e.servicio.answered().size(), 1);
  EXPECT_TRUE(e.Entrada().contains("otra.pro")) << e.TextoLog().toStdString();
  EXPECT_TRUE(textoPdf(pdf).contains(e.servicio.answered().first().codSeg));
}

// Every run of the program hashes with a seed of its own, which orders a
// tree's attributes its own way: a byte-identical reprint is still the
// document that was authorised, in every process.
TEST(ReimpresionProcesosE2e, AByteIdenticalReprintIsTheSameDocumentInEveryProcess) {
  ASSERT_TRUE(QFileInfo(pasada::Ejecutable()).isExecutable()) << pasada::Ejecutable().toStdString();
  const QString dir = testenv::tempDir() + "/procesos";
  const QString in = dir + "/entrada", pdf = dir + "/pdf", programa = pasada::CopioPrograma(dir);
  ASSERT_FALSE(programa.isEmpty());
  for (const QString& d : {in, pdf}) ASSERT_TRUE(QDir().mkpath(d));
  sandbox::Server servicio;
  ASSERT_TRUE(servicio.start());
  const QString registro = dir + "/registro.reg";
  pasada::EscriboAjustes(registro, in, pdf, servicio.baseUrl() + "/ws");
  // Five attributes on the root: a hundred and twenty orders.
  const QByteArray xml = testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"))
                             .replace("<CFE version=\"1.0\" xmlns=\"http://cfe.dgi.gub.uy\">",
                                      "<CFE version=\"1.0\" xmlns=\"http://cfe.dgi.gub.uy\" "
                                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                      "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                                      "xsi:schemaLocation=\"http://cfe.dgi.gub.uy CFEType.xsd\">");
  ASSERT_TRUE(xml.contains("xsi:schemaLocation"));
  const bool conSemilla = qEnvironmentVariableIsSet("QT_HASH_SEED");
  const QByteArray semilla = qgetenv("QT_HASH_SEED");
  qunsetenv("QT_HASH_SEED");
  const QString log = dir + "/log.txt";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QString base = in + QStringLiteral("/copia%1").arg(i);
    testenv::writeFile(base + ".xml", xml);
    QProcess p;
    ASSERT_TRUE(pasada::ArrancoPrograma(p, programa, dir, registro));
    QElapsedTimer espera;
    espera.start();
    while (!QFileInfo::exists(base + ".pro") && !QFileInfo::exists(base + ".err") && espera.elapsed() < 60000 &&
           p.state() == QProcess::Running)
      p.waitForFinished(50);
    p.terminate();
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished(10000);
    }
    EXPECT_TRUE(QFileInfo::exists(base + ".pro")) << platform::fromAnsi(testenv::readFile(log)).toStdString();
  }
  if (conSemilla) qputenv("QT_HASH_SEED", semilla);
  EXPECT_EQ(servicio.answered().size(), 1);
}

}  // namespace
