/*
 * Checks the text that each XML section writer of an invoice document produces: items, retentions,
 * global discounts and surcharges, payment methods, references, fiscal complement, addendum and
 * the company wrapper. Most tests fill a document, call calculo_totales_iva and only then call a
 * writer, because the written amounts are the ones the totals computation works out. Output is
 * compared either with exact text joined by lineas or, where only some elements matter, by parsing
 * it with parsear and collecting element texts with textos. The type code given to the document
 * decides which elements each item carries.
 */
#include "DocumentoConCalculos.h"
#include "DocumentoPrueba.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Joins the pieces with single line feeds and adds no trailing one, so a list ending in "" stands
// for output whose last tag is followed by a line feed.
QString lineas(std::initializer_list<const char*> partes) {
  QStringList l;
  for (const char* p : partes) l << QString::fromUtf8(p);
  return l.join('\n');
}

// Parses a section inside a root element; fails the test when it is not XML.
QDomElement parsear(const QString& seccion, QDomDocument& doc) {
  QString error;
  int linea = 0;
  int columna = 0;
  // A section may hold several sibling elements, and XML needs one root; an empty section becomes
  // "<r></r>", which still parses to a root with no children.
  const QString texto = "<r>" + seccion + "</r>";
  // EXPECT rather than ASSERT, so a parse failure is reported but the caller goes on with a null
  // root, on which textos finds nothing.
  EXPECT_TRUE(doc.setContent(texto, &error, &linea, &columna))
      << error.toStdString() << " at " << columna << " in " << texto.toStdString();
  return doc.documentElement();
}

// Searches all descendants, so elements with the same name in every item are collected in document
// order; text() joins the text of nested nodes too.
QStringList textos(const QDomElement& raiz, const QString& nombre) {
  QStringList r;
  const QDomNodeList nodos = raiz.elementsByTagName(nombre);
  for (int i = 0; i < nodos.count(); ++i) r << nodos.at(i).toElement().text();
  return r;
}

// A document with its own calculators and two lines of an invoice.
struct Factura : DocumentoConCalculos {
  explicit Factura(const char* tipo) : DocumentoConCalculos(tipo) {
    // The rate is given as a raw fixed-point value so no conversion from a floating number takes
    // part in the test.
    doc.Tasa_basica_iva = Fixed4::fromRaw(220000);
    _ELinea& a = doc.Lineas.add();
    a.codigo_producto = "P1";
    a.tipo_codigo_producto = "INT1";
    a.Indicador_de_facturacion = 3;
    a.nombre_del_producto = "Tornillo";
    a.DscItem = "Acero";
    a.cantidad = 2;
    a.precio_unitario = 10.5;
    a.monto_descuento = 1;
    a.descuentaDescuentos = true;
    // Written as 20.00 below: with descuentaDescuentos set, the discount of 1 is taken off this
    // 21.
    a.Monto_Item = 21;
    // Code R1, rate 7, base 20 and value 1.4 (7 percent of 20), written as Tasa 7.00,
    // MntSujetoaRet 20.00 and ValRetPerc 1.40.
    retencion(a, "R1", 7, 20, 1.4);
    _ELinea& b = doc.Lineas.add();
    b.Indicador_de_facturacion = 1;
    b.nombre_del_producto = "Servicio";
    b.cantidad = 1;
    // Blank units and missing ones are both written as N/A in the expected output.
    b.unidad_de_medida = "   ";
    b.precio_unitario = 100;
    b.Monto_Item = 100;
    // Must follow the lines: it works out the line amounts and the document retentions that the
    // writers read.
    doc.calculo_totales_iva();
  }
};

}  // namespace

