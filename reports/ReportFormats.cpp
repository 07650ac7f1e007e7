/*
 * Number and date text for reports: separators taken from a locale into a shared settings object
 * and copied into the engine's settings, numbers formatted by patterns of up to three sections
 * (value; negative; zero), and leading numbers, integers and dates read back from text. A pattern
 * is split at ";" outside quotes, each section is read into its literal text, zeros, places and
 * grouping, and the result is kept per thread, so formatting each value only applies an
 * already-read section. Dates are read in the day, month and year order of ShortDateFormat and
 * written by pattern letters, with "/" and ":" replaced by the settings' separators.
 */
#include "reports/ReportFormats.h"

#include "common/Funciones.h"
#include "reports/engine/FrValue.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rptfmt {

// A locale separator is used only if it is one character long, and the thousands separator only if
// it differs from the decimal. If the two would end up equal, thousands becomes "." when the
// decimal is "," and "," otherwise.
TFormatSettings FormatSettingsFor(const QLocale& locale) {
  TFormatSettings fs;
  // Single characters here; a locale whose separator is longer keeps ours.
  const QString decimal = locale.decimalPoint();
  const QString group = locale.groupSeparator();
  if (decimal.size() == 1) fs.DecimalSeparator = decimal.at(0);
  if (group.size() == 1 && group.at(0) != fs.DecimalSeparator) fs.ThousandSeparator = group.at(0);
  else if (fs.DecimalSeparator == fs.ThousandSeparator) fs.ThousandSeparator = fs.DecimalSeparator == u',' ? u'.' : u',';
  return fs;
}

// Built from the default locale on the first call; the returned reference is shared, so a change
// made through it applies to every later caller.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings = FormatSettingsFor(QLocale());
  return settings;
}

// Starts from the engine's c() settings and copies the separators; the date format is lowercased,
// so "dd/MM/yyyy" becomes "dd/mm/yyyy".
fr::FormatSettings EngineSettings(const TFormatSettings& fs) {
  fr::FormatSettings e = fr::FormatSettings::c();
  e.decimalSeparator = fs.DecimalSeparator;
  e.thousandSeparator = fs.ThousandSeparator;
  e.dateSeparator = fs.DateSeparator;
  e.timeSeparator = fs.TimeSeparator;
  e.shortDateFormat = fs.ShortDateFormat.toLower();  // "dd/MM/yyyy" in the designer's letters
  return e;
}

namespace {

// The sections of a pattern, split at ";" outside quotes.
QStringList sections(const QString& pattern) {
  // Starts with one empty section, so an empty pattern gives one empty section. Quote characters
  // are kept, because readSection needs them: `0.00;(0.00);"-"` gives three sections, and a ";"
  // inside quotes splits nothing.
  QStringList out(QString{});
  QChar quote;
  for (const QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      out.append(QString());
      continue;
    }
    out.last() += c;
  }
  return out;
}

// One section of a pattern, read: literal text around the number, its zeros,
// places and grouping.
struct Section {
  bool empty = true;  // no text at all
  QString prefix, suffix;
  int intZeros = 0;    // "0" before the decimal point
  int fracZeros = 0;   // "0" after it
  int fracPlaces = 0;  // "0" and "#" after it
  bool grouping = false;
  bool seenDigit = false;
};

// Quoted text goes to the prefix until a digit placeholder is seen and to the suffix after it.
// fracZeros is the position of the last "0" after the point, so "0.#0" needs two decimals. A ","
// before the point turns on grouping wherever it stands; after the point, or at a second ".",
// these characters are literal.
Section readSection(const QString& section) {
  Section out;
  out.empty = section.isEmpty();
  bool point = false;
  QChar quote;
  for (const QChar c : section) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      else (out.seenDigit ? out.suffix : out.prefix) += c;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'0' || c == u'#') {
      out.seenDigit = true;
      if (point) {
        ++out.fracPlaces;
        if (c == u'0') out.fracZeros = out.fracPlaces;
      } else if (c == u'0') {
        ++out.intZeros;
      }
      // Digits after literal text that followed the number are not supported: they join it.
    } else if (c == u',' && !point) {
      out.grouping = true;
    } else if (c == u'.' && !point) {
      point = true;
    } else {
      (out.seenDigit ? out.suffix : out.prefix) += c;
    }
  }
  return out;
}

