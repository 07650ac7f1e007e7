// The loopback e-invoicing service that the other tests post to.

#include "support/SandboxFixture.h"

#include <QDomDocument>

using sandbox::Mode;
using sandbox::Operation;
using testenv::parseRawAnswer;
using testenv::rawExchange;
using testenv::rawExchangesOnOneConnection;

namespace {

// One CFE in the authority's layout; an empty series or number is left out.
QByteArray cfe(const char* tipo, const char* serie, const char* nro, const QByteArray& extra = {}) {
  // The kind is always written; series and number only when non-empty. So cfe("101", "", "") is a
  // document the sandbox must number itself.
  QByteArray id = QByteArray("<TipoCFE>") + tipo + "</TipoCFE>";
  if (*serie) id += QByteArray("<Serie>") + serie + "</Serie>";
  if (*nro) id += QByteArray("<Nro>") + nro + "</Nro>";
  // Issuer, date and total are fixed, so links and codes differ only by kind, series, number and
  // extra. The extra goes inside eFact after the header.
  return "<CFE version=\"1.0\"><eFact><Encabezado><IdDoc>" + id +
         "<FchEmis>2024-01-15</FchEmis></IdDoc><Emisor><RUCEmisor>211111110015</RUCEmisor>"
         "<RznSoc>Compa\xF1\xED" "a S.A.</RznSoc></Emisor><Totales><MntPagar>1220.00</MntPagar></Totales>"
         "</Encabezado>" + extra + "</eFact></CFE>";
}

// Each CFE is appended as it is, between a cover with the receiver's RUT and the closing tag; the
// envelope ends in CRLF.
QByteArray envelope(const QList<QByteArray>& cfes) {
  QByteArray e = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<EnvioCFE version=\"1.0\" xmlns=\"http://cfe.dgi.gub.uy\">"
                 "<Caratula version=\"1.0\"><RutReceptor>219999830019</RutReceptor></Caratula>";
  for (const QByteArray& c : cfes) e += c;
  return e + "</EnvioCFE>\r\n";
}

// One entry of the answer's Docs list. hasCae is true when a CaeID element exists even if empty,
// which tells "no CAE" apart from an empty one.
struct Doc {
  QString tipo, serie, numero, link, qr, codSeg, caeId, caeDesde, caeHasta, caeVenc;
  bool hasCae = false;
};

// hasDocs is true when a Docs element exists, even with no children. errorCode and errorMessage
// are empty when the root lacks them.
struct Answer {
  QList<Doc> docs;
  bool hasDocs = false;
  QString errorCode, errorMessage;
};

// Reads each child of Docs by element name; a missing child reads as an empty string. A body that
// does not parse only fails an EXPECT, and an empty Answer comes back, so the caller's size checks
// report it.
Answer readAnswer(const QByteArray& xml) {
  Answer a;
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(xml)) << xml.constData();
  const QDomElement root = doc.documentElement();
  const QDomElement docs = root.firstChildElement(QStringLiteral("Docs"));
  a.hasDocs = !docs.isNull();
  for (QDomElement e = docs.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    // Text of the entry's first child with that name, or empty.
    auto t = [&](const char* n) { return e.firstChildElement(QLatin1String(n)).text(); };
    a.docs.append({t("TipoDoc"), t("SerieDoc"), t("NumeroDoc"), t("Link"), t("QR"), t("CodigoSeguridad"), t("CaeID"),
                   t("CaeDesde"), t("CaeHasta"), t("CaeVenc"), !e.firstChildElement(QStringLiteral("CaeID")).isNull()});
  }
  // The error code and message are direct children of the root, beside Docs.
  a.errorCode = root.firstChildElement(QStringLiteral("ErrorCode")).text();
  a.errorMessage = root.firstChildElement(QStringLiteral("ErrorMessage")).text();
  return a;
}

// A raw HTTP/1.1 POST to the SOAP path with Connection: close. Default parts are Cfe (the escaped
// CFE), UUID and adenda, in that order. A non-empty parts replaces all three verbatim, so tests
// can reorder or drop parts.
QByteArray soapRequest(int port, const QByteArray& cfeText, const QByteArray& action = "\"urn:CFEIntf-ICFE#EnvioCFE\"",
                       const QByteArray& parts = {}) {
  // Escaping makes the CFE travel as the text of the Cfe element, not as child elements.
  QByteArray escaped = QString::fromUtf8(cfeText).toHtmlEscaped().toUtf8();
  const QByteArray body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
      "<NS1:EnvioCFE xmlns:NS1=\"urn:CFEIntf-ICFE\">" +
      (parts.isEmpty() ? "<Cfe>" + escaped + "</Cfe><UUID>u-1</UUID><adenda>nota</adenda>" : parts) +
      "</NS1:EnvioCFE></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  // Content-Length counts the body's bytes after UTF-8 encoding.
  return "POST /cfe.exe/soap/ICFE HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
         "\r\nConnection: close\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: " + action +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The return text of a SOAP answer, or the fault string prefixed "FAULT:".
QString soapReturn(const QByteArray& body) {
  // Namespace-aware so localName matches "Fault" whatever the prefix. The root's first child is
  // Body, whose first child is either the fault or the response. The return is the response's
  // first child.
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(body, true)) << body.constData();
  const QDomElement bodyEl = doc.documentElement().firstChildElement();
  const QDomElement first = bodyEl.firstChildElement();
  if (first.localName() == QLatin1String("Fault"))
    return QStringLiteral("FAULT:") + first.firstChildElement(QStringLiteral("faultstring")).text();
  return first.firstChildElement().text();
}

