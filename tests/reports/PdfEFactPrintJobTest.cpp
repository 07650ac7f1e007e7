// The printed CFE through a print job: the three data sets it writes, read
// back from the rowset files it leaves in TEMP, and the PDF it renders.

#include "PrintJobTestUtil.h"

#include "common/Obj_Log_Sys.h"
#include "platform/Registry.h"
#include "reports/MorlaNextPrintData.h"
#include "reports/PdfEFact.h"
#include "support/PdfProbe.h"

#include <QDomDocument>
#include <QFileInfo>

using namespace printjobtest;

namespace {

const QString kMaker = QStringLiteral("Software\\Morlanext");

struct Datos {
  TTablaDatos cabezal, lineas, pagos;
  QString value(const TTablaDatos& t, const QString& field, int row = 0) const {
    return t.filas.value(row).value(int(t.campos.indexOf(field)));
  }
};

}  // namespace

class PdfEFactPrintJobTest : public PrintJobFixture {
 protected:
  void SetUp() override {
    PrintJobFixture::SetUp();
    out = testenv::tempDir();
    platform::registry().writeInteger(kMaker, QStringLiteral("USESTREAM"), 0);  // file mode: data left to read
    log.setFileName(out + QStringLiteral("/log.txt"));
    log.setActivo(true);
    cfe.log = &log;
    cfe.EPlantilla = testenv::readFile(testenv::dataPath(QStringLiteral("reports/printjob.fr3")));
    cfe.TipoDoc = QStringLiteral("e-Factura");
    cfe.Serie = QStringLiteral("A");
    cfe.numero = 1234;
    cfe.CLIENTE = QStringLiteral("ACME SA");
    cfe.FECHA = QStringLiteral("05/03/2024");
    cfe.MONEDA = QStringLiteral("USD");
    cfe.TOTAL = 1220;
    cfe.TOTALNF = 10;
    cfe.TASAIVABAS = 22;
    cfe.TASAIVAMIN = 10.5;
    cfe.CaeDesde = 1;
    cfe.CaeHasta = 5000;
    cfe.CaeVenc = QStringLiteral("2025-12-31");
    cfe.sizeCmBase = 7.12;
    cfe.sizeCmPixelBase = 269.12616;
  }
  void TearDown() override {
    platform::registry().deleteValue(kMaker, QStringLiteral("USESTREAM"));
    PrintJobFixture::TearDown();
  }

  _PdfLineaEFact& line(const QString& text, double valor) {
    _PdfLineaEFact& l = cfe.Lineas.add();
    l.Linea = text;
    l.Valor = valor;
    return l;
  }

  // The data sets of the last run, through the job file it left in TEMP.
  Datos lastRun() {
    Datos r;
    const QStringList jobs = filesIn(temp, QStringLiteral("printparameters*.ixml"));
    EXPECT_EQ(jobs.size(), 1);
    QDomDocument doc;
    doc.setContent(testenv::readFile(temp + u'/' + jobs.value(0)));
    const QDomElement t = doc.documentElement().firstChildElement("TEMPLATES").firstChildElement("TEMPLATE");
    for (QDomElement d = t.firstChildElement("DATA"); !d.isNull(); d = d.nextSiblingElement("DATA")) {
      const TTablaDatos data = Leo_Rowset_Xml(d.attribute("file"));
      if (d.attribute("name") == "XMLCABEZAL") r.cabezal = data;
      if (d.attribute("name") == "XMLLINEAS") r.lineas = data;
      if (d.attribute("name") == "XMLPAGOS") r.pagos = data;
    }
    return r;
  }

  _PdfEFact cfe;
  TLogFile log;
  QString out;
};

