/*
 * Exercises TLectorTexto, which reads a text file of one record per line, keyed by its leading
 * upper-case letter with fields split by "~" or "|", into an _EDocumento. The tests check both the
 * fields it fills and the exact message it gives when it refuses a file. A parameterized suite
 * feeds whole files through cargo_registros and then runs a per-case check on the filled document.
 * The other tests loop over tables of lines and expected messages, comparing TResultadoCfe's
 * mensaje and error, or lector.Error after a single cargo_registro call. Messages name the record
 * letter, the file line counted from 1 with blank lines included, the field number counted after
 * the letter, the field name and the offending text. Each case builds its own document and reader,
 * so nothing carries over between cases.
 */
#include "app/LectorTexto.h"

#include "cfe/efactura_documento.h"

#include <gtest/gtest.h>

namespace {

// One parameterized case: a label for the test output, the file's lines in order, and a check run
// on the document after reading.
struct Caso {
  const char* nombre;
  QStringList lineas;
  std::function<void(const _EDocumento&)> verifica;
};

// gtest calls this overload to print a parameter, so failures show the case label instead of
// trying to print the QStringList and the std::function.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class LectorTextoCasos : public ::testing::TestWithParam<Caso> {};

// Reading must succeed; the check still runs after a failed read because EXPECT_TRUE does not stop
// the test, so a failure also shows which fields went unfilled.
TEST_P(LectorTextoCasos, FillsTheDocument) {
  _EDocumento doc;
  doc.inicializo();
  QString rutSobre;
  // The second argument receives the issuer RUT read from an E record; it is captured here but
  // only checked in IssuerRecordAlsoSetsTheEnvelopeRut.
  TLectorTexto lector(doc, [&](const QString& r) { rutSobre = r; });
  // On refusal, mensaje carries the full error text and is streamed into the failure output.
  const TResultadoCfe r = lector.cargo_registros(GetParam().lineas);
  EXPECT_TRUE(r.ok()) << r.mensaje.toStdString();
  GetParam().verifica(doc);
}

// Issue date of every header below (20240131), and also the value the reader puts in
// Fecha_Vencimiento when the due date is empty or not accepted.
const QDate k31Ene(2024, 1, 31);

INSTANTIATE_TEST_SUITE_P(
    Registros, LectorTextoCasos,
    ::testing::Values(
        Caso{"CabezalLocal",
             {"C~111~~25~20240131~1~~~~UY~0~"},
             [](const _EDocumento& d) {
               // C fields after the letter: 1 TipoCFE, 2 Serie, 3 Numero, 4 issue date as
               // YYYYMMDD, 5 Forma_Pago, 6 sale clause, 7 ModVenta, 8 Via_Transp, 9 currency code,
               // 10 Tipo_cambio, 11 due date; the error tests use the same numbering.
               EXPECT_EQ(d.TipoCFE, "111");
               // The series field is empty in the record, yet the document ends with "A".
               EXPECT_EQ(d.Serie, "A");
               EXPECT_EQ(d.Numero, 25);
               EXPECT_EQ(d.fecha, k31Ene);
               EXPECT_EQ(d.Forma_Pago, 1);
               // The two-letter code "UY" is stored as "UYU"; the other cases map "US" to "USD"
               // and "EU" to "EUR".
               EXPECT_EQ(d.Tipo_moneda, "UYU");
               // Tipo_cambio is fixed point with four decimals in raw, so a rate of 0 gives raw 0.
               EXPECT_EQ(d.Tipo_cambio.raw, 0);
               EXPECT_EQ(d.Fecha_Vencimiento, k31Ene);
               EXPECT_TRUE(d.Clausula_Venta.isEmpty());
               // Kind 111 leaves the export fields at zero even when they are given, as the third
               // case shows.
               EXPECT_EQ(d.ModVenta, 0);
               EXPECT_EQ(d.Indic_Montos_Brutos, 0);
             }},
        Caso{"CabezalExportacion",
             {"C~121~B~7~20240131~2~FOB~1~1~US~38.5~20240229"},
             [](const _EDocumento& d) {
               // Kind 121 reads fields 6 to 8, which kind 111 ignores.
               EXPECT_EQ(d.Serie, "B");
               EXPECT_EQ(d.Clausula_Venta, "FOB");
               EXPECT_EQ(d.ModVenta, 1);
               EXPECT_EQ(d.Via_Transp, 1);
               EXPECT_EQ(d.Tipo_moneda, "USD");
               // 38.5 with four decimals kept is 38.5 × 10000 = 385000 in raw.
               EXPECT_EQ(d.Tipo_cambio.raw, 385000);
               // The due date 20240229 is a leap day and is read as given.
               EXPECT_EQ(d.Fecha_Vencimiento, QDate(2024, 2, 29));
             }},
        Caso{"ExportFieldsIgnoredOutsideExportKinds",
             {"C~111~A~1~20240131~1~FOB~1~1~EU~1.23456~2024"},
             [](const _EDocumento& d) {
               // FOB, ModVenta 1 and Via_Transp 1 are all present in the record, but kind 111
               // reads none of them.
               EXPECT_TRUE(d.Clausula_Venta.isEmpty());
               EXPECT_EQ(d.Via_Transp, 0);
               EXPECT_EQ(d.Tipo_moneda, "EUR");
               // 1.23456 × 10000 = 12345.6, which rounds up to 12346.
               EXPECT_EQ(d.Tipo_cambio.raw, 12346);  // four decimals, to nearest
               EXPECT_EQ(d.Fecha_Vencimiento, k31Ene);  // invalid due date: the issue date
             }},
        Caso{"QuotesKeepTildeAndBarAlwaysSplits",
             {"E~\"a~b\"~x|y~~12~~"},
             [](const _EDocumento& d) {
               // Field 1 is quoted, so its "~" stays inside the text; "x|y" becomes fields 2 and
               // 3, and Domicilio_Fiscal comes from field 5.
               EXPECT_EQ(d.Rut_Emisor, "a~b");
               EXPECT_EQ(d.Nombre_Emisor, "x");
               EXPECT_EQ(d.Nombre_Comercial_Emisor, "y");
               EXPECT_EQ(d.Domicilio_Fiscal, "12");
             }},
        Caso{"LowerCaseLettersAndBlankLinesIgnored",
             {"c~111~A~9", "   ", "", "l~1~x", "X~1"},
             [](const _EDocumento& d) {
               // "c" and "l" are not records, blank or all-blank lines are skipped, and the
               // unknown letter X is passed over without refusing the file.
               EXPECT_TRUE(d.TipoCFE.isEmpty());
               EXPECT_EQ(d.Lineas.Count(), 0);
             }},
        Caso{"LineFieldsAndDiscountFlag",
             {"  L~3~Producto~2.5~Unid~100.25~250.63~P1~10~25.06~1  ", "L~2~Otro~1~U~1~1~~~~S"},
             [](const _EDocumento& d) {
               // Blanks around the whole record are trimmed before it is split. L fields: 1
               // indicator, 2 name, 3 quantity, 4 unit, 5 price, 6 item amount, 7 code, 8 discount
               // percent, 9 discount amount, 10 flag.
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
               // A flag of "1" sets descuentaDescuentos; the second line's "S" leaves it false.
               EXPECT_TRUE(l.descuentaDescuentos);
               EXPECT_FALSE(d.Lineas.get_item(1).descuentaDescuentos);
             }},
        // Whole numbers are read whole or refused (WholeNumbersWhoseRest...).
        Caso{"MalformedDatesReadAsNoDate",
             {"L~12  ~n~1,0~u~-3.5~~~~~", "C~111~A~~2024-01-31~1~~~~UY~0"},
             [](const _EDocumento& d) {
               // "12  " reads as 12 because trailing blanks change nothing, "1,0" reads as 1, and
               // the negative price -3.5 is accepted.
               const _ELinea& l = d.Lineas.get_item(0);
               EXPECT_EQ(l.Indicador_de_facturacion, 12);
               EXPECT_DOUBLE_EQ(l.cantidad, 1);
               EXPECT_DOUBLE_EQ(l.precio_unitario, -3.5);
               // The empty Numero field reads as 0, and "2024-01-31" is not YYYYMMDD, so the issue
               // date is left invalid without refusing the file.
               EXPECT_EQ(d.Numero, 0);
               EXPECT_FALSE(d.fecha.isValid());
             }},
        Caso{"RetentionAttachesToItsLine",
             {"L~1~a~1~u~10~10", "L~1~b~1~u~20~20", "Z~R1~2~5.5~20~1.1"},
             [](const _EDocumento& d) {
               // Z field 2 counts L records from 1 in reading order, so 2 attaches the retention
               // to the second line and the first line gets none.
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
              "R~2~UY~211111110012~~Receptor~Dir~Ciudad~Depto~Uruguay", "R~3~AR~~X1~Otro~~~~"},
             [](const _EDocumento& d) {
               // Each A record appends an addendum, and the first is cut from 250 characters to
               // 200. Each O appends an observation, empty ones included. "&#13;" in B and O text
               // becomes a carriage return.
               ASSERT_EQ(d.Adenda.Count(), 2);
               EXPECT_EQ(d.Adenda.get_item(0).Texto.size(), 200);
               EXPECT_EQ(d.ClienteExtendido, QStringList{"cliente\rext"});
               // B carries only its first field here, so the recipient entry is an empty string.
               EXPECT_EQ(d.DestinatarioExtendido, QStringList{""});
               EXPECT_EQ(d.Observaciones, (QStringList{"obs\r2", ""}));
               const _DescuentoRecargo& dr = d.DescuentosRecargos.get_item(0);
               EXPECT_EQ(dr.TipoDescRec, "D");
               EXPECT_EQ(dr.tipo, 1);
               EXPECT_EQ(dr.Glosa, "Desc");
               EXPECT_DOUBLE_EQ(dr.valor, 5.5);
               // D fields: 1 TipoDescRec, 2 tipo, 3 Glosa, 4 valor, 5 IndicadorFacturacion.
               EXPECT_EQ(dr.IndicadorFacturacion, 3);
               ASSERT_EQ(d.Referencias.Count(), 2);
               // The F record with number 0 and a text is marked global; the one numbered 44 with
               // an empty text is not.
               EXPECT_TRUE(d.Referencias.get_item(0).Ref_Global);
               EXPECT_EQ(d.Referencias.get_item(0).texto, "global");
               EXPECT_FALSE(d.Referencias.get_item(1).Ref_Global);
               EXPECT_EQ(d.Referencias.get_item(1).Numero, 44);
               // K fields: 1 Cae_Id, 2 CaeNroDesde, 3 CaeNroHasta, 4 CaeFechaVenc.
               EXPECT_EQ(d.Cae_Id, "90110002");
               EXPECT_EQ(d.CaeNroHasta, 1000);
               // The CAE due date stays the text as given, unlike the dates in the C record.
               EXPECT_EQ(d.CaeFechaVenc, "2030-12-31");
               // PesoBruto is P's second field, kept as text; the third is Bultos.
               EXPECT_EQ(d.PesoBruto, "2");
               // The second R record overwrites every receiver field.
               EXPECT_EQ(d.Tipo_doc_Receptor, 3);
               EXPECT_EQ(d.Pais_Receptor, "AR");
               // The second R has an empty Uruguayan number, which clears the one given by the
               // first R.
               EXPECT_TRUE(d.Nro_doc_Receptor_Uruguayo.isEmpty());
               EXPECT_EQ(d.Nro_doc_Receptor_Extranjero, "X1");
               EXPECT_TRUE(d.Nombre_Pais_Receptor.isEmpty());
             }},
        Caso{"ComplementTakesTheIssuerReadSoFar",
             {"E~211111110012~Emisor~~~~~", "G~3~1234567~Mandante~UY", "T~3~22", "T~2~10", "T~7~99"},
             [](const _EDocumento& d) {
               // G sets Pagos_a_Cuenta and appends a fiscal complement whose RUCEmisor copies the
               // issuer RUT already read, so E comes before G here.
               EXPECT_TRUE(d.Pagos_a_Cuenta);
               const _Complemento_Fiscal& c = d.Complemento_Fiscal.get_item(0);
               EXPECT_EQ(c.RUCEmisor, "211111110012");
               EXPECT_EQ(c.TipoDocMdte, 3);
               EXPECT_EQ(c.DocMdte, "1234567");
               EXPECT_EQ(c.NombreMdte, "Mandante");
               EXPECT_EQ(c.Pais, "UY");
               // T type 3 sets the basic VAT rate and type 2 the minimum rate, both with four
               // decimals (22 gives 220000, 10 gives 100000); type 7 changes neither and is not
               // refused.
               EXPECT_EQ(d.Tasa_basica_iva.raw, 220000);
               EXPECT_EQ(d.Tasa_minima_iva.raw, 100000);
             }}));

// The document is not initialized here; reading the E record alone is enough to reach the
// callback.
TEST(LectorTexto, IssuerRecordAlsoSetsTheEnvelopeRut) {
  _EDocumento doc;
  QString rutSobre;
  TLectorTexto lector(doc, [&](const QString& r) { rutSobre = r; });
  lector.cargo_registro("E~219999830019~X~~~~~");
  EXPECT_EQ(rutSobre, "219999830019");
}

// A retention names its line by the L records read before it; one that names
// no such line refuses the file, naming the record and the field, as any
// other value that does not read.
TEST(LectorTexto, RetentionNamingAMissingLineIsRefused) {
  // Each entry is a file and the exact message expected; an empty message means the file reads.
  struct {
    QStringList lineas;
    QString error;
  } casos[] = {
      {{"Z~R~1~1~1~1"},
       "Error: Registro Z (linea 1), campo 2 (linea): no hay registro L con ese numero antes (hay 0) \"1\""},
      {{"L~1~a~1~u~1~1", "Z~R~0~1~1~1"},
       "Error: Registro Z (linea 2), campo 2 (linea): no hay registro L con ese numero antes (hay 1) \"0\""},
      {{"L~1~a~1~u~1~1", "Z~R~-1~1~1~1"},
       "Error: Registro Z (linea 2), campo 2 (linea): no hay registro L con ese numero antes (hay 1) \"-1\""},
      {{"L~1~a~1~u~1~1", "", "Z~R~2~1~1~1", "L~1~b~1~u~1~1"},
       "Error: Registro Z (linea 3), campo 2 (linea): no hay registro L con ese numero antes (hay 1) \"2\""},
      {{"L~1~a~1~u~1~1", "L~1~b~1~u~1~1", "Z~R~2~1~1~1"}, ""},
  };
  // Besides the message, a refused file must attach no retention at all. The fourth file shows
  // that the blank line is counted (linea 3) and that an L read after the Z does not count for it.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.lineas.join(u'|').toStdString());
    _EDocumento doc;
    doc.inicializo();
    // Built without a callback, which the reader accepts.
    TLectorTexto lector(doc);
    const TResultadoCfe r = lector.cargo_registros(c.lineas);
    EXPECT_EQ(r.mensaje.toStdString(), c.error.toStdString());
    EXPECT_EQ(r.error, c.error.isEmpty() ? TErrorCfe::Ninguno : TErrorCfe::Rechazado);
    int retenciones = 0;
    // Retentions are summed over every line, so one attached to the wrong line still counts.
    for (const _ELinea& l : doc.Lineas) retenciones += l.Retenciones_Percepciones.Count();
    EXPECT_EQ(retenciones, c.error.isEmpty() ? 1 : 0);
  }
}

