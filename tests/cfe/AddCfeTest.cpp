/*
 * Tests how Leo_CFE reads a CFE element into an _EDocumento, and what Monto_Fuera_De_Rango reports
 * for amounts a document cannot carry exactly. Cfe builds the XML text from overridable pieces,
 * and Lectura parses that text and calls Leo_CFE with a factory that appends each new document to
 * a vector it owns. Tests can then check both the fields read and how many documents the reader
 * created. The expected results cover field values, fixed-point raw values, the states AE, BE and
 * CE, the E05 error, and the exact wording of the out-of-range messages.
 */
#include "cfe/efactura_add_cfe.h"

#include "cfe/efactura_documento.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Cfe {
  QString tipo = "111", rut = "211111110012", pais = "UY";
  int numero = 25;
  // Text here goes between the opening CFE tag and eFact, so a comment or blank placed here comes
  // before the kind element the reader looks for.
  QString antes;       // put before the kind element (comments, blanks)
  // For receptor and totales, the text "default" selects the built-in group in xml(). Any other
  // text, including an empty one, is inserted as it is, so clearing the field drops the group
  // entirely.
  QString receptor = "default";
  QString totales = "default";
  // One line with quantity 2, price 50 and discount 10, whose MontoItem is already the net 100.
  // The first test checks that 100 is kept rather than 100 - 10 = 90.
  QString detalle = "<Item><NroLinDet>1</NroLinDet><IndFact>3</IndFact><NomItem>Cosa</NomItem>"
                    "<Cantidad>2</Cantidad><UniMed>N/A</UniMed><PrecioUnitario>50</PrecioUnitario>"
                    "<DescuentoMonto>10</DescuentoMonto><MontoItem>100</MontoItem></Item>";
  // Inserted after Detalle and before the closing eFact tag; the tests use it for global
  // discounts, payments, references, the fiscal complement and CAE data.
  QString extra;

  // Only the TipoCFE text follows tipo; the kind element is always eFact. So type 182 or 211 is
  // still read from an eFact element.
  QString xml() const {
    const QString rec = receptor == "default"
                            ? "<Receptor><TipoDocRecep>2</TipoDocRecep><CodPaisRecep>" + pais +
                                  "</CodPaisRecep><DocRecep>210000000018</DocRecep><DocRecepExt>EXT-1</DocRecepExt>"
                                  "<RznSocRecep>Cliente &amp; Cia</RznSocRecep><DirRecep>Calle 1</DirRecep>"
                                  "<CiudadRecep>Montevideo</CiudadRecep><DeptoRecep>Mvd</DeptoRecep></Receptor>"
                            : receptor;
    // The default totals are MntTotal 122.00, MntTotRetenido 7.5 and TpoCambio 1.000, which the
    // first and the resguardo tests turn into raw values of 1220000, 75000 and 10000.
    const QString tot = totales == "default"
                            ? "<Totales><TpoMoneda>UYU</TpoMoneda><TpoCambio>1.000</TpoCambio><MntNoGrv>0</MntNoGrv>"
                              "<MntNetoIVATasaBasica>100</MntNetoIVATasaBasica><IVATasaMin>10</IVATasaMin>"
                              "<IVATasaBasica>22</IVATasaBasica><MntIVATasaBasica>22</MntIVATasaBasica>"
                              "<MntTotal>122.00</MntTotal><MntTotRetenido>7.5</MntTotRetenido>"
                              "<MntPagar>122.00</MntPagar></Totales>"
                            : totales;
    return "<CFE version=\"1.0\">" + antes + "<eFact><TmstFirma>2024-01-31T10:00:00Z</TmstFirma><Encabezado>"
           "<IdDoc><TipoCFE>" + tipo + "</TipoCFE><Serie>A</Serie><Nro>" + QString::number(numero) +
           "</Nro><FchEmis>2024-01-31</FchEmis><FmaPago>2</FmaPago><FchVenc>2024-02-29</FchVenc>"
           "<IndCobPropia>1</IndCobPropia></IdDoc>"
           "<Emisor><RUCEmisor>" + rut + "</RUCEmisor><RznSoc>Emisor SA</RznSoc><CdgDGISucur>2</CdgDGISucur>"
           "<DomFiscal>Av 1</DomFiscal><Ciudad>Mvd</Ciudad><Departamento>Montevideo</Departamento></Emisor>" +
           rec + tot + "</Encabezado><Detalle>" + detalle + "</Detalle>" + extra + "</eFact></CFE>";
  }
};

