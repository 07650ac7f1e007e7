#include "reports/engine/FrPdf.h"

#include "reports/engine/FrPdfFont.h"
#include "reports/engine/FrTemplate.h"

#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <climits>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <zlib.h>

namespace fr::detail {

namespace {

// A page's content, written a few bytes at a time: appended inline into a
// buffer that only grows (QByteArray::append goes the general way of insert,
// and even resize is a call, which cost more than a number or a glyph).
class Content {
 public:
  // Room for n more bytes; commit says how many were written.
  char* room(size_t n) {
    if (size_ + n > buf_.size()) buf_.resize(std::max(2 * buf_.size(), size_ + n + 4096));
    return buf_.data() + size_;
  }
  void commit(size_t n) { size_ += n; }
  void append(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    size_ += n;
  }
  Content& operator+=(const char* text) {
    append(text, std::strlen(text));
    return *this;
  }
  Content& operator+=(char c) {
    *room(1) = c;
    ++size_;
    return *this;
  }
  Content& operator+=(const QByteArray& bytes) {
    append(bytes.constData(), size_t(bytes.size()));
    return *this;
  }
  const char* data() const { return buf_.data(); }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  std::vector<char> buf_;
  size_t size_ = 0;
};

void put(Content& out, const char* bytes, qsizetype n) { out.append(bytes, size_t(n)); }

template <size_t N>
void put(Content& out, const char (&text)[N]) {
  put(out, text, qsizetype(N - 1));
}

// A whole number in decimal, written at p; the end of what was written.
char* putInt(char* p, long long v) { return std::to_chars(p, p + 24, v).ptr; }

// A number as PDF writes it, followed by a space: no exponent, at most four
// decimals, a point whatever the locale. Written backwards ending at end; the
// first byte written.
char* numBackwards(char* end, double v) {
  if (!std::isfinite(v) || std::abs(v) > 1e9) v = 0;
  qint64 n = std::llround(v * 1e4);
  char* p = end;
  *--p = ' ';
  const bool negative = n < 0;
  if (negative) n = -n;
  int frac = int(n % 10000);
  n /= 10000;
  if (frac) {
    int digits = 4;
    while (frac % 10 == 0) frac /= 10, --digits;
    while (digits--) *--p = char('0' + frac % 10), frac /= 10;
    *--p = '.';
  }
  do *--p = char('0' + n % 10), n /= 10;
  while (n);
  if (negative) *--p = '-';
  return p;
}

void num(QByteArray& out, double v) {
  char buf[32];
  const char* p = numBackwards(buf + sizeof buf, v);
  out.append(p, buf + sizeof buf - p);
}

void num(Content& out, double v) {
  char buf[32];
  char* end = buf + sizeof buf;
  const char* p = numBackwards(end, v);
  out.append(p, size_t(end - p));
}

// Numbers and their operator as last written: a page's drawings repeat the same
// transform and colours, copied when they come again instead of formatted anew.
template <size_t N>
class Repeated {
 public:
  void write(Content& out, const std::array<double, N>& numbers, const char* op) {
    if (!set_ || numbers != numbers_) {
      numbers_ = numbers;
      set_ = true;
      bytes_.clear();
      char buf[32];
      char* end = buf + sizeof buf;
      for (double v : numbers) {
        const char* p = numBackwards(end, v);
        bytes_.append(p, size_t(end - p));
      }
      bytes_ += op;
    }
    out.append(bytes_.data(), bytes_.size());
  }

