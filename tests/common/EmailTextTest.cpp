// Header texts and connection choices of the mail unit, without a server.
#include "common/obj_EMail.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Decodes a run of "=?UTF-8?B?...?=" words as a mail reader would.
QString decodeWords(const QByteArray& header) {
  QByteArray bytes;
  for (QByteArray word : header.split(' ')) {
    word = word.trimmed();
    EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
    // mid(10, size - 12) strips the 10-character "=?UTF-8?B?" prefix and the 2-character "?="
    // suffix. The bytes of all words are joined and decoded once.
    bytes += QByteArray::fromBase64(word.mid(10, word.size() - 12));
  }
  return QString::fromUtf8(bytes);
}

TEST(EmailTextTest, NonAsciiHeaderTextBecomesShortEncodedWords) {
  // Text that is plain ASCII passes through unchanged.
  EXPECT_EQ(mailtext::encodeHeaderText(QStringLiteral("Factura Electronica - Doc: 12")),
            QByteArray("Factura Electronica - Doc: 12"));
  // Long enough to need several words; "ñ" and an emoji must not be cut in half.
  const QString subject = QStringLiteral("Factura Electrónica - Compañía Ñandú 🧾 ").repeated(4);
  const QByteArray encoded = mailtext::encodeHeaderText(subject);
  // Each folded line stays within 75 characters, the encoded-word limit, and every byte is 7-bit.
  for (const QByteArray& line : encoded.split('\n')) EXPECT_LE(line.trimmed().size(), 75);
  for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 128);
  // Removing the CRLF folds and decoding must give back the exact subject, which only holds if no
  // word split a character.
  EXPECT_EQ(decodeWords(QByteArray(encoded).replace("\r\n", "")), subject);
}

TEST(EmailTextTest, LineBreaksNeverReachTheHeaders) {
  // CR and LF in a subject, address or name must vanish from the output, so no text can start a
  // new header line. The forged address must not become a bracketed address either.
  const QByteArray subject = mailtext::encodeHeaderText(QStringLiteral("Hola\r\nBcc: espia@x.test"));
  EXPECT_FALSE(subject.contains('\r') || subject.contains('\n'));
  const QByteArray address =
      mailtext::formatAddress({QStringLiteral("a@x.test>\r\nBcc: espia@x.test"), QStringLiteral("Ana\r\nX: y")});
  EXPECT_FALSE(address.contains('\r') || address.contains('\n'));
  EXPECT_FALSE(address.contains("<espia"));
}

TEST(EmailTextTest, AddressFormats) {
  struct Case {
    QString address, name;
    QByteArray expected;
  } cases[] = {
      {QStringLiteral("a@x.test"), QString(), "a@x.test"},
      {QStringLiteral(" a@x.test "), QStringLiteral("a@x.test"), "a@x.test"},
      {QStringLiteral("a@x.test"), QStringLiteral("Ana Gomez"), "\"Ana Gomez\" <a@x.test>"},
      {QStringLiteral("a@x.test"), QStringLiteral("Ana \"La\" Gomez"), "\"Ana \\\"La\\\" Gomez\" <a@x.test>"},
  };
  // Per the table, an empty name or one equal to the address yields the bare trimmed address. An
  // ASCII name is quoted, with its inner quotes backslash-escaped.
  for (const Case& c : cases) EXPECT_EQ(mailtext::formatAddress({c.address, c.name}), c.expected) << c.expected.constData();
  const QByteArray named = mailtext::formatAddress({QStringLiteral("j@x.test"), QStringLiteral("José Peña")});
  ASSERT_TRUE(named.endsWith(" <j@x.test>"));
  EXPECT_EQ(decodeWords(named.left(named.size() - 11)), QStringLiteral("José Peña"));
}

TEST(EmailTextTest, DateIsEnglishWithTheOffset) {
  const QDateTime when(QDate(2024, 3, 5), QTime(9, 1, 2), QTimeZone(-3 * 3600));
  // Day and month names are English, and the offset is written as sign, hours and minutes, so
  // +5:30 gives +0530.
  EXPECT_EQ(mailtext::formatDate(when), QByteArray("Tue, 05 Mar 2024 09:01:02 -0300"));
  const QDateTime east(QDate(2023, 12, 31), QTime(23, 59, 59), QTimeZone(5 * 3600 + 1800));
  EXPECT_EQ(mailtext::formatDate(east), QByteArray("Sun, 31 Dec 2023 23:59:59 +0530"));
}