// The sections of a pattern, read once per thread: the same few patterns
// format every amount of every document.
const std::vector<Section>& readPattern(const QString& pattern) {
  // The cache is per thread, so it needs no locking; it is emptied whole once it holds 256
  // patterns.
  thread_local QHash<QString, std::vector<Section>> kept;
  const auto found = kept.constFind(pattern);
  if (found != kept.constEnd()) return *found;
  if (kept.size() >= 256) kept.clear();
  std::vector<Section> read;
  for (const QString& section : sections(pattern)) read.push_back(readSection(section));
  return *kept.insert(pattern, std::move(read));
}

// One section applied to a value whose sign the caller has dealt with, written
// straight into the text it gives.
QString formatSection(const Section& section, double value, bool negative, const TFormatSettings& fs) {
  // A section without placeholders prints only its literal text; a zero section "-" prints "-".
  if (!section.seenDigit) return section.prefix + section.suffix;

  // The value is rounded to all of its places, then trailing zeros are dropped down to the
  // required count: "0.0#" turns 2.50 into "2.5" and leaves 2.57 as it is.
  const QString fixed = FormatFixed(std::fabs(value), section.fracPlaces);
  const QChar* digits = fixed.constData();
  const qsizetype dot = fixed.indexOf(u'.');
  qsizetype intLen = dot < 0 ? fixed.size() : dot;
  const QChar* frac = dot < 0 ? nullptr : digits + dot + 1;
  qsizetype fracLen = dot < 0 ? 0 : fixed.size() - dot - 1;
  while (fracLen > section.fracZeros && frac[fracLen - 1] == u'0') --fracLen;
  // A lone "0" integer part is dropped when the pattern requires no integer zeros: "#.00" prints
  // 0.5 as ".50".
  if (intLen == 1 && digits[0] == u'0' && section.intZeros == 0) intLen = 0;
  // Leading zeros fill up to the required count: "000" prints 7 as "007".
  const qsizetype pad = std::max<qsizetype>(0, section.intZeros - intLen);
  const qsizetype intDigits = pad + intLen;

  QString out;
  out.reserve(1 + section.prefix.size() + intDigits * 4 / 3 + 1 + fracLen + section.suffix.size());
  out += section.prefix;
  const qsizetype numberAt = out.size();
  for (qsizetype i = 0; i < intDigits; ++i) {
    // A separator goes before each group of three digits counted from the right: 1234567 becomes
    // "1,234,567" when the separator is ",".
    if (section.grouping && i > 0 && (intDigits - i) % 3 == 0) out += fs.ThousandSeparator;
    out += i < pad ? QChar(u'0') : digits[i - pad];
  }
  if (fracLen > 0) {
    out += fs.DecimalSeparator;
    out.append(frac, fracLen);
  }
  // The minus sign is added, before the prefix, only when a non-zero digit was printed, so -0.001
  // with "0.00" prints "0.00".
  bool nonZero = false;
  for (qsizetype i = numberAt; i < out.size() && !nonZero; ++i) nonZero = out.at(i) >= u'1' && out.at(i) <= u'9';
  out += section.suffix;
  if (negative && nonZero) out.prepend(u'-');
  return out;
}

}  // namespace

// Not-finite values go to FormatFixed, and an empty pattern goes to FloatToStr. A negative value
// uses the second section, if it is non-empty, without a sign: "0.00;(0.00)" prints -3 as
// "(3.00)". Zero uses the third section; anything else uses the first, with a minus sign.
QString FormatFloat(const QString& pattern, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return FormatFixed(value, 0);
  if (pattern.isEmpty()) return FloatToStr(value, fs);
  const std::vector<Section>& parts = readPattern(pattern);
  if (value < 0 && parts.size() >= 2 && !parts.at(1).empty) return formatSection(parts.at(1), value, false, fs);
  if (value == 0 && parts.size() >= 3 && !parts.at(2).empty) return formatSection(parts.at(2), value, false, fs);
  return formatSection(parts.at(0), value, value < 0, fs);
}

