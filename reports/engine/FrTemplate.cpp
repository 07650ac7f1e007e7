/*
 * Reads a report template, an XML document whose root is TfrxReport, into a Template of pages,
 * bands and objects. fromBytes checks the bytes for emptiness, nesting depth, well-formedness and
 * the root tag, then maps dataset components to user names. It then walks the root's children:
 * each report page goes through readPage, which reads bands through readBand and objects through
 * readObject and its per-kind readers. Each element is read through an Attrs, which throws
 * TemplateError on an attribute value that does not parse and falls back to a default, with a
 * warning, for a number out of range. A single Skips shared by all readers collects warnings into
 * the template, one per kind of skipped content, and fonts pass down from page to band to object.
 */
#include "reports/engine/FrTemplate.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace fr {

namespace {

// Designer names (bands, objects, colour and enumeration names) compare ignoring case throughout
// the reader.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Collects one warning per kind of skipped content.
class Skips {
 public:
  explicit Skips(QStringList& out) : out_(out) {}
  // The first message of a kind is kept and later ones of that kind are dropped, so a template
  // with a hundred unsupported objects of one class yields one warning.
  void add(const QString& kind, const QString& message) {
    if (seen_.contains(kind)) return;
    seen_.insert(kind, true);
    out_.append(message);
  }

 private:
  QStringList& out_;
  // Used as a set: only the presence of a key is checked, never the bool.
  QHash<QString, bool> seen_;
};

// An unreadable value ends the whole load through this exception; the message names the element's
// tag, its Name attribute and its line in the source.
[[noreturn]] void fail(const QDomElement& e, const QString& what) {
  throw TemplateError(QStringLiteral("Template: %1 (element %2 \"%3\", line %4)")
                          .arg(what, e.tagName(), e.attribute(QStringLiteral("Name")))
                          .arg(e.lineNumber())
                          .toStdString());
}

// Paper as long as kMaxPx; more columns than a page has points across is a mistake.
constexpr double kMaxMm = kMaxPx / kPxPerMm;
// The upper bound for the Columns attribute of bands and pages.
constexpr int kMaxColumns = 1000;

// Reads the attributes of one element, raising on values that do not parse. A
// number that parses but lies outside what its property holds leaves the
// property at its default, named once for each attribute.
class Attrs {
 public:
  // Keeps references to the element and to the Skips, so both must outlive the Attrs; the
  // temporaries readMemo builds for child elements live only within their loop turn, as the
  // elements do.
  Attrs(const QDomElement& e, Skips& skips) : e_(e), skips_(skips) {}

  bool has(const char* name) const { return e_.hasAttribute(QLatin1String(name)); }
  QString elementName() const { return e_.tagName(); }
  QString str(const char* name, const QString& def = {}) const {
    return has(name) ? e_.attribute(QLatin1String(name)) : def;
  }

  // A number within [lo, hi]; nothing when the attribute is missing or out of range.
  std::optional<double> within(const char* name, double lo, double hi) const {
    // A missing attribute gives nothing without a warning; a present but unreadable one throws
    // through bad, and an out-of-range one warns once and gives nothing.
    if (!has(name)) return std::nullopt;
    const double v = number(str(name));
    if (std::isnan(v)) bad(name);
    if (v < lo || v > hi) return outOfRange(name, std::optional<double>());
    return v;
  }
  // Example: num("Zoom", 1.0, -kMaxPx, kMaxPx) gives 1.0 both when Zoom is absent and when it is
  // out of range.
  double num(const char* name, double def, double lo, double hi) const { return within(name, lo, hi).value_or(def); }
  // A position or size in pixels, or in millimetres.
  double px(const char* name, double def) const { return num(name, def, -kMaxPx, kMaxPx); }
  double mm(const char* name, double def) const { return num(name, def, -kMaxMm, kMaxMm); }
  // A whole number within [lo, hi] (fractions are cut, as the designer's integers are).
  int count(const char* name, int def, int lo, int hi) const {
    // The 0.999 lets a fraction just above hi still count: with hi 1000, "1000.5" passes the range
    // and truncates to 1000, while "1001" is out of range and gives def.
    return int(std::trunc(num(name, def, double(lo), double(hi) + 0.999)));
  }

  // The designer writes numbers with the decimal separator of the machine's
  // locale. NaN when the text is no finite number.
  static double number(QString text) {
    text = text.trimmed();
    if (!text.contains(QLatin1Char('.')) && text.count(QLatin1Char(',')) == 1)
      text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Infinities become NaN too, so callers test one value for every unusable number.
    return ok && std::isfinite(v) ? v : std::nan("");
  }

  // The property keeps def; the attribute is named once.
  template <typename T>
  T outOfRange(const char* name, T def) const {
    // Keyed by the attribute name alone, so each attribute warns once across the whole template,
    // not once per element; the message names the first element that had it out of range.
    skips_.add(QStringLiteral("range:") + QLatin1String(name),
               QStringLiteral("Template: attribute %1 has the value \"%2\", out of the range the engine holds; its "
                              "default is used (element %3 \"%4\")")
                   .arg(QLatin1String(name), e_.attribute(QLatin1String(name)), e_.tagName(),
                        e_.attribute(QStringLiteral("Name"))));
    return def;
  }

  bool flag(const char* name, bool def) const {
    if (!has(name)) return def;
    const QString v = str(name).trimmed();
    // Only True and False, in any case, and 1 and 0 are accepted; anything else, such as "yes",
    // ends the load through bad.
    if (sameName(v, QStringLiteral("True")) || v == QLatin1String("1")) return true;
    if (sameName(v, QStringLiteral("False")) || v == QLatin1String("0")) return false;
    bad(name);
  }

