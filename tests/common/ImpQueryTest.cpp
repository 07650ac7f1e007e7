/*
 * Tests TImpQuery and its connection on every engine the DbTest fixture runs the suite against.
 * SetUp recreates CLIENTES before each case with a unique index on id and three rows, one with a
 * NULL date and one with nothing but its id. The helpers run and rowsOf reuse one query object,
 * closing it and replacing its SQL lines before each statement. systemErrorWindows counts the
 * error windows the scripted dialogs recorded, which is how refused statements and key failures
 * are observed.
 */
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <QSet>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using platform::ScriptedDialogs;

namespace {

// Closes first so the same object can take a new statement. A false from ExecSQL fails the test,
// yet a failed ASSERT only leaves this helper; a raised EDatabaseError passes through, which lets
// tests wrap run in EXPECT_THROW.
void run(TImpQuery& q, const QStringList& lines) {
  q.Close();
  q.SQL() = lines;
  ASSERT_TRUE(q.ExecSQL()) << lines.join(' ').toStdString();
}

// Returns the field of every row as text, in result order, and closes the query again, so callers
// find it inactive afterwards.
QStringList rowsOf(TImpQuery& q, const QString& sql, const QString& field) {
  q.Close();
  q.SQL() = QStringList{sql};
  q.Open();
  QStringList out;
  while (!q.Eof()) {
    out << q.FieldByName(field).AsString();
    q.Next();
  }
  q.Close();
  return out;
}

// Counts every text window of this kind recorded since SetUp cleared the dialogs; the count only
// grows within a test.
int systemErrorWindows() {
  int n = 0;
  for (const auto& c : testenv::dialogs().calls())
    if (c.type == ScriptedDialogs::Call::Type::TextWindow && c.text == "Error de sistema") ++n;
  return n;
}

}  // namespace

// Every case here runs on a SQLite file and on PostgreSQL through ODBC.
class QueryDb : public testenv::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Stops when the fixture skipped the engine or already failed, so no table is made on a
    // missing connection.
    if (IsSkipped() || HasFailure()) return;
    testenv::dialogs().clear();
    TImpQuery q(db());
    // DoubleDef supplies the float column type for the engine in use.
    run(q, {"create table CLIENTES (id integer, nombre varchar(200), saldo " + q.DoubleDef() + ", alta date)"});
    // The unique index makes a repeated id fail, which the key allocation and transaction tests
    // depend on.
    run(q, {"create unique index CLIENTESPX on CLIENTES (id)"});
    run(q, {"insert into CLIENTES (id, nombre, saldo, alta) values (1, 'Ana', 12.5, '2024-03-01')"});
    run(q, {"insert into CLIENTES (id, nombre, saldo, alta) values (2, 'Beto', -0.25, null)"});
    // Only id is set, so nombre, saldo and alta are NULL in this row.
    run(q, {"insert into CLIENTES (id) values (3)"});
  }
};

TEST_P(QueryDb, OpenWalksTheRowsAndReadsTypedValues) {
  TImpQuery q(db());
  q.SQL() << "select id, nombre, saldo, alta" << "from CLIENTES" << "order by id";
  q.Open();
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 3);
  QStringList names;
  q.GetFieldNames(names);
  // Lower-cased before comparing, so only the names and their order are checked, not how an engine
  // writes their case.
  EXPECT_EQ(names.join(',').toLower(), "id,nombre,saldo,alta");

  ASSERT_FALSE(q.Eof());  // on the first row
  // Field names match whatever their letter case: "ID" finds id.
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("Nombre").AsString(), "Ana");
  EXPECT_DOUBLE_EQ(q.FieldByName("saldo").AsFloat(), 12.5);
  EXPECT_EQ(q.FieldByName("alta").AsDate(), QDate(2024, 3, 1));
  q.Next();
  EXPECT_EQ(q.FieldByName("nombre").AsString(), "Beto");
  EXPECT_DOUBLE_EQ(q.FieldByName("saldo").AsFloat(), -0.25);
  EXPECT_TRUE(q.FieldByName("alta").IsNull());
  EXPECT_FALSE(q.FieldByName("alta").AsDate().isValid());
  q.Next();
  // NULL reads as "" and 0.
  EXPECT_TRUE(q.FieldByName("nombre").IsNull());
  EXPECT_EQ(q.FieldByName("nombre").AsString(), "");
  EXPECT_EQ(q.FieldByName("saldo").AsFloat(), 0.0);
  EXPECT_FALSE(q.Eof());
  q.Next();
  EXPECT_TRUE(q.Eof());
  // The same call is caught below as EDatabaseError, so EFieldNotFound must derive from it, and
  // its message names the missing field.
  EXPECT_THROW(q.FieldByName("no_existe"), EFieldNotFound);
  try {
    q.FieldByName("no_existe");
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().contains("no_existe"));
  }

  // After Last the query reports Eof yet still reads the last row, id 3.
  q.First();
  q.Last();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("id").AsInteger(), 3);
}

