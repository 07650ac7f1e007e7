#pragma once
// The ".fr3" report template: its pages, bands and objects, read from the
// template XML. Geometry stays in the format's own units (pixels at 96 dpi for
// bands and objects, millimetres for paper and margins).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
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

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class StretchMode { None, ActualHeight, MaxHeight };
enum class ObjectKind { Memo, Picture, Line, Shape };
enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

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

  // Picture
  QImage picture;
  bool stretched = true;
  bool keepAspectRatio = true;
  bool center = false;
  bool highQuality = false;  // smooth scaling; pictures set from code are always sharp

  // Shape
  ShapeKind shape = ShapeKind::Rectangle;
  double curve = 0.0;
};

enum class BandKind { ReportTitle, ReportSummary, PageHeader, PageFooter, Header, Footer, MasterData, Child };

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
  QImage backPicture;  // set from code: drawn under everything, stretched over the paper
  std::vector<Band> bands;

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

  // What the reader skipped, one line per kind, in the order first met.
  QStringList warnings;

  // The first object of that name on any page (names compare ignoring case).
  const Object* findObject(const QString& name) const;
};

}  // namespace fr
