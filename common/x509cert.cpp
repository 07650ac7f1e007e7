/*
 * Reads X.509 certificates, with any private key and chain, from PEM, DER, PKCS#7 or PKCS#12
 * bytes, and fills `TX509Certificate`'s subject, issuer, validity, serial and RUT fields from the
 * loaded one. Every loader turns bytes into an `X509Object` through the anonymous-namespace
 * readers, then hands it to `assignAndFill`, which runs `cargo_datos` and puts the previous
 * certificate back if that throws. The store lookups read a whole directory on each call and pick
 * among its files. Serial numbers are converted from hex to decimal with string arithmetic over a
 * table of 58-digit powers of two, so no big-integer type is needed.
 */
#include "common/x509cert.h"

#include "common/Funciones.h"
#include "platform/Environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>
#include <mutex>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

BioPtr memoryBio(const QByteArray& bytes) {
  // Wraps the bytes in a read-only memory BIO that does not copy them, so `bytes` must outlive the
  // returned pointer.
  return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())), &BIO_free);
}

// Old PFX files protect their bags with RC2 or 3DES, which OpenSSL 3 keeps in
// its legacy provider. Loading it switches off the implicit default provider,
// so both are loaded, once, for the whole process.
void loadLegacyProviders() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!OSSL_PROVIDER_load(nullptr, "default")) qWarning("OpenSSL: no se pudo cargar el proveedor default");
    if (!OSSL_PROVIDER_load(nullptr, "legacy")) qWarning("OpenSSL: no se pudo cargar el proveedor legacy");
    // Clears any error a failed load pushed, so it is not mistaken for a failure of a later
    // OpenSSL call.
    ERR_clear_error();
  });
}

// Never ask for a pass phrase on the terminal: the program runs unattended.
int noPassPhrase(char*, int, int, void*) { return -1; }

QString asn1Text(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  // Converts any ASN.1 string type to a newly allocated UTF-8 buffer; a failed conversion gives an
  // empty text, and nothing is allocated then.
  const int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
  OPENSSL_free(utf8);
  return text;
}

QString nameField(const X509_NAME* name, int nid) {
  // Only the first entry with this NID is read; later repeats of the same attribute are ignored.
  const int i = X509_NAME_get_index_by_NID(name, nid, -1);
  if (i < 0) return {};
  return asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

QDateTime asn1Time(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || !ASN1_TIME_to_tm(t, &tm)) return {};
  // `struct tm` counts years from 1900 and months from 0, hence the offsets; a null or unparsable
  // time gives an invalid QDateTime.
  return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                   Qt::UTC);
}

// The serial number's bytes as they are encoded in the certificate.
QString serialHex(const ASN1_INTEGER* serial) {
  unsigned char* der = nullptr;
  const int n = i2d_ASN1_INTEGER(serial, &der);
  if (n <= 0) return {};
  const unsigned char* p = der;
  long len = 0;
  int tag = 0, cls = 0;
  // Skips the DER tag and length header, leaving `p` and `len` on the content bytes. A positive
  // serial whose high bit is set keeps its leading zero byte: serial 0x80 encodes as 02 02 00 80
  // and gives "0080".
  ASN1_get_object(&p, &len, &tag, &cls, n);
  const QString hex = QByteArray(reinterpret_cast<const char*>(p), int(len)).toHex().toUpper();
  OPENSSL_free(der);
  return hex;
}

// Takes ownership of every certificate and of the key. The primary is the first certificate the
// key matches, or the first one when there is no key or no match. An unmatched key is freed rather
// than kept, and the remaining certificates become the chain. With no certificates at all, the key
// is freed and a null object is returned.
X509Object withPrimary(std::vector<X509*> certs, EVP_PKEY* key) {
  X509Object obj;
  if (certs.empty()) {
    EVP_PKEY_free(key);
    return obj;
  }
  size_t primary = 0;
  if (key) {
    bool matched = false;
    for (size_t i = 0; i < certs.size() && !matched; ++i)
      if (X509_check_private_key(certs[i], key) == 1) {
        primary = i;
        matched = true;
      }
    if (matched) {
      obj.setPrivateKey(key);
    } else {
      EVP_PKEY_free(key);
    }
  }
  obj.setCertificate(certs[primary]);
  for (size_t i = 0; i < certs.size(); ++i)
    if (i != primary) obj.addChain(certs[i]);
  return obj;
}

