// Groups, master and detail bands, filters and multi-column bands: our own
// templates under plantillas/preparacion, read back from the exported PDF.

#include "PreparacionTestUtil.h"

using namespace enginetest;
using namespace preparaciontest;

namespace {

class EngineGrupos : public PreparacionTest {
 protected:
  // The clients dataset of the label pages: each name in Montevideo.
  void clientes(const QStringList& nombres) {
    QList<QStringList> rows;
    for (const QString& n : nombres) rows.append({n, QStringLiteral("Montevideo")});
    report.setDataset(QStringLiteral("CLIENTES"), {QStringLiteral("NOMBRE"), QStringLiteral("CIUDAD")}, rows);
  }
};

// Rows as the datasets write them under Uruguayan number settings.
const QStringList kVentasCampos = {QStringLiteral("TASA"), QStringLiteral("ARTICULO"), QStringLiteral("IMPORTE")};
const QList<QStringList> kVentas = {{"22", "Yerba", "1.220,00"}, {"22", "Azúcar", "80,50"}, {"10", "Pan", "45,00"},
                                    {"10", "Leche", "30,25"},    {"10", "Arroz", "100,00"},  {"0", "Exento", "12,00"}};

TEST_F(EngineGrupos, SalesListGroupedByRateWithSubtotalsAndGrandTotal) {
  load(plantilla("ventas-por-tasa.fr3"));
  report.setDataset(QStringLiteral("VENTAS"), kVentasCampos, kVentas);
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  EXPECT_EQ(p.text(), QStringLiteral("VENTAS POR TASA "
                                     "Tasa 22 Yerba 1.220,00 Azúcar 80,50 Subtotal 22 (2 líneas) 1.300,50 "
                                     "Tasa 10 Pan 45,00 Leche 30,25 Arroz 100,00 Subtotal 10 (3 líneas) 175,25 "
                                     "Tasa 0 Exento 12,00 Subtotal 0 (1 líneas) 12,00 "
                                     "TOTAL GENERAL 1.487,75"));
  // Bands follow one another: title, then per group its header, rows and footer.
  const double top = mmPx(10);
  const double group = 22.67718 + 2 * 18.89765 + 26.45671;
  EXPECT_NEAR(p.find(QStringLiteral("Yerba"))->yMin, pt(top + 30.23624 + 22.67718 + 1), kTol);
  EXPECT_NEAR(p.find(QStringLiteral("Pan"))->yMin, pt(top + 30.23624 + group + 22.67718 + 1), kTol);
  // Amounts end at the right edge of their memo (Left 400, Width 150, GapX 2).
  EXPECT_NEAR(p.find(QStringLiteral("1.487,75"))->xMax, pt(mmPx(10) + 550 - 2), 0.3);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

// A group's header shows the group's total before its rows: it is added up ahead.
TEST_F(EngineGrupos, GroupHeaderShowsTheTotalOfItsGroup) {
  load(plantilla("grupo-total-cabecera.fr3"));
  report.setDataset(QStringLiteral("VENTAS"), kVentasCampos, kVentas);
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(),
            QString::fromUtf8("VENTAS POR TASA "
                              "Tasa 22 suma 1.300,50 en 2 líneas Yerba 1.220,00 Azúcar 80,50 Subtotal 22 (2 líneas) 1.300,50 "
                              "Tasa 10 suma 175,25 en 3 líneas Pan 45,00 Leche 30,25 Arroz 100,00 Subtotal 10 (3 líneas) 175,25 "
                              "Tasa 0 suma 12,00 en 1 líneas Exento 12,00 Subtotal 0 (1 líneas) 12,00 "
                              "TOTAL GENERAL 1.487,75"));
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGrupos, NestedGroupsCloseInOrderAndTheOuterHeadingComesBackOnTheNextPage) {
  load(plantilla("grupos-anidados.fr3"));
  report.setDataset(QStringLiteral("D"), {"TASA", "RUBRO", "NOMBRE"},
                    {{"22", "a", "n1"}, {"22", "a", "n2"}, {"22", "b", "n3"}, {"10", "c", "n4"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("ALTO TASA 22 RUBRO a n1 n2 FIN RUBRO 2 RUBRO b n3"));
  EXPECT_EQ(pages[1].text(),
            QStringLiteral("TASA 22 FIN RUBRO 1 FIN TASA 3 TASA 10 RUBRO c n4 FIN RUBRO 1 FIN TASA 1"));
  EXPECT_NEAR(pages[1].find(QStringLiteral("TASA"))->yMin, pt(mmPx(10) + 1), kTol);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

// A group condition is an expression, also written in brackets, read whatever
// dataset it names: over the lines, one group per document's currency (the
// master's dataset) and one per change of the lines' own field; the first
// record of each run starts them.
TEST_F(EngineGrupos, ConditionsInBracketsAndOnAnotherDatasetStartTheirGroups) {
  load(plantilla("grupo-otro-dataset.fr3"));
  report.setDataset(QStringLiteral("CAB"), {"NUM", "MONEDA"}, {{"1", "USD"}, {"2", "UYU"}});
  report.setDataset(QStringLiteral("LIN"), {"ART", "RUBRO"}, {{"a", "x"}, {"b", "x"}, {"c", "y"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("DOC 1 MONEDA USD RUBRO x a b RUBRO y c "
                                            "DOC 2 MONEDA UYU RUBRO x a b RUBRO y c"));
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGrupos, PaymentsPrintAsADetailBandUnderTheTotals) {
  const QStringList cabezal = {QStringLiteral("SUBTOTAL"), QStringLiteral("TOTAL")};
  const QStringList pagos = {QStringLiteral("CODIGOPAGO"), QStringLiteral("GLOSAPAGO"), QStringLiteral("IMPORTEPAGO")};
  struct Case {
    const char* name;
    QList<QStringList> pagos;
    const char* text;
  } cases[] = {
      {"two payments and the trailing empty record",
       {{"1", "Efectivo", "220"}, {"2", "Tarjeta", "1000,5"}, {"", "", ""}},
       "SUBTOTAL 1.000,00 TOTAL 1.220,50 FORMA DE PAGO Efectivo 220,00 Tarjeta 1.000,50 PAGADO 1.220,50 EN 2 PAGOS"},
      // The master prints without its detail (PrintIfDetailEmpty), and so do not the detail's header and footer.
      {"no payment", {}, "SUBTOTAL 1.000,00 TOTAL 1.220,50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(plantilla("pagos-detalle.fr3"));
    report.setDataset(QStringLiteral("XMLCABEZAL"), cabezal, {{"1.000,00", "1.220,50"}});
    report.setDataset(QStringLiteral("XMLPAGOS"), pagos, c.pagos);
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text(), QString::fromUtf8(c.text));
  }
  // A master of two records prints the whole detail under each.
  load(plantilla("pagos-detalle.fr3"));
  report.setDataset(QStringLiteral("XMLCABEZAL"), cabezal, {{"1,00", "2,00"}, {"3,00", "4,00"}});
  report.setDataset(QStringLiteral("XMLPAGOS"), pagos, {{"1", "Efectivo", "2"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("SUBTOTAL 1,00 TOTAL 2,00 FORMA DE PAGO Efectivo 2,00 PAGADO 2,00 EN 1 PAGOS "
                                            "SUBTOTAL 3,00 TOTAL 4,00 FORMA DE PAGO Efectivo 2,00 PAGADO 2,00 EN 1 PAGOS"));
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGrupos, FilterLeavesOutRowsAndTheirCountAndLineNumbers) {
  load(plantilla("filtro.fr3"));
  report.setDataset(QStringLiteral("VENTAS"), kVentasCampos,
                    {{"22", "A", "150,00"}, {"22", "X-caja", "500,00"}, {"10", "B", "99,99"},
                     {"10", "C", "100,00"}, {"0", "D", "20"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("1. A 2. C FILAS 2"));
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGrupos, LabelsRunAcrossTwoColumnsThenDown) {
  load(plantilla("etiquetas.fr3"));
  const QStringList nombres = {"Ana", "Beto", "Carla", "Dario", "Elena"};
  clientes(nombres);
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  EXPECT_EQ(p.count(QStringLiteral("MONTEVIDEO")), 5);
  for (int i = 0; i < nombres.size(); ++i) {
    SCOPED_TRACE(nombres[i].toStdString());
    const pdfprobe::Word* w = p.find(nombres[i]);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->xMin, pt(mmPx(10) + (i % 2) * 359.05535 + 7.55906 + 2), kTol);
    EXPECT_NEAR(w->yMin, pt(mmPx(10) + (i / 2) * 94.48825 + 7.55906 + 1), kTol);
  }
}

// The header of a band in columns stands over each of its columns, once.
TEST_F(EngineGrupos, HeaderOfABandInColumnsPrintsOverEachColumn) {
  load(plantilla("columnas-cabecera.fr3"));
  const QStringList nombres = {"Ana", "Beto", "Carla", "Dario"};
  clientes(nombres);
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  EXPECT_EQ(p.text(), QStringLiteral("CLIENTE CLIENTE CLIENTE Ana Beto Carla Dario"));
  const double step = 226.7718 + 11.33859;
  std::vector<double> lefts;
  for (const pdfprobe::Word& w : p.words)
    if (w.text == QLatin1String("CLIENTE")) {
      lefts.push_back(w.xMin);
      EXPECT_NEAR(w.yMin, pt(mmPx(10) + 1), kTol);
    }
  ASSERT_EQ(lefts.size(), 3u);
  for (size_t i = 0; i < lefts.size(); ++i) EXPECT_NEAR(lefts[i], pt(mmPx(10) + double(i) * step + 2), kTol) << i;
  // The rows start under the header, across the columns.
  EXPECT_NEAR(p.find(QStringLiteral("Carla"))->xMin, pt(mmPx(10) + 2 * step + 2), kTol);
  EXPECT_NEAR(p.find(QStringLiteral("Ana"))->yMin, pt(mmPx(10) + 22.67718 + 1), kTol);
  EXPECT_NEAR(p.find(QStringLiteral("Dario"))->yMin, pt(mmPx(10) + 22.67718 + 18.89765 + 1), kTol);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGrupos, PageColumnsWithColumnHeaderFooterOverlayAndARowCountBand) {
  load(plantilla("columnas-pagina.fr3"));
  QList<QStringList> rows;
  for (int i = 1; i <= 10; ++i) rows.append({QStringLiteral("n%1").arg(i)});
  report.setDataset(QStringLiteral("D"), {"NOMBRE"}, rows);
  const auto pages = render();
  ASSERT_EQ(pages.size(), 2u);
  // Four rows of 200 px fit in a column: the first column, then the second, then the next page.
  EXPECT_EQ(pages[0].text(), QStringLiteral("LISTADO COPIA NOMBRES n1 n5 n2 n6 n3 n7 n4 n8 SIGUE"));
  EXPECT_EQ(pages[1].text(), QStringLiteral("LISTADO COPIA NOMBRES n9 n10 VUELTA 1 VUELTA 2 SIGUE"));
  const double left = mmPx(10), top = mmPx(10);
  EXPECT_NEAR(pages[0].find(QStringLiteral("n5"))->xMin, pt(left + mmPx(95) + 2), kTol);
  EXPECT_NEAR(pages[0].find(QStringLiteral("n5"))->yMin, pages[0].find(QStringLiteral("n1"))->yMin, kTol);
  EXPECT_NEAR(pages[0].find(QStringLiteral("n1"))->yMin, pt(top + 2 * 18.89765 + 1), kTol);
  EXPECT_NEAR(pages[1].find(QStringLiteral("COPIA"))->yMin, pt(top + 1), kTol);
  EXPECT_NEAR(pages[1].find(QStringLiteral("SIGUE"))->xMin, pt(left + 2), kTol);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

}  // namespace
