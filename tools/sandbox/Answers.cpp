#include "tools/sandbox/Answers.h"

#include <QCryptographicHash>
#include <QTextStream>
#include <QXmlStreamWriter>

namespace sandbox::detail {

namespace {

const char* const kSoapEnv = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kSoapEnc = "http://schemas.xmlsoap.org/soap/encoding/";
const char* const kXsd = "http://www.w3.org/2001/XMLSchema";
const char* const kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kIcfe = "urn:CFEIntf-ICFE";

QDomElement childByLocalName(const QDomElement& parent, const QString& name) {
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (localName(e.tagName()) == name) return e;
  return {};
}

QDomElement descendantByLocalName(const QDomElement& parent, const QString& name) {
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (localName(e.tagName()) == name) return e;
    const QDomElement inner = descendantByLocalName(e, name);
    if (!inner.isNull()) return inner;
  }
  return {};
}

QString childText(const QDomElement& parent, const QString& name) {
  return childByLocalName(parent, name).text().trimmed();
}

bool readCfe(const QDomElement& cfe, CfeInfo& info, QString* error) {
  const QDomElement idDoc = descendantByLocalName(cfe, QStringLiteral("IdDoc"));
  info.tipo = childText(idDoc, QStringLiteral("TipoCFE"));
  if (info.tipo.isEmpty()) {
    if (error) *error = QStringLiteral("CFE sin TipoCFE en IdDoc");
    return false;
  }
  info.serie = childText(idDoc, QStringLiteral("Serie"));
  info.numero = childText(idDoc, QStringLiteral("Nro")).toInt();
  info.fecha = childText(idDoc, QStringLiteral("FchEmis"));
  info.rut = childText(descendantByLocalName(cfe, QStringLiteral("Emisor")), QStringLiteral("RUCEmisor"));
  info.total = childText(descendantByLocalName(cfe, QStringLiteral("Totales")), QStringLiteral("MntPagar"));
  QString text;
  QTextStream ts(&text);
  cfe.save(ts, -1);
  info.digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
  return true;
}

void textElement(QXmlStreamWriter& w, const QString& name, const QString& value) {
  w.writeTextElement(name, value);
}

QByteArray finish(QByteArray& out, QXmlStreamWriter& w) {
  w.writeEndDocument();
  return out;
}

using Attributes = std::initializer_list<std::pair<const char*, QString>>;

void writeAttributes(QXmlStreamWriter& w, Attributes attributes) {
  for (const auto& [name, value] : attributes) w.writeAttribute(QLatin1String(name), value);
}

void startElement(QXmlStreamWriter& w, const char* name, Attributes attributes) {
  w.writeStartElement(QLatin1String(name));
  writeAttributes(w, attributes);
}

void emptyElement(QXmlStreamWriter& w, const char* name, Attributes attributes) {
  w.writeEmptyElement(QLatin1String(name));
  writeAttributes(w, attributes);
}

void soapStart(QXmlStreamWriter& w) {
  w.writeStartDocument();
  startElement(w, "SOAP-ENV:Envelope",
               {{"xmlns:SOAP-ENV", kSoapEnv}, {"xmlns:xsd", kXsd}, {"xmlns:xsi", kXsi}, {"xmlns:SOAP-ENC", kSoapEnc}});
  w.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
}

}  // namespace

