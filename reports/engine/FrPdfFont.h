#pragma once
// Fonts for the engine's PDF output: the tables of a TrueType face, read once
// per process and kept, and the subsets of it that documents embed. Building a
// subset from the kept tables costs a few copies per glyph; the outlines are
// the font's own, without their hinting instructions (a PDF does not need them).

#include <QByteArray>
#include <QRawFont>
#include <QRectF>

#include <memory>
#include <utility>
#include <vector>

namespace fr::detail {

class TrueTypeFace {
 public:
  // The face of a font Qt chose for some text; null when it has no TrueType
  // outlines (the caller then draws that text another way). Thread safe.
  static std::shared_ptr<const TrueTypeFace> of(const QRawFont& font);

  QByteArray postscriptName;
  int unitsPerEm = 1000;
  int numGlyphs = 0;
  // In thousandths of the em, as a PDF font descriptor gives them.
  QRectF bbox;  // x, y of the lower-left corner, width, height
  double ascent = 0, descent = 0, italicAngle = 0, stemV = 0;

  // Advance width of a glyph in font units.
  int advance(quint32 glyph) const;

  // A TrueType font of glyphs (new number = place in the list; glyphs[0] is
  // the .notdef glyph 0). Glyphs that composites are made of are appended to
  // the list. cmap maps characters to new numbers.
  QByteArray subset(std::vector<quint32>& glyphs, const std::vector<std::pair<uint, quint16>>& cmap) const;

 private:
  QByteArray head_, hhea_, maxp_, hmtx_, loca_, glyf_, post_, os2_;
  int numberOfHMetrics_ = 0;
  bool longLoca_ = false;

  std::pair<quint32, quint32> glyphRange(quint32 glyph) const;
  static std::shared_ptr<const TrueTypeFace> read(const QRawFont& font);
};

}  // namespace fr::detail
