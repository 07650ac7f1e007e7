#include "reports/engine/FrTemplate.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace fr {

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Collects one warning per kind of skipped content.
class Skips {
 public:
  explicit Skips(QStringList& out) : out_(out) {}
  void add(const QString& kind, const QString& message) {
    if (seen_.contains(kind)) return;
    seen_.insert(kind, true);
    out_.append(message);
  }

 private:
  QStringList& out_;
  QHash<QString, bool> seen_;
};

[[noreturn]] void fail(const QDomElement& e, const QString& what) {
  throw TemplateError(QStringLiteral("Template: %1 (element %2 \"%3\", line %4)")
                          .arg(what, e.tagName(), e.attribute(QStringLiteral("Name")))
                          .arg(e.lineNumber())
                          .toStdString());
}

// Reads the attributes of one element, raising on values that do not parse.
class Attrs {
 public:
  explicit Attrs(const QDomElement& e) : e_(e) {}

  bool has(const char* name) const { return e_.hasAttribute(QLatin1String(name)); }
  QString str(const char* name, const QString& def = {}) const {
    return has(name) ? e_.attribute(QLatin1String(name)) : def;
  }

  double num(const char* name, double def) const {
    if (!has(name)) return def;
    bool ok = false;
    const double v = str(name).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) bad(name);
    return v;
  }

  bool flag(const char* name, bool def) const {
    if (!has(name)) return def;
    const QString v = str(name).trimmed();
    if (sameName(v, QStringLiteral("True")) || v == QLatin1String("1")) return true;
    if (sameName(v, QStringLiteral("False")) || v == QLatin1String("0")) return false;
    bad(name);
  }

  // A Delphi colour: a number (0x00BBGGRR, negative for system colours) or a cl name.
  // Returns an invalid colour for clNone.
  QColor color(const char* name, const QColor& def) const {
    if (!has(name)) return def;
    const QString v = str(name).trimmed();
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
        {QStringLiteral("clwindowtext"), -16777208}, {QStringLiteral("clwindow"), -16777211},
        {QStringLiteral("clbtnface"), -16777201}};
    qint64 c = 0;
    bool ok = false;
    if (v.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) {
      const auto it = names.constFind(v.toLower());
      ok = it != names.constEnd();
      if (ok) c = *it;
    } else if (v.startsWith(QLatin1Char('$'))) {
      c = v.mid(1).toLongLong(&ok, 16);
    } else {
      c = v.toLongLong(&ok);
    }
    if (!ok) bad(name);
    if (c == 0x1FFFFFFF || c == 0x20000000) return {};
    if (c < 0) {
      switch (c & 0xFF) {  // the few system colours templates use
        case 5: return Qt::white;                 // clWindow
        case 15: return QColor(0xF0, 0xF0, 0xF0);  // clBtnFace
        default: return Qt::black;                 // clWindowText and the rest
      }
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  }

  // A Delphi set: a number, or names such as "[ftLeft, ftTop]"; names map to bits in order.
  int set(const char* name, const QStringList& members) const {
    if (!has(name)) return 0;
    QString v = str(name).trimmed();
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok) return n;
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
};

Frame readFrame(const Attrs& a) {
  Frame f;
  f.sides = a.set("Frame.Typ", {QStringLiteral("ftLeft"), QStringLiteral("ftRight"), QStringLiteral("ftTop"),
                                QStringLiteral("ftBottom")});
  f.width = a.num("Frame.Width", 1.0);
  f.color = a.color("Frame.Color", Qt::black);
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
  if (a.has("FillType") && !sameName(a.str("FillType"), QStringLiteral("ftBrush"))) {
    skips.add(QStringLiteral("fill"), QStringLiteral("Template: gradient and glass fills are drawn without fill"));
    return {};
  }
  if (a.has("Fill.BackColor")) return a.color("Fill.BackColor", QColor());
  return a.color("Color", QColor());
}

FontSpec withColor(FontSpec f, const Attrs& a, const FontSpec& parent) {
  f.color = a.color("Font.Color", parent.color);
  if (!f.color.isValid()) f.color = Qt::black;
  return f;
}