// dom is declared first, so it is built before the constructor parses into it. docs owns every
// document the factory creates, and doc is whatever Leo_CFE returns, which may be null.
struct Lectura {
  QDomDocument dom;
  std::vector<std::unique_ptr<_EDocumento>> docs;
  _EDocumento* doc = nullptr;

  // rutSobre is passed to Leo_CFE as the envelope's RUT. The discounts test shows that it replaces
  // the RUCEmisor written inside Compl_Fiscal_Data.
  explicit Lectura(const QString& xml, const QString& rutSobre = "219000000000") {
    EXPECT_TRUE(dom.setContent(xml)) << xml.toStdString();
    // Each call pushes a fresh document and returns a reference to it. unique_ptr keeps that
    // address stable when the vector grows, and docs.size() counts how many times the reader asked
    // for one.
    doc = Leo_CFE(dom.documentElement(), [&]() -> _EDocumento& {
      docs.push_back(std::make_unique<_EDocumento>());
      return *docs.back();
    }, rutSobre);
  }
};

// Fixed-point amounts are read with four decimals in raw units. For example, 1.000 becomes 10000,
// 22 becomes 220000, 122.00 becomes 1220000 and 7.5 becomes 75000.
TEST(AddCfe, ReadsHeaderIssuerReceiverTotalsAndLines) {
  Lectura r(Cfe{}.xml());
  ASSERT_NE(r.doc, nullptr);
  const _EDocumento& d = *r.doc;
  EXPECT_EQ(d.TmstFirma, "2024-01-31T10:00:00Z");
  EXPECT_EQ(d.TipoCFE, "111");
  EXPECT_EQ(d.Serie, "A");
  EXPECT_EQ(d.Numero, 25);
  EXPECT_EQ(d.fecha, QDate(2024, 1, 31));
  EXPECT_EQ(d.Fecha_Vencimiento, QDate(2024, 2, 29));
  EXPECT_EQ(d.Forma_Pago, 2);
  EXPECT_TRUE(d.Indicador_cobranza_propia);
  EXPECT_FALSE(d.Pagos_a_Cuenta);
  EXPECT_EQ(d.Rut_Emisor, "211111110012");
  EXPECT_EQ(d.Nombre_Emisor, "Emisor SA");
  EXPECT_EQ(d.Sucursal_Codigo, "2");
  EXPECT_EQ(d.Tipo_doc_Receptor, 2);
  EXPECT_EQ(d.Nombre_Pais_Receptor, "UY");
  // With CodPaisRecep UY, DocRecep goes to the Uruguayan number and DocRecepExt is dropped; the
  // country test checks the reverse.
  EXPECT_EQ(d.Nro_doc_Receptor_Uruguayo, "210000000018");
  EXPECT_TRUE(d.Nro_doc_Receptor_Extranjero.isEmpty());
  EXPECT_EQ(d.Nombre_Receptor, "Cliente & Cia");
  EXPECT_EQ(d.Tipo_cambio.raw, 10000);
  EXPECT_EQ(d.Tasa_basica_iva.raw, 220000);
  EXPECT_EQ(d.Total_iva_tasa_basica.raw, 220000);
  EXPECT_EQ(d.Total_Monto_Total.raw, 1220000);
  EXPECT_EQ(d.Total_Monto_QR.raw, 1220000);
  EXPECT_DOUBLE_EQ(d.Monto_total_a_pagar, 122);
  EXPECT_EQ(d.Total_Monto_Retenido_percibido.raw, 75000);
  ASSERT_EQ(d.Lineas.Count(), 1);
  // The line keeps the CFE's own net amount: DescuentoMonto is not taken off again.
  EXPECT_DOUBLE_EQ(d.Lineas.get_item(0).Monto_Item, 100);
  EXPECT_DOUBLE_EQ(d.Lineas.get_item(0).cantidad, 2);
  // A complete document from an ordinary issuer is left accepted (AE) with no error code.
  EXPECT_EQ(d.EstadoDoc, "AE");
  EXPECT_TRUE(d.ErrorDoc.isEmpty());
}

