// The parts of TX509Signer that need no cryptographic library: our own
// canonical form and the signature skeletons built on it, the digests, the
// SOAP envelopes of the services and the certificate found in a signature.

#include "common/x509signer.h"

#include "common/Funciones.h"
#include "platform/CodePage.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

const char* const kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
const char* const kSoapEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kSoapEncNs = "http://schemas.xmlsoap.org/soap/encoding/";

QString digestBase64(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toBase64());
}

// Escapes of our canonical form: text and attribute values never leave
// markup characters bare.
QString escapeC14NText(const QString& text) {
  // Each character is copied as it is except "&", "<" and ">", which become entities; quotes stay
  // bare in text. For example "a<b&c" becomes "a&lt;b&amp;c".
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == u'&')
      out += QStringLiteral("&amp;");
    else if (c == u'<')
      out += QStringLiteral("&lt;");
    else if (c == u'>')
      out += QStringLiteral("&gt;");
    else
      out += c;
  }
  return out;
}

// True only when the element has exactly one child and that child is text or CDATA. An element
// with no children, with two text nodes, or with text beside a comment gives false, so c14nNode
// walks its children instead.
bool isTextElement(const QDomNode& node) {
  const QDomNodeList children = node.childNodes();
  return children.size() == 1 && (children.at(0).isText() || children.at(0).isCDATASection());
}

// A document parsed with namespaces keeps no namespace declarations, only the
// prefix and namespace of each name. They are written back where a name needs
// a namespace that is not in force; the document element declares its own and,
// for every other prefix of the document, the first namespace it has there, as
// a document usually declares them.
using Bindings = std::map<QString, QString>;  // prefix -> namespace

// Qt leaves localName null on nodes parsed without namespace processing or made with
// createElement, so their namespaces are never written back here; any literal xmlns attributes
// stay ordinary attributes.
bool parsedWithNamespaces(const QDomNode& node) { return !node.localName().isNull(); }

// The namespaces an element's name and attributes are in.
void addOwnBindings(const QDomElement& e, Bindings& into) {
  // emplace keeps the first namespace met for a prefix. The element's own prefix is recorded even
  // when empty, for its default namespace. Unprefixed attributes are in no namespace, so they add
  // nothing.
  into.emplace(e.prefix(), e.namespaceURI());
  const QDomNamedNodeMap attrs = e.attributes();
  for (int i = 0; i < attrs.size(); ++i) {
    const QDomAttr a = attrs.item(i).toAttr();
    if (!a.prefix().isEmpty()) into.emplace(a.prefix(), a.namespaceURI());
  }
}

void addBindingsBelow(const QDomElement& e, Bindings& into) {
  // Depth-first in document order, so with emplace the first namespace a prefix has anywhere below
  // wins.
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    addOwnBindings(c, into);
    addBindingsBelow(c, into);
  }
}

// What an element declares, given what is in force at its parent.
Bindings declarations(const QDomElement& e, const Bindings& inForce) {
  if (!parsedWithNamespaces(e)) return {};
  Bindings wanted;
  addOwnBindings(e, wanted);
  // Only the document element gathers the bindings of the whole tree, so every prefix used below
  // is declared once at the top.
  if (e == e.ownerDocument().documentElement()) addBindingsBelow(e, wanted);
  Bindings out;
  for (const auto& [prefix, uri] : wanted) {
    const auto now = inForce.find(prefix);
    // A prefix not in force counts as the null string, which Qt compares equal to an empty one. An
    // unprefixed element in no namespace therefore declares nothing when no default namespace is
    // in force.
    if ((now == inForce.end() ? QString() : now->second) != uri) out.emplace(prefix, uri);
  }
  return out;
}

// What is in force inside an element: the declarations from the top down.
Bindings inForceWithin(const QDomNode& node) {
  std::vector<QDomElement> chain;
  // The chain stops at the first non-element, the document node, and is replayed top down, so each
  // level is compared with what its ancestors already declared.
  for (QDomNode n = node; n.isElement(); n = n.parentNode()) chain.push_back(n.toElement());
  Bindings inForce;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& [prefix, uri] : declarations(*it, inForce)) inForce[prefix] = uri;
  return inForce;
}

