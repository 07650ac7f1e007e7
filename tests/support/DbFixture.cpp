#include "support/DbFixture.h"

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace testenv {

namespace {

// A fatal failure from a helper: gtest then skips the test body.
void fail(const std::string& message) { [&] { FAIL() << message; }(); }

int g_pgCounter = 0;
QString g_pgDatabase;
QString g_pgIni;

QString odbcConnectionString(const PgCluster& c, const QString& database) {
  return QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD=%6")
      .arg(c.driver, c.server, c.port, database, c.user, c.password);
}

bool runAdmin(const QString& connection, const QString& sql, QString* error) {
  QSqlQuery q(QSqlDatabase::database(connection, false));
  if (q.exec(sql)) return true;
  if (error) *error = q.lastError().text();
  return false;
}

}  // namespace

void PrintTo(Engine e, std::ostream* os) { *os << (e == Engine::Sqlite ? "sqlite" : "postgres"); }

PgCluster pgCluster() {
  PgCluster c;
  c.odbcIni = qEnvironmentVariable("TRELVANO_TEST_ODBCINI");
  if (c.odbcIni.isEmpty() || !QFile::exists(c.odbcIni)) return c;
  QSettings ini(c.odbcIni, QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("TRELVANO"));
  c.server = ini.value(QStringLiteral("Servername")).toString();
  c.port = ini.value(QStringLiteral("Port")).toString();
  c.user = ini.value(QStringLiteral("Username")).toString();
  c.password = ini.value(QStringLiteral("Password")).toString();
  c.database = ini.value(QStringLiteral("Database")).toString();
  c.driver = ini.value(QStringLiteral("Driver")).toString();
  c.configured = !c.server.isEmpty() && !c.port.isEmpty() && !c.driver.isEmpty();
  return c;
}

void DbTest::SetUp() {
  db_ = std::make_unique<DBConn>();
  if (engine() == Engine::Sqlite) {
    params_ = TDBParameters{};
    params_.Tipo = BDAdo;
    params_.Path = tempDir() + QStringLiteral("/prueba.db");
  } else if (!setUpPostgres()) {
    return;  // skipped or failed
  }
  ASSERT_TRUE(db_->Connect(params_)) << db_->LastError().toStdString();
}

bool DbTest::setUpPostgres() {
  const PgCluster c = pgCluster();
  if (!c.configured) {
    if (qEnvironmentVariable("TRELVANO_REQUIRE_SERVER") == QStringLiteral("1")) {
      fail("TRELVANO_REQUIRE_SERVER=1 but no PostgreSQL cluster is configured "
           "(TRELVANO_TEST_ODBCINI); start one with scripts/pg-cluster.sh");
    } else {
      [] { GTEST_SKIP() << "no PostgreSQL cluster configured (scripts/pg-cluster.sh start)"; }();
    }
    return false;
  }
  // A database of its own, so parallel tests (separate processes) never
  // meet. Within a process every test reuses the same name and odbc.ini,
  // dropped and made again: unixODBC keeps what it read of an odbc.ini for
  // a while, so the file must not change under it.
  if (g_pgDatabase.isEmpty()) {
    g_pgDatabase = QStringLiteral("t_%1_%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    g_pgIni = tempDir() + QStringLiteral("/odbc.ini");
    writeFile(g_pgIni, QStringLiteral("[ODBC Data Sources]\nTRELVANO = %1\n\n"
                                      "[TRELVANO]\nDriver = %1\nServername = %2\nPort = %3\nDatabase = %4\n"
                                      "Username = %5\nPassword = %6\n")
                           .arg(c.driver, c.server, c.port, g_pgDatabase, c.user, c.password)
                           .toUtf8());
  }
  adminConnection_ = QStringLiteral("pg-admin-%1").arg(++g_pgCounter);
  {
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), adminConnection_);
    admin.setDatabaseName(odbcConnectionString(c, c.database));
    if (!admin.open()) {
      fail("cannot reach the PostgreSQL cluster: " + admin.lastError().text().toStdString());
      return false;
    }
  }
  QString error;
  if (!runAdmin(adminConnection_, QStringLiteral("create database ") + g_pgDatabase, &error)) {
    fail("create database: " + error.toStdString());
    return false;
  }
  pgDatabase_ = g_pgDatabase;

  hadOdbcIni_ = qEnvironmentVariableIsSet("ODBCINI");
  savedOdbcIni_ = qgetenv("ODBCINI");
  qputenv("ODBCINI", QFile::encodeName(g_pgIni));
  odbcIniSet_ = true;

  params_ = TDBParameters{};
  params_.Tipo = BDAdo;
  params_.Alias = QStringLiteral("TRELVANO");
  params_.Username = c.user;
  params_.Password = c.password;
  return true;
}

DBConn& DbTest::connectAgain() {
  auto conn = std::make_unique<DBConn>();
  EXPECT_TRUE(conn->Connect(params_)) << conn->LastError().toStdString();
  extra_.push_back(std::move(conn));
  return *extra_.back();
}

void DbTest::TearDown() {
  extra_.clear();
  db_.reset();
  if (!adminConnection_.isEmpty()) {
    if (!pgDatabase_.isEmpty()) {
      QString error;
      if (!runAdmin(adminConnection_, QStringLiteral("drop database if exists %1 with (force)").arg(pgDatabase_),
                    &error))
        ADD_FAILURE() << "drop database: " << error.toStdString();
      pgDatabase_.clear();
    }
    QSqlDatabase::database(adminConnection_, false).close();
    QSqlDatabase::removeDatabase(adminConnection_);
    adminConnection_.clear();
  }
  if (odbcIniSet_) {
    if (hadOdbcIni_)
      qputenv("ODBCINI", savedOdbcIni_);
    else
      qunsetenv("ODBCINI");
    odbcIniSet_ = false;
  }
}

}  // namespace testenv