// One GET with Connection: close, so rawExchange reads until the server closes.
QByteArray get(int port, const QByteArray& target) {
  return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                              "\r\nConnection: close\r\n\r\n");
}

}  // namespace

using Sandbox = testenv::SandboxTest;

TEST_F(Sandbox, EnvelopeOfTwoCfesGetsTwoMatchingEntriesWithReadableQr) {
  // The second CFE has neither series nor number; the answer must supply series A and number 1.
  const QByteArray env = envelope({cfe("111", "A", "25"), cfe("101", "", "")});
  const auto ans = parseRawAnswer(rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), env)));
  ASSERT_EQ(ans.status, 200);
  const Answer a = readAnswer(ans.body);
  ASSERT_EQ(a.docs.size(), 2);
  EXPECT_EQ(a.docs[0].tipo, "111");
  EXPECT_EQ(a.docs[0].serie, "A");
  EXPECT_EQ(a.docs[0].numero, "25");
  EXPECT_EQ(a.docs[1].tipo, "101");
  EXPECT_EQ(a.docs[1].serie, "A");  // a document without number is numbered
  EXPECT_EQ(a.docs[1].numero, "1");
  for (const Doc& d : a.docs) {
    // The link is the sandbox's base URL, the QR query path, the issuer's RUT and the kind,
    // followed by the rest of the identification.
    EXPECT_TRUE(d.link.startsWith(sandbox.baseUrl() + "/consultaQR/cfe?211111110015," + d.tipo)) << d.link.toStdString();
    EXPECT_LE(d.link.size(), 200);
    EXPECT_EQ(d.codSeg.size(), 6);
    EXPECT_TRUE(d.hasCae);
    // For kind 111 the CAE id is "90111000001": "90", the kind, then "000001".
    EXPECT_EQ(d.caeId, "90" + d.tipo + "000001");
    EXPECT_EQ(d.caeDesde, "1");
    EXPECT_EQ(d.caeVenc, "2030-12-31");
    // The QR field is a base64 PNG; decoding the picture must give back exactly the link.
    const QByteArray png = QByteArray::fromBase64(d.qr.toLatin1());
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(testenv::decodeQr(png), d.link);
  }
  // Two documents in one envelope get different security codes.
  EXPECT_NE(a.docs[0].codSeg, a.docs[1].codSeg);

  const auto reqs = sandbox.requests();
  ASSERT_EQ(reqs.size(), 1);
  // The envelope post is recorded as an HTTP/1.0 form post.
  EXPECT_EQ(reqs[0].version, "HTTP/1.0");
  EXPECT_EQ(reqs[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sandbox::decodeEnvelopeBody(reqs[0].body), env);  // the byte F1 arrives as F1
  // Each CFE of the envelope counts as one answered document.
  EXPECT_EQ(sandbox.answered().size(), 2);
}

TEST_F(Sandbox, BodiesLargerThan8KbAreReadWhole) {
  // 40000 bytes of adenda, far past 8 KB, so the body arrives in several reads.
  const QByteArray adenda = "<Adenda>" + QByteArray(40000, 'x') + "</Adenda>";
  const QByteArray env = envelope({cfe("111", "B", "7", adenda)});
  const QByteArray request = testenv::envelopePostRequest(sandbox.port(), env);
  const auto ans = parseRawAnswer(rawExchange(sandbox.port(), request));
  ASSERT_EQ(ans.status, 200);
  const Answer a = readAnswer(ans.body);
  ASSERT_EQ(a.docs.size(), 1);
  EXPECT_EQ(a.docs[0].numero, "7");
  // The recorded body equals the whole form body, not a first chunk.
  EXPECT_EQ(sandbox.requests().at(0).body, testenv::envelopeFormBody(env));
}

TEST_F(Sandbox, ServiceDescriptionNamesTheSoapEndpoint) {
  const auto ans = parseRawAnswer(get(sandbox.port(), "/cfe.exe?wsdl"));
  ASSERT_EQ(ans.status, 200);
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(ans.body, true));
  // Only the first service element is checked.
  const QDomElement service = doc.documentElement().firstChildElement(QStringLiteral("service"));
  EXPECT_EQ(service.attribute(QStringLiteral("name")), "ICFEservice");
  const QDomElement port = service.firstChildElement(QStringLiteral("port"));
  EXPECT_EQ(port.attribute(QStringLiteral("name")), "ICFEPort");
  // The port's address is the base URL plus kSoapPath, the path soapRequest posts to.
  EXPECT_EQ(port.firstChildElement().attribute(QStringLiteral("location")),
            sandbox.baseUrl() + sandbox::kSoapPath);
}