 private:
  std::array<double, N> numbers_{};
  std::string bytes_;
  bool set_ = false;
};

void matrix(Content& out, const QTransform& t, Repeated<6>& last) {
  last.write(out, {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}, "cm\n");
}

void color(Content& out, const QColor& c, Repeated<3>& last, const char* op) {
  const QColor rgb = c.spec() == QColor::Rgb ? c : c.toRgb();
  last.write(out, {rgb.redF(), rgb.greenF(), rgb.blueF()}, op);
}

void hexByte(Content& out, quint8 b) {
  static const char digits[] = "0123456789ABCDEF";
  const char s[4] = {'<', digits[b >> 4], digits[b & 15], '>'};
  put(out, s, 4);
}

// A glyph's number as four hex digits in angle brackets, written at p; the end.
char* hexGlyphAt(char* p, quint16 g) {
  static const char digits[] = "0123456789ABCDEF";
  p[0] = '<';
  p[1] = digits[g >> 12];
  p[2] = digits[(g >> 8) & 15];
  p[3] = digits[(g >> 4) & 15];
  p[4] = digits[g & 15];
  p[5] = '>';
  return p + 6;
}

// An object's resource name with what surrounds it, such as "/F12 ".
void putObjectName(Content& out, const char* before, int id, const char* after) {
  out += before;
  char* p = out.room(24);
  out.commit(size_t(putInt(p, id) - p));
  out += after;
}

void hexGlyph(QByteArray& out, quint16 g) {
  char s[6];
  hexGlyphAt(s, g);
  out.append(s, 6);
}

void hexGlyph(Content& out, quint16 g) {
  hexGlyphAt(out.room(6), g);
  out.commit(6);
}

// The path's outline with subpaths that come back to their start closed (for the joins of a stroke).
void pathOps(Content& out, const QPainterPath& path) {
  QPointF start, last;
  int segments = 0;
  auto closeIfBack = [&] {
    if (segments > 1 && last == start) put(out, "h\n");
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement) {
      closeIfBack();
      num(out, e.x);
      num(out, e.y);
      put(out, "m\n");
      start = last = QPointF(e.x, e.y);
      segments = 0;
    } else if (e.type == QPainterPath::LineToElement) {
      num(out, e.x);
      num(out, e.y);
      put(out, "l\n");
      last = QPointF(e.x, e.y);
      ++segments;
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      for (int k = 0; k < 3; ++k) {
        num(out, path.elementAt(i + k).x);
        num(out, path.elementAt(i + k).y);
      }
      put(out, "c\n");
      last = QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
      i += 2;
      ++segments;
    }
  }
  closeIfBack();
}

// Flate compression of streams. A fast level: a few per cent larger than the
// default in half the time (level 1 saves little more and grows page contents
// by a sixth). The zlib state (some 300 kB) is kept per thread
// and reset for each stream: allocated afresh, its pages fault in every time.
QByteArray deflated(const char* data, size_t size) {
  struct Stream {
    z_stream z{};
    bool ok = deflateInit(&z, 3) == Z_OK;
    ~Stream() {
      if (ok) deflateEnd(&z);
    }
  };
  thread_local Stream s;
  if (!s.ok) return qCompress(reinterpret_cast<const uchar*>(data), qsizetype(size), 3).mid(4);  // qCompress puts the length first
  deflateReset(&s.z);
  QByteArray out(qsizetype(deflateBound(&s.z, uLong(size))), Qt::Uninitialized);
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  s.z.avail_in = uInt(size);
  s.z.next_out = reinterpret_cast<Bytef*>(out.data());
  s.z.avail_out = uInt(out.size());
  if (deflate(&s.z, Z_FINISH) != Z_STREAM_END) return qCompress(reinterpret_cast<const uchar*>(data), qsizetype(size), 3).mid(4);
  out.resize(qsizetype(s.z.total_out));
  return out;
}

QByteArray deflated(const QByteArray& data) { return deflated(data.constData(), size_t(data.size())); }

// The characters of the Windows Latin code page (WinAnsiEncoding) from 0x80 to 0x9F; 0 where none.
constexpr char16_t kWinAnsi80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A font of a document: the glyphs it shows, renumbered in the order they first appear.
struct DocFont {
  std::shared_ptr<const TrueTypeFace> face;
  int object = 0;  // the embedded subset, once a glyph needs it
  // Referenced without embedding: the face's glyph for each byte of the Windows
  // Latin code page, the byte for each glyph, and the font's object once used.
  std::vector<quint32> ansiGlyph;
  QHash<quint32, quint8> ansiCode;
  int ansiObject = 0;
  std::vector<quint16> number;     // by the face's glyph: its number here (0 = not used)
  std::vector<quint32> glyphs{0};  // by number: the face's glyph
  std::vector<uint> text{0};       // by number: the character it shows (0 = unknown)

