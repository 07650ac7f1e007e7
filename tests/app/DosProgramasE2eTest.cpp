// Two programs that share one register on a server and poll one input
// folder (two machines on one share), each with a working folder of its own:
// its log, its note of documents going out, its recovery file. A document
// one of them is sending is left to it by the other, so the service is asked
// for each document once; a document left behind by a program that stopped
// after posting it is taken over only once the state query said what the
// service holds: listed when authorised, posted when the service never got
// it.

#include "Ejecutable.h"
#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "common/ImpQuery.h"
#include "platform/CodePage.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <csignal>
#include <ostream>

namespace {

// An input file written long ago as far as the pass can tell, so it is
// taken at once.
void escriboViejo(const QString& ruta, const QByteArray& contenido) {
  testenv::writeFile(ruta, contenido);
  QFile f(ruta);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

// The numbers the service answered, with how many times each.
QHash<int, int> vecesRespondido(const sandbox::Server& s) {
  QHash<int, int> veces;
  for (const sandbox::AnsweredDoc& d : s.answered()) ++veces[d.numero];
  return veces;
}

// The numbers the recovery files list as authorised.
QSet<int> listados(const QStringList& archivos) {
  static const QRegularExpression linea(QStringLiteral("Autorizado[^:]*: tipo 111 serie [AB] numero (\\d+)"));
  QSet<int> r;
  for (const QString& a : archivos)
    for (auto m = linea.globalMatch(QString::fromLatin1(testenv::readFile(a))); m.hasNext();)
      r << m.next().captured(1).toInt();
  return r;
}

class DosProgramasE2e : public testenv::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!isPostgres()) GTEST_SKIP() << "one register shared by two machines is a server";
  }

  struct Programa {
    QString dir, bin, registro, pdf;
    QProcess proceso;
  };
  // A copy of the built program with a working folder of its own and no
  // database file beside it, so its register is the data source's.
  void Preparo(Programa& p, const QString& dir, const QString& in, const QString& servicio) {
    p.dir = dir;
    p.bin = dir + "/bin";
    p.pdf = dir + "/pdf";
    p.registro = dir + "/ajustes.reg";
    ASSERT_TRUE(QDir().mkpath(p.bin) && QDir().mkpath(p.pdf));
    ASSERT_TRUE(QFile::copy(pasada::Ejecutable(), p.bin + "/trelvano"));
    pasada::EscriboAjustes(p.registro, in, p.pdf, servicio);
  }
  bool Arranco(Programa& p) { return pasada::ArrancoPrograma(p.proceso, p.bin + "/trelvano", p.dir, p.registro); }
  static bool Espero(const std::function<bool()>& listo, int ms = 90000) {
    QElapsedTimer t;
    t.start();
    while (!listo() && t.elapsed() < ms) QThread::msleep(50);
    return listo();
  }
};