// Namespace declarations, both computed and literal xmlns attributes, come before all other
// attributes. Each group is sorted by qualified name ignoring case; the stable sort keeps
// attribute-map order for names equal in that sense. With omit set, the whole namespace group is
// dropped.
QString attributesC14N(const QDomElement& element, bool omit, const Bindings& declared) {
  std::vector<std::pair<QString, QString>> ns, other;
  for (const auto& [prefix, uri] : declared)
    ns.emplace_back(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix, uri);
  const QDomNamedNodeMap attrs = element.attributes();
  for (int i = 0; i < attrs.size(); ++i) {
    const QDomAttr a = attrs.item(i).toAttr();
    (UpperAscii(a.nodeName()).startsWith(QLatin1String("XMLNS")) ? ns : other).emplace_back(a.nodeName(), a.value());
  }
  const auto byName = [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; };
  std::stable_sort(ns.begin(), ns.end(), byName);
  std::stable_sort(other.begin(), other.end(), byName);
  QString out;
  const auto write = [&out](const auto& a) {
    out += u' ' + a.first + QStringLiteral("=\"") + Escapo_Atributo_C14N(a.second) + u'"';
  };
  if (!omit) std::for_each(ns.begin(), ns.end(), write);
  std::for_each(other.begin(), other.end(), write);
  return out;
}

// Comments and processing instructions give an empty string. With selfClose, an element with no
// children, or with one empty text child, is written as "<a/>"; without it, as "<a></a>". With
// omit, only the document element keeps its declarations.
QString c14nNode(const QDomNode& node, bool omit, bool selfClose, const Bindings& inForce) {
  if (node.isText() || node.isCDATASection()) return escapeC14NText(Normalizo_Fin_Linea(node.nodeValue()));
  if (!node.isElement()) return {};
  const QDomElement e = node.toElement();
  const bool keepNs = !omit || e == e.ownerDocument().documentElement();
  const Bindings declared = declarations(e, inForce);
  const QString open = u'<' + e.nodeName() + attributesC14N(e, !keepNs, declared);
  const QString close = QStringLiteral("</") + e.nodeName() + u'>';
  if (isTextElement(e)) {
    const QString text = Normalizo_Fin_Linea(e.firstChild().nodeValue());
    if (selfClose && text.isEmpty()) return open + QStringLiteral("/>");
    return open + u'>' + escapeC14NText(text) + close;
  }
  if (selfClose && !e.hasChildNodes()) return open + QStringLiteral("/>");
  Bindings within = inForce;
  // Children get this element's declarations as already in force, even when omit kept them out of
  // the output, so no descendant declares them again.
  for (const auto& [prefix, uri] : declared) within[prefix] = uri;
  QString out = open + u'>';
  const QDomNodeList children = e.childNodes();
  for (int i = 0; i < children.size(); ++i) out += c14nNode(children.at(i), omit, selfClose, within);
  return out + close;
}

// Only direct child elements are scanned. The last match is returned, or a null element when none
// matches.
QDomElement lastChildElement(const QDomNode& parent, const std::function<bool(const QString&)>& match) {
  QDomElement found;
  for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    if (match(c.tagName())) found = c;
  return found;
}

QDomElement appendElement(QDomDocument& doc, QDomNode parent, const QString& name) {
  // Elements made here carry no namespace of their own, so a later canonical pass writes only
  // their literal attributes, such as Signature's xmlns.
  QDomElement e = doc.createElement(name);
  parent.appendChild(e);
  return e;
}

