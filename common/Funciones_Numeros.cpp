// The two rounding rules, fixed-point text and the date texts.

#include "common/Funciones.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
  QByteArray digits;
  digits.append(buf[0]);
  digits.append(buf + 2, 17);
  const int exponent = std::atoi(buf + 20);

  // Keep the digits down to the last decimal, then round that digit string
  // half away from zero on the next digit.
  const int kept = exponent + 1 + decimals;
  QByteArray n;  // |value| * 10^decimals as decimal digits
  bool roundUp = false;
  if (kept >= digits.size()) {
    n = digits + QByteArray(kept - digits.size(), '0');
  } else if (kept >= 0) {
    n = digits.left(kept);
    roundUp = digits.at(kept) >= '5';
  }
  if (roundUp) {
    qsizetype i = n.size() - 1;
    while (i >= 0 && n.at(i) == '9') n[i--] = '0';
    if (i >= 0)
      n[i] = char(n.at(i) + 1);
    else
      n.prepend('1');
  }
  // At least one integer digit.
  if (n.size() < decimals + 1) n.prepend(QByteArray(decimals + 1 - n.size(), '0'));
  // Leading zeros of the integer part go.
  qsizetype lead = 0;
  while (lead < n.size() - decimals - 1 && n.at(lead) == '0') ++lead;
  n.remove(0, lead);

  const bool zero = n.count('0') == n.size();
  QByteArray text = (value < 0 && !zero) ? QByteArray("-") : QByteArray();
  text += n.left(n.size() - decimals);
  if (decimals > 0) text += '.' + n.right(decimals);
  return QString::fromLatin1(text);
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
