/*
 * Tests TX509Signer, which signs XML with the private key from a PFX file, encrypts fiscal
 * complements for the tax authority and builds SOAP envelopes, by checking its output with libxml2
 * and libxmlsec rather than with the signer's own code. Certificates for a CA, a signer it issues
 * and a separate self-signed authority are made once and cached. The fixture loads the signer's
 * certificate with its key from a PFX and without it from PEM. Each signed text is parsed back and
 * verified with the signer's public key and through the KeyInfo certificate chained to the CA, and
 * tampered copies must fail. Some tests also run the xmlsec1 and xmllint tools against a DSig
 * schema file, while the last group checks digests, escaping, the own canonical form and envelopes
 * without any key.
 */
#include "common/x509signer.h"

#include "common/Funciones.h"
#include "platform/CodePage.h"
#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <QDomDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <xmlsec/app.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/openssl/evp.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// ---- certificates made here ----

const QDateTime kCertNow(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);

// Tests pair signerCert() with signerKey() in the PFX and dgiCert() with dgiKey() for decryption,
// so each label must give the key its certificate was made with.
EVP_PKEY* caKey() { return testcerts::rsaKey("ca"); }
EVP_PKEY* signerKey() { return testcerts::rsaKey("signer"); }
EVP_PKEY* dgiKey() { return testcerts::rsaKey("dgi"); }

using testcerts::der;
using testcerts::pem;
using testcerts::X509Ptr;

// The CA name is the CA's subject and issuer and the signer's issuer, so the signer's issuer
// matches the CA's subject when a chain is built; issuer-serial output writes it in reverse order,
// as "CN=CA de Prueba,O=Autoridad Certificadora,C=UY".
const testcerts::Attrs kCaName = {{"C", "UY"}, {"O", "Autoridad Certificadora"}, {"CN", "CA de Prueba"}};

// Valid five years either side of kCertNow; a self-signed one is a CA.
X509Ptr makeCert(const testcerts::Attrs& subject, const testcerts::Attrs& issuer, EVP_PKEY* key, EVP_PKEY* issuerKey,
                 const char* serialHex) {
  return testcerts::makeCert({subject, issuer, serialHex, kCertNow.addYears(-5), kCertNow.addYears(5), key == issuerKey},
                             key, issuerKey);
}

// Static, so the certificate is built once per process; the trust anchor in verifyByKeyInfo, the
// PEM given to xmlsec1 and every test all see the same one.
X509Ptr caCert() {
  static X509Ptr c = makeCert(kCaName, kCaName, caKey(), caKey(), "01");
  return c;
}
// The serial "01F4" is hexadecimal for 500 (1×256 + 244), the decimal value the tests expect in
// X509SerialNumber and from SerialNumberDec; the non-ASCII organization checks that such text
// survives signing.
X509Ptr signerCert() {
  static X509Ptr c = makeCert(
      {{"C", "UY"}, {"O", "Empresa Ñandú S.A."}, {"serialNumber", "RUC210000000018"}, {"CN", "Firma Empresa"}}, kCaName,
      signerKey(), caKey(), "01F4");
  return c;
}
// Self-signed, so makeCert marks it as a CA; its public key is what Encrypt_Complemento is given
// through DgiCertFile, and decrypt() uses the matching private key.
X509Ptr dgiCert() {
  static X509Ptr c = makeCert({{"C", "UY"}, {"CN", "DGI"}}, {{"C", "UY"}, {"CN", "DGI"}}, dgiKey(), dgiKey(), "0A");
  return c;
}

// The password "clave" is the one SetUp passes to LoadFromPfx; every call overwrites the same file
// in the temporary directory.
QString pfxFile(X509* x, EVP_PKEY* key) {
  return testenv::writeFile(testenv::tempDir() + "/firma.pfx", testcerts::pfx(x, key, "clave", "Firma Empresa"));
}

// ---- xmlsec on the other side: parse, verify, decrypt ----

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The text is turned into UTF-8 and "UTF-8" is passed as the encoding, which overrides whatever a
// declaration in the text names; XML_PARSE_NONET stops any network fetch. A text that is not
// well-formed gives an empty Doc, which callers test before use.
Doc parse(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Doc(xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET));
}

// No declaration is written and the trailing line break libxml2 appends is trimmed, so the result
// starts at the root element, as the signer's own output does.
QString dump(xmlDoc* doc) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr s = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveDoc(s, doc);
  xmlSaveClose(s);
  QString out = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return out.trimmed();
}

// Returns the first ds:Signature at or below the given node, or null when there is none.
xmlNode* findSignature(xmlNode* from) { return xmlSecFindNode(from, xmlSecNodeSignature, xmlSecDSigNs); }

// X509_get_pubkey hands out a new reference, which the xmlsec key adopts and so owns.
xmlSecKeyPtr publicKeyOf(X509* cert) {
  xmlSecKeyPtr key = xmlSecKeyCreate();
  xmlSecKeySetValue(key, xmlSecOpenSSLEvpKeyAdopt(X509_get_pubkey(cert)));
  return key;
}

// Verifies with the given certificate's public key, ignoring KeyInfo.
bool verifyWith(xmlNode* sig, X509* cert) {
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  ctx->signKey = publicKeyOf(cert);
  // A zero return only means the run finished; the status field tells whether the signature
  // matched, so both must hold.
  const bool ok = xmlSecDSigCtxVerify(ctx, sig) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
  xmlSecDSigCtxDestroy(ctx);
  return ok;
}

// Verifies with the certificate that KeyInfo carries, which must chain to
// the trusted CA.
bool verifyByKeyInfo(xmlNode* sig) {
  // The manager holds the CA as its only trusted certificate, so a KeyInfo certificate is accepted
  // only if it chains to that CA.
  xmlSecKeysMngrPtr mngr = xmlSecKeysMngrCreate();
  xmlSecCryptoAppDefaultKeysMngrInit(mngr);
  const QByteArray ca = der(caCert().get());
  xmlSecCryptoAppKeysMngrCertLoadMemory(mngr, reinterpret_cast<const xmlSecByte*>(ca.constData()),
                                        static_cast<xmlSecSize>(ca.size()), xmlSecKeyDataFormatDer,
                                        xmlSecKeyDataTypeTrusted);
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(mngr);
  // Pins the chain check to kCertNow, inside the certificates' ten-year window, so the result does
  // not depend on the machine's clock.
  ctx->keyInfoReadCtx.certsVerificationTime = time_t(kCertNow.toSecsSinceEpoch());
  const bool ok = xmlSecDSigCtxVerify(ctx, sig) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
  xmlSecDSigCtxDestroy(ctx);
  xmlSecKeysMngrDestroy(mngr);
  return ok;
}

// The signature of a whole signed text, checked both ways.
bool verifiesText(const QString& text) {
  // An unparsable text, or one without a Signature, counts as not verifying, so tampering that
  // breaks the XML also gives false.
  Doc doc = parse(text);
  if (!doc) return false;
  xmlNode* sig = findSignature(xmlDocGetRootElement(doc.get()));
  // Both must pass: the signer's key proves the signature value, and the KeyInfo path proves that
  // the certificate it carries is enough for a receiver.
  return sig && verifyWith(sig, signerCert().get()) && verifyByKeyInfo(sig);
}

