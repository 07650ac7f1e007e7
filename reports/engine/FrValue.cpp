/*
 * Holds a script value as a kind tag plus integer, double and string payloads, and converts it to
 * text, numbers, whole numbers, booleans and designer dates. Every text conversion takes a
 * FormatSettings. It is built either with fixed defaults or from a QLocale, whose Qt date and time
 * masks are rewritten into the designer's tokens. Date-times travel as doubles of days since the
 * 1899 epoch. toDesignerDate and fromDesignerDate map them to and from QDateTime, and toString
 * passes them to formatDateTime with the settings' masks.
 */
#include "reports/engine/FrValue.h"

#include "reports/engine/FrFormat.h"

#include <cmath>

namespace fr {

namespace {

// The designer's date tokens for a Qt locale format ("dd/MM/yyyy" -> "dd/mm/yyyy",
// "HH:mm:ss" -> "hh:nn:ss"); Qt's "AP" becomes "ampm".
QString designerMask(const QString& qt, bool time) {
  QString out;
  for (qsizetype i = 0; i < qt.size(); ++i) {
    const QChar c = qt[i];
    // A quoted literal is copied between double quotes. Without a closing quote it runs to the end
    // of the mask, and i jumps to the closing quote so the loop resumes after it. Example: "d 'de'
    // MMMM" becomes d "de" mmmm.
    if (c == QLatin1Char('\'')) {
      const qsizetype end = qt.indexOf(QLatin1Char('\''), i + 1);
      const qsizetype stop = end < 0 ? qt.size() : end;
      out += QLatin1Char('"') + qt.mid(i + 1, stop - i - 1) + QLatin1Char('"');
      i = stop;
    } else if (c == QLatin1Char('M')) {
      out += QLatin1Char('m');
    } else if (c == QLatin1Char('m') && time) {
      // Lowercase m is minutes in Qt, which the designer writes as n, but only in time masks; in
      // date masks it is copied unchanged.
      out += QLatin1Char('n');
    } else if (c == QLatin1Char('H')) {
      out += QLatin1Char('h');
    } else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
      // AP, ap, Ap and aP, and a lone A or a, all become one ampm token; the second letter is
      // consumed here so it is not copied. Example: "h:mm AP" as a time mask gives h:nn ampm.
      if (i + 1 < qt.size() && (qt[i + 1] == QLatin1Char('P') || qt[i + 1] == QLatin1Char('p'))) ++i;
      out += QStringLiteral("ampm");
    } else if (c == QLatin1Char('t')) {
      // time zone: nothing in the designer's masks
    } else {
      out += c;
    }
  }
  // Trimming drops the space a removed time-zone token leaves behind, so "HH:mm:ss t" yields
  // hh:nn:ss.
  return out.trimmed();
}

}  // namespace

FormatSettings FormatSettings::c() { return FormatSettings(); }