TEST_F(Sandbox, SoapCallAnswersTheOneCfe) {
  const auto ans = parseRawAnswer(rawExchange(sandbox.port(), soapRequest(sandbox.port(), cfe("111", "A", "30"))));
  ASSERT_EQ(ans.status, 200);
  // The SOAP return text is itself the answer XML and is read like an envelope answer.
  const Answer a = readAnswer(soapReturn(ans.body).toUtf8());
  ASSERT_EQ(a.docs.size(), 1);
  EXPECT_EQ(a.docs[0].numero, "30");
  EXPECT_EQ(testenv::decodeQr(QByteArray::fromBase64(a.docs[0].qr.toLatin1())), a.docs[0].link);

  // A whole envelope in the Cfe part is answered too (the XML road sends the
  // file as it is when its root holds no CFE child).
  const auto whole = parseRawAnswer(
      rawExchange(sandbox.port(), soapRequest(sandbox.port(), envelope({cfe("101", "", ""), cfe("101", "", "")}))));
  // Both CFEs lack numbers, so they get 1 and 2 in order.
  const Answer b = readAnswer(soapReturn(whole.body).toUtf8());
  ASSERT_EQ(b.docs.size(), 2);
  EXPECT_EQ(b.docs[1].numero, "2");
}

TEST_F(Sandbox, MalformedSoapCallsGetFaults) {
  struct Case {
    const char* what;
    QByteArray action, parts;
    const char* fault;
  };
  // An action from another namespace, parts in the wrong order, and a missing adenda. Each must
  // get a 500 fault whose string starts with the given text.
  const Case cases[] = {
      {"wrong action", "\"urn:Other#EnvioCFE\"", {}, "SOAPAction desconocida"},
      {"parts out of order", "\"urn:CFEIntf-ICFE#EnvioCFE\"", "<UUID/><Cfe/><adenda/>", "Partes esperadas"},
      {"missing part", "\"urn:CFEIntf-ICFE#EnvioCFE\"", "<Cfe/><UUID/>", "Partes esperadas"},
  };
  for (const Case& c : cases) {
    const auto ans = parseRawAnswer(rawExchange(sandbox.port(), soapRequest(sandbox.port(), cfe("111", "A", "1"), c.action, c.parts)));
    EXPECT_EQ(ans.status, 500) << c.what;
    EXPECT_TRUE(soapReturn(ans.body).startsWith(QStringLiteral("FAULT:") + c.fault)) << c.what;
  }
  // Setting the mode for Operation::Soap forces a fault even on a valid call.
  sandbox.setMode(Operation::Soap, Mode::Fault);
  const auto forced = parseRawAnswer(rawExchange(sandbox.port(), soapRequest(sandbox.port(), cfe("111", "A", "1"))));
  EXPECT_EQ(forced.status, 500);
  EXPECT_EQ(soapReturn(forced.body), "FAULT:Falla del servicio");
}

TEST_F(Sandbox, AnswerModes) {
  // The code and message used by the error modes. ErrorZero sends the same message with code "0".
  sandbox.setError(42, QStringLiteral("RUT emisor inválido"));
  struct Case {
    Mode mode;
    int docs;
    bool hasCae;
    const char* firstTipo;
    const char* errorCode;
    const char* errorMessage;
  };
  // Unmatched answers one entry of kind 999, which is not the kind sent. ExtraUnmatched answers
  // two entries, the first of kind 999 and without CAE.
  const Case cases[] = {
      {Mode::Normal, 1, true, "111", "", ""},
      {Mode::Error, 0, false, "", "42", "RUT emisor inválido"},
      {Mode::ErrorZero, 0, false, "", "0", "RUT emisor inválido"},
      {Mode::NoCae, 1, false, "111", "", ""},
      {Mode::Unmatched, 1, true, "999", "", ""},
      {Mode::ExtraUnmatched, 2, false, "999", "", ""},
  };
  for (const Case& c : cases) {
    sandbox.setMode(c.mode);
    const auto ans = parseRawAnswer(
        rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "5")}))));
    const Answer a = readAnswer(ans.body);
    // The mode's number goes into every failure message.
    const int m = static_cast<int>(c.mode);
    ASSERT_EQ(a.docs.size(), c.docs) << m;
    // The Docs element is absent exactly when there are no entries.
    EXPECT_EQ(a.hasDocs, c.docs > 0) << m;
    if (c.docs) {
      EXPECT_EQ(a.docs[0].tipo, c.firstTipo) << m;
      EXPECT_EQ(a.docs[0].hasCae, c.hasCae) << m;
    }
    EXPECT_EQ(a.errorCode, c.errorCode) << m;
    EXPECT_EQ(a.errorMessage, QString::fromUtf8(c.errorMessage)) << m;
  }
}

