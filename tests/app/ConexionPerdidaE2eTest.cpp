// The database server goes away under the running program: it is stopped
// and started again (a restart, or a crash), or the program's own
// connection to it is cut. A database that went away is not the documents'
// fault: their files wait in the input folder, nothing is set aside for it,
// and they go once the server is back, without a restart of the program. An
// authorisation in hand when the connection dies is registered once it is
// back, or listed in the recovery file: never lost.
//
// The server is a PostgreSQL cluster of the test's own, made by
// scripts/pg-cluster.sh (so the other server tests, which share the
// checkout's cluster, never see it stop).

#include "PasadaFixture.h"

#include "app/EnDuda.h"
#include "app/PasadaEnvio.h"
#include "cfe/efactura_sobre.h"
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

using platform::DialogKind;

// A cluster of the test's own on a free loopback port.
class Cluster {
 public:
  ~Cluster() {
    if (!estado_.isEmpty()) Script({"stop"});
  }
  // False (with the reason) when none can be made here.
  bool Arranco(QString* porQue) {
    estado_ = testenv::tempDir() + QStringLiteral("/pg.state");
    QString salida;
    if (!Script({"start"}, &salida)) {
      *porQue = salida;
      estado_.clear();
      return false;
    }
    static const QRegularExpression linea(QStringLiteral("^export (\\w+)=(.*)$"), QRegularExpression::MultilineOption);
    for (auto it = linea.globalMatch(salida); it.hasNext();) {
      const auto m = it.next();
      if (m.captured(1) == QLatin1String("TRELVANO_TEST_ODBCINI")) odbcIni = m.captured(2);
      if (m.captured(1) == QLatin1String("TRELVANO_TEST_PG_PORT")) puerto = m.captured(2);
    }
    return !odbcIni.isEmpty();
  }
  // "fast": the server ends its sessions and stops; "immediate": it dies.
  bool Detengo(const QString& modo = QStringLiteral("fast")) { return Script({"stop-server", modo}); }
  bool Reanudo() { return Script({"start-server"}); }
  // Ends every session of the program's database but the caller's, as the
  // server does when a session's process dies.
  bool CortoSesiones() const {
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", "plumbgate");
    psql.setProcessEnvironment(env);
    psql.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
               {"-h", "127.0.0.1", "-p", puerto, "-U", "sysdba", "-d", "trelvano", "-qAt", "-c",
                "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname='trelvano' and "
                "pid<>pg_backend_pid()"});
    return psql.waitForFinished(30000) && psql.exitCode() == 0;
  }

  QString odbcIni, puerto;

 private:
  bool Script(const QStringList& args, QString* salida = nullptr) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TRELVANO_PG_STATE", estado_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), QStringList{testenv::sourceDir() + "/scripts/pg-cluster.sh"} + args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (salida) *salida = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return ok;
  }
  QString estado_;
};

class ConexionPerdidaE2e : public pasada::ConEntorno<> {
 protected:
  void SetUp() override {
    // Only where the server tests run: the cluster tools come with them.
    if (!testenv::pgCluster().configured) {
      if (qEnvironmentVariable("TRELVANO_REQUIRE_SERVER") == QLatin1String("1"))
        FAIL() << "TRELVANO_REQUIRE_SERVER=1 but no PostgreSQL cluster is configured";
      GTEST_SKIP() << "no PostgreSQL cluster configured (scripts/pg-cluster.sh start)";
    }
    ConEntorno::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QString porQue;
    ASSERT_TRUE(cluster.Arranco(&porQue)) << porQue.toStdString();
    antes = qgetenv("ODBCINI");
    habia = qEnvironmentVariableIsSet("ODBCINI");
    qputenv("ODBCINI", QFile::encodeName(cluster.odbcIni));
  }
  void TearDown() override {
    ConEntorno::TearDown();
    if (habia)
      qputenv("ODBCINI", antes);
    else
      qunsetenv("ODBCINI");
  }
  // The program on the data source: no database file beside it.
  void Arranco() {
    ASSERT_TRUE(e.Arranco(e.dir + "/no_existe.db"));
    ASSERT_FALSE(e.programa->Base.EsArchivo());
  }
  int Registradas() {
    TImpQuery q(e.programa->Base);
    q.SQL() << "select count(*) from DGI00002 where CodSeg is not null and CodSeg<>''";
    q.Open();
    return q.Fields(0).AsInteger();
  }
  int Veces(const QString& texto) const { return int(e.TextoLog().count(texto)); }

  Cluster cluster;
  QByteArray antes;
  bool habia = false;
};

const QString kPerdida = QStringLiteral("Se perdio la conexion con la base de datos");
const QString kVuelta = QStringLiteral("Se restablecio la conexion con la base de datos");

