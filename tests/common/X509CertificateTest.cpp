/*
 * Tests the TX509Certificate wrapper over OpenSSL: subject and issuer fields, serials in hex and
 * decimal, loading PEM, DER, PKCS#7 and PKCS#12, and keeping the earlier certificate when a load
 * fails. It also covers pairing a PKCS#12 key with its certificate, saving, and base64 round
 * trips. Certificates are built in memory by the testcerts helpers from one of two keys, with
 * dates relative to kNow, and older formats are made with the openssl command. X509Test points
 * TRELVANO_CERTSTORE at a fresh temp folder before each test. X509StoreTest fills that folder and
 * fixes the holder's clock at kNow, so store searches and validity filters give stable results.
 */
#include "common/x509cert.h"

#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

using testcerts::Attrs;
using testcerts::CertSpec;
using testcerts::der;
using testcerts::pem;
using testcerts::pfx;

// A fixed "now" for every validity test.
const QDateTime kNow(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);

// Two distinct keys: certificates use testKey unless a test needs a key that does not belong to
// them.
EVP_PKEY* testKey() { return testcerts::rsaKey("test"); }
EVP_PKEY* otherKey() { return testcerts::rsaKey("other"); }

// Valid from a month before kNow to a year after, unless the test gives dates.
std::shared_ptr<X509> makeCert(CertSpec s, EVP_PKEY* key = testKey()) {
  // Only dates the spec leaves invalid are filled, so a test's explicit dates win.
  if (!s.from.isValid()) s.from = kNow.addDays(-30);
  if (!s.to.isValid()) s.to = kNow.addDays(365);
  return testcerts::makeCert(s, key);
}

