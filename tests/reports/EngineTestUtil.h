#pragma once
// Shared by the report engine tests: a report with its log captured, fixtures
// under tests/data/reports, and the template's units in PDF points.

#include "PdfProbe.h"
#include "reports/engine/FrReport.h"
#include "support/TestEnv.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace enginetest {

inline QString fixture(const QString& name) { return testenv::dataPath(QStringLiteral("reports/") + name); }

// Template pixels and millimetres to the points pdftotext reports.
inline double pt(double px) { return px * pdfprobe::kPtPerPx; }
inline double mmPx(double mm) { return mm * fr::kPxPerMm; }

// The number of log lines that contain text.
inline int logged(const QStringList& log, const QString& text) {
  int n = 0;
  for (const QString& line : log) n += line.contains(text);
  return n;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report.setLogger([this](const QString& line) { log << line; });
  }

  void load(const QString& name) { report.setTemplate(fr::Template::fromFile(fixture(name))); }

  // Prepares, exports to a fresh file and reads it back.
  std::vector<pdfprobe::Page> render() {
    report.prepare();
    pdf = testenv::tempDir() + QStringLiteral("/out.pdf");
    EXPECT_TRUE(report.exportPdf(pdf)) << log.join(QLatin1Char('\n')).toStdString();
    return pdfprobe::read(pdf);
  }

  fr::Report report;
  QStringList log;
  QString pdf;
};

}  // namespace enginetest
