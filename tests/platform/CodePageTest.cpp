#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTrips) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  const QString text = platform::fromAnsi(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(platform::toAnsi(text), all);
  EXPECT_EQ(text.at(0x80), QChar(0x20AC));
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
  EXPECT_EQ(platform::decodeText("\xC3\xB1"), QString::fromUtf8("Ã±"));
}

TEST(CodePage, LinesSplitLikeAWindowsTextList) {
  struct Case { const char* text; QStringList lines; };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::splitLines(c.text), c.lines) << c.text;
  EXPECT_EQ(platform::joinLinesAnsi({"ñ", ""}), QByteArray("\xF1\r\n\r\n"));
}
