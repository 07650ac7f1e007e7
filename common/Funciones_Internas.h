#pragma once
// Pieces shared by the units of the helper routines; not for other callers.

#include <QString>
#include <QStringList>

namespace funciones_internas {

// Splits a line as Doy_Campo does: a double quote toggles quoting and is
// dropped, the separator outside quotes and every "|" end a field. A text
// ending with a separator has an empty last field; an empty text has none.
QStringList splitFields(const QString& text, QChar separator);

// Mensaje_Error on the window's thread: a PDF worker's message is queued
// there, since message boxes belong to that thread.
void errorEnLaVentana(const QString& text);

// The ini file a read uses: the given one when it exists (a relative name from
// the current folder), else its file name in `windowsDir`; with no file given,
// the executable's name + ".ini" in the current folder, else in `windowsDir`.
// Empty when the chosen file does not exist.
QString locateIni(const QString& iniFile, const QString& windowsDir);

// How a value line's key part is taken.
enum class KeyPart { Trimmed, Untrimmed };
// Scans the ini file for `key` from the header of `section` on (later
// sections included). Empty when no line matches. Throws std::runtime_error
// when the file exists but cannot be read.
QString readIniValue(const QString& path, const QString& section, const QString& key, KeyPart keyPart);

// Which characters an XML escaper turns into entities and which it drops.
// Characters XML 1.0 forbids (C0 controls other than tab, LF and CR, U+FFFE,
// U+FFFF, lone surrogates) are always dropped.
struct XmlEscapes {
  bool quot = false;   // '"' -> "&quot;"
  bool markup = true;  // '<' -> "&lt;", '>' -> "&gt;", '\'' -> "&apos;"
  bool dropLineBreaks = true;  // LF and CR
  bool drop0081 = false;
};
// '&' always becomes "&amp;". With maxLength > 0 the result is cut to at most
// that many characters, before any entity or surrogate pair that would not
// fit whole, so a cut never leaves a broken entity.
QString escapeXmlCut(const QString& text, int maxLength, const XmlEscapes& escapes);

// The file name without folder and extension ("/" or "\" as folder mark).
QString baseNameOf(const QString& path);

// The program's reads of its settings: a value of the wrong type under
// `keyPath` (of the current user) is said once; a read that found it right
// lets the next wrong type be said again.
void sayWrongType(const QString& keyPath, const QString& name, bool expectsText);
void readRight(const QString& keyPath, const QString& name);

}  // namespace funciones_internas
