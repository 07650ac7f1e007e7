// The print data of a CFE: what each document puts into the printed CFE, and
// one real PDF read back with pdftotext and its QR decoded with zbarimg.

#include "DocumentoConCalculos.h"

#include "cfe/ef_config.h"
#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_checks.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_xml_efactura.h"
#include "reports/PdfEFact.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace {

// Printed names served by doy_Nombre_Impr in the fixture. value() gives an empty string for any
// code not listed here.
const QMap<QString, QString> kNombresImpr = {{"111", "e-Factura"},
                                             {"101", "e-Ticket"},
                                             {"181", "e-Remito"},
                                             {"182", "e-Resguardo"}};

// A document with calculators of its own, the catalogue names above, a
// configuration made without a database and, unless a test sets one, no template.
struct ArmoPdf : ::testing::Test, DocumentoConCalculos {
  _PdfEFact pdf;
  __efactConfig config;
  TServiciosImpresion serv;
  // When unset, the plantilla service returns nullptr. A set but empty array is a separate case,
  // logged differently.
  std::optional<QByteArray> plantilla;
  // Returned by doy_QR whatever kind, series or number it is asked for.
  QByteArray qrGuardado;
  // Every fixture test writes doc.pdf and doc.log here.
  QString dir = testenv::tempDir();

  ArmoPdf() : DocumentoConCalculos("111") {
    doc.Serie = "A";
    doc.Numero = 42;
    doc.fecha = QDate(2025, 3, 15);
    // Raw values with four decimals: 220000 is 22.0000 for the basic rate and 100000 is 10.0000
    // for the minimum rate.
    doc.Tasa_basica_iva = Fixed4::fromRaw(220000);
    doc.Tasa_minima_iva = Fixed4::fromRaw(100000);
    doc.Log.setFileName(dir + "/doc.log");
    // The log is active so tests can read its last line after armo_PDF.
    doc.Log.setActivo(true);
    serv.doy_Nombre_Impr = [](const QString& t) { return kNombresImpr.value(t); };
    serv.doy_Nombre = [](const QString& t) { return QStringLiteral("Nombre ") + t; };
    // Captures this, so a test changes the template just by assigning plantilla after
    // construction. The pointer returned refers to the member itself.
    serv.plantilla = [this](const QString&) { return plantilla ? &*plantilla : nullptr; };
    serv.doy_QR = [this](const QString&, const QString&, int) { return qrGuardado; };
    serv.configuracion = &config;
  }

  // Appends a line with quantity 1 and returns it so a test can set more fields on it. The rate
  // defaults to 22.
  _ELinea& linea(const QString& texto, int ind, double monto, double tasa = 22) {
    _ELinea& l = doc.Lineas.add();
    l.nombre_del_producto = texto;
    l.Indicador_de_facturacion = ind;
    l.Monto_Item = monto;
    l.tasa = tasa;
    l.cantidad = 1;
    return l;
  }

  // Always writes dir/doc.pdf. impRecDesc goes through as the fourth argument; with 2, the global
  // discounts and surcharges also become print lines.
  bool armo(int impRecDesc = 0) {
    return doc.armo_PDF(dir + "/doc.pdf", pdf, false, impRecDesc, false, &serv);
  }
  // Only the Linea text of each print line, in order, for comparing how texts were laid out.
  QStringList textos() const {
    QStringList t;
    for (const _PdfLineaEFact& l : pdf.Lineas) t << l.Linea;
    return t;
  }
};

// ---- titles and payment form ----

struct Titulo {
  const char* tipo;
  int numero;
  bool proforma;
  bool cobranza;
  // Configured proforma text. A non-blank one replaces the draft title as given, spaces included.
  const char* textoProforma;
  int formaPago;
  const char* esperado;
  // Expected pdf.TipoPago.
  int tipoPago;
};

class ArmoPdfTitulo : public ArmoPdf, public ::testing::WithParamInterface<Titulo> {};

TEST_P(ArmoPdfTitulo, TitleAndPaymentForm) {
  const Titulo& c = GetParam();
  doc.TipoCFE = c.tipo;
  doc.Numero = c.numero;
  doc.proforma = c.proforma;
  doc.Indicador_cobranza_propia = c.cobranza;
  doc.Forma_Pago = c.formaPago;
  config.TextoProforma = c.textoProforma;
  armo();
  EXPECT_EQ(pdf.TipoDoc, QString::fromUtf8(c.esperado));
  EXPECT_EQ(pdf.TipoDocCodigo, QString::fromUtf8(c.tipo));
  EXPECT_EQ(pdf.TipoPago, c.tipoPago);
  EXPECT_EQ(pdf.numero, c.numero);
}

// Number 0 or proforma makes a "Borrador de" title, and cobranza appends " COBRANZA". A blank
// TextoProforma is ignored, while " PRESUPUESTO " replaces the draft title unchanged. A numbered
// document ignores the proforma text. e-Remito and e-Resguardo print TipoPago 0 although
// Forma_Pago is 2.
INSTANTIATE_TEST_SUITE_P(
    Casos, ArmoPdfTitulo,
    ::testing::Values(Titulo{"111", 42, false, false, "", 2, "e-Factura", 2},
                      Titulo{"111", 0, false, false, "", 1, "Borrador de e-Factura", 1},
                      Titulo{"101", 7, true, false, "   ", 1, "Borrador de e-Ticket", 1},
                      Titulo{"111", 0, false, true, "", 1, "Borrador de e-Factura COBRANZA", 1},
                      Titulo{"111", 0, false, true, " PRESUPUESTO ", 1, " PRESUPUESTO ", 1},
                      Titulo{"111", 5, false, true, "PRESUPUESTO", 1, "e-Factura COBRANZA", 1},
                      Titulo{"181", 3, false, false, "", 2, "e-Remito", 0},
                      Titulo{"182", 3, false, false, "", 2, "e-Resguardo", 0}));

// ---- receiver ----

struct Receptor {
  int tipoDoc;
  const char* pais;
  const char* uruguayo;
  const char* extranjero;
  // Expected printed receiver document when the receiver is identified by neither RUT nor C.I.
  const char* docPdf;
  const char* tipoPdf;
  const char* tipoDocReceptor;
  const char* rut;
};

class ArmoPdfReceptor : public ArmoPdf, public ::testing::WithParamInterface<Receptor> {};

