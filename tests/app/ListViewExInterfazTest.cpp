// The rest of the list view's interface: item states and places, hit tests
// and searches, editing, groups, work areas and what the views draw.

#include "ListViewExFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

using listviewtest::columnTexts;
using listviewtest::makeList;
using listviewtest::solid;

namespace {

// The colour the report's viewport shows at a point of it.
QColor pixel(TListViewEx& list, const QPoint& at) {
  // Grabbing the viewport, not the whole list, keeps the point in the viewport coordinates that
  // cell() and visualRect give.
  QWidget* viewport = list.reportView()->viewport();
  // grab() renders in device pixels, so the logical point is scaled: at a ratio of 2, point (10,
  // 4) reads pixel (20, 8).
  return viewport->grab().toImage().pixelColor(at * viewport->devicePixelRatioF());
}

// The rectangle of a cell in the report's viewport.
QRect cell(TListViewEx& list, int row, int column) {
  // visualRect is in the viewport's coordinates; a caller that needs list coordinates for a hit
  // test must translate it by viewport->mapTo, as the sub-item check does.
  return list.reportView()->visualRect(list.reportView()->model()->index(row, column));
}

// The parts of an item met along its row, left to right, each once.
std::vector<THitTests> partsAlong(TListViewEx& list, const QRect& row) {
  // The row is taken in the coordinates GetHitTestInfoAt uses, which is how DisplayRect's
  // rectangle is passed in by every caller here.
  std::vector<THitTests> parts;
  // Each x from the left edge up to, but not including, the right edge is probed at the row's
  // vertical centre.
  for (int x = row.left(); x < row.right(); ++x) {
    const THitTests h = list.GetHitTestInfoAt(x, row.center().y());
    // Only the last entry is compared: results state, state, nowhere, state, icon, label give
    // {state, icon, label}, because htNowhere is skipped and does not break a run.
    if (h != THitTests{htNowhere} && (parts.empty() || parts.back() != h)) parts.push_back(h);
  }
  return parts;
}

// The leftmost and rightmost x of a part along a row; (-1, -1) when absent.
std::pair<int, int> extentOf(TListViewEx& list, const QRect& row, THitTest part) {
  // (-1, -1) marks a part never met; callers guard with ASSERT_GE on the first value before using
  // the pair.
  std::pair<int, int> e{-1, -1};
  for (int x = row.left(); x < row.right(); ++x)
    if (list.GetHitTestInfoAt(x, row.center().y()) == THitTests{part}) {
      // Set once, at the first match, so it keeps the leftmost x.
      if (e.first < 0) e.first = x;
      // Overwritten on each match, so it ends on the rightmost x.
      e.second = x;
    }
  return e;
}

// Items a, b, c, d: b is cut and selected, c is a drop target, d is selected and focused; each
// case gives a start, a direction and the states that must all hold.
TEST(ListViewExInterfaz, NextItemByStatesAndDirection) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}, {"d"}});
  // Lets items 1 and 3 be selected together, which the isSelected cases rely on.
  list->setMultiSelect(true);
  TListItems& it = list->Items();
  it[1]->setCut(true);
  it[2]->setDropTarget(true);
  it[1]->setSelected(true);
  it[3]->setSelected(true);
  it[3]->setFocused(true);
  // A null start searches from the top and may return item 0; a given start is itself skipped, so
  // {it[1], sdAll, isSelected} finds it[3]. An empty state set matches any item, and {isSelected,
  // isDropHilited} finds nothing because no single item has both.
  const struct {
    TListItemEx* start;
    TSearchDirection direction;
    TItemStates states;
    TListItemEx* found;
  } cases[] = {
      {nullptr, sdAll, {isSelected}, it[1]},
      {it[1], sdAll, {isSelected}, it[3]},
      {it[3], sdAll, {isSelected}, nullptr},
      {nullptr, sdAll, {isCut}, it[1]},
      {nullptr, sdAll, {isDropHilited}, it[2]},
      {nullptr, sdAll, {isFocused}, it[3]},
      {nullptr, sdAll, {isSelected, isCut}, it[1]},
      {nullptr, sdAll, {isSelected, isDropHilited}, nullptr},
      {nullptr, sdAll, {}, it[0]},
      {it[1], sdBelow, {}, it[2]},
      {it[1], sdAbove, {}, it[0]},
      {it[0], sdAbove, {}, nullptr},
      {it[0], sdBelow, {isSelected}, it[1]},
      {it[0], sdRight, {}, nullptr},
  };
  for (const auto& c : cases) {
    // Each failure is labelled with the start item's caption.
    SCOPED_TRACE(c.start ? c.start->Caption().toStdString() : "none");
    EXPECT_EQ(list->GetNextItem(c.start, c.direction, c.states), c.found);
  }
  // The states stay with their items.
  EXPECT_TRUE(it[1]->Cut());
  // Only being a drop target was set on c, so its cut state stays false.
  EXPECT_FALSE(it[2]->Cut());
  EXPECT_TRUE(it[2]->DropTarget());
}