// Decrypts every EncryptedData with the authority's private key.
QString decrypt(const QString& text) {
  Doc doc = parse(text);
  if (!doc) return {};
  // The manager holds a single key, named as the KeyName the encryption writes, so decryption
  // finds it by that name.
  xmlSecKeysMngrPtr mngr = xmlSecKeysMngrCreate();
  xmlSecCryptoAppDefaultKeysMngrInit(mngr);
  // Adopting takes over a reference that is freed with the manager; raising the count first leaves
  // the key that dgiKey() returned usable afterwards.
  EVP_PKEY_up_ref(dgiKey());
  xmlSecKeyPtr key = xmlSecKeyCreate();
  xmlSecKeySetValue(key, xmlSecOpenSSLEvpKeyAdopt(dgiKey()));
  xmlSecKeySetName(key, BAD_CAST "CERT_DGI_EFACTURA");
  xmlSecCryptoAppDefaultKeysMngrAdoptKey(mngr, key);
  QString out;
  // Each successful decryption replaces an EncryptedData element with its plain content, so the
  // search starts again from the root until none is left; the document is dumped only then, and
  // any failed decryption leaves out empty.
  for (;;) {
    xmlNode* enc = xmlSecFindNode(xmlDocGetRootElement(doc.get()), xmlSecNodeEncryptedData, xmlSecEncNs);
    if (!enc) {
      out = dump(doc.get());
      break;
    }
    xmlSecEncCtxPtr ctx = xmlSecEncCtxCreate(mngr);
    const int r = xmlSecEncCtxDecrypt(ctx, enc);
    xmlSecEncCtxDestroy(ctx);
    if (r < 0) break;
  }
  xmlSecKeysMngrDestroy(mngr);
  return out;
}

// Layout is dropped from both sides so that decrypted text compares with the expected text
// whatever breaks and tabs either holds.
QString withoutBreaks(QString s) {
  s.remove(u'\n');
  s.remove(u'\r');
  s.remove(u'\t');
  return s;
}

// A CFE with tab-and-newline layout, a non-ASCII name and an &amp; entity; signing must drop the
// layout but keep this content.
const QString kCfe = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CFE xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\">\n"
    "\t<eTck>\n"
    "\t\t<Encabezado>\n"
    "\t\t\t<IdDoc><TipoCFE>101</TipoCFE><Serie>A</Serie><Nro>15</Nro></IdDoc>\n"
    "\t\t\t<Emisor><RznSoc>Empresa Ñandú S.A.</RznSoc></Emisor>\n"
    "\t\t\t<Totales><MntTotal>122.00</MntTotal></Totales>\n"
    "\t\t</Encabezado>\n"
    "\t\t<Detalle><Item><NomItem>Café &amp; medialunas</NomItem></Item></Detalle>\n"
    "\t</eTck>\n"
    "</CFE>\n");

// The value SignXmlEFact is expected to write in TmstFirma with the fixed clock set in SetUp.
const QString kStamp = QStringLiteral("2024-03-05T14:07:09Z");

class X509SignerTest : public ::testing::Test {
 protected:
  // InitXmlSec runs before any signing. withKey, read from the PFX, holds the private key, and
  // withoutKey, read from PEM, holds only the certificate for the keyless signer. The default
  // assignment puts the certificate in KeyInfo without issuer-serial, which verifyByKeyInfo needs.
  void SetUp() override {
    InitXmlSec();
    ASSERT_TRUE(withKey.LoadFromPfx(pfxFile(signerCert().get(), signerKey()), "clave"));
    ASSERT_TRUE(withKey.HasPrivateKey());
    ASSERT_TRUE(
        withoutKey.LoadFromFile(testenv::writeFile(testenv::tempDir() + "/cert.pem", pem(signerCert().get()))));
    // A fixed clock makes the stamp predictable, so the text checks and the tampering of the stamp
    // below can name its exact value.
    signer.setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    signer.AssignX509Certificate(withKey, true, false);
  }

  TX509Certificate withKey, withoutKey;
  TX509Signer signer;
};

// ---- enveloped signatures ----

TEST_F(X509SignerTest, SignedCfeVerifiesAndTamperingIsDetected) {
  const QString signedText = signer.SignXmlEFact(kCfe);
  // SignXmlEFact returns a single line with no XML declaration.
  EXPECT_FALSE(signedText.contains(u'\n'));
  EXPECT_FALSE(signedText.contains(u'\t'));
  EXPECT_FALSE(signedText.startsWith(QLatin1String("<?xml")));
  // The stamp goes in as the first child of eTck.
  EXPECT_TRUE(signedText.contains(QStringLiteral("<eTck><TmstFirma>") + kStamp + QStringLiteral("</TmstFirma>")));
  EXPECT_TRUE(signedText.contains(QLatin1String("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")));
  EXPECT_TRUE(signedText.contains(QLatin1String("<Reference URI=\"\">")));
  EXPECT_TRUE(signedText.contains(QLatin1String("xmldsig#rsa-sha1")));
  EXPECT_TRUE(signedText.contains(QLatin1String("<X509Certificate>")));
  EXPECT_TRUE(signedText.contains(QStringLiteral("Empresa Ñandú S.A.")));
  EXPECT_TRUE(verifiesText(signedText)) << signedText.toStdString();

  // Each pair changes signed content: the total, a non-ASCII name and the stamp itself; ASSERT_NE
  // makes sure the replacement matched, so a failed verification comes from the change.
  for (const auto& [from, to] : {std::pair{"122.00", "123.00"}, std::pair{"Ñandú", "Nandu"},
                                 std::pair{"2024-03-05T14:07:09Z", "2024-03-06T14:07:09Z"}}) {
    QString tampered = signedText;
    tampered.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    ASSERT_NE(tampered, signedText);
    EXPECT_FALSE(verifiesText(tampered)) << from;
  }
}

TEST_F(X509SignerTest, CfeKeepsItsStampAndASignedOneComesBackUnchanged) {
  QString stamped = kCfe;
  // A CFE that already has a TmstFirma keeps that value and gets no second stamp.
  stamped.replace(QLatin1String("<eTck>"), QLatin1String("<eTck><TmstFirma>2020-01-01T00:00:00Z</TmstFirma>"));
  const QString once = signer.SignXmlEFact(stamped);
  EXPECT_EQ(once.count(QLatin1String("<TmstFirma>")), 1);
  EXPECT_TRUE(once.contains(QLatin1String("2020-01-01T00:00:00Z")));
  EXPECT_TRUE(verifiesText(once));
  // Signing again neither stamps nor signs a second time.
  EXPECT_EQ(signer.SignXmlEFact(once), once);

  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(kCfe));
  // The QDomDocument overload returns the text and also loads the result back into doc, as the
  // last check shows.
  const QString viaDom = signer.SignXmlEFact(doc);
  EXPECT_TRUE(verifiesText(viaDom));
  EXPECT_FALSE(doc.documentElement().firstChildElement("Signature").isNull());  // reloaded with the result
}

