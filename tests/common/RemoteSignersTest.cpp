// The remote signers (the two SOAP proxies and the form post) against a
// loopback server that keeps every request it got.

#include "common/SoapClient.h"
#include "common/SoapFirmaCorreo.h"
#include "common/SoapFirmaMorlanext.h"
#include "common/x509signer.h"
#include "platform/CodePage.h"
#include "support/LoopbackServer.h"
#include "support/TestEnv.h"

#include <QDomDocument>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace {

// Lets the catch-all read the call element's encodingStyle attribute with attributeNS. This only
// matches because the body is parsed with namespace processing on.
const QString kEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
// SetUp puts this value in TRELVANO_FIRMA_CORREO_NS. CorreoCallsAreDocumentStyleInUtf8 then
// expects every call of the correo proxy in exactly this namespace.
const QString kCorreoNs = QStringLiteral("http://firma.example/correo");

// Bodies that are no answer to the call, by the first part that asks for them.
const std::map<QString, QString> kOtrasRespuestas = {
    {"otra", "<Otra><x>otra cosa</x></Otra>"},
    {"sin-return", "<m:%1Response xmlns:m=\"%2\"/>"},
    {"otra-operacion", "<m:OtraResponse xmlns:m=\"%2\"><return>firmado</return></m:OtraResponse>"},
    {"algo-antes", "<junk/><m:%1Response xmlns:m=\"%2\"><return>firmado</return></m:%1Response>"},
    {"otro-espacio", "<m:%1Response xmlns:m=\"urn:otro\"><return>firmado</return></m:%1Response>"},
    {"sin-espacio", "<%1Response><return>firmado</return></%1Response>"},
    {"sin-cuerpo", ""},
};

// One request as the handlers saw it. The SOAP route fills every field. "/form" keeps only its
// path, content type and raw body as the single part value. "/upload" keeps its path and the
// file's name and content as one part name and one part value.
struct Received {
  QString path, action, contentType;
  QString operation, ns, encodingStyle;
  QStringList partNames, partValues;
};

