// The SOAP client against the loopback e-invoicing service.

#include "common/SoapClient.h"
#include "support/SandboxFixture.h"

#include <gmock/gmock.h>
#include <QDomDocument>
#include <QStringEncoder>

#include <functional>

using sandbox::Mode;
using sandbox::Operation;
using testing::HasSubstr;

namespace {

const QByteArray kCfe =
    "<CFE version=\"1.0\"><eTck><Encabezado><IdDoc><TipoCFE>101</TipoCFE><Serie>A</Serie><Nro>12</Nro>"
    "<FchEmis>2024-01-15</FchEmis></IdDoc><Emisor><RUCEmisor>211111110015</RUCEmisor></Emisor>"
    "<Totales><MntPagar>100.00</MntPagar></Totales></Encabezado></eTck></CFE>";

class SoapCall : public testenv::SandboxTest {
 protected:
  // Builds a client that reads its endpoint from the sandbox's service description on first use.
  // The first test shows a client reads the description only once, so a test that needs a fresh
  // read makes a new client.
  std::unique_ptr<soap::SoapClient> client() {
    auto c = std::make_unique<soap::SoapClient>(QStringLiteral("urn:CFEIntf-ICFE"));
    c->useWsdl(sandbox.baseUrl() + "/cfe.exe?wsdl", QStringLiteral("ICFEservice"), QStringLiteral("ICFEPort"));
    // Both values stay below the 5000 given to setDelayMs further down, so the Delay case ends
    // without an answer.
    c->session().setTimeouts(2000, 500);
    return c;
  }
  // Sends EnvioCFE with its three parts in a fixed order. The escaping test checks that this order
  // survives into the envelope.
  static QString envioCfe(soap::SoapClient& c, const QString& cfe, const QString& uuid = "u-1",
                          const QString& adenda = {}) {
    return c.call(QStringLiteral("EnvioCFE"), QStringLiteral("urn:CFEIntf-ICFE#EnvioCFE"),
                  {{"Cfe", cfe}, {"UUID", uuid}, {"adenda", adenda}});
  }
};

}  // namespace

// The answer is itself an XML document. Its first entry under Docs must echo the number and type
// in kCfe (12 and 101) and carry a nonempty QR.
TEST_F(SoapCall, EnvioCfeReturnsTheAnswerText) {
  auto c = client();
  const QString answer = envioCfe(*c, QString::fromLatin1(kCfe));
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(answer));
  const QDomElement entry = doc.documentElement().firstChildElement("Docs").firstChildElement();
  EXPECT_EQ(entry.firstChildElement("NumeroDoc").text(), "12");
  EXPECT_EQ(entry.firstChildElement("TipoDoc").text(), "101");
  EXPECT_FALSE(entry.firstChildElement("QR").text().isEmpty());

  // A second call reuses the endpoint: the description is read once.
  envioCfe(*c, QString::fromLatin1(kCfe));
  // Three requests means the description once, then one per call; a client that reread the
  // description would make four. Header quoting and the UTF-8 content type are checked on the
  // first call.
  const auto reqs = sandbox.requests();
  ASSERT_EQ(reqs.size(), 3);
  EXPECT_EQ(reqs[0].target, "/cfe.exe?wsdl");
  EXPECT_EQ(reqs[1].path, sandbox::kSoapPath);
  EXPECT_EQ(reqs[1].header("SOAPAction"), "\"urn:CFEIntf-ICFE#EnvioCFE\"");
  EXPECT_EQ(reqs[1].header("Content-Type"), "text/xml; charset=utf-8");
}

TEST_F(SoapCall, PartsTravelEscapedAndWhole) {
  auto c = client();
  // Markup, accents, a CR LF pair and a character XML cannot carry.
  const QString adenda = QString::fromUtf8("a<b>&c \"d\" ñ€\r\nfin\x01.");
  envioCfe(*c, QString::fromLatin1(kCfe), QStringLiteral("id&1"), adenda);
  QDomDocument doc;
  // Namespace processing is on so localName and namespaceURI get filled. The path Envelope, first
  // child, first child assumes the Body comes first.
  ASSERT_TRUE(doc.setContent(sandbox.requests().last().body, true));
  const QDomElement call = doc.documentElement().firstChildElement().firstChildElement();
  EXPECT_EQ(call.localName(), "EnvioCFE");
  EXPECT_EQ(call.namespaceURI(), "urn:CFEIntf-ICFE");
  QStringList names;
  for (QDomElement p = call.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) names << p.localName();
  EXPECT_EQ(names, QStringList({"Cfe", "UUID", "adenda"}));
  EXPECT_EQ(call.firstChildElement("Cfe").text(), QString::fromLatin1(kCfe));
  EXPECT_EQ(call.firstChildElement("UUID").text(), "id&1");
  EXPECT_EQ(call.firstChildElement("adenda").text(), QString::fromUtf8("a<b>&c \"d\" ñ€\r\nfin."));
}

