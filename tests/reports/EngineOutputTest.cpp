// Output: pictures (embedded, and the QR set from code), frames, fills, lines
// and shapes seen on the rasterised PDF; PDF into a device and onto a printer;
// failures that must not leave a file behind.

#include "EngineTestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

using namespace enginetest;

namespace {

// The colour at a template position (px from the paper's corner) of a page rasterised at 96 dpi.
QColor at(const QImage& page, double x, double y) { return page.pixelColor(int(x), int(y)); }

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

class EngineOutput : public EngineTest {};

TEST_F(EngineOutput, QrPictureSetByNameDecodesAndEmbeddedPicturesShow) {
  const QByteArray url = "https://www.example.uy/cfe?rut=211234560018&tipo=101&serie=A&nro=123&monto=1220.00";
  load(QStringLiteral("picture.fr3"));
  report.setPicture(QStringLiteral("qr"), qrImage(url));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].text().contains(QStringLiteral("CODIGO QR")));

  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(pdf, 1, 150)), QStringList{QString::fromLatin1(url)});
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  const double left = mmPx(10), top = mmPx(10);
  EXPECT_TRUE(near(at(page, left + 40, top + 20), Qt::red));  // Logo, stretched over 80 x 40
  EXPECT_TRUE(near(at(page, left + 78, top + 38), Qt::red));
  EXPECT_TRUE(near(at(page, left + 120, top + 20), Qt::blue));  // Sello
  // Every picture is stored lossless and not to be smoothed; the QR (45 modules and
  // margin, drawn 151 px wide) one bit a pixel, enlarged by whole pixels only to
  // the size it is shown at: the page scales it.
  const auto images = pdfprobe::images(pdf);
  ASSERT_EQ(images.size(), 3u);
  for (const pdfprobe::Image& image : images) {
    EXPECT_EQ(image.encoding, QStringLiteral("image"));
    EXPECT_FALSE(image.interpolated);
  }
  const int qrSide = qrImage(url).width();
  EXPECT_EQ(images[2].width, qrSide * 4);
  EXPECT_EQ(images[2].bitsPerComponent, 1);
}

TEST_F(EngineOutput, DrawsFillsFramesLinesAndShapesOnLandscapePaper) {
  load(QStringLiteral("shapes.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 595);  // A5 turned
  EXPECT_EQ(pages[0].height, 420);
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  ASSERT_FALSE(page.isNull());
  const double x0 = mmPx(15), y0 = mmPx(20);
  EXPECT_TRUE(near(at(page, x0 + 20, y0 + 10), Qt::blue));   // fill of "Caja"
  EXPECT_TRUE(near(at(page, x0 + 100, y0 + 0.5), Qt::red));  // its 4 px frame, on the edge
  EXPECT_TRUE(near(at(page, x0 + 199.5, y0 + 30), Qt::red));
  EXPECT_TRUE(near(at(page, x0 + 150, y0 + 100), QColor(0, 128, 0)));  // horizontal line
  EXPECT_TRUE(near(at(page, x0 + 150, y0 + 106), Qt::white));
  EXPECT_TRUE(near(at(page, x0 + 320, y0 + 40), Qt::black));  // vertical line
  EXPECT_TRUE(near(at(page, x0 + 410, y0 + 40), Qt::yellow));  // ellipse centre
  EXPECT_TRUE(near(at(page, x0 + 352, y0 + 2), Qt::white));    // outside the ellipse, inside its box
  EXPECT_TRUE(near(at(page, x0 + 500, y0 + 40), QColor(128, 0, 128)));  // rectangle outline
  EXPECT_TRUE(near(at(page, x0 + 550, y0 + 40), Qt::white));            // not filled
  EXPECT_TRUE(near(at(page, x0 + 100, y0 + 140), Qt::black));  // bottom frame only
  EXPECT_TRUE(near(at(page, x0 + 0, y0 + 130), Qt::white));
  const pdfprobe::Word* caja = pages[0].find(QStringLiteral("CAJA"));
  ASSERT_NE(caja, nullptr);
  EXPECT_NEAR((caja->xMin + caja->xMax) / 2, pt(x0 + 100), 0.3);  // centred both ways
  EXPECT_NEAR((caja->yMin + caja->yMax) / 2, pt(y0 + 30), 0.6);
}

TEST_F(EngineOutput, WritesIntoADeviceAndOntoAPrinter) {
  load(QStringLiteral("paging.fr3"));
  QList<QStringList> rows;
  for (int i = 1; i <= 30; ++i) rows.append({QStringLiteral("R%1").arg(i), QStringLiteral("x")});
  report.setDataset(QStringLiteral("ITEMS"), {QStringLiteral("CODIGO"), QStringLiteral("DESC")}, rows);
  report.prepare();
  ASSERT_EQ(report.pageCount(), 2);

  QBuffer buffer;
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(report.exportPdf(buffer));
  EXPECT_TRUE(buffer.data().startsWith("%PDF-"));
  const QString fromDevice = testenv::writeFile(testenv::tempDir() + QStringLiteral("/dev.pdf"), buffer.data());
  const auto devPages = pdfprobe::read(fromDevice);
  ASSERT_EQ(devPages.size(), 2u);
  EXPECT_TRUE(devPages[1].text().contains(QStringLiteral("Página 2 de 2")));

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString printed = testenv::tempDir() + QStringLiteral("/printed.pdf");
  printer.setOutputFileName(printed);
  ASSERT_TRUE(report.print(printer));
  const auto printPages = pdfprobe::read(printed);
  ASSERT_EQ(printPages.size(), 2u);
  // Same places on the printer as in the PDF export.
  const pdfprobe::Word* a = devPages[0].find(QStringLiteral("R1"));
  const pdfprobe::Word* b = printPages[0].find(QStringLiteral("R1"));
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->xMin, b->xMin, 0.1);
  EXPECT_NEAR(a->yMin, b->yMin, 0.1);

  QBuffer closed;
  EXPECT_FALSE(report.exportPdf(closed));
  EXPECT_EQ(logged(log, QStringLiteral("not open")), 1);
}

TEST_F(EngineOutput, FailedExportLeavesNoFileAndKeepsAnOldOne) {
  const QString dir = testenv::tempDir();
  const QString old = testenv::writeFile(dir + QStringLiteral("/old.pdf"), "previous");
  // Nothing prepared yet.
  EXPECT_FALSE(report.exportPdf(old));
  EXPECT_EQ(testenv::readFile(old), QByteArray("previous"));

  load(QStringLiteral("bands.fr3"));
  report.prepare();
  const QString missingFolder = dir + QStringLiteral("/no/such/folder/out.pdf");
  EXPECT_FALSE(report.exportPdf(missingFolder));
  EXPECT_FALSE(QFileInfo::exists(missingFolder));
  EXPECT_FALSE(report.exportPdf(dir));  // a folder, not a file
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("old.pdf")});
  EXPECT_EQ(logged(log, QStringLiteral("cannot write")), 2) << log.join('\n').toStdString();

  EXPECT_TRUE(report.exportPdf(old));  // a good export replaces it whole
  EXPECT_TRUE(testenv::readFile(old).startsWith("%PDF-"));
}

TEST_F(EngineOutput, PreparingWithoutTemplateRaises) {
  EXPECT_THROW(report.prepare(), fr::Error);
  EXPECT_FALSE(report.hasTemplate());
}

}  // namespace
