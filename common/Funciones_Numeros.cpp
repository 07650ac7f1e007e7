// The two rounding rules, fixed-point text and the date texts.

#include "common/Funciones.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// 10^n exactly, for 0 <= n <= 22.
double powerOfTen(int n) {
  double f = 1.0;
  for (int i = 0; i < n; ++i) f *= 10.0;
  return f;
}

// The largest number of decimals the fixed-point text carries, as the
// original's formatter (18 digits of precision).
constexpr int kMaxDecimals = 18;

}  // namespace

double Redondeo_Decimales(double value, int decimals) {
  // The tie test sees the double product: only an exact half goes to even.
  const double factor = decimals <= 0 ? 1.0 : powerOfTen(std::min(decimals, 22));
  const double product = value * factor;
  if (!std::isfinite(product)) return value;
  return std::nearbyint(product) / factor;
}

QString FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  decimals = std::clamp(decimals, 0, kMaxDecimals);

  // The exact binary value to 18 significant digits: d.ddddddddddddddddde±x.
  char buf[64] = {};
  std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17);
  char digits[18];
  digits[0] = buf[0];
  std::memcpy(digits + 1, buf + 2, 17);
  const int exponent = std::atoi(buf + 20);

  // Keep the digits down to the last decimal, then round that digit string
  // half away from zero on the next digit. |value| * 10^decimals as decimal
  // digits in n[start, end), with room before them for a carry and zeros.
  const int kept = exponent + 1 + decimals;
  char n[32 + 309 + kMaxDecimals + 1];
  int start = 32, end = 32;
  bool roundUp = false;
  if (kept >= int(sizeof digits)) {
    std::memcpy(n + start, digits, sizeof digits);
    std::memset(n + start + sizeof digits, '0', size_t(kept) - sizeof digits);
    end = start + kept;
  } else if (kept >= 0) {
    std::memcpy(n + start, digits, size_t(kept));
    end = start + kept;
    roundUp = digits[kept] >= '5';
  }
  if (roundUp) {
    int i = end - 1;
    while (i >= start && n[i] == '9') n[i--] = '0';
    if (i >= start)
      ++n[i];
    else
      n[--start] = '1';
  }
  // At least one integer digit.
  while (end - start < decimals + 1) n[--start] = '0';
  // Leading zeros of the integer part go.
  while (end - start > decimals + 1 && n[start] == '0') ++start;

  const bool zero = std::all_of(n + start, n + end, [](char c) { return c == '0'; });
  char text[sizeof n + 2];
  int size = 0;
  if (value < 0 && !zero) text[size++] = '-';
  const int whole = end - start - decimals;
  std::memcpy(text + size, n + start, size_t(whole));
  size += whole;
  if (decimals > 0) {
    text[size++] = '.';
    std::memcpy(text + size, n + start + whole, size_t(decimals));
    size += decimals;
  }
  return QString::fromLatin1(text, size);
}

double Redondeo_Str(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  return FormatFixed(value, decimals).toDouble();
}

// ---- dates ----

namespace {
// Two or four ASCII digits, exactly; -1 otherwise.
int readDigits(QStringView s, int count) {
  if (s.size() != count) return -1;
  int v = 0;
  for (const QChar c : s) {
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c.unicode() - u'0');
  }
  return v;
}
}  // namespace

QDate YYYYMMDDaFecha(const QString& text) {
  // Day, month and year read directly, not through the machine's settings.
  const QStringView s(text);
  const int year = readDigits(s.mid(0, 4), 4);
  const int month = readDigits(s.mid(4, 2), 2);
  const int day = readDigits(s.mid(6, 2), 2);
  if (year < 1 || month < 0 || day < 0) return {};
  return QDate(year, month, day);  // invalid for 30 February and the like
}

QString Fecha_ISO_a_Texto(const QString& text) {
  return text.mid(8, 2) + u'/' + text.mid(5, 2) + u'/' + text.mid(0, 4);
}

QString Formato_Fecha(const QString& text, const QString& format) {
  const QDate d = YYYYMMDDaFecha(text);
  // Day 0 of the original's calendar and every day before it are no date.
  if (!d.isValid() || d <= QDate(1899, 12, 30)) return {};
  return d.toString(format);
}
