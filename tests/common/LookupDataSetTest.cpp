#include "LookupDataSetFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

void run(TImpQuery& q, const QString& sql) {
  q.Close();
  q.SQL() = QStringList{sql};
  ASSERT_TRUE(q.ExecSQL()) << sql.toStdString();
}

}  // namespace

// The display text of a name carries the code, zero-filled to the width
// given; a lookup by name accepts that text or the bare name.
TEST_P(LookupDataSet, NamesWithCodesAndLookupsByEitherText) {
  struct Case {
    bool cod;
    int largo;
    QString nombre;  // NOMBRE of code 5
  };
  for (const Case& c : {Case{true, 4, "0005 - Pesos"}, Case{true, 0, "5 - Pesos"}, Case{false, 4, "Pesos"}}) {
    SCOPED_TRACE(c.nombre.toStdString());
    TImpQuery q(db());
    auto data = ImpDataSet.CreateDataSet("MONEDAS", q, "codigo", c.cod, c.largo);
    ASSERT_TRUE(data->activa());
    EXPECT_EQ(data->Query(), "select * from MONEDAS\r\norder by codigo");
    EXPECT_EQ(ImpDataSet.doy_nombre(5, *data), c.nombre);
    EXPECT_EQ(ImpDataSet.doy_nombre(QStringLiteral("5"), *data), c.nombre);
    EXPECT_EQ(ImpDataSet.doy_codigo(c.nombre, *data), 5);
    EXPECT_EQ(ImpDataSet.doy_codigo("Pesos", *data), 5);
    EXPECT_EQ(ImpDataSet.doy_codigo_String("Pesos", *data), "5");
    EXPECT_EQ(ImpDataSet.doy_codigo("pesos", *data), 0) << "letter case counts";
  }
}

TEST_P(LookupDataSet, FirstRecordWinsAndColumnByColumn) {
  TImpQuery q(db());
  auto data = ImpDataSet.CreateDataSet("MONEDAS", q, "codigo, nombre", false, 0, "codigo < 9");
  ASSERT_TRUE(data->activa());
  EXPECT_EQ(data->Query(), "select * from MONEDAS\r\nwhere codigo < 9\r\norder by codigo, nombre");
  EXPECT_EQ(ImpDataSet.doy_nombre(2, *data), "Dolares");
  EXPECT_EQ(ImpDataSet.doy_nombre(3, *data), "");
  EXPECT_EQ(ImpDataSet.Doy_Valor_Str("codigo", "simbolo", 2, *data), "U$S");
  // An empty result does not end the scan: the next match answers.
  EXPECT_EQ(ImpDataSet.Doy_Valor_Str("codigo", "simbolo", 7, *data), "R$");
  EXPECT_EQ(ImpDataSet.Doy_Valor_Str("SIMBOLO", "nombre", QStringLiteral("R$"), *data), "Reales otra vez");
  EXPECT_EQ(ImpDataSet.Doy_Valor_Int("simbolo", "codigo", QStringLiteral("$"), *data), 5);
  EXPECT_EQ(ImpDataSet.Doy_Valor_Int("codigo", "codigo", 7, *data), 7);
  // Text that is no number read as one raises; a column that is not there
  // never matches.
  EXPECT_THROW(ImpDataSet.Doy_Valor_Int("simbolo", "codigo", 1, *data), EConvertError);
  EXPECT_THROW(ImpDataSet.Doy_Valor_Str("simbolo", "nombre", 1, *data), EConvertError);
  EXPECT_THROW(ImpDataSet.Doy_Valor_Int("simbolo", "nombre", QStringLiteral("$"), *data), EConvertError);
  EXPECT_EQ(ImpDataSet.Doy_Valor_Str("falta", "nombre", 5, *data), "");
}

TEST_P(LookupDataSet, RenamedColumnsAndUnmappedNames) {
  TImpQuery q(db());
  auto data = ImpDataSet.CreateDataSet("PAISES", q);
  ASSERT_TRUE(data->activa());
  data->First();
  EXPECT_FALSE(data->FieldByName("codigo").has_value());
  EXPECT_EQ(ImpDataSet.doy_nombre(QStringLiteral("UY"), *data), "");

  EXPECT_TRUE(ImpDataSet.Cambio_Nombre_Campo("pais", "codigo", *data));
  EXPECT_TRUE(data->Cambio_Nombre_Campo("Descripcion", "Nombre"));
  EXPECT_FALSE(data->Cambio_Nombre_Campo("falta", "otro"));
  EXPECT_EQ(data->campos.Doy_Nombre("codigo"), "PAIS");
  EXPECT_EQ(ImpDataSet.doy_nombre(QStringLiteral("UY"), *data), "Uruguay");
  EXPECT_EQ(ImpDataSet.doy_codigo_String("Uruguay", *data), "UY");
  // A text code read as an integer is an error, not 0 or no name.
  EXPECT_THROW(ImpDataSet.doy_codigo("Uruguay", *data), EConvertError);
  EXPECT_THROW(ImpDataSet.doy_nombre(5, *data), EConvertError);
  EXPECT_THROW(ImpDataSet.Doy_Valor_Int("nombre", "codigo", QStringLiteral("Uruguay"), *data), EConvertError);
}