void takePkcs7Certs(PKCS7* p7, std::vector<X509*>& certs) {
  STACK_OF(X509)* stack = nullptr;
  if (PKCS7_type_is_signed(p7))
    stack = p7->d.sign->cert;
  else if (PKCS7_type_is_signedAndEnveloped(p7))
    stack = p7->d.signed_and_enveloped->cert;
  for (int i = 0; stack && i < sk_X509_num(stack); ++i) {
    X509* c = sk_X509_value(stack, i);
    // Each certificate gets its own reference, so it outlives the PKCS#7 structure the caller
    // frees right after.
    X509_up_ref(c);
    certs.push_back(c);
  }
}

X509Object readPem(const QByteArray& bytes) {
  std::vector<X509*> certs;
  EVP_PKEY* key = nullptr;
  BioPtr bio = memoryBio(bytes);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  // Each pass allocates the block's name, header and data, which are freed at the end of the pass.
  // Blocks of other kinds are skipped. Only the first private key block that reads is used.
  while (PEM_read_bio(bio.get(), &name, &header, &data, &len)) {
    const QByteArray kind(name);
    const unsigned char* p = data;
    if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE") {
      if (X509* c = d2i_X509(nullptr, &p, len)) certs.push_back(c);
    } else if (kind == "TRUSTED CERTIFICATE") {
      if (X509* c = d2i_X509_AUX(nullptr, &p, len)) certs.push_back(c);
    } else if (kind == "PKCS7") {
      if (PKCS7* p7 = d2i_PKCS7(nullptr, &p, len)) {
        takePkcs7Certs(p7, certs);
        PKCS7_free(p7);
      }
    } else if (kind.endsWith("PRIVATE KEY") && !key) {
      // Re-read the one block through the key reader, which knows every key
      // layout; an encrypted key is skipped (no pass phrase here).
      BioPtr one(BIO_new(BIO_s_mem()), &BIO_free);
      PEM_write_bio(one.get(), name, header, data, len);
      key = PEM_read_bio_PrivateKey(one.get(), nullptr, &noPassPhrase, nullptr);
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  // Running out of PEM blocks leaves an error on OpenSSL's queue; it is cleared so later calls do
  // not see it.
  ERR_clear_error();
  return withPrimary(std::move(certs), key);
}

X509Object readPkcs12(const QByteArray& bytes, const QByteArray& password) {
  loadLegacyProviders();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(bytes.size()));
  if (!p12) return {};
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  // A wrong password or a damaged file makes the parse fail, and the function then returns a null
  // object.
  const bool ok = PKCS12_parse(p12, password.constData(), &key, &cert, &ca) == 1;
  PKCS12_free(p12);
  X509Object obj;
  if (ok) {
    std::vector<X509*> others;
    while (ca && sk_X509_num(ca) > 0) others.push_back(sk_X509_shift(ca));
    sk_X509_free(ca);
    // The parser hands the key its certificate only when they match; a key
    // that matched none stays out, or something would sign with a key its
    // certificate cannot verify.
    if (!cert && !others.empty()) {
      cert = others.front();
      others.erase(others.begin());
      if (key) {
        qWarning().noquote() << QStringLiteral(
            "El archivo PKCS#12 trae una clave privada que no es la de ninguno de sus certificados: se carga el "
            "certificado sin clave");
        EVP_PKEY_free(key);
        key = nullptr;
      }
    }
    if (cert) {
      int aliasLen = 0;
      // The alias stored on the certificate becomes the object's friendly name, which
      // `cargo_datos` later copies into the subject's FullName.
      const unsigned char* alias = X509_alias_get0(cert, &aliasLen);
      obj.setFriendlyName(alias ? QString::fromUtf8(reinterpret_cast<const char*>(alias), aliasLen) : QString());
      obj.setCertificate(cert);
      if (key) obj.setPrivateKey(key);
      // Ownership of the key has passed to `obj` (or it was null), so the `EVP_PKEY_free` below
      // must not free it.
      key = nullptr;
    }
    for (X509* c : others) obj.addChain(c);
  }
  EVP_PKEY_free(key);
  ERR_clear_error();
  return obj;
}