// Check boxes are on, only item 0 has an image, and column 0 is 150 wide so the check box, image
// and label fit along the row.
TEST(ListViewExInterfaz, HitTestsFromOutsideToEveryPartOfAnItem) {
  auto list = makeList({ctString, ctString}, {{"primero", "x"}, {"segundo", "y"}});
  list->setSmallImages({solid(Qt::red)});
  list->setCheckboxes(true);
  list->Columns()[0]->setWidth(150);
  list->Items()[0]->setImageIndex(0);
  // w and h are the widget's own size, so x == w and y == h are the first points past its right
  // and bottom edges.
  const int w = list->width(), h = list->height();
  const struct {
    int x, y;
    THitTests expected;
  } outside[] = {
      {-1, 5, {htToLeft}}, {5, -1, {htAbove}}, {w, 5, {htToRight}}, {5, h, {htBelow}}, {w + 3, h + 3, {htBelow, htToRight}},
  };
  // A point beyond both the right and the bottom edge reports both flags at once, {htBelow,
  // htToRight}.
  for (const auto& c : outside) EXPECT_EQ(list->GetHitTestInfoAt(c.x, c.y), c.expected) << c.x << "," << c.y;
  // Below the last item: nowhere.
  const QRect second = list->Items()[1]->DisplayRect();
  // 20 pixels under the last row is still inside the control, but on no item.
  EXPECT_EQ(list->GetHitTestInfoAt(second.center().x(), second.bottom() + 20), THitTests{htNowhere});

  // Along the first row: check box, image, label.
  const QRect first = list->Items()[0]->DisplayRect();
  // The order of the parts is checked, not their widths.
  EXPECT_EQ(partsAlong(*list, first), (std::vector<THitTests>{{htOnStateIcon}, {htOnIcon}, {htOnLabel}}));
  // The second has no image.
  EXPECT_EQ(partsAlong(*list, second), (std::vector<THitTests>{{htOnStateIcon}, {htOnLabel}}));
  // An indent shifts them by image widths, and is on nothing.
  const int box = extentOf(*list, first, htOnStateIcon).first;
  // An indent of 2 moves the box by 32, that is, two widths of the 16-pixel images that solid()
  // makes.
  list->Items()[0]->setIndent(2);
  EXPECT_EQ(extentOf(*list, first, htOnStateIcon).first, box + 32);
  // The old box position, box + 1, now falls in the indent, before the box that starts at box +
  // 32.
  EXPECT_EQ(list->GetHitTestInfoAt(box + 1, first.center().y()), THitTests{htNowhere});

  // A sub-item belongs to the item only when the whole row is selectable.
  const QRect sub = cell(*list, 0, 1).translated(list->reportView()->viewport()->mapTo(list.get(), QPoint()));
  // The cell was translated from viewport to list coordinates; without RowSelect its centre is on
  // nothing.
  EXPECT_EQ(list->GetHitTestInfoAt(sub.center().x(), sub.center().y()), THitTests{htNowhere});
  list->setRowSelect(true);
  // With RowSelect on, the same point counts as the item's label.
  EXPECT_EQ(list->GetHitTestInfoAt(sub.center().x(), sub.center().y()), THitTests{htOnLabel});
}

// Three rows; under is 30 pixels below the last one, and the remaining points sit in b or one
// pixel above its top.
TEST(ListViewExInterfaz, NearestItemInADirection) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}});
  TListItems& it = list->Items();
  const QRect b = it[1]->DisplayRect();
  const QPoint under(b.center().x(), it[2]->DisplayRect().bottom() + 30);
  // Looking up from below the rows finds the last item; looking down finds none.
  EXPECT_EQ(list->GetNearestItem(under, sdAbove), it[2]);
  EXPECT_EQ(list->GetNearestItem(under, sdBelow), nullptr);
  EXPECT_EQ(list->GetNearestItem(b.center(), sdAll), it[1]);
  // One pixel above b, searching downward finds b itself, and searching upward finds a.
  EXPECT_EQ(list->GetNearestItem(QPoint(b.center().x(), b.top() - 1), sdBelow), it[1]);
  EXPECT_EQ(list->GetNearestItem(QPoint(b.center().x(), b.top() - 1), sdAbove), it[0]);
}

