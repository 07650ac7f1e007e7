#pragma once
// Tests that run on both database engines: a fresh SQLite file, and a fresh
// PostgreSQL database in the throwaway cluster (scripts/pg-cluster.sh)
// reached through unixODBC as the data source "TRELVANO".
//
// Usage (one line to instantiate):
//
//   class CatalogoDb : public testenv::DbTest {};
//   TEST_P(CatalogoDb, CreatesItsTables) {
//     TImpQuery q(db());
//     ...
//   }
//   TRELVANO_DB_SUITE(CatalogoDb);
//
// The cases are named "Sqlite/CatalogoDb.CreatesItsTables/sqlite" (label db) and
// "Postgres/CatalogoDb.CreatesItsTables/postgres" (label server). A suite also
// listed as e2e in tests/CMakeLists.txt would take that label for both engines.
//
// Every test gets its own database, so tests may run in parallel. When no
// cluster is configured (TRELVANO_TEST_ODBCINI unset) the PostgreSQL cases
// are skipped, unless TRELVANO_REQUIRE_SERVER=1, in which case they fail.
// While a PostgreSQL case runs, ODBCINI points at an odbc.ini of the process
// that defines "TRELVANO"; it is restored afterwards.
//
// Two habits of unixODBC matter to tests that point ODBCINI or ODBCSYSINI
// at files of their own: it fixes the system folder ($ODBCSYSINI) at its
// first use in a process, and it keeps every odbc.ini lookup for 20 seconds
// by data-source name, whatever file it came from. So a test that redirects
// ODBCSYSINI must not connect through ODBC, and one that defines a data
// source of its own should give it a name no other test uses. (ctest runs
// each case in its own process; this matters when a binary runs them all.)

#include "common/DBobj.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace testenv {

enum class Engine { Sqlite, Postgres };
// Names the cases ".../sqlite" and ".../postgres".
void PrintTo(Engine e, std::ostream* os);

class DbTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Engine engine() const { return GetParam(); }
  bool isPostgres() const { return GetParam() == Engine::Postgres; }
  // The connection of this test, connected.
  DBConn& db() { return *db_; }
  // The parameters that reach this test's database (for more connections,
  // e.g. one per thread: a connection is used only by the thread that made it).
  const TDBParameters& params() const { return params_; }
  // Another connection to the same database, owned by the fixture.
  DBConn& connectAgain();

 private:
  bool setUpPostgres();
  std::unique_ptr<DBConn> db_;
  std::vector<std::unique_ptr<DBConn>> extra_;
  TDBParameters params_;
  QString pgDatabase_;
  QString adminConnection_;
  QByteArray savedOdbcIni_;
  bool hadOdbcIni_ = false;
  bool odbcIniSet_ = false;
};

// The settings of the throwaway cluster, from TRELVANO_TEST_ODBCINI.
struct PgCluster {
  bool configured = false;
  QString odbcIni, server, port, user, password, database, driver;
};
PgCluster pgCluster();

}  // namespace testenv

#define TRELVANO_DB_SUITE(Suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(Sqlite, Suite, ::testing::Values(::testenv::Engine::Sqlite));         \
  INSTANTIATE_TEST_SUITE_P(Postgres, Suite, ::testing::Values(::testenv::Engine::Postgres))
