// Typed columns: how cells are read, and the sort a header click starts.

#include "ListViewExFixture.h"
#include "support/TestEnv.h"

#include <QGuiApplication>
#include <QLocale>
#include <algorithm>
#include <gtest/gtest.h>

using listviewtest::clickHeader;
using listviewtest::columnTexts;
using listviewtest::makeList;

namespace {

TEST(ListViewExConversionTest, NumberOfText) {
  const struct {
    const char* text;
    double number;
  } cases[] = {
      {"", 0},          {"12", 12},       {"  12.5", 12.5},  {"-3", -3},    {"+4", 4},
      {".5", 0.5},      {"5.", 5},        {"1.5e2", 150},    {"1E-1", 0.1}, {"2e+1", 20},
      // Texts that do not read whole: the digits before the stop, "." and sign dropped.
      {"12 kg", 12},    {"1.5 m", 15},    {"-3 x", 3},       {"n/a", 0},    {"1e", 1},
      {"1.5e", 15},     {"1e5x", 1},      {"12abc34", 12},   {"1.2.3", 12}, {"1,500.25", 1},
      {"12 ", 12},      {".", 0},         {"-", 0},          {"   ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ListViewTextToNumber(QString::fromUtf8(c.text)), c.number);
  }
}

// Day, month and year in the order of the process's short date format, with
// its separator; blanks around the numbers; a year of one or two digits in
// the hundred years from fifty before the current one; no year: this year.
TEST(ListViewExConversionTest, DateOfText) {
  const QDate dayZero(1899, 12, 30);
  const struct {
    const char* format;
    char separator;
    QDate today;
    const char* text;
    QDate date;
  } cases[] = {
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "05/01/2024", {2024, 1, 5}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "5/1/2024", {2024, 1, 5}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, " 31/12/2023 ", {2023, 12, 31}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "5 / 1 / 2024", {2024, 1, 5}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "29/02/2024", {2024, 2, 29}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/0800", {800, 1, 1}},
      // Leading zeros are digits like any other.
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "001/1/2024", {2024, 1, 1}},
      // Two digits: 1975 to 2074 in 2025, 1951 to 2050 in 2001.
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/24", {2024, 1, 1}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "01/01/50", {2050, 1, 1}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "01/01/74", {2074, 1, 1}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/75", {1975, 1, 1}},
      {"dd/MM/yyyy", '/', {2001, 3, 1}, "01/01/50", {2050, 1, 1}},
      {"dd/MM/yyyy", '/', {2001, 3, 1}, "01/01/51", {1951, 1, 1}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/0024", {24, 1, 1}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/0", {2000, 1, 1}},
      // Day and month only: this year. A last separator may follow the year.
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "5/1", {2025, 1, 5}},
      {"dd/MM/yyyy", '/', {2031, 6, 15}, "5/1", {2031, 1, 5}},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/2024/", {2024, 1, 1}},
      // Not a date in that format: day 0.
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "29/02/2023", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "01/13/2024", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "n/a", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "2024-01-05", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "05.01.2024", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/2024 10:00", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1//2024", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/12345", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/2024/1", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "0/1/2024", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "5", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "5/1/", dayZero},
      {"dd/MM/yyyy", '/', {2025, 6, 15}, "1/1/0000", dayZero},
      // Other orders and separators.
      {"M/d/yy", '/', {2025, 6, 15}, "05/01/2024", {2024, 5, 1}},
      {"M/d/yy", '/', {2025, 6, 15}, "12/31", {2025, 12, 31}},
      {"dd.MM.yyyy", '.', {2025, 6, 15}, "05.01.2024", {2024, 1, 5}},
      {"dd.MM.yyyy", '.', {2025, 6, 15}, "05/01/2024", dayZero},
      {"yyyy-MM-dd", '-', {2025, 6, 15}, "2024-01-05", {2024, 1, 5}},
      {"yyyy-MM-dd", '-', {2025, 6, 15}, "24-01-05", {2024, 1, 5}},
      {"yyyy-MM-dd", '-', {2025, 6, 15}, "01-05", {2025, 1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.text);
    const listviewtest::DateSettings settings(QString::fromLatin1(c.format), QLatin1Char(c.separator), c.today);
    EXPECT_EQ(ListViewTextToDate(QString::fromUtf8(c.text)), c.date);
  }
}

