// The list view's item-list copy, column settings, sub-item objects and the
// target of a drag.

#include "ListViewExFixture.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

using listviewtest::columnTexts;
using listviewtest::makeList;

namespace {

// Caption and sub-items of every item, one text a row.
QStringList rowsOf(const TListViewEx& list) {
  // Each row joins the caption and the sub-item texts with '|', so an item "a" with sub-items "a1"
  // and "a2" gives "a|a1|a2". Comparing these lists checks order and contents at once without
  // comparing item pointers.
  QStringList rows;
  for (const TListItemEx* item : list.Items())
    rows << (QStringList{item->Caption()} + item->SubItems().Texts()).join('|');
  return rows;
}

// Runs the action and returns the message of an EListError it throws, or "no error" if it returns
// normally. Any other exception type passes through and fails the test.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EListError& error) {
    return error.what();
  }
  return "no error";
}

TEST(ListViewExOperaciones, AssignReplacesTheItemsByCopiesOfTheSource) {
  // The cases cover an empty source, an empty target, and a source longer and shorter than the
  // target, so Assign must both add and remove items.
  const struct {
    const char* name;
    std::vector<QStringList> source, target;
  } cases[] = {
      {"empty source onto items", {}, {{"x", "x1"}, {"y"}}},
      {"onto an empty list", {{"a", "a1", "a2"}, {"b"}}, {}},
      {"more items onto fewer", {{"a", "a1"}, {"b", "b1", "b2"}, {"c"}}, {{"x", "x1", "x2"}}},
      {"fewer items onto more", {{"a"}}, {{"x", "x1"}, {"y"}, {"z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = makeList({ctString, ctString, ctString}, c.source);
    auto target = makeList({ctString, ctString, ctString}, c.target);
    // Taken before the Assign, so the later check on the source also shows the copy left it
    // untouched.
    const QStringList before = rowsOf(*source);
    target->Items().Assign(source->Items());
    EXPECT_EQ(rowsOf(*target), before);
    EXPECT_EQ(rowsOf(*source), before);
    EXPECT_EQ(target->GetCount(), static_cast<int>(c.source.size()));
    // The report view's model must follow the item list. A mismatch here means the view was not
    // updated for the rows added or removed.
    EXPECT_EQ(target->reportView()->model()->rowCount(), target->GetCount());
    for (int i = 0; i < target->GetCount(); ++i) {
      // Different pointers at each index show the target got new items rather than sharing the
      // source's.
      EXPECT_NE(target->Items()[i], source->Items()[i]);
      EXPECT_EQ(target->reportView()->model()->index(i, 0).data().toString(), source->Items()[i]->Caption());
    }
  }
}

TEST(ListViewExOperaciones, AssignCopiesEveryPropertyOfEachItemAndTheirObjects) {
  auto source = makeList({ctString, ctString, ctString}, {{"a"}, {"b", "b1"}});
  int datos = 0, objeto = 0;
  TListItemEx* a = source->Items()[0];
  // AddObject stores the pointer beside its text. "a2", added with Add, gets a null object, which
  // the copy must keep.
  a->SubItems().AddObject("a1", &objeto);
  a->SubItems().Add("a2");
  a->SetSubItemImage(1, 4);
  a->setImageIndex(2);
  a->setStateIndex(1);
  a->setChecked(true);
  // Data and the sub-item object are raw pointers to locals. The copy is expected to hold the same
  // addresses.
  a->setData(&datos);
  a->setIndent(1);

  auto target = makeList({ctString, ctString, ctString}, {{"x"}});
  // A selected target item is set up so the test can show that replacing it leaves no selection
  // behind.
  target->Items()[0]->setSelected(true);
  target->Items().Assign(source->Items());
  ASSERT_EQ(target->GetCount(), 2);
  const TListItemEx* copy = target->Items()[0];
  EXPECT_EQ(copy->Caption(), "a");
  EXPECT_EQ(copy->SubItems().Texts(), (QStringList{"a1", "a2"}));
  EXPECT_EQ(copy->SubItems().Objects(0), &objeto);
  EXPECT_EQ(copy->SubItems().Objects(1), nullptr);
  EXPECT_EQ(copy->GetSubItemImage(1), 4);
  EXPECT_EQ(copy->ImageIndex(), 2);
  EXPECT_EQ(copy->StateIndex(), 1);
  EXPECT_TRUE(copy->Checked());
  EXPECT_EQ(copy->Data(), &datos);
  EXPECT_EQ(copy->Indent(), 1);
  // The second copy comes from "b", which was never checked, so the flag is copied per item and
  // not spread across the copies.
  EXPECT_FALSE(target->Items()[1]->Checked());
  // The items replaced took their selection with them.
  EXPECT_EQ(target->SelCount(), 0);

  // The copies stand on their own.
  a->setCaption("cambiado");
  // After the Assign, the source's caption and first sub-item are changed. The copy must not see
  // either change.
  a->SubItems().setStrings(0, "otro");
  EXPECT_EQ(copy->Caption(), "a");
  EXPECT_EQ(copy->SubItems()[0], "a1");

  // A list assigned to itself keeps its items.
  TListItemEx* first = target->Items()[0];
  // Self-assignment must keep the very same item objects. The pointer check would catch a rebuild,
  // even one that copied them back unchanged.
  target->Items().Assign(target->Items());
  EXPECT_EQ(target->GetCount(), 2);
  EXPECT_EQ(target->Items()[0], first);
}

TEST(ListViewExOperaciones, SubItemObjectsStayBesideTheirTexts) {
  auto list = makeList({ctString, ctString, ctString, ctString}, {{"a"}, {"b", "b1", "b2"}});
  int uno = 1, dos = 2, tres = 3;
  TSubItems& s = list->Items()[0]->SubItems();
  // Add and AddObject return the new index among the sub-items, starting at 0, not the column
  // number.
  EXPECT_EQ(s.AddObject("a1", &uno), 0);
  EXPECT_EQ(s.Add("a2"), 1);
  EXPECT_EQ(s.AddObject("a3", &dos), 2);
  // Column 3 shows the third sub-item, because column 0 holds the caption.
  EXPECT_EQ(list->reportView()->model()->index(0, 3).data().toString(), "a3");
  // Reads every object in order, so each step compares the whole parallel list of objects at once.
  const auto objects = [&s] {
    std::vector<void*> o;
    for (int i = 0; i < s.Count(); ++i) o.push_back(s.Objects(i));
    return o;
  };
  EXPECT_EQ(objects(), (std::vector<void*>{&uno, nullptr, &dos}));

  // Inserting at 0 shifts each object one place along with its text, and the new text "a0" gets a
  // null object.
  s.Insert(0, "a0");
  EXPECT_EQ(objects(), (std::vector<void*>{nullptr, &uno, nullptr, &dos}));
  // Index 2 is now "a2" with its null object. Removing it leaves &dos beside "a3".
  s.Delete(2);
  EXPECT_EQ(s.Texts(), (QStringList{"a0", "a1", "a3"}));
  EXPECT_EQ(objects(), (std::vector<void*>{nullptr, &uno, &dos}));
  s.setStrings(1, "uno");  // a rewritten text keeps its object
  s.setObjects(0, &tres);
  EXPECT_EQ(objects(), (std::vector<void*>{&tres, &uno, &dos}));

  // An out-of-range index raises EListError with the index in the message. This holds for reads
  // and writes, and for negative indexes.
  EXPECT_EQ(errorOf([&] { s.Objects(3); }), "List index out of bounds (3)");
  EXPECT_EQ(errorOf([&] { s.setObjects(-1, &uno); }), "List index out of bounds (-1)");

  // A column sort moves the objects, like the sub-item images, with their texts.
  list->setColumnSorted(true);
  // The first click on column 0 sorts by caption; the second click reverses that order.
  listviewtest::clickHeader(*list, 0);
  listviewtest::clickHeader(*list, 0);  // descending: b before a
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"b", "a"}));
  EXPECT_EQ(list->Items()[0]->SubItems().Texts(), (QStringList{"b1", "b2"}));
  EXPECT_EQ(list->Items()[0]->SubItems().Objects(0), nullptr);
  EXPECT_EQ(list->Items()[0]->SubItems().Objects(1), nullptr);
  // s was taken from the first row's item and now reads "b"'s sub-items. The reference follows the
  // row, not the texts that were in it.
  EXPECT_EQ(objects(), (std::vector<void*>{nullptr, nullptr}));
  EXPECT_EQ(list->Items()[1]->SubItems().Texts(), (QStringList{"a0", "uno", "a3"}));
  EXPECT_EQ(list->Items()[1]->SubItems().Objects(0), &tres);
  EXPECT_EQ(list->Items()[1]->SubItems().Objects(2), &dos);

  // Clear empties texts and objects together, so afterwards even index 0 is out of bounds.
  s.Clear();
  EXPECT_EQ(errorOf([&] { s.Objects(0); }), "List index out of bounds (0)");
}

