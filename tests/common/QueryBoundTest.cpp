// Statements with bound values, prepared once per connection: what they store
// is what the literal statements store, on both engines, and they fail the
// way the literal ones do.

#include "common/ImpQuery.h"
#include "support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class QueryBound : public testenv::DbTest {
 protected:
  void SetUp() override {
    testenv::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TImpQuery q(db());
    q.SQL() << "create table DGI09998 (id integer, txt varchar(200), n integer, importe double precision)";
    ASSERT_TRUE(q.ExecSQL());
    q.Close();
    q.SQL() = QStringList{"create unique index DGI09998PX on DGI09998 (id)"};
    ASSERT_TRUE(q.ExecSQL());
  }

  // The row of `id` as text, each column as it reads back ("NULL" for a null).
  QString fila(int id) {
    TImpQuery q(db());
    q.SQL() << "select txt, n, importe from DGI09998 where id=" + QString::number(id);
    q.Open();
    if (q.Eof()) return "no row";
    QStringList columnas;
    for (int i = 0; i < q.FieldCount(); ++i)
      columnas << (q.Fields(i).IsNull() ? QStringLiteral("NULL") : q.Fields(i).AsString());
    return columnas.join(u'|');
  }
};

TEST_P(QueryBound, StoresWhatTheLiteralStatementStores) {
  struct Case {
    const char* what;
    QString texto;
    int n;
    double importe;
  };
  const Case cases[] = {
      {"plain", "CAE 90111000001", 1, 413.0},
      {"quotes", "O'Neill \"y\" ''", -5, -0.25},
      {"empty", QStringLiteral(""), 0, 0},
      {"null text", QString(), 2147483647, 1e-4},
      {"accents and symbols", QString::fromUtf8("Compañía ü € ½ \\ ; --"), 42, 12345678.9},
      {"long", QString(200, u'x'), 7, 3.5},
  };
  TImpQuery q(db());
  int id = 0;
  for (const Case& c : cases) {
    const int literal = ++id, bound = ++id;
    q.Close();
    q.SQL() = QStringList{"insert into DGI09998 (id, txt, n, importe) values (" + QString::number(literal) + "," +
                          q.StrQuoted(c.texto) + "," + QString::number(c.n) + "," + TImpQuery::FloatToStr(c.importe) +
                          ")"};
    ASSERT_TRUE(q.ExecSQL()) << c.what;
    ASSERT_TRUE(q.ExecSQL("insert into DGI09998 (id, txt, n, importe) values (?,?,?,?)",
                          {bound, c.texto, c.n, c.importe}))
        << c.what;
    EXPECT_NE(fila(literal), "no row") << c.what;
    EXPECT_EQ(fila(bound), fila(literal)) << c.what;
  }
  // The same statement again with other values, and an update through one.
  ASSERT_TRUE(q.ExecSQL("update DGI09998 set txt=?, n=? where id=?", {QStringLiteral("otro"), 9, 1}));
  ASSERT_TRUE(q.ExecSQL("update DGI09998 set txt=?, n=? where id=?", {QString(), 10, 2}));
  EXPECT_EQ(fila(1), "otro|9|413");
  EXPECT_EQ(fila(2), "|10|413");

  // Read back through a bound statement too.
  q.Open("select id, txt from DGI09998 where n=? and txt=?", {10, QString()});
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("id").AsInteger(), 2);
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.Open("select id from DGI09998 where txt=?", {QStringLiteral("nada")});
  EXPECT_TRUE(q.Eof());
}

TEST_P(QueryBound, RefusesWhatTheLiteralStatementRefuses) {
  TImpQuery q(db());
  // A NUL character, an UPDATE without WHERE, a statement the engine refuses.
  EXPECT_THROW(q.ExecSQL("insert into DGI09998 (id, txt) values (?,?)", {1, QString("a") + QChar(0) + "b"}),
               EDatabaseError);
  EXPECT_FALSE(q.ExecSQL("update DGI09998 set n=?", {1}));
  EXPECT_THROW(q.ExecSQL("insert into DGI09997 (id) values (?)", {1}), EDatabaseError);
  EXPECT_THROW(q.Open("select nada from DGI09998 where id=?", {1}), EDatabaseError);
  EXPECT_EQ(fila(1), "no row");

  // A key taken: the statement fails and the connection goes on; inside a
  // transaction the failure is that transaction's, whose commit then fails
  // on the server (where it would otherwise be a silent rollback).
  ASSERT_TRUE(q.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {1, 1}));
  EXPECT_THROW(q.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {1, 2}), EDatabaseError);
  ASSERT_TRUE(q.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {2, 2}));
  ASSERT_TRUE(db().BeginTransaction());
  EXPECT_THROW(q.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {2, 3}), EDatabaseError);
  if (isPostgres()) {
    EXPECT_FALSE(db().EndTransaction());
  } else {
    EXPECT_TRUE(db().EndTransaction());
  }
  EXPECT_EQ(fila(2), "NULL|2|NULL");
}

TEST_P(QueryBound, AConnectionMadeAgainPreparesItsStatementsAgain) {
  TImpQuery q(db());
  ASSERT_TRUE(q.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {1, 1}));
  ASSERT_TRUE(db().Connect(params())) << db().LastError().toStdString();
  TImpQuery otra(db());
  ASSERT_TRUE(otra.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {2, 2}));
  db().DeConnect();
  ASSERT_TRUE(db().Connect(params())) << db().LastError().toStdString();
  ASSERT_TRUE(otra.ExecSQL("insert into DGI09998 (id, n) values (?,?)", {3, 3}));
  EXPECT_EQ(fila(1), "NULL|1|NULL");
  EXPECT_EQ(fila(3), "NULL|3|NULL");
}

TRELVANO_DB_SUITE(QueryBound);

}  // namespace
