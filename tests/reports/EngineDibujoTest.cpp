// What the engine draws from designer templates, read back from the PDF:
// barcodes decoded from the page, drawn as vectors.

#include "EngineTestUtil.h"
#include "reports/engine/FrBarcode.h"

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
  EXPECT_FALSE(pages[0].text().contains(QLatin1String("*TRELVANO"))) << "Code 39 start and stop characters";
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

namespace {

// Rows of the page (at 96 dpi) inside a template rectangle where most pixels are near that colour.
int rowsOf(const QImage& page, const QRectF& px, const QColor& colour) {
  int rows = 0;
  for (int y = int(px.top()); y < int(px.bottom()); ++y) {
    int n = 0;
    for (int x = int(px.left()); x < int(px.right()); ++x) {
      const QColor c = page.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 150;
    }
    rows += n > px.width() / 2;
  }
  return rows;
}

TEST_F(EngineDibujo, MarkedUpTurnedAndRuledTextAndObjectsOnThePage) {
  load(plantilla("dibujo.fr3"));
  const auto pages = render();
  ASSERT_GE(pages.size(), 2u);
  const pdfprobe::Page& first = pages[0];
  const QString text = first.text();
  EXPECT_TRUE(text.contains(QStringLiteral("Total negrita cursiva subrayado rojo & fin"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<desconocida>"))) << text.toStdString();  // not a tag it knows
  EXPECT_TRUE(text.contains(QStringLiteral("<b>tal cual</b>"))) << text.toStdString();  // without AllowHTMLTags
  EXPECT_FALSE(text.contains(QStringLiteral("<b>negrita"))) << text.toStdString();
  const pdfprobe::Word* total = first.find(QStringLiteral("Total"));
  const pdfprobe::Word* second = first.find(QStringLiteral("segunda"));
  ASSERT_TRUE(total && second);
  EXPECT_GT(second->yMin, total->yMax - 1);  // <br> starts a line
  EXPECT_NEAR(second->xMin, total->xMin, 0.1);
  // x<sup>2</sup> and H<sub>2</sub>O: smaller figures above and below the line.
  std::vector<const pdfprobe::Word*> twos;
  for (const pdfprobe::Word& w : first.words)
    if (w.text == QLatin1String("2")) twos.push_back(&w);
  const pdfprobe::Word* x = first.find(QStringLiteral("x"));
  ASSERT_TRUE(x && twos.size() == 2u);
  EXPECT_LT(twos[0]->yMax, x->yMax - 3);
  EXPECT_GT(twos[1]->yMax, x->yMax);
  EXPECT_LT(twos[0]->yMax - twos[0]->yMin, x->yMax - x->yMin);

  QProcess fonts;
  fonts.start(QStringLiteral("pdffonts"), {pdf});
  ASSERT_TRUE(fonts.waitForFinished(30000));
  const QString fontList = QString::fromUtf8(fonts.readAllStandardOutput());
  EXPECT_TRUE(fontList.contains(QStringLiteral("Bold"))) << fontList.toStdString();
  EXPECT_TRUE(fontList.contains(QStringLiteral("Italic"))) << fontList.toStdString();

  const QImage page = pdfprobe::raster(pdf, 1, 96);
  const double k = 96.0 / 72.0;  // points to pixels
  const pdfprobe::Word* red = first.find(QStringLiteral("rojo"));
  const pdfprobe::Word* underlined = first.find(QStringLiteral("subrayado"));
  const pdfprobe::Word* plain = first.find(QStringLiteral("negrita"));
  ASSERT_TRUE(red && underlined && plain);
  int redPixels = 0, blackPixels = 0;
  for (int y = int(red->yMin * k); y < int(red->yMax * k); ++y)
    for (int x = int(red->xMin * k); x < int(red->xMax * k); ++x) {
      const QColor c = page.pixelColor(x, y);
      redPixels += c.red() > 150 && c.green() < 100 && c.blue() < 100;
      blackPixels += c.red() < 80 && c.green() < 80 && c.blue() < 80;
    }
  EXPECT_GT(redPixels, 10);
  EXPECT_EQ(blackPixels, 0);
  // A rule under the underlined word only.
  const auto ruled = [&](const pdfprobe::Word* w) {
    return rowsOf(page, QRectF(w->xMin * k, w->yMax * k - 4, (w->xMax - w->xMin) * k, 6), Qt::black);
  };
  EXPECT_GE(ruled(underlined), 1);
  EXPECT_EQ(ruled(plain), 0);

  // Turned text stands inside its memo, across it as turned.
  const double x0 = mmPx(10), y0 = mmPx(10) + 0;
  const struct {
    const char* word;
    QRectF memo;
    bool upright;
  } turned[] = {{"NOVENTA", QRectF(0, 150, 30, 200), false},
                {"DOSSETENTA", QRectF(60, 150, 30, 200), false},
                {"CIENTOCHENTA", QRectF(120, 150, 200, 30), true}};
  for (const auto& t : turned) {
    const pdfprobe::Word* w = first.find(QLatin1String(t.word));
    ASSERT_NE(w, nullptr) << t.word << " in " << text.toStdString();
    const QRectF box = QRectF(pt(x0 + t.memo.left()), pt(y0 + t.memo.top()), pt(t.memo.width()), pt(t.memo.height()));
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(QRectF(w->xMin, w->yMin, w->xMax - w->xMin, w->yMax - w->yMin)))
        << t.word;
    EXPECT_EQ(w->xMax - w->xMin > w->yMax - w->yMin, t.upright) << t.word;
  }
  // Underlines rule the memo line by line, down to its foot, in the frame's colour.
  EXPECT_GE(rowsOf(page, QRectF(x0 + 400, y0 + 150, 200, 100), Qt::red), 4);

  // Objects outside any band print on every page.
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].count(QStringLiteral("MARCA")), 1) << "page " << i + 1;
    const QImage image = pdfprobe::raster(pdf, int(i) + 1, 96);
    EXPECT_GE(rowsOf(image, QRectF(x0 + 350, y0 + 998, 340, 4), Qt::black), 1) << "page " << i + 1;
  }
}

}  // namespace

namespace {

// The error correction a QR object asks for makes a larger symbol for the same data.
TEST(EngineDibujoCodigos, QrErrorLevelOfTheTemplateIsEncoded) {
  auto modules = [](const char* level) {
    const fr::Template t = fr::Template::fromBytes(
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"200\">"
        "<TfrxBarcode2DView Name=\"Q\" Width=\"150\" Height=\"150\" BarType=\"bcCodeQR\" BarProperties.ErrorLevels=\"" +
        QByteArray(level) + "\" Text=\"https://ejemplo.test/consulta?rut=211234560018&amp;n=123\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    QString error;
    const auto symbol = fr::detail::encodeBarcode(*t.findObject(QStringLiteral("Q")), &error);
    EXPECT_TRUE(symbol) << error.toStdString();
    return symbol ? symbol->size.width() : 0.0;
  };
  EXPECT_LT(modules("ecL"), modules("ecM"));
  EXPECT_LT(modules("ecM"), modules("ecH"));
}

}  // namespace
