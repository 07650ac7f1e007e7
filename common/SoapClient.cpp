/*
 * Builds SOAP 1.1 requests, sends them through an http::Session and pulls the single result string
 * out of the answer. SoapClient holds either a fixed endpoint or a WSDL location with a service
 * and port name. endpoint() reads the WSDL on first use and caches the address it names. call()
 * posts the envelope, then parses the body before judging the HTTP status, so a fault sent with
 * status 500 still becomes a SoapFault. Every incoming XML goes through Texto_Xml and Excede_Xml
 * before Qt parses it.
 */
#include "common/SoapClient.h"

#include "common/LecturaXml.h"

#include <QDomDocument>

#include <optional>

namespace soap {

namespace {

const QString kEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kEncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString kWsdlNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");

// Text for element content: the markup characters escaped, a carriage return
// kept as a reference (a parser would fold it into the line feed), and the
// characters XML cannot carry dropped.
QString escapeText(const QString& s) {
  QString out;
  // Escapes only lengthen the text, so a little headroom is reserved; "a<b" (3 characters) becomes
  // "a&lt;b" (6).
  out.reserve(s.size() + s.size() / 8);
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    const char16_t u = c.unicode();
    // A valid surrogate pair is copied whole. A lone surrogate matches no branch, because
    // 0xD800–0xDFFF lies outside the ranges below, so it is dropped.
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      out.append(c).append(s.at(++i));
    } else if (u == '&') {
      out.append(QLatin1String("&amp;"));
    } else if (u == '<') {
      out.append(QLatin1String("&lt;"));
    } else if (u == '>') {
      out.append(QLatin1String("&gt;"));
    } else if (u == '\r') {
      out.append(QLatin1String("&#13;"));
    } else if (u == '\t' || u == '\n' || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u <= 0xFFFD)) {
      out.append(c);
    }
  }
  return out;
}

// The text of an answer or description, read as the program reads every
// XML from outside: decoded once, held to the bounds (no tree of a text
// nested or spread past them: Qt's takes minutes over one), and that same
// text parsed. `que` names it in the messages.
QDomDocument leo(const QByteArray& bytes, const QByteArray& charset, const QString& que) {
  QString err;
  // An empty optional means decoding failed, and err then carries the reason.
  const std::optional<QString> texto = Texto_Xml(bytes, charset, &err);
  if (!texto) throw SoapError(que + QStringLiteral(" ") + err);
  // A non-empty reason from Excede_Xml refuses the text before any DOM is built.
  if (const QString motivo = Excede_Xml(*texto); !motivo.isEmpty()) throw SoapError(que + QStringLiteral(" ") + motivo);
  QDomDocument doc;
  int line = 0;
  // Namespace processing is on, so the namespaceURI() and localName() checks made by the callers
  // work.
  if (!doc.setContent(*texto, true, &err, &line))
    throw SoapError(QStringLiteral("%1 no es XML: %2 (linea %3)").arg(que, err).arg(line));
  return doc;
}

// Matches on namespace and local name, never the prefix. It returns a null element when nothing
// matches, and callers test for that.
QDomElement firstChildElementNs(const QDomElement& parent, const QString& ns, const QString& local) {
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.namespaceURI() == ns && e.localName() == local) return e;
  return {};
}

// Same as above, but also requires the name attribute to match.
QDomElement childNamed(const QDomElement& parent, const QString& ns, const QString& local, const QString& name) {
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.namespaceURI() == ns && e.localName() == local && e.attribute(QStringLiteral("name")) == name) return e;
  return {};
}

}  // namespace