TEST_P(ArmoPdfReceptor, ReceiverDocumentText) {
  const Receptor& c = GetParam();
  doc.Tipo_doc_Receptor = c.tipoDoc;
  doc.Pais_Receptor = c.pais;
  doc.Nro_doc_Receptor_Uruguayo = c.uruguayo;
  doc.Nro_doc_Receptor_Extranjero = c.extranjero;
  doc.Doc_Extranjero_Pdf = c.docPdf;
  doc.TipoDocReceptorPdf = c.tipoPdf;
  armo();
  EXPECT_EQ(pdf.TipoDocReceptor, QString::fromUtf8(c.tipoDocReceptor));
  EXPECT_EQ(pdf.RutReceptor, QString::fromUtf8(c.rut));
  EXPECT_EQ(pdf.Pais, QString::fromUtf8(c.pais));
}

// Kind 2 prints the Uruguayan number for UY and the foreign one otherwise, labelled RUT COMPRADOR.
// Kind 3 prints "C.I. : " and the number. Kinds 4 and 5 print Doc_Extranjero_Pdf, empty when
// unset. TipoDocReceptorPdf, when given, replaces the CONSUMO FINAL label.
INSTANTIATE_TEST_SUITE_P(
    Casos, ArmoPdfReceptor,
    ::testing::Values(Receptor{2, "UY", "215550340012", "X1", "", "", "RUT COMPRADOR", "215550340012"},
                      Receptor{2, "AR", "215550340012", "30-1234", "", "", "RUT COMPRADOR", "30-1234"},
                      Receptor{3, "UY", "12345672", "", "", "", "CONSUMO FINAL", "C.I. : 12345672"},
                      Receptor{4, "AR", "", "P-998877", "", "", "CONSUMO FINAL", ""},
                      Receptor{4, "AR", "", "P-998877", "PAS 998877", "PASAPORTE", "PASAPORTE", "PAS 998877"},
                      Receptor{5, "BR", "", "", "DNI 44", "", "CONSUMO FINAL", "DNI 44"}));

// ---- lines ----

TEST_F(ArmoPdf, LongTextsWrapIntoContinuationLinesWithoutAmounts) {
  // At 10 characters per print line, the 25-letter name splits into 10, 10 and 5. Only the first
  // piece carries the amounts, quantity, unit and code.
  doc.caracteres_por_linea = 10;
  _ELinea& l = linea("ABCDEFGHIJKLMNOPQRSTUVWXY", 3, 122);
  l.cantidad = 2;
  l.unidad_de_medida = "UN";
  l.codigo_producto = "P-1";
  l.DscItem = "detalle";
  // This line prints its descripcion_adicional instead of "Corto". Its 110 at rate 10 gives
  // ValorSinIva 100.
  linea("Corto", 2, 110, 10).descripcion_adicional = "Adicional";
  armo();
  ASSERT_EQ(textos(), QStringList({"ABCDEFGHIJ", "KLMNOPQRST", "UVWXY", "Adicional"}));
  const _PdfLineaEFact& p = pdf.Lineas.get_item(0);
  EXPECT_EQ(p.IndFact, 3);
  EXPECT_DOUBLE_EQ(p.Valor, 122);
  // 122 at rate 22 is 100 without VAT.
  EXPECT_DOUBLE_EQ(p.ValorSinIva, 100);
  EXPECT_DOUBLE_EQ(p.Cantidad, 2);
  EXPECT_EQ(p.Unidad, "UN");
  EXPECT_EQ(p.Codigo_Producto, "P-1");
  EXPECT_EQ(p.DescripcionAdicional, "detalle");
  for (int i : {1, 2}) {
    const _PdfLineaEFact& c = pdf.Lineas.get_item(i);
    // Continuation pieces are marked with indicator 5 and carry zero value, quantity and VAT, so
    // they add nothing to the printed amounts.
    EXPECT_EQ(c.IndFact, 5);
    EXPECT_EQ(c.Valor, 0);
    EXPECT_EQ(c.Cantidad, 0);
    EXPECT_EQ(c.Iva, 0);
    EXPECT_TRUE(c.Unidad.isEmpty());
  }
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(3).ValorSinIva, 100);
  // The document keeps its own texts.
  EXPECT_EQ(doc.Lineas.get_item(0).nombre_del_producto, "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST_F(ArmoPdf, ResguardoLinesTakeTheirFirstRetentionAndAreNeverWrapped) {
  doc.TipoCFE = "182";
  doc.caracteres_por_linea = 5;
  // Empty text: the line prints its first retention's code, rate and base. Its 999 is ignored, and
  // its Valor is the retention's 70.
  _ELinea& sinTexto = linea("", 3, 999);
  _RetencPercep& r = sinTexto.Retenciones_Percepciones.add();
  r.CodRet = "2183110";
  r.Tasa = 7;
  r.MntSujetoaRet = 1000;
  r.ValRetPerc = 70;
  sinTexto.Retenciones_Percepciones.add().ValRetPerc = 5;  // only the first counts
  // 24 characters against a limit of 5, yet printed whole.
  linea("Honorarios profesionales", 3, 500).Retenciones_Percepciones.add().ValRetPerc = 20;
  // No retention: Valor and ValorSinIva both print 0.
  linea("Sin retencion", 3, 300);
  armo();
  ASSERT_EQ(textos(), QStringList({"2183110 Tasa: 7.00 %  Imponible: 1000.00", "Honorarios profesionales",
                                   "Sin retencion"}));
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(0).Valor, 70);
  // The net amount is derived from the retention through its own Tasa of 7: 70 / 1.07.
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(0).ValorSinIva, 70 / 1.07);
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(1).Valor, 20);
  EXPECT_EQ(pdf.Lineas.get_item(2).Valor, 0);
  EXPECT_EQ(pdf.Lineas.get_item(2).ValorSinIva, 0);
  EXPECT_EQ(pdf.TipoPago, 0);
}

// Only a line that is both a rounding line and indicator 7 is negated, so 0.4 becomes -0.4.
// Indicator 6 with redondeo, and indicator 7 without it, keep their sign.
TEST_F(ArmoPdf, RoundingLineOfIndicatorSevenIsNegated) {
  linea("Redondeo", 7, 0.4, 0).redondeo = true;
  linea("Redondeo", 6, 0.3, 0).redondeo = true;
  linea("No facturable", 7, 0.2, 0);
  armo();
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(0).Valor, -0.4);
  EXPECT_TRUE(pdf.Lineas.get_item(0).Redondeo);
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(1).Valor, 0.3);
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(2).Valor, 0.2);
}