TEST_P(QueryDb, EmptyResultIsEofAndEngineErrorsRaise) {
  TImpQuery q(db());
  q.SQL() << "select * from CLIENTES where id=99";
  // setActive(true) opens just like Open().
  q.setActive(true);
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecordCount(), 0);
  // An existing column on an empty result reads as "" rather than raising.
  EXPECT_EQ(q.FieldByName("nombre").AsString(), "");
  q.Close();
  EXPECT_FALSE(q.Active());

  q.SQL().clear();
  q.SQL() << "select * from NO_EXISTE";
  // A failed Open leaves the query inactive.
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_FALSE(q.Active());
  q.SQL().clear();
  q.SQL() << "insert into NO_EXISTE (a) values (1)";
  // An engine error from ExecSQL raises rather than returning false.
  try {
    q.ExecSQL();
    ADD_FAILURE() << "no error raised";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().contains("no_existe", Qt::CaseInsensitive)) << e.what();
  }
  // A failed statement does not spoil the next one.
  EXPECT_EQ(rowsOf(q, "select nombre from CLIENTES where id=1", "nombre"), QStringList{"Ana"});
}

TEST_P(QueryDb, TextRoundTripsUnchanged) {
  // Quotes, backslashes, a statement hidden in text, accented letters, line breaks, tabs, an empty
  // string and non-Latin characters: StrQuoted must turn each into a literal that stores and
  // matches it unchanged.
  const QString texts[] = {
      "O'Neill",
      "''",
      "C:\\temp\\nuevo\\",
      "\\'; drop table CLIENTES; --",
      "Peña Ñandú, año",
      "línea 1\nlínea 2\r\nlínea 3\ttab",
      "",
      "€ ü 日本",
  };
  TImpQuery q(db());
  int id = 100;
  for (const QString& t : texts) {
    run(q, {"insert into CLIENTES (id, nombre)", "values (" + QString::number(++id) + ", " + q.StrQuoted(t) + ")"});
    const QStringList back = rowsOf(q, "select nombre from CLIENTES where id=" + QString::number(id), "nombre");
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], t);
    // The same text also finds its row.
    EXPECT_EQ(rowsOf(q, "select id from CLIENTES where nombre=" + q.StrQuoted(t), "id"),
              QStringList{QString::number(id)});
  }
  // 3 rows from SetUp plus 8 inserted texts give 11.
  EXPECT_EQ(rowsOf(q, "select count(*) as n from CLIENTES", "n"), QStringList{"11"});
}

