#include "common/x509signer.h"

#include "common/Funciones.h"
#include "common/HttpsClient.h"
#include "common/SoapClient.h"
#include "common/SoapFirmaCorreo.h"
#include "common/SoapFirmaMorlanext.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <mutex>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <xmlsec/app.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

const char* const kWsseNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char* const kWsuNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char* const kX509v3 = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
const char* const kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
const char* const kDgiKeyName = "CERT_DGI_EFACTURA";
const QString kNoPrivateKey = QStringLiteral("No hay Clave Privada Disponible para firmar.");

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The last xmlsec error of this thread, for the message of the exception.
thread_local QString lastXmlSecError;

void xmlSecErrorToText(const char* file, int line, const char* func, const char* errorObject,
                       const char* errorSubject, int reason, const char* msg) {
  Q_UNUSED(file);
  Q_UNUSED(line);
  QString text = QString::fromUtf8(msg ? msg : "");
  for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER && xmlSecErrorsGetMsg(i); ++i)
    if (xmlSecErrorsGetCode(i) == reason) {
      text = QString::fromUtf8(xmlSecErrorsGetMsg(i)) + QStringLiteral(": ") + text;
      break;
    }
  lastXmlSecError = QStringLiteral("%1 (%2%3%4)")
                        .arg(text, QString::fromUtf8(func ? func : ""),
                             errorObject ? QStringLiteral(", ") + QString::fromUtf8(errorObject) : QString(),
                             errorSubject ? QStringLiteral(", ") + QString::fromUtf8(errorSubject) : QString());
}

[[noreturn]] void fail(const QString& what) {
  const QString detail = lastXmlSecError;
  lastXmlSecError.clear();
  throw ESignerError(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, DocFree>;
struct DSigFree {
  void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct EncFree {
  void operator()(xmlSecEncCtx* c) const { xmlSecEncCtxDestroy(c); }
};
struct MngrFree {
  void operator()(xmlSecKeysMngr* m) const { xmlSecKeysMngrDestroy(m); }
};
struct KeyFree {
  void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};
using XmlSecKey = std::unique_ptr<xmlSecKey, KeyFree>;

QString removeTabsBreaks(QString s) {
  s.remove(u'\t');
  s.remove(u'\n');
  s.remove(u'\r');
  return s;
}

QString tabsBreaksAsBlanks(QString s) {
  for (QChar& c : s)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return s;
}

// The text with the tabs and line breaks of its layout taken out, as a reader
// of the document sees them: those of texts and CDATA sections go; those
// inside a tag stay for the parser, which reads them as the separator between
// attributes or, inside a value, as a blank; those of comments and processing
// instructions become blanks. References (&#10;) are content and stay. Taken
// out where they would join into "]]>", they become blanks too. A text the
// reader cannot follow loses every tab and line break.
QString withoutLayout(const QString& text) {
  QXmlStreamReader r(text);
  r.setNamespaceProcessing(false);
  QString out;
  out.reserve(text.size());
  qint64 from = 0;
  while (!r.atEnd()) {
    const QXmlStreamReader::TokenType token = r.readNext();
    // A piece may end with the '<' the reader looked ahead at, or begin
    // with the blanks before a comment outside the root: neither changes
    // what is done with it.
    const qint64 to = r.characterOffset();
    const QString piece = text.mid(from, to - from);
    from = to;
    if (token == QXmlStreamReader::Characters) {
      const QString cleaned = removeTabsBreaks(piece);
      out +=
          cleaned.count(QLatin1String("]]>")) > piece.count(QLatin1String("]]>")) ? tabsBreaksAsBlanks(piece) : cleaned;
    } else if (token == QXmlStreamReader::Comment || token == QXmlStreamReader::ProcessingInstruction) {
      out += tabsBreaksAsBlanks(piece);
    } else {
      out += piece;
    }
  }
  if (r.hasError()) return removeTabsBreaks(text);
  return out + text.mid(from);
}

// Untrusted input: no network, no entity expansion, no DTD loading; the
// encoding is the one given, whatever the declaration says.
XmlDoc parseXml(const QByteArray& bytes, const char* encoding) {
  InitXmlSec();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw ESignerError(QStringLiteral("Sin memoria para leer el XML"));
  xmlDoc* doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, encoding,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
  QString error;
  if (!doc || !xmlDocGetRootElement(doc)) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    error = e && e->message ? QString::fromUtf8(e->message).trimmed() : QStringLiteral("documento vacío");
  }
  xmlFreeParserCtxt(ctxt);
  if (!error.isEmpty()) {
    if (doc) xmlFreeDoc(doc);
    throw ESignerError(QStringLiteral("XML inválido: ") + error);
  }
  return XmlDoc(doc);
}

XmlDoc parseText(const QString& text) { return parseXml(text.toUtf8(), "UTF-8"); }

// Text content escaped as the serialiser does, and its line feeds and tabs
// written as references too: in a document whose layout breaks were taken out
// before parsing, those came as references and are content. A character is
// written whole (the longest output of one is five bytes).
int escapeTextWithBreaks(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  unsigned char* o = out;
  unsigned char* const outEnd = out + *outlen;
  const unsigned char* i = in;
  const unsigned char* const inEnd = in + *inlen;
  for (; i < inEnd; ++i) {
    if ((*i & 0xC0) != 0x80 && outEnd - o < 6) break;
    const char* ref = nullptr;
    switch (*i) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '\r': ref = "&#13;"; break;
      case '\n': ref = "&#10;"; break;
      case '\t': ref = "&#9;"; break;
      default: break;
    }
    if (ref) {
      const size_t n = std::strlen(ref);
      std::memcpy(o, ref, n);
      o += n;
    } else {
      *o++ = *i;
    }
  }
  *outlen = int(o - out);
  *inlen = int(i - in);
  return *outlen;
}

enum class Breaks { AsTheyAre, AsReferences };

// The document as UTF-8 text, without declaration and without reformatting.
QString dumpXml(xmlDoc* doc, Breaks breaks = Breaks::AsTheyAre, int options = 0) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | options);
  if (save && breaks == Breaks::AsReferences) xmlSaveSetEscape(save, escapeTextWithBreaks);
  const long written = save ? xmlSaveDoc(save, doc) : -1;
  if (save) xmlSaveClose(save);
  QString out;
  if (written >= 0)
    out = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (written < 0) throw ESignerError(QStringLiteral("No se pudo escribir el XML firmado"));
  return out;
}