// ---- global discounts and surcharges ----

TEST_F(ArmoPdf, FirstThreeDiscountsFillSlotsAndAllBecomeLinesWithImpRecDescTwo) {
  linea("Producto", 3, 1000);
  // tipo D is a discount and R a surcharge. modo 2 gets "porcentual" in the printed title. ind is
  // the billing indicator each resulting line must carry.
  struct {
    const char* tipo;
    int modo;
    const char* glosa;
    double valor, imponible, monto;
    int ind;
  } const entradas[] = {{"D", 1, "Pronto pago", 50, 50, 50, 3},
                        {"R", 2, "Flete", 10, 1000, 100, 3},
                        {"D", 2, "Promo", 5, 1000, 50, 2},
                        {"D", 1, "Cuarto", 7, 7, 7, 1}};
  for (const auto& e : entradas) {
    _DescuentoRecargo& d = doc.DescuentosRecargos.add();
    d.TipoDescRec = e.tipo;
    d.tipo = e.modo;
    d.Glosa = e.glosa;
    d.valor = e.valor;
    d.imponible = e.imponible;
    d.montoValor = e.monto;
    d.IndicadorFacturacion = e.ind;
  }
  // With 0, only the first three fill header slots 1 to 3, and no print lines are added: the
  // product stays the only line.
  armo(0);
  EXPECT_EQ(pdf.TDESCREC1, "Desc.");
  EXPECT_EQ(pdf.TDESCREC2, "Recargo porcentual");
  EXPECT_EQ(pdf.TDESCREC3, "Desc. porcentual");
  EXPECT_EQ(QStringList({pdf.DDESCREC1, pdf.DDESCREC2, pdf.DDESCREC3}), QStringList({"Pronto pago", "Flete", "Promo"}));
  EXPECT_EQ(pdf.IDescRec3, 2);
  EXPECT_EQ(pdf.VDESCREC2, 10);
  EXPECT_EQ(pdf.MDESCREC2, 100);
  EXPECT_EQ(pdf.Lineas.count(), 1);

  // With 2, all four entries, the one past the slots too, follow the product as lines in their
  // order.
  armo(2);
  ASSERT_EQ(textos(), QStringList({"Producto", "Pronto pago", "Flete", "Promo", "Cuarto"}));
  // The amount each one takes off or adds, a percentage's too.
  const double valores[] = {-50, 100, -50, -7};
  for (int i = 0; i < 4; ++i) {
    const _PdfLineaEFact& p = pdf.Lineas.get_item(i + 1);
    EXPECT_DOUBLE_EQ(p.Valor, valores[i]) << i;
    EXPECT_EQ(p.Cantidad, 1);
    EXPECT_EQ(p.IndFact, entradas[i].ind);
  }

  // A document without them empties the slots the previous one filled.
  doc.DescuentosRecargos.Clear();
  armo(2);
  EXPECT_TRUE(pdf.TDESCREC1.isEmpty());
  EXPECT_TRUE(pdf.DDESCREC2.isEmpty());
  EXPECT_EQ(pdf.MDESCREC2, 0);
  EXPECT_EQ(pdf.IDescRec3, 0);
}

// ---- totals, texts, lists, payments ----

TEST_F(ArmoPdf, TotalsComeFromTheCalculatorOfThisDocument) {
  // One line for each of indicators 1, 2, 3 and 6. The discount is an amount of 1234.5 on
  // indicator 3.
  linea("Exento", 1, 100, 0);
  linea("Minimo", 2, 50, 10);
  linea("Basico", 3, 1200);
  linea("No facturable", 6, 30, 0);
  _DescuentoRecargo& d = doc.DescuentosRecargos.add();
  d.TipoDescRec = "D";
  d.tipo = 1;
  d.valor = 1234.5;
  d.IndicadorFacturacion = 3;
  doc.calculo_totales_iva();
  armo();
  EXPECT_EQ(calc.TipoCfe(), "111");
  EXPECT_DOUBLE_EQ(pdf.TOTAL, calc.MntTotalImp());
  EXPECT_DOUBLE_EQ(pdf.TOTALPAG, calc.MntPagarImp());
  // The exempt total is the indicator-1 line alone; TOTALEX adds the calculator's exports and
  // assimilated amounts to it.
  EXPECT_DOUBLE_EQ(pdf.TOTALEXENTO, 100);
  EXPECT_DOUBLE_EQ(pdf.TOTALEX, calc.MntExpoyAsim() + 100);
  EXPECT_DOUBLE_EQ(pdf.TOTALGRMIN, 50);
  EXPECT_DOUBLE_EQ(pdf.TOTALGRBAS, calc.MntNetoIVATasaBasica());
  EXPECT_DOUBLE_EQ(pdf.TOTALGR, 50 + calc.MntNetoIVATasaBasica());
  // 50 at the minimum rate of 10 gives VAT 5.
  EXPECT_DOUBLE_EQ(pdf.TOTALIVAMIN, 5);
  EXPECT_DOUBLE_EQ(pdf.TOTALIVA, 5 + calc.MntIVATasaBasica());
  EXPECT_DOUBLE_EQ(pdf.TOTALNF, calc.MontoNF() - calc.Redondeo());
  EXPECT_DOUBLE_EQ(pdf.TOTALGRBASBRUTO, calc.GetMontoNetoIndicador(3));
  EXPECT_DOUBLE_EQ(pdf.TASAIVABAS, 22);
  EXPECT_DOUBLE_EQ(pdf.TASAIVAMIN, 10);
  EXPECT_DOUBLE_EQ(pdf.SubTotal, calc.SubTotalBruto());
  EXPECT_DOUBLE_EQ(pdf.Iva, calc.MntIVATasaMin() + calc.MntIVATasaBasica());
  // Printed with a thousands comma and two decimals; no surcharge prints 0.00.
  EXPECT_EQ(pdf.Descuentos, "1,234.50");
  EXPECT_EQ(pdf.DescuentosImp, "1,234.50");
  EXPECT_EQ(pdf.Recargos, "0.00");
}

// ---- what is printed is what the CFE carries ----