// Whole values below 1e15 print as integers; others print with 15 significant digits, the exponent
// rewritten so that "1e-05" becomes "1E-5", and the point replaced by the decimal separator.
QString FloatToStr(double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return FormatFixed(value, 0);
  if (value == std::trunc(value) && std::fabs(value) < 1e15) return QString::number(qint64(value));
  QString text = QString::number(value, 'g', 15);
  const qsizetype e = text.indexOf(u'e');
  if (e >= 0) {
    // Exponent written without leading zeros and "+": 1E-5, 1.5E20.
    const int exponent = text.mid(e + 1).toInt();
    text = text.left(e) + u'E' + QString::number(exponent);
  }
  text.replace(u'.', fs.DecimalSeparator);
  return text;
}

// Pads on the left to width but never cuts a longer text.
QString Fixed(double value, int width, int decimals) {
  return FormatFixed(value, decimals).rightJustified(width, u' ');
}

// Reads an optional sign, digits and a decimal part, and stops at the first other character;
// without any digit the result is 0. A thousands separator is skipped only after a digit and
// before exactly three digits: with "." and ",", "1.234,5 kg" gives 1234.5 and "1.23" gives 1.
double LeadingFloat(const QString& text, const TFormatSettings& fs) {
  const QString s = text.trimmed();
  auto digit = [&s](qsizetype i) { return i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9'; };
  // The number in ASCII, read by from_chars: building a QString and reading it
  // with toDouble cost more than the rest of a dataset's conversion.
  std::string number;
  number.reserve(size_t(s.size()) + 1);
  qsizetype i = 0;
  if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+')) number += char(s.at(i++).unicode());
  bool any = false;
  while (i < s.size()) {
    if (digit(i)) {
      number += char(s.at(i++).unicode());
      any = true;
    } else if (any && s.at(i) == fs.ThousandSeparator && fs.ThousandSeparator != fs.DecimalSeparator && digit(i + 1) &&
               digit(i + 2) && digit(i + 3) && !digit(i + 4)) {
      ++i;
    } else {
      break;
    }
  }
  if (i < s.size() && s.at(i) == fs.DecimalSeparator && digit(i + 1)) {
    number += '.';
    ++i;
    while (digit(i)) {
      number += char(s.at(i++).unicode());
      any = true;
    }
  }
  if (!any) return 0;
  // from_chars takes no plus sign.
  const char* from = number.data() + (number[0] == '+' ? 1 : 0);
  double v = 0;
  const auto [end, error] = std::from_chars(from, number.data() + number.size(), v);
  if (error == std::errc() && end == number.data() + number.size()) return v;
  return QString::fromLatin1(number).toDouble();  // out of range: as Qt reads it
}

// Reads an optional sign and the digits that follow; it stops before a digit that could overflow
// and returns the value read so far. A text without digits gives 0.
qint64 LeadingInt(const QString& text) {
  const QString s = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+')) negative = s.at(i++) == u'-';
  qint64 v = 0;
  for (; i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9'; ++i) {
    if (v > (std::numeric_limits<qint64>::max() - 9) / 10) break;  // further digits would overflow
    v = v * 10 + (s.at(i).unicode() - u'0');
  }
  return negative ? -v : v;
}

// Collects the groups of digits; a group longer than four digits or any letter rejects the text.
// Three groups form a date, and five or six form a date plus hours, minutes and optional seconds;
// four groups are rejected.
std::optional<QDateTime> ParseDateTime(const QString& text, const TFormatSettings& fs) {
  // The groups of digits, in order; anything else separates them.
  QList<int> groups;
  QList<int> widths;
  QString current;
  const QString s = text.trimmed();
  for (qsizetype i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9') {
      current += s.at(i);
      continue;
    }
    if (!current.isEmpty()) {
      if (current.size() > 4) return std::nullopt;
      groups.append(current.toInt());
      widths.append(int(current.size()));
      current.clear();
    }
    // Letters are no part of a date or a time.
    if (i < s.size() && s.at(i).isLetter()) return std::nullopt;
  }
  if (groups.size() != 3 && (groups.size() < 5 || groups.size() > 6)) return std::nullopt;

  // Day, month and year in the order the short date format names them.
  const QString order = fs.ShortDateFormat.toLower();
  const qsizetype pd = order.indexOf(u'd'), pm = order.indexOf(u'm'), py = order.indexOf(u'y');
  // A letter missing from the format takes position 0, 1 or 2. A year written with one or two
  // digits gets a century: under dd/MM/yyyy "5/3/24" is 5 March 2024 and "5/3/75" is 1975, while
  // "024" stays year 24.
  QList<std::pair<qsizetype, char>> order3 = {{pd < 0 ? 0 : pd, 'd'}, {pm < 0 ? 1 : pm, 'm'}, {py < 0 ? 2 : py, 'y'}};
  std::sort(order3.begin(), order3.end());
  int day = 0, month = 0, year = 0;
  for (int k = 0; k < 3; ++k) {
    const int v = groups.at(k);
    switch (order3.at(k).second) {
      case 'd': day = v; break;
      case 'm': month = v; break;
      default:
        year = v;
        if (widths.at(k) <= 2) year += year < 50 ? 2000 : 1900;
    }
  }
  const QDate date(year, month, day);
  // An impossible date such as 31/02 gives no result, and so does an impossible time.
  if (!date.isValid()) return std::nullopt;
  QTime time(0, 0);
  if (groups.size() >= 5) {
    time = QTime(groups.at(3), groups.at(4), groups.size() == 6 ? groups.at(5) : 0);
    if (!time.isValid()) return std::nullopt;
  }
  return QDateTime(date, time);
}