QString localName(const QString& qualifiedName) {
  const qsizetype colon = qualifiedName.indexOf(u':');
  return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

bool collectCfes(const QDomElement& root, bool rootMayBeTheDocument, QList<CfeInfo>& out, QString* error) {
  QList<QDomElement> cfes;
  if (localName(root.tagName()) == QLatin1String("CFE")) {
    cfes.append(root);
  } else {
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
      if (localName(e.tagName()) == QLatin1String("CFE")) cfes.append(e);
    if (cfes.isEmpty() && rootMayBeTheDocument && !descendantByLocalName(root, QStringLiteral("IdDoc")).isNull())
      cfes.append(root);
  }
  if (cfes.isEmpty()) {
    if (error) *error = QStringLiteral("No se encontro ningun CFE");
    return false;
  }
  for (const QDomElement& cfe : cfes) {
    CfeInfo info;
    if (!readCfe(cfe, info, error)) return false;
    out.append(info);
  }
  return true;
}

QString securityCode(const QByteArray& digest) { return QString::fromLatin1(digest.toBase64().left(6)); }

QByteArray docsAnswer(const QList<Entry>& entries, int code, const QString& message) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("Respuesta"));
  if (code != 0) {
    textElement(w, QStringLiteral("ErrorCode"), QString::number(code));
    textElement(w, QStringLiteral("ErrorMessage"), message);
  }
  w.writeStartElement(QStringLiteral("Docs"));
  for (const Entry& e : entries) {
    w.writeStartElement(QStringLiteral("Doc"));
    textElement(w, QStringLiteral("TipoDoc"), e.tipo);
    textElement(w, QStringLiteral("SerieDoc"), e.serie);
    textElement(w, QStringLiteral("NumeroDoc"), QString::number(e.numero));
    textElement(w, QStringLiteral("Link"), e.link);
    textElement(w, QStringLiteral("QR"), e.qrBase64);
    textElement(w, QStringLiteral("CodigoSeguridad"), e.codSeg);
    if (e.withCae) {
      textElement(w, QStringLiteral("CaeID"), e.caeId);
      textElement(w, QStringLiteral("CaeDesde"), QString::number(e.caeDesde));
      textElement(w, QStringLiteral("CaeHasta"), QString::number(e.caeHasta));
      textElement(w, QStringLiteral("CaeVenc"), e.caeVenc);
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndElement();
  return finish(out, w);
}

QByteArray errorAnswer(int code, const QString& message) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("Respuesta"));
  textElement(w, QStringLiteral("ErrorCode"), QString::number(code));
  textElement(w, QStringLiteral("ErrorMessage"), message);
  w.writeEndElement();
  return finish(out, w);
}

QByteArray stateAnswer(const QString& state) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("ConsultaEstadoCFE"));
  w.writeStartElement(QStringLiteral("Ackconsultaestadocfe"));
  textElement(w, QStringLiteral("EstadoCFE"), state);
  w.writeEndElement();
  w.writeEndElement();
  return finish(out, w);
}

QByteArray notFoundStateAnswer() {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("ConsultaEstadoCFE"));
  textElement(w, QStringLiteral("Error"), QStringLiteral("CFE no encontrado"));
  w.writeEndElement();
  return finish(out, w);
}

QByteArray documentKindAnswer(const QString& code) {
  struct Kind {
    const char* code;
    const char* name;
    const char* tag;
    const char* letter;
    int rut;
    int nc;
  };
  // The authority's electronic kinds; the contingency kinds (2xx) follow the
  // same table with " Contingencia" added to the name.
  static const Kind kinds[] = {
      {"101", "E-Ticket", "eTck", "F", 0, 1},
      {"102", "NC de e-Ticket", "eTck", "C", 0, 0},
      {"103", "ND de e-Ticket", "eTck", "D", 0, 1},
      {"111", "E-Factura", "eFact", "F", 1, 1},
      {"112", "NC de e-Factura", "eFact", "C", 1, 0},
      {"113", "ND de e-Factura", "eFact", "D", 1, 1},
      {"121", "E-Factura de Exportacion", "eFact_Exp", "F", 9, 1},
      {"122", "NC de e-Factura de Exportacion", "eFact_Exp", "C", 9, 0},
      {"123", "ND de e-Factura de Exportacion", "eFact_Exp", "D", 9, 1},
      {"124", "E-Remito de Exportacion", "eRem_Exp", "H", 9, 0},
      {"131", "E-Ticket Venta por Cuenta Ajena", "eTck", "F", 0, 1},
      {"132", "NC de e-Ticket Venta por Cuenta Ajena", "eTck", "C", 0, 0},
      {"133", "ND de e-Ticket Venta por Cuenta Ajena", "eTck", "D", 0, 1},
      {"141", "E-Factura Venta por Cuenta Ajena", "eFact", "F", 1, 1},
      {"142", "NC de e-Factura Venta por Cuenta Ajena", "eFact", "C", 1, 0},
      {"143", "ND de e-Factura Venta por Cuenta Ajena", "eFact", "D", 1, 1},
      {"151", "E-Boleta de entrada", "eBoleta", "F", 1, 1},
      {"152", "NC de e-Boleta de entrada", "eBoleta", "C", 1, 0},
      {"153", "ND de e-Boleta de entrada", "eBoleta", "D", 1, 1},
      {"181", "E-Remito", "eRem", "H", 1, 0},
      {"182", "E-Resguardo", "eResg", "G", 1, 0},
  };
  const Kind* found = nullptr;
  bool contingency = false;
  for (const Kind& k : kinds) {
    const QString c = QLatin1String(k.code);
    if (c == code) found = &k;
    if (QString(c).replace(0, 1, u'2') == code) found = &k, contingency = true;
  }
  if (!found) return {};
  QString name = QString::fromUtf8(found->name);
  if (contingency) name += QStringLiteral(" Contingencia");
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("TiposDoc"));
  w.writeStartElement(QStringLiteral("TipoDoc"));
  textElement(w, QStringLiteral("Codigo"), code);
  textElement(w, QStringLiteral("Nombre"), name);
  textElement(w, QStringLiteral("NombreImpr"), name);
  textElement(w, QStringLiteral("Tag"), QLatin1String(found->tag));
  textElement(w, QStringLiteral("TipoDoc"), QLatin1String(found->letter));
  textElement(w, QStringLiteral("Recibo"), QStringLiteral("0"));
  textElement(w, QStringLiteral("NC"), QString::number(found->nc));
  textElement(w, QStringLiteral("Rut"), QString::number(found->rut));
  textElement(w, QStringLiteral("Ambiente"), QStringLiteral("1"));
  textElement(w, QStringLiteral("EMail"), QStringLiteral("1"));
  w.writeEndElement();
  w.writeEndElement();
  return finish(out, w);
}