TEST_F(X509SignerTest, EnvelopeSignsOnlyItsLastCfe) {
  const QString envelope = QStringLiteral(
      "<EnvioCFE xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\">\n"
      "<Caratula version=\"1.0\"><RutReceptor>214844360018</RutReceptor><CantCFE>2</CantCFE></Caratula>\n"
      "<CFE version=\"1.0\"><eTck><TmstFirma>2024-01-01T10:00:00Z</TmstFirma><Nro>1</Nro></eTck></CFE>\n"
      "<CFE version=\"1.0\"><eTck><TmstFirma>2024-01-01T10:00:00Z</TmstFirma><Nro>2</Nro></eTck></CFE>\n"
      "</EnvioCFE>");
  const QString signedText = signer.SignXmlEFact(envelope);
  EXPECT_TRUE(signedText.contains(QLatin1String(
      "<Caratula version=\"1.0\"><RutReceptor>214844360018</RutReceptor><CantCFE>2</CantCFE></Caratula>")));
  // Each CFE keeps its own stamp and neither gets a new one.
  EXPECT_EQ(signedText.count(QLatin1String("<TmstFirma>")), 2);

  Doc doc = parse(signedText);
  ASSERT_TRUE(doc);
  std::vector<xmlNode*> cfes;
  // Only element children named CFE are kept, so the text nodes between them do not count.
  for (xmlNode* c = xmlDocGetRootElement(doc.get())->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "CFE")) cfes.push_back(c);
  ASSERT_EQ(cfes.size(), 2u);
  // The first CFE gets no Signature; only the last one is signed.
  EXPECT_EQ(findSignature(cfes[0]->children), nullptr);
  ASSERT_NE(findSignature(cfes[1]->children), nullptr);

  // The signed CFE verifies as the document it becomes when taken out.
  Doc alone(xmlNewDoc(BAD_CAST "1.0"));
  // The copy with recursion 1 takes the whole subtree and declares on the new root the namespace
  // inherited from EnvioCFE, as the next check confirms; the signature must hold for that
  // standalone form.
  xmlDocSetRootElement(alone.get(), xmlDocCopyNode(cfes[1], alone.get(), 1));
  const QString aloneText = dump(alone.get());
  EXPECT_TRUE(aloneText.startsWith(QLatin1String("<CFE xmlns=\"http://cfe.dgi.gub.uy\"")));
  EXPECT_TRUE(verifiesText(aloneText)) << aloneText.toStdString();
  QString tampered = aloneText;
  tampered.replace(QLatin1String("<Nro>2</Nro>"), QLatin1String("<Nro>3</Nro>"));
  EXPECT_FALSE(verifiesText(tampered));
}

TEST_F(X509SignerTest, SignXmlReplacesASignatureKeepsLinesAndCarriesIssuerSerial) {
  // KeyInfo now carries the issuer name and serial but no certificate, so only verifyWith can
  // check the result, not verifyByKeyInfo.
  signer.AssignX509Certificate(withKey, false, true);
  const QString text = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ACKSobre version=\"1.0\">\n<Caratula>"
      "<RUCReceptor>210000000018</RUCReceptor></Caratula>\n"
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">vieja</Signature>\n</ACKSobre>");
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(text));
  const QString signedText = signer.SignXml(doc);
  EXPECT_EQ(signedText.count(QLatin1String("<Signature ")), 1);
  EXPECT_FALSE(signedText.contains(QLatin1String("vieja")));
  EXPECT_FALSE(signedText.contains(QLatin1String("<X509Certificate>")));
  // 500 is the decimal form of the serial "01F4".
  EXPECT_TRUE(signedText.contains(QLatin1String("<X509SerialNumber>500</X509SerialNumber>")));
  EXPECT_TRUE(signedText.contains(QLatin1String("CN=CA de Prueba")));
  EXPECT_TRUE(signedText.contains(u'\n'));  // the signature value keeps its lines
  EXPECT_FALSE(signedText.startsWith(QLatin1String("<?xml")));
  Doc parsed = parse(signedText);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(verifyWith(findSignature(xmlDocGetRootElement(parsed.get())), signerCert().get()));
  // The DOM passed in keeps its original root element.
  EXPECT_EQ(doc.documentElement().tagName(), "ACKSobre");
}

TEST_F(X509SignerTest, SignedValuesAreBase64LinesOf64) {
  const QString signedText = signer.SignXml(QStringLiteral("<a><b>x</b></a>"));
  // 16 is the length of "<SignatureValue>", so open points just after that tag.
  const qsizetype open = signedText.indexOf(QLatin1String("<SignatureValue>")) + 16;
  const QString value = signedText.mid(open, signedText.indexOf(QLatin1String("</SignatureValue>")) - open);
  ASSERT_TRUE(value.startsWith(u'\n'));
  // 344 base64 characters carry 256 bytes: 85 full groups of 3 bytes and one last byte, padded,
  // give 86 groups of 4 characters.
  const QStringList lines = value.mid(1).split(u'\n');
  ASSERT_EQ(lines.size(), 7);  // 344 characters: five of 64, one of 24, then the final line feed
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i].size(), 64);
  EXPECT_EQ(lines[5].size(), 24);
  EXPECT_TRUE(lines[6].isEmpty());
  // The line breaks are only inside base64 values; no break is added between tags.
  EXPECT_FALSE(signedText.contains(QLatin1String("<SignedInfo>\n")));  // nothing added between tags
}

TEST_F(X509SignerTest, DgiAndStreamVariants) {
  // SignXmlDGI drops layout like the CFE variant, and the Signature follows the last child of the
  // root.
  const QString dgi = signer.SignXmlDGI(QStringLiteral("<ACKCFE version=\"1.0\">\n\t<Dato>Ñ</Dato>\n</ACKCFE>"));
  EXPECT_FALSE(dgi.contains(u'\n'));
  EXPECT_TRUE(dgi.startsWith(QStringLiteral("<ACKCFE version=\"1.0\"><Dato>Ñ</Dato><Signature")));
  EXPECT_TRUE(verifiesText(dgi));

  // Bytes with no declared encoding and a comment before the root; the output drops both
  // declaration and comment, and the high bytes come out as the Ñ and ú the expected text shows.
  const QByteArray latin1 = "<?xml version=\"1.0\"?><!-- exportación --><DAE><Nombre>\xD1" "and\xFA</Nombre></DAE>";
  const QString dae = signer.SignXml(latin1);
  EXPECT_TRUE(dae.startsWith(QStringLiteral("<DAE><Nombre>Ñandú</Nombre><Signature"))) << dae.toStdString();
  EXPECT_TRUE(verifiesText(dae));
}

