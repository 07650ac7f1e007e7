#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

namespace platform {

namespace {
// 0x80..0x9F; the undefined bytes keep their own value as a C1 control.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int ansiByte(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return 0x80 + i;
  return -1;
}
}  // namespace

QString fromAnsi(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
  }
  return out;
}

QByteArray toAnsi(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    const int b = ansiByte(c.unicode());
    out.append(static_cast<char>(b < 0 ? '?' : b));
  }
  return out;
}

bool isAnsi(QChar c) { return ansiByte(c.unicode()) >= 0; }

QString decodeText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder dec(QStringConverter::Utf16LE);
    return dec(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QStringDecoder dec(QStringConverter::Utf16BE);
    return dec(bytes.mid(2));
  }
  return fromAnsi(bytes);
}

bool wellFormedUtf16(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!text[i].isSurrogate()) continue;
    if (!text[i].isHighSurrogate() || i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
    ++i;
  }
  return true;
}

std::optional<QString> decodeStrict(const QByteArray& bytes, QStringConverter::Encoding encoding) {
  using E = QStringConverter::Encoding;
  const bool utf16 = encoding == E::Utf16 || encoding == E::Utf16LE || encoding == E::Utf16BE;
  const bool utf32 = encoding == E::Utf32 || encoding == E::Utf32LE || encoding == E::Utf32BE;
  if (utf32) {
    // Qt's decoder takes any 32-bit value, past U+10FFFF as some other
    // character; read here by hand.
    if (bytes.size() % 4 != 0) return std::nullopt;
    // Without an order named, big-endian unless a mark says otherwise.
    const bool big =
        encoding == E::Utf32BE || (encoding == E::Utf32 && !bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)));
    QString text;
    text.reserve(bytes.size() / 4);
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
      const char32_t c = big ? char32_t(b[i]) << 24 | char32_t(b[i + 1]) << 16 | char32_t(b[i + 2]) << 8 | b[i + 3]
                             : char32_t(b[i + 3]) << 24 | char32_t(b[i + 2]) << 16 | char32_t(b[i + 1]) << 8 | b[i];
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
      if (QChar::requiresSurrogates(c))
        text.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
      else
        text.append(QChar(char16_t(c)));
    }
    return text;
  }
  // Qt's UTF-16 decoder says nothing of half a unit, nor of half a pair.
  if (utf16 && bytes.size() % 2 != 0) return std::nullopt;
  QStringDecoder dec(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = dec.decode(bytes);
  if (dec.hasError() || (utf16 && !wellFormedUtf16(text))) return std::nullopt;
  return text;
}

DecodedText decodeAsWritten(const QByteArray& bytes) {
  const auto decode = [](const QByteArray& b, QStringConverter::Encoding e, TextEncoding mine) {
    // Stateless: bytes left over at the end are replaced, not kept for more.
    // The file's own mark is already off: a mark after it is its text.
    QStringDecoder dec(e, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    DecodedText d{dec(b), mine, true};
    // The decoder says nothing of half a UTF-16 unit.
    const bool halfUnit = e != QStringConverter::Utf8 && b.size() % 2 != 0;
    d.exact = !dec.hasError() && !halfUnit && wellFormedUtf16(d.text);
    return d;
  };
  if (bytes.startsWith("\xEF\xBB\xBF")) return decode(bytes.mid(3), QStringConverter::Utf8, TextEncoding::Utf8Bom);
  if (bytes.startsWith("\xFF\xFE")) return decode(bytes.mid(2), QStringConverter::Utf16LE, TextEncoding::Utf16LE);
  if (bytes.startsWith("\xFE\xFF")) return decode(bytes.mid(2), QStringConverter::Utf16BE, TextEncoding::Utf16BE);
  if (const DecodedText d = decode(bytes, QStringConverter::Utf8, TextEncoding::Utf8); d.exact) return d;
  return {fromAnsi(bytes), TextEncoding::Ansi, true};
}

QByteArray encodeAs(const QString& text, TextEncoding encoding) {
  const auto encode = [&text](QStringConverter::Encoding e) { return QByteArray(QStringEncoder(e)(text)); };
  switch (encoding) {
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text.toUtf8();
    case TextEncoding::Utf16LE: return "\xFF\xFE" + encode(QStringConverter::Utf16LE);
    case TextEncoding::Utf16BE: return "\xFE\xFF" + encode(QStringConverter::Utf16BE);
    case TextEncoding::Ansi: return toAnsi(text);
    case TextEncoding::Utf8: break;
  }
  return text.toUtf8();
}

QStringList splitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, i - start));
      if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
      ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

QByteArray joinLinesAnsi(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) {
    out += toAnsi(l);
    out += "\r\n";
  }
  return out;
}

QStringList readTextLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error(("Cannot open file \"" + path + "\". " + f.errorString()).toStdString());
  return splitLines(decodeText(f.readAll()));
}

bool writeTextLinesAnsi(const QString& path, const QStringList& lines) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray data = joinLinesAnsi(lines);
  return f.write(data) == data.size() && f.flush();
}

}  // namespace platform