_RetencPercep& retencion(_ELinea& l, const char* codigo, double valor) {
  // Rate 10 and base 100 are fixed; only the code and the retained value vary between calls.
  _RetencPercep& r = l.Retenciones_Percepciones.add();
  r.CodRet = codigo;
  r.Tasa = 10;
  r.MntSujetoaRet = 100;
  r.ValRetPerc = valor;
  return r;
}

// Adds a global discount or surcharge labelled "Glosa D" or "Glosa R". tipo is passed as the mode,
// and neither imponible nor montoValor is set.
void descuento(_EDocumento& d, const char* movimiento, int tipo, double valor, int indicador) {
  _DescuentoRecargo& e = d.DescuentosRecargos.add();
  e.TipoDescRec = movimiento;
  e.tipo = tipo;
  e.Glosa = QStringLiteral("Glosa ") + movimiento;
  e.valor = valor;
  e.IndicadorFacturacion = indicador;
}

// One case: the kind, a function that fills the fixture's lines, retentions and discounts, and the
// expected printed line amounts.
struct ComoElCfe {
  const char* nombre;
  const char* tipo;
  void (*prepara)(ArmoPdf&);
  std::vector<const char*> importes;  // TOTAL_LINEA of each printed line, trimmed
};

// Makes gtest show a case by its nombre instead of its bytes.
void PrintTo(const ComoElCfe& c, std::ostream* os) { *os << c.nombre; }

class ArmoPdfComoElCfe : public ArmoPdf, public ::testing::WithParamInterface<ComoElCfe> {};

// Amounts ending in half a cent: each line, global discount or surcharge and
// retention prints the amount its CFE carries, and every printed total the one
// the CFE declares (a retention document declares its retentions only).
TEST_P(ArmoPdfComoElCfe, AmountsPrintAsTheWrittenCfeCarriesThem) {
  const ComoElCfe& c = GetParam();
  doc.TipoCFE = c.tipo;
  doc.Tipo_moneda = "UYU";
  doc.Tipo_doc_Receptor = 2;
  doc.Pais_Receptor = "UY";
  doc.Nro_doc_Receptor_Uruguayo = "219999830019";
  doc.Nombre_Receptor = "Constructora Norte";
  c.prepara(*this);
  // The XML writer gets a fixed minimum of 30000 pesos and the tag eResg for 182, eFact otherwise.
  // Its CFE is the reference every printed amount is compared with.
  TServiciosXmlEFactura escritor;
  escritor.monto_minimo_pesos = [](const QDate&) { return 30000.0; };
  escritor.doy_Tag = [](const QString& t) { return t == u"182" ? QStringLiteral("eResg") : QStringLiteral("eFact"); };
  const QString xml = doc.Xml_EFactura(nullptr, false, false, false, &escritor);
  QDomDocument cfe;
  ASSERT_TRUE(cfe.setContent(xml)) << xml.toStdString();
  auto elementos = [&cfe](const char* nombre) {
    QList<QDomElement> l;
    const QDomNodeList n = cfe.elementsByTagName(QLatin1String(nombre));
    for (int i = 0; i < n.count(); ++i) l << n.at(i).toElement();
    return l;
  };
  // A total the CFE does not declare counts as 0.00, the same text a printed zero gives.
  auto declarado = [&](const char* nombre) {
    const QList<QDomElement> e = elementos(nombre);
    return e.isEmpty() ? QStringLiteral("0.00") : e.first().text();
  };

  // With the real template and impRecDesc 2, discounts and surcharges follow the items as lines in
  // the XMLLINEAS dataset.
  plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  ASSERT_TRUE(armo(2));
  const TReportDataSet* lineas = pdf.ReporteFr3Efact().DataSets.get_DataSetName("XMLLINEAS");
  const TReportDataSet* cabezal = pdf.ReporteFr3Efact().DataSets.get_DataSetName("XMLCABEZAL");
  ASSERT_TRUE(lineas && cabezal && cabezal->Records.count() == 1);
  auto impreso = [&](const TReportDataSet* ds, int i, const char* campo) {
    // The formatted field, trimmed and without thousands commas, so "  1,234.50" compares as
    // "1234.50", the way the XML writes it.
    return ds->Records.get_item(i).Data.Get_DataFormatted(QLatin1String(campo)).trimmed().remove(u',').toStdString();
  };

  QStringList importes;
  for (int i = 0; i < lineas->Records.count(); ++i)
    importes << QString::fromStdString(impreso(lineas, i, "TOTAL_LINEA"));
  EXPECT_EQ(importes.join(u' ').toStdString(),
            QStringList(c.importes.begin(), c.importes.end()).join(u' ').toStdString());

  const QList<QDomElement> items = elementos("Item");
  const bool resguardo = QLatin1String(c.tipo) == QLatin1String("182");
  for (int i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("Item " + std::to_string(i + 1));
    // A retention document's line amount is its first retention's ValRetPerc, elsewhere MontoItem.
    // An absent element means 0.00.
    const QDomElement monto = resguardo ? items[i].firstChildElement("RetencPercep").firstChildElement("ValRetPerc")
                                        : items[i].firstChildElement("MontoItem");
    const std::string escrito = monto.isNull() ? "0.00" : monto.text().toStdString();
    EXPECT_EQ(impreso(lineas, i, "TOTAL_LINEA"), escrito);
    // Lines without a rate of their own, on net amounts: the same amount without VAT.
    if (!resguardo) {
      EXPECT_EQ(impreso(lineas, i, "TOTAL_SIN_IVA"), escrito);
    }
  }
  const QList<QDomElement> drs = elementos("DRG_Item");
  for (int n = 0; n < drs.size(); ++n) {
    SCOPED_TRACE("DRG_Item " + std::to_string(n + 1));
    const std::string valor = drs[n].firstChildElement("ValorDR").text().toStdString();
    const bool importe = drs[n].firstChildElement("TpoDR").text() == u"1";
    const std::string campo = std::to_string(n + 1);
    // The nth DRG_Item fills header slot n+1. VDESCREC equals the written value only for TpoDR 1,
    // an amount; a percentage's rate is not checked there.
    EXPECT_EQ(impreso(cabezal, 0, ("MDESCREC" + campo).c_str()), valor);
    if (importe) {
      EXPECT_EQ(impreso(cabezal, 0, ("VDESCREC" + campo).c_str()), valor);
    }
    const bool rebaja = drs[n].firstChildElement("TpoMovDR").text() == u"D";
    // Discount lines come after all item lines, in the same order, signed negative for D.
    EXPECT_EQ(impreso(lineas, int(items.size()) + n, "TOTAL_LINEA"), (rebaja ? "-" : "") + valor);
  }

  struct Total {
    const char* impreso;
    QString cfe;
  };
  std::vector<Total> totales = {
      {"TOTAL", declarado(resguardo ? "MntTotRetenido" : "MntTotal")},
      {"TOTALPAG", declarado(resguardo ? "MntTotRetenido" : "MntPagar")},
      {"TOTALRETENIDO", declarado("MntTotRetenido")},
      {"TOTALEXENTO", declarado("MntNoGrv")},
      {"TOTALIVASUSPENSO", declarado("MntIVaenSusp")},
      {"TOTALGRBAS", declarado("MntNetoIVATasaBasica")},
      {"TOTALGRMIN", declarado("MntNetoIvaTasaMin")},
      {"TOTALIVABAS", declarado("MntIVATasaBasica")},
      {"TOTALIVAMIN", declarado("MntIVATasaMin")},
      {"IVA", Doy_Numero_Str(2, declarado("MntIVATasaBasica").toDouble() + declarado("MntIVATasaMin").toDouble())},
      {"TOTALNF", declarado("MontoNF")},
  };
  if (!resguardo)
    totales.push_back(
        {"TOTALSINRET", Doy_Numero_Str(2, declarado("MntTotal").toDouble() - declarado("MntTotRetenido").toDouble())});
  for (const auto& t : totales) EXPECT_EQ(impreso(cabezal, 0, t.impreso), t.cfe.toStdString()) << t.impreso;
}

