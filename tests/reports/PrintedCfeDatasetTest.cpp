// The four datasets the printed CFE hands to its template: field order, the
// text of each value, reservations and payments, and what a second document
// does not inherit from the first.

#include "DialogosGuion.h"
#include "PrintedCfeFields.h"
#include "SampleCfe.h"
#include "reports/PdfEFact.h"
#include "reports/ReportFormats.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray shippedTemplate() { return testenv::readFile(testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3")); }

class PrintedCfeData : public ::testing::Test {
 protected:
  // Clearing the recorded dialogs keeps messages from earlier tests out of counts such as the
  // single Error message expected at 418; with PDFStream set, the rendered bytes go to out and, as
  // the test at 423 shows, no file is written.
  void SetUp() override {
    testenv::dialogs().clear();
    pdf.EPlantilla = shippedTemplate();
    pdf.PDFStream = &out;
  }

  // ASSERT_TRUE in a void helper returns only from render, so a test keeps running after a failed
  // render and reports its later mismatches too.
  void render() { ASSERT_TRUE(pdf.armo_pdfX(testenv::tempDir() + QStringLiteral("/doc.pdf"), false)); }

  // Throwing instead of returning null turns a missing dataset name into a reported test failure,
  // where a null dereference would crash the binary.
  TReportDataSet& ds(const char* name) {
    TReportDataSet* d = pdf.ReporteFr3Efact().DataSets.get_DataSetName(QLatin1String(name));
    if (!d) throw std::runtime_error(std::string("no dataset ") + name);
    return *d;
  }
  // The written values of one field, record by record.
  QStringList column(const char* dataset, const char* field) {
    QStringList values;
    // Get_DataFormatted yields the text as written for the template, not the stored number, and
    // that text is what every value assertion compares.
    for (const TReportRecord& r : ds(dataset).Records) values << r.Data.Get_DataFormatted(QLatin1String(field));
    return values;
  }
  // The header dataset has exactly one record (checked at 60), so value(0) reads it; if there were
  // no record, value(0) would return an empty string and look like an empty field.
  QString cab(const char* field) { return column("XMLCABEZAL", field).value(0); }
  QStringList fieldNames(const char* dataset) {
    QStringList names;
    // Names come back in declaration order, so comparing against a list checks the order as well
    // as the names.
    for (const TReportDataSetsField& f : ds(dataset).Fields) names << f.Field;
    return names;
  }

  // Rebuilt for each test by gtest, so nothing set on pdf by one test reaches another.
  _PdfEFact pdf;
  QByteArray out;
};

TEST_F(PrintedCfeData, HeaderDatasetHasItsFieldsInOrder) {
  render();
  const QStringList expected = printedcfe::kCabezalFields;
  // Pinning the count makes a name added to or dropped from kCabezalFields show up on its own,
  // separate from the order comparison on the next line.
  EXPECT_EQ(expected.size(), 119);
  EXPECT_EQ(fieldNames("XMLCABEZAL"), expected);
  EXPECT_EQ(ds("XMLCABEZAL").Records.count(), 1);
  TReportDataSet& c = ds("XMLCABEZAL");
  // The three free-text blocks get width 2000 and OBSERVACIONES 200; TOTAL carries the "#,##0.00"
  // pattern, which is why its text follows the process's number settings in the tests at 240 and
  // 312.
  for (const char* wide : {"ADENDA", "CLIENTEEXT", "DESTINATARIOEXT"})
    EXPECT_EQ(c.Get_Field(QLatin1String(wide))->FielSize, 2000) << wide;
  EXPECT_EQ(c.Get_Field(QStringLiteral("OBSERVACIONES"))->FielSize, 200);
  EXPECT_EQ(c.Get_Field(QStringLiteral("TOTAL"))->Format, QStringLiteral("#,##0.00"));
  EXPECT_TRUE(out.startsWith("%PDF"));
}

// name becomes the test's suffix through the lambda closing the instantiation, set adjusts pdf
// before rendering, and an empty QString in expected means the field must be written empty.
struct HeaderCase {
  const char* name;
  std::function<void(_PdfEFact&)> set;
  const char* field;
  QString expected;
};

class PrintedCfeHeader : public PrintedCfeData, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(PrintedCfeHeader, ValueText) {
  // A fixed FECHA gives the cases that fall back to the issue date a known value, 15/03/2025.
  pdf.FECHA = QStringLiteral("15/03/2025");
  GetParam().set(pdf);
  render();
  EXPECT_EQ(cab(GetParam().field), GetParam().expected);
}