TEST(AddCfe, CommentBeforeTheKindElementDoesNotLoseTheDocument) {
  Cfe c;
  c.antes = "<!-- generado por el sistema -->\n  ";
  Lectura r(c.xml());
  ASSERT_NE(r.doc, nullptr);
  EXPECT_EQ(r.doc->Numero, 25);
}

// The third case has a kind element but no Encabezado, and like the first two it must not call the
// factory at all.
TEST(AddCfe, NothingCreatedWithoutKindElementOrHeader) {
  EXPECT_EQ(Lectura("<CFE/>").docs.size(), 0u);
  EXPECT_EQ(Lectura("<CFE><!-- nada --></CFE>").docs.size(), 0u);
  EXPECT_EQ(Lectura("<CFE><eTck><Detalle/></eTck></CFE>").docs.size(), 0u);
}

// Each pass cuts one whole group out of the default XML. The reader must throw ECfeError, yet the
// factory has already been called once, so the document is created before the group is checked.
TEST(AddCfe, MissingMandatoryGroupRaisesAfterAddingTheDocument) {
  for (const char* falta : {"IdDoc", "Emisor", "Totales"}) {
    QString xml = Cfe{}.xml();
    const QString abre = QString("<%1>").arg(falta), cierra = QString("</%1>").arg(falta);
    // a is where the opening tag starts and b is just past the closing tag, so removing b - a
    // characters deletes the group with both its tags.
    const qsizetype a = xml.indexOf(abre), b = xml.indexOf(cierra) + cierra.size();
    xml.remove(a, b - a);
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(xml));
    std::vector<std::unique_ptr<_EDocumento>> docs;
    EXPECT_THROW(Leo_CFE(dom.documentElement(),
                         [&]() -> _EDocumento& {
                           docs.push_back(std::make_unique<_EDocumento>());
                           return *docs.back();
                         },
                         {}),
                 ECfeError)
        << falta;
    EXPECT_EQ(docs.size(), 1u) << falta;
  }
}

TEST(AddCfe, ReceiverNumberFollowsTheCountry) {
  Cfe c;
  // With a country other than UY, the foreign number EXT-1 is kept and the Uruguayan one stays
  // empty.
  c.pais = "AR";
  Lectura r(c.xml());
  EXPECT_EQ(r.doc->Nro_doc_Receptor_Extranjero, "EXT-1");
  EXPECT_TRUE(r.doc->Nro_doc_Receptor_Uruguayo.isEmpty());
  EXPECT_EQ(r.doc->Nombre_Pais_Receptor, "AR");

  // An empty receptor leaves out the Receptor group, which yields document kind 0 and an empty
  // name.
  c.receptor.clear();
  Lectura sin(c.xml());
  EXPECT_EQ(sin.doc->Tipo_doc_Receptor, 0);
  EXPECT_TRUE(sin.doc->Nombre_Receptor.isEmpty());
}

