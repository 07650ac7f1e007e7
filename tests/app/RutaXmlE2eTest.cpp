// The XML road as the service sees it: which CFE text, UUID and addendum the
// SOAP call carries for each shape of input file, and what becomes of the file.
// Only a CFE goes, as the file writes it; anything else is set aside unposted.

#include "PasadaFixture.h"

#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDomDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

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
  const char* prefijo;    // how the Cfe part starts; null: nothing is posted
  const char* uuid;
  const char* adenda;
  const char* queda;      // the input folder afterwards
  const char* dice = "";  // what the log says of a file set aside
  const char* tambien = "";  // another text the posted CFE holds as written (UTF-8)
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
  if (!c.prefijo) {
    // Set aside before the post: nothing of it left the machine.
    EXPECT_TRUE(partes.isEmpty()) << partes.value("Cfe").toStdString();
    EXPECT_TRUE(e.TextoLog().contains(QString::fromUtf8(c.dice))) << e.TextoLog().toStdString();
    return;
  }
  ASSERT_TRUE(partes.contains("Cfe")) << e.TextoLog().toStdString();
  EXPECT_TRUE(partes["Cfe"].startsWith(QString::fromUtf8(c.prefijo))) << partes["Cfe"].left(120).toStdString();
  EXPECT_EQ(partes["UUID"], c.uuid);
  EXPECT_EQ(partes["adenda"], c.adenda);
  // The accented letter arrives as itself, read by the declared encoding.
  if (c.queda == std::string("entrada.pro")) {
    EXPECT_TRUE(partes["Cfe"].contains(QStringLiteral("Ferretería"))) << partes["Cfe"].toStdString();
    EXPECT_TRUE(partes["Cfe"].contains(QString::fromUtf8(c.tambien))) << partes["Cfe"].toStdString();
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
        // XML's own default: UTF-8 without a declaration or a mark is read
        // as UTF-8 (a file whose bytes are not UTF-8, as the ANSI code page).
        Caso{"CfeEnUtf8SinDeclaracion",
             cfe(15).replace("Ferreter\xed"
                             "a del Puerto",
                             "Ferreter\xc3\xad"
                             "a \xc3\x91"
                             "and\xc3\xba"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFE", "", "", "entrada.pro", "",
             "Ferreter\xc3\xad"
             "a \xc3\x91"
             "and\xc3\xba"},
        Caso{"SobreEnUtf8SinDeclaracion", "<Envio><UUID>u-16</UUID>" + cfe(16).replace("\xed", "\xc3\xad") + "</Envio>",
             "<CFE", "u-16", "", "entrada.pro"},
        Caso{"CfeEnUtf16SinMarca",
             [] {
               const QString t = QString::fromLatin1(cfe(17));
               return QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
             }(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFE", "", "", "entrada.pro"},
        Caso{"CfeEnUtf16ConMedioSustituto",
             [] {
               const QString t = QString::fromLatin1(cfe(18)).replace(QStringLiteral("Pinza"), QString(QChar(0xD800)));
               return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
             }(),
             nullptr, "", "", "entrada.err",
             "Error en el archivo entrada.xml: Error: El archivo no es texto en UTF-16"},
        Caso{"CfeConPrefijoYAdendaCompuesta",
             "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ns0:Envio xmlns:ns0=\"urn:x\">" +
                 cfe(13, " xmlns:ns0=\"urn:x\"", "ns0:cfe") + "<Adenda><Linea>x</Linea></Adenda></ns0:Envio>",
             "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ns0:cfe", "", "", "entrada.pro"},
        Caso{"SinCfe", "<?xml version=\"1.0\"?><EnvioCFE><Caratula/></EnvioCFE>", nullptr, "", "", "entrada.err",
             "no contiene un CFE"},
        Caso{"AjustesConClave",
             "<?xml version=\"1.0\"?><ajustes><servidor>db.interna</servidor><clave>S3creta!</clave></ajustes>",
             nullptr, "", "", "entrada.err", "no contiene un CFE"},
        Caso{"ListaDeClientes",
             "<clientes><cliente><rut>219999830019</rut><nombre>Constructora Norte</nombre></cliente></clientes>",
             nullptr, "", "", "entrada.err", "no contiene un CFE"},
        Caso{"CfeMasAdentro", "<Envio><Lote>" + cfe(15) + "</Lote></Envio>", nullptr, "", "", "entrada.err",
             "no contiene un CFE"},
        // An entity the file does not hold is never read, fetched or left
        // empty: the file is refused as for an undeclared one.
        Caso{"EntidadExternaEnElCfe",
             "<!DOCTYPE Envio [<!ENTITY c SYSTEM \"file:///etc/hostname\">]><Envio>" + cfe(16).replace("Pinza", "&c;") +
                 "</Envio>",
             nullptr, "", "", "entrada.err", "la entidad 'c' es externa"},
        Caso{"EntidadExternaEnLaAdenda",
             "<!DOCTYPE Envio [<!ENTITY c PUBLIC \"-//X//Y\" \"adenda.txt\">]><Envio>" + cfe(17) +
                 "<Adenda>Pedido &c;</Adenda></Envio>",
             nullptr, "", "", "entrada.err", "la entidad 'c' es externa"},
        Caso{"EntidadExternaDentroDeOtra",
             "<!DOCTYPE Envio [<!ENTITY d SYSTEM \"x.txt\"><!ENTITY c \"1&d;2\">]><Envio>" +
                 cfe(18).replace("Pinza", "&c;") + "</Envio>",
             nullptr, "", "", "entrada.err", "la entidad 'd' es externa"},
        Caso{"EntidadDeUnDtdExterno",
             "<!DOCTYPE Envio SYSTEM \"envio.dtd\"><Envio>" + cfe(19).replace("Pinza", "&c;") + "</Envio>", nullptr, "",
             "", "entrada.err", "la entidad 'c' no esta declarada"},
        // The CFE goes alone: what it takes from the file's DTD would be lost.
        Caso{"EntidadInternaEnElCfe",
             "<!DOCTYPE Envio [<!ENTITY c \"Pinza\">]><Envio>" + cfe(20).replace("Pinza", "&c;") + "</Envio>", nullptr,
             "", "", "entrada.err", "El CFE usa la entidad 'c' del DTD del archivo"},
        // One of the five every reader knows, declared again as XML allows.
        Caso{"AmpDeclaradaDeNuevo",
             "<!DOCTYPE Envio [<!ENTITY amp \"&#38;#38;\">]><Envio>" + cfe(22).replace("Pinza", "Pinza &amp; llave") +
                 "</Envio>",
             "<CFE", "", "", "entrada.pro"},
        Caso{"EntidadInternaEnLaAdenda",
             "<!DOCTYPE Envio [<!ENTITY p \"Pedido 88\">]><Envio><UUID>u21</UUID>" + cfe(21) +
                 "<Adenda>&p;</Adenda></Envio>",
             "<CFE", "u21", "Pedido 88", "entrada.pro"}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });

}  // namespace

namespace {

// The inside of cfe(): the kind element and what it holds, each name after
// `prefijo`; ASCII only, so any encoding reads it alike.
QByteArray cuerpo(int numero, const QByteArray& prefijo = {}) {
  QByteArray b = cfe(numero, "", "CFE").mid(5).chopped(6).replace("\xed", "i");
  return b.replace("</", "\x01").replace("<", "<" + prefijo).replace("\x01", "</" + prefijo);
}

const QByteArray kNsCfe = "http://cfe.dgi.gub.uy";

// A CFE inside an envelope that declares namespaces: the CFE posted is the
// element as the file writes it, every character in place, with the
// declarations in scope where it stood that it does not make itself.
struct CasoNs {
  const char* nombre;
  QByteArray archivo;
  QByteArray enviado;  // the Cfe part, whole
};

void PrintTo(const CasoNs& c, std::ostream* os) { *os << c.nombre; }

class RutaXmlEspaciosE2e : public pasada::ConEntorno<::testing::TestWithParam<CasoNs>> {};

TEST_P(RutaXmlEspaciosE2e, TheCfeGoesAsWrittenWithTheNamespacesInScope) {
  const CasoNs& c = GetParam();
  e.EscriboEntrada("entrada.xml", c.archivo);
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"entrada.pro"}) << e.TextoLog().toStdString();
  const QString enviado = partesSoap(e.servicio).value("Cfe");
  EXPECT_EQ(enviado, QString::fromUtf8(c.enviado));
  // A namespace-aware reader finds the CFE and its contents in the CFE namespace.
  QDomDocument d;
  ASSERT_TRUE(d.setContent(enviado, true)) << enviado.left(200).toStdString();
  EXPECT_EQ(d.documentElement().localName(), "CFE");
  EXPECT_EQ(d.documentElement().namespaceURI(), kNsCfe);
  EXPECT_EQ(d.documentElement().firstChildElement().namespaceURI(), kNsCfe);
}