// Without settings of its own, a date column reads the process's locale and
// clock.
TEST(ListViewExConversionTest, DateSettingsFollowTheLocale) {
  const QLocale before;
  const struct {
    QLocale locale;
    QChar separator;
    const char* text;
    QDate date;
  } cases[] = {
      {QLocale(QLocale::Spanish, QLocale::Uruguay), u'/', "05/01/2024", {2024, 1, 5}},
      {QLocale(QLocale::English, QLocale::UnitedStates), u'/', "05/01/2024", {2024, 5, 1}},
      {QLocale(QLocale::German, QLocale::Germany), u'.', "05.01.2024", {2024, 1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    QLocale::setDefault(c.locale);
    const TListViewDateSettings s = ListViewDateSettings();
    EXPECT_EQ(s.ShortDateFormat, c.locale.dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(s.DateSeparator, c.separator);
    EXPECT_EQ(s.Today, QDate::currentDate());
    EXPECT_EQ(ListViewTextToDate(QString::fromUtf8(c.text)), c.date);
  }
  QLocale::setDefault(before);
}

// Column 1 holds the values; every case starts from the rows as given and
// clicks the header of column 1 `clicks` times.
TEST(ListViewExSortTest, HeaderClicksSortByTheColumnsType) {
  const struct {
    const char* name;
    TColumnType type;
    QStringList values;
    int clicks;
    QStringList expected;
  } cases[] = {
      {"text by code unit", ctString, {"b", "B", "a", "10", "9"}, 1, {"10", "9", "B", "a", "b"}},
      {"text reversed", ctString, {"b", "B", "a", "10", "9"}, 2, {"b", "a", "B", "9", "10"}},
      {"text back to ascending", ctString, {"b", "B", "a", "10", "9"}, 3, {"10", "9", "B", "a", "b"}},
      {"integers", ctNumber, {"10", "9", "100", "-5"}, 1, {"-5", "9", "10", "100"}},
      // Empty and unreadable cells count as 0 (among equal values of other
      // texts the first reached stays); "1.5 m" counts as 15.
      {"numbers", ctNumber, {"999", "1,500.25", "", "1.5 m", "-2", "n/a"}, 1,
       {"-2", "", "n/a", "1.5 m", "999", "1,500.25"}},
      {"numbers reversed", ctNumber, {"999", "1,500.25", "", "1.5 m", "-2", "n/a"}, 2,
       {"1,500.25", "999", "1.5 m", "n/a", "", "-2"}},
      {"floats", ctNumber, {"2.5", "2.25", "1e1", "-0.5"}, 1, {"-0.5", "2.25", "2.5", "1e1"}},
      // Empty, unreadable and impossible dates are 30 December 1899.
      {"dates", ctDate, {"05/01/2024", "31/12/2023", "", "n/a", "1/1/2024", "29/02/2023"}, 1,
       {"", "n/a", "29/02/2023", "31/12/2023", "1/1/2024", "05/01/2024"}},
      {"dates reversed", ctDate, {"05/01/2024", "31/12/2023", "", "n/a", "1/1/2024", "29/02/2023"}, 2,
       {"05/01/2024", "1/1/2024", "31/12/2023", "29/02/2023", "n/a", ""}},
  };
  const listviewtest::DateSettings dates(QStringLiteral("dd/MM/yyyy"), u'/', QDate(2025, 6, 15));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QStringList> rows;
    for (const QString& value : c.values) rows.push_back({QStringLiteral("row ") + value, value});
    auto list = makeList({ctString, c.type}, rows);
    list->setColumnSorted(true);
    for (int k = 0; k < c.clicks; ++k) clickHeader(*list, 1);
    EXPECT_EQ(columnTexts(*list, 1), c.expected);
    // Contents move with their rows.
    for (TListItemEx* item : list->Items()) EXPECT_EQ(item->Caption(), QStringLiteral("row ") + item->SubItems()[0]);
  }
}

TEST(ListViewExSortTest, IdenticalTextsChangePlacesAtEverySort) {
  auto list = makeList({ctString, ctString}, {{"X", "a"}, {"Y", "a"}, {"Z", "b"}});
  list->setColumnSorted(true);
  clickHeader(*list, 1);
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"Y", "X", "Z"}));
  clickHeader(*list, 1);
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"Z", "Y", "X"}));
}

TEST(ListViewExSortTest, AnotherColumnSortsAscendingAndLosesTheOldHeaderImage) {
  auto list = makeList({ctString, ctNumber, ctString}, {{"a", "2", "y"}, {"b", "1", "z"}, {"c", "3", "x"}});
  list->setColumnSorted(true);
  clickHeader(*list, 0);  // the first click on the first column sorts ascending
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"a", "b", "c"}));
  clickHeader(*list, 1);
  clickHeader(*list, 1);
  EXPECT_EQ(columnTexts(*list, 1), (QStringList{"3", "2", "1"}));
  list->Columns()[1]->setImageIndex(7);
  clickHeader(*list, 2);
  EXPECT_EQ(columnTexts(*list, 2), (QStringList{"x", "y", "z"}));
  EXPECT_EQ(list->Columns()[1]->ImageIndex(), -1);
  EXPECT_EQ(list->Columns()[2]->ImageIndex(), -1);  // no image is ever set for the direction

  // Setting the switch marks the last sort ascending: the same column now goes down.
  list->setColumnSorted(true);
  clickHeader(*list, 2);
  EXPECT_EQ(columnTexts(*list, 2), (QStringList{"z", "y", "x"}));
}

