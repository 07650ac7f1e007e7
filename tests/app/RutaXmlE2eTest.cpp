// The XML road as the service sees it: which CFE text, UUID and addendum the
// SOAP call carries for each shape of input file, and what becomes of the file.

#include "PasadaFixture.h"

#include "support/TestEnv.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

// A CFE body (kind element and contents) of e-Ticket 101, series X.
QByteArray cfe(int numero, const QByteArray& atributos = " version=\"1.0\"", const QByteArray& nombre = "CFE") {
  return "<" + nombre + atributos + "><eTck><Encabezado><IdDoc><TipoCFE>101</TipoCFE><Serie>X</Serie><Nro>" +
         QByteArray::number(numero) +
         "</Nro><FchEmis>2024-05-10</FchEmis><FmaPago>1</FmaPago></IdDoc><Emisor><RUCEmisor>214844360018</RUCEmisor>"
         "<RznSoc>Ferreter\xed" "a del Puerto</RznSoc></Emisor><Totales><TpoMoneda>UYU</TpoMoneda>"
         "<MntNetoIVATasaBasica>100.00</MntNetoIVATasaBasica><IVATasaBasica>22</IVATasaBasica>"
         "<MntIVATasaBasica>22.00</MntIVATasaBasica><MntTotal>122.00</MntTotal><MntPagar>122.00</MntPagar></Totales>"
         "</Encabezado><Detalle><Item><NroLinDet>1</NroLinDet><IndFact>3</IndFact><NomItem>Pinza</NomItem>"
         "<Cantidad>1</Cantidad><UniMed>Unid</UniMed><PrecioUnitario>100</PrecioUnitario><MontoItem>100.00</MontoItem>"
         "</Item></Detalle></eTck></" + nombre + ">";
}

struct Caso {
  const char* nombre;
  QByteArray archivo;     // the input file's bytes, in the encoding it declares
  const char* prefijo;    // how the Cfe part starts
  const char* uuid;
  const char* adenda;
  const char* queda;      // the input folder afterwards
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class RutaXmlE2e : public pasada::ConEntorno<::testing::TestWithParam<Caso>> {};

// The string parts of the last EnvioCFE call.
QMap<QString, QString> partesSoap(const sandbox::Server& s) {
  QMap<QString, QString> partes;
  for (const sandbox::RecordedRequest& r : s.requests()) {
    if (!r.path.endsWith("/soap/ICFE")) continue;
    QDomDocument d;
    if (!d.setContent(r.body, true)) continue;
    const QDomElement llamada = d.documentElement().firstChildElement().firstChildElement();
    for (QDomElement p = llamada.firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
      partes[p.localName()] = p.text();
  }
  return partes;
}

TEST_P(RutaXmlE2e, SendsTheRightPartsAndSettlesTheFile) {
  const Caso& c = GetParam();
  e.EscriboEntrada("entrada.xml", c.archivo);
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), c.queda) << e.TextoLog().toStdString();
  const QMap<QString, QString> partes = partesSoap(e.servicio);
  ASSERT_TRUE(partes.contains("Cfe")) << e.TextoLog().toStdString();
  EXPECT_TRUE(partes["Cfe"].startsWith(QString::fromUtf8(c.prefijo))) << partes["Cfe"].left(120).toStdString();
  EXPECT_EQ(partes["UUID"], c.uuid);
  EXPECT_EQ(partes["adenda"], c.adenda);
  // The accented letter arrives as itself, read by the declared encoding.
  if (c.queda == std::string("entrada.pro")) {
    EXPECT_TRUE(partes["Cfe"].contains(QStringLiteral("Ferretería")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formas, RutaXmlE2e,
    ::testing::Values(
        Caso{"SobreConUuidYAdenda",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Envio><UUID> 7f1c </UUID>" +
                 cfe(11).replace("\xed", "\xc3\xad") + "<Adenda>Pedido 88</Adenda></Envio>",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFE", "7f1c", "Pedido 88", "entrada.pro"},
        Caso{"SobreEnLatin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Envio>" + cfe(14) + "</Envio>",
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFE", "", "", "entrada.pro"},
        Caso{"CfeSinDeclaracion", cfe(12), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFE", "", "", "entrada.pro"},
        Caso{"CfeConPrefijoYAdendaCompuesta",
             "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ns0:Envio xmlns:ns0=\"urn:x\">" +
                 cfe(13, " xmlns:ns0=\"urn:x\"", "ns0:cfe") + "<Adenda><Linea>x</Linea></Adenda></ns0:Envio>",
             "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ns0:cfe", "", "", "entrada.pro"},
        Caso{"SinCfe", "<?xml version=\"1.0\"?><EnvioCFE><Caratula/></EnvioCFE>",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EnvioCFE", "", "", "entrada.err"}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });

}  // namespace
