/*
 * Maps the property paths and methods the report script names onto the fields of a template's
 * objects and bands, in both directions. Each getter walks a chain of case-insensitive path
 * comparisons and fills out with the field turned into a Value. Each setter converts the Value
 * with the given FormatSettings and checks it against the range the field holds. It writes only
 * when the value fits and otherwise returns false, so the caller can warn. Colours cross as
 * $00BBGGRR integers, font styles and frame sides as bit masks, and enumerations as the designer's
 * ordinal numbers; text and line edits clear the object's bound data field.
 */
#include "reports/engine/FrScriptHost.h"

#include "reports/engine/FrScript.h"

#include <QImageReader>

#include <cmath>

namespace fr::detail {

namespace {

// True when the path has exactly as many parts as there are names and each part equals its name
// ignoring case: {"font", "COLOR"} matches {"Font", "Color"}, while {"Font"} does not.
bool is(const QStringList& path, std::initializer_list<const char*> names) {
  if (path.size() != qsizetype(names.size())) return false;
  qsizetype i = 0;
  for (const char* n : names)
    if (path.at(i++).compare(QLatin1String(n), Qt::CaseInsensitive) != 0) return false;
  return true;
}

// Colours go to and from the script as the designer's $00BBGGRR numbers.
qint64 designerColor(const QColor& c) {
  // An invalid colour, which the template reader yields for clNone and for a fill it drops, goes
  // back to the script as the clNone number.
  if (!c.isValid()) return 0x1FFFFFFF;  // clNone
  // Red goes in the low byte and blue in the third: QColor(255, 0, 0) gives 0x0000FF, the value
  // the reader's table holds for clRed.
  return qint64(c.red()) | qint64(c.green()) << 8 | qint64(c.blue()) << 16;
}

// The bits follow the order of the set literal [fsBold, fsItalic, fsUnderline, fsStrikeOut]: bold
// with underline gives 1 | 4 = 5, and setObjectProperty reads the same bits back.
int fontStyle(const FontSpec& f) { return int(f.bold) | int(f.italic) << 1 | int(f.underline) << 2 | int(f.strikeOut) << 3; }

// A number within what a position or size holds.
bool number(const Value& v, const FormatSettings& fs, double& out) {
  // The negated comparison also turns NaN away, since every comparison with NaN is false.
  const std::optional<double> n = v.toNumber(fs);
  if (!n || !(std::abs(*n) <= kMaxPx)) return false;
  out = *n;
  return true;
}

// Left and Top move the rectangle and keep its size; Width and Height resize it, keep its top-left
// corner and refuse negative values. Any other path or an unfit number gives false and leaves r
// untouched.
bool geometry(QRectF& r, const QStringList& path, const Value& v, const FormatSettings& fs) {
  double n = 0;
  if (is(path, {"Left"}) && number(v, fs, n)) r.moveLeft(n);
  else if (is(path, {"Top"}) && number(v, fs, n)) r.moveTop(n);
  else if (is(path, {"Width"}) && number(v, fs, n) && n >= 0) r.setWidth(n);
  else if (is(path, {"Height"}) && number(v, fs, n) && n >= 0) r.setHeight(n);
  else return false;
  return true;
}

bool readGeometry(const QRectF& r, const QStringList& path, Value& out) {
  if (is(path, {"Left"})) out = Value(r.left());
  else if (is(path, {"Top"})) out = Value(r.top());
  else if (is(path, {"Width"})) out = Value(r.width());
  else if (is(path, {"Height"})) out = Value(r.height());
  else return false;
  return true;
}

// Lines as the designer counts them: a last line break ends the last line, it starts none.
int lineCount(const QString& text) {
  // Example: "a\r\nb\r\n" counts 2 and "a\n\nb" counts 3; a CR LF pair counts as one break, and a
  // break at the very end adds no line.
  if (text.isEmpty()) return 0;
  int n = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Stepping over the CR of a CR LF pair lets the LF alone decide, so the pair counts once.
    if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    if ((text.at(i) == u'\n' || text.at(i) == u'\r') && i + 1 < text.size()) ++n;
  }
  return n;
}

// The display format the script sees: the first of several, or the memo's one.
const DisplayFormat& shownFormat(const Object& o) { return o.formats.empty() ? o.displayFormat : o.formats.front(); }

bool readDisplayFormat(const Object& o, const QStringList& path, Value& out) {
  // Only memos have a display format, and only the two-part path DisplayFormat.<name> is read.
  if (o.kind != ObjectKind::Memo || path.size() != 2 || !is(path.mid(0, 1), {"DisplayFormat"})) return false;
  const DisplayFormat& f = shownFormat(o);
  const QStringList p = path.mid(1);
  // A null thousand separator stands for no grouping and reads as an empty string, as a missing
  // decimal separator does.
  if (is(p, {"Kind"}))
    out = Value(int(f.kind));
  else if (is(p, {"FormatStr"}))
    out = Value(f.formatStr);
  else if (is(p, {"DecimalSeparator"}))
    out = Value(f.decimalSeparator ? QString(*f.decimalSeparator) : QString());
  else if (is(p, {"ThousandSeparator"}))
    out = Value(f.thousandSeparator && !f.thousandSeparator->isNull() ? QString(*f.thousandSeparator) : QString());
  else
    return false;
  return true;
}

// Set as the template sets them: an empty decimal separator is the settings' own,
// an empty thousand separator means no grouping.
bool setDisplayFormat(Object& o, const QStringList& path, const Value& v, const FormatSettings& fs) {
  if (o.kind != ObjectKind::Memo || path.size() != 2 || !is(path.mid(0, 1), {"DisplayFormat"})) return false;
  // Starts from the format the script sees, so changing one field keeps the others.
  DisplayFormat f = shownFormat(o);
  const QStringList p = path.mid(1);
  if (is(p, {"Kind"})) {
    const std::optional<qint64> n = v.toInt(fs);  // fkText, fkNumeric, fkDateTime, fkBoolean
    // Kind must be one of the four ordinals named beside toInt; a value outside 0..3 is refused
    // rather than cast.
    if (!n || *n < 0 || *n > 3) return false;
    f.kind = FormatKind(*n);
  } else if (is(p, {"FormatStr"})) {
    f.formatStr = v.toString(fs);
  } else if (is(p, {"DecimalSeparator"}) || is(p, {"ThousandSeparator"})) {
    const QString s = v.toString(fs);
    // Only the first character is kept: 'ab' sets 'a'.
    if (is(p, {"DecimalSeparator"}))
      f.decimalSeparator = s.isEmpty() ? std::optional<QChar>() : s.at(0);
    else
      f.thousandSeparator = s.isEmpty() ? QChar() : s.at(0);
  } else {
    return false;
  }
  // Both copies are written, so a later read through shownFormat, which prefers formats.front(),
  // sees the new value.
  o.displayFormat = f;
  if (!o.formats.empty()) o.formats.front() = f;
  return true;
}

}  // namespace

