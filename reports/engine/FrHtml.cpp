#include "reports/engine/FrHtml.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>

#include <climits>
#include <cmath>

namespace fr::detail {

namespace {

// The device is the template's own unit: CSS pixels are 96 to the inch.
constexpr int kDpi = 96;

// A number as CSS and SVG read it: at most three decimals, a point whatever the locale.
QByteArray num(double v) {
  if (!std::isfinite(v) || std::abs(v) > 1e9) v = 0;
  QByteArray s = QByteArray::number(v, 'f', 3);
  while (s.endsWith('0')) s.chop(1);
  if (s.endsWith('.')) s.chop(1);
  return s == "-0" ? QByteArray("0") : s;
}

QByteArray hex(const QColor& c) { return c.toRgb().name(QColor::HexRgb).toLatin1(); }

// A colour for CSS, with its transparency and the painter's.
QByteArray cssColour(const QColor& c, double opacity) {
  const QColor rgb = c.toRgb();
  const double alpha = rgb.alphaF() * opacity;
  if (alpha >= 1) return hex(rgb);
  return "rgba(" + QByteArray::number(rgb.red()) + ',' + QByteArray::number(rgb.green()) + ',' +
         QByteArray::number(rgb.blue()) + ',' + num(alpha) + ')';
}

// SVG path data; subpaths that come back to their start are closed, so a
// stroke joins its last corner as a PDF does.
QByteArray pathData(const QPainterPath& path) {
  QByteArray d;
  QPointF start, last;
  int segments = 0;
  auto closeIfBack = [&] {
    if (segments > 1 && last == start) d += 'Z';
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        closeIfBack();
        d += 'M';
        start = e;
        segments = 0;
        break;
      case QPainterPath::LineToElement: d += 'L'; break;
      case QPainterPath::CurveToElement: d += 'C'; break;
      case QPainterPath::CurveToDataElement: d += ' '; break;
    }
    d += num(e.x) + ' ' + num(e.y);
    if (e.type != QPainterPath::MoveToElement && e.type != QPainterPath::CurveToElement) ++segments;
    last = e;
  }
  closeIfBack();
  return d;
}

// The faces the engine maps the templates' fonts to, each followed by the
// font it stands in for, for a reader without them.
QByteArray cssFamily(const QString& family) {
  QString name;  // only what a family name needs, so nothing can end the attribute or the rule
  for (const QChar c : family)
    if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') name += c;
  const QByteArray quoted = "'" + name.toUtf8() + "'";
  if (family == QLatin1String("Liberation Sans")) return quoted + ",Arial,Helvetica,sans-serif";
  if (family == QLatin1String("Liberation Serif")) return quoted + ",'Times New Roman',Times,serif";
  if (family == QLatin1String("Liberation Mono")) return quoted + ",'Courier New',Courier,monospace";
  return quoted + ",sans-serif";
}

// Text for an element's content: escaped, control characters dropped.
QByteArray htmlText(const QString& text) {
  QString clean;
  clean.reserve(text.size());
  for (const QChar c : text)
    if (c.unicode() >= 0x20 && c.unicode() != 0x7f) clean += c;
  return clean.toHtmlEscaped().toUtf8();
}

QByteArray pngBase64(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64();
}

const char kHead[] =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%TITLE%</title>\n<style>\n"
    "html{background:#e8e8e8}\n"
    "body{margin:0;padding:16px 0}\n"
    ".page{position:relative;margin:0 auto 16px;background:#fff;overflow:hidden;"
    "box-shadow:0 0 4px rgba(0,0,0,.35)}\n"
    ".page>svg{position:absolute;left:0;top:0;overflow:visible;pointer-events:none}\n"
    ".t{position:absolute;margin:0;padding:0;white-space:pre;font-kerning:none;"
    "text-rendering:geometricPrecision;transform-origin:0 0}\n"
    "@page{margin:0}\n"
    "@media print{html{background:none}body{padding:0}.page{margin:0 auto;box-shadow:none;break-after:page}}\n"
    "</style>\n</head>\n<body>\n";

class HtmlEngine final : public QPaintEngine {
 public:
  HtmlEngine(QIODevice& out, const QString& title, const PreparedPage& first)
      : QPaintEngine(QPaintEngine::AllFeatures), out_(out), title_(title) {
    setSize(first);
  }

  QSizeF size() const { return size_; }

