// The shipped CFE template rendered through the printed CFE: a real PDF read
// back with pdftotext, its QR decoded with zbarimg.

#include "EngineTestUtil.h"
#include "SampleCfe.h"
#include "reports/PdfEFact.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QByteArray shippedTemplate() { return testenv::readFile(testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3")); }

// The QR as the service sends it: a PNG, four pixels per module.
QImage serviceQr(const QString& text) {
  const QImage img = enginetest::qrImage(text.toUtf8(), 4);
  if (img.isNull()) return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return QImage::fromData(png, "PNG");
}

// The right edge of the rightmost word with that text; 0 when there is none.
double rightEdge(const pdfprobe::Page& p, const QString& text) {
  double x = 0;
  for (const pdfprobe::Word& w : p.words)
    if (w.text == text) x = std::max(x, w.xMax);
  return x;
}

class PrintedCfeRender : public ::testing::Test {
 protected:
  // Renders the sample with `lines` lines and reads the PDF back.
  std::vector<pdfprobe::Page> render(int lines) {
    samplecfe::fill(pdf, shippedTemplate(), serviceQr(samplecfe::kLink), lines);
    path = testenv::tempDir() + QStringLiteral("/111A0000000123.pdf");
    EXPECT_TRUE(pdf.armo_pdfX(path, false));
    // For the README picture: TRELVANO_SAMPLE_PDF=/path keeps a copy of the one-page sample.
    const QString keep = qEnvironmentVariable("TRELVANO_SAMPLE_PDF");
    if (!keep.isEmpty()) {
      QFile::remove(keep);
      QFile::copy(path, keep);
    }
    return pdfprobe::read(path);
  }

  _PdfEFact pdf;
  QString path;
};

TEST_F(PrintedCfeRender, SampleShowsEverythingTheAuthorityRequiresOnOnePage) {
  const auto pages = render(4);
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const QString text = p.text();
  for (const char* expected : {
           "219999820013",                        // issuer RUT
           "e-Factura", "Serie A", "00000123",    // kind, series, number
           "RUT COMPRADOR", "215550340012",       // receiver's document
           "Distribuidora del Sur S.R.L.", "Rambla Costanera 455", "Maldonado",
           "15/03/2025", "CREDITO", "14/04/2025", "UYU Peso Uruguayo",
           "Mantenimiento mensual de equipos", "Período marzo 2025",
           "Cartucho de tinta negra \"XL\"",      // the quote prints as a quote
           "Resma papel A4 75 g", "Manual de procedimientos contables, edición 2025",
           "2,500.00", "3,230.00", "2,100.00", "1,200.00", "-170.00",  // line amounts and the discount
           "5,730.00", "3,300.00", "1,260.60", "330.00", "10,620.60",  // totals by rate and the total
           "22 %", "10 %",
           "Efectivo", "Tarjeta de crédito", "8,620.60",  // payments
           "Orden de compra 4471.",                       // addendum
           "90240012345", "Serie A del Nº 1 al 5000", "31/12/2026",  // CAE, range, expiry
           "aB3xZ9",                                            // security code
           "Página 1 de 1"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
  }

  // Amounts of the lines, and the payments under them, share one right edge; the totals another.
  const double right = rightEdge(p, QStringLiteral("3,230.00"));
  for (const char* amount : {"2,100.00", "2,500.00", "1,200.00", "8,620.60"})
    EXPECT_NEAR(rightEdge(p, QString::fromLatin1(amount)), right, 0.6) << amount;
  const double totals = rightEdge(p, QStringLiteral("5,730.00"));
  for (const char* amount : {"3,300.00", "1,260.60", "10,620.60"})
    EXPECT_NEAR(rightEdge(p, QString::fromLatin1(amount)), totals, 0.6) << amount;

  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(path, 1, 200)), QStringList{samplecfe::kLink});
  EXPECT_EQ(pdf.qr, nullptr);  // released once printed
}

TEST_F(PrintedCfeRender, SixtyLinesRunOverPagesWithHeadersRepeatedAndEachLineOnce) {
  const auto pages = render(60);
  ASSERT_GE(pages.size(), 3u);
  const int m = int(pages.size());
  QString all;
  for (int i = 0; i < m; ++i) {
    const pdfprobe::Page& p = pages[size_t(i)];
    const QString text = p.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %2").arg(i + 1).arg(m))) << i;
    if (text.contains(QStringLiteral("Item-"))) {
      EXPECT_EQ(p.count(QStringLiteral("Descripción")), 1) << "column headings on page " << i + 1;
    }
    EXPECT_EQ(p.count(QStringLiteral("00000123")), 2) << "document number in the header and footer of page " << i + 1;
    all += text + u' ';
  }
  for (int n = 1; n <= 60; ++n) {
    const QString item = QStringLiteral("Item-%1").arg(n, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(all.count(item), 1) << item.toStdString();
  }
  // Receiver block and totals once: first and last page.
  EXPECT_TRUE(pages.front().text().contains(QStringLiteral("Distribuidora del Sur S.R.L.")));
  EXPECT_EQ(all.count(QStringLiteral("Distribuidora del Sur S.R.L.")), 1);
  EXPECT_TRUE(pages.back().text().contains(QStringLiteral("aB3xZ9")));
  EXPECT_EQ(all.count(QStringLiteral("aB3xZ9")), 1);
  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(path, m, 150)), QStringList{samplecfe::kLink});
}

}  // namespace