QByteArray buildEnvelope(const QString& ns, const QString& operation, const QList<Part>& parts, Style style) {
  QString x = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>");
  // The namespace goes into a double-quoted attribute, so the quote is escaped on top of the text
  // escapes.
  const QString nsAttr = escapeText(ns).replace(u'"', QLatin1String("&quot;"));
  if (style == Style::Rpc) {
    // Rpc style wraps the parts in NS1:operation with SOAP encoding, each typed xsd:string. For
    // example, Sumar with a=1 gives <NS1:Sumar …><a xsi:type="xsd:string">1</a></NS1:Sumar>.
    x += QStringLiteral("<NS1:%1 xmlns:NS1=\"%2\" SOAP-ENV:encodingStyle=\"%3\">").arg(operation, nsAttr, kEncNs);
    for (const Part& p : parts)
      x += QStringLiteral("<%1 xsi:type=\"xsd:string\">%2</%1>").arg(p.name, escapeText(p.value));
    x += QStringLiteral("</NS1:%1>").arg(operation);
  } else {
    // Document style declares the namespace as default on the operation element, so the unprefixed
    // parts inherit it.
    x += QStringLiteral("<%1 xmlns=\"%2\">").arg(operation, nsAttr);
    for (const Part& p : parts) x += QStringLiteral("<%1>%2</%1>").arg(p.name, escapeText(p.value));
    x += QStringLiteral("</%1>").arg(operation);
  }
  x += QStringLiteral("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
  // The bytes are UTF-8, matching both the XML declaration above and the content type call() sets.
  return x.toUtf8();
}

QString parseAnswer(const QByteArray& body, const QString& operation, const QString& ns, const QByteArray& charset) {
  const QDomDocument doc = leo(body, charset, QStringLiteral("La respuesta del servicio"));
  const QDomElement env = doc.documentElement();
  const QDomElement bodyEl = firstChildElementNs(env, kEnvNs, QStringLiteral("Body"));
  if (env.namespaceURI() != kEnvNs || env.localName() != QLatin1String("Envelope") || bodyEl.isNull())
    throw SoapError(QStringLiteral("La respuesta del servicio no es un sobre SOAP 1.1"));
  const QDomElement first = bodyEl.firstChildElement();
  if (first.isNull()) throw SoapError(QStringLiteral("La respuesta del servicio no trae resultado"));
  // A fault is checked before the operation name, since a fault never carries the expected
  // Response element.
  if (first.namespaceURI() == kEnvNs && first.localName() == QLatin1String("Fault")) {
    // SOAP 1.1 leaves faultcode and faultstring unqualified.
    throw SoapFault(first.firstChildElement(QStringLiteral("faultcode")).text().trimmed(),
                    first.firstChildElement(QStringLiteral("faultstring")).text());
  }
  // The response to this very call is the body's first element, in the
  // call's namespace, and its return part is the response's first element.
  // Anything else answers some other question, or is not what it seems.
  if (first.localName() != operation + QLatin1String("Response") || first.namespaceURI() != ns) {
    const QString espacio = first.namespaceURI().isEmpty() ? QStringLiteral("ningun espacio de nombres")
                                                           : QStringLiteral("el espacio ") + first.namespaceURI();
    throw SoapError(QStringLiteral("La respuesta del servicio no es la de %1 (%2): trae %3 en %4")
                        .arg(operation, ns, first.localName(), espacio));
  }
  const QDomElement ret = first.firstChildElement();
  if (ret.isNull()) throw SoapError(QStringLiteral("La respuesta del servicio a %1 no trae resultado").arg(operation));
  // text() joins all descendant text of the return part and is returned untrimmed.
  return ret.text();
}

QString endpointFromWsdl(const QByteArray& wsdl, const QString& service, const QString& port,
                         const QByteArray& charset) {
  const QDomDocument doc = leo(wsdl, charset, QStringLiteral("La descripcion del servicio"));
  const QDomElement svc = childNamed(doc.documentElement(), kWsdlNs, QStringLiteral("service"), service);
  // When the service is absent, prt is a null element, the loop below runs zero times and the
  // error is thrown.
  const QDomElement prt = svc.isNull() ? QDomElement() : childNamed(svc, kWsdlNs, QStringLiteral("port"), port);
  // The address element is matched by local name in any namespace; the first one with a location
  // wins.
  for (QDomElement e = prt.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.localName() == QLatin1String("address") && e.hasAttribute(QStringLiteral("location")))
      return e.attribute(QStringLiteral("location"));
  throw SoapError(QStringLiteral("La descripcion del servicio no nombra el servicio %1 con el puerto %2").arg(service, port));
}

SoapClient::SoapClient(QString ns, Style style)
    : ns_(std::move(ns)), style_(style), session_(std::make_unique<http::Session>()) {}

SoapClient::~SoapClient() = default;

void SoapClient::useWsdl(const QString& wsdlUrl, const QString& service, const QString& port) {
  wsdlUrl_ = wsdlUrl;
  service_ = service;
  port_ = port;
  // Clearing the cached endpoint makes the next endpoint() fetch this WSDL.
  endpoint_.clear();
}

void SoapClient::useEndpoint(const QString& url) {
  // Without a WSDL URL, endpoint() returns url as given; an empty url makes it throw.
  wsdlUrl_.clear();
  endpoint_ = url;
}

QString SoapClient::endpoint() {
  // Whatever fails here, the call itself never left.
  if (endpoint_.isEmpty() && !wsdlUrl_.isEmpty()) {
    // Only a successful read is cached in endpoint_. After a failure nothing is stored, and the
    // next call fetches the WSDL again.
    const http::Response r = session_->perform({"GET", wsdlUrl_});
    try {
      http::requireSuccess(r);
    } catch (const http::HttpError& e) {
      throw SoapError(QStringLiteral("No se pudo leer la descripcion del servicio %1: %2")
                          .arg(wsdlUrl_, QString::fromUtf8(e.what())),
                      e.status(), true);
    }
    try {
      endpoint_ = endpointFromWsdl(r.body, service_, port_, r.charset());
    } catch (const SoapError& e) {
      // The message is rewrapped with the third argument true, the same flag call() sets from
      // !r.sent.
      throw SoapError(QString::fromUtf8(e.what()), 0, true);
    }
  }
  if (endpoint_.isEmpty()) throw SoapError(QStringLiteral("No hay direccion para el servicio SOAP"), 0, true);
  return endpoint_;
}

QString SoapClient::call(const QString& operation, const QString& soapAction, const QList<Part>& parts) {
  http::Request req("POST", endpoint());
  req.body = buildEnvelope(ns_, operation, parts, style_);
  req.contentType = "text/xml; charset=utf-8";
  // The SOAPAction value is sent in double quotes; an empty action is sent as "".
  req.headers.append({"SOAPAction", '"' + soapAction.toUtf8() + '"'});
  const http::Response r = session_->perform(req);
  // An incomplete exchange passes !r.sent, telling apart a request that never went out from one
  // whose answer was lost.
  if (!r.complete) throw SoapError(QStringLiteral("Sin respuesta del servicio SOAP: ") + r.error, r.status, !r.sent);
  // A fault comes with status 500: read it before judging the status.
  const bool ok = r.status >= 200 && r.status <= 299;
  QString result;
  try {
    result = parseAnswer(r.body, operation, ns_, r.charset());
  } catch (const SoapFault&) {
    throw;
  } catch (const SoapError&) {
    // For a non-2xx status that is not a SOAP answer, such as an HTML error page, the status line
    // is reported instead of the parse error.
    if (!ok) throw SoapError(QString::fromLatin1(r.statusLine), r.status);
    throw;
  }
  // A well-formed answer under a non-2xx status is still refused.
  if (!ok) throw SoapError(QString::fromLatin1(r.statusLine), r.status);
  return result;
}

}  // namespace soap