TEST(ListViewExInterfaz, IconPositionsWorkAreasArrangeAndBounds) {
  auto list = makeList({ctString}, {{"uno"}, {"dos"}, {"tres"}});
  TListItems& it = list->Items();
  // The report places its rows; moving them is for the icon views.
  const QPoint row1 = it[1]->GetPosition();
  EXPECT_GT(row1.y(), it[0]->GetPosition().y());
  // In the report view this call leaves the row where it was.
  it[1]->SetPosition(QPoint(200, 120));
  EXPECT_EQ(it[1]->GetPosition(), row1);

  // Switching to the icon view makes positions settable, and large images give the icons a size.
  list->setViewStyle(vsIcon);
  list->setLargeImages({solid(Qt::blue)});
  const QPoint p0 = it[0]->GetPosition(), p1 = it[1]->GetPosition();
  EXPECT_EQ(p0.y(), p1.y());  // one row
  EXPECT_GT(p1.x(), p0.x());
  it[1]->SetPosition(QPoint(200, 120));
  EXPECT_EQ(it[1]->GetPosition(), QPoint(200, 120));
  EXPECT_EQ(it[1]->Left(), 200);
  EXPECT_EQ(it[1]->Top(), 120);
  it[2]->setTop(130);
  EXPECT_EQ(it[2]->Top(), 130);
  EXPECT_TRUE(list->BoundingRect().contains(QPoint(200, 120)));
  for (TListItemEx* item : it) EXPECT_TRUE(list->BoundingRect().contains(item->GetPosition()));

  // The area spans x 150..249 and y 100..199, so item 1 at (200, 120) lies in area 0, while item 0
  // at its default place lies in none and gives -1.
  TWorkArea* area = list->WorkAreas().Add();
  area->Rect = QRect(150, 100, 100, 100);
  area->DisplayName = "Zona";
  EXPECT_EQ(it[1]->WorkArea(), 0);
  EXPECT_EQ(it[0]->WorkArea(), -1);
  // Only one area exists, so index 1 is out of range.
  EXPECT_THROW(list->WorkAreas().Items(1), EListError);

  // Two items a pixel apart end on the same grid point.
  it[2]->SetPosition(QPoint(201, 121));
  // (200, 120) and (201, 121) snap to the same grid point; the second snap below leaves it
  // unchanged.
  list->Arrange(arSnapToGrid);
  EXPECT_EQ(it[1]->GetPosition(), it[2]->GetPosition());
  const QPoint snapped = it[1]->GetPosition();
  list->Arrange(arSnapToGrid);
  EXPECT_EQ(it[1]->GetPosition(), snapped);

  // With the areas gone, arDefault restores the first layout in one row, p0 and p1; arAlignLeft
  // then stacks the items in one column.
  list->WorkAreas().Clear();
  list->Arrange(arDefault);
  EXPECT_EQ(it[0]->GetPosition(), p0);
  EXPECT_EQ(it[1]->GetPosition(), p1);
  list->Arrange(arAlignLeft);
  EXPECT_EQ(it[1]->Left(), it[0]->Left());
  EXPECT_GT(it[1]->Top(), it[0]->Top());
}

TEST(ListViewExInterfaz, ArrangeKeepsEachItemInItsWorkArea) {
  // Five items in a 700x400 list, so area b (x 400..649, y 20..319) fits inside the control.
  auto list = makeList({ctString}, {{"uno"}, {"dos"}, {"tres"}, {"cuatro"}, {"cinco"}});
  list->resize(700, 400);
  list->setViewStyle(vsIcon);
  TListItems& it = list->Items();
  const QRect a(0, 0, 150, 380), b(400, 20, 250, 300);
  list->WorkAreas().Add()->Rect = a;
  list->WorkAreas().Add()->Rect = b;
  // (500, 120) lies inside b, so item 2 is assigned to area 1.
  it[2]->SetPosition(b.topLeft() + QPoint(100, 100));
  // (680, 390) lies past both a's right edge (149) and b's bottom edge (319).
  it[4]->SetPosition(QPoint(680, 390));  // in no area: goes to the first
  // Both arrangements must give the same assignment of items to areas; only the flow direction
  // differs.
  for (const TListArrangement code : {arDefault, arAlignLeft}) {
    SCOPED_TRACE(int(code));
    list->Arrange(code);
    // The first item of each area starts at its top-left corner: item 0 at (0, 0), item 2 at (400,
    // 20).
    EXPECT_EQ(it[0]->GetPosition(), a.topLeft());
    EXPECT_EQ(it[2]->GetPosition(), b.topLeft());
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(it[i]->WorkArea(), 0) << i;
    EXPECT_EQ(it[2]->WorkArea(), 1);
    // Rows (columns) that reach the area's edge go on in the next one.
    for (TListItemEx* item : it) {
      // Each item's top-left corner must stay within its own area's rectangle.
      const QRect area = item->WorkArea() == 1 ? b : a;
      EXPECT_LE(item->Left(), area.right());
      EXPECT_LE(item->Top(), area.bottom());
    }
    // arDefault lays items out along a row, arAlignLeft down a column.
    if (code == arDefault) {
      EXPECT_EQ(it[1]->Top(), it[0]->Top());
      EXPECT_GT(it[1]->Left(), it[0]->Left());
    } else {
      EXPECT_EQ(it[1]->Left(), it[0]->Left());
      EXPECT_GT(it[1]->Top(), it[0]->Top());
    }
  }
}