  bool begin(QPaintDevice*) override {
    write(QByteArray(kHead).replace("%TITLE%", title_.toHtmlEscaped().toUtf8()));
    startPage();
    return !failed_;
  }

  bool end() override {
    finishPage();
    write("</body>\n</html>\n");
    return !failed_;
  }

  bool newPage(const PreparedPage& page) {
    finishPage();
    setSize(page);
    startPage();
    return !failed_;
  }

  void updateState(const QPaintEngineState&) override {}  // read from the painter when drawing
  Type type() const override { return QPaintEngine::User; }

  void drawRects(const QRectF* rects, int count) override {
    QPainterPath path;
    for (int i = 0; i < count; ++i) path.addRect(rects[i]);
    shape(path, true, false);
  }

  void drawLines(const QLineF* lines, int count) override {
    QPainterPath path;
    for (int i = 0; i < count; ++i) {
      path.moveTo(lines[i].p1());
      path.lineTo(lines[i].p2());
    }
    shape(path, false, false);
  }

  void drawEllipse(const QRectF& r) override {
    QPainterPath path;
    path.addEllipse(r);
    shape(path, true, false);
  }

  void drawPath(const QPainterPath& path) override { shape(path, true, path.fillRule() == Qt::OddEvenFill); }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    if (count < 2) return;
    QPainterPath path(points[0]);
    for (int i = 1; i < count; ++i) path.lineTo(points[i]);
    if (mode != PolylineMode) path.closeSubpath();
    shape(path, mode != PolylineMode, mode == OddEvenMode);
  }

  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }

  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    if (image.isNull() || r.isEmpty()) return;
    const QRect part = sr.toAlignedRect() & image.rect();
    if (part.isEmpty()) return;
    const QByteArray clip = clipId();
    if (clip == "-") return;
    const QPainter* p = painter();
    const QTransform t = p->combinedTransform();
    QByteArray e = "<image preserveAspectRatio=\"none\"";
    QRectF at = r;
    if (t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0) {
      at = t.mapRect(r);
    } else {
      e += " transform=\"matrix(" + num(t.m11()) + ' ' + num(t.m12()) + ' ' + num(t.m21()) + ' ' + num(t.m22()) + ' ' +
           num(t.dx()) + ' ' + num(t.dy()) + ")\"";
    }
    e += " x=\"" + num(at.x()) + "\" y=\"" + num(at.y()) + "\" width=\"" + num(at.width()) + "\" height=\"" +
         num(at.height()) + '"';
    // A picture the engine wants sharp (a QR code) is enlarged without smoothing.
    if (!p->testRenderHint(QPainter::SmoothPixmapTransform)) e += " style=\"image-rendering:pixelated\"";
    if (p->opacity() < 1) e += " opacity=\"" + num(p->opacity()) + '"';
    e += " href=\"data:image/png;base64," + png(part == image.rect() ? image : image.copy(part)) + "\"/>";
    graphic(e, clip);
  }

  // A text item of a laid-out line: an element of its own whose line is as
  // high as its font, its top the font's ascent above the baseline, so the
  // browser puts the baseline where the engine did. Browsers round a font's
  // ascent and descent to whole pixels; with both rounded here too, the line
  // has no leading to share out and the baseline falls exactly.
  void drawTextItem(const QPointF& p, const QTextItem& ti) override {
    const QString text = ti.text();
    if (text.trimmed().isEmpty()) return;
    const QPainter* painter = this->painter();
    const QFont font = ti.font();
    const QFontMetricsF metrics(font);
    // The font as the text was set in it (a raised or lowered piece's is
    // smaller than its line's): its pixel size is the one the engine rounded
    // the point size to, not what the point size asks for.
    const QRawFont& raw = rawFont(font);
    const double size = raw.isValid() ? raw.pixelSize() : metrics.height();
    const double ascent = std::round(raw.isValid() ? raw.ascent() : ti.ascent());
    const double descent = std::round(raw.isValid() ? raw.descent() : ti.descent());
    const QPointF origin(p.x(), p.y() - ascent);

    QByteArray clip;
    if (painter->hasClipping()) {
      const QPainterPath region = painter->clipPath();
      const QRectF box(origin, QSizeF(std::max(ti.width(), 0.1), ascent + descent));
      if (!region.intersects(box)) return;
      if (!region.contains(box)) {
        const QPolygonF polygon = region.toFillPolygon();
        clip = ";clip-path:polygon(";
        for (qsizetype i = 0; i < polygon.size(); ++i)
          clip += (i ? "," : "") + num(polygon[i].x() - origin.x()) + "px " + num(polygon[i].y() - origin.y()) + "px";
        clip += ')';
      }
    }
    flushGraphics();

    const QTransform t = painter->combinedTransform();
    const QPointF at = t.map(origin);
    QByteArray e = "<div class=\"t\" style=\"left:" + num(at.x()) + "px;top:" + num(at.y()) +
                   "px;font-family:" + cssFamily(font.family()) + ";font-size:" + num(size) +
                   "px;line-height:" + num(ascent + descent) + "px";
    if (font.weight() != QFont::Normal) e += ";font-weight:" + QByteArray::number(int(font.weight()));
    if (font.style() != QFont::StyleNormal) e += ";font-style:italic";
    e += ";color:" + cssColour(painter->pen().color(), painter->opacity());
    // Justified lines: the room the engine added is spread over the gaps between words.
    const qsizetype gaps = text.trimmed().count(u' ');
    if (gaps > 0) {
      const double extra = (ti.width() - metrics.horizontalAdvance(text)) / double(gaps);
      if (extra > 0.05) e += ";word-spacing:" + num(extra) + "px";
    }
    if (t.type() > QTransform::TxTranslate)
      e += ";transform:matrix(" + num(t.m11()) + ',' + num(t.m12()) + ',' + num(t.m21()) + ',' + num(t.m22()) + ",0,0)";
    e += clip + "\">" + htmlText(text) + "</div>\n";
    write(e);
  }

 private:
  QIODevice& out_;
  QString title_;
  QSizeF size_;  // the page's, in pixels
  bool failed_ = false;
  bool pageOpen_ = false;
  QByteArray graphics_;  // SVG drawn since the last text, not yet written
  QPainterPath lastClip_;
  QByteArray lastClipId_;
  int clips_ = 0;
  QHash<qint64, QByteArray> pngs_;     // by the image's cache key
  QHash<QString, QRawFont> rawFonts_;  // by the font's key

  const QRawFont& rawFont(const QFont& font) {
    const QString key = font.key();
    auto found = rawFonts_.find(key);
    if (found == rawFonts_.end()) found = rawFonts_.insert(key, QRawFont::fromFont(font));
    return *found;
  }

  void write(const QByteArray& bytes) {
    if (failed_) return;
    if (out_.write(bytes) != bytes.size()) failed_ = true;
  }

  void setSize(const PreparedPage& page) { size_ = QSizeF(page.widthMm * kPxPerMm, page.heightMm * kPxPerMm); }

  void startPage() {
    write("<div class=\"page\" style=\"width:" + num(size_.width()) + "px;height:" + num(size_.height()) + "px\">\n");
    pageOpen_ = true;
  }

  void finishPage() {
    if (!pageOpen_) return;
    flushGraphics();
    write("</div>\n");
    pageOpen_ = false;
  }

  // The drawings since the last text as one SVG layer over the page, so that
  // what follows is drawn over them, as on paper.
  void flushGraphics() {
    if (graphics_.isEmpty()) return;
    const QByteArray w = num(size_.width()), h = num(size_.height());
    write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
          ' ' + h + "\">" + graphics_ + "</svg>\n");
    graphics_.clear();
  }

  void graphic(const QByteArray& element, const QByteArray& clip) {
    if (clip.isEmpty())
      graphics_ += element;
    else
      graphics_ += "<g clip-path=\"url(#" + clip + ")\">" + element + "</g>";
  }

  // The painter's clip as an SVG clip path on the page: empty without one, "-"
  // when it leaves nothing to draw on.
  QByteArray clipId() {
    const QPainter* p = painter();
    if (!p->hasClipping()) return {};
    const QPainterPath clip = p->combinedTransform().map(p->clipPath());
    if (clip.isEmpty()) return "-";
    if (lastClipId_.isEmpty() || clip != lastClip_) {
      lastClip_ = clip;
      lastClipId_ = "c" + QByteArray::number(++clips_);
      graphics_ += "<clipPath id=\"" + lastClipId_ + "\"><path d=\"" + pathData(clip) + "\"" +
                   (clip.fillRule() == Qt::OddEvenFill ? " clip-rule=\"evenodd\"" : "") + "/></clipPath>";
    }
    return lastClipId_;
  }

  void shape(const QPainterPath& path, bool closed, bool evenOdd) {
    const QByteArray look = style(closed, evenOdd);
    if (look.isEmpty() || path.isEmpty()) return;
    const QByteArray clip = clipId();
    if (clip == "-") return;
    graphic("<path d=\"" + pathData(painter()->combinedTransform().map(path)) + '"' + look + "/>", clip);
  }

  // The painter's pen and brush as SVG attributes (in page pixels); empty when they show nothing.
  QByteArray style(bool closed, bool evenOdd) {
    const QPainter* p = painter();
    const QPen& pen = p->pen();
    const bool stroke = pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush;
    const bool fill = closed && p->brush().style() != Qt::NoBrush;
    if (!stroke && !fill) return {};
    const double opacity = p->opacity();
    QByteArray a;
    if (fill) {
      const QColor c = p->brush().color().toRgb();
      a += " fill=\"" + hex(c) + '"';
      if (c.alphaF() * opacity < 1) a += " fill-opacity=\"" + num(c.alphaF() * opacity) + '"';
      if (evenOdd) a += " fill-rule=\"evenodd\"";
    } else {
      a += " fill=\"none\"";
    }
    if (stroke) {
      const QColor c = pen.color().toRgb();
      const double scale = std::sqrt(std::abs(p->combinedTransform().determinant()));
      double width = pen.widthF();
      if (width <= 0)
        width = 1;  // cosmetic: one device pixel
      else if (!pen.isCosmetic())
        width *= scale;
      a += " stroke=\"" + hex(c) + "\" stroke-width=\"" + num(width) + '"';
      if (c.alphaF() * opacity < 1) a += " stroke-opacity=\"" + num(c.alphaF() * opacity) + '"';
      if (pen.capStyle() == Qt::SquareCap) a += " stroke-linecap=\"square\"";
      if (pen.capStyle() == Qt::RoundCap) a += " stroke-linecap=\"round\"";
      if (pen.joinStyle() == Qt::RoundJoin) a += " stroke-linejoin=\"round\"";
      if (pen.joinStyle() == Qt::BevelJoin) a += " stroke-linejoin=\"bevel\"";
      if (pen.style() != Qt::SolidLine) {
        // Dashes are in pen widths.
        const double unit = (pen.widthF() > 0 ? pen.widthF() : 1.0) * (pen.isCosmetic() ? 1.0 : scale);
        QByteArray dashes;
        for (double d : pen.dashPattern()) dashes += (dashes.isEmpty() ? "" : " ") + num(d * unit);
        if (!dashes.isEmpty()) a += " stroke-dasharray=\"" + dashes + '"';
        if (pen.dashOffset() != 0) a += " stroke-dashoffset=\"" + num(pen.dashOffset() * unit) + '"';
      }
    }
    return a;
  }

  QByteArray png(const QImage& image) {
    QByteArray& data = pngs_[image.cacheKey()];
    if (data.isEmpty()) data = pngBase64(image);
    return data;
  }
};

class HtmlDevice final : public QPaintDevice {
 public:
  HtmlDevice(QIODevice& out, const QString& title, const PreparedPage& first)
      : engine_(std::make_unique<HtmlEngine>(out, title, first)) {}

  QPaintEngine* paintEngine() const override { return engine_.get(); }
  bool newPage(const PreparedPage& page) { return engine_->newPage(page); }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    const QSizeF size = engine_->size();
    switch (metric) {
      case PdmWidth: return clampedInt(size.width());
      case PdmHeight: return clampedInt(size.height());
      case PdmWidthMM: return clampedInt(size.width() / kPxPerMm);
      case PdmHeightMM: return clampedInt(size.height() / kPxPerMm);
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return kDpi;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return QPaintDevice::metric(metric);
    }
  }

 private:
  std::unique_ptr<HtmlEngine> engine_;
};

}  // namespace

bool writeHtml(const std::vector<PreparedPage>& pages, const QString& title, QIODevice& out) {
  if (pages.empty()) return false;
  HtmlDevice device(out, title, pages.front());
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const bool drawn = drawPages(painter, pages, kDpi, [&](const PreparedPage& page) { return device.newPage(page); });
  const bool ended = painter.end();
  return drawn && ended;
}

}  // namespace fr::detail