// For type 182, both the totals and the QR amount come from MntTotRetenido (7.5, raw 75000)
// instead of MntTotal 122.
TEST(AddCfe, ResguardoTakesTotalsFromTheRetainedAmount) {
  Cfe c;
  c.tipo = "182";
  Lectura r(c.xml());
  EXPECT_DOUBLE_EQ(r.doc->AMntTotal, 7.5);
  EXPECT_DOUBLE_EQ(r.doc->AMntPagar, 7.5);
  EXPECT_EQ(r.doc->Total_Monto_Total.raw, 75000);
  EXPECT_EQ(r.doc->Total_Monto_QR.raw, 75000);
}

TEST(AddCfe, ListsDiscountsPaymentsReferencesComplementAndCae) {
  Cfe c;
  // The second line is named REDONDEO and carries two retention groups, the second under a
  // prefixed lowercase name. The test expects only that second group to be kept, with code B and
  // value 1.25.
  c.detalle += "<Item><NroLinDet>2</NroLinDet><IndFact>3</IndFact><NomItem>REDONDEO</NomItem><MontoItem>0.4</MontoItem>"
               "<RetencPercep><CodRet>A</CodRet><ValRetPerc>1</ValRetPerc></RetencPercep>"
               "<ns:retencpercep><CodRet>B</CodRet><Tasa>2</Tasa><MntSujetoaRet>50</MntSujetoaRet>"
               "<ValRetPerc>1.25</ValRetPerc></ns:retencpercep></Item>";
  c.extra =
      "<DscRcgGlobal><DRG_Item><TpoMovDR>D</TpoMovDR><TpoDR>2</TpoDR><GlosaDR>Promo</GlosaDR><ValorDR>10</ValorDR>"
      "<IndFactDR>3</IndFactDR></DRG_Item></DscRcgGlobal>"
      "<MediosPago><MedioPago><CodMP>1</CodMP><GlosaMP>Efectivo</GlosaMP><OrdenMP>1</OrdenMP>"
      "<ValorPago>122</ValorPago></MedioPago></MediosPago>"
      "<Referencia><Referencia><NroLinRef>1</NroLinRef><TpoDocRef>111</TpoDocRef><Serie>B</Serie>"
      "<NroCFERef>9</NroCFERef><RazonRef>x</RazonRef></Referencia></Referencia>"
      "<Compl_Fiscal><Compl_Fiscal_Data><RUCEmisor>999</RUCEmisor><TipoDocMdte>3</TipoDocMdte><Pais>UY</Pais>"
      "<DocMdte>1234</DocMdte><NombreMdte>Mandante</NombreMdte></Compl_Fiscal_Data></Compl_Fiscal>"
      "<CAEData><CAE_ID>90110002</CAE_ID><DNro>1</DNro><HNro>1000</HNro><FecVenc>2030-12-31</FecVenc></CAEData>";
  Lectura r(c.xml(), "RUT-DEL-SOBRE");
  const _EDocumento& d = *r.doc;
  ASSERT_EQ(d.Lineas.Count(), 2);
  const _ELinea& red = d.Lineas.get_item(1);
  EXPECT_TRUE(red.redondeo);
  ASSERT_EQ(red.Retenciones_Percepciones.Count(), 1);  // the last one only
  EXPECT_EQ(red.Retenciones_Percepciones.get_item(0).CodRet, "B");
  EXPECT_DOUBLE_EQ(red.Retenciones_Percepciones.get_item(0).ValRetPerc, 1.25);
  const _DescuentoRecargo& dr = d.DescuentosRecargos.get_item(0);
  EXPECT_EQ(dr.tipo, 1);  // a percent discount is read as an amount
  EXPECT_DOUBLE_EQ(dr.valor, 10);
  EXPECT_DOUBLE_EQ(dr.montoValor, 10);
  EXPECT_EQ(dr.Glosa, "Promo");
  EXPECT_EQ(d.MediosDePago.get_item(0).Glosa, "Efectivo");
  EXPECT_DOUBLE_EQ(d.MediosDePago.get_item(0).Valor, 122);
  EXPECT_EQ(d.Referencias.get_item(0).Numero, 9);
  EXPECT_EQ(d.Referencias.get_item(0).Serie, "B");
  EXPECT_FALSE(d.Referencias.get_item(0).Ref_Global);
  // The XML states 999, but the RUT passed to Lectura is what the complement keeps.
  EXPECT_EQ(d.Complemento_Fiscal.get_item(0).RUCEmisor, "RUT-DEL-SOBRE");
  EXPECT_EQ(d.Complemento_Fiscal.get_item(0).NombreMdte, "Mandante");
  EXPECT_EQ(d.Cae_Id, "90110002");
  EXPECT_EQ(d.CaeNroHasta, 1000);
  EXPECT_EQ(d.CaeFechaVenc, "2030-12-31");
}