// Pattern letters are case-insensitive and read in runs. Quoted text is copied as is, and an
// unclosed quote copies the rest of the pattern. "m" means minutes right after an hour and months
// otherwise, while "n" is always minutes. "dd/mm/yyyy hh:mm" gives "05/03/2024 14:07" when the
// separators are "/" and ":".
QString FormatDateTime(const QString& pattern, const QDateTime& value, const TFormatSettings& fs) {
  const QDate d = value.date();
  const QTime t = value.time();
  QString out;
  bool afterHour = false;  // "m" right after an hour means minutes
  qsizetype i = 0;
  auto run = [&](QChar c) {
    qsizetype n = 0;
    while (i + n < pattern.size() && pattern.at(i + n).toLower() == c) ++n;
    return n;
  };
  auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
  while (i < pattern.size()) {
    const QChar c = pattern.at(i);
    const QChar lc = c.toLower();
    if (c == u'"' || c == u'\'') {
      const qsizetype end = pattern.indexOf(c, i + 1);
      out += pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
      i = end < 0 ? pattern.size() : end + 1;
      continue;
    }
    const qsizetype n = (lc == u'd' || lc == u'm' || lc == u'y' || lc == u'h' || lc == u'n' || lc == u's') ? run(lc) : 1;
    if (lc == u'd') {
      out += n >= 2 ? two(d.day()) : QString::number(d.day());
    } else if (lc == u'm' && afterHour) {
      out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
    } else if (lc == u'm') {
      out += n >= 2 ? two(d.month()) : QString::number(d.month());
    } else if (lc == u'y') {
      // Three or more "y" print four digits; fewer print the last two.
      out += n >= 3 ? QString::number(d.year()).rightJustified(4, u'0') : two(d.year() % 100);
    } else if (lc == u'h') {
      out += n >= 2 ? two(t.hour()) : QString::number(t.hour());
    } else if (lc == u'n') {
      out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
    } else if (lc == u's') {
      out += n >= 2 ? two(t.second()) : QString::number(t.second());
    } else if (c == u'/') {
      out += fs.DateSeparator;
    } else if (c == u':') {
      out += fs.TimeSeparator;
    } else {
      out += c;
    }
    // Only ":" and blanks between the hour and "m" keep the minutes reading; any other character
    // ends it.
    if (lc == u'h') afterHour = true;
    else if (lc != u':' && lc != u' ') afterHour = false;
    i += n;
  }
  return out;
}

}  // namespace rptfmt
