#pragma once
// The ".fr3" report template: its pages, bands and objects, read from the
// template XML. Geometry stays in the format's own units (pixels at 96 dpi for
// bands and objects, millimetres for paper and margins).

#include "reports/engine/FrFormat.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace fr {

// Everything the engine raises derives from this.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A template that cannot be read: not XML, not a report, or a value that does
// not parse. Raised by the reader before anything is rendered or written.
class TemplateError : public Error {
 public:
  using Error::Error;
};

// Receives the engine's warnings (parts of a template it skips, data it
// cannot find). Installed by the caller; the engine never stays silent.
using Logger = std::function<void(const QString&)>;

// Pixels (96 dpi) per millimetre: the format's two units.
constexpr double kPxPerMm = 96.0 / 25.4;

// What the engine holds, whoever gives the number (the template, its script):
// a position or size beyond kMaxPx pixels (about 260 metres) or a font beyond
// kMaxFontPoints is a mistake, never a layout, and is refused before it reaches
// the drawing's whole numbers.
constexpr double kMaxPx = 1e6;
constexpr double kMaxFontPoints = 10000;

// A Windows system colour (the low byte of a negative Delphi colour: clBtnFace,
// clInfoBk...) as Windows 10 shows it.
QColor systemColor(int index);

// A measure as a paint device's whole number: rounded, held within an int.
inline int clampedInt(double v) {
  if (std::isnan(v)) return 0;
  return int(
      std::clamp(std::round(v), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class StretchMode { None, ActualHeight, MaxHeight };
enum class ObjectKind { Memo, Picture, Line, Shape, Barcode };
enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

// How an object follows its band (Align): baWidth spans the band, baClient fills
// what the other aligned objects leave.
enum class ObjectAlign { None, Left, Right, Center, Width, Bottom, Client };

// The symbologies the barcode objects offer that the engine draws. Code128 is
// the designer's automatic choice of sets.
enum class BarcodeType {
  Code128,
  Code128A,
  Code128B,
  Code128C,
  Code39,
  Ean13,
  Ean8,
  UpcA,
  Interleaved2of5,
  Qr,
  Pdf417,
  DataMatrix,
  Unsupported,  // a symbology the engine does not draw (the object prints nothing, with a warning)
};

// Frame sides, as the format's bit set.
enum FrameSide { FrameLeft = 1, FrameRight = 2, FrameTop = 4, FrameBottom = 8 };

struct Frame {
  int sides = 0;  // FrameSide bits
  double width = 1.0;
  QColor color = Qt::black;
  Qt::PenStyle style = Qt::SolidLine;
};

struct FontSpec {
  QString family = QStringLiteral("Arial");  // as the template names it
  double pointSize = 10.0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  QColor color = Qt::black;
  int charset = 1;  // DEFAULT_CHARSET; set from the script only, the text being Unicode
};

// The names of the script procedures attached to an object, band, page or report.
struct Events {
  QString onBeforePrint;
  QString onAfterPrint;
  QString onAfterData;
};

// A conditional look of a memo: where condition holds, its font and fill replace
// the memo's own (each only when applyFont / applyFill), and visible false hides it.
struct Highlight {
  QString condition;  // an expression
  FontSpec font;
  QColor fill;  // invalid: no fill
  bool applyFont = true;
  bool applyFill = true;
  bool visible = true;
};

// One object of a band. Fields that do not apply to its kind keep defaults.
struct Object {
  ObjectKind kind = ObjectKind::Memo;
  QString name;
  QRectF rect;  // relative to the band, pixels
  bool visible = true;
  Frame frame;
  QColor fill;  // invalid: not filled

  // Memo
  QString text;
  QString dataSet;  // with dataField: the memo shows that field
  QString dataField;
  FontSpec font;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wordWrap = true;
  bool allowExpressions = true;
  bool hideZeros = false;  // a field whose text reads as the number zero prints empty
  bool clipped = true;
  double gapX = 2.0;
  double gapY = 1.0;
  double lineSpacing = 2.0;
  StretchMode stretch = StretchMode::None;
  DisplayFormat displayFormat;
  std::vector<DisplayFormat> formats;  // several formats (Formats list): one per expression, in order
  bool allowHtml = false;              // AllowHTMLTags
  bool suppressRepeated = false;
  bool autoWidth = false;
  int rotation = 0;  // degrees counter-clockwise: 0, 90, 180 or 270 (text and barcodes)
  bool underlines = false;  // a rule under every line of text
  bool wordBreak = false;
  QString exprDelimiters = QStringLiteral("[,]");  // open and close, comma between
  std::vector<Highlight> highlights;

  // Every kind
  ObjectAlign align = ObjectAlign::None;
  int cursor = 0;  // crDefault; the preview's mouse cursor, set from the script, never printed
  Events events;

  // Picture
  QImage picture;
  bool stretched = true;
  bool keepAspectRatio = true;
  bool center = false;
  bool highQuality = false;  // smooth scaling; pictures set from code are always sharp

  // Shape
  ShapeKind shape = ShapeKind::Rectangle;
  double curve = 0.0;

  // Barcode (TfrxBarCodeView, TfrxBarcode2DView): the data is text once
  // prepared; before that, expression or dataSet/dataField or text give it.
  BarcodeType barType = BarcodeType::Code128;
  QString barTypeName;  // as the template names it
  QString expression;
  bool showText = true;
  double zoom = 1.0;
  bool calcCheckSum = false;
  int errorLevel = 0;  // QR: error correction 1 (L) to 4 (H); 0 leaves it to the encoder
};

enum class BandKind {
  ReportTitle,
  ReportSummary,
  PageHeader,
  PageFooter,
  Header,
  Footer,
  MasterData,
  Child,
  GroupHeader,
  GroupFooter,
  DetailData,     // data bands below a master: level 2 (TfrxDetailData), 3 (TfrxSubdetailData),
  SubdetailData,  // 4 to 6 (TfrxDataBand4..6)
  ColumnHeader,
  ColumnFooter,
  Overlay,
};

struct Band {
  BandKind kind = BandKind::MasterData;
  QString name;
  double top = 0.0;  // position in the designer: orders bands and pairs headers with data
  double left = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool visible = true;
  bool stretched = false;
  bool startNewPage = false;
  bool printOnFirstPage = true;  // page header and footer
  bool printOnLastPage = true;   // page footer
  bool reprintOnNewPage = false; // header: repeated at the top of each page its data runs onto
  QString child;                 // name of the child band printed right after this one
  QString dataSet;               // master data: the dataset it repeats for
  int rowCount = 0;              // master data without a dataset: how many times it prints
  int level = 0;                 // data bands: 1 master, 2 detail, 3 subdetail, 4 to 6 deeper; others 0
  bool keepTogether = false;
  bool allowSplit = false;
  bool printIfDetailEmpty = false;
  bool printChildIfInvisible = false;
  bool keepChild = false;
  QString filter;     // data bands: an expression a record must meet
  QString condition;  // group header: the expression whose change starts a group
  int columns = 1;
  double columnWidth = 0.0;
  double columnGap = 0.0;
  QString outlineText;
  Events events;
  std::vector<Object> objects;
};

struct Page {
  QString name;
  double paperWidthMm = 210.0;
  double paperHeightMm = 297.0;
  double leftMarginMm = 10.0;
  double rightMarginMm = 10.0;
  double topMarginMm = 10.0;
  double bottomMarginMm = 10.0;
  bool landscape = false;
  bool endlessHeight = false;  // roll paper: the page is as tall as its content
  bool titleBeforeHeader = true;
  bool visible = true;
  QImage backPicture;  // drawn under everything, stretched over the paper (BackPicture, or set from code)
  bool printOnPreviousPage = false;
  int columns = 1;
  double columnWidthMm = 0.0;
  std::vector<double> columnPositionsMm;
  Events events;
  std::vector<Band> bands;
  // Objects placed on the page outside any band: printed on every page, at their
  // place from the corner of the margins.
  std::vector<Object> objects;

  const Band* findBand(const QString& name) const;
  Band* findBand(const QString& name);
  const Object* findObject(const QString& name) const;
};

class Template {
 public:
  // Both raise TemplateError when the template cannot be read.
  static Template fromFile(const QString& path);
  static Template fromBytes(const QByteArray& xml);

  std::vector<Page> pages;

  QString scriptText;  // the report script (empty when it holds only "begin end.")
  QString scriptLanguage;
  // The report's Variables list, in order: name and the expression of its value.
  // Categories (names the designer writes with a leading blank) are left out.
  struct Variable {
    QString name;
    QString value;
  };
  std::vector<Variable> variables;
  bool doublePass = false;  // EngineOptions.DoublePass
  // ReportOptions.* attributes by the name after the dot (Name, Author, Description...).
  QHash<QString, QString> reportOptions;
  Events events;
  // Script procedures run when the report starts being laid out and when it is done.
  QString onStartReport;
  QString onStopReport;

  // What the reader skipped, one line per kind, in the order first met.
  QStringList warnings;

  // The first object of that name on any page (names compare ignoring case).
  const Object* findObject(const QString& name) const;
};

}  // namespace fr