FormatSettings FormatSettings::fromLocale(const QLocale& locale) {
  FormatSettings fs;
  // Only the first character of each Qt separator is kept. An empty decimal point falls back to
  // '.', and an empty group separator to a null QChar.
  fs.decimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
  fs.thousandSeparator = locale.groupSeparator().isEmpty() ? QChar() : locale.groupSeparator().at(0);
  // Narrow and ordinary no-break spaces used as group separators are stored as a plain space.
  if (fs.thousandSeparator == QChar(0x202F) || fs.thousandSeparator == QChar(0x00A0)) fs.thousandSeparator = QLatin1Char(' ');
  // Example: Qt's "d/M/yy" maps to d/m/yy here, and the next step turns it into d/m/yyyy.
  fs.shortDateFormat = designerMask(locale.dateFormat(QLocale::ShortFormat), false);
  // Two-digit years in a short format are widened, as the designer's settings are.
  if (!fs.shortDateFormat.contains(QStringLiteral("yyyy")) && fs.shortDateFormat.contains(QStringLiteral("yy")))
    fs.shortDateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  fs.longDateFormat = designerMask(locale.dateFormat(QLocale::LongFormat), false);
  fs.shortTimeFormat = designerMask(locale.timeFormat(QLocale::ShortFormat), true);
  fs.longTimeFormat = designerMask(locale.timeFormat(QLocale::LongFormat), true);
  // The date separator is the first non-letter in the short date mask, and the time separator the
  // first in the long time mask. A mask with none keeps the default.
  for (const QChar c : fs.shortDateFormat)
    if (!c.isLetter()) {
      fs.dateSeparator = c;
      break;
    }
  for (const QChar c : fs.longTimeFormat)
    if (!c.isLetter()) {
      fs.timeSeparator = c;
      break;
    }
  fs.timeAmString = locale.amText();
  fs.timePmString = locale.pmText();
  fs.currencyString = locale.currencySymbol();
  // Placement is read from how the locale writes one unit. With the symbol first, a following
  // space or no-break space gives 2, anything else 0. With the symbol after the number, preceding
  // whitespace gives 3, else 1. Example: "1,00 €" gives 3. A symbol not found leaves 0.
  const QString sample = locale.toCurrencyString(1.0);
  const qsizetype at = sample.indexOf(fs.currencyString);
  if (at == 0)
    fs.currencyFormat = sample.mid(fs.currencyString.size(), 1) == QStringLiteral(" ") ||
                                sample.mid(fs.currencyString.size(), 1) == QString(QChar(0x00A0))
                            ? 2
                            : 0;
  else if (at > 0)
    fs.currencyFormat = sample.at(at - 1).isSpace() ? 3 : 1;
  // Negative layout follows placement: 2 maps to 9, 3 maps to 8, and anything else maps to 1.
  fs.negCurrFormat = fs.currencyFormat == 2 ? 9 : fs.currencyFormat == 3 ? 8 : 1;
  for (int m = 1; m <= 12; ++m) {
    fs.shortMonthNames << locale.monthName(m, QLocale::ShortFormat);
    fs.longMonthNames << locale.monthName(m, QLocale::LongFormat);
  }
  for (int d = 0; d < 7; ++d) {
    // Qt numbers days 1 (Monday) to 7 (Sunday), so index 0 takes day 7.
    const int qtDay = d == 0 ? 7 : d;  // Sunday first
    fs.shortDayNames << locale.dayName(qtDay, QLocale::ShortFormat);
    fs.longDayNames << locale.dayName(qtDay, QLocale::LongFormat);
  }
  return fs;
}

namespace {
// Subtracting this from a QDate's Julian day gives the designer's whole-day count.
constexpr qint64 kEpochJulianDay = 2415019;  // 30 December 1899
constexpr qint64 kMsPerDay = 86400000;
}  // namespace

