#pragma once
// Formatting as the report designer does it: a memo's display format, the
// run-time library's Format, FormatFloat and FormatDateTime, and reading
// dataset text back as numbers and dates.
//
// Numbers are turned to decimal digits with 15 significant digits first and
// then rounded half away from zero, as the designer's float formatting does, so
// FormatFloat('0.00', 1.005) gives "1.01".

#include "reports/engine/FrValue.h"

#include <QString>

#include <optional>
#include <vector>

namespace fr {

enum class FormatKind { Text, Numeric, DateTime, Boolean };

// A memo's DisplayFormat (or an inline "#n..." format of a memo expression).
struct DisplayFormat {
  FormatKind kind = FormatKind::Text;
  QString formatStr;                     // "%2.2n", "#,##0.00", "dd/mm/yyyy", "No,Yes"
  std::optional<QChar> decimalSeparator;   // DisplayFormat.DecimalSeparator; unset: the settings'
  std::optional<QChar> thousandSeparator;  // DisplayFormat.ThousandSeparator; an empty one in
                                           // the template is a null QChar: no grouping

  // The template's "fkNumeric", "fkDateTime", "fkText", "fkBoolean" (Text when unknown).
  static FormatKind kindFromName(const QString& name);
};

// Thrown by format() and formatFloat() on a format string the designer would refuse
// ("%q", a missing argument); the engine turns it into a warning.
struct FormatError {
  QString message;
};

// The value as the display format prints it. Text kind: the value's text. A value
// that does not convert to the kind's type (a text that is no number under a
// numeric format) prints as its text unchanged. Numeric: a format string with '#'
// or starting with '0' is a FormatFloat mask, one with %d/%u/%x is given the
// whole number, anything else goes to Format with the number. Boolean: the part
// after the first ',' for true, before it for false.
// Never throws: a broken format string prints the value's text.
QString formatValue(const Value& v, const DisplayFormat& f, const FormatSettings& fs);

// The run-time library's Format: %s %d %u %x %e %f %g %n %m, with index ("%0:s"),
// '-' (left-justify), width, '.' precision and '*' taken from the arguments; "%%".
QString format(const QString& fmt, const std::vector<Value>& args, const FormatSettings& fs);

// FormatFloat masks: 0 # . , E+ E- 'quoted' "quoted", up to three ';' sections
// (positive; negative; zero).
QString formatFloat(const QString& mask, double value, const FormatSettings& fs);

// FormatDateTime tokens: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz t tt am/pm a/p ampm / : 'quoted' "quoted". 'm' right after an
// 'h' token means minutes.
QString formatDateTime(const QString& mask, double designerDate, const FormatSettings& fs);

// FloatToStr: 15 significant digits, general format ("1E15", "1E-5").
QString floatToStr(double value, const FormatSettings& fs);

// FloatToStrF with the designer's ffGeneral, ffExponent, ffFixed, ffNumber and
// ffCurrency (0 to 4): rounded to `precision` significant digits, then shown with
// `digits` decimals (the exponent's least digits for ffExponent).
enum class FloatFormat { General = 0, Exponent = 1, Fixed = 2, Number = 3, Currency = 4 };
QString floatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings& fs);

// Dataset text read as a number: the settings' decimal separator, thousands
// separators between groups of three digits, blanks around and a leading sign
// allowed. A text that does not read so is read with "." as the decimal point and
// no grouping, as the print-job datasets write numbers ("   1220.00" under
// settings with a decimal comma). nullopt when the text is not a number.
std::optional<double> parseNumber(const QString& text, const FormatSettings& fs);

// Dataset text read as a date, a time or both, in the order of the settings'
// short date format (day, month, year for dd/mm/yyyy), with the date separator;
// a time after a blank. Two-digit years fall in 1950-2049. nullopt when invalid.
std::optional<double> parseDateTime(const QString& text, const FormatSettings& fs);

// Round half to even (the designer's Round).
qint64 roundHalfEven(double v);

}  // namespace fr
