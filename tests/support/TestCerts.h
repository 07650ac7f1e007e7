#pragma once
// Certificates, keys and PKCS#12 files made with OpenSSL for the tests that
// load, sign with or serve them.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testcerts {

// Name fields in order, values in UTF-8: {{"C", "UY"}, {"CN", "Firma"}}.
using Attrs = std::vector<std::pair<const char*, const char*>>;
using X509Ptr = std::shared_ptr<X509>;

struct CertSpec {
  Attrs subject;
  Attrs issuer;  // empty: the subject
  const char* serialHex = "01F4";
  QDateTime from{}, to{};
  bool ca = false;  // marked (critical) as a certificate authority
};

// A 2048-bit RSA key made once per process for each name and kept to its end
// (key generation is slow); different names give different keys.
EVP_PKEY* rsaKey(const char* name);

// A version 3 certificate for `key`, signed with SHA-256 by `issuerKey`, or
// by `key` itself when that is null.
X509Ptr makeCert(const CertSpec& spec, EVP_PKEY* key, EVP_PKEY* issuerKey = nullptr);

QByteArray der(X509* x);
// The certificate in PEM, followed by the private key when one is given.
QByteArray pem(X509* x, EVP_PKEY* key = nullptr);
QByteArray keyPem(EVP_PKEY* key);
// A PKCS#12 file with the certificate and its key; a null pass: no password.
QByteArray pfx(X509* x, EVP_PKEY* key, const char* pass, const char* friendlyName);

// A fresh P-256 key and its self-signed certificate for `commonName`, valid
// from an hour ago for `validSecs` from now, written as two PEM files.
bool writeSelfSigned(const QString& certPath, const QString& keyPath, const char* commonName, qint64 validSecs);

}  // namespace testcerts
