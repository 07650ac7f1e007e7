#pragma once
// The Windows "ANSI" code page of the original platform is Windows-1252. Every
// byte maps to one character and back, including the five bytes the code page
// leaves undefined (they map to the C1 controls of the same value).

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>

namespace platform {

QString fromAnsi(const QByteArray& bytes);
// Characters outside the code page become '?'.
QByteArray toAnsi(const QString& text);
// True when the character has a byte in the code page.
bool isAnsi(QChar c);

// Text file contents: the encoding comes from a byte-order mark (UTF-8,
// UTF-16 LE/BE) when one is present, else the ANSI code page.
QString decodeText(const QByteArray& bytes);

// The text of bytes written in a Unicode encoding (UTF-8, UTF-16, UTF-32, of
// either byte order), or nothing when they are not text in it: a sequence the
// encoding does not allow, a unit cut short at the end, half of a surrogate
// pair, a code point past U+10FFFF. A byte-order mark at the start is text.
// Any other encoding decodes as Qt's decoder does; nothing when it says so.
std::optional<QString> decodeStrict(const QByteArray& bytes, QStringConverter::Encoding encoding);
// Whether every surrogate of the text is half of a pair.
bool wellFormedUtf16(QStringView text);

// How a text file was written.
enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Ansi };
struct DecodedText {
  QString text;
  TextEncoding encoding = TextEncoding::Utf8;
  // False when bytes after a byte-order mark did not decode in its encoding
  // (they were replaced or dropped, or held half of a surrogate pair).
  bool exact = true;
};
// A file's bytes decoded as they were written: a byte-order mark first;
// without one, UTF-8 when the bytes are valid UTF-8, else the ANSI code page.
DecodedText decodeAsWritten(const QByteArray& bytes);
// The text in that encoding, its byte-order mark included. In the ANSI code
// page a character outside it becomes '?'.
QByteArray encodeAs(const QString& text, TextEncoding encoding);

// Lines as a Windows text list splits them: at CR, LF or CR LF; a final line
// break does not add an empty line.
QStringList splitLines(const QString& text);
// Every line followed by CR LF, encoded in the ANSI code page.
QByteArray joinLinesAnsi(const QStringList& lines);

// Reads a whole text file as lines (decodeText + splitLines). Throws
// std::runtime_error when the file exists but cannot be read.
QStringList readTextLines(const QString& path);
// Writes lines as joinLinesAnsi, replacing the file. Returns false on failure.
bool writeTextLinesAnsi(const QString& path, const QStringList& lines);

}  // namespace platform