// A signed document on one line: what is left of the layout goes, the line
// feeds and tabs of the content stay as references, so what was signed is
// exactly what is sent.
QString oneLine(xmlDoc* doc, int options = 0) {
  return Trim(removeTabsBreaks(dumpXml(doc, Breaks::AsReferences, options)));
}

QString c14nXml(xmlDoc* doc, int mode, bool withComments) {
  xmlChar* out = nullptr;
  const int n = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, withComments ? 1 : 0, &out);
  if (n < 0) {
    xmlFree(out);
    throw ESignerError(QStringLiteral("No se pudo canonicalizar el XML firmado"));
  }
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(out), n);
  xmlFree(out);
  return text;
}

QString localName(const xmlNode* n) { return QString::fromUtf8(reinterpret_cast<const char*>(n->name)); }

std::vector<xmlNode*> elementChildren(xmlNode* parent) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

xmlNode* lastChildNamed(xmlNode* parent, const char* name) {
  xmlNode* found = nullptr;
  for (xmlNode* c : elementChildren(parent))
    if (xmlStrEqual(c->name, X(name))) found = c;
  return found;
}

bool isBlank(const xmlNode* n) { return n->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(n)); }

// xmlsec puts line breaks between the elements it creates; our signatures
// carry none, so that removing line breaks afterwards never touches signed
// content. SignedInfo is left alone once it has been signed.
void removeBlankText(xmlNode* parent, bool skipSignedInfo) {
  for (xmlNode* c = parent->children; c;) {
    xmlNode* next = c->next;
    if (isBlank(c)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    } else if (c->type == XML_ELEMENT_NODE && !(skipSignedInfo && xmlStrEqual(c->name, X("SignedInfo")))) {
      removeBlankText(c, skipSignedInfo);
    }
    c = next;
  }
}