TEST_F(X509SignerTest, NoSignatureWithoutAPrivateKey) {
  TX509Signer unassigned;
  TX509Signer keyless;
  keyless.AssignX509Certificate(withoutKey, true, false);
  // Each operation runs on a signer holding only a certificate, which must throw ESignerError with
  // this exact message, and on one never assigned, which only has to throw.
  const std::vector<std::function<QString(TX509Signer&)>> operations = {
      [](TX509Signer& s) { return s.SignXmlEFact(kCfe); },
      [](TX509Signer& s) { return s.SignXml(QStringLiteral("<a/>")); },
      [](TX509Signer& s) { return s.SignXml(QByteArray("<a/>")); },
      [](TX509Signer& s) { return s.SignXmlDGI(QStringLiteral("<a/>")); },
      [](TX509Signer& s) {
        return s.SignSoap(QStringLiteral("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                         "<e:Body/></e:Envelope>"));
      },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    try {
      operations[i](keyless);
      ADD_FAILURE() << "signed without a key: " << i;
    } catch (const ESignerError& e) {
      EXPECT_STREQ(e.what(), "No hay Clave Privada Disponible para firmar.");
    }
    EXPECT_THROW(operations[i](unassigned), ESignerError) << i;
  }
  // A text that is not well-formed is refused with ESignerError even when a key is present.
  EXPECT_THROW(signer.SignXmlEFact(QStringLiteral("<CFE><sin cerrar></CFE>")), ESignerError);

  testenv::dialogs().clear();
  // SignCode reports the missing key through an error dialog and an empty result instead of
  // throwing; clearing the dialogs first makes the single message expected exact.
  EXPECT_EQ(keyless.SignCode("x"), "");  // Cert of a new signer holds nothing
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error),
            QStringList{"No hay Clave Privada Disponible para firmar."});
}

// ---- checked by the command-line verifier and the signature schema ----

// The W3C XML-Signature schema as a Debian package ships it (xmltooling-schemas).
const char* const kDsigSchema = "/usr/share/xml/xmltooling/xmldsig-core-schema.xsd";

// Runs a tool; its exit code and what it said.
std::pair<int, QString> run(const QString& program, const QStringList& args) {
  // Merged channels put the tool's error output in the returned text; a tool that does not finish
  // within 60 seconds, fails to start or crashes yields -1, which fails the exit-code checks.
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {-1, program + " did not run: " + p.errorString()};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

TEST_F(X509SignerTest, WhatIsSignedIsWhatIsSentAndTheSignatureIsSchemaValid) {
  const QString certPem = testenv::writeFile(testenv::tempDir() + "/verifier/signer.pem", pem(signerCert().get()));
  const QString caPem = testenv::writeFile(testenv::tempDir() + "/verifier/ca.pem", pem(caCert().get()));
  // Line breaks and tabs written as references are content; literal ones are layout.
  const QString content = QStringLiteral("<Adenda>uno&#10;dos&#9;tres&#13;cuatro</Adenda><Ref n=\"a&#10;b&#9;>\"/>") +
                          "<Nota>" + QStringLiteral("Ñandú&#10;").repeated(2000) + "</Nota>";
  // The content goes inside CFE after eTck, so it is part of the enveloped document SignXmlEFact
  // signs.
  QString cfe = kCfe;
  cfe.replace(QLatin1String("</eTck>"), "</eTck>\n" + content);
  // The ACK also holds a CDATA section with '<' and a comment, so the DGI and plain variants face
  // those as well.
  const QString ack = "<ACKCFE version=\"1.0\">\n\t" + content + "<![CDATA[x<y]]><!--c--></ACKCFE>";
  const struct {
    const char* name;
    std::function<QString(TX509Signer&)> sign;
    bool oneLine;
  } operations[] = {
      {"SignXmlEFact", [&](TX509Signer& s) { return s.SignXmlEFact(cfe); }, true},
      {"SignXmlDGI", [&](TX509Signer& s) { return s.SignXmlDGI(ack); }, true},
      {"SignXml", [&](TX509Signer& s) { return s.SignXml(ack); }, false},
  };
  // Three operations times three KeyInfo choices give nine signings; file numbers each run's
  // signed file and its separate Signature file alike.
  const struct { bool cert, issuerSerial; } keyInfos[] = {{true, false}, {false, true}, {true, true}};
  int file = 0;
  for (const auto& op : operations) {
    for (const auto& ki : keyInfos) {
      SCOPED_TRACE(
          QStringLiteral("%1 cert=%2 issuerSerial=%3").arg(op.name).arg(ki.cert).arg(ki.issuerSerial).toStdString());
      // Reassigning changes what KeyInfo carries for the signing that follows.
      signer.AssignX509Certificate(withKey, ki.cert, ki.issuerSerial);
      const QString signedText = op.sign(signer);
      // Only SignXmlEFact and SignXmlDGI must give a single line; SignXml keeps breaks in its
      // base64 values.
      if (op.oneLine) {
        EXPECT_FALSE(signedText.contains(u'\n') || signedText.contains(u'\t') || signedText.contains(u'\r'));
      }
      const QString path =
          testenv::writeFile(testenv::tempDir() + QStringLiteral("/verifier/%1.xml").arg(++file), signedText.toUtf8());

      // The content is sent as it came and as it was signed.
      QDomDocument sent;
      ASSERT_TRUE(sent.setContent(signedText)) << signedText.toStdString();
      const QDomElement adenda = sent.documentElement().firstChildElement("Adenda");
      // The character references must read back as the characters they stand for, so the signer
      // may not turn them into layout and drop them.
      EXPECT_EQ(adenda.text(), QStringLiteral("uno\ndos\ttres\rcuatro"));
      EXPECT_EQ(sent.documentElement().firstChildElement("Ref").attribute("n"), QStringLiteral("a\nb\t>"));
      EXPECT_EQ(sent.documentElement().firstChildElement("Nota").text(), QStringLiteral("Ñandú\n").repeated(2000));

      // xmlsec1 is given the signer's certificate as the only key, so this checks the signature
      // value whatever KeyInfo holds.
      const auto [verified, said] =
          run("xmlsec1", {"--verify", "--pubkey-cert-pem", certPem, "--enabled-key-data", "key-name,x509", path});
      EXPECT_EQ(verified, 0) << said.toStdString() << signedText.toStdString();
      if (ki.cert) {
        // The certificate carried in KeyInfo verifies it too, chained to the CA.
        const auto [byKeyInfo, saidKi] =
            run("xmlsec1", {"--verify", "--trusted-pem", caPem, "--verification-time", "2030-06-01 12:00:00", path});
        EXPECT_EQ(byKeyInfo, 0) << saidKi.toStdString();
      }

      // The Signature on its own is valid under the W3C schema.
      Doc doc = parse(signedText);
      ASSERT_TRUE(doc);
      Doc alone(xmlNewDoc(BAD_CAST "1.0"));
      // Only the Signature, copied into its own document, is checked, since the schema describes
      // the DSig elements alone.
      xmlDocSetRootElement(alone.get(), xmlDocCopyNode(findSignature(xmlDocGetRootElement(doc.get())), alone.get(), 1));
      const QString sigPath = testenv::writeFile(testenv::tempDir() + QStringLiteral("/verifier/sig%1.xml").arg(file),
                                                 dump(alone.get()).toUtf8());
      const auto [valid, why] = run("xmllint", {"--noout", "--nonet", "--schema", kDsigSchema, sigPath});
      EXPECT_EQ(valid, 0) << why.toStdString() << dump(alone.get()).toStdString();

      // X509Certificate appears exactly when the cert flag is set.
      EXPECT_EQ(signedText.contains(QLatin1String("<X509Certificate>")), ki.cert);
      if (ki.issuerSerial) {
        EXPECT_TRUE(signedText.contains(
            QLatin1String("<X509IssuerSerial><X509IssuerName>CN=CA de Prueba,O=Autoridad Certificadora,C=UY"
                          "</X509IssuerName><X509SerialNumber>500</X509SerialNumber></X509IssuerSerial>")));
      }
    }
  }
}

// The layout goes once the document is read, as the reader sees it: a tag
// written over several lines stays one tag, a tab or line break inside an
// attribute value is the blank the reader makes of it, and one in a text is
// layout and goes. What is sent is what was signed.
TEST_F(X509SignerTest, LayoutGoesAfterTheDocumentIsRead) {
  QString cfe = kCfe;
  // The Item tag is spread over several lines, and its ref attribute holds a tab, a line feed and
  // a CR LF pair.
  cfe.replace(QLatin1String("<Item>"), QStringLiteral("<Item\n\t\t\tid=\"7\"\n\t\t\tref=\"a\tb\nc\r\nd\">"));
  cfe.replace(QStringLiteral("Café &amp; medialunas"), QStringLiteral("Café &amp;\n\t\t\tmedialunas"));
  const QString signedText = signer.SignXmlEFact(cfe);
  EXPECT_FALSE(signedText.contains(u'\n') || signedText.contains(u'\t') || signedText.contains(u'\r'));

  QDomDocument sent;
  ASSERT_TRUE(sent.setContent(signedText)) << signedText.toStdString();
  const QDomElement item = sent.elementsByTagName("Item").at(0).toElement();
  EXPECT_EQ(item.attribute("id"), "7");
  // The parser turns CR LF into one line feed and every tab or line feed in an attribute into a
  // blank, so "a\tb\nc\r\nd" reads "a b c d", which is what must be signed and sent.
  EXPECT_EQ(item.attribute("ref"), "a b c d");
  // The break and tabs after "&amp;" are layout and go entirely, while the blank before it stays,
  // giving "Café &medialunas".
  EXPECT_EQ(item.firstChildElement("NomItem").text(), QStringLiteral("Café &medialunas"));

  const QString certPem = testenv::writeFile(testenv::tempDir() + "/layout/signer.pem", pem(signerCert().get()));
  const QString path = testenv::writeFile(testenv::tempDir() + "/layout/cfe.xml", signedText.toUtf8());
  const auto [verified, said] =
      run("xmlsec1", {"--verify", "--pubkey-cert-pem", certPem, "--enabled-key-data", "key-name,x509", path});
  EXPECT_EQ(verified, 0) << said.toStdString() << signedText.toStdString();

  // Breaks whose removal would join what may not stand together.
  const struct {
    // Each case holds a break whose plain removal would form "]]>" in text or CDATA, or "--" in a
    // comment; text is what element e must read after signing.
    const char* content;
    const char* text;  // of the element e as sent
  } joins[] = {
      {"<e>a]]\n>b</e>", "a]] >b"},
      {"<e>a]]\n&gt;b</e>", "a]]>b"},
      {"<e><![CDATA[a]]\n>b]]></e>", "a]] >b"},
      {"<e>x<!-- uno -\n- dos --></e>", "x"},
      {"<e>x<?pi uno\ndos?></e>", "x"},
  };
  // In the first and third cases a blank takes the break's place; in the second the break can go
  // because &gt; keeps "]]>" from forming, and comment or PI contents never reach e's text.
  for (const auto& j : joins) {
    SCOPED_TRACE(j.content);
    QString withJoin = kCfe;
    withJoin.replace(QLatin1String("</eTck>"), QLatin1String(j.content) + QLatin1String("</eTck>"));
    const QString joined = signer.SignXmlEFact(withJoin);
    EXPECT_FALSE(joined.contains(u'\n') || joined.contains(u'\t') || joined.contains(u'\r'));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(joined)) << joined.toStdString();
    EXPECT_EQ(doc.elementsByTagName("e").at(0).toElement().text(), QLatin1String(j.text));
    EXPECT_TRUE(verifiesText(joined)) << joined.toStdString();
  }
}