// For the issuer kRutPruebasDGI, number 2 of types 111 and 182 comes out BE with an error code,
// while number 3, or type 101, stays AE with none.
TEST(AddCfe, AcceptanceStateOfTheTestIssuer) {
  struct {
    const char* tipo;
    int numero;
    const char* estado;
  } casos[] = {{"111", 2, "BE"}, {"182", 2, "BE"}, {"111", 3, "AE"}, {"101", 2, "AE"}};
  for (const auto& c : casos) {
    Cfe x;
    x.rut = kRutPruebasDGI;
    x.tipo = c.tipo;
    x.numero = c.numero;
    Lectura r(x.xml());
    EXPECT_EQ(r.doc->EstadoDoc, c.estado) << c.tipo << " " << c.numero;
    EXPECT_EQ(r.doc->ErrorDoc.isEmpty(), QString(c.estado) == "AE");
  }
  Cfe contingencia;
  contingencia.tipo = "211";
  // totales holds "default", so replace swaps in a group whose MntTotal has five decimals. Type
  // 211 then comes out CE with E05 instead of BE.
  contingencia.totales.replace("default", "<Totales><MntTotal>1.23456</MntTotal></Totales>");
  Lectura r(contingencia.xml());
  EXPECT_EQ(r.doc->ErrorDoc, "E05");
  EXPECT_EQ(r.doc->EstadoDoc, "CE");
}

// A declared total is refused (E05) only when its text carries more than
// four decimals, whatever its size; one the fixed point cannot hold at all
// is refused too, and so is any other amount kept in fixed point.
TEST(AddCfe, DeclaredTotalsAreJudgedByTheDecimalsTheirTextCarries) {
  // Each case puts one value into a reduced Totales group and expects the state. Any state other
  // than AE must come with E05.
  struct {
    const char* tipo;
    QString elemento, valor;
    const char* estado;
  } casos[] = {
      {"111", "MntTotal", "1500000.11", "AE"},
      {"111", "MntTotal", "3000000.01", "AE"},
      {"111", "MntTotal", "12345678901.19", "AE"},
      {"111", "MntTotal", "99999999999.9999", "AE"},
      {"111", "MntTotal", "1.23450", "AE"},
      {"111", "MntTotal", "1.5e2", "AE"},
      {"111", "MntTotal", "122", "AE"},
      {"111", "MntTotal", "1.23456", "BE"},
      {"111", "MntTotal", "1.2&lt;3456", "BE"},
      {"211", "MntTotal", "3000000.00001", "CE"},
      {"111", "MntTotal", "1.5e-5", "BE"},
      {"111", "MntTotal", "1000000000000000", "BE"},
      {"182", "MntTotRetenido", "1000000000000000", "BE"},
      {"111", "TpoCambio", "1e300", "BE"},
      {"111", "MntIVATasaBasica", "-1000000000000000", "BE"},
      {"111", "MntPagar", "1" + QString(400, u'0'), "BE"},
      {"111", "MntTotal", "100000000000", "BE"},
      {"111", "MntNoGrv", "12345678901234567.89", "BE"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.elemento.toStdString() + " " + c.valor.left(20).toStdString());
    Cfe x;
    x.tipo = c.tipo;
    x.totales =
        "<Totales><TpoMoneda>UYU</TpoMoneda><MntTotal>122.00</MntTotal><MntPagar>122.00</MntPagar>"
        "<MntTotRetenido>7.5</MntTotRetenido></Totales>";
    const QString abre = "<" + c.elemento + ">";
    // If the element is already in the reduced group, only the text between its tags is replaced;
    // otherwise a new element is added just before the closing Totales tag, as for TpoCambio or
    // MntIVATasaBasica.
    if (x.totales.contains(abre)) {
      // a is the offset right after the opening tag, so the replaced length runs up to the start
      // of the closing tag.
      const qsizetype a = x.totales.indexOf(abre) + abre.size();
      x.totales.replace(a, x.totales.indexOf("</" + c.elemento + ">") - a, c.valor);
    } else {
      x.totales.replace("</Totales>", abre + c.valor + "</" + c.elemento + "></Totales>");
    }
    Lectura r(x.xml());
    ASSERT_NE(r.doc, nullptr);
    EXPECT_EQ(r.doc->EstadoDoc.toStdString(), c.estado);
    EXPECT_EQ(r.doc->ErrorDoc.toStdString(), QByteArray(c.estado) == "AE" ? "" : "E05");
  }
}