TEST(ListViewExInterfaz, IconOptionsPlaceTheIcons) {
  auto list = makeList({ctString}, {{"uno"}, {"dos"}});
  list->setViewStyle(vsIcon);
  TListItems& it = list->Items();
  TIconOptions& options = list->IconOptions();
  // The defaults: icons on top, no auto-arrange, text wrapping on and passed to the icon view.
  EXPECT_EQ(options.Arrangement(), iaTop);
  EXPECT_FALSE(options.AutoArrange());
  EXPECT_TRUE(options.WrapText());
  EXPECT_TRUE(list->iconView()->wordWrap());
  EXPECT_EQ(it[1]->Top(), it[0]->Top());
  // iaLeft stacks the icons in a column.
  options.setArrangement(iaLeft);
  EXPECT_EQ(it[1]->Left(), it[0]->Left());
  EXPECT_GT(it[1]->Top(), it[0]->Top());
  options.setWrapText(false);
  EXPECT_FALSE(list->iconView()->wordWrap());
  // Laid out always anew, an item cannot be moved.
  const QPoint before = it[1]->GetPosition();
  options.setAutoArrange(true);
  it[1]->SetPosition(QPoint(150, 150));
  EXPECT_EQ(it[1]->GetPosition(), before);
  options.setAutoArrange(false);
  it[1]->SetPosition(QPoint(150, 150));
  EXPECT_EQ(it[1]->GetPosition(), QPoint(150, 150));
}

TEST(ListViewExInterfaz, ScrollMovesTheViewOriginOfTheIconViewsOnly) {
  std::vector<QStringList> rows;
  // Sixty rows in a 200x120 list, so the report has to scroll.
  for (int i = 0; i < 60; ++i) rows.push_back({QStringLiteral("elemento %1").arg(i)});
  auto list = makeList({ctString}, rows);
  list->resize(200, 120);
  // Lets the resize take effect before TopItem is read.
  QApplication::processEvents();
  TListItemEx* top = list->TopItem();
  // In the report, scrolling changes the top item but leaves ViewOrigin at (0, 0).
  list->Scroll(0, 60);
  EXPECT_NE(list->TopItem(), top);
  EXPECT_EQ(list->ViewOrigin(), QPoint(0, 0));

  list->setViewStyle(vsIcon);
  QApplication::processEvents();
  EXPECT_EQ(list->ViewOrigin(), QPoint(0, 0));
  // In the icon view the offsets add up: 40 then -15 leaves the origin at (0, 25).
  list->Scroll(0, 40);
  EXPECT_EQ(list->ViewOrigin(), QPoint(0, 40));
  list->Scroll(0, -15);
  EXPECT_EQ(list->ViewOrigin(), QPoint(0, 25));
}

TEST(ListViewExInterfaz, CaptionEditInPlace) {
  auto list = makeList({ctString}, {{"viejo"}, {"otro"}});
  TListItemEx* item = list->Items()[0];
  QString editado;
  // The handler receives the text by reference: it records "nuevo" and then appends "!", so the
  // caption becomes "nuevo!".
  list->OnEdited = [&](TCustomListViewEx*, TListItemEx*, QString& text) {
    editado = text;
    text += "!";
  };
  EXPECT_FALSE(list->IsEditing());
  ASSERT_TRUE(item->EditCaption());
  EXPECT_TRUE(list->IsEditing());
  // The editor is the index widget placed on cell (0, 0) of the report.
  auto* editor = qobject_cast<QLineEdit*>(list->reportView()->indexWidget(list->reportView()->model()->index(0, 0)));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "viejo");
  editor->setText("nuevo");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the editor closes by a queued call
  EXPECT_FALSE(list->IsEditing());
  EXPECT_EQ(editado, "nuevo");
  EXPECT_EQ(item->Caption(), "nuevo!");

  // Cancelled, the text typed is dropped.
  ASSERT_TRUE(item->EditCaption());
  // Looked up again for the new edit.
  editor = qobject_cast<QLineEdit*>(list->reportView()->indexWidget(list->reportView()->model()->index(0, 0)));
  ASSERT_NE(editor, nullptr);
  editor->setText("descartado");
  // The caption keeps its earlier value, "nuevo!".
  item->CancelEdit();
  EXPECT_FALSE(list->IsEditing());
  EXPECT_EQ(item->Caption(), "nuevo!");

  // Refused by the event or by ReadOnly.
  list->OnEditing = [](TCustomListViewEx*, TListItemEx* i, bool& allow) { allow = i->Caption() != "otro"; };
  // OnEditing refuses the item captioned "otro", so no edit starts.
  EXPECT_FALSE(list->Items()[1]->EditCaption());
  EXPECT_FALSE(list->IsEditing());
  // ReadOnly refuses even item 0, which OnEditing allows.
  list->setReadOnly(true);
  EXPECT_FALSE(item->EditCaption());
  EXPECT_FALSE(list->IsEditing());
}