// Type 111 writes every item element; 181 stops after UniMed with no price, discount, retention or
// amount; 182 keeps only the number, the billing indicator and the retentions.
TEST(SeccionesXml, ItemsOfEachKindFamily) {
  Factura f("111");
  EXPECT_EQ(f.doc.Xml_ELineas(), lineas({
      "<Item>", "<NroLinDet>1</NroLinDet>",
      "<CodItem>", "<TpoCod>INT1</TpoCod>", "<Cod>P1</Cod>", "</CodItem>",
      "<IndFact>3</IndFact>", "<NomItem>Tornillo</NomItem>", "<DscItem>Acero</DscItem>",
      "<Cantidad>2.000</Cantidad>", "<UniMed>N/A</UniMed>", "<PrecioUnitario>10.500000</PrecioUnitario>",
      "<DescuentoMonto>1.00</DescuentoMonto>",
      "<RetencPercep>", "<CodRet>R1</CodRet>", "<Tasa>7.00</Tasa>", "<MntSujetoaRet>20.00</MntSujetoaRet>",
      "<ValRetPerc>1.40</ValRetPerc>", "</RetencPercep>",
      "<MontoItem>20.00</MontoItem>", "</Item>",
      "<Item>", "<NroLinDet>2</NroLinDet>", "<IndFact>1</IndFact>", "<NomItem>Servicio</NomItem>",
      "<Cantidad>1.000</Cantidad>", "<UniMed>N/A</UniMed>", "<PrecioUnitario>100.000000</PrecioUnitario>",
      "<MontoItem>100.00</MontoItem>", "</Item>"}));

  Factura remito("181");
  EXPECT_EQ(remito.doc.Xml_ELineas(), lineas({
      "<Item>", "<NroLinDet>1</NroLinDet>",
      "<CodItem>", "<TpoCod>INT1</TpoCod>", "<Cod>P1</Cod>", "</CodItem>",
      "<IndFact>3</IndFact>", "<NomItem>Tornillo</NomItem>", "<DscItem>Acero</DscItem>",
      "<Cantidad>2.000</Cantidad>", "<UniMed>N/A</UniMed>", "</Item>",
      "<Item>", "<NroLinDet>2</NroLinDet>", "<IndFact>1</IndFact>", "<NomItem>Servicio</NomItem>",
      "<Cantidad>1.000</Cantidad>", "<UniMed>N/A</UniMed>", "</Item>"}));

  Factura resguardo("182");
  EXPECT_EQ(resguardo.doc.Xml_ELineas(), lineas({
      "<Item>", "<NroLinDet>1</NroLinDet>", "<IndFact>3</IndFact>",
      "<RetencPercep>", "<CodRet>R1</CodRet>", "<Tasa>7.00</Tasa>", "<MntSujetoaRet>20.00</MntSujetoaRet>",
      "<ValRetPerc>1.40</ValRetPerc>", "</RetencPercep>", "</Item>",
      "<Item>", "<NroLinDet>2</NroLinDet>", "<IndFact>1</IndFact>", "</Item>"}));

  // An export delivery note writes no billing indicator.
  Factura exportacion("124");
  // Type 124 is checked through the parsed tree, since only the absence of IndFact and the amounts
  // matter here.
  QDomDocument d;
  const QDomElement raiz = parsear(exportacion.doc.Xml_ELineas(), d);
  EXPECT_TRUE(textos(raiz, "IndFact").isEmpty());
  EXPECT_EQ(textos(raiz, "MontoItem"), (QStringList{"20.00", "100.00"}));
}

TEST(SeccionesXml, PrefixesOpenAndCloseTags) {
  Factura f("111");
  // NSL goes in front of opening tag names and NSR in front of closing ones, so two different
  // prefixes show which side each comes from.
  f.doc.NSL = "ns:";
  f.doc.NSR = "nc:";
  // The document-level retentions come from the line retention gathered by calculo_totales_iva and
  // carry only the code and the value.
  const QString xml = f.doc.Xml_Retenciones();
  EXPECT_EQ(xml, lineas({"<ns:RetencPercep>", "<ns:CodRet>R1</nc:CodRet>", "<ns:ValRetPerc>1.40</nc:ValRetPerc>",
                         "</nc:RetencPercep>"}));
}

