// One send pass over 1,000 text-record documents against the in-process
// sandbox service on loopback, PDFs included: documents per second and the
// resident memory at the 100th document, half way and at the end (flat when
// the pass keeps nothing per document) and its peak.
//
//   build/bench/bench_send_pass [--benchmark_repetitions=N]

#include "app/Arranque.h"
#include "app/PasadaEnvio.h"
#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "tools/sandbox/Server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// TRELVANO_BENCH_DOCS changes the count (for profiling runs).
const int kDocumentos = qEnvironmentVariableIsSet("TRELVANO_BENCH_DOCS") ? qEnvironmentVariableIntValue("TRELVANO_BENCH_DOCS") : 1000;

// A /proc/self/status value in kB ("VmRSS", "VmHWM").
double memoriaKb(const char* campo) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(campo)) return l.mid(qstrlen(campo) + 1).trimmed().split(' ').first().toDouble();
  return 0;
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

void BM_SendPass(benchmark::State& state) {
  sandbox::Server servicio;
  if (!servicio.start()) {
    state.SkipWithError("the sandbox service did not start");
    return;
  }
  double rss100 = 0, rssMitad = 0, rssFinal = 0;
  int ronda = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in"), pdf = dir.path() + QStringLiteral("/pdf");
    QDir().mkpath(in);
    QDir().mkpath(pdf);
    for (int i = 1; i <= kDocumentos; ++i) {
      QFile f(in + QStringLiteral("/doc%1.txt").arg(i, 5, 10, QLatin1Char('0')));
      f.open(QIODevice::WriteOnly);
      f.write(documento(ronda * kDocumentos + i));
    }
    ++ronda;
    platform::setRegistry(std::make_unique<platform::Registry>());
    Salvo_Registro_Str(QStringLiteral("RUT"), QStringLiteral("214844360018"));
    Salvo_Registro_Str(QStringLiteral("IN"), in);
    Salvo_Registro_Str(QStringLiteral("PDF"), pdf);
    Salvo_Registro_Str(QStringLiteral("PLANTILLA"),
                       fuentes() + QStringLiteral("/templates/CFE.fr3"));
    Salvo_Registro_Str(QStringLiteral("LOG"), QStringLiteral("SI"));
    Salvo_Registro_Str(QStringLiteral("URLSERVICIO"), servicio.baseUrl());
    TPrograma programa({dir.path() + QStringLiteral("/Trelvano.db"), QStringLiteral("TRELVANO_SIN_DEFINIR")});
    programa.Log.setArchivo(dir.path() + QStringLiteral("/log.txt"));
    if (!programa.Arranco()) {
      state.SkipWithError("the start-up failed");
      return;
    }
    int hechos = 0;
    programa.Pasada().MuestroEstado = [&](const QString&) {
      // The in-process service keeps every request and answer it saw; that
      // is its memory, not the program's.
      servicio.reset();
      ++hechos;
      if (hechos == 100) rss100 = memoriaKb("VmRSS:");
      if (hechos == kDocumentos / 2) rssMitad = memoriaKb("VmRSS:");
    };
    state.ResumeTiming();

    programa.Pasada().Ejecuto();

    state.PauseTiming();
    rssFinal = memoriaKb("VmRSS:");
    const int pdfs = static_cast<int>(QDir(pdf).entryList({QStringLiteral("*.pdf")}).size());
    const int pro = static_cast<int>(QDir(in).entryList({QStringLiteral("*.pro")}).size());
    if (pdfs != kDocumentos || pro != kDocumentos) {
      state.SkipWithError(qPrintable(QStringLiteral("%1 PDFs and %2 .pro files of %3").arg(pdfs).arg(pro).arg(kDocumentos)));
      return;
    }
    state.ResumeTiming();
  }
  state.counters["docs_per_s"] =
      benchmark::Counter(double(kDocumentos) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rss_at_100_MB"] = rss100 / 1024;
  state.counters["rss_at_half_MB"] = rssMitad / 1024;
  state.counters["rss_at_end_MB"] = rssFinal / 1024;
  state.counters["peak_rss_MB"] = memoriaKb("VmHWM:") / 1024;
}
BENCHMARK(BM_SendPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
