// Display formats, Format, FormatFloat, FormatDateTime and reading dataset text,
// each case printed under C-style settings and under Spanish (Uruguay) ones.

#include "FrTestSettings.h"
#include "reports/engine/FrFormat.h"

#include <gtest/gtest.h>

using fr::DisplayFormat;
using fr::FormatKind;
using fr::Value;

namespace {

// This is one row of the display-format table: the kind and format string as a template stores
// them, the value to print, and the expected text under each settings.
struct DisplayCase {
  const char* what;
  FormatKind kind;
  const char* formatStr;
  Value value;
  const char* c;   // under FormatSettings::c()
  const char* es;  // under esUY()
};

// gtest uses this to name each parameterized instance by its description.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.what; }

QString q(const char* s) { return QString::fromUtf8(s); }

// One fixed moment, built through frtest::at, is shared by all DateTime rows. Weekday, month and
// am/pm names therefore differ only by settings.
const double kDec12 = frtest::at(2026, 12, 12, 14, 5, 9);

const DisplayCase kDisplay[] = {
    {"n with grouping", FormatKind::Numeric, "%2.2n", Value(1220.0), "1,220.00", "1.220,00"},
    {"n negative millions", FormatKind::Numeric, "%2.2n", Value(-1234567.5), "-1,234,567.50", "-1.234.567,50"},
    {"f without grouping", FormatKind::Numeric, "%2.2f", Value(1220.5), "1220.50", "1220,50"},
    {"f rounds half away from zero", FormatKind::Numeric, "%2.2f", Value(2.675), "2.68", "2,68"},
    {"m currency", FormatKind::Numeric, "%2.2m", Value(1220.0), "$1,220.00", "$ 1.220,00"},
    {"m negative currency", FormatKind::Numeric, "%2.2m", Value(-5.0), "($5.00)", "-$ 5,00"},
    {"g general", FormatKind::Numeric, "%g", Value(0.5), "0.5", "0,5"},
    {"g whole", FormatKind::Numeric, "%g", Value(qint64(42)), "42", "42"},
    {"d rounds half to even", FormatKind::Numeric, "%d", Value(12.5), "12", "12"},
    {"d odd half rounds up", FormatKind::Numeric, "%d", Value(13.5), "14", "14"},
    {"literal letters after the number", FormatKind::Numeric, "%2.2n USD", Value(1220.5), "1,220.50 USD",
     "1.220,50 USD"},
    {"d with literal text", FormatKind::Numeric, "Nro %d", Value(7.0), "Nro 7", "Nro 7"},
    {"e scientific", FormatKind::Numeric, "%e", Value(1234.5), "1.23450000000000E+003", "1,23450000000000E+003"},
    {"mask with grouping", FormatKind::Numeric, "#,##0.00", Value(1234567.891), "1,234,567.89", "1.234.567,89"},
    {"mask three decimals", FormatKind::Numeric, "0.000", Value(1.5), "1.500", "1,500"},
    {"mask optional digits of zero", FormatKind::Numeric, "#.##", Value(0.0), "", ""},
    {"mask optional digits", FormatKind::Numeric, "#.##", Value(0.5), ".5", ",5"},
    {"mask optional decimals cut", FormatKind::Numeric, "#.##", Value(3.0), "3", "3"},
    {"mask zero pads", FormatKind::Numeric, "000", Value(qint64(7)), "007", "007"},
    {"mask 1.005 as the designer rounds it", FormatKind::Numeric, "0.00", Value(1.005), "1.01", "1,01"},
    {"mask tiny negative is zero", FormatKind::Numeric, "0.00", Value(-0.001), "0.00", "0,00"},
    {"negative section", FormatKind::Numeric, "#,##0.00;(#,##0.00);'cero'", Value(-5.0), "(5.00)", "(5,00)"},
    {"zero section", FormatKind::Numeric, "#,##0.00;(#,##0.00);'cero'", Value(0.0), "cero", "cero"},
    {"literal text around", FormatKind::Numeric, "'U$S '#,##0.00", Value(1500.0), "U$S 1,500.00", "U$S 1.500,00"},
    {"optional decimals kept when present", FormatKind::Numeric, "#,##0.##", Value(1234.0), "1,234", "1.234"},
    {"minus before a literal", FormatKind::Numeric, "'$'#,##0.00", Value(-5.0), "-$5.00", "-$5,00"},
    {"exponent mask", FormatKind::Numeric, "0.00E+00", Value(12345.0), "1.23E+04", "1,23E+04"},
    {"dataset text is read as a number", FormatKind::Numeric, "%2.2n", Value(q("1,220.5")), "1,220.50", "1,220.5"},
    {"dataset text es", FormatKind::Numeric, "#,##0.00", Value(q("1.220,5")), "1.220,5", "1.220,50"},
    {"text that is no number stays", FormatKind::Numeric, "%2.2n", Value(q("n/a")), "n/a", "n/a"},
    {"date", FormatKind::DateTime, "dd/mm/yyyy", Value::dateTime(kDec12), "12/12/2026", "12/12/2026"},
    {"hours and minutes", FormatKind::DateTime, "hh:nn", Value::dateTime(kDec12), "14:05", "14:05"},
    {"m after h is minutes", FormatKind::DateTime, "h:mm", Value::dateTime(kDec12), "14:05", "14:05"},
    {"month names", FormatKind::DateTime, "d mmm yyyy", Value::dateTime(kDec12), "12 Dec 2026", "12 dic 2026"},
    {"long month and day", FormatKind::DateTime, "dddd d mmmm", Value::dateTime(kDec12), "Saturday 12 December",
     "sábado 12 diciembre"},
    {"ampm", FormatKind::DateTime, "hh:nn ampm", Value::dateTime(kDec12), "02:05 PM", "02:05 p. m."},
    {"am/pm keeps its case", FormatKind::DateTime, "h am/pm", Value::dateTime(kDec12), "2 pm", "2 pm"},
    {"upper-case tokens", FormatKind::DateTime, "DD/MM/YY HH:NN:SS", Value::dateTime(kDec12), "12/12/26 14:05:09",
     "12/12/26 14:05:09"},
    {"c short date and long time", FormatKind::DateTime, "c", Value::dateTime(kDec12), "12/12/2026 14:05:09",
     "12/12/2026 14:05:09"},
    {"quoted literal", FormatKind::DateTime, "'Hoy es' dd", Value::dateTime(kDec12), "Hoy es 12", "Hoy es 12"},
    {"dataset date text", FormatKind::DateTime, "yyyy-mm-dd", Value(q("05/03/2026")), "2026-03-05", "2026-03-05"},
    {"date text that does not read stays", FormatKind::DateTime, "yyyy", Value(q("31/02/2026")), "31/02/2026",
     "31/02/2026"},
    {"boolean true", FormatKind::Boolean, "No,Si", Value(true), "Si", "Si"},
    {"boolean false", FormatKind::Boolean, "No,Si", Value(false), "No", "No"},
    {"boolean from text", FormatKind::Boolean, "False,True", Value(q("TRUE")), "True", "True"},
    {"boolean from number", FormatKind::Boolean, "-,X", Value(qint64(0)), "-", "-"},
    {"text kind prints the value", FormatKind::Text, "%2.2f", Value(1.5), "1.5", "1,5"},
    {"broken format prints the value", FormatKind::Numeric, "%q", Value(qint64(3)), "3", "3"},
    {"a whole-number format of a number no integer holds prints the value", FormatKind::Numeric, "%d", Value(-1e300),
     "-1E300", "-1E300"},
};

// The fixture is empty. Each DisplayCase becomes one instance through INSTANTIATE_TEST_SUITE_P.
class FrDisplayFormat : public ::testing::TestWithParam<DisplayCase> {};

// Each row is printed twice with the same DisplayFormat, so only separators, names and currency
// text can differ between c and es.
TEST_P(FrDisplayFormat, PrintsAsTheDesigner) {
  const DisplayCase& c = GetParam();
  DisplayFormat f;
  f.kind = c.kind;
  f.formatStr = q(c.formatStr);
  EXPECT_EQ(fr::formatValue(c.value, f, fr::FormatSettings::c()), q(c.c));
  EXPECT_EQ(fr::formatValue(c.value, f, frtest::esUY()), q(c.es));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrDisplayFormat, ::testing::ValuesIn(kDisplay));

TEST(FrDisplayFormatSeparators, TemplateSeparatorsOverrideTheSettings) {
  DisplayFormat f;
  f.kind = FormatKind::Numeric;
  f.formatStr = q("%2.2n");
  // Separators set on the DisplayFormat replace the settings' ones for printing.
  f.decimalSeparator = QLatin1Char(',');
  f.thousandSeparator = QLatin1Char('.');
  EXPECT_EQ(fr::formatValue(Value(1220.0), f, fr::FormatSettings::c()), q("1.220,00"));
  // A null thousand separator drops grouping entirely.
  f.thousandSeparator = QChar();  // ThousandSeparator="" in the template
  EXPECT_EQ(fr::formatValue(Value(1220.0), f, fr::FormatSettings::c()), q("1220,00"));
  f.formatStr = q("#,##0.00");
  // Even under esUY the template's separators win, and no group point appears in a # mask either.
  EXPECT_EQ(fr::formatValue(Value(1220.0), f, frtest::esUY()), q("1220,00"));
  // The value is still read with the process's settings, not the template's.
  EXPECT_EQ(fr::formatValue(Value(q("1,220.00")), f, fr::FormatSettings::c()), q("1220,00"));
  // Template kind names map to FormatKind, and any unknown name falls back to Text, which prints
  // the value unformatted.
  EXPECT_EQ(DisplayFormat::kindFromName(q("fkNumeric")), FormatKind::Numeric);
  EXPECT_EQ(DisplayFormat::kindFromName(q("fkDateTime")), FormatKind::DateTime);
  EXPECT_EQ(DisplayFormat::kindFromName(q("fkBoolean")), FormatKind::Boolean);
  EXPECT_EQ(DisplayFormat::kindFromName(q("fkSomethingNew")), FormatKind::Text);
}

// This is one Format call: the format text, its argument list, and the expected result under each
// settings.
struct FormatCase {
  const char* fmt;
  std::vector<Value> args;
  const char* c;
  const char* es;
};

TEST(FrFormatFunction, WidthsPrecisionsIndexes) {
  // %* takes its width from the next argument, 4, and then prints 9 as "   9". %0: and %1: pick
  // arguments by index and may repeat them. %.3d pads the digits to three and keeps the minus sign
  // in front.
  const FormatCase cases[] = {
      {"%5d|%-5d|%.3d", {Value(qint64(42)), Value(qint64(7)), Value(qint64(-5))}, "   42|7    |-005", "   42|7    |-005"},
      {"%s-%s", {Value(q("a")), Value(qint64(3))}, "a-3", "a-3"},
      {"%0:s%0:s%1:s", {Value(q("x")), Value(q("y"))}, "xxy", "xxy"},
      {"%*d", {Value(qint64(4)), Value(qint64(9))}, "   9", "   9"},
      {"%.2s", {Value(q("abcdef"))}, "ab", "ab"},
      {"%x", {Value(qint64(255))}, "FF", "FF"},
      {"%8.3f", {Value(-3.14159)}, "  -3.142", "  -3,142"},
      {"%.0n", {Value(1234567.5)}, "1,234,568", "1.234.568"},
      {"%m", {Value(qint64(3))}, "$3.00", "$ 3,00"},
      {"%g|%g|%g", {Value(1e15), Value(0.00001), Value(1.0 / 3.0)}, "1E15|1E-5|0.333333333333333",
       "1E15|1E-5|0,333333333333333"},
      {"100%%", {}, "100%", "100%"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(fr::format(q(c.fmt), c.args, fr::FormatSettings::c()), q(c.c)) << c.fmt;
    EXPECT_EQ(fr::format(q(c.fmt), c.args, frtest::esUY()), q(c.es)) << c.fmt;
  }
}

// Each case must throw FormatError rather than return text: too few arguments, a double for %d, a
// text for %f, an unknown conversion, a trailing lone %, or an oversized width.
TEST(FrFormatFunction, RefusesWhatTheDesignerRefuses) {
  const FormatCase bad[] = {
      {"%s %s", {Value(q("one"))}, "", ""},
      {"%d", {Value(1.5)}, "", ""},
      {"%f", {Value(q("1.5"))}, "", ""},
      {"%k", {Value(qint64(1))}, "", ""},
      {"abc%", {}, "", ""},
      {"%99999d", {Value(qint64(1))}, "", ""},
  };
  for (const FormatCase& c : bad)
    EXPECT_THROW(fr::format(q(c.fmt), c.args, fr::FormatSettings::c()), fr::FormatError) << c.fmt;
}

TEST(FrFloatToStr, FifteenDigitsAndRounding) {
  // floatToStr keeps 15 significant digits and drops trailing zeros. 1e15 switches to exponent
  // form while 1e14 prints in full, and 0.0001 stays plain while 0.00001 becomes 1E-5. 0.1 + 0.2
  // prints 0.3 because 15 digits hide the binary error.
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"}, {100.0, "100"}, {-2.5, "-2.5"}, {1e15, "1E15"}, {1e14, "100000000000000"},
      {0.0001, "0.0001"}, {0.00001, "1E-5"}, {0.1 + 0.2, "0.3"}, {123456789.123456789, "123456789.123457"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(fr::floatToStr(v, fr::FormatSettings::c()), q(want)) << v;
  EXPECT_EQ(fr::floatToStr(-2.5, frtest::esUY()), q("-2,5"));

  // A FormatFloat section of literals only prints them alone.
  EXPECT_EQ(fr::formatFloat(q("'sin datos'"), 5.0, fr::FormatSettings::c()), q("sin datos"));
  // The second section serves negative values, and here it too is literal only.
  EXPECT_EQ(fr::formatFloat(q("0.00;'negativo'"), -5.0, fr::FormatSettings::c()), q("negativo"));

  // Exact halves go to the even neighbour in both signs. Values just off the half, such as 2.4999
  // and 2.5001, go to the nearer integer.
  const std::pair<double, qint64> rounds[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}};
  for (const auto& [v, want] : rounds) EXPECT_EQ(fr::roundHalfEven(v), want) << v;
}

// parseNumber returns nullopt instead of guessing. A text reads only when its separators fit the
// settings, or when a separator groups nothing and so serves as the decimal point.
TEST(FrParseDatasetText, NumbersAsTheDatasetsWriteThem) {
  const fr::FormatSettings c = fr::FormatSettings::c(), es = frtest::esUY();
  struct Case {
    const char* text;
    std::optional<double> c, es;
  };
  // "1.220" reads as 1.22 under C but as 1220 under esUY. "1,2345.00" fails because a comma
  // followed by four digits is no group. ",5" reads only where the comma is the decimal separator.
  const Case cases[] = {
      {"1,220.00", 1220.0, std::nullopt},
      {"1.220,00", std::nullopt, 1220.0},
      {"12,345,678.9", 12345678.9, std::nullopt},
      {"1.220", 1.22, 1220.0},  // the settings decide where both readings work
      {"42", 42.0, 42.0},
      {"+7", 7.0, 7.0},
      {"1E3", 1000.0, 1000.0},
      {"abc", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      // Separators that group nothing are no grouping: a point that cannot group is
      // the decimal point the print-job datasets write ("1220.00", right-aligned).
      {"       1220.00", 1220.0, 1220.0},
      {"-3.5", -3.5, -3.5},
      {"1.22", 1.22, 1.22},
      {"1,5", std::nullopt, 1.5},
      {"1,22", std::nullopt, 1.22},
      {"1.2.3", std::nullopt, std::nullopt},
      {"1,2345.00", std::nullopt, std::nullopt},
      {",5", std::nullopt, 0.5},
  };
  // Every text is tried under both settings, so each row fixes its reading in both.
  for (const Case& k : cases) {
    EXPECT_EQ(fr::parseNumber(q(k.text), c), k.c) << k.text;
    EXPECT_EQ(fr::parseNumber(q(k.text), es), k.es) << k.text;
  }
}

// Dates are read in the settings' short-date order. Two-digit years put 26 after the century turn
// and 99 before it, and the ISO form is also accepted.
TEST(FrParseDatasetText, DatesInTheShortDateOrder) {
  const fr::FormatSettings c = fr::FormatSettings::c();
  EXPECT_EQ(fr::parseDateTime(q("12/12/2026"), c), frtest::at(2026, 12, 12));
  EXPECT_EQ(fr::parseDateTime(q("05/03/2026"), c), frtest::at(2026, 3, 5));
  EXPECT_EQ(fr::parseDateTime(q("05/03/26"), c), frtest::at(2026, 3, 5));
  EXPECT_EQ(fr::parseDateTime(q("05/03/99"), c), frtest::at(1999, 3, 5));
  EXPECT_EQ(fr::parseDateTime(q("2026-03-05"), c), frtest::at(2026, 3, 5));
  EXPECT_EQ(fr::parseDateTime(q("12/12/2026 14:05:09"), c), frtest::at(2026, 12, 12, 14, 5, 9));
  EXPECT_EQ(fr::parseDateTime(q("12/12/2026 02:05 PM"), c), frtest::at(2026, 12, 12, 14, 5));
  // A time alone lands on the designer's day zero.
  EXPECT_EQ(fr::parseDateTime(q("14:05"), c), frtest::at(1899, 12, 30, 14, 5));
  // Changing only shortDateFormat to month first makes "3/5/2026" read as month 3, day 5.
  fr::FormatSettings us = c;
  us.shortDateFormat = q("m/d/yyyy");
  EXPECT_EQ(fr::parseDateTime(q("3/5/2026"), us), frtest::at(2026, 3, 5));
  // An impossible day, month 13, a word, empty text, a missing year, hour 25 and too many parts
  // all yield nullopt.
  for (const char* bad : {"31/02/2026", "12/13/2026", "hoy", "", "12/12", "12/12/2026 25:00", "1/2/3/4"})
    EXPECT_EQ(fr::parseDateTime(q(bad), c), std::nullopt) << bad;
}

TEST(FrValueConversions, AsTheDesignerConverts) {
  const fr::FormatSettings c = fr::FormatSettings::c(), es = frtest::esUY();
  EXPECT_EQ(Value(true).toString(c), q("True"));
  EXPECT_EQ(Value(2.5).toString(es), q("2,5"));
  EXPECT_EQ(Value(qint64(-3)).toString(c), q("-3"));
  EXPECT_EQ(Value().toString(c), QString());
  EXPECT_EQ(Value::dateTime(frtest::at(2026, 12, 12)).toString(c), q("12/12/2026"));
  EXPECT_EQ(Value::dateTime(frtest::at(2026, 12, 12, 9, 30)).toString(c), q("12/12/2026 09:30:00"));
  // A value on day zero that carries a time prints the time alone.
  EXPECT_EQ(Value::dateTime(frtest::at(1899, 12, 30, 9, 30)).toString(c), q("09:30:00"));
  // True converts to -1, not 1.
  EXPECT_EQ(Value(true).toNumber(c), -1.0);
  EXPECT_EQ(Value(q("1.220,5")).toNumber(es), 1220.5);
  EXPECT_EQ(Value(q("x")).toNumber(c), std::nullopt);
  EXPECT_EQ(Value(2.5).toInt(c), 2);
  EXPECT_EQ(Value(q("false")).toBool(c), false);
  EXPECT_EQ(Value(q("0")).toBool(c), false);
  // A text that is neither a boolean word nor a number gives nullopt.
  EXPECT_EQ(Value(q("maybe")).toBool(c), std::nullopt);
  EXPECT_EQ(Value(q("12/12/2026")).toDateTime(c), frtest::at(2026, 12, 12));
  // Values before day zero still convert, keeping the time of day.
  EXPECT_EQ(fr::fromDesignerDate(frtest::at(1850, 1, 1, 6)), QDateTime(QDate(1850, 1, 1), QTime(6, 0)));
  // 2.5 is two and a half days after day zero, which lands at noon.
  EXPECT_EQ(fr::fromDesignerDate(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
}

// Settings are built from a named QLocale, so the results do not depend on the machine's locale.
TEST(FrFormatSettings, FromANamedLocaleNotTheMachines) {
  const fr::FormatSettings es = fr::FormatSettings::fromLocale(QLocale(q("es_UY")));
  EXPECT_EQ(es.decimalSeparator, QLatin1Char(','));
  EXPECT_EQ(es.thousandSeparator, QLatin1Char('.'));
  EXPECT_EQ(es.dateSeparator, QLatin1Char('/'));
  // Month lists are indexed from 0, so index 11 is the twelfth month.
  EXPECT_EQ(es.longMonthNames.value(11), q("diciembre"));
  // The DisplayFormat is built in place with its kind and format string, and its two remaining
  // members left empty.
  EXPECT_EQ(fr::formatValue(Value(1220.0), DisplayFormat{FormatKind::Numeric, q("%2.2n"), {}, {}}, es), q("1.220,00"));
  EXPECT_EQ(fr::parseDateTime(q("05/03/2026"), es), frtest::at(2026, 3, 5));
  const fr::FormatSettings us = fr::FormatSettings::fromLocale(QLocale(q("en_US")));
  EXPECT_EQ(us.decimalSeparator, QLatin1Char('.'));
  EXPECT_EQ(fr::parseDateTime(q("3/5/2026"), us), frtest::at(2026, 3, 5));
  // en_US settings print the afternoon as PM with a two-digit hour.
  EXPECT_EQ(fr::formatDateTime(q("hh:nn ampm"), frtest::at(2026, 3, 5, 14, 5), us), q("02:05 PM"));
}

}  // namespace