// The openssl command, for the formats made the old way.
void openssl(const QStringList& args) {
  QProcess p;
  p.start("openssl", args);
  // These ASSERTs sit in a void helper, so on failure they return only from this helper, not from
  // the calling test.
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

const Attrs kIssuer = {{"C", "UY"}, {"O", "Autoridad Certificadora"}, {"CN", "CA de Prueba"}};
// The non-ASCII organization checks UTF-8 decoding of names. The serialNumber attribute carries
// the RUT behind a "RUC" prefix, which Rut() is expected to drop.
const Attrs kSubject = {{"C", "UY"},
                        {"ST", "Montevideo"},
                        {"L", "Ciudad Vieja"},
                        {"O", "Empresa Ñandú S.A."},
                        {"OU", "Sistemas"},
                        {"serialNumber", "RUC210000000018"},
                        {"CN", "Firma Empresa"},
                        {"emailAddress", "firma@empresa.uy"}};

class X509Test : public ::testing::Test {
 protected:
  void SetUp() override {
    store = testenv::tempDir();
    qputenv("TRELVANO_CERTSTORE", store.toLocal8Bit());
    dir = testenv::tempDir();
  }
  QString file(const QString& name, const QByteArray& bytes) { return testenv::writeFile(dir + "/" + name, bytes); }
  QString store, dir;
};

TEST_F(X509Test, SubjectIssuerSerialAndRut) {
  auto x = makeCert({kSubject, kIssuer});
  TX509Certificate c;
  ASSERT_TRUE(c.LoadFromFile(file("c.pem", pem(x.get()))));
  const TCertData& s = c.Subject();
  EXPECT_EQ(s.Country, "UY");
  EXPECT_EQ(s.State, "Montevideo");
  EXPECT_EQ(s.Locality, "Ciudad Vieja");
  EXPECT_EQ(s.Organization, QStringLiteral("Empresa Ñandú S.A."));
  EXPECT_EQ(s.OrganizationUnit, "Sistemas");
  EXPECT_EQ(s.CommonName, "Firma Empresa");
  EXPECT_EQ(s.Email, "firma@empresa.uy");
  // The subject's SerialNumber holds the certificate serial in hex, not the serialNumber
  // attribute. Only the certificate gives the decimal form: 0x01F4 = 256 + 244 = 500.
  EXPECT_EQ(s.SerialNumber, "01F4");
  EXPECT_TRUE(s.SerialNumberDec.isEmpty());
  EXPECT_TRUE(s.UniqueID.isEmpty());
  EXPECT_EQ(c.SerialNumber(), "01F4");
  EXPECT_EQ(c.SerialNumberDec(), "500");
  EXPECT_EQ(c.Rut(), "210000000018");

  const TCertData& i = c.Issuer();
  EXPECT_EQ(i.CommonName, "CA de Prueba");
  // The issuer's FullName is its CN, and UniqueID lists attributes last to first. x509NameText
  // below keeps encoded order, separated by slashes.
  EXPECT_EQ(i.FullName, "CA de Prueba");
  EXPECT_EQ(i.Organization, "Autoridad Certificadora");
  EXPECT_EQ(i.UniqueID, "CN=CA de Prueba,O=Autoridad Certificadora,C=UY");

  EXPECT_EQ(c.ValidFrom(), kNow.addDays(-30));
  EXPECT_EQ(c.ValidTo(), kNow.addDays(365));
  EXPECT_FALSE(c.HasPrivateKey());
  EXPECT_EQ(x509NameText(X509_get_issuer_name(x.get())), "/C=UY/O=Autoridad Certificadora/CN=CA de Prueba");
}

TEST_F(X509Test, SerialsInHexadecimalAndDecimal) {
  struct Case {
    const char* serial;   // as given to the certificate
    // 80 has its high bit set, so DER adds a zero byte to keep it positive and the serial reads
    // 0080; 7F needs none. Decimals are compared with OpenSSL's own conversion.
    const char* hex;      // its encoded bytes
  } cases[] = {{"01F4", "01F4"}, {"80", "0080"}, {"7F", "7F"},
               {"1234567890ABCDEF1234567890ABCDEF12345678", "1234567890ABCDEF1234567890ABCDEF12345678"}};
  for (const Case& k : cases) {
    CertSpec spec{kSubject, kIssuer};
    spec.serialHex = k.serial;
    auto x = makeCert(spec);
    TX509Certificate c;
    ASSERT_TRUE(c.LoadFromFile(file("s.der", der(x.get()))));
    EXPECT_EQ(c.SerialNumber(), k.hex);
    BIGNUM* bn = nullptr;
    BN_hex2bn(&bn, k.serial);
    char* dec = BN_bn2dec(bn);
    EXPECT_EQ(c.SerialNumberDec(), dec) << k.serial;
    OPENSSL_free(dec);
    BN_free(bn);
  }
}

TEST(SerialDigits, ConversionRoutines) {
  // Each hex digit becomes four bits, so 1f gives 0001 and 1111.
  EXPECT_EQ(hex_a_binario("1f"), "00011111");
  EXPECT_EQ(suma_decimal("095", "007"), "102");
  EXPECT_EQ(suma_decimal("9", "1"), "0");  // the carry out is dropped
  // 111110100 is 256+128+64+32+16+4 = 500.
  EXPECT_EQ(binario_a_decimal("111110100"), "500");
  EXPECT_EQ(hex_a_decimal("0000"), "");  // zero is empty
  // Forty-seven hex digits must match OpenSSL's decimal. Forty-eight throw out_of_range, and a
  // non-hex digit throws invalid_argument.
  const QString maxHex(47, u'F');
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, maxHex.toLatin1().constData());
  char* dec = BN_bn2dec(bn);
  EXPECT_EQ(hex_a_decimal(maxHex), dec);
  OPENSSL_free(dec);
  BN_free(bn);
  EXPECT_THROW(hex_a_decimal(QString(48, u'1')), std::out_of_range);
  EXPECT_THROW(hex_a_decimal("0G"), std::invalid_argument);
}

// The same certificate in six forms, two PKCS#7 variants made by openssl crl2pkcs7 in DER and PEM.
// Each must load to identical DER, and only the two forms holding a key report one.
TEST_F(X509Test, LoadsEveryFileFormat) {
  auto x = makeCert({kSubject, kIssuer});
  const QString pemPath = file("c.pem", pem(x.get()));
  openssl({"crl2pkcs7", "-nocrl", "-certfile", pemPath, "-outform", "DER", "-out", dir + "/c.p7b"});
  openssl({"crl2pkcs7", "-nocrl", "-certfile", pemPath, "-out", dir + "/c.p7c"});
  struct Case {
    QString path;
    bool key;
  } cases[] = {{pemPath, false},
               {file("c.cer", der(x.get())), false},
               {dir + "/c.p7b", false},
               {dir + "/c.p7c", false},
               {file("ck.pem", pem(x.get(), testKey())), true},
               {file("nopass.pfx", pfx(x.get(), testKey(), nullptr, "sin clave")), true}};
  const QString expected = QString::fromLatin1(der(x.get()).toBase64());
  for (const Case& k : cases) {
    TX509Certificate c;
    ASSERT_TRUE(c.LoadFromFile(k.path)) << k.path.toStdString();
    EXPECT_EQ(c.GetEncodeCert(), expected) << k.path.toStdString();
    EXPECT_EQ(c.HasPrivateKey(), k.key) << k.path.toStdString();
    EXPECT_EQ(c.SerialNumberDec(), "500");
  }
}