X509Object readDer(const QByteArray& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  // The formats are tried in turn: a single DER certificate, then PKCS#7, then PKCS#12 with an
  // empty password. The pointer is reset before each try because every d2i call advances it.
  if (X509* c = d2i_X509(nullptr, &p, long(bytes.size()))) return withPrimary({c}, nullptr);
  p = reinterpret_cast<const unsigned char*>(bytes.constData());
  if (PKCS7* p7 = d2i_PKCS7(nullptr, &p, long(bytes.size()))) {
    std::vector<X509*> certs;
    takePkcs7Certs(p7, certs);
    PKCS7_free(p7);
    ERR_clear_error();
    return withPrimary(std::move(certs), nullptr);
  }
  ERR_clear_error();
  return readPkcs12(bytes, QByteArray());
}

// Any format told apart by its content: PEM, DER certificate, PKCS#7, or a
// PKCS#12 without password.
X509Object readAnyFormat(const QByteArray& bytes) {
  // A PEM armour line anywhere in the bytes sends the whole input to the PEM reader; anything else
  // goes down the binary chain.
  if (bytes.contains("-----BEGIN ")) return readPem(bytes);
  return readDer(bytes);
}

bool readFile(const QString& path, QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  bytes = f.readAll();
  return true;
}

QString shortName(int nid, const ASN1_OBJECT* obj) {
  switch (nid) {
    case NID_countryName: return QStringLiteral("C");
    case NID_stateOrProvinceName: return QStringLiteral("ST");
    case NID_localityName: return QStringLiteral("L");
    case NID_organizationName: return QStringLiteral("O");
    case NID_organizationalUnitName: return QStringLiteral("OU");
    case NID_commonName: return QStringLiteral("CN");
    case NID_serialNumber: return QStringLiteral("SN");  // where the RUT lives
    case NID_pkcs9_emailAddress: return QStringLiteral("E");
    case NID_surname: return QStringLiteral("surname");
    default: break;
  }
  // Attributes without a short form here use OpenSSL's short name, and unknown OIDs are given in
  // dotted numeric form.
  if (nid != NID_undef) return QString::fromLatin1(OBJ_nid2sn(nid));
  char buf[128];
  OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return QString::fromLatin1(buf);
}

// Powers of two from 2^0 to 2^190 as 58-digit decimal texts.
const std::vector<QString>& powersOfTwo() {
  static const std::vector<QString> table = [] {
    std::vector<QString> t;
    // Holds 58 digits, 57 zeros and a 1. The largest entry, 2^190, has 58 digits, and a sum of all
    // 191 entries (2^191 − 1) also fits in 58, so `suma_decimal` never loses a final carry here.
    QString v = QString(57, u'0') + u'1';
    for (int k = 0; k <= 190; ++k) {
      t.push_back(v);
      v = suma_decimal(v, v);
    }
    return t;
  }();
  return table;
}

}  // namespace

// ---- X509Object ----

std::vector<X509*> X509Object::chain() const {
  // The pointers stay owned by this object and are valid only while it, or a copy sharing them,
  // lives.
  std::vector<X509*> out;
  for (const auto& c : chain_) out.push_back(c.get());
  return out;
}

QByteArray X509Object::der() const {
  if (!cert_) return {};
  unsigned char* buf = nullptr;
  const int n = i2d_X509(cert_.get(), &buf);
  if (n <= 0) return {};
  QByteArray out(reinterpret_cast<const char*>(buf), n);
  OPENSSL_free(buf);
  return out;
}

// The two-argument `reset` hands the pointer to a shared owner with OpenSSL's free function, so
// copies of an X509Object share one certificate and key.
void X509Object::setCertificate(X509* owned) { cert_.reset(owned, &X509_free); }
void X509Object::setPrivateKey(EVP_PKEY* owned) { key_.reset(owned, &EVP_PKEY_free); }
void X509Object::addChain(X509* owned) { chain_.emplace_back(owned, &X509_free); }

