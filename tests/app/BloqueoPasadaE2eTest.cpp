// A register table that another session keeps locked: each document's
// statement fails within the connection's time-out and the pass goes on to
// the next file, instead of freezing the pass and the window for ever.

#include "PasadaFixture.h"

#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

class BloqueoPasada : public pasada::ConEntorno<testenv::DbTest> {};

TEST_P(BloqueoPasada, LockedRegisterCostsTheTimeOutAndThePassGoesOn) {
  if (!isPostgres()) GTEST_SKIP() << "server only";
  e.CopioMuestras({"efactura_111.txt", "eticket_101.txt"});
  // As the fixture starts the program, with a short statement time-out.
  e.programa = std::make_unique<TPrograma>(TOpcionesArranque{e.dir + "/no_existe.db", "TRELVANO"});
  e.programa->Log.setArchivo(e.log);
  e.programa->Base.TiempoSentenciaS = 2;
  e.ventana = std::make_unique<TfrmPrincipal>(*e.programa);
  ASSERT_TRUE(e.ventana->FormCreate());
  ASSERT_FALSE(e.programa->Base.EsArchivo());
  EXPECT_EQ(e.programa->Base.NombreServidor, "PostgreSQL");

  // Readers pass, writers wait.
  DBConn& otra = connectAgain();
  ASSERT_TRUE(otra.BeginTransaction());
  TImpQuery bloquea(otra);
  bloquea.SQL() << "lock table DGI00002 in share row exclusive mode";
  ASSERT_TRUE(bloquea.ExecSQL());

  QElapsedTimer reloj;
  reloj.start();
  e.Envio();
  EXPECT_LT(reloj.elapsed(), 30000);
  ASSERT_TRUE(otra.RollbackTransaction());

  const QString log = e.TextoLog();
  EXPECT_TRUE(log.contains("statement timeout")) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Procesando archivo: efactura_111.txt"))) << log.toStdString();
  // A document that could not be registered stops the pass: the next file waits
  // for the next pass, and neither is taken for done.
  EXPECT_FALSE(log.contains(QStringLiteral("Procesando archivo: eticket_101.txt"))) << log.toStdString();
  EXPECT_FALSE(e.Entrada().join(" ").contains(".pro")) << e.Entrada().join(" ").toStdString();
}

TRELVANO_DB_SUITE(BloqueoPasada);

}  // namespace