// ---- WS-Security ----

void registerWsuIds(xmlDoc* doc, xmlNode* n) {
  // Walks the siblings and recurses into children; an attribute named Id in any namespace is
  // registered as an ID, so xmlsec can resolve the Reference URI "#Body" to the element that
  // carries it.
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* a = n->properties; a; a = a->next)
      if (a->ns && xmlStrEqual(a->name, BAD_CAST "Id")) {
        xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
        xmlAddID(nullptr, doc, v, a);
        xmlFree(v);
      }
    registerWsuIds(doc, n->children);
  }
}

TEST_F(X509SignerTest, SoapBodySignatureVerifiesWithTheBinaryToken) {
  // The same request with a prefixed SOAP namespace and with a default one; both must be signed.
  const QString envelopes[] = {
      QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "xmlns:urn=\"urn:CFEIntf-ICFE\"><soapenv:Header/><soapenv:Body><urn:EnvioCFE>"
                     "<Cfe>texto &amp; más</Cfe></urn:EnvioCFE></soapenv:Body></soapenv:Envelope>"),
      QStringLiteral("<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
                     "<EnvioCFE xmlns=\"urn:CFEIntf-ICFE\"><Cfe>texto &amp; más</Cfe></EnvioCFE></Body></Envelope>"),
  };
  for (const QString& envelope : envelopes) {
    const QString signedText = signer.SignSoap(envelope);
    Doc doc = parse(signedText);
    ASSERT_TRUE(doc) << signedText.toStdString();
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // IDs are registered before verifying, or the "#Body" reference could not be resolved.
    registerWsuIds(doc.get(), root);
    xmlNode* token = xmlSecFindNode(
        root, BAD_CAST "BinarySecurityToken",
        BAD_CAST "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
    ASSERT_NE(token, nullptr);
    xmlChar* content = xmlNodeGetContent(token);
    // The token holds the certificate as base64 DER, and it must equal the signer's certificate
    // byte for byte.
    const QByteArray tokenDer = QByteArray::fromBase64(reinterpret_cast<const char*>(content));
    xmlFree(content);
    EXPECT_EQ(tokenDer, der(signerCert().get()));
    EXPECT_TRUE(signedText.contains(QLatin1String("mustUnderstand=\"1\"")));
    EXPECT_TRUE(signedText.contains(QLatin1String("<Reference URI=\"#Body\">")));

    const unsigned char* p = reinterpret_cast<const unsigned char*>(tokenDer.constData());
    // d2i_X509 advances p; verifying with the key of the certificate decoded from the token shows
    // the token alone lets a receiver check the signature.
    X509Ptr fromToken(d2i_X509(nullptr, &p, long(tokenDer.size())), &X509_free);
    ASSERT_TRUE(fromToken);
    EXPECT_TRUE(verifyWith(findSignature(root), fromToken.get())) << signedText.toStdString();

    QString tampered = signedText;
    tampered.replace(QStringLiteral("texto &amp; más"), QStringLiteral("texto &amp; menos"));
    Doc bad = parse(tampered);
    // The tampered copy also needs its IDs registered, so a failure comes from the changed body
    // and not from an unresolved reference.
    registerWsuIds(bad.get(), xmlDocGetRootElement(bad.get()));
    EXPECT_FALSE(verifyWith(findSignature(xmlDocGetRootElement(bad.get())), fromToken.get()));
  }
  // A text without a SOAP envelope is refused with ESignerError.
  EXPECT_THROW(signer.SignSoap(QStringLiteral("<NoSoap/>")), ESignerError);
}

