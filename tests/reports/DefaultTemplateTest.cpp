// The CFE template shipped in templates/: it names only the printed CFE's
// datasets and fields, and a filled document prints whole (QR included).

#include "EngineTestUtil.h"
#include "PrintedCfeFields.h"

#include <QFile>
#include <QRegularExpression>

using namespace enginetest;

namespace {

// The datasets of the printed CFE and their fields, in their order.
const QStringList& kCabezal = printedcfe::kCabezalFields;
// Field names of the lines dataset, split from one space-separated string. fill() places each
// value by its index in this list, so a row's columns follow this order.
const QStringList kLineas = QStringLiteral(
    "LINEA CANTIDAD CANTIDADDOS CANTIDADCERO DESCRIPCIONADICIONAL TOTAL_LINEA TOTAL_SIN_IVA IVA INDFACT UNIDAD "
    "UNITARIO UNITARIOCONIVA LDESCUENTO LDESCUENTO1 LDESCUENTOPORCENTAJE CODIGOPRODUCTO IDRESERVA NRORESERVA")
                                .split(QLatin1Char(' '));
// The payment dataset's four fields. The payment row built in fill() gives its values in this same
// order.
const QStringList kPagos = {QStringLiteral("CODIGOPAGO"), QStringLiteral("GLOSAPAGO"), QStringLiteral("IMPORTEPAGO"),
                            QStringLiteral("PAGO")};

// Reads the template shipped under the source tree, so the tests check the file that is delivered.
QString templatePath() { return testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3"); }

// Scans the template's XML for every dataset-and-field reference and checks that each one names a
// known dataset and one of that dataset's fields.
TEST(DefaultTemplate, NamesOnlyThePrintedDocumentsFields) {
  // Pins the size of the shared header field list, so a change to that list is noticed here before
  // the references are checked.
  ASSERT_EQ(kCabezal.size(), 119);
  QFile f(templatePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString xml = QString::fromUtf8(f.readAll());
  // Fields as memo texts name them ([DS."F"]) and as expressions do (<DS."F">).
  static const QRegularExpression ref(QStringLiteral("(?:\\[|&lt;)(\\w+)\\.&#34;(\\w+)&#34;(?:\\]|&gt;)"));
  // A reference to any dataset outside this map fails the ASSERT and stops the test.
  const QHash<QString, QStringList> known = {
      {QStringLiteral("XMLCABEZAL"), kCabezal}, {QStringLiteral("XMLLINEAS"), kLineas}, {QStringLiteral("XMLPAGOS"), kPagos}};
  int refs = 0;
  // refs grows in the loop's increment, so it counts every match, including ones whose field check
  // fails.
  for (auto it = ref.globalMatch(xml); it.hasNext(); ++refs) {
    const QRegularExpressionMatch m = it.next();
    ASSERT_TRUE(known.contains(m.captured(1))) << m.captured(0).toStdString();
    EXPECT_TRUE(known[m.captured(1)].contains(m.captured(2))) << m.captured(0).toStdString();
  }
  // Without this floor, a pattern that matched nothing would let the loop pass with no checks at
  // all.
  EXPECT_GT(refs, 40);
}

// Tests load the template, call fill() on the fixture's report, then render() it into pages. The
// fixture also provides the pdf and log they inspect.
class DefaultTemplatePrint : public EngineTest {
 protected:
  // A document as the printed CFE fills the datasets: every value text, totals formatted.
  void fill(int lineCount, const QList<std::pair<const char*, QString>>& others = {}) {
    // Sizing the row to the whole field list leaves every unset field as an empty string. set()
    // writes by the position indexOf finds, so each name given must be in kCabezal.
    QStringList cab(kCabezal.size());
    auto set = [&](const char* field, const QString& value) { cab[kCabezal.indexOf(QLatin1String(field))] = value; };
    set("TIPODOC", QStringLiteral("e-Factura"));
    set("TIPODOCCODIGO", QStringLiteral("111"));
    set("SERIE", QStringLiteral("A"));
    set("NUMERO", QStringLiteral("00000123"));
    set("RUTEMISOR", QStringLiteral("211234560018"));
    set("DIRSUCURSAL", QStringLiteral("Av. Italia 1234, Montevideo"));
    set("TIPODOCRECEPTOR", QStringLiteral("RUT COMPRADOR"));
    set("RUTRECEPTOR", QStringLiteral("219876540011"));
    set("CLIENTE", QStringLiteral("Comercial Ñandú S.A."));
    set("DIRRECEPTOR", QStringLiteral("Rambla 555"));
    set("CIUDADCLIENTE", QStringLiteral("Maldonado"));
    set("PAIS", QStringLiteral("UY"));
    set("FORMAPAGO", QStringLiteral("CREDITO"));
    set("VENCIMIENTO", QStringLiteral("15/08/2024"));
    set("MONEDA", QStringLiteral("UYU"));
    set("MONEDATEXTO", QStringLiteral("Peso Uruguayo"));
    set("TIPOCAMBIO", QStringLiteral("--"));
    set("FECHA", QStringLiteral("16/07/2024"));
    set("SUBTOTAL", QStringLiteral("1.000,00"));
    set("TOTALGRBAS", QStringLiteral("1.000,00"));
    set("TASAIVA", QStringLiteral("22 %"));
    set("TASAIVAMIN", QStringLiteral("10 %"));
    set("TOTALIVABAS", QStringLiteral("220,00"));
    set("TOTAL", QStringLiteral("1.220,00"));
    set("TOTALPAG", QStringLiteral("1.220,00"));
    for (const char* zero : {"TOTALEXPO", "TOTALEXENTO", "TOTALGRMIN", "TOTALIVAMIN", "TOTALIVASUSPENSO", "TOTALNF",
                             "REDONDEO", "TOTALRETENIDO", "MDESCREC2", "VDESCREC2", "MDESCREC3", "VDESCREC3"})
      set(zero, QStringLiteral("0,00"));
    set("TDESCREC1", QStringLiteral("Desc. porcentual"));
    set("DDESCREC1", QStringLiteral("Bonificación"));
    set("VDESCREC1", QStringLiteral("5,00"));
    set("MDESCREC1", QStringLiteral("50,00"));
    set("CODSEG", QStringLiteral("Xy7Q9z"));
    set("CAEID", QStringLiteral("90241234567"));
    set("RANGOCAE", QStringLiteral("1 al 5000"));
    set("CAEVENC", QStringLiteral("31/12/2025"));
    set("ADENDA", QStringLiteral("Gracias por su compra.\r\nNo se aceptan devoluciones."));
    // The caller's values go in after the defaults and override them; for example, TIPODOCCODIGO
    // "111" becomes "121".
    for (const auto& [field, value] : others) set(field, value);
    // The header dataset gets exactly one row.
    report.setDataset(QStringLiteral("XMLCABEZAL"), kCabezal, {cab});

    QList<QStringList> lines;
    for (int i = 1; i <= lineCount; ++i) {
      QStringList row(kLineas.size());
      auto put = [&](const char* field, const QString& value) { row[kLineas.indexOf(QLatin1String(field))] = value; };
      // Codes are zero-padded to three digits in base 10, so i=7 gives "P007" and i=90 gives
      // "P090". The long-document test counts these.
      put("CODIGOPRODUCTO", QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')));
      put("LINEA", QStringLiteral("Producto número %1").arg(i));
      put("CANTIDAD", QStringLiteral("2,000"));
      put("UNIDAD", QStringLiteral("N/A"));
      // Right-aligned in a width of 15, so "250.00" gets 9 leading spaces.
      put("UNITARIO", QStringLiteral("%1").arg(QStringLiteral("250.00"), 15));
      put("TOTAL_LINEA", QStringLiteral("%1").arg(QStringLiteral("500.00"), 15));
      lines << row;
    }
    report.setDataset(QStringLiteral("XMLLINEAS"), kLineas, lines);
    // The payment dataset gets two rows: the filled one and an empty one.
    report.setDataset(QStringLiteral("XMLPAGOS"), kPagos,
                      {{QStringLiteral("1"), QStringLiteral("Efectivo"), QStringLiteral("1220"), QStringLiteral("Efectivo      1      1220.00")}, {}});
  }
};

TEST_F(DefaultTemplatePrint, ShowsTheWholeDocumentAndItsQr) {
  // The QR decoded from the printed page must equal this text exactly.
  const QByteArray url = "https://www.efactura.dgi.gub.uy/consultaQR/cfe?211234560018,111,A,123,1220.00,16/07/2024,Xy7Q9z";
  report.setTemplate(fr::Template::fromFile(templatePath()));
  fill(2);
  // The QR image is handed to the picture named "QR" before rendering.
  report.setPicture(QStringLiteral("QR"), qrImage(url));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const QString text = pages[0].text();
  for (const char* shown :
       {"e-Factura", "Serie A Nº 00000123", "RUT 211234560018", "RUT COMPRADOR 219876540011",
        "Comercial Ñandú S.A.", "Rambla 555", "16/07/2024", "UYU Peso Uruguayo", "CREDITO", "P001",
        "Producto número 2", "500.00", "Desc. porcentual Bonificación 5,00 % 50,00", "IVA tasa básica 22 % 220,00",
        "TOTAL UYU 1.220,00", "Código de seguridad: Xy7Q9z", "CAE Nº 90241234567", "Rango autorizado: Serie A del Nº 1 al 5000",
        "31/12/2025", "www.dgi.gub.uy", "Gracias por su compra.", "No se aceptan devoluciones.", "Efectivo",
        "Página 1 de 1"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Desc. 0,00")));  // empty discount slots print nothing
  // Rasterizes page 1 at 150 dpi and expects exactly one decoded code, the url.
  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(pdf, 1, 150)), QStringList{QString::fromLatin1(url)});
  // An empty log means rendering reported no problems.
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

// The host's own texts for the company, the branch's address and the
// transport are printed as given; where one is empty (or blank) the CFE's
// own stands in, so the issuer and its address are always named, once.
TEST_F(DefaultTemplatePrint, IssuerAndTransportFromTheCfeWhereTheHostGivesNone) {
  // For each case: the host's three texts, the strings that must each appear exactly once, and the
  // strings that must not appear.
  struct Case {
    const char* empresa;
    const char* dirSucursal;
    const char* transporte;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  // All empty: the CFE's issuer name, fiscal address and transport stand in. Blank spaces count as
  // empty. When the host gives all three texts, they replace the CFE's.
  const Case cases[] = {
      {"", "", "", {"Ferretería del Puerto S.A.", "Calle Colón 1450, Montevideo", "Vía de transporte: Marítimo"}, {}},
      {"  ", " ", "", {"Ferretería del Puerto S.A.", "Calle Colón 1450, Montevideo"}, {}},
      {"El Puerto",
       "Sucursal Centro, Colonia 900",
       "Camión 4471",
       {"El Puerto", "Sucursal Centro, Colonia 900", "Vía de transporte: Camión 4471"},
       {"Ferretería", "Colón", "Marítimo"}},
  };
  for (const Case& c : cases) {
    // The template is reloaded for each case before the datasets are filled again.
    report.setTemplate(fr::Template::fromFile(templatePath()));
    fill(1, {{"TIPODOCCODIGO", QStringLiteral("121")},
             {"EMPRESA", QString::fromUtf8(c.empresa)},
             {"NOMBREEMISOR", QStringLiteral("Ferretería del Puerto S.A.")},
             {"DIRSUCURSAL", QString::fromUtf8(c.dirSucursal)},
             {"DOMICILIOFISCAL", QStringLiteral("Calle Colón 1450, Montevideo")},
             {"TRANSPORTE", QString::fromUtf8(c.transporte)},
             {"VIATRANSPORTE", QStringLiteral("Marítimo")}});
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u) << c.empresa;
    const QString text = pages[0].text();
    for (const char* shown : c.shown)
      EXPECT_EQ(text.count(QString::fromUtf8(shown)), 1) << shown << "\n" << text.toStdString();
    for (const char* hidden : c.hidden) EXPECT_FALSE(text.contains(QString::fromUtf8(hidden))) << hidden;
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
  }
}

// Ninety lines force the document onto two or more pages.
TEST_F(DefaultTemplatePrint, LongDocumentsRepeatTheColumnsAndEndWithTheTotals) {
  report.setTemplate(fr::Template::fromFile(templatePath()));
  fill(90);
  const auto pages = render();
  ASSERT_GE(pages.size(), 2u);
  int lines = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const QString text = pages[i].text();
    EXPECT_TRUE(text.contains(QStringLiteral("Serie A Nº 00000123"))) << i;
    // Every page's footer carries its own number and the final page count, e.g. "Página 2 de 3".
    EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %2").arg(i + 1).arg(pages.size()))) << i;
    // The first page, and any page holding product codes, must repeat the column header.
    if (i == 0 || text.contains(QStringLiteral("P0"))) {  // a page of lines
      EXPECT_TRUE(text.contains(QStringLiteral("Código Descripción Cantidad"))) << i << text.toStdString();
    }
    // The totals print only on the last page, and the buyer's block only on the first.
    EXPECT_EQ(text.contains(QStringLiteral("TOTAL UYU")), i + 1 == pages.size()) << i;
    EXPECT_EQ(text.contains(QStringLiteral("RUT COMPRADOR")), i == 0) << i;
    static const QRegularExpression code(QStringLiteral("^P\\d{3}$"));
    // The anchors count only whole words that are P plus three digits. The sum over all pages must
    // be 90, so no line is lost or duplicated across a page break.
    for (const pdfprobe::Word& w : pages[i].words) lines += code.match(w.text).hasMatch();
  }
  EXPECT_EQ(lines, 90);
}

}  // namespace