// How the base64 values of a signature are laid out: lines of 64, or one
// line for the results that go out on one line (where a line feed left in
// the text would be content).
enum class Base64Lines { Of64, One };

// Base64 longer than 64 characters: a leading line feed, then lines of 64
// characters each followed by a line feed; or all of it on one line.
void formatBase64(xmlNode* n, Base64Lines lines) {
  xmlChar* content = xmlNodeGetContent(n);
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
  xmlFree(content);
  text.remove(QRegularExpression(QStringLiteral("\\s")));
  if (lines == Base64Lines::Of64 && text.size() > 64) {
    QString wrapped = QStringLiteral("\n");
    for (qsizetype i = 0; i < text.size(); i += 64) wrapped += text.mid(i, 64) + u'\n';
    text = wrapped;
  }
  xmlNodeSetContent(n, X(text.toUtf8().constData()));
}

// The issuer's name as xmlsec writes it (RFC 2253) and the serial number in
// decimal.
QString issuerName(X509* cert) {
  BIO* mem = BIO_new(BIO_s_mem());
  if (!mem) fail(QStringLiteral("Sin memoria para firmar"));
  X509_NAME_print_ex(mem, X509_get_issuer_name(cert), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  const long size = BIO_get_mem_data(mem, &data);
  const QString name = QString::fromUtf8(data, int(size));
  BIO_free(mem);
  return name;
}

QString serialDecimal(X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  char* dec = bn ? BN_bn2dec(bn) : nullptr;
  const QString text = QString::fromLatin1(dec ? dec : "");
  OPENSSL_free(dec);
  BN_free(bn);
  if (text.isEmpty()) fail(QStringLiteral("Certificado no utilizable"));
  return text;
}

// xmlsec leaves X509IssuerSerial empty when X509Certificate goes beside it;
// a receiver that validates the signature refuses an empty one. KeyInfo is
// not signed, so it is filled in after signing.
void fillIssuerSerial(xmlNode* data, X509* cert) {
  for (xmlNode* item : elementChildren(data)) {
    if (!xmlStrEqual(item->name, X("X509IssuerSerial")) || !elementChildren(item).empty()) continue;
    xmlNodeSetContent(item, nullptr);
    xmlNewTextChild(item, item->ns, X("X509IssuerName"), X(issuerName(cert).toUtf8().constData()));
    xmlNewTextChild(item, item->ns, X("X509SerialNumber"), X(serialDecimal(cert).toUtf8().constData()));
  }
}

void tidySignature(xmlNode* sig, X509* cert, Base64Lines lines) {
  removeBlankText(sig, true);
  for (xmlNode* c : elementChildren(sig)) {
    if (xmlStrEqual(c->name, X("SignatureValue"))) formatBase64(c, lines);
    if (!xmlStrEqual(c->name, X("KeyInfo"))) continue;
    for (xmlNode* data : elementChildren(c)) {
      if (xmlStrEqual(data->name, X("X509Data"))) fillIssuerSerial(data, cert);
      for (xmlNode* item : elementChildren(data))
        if (xmlStrEqual(item->name, X("X509Certificate"))) formatBase64(item, lines);
    }
  }
}

// Gives the X509 key data its own reference to the certificate, through
// one of xmlsec's adopt calls; on failure the key data goes too.
void adoptCert(xmlSecKeyDataPtr x509, X509* cert, int (*adopt)(xmlSecKeyDataPtr, X509*)) {
  X509_up_ref(cert);
  if (adopt(x509, cert) < 0) {
    X509_free(cert);
    xmlSecKeyDataDestroy(x509);
    fail(QStringLiteral("Certificado no utilizable"));
  }
}

// The signing key: the private key and the certificate, both up-referenced
// for xmlsec, which takes ownership.
XmlSecKey signingKey(const TX509KeyData& kd) {
  EVP_PKEY* pkey = kd.Certificate.privateKey();
  X509* cert = kd.Certificate.x509();
  if (!cert || !pkey) throw ESignerError(kNoPrivateKey);
  EVP_PKEY_up_ref(pkey);
  xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (!value) {
    EVP_PKEY_free(pkey);
    fail(QStringLiteral("Clave privada no utilizable"));
  }
  XmlSecKey key(xmlSecKeyCreate());
  if (!key || xmlSecKeySetValue(key.get(), value) < 0) {
    xmlSecKeyDataDestroy(value);
    fail(QStringLiteral("Clave privada no utilizable"));
  }
  xmlSecKeyDataPtr x509 = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
  if (!x509) fail(QStringLiteral("Certificado no utilizable"));
  adoptCert(x509, cert, xmlSecOpenSSLKeyDataX509AdoptKeyCert);
  adoptCert(x509, cert, xmlSecOpenSSLKeyDataX509AdoptCert);
  if (xmlSecKeyAdoptData(key.get(), x509) < 0) {
    xmlSecKeyDataDestroy(x509);
    fail(QStringLiteral("Certificado no utilizable"));
  }
  return key;
}

void signTemplate(xmlNode* sig, const TX509KeyData& kd, Base64Lines lines = Base64Lines::Of64) {
  removeBlankText(sig, false);
  std::unique_ptr<xmlSecDSigCtx, DSigFree> ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) fail(QStringLiteral("No se pudo crear el contexto de firma"));
  ctx->signKey = signingKey(kd).release();
  if (xmlSecDSigCtxSign(ctx.get(), sig) < 0) fail(QStringLiteral("No se pudo firmar el documento"));
  tidySignature(sig, kd.Certificate.x509(), lines);
}

