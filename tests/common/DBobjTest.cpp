/*
 * Checks the database layer behind DBConn: how an ODBC data source name is resolved to a driver
 * through the user and system odbc.ini files, and how a driver or server name becomes an engine
 * word with its session, time-out and connection statements. It also covers the start-up choice
 * between a database file and a data source, opening and closing file databases, the capped SQL
 * log, quoting for display and the web data request format. Most tests point ODBCINI and
 * ODBCSYSINI at files written into a temporary folder through ScopedEnv, so the machine's own ODBC
 * setup does not decide the result. The last group needs a live PostgreSQL cluster and skips
 * itself when none is configured.
 */
#include "common/DBobj.h"
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Sets (or unsets, for a null value) an environment variable for one scope.
class ScopedEnv {
 public:
  // The previous state is read before anything changes, so the destructor can put back exactly
  // what was there: the old value if the variable was set, or no variable at all. A null QString
  // unsets, while an empty but non-null one sets an empty value. The value goes through
  // QFile::encodeName because every value passed here is a path.
  ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, QFile::encodeName(value));
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  // Held as a pointer, so the name must outlive the object; every caller passes a string literal.
  const char* name_;
  // Tells a variable set to an empty value apart from an unset one, which old_ alone cannot do.
  bool had_;
  QByteArray old_;
};

// A user odbc.ini and a system folder with its own odbc.ini.
struct OdbcFiles {
  QString user, sysDir;
  // The system file is named odbc.ini inside sysDir because ODBCSYSINI names a folder, while
  // ODBCINI names the user file itself.
  OdbcFiles(const QByteArray& userText, const QByteArray& systemText) {
    const QString dir = testenv::tempDir();
    user = dir + "/user-odbc.ini";
    sysDir = dir + "/sys";
    testenv::writeFile(user, userText);
    testenv::writeFile(sysDir + "/odbc.ini", systemText);
  }
};

}  // namespace