  quint16 use(quint32 glyph) {
    if (glyph == 0 || glyph >= number.size()) return 0;
    quint16& n = number[glyph];
    if (n == 0 && glyphs.size() < 0xFFFF) {
      n = quint16(glyphs.size());
      glyphs.push_back(glyph);
      text.push_back(0);
    }
    return n;
  }
};

// What a font's embedding writes that depends only on its face and the glyphs
// and characters a document shows: the subset program and its ToUnicode map,
// compressed, and the glyph widths. Kept by each thread for the last documents,
// since the labels of a template and the issuer's data show the same glyphs on
// every document, and subsetting and compressing is most of a small PDF's time.
struct FontProgram {
  std::shared_ptr<const TrueTypeFace> face;  // held, so that its address names it
  std::vector<quint32> shown;                // DocFont::glyphs
  std::vector<uint> text;                    // DocFont::text
  std::vector<quint32> glyphs;               // of the subset, composites' parts appended
  QByteArray widths;                         // the /W array's numbers
  QByteArray program;                        // deflated
  qsizetype programSize = 0;
  QByteArray toUnicode;                      // deflated
};

std::deque<FontProgram>& keptFontPrograms() {
  thread_local std::deque<FontProgram> kept;
  return kept;
}

}  // namespace

class PdfEngine final : public QPaintEngine {
 public:
  PdfEngine(QIODevice& out, int dpi, const QPageLayout& first, const PdfOptions& options)
      : QPaintEngine(QPaintEngine::AllFeatures), out_(out), dpi_(dpi), layout_(first), options_(options) {}

  const QPageLayout& layout() const { return layout_; }
  int dpi() const { return dpi_; }

  bool begin(QPaintDevice*) override {
    if (begun_) return false;
    begun_ = true;
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    catalog_ = reserve();
    pages_ = reserve();
    resources_ = reserve();
    startPage();
    return !failed_;
  }

