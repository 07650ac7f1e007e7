#include "CatalogosDb.h"
#include "cfe/efactura_indicadores.h"
#include "support/DbFixture.h"

#include <gtest/gtest.h>

using namespace catalogos;

class IndicadoresCatalogo : public testenv::DbTest {};

TEST_P(IndicadoresCatalogo, NewDatabaseHoldsSixteenIndicatorsAndThreeRates) {
  _EIndicadores_facturacion ind(db());
  const QStringList indicadores = Filas(db(), QStringLiteral("select codigo, activo, texto from DGI00012"));
  ASSERT_EQ(indicadores.size(), 16);
  EXPECT_TRUE(indicadores.contains(QStringLiteral("2|1|GRAVADO IVA TASA MÍNIMA")));
  EXPECT_TRUE(indicadores.contains(QStringLiteral("10|1|EXPORTACIÓN Y ASIMILADAS")));
  EXPECT_TRUE(indicadores.contains(QStringLiteral("3|1|GRAVADO IVA TASA BASICA")));
  EXPECT_TRUE(indicadores.contains(
      QStringLiteral("16|1|CONTRIBUYENTE CON OBLIGACION IVA MINIMO, MONOTRIBUTO O MONOTRIBUTO MIDES")));
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select codigo, orden, desde, hasta, tasa from DGI00013"))),
            L(QStringList{"1|0|20100101|20500101|0", "2|0|20100101|20500101|10", "3|0|20100101|20500101|22"}));

  EXPECT_EQ(ind.doy_codigo(QStringLiteral("3: GRAVADO IVA TASA BASICA")), 3);
  EXPECT_EQ(ind.doy_codigo(QStringLiteral("GRAVADO IVA TASA BASICA")), 0);

  ind.texto = QStringLiteral("antes");
  EXPECT_EQ(ind.doy_nombre(99), QString());
  EXPECT_EQ(ind.texto, QStringLiteral("antes"));
  EXPECT_EQ(ind.doy_nombre(1), QStringLiteral("1: EXENTO DE IVA"));
  EXPECT_EQ(ind.texto, QStringLiteral("1: EXENTO DE IVA"));
  EXPECT_TRUE(ind.esta_activo(13));
  EXPECT_FALSE(ind.esta_activo(4));
  EXPECT_FALSE(ind.esta_activo(99));
}

TEST_P(IndicadoresCatalogo, RatesByDateAtThePeriodBoundaries) {
  _EIndicadores_facturacion ind(db());
  struct Caso {
    int cod;
    QDate dia;
    double tasa;
  };
  const Caso casos[] = {
      {3, QDate(2009, 12, 31), 0},  {3, QDate(2010, 1, 1), 22}, {3, QDate(2024, 2, 29), 22},
      {3, QDate(2050, 1, 1), 22},   {3, QDate(2050, 1, 2), 0},  {2, QDate(2009, 12, 31), 0},
      {2, QDate(2010, 1, 1), 10},   {2, QDate(2050, 1, 1), 10}, {2, QDate(2050, 1, 2), 0},
      {1, QDate(2020, 6, 1), 0},    {4, QDate(2020, 6, 1), 0},  {3, QDate(), 22},
      {2, QDate(), 10},             {99, QDate(), 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.cod) + " " + c.dia.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(ind.doy_tasa(c.cod, c.dia), c.tasa);
  }

  // A later rate row wins when no date is given, whatever its period; on a
  // day two periods share, the one that starts first wins.
  Sql(db(), QStringLiteral("insert into DGI00013 values (3,1,'20300101','20601231',23)"));
  EXPECT_EQ(ind.doy_tasa(3, QDate()), 23);
  EXPECT_EQ(ind.doy_tasa(3, QDate(2040, 5, 5)), 22);
  EXPECT_EQ(ind.doy_tasa(3, QDate(2050, 1, 2)), 23);
  EXPECT_EQ(ind.doy_tasa(3, QDate(2029, 12, 31)), 22);
}