// A font given only in part takes the rest from its parent (page, band): the
// designer leaves out the font of an object that uses its parent's.
FontSpec readFont(const Attrs& a, const FontSpec& parent) {
  FontSpec f = parent;
  f.family = a.str("Font.Name", f.family);
  if (a.has("Font.Size")) {
    f.pointSize = a.num("Font.Size", 10.0);
  } else if (a.has("Font.Height")) {
    // Delphi keeps the height in pixels at 96 dpi (negative: without internal
    // leading) and shows the size in whole points, rounding half away from zero.
    const double h = std::abs(a.num("Font.Height", -13.0));
    f.pointSize = std::floor(h * 72.0 / 96.0 + 0.5);
  }
  if (f.pointSize <= 0) f.pointSize = parent.pointSize;
  if (!a.has("Font.Style")) return withColor(f, a, parent);
  const int style = a.set("Font.Style", {QStringLiteral("fsBold"), QStringLiteral("fsItalic"),
                                         QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")});
  f.bold = style & 1;
  f.italic = style & 2;
  f.underline = style & 4;
  f.strikeOut = style & 8;
  return withColor(f, a, parent);
}

// Picture data as the format stores it: hex (or base64) of a Delphi picture
// stream, that is the graphic's class name as a short string, then for some
// classes a 32-bit length, then the image file itself.
QImage readPicture(const QDomElement& e, const Attrs& a) {
  const char* attr = a.has("Picture.PropData") ? "Picture.PropData" : "Picture.Data";
  if (!a.has(attr)) return {};
  QByteArray text = a.str(attr).toLatin1();
  text = text.simplified().replace(' ', "");
  if (text.isEmpty()) return {};
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
  QByteArray data = hex.match(QString::fromLatin1(text)).hasMatch() && text.size() % 2 == 0
                        ? QByteArray::fromHex(text)
                        : QByteArray::fromBase64(text, QByteArray::AbortOnBase64DecodingErrors);
  if (data.isEmpty()) fail(e, QStringLiteral("the picture data is neither hex nor base64"));
  QImage image;
  // Without a class name the bytes may be the image file alone.
  if (image.loadFromData(data)) return image;
  const int nameLength = quint8(data.at(0));
  QByteArray rest = data.mid(1 + nameLength);
  if (rest.size() >= 4) {
    const quint32 n = quint8(rest[0]) | quint32(quint8(rest[1])) << 8 | quint32(quint8(rest[2])) << 16 |
                      quint32(quint8(rest[3])) << 24;
    if (n == quint32(rest.size() - 4)) rest = rest.mid(4);
  }
  if (!image.loadFromData(rest))
    fail(e, QStringLiteral("the picture data of class %1 cannot be read")
                .arg(QString::fromLatin1(data.mid(1, nameLength))));
  return image;
}

bool scriptIsEmpty(const QString& script) {
  QString s = script.simplified().toLower();
  s.remove(QLatin1Char(' '));
  return s.isEmpty() || s == QLatin1String("beginend.");
}

void readCommon(Object& o, const Attrs& a, Skips& skips) {
  o.name = a.str("Name");
  o.rect = QRectF(a.num("Left", 0), a.num("Top", 0), a.num("Width", 0), a.num("Height", 0));
  o.visible = a.flag("Visible", true);
  o.frame = readFrame(a);
  o.fill = readFill(a, skips);
}

void readMemo(Object& o, const Attrs& a, Skips& skips, const QHash<QString, QString>& dataSetNames,
              const FontSpec& parentFont) {
  o.kind = ObjectKind::Memo;
  o.text = a.str("Text");
  o.dataField = a.str("DataField");
  o.dataSet = a.str("DataSetName");
  if (o.dataSet.isEmpty() && a.has("DataSet")) o.dataSet = dataSetNames.value(a.str("DataSet"), a.str("DataSet"));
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
  o.gapX = a.num("GapX", 2.0);
  o.gapY = a.num("GapY", 1.0);
  o.lineSpacing = a.num("LineSpacing", 2.0);
  o.stretch = a.choice<StretchMode>("StretchMode", StretchMode::None,
                                    {{"smDontStretch", StretchMode::None},
                                     {"smActualHeight", StretchMode::ActualHeight},
                                     {"smMaxHeight", StretchMode::MaxHeight}});
  if (a.has("ExpressionDelimiters") && a.str("ExpressionDelimiters") != QLatin1String("[,]"))
    skips.add(QStringLiteral("delimiters"),
              QStringLiteral("Template: expression delimiters other than [ ] are not supported"));
  if (a.num("Rotation", 0) != 0)
    skips.add(QStringLiteral("rotation"), QStringLiteral("Template: rotated text is drawn unrotated"));
  if (a.flag("AllowHTMLTags", false))
    skips.add(QStringLiteral("html"), QStringLiteral("Template: HTML tags in text are printed as they stand"));
  if (a.has("DisplayFormat.Kind") && !sameName(a.str("DisplayFormat.Kind"), QStringLiteral("fkText")))
    skips.add(QStringLiteral("format"),
              QStringLiteral("Template: display formats are not applied (dataset values are text)"));
  if (!a.str("Highlight.Condition").isEmpty())
    skips.add(QStringLiteral("highlight"), QStringLiteral("Template: conditional highlights are not applied"));
}

void readPictureObject(Object& o, const QDomElement& e, const Attrs& a) {
  o.kind = ObjectKind::Picture;
  o.picture = readPicture(e, a);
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
  o.curve = a.num("Curve", 0);
}

void readBand(Band& b, const QDomElement& e, Skips& skips, const QHash<QString, QString>& dataSetNames,
              const FontSpec& pageFont) {
  const Attrs a(e);
  const FontSpec font = readFont(a, pageFont);
  b.name = a.str("Name");
  b.top = a.num("Top", 0);
  b.left = a.num("Left", 0);
  b.width = a.num("Width", 0);
  b.height = a.num("Height", 0);
  b.visible = a.flag("Visible", true);
  b.stretched = a.flag("Stretched", false);
  b.startNewPage = a.flag("StartNewPage", false);
  b.printOnFirstPage = a.flag("PrintOnFirstPage", true);
  b.printOnLastPage = a.flag("PrintOnLastPage", true);
  b.reprintOnNewPage = a.flag("ReprintOnNewPage", false);
  b.child = a.str("Child");
  b.dataSet = a.str("DataSetName");
  if (b.dataSet.isEmpty() && a.has("DataSet")) b.dataSet = dataSetNames.value(a.str("DataSet"), a.str("DataSet"));
  b.rowCount = int(a.num("RowCount", 0));
  if (a.has("Filter") && !a.str("Filter").isEmpty())
    skips.add(QStringLiteral("filter"), QStringLiteral("Template: band filters are not applied"));
  if (a.num("Columns", 1) > 1)
    skips.add(QStringLiteral("bandcolumns"), QStringLiteral("Template: band columns are printed as one column"));

  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    const QString tag = c.tagName();
    const Attrs ca(c);
    Object o;
    readCommon(o, ca, skips);
    if (tag == QLatin1String("TfrxMemoView") || tag == QLatin1String("TfrxSysMemoView")) {
      readMemo(o, ca, skips, dataSetNames, font);
    } else if (tag == QLatin1String("TfrxPictureView")) {
      readPictureObject(o, c, ca);
    } else if (tag == QLatin1String("TfrxLineView")) {
      o.kind = ObjectKind::Line;
    } else if (tag == QLatin1String("TfrxShapeView")) {
      readShape(o, ca);
    } else {
      skips.add(tag, QStringLiteral("Template: %1 objects are not supported and were skipped").arg(tag));
      continue;
    }
    b.objects.push_back(std::move(o));
  }
}

void readPage(Page& p, const QDomElement& e, Skips& skips, const QHash<QString, QString>& dataSetNames) {
  const Attrs a(e);
  p.name = a.str("Name");
  p.paperWidthMm = a.num("PaperWidth", 210);
  p.paperHeightMm = a.num("PaperHeight", 297);
  p.leftMarginMm = a.num("LeftMargin", 10);
  p.rightMarginMm = a.num("RightMargin", 10);
  p.topMarginMm = a.num("TopMargin", 10);
  p.bottomMarginMm = a.num("BottomMargin", 10);
  p.landscape = a.choice<bool>("Orientation", false, {{"poPortrait", false}, {"poLandscape", true}});
  // The designer stores the paper already turned; older files may not.
  if (p.landscape && p.paperWidthMm < p.paperHeightMm) std::swap(p.paperWidthMm, p.paperHeightMm);
  p.endlessHeight = a.flag("EndlessHeight", false);
  p.titleBeforeHeader = a.flag("TitleBeforeHeader", true);
  p.visible = a.flag("Visible", true);
  const FontSpec font = readFont(a, FontSpec());
  if (p.paperWidthMm <= 0 || p.paperHeightMm <= 0) fail(e, QStringLiteral("the paper size is not positive"));
  if (a.num("Columns", 1) > 1)
    skips.add(QStringLiteral("columns"), QStringLiteral("Template: page columns are printed as one column"));
  if (a.flag("EndlessWidth", false))
    skips.add(QStringLiteral("endlesswidth"), QStringLiteral("Template: endless page width is not supported"));

  static const QHash<QString, BandKind> kinds = {
      {QStringLiteral("TfrxReportTitle"), BandKind::ReportTitle},
      {QStringLiteral("TfrxReportSummary"), BandKind::ReportSummary},
      {QStringLiteral("TfrxPageHeader"), BandKind::PageHeader},
      {QStringLiteral("TfrxPageFooter"), BandKind::PageFooter},
      {QStringLiteral("TfrxHeader"), BandKind::Header},
      {QStringLiteral("TfrxFooter"), BandKind::Footer},
      {QStringLiteral("TfrxMasterData"), BandKind::MasterData},
      {QStringLiteral("TfrxChild"), BandKind::Child}};
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    const auto it = kinds.constFind(c.tagName());
    if (it == kinds.constEnd()) {
      const QString what = c.tagName().endsWith(QLatin1String("View")) ? QStringLiteral("objects outside a band")
                                                                       : QStringLiteral("bands");
      skips.add(c.tagName(), QStringLiteral("Template: %1 %2 are not supported and were skipped").arg(c.tagName(), what));
      continue;
    }
    Band b;
    b.kind = *it;
    readBand(b, c, skips, dataSetNames, font);
    p.bands.push_back(std::move(b));
  }
}

}  // namespace