TEST_F(X509Test, FailedLoadsKeepTheEarlierCertificate) {
  auto x = makeCert({kSubject, kIssuer});
  TX509Certificate c;
  ASSERT_TRUE(c.LoadFromFile(file("c.pem", pem(x.get()))));
  const QString before = c.GetEncodeCert();
  const QString pfxPath = file("p.pfx", pfx(x.get(), testKey(), "secreta", "x"));
  // A bad PEM body, truncated DER, missing files, a protected PKCS#12 with no or wrong password:
  // every failure must leave the earlier certificate loaded.
  EXPECT_FALSE(c.LoadFromFile(file("junk.pem", "-----BEGIN CERTIFICATE-----\nnada\n-----END CERTIFICATE-----\n")));
  EXPECT_FALSE(c.LoadFromFile(file("junk.bin", "\x30\x03\x02\x01")));
  EXPECT_FALSE(c.LoadFromFile(dir + "/missing.cer"));
  EXPECT_FALSE(c.LoadFromFile(pfxPath));  // protected: no password given
  EXPECT_FALSE(c.LoadFromPfx(pfxPath, "otra"));
  EXPECT_FALSE(c.LoadFromPfx(dir + "/missing.pfx", "secreta"));
  EXPECT_EQ(c.GetEncodeCert(), before);
  EXPECT_EQ(c.Subject().CommonName, "Firma Empresa");
}

TEST_F(X509Test, PfxWithPasswordModernAndLegacy) {
  auto x = makeCert({kSubject, kIssuer});
  // The password's non-ASCII letter makes its encoding matter. The openssl exports use legacy
  // algorithms, the mixed one with different algorithms for certificate and key.
  const QString modern = file("modern.pfx", pfx(x.get(), testKey(), "clave ñ", "Mi firma"));
  file("cert.pem", pem(x.get()));
  file("key.pem", pem(x.get(), testKey()));
  openssl({"pkcs12", "-export", "-legacy", "-in", dir + "/key.pem", "-name", "Firma vieja", "-passout",
           "pass:vieja", "-out", dir + "/legacy.pfx"});
  openssl({"pkcs12", "-export", "-legacy", "-certpbe", "PBE-SHA1-3DES", "-keypbe", "PBE-SHA1-RC2-40", "-in",
           dir + "/key.pem", "-name", "Firma vieja", "-passout", "pass:vieja", "-out", dir + "/mixed.pfx"});
  struct Case {
    QString path, pass, name;
  } cases[] = {{modern, QStringLiteral("clave ñ"), "Mi firma"},
               {dir + "/legacy.pfx", "vieja", "Firma vieja"},
               {dir + "/mixed.pfx", "vieja", "Firma vieja"}};
  for (const Case& k : cases) {
    TX509Certificate c;
    // A wrong password must fail on a fresh holder before the right one succeeds. The friendly
    // name given at export is expected as the subject's FullName.
    EXPECT_FALSE(c.LoadFromPfx(k.path, "equivocada")) << k.path.toStdString();
    ASSERT_TRUE(c.LoadFromPfx(k.path, k.pass)) << k.path.toStdString();
    EXPECT_TRUE(c.HasPrivateKey());
    EXPECT_EQ(c.Subject().FullName, k.name);
    EXPECT_EQ(c.SerialNumberDec(), "500");
    EXPECT_EQ(c.Rut(), "210000000018");
  }
}