const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

INSTANTIATE_TEST_SUITE_P(
    Casos, RutaXmlEspaciosE2e,
    ::testing::Values(
        CasoNs{"PorDefectoEnElSobre",
               kDecl + "\n<Envio xmlns=\"" + kNsCfe + "\">\n  <CFE  version='1.0'>" + cuerpo(41) + "</CFE>\n</Envio>\n",
               kDecl + "<CFE xmlns=\"" + kNsCfe + "\"  version='1.0'>" + cuerpo(41) + "</CFE>"},
        CasoNs{"PrefijoEnElSobre",
               kDecl + "<ns0:EnvioCFE xmlns:ns0=\"" + kNsCfe + "\" version=\"1.0\"><ns0:CFE version=\"1.0\">" +
                   cuerpo(42, "ns0:") + "</ns0:CFE></ns0:EnvioCFE>",
               kDecl + "<ns0:CFE xmlns:ns0=\"" + kNsCfe + "\" version=\"1.0\">" + cuerpo(42, "ns0:") + "</ns0:CFE>"},
        // Its own default namespace stays; the envelope's other ones come
        // along in the order the envelope writes them.
        CasoNs{"PropiosYDelSobre",
               kDecl +
                   "<Envio xmlns=\"urn:lote\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xmlns:ns0=\"" +
                   kNsCfe + "\"><ns0:CFE xmlns=\"" + kNsCfe + "\" version=\"1.0\">" + cuerpo(43) + "</ns0:CFE></Envio>",
               kDecl + "<ns0:CFE xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns0=\"" + kNsCfe +
                   "\" xmlns=\"" + kNsCfe + "\" version=\"1.0\">" + cuerpo(43) + "</ns0:CFE>"},
        // A bare CFE goes as the file writes it, without what comes around it.
        CasoNs{
            "CfeSolo",
            "<?xml version=\"1.0\"?>\n<!-- exportado -->\n<CFE version=\"1.0\" xmlns=\"" + kNsCfe + "\"><![CDATA[]]>" +
                cuerpo(44) + "<!-- fin --></CFE>\n",
            kDecl + "<CFE version=\"1.0\" xmlns=\"" + kNsCfe + "\"><![CDATA[]]>" + cuerpo(44) + "<!-- fin --></CFE>"}),
    [](const ::testing::TestParamInfo<CasoNs>& i) { return std::string(i.param.nombre); });