TEST_F(SoapCall, FaultsAndFailures) {
  {
    // Fault mode makes the sandbox answer with a SOAP fault. The client must raise SoapFault
    // carrying the fault's code and string.
    sandbox.setMode(Operation::Soap, Mode::Fault);
    auto c = client();
    try {
      envioCfe(*c, QString::fromLatin1(kCfe));
      FAIL() << "no fault";
    } catch (const soap::SoapFault& f) {
      EXPECT_EQ(f.faultString(), "Falla del servicio");
      EXPECT_EQ(f.faultCode(), "SOAP-ENV:Server");
    }
  }
  // A fault the service raises for a bad call comes back the same way.
  sandbox.reset();
  {
    auto c = client();
    // The SOAPAction does not match the EnvioCFE element. This bad call must also surface as a
    // SoapFault, not a plain error.
    EXPECT_THROW(c->call("EnvioCFE", "urn:CFEIntf-ICFE#Otra", {{"Cfe", "x"}, {"UUID", ""}, {"adenda", ""}}),
                 soap::SoapFault);
  }

  struct Case {
    const char* what;
    Operation op;
    Mode mode;
    const char* message;  // the start of the error text
  };
  // Each case makes one operation misbehave and gives the start of the expected SoapError text. A
  // refused call reports the HTTP status line, while a dropped connection and a timeout share one
  // message.
  const Case cases[] = {
      {"description refused", Operation::Wsdl, Mode::Http500, "No se pudo leer la descripcion del servicio"},
      {"description not XML", Operation::Wsdl, Mode::Garbage, "La descripcion del servicio no es XML"},
      {"call refused", Operation::Soap, Mode::Http500, "HTTP/1.1 500"},
      {"answer not XML", Operation::Soap, Mode::Garbage, "La respuesta del servicio no es XML"},
      {"connection dropped", Operation::Soap, Mode::Drop, "Sin respuesta del servicio SOAP"},
      {"no answer in time", Operation::Soap, Mode::Delay, "Sin respuesta del servicio SOAP"},
  };
  sandbox.setDelayMs(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both operations return to Normal first, so only the case's operation misbehaves. A new
    // client per case reads the description again, which the Wsdl cases need.
    sandbox.setMode(Operation::Wsdl, Mode::Normal);
    sandbox.setMode(Operation::Soap, Mode::Normal);
    sandbox.setMode(c.op, c.mode);
    auto client = this->client();
    try {
      envioCfe(*client, QString::fromLatin1(kCfe));
      ADD_FAILURE() << "no error";
    } catch (const soap::SoapFault& f) {
      ADD_FAILURE() << "a fault: " << f.what();
    } catch (const soap::SoapError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String(c.message))) << e.what();
    }
  }
}

TEST_F(SoapCall, TheDescriptionMustNameServiceAndPort) {
  // Each pair gets exactly one of the two names wrong, and either mismatch must make endpoint()
  // throw.
  for (const auto& [service, port] : {std::pair{"ICFEservice", "OtroPort"}, std::pair{"Otro", "ICFEPort"}}) {
    soap::SoapClient c(QStringLiteral("urn:CFEIntf-ICFE"));
    c.useWsdl(sandbox.baseUrl() + "/cfe.exe?wsdl", QLatin1String(service), QLatin1String(port));
    EXPECT_THROW(c.endpoint(), soap::SoapError) << service << port;
  }
  sandbox.clearRequests();
  soap::SoapClient direct(QStringLiteral("urn:CFEIntf-ICFE"));
  // A fixed endpoint skips the description, so the single request counted below is the call
  // itself.
  direct.useEndpoint(sandbox.baseUrl() + sandbox::kSoapPath);
  EXPECT_FALSE(direct.call("EnvioCFE", "urn:CFEIntf-ICFE#EnvioCFE",
                           {{"Cfe", QString::fromLatin1(kCfe)}, {"UUID", ""}, {"adenda", ""}})
                   .isEmpty());
  EXPECT_EQ(sandbox.requests().size(), 1);  // no description read
}