// A document number the register cannot hold is refused, never saturated
// onto the row of another document.
TEST(LectorTexto, DocumentNumberBeyondTheRangeIsRefused) {
  // The accepted range is symmetric: 2147483647 and -2147483647 read, but -2147483648 is refused
  // even though an int can hold it.
  struct {
    const char* numero;
    const char* error;
  } casos[] = {{"2147483647", ""},
               {"2147483648", "Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango \"2147483648\""},
               {"3000000000", "Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango \"3000000000\""},
               {"99999999999999999999x",
                "Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango \"99999999999999999999x\""},
               {"-2147483647", ""},
               {"-2147483648", "Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango \"-2147483648\""},
               {"-7", ""},
               {"25", ""}};
  for (const auto& c : casos) {
    _EDocumento doc;
    TLectorTexto lector(doc);
    // After a single cargo_registro, the message is read from lector.Error, which is empty when
    // the record is accepted.
    lector.cargo_registro(QStringLiteral("C~111~A~") + c.numero + QStringLiteral("~20240131~1~~~~UY~0"));
    EXPECT_EQ(lector.Error, c.error) << c.numero;
  }
}

// The date count starts at 30 December 1899; a due date below its tenth
// day is no due date.
TEST(LectorTexto, DueDateBelowTenIsTheIssueDate) {
  // The day count is 0 on 18991230 and 9 on 19000108, so both fall back to the issue date;
  // 19000109 is count 10 and is kept; 17520914 is negative and falls back too.
  struct {
    const char* venc;
    QDate esperada;
  } casos[] = {{"", k31Ene},
               {"2024", k31Ene},
               {"18991230", k31Ene},
               {"19000105", k31Ene},
               {"19000108", k31Ene},
               {"17520914", k31Ene},
               {"19000109", QDate(1900, 1, 9)},
               {"20240229", QDate(2024, 2, 29)}};
  for (const auto& c : casos) {
    _EDocumento doc;
    TLectorTexto lector(doc);
    // The due date is appended as field 11; an empty value leaves the record ending in "~".
    lector.cargo_registro(QStringLiteral("C~111~A~1~20240131~2~~~~UY~0~") + c.venc);
    EXPECT_EQ(doc.Fecha_Vencimiento, c.esperada) << c.venc;
  }
}

