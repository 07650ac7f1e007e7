/*
 * Turns doubles into the designer's number texts (general, fixed, scientific, currency,
 * Format-style "%" strings and FormatFloat masks), formats designer dates by mask, applies a
 * DisplayFormat to a Value, and reads numbers, dates and times back from dataset text. Every
 * number printer first builds a Decimal from the value's 15-significant-digit form and rounds
 * those decimal digits, so rounding is half away from zero on what the number shows rather than on
 * its binary value. Format and the mask code report a bad pattern by throwing FormatError, which
 * formatValue catches and answers with the value's plain text. Date output splits the designer
 * date into Parts once and walks the mask, recursing into the named formats of FormatSettings. The
 * readers take their separators and field order from FormatSettings, with a '.'-decimal fallback
 * for numbers.
 */
#include "reports/engine/FrFormat.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <string>
#include <cmath>
#include <limits>

namespace fr {

namespace {

// A number as decimal digits: value = 0.d1d2d3... x 10^exp, at most 15 significant
// digits, trailing zeros dropped. digits empty: zero.
struct Decimal {
  bool negative = false;
  std::string digits;  // at most 16: fits the short-string buffer, no allocation
  int exp = 0;
  // When set, digits stays empty and only negative is meaningful; every printer checks this before
  // reading digits.
  bool special = false;  // NaN or infinite
  bool isZero() const { return digits.empty(); }
};

// Builds the Decimal from 15 significant digits; for example 1234.5 prints as
// "1.23450000000000e+03", giving digits "12345" and exp 4, that is 0.12345 x 10^4.
Decimal toDecimal(double v) {
  Decimal d;
  if (!std::isfinite(v)) {
    d.special = true;
    d.negative = v < 0;
    return d;
  }
  // signbit rather than v < 0 so that -0.0 keeps its sign; zero itself leaves digits empty.
  d.negative = std::signbit(v);
  if (v == 0.0) return d;
  char buf[64];
  // Precision 14 in scientific form gives one digit before the point and 14 after: 15 significant
  // digits, the most a double holds reliably.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  // "d.dddddddddddddde+XX"
  const char* e = std::find(buf, r.ptr, 'e');
  d.digits.assign(1, buf[0]);
  // buf[1] is the point, so the fraction digits start at buf + 2 and run up to the 'e'.
  if (e - buf > 2) d.digits.append(buf + 2, size_t(e - buf - 2));
  int x = 0;
  const char* xs = e + 1;
  if (*xs == '+') ++xs;
  std::from_chars(xs, r.ptr, x);
  // The text's exponent is for d.ddd; one more gives the 0.ddd form this struct keeps.
  d.exp = x + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps at most `decimals` digits after the point (and at most `significant`
// digits in all when >= 0), rounding half away from zero.
void roundDecimal(Decimal& d, int decimals, int significant = -1) {
  // keep counts the digits that stay: the integer digits (exp) plus the wanted decimals, capped by
  // significant. For 1234.5 with 0 decimals, keep is 4, the fifth digit '5' rounds up and "1234"
  // becomes "1235".
  if (d.isZero() || d.special) return;
  qsizetype keep = qsizetype(d.exp) + decimals;
  if (significant >= 0 && keep > significant) keep = significant;
  if (keep >= qsizetype(d.digits.size())) return;
  // Every kept position lies beyond the first significant digit, so the value rounds to zero:
  // 0.0004 with 2 decimals has exp -3 and keep -1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[size_t(keep)] >= '5';
  d.digits.resize(size_t(keep));
  // Carries through trailing nines: 9.96 with 1 decimal keeps "99", both become '0' and the carry
  // runs off the front.
  if (up) {
    qsizetype i = keep - 1;
    while (i >= 0 && d.digits[size_t(i)] == '9') {
      d.digits[size_t(i)] = '0';
      --i;
    }
    // All digits were nines: a leading '1' and one more integer digit, so "99" becomes "100" with
    // exp 2, then the zeros are stripped to "1" (10). Keep 0 lands here too: 0.006 with 2 decimals
    // becomes 0.01.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    } else {
      d.digits[size_t(i)] = char(d.digits[size_t(i)] + 1);
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// The digits before the point, zero-filled when the exponent passes the stored digits: digits "12"
// with exp 7 give "1200000". Empty for values below 1.
QString intDigits(const Decimal& d) {
  if (d.isZero() || d.exp <= 0) return QString();
  QString s = QString::fromLatin1(d.digits.data(), std::min<qsizetype>(d.exp, qsizetype(d.digits.size())));
  if (s.size() < d.exp) s += QString(d.exp - s.size(), QLatin1Char('0'));
  return s;
}

// The digits after the point, with leading zeros for a negative exponent: digits "5" with exp -2
// give "005" (0.005); digits "12345" with exp 4 give "5".
QString fracDigits(const Decimal& d) {
  if (d.isZero()) return QString();
  QString s;
  if (d.exp < 0) s = QString(-d.exp, QLatin1Char('0'));
  const qsizetype from = std::max(0, d.exp);
  if (from < qsizetype(d.digits.size())) s += QLatin1String(d.digits.data() + from, qsizetype(d.digits.size()) - from);
  return s;
}

// Inserts sep every three digits from the right; the first group takes the remainder: "1234567"
// gives "1" then ",234" then ",567". A null separator leaves the digits as they are.
QString group(const QString& digits, QChar sep) {
  if (sep.isNull() || digits.size() <= 3) return digits;
  QString out;
  out.reserve(digits.size() + digits.size() / 3);
  const qsizetype first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += QStringView(digits).left(first);
  for (qsizetype i = first; i < digits.size(); i += 3) {
    out += sep;
    out += QStringView(digits).mid(i, 3);
  }
  return out;
}

// NaN prints "NAN" whatever its sign bit; infinities print "INF" or "-INF".
QString special(const Decimal& d, double v) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  return d.negative ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Fixed notation with exactly `decimals` decimals.
QString fixed(double v, int decimals, const FormatSettings& fs, QChar thousands, int significant = 15) {
  // The default of 15 significant digits means decimals beyond the fifteenth digit print as zeros
  // rather than binary noise.
  Decimal d = toDecimal(v);
  if (d.special) return special(d, v);
  roundDecimal(d, decimals, significant);
  QString ip = intDigits(d);
  if (ip.isEmpty()) ip = QStringLiteral("0");
  QString fp = fracDigits(d).left(decimals);
  while (fp.size() < decimals) fp += QLatin1Char('0');
  QString out = group(ip, thousands);
  if (decimals > 0) out += fs.decimalSeparator + fp;
  // A value that rounds to zero prints without a sign: -0.001 with 2 decimals gives "0.00".
  if (d.negative && !d.isZero()) out.prepend(QLatin1Char('-'));
  return out;
}

// Scientific: precision significant digits, exponent with at least expDigits digits and a sign.
QString scientific(double v, int precision, int expDigits, bool plusSign, bool trimZeros, const FormatSettings& fs) {
  Decimal d = toDecimal(v);
  if (d.special) return special(d, v);
  precision = std::clamp(precision, 1, 15);
  // A decimals bound of 9999 leaves only the significant-digit limit: 1234.5 at precision 3 keeps
  // "123" with exp 4.
  roundDecimal(d, 9999, precision);
  QString mant = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
  // One digit stands before the point, so the printed exponent is exp - 1: "123" with exp 4 prints
  // as 1.23E+03.
  int exp = d.isZero() ? 0 : d.exp - 1;
  if (mant.isEmpty()) mant = QStringLiteral("0");
  // Without trimming, the mantissa is padded to precision digits, as Format's %e and the Exponent
  // float format show them.
  if (!trimZeros)
    while (mant.size() < precision) mant += QLatin1Char('0');
  QString out = mant.left(1);
  if (mant.size() > 1) out += fs.decimalSeparator + mant.mid(1);
  QString e = QString::number(std::abs(exp));
  while (e.size() < expDigits) e.prepend(QLatin1Char('0'));
  out += QLatin1Char('E') + (exp < 0 ? QStringLiteral("-") : plusSign ? QStringLiteral("+") : QString()) + e;
  if (d.negative && !d.isZero()) out.prepend(QLatin1Char('-'));
  return out;
}

// The general format: fixed when the exponent allows, else scientific; no trailing zeros.
QString general(double v, int precision, const FormatSettings& fs) {
  // Prints the shortest form of the rounded digits, with no padding zeros.
  Decimal d = toDecimal(v);
  if (d.special) return special(d, v);
  precision = std::clamp(precision, 1, 15);
  roundDecimal(d, 9999, precision);
  if (d.isZero()) return QStringLiteral("0");
  // Scientific once the integer digits exceed precision or three zeros follow the point: 1e20 at
  // precision 15 gives "1E20", 0.0001 (exp -3) stays "0.0001", 0.00001 gives "1E-5".
  if (d.exp > precision || d.exp < -3) return scientific(v, precision, 0, false, true, fs);
  QString ip = intDigits(d);
  if (ip.isEmpty()) ip = QStringLiteral("0");
  const QString fp = fracDigits(d);
  QString out = ip;
  if (!fp.isEmpty()) out += fs.decimalSeparator + fp;
  if (d.negative) out.prepend(QLatin1Char('-'));
  return out;
}

QString currency(double v, int decimals, const FormatSettings& fs, int significant = 15) {
  // The number is printed from the absolute value; the sign is placed by the settings' negative
  // pattern below.
  const QString num = fixed(std::fabs(v), decimals, fs, fs.thousandSeparator, significant);
  const QString& c = fs.currencyString;
  Decimal d = toDecimal(v);
  roundDecimal(d, decimals, significant);
  // The sign is judged after rounding, so -0.001 with 2 decimals uses the positive pattern.
  if (!(v < 0) || d.isZero()) {
    // currencyFormat 0 to 3 put the symbol before or after, with or without a blank; other values
    // act as 0.
    switch (fs.currencyFormat) {
      case 1: return num + c;
      case 2: return c + QLatin1Char(' ') + num;
      case 3: return num + QLatin1Char(' ') + c;
      default: return c + num;
    }
  }
  // negCurrFormat 0 and any value beyond 15 print "(" symbol number ")"; 1 to 15 place the minus,
  // blank and symbol as each case writes them.
  switch (fs.negCurrFormat) {
    case 1: return QLatin1Char('-') + c + num;
    case 2: return c + QLatin1Char('-') + num;
    case 3: return c + num + QLatin1Char('-');
    case 4: return QLatin1Char('(') + num + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + num + c;
    case 6: return num + QLatin1Char('-') + c;
    case 7: return num + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + num + QLatin1Char(' ') + c;
    case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + num;
    case 10: return num + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + num + QLatin1Char('-');
    case 12: return c + QStringLiteral(" -") + num;
    case 13: return num + QStringLiteral("- ") + c;
    case 14: return QStringLiteral("(") + c + QLatin1Char(' ') + num + QLatin1Char(')');
    case 15: return QLatin1Char('(') + num + QLatin1Char(' ') + c + QLatin1Char(')');
    default: return QLatin1Char('(') + c + num + QLatin1Char(')');
  }
}

}  // namespace

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 (floor -3, diff 0.5, -3 odd)
// gives -2. NaN and infinities give 0.
qint64 roundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  // Beyond 64 bits: the nearest end (callers refuse such numbers first).
  if (v >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (v <= -9.2e18) return std::numeric_limits<qint64>::min();
  const double f = std::floor(v);
  const double diff = v - f;
  if (diff < 0.5) return qint64(f);
  if (diff > 0.5) return qint64(f + 1.0);
  // fmod keeps the sign of f, so any non-zero remainder, -1 as well as 1, marks an odd floor.
  return qint64(std::fmod(f, 2.0) == 0.0 ? f : f + 1.0);
}

// General at 15 significant digits: no trailing zeros, scientific only for very large or very
// small values.
QString floatToStr(double value, const FormatSettings& fs) { return general(value, 15, fs); }

QString floatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings& fs) {
  // precision is significant digits, clamped to 1..15; digits is decimals (or exponent digits for
  // Exponent), clamped to 0..18.
  precision = std::clamp(precision, 1, 15);
  digits = std::clamp(digits, 0, 18);
  switch (format) {
    case FloatFormat::Exponent:
      // The exponent gets at least min(digits, 4) digits and always a sign, and the mantissa is
      // padded to precision.
      return scientific(value, precision, std::min(digits, 4), true, false, fs);
    case FloatFormat::Fixed:
      return fixed(value, digits, fs, QChar(), precision);
    case FloatFormat::Number:
      return fixed(value, digits, fs, fs.thousandSeparator, precision);
    case FloatFormat::Currency:
      return currency(value, digits, fs, precision);
    case FloatFormat::General:
      break;
  }
  return general(value, precision, fs);
}

// Trimmed and compared ignoring case; any name other than the three gives Text.
FormatKind DisplayFormat::kindFromName(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("fknumeric")) return FormatKind::Numeric;
  if (n == QLatin1String("fkdatetime")) return FormatKind::DateTime;
  if (n == QLatin1String("fkboolean")) return FormatKind::Boolean;
  return FormatKind::Text;
}

// ---------------------------------------------------------------- Format

QString format(const QString& fmt, const std::vector<Value>& args, const FormatSettings& fs) {
  // Walks fmt once, copying literal text and replacing each "%[index:][-][width][.prec]conv" with
  // the next argument; any malformed part throws FormatError through bad.
  QString out;
  size_t next = 0;
  const qsizetype n = fmt.size();
  auto bad = [&](const QString& why) { throw FormatError{QStringLiteral("Format '%1' invalid: %2").arg(fmt, why)}; };
  auto takeArg = [&]() -> const Value& {
    if (next >= args.size()) bad(QStringLiteral("missing argument"));
    return args[next++];
  };
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = fmt[i];
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    if (++i >= n) bad(QStringLiteral("ends with %"));
    if (fmt[i] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    // Reads a width or precision: '*' takes it from the next argument (clamped to -1000..1000),
    // digits are read directly (past 1000 is refused), and -1 means none was written.
    auto number = [&]() -> int {
      if (i < n && fmt[i] == QLatin1Char('*')) {
        ++i;
        const std::optional<qint64> v = takeArg().toInt(fs);
        if (!v) bad(QStringLiteral("'*' needs a whole number"));
        return int(std::clamp<qint64>(*v, -1000, 1000));
      }
      int v = -1;
      while (i < n && fmt[i].isDigit()) {
        v = (v < 0 ? 0 : v) * 10 + fmt[i].digitValue();
        if (v > 1000) bad(QStringLiteral("width too large"));
        ++i;
      }
      return v;
    };
    int first = number();
    // "%2:s" takes args[2] and later conversions continue from there; "%:s" restarts at args[0].
    if (i < n && fmt[i] == QLatin1Char(':')) {  // argument index
      if (first < 0) first = 0;
      next = size_t(first);
      ++i;
      first = -1;
    }
    bool left = false;
    // '-' is only recognised when no number came before it, as in "%-8s" or "%1:-8s".
    if (first < 0 && i < n && fmt[i] == QLatin1Char('-')) {
      left = true;
      ++i;
    }
    int width = first >= 0 ? first : number();
    int prec = -1;
    if (i < n && fmt[i] == QLatin1Char('.')) {
      ++i;
      prec = number();
      // A point with no digits after it means precision 0.
      if (prec < 0) prec = 0;
    }
    if (i >= n) bad(QStringLiteral("no conversion"));
    const QChar conv = fmt[i].toLower();
    const Value& a = takeArg();
    QString s;
    // Strings, Null and objects are refused for the float conversions.
    auto num = [&]() -> double {
      if (a.type() == Value::Type::String || a.type() == Value::Type::Null || a.type() == Value::Type::Object)
        bad(QStringLiteral("%%%1 needs a number").arg(conv));
      return *a.toNumber(fs);
    };
    auto whole = [&]() -> qint64 {
      if (a.type() != Value::Type::Int && a.type() != Value::Type::Bool)
        bad(QStringLiteral("%%%1 needs a whole number").arg(conv));
      // A boolean counts as -1 for true and 0 for false.
      return a.type() == Value::Type::Bool ? (a.boolValue() ? -1 : 0) : a.intValue();
    };
    switch (conv.unicode()) {
      case 'd':
      case 'u':
      case 'x': {
        qint64 v = whole();
        bool neg = false;
        if (conv == QLatin1Char('u')) {
          // %u shows the low 32 bits, so -1 prints 4294967295.
          s = QString::number(quint64(v) & 0xFFFFFFFFull);
        } else if (conv == QLatin1Char('x')) {
          s = QString::number(v < 0 ? quint64(v) : quint64(v), 16).toUpper();
        } else {
          neg = v < 0;
          // The magnitude is built as -(v+1)+1 in unsigned form so that the most negative qint64
          // does not overflow when negated.
          s = QString::number(neg ? -(v + 1) + quint64(1) : quint64(v));
        }
        while (prec > 0 && s.size() < prec) s.prepend(QLatin1Char('0'));
        if (neg) s.prepend(QLatin1Char('-'));
        break;
      }
      case 'e':
        // Defaults to 15 significant digits with a signed three-digit exponent: 1234.5 gives
        // "1.23450000000000E+003".
        s = scientific(num(), prec < 0 ? 15 : prec, 3, true, false, fs);
        break;
      case 'f':
        // %f and %n default to 2 decimals; %m defaults to the settings' currency decimals.
        s = fixed(num(), prec < 0 ? 2 : std::min(prec, 18), fs, QChar());
        break;
      case 'g':
        s = general(num(), prec < 0 ? 15 : prec, fs);
        break;
      case 'n':
        s = fixed(num(), prec < 0 ? 2 : std::min(prec, 18), fs, fs.thousandSeparator);
        break;
      case 'm':
        s = currency(num(), prec < 0 ? fs.currencyDecimals : std::min(prec, 18), fs);
        break;
      case 's':
        s = a.toString(fs);
        if (prec >= 0) s.truncate(prec);
        break;
      default:
        bad(QStringLiteral("unknown conversion %%%1").arg(fmt[i]));
    }
    // Width pads with blanks, on the right for '-': "%-8.2f" with 3.14159 gives "3.14" plus four
    // blanks. A longer text is never cut.
    if (width > s.size()) s = left ? s.leftJustified(width) : s.rightJustified(width);
    out += s;
  }
  return out;
}

// ---------------------------------------------------------------- FormatFloat

namespace {

// The sections of a mask split at ';' outside quotes.
QStringList sections(const QString& mask) {
  // Quotes are kept in each section's text so analyse and applySection still see them;
  // "#,##0.00;(#,##0.00);'zero'" gives three sections.
  QStringList out;
  QString cur;
  QChar quote;
  for (const QChar c : mask) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char(';')) {
      out << cur;
      cur.clear();
      continue;
    }
    cur += c;
  }
  out << cur;
  return out;
}

struct MaskInfo {
  int intMin = 0;          // '0's from the first '0' to the point
  bool anyIntPlaceholder = false;
  int decMin = 0;          // up to the last '0' after the point
  int decMax = 0;          // up to the last placeholder after the point
  bool thousands = false;
  bool hasPoint = false;
  int sciDigits = -1;      // digits after E+/E-, -1: no exponent
  bool sciPlus = false;
};

// For "#,##0.00": the '0' is the fourth integer placeholder and the first zero, so intMin 1; the
// two '0's after the point give decMin 2 and decMax 2; the ',' sets thousands. For "00#" intMin
// counts the '#' after the first '0' too, giving 3.
MaskInfo analyse(const QString& s) {
  MaskInfo m;
  QChar quote;
  bool afterPoint = false;
  int firstZero = -1, placeholders = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < s.size() &&
               (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-')) && m.sciDigits < 0) {
      m.sciPlus = s[i + 1] == QLatin1Char('+');
      m.sciDigits = 0;
      // Skips "E+" or "E-" and reads up to four '0's as the exponent's width; the final step back
      // undoes the loop's increment.
      i += 2;
      while (i < s.size() && s[i] == QLatin1Char('0') && m.sciDigits < 4) {
        ++m.sciDigits;
        ++i;
      }
      --i;
    } else if (c == QLatin1Char('.') && !afterPoint && m.sciDigits < 0) {
      afterPoint = true;
      m.hasPoint = true;
      placeholders = 0;
    } else if (c == QLatin1Char(',') && !afterPoint) {
      m.thousands = true;
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      // Placeholders after the exponent's zeros are not digits of the mantissa.
      if (m.sciDigits >= 0) continue;
      ++placeholders;
      if (afterPoint) {
        if (c == QLatin1Char('0')) m.decMin = placeholders;
        m.decMax = placeholders;
      } else {
        m.anyIntPlaceholder = true;
        if (c == QLatin1Char('0') && firstZero < 0) firstZero = placeholders;
        if (firstZero >= 0) m.intMin = placeholders - firstZero + 1;
      }
    }
  }
  return m;
}

// Lays the digits into one section of the mask.
QString applySection(const QString& s, const MaskInfo& m, const QString& intPart, const QString& fracPart,
                     const QString& expPart, bool minus, const FormatSettings& fs, QChar thousands) {
  // Prints the section's literals in place and puts the whole integer part at the first integer
  // placeholder (or at the point if none came before), the whole fraction at the first placeholder
  // after the point; later placeholders print nothing.
  QString out;
  if (minus) out += QLatin1Char('-');
  QChar quote;
  bool afterPoint = false, intDone = false, fracDone = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      else
        out += c;
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < s.size() &&
               (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-')) && m.sciDigits >= 0) {
      if (!intDone) {
        out += intPart;
        intDone = true;
      }
      // The exponent's placeholders are replaced by expPart, which already carries its letter,
      // sign and zero padding.
      out += expPart;
      i += 2;
      while (i < s.size() && s[i] == QLatin1Char('0')) ++i;
      --i;
    } else if (c == QLatin1Char('.') && !afterPoint) {
      afterPoint = true;
      if (!intDone) {
        out += m.thousands ? group(intPart, thousands) : intPart;
        intDone = true;
      }
      // The decimal separator is printed only when there are fraction digits, so "0.##" with 3
      // prints "3".
      if (!fracPart.isEmpty()) out += fs.decimalSeparator;
    } else if (c == QLatin1Char(',') && !afterPoint) {
      // grouping marker, not printed where it stands
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      if (!afterPoint) {
        if (!intDone) {
          out += m.thousands ? group(intPart, thousands) : intPart;
          intDone = true;
        }
      } else if (!fracDone) {
        out += fracPart;
        fracDone = true;
      }
    } else {
      out += c;
    }
  }
  return out;  // a section of literals only prints them alone
}

}  // namespace