TEST(SeccionesXml, RetentionTotals) {
  _EDocumento doc;
  // Entries keep the order they are added in, and a negative amount keeps its sign.
  doc.RetencionesPercepciones.agrego("2183110", 1500);
  doc.RetencionesPercepciones.agrego("B", -12.5);
  EXPECT_EQ(doc.Xml_Retenciones(),
            lineas({"<RetencPercep>", "<CodRet>2183110</CodRet>", "<ValRetPerc>1500.00</ValRetPerc>",
                    "</RetencPercep>", "<RetencPercep>", "<CodRet>B</CodRet>", "<ValRetPerc>-12.50</ValRetPerc>",
                    "</RetencPercep>"}));
  // The document method gives the same text as the collection's own writer called with empty
  // prefixes.
  EXPECT_EQ(doc.RetencionesPercepciones.Xml_Retenciones("", ""), doc.Xml_Retenciones());
  // An empty collection writes nothing at all, not even an empty wrapper.
  EXPECT_EQ(_RetencPercepciones().Xml_Retenciones("", ""), "");
}

TEST(SeccionesXml, GlobalDiscountsWriteTheWorkedAmountAndAreNotCapped) {
  DocumentoConCalculos documento;
  _EDocumento& doc = documento.doc;
  doc.Lineas.add().Indicador_de_facturacion = 3;
  doc.Lineas.get_item(0).Monto_Item = 200;
  // Type 2 with 10 on a single line of 200 writes ValorDR 20.00, the amount worked out, not the 10
  // given.
  descuento(doc, "D", 2, 10, 3).Glosa = "Promo";
  doc.calculo_totales_iva();
  EXPECT_EQ(doc.Xml_Descuentos_Recargos_Globales(),
            lineas({"<DRG_Item>", "<NroLinDR>1</NroLinDR>", "<TpoMovDR>D</TpoMovDR>", "<TpoDR>2</TpoDR>",
                    "<GlosaDR>Promo</GlosaDR>", "<ValorDR>20.00</ValorDR>", "<IndFactDR>3</IndFactDR>",
                    "</DRG_Item>"}));
  // Forty surcharges on top of the discount make 41 entries, all written and numbered 1 to 41.
  for (int i = 0; i < 40; ++i) doc.DescuentosRecargos.add().TipoDescRec = "R";
  QDomDocument x;
  const QStringList numeros = textos(parsear(doc.Xml_Descuentos_Recargos_Globales(), x), "NroLinDR");
  ASSERT_EQ(numeros.size(), 41);
  EXPECT_EQ(numeros.last(), "41");
}

