// The report holder's AddFonts and PrintScaling reach the PDF: fonts embedded or
// referenced by name, and the viewer's print scaling, read back from the file.

#include "EngineTestUtil.h"
#include "ListTemplate.h"

#include "reports/ReporteFr3.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using enginetest::FontRow;
using enginetest::fontsOf;

const QByteArray kTemplate = listTemplate("DS", "NAME");

class EnginePdfOpciones : public ::testing::TestWithParam<std::pair<bool, bool>> {};

TEST_P(EnginePdfOpciones, AddFontsAndPrintScalingReachThePdf) {
  const auto [addFonts, printScaling] = GetParam();
  TReporteFr3 r;
  r.Inicializar();
  const QString dir = testenv::tempDir() + u'/';
  r.LoadTemplateFromStream(kTemplate);
  r.setDestinationDirectory(dir);
  TReportDataSet& ds = r.DataSets.AddReportDataSet(QStringLiteral("DS"));
  for (const char* name : {"Peñarol año 2026 — €100", "Señal ✓"}) {
    ds.AddRecord();
    ds.AddData(QStringLiteral("NAME"), QString::fromUtf8(name), 0);
  }
  r.AddReport();
  r.setAddFonts(addFonts);
  r.setPrintScaling(printScaling);
  r.setReportFile(QStringLiteral("Opciones"));
  const QString target = r.SaveAsPdf();
  ASSERT_EQ(target, dir + QStringLiteral("Opciones.pdf"));

  const auto pages = pdfprobe::read(target);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QString::fromUtf8("Peñarol año 2026 — €100 Señal ✓"));
  const std::vector<FontRow> fonts = fontsOf(target);
  ASSERT_FALSE(fonts.empty());
  int referenced = 0;
  for (const FontRow& f : fonts) {
    if (!f.embedded) {
      ++referenced;
      EXPECT_EQ(f.type, QStringLiteral("TrueType")) << f.name.toStdString();
    }
  }
  // Without AddFonts the Latin text names its font; the check mark, outside the
  // code page, still comes from an embedded subset.
  EXPECT_EQ(referenced, addFonts ? 0 : 1);
  EXPECT_EQ(int(fonts.size()) - referenced, addFonts ? 2 : 1);

  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().contains("/ViewerPreferences << /PrintScaling /None >>"), !printScaling);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnginePdfOpciones,
                         ::testing::Values(std::pair{true, true}, std::pair{false, true}, std::pair{true, false},
                                           std::pair{false, false}));

}  // namespace
