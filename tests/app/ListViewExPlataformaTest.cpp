// What the control keeps of the platform's list view besides items and
// columns: window handles, the canvas, flat scroll bars, header drag, the
// parts of an item, item classes, items being deleted, column width types
// and the platform's enumerations.

#include "ListViewExFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <gtest/gtest.h>

using listviewtest::columnTexts;
using listviewtest::makeList;
using listviewtest::solid;

namespace {

QColor pixelOf(QWidget* widget, const QPoint& at) {
  // The grabbed image is in device pixels, so the logical point is scaled by the widget's pixel
  // ratio before the pixel is read.
  return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}

TEST(ListViewExPlataforma, EnumerationsHaveThePlatformsValues) {
  const struct {
    const char* name;
    int value, expected;
  } cases[] = {
      {"cdPrePaint", cdPrePaint, 0},
      {"cdPostPaint", cdPostPaint, 1},
      {"cdPreErase", cdPreErase, 2},
      {"cdPostErase", cdPostErase, 3},
      {"drBounds", drBounds, 0},
      {"drIcon", drIcon, 1},
      {"drLabel", drLabel, 2},
      {"drSelectBounds", drSelectBounds, 3},
      {"htAbove", htAbove, 0},
      {"htBelow", htBelow, 1},
      {"htNowhere", htNowhere, 2},
      {"htOnItem", htOnItem, 3},
      {"htOnButton", htOnButton, 4},
      {"htOnIcon", htOnIcon, 5},
      {"htOnIndent", htOnIndent, 6},
      {"htOnLabel", htOnLabel, 7},
      {"htOnRight", htOnRight, 8},
      {"htOnStateIcon", htOnStateIcon, 9},
      {"htToLeft", htToLeft, 10},
      {"htToRight", htToRight, 11},
      {"iaTop", iaTop, 0},
      {"iaLeft", iaLeft, 1},
      {"ctText", ctText, 0},
      {"ctImage", ctImage, 1},
      {"ctState", ctState, 2},
      {"ifData", ifData, 0},
      {"ifPartialString", ifPartialString, 1},
      {"ifExactString", ifExactString, 2},
      {"ifNearest", ifNearest, 3},
      {"isNone", isNone, 0},
      {"isCut", isCut, 1},
      {"isDropHilited", isDropHilited, 2},
      {"isFocused", isFocused, 3},
      {"isSelected", isSelected, 4},
      {"isActivating", isActivating, 5},
      {"arAlignBottom", arAlignBottom, 0},
      {"arAlignLeft", arAlignLeft, 1},
      {"arAlignRight", arAlignRight, 2},
      {"arAlignTop", arAlignTop, 3},
      {"arDefault", arDefault, 4},
      {"arSnapToGrid", arSnapToGrid, 5},
      {"lgsNormal", lgsNormal, 0},
      {"lgsHidden", lgsHidden, 1},
      {"lgsCollapsed", lgsCollapsed, 2},
      {"lgsNoHeader", lgsNoHeader, 3},
      {"lgsCollapsible", lgsCollapsible, 4},
      {"lgsFocused", lgsFocused, 5},
      {"lgsSelected", lgsSelected, 6},
      {"lgsSubseted", lgsSubseted, 7},
      {"lgsSubSetLinkFocused", lgsSubSetLinkFocused, 8},
      {"htHandPoint", htHandPoint, 0},
      {"htUnderlineCold", htUnderlineCold, 1},
      {"htUnderlineHot", htUnderlineHot, 2},
      {"sdLeft", sdLeft, 0},
      {"sdRight", sdRight, 1},
      {"sdAbove", sdAbove, 2},
      {"sdBelow", sdBelow, 3},
      {"sdAll", sdAll, 4},
  };
  // Each enumerator is compared with its expected integer, and the name in the failure message
  // shows which one differs.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  // One byte each, as the platform stores them.
  EXPECT_EQ(sizeof(TCustomDrawStage), 1u);
  EXPECT_EQ(sizeof(TDisplayCode), 1u);
  EXPECT_EQ(sizeof(TItemChange), 1u);
  EXPECT_EQ(sizeof(TItemFind), 1u);
}

TEST(ListViewExPlataforma, HandlesAreTheControlsNativeWindow) {
  QWidget form;
  // Owned by the form through its parent, so it is destroyed with the form.
  auto* list = new TListViewEx(&form);
  list->Items().Add()->setCaption("a");
  form.resize(300, 200);
  form.show();
  // Waits until the form is shown on screen before any window handle is read.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const WId handle = list->Handle();
  EXPECT_NE(handle, WId(0));
  EXPECT_NE(handle, form.winId());  // its own window, not the form's
  // QWidget::find maps the handle back to the list widget itself, so the handle belongs to the
  // control.
  EXPECT_EQ(QWidget::find(handle), list);
  // The item list and each item report the handle of the control that holds them.
  EXPECT_EQ(list->Items().Handle(), handle);
  EXPECT_EQ(list->Items()[0]->Handle(), handle);
}

TEST(ListViewExPlataforma, DisplayRectGivesEachPartOfAnItem) {
  // Each view style gets a fresh list, so settings from one style do not carry over into the next.
  for (const TViewStyle style : {vsReport, vsIcon, vsSmallIcon, vsList}) {
    SCOPED_TRACE(style);
    auto list = makeList({ctString, ctString}, {{"primero", "x"}, {"segundo", "y"}});
    list->Columns()[0]->setWidth(150);
    list->Columns()[1]->setWidth(80);
    list->setSmallImages({solid(Qt::red)});
    list->setLargeImages({solid(Qt::blue)});
    // Only the first item gets image 0. The second stays without an image for the check at the end
    // of the loop.
    list->Items()[0]->setImageIndex(0);
    list->setViewStyle(style);
    // Lets pending layout run, so the item rectangles reflect the new view style.
    QApplication::processEvents();
    const TListItemEx* item = list->Items()[0];
    const QRect bounds = item->DisplayRect(drBounds);
    const QRect icon = item->DisplayRect(drIcon);
    const QRect label = item->DisplayRect(drLabel);
    const QRect select = item->DisplayRect(drSelectBounds);
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_FALSE(label.isEmpty());
    EXPECT_FALSE(icon.intersects(label));
    // Each part is where the hit test finds it.
    EXPECT_EQ(list->GetHitTestInfoAt(icon.center().x(), icon.center().y()), THitTests{htOnIcon});
    EXPECT_EQ(list->GetHitTestInfoAt(label.center().x(), label.center().y()), THitTests{htOnLabel});
    // The selection bounds are exactly the icon and the label put together.
    EXPECT_EQ(select, icon.united(label));
    EXPECT_TRUE(bounds.contains(select));
    if (style == vsIcon) {
      EXPECT_LE(icon.bottom(), label.top());  // the image over the caption
    } else {
      EXPECT_LE(icon.right(), label.left());  // the image before the caption
    }
    if (style == vsReport) {
      // The bounds take the whole row; the selection bounds leave the sub-items out.
      EXPECT_EQ(bounds.width(), 230);
      // The selection part ends within the first column, which starts at bounds.left() and is 150
      // wide.
      EXPECT_LE(select.right(), bounds.left() + 150);
    }
    // An item without an image has an empty icon part where the image would start.
    const TListItemEx* second = list->Items()[1];
    EXPECT_TRUE(second->DisplayRect(drIcon).isEmpty());
    // With an empty icon part, the selection bounds are the label alone.
    EXPECT_EQ(second->DisplayRect(drSelectBounds), second->DisplayRect(drLabel));
  }
}

TEST(ListViewExPlataforma, CanvasDrawsOnTheItemsInTheControlsCoordinates) {
  auto list = makeList({ctString}, {{"a"}, {"b"}});
  QWidget* viewport = list->reportView()->viewport();
  // DisplayRect gives the second item's row in the control's coordinates. The pixel checks map it
  // into the viewport.
  const QRect row = list->Items()[1]->DisplayRect(drBounds);
  const QPoint spot(row.left() + 5, row.center().y());
  const QPoint underHeader(5, 3);
  {
    // The painter is scoped, so it has finished before any pixel is read.
    QPainter painter(list->Canvas());
    painter.fillRect(QRect(spot - QPoint(2, 2), QSize(5, 5)), Qt::red);
    painter.fillRect(QRect(underHeader - QPoint(2, 2), QSize(5, 5)), Qt::red);
  }
  EXPECT_EQ(pixelOf(viewport, viewport->mapFrom(list.get(), spot)), QColor(Qt::red));
  // Eight pixels lower, outside the 5 by 5 square centred on the spot, the colour is not red, so
  // the fill stayed inside its rectangle.
  EXPECT_NE(pixelOf(viewport, viewport->mapFrom(list.get(), spot + QPoint(0, 8))), QColor(Qt::red));
  // The header covers what is drawn under it, as the platform's header window does.
  QHeaderView* header = list->reportView()->header();
  EXPECT_NE(pixelOf(header, header->mapFrom(list.get(), underHeader)), QColor(Qt::red));
  // The drawing stays when the items are repainted.
  list->Items()[1]->setCaption("otro");
  // The repaint for the new caption covers the drawn row, and the red pixel is still there.
  EXPECT_EQ(pixelOf(viewport, viewport->mapFrom(list.get(), spot)), QColor(Qt::red));
}

TEST(ListViewExPlataforma, FlatScrollBarsDrawTheBarsFlat) {
  std::vector<QStringList> rows;
  // 100 rows, so the report needs a vertical scroll bar, which the assert confirms.
  for (int i = 0; i < 100; ++i) rows.push_back({QStringLiteral("item %1").arg(i)});
  auto list = makeList({ctString}, rows);
  QScrollBar* bar = list->reportView()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // Kept to show that turning flat bars off brings back exactly the same look.
  const QImage before = bar->grab().toImage();
  // The groove above the lower arrow: plain base colour once flat.
  const QPoint groove(bar->width() / 2, bar->height() - bar->width() - 6);
  const QColor base = bar->palette().color(QPalette::Base);
  EXPECT_NE(pixelOf(bar, groove), base);
  EXPECT_FALSE(list->FlatScrollBars());

  list->setFlatScrollBars(true);
  EXPECT_TRUE(list->FlatScrollBars());
  EXPECT_EQ(pixelOf(bar, groove), base);
  // The icon views' bars too.
  list->setViewStyle(vsList);
  QScrollBar* iconBar = list->iconView()->horizontalScrollBar();
  // The icon view's bar has the report bar's style, so the flat drawing applies there too.
  EXPECT_EQ(iconBar->style(), bar->style());

  list->setFlatScrollBars(false);
  list->setViewStyle(vsReport);
  // With flat bars off and the report shown again, the bar matches the first grab pixel for pixel.
  EXPECT_EQ(bar->grab().toImage(), before);
}

TEST(ListViewExPlataforma, FullDragLetsTheHeadersSectionsBeMoved) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    auto list = makeList({ctString, ctString, ctString}, {{"b", "1", "x"}, {"a", "2", "y"}});
    // Full drag is off on a new list.
    EXPECT_FALSE(list->FullDrag());
    list->setFullDrag(on);
    EXPECT_EQ(list->FullDrag(), on);
    QHeaderView* header = list->reportView()->header();
    QWidget* viewport = header->viewport();
    const int y = header->height() / 2;
    // The drag runs from inside section 0 to near the right end of section 2, across the whole
    // header.
    const QPoint from(header->sectionViewportPosition(0) + 10, y);
    const QPoint to(header->sectionViewportPosition(2) + header->sectionSize(2) - 5, y);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Moves with the button held, as a real drag delivers them.
    for (int x = from.x() + 5; x <= to.x(); x += 5) {
      QMouseEvent move(QEvent::MouseMove, QPointF(x, y), viewport->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    // With full drag on, the first column ends at visual position 2. Without it, the header does
    // not move.
    EXPECT_EQ(header->visualIndex(0), on ? 2 : 0);
    // The columns keep their numbers: a click on the moved one still sorts the captions.
    list->setColumnSorted(true);
    // One click on column 0 sorts the captions b, a into a, b, and the second column's texts
    // follow their rows.
    listviewtest::clickHeader(*list, 0);
    EXPECT_EQ(columnTexts(*list, 0), (QStringList{"a", "b"}));
    EXPECT_EQ(columnTexts(*list, 1), (QStringList{"2", "1"}));
  }
}

TEST(ListViewExPlataforma, ColumnWidthTypeSizesToTextsOrHeader) {
  const QString longText = QStringLiteral("un texto bastante más largo que su título");
  const QString longCaption = QStringLiteral("Un título largo sobre textos cortos");
  // Column 1 holds a long text under a short caption, and column 2 short texts under a long
  // caption, so each width type uses a different measure.
  auto list = makeList({ctString, ctString, ctString, ctString}, {{"a", longText, "x", "y"}, {"b", "corto", "z", "w"}});
  list->resize(900, 300);
  QHeaderView* header = list->reportView()->header();
  TListColumnEx* texts = list->Columns()[1];
  TListColumnEx* titled = list->Columns()[2];
  TListColumnEx* last = list->Columns()[3];
  titled->setCaption(longCaption);
  // Until a special width is set, the width type is the column's pixel width, here 50.
  EXPECT_EQ(texts->WidthType(), 50);

  texts->setWidth(ColumnTextWidth);
  EXPECT_EQ(texts->WidthType(), ColumnTextWidth);
  // The fitted width is at least the longest text's measured width, with less than 40 pixels of
  // margin.
  EXPECT_GE(texts->Width(), list->StringWidth(longText));
  EXPECT_LT(texts->Width(), list->StringWidth(longText) + 40);
  EXPECT_EQ(header->sectionSize(1), texts->Width());

  titled->setWidth(ColumnHeaderWidth);
  EXPECT_EQ(titled->WidthType(), ColumnHeaderWidth);
  EXPECT_GE(titled->Width(), list->StringWidth(longCaption));
  EXPECT_LT(titled->Width(), list->StringWidth(longCaption) + 40);
  EXPECT_EQ(header->sectionSize(2), titled->Width());

  // The last column sized to its header fills the rest of the report.
  last->setWidth(ColumnHeaderWidth);
  // The last section's right edge reaches the right edge of the viewport.
  EXPECT_EQ(header->sectionViewportPosition(3) + header->sectionSize(3), list->reportView()->viewport()->width());

  // Limits still hold; a width in pixels is its own type.
  texts->setMaxWidth(60);
  // The max width of 60 caps the text-fitted width, but the type still records ColumnTextWidth.
  texts->setWidth(ColumnTextWidth);
  EXPECT_EQ(texts->Width(), 60);
  EXPECT_EQ(texts->WidthType(), ColumnTextWidth);
  texts->setWidth(55);
  EXPECT_EQ(texts->Width(), 55);
  EXPECT_EQ(texts->WidthType(), 55);
  header->resizeSection(2, 70);  // a user drags the divider
  // A width set through the header also becomes that column's width type in pixels.
  EXPECT_EQ(titled->WidthType(), 70);
}

// A program's own item class, that notes how its items end.
class ItemAnotado : public TListItemEx {
 public:
  ItemAnotado(TListItems* owner, QStringList* ends) : TListItemEx(owner), ends_(ends) {}
  // Records the caption with whether Deleting() was true when the item was destroyed, so tests can
  // tell a delete from other endings.
  ~ItemAnotado() override { *ends_ << Caption() + (Deleting() ? " deleting" : " alive"); }

 private:
  // Points to the test's list, which must outlive every item of this class.
  QStringList* ends_;
};

TEST(ListViewExPlataforma, ItemClassChosenByTheEventAndItemsKnowTheyAreBeingDeleted) {
  QStringList ends;
  auto list = makeList({ctString}, {{"antes"}});
  TListItemEx* antes = list->Items()[0];
  std::vector<TCustomListViewEx*> senders;
  // The handler receives the current factory, checks it is set, and replaces it with one that
  // builds ItemAnotado items.
  list->OnCreateItemClass = [&](TCustomListViewEx* sender, TListItemClass& itemClass) {
    senders.push_back(sender);
    ASSERT_TRUE(itemClass);
    itemClass = [&ends](TListItems* owner) { return std::make_unique<ItemAnotado>(owner, &ends); };
  };
  TListItems& items = list->Items();
  TListItemEx* a = items.Add();
  a->setCaption("a");
  TListItemEx* b = items.Insert(0);
  b->setCaption("b");
  TListItemEx* c = items.AddItem(a);
  c->setCaption("c");
  // Add, Insert and AddItem each asked for the item class once, with the list as sender.
  EXPECT_EQ(senders, (std::vector<TCustomListViewEx*>(3, list.get())));
  EXPECT_EQ(dynamic_cast<ItemAnotado*>(antes), nullptr);  // made before the event was set
  for (TListItemEx* item : {a, b, c}) EXPECT_NE(dynamic_cast<ItemAnotado*>(item), nullptr);
  // Insert(0) put "b" first, and AddItem appended "c" after "a".
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"b", "antes", "a", "c"}));
  EXPECT_FALSE(a->Deleting());

  // A selected item that goes is deselected while it is being deleted.
  list->setMultiSelect(true);
  QStringList deselected;
  list->OnSelectItem = [&](TCustomListViewEx*, TListItemEx* item, bool selected) {
    if (!selected) deselected << item->Caption() + (item->Deleting() ? " deleting" : " alive");
  };
  a->setSelected(true);
  c->setSelected(true);
  c->setSelected(false);
  a->Delete();
  // "c" is deselected while alive. "a" is still selected, so it is deselected during its own
  // deletion with Deleting() true.
  EXPECT_EQ(deselected, (QStringList{"c alive", "a deleting"}));
  // a's destructor ran with Deleting() set.
  EXPECT_EQ(ends, QStringList{"a deleting"});

  // A copy of the list makes its items with the class too.
  auto copy = makeList({ctString}, {});
  // Sharing the handler makes the copies ItemAnotado too, so their destruction is logged in the
  // same list.
  copy->OnCreateItemClass = list->OnCreateItemClass;
  copy->Items().Assign(items);
  for (TListItemEx* item : copy->Items()) EXPECT_NE(dynamic_cast<ItemAnotado*>(item), nullptr);
  // Clear destroys the three copies in list order: b, antes, c, each with Deleting() set.
  copy->Items().Clear();
  EXPECT_EQ(ends, (QStringList{"a deleting", "b deleting", "antes deleting", "c deleting"}));
  ends.clear();
  list.reset();
  // Destroying the list logs only its ItemAnotado items, b and c, because "antes" was made before
  // the event was set.
  EXPECT_EQ(ends, (QStringList{"b deleting", "c deleting"}));
}

TEST(ListViewExPlataforma, EnumeratorAndColumnByIndex) {
  auto list = makeList({ctString, ctString}, {{"a"}, {"b"}, {"c"}});
  // Each MoveNext steps to the next item and Current reads it. Past the last item, MoveNext
  // returns false and keeps doing so.
  TListItemsEnumerator e = list->Items().GetEnumerator();
  QStringList seen;
  while (e.MoveNext()) seen << e.Current()->Caption();
  EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(list->Columns().GetItem(1), list->Columns()[1]);
  // Index 2 is past the two columns, so GetItem throws EListError.
  EXPECT_THROW(list->Columns().GetItem(2), EListError);
}

}  // namespace