TEST(SoapEnvelope, DocumentStyleCarriesPlainParts) {
  // In document style, the operation and its part are expected in the given namespace, with no
  // encodingStyle and no xsi:type. The part's markup-like text must come back as text, so it was
  // escaped.
  const QByteArray env = soap::buildEnvelope("urn:firma", "firmarArchivo", {{"inputFile", "<x/>"}}, soap::Style::Document);
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(env, true));
  const QDomElement op = doc.documentElement().firstChildElement().firstChildElement();
  EXPECT_EQ(op.namespaceURI(), "urn:firma");
  EXPECT_EQ(op.localName(), "firmarArchivo");
  EXPECT_FALSE(op.hasAttributeNS("http://schemas.xmlsoap.org/soap/envelope/", "encodingStyle"));
  EXPECT_EQ(op.firstChildElement().namespaceURI(), "urn:firma");
  EXPECT_EQ(op.firstChildElement().text(), "<x/>");
  EXPECT_FALSE(op.firstChildElement().hasAttributeNS("http://www.w3.org/2001/XMLSchema-instance", "type"));
}

TEST(SoapEnvelope, AnswersThatAreNotSoap) {
  // A root that is not an Envelope, and an Envelope with no Body, are both errors. A proper answer
  // yields the part's text unescaped, so "t&amp;x" gives "t&x".
  EXPECT_THROW(soap::parseAnswer("<a/>", "Op", "urn:r"), soap::SoapError);
  EXPECT_THROW(soap::parseAnswer("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "Op", "urn:r"),
               soap::SoapError);
  EXPECT_EQ(soap::parseAnswer("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                              "<r:OpResponse xmlns:r=\"urn:r\"><return>t&amp;x</return></r:OpResponse>"
                              "</e:Body></e:Envelope>",
                              "Op", "urn:r"),
            "t&x");
}

// An answer or a service description nested deeper than any real one is
// refused before a tree is built: Qt's tree takes minutes over a deep text,
// then overflows the stack.
TEST(SoapEnvelope, TextsNestedTooDeepAreRefused) {
  const QByteArray hondo = QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300);
  const QByteArray respuesta =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
      "<r:OpResponse xmlns:r=\"urn:r\"><return>" +
      hondo + "</return></r:OpResponse></e:Body></e:Envelope>";
  const QByteArray descripcion = "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\">" + hondo +
                                 "<service name=\"S\"><port name=\"P\"><address location=\"http://x/\"/>"
                                 "</port></service></definitions>";
  // Why the reading failed; "read" when it did not.
  const auto porQue = [](const std::function<void()>& leer) -> std::string {
    try {
      leer();
    } catch (const soap::SoapError& e) {
      return e.what();
    }
    return "read";
  };
  EXPECT_THAT(porQue([&] { soap::parseAnswer(respuesta, "Op", "urn:r"); }), HasSubstr("niveles"));
  // Forty thousand unclosed elements are not even well formed, yet the expected reason is depth.
  // The depth bound therefore trips before parsing reaches the end.
  EXPECT_THAT(porQue([] { soap::parseAnswer(QByteArray("<a>").repeated(40000), "Op", "urn:r"); }),
              HasSubstr("niveles"));
  // The same bound holds for a service description, even when a valid service and port follow the
  // deep part.
  EXPECT_THAT(porQue([&] { soap::endpointFromWsdl(descripcion, "S", "P"); }), HasSubstr("niveles"));

  // Nor one spread too wide (an element's attributes, the namespaces it
  // declares), nor bytes that are not text in the encoding they name: the
  // text the bounds were checked on is the text parsed.
  const auto enRespuesta = [](const QByteArray& dentro) {
    return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r:OpResponse xmlns:r=\"urn:r\">"
           "<return>x</return>" +
           dentro + "</r:OpResponse></e:Body></e:Envelope>";
  };
  // One element with 100000 attributes and one with 100000 namespace declarations. Each must be
  // refused with its own count named in the message.
  QByteArray ancho = "<d", espacios = "<d";
  for (int i = 0; i < 100000; ++i) {
    ancho += " a" + QByteArray::number(i) + "=''";
    espacios += " xmlns:p" + QByteArray::number(i) + "='u'";
  }
  // Prepends the UTF-16LE byte order mark and re-encodes the text in UTF-16LE. The bounds below
  // must then be checked on decoded text, not raw bytes.
  const auto utf16 = [](const QByteArray& t) {
    return "\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE)(QString::fromLatin1(t)));
  };
  EXPECT_THAT(porQue([&] { soap::parseAnswer(enRespuesta(ancho + "/>"), "Op", "urn:r"); }), HasSubstr("atributos"));
  EXPECT_THAT(porQue([&] { soap::parseAnswer(enRespuesta(espacios + "/>"), "Op", "urn:r"); }), HasSubstr("espacios de nombres"));
  EXPECT_THAT(porQue([&] { soap::parseAnswer(utf16(respuesta), "Op", "urn:r"); }), HasSubstr("niveles"));
  // A shallow UTF-16 answer still parses to "x", so the encoding itself is accepted.
  EXPECT_EQ(soap::parseAnswer(utf16(enRespuesta({})), "Op", "urn:r"), "x");
  EXPECT_THAT(porQue([&] {
                // Two bytes that are not valid UTF-16 at that point are spliced between the tags.
                // mid(2) drops the second piece's byte order mark so the stream keeps only one.
                soap::parseAnswer(utf16(enRespuesta("<s>")) + QByteArray("\x00\xDC", 2) + utf16("</s>").mid(2), "Op", "urn:r");
              }),
              HasSubstr("no es texto en UTF-16"));
}

