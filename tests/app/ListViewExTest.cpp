// The list view's items, columns, check boxes, search and check operations.

#include "ListViewExFixture.h"
#include "support/TestEnv.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

using listviewtest::columnTexts;
using listviewtest::makeList;

namespace {

// Gathers the captions of checked items in list order, so expected lists must follow the items'
// order too; an empty result means no item is checked.
QStringList checkedCaptions(const TListViewEx& list) {
  QStringList captions;
  for (TListItemEx* item : list.Items())
    if (item->Checked()) captions << item->Caption();
  return captions;
}

// Same walk as checkedCaptions but for selection; the search tests compare its result with an
// empty list when nothing should be found.
QStringList selectedCaptions(const TListViewEx& list) {
  QStringList captions;
  for (TListItemEx* item : list.Items())
    if (item->Selected()) captions << item->Caption();
  return captions;
}

TEST(ListViewExTest, ViewShowsCaptionsSubItemsAndChecks) {
  auto list = makeList({ctString, ctNumber, ctDate}, {{"a", "1", "01/02/2024"}, {"b", "2"}});
  list->setCheckboxes(true);
  list->Items()[0]->setChecked(true);
  list->Columns()[1]->setAlignment(taRightJustify);
  // The report view's model is read directly, so these checks cover what the view shows, not only
  // what the item objects hold.
  const QAbstractItemModel* model = list->reportView()->model();
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "C1");
  EXPECT_EQ(model->index(0, 2).data().toString(), "01/02/2024");
  EXPECT_EQ(model->index(1, 2).data().toString(), "");  // no sub-item there: shown empty
  EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // The alignment is set on the column and read from a cell of row 1, so it reaches every row's
  // cell in that column.
  EXPECT_TRUE(model->index(1, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
  EXPECT_EQ(list->reportView()->header()->sectionSize(0), 50);

  // Reading past the lists raises the list's index error.
  EXPECT_THROW(list->Items()[2], EListError);
  EXPECT_THROW(list->Columns()[3], EListError);
  // The error text carries the index that was asked for: sub-item 1 of an item holding one
  // sub-item gives "(1)".
  try {
    (void)list->Items()[1]->SubItems()[1];
    ADD_FAILURE() << "no error";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (1)");
  }
}

TEST(ListViewExTest, ColumnProperties) {
  auto list = makeList({ctString, ctString}, {});
  TListColumnEx* source = list->Columns()[0];
  TListColumnEx* target = list->Columns()[1];
  EXPECT_EQ(target->DataType(), ctString);
  EXPECT_EQ(target->ImageIndex(), -1);
  source->setCaption("Fecha");
  source->setWidth(120);
  source->setAlignment(taCenter);
  source->setImageIndex(3);
  source->setTag(9);
  source->setDataType(ctDate);
  target->setTag(4);
  target->setDataType(ctNumber);
  // Assign copies caption, width, alignment and image index, but the target keeps its own Tag and
  // DataType: 4 and ctNumber stay, not 9 and ctDate.
  target->Assign(*source);
  EXPECT_EQ(target->Caption(), "Fecha");
  EXPECT_EQ(target->Width(), 120);
  EXPECT_EQ(target->Alignment(), taCenter);
  EXPECT_EQ(target->ImageIndex(), 3);
  EXPECT_EQ(target->Tag(), 4);
  EXPECT_EQ(target->DataType(), ctNumber);
  // A width set through the column reaches the header section of the same index.
  EXPECT_EQ(list->reportView()->header()->sectionSize(1), 120);

  // The limits clamp at once: the copied width of 120 drops to the maximum of 80, and a later
  // width of 10 rises to the minimum of 30.
  target->setMinWidth(30);
  target->setMaxWidth(80);
  EXPECT_EQ(target->Width(), 80);
  target->setWidth(10);
  EXPECT_EQ(target->Width(), 30);
  // Width follows the header back as well, so a drag of the divider is read as the column's width.
  list->reportView()->header()->resizeSection(1, 60);  // a user drags the divider
  EXPECT_EQ(target->Width(), 60);
}

TEST(ListViewExTest, CheckStatesWhenCheckBoxesAreSwitched) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}});
  list->Items()[0]->setChecked(true);
  list->setCheckboxes(true);  // switched on: every item starts unchecked
  EXPECT_TRUE(checkedCaptions(*list).isEmpty());

  list->Items()[1]->setChecked(true);
  list->setCheckboxes(false);  // switched off: states kept, no box shown
  EXPECT_EQ(checkedCaptions(*list), QStringList{"b"});
  // With boxes off the model gives no check-state value at all, not Qt::Unchecked.
  EXPECT_FALSE(list->reportView()->model()->index(1, 0).data(Qt::CheckStateRole).isValid());
  // States are kept only while the boxes stay off; switching them on again clears "b" too.
  list->setCheckboxes(true);
  EXPECT_TRUE(checkedCaptions(*list).isEmpty());

  // A click on a box reaches the item.
  QAbstractItemModel* model = list->reportView()->model();
  // setData with the check-state role answers true and changes the item, as a click on the box
  // would.
  EXPECT_TRUE(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(checkedCaptions(*list), QStringList{"c"});

  // In owner-data mode the check states are the program's: switching the
  // check boxes leaves them as they are.
  list->setCheckboxes(false);
  EXPECT_FALSE(list->OwnerData());
  // Here "c" keeps the state set through the model above and "a" is checked while boxes are off;
  // both survive every later switch while owner-data stays on.
  list->setOwnerData(true);
  list->Items()[0]->setChecked(true);
  list->setCheckboxes(true);
  EXPECT_EQ(checkedCaptions(*list), (QStringList{"a", "c"}));
  list->setCheckboxes(false);
  list->setCheckboxes(true);
  EXPECT_EQ(checkedCaptions(*list), (QStringList{"a", "c"}));
  // Back out of owner-data mode, one off-on switch clears every check again.
  list->setOwnerData(false);
  list->setCheckboxes(false);
  list->setCheckboxes(true);
  EXPECT_TRUE(checkedCaptions(*list).isEmpty());
}