// A line or a global discount is written as the amount the totals add (two
// decimals, ties to even), so that the written lines give the totals.
TEST(SeccionesXml, LineAndDiscountAmountsAreTheOnesTheTotalsAdd) {
  struct Caso {
    const char* nombre;
    std::vector<double> lineas;
    // When tipoDescuento is 0 no discount is added and valorDR stays empty.
    int tipoDescuento;  // 0: none
    double descuento;
    QStringList montoItem;
    const char* valorDR;
  };
  // 10.125 ties to the even 10.12 while 10.375 goes up to 10.38; 10 percent of the lines, from
  // 111.375 or from 111.37, rounds to 11.14; each 0.005 line writes 0.00, so the three lines
  // together add to 0.00, not 0.03.
  const Caso casos[] = {
      {"a line on a half cent and a percentage discount", {101.25, 10.125}, 2, 10, {"101.25", "10.12"}, "11.14"},
      {"three lines of half a cent", {0.005, 0.005, 0.005}, 0, 0, {"0.00", "0.00", "0.00"}, ""},
      {"a line above the half", {10.375}, 0, 0, {"10.38"}, ""},
      {"a discount amount on a half cent", {100}, 1, 5.125, {"100.00"}, "5.12"},
      {"negative amounts", {-10.125}, 1, -5.125, {"-10.12"}, "-5.12"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DocumentoConCalculos documento("111");
    _EDocumento& doc = documento.doc;
    for (double monto : c.lineas) {
      _ELinea& l = doc.Lineas.add();
      l.Indicador_de_facturacion = 3;
      l.Monto_Item = monto;
    }
    if (c.tipoDescuento) descuento(doc, "D", c.tipoDescuento, c.descuento, 3);
    doc.calculo_totales_iva();
    QDomDocument x;
    EXPECT_EQ(textos(parsear(doc.Xml_ELineas(), x), "MontoItem"), c.montoItem);
    QDomDocument y;
    // Joined so that a document without discounts, which writes no ValorDR, compares equal to "".
    EXPECT_EQ(textos(parsear(doc.Xml_Descuentos_Recargos_Globales(), y), "ValorDR").join(""), c.valorDR);
  }
}

TEST(SeccionesXml, PaymentsAndReferencesStopAtForty) {
  _EDocumento doc;
  EXPECT_EQ(doc.Xml_MediosDePago(), "");
  EXPECT_EQ(doc.Xml_Referencias(), "");
  // 41 payments and 41 references are added so the writers' cut at 40 shows: the last numbers
  // written are 40.
  for (int i = 1; i <= 41; ++i) {
    _MedioDePago& mp = doc.MediosDePago.add();
    mp.CodigoMedioPago = i;
    mp.Glosa = "Efectivo";
    mp.Orden = i;
    mp.Valor = 10.5;
    _Referencia& r = doc.Referencias.add();
    r.TipoDoc = "111";
    r.Serie = "A";
    r.Numero = i;
  }
  // A global reference writes IndGlobal and RazonRef in place of the type, series and number of a
  // referenced document.
  doc.Referencias.get_item(0).Ref_Global = true;
  doc.Referencias.get_item(0).texto = "Ajuste";

  const QString pagos = doc.Xml_MediosDePago();
  // The trailing "" asserts a line feed after the closing tag of the first payment.
  EXPECT_TRUE(pagos.startsWith(lineas({"<MedioPago>", "<NroLinMP>1</NroLinMP>", "<CodMP>1</CodMP>",
                                       "<GlosaMP>Efectivo</GlosaMP>", "<OrdenMP>1</OrdenMP>",
                                       "<ValorPago>10.50</ValorPago>", "</MedioPago>", ""})))
      << pagos.left(200).toStdString();
  QDomDocument x;
  QStringList numeros = textos(parsear(pagos, x), "NroLinMP");
  ASSERT_EQ(numeros.size(), 40);
  EXPECT_EQ(numeros.last(), "40");

  const QString refs = doc.Xml_Referencias();
  EXPECT_TRUE(refs.startsWith(lineas({"<Referencia>", "<NroLinRef>1</NroLinRef>", "<IndGlobal>1</IndGlobal>",
                                      "<RazonRef>Ajuste</RazonRef>", "</Referencia>", "<Referencia>",
                                      "<NroLinRef>2</NroLinRef>", "<TpoDocRef>111</TpoDocRef>", "<Serie>A</Serie>",
                                      "<NroCFERef>2</NroCFERef>", "</Referencia>", ""})))
      << refs.left(300).toStdString();
  QDomDocument y;
  numeros = textos(parsear(refs, y), "NroLinRef");
  ASSERT_EQ(numeros.size(), 40);
  EXPECT_EQ(numeros.last(), "40");
}

TEST(SeccionesXml, FiscalComplement) {
  _Complementos_Fiscales cf;
  _Complemento_Fiscal& c = cf.add();
  c.RUCEmisor = "219999830019";
  c.TipoDocMdte = 2;
  c.Pais = "UY";
  c.DocMdte = "214844360018";
  c.NombreMdte = "Mandante SA";
  const QString claro = lineas({"<Compl_Fiscal>", "<Compl_Fiscal_Data>", "<RUCEmisor>219999830019</RUCEmisor>",
                                "<TipoDocMdte>2</TipoDocMdte>", "<Pais>UY</Pais>", "<DocMdte>214844360018</DocMdte>",
                                "<NombreMdte>Mandante SA</NombreMdte>", "</Compl_Fiscal_Data>", "</Compl_Fiscal>"});
  // With Enc unset no cipher is needed, so a null one is accepted.
  EXPECT_EQ(cf.Xml_Complemento_Fiscal(nullptr, "", ""), claro);

  // 300 characters are cut to the 250 the writer allows.
  c.NombreMdte = QString(300, 'n');
  QDomDocument x;
  EXPECT_EQ(textos(parsear(cf.Xml_Complemento_Fiscal(nullptr, "", ""), x), "NombreMdte").value(0).size(), 250);

  cf.Enc = true;
  // Asking for encryption without a cipher is an error, not plain output.
  EXPECT_THROW(cf.Xml_Complemento_Fiscal(nullptr, "", ""), ECfeError);
  QString recibido;
  // The cipher receives the whole plain section, starting at Compl_Fiscal, and its return value
  // becomes the writer's entire output.
  const auto cifrar = [&](const QString& texto) {
    recibido = texto;
    return QStringLiteral("<Cifrado/>");
  };
  EXPECT_EQ(cf.Xml_Complemento_Fiscal(cifrar, "", ""), "<Cifrado/>");
  EXPECT_TRUE(recibido.startsWith("<Compl_Fiscal>"));
}

TEST(SeccionesXml, AddendumAndCompanyWrapper) {
  _EDocumento doc;
  EXPECT_EQ(doc.Adenda.xml("", ""), "");
  doc.Adenda.add().Texto = "<b>&";
  doc.Adenda.add().Texto = "Gracias\tpor\r\nsu compra";
  // Texto drops "<", ">", tabs and line breaks and escapes "&"; each entry gets its own Texto
  // element.
  EXPECT_EQ(doc.Adenda.xml("", ""), "<Adenda><Texto>b&amp;</Texto><Texto>Graciasporsu compra</Texto></Adenda>");
  // The company wrapper carries the lines as written, line breaks included;
  // only what XML reserves is escaped.
  const QString envoltorio = doc.Xml_EFactura_Empresas("<CFE/>");
  // The wrapper joins the entries with a space and writes CR as a character reference, since a
  // parser would turn a raw CR into a line feed.
  EXPECT_EQ(envoltorio, lineas({"<CFE_Adenda>", "<CFE/>",
                                "<Adenda>&lt;b&gt;&amp; Gracias\tpor&#13;\nsu compra</Adenda>", "</CFE_Adenda>"}));
  QDomDocument x;
  EXPECT_EQ(textos(parsear(envoltorio, x), "Adenda").value(0), "<b>& Gracias\tpor\r\nsu compra");
  // Without entries the wrapper writes no Adenda element at all.
  doc.Adenda.Clear();
  EXPECT_EQ(doc.Xml_EFactura_Empresas("<CFE/>"), lineas({"<CFE_Adenda>", "<CFE/>", "</CFE_Adenda>"}));
  // What XML cannot carry at all (a control character, half a surrogate
  // pair) is left out; quotes and characters beyond the BMP stay.
  doc.Adenda.add().Texto = "a" + QString(QChar(1)) + QChar(0xD800) + QString::fromUtf8("b \"'\xF0\x9F\x98\x80");
  QDomDocument y;
  EXPECT_EQ(textos(parsear(doc.Xml_EFactura_Empresas("<CFE/>"), y), "Adenda").value(0),
            QString::fromUtf8("ab \"'\xF0\x9F\x98\x80"));
}

// Every text a section writes comes from outside; none may break the XML,
// and each must read back as it was given (the addendum drops "<" and ">").
TEST(SeccionesXml, EveryTextFieldIsEscaped) {
  // Ends with an already escaped "&amp;", which must be escaped again and read back as those five
  // characters, not as "&".
  const QString raro = QString::fromUtf8("A&B<C>\"D'E&amp;");
  for (const char* tipo : {"111", "182", "181"}) {
    DocumentoConCalculos documento(tipo);
    _EDocumento& doc = documento.doc;
    _ELinea& l = doc.Lineas.add();
    l.Indicador_de_facturacion = 3;
    l.codigo_producto = raro;
    l.tipo_codigo_producto = raro;
    // 76 plus 4 makes 80 characters; the escaped form is longer, so cutting after escaping could
    // split an entity.
    l.nombre_del_producto = QString(76, 'x') + "&<>'";  // escaping crosses the cut at 80
    l.DscItem = raro;
    l.unidad_de_medida = raro;
    _RetencPercep& r = l.Retenciones_Percepciones.add();
    r.CodRet = raro;
    _DescuentoRecargo& dr = doc.DescuentosRecargos.add();
    dr.TipoDescRec = raro;
    dr.Glosa = raro;
    _MedioDePago& mp = doc.MediosDePago.add();
    mp.Glosa = raro;
    // One global and one plain reference, so RazonRef as well as TpoDocRef and Serie appear.
    for (bool global : {true, false}) {
      _Referencia& ref = doc.Referencias.add();
      ref.Ref_Global = global;
      ref.texto = raro;
      ref.TipoDoc = raro;
      ref.Serie = raro;
    }
    _Complemento_Fiscal& c = doc.Complemento_Fiscal.add();
    c.RUCEmisor = raro;
    c.Pais = raro;
    c.DocMdte = raro;
    // 247 plus 3 gives exactly the 250 allowed, with escapable characters at the end of the cut.
    c.NombreMdte = QString(247, 'y') + "&\"<";
    doc.Adenda.add().Texto = raro;
    doc.calculo_totales_iva();

    // All sections are parsed as one text, so a single broken escape in any of them fails parsear.
    const QString todo = doc.Xml_ELineas() + doc.Xml_Retenciones() + doc.Xml_Descuentos_Recargos_Globales() +
                         doc.Xml_MediosDePago() + doc.Xml_Referencias() +
                         doc.Complemento_Fiscal.Xml_Complemento_Fiscal(nullptr, "", "") + doc.Adenda.xml("", "") +
                         doc.Xml_EFactura_Empresas("<CFE/>");
    QDomDocument x;
    const QDomElement raiz = parsear(todo, x);
    SCOPED_TRACE(tipo);
    // Fields that every one of the three types writes; ASSERT stops the type at the first one
    // missing.
    for (const char* nombre : {"CodRet", "GlosaDR", "TpoMovDR", "GlosaMP", "RazonRef", "TpoDocRef", "Serie",
                               "RUCEmisor", "Pais", "DocMdte"}) {
      const QStringList t = textos(raiz, nombre);
      ASSERT_FALSE(t.isEmpty()) << nombre;
      for (const QString& v : t) EXPECT_EQ(v, raro) << nombre;
    }
    const QString nombreItem = textos(raiz, "NomItem").value(0);
    const QString mandante = textos(raiz, "NombreMdte").value(0);
    EXPECT_TRUE(mandante.startsWith(QString(247, 'y'))) << mandante.toStdString();
    EXPECT_LE(mandante.size(), 250);
    // Type 182 writes no item code, description or unit, so these are checked only for the other
    // two.
    if (QString(tipo) == "111" || QString(tipo) == "181") {
      for (const char* nombre : {"TpoCod", "Cod", "DscItem", "UniMed"})
        EXPECT_EQ(textos(raiz, nombre).value(0), raro) << nombre;
      EXPECT_TRUE(nombreItem.startsWith(QString(76, 'x'))) << nombreItem.toStdString();
    }
    // The addendum text loses "<" and ">" but keeps every other character of raro.
    EXPECT_EQ(textos(raiz, "Texto").value(0), QString::fromUtf8("A&BC\"D'E&amp;"));
  }
}