// An amount is read whole or not at all: text after the number that would
// change its value sets the file aside, naming the record, the field and the
// text; text that changes nothing reads as it always has.
TEST(LectorTexto, AmountsWhoseRestWouldChangeThemRefuseTheFile) {
  // Each file is refused at its first number whose extra text would change the value; the messages
  // quote the field exactly as written, leading blank included.
  struct {
    QStringList lineas;
    QString error;
  } casos[] = {
      {{"L~3~x~38,5~u~1~1"}, "Error: Registro L (linea 1), campo 3 (cantidad): numero no valido \"38,5\""},
      {{"C~111~A~1~20240131~1~~~~UY~0", "L~3~x~1~u~1,234.56~1"},
       "Error: Registro L (linea 2), campo 5 (precio_unitario): numero no valido \"1,234.56\""},
      {{"L~3~x~1~u~1~12a"}, "Error: Registro L (linea 1), campo 6 (Monto_Item): numero no valido \"12a\""},
      {{"L~3~x~1~u~1~1~c~5%"}, "Error: Registro L (linea 1), campo 8 (descuento_porcentaje): numero no valido \"5%\""},
      {{"L~3~x~1~u~1~1~c~0~1.234,00"},
       "Error: Registro L (linea 1), campo 9 (monto_descuento): numero no valido \"1.234,00\""},
      {{"L~3~x~1,000~u~1~1"}, "Error: Registro L (linea 1), campo 3 (cantidad): numero no valido \"1,000\""},
      {{"L~3~x~ 2~u~1~1"}, "Error: Registro L (linea 1), campo 3 (cantidad): numero no valido \" 2\""},
      {{"L~3~x~1e3~u~1~1"}, "Error: Registro L (linea 1), campo 3 (cantidad): numero no valido \"1e3\""},
      {{"L~3~x~-~u~1~1"}, "Error: Registro L (linea 1), campo 3 (cantidad): numero no valido \"-\""},
      {{"C~121~A~1~20240131~1~~~~US~38,5"},
       "Error: Registro C (linea 1), campo 10 (Tipo_cambio): numero no valido \"38,5\""},
      {{"D~D~1~Promo~5,5~3"}, "Error: Registro D (linea 1), campo 4 (valor): numero no valido \"5,5\""},
      {{"L~3~x~1~u~1~1", "Z~R1~1~5,5~20~1.1"}, "Error: Registro Z (linea 2), campo 3 (Tasa): numero no valido \"5,5\""},
      {{"L~3~x~1~u~1~1", "Z~R1~1~5~20x~1.1"},
       "Error: Registro Z (linea 2), campo 4 (MntSujetoaRet): numero no valido \"20x\""},
      {{"L~3~x~1~u~1~1", "Z~R1~1~5~20~1,1"},
       "Error: Registro Z (linea 2), campo 5 (ValRetPerc): numero no valido \"1,1\""},
      // The first refusal is the one told.
      {{"L~3~x~1~u~1~7,5", "L~3~x~2,5~u~1~1"},
       "Error: Registro L (linea 1), campo 6 (Monto_Item): numero no valido \"7,5\""},
      // Nothing that changes the value: trailing blanks, a decimal comma
      // followed by zeros alone, an empty field.
      {{"L~3~x~2   ~u~100,00~100,0~~~", "C~121~A~1~20240131~1~~~~US~38.50  ", "D~D~1~Promo~5,~3", "L~3~x~~u~~"}, ""},
  };
  // Both the message and the Rechazado kind are checked, and Ninguno when the file reads.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.lineas.join(u'|').toStdString());
    _EDocumento doc;
    doc.inicializo();
    TLectorTexto lector(doc);
    const TResultadoCfe r = lector.cargo_registros(c.lineas);
    EXPECT_EQ(r.mensaje.toStdString(), c.error.toStdString());
    EXPECT_EQ(r.error, c.error.isEmpty() ? TErrorCfe::Ninguno : TErrorCfe::Rechazado);
  }

  // Reads again the lines from the last accepted file to check their values as well as their
  // acceptance.
  _EDocumento doc;
  doc.inicializo();
  TLectorTexto lector(doc);
  ASSERT_TRUE(lector.cargo_registros({"L~3~x~2   ~u~100,00~100,0~~~", "C~121~A~1~20240131~1~~~~US~38.50  "}).ok());
  // "2   " reads as 2, "100,00" and "100,0" as 100, and the empty discount field as 0.
  EXPECT_DOUBLE_EQ(doc.Lineas.get_item(0).cantidad, 2);
  EXPECT_DOUBLE_EQ(doc.Lineas.get_item(0).precio_unitario, 100);
  EXPECT_DOUBLE_EQ(doc.Lineas.get_item(0).Monto_Item, 100);
  EXPECT_DOUBLE_EQ(doc.Lineas.get_item(0).descuento_porcentaje, 0);
  // "38.50  " reads as 38.5, which is 385000 with four decimals.
  EXPECT_EQ(doc.Tipo_cambio.raw, 385000);
}

