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

// A memo at the left of the title band, sizes in template pixels; `extra`
// holds further attributes (font style, alignment).
struct Memo {
  const char* name;
  int top, width, height, fontHeight;
  const char* font;
  const char* text;  // as written in the template
  const char* extra = "";
};

QByteArray memo(const Memo& m) {
  return QStringLiteral(
             "<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"%2\" Width=\"%3\" Height=\"%4\" Font.Height=\"%5\" "
             "Font.Name=\"%6\" %7 Text=\"%8\"/>")
      .arg(QLatin1String(m.name))
      .arg(m.top)
      .arg(m.width)
      .arg(m.height)
      .arg(m.fontHeight)
      .arg(QLatin1String(m.font), QLatin1String(m.extra), QString::fromUtf8(m.text))
      .toUtf8();
}

// Darkness (0 white .. 255 black) of a page pixel at template position x, y.
int darkness(const QImage& page, double x, double y) { return 255 - qGray(page.pixel(int(x), int(y))); }

class EnginePdf : public EngineTest {
 protected:
  void use(const QByteArray& xml) { report.setTemplate(fr::Template::fromBytes(xml)); }
};

TEST_F(EnginePdf, TextInEveryFontItUsesIsReadBackAsWritten) {
  use(templateOf(memo({"A", 0, 700, 24, -16, "Arial", "Señal ✓ €100 Ωmega «cita»"}) +
                 memo({"B", 40, 700, 24, -13, "Courier New", "código ÑANDÚ", "Font.Style=\"1\""}) +
                 memo({"C", 80, 700, 24, -13, "Times New Roman", "Señal otra vez", "Font.Style=\"2\""})));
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

// A character no installed font has (here a Thaana letter) comes through
// Qt's fallback, a font with no tables of its own: the rest of the text is
// written, and the writer does not fall over it.
TEST_F(EnginePdf, ACharacterNoFontHasLeavesTheRestOfTheText) {
  use(templateOf(memo({"A", 0, 700, 24, -16, "Arial", "cnic\u079F fin"})));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].text().startsWith(QStringLiteral("cnic"))) << pages[0].text().toStdString();
  EXPECT_TRUE(pages[0].text().endsWith(QStringLiteral("fin"))) << pages[0].text().toStdString();
}

TEST_F(EnginePdf, JustifiedLinesReachBothEdgesAndDecorationsAreDrawn) {
  use(templateOf(memo({"J", 0, 300, 100, -13, "Arial",
                       "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce quince dieciseis",
                       "HAlign=\"haBlock\""}) +
                 memo({"U", 150, 400, 30, -20, "Arial", "ALFA BETA", "Font.Style=\"4\""}) +
                 memo({"S", 200, 400, 30, -20, "Arial", "GAMA DELTA", "Font.Style=\"8\""})));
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
  const QByteArray field = memo({"F", 40, 300, 20, -13, "Arial", "[D.&#34;V&#34;]"});
  use(templateOf(memo({"M", 0, 300, 20, -13, "Arial", "MISMO"}) + field));
  report.setDataset(QStringLiteral("D"), {QStringLiteral("V")}, {{QStringLiteral("UNO")}});
  const auto first = render();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text(), QStringLiteral("MISMO UNO"));

  // The same texts again: right aligned, then on a narrower memo on A5 turned, in one file.
  use(templateOf(memo({"M", 0, 300, 20, -13, "Arial", "MISMO", "HAlign=\"haRight\""}) + field));
  report.setDataset(QStringLiteral("D"), {QStringLiteral("V")}, {{QStringLiteral("DOS")}});
  report.prepare();
  use(templateOf(memo({"M", 0, 200, 20, -13, "Arial", "MISMO", "HAlign=\"haRight\""}),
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