TEST_F(Sandbox, TransportModes) {
  // Only Delay uses this here; the 300 ms read at the end gives up long before 3000 ms.
  sandbox.setDelayMs(3000);
  const QByteArray post = testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "5")}));
  sandbox.setMode(Mode::Http500);
  EXPECT_EQ(parseRawAnswer(rawExchange(sandbox.port(), post)).status, 500);
  sandbox.setMode(Mode::Drop);
  // Drop closes the connection without any answer.
  EXPECT_TRUE(rawExchange(sandbox.port(), post).isEmpty());
  sandbox.setMode(Mode::Garbage);
  const auto garbage = parseRawAnswer(rawExchange(sandbox.port(), post));
  EXPECT_EQ(garbage.status, 200);
  // Garbage sends status 200 with a body that does not parse as XML.
  EXPECT_FALSE(QDomDocument().setContent(garbage.body));
  sandbox.setMode(Mode::Delay);
  EXPECT_TRUE(rawExchange(sandbox.port(), post, 300).isEmpty());  // nothing yet
  // The service description keeps answering whatever the other modes are.
  EXPECT_EQ(parseRawAnswer(get(sandbox.port(), "/cfe.exe?wsdl")).status, 200);
  // Every request is recorded, including the dropped and delayed posts and the description GET:
  // four posts and one GET.
  EXPECT_EQ(sandbox.requests().size(), 5);
}

TEST_F(Sandbox, BodiesThatAreNotAnEnvelopeGetErrorCodes) {
  struct Case {
    const char* what;
    QByteArray body;
    const char* code;
  };
  // Code 10 for bodies that do not decode, 11 for text that is not XML, 12 for XML without a CFE
  // or with a CFE that has no kind.
  const Case cases[] = {
      {"not base64", "%%%%", "10"},
      {"unencoded plus", QByteArray("PD94+bWw="), "10"},
      {"not XML", testenv::envelopeFormBody("<a><b></a>"), "11"},
      {"no CFE", testenv::envelopeFormBody("<EnvioCFE><Caratula/></EnvioCFE>"), "12"},
      {"CFE without kind", testenv::envelopeFormBody("<EnvioCFE><CFE><eFact/></CFE></EnvioCFE>"), "12"},
  };
  for (const Case& c : cases) {
    // Posted straight to the envelope path, so the body reaches the decoder as written.
    const QByteArray req = "POST /DGIX.exe/EDoc HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body;
    const Answer a = readAnswer(parseRawAnswer(rawExchange(sandbox.port(), req)).body);
    EXPECT_EQ(a.errorCode, c.code) << c.what;
    EXPECT_FALSE(a.errorMessage.isEmpty()) << c.what;
  }
  // No case produced an answered document.
  EXPECT_TRUE(sandbox.answered().isEmpty());
}

TEST_F(Sandbox, NumbersPerKindAndSeries) {
  // The next unnumbered 101 of series B gets 70.
  sandbox.setNextNumber("101", "B", 70);
  const QList<QByteArray> cfes = {cfe("101", "", ""), cfe("101", "A", "10"), cfe("101", "", ""), cfe("101", "B", ""),
                                  cfe("111", "", "")};
  const auto a = readAnswer(parseRawAnswer(rawExchange(
      sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope(cfes))))
                                .body);
  ASSERT_EQ(a.docs.size(), 5);
  const QStringList got = {a.docs[0].numero, a.docs[1].numero, a.docs[2].numero, a.docs[3].numero, a.docs[4].numero};
  // Trace: the first 101 gets series A and number 1. The second has number 10. The third continues
  // A at 11. The fourth, series B, gets 70. The fifth is kind 111, whose numbering starts again at
  // 1.
  EXPECT_EQ(got, QStringList({"1", "10", "11", "70", "1"}));
}