// A whole number the document's field cannot hold, or an amount its fixed
// point cannot, refuses the file rather than being cut to what fits.
TEST(LectorTexto, NumbersBeyondWhatTheFieldHoldsRefuseTheFile) {
  // Each file sets one field just past what it holds, such as 2147483648 for an int or 3000000000
  // for a K number, and expects it refused with "numero fuera de rango".
  struct {
    QStringList lineas;
    QString error;
  } casos[] = {
      {{"C~111~A~1~20240131~99999999999~~~~UY~0"},
       "Error: Registro C (linea 1), campo 5 (Forma_Pago): numero fuera de rango \"99999999999\""},
      {{"C~121~A~1~20240131~1~FOB~2147483648~1~US~1"},
       "Error: Registro C (linea 1), campo 7 (ModVenta): numero fuera de rango \"2147483648\""},
      {{"C~121~A~1~20240131~1~FOB~1~-2147483649~US~1"},
       "Error: Registro C (linea 1), campo 8 (Via_Transp): numero fuera de rango \"-2147483649\""},
      {{"C~121~A~1~20240131~1~~~~US~1000000000000000"},
       "Error: Registro C (linea 1), campo 10 (Tipo_cambio): numero fuera de rango \"1000000000000000\""},
      {{"D~D~3000000000~g~1~3"}, "Error: Registro D (linea 1), campo 2 (tipo): numero fuera de rango \"3000000000\""},
      {{"D~D~1~g~1~3000000000"},
       "Error: Registro D (linea 1), campo 5 (IndicadorFacturacion): numero fuera de rango \"3000000000\""},
      {{"F~111~A~3000000000~"}, "Error: Registro F (linea 1), campo 3 (Numero): numero fuera de rango \"3000000000\""},
      {{"G~3000000000~1~M~UY"},
       "Error: Registro G (linea 1), campo 1 (TipoDocMdte): numero fuera de rango \"3000000000\""},
      {{"R~3000000000~UY~~~~~~~"},
       "Error: Registro R (linea 1), campo 1 (Tipo_doc_Receptor): numero fuera de rango \"3000000000\""},
      {{"L~3000000000~x~1~u~1~1"},
       "Error: Registro L (linea 1), campo 1 (Indicador_de_facturacion): numero fuera de rango \"3000000000\""},
      {{"L~3~x~1" + QString(400, u'9') + "~u~1~1"},
       "Error: Registro L (linea 1), campo 3 (cantidad): numero fuera de rango \"1" + QString(39, u'9') + "\""},
      {{"T~3000000000~22"}, "Error: Registro T (linea 1), campo 1 (tipo): numero fuera de rango \"3000000000\""},
      {{"T~3~3000000000"}, "Error: Registro T (linea 1), campo 2 (tasa): numero fuera de rango \"3000000000\""},
      {{"L~3~x~1~u~1~1", "Z~R~4294967297~1~1~1"},
       "Error: Registro Z (linea 2), campo 2 (linea): numero fuera de rango \"4294967297\""},
      {{"K~9011~3000000000~1~"},
       "Error: Registro K (linea 1), campo 2 (CaeNroDesde): numero fuera de rango \"3000000000\""},
      {{"K~9011~1~3000000000~"},
       "Error: Registro K (linea 1), campo 3 (CaeNroHasta): numero fuera de rango \"3000000000\""},
      // What fits is read.
      {{"C~121~A~2147483647~20240131~2147483647~FOB~-2147483647~1~US~99999999999.9999", "K~9011~1~2147483647~",
        "T~3~2147483647"},
       ""},
  };
  // The 400-digit quantity shows that the quoted text in a message is cut to 40 characters: "1"
  // followed by 39 nines.
  for (const auto& c : casos) {
    // The trace is also cut, to 80 characters, so the long digit string does not flood the output.
    SCOPED_TRACE(c.lineas.join(u'|').left(80).toStdString());
    _EDocumento doc;
    doc.inicializo();
    TLectorTexto lector(doc);
    const TResultadoCfe r = lector.cargo_registros(c.lineas);
    EXPECT_EQ(r.mensaje.toStdString(), c.error.toStdString());
    // Only acceptance is checked here, not which error kind is returned.
    EXPECT_EQ(r.ok(), c.error.isEmpty());
  }
}