// ---- one envelope file at a time ----

class RutaXmlSobreE2e : public pasada::ConEntorno<> {
 protected:
  // The SOAP posts the service received.
  int Envios() const {
    int n = 0;
    for (const sandbox::RecordedRequest& r : e.servicio.requests()) n += r.path.endsWith("/soap/ICFE") ? 1 : 0;
    return n;
  }
};

// Runs a tool; its exit code and what it said.
std::pair<int, QString> corro(const QString& programa, const QStringList& argumentos) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(programa, argumentos);
  if (!p.waitForFinished(60000)) return {-1, programa + " no corrio: " + p.errorString()};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// A CFE signed where it stands inside an envelope that declares its
// namespaces (the signature names the CFE by its Id, so it covers the
// element with every namespace in scope) still verifies as it is posted.
TEST_F(RutaXmlSobreE2e, ACfeSignedInItsEnvelopeStillVerifiesAsPosted) {
  const QString dir = e.dir + "/firma";
  EVP_PKEY* clave = testcerts::rsaKey("cfe");
  const testcerts::X509Ptr cert = testcerts::makeCert({{{"CN", "Firma CFE"}},
                                                       {},
                                                       "01",
                                                       QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                                       QDateTime(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC)},
                                                      clave);
  const QString certPem = testenv::writeFile(dir + "/cert.pem", testcerts::pem(cert.get()));
  const QString clavePem = testenv::writeFile(dir + "/clave.pem", testcerts::keyPem(clave));
  const QByteArray ds = "http://www.w3.org/2000/09/xmldsig#";
  const QByteArray plantilla =
      kDecl + "\n<Envio xmlns=\"" + kNsCfe + "\" xmlns:ds=\"" + ds +
      "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><UUID>f-45</UUID><CFE version=\"1.0\" Id=\"cfe45\">" +
      cuerpo(45) +
      "<ds:Signature><ds:SignedInfo><ds:CanonicalizationMethod "
      "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><ds:SignatureMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><ds:Reference URI=\"#cfe45\"><ds:Transforms>"
      "<ds:Transform Algorithm=\"" +
      ds +
      "enveloped-signature\"/></ds:Transforms><ds:DigestMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo>"
      "<ds:SignatureValue/></ds:Signature></CFE></Envio>\n";
  const QString idAttr = "--id-attr:Id";
  const QString cfeNs = QString::fromLatin1(kNsCfe) + ":CFE";
  const QString firmado = dir + "/firmado.xml";
  const auto [firmo, dijo] =
      corro("xmlsec1", {"--sign", "--privkey-pem", clavePem + "," + certPem, idAttr, cfeNs, "--output", firmado,
                        testenv::writeFile(dir + "/plantilla.xml", plantilla)});
  ASSERT_EQ(firmo, 0) << dijo.toStdString();
  const auto verifico = [&](const QString& archivo) {
    return corro("xmlsec1", {"--verify", "--pubkey-cert-pem", certPem, idAttr, cfeNs, archivo});
  };
  ASSERT_EQ(verifico(firmado).first, 0) << verifico(firmado).second.toStdString();

  e.EscriboEntrada("firmado.xml", testenv::readFile(firmado));
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"firmado.pro"}) << e.TextoLog().toStdString();
  const QString enviado = partesSoap(e.servicio).value("Cfe");
  ASSERT_TRUE(enviado.startsWith(kDecl + "<CFE ")) << enviado.left(200).toStdString();
  const auto [verifica, dice] = verifico(testenv::writeFile(dir + "/enviado.xml", enviado.toUtf8()));
  EXPECT_EQ(verifica, 0) << dice.toStdString() << enviado.toStdString();
}