// Answers every call with "<operation>Response" holding "firmado:" and the
// first part; a first part "falla" gets a SOAP fault, "vacio" an empty return,
// and one of kOtrasRespuestas the body it names.
class SigningServer {
 public:
  // Registers the three fixed routes before the ".*" catch-all. cpp-httplib tries POST handlers in
  // the order they were added and takes the first pattern that matches the whole path. If the
  // catch-all came first, it would take "/form", "/upload" and "/rechazo" and read them as SOAP.
  // The server starts only after every route is in place.
  SigningServer() {
    // The plain HTTP signer: a form post or a file upload.
    server_.http().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      // The raw body is stored, read as Latin-1, as the only part value. FormPostAndUploadSigners
      // compares it with the base64 line plus the CRLF the signer appends.
      note({"/form", {}, QString::fromStdString(req.get_header_value("Content-Type")), {}, {}, {}, {},
            {QString::fromLatin1(req.body)}});
      res.set_content("firmado:" + req.body, "text/plain");
    });
    server_.http().Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      // Reads the "userfile" field of the multipart upload. Its filename becomes the part name,
      // which the tests expect to be "File" when the signer is given an empty name and "cfe.xml"
      // when given that name.
      const httplib::MultipartFormData file = req.get_file_value("userfile");
      note({"/upload", {}, {}, {}, {}, {}, {QString::fromStdString(file.filename)},
            {QString::fromStdString(file.content)}});
      // An empty file gets an empty 200 answer. The signer must still turn this into ESignerError,
      // as FormPostAndUploadSigners expects for an empty QByteArray.
      res.set_content(file.content.empty() ? "" : "firmado:" + file.content, "text/plain");
    });
    // Answers 500 without calling note, so refused requests never show up in seen() and do not
    // count toward the final size check of FormPostAndUploadSigners.
    server_.http().Post("/rechazo", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("error interno", "text/plain");
    });
    // Every other POST path is read as a SOAP envelope. The call is the first child element of the
    // root's first child (Envelope, then Body, then call), and its child elements are the parts in
    // document order.
    server_.http().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Received r;
      r.path = QString::fromStdString(req.path);
      r.action = QString::fromStdString(req.get_header_value("SOAPAction"));
      r.contentType = QString::fromStdString(req.get_header_value("Content-Type"));
      QDomDocument doc;
      // Namespace processing gives localName and namespaceURI without prefixes. A body that does
      // not parse leaves a null call, so the operation is empty and there are no parts.
      doc.setContent(QByteArray::fromStdString(req.body), true);
      const QDomElement call = doc.documentElement().firstChildElement().firstChildElement();
      r.operation = call.localName();
      r.ns = call.namespaceURI();
      r.encodingStyle = call.attributeNS(kEnvNs, QStringLiteral("encodingStyle"));
      for (QDomElement p = call.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        r.partNames << p.localName();
        r.partValues << p.text();
      }
      note(r);
      // value(0) gives an empty string when the call has no parts. Empty matches no key, so it
      // falls through to the normal answer "firmado:".
      const QString first = r.partValues.value(0);
      std::string body;
      // %1 becomes the operation and %2 the request's namespace. For example, "sin-return" on
      // firmarArchivo yields an empty firmarArchivoResponse in that namespace. Each body is
      // wrapped in a normal envelope and sent with status 200, so only the body's content tells it
      // apart from a valid answer.
      if (const auto otra = kOtrasRespuestas.find(first); otra != kOtrasRespuestas.end()) {
        body = ("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
                QString(otra->second).replace("%1", r.operation).replace("%2", r.ns) + "</s:Body></s:Envelope>")
                   .toStdString();
      } else if (first == QLatin1String("falla")) {
        // A SOAP fault with status 500. SignerHandsTheTextToEitherService expects its faultstring
        // text inside the ESignerError message.
        body = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
               "<faultcode>s:Server</faultcode><faultstring>certificado vencido</faultstring></s:Fault>"
               "</s:Body></s:Envelope>";
        res.status = 500;
      } else {
        // First part "abc" gives a return of "firmado:abc"; "vacio" gives an empty return element.
        // The value is HTML-escaped, so an "&" in the part travels as "&amp;" and reads back
        // unchanged on the client.
        const QString value = first == QLatin1String("vacio") ? QString() : QStringLiteral("firmado:") + first;
        QString ret = value.toHtmlEscaped();
        body = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                              "<m:%1Response xmlns:m=\"%2\"><return>%3</return></m:%1Response></s:Body></s:Envelope>")
                   .arg(r.operation, r.ns, ret)
                   .toStdString();
      }
      // Every SOAP answer, fault or not, is declared as UTF-8 XML.
      res.set_content(body, "text/xml; charset=utf-8");
    });
    // The description's wanted service points at this server's own SOAP path.
    server_.http().Get("/wsdl", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(wsdl(QStringLiteral("IGetFirmaPortTypeservice"), QStringLiteral("IGetFirmaPortTypePort"),
                           url(QStringLiteral("/soap/IGetFirmaPortType")))
                          .toStdString(),
                      "text/xml");
    });
    server_.start();
  }

  // The server's address for a path, used as the endpoint given to each proxy or signer.
  QString url(const QString& path) const { return server_.url(path); }
  // Handlers run on the server's threads and may append while a test reads, so a copy is returned
  // under the lock.
  std::vector<Received> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // The first service, "otro", has the same port name but an address on port 1 where nothing
  // listens. EndpointsFromDescriptionsAndDefaults reaches the server only if the client picks the
  // port inside the service named by the first argument.
  static QString wsdl(const QString& service, const QString& port, const QString& address) {
    return QStringLiteral(
               "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
               "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"><service name=\"otro\"><port name=\"%2\">"
               "<soap:address location=\"http://127.0.0.1:1/nada\"/></port></service><service name=\"%1\">"
               "<port name=\"%2\"><soap:address location=\"%3\"/></port></service></definitions>")
        .arg(service, port, address);
  }

 private:
  // Called from handler threads; mu_ serialises appends with seen().
  void note(const Received& r) {
    std::lock_guard lock(mu_);
    seen_.push_back(r);
  }

  std::mutex mu_;
  std::vector<Received> seen_;
  LoopbackServer server_;  // last: it stops before what its handlers use goes
};