double toDesignerDate(const QDateTime& dt) {
  // Example: 1 January 1900 at 18:00 gives days 2 and fraction 0.75, so 2.75. 29 December 1899 at
  // 06:00 gives days -1 and fraction 0.25, so -1.25.
  const double days = double(dt.date().toJulianDay() - kEpochJulianDay);
  const double frac = double(dt.time().msecsSinceStartOfDay()) / double(kMsPerDay);
  // Before the epoch the fraction still counts forward from midnight, as the designer's dates do.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime fromDesignerDate(double d) {
  // Non-finite values and magnitudes beyond three million days give an invalid QDateTime. The
  // fraction's magnitude is the time of day for either sign, so -1.25 reads back as 29 December
  // 1899, 06:00.
  if (!std::isfinite(d) || std::fabs(d) > 3.0e6) return QDateTime();
  double whole = std::trunc(d);
  qint64 ms = qint64(std::llround(std::fabs(d - whole) * double(kMsPerDay)));
  // Rounding to milliseconds can reach a full day. Example: 4.9999999999 rounds to 86400000 ms,
  // which carries into day 5 at midnight, moving away from zero.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += d < 0 ? -1 : 1;
  }
  return QDateTime(QDate::fromJulianDay(kEpochJulianDay + qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

Value Value::dateTime(double designerDate) {
  Value v;
  v.type_ = Type::DateTime;
  v.d_ = designerDate;
  return v;
}

Value Value::object(const QString& name) {
  Value v;
  v.type_ = Type::Object;
  v.s_ = name;
  return v;
}

QString Value::toString(const FormatSettings& fs) const {
  switch (type_) {
    case Type::Null:
      return QString();
    case Type::Bool:
      return i_ ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int:
      return QString::number(i_);
    case Type::Float:
      return floatToStr(d_, fs);
    case Type::DateTime: {
      const double whole = std::trunc(d_);
      const bool hasTime = d_ != whole;
      // Whole part zero shows the time only, no fraction shows the date only, and anything else
      // shows the short date, a space and the long time. Example: 0.5 prints only the long time.
      if (whole == 0 && hasTime) return formatDateTime(fs.longTimeFormat, d_, fs);
      if (!hasTime) return formatDateTime(fs.shortDateFormat, d_, fs);
      return formatDateTime(fs.shortDateFormat, d_, fs) + QLatin1Char(' ') + formatDateTime(fs.longTimeFormat, d_, fs);
    }
    case Type::String:
    case Type::Object:
      return s_;
  }
  return QString();
}

std::optional<double> Value::toNumber(const FormatSettings& fs) const {
  switch (type_) {
    case Type::Null:
      return 0.0;
    case Type::Bool:
      return i_ ? -1.0 : 0.0;  // the designer's True is -1 as a number
    case Type::Int:
      return double(i_);
    case Type::Float:
    case Type::DateTime:
      return d_;
    case Type::String:
      return parseNumber(s_, fs);
    case Type::Object:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<qint64> Value::toInt(const FormatSettings& fs) const {
  // Bool and Int skip the double conversion, so large integers keep full precision; True gives -1,
  // as in toNumber.
  if (type_ == Type::Int || type_ == Type::Bool) return type_ == Type::Bool ? (i_ ? -1 : 0) : i_;
  const std::optional<double> d = toNumber(fs);
  // Unreadable text, objects, non-finite values and magnitudes beyond about 9.2e18 (the qint64
  // range) give nullopt before rounding.
  if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
  return roundHalfEven(*d);
}

std::optional<bool> Value::toBool(const FormatSettings& fs) const {
  switch (type_) {
    case Type::Null:
      return false;
    case Type::Bool:
    case Type::Int:
      return i_ != 0;
    case Type::Float:
    case Type::DateTime:
      return d_ != 0.0;
    case Type::String: {
      // Trimmed text is tried first as true or false in any case, then as a number, where any
      // non-zero value is true.
      const QString t = s_.trimmed();
      if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
      if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
      if (const std::optional<double> d = parseNumber(t, fs)) return *d != 0.0;
      return std::nullopt;
    }
    case Type::Object:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> Value::toDateTime(const FormatSettings& fs) const {
  switch (type_) {
    case Type::Int:
      return double(i_);
    case Type::Float:
    case Type::DateTime:
      return d_;
    case Type::String:
      return parseDateTime(s_, fs);
    // Null, Bool and Object have no date reading and give nullopt.
    default:
      return std::nullopt;
  }
}

bool Value::operator==(const Value& o) const {
  // Kinds must match exactly, so Int 1 and Float 1.0 differ, as do Bool True and Int 1.
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Null:
      return true;
    case Type::Bool:
    case Type::Int:
      return i_ == o.i_;
    case Type::Float:
    case Type::DateTime:
      return d_ == o.d_;
    case Type::String:
    case Type::Object:
      return s_ == o.s_;
  }
  return false;
}

}  // namespace fr