// Among the cases: 123 is padded to eight digits ("00000123") while 123456789 is kept whole; TC 0
// and tcFact -1 print "--" but TcDua 0 prints nothing; TOTAL 0.125 becomes "0.13" and MDESCREC3
// 99.999 becomes "100.00"; CaeVenc moves from year-first to day-first; each ClienteExtendido entry
// is followed by CRLF; and cash payment drops the due date even when one is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintedCfeHeader,
    ::testing::Values(
        HeaderCase{"NumberPadded", [](_PdfEFact& p) { p.numero = 123; }, "NUMERO", QStringLiteral("00000123")},
        HeaderCase{"LongNumberKept", [](_PdfEFact& p) { p.numero = 123456789; }, "NUMERO", QStringLiteral("123456789")},
        HeaderCase{"RateWhole", [](_PdfEFact& p) { p.TASAIVABAS = 22; }, "TASAIVA", QStringLiteral("22 %")},
        HeaderCase{"RateFraction", [](_PdfEFact& p) { p.TASAIVABAS = 10.5; }, "TASAIVA", QStringLiteral("10.50 %")},
        HeaderCase{"MinimumRate", [](_PdfEFact& p) { p.TASAIVAMIN = 10; }, "TASAIVAMIN", QStringLiteral("10 %")},
        HeaderCase{"NoExchangeRate", [](_PdfEFact& p) { p.TC = 0; }, "TIPOCAMBIO", QStringLiteral("--")},
        HeaderCase{"ExchangeRate", [](_PdfEFact& p) { p.TC = 38.5; }, "TIPOCAMBIO", QStringLiteral("38.500")},
        HeaderCase{"NegativeBillingRate", [](_PdfEFact& p) { p.tcFact = -1; }, "TIPOCAMBIOFACT", QStringLiteral("--")},
        HeaderCase{"CustomsRate", [](_PdfEFact& p) { p.TcDua = 41.25; }, "TCDUA", QStringLiteral("41.250")},
        HeaderCase{"NoCustomsRate", [](_PdfEFact& p) { p.TcDua = 0; }, "TCDUA", QString()},
        HeaderCase{"Cash", [](_PdfEFact& p) { p.TipoPago = 1; }, "FORMAPAGO", QStringLiteral("CONTADO")},
        HeaderCase{"CashHasNoDueDate", [](_PdfEFact& p) { p.TipoPago = 1; p.vencimiento = QDate(2025, 4, 1); },
                   "VENCIMIENTO", QString()},
        HeaderCase{"Debit", [](_PdfEFact& p) { p.TipoPago = 3; }, "FORMAPAGO", QStringLiteral("DEBITO")},
        HeaderCase{"OtherPaymentForm", [](_PdfEFact& p) { p.TipoPago = 7; }, "FORMAPAGO", QString()},
        HeaderCase{"CreditDueDate", [](_PdfEFact& p) { p.TipoPago = 2; p.vencimiento = QDate(2025, 4, 14); },
                   "VENCIMIENTO", QStringLiteral("14/04/2025")},
        HeaderCase{"CreditWithoutDueDateShowsIssueDate", [](_PdfEFact& p) { p.TipoPago = 2; p.vencimiento = QDate(); },
                   "VENCIMIENTO", QStringLiteral("15/03/2025")},
        HeaderCase{"CreditWithDayTenShowsIssueDate",
                   [](_PdfEFact& p) { p.TipoPago = 2; p.vencimiento = QDate(1900, 1, 9); }, "VENCIMIENTO",
                   QStringLiteral("15/03/2025")},
        HeaderCase{"Pesos", [](_PdfEFact& p) { p.MONEDA = QStringLiteral("UYU"); }, "MONEDATEXTO",
                   QStringLiteral("Peso Uruguayo")},
        HeaderCase{"Dollars", [](_PdfEFact& p) { p.MONEDA = QStringLiteral("USD"); }, "MONEDATEXTO",
                   QStringLiteral("Dólar Estadounidense")},
        HeaderCase{"OtherCurrency", [](_PdfEFact& p) { p.MONEDA = QStringLiteral("EUR"); }, "MONEDATEXTO", QString()},
        HeaderCase{"CaeExpiry", [](_PdfEFact& p) { p.CaeVenc = QStringLiteral("2026-12-31"); }, "CAEVENC",
                   QStringLiteral("31/12/2026")},
        HeaderCase{"NoCaeExpiry", [](_PdfEFact& p) { p.CaeVenc.clear(); }, "CAEVENC", QString()},
        HeaderCase{"CaeRange", [](_PdfEFact& p) { p.CaeDesde = 1; p.CaeHasta = 5000; }, "RANGOCAE",
                   QStringLiteral("1 al 5000")},
        HeaderCase{"CaeFrom", [](_PdfEFact& p) { p.CaeDesde = 1001; }, "CAEDESDE", QStringLiteral("1001")},
        HeaderCase{"TotalGrouped", [](_PdfEFact& p) { p.TOTAL = 1234567.891; }, "TOTAL", QStringLiteral("1,234,567.89")},
        HeaderCase{"TotalHalfRoundsUp", [](_PdfEFact& p) { p.TOTAL = 0.125; }, "TOTAL", QStringLiteral("0.13")},
        HeaderCase{"NegativeTotal", [](_PdfEFact& p) { p.TOTAL = -5.5; }, "TOTAL", QStringLiteral("-5.50")},
        HeaderCase{"DiscountIndicator", [](_PdfEFact& p) { p.IDescRec2 = 3; }, "IDESCREC2", QStringLiteral("3")},
        HeaderCase{"DiscountAmount", [](_PdfEFact& p) { p.MDESCREC3 = 99.999; }, "MDESCREC3", QStringLiteral("100.00")},
        HeaderCase{"SaleClause", [](_PdfEFact& p) { p.Clausula_Venta = QStringLiteral("FOB"); }, "CLAUSULAVENTA",
                   QStringLiteral("FOB")},
        HeaderCase{"SaleMode", [](_PdfEFact& p) { p.ModVenta = QStringLiteral("Consignación"); }, "MODVENTA",
                   QStringLiteral("Consignación")},
        HeaderCase{"IssuerName", [](_PdfEFact& p) { p.NombreEmisor = QStringLiteral("El Puerto S.A."); },
                   "NOMBREEMISOR", QStringLiteral("El Puerto S.A.")},
        HeaderCase{"IssuerAddress", [](_PdfEFact& p) { p.DomicilioFiscal = QStringLiteral("Rambla 25, Montevideo"); },
                   "DOMICILIOFISCAL", QStringLiteral("Rambla 25, Montevideo")},
        HeaderCase{"TransportByCode", [](_PdfEFact& p) { p.ViaTransporte = QStringLiteral("Aéreo"); },
                   "VIATRANSPORTE", QStringLiteral("Aéreo")},
        HeaderCase{"ThirdParties", [](_PdfEFact& p) { p.Pagos_a_Cuenta = true; }, "PAGOSACUENTA",
                   QStringLiteral("Pagos por cuenta de terceros")},
        HeaderCase{"ExtendedClient",
                   [](_PdfEFact& p) { p.ClienteExtendido = {QStringLiteral("Ana"), QStringLiteral("Calle 1")}; },
                   "CLIENTEEXT", QStringLiteral("Ana\r\nCalle 1\r\n")},
        HeaderCase{"RoundingApart",
                   [](_PdfEFact& p) {
                     // With Separa_redondeo on, rounding lines are taken out of TOTALNF: 10 − 0.4
                     // = 9.60, while the ordinary line of 3 leaves it unchanged.
                     p.TOTALNF = 10;
                     p.Separa_redondeo = true;
                     p.Lineas.add().Valor = 3;
                     _PdfLineaEFact& r = p.Lineas.add();
                     r.Valor = 0.4;
                     r.Redondeo = true;
                   },
                   "TOTALNF", QStringLiteral("9.60")},
        HeaderCase{"RoundingSum",
                   [](_PdfEFact& p) {
                     // REDONDEO sums the rounding lines; the single line of −0.25 gives "-0.25".
                     p.Separa_redondeo = true;
                     _PdfLineaEFact& r = p.Lineas.add();
                     r.Valor = -0.25;
                     r.Redondeo = true;
                   },
                   "REDONDEO", QStringLiteral("-0.25")},
        HeaderCase{"RoundingNotApart",
                   [](_PdfEFact& p) {
                     // Without Separa_redondeo the same 0.4 rounding line leaves TOTALNF at 10.00.
                     p.TOTALNF = 10;
                     _PdfLineaEFact& r = p.Lineas.add();
                     r.Valor = 0.4;
                     r.Redondeo = true;
                   },
                   "TOTALNF", QStringLiteral("10.00")}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// Rendering also stores the payment-form text on pdf itself: TipoPago 2 leaves FORMAPAGO as
// "CREDITO".
TEST_F(PrintedCfeData, PaymentFormTextIsKeptInTheObject) {
  pdf.TipoPago = 2;
  render();
  EXPECT_EQ(pdf.FORMAPAGO, QStringLiteral("CREDITO"));
}

TEST_F(PrintedCfeData, LineValues) {
  _PdfLineaEFact& a = pdf.Lineas.add();
  a.Linea = QStringLiteral("Tornillo 1/4\" acero");
  a.DescripcionAdicional = QStringLiteral("zincado");
  a.Valor = 12.5;
  a.ValorSinIva = 10.25;
  a.Iva = 22;
  a.IndFact = 3;
  a.Cantidad = 2;
  a.Unidad = QStringLiteral("UN");
  a.Unitario = 6.25;
  a.Unitario_con_iva = 7.625;
  a.ValorDescuento = 1.5;
  a.PorcentajeDescuento = 2.5;
  a.Codigo_Producto = QStringLiteral("T-1");
  a.IdReserva = 5;
  a.NroReeserva = QStringLiteral("R5");
  _PdfLineaEFact& b = pdf.Lineas.add();  // amount 0, printed blank
  b.Linea = QStringLiteral("Sin cargo");
  b.Iva = 10.5;
  b.PorcentajeDescuento = 5;
  // With this flag, line b's zero amounts (TOTAL_LINEA, TOTAL_SIN_IVA, UNITARIO, LDESCUENTO) are
  // written blank, while IVA, INDFACT, the quantities, LDESCUENTO1 and IDRESERVA still show their
  // zeros.
  pdf.ignorarCeroEnImpresionLineas = true;
  render();

  // Money fields are right-aligned to 15 characters ("          12.50" is ten spaces plus five);
  // the quote in LINEA is written as &quot;; IVA prints 22 whole but 10.5 as "10.50"; CANTIDAD has
  // three decimals, CANTIDADDOS two and CANTIDADCERO none; 7.625 prints as "7.63"; LDESCUENTO is
  // negated and unpadded, while LDESCUENTO1 is unsigned and padded.
  const std::pair<const char*, QStringList> expected[] = {
      {"LINEA", {QStringLiteral("Tornillo 1/4&quot; acero"), QStringLiteral("Sin cargo")}},
      {"DESCRIPCIONADICIONAL", {QStringLiteral("zincado"), QString()}},
      {"TOTAL_LINEA", {QStringLiteral("          12.50"), QString()}},
      {"TOTAL_SIN_IVA", {QStringLiteral("          10.25"), QString()}},
      {"IVA", {QStringLiteral("22"), QStringLiteral("10.50")}},
      {"INDFACT", {QStringLiteral("3"), QStringLiteral("0")}},
      {"CANTIDAD", {QStringLiteral("2.000"), QStringLiteral("0.000")}},
      {"CANTIDADDOS", {QStringLiteral("2.00"), QStringLiteral("0.00")}},
      {"CANTIDADCERO", {QStringLiteral("2"), QStringLiteral("0")}},
      {"UNIDAD", {QStringLiteral("UN"), QString()}},
      {"UNITARIO", {QStringLiteral("           6.25"), QString()}},
      {"UNITARIOCONIVA", {QStringLiteral("           7.63"), QString()}},
      {"LDESCUENTO", {QStringLiteral("-1.50"), QString()}},
      {"LDESCUENTO1", {QStringLiteral("           1.50"), QStringLiteral("           0.00")}},
      {"LDESCUENTOPORCENTAJE", {QStringLiteral("2.5%"), QStringLiteral("5%")}},
      {"CODIGOPRODUCTO", {QStringLiteral("T-1"), QString()}},
      {"IDRESERVA", {QStringLiteral("5"), QStringLiteral("0")}},
      {"NRORESERVA", {QStringLiteral("R5"), QString()}},
  };
  // Comparing whole columns also checks that there are exactly two records.
  for (const auto& [field, values] : expected) EXPECT_EQ(column("XMLLINEAS", field), values) << field;
  // The first four line fields are the ones an empty document keeps as well (see 352).
  EXPECT_EQ(fieldNames("XMLLINEAS").mid(0, 4),
            (QStringList{QStringLiteral("LINEA"), QStringLiteral("CANTIDAD"), QStringLiteral("CANTIDADDOS"),
                         QStringLiteral("CANTIDADCERO")}));
  // CANTIDAD is declared as a float field, even though its value is checked as text.
  EXPECT_EQ(ds("XMLLINEAS").Get_Field(QStringLiteral("CANTIDAD"))->FieldType, ftFloat);

  // Without the flag a zero amount is printed as such.
  pdf.ignorarCeroEnImpresionLineas = false;
  // A second render on the same object rebuilds the datasets, so value(1) reads the zero line as
  // written this time.
  render();
  EXPECT_EQ(column("XMLLINEAS", "TOTAL_LINEA").value(1), QStringLiteral("           0.00"));
}

// The fields written as fixed-point text keep "." and no grouping whatever the
// number settings, so a template reads them alike on every machine; the
// patterned ones follow the settings.
class PrintedCfeFixedText : public PrintedCfeData, public ::testing::WithParamInterface<const char*> {
 protected:
  // The settings are process-wide (FormatSettings returns a reference that is assigned to), so
  // without this the es_UY case would change the text in every later test.
  void TearDown() override { rptfmt::FormatSettings() = saved_; }
  // Captured when the fixture is built, before the test body replaces the settings at 242.
  rptfmt::TFormatSettings saved_ = rptfmt::FormatSettings();
};

TEST_P(PrintedCfeFixedText, FieldText) {
  // Only the es_UY run checks commaText; the C run always uses text.
  const bool comma = QLatin1String(GetParam()) == QLatin1String("es_UY");
  rptfmt::FormatSettings() = rptfmt::FormatSettingsFor(QLocale(QString::fromLatin1(GetParam())));
  _PdfLineaEFact& a = pdf.Lineas.add();
  a.Valor = 1234.5;
  a.ValorSinIva = 1011.89;
  a.Iva = 10.5;
  a.Cantidad = 1.5;
  a.Unitario = 823;
  a.Unitario_con_iva = 1004.06;
  a.ValorDescuento = 1500;
  a.PorcentajeDescuento = 2.5;
  _PdfLineaEFact& b = pdf.Lineas.add();
  b.Valor = -12345.678;
  b.Iva = 22;
  b.Cantidad = 1;
  // The three values go to CODIGOPAGO, GLOSAPAGO and IMPORTEPAGO, as the test at 360 shows with
  // the same payment.
  pdf.Pagos.add() = {1, QStringLiteral("Efectivo"), 1250.5};
  pdf.TC = 39.125;
  pdf.tcFact = 1234.5;
  pdf.TcDua = 41.25;
  pdf.TASAIVABAS = 10.5;
  pdf.TASAIVAMIN = 10;
  pdf.TOTAL = 1234.5;
  render();

  struct Case {
    const char* dataset;
    const char* field;
    int record;
    const char* text;       // with "." settings
    const char* commaText;  // with es_UY's; nullptr: the same
  };
  // −12345.678 becomes "-12345.68", padded to 15; the exchange rates take three decimals (39.125,
  // "1234.500"); IVA 22 stays whole; only the four patterned or general-format fields at the end
  // change text under es_UY.
  const Case cases[] = {
      {"XMLLINEAS", "TOTAL_LINEA", 0, "        1234.50", nullptr},
      {"XMLLINEAS", "TOTAL_LINEA", 1, "      -12345.68", nullptr},
      {"XMLLINEAS", "TOTAL_SIN_IVA", 0, "        1011.89", nullptr},
      {"XMLLINEAS", "IVA", 0, "10.50", nullptr},
      {"XMLLINEAS", "IVA", 1, "22", nullptr},
      {"XMLLINEAS", "UNITARIO", 0, "         823.00", nullptr},
      {"XMLLINEAS", "UNITARIOCONIVA", 0, "        1004.06", nullptr},
      {"XMLLINEAS", "LDESCUENTO", 0, "-1500.00", nullptr},
      {"XMLLINEAS", "LDESCUENTO1", 0, "        1500.00", nullptr},
      {"XMLPAGOS", "PAGO", 0, "    1              1250.50", nullptr},  // its end
      {"XMLCABEZAL", "TIPOCAMBIO", 0, "39.125", nullptr},
      {"XMLCABEZAL", "TIPOCAMBIOFACT", 0, "1234.500", nullptr},
      {"XMLCABEZAL", "TCDUA", 0, "41.250", nullptr},
      {"XMLCABEZAL", "TASAIVA", 0, "10.50 %", nullptr},
      {"XMLCABEZAL", "TASAIVAMIN", 0, "10 %", nullptr},
      // Patterns and the general format: the process's settings.
      {"XMLCABEZAL", "TOTAL", 0, "1,234.50", "1.234,50"},
      {"XMLLINEAS", "CANTIDADDOS", 0, "1.50", "1,50"},
      {"XMLLINEAS", "LDESCUENTOPORCENTAJE", 0, "2.5%", "2,5%"},
      {"XMLPAGOS", "IMPORTEPAGO", 0, "1250.5", "1250,5"},
  };
  for (const Case& c : cases) {
    QString value = column(c.dataset, c.field).value(c.record);
    // PAGO starts with an 80-character gloss column ("Efectivo" plus 72 spaces at 369), so mid(80)
    // leaves the 11-character code column and the 15-character amount: "    1      " + "
    // 1250.50".
    if (QLatin1String(c.field) == QLatin1String("PAGO")) value = value.mid(80);
    // Converting to std::string makes gtest print both texts on a mismatch, and the streamed field
    // name and record number identify the case.
    EXPECT_EQ(value.toStdString(), comma && c.commaText ? c.commaText : c.text) << c.field << ' ' << c.record;
  }
}

// The parameter strings become the test suffixes, giving FieldText/C and FieldText/es_UY.
INSTANTIATE_TEST_SUITE_P(Locales, PrintedCfeFixedText, ::testing::Values("C", "es_UY"),
                         [](const auto& i) { return std::string(i.param); });

TEST_F(PrintedCfeData, LongLineTextWidensTheField) {
  // A 250-character text widens the LINEA field to 250, and the quotes in the second line are
  // written as &quot; entities.
  pdf.Lineas.add().Linea = QString(250, u'x');
  pdf.Lineas.add().Linea = QStringLiteral("\"\"");
  render();
  EXPECT_EQ(ds("XMLLINEAS").Get_Field(QStringLiteral("LINEA"))->FielSize, 250);
  EXPECT_EQ(column("XMLLINEAS", "LINEA").value(1), QStringLiteral("&quot;&quot;"));
}

TEST_F(PrintedCfeData, QuantitiesAreReadBackWithTheSeparatorTheyWereWrittenWith) {
  rptfmt::TFormatSettings comma;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  const rptfmt::TFormatSettings saved = rptfmt::FormatSettings();
  // The settings are set by hand rather than from a locale; they are restored right after render,
  // before the assertions, because the datasets already hold the written text.
  rptfmt::FormatSettings() = comma;
  pdf.Lineas.add().Cantidad = 1.5;
  pdf.TOTAL = 1234.5;
  render();
  rptfmt::FormatSettings() = saved;
  EXPECT_EQ(column("XMLLINEAS", "CANTIDAD"), QStringList{QStringLiteral("1,500")});
  EXPECT_EQ(column("XMLLINEAS", "CANTIDADDOS"), QStringList{QStringLiteral("1,50")});
  // 1.5 with no decimals is written as "2".
  EXPECT_EQ(column("XMLLINEAS", "CANTIDADCERO"), QStringList{QStringLiteral("2")});
  // The pattern picks up both separators from the settings, so grouping uses "." and decimals use
  // ",".
  EXPECT_EQ(cab("TOTAL"), QStringLiteral("1.234,50"));
}

TEST_F(PrintedCfeData, ReservationsAreSummedInOrderOfFirstAppearance) {
  struct {
    int id;
    const char* number;
    double quantity;
  } const lines[] = {{5, "R5", 2}, {5, "R5", 3}, {0, "", 1}};
  for (const auto& l : lines) {
    _PdfLineaEFact& x = pdf.Lineas.add();
    x.IdReserva = l.id;
    x.NroReeserva = QLatin1String(l.number);
    x.Cantidad = l.quantity;
  }
  render();
  // Lines are grouped by IdReserva in order of first appearance: id 5 sums 2 + 3 = 5, id 0 gets 1,
  // and a closing record with id −1 and "TOTAL Reservas" holds the sum of all, 6.
  EXPECT_EQ(column("XMLRESERVAS", "IDRESERVA"), (QStringList{"5", "0", "-1"}));
  EXPECT_EQ(column("XMLRESERVAS", "NRORESERVA"), (QStringList{"R5", "", "TOTAL Reservas"}));
  EXPECT_EQ(column("XMLRESERVAS", "CANTIDAD"), (QStringList{"5.000", "1.000", "6.000"}));
  EXPECT_EQ(column("XMLRESERVAS", "CANTIDADDOS"), (QStringList{"5.00", "1.00", "6.00"}));
  EXPECT_EQ(column("XMLRESERVAS", "CANTIDADCERO"), (QStringList{"5", "1", "6"}));
  // The total record is added to the dataset only; Reservas holds the two grouped entries.
  EXPECT_EQ(pdf.Reservas.count(), 2);
  // Alta_Reserva for an id already present returns that entry, here item 0, rather than a new one.
  EXPECT_EQ(&pdf.Reservas.Alta_Reserva(5), &pdf.Reservas.get_item(0));
}

TEST_F(PrintedCfeData, DocumentWithoutLinesHasOnlyTheReservationTotal) {
  render();
  // With no lines, XMLLINEAS keeps only its four leading fields and no records, yet XMLRESERVAS
  // still ends with the total record at 0.000.
  EXPECT_EQ(fieldNames("XMLLINEAS"), (QStringList{"LINEA", "CANTIDAD", "CANTIDADDOS", "CANTIDADCERO"}));
  EXPECT_EQ(ds("XMLLINEAS").Records.count(), 0);
  EXPECT_EQ(column("XMLRESERVAS", "IDRESERVA"), QStringList{"-1"});
  EXPECT_EQ(column("XMLRESERVAS", "CANTIDAD"), QStringList{"0.000"});
  // With no payments there is no trailing empty record either; the four PAGOSfields are still
  // declared.
  EXPECT_EQ(ds("XMLPAGOS").Records.count(), 0);
  EXPECT_EQ(fieldNames("XMLPAGOS"), (QStringList{"CODIGOPAGO", "GLOSAPAGO", "IMPORTEPAGO", "PAGO"}));
}

TEST_F(PrintedCfeData, PaymentsEndWithAnEmptyRecord) {
  pdf.Pagos.add() = {1, QStringLiteral("Efectivo"), 1250.5};
  pdf.Pagos.add() = {12, QString(90, u'g'), 3};
  render();
  // After the two payments comes one record with every field empty.
  EXPECT_EQ(column("XMLPAGOS", "CODIGOPAGO"), (QStringList{"1", "12", ""}));
  EXPECT_EQ(column("XMLPAGOS", "GLOSAPAGO"), (QStringList{"Efectivo", QString(90, u'g'), ""}));
  EXPECT_EQ(column("XMLPAGOS", "IMPORTEPAGO"), (QStringList{"1250.5", "3", ""}));
  const QStringList pago = column("XMLPAGOS", "PAGO");
  ASSERT_EQ(pago.size(), 3);
  // The gloss is padded to 80 and the 90-character one at 371 is cut to 80, though GLOSAPAGO keeps
  // all 90; the code is right-aligned in five characters inside an 11-character column, and the
  // amount is padded to 15 with two decimals, while IMPORTEPAGO uses the general format ("3").
  EXPECT_EQ(pago[0], QStringLiteral("Efectivo") + QString(72, u' ') + QStringLiteral("    1      ") +
                         QStringLiteral("        1250.50"));
  EXPECT_EQ(pago[1], QString(80, u'g') + QStringLiteral("   12      ") + QStringLiteral("           3.00"));
  EXPECT_EQ(pago[2], QString());
  // IMPORTEPAGO is declared as text, not as a number.
  EXPECT_EQ(ds("XMLPAGOS").Get_Field(QStringLiteral("IMPORTEPAGO"))->FieldType, ftString);
}

TEST_F(PrintedCfeData, SecondDocumentCarriesNothingOverFromTheFirst) {
  const QString dir = testenv::tempDir();
  // Without the stream both renders write real files, which the PDF probe reads back.
  pdf.PDFStream = nullptr;
  samplecfe::fill(pdf, shippedTemplate(), QImage(), 4);
  pdf.qr = std::make_unique<QImage>(21, 21, QImage::Format_RGB32);
  pdf.qr->fill(Qt::black);
  ASSERT_TRUE(pdf.armo_pdfX(dir + QStringLiteral("/first.pdf"), false));
  // Rendering empties pdf.qr and gives the report a QR of its own.
  EXPECT_EQ(pdf.qr, nullptr);
  ASSERT_NE(pdf.ReporteFr3Efact().QR, nullptr);

  // Inicializo clears the first document's data before the second one is filled by hand.
  pdf.Inicializo();
  pdf.numero = 124;
  pdf.CLIENTE = QStringLiteral("Otro Cliente");
  _PdfLineaEFact& l = pdf.Lineas.add();
  l.Linea = QStringLiteral("Unico servicio");
  l.Cantidad = 1;
  l.Valor = 100;
  ASSERT_TRUE(pdf.armo_pdfX(dir + QStringLiteral("/second.pdf"), false));

  EXPECT_EQ(ds("XMLLINEAS").Records.count(), 1);
  EXPECT_EQ(ds("XMLPAGOS").Records.count(), 0);
  // The single line has no reservation id, so XMLRESERVAS holds the id-0 entry and the total, both
  // 1.000.
  EXPECT_EQ(column("XMLRESERVAS", "CANTIDAD"), (QStringList{"1.000", "1.000"}));
  // The report's QR is cleared too, so the second PDF has no image while the first keeps its own
  // (407–408).
  EXPECT_EQ(pdf.ReporteFr3Efact().QR, nullptr);
  EXPECT_EQ(pdf.ReporteFr3Efact().DataSets.count(), 4);
  const auto pages = pdfprobe::read(dir + QStringLiteral("/second.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  const QString text = pages[0].text();
  EXPECT_TRUE(text.contains(QStringLiteral("Unico servicio")));
  EXPECT_TRUE(text.contains(QStringLiteral("00000124")));
  // Texts from the sample document, including its payment, must not reach the second page.
  for (const char* gone : {"Mantenimiento", "Cartucho", "Efectivo", "Distribuidora"})
    EXPECT_FALSE(text.contains(QLatin1String(gone))) << gone;
  EXPECT_TRUE(pdfprobe::images(dir + QStringLiteral("/second.pdf")).empty());  // no QR left over
  EXPECT_FALSE(pdfprobe::images(dir + QStringLiteral("/first.pdf")).empty());
}

TEST_F(PrintedCfeData, UnwrittenPdfIsReportedAsFailure) {
  pdf.PDFStream = nullptr;
  const QString dir = testenv::tempDir();
  const QString target = dir + QStringLiteral("/locked.pdf");
  // Creating target/x makes target a directory, so the PDF cannot be written there.
  QDir().mkpath(target + QStringLiteral("/x"));
  pdf.qr = std::make_unique<QImage>(21, 21, QImage::Format_RGB32);
  EXPECT_FALSE(pdf.armo_pdfX(target, false));
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error).size(), 1);
  // Even on a failed write the picture is taken from pdf, unlike the missing-template case at 441.
  EXPECT_EQ(pdf.qr, nullptr);
  // A missing parent folder is also reported as failure.
  EXPECT_FALSE(pdf.armo_pdfX(dir + QStringLiteral("/missing/folder/doc.pdf"), false));
}

TEST_F(PrintedCfeData, StreamOutputWritesNoFileAndKeepsAnExistingOne) {
  const QString target = testenv::tempDir() + QStringLiteral("/kept.pdf");
  testenv::writeFile(target, "earlier");
  // With PDFStream set, the call succeeds, the bytes go to out, and the existing file keeps its
  // content.
  EXPECT_TRUE(pdf.armo_pdfX(target, false));
  EXPECT_TRUE(out.startsWith("%PDF"));
  EXPECT_EQ(testenv::readFile(target), QByteArray("earlier"));
}

TEST_F(PrintedCfeData, MissingTemplateRaisesAndKeepsThePicture) {
  pdf.EPlantilla.clear();
  pdf.TipoDoc = QStringLiteral("e-Ticket");  // no e-Ticket.fr3 in the current folder, no template server
  pdf.qr = std::make_unique<QImage>(21, 21, QImage::Format_RGB32);
  try {
    pdf.armo_pdfX(testenv::tempDir() + QStringLiteral("/t.pdf"), false);
    // Reached only if armo_pdfX returned without throwing.
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Plantilla invalida");
  }
  // The error is raised while the picture is still on pdf.
  EXPECT_NE(pdf.qr, nullptr);
  // The missing template is not written to the current folder as a side effect.
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/e-Ticket.fr3")));
}

TEST_F(PrintedCfeData, WithIxmlTheDestinationDialogChoosesTheOutput) {
  // For its lifetime, guion supplies the destination dialog's answer through destino and counts
  // the dialog's uses in destinos.
  GuionInstalado guion;
  const QString target = testenv::tempDir() + QStringLiteral("/d.pdf");
  guion->destino = RepNone;
  // Choosing RepNone gives false and writes nothing to the stream.
  EXPECT_FALSE(pdf.armo_pdfX(target, true));
  EXPECT_TRUE(out.isEmpty());
  guion->destino = RepPdf;
  EXPECT_TRUE(pdf.armo_pdfX(target, true));
  // Both calls with true consulted the dialog, once each.
  EXPECT_EQ(guion->destinos, 2);
  EXPECT_TRUE(out.startsWith("%PDF"));
}

}  // namespace