// Enveloped signature (URI "", SHA-1, RSA-SHA1, Canonical XML 1.0) appended
// to the document element.
void signWholeDocument(xmlDoc* doc, const TX509KeyData& kd, Base64Lines lines = Base64Lines::Of64) {
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
  if (!sig) fail(QStringLiteral("No se pudo crear la firma"));
  xmlAddChild(root, sig);
  xmlNode* ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr, X(""), nullptr);
  if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId))
    fail(QStringLiteral("No se pudo crear la referencia de la firma"));
  if (kd.IncludeX509Cert || kd.IncludeIssuerSerial) {
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNode* data = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!data || (kd.IncludeX509Cert && !xmlSecTmplX509DataAddCertificate(data)) ||
        (kd.IncludeIssuerSerial && !xmlSecTmplX509DataAddIssuerSerial(data)))
      fail(QStringLiteral("No se pudo crear la información de clave"));
  }
  signTemplate(sig, kd, lines);
}

// The element is signed as the document it becomes on its own (URI "" then
// means that element), and the signature is put inside it.
void signElement(xmlDoc* doc, xmlNode* element, const TX509KeyData& kd, Base64Lines lines) {
  if (element == xmlDocGetRootElement(doc)) {
    signWholeDocument(doc, kd, lines);
    return;
  }
  XmlDoc alone(xmlNewDoc(X("1.0")));
  xmlNode* copy = xmlDocCopyNode(element, alone.get(), 1);
  if (!copy) fail(QStringLiteral("Sin memoria para firmar"));
  xmlDocSetRootElement(alone.get(), copy);
  signWholeDocument(alone.get(), kd, lines);
  xmlNode* sig = lastChildNamed(copy, "Signature");
  xmlNode* back = sig ? xmlDocCopyNode(sig, doc, 1) : nullptr;
  if (!back) fail(QStringLiteral("Sin memoria para firmar"));
  xmlAddChild(element, back);
}

QByteArray readFileBytes(const QString& path, bool* ok) {
  QFile f(path);
  *ok = f.open(QIODevice::ReadOnly);
  return *ok ? f.readAll() : QByteArray();
}

QString docText(const QDomDocument& doc) { return doc.toString(-1); }

// Takes the signed text back into the document; returns the text.
QString reload(QDomDocument& doc, const QString& text) {
  QDomDocument fresh;
  if (fresh.setContent(text)) doc = fresh;
  return text;
}

}  // namespace

