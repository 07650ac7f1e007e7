// One send pass over 1,000 text-record documents against the in-process
// sandbox service on loopback, PDFs included: documents per second, the cost
// of a document in the first and in the last thousand (mean, median and
// the process's CPU), and the resident
// memory at the 100th document, half way and at the end (flat when the pass
// keeps nothing per document) and its peak from the program's start to the
// end of the pass. Only the pass is timed: the folder, the program's start
// and its teardown are not.
//
// Beside it, the floor of what one document needs on this machine: a loopback
// POST, one SQLite insert in a WAL transaction with synchronous FULL, and a
// one-page PDF with text and a picture.
//
//   build/bench/bench_send_pass [--benchmark_repetitions=N]
//   TRELVANO_BENCH_DOCS=10000     another count
//   TRELVANO_BENCH_HILOS=0        PDFs rendered one by one in the pass
//   TRELVANO_BENCH_ODBC=1         the database of the ODBC source TRELVANO
//                                 (ODBCINI, e.g. scripts/pg-cluster.sh's)
//
// The PostgreSQL figure is taken with fsync on, as a production server runs:
//   eval "$(bash scripts/pg-cluster.sh start --fsync)"
//   export ODBCINI=$TRELVANO_TEST_ODBCINI TRELVANO_BENCH_ODBC=1
//   build/bench/bench_send_pass --benchmark_filter=SendPass
//   bash scripts/pg-cluster.sh stop

#include "app/Arranque.h"
#include "app/PasadaEnvio.h"
#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "tools/sandbox/Server.h"

#include "common/HttpCore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ctime>
#include <vector>

namespace {

// TRELVANO_BENCH_DOCS changes the count (for profiling runs).
const int kDocumentos = qEnvironmentVariableIsSet("TRELVANO_BENCH_DOCS") ? qEnvironmentVariableIntValue("TRELVANO_BENCH_DOCS") : 1000;

// The peak resident memory starts again from the current one (Linux 4.0 and
// later), so the folder the benchmark writes before the program starts and
// its removal afterwards do not count in the program's peak.
void reinicioPico() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// A /proc/self/status value in kB ("VmRSS", "VmHWM").
double memoriaKb(const char* campo) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(campo)) return l.mid(qstrlen(campo) + 1).trimmed().split(' ').first().toDouble();
  return 0;
}

// The CPU time of the whole process, in ns.
qint64 cpuProceso() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The source tree: TRELVANO_SOURCE_DIR, else two folders above build/bench.
QString fuentes() {
  const QString env = qEnvironmentVariable("TRELVANO_SOURCE_DIR");
  return env.isEmpty() ? QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).absolutePath() : env;
}

QByteArray documento(int n) {
  return QStringLiteral(
             "C~111~A~%1~20240510~1~~~~UY~0~\r\n"
             "E~214844360018~Ferreteria del Puerto S.A.~El Puerto~1~Rambla 25 de Agosto 123~Montevideo~Montevideo\r\n"
             "R~2~UY~219999830019~~Constructora Norte & Hijos SRL~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n"
             "L~3~Taladro~2~Unid~150~300~TAL-01\r\n"
             "L~2~Libro tecnico~1~Unid~40~40\r\n"
             "A~Gracias por su compra\r\n")
      .arg(n)
      .toLatin1();
}

// The tables of the ODBC source's database go, so its register starts empty.
bool vacioBaseOdbc() {
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("bench_vaciado"));
    db.setDatabaseName(QStringLiteral("TRELVANO"));
    if (db.open()) {
      QSqlQuery q(db);
      QStringList tablas;
      ok = q.exec(QStringLiteral("select tablename from pg_tables where schemaname='public'"));
      while (ok && q.next()) tablas << q.value(0).toString();
      for (const QString& t : tablas) ok = ok && q.exec(QStringLiteral("drop table \"%1\" cascade").arg(t));
      if (!ok) std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench_vaciado"));
  return ok;
}

