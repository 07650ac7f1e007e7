// Preparing memos and pages: expressions, system values, variables, display
// and inline formats, aggregates, highlights, memo attributes and the page and
// band options. Each feature has its own template under plantillas/preparacion,
// written by us; checked through the text, positions and colours of the PDF.

#include "PreparacionTestUtil.h"

using namespace enginetest;
using namespace preparaciontest;

namespace {

class EnginePreparacion : public PreparacionTest {
 protected:
  const pdfprobe::Word& word(const pdfprobe::Page& p, const QString& text) {
    static const pdfprobe::Word none;
    const pdfprobe::Word* w = p.find(text);
    EXPECT_NE(w, nullptr) << text.toStdString() << " in " << p.text().toStdString();
    return w ? *w : none;
  }
  const pdfprobe::Word& word(const pdfprobe::Page& p, const char* text) { return word(p, QString::fromUtf8(text)); }
};

using Rows = QList<QStringList>;

TEST_F(EnginePreparacion, EachFeatureTemplatePrintsItsValues) {
  const QStringList d = {"NOMBRE", "CANT", "PRECIO", "IMPORTE", "FECHA", "TASA"};
  const Rows one = {{"Trelvano", "3", "12,5", "1234,5", "05/03/2026 14:07", "22"}};
  struct Case {
    const char* fixture;
    QStringList fields;
    Rows rows;
    const char* text;
  } cases[] = {
      {"campos.fr3", d, one, "A Trelvano B Trelvano C Trelvano"},
      {"expresiones.fr3", d, one,
       "37,5 MUCHOS TRE-8 1.250,00 n=7 7 3 2,5 True False 2 4 7 0,25 3 42 4 abc 0,5 2026-03-05"},
      {"sistema.fr3", d, {{"uno"}, {"dos"}, {"tres"}},
       "Fecha 05/03/2026 hora 14:07:09 Ahora 05/03/2026 14:07 Fila 1: uno Fila 2: dos Fila 3: tres Hoja 1 de 1"},
      {"variables.fr3", {"IMPORTE"}, {{"1.000,00"}}, "Trelvano SA / 22% IVA 220"},
      {"formatos.fr3", d, one,
       "1.234,50 1234,50 1 234.50 1234,5 1234 1.234,50 1234.500 05/03/2026 14:07 1234,5 SI"},
      {"formato-en-linea.fr3", d, one, "1234,50 2026-03-05 003 y 1.234,5"},
      {"agregados.fr3", {"IMPORTE"}, {{"10"}, {"20,5"}, {"-5"}},
       "10,00 10,00 20,50 30,50 -5,00 25,50 SUM 25,50 COUNT 3,00 AVG 8,50 MIN -5,00 MAX 20,50 OCULTAS 0,00 CON 25,50"},
      {"visible.fr3", {}, {}, "SE VE"},
      {"repetidos.fr3", {"TASA", "NOMBRE"}, {{"22", "A"}, {"22", "B"}, {"10", "C"}, {"10", "D"}, {"22", "E"}},
       "22 A B 10 C D 22 E"},
      {"ceros.fr3", {"NOMBRE", "IMPORTE"}, {{"a", "0,00"}, {"b", "5"}, {"c", "-0"}, {"d", "0,01"}},
       "a <> b <5,00> c <> d <0,01>"},
      {"detalle-vacio.fr3", {}, {}, "MAESTRO X DETALLE a DETALLE b"},
      // Each footer closes the data band right above it.
      {"subdetalle.fr3", {}, {}, "M X D a S 1 S 2 FIN S 2 D b FIN D 2 M Y D c S 3 FIN S 1 FIN D 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    log.clear();
    load(plantilla(c.fixture));
    report.setDataset(QStringLiteral("D"), c.fields, c.rows);
    if (QLatin1String(c.fixture) == QLatin1String("subdetalle.fr3")) {
      report.setDataset(QStringLiteral("M"), {"NOMBRE"}, {{"X"}, {"Y"}});
      report.setDataset(QStringLiteral("D"), {"NOMBRE", "MAESTRO"}, {{"a", "X"}, {"b", "X"}, {"c", "Y"}});
      report.setDataset(QStringLiteral("S"), {"NOMBRE", "DETALLE"}, {{"1", "a"}, {"2", "a"}, {"3", "c"}});
    }
    if (QLatin1String(c.fixture) == QLatin1String("detalle-vacio.fr3")) {
      // Masters X and Y; only X has details, so Y is left out.
      report.setDataset(QStringLiteral("M"), {"NOMBRE"}, {{"X"}, {"Y"}});
      report.setDataset(QStringLiteral("D"), {"NOMBRE", "MAESTRO"}, {{"a", "X"}, {"b", "X"}});
    }
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text(), QString::fromUtf8(c.text));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
  }
}

TEST_F(EnginePreparacion, BarcodesTakeTheirDataFromTheirExpressionOrField) {
  load(plantilla("codigos-de-barras.fr3"));
  report.setDataset(QStringLiteral("D"), {"SERIE", "NUMERO", "LINK"},
                    {{"A", "00000123", "https://ejemplo.test/cfe?s=A&n=123"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  QStringList codes = pdfprobe::decodeQr(pdfprobe::raster(pdf, 1, 300));
  codes.sort();
  EXPECT_EQ(codes, QStringList({QStringLiteral("A000123"), QStringLiteral("https://ejemplo.test/cfe?s=A&n=123")}));
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EnginePreparacion, HighlightPaintsTheMemoWhereItsConditionHolds) {
  load(plantilla("resaltado.fr3"));
  report.setDataset(QStringLiteral("D"), {"IMPORTE"}, {{"5"}, {"-3"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("5,00 -3,00"));
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  const int x = int(mmPx(10) + 250);
  const int firstRow = int(mmPx(10) + 9);
  EXPECT_EQ(page.pixelColor(x, firstRow), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(x, int(firstRow + 18.89765)), QColor(Qt::yellow));
}

TEST_F(EnginePreparacion, AutoWidthAndAlignPlaceMemos) {
  load(plantilla("ancho-auto.fr3"));
  report.setDataset(QStringLiteral("D"), {"NOMBRE"}, {{"CORTO"}});
  auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  double minX = 1e9, maxX = 0;
  for (const pdfprobe::Word& w : pages[0].words) {
    minX = std::min(minX, w.xMin);
    maxX = std::max(maxX, w.xMax);
  }
  // The automatic memo shrank to its text, so its right-aligned text starts at its left edge.
  EXPECT_NEAR(minX, pt(mmPx(10) + 100 + 2), kTol);
  EXPECT_NEAR(maxX, pt(mmPx(10) + 500 - 2), 0.3);

  load(plantilla("alineacion.fr3"));
  pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const double left = mmPx(10), top = mmPx(10), width = 718.1107, height = 75.5906;
  EXPECT_NEAR(word(p, "DER").xMin, pt(left + width - 100 + 2), kTol);
  EXPECT_NEAR(word(p, "IZQ").xMin, pt(left + 2), kTol);
  EXPECT_NEAR((word(p, "CEN").xMin + word(p, "CEN").xMax) / 2, pt(left + width / 2), 0.3);
  EXPECT_NEAR(word(p, "ANCHO").xMax, pt(left + width - 2), 0.3);
  EXPECT_NEAR(word(p, "ABAJO").yMin, pt(top + height - 18.89765 + 1), kTol);
  // baClient fills what the left and right ones leave.
  EXPECT_NEAR(word(p, "RESTO").xMin, pt(left + 100 + 2), kTol);
  EXPECT_LT(word(p, "RESTO").yMax, pt(top + height));
  EXPECT_GT(word(p, "RESTO").yMin, pt(top + height / 2));
}

// Objects aligned left or right take their place beside the neighbours that
// overlap them by more than a hair, row by row, aligned or fixed; one that
// overlaps no one stays where the file puts it. Where nothing stretches, the
// page shows what the file stores.
TEST_F(EnginePreparacion, AlignedObjectsTakeTheirPlacesBesideTheirRowsNeighbours) {
  const double left = mmPx(4), top = mmPx(5), label = 0, value = 128.50402;
  struct Place {
    const char* word;
    double x, y;  // the object's corner in the band
  };
  const Place rows[] = {
      {"ETIQ1", label, 49.13389}, {"VAL1", value, 49.13389}, {"ETIQ2", label, 68.25201}, {"VAL2", value, 68.362245}};
  struct Case {
    const char* fixture;
    std::vector<Place> places;
  } cases[] = {
      {"alineacion-filas.fr3", {std::begin(rows), std::end(rows)}},
      {"alineacion-alta.fr3", {std::begin(rows), std::end(rows)}},
      {"alineacion-ancho.fr3",
       {{"ROT1", 0, 0},
        {"DATO1", 170.07896228, 0},
        {"ROT2", 0, 11.3385826771654},
        {"DATO2", 170.07896228, 11.3385826771654},
        {"SOLO", 50, 40}}},
      // Beside labels with no Align of their own: nothing prints over them.
      {"alineacion-fijos.fr3",
       {{"Total", 0, 0}, {"234,56", 100, 0}, {"USD", 200, 20}, {"DERECHA", 100, 40}, {"FIJO", 180, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    load(plantilla(c.fixture));
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    for (const Place& at : c.places) {
      const pdfprobe::Word& w = word(pages[0], at.word);
      EXPECT_NEAR(w.xMin, pt(left + at.x + 2), kTol) << at.word;
      EXPECT_NEAR(w.yMin, pt(top + at.y + 1), 1.0) << at.word;
    }
    if (QLatin1String(c.fixture) == QLatin1String("alineacion-alta.fr3")) {  // the tall pair above the rows
      for (const char* w : {"A1", "A4", "B1", "B4"})
        EXPECT_NEAR(word(pages[0], w).xMin, pt(left + (*w == 'A' ? label : value) + 2), kTol) << w;
    }
    if (QLatin1String(c.fixture) == QLatin1String("alineacion-fijos.fr3")) {
      // The memo to the width ends where the fixed "USD" begins: its right-aligned text shows the edge.
      EXPECT_NEAR(word(pages[0], "DETALLE").xMax, pt(left + 200 - 2), 0.3);
      // A fixed label that grew to its text pushes the aligned value beside it.
      EXPECT_NEAR(word(pages[0], "SALDO").xMin, word(pages[0], "TOTAL").xMax + pt(2 + 2), 0.3);
    }
  }
}

TEST_F(EnginePreparacion, PageAndBandOptionsPlaceBandsAndBreakPages) {
  const double top = mmPx(10);
  {
    load(plantilla("titulo-despues.fr3"));
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(word(pages[0], "ENCABEZADO").yMin, pt(top + 1), kTol);
    EXPECT_NEAR(word(pages[0], "TITULO").yMin, pt(top + 20 + 1), kTol);
  }
  struct Case {
    const char* fixture;
    Rows rows;
    QStringList pages;
  } cases[] = {
      {"pagina-anterior.fr3", {}, {"PRIMERA SEGUNDA", "TERCERA"}},
      // Group B does not fit under group A: it starts the next page whole.
      {"grupo-junto.fr3", {{"A", "a1"}, {"B", "b1"}, {"B", "b2"}, {"B", "b3"}, {"B", "b4"}},
       {"ALTO GRUPO A a1", "GRUPO B b1 b2 b3 b4"}},
      {"banda-partida.fr3", {}, {"ALTO ARRIBA", "ABAJO"}},
      {"banda-junta.fr3", {{"", "x"}}, {"ALTO", "FILA x HIJO x"}},
      {"pagina-nueva.fr3", {{"x", "uno"}, {"x", "dos"}, {"x", "tres"}}, {"uno", "dos", "tres"}},
      {"grupo-pagina-nueva.fr3", {{"A", "a1"}, {"A", "a2"}, {"B", "b1"}}, {"TITULO GRUPO A a1 a2", "GRUPO B b1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    load(plantilla(c.fixture));
    report.setDataset(QStringLiteral("D"), {"GRUPO", "NOMBRE"}, c.rows);
    const auto pages = render();
    ASSERT_EQ(pages.size(), size_t(c.pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].text(), c.pages[qsizetype(i)]) << i;
    if (QLatin1String(c.fixture) == QLatin1String("pagina-anterior.fr3")) {
      EXPECT_NEAR(word(pages[0], "SEGUNDA").yMin, pt(top + 30 + 1), kTol);
    }
    if (QLatin1String(c.fixture) == QLatin1String("banda-partida.fr3")) {
      // The band is cut at the foot of the page: what was below the cut starts the next page.
      const double room = mmPx(297 - 10) - (top + 950);
      EXPECT_NEAR(word(pages[1], "ABAJO").yMin, pt(top + 150 - room + 1), kTol);
    }
  }
}

// A band that may split cuts a tall memo between its lines: the lines that fit
// stay at the foot of the page, the others go on at the top of the next one.
TEST_F(EnginePreparacion, SplitBandSplitsItsMemoTextBetweenLines) {
  load(plantilla("memo-partido.fr3"));
  QStringList lines;
  for (int i = 1; i <= 20; ++i) lines << QStringLiteral("Renglon%1").arg(i, 2, 10, QLatin1Char('0'));
  report.setDataset(QStringLiteral("D"), {"NOTA"}, {{lines.join(QStringLiteral("\r\n"))}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 2u);
  const double top = mmPx(10), foot = mmPx(297 - 10);
  QStringList first, second;
  for (const QString& w : pages[0].text().split(u' ')) if (w.startsWith(QLatin1String("Renglon"))) first << w;
  for (const QString& w : pages[1].text().split(u' ')) if (w.startsWith(QLatin1String("Renglon"))) second << w;
  // Every line once, in order, some on each page; none below the foot of the first.
  EXPECT_EQ(first + second, lines);
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_LT(word(pages[0], first.back()).yMax, pt(foot));
  EXPECT_GT(word(pages[0], first.back()).yMax, pt(foot - 2 * 18));  // the page is used to its foot
  EXPECT_NEAR(word(pages[1], second.front()).yMin, pt(top + 1), 2);
  // The memo beside it prints once, on the first page; the one below follows the rest of the text.
  EXPECT_EQ(pages[0].count(QStringLiteral("LADO")) + pages[1].count(QStringLiteral("LADO")), 1);
  EXPECT_EQ(pages[1].count(QStringLiteral("FIN")), 1);
  EXPECT_GT(word(pages[1], "FIN").yMin, word(pages[1], second.back()).yMax);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EnginePreparacion, LinesAndShapesOnThePageOutsideBandsPrint) {
  load(plantilla("objetos-pagina.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("TITULO"));
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  const int left = int(mmPx(10)), top = int(mmPx(10));
  EXPECT_EQ(page.pixelColor(left + 300, top + 400), QColor(Qt::black));     // the line
  EXPECT_EQ(page.pixelColor(left + 300, top + 420), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(left + 200, top + 550), QColor(Qt::blue));      // inside the shape
  EXPECT_EQ(page.pixelColor(left + 350, top + 550), QColor(Qt::white));
}

TEST_F(EnginePreparacion, AHugeRowCountIsBoundedWithAWarning) {
  report.setTemplate(fr::Template::fromBytes(
      "<TfrxReport><TfrxReportPage Name=\"P\" EndlessHeight=\"True\">"
      "<TfrxMasterData Name=\"Filas\" Height=\"0,01\" RowCount=\"2000000000\"/>"
      "</TfrxReportPage></TfrxReport>"));
  report.prepare();
  EXPECT_EQ(report.pageCount(), 1);
  EXPECT_EQ(logged(log, QStringLiteral("Filas asks for 2000000000 rows; 100000 are printed")), 1)
      << log.join('\n').toStdString();
}

}  // namespace