void InitXmlSec() {
  static std::once_flag once;
  static QString failure;
  std::call_once(once, [] {
    xmlInitParser();
    if (xmlSecInit() < 0) {
      failure = QStringLiteral("xmlsec no se pudo iniciar");
    } else if (xmlSecCheckVersion() != 1) {
      failure = QStringLiteral("versión de xmlsec incompatible");
    } else if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
      failure = QStringLiteral("el motor OpenSSL de xmlsec no se pudo iniciar");
    }
    // Errors become the text of our exceptions instead of lines on stderr.
    xmlSecErrorsSetCallback(xmlSecErrorToText);
    lastXmlSecError.clear();
  });
  if (!failure.isEmpty()) throw ESignerError(failure);
}

// ---- TX509Signer ----

TX509Signer::TX509Signer() : DgiCertFile(DefaultDgiCertFile()) {}

TX509Signer::~TX509Signer() = default;

QString TX509Signer::DefaultDgiCertFile() {
  const QString env = qEnvironmentVariable("TRELVANO_DGI_CERT");
  return env.isEmpty() ? platform::configDir() + QStringLiteral("/dgi/cert/dgi.pem") : env;
}

QDateTime TX509Signer::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

const TX509KeyData& TX509Signer::keyData() const {
  if (!X509KeyData || X509KeyData->Certificate.isNull())
    throw ESignerError(QStringLiteral("No hay certificado asignado para firmar."));
  if (!X509KeyData->Certificate.privateKey()) throw ESignerError(kNoPrivateKey);
  return *X509KeyData;
}

int TX509Signer::AssignX509Certificate(const TX509Certificate& Certificate, bool IncludeX509Cert,
                                       bool IncludeIssuerSerial) {
  X509KeyData = TX509KeyData{Certificate.cert, IncludeX509Cert, IncludeIssuerSerial};
  return 0;
}

void TX509Signer::AssignCert(const TX509Certificate& X509Cert) {
  Cert.cert = X509Cert.cert;
  Cert.cargo_datos();
}

QString TX509Signer::SignCode(const QString& Code) {
  Q_UNUSED(Code);
  if (!Cert.HasPrivateKey()) Mensaje_Error(kNoPrivateKey);
  return {};
}

QString TX509Signer::SignXml(QDomDocument& xml) {
  return reload(xml, SignXml(docText(xml)));
}

QString TX509Signer::SignXml(const QString& xmlText) {
  const TX509KeyData& kd = keyData();
  XmlDoc doc = parseText(xmlText);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (xmlNode* old = lastChildNamed(root, "Signature")) {
    xmlUnlinkNode(old);
    xmlFreeNode(old);
  }
  signWholeDocument(doc.get(), kd);
  return Trim(c14nXml(doc.get(), XML_C14N_1_0, false));
}

QString TX509Signer::SignXml(const QByteArray& Ms) {
  const TX509KeyData& kd = keyData();
  XmlDoc doc = parseXml(Ms, "ISO-8859-1");
  signWholeDocument(doc.get(), kd);
  QString text = dumpXml(doc.get());
  const qsizetype dae = text.indexOf(QStringLiteral("<DAE"));
  if (dae > 0) text = text.mid(dae);
  return Trim(text);
}

QString TX509Signer::SignSoap(QDomDocument& xml) {
  return reload(xml, SignSoap(docText(xml)));
}