const Band* Page::findBand(const QString& name) const {
  for (const Band& b : bands)
    if (sameName(b.name, name)) return &b;
  return nullptr;
}

Band* Page::findBand(const QString& name) {
  return const_cast<Band*>(static_cast<const Page*>(this)->findBand(name));
}

const Object* Page::findObject(const QString& name) const {
  for (const Band& b : bands)
    for (const Object& o : b.objects)
      if (sameName(o.name, name)) return &o;
  return nullptr;
}

const Object* Template::findObject(const QString& name) const {
  for (const Page& p : pages)
    if (const Object* o = p.findObject(name)) return o;
  return nullptr;
}

Template Template::fromFile(const QString& path) {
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
  if (!scriptIsEmpty(root.attribute(QStringLiteral("ScriptText.Text"))))
    skips.add(QStringLiteral("script"), QStringLiteral("Template: the report script and its events are not run"));

  // Bands and memos may name a dataset by its component; the list maps it to the user name.
  QHash<QString, QString> dataSetNames;
  const QDomElement datasets = root.firstChildElement(QStringLiteral("Datasets"));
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
    } else if ((tag == QLatin1String("TfrxDataPage") || tag == QLatin1String("Variables") ||
                tag == QLatin1String("Styles")) &&
               c.firstChildElement().isNull()) {
      // empty parts every template carries
    } else {
      skips.add(tag, QStringLiteral("Template: %1 is not supported and was skipped").arg(tag));
    }
  }
  if (t.pages.empty()) throw TemplateError("Template: no report page (TfrxReportPage)");
  return t;
}

}  // namespace fr
