#pragma once
// Barcodes of the template's barcode objects, encoded by libzint and kept as
// the dark modules of the symbol, so they are drawn as vector rectangles.

#include "reports/engine/FrTemplate.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace fr::detail {

struct BarcodeSymbol {
  std::vector<QRectF> bars;  // dark areas, in the units of size
  QSizeF size;               // the whole symbol
  bool twoD = false;         // square modules, kept square when drawn
  QString text;              // the text printed under a linear code (check digit included)
};

// The symbol for data, or null with error set when the data cannot be encoded
// in that symbology. calcCheckSum: linear codes whose data leaves out the check
// digit get it computed (EAN and UPC always take data with or without it).
std::shared_ptr<const BarcodeSymbol> encodeBarcode(BarcodeType type, const QString& data, bool calcCheckSum,
                                                   QString* error);

}  // namespace fr::detail