QString TX509Signer::SignSoap(const QString& xmlText) {
  const TX509KeyData& kd = keyData();
  XmlDoc doc = parseText(xmlText);
  xmlDoc* d = doc.get();
  xmlNode* env = xmlDocGetRootElement(d);
  if (!xmlStrEqual(env->name, X("Envelope")) || !env->ns)
    throw ESignerError(QStringLiteral("El documento no es un sobre SOAP"));
  xmlNode* body = nullptr;
  xmlNode* header = nullptr;
  for (xmlNode* c : elementChildren(env)) {
    if (c->ns != env->ns) continue;
    if (xmlStrEqual(c->name, X("Body"))) body = c;
    if (xmlStrEqual(c->name, X("Header"))) header = c;
  }
  if (!body) throw ESignerError(QStringLiteral("El sobre SOAP no tiene Body"));
  if (!header) {
    header = xmlNewDocNode(d, env->ns, X("Header"), nullptr);
    const std::vector<xmlNode*> children = elementChildren(env);
    xmlAddPrevSibling(children.front(), header);
  }
  // mustUnderstand needs a prefixed envelope namespace.
  xmlNs* envNs = env->ns->prefix ? env->ns : nullptr;

  xmlNode* security = xmlNewDocNode(d, nullptr, X("Security"), nullptr);
  xmlAddChild(header, security);
  xmlNs* wsse = xmlNewNs(security, X(kWsseNs), X("wsse"));
  xmlSetNs(security, wsse);
  if (!envNs) envNs = xmlNewNs(security, env->ns->href, X("SOAP-ENV"));
  xmlSetNsProp(security, envNs, X("mustUnderstand"), X("1"));

  xmlNode* token = xmlNewDocNode(d, wsse, X("BinarySecurityToken"), nullptr);
  xmlAddChild(security, token);
  xmlSetProp(token, X("EncodingType"), X(kBase64Binary));
  xmlSetProp(token, X("ValueType"), X(kX509v3));
  xmlNs* wsuToken = xmlNewNs(token, X(kWsuNs), X("wsu"));
  xmlAttr* tokenId = xmlSetNsProp(token, wsuToken, X("Id"), X("X509Token"));
  xmlNodeSetContent(token, X(kd.Certificate.der().toBase64().constData()));
  xmlAddID(nullptr, d, X("X509Token"), tokenId);

  // The Body keeps an Id it already has.
  xmlNs* wsuBody = xmlSearchNsByHref(d, body, X(kWsuNs));
  QByteArray bodyId = "Body";
  xmlAttr* bodyIdAttr = wsuBody ? xmlHasNsProp(body, X("Id"), X(kWsuNs)) : nullptr;
  if (bodyIdAttr) {
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(bodyIdAttr));
    bodyId = reinterpret_cast<const char*>(v);
    xmlFree(v);
  } else {
    if (!wsuBody) wsuBody = xmlNewNs(body, X(kWsuNs), X("wsu"));
    bodyIdAttr = xmlSetNsProp(body, wsuBody, X("Id"), X(bodyId.constData()));
  }
  xmlAddID(nullptr, d, X(bodyId.constData()), bodyIdAttr);

  xmlNode* sig = xmlSecTmplSignatureCreate(d, xmlSecTransformExclC14NId, xmlSecTransformRsaSha1Id, nullptr);
  if (!sig) fail(QStringLiteral("No se pudo crear la firma"));
  xmlAddChild(security, sig);
  xmlNode* ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                 X(("#" + bodyId).constData()), nullptr);
  if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformExclC14NId))
    fail(QStringLiteral("No se pudo crear la referencia de la firma"));
  xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
  if (!keyInfo) fail(QStringLiteral("No se pudo crear la información de clave"));
  xmlNode* str = xmlNewChild(keyInfo, wsse, X("SecurityTokenReference"), nullptr);
  xmlNode* strRef = xmlNewChild(str, wsse, X("Reference"), nullptr);
  xmlSetProp(strRef, X("URI"), X("#X509Token"));
  xmlSetProp(strRef, X("ValueType"), X(kX509v3));
  signTemplate(sig, kd);

  const QString result = c14nXml(d, XML_C14N_1_1, true);
  return result;
}

QString TX509Signer::SignXmlEFact(QDomDocument& xml) {
  const QString text = docText(xml);
  const QString result = SignXmlEFact(text);
  if (result != text) reload(xml, result);
  return result;
}