TEST_P(QueryDb, UpdateWithoutWhereIsRefusedAndReportedAsFailure) {
  TImpQuery q(db());
  // An update lacking the word where in any case, spacing or line split is refused; "somewhere" in
  // the comment of the last one does not count as where.
  const QStringList refused[] = {
      {"update CLIENTES set nombre='X'"},
      {"UPDATE CLIENTES SET nombre='X'"},
      {"  update CLIENTES set nombre='X'"},
      {"update", "CLIENTES set nombre='X'"},
      {"update\tCLIENTES set nombre='X' -- somewhere"},
  };
  int windows = 0;
  for (const QStringList& sql : refused) {
    q.Close();
    q.SQL() = sql;
    EXPECT_FALSE(q.ExecSQL()) << sql.join(' ').toStdString();
    // Each refusal returns false and opens exactly one more error window.
    EXPECT_EQ(systemErrorWindows(), ++windows);
  }
  const auto& last = testenv::dialogs().calls().back();
  EXPECT_TRUE(last.lines.contains("Descripción: Falta el where en la consulta"));
  // The window shows the statement itself, tab included.
  EXPECT_TRUE(last.lines.join('\n').contains("update\tCLIENTES set nombre='X'"));
  EXPECT_EQ(rowsOf(q, "select nombre from CLIENTES where id=1", "nombre"), QStringList{"Ana"});

  // Accepted: where on its own line, after a tab, in capitals, or with a condition always true.
  const QStringList accepted[] = {
      {"update CLIENTES set nombre='Ana2'", "where id=1"},
      {"update CLIENTES set nombre='Ana3' where\tid=1"},
      {"update CLIENTES set nombre='Ana4' WHERE", "id=1"},
      {"update CLIENTES set saldo=1", "where 1=1"},
  };
  for (const QStringList& sql : accepted) {
    q.Close();
    q.SQL() = sql;
    EXPECT_TRUE(q.ExecSQL()) << sql.join(' ').toStdString();
  }
  EXPECT_EQ(systemErrorWindows(), windows);
  EXPECT_EQ(rowsOf(q, "select nombre from CLIENTES where id=1", "nombre"), QStringList{"Ana4"});
  // "where 1=1" updated every row, so row 3, whose saldo was NULL, now reads "1".
  EXPECT_EQ(rowsOf(q, "select saldo from CLIENTES where id=3", "saldo"), QStringList{"1"});

  // A DELETE is not guarded.
  run(q, {"delete from CLIENTES"});
  EXPECT_TRUE(rowsOf(q, "select id from CLIENTES", "id").isEmpty());
}

TEST_P(QueryDb, KeysStartAtOneAndFollowTheMaximum) {
  TImpQuery q(db());
  run(q, {"create table DGI00016 (id integer, tipodoc varchar(10))"});
  run(q, {"create unique index DGI00016PX on DGI00016 (id)"});
  // With key 0 the call inserts a new row at the table's maximum plus one, starting at 1, and
  // closes the query.
  EXPECT_EQ(q.ProximoCodigo("DGI00016", 0, "id"), 1);
  EXPECT_EQ(q.ProximoCodigo("DGI00016", 0, "id"), 2);
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(rowsOf(q, "select id from DGI00016 order by id", "id"), (QStringList{"1", "2"}));
  run(q, {"insert into DGI00016 (id) values (40)"});
  // After a hand-made row 40, the next keys are 41, then 42 from ProximoCodigoNombre.
  EXPECT_EQ(q.ProximoCodigo("DGI00016", 0, "id"), 41);
  EXPECT_EQ(q.ProximoCodigoNombre("DGI00016", "id", 0), 42);
  // With a given key, that row is replaced.
  run(q, {"update DGI00016 set tipodoc='x'", "where id=2"});
  // With key 2 the row is replaced by one holding only the id: the tipodoc set just before reads
  // as "" (NULL), and the table still has the five ids 1, 2, 40, 41 and 42.
  EXPECT_EQ(q.ProximoCodigo("DGI00016", 2, "id"), 2);
  EXPECT_EQ(rowsOf(q, "select tipodoc from DGI00016 where id=2", "tipodoc"), QStringList{""});
  EXPECT_EQ(rowsOf(q, "select count(*) as n from DGI00016", "n"), QStringList{"5"});
}

TEST_P(QueryDb, KeyAllocationFailsClearlyInsteadOfLooping) {
  TImpQuery q(db());
  // A missing table gives 0 and, with VerMensajeError left off, no window.
  EXPECT_EQ(q.ProximoCodigo("NO_EXISTE", 0, "id"), 0);
  EXPECT_EQ(systemErrorWindows(), 0);  // VerMensajeError is off
  // Every insert fails for another reason than a taken key.
  run(q, {"create table ESTRICTA (id integer, obligatorio varchar(5) not null)"});
  EXPECT_EQ(q.ProximoCodigo("ESTRICTA", 0, "id"), 0);
  EXPECT_EQ(q.ProximoCodigoNombre("ESTRICTA", "id", 0), 0);
  // On a missing table ProximoCodigoNombre raises, while ProximoCodigo returns 0.
  EXPECT_THROW(q.ProximoCodigoNombre("NO_EXISTE", "id", 0), EDatabaseError);
  // With VerMensajeError on, the same failure opens one window.
  q.VerMensajeError = true;
  EXPECT_EQ(q.ProximoCodigo("NO_EXISTE", 0, "id"), 0);
  EXPECT_EQ(systemErrorWindows(), 1);
}