// An amount the document would carry as another amount (a double holds 15
// significant digits: the whole digits and the decimals kept of it, four for
// amounts and rates, three for quantities, six for prices) is named by its
// element and text before the CFE is posted; so are the sums of its lines past
// that. Reading such a CFE rejects it (E05), as any amount it cannot hold.
TEST(AddCfe, AmountsBeyondWhatTheDocumentCarriesExactlyAreNamed) {
  // Cfe{}.detalle is a temporary copy, so the regex replacement changes only that copy. It swaps
  // the text of the named element in the single default line.
  const auto item = [](const QString& nombre, const QString& valor) {
    return Cfe{}.detalle.replace(QRegularExpression("<" + nombre + ">[^<]*</" + nombre + ">"),
                                 "<" + nombre + ">" + valor + "</" + nombre + ">");
  };
  const QString retencion =
      "<Item><NroLinDet>2</NroLinDet><IndFact>3</IndFact><NomItem>B</NomItem><MontoItem>1</MontoItem>"
      "<RetencPercep><CodRet>A</CodRet><Tasa>1</Tasa><MntSujetoaRet>1</MntSujetoaRet><ValRetPerc>%1</ValRetPerc>"
      "</RetencPercep></Item>";
  // Two of these lines plus the default line's 100 add up to 60000000000 × 2 + 100 =
  // 120000000100.00, which is past the 99999999999.99 limit named in the message.
  const QString grande =
      "<Item><NroLinDet>2</NroLinDet><IndFact>3</IndFact><NomItem>B</NomItem>"
      "<MontoItem>60000000000</MontoItem></Item>";
  // dice is the exact message expected from Monto_Fuera_De_Rango; an empty one means the CFE is
  // expected to pass.
  struct Caso {
    QString detalle, extra, totales;
    const char* dice;
  };
  // clang-format off
  const Caso casos[] = {
      {item("MontoItem", "12345678901234567.89"), {}, "default",
       "Error: Elemento Detalle/Item 1/MontoItem: numero fuera de rango \"12345678901234567.89\""},
      {item("MontoItem", "123456789012345678901234567890"), {}, "default",
       "Error: Elemento Detalle/Item 1/MontoItem: numero fuera de rango \"123456789012345678901234567890\""},
      {item("MontoItem", "-1e11"), {}, "default",
       "Error: Elemento Detalle/Item 1/MontoItem: numero fuera de rango \"-1e11\""},
      {item("PrecioUnitario", "1000000000"), {}, "default",
       "Error: Elemento Detalle/Item 1/PrecioUnitario: numero fuera de rango \"1000000000\""},
      {item("Cantidad", "1000000000000"), {}, "default",
       "Error: Elemento Detalle/Item 1/Cantidad: numero fuera de rango \"1000000000000\""},
      {Cfe{}.detalle + retencion.arg("100000000000"), {}, "default",
       "Error: Elemento Detalle/Item 2/RetencPercep/ValRetPerc: numero fuera de rango \"100000000000\""},
      {Cfe{}.detalle,
       "<DscRcgGlobal><DRG_Item><TpoMovDR>D</TpoMovDR><TpoDR>1</TpoDR><GlosaDR>x</GlosaDR>"
       "<ValorDR>100000000000</ValorDR><IndFactDR>3</IndFactDR></DRG_Item></DscRcgGlobal>",
       "default", "Error: Elemento DscRcgGlobal/DRG_Item 1/ValorDR: numero fuera de rango \"100000000000\""},
      {Cfe{}.detalle,
       "<MediosPago><MedioPago><CodMP>1</CodMP><ValorPago>1e300</ValorPago></MedioPago></MediosPago>", "default",
       "Error: Elemento MediosPago/MedioPago 1/ValorPago: numero fuera de rango \"1e300\""},
      {Cfe{}.detalle, {}, "<Totales><TpoMoneda>USD</TpoMoneda><TpoCambio>100000000000</TpoCambio></Totales>",
       "Error: Elemento Encabezado/Totales/TpoCambio: numero fuera de rango \"100000000000\""},
      {Cfe{}.detalle, {}, "<Totales><MntTotal>12345678901234567.89</MntTotal></Totales>",
       "Error: Elemento Encabezado/Totales/MntTotal: numero fuera de rango \"12345678901234567.89\""},
      {Cfe{}.detalle + grande + grande, {}, "default",
       "Error: Indicador de facturacion 3: sus lineas llegan a 120000000100.00; el programa lleva exactos montos de "
       "hasta 99999999999.99"},
      // What it holds, and decimals past those kept, read as they always have.
      {item("MontoItem", "99999999999.99"), {}, "default", ""},
      {item("MontoItem", "99999999999.9999"), {}, "default",
       "Error: Indicador de facturacion 3: sus lineas llegan a 100000000000.00; el programa lleva exactos montos de "
       "hasta 99999999999.99"},
      {item("PrecioUnitario", "999999999.1234567"), {}, "<Totales><MntTotal>-99999999999.9999</MntTotal></Totales>",
       ""},
      {Cfe{}.detalle + retencion.arg("0.123456789012345678"), {}, "default", ""},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.dice);
    Cfe x;
    x.detalle = c.detalle;
    x.extra = c.extra;
    x.totales = c.totales;
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(x.xml()));
    // The check runs on the parsed tree before any reading and must name the element path and its
    // text exactly as written.
    EXPECT_EQ(Monto_Fuera_De_Rango(dom.documentElement()).toStdString(), c.dice);
    Lectura r(x.xml());
    ASSERT_NE(r.doc, nullptr);
    // A non-empty expected message means reading the same XML must set E05; an empty one means no
    // error code at all.
    EXPECT_EQ(r.doc->ErrorDoc.toStdString(), *c.dice ? "E05" : "");
  }
  // A CFE the reader refuses for what it lacks is left to the reader.
  EXPECT_EQ(Monto_Fuera_De_Rango(QDomDocument().documentElement()).toStdString(), "");
  QDomDocument sinTotales;
  // Encabezado has empty IdDoc and Emisor and no Totales, so the reader would refuse it for what
  // it lacks, and the range check returns an empty message.
  ASSERT_TRUE(sinTotales.setContent(QString("<CFE><eFact><Encabezado><IdDoc/><Emisor/></Encabezado></eFact></CFE>")));
  EXPECT_EQ(Monto_Fuera_De_Rango(sinTotales.documentElement()).toStdString(), "");
}

}  // namespace
