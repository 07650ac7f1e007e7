#include "reports/engine/FrRender.h"

#include "reports/engine/FrPdf.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace fr::detail {

namespace {

// Text is laid out for a 96 dpi device whatever the output, so that what the
// engine measures while preparing is what it draws. QImage reports its
// resolution rounded to whole dots per inch: 3780 dots per metre gives 96.
const QPaintDevice* layoutDevice() {
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
  }();
  return &device;
}

// What this thread keeps between documents: the fonts of memos and the layouts
// of memo texts (labels, and the issuer's data, are the same on every
// document). Layouts are kept in two generations: a text not shown while the
// newer one fills up is let go. The main thread's are let go before the
// application, which owns the fonts.
// What a memo's layout depends on: its text and the look of its lines. Compared
// field by field, so that finding a kept layout builds no text.
struct LayoutKey {
  QString text;
  QString family;
  double width = 0;
  double lineSpacing = 0;
  double pointSize = 0;
  int look = 0;  // alignment, wrapping, markup and font style

  bool operator==(const LayoutKey& o) const {
    return width == o.width && lineSpacing == o.lineSpacing && pointSize == o.pointSize && look == o.look &&
           family == o.family && text == o.text;
  }
};

size_t qHash(const LayoutKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.text, k.family, k.width, k.lineSpacing, k.pointSize, k.look);
}

// How wide the designer takes each character of a font: its advance at the
// font's pixel size at 96 dpi, rounded to whole pixels (GDI's widths, which it
// sums without kerning). Beside it, the advance it is drawn with here (the
// font's unrounded one at that size), which tells beforehand how Qt would break
// a line. Looked up once per character.
class DesignerWidths {
 public:
  struct Advance {
    int designed = 0;
    double drawn = 0;
    double overhang = 0;  // how far its glyph reaches past its advance (Qt makes room for it at a line's end)
  };

  explicit DesignerWidths(const QFont& font) : metrics_(font) {
    drawn_ = QRawFont::fromFont(font);
    units_ = drawn_;
    ppem_ = std::max(1, int(std::floor(drawn_.pixelSize() + 0.5)));
    unitsPerEm_ = std::max(1, int(std::floor(drawn_.unitsPerEm() + 0.5)));
    units_.setPixelSize(unitsPerEm_);  // advances in the font's own units
    latinKnown_.fill(false);
  }

  // The widths of text[i]; the second half of a surrogate pair has none.
  const Advance& advance(const QString& text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    if (c < latin_.size() && latinKnown_[c]) return latin_[c];
    return lookUp(text, i);
  }

 private:
  const Advance& lookUp(const QString& text, qsizetype i) {
    static const Advance none;
    const char16_t c = text.at(i).unicode();
    if (c < latin_.size()) {
      latin_[c] = measure(QString(QChar(c)));
      latinKnown_[c] = true;
      return latin_[c];
    }
    if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode())) return none;
    const bool pair =
        QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode());
    const char32_t code = pair ? QChar::surrogateToUcs4(c, text.at(i + 1).unicode()) : c;
    const auto found = others_.find(code);
    if (found != others_.end()) return *found;
    if (others_.size() > 4096) others_.clear();
    return *others_.insert(code, measure(text.mid(i, pair ? 2 : 1)));
  }

  Advance measure(const QString& character) const {
    const QList<quint32> glyphs =
        drawn_.isValid() ? drawn_.glyphIndexesForString(character).mid(0, 1) : QList<quint32>();
    const QList<QPointF> drawn = drawn_.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    const QList<QPointF> units = units_.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    if (glyphs.isEmpty() || glyphs.first() == 0 || drawn.isEmpty() || units.isEmpty()) {
      // Not in the face: drawn from another one, as the designer's would be.
      const double w = metrics_.horizontalAdvance(character);
      return {int(std::floor(w + 0.5)), w, std::max(0.0, metrics_.boundingRect(character).right() - w)};
    }
    const qint64 u = qint64(std::floor(units.first().x() + 0.5));
    const double w = drawn.first().x();
    // units * ppem / unitsPerEm, to the nearest pixel (halves up).
    // Qt takes a glyph's overhang in whole pixels, past its advance rounded.
    return {int((2 * u * ppem_ + unitsPerEm_) / (2 * qint64(unitsPerEm_))), w,
            std::max(0.0, drawn_.boundingRect(glyphs.first()).right() - std::round(w))};
  }

  QFontMetricsF metrics_;
  QRawFont drawn_;
  QRawFont units_;
  int ppem_ = 1;
  int unitsPerEm_ = 1;
  std::array<Advance, 0x300> latin_;
  std::array<bool, 0x300> latinKnown_;
  QHash<char32_t, Advance> others_;
};

// Which designer widths a font takes: its face and size.
struct WidthsKey {
  QString family;
  double pointSize = 0;
  int style = 0;
  bool operator==(const WidthsKey& o) const {
    return pointSize == o.pointSize && style == o.style && family == o.family;
  }
};

size_t qHash(const WidthsKey& k, size_t seed = 0) { return qHashMulti(seed, k.family, k.pointSize, k.style); }

struct Kept {
  using Layouts = QHash<LayoutKey, std::shared_ptr<const MemoLayout>>;
  QHash<QString, QFont> fonts;
  QHash<WidthsKey, std::shared_ptr<DesignerWidths>> widths;
  Layouts layouts, olderLayouts;
  bool releasedWithApp = false;
};