TEST_P(QueryDb, TwoConnectionsAllocatingAtOnceGetDistinctKeys) {
  {
    TImpQuery q(db());
    run(q, {"create table DGI00001 (id integer)"});
    run(q, {"create unique index DGI00001PX on DGI00001 (id)"});
  }
  constexpr int kPerThread = 25;
  // Copied before the threads start, so each worker builds its own connection from it.
  const TDBParameters params = this->params();
  std::vector<int> keys[2];
  std::atomic<int> ready{0};
  QString errors[2];
  auto worker = [&](int w) {
    DBConn c;  // a connection belongs to the thread that made it
    if (!c.Connect(params)) {
      errors[w] = c.LastError();
      // Counted even on failure, so the other worker's wait below still ends.
      ++ready;
      return;
    }
    TImpQuery q(c);
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i) keys[w].push_back(q.ProximoCodigo("DGI00001", 0, "id"));
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  ASSERT_TRUE(errors[0].isEmpty() && errors[1].isEmpty()) << errors[0].toStdString() << errors[1].toStdString();

  QSet<int> all;
  for (const auto& list : keys)
    for (int k : list) {
      EXPECT_GT(k, 0);
      all.insert(k);
    }
  // 25 keys from each thread, all distinct and positive, and one row for each.
  EXPECT_EQ(all.size(), 2 * kPerThread);
  TImpQuery q(db());
  EXPECT_EQ(rowsOf(q, "select count(*) as n from DGI00001", "n"), QStringList{QString::number(2 * kPerThread)});
}

TEST_P(QueryDb, ColumnsAreAddedOnceEvenWhileAQueryIsOpen) {
  TImpQuery reader(db());
  reader.SQL() << "select * from CLIENTES";
  // The reader stays open while columns are added, and must still read its first row afterwards.
  reader.Open();  // left open on purpose
  TImpQuery q(db());
  // Returns true when it added the column; asked again for fecha it returns false. The blob
  // request also gives false.
  EXPECT_TRUE(q.verificar_campo("fecha", "CLIENTES", ftString, 8, "codigodoc=0"));
  EXPECT_FALSE(q.verificar_campo("fecha", "CLIENTES", ftString, 8, ""));
  EXPECT_FALSE(q.verificar_campo("otra", "CLIENTES", ftBlob, 8, ""));
  EXPECT_TRUE(q.verificar_campo("cantidad", "CLIENTES", ftInteger, 0, ""));
  // Gives true whether the column already exists (cantidad) or is added now (monto).
  EXPECT_TRUE(q.verificar_campo_existencia("cantidad", "CLIENTES", ftInteger, 0, ""));
  EXPECT_TRUE(q.verificar_campo_existencia("monto", "CLIENTES", ftFloat, 0, ""));
  // Writes the value into every row; with an empty value it returns false and the column keeps the
  // earlier value.
  EXPECT_TRUE(q.set_value_for_all("fecha", "CLIENTES", "20240301", ftString));
  EXPECT_FALSE(q.set_value_for_all("fecha", "CLIENTES", "", ftString));
  EXPECT_EQ(rowsOf(q, "select fecha from CLIENTES order by id", "fecha"),
            (QStringList{"20240301", "20240301", "20240301"}));
  EXPECT_EQ(rowsOf(q, "select nombre from CLIENTES order by id", "nombre"), (QStringList{"Ana", "Beto", ""}));
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(systemErrorWindows(), 0);
  // The open reader still reads its rows.
  EXPECT_EQ(reader.FieldByName("nombre").AsString(), "Ana");
  run(q, {"drop table CLIENTES"});
}

