// The report holder's number and date settings are the ones its datasets are
// written with; the engine reads and formats dataset values with the same.

#include "reports/ReportFormats.h"
#include "reports/ReporteFr3.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"
#include "SettingsGuard.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="40" Top="20" Width="718">
      <TfrxMemoView Name="Importe" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" DisplayFormat.FormatStr="%2.3n" DisplayFormat.Kind="fkNumeric" Text="[DS.&#34;IMPORTE&#34;]"/>
      <TfrxMemoView Name="Fecha" Left="300" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" DisplayFormat.FormatStr="yyyy-mm-dd" DisplayFormat.Kind="fkDateTime" Text="[DS.&#34;FECHA&#34;]"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)";

TEST(EngineAjustes, DatasetValuesAreReadWithTheSettingsTheyWereWrittenWith) {
  rptfmt::TFormatSettings comma;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  rptfmt::TFormatSettings dot;  // "1,234.50"
  rptfmt::TFormatSettings dashes = dot;
  dashes.DateSeparator = u'-';
  dashes.ShortDateFormat = QStringLiteral("MM-dd-yyyy");
  const struct {
    const char* name;
    rptfmt::TFormatSettings settings;
    const char* date;
    const char* text;
  } cases[] = {
      {"decimal comma", comma, "15/03/2025", "1.234,500 2025-03-15"},
      {"decimal point", dot, "15/03/2025", "1,234.500 2025-03-15"},
      {"month first", dashes, "03-15-2025", "1,234.500 2025-03-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsGuard guard(c.settings);
    TReporteFr3 r;
    r.Inicializar();
    QStringList log;
    r.setLogger([&](const QString& line) { log << line; });
    ASSERT_TRUE(r.LoadTemplateFromStream(kTemplate));
    const QString dir = testenv::tempDir() + u'/';
    r.setDestinationDirectory(dir);
    r.setReportFile(QStringLiteral("ajustes"));
    TReportDataSet& ds = r.DataSets.AddReportDataSet(QStringLiteral("DS"));
    ds.AddData(QStringLiteral("IMPORTE"), 1234.5, 0);  // written "#,##0.00" with the settings
    ds.AddData(QStringLiteral("FECHA"), QString::fromLatin1(c.date), 0);
    r.AddReport();
    const QString pdf = r.SaveAsPdf();
    const auto pages = pdfprobe::read(pdf);
    ASSERT_EQ(pages.size(), 1u) << log.join('\n').toStdString();
    EXPECT_EQ(pages[0].text().toStdString(), c.text);
  }
}

}  // namespace