Kept& kept() {
  thread_local Kept k;
  // Only the application's thread hands its cache to the application: a
  // routine registered by another thread would run on this one, and one that
  // made the cache anew would register itself again for ever. Other threads'
  // caches go when those threads end.
  const QCoreApplication* app = QCoreApplication::instance();
  if (!k.releasedWithApp && app && QThread::currentThread() == app->thread()) {
    k.releasedWithApp = true;
    qAddPostRoutine([] {
      Kept& main = kept();
      main.fonts.clear();
      main.widths.clear();
      main.layouts.clear();
      main.olderLayouts.clear();
    });
  }
  return k;
}

// The font of a memo for the layout device: found once, and shared by the copies
// QTextLayout makes. Unshaped: glyphs looked up and their advances summed, for
// text that shaping would not change (see unshapedText).
QFont layoutFont(const FontSpec& spec, bool unshaped = false) {
  QHash<QString, QFont>& fonts = kept().fonts;
  const QString key = spec.family + QLatin1Char('|') + QString::number(spec.pointSize, 'g', 17) + QLatin1Char('|') +
                      QChar(u'0' + (spec.bold | spec.italic << 1 | spec.underline << 2 | spec.strikeOut << 3 |
                                    unshaped << 4));
  const auto found = fonts.constFind(key);
  if (found != fonts.constEnd()) return *found;
  if (fonts.size() > 256) fonts.clear();
  QFont font(qtFont(spec), layoutDevice());
  if (unshaped) font.setStyleStrategy(QFont::PreferNoShaping);
  return *fonts.insert(key, font);
}

// The designer's character widths of the face a memo's font lays out with.
DesignerWidths& designerWidths(const FontSpec& spec) {
  QHash<WidthsKey, std::shared_ptr<DesignerWidths>>& widths = kept().widths;
  const WidthsKey key{spec.family, spec.pointSize, spec.bold | spec.italic << 1};
  const auto found = widths.constFind(key);
  if (found != widths.constEnd()) return **found;
  if (widths.size() > 256) widths.clear();
  // The face of the layouts' own font: its engine is made once for both.
  const bool unshaped = mappedFamily(spec.family).startsWith(QLatin1String("Liberation "));
  return **widths.insert(key, std::make_shared<DesignerWidths>(layoutFont(spec, unshaped)));
}

// Spaces a line ends with: they take no room where the line is broken.
bool otherSpace(QChar c) { return c.isSpace() && c != QChar::Nbsp; }

inline bool trailingSpace(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return u == u' ' || (u >= u'\t' && u <= u'\r');
  return otherSpace(c);
}

// One line as the designer breaks a paragraph: its text [start, end), the
// spaces it ends with included, and the width of what it shows, by the
// designer's measure and as drawn.
struct DesignerLine {
  qsizetype start = 0;
  qsizetype end = 0;
  int width = 0;
  double drawn = 0;
  double overhang = 0;  // of its last character shown
};

// Where what a line shows ends: before the spaces it ends with (its end when it is only spaces).
qsizetype shownEnd(const QString& text, const DesignerLine& line) {
  qsizetype end = line.end;
  while (end > line.start && trailingSpace(text.at(end - 1))) --end;
  return end > line.start ? end : line.end;
}

// text[from, to) as one line.
DesignerLine designerLine(DesignerWidths& widths, const QString& text, qsizetype from, qsizetype to) {
  DesignerLine line{from, to, 0, 0, 0};
  while (to > from && trailingSpace(text.at(to - 1))) --to;
  for (qsizetype i = from; i < to; ++i) {
    const DesignerWidths::Advance a = widths.advance(text, i);
    line.width += a.designed;
    line.drawn += a.drawn;
    line.overhang = a.overhang;
  }
  return line;
}

// The last place from..to (both included) where Unicode lets a line break,
// after `after`; -1 when there is none. Only the text around it is looked at:
// a few characters past it and some before, or back to `after` when a long
// word leaves no place in those.
qsizetype lastBreak(const QString& text, qsizetype after, qsizetype to) {
  constexpr qsizetype kBefore = 32, kPast = 8;
  const qsizetype end = std::min(text.size(), to + kPast);
  for (qsizetype begin = std::max(after, to - kBefore);; begin = after) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text.constData() + begin, end - begin);
    breaks.setPosition(to - begin);
    qsizetype at = breaks.isAtBoundary() ? to - begin : breaks.toPreviousBoundary();
    // The window's own edges are no places to break, unless they are the text's.
    if (at > 0 && begin + at > after && (begin + at < end || end == text.size())) return begin + at;
    if (begin == after) return -1;
  }
}

// text from `start` as one line, up to the first character the designer no
// longer fits (spaces always fit: they end the line); *over is that character,
// or the text's end when all of it fits. *lastSpaced is the line up to the last
// spaces before that character (its end past them), where lines mostly break;
// its end is -1 when there are none.
DesignerLine fittingFrom(DesignerWidths& widths, const QString& text, qsizetype start, double width, qsizetype* over,
                         DesignerLine* lastSpaced) {
  // What the line shows: its widths up to its last character but spaces, and that character's overhang.
  int designed = 0, shownDesigned = 0;
  double drawn = 0, shownDrawn = 0, overhang = 0;
  *lastSpaced = DesignerLine{start, -1, 0, 0, 0};
  bool spaces = false;
  const double fits = width + 0.001;
  auto line = [&](qsizetype end) { return DesignerLine{start, end, shownDesigned, shownDrawn, overhang}; };
  for (qsizetype i = start; i < text.size(); ++i) {
    const DesignerWidths::Advance& a = widths.advance(text, i);
    designed += a.designed;
    drawn += a.drawn;
    if (trailingSpace(text.at(i))) {
      spaces = true;
      continue;
    }
    if (spaces) {
      *lastSpaced = line(i);
      spaces = false;
    }
    if (designed > fits) {
      *over = i;
      return line(i);
    }
    shownDesigned = designed;
    shownDrawn = drawn;
    overhang = a.overhang;
  }
  *over = text.size();
  return line(text.size());
}