bool objectProperty(const Object& o, const QStringList& path, Value& out) {
  if (is(path, {"Visible"})) out = Value(o.visible);
  else if (is(path, {"WordWrap"})) out = Value(o.wordWrap);
  else if (is(path, {"AutoWidth"})) out = Value(o.autoWidth);
  else if (is(path, {"HAlign"})) out = Value(int(o.hAlign));
  else if (is(path, {"VAlign"})) out = Value(int(o.vAlign));
  else if (is(path, {"Frame", "Typ"})) out = Value(o.frame.sides);
  else if (is(path, {"Text"}) || is(path, {"Memo", "Text"}) || is(path, {"Memo"}) || is(path, {"Lines", "Text"}) ||
           is(path, {"Lines"}))
    out = Value(o.text);
  else if ((is(path, {"Lines", "Count"}) || is(path, {"Memo", "Count"})) && o.kind == ObjectKind::Memo)
    out = Value(lineCount(o.text));
  else if (is(path, {"StretchMode"})) out = Value(int(o.stretch));
  else if (is(path, {"Align"})) out = Value(int(o.align));
  else if (is(path, {"Cursor"})) out = Value(o.cursor);
  else if (is(path, {"Font", "Charset"})) out = Value(o.font.charset);
  else if (readDisplayFormat(o, path, out)) return true;
  else if (is(path, {"Name"})) out = Value(o.name);
  else if (is(path, {"Font", "Color"})) out = Value(designerColor(o.font.color));
  else if (is(path, {"Font", "Style"})) out = Value(fontStyle(o.font));
  else if (is(path, {"Font", "Size"})) out = Value(o.font.pointSize);
  else if (is(path, {"Font", "Name"})) out = Value(o.font.family);
  else if (is(path, {"Color"}) || is(path, {"Fill", "BackColor"})) out = Value(designerColor(o.fill));
  else if (is(path, {"DataField"})) out = Value(o.dataField);
  else return readGeometry(o.rect, path, out);
  return true;
}