  bool end() override {
    finishPage();
    for (DocFont& f : fonts_) {
      if (f.object) writeFont(f);
      if (f.ansiObject) writeReferencedFont(f);
    }
    QByteArray res = "<<\n/ProcSet [/PDF /Text /ImageB /ImageC]\n/Font <<";
    for (const DocFont& f : fonts_)
      for (int id : {f.object, f.ansiObject})
        if (id) res += " /F" + QByteArray::number(id) + ' ' + ref(id);
    res += ">>\n/XObject <<";
    for (int id : std::as_const(images_)) res += " /Im" + QByteArray::number(id) + ' ' + ref(id);
    res += ">>\n/ExtGState <<";
    for (auto it = states_.constBegin(); it != states_.constEnd(); ++it)
      res += " /GS" + QByteArray::number(it.value()) + ' ' + ref(it.value());
    writeObject(resources_, res + ">>\n>>");
    QByteArray kids;
    for (int id : pageObjects_) kids += ref(id);
    writeObject(pages_, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageObjects_.size()) + " >>");
    writeObject(catalog_, "<< /Type /Catalog /Pages " + ref(pages_) +
                              (options_.printScaling ? QByteArray() : "/ViewerPreferences << /PrintScaling /None >>") +
                              ">>");
    const qint64 xref = written_;
    QByteArray tail = "xref\n0 " + QByteArray::number(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 at : offsets_) tail += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    tail += "trailer\n<< /Size " + QByteArray::number(offsets_.size() + 1) + " /Root " + ref(catalog_) +
            ">>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write(tail);
    return !failed_;
  }

  bool newPage(const QPageLayout& layout) {
    finishPage();
    layout_ = layout;
    startPage();
    return !failed_;
  }

  void updateState(const QPaintEngineState&) override {}  // read from the painter when drawing
  Type type() const override { return QPaintEngine::User; }

  void drawRects(const QRectF* rects, int count) override {
    if (!open()) return;
    const char* op = style(true, false);
    for (int i = 0; op && i < count; ++i) {
      num(page_, rects[i].x());
      num(page_, rects[i].y());
      num(page_, rects[i].width());
      num(page_, rects[i].height());
      put(page_, "re\n");
    }
    close(op);
  }

  void drawLines(const QLineF* lines, int count) override {
    if (!open()) return;
    const char* op = style(false, false);
    for (int i = 0; op && i < count; ++i) {
      num(page_, lines[i].x1());
      num(page_, lines[i].y1());
      put(page_, "m\n");
      num(page_, lines[i].x2());
      num(page_, lines[i].y2());
      put(page_, "l\n");
    }
    close(op);
  }

  void drawEllipse(const QRectF& r) override {
    QPainterPath path;
    path.addEllipse(r);
    drawPath(path);
  }

  void drawPath(const QPainterPath& path) override {
    if (!open()) return;
    const char* op = style(true, path.fillRule() == Qt::OddEvenFill);
    if (op) pathOps(page_, path);
    close(op);
  }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    if (count < 2 || !open()) return;
    const bool shape = mode != PolylineMode;
    const char* op = style(shape, mode == OddEvenMode);
    for (int i = 0; op && i < count; ++i) {
      num(page_, points[i].x());
      num(page_, points[i].y());
      page_ += i == 0 ? "m\n" : "l\n";
    }
    if (op && shape) put(page_, "h\n");
    close(op);
  }

  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }

  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    if (image.isNull() || r.isEmpty()) return;
    const QRect part = sr.toAlignedRect() & image.rect();
    if (part.isEmpty()) return;
    const int id = imageObject(part == image.rect() ? image : image.copy(part));
    if (!open()) return;
    opacity(1.0, 1.0);
    matrix(page_, QTransform(r.width(), 0, 0, -r.height(), r.x(), r.y() + r.height()), lastMatrix_);
    putObjectName(page_, "/Im", id, " Do\n");
    put(page_, "Q\n");
  }

  void drawText(const QList<QGlyphRun>& runs, const QString& text, const QPointF& pos) {
    QPainter* p = painter();
    std::vector<std::pair<DocFont*, QRawFont>> shown;
    for (const QGlyphRun& run : runs) {
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      if (glyphs.isEmpty() || positions.size() != glyphs.size()) continue;
      const QRawFont raw = run.rawFont();
      DocFont* font = docFont(raw);
      if (!font) {
        p->drawGlyphRun(pos, run);  // not TrueType: outlines only
        continue;
      }
      if (std::none_of(shown.begin(), shown.end(), [&](const auto& s) { return s.first == font; }))
        shown.emplace_back(font, raw);
      if (!open()) continue;
      const double size = raw.pixelSize();
      const double perUnit = size / font->face->unitsPerEm;
      // Referenced by name when every glyph of the run has a byte of the code page.
      const bool referenced = !options_.embedFonts && std::all_of(glyphs.begin(), glyphs.end(), [&](quint32 g) {
        return font->ansiCode.contains(g);
      });
      int& object = referenced ? font->ansiObject : font->object;
      if (!object) object = reserve();
      opacity(1.0, p->pen().color().alphaF());
      color(page_, p->pen().color(), lastFill_, "rg\n");
      putObjectName(page_, "BT\n/F", object, " ");
      num(page_, size);
      put(page_, "Tf\n");
      bool inLine = false;
      double lineY = 0, penX = 0;
      for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPointF at = pos + positions[i];
        if (!inLine || at.y() != lineY) {
          if (inLine) put(page_, "] TJ\n");
          put(page_, "1 0 0 -1 ");
          num(page_, at.x());
          num(page_, at.y());
          put(page_, "Tm\n[");
          inLine = true;
          lineY = at.y();
          penX = at.x();
        } else if (std::abs(at.x() - penX) > 0.02) {
          // Where the glyph stands apart from the last one's advance (justified text, rounding).
          const double adjust = std::round((penX - at.x()) / size * 1e5) / 100;
          num(page_, adjust);
          penX -= adjust * size / 1000;
        }
        if (referenced) hexByte(page_, font->ansiCode.value(glyphs[i]));
        else hexGlyph(page_, font->use(glyphs[i]));
        penX += font->face->advance(glyphs[i]) * perUnit;
      }
      put(page_, "] TJ\nET\n");
      close(nullptr);
      if (run.underline() || run.strikeOut() || run.overline()) decorate(run, raw, pos, *font);
    }
    for (auto& [font, raw] : shown) readCharacters(*font, raw, text);
  }

 private:
  QIODevice& out_;
  int dpi_;
  QPageLayout layout_;
  PdfOptions options_;
  bool begun_ = false;
  bool failed_ = false;
  qint64 written_ = 0;
  std::vector<qint64> offsets_;  // by object number - 1
  int catalog_ = 0, pages_ = 0, resources_ = 0;
  std::vector<int> pageObjects_;
  Content page_;  // content of the page being drawn
  Repeated<6> lastMatrix_;
  Repeated<3> lastFill_, lastStroke_;
  std::deque<DocFont> fonts_;                         // stays in place as it grows
  std::vector<std::pair<QRawFont, DocFont*>> rawFonts_;  // the fonts Qt chose, each at its size
  QHash<qint64, int> images_;                      // by cache key: the image's object
  QHash<QPair<int, int>, int> states_;             // by stroke and fill alpha (of 255): the state's object
  bool pageOpen_ = false;

  static QByteArray ref(int id) { return QByteArray::number(id) + " 0 R "; }

  void write(const QByteArray& bytes) {
    if (failed_) return;
    if (out_.write(bytes) != bytes.size()) failed_ = true;
    written_ += bytes.size();
  }

  int reserve() {
    offsets_.push_back(0);
    return int(offsets_.size());
  }

  void writeObject(int id, const QByteArray& body) {
    offsets_[size_t(id - 1)] = written_;
    write(QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n");
  }

  void writeStream(int id, QByteArray dict, const QByteArray& data) { writeDeflated(id, std::move(dict), deflated(data)); }

  void writeDeflated(int id, QByteArray dict, const QByteArray& packed) {
    dict += "/Filter /FlateDecode /Length " + QByteArray::number(packed.size());
    offsets_[size_t(id - 1)] = written_;
    write(QByteArray::number(id) + " 0 obj\n<< " + dict + " >>\nstream\n");
    write(packed);
    write("\nendstream\nendobj\n");
  }

  void startPage() {
    page_.clear();
    // Device units (y down from the paper's top) to points (y up).
    const double scale = 72.0 / dpi_;
    matrix(page_, QTransform(scale, 0, 0, -scale, 0, layout_.fullRectPoints().height()), lastMatrix_);
    pageOpen_ = true;
  }

  void finishPage() {
    if (!pageOpen_) return;
    pageOpen_ = false;
    const int contents = reserve();
    writeDeflated(contents, QByteArray(), deflated(page_.data(), page_.size()));
    page_.clear();
    const QRect box = layout_.fullRectPoints();
    const int page = reserve();
    writeObject(page, "<< /Type /Page /Parent " + ref(pages_) + "/MediaBox [0 0 " + QByteArray::number(box.width()) +
                          ' ' + QByteArray::number(box.height()) + "] /Resources " + ref(resources_) + "/Contents " +
                          ref(contents) + ">>");
    pageObjects_.push_back(page);
  }

  // Starts a drawing: the graphics state saved, the clip and the painter's transform
  // applied. False (nothing started) when the clip leaves nothing to draw on.
  bool open() {
    const QPainter* p = painter();
    const QTransform t = p->combinedTransform();
    if (p->hasClipping()) {
      const QPainterPath clip = t.map(p->clipPath());
      if (clip.isEmpty()) return false;
      put(page_, "q\n");
      pathOps(page_, clip);
      page_ += clip.fillRule() == Qt::WindingFill ? "W n\n" : "W* n\n";
    } else {
      put(page_, "q\n");
    }
    matrix(page_, t, lastMatrix_);
    return true;
  }

  // Paints the path written since style() with op (null: nothing to paint) and restores the state.
  void close(const char* op) {
    if (op) page_ += op, page_ += '\n';
    put(page_, "Q\n");
  }

  // Sets the painter's pen and brush; the operator that paints with them, null when they show nothing.
  const char* style(bool shape, bool evenOdd) {
    const QPainter* p = painter();
    const QPen& pen = p->pen();
    const bool stroke = pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush;
    const bool fill = shape && p->brush().style() != Qt::NoBrush;
    if (!stroke && !fill) return nullptr;
    opacity(stroke ? pen.color().alphaF() : 1.0, fill ? p->brush().color().alphaF() : 1.0);
    if (fill) color(page_, p->brush().color(), lastFill_, "rg\n");
    if (stroke) {
      color(page_, pen.color(), lastStroke_, "RG\n");
      double width = pen.widthF();
      if (pen.isCosmetic()) {  // device units
        const double det = std::sqrt(std::abs(p->combinedTransform().determinant()));
        width = det > 0 ? width / det : width;
      }
      num(page_, width);
      put(page_, "w ");
      page_ += pen.capStyle() == Qt::FlatCap ? "0" : pen.capStyle() == Qt::RoundCap ? "1" : "2";
      put(page_, " J ");
      page_ += pen.joinStyle() == Qt::RoundJoin ? "1" : pen.joinStyle() == Qt::BevelJoin ? "2" : "0";
      put(page_, " j [");
      const bool dashed = pen.style() != Qt::SolidLine;
      const double unit = pen.widthF() > 0 ? pen.widthF() : 1.0;  // dashes are in pen widths
      if (dashed)
        for (double d : pen.dashPattern()) num(page_, d * unit);
      put(page_, "] ");
      num(page_, dashed ? pen.dashOffset() * unit : 0.0);
      put(page_, "d\n");
    }
    if (stroke && fill) return evenOdd ? "B*" : "B";
    if (fill) return evenOdd ? "f*" : "f";
    return "S";
  }

  // Transparency of what follows (with the painter's opacity), as a graphics state.
  void opacity(double strokeAlpha, double fillAlpha) {
    const double o = painter()->opacity();
    const QPair<int, int> key(int(std::lround(strokeAlpha * o * 255)), int(std::lround(fillAlpha * o * 255)));
    if (key.first == 255 && key.second == 255) return;
    int& id = states_[key];
    if (id == 0) {
      id = reserve();
      QByteArray gs = "<< /Type /ExtGState /CA ";
      num(gs, key.first / 255.0);
      gs += "/ca ";
      num(gs, key.second / 255.0);
      writeObject(id, gs + ">>");
    }
    putObjectName(page_, "/GS", id, " gs\n");
  }

  int imageObject(const QImage& image) {
    int& id = images_[image.cacheKey()];
    if (id) return id;
    id = reserve();
    const int w = image.width(), h = image.height();
    QByteArray dict = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " +
                      QByteArray::number(h) + ' ';
    QByteArray data;
    if (image.depth() == 1 && image.colorCount() == 2) {
      // One bit a pixel; the colour table says which bit is dark.
      const QImage mono = image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
      dict += "/BitsPerComponent 1 /ColorSpace /DeviceGray ";
      if (qGray(mono.color(0)) > qGray(mono.color(1))) dict += "/Decode [1 0] ";
      const int row = (w + 7) / 8;
      data.reserve(qsizetype(row) * h);
      for (int y = 0; y < h; ++y) data.append(reinterpret_cast<const char*>(mono.constScanLine(y)), row);
      writeStream(id, dict, data);
      return id;
    }
    const QImage argb = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    bool gray = true, opaque = true;
    for (int y = 0; y < h && (gray || opaque); ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        gray = gray && qRed(line[x]) == qGreen(line[x]) && qGreen(line[x]) == qBlue(line[x]);
        opaque = opaque && qAlpha(line[x]) == 255;
      }
    }
    data.reserve(qsizetype(w) * h * (gray ? 1 : 3));
    QByteArray alpha;
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        data += char(qRed(line[x]));
        if (!gray) data += char(qGreen(line[x])), data += char(qBlue(line[x]));
        if (!opaque) alpha += char(qAlpha(line[x]));
      }
    }
    dict += gray ? "/BitsPerComponent 8 /ColorSpace /DeviceGray " : "/BitsPerComponent 8 /ColorSpace /DeviceRGB ";
    if (!opaque) {
      const int mask = reserve();
      writeStream(mask,
                  "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " +
                      QByteArray::number(h) + " /BitsPerComponent 8 /ColorSpace /DeviceGray ",
                  alpha);
      dict += "/SMask " + ref(mask);
    }
    writeStream(id, dict, data);
    return id;
  }

  DocFont* docFont(const QRawFont& raw) {
    for (const auto& [known, font] : rawFonts_)
      if (known == raw) return font;
    DocFont* found = nullptr;
    if (const std::shared_ptr<const TrueTypeFace> face = TrueTypeFace::of(raw)) {
      for (DocFont& f : fonts_)
        if (f.face == face) found = &f;
      if (!found) {
        found = &fonts_.emplace_back();
        found->face = face;
        found->number.assign(size_t(face->numGlyphs), 0);
        if (!options_.embedFonts) readCodePage(*found, raw);
      }
    }
    rawFonts_.emplace_back(raw, found);
    return found;
  }

  // The face's glyphs for the bytes 32 to 255 of the Windows Latin code page.
  static void readCodePage(DocFont& font, const QRawFont& raw) {
    font.ansiGlyph.assign(256, 0);
    for (int code = 32; code < 256; ++code) {
      const char16_t c = code >= 0x80 && code < 0xA0 ? kWinAnsi80[code - 0x80] : char16_t(code);
      if (c == 0 || code == 0x7F) continue;
      const QChar ch(c);
      quint32 glyph = 0;
      int count = 1;
      if (!raw.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1 || glyph == 0) continue;
      font.ansiGlyph[size_t(code)] = glyph;
      if (!font.ansiCode.contains(glyph)) font.ansiCode.insert(glyph, quint8(code));
    }
  }

  // A font the reader finds by name, with the widths of the code page's characters.
  void writeReferencedFont(const DocFont& font) {
    const TrueTypeFace& face = *font.face;
    const int descriptor = reserve();
    QByteArray widths = "[";
    for (int code = 32; code < 256; ++code) {
      const quint32 g = font.ansiGlyph[size_t(code)];
      num(widths, g ? face.advance(g) * 1000.0 / face.unitsPerEm : 0);
    }
    writeObject(font.ansiObject, "<< /Type /Font /Subtype /TrueType /BaseFont /" + face.postscriptName +
                                     " /FirstChar 32 /LastChar 255 /Widths " + widths +
                                     "] /Encoding /WinAnsiEncoding /FontDescriptor " + ref(descriptor) + ">>");
    writeObject(descriptor, "<< /Type /FontDescriptor /FontName /" + face.postscriptName + " /Flags 32" +
                                descriptorMetrics(face) + ">>");
  }

  static QByteArray descriptorMetrics(const TrueTypeFace& face) {
    QByteArray d = " /FontBBox [";
    num(d, face.bbox.left());
    num(d, face.bbox.top());
    num(d, face.bbox.right());
    num(d, face.bbox.bottom());
    d += "] /ItalicAngle ";
    num(d, face.italicAngle);
    d += "/Ascent ";
    num(d, face.ascent);
    d += "/Descent ";
    num(d, face.descent);
    d += "/CapHeight ";
    num(d, face.ascent);
    d += "/StemV ";
    num(d, face.stemV);
    return d;
  }

  // Which character each glyph shows, from the text it was set from (the lowest
  // character when several show the same glyph).
  static void readCharacters(DocFont& font, const QRawFont& raw, const QString& text) {
    std::vector<quint32> glyphs(size_t(text.size()));
    int count = int(glyphs.size());
    if (!raw.glyphIndexesForChars(text.constData(), int(text.size()), glyphs.data(), &count)) return;
    int k = 0;
    for (qsizetype i = 0; i < text.size() && k < count; ++i, ++k) {
      uint c = text.at(i).unicode();
      if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1)), ++i;
      const quint32 g = glyphs[size_t(k)];
      if (g == 0 || g >= font.number.size() || font.number[g] == 0) continue;
      uint& shown = font.text[font.number[g]];
      if (shown == 0 || c < shown) shown = c;
    }
  }

  // Underline, strike-out and overline of a run, placed as Qt places them for QTextLayout::draw.
  void decorate(const QGlyphRun& run, const QRawFont& raw, const QPointF& pos, const DocFont& font) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const double perUnit = raw.pixelSize() / font.face->unitsPerEm;
    double left = positions[0].x(), right = left;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      left = std::min(left, positions[i].x());
      right = std::max(right, positions[i].x() + font.face->advance(glyphs[i]) * perUnit);
    }
    const double base = pos.y() + positions[0].y();
    const double x1 = std::floor(pos.x() + left), x2 = std::floor(pos.x() + right);
    QPainter* p = painter();
    p->save();
    QPen pen(p->pen().color(), raw.lineThickness());
    pen.setCapStyle(Qt::FlatCap);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    if (run.underline()) {
      const double offset = raw.underlinePosition();
      double y = std::ceil(offset) + 0.5;
      if (offset <= raw.descent()) y = std::min(y, raw.descent() - 0.5);
      p->drawLine(QLineF(x1, base + y, x2, base + y));
    }
    if (run.strikeOut()) p->drawLine(QLineF(x1, base - raw.ascent() / 3, x2, base - raw.ascent() / 3));
    if (run.overline()) p->drawLine(QLineF(x1, base - raw.ascent(), x2, base - raw.ascent()));
    p->restore();
  }

  // The program of the font's subset: one kept from an earlier document that
  // showed the same glyphs, or a new one.
  const FontProgram& fontProgram(const DocFont& font) {
    std::deque<FontProgram>& kept = keptFontPrograms();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->face == font.face && it->shown == font.glyphs && it->text == font.text) {
        if (it != kept.begin()) {
          FontProgram found = std::move(*it);
          kept.erase(it);
          kept.push_front(std::move(found));
        }
        return kept.front();
      }
    if (kept.size() >= 32) kept.pop_back();
    FontProgram& made = kept.emplace_front();
    made.face = font.face;
    made.shown = font.glyphs;
    made.text = font.text;

    const TrueTypeFace& face = *font.face;
    std::vector<std::pair<uint, quint16>> cmap;
    for (size_t i = 1; i < font.text.size(); ++i)
      if (font.text[i]) cmap.emplace_back(font.text[i], quint16(i));
    made.glyphs = font.glyphs;
    const QByteArray program = face.subset(made.glyphs, cmap);
    made.program = deflated(program);
    made.programSize = program.size();
    for (quint32 g : made.glyphs) num(made.widths, face.advance(g) * 1000.0 / face.unitsPerEm);

    QByteArray cmapText =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (size_t from = 0; from < cmap.size(); from += 100) {
      const size_t to = std::min(cmap.size(), from + 100);
      cmapText += QByteArray::number(qulonglong(to - from)) + " beginbfchar\n";
      for (size_t i = from; i < to; ++i) {
        hexGlyph(cmapText, cmap[i].second);
        cmapText += ' ';
        const uint c = cmap[i].first;
        if (QChar::requiresSurrogates(c)) {
          cmapText += '<';
          cmapText += QByteArray::number(QChar::highSurrogate(c), 16).toUpper();
          cmapText += QByteArray::number(QChar::lowSurrogate(c), 16).toUpper();
          cmapText += ">\n";
        } else {
          hexGlyph(cmapText, quint16(c));
          cmapText += '\n';
        }
      }
      cmapText += "endbfchar\n";
    }
    cmapText += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    made.toUnicode = deflated(cmapText);
    return made;
  }

  void writeFont(DocFont& font) {
    const TrueTypeFace& face = *font.face;
    const FontProgram& subset = fontProgram(font);

    // A subset is named with a tag of six capitals of its own.
    quint32 hash = 2166136261u;
    for (quint32 g : subset.glyphs) hash = (hash ^ g) * 16777619u;
    QByteArray name(6, 'A');
    for (char& c : name) c = char('A' + hash % 26), hash /= 26;
    name += '+' + face.postscriptName;

    const int cid = reserve(), descriptor = reserve(), file = reserve(), unicode = reserve();
    writeObject(font.object, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                 " /Encoding /Identity-H /DescendantFonts [" + ref(cid) + "] /ToUnicode " +
                                 ref(unicode) + ">>");
    writeObject(cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                         ref(descriptor) + "/CIDToGIDMap /Identity /W [0 [" + subset.widths + "]] >>");
    writeObject(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4" + descriptorMetrics(face) +
                                "/FontFile2 " + ref(file) + ">>");
    writeDeflated(file, "/Length1 " + QByteArray::number(subset.programSize) + ' ', subset.program);
    writeDeflated(unicode, QByteArray(), subset.toUnicode);
  }
};