// The skeleton of AddSignedInfo and AddSignedInfoDAE.
void appendSignedInfo(QDomDocument& doc, const QString& uri, const QString& digest) {
  // The skeleton goes last under the document element and has no SignatureValue or KeyInfo; its
  // default namespace is a plain attribute.
  QDomElement sig = doc.createElement(QStringLiteral("Signature"));
  sig.setAttribute(QStringLiteral("xmlns"), QString::fromLatin1(kDsigNs));
  doc.documentElement().appendChild(sig);
  QDomElement si = appendElement(doc, sig, QStringLiteral("SignedInfo"));
  appendElement(doc, si, QStringLiteral("CanonicalizationMethod"))
      .setAttribute(QStringLiteral("Algorithm"), QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315"));
  appendElement(doc, si, QStringLiteral("SignatureMethod"))
      .setAttribute(QStringLiteral("Algorithm"), QStringLiteral("http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
  QDomElement ref = appendElement(doc, si, QStringLiteral("Reference"));
  ref.setAttribute(QStringLiteral("URI"), uri);
  QDomElement transforms = appendElement(doc, ref, QStringLiteral("Transforms"));
  appendElement(doc, transforms, QStringLiteral("Transform"))
      .setAttribute(QStringLiteral("Algorithm"), QStringLiteral("http://www.w3.org/2000/09/xmldsig#enveloped-signature"));
  appendElement(doc, ref, QStringLiteral("DigestMethod"))
      .setAttribute(QStringLiteral("Algorithm"), QStringLiteral("http://www.w3.org/2000/09/xmldsig#sha1"));
  appendElement(doc, ref, QStringLiteral("DigestValue")).appendChild(doc.createTextNode(digest));
}

}  // namespace

QString TX509Signer::AddSignedInfo(QDomDocument& xml, const QString& Url) {
  // The digest is taken before the Signature is appended. The canonical text goes through
  // Escapo_Xml_Comillas and is then hashed as UTF-16LE bytes by sha1ENC. The returned text is the
  // canonical form of the document element, now with the Signature.
  const QString digest = sha1ENC(Escapo_Xml_Comillas(Nodo_C14N(xml.documentElement(), false)));
  appendSignedInfo(xml, Url, digest);
  return Nodo_C14N(xml.documentElement(), false);
}

QString TX509Signer::AddSignedInfoDAE(QDomDocument& xml) {
  // This digest is over the unindented serialization, trimmed, rather than over the canonical
  // form, and the Reference URI is left empty.
  appendSignedInfo(xml, QString(), sha1ENC(Trim(xml.toString(-1))));
  return xml.toString(-1);
}

QString TX509Signer::create_ENV_DGI(const QString& source, const QString& action, const QString& xmlns) const {
  QString s = QStringLiteral(
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<SOAP-ENV:Body><");
  s += action;
  // action is used as the element name without escaping; the xmlns attribute appears only when one
  // is given.
  if (!xmlns.isEmpty()) s += QStringLiteral(" xmlns=\"") + Escapo_Xml_Comillas(xmlns) + u'"';
  // A "]]>" inside the text would end the section early.
  QString cdata = source;
  // For example "a]]>b" becomes "a]]]]><![CDATA[>b": two adjacent sections that read back as
  // "a]]>b".
  cdata.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
  s += QStringLiteral("><Datain><xmlData><![CDATA[") + cdata + QStringLiteral("]]></xmlData></Datain></") + action +
       QStringLiteral("></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  return s;
}

QString TX509Signer::create_ENV_RADE(const QString& source) const {
  // %2 appears twice, as the SOAP-ENC prefix and as the encodingStyle. The source goes in as
  // escaped text, not as CDATA.
  return QStringLiteral("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"%1\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:SOAP-ENC=\"%2\">"
                        "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"%2\">"
                        "<NS1:Add xmlns:NS1=\"urn:WSRadeIntf-IWSRade\"><Data xsi:type=\"xsd:string\">")
             .arg(QLatin1String(kSoapEnvNs), QLatin1String(kSoapEncNs)) +
         escapeC14NText(source) + QStringLiteral("</Data></NS1:Add></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

// Hashed over the self-closing form with namespace declarations kept, then as UTF-16LE by sha1ENC.
QString TX509Signer::HashNode(const QDomNode& node) const { return sha1ENC(Nodo_C14N_Vacios(node, false)); }

QString TX509Signer::Decode(const QString& texto) const {
  // The base64 text is decoded to bytes, which are then read in the platform's ANSI code page.
  return platform::fromAnsi(QByteArray::fromBase64(texto.toLatin1()));
}

QString TX509Signer::GetSignCertificateEnc(const QDomNode& node) const {
  QDomNode n = node;
  // Each step takes the last direct child whose whole tag matches ignoring case. A prefixed tag
  // such as "ds:Signature" does not match. Any missing step, or a certificate element that is not
  // a single text node, gives an empty result.
  for (const char* name : {"SIGNATURE", "KEYINFO", "X509DATA", "X509CERTIFICATE"}) {
    n = lastChildElement(n, [name](const QString& tag) { return UpperAscii(tag) == QLatin1String(name); });
    if (n.isNull()) return {};
  }
  return isTextElement(n) ? n.firstChild().nodeValue() : QString();
}

QString TX509Signer::MemoryStreamToString(const QByteArray* M) const { return StreamToStr(M); }

QString TX509Signer::Sha1Body(const QByteArray& Request) const { return sha1ENC(StreamToStr(&Request)); }

QString TX509Signer::get_Issuer_Info_node() const {
  // The lines are joined by CRLF with none after the last. The issuer name passes through
  // Limpio_Texto_Ascii, and the serial number is written in decimal.
  return QStringList{QStringLiteral("<KeyInfo>"), QStringLiteral("<X509Data>"), QStringLiteral("<X509IssuerSerial>"),
                     QStringLiteral("<X509IssuerName>") + Limpio_Texto_Ascii(Cert.Issuer().FullName, 0) +
                         QStringLiteral("</X509IssuerName>"),
                     QStringLiteral("<X509SerialNumber>") + Cert.SerialNumberDec() +
                         QStringLiteral("</X509SerialNumber>"),
                     QStringLiteral("</X509IssuerSerial>"), QStringLiteral("</X509Data>"), QStringLiteral("</KeyInfo>")}
      .join(QStringLiteral("\r\n"));
}

std::unique_ptr<TX509Certificate> TX509Signer::X509CertOnXml(const QDomNode& RootNode) {
  // Signature must be unprefixed, while KeyInfo may also be "ds:KeyInfo". X509Data and
  // X509Certificate are taken as the first child with that exact name.
  const QDomElement sig =
      lastChildElement(RootNode, [](const QString& tag) { return UpperAscii(tag) == QLatin1String("SIGNATURE"); });
  if (sig.isNull()) return nullptr;
  const QDomElement keyInfo = lastChildElement(sig, [](const QString& tag) {
    const QString up = UpperAscii(tag);
    return up == QLatin1String("KEYINFO") || up == QLatin1String("DS:KEYINFO");
  });
  if (keyInfo.isNull()) return nullptr;
  const QDomElement data = keyInfo.firstChildElement(QStringLiteral("X509Data"));
  if (data.isNull()) return nullptr;
  const QDomElement certNode = data.firstChildElement(QStringLiteral("X509Certificate"));
  if (certNode.isNull()) return nullptr;
  // A certificate that came through a form post has its "+" turned to blanks.
  QString text = Trim(certNode.text());
  // Base64 has no blanks, so every blank can be turned back; "MIIB abc" becomes "MIIB+abc".
  text.replace(u' ', u'+');
  auto cert = std::make_unique<TX509Certificate>();
  cert->LoadFromBase64(text);
  return cert;
}

// The hash is over the UTF-16LE bytes of the text, not UTF-8; "A" is hashed as the bytes 41 00.
// Both digests come back base64-encoded.
QString TX509Signer::sha1ENC(const QString& Input) { return digestBase64(Str_a_Stream(Input), QCryptographicHash::Sha1); }

QString TX509Signer::md5ENC(const QString& Input) { return digestBase64(Str_a_Stream(Input), QCryptographicHash::Md5); }

QString TX509Signer::md5(const QString& Input) {
  QByteArray ascii;
  ascii.reserve(Input.size());
  // Every non-ASCII character is hashed as "?", so "café" and "caf?" give the same digest. The
  // result is 32 lowercase hex characters.
  for (QChar c : Input) ascii.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
  return QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex());
}

QString TX509Signer::EscXmlFirmaIso(const QString& source) {
  QString out;
  out.reserve(source.size());
  for (QChar c : source) {
    const ushort u = c.unicode();
    // U+00A1 to U+00FF, except the soft hyphen U+00AD, become decimal references; "ñ" (0xF1)
    // becomes "&#241;". Characters outside that range pass unchanged.
    if (u >= 0xA1 && u <= 0xFF && u != 0xAD)
      out += QStringLiteral("&#") + QString::number(u) + u';';
    else
      out += c;
  }
  return out;
}

QByteArray Str_a_Stream(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (QChar c : text) {
    // Low byte first, two bytes per UTF-16 unit, so a character outside the BMP gives its two
    // surrogates as four bytes.
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

QString Bytes_a_Hex(const QByteArray& bytes) {
  QString out;
  // Each byte becomes two uppercase hex digits and a blank, trailing blank included: {0x0A, 0xFF}
  // gives "0A FF ", and empty input gives an empty string.
  for (char b : bytes) out += QString::fromLatin1(QByteArray(1, b).toHex().toUpper()) + u' ';
  return out;
}

QString Normalizo_Fin_Linea(const QString& text) {
  QString out = text;
  // CRLF is replaced first so it turns into one LF, not two; "a\r\n\rb" becomes "a\n\nb".
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  return out;
}

QString Escapo_Atributo_C14N(const QString& value) {
  QString out = value;
  // "&" is replaced first so the ampersands of the later entities are not escaped again; ">" is
  // left as it is.
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  // CRLF is handled before lone CR and LF so it becomes a single blank: "a\r\nb" becomes "a b".
  out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  out.replace(u'\t', u' ');
  out.replace(u'\r', u' ');
  out.replace(u'\n', u' ');
  return out;
}

QString Atributos_C14N(const QDomElement& element, bool omit) {
  // Declarations are measured against the bindings in force at the parent, so only what the
  // element itself adds is written.
  return attributesC14N(element, omit, declarations(element, inForceWithin(element.parentNode())));
}

QString Nodo_C14N(const QDomNode& node, bool omit) {
  // For the document element the parent is the document node, so nothing is in force and every
  // binding of the tree is declared on it.
  return c14nNode(node, omit, false, inForceWithin(node.parentNode()));
}

QString Nodo_C14N_Vacios(const QDomNode& node, bool omit) {
  return c14nNode(node, omit, true, inForceWithin(node.parentNode()));
}