// Txt_Entero_Estricto accepts a sign and hexadecimal written with "$" or "0x" ("$1F" gives 31,
// "0x10" gives 16). It refuses empty text, trailing or leading text, a bare "0x", and a value past
// int range.
TEST(LectorTexto, StrictWholeNumbers) {
  struct {
    const char* texto;
    bool ok;
    int valor;
  } casos[] = {{"30", true, 30},   {"-5", true, -5},    {"+7", true, 7},      {"$1F", true, 31},
               {"0x10", true, 16}, {"", false, 0},      {"abc", false, 0},    {"30s", false, 0},
               {" 30", false, 0},  {"0x", false, 0},    {"99999999999", false, 0}};
  for (const auto& c : casos) {
    // Starts at -1 and is compared only on success; what it holds after a refusal is not checked.
    int v = -1;
    EXPECT_EQ(Txt_Entero_Estricto(c.texto, v), c.ok) << c.texto;
    if (c.ok) {
      EXPECT_EQ(v, c.valor) << c.texto;
    }
  }
}

// What a file's records say, read whole or refused: every case is one file;
// an empty error means it reads, and `verifica` (when given) looks at what it
// filled.
struct Lectura {
  // The file's lines and the exact message expected; an empty message means it must read.
  QStringList lineas;
  QString error;
  // Left empty when the case only checks whether the file reads.
  std::function<void(const _EDocumento&)> verifica = {};
};

