#pragma once
// Inside the engine: prepared pages and how they are drawn. Coordinates are
// the template's pixels at 96 dpi from the paper's top-left corner; drawing
// scales them to the device.

#include "reports/engine/FrBarcode.h"
#include "reports/engine/FrTemplate.h"

#include <QFont>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace fr::detail {

// Page numbers are known only when every report is prepared, so memo text
// keeps them as pieces filled in when the page is drawn.
enum class PageVar { None, Page, TotalPages, PageAll, TotalPagesAll };

struct TextPiece {
  QString text;
  PageVar var = PageVar::None;
};

// A memo's text set in lines.
struct MemoLayout;

struct Item {
  Item() = default;
  explicit Item(const Object& o) : obj(o) {}

  Object obj;                     // rect is on the page; for a memo, text is final unless pieces is set
  std::vector<TextPiece> pieces;  // memo text holding page numbers
  bool sharp = false;             // picture drawn with nearest-neighbour scaling
  std::shared_ptr<const MemoLayout> layout;  // its text set in lines, when that was needed before drawing
  std::shared_ptr<const BarcodeSymbol> barcode;  // a barcode encoded from obj.text (see prepareBarcode)
};

// Gives a prepared item the look of a highlight whose condition holds: its font
// and fill (each when the highlight applies it), or hides it.
void applyHighlight(Item& item, const Highlight& highlight);

// Encodes a barcode item from its data (obj.text, once prepared); the error,
// empty when it encoded, says why nothing will be drawn.
QString prepareBarcode(Item& barcode);

struct PreparedPage {
  double widthMm = 0;
  double heightMm = 0;
  int pageInReport = 0;  // from 0
  int reportPages = 0;
  std::vector<Item> items;
};

struct PageNumbers {
  int page = 1;  // within its report
  int totalPages = 1;
  int pageAll = 1;  // within everything prepared
  int totalPagesAll = 1;
};

// The free font that stands in for a template's font (same metrics where one exists).
QString mappedFamily(const QString& family);
QFont qtFont(const FontSpec& spec);

// The width the designer measures for text in a font, in pixels at 96 dpi: each
// character's advance at the font's pixel size rounded to whole pixels, summed;
// the widest line of a text of several.
double designerTextWidth(const FontSpec& spec, const QString& text);

// Height of a memo's text with its gaps, laid out at the memo's width. The
// layout stays with the item when its text is final (no page numbers).
double memoContentHeight(Item& memo, const QString& text);

// Cuts a memo between its lines: *kept holds the lines that fit in height (its
// top gap included) and *rest, placed right below, the others. False when the
// memo cannot be cut there (no line fits, all do, or its text is turned, marked
// up or holds page numbers); with null outputs it only says whether it can.
bool splitMemo(const Item& memo, double height, Item* kept, Item* rest);

QString itemText(const Item& item, const PageNumbers& numbers);

// Draws items in template pixels on a painter already scaled to them;
// deviceDpi tells how far sharp pictures must be enlarged beforehand.
void drawItem(QPainter& painter, const Item& item, const PageNumbers& numbers, double deviceDpi);

// Paper of a prepared page, without margins (the engine places everything itself).
QPageLayout pageLayout(const PreparedPage& page);
void applyPageLayout(QPagedPaintDevice& device, const PreparedPage& page);

// Draws every page onto the device the painter has begun on (set up for the first
// page); newPage moves the device on to the next. False when the device refused a page.
bool drawPages(QPainter& painter, const std::vector<PreparedPage>& pages, double deviceDpi,
               const std::function<bool(const PreparedPage&)>& newPage);

}  // namespace fr::detail
