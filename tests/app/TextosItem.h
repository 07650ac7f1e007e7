#pragma once
// The texts of a list view item, column by column, to compare as one list.

#include <QStringList>
#include <QTreeWidgetItem>

namespace testapp {

inline QStringList row(const QTreeWidgetItem* item) {
  QStringList out;
  for (int i = 0; i < item->columnCount(); ++i) out << item->text(i);
  return out;
}

}  // namespace testapp
