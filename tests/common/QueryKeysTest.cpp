// Keys reserved inside a document's transaction: an attempt the table
// refuses undoes only itself, the next number is taken, and the transaction
// commits everything else, on both engines.

#include "common/ImpQuery.h"
#include "support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class QueryKeys : public testenv::DbTest {
 protected:
  void run(TImpQuery& q, const QString& sql) {
    q.Close();
    q.SQL() = QStringList{sql};
    ASSERT_TRUE(q.ExecSQL()) << sql.toStdString();
    q.Close();
  }
  QStringList ids(DBConn& c, const QString& tabla) {
    TImpQuery q(c);
    q.SQL() << "select id from " + tabla + " order by id";
    q.Open();
    QStringList out;
    for (; !q.Eof(); q.Next()) out << q.FieldByName("id").AsString();
    return out;
  }
};

TEST_P(QueryKeys, RefusedAttemptsInsideATransactionUndoOnlyThemselves) {
  TImpQuery q(db());
  // Numbers 3 and 4 are refused by the table as a taken key would be.
  run(q, "create table DGI09997 (id integer check (id <> 3 and id <> 4), nota varchar(10))");
  run(q, "create unique index DGI09997PX on DGI09997 (id)");
  run(q, "create table DGI09996 (id integer)");
  run(q, "insert into DGI09997 (id) values (1)");
  ASSERT_TRUE(db().BeginTransaction()) << db().LastError().toStdString();
  run(q, "insert into DGI09996 (id) values (100)");
  EXPECT_EQ(q.ProximoCodigo("DGI09997", 0, "id"), 2);
  EXPECT_EQ(q.ProximoCodigo("DGI09997", 0, "id"), 5);
  run(q, "update DGI09997 set nota='x' where id=5");
  run(q, "insert into DGI09996 (id) values (101)");
  EXPECT_EQ(q.ProximoCodigo("DGI09997", 0, "id"), 6);
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();

  DBConn& otra = connectAgain();
  EXPECT_EQ(ids(otra, "DGI09997"), (QStringList{"1", "2", "5", "6"}));
  EXPECT_EQ(ids(otra, "DGI09996"), (QStringList{"100", "101"}));
  TImpQuery leo(otra);
  leo.Open("select nota from DGI09997 where id=?", {5});
  EXPECT_EQ(leo.FieldByName("nota").AsString(), "x");
}

}  // namespace

TRELVANO_DB_SUITE(QueryKeys);
