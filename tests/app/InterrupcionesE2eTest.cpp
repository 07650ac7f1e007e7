// The program as an operator runs it, killed without warning (a power cut,
// the task manager) at random moments while it sends a few hundred
// documents, and started again each time. The service refuses a document it
// already authorised: one service repeats the first authorisation with its
// refusal, the other gives none. In the end every document is authorised
// exactly once and ends either registered with its CAE and security code and
// printed, or (only for a document posted just before a kill) listed in the
// recovery file as authorised before the stop, as its state query says, and
// set aside; a document in doubt is never posted again, so neither service
// is ever asked for one twice. No envelope id ever went out for two
// documents. The signals that ask the program to end stop it as "Salir"
// does, with the database file alone holding what it registered.

#include "Ejecutable.h"
#include "common/Funciones.h"
#include "platform/Registry.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

QByteArray factura(int numero) {
  return "C~111~A~" + QByteArray::number(numero) +
         "~20240510~1~~~~UY~0~\r\n"
         "E~214844360018~Ferreteria del Puerto S.A.~El Puerto~1~Rambla 25 de Agosto 123~Montevideo~Montevideo\r\n"
         "R~2~UY~219999830019~~Constructora Norte~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n"
         "L~3~Taladro~" +
         QByteArray::number(1 + numero % 7) + "~Unid~150~" + QByteArray::number(150 * (1 + numero % 7)) + "\r\n";
}

QString clave(const QString& tipo, const QString& serie, int numero) {
  return tipo + u'|' + serie + u'|' + QString::number(numero);
}

class InterrupcionesE2e : public ::testing::TestWithParam<bool> {};