TEST_P(QueryDb, ParametersAreSubstitutedUntilClose) {
  TImpQuery q(db());
  q.SQL() << "select nombre from CLIENTES" << "where id=:ID or id=:id2";
  // Parameter names match whatever their case: ":ID" takes the value given as "id", and
  // Parameters() lists them in the order they were set.
  q.ParamByName("id2", "2");
  q.ParamByName("id", "1");
  EXPECT_EQ(q.Parameters(), (QStringList{"id2=2", "id=1"}));
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  // After Open the SQL lines hold the substituted text.
  EXPECT_EQ(q.SQL()[1], "where id=1 or id=2");  // the substituted text stays
  q.Close();
  // Close forgets the parameters.
  EXPECT_TRUE(q.Parameters().isEmpty());
}

TEST_P(QueryDb, TransactionsCommitAndRollBack) {
  TImpQuery q(db());
  ASSERT_TRUE(db().BeginTransaction()) << db().LastError().toStdString();
  run(q, {"delete from CLIENTES where id=1"});
  run(q, {"insert into CLIENTES (id, nombre) values (10, 'temporal')"});
  // The rollback restores the deleted row 1 and drops row 10.
  ASSERT_TRUE(db().RollbackTransaction()) << db().LastError().toStdString();
  EXPECT_EQ(rowsOf(q, "select id from CLIENTES order by id", "id"), (QStringList{"1", "2", "3"}));

  ASSERT_TRUE(db().BeginTransaction());
  run(q, {"delete from CLIENTES where id=1"});
  run(q, {"insert into CLIENTES (id, nombre) values (10, 'nuevo')"});
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  // Another connection sees the committed rows.
  TImpQuery other(connectAgain());
  EXPECT_EQ(rowsOf(other, "select id from CLIENTES order by id", "id"), (QStringList{"2", "3", "10"}));
}

// Statements that fail by design inside a transaction (every key attempt
// refused, a probe of a missing column, adding a column that is there) leave
// the rest of it working on every engine, so a document's transaction keeps
// what came before and after them.
TEST_P(QueryDb, StatementsThatMayFailSpoilNothingInsideATransaction) {
  TImpQuery q(db());
  run(q, {"create table ESTRICTA (id integer, obligatorio varchar(5) not null)"});
  ASSERT_TRUE(db().BeginTransaction()) << db().LastError().toStdString();
  run(q, {"insert into CLIENTES (id, nombre) values (10, 'antes')"});
  // Every insert into ESTRICTA fails inside the open transaction, yet the transaction goes on.
  EXPECT_EQ(q.ProximoCodigo("ESTRICTA", 0, "id"), 0);
  EXPECT_EQ(q.ProximoCodigoNombre("ESTRICTA", "id", 0), 0);
  // Adds extra inside the transaction; asking verificar_campo for it afterwards gives false
  // because it now exists.
  EXPECT_TRUE(q.verificar_campo_existencia("extra", "CLIENTES", ftInteger, 0, ""));
  EXPECT_FALSE(q.verificar_campo("extra", "CLIENTES", ftInteger, 0, ""));
  run(q, {"insert into CLIENTES (id, nombre, extra) values (11, 'despues', 7)"});
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  TImpQuery other(connectAgain());
  // Rows 10 and 11 were both committed, so the failed statements between them spoiled nothing.
  EXPECT_EQ(rowsOf(other, "select id from CLIENTES where extra=7 or id=10 order by id", "id"),
            (QStringList{"10", "11"}));
}

