#pragma once
// Base64 text as the program keeps and receives it: the standard alphabet
// with its "=" padding, read whole or refused.

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes of a base64 text. Blanks and line breaks between its characters
// are left aside (a MIME text breaks its lines; some engines keep an empty
// field as one blank). None when anything else is not base64: another
// alphabet, a character outside it, padding out of place or missing, a
// group cut short.
std::optional<QByteArray> Decodifico_Base64(const QByteArray& texto);
std::optional<QByteArray> Decodifico_Base64(const QString& texto);
