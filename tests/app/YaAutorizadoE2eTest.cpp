// A new input file whose kind, series and number the register already holds
// as authorised is never posted again. Its PDF is printed again only when
// the file is the document that was authorised; a file that says anything
// else under that number (another receiver, date, amounts or lines), or one
// that cannot be shown to be the same, is set aside naming the registered
// document, and the true PDF is left as it was. "The document" is all the PDF
// prints from the file, posted or not.

#include "PasadaFixture.h"

#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSqlQuery>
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

}  // namespace