TEST_F(Sandbox, StateQuery) {
  // Numbers 5 and 6 of kind 111, series A, are answered and so known as "AE".
  rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "5"), cfe("111", "A", "6")})));
  // An empty state for number 6 makes its query answer an empty 200 body, checked at the end.
  sandbox.setDocumentState("111", "A", 6, QString());
  // Set without ever being posted.
  sandbox.setDocumentState("112", "A", 1, "BE");
  struct Case {
    const char* target;
    int status;
    const char* state;  // nullptr: no Ackconsultaestadocfe
  };
  // An unknown number gets 200 without Ackconsultaestadocfe; a query without Rut gets 400.
  const Case cases[] = {
      {"/dgiX.exe/econs?Tipo=111&Serie=A&Nro=5&Rut=211111110015", 200, "AE"},
      {"/dgiX.exe/econs?Tipo=112&Serie=A&Nro=1&Rut=211111110015", 200, "BE"},
      {"/dgiX.exe/econs?Tipo=111&Serie=A&Nro=99&Rut=211111110015", 200, nullptr},
      {"/dgiX.exe/econs?Tipo=111&Serie=A&Nro=5", 400, nullptr},
  };
  for (const Case& c : cases) {
    const auto ans = parseRawAnswer(get(sandbox.port(), c.target));
    EXPECT_EQ(ans.status, c.status) << c.target;
    // Only 200 answers have an XML body to read.
    if (c.status != 200) continue;
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(ans.body)) << c.target;
    const QDomElement ack = doc.documentElement().firstChildElement(QStringLiteral("Ackconsultaestadocfe"));
    EXPECT_EQ(ack.isNull(), c.state == nullptr) << c.target;
    if (c.state) {
      EXPECT_EQ(ack.firstChildElement(QStringLiteral("EstadoCFE")).text(), c.state);
    }
  }
  // Number 6's empty state gives an empty body, not XML.
  const auto empty = parseRawAnswer(get(sandbox.port(), "/dgiX.exe/econs?Tipo=111&Serie=A&Nro=6&Rut=211111110015"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body.isEmpty());
}

// A document the service answered is known only under its issuer's RUT, and
// a kind written with leading zeros is the kind's number.
TEST_F(Sandbox, StateQueryKnowsADocumentUnderItsIssuerAndItsKindsNumber) {
  // The kind is written as "0111"; queries by 111 or 0111 must find it.
  rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope({cfe("0111", "A", "7")})));
  sandbox.setDocumentState("112", "A", 2, "BE");  // set, never answered: under any RUT
  const struct {
    const char* target;
    const char* state;  // nullptr: "CFE no encontrado"
  } cases[] = {
      {"/dgiX.exe/econs?Tipo=111&Serie=A&Nro=7&Rut=211111110015", "AE"},
      {"/dgiX.exe/econs?Tipo=0111&Serie=A&Nro=7&Rut=211111110015", "AE"},
      {"/dgiX.exe/econs?Tipo=111&Serie=A&Nro=7&Rut=214844360018", nullptr},
      {"/dgiX.exe/econs?Tipo=111&Serie=A&Nro=7&Rut=", nullptr},
      {"/dgiX.exe/econs?Tipo=112&Serie=A&Nro=2&Rut=2", "BE"},
  };
  // The wrong RUT and an empty RUT must both be "no encontrado"; a set state answers under any
  // RUT.
  for (const auto& c : cases) {
    const QByteArray body = parseRawAnswer(get(sandbox.port(), c.target)).body;
    if (c.state) {
      EXPECT_TRUE(body.contains(QByteArray("<EstadoCFE>") + c.state + "</EstadoCFE>"))
          << c.target << body.toStdString();
    } else {
      EXPECT_TRUE(body.contains("CFE no encontrado")) << c.target << body.toStdString();
    }
  }
  // Sent again as 111, it is the same document: refused as a repeat.
  sandbox.setRefuseAuthorised(true, false);
  // Number 8, sent as kind 0111, is answered first, so its repeat as 111 below is refused.
  rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope({cfe("0111", "A", "8")})));
  const auto again = parseRawAnswer(
      rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "8")}))));
  EXPECT_TRUE(again.body.contains("CFE ya recibido")) << again.body.toStdString();
}

TEST_F(Sandbox, MinimumAmountAndDocumentKind) {
  // The minimum amount for a valid date with default settings.
  auto ans = parseRawAnswer(get(sandbox.port(), "/wsui.exe?fecha=20240115"));
  EXPECT_EQ(ans.status, 200);
  EXPECT_EQ(ans.body, "30000.00");
  // Sets the text and the status of the minimum-amount answer.
  sandbox.setMinimumAmount("31234.56", 200);
  EXPECT_EQ(parseRawAnswer(get(sandbox.port(), "/wsui.exe?fecha=20240229")).body, "31234.56");
  // A 503 status is answered as set, whatever the text.
  sandbox.setMinimumAmount("no", 503);
  EXPECT_EQ(parseRawAnswer(get(sandbox.port(), "/wsui.exe?fecha=20240115")).status, 503);
  // February 30 is not a date and gets 400, while February 29, 2024 (a leap year) above is valid.
  EXPECT_EQ(parseRawAnswer(get(sandbox.port(), "/wsui.exe?fecha=20240230")).status, 400);
  // Without fecha the request gets 400.
  EXPECT_EQ(parseRawAnswer(get(sandbox.port(), "/wsui.exe")).status, 400);

  QDomDocument doc;
  // Kind 121 answers its code, name, letter and the NC flag.
  ASSERT_TRUE(doc.setContent(parseRawAnswer(get(sandbox.port(), "/wstipodocsefact.exe?tipodoc=121")).body));
  const QDomElement kind = doc.documentElement().firstChildElement(QStringLiteral("TipoDoc"));
  EXPECT_EQ(kind.firstChildElement(QStringLiteral("Codigo")).text(), "121");
  EXPECT_EQ(kind.firstChildElement(QStringLiteral("Nombre")).text(), "E-Factura de Exportacion");
  EXPECT_EQ(kind.firstChildElement(QStringLiteral("TipoDoc")).text(), "F");
  EXPECT_EQ(kind.firstChildElement(QStringLiteral("NC")).text(), "1");
  // An unknown kind still answers parseable XML, but with no TipoDoc.
  ASSERT_TRUE(doc.setContent(parseRawAnswer(get(sandbox.port(), "/wstipodocsefact.exe?tipodoc=X99")).body));
  EXPECT_TRUE(doc.documentElement().firstChildElement(QStringLiteral("TipoDoc")).isNull());
}