TEST(ListViewExInterfaz, SubItemImagesFollowTheirSubItems) {
  // Three columns; a has two sub-items, b has one, and each is checked against its image.
  auto list = makeList({ctString, ctString, ctString}, {{"a", "a1", "a2"}, {"b", "b1"}});
  list->setSmallImages({solid(Qt::red), solid(Qt::blue)});
  TListItemEx* a = list->Items()[0];
  TListItemEx* b = list->Items()[1];
  QAbstractItemModel* model = list->reportView()->model();
  // Sub-item k is shown in report column k + 1, so sub-item 1's image appears as column 2's
  // decoration.
  EXPECT_EQ(a->GetSubItemImage(1), -1);
  EXPECT_FALSE(model->index(0, 2).data(Qt::DecorationRole).isValid());
  a->SetSubItemImage(1, 1);
  EXPECT_EQ(a->SubItems().GetImageIndex(1), 1);
  EXPECT_TRUE(model->index(0, 2).data(Qt::DecorationRole).isValid());
  EXPECT_FALSE(model->index(0, 1).data(Qt::DecorationRole).isValid());
  // a has two sub-items, so index 2 is out of range; b has one, so index 1 is.
  EXPECT_THROW(a->GetSubItemImage(2), EListError);
  EXPECT_THROW(b->SetSubItemImage(1, 0), EListError);

  // A sub-item inserted before it moves it along.
  a->SubItems().Insert(0, "a0");
  // Inserting at 0 moves the image from index 1 to 2; deleting it moves the image back to 1.
  EXPECT_EQ(a->GetSubItemImage(2), 1);
  EXPECT_EQ(a->GetSubItemImage(0), -1);
  a->SubItems().Delete(0);
  EXPECT_EQ(a->GetSubItemImage(1), 1);

  // Exchanging items moves the sub-item images with their texts; the
  // overlay, indent and group stay where they were.
  a->setOverlayIndex(2);
  a->setIndent(1);
  a->setGroupID(7);
  // After the swap a shows b's caption and single sub-item, and b holds a's two sub-items and the
  // image on sub-item 1.
  SwapItems(a, b);
  EXPECT_EQ(a->Caption(), "b");
  EXPECT_EQ(a->SubItems().Count(), 1);
  EXPECT_EQ(a->GetSubItemImage(0), -1);
  EXPECT_EQ(b->SubItems().Count(), 2);
  EXPECT_EQ(b->GetSubItemImage(1), 1);
  EXPECT_EQ(a->OverlayIndex(), 2);
  EXPECT_EQ(a->Indent(), 1);
  EXPECT_EQ(a->GroupID(), 7);

  // Assign copies them.
  TListItemEx* c = list->Items().AddItem(a);
  EXPECT_EQ(c->OverlayIndex(), 2);
  EXPECT_EQ(c->Indent(), 1);
  EXPECT_EQ(c->GroupID(), 7);
}

TEST(ListViewExInterfaz, ViewsDrawOverlaysGridLinesRowSelectionAndDropTargets) {
  auto list = makeList({ctString, ctString}, {{"a", "x"}, {"b", "y"}, {"c", "z"}});
  // Two columns 120 wide, so a point 10 pixels in from a cell's right edge lies past the
  // one-letter texts, on background.
  list->Columns()[0]->setWidth(120);
  list->Columns()[1]->setWidth(120);
  list->setSmallImages({solid(Qt::red), solid(Qt::blue)});
  list->setMultiSelect(true);
  const QColor base = list->reportView()->palette().color(QPalette::Base);

  list->setItemFocused(nullptr);  // the focused row is tinted

  // The overlay is drawn over the image.
  TListItemEx* a = list->Items()[0];
  a->setImageIndex(0);
  const QRect row = a->DisplayRect();
  // The icon's x range is found in list coordinates and mapped to the viewport for pixel().
  const auto [left, right] = extentOf(*list, row, htOnIcon);
  ASSERT_GE(left, 0);
  const QPoint icon = list->reportView()->viewport()->mapFrom(list.get(), QPoint((left + right) / 2, row.center().y()));
  EXPECT_EQ(pixel(*list, icon), QColor(Qt::red));
  // Registers image 1 (blue) as overlay 0, so overlay index 0 covers the red icon with blue.
  list->Overlay(1, 0);
  a->setOverlayIndex(0);
  EXPECT_EQ(pixel(*list, icon), QColor(Qt::blue));
  a->setOverlayIndex(-1);
  EXPECT_EQ(pixel(*list, icon), QColor(Qt::red));

  // A selected item: its caption, and its sub-items only with RowSelect.
  TListItemEx* b = list->Items()[1];
  b->setSelected(true);
  // Points 10 pixels left of the top-right corner and 4 down sit inside the cells, on background.
  const QPoint bCaption = cell(*list, 1, 0).topRight() + QPoint(-10, 4);
  const QPoint bSub = cell(*list, 1, 1).topRight() + QPoint(-10, 4);
  EXPECT_NE(pixel(*list, bCaption), base);
  // Without RowSelect only the caption cell is highlighted.
  EXPECT_EQ(pixel(*list, bSub), base);
  list->setRowSelect(true);
  EXPECT_NE(pixel(*list, bSub), base);
  // With RowSelect the sub-item gets the same colour as the caption.
  EXPECT_EQ(pixel(*list, bSub), pixel(*list, bCaption));

  // A drop target shows as selected without being it.
  TListItemEx* c = list->Items()[2];
  const QPoint cCaption = cell(*list, 2, 0).topRight() + QPoint(-10, 4);
  EXPECT_EQ(pixel(*list, cCaption), base);
  c->setDropTarget(true);
  // A drop target is painted highlighted while Selected() stays false.
  EXPECT_NE(pixel(*list, cCaption), base);
  EXPECT_FALSE(c->Selected());

  // Grid lines close every cell.
  c->setDropTarget(false);
  // 5 pixels left of the bottom-right corner of the last cell, on its bottom edge: base colour
  // without grid lines, not base with them.
  const QPoint corner = cell(*list, 2, 1).bottomRight() - QPoint(5, 0);
  EXPECT_EQ(pixel(*list, corner), base);
  list->setGridLines(true);
  EXPECT_NE(pixel(*list, corner), base);
}

