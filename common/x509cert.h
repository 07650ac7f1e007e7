#pragma once
// One X.509 certificate for signing, on OpenSSL: loaded from a file (PEM, DER,
// PKCS#7, PKCS#12), a PFX with its password, a base64 text, or the personal
// certificate store, which here is a folder of PFX/PEM files.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/types.h>

// An unreadable certificate text (LoadFromBase64).
class X509Error : public std::runtime_error {
 public:
  explicit X509Error(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct TCertData {
  QString CommonName;
  QString FullName;
  QString Country;
  QString Email;
  QString Locality;
  QString Organization;
  QString OrganizationUnit;
  QString State;
  QString SerialNumber;
  QString SerialNumberDec;
  QString UniqueID;
};

// The loaded certificate as OpenSSL objects: the certificate, its private key
// when the source held one, the other certificates of the source, and the
// friendly name of a PFX. Copies share the objects; the pointers handed out
// are borrowed (X509_up_ref / EVP_PKEY_up_ref to keep them longer).
class X509Object {
 public:
  bool isNull() const { return !cert_; }
  X509* x509() const { return cert_.get(); }
  EVP_PKEY* privateKey() const { return key_.get(); }
  std::vector<X509*> chain() const;
  QString friendlyName() const { return friendlyName_; }
  // The certificate in DER form; empty when none is loaded.
  QByteArray der() const;

  void setCertificate(X509* owned);
  void setPrivateKey(EVP_PKEY* owned);
  void addChain(X509* owned);
  void setFriendlyName(const QString& name) { friendlyName_ = name; }

 private:
  std::shared_ptr<X509> cert_;
  std::shared_ptr<EVP_PKEY> key_;
  std::vector<std::shared_ptr<X509>> chain_;
  QString friendlyName_;
};

class TX509Certificate {
 public:
  // The store folder: TRELVANO_CERTSTORE, else "certs" in the user's config
  // folder. It is read when the holder is created.
  TX509Certificate();

  static QString StoreDir();

  bool LoadFromFile(const QString& Filename);
  // PKCS#7 certificate bundle, DER; false on any error.
  bool SaveToFile(const QString& Filename);
  // The last store certificate with exactly that common name that has not
  // expired.
  bool LoadByCommonName(const QString& CommonName);
  // A base64 DER certificate (blanks and line breaks ignored) or a PEM text.
  // Raises X509Error when the text holds no certificate; otherwise true.
  bool LoadFromBase64(const QString& encodedCert);
  // False when the file is missing, unreadable or the password is wrong.
  // Old RC2/3DES-protected files load too. The key is taken only with the
  // certificate it belongs to: a file whose key is none of its certificates'
  // loads its first certificate without a key, and says so (a warning).
  bool LoadFromPfx(const QString& filename, const QString& pass);
  // The last store certificate whose subject names that RUT after "/SN=".
  bool LoadByRUT(const QString& Rut);
  // The store's common names for `cargo_combo_certificados`
  // (app/Llenadores), sorted: with vigentes only those valid three hours from
  // now, with Pk only those holding a matching private key.
  QStringList nombres_certificados(bool vigentes, bool Pk);
  // Nothing searches by issuer and serial: loads nothing, returns false.
  bool LoadByIssuerSerial(const QString& Issuer, const QString& Serial);
  bool HasPrivateKey() const;
  // The certificate in DER form, base64, one line; empty when none.
  QString GetEncodeCert() const;
  // Fills the data fields from `cert`.
  void cargo_datos();

  QDateTime ValidFrom() const { return FValidFrom; }
  QDateTime ValidTo() const { return FValidTo; }
  bool IsExpired() const { return FIsExpired; }
  bool Revoked() const { return FRevoked; }
  const TCertData& Subject() const { return FSubjectData; }
  const TCertData& Issuer() const { return FIssuerData; }
  bool TrustedRoot() const { return FTrustedRoot; }
  QString Version() const { return FVersion; }
  QString SerialNumber() const { return FSerialNumber; }
  QString SerialNumberDec() const { return FSerialNumberDec; }
  QString Rut() const { return FRut; }

  // "Now" for the validity tests of the store (UTC); tests set a fixed one.
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

  X509Object cert;  // the loaded certificate
  int linked = 0;

 private:
  std::vector<X509Object> storeCertificates() const;
  QDateTime now() const;
  // Replaces `cert` and the data fields; `cert` is restored when filling fails.
  void assignAndFill(const X509Object& loaded);

  QDateTime FValidFrom;
  QDateTime FValidTo;
  bool FIsExpired = false;
  bool FRevoked = false;
  TCertData FSubjectData;
  TCertData FIssuerData;
  bool FTrustedRoot = false;
  QString FVersion;
  QString FSerialNumber;
  QString FSerialNumberDec;
  QString FRut;
  QString storeDir_;
  std::function<QDateTime()> clock_;
};

// Serial number conversions. hex_a_binario raises std::invalid_argument for a
// character that is not hexadecimal; binario_a_decimal raises
// std::out_of_range beyond 191 binary digits (47 hexadecimal). Zero gives "".
QString hex_a_binario(const QString& hex);
QString suma_decimal(const QString& a, const QString& b);
QString binario_a_decimal(const QString& binary);
QString hex_a_decimal(const QString& hex);

// The text of a distinguished name as "/C=UY/O=.../SN=.../CN=...", one
// attribute per step in certificate order (SN is the serialNumber attribute).
QString x509NameText(const X509_NAME* name);
