// The print-job renderers pass their font option to the PDF as the report
// holder does: fonts embedded or referenced by name, print scaling left on.

#include "EngineTestUtil.h"
#include "PrintJobTestUtil.h"

#include "common/Obj_Log_Sys.h"
#include "reports/MorlaNextPrintData.h"

#include <QFile>

using namespace printjobtest;

namespace {

// Each test gets a print job whose template pointer aims at this fixture's own plantilla, so the
// bytes live exactly as long as the job that reads them.
class EnginePrintJobOpciones : public PrintJobFixture {
 protected:
  void SetUp() override {
    PrintJobFixture::SetUp();
    plantilla = testenv::readFile(testenv::dataPath(QStringLiteral("reports/printjob.fr3")));
    job.EPlantilla = &plantilla;
    job.sizeCmBase = 7.12;
    job.sizeCmPixelBase = 269.12616;
  }

  TMorlaNextPrintXML job;
  QByteArray plantilla;
};

TEST_F(EnginePrintJobOpciones, FontsAsTheJobSaysAndPrintScalingOn) {
  const QString out = testenv::tempDir();
  // Four passes cover both renderers, each with fonts embedded and with fonts referenced by name.
  for (const bool addFonts : {false, true}) {
    for (const bool cfe : {false, true}) {
      SCOPED_TRACE(std::string(cfe ? "pdfEFact" : "pdfIXML") + (addFonts ? " with fonts" : " without fonts"));
      // The job keeps its data files from one pass to the next, so they are cleared before the
      // same three are added again.
      job.datafiles.Clear();
      job.datafiles.addDataFile("XMLCABEZAL", cabezal(QStringLiteral("ACME SA")).write_xml("Cabezal", {}));
      job.datafiles.addDataFile("XMLLINEAS", lineas(2).write_xml("Lineas", {}));
      job.datafiles.addDataFile("XMLPAGOS", pagos().write_xml("Pagos", {}));
      const QString ixml = job.generoIXML("Efact", false, false);
      const QString pdf = out + QStringLiteral("/opciones.pdf");
      // Removing the file from the last pass keeps fontsOf from reading a stale PDF if a renderer
      // writes nothing.
      QFile::remove(pdf);
      if (cfe) {
        job.AddFonts = addFonts;
        job.pdfEFact(ixml, nullptr, pdf, false);
      } else {
        // The field is set to the opposite of the argument, so a renderer that read the field
        // would fail the embedded check below.
        job.AddFonts = !addFonts;  // the generic renderer goes by its argument
        job.pdfIXML(ixml, 0, pdf, addFonts);
      }
      const std::vector<enginetest::FontRow> fonts = enginetest::fontsOf(pdf);
      // An empty list would let the loop below pass with nothing checked.
      ASSERT_FALSE(fonts.empty());
      for (const enginetest::FontRow& f : fonts) EXPECT_EQ(f.embedded, addFonts) << f.name.toStdString();
      QFile file(pdf);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_FALSE(file.readAll().contains("/PrintScaling /None"));
    }
  }
}

}  // namespace