// HideSelection, on from creation: the selection is not drawn while the
// control has no focus.
TEST(ListViewExInterfaz, SelectionIsHiddenWhileTheControlHasNoFocus) {
  auto list = makeList({ctString}, {{"a"}, {"b"}});
  list->Columns()[0]->setWidth(120);
  EXPECT_TRUE(list->HideSelection());
  const QColor base = list->reportView()->palette().color(QPalette::Base);
  // Clears the focused item so its tint does not colour the row being checked.
  list->setItemFocused(nullptr);
  list->Items()[1]->setSelected(true);
  const QPoint caption = cell(*list, 1, 0).topRight() + QPoint(-10, 4);

  // Another window takes the activation and focus away from the list.
  QLineEdit otra;
  otra.show();
  otra.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&otra));
  otra.setFocus();
  EXPECT_EQ(pixel(*list, caption), base);
  // With HideSelection off, the selection is drawn even without focus.
  list->setHideSelection(false);
  EXPECT_NE(pixel(*list, caption), base);
  list->setHideSelection(true);
  EXPECT_EQ(pixel(*list, caption), base);
  // A drop target shows without the focus.
  list->Items()[1]->setDropTarget(true);
  // A drop target is drawn even while the selection is hidden.
  EXPECT_NE(pixel(*list, caption), base);
  list->Items()[1]->setDropTarget(false);

  // Once the list is active and its report has focus again, the selection shows, and it was kept
  // all along.
  list->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
  list->reportView()->setFocus();
  EXPECT_NE(pixel(*list, caption), base);
  EXPECT_TRUE(list->Items()[1]->Selected());
}

// The state images show the item's StateIndex before its caption; switched
// on, the check boxes take their place and the state images are dropped.
TEST(ListViewExInterfaz, StateImagesShowUntilCheckBoxesTakeTheirPlace) {
  auto list = makeList({ctString}, {{"a"}, {"b"}});
  list->Columns()[0]->setWidth(150);
  list->setItemFocused(nullptr);
  // Two state images: index 0 is green, index 1 is magenta.
  list->setStateImages({solid(Qt::green), solid(Qt::magenta)});
  TListItemEx* a = list->Items()[0];
  TListItemEx* b = list->Items()[1];
  a->setStateIndex(1);
  const QRect row = a->DisplayRect();
  // The state icon's x range gives the point at its centre, mapped to the viewport.
  const auto [left, right] = extentOf(*list, row, htOnStateIcon);
  ASSERT_GE(left, 0);
  const QPoint centre =
      list->reportView()->viewport()->mapFrom(list.get(), QPoint((left + right) / 2, row.center().y()));
  EXPECT_EQ(pixel(*list, centre), QColor(Qt::magenta));
  a->setStateIndex(0);
  EXPECT_EQ(pixel(*list, centre), QColor(Qt::green));
  EXPECT_EQ(partsAlong(*list, row), (std::vector<THitTests>{{htOnStateIcon}, {htOnLabel}}));
  // An item without a state image (or one past the list) starts with its caption.
  EXPECT_EQ(partsAlong(*list, b->DisplayRect()), std::vector<THitTests>{{htOnLabel}});
  // Index 2 is past the two images, so item b has no state part and starts with its label.
  b->setStateIndex(2);
  EXPECT_EQ(partsAlong(*list, b->DisplayRect()), std::vector<THitTests>{{htOnLabel}});

  // Check boxes empty the state image list, and the box drawn in its place is not green.
  list->setCheckboxes(true);
  EXPECT_TRUE(list->StateImages().isEmpty());
  EXPECT_NE(pixel(*list, centre), QColor(Qt::green));
  list->setCheckboxes(false);
  // With check boxes off again there are no state images, so only the label remains, while
  // StateIndex keeps its value 0.
  EXPECT_EQ(partsAlong(*list, a->DisplayRect()), std::vector<THitTests>{{htOnLabel}});
  EXPECT_EQ(a->StateIndex(), 0);
}

