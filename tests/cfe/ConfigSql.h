#pragma once
// Statement helpers of the configuration tests.

#include "common/ImpQuery.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace config_test {

inline void run(TImpQuery& q, const QString& sql) {
  q.Close();
  q.SQL() = QStringList{sql};
  ASSERT_TRUE(q.ExecSQL()) << sql.toStdString();
}

// The first column of every row.
inline QStringList column(TImpQuery& q, const QString& sql) {
  q.Close();
  q.SQL() = QStringList{sql};
  q.Open();
  QStringList out;
  for (; !q.Eof(); q.Next()) out << q.Fields(0).AsString();
  q.Close();
  return out;
}

}  // namespace config_test