// Any other failure is never committed as if nothing happened: on SQLite
// only the failed statement is left out; on PostgreSQL the transaction is
// lost, so its commit fails and says why.
TEST_P(QueryDb, AnUnexpectedFailureInsideATransactionIsNeverCommittedSilently) {
  TImpQuery q(db());
  ASSERT_TRUE(db().BeginTransaction()) << db().LastError().toStdString();
  run(q, {"insert into CLIENTES (id, nombre) values (10, 'antes')"});
  // id 1 already exists, so the unique index makes this insert raise.
  EXPECT_THROW(run(q, {"insert into CLIENTES (id) values (1)"}), EDatabaseError);
  q.Close();
  q.SQL().clear();
  if (isPostgres()) {
    EXPECT_FALSE(db().EndTransaction());
    EXPECT_TRUE(db().LastError().contains("error anterior")) << db().LastError().toStdString();
    // On PostgreSQL the failed commit loses row 10 too, leaving the 3 rows from SetUp; on SQLite
    // row 10 is kept, making 4.
    EXPECT_EQ(rowsOf(q, "select count(*) as n from CLIENTES", "n"), QStringList{"3"});
  } else {
    ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
    EXPECT_EQ(rowsOf(q, "select count(*) as n from CLIENTES", "n"), QStringList{"4"});
  }
  // The connection goes on working with a new transaction.
  ASSERT_TRUE(db().BeginTransaction()) << db().LastError().toStdString();
  run(q, {"insert into CLIENTES (id, nombre) values (12, 'luego')"});
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  EXPECT_EQ(rowsOf(q, "select count(*) as n from CLIENTES where id=12", "n"), QStringList{"1"});
}

TEST_P(QueryDb, TableNamesAreUpperCase) {
  QStringList tables;
  db().GetTableNames(tables);
  // The only table, created as CLIENTES, is listed in capitals.
  EXPECT_EQ(tables, QStringList{"CLIENTES"});
}

TEST_P(QueryDb, ChangeStampsAreKeptOnlyWhenSwitchedOn) {
  TImpQuery q(db());
  // Stamps are off by default: the call returns true and TABLESUPDATE is never created.
  EXPECT_TRUE(q.Datos_Vigentes("CLIENTES"));  // off: nothing touched
  QStringList tables;
  db().GetTableNames(tables);
  EXPECT_FALSE(tables.contains("TABLESUPDATE"));

  QDateTime now(QDate(2024, 5, 1), QTime(10, 0, 0));
  // Reloj replaces the clock, so each stamp is known in advance.
  q.Reloj = [&] { return now; };
  q.setValidarUpdate(true);
  // An empty table name never reads as current.
  EXPECT_FALSE(q.Datos_Vigentes(""));
  EXPECT_FALSE(q.Datos_Vigentes("CLIENTES"));  // creates the table; a new stamp
  EXPECT_TRUE(q.Datos_Vigentes("CLIENTES"));
  db().GetTableNames(tables);
  EXPECT_TRUE(tables.contains("TABLESUPDATE"));

  now = now.addSecs(5);
  run(q, {"update CLIENTES set nombre='Ana'", "where id=1"});  // stamps CLIENTES
  // The update ran five seconds after 10:00:00 on 2024-05-01, so the stamp is year, month, day,
  // hour, minute, second and milliseconds run together: "20240501100005000".
  EXPECT_EQ(rowsOf(q, "select vigencia from TABLESUPDATE", "vigencia"), QStringList{"20240501100005000"});
  // The first read after a new stamp says false, the next true; LastUpdate holds the stamp just
  // read.
  EXPECT_FALSE(q.Datos_Vigentes("CLIENTES"));
  EXPECT_TRUE(q.Datos_Vigentes("CLIENTES"));
  EXPECT_EQ(q.LastUpdate(), "20240501100005000");
}