// The match ignores case, as the lower-case MySQL name shows. Every engine word is tested in turn,
// so a name holding two words gets the one tested later: ACCESS then DBF gives DBF, and ACCESS
// then ORACLE gives ORACLE. Names that match none, including PostgreSQL, MariaDB and the empty
// string, give an empty word.
TEST(EngineWord, DriverNamesGiveTheirWordAndTheLastHitWins) {
  const struct {
    const char* driver;
    const char* word;
  } cases[] = {
      {"Microsoft Access Driver (*.mdb, *.accdb)", "ACCESS"},
      {"InterBase 6.0", "INTERBASE"},
      {"Adaptive Server Anywhere 9.0", "SYBASE"},
      {"Firebird/IB7 driver", "INTERBASE"},
      {"ODBC Driver 18 for SQL Server", "SQLSERVER"},
      {"Oracle in OraClient11g_home1", "ORACLE"},
      {"MySQL ODBC 8.0 Unicode Driver", "MYSQL"},
      {"mysql odbc 5.3 ansi driver", "MYSQL"},
      {"Microsoft dBase Driver (*.dbf)", "DBF"},
      {"Microsoft Access dBASE Driver (*.dbf, *.ndx, *.mdx)", "DBF"},  // both words: the last wins
      {"Oracle driver for Microsoft Access", "ORACLE"},                  // ORACLE is tested after ACCESS
      {"PostgreSQL Unicode", ""},
      {"MariaDB ODBC 3.1 Driver", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DBConn::TipoMotorDeDriver(c.driver), QString(c.word)) << c.driver;
}

TEST(EngineWord, UserDataSourceWinsOverTheSystemOne) {
  // The user file lists TRELVANO with a MySQL driver and the system file lists it with SQL Server,
  // so the user entry must win. SOLO is only in the system file. CONDRIVER only has a section with
  // a Driver key, written with spaces around the equals sign.
  const OdbcFiles files("[ODBC Data Sources]\nTRELVANO = MySQL ODBC 8.0 Unicode Driver\n\n[TRELVANO]\nDriver=x\n",
                        "[ODBC Data Sources]\nTRELVANO = ODBC Driver 18 for SQL Server\nSOLO = Oracle 19\n\n"
                        "[TRELVANO]\n[SOLO]\n[CONDRIVER]\nDriver = Microsoft Access Driver\n");
  ScopedEnv user("ODBCINI", files.user);
  ScopedEnv sys("ODBCSYSINI", files.sysDir);
  EXPECT_EQ(DBConn::DriverDeFuente("TRELVANO"), "MySQL ODBC 8.0 Unicode Driver");
  EXPECT_EQ(DBConn::DriverDeFuente("trelvano"), "MySQL ODBC 8.0 Unicode Driver");  // names ignore case
  EXPECT_EQ(DBConn::DriverDeFuente("SOLO"), "Oracle 19");
  // Without an entry under [ODBC Data Sources], the section's own Driver.
  EXPECT_EQ(DBConn::DriverDeFuente("CONDRIVER"), "Microsoft Access Driver");
  // An unknown name gives an empty driver rather than an error.
  EXPECT_EQ(DBConn::DriverDeFuente("NINGUNA"), "");
  // FuenteDefinida follows the same lookup and also ignores case.
  EXPECT_TRUE(DBConn::FuenteDefinida("TRELVANO"));
  EXPECT_TRUE(DBConn::FuenteDefinida("solo"));
  EXPECT_FALSE(DBConn::FuenteDefinida("NINGUNA"));
}

TEST(EngineWord, ConnectWorksTheWordOutEvenWhenTheSourceDoesNotOpen) {
  // Only the user file is redirected, under names of this test alone (see
  // DbFixture.h on what unixODBC keeps).
  const QString ini = testenv::writeFile(testenv::tempDir() + "/odbc.ini",
                                         "[ODBC Data Sources]\nMOTOR_MYSQL = MySQL ODBC 8.0 Unicode Driver\n"
                                         "[MOTOR_DBASE]\nDriver = Microsoft dBase Driver\n");
  ScopedEnv user("ODBCINI", ini);
  DBConn c;
  TDBParameters p;
  p.Alias = "MOTOR_MYSQL";
  // The driver named in the file is not expected to open, so Connect fails. Even so, TipoMotor is
  // already set from the driver name and LastError holds the reason.
  EXPECT_FALSE(c.Connect(p));
  EXPECT_EQ(c.TipoMotor, "MYSQL");
  EXPECT_FALSE(c.LastError().isEmpty());
  // The same object is reused. MOTOR_DBASE has no entry under ODBC Data Sources, so its word comes
  // from the section's Driver key and replaces MYSQL.
  p.Alias = "MOTOR_DBASE";
  EXPECT_FALSE(c.Connect(p));
  EXPECT_EQ(c.TipoMotor, "DBF");
}

TEST(EngineWord, UserFileDefaultsToTheHomeFolder) {
  const QString home = testenv::tempDir();
  testenv::writeFile(home + "/.odbc.ini", "[ODBC Data Sources]\nCASA = Oracle 19\n");
  ScopedEnv h("HOME", home);
  // With ODBCINI unset, the user file is looked for as .odbc.ini in HOME. ODBCSYSINI points at an
  // empty folder so that no system file on the machine can answer instead.
  ScopedEnv user("ODBCINI", QString());
  ScopedEnv sys("ODBCSYSINI", testenv::tempDir());
  EXPECT_EQ(DBConn::DriverDeFuente("CASA"), "Oracle 19");
}

// Driver names and bare library file names both count. A source whose Driver key is a path to the
// MariaDB or MySQL library still gets exactly one session statement, and that statement switches
// off backslash escapes.
TEST(EngineWord, MySqlAndMariaDbSessionsRefuseBackslashEscapes) {
  for (const char* driver : {"MySQL ODBC 8.0 Unicode Driver", "MariaDB ODBC 3.1 Driver",
                             "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "libmyodbc8w.so"}) {
    const QStringList s = DBConn::SentenciasDeSesion(driver);
    ASSERT_EQ(s.size(), 1) << driver;
    EXPECT_TRUE(s[0].contains("NO_BACKSLASH_ESCAPES")) << driver;
  }
  // Other engines get no session statements.
  EXPECT_TRUE(DBConn::SentenciasDeSesion("PostgreSQL Unicode").isEmpty());
}

// The attribute string starts with a semicolon so it can be appended to a connection string as it
// is. Only PostgreSQL driver names, or its library path, get it.
TEST(EngineWord, PostgreSqlLeavesTheTransactionToTheConnection) {
  const struct {
    const char* driver;
    const char* atributos;
  } cases[] = {
      {"PostgreSQL Unicode", ";Protocol=7.4-0"},
      {"PostgreSQL ANSI", ";Protocol=7.4-0"},
      {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", ";Protocol=7.4-0"},
      {"MariaDB ODBC 3.1 Driver", ""},
      {"ODBC Driver 18 for SQL Server", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DBConn::AtributosDeConexion(c.driver), QString(c.atributos)) << c.driver;
}

// The order shown is: an existing file first, then a data source named TRELVANO in either the user
// or the system file, and only then a new file.
TEST(StartUpChoice, FileThenUserDataSourceThenSystemThenNewFile) {
  const QString dir = testenv::tempDir();
  const QString file = dir + "/Trelvano.db";
  const OdbcFiles none("", "");
  const OdbcFiles inUser("[TRELVANO]\nDriver = PostgreSQL Unicode\n", "");
  const OdbcFiles inSystem("", "[ODBC Data Sources]\nTRELVANO = PostgreSQL Unicode\n[TRELVANO]\n");

  const auto choose = [&](const OdbcFiles& f) {
    ScopedEnv user("ODBCINI", f.user);
    ScopedEnv sys("ODBCSYSINI", f.sysDir);
    return EligoBaseDatos(file);
  };
  // With no file and no source, the choice is a new file at the given path using BDAdo.
  TEleccionBase e = choose(none);
  EXPECT_EQ(e.origen, TEleccionBase::ArchivoNuevo);
  EXPECT_EQ(e.Parametros.Path, file);
  EXPECT_EQ(e.Parametros.Tipo, BDAdo);

  // inUser defines TRELVANO only as a section, with no ODBC Data Sources entry, and that is enough
  // for it to count as a source; the path is then left empty.
  e = choose(inUser);
  EXPECT_EQ(e.origen, TEleccionBase::FuenteOdbc);
  EXPECT_EQ(e.Parametros.Alias, "TRELVANO");
  EXPECT_TRUE(e.Parametros.Path.isEmpty());
  EXPECT_EQ(choose(inSystem).origen, TEleccionBase::FuenteOdbc);

  // Once the file exists, even with zero bytes, it wins over the same user source, and the alias
  // is left empty.
  testenv::writeFile(file, "");
  e = choose(inUser);
  EXPECT_EQ(e.origen, TEleccionBase::ArchivoExistente);
  EXPECT_EQ(e.Parametros.Path, file);
  EXPECT_TRUE(e.Parametros.Alias.isEmpty());
}

TEST(StartUpChoice, FileIsNamedLikeTheExecutable) {
  const QString f = ArchivoBaseJuntoAlEjecutable();
  // Only the form of the name is checked, not its folder: it ends in .db and has no further suffix
  // after it.
  EXPECT_TRUE(f.endsWith(".db"));
  EXPECT_FALSE(f.contains(".db.") );
}

// The file does not exist before Connect. The defaults fill only the connection's Usuario and
// Password, and a file database gets an empty engine word.
TEST(ConnectDb, NewFileIsCreatedAndDefaultsFillTheUser) {
  const QString file = testenv::tempDir() + "/Nuevo.db";
  TDBParameters p;
  p.Path = file;
  DBConn c;
  ASSERT_TRUE(c.Connect(p)) << c.LastError().toStdString();
  EXPECT_TRUE(c.IsConnected());
  EXPECT_TRUE(c.EsArchivo());
  EXPECT_EQ(c.Usuario, "sysdba");
  EXPECT_EQ(c.Password, "plumbgate");
  EXPECT_TRUE(p.Username.isEmpty());  // the caller's record is not changed
  EXPECT_EQ(c.TipoMotor, "");
  TImpQuery q(c);
  q.SQL() << "create table dgi00001 (id integer)";
  EXPECT_TRUE(q.ExecSQL());
  EXPECT_TRUE(QFile::exists(file));
  QStringList tables;
  c.GetTableNames(tables);
  // The table created in lower case is listed in upper case.
  EXPECT_EQ(tables, QStringList{"DGI00001"});
  c.DeConnect();
  EXPECT_FALSE(c.IsConnected());
  // Connecting again reuses the object.
  ASSERT_TRUE(c.Connect(p));
  EXPECT_TRUE(c.IsConnected());
}

// Each case expects Connect to fail, the object to stay disconnected, and LastError to carry the
// named text. For a missing folder that is the file name, for a file of 4096 'x' bytes the
// driver's own text, and for an unknown source the alias.
TEST(ConnectDb, FailuresKeepTheDriversMessage) {
  const QString dir = testenv::tempDir();
  const QString notADatabase = testenv::writeFile(dir + "/texto.db", QByteArray(4096, 'x'));
  struct Case {
    const char* label;
    TDBParameters p;
    const char* mustContain;
  };
  std::vector<Case> cases;
  TDBParameters p;
  p.Path = dir + "/no/existe/Trelvano.db";
  cases.push_back({"missing folder", p, "Trelvano.db"});
  p.Path = notADatabase;
  cases.push_back({"not a database", p, "not a database"});
  p = TDBParameters{};
  p.Alias = "NO_DEFINIDA_EN_NINGUN_LADO";
  cases.push_back({"undefined data source", p, "NO_DEFINIDA_EN_NINGUN_LADO"});
  // Alias is still set here; the BdWebData type alone decides the failure.
  p.Tipo = BdWebData;
  cases.push_back({"web data", p, "datos web"});
  p = TDBParameters{};
  p.Tipo = BDParadox;
  cases.push_back({"paradox", p, "no abre"});

  // An empty user odbc.ini keeps the undefined alias from being found in the real user file.
  ScopedEnv user("ODBCINI", testenv::writeFile(dir + "/odbc.ini", ""));
  for (const Case& c : cases) {
    DBConn conn;
    EXPECT_FALSE(conn.Connect(c.p)) << c.label;
    EXPECT_FALSE(conn.IsConnected()) << c.label;
    EXPECT_TRUE(conn.LastError().contains(c.mustContain, Qt::CaseInsensitive))
        << c.label << ": " << conn.LastError().toStdString();
  }
  // Even a failed Paradox connection records PARADOX as its engine word.
  DBConn paradox;
  p.Tipo = BDParadox;
  paradox.Connect(p);
  EXPECT_EQ(paradox.TipoMotor, "PARADOX");
}

// Closing leaves every commit in the database file itself, so that a copy of
// that file alone (a backup, a move) is the whole database. Another
// connection to the file keeps its write-ahead log open; what the log holds
// is moved into the file all the same, unless a reader still needs it, which
// the close says.
TEST(ConnectDb, ClosingLeavesEveryCommitInTheFileAlone) {
  // Ninguna closes with no other connection. Abierta closes with a second, idle connection still
  // open. Leyendo closes with that connection in the middle of a read.
  enum class Otra { Ninguna, Abierta, Leyendo };
  for (const Otra otra : {Otra::Ninguna, Otra::Abierta, Otra::Leyendo}) {
    SCOPED_TRACE(static_cast<int>(otra));
    const QString dir = testenv::tempDir();
    TDBParameters p;
    p.Path = dir + "/Trelvano.db";
    DBConn c;
    ASSERT_TRUE(c.Connect(p)) << c.LastError().toStdString();
    QSqlQuery q(c.Database());
    // WAL mode sends commits to a separate log first, and Cierro must move what that log holds
    // into the file.
    ASSERT_TRUE(q.exec("PRAGMA journal_mode=WAL"));
    ASSERT_TRUE(q.exec("create table DGI00002 (numero integer)"));
    DBConn segunda;
    ASSERT_TRUE(segunda.Connect(p));
    QSqlQuery lectura(segunda.Database());
    lectura.setForwardOnly(true);
    for (int n = 1; n <= 200; ++n) {
      // A reader that started here still reads the database as it was.
      if (n == 101 && otra == Otra::Leyendo) {
        // Fetching the first row after 100 inserts keeps a read snapshot open while rows 101 to
        // 200 go into the log.
        ASSERT_TRUE(lectura.exec("select numero from DGI00002") && lectura.next());
      }
      ASSERT_TRUE(q.exec(QStringLiteral("insert into DGI00002 values (%1)").arg(n)));
    }
    // Releasing the query first leaves no open statement on this connection to hold the close
    // back.
    q = QSqlQuery();
    if (otra == Otra::Ninguna) segunda.DeConnect();

    // While a reader still needs the old snapshot, the log cannot all be moved. Cierro then
    // reports failure and names the file, and the copy check is skipped.
    if (otra == Otra::Leyendo) {
      EXPECT_FALSE(c.Cierro());
      EXPECT_TRUE(c.LastError().contains(p.Path)) << c.LastError().toStdString();
      continue;
    }
    EXPECT_TRUE(c.Cierro()) << c.LastError().toStdString();
    EXPECT_FALSE(c.IsConnected());
    // Only the main file is copied, without any log beside it, so a count of 200 proves every
    // insert reached that file.
    const QString copia = dir + "/copia/Trelvano.db";
    ASSERT_TRUE(QDir().mkpath(dir + "/copia"));
    ASSERT_TRUE(QFile::copy(p.Path, copia));
    DBConn leo;
    TDBParameters pc;
    pc.Path = copia;
    ASSERT_TRUE(leo.Connect(pc));
    QSqlQuery cuenta(leo.Database());
    ASSERT_TRUE(cuenta.exec("select count(*) from DGI00002") && cuenta.next())
        << cuenta.lastError().text().toStdString();
    EXPECT_EQ(cuenta.value(0).toInt(), 200);
  }
}

// Worked through: 500 entries plus one call add a timestamp line and the statement lines joined
// with CR LF, giving 502. After one entry is removed (501), the next call adds two (503), and the
// oldest entry, "0", is dropped to get back to 502. Ten more calls keep the size at 502.
TEST(SqlLog, NeverHoldsMoreThan502Entries) {
  LogSQL.clear();
  for (int i = 0; i < 500; ++i) LogSQL.append(QString::number(i));
  agregoLogSQL({"select 1", "from x"});
  EXPECT_EQ(LogSQL.size(), 502);  // 500: nothing deleted
  EXPECT_EQ(LogSQL.first(), "0");
  EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d$").match(LogSQL[500]).hasMatch())
      << LogSQL[500].toStdString();
  EXPECT_EQ(LogSQL[501], "select 1\r\nfrom x");
  LogSQL.removeLast();  // 501
  agregoLogSQL({"y"});
  EXPECT_EQ(LogSQL.size(), 502);
  EXPECT_EQ(LogSQL.first(), "1");
  for (int i = 0; i < 10; ++i) agregoLogSQL({"z"});
  EXPECT_EQ(LogSQL.size(), 502);
  LogSQL.clear();
}

// Logging is off by default, so the create adds nothing. After setLog(true), each executed
// statement adds two entries: the timestamp and the text.
TEST(SqlLog, QueryLogsOnlyWhenSwitchedOn) {
  DBConn c;
  TDBParameters p;
  p.Path = testenv::tempDir() + "/log.db";
  ASSERT_TRUE(c.Connect(p));
  LogSQL.clear();
  TImpQuery q(c);
  q.SQL() << "create table T (a integer)";
  q.ExecSQL();
  EXPECT_TRUE(LogSQL.isEmpty());
  q.setLog(true);
  // SQL() accumulates lines, so it is cleared before the next statement.
  q.SQL().clear();
  q.SQL() << "insert into T (a) values (1)";
  q.ExecSQL();
  ASSERT_EQ(LogSQL.size(), 2);
  EXPECT_EQ(LogSQL[1], "insert into T (a) values (1)");
  LogSQL.clear();
}

// Single quotes and backquotes are removed. Double quotes become spaces only when dq is set.
// Trimming applies only when something remains, and the result is wrapped in single quotes.
TEST(SqlQuotedDisplay, RemovesQuotesAndTrimsUnlessNothingIsLeft) {
  const struct {
    const char* text;
    bool dq, trim;
    const char* out;
  } cases[] = {
      {"it's `x`", false, false, "'its x'"},
      {"say \"hi\"", true, false, "'say  hi '"},
      {"say \"hi\"", false, false, "'say \"hi\"'"},
      {"  a b  ", false, true, "'a b'"},
      {"   ", false, true, "'   '"},
      {"", false, true, "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLQuoted(c.text, c.dq, c.trim), QString(c.out)) << c.text;
}

TEST(WebDataRequest, LinesInTheFixedOrderWithTheQueryEncoded) {
  TDBRequest r;
  r.Alias = "TRELVANO";
  r.UserName = "sysdba";
  r.Password = "pw<1>";
  r.Query = QStringList{"select * from T", "where n='año $5'"};
  QByteArray ms = "old content";
  // CreateRequest replaces whatever ms held before.
  r.CreateRequest(DbActive, ms);
  const QList<QByteArray> lines = ms.split('\n');
  // Splitting on LF also yields an empty element after the last line ending, hence eight parts.
  ASSERT_EQ(lines.size(), 8);  // seven lines, each ending in CR LF
  EXPECT_EQ(lines[0], "<xml>\r");
  EXPECT_EQ(lines[1], "<Alias>TRELVANO</Alias>\r");
  EXPECT_EQ(lines[2], "<Username>sysdba</Username>\r");
  // The password goes in as it is, without escaping its angle brackets.
  EXPECT_EQ(lines[3], "<Password>pw<1></Password>\r");
  EXPECT_EQ(lines[4], "<Action>ACTIVE</Action>\r");
  // The query lines are joined with CR LF, and the non-ASCII letter and the dollar sign become
  // decimal character references. The whole text is then percent-encoded.
  EXPECT_EQ(lines[5], "<Query>" +
                          QByteArray("select * from T\r\nwhere n='a&#241;o &#036;5'").toPercentEncoding() +
                          "</Query>\r");
  EXPECT_EQ(lines[6], "</xml>\r");
  EXPECT_EQ(r.Execute(ms), "");  // no transport
}

// ---- against a live server ----

TEST(EngineWordServer, TheServerSaysWhatItIsWhateverTheDescriptionSays) {
  const testenv::PgCluster c = testenv::pgCluster();
  if (!c.configured) GTEST_SKIP() << "no PostgreSQL cluster configured (scripts/pg-cluster.sh start)";
  // A description that names another engine, as a hand-written odbc.ini may.
  const QString ini = testenv::writeFile(
      testenv::tempDir() + "/odbc.ini",
      QStringLiteral("[ODBC Data Sources]\nMOTOR_DESCRITO = MySQL compatible sales database\n\n"
                     "[MOTOR_DESCRITO]\nDriver = %1\nServername = %2\nPort = %3\nDatabase = %4\n")
          .arg(c.driver, c.server, c.port, c.database)
          .toUtf8());
  ScopedEnv user("ODBCINI", ini);
  DBConn conn;
  TDBParameters p;
  p.Alias = "MOTOR_DESCRITO";
  p.Username = c.user;
  p.Password = c.password;
  // Connect asks the server what it is, so NombreServidor is PostgreSQL even though the
  // description names MySQL.
  ASSERT_TRUE(conn.Connect(p)) << conn.LastError().toStdString();
  EXPECT_EQ(conn.NombreServidor, "PostgreSQL");
  EXPECT_EQ(conn.TipoMotor, "");  // not MYSQL: no MySQL session setting was sent to PostgreSQL
  TImpQuery q(conn);
  // The statement time-out reads back as one minute, showing that Connect sent its time-out
  // statement for the unchanged TiempoSentenciaS.
  q.SQL() << "show statement_timeout";
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "1min");
}

// Units differ by server. For 5 seconds, PostgreSQL and MySQL take 5000 milliseconds, MariaDB
// takes 5 seconds, and SQL Server sets a lock time-out in milliseconds; Oracle and ACCESS get no
// statement. Only the first statement is compared.
TEST(EngineWord, ServerNamesGiveTheirWordAndTheirTimeOuts) {
  const struct {
    const char* dbms;
    const char* word;
    const char* timeout;  // the first statement for 5 seconds
  } cases[] = {
      {"PostgreSQL", "", "SET statement_timeout = 5000"},
      {"MySQL", "MYSQL", "SET SESSION max_execution_time = 5000"},
      {"MariaDB", "MYSQL", "SET SESSION max_statement_time = 5"},
      {"Microsoft SQL Server", "SQLSERVER", "SET LOCK_TIMEOUT 5000"},
      {"Oracle", "ORACLE", nullptr},
      {"ACCESS", "ACCESS", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dbms);
    EXPECT_EQ(DBConn::TipoMotorDeServidor(c.dbms), c.word);
    const QStringList s = DBConn::SentenciasDeTiempo(c.dbms, 5);
    if (c.timeout) {
      ASSERT_FALSE(s.isEmpty());
      EXPECT_EQ(s[0], c.timeout);
    } else {
      EXPECT_TRUE(s.isEmpty());
    }
    // Session statements go only to servers whose word is MYSQL, MariaDB included.
    EXPECT_EQ(DBConn::SentenciasDeSesion(c.dbms).size(), QString(c.word) == "MYSQL" ? 1 : 0);
  }
}

// A statement that another session's lock holds up fails within the
// connection's time-out, as that statement's error; the connection is still
// usable afterwards.
class BloqueoSesiones : public testenv::DbTest {};

TEST_P(BloqueoSesiones, BlockedStatementFailsWithinItsTimeOut) {
  if (!isPostgres()) GTEST_SKIP() << "server only";
  TImpQuery crea(db());
  crea.SQL() << "create table DGI09999 (id integer primary key, nombre varchar(20))";
  ASSERT_TRUE(crea.ExecSQL());
  crea.SQL() = QStringList{"insert into DGI09999 values (1, 'uno')"};
  ASSERT_TRUE(crea.ExecSQL());

  // otra is a second connection to the same database, and its open transaction keeps the exclusive
  // lock until the rollback.
  DBConn& otra = connectAgain();
  ASSERT_TRUE(otra.BeginTransaction());
  TImpQuery bloquea(otra);
  bloquea.SQL() << "lock table DGI09999 in access exclusive mode";
  ASSERT_TRUE(bloquea.ExecSQL());

  DBConn corta;
  // A one-second statement time-out makes the blocked update fail instead of waiting for the lock.
  corta.TiempoSentenciaS = 1;
  ASSERT_TRUE(corta.Connect(params())) << corta.LastError().toStdString();
  QElapsedTimer reloj;
  reloj.start();
  TImpQuery q(corta);
  q.SQL() << "update DGI09999 set nombre = 'dos' where id = 1";
  QString error;
  // If ExecSQL returns without throwing, error stays empty and the contains check below fails.
  try {
    q.ExecSQL();
  } catch (const EDatabaseError& e) {
    error = e.Message();
  }
  // Between 900 ms and 8 s: long enough to show the time-out was waited for, and short enough to
  // show it fired.
  EXPECT_LT(reloj.elapsed(), 8000);
  EXPECT_GE(reloj.elapsed(), 900);
  EXPECT_TRUE(error.contains("statement timeout")) << error.toStdString();

  // After the lock is released, corta must run a new update without throwing, which shows the
  // time-out did not leave the connection unusable.
  ASSERT_TRUE(otra.RollbackTransaction());
  TImpQuery despues(corta);
  despues.SQL() << "update DGI09999 set nombre = 'tres' where id = 1";
  EXPECT_NO_THROW(despues.ExecSQL());
}

TRELVANO_DB_SUITE(BloqueoSesiones);