TEST_F(PdfEFactPrintJobTest, FileModeLeavesDataAndJobAndWritesThePdf) {
  cfe.TipoPago = 2;  // credit without a due date: the issue date stands in
  cfe.TcDua = 41.5;
  cfe.tcFact = 40;
  cfe.Separa_redondeo = true;
  cfe.MDESCREC1 = 5;
  cfe.IDescRec1 = 1;
  cfe.VDESCREC1 = 6.1;
  cfe.TotalRetenido = 12.5;
  cfe.Observaciones = QStringList{"uno", "dos"};
  line(QStringLiteral("Servicio \"premium\""), 1000);
  line(QStringLiteral("Redondeo"), 0.4).Redondeo = true;
  cfe.qr = std::make_unique<QImage>(QImage(21, 21, QImage::Format_RGB32));
  cfe.qr->fill(Qt::black);

  const QString pdf = out + QStringLiteral("/Factura.PDF");
  EXPECT_TRUE(cfe.armo_pdfA(pdf));
  EXPECT_FALSE(cfe.qr);

  const auto pages = pdfprobe::read(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].text().contains("ACME SA NRO 00001234")) << pages[0].text().toStdString();
  EXPECT_EQ(pages[0].count("Servicio"), 1);
  EXPECT_TRUE(pages[0].text().contains("Servicio \"premium\""));  // the data say "&quot;", the page the quote
  EXPECT_FALSE(pages[0].text().contains("Redondeo"));

  // Three rowset files and the job stay in TEMP.
  EXPECT_EQ(filesIn(temp).size(), 4);
  EXPECT_EQ(filesIn(temp, QStringLiteral("Cabezal" "A1234.xml*.ixml")).size(), 1);
  const Datos r = lastRun();
  EXPECT_EQ(r.cabezal.campos.size(), 111);
  EXPECT_EQ(r.cabezal.campos.value(110), QStringLiteral("REFERENCIAS_STOCK"));
  const std::pair<const char*, const char*> expected[] = {
      {"NUMERO", "00001234"},
      {"FORMAPAGO", "CREDITO"},
      {"VENCIMIENTO", "05/03/2024"},
      {"MONEDATEXTO", "Dólar Estadounidense"},
      {"TIPOCAMBIO", "--"},
      {"TIPOCAMBIOFACT", "41.500"},
      {"TCDUA", "41.500"},
      {"TOTAL", "        1220.00"},
      {"TOTALNF", "           9.60"},
      {"REDONDEO", "           0.40"},
      {"TASAIVA", "22 %"},
      {"TASAIVAMIN", "10.50 %"},
      {"CAEVENC", "31/12/2025"},
      {"RANGOCAE", "1 al 5000"},
      {"MDESCREC1", "      5.00"},
      {"IDESCREC1", " 1"},
      {"VDESCREC1", "      6.10"},
      {"MDESCREC2", ""},
      {"IDESCREC2", ""},
      {"TOTALRETENIDO", "12.50"},
      {"OBSERVACIONES", "uno\r\ndos\r\n"},
      {"PAGOSACUENTA", ""},
  };
  for (const auto& [field, value] : expected)
    EXPECT_EQ(r.value(r.cabezal, field), QString::fromUtf8(value)) << field;
  EXPECT_EQ(cfe.FORMAPAGO, QStringLiteral("CREDITO"));
  ASSERT_EQ(r.lineas.filas.size(), 1);
  EXPECT_EQ(r.value(r.lineas, "LINEA"), QStringLiteral("Servicio &quot;premium&quot;"));
  // Payments always end with a blank row.
  ASSERT_EQ(r.pagos.filas.size(), 1);
  EXPECT_EQ(r.pagos.filas[0], QStringList(4, " "));
  EXPECT_TRUE(log.Lines().contains("Creo FINAL - File " + temp + u'/' + filesIn(temp, "printparameters*").value(0)));
}

TEST_F(PdfEFactPrintJobTest, LineTexts) {
  cfe.ignorarCeroEnImpresionLineas = true;
  cfe.ignorarCeroEnImpresionCantidad = true;
  _PdfLineaEFact& a = line(QStringLiteral("Articulo"), 122);
  a.ValorSinIva = 100;
  a.Iva = 22;
  a.IndFact = 3;
  a.Cantidad = 2;
  a.Unidad = QStringLiteral("kg");
  a.Unitario = 61;
  a.ValorDescuento = 1.5;
  a.PorcentajeDescuento = 12.5;
  a.Codigo_Producto = QStringLiteral("P-1");
  _PdfLineaEFact& b = line(QStringLiteral("Nota"), 0);
  b.Iva = 10.5;
  ASSERT_TRUE(cfe.armo_pdfA(out + QStringLiteral("/l.pdf")));
  const Datos r = lastRun();
  const QStringList expectedA{"Articulo", "122.00", "100.00", "22", " 3", "2.000", "2.00", "2", "kg", "61.00",
                              "-1.50", "           1.50", "12.5%", "P-1"};
  const QStringList expectedB{"Nota", "", "", "10.50", " 0", "", "", "", "", "", "", "           0.00", "", ""};
  EXPECT_EQ(r.lineas.filas.value(0), expectedA);
  EXPECT_EQ(r.lineas.filas.value(1), expectedB);
  EXPECT_EQ(r.lineas.campos.value(13), QStringLiteral("CODIGOPRODUCTO"));
}