class RemoteSigners : public ::testing::Test {
 protected:
  // Clears the four endpoint variables so a value from the environment or an earlier test cannot
  // redirect a call. Only the correo namespace variable is set.
  void SetUp() override {
    qputenv("TRELVANO_FIRMA_CORREO_NS", kCorreoNs.toUtf8());
    for (const char* name : {"TRELVANO_FIRMA_MORLANEXT_URL", "TRELVANO_FIRMA_MORLANEXT_WSDL",
                             "TRELVANO_FIRMA_CORREO_URL", "TRELVANO_FIRMA_CORREO_WSDL"})
      qunsetenv(name);
  }
  // Only the namespace variable is removed here; URL and WSDL variables a test set stay until the
  // next SetUp clears them.
  void TearDown() override { qunsetenv("TRELVANO_FIRMA_CORREO_NS"); }
  // A fresh server per test, so seen() starts empty in each test.
  SigningServer server;
};

TEST_F(RemoteSigners, MorlanextCallsAreRpcWithTheirActionAndParts) {
  // With false, the second argument is the endpoint address itself.
  // EndpointsFromDescriptionsAndDefaults passes true with a description instead.
  auto proxy = GetIGetFirmaPortType(false, server.url("/soap/IGetFirmaPortType"));
  // Text with "&", "<" and non-ASCII letters must come back exactly. The proxy has to escape the
  // part on the way out and unescape the return.
  EXPECT_EQ(proxy->firmarArchivo(QStringLiteral("<CFE>año & más</CFE>")), QStringLiteral("firmado:<CFE>año & más</CFE>"));
  EXPECT_EQ(proxy->Crear_Parametros("archivo", "clave"), "firmado:archivo");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  // What each of the two calls should look like, in the order they were made.
  const struct {
    QString operation;
    QStringList names, values;
  } expected[] = {
      {"firmarArchivo", {"inputFile"}, {QStringLiteral("<CFE>año & más</CFE>")}},
      {"Crear_Parametros", {"inputFile", "password"}, {"archivo", "clave"}},
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].path, "/soap/IGetFirmaPortType");
    // The SOAPAction is the namespace, "#" and the operation, inside double quotes.
    EXPECT_EQ(seen[i].action, "\"urn:GetFirmaPortTypeIntf-IGetFirmaPortType#" + expected[i].operation + "\"");
    EXPECT_EQ(seen[i].operation, expected[i].operation);
    EXPECT_EQ(seen[i].ns, "urn:GetFirmaPortTypeIntf-IGetFirmaPortType");
    // The call element carries the SOAP encoding style, as RPC-encoded calls do.
    EXPECT_EQ(seen[i].encodingStyle, "http://schemas.xmlsoap.org/soap/encoding/");
    EXPECT_EQ(seen[i].partNames, expected[i].names);
    EXPECT_EQ(seen[i].partValues, expected[i].values);
  }
}

TEST_F(RemoteSigners, CorreoCallsAreDocumentStyleInUtf8) {
  auto proxy = GetFirmaPortType(false, server.url("/axis2/services/Firma"));
  EXPECT_EQ(proxy->decirHola(QStringLiteral("Ñandú")), QStringLiteral("firmado:Ñandú"));
  EXPECT_EQ(proxy->firmarArchivo("<CFE/>"), "firmado:<CFE/>");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  const QString operations[] = {"decirHola", "firmarArchivo"};
  const QString parts[] = {"nombre", "inputFile"};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].path, "/axis2/services/Firma");
    // For this proxy the action is "urn:" plus the operation, quoted, and not namespace-based.
    EXPECT_EQ(seen[i].action, "\"urn:" + operations[i] + "\"");
    EXPECT_EQ(seen[i].operation, operations[i]);
    EXPECT_EQ(seen[i].ns, kCorreoNs);
    // No encodingStyle attribute at all: document-style calls.
    EXPECT_EQ(seen[i].encodingStyle, "");
    EXPECT_EQ(seen[i].partNames, QStringList{parts[i]});
    // The content type must declare UTF-8 so that "Ñandú" arrives as sent.
    EXPECT_TRUE(seen[i].contentType.contains(QLatin1String("utf-8"))) << seen[i].contentType.toStdString();
  }
}