TEST_P(IndicadoresCatalogo, OlderTableGetsTheNewIndicatorsOnce) {
  // An indicator table from before the codes 13 to 16, and no rate table.
  Sql(db(), QStringLiteral("create table DGI00012 (codigo integer, texto varchar(100), activo integer)"));
  Sql(db(), QStringLiteral("create unique index DGI00012PX on DGI00012 (codigo)"));
  Sql(db(), QStringLiteral("insert into DGI00012 values (1,'EXENTO DE IVA',1)"));
  Sql(db(), QStringLiteral("insert into DGI00012 values (14,'propio',0)"));
  { _EIndicadores_facturacion ind(db()); }
  const QStringList despues = Filas(db(), QStringLiteral("select * from DGI00012"));
  QStringList esperadas{"1|EXENTO DE IVA|1", "13|NO CONTRIBUYENTES|1", "14|propio|0", "15|CONTRIBUYENTE IMEBA|1",
                        "16|CONTRIBUYENTE CON OBLIGACION IVA MINIMO, MONOTRIBUTO O MONOTRIBUTO MIDES|1"};
  std::sort(esperadas.begin(), esperadas.end());
  EXPECT_EQ(L(despues), L(esperadas));
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00013")), 3);
  { _EIndicadores_facturacion ind(db()); }
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select * from DGI00012"))), L(despues));
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00013")), 3);
}

TEST_P(IndicadoresCatalogo, FailedCreationLeavesNoHalfSeededTable) {
  // An index of that name elsewhere makes the third creation statement fail.
  Sql(db(), QStringLiteral("create table OTRA (x integer)"));
  Sql(db(), QStringLiteral("create index DGI00012X01 on OTRA (x)"));
  EXPECT_THROW(_EIndicadores_facturacion ind(db()), EDatabaseError);
  EXPECT_THROW(Cuenta(db(), QStringLiteral("DGI00012")), EDatabaseError);
  Sql(db(), QStringLiteral("drop table OTRA"));
  { _EIndicadores_facturacion ind(db()); }
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00012")), 16);
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00013")), 3);
}

TEST_P(IndicadoresCatalogo, SaveIsAllOrNothing) {
  _EIndicadores_facturacion ind(db());
  ind.inicializar();
  ind.texto = QStringLiteral("NUEVO");
  ind.activo = 1;
  ASSERT_TRUE(ind.salvo());
  EXPECT_EQ(ind.codigo, 17);
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select * from DGI00012 where codigo=17"))), L(QStringList{"17|NUEVO|1"}));

  // A text no statement can carry: no code is reserved and nothing changes.
  ind.inicializar();
  ind.texto = QStringLiteral("mal") + QChar(0);
  EXPECT_FALSE(ind.salvo());
  EXPECT_EQ(ind.codigo, 0);
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00012")), 17);

  ASSERT_TRUE(ind.cargo(17));
  ind.texto = QStringLiteral("O'Neill");
  ind.activo = 0;
  ASSERT_TRUE(ind.salvo());
  EXPECT_EQ(ind.codigo, 17);
  ind.inicializar();
  ASSERT_TRUE(ind.cargo(17));
  EXPECT_EQ(ind.texto, QStringLiteral("O'Neill"));
  EXPECT_EQ(ind.activo, 0);
  EXPECT_FALSE(ind.cargo(99));
  EXPECT_EQ(ind.codigo, 17);

  ind.set_activo(17, true);
  EXPECT_TRUE(ind.esta_activo(17));
  Sql(db(), QStringLiteral("drop table DGI00012"));
  ind.codigo = 17;
  EXPECT_FALSE(ind.salvo());
  EXPECT_THROW(ind.set_activo(17, false), EDatabaseError);
  EXPECT_THROW(ind.doy_nombre(1), EDatabaseError);
}

TEST_P(IndicadoresCatalogo, ValidityAndTheListOfTodaysRates) {
  _EIndicadores_facturacion ind(db());
  QDateTime ahora(QDate(2050, 1, 1), QTime(0, 0));
  ind.Reloj = [&] { return ahora; };
  ind.desde = QDateTime(QDate(2010, 1, 1), QTime(0, 0));
  ind.hasta = QDateTime(QDate(2050, 1, 1), QTime(0, 0));
  EXPECT_TRUE(ind.esta_valido());
  ahora = QDateTime(QDate(2050, 1, 1), QTime(0, 0, 1));
  EXPECT_FALSE(ind.esta_valido());
  ahora = QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59));
  EXPECT_FALSE(ind.esta_valido());
}

TRELVANO_DB_SUITE(IndicadoresCatalogo);
