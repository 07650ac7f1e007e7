#include "TestCerts.h"

#include <QFile>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

namespace testcerts {

EVP_PKEY* rsaKey(const char* name) {
  using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  static std::mutex mutex;
  // Kept for the whole run, and freed with it.
  static std::map<std::string, KeyPtr> keys;
  const std::lock_guard lock(mutex);
  auto found = keys.find(name);
  if (found == keys.end()) found = keys.emplace(name, KeyPtr(EVP_RSA_gen(2048), &EVP_PKEY_free)).first;
  return found->second.get();
}

namespace {

X509_NAME* makeName(const Attrs& attrs) {
  X509_NAME* n = X509_NAME_new();
  for (const auto& [field, value] : attrs)
    X509_NAME_add_entry_by_txt(n, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  return n;
}

time_t at(const QDateTime& t) { return time_t(t.toSecsSinceEpoch()); }

QByteArray bioBytes(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  QByteArray out(data, int(n));
  BIO_free(b);
  return out;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

X509Ptr makeCert(const CertSpec& s, EVP_PKEY* key, EVP_PKEY* issuerKey) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, s.serialHex);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  ASN1_TIME_set(X509_getm_notBefore(x), at(s.from));
  ASN1_TIME_set(X509_getm_notAfter(x), at(s.to));
  X509_NAME* subject = makeName(s.subject);
  X509_NAME* issuer = makeName(s.issuer.empty() ? s.subject : s.issuer);
  X509_set_subject_name(x, subject);
  X509_set_issuer_name(x, issuer);
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  X509_set_pubkey(x, key);
  if (s.ca) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
  return X509Ptr(x, &X509_free);
}

QByteArray der(X509* x) {
  unsigned char* buf = nullptr;
  const int n = i2d_X509(x, &buf);
  QByteArray out(reinterpret_cast<char*>(buf), n);
  OPENSSL_free(buf);
  return out;
}

QByteArray pem(X509* x, EVP_PKEY* key) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  QByteArray out = bioBytes(b);
  if (key) out += keyPem(key);
  return out;
}

QByteArray keyPem(EVP_PKEY* key) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  return bioBytes(b);
}

QByteArray pfx(X509* x, EVP_PKEY* key, const char* pass, const char* friendlyName) {
  PKCS12* p12 = PKCS12_create(pass, friendlyName, key, x, nullptr, 0, 0, 0, 0, 0);
  unsigned char* buf = nullptr;
  const int n = i2d_PKCS12(p12, &buf);
  QByteArray out(reinterpret_cast<char*>(buf), n);
  OPENSSL_free(buf);
  PKCS12_free(p12);
  return out;
}

bool writeSelfSigned(const QString& certPath, const QString& keyPath, const char* commonName, qint64 validSecs) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!key) return false;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const X509Ptr cert = makeCert({{{"CN", commonName}}, {}, "01", now.addSecs(-3600), now.addSecs(validSecs)}, key.get());
  return writeBytes(certPath, pem(cert.get())) && writeBytes(keyPath, keyPem(key.get()));
}

}  // namespace testcerts