// ---- fiscal complement encryption ----

TEST_F(X509SignerTest, FiscalComplementDecryptsBackWithTheAuthorityKey) {
  // The authority certificate is read from DgiCertFile, and its public key is the one the
  // encryption uses.
  signer.DgiCertFile = testenv::writeFile(testenv::tempDir() + "/dgi/cert/dgi.pem", pem(dgiCert().get()));
  const QString data1 = QStringLiteral(
      "<Compl_Fiscal_Data>\n<RUCEmisor>210000000018</RUCEmisor>\n<TipoDocMdte>3</TipoDocMdte>\n<Pais>UY</Pais>\n"
      "<DocMdte>12345672</DocMdte>\n<NombreMdte>José Pérez</NombreMdte>\n</Compl_Fiscal_Data>");
  const QString data2 = QStringLiteral("<Compl_Fiscal_Data><NombreMdte>Segundo Mandante</NombreMdte></Compl_Fiscal_Data>");
  // Only the first Compl_Fiscal_Data under the first node is encrypted; a
  // later one, or one under a later node, goes as it is.
  const QString otro = QStringLiteral("<Otro>") + data2 + QStringLiteral("</Otro>");
  // text is the input, clear is what decryption must give back with layout removed, and visible is
  // the part that must stay readable in the encrypted output.
  const struct {
    QString text, clear, visible;
  } cases[] = {
      {"<Compl_Fiscal>\n" + data1 + "\n</Compl_Fiscal>", "<Compl_Fiscal>" + withoutBreaks(data1) + "</Compl_Fiscal>", ""},
      {"<Compl_Fiscal>" + data1 + data2 + "</Compl_Fiscal>",
       "<Compl_Fiscal>" + withoutBreaks(data1) + data2 + "</Compl_Fiscal>", data2},
      {"<Compl_Fiscal>" + otro + data1 + "</Compl_Fiscal>",
       "<Compl_Fiscal>" + otro + withoutBreaks(data1) + "</Compl_Fiscal>", otro},
  };
  for (const auto& k : cases) {
    const QString encrypted = signer.Encrypt_Complemento(k.text);
    EXPECT_FALSE(encrypted.contains(u'\n'));
    // "Mandante" occurs only in data2, so it shows up exactly when a readable part is expected.
    EXPECT_EQ(encrypted.contains(QLatin1String("Mandante")), !k.visible.isEmpty());
    if (!k.visible.isEmpty()) {
      EXPECT_TRUE(encrypted.contains(k.visible)) << encrypted.toStdString();
    }
    EXPECT_EQ(encrypted.count(QLatin1String("<EncryptedData ")), 1);
    EXPECT_FALSE(encrypted.contains(QStringLiteral("Pérez")));
    // Only in the third case does the readable part come before the EncryptedData.
    const QString before = k.visible == otro ? otro : QString();
    EXPECT_TRUE(encrypted.startsWith("<Compl_Fiscal>" + before +
                                     "<EncryptedData xmlns=\"http://www.w3.org/2001/04/xmlenc#\" "
                                     "Type=\"http://www.w3.org/2001/04/xmlenc#Element\">"))
        << encrypted.toStdString();
    EXPECT_TRUE(encrypted.contains(QLatin1String("xmlenc#tripledes-cbc")));
    EXPECT_TRUE(encrypted.contains(QLatin1String("xmlenc#rsa-1_5")));
    EXPECT_TRUE(encrypted.contains(QLatin1String("Recipient=\"name:CERT_DGI_EFACTURA\"")));
    EXPECT_TRUE(
        encrypted.contains(QLatin1String("<KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
                                         "<KeyName>CERT_DGI_EFACTURA</KeyName></KeyInfo>")));
    // Decryption must put data1 back where it was, so the whole text matches clear.
    EXPECT_EQ(withoutBreaks(decrypt(encrypted)), k.clear);
  }
  // Each encryption has its own key.
  EXPECT_NE(signer.Encrypt_Complemento(cases[0].text), signer.Encrypt_Complemento(cases[0].text));
}

TEST_F(X509SignerTest, FiscalComplementNeverGoesOutWithoutTheAuthorityCertificate) {
  // With no file at that path the error text must name the path.
  signer.DgiCertFile = testenv::tempDir() + "/no/such/dgi.pem";
  try {
    signer.Encrypt_Complemento("<Compl_Fiscal><Compl_Fiscal_Data/></Compl_Fiscal>");
    ADD_FAILURE() << "encrypted without a certificate";
  } catch (const ESignerError& e) {
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(signer.DgiCertFile), -1);
  }
  // A file that holds no certificate is refused.
  signer.DgiCertFile = testenv::writeFile(testenv::tempDir() + "/bad.pem", "no es un certificado");
  EXPECT_THROW(signer.Encrypt_Complemento("<Compl_Fiscal><Compl_Fiscal_Data/></Compl_Fiscal>"), ESignerError);
  signer.DgiCertFile = testenv::writeFile(testenv::tempDir() + "/dgi.pem", pem(dgiCert().get()));
  // With a valid certificate, a Compl_Fiscal without any Compl_Fiscal_Data is still refused.
  EXPECT_THROW(signer.Encrypt_Complemento("<Compl_Fiscal/>"), ESignerError);
}

// ---- certificate in a signature ----