// ---- Serial number conversions ----

QString hex_a_binario(const QString& hex) {
  static const char* const nibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                          "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
  QString out;
  // Works from the last hex digit to the first, each digit becoming four bits. For example, "1F"
  // gives "00011111", and a non-hex character throws std::invalid_argument. Empty input gives
  // empty output.
  for (qsizetype i = hex.size() - 1; i >= 0; --i) {
    bool ok = false;
    const int v = QString(hex.at(i)).toInt(&ok, 16);
    if (!ok) throw std::invalid_argument(QStringLiteral("'%1' no es un dígito hexadecimal").arg(hex.at(i)).toStdString());
    out.prepend(QLatin1String(nibbles[v]));
  }
  return out;
}

// Adds two decimal texts digit by digit from the right. `b` must be at least as long as `a`, the
// result keeps `a`'s length, and a carry out of the first digit is dropped.
QString suma_decimal(const QString& a, const QString& b) {
  QString out(a.size(), u'0');
  int carry = 0;
  for (qsizetype i = a.size() - 1; i >= 0; --i) {
    const int s = a.at(i).digitValue() + b.at(i).digitValue() + carry;
    out[i] = QChar(u'0' + s % 10);
    carry = s / 10;
  }
  return out;
}

QString binario_a_decimal(const QString& binary) {
  const auto& table = powersOfTwo();
  // Past 191 bits there is no power in the table; this means more than 47 hex digits, since 48
  // digits already give 192 bits.
  if (binary.size() > qsizetype(table.size()))
    throw std::out_of_range(
        QStringLiteral("Número de serie demasiado largo: %1 dígitos binarios").arg(binary.size()).toStdString());
  QString sum(58, u'0');
  for (qsizetype k = 0; k < binary.size(); ++k)
    if (binary.at(binary.size() - 1 - k) == u'1') sum = suma_decimal(sum, table[size_t(k)]);
  qsizetype first = 0;
  while (first < sum.size() && sum.at(first) == u'0') ++first;
  // A value of zero strips down to an empty text, not "0".
  return sum.mid(first);
}

QString hex_a_decimal(const QString& hex) { return binario_a_decimal(hex_a_binario(hex)); }

QString x509NameText(const X509_NAME* name) {
  QString out;
  for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
    // Builds "/C=UY/O=X/CN=Y" style text in the name's own entry order, using the short forms from
    // `shortName`.
    out += u'/' + shortName(OBJ_obj2nid(obj), obj) + u'=' + asn1Text(X509_NAME_ENTRY_get_data(e));
  }
  return out;
}

// ---- TX509Certificate ----

TX509Certificate::TX509Certificate() : storeDir_(StoreDir()) {}

QString TX509Certificate::StoreDir() {
  const QString env = qEnvironmentVariable("TRELVANO_CERTSTORE");
  // An environment variable, when set and not empty, replaces the default store directory under
  // the configuration directory.
  return env.isEmpty() ? platform::configDir() + QStringLiteral("/certs") : env;
}

// An injected clock, when set, replaces the system UTC time, which lets the validity checks below
// be tested.
QDateTime TX509Certificate::now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

std::vector<X509Object> TX509Certificate::storeCertificates() const {
  std::vector<X509Object> out;
  // Files are read in name order, which decides which match wins in the store lookups below, since
  // each lookup keeps the last match.
  const QFileInfoList files = QDir(storeDir_).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& fi : files) {
    QByteArray bytes;
    X509Object obj;
    if (readFile(fi.filePath(), bytes)) obj = readAnyFormat(bytes);
    if (obj.isNull())
      qWarning().noquote() << QStringLiteral("Certificado ilegible en el almacén: %1").arg(fi.filePath());
    else
      out.push_back(obj);
  }
  return out;
}