TEST(ListViewExInterfaz, GroupViewShowsItemsUnderTheirGroups) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}, {"sin grupo"}, {"d"}});
  TListGroups& groups = list->Groups();
  TListGroup* g0 = groups.Add();
  TListGroup* g1 = groups.Add();
  EXPECT_EQ(g0->GroupID(), 0);
  EXPECT_EQ(g1->GroupID(), 1);
  // Group ID 0 is already used by g0, so it is refused.
  EXPECT_THROW(g1->setGroupID(0), std::invalid_argument);
  g0->setHeader("Primero");
  g1->setHeader("Segundo");
  TListItems& it = list->Items();
  it[0]->setGroupID(0);
  it[1]->setGroupID(1);
  it[2]->setGroupID(0);
  // No group has ID 9, so this item belongs to none.
  it[3]->setGroupID(9);
  it[4]->setGroupID(1);
  list->setMultiSelect(true);
  it[4]->setSelected(true);
  QTreeView* report = list->reportView();
  // The captions the report shows, top to bottom.
  auto shown = [&] {
    QStringList out;
    for (int r = 0; r < report->model()->rowCount(); ++r) out << report->model()->index(r, 0).data().toString();
    return out;
  };
  // Row height of an item, used to tell header-carrying rows from plain ones.
  auto height = [&](int item) { return it[item]->DisplayRect().height(); };

  EXPECT_EQ(shown(), (QStringList{"a", "b", "c", "sin grupo", "d"}));
  const int plain = height(1);
  EXPECT_EQ(height(0), plain);

  list->setGroupView(true);
  // Lets the grouped layout settle before the heights are measured.
  QApplication::processEvents();
  // Each group's items together, in the groups' order; an item outside every
  // group is not shown; the first item of each group carries its header.
  EXPECT_EQ(shown(), (QStringList{"a", "c", "b", "d"}));
  // a and b each open a group, so each is taller by the header; c and d stay plain.
  EXPECT_GT(height(0), plain);
  EXPECT_EQ(height(2), plain);
  EXPECT_EQ(height(1), height(0));
  EXPECT_EQ(height(4), plain);
  // Three pixels into a's rectangle is on the header, not the item.
  EXPECT_EQ(list->GetHitTestInfoAt(5, it[0]->DisplayRect().top() + 3), THitTests{htNowhere});
  // Items keep their indexes and their selection; the report follows the items.
  EXPECT_EQ(it[4]->Index(), 4);
  EXPECT_TRUE(it[4]->Selected());
  EXPECT_EQ(list->GetItemAt(it[2]->DisplayRect().center().x(), it[2]->DisplayRect().center().y()), it[2]);
  it[2]->setSelected(true);
  // In the group view c is report row 1, after a.
  EXPECT_TRUE(report->selectionModel()->isSelected(report->model()->index(1, 0)));

  g1->setState({lgsCollapsible, lgsCollapsed});
  // Collapsing g1 hides b and d; d keeps its selection while hidden.
  EXPECT_EQ(shown(), (QStringList{"a", "c"}));
  EXPECT_TRUE(it[4]->Selected());  // hidden, still selected
  g1->setState({lgsNormal});
  // When g1 is expanded again, d is report row 3 and shows as selected there.
  EXPECT_TRUE(report->selectionModel()->isSelected(report->model()->index(3, 0)));
  // Without its header, a returns to plain height.
  g0->setState({lgsNoHeader});
  QApplication::processEvents();
  EXPECT_EQ(height(0), plain);
  g0->setState({lgsHidden});
  // Hiding g0 removes a and c; FindGroupID returns null for an ID no group has.
  EXPECT_EQ(shown(), (QStringList{"b", "d"}));
  EXPECT_EQ(groups.FindGroupID(1), g1);
  EXPECT_EQ(groups.FindGroupID(5), nullptr);

  // A group deleted takes its items out of the report.
  g0->setState({lgsNormal});
  // Deleting g0 leaves a and c without a group, so they stay out of the report until the group
  // view is turned off.
  groups.Delete(0);
  EXPECT_EQ(shown(), (QStringList{"b", "d"}));
  list->setGroupView(false);
  EXPECT_EQ(shown(), (QStringList{"a", "b", "c", "sin grupo", "d"}));
}

TEST(ListViewExInterfaz, IncrementalSearchStringUntilAPause) {
  auto list = makeList({ctString}, {{"alfa"}, {"beta"}});
  qint64 now = 1000;
  // The search timing is taken from this clock, so the test sets the pause by hand.
  list->Reloj = [&] { return now; };
  EXPECT_EQ(list->GetSearchString(), "");
  QTest::keyClick(list->reportView(), 'b');
  now += 100;
  QTest::keyClick(list->reportView(), 'e');
  EXPECT_EQ(list->GetSearchString(), "be");
  // One millisecond past the keyboard input interval, the string reads empty with no key pressed;
  // the next key starts a new one.
  now += QApplication::keyboardInputInterval() + 1;
  EXPECT_EQ(list->GetSearchString(), "");
  QTest::keyClick(list->reportView(), 'a');
  EXPECT_EQ(list->GetSearchString(), "a");
}

