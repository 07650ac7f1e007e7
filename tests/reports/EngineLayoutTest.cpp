// Laying out pages: band order, paging with repeated headers and page numbers,
// stretching, alignment, roll paper, several reports in one output. Checked
// through the text and positions of the exported PDF.

#include "EngineTestUtil.h"

#include <QProcess>

using namespace enginetest;

namespace {

constexpr double kTol = 0.1;  // points

QList<QStringList> lines(int n, const QString& prefix) {
  QList<QStringList> rows;
  for (int i = 1; i <= n; ++i)
    rows.append({prefix + QString::number(i).rightJustified(2, QLatin1Char('0')),
                 QStringLiteral("Artículo %1").arg(i)});
  return rows;
}

class EngineLayout : public EngineTest {};

TEST_F(EngineLayout, PrintsEveryBandKindInItsPlace) {
  load(QStringLiteral("bands.fr3"));
  report.setDataset(QStringLiteral("cab"), {QStringLiteral("NOMBRE")}, {{QStringLiteral("Ana & Cía <S.A.>")}});
  report.setDataset(QStringLiteral("LIN"), {QStringLiteral("codigo"), QStringLiteral("DESC")},
                    {{QStringLiteral("A1"), QStringLiteral("uno [TotalPages#]")},
                     {QStringLiteral("A2"), QStringLiteral("dos")},
                     {QStringLiteral("A3")}});  // a short row: DESC prints empty
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  EXPECT_EQ(p.width, 595);  // A4 in whole points
  EXPECT_EQ(p.height, 842);

  // Line tops: margin 15 mm, title (30) first, then page header (20), header (20),
  // each row (18.89765) followed by its child (15), footer (20), summary; text 1 px below its band.
  const double top = mmPx(15);
  const double row = 18.89765 + 15;
  struct Expect {
    const char* word;
    double x;  // px from the left margin to the memo; negative: not the memo's first word
    double y;  // px from the paper's top edge
  } expected[] = {
      {"TITULO", 0, top + 5 + 1},
      {"Ana", -1, top + 5 + 1},
      {"ENCABEZADO", 10, top + 30 + 1},
      {"COLUMNAS", 0, top + 50 + 1},
      {"A1", 0, top + 70 + 1},
      {"DETALLE", 40, top + 70 + 18.89765 + 1},
      {"A2", 0, top + 70 + row + 1},
      {"A3", 0, top + 70 + 2 * row + 1},
      {"LISTA", -1, top + 70 + 3 * row + 1},
      {"RESUMEN", 0, top + 70 + 3 * row + 20 + 1},
      {"PAGINA", -1, mmPx(297 - 12) - 20 + 1},
  };
  for (const Expect& e : expected) {
    const pdfprobe::Word* w = p.find(QLatin1String(e.word));
    ASSERT_NE(w, nullptr) << e.word << " in " << p.text().toStdString();
    EXPECT_NEAR(w->yMin, pt(e.y), kTol) << e.word;
    if (e.x >= 0) {
      EXPECT_NEAR(w->xMin, pt(mmPx(20) + e.x + 2), kTol) << e.word;
    }
  }
  // Values are printed as they stand: markup-like text and brackets in data are not expressions.
  EXPECT_TRUE(p.text().contains(QStringLiteral("TITULO Ana & Cía <S.A.>")));
  EXPECT_TRUE(p.text().contains(QStringLiteral("A1 uno [TotalPages#]")));
  EXPECT_EQ(p.count(QStringLiteral("DETALLE")), 3);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineLayout, SixtyRowsRunOverPagesWithRepeatedHeadersAndPageNumbers) {
  load(QStringLiteral("paging.fr3"));
  report.setDataset(QStringLiteral("ITEMS"), {QStringLiteral("CODIGO"), QStringLiteral("DESC")},
                    lines(60, QStringLiteral("R")));
  const auto pages = render();
  // 277 mm of paper between the margins, less 1 cm each for page header, header and
  // page footer, leaves room for 24 rows of 1 cm: 24 + 24 + 12.
  ASSERT_EQ(pages.size(), 3u);
  const int rowsPerPage[] = {24, 24, 12};
  int next = 1;
  for (int i = 0; i < 3; ++i) {
    const pdfprobe::Page& p = pages[size_t(i)];
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(p.text().contains(QStringLiteral("Página %1 de 3").arg(i + 1))) << p.text().toStdString();
    EXPECT_TRUE(p.text().contains(QStringLiteral("Hoja %1 / 3").arg(i + 1)));
    ASSERT_EQ(p.count(QStringLiteral("CODIGO")), 1);  // the header, repeated on every page
    const double headerY = p.find(QStringLiteral("CODIGO"))->yMin;
    EXPECT_NEAR(headerY, pt(mmPx(10) + 37.7953 + 1), kTol);
    double lastY = headerY;
    int rows = 0;
    for (const pdfprobe::Word& w : p.words) {
      if (!w.text.startsWith(QLatin1Char('R')) || w.text.size() != 3) continue;
      EXPECT_EQ(w.text, QStringLiteral("R%1").arg(next, 2, 10, QLatin1Char('0')));  // each row once, in order
      EXPECT_NEAR(w.yMin, lastY + pt(37.7953), kTol);
      lastY = w.yMin;
      ++next;
      ++rows;
    }
    EXPECT_EQ(rows, rowsPerPage[i]);
    // The page number is right-aligned in its memo (Left 400, Width 300, GapX 2).
    const pdfprobe::Word* total = nullptr;
    for (const pdfprobe::Word& w : p.words)
      if (std::abs(w.yMin - p.find(QStringLiteral("Página"))->yMin) < kTol && (!total || w.xMax > total->xMax)) total = &w;
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text, QStringLiteral("3"));
    EXPECT_NEAR(total->xMax, pt(mmPx(10) + 700 - 2), 0.3);
  }
  EXPECT_EQ(next, 61);
}

