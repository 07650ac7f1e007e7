// The PDF the engine writes itself: text in every font it needs (fallback
// fonts too) read back as written, justified lines and text decorations where
// they belong, pages of different paper in one file, and laid-out texts that
// are kept between reports never showing up in the wrong place.

#include "EngineTestUtil.h"

#include <QProcess>

using namespace enginetest;

namespace {

QByteArray templateOf(const QByteArray& memos, const QByteArray& paper = "PaperWidth=\"210\" PaperHeight=\"297\"") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9.3\"><TfrxReportPage Name=\"P\" " + paper +
         " LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
         "<TfrxReportTitle Name=\"T\" Height=\"400\" Top=\"0\" Width=\"718\">" +
         memos + "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
}

// Darkness (0 white .. 255 black) of a page pixel at template position x, y.
int darkness(const QImage& page, double x, double y) { return 255 - qGray(page.pixel(int(x), int(y))); }

class EnginePdf : public EngineTest {
 protected:
  void use(const QByteArray& xml) { report.setTemplate(fr::Template::fromBytes(xml)); }
};

TEST_F(EnginePdf, TextInEveryFontItUsesIsReadBackAsWritten) {
  use(templateOf(
      "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"24\" Font.Height=\"-16\" "
      "Font.Name=\"Arial\" Text=\"Señal ✓ €100 Ωmega «cita»\"/>"
      "<TfrxMemoView Name=\"B\" Left=\"0\" Top=\"40\" Width=\"700\" Height=\"24\" Font.Height=\"-13\" "
      "Font.Name=\"Courier New\" Font.Style=\"1\" Text=\"código ÑANDÚ\"/>"
      "<TfrxMemoView Name=\"C\" Left=\"0\" Top=\"80\" Width=\"700\" Height=\"24\" Font.Height=\"-13\" "
      "Font.Name=\"Times New Roman\" Font.Style=\"2\" Text=\"Señal otra vez\"/>"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("Señal ✓ €100 Ωmega «cita» código ÑANDÚ Señal otra vez"));
  // The same word in two fonts stands where each font's widths put it.
  const pdfprobe::Word* sans = pages[0].find(QStringLiteral("Señal"));
  ASSERT_NE(sans, nullptr);
  EXPECT_NEAR(sans->xMin, pt(mmPx(10) + 2), 0.1);

  QProcess fonts;
  fonts.start(QStringLiteral("pdffonts"), {pdf});
  ASSERT_TRUE(fonts.waitForFinished(30000));
  const QStringList rows = QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  // Liberation Sans, Mono Bold, Serif Italic, and a font that has the check mark.
  EXPECT_EQ(rows.size(), 4) << rows.join(QLatin1Char('\n')).toStdString();
  for (const QString& row : rows) {
    const QStringList cells = row.simplified().split(QLatin1Char(' '));
    ASSERT_GE(cells.size(), 7) << row.toStdString();
    EXPECT_EQ(cells.mid(cells.size() - 5, 3), (QStringList{"yes", "yes", "yes"})) << row.toStdString();  // embedded subset, mapped to Unicode
  }
}

TEST_F(EnginePdf, JustifiedLinesReachBothEdgesAndDecorationsAreDrawn) {
  use(templateOf(
      "<TfrxMemoView Name=\"J\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"100\" Font.Height=\"-13\" "
      "Font.Name=\"Arial\" HAlign=\"haBlock\" Text=\"uno dos tres cuatro cinco seis siete ocho nueve diez once doce "
      "trece catorce quince dieciseis\"/>"
      "<TfrxMemoView Name=\"U\" Left=\"0\" Top=\"150\" Width=\"400\" Height=\"30\" Font.Height=\"-20\" "
      "Font.Name=\"Arial\" Font.Style=\"4\" Text=\"ALFA BETA\"/>"
      "<TfrxMemoView Name=\"S\" Left=\"0\" Top=\"200\" Width=\"400\" Height=\"30\" Font.Height=\"-20\" "
      "Font.Name=\"Arial\" Font.Style=\"8\" Text=\"GAMA DELTA\"/>"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const double left = mmPx(10), top = mmPx(10);
  // The first line starts at the left gap and ends at the right one; the last is not spread.
  EXPECT_NEAR(p.find(QStringLiteral("uno"))->xMin, pt(left + 2), 0.1);
  const pdfprobe::Word* lineEnd = nullptr;
  for (const pdfprobe::Word& w : p.words)
    if (std::abs(w.yMin - p.find(QStringLiteral("uno"))->yMin) < 0.5) lineEnd = &w;
  ASSERT_NE(lineEnd, nullptr);
  EXPECT_NEAR(lineEnd->xMax, pt(left + 300 - 2), 0.3) << lineEnd->text.toStdString();
  EXPECT_LT(p.find(QStringLiteral("dieciseis"))->xMax, pt(left + 300 - 2) - 20);

  // The underline runs under the space between the words, the strike-out through it.
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  const pdfprobe::Word* alfa = p.find(QStringLiteral("ALFA"));
  const pdfprobe::Word* beta = p.find(QStringLiteral("BETA"));
  ASSERT_TRUE(alfa && beta);
  const double gapX = (alfa->xMax + beta->xMin) / 2 / pdfprobe::kPtPerPx;
  int underline = 0;
  for (double y = top + 150; y < top + 180; y += 1) underline = std::max(underline, darkness(page, gapX, y));
  EXPECT_GT(underline, 100);
  const pdfprobe::Word* gama = p.find(QStringLiteral("GAMA"));
  const pdfprobe::Word* delta = p.find(QStringLiteral("DELTA"));
  ASSERT_TRUE(gama && delta);
  const double strikeGapX = (gama->xMax + delta->xMin) / 2 / pdfprobe::kPtPerPx;
  int strike = 0;
  for (double y = gama->yMin / pdfprobe::kPtPerPx; y < gama->yMax / pdfprobe::kPtPerPx; y += 1)
    strike = std::max(strike, darkness(page, strikeGapX, y));
  EXPECT_GT(strike, 100);
  // Plain text has nothing between its words.
  const pdfprobe::Word* uno = p.find(QStringLiteral("uno"));
  const pdfprobe::Word* dos = p.find(QStringLiteral("dos"));
  int plain = 0;
  for (double y = uno->yMin / pdfprobe::kPtPerPx; y < uno->yMax / pdfprobe::kPtPerPx + 4; y += 1)
    plain = std::max(plain, darkness(page, (uno->xMax + dos->xMin) / 2 / pdfprobe::kPtPerPx, y));
  EXPECT_LT(plain, 60);
}

TEST_F(EnginePdf, KeptLayoutsFollowTheirTextWidthAndAlignmentAcrossReportsAndPapers) {
  const QByteArray memo = "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Font.Height=\"-13\" "
                          "Font.Name=\"Arial\" Text=\"MISMO\" ";
  const QByteArray field = "<TfrxMemoView Name=\"F\" Left=\"0\" Top=\"40\" Width=\"300\" Height=\"20\" Font.Height=\"-13\" "
                           "Font.Name=\"Arial\" Text=\"[D.&#34;V&#34;]\"/>";
  use(templateOf(memo + "/>" + field));
  report.setDataset(QStringLiteral("D"), {QStringLiteral("V")}, {{QStringLiteral("UNO")}});
  const auto first = render();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text(), QStringLiteral("MISMO UNO"));

  // The same texts again: right aligned, then on a narrower memo on A5 turned, in one file.
  use(templateOf(memo + "HAlign=\"haRight\"/>" + field));
  report.setDataset(QStringLiteral("D"), {QStringLiteral("V")}, {{QStringLiteral("DOS")}});
  report.prepare();
  use(templateOf("<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Font.Height=\"-13\" "
                 "Font.Name=\"Arial\" HAlign=\"haRight\" Text=\"MISMO\"/>",
                 "PaperWidth=\"210\" PaperHeight=\"148\""));
  report.prepare(fr::PrepareMode::Append);
  pdf = testenv::tempDir() + QStringLiteral("/two.pdf");
  ASSERT_TRUE(report.exportPdf(pdf));
  const auto pages = pdfprobe::read(pdf);
  ASSERT_EQ(pages.size(), 2u);
  const double left = mmPx(10), top = mmPx(10);
  EXPECT_EQ(pages[0].text(), QStringLiteral("MISMO DOS"));
  EXPECT_NEAR(pages[0].find(QStringLiteral("MISMO"))->xMax, pt(left + 300 - 2), 0.3);
  EXPECT_NEAR(pages[0].width, 595, 0.5);
  EXPECT_NEAR(pages[1].width, 595, 0.5);
  EXPECT_NEAR(pages[1].height, 420, 0.5);
  const pdfprobe::Word* narrow = pages[1].find(QStringLiteral("MISMO"));
  ASSERT_NE(narrow, nullptr);
  EXPECT_NEAR(narrow->xMax, pt(left + 200 - 2), 0.3);
  EXPECT_NEAR(narrow->yMin, first[0].find(QStringLiteral("MISMO"))->yMin, 0.1);
  EXPECT_LT(narrow->yMin, pt(top + 20));
}

}  // namespace