TEST_F(X509Test, KeyAndCertificateServeASigner) {
  auto x = makeCert({kSubject, kIssuer});
  TX509Certificate c;
  ASSERT_TRUE(c.LoadFromPfx(file("p.pfx", pfx(x.get(), testKey(), "k", "f")), "k"));
  TX509Certificate copy;
  copy.cert = c.cert;  // shares the objects
  // Once the original holder is replaced, the copy must still work. Signing with its key and
  // verifying with its certificate's public key shows both are alive and belong together.
  c = TX509Certificate();
  const QByteArray msg = "<CFE/>";
  std::vector<unsigned char> sig(512);
  // Goes in as the buffer size and comes back as the signature's length, which verification then
  // uses.
  size_t sigLen = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, copy.cert.privateKey()), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, sig.data(), &sigLen, reinterpret_cast<const unsigned char*>(msg.data()),
                           size_t(msg.size())), 1);
  EVP_MD_CTX_reset(ctx);
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(copy.cert.x509())), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), sigLen, reinterpret_cast<const unsigned char*>(msg.data()),
                             size_t(msg.size())), 1);
  EVP_MD_CTX_free(ctx);
  EXPECT_EQ(copy.cert.der(), der(x.get()));
}

// A PKCS#12 file holding a key and certificates, none of them necessarily
// the key's: the certificates go in as certificate authorities.
QByteArray pfxWithCertificates(EVP_PKEY* key, const std::vector<X509*>& certs, const char* pass) {
  // The stack only borrows the certificates: sk_X509_free releases the stack, not them. With no
  // certificate of its own, every one goes in as an authority; a failed create yields an empty
  // array.
  STACK_OF(X509)* ca = sk_X509_new_null();
  for (X509* c : certs) sk_X509_push(ca, c);
  PKCS12* p12 = PKCS12_create(pass, "suelta", key, nullptr, ca, 0, 0, 0, 0, 0);
  sk_X509_free(ca);
  unsigned char* buf = nullptr;
  const int n = p12 ? i2d_PKCS12(p12, &buf) : 0;
  QByteArray out(reinterpret_cast<char*>(buf), n);
  OPENSSL_free(buf);
  PKCS12_free(p12);
  return out;
}

// The warnings said while it lives.
class Warnings {
 public:
  Warnings() {
    said().clear();
    // A captureless lambda is needed to convert to QtMessageHandler, which is why the texts live
    // in a static list. The constructor clears it, so each instance starts empty.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg) said() << text;
    });
  }
  ~Warnings() { qInstallMessageHandler(previous_); }
  static QStringList& said() {
    static QStringList texts;
    return texts;
  }

 private:
  QtMessageHandler previous_;
};