TEST(ListViewExTest, CheckOperations) {
  auto list = makeList({ctString}, {{"a"}, {"b"}, {"c"}, {"d"}});
  list->setCheckboxes(true);
  // Multi-select lets items 1 and 3 be selected together, so marcarDesmarcarSeleccionadosEx acts
  // on two items while marcarDesmarcarTodosEx acts on all four regardless of selection.
  list->setMultiSelect(true);
  list->marcarDesmarcarTodosEx(true);
  EXPECT_EQ(checkedCaptions(*list), (QStringList{"a", "b", "c", "d"}));
  list->Items()[1]->setSelected(true);
  list->Items()[3]->setSelected(true);
  list->marcarDesmarcarSeleccionadosEx(false);
  EXPECT_EQ(checkedCaptions(*list), (QStringList{"a", "c"}));
  list->marcarDesmarcarSeleccionadosEx(true);
  EXPECT_EQ(checkedCaptions(*list), (QStringList{"a", "b", "c", "d"}));
  list->marcarDesmarcarTodosEx(false);
  EXPECT_TRUE(checkedCaptions(*list).isEmpty());
}

// Column 0 searches captions and column k searches sub-item k-1: "MM" in column 2 finds "gamma",
// and "UATR" in column 1 finds "cuatro", both by letters of a-z with case ignored.
TEST(ListViewExTest, SearchSelectsTheFirstItemContainingTheText) {
  const std::vector<QStringList> rows{
      {"xyz", "uno", "alfa"}, {"xABCx", "dos", "beta"}, {"aBc", "tres", "gamma"}, {"\u00e9t\u00e9", "cuatro"}};
  const struct {
    int column;
    const char* text;
    const char* found;  // null: nothing
  } cases[] = {
      {0, "abc", "xABCx"},          {0, "ABC", "xABCx"},      {0, "bC", "xABCx"},
      {2, "MM", "aBc"},             {1, "UATR", "\u00e9t\u00e9"}, {0, "zzz", nullptr},
      {0, "", nullptr},             {3, "a", nullptr},        {7, "", nullptr},
      // Letters outside a-z match only in the same case.
      {0, "\u00c9", nullptr},       {0, "\u00e9T", "\u00e9t\u00e9"},
  };
  // Each case builds a new list so that a selection left by an earlier search cannot count as
  // found.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + c.text);
    auto list = makeList({ctString, ctString, ctString}, rows);
    list->buscarEnListViewEx(c.column, QString::fromUtf8(c.text));
    EXPECT_EQ(selectedCaptions(*list), c.found ? QStringList{QString::fromUtf8(c.found)} : QStringList{});
  }
}