// Checks the message text and the error kind, then runs verifica only if the file read, so a
// refused file does not run checks against a partly filled document.
void compruebo(const Lectura& c) {
  SCOPED_TRACE(c.lineas.join(u'\n').left(120).toStdString());
  _EDocumento doc;
  doc.inicializo();
  TLectorTexto lector(doc);
  const TResultadoCfe r = lector.cargo_registros(c.lineas);
  EXPECT_EQ(r.mensaje.toStdString(), c.error.toStdString());
  EXPECT_EQ(r.error, c.error.isEmpty() ? TErrorCfe::Ninguno : TErrorCfe::Rechazado);
  if (c.verifica && r.ok()) c.verifica(doc);
}

// An amount is carried as a double, which holds 15 significant digits: one
// whose whole digits and the decimals kept of it (four for amounts and rates,
// three for quantities, six for prices) need more refuses the file rather
// than going out as another amount.
TEST(LectorTexto, AmountsBeyondWhatTheProgramCarriesExactlyRefuseTheFile) {
  // Builds the out-of-range message the reader gives, cutting the quoted text to 40 characters as
  // the reader does.
  const auto fuera = [](const char* registro, int linea, int campo, const char* nombre, const QString& texto) {
    return QStringLiteral("Error: Registro %1 (linea %2), campo %3 (%4): numero fuera de rango \"%5\"")
        .arg(registro)
        .arg(linea)
        .arg(campo)
        .arg(nombre, texto.left(40));
  };
  // Thirty digits, far past what a double holds exactly.
  const QString treinta = "123456789012345678901234567890";
  // Whole digits plus kept decimals must stay within 15. 100000000000 has 12 + 4 = 16 and is
  // refused, while 99999999999.9999 is 11 + 4 = 15 and reads. A quantity 1000000000000 is 13 + 3
  // and a price 1000000000 is 10 + 6, so both are refused.
  const Lectura casos[] = {
      {{"L~3~x~1~u~1~12345678901234567.89"}, fuera("L", 1, 6, "Monto_Item", "12345678901234567.89")},
      {{"L~3~x~1~u~1~" + treinta}, fuera("L", 1, 6, "Monto_Item", treinta)},
      {{"L~3~x~1~u~1~100000000000"}, fuera("L", 1, 6, "Monto_Item", "100000000000")},
      {{"L~3~x~1~u~1~-100000000000.00"}, fuera("L", 1, 6, "Monto_Item", "-100000000000.00")},
      {{"L~3~x~1000000000000~u~1~1"}, fuera("L", 1, 3, "cantidad", "1000000000000")},
      {{"L~3~x~1~u~1000000000~1"}, fuera("L", 1, 5, "precio_unitario", "1000000000")},
      {{"L~3~x~1~u~1~1~c~100000000000"}, fuera("L", 1, 8, "descuento_porcentaje", "100000000000")},
      {{"L~3~x~1~u~1~1~c~0~100000000000"}, fuera("L", 1, 9, "monto_descuento", "100000000000")},
      {{"C~121~A~1~20240131~1~~~~US~100000000000"}, fuera("C", 1, 10, "Tipo_cambio", "100000000000")},
      {{"D~D~1~Promo~100000000000~3"}, fuera("D", 1, 4, "valor", "100000000000")},
      {{"L~3~x~1~u~1~1", "Z~R1~1~100000000000~20~1"}, fuera("Z", 2, 3, "Tasa", "100000000000")},
      {{"L~3~x~1~u~1~1", "Z~R1~1~5~100000000000~1"}, fuera("Z", 2, 4, "MntSujetoaRet", "100000000000")},
      {{"L~3~x~1~u~1~1", "Z~R1~1~5~20~100000000000"}, fuera("Z", 2, 5, "ValRetPerc", "100000000000")},
      // Up to the last digit a double holds, and decimals past those kept,
      // which are rounded as they always were.
      {{"L~3~x~999999999999.999~u~999999999.999999~99999999999.9999~c~99999999999.9999~-99999999999.9999",
        "C~121~A~1~20240131~1~~~~US~99999999999.9999", "D~D~1~Promo~99999999999.9999~3",
        "Z~R1~1~99999999999.9999~99999999999.9999~-99999999999.9999", "L~3~y~1~u~0.1234567890123456789~10.125"},
       ""},
  };
  // Each case gets its own document and reader through compruebo.
  for (const Lectura& c : casos) compruebo(c);
}

