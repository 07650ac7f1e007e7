#include "common/Funciones.h"
#include "common/Funciones_Xml.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  QString in;
  int max;
  QString out;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.in.toStdString() << "\"/" << c.max; }

}  // namespace

TEST(FuncionesTexto, TrimAndUpperAscii) {
  EXPECT_EQ(Trim(QString(" \t\x01 a b \r\n\x1F")), "a b");
  EXPECT_EQ(Trim(QString::fromUtf16(u"\u00A0a\u00A0")), QString::fromUtf16(u"\u00A0a\u00A0"));  // above U+0020
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(UpperAscii(QString::fromUtf16(u"niño-ábc:xyz")), QString::fromUtf16(u"NIñO-áBC:XYZ"));
}

TEST(FuncionesTexto, DoyCampoSplitsOnSeparatorQuotesAndBar) {
  struct Case {
    QString text;
    int index;
    char sep;
    bool trim;
    QString out;
  } cases[] = {
      {"a~b~c", 2, '~', false, "b"},
      {"a~b~c", 3, '~', false, "c"},
      {"x~\"a~b\"~y", 2, '~', false, "a~b"},  // quoted separator stays, quotes go
      {"x~\"a~b\"~y", 3, '~', false, "y"},
      {"\"a|b\"~c", 1, '~', false, "a"},  // "|" splits even inside quotes
      {"\"a|b\"~c", 2, '~', false, "b"},
      {"\"a|b\"~c", 3, '~', false, "c"},
      {"a|b", 2, '~', false, "b"},
      {"a~b~", 2, '~', false, "b"},
      {"a~b~", 3, '~', false, ""},  // trailing separator: empty last field
      {"a~b", 3, '~', false, ""},   // past the end
      {"a~b", 0, '~', false, ""},   // index below 1
      {"a~b", -4, '~', false, ""},
      {"", 1, '~', false, ""},
      {" a ~ b ", 2, '~', true, "b"},
      {" a ~ b ", 2, '~', false, " b "},
      {"a\"b\"c~d", 1, '~', false, "abc"},
      {"ns:Nro:x", 2, ':', false, "Nro"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Doy_Campo(c.text, c.index, QChar(c.sep), c.trim), c.out) << c.text.toStdString() << " #" << c.index;
}

TEST(FuncionesTexto, ReemplazoStrFlags) {
  struct Case {
    QString text, pattern, replacement;
    int flags;
    QString out;
  } cases[] = {
      {"a-b-c", "-", "+", 0, "a+b-c"},  // only the first
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"Hola hola HOLA", "HOLA", "x", rfReplaceAll, "Hola hola x"},
      {"Hola hola HOLA", "HOLA", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
      {"Hola hola", "HOLA", "x", rfIgnoreCase, "x hola"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},  // no overlap
      {"aa", "a", "aa", rfReplaceAll, "aaaa"},  // replacements are not rescanned
      {QString::fromUtf16(u"Ñ ñ"), QString::fromUtf16(u"ñ"), "n", rfReplaceAll | rfIgnoreCase,
       QString::fromUtf16(u"Ñ n")},  // only ASCII folds
      {"abc", "", "x", rfReplaceAll, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Reemplazo_Str(c.text, c.pattern, c.replacement, c.flags), c.out) << c.text.toStdString();
}

TEST(FuncionesTexto, EscapoXmlEscapesDropsAndCutsWholeEntities) {
  const TextCase cases[] = {
        TextCase{"a&&b", 0, "a&amp;&amp;b"}, TextCase{"<'\">", 0, "&lt;&apos;\"&gt;"},
        TextCase{"&amp;", 0, "&amp;amp;"},  // text, not markup: escaped again
        TextCase{QString::fromUtf16(u"a\r\nb\u0081"), 0, "ab"}, TextCase{"  a b  ", 0, "a b"},
        // Characters XML forbids are dropped; tab stays.
        TextCase{QString::fromUtf16(u"a\u0001b\u000Bc\td\uFFFEe\uFFFF"), 0, "abc\tde"},
        TextCase{QString::fromUtf16(u"a\xD800" "b\xDC00" "c"), 0, "abc"},  // lone surrogates
        TextCase{QString::fromUtf16(u"a\U0001F600b"), 0, QString::fromUtf16(u"a\U0001F600b")},
        // The cut never splits an entity or a surrogate pair.
        TextCase{"ab&cd", 4, "ab"}, TextCase{"ab&cd", 6, "ab"}, TextCase{"ab&cd", 7, "ab&amp;"},
        TextCase{"ab&cd", 8, "ab&amp;c"}, TextCase{"ab<", 6, "ab&lt;"}, TextCase{"ab<", 5, "ab"}, TextCase{"ab'", 7, "ab"},
        TextCase{QString::fromUtf16(u"a\U0001F600"), 2, "a"},
        TextCase{"abcdef", 3, "abc"},
        TextCase{"  abcdef", 4, "ab"},  // the cut counts leading blanks, then trims
        TextCase{"a\nbcd", 3, "abc"},  // removed characters do not count
  };
  for (const TextCase& c : cases) EXPECT_EQ(Escapo_Xml(c.in, c.max), c.out) << testing::PrintToString(c);
}

TEST(FuncionesTexto, EscapoXmlComillasEscapesQuotesAndKeepsEverythingElse) {
  EXPECT_EQ(Escapo_Xml_Comillas(QString::fromUtf16(u" a\"b'c<d>&e\r\n\u0081 ")),
            QString::fromUtf16(u"a&quot;b&apos;c&lt;d&gt;&amp;e\u0081"));
  EXPECT_EQ(Escapo_Xml_Comillas(QString::fromUtf16(u"x\u0002y")), "xy");
}

TEST(FuncionesTexto, LimpioTextoXmlCleansAndCutsWholeEntities) {
  const TextCase cases[] = {
        TextCase{"<b>Tom & Jerry</b>", 0, "bTom &amp; Jerry/b"},
        TextCase{QString::fromUtf16(u"ÁÉÍÓÚ áéíóú Ññ"), 0, "AEIOU aeiou Nn"},
        // UTF-8 read as Windows-1252.
        TextCase{QString::fromUtf16(u"Compa\u00C3\u00B1\u00C3\u00ADa \u00C3\u2018and\u00C3\u00BA cami\u00C3\u00B3n"), 0,
                 QString::fromUtf16(u"Compania NandA\u00BA camion")},
        TextCase{QString::fromUtf16(u"\u00C3<\u00B1"), 0, "n"},  // the brackets go first
        TextCase{QString::fromUtf16(u"\u00C3\n\u00B1"), 0, QString::fromUtf16(u"A\u00B1")},
        TextCase{"\"O'Neil\"", 0, "\"O'Neil\""},
        TextCase{QString::fromUtf16(u"a\u0081\u0007b"), 0, "ab"},
        TextCase{"   abcdef", 5, "ab"},  // blanks count before the trim
        TextCase{"ab&c", 3, "ab"}, TextCase{"ab&c", 7, "ab&amp;"}, TextCase{"ab&c", 8, "ab&amp;c"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Limpio_Texto_Xml(c.in, c.max), c.out) << testing::PrintToString(c);
}

TEST(FuncionesTexto, LimpioTextoAsciiDropsHighCharacters) {
  struct Case {
    QString in;
    int max;
    QString out;
  } cases[] = {
      {QString::fromUtf16(u"¿Qué tal?"), 0, "Que tal"},
      {QString::fromUtf16(u" Nº 5 · 10° "), 0, " N 5  10 "},  // not trimmed
      // U+0080..U+008A (except U+0081) and anything above U+00FF stay.
      {QString::fromUtf16(u"\u0080\u0081\u008A\u008B\u20AC"), 0, QString::fromUtf16(u"\u0080\u008A\u20AC")},
      {"<a&b>", 0, "a&amp;b"},
      {"a&b", 3, "a"},
      {"abcdef", 4, "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Limpio_Texto_Ascii(c.in, c.max), c.out) << c.in.toStdString();
}

TEST(FuncionesTexto, CodificoEntidades) {
  EXPECT_EQ(Codifico_Entidades(QString::fromUtf16(u"$5 ¡¡ é ÿ \u00A0 \u00AD <a&b> \u20AC")),
            QString::fromUtf16(u"&#036;5 &#161;&#161; &#233; &#255; &#160; \u00AD <a&b> \u20AC"));
}

TEST(FuncionesTexto, SoloNumeros) {
  const QString cases[][2] = {
      {"123456789012", ""},  // does not fit 32 bits
      {"C.P. 11 200a", "11200"},
      {"sin numeros", ""},
      {"2147483647", "2147483647"},
      {"2147483648", ""},
      {"000000000002147483647", "000000000002147483647"},  // leading zeros stay
      {"007", "007"},
  };
  for (const auto& c : cases) EXPECT_EQ(Solo_Numeros(c[0]), c[1]) << c[0].toStdString();
}

TEST(FuncionesTexto, SpacesAndZeros) {
  EXPECT_EQ(Quito_Dobles_Espacios(" a    b  c   "), " a b c ");
  EXPECT_EQ(Quito_Dobles_Espacios("a\t\tb"), "a\t\tb");
  EXPECT_EQ(Relleno_Ceros("      1234"), "0000001234");
  EXPECT_EQ(Relleno_Ceros("1 2"), "102");
}

TEST(FuncionesTexto, StreamsAreAnsiAndTheOldTailGoes) {
  QByteArray stream(40, 'X');
  StrToStream(QString::fromUtf16(u"año\n€\r\nb\rc"), stream);
  EXPECT_EQ(stream, QByteArray("a\xF1o\r\n\x80\r\nb\r\nc\r\n"));
  EXPECT_EQ(StreamToStr(&stream), QString::fromUtf16(u"año\r\n€\r\nb\r\nc\r\n"));
  StrToStream("", stream);
  EXPECT_TRUE(stream.isEmpty());
  EXPECT_EQ(StreamToStr(nullptr), "");
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_EQ(BoolToInt(false), 0);
}