// A copy that changes an item's caption or data sorts the list as the sort
// type asks, as setting the caption or the data does; so does a copy of a
// whole item list.
TEST(ListViewExOperaciones, AssignSortsAsTheSortTypeAsks) {
  int datos = 0;
  // Compares b with a, so it orders captions descending. CustomSort with it puts the list out of
  // the order a text sort would give.
  const auto reverse = [](TListItemEx* a, TListItemEx* b, std::intptr_t) { return b->Caption().compare(a->Caption()); };
  const struct {
    const char* name;
    TSortType sortType;
    const char* caption;  // of the item copied onto "b"
    bool data;            // whether it brings data
    QStringList expected;
  } cases[] = {
      {"caption under stText", stText, "c", false, {"a", "c", "d"}},
      {"caption under stBoth", stBoth, "c", false, {"a", "c", "d"}},
      {"caption under stData", stData, "c", false, {"d", "c", "a"}},
      {"data under stData", stData, "b", true, {"a", "b", "d"}},
      {"data under stBoth", stBoth, "b", true, {"a", "b", "d"}},
      {"data under stText", stText, "b", true, {"d", "b", "a"}},
      {"nothing new under stBoth", stBoth, "b", false, {"d", "b", "a"}},
      {"both under stNone", stNone, "c", true, {"d", "c", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is a one-item list. Its caption and, when the case asks, its data are what gets
    // copied onto "b".
    auto source = makeList({ctString}, {{QString::fromUtf8(c.caption)}});
    if (c.data) source->Items()[0]->setData(&datos);
    auto list = makeList({ctString}, {{"b"}, {"a"}, {"d"}});
    list->setSortType(c.sortType);
    // Starting from d, b, a, a sort triggered by the copy shows up as a change of order, while no
    // sort leaves "d" first.
    list->CustomSort(reverse);  // out of order, captions and data untouched
    ASSERT_EQ(columnTexts(*list, 0), (QStringList{"d", "b", "a"}));
    // Only a change the sort type watches triggers a sort. For example, "caption under stData"
    // keeps d, c, a. "nothing new under stBoth" copies the same caption "b" without data, so the
    // order stays d, b, a.
    list->Items()[1]->Assign(*source->Items()[0]);
    EXPECT_EQ(columnTexts(*list, 0), c.expected);

    // The whole list copied: its items come in their order, sorted when the
    // sort type takes captions or data.
    std::vector<TListItemEx*> all;  // a sort type may reorder them as they get their data
    // A snapshot of the pointers keeps each item visited exactly once, even if Items() changes
    // order during the loop.
    for (TListItemEx* item : list->Items()) all.push_back(item);
    for (TListItemEx* item : all) item->setData(&datos);
    // Sorted descending again, so the source list is out of order before the whole-list copy.
    list->CustomSort(reverse);
    QStringList sorted = columnTexts(*list, 0);
    std::sort(sorted.begin(), sorted.end());
    auto copy = makeList({ctString}, {});
    copy->setSortType(c.sortType);
    copy->Items().Assign(list->Items());
    // Under stNone the copy keeps the source's descending order. Every other sort type gives the
    // captions ascending.
    EXPECT_EQ(columnTexts(*copy, 0), c.sortType == stNone ? columnTexts(*list, 0) : sorted);
  }
}

TEST(ListViewExOperaciones, SetItemGivesAColumnTheSettingsOfAnother) {
  auto list = makeList({ctString, ctNumber}, {{"a", "1"}});
  // The target column gets tag 3 before SetItem, so the test can show that SetItem keeps the
  // target's own tag.
  list->Columns()[1]->setTag(3);
  // The model column belongs to a separate list, so the settings are copied from another control.
  TListViewEx otra;
  TListColumnEx* modelo = otra.Columns().Add();
  modelo->setCaption("Importe");
  modelo->setAlignment(taRightJustify);
  modelo->setImageIndex(2);
  modelo->setMinWidth(10);
  modelo->setMaxWidth(200);
  modelo->setWidth(90);
  modelo->setTag(7);
  modelo->setDataType(ctDate);

  // Copies caption, alignment, image, width limits and width onto column 1. The checks below show
  // it keeps the target's Tag (3) and DataType (ctNumber).
  list->Columns().SetItem(1, *modelo);
  const TListColumnEx* column = list->Columns()[1];
  EXPECT_EQ(column->Caption(), "Importe");
  EXPECT_EQ(column->Alignment(), taRightJustify);
  EXPECT_EQ(column->ImageIndex(), 2);
  EXPECT_EQ(column->MinWidth(), 10);
  EXPECT_EQ(column->MaxWidth(), 200);
  EXPECT_EQ(column->Width(), 90);
  EXPECT_EQ(column->Tag(), 3);
  EXPECT_EQ(column->DataType(), ctNumber);
  // Both the header model and the header section follow the copied caption and width.
  EXPECT_EQ(list->reportView()->model()->headerData(1, Qt::Horizontal).toString(), "Importe");
  EXPECT_EQ(list->reportView()->header()->sectionSize(1), 90);
  EXPECT_EQ(list->Columns()[0]->Caption(), "C0");

  // With two columns, index 2 is out of range just like -1 and 9. The checks after the loop show
  // no failed call added or changed a column.
  for (const int index : {2, -1, 9}) {
    EXPECT_EQ(errorOf([&] { list->Columns().SetItem(index, *modelo); }),
              "List index out of bounds (" + std::to_string(index) + ")");
  }
  EXPECT_EQ(list->Columns().Count(), 2);
  EXPECT_EQ(list->Columns()[0]->Caption(), "C0");
}

// Drag events as the platform delivers them to the report's rows.
class Arrastre {
 public:
  // One mime object, holding text, is shared by every event this helper sends, and it lives as
  // long as the helper.
  explicit Arrastre(TListViewEx& list) : list_(list), viewport_(list.reportView()->viewport()) { data_.setText("x"); }
  // Centre of row r's first cell in viewport coordinates, the coordinates the drag events are sent
  // in.
  QPoint row(int r) const { return list_.reportView()->visualRect(list_.reportView()->model()->index(r, 0)).center(); }
  // Whether the control lets the drag drop there.
  bool enter(const QPoint& at) {
    // Sent synchronously to the report's viewport. The return value is whether the control
    // accepted the proposed copy action.
    QDragEnterEvent e(at, Qt::CopyAction, &data_, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport_, &e);
    return e.isAccepted();
  }
  bool move(const QPoint& at) {
    QDragMoveEvent e(at, Qt::CopyAction, &data_, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport_, &e);
    return e.isAccepted();
  }
  void leave() {
    QDragLeaveEvent e;
    QApplication::sendEvent(viewport_, &e);
  }
  bool drop(const QPoint& at) {
    QDropEvent e(at, Qt::CopyAction, &data_, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport_, &e);
    return e.isAccepted();
  }
  // Maps a viewport point to the control's own coordinates, the ones OnDragDrop receives.
  QPoint inControl(const QPoint& at) const { return viewport_->mapTo(&list_, at); }

 private:
  TListViewEx& list_;
  QWidget* viewport_;
  QMimeData data_;
};

// Captions of the items whose DropTarget flag is set, in list order. This shows which rows carry
// the drop highlight.
QStringList highlighted(const TListViewEx& list) {
  QStringList captions;
  for (const TListItemEx* item : list.Items())
    if (item->DropTarget()) captions << item->Caption();
  return captions;
}

TEST(ListViewExOperaciones, DropTargetIsSetAndRead) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}});
  TListItems& it = list->Items();
  EXPECT_EQ(list->DropTarget(), nullptr);
  list->setDropTarget(it[0]);
  EXPECT_EQ(list->DropTarget(), it[0]);
  // Setting a second target moves the mark, so only "c" stays highlighted.
  list->setDropTarget(it[2]);
  EXPECT_EQ(list->DropTarget(), it[2]);
  EXPECT_EQ(highlighted(*list), QStringList{"c"});
  // GetNextItem from nullptr, filtered on isDropHilited, finds the same marked item.
  EXPECT_EQ(list->GetNextItem(nullptr, sdAll, {isDropHilited}), it[2]);
  // An item marked by itself is read too.
  list->setDropTarget(nullptr);
  // The flag is set on the item, not through the list, and the list's DropTarget still reports it.
  it[1]->setDropTarget(true);
  EXPECT_EQ(list->DropTarget(), it[1]);
  list->setDropTarget(nullptr);
  EXPECT_EQ(list->DropTarget(), nullptr);
  EXPECT_TRUE(highlighted(*list).isEmpty());
}