PdfDevice::PdfDevice(QIODevice& out, int dpi, const QPageLayout& firstPage, const PdfOptions& options)
    : engine_(std::make_unique<PdfEngine>(out, dpi, firstPage, options)) {}

PdfDevice::~PdfDevice() = default;

QPaintEngine* PdfDevice::paintEngine() const { return engine_.get(); }

bool PdfDevice::newPage(const QPageLayout& layout) { return engine_->newPage(layout); }

void PdfDevice::drawText(QPainter& painter, const QList<QGlyphRun>& runs, const QString& text, const QPointF& pos) {
  if (painter.paintEngine() == engine_.get()) engine_->drawText(runs, text, pos);
}

int PdfDevice::metric(PaintDeviceMetric metric) const {
  const QPageLayout& layout = engine_->layout();
  switch (metric) {
    case PdmWidth: return layout.fullRectPixels(engine_->dpi()).width();
    case PdmHeight: return layout.fullRectPixels(engine_->dpi()).height();
    case PdmWidthMM: return clampedInt(layout.fullRect(QPageLayout::Millimeter).width());
    case PdmHeightMM: return clampedInt(layout.fullRect(QPageLayout::Millimeter).height());
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return engine_->dpi();
    case PdmDepth: return 32;
    case PdmNumColors: return INT_MAX;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
  }
}

}  // namespace fr::detail
