#pragma once
// Number and date texts of the report datasets: the display patterns the
// templates were designed with ("#,##0.00", "0.000", "dd/MM/yyyy"...) and the
// process's number and date settings they are applied with. The number
// settings are the locale's: an "es_UY" machine prints "1.220,00", the C
// locale "1,220.00". Dates keep their patterns' own order and "/".

#include "reports/engine/FrValue.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace fr {
struct FormatSettings;
}

namespace rptfmt {

struct TFormatSettings {
  QChar DecimalSeparator = u'.';
  QChar ThousandSeparator = u',';
  QChar DateSeparator = u'/';
  QChar TimeSeparator = u':';
  QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");  // also gives the order day, month, year when reading
};

// The number settings of a locale: its decimal and thousands separators.
TFormatSettings FormatSettingsFor(const QLocale& locale);

// The process's settings, taken on first use from the default locale (the
// system's unless the program set another); a program or a test may change them.
TFormatSettings& FormatSettings();

// The process's settings as the report engine takes them (for its display
// formats and for reading dataset values back).
fr::FormatSettings EngineSettings(const TFormatSettings& fs = FormatSettings());

// A number through a display pattern: "0" a digit, "#" an optional digit, ","
// in the integer part groups thousands, "." the decimal separator, text in
// quotes and any other character printed as it stands; up to three sections
// "positive;negative;zero". An empty pattern gives the general format.
// Halves round away from zero.
QString FormatFloat(const QString& pattern, double value, const TFormatSettings& fs = FormatSettings());

// The general format: the shortest text of up to 15 significant digits (whole
// numbers as plain digits).
QString FloatToStr(double value, const TFormatSettings& fs = FormatSettings());

// fixed(x, w, d): d decimals with "." as decimal point, right-aligned with
// blanks to at least w characters.
QString Fixed(double value, int width, int decimals);

// The leading number of a text (0 when there is none), read with the
// settings' decimal separator; thousands separators between groups of three
// digits are skipped.
double LeadingFloat(const QString& text, const TFormatSettings& fs = FormatSettings());
// The leading whole number of a text; 0 when there is none.
qint64 LeadingInt(const QString& text);

// A date, or date and time, read in the order of the settings' short date
// format; none when the text is not one.
std::optional<QDateTime> ParseDateTime(const QString& text, const TFormatSettings& fs = FormatSettings());

// A date and time through a display pattern: d dd m mm yy yyyy h hh n nn s ss
// (m after an hour means minutes), "/" and ":" the settings' separators,
// quoted text as it stands.
QString FormatDateTime(const QString& pattern, const QDateTime& value, const TFormatSettings& fs = FormatSettings());

}  // namespace rptfmt
