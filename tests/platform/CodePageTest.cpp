/*
 * Tests the text conversions of the platform code: ANSI bytes to text and back, decoding that
 * honours byte-order marks, splitting and joining lines, and detecting a file's encoding so it can
 * be written back unchanged. Each test feeds literal bytes to one function and compares the result
 * with an expected value.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTrips) {
  QByteArray all;
  // All 256 byte values in order, so index i of the decoded text comes from byte i.
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  const QString text = platform::fromAnsi(all);
  // One character per byte is what lets the index checks below line up with byte values.
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(platform::toAnsi(text), all);
  EXPECT_EQ(text.at(0x80), QChar(0x20AC));
  // A byte with no character of its own still decodes to the code point of the same number, so it
  // round-trips.
  EXPECT_EQ(text.at(0x81), QChar(0x0081));
  EXPECT_EQ(text.at(0xF1), QChar(u'ñ'));
}

TEST(CodePage, CharactersOutsideBecomeQuestionMarks) {
  EXPECT_EQ(platform::toAnsi(QString::fromUtf8("a€ñ\u0101\u4e2d")), QByteArray("a\x80\xF1??"));
}

TEST(CodePage, DecodeHonoursByteOrderMarks) {
  EXPECT_EQ(platform::decodeText("\xEF\xBB\xBF\xC3\xB1"), QString::fromUtf8("ñ"));
  EXPECT_EQ(platform::decodeText(QByteArray("\xFF\xFE\xF1\x00", 4)), QString::fromUtf8("ñ"));
  EXPECT_EQ(platform::decodeText(QByteArray("\xFE\xFF\x00\xF1", 4)), QString::fromUtf8("ñ"));
  // Without a mark the bytes are read as ANSI, so UTF-8's two bytes for ñ become two characters.
  EXPECT_EQ(platform::decodeText("\xC3\xB1"), QString::fromUtf8("Ã±"));
}

TEST(CodePage, LinesSplitLikeAWindowsTextList) {
  struct Case { const char* text; QStringList lines; };
  // A trailing line end adds no empty line, while "\n" alone yields one empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::splitLines(c.text), c.lines) << c.text;
  // Every line, the last included, ends in CR LF, and ñ is written as its single ANSI byte.
  EXPECT_EQ(platform::joinLinesAnsi({"ñ", ""}), QByteArray("\xF1\r\n\r\n"));
}

// A file is decoded as it was written: its byte-order mark, else UTF-8 when
// every byte sequence is UTF-8, else the ANSI code page; and written back in
// the same encoding it reads back the same.
TEST(CodePage, FilesDecodeAsTheyWereWrittenAndEncodeBackTheSame) {
  using platform::TextEncoding;
  const QString texto = QString::fromUtf8("Facturación €");
  struct Case {
    const char* name;
    QByteArray bytes;
    TextEncoding encoding;
    QString text;
    // False when some bytes could not be read in the chosen encoding and were replaced with
    // U+FFFD.
    bool exact;
  } cases[] = {
      {"ANSI", QByteArray("Facturaci\xF3n \x80"), TextEncoding::Ansi, texto, true},
      {"ASCII", QByteArray("REGEDIT4"), TextEncoding::Utf8, "REGEDIT4", true},
      {"empty", QByteArray(), TextEncoding::Utf8, "", true},
      {"UTF-8", QByteArray("Facturaci\xC3\xB3n \xE2\x82\xAC"), TextEncoding::Utf8, texto, true},
      {"UTF-8 surrogate", QByteArray("\xED\xA0\x80"), TextEncoding::Ansi, platform::fromAnsi("\xED\xA0\x80"), true},
      {"UTF-8 mark",
       QByteArray("\xEF\xBB\xBF"
                  "Facturaci\xC3\xB3n \xE2\x82\xAC"),
       TextEncoding::Utf8Bom, texto, true},
      {"UTF-16LE mark", QByteArray("\xFF\xFE\x46\x00\xE9\x00", 6), TextEncoding::Utf16LE, QString::fromUtf8("Fé"),
       true},
      {"UTF-16BE mark", QByteArray("\xFE\xFF\x00\x46\x00\xE9", 6), TextEncoding::Utf16BE, QString::fromUtf8("Fé"),
       true},
      // A second mark is text of the file, not another mark.
      {"UTF-8 mark twice", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx"), TextEncoding::Utf8Bom, QChar(0xFEFF) + QString("x"),
       true},
      {"UTF-16LE mark twice", QByteArray("\xFF\xFE\xFF\xFE\x78\x00", 6), TextEncoding::Utf16LE,
       QChar(0xFEFF) + QString("x"), true},
      // Bytes the mark's encoding cannot read are not taken silently.
      {"UTF-8 mark, ANSI byte",
       QByteArray("\xEF\xBB\xBF"
                  "Facturaci\xF3n"),
       TextEncoding::Utf8Bom, QString::fromUtf8("Facturaci\uFFFDn"), false},
      {"UTF-16LE mark, odd byte", QByteArray("\xFF\xFE\x46\x00\xE9", 5), TextEncoding::Utf16LE,
       QString::fromUtf8("F\uFFFD"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::DecodedText d = platform::decodeAsWritten(c.bytes);
    EXPECT_EQ(d.encoding, c.encoding);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.exact, c.exact);
    // Only an exact decode must encode back to the identical bytes; a replaced byte cannot come
    // back.
    if (c.exact) {
      EXPECT_EQ(platform::encodeAs(d.text, d.encoding), c.bytes);
    }
  }
}