INSTANTIATE_TEST_SUITE_P(Casos, ArmoPdfComoElCfe,
                         ::testing::Values(
                             // 10 % of 101.25 is 10.125; the line of 10.125 and the surcharge of
                             // 5.125 enter the totals as 10.12 and 5.12, the retention likewise.
                             ComoElCfe{"LineasDescuentosYRetencion",
                                       "111",
                                       [](ArmoPdf& t) {
                                         t.linea("Producto A", 3, 101.25, 0);
                                         retencion(t.linea("Producto B", 2, 10.125, 0), "2183110", 10.125);
                                         t.linea("Muestra", 1, 0.005, 0);
                                         descuento(t.doc, "D", 2, 10, 3);
                                         descuento(t.doc, "R", 1, 5.125, 1);
                                         descuento(t.doc, "D", 1, 0.125, 2);
                                       },
                                       {"101.25", "10.12", "0.00", "-10.12", "5.12", "-0.12"}},
                             // Its first retention is what a retention document's line shows.
                             ComoElCfe{"Resguardo",
                                       "182",
                                       [](ArmoPdf& t) {
                                         _ELinea& l = t.linea("Honorarios", 3, 0, 0);
                                         retencion(l, "2183110", 10.125);
                                         retencion(l, "2183114", 5);
                                         retencion(t.linea("Servicios", 3, 0, 0), "2183110", 0.005);
                                       },
                                       {"10.12", "0.00"}},
                             // VAT in suspense is part of the total; the VAT of 18.75 at 22 % is
                             // 4.125, declared 4.13.
                             ComoElCfe{"IvaEnSuspensoYEmpate",
                                       "111",
                                       [](ArmoPdf& t) {
                                         t.linea("Suspenso", 12, 50, 0);
                                         t.linea("Basico", 3, 18.75, 0);
                                       },
                                       {"50.00", "18.75"}}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// Receiver texts, rates, CAE data, a reference, an addenda text and two payments, set once and
// checked across two calls.
TEST_F(ArmoPdf, TextsListsAndPaymentsAreCopiedAndTheDocumentKeepsItsOwn) {
  doc.Nombre_Receptor = "Distribuidora del Sur";
  doc.Direccion_Receptor = "Rambla 455";
  doc.Lugar_destino_o_entrega = "Deposito 3";
  doc.ClienteExtendido = QStringList{"Extra"};
  doc.Observaciones = QStringList{"Obs 1", "Obs 2"};
  doc.Tipo_cambio = Fixed4::fromRaw(398765);
  doc.Tipo_cambio_Fact = Fixed4::fromRaw(400000);
  doc.VNA = "vna";
  doc.IdDocumento = "ID-9";
  doc.CaeFechaVenc = "2026-12-31";
  doc.CaeNroHasta = 5000;
  _Referencia& ref = doc.Referencias.add();
  ref.TipoDoc = "111";
  ref.Serie = "A";
  ref.Numero = 7;
  doc.Adenda.add_adenda("Orden 4471");
  for (int i : {1, 2}) {
    _MedioDePago& m = doc.MediosDePago.add();
    m.CodigoMedioPago = i;
    m.Glosa = i == 1 ? "Efectivo" : "Tarjeta";
    m.Valor = 100.0 * i;
  }
  armo();
  // The receiver's name and address are appended after the host's extra line, in the print copy
  // only; the document's list keeps its single line.
  EXPECT_EQ(pdf.ClienteExtendido, QStringList({"Extra", "Distribuidora del Sur", "Rambla 455"}));
  EXPECT_EQ(pdf.DestinatarioExtendido, QStringList{"Deposito 3"});
  EXPECT_EQ(pdf.Observaciones, doc.Observaciones);
  EXPECT_EQ(doc.ClienteExtendido, QStringList{"Extra"});
  EXPECT_EQ(pdf.CLIENTE, "Distribuidora del Sur");
  EXPECT_EQ(pdf.FECHA, "15/03/2025");
  // The reference prints doy_Nombre of its kind, then its series and number.
  EXPECT_EQ(pdf.ReferenciaNcNd, "Nombre 111 A 7");
  EXPECT_EQ(pdf.Adenda, "Orden 4471");
  // 398765 raw is 39.8765.
  EXPECT_DOUBLE_EQ(pdf.TC, 39.8765);
  EXPECT_DOUBLE_EQ(pdf.tcFact, 40);
  EXPECT_EQ(pdf.Vna, "vna");
  EXPECT_EQ(pdf.IDDOCUMENTO, "ID-9");
  EXPECT_EQ(pdf.CaeVenc, "2026-12-31");
  EXPECT_EQ(pdf.CaeHasta, 5000);
  // The print data points at the document's own log, not at a copy of it.
  EXPECT_EQ(pdf.log, &doc.Log);
  ASSERT_EQ(pdf.Pagos.count(), 2);
  EXPECT_EQ(pdf.Pagos.get_item(1).Codigo, 2);
  EXPECT_EQ(pdf.Pagos.get_item(1).Glosa, "Tarjeta");
  EXPECT_EQ(pdf.Pagos.get_item(1).Importe, 200);

  // A DUA rate replaces the invoicing rate in tcFact on the next call.
  doc.tcDua = 41.5;
  armo();
  EXPECT_DOUBLE_EQ(pdf.tcFact, 41.5);
  EXPECT_DOUBLE_EQ(pdf.TcDua, 41.5);
  // A second call for the same document gives the same lists, not doubled ones.
  EXPECT_EQ(pdf.ClienteExtendido.size(), 3);
  EXPECT_EQ(pdf.Pagos.count(), 2);
}

// Wrapped pieces, discount lines and the title are rebuilt on each call. Two calls with impRecDesc
// 2 must give the same texts, not doubled ones.
TEST_F(ArmoPdf, TwoCallsForOneDocumentGiveTheSamePrintData) {
  doc.caracteres_por_linea = 4;
  linea("Texto largo de linea", 3, 122);
  doc.DescuentosRecargos.add().Glosa = "Glosa";
  armo(2);
  const QStringList primero = textos();
  const QString titulo = pdf.TipoDoc;
  armo(2);
  EXPECT_EQ(textos(), primero);
  EXPECT_EQ(pdf.TipoDoc, titulo);
}

// ---- QR picture ----

TEST_F(ArmoPdf, QrIsThePngOfTheAnswerElseTheStoredOne) {
  // The answer's PNG, carried as base64 in doc.QR, is preferred. The stored one from doy_QR is
  // used once doc.QR is empty. Both are compared by picture size.
  const QByteArray answer = sandbox::qrPng("answer");
  doc.QR = QString::fromLatin1(answer.toBase64());
  qrGuardado = sandbox::qrPng("stored");
  armo();
  ASSERT_TRUE(pdf.qr && !pdf.qr->isNull());
  EXPECT_EQ(pdf.qr->size(), QImage::fromData(answer, "PNG").size());

  doc.QR.clear();
  armo();
  ASSERT_TRUE(pdf.qr && !pdf.qr->isNull());
  EXPECT_EQ(pdf.qr->size(), QImage::fromData(qrGuardado, "PNG").size());
}

TEST_F(ArmoPdf, QrThatIsNoPictureGivesAnEmptyOneAndABrokenPngRaises) {
  // A valid 8x8 BMP is stored instead of a PNG. It still loads, as its size shows.
  QImage bmp(8, 8, QImage::Format_RGB32);
  bmp.fill(Qt::black);
  QByteArray bmpBytes;
  QBuffer b(&bmpBytes);
  b.open(QIODevice::WriteOnly);
  bmp.save(&b, "BMP");
  qrGuardado = bmpBytes;
  armo();
  ASSERT_TRUE(pdf.qr);
  EXPECT_EQ(pdf.qr->size(), QSize(8, 8));

  // Text that merely mentions PNG is no PNG: no picture, no error.
  for (const QByteArray& texto : {QByteArray("not a PNG picture"), QByteArray()}) {
    qrGuardado = texto;
    armo();
    ASSERT_TRUE(pdf.qr);
    EXPECT_TRUE(pdf.qr->isNull());
  }

  // Only the first 40 bytes of a PNG: the start of a PNG but not a whole picture, so armo_PDF
  // throws ECfeError rather than printing without a QR.
  doc.QR = QString::fromLatin1(sandbox::qrPng("x").left(40).toBase64());
  EXPECT_THROW(armo(), ECfeError);
}

// ---- template and output ----

TEST_F(ArmoPdf, NoTemplateOrAnEmptyOneWritesNoPdfAndSaysWhy) {
  // No template (plantilla unset) and an empty one are logged differently. Neither writes doc.pdf
  // or logs success.
  EXPECT_FALSE(armo());
  EXPECT_EQ(doc.Log.Lines().last(), "No encontro planilla");
  plantilla = QByteArray();
  EXPECT_FALSE(armo());
  EXPECT_EQ(doc.Log.Lines().last(), "Planilla Vacia");
  EXPECT_FALSE(QFile::exists(dir + "/doc.pdf"));
  EXPECT_FALSE(doc.Log.Lines().contains("Armo PDF OK"));
}

TEST_F(ArmoPdf, WritesTheKindsTemplateAsARealPdfWhoseQrDecodes) {
  plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  QString pedido;
  // Records the kind the template is asked for, to check it is the document's TipoCFE 101.
  serv.plantilla = [&](const QString& t) {
    pedido = t;
    return &*plantilla;
  };
  config.Agregar_Fuentes = true;
  const QString link = "https://www.efactura.dgi.gub.uy/consultaQR/cfe?211111110018,101,A,42,61.00,15/03/2025,Zq9";
  doc.TipoCFE = "101";
  doc.QR = QString::fromLatin1(sandbox::qrPng(link.toUtf8()).toBase64());
  doc.Tipo_doc_Receptor = 3;
  doc.Pais_Receptor = "UY";
  doc.Nro_doc_Receptor_Uruguayo = "12345672";
  doc.Nombre_Receptor = "Juana Pereira";
  doc.CodSeg = "Zq9xYw";
  // At 20 characters per line, the 42-character name prints in pieces. Two of them are looked for
  // in the PDF text.
  doc.caracteres_por_linea = 20;
  linea("Servicio de mantenimiento preventivo anual", 3, 61);
  doc.calculo_totales_iva();

  const QString path = dir + "/101A0000000042.pdf";
  ASSERT_TRUE(doc.armo_PDF(path, pdf, false, 0, false, &serv));
  EXPECT_EQ(pedido, "101");
  EXPECT_TRUE(pdf.Agregar_Fuentes);
  EXPECT_EQ(doc.Log.Lines().last(), "Armo PDF OK");
  const auto pages = pdfprobe::read(path);
  ASSERT_EQ(pages.size(), 1u);
  const QString text = pages[0].text();
  for (const char* esperado : {"e-Ticket", "CONSUMO FINAL", "C.I.: 12345672", "Juana Pereira", "Servicio de mantenim",
                               "iento preventivo anu", "Zq9xYw"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(esperado))) << esperado << "\n" << text.toStdString();
  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(path, 1, 200)), QStringList{link});
}