// A double quote opens a quoted field only where the field starts with it;
// anywhere else it is text (an inch mark). A quoted field ends at its closing
// quote, which must end the field; a "|" always ends a field, so it cannot
// stand inside quotes.
TEST(LectorTexto, QuotesOpenOnlyAtTheStartOfAField) {
  // Cases that read, whose fields are then checked, come first, followed by the quoting refusals.
  const Lectura casos[] = {
      {{"L~3~Cano PVC 1/2\" x 3m~12~Unid~89.90~1078.80~CAN-12"},
       "",
       [](const _EDocumento& d) {
         const _ELinea& l = d.Lineas.get_item(0);
         // The quote inside the product name is not at the field start, so it is text and the
         // fields after it split as usual.
         EXPECT_EQ(l.nombre_del_producto, "Cano PVC 1/2\" x 3m");
         EXPECT_DOUBLE_EQ(l.cantidad, 12);
         EXPECT_DOUBLE_EQ(l.Monto_Item, 1078.8);
         EXPECT_EQ(l.codigo_producto, "CAN-12");
       }},
      {{"E~\"21~1\"~Tornillos \"El 8\"~\"\"~1~\"Calle 1~2\"~x\"\"~y"},
       "",
       [](const _EDocumento& d) {
         // The quoted RUT keeps its "~", "\"\"" is an empty quoted field, and the quoted address
         // keeps its "~" as well.
         EXPECT_EQ(d.Rut_Emisor, "21~1");
         EXPECT_EQ(d.Nombre_Emisor, "Tornillos \"El 8\"");
         EXPECT_TRUE(d.Nombre_Comercial_Emisor.isEmpty());
         EXPECT_EQ(d.Domicilio_Fiscal, "Calle 1~2");
         EXPECT_EQ(d.Ciudad, "x\"\"");  // not at the start: text
         EXPECT_EQ(d.Departamento, "y");
       }},
      {{"C~111~A~1~20240131~1~~~~UY~0", "L~3~\"Cano PVC 1/2 x 3m~12~Unid~89.90~1078.80"},
       "Error: Registro L (linea 2), campo 2 (nombre_del_producto): comillas sin cerrar "
       "\"\"Cano PVC 1/2 x 3m~12~Unid~89.90~1078.80\""},
      {{"A~\""}, "Error: Registro A (linea 1), campo 1 (Texto): comillas sin cerrar \"\"\""},
      {{"E~1~\"a|b\"~c~d~e~f~g"},
       "Error: Registro E (linea 1), campo 2 (Nombre_Emisor): comillas sin cerrar (\"|\" tambien separa campos) "
       "\"\"a\""},
      {{"E~1~\"Smith \"\"Jr\"\"\"~c~d~e~f~g"},
       "Error: Registro E (linea 1), campo 2 (Nombre_Emisor): texto despues de las comillas \"\"Smith \"\"Jr\"\"\"\""},
      {{"L~3~\"Grande\" caja~1~u~1~1"},
       "Error: Registro L (linea 1), campo 2 (nombre_del_producto): texto despues de las comillas "
       "\"\"Grande\" caja\""},
      {{"O~\"nota\" "}, ""},  // the line's trailing blank is trimmed before the fields are read
  };
  // Each case runs through compruebo with its own document and reader.
  for (const Lectura& c : casos) compruebo(c);
}

// A record carries every field its layout needs (trailing fields a record may
// leave out: B's recipient line, C's due date, L's code, discounts and flag)
// and no non-empty field beyond its layout; empty fields beyond it read as
// they always have. A "|" separates fields too, so one inside a text shows as
// a field too many, named with the reason.
TEST(LectorTexto, RecordsCarryTheFieldsOfTheirLayout) {
  // A complete kind-111 header, extended with empty trailing fields in the last case.
  const QString c = "C~111~A~1~20240131~1~~~~UY~0";
  // An empty field beyond the layout reads unless the record contains a "|": the R record ending
  // in "~" with "|" in its name is refused, while "R~2~UY~21~~N~D~C~D~U~" reads.
  const Lectura casos[] = {
      {{"C~111~A~1203~20240510~2~~~~US~38.5~20240609", "L~3~Cano~12~Unid~89.90"},
       "Error: Registro L (linea 2), campo 6 (Monto_Item): falta el campo; el registro termina en \"89.90\""},
      {{"L"},
       "Error: Registro L (linea 1), campo 2 (nombre_del_producto): falta el campo; el registro termina en \"\""},
      {{"C~111~A~1~20240131~1~~~~UY"},
       "Error: Registro C (linea 1), campo 10 (Tipo_cambio): falta el campo; el registro termina en \"UY\""},
      {{"E~1~2~3~4~5~6"},
       "Error: Registro E (linea 1), campo 7 (Departamento): falta el campo; el registro termina en \"6\""},
      {{"R~2~UY~21~~Nombre~Dir~Ciudad~Depto"},
       "Error: Registro R (linea 1), campo 9 (Nombre_Pais_Receptor): falta el campo; el registro termina en "
       "\"Depto\""},
      {{"D~D~1~Promo~5"},
       "Error: Registro D (linea 1), campo 5 (IndicadorFacturacion): falta el campo; el registro termina en \"5\""},
      {{"F~111~A~1"}, "Error: Registro F (linea 1), campo 4 (texto): falta el campo; el registro termina en \"1\""},
      {{"G~2~44~M"}, "Error: Registro G (linea 1), campo 4 (Pais): falta el campo; el registro termina en \"M\""},
      {{"T~3"}, "Error: Registro T (linea 1), campo 2 (tasa): falta el campo; el registro termina en \"3\""},
      {{"K~9011~1~10"},
       "Error: Registro K (linea 1), campo 4 (CaeFechaVenc): falta el campo; el registro termina en \"10\""},
      {{"P~1~2"}, "Error: Registro P (linea 1), campo 3 (Bultos): falta el campo; el registro termina en \"2\""},
      // A cut retention is refused as cut, not taken as naming line 0.
      {{"L~3~x~1~u~1~1", "Z~R1"},
       "Error: Registro Z (linea 2), campo 2 (linea): falta el campo; el registro termina en \"R1\""},
      {{"L~3~x~1~u~1~1~c~0~0~1~de mas"}, "Error: Registro L (linea 1), campo 11: campo de mas \"de mas\""},
      {{"A~Gracias~por su compra"}, "Error: Registro A (linea 1), campo 2: campo de mas \"por su compra\""},
      {{"A~Precios | IVA incluido"},
       "Error: Registro A (linea 1), campo 2: campo de mas (\"|\" tambien separa campos) \" IVA incluido\""},
      {{"B~a~b~c"}, "Error: Registro B (linea 1), campo 3: campo de mas \"c\""},
      {{"O~a~~b"}, "Error: Registro O (linea 1), campo 3: campo de mas \"b\""},
      {{"R~2~UY~21~~Norte | Hijos~Dir~Ciudad~Depto~Uruguay"},
       "Error: Registro R (linea 1), campo 10: campo de mas (\"|\" tambien separa campos) \"Uruguay\""},
      {{"R~2~UY~21~~Norte | Hijos~Dir~Ciudad~Depto~"},
       "Error: Registro R (linea 1), campo 10: campo de mas (\"|\" tambien separa campos) \"\""},
      // What the layouts let go, and empty fields beyond them.
      {{c + "~~~", "B~solo cliente", "L~3~x~1~u~1~1", "A~", "O", "L~3~y~1~u~1~1~~~~~~", "P~1~2~3~~",
        "R~2~UY~21~~N~D~C~D~U~", "E|1|2|3|4|5|6|7"},
       "",
       [](const _EDocumento& d) {
         // B with only the client field gives an empty recipient entry.
         EXPECT_EQ(d.DestinatarioExtendido, QStringList{""});
         // The second L carries empty fields past its flag and is still read as a line.
         EXPECT_EQ(d.Lineas.Count(), 2);
         // "A~" appends an addendum with empty text.
         EXPECT_EQ(d.Adenda.get_item(0).Texto, "");
         // "O" with no field at all still appends one empty observation.
         EXPECT_EQ(d.Observaciones, QStringList{""});
         // R's empty field after "U" is beyond its layout and is ignored.
         EXPECT_EQ(d.Nombre_Pais_Receptor, "U");
         EXPECT_EQ(d.Departamento, "7");  // "|" as the separator throughout
       }},
  };
  // Each case runs through compruebo with its own document and reader.
  for (const Lectura& caso : casos) compruebo(caso);
}

