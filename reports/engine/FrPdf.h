#pragma once
// The engine's PDF output: a paint device whose pages, drawn with QPainter,
// are written as a PDF. Text set by QTextLayout is drawn as glyphs of embedded
// font subsets, so it can be searched and copied. Fonts are read once per
// process (QPdfWriter reads each font anew for every document it writes, which
// costs more than everything else in a one-page document).
//
//   PdfDevice pdf(out, 1200, firstPageLayout);
//   QPainter p(&pdf);
//   ... draw; pdf.drawText(p, layout.glyphRuns(), layout.text(), pos) for laid-out text ...
//   pdf.newPage(nextLayout);
//   p.end();  // false when the output failed

#include <QGlyphRun>
#include <QList>
#include <QPageLayout>
#include <QPaintDevice>

#include <memory>

class QIODevice;
class QPainter;

namespace fr {

// How a PDF is written.
struct PdfOptions {
  // False: fonts are referenced by name with their widths (Windows Latin text);
  // characters outside that set still come from an embedded subset.
  bool embedFonts = true;
  // False: viewers are asked to print the pages at their size (/PrintScaling /None).
  bool printScaling = true;
};

}  // namespace fr

namespace fr::detail {

class PdfEngine;

class PdfDevice : public QPaintDevice {
 public:
  // dpi: device units per inch, as QPainter sees them.
  PdfDevice(QIODevice& out, int dpi, const QPageLayout& firstPage, const PdfOptions& options = {});
  ~PdfDevice() override;
  PdfDevice(const PdfDevice&) = delete;
  PdfDevice& operator=(const PdfDevice&) = delete;

  QPaintEngine* paintEngine() const override;

  // Ends the page being drawn and starts one with this paper; false when the output failed.
  bool newPage(const QPageLayout& layout);

  // Draws the glyph runs of a QTextLayout of text at pos with the painter's
  // transform, clip and pen colour, as QTextLayout::draw would.
  void drawText(QPainter& painter, const QList<QGlyphRun>& runs, const QString& text, const QPointF& pos);

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  std::unique_ptr<PdfEngine> engine_;
};

}  // namespace fr::detail