TEST_F(EngineLayout, StretchedBandGrowsWithItsTextAndMovesWhatIsBelow) {
  load(QStringLiteral("stretch.fr3"));
  const QString longText = QStringLiteral(
      "Texto largo que no entra en una sola linea del campo y debe partirse en varias lineas sin cortar palabras");
  report.setDataset(QStringLiteral("NOTAS"), {QStringLiteral("CLAVE"), QStringLiteral("TEXTO")},
                    {{QStringLiteral("K1"), longText}, {QStringLiteral("K2"), QStringLiteral("corto")}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];

  const double bandTop = mmPx(10) + 120;  // after the title
  const pdfprobe::Word* first = p.find(QStringLiteral("Texto"));
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->yMin, pt(bandTop + 1), kTol);
  // Every word of the text is there, wrapped inside its memo (Left 60, Width 200, GapX 2).
  double lastLineY = first->yMin;
  QStringList words;
  for (const pdfprobe::Word& w : p.words) {
    if (!longText.split(' ').contains(w.text) || w.yMin > pt(bandTop + 200)) continue;
    words << w.text;
    EXPECT_GE(w.xMin, pt(mmPx(10) + 62) - kTol) << w.text.toStdString();
    EXPECT_LE(w.xMax, pt(mmPx(10) + 258) + kTol) << w.text.toStdString();
    lastLineY = std::max(lastLineY, w.yMin);
  }
  EXPECT_EQ(words.join(' '), longText);
  const int lineCount = int(std::lround((lastLineY - first->yMin) / pt(15.0)) + 1);
  EXPECT_GE(lineCount, 3);
  // "FIN K1" sat just below the text memo: it moved down by the growth of that memo.
  const pdfprobe::Word* fin = p.find(QStringLiteral("FIN"));
  ASSERT_NE(fin, nullptr);
  EXPECT_GT(fin->yMin, lastLineY + pt(10));
  // "LADO K1" is beside it, not below: it stays where it was designed.
  EXPECT_NEAR(p.find(QStringLiteral("LADO"))->yMin, pt(bandTop + 20 + 1), kTol);
  // The next row starts where the grown band ends, below "FIN K1".
  const pdfprobe::Word* k2 = nullptr;
  for (const pdfprobe::Word& w : p.words)
    if (w.text == QLatin1String("K2") && (!k2 || w.yMin < k2->yMin)) k2 = &w;
  ASSERT_NE(k2, nullptr);
  EXPECT_GT(k2->yMin, fin->yMax);
  EXPECT_NEAR(p.find(QStringLiteral("corto"))->yMin, k2->yMin, kTol);
}