TEST_F(ArmoPdf, APdfThatCouldNotBeWrittenIsReportedAsNotWritten) {
  plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  linea("Producto", 3, 122);
  // A plain file sits where the folder should be, so writing the PDF fails. armo_PDF returns false
  // and logs "NO Armo PDF".
  const QString blocked = dir + "/blocked";
  testenv::writeFile(blocked, "a file, not a folder");
  EXPECT_FALSE(doc.armo_PDF(blocked + "/doc.pdf", pdf, false, 0, false, &serv));
  EXPECT_EQ(doc.Log.Lines().last(), "NO Armo PDF");
  EXPECT_FALSE(doc.Log.Lines().contains("Armo PDF OK"));
}

// ---- what a buyer reads on every kind ----

struct Emisor {
  const char* nombre;
  const char* empresa;
  const char* sucursal;
};

class ArmoPdfEmisor : public ArmoPdf, public ::testing::WithParamInterface<Emisor> {};

// The host's texts go as given, empty ones too; what the CFE says of its
// issuer travels in fields of its own, for the template to show instead.
TEST_P(ArmoPdfEmisor, CompanyAndBranchTextsAsGivenAndTheIssuerApart) {
  const Emisor& c = GetParam();
  doc.Nombre_Emisor = "Ferreteria del Puerto S.A.";
  doc.Domicilio_Fiscal = "Rambla 25 de Agosto 123";
  doc.Ciudad = "Montevideo";
  doc.Departamento = "Montevideo";
  doc.empresa = QString::fromUtf8(c.empresa);
  doc.Sucursal_Direccion = QString::fromUtf8(c.sucursal);
  armo();
  EXPECT_EQ(pdf.empresa, QString::fromUtf8(c.empresa));
  EXPECT_EQ(pdf.DirSucursal, QString::fromUtf8(c.sucursal));
  EXPECT_EQ(pdf.NombreEmisor, "Ferreteria del Puerto S.A.");
  // City and department are both Montevideo here, and the name is printed once.
  EXPECT_EQ(pdf.DomicilioFiscal, "Rambla 25 de Agosto 123, Montevideo");
}