// An envelope id goes with one document only: a second document under the
// same UUID (which the service would answer with the first one's
// authorisation, for ever) is set aside naming the id, never posted.
TEST_F(RutaXmlSobreE2e, AnEnvelopeIdUsedForAnotherDocumentIsNeverPosted) {
  e.servicio.setAnswerByUuid(true);
  e.EscriboEntrada("a.xml", "<Envio><UUID>7f1c-31</UUID>" + cfe(31) + "</Envio>");
  e.EscriboEntrada("b.xml", "<Envio><UUID>7f1c-31</UUID>" + cfe(32) + "</Envio>");
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"a.pro", "b.err"})) << e.TextoLog().toStdString();
  EXPECT_EQ(Envios(), 1);
  const QString log = e.TextoLog();
  EXPECT_TRUE(log.contains("El UUID 7f1c-31 ya se uso para otro documento (tipo 101 serie X numero 31)"))
      << log.toStdString();

  // Still so after a restart, and for a third file under it.
  e.ventana.reset();
  e.programa.reset();
  e.EscriboEntrada("c.xml", "<Envio><UUID>7f1c-31</UUID>" + cfe(33) + "</Envio>");
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"a.pro", "b.err", "c.err"})) << e.TextoLog().toStdString();
  EXPECT_EQ(Envios(), 1);
}

// The same document under its id goes again when its answer was lost and
// the state query then says the service does not hold it.
TEST_F(RutaXmlSobreE2e, TheSameDocumentGoesAgainUnderItsEnvelopeId) {
  e.servicio.setAnswerByUuid(true);
  e.servicio.setMode(sandbox::Operation::Soap, sandbox::Mode::Drop);
  e.EscriboEntrada("a.xml", "<Envio><UUID>7f1c-34</UUID>" + cfe(34) + "</Envio>");
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"a.xml"}) << e.TextoLog().toStdString();
  e.servicio.setMode(sandbox::Operation::Soap, sandbox::Mode::Normal);
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"a.pro"}) << e.TextoLog().toStdString();
  EXPECT_EQ(Envios(), 2);
}

// While another process holds the register's write lock nothing is posted:
// the document waits, as on the text road, and goes once the lock is gone.
TEST_F(RutaXmlSobreE2e, NothingIsPostedWhileTheRegisterCannotBeWritten) {
  e.EscriboEntrada("a.xml", "<Envio><UUID>7f1c-35</UUID>" + cfe(35) + "</Envio>");
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  {
    QSqlDatabase otra = QSqlDatabase::addDatabase("QSQLITE", "otro_proceso");
    otra.setDatabaseName(e.dir + "/Trelvano.db");
    ASSERT_TRUE(otra.open());
    QSqlQuery bloquea(otra);
    ASSERT_TRUE(bloquea.exec("BEGIN IMMEDIATE"));
    e.Envio();
    EXPECT_TRUE(bloquea.exec("ROLLBACK"));
  }
  QSqlDatabase::removeDatabase("otro_proceso");
  EXPECT_EQ(Envios(), 0);
  EXPECT_EQ(e.Entrada(), QStringList{"a.xml"});
  const QString log = e.TextoLog();
  EXPECT_TRUE(log.contains("no se puede escribir en la base de datos")) << log.toStdString();
  EXPECT_TRUE(log.contains("el archivo queda para el proximo envio")) << log.toStdString();

  e.Envio();
  EXPECT_EQ(Envios(), 1);
  EXPECT_EQ(e.Entrada(), QStringList{"a.pro"}) << e.TextoLog().toStdString();
}

}  // namespace