// Two hundred rows put the found item outside the first screen, so the checks show the search
// scrolls it into view.
TEST(ListViewExTest, SearchKeepsOtherSelectionsAndShowsTheItem) {
  std::vector<QStringList> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({QStringLiteral("item %1").arg(i)});
  auto list = makeList({ctString}, rows);
  list->setMultiSelect(true);
  list->Items()[0]->setSelected(true);
  list->buscarEnListViewEx(0, "ITEM 199");
  // With multi-select on, the search adds its item to the selection instead of replacing item 0.
  EXPECT_EQ(selectedCaptions(*list), (QStringList{"item 0", "item 199"}));
  EXPECT_TRUE(list->rect().intersects(list->Items()[199]->DisplayRect()));
  EXPECT_NE(list->TopItem(), list->Items()[0]);
}

TEST(ListViewExTest, SearchFailsOnAMissingSubItemOrANegativeColumn) {
  auto list = makeList({ctString, ctString}, {{"a"}, {"b", "x"}});
  // Row 0 has no sub-item for column 1, so the error comes before row 1, which would match.
  EXPECT_THROW(list->buscarEnListViewEx(1, "x"), EListError);
  try {
    // Column -1 is read as sub-item -2, one less than the column, hence the index in the message.
    list->buscarEnListViewEx(-1, "a");
    ADD_FAILURE() << "no error";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (-2)");
  }
  // No item is selected after either failure.
  EXPECT_EQ(list->SelCount(), 0);
}

TEST(ListViewExTest, SingleSelectionKeepsOneItem) {
  auto list = makeList({ctString}, {{"a"}, {"b"}});
  std::vector<std::pair<QString, bool>> events;
  list->OnSelectItem = [&](TCustomListViewEx*, TListItemEx* item, bool selected) {
    events.emplace_back(item->Caption(), selected);
  };
  list->Items()[0]->setSelected(true);
  list->buscarEnListViewEx(0, "b");
  EXPECT_EQ(selectedCaptions(*list), QStringList{"b"});
  EXPECT_EQ(list->Selected(), list->Items()[1]);
  // Deselection of "a" is announced before "b" is selected, so a handler sees at most one item
  // selected at a time.
  const std::vector<std::pair<QString, bool>> expected{{"a", true}, {"a", false}, {"b", true}};
  EXPECT_EQ(events, expected);
}

TEST(ListViewExTest, DefaultComparisonSortsTheItemsByCaption) {
  auto list = makeList({ctString}, {{"b"}, {"B"}, {"a"}, {"b"}});
  list->setMultiSelect(true);
  TListItemEx* firstB = list->Items()[0];
  TListItemEx* secondB = list->Items()[3];
  firstB->setSelected(true);
  // The comparison is by code unit, so "B" sorts before "a"; equal captions keep their order,
  // putting firstB at index 2 and secondB at 3.
  EXPECT_TRUE(list->AlphaSort());
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"B", "a", "b", "b"}));
  // The item objects move, their selection with them; equal ones keep their order.
  EXPECT_EQ(list->Items()[2], firstB);
  EXPECT_EQ(list->Items()[3], secondB);
  EXPECT_TRUE(firstB->Selected());
  EXPECT_EQ(list->SelCount(), 1);

  // The last argument reaches the comparison as reverse: 1 sorts descending, ignoring case, and
  // the three equal "b"s keep the order "B", "b", "b".
  list->CustomSort([](TListItemEx* a, TListItemEx* b, std::intptr_t reverse) {
    const int order = QString::compare(a->Caption(), b->Caption(), Qt::CaseInsensitive);
    return reverse ? -order : order;
  }, 1);
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"B", "b", "b", "a"}));

  // A sort type keeps the order as captions change.
  list->setSortType(stText);
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"B", "a", "b", "b"}));
  list->Items()[1]->setCaption("c");
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"B", "b", "b", "c"}));
}

