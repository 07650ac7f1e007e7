#include "common/Base64.h"

namespace {

bool esBlanco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<QByteArray> Decodifico_Base64(const QByteArray& texto) {
  QByteArray limpio;
  limpio.reserve(texto.size());
  for (const char c : texto)
    if (!esBlanco(c)) limpio += c;
  // Whole groups of four: a text without its padding, or cut inside a
  // group, is not what was written.
  if (limpio.size() % 4 != 0) return std::nullopt;
  auto bytes =
      QByteArray::fromBase64Encoding(limpio, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<QByteArray> Decodifico_Base64(const QString& texto) {
  QByteArray ascii;
  ascii.reserve(texto.size());
  for (const QChar c : texto) {
    // Anything outside ASCII is no base64, and must not pass for it folded.
    if (c.unicode() > 0x7F) return std::nullopt;
    ascii += char(c.unicode());
  }
  return Decodifico_Base64(ascii);
}