QByteArray wsdl(const QString& endpoint) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  startElement(w, "definitions",
               {{"xmlns", "http://schemas.xmlsoap.org/wsdl/"},
                {"xmlns:xs", kXsd},
                {"xmlns:soap", "http://schemas.xmlsoap.org/wsdl/soap/"},
                {"xmlns:soapenc", kSoapEnc},
                {"xmlns:tns", "http://tempuri.org/"},
                {"name", "ICFEservice"},
                {"targetNamespace", "http://tempuri.org/"}});

  startElement(w, "message", {{"name", "EnvioCFE0Request"}});
  for (const char* part : {"Cfe", "UUID", "adenda"}) emptyElement(w, "part", {{"name", part}, {"type", "xs:string"}});
  w.writeEndElement();
  startElement(w, "message", {{"name", "EnvioCFE0Response"}});
  emptyElement(w, "part", {{"name", "return"}, {"type", "xs:string"}});
  w.writeEndElement();

  startElement(w, "portType", {{"name", "ICFE"}});
  startElement(w, "operation", {{"name", "EnvioCFE"}});
  emptyElement(w, "input", {{"message", "tns:EnvioCFE0Request"}});
  emptyElement(w, "output", {{"message", "tns:EnvioCFE0Response"}});
  w.writeEndElement();
  w.writeEndElement();

  startElement(w, "binding", {{"name", "ICFEbinding"}, {"type", "tns:ICFE"}});
  emptyElement(w, "soap:binding", {{"style", "rpc"}, {"transport", "http://schemas.xmlsoap.org/soap/http"}});
  startElement(w, "operation", {{"name", "EnvioCFE"}});
  emptyElement(w, "soap:operation", {{"soapAction", "urn:CFEIntf-ICFE#EnvioCFE"}, {"style", "rpc"}});
  for (const char* dir : {"input", "output"}) {
    startElement(w, dir, {});
    emptyElement(w, "soap:body", {{"use", "encoded"}, {"encodingStyle", kSoapEnc}, {"namespace", kIcfe}});
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndElement();

  startElement(w, "service", {{"name", "ICFEservice"}});
  startElement(w, "port", {{"name", "ICFEPort"}, {"binding", "tns:ICFEbinding"}});
  emptyElement(w, "soap:address", {{"location", endpoint}});
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  return finish(out, w);
}

QByteArray soapResponse(const QString& returnText) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  soapStart(w);
  w.writeAttribute(QStringLiteral("SOAP-ENV:encodingStyle"), QLatin1String(kSoapEnc));
  startElement(w, "NS1:EnvioCFEResponse", {{"xmlns:NS1", kIcfe}});
  startElement(w, "return", {{"xsi:type", "xsd:string"}});
  w.writeCharacters(returnText);
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  return finish(out, w);
}

QByteArray soapFault(const QString& code, const QString& message) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  soapStart(w);
  w.writeStartElement(QStringLiteral("SOAP-ENV:Fault"));
  textElement(w, QStringLiteral("faultcode"), QStringLiteral("SOAP-ENV:") + code);
  textElement(w, QStringLiteral("faultstring"), message);
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  return finish(out, w);
}

}  // namespace sandbox::detail