TEST(EmailTextTest, RecipientListsKeepOrderAndClear) {
  TEmailMessage m;
  m.CC.Add() = {QStringLiteral("uno@x.test"), QStringLiteral("Uno")};
  m.CC.Add() = {QStringLiteral("dos@x.test"), QStringLiteral("Dos")};
  ASSERT_EQ(m.CC.Count(), 2);
  EXPECT_EQ(m.CC.Get_item(0).Address, QStringLiteral("uno@x.test"));
  EXPECT_EQ(m.CC.Get_item(1).Name, QStringLiteral("Dos"));
  // Reading past the last item throws out_of_range.
  EXPECT_THROW(m.CC.Get_item(2), std::out_of_range);
  m.From() = {QStringLiteral("yo@x.test"), QStringLiteral("Yo")};
  m.setSubject(QStringLiteral("s"));
  m.AddAttachment(QStringLiteral("/tmp/x/101A0000000001.pdf"));
  // AddAttachment stores only the file's base name.
  EXPECT_EQ(m.MessageParts().first().FileName, QStringLiteral("101A0000000001.pdf"));
  // Clear empties the lists, sender, subject and parts alike.
  m.Clear();
  EXPECT_EQ(m.CC.Count(), 0);
  EXPECT_TRUE(m.From().Address.isEmpty() && m.From().Name.isEmpty() && m.Subject().isEmpty());
  EXPECT_TRUE(m.MessageParts().isEmpty());
}

using Mode = TEmail::Transport::Mode;

// The method follows from seguridad alone. Per the table, mode is Plain for 0, Implicit for 1 to 3
// and Explicit for 4 to 6, and the method is compared only when TLS is used. Any nonzero
// autenticacion turns login on.
TEST(EmailTextTest, SecurityChoicesGiveTransport) {
  struct Case {
    int seguridad;
    TSslMethod method;
    Mode mode;
  } cases[] = {
      {0, TSslMethod::TLSv1, Mode::Plain},        {1, TSslMethod::SSLv2, Mode::Implicit},
      {2, TSslMethod::SSLv23, Mode::Implicit},    {3, TSslMethod::SSLv3, Mode::Implicit},
      {4, TSslMethod::TLSv1, Mode::Explicit},     {5, TSslMethod::TLSv1_1, Mode::Explicit},
      {6, TSslMethod::TLSv1_2, Mode::Explicit},
  };
  for (const Case& c : cases) {
    TEmail mail;
    mail.setSeguridad(c.seguridad);
    EXPECT_EQ(TEmail::GetMethod(c.seguridad), c.method) << c.seguridad;
    mail.setMethod(TEmail::GetMethod(c.seguridad));
    EXPECT_EQ(mail.UseSecurity(), c.seguridad != 0) << c.seguridad;
    mail.SetParameters();
    EXPECT_EQ(mail.Applied().mode, c.mode) << c.seguridad;
    if (c.mode != Mode::Plain) {
      EXPECT_EQ(mail.Applied().method, c.method) << c.seguridad;
    }
  }
  TEmail mail;
  for (int auth : {0, 1, 2}) {
    mail.setAutenticacion(auth);
    mail.SetParameters();
    EXPECT_EQ(mail.Applied().login, auth != 0) << auth;
  }
}

// A preset sets mode and method together as the table lists, always with login on, and
// ConnectionSetting reads the preset back.
TEST(EmailTextTest, ConnectionPresets) {
  struct Case {
    int preset;
    Mode mode;
    TSslMethod method;
  } cases[] = {{0, Mode::Plain, TSslMethod::TLSv1},
               {1, Mode::Implicit, TSslMethod::SSLv23},
               {2, Mode::Explicit, TSslMethod::TLSv1},
               {3, Mode::Explicit, TSslMethod::TLSv1_2}};
  for (const Case& c : cases) {
    TEmail mail;
    mail.setConnectionSetting(c.preset);
    EXPECT_EQ(mail.ConnectionSetting(), c.preset);
    EXPECT_EQ(mail.Applied().mode, c.mode) << c.preset;
    EXPECT_EQ(mail.Applied().method, c.method) << c.preset;
    EXPECT_TRUE(mail.Applied().login) << c.preset;
  }
}

}  // namespace
