// Text routines: trimming, ASCII upper-casing, replacement, the field
// splitter, the XML escapers, the entity encoder and the stream conversions.

#include "common/Funciones.h"
#include "common/Funciones_Internas.h"
#include "platform/CodePage.h"

namespace funciones_internas {

QStringList splitFields(const QString& text, QChar separator) {
  QStringList fields;
  if (text.isEmpty()) return fields;
  QString current;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u'|' || (c == separator && !quoted)) {
      fields.append(current);
      current.clear();
    } else {
      current.append(c);
    }
  }
  fields.append(current);
  return fields;
}

namespace {
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
}  // namespace

QString escapeXmlCut(const QString& text, int maxLength, const XmlEscapes& escapes) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    QStringView piece;
    char16_t pair[2] = {c, 0};
    switch (c) {
      case u'&': piece = u"&amp;"; break;
      case u'<': piece = escapes.markup ? QStringView(u"&lt;") : QStringView(pair, 1); break;
      case u'>': piece = escapes.markup ? QStringView(u"&gt;") : QStringView(pair, 1); break;
      case u'\'': piece = escapes.markup ? QStringView(u"&apos;") : QStringView(pair, 1); break;
      case u'"': piece = escapes.quot ? QStringView(u"&quot;") : QStringView(pair, 1); break;
      case u'\n':
      case u'\r':
        if (escapes.dropLineBreaks) continue;
        piece = QStringView(pair, 1);
        break;
      case u'\t': piece = QStringView(pair, 1); break;
      case 0x0081:
        if (escapes.drop0081) continue;
        piece = QStringView(pair, 1);
        break;
      case 0xFFFE:
      case 0xFFFF: continue;
      default:
        if (c < 0x20 || isLowSurrogate(c)) continue;
        if (isHighSurrogate(c)) {
          if (i + 1 >= n || !isLowSurrogate(text.at(i + 1).unicode())) continue;
          pair[1] = text.at(++i).unicode();
          piece = QStringView(pair, 2);
        } else {
          piece = QStringView(pair, 1);
        }
    }
    if (maxLength > 0 && out.size() + piece.size() > maxLength) break;
    out.append(piece);
  }
  return out;
}

}  // namespace funciones_internas

using namespace funciones_internas;

QString Trim(const QString& text) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && text.at(b).unicode() <= 0x20) ++b;
  while (e > b && text.at(e - 1).unicode() <= 0x20) --e;
  return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

QString UpperAscii(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return out;
}

namespace {
char16_t foldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool matchesAt(const QString& text, qsizetype pos, const QString& pattern, bool ignoreCase) {
  if (pos + pattern.size() > text.size()) return false;
  for (qsizetype k = 0; k < pattern.size(); ++k) {
    char16_t a = text.at(pos + k).unicode();
    char16_t b = pattern.at(k).unicode();
    if (ignoreCase) {
      a = foldAscii(a);
      b = foldAscii(b);
    }
    if (a != b) return false;
  }
  return true;
}
}  // namespace

QString Reemplazo_Str(const QString& text, const QString& pattern, const QString& replacement, int flags) {
  if (pattern.isEmpty()) return text;
  const bool all = (flags & rfReplaceAll) != 0;
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (matchesAt(text, i, pattern, ignoreCase)) {
      out.append(replacement);
      i += pattern.size();
      if (!all) {
        out.append(QStringView(text).mid(i));
        return out;
      }
    } else {
      out.append(text.at(i));
      ++i;
    }
  }
  return out;
}

QString Doy_Campo(const QString& text, int index, QChar separator, bool trim) {
  if (index < 1 || text.isEmpty()) return {};
  // Scan only up to the wanted field: the text-record road splits long lines
  // field by field.
  QString current;
  int field = 1;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u'|' || (c == separator && !quoted)) {
      if (field == index) break;
      ++field;
    } else if (field == index) {
      current.append(c);
    }
  }
  if (field != index) return {};
  return trim ? Trim(current) : current;
}