// Breaks a paragraph as the designer does: at the places Unicode lets a line
// break (after spaces, hyphens...), as many words on a line as fit the width by
// the designer's measure, and a word wider than the line cut where it overflows.
std::vector<DesignerLine> designerLines(DesignerWidths& widths, const QString& text, double width) {
  const qsizetype n = text.size();
  std::vector<DesignerLine> lines;
  qsizetype start = 0;
  do {
    qsizetype over = n;
    DesignerLine spaced;
    DesignerLine line = fittingFrom(widths, text, start, width, &over, &spaced);
    if (over < n) {
      qsizetype end = lastBreak(text, start, over);
      if (end < 0) {
        // Not even one word fits: it is cut before the character that overflows (one at least).
        end = std::max(over, start + 1);
        if (end < n && QChar::isLowSurrogate(text.at(end).unicode())) ++end;
      }
      line = end == spaced.end ? spaced : designerLine(widths, text, start, end);
    }
    lines.push_back(line);
    start = line.end;
  } while (start < n);
  return lines;
}

// Whether shaping leaves this text as its glyphs and their advances: the
// Liberation faces that stand in for Arial, Times New Roman and Courier New
// turn on no substitution or positioning for precomposed Latin text (kerning is
// off), so below the combining marks (U+0300) shaping only costs time, most of
// a line's layout. The other stand-in (DejaVu Sans) has ligatures and is shaped.
bool unshapedText(const FontSpec& spec, const QString& text) {
  if (!mappedFamily(spec.family).startsWith(QLatin1String("Liberation "))) return false;
  for (const QChar c : text)
    if (c.unicode() >= 0x300) return false;
  return true;
}

}  // namespace

// Paragraphs split at CR LF, LF or CR, each wrapped to the inner width, lines
// stacked with the memo's line spacing.
struct MemoLayout {
  struct Paragraph {
    std::unique_ptr<QTextLayout> text;
    mutable std::optional<QList<QGlyphRun>> runs;  // taken when first drawn
    QList<QTextLayout::FormatRange> marked;  // marked-up text: ranges of their own colour or raised or lowered
  };
  std::vector<Paragraph> paragraphs;
  double height = 0;
  double widest = 0;  // its widest line as the designer measures it (marked-up text: as drawn)
};

