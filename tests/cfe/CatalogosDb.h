#pragma once
// Helpers of the catalogue tests: run statements and read a table back as
// sorted text rows, so that two states of a table compare as lists.

#include "common/ImpQuery.h"

#include <QStringList>
#include <algorithm>
#include <string>


namespace catalogos {

// Runs one statement; an engine error fails the calling test by raising.
inline void Sql(DBConn& db, const QString& statement) {
  TImpQuery q(db);
  q.SQL() << statement;
  q.ExecSQL();
}

// Runs a statement whose failure does not matter (dropping what may not exist).
inline void SqlSiPuede(DBConn& db, const QString& statement) {
  try {
    Sql(db, statement);
  } catch (const std::exception&) {
  }
}

// Every row of the query as "a|b|c" (NULL as "~"), sorted, so that engines
// that order differently compare alike.
inline QStringList Filas(DBConn& db, const QString& select) {
  TImpQuery q(db);
  q.SQL() << select;
  q.Open();
  QStringList filas;
  for (; !q.Eof(); q.Next()) {
    QStringList celdas;
    for (int i = 0; i < q.FieldCount(); ++i)
      celdas << (q.Fields(i).IsNull() ? QStringLiteral("~") : q.Fields(i).AsString());
    filas << celdas.join(QLatin1Char('|'));
  }
  std::sort(filas.begin(), filas.end());
  return filas;
}

// A list as one text, one line per item, for readable comparisons.
inline std::string L(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

inline int Cuenta(DBConn& db, const QString& from) {
  TImpQuery q(db);
  q.SQL() << QStringLiteral("select count(*) from ") + from;
  q.Open();
  return q.Fields(0).AsInteger();
}

}  // namespace catalogos
