#pragma once
// A report-view list built from rows of texts, and a real click on a header.

#include "app/ListViewEx.h"

#include <QColor>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Failures show texts, not code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace listviewtest {

// An icon of one colour, to tell images apart.
inline QIcon solid(const QColor& color) {
  QPixmap p(16, 16);
  p.fill(color);
  return QIcon(p);
}

// Columns of the given types; each row is the caption then the sub-items.
inline std::unique_ptr<TListViewEx> makeList(const std::vector<TColumnType>& types,
                                             const std::vector<QStringList>& rows) {
  auto list = std::make_unique<TListViewEx>();
  list->setViewStyle(vsReport);
  for (const TColumnType type : types) {
    TListColumnEx* column = list->Columns().Add();
    column->setCaption(QStringLiteral("C%1").arg(column->Index()));
    column->setDataType(type);
  }
  for (const QStringList& row : rows) {
    TListItemEx* item = list->Items().Add();
    item->setCaption(row.value(0));
    for (int k = 1; k < row.size(); ++k) item->SubItems().Add(row[k]);
  }
  list->resize(400, 300);
  list->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  return list;
}

// The texts of one column, top to bottom.
inline QStringList columnTexts(const TListViewEx& list, int column) {
  QStringList texts;
  for (TListItemEx* item : list.Items())
    texts << (column == 0 ? item->Caption() : item->SubItems().Texts().value(column - 1));
  return texts;
}

// The process's date settings a date column reads, for one test: a short
// date format, a separator and today's date of its own.
class DateSettings {
 public:
  DateSettings(const QString& format, QChar separator, QDate today) {
    setListViewDateSettings(TListViewDateSettings{format, separator, today});
  }
  ~DateSettings() { setListViewDateSettings(std::nullopt); }
  DateSettings(const DateSettings&) = delete;
  DateSettings& operator=(const DateSettings&) = delete;
};

inline void clickHeader(TListViewEx& list, int column) {
  QHeaderView* header = list.reportView()->header();
  const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                      header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
}

}  // namespace listviewtest