TEST(ListViewExOperaciones, DragOverMarksTheItemUnderTheMouse) {
  // Clears recorded dialogs, so the error check at the end sees only this test's message.
  testenv::dialogs().clear();
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}});
  TListItems& it = list->Items();
  Arrastre drag(*list);
  // 100 pixels below the last row's centre, past every item, for a drag over blank space.
  const QPoint blank(drag.row(2).x(), drag.row(2).y() + 100);

  // Without OnDragOver nothing may drop and nothing is marked.
  EXPECT_FALSE(drag.enter(drag.row(0)));
  EXPECT_FALSE(drag.move(drag.row(0)));
  drag.leave();
  EXPECT_EQ(list->DropTarget(), nullptr);

  std::vector<TDragState> states;
  // The handler finds accept already true and records each state. It refuses only over "c"; over
  // blank space GetItemAt gives null and the drag is accepted.
  list->OnDragOver = [&](TCustomListViewEx* sender, QObject*, int x, int y, TDragState state, bool& accept) {
    EXPECT_TRUE(accept);
    states.push_back(state);
    const TListItemEx* over = sender->GetItemAt(x, y);
    accept = !over || over->Caption() != "c";  // "c" takes no drop
  };
  EXPECT_TRUE(drag.enter(drag.row(0)));
  EXPECT_TRUE(drag.move(drag.row(0)));
  EXPECT_EQ(highlighted(*list), QStringList{"a"});
  drag.move(drag.row(1));
  EXPECT_EQ(highlighted(*list), QStringList{"b"});
  EXPECT_TRUE(drag.move(blank));  // over no item the target stays
  EXPECT_EQ(list->DropTarget(), it[1]);
  // Over "c" the handler refuses, so the move is rejected and no item stays highlighted.
  EXPECT_FALSE(drag.move(drag.row(2)));
  EXPECT_TRUE(highlighted(*list).isEmpty());
  drag.move(drag.row(1));
  drag.leave();  // the highlight goes, the target is kept
  EXPECT_TRUE(highlighted(*list).isEmpty());
  EXPECT_EQ(list->DropTarget(), it[1]);
  drag.enter(drag.row(1));
  drag.move(drag.row(1));  // back on the same item: marked again
  EXPECT_EQ(highlighted(*list), QStringList{"b"});

  TListItemEx* dropTarget = nullptr;
  QPoint dropAt;
  list->OnDragDrop = [&](TCustomListViewEx* sender, QObject*, int x, int y) {
    dropTarget = sender->DropTarget();
    dropAt = QPoint(x, y);
  };
  // The drop over "b" is accepted. OnDragDrop sees "b" as the target at the point in control
  // coordinates, and the target is cleared afterwards.
  EXPECT_TRUE(drag.drop(drag.row(1)));
  EXPECT_EQ(dropTarget, it[1]);
  EXPECT_EQ(dropAt, drag.inControl(drag.row(1)));
  EXPECT_EQ(list->DropTarget(), nullptr);
  EXPECT_TRUE(highlighted(*list).isEmpty());
  // After the handler is set there are five moves before the first leave: row 0, row 1, the blank
  // point, row 2 and row 1 again. The calls made without a handler recorded nothing, and the drop
  // ends the second drag with a leave state.
  const std::vector<TDragState> expected{dsDragEnter, dsDragMove,  dsDragMove,  dsDragMove, dsDragMove,
                                         dsDragMove,  dsDragLeave, dsDragEnter, dsDragMove, dsDragLeave};
  EXPECT_EQ(states, expected);

  // A drop where the drag may not drop does not reach OnDragDrop.
  dropTarget = nullptr;
  drag.enter(drag.row(2));
  drag.move(drag.row(2));
  // The move over "c" was refused, so the drop is rejected and OnDragDrop is not called.
  EXPECT_FALSE(drag.drop(drag.row(2)));
  EXPECT_EQ(dropTarget, nullptr);

  // The target kept after a leave goes with its item.
  drag.enter(drag.row(0));
  drag.move(drag.row(0));
  drag.leave();
  EXPECT_EQ(list->DropTarget(), it[0]);
  // it[0] is the kept target. Deleting it leaves DropTarget null instead of pointing at the
  // removed item.
  it.Delete(0);
  EXPECT_EQ(list->DropTarget(), nullptr);

  // A failure in the drop is reported, and the target is not kept.
  list->OnDragDrop = [](TCustomListViewEx*, QObject*, int, int) { throw std::runtime_error("no se pudo soltar"); };
  drag.enter(drag.row(0));
  drag.move(drag.row(0));
  // The drop still counts as accepted. The exception is caught and its message is shown as an
  // error dialog.
  EXPECT_TRUE(drag.drop(drag.row(0)));
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error), QStringList{"no se pudo soltar"});
  EXPECT_EQ(list->DropTarget(), nullptr);
  testenv::dialogs().clear();
}

}  // namespace