TEST(ListViewExSortTest, ClicksThatDoNotSort) {
  const QStringList unsorted{"b", "c", "a"};
  const std::vector<QStringList> rows{{"b"}, {"c"}, {"a"}};

  {  // sorting off
    auto list = makeList({ctString}, rows);
    clickHeader(*list, 0);
    EXPECT_EQ(columnTexts(*list, 0), unsorted);
  }
  {  // header clicks off: the click never reaches the control
    auto list = makeList({ctString}, rows);
    list->setColumnSorted(true);
    list->setColumnClick(false);
    clickHeader(*list, 0);
    EXPECT_EQ(columnTexts(*list, 0), unsorted);
  }
  {  // the event replaces the sort
    auto list = makeList({ctString, ctString}, {{"b", "1"}, {"a", "2"}});
    list->setColumnSorted(true);
    std::vector<int> clicked;
    list->OnColumnClick = [&](TCustomListViewEx* sender, TListColumnEx* column) {
      EXPECT_EQ(sender, list.get());
      clicked.push_back(column->Index());
    };
    clickHeader(*list, 1);
    EXPECT_EQ(clicked, std::vector<int>{1});
    EXPECT_EQ(columnTexts(*list, 0), (QStringList{"b", "a"}));
  }
  {  // outside the report view nothing changes, the direction included
    auto list = makeList({ctString}, rows);
    list->setColumnSorted(true);
    list->setViewStyle(vsList);
    emit list->reportView()->header()->sectionClicked(0);
    EXPECT_EQ(columnTexts(*list, 0), unsorted);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    list->setViewStyle(vsReport);
    clickHeader(*list, 0);
    EXPECT_EQ(columnTexts(*list, 0), (QStringList{"a", "b", "c"}));
  }
}

TEST(ListViewExSortTest, SortingAnEmptyListStillSetsTheDirection) {
  auto list = makeList({ctString}, {});
  list->setColumnSorted(true);
  clickHeader(*list, 0);  // ascending, on no items
  for (const char* caption : {"a", "c", "b"}) list->Items().Add()->setCaption(QString::fromUtf8(caption));
  clickHeader(*list, 0);
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"c", "b", "a"}));
}

TEST(ListViewExSortTest, ItemWithoutTheSubItemStopsTheSortWithAClearError) {
  testenv::dialogs().clear();
  auto list = makeList({ctString, ctString}, {{"a", "2"}, {"b"}, {"c", "1"}});
  list->setColumnSorted(true);
  clickHeader(*list, 1);
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error),
            QStringList{"List index out of bounds (0)"});
  // Neither the hourglass nor the update bracket outlive the failure.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(list->updatesEnabled());
  list->Items()[1]->SubItems().Add("3");
  clickHeader(*list, 1);  // same column again: descending
  EXPECT_EQ(columnTexts(*list, 1), (QStringList{"3", "2", "1"}));
  testenv::dialogs().clear();
}

TEST(ListViewExSortTest, RemovingTheSortedColumnDoesNotBreakLaterSorts) {
  testenv::dialogs().clear();
  auto list = makeList({ctString, ctString, ctString}, {{"b", "x", "2"}, {"a", "y", "1"}});
  list->setColumnSorted(true);
  clickHeader(*list, 2);
  list->Columns().Delete(2);
  clickHeader(*list, 0);
  EXPECT_TRUE(testenv::dialogs().messages(platform::DialogKind::Error).isEmpty());
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"a", "b"}));
}