TEST_F(Sandbox, UnknownPathsAreRecordedAndRefused) {
  // The envelope path is "/DGIX.exe/EDoc"; this lowercase spelling is not matched and gets 404.
  EXPECT_EQ(parseRawAnswer(get(sandbox.port(), "/dgix.exe/edoc")).status, 404);
  ASSERT_EQ(sandbox.requests().size(), 1);
  // A refused path is still recorded with its target.
  EXPECT_EQ(sandbox.requests().at(0).target, "/dgix.exe/edoc");
}

TEST_F(Sandbox, QrPictureIsOneBitAtOnePixelPerModule) {
  // The PNG's header: width and height, then the bit depth.
  const auto be32 = [](const QByteArray& b, int at) {
    // Reads four bytes as a big-endian unsigned number, as PNG header fields are stored.
    return (uchar(b[at]) << 24) | (uchar(b[at + 1]) << 16) | (uchar(b[at + 2]) << 8) | uchar(b[at + 3]);
  };
  // A short link and a long one with 60 extra characters, so at least two symbol sizes are
  // exercised.
  for (const QByteArray& link : {QByteArray("http://127.0.0.1:1/consultaQR/cfe?1,111,A,1,1.00,2024-01-15,AbC+/9"),
                                "http://127.0.0.1:65535/consultaQR/cfe?214844360018,111,A,1234567,12345678.00,"
                                "2024-12-31,zZ09+/," + QByteArray(60, 'x')}) {
    const QByteArray png = sandbox::qrPng(link);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << link.constData();
    // After the eight-byte signature comes the first chunk's length, then its type IHDR at 12.
    // Width starts at 16, height at 20, and bit depth is at 24.
    ASSERT_EQ(png.mid(12, 4), "IHDR");
    const unsigned width = be32(png, 16), height = be32(png, 20);
    EXPECT_EQ(width, height);
    // A QR symbol is 21 + 4k modules wide; 4 modules of margin each side.
    EXPECT_GE(width, 29u);
    // Width 29 is 8 plus 21, a 21-module symbol; 33 would be 8 plus 25. Any width outside this
    // progression fails.
    EXPECT_EQ((width - 8 - 21) % 4, 0u) << width;
    EXPECT_EQ(uchar(png[24]), 1) << "bit depth";
    // The one-bit picture at one pixel per module must still decode back to the link.
    EXPECT_EQ(testenv::decodeQr(png), QString::fromLatin1(link));
  }
}