TEST_P(DosProgramasE2e, EachDocumentIsPostedOnceAndEndsRegisteredOrListed) {
  constexpr int kDocumentos = 30;
  // CFE XML files besides, series B: 1001 and on.
  constexpr int kXml = 6;
  constexpr int kMatoEn = 12;  // the first program is killed as this one is authorised
  const QString dir = testenv::tempDir();
  const QString in = dir + "/compartida";
  ASSERT_TRUE(QDir().mkpath(in));
  for (int n = 1; n <= kDocumentos; ++n)
    escriboViejo(in + QStringLiteral("/f%1.txt").arg(n, 4, 10, QLatin1Char('0')), pasada::FacturaBreve(n));
  const QByteArray cfe = testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"));
  QList<int> todos;
  for (int n = 1; n <= kDocumentos; ++n) todos << n;
  for (int n = 1001; n < 1001 + kXml; ++n) {
    escriboViejo(in + QStringLiteral("/x%1.xml").arg(n),
                 QByteArray(cfe).replace("<Nro>501</Nro>", "<Nro>" + QByteArray::number(n) + "</Nro>"));
    todos << n;
  }

  sandbox::Server servicio;
  // Each post takes a while, so the two programs are at one document together.
  servicio.setMode(sandbox::Operation::Envelope, sandbox::Mode::Delay);
  servicio.setMode(sandbox::Operation::Soap, sandbox::Mode::Delay);
  servicio.setDelayMs(120);
  std::atomic<qint64> victima{0};
  servicio.setAnswerObserver([&](const sandbox::AnsweredDoc& d) {
    if (d.numero != kMatoEn || victima.load() == 0) return;
    ::kill(static_cast<pid_t>(victima.exchange(0)), SIGKILL);
    QThread::msleep(200);  // gone before its answer
  });
  ASSERT_TRUE(servicio.start());

  Programa a, b;
  Preparo(a, dir + "/maquina_a", in, servicio.baseUrl() + "/ws");
  Preparo(b, dir + "/maquina_b", in, servicio.baseUrl() + "/ws");
  // Started together on a new database: they make its tables in turn.
  ASSERT_TRUE(Arranco(a));
  ASSERT_TRUE(Arranco(b));
  const QString logA = a.dir + "/log.txt";
  victima = a.proceso.processId();
  const auto pendientes = [&] { return QDir(in).entryList({"*.txt", "*.xml"}, QDir::Files).size(); };
  EXPECT_TRUE(Espero([&] { return pendientes() == 0; })) << QDir(in).entryList().join(' ').toStdString();
  QThread::msleep(300);
  for (QProcess* p : {&a.proceso, &b.proceso}) {
    p->kill();
    p->waitForFinished(10000);
  }

  const QHash<int, int> veces = vecesRespondido(servicio);
  QStringList dosVeces;
  for (auto it = veces.begin(); it != veces.end(); ++it)
    if (it.value() > 1) dosVeces << QStringLiteral("%1 (%2 veces)").arg(it.key()).arg(it.value());
  EXPECT_TRUE(dosVeces.isEmpty()) << dosVeces.join(", ").toStdString();
  EXPECT_EQ(veces.size(), todos.size());

  QSet<int> registrados;
  TImpQuery q(db());
  q.Open("select numero from DGI00002 where CodSeg <> ''", {});
  for (; !q.Eof(); q.Next()) registrados << q.Fields(0).AsInteger();
  const QSet<int> enLista = listados({a.dir + "/recuperar.txt", b.dir + "/recuperar.txt"});
  QStringList perdidos;
  for (const int n : todos)
    if (!registrados.contains(n) && !enLista.contains(n)) perdidos << QString::number(n);
  EXPECT_TRUE(perdidos.isEmpty()) << perdidos.join(' ').toStdString() << "\n"
                                  << platform::fromAnsi(testenv::readFile(b.dir + "/log.txt")).toStdString();
  // Every file went its way: ".pro", or ".err" for the one listed.
  const QStringList hechos = QDir(in).entryList({"*.pro", "*.err"}, QDir::Files);
  EXPECT_EQ(hechos.size(), todos.size()) << QDir(in).entryList().join(' ').toStdString();
  // Both did their share.
  EXPECT_TRUE(platform::fromAnsi(testenv::readFile(logA)).contains("Renombro archivo"));
  EXPECT_TRUE(platform::fromAnsi(testenv::readFile(b.dir + "/log.txt")).contains("Renombro archivo"));
  EXPECT_TRUE(registrados.contains(kMatoEn) || enLista.contains(kMatoEn));
}

// The same through two pass objects on connections of their own: the first
// posts a document whose answer never comes and lives on; the second leaves
// that document to it. Once the first is gone, the second takes it over as
// the state query says: listed when the service authorised it, posted when
// it never got it. Either way the service is never asked for it twice.
struct Perdida {
  const char* nombre;
  sandbox::Mode modo;  // how the first program's post fails
  bool autorizado;     // what the service holds of it then
};

class ReclamoPasadaE2e : public pasada::ConEntorno<testenv::DbTest> {
 protected:
  void SetUp() override {
    ConEntorno::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!isPostgres()) GTEST_SKIP() << "one register shared by two machines is a server";
  }
};