QString TX509Signer::SignXmlEFact(const QString& xmlText) {
  // The layout goes before signing: the result carries none, and taking it
  // out of signed content afterwards would break the signature.
  XmlDoc doc = parseText(withoutLayout(xmlText));
  xmlDoc* d = doc.get();
  xmlNode* root = xmlDocGetRootElement(d);
  for (xmlNode* c : elementChildren(root))
    if (localName(c).compare(QLatin1String("Signature"), Qt::CaseInsensitive) == 0) return xmlText;
  const TX509KeyData& kd = keyData();

  const std::vector<xmlNode*> children = elementChildren(root);
  if (!children.empty() && !xmlStrEqual(children.front()->name, X("Caratula"))) {
    xmlNode* kind = children.front();
    if (!lastChildNamed(kind, "TmstFirma")) {
      const QString stamp = now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
      // Same namespace as its parent, so that the stamp reads back as signed.
      xmlNode* tmst = xmlNewDocNode(d, kind->ns, X("TmstFirma"), nullptr);
      xmlNodeSetContent(tmst, X(stamp.toUtf8().constData()));
      if (kind->children)
        xmlAddPrevSibling(kind->children, tmst);
      else
        xmlAddChild(kind, tmst);
    }
  }
  xmlNode* target = lastChildNamed(root, "CFE");
  signElement(d, target ? target : root, kd, Base64Lines::One);
  return oneLine(d);
}

QString TX509Signer::SignXmlDGI(QDomDocument& xml) {
  return reload(xml, SignXmlDGI(docText(xml)));
}

QString TX509Signer::SignXmlDGI(const QString& xmlText) {
  const TX509KeyData& kd = keyData();
  XmlDoc doc = parseText(removeTabsBreaks(xmlText));
  signWholeDocument(doc.get(), kd, Base64Lines::One);
  // Saved in canonical form and read back, then written on one line.
  XmlDoc canonical = parseText(c14nXml(doc.get(), XML_C14N_1_0, false));
  return oneLine(canonical.get(), XML_SAVE_NO_EMPTY);
}

QString TX509Signer::SignXmlDAE(QDomDocument& xml, const QString& PemFile) {
  Q_UNUSED(xml);
  Q_UNUSED(PemFile);
  return {};
}

QString TX509Signer::SignHash(const QString& Hash) {
  Q_UNUSED(Hash);
  return {};
}

QString TX509Signer::Encrypt_Complemento(const QString& s) {
  XmlDoc doc = parseText(s);
  xmlDoc* d = doc.get();
  // The first Compl_Fiscal_Data under the first node; any other goes as it is.
  xmlNode* target = nullptr;
  for (xmlNode* c : elementChildren(xmlDocGetRootElement(d))) {
    if (xmlStrEqual(c->name, X("Compl_Fiscal_Data"))) {
      target = c;
      break;
    }
  }
  if (!target) throw ESignerError(QStringLiteral("El complemento fiscal no tiene Compl_Fiscal_Data"));

  // Without the authority's certificate the key could not be sent: nothing
  // goes out as if it were encrypted.
  bool read = false;
  const QByteArray pem = readFileBytes(DgiCertFile, &read);
  if (!read) throw ESignerError(QStringLiteral("No se pudo leer el certificado de la DGI: ") + DgiCertFile);
  std::unique_ptr<xmlSecKeysMngr, MngrFree> mngr(xmlSecKeysMngrCreate());
  if (!mngr || xmlSecCryptoAppDefaultKeysMngrInit(mngr.get()) < 0)
    fail(QStringLiteral("No se pudo crear el gestor de claves"));
  XmlSecKey rsa(xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(pem.constData()),
                                             static_cast<xmlSecSize>(pem.size()), xmlSecKeyDataFormatCertPem, nullptr, nullptr,
                                             nullptr));
  if (!rsa) fail(QStringLiteral("El certificado de la DGI no es válido: ") + DgiCertFile);
  if (xmlSecKeySetName(rsa.get(), X(kDgiKeyName)) < 0 ||
      xmlSecCryptoAppDefaultKeysMngrAdoptKey(mngr.get(), rsa.get()) < 0)
    fail(QStringLiteral("No se pudo usar el certificado de la DGI"));
  rsa.release();

  xmlNode* enc = xmlSecTmplEncDataCreate(d, xmlSecTransformDes3CbcId, nullptr, xmlSecTypeEncElement, nullptr,
                                         nullptr);
  if (!enc) fail(QStringLiteral("No se pudo crear el cifrado"));
  xmlNode* keyInfo = nullptr;
  xmlNode* encKey = nullptr;
  xmlNode* keyKeyInfo = nullptr;
  if (!xmlSecTmplEncDataEnsureCipherValue(enc) || !(keyInfo = xmlSecTmplEncDataEnsureKeyInfo(enc, nullptr)) ||
      !(encKey = xmlSecTmplKeyInfoAddEncryptedKey(keyInfo, xmlSecTransformRsaPkcs1Id, nullptr, nullptr,
                                                   X("name:CERT_DGI_EFACTURA"))) ||
      !xmlSecTmplEncDataEnsureCipherValue(encKey) || !(keyKeyInfo = xmlSecTmplEncDataEnsureKeyInfo(encKey, nullptr)) ||
      !xmlSecTmplKeyInfoAddKeyName(keyKeyInfo, X(kDgiKeyName))) {
    xmlFreeNode(enc);
    fail(QStringLiteral("No se pudo crear el cifrado"));
  }
  std::unique_ptr<xmlSecEncCtx, EncFree> ctx(xmlSecEncCtxCreate(mngr.get()));
  if (!ctx) {
    xmlFreeNode(enc);
    fail(QStringLiteral("No se pudo crear el cifrado"));
  }
  ctx->encKey = xmlSecKeyGenerate(xmlSecKeyDataDesId, 192, xmlSecKeyDataTypeSession);
  if (!ctx->encKey || xmlSecEncCtxXmlEncrypt(ctx.get(), enc, target) < 0) {
    if (!enc->parent) xmlFreeNode(enc);
    const QString detail = lastXmlSecError;
    lastXmlSecError.clear();
    throw ESignerError(QStringLiteral("Encrypted data saving failed. (%1)").arg(detail));
  }
  // The authority finds its key by name only.
  xmlNode* ki = lastChildNamed(encKey, "KeyInfo");
  if (ki) {
    while (ki->children) {
      xmlNode* c = ki->children;
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
    xmlNewTextChild(ki, ki->ns, X("KeyName"), X(kDgiKeyName));
  }
  return Trim(removeTabsBreaks(dumpXml(d)));
}