// The key goes only with the certificate it belongs to: a file whose key
// matches none of its certificates loads the certificate without a key, and
// says so, so that nothing signs with a key its certificate cannot verify.
TEST_F(X509Test, APfxKeyGoesOnlyWithItsOwnCertificate) {
  CertSpec authority{kIssuer, {}, "0A"};
  authority.ca = true;
  authority.from = kNow.addDays(-30);
  authority.to = kNow.addDays(365);
  // The authority's certificate is made for otherKey, so testKey, the key put in every file here,
  // is not its key.
  auto ca = testcerts::makeCert(authority, otherKey());
  auto own = makeCert({kSubject, kIssuer});  // testKey's certificate
  struct Case {
    const char* what;
    std::vector<X509*> certs;
    X509* loaded;
    bool key;
  } cases[] = {
      {"another's certificate only", {ca.get()}, ca.get(), false},
      {"the key's certificate after another", {ca.get(), own.get()}, own.get(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is written with and without a password and loaded both ways. The key's own
    // certificate must win even when it comes second; otherwise the file loads without a key and
    // exactly one warning.
    const QByteArray bytes = pfxWithCertificates(testKey(), c.certs, "k");
    ASSERT_FALSE(bytes.isEmpty());
    const QString path = file("suelta.pfx", bytes);
    const QString open = file("abierta.pfx", pfxWithCertificates(testKey(), c.certs, nullptr));
    for (const auto& load :
         {std::function<bool(TX509Certificate&)>([&](TX509Certificate& h) { return h.LoadFromPfx(path, "k"); }),
          std::function<bool(TX509Certificate&)>([&](TX509Certificate& h) { return h.LoadFromFile(open); })}) {
      Warnings warnings;
      TX509Certificate h;
      ASSERT_TRUE(load(h));
      EXPECT_EQ(h.cert.der(), der(c.loaded));
      EXPECT_EQ(h.HasPrivateKey(), c.key);
      if (c.key) {
        EXPECT_EQ(X509_check_private_key(h.cert.x509(), h.cert.privateKey()), 1);
        EXPECT_TRUE(Warnings::said().isEmpty()) << Warnings::said().join('\n').toStdString();
      } else {
        ASSERT_EQ(Warnings::said().size(), 1);
        EXPECT_TRUE(Warnings::said()[0].contains("clave privada")) << Warnings::said()[0].toStdString();
      }
    }
  }
}

TEST_F(X509Test, SavesAPkcs7BundleAndBase64RoundTrips) {
  auto x = makeCert({kSubject, kIssuer});
  TX509Certificate c;
  // Saving fails with nothing loaded, and below in a folder that does not exist.
  EXPECT_FALSE(c.SaveToFile(dir + "/empty.p7b"));  // nothing loaded
  ASSERT_TRUE(c.LoadFromFile(file("c.pem", pem(x.get()))));
  ASSERT_TRUE(c.SaveToFile(dir + "/out.p7b"));
  EXPECT_FALSE(c.SaveToFile(dir + "/no/such/folder/out.p7b"));
  const QByteArray saved = testenv::readFile(dir + "/out.p7b");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(saved.constData());
  // Expected as DER PKCS#7 signed-data holding exactly the one certificate.
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, long(saved.size()));
  ASSERT_NE(p7, nullptr);
  ASSERT_TRUE(PKCS7_type_is_signed(p7));
  ASSERT_EQ(sk_X509_num(p7->d.sign->cert), 1);
  EXPECT_EQ(der(sk_X509_value(p7->d.sign->cert, 0)), der(x.get()));
  PKCS7_free(p7);

  const QString b64 = c.GetEncodeCert();
  EXPECT_FALSE(b64.contains(u'\n'));
  QString wrapped;  // as it comes out of a signature: lines of 64
  for (int i = 0; i < b64.size(); i += 64) wrapped += b64.mid(i, 64) + "\n";
  // GetEncodeCert gives one unbroken line. Loading must also accept 64-character lines and full
  // PEM, each returning the same base64.
  for (const QString& text : {b64, wrapped, QString::fromLatin1(pem(x.get()))}) {
    TX509Certificate d;
    EXPECT_TRUE(d.LoadFromBase64(text));
    EXPECT_EQ(d.GetEncodeCert(), b64);
    EXPECT_EQ(d.Issuer().FullName, "CA de Prueba");
  }
  TX509Certificate e;
  // Bad base64, and base64 of something that is not a certificate, both throw X509Error instead of
  // returning false.
  EXPECT_THROW(e.LoadFromBase64("no es base64 !!"), X509Error);
  EXPECT_THROW(e.LoadFromBase64("QUJD"), X509Error);  // base64 of something else
}

class X509StoreTest : public X509Test {
 protected:
  void put(const QString& name, const QByteArray& bytes) { testenv::writeFile(store + "/" + name, bytes); }
  static Attrs subject(const char* cn, const char* sn = nullptr) {
    Attrs a = {{"C", "UY"}};
    if (sn) a.push_back({"serialNumber", sn});
    a.push_back({"CN", cn});
    return a;
  }
  void SetUp() override {
    X509Test::SetUp();
    // Three "Firma" certificates share a RUT: 01 and 02 are valid, 03 has expired. Only
    // b_firma.pfx and d_futura.pem hold their own key. soon starts two hours after kNow and late
    // four, on either side of the three-hour window below.
    CertSpec older{subject("Firma", "RUC210000000018"), {}};
    older.serialHex = "01";
    CertSpec later{subject("Firma", "RUC210000000018"), {}};
    later.serialHex = "02";
    CertSpec expired{subject("Firma", "RUC210000000018"), {}, "03", kNow.addDays(-400), kNow.addDays(-1)};
    CertSpec noRut{subject("Sin RUT"), {}, "04"};
    CertSpec soon{subject("Futura", "RUC219999999999"), {}, "05", kNow.addSecs(2 * 3600), kNow.addDays(90)};
    CertSpec late{subject("Lejana"), {}, "06", kNow.addSecs(4 * 3600), kNow.addDays(90)};
    CertSpec wrongKey{subject("Clave ajena"), {}, "07"};
    put("a_firma.pem", pem(makeCert(older).get()));
    put("b_firma.pfx", pfx(makeCert(later).get(), testKey(), nullptr, "Firma nueva"));
    put("c_sinrut.cer", der(makeCert(noRut).get()));
    put("d_futura.pem", pem(makeCert(soon).get(), testKey()));
    put("e_lejana.pem", pem(makeCert(late).get()));
    // A key that is not the certificate's is not attached to it.
    put("f_ajena.pem", pem(makeCert(wrongKey).get(), otherKey()));
    put("g_leeme.txt", "no es un certificado");
    put("z_vencida.pem", pem(makeCert(expired).get()));
  }
  TX509Certificate holder() {
    TX509Certificate c;
    // Validity is judged against this clock, not system time.
    c.setClock([] { return kNow; });
    return c;
  }
};

TEST_F(X509StoreTest, FolderFromTheEnvironmentElseTheConfigFolder) {
  EXPECT_EQ(TX509Certificate::StoreDir(), store);
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  const QString config = testenv::tempDir();
  qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
  qunsetenv("TRELVANO_CERTSTORE");
  EXPECT_EQ(TX509Certificate::StoreDir(), config + "/trelvano/certs");
  qputenv("XDG_CONFIG_HOME", xdg);
  // Restores the variable, unsetting it if it was absent before.
  if (xdg.isNull()) qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(X509StoreTest, ByCommonNameTakesTheLastUnexpired) {
  TX509Certificate c = holder();
  // Among unexpired "Firma" certificates, 02 from the PKCS#12 file is expected over 01, and
  // expired 03 is skipped.
  ASSERT_TRUE(c.LoadByCommonName("Firma"));
  EXPECT_EQ(c.SerialNumber(), "02");
  EXPECT_TRUE(c.HasPrivateKey());
  EXPECT_EQ(c.Subject().FullName, "Firma nueva");
  // Matching is exact and case-sensitive; failed searches leave 02 loaded.
  EXPECT_FALSE(c.LoadByCommonName("firma"));  // exact match
  EXPECT_FALSE(c.LoadByCommonName("Nadie"));
  EXPECT_EQ(c.SerialNumber(), "02");

  // Five years on, every end date (at most 365 days after kNow) has passed.
  c.setClock([] { return kNow.addYears(5); });  // everything expired
  EXPECT_FALSE(c.LoadByCommonName("Firma"));
}

TEST_F(X509StoreTest, ByRutIgnoresValidity) {
  struct Case {
    QString rut;
    QString serial;  // empty: not found
  } cases[] = {{"210000000018", "03"}, {"219999999999", "05"}, {"", "07"}, {"210000000019", ""}};
  // RUT search skips validity. 210000000018 finds expired 03, and 219999999999 finds 05, not yet
  // valid. An empty RUT matches the certificates without one (04, 06, 07) and gives 07; an unknown
  // one loads nothing.
  for (const Case& k : cases) {
    TX509Certificate c = holder();
    EXPECT_EQ(c.LoadByRUT(k.rut), !k.serial.isEmpty()) << k.rut.toStdString();
    EXPECT_EQ(c.SerialNumber(), k.serial) << k.rut.toStdString();
  }
}

TEST_F(X509StoreTest, ComboListsByValidityAndKey) {
  TX509Certificate c = holder();
  // All seven certificates sorted by name, the text file left out. The window below drops expired
  // 03 and Lejana, which starts at four hours, but keeps Futura at two.
  EXPECT_EQ(c.nombres_certificados(false, false),
            QStringList({"Clave ajena", "Firma", "Firma", "Firma", "Futura", "Lejana", "Sin RUT"}));
  // valid three hours from now
  EXPECT_EQ(c.nombres_certificados(true, false), QStringList({"Clave ajena", "Firma", "Firma", "Futura", "Sin RUT"}));
  // Requiring a key leaves 02 and Futura. Clave ajena's file holds a foreign key, which is not
  // attached.
  EXPECT_EQ(c.nombres_certificados(true, true), QStringList({"Firma", "Futura"}));
}

TEST_F(X509Test, IssuerSerialSearchLoadsNothing) {
  TX509Certificate c;
  // The issuer-serial search returns false and leaves the holder with no certificate.
  EXPECT_FALSE(c.LoadByIssuerSerial("CN=CA de Prueba", "500"));
  EXPECT_TRUE(c.cert.isNull());
  EXPECT_TRUE(c.GetEncodeCert().isEmpty());
}

}  // namespace