QString Escapo_Xml(const QString& text, int maxLength) {
  XmlEscapes e;
  e.drop0081 = true;
  return Trim(escapeXmlCut(text, maxLength, e));
}

QString Escapo_Xml_Comillas(const QString& text) {
  XmlEscapes e;
  e.quot = true;
  return Trim(escapeXmlCut(text, 0, e));
}

namespace {
// The cleaning steps that come after "&" and before the cut, in their order.
QString cleanAccents(QString s) {
  s.remove(u'<');
  s.remove(u'>');
  static const struct { char16_t from, to; } kAccents[] = {
      {u'Á', u'A'}, {u'É', u'E'}, {u'Í', u'I'}, {u'Ó', u'O'}, {u'Ú', u'U'},
      {u'á', u'a'}, {u'é', u'e'}, {u'í', u'i'}, {u'ó', u'o'}, {u'ú', u'u'},
      {u'Ñ', u'N'}, {u'ñ', u'n'}};
  for (const auto& a : kAccents) s.replace(QChar(a.from), QChar(a.to));
  // UTF-8 of ñ, ó, í and Ñ read as Windows-1252.
  s.replace(QStringLiteral("\u00C3\u00B1"), QStringLiteral("n"));
  s.replace(QStringLiteral("\u00C3\u00B3"), QStringLiteral("o"));
  s.replace(QStringLiteral("\u00C3\u00AD"), QStringLiteral("i"));
  s.replace(QStringLiteral("\u00C3\u2018"), QStringLiteral("N"));
  s.remove(u'\n');
  s.remove(u'\r');
  s.replace(QChar(0x00C3), QChar(u'A'));
  return s;
}
}  // namespace

// Every later step leaves "&" and the letters of "&amp;" alone, so escaping
// "&" last, together with the cut, gives what escaping it first gives, and
// the cut can keep the entity whole.
QString Limpio_Texto_Xml(const QString& text, int maxLength) {
  QString s = cleanAccents(text);
  s.remove(QChar(0x0081));
  XmlEscapes e;
  e.markup = false;
  return Trim(escapeXmlCut(s, maxLength, e));
}

QString Limpio_Texto_Ascii(const QString& text, int maxLength) {
  QString s = cleanAccents(text);
  s.remove(u'?');
  s.remove(QChar(0x0081));
  s.removeIf([](QChar c) { return c.unicode() >= 0x008B && c.unicode() <= 0x00FF; });
  XmlEscapes e;
  e.markup = false;
  return escapeXmlCut(s, maxLength, e);
}

QString Codifico_Entidades(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'$')
      out.append(QStringView(u"&#036;"));
    else if (u >= 0xA0 && u <= 0xFF && u != 0xAD)
      out.append(QStringLiteral("&#%1;").arg(int(u)));
    else
      out.append(c);
  }
  return out;
}

QString Solo_Numeros(const QString& text) {
  QString digits;
  for (const QChar c : text)
    if (c >= u'0' && c <= u'9') digits.append(c);
  if (digits.isEmpty()) return {};
  // The digits must read as a signed 32-bit number; leading zeros stay.
  qsizetype first = 0;
  while (first < digits.size() && digits.at(first) == u'0') ++first;
  const qsizetype significant = digits.size() - first;
  if (significant > 10) return {};
  if (significant == 10 && QStringView(digits).mid(first).toLongLong() > 2147483647LL) return {};
  return digits;
}

QString Quito_Dobles_Espacios(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (!(c == u' ' && out.endsWith(u' '))) out.append(c);
  return out;
}

QString Relleno_Ceros(const QString& text) {
  QString out = text;
  out.replace(u' ', u'0');
  return out;
}

QString StreamToStr(const QByteArray* stream) { return stream ? platform::fromAnsi(*stream) : QString(); }

void StrToStream(const QString& text, QByteArray& stream) {
  // Replaces the whole content: bytes of an older, longer content must not
  // survive past the new end.
  stream = platform::joinLinesAnsi(platform::splitLines(text));
}

int BoolToInt(bool value) { return value ? 1 : 0; }