namespace {

// What a remote signer gave back; nothing is taken for a signed document
// unless the service answered with success and with a text.
QString remoteAnswer(int status, const QString& answer, const QString& addr) {
  if (status < 200 || status > 299)
    throw ESignerError(QStringLiteral("El firmador remoto no respondió (HTTP %1): %2").arg(status).arg(addr));
  if (Trim(answer).isEmpty())
    throw ESignerError(QStringLiteral("El firmador remoto no devolvió el documento firmado: ") + addr);
  return answer;
}

}  // namespace

QString TX509Signer::Firmador_extermo(int id_Firmador, const QString& addr, const QString& Texto) {
  QString plano = Texto;
  plano.remove(u'\r');
  if (id_Firmador < 1 || id_Firmador > 3) return plano;
  plano.remove(u'\n');
  if (id_Firmador == 3) {
    const QByteArray line = platform::toAnsi(plano).toPercentEncoding().toBase64();
    HttpsClient::THttpsClient client;
    const QString answer = client.Post(addr, QStringList{QString::fromLatin1(line)});
    return remoteAnswer(client.httpRes, answer, addr);
  }
  QString answer;
  try {
    answer = id_Firmador == 1 ? GetIGetFirmaPortType(false, addr)->firmarArchivo(plano)
                              : GetFirmaPortType(false, addr)->firmarArchivo(plano);
  } catch (const soap::SoapError& e) {
    throw ESignerError(QStringLiteral("El firmador remoto falló: ") + QString::fromUtf8(e.what()));
  }
  return remoteAnswer(200, answer, addr);
}

QString TX509Signer::Firmador_extermo(int id_Firmador, const QString& addr, const QString& filename,
                                      const QByteArray& Ms) {
  if (id_Firmador != 3) return {};
  HttpsClient::THttpsClient client;
  const QString answer = client.PostFile(addr, Ms, filename.isEmpty() ? QStringLiteral("File") : filename);
  return remoteAnswer(client.httpRes, answer, addr);
}

QString TX509Signer::Canonico(const QString& Source) {
  Q_UNUSED(Source);
  return {};
}
