// Report engine: prepare and export to a PDF in memory, one page and ten
// pages; resident memory across 1,000 renders (it must stay flat).
// Run by hand: build/bench/bench_report_engine

#include "bench/BenchSupport.h"
#include "reports/engine/FrReport.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

const QByteArray kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptText.Text="begin&#13;&#10;&#13;&#10;end.">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="160" Top="0" Width="718.1107">
      <TfrxMemoView Name="Tipo" Left="0" Top="0" Width="400" Height="24" Font.Height="-16" Font.Name="Arial" Font.Style="1" Text="[XMLCABEZAL.&#34;TIPODOC&#34;] [XMLCABEZAL.&#34;SERIE&#34;]-[XMLCABEZAL.&#34;NUMERO&#34;]"/>
      <TfrxMemoView Name="Cliente" Left="0" Top="30" Width="400" Height="60" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[XMLCABEZAL.&#34;CLIENTE&#34;]&#13;&#10;[XMLCABEZAL.&#34;DIRRECEPTOR&#34;]"/>
      <TfrxPictureView Name="QR" Left="560" Top="0" Width="151.1812" Height="151.1812"/>
      <TfrxMemoView Name="Rut" Left="0" Top="95" Width="300" Height="20" AllowHTMLTags="True" Font.Height="-13" Font.Name="Arial" Text="&#60;b&#62;RUT&#60;/b&#62; [XMLCABEZAL.&#34;RUT&#34;]"/>
      <TfrxBarCodeView Name="Barras" Left="0" Top="118" Width="260" Height="40" BarType="bcCode128" ShowText="True" Expression="XMLCABEZAL.&#34;NUMERO&#34;" Font.Height="-11" Font.Name="Arial"/>
      <TfrxBarcode2DView Name="CodigoQR" Left="420" Top="95" Width="60" Height="60" BarType="bcCodeQR" Expression="XMLCABEZAL.&#34;URL&#34;"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="PageHeader1" Height="37.7953" Top="200" Width="718.1107">
      <TfrxMemoView Name="Pagina" Left="400" Top="0" Width="300" Height="18.89765" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Página [Page#] de [TotalPages#]"/>
    </TfrxPageHeader>
    <TfrxHeader Name="Header1" Height="37.7953" Top="260" Width="718.1107" ReprintOnNewPage="True">
      <TfrxMemoView Name="Col1" Left="0" Top="0" Width="500" Height="18.89765" Font.Height="-13" Font.Name="Arial" Font.Style="1" Fill.BackColor="15790320" Text="DESCRIPCION"/>
      <TfrxMemoView Name="Col2" Left="500" Top="0" Width="200" Height="18.89765" Font.Height="-13" Font.Name="Arial" Font.Style="1" HAlign="haRight" Text="IMPORTE"/>
    </TfrxHeader>
    <TfrxMasterData Name="MasterData1" Height="37.7953" Top="320" Width="718.1107" DataSetName="XMLLINEAS" Stretched="True">
      <TfrxMemoView Name="Linea" Left="0" Top="0" Width="500" Height="18.89765" Font.Height="-13" Font.Name="Arial" StretchMode="smActualHeight" Text="[XMLLINEAS.&#34;LINEA&#34;]"/>
      <TfrxMemoView Name="Total" Left="500" Top="0" Width="200" Height="18.89765" Font.Height="-13" Font.Name="Courier New" HAlign="haRight" DisplayFormat.DecimalSeparator="," DisplayFormat.FormatStr="%2.2n" DisplayFormat.Kind="fkNumeric" Text="[XMLLINEAS.&#34;TOTAL_LINEA&#34;]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="Summary1" Height="40" Top="400" Width="718.1107">
      <TfrxLineView Name="Raya" Left="0" Top="2" Width="718" Height="0" Frame.Typ="4"/>
      <TfrxMemoView Name="Suma" Left="500" Top="8" Width="200" Height="20" Font.Height="-13" Font.Name="Arial" Font.Style="1" HAlign="haRight" Text="TOTAL [XMLCABEZAL.&#34;TOTAL&#34;]"/>
    </TfrxReportSummary>
  </TfrxReportPage>
</TfrxReport>
)";

QImage qrLikePicture() {
  QImage img(45, 45, QImage::Format_RGB32);
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 45; ++x) img.setPixel(x, y, ((x * 7 + y * 13) % 5 < 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return img;
}

QList<QStringList> lines(int n) {
  QList<QStringList> rows;
  for (int i = 1; i <= n; ++i)
    rows.append({QStringLiteral("Artículo de prueba número %1 con descripción").arg(i),
                 QStringLiteral("%1.00").arg(i * 125, 12)});
  return rows;
}

// One render as the printed document makes it: template, datasets, picture, prepare, PDF.
qint64 renderOnce(const fr::Template& tmpl, const QList<QStringList>& rows, const QImage& qr) {
  fr::Report report;
  report.setTemplate(tmpl);
  report.setDataset(QStringLiteral("XMLCABEZAL"),
                    {QStringLiteral("TIPODOC"), QStringLiteral("SERIE"), QStringLiteral("NUMERO"),
                     QStringLiteral("CLIENTE"), QStringLiteral("DIRRECEPTOR"), QStringLiteral("TOTAL"),
                     QStringLiteral("RUT"), QStringLiteral("URL")},
                    {{QStringLiteral("e-Factura"), QStringLiteral("A"), QStringLiteral("00000123"),
                      QStringLiteral("Cliente de Prueba S.A."), QStringLiteral("Av. 18 de Julio 1234"),
                      QStringLiteral("1.234,00"), QStringLiteral("211234560018"),
                      QStringLiteral("https://ejemplo.test/consultaQR/cfe?211234560018,111,A,123,1234.00,20261212")}});
  report.setDataset(QStringLiteral("XMLLINEAS"), {QStringLiteral("LINEA"), QStringLiteral("TOTAL_LINEA")}, rows);
  report.setPicture(QStringLiteral("QR"), qr);
  report.prepare();
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  if (!report.exportPdf(out)) return -1;
  return out.size();
}

void renderPages(benchmark::State& state, int rowCount, int expectPages) {
  const fr::Template tmpl = fr::Template::fromBytes(kTemplate);
  const QList<QStringList> rows = lines(rowCount);
  const QImage qr = qrLikePicture();
  {
    fr::Report check;
    check.setTemplate(tmpl);
    check.setDataset(QStringLiteral("XMLLINEAS"), {QStringLiteral("LINEA"), QStringLiteral("TOTAL_LINEA")}, rows);
    check.prepare();
    if (check.pageCount() != expectPages) state.SkipWithError("unexpected page count");
  }
  qint64 bytes = 0;
  for (auto _ : state) bytes = renderOnce(tmpl, rows, qr);
  state.counters["pdf_bytes"] = double(bytes);
}

void BM_RenderOnePage(benchmark::State& state) { renderPages(state, 20, 1); }
void BM_RenderTenPages(benchmark::State& state) { renderPages(state, 235, 10); }

// Resident memory before and after 1,000 one-page renders (after a warm-up of 50).
void BM_ResidentMemoryOver1000Renders(benchmark::State& state) {
  const fr::Template tmpl = fr::Template::fromBytes(kTemplate);
  const QList<QStringList> rows = lines(20);
  const QImage qr = qrLikePicture();
  benchsupport::residentOver1000(state, [&] { renderOnce(tmpl, rows, qr); });
}

// A memo holding one field of 5 MB: laid out and drawn in time proportional to its text.
void BM_RenderFiveMegabyteMemo(benchmark::State& state) {
  const fr::Template tmpl = fr::Template::fromBytes(
      "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"D\" Height=\"20\" DataSetName=\"T\" "
      "Stretched=\"True\"><TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" "
      "StretchMode=\"smActualHeight\" Font.Name=\"Arial\" Font.Height=\"-13\" DataSetName=\"T\" DataField=\"X\"/>"
      "</TfrxMasterData></TfrxReportPage></TfrxReport>");
  QString text;
  for (int i = 0; text.size() < (5 << 20); ++i) text += QStringLiteral("palabra%1 ").arg(i);
  for (auto _ : state) {
    fr::Report report;
    report.setTemplate(tmpl);
    report.setDataset(QStringLiteral("T"), {QStringLiteral("X")}, {{text}});
    report.prepare();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    report.exportPdf(out);
    state.counters["pdf_bytes"] = double(out.size());
  }
}

BENCHMARK(BM_RenderOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFiveMegabyteMemo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RenderTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentMemoryOver1000Renders)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithFonts(argc, argv); }