// The selection moves with the texts, and the program hears of it: a program
// that deletes an item then stops the sort where it stands, the exchanges
// made so far kept, and no item is read or written after it was deleted.
TEST(ListViewExSortTest, AnItemDeletedWhileTheSortMovesTheSelectionStopsTheSort) {
  const struct {
    const char* name;
    int deleted;  // the item deleted at the first selection change
    QStringList left;
  } cases[] = {
      {"the item the first is exchanged with", 1, {"a", "b"}},
      {"an item the sort has not reached", 2, {"a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::dialogs().clear();
    auto list = makeList({ctString}, {{"c"}, {"a"}, {"b"}});
    list->Items()[0]->setSelected(true);
    int avisos = 0;
    list->OnSelectItem = [&](TCustomListViewEx*, TListItemEx*, bool) {
      if (avisos++ == 0) list->Items().Delete(c.deleted);
    };
    list->setColumnSorted(true);
    clickHeader(*list, 0);
    EXPECT_GT(avisos, 0);
    EXPECT_TRUE(testenv::dialogs().messages(platform::DialogKind::Error).isEmpty());
    EXPECT_EQ(columnTexts(*list, 0), c.left);
    // The next click sorts what is left (the same column: descending).
    list->OnSelectItem = nullptr;
    clickHeader(*list, 0);
    QStringList sorted = c.left;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    EXPECT_EQ(columnTexts(*list, 0), sorted);
  }
}

TEST(ListViewExSortTest, AutomaticSortStaysOutOfTheColumnSort) {
  auto list = makeList({ctString, ctNumber}, {{"a", "3"}, {"b", "1"}, {"c", "2"}});
  list->setSortType(stBoth);
  list->setColumnSorted(true);
  clickHeader(*list, 1);
  EXPECT_EQ(columnTexts(*list, 1), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(columnTexts(*list, 0), (QStringList{"b", "c", "a"}));
}

// Rows of different lengths, with objects and images beside some sub-items:
// a sort by any column moves every row whole.
TEST(ListViewExSortTest, SortMovesWholeRowsWithTheirSubItemObjectsAndImages) {
  int objetos[4] = {};
  struct Row {
    QString caption;
    QStringList texts;
    std::vector<void*> objects;
    std::vector<int> images;
  };
  const std::vector<Row> rows{
      {"c", {"3", "c2", "c3"}, {&objetos[0], nullptr, &objetos[1]}, {4, -1, 6}},
      {"a", {"1"}, {&objetos[2]}, {7}},
      {"d", {"4", "d2"}, {nullptr, &objetos[3]}, {-1, 9}},
      {"b", {"2"}, {nullptr}, {-1}},
  };
  const struct {
    const char* name;
    int column;
    int clicks;
    QStringList order;
  } cases[] = {
      {"by caption", 0, 1, {"a", "b", "c", "d"}},
      {"by caption, down", 0, 2, {"d", "c", "b", "a"}},
      {"by number", 1, 1, {"a", "b", "c", "d"}},
      {"by number, down", 1, 2, {"d", "c", "b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = makeList({ctString, ctNumber, ctString, ctString}, {});
    for (const Row& row : rows) {
      TListItemEx* item = list->Items().Add();
      item->setCaption(row.caption);
      for (int k = 0; k < row.texts.size(); ++k) {
        item->SubItems().AddObject(row.texts[k], row.objects[k]);
        item->SetSubItemImage(k, row.images[k]);
      }
    }
    list->setColumnSorted(true);
    for (int k = 0; k < c.clicks; ++k) clickHeader(*list, c.column);
    ASSERT_EQ(columnTexts(*list, 0), c.order);
    for (TListItemEx* item : list->Items()) {
      const Row& row =
          *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.caption == item->Caption(); });
      SCOPED_TRACE(row.caption.toStdString());
      ASSERT_EQ(item->SubItems().Texts(), row.texts);
      for (int k = 0; k < row.texts.size(); ++k) {
        EXPECT_EQ(item->SubItems().Objects(k), row.objects[k]) << k;
        EXPECT_EQ(item->GetSubItemImage(k), row.images[k]) << k;
      }
    }
  }
}

TEST(ListViewExSortTest, SwapItemsExchangesTheWholeContents) {
  auto list = makeList({ctString}, {{"A", "1", "2", "3"}, {"B", "9"}, {"C"}});
  list->setMultiSelect(true);
  list->setCheckboxes(true);
  int dataA = 0;
  int dataB = 0;
  TListItemEx* a = list->Items()[0];
  TListItemEx* b = list->Items()[1];
  a->setChecked(true);
  a->setImageIndex(1);
  a->setStateIndex(2);
  a->setData(&dataA);
  a->setSelected(true);
  b->setImageIndex(5);
  b->setData(&dataB);
  a->setFocused(true);

  SwapItems(a, b);
  EXPECT_EQ(a->Caption(), "B");
  EXPECT_EQ(b->Caption(), "A");
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  // Every sub-item changes rows, also those the shorter list lacks.
  EXPECT_EQ(a->SubItems().Texts(), QStringList{"9"});
  EXPECT_EQ(b->SubItems().Texts(), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(a->ImageIndex(), 5);
  EXPECT_EQ(b->ImageIndex(), 1);
  EXPECT_EQ(a->StateIndex(), -1);
  EXPECT_EQ(b->StateIndex(), 2);
  EXPECT_EQ(a->Data(), &dataB);
  EXPECT_EQ(b->Data(), &dataA);
  EXPECT_FALSE(a->Selected());
  EXPECT_TRUE(b->Selected());
  EXPECT_TRUE(a->Focused());  // focus stays where it was
}

}  // namespace