// A negative value uses the second section when it is present and not empty; that section prints
// its own literals, with no minus sign added.
QString formatFloat(const QString& mask, double value, const FormatSettings& fs) {
  const QChar thousands = fs.thousandSeparator;
  if (!std::isfinite(value)) return special(toDecimal(value), value);
  if (mask.isEmpty()) return general(value, 15, fs);
  const QStringList secs = sections(mask);
  int idx = 0;
  if (value < 0 && secs.size() > 1 && !secs[1].isEmpty()) idx = 1;
  const MaskInfo m0 = analyse(secs[idx]);
  // Zero: as the value rounds under the chosen section.
  auto digitsFor = [&](const MaskInfo& m, Decimal& d) {
    // Rounds with the chosen section's own decimals, so a value that shows as zero in that section
    // counts as zero.
    d = toDecimal(std::fabs(value));
    if (m.sciDigits >= 0) {
      const int sig = std::max(1, (m.intMin > 0 ? m.intMin : 1) + m.decMax);
      roundDecimal(d, 9999, std::min(sig, 15));
    } else {
      roundDecimal(d, m.decMax, 15);
    }
  };
  Decimal d;
  digitsFor(m0, d);
  // A third section is used for values that round to zero. With "0.00;(0.00);'-'", -0.001 takes
  // the second section, rounds to zero and prints "-"; -1.5 prints "(1.50)".
  if (d.isZero() && secs.size() > 2 && !secs[2].isEmpty()) idx = 2;
  const QString sec = secs[idx];
  const MaskInfo m = idx == 0 ? m0 : analyse(sec);
  // The zero section prints from zero digits, whatever the value was.
  if (idx == 2) d = Decimal();
  QString ip, fp, ep;
  // For "0.00E+00" and 1234.5: three significant digits "123" with exp 4, one integer digit, so
  // the printed exponent is 3 and the result is "1.23E+03".
  if (m.sciDigits >= 0 && !d.isZero()) {
    const int intDigitsWanted = m.intMin > 0 ? m.intMin : 1;
    const int exp = d.exp - intDigitsWanted;
    QString all = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
    while (all.size() < intDigitsWanted + m.decMin) all += QLatin1Char('0');
    ip = all.left(intDigitsWanted);
    fp = all.mid(intDigitsWanted);
    QString e = QString::number(std::abs(exp));
    while (e.size() < m.sciDigits) e.prepend(QLatin1Char('0'));
    ep = QLatin1Char('E') + (exp < 0 ? QStringLiteral("-") : m.sciPlus ? QStringLiteral("+") : QString()) + e;
  } else {
    ip = intDigits(d);
    fp = fracDigits(d);
    // A zero value in a scientific mask still shows the exponent, as "E+00" for "0.00E+00".
    if (m.sciDigits >= 0) {
      QString e(std::max(m.sciDigits, 1), QLatin1Char('0'));
      ep = QLatin1Char('E') + (m.sciPlus ? QStringLiteral("+") : QString()) + e;
    }
  }
  while (ip.size() < m.intMin) ip.prepend(QLatin1Char('0'));
  while (fp.size() < m.decMin) fp += QLatin1Char('0');
  // The minus sign is added only for the first section and only when the rounded value is not
  // zero.
  const bool minus = value < 0 && idx == 0 && !d.isZero();
  return applySection(sec, m, ip, fp, ep, minus, fs, thousands);
}