TEST_F(PdfEFactPrintJobTest, RetentionAndFillerRows) {
  struct Case {
    int lines;
    bool retentions;
    bool dash;
    int rows;
    const char* filler;
  };
  const Case cases[] = {{7, false, false, 10, " "}, {10, false, true, 15, "------"}, {0, false, false, 5, " "},
                        {2, true, false, 5, " "}};
  for (const Case& c : cases) {
    tempGuard.reset();
    tempGuard = std::make_unique<EnvGuard>("TEMP", temp = testenv::tempDir());
    cfe.Inicializo();
    cfe.Cantidad_lineas_por_hoja = 5;
    cfe.Imprimir_Guion = c.dash;
    cfe.agregarRetencionesPercepcionesEnLineas = c.retentions;
    for (int i = 0; i < c.lines; ++i) line(QStringLiteral("L%1").arg(i), 1);
    if (c.retentions) {
      _PdfRetencPercep& ret = cfe.Retenciones_Percepciones.add();
      ret.CodRet = QStringLiteral("2183114");
      ret.Tasa = 7;
      ret.ValRetPerc = 84.2;
    }
    ASSERT_TRUE(cfe.armo_pdfA(out + QStringLiteral("/f.pdf")));
    const Datos r = lastRun();
    ASSERT_EQ(r.lineas.filas.size(), c.rows) << c.lines;
    EXPECT_EQ(r.lineas.filas.last(), (QStringList{c.filler} + QStringList(13, " "))) << c.lines;
    if (c.retentions) {
      EXPECT_EQ(r.lineas.filas[2].first(), QStringLiteral("A DESCONTAR: "));
      EXPECT_EQ(r.lineas.filas[3].first(), QStringLiteral("2183114 Tasa: 7.00 %  Valor retenido: 84.20"));
      EXPECT_EQ(r.lineas.filas[3].value(5), QStringLiteral(" "));
    }
  }
}

TEST_F(PdfEFactPrintJobTest, PaymentTexts) {
  cfe.Pagos.add() = {7, QString(100, u'x'), 250.5};
  ASSERT_TRUE(cfe.armo_pdfA(out + QStringLiteral("/p.pdf")));
  const Datos r = lastRun();
  EXPECT_EQ(r.pagos.campos, (QStringList{"CODIGOPAGO", "PAGO", "GLOSAPAGO", "IMPORTEPAGO"}));
  ASSERT_EQ(r.pagos.filas.size(), 2);
  EXPECT_EQ(r.pagos.filas[0], (QStringList{"  7", QString(80, u'x') + "    7      " + "         250.50",
                                           QString(100, u'x'), "         250.50"}));
}

TEST_F(PdfEFactPrintJobTest, StreamModeWritesNothingButThePdf) {
  platform::registry().deleteValue(kMaker, QStringLiteral("USESTREAM"));
  for (int i = 0; i < 10; ++i) line(QStringLiteral("Item%1").arg(i), 1);
  line(QStringLiteral("Tornillo 1/4\" acero"), 1);
  cfe.Cantidad_lineas_por_hoja = 5;  // 11 rows get 4 more
  cfe.anchoRenglon = 1;

  QByteArray stream;
  cfe.PDFStream = &stream;
  EXPECT_TRUE(cfe.armo_pdfA(QString()));
  ASSERT_TRUE(stream.startsWith("%PDF"));
  const auto pages = pdfprobe::read(testenv::writeFile(out + QStringLiteral("/s.pdf"), stream));
  ASSERT_EQ(pages.size(), 2u);
  // 3 + 1.3228 + 15 lines of 0.52912 cm: 12.2596 cm of roll.
  EXPECT_NEAR(pages[0].height / kPtPerMm, 122.596, 0.18);
  EXPECT_EQ(pages[0].count("Item9"), 1);
  EXPECT_TRUE(pages[0].text().contains("Tornillo 1/4\" acero")) << pages[0].text().toStdString();
  EXPECT_TRUE(filesIn(temp).isEmpty());
  EXPECT_EQ(log.Lines().mid(0, 4), (QStringList{"Creo XMLCABEZAL - Stream", "Creo XMLLINEAS - Stream",
                                                 "Creo XMLPAGOS - Stream", "Creo FINAL - Stream"}));
  EXPECT_EQ(log.Lines().last(), QStringLiteral("PrintSystem.pdfEFact - Stream"));

  // A destination that is not a PDF gets nothing, and the stream is left alone.
  stream.clear();
  const QString txt = out + QStringLiteral("/f.txt");
  EXPECT_FALSE(cfe.armo_pdfA(txt));
  EXPECT_FALSE(QFileInfo::exists(txt));
  EXPECT_TRUE(stream.isEmpty());
}