TEST_F(RemoteSigners, EndpointsFromDescriptionsAndDefaults) {
  // A description served over HTTP names the endpoint by service and port.
  EXPECT_EQ(GetIGetFirmaPortType(true, server.url("/wsdl"))->firmarArchivo("a"), "firmado:a");
  // The other unit's default description is a file.
  const QString file = testenv::writeFile(
      testenv::tempDir() + "/correo.xml",
      SigningServer::wsdl("Firma", "FirmaHttpSoap11Endpoint", server.url("/axis2/services/Firma")).toUtf8());
  // With true and an empty argument, GetFirmaPortType falls back to the description file named by
  // this variable.
  qputenv("TRELVANO_FIRMA_CORREO_WSDL", file.toUtf8());
  EXPECT_EQ(GetFirmaPortType(true, "")->firmarArchivo("b"), "firmado:b");
  // Defaults of the endpoints.
  qputenv("TRELVANO_FIRMA_MORLANEXT_URL", server.url("/por-defecto").toUtf8());
  // With false and an empty address, the endpoint comes from TRELVANO_FIRMA_MORLANEXT_URL set just
  // above.
  EXPECT_EQ(GetIGetFirmaPortType(false, "")->firmarArchivo("c"), "firmado:c");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/soap/IGetFirmaPortType");
  EXPECT_EQ(seen[1].path, "/axis2/services/Firma");
  EXPECT_EQ(seen[2].path, "/por-defecto");

  // No address anywhere is an error, not a silent call.
  EXPECT_THROW(GetFirmaPortType(false, "")->firmarArchivo("d"), soap::SoapError);
  // A description file that does not exist also ends in SoapError, not in a call to nowhere.
  EXPECT_THROW(GetIGetFirmaPortType(true, testenv::tempDir() + "/no-existe.xml")->firmarArchivo("d"),
               soap::SoapError);
}

TEST_F(RemoteSigners, SignerHandsTheTextToEitherService) {
  TX509Signer signer;
  const struct {
    int id;
    QString path, operation;
  } cases[] = {{1, "/soap/IGetFirmaPortType", "firmarArchivo"}, {2, "/axis2/services/Firma", "firmarArchivo"}};
  for (const auto& k : cases) {
    // For ids 1 and 2 both CR and LF are dropped: "<CFE>\r\n<a>1</a>\n</CFE>" becomes
    // "<CFE><a>1</a></CFE>" before it is sent.
    EXPECT_EQ(signer.Firmador_extermo(k.id, server.url(k.path), "<CFE>\r\n<a>1</a>\n</CFE>"),
              "firmado:<CFE><a>1</a></CFE>");
    const auto seen = server.seen();
    EXPECT_EQ(seen.back().path, k.path);
    // The server got the stripped text as the only part, so stripping happens before the call and
    // not on the answer.
    EXPECT_EQ(seen.back().partValues, QStringList{"<CFE><a>1</a></CFE>"});
    // A fault or an empty answer is never taken for a signed document.
    try {
      // The text "falla" makes the server answer with a fault.
      signer.Firmador_extermo(k.id, server.url(k.path), "falla");
      ADD_FAILURE() << "a fault went through";
    } catch (const ESignerError& e) {
      // The fault's faultstring must reach the caller inside the ESignerError message.
      EXPECT_NE(QString::fromUtf8(e.what()).indexOf("certificado vencido"), -1) << e.what();
    }
    // "vacio" yields an empty return element, which must not pass as an empty signed document.
    EXPECT_THROW(signer.Firmador_extermo(k.id, server.url(k.path), "vacio"), ESignerError);
  }
}