namespace {

// The width a memo's lines are set to: across its text, which runs up the memo when turned a quarter.
double lineWidth(const Object& memo) {
  const double across = memo.rotation == 90 || memo.rotation == 270 ? memo.rect.height() : memo.rect.width();
  return std::max(0.0, across - 2 * memo.gapX);
}

// Text with the few HTML tags memos may hold (<b>, <i>, <u>, <s>, <sub>, <sup>,
// <font color>, <br>) and the common entities, as plain text and its formats.
// Other tags print as they stand.
struct StyledText {
  QString plain;
  QList<QTextLayout::FormatRange> formats;
};

StyledText parseHtml(const QString& html) {
  StyledText out;
  int bold = 0, italic = 0, underline = 0, strike = 0;
  std::vector<QTextCharFormat::VerticalAlignment> vertical;
  std::vector<QColor> colors;
  auto format = [&] {
    QTextCharFormat f;
    if (bold) f.setFontWeight(QFont::Bold);
    if (italic) f.setFontItalic(true);
    if (underline) f.setFontUnderline(true);
    if (strike) f.setFontStrikeOut(true);
    if (!vertical.empty()) f.setVerticalAlignment(vertical.back());
    if (!colors.empty() && colors.back().isValid()) f.setForeground(colors.back());
    return f;
  };
  auto append = [&](const QString& piece) {
    const QTextCharFormat f = format();
    if (!f.properties().isEmpty()) {
      if (!out.formats.isEmpty() && out.formats.back().format == f &&
          out.formats.back().start + out.formats.back().length == out.plain.size())
        out.formats.back().length += int(piece.size());
      else
        out.formats.append({int(out.plain.size()), int(piece.size()), f});
    }
    out.plain += piece;
  };
  static const QRegularExpression colorAttr(QStringLiteral("color\\s*=\\s*[\"']?([#\\w]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
  static const QHash<QString, QString> entities = {{QStringLiteral("amp"), QStringLiteral("&")},
                                                   {QStringLiteral("lt"), QStringLiteral("<")},
                                                   {QStringLiteral("gt"), QStringLiteral(">")},
                                                   {QStringLiteral("quot"), QStringLiteral("\"")},
                                                   {QStringLiteral("nbsp"), QString(QChar(0xA0))}};
  qsizetype i = 0;
  while (i < html.size()) {
    const QChar c = html.at(i);
    if (c == QLatin1Char('&')) {
      const qsizetype end = html.indexOf(QLatin1Char(';'), i);
      const auto entity = end > i && end - i <= 6 ? entities.constFind(html.mid(i + 1, end - i - 1).toLower())
                                                  : entities.constEnd();
      if (entity != entities.constEnd()) {
        append(*entity);
        i = end + 1;
        continue;
      }
    } else if (c == QLatin1Char('<')) {
      const qsizetype end = html.indexOf(QLatin1Char('>'), i);
      if (end > i) {
        const QString tag = html.mid(i + 1, end - i - 1).trimmed();
        const QString name = tag.section(QLatin1Char(' '), 0, 0).toLower();
        bool known = true;
        if (name == QLatin1String("b") || name == QLatin1String("strong")) ++bold;
        else if (name == QLatin1String("/b") || name == QLatin1String("/strong")) bold = std::max(0, bold - 1);
        else if (name == QLatin1String("i") || name == QLatin1String("em")) ++italic;
        else if (name == QLatin1String("/i") || name == QLatin1String("/em")) italic = std::max(0, italic - 1);
        else if (name == QLatin1String("u")) ++underline;
        else if (name == QLatin1String("/u")) underline = std::max(0, underline - 1);
        else if (name == QLatin1String("s") || name == QLatin1String("strike")) ++strike;
        else if (name == QLatin1String("/s") || name == QLatin1String("/strike")) strike = std::max(0, strike - 1);
        else if (name == QLatin1String("sub")) vertical.push_back(QTextCharFormat::AlignSubScript);
        else if (name == QLatin1String("sup")) vertical.push_back(QTextCharFormat::AlignSuperScript);
        else if ((name == QLatin1String("/sub") || name == QLatin1String("/sup")) && !vertical.empty()) vertical.pop_back();
        else if (name == QLatin1String("font")) {
          const QRegularExpressionMatch m = colorAttr.match(tag);
          QColor color;
          if (m.hasMatch()) color = QColor::fromString(m.captured(1));
          colors.push_back(color.isValid() ? color : (colors.empty() ? QColor() : colors.back()));
        } else if (name == QLatin1String("/font") && !colors.empty()) colors.pop_back();
        else if (name == QLatin1String("br") || name == QLatin1String("br/")) append(QStringLiteral("\n"));
        else known = false;
        if (known) {
          i = end + 1;
          continue;
        }
      }
    }
    append(QString(c));
    ++i;
  }
  return out;
}

std::shared_ptr<const MemoLayout> layoutMemo(const Object& memo, QString text) {
  auto out = std::make_shared<MemoLayout>();
  // A closing line break ends the last line; it does not open another.
  if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
  else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QList<QTextLayout::FormatRange> formats;
  if (memo.allowHtml) {
    StyledText styled = parseHtml(text);
    text = std::move(styled.plain);
    formats = std::move(styled.formats);
  }

  const bool unshaped = !memo.allowHtml && unshapedText(memo.font, text);
  const QFont font = layoutFont(memo.font, unshaped);
  const double width = lineWidth(memo);
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setWrapMode(memo.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  switch (memo.hAlign) {
    case HAlign::Left: option.setAlignment(Qt::AlignLeft); break;
    case HAlign::Right: option.setAlignment(Qt::AlignRight); break;
    case HAlign::Center: option.setAlignment(Qt::AlignHCenter); break;
    case HAlign::Block: option.setAlignment(Qt::AlignJustify); break;
  }

  double y = 0;
  bool first = true;
  qsizetype start = 0;  // of the paragraph in text
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    auto layout = std::make_unique<QTextLayout>(paragraph, font, const_cast<QPaintDevice*>(layoutDevice()));
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> own, marked;
    for (const QTextLayout::FormatRange& f : formats) {
      const int from = int(std::max<qsizetype>(f.start, start)) - int(start);
      const int to = int(std::min<qsizetype>(f.start + f.length, start + paragraph.size())) - int(start);
      if (to <= from) continue;
      own.append({from, to - from, f.format});
      if (f.format.hasProperty(QTextFormat::ForegroundBrush) || f.format.hasProperty(QTextFormat::TextVerticalAlignment))
        marked.append(own.back());
    }
    start += paragraph.size() + 1;
    if (!own.isEmpty()) layout->setFormats(own);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    auto place = [&](QTextLine& line, double shift) {
      if (!first) y += memo.lineSpacing;
      first = false;
      line.setPosition(QPointF(shift, y));
      y += line.height();
    };
    if (memo.allowHtml) {
      // Marked-up text mixes faces: it breaks where its drawn widths say.
      for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        place(line, 0);
        out->widest = std::max(out->widest, line.naturalTextWidth());
      }
    } else {
      // The lines as the designer breaks them; the first is the one Qt laid out
      // already, at the memo's width.
      auto layoutAsDesigned = [&](QTextLine laid) {
        DesignerWidths& widths = designerWidths(memo.font);
        const std::vector<DesignerLine> lines = designerLines(widths, paragraph, width);
        // The memo's width as Qt compares widths, in 64ths of a pixel.
        const double room = std::round(width * 64) / 64;
        // Whether every line so far is the designer's.
        bool followed = true;
        for (const DesignerLine& want : lines) {
          const bool laidOut = laid.isValid();
          QTextLine line = laidOut ? laid : layout->createLine();
          laid = QTextLine();
          if (!line.isValid()) break;
          const qsizetype from = line.textStart();
          followed = followed && from == want.start;
          if (!followed) {
            if (!laidOut) line.setLineWidth(width);
            place(line, 0);
            out->widest = std::max(out->widest, line.naturalTextWidth());
            continue;
          }
          double shift = 0;
          auto ends = [&] { return line.textStart() + line.textLength(); };
          // A line laid out in a room narrower or wider than the memo's is moved
          // by the difference, as its alignment would.
          auto roomOf = [&](double own) {
            shift = memo.hAlign == HAlign::Right ? width - own : memo.hAlign == HAlign::Center ? (width - own) / 2 : 0;
          };
          // In a room as wide as what the designer puts on the line, Qt breaks it
          // there too. Qt counts the last glyph's overhang, and widths in 64ths of a pixel.
          const double needs = want.drawn + want.overhang;
          auto ownRoom = [&] {
            const double own = needs + 2.0 / 64;
            line.setLineWidth(own);
            roomOf(own);
          };
          if (needs <= room) {
            // Mostly Qt breaks the line there too.
            if (!laidOut) line.setLineWidth(width);
            if (ends() > want.end) {
              // Qt would take more than the designer: justified lines still span the width.
              if (memo.hAlign == HAlign::Block)
                line.setNumColumns(int(shownEnd(paragraph, want) - from), width);
              else
                ownRoom();
            }
          } else {
            // The designer fits what the drawn widths do not: the line holds it
            // all and reaches a little past the memo's width.
            ownRoom();
          }
          if (ends() != want.end) {
            // Shaped text may draw otherwise than its characters add up to: the
            // line takes the designer's characters, in a room of their drawn
            // width and an em to spare.
            const int count = int(shownEnd(paragraph, want) - from);
            line.setNumColumns(count);
            const double own = line.naturalTextWidth() + memo.font.pointSize * 96 / 72;
            line.setNumColumns(count, own);
            roomOf(own);
          }
          followed = line.textStart() + line.textLength() == want.end;
          place(line, shift);
          out->widest = std::max(out->widest, followed ? double(want.width) : line.naturalTextWidth());
        }
        // Whatever those lines did not take still prints, broken as Qt breaks it.
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
          line.setLineWidth(width);
          place(line, 0);
          out->widest = std::max(out->widest, line.naturalTextWidth());
        }
      };
      // Qt lays the paragraph out first. Text of the faces laid out unshaped
      // draws each character within half a pixel of the designer's measure, so
      // a paragraph that fits its line with that much to spare for each
      // character fits the designer's line too, and nothing more is measured.
      QTextLine pending = layout->createLine();
      pending.setLineWidth(width);
      if (!memo.wordWrap || (unshaped && pending.textLength() == paragraph.size() &&
                             pending.naturalTextWidth() + 0.51 * paragraph.size() <= width)) {
        place(pending, 0);
        // Drawn within the memo, its text is not cut; reaching past it, what the designer measures decides.
        double shown = pending.naturalTextWidth();
        if (shown > width) shown = designerLine(designerWidths(memo.font), paragraph, 0, paragraph.size()).width;
        out->widest = std::max(out->widest, shown);
      } else {
        layoutAsDesigned(pending);
      }
    }
    layout->endLayout();
    out->paragraphs.push_back({std::move(layout), std::nullopt, std::move(marked)});
  }
  out->height = y;
  return out;
}

// The layout of a memo's text: the one the item keeps, one kept from an
// earlier document, or a new one. Texts with page numbers are not kept.
std::shared_ptr<const MemoLayout> memoLayout(const Item& item, const QString& text) {
  if (item.layout) return item.layout;
  if (!item.pieces.empty()) return layoutMemo(item.obj, text);
  const Object& o = item.obj;
  const LayoutKey key{text,
                      o.font.family,
                      lineWidth(o),
                      o.lineSpacing,
                      o.font.pointSize,
                      int(o.hAlign) | o.wordWrap << 3 | o.allowHtml << 4 | o.font.bold << 5 | o.font.italic << 6 |
                          o.font.underline << 7 | o.font.strikeOut << 8};
  Kept& k = kept();
  auto found = k.layouts.constFind(key);
  if (found != k.layouts.constEnd()) return *found;
  std::shared_ptr<const MemoLayout> layout;
  const auto older = k.olderLayouts.constFind(key);
  layout = older != k.olderLayouts.constEnd() ? *older : layoutMemo(o, text);
  if (k.layouts.size() >= 256) {
    k.olderLayouts = std::move(k.layouts);
    k.layouts = Kept::Layouts();
  }
  k.layouts.insert(key, layout);
  return layout;
}

QPen framePen(const Frame& f) {
  QPen pen(f.color, f.width, f.style, Qt::SquareCap, Qt::MiterJoin);
  return pen;
}

// The glyph runs of the characters from..from+length (all by default), line by
// line. QTextLayout::glyphRuns joins the runs of every line into one per font by
// copying what it has joined so far at each line, which takes time in the square
// of the text's length.
QList<QGlyphRun> glyphRunsByLine(const QTextLayout& layout, int from = -1, int length = -1) {
  QList<QGlyphRun> runs;
  for (int i = 0; i < layout.lineCount(); ++i) runs += layout.lineAt(i).glyphRuns(from, length);
  return runs;
}

// Marked-up text in the PDF: each stretch of its own colour drawn in that
// colour, superscripts and subscripts moved off the line as Qt draws them.
void drawMarked(QPainter& p, PdfDevice& pdf, const MemoLayout::Paragraph& paragraph, const QPointF& at,
                const QColor& color) {
  const QString& text = paragraph.text->text();
  int from = 0;
  auto draw = [&](int start, int length, const QTextCharFormat& format) {
    if (length <= 0) return;
    QList<QGlyphRun> runs = glyphRunsByLine(*paragraph.text, start, length);
    const QTextCharFormat::VerticalAlignment v = format.verticalAlignment();
    if (v == QTextCharFormat::AlignSuperScript || v == QTextCharFormat::AlignSubScript) {
      for (QGlyphRun& run : runs) {
        const double height = run.rawFont().ascent() + run.rawFont().descent();
        const double dy = v == QTextCharFormat::AlignSuperScript ? -height / 2 : height / 6;
        QList<QPointF> positions = run.positions();
        for (QPointF& point : positions) point.ry() += dy;
        run.setPositions(positions);
      }
    }
    p.setPen(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : color);
    pdf.drawText(p, runs, text, at);
  };
  for (const QTextLayout::FormatRange& f : paragraph.marked) {
    draw(from, f.start - from, QTextCharFormat());
    draw(f.start, f.length, f.format);
    from = f.start + f.length;
  }
  draw(from, int(text.size()) - from, QTextCharFormat());
  p.setPen(color);
}

// A rule under every line, on down to the foot of the memo, in the frame's colour.
void drawUnderlines(QPainter& p, const Object& o, const QRectF& r, const MemoLayout& layout, double top) {
  double step = 0;
  double y = top;
  p.save();
  QPen pen(o.frame.color.isValid() ? o.frame.color : QColor(Qt::black), o.frame.width > 0 ? o.frame.width : 1.0);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  for (const MemoLayout::Paragraph& paragraph : layout.paragraphs)
    for (int i = 0; i < paragraph.text->lineCount(); ++i) {
      const QTextLine line = paragraph.text->lineAt(i);
      y = top + line.y() + line.height();
      step = line.height() + o.lineSpacing;
      if (y <= r.bottom()) p.drawLine(QLineF(r.left(), y, r.right(), y));
    }
  for (y += step; step > 0.5 && y <= r.bottom(); y += step) p.drawLine(QLineF(r.left(), y, r.right(), y));
  p.restore();
}

void drawMemo(QPainter& p, const Item& item, const QString& text) {
  if (text.isEmpty() && !item.obj.underlines) return;
  const Object& o = item.obj;
  QRectF r = o.rect;
  p.save();
  if (o.rotation) {
    // Turned about the memo's centre: its lines run across the turned box.
    const bool quarter = o.rotation == 90 || o.rotation == 270;
    const QSizeF box = quarter ? r.size().transposed() : r.size();
    p.translate(r.center());
    p.rotate(-o.rotation);
    r = QRectF(QPointF(-box.width() / 2, -box.height() / 2), box);
  }
  const std::shared_ptr<const MemoLayout> kept = memoLayout(item, text);
  const MemoLayout& layout = *kept;
  double top = r.top() + o.gapY;
  if (o.vAlign == VAlign::Center) top = r.top() + (r.height() - layout.height) / 2;
  if (o.vAlign == VAlign::Bottom) top = r.bottom() - o.gapY - layout.height;
  if (o.underlines) drawUnderlines(p, o, r, layout, top);
  // Text the designer shows whole is not cut, though its drawn widths may
  // reach a little past the box.
  const bool clip = o.clipped && (layout.height + 2 * o.gapY > r.height() + 0.01 ||
                                  layout.widest > r.width() - 2 * o.gapX + 0.01);
  if (clip) p.setClipRect(r, Qt::IntersectClip);
  p.setPen(o.font.color);
  PdfDevice* pdf = dynamic_cast<PdfDevice*>(p.device());
  for (const MemoLayout::Paragraph& paragraph : layout.paragraphs) {
    const QPointF at(r.left() + o.gapX, top);
    if (!pdf) {
      paragraph.text->draw(&p, at);
    } else if (!paragraph.marked.isEmpty()) {
      drawMarked(p, *pdf, paragraph, at, o.font.color);
    } else {
      if (!paragraph.runs) paragraph.runs = glyphRunsByLine(*paragraph.text);
      pdf->drawText(p, *paragraph.runs, paragraph.text->text(), at);
    }
  }
  p.restore();
}

// A picture of pure black and white (a QR code) as one bit per pixel, each pixel
// repeated factor times both ways: the PDF stores it losslessly in a fraction of
// the space and time. Null when the picture has other colours.
QImage asBlackAndWhite(const QImage& img, int factor) {
  if (img.hasAlphaChannel()) return {};
  const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  QImage mono(w * factor, h * factor, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // the order the PDF writer takes as 1 bit
  mono.fill(0);
  for (int y = 0; y < h; ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* out = mono.scanLine(y * factor);
    for (int x = 0; x < w; ++x) {
      const QRgb v = in[x] & 0xffffff;
      if (v == 0) continue;
      if (v != 0xffffff) return {};
      for (int k = x * factor; k < (x + 1) * factor; ++k) out[k >> 3] |= uchar(0x80 >> (k & 7));
    }
    for (int k = 1; k < factor; ++k) std::memcpy(mono.scanLine(y * factor + k), out, size_t(mono.bytesPerLine()));
  }
  return mono;
}

void drawPicture(QPainter& p, const Object& o, bool sharp, double deviceDpi) {
  const QImage& img = o.picture;
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) return;
  const QRectF r = o.rect;
  QSizeF size = o.stretched ? r.size() : QSizeF(img.size());
  if (o.stretched && o.keepAspectRatio) size = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
  QRectF target(r.topLeft(), size);
  if (o.center) target.moveCenter(r.center());

  QImage source = img;
  if (sharp) {
    // Black and white (the service's QR) goes as one bit a pixel at its own
    // size, the page scaling it unsmoothed; only one with fewer pixels than
    // the page shows it with is enlarged by whole pixels to that, since some
    // readers smooth a picture they enlarge a little. Other pictures are
    // enlarged by whole pixels to the output resolution (300 dpi is plenty), so
    // that a reader or printer smoothing them still shows hard edges.
    // Whole factors from 1 to what keeps the picture within 4096 pixels, taken before they become ints.
    auto factorFor = [&](double wanted) {
      return int(std::clamp(std::ceil(wanted), 1.0, std::max(1.0, 4096.0 / img.width())));
    };
    const int least = factorFor(target.width() / img.width() - 1e-9);
    source = asBlackAndWhite(img, least);
    const double devicePx = target.width() * std::min(deviceDpi, 300.0) / 96.0;
    const int factor = factorFor(devicePx / img.width());
    if (source.isNull() && factor > 1)
      source = img.scaled(img.width() * factor, img.height() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    else if (source.isNull())
      source = img;
  }
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  p.setRenderHint(QPainter::SmoothPixmapTransform, !sharp);
  p.setRenderHint(QPainter::LosslessImageRendering);  // PDF: Flate, not JPEG
  p.drawImage(target, source);
  p.restore();
}

void drawShape(QPainter& p, const Object& o) {
  const QRectF r = o.rect;
  p.save();
  p.setPen(o.frame.width > 0 ? framePen(o.frame) : QPen(Qt::NoPen));
  p.setBrush(o.fill.isValid() ? QBrush(o.fill) : QBrush(Qt::NoBrush));
  switch (o.shape) {
    case ShapeKind::Rectangle: p.drawRect(r); break;
    case ShapeKind::RoundRectangle: {
      const double radius = o.curve > 0 ? o.curve : std::min(r.width(), r.height()) / 4;
      p.drawRoundedRect(r, radius, radius);
      break;
    }
    case ShapeKind::Ellipse: p.drawEllipse(r); break;
    case ShapeKind::Triangle:
      p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
      break;
    case ShapeKind::Diamond:
      p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                               QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
      break;
    case ShapeKind::Diagonal1: p.drawLine(r.bottomLeft(), r.topRight()); break;
    case ShapeKind::Diagonal2: p.drawLine(r.topLeft(), r.bottomRight()); break;
  }
  p.restore();
}

// A barcode over its object, turned by its rotation: a linear code stretched to
// the width with its text underneath, a 2D code with square modules from the corner.
void drawBarcode(QPainter& p, const Item& item) {
  const Object& o = item.obj;
  std::shared_ptr<const BarcodeSymbol> symbol = item.barcode;
  if (!symbol) symbol = encodeBarcode(o, nullptr);
  if (!symbol) return;
  const QRectF r = o.rect;
  const bool turned = o.rotation == 90 || o.rotation == 270;
  const QSizeF box = turned ? r.size().transposed() : r.size();
  const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
  p.save();
  p.translate(r.center());
  p.rotate(-o.rotation);
  QRectF bars = local;
  if (!symbol->twoD && o.showText && !symbol->text.isEmpty()) {
    Item text;
    text.obj.font = o.font;
    text.obj.hAlign = HAlign::Center;
    text.obj.wordWrap = false;
    text.obj.clipped = false;
    text.obj.gapX = text.obj.gapY = 0;
    const double height = QFontMetricsF(layoutFont(o.font)).height();
    bars.setHeight(std::max(0.0, local.height() - height));
    text.obj.rect = QRectF(local.left(), bars.bottom(), local.width(), height);
    drawMemo(p, text, symbol->text);
  }
  double sx = bars.width() / symbol->size.width();
  double sy = bars.height() / symbol->size.height();
  if (symbol->twoD) sx = sy = std::min(sx, sy);
  QPainterPath path;
  for (const QRectF& b : symbol->bars)
    path.addRect(QRectF(bars.left() + b.x() * sx, bars.top() + b.y() * sy, b.width() * sx, b.height() * sy));
  p.fillPath(path, Qt::black);
  p.restore();
}

void drawFrame(QPainter& p, const Object& o) {
  const Frame& f = o.frame;
  if (f.sides == 0 || f.width <= 0) return;
  const QRectF r = o.rect;
  p.save();
  p.setPen(framePen(f));
  p.setBrush(Qt::NoBrush);
  if (f.sides == (FrameLeft | FrameRight | FrameTop | FrameBottom)) {
    p.drawRect(r);
  } else {
    if (f.sides & FrameLeft) p.drawLine(r.topLeft(), r.bottomLeft());
    if (f.sides & FrameRight) p.drawLine(r.topRight(), r.bottomRight());
    if (f.sides & FrameTop) p.drawLine(r.topLeft(), r.topRight());
    if (f.sides & FrameBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
  }
  p.restore();
}

}  // namespace

QString mappedFamily(const QString& family) {
  const QString f = family.trimmed();
  if (f.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Sans");
  if (f.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Serif");
  if (f.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Mono");
  return QStringLiteral("DejaVu Sans");
}

QFont qtFont(const FontSpec& spec) {
  QFont font(mappedFamily(spec.family));
  font.setPointSizeF(spec.pointSize);
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  font.setStrikeOut(spec.strikeOut);
  // Unhinted advances without kerning: the widths the original fonts have.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  return font;
}

double designerTextWidth(const FontSpec& spec, const QString& text) {
  DesignerWidths& widths = designerWidths(spec);
  int widest = 0, line = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'\n' || c == u'\r') {
      line = 0;
      continue;
    }
    line += widths.advance(text, i).designed;
    widest = std::max(widest, line);
  }
  return widest;
}

double memoContentHeight(Item& memo, const QString& text) {
  if (text.isEmpty()) return 2 * memo.obj.gapY;
  std::shared_ptr<const MemoLayout> layout = memoLayout(memo, text);
  if (memo.pieces.empty()) memo.layout = layout;
  return layout->height + 2 * memo.obj.gapY;
}

bool splitMemo(const Item& memo, double height, Item* kept, Item* rest) {
  const Object& o = memo.obj;
  // Turned text, marked-up text and page numbers are not cut.
  if (o.kind != ObjectKind::Memo || o.rotation || o.allowHtml || !memo.pieces.empty() || o.text.isEmpty())
    return false;
  const std::shared_ptr<const MemoLayout> shared = memoLayout(memo, o.text);
  const MemoLayout& layout = *shared;
  const double room = height - o.gapY;
  // The last line that fits, as (paragraph, line); none when not even the first does.
  int lastParagraph = -1, lastLine = -1;
  bool all = true;
  for (size_t p = 0; p < layout.paragraphs.size() && all; ++p) {
    const QTextLayout& t = *layout.paragraphs[p].text;
    for (int i = 0; i < t.lineCount(); ++i) {
      const QTextLine line = t.lineAt(i);
      if (line.y() + line.height() > room + 0.001) {
        all = false;
        break;
      }
      lastParagraph = int(p);
      lastLine = i;
    }
  }
  if (all || lastParagraph < 0) return false;
  if (!kept || !rest) return true;
  QStringList before, after;
  for (size_t p = 0; p < layout.paragraphs.size(); ++p) {
    const QTextLayout& t = *layout.paragraphs[p].text;
    const QString& text = t.text();
    if (int(p) < lastParagraph) {
      before << text;
    } else if (int(p) > lastParagraph) {
      after << text;
    } else {
      const QTextLine line = t.lineAt(lastLine);
      const int end = line.textStart() + line.textLength();
      before << text.left(end);
      if (end < text.size()) after << text.mid(end);
    }
  }
  *kept = memo;
  kept->obj.text = before.join(QLatin1Char('\n'));
  kept->layout.reset();
  kept->obj.rect.setHeight(height);
  *rest = memo;
  rest->obj.text = after.join(QLatin1Char('\n'));
  rest->layout.reset();
  rest->obj.rect = QRectF(o.rect.left(), o.rect.top() + height, o.rect.width(), o.rect.height() - height);
  rest->obj.rect.setHeight(std::max(rest->obj.rect.height(), memoContentHeight(*rest, rest->obj.text)));
  return true;
}

void applyHighlight(Item& item, const Highlight& h) {
  if (h.applyFont) {
    item.obj.font = h.font;
    item.layout.reset();  // set in the other font
  }
  if (h.applyFill) item.obj.fill = h.fill;
  if (!h.visible) item.obj.visible = false;
}

QString prepareBarcode(Item& item) {
  QString error;
  item.barcode = encodeBarcode(item.obj, &error);
  return error;
}

QString itemText(const Item& item, const PageNumbers& n) {
  if (item.pieces.empty()) return item.obj.text;
  QString text;
  for (const TextPiece& piece : item.pieces) {
    switch (piece.var) {
      case PageVar::None: text += piece.text; break;
      case PageVar::Page: text += QString::number(n.page); break;
      case PageVar::TotalPages: text += QString::number(n.totalPages); break;
      case PageVar::PageAll: text += QString::number(n.pageAll); break;
      case PageVar::TotalPagesAll: text += QString::number(n.totalPagesAll); break;
    }
  }
  return text;
}

void drawItem(QPainter& p, const Item& item, const PageNumbers& numbers, double deviceDpi) {
  const Object& o = item.obj;
  if (!o.visible) return;  // hidden by a highlight
  switch (o.kind) {
    case ObjectKind::Memo:
      if (o.fill.isValid()) p.fillRect(o.rect, o.fill);
      drawMemo(p, item, itemText(item, numbers));
      drawFrame(p, o);
      break;
    case ObjectKind::Picture:
      if (o.fill.isValid()) p.fillRect(o.rect, o.fill);
      drawPicture(p, o, item.sharp, deviceDpi);
      drawFrame(p, o);
      break;
    case ObjectKind::Line:
      if (o.frame.width > 0) {
        p.save();
        p.setPen(framePen(o.frame));
        p.drawLine(o.rect.topLeft(), o.rect.topLeft() + QPointF(o.rect.width(), o.rect.height()));
        p.restore();
      }
      break;
    case ObjectKind::Shape: drawShape(p, o); break;
    case ObjectKind::Barcode:
      if (o.fill.isValid()) p.fillRect(o.rect, o.fill);
      drawBarcode(p, item);
      drawFrame(p, o);
      break;
  }
}

QPageLayout pageLayout(const PreparedPage& page) {
  const bool landscape = page.widthMm > page.heightMm;
  const QSizeF portrait = landscape ? QSizeF(page.heightMm, page.widthMm) : QSizeF(page.widthMm, page.heightMm);
  return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
}

void applyPageLayout(QPagedPaintDevice& device, const PreparedPage& page) {
  const QPageLayout layout = pageLayout(page);
  // One at a time: a printer refuses zero margins, yet must take the size.
  device.setPageMargins(QMarginsF(), QPageLayout::Millimeter);
  device.setPageOrientation(layout.orientation());
  device.setPageSize(layout.pageSize());
}

bool drawPages(QPainter& painter, const std::vector<PreparedPage>& pages, double deviceDpi,
               const std::function<bool(const PreparedPage&)>& newPage) {
  int total = int(pages.size());
  for (int i = 0; i < total; ++i) {
    const PreparedPage& page = pages[size_t(i)];
    if (i > 0 && !newPage(page)) return false;
    PageNumbers numbers;
    numbers.page = page.pageInReport + 1;
    numbers.totalPages = page.reportPages;
    numbers.pageAll = i + 1;
    numbers.totalPagesAll = total;
    painter.save();
    painter.scale(deviceDpi / 96.0, deviceDpi / 96.0);
    for (const Item& item : page.items) drawItem(painter, item, numbers, deviceDpi);
    painter.restore();
  }
  return true;
}

}  // namespace fr::detail
