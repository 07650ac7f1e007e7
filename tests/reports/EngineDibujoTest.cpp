// What the engine draws from designer templates, read back from the PDF:
// barcodes decoded from the page, drawn as vectors.

#include "EngineTestUtil.h"

#include <QProcess>

using namespace enginetest;

namespace {

QString plantilla(const char* name) { return QStringLiteral("plantillas/lectura/") + QLatin1String(name); }

// Dark pixels of the page inside a template rectangle (pixels from the paper's corner), at dpi.
int darkPixels(const QImage& page, const QRectF& px, int dpi) {
  const double k = dpi / 96.0;
  int n = 0;
  for (int y = int(px.top() * k); y < int(px.bottom() * k); ++y)
    for (int x = int(px.left() * k); x < int(px.right() * k); ++x) n += qGray(page.pixel(x, y)) < 128;
  return n;
}

using EngineDibujo = EngineTest;

TEST_F(EngineDibujo, BarcodesOfEveryKindDecodeFromThePageAndAreVectors) {
  load(plantilla("codigos.fr3"));
  report.setDataset(QStringLiteral("COD"), {QStringLiteral("EAN")}, {{QStringLiteral("789012345678")}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  // The text under the codes that show it, the check digits included.
  for (const char* text : {"CODE128-AB", "TRELVANO-39", "7890123456784", "FIN"})
    EXPECT_TRUE(pages[0].text().contains(QLatin1String(text))) << text << " in " << pages[0].text().toStdString();
  EXPECT_TRUE(pdfprobe::images(pdf).empty());  // bars are rectangles, not pictures

  const QImage page = pdfprobe::raster(pdf, 1, 300);
  ASSERT_FALSE(page.isNull());
  const QStringList decoded = pdfprobe::decodeQr(page);
  const struct {
    const char* what;
    QStringList accepted;
  } codes[] = {{"Code 128", {"CODE128-AB"}},
               {"Code 128 B", {"Set b 42"}},
               {"Code 128 A", {"SETA"}},
               {"Code 128 C", {"20261212"}},
               {"Code 39", {"TRELVANO-39"}},
               {"Interleaved 2 of 5", {"12345670"}},
               {"EAN-13 from a field, check digit computed", {"7890123456784"}},
               {"EAN-8", {"96385074"}},
               {"UPC-A", {"036000291452", "0036000291452"}},
               {"QR", {"https://ejemplo.test/cfe?n=101&s=A"}},
               {"QR turned a quarter", {"GIRADO 90"}}};
  for (const auto& c : codes) {
    bool found = false;
    for (const QString& a : c.accepted) found = found || decoded.contains(a);
    EXPECT_TRUE(found) << c.what << ": " << decoded.join(QLatin1String(" | ")).toStdString();
  }
  // PDF417 and Data Matrix, which the reader cannot decode, are drawn where they stand.
  const double x0 = mmPx(10), y0 = mmPx(10);
  EXPECT_GT(darkPixels(page, QRectF(x0, y0 + 660, 300, 100), 300), 2000);
  EXPECT_GT(darkPixels(page, QRectF(x0 + 380, y0 + 660, 100, 100), 300), 2000);
  // Data that does not fit the symbology: nothing drawn, one warning naming it.
  EXPECT_EQ(darkPixels(page, QRectF(x0 + 380, y0 + 370, 200, 70), 300), 0);
  EXPECT_EQ(logged(log, QStringLiteral("barcode Malo")), 1) << log.join('\n').toStdString();
}

}  // namespace

namespace {

// A field of several megabytes in one stretching memo: laid out and drawn in
// time proportional to its text, the visible words in order.
TEST_F(EngineDibujo, AMemoOfSeveralMegabytesIsLaidOutAndDrawnInOrder) {
  report.setTemplate(fr::Template::fromBytes(
      "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"D\" Height=\"20\" DataSetName=\"T\" "
      "Stretched=\"True\"><TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" "
      "StretchMode=\"smActualHeight\" Font.Name=\"Arial\" Font.Height=\"-13\" DataSetName=\"T\" DataField=\"X\"/>"
      "</TfrxMasterData></TfrxReportPage></TfrxReport>"));
  QString text;
  text.reserve(5 << 20);
  for (int i = 0; text.size() < (5 << 20); ++i) text += QStringLiteral("palabra%1 ").arg(i);
  report.setDataset(QStringLiteral("T"), {QStringLiteral("X")}, {{text}});
  const auto pages = render();
  ASSERT_FALSE(pages.empty());
  const QStringList words = pages[0].text().split(QLatin1Char(' '));
  ASSERT_GT(words.size(), 500);
  for (int i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], QStringLiteral("palabra%1").arg(i));
}

}  // namespace