// ---------------------------------------------------------------- FormatDateTime

namespace {

struct Parts {
  // The defaults stand for the designer's day zero; valid stays false when the date does not
  // convert, and formatDateTime then returns an empty text.
  int y = 1899, mo = 12, d = 30, dow = 0, h = 0, mi = 0, s = 0, ms = 0;
  bool valid = false;
};

Parts split(double dd) {
  Parts p;
  const QDateTime dt = fromDesignerDate(dd);
  if (!dt.isValid()) return p;
  p.valid = true;
  p.y = dt.date().year();
  p.mo = dt.date().month();
  p.d = dt.date().day();
  // Qt counts Monday 1 to Sunday 7; modulo 7 puts Sunday at 0 to index the day-name tables.
  p.dow = dt.date().dayOfWeek() % 7;  // Sunday 0
  p.h = dt.time().hour();
  p.mi = dt.time().minute();
  p.s = dt.time().second();
  p.ms = dt.time().msec();
  return p;
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Uses the settings' names when the list is long enough, else the English fallback.
QString name(const QStringList& names, const char* const* fallback, int i) {
  return i < names.size() ? names[i] : QString::fromLatin1(fallback[i]);
}

QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

bool startsWithCi(const QString& s, qsizetype i, const char* what) {
  return s.mid(i, qsizetype(strlen(what))).compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

void appendDate(QString& out, const QString& mask, const Parts& p, const FormatSettings& fs, int depth);

}  // namespace

// An empty mask means "c": the short date, plus the long time when the time is not midnight.
QString formatDateTime(const QString& mask, double designerDate, const FormatSettings& fs) {
  const Parts p = split(designerDate);
  QString out;
  if (!p.valid) return out;
  appendDate(out, mask.isEmpty() ? QStringLiteral("c") : mask, p, fs, 0);
  return out;
}

namespace {

void appendDate(QString& out, const QString& mask, const Parts& p, const FormatSettings& fs, int depth) {
  // Named formats ('c', "ddddd", "dddddd", 't', "tt") expand through the settings, which may name
  // others again; depth stops such chains after two levels.
  if (depth > 2) return;  // formats that name each other
  // A 12-hour clock when the mask holds an am/pm token anywhere.
  const QString lower = mask.toLower();
  // The check covers the whole mask, so "hh" before a later "am/pm" already prints 1 to 12.
  const bool twelve = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                      lower.contains(QLatin1String("ampm"));
  bool lastWasHour = false;
  const qsizetype n = mask.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = mask[i];
    const QChar u = c.toLower();
    // A run is the count of the same letter in either case: "dddd" is one token of length 4.
    qsizetype run = 1;
    while (i + run < n && mask[i + run].toLower() == u) ++run;
    // Quoted text is copied without its quotes; an unclosed quote runs to the end of the mask.
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const qsizetype end = mask.indexOf(c, i + 1);
      const qsizetype stop = end < 0 ? n : end;
      out += mask.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (startsWithCi(mask, i, "am/pm")) {
      // "am/pm" prints the mask's own letters in their case: "AM/PM" at 15:00 gives "PM".
      const QString t = p.h < 12 ? mask.mid(i, 2) : mask.mid(i + 3, 2);
      out += t;
      i += 5;
      continue;
    }
    if (startsWithCi(mask, i, "a/p")) {
      out += p.h < 12 ? mask.mid(i, 1) : mask.mid(i + 2, 1);
      i += 3;
      continue;
    }
    if (startsWithCi(mask, i, "ampm")) {
      out += p.h < 12 ? fs.timeAmString : fs.timePmString;
      i += 4;
      continue;
    }
    // On a 12-hour clock midnight and noon show as 12: hour 0 gives 12, 13 gives 1.
    const int hour = twelve ? (p.h % 12 == 0 ? 12 : p.h % 12) : p.h;
    bool isHour = false;
    switch (u.unicode()) {
      case 'c':
        appendDate(out, fs.shortDateFormat, p, fs, depth + 1);
        // The time part is added only when some time field is non-zero, so a whole date prints
        // without it.
        if (p.h || p.mi || p.s || p.ms) {
          out += QLatin1Char(' ');
          appendDate(out, fs.longTimeFormat, p, fs, depth + 1);
        }
        run = 1;
        break;
      case 'd':
        // Runs longer than six are split: "ddddddd" is the long date followed by a day number.
        run = std::min<qsizetype>(run, 6);
        if (run == 1) out += QString::number(p.d);
        else if (run == 2) out += pad(p.d, 2);
        else if (run == 3) out += name(fs.shortDayNames, kShortDays, p.dow);
        else if (run == 4) out += name(fs.longDayNames, kLongDays, p.dow);
        else if (run == 5) appendDate(out, fs.shortDateFormat, p, fs, depth + 1);
        else appendDate(out, fs.longDateFormat, p, fs, depth + 1);
        break;
      case 'm':
        run = std::min<qsizetype>(run, 4);
        // "m" or "mm" right after an hour token means minutes: in "hh:mm" the ':' is not a letter
        // and leaves lastWasHour set.
        if (lastWasHour && run <= 2) {
          out += run == 1 ? QString::number(p.mi) : pad(p.mi, 2);
        } else if (run == 1) {
          out += QString::number(p.mo);
        } else if (run == 2) {
          out += pad(p.mo, 2);
        } else if (run == 3) {
          out += name(fs.shortMonthNames, kShortMonths, p.mo - 1);
        } else {
          out += name(fs.longMonthNames, kLongMonths, p.mo - 1);
        }
        break;
      case 'y':
        // One or two y's print the last two digits of the year, three or more the four-digit year,
        // and the whole run is consumed.
        out += run <= 2 ? pad(p.y % 100, 2) : pad(p.y, 4);
        break;
      case 'h':
        run = std::min<qsizetype>(run, 2);
        out += run == 1 ? QString::number(hour) : pad(hour, 2);
        isHour = true;
        break;
      case 'n':
        run = std::min<qsizetype>(run, 2);
        out += run == 1 ? QString::number(p.mi) : pad(p.mi, 2);
        break;
      case 's':
        run = std::min<qsizetype>(run, 2);
        out += run == 1 ? QString::number(p.s) : pad(p.s, 2);
        break;
      case 'z':
        run = run >= 3 ? 3 : 1;
        out += run == 1 ? QString::number(p.ms) : pad(p.ms, 3);
        break;
      case 't':
        run = std::min<qsizetype>(run, 2);
        appendDate(out, run == 1 ? fs.shortTimeFormat : fs.longTimeFormat, p, fs, depth + 1);
        break;
      case '/':
        run = 1;
        out += fs.dateSeparator;
        break;
      case ':':
        run = 1;
        out += fs.timeSeparator;
        break;
      // Any other character, letter or not, prints as written, the whole run at once.
      default:
        out += mask.mid(i, run);
        break;
    }
    // Only letters count as tokens: "h:mm" still shows minutes.
    if (u >= QLatin1Char('a') && u <= QLatin1Char('z')) lastWasHour = isHour;
    i += run;
  }
}

}  // namespace

// ---------------------------------------------------------------- display formats

QString formatValue(const Value& v, const DisplayFormat& f, const FormatSettings& base) {
  // Text formats, empty format strings and Null values print as the value's own text.
  if (f.kind == FormatKind::Text || f.formatStr.isEmpty() || v.isNull()) return v.toString(base);
  // A copy of the settings only when the template overrides a separator.
  std::optional<FormatSettings> own;
  // A separate copy of the settings is made only when the format overrides a separator with a
  // different one; otherwise base is used as it stands.
  if ((f.decimalSeparator && *f.decimalSeparator != base.decimalSeparator) ||
      (f.thousandSeparator && *f.thousandSeparator != base.thousandSeparator)) {
    own = base;
    if (f.decimalSeparator) own->decimalSeparator = *f.decimalSeparator;
    if (f.thousandSeparator) own->thousandSeparator = *f.thousandSeparator;
  }
  const FormatSettings& fs = own ? *own : base;
  try {
    switch (f.kind) {
      case FormatKind::Numeric: {
        // The value is read with the base settings; only the output uses the format's separators.
        const std::optional<double> n = v.toNumber(base);
        if (!n) return v.toString(base);
        const QString& s = f.formatStr;
        // A mask with '#' or a leading '0' goes to FormatFloat; anything else is taken as a Format
        // string such as "%2.2f".
        if (s.contains(QLatin1Char('#')) || s.startsWith(QLatin1Char('0'))) return formatFloat(s, *n, fs);
        // The conversion of the first "%" decides: %d, %u and %x take the whole number.
        QChar conv;
        // Finds the conversion letter after the first '%', skipping width and precision: "%8.2f"
        // gives 'f'.
        for (qsizetype i = s.indexOf(QLatin1Char('%')); i >= 0 && i + 1 < s.size(); ++i) {
          const QChar c = s[i + 1];
          if (c.isLetter()) {
            conv = c.toLower();
            break;
          }
        }
        if (conv == QLatin1Char('d') || conv == QLatin1Char('u') || conv == QLatin1Char('x')) {
          // A number no whole number holds cannot be formatted so: it prints as it is.
          if (!std::isfinite(*n) || std::fabs(*n) > 9.2e18) return v.toString(base);
          // Whole-number conversions take the value rounded half to even: 2.5 with "%d" prints
          // "2".
          return format(s, {Value(roundHalfEven(*n))}, fs);
        }
        return format(s, {Value(*n)}, fs);
      }
      case FormatKind::DateTime: {
        const std::optional<double> d = v.toDateTime(base);
        if (!d) return v.toString(base);
        return formatDateTime(f.formatStr, *d, fs);
      }
      case FormatKind::Boolean: {
        const std::optional<bool> b = v.toBool(base);
        if (!b) return v.toString(base);
        const qsizetype comma = f.formatStr.indexOf(QLatin1Char(','));
        if (comma < 0) return v.toString(base);
        // "No,Yes" prints "Yes" for true and "No" for false; the text after the first comma is the
        // true text.
        return *b ? f.formatStr.mid(comma + 1) : f.formatStr.left(comma);
      }
      case FormatKind::Text:
        break;
    }
  } catch (const FormatError&) {
    // A malformed pattern prints the value's plain text rather than failing the memo.
    return v.toString(base);
  }
  return v.toString(base);
}

// ---------------------------------------------------------------- reading dataset text

namespace {

// Reads a number written with `decimal` and, between groups of three digits, `thousands`
// (null: none). nullopt when the text is not one.
std::optional<double> readNumber(QStringView t, QChar decimal, QChar thousands) {
  // The 400-character bound keeps the copy inside plain[]: each character adds at most one byte.
  if (t.isEmpty() || t.size() > 400) return std::nullopt;
  // The plain form ("-1234.5e3") in a byte buffer, read without allocating.
  char plain[416];
  qsizetype n = 0;
  bool point = false, digit = false, exp = false, grouped = false;
  int group = 0;  // digits since the last separator (or the start)
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c.unicode() >= '0' && c.unicode() <= '9') {
      plain[n++] = char(c.unicode());
      digit = true;
      ++group;
    } else if ((c == QLatin1Char('-') || c == QLatin1Char('+')) &&
               (i == 0 || (exp && (t[i - 1] == QLatin1Char('e') || t[i - 1] == QLatin1Char('E'))))) {
      // A sign is accepted only first or right after e/E; '+' is dropped, '-' copied, and a second
      // sign at the start ("+-5") is refused.
      if (c == QLatin1Char('-')) plain[n++] = '-';
      else if (i == 0 && i + 1 < t.size() && (t[i + 1] == QLatin1Char('-') || t[i + 1] == QLatin1Char('+'))) return std::nullopt;
    } else if (c == decimal && !point && !exp) {
      if (grouped && group != 3) return std::nullopt;
      plain[n++] = '.';
      point = true;
    } else if (!thousands.isNull() && c == thousands && !point && !exp && digit) {
      // Grouping as the datasets write it: 1 to 3 digits first, then groups of three.
      if (group < 1 || group > 3 || (grouped && group != 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && digit && !exp && i + 1 < t.size()) {
      if (grouped && !point && group != 3) return std::nullopt;
      plain[n++] = 'e';
      exp = true;
    } else {
      return std::nullopt;
    }
  }
  // A grouped number without point or exponent must end on a full group of three.
  if (!digit || (grouped && !point && !exp && group != 3)) return std::nullopt;
  double d = 0.0;
  // from_chars must read the whole buffer and give a finite value, so "1e999" is refused.
  const std::from_chars_result r = std::from_chars(plain, plain + n, d);
  if (r.ec != std::errc() || r.ptr != plain + n || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<double> parseNumber(const QString& text, const FormatSettings& fs) {
  const QStringView t = QStringView(text).trimmed();
  // With ',' as decimal and '.' as thousands, "1.234" reads as 1234; "1.5" fails the grouping rule
  // and the retry with '.' reads it as 1.5.
  if (const std::optional<double> d = readNumber(t, fs.decimalSeparator, fs.thousandSeparator)) return d;
  // The print-job datasets write "." as the decimal point whatever the settings.
  if (fs.decimalSeparator != QLatin1Char('.')) return readNumber(t, QLatin1Char('.'), QChar());
  return std::nullopt;
}

namespace {

// Reads "hh:nn[:ss[.zzz]] [AM|PM]" into a fraction of a day.
std::optional<double> parseTime(const QString& text, const FormatSettings& fs) {
  // Strips a trailing AM/PM tag (the settings' strings first, then "AM" and "PM", ignoring case),
  // then reads two or three fields split at the time separator.
  QString t = text.trimmed();
  int add = 0;
  bool twelve = false;
  for (const QString& tag : {fs.timeAmString, fs.timePmString, QStringLiteral("AM"), QStringLiteral("PM")}) {
    if (!tag.isEmpty() && t.endsWith(tag, Qt::CaseInsensitive)) {
      twelve = true;
      // A PM tag adds 12 after the hour is reduced modulo 12, so 12 PM stays 12 and 12 AM becomes
      // 0.
      if (tag.compare(fs.timePmString, Qt::CaseInsensitive) == 0 || tag == QLatin1String("PM")) add = 12;
      t = t.left(t.size() - tag.size()).trimmed();
      break;
    }
  }
  QList<int> parts;
  int ms = 0;
  for (const QString& piece : t.split(fs.timeSeparator)) {
    QString p = piece;
    // Only the third field may carry milliseconds: ".5" is padded to "500", and only three digits
    // are read.
    if (parts.size() == 2 && p.contains(QLatin1Char('.'))) {
      const QString frac = p.mid(p.indexOf(QLatin1Char('.')) + 1).left(3).leftJustified(3, QLatin1Char('0'));
      bool okMs = false;
      ms = frac.toInt(&okMs);
      if (!okMs) return std::nullopt;
      p = p.left(p.indexOf(QLatin1Char('.')));
    }
    bool ok = false;
    const int v = p.toInt(&ok);
    // Each field must be one or two characters that read as a number.
    if (!ok || p.isEmpty() || p.size() > 2) return std::nullopt;
    parts << v;
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  int h = parts[0];
  if (twelve) {
    if (h < 1 || h > 12) return std::nullopt;
    h = h % 12 + add;
  }
  const int mi = parts[1], s = parts.size() > 2 ? parts[2] : 0;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Returns the fraction of a day: 18:30 gives (18 x 3600000 + 30 x 60000) / 86400000, about
  // 0.7708.
  return (double(h) * 3600000.0 + mi * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

}  // namespace

// Splits at the first blank into date and time; the result is days since 1899-12-30 plus the
// time's fraction.
std::optional<double> parseDateTime(const QString& text, const FormatSettings& fs) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  QString datePart = t, timePart;
  const qsizetype blank = t.indexOf(QLatin1Char(' '));
  if (blank > 0) {
    datePart = t.left(blank);
    timePart = t.mid(blank + 1);
  }
  // Text with a time separator and no date separator is read as a time alone, a day fraction with
  // no date.
  if (datePart.contains(fs.timeSeparator) && !datePart.contains(fs.dateSeparator) &&
      !datePart.contains(QLatin1Char('/')) && !datePart.contains(QLatin1Char('-'))) {
    return parseTime(t, fs);  // a time alone
  }
  // The settings' date separator first, else '/', else '-'; a date part with none of them is not a
  // date.
  QChar sep = fs.dateSeparator;
  if (!datePart.contains(sep)) {
    if (datePart.contains(QLatin1Char('/'))) sep = QLatin1Char('/');
    else if (datePart.contains(QLatin1Char('-'))) sep = QLatin1Char('-');
    else return std::nullopt;
  }
  const QStringList f = datePart.split(sep);
  if (f.size() != 3) return std::nullopt;
  int nums[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    nums[i] = f[i].toInt(&ok);
    if (!ok || f[i].isEmpty() || f[i].size() > 4) return std::nullopt;
  }
  // The order of day, month and year in the short date format; ISO when the year comes first.
  int y, m, d;
  const QString order = fs.shortDateFormat.toLower();
  const qsizetype py = order.indexOf(QLatin1Char('y')), pm = order.indexOf(QLatin1Char('m')),
                  pd = order.indexOf(QLatin1Char('d'));
  // A four-character first field means year-month-day; otherwise the order of 'm', 'y' and 'd' in
  // the short date format decides, with day-month-year when it names neither order.
  if (f[0].size() == 4) {
    y = nums[0], m = nums[1], d = nums[2];
  } else if (pm >= 0 && pd >= 0 && pm < pd) {
    m = nums[0], d = nums[1], y = nums[2];
  } else if (py >= 0 && pd >= 0 && py < pd) {
    y = nums[0], m = nums[1], d = nums[2];
  } else {
    d = nums[0], m = nums[1], y = nums[2];
  }
  // A two-digit last year field is placed in 1950..2049: "49" gives 2049, "99" gives 1999.
  if (f[2].size() <= 2 && f[0].size() != 4) y += y < 50 ? 2000 : 1900;
  const QDate date(y, m, d);
  if (!date.isValid()) return std::nullopt;
  // Day counts from 1899-12-30: 2000-01-01 gives 36526.
  double result = double(QDate(1899, 12, 30).daysTo(date));
  if (!timePart.isEmpty()) {
    const std::optional<double> tm = parseTime(timePart, fs);
    if (!tm) return std::nullopt;
    // Before the base date the time fraction is subtracted, so 1899-12-29 06:00 gives -1.25.
    result += result >= 0 ? *tm : -*tm;
  }
  return result;
}

}  // namespace fr