bool setObjectProperty(Object& o, const QStringList& path, const Value& v, const FormatSettings& fs) {
  if (is(path, {"Visible"}) || is(path, {"WordWrap"}) || is(path, {"AutoWidth"})) {
    // When toBool gives nothing the property stays as it was and the caller gets false.
    const std::optional<bool> b = v.toBool(fs);
    if (!b) return false;
    (is(path, {"Visible"}) ? o.visible : is(path, {"WordWrap"}) ? o.wordWrap : o.autoWidth) = *b;
  } else if (is(path, {"HAlign"}) || is(path, {"VAlign"})) {
    // The designer's numbering: haLeft, haRight, haCenter, haBlock; vaTop, vaBottom, vaCenter.
    const std::optional<qint64> n = v.toInt(fs);
    const bool across = is(path, {"HAlign"});
    // HAlign takes 0..3 and VAlign 0..2, the counts of the enumerations listed above.
    if (!n || *n < 0 || *n > (across ? 3 : 2)) return false;
    if (across)
      o.hAlign = HAlign(*n);
    else
      o.vAlign = VAlign(*n);
  } else if (is(path, {"StretchMode"}) || is(path, {"Align"})) {
    // The designer's numbering: smDontStretch, smActualHeight, smMaxHeight;
    // baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient.
    const std::optional<qint64> n = v.toInt(fs);
    const bool stretch = is(path, {"StretchMode"});
    // StretchMode takes 0..2 and Align 0..6, by the same numbering.
    if (!n || *n < 0 || *n > (stretch ? 2 : 6)) return false;
    if (stretch)
      o.stretch = StretchMode(*n);
    else
      o.align = ObjectAlign(*n);
  } else if (is(path, {"Cursor"})) {
    const std::optional<qint64> n = v.toInt(fs);  // a TCursor: crHandPoint is -21
    // The range of a 16-bit signed integer, so -21 fits.
    if (!n || *n < -32768 || *n > 32767) return false;
    o.cursor = int(*n);
  } else if (is(path, {"Font", "Charset"})) {
    const std::optional<qint64> n = v.toInt(fs);  // a byte: DEFAULT_CHARSET, EASTEUROPE_CHARSET ...
    if (!n || *n < 0 || *n > 255) return false;
    o.font.charset = int(*n);
  } else if (path.size() == 2 && is(path.mid(0, 1), {"DisplayFormat"})) {
    // setDisplayFormat gives the answer and also refuses objects that are not memos.
    return setDisplayFormat(o, path, v, fs);
  } else if (is(path, {"Frame", "Typ"})) {
    const std::optional<qint64> sides = v.toInt(fs);  // [ftLeft, ftRight, ftTop, ftBottom] as bits
    // Four sides give four bits: 15 is every side, and 5 is ftLeft with ftTop.
    if (!sides || *sides < 0 || *sides > 15) return false;
    o.frame.sides = int(*sides);
  } else if (is(path, {"Text"}) || is(path, {"Memo", "Text"}) || is(path, {"Lines", "Text"})) {
    o.text = v.toString(fs);
    // Text set from the script replaces the bound field, as in the designer.
    o.dataField.clear();
  } else if (is(path, {"Font", "Color"}) || is(path, {"Color"}) || is(path, {"Fill", "BackColor"})) {
    const std::optional<qint64> c = v.toInt(fs);
    if (!c) return false;
    // colorFromDesigner gives an invalid colour for clNone, clDefault and numbers it does not
    // know.
    const QColor color = colorFromDesigner(*c);
    // A font colour must be valid, so clNone turns text black; an invalid fill is kept as it is,
    // the same value readFill gives for no fill.
    if (path.size() == 2 && path.at(0).compare(QLatin1String("Font"), Qt::CaseInsensitive) == 0)
      o.font.color = color.isValid() ? color : QColor(Qt::black);
    else
      o.fill = color;
  } else if (is(path, {"Font", "Style"})) {
    const std::optional<qint64> s = v.toInt(fs);
    if (!s) return false;
    // Uses the bit order fontStyle reads: Style := 3 sets bold and italic and clears underline and
    // strike-out.
    o.font.bold = *s & 1;
    o.font.italic = *s & 2;
    o.font.underline = *s & 4;
    o.font.strikeOut = *s & 8;
  } else if (is(path, {"Font", "Size"})) {
    double n = 0;
    // Zero and negative sizes are refused, as are sizes above kMaxFontPoints.
    if (!number(v, fs, n) || n <= 0 || n > kMaxFontPoints) return false;
    o.font.pointSize = n;
  } else if (is(path, {"Font", "Name"})) {
    o.font.family = v.toString(fs);
  } else {
    // A path not named above is tried as geometry, which returns false for unknown names.
    return geometry(o.rect, path, v, fs);
  }
  return true;
}