TEST_F(EngineLayout, AlignsTextAndBreaksLines) {
  load(QStringLiteral("stretch.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const double left = mmPx(10);
  const double top = mmPx(10);
  auto word = [&](const char* text) {
    const pdfprobe::Word* w = p.find(QLatin1String(text));
    EXPECT_NE(w, nullptr) << text;
    return w ? *w : pdfprobe::Word{};
  };
  EXPECT_NEAR(word("IZQ").xMin, pt(left + 2), kTol);
  EXPECT_NEAR(word("DER").xMax, pt(left + 200 - 2), 0.3);
  EXPECT_NEAR((word("CEN").xMin + word("CEN").xMax) / 2, pt(left + 100), 0.3);
  const pdfprobe::Word abajo = word("ABAJO");
  const pdfprobe::Word medio = word("MEDIO");
  EXPECT_NEAR(abajo.yMin, pt(top + 1) + (pt(top + 60 - 1) - pt(top + 1)) - (abajo.yMax - abajo.yMin), 0.5);
  EXPECT_NEAR((medio.yMin + medio.yMax) / 2, pt(top + 30), 0.5);
  // CR LF breaks the line: the second line starts at the same x, one line (and the 2 px spacing) lower.
  const pdfprobe::Word l1 = word("LINEA1");
  const pdfprobe::Word l2 = word("LINEA2");
  EXPECT_DOUBLE_EQ(l1.xMin, l2.xMin);
  EXPECT_NEAR(l2.yMin - l1.yMin, (l1.yMax - l1.yMin) + pt(2), 0.5);
  // Without word wrap the text stays on one line, cut at the memo's edge.
  for (const char* w : {"uno", "dos", "tres"}) EXPECT_NEAR(word(w).yMin, word("uno").yMin, kTol) << w;
}

TEST_F(EngineLayout, MapsFontsToMetricCompatibleFreeFonts) {
  load(QStringLiteral("stretch.fr3"));
  render();
  QProcess fonts;
  fonts.start(QStringLiteral("pdffonts"), {pdf});
  ASSERT_TRUE(fonts.waitForFinished(30000));
  const QString list = QString::fromUtf8(fonts.readAllStandardOutput());
  for (const char* name : {"LiberationSans ", "LiberationMono ", "LiberationSerif-Italic ", "DejaVuSans "})
    EXPECT_TRUE(list.contains(QLatin1String(name))) << name << "\n" << list.toStdString();
}

TEST_F(EngineLayout, RollPaperIsAsTallAsItsContent) {
  for (int rows : {10, 40}) {
    SCOPED_TRACE(rows);
    load(QStringLiteral("roll.fr3"));
    report.setDataset(QStringLiteral("XMLLINEAS"), {QStringLiteral("LINEA")}, lines(rows, QStringLiteral("L")));
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    // 5 mm margins, 1 cm header, the rows of 0.5 cm, the 1 cm footer right after them.
    const double heightMm = 5 + 10 + rows * 5 + 10 + 5;
    EXPECT_NEAR(report.pageSizeMm(0).height(), heightMm, 1e-3);  // 37.7953 px is 1 cm to 1e-5
    EXPECT_NEAR(report.pageSizeMm(0).width(), 80, 1e-9);
    EXPECT_NEAR(pages[0].height, heightMm * 72 / 25.4, 0.5);  // the PDF keeps whole points
    EXPECT_NEAR(pages[0].find(QStringLiteral("GRACIAS"))->yMin, pt(mmPx(5 + 10 + rows * 5) + 1), kTol);
    EXPECT_EQ(pages[0].count(QStringLiteral("L%1").arg(rows)), 1);
  }
}

TEST_F(EngineLayout, SkipsWhatItCannotDrawWithOneWarningPerKind) {
  load(QStringLiteral("unsupported.fr3"));
  report.setDataset(QStringLiteral("LIN"), {QStringLiteral("N")}, {{"1"}, {"2"}, {"3"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].text().contains(QStringLiteral("VISIBLE")));
  for (const char* row : {"FILA 1", "FILA 2", "FILA 3"})
    EXPECT_TRUE(pages[0].text().contains(QLatin1String(row))) << pages[0].text().toStdString();
  const struct {
    const char* text;
  } kinds[] = {{"TfrxBarCodeView"}, {"TfrxCheckBoxView"}, {"TfrxDataPage"},
               {"\"FALTA\""},        {"\"NOEXISTE\""},   {"\"GRUPO\""}};
  for (const auto& k : kinds)
    EXPECT_EQ(logged(log, QLatin1String(k.text)), 1) << k.text << "\n" << log.join('\n').toStdString();
  EXPECT_EQ(log.size(), 6);
  // A second report from the same template warns again, once.
  load(QStringLiteral("unsupported.fr3"));
  report.setDataset(QStringLiteral("LIN"), {QStringLiteral("N")}, {{"1"}});
  render();
  EXPECT_EQ(log.size(), 12);
}

TEST_F(EngineLayout, AppendedReportsShareOnePageSequence) {
  load(QStringLiteral("bands.fr3"));
  report.setDataset(QStringLiteral("LIN"), {QStringLiteral("CODIGO")}, {{QStringLiteral("B1")}});
  report.prepare();
  load(QStringLiteral("paging.fr3"));
  report.setDataset(QStringLiteral("ITEMS"), {QStringLiteral("CODIGO"), QStringLiteral("DESC")},
                    lines(60, QStringLiteral("R")));
  report.prepare(fr::PrepareMode::Append);
  ASSERT_EQ(report.pageCount(), 4);
  pdf = testenv::tempDir() + QStringLiteral("/both.pdf");
  ASSERT_TRUE(report.exportPdf(pdf));
  const auto pages = pdfprobe::read(pdf);
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_TRUE(pages[0].text().contains(QStringLiteral("B1")));
  // [Page#] and [TotalPages#] count every page; [Page] and [TotalPages] only the report's own.
  EXPECT_TRUE(pages[1].text().contains(QStringLiteral("Página 2 de 4")));
  EXPECT_TRUE(pages[1].text().contains(QStringLiteral("Hoja 1 / 3")));
  EXPECT_TRUE(pages[3].text().contains(QStringLiteral("Página 4 de 4")));
  EXPECT_TRUE(pages[3].text().contains(QStringLiteral("Hoja 3 / 3")));
  // Replacing starts a new sequence.
  report.prepare();
  EXPECT_EQ(report.pageCount(), 3);
}

TEST_F(EngineLayout, HideZerosBlanksFieldsThatReadAsZero) {
  report.setTemplate(fr::Template::fromBytes(
      "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"V\">"
      "<TfrxMemoView Name=\"A\" Width=\"300\" Height=\"20\" HideZeros=\"True\" Text=\"([V.&#34;X&#34;])\"/>"
      "<TfrxMemoView Name=\"B\" Left=\"300\" Width=\"300\" Height=\"20\" Text=\"{[V.&#34;X&#34;]}\"/>"
      "</TfrxMasterData></TfrxReportPage></TfrxReport>"));
  const struct {
    const char* value;
    bool hidden;
  } cases[] = {{"0", true},     {"0,00", true},  {"  -0.000", true}, {"1.234,00", false},
               {"0,50", false}, {"10", false},   {"cero", false},    {"0 %", false}};
  QList<QStringList> rows;
  for (const auto& c : cases) rows.append({QString::fromLatin1(c.value)});
  report.setDataset(QStringLiteral("V"), {QStringLiteral("X")}, rows);
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const QString text = pages[0].text();
  for (const auto& c : cases) {
    const QString raw = QString::fromLatin1(c.value);
    const QString v = (raw.startsWith(QLatin1Char(' ')) ? QStringLiteral(" ") : QString()) + raw.simplified();
    const QString shown = QStringLiteral("(%1) {%2}").arg(c.hidden ? QString() : v, v);
    EXPECT_TRUE(text.contains(shown)) << c.value << " in " << text.toStdString();
  }
}

TEST_F(EngineLayout, DataBandOfAnUnknownDatasetPrintsNothingAndWarnsOnce) {
  load(QStringLiteral("paging.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].count(QStringLiteral("CODIGO")), 0);
  EXPECT_TRUE(pages[0].text().contains(QStringLiteral("Página 1 de 1")));
  EXPECT_EQ(logged(log, QStringLiteral("\"ITEMS\" is not known")), 1) << log.join('\n').toStdString();
}

}  // namespace