TEST_F(Sandbox, ReadsEachCfeOfTheRequestAsSent) {
  // Names carry a namespace prefix, and the kind has spaces around it that must be dropped: " 112
  // " reads as 112.
  const QByteArray prefixed =
      "<ns0:EnvioCFE xmlns:ns0=\"http://cfe.dgi.gub.uy\"><ns0:Caratula/><ns0:CFE><ns0:eFact><ns0:Encabezado>"
      "<ns0:IdDoc><ns0:TipoCFE> 112 </ns0:TipoCFE><ns0:Serie>C</ns0:Serie><ns0:Nro>44</ns0:Nro>"
      "<ns0:FchEmis>2024-02-01</ns0:FchEmis></ns0:IdDoc><ns0:Emisor><ns0:RUCEmisor>212222220019</ns0:RUCEmisor>"
      "</ns0:Emisor><ns0:Totales><ns0:MntPagar>99.50</ns0:MntPagar></ns0:Totales></ns0:Encabezado></ns0:eFact>"
      "</ns0:CFE></ns0:EnvioCFE>";
  // Only the first IdDoc counts, and only its own children.
  const QByteArray twoIdDocs =
      "<EnvioCFE><CFE><eFact><Encabezado><IdDoc><Otro><Nro>7</Nro></Otro><TipoCFE>101</TipoCFE><Nro>8</Nro></IdDoc>"
      "<IdDoc><TipoCFE>111</TipoCFE><Nro>9</Nro></IdDoc></Encabezado></eFact></CFE></EnvioCFE>";
  struct Case {
    const char* what;
    QByteArray envelope;
    QStringList expected;  // "tipo,serie,numero" of each entry
    const char* linkPart;
  };
  // In twoIdDocs, the Nro 7 nested in Otro and the whole second IdDoc are ignored. That leaves
  // kind 101, number 8, and the default series A.
  const Case cases[] = {
      {"prefixed names", prefixed, {"112,C,44"}, "?212222220019,112,C,44,99.50,2024-02-01,"},
      {"first IdDoc", twoIdDocs, {"101,A,8"}, ",101,A,8,"},
      {"two CFEs", envelope({cfe("111", "B", "3"), cfe("113", "B", "4")}), {"111,B,3", "113,B,4"},
       "?211111110015,111,B,3,1220.00,2024-01-15,"},
  };
  for (const Case& c : cases) {
    // Starts each case over, so numbering and records from the previous case do not leak in.
    sandbox.reset();
    const Answer a = readAnswer(
        parseRawAnswer(rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), c.envelope))).body);
    QStringList got;
    for (const Doc& d : a.docs) got << d.tipo + u',' + d.serie + u',' + d.numero;
    EXPECT_EQ(got, c.expected) << c.what;
    ASSERT_FALSE(a.docs.isEmpty()) << c.what;
    // The link holds issuer, kind, series, number, total and date, in that order.
    EXPECT_TRUE(a.docs[0].link.contains(QLatin1String(c.linkPart))) << c.what << ": " << a.docs[0].link.toStdString();
  }

  // The security code follows the CFE's text: the same text, the same code;
  // another text, another code. The SOAP part reads the same way.
  const auto codeOf = [&](const QByteArray& oneCfe) {
    // One CFE sent through SOAP; returns its security code, or empty when no entry came back.
    const auto ans = parseRawAnswer(rawExchange(sandbox.port(), soapRequest(sandbox.port(), oneCfe)));
    const Answer a = readAnswer(soapReturn(ans.body).toUtf8());
    return a.docs.isEmpty() ? QString() : a.docs[0].codSeg;
  };
  const QString first = codeOf(cfe("111", "A", "70"));
  // The security code has six characters.
  EXPECT_EQ(first.size(), 6);
  EXPECT_EQ(codeOf(cfe("111", "A", "70")), first);
  EXPECT_NE(codeOf(cfe("111", "A", "71")), first);
}

// A service that refuses a document it already holds, with or without its
// first authorisation, and one whose answer is lost after it authorised.
TEST_F(Sandbox, RepeatedDocumentsAndLostAnswers) {
  // Posts one envelope and returns the raw answer, empty when none came.
  const auto post = [&](const QList<QByteArray>& cfes) {
    return rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope(cfes)));
  };
  // With one argument, a repeat is refused but still answered with its first authorisation.
  sandbox.setRefuseAuthorised(true);
  // AnswerLost authorises the document and then sends nothing back.
  sandbox.setMode(Operation::Envelope, Mode::AnswerLost);
  EXPECT_TRUE(post({cfe("111", "A", "5")}).isEmpty());
  ASSERT_EQ(sandbox.answered().size(), 1);  // authorised all the same
  sandbox.setMode(Operation::Envelope, Mode::Normal);

  // The repeat gets code 30, and its single entry carries the code from the lost answer.
  Answer a = readAnswer(parseRawAnswer(post({cfe("111", "A", "5")})).body);
  EXPECT_EQ(a.errorCode, "30");
  ASSERT_EQ(a.docs.size(), 1);
  EXPECT_EQ(a.docs[0].codSeg, sandbox.answered()[0].codSeg);

  sandbox.setRefuseAuthorised(true, false);
  // After the second argument set false above, one repeated document refuses the whole envelope.
  // The refusal comes with no Docs, and number 6 is not authorised.
  a = readAnswer(parseRawAnswer(post({cfe("111", "A", "6"), cfe("111", "A", "5")})).body);
  EXPECT_EQ(a.errorCode, "30");
  EXPECT_EQ(a.errorMessage, "CFE ya recibido: tipo 111 serie A numero 5");
  EXPECT_FALSE(a.hasDocs);
  EXPECT_EQ(sandbox.answered().size(), 1);  // number 6 was not authorised either
  // Two refusals so far: the repeat at the top and this envelope.
  EXPECT_EQ(sandbox.refused().size(), 2);
  // The state query still knows the document it holds, under its issuer.
  EXPECT_TRUE(parseRawAnswer(get(sandbox.port(), "/dgiX.exe/econs?Tipo=111&Serie=A&Nro=5&Rut=211111110015"))
                  .body.contains("<EstadoCFE>AE</EstadoCFE>"));
}