// The return is the first part of the response to the call made: the body's
// first element, "<operation>Response" in the call's namespace. A body that
// holds another element (before it or instead of it), a response in another
// namespace or in none, or a response without a part, is no answer.
TEST(SoapEnvelope, OnlyTheResponseToTheOperationCarriesItsReturn) {
  const auto answer = [](const char* body) {
    return QByteArray("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>") + body +
           "</e:Body></e:Envelope>";
  };
  struct Case {
    const char* body;
    const char* result;  // null: SoapError
  } cases[] = {
      {"<r:OpResponse xmlns:r=\"urn:r\"><resultado>uno</resultado><otro>dos</otro></r:OpResponse>", "uno"},
      {"<OpResponse xmlns=\"urn:r\"><return/></OpResponse>", ""},
      {"\n  <!-- la respuesta -->\n  <r:OpResponse xmlns:r=\"urn:r\"><return>x</return></r:OpResponse>\n", "x"},
      {"<Otra><x>otra cosa</x></Otra>", nullptr},
      {"<r:OpResponse xmlns:r=\"urn:r\"/>", nullptr},
      {"<r:OpResponse xmlns:r=\"urn:r\">texto suelto</r:OpResponse>", nullptr},
      {"<r:OtroResponse xmlns:r=\"urn:r\"><return>x</return></r:OtroResponse>", nullptr},
      {"<r:Op xmlns:r=\"urn:r\"><return>x</return></r:Op>", nullptr},
      {"<junk/><r:OpResponse xmlns:r=\"urn:r\"><return>x</return></r:OpResponse>", nullptr},
      {"<r:OtroResponse xmlns:r=\"urn:r\"/><r:OpResponse xmlns:r=\"urn:r\"><return>x</return></r:OpResponse>", nullptr},
      {"<o:OpResponse xmlns:o=\"urn:otro\"><return>x</return></o:OpResponse>", nullptr},
      {"<OpResponse><return>x</return></OpResponse>", nullptr},
  };
  // The first three cases show that the part's name does not matter, an empty part gives an empty
  // string, and comments or whitespace before the response are skipped. Every other case must
  // throw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    if (c.result)
      EXPECT_EQ(soap::parseAnswer(answer(c.body), "Op", "urn:r"), QString::fromUtf8(c.result));
    else
      EXPECT_THROW(soap::parseAnswer(answer(c.body), "Op", "urn:r"), soap::SoapError);
  }
}