bool memoLinesMethod(Object& o, const QStringList& path, const std::vector<Value>& args, const FormatSettings& fs) {
  if (o.kind != ObjectKind::Memo || path.size() != 2 ||
      (!is(path.mid(0, 1), {"Memo"}) && !is(path.mid(0, 1), {"Lines"})))
    return false;
  // Clear needs no argument and Add exactly one; any other count falls through to false.
  if (is(path.mid(1), {"Clear"}) && args.empty()) {
    o.text.clear();
  } else if (is(path.mid(1), {"Add"}) && args.size() == 1) {
    // The lines as the designer keeps them: a last line break ends the last line, it starts none.
    QString text = o.text;
    // Example: text "a\r\n" becomes "a" here, so Add('b') yields "a\r\nb"; on empty text the new
    // line stands alone with no break before it.
    if (text.endsWith(QLatin1String("\r\n")))
      text.chop(2);
    else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
      text.chop(1);
    o.text = (o.text.isEmpty() ? QString() : text + QLatin1String("\r\n")) + args[0].toString(fs);
  } else {
    return false;
  }
  // Lines set from the script replace the bound field, as Text does.
  o.dataField.clear();
  return true;
}

bool loadObjectPicture(Object& o, const QString& file, QString* error) {
  QImageReader reader(file);
  // Applies the orientation stored in the image file while reading.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  // On failure the object keeps its current picture.
  if (image.isNull()) {
    if (error) *error = QStringLiteral("%1: %2").arg(file, reader.errorString());
    return false;
  }
  o.picture = std::move(image);
  return true;
}

bool bandProperty(const Band& b, const QStringList& path, Value& out) {
  if (is(path, {"Visible"})) out = Value(b.visible);
  else if (is(path, {"Name"})) out = Value(b.name);
  else if (is(path, {"Height"})) out = Value(b.height);
  else if (is(path, {"Width"})) out = Value(b.width);
  else if (is(path, {"Left"})) out = Value(b.left);
  else if (is(path, {"Top"})) out = Value(b.top);
  else if (is(path, {"StartNewPage"})) out = Value(b.startNewPage);
  else return false;
  return true;
}

bool setBandProperty(Band& b, const QStringList& path, const Value& v, const FormatSettings& fs) {
  // Visible and StartNewPage are the only flags; every other band property is read as a number.
  if (is(path, {"Visible"}) || is(path, {"StartNewPage"})) {
    const std::optional<bool> f = v.toBool(fs);
    if (!f) return false;
    (is(path, {"Visible"}) ? b.visible : b.startNewPage) = *f;
    return true;
  }
  // The value must parse and lie within kMaxPx before the name is looked at, so an unfit number
  // fails whatever the property.
  double n = 0;
  if (!number(v, fs, n)) return false;
  // Height and Width must not be negative; Left may be.
  if (is(path, {"Height"}) && n >= 0) b.height = n;
  else if (is(path, {"Width"}) && n >= 0) b.width = n;
  else if (is(path, {"Left"})) b.left = n;
  else return false;
  return true;
}

}  // namespace fr::detail