TEST_F(X509SignerTest, CertificateReadBackFromASignature) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(signer.SignXmlEFact(kCfe)));
  // The result is the base64 of the certificate carried in the signature's KeyInfo.
  const QString b64 = signer.GetSignCertificateEnc(doc.documentElement());
  EXPECT_EQ(QByteArray::fromBase64(b64.toLatin1()), der(signerCert().get()));

  // A "+" that a form post turned into a blank is put back.
  QDomElement certNode = doc.documentElement()
                             .firstChildElement("Signature")
                             .firstChildElement("KeyInfo")
                             .firstChildElement("X509Data")
                             .firstChildElement("X509Certificate");
  // Asserting that a '+' exists makes sure the blank substitution below really changes the value.
  ASSERT_TRUE(b64.contains(u'+'));
  certNode.firstChild().setNodeValue(QString(b64).replace(u'+', u' '));
  // X509CertOnXml returns an owned certificate, or null when none is found.
  std::unique_ptr<TX509Certificate> cert = TX509Signer::X509CertOnXml(doc.documentElement());
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->cert.der(), der(signerCert().get()));
  EXPECT_EQ(cert->SerialNumberDec(), "500");

  // The first X509Data of the last KeyInfo, and its first X509Certificate.
  const QString signerB64 = QString::fromLatin1(der(signerCert().get()).toBase64());
  const QString caB64 = QString::fromLatin1(der(caCert().get()).toBase64());
  const auto data = [](const QStringList& certs) {
    return "<X509Data><X509Certificate>" + certs.join("</X509Certificate><X509Certificate>") +
           "</X509Certificate></X509Data>";
  };
  // In the first text the last KeyInfo (prefixed) starts with the signer's X509Data; in the second
  // one X509Data lists the signer before the CA; the signer must be read in both.
  const QString keyInfos[] = {
      "<KeyInfo>" + data({caB64}) + "</KeyInfo><ds:KeyInfo>" + data({signerB64}) + data({caB64}) + "</ds:KeyInfo>",
      "<KeyInfo>" + data({signerB64, caB64}) + "</KeyInfo>",
  };

  for (const QString& keyInfo : keyInfos) {
    QDomDocument two;
    ASSERT_TRUE(two.setContent("<CFE><Signature>" + keyInfo + "</Signature></CFE>"));
    std::unique_ptr<TX509Certificate> first = TX509Signer::X509CertOnXml(two.documentElement());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cert.der(), der(signerCert().get()));
  }

  QDomDocument none;
  ASSERT_TRUE(none.setContent(QStringLiteral("<CFE><Signature><KeyInfo/></Signature></CFE>")));
  // Without any certificate the reader gives null and the base64 form is empty.
  EXPECT_EQ(TX509Signer::X509CertOnXml(none.documentElement()), nullptr);
  EXPECT_EQ(signer.GetSignCertificateEnc(none.documentElement()), "");
}

TEST_F(X509SignerTest, IssuerInfoOfTheAssignedCertificate) {
  signer.AssignCert(withKey);
  EXPECT_EQ(signer.X509Cert().SerialNumberDec(), "500");
  // Tags are separated by CR LF, the issuer name is only the CN value, and the serial is the
  // decimal 500.
  EXPECT_EQ(signer.get_Issuer_Info_node(),
            "<KeyInfo>\r\n<X509Data>\r\n<X509IssuerSerial>\r\n<X509IssuerName>CA de Prueba</X509IssuerName>\r\n"
            "<X509SerialNumber>500</X509SerialNumber>\r\n</X509IssuerSerial>\r\n</X509Data>\r\n</KeyInfo>");
}

// ---- digests, text routines, own canonical form ----

TEST(X509SignerText, DigestsOfKnownVectors) {
  // Known SHA-1 and MD5 values in base64 and hexadecimal; the empty input checks the zero-length
  // case.
  const struct {
    QString input, sha1, md5b64, md5hex;
  } cases[] = {
      {"abc", "nwT0GoSFFBYgUOPWjBp6u0QdwrU=", "zhRzz4DGs/2o49/ABq3DFQ==", "900150983cd24fb0d6963f7d28e17f72"},
      {"", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=", "1B2M2Y8AsgTpgAmY7PhCfg==", "d41d8cd98f00b204e9800998ecf8427e"},
      {"ñandú €", "WO8FUpmFCFsN/rEeCvcKym7lKZA=", "mU1t1BNf/3VW1HApD+rdFA==", ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(TX509Signer::sha1ENC(k.input), k.sha1) << k.input.toStdString();
    EXPECT_EQ(TX509Signer::md5ENC(k.input), k.md5b64) << k.input.toStdString();
    // The hex MD5 of the non-ASCII case is left out, since md5 treats those characters as "?".
    if (!k.md5hex.isEmpty()) {
      EXPECT_EQ(TX509Signer::md5(k.input), k.md5hex);
    }
  }
  // Characters outside 7-bit ASCII count as "?".
  EXPECT_EQ(TX509Signer::md5("ñandú"), "52c50d99fe597830e89efda4c15210b9");
  TX509Signer s;
  const QByteArray ansi = platform::toAnsi("abc");
  // Sha1Body hashes the bytes as given, and ANSI "abc" is the same three bytes, so its digest
  // equals that of sha1ENC("abc").
  EXPECT_EQ(s.Sha1Body(ansi), "nwT0GoSFFBYgUOPWjBp6u0QdwrU=");
  // Each character is written as two bytes, low byte first: 'a' then U+00F1.
  EXPECT_EQ(Str_a_Stream("añ"), QByteArray("a\0\xF1\0", 4));
  // Upper-case hexadecimal with a blank after every byte, the last one included.
  EXPECT_EQ(Bytes_a_Hex(QByteArray("\x01\xAB\xff", 3)), "01 AB FF ");
  EXPECT_EQ(s.Decode("w7Fh"), QString::fromUtf8("Ã±a"));  // bytes C3 B1 61 in the ANSI code page
  // A null stream gives an empty string.
  EXPECT_EQ(s.MemoryStreamToString(nullptr), "");
}

TEST(X509SignerText, LatinCharactersBecomeReferences) {
  const struct {
    QString in, out;
  } cases[] = {
      {"ñ", "&#241;"},
      {"Ñandú ¡sí!", "&#209;and&#250; &#161;s&#237;!"},
      {QString(QChar(0xAD)) + QChar(0xA0) + "ÿ€", QString(QChar(0xAD)) + QChar(0xA0) + "&#255;€"},
  };
  // The listed characters from U+00A1 to U+00FF become decimal references, such as ¡ as &#161; and
  // ñ as &#241;, while U+00A0, U+00AD and € stay as they are.
  for (const auto& k : cases) EXPECT_EQ(TX509Signer::EscXmlFirmaIso(k.in), k.out);
}

TEST(X509SignerText, OwnCanonicalForm) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<r xmlns:z=\"urn:z\" b=\"2\" a=\"1\" xmlns=\"urn:r\"><t c=\"x&quot;y&#9;z\">uno&#13;&#10;dos&#13;tres</t>"
      "<e/><v></v><n xmlns=\"urn:n\" B=\"b\" a=\"a\"><m>1 &lt; 2 &amp; 3</m></n></r>")));
  const QDomElement root = doc.documentElement();
  // Declarations come first, the default one before prefixed ones, then attributes with a before b
  // and a before B; the tab reference in an attribute is written as a blank, CR LF and a lone CR
  // in text become line feeds, and empty elements get an end tag.
  EXPECT_EQ(Nodo_C14N(root, false),
            "<r xmlns=\"urn:r\" xmlns:z=\"urn:z\" a=\"1\" b=\"2\"><t c=\"x&quot;y z\">uno\ndos\ntres</t>"
            "<e></e><v></v><n xmlns=\"urn:n\" a=\"a\" B=\"b\"><m>1 &lt; 2 &amp; 3</m></n></r>");
  // Only the document element keeps its declarations when they are omitted.
  EXPECT_EQ(Nodo_C14N(root, true),
            "<r xmlns=\"urn:r\" xmlns:z=\"urn:z\" a=\"1\" b=\"2\"><t c=\"x&quot;y z\">uno\ndos\ntres</t>"
            "<e></e><v></v><n a=\"a\" B=\"b\"><m>1 &lt; 2 &amp; 3</m></n></r>");
  // Nodo_C14N_Vacios writes an empty element in the self-closing form.
  EXPECT_EQ(Nodo_C14N_Vacios(root.firstChildElement("e"), false), "<e/>");

  // A document parsed with namespaces writes the same, names with their
  // prefixes and the document element with its declarations.
  const QString sources[] = {
      "<r xmlns:z=\"urn:z\" b=\"2\" a=\"1\" xmlns=\"urn:r\"><t z:c=\"1\">x</t><n xmlns=\"urn:n\" "
      "B=\"b\"><m>1</m></n></r>",
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo Id=\"x\"/></ds:Signature>",
      "<CFE xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\"><eTck><Nro>1</Nro></eTck><u xmlns=\"\"/></CFE>",
  };
  // Reading the same text with or without namespace processing must give identical output from
  // both routines and for both omit settings.
  for (const QString& source : sources) {
    QDomDocument plain, withNs;
    ASSERT_TRUE(plain.setContent(source));
    ASSERT_TRUE(withNs.setContent(source, true));
    for (bool omit : {false, true}) {
      EXPECT_EQ(Nodo_C14N(withNs.documentElement(), omit).toStdString(),
                Nodo_C14N(plain.documentElement(), omit).toStdString());
      EXPECT_EQ(Nodo_C14N_Vacios(withNs.documentElement(), omit).toStdString(),
                Nodo_C14N_Vacios(plain.documentElement(), omit).toStdString());
    }
  }
  QDomDocument withNs;
  ASSERT_TRUE(withNs.setContent(sources[0], true));
  EXPECT_EQ(Nodo_C14N(withNs.documentElement(), true),
            "<r xmlns=\"urn:r\" xmlns:z=\"urn:z\" a=\"1\" b=\"2\"><t z:c=\"1\">x</t><n B=\"b\"><m>1</m></n></r>");
  // Both e and v are written self-closed, although v was written with an end tag.
  EXPECT_EQ(Nodo_C14N_Vacios(root, false).count(QLatin1String("/>")), 2);
  TX509Signer s;
  // HashNode digests the self-closing form, not the Nodo_C14N one.
  EXPECT_EQ(s.HashNode(root), TX509Signer::sha1ENC(Nodo_C14N_Vacios(root, false)));
}

