// Reading values out of XML nodes and the node search.

#include "common/Funciones_Xml.h"

#include "common/Funciones.h"

#include <QDomElement>
#include <QDomNodeList>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The DOM's own lookup: the first child element named exactly so, with or
// without its namespace prefix.
QDomNode childByExactName(const QDomNode& node, const QString& name) {
  for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
    if (!c.isElement()) continue;
    const QString n = c.nodeName();
    if (n == name) return c;
    const qsizetype colon = n.indexOf(u':');
    if (colon >= 0 && QStringView(n).mid(colon + 1) == name) return c;
  }
  return {};
}

QDomNode findChild(const QDomNode& node, const QString& name) {
  QDomNode c = childByExactName(node, name);
  return c.isNull() ? Busco_Nodo(node, name) : c;
}

// The text of an element whose content is text alone; empty for anything else.
QString textOf(const QDomNode& n) {
  if (!n.isElement()) return {};
  for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
    if (!c.isText() && !c.isCDATASection()) return {};
  return n.toElement().text();
}

// Reads an integer as the original's reader did: see Doy_Valor_Nodo_Int.
int readInteger(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && text.at(i) == u' ') ++i;
  bool negative = false;
  if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) negative = text.at(i++) == u'-';
  int base = 10;
  if (i < n && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
    base = 16;
    i += 2;
  }
  constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<int>::max()) + 1;
  std::int64_t magnitude = 0;
  bool overflow = false;
  qsizetype digitsRead = 0;
  for (; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    if (d < 0) break;
    ++digitsRead;
    magnitude = magnitude * base + d;
    if (magnitude > kLimit) {
      overflow = true;
      magnitude = kLimit + 1;  // keeps the product in range
    }
  }
  // Outside the signed 32-bit range: 0.
  if (digitsRead == 0 || overflow) return 0;
  if (i == n) {
    const std::int64_t v = negative ? -magnitude : magnitude;
    return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? 0 : int(v);
  }
  // Something follows the digits: their magnitude, without the sign.
  return magnitude > std::numeric_limits<int>::max() ? 0 : int(magnitude);
}

// The longest leading decimal number ("." as point, optional sign and
// exponent); 0 when there is none.
double readDouble(const QString& text) {
  const QByteArray s = text.toLatin1();
  const char* p = s.constData();
  const char* end = p + s.size();
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Digits first: no "inf", "nan" or hexadecimal.
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return 0;
  double v = 0;
  const auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return 0;
  if (r.ec == std::errc::result_out_of_range) {
    // Too small gives 0, too large the largest double: only the decimal
    // exponent of the first significant digit tells which.
    long long magnitude = 0;
    bool seenPoint = false, seenDigit = false;
    const char* q = p;
    for (; q < r.ptr && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        seenPoint = true;
      } else if (!seenDigit && *q == '0') {
        if (seenPoint) --magnitude;
      } else {
        if (!seenDigit && seenPoint) --magnitude;
        if (!seenPoint && seenDigit) ++magnitude;
        seenDigit = true;
      }
    }
    if (q < r.ptr) {
      const QByteArray e(q + 1, r.ptr - q - 1);
      bool ok = false;
      const long long exp = e.toLongLong(&ok);
      magnitude += ok ? exp : (e.startsWith('-') ? -100000 : 100000);
    }
    v = magnitude > 0 ? std::numeric_limits<double>::max() : 0.0;
  }
  return negative ? -v : v;
}

QString numberText(const QDomNode& node, const QString& childName) {
  return Limpio_Texto_Xml(textOf(findChild(node, childName)), 0);
}

}  // namespace

QString Doy_Valor_Nodo_Str(const QDomNode& node, const QString& childName) {
  return Trim(textOf(findChild(node, childName)));
}

int Doy_Valor_Nodo_Int(const QDomNode& node, const QString& childName) {
  return readInteger(numberText(node, childName));
}

double Doy_Valor_Nodo_Float(const QDomNode& node, const QString& childName) {
  return readDouble(numberText(node, childName));
}

QDate Doy_Valor_Nodo_Fecha(const QDomNode& node, const QString& childName, const QString& dateFormat) {
  QString text = textOf(childByExactName(node, childName)).left(10);
  if (dateFormat == QLatin1String("yyyy-MM-dd") || dateFormat == QLatin1String("yyyy/MM/dd"))
    text = text.mid(0, 4) + text.mid(5, 2) + text.mid(8, 2);
  return YYYYMMDDaFecha(text);
}

QDomNode Busco_Nodo(const QDomNode& node, const QString& name) {
  if (node.isNull()) return {};
  const QString wanted = UpperAscii(name);
  QDomNode found;
  for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling())
    if (UpperAscii(Quito_Prefijo(c.nodeName())) == wanted) found = c;
  return found;
}

QString Quito_Prefijo(const QString& nodeName) {
  return nodeName.contains(u':') ? Doy_Campo(nodeName, 2, u':', false) : nodeName;
}
