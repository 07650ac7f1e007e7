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

// The symbol of a barcode object for its data (obj.text once prepared), or null
// with error set when the data cannot be encoded in its symbology. With
// calcCheckSum, Code 39 and Interleaved 2 of 5 get a check digit; EAN and UPC
// take their data with or without it.
std::shared_ptr<const BarcodeSymbol> encodeBarcode(const Object& barcode, QString* error);

}  // namespace fr::detail