// Two documents appended into one file are refused, not sent as one.
TEST(LectorTexto, ASecondHeaderRefusesTheFile) {
  _EDocumento doc;
  doc.inicializo();
  TLectorTexto lector(doc);
  const TResultadoCfe r = lector.cargo_registros({"C~111~A~1203~20240510~2~~~~US~38.5~20240609", "L~3~a~1~u~1~1", "",
                                                  "C~111~A~1204~20240510~2~~~~US~38.5~20240609", "L~3~b~1~u~1~1"});
  EXPECT_EQ(
      r.mensaje.toStdString(),
      "Error: Registro C (linea 4), campo 1 (TipoCFE): segundo documento en el archivo (el primero en la linea 1) "
      "\"111\"");
  EXPECT_EQ(doc.Numero, 1203);  // the second header did not overwrite the first
}

// A whole number is read whole, as amounts are: a rest that would change its
// value refuses the file; trailing blanks and an empty field read as before.
TEST(LectorTexto, WholeNumbersWhoseRestWouldChangeThemRefuseTheFile) {
  // The header with %1 in place of Numero, so each case varies only that field.
  const QString c = "C~111~A~%1~20240131~1~~~~UY~0";
  // "37O2" holds a letter, not a digit, and "1.203" is refused rather than read as 1203.
  const Lectura casos[] = {
      {{c.arg("37O2")}, "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \"37O2\""},
      {{c.arg(" 3701")}, "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \" 3701\""},
      {{c.arg("x9")}, "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \"x9\""},
      {{c.arg("12.5")}, "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \"12.5\""},
      {{c.arg("1.203")}, "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \"1.203\""},
      {{c.arg("-")}, "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \"-\""},
      {{"C~111~A~1~20240131~2x~~~~UY~0"}, "Error: Registro C (linea 1), campo 5 (Forma_Pago): numero no valido \"2x\""},
      {{"L~12abc~n~1~u~1~1"},
       "Error: Registro L (linea 1), campo 1 (Indicador_de_facturacion): numero no valido \"12abc\""},
      {{"D~D~1%~Promo~5~3"}, "Error: Registro D (linea 1), campo 2 (tipo): numero no valido \"1%\""},
      {{"F~111~A~12 B~"}, "Error: Registro F (linea 1), campo 3 (Numero): numero no valido \"12 B\""},
      {{"R~RUT~UY~~~~~~~"}, "Error: Registro R (linea 1), campo 1 (Tipo_doc_Receptor): numero no valido \"RUT\""},
      {{"T~3~22%"}, "Error: Registro T (linea 1), campo 2 (tasa): numero no valido \"22%\""},
      {{"L~3~x~1~u~1~1", "Z~R~1.~1~1~1"}, "Error: Registro Z (linea 2), campo 2 (linea): numero no valido \"1.\""},
      {{"K~9011~1~1e3~"}, "Error: Registro K (linea 1), campo 3 (CaeNroHasta): numero no valido \"1e3\""},
      {{"G~2a~1~M~UY"}, "Error: Registro G (linea 1), campo 1 (TipoDocMdte): numero no valido \"2a\""},
      {{c.arg("3701   "), "K~9011~+1~~", "T~2~-7"},
       "",
       [](const _EDocumento& d) {
         // "3701   " reads as 3701 because trailing blanks are dropped.
         EXPECT_EQ(d.Numero, 3701);
         // K's "+1" reads as 1, and its empty CaeNroHasta as 0.
         EXPECT_EQ(d.CaeNroDesde, 1);
         EXPECT_EQ(d.CaeNroHasta, 0);
         // T type 2 with -7 is accepted, giving -7 × 10000 = -70000.
         EXPECT_EQ(d.Tasa_minima_iva.raw, -70000);
       }},
      {{c.arg("")}, "", [](const _EDocumento& d) { EXPECT_EQ(d.Numero, 0); }},  // numbered by the service
  };
  // Each case runs through compruebo with its own document and reader.
  for (const Lectura& caso : casos) compruebo(caso);
}

}  // namespace