// A session the server ends (as when its process dies, or the server
// restarts) is known for lost from the failure itself, and a new connection
// takes its place under the query objects made on the old one. The file's
// connection is never lost.
TEST_P(QueryDb, ALostSessionIsSaidAndANewOneTakesItsPlace) {
  TImpQuery q(db());
  EXPECT_FALSE(db().Perdida());
  EXPECT_TRUE(db().Responde());
  // Only PostgreSQL can lose its session; on the file database the test ends after checking it
  // answers.
  if (!isPostgres()) return;
  ASSERT_TRUE(db().BeginTransaction());
  run(q, {"insert into CLIENTES (id, nombre) values (10, 'sin confirmar')"});
  TImpQuery otra(connectAgain());
  // Ends every other session on the database, among them db()'s, while otra keeps its own.
  run(otra, {"select pg_terminate_backend(pid) from pg_stat_activity where datname=current_database() and "
             "pid<>pg_backend_pid()"});
  // The next statement on the ended session raises, and from that failure the connection knows it
  // was lost.
  EXPECT_THROW(run(q, {"insert into CLIENTES (id, nombre) values (11, 'tampoco')"}), EDatabaseError);
  EXPECT_TRUE(db().Perdida());
  EXPECT_FALSE(db().Responde());

  // Reconecto gives db() a new session; q, made on the old one, goes on working on it.
  ASSERT_TRUE(db().Reconecto()) << db().LastError().toStdString();
  EXPECT_FALSE(db().Perdida());
  EXPECT_TRUE(db().Responde());
  EXPECT_EQ(db().TransaccionAbierta(), 0u);  // gone with the old session, uncommitted
  // Row 10 was never committed, so only the three rows from SetUp remain.
  EXPECT_EQ(rowsOf(q, "select id from CLIENTES order by id", "id"), (QStringList{"1", "2", "3"}));
  run(q, {"insert into CLIENTES (id, nombre) values (12, 'despues')"});
  EXPECT_EQ(rowsOf(otra, "select nombre from CLIENTES where id=12", "nombre"), QStringList{"despues"});
}

// An update in whatever letter case the statement writes the table's name
// stamps the row its readers ask for, whatever case they ask in; so does an
// insert whose column list follows the name without a blank.
TEST_P(QueryDb, AStampFollowsTheTableWhateverItsLetterCase) {
  TImpQuery q(db());
  QDateTime now(QDate(2024, 5, 1), QTime(10, 0, 0));
  q.Reloj = [&] { return now; };
  q.setValidarUpdate(true);
  // Table names are kept in capitals, so the reads in other cases ask about the same row.
  EXPECT_FALSE(q.Datos_Vigentes("clientes"));  // a first stamp
  EXPECT_TRUE(q.Datos_Vigentes("clientes"));
  EXPECT_TRUE(q.Datos_Vigentes("Clientes"));  // the same table

  const struct {
    const char* sentencia;
    const char* pregunta;
  } casos[] = {
      {"update clientes set nombre='Ana'\r\nwhere id=1", "clientes"},
      {"UPDATE Clientes SET nombre='Ana' WHERE id=1", "CLIENTES"},
      {"insert into clientes(id, nombre) values (20, 'Eva')", "Clientes"},
      {"delete from clientes where id=20", "clientes"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.sentencia);
    // Moved five seconds each time so every statement writes a stamp different from the last.
    now = now.addSecs(5);
    run(q, {c.sentencia});
    EXPECT_FALSE(q.Datos_Vigentes(c.pregunta));
    EXPECT_TRUE(q.Datos_Vigentes(c.pregunta));
  }
  // One row per table.
  EXPECT_EQ(rowsOf(q, "select tabla from TABLESUPDATE", "tabla"), QStringList{"CLIENTES"});
}