// A service that loses the answer only of a request that came on a kept
// connection: the first request of a connection is answered, the next one is
// authorised and its connection closed; a new connection is answered again.
TEST_F(Sandbox, AnswerLostOnlyOnAKeptConnection) {
  sandbox.setMode(Mode::AnswerLostOnReuse);
  const QByteArray port = QByteArray::number(sandbox.port());
  QByteArray kept = testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "7")}));
  // HTTP/1.0 closes after each answer unless Keep-Alive is asked for.
  kept.replace("HTTP/1.0\r\n", "HTTP/1.0\r\nConnection: Keep-Alive\r\n");
  // HTTP/1.1 without Connection: close keeps the connection open for the SOAP call that follows.
  const QByteArray wsdl = "GET /cfe.exe?wsdl HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
  struct Case {
    const char* what;
    QList<QByteArray> requests;
    const char* lost;  // the number authorised whose answer was lost
  } cases[] = {
      {"envelope after envelope",
       {kept, testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "8")}))},
       "8"},
      {"SOAP call after the service description", {wsdl, soapRequest(sandbox.port(), cfe("111", "A", "9"))}, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox.clearRequests();
    // answered() keeps growing across cases, so each case counts from here.
    const int before = static_cast<int>(sandbox.answered().size());
    const QList<QByteArray> answers = rawExchangesOnOneConnection(sandbox.port(), c.requests);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(parseRawAnswer(answers[0]).status, 200);
    EXPECT_TRUE(answers[1].isEmpty()) << answers[1].toStdString();
    // In the first case both posts are authorised: 7 answered and 8 lost. The description GET
    // authorises nothing, so the second case adds only 9.
    ASSERT_EQ(sandbox.answered().size(), before + (c.requests[0] == kept ? 2 : 1));
    EXPECT_EQ(sandbox.answered().last().numero, QByteArray(c.lost).toInt());
    ASSERT_EQ(sandbox.requests().size(), 2);
    // The same remote port shows both requests came on one connection.
    EXPECT_EQ(sandbox.requests()[0].remotePort, sandbox.requests()[1].remotePort);
  }
  // The first request of a new connection is answered.
  const QByteArray fresh = testenv::envelopePostRequest(sandbox.port(), envelope({cfe("111", "A", "10")}));
  // A new connection's first request is answered again.
  const Answer a = readAnswer(parseRawAnswer(rawExchange(sandbox.port(), fresh)).body);
  ASSERT_EQ(a.docs.size(), 1);
  EXPECT_EQ(a.docs[0].numero, "10");
}

TEST_F(Sandbox, WithoutRecordingNothingIsKeptPerDocument) {
  sandbox.setRecording(false);
  sandbox.setRefuseAuthorised(true);
  int observed = 0;
  // Counts each refusal as it happens, even though refused() stays empty.
  sandbox.setRefusalObserver([&](const sandbox::AnsweredDoc&) { ++observed; });
  sandbox.setDocumentState("111", "A", 1, "BE");
  const auto post = [&](const QList<QByteArray>& cfes) {
    return readAnswer(
        parseRawAnswer(rawExchange(sandbox.port(), testenv::envelopePostRequest(sandbox.port(), envelope(cfes)))).body);
  };
  // Twenty unnumbered 101s take 1 to 20.
  for (int n = 0; n < 20; ++n) post({cfe("101", "", "")});
  const Answer numbered = post({cfe("101", "", "")});
  ASSERT_EQ(numbered.docs.size(), 1);
  EXPECT_EQ(numbered.docs[0].numero, "21");  // the numbering goes on
  const Answer first = post({cfe("111", "A", "5")});
  const Answer again = post({cfe("111", "A", "5")});  // still refused when sent again
  EXPECT_EQ(again.errorCode, "30");
  ASSERT_EQ(again.docs.size(), 1);
  // The repeat is refused with code 30 and the same security code as the first answer.
  EXPECT_EQ(again.docs[0].codSeg, first.docs[0].codSeg);
  EXPECT_EQ(observed, 1);

  // With recording off, none of the lists gains an entry.
  EXPECT_TRUE(sandbox.requests().isEmpty());
  EXPECT_TRUE(sandbox.answered().isEmpty());
  EXPECT_TRUE(sandbox.refused().isEmpty());
  // The state query knows only the states that were set.
  const auto stateOf = [&](const char* nro) {
    // Any RUT is enough for a state that was set.
    return parseRawAnswer(get(sandbox.port(), QByteArray("/dgiX.exe/econs?Tipo=111&Serie=A&Nro=") + nro + "&Rut=2"))
        .body;
  };
  EXPECT_TRUE(stateOf("1").contains("<EstadoCFE>BE</EstadoCFE>"));
  // Number 5 was answered with recording off, so the state query does not know it.
  EXPECT_FALSE(stateOf("5").contains("<EstadoCFE>"));

  // Back on, it keeps them again.
  sandbox.setRecording(true);
  // With recording back on, this post appears in both the request and answered lists.
  post({cfe("111", "A", "6")});
  EXPECT_EQ(sandbox.requests().size(), 1);
  EXPECT_EQ(sandbox.answered().size(), 1);
}
