// The printed CFE: the sample e-Factura through _PdfEFact and the shipped
// template to a PDF in memory, one page and ten pages, also with a scripted
// template using expressions, formats, an aggregate and a barcode; resident
// memory across 1,000 renders of the scripted one (it must stay flat); and the
// report engine's share alone (layout and PDF of datasets already filled).
// Run by hand: build/bench/bench_printed_cfe (finds templates/ from the build
// folder, or under TRELVANO_SOURCE_DIR).

#include "bench/BenchSupport.h"
#include "reports/PdfEFact.h"
#include "reports/ReporteFr3.h"
#include "reports/engine/FrReport.h"
#include "tests/reports/SampleCfe.h"

#include <QBuffer>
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

// The shipped template with what customers' templates add: a script event that
// titles the document by kind, expressions with functions and formats, an
// aggregate, a formatted value on every line and a barcode.
QByteArray scriptedTemplate() {
  QString t = QString::fromUtf8(shippedTemplate());
  if (t.isEmpty()) return {};
  const QString script = QStringLiteral(
      "procedure ReportTitle1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;"
      "begin&#13;&#10;"
      "  if &#60;XMLCABEZAL.&#34;TIPODOCCODIGO&#34;&#62; = &#39;101&#39; then&#13;&#10;"
      "    BenchTitulo.Text := &#39;e-Ticket&#39;&#13;&#10;"
      "  else&#13;&#10;"
      "    BenchTitulo.Text := UpperCase(&#60;XMLCABEZAL.&#34;TIPODOC&#34;&#62;);&#13;&#10;"
      "end;&#13;&#10;begin&#13;&#10;end.");
  t.replace(QStringLiteral("ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\""),
            QStringLiteral("ScriptText.Text=\"%1\"").arg(script));
  t.replace(QStringLiteral("<TfrxReportTitle Name=\"ReportTitle1\""),
            QStringLiteral("<TfrxReportTitle Name=\"ReportTitle1\" OnBeforePrint=\"ReportTitle1OnBeforePrint\""));
  const QString title = QStringLiteral(
      "<TfrxMemoView Name=\"BenchTitulo\" Left=\"500\" Top=\"0\" Width=\"200\" Height=\"16\" Font.Height=\"-11\" "
      "Font.Name=\"Arial\" Text=\"\"/>"
      "<TfrxMemoView Name=\"BenchTotal\" Left=\"500\" Top=\"16\" Width=\"200\" Height=\"16\" Font.Height=\"-11\" "
      "Font.Name=\"Arial\" DisplayFormat.FormatStr=\"%2.2n\" DisplayFormat.Kind=\"fkNumeric\" "
      "Text=\"[IIF(Length(&#60;XMLCABEZAL.&#34;SERIE&#34;&#62;) &#62; 0, &#60;XMLCABEZAL.&#34;TOTAL&#34;&#62;, 0)]\"/>"
      "<TfrxBarCodeView Name=\"BenchBarra\" Left=\"500\" Top=\"34\" Width=\"200\" Height=\"40\" BarType=\"bcCode128\" "
      "Expression=\"&#60;XMLCABEZAL.&#34;SERIE&#34;&#62; + &#60;XMLCABEZAL.&#34;NUMERO&#34;&#62;\" Text=\"\"/>");
  const qsizetype titleAt = t.indexOf(QLatin1Char('>'), t.indexOf(QStringLiteral("<TfrxReportTitle "))) + 1;
  t.insert(titleAt, title);
  const QString line = QStringLiteral(
      "<TfrxMemoView Name=\"BenchLinea\" Left=\"640\" Top=\"0\" Width=\"70\" Height=\"14\" Font.Height=\"-9\" "
      "Font.Name=\"Arial\" Text=\"[&#60;XMLLINEAS.&#34;CANTIDAD&#34;&#62; * 2 #n%2,2f] [SUM(&#60;XMLLINEAS.&#34;CANTIDAD&#34;&#62;,MasterData1)]\"/>");
  const qsizetype lineAt = t.indexOf(QLatin1Char('>'), t.indexOf(QStringLiteral("<TfrxMasterData Name=\"MasterData1\""))) + 1;
  t.insert(lineAt, line);
  return t.toUtf8();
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
  QByteArray tmpl;
  QImage qr = qrLikePicture();

  explicit Printer(QByteArray t = shippedTemplate()) : tmpl(std::move(t)) { pdf.PDFStream = &out; }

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

// Renders the document of that many pages once; the number of its lines, or 0
// (the benchmark skipped) when it cannot.
int readyPages(benchmark::State& state, Printer& p, int pages) {
  if (p.tmpl.isEmpty()) {
    state.SkipWithError("templates/CFE.fr3 not found (set TRELVANO_SOURCE_DIR)");
    return 0;
  }
  const int lines = pages == 1 ? 4 : linesForPages(p, pages);
  if (!p.render(lines) || p.pages() != pages) {
    state.SkipWithError("unexpected page count");
    return 0;
  }
  return lines;
}

void renderPages(benchmark::State& state, int pages, QByteArray tmpl = shippedTemplate()) {
  Printer p(std::move(tmpl));
  const int lines = readyPages(state, p, pages);
  if (!lines) return;
  for (auto _ : state)
    if (!p.render(lines)) state.SkipWithError("PDF not written");
  state.counters["lines"] = lines;
  state.counters["pages"] = p.pages();
  state.counters["pdf_bytes"] = double(p.out.size());
}

// The engine's share of the same document: the datasets filled once, then only
// the layout of the pages and the PDF, as the report holder runs them.
void enginePages(benchmark::State& state, int pages, QByteArray tmpl = shippedTemplate()) {
  Printer p(std::move(tmpl));
  if (!readyPages(state, p, pages)) return;
  fr::Report& report = *p.pdf.ReporteFr3Efact().Reporte;
  QByteArray out;
  for (auto _ : state) {
    report.prepare();
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly | QIODevice::Truncate) || !report.exportPdf(buffer))
      state.SkipWithError("PDF not written");
  }
  state.counters["pages"] = report.pageCount();
  state.counters["pdf_bytes"] = double(out.size());
}

void BM_PrintedCfeOnePage(benchmark::State& state) { renderPages(state, 1); }
void BM_PrintedCfeEngineOnePage(benchmark::State& state) { enginePages(state, 1); }
void BM_PrintedCfeEngineTenPages(benchmark::State& state) { enginePages(state, 10); }
void BM_PrintedCfeScriptedEngineTenPages(benchmark::State& state) { enginePages(state, 10, scriptedTemplate()); }
void BM_PrintedCfeTenPages(benchmark::State& state) { renderPages(state, 10); }
void BM_PrintedCfeScriptedOnePage(benchmark::State& state) { renderPages(state, 1, scriptedTemplate()); }
void BM_PrintedCfeScriptedTenPages(benchmark::State& state) { renderPages(state, 10, scriptedTemplate()); }

// Resident memory before and after 1,000 one-page documents (after a warm-up of 50).
void BM_PrintedCfeResidentMemoryOver1000(benchmark::State& state) {
  Printer p(scriptedTemplate());
  benchsupport::residentOver1000(state, [&] { p.render(4); });
}

BENCHMARK(BM_PrintedCfeOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeScriptedOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeScriptedTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeEngineOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeEngineTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeScriptedEngineTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintedCfeResidentMemoryOver1000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithFonts(argc, argv); }