void BM_SendPass(benchmark::State& state) {
  const bool odbc = qEnvironmentVariableIsSet("TRELVANO_BENCH_ODBC");
  sandbox::Server servicio;
  // It runs in this process: it keeps nothing per document, so the memory
  // measured is the program's.
  servicio.setRecording(false);
  if (!servicio.start()) {
    state.SkipWithError("the sandbox service did not start");
    return;
  }
  double rss100 = 0, rssMitad = 0, rssFinal = 0, pico = 0, primeros = 0, ultimos = 0;
  double cpuPrimeros = 0, cpuUltimos = 0, medianaPrimeros = 0, medianaUltimos = 0;
  int ronda = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (odbc && !vacioBaseOdbc()) {
      state.SkipWithError("the ODBC source TRELVANO could not be emptied");
      return;
    }
    auto dir = std::make_unique<QTemporaryDir>();
    const QString in = dir->path() + QStringLiteral("/in"), pdf = dir->path() + QStringLiteral("/pdf");
    QDir().mkpath(in);
    QDir().mkpath(pdf);
    // Written long ago as far as the pass can tell: it takes a file whose
    // size and time have settled, and these have.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 1; i <= kDocumentos; ++i) {
      QFile f(in + QStringLiteral("/doc%1.txt").arg(i, 5, 10, QLatin1Char('0')));
      f.open(QIODevice::WriteOnly);
      f.write(documento(ronda * kDocumentos + i));
      // Written out first: the write left in the buffer would set the time
      // to now when the file is closed, and the pass would wait for the
      // newest files to settle.
      f.flush();
      f.setFileTime(antes, QFileDevice::FileModificationTime);
    }
    ++ronda;
    reinicioPico();
    platform::setRegistry(std::make_unique<platform::Registry>());
    Salvo_Registro_Str(QStringLiteral("RUT"), QStringLiteral("214844360018"));
    Salvo_Registro_Str(QStringLiteral("IN"), in);
    Salvo_Registro_Str(QStringLiteral("PDF"), pdf);
    Salvo_Registro_Str(QStringLiteral("PLANTILLA"),
                       fuentes() + QStringLiteral("/templates/CFE.fr3"));
    Salvo_Registro_Str(QStringLiteral("LOG"), QStringLiteral("SI"));
    Salvo_Registro_Str(QStringLiteral("URLSERVICIO"), servicio.baseUrl());
    auto programa = std::make_unique<TPrograma>(TOpcionesArranque{
        odbc ? dir->path() + QStringLiteral("/no.db") : dir->path() + QStringLiteral("/Trelvano.db"),
        odbc ? QStringLiteral("TRELVANO") : QStringLiteral("TRELVANO_SIN_DEFINIR")});
    programa->Log.setArchivo(dir->path() + QStringLiteral("/log.txt"));
    if (!programa->Arranco()) {
      state.SkipWithError("the start-up failed");
      return;
    }
    if (qEnvironmentVariableIsSet("TRELVANO_BENCH_HILOS"))
      programa->Pasada().HilosPdf = qEnvironmentVariableIntValue("TRELVANO_BENCH_HILOS");
    int hechos = 0;
    QElapsedTimer reloj;
    qint64 finPrimeros = 0, inicioUltimos = 0, cpuInicio = 0, cpuFinPrimeros = 0, cpuInicioUltimos = 0;
    // When each document started, for the median cost of a document: a
    // moment the machine is busy with something else moves the mean of a
    // thousand, not its median.
    std::vector<qint64> inicios;
    inicios.reserve(static_cast<size_t>(kDocumentos));
    programa->Pasada().MuestroEstado = [&](const QString&) {
      ++hechos;
      inicios.push_back(reloj.nsecsElapsed());
      if (hechos == 100) rss100 = memoriaKb("VmRSS:");
      if (hechos == kDocumentos / 2) rssMitad = memoriaKb("VmRSS:");
      if (hechos == 1001) {
        finPrimeros = inicios.back();
        cpuFinPrimeros = cpuProceso();
      }
      if (hechos == kDocumentos - 999) {
        inicioUltimos = inicios.back();
        cpuInicioUltimos = cpuProceso();
      }
    };
    state.ResumeTiming();

    reloj.start();
    cpuInicio = cpuProceso();
    programa->Pasada().Ejecuto();
    const qint64 total = reloj.nsecsElapsed();
    const qint64 cpuTotal = cpuProceso();

    state.PauseTiming();
    rssFinal = memoriaKb("VmRSS:");
    pico = std::max(pico, memoriaKb("VmHWM:"));
    if (kDocumentos >= 2000 && static_cast<int>(inicios.size()) == kDocumentos) {
      primeros = double(finPrimeros) / 1000 / 1e6;
      ultimos = double(total - inicioUltimos) / 1000 / 1e6;
      cpuPrimeros = double(cpuFinPrimeros - cpuInicio) / 1000 / 1e6;
      cpuUltimos = double(cpuTotal - cpuInicioUltimos) / 1000 / 1e6;
      inicios.push_back(total);
      const auto mediana = [&](size_t desde) {
        std::vector<qint64> d;
        for (size_t i = desde; i < desde + 1000; ++i) d.push_back(inicios[i + 1] - inicios[i]);
        std::nth_element(d.begin(), d.begin() + 500, d.end());
        return double(d[500]) / 1e6;
      };
      medianaPrimeros = mediana(0);
      medianaUltimos = mediana(inicios.size() - 1001);
    }
    const int pdfs = static_cast<int>(QDir(pdf).entryList({QStringLiteral("*.pdf")}).size());
    const int pro = static_cast<int>(QDir(in).entryList({QStringLiteral("*.pro")}).size());
    programa.reset();
    dir.reset();
    if (pdfs != kDocumentos || pro != kDocumentos) {
      state.SkipWithError(qPrintable(QStringLiteral("%1 PDFs and %2 .pro files of %3").arg(pdfs).arg(pro).arg(kDocumentos)));
      return;
    }
    state.ResumeTiming();
  }
  state.counters["docs_per_s"] =
      benchmark::Counter(double(kDocumentos) * double(state.iterations()), benchmark::Counter::kIsRate);
  if (kDocumentos >= 2000) {
    state.counters["first_1000_ms_per_doc"] = primeros;
    state.counters["last_1000_ms_per_doc"] = ultimos;
    state.counters["first_1000_median_ms"] = medianaPrimeros;
    state.counters["last_1000_median_ms"] = medianaUltimos;
    // The whole process's CPU (the pass, the PDF workers, the sandbox).
    state.counters["first_1000_cpu_ms_per_doc"] = cpuPrimeros;
    state.counters["last_1000_cpu_ms_per_doc"] = cpuUltimos;
  }
  state.counters["rss_at_100_MB"] = rss100 / 1024;
  state.counters["rss_at_half_MB"] = rssMitad / 1024;
  state.counters["rss_at_end_MB"] = rssFinal / 1024;
  // From the program's start to the end of its pass.
  state.counters["peak_rss_MB"] = pico / 1024;
}
BENCHMARK(BM_SendPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// ---- the floor ----

// A POST of an envelope-sized body to the service on loopback and its answer.
void BM_FloorLoopbackPost(benchmark::State& state) {
  sandbox::Server servicio;
  if (!servicio.start()) {
    state.SkipWithError("the sandbox service did not start");
    return;
  }
  http::Session sesion;
  http::Request pedido("POST", servicio.baseUrl() + QStringLiteral("/eco"));
  pedido.body = QByteArray(1500, 'x');
  pedido.contentType = "application/x-www-form-urlencoded";
  for (auto _ : state) {
    const http::Response r = sesion.perform(pedido);
    if (!r.complete) state.SkipWithError("no answer");
    servicio.clearRequests();
  }
}
BENCHMARK(BM_FloorLoopbackPost)->Unit(benchmark::kMillisecond)->UseRealTime();

// One row inserted and committed: WAL, synchronous FULL.
void BM_FloorSqliteInsert(benchmark::State& state) {
  QTemporaryDir dir;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_piso"));
    db.setDatabaseName(dir.path() + QStringLiteral("/piso.db"));
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral("pragma journal_mode=WAL"));
    q.exec(QStringLiteral("pragma synchronous=FULL"));
    q.exec(QStringLiteral("create table t (a integer primary key, b text)"));
    q.prepare(QStringLiteral("insert into t (b) values (?)"));
    for (auto _ : state) {
      db.transaction();
      q.addBindValue(QStringLiteral("CAE 90110002 1 2000000 codigo ABC123"));
      q.exec();
      db.commit();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench_piso"));
}
BENCHMARK(BM_FloorSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

// A one-page PDF: a few lines of text in an embedded font and a picture.
void BM_FloorOnePagePdf(benchmark::State& state) {
  QTemporaryDir dir;
  QImage qr(41, 41, QImage::Format_Mono);
  qr.fill(0);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) qr.setPixel(x, y, (x * 7 + y * 13) % 3 == 0);
  for (auto _ : state) {
    QPdfWriter w(dir.path() + QStringLiteral("/piso.pdf"));
    w.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&w);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int i = 0; i < 20; ++i) p.drawText(200, 300 + i * 250, QStringLiteral("Linea %1: Taladro 2 Unid 150,00").arg(i));
    p.drawImage(QRect(6000, 300, 1500, 1500), qr);
  }
}
BENCHMARK(BM_FloorOnePagePdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::setExeBaseName(QStringLiteral("Trelvano"));
  platform::setDialogs(std::make_unique<platform::HeadlessDialogs>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
