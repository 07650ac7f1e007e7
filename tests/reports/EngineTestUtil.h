#pragma once
// Shared by the report engine tests: a report with its log captured, fixtures
// under tests/data/reports, and the template's units in PDF points.

#include "reports/engine/FrReport.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <qrencode.h>

#include <memory>
#include <vector>

namespace enginetest {

struct FontRow {
  QString name;
  QString type;
  bool embedded = false;
};

// The fonts of a PDF as pdffonts lists them.
inline std::vector<FontRow> fontsOf(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdffonts"), {pdf});
  p.waitForFinished(30000);
  std::vector<FontRow> rows;
  // name type [encoding words] emb sub uni object ID
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2)) {
    const QStringList cells = line.simplified().split(u' ');
    if (cells.size() < 7) continue;
    rows.push_back({cells[0], cells[1], cells[cells.size() - 5] == QLatin1String("yes")});
  }
  return rows;
}

inline QString fixture(const QString& name) { return testenv::dataPath(QStringLiteral("reports/") + name); }

// Template pixels and millimetres to the points pdftotext reports.
inline double pt(double px) { return px * pdfprobe::kPtPerPx; }
inline double mmPx(double mm) { return mm * fr::kPxPerMm; }

// A QR code of text with `scale` pixels a side per module and a four-module
// quiet zone.
inline QImage qrImage(const QByteArray& text, int scale = 1) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return {};
  const int w = code->width;
  QImage img((w + 8) * scale, (w + 8) * scale, QImage::Format_RGB32);
  img.fill(Qt::white);
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x)
      if (code->data[y * w + x] & 1)
        for (int k = 0; k < scale * scale; ++k)
          img.setPixel((x + 4) * scale + k % scale, (y + 4) * scale + k / scale, qRgb(0, 0, 0));
  return img;
}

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