TEST_P(InterrupcionesE2e, EveryDocumentEndsAuthorisedOnceRegisteredOrListedWhateverMomentTheProgramIsKilled) {
  const bool repite = GetParam();
  // Enough that the pass is still at work after the first few kills.
  constexpr int kDocumentos = 720;
  const quint32 kSemilla = repite ? 20261212 : 20261213;
  const QString exe = pasada::Ejecutable();
  ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();

  const QString dir = testenv::tempDir();
  const QString in = dir + "/entrada", pdf = dir + "/pdf", bin = dir + "/bin";
  for (const QString& d : {in, pdf, bin}) ASSERT_TRUE(QDir().mkpath(d));
  // The program's database is the file beside its executable.
  const QString programa = bin + "/trelvano";
  ASSERT_TRUE(QFile::copy(exe, programa));
  testenv::writeFile(bin + "/trelvano.db", {});

  sandbox::Server servicio;
  servicio.setRefuseAuthorised(true, repite);
  // A document posted again while the register already held it: the
  // program did not look before posting.
  QStringList reenviadosRegistrados;
  servicio.setRefusalObserver([&](const sandbox::AnsweredDoc& d) {
    const QString nombre = QStringLiteral("observador");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", nombre);
      db.setDatabaseName(bin + "/trelvano.db");
      db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000");
      if (db.open()) {
        QSqlQuery q(db);
        q.prepare("select CodSeg from DGI00002 where TipoCFE=? and serie=? and numero=?");
        q.addBindValue(d.tipo);
        q.addBindValue(d.serie);
        q.addBindValue(d.numero);
        if (q.exec() && q.next() && !q.value(0).toString().isEmpty()) reenviadosRegistrados << clave(d.tipo, d.serie, d.numero);
      }
    }
    QSqlDatabase::removeDatabase(nombre);
  });
  ASSERT_TRUE(servicio.start());

  const QString registro = dir + "/registro.reg";
  pasada::EscriboAjustes(registro, in, pdf, servicio.baseUrl() + "/ws");

  for (int n = 1; n <= kDocumentos; ++n)
    testenv::writeFile(in + QStringLiteral("/f%1.txt").arg(n, 4, 10, QLatin1Char('0')), factura(n));

  const auto arranco = [&](QProcess& p) { return pasada::ArrancoPrograma(p, programa, dir, registro); };
  const auto pendientes = [&] { return QDir(in).entryList({"*.txt"}, QDir::Files).size(); };

  std::cout << "[ semilla ] " << kSemilla << std::endl;
  QRandomGenerator azar(kSemilla);
  QElapsedTimer reloj;
  reloj.start();
  int matanzas = 0;
  // Killed at random moments until enough kills were made, the time for it is
  // spent or nothing is left. The moments follow the program's own progress,
  // not the clock: a faster pass must not escape most of the kills. One run in
  // four is killed at a random time from its start, whatever it was doing.
  while (pendientes() > 0 && matanzas < 12 && reloj.elapsed() < 25000) {
    QProcess p;
    ASSERT_TRUE(arranco(p));
    QElapsedTimer vida;
    vida.start();
    if (azar.bounded(4) == 0) {
      p.waitForFinished(static_cast<int>(azar.bounded(100, 1200)));
    } else {
      // After a random number of files were taken in this run, and then a
      // random few milliseconds more, so the kill falls anywhere in a document.
      const int hasta = pendientes() - static_cast<int>(azar.bounded(15, 90));
      const int despues = static_cast<int>(azar.bounded(0, 15));
      while (p.state() != QProcess::NotRunning && pendientes() > qMax(hasta, 0) && vida.elapsed() < 15000)
        p.waitForFinished(3);
      if (despues > 0) p.waitForFinished(despues);
    }
    if (p.state() != QProcess::NotRunning) {
      p.kill();  // SIGKILL
      ++matanzas;
    }
    ASSERT_TRUE(p.waitForFinished(10000));
  }
  // Then left alone until every file is done.
  {
    QProcess p;
    ASSERT_TRUE(arranco(p));
    QElapsedTimer espera;
    espera.start();
    while (pendientes() > 0 && espera.elapsed() < 45000) QThread::msleep(100);
    QThread::msleep(300);
    p.kill();
    ASSERT_TRUE(p.waitForFinished(10000));
  }
  std::cout << "[ matanzas ] " << matanzas << " en " << reloj.elapsed() << " ms" << std::endl;
  EXPECT_GT(matanzas, 5);

  const QString log = QString::fromLatin1(testenv::readFile(dir + "/log.txt"));
  const QStringList entrada = QDir(in).entryList(QDir::Files, QDir::Name);
  const QStringList procesados = entrada.filter(QRegularExpression("\\.pro$"));
  const QStringList apartados = entrada.filter(QRegularExpression("\\.err$"));
  EXPECT_EQ(procesados.size() + apartados.size(), kDocumentos) << entrada.join(' ').toStdString()
                                                               << log.right(3000).toStdString();
  // Listed for recovery: the documents in doubt the service would not
  // authorise again, as authorised when its state query says so, else as in
  // doubt (never here: this service always tells the state).
  QStringList listados, dudosos;
  static const QRegularExpression enDuda(
      QStringLiteral("(Autorizado antes de la detencion|En duda): tipo (\\d+) serie (\\w+) numero (\\d+)"));
  const QString recuperacion = QString::fromLatin1(testenv::readFile(dir + "/recuperar.txt"));
  for (auto m = enDuda.globalMatch(recuperacion); m.hasNext();) {
    const auto r = m.next();
    (r.captured(1) == "En duda" ? dudosos : listados) << clave(r.captured(2), r.captured(3), r.captured(4).toInt());
  }
  std::cout << "[ listados como autorizados ] " << listados.size() << std::endl;
  std::cout << "[ listados en duda ] " << dudosos.size() << std::endl;
  // Nothing posted twice: the state query, not a second post, settled each
  // document in doubt, whichever way the service answers a repeat.
  EXPECT_TRUE(servicio.refused().isEmpty()) << servicio.refused().size();
  EXPECT_TRUE(dudosos.isEmpty()) << recuperacion.toStdString();
  EXPECT_EQ(apartados.size(), listados.size()) << apartados.join(' ').toStdString() << recuperacion.toStdString();
  EXPECT_LE(listados.size(), matanzas);

  // Each document authorised exactly once.
  QHash<QString, sandbox::AnsweredDoc> autorizados;
  for (const sandbox::AnsweredDoc& d : servicio.answered()) {
    EXPECT_FALSE(autorizados.contains(clave(d.tipo, d.serie, d.numero))) << d.numero;
    autorizados.insert(clave(d.tipo, d.serie, d.numero), d);
  }
  EXPECT_EQ(autorizados.size(), kDocumentos);
  // Posted again only when a kill fell between the answer and its commit,
  // never once the register held it.
  std::cout << "[ rechazados ] " << servicio.refused().size() << std::endl;
  EXPECT_LE(servicio.refused().size(), matanzas);
  EXPECT_TRUE(reenviadosRegistrados.isEmpty()) << reenviadosRegistrados.join(' ').toStdString();

  // No envelope id went out for two documents.
  {
    static const QRegularExpression id(QStringLiteral("<Idemisor>(\\d+)</Idemisor>"));
    static const QRegularExpression nro(QStringLiteral("<Nro>(\\d+)</Nro>"));
    QHash<int, int> documentoDe;
    int sobres = 0;
    for (const sandbox::RecordedRequest& r : servicio.requests()) {
      if (!r.path.endsWith("/EDoc")) continue;
      const QString sobre = QString::fromLatin1(sandbox::decodeEnvelopeBody(r.body));
      const int i = id.match(sobre).captured(1).toInt(), n = nro.match(sobre).captured(1).toInt();
      ++sobres;
      EXPECT_EQ(documentoDe.value(i, n), n) << "sobre " << i;
      documentoDe.insert(i, n);
    }
    EXPECT_GE(sobres, kDocumentos);
  }

  // Registered with what the service gave, or listed; 0 missing, 0 twice.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "interrupciones");
    db.setDatabaseName(bin + "/trelvano.db");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("select TipoCFE, serie, numero, CodSeg, CaeId from DGI00002"));
    int filas = 0;
    QStringList faltan = autorizados.keys();
    // None listed as authorised that the service did not authorise.
    for (const QString& k : listados) {
      EXPECT_TRUE(autorizados.contains(k)) << k.toStdString();
      faltan.removeAll(k);
    }
    while (q.next()) {
      ++filas;
      const QString k = clave(q.value(0).toString(), q.value(1).toString(), q.value(2).toInt());
      EXPECT_FALSE(listados.contains(k)) << k.toStdString();
      faltan.removeAll(k);
      ASSERT_TRUE(autorizados.contains(k)) << k.toStdString();
      EXPECT_EQ(q.value(3).toString(), autorizados[k].codSeg) << k.toStdString();
      EXPECT_EQ(q.value(4).toString(), autorizados[k].caeId) << k.toStdString();
    }
    EXPECT_EQ(filas + listados.size(), kDocumentos);
    EXPECT_TRUE(faltan.isEmpty()) << faltan.join(' ').toStdString();
    // Each registration committed with the digest of what was sent.
    ASSERT_TRUE(
        q.exec("select count(*) from DGI00002 r where not exists (select 1 from DGI00018 h "
               "where h.TipoCFE = r.TipoCFE and h.serie = r.serie and h.numero = r.numero)"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase("interrupciones");

  // Each registered one with its whole PDF; a sample read back carries its
  // security code.
  for (int n = 1; n <= kDocumentos; ++n) {
    if (listados.contains(clave("111", "A", n))) continue;
    const QString archivo = pdf + QStringLiteral("/111A%1.pdf").arg(n, 10, 10, QLatin1Char('0'));
    const QByteArray bytes = testenv::readFile(archivo);
    ASSERT_TRUE(bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF")) << archivo.toStdString();
    if (n % 40 == 1) {
      QString texto;
      for (const pdfprobe::Page& pagina : pdfprobe::read(archivo)) texto += pagina.text();
      EXPECT_TRUE(texto.contains(autorizados[clave("111", "A", n)].codSeg)) << n;
    }
  }
}

// Two copies of the program on one working folder (one log, the notes, the
// recovery file), each polling an input folder of its own with a database of
// its own. One is killed just as the service authorises one of its
// documents; the other goes on; the first is started again. Neither wrote
// over the other's note, so that document is still in doubt, and in the end
// every document the service authorised is registered or listed.
TEST(DosInstanciasE2e, TwoCopiesOnOneFolderOneKilledMidPassLoseNothing) {
  constexpr int kPorInstancia = 40;
  constexpr int kMatoEn = 8;  // the first copy's document authorised when it is killed
  const QString exe = pasada::Ejecutable();
  ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
  const QString dir = testenv::tempDir();
  const QString pdf = dir + "/pdf";
  ASSERT_TRUE(QDir().mkpath(pdf));

  sandbox::Server servicio;
  servicio.setRefuseAuthorised(true, false);
  std::atomic<qint64> primera{0};
  servicio.setAnswerObserver([&](const sandbox::AnsweredDoc& d) {
    if (d.numero != kMatoEn || primera.load() == 0) return;
    ::kill(static_cast<pid_t>(primera.load()), SIGKILL);
    QThread::msleep(100);  // gone before its answer
  });
  ASSERT_TRUE(servicio.start());

  struct Copia {
    QString in, bin, registro;
    int desde;
  };
  Copia copias[2] = {{dir + "/entrada_a", dir + "/bin_a", dir + "/a.reg", 1},
                     {dir + "/entrada_b", dir + "/bin_b", dir + "/b.reg", 1001}};
  for (const Copia& c : copias) {
    for (const QString& d : {c.in, c.bin}) ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(QFile::copy(exe, c.bin + "/trelvano"));
    testenv::writeFile(c.bin + "/trelvano.db", {});
    pasada::EscriboAjustes(c.registro, c.in, pdf, servicio.baseUrl() + "/ws");
    for (int n = c.desde; n < c.desde + kPorInstancia; ++n)
      testenv::writeFile(c.in + QStringLiteral("/f%1.txt").arg(n, 4, 10, QLatin1Char('0')), factura(n));
  }
  const auto pendientes = [](const Copia& c) { return QDir(c.in).entryList({"*.txt"}, QDir::Files).size(); };
  const auto espero = [](const std::function<bool()>& listo) {
    QElapsedTimer t;
    t.start();
    while (!listo() && t.elapsed() < 45000) QThread::msleep(50);
    return listo();
  };

  QProcess a, b;
  ASSERT_TRUE(pasada::ArrancoPrograma(a, copias[0].bin + "/trelvano", dir, copias[0].registro));
  primera = a.processId();
  ASSERT_TRUE(pasada::ArrancoPrograma(b, copias[1].bin + "/trelvano", dir, copias[1].registro));
  ASSERT_TRUE(a.waitForFinished(45000));
  primera = 0;
  EXPECT_GT(pendientes(copias[0]), 0);
  EXPECT_GT(pendientes(copias[1]), 0);
  // The second goes on writing its note while the first is down.
  EXPECT_TRUE(espero([&] { return pendientes(copias[1]) == 0; }));
  QProcess otra;
  ASSERT_TRUE(pasada::ArrancoPrograma(otra, copias[0].bin + "/trelvano", dir, copias[0].registro));
  EXPECT_TRUE(espero([&] { return pendientes(copias[0]) == 0; }));
  QThread::msleep(300);
  for (QProcess* p : {&otra, &b}) {
    p->kill();
    p->waitForFinished(10000);
  }

  QSet<int> registrados, listados;
  static const QRegularExpression linea(
      QStringLiteral("Autorizado(?: antes de la detencion)?: tipo 111 serie A numero (\\d+)"));
  const QString recuperacion = QString::fromLatin1(testenv::readFile(dir + "/recuperar.txt"));
  for (auto m = linea.globalMatch(recuperacion); m.hasNext();) listados << m.next().captured(1).toInt();
  for (const Copia& c : copias) {
    const QString nombre = "dos_" + c.bin.section('/', -1);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", nombre);
      db.setDatabaseName(c.bin + "/trelvano.db");
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec("select numero from DGI00002 where CodSeg <> ''"));
      while (q.next()) registrados << q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(nombre);
  }
  QStringList perdidos;
  for (const sandbox::AnsweredDoc& d : servicio.answered())
    if (!registrados.contains(d.numero) && !listados.contains(d.numero)) perdidos << QString::number(d.numero);
  EXPECT_EQ(servicio.answered().size(), 2 * kPorInstancia);
  EXPECT_TRUE(perdidos.isEmpty()) << perdidos.join(' ').toStdString() << "\n" << recuperacion.toStdString();
  EXPECT_TRUE(listados.contains(kMatoEn) || registrados.contains(kMatoEn));
}

// The ordinary signals that ask a program to end (SIGTERM from a service
// manager or kill, SIGINT from Ctrl+C, SIGHUP from a closed terminal) stop it
// as "Salir" does: the document in hand is finished, the files after it stay
// for the next start, and it ends with status 0. Then a copy of the database
// file alone, as a backup takes it, holds every registration and every
// envelope id that went out.
struct Senal {
  int numero;
  const char* nombre;
  bool enPasada;  // while the pass works, or at rest once every file is done
};
void PrintTo(const Senal& s, std::ostream* os) { *os << s.nombre << (s.enPasada ? " mid-pass" : " at rest"); }

class SenalesE2e : public ::testing::TestWithParam<Senal> {};

TEST_P(SenalesE2e, StopsAsSalirDoesAndTheDatabaseFileAloneHoldsEveryRegistration) {
  const Senal senal = GetParam();
  constexpr int kDocumentos = 24;
  const QString exe = pasada::Ejecutable();
  ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
  const QString dir = testenv::tempDir();
  const QString in = dir + "/entrada", pdf = dir + "/pdf", bin = dir + "/bin", copia = dir + "/copia";
  for (const QString& d : {in, pdf, bin, copia}) ASSERT_TRUE(QDir().mkpath(d));
  const QString programa = bin + "/trelvano";
  ASSERT_TRUE(QFile::copy(exe, programa));
  testenv::writeFile(bin + "/trelvano.db", {});

  sandbox::Server servicio;
  // Slow enough that the pass is still at work when the signal comes.
  if (senal.enPasada) {
    servicio.setMode(sandbox::Operation::Envelope, sandbox::Mode::Delay);
    servicio.setDelayMs(150);
  }
  ASSERT_TRUE(servicio.start());
  const QString registro = dir + "/registro.reg";
  pasada::EscriboAjustes(registro, in, pdf, servicio.baseUrl() + "/ws");
  for (int n = 1; n <= kDocumentos; ++n)
    testenv::writeFile(in + QStringLiteral("/f%1.txt").arg(n, 4, 10, QLatin1Char('0')), factura(n));
  const auto pendientes = [&] { return QDir(in).entryList({"*.txt"}, QDir::Files).size(); };
  const auto log = [&] { return QString::fromLatin1(testenv::readFile(dir + "/log.txt")); };

  QProcess p;
  ASSERT_TRUE(pasada::ArrancoConSalida(p, programa, dir, registro));
  QElapsedTimer espera;
  espera.start();
  // Mid-pass: a few files done. At rest: every file done and a pass after them.
  const auto listo = [&] {
    return senal.enPasada ? pendientes() <= kDocumentos - 3 : pendientes() == 0 && log().count("Generando envios") >= 2;
  };
  while (!listo() && p.state() != QProcess::NotRunning && espera.elapsed() < 45000) p.waitForFinished(20);
  ASSERT_TRUE(listo()) << log().toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), senal.numero), 0);
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString error = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << error.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << error.toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Se recibió la señal %1").arg(senal.nombre))) << log().toStdString();
  // Stopped after the document in hand, not after the whole folder.
  if (senal.enPasada) {
    EXPECT_GT(pendientes(), 0);
  }
  const QStringList procesados = QDir(in).entryList({"*.pro"}, QDir::Files);
  EXPECT_EQ(procesados.size() + pendientes(), kDocumentos) << QDir(in).entryList().join(' ').toStdString();

  // Only the database file, as a backup copies it.
  ASSERT_TRUE(QFile::copy(bin + "/trelvano.db", copia + "/trelvano.db"));
  QSet<QString> registrados;
  QSet<int> ids;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "senales");
    db.setDatabaseName(copia + "/trelvano.db");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("select TipoCFE, serie, numero, CodSeg from DGI00002")) << q.lastError().text().toStdString();
    while (q.next())
      if (!q.value(3).toString().isEmpty())
        registrados << clave(q.value(0).toString(), q.value(1).toString(), q.value(2).toInt());
    ASSERT_TRUE(q.exec("select codigo from DGI00001"));
    while (q.next()) ids << q.value(0).toInt();
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase("senales");
  QStringList faltan;
  for (const sandbox::AnsweredDoc& d : servicio.answered())
    if (!registrados.contains(clave(d.tipo, d.serie, d.numero))) faltan << QString::number(d.numero);
  EXPECT_EQ(servicio.answered().size(), procesados.size());
  EXPECT_TRUE(faltan.isEmpty()) << faltan.join(' ').toStdString();
  static const QRegularExpression id(QStringLiteral("<Idemisor>(\\d+)</Idemisor>"));
  for (const sandbox::RecordedRequest& r : servicio.requests()) {
    if (!r.path.endsWith("/EDoc")) continue;
    const int n = id.match(QString::fromLatin1(sandbox::decodeEnvelopeBody(r.body))).captured(1).toInt();
    EXPECT_TRUE(ids.contains(n)) << "sobre " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Senales, SenalesE2e,
                         ::testing::Values(Senal{SIGTERM, "SIGTERM", true}, Senal{SIGINT, "SIGINT", true},
                                           Senal{SIGHUP, "SIGHUP", true}, Senal{SIGTERM, "SIGTERM", false},
                                           Senal{SIGINT, "SIGINT", false}, Senal{SIGHUP, "SIGHUP", false}),
                         [](const ::testing::TestParamInfo<Senal>& i) {
                           return std::string(i.param.nombre) + (i.param.enPasada ? "EnPasada" : "EnReposo");
                         });

INSTANTIATE_TEST_SUITE_P(Servicio, InterrupcionesE2e, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("RepiteLaAutorizacion") : std::string("RechazaSinDatos");
                         });

}  // namespace