  // A Delphi colour: a number (0x00BBGGRR, negative for system colours) or a cl name.
  // Returns an invalid colour for clNone.
  QColor color(const char* name, const QColor& def) const {
    if (!has(name)) return def;
    const QString v = str(name).trimmed();
    // Names are looked up in lower case, so clRed and CLRED are equal. clNone and clDefault are
    // listed so that they are recognised; both turn into an invalid colour below.
    static const QHash<QString, qint64> names = {
        {QStringLiteral("clnone"), 0x1FFFFFFF},     {QStringLiteral("cldefault"), 0x20000000},
        {QStringLiteral("clblack"), 0x000000},      {QStringLiteral("clwhite"), 0xFFFFFF},
        {QStringLiteral("clmaroon"), 0x000080},     {QStringLiteral("clgreen"), 0x008000},
        {QStringLiteral("clolive"), 0x008080},      {QStringLiteral("clnavy"), 0x800000},
        {QStringLiteral("clpurple"), 0x800080},     {QStringLiteral("clteal"), 0x808000},
        {QStringLiteral("clgray"), 0x808080},       {QStringLiteral("clsilver"), 0xC0C0C0},
        {QStringLiteral("clred"), 0x0000FF},        {QStringLiteral("cllime"), 0x00FF00},
        {QStringLiteral("clyellow"), 0x00FFFF},     {QStringLiteral("clblue"), 0xFF0000},
        {QStringLiteral("clfuchsia"), 0xFF00FF},    {QStringLiteral("claqua"), 0xFFFF00},
        {QStringLiteral("clltgray"), 0xC0C0C0},     {QStringLiteral("cldkgray"), 0x808080},
        {QStringLiteral("clmoneygreen"), 0xC0DCC0}, {QStringLiteral("clskyblue"), 0xF0CAA6},
        {QStringLiteral("clcream"), 0xF0FBFF},      {QStringLiteral("clmedgray"), 0xA4A0A0}};
    // System colours: the element of the Windows colour table, as Windows 10 shows it.
    static const QStringList systemNames = {
        QStringLiteral("clscrollbar"),    QStringLiteral("clbackground"),     QStringLiteral("clactivecaption"),
        QStringLiteral("clinactivecaption"), QStringLiteral("clmenu"),         QStringLiteral("clwindow"),
        QStringLiteral("clwindowframe"),  QStringLiteral("clmenutext"),       QStringLiteral("clwindowtext"),
        QStringLiteral("clcaptiontext"),  QStringLiteral("clactiveborder"),   QStringLiteral("clinactiveborder"),
        QStringLiteral("clappworkspace"), QStringLiteral("clhighlight"),      QStringLiteral("clhighlighttext"),
        QStringLiteral("clbtnface"),      QStringLiteral("clbtnshadow"),      QStringLiteral("clgraytext"),
        QStringLiteral("clbtntext"),      QStringLiteral("clinactivecaptiontext"), QStringLiteral("clbtnhighlight"),
        QStringLiteral("cl3ddkshadow"),   QStringLiteral("cl3dlight"),        QStringLiteral("clinfotext"),
        QStringLiteral("clinfobk"),       QString(),                          QStringLiteral("clhotlight"),
        QStringLiteral("clgradientactivecaption"), QStringLiteral("clgradientinactivecaption"),
        QStringLiteral("clmenuhighlight"), QStringLiteral("clmenubar")};
    qint64 c = 0;
    bool ok = false;
    // A name starting with cl is either a fixed colour or a system colour. A system colour becomes
    // the negative number -0x1000000 | index, the form a numeric system colour takes, so both
    // follow the same path below.
    if (v.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) {
      const auto it = names.constFind(v.toLower());
      // The empty entry in systemNames keeps the following names at their table positions and
      // cannot match, since v starts with cl.
      const qsizetype system = systemNames.indexOf(v.toLower());
      ok = it != names.constEnd() || system >= 0;
      if (it != names.constEnd()) c = *it;
      else if (ok) c = qint64(-0x1000000) | system;
    } else if (v.startsWith(QLatin1Char('$'))) {
      // A 32-bit pattern: $FFFFFFFF is -1.
      const qulonglong bits = v.mid(1).toULongLong(&ok, 16);
      // Example: "$000000FF" gives 255, which is red, while "$FFFFFFFF" is the 32-bit pattern of
      // -1 and so a system colour; a value wider than 32 bits is out of range.
      if (ok && bits > 0xFFFFFFFFull) return outOfRange(name, def);
      // With all-hex text, toULongLong fails only when the value overflows 64 bits, and that
      // counts as out of range too; a non-hex digit or a bare $ is left to bad.
      if (!ok && !v.mid(1).isEmpty() && !v.mid(1).contains(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]"))))
        return outOfRange(name, def);
      // Reads the low 32 bits as signed, which makes patterns with the top bit set negative.
      c = qint32(quint32(bits));
    } else {
      // A Delphi colour is a 32-bit integer.
      c = v.toLongLong(&ok);
      // Text that is a number but not an integer, such as "1.5", counts as out of range rather
      // than unreadable.
      if (!ok && !std::isnan(number(v))) return outOfRange(name, def);
      if (ok && (c < std::numeric_limits<qint32>::min() || c > std::numeric_limits<qint32>::max()))
        return outOfRange(name, def);
    }
    if (!ok) bad(name);
    // clNone and clDefault, written as a name or a number, give an invalid colour, which callers
    // take as no colour.
    if (c == 0x1FFFFFFF || c == 0x20000000) return {};
    // A negative value picks a system colour by its low byte; an index that systemColor does not
    // list gives black.
    if (c < 0) return systemColor(int(c & 0xFF));
    // The low byte is red and the third byte blue: 0x0000FF is red and 0xFF0000 is blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  }

  // A Delphi set: a number, or names such as "[ftLeft, ftTop]"; names map to bits in order.
  int set(const char* name, const QStringList& members) const {
    // A missing set is the empty set.
    if (!has(name)) return 0;
    QString v = str(name).trimmed();
    // As a number: the bits of the members, no others.
    if (const double n = number(v); !std::isnan(n)) {
      // A number must be a whole value below 2 to the number of members: with four members that is
      // 0..15, and 16 or 2.5 fall back to 0 with a warning.
      if (n < 0 || n >= double(1 << members.size()) || n != std::trunc(n)) return outOfRange(name, 0);
      return int(n);
    }
    // Brackets are dropped wherever they stand, and each name sets the bit of its position in
    // members, matched case-sensitively: "[ftLeft, ftTop]" gives 1 | 4 = 5. An unknown name ends
    // the load, and "[]" gives 0.
    v.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    int bits = 0;
    for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const int i = members.indexOf(part.trimmed());
      if (i < 0) bad(name);
      bits |= 1 << i;
    }
    return bits;
  }

  template <typename E>
  E choice(const char* name, E def, std::initializer_list<std::pair<const char*, E>> values) const {
    if (!has(name)) return def;
    const QString v = str(name).trimmed();
    // The first pair whose text equals the value ignoring case wins; an unlisted value ends the
    // load, while a missing attribute gives def.
    for (const auto& [text, value] : values)
      if (sameName(v, QLatin1String(text))) return value;
    bad(name);
  }

 private:
  [[noreturn]] void bad(const char* name) const {
    fail(e_, QStringLiteral("attribute %1 has the unreadable value \"%2\"")
                 .arg(QLatin1String(name), e_.attribute(QLatin1String(name))));
  }
  const QDomElement& e_;
  Skips& skips_;
};

Frame readFrame(const Attrs& a) {
  Frame f;
  f.sides = a.set("Frame.Typ", {QStringLiteral("ftLeft"), QStringLiteral("ftRight"), QStringLiteral("ftTop"),
                                QStringLiteral("ftBottom")});
  f.width = a.px("Frame.Width", 1.0);
  f.color = a.color("Frame.Color", Qt::black);
  // Designer styles with no Qt pen style of their own are drawn as the nearest one: fsDouble and
  // fsSquare solid, fsAltDot dotted.
  f.style = a.choice<Qt::PenStyle>("Frame.Style", Qt::SolidLine,
                                   {{"fsSolid", Qt::SolidLine},
                                    {"fsDash", Qt::DashLine},
                                    {"fsDot", Qt::DotLine},
                                    {"fsDashDot", Qt::DashDotLine},
                                    {"fsDashDotDot", Qt::DashDotDotLine},
                                    {"fsDouble", Qt::SolidLine},
                                    {"fsAltDot", Qt::DotLine},
                                    {"fsSquare", Qt::SolidLine}});
  return f;
}

QColor readFill(const Attrs& a, Skips& skips) {
  // A fill of any type other than ftBrush is dropped with one warning and gives an invalid colour,
  // which stands for no fill.
  if (a.has("FillType") && !sameName(a.str("FillType"), QStringLiteral("ftBrush"))) {
    skips.add(QStringLiteral("fill"), QStringLiteral("Template: gradient and glass fills are drawn without fill"));
    return {};
  }
  // Fill.BackColor takes precedence over Color when both are written.
  if (a.has("Fill.BackColor")) return a.color("Fill.BackColor", QColor());
  return a.color("Color", QColor());
}

FontSpec withColor(FontSpec f, const Attrs& a, const FontSpec& parent) {
  f.color = a.color("Font.Color", parent.color);
  // A font colour of clNone or clDefault comes back invalid, so the text falls back to black.
  if (!f.color.isValid()) f.color = Qt::black;
  return f;
}

// A font given only in part takes the rest from its parent (page, band): the
// designer leaves out the font of an object that uses its parent's.
FontSpec readFont(const Attrs& a, const FontSpec& parent) {
  // Starting from the parent lets each attribute left out keep the parent's value.
  FontSpec f = parent;
  f.family = a.str("Font.Name", f.family);
  if (a.has("Font.Size")) {
    // An explicit size wins over Font.Height; a negative size passes the range here and is
    // replaced by the parent's size below.
    f.pointSize = a.num("Font.Size", parent.pointSize, -kMaxFontPoints, kMaxFontPoints);
  } else if (a.has("Font.Height")) {
    // Delphi keeps the height in pixels at 96 dpi (negative: without internal
    // leading) and shows the size in whole points, rounding half away from zero.
    constexpr double kMaxHeight = kMaxFontPoints * 96.0 / 72.0;
    if (const std::optional<double> h = a.within("Font.Height", -kMaxHeight, kMaxHeight))
      f.pointSize = std::floor(std::abs(*h) * 72.0 / 96.0 + 0.5);
  }
  // A result of zero or less, from Font.Height 0 or from a Font.Size of 0 or below, keeps the
  // parent's size.
  if (f.pointSize <= 0) f.pointSize = parent.pointSize;
  // Without Font.Style the parent's bold, italic, underline and strike-out stay; with it all four
  // are set from the bits, so an empty set clears them.
  if (!a.has("Font.Style")) return withColor(f, a, parent);
  const int style = a.set("Font.Style", {QStringLiteral("fsBold"), QStringLiteral("fsItalic"),
                                         QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")});
  f.bold = style & 1;
  f.italic = style & 2;
  f.underline = style & 4;
  f.strikeOut = style & 8;
  return withColor(f, a, parent);
}

// The value of the property Data when bytes are a property stream that holds
// it: the property's name as a short string, the binary value marker ($0A), a
// 32-bit length and the value. Empty when they are not.
QByteArray dataProperty(const QByteArray& bytes) {
  constexpr char kBinary = 0x0A;
  const int nameLength = bytes.isEmpty() ? 0 : quint8(bytes.at(0));
  // The smallest stream that can hold a value has 10 bytes: the name length, four name bytes, the
  // marker and four length bytes.
  if (nameLength != 4 || bytes.size() < 1 + nameLength + 1 + 4) return {};
  if (bytes.mid(1, nameLength).compare("Data", Qt::CaseInsensitive) != 0 || bytes.at(1 + nameLength) != kBinary)
    return {};
  const qsizetype at = 1 + nameLength + 1;
  // The length is little-endian: the bytes 10 00 00 00 give 16.
  const quint32 n = quint8(bytes[at]) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
                    quint32(quint8(bytes[at + 3])) << 24;
  // A length that runs past the end of the bytes gives empty rather than a shortened value.
  if (n > quint32(bytes.size() - at - 4)) return {};
  return bytes.mid(at + 4, qsizetype(n));
}

// Picture data as the format stores it: hex (or base64) of a Delphi picture
// stream, that is the graphic's class name as a short string, then for some
// classes (TBitmap, TJPEGImage) a 32-bit length, then the image file itself;
// or that stream as the value of a property Data; or the image file alone. A
// picture that cannot be read is left out with a warning: the rest of the
// template still prints.
QImage readPicture(const Attrs& a, const char* propData, const char* data, Skips& skips) {
  // PropData is preferred to Data when both are present.
  const char* attr = a.has(propData) ? propData : data;
  if (!a.has(attr)) return {};
  QByteArray text = a.str(attr).toLatin1();
  // Line breaks and blanks inside the encoded text are removed before decoding.
  text = text.simplified().replace(' ', "");
  if (text.isEmpty()) return {};
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
  // Hex digits of even count are decoded as hex; anything else is decoded as base64, which gives
  // empty bytes when it meets an invalid character.
  QByteArray bytes = hex.match(QString::fromLatin1(text)).hasMatch() && text.size() % 2 == 0
                         ? QByteArray::fromHex(text)
                         : QByteArray::fromBase64(text, QByteArray::AbortOnBase64DecodingErrors);
  if (bytes.isEmpty()) {
    skips.add(QStringLiteral("picture:data"),
              QStringLiteral("Template: picture data that is neither hex nor base64 was left out (%1 \"%2\")")
                  .arg(a.elementName(), a.str("Name")));
    return {};
  }
  QImage image;
  // Three attempts follow in turn: the bytes as an image file, then the value of a Data property
  // stream, then a picture stream with its class name and optional length taken off.
  if (image.loadFromData(bytes)) return image;
  if (QByteArray value = dataProperty(bytes); !value.isEmpty()) {
    bytes = std::move(value);
    if (image.loadFromData(bytes)) return image;
  }
  // bytes cannot be empty here, as the empty case returned above and a Data value replaces it only
  // when not empty.
  const int nameLength = quint8(bytes.at(0));
  const QByteArray className = bytes.mid(1, nameLength);
  QByteArray rest = bytes.mid(1 + nameLength);
  // The 32-bit length is taken off only when it fits the rest and leaves at most 8 bytes after the
  // value. A length of 100 before 100 bytes is taken off; a length of 50 before 100 bytes leaves
  // rest as it is.
  if (rest.size() >= 4) {
    const quint32 n = quint8(rest[0]) | quint32(quint8(rest[1])) << 8 | quint32(quint8(rest[2])) << 16 |
                      quint32(quint8(rest[3])) << 24;
    if (n <= quint32(rest.size() - 4) && n + 8 >= quint32(rest.size() - 4)) rest = rest.mid(4, qsizetype(n));
  }
  if (image.loadFromData(rest)) return image;
  // A class name that is empty or holds a zero byte is reported as unknown; warnings are kept once
  // per class.
  const QString kind = className.isEmpty() || className.contains('\0') ? QStringLiteral("unknown")
                                                                      : QString::fromLatin1(className);
  skips.add(QStringLiteral("picture:") + kind,
            QStringLiteral("Template: pictures of class %1 cannot be read and were left out (%2 \"%3\")")
                .arg(kind, a.elementName(), a.str("Name")));
  return {};
}

bool scriptIsEmpty(const QString& script) {
  // Case, blanks and line breaks are ignored, so "begin\r\n  end." is empty; any other text, even
  // a lone comment, counts as a script.
  QString s = script.simplified().toLower();
  s.remove(QLatin1Char(' '));
  return s.isEmpty() || s == QLatin1String("beginend.");
}

// The dataset an object or band is bound to: its user name, or its component mapped to one.
QString readDataSet(const Attrs& a, const QHash<QString, QString>& dataSetNames) {
  const QString name = a.str("DataSetName");
  // A DataSetName written on the element wins. Otherwise the DataSet component is mapped through
  // the Datasets list, and an unmapped component is used as its own name; both absent give empty.
  if (!name.isEmpty() || !a.has("DataSet")) return name;
  return dataSetNames.value(a.str("DataSet"), a.str("DataSet"));
}

Events readEvents(const Attrs& a) {
  // Each event is the name of a script procedure, empty when none is set.
  return Events{a.str("OnBeforePrint"), a.str("OnAfterPrint"), a.str("OnAfterData")};
}

void readCommon(Object& o, const Attrs& a, Skips& skips) {
  o.name = a.str("Name");
  // Positions and sizes outside the kMaxPx range fall back to 0 with a warning; the per-kind
  // readers set the rest of the object afterwards.
  o.rect = QRectF(a.px("Left", 0), a.px("Top", 0), a.px("Width", 0), a.px("Height", 0));
  o.visible = a.flag("Visible", true);
  o.frame = readFrame(a);
  o.fill = readFill(a, skips);
  o.align = a.choice<ObjectAlign>("Align", ObjectAlign::None,
                                  {{"baNone", ObjectAlign::None},
                                   {"baLeft", ObjectAlign::Left},
                                   {"baRight", ObjectAlign::Right},
                                   {"baCenter", ObjectAlign::Center},
                                   {"baWidth", ObjectAlign::Width},
                                   {"baBottom", ObjectAlign::Bottom},
                                   {"baClient", ObjectAlign::Client}});
  o.events = readEvents(a);
}

// A quarter turn; other angles are drawn at the nearest quarter.
int readRotation(const Attrs& a, Skips& skips) {
  // Any angle turns the same as its remainder of a full turn.
  const double r = std::fmod(a.num("Rotation", 0, -HUGE_VAL, HUGE_VAL), 360.0);
  // Examples: 450 leaves 90 after fmod, a quarter of 1, so 90 degrees; -90 gives a quarter of -1,
  // turned into 3, so 270 degrees; 100 rounds to 90 and warns.
  int quarter = int(std::lround(r / 90.0)) % 4;
  if (quarter < 0) quarter += 4;
  // The warning is raised only for angles more than 0.01 degree from a quarter.
  if (std::abs(r - std::lround(r / 90.0) * 90.0) > 0.01)
    skips.add(QStringLiteral("rotation"), QStringLiteral("Template: rotations other than 90, 180 and 270 degrees are "
                                                         "drawn at the nearest quarter turn"));
  return quarter * 90;
}

DisplayFormat readFormat(const Attrs& a, const char* kind, const char* formatStr, const char* decimal,
                         const char* thousand) {
  DisplayFormat f;
  f.kind = a.choice<FormatKind>(kind, FormatKind::Text,
                                {{"fkText", FormatKind::Text},
                                 {"fkNumeric", FormatKind::Numeric},
                                 {"fkDateTime", FormatKind::DateTime},
                                 {"fkBoolean", FormatKind::Boolean}});
  f.formatStr = a.str(formatStr);
  // An empty or missing decimal separator stays unset, so the settings' own is used; a missing
  // thousand separator also stays unset, unlike an empty one, which is stored as a null QChar.
  if (!a.str(decimal).isEmpty()) f.decimalSeparator = a.str(decimal).at(0);
  // An empty thousand separator means no grouping.
  if (a.has(thousand)) f.thousandSeparator = a.str(thousand).isEmpty() ? QChar() : a.str(thousand).at(0);
  return f;
}

// A highlight: the older single one in Highlight.* attributes, or an item of the Highlights list.
Highlight readHighlight(const Attrs& a, bool prefixed, const FontSpec& memoFont) {
  Highlight h;
  if (prefixed) {
    h.condition = a.str("Highlight.Condition");
    h.font = memoFont;
    h.font.family = a.str("Highlight.Font.Name", h.font.family);
    // The older form stores only a height in pixels; 0.75 is the ratio 72/96, so -13 gives 10
    // points, as in readFont.
    if (const std::optional<double> height =
            a.within("Highlight.Font.Height", -kMaxFontPoints / 0.75, kMaxFontPoints / 0.75))
      h.font.pointSize = std::floor(std::abs(*height) * 0.75 + 0.5);
    if (a.has("Highlight.Font.Style")) {
      const int style = a.set("Highlight.Font.Style", {QStringLiteral("fsBold"), QStringLiteral("fsItalic"),
                                                       QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")});
      h.font.bold = style & 1;
      h.font.italic = style & 2;
      h.font.underline = style & 4;
      h.font.strikeOut = style & 8;
    }
    // The highlight's font starts as the memo's, so only the attributes written here change it;
    // clNone as colour falls back to black.
    h.font.color = a.color("Highlight.Font.Color", h.font.color);
    if (!h.font.color.isValid()) h.font.color = Qt::black;
    h.fill = a.has("Highlight.Fill.BackColor") ? a.color("Highlight.Fill.BackColor", QColor())
                                               : a.color("Highlight.Color", QColor());
    return h;
  }
  h.condition = a.str("Condition");
  // Items of the Highlights list carry their font as plain Font.* attributes and inherit from the
  // memo's font through readFont.
  h.font = readFont(a, memoFont);
  h.fill = a.has("Fill.BackColor") ? a.color("Fill.BackColor", QColor()) : a.color("Color", QColor());
  h.applyFont = a.flag("ApplyFont", true);
  h.applyFill = a.flag("ApplyFill", true);
  h.visible = a.flag("Visible", true);
  return h;
}

// The text of a memo: Text, or in older files the Memo property in one of its spellings.
QString readMemoText(const Attrs& a) {
  if (a.has("Text")) return a.str("Text");
  if (a.has("Memo.UTF8W")) return a.str("Memo.UTF8W");
  // Each character of the attribute is taken back as one byte by toLatin1, and those bytes are
  // then decoded as UTF-8.
  if (a.has("Memo.UTF8")) return QString::fromUtf8(a.str("Memo.UTF8").toLatin1());
  return a.str("Memo.Text");
}

void readMemo(Object& o, const QDomElement& e, const Attrs& a, const QHash<QString, QString>& dataSetNames,
              const FontSpec& parentFont, Skips& skips) {
  o.kind = ObjectKind::Memo;
  o.text = readMemoText(a);
  o.dataField = a.str("DataField");
  o.dataSet = readDataSet(a, dataSetNames);
  // The memo's font inherits from the font of its band or page, passed in as parentFont.
  o.font = readFont(a, parentFont);
  o.hAlign = a.choice<HAlign>("HAlign", HAlign::Left,
                              {{"haLeft", HAlign::Left},
                               {"haRight", HAlign::Right},
                               {"haCenter", HAlign::Center},
                               {"haBlock", HAlign::Block}});
  o.vAlign = a.choice<VAlign>("VAlign", VAlign::Top,
                              {{"vaTop", VAlign::Top}, {"vaBottom", VAlign::Bottom}, {"vaCenter", VAlign::Center}});
  o.wordWrap = a.flag("WordWrap", true);
  o.allowExpressions = a.flag("AllowExpressions", true);
  o.hideZeros = a.flag("HideZeros", false);
  o.clipped = a.flag("Clipped", true);
  // Gaps of 2 and 1 pixels apply when the attributes are not written.
  o.gapX = a.px("GapX", 2.0);
  o.gapY = a.px("GapY", 1.0);
  o.lineSpacing = a.px("LineSpacing", 2.0);
  o.stretch = a.choice<StretchMode>("StretchMode", StretchMode::None,
                                    {{"smDontStretch", StretchMode::None},
                                     {"smActualHeight", StretchMode::ActualHeight},
                                     {"smMaxHeight", StretchMode::MaxHeight}});
  o.displayFormat = readFormat(a, "DisplayFormat.Kind", "DisplayFormat.FormatStr", "DisplayFormat.DecimalSeparator",
                               "DisplayFormat.ThousandSeparator");
  o.allowHtml = a.flag("AllowHTMLTags", false);
  o.suppressRepeated = a.flag("SuppressRepeated", false);
  o.autoWidth = a.flag("AutoWidth", false);
  o.rotation = readRotation(a, skips);
  o.underlines = a.flag("Underlines", false);
  o.wordBreak = a.flag("WordBreak", false);
  o.exprDelimiters = a.str("ExpressionDelimiters", o.exprDelimiters);
  // The older single highlight comes first, ahead of the items of the Highlights list.
  if (!a.str("Highlight.Condition").isEmpty()) o.highlights.push_back(readHighlight(a, true, o.font));
  // Child elements other than Highlights and Formats are passed over without a warning.
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    if (c.tagName() == QLatin1String("Highlights")) {
      for (QDomElement i = c.firstChildElement(); !i.isNull(); i = i.nextSiblingElement())
        o.highlights.push_back(readHighlight(Attrs(i, skips), false, o.font));
    } else if (c.tagName() == QLatin1String("Formats")) {
      // Formats items use attribute names without the DisplayFormat. prefix.
      for (QDomElement i = c.firstChildElement(); !i.isNull(); i = i.nextSiblingElement())
        o.formats.push_back(readFormat(Attrs(i, skips), "Kind", "FormatStr", "DecimalSeparator", "ThousandSeparator"));
    }
  }
}

void readPictureObject(Object& o, const Attrs& a, Skips& skips) {
  o.kind = ObjectKind::Picture;
  // A picture that cannot be read leaves an empty image and one warning; the object itself is
  // still kept.
  o.picture = readPicture(a, "Picture.PropData", "Picture.Data", skips);
  o.stretched = a.flag("Stretched", true);
  o.keepAspectRatio = a.flag("KeepAspectRatio", true);
  o.center = a.flag("Center", false);
  o.highQuality = a.flag("HightQuality", false);
}

void readShape(Object& o, const Attrs& a) {
  o.kind = ObjectKind::Shape;
  o.shape = a.choice<ShapeKind>("Shape", ShapeKind::Rectangle,
                                {{"skRectangle", ShapeKind::Rectangle},
                                 {"skRoundRectangle", ShapeKind::RoundRectangle},
                                 {"skEllipse", ShapeKind::Ellipse},
                                 {"skTriangle", ShapeKind::Triangle},
                                 {"skDiamond", ShapeKind::Diamond},
                                 {"skDiagonal1", ShapeKind::Diagonal1},
                                 {"skDiagonal2", ShapeKind::Diagonal2}});
  o.curve = a.px("Curve", 0);
}

void readBarcode(Object& o, const Attrs& a, bool twoD, const QHash<QString, QString>& dataSetNames,
                 const FontSpec& parentFont, Skips& skips) {
  o.kind = ObjectKind::Barcode;
  // Without BarType, a 1D barcode defaults to Code 128 and a 2D one to QR.
  o.barTypeName = a.str("BarType", twoD ? QStringLiteral("bcCodeQR") : QStringLiteral("bcCode128"));
  static const QHash<QString, BarcodeType> types = {
      {QStringLiteral("bccode128"), BarcodeType::Code128},
      {QStringLiteral("bccode128a"), BarcodeType::Code128A},
      {QStringLiteral("bccode128b"), BarcodeType::Code128B},
      {QStringLiteral("bccode128c"), BarcodeType::Code128C},
      {QStringLiteral("bccode39"), BarcodeType::Code39},
      {QStringLiteral("bccodeean13"), BarcodeType::Ean13},
      {QStringLiteral("bccodeean8"), BarcodeType::Ean8},
      {QStringLiteral("bccodeupc_a"), BarcodeType::UpcA},
      {QStringLiteral("bccode_2_5_interleaved"), BarcodeType::Interleaved2of5},
      {QStringLiteral("bccodeqr"), BarcodeType::Qr},
      {QStringLiteral("bccodepdf417"), BarcodeType::Pdf417},
      {QStringLiteral("bccodedatamatrix"), BarcodeType::DataMatrix}};
  // The lookup ignores case and surrounding blanks; barTypeName keeps the name as written for
  // messages.
  o.barType = types.value(o.barTypeName.trimmed().toLower(), BarcodeType::Unsupported);
  // An unknown type keeps the object, with one warning per type name.
  if (o.barType == BarcodeType::Unsupported)
    skips.add(QStringLiteral("barcode:") + o.barTypeName.toLower(),
              QStringLiteral("Template: %1 objects of type %2 are not drawn").arg(a.elementName(), o.barTypeName));
  o.text = a.str("Text");
  o.expression = a.str("Expression");
  o.dataField = a.str("DataField");
  o.dataSet = readDataSet(a, dataSetNames);
  o.font = readFont(a, parentFont);
  o.rotation = readRotation(a, skips);
  // Text under the bars is shown by default for 1D barcodes and hidden for 2D ones.
  o.showText = a.flag("ShowText", !twoD);
  o.zoom = a.num("Zoom", 1.0, -kMaxPx, kMaxPx);
  o.calcCheckSum = a.flag("CalcCheckSum", false);
  // A missing error level gives 0; a value other than ecL..ecH ends the load.
  o.errorLevel = a.choice<int>("BarProperties.ErrorLevels", 0, {{"ecL", 1}, {"ecM", 2}, {"ecQ", 3}, {"ecH", 4}});
}

// One object of a band or a page; false (with a warning) for a kind the engine does not print.
bool readObject(Object& o, const QDomElement& c, Skips& skips, const QHash<QString, QString>& dataSetNames,
                const FontSpec& font) {
  const QString tag = c.tagName();
  const Attrs ca(c, skips);
  // The common attributes are read before the tag is looked at, so they are parsed for every child
  // element, including those skipped below, and an unreadable one there still ends the load.
  readCommon(o, ca, skips);
  if (tag == QLatin1String("TfrxMemoView") || tag == QLatin1String("TfrxSysMemoView")) {
    readMemo(o, c, ca, dataSetNames, font, skips);
  } else if (tag == QLatin1String("TfrxPictureView")) {
    readPictureObject(o, ca, skips);
  } else if (tag == QLatin1String("TfrxLineView")) {
    o.kind = ObjectKind::Line;
  } else if (tag == QLatin1String("TfrxShapeView")) {
    readShape(o, ca);
  } else if (tag == QLatin1String("TfrxBarCodeView") || tag == QLatin1String("TfrxBarcode2DView")) {
    readBarcode(o, ca, tag == QLatin1String("TfrxBarcode2DView"), dataSetNames, font, skips);
  } else {
    // One warning per tag; the caller drops the object.
    skips.add(tag, QStringLiteral("Template: %1 objects are not supported and were skipped").arg(tag));
    return false;
  }
  return true;
}

void readBand(Band& b, const QDomElement& e, Skips& skips, const QHash<QString, QString>& dataSetNames,
              const FontSpec& pageFont) {
  const Attrs a(e, skips);
  // The band's font inherits from the page's and is handed on to the band's objects.
  const FontSpec font = readFont(a, pageFont);
  b.name = a.str("Name");
  b.top = a.px("Top", 0);
  b.left = a.px("Left", 0);
  b.width = a.px("Width", 0);
  b.height = a.px("Height", 0);
  b.visible = a.flag("Visible", true);
  b.stretched = a.flag("Stretched", false);
  b.startNewPage = a.flag("StartNewPage", false);
  b.printOnFirstPage = a.flag("PrintOnFirstPage", true);
  b.printOnLastPage = a.flag("PrintOnLastPage", true);
  b.reprintOnNewPage = a.flag("ReprintOnNewPage", false);
  b.child = a.str("Child");
  b.dataSet = readDataSet(a, dataSetNames);
  // Any int is accepted, and a fraction is cut off.
  b.rowCount = a.count("RowCount", 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  b.keepTogether = a.flag("KeepTogether", false);
  b.allowSplit = a.flag("AllowSplit", false);
  b.printIfDetailEmpty = a.flag("PrintIfDetailEmpty", false);
  b.printChildIfInvisible = a.flag("PrintChildIfInvisible", false);
  b.keepChild = a.flag("KeepChild", false);
  b.filter = a.str("Filter");
  b.condition = a.str("Condition");
  // Columns of 0 or below become 1; a value above kMaxColumns falls back to the default 1.
  b.columns = std::max(1, a.count("Columns", 1, std::numeric_limits<int>::min(), kMaxColumns));
  b.columnWidth = a.px("ColumnWidth", 0);
  b.columnGap = a.px("ColumnGap", 0);
  b.outlineText = a.str("OutlineText");
  b.events = readEvents(a);

  // Every child element is tried as an object, and readObject warns about and drops the kinds it
  // does not read.
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    Object o;
    if (readObject(o, c, skips, dataSetNames, font)) b.objects.push_back(std::move(o));
  }
}

void readPage(Page& p, const QDomElement& e, Skips& skips, const QHash<QString, QString>& dataSetNames) {
  const Attrs a(e, skips);
  p.name = a.str("Name");
  // In millimetres; with no attributes written a page is A4 portrait with 10 mm margins.
  p.paperWidthMm = a.mm("PaperWidth", 210);
  p.paperHeightMm = a.mm("PaperHeight", 297);
  p.leftMarginMm = a.mm("LeftMargin", 10);
  p.rightMarginMm = a.mm("RightMargin", 10);
  p.topMarginMm = a.mm("TopMargin", 10);
  p.bottomMarginMm = a.mm("BottomMargin", 10);
  p.landscape = a.choice<bool>("Orientation", false, {{"poPortrait", false}, {"poLandscape", true}});
  // The designer stores the paper already turned; older files may not.
  if (p.landscape && p.paperWidthMm < p.paperHeightMm) std::swap(p.paperWidthMm, p.paperHeightMm);
  p.endlessHeight = a.flag("EndlessHeight", false);
  p.titleBeforeHeader = a.flag("TitleBeforeHeader", true);
  p.printOnPreviousPage = a.flag("PrintOnPreviousPage", false);
  p.visible = a.flag("Visible", true);
  p.backPicture = readPicture(a, "BackPicture.PropData", "BackPicture.Data", skips);
  p.columns = std::max(1, a.count("Columns", 1, std::numeric_limits<int>::min(), kMaxColumns));
  p.columnWidthMm = a.mm("ColumnWidth", 0);
  // ColumnPositions.Text holds one position per line; blank lines are skipped.
  for (const QString& pos : a.str("ColumnPositions.Text").split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                               Qt::SkipEmptyParts)) {
    QString v = pos.trimmed();
    // A comma turns into a dot only when no dot is present, so "12,5" gives 12.5.
    if (!v.contains(QLatin1Char('.'))) v.replace(QLatin1Char(','), QLatin1Char('.'));
    const double mm = Attrs::number(v);
    // An unreadable or too large position is dropped with a warning instead of ending the load.
    if (!std::isnan(mm) && std::abs(mm) <= kMaxMm)
      p.columnPositionsMm.push_back(mm);
    else
      skips.add(QStringLiteral("columnpositions"),
                QStringLiteral("Template: the column position \"%1\" of ColumnPositions is no number the engine "
                               "holds and was left out (page \"%2\")")
                    .arg(pos, p.name));
  }
  p.events = readEvents(a);
  // The page font starts from a default FontSpec and is the root from which bands and objects
  // inherit.
  const FontSpec font = readFont(a, FontSpec());
  // Out-of-range sizes have already fallen back to the defaults, so this ends the load for a
  // written size of zero or below.
  if (p.paperWidthMm <= 0 || p.paperHeightMm <= 0) fail(e, QStringLiteral("the paper size is not positive"));
  if (a.flag("EndlessWidth", false))
    skips.add(QStringLiteral("endlesswidth"), QStringLiteral("Template: endless page width is not supported"));

  // The DataBand4 to DataBand6 classes are read as subdetail bands; only levels tells their depth
  // apart.
  static const QHash<QString, BandKind> kinds = {
      {QStringLiteral("TfrxReportTitle"), BandKind::ReportTitle},
      {QStringLiteral("TfrxReportSummary"), BandKind::ReportSummary},
      {QStringLiteral("TfrxPageHeader"), BandKind::PageHeader},
      {QStringLiteral("TfrxPageFooter"), BandKind::PageFooter},
      {QStringLiteral("TfrxHeader"), BandKind::Header},
      {QStringLiteral("TfrxFooter"), BandKind::Footer},
      {QStringLiteral("TfrxMasterData"), BandKind::MasterData},
      {QStringLiteral("TfrxChild"), BandKind::Child},
      {QStringLiteral("TfrxGroupHeader"), BandKind::GroupHeader},
      {QStringLiteral("TfrxGroupFooter"), BandKind::GroupFooter},
      {QStringLiteral("TfrxDetailData"), BandKind::DetailData},
      {QStringLiteral("TfrxSubdetailData"), BandKind::SubdetailData},
      {QStringLiteral("TfrxDataBand4"), BandKind::SubdetailData},
      {QStringLiteral("TfrxDataBand5"), BandKind::SubdetailData},
      {QStringLiteral("TfrxDataBand6"), BandKind::SubdetailData},
      {QStringLiteral("TfrxColumnHeader"), BandKind::ColumnHeader},
      {QStringLiteral("TfrxColumnFooter"), BandKind::ColumnFooter},
      {QStringLiteral("TfrxOverlay"), BandKind::Overlay}};
  // The nesting depth of data bands, from 1 for master data to 6; every other band gets level 0.
  static const QHash<QString, int> levels = {
      {QStringLiteral("TfrxMasterData"), 1}, {QStringLiteral("TfrxDetailData"), 2},
      {QStringLiteral("TfrxSubdetailData"), 3}, {QStringLiteral("TfrxDataBand4"), 4},
      {QStringLiteral("TfrxDataBand5"), 5}, {QStringLiteral("TfrxDataBand6"), 6}};
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    const auto it = kinds.constFind(c.tagName());
    if (it != kinds.constEnd()) {
      Band b;
      b.kind = *it;
      b.level = levels.value(c.tagName(), 0);
      readBand(b, c, skips, dataSetNames, font);
      p.bands.push_back(std::move(b));
    } else if (c.tagName().endsWith(QLatin1String("View"))) {
      Object o;
      if (readObject(o, c, skips, dataSetNames, font)) p.objects.push_back(std::move(o));
    } else {
      skips.add(c.tagName(),
                QStringLiteral("Template: %1 bands are not supported and were skipped").arg(c.tagName()));
    }
  }
}

}  // namespace

QColor systemColor(int index) {
  // Picks a colour by its index in the system colour table, as the comments name them; an index
  // not listed, including one out of range, gives black.
  switch (index) {
    case 4:                                    // clMenu
    case 15:                                   // clBtnFace
    case 30: return QColor(0xF0, 0xF0, 0xF0);  // clMenuBar
    case 5:                                    // clWindow
    case 14:                                   // clHighlightText
    case 20: return Qt::white;                 // clBtnHighlight
    case 6: return QColor(0x64, 0x64, 0x64);   // clWindowFrame
    case 10: return QColor(0xB4, 0xB4, 0xB4);  // clActiveBorder
    case 11: return QColor(0xF4, 0xF7, 0xFC);  // clInactiveBorder
    case 12: return QColor(0xAB, 0xAB, 0xAB);  // clAppWorkSpace
    case 13:                                   // clHighlight
    case 29: return QColor(0x00, 0x78, 0xD7);  // clMenuHighlight
    case 16: return QColor(0xA0, 0xA0, 0xA0);  // clBtnShadow
    case 17: return QColor(0x6D, 0x6D, 0x6D);  // clGrayText
    case 22: return QColor(0xE3, 0xE3, 0xE3);  // cl3DLight
    case 24: return QColor(0xFF, 0xFF, 0xE1);  // clInfoBk
    default: return Qt::black;                 // clWindowText, clBtnText, captions and the rest
  }
}

// Linear search in band order; the first band whose name matches ignoring case wins, and nullptr
// means none does.
const Band* Page::findBand(const QString& name) const {
  for (const Band& b : bands)
    if (sameName(b.name, name)) return &b;
  return nullptr;
}

Band* Page::findBand(const QString& name) {
  // Reuses the const search and returns its result without const.
  return const_cast<Band*>(static_cast<const Page*>(this)->findBand(name));
}

// Searches the objects of each band in band order; the first name that matches ignoring case wins.
const Object* Page::findObject(const QString& name) const {
  for (const Band& b : bands)
    for (const Object& o : b.objects)
      if (sameName(o.name, name)) return &o;
  return nullptr;
}

// Pages are searched in order, and the first page that holds a match wins.
const Object* Template::findObject(const QString& name) const {
  for (const Page& p : pages)
    if (const Object* o = p.findObject(name)) return o;
  return nullptr;
}

Template Template::fromFile(const QString& path) {
  // A failure to open throws with the path and the system's reason; parsing is left to fromBytes.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw TemplateError(QStringLiteral("Template: cannot read %1: %2").arg(path, f.errorString()).toStdString());
  return fromBytes(f.readAll());
}

namespace {

// Far deeper than any designer writes. The XML tree takes time with the
// square of its depth to build: deeper is refused before it is built.
constexpr int kMaxNesting = 200;

// The deepest element nesting, counted without building a tree; stops past `limit`.
int nestingDepth(const QByteArray& xml, int limit) {
  QXmlStreamReader r(xml);
  int depth = 0, deepest = 0;
  // Reads the XML as a stream, stopping as soon as the depth passes limit. On malformed XML the
  // reader stops at the error and returns the depth reached so far, leaving the error itself to
  // setContent.
  while (!r.atEnd() && deepest <= limit) {
    const QXmlStreamReader::TokenType t = r.readNext();
    if (t == QXmlStreamReader::StartElement) deepest = std::max(deepest, ++depth);
    else if (t == QXmlStreamReader::EndElement) --depth;
  }
  return deepest;
}

}  // namespace

Template Template::fromBytes(const QByteArray& xml) {
  QDomDocument doc;
  QString message;
  int line = 0;
  int column = 0;
  // The checks run from cheapest to most costly: empty input, depth, well-formedness, then the
  // root tag.
  if (xml.trimmed().isEmpty()) throw TemplateError("Template: empty");
  if (nestingDepth(xml, kMaxNesting) > kMaxNesting)
    throw TemplateError(QStringLiteral("Template: elements nested more than %1 levels deep").arg(kMaxNesting).toStdString());
  if (!doc.setContent(xml, &message, &line, &column))
    throw TemplateError(QStringLiteral("Template: not well-formed XML: %1 (line %2, column %3)")
                            .arg(message)
                            .arg(line)
                            .arg(column)
                            .toStdString());
  const QDomElement root = doc.documentElement();
  if (root.tagName() != QLatin1String("TfrxReport"))
    throw TemplateError(
        QStringLiteral("Template: the root element is \"%1\", not TfrxReport").arg(root.tagName()).toStdString());

  Template t;
  Skips skips(t.warnings);
  const Attrs ra(root, skips);
  // A script of only begin end. is left out, so scriptText stays empty.
  if (!scriptIsEmpty(ra.str("ScriptText.Text"))) {
    t.scriptText = ra.str("ScriptText.Text");
  }
  t.scriptLanguage = ra.str("ScriptLanguage");
  t.doublePass = ra.flag("EngineOptions.DoublePass", false);
  t.events = readEvents(ra);
  t.onStartReport = ra.str("OnStartReport");
  t.onStopReport = ra.str("OnStopReport");
  const QDomNamedNodeMap attributes = root.attributes();
  for (int i = 0; i < attributes.count(); ++i) {
    const QDomAttr attr = attributes.item(i).toAttr();
    // Keys drop the 14-character "ReportOptions." prefix, so ReportOptions.Author is stored as
    // Author.
    if (attr.name().startsWith(QLatin1String("ReportOptions.")))
      t.reportOptions.insert(attr.name().mid(14), attr.value());
  }

  // Bands and memos may name a dataset by its component; the list maps it to the user name.
  QHash<QString, QString> dataSetNames;
  // Read before the pages, wherever Datasets stands among the children, so every band and memo can
  // use the mapping.
  const QDomElement datasets = root.firstChildElement(QStringLiteral("Datasets"));
  // A component listed twice keeps its last user name.
  for (QDomElement i = datasets.firstChildElement(); !i.isNull(); i = i.nextSiblingElement())
    dataSetNames.insert(i.attribute(QStringLiteral("DataSet")), i.attribute(QStringLiteral("DataSetName")));

  for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    const QString tag = c.tagName();
    if (tag == QLatin1String("TfrxReportPage")) {
      Page p;
      readPage(p, c, skips, dataSetNames);
      t.pages.push_back(std::move(p));
    } else if (tag == QLatin1String("Datasets")) {
      // read above
    } else if (tag == QLatin1String("Variables")) {
      // Categories are names the designer writes with a leading blank.
      for (QDomElement i = c.firstChildElement(); !i.isNull(); i = i.nextSiblingElement()) {
        const QString name = i.attribute(QStringLiteral("Name"));
        // Entries with no name, and category entries starting with a blank, are not variables and
        // are skipped.
        if (!name.isEmpty() && !name.startsWith(QLatin1Char(' ')))
          t.variables.push_back({name, i.attribute(QStringLiteral("Value"))});
      }
    } else if ((tag == QLatin1String("TfrxDataPage") || tag == QLatin1String("Styles")) &&
               c.firstChildElement().isNull()) {
      // empty parts every template carries
    } else {
      // Every other root child, including a TfrxDataPage or Styles that has children, is skipped
      // with one warning per tag.
      skips.add(tag, QStringLiteral("Template: %1 is not supported and was skipped").arg(tag));
    }
  }
  // A file that parsed but holds no page still fails.
  if (t.pages.empty()) throw TemplateError("Template: no report page (TfrxReportPage)");
  return t;
}

}  // namespace fr
