// The disk that holds the database, the log, the note and the recovery file
// fills in the middle of a pass, just as the service authorises a document.
// That authorisation can then be neither registered nor written to the
// recovery file: its file must stay, the note must keep naming it, the pass
// must stop saying where its data is and where it is not, and once space
// returns the next pass handles it as a document in doubt. In the end every
// document the service authorised is registered or listed; none is lost.
//
// The program runs on a small file system of its own (a tmpfs in a new user
// and mount namespace, so no privileges are needed), reached from here
// through /proc/<pid>/root.

#include "Ejecutable.h"
#include "PasadaFixture.h"
#include "common/Funciones.h"
#include "platform/Registry.h"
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
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>

namespace {

// Writes `ruta` until the file system holds no more.
void lleno(const QString& ruta) {
  const int fd = ::open(QFile::encodeName(ruta).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const QByteArray bloque(1 << 16, 'x');
  for (qsizetype n = bloque.size(); n > 0;) {
    const ssize_t escrito = ::write(fd, bloque.constData(), static_cast<size_t>(n));
    if (escrito <= 0) n /= 2;  // the last pages, a smaller piece at a time
  }
  ::close(fd);
}

TEST(DiscoLlenoE2e, AnAuthorisationNothingCouldHoldStaysInTheNoteAndIsNeverLost) {
  constexpr int kDocumentos = 30;
  constexpr int kLleno = 12;  // the authorisation that fills the disk
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) GTEST_SKIP() << "no unshare";
  {
    // A machine that allows no user and mount namespaces cannot give the
    // program a small disk of its own.
    QProcess prueba;
    prueba.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$1\"", "sh", testenv::tempDir()});
    if (!prueba.waitForFinished(10000) || prueba.exitStatus() != QProcess::NormalExit || prueba.exitCode() != 0)
      GTEST_SKIP() << "no user and mount namespaces here: " << prueba.readAllStandardError().toStdString();
  }
  const QString exe = pasada::Ejecutable();
  ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();

  const QString dir = testenv::tempDir();
  const QString in = dir + "/entrada", pdf = dir + "/pdf", disco = dir + "/disco";
  for (const QString& d : {in, pdf, disco}) ASSERT_TRUE(QDir().mkpath(d));
  for (int n = 1; n <= kDocumentos; ++n)
    testenv::writeFile(in + QStringLiteral("/f%1.txt").arg(n, 4, 10, QLatin1Char('0')), pasada::FacturaBreve(n));

  // A service that refuses a repeated document without its first
  // authorisation: what it authorised once, only its state query tells.
  sandbox::Server servicio;
  servicio.setRefuseAuthorised(true, false);
  std::atomic<qint64> pid{0};
  std::atomic<int> autorizados{0};
  servicio.setAnswerObserver([&](const sandbox::AnsweredDoc&) {
    if (++autorizados == kLleno) lleno(QStringLiteral("/proc/%1/root").arg(pid.load()) + disco + "/relleno");
  });
  ASSERT_TRUE(servicio.start());

  const QString registro = dir + "/registro.reg";
  pasada::EscriboAjustes(registro, in, pdf, servicio.baseUrl() + "/ws");

  // The program, its database beside it, and its working folder (log, note,
  // recovery file) on a file system of the program's size and a few MB more.
  const qint64 megas = QFileInfo(exe).size() / (1 << 20) + 8;
  QProcess p;
  QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
  entorno.insert("TRELVANO_REGISTRY", registro);
  entorno.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(entorno);
  p.setWorkingDirectory(dir);
  p.setStandardOutputFile(QProcess::nullDevice());
  const QString guion = QStringLiteral(
      "mount -t tmpfs -o size=\"$3\"m tmpfs \"$1\" || exit 97; "
      "mkdir \"$1/bin\" && cp \"$2\" \"$1/bin/trelvano\" && : > \"$1/bin/trelvano.db\" || exit 98; "
      "cd \"$1\" && exec \"$1/bin/trelvano\"");
  p.start("unshare", {"-rm", "sh", "-c", guion, "sh", disco, exe, QString::number(megas)});
  ASSERT_TRUE(p.waitForStarted(10000));
  pid = p.processId();
  const QString raiz = QStringLiteral("/proc/%1/root").arg(pid.load()) + disco;
  QString salida;
  const auto espero = [&](const std::function<bool()>& listo, int ms) {
    QElapsedTimer t;
    t.start();
    while (!listo() && p.state() == QProcess::Running && t.elapsed() < ms) {
      p.waitForReadyRead(100);
      salida += QString::fromLocal8Bit(p.readAllStandardError());
    }
    return listo();
  };
  const auto pendientes = [&] { return QDir(in).entryList({"*.txt"}, QDir::Files); };

  // Full: the pass stops and says so.
  ASSERT_TRUE(espero([&] { return salida.contains("El envio se detuvo"); }, 60000)) << "rc " << p.exitCode() << "\n"
                                                                                    << salida.toStdString();
  const QString lleno = QStringLiteral("f%1.txt").arg(kLleno, 4, 10, QLatin1Char('0'));
  EXPECT_TRUE(pendientes().contains(lleno)) << pendientes().join(' ').toStdString();
  const QString parada = salida.mid(salida.indexOf("El envio se detuvo"));
  EXPECT_TRUE(parada.contains("no quedaron en la base de datos ni en recuperar.txt")) << parada.toStdString();
  EXPECT_TRUE(parada.contains("la nota de envios lo sigue nombrando")) << parada.toStdString();
  EXPECT_FALSE(salida.contains("se guardaron en recuperar.txt")) << salida.toStdString();

  // Space returns: the next passes take it as a document in doubt, then the rest.
  ASSERT_TRUE(QFile::remove(raiz + "/relleno"));
  EXPECT_TRUE(espero([&] { return pendientes().isEmpty(); }, 60000)) << pendientes().join(' ').toStdString();
  QThread::msleep(300);

  QStringList listados;
  static const QRegularExpression linea(
      QStringLiteral("Autorizado(?: antes de la detencion| sin registrar)?: tipo (\\d+) serie (\\w+) numero (\\d+)"));
  const QString recuperacion = QString::fromLatin1(testenv::readFile(raiz + "/recuperar.txt"));
  for (auto m = linea.globalMatch(recuperacion); m.hasNext();) listados << m.next().captured(3);
  QHash<QString, QString> registrados;
  {
    // SQLite follows the link /proc/<pid>/root to our own root: it reads a
    // copy, with its write-ahead log.
    const QString copia = dir + "/copia.db";
    for (const char* sufijo : {"", "-wal"})
      testenv::writeFile(copia + sufijo, testenv::readFile(raiz + "/bin/trelvano.db" + sufijo));
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "disco_lleno");
    db.setDatabaseName(copia);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("select numero, CodSeg from DGI00002")) << q.lastError().text().toStdString();
    while (q.next()) registrados.insert(q.value(0).toString(), q.value(1).toString());
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase("disco_lleno");
  p.kill();
  p.waitForFinished(10000);

  // Every authorisation is registered with what the service gave, or listed.
  QStringList perdidos;
  for (const sandbox::AnsweredDoc& d : servicio.answered()) {
    const QString n = QString::number(d.numero);
    if (registrados.value(n) == d.codSeg || listados.contains(n)) continue;
    perdidos << n;
  }
  EXPECT_TRUE(perdidos.isEmpty()) << perdidos.join(' ').toStdString() << "\n" << recuperacion.toStdString();
  EXPECT_EQ(servicio.answered().size(), kDocumentos);
  EXPECT_TRUE(listados.contains(QString::number(kLleno)) || registrados.contains(QString::number(kLleno)));
}

}  // namespace
