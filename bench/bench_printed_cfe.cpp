// The printed CFE: the sample e-Factura through _PdfEFact and the shipped
// template to a PDF in memory, one page and ten pages; resident memory across
// 1,000 renders (it must stay flat).
// Run by hand: build/bench/bench_printed_cfe (finds templates/ from the build
// folder, or under TRELVANO_SOURCE_DIR).

#include "bench/BenchSupport.h"
#include "reports/PdfEFact.h"
#include "tests/reports/SampleCfe.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

QByteArray shippedTemplate() {
  QString root = qEnvironmentVariable("TRELVANO_SOURCE_DIR");
  if (root.isEmpty()) root = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
  QFile f(root + QStringLiteral("/templates/CFE.fr3"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Black and white modules like the service's QR picture (its content does not matter here).
QImage qrLikePicture() {
  QImage img(37 * 4, 37 * 4, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, ((x / 4 * 7 + y / 4 * 13) % 5 < 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return img;
}

struct Printer {
  _PdfEFact pdf;
  QByteArray out;
  QByteArray tmpl = shippedTemplate();
  QImage qr = qrLikePicture();

  Printer() { pdf.PDFStream = &out; }

  // One document as the print step makes it: fill, render, PDF into memory.
  bool render(int lines) {
    samplecfe::fill(pdf, tmpl, qr, lines);
    return pdf.armo_pdfX(QStringLiteral("/nonexistent/111A0000000123.pdf"), false);
  }
  int pages() { return pdf.ReporteFr3Efact().Reporte->pageCount(); }
};

// The fewest lines that fill the given number of pages.
int linesForPages(Printer& p, int pages) {
  int n = 4;
  while (n < 2000 && (p.render(n), p.pages() < pages)) n += 5;
  while (n > 4 && (p.render(n - 1), p.pages() >= pages)) --n;
  return n;
}

void renderPages(benchmark::State& state, int pages) {
  Printer p;
  if (p.tmpl.isEmpty()) {
    state.SkipWithError("templates/CFE.fr3 not found (set TRELVANO_SOURCE_DIR)");
    return;
  }
  const int lines = pages == 1 ? 4 : linesForPages(p, pages);
  if (!p.render(lines) || p.pages() != pages) {
    state.SkipWithError("unexpected page count");
    return;
  }
  for (auto _ : state)
    if (!p.render(lines)) state.SkipWithError("PDF not written");
  state.counters["lines"] = lines;
  state.counters["pages"] = p.pages();
  state.counters["pdf_bytes"] = double(p.out.size());
}

void BM_PrintedCfeOnePage(benchmark::State& state) { renderPages(state, 1); }
void BM_PrintedCfeTenPages(benchmark::State& state) { renderPages(state, 10); }

// Resident memory before and after 1,000 one-page documents (after a warm-up of 50).
void BM_PrintedCfeResidentMemoryOver1000(benchmark::State& state) {
  Printer p;
  benchsupport::residentOver1000(state, [&] { p.render(4); });
}

BENCHMARK(BM_PrintedCfeOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeResidentMemoryOver1000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithFonts(argc, argv); }