TEST(ListViewExInterfaz, SmallOperations) {
  auto list = makeList({ctString, ctNumber}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  list->setMultiSelect(true);
  // Text width in the control's font.
  EXPECT_EQ(list->StringWidth(""), 0);
  EXPECT_GT(list->StringWidth("MMMM"), list->StringWidth("M"));
  // Columns by index.
  EXPECT_EQ(list->GetColumnFromIndex(1), list->Columns()[1]);
  // Only two columns exist, so index 2 is out of range.
  EXPECT_THROW(list->GetColumnFromIndex(2), EListError);

  // The selection copied with its data.
  int datos = 0;
  // The data pointer is copied as the same address, not as the int it points to.
  list->Items()[2]->setData(&datos);
  list->Items()[0]->setSelected(true);
  list->Items()[2]->setSelected(true);
  TListViewEx destino;
  destino.AddItem("antes", nullptr);
  // The selected items a and c are appended, in order, after the item already in the target.
  list->CopySelection(destino);
  EXPECT_EQ(columnTexts(destino, 0), (QStringList{"antes", "a", "c"}));
  EXPECT_EQ(destino.Items()[2]->Data(), &datos);

  // A drag shows one item only.
  EXPECT_EQ(list->GetDragImages(), nullptr);
  list->ClearSelection();
  list->Items()[1]->setSelected(true);
  TDragImageList* drag = list->GetDragImages();
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->Width, 32);
  EXPECT_FALSE(drag->Image.isNull());
  EXPECT_LE(drag->Image.width(), 32);

  // Repainting a range of items.
  QSignalSpy changed(list->reportView()->model(), &QAbstractItemModel::dataChanged);
  // Three items: the range 1..9 is cut to rows 1..2 and signalled as one change.
  list->UpdateItems(1, 9);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
  // A start past the last item signals nothing.
  list->UpdateItems(5, 9);
  EXPECT_EQ(changed.size(), 1);
}

TEST(ListViewExInterfaz, OnCompareIsNeverRaised) {
  auto list = makeList({ctString}, {{"b"}, {"a"}});
  int calls = 0;
  list->OnCompare = [&](TCustomListViewEx*, TListItemEx*, TListItemEx*, std::intptr_t, int& compare) {
    ++calls;
    compare = 0;
  };
  int x = 0;
  list->AlphaSort();
  list->CustomSort();
  for (TSortType type : {stData, stBoth, stText}) {
    // Passing through stNone makes each setSortType a real change of sort type.
    list->setSortType(stNone);
    list->setSortType(type);
    // Data and caption are changed under each sort type, and the handler is still never called.
    list->Items()[0]->setData(&x);
    list->Items()[0]->setData(nullptr);
    list->Items()[1]->setCaption("z");
  }
  EXPECT_EQ(calls, 0);
}

TEST(ListViewExInterfaz, HotTrackSelectsTheItemTheMouseRestsOn) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}});
  // A hover time of 0 makes a resting mouse count at once.
  list->setHoverTime(0);
  QWidget* viewport = list->reportView()->viewport();
  const QPoint over = cell(*list, 1, 0).center();
  QTest::mouseMove(viewport, over);
  QTest::qWait(20);
  // Without hot tracking, resting on a row selects nothing.
  EXPECT_EQ(list->Selected(), nullptr);

  list->setHotTrack(true);
  // Moving away and back starts a fresh hover over row 1.
  QTest::mouseMove(viewport, cell(*list, 2, 0).center());
  QTest::mouseMove(viewport, over);
  // Retries for up to 2000 ms until the hover has selected the item.
  QTRY_COMPARE_WITH_TIMEOUT(list->Items()[1]->Selected(), true, 2000);
  EXPECT_TRUE(list->Items()[1]->Focused());
  EXPECT_EQ(list->SelCount(), 1);

  // The hot-track styles: a hand over the items, underlines hot or cold.
  QAbstractItemModel* model = list->reportView()->model();
  // The underline is read from the model's font for the row.
  auto underlined = [&](int row) { return model->index(row, 0).data(Qt::FontRole).value<QFont>().underline(); };
  EXPECT_FALSE(underlined(1));
  // With htUnderlineHot only the row under the mouse, row 0, is underlined, and the cursor over
  // the items is a pointing hand.
  list->setHotTrackStyles({htHandPoint, htUnderlineHot});
  QTest::mouseMove(viewport, cell(*list, 0, 0).center());
  QTRY_VERIFY_WITH_TIMEOUT(underlined(0), 2000);
  EXPECT_FALSE(underlined(1));
  EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
  // With htUnderlineCold it is the other way round: rows not under the mouse are underlined, and
  // the hand cursor goes.
  list->setHotTrackStyles({htUnderlineCold});
  EXPECT_FALSE(underlined(0));
  EXPECT_TRUE(underlined(1));
  EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);
  // Turning hot tracking off removes the underlines.
  list->setHotTrack(false);
  EXPECT_FALSE(underlined(1));
}

}  // namespace