TEST(X509SignerText, SignatureSkeletons) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral("<DAE id=\"d1\"><Dato>x</Dato></DAE>")));
  // The expected digest is SHA-1 in base64 of the element's canonical form with quotes escaped,
  // taken before any Signature is added.
  const QString digest =
      TX509Signer::sha1ENC(Escapo_Xml_Comillas(Nodo_C14N(doc.documentElement(), false)));
  TX509Signer s;
  // The Signature carries SignedInfo with the digest but no SignatureValue, and the comparison
  // covers the whole text.
  const QString out = s.AddSignedInfo(doc, "#d1");
  EXPECT_EQ(out,
            "<DAE id=\"d1\"><Dato>x</Dato><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
            "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></CanonicalizationMethod>"
            "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"></SignatureMethod>"
            "<Reference URI=\"#d1\"><Transforms><Transform "
            "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"></Transform></Transforms>"
            "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></DigestMethod>"
            "<DigestValue>" +
                digest + "</DigestValue></Reference></SignedInfo></Signature></DAE>");

  QDomDocument dae;
  ASSERT_TRUE(dae.setContent(QStringLiteral("<DAE><Dato>x</Dato></DAE>")));
  // Serialized without indentation before AddSignedInfoDAE changes the document, because the
  // digest covers that text, trimmed.
  const QString before = dae.toString(-1);
  const QString text = s.AddSignedInfoDAE(dae);
  EXPECT_TRUE(text.contains(QLatin1String("<Reference URI=\"\">")));
  EXPECT_TRUE(text.contains("<DigestValue>" + TX509Signer::sha1ENC(Trim(before)) + "</DigestValue>"));
  EXPECT_FALSE(text.contains(QLatin1String("SignatureValue")));
}

TEST(X509SignerText, SoapEnvelopesOfTheServices) {
  TX509Signer s;
  // The XML travels inside a CDATA section in Datain/xmlData, under an element named by the
  // operation and in the given namespace.
  EXPECT_EQ(s.create_ENV_DGI("<CFE>a</CFE>", "EnvioCFE", "urn:x"),
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<SOAP-ENV:Body><EnvioCFE xmlns=\"urn:x\"><Datain><xmlData><![CDATA[<CFE>a</CFE>]]></xmlData></Datain>"
            "</EnvioCFE></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  // An empty namespace gives the operation element no xmlns.
  EXPECT_TRUE(s.create_ENV_DGI("x", "Op", "").contains(QLatin1String("<SOAP-ENV:Body><Op><Datain>")));
  // A text holding the end of a CDATA section still arrives whole.
  for (const QString& source : {QStringLiteral("a]]>b"), QStringLiteral("<x>&amp;</x>")}) {
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(s.create_ENV_DGI(source, "Op", "")));
    // The text must come back whole even when it holds "]]>", which would end a single CDATA
    // section early, or markup.
    EXPECT_EQ(doc.documentElement().firstChildElement().firstChildElement().text(), source);
    QDomDocument rade;
    // Parsed with namespaces so the Add element's namespace URI and local name can be checked.
    ASSERT_TRUE(rade.setContent(s.create_ENV_RADE(source), true));
    const QDomElement add = rade.documentElement().firstChildElement().firstChildElement();
    EXPECT_EQ(add.namespaceURI(), "urn:WSRadeIntf-IWSRade");
    EXPECT_EQ(add.localName(), "Add");
    EXPECT_EQ(add.firstChildElement("Data").text(), source);
  }
  // The RADE envelope sets encodingStyle on the Body and types Data as xsd:string.
  EXPECT_TRUE(s.create_ENV_RADE("x").contains(
      QLatin1String("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                    "<NS1:Add xmlns:NS1=\"urn:WSRadeIntf-IWSRade\"><Data xsi:type=\"xsd:string\">x</Data>"
                    "</NS1:Add></SOAP-ENV:Body></SOAP-ENV:Envelope>")));
}

}  // namespace