// Files dropped while the server is down wait; once it is back they go in
// the next pass, said once each way, nothing set aside.
TEST_F(ConexionPerdidaE2e, FilesWaitWhileTheServerIsDownAndGoOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(Arranco());
  e.CopioMuestras({"eticket_101.txt"});
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"eticket_101.pro"}) << e.TextoLog().toStdString();

  ASSERT_TRUE(cluster.Detengo());
  e.CopioMuestras({"efactura_111.txt", "cfe_efactura_111.xml"});
  e.Envio();
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"cfe_efactura_111.xml", "efactura_111.txt", "eticket_101.pro"}))
      << e.TextoLog().toStdString();
  EXPECT_EQ(Veces(kPerdida), 1) << e.TextoLog().toStdString();
  EXPECT_EQ(e.servicio.answered().size(), 1);  // nothing went out meanwhile

  ASSERT_TRUE(cluster.Reanudo());
  e.CopioMuestras({"nota_credito_112.txt"});
  e.Envio();
  EXPECT_EQ(e.Entrada(),
            (QStringList{"cfe_efactura_111.pro", "efactura_111.pro", "eticket_101.pro", "nota_credito_112.pro"}))
      << e.TextoLog().toStdString();
  EXPECT_EQ(Veces(kVuelta), 1) << e.TextoLog().toStdString();
  EXPECT_EQ(Veces(kPerdida), 1);
  EXPECT_EQ(Registradas(), 4);
  EXPECT_EQ(e.servicio.answered().size(), 4);
  EXPECT_TRUE(testenv::dialogs().messages(DialogKind::Error).isEmpty())
      << testenv::dialogs().messages(DialogKind::Error).join("\n").toStdString();
}

// A server that restarted, or crashed and came back, between two passes:
// the next pass finds the connection gone and makes a new one first.
TEST_F(ConexionPerdidaE2e, AServerBackBetweenTwoPassesCostsNoFile) {
  ASSERT_NO_FATAL_FAILURE(Arranco());
  int esperadas = 0;
  for (const QString modo : {"fast", "immediate"}) {
    SCOPED_TRACE(modo.toStdString());
    ASSERT_TRUE(cluster.Detengo(modo));
    ASSERT_TRUE(cluster.Reanudo());
    const QString muestra = modo == "fast" ? "eticket_101.txt" : "cfe_efactura_111.xml";
    e.CopioMuestras({muestra});
    e.Envio();
    EXPECT_EQ(e.Entrada().filter(QRegularExpression("\\.(txt|xml|err)$")), QStringList{}) << e.TextoLog().toStdString();
    EXPECT_EQ(Registradas(), ++esperadas);
  }
  EXPECT_EQ(Veces(kPerdida), 0) << e.TextoLog().toStdString();
  EXPECT_EQ(Veces("La conexion con la base de datos se habia perdido; se abrio una nueva"), 2);
}

// The connection dies between two files of a pass, unseen until the next
// file's first statement fails: that file waits for the next pass, a new
// connection is made, and the files after it go on.
TEST_F(ConexionPerdidaE2e, AConnectionThatDiesBetweenTwoFilesCostsTheNextOneAPass) {
  ASSERT_NO_FATAL_FAILURE(Arranco());
  // Each PDF (and its mail, the last step of a document) before the next
  // file; the files go in name order.
  e.programa->Pasada().HilosPdf = 0;
  bool cortado = false;
  e.programa->Sobre().enviar_Email = [&](TDatos_para_Mail&) {
    if (!std::exchange(cortado, true)) cluster.CortoSesiones();
    return false;
  };
  e.CopioMuestras({"eticket_101.txt", "efactura_111.txt", "nota_credito_112.txt"});
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"efactura_111.pro", "eticket_101.txt", "nota_credito_112.pro"}))
      << e.TextoLog().toStdString();
  EXPECT_EQ(Veces("No se termino eticket_101.txt porque se perdio la conexion con la base de datos"), 1)
      << e.TextoLog().toStdString();
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"efactura_111.pro", "eticket_101.pro", "nota_credito_112.pro"}))
      << e.TextoLog().toStdString();
  EXPECT_EQ(Registradas(), 3);
  EXPECT_EQ(e.servicio.answered().size(), 3);
}

// The connection dies while the service answers, between the post and the
// registration. With the server still there the authorisation is
// registered on a new connection and the file is done; with the server gone
// it is listed in the recovery file and the file is never posted again.
TEST_F(ConexionPerdidaE2e, AnAuthorisationInHandIsRegisteredOrListedWhenTheConnectionDies) {
  ASSERT_NO_FATAL_FAILURE(Arranco());
  bool servidorCaido = false;
  e.servicio.setAnswerObserver([&](const sandbox::AnsweredDoc&) {
    if (servidorCaido)
      cluster.Detengo(QStringLiteral("immediate"));
    else
      cluster.CortoSesiones();
  });

  e.CopioMuestras({"eticket_101.txt"});
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"eticket_101.pro"}) << e.TextoLog().toStdString();
  EXPECT_EQ(Registradas(), 1);
  EXPECT_TRUE(QFileInfo::exists(e.pdf + "/101A0000001001.pdf")) << QDir(e.pdf).entryList().join(' ').toStdString();
  EXPECT_FALSE(QFileInfo::exists(e.dir + "/" + kArchivoRecuperacion));

  // The server does not come back within the time an answer waits for it.
  servidorCaido = true;
  e.programa->Pasada().EsperaBaseMs = 1500;
  e.CopioMuestras({"efactura_111.txt"});
  e.Envio();
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/" + kArchivoRecuperacion));
  EXPECT_TRUE(recuperacion.contains("111")) << recuperacion.toStdString() << e.TextoLog().toStdString();
  EXPECT_FALSE(e.Entrada().contains("efactura_111.txt")) << e.TextoLog().toStdString();

  e.servicio.setAnswerObserver({});
  ASSERT_TRUE(cluster.Reanudo());
  e.Envio();
  EXPECT_EQ(e.servicio.answered().size(), 2);  // never posted again
  EXPECT_EQ(Registradas(), 1);
}

}  // namespace
