// The service's QR picture on the printed CFE: embedded once, one bit a pixel,
// at the picture's own size (the page scales it, unsmoothed), and still read
// by a scanner from the rendered page.

#include "EngineTestUtil.h"
#include "SampleCfe.h"
#include "reports/PdfEFact.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

QByteArray shippedTemplate() { return testenv::readFile(testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3")); }

// The QR as a PNG of the given pixel format, read back as the print step reads the service's answer.
QImage pngQr(int pixelsPerModule, QImage::Format format) {
  const QImage img = enginetest::qrImage(samplecfe::kLink.toUtf8(), pixelsPerModule).convertToFormat(format);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return QImage::fromData(png, "PNG");
}

TEST(PrintedCfeQr, ServicePictureIsEmbeddedOneBitAtItsOwnSizeAndStillScans) {
  // The template shows the QR 124 px wide: a picture with fewer pixels is
  // enlarged by whole pixels to at least that, any other keeps its own size.
  struct Case {
    const char* name;
    int pixelsPerModule;
    QImage::Format format;
    int enlarged;
  } const cases[] = {
      {"colour PNG, 4 px a module (the service's)", 4, QImage::Format_RGB32, 1},
      {"one-bit PNG, 4 px a module", 4, QImage::Format_Mono, 1},
      {"grey PNG, 3 px a module", 3, QImage::Format_Grayscale8, 1},
      {"colour PNG, 2 px a module", 2, QImage::Format_RGB32, 2},
      {"colour PNG, 1 px a module", 1, QImage::Format_RGB32, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage qr = pngQr(c.pixelsPerModule, c.format);
    ASSERT_FALSE(qr.isNull());
    _PdfEFact pdf;
    samplecfe::fill(pdf, shippedTemplate(), qr);
    const QString path = testenv::tempDir() + QStringLiteral("/111A0000000123.pdf");
    ASSERT_TRUE(pdf.armo_pdfX(path, false));

    const auto images = pdfprobe::images(path);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, qr.width() * c.enlarged);
    EXPECT_EQ(images[0].height, qr.height() * c.enlarged);
    EXPECT_EQ(images[0].bitsPerComponent, 1);
    EXPECT_EQ(images[0].encoding, QStringLiteral("image"));
    EXPECT_FALSE(images[0].interpolated);
    for (int dpi : {100, 150, 300})
      EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(path, 1, dpi)), QStringList{samplecfe::kLink}) << dpi << " dpi";
  }
}

}  // namespace