INSTANTIATE_TEST_SUITE_P(Casos, ArmoPdfEmisor,
                         ::testing::Values(Emisor{"Vacios", "", ""}, Emisor{"Blancos", "  ", " "},
                                           Emisor{"TextosPropios", "El Puerto", "Sucursal Centro, Colonia 900"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

TEST_F(ArmoPdf, IssuerAddressNamesCityAndDepartmentApart) {
  doc.Domicilio_Fiscal = "Ruta 5 km 30";
  doc.Ciudad = "Progreso";
  doc.Departamento = "Canelones";
  armo();
  // When they differ, the department follows the city.
  EXPECT_EQ(pdf.DomicilioFiscal, "Ruta 5 km 30, Progreso, Canelones");
}

struct TasaLinea {
  const char* tipo;
  int indicador;
  double tasa;
  int brutos;  // the document's amounts include VAT
  double esperada;
  const char* iva;  // as the lines' dataset writes them
  const char* sinIva;
};

class ArmoPdfTasaLinea : public ArmoPdf, public ::testing::WithParamInterface<TasaLinea> {};

// A line of 100 without a rate of its own: the rate it shows is the one its
// net amount is taken with.
TEST_P(ArmoPdfTasaLinea, LineRateIsTheRateOfItsBillingIndicator) {
  const TasaLinea& c = GetParam();
  doc.TipoCFE = c.tipo;
  doc.Indic_Montos_Brutos = c.brutos;
  plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  linea("Producto", c.indicador, 100, c.tasa);
  ASSERT_TRUE(armo());
  ASSERT_EQ(pdf.Lineas.count(), 1);
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(0).Iva, c.esperada);
  EXPECT_EQ(pdf.Lineas.get_item(0).IndFact, c.indicador);
  const TReportDataSet* ds = pdf.ReporteFr3Efact().DataSets.get_DataSetName("XMLLINEAS");
  ASSERT_TRUE(ds && ds->Records.count() == 1);
  const TReportRecord& r = ds->Records.get_item(0);
  EXPECT_EQ(r.Data.Get_DataFormatted("IVA").toStdString(), c.iva);
  // Dataset numbers are right-justified to 15 characters.
  EXPECT_EQ(r.Data.Get_DataFormatted("TOTAL_SIN_IVA").toStdString(),
            QString(c.sinIva).rightJustified(15).toStdString());
}

// With brutos 1, a line of 100 nets 100 / 1.22 = 81.97 at 22 %, 90.91 at 10 % and 84.75 at its own
// 18 %. With brutos 0 it stays 100.00. Indicators 1 and 10 and kind 181 show rate 0 and 100.00.
// Kind 182 nets 0.00 because the line has no retention.
INSTANTIATE_TEST_SUITE_P(
    Casos, ArmoPdfTasaLinea,
    ::testing::Values(TasaLinea{"111", 3, 0, 1, 22, "22", "81.97"}, TasaLinea{"101", 2, 0, 1, 10, "10", "90.91"},
                      TasaLinea{"111", 3, 0, 0, 22, "22", "100.00"},  // net amounts already
                      TasaLinea{"111", 1, 0, 1, 0, "0", "100.00"}, TasaLinea{"111", 10, 0, 1, 0, "0", "100.00"},
                      TasaLinea{"112", 3, 18, 1, 18, "18", "84.75"}, TasaLinea{"181", 3, 0, 1, 0, "0", "100.00"},
                      TasaLinea{"182", 3, 0, 1, 0, "0", "0.00"}),
    [](const auto& i) {
      // Names a case as kind_indicator, with _bruto added for gross amounts.
      return std::string(i.param.tipo) + "_" + std::to_string(i.param.indicador) + (i.param.brutos ? "_bruto" : "");
    });

// An e-Resguardo line shows its first retention's amount; a line without text
// reads that retention's code, rate and base. Its additional description is
// its own, whatever retentions it has.
TEST_F(ArmoPdf, ResguardoLineShowsItsFirstRetentionAndItsOwnDescription) {
  doc.TipoCFE = "182";
  _ELinea& servicios = linea("Servicios profesionales", 3, 10000, 0);
  servicios.DscItem = "Marzo 2025";
  // Two retentions on a line with text: the name stays and the Valor is the first retention's 700.
  for (auto [cod, tasa, base, valor] : {std::tuple{"2183110", 7.0, 10000.0, 700.0}, {"2183114", 2.5, 10000.0, 250.0}}) {
    _RetencPercep& r = servicios.Retenciones_Percepciones.add();
    r.CodRet = cod;
    r.Tasa = tasa;
    r.MntSujetoaRet = base;
    r.ValRetPerc = valor;
  }
  _ELinea& sinTexto = linea("", 3, 500, 0);
  // A line without text takes its code, rate and base from the first retention, 1102.
  for (auto [cod, valor] : {std::pair{"1102", 30.0}, {"1103", 12.0}}) {
    _RetencPercep& r = sinTexto.Retenciones_Percepciones.add();
    r.CodRet = cod;
    r.Tasa = 6;
    r.MntSujetoaRet = 500;
    r.ValRetPerc = valor;
  }
  armo();
  ASSERT_EQ(textos(), QStringList({"Servicios profesionales", "1102 Tasa: 6.00 %  Imponible: 500.00"}));
  EXPECT_EQ(pdf.Lineas.get_item(0).DescripcionAdicional, "Marzo 2025");
  EXPECT_EQ(pdf.Lineas.get_item(1).DescripcionAdicional, "");
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(0).Valor, 700);
  EXPECT_DOUBLE_EQ(pdf.Lineas.get_item(1).Valor, 30);
}

struct Exportacion {
  int modVenta;
  int via;
  const char* transporte;
  const char* esperadoModalidad;
  const char* esperadaVia;
};

class ArmoPdfExportacion : public ArmoPdf, public ::testing::WithParamInterface<Exportacion> {};

TEST_P(ArmoPdfExportacion, SaleClauseModeAndTransportAsABuyerReadsThem) {
  const Exportacion& c = GetParam();
  doc.TipoCFE = "121";
  doc.Clausula_Venta = "FOB";
  doc.ModVenta = c.modVenta;
  doc.Via_Transp = c.via;
  doc.Transporte = QString::fromUtf8(c.transporte);
  armo();
  EXPECT_EQ(pdf.Clausula_Venta, "FOB");
  EXPECT_EQ(pdf.ModVenta, QString::fromUtf8(c.esperadoModalidad));
  EXPECT_EQ(pdf.Transporte, QString::fromUtf8(c.transporte));  // the host's text as given
  EXPECT_EQ(pdf.ViaTransporte, QString::fromUtf8(c.esperadaVia));
}

// Modes 1, 2 and 90 and routes 1 to 3 print their names. 0 prints empty, and the unknown codes 77
// and 7 print as their numbers.
INSTANTIATE_TEST_SUITE_P(Casos, ArmoPdfExportacion,
                         ::testing::Values(Exportacion{1, 1, "", "Régimen general", "Marítimo"},
                                           Exportacion{2, 2, "", "Consignación", "Aéreo"},
                                           Exportacion{90, 3, "Camión 4471", "Otras transacciones", "Terrestre"},
                                           Exportacion{0, 0, "", "", ""}, Exportacion{77, 7, "", "77", "7"}),
                         [](const auto& i) {
                           return "Modo" + std::to_string(i.param.modVenta) + "_Via" + std::to_string(i.param.via);
                         });

TEST_F(ArmoPdf, HugeTextsAreCutBeforeTheLayout) {
  // Five million characters, set on every text field the print data takes.
  const QString enorme(5 * 1024 * 1024, u'x');
  doc.caracteres_por_linea = 40;
  linea(enorme, 3, 100).DscItem = enorme;
  linea("", 3, 100).descripcion_adicional = enorme;
  doc.Nombre_Receptor = enorme;
  doc.Direccion_Receptor = enorme;
  doc.Ciudad_Receptor = enorme;
  doc.Info_adicional_receptor = enorme;
  doc.Nombre_Emisor = enorme;
  doc.Domicilio_Fiscal = enorme;
  doc.Lugar_destino_o_entrega = enorme;
  doc.ClienteExtendido = QStringList{enorme, enorme};
  doc.DestinatarioExtendido = QStringList{enorme};
  doc.Observaciones = QStringList{"Primera", enorme, enorme};
  doc.Adenda.add_adenda(enorme);
  // The service's answer texts too: a hostile answer never reaches the layout whole.
  doc.CodSeg = enorme;
  doc.Cae_Id = enorme;
  doc.CaeFechaVenc = enorme;
  armo();
  // As the CFE carries them: item name 80, description 1000, names 150,
  // addresses 70, cities 30; texts it does not carry at most 2000.
  EXPECT_EQ(pdf.Lineas.count(), 2 + 1000 / 40);
  EXPECT_EQ(pdf.Lineas.get_item(0).Linea.size(), 40);
  EXPECT_EQ(pdf.Lineas.get_item(0).DescripcionAdicional.size(), 1000);
  EXPECT_EQ(pdf.CLIENTE.size(), 150);
  EXPECT_EQ(pdf.DirRecptor.size(), 70);
  EXPECT_EQ(pdf.ciudadCliente.size(), 30);
  EXPECT_EQ(pdf.Info_adicional_receptor.size(), 150);
  EXPECT_EQ(pdf.NombreEmisor.size(), 150);
  EXPECT_EQ(pdf.DomicilioFiscal.size(), 70);
  // The host's two lines are cut together to 2000 characters, so the second drops out. The name
  // and address are added after that, each at its own limit.
  EXPECT_EQ(pdf.ClienteExtendido, QStringList({QString(2000, u'x'), pdf.CLIENTE, pdf.DirRecptor}));
  // One 2000-character line from the host's list and one from the delivery place.
  EXPECT_EQ(pdf.DestinatarioExtendido, QStringList({QString(2000, u'x'), QString(2000, u'x')}));
  // "Primera" uses 7 of the 2000 characters, which leaves 1993 for the next line; the third is
  // dropped.
  EXPECT_EQ(pdf.Observaciones, QStringList({"Primera", QString(1993, u'x')}));
  EXPECT_EQ(pdf.Adenda.size(), 2000);
  EXPECT_EQ(pdf.CodSeg.size(), 2000);
  EXPECT_EQ(pdf.CaeId.size(), 2000);
  EXPECT_EQ(pdf.CaeVenc.size(), 2000);
  // The document keeps its own texts whole.
  EXPECT_EQ(doc.Nombre_Receptor.size(), enorme.size());
}

}  // namespace