// A comparison that does not answer the same way twice (one that reads
// state changing during the sort, or answers at random) cannot break the
// list: the sort ends, and every item is still there, once.
TEST(ListViewExTest, ACustomSortWithAnInconsistentComparisonLosesNoItem) {
  std::vector<QStringList> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({QString::number(i)});
  auto list = makeList({ctString}, rows);
  // Items are compared by address, so the check proves no item was lost, duplicated or replaced,
  // not only that the count held.
  std::set<TListItemEx*> antes;
  for (TListItemEx* item : list->Items()) antes.insert(item);
  int llamadas = 0;
  // A fixed seed makes the random case give the same answers on every run.
  std::mt19937 azar(2024);
  std::uniform_int_distribution<int> respuesta(-1, 1);
  const struct {
    const char* name;
    TCustomListViewEx::TLVCompare compare;
  } cases[] = {
      {"first not less, then always less",
       [&](TListItemEx*, TListItemEx*, std::intptr_t) { return llamadas++ == 0 ? 1 : -1; }},
      {"alternating", [&](TListItemEx*, TListItemEx*, std::intptr_t) { return llamadas++ % 2 ? -1 : 1; }},
      {"at random", [&](TListItemEx*, TListItemEx*, std::intptr_t) { return respuesta(azar); }},
      {"always less", [](TListItemEx*, TListItemEx*, std::intptr_t) { return -1; }},
      {"reads the captions it changes",
       [&](TListItemEx* a, TListItemEx* b, std::intptr_t) {
         // Each call rewrites a's caption to a count modulo 7, so the same pair compares
         // differently on each call and every caption ends up changed.
         a->setCaption(QString::number(++llamadas % 7));
         return a->Caption().toInt() - b->Caption().toInt();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    llamadas = 0;
    // CustomSort still reports success for every one of these comparisons; only a change to the
    // items makes it answer false.
    EXPECT_TRUE(list->CustomSort(c.compare));
    std::set<TListItemEx*> despues;
    for (TListItemEx* item : list->Items()) despues.insert(item);
    EXPECT_EQ(list->Items().Count(), 300);
    EXPECT_EQ(despues, antes);
  }
  // Captions are reset to 299 down to 0, so after the honest sort "0" must come first and "299"
  // last.
  for (int i = 0; i < 300; ++i) list->Items()[i]->setCaption(QString::number(299 - i));
  // An honest comparison still sorts.
  list->CustomSort(
      [](TListItemEx* a, TListItemEx* b, std::intptr_t) { return a->Caption().toInt() - b->Caption().toInt(); });
  EXPECT_EQ(list->Items()[0]->Caption(), "0");
  EXPECT_EQ(list->Items()[299]->Caption(), "299");
}

// A comparison that adds, deletes or clears items: the items it was handed
// may be gone, so it is not called again; the sort says it did not sort and
// the items left keep the order they had.
TEST(ListViewExTest, ACustomSortStopsWhenItsComparisonChangesTheItems) {
  const struct {
    const char* name;
    // The call number, counted from 1, at which the change runs; it runs after that call's result
    // is computed.
    int changeAtCall;
    std::function<void(TListViewEx&, TListItemEx* a, TListItemEx* b)> change;
    QStringList left;
  } cases[] = {
      {"deletes the first item it is handed", 1, [](TListViewEx&, TListItemEx* a, TListItemEx*) { a->Delete(); },
       {"e", "a", "d", "b"}},
      {"deletes another item, later", 4,
       [](TListViewEx& list, TListItemEx*, TListItemEx*) { list.Items().Delete(0); }, {"c", "a", "d", "b"}},
      {"clears the list", 2, [](TListViewEx& list, TListItemEx*, TListItemEx*) { list.Items().Clear(); }, {}},
      {"adds an item", 3, [](TListViewEx& list, TListItemEx*, TListItemEx*) { list.Items().Add()->setCaption("z"); },
       {"e", "c", "a", "d", "b", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = makeList({ctString}, {{"e"}, {"c"}, {"a"}, {"d"}, {"b"}});
    int llamadas = 0;
    int llamadasDespues = 0;
    bool ajeno = false;
    const bool ordenado = list->CustomSort([&](TListItemEx* a, TListItemEx* b, std::intptr_t) {
      // Whether the items handed over are still in the list is known by
      // their addresses alone; then they are read, as any comparison does
      // (the sanitizer run tells a read of a deleted one).
      if (list->Items().IndexOf(a) < 0 || list->Items().IndexOf(b) < 0) ajeno = true;
      // llamadasDespues counts calls after the change; it must stay 0, since the comparison is
      // never called once the items changed.
      if (++llamadas > c.changeAtCall) ++llamadasDespues;
      const int orden = a->Caption().compare(b->Caption());
      if (llamadas == c.changeAtCall) c.change(*list, a, b);
      return orden;
    });
    EXPECT_FALSE(ordenado);
    EXPECT_FALSE(ajeno) << "the comparison was handed an item no longer in the list";
    EXPECT_EQ(llamadasDespues, 0);
    EXPECT_EQ(columnTexts(*list, 0), c.left);
    // An honest comparison afterwards sorts as usual.
    EXPECT_TRUE(list->CustomSort(
        [](TListItemEx* a, TListItemEx* b, std::intptr_t) { return a->Caption().compare(b->Caption()); }));
    // The honest sort afterwards works on what is left, which for the cleared list is no item at
    // all.
    QStringList sorted = c.left;
    sorted.sort();
    EXPECT_EQ(columnTexts(*list, 0), sorted);
  }
}

// As the platform's search, FindCaption ignores the case of every letter,
// not only of a to z.
TEST(ListViewExTest, FindCaptionIgnoresTheCaseOfEveryLetter) {
  auto list =
      makeList({ctString}, {{"otro"}, {"\u00e9t\u00e9"}, {"\u00d1and\u00fa azul"}, {"\u03a3\u03bf\u03c6\u03af\u03b1"}});
  const struct {
    const char* value;
    bool partial;
    int found;  // -1: none
  } cases[] = {
      {"\u00c9T\u00c9", false, 1},
      {"\u00e9t\u00e9", false, 1},
      {"\u00c9t", true, 1},
      {"\u00f1AND\u00da AZUL", false, 2},
      {"\u00f1and\u00da", true, 2},
      {"\u00f1and\u00da", false, -1},
      {"\u03c3\u03bf\u03c6\u03af\u03b1", false, 3},
      {"\u03a3\u039f", true, 3},
      {"ete", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TListItemEx* found = list->FindCaption(0, QString::fromUtf8(c.value), c.partial, true, false);
    EXPECT_EQ(found, c.found < 0 ? nullptr : list->Items()[c.found]);
  }
}

TEST(ListViewExTest, FindAndDelete) {
  auto list = makeList({ctString}, {{"Uno"}, {"dos"}, {"uno bis"}});
  int data = 0;
  list->Items()[2]->setData(&data);
  EXPECT_EQ(list->FindCaption(0, "UNO", false, true, false), list->Items()[0]);
  // The start item is skipped when the fourth argument is false, so the search from 0 passes "Uno"
  // and finds "uno bis".
  EXPECT_EQ(list->FindCaption(0, "uno", true, false, false), list->Items()[2]);
  EXPECT_EQ(list->FindCaption(2, "dos", false, true, false), nullptr);
  // Starting at item 2, "dos" lies before the start and is found only when the last argument lets
  // the search go round to the beginning.
  EXPECT_EQ(list->FindCaption(2, "dos", false, true, true), list->Items()[1]);
  // FindData matches by the Data pointer, not by any text.
  EXPECT_EQ(list->FindData(0, &data, true, false), list->Items()[2]);

  list->setMultiSelect(true);
  list->Items()[0]->setSelected(true);
  list->Items()[2]->setSelected(true);
  // DeleteSelected removes items 0 and 2 together, leaving "dos"; Delete on an item then removes
  // that item itself.
  list->DeleteSelected();
  EXPECT_EQ(columnTexts(*list, 0), QStringList{"dos"});
  list->Items()[0]->Delete();
  EXPECT_EQ(list->Items().Count(), 0);
}

}  // namespace