// Only the return part of the response to the very operation is the signed
// document; any other answer is an error, never an empty or unrelated text.
TEST_F(RemoteSigners, AnAnswerThatIsNotTheOperationsResponseIsAnError) {
  // Goes through every entry of kOtrasRespuestas, including "sin-cuerpo" with an empty Body. Each
  // must fail through both proxies and through the signer.
  for (const auto& [first, body] : kOtrasRespuestas) {
    SCOPED_TRACE(first.toStdString());
    EXPECT_THROW(GetIGetFirmaPortType(false, server.url("/soap/IGetFirmaPortType"))->firmarArchivo(first),
                 soap::SoapError);
    EXPECT_THROW(GetFirmaPortType(false, server.url("/axis2/services/Firma"))->firmarArchivo(first), soap::SoapError);
    TX509Signer signer;
    // Through the signer, the proxy's SoapError must surface as ESignerError.
    EXPECT_THROW(signer.Firmador_extermo(1, server.url("/soap/IGetFirmaPortType"), first), ESignerError);
  }
}

TEST_F(RemoteSigners, FormPostAndUploadSigners) {
  TX509Signer signer;
  // Id 3 is the plain HTTP signer; this path makes it a form post.
  const QString answer = signer.Firmador_extermo(3, server.url("/form"), "<CFE>\r\nAño & 100%</CFE>");
  // Expected body: the CRLF is removed, the text is converted to the ANSI code page, then
  // percent-encoded, then base64-encoded. The server echoes it after "firmado:", and the echo
  // includes the CRLF the signer appends to the line.
  const QByteArray line = platform::toAnsi("<CFE>Año & 100%</CFE>").toPercentEncoding().toBase64();
  EXPECT_EQ(answer, QString::fromLatin1("firmado:" + line + "\r\n"));

  // With an empty file name, the upload is sent under the name "File", as seen[1] shows.
  EXPECT_EQ(signer.Firmador_extermo(3, server.url("/upload"), "", QByteArray("contenido")), "firmado:contenido");
  EXPECT_EQ(signer.Firmador_extermo(3, server.url("/upload"), "cfe.xml", QByteArray("otro")), "firmado:otro");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].partValues, QStringList{QString::fromLatin1(line + "\r\n")});
  EXPECT_EQ(seen[1].partNames, QStringList{"File"});
  EXPECT_EQ(seen[2].partNames, QStringList{"cfe.xml"});

  // Only the first three are remote; the others hand the text back.
  EXPECT_EQ(signer.Firmador_extermo(4, "", "a\r\nb\rc"), "a\nbc");
  // Id 0 hands the text back untouched. Id 4 (the line above) removes CR but keeps LF: "a\r\nb\rc"
  // becomes "a\nbc".
  EXPECT_EQ(signer.Firmador_extermo(0, "", "sin cambios"), "sin cambios");
  // Id 1 with file content returns an empty string instead of throwing.
  EXPECT_EQ(signer.Firmador_extermo(1, server.url("/upload"), "f", QByteArray("x")), "");
  // A refused request, no server, or an empty answer is an error.
  EXPECT_THROW(signer.Firmador_extermo(3, server.url("/rechazo"), "x"), ESignerError);
  // Port 1 has no listener, so a failed connection also ends in ESignerError.
  EXPECT_THROW(signer.Firmador_extermo(3, "http://127.0.0.1:1/", "x"), ESignerError);
  // An empty file gets an empty answer from "/upload", which is an error.
  EXPECT_THROW(signer.Firmador_extermo(3, server.url("/upload"), "f", QByteArray()), ESignerError);
  // Three from above plus one of the later calls. "/rechazo" records nothing, and port 1 never
  // reaches this server.
  EXPECT_EQ(server.seen().size(), 4u);
}

}  // namespace