TEST_P(ReclamoPasadaE2e, ADocumentAnotherProgramIsSendingIsLeftToItAndTakenOverOnlyAsTheStateQuerySays) {
  int numero = 76;
  for (const Perdida& p :
       {Perdida{"answer lost", sandbox::Mode::AnswerLost, true}, Perdida{"post dropped", sandbox::Mode::Drop, false}}) {
    SCOPED_TRACE(p.nombre);
    ++numero;
    const QString documento = QStringLiteral("tipo 111 serie A numero %1").arg(numero);
    e.Preparo();
    e.servicio.reset();
    ASSERT_TRUE(e.Arranco(e.dir + "/no_existe.db"));
    ASSERT_FALSE(e.programa->Base.EsArchivo());
    escriboViejo(e.in + "/doc.txt", pasada::FacturaBreve(numero));
    e.servicio.setMode(sandbox::Operation::Envelope, p.modo);
    // While the post is on the wire, every program already sees the claim.
    std::atomic<int> reclamosVistos{-1};
    e.servicio.setAnswerObserver([&](const sandbox::AnsweredDoc&) {
      DBConn otra;
      if (!otra.Connect(params())) return;
      TImpQuery q(otra);
      q.Open("select count(*) from DGI00020", {});
      reclamosVistos = q.Fields(0).AsInteger();
    });
    e.Envio();
    e.servicio.setAnswerObserver(nullptr);
    if (p.autorizado) {
      EXPECT_EQ(reclamosVistos.load(), 1);
    }
    ASSERT_TRUE(QFile::exists(e.in + "/doc.txt"));
    const int posts = [&] {
      int n = 0;
      for (const sandbox::RecordedRequest& r : e.servicio.requests()) n += r.path.endsWith("/EDoc");
      return n;
    }();
    ASSERT_EQ(posts, 1);

    // The second program: another working folder, the same register and input.
    const QString otroDir = testenv::tempDir();
    auto otro = std::make_unique<TPrograma>(TOpcionesArranque{otroDir + "/no_existe.db", "TRELVANO"});
    otro->Log.setArchivo(otroDir + "/log.txt");
    ASSERT_TRUE(otro->Arranco());
    e.servicio.setMode(sandbox::Operation::Envelope, sandbox::Mode::Normal);
    otro->Pasada().Ejecuto();
    const auto logOtro = [&] { return platform::fromAnsi(testenv::readFile(otroDir + "/log.txt")); };
    EXPECT_TRUE(QFile::exists(e.in + "/doc.txt")) << e.Entrada().join(' ').toStdString();
    EXPECT_TRUE(logOtro().contains("doc.txt lo esta enviando otra copia del programa")) << logOtro().toStdString();
    int postsAhora = 0;
    for (const sandbox::RecordedRequest& r : e.servicio.requests()) postsAhora += r.path.endsWith("/EDoc");
    EXPECT_EQ(postsAhora, 1);

    // The first stops: once the server has ended its session, the next pass
    // of the second takes the document over.
    e.ventana.reset();
    e.programa.reset();
    for (int pasada = 0; pasada < 50 && QFile::exists(e.in + "/doc.txt"); ++pasada) {
      if (pasada > 0) QThread::msleep(100);
      otro->Pasada().Ejecuto();
    }
    const QString log = logOtro();
    EXPECT_TRUE(log.contains(documento)) << log.toStdString();
    const QList<sandbox::AnsweredDoc> respondidos = e.servicio.answered();
    if (p.autorizado) {
      EXPECT_EQ(respondidos.size(), 1);
      EXPECT_EQ(listados({otroDir + "/recuperar.txt"}), QSet<int>{numero}) << log.toStdString();
      EXPECT_EQ(e.Entrada(), QStringList{"doc.err"});
    } else {
      ASSERT_EQ(respondidos.size(), 1);
      EXPECT_EQ(respondidos.first().numero, numero);
      EXPECT_EQ(e.Entrada(), QStringList{"doc.pro"}) << log.toStdString();
      TImpQuery q(otro->Base);
      q.Open("select count(*) from DGI00002 where numero=? and CodSeg <> ''", {numero});
      EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    }
    otro.reset();
    e.Cierro();
  }
}

TRELVANO_DB_SUITE(DosProgramasE2e);
TRELVANO_DB_SUITE(ReclamoPasadaE2e);

}  // namespace
