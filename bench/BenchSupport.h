#pragma once
// What the render benchmarks share: resident memory, its growth over many
// renders, and a main() that gives Qt the fonts it needs.

#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace benchsupport {

inline long residentKb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> f = statm.readAll().split(' ');
  return f.size() > 1 ? f[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Resident memory before and after 1,000 renders (after 50 to warm caches).
template <class Render>
void residentOver1000(benchmark::State& state, Render render) {
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) render();
    const long before = residentKb();
    for (int i = 0; i < 1000; ++i) render();
    const long after = residentKb();
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_after_kb"] = double(after);
    state.counters["rss_growth_kb"] = double(after - before);
  }
}

inline int runWithFonts(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport
