#pragma once
// TX509Signer: XML-DSig, WS-Security and XML-Enc on xmlsec1 + OpenSSL, the
// hand-built signature skeletons over our own canonical form, digests, and
// the hand-over of texts to the remote signing services.
//
// Every signing operation takes the signing certificate and its private key
// from AssignX509Certificate. A signer without one, or with a certificate
// that holds no private key, raises ESignerError: a document is never handed
// back unsigned as if it were signed.

#include "common/x509cert.h"

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QDomNode>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A signature, encryption or remote signing that did not happen.
class ESignerError : public std::runtime_error {
 public:
  explicit ESignerError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Starts libxml2 and xmlsec (OpenSSL engine) once for the whole process;
// safe to call from any thread, any number of times. Raises ESignerError when
// the library cannot be started.
void InitXmlSec();

// The key information of the signatures: the certificate (with its private
// key) and which parts of it go into KeyInfo.
struct TX509KeyData {
  X509Object Certificate;
  bool IncludeX509Cert = false;
  bool IncludeIssuerSerial = false;
};

class TX509Signer {
 public:
  TX509Signer();
  ~TX509Signer();
  TX509Signer(const TX509Signer&) = delete;
  TX509Signer& operator=(const TX509Signer&) = delete;

  const TX509Certificate& X509Cert() const { return Cert; }
  void AddX509Certificate(bool value) { FAddX509Certificate = value; }
  void AddRSAKeyValue(bool value) { FAddRSAKeyValue = value; }

  // The certificate that signs, and what KeyInfo carries; always 0.
  int AssignX509Certificate(const TX509Certificate& Certificate, bool IncludeX509Cert, bool IncludeIssuerSerial);
  // `Cert` takes the other holder's certificate and its data.
  void AssignCert(const TX509Certificate& X509Cert);

  // Always empty; without a private key in `Cert` it says so first.
  QString SignCode(const QString& Code);

  // Enveloped signature of the document element; the document is reloaded
  // with the result (canonical form, without declaration, line breaks kept).
  QString SignXml(QDomDocument& xml);
  QString SignXml(const QString& xmlText);
  // The same for XML bytes read as ISO-8859-1; text before "<DAE" dropped.
  QString SignXml(const QByteArray& Ms);
  // WS-Security signature of the SOAP Body, the certificate as a binary
  // security token; the result is Canonical XML 1.1 with comments.
  QString SignSoap(QDomDocument& xml);
  QString SignSoap(const QString& xmlText);
  // A CFE (stamped with TmstFirma) or the last CFE of an envelope, signed;
  // the result on one line. An already signed document comes back unchanged.
  QString SignXmlEFact(QDomDocument& xml);
  QString SignXmlEFact(const QString& xmlText);
  // Enveloped signature, canonical output on one line.
  QString SignXmlDGI(QDomDocument& xml);
  QString SignXmlDGI(const QString& xmlText);
  QString SignXmlDAE(QDomDocument& xml, const QString& PemFile);
  QString SignHash(const QString& Hash);

  // Signature skeletons (no SignatureValue) over our own canonical form.
  QString AddSignedInfo(QDomDocument& xml, const QString& Url);
  QString AddSignedInfoDAE(QDomDocument& xml);

  QString create_ENV_DGI(const QString& source, const QString& action, const QString& xmlns) const;
  QString create_ENV_RADE(const QString& source) const;

  QString HashNode(const QDomNode& node) const;
  QString Decode(const QString& texto) const;
  // XML encryption of the first Compl_Fiscal_Data of a Compl_Fiscal text for the
  // tax authority: 3DES content, its key sent with RSA PKCS#1 v1.5 under the
  // authority's certificate (DgiCertFile). Raises ESignerError when the
  // certificate cannot be read or the encryption fails.
  QString Encrypt_Complemento(const QString& s);
  QString GetSignCertificateEnc(const QDomNode& node) const;
  QString MemoryStreamToString(const QByteArray* M) const;
  QString Sha1Body(const QByteArray& Request) const;
  QString get_Issuer_Info_node() const;

  // 1 and 2: the SOAP signing services (IGetFirmaPortType, FirmaPortType) at
  // addr, or their default when empty; 3: a base64 form post to addr; any
  // other: the text without carriage returns. Raises ESignerError when the
  // service fails or gives back nothing.
  QString Firmador_extermo(int id_Firmador, const QString& addr, const QString& Texto);
  // 3: the stream uploaded as a file ("File" when unnamed); any other: empty.
  QString Firmador_extermo(int id_Firmador, const QString& addr, const QString& filename, const QByteArray& Ms);

  // The certificate embedded in a signature under RootNode; null when none.
  static std::unique_ptr<TX509Certificate> X509CertOnXml(const QDomNode& RootNode);

  static QString sha1ENC(const QString& Input);
  static QString md5ENC(const QString& Input);
  static QString md5(const QString& Input);
  static QString EscXmlFirmaIso(const QString& source);
  QString Canonico(const QString& Source);

  // The tax authority's certificate (PEM): TRELVANO_DGI_CERT, else
  // "dgi/cert/dgi.pem" in the program's config folder.
  static QString DefaultDgiCertFile();
  QString DgiCertFile;
  // "Now" of TmstFirma (local time); tests set a fixed one.
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

 private:
  const TX509KeyData& keyData() const;
  QDateTime now() const;

  TX509Certificate Cert;
  bool FAddX509Certificate = false;
  bool FAddRSAKeyValue = false;
  std::optional<TX509KeyData> X509KeyData;
  std::function<QDateTime()> clock_;
};

// Unit routines shared with the certificate holder.
QByteArray Str_a_Stream(const QString& text);
QString Bytes_a_Hex(const QByteArray& bytes);
QString Normalizo_Fin_Linea(const QString& text);
QString Escapo_Atributo_C14N(const QString& value);
QString Atributos_C14N(const QDomElement& element, bool omit);
QString Nodo_C14N(const QDomNode& node, bool omit);
QString Nodo_C14N_Vacios(const QDomNode& node, bool omit);