void TX509Certificate::assignAndFill(const X509Object& loaded) {
  // The copy shares the old certificate, so it can be put back if `cargo_datos` throws. The fields
  // it fills are left as they were in that case, because it assigns them only after all its
  // conversions succeed.
  const X509Object previous = cert;
  cert = loaded;
  try {
    cargo_datos();
  } catch (...) {
    cert = previous;
    throw;
  }
}

bool TX509Certificate::LoadFromFile(const QString& Filename) {
  QByteArray bytes;
  if (!readFile(Filename, bytes)) return false;
  const X509Object loaded = readAnyFormat(bytes);
  if (loaded.isNull()) return false;
  assignAndFill(loaded);
  return true;
}

bool TX509Certificate::SaveToFile(const QString& Filename) {
  if (cert.isNull()) return false;
  // Builds a certificates-only signed PKCS#7 holding just the primary certificate; the key and the
  // chain are not written.
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(PKCS7_new(), &PKCS7_free);
  bool ok = p7 && PKCS7_set_type(p7.get(), NID_pkcs7_signed) && PKCS7_content_new(p7.get(), NID_pkcs7_data) &&
            PKCS7_add_certificate(p7.get(), cert.x509());
  unsigned char* der = nullptr;
  const int n = ok ? i2d_PKCS7(p7.get(), &der) : 0;
  ERR_clear_error();
  if (n <= 0) return false;
  const QByteArray bytes(reinterpret_cast<const char*>(der), n);
  OPENSSL_free(der);
  QSaveFile f(Filename);
  // QSaveFile writes to a temporary file and replaces the target only on `commit`, so a failed
  // write leaves any existing file as it was.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

bool TX509Certificate::LoadByCommonName(const QString& CommonName) {
  const QDateTime at = now();
  const X509Object* found = nullptr;
  const std::vector<X509Object> store = storeCertificates();
  for (const X509Object& c : store) {
    // Only the end of validity is checked, and the last matching certificate in file order is the
    // one loaded.
    if (nameField(X509_get_subject_name(c.x509()), NID_commonName) == CommonName &&
        at < asn1Time(X509_get0_notAfter(c.x509())))
      found = &c;
  }
  if (found) assignAndFill(*found);
  return found != nullptr;
}

bool TX509Certificate::LoadFromBase64(const QString& encodedCert) {
  X509Object loaded;
  if (encodedCert.contains(QStringLiteral("-----BEGIN "))) {
    loaded = readPem(encodedCert.toUtf8());
  } else {
    QByteArray compact = encodedCert.toLatin1();
    compact.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
    // Blanks and line breaks are removed first, because strict decoding aborts on any character
    // outside base64. Only a single DER certificate is accepted this way, not PKCS#7 or PKCS#12.
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
      if (X509* c = d2i_X509(nullptr, &p, long(decoded.decoded.size()))) loaded.setCertificate(c);
      ERR_clear_error();
    }
  }
  // Unlike the other loaders, any failure here throws X509Error, so the function returns only
  // true.
  if (loaded.isNull()) throw X509Error(QStringLiteral("El texto no contiene un certificado X.509 válido"));
  assignAndFill(loaded);
  return true;
}

bool TX509Certificate::LoadFromPfx(const QString& filename, const QString& pass) {
  QByteArray bytes;
  // A missing or unreadable file returns false, and so does a wrong password, which makes
  // `readPkcs12` return a null object.
  if (!QFileInfo::exists(filename) || !readFile(filename, bytes)) return false;
  const X509Object loaded = readPkcs12(bytes, pass.toUtf8());
  if (loaded.isNull()) return false;
  assignAndFill(loaded);
  return true;
}

bool TX509Certificate::LoadByRUT(const QString& Rut) {
  const X509Object* found = nullptr;
  const std::vector<X509Object> store = storeCertificates();
  for (const X509Object& c : store) {
    const QString dn = x509NameText(X509_get_subject_name(c.x509()));
    const qsizetype at = dn.indexOf(QStringLiteral("/SN="));
    // Takes 12 characters starting 7 past the "/SN=" marker and compares them with `Rut` exactly.
    // As with the common name, the last match in file order wins.
    const QString candidate = at >= 0 ? dn.mid(at + 7, 12) : QString();
    if (candidate == Rut) found = &c;
  }
  if (found) assignAndFill(*found);
  return found != nullptr;
}

