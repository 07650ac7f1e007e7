#include "tools/sandbox/Answers.h"

#include <QCryptographicHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>
#include <string_view>

namespace sandbox::detail {

namespace {

const char* const kSoapEnv = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kSoapEnc = "http://schemas.xmlsoap.org/soap/encoding/";
const char* const kXsd = "http://www.w3.org/2001/XMLSchema";
const char* const kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kIcfe = "urn:CFEIntf-ICFE";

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

namespace {

// The containers a CFE's answer reads from, and the fields it reads in each
// (the first child of that name of the first container of that name).
constexpr std::u16string_view kContainers[] = {u"IdDoc", u"Emisor", u"Totales"};
constexpr struct {
  std::u16string_view name;
  int container;
} kFields[] = {{u"TipoCFE", 0}, {u"Serie", 0}, {u"Nro", 0}, {u"FchEmis", 0}, {u"RUCEmisor", 1}, {u"MntPagar", 2}};
constexpr int kContainerCount = 3, kFieldCount = 6;

// One CFE while its text streams by.
struct CfeScan {
  qsizetype start = 0;  // where its start tag begins in the text
  int open[kContainerCount] = {-1, -1, -1};  // depth of each container while it is open
  bool seen[kContainerCount] = {};
  QString value[kFieldCount];
  bool got[kFieldCount] = {};

  bool wants(int field, QStringView name, int depth) const {
    const int container = open[kFields[field].container];
    return !got[field] && container >= 0 && container == depth - 1 && name == kFields[field].name;
  }
  void enter(QStringView name, int depth) {
    for (int c = 0; c < kContainerCount; ++c)
      if (!seen[c] && name == kContainers[c]) open[c] = depth, seen[c] = true;
  }
  void leave(int depth) {
    for (int& o : open)
      if (o == depth) o = -1;
  }
  CfeInfo info(const QString& text, qsizetype end) const {
    CfeInfo i;
    i.tipo = value[0];
    i.serie = value[1];
    i.numero = value[2].toInt();
    i.fecha = value[3];
    i.rut = value[4];
    i.total = value[5];
    i.digest = QCryptographicHash::hash(QStringView(text).mid(start, end - start).toUtf8(), QCryptographicHash::Sha256);
    return i;
  }
};

QStringView localNameView(QStringView qualifiedName) {
  const qsizetype colon = qualifiedName.indexOf(u':');
  return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

}  // namespace

int readCfes(const QString& text, bool rootMayBeTheDocument, QList<CfeInfo>& out, QString* error) {
  // Streamed, not built into a tree: the service reads a handful of values
  // and the digest of each CFE's own text.
  QXmlStreamReader xml(text);
  xml.setNamespaceProcessing(false);
  CfeScan whole;                // the root element
  std::optional<CfeScan> child;  // the root's CFE child being read
  QList<CfeInfo> children;
  bool rootIsCfe = false;
  qsizetype wholeEnd = 0;
  int depth = -1;
  qsizetype before = 0;
  while (!xml.atEnd()) {
    before = xml.characterOffset();
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QStringView name = localNameView(xml.qualifiedName());
      const int d = depth + 1;
      if (d == 0) {
        whole.start = before;
        rootIsCfe = name == u"CFE";
      } else if (d == 1 && !rootIsCfe && name == u"CFE") {
        child.emplace();
        child->start = before;
      }
      int wantedWhole = -1, wantedChild = -1;
      for (int f = 0; f < kFieldCount; ++f) {
        if (wantedWhole < 0 && whole.wants(f, name, d)) wantedWhole = f;
        if (wantedChild < 0 && child && child->wants(f, name, d)) wantedChild = f;
      }
      if (wantedWhole >= 0 || wantedChild >= 0) {
        // The field's whole text, its end tag included: the depth stays.
        const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (wantedWhole >= 0) whole.value[wantedWhole] = value, whole.got[wantedWhole] = true;
        if (wantedChild >= 0) child->value[wantedChild] = value, child->got[wantedChild] = true;
        continue;
      }
      depth = d;
      if (d > 0) whole.enter(name, d);
      if (child && d > 1) child->enter(name, d);
    } else if (token == QXmlStreamReader::EndElement) {
      whole.leave(depth);
      if (child) child->leave(depth);
      if (depth == 1 && child) {
        children.append(child->info(text, xml.characterOffset()));
        child.reset();
      }
      if (depth == 0) wholeEnd = xml.characterOffset();
      --depth;
    }
  }
  if (xml.hasError()) {
    if (error)
      *error = QStringLiteral("%1 (linea %2)").arg(xml.errorString()).arg(xml.lineNumber());
    return 11;
  }
  QList<CfeInfo> cfes;
  if (rootIsCfe || (children.isEmpty() && rootMayBeTheDocument && whole.seen[0]))
    cfes.append(whole.info(text, wholeEnd));
  else
    cfes = children;
  if (cfes.isEmpty()) {
    if (error) *error = QStringLiteral("No se encontro ningun CFE");
    return 12;
  }
  for (const CfeInfo& info : cfes) {
    if (info.tipo.isEmpty()) {
      if (error) *error = QStringLiteral("CFE sin TipoCFE en IdDoc");
      return 12;
    }
    out.append(info);
  }
  return 0;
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
