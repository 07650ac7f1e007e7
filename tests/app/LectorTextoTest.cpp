#include "app/LectorTexto.h"

#include "cfe/efactura_documento.h"

#include <gtest/gtest.h>

namespace {

struct Caso {
  const char* nombre;
  QStringList lineas;
  std::function<void(const _EDocumento&)> verifica;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class LectorTextoCasos : public ::testing::TestWithParam<Caso> {};

TEST_P(LectorTextoCasos, FillsTheDocument) {
  _EDocumento doc;
  doc.inicializo();
  QString rutSobre;
  TLectorTexto lector(doc, [&](const QString& r) { rutSobre = r; });
  lector.cargo_registros(GetParam().lineas);
  GetParam().verifica(doc);
}

const QDate k31Ene(2024, 1, 31);

INSTANTIATE_TEST_SUITE_P(
    Registros, LectorTextoCasos,
    ::testing::Values(
        Caso{"CabezalLocal",
             {"C~111~~25~20240131~1~~~~UY~0~"},
             [](const _EDocumento& d) {
               EXPECT_EQ(d.TipoCFE, "111");
               EXPECT_EQ(d.Serie, "A");
               EXPECT_EQ(d.Numero, 25);
               EXPECT_EQ(d.fecha, k31Ene);
               EXPECT_EQ(d.Forma_Pago, 1);
               EXPECT_EQ(d.Tipo_moneda, "UYU");
               EXPECT_EQ(d.Tipo_cambio.raw, 0);
               EXPECT_EQ(d.Fecha_Vencimiento, k31Ene);
               EXPECT_TRUE(d.Clausula_Venta.isEmpty());
               EXPECT_EQ(d.ModVenta, 0);
               EXPECT_EQ(d.Indic_Montos_Brutos, 0);
             }},
        Caso{"CabezalExportacion",
             {"C~121~B~7~20240131~2~FOB~1~1~US~38.5~20240229"},
             [](const _EDocumento& d) {
               EXPECT_EQ(d.Serie, "B");
               EXPECT_EQ(d.Clausula_Venta, "FOB");
               EXPECT_EQ(d.ModVenta, 1);
               EXPECT_EQ(d.Via_Transp, 1);
               EXPECT_EQ(d.Tipo_moneda, "USD");
               EXPECT_EQ(d.Tipo_cambio.raw, 385000);
               EXPECT_EQ(d.Fecha_Vencimiento, QDate(2024, 2, 29));
             }},
        Caso{"ExportFieldsIgnoredOutsideExportKinds",
             {"C~111~A~1~20240131~1~FOB~1~1~EU~1.23456~2024"},
             [](const _EDocumento& d) {
               EXPECT_TRUE(d.Clausula_Venta.isEmpty());
               EXPECT_EQ(d.Via_Transp, 0);
               EXPECT_EQ(d.Tipo_moneda, "EUR");
               EXPECT_EQ(d.Tipo_cambio.raw, 12346);  // four decimals, to nearest
               EXPECT_EQ(d.Fecha_Vencimiento, k31Ene);  // invalid due date: the issue date
             }},
        Caso{"QuotesKeepTildeAndBarAlwaysSplits",
             {"E~\"a~b\"~x|y~~12"},
             [](const _EDocumento& d) {
               EXPECT_EQ(d.Rut_Emisor, "a~b");
               EXPECT_EQ(d.Nombre_Emisor, "x");
               EXPECT_EQ(d.Nombre_Comercial_Emisor, "y");
               EXPECT_EQ(d.Domicilio_Fiscal, "12");
             }},
        Caso{"LowerCaseLettersAndBlankLinesIgnored",
             {"c~111~A~9", "   ", "", "l~1~x", "X~1"},
             [](const _EDocumento& d) {
               EXPECT_TRUE(d.TipoCFE.isEmpty());
               EXPECT_EQ(d.Lineas.Count(), 0);
             }},
        Caso{"LineFieldsAndDiscountFlag",
             {"  L~3~Producto~2.5~Unid~100.25~250.63~P1~10~25.06~1  ", "L~2~Otro~1~U~1~1~~~~S"},
             [](const _EDocumento& d) {
               ASSERT_EQ(d.Lineas.Count(), 2);
               const _ELinea& l = d.Lineas.get_item(0);
               EXPECT_EQ(l.Indicador_de_facturacion, 3);
               EXPECT_EQ(l.nombre_del_producto, "Producto");
               EXPECT_DOUBLE_EQ(l.cantidad, 2.5);
               EXPECT_EQ(l.unidad_de_medida, "Unid");
               EXPECT_DOUBLE_EQ(l.precio_unitario, 100.25);
               EXPECT_DOUBLE_EQ(l.Monto_Item, 250.63);
               EXPECT_EQ(l.codigo_producto, "P1");
               EXPECT_DOUBLE_EQ(l.descuento_porcentaje, 10);
               EXPECT_DOUBLE_EQ(l.monto_descuento, 25.06);
               EXPECT_TRUE(l.descuentaDescuentos);
               EXPECT_FALSE(d.Lineas.get_item(1).descuentaDescuentos);
             }},
        Caso{"MalformedNumbersReadAsFarAsTheyGo",
             {"L~12abc~n~1,5~u~-3.5x~~~~~", "C~111~A~x9~2024-01-31"},
             [](const _EDocumento& d) {
               const _ELinea& l = d.Lineas.get_item(0);
               EXPECT_EQ(l.Indicador_de_facturacion, 12);
               EXPECT_DOUBLE_EQ(l.cantidad, 1);
               EXPECT_DOUBLE_EQ(l.precio_unitario, -3.5);
               EXPECT_EQ(d.Numero, 0);
               EXPECT_FALSE(d.fecha.isValid());
             }},
        Caso{"RetentionAttachesToItsLine",
             {"L~1~a~1~u~10~10", "L~1~b~1~u~20~20", "Z~R1~2~5.5~20~1.1"},
             [](const _EDocumento& d) {
               EXPECT_EQ(d.Lineas.get_item(0).Retenciones_Percepciones.Count(), 0);
               const _RetencPercepciones& r = d.Lineas.get_item(1).Retenciones_Percepciones;
               ASSERT_EQ(r.Count(), 1);
               EXPECT_EQ(r.get_item(0).CodRet, "R1");
               EXPECT_DOUBLE_EQ(r.get_item(0).Tasa, 5.5);
               EXPECT_DOUBLE_EQ(r.get_item(0).MntSujetoaRet, 20);
               EXPECT_DOUBLE_EQ(r.get_item(0).ValRetPerc, 1.1);
             }},
        Caso{"RepeatingAndOverwritingRecords",
             {"A~" + QString(250, u'x'), "A~segunda", "B~cliente&#13;ext", "O~obs&#13;2", "O~", "D~D~1~Desc~5.5~3",
              "F~111~A~0~global", "F~101~B~44~", "K~90110002~1~1000~2030-12-31", "P~1.5~2~3",
              "R~2~UY~211111110012~~Receptor~Dir~Ciudad~Depto~Uruguay", "R~3~AR~~X1~Otro"},
             [](const _EDocumento& d) {
               ASSERT_EQ(d.Adenda.Count(), 2);
               EXPECT_EQ(d.Adenda.get_item(0).Texto.size(), 200);
               EXPECT_EQ(d.ClienteExtendido, QStringList{"cliente\rext"});
               EXPECT_EQ(d.DestinatarioExtendido, QStringList{""});
               EXPECT_EQ(d.Observaciones, (QStringList{"obs\r2", ""}));
               const _DescuentoRecargo& dr = d.DescuentosRecargos.get_item(0);
               EXPECT_EQ(dr.TipoDescRec, "D");
               EXPECT_EQ(dr.tipo, 1);
               EXPECT_EQ(dr.Glosa, "Desc");
               EXPECT_DOUBLE_EQ(dr.valor, 5.5);
               EXPECT_EQ(dr.IndicadorFacturacion, 3);
               ASSERT_EQ(d.Referencias.Count(), 2);
               EXPECT_TRUE(d.Referencias.get_item(0).Ref_Global);
               EXPECT_EQ(d.Referencias.get_item(0).texto, "global");
               EXPECT_FALSE(d.Referencias.get_item(1).Ref_Global);
               EXPECT_EQ(d.Referencias.get_item(1).Numero, 44);
               EXPECT_EQ(d.Cae_Id, "90110002");
               EXPECT_EQ(d.CaeNroHasta, 1000);
               EXPECT_EQ(d.CaeFechaVenc, "2030-12-31");
               EXPECT_EQ(d.PesoBruto, "2");
               // The second R record overwrites every receiver field.
               EXPECT_EQ(d.Tipo_doc_Receptor, 3);
               EXPECT_EQ(d.Pais_Receptor, "AR");
               EXPECT_TRUE(d.Nro_doc_Receptor_Uruguayo.isEmpty());
               EXPECT_EQ(d.Nro_doc_Receptor_Extranjero, "X1");
               EXPECT_TRUE(d.Nombre_Pais_Receptor.isEmpty());
             }},
        Caso{"ComplementTakesTheIssuerReadSoFar",
             {"E~211111110012~Emisor", "G~3~1234567~Mandante~UY", "T~3~22", "T~2~10", "T~7~99"},
             [](const _EDocumento& d) {
               EXPECT_TRUE(d.Pagos_a_Cuenta);
               const _Complemento_Fiscal& c = d.Complemento_Fiscal.get_item(0);
               EXPECT_EQ(c.RUCEmisor, "211111110012");
               EXPECT_EQ(c.TipoDocMdte, 3);
               EXPECT_EQ(c.DocMdte, "1234567");
               EXPECT_EQ(c.NombreMdte, "Mandante");
               EXPECT_EQ(c.Pais, "UY");
               EXPECT_EQ(d.Tasa_basica_iva.raw, 220000);
               EXPECT_EQ(d.Tasa_minima_iva.raw, 100000);
             }}));

TEST(LectorTexto, IssuerRecordAlsoSetsTheEnvelopeRut) {
  _EDocumento doc;
  QString rutSobre;
  TLectorTexto lector(doc, [&](const QString& r) { rutSobre = r; });
  lector.cargo_registro("E~219999830019~X");
  EXPECT_EQ(rutSobre, "219999830019");
}

TEST(LectorTexto, RetentionNamingAMissingLineRaises) {
  for (const char* z : {"Z~R~1~1~1~1", "Z~R~0~1~1~1", "Z~R~-1~1~1~1", "Z~R~2~1~1~1"}) {
    _EDocumento doc;
    TLectorTexto lector(doc);
    if (QByteArray(z) == "Z~R~2~1~1~1") lector.cargo_registro("L~1~a~1~u~1~1");
    EXPECT_THROW(lector.cargo_registro(z), EListError) << z;
  }
}

// A document number the register cannot hold is refused, never saturated
// onto the row of another document.
TEST(LectorTexto, DocumentNumberBeyondTheRangeIsRefused) {
  struct {
    const char* numero;
    const char* error;
  } casos[] = {{"2147483647", ""},
               {"2147483648", "Error: Numero de documento fuera de rango: 2147483648"},
               {"3000000000", "Error: Numero de documento fuera de rango: 3000000000"},
               {"99999999999999999999x", "Error: Numero de documento fuera de rango: 99999999999999999999x"},
               {"-7", ""},
               {"25", ""}};
  for (const auto& c : casos) {
    _EDocumento doc;
    TLectorTexto lector(doc);
    lector.cargo_registro(QStringLiteral("C~111~A~") + c.numero + QStringLiteral("~20240131~1"));
    EXPECT_EQ(lector.Error, c.error) << c.numero;
  }
}

TEST(LectorTexto, StrictWholeNumbers) {
  struct {
    const char* texto;
    bool ok;
    int valor;
  } casos[] = {{"30", true, 30},   {"-5", true, -5},    {"+7", true, 7},      {"$1F", true, 31},
               {"0x10", true, 16}, {"", false, 0},      {"abc", false, 0},    {"30s", false, 0},
               {" 30", false, 0},  {"0x", false, 0},    {"99999999999", false, 0}};
  for (const auto& c : casos) {
    int v = -1;
    EXPECT_EQ(Txt_Entero_Estricto(c.texto, v), c.ok) << c.texto;
    if (c.ok) {
      EXPECT_EQ(v, c.valor) << c.texto;
    }
  }
}

}  // namespace