QStringList TX509Certificate::nombres_certificados(bool vigentes, bool Pk) {
  // Validity is checked at a moment three hours after now, and both ends of the period are
  // compared.
  const QDateTime at = now().addSecs(3 * 3600);
  QStringList names;
  for (const X509Object& c : storeCertificates()) {
    if (vigentes && !(asn1Time(X509_get0_notBefore(c.x509())) <= at && asn1Time(X509_get0_notAfter(c.x509())) >= at))
      continue;
    // With `Pk`, a certificate counts only if it carries a private key that matches it.
    if (Pk && !(c.privateKey() && X509_check_private_key(c.x509(), c.privateKey()) == 1)) continue;
    names << nameField(X509_get_subject_name(c.x509()), NID_commonName);
  }
  ERR_clear_error();
  // Equal common names from different files are all kept.
  names.sort(Qt::CaseInsensitive);
  return names;
}

bool TX509Certificate::LoadByIssuerSerial(const QString&, const QString&) { return false; }

bool TX509Certificate::HasPrivateKey() const { return cert.privateKey() != nullptr; }

// Base64 of the primary certificate's DER, or an empty text when none is loaded.
QString TX509Certificate::GetEncodeCert() const { return QString::fromLatin1(cert.der().toBase64()); }

void TX509Certificate::cargo_datos() {
  X509* x = cert.x509();
  if (!x) return;
  const X509_NAME* subject = X509_get_subject_name(x);
  const X509_NAME* issuer = X509_get_issuer_name(x);
  auto fillName = [](TCertData& d, const X509_NAME* n) {
    d.Country = nameField(n, NID_countryName);
    d.CommonName = nameField(n, NID_commonName);
    d.Email = nameField(n, NID_pkcs9_emailAddress);
    d.Locality = nameField(n, NID_localityName);
    d.Organization = nameField(n, NID_organizationName);
    d.OrganizationUnit = nameField(n, NID_organizationalUnitName);
    d.State = nameField(n, NID_stateOrProvinceName);
  };

  TCertData s;
  fillName(s, subject);
  s.FullName = cert.friendlyName();
  s.SerialNumber = serialHex(X509_get0_serialNumber(x));
  // Can throw for serials longer than 47 hex digits, which makes `assignAndFill` put the previous
  // certificate back.
  const QString serialDec = hex_a_decimal(s.SerialNumber);

  const QString subjectText = x509NameText(subject);
  const qsizetype rutAt = subjectText.indexOf(QStringLiteral("/SN=RUC"));
  // 7 is the length of "/SN=RUC", so the RUT is the 12 characters right after that marker, and it
  // stays empty when the marker is absent.
  const QString rut = rutAt >= 0 ? subjectText.mid(rutAt + 7, 12) : QString();

  TCertData i;
  fillName(i, issuer);
  i.FullName = i.CommonName;
  // The issuer's attributes in reverse order: /C=UY/O=X/CN=Y gives CN=Y,O=X,C=UY.
  QString rest = x509NameText(issuer).mid(1);
  // Each pass puts the first remaining attribute in front of those already taken, then drops the
  // text up to the first slash. The loop ends when the field comes back empty, which happens once
  // no slash is left and `rest` is emptied.
  for (;;) {
    const QString field = Doy_Campo(rest, 1, u'/', true);
    if (field.isEmpty()) break;
    i.UniqueID = i.UniqueID.isEmpty() ? field : field + u',' + i.UniqueID;
    const qsizetype slash = rest.indexOf(u'/');
    rest = slash >= 0 ? rest.mid(slash + 1) : QString();
  }

  // Every field is assigned only here, after all conversions have succeeded, so a throw earlier
  // leaves the previous data whole.
  FValidFrom = asn1Time(X509_get0_notBefore(x));
  FValidTo = asn1Time(X509_get0_notAfter(x));
  FSubjectData = s;
  FIssuerData = i;
  FSerialNumber = s.SerialNumber;
  FSerialNumberDec = serialDec;
  FRut = rut;
}