TEST_P(LookupDataSet, ATableThatDoesNotOpenAnswersDefaults) {
  TImpQuery q(db());
  auto data = ImpDataSet.CreateDataSet("NO_EXISTE", q, "codigo", true, 4);
  EXPECT_FALSE(data->activa());
  EXPECT_FALSE(data->FieldByName("codigo").has_value());
  EXPECT_FALSE(data->Cambio_Nombre_Campo("codigo", "x"));
  EXPECT_EQ(ImpDataSet.doy_codigo("Pesos", *data), 0);
  EXPECT_EQ(ImpDataSet.doy_codigo_String("Pesos", *data), "");
  EXPECT_EQ(ImpDataSet.doy_nombre(5, *data), "");
  EXPECT_EQ(ImpDataSet.doy_nombre(QStringLiteral("5"), *data), "");
  EXPECT_EQ(ImpDataSet.Doy_Valor_Int("codigo", "codigo", 5, *data), 0);
  EXPECT_EQ(ImpDataSet.Doy_Valor_Str("codigo", "nombre", 5, *data), "");
  EXPECT_TRUE(ImpDataSet.filas_combo_nombre(*data).isEmpty());
}

// Each dataset keeps its own code column: loading another table later does
// not change how the first one is refilled when its table changed.
TEST_P(LookupDataSet, AReloadUsesTheDatasetsOwnCodeColumn) {
  TImpQuery w(db());
  run(w, "create table RUBROS (id integer, nombre varchar(40))");
  run(w, "insert into RUBROS values (3, 'Bebidas')");

  TImpQuery q(db());
  auto rubros = ImpDataSet.CreateDataSet("RUBROS", q, "id", true, 2, {}, "id");
  EXPECT_EQ(ImpDataSet.CodigoField(), "id");
  TImpQuery q2(db());
  auto monedas = ImpDataSet.CreateDataSet("MONEDAS", q2, "codigo", true, 0);
  EXPECT_EQ(ImpDataSet.CodigoField(), "codigo");
  EXPECT_EQ(rubros->CodigoField(), "id");

  run(w, "insert into RUBROS values (4, 'Almacen')");
  q.setValidarUpdate(true);  // the table's change stamp is newer than the load
  ASSERT_TRUE(rubros->Cambio_Nombre_Campo("id", "codigo"));
  EXPECT_EQ(ImpDataSet.doy_nombre(QStringLiteral("4"), *rubros), "04 - Almacen");
  EXPECT_EQ(ImpDataSet.doy_nombre(QStringLiteral("3"), *rubros), "03 - Bebidas");
  EXPECT_EQ(ImpDataSet.doy_nombre(5, *monedas), "5 - Pesos");
}

// A code beyond the integer range is not some other code: read as an
// integer it raises, as any code that is not an integer does.
TEST_P(LookupDataSet, ACodeBeyondTheIntegerRangeRaises) {
  TImpQuery w(db());
  run(w, "create table GRANDES (codigo bigint, nombre varchar(20))");
  run(w, "create table GRANDES_TXT (codigo varchar(20), nombre varchar(20))");
  for (const char* codigo : {"4294967301", "-4294967291", "2147483648", "-2147483649"}) {
    SCOPED_TRACE(codigo);
    for (const char* tabla : {"GRANDES", "GRANDES_TXT"}) {
      SCOPED_TRACE(tabla);
      run(w, QStringLiteral("delete from %1 where 1=1").arg(tabla));
      const QString valor = QString::fromLatin1(tabla) == "GRANDES" ? codigo : QStringLiteral("'%1'").arg(codigo);
      run(w, QStringLiteral("insert into %1 values (%2, 'Fuera')").arg(tabla, valor));
      run(w, QStringLiteral("insert into %1 values (5, 'Cinco')").arg(tabla));
      TImpQuery q(db());
      auto data = ImpDataSet.CreateDataSet(tabla, q, "nombre desc");
      ASSERT_TRUE(data->activa());
      EXPECT_THROW(ImpDataSet.doy_nombre(5, *data), EConvertError);
      EXPECT_THROW(ImpDataSet.doy_codigo("Fuera", *data), EConvertError);
      EXPECT_THROW(ImpDataSet.Doy_Valor_Int("nombre", "codigo", QStringLiteral("Fuera"), *data), EConvertError);
      EXPECT_EQ(ImpDataSet.doy_codigo_String("Fuera", *data), codigo);
    }
  }
  // The ends of the range are codes like any other.
  run(w, "delete from GRANDES where 1=1");
  run(w, "insert into GRANDES values (2147483647, 'Mayor')");
  run(w, "insert into GRANDES values (-2147483648, 'Menor')");
  TImpQuery q(db());
  auto data = ImpDataSet.CreateDataSet("GRANDES", q, "nombre");
  EXPECT_EQ(ImpDataSet.doy_nombre(2147483647, *data), "Mayor");
  EXPECT_EQ(ImpDataSet.doy_codigo("Menor", *data), -2147483647 - 1);
}

TRELVANO_DB_SUITE(LookupDataSet);

TEST(LookupCampos, LastMappingWinsAndIndexesAreChecked) {
  TCampos campos;
  campos.add() = TCampo{"CODIGO", "ID", ftUnknown, 0};
  campos.add() = TCampo{"CODIGO", "PAIS", ftUnknown, 0};
  EXPECT_EQ(campos.Doy_Nombre("Codigo"), "PAIS");
  EXPECT_EQ(campos.Doy_Nombre("nombre"), "");
  EXPECT_THROW(campos.get_item(2), std::out_of_range);
  EXPECT_THROW(campos.get_item(-1), std::out_of_range);

  TImpClientDataset vacio;
  EXPECT_EQ(vacio.campos.Count(), 0);
  EXPECT_FALSE(vacio.activa());
  EXPECT_EQ(vacio.CodigoField(), "codigo");
}