// Numbers of NUMERIC columns are read as the database holds them: a value
// the type asked for cannot hold raises, and none passes through a double
// on its way. The file database keeps a whole number beyond 64 bits, and a
// fraction, as a float: the values it cannot hold exactly are the server's.
TEST_P(QueryDb, NumericColumnsReadExactlyOrRaise) {
  TImpQuery q(db());
  run(q, {"create table NUMEROS (id integer, n numeric(30,0), d numeric(30,10))"});
  // Beside the comment, this value is above every expected result in the table and is used nowhere
  // else.
  constexpr qint64 kNoCabe = std::numeric_limits<qint64>::min() + 7;  // expects EConvertError
  const struct {
    const char* columna;
    const char* valor;
    bool soloServidor;
    const char* texto;  // AsString
    qint64 entero;      // AsLargeInt
    bool entero32;      // AsInteger holds it
    double real;        // AsFloat
  } casos[] = {
      {"n", "9007199254740993", false, "9007199254740993", 9007199254740993LL, false, 9007199254740992.0},
      {"n", "9223372036854775807", false, "9223372036854775807", std::numeric_limits<qint64>::max(), false,
       9223372036854775807.0},
      {"n", "-9223372036854775808", false, "-9223372036854775808", std::numeric_limits<qint64>::min(), false,
       -9223372036854775808.0},
      {"n", "-9223372036854775809", true, "-9223372036854775809", kNoCabe, false, -9223372036854775808.0},
      {"n", "99999999999999999999", true, "99999999999999999999", kNoCabe, false, 1e20},
      {"n", "4294967301", false, "4294967301", 4294967301LL, false, 4294967301.0},
      {"n", "-17", false, "-17", -17, true, -17.0},
      {"d", "12.34", false, "12.34", 12, true, 12.34},
      {"d", "0.1234567891", false, "0.1234567891", 0, true, 0.1234567891},
      {"d", "2.5", false, "2.5", 2, true, 2.5},  // halves to even
      {"d", "3.5", false, "3.5", 4, true, 3.5},
      {"d", "-2.5", false, "-2.5", -2, true, -2.5},
      {"d", "-0.0000000001", true, "-0.0000000001", 0, true, -1e-10},
      {"d", "12345678901234567890.1234567891", true, "12345678901234567890.1234567891", kNoCabe, false,
       12345678901234567890.1234567891},
  };
  int id = 0;
  for (const auto& c : casos) {
    // soloServidor marks values only the server can hold exactly, so they are skipped on the file
    // database.
    if (c.soloServidor && !isPostgres()) continue;
    SCOPED_TRACE(std::string(c.columna) + "=" + c.valor);
    // For the first case this gives "insert into NUMEROS (id, n) values (1, 9007199254740993)".
    run(q, {QStringLiteral("insert into NUMEROS (id, %1) values (%2, %3)").arg(c.columna).arg(++id).arg(c.valor)});
    q.Close();
    q.SQL() = QStringList{QStringLiteral("select %1 from NUMEROS where id=%2").arg(c.columna).arg(id)};
    q.Open();
    const TField f = q.Fields(0);
    EXPECT_EQ(f.AsString().toStdString(), c.texto);
    if (c.entero == kNoCabe) {
      EXPECT_THROW(f.AsLargeInt(), EConvertError);
    } else {
      // A fraction turns into an integer by halving to even, as the rows in the table show: 2.5
      // gives 2, 3.5 gives 4 and -2.5 gives -2.
      EXPECT_EQ(f.AsLargeInt(), c.entero);
    }
    // Values beyond 32 bits, such as 4294967301, make AsInteger raise EConvertError.
    if (c.entero32) {
      EXPECT_EQ(f.AsInteger(), int(c.entero));
    } else {
      EXPECT_THROW(f.AsInteger(), EConvertError);
    }
    // AsFloat is the nearest double: 9007199254740993 reads as 9007199254740992.0 because a double
    // cannot hold the odd number.
    EXPECT_DOUBLE_EQ(f.AsFloat(), c.real);
    // AsBoolean is true for any non-zero value, so 0.1234567891 is true.
    EXPECT_EQ(f.AsBoolean(), c.real != 0);
    q.Close();
  }
  // NULL reads as nothing, as in any column.
  run(q, {"insert into NUMEROS (id) values (99)"});
  // run closed the query after the insert, so the new SQL can be set and opened.
  q.SQL() = QStringList{"select n, d from NUMEROS where id=99"};
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "");
  // NULL reads as 0 from AsLargeInt and AsFloat.
  EXPECT_EQ(q.Fields(1).AsLargeInt(), 0);
  EXPECT_EQ(q.Fields(1).AsFloat(), 0.0);
  q.Close();
  // A float column still reads as the double it holds, written as before
  // with 15 significant digits.
  run(q, {"update CLIENTES set saldo=0.30000000000000004 where id=3"});
  q.SQL() = QStringList{"select saldo from CLIENTES where id in (2, 3) order by id"};
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "-0.25");
  EXPECT_EQ(q.Fields(0).AsFloat(), -0.25);
  // AsInteger of -0.25 reads 0.
  EXPECT_EQ(q.Fields(0).AsInteger(), 0);
  q.Next();
  // The stored double is exactly 0.1 + 0.2, yet AsString writes it with 15 significant digits, so
  // the text is "0.3".
  EXPECT_EQ(q.Fields(0).AsString(), "0.3");
  EXPECT_EQ(q.Fields(0).AsFloat(), 0.1 + 0.2);
}

TRELVANO_DB_SUITE(QueryDb);
