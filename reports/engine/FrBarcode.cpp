/*
 * Turns a template's barcode object into a drawable symbol using libzint. The object's type is
 * mapped to a zint symbology, the data is checked, and zint encodes it to vector output. The dark
 * rectangles, the overall size and the human-readable text are then copied into a shared,
 * immutable BarcodeSymbol. encodeBarcode wraps that work with a per-thread table keyed by type,
 * check-digit flag, error level and text. Failed encodings are kept in the table too, together
 * with their message.
 */
#include "reports/engine/FrBarcode.h"

#include <QHash>

#include <zint.h>

#include <memory>

namespace fr::detail {

namespace {

// Returns the zint symbology for a type, or 0 for Unsupported and any value the switch does not
// name; encode reports 0 as "not drawn".
int symbology(BarcodeType type) {
  switch (type) {
    case BarcodeType::Code128:
    case BarcodeType::Code128A:  // the sets are chosen by the encoder: A and C read back the same
    case BarcodeType::Code128C: return BARCODE_CODE128;
    case BarcodeType::Code128B: return BARCODE_CODE128B;
    case BarcodeType::Code39: return BARCODE_CODE39;
    case BarcodeType::Ean13:
    // Both EAN kinds go to the one EANX encoder, which picks the variant from the data length;
    // that is why eanLengthFits runs first.
    case BarcodeType::Ean8: return BARCODE_EANX;
    case BarcodeType::UpcA: return BARCODE_UPCA;
    case BarcodeType::Interleaved2of5: return BARCODE_C25INTER;
    case BarcodeType::Qr: return BARCODE_QRCODE;
    case BarcodeType::Pdf417: return BARCODE_PDF417;
    case BarcodeType::DataMatrix: return BARCODE_DATAMATRIX;
    case BarcodeType::Unsupported: break;
  }
  return 0;
}

// EAN-13 takes 12 digits and EAN-8 7, each with or without the check digit; the
// one encoder tells them by length, so a code of the other kind is refused here.
bool eanLengthFits(BarcodeType type, const QString& data) {
  if (type == BarcodeType::Ean13) return data.size() == 12 || data.size() == 13;
  if (type == BarcodeType::Ean8) return data.size() == 7 || data.size() == 8;
  return true;
}

// Every failure sets *error and returns null, so error must point somewhere; encodeBarcode always
// passes its own string. The checks run in order: type, empty data, EAN length, allocation,
// encoding, then an empty result size.
std::shared_ptr<const BarcodeSymbol> encode(const Object& o, QString* error) {
  const BarcodeType type = o.barType;
  const QString& data = o.text;
  const int kind = symbology(type);
  if (!kind) {
    *error = QStringLiteral("the barcode type is not drawn");
    return nullptr;
  }
  if (data.isEmpty()) {
    *error = QStringLiteral("no data");
    return nullptr;
  }
  if (!eanLengthFits(type, data)) {
    *error = QStringLiteral("\"%1\" is not a code of this length").arg(data);
    return nullptr;
  }
  // The deleter frees the zint symbol on every return below, including the error returns after
  // encoding.
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
  if (!s) {
    *error = QStringLiteral("out of memory");
    return nullptr;
  }
  s->symbology = kind;
  s->input_mode = UNICODE_MODE;
  // zint draws no human-readable text and no quiet zones; the caller prints out->text itself.
  s->show_hrt = 0;
  s->output_options = BARCODE_NO_QUIET_ZONES;
  // Only Code 39 and Interleaved 2 of 5 turn calcCheckSum into zint's check-digit option; every
  // other type ignores the flag.
  if (o.calcCheckSum && (type == BarcodeType::Code39 || type == BarcodeType::Interleaved2of5)) s->option_2 = 1;
  // A QR error level is passed only when it lies in 1..4; any other value leaves zint's own
  // default.
  if (type == BarcodeType::Qr && o.errorLevel >= 1 && o.errorLevel <= 4) s->option_1 = o.errorLevel;
  const QByteArray bytes = data.toUtf8();
  const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                   int(bytes.size()), 0);
  // Results below ZINT_ERROR are warnings and still yield a symbol; only a real error or missing
  // vector output fails, with zint's errtxt as the message.
  if (rc >= ZINT_ERROR || !s->vector) {
    *error = QString::fromLatin1(s->errtxt);
    return nullptr;
  }
  auto out = std::make_shared<BarcodeSymbol>();
  out->twoD = type == BarcodeType::Qr || type == BarcodeType::Pdf417 || type == BarcodeType::DataMatrix;
  out->size = QSizeF(s->vector->width, s->vector->height);
  // The rectangles form a linked list in zint's vector units, the same units as size; only those
  // whose colour is at most 0 are kept as bars.
  for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
    if (r->colour <= 0) out->bars.emplace_back(r->x, r->y, r->width, r->height);
  out->text = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
  // When zint returns no text for a linear code, the raw input is printed instead; 2D codes keep
  // an empty text.
  if (out->text.isEmpty() && !out->twoD) out->text = data;
  // The designer prints Code 39 data without its start and stop characters.
  if (type == BarcodeType::Code39 && out->text.size() >= 2 && out->text.startsWith(QLatin1Char('*')) &&
      out->text.endsWith(QLatin1Char('*')))
    out->text = out->text.mid(1, out->text.size() - 2);
  // Checked last, so a symbol with zero width or height is reported as an error rather than handed
  // out.
  if (out->size.isEmpty()) {
    *error = QStringLiteral("an empty symbol");
    return nullptr;
  }
  return out;
}

}  // namespace

std::shared_ptr<const BarcodeSymbol> encodeBarcode(const Object& o, QString* error) {
  // The same codes come back on every document (the issuer's, a fixed link): keep
  // the last few of this thread.
  struct Kept {
    std::shared_ptr<const BarcodeSymbol> symbol;
    QString error;
  };
  // thread_local gives each rendering thread its own table, so no lock is taken.
  thread_local QHash<QString, Kept> kept;
  // For example, a type numbered 3 with calcCheckSum on, level 0 and text "ABC" gives the key
  // "310|ABC".
  const QString key = QString::number(int(o.barType)) + QLatin1Char(o.calcCheckSum ? '1' : '0') +
                      QString::number(o.errorLevel) + QLatin1Char('|') + o.text;
  const auto found = kept.constFind(key);
  if (found != kept.constEnd()) {
    // A cached failure hands back its stored message together with the null symbol.
    if (error) *error = found->error;
    return found->symbol;
  }
  QString message;
  std::shared_ptr<const BarcodeSymbol> symbol = encode(o, &message);
  // Once 64 entries are held, the whole table is dropped before inserting, so the newest result is
  // always kept.
  if (kept.size() >= 64) kept.clear();
  // Texts longer than 4096 characters are encoded but not kept, which bounds the size of each
  // entry.
  if (o.text.size() <= 4096) kept.insert(key, Kept{symbol, message});
  if (error) *error = message;
  return symbol;
}

}  // namespace fr::detail
