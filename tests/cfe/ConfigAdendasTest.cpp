#include "cfe/ef_config_adendas.h"
#include "common/Obj_DataSet.h"
#include "ConfigSql.h"
#include "RangosCae.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using ef_config::TAdenda;
using ef_config::TAdendas;
using ef_config::TCae;
using ef_config::TCaes;

namespace {

using config_test::column;
using config_test::run;

TAdenda& agrego(TAdendas& l, const QString& tipo, int moneda, int pais, int pago, const QStringList& texto = {}) {
  TAdenda& a = l.add();
  a.tipo = tipo;
  a.moneda = moneda;
  a.pais = pais;
  a.pago = pago;
  a.texto = texto;
  return a;
}

}  // namespace

// ---- the choice of a document's addendum ----

TEST(ConfigAdendaChoice, BestScoreWinsEarlierOnTies) {
  struct Adenda {
    QString tipo;
    int moneda, pais, pago;
  };
  struct Case {
    const char* name;
    QList<Adenda> adendas;
    QString tipo;
    int moneda, pais, pago;
    int expected;  // index, -1 for none
  };
  const QList<Case> cases = {
      {"kind beats currency (5 > 4)", {{"111", 0, 0, -1}, {"", 2, 0, -1}}, "111", 2, 858, 1, 0},
      {"blank kind and currency 2 when the kind differs", {{"111", 0, 0, -1}, {"", 2, 0, -1}}, "101", 2, 858, 1, 1},
      {"every addendum has a factor 0", {{"111", 0, 0, -1}, {"", 3, 0, -1}}, "101", 2, 858, 1, -1},
      {"equal scores: the earlier", {{"", 0, 858, -1}, {"", 0, 858, -1}}, "111", 1, 858, 1, 0},
      {"full match 120 beats 5*4*3", {{"111", 2, 858, -1}, {"111", 2, 858, 2}}, "111", 2, 858, 2, 1},
      {"a blank kind matches any kind", {{"   ", 0, 0, -1}}, "182", 1, 1, 1, 0},
      {"stored payment 0 matches no form", {{"111", 0, 0, 0}}, "111", 0, 0, 1, -1},
      {"stored payment 0 matches form 0", {{"111", 0, 0, 0}}, "111", 0, 0, 0, 0},
      {"country differs", {{"", 0, 76, -1}}, "111", 1, 858, 1, -1},
      {"no addenda", {}, "111", 1, 858, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAdendas l;
    for (const Adenda& a : c.adendas) agrego(l, a.tipo, a.moneda, a.pais, a.pago);
    const TAdenda* chosen = l.elijo(c.tipo, c.moneda, c.pais, c.pago);
    if (c.expected < 0) {
      EXPECT_EQ(chosen, nullptr);
    } else {
      EXPECT_EQ(chosen, &l.get_item(c.expected));
    }
  }
}

TEST(ConfigAdendaText, StoredFormEscapesBreaksAndCutsAt200) {
  EXPECT_EQ(ef_config::piezas_Adenda({"  uno", "dos", ""}), QStringList{"uno&#13;&#10;dos"});
  EXPECT_TRUE(ef_config::piezas_Adenda({}).isEmpty());
  EXPECT_TRUE(ef_config::piezas_Adenda({"", " "}).isEmpty());
  EXPECT_EQ(ef_config::texto_Adenda("a&#13;&#10;&#13;&#10;b&#10;c&#13;"), (QStringList{"a", "", "b", "c"}));

  const QStringList piezas = ef_config::piezas_Adenda({QString(450, QChar(u'ñ'))});
  ASSERT_EQ(piezas.size(), 3);
  EXPECT_EQ(piezas[0].size(), 200);
  EXPECT_EQ(piezas[2].size(), 50);
  // A character outside the basic plane at the cut moves to the next piece whole.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QStringList conPar = ef_config::piezas_Adenda({QString(199, u'x') + emoji + "z"});
  ASSERT_EQ(conPar.size(), 2);
  EXPECT_EQ(conPar[0], QString(199, u'x'));
  EXPECT_EQ(conPar[1], emoji + "z");
}

// ---- the lists on both engines ----

class ConfigListas : public testenv::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    TImpQuery q(db());
    run(q, "create table DGI00014 (codigo integer, tipo varchar(3), pais integer, pago integer, moneda integer)");
    run(q, "create table DGI00015 (codigoAdenda integer, orden integer, texto varchar(200))");
    run(q,
        "create table DGI00005 (id integer, id_DGI varchar(50), serie varchar(3), nro_inicio integer, "
        "nro_fin integer, tipo_documento varchar(3), desde varchar(8), hasta varchar(8), activo integer)");
  }
};

TEST_P(ConfigListas, AddendumTextsRoundTripAcrossThePieceBoundary) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  struct Case {
    const char* name;
    QStringList texto;
  };
  const QList<Case> cases = {
      {"two lines", {"Gracias por su compra", "Vuelva pronto"}},
      {"break entity cut by the boundary", {QString(197, u'a') + "é", "línea dos: ñandú"}},
      {"break right at the boundary", {QString(199, u'ó'), "después"}},
      {"accents on both sides", {QString(198, u'x') + "áéíóú", "ÁÉÍÓÚ ü"}},
      {"blank line kept, apostrophes", {"O'Higgins 1234", "", "l'été d'Éva"}},
      {"outside the basic plane at the cut", {QString(199, u'x') + emoji, "fin"}},
      {"long single line", {QString(450, u'ç')}},
      {"empty", {}},
  };
  TAdendas l;
  for (const Case& c : cases) agrego(l, "111", 0, 0, -1, c.texto);
  TImpQuery q(db());
  l.salvo(q, db());

  EXPECT_EQ(column(q, "select count(*) from DGI00015 where codigoAdenda = 7").value(0), "0")
      << "an empty text stores no row";
  for (const QString& largo : column(q, "select texto from DGI00015")) EXPECT_LE(largo.size(), 200);

  TAdendas leidas;
  leidas.cargo(q);
  ASSERT_EQ(leidas.Count(), cases.size());
  for (int i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The list is read in table order; find the row by its renumbered key.
    const TAdenda* a = nullptr;
    for (const TAdenda& x : leidas)
      if (x.codigo == i) a = &x;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->texto, cases[i].texto);
    EXPECT_EQ(a->tipo, "111");
    EXPECT_EQ(a->pago, -1);
  }
}

TEST_P(ConfigListas, AFailedSaveKeepsTheOldRowsAndRaises) {
  TImpQuery q(db());
  TAdendas l;
  agrego(l, "101", 2, 858, 1, {"vieja"});
  l.salvo(q, db());
  TCaes caes;
  TCae& c = caes.add();
  c.idDGI = "90110001";
  c.tipoDocumento = "111";
  caes.salvo(q, db());

  TAdendas nueva;
  agrego(nueva, "111", 0, 0, -1, {"primera"});
  agrego(nueva, "112", 0, 0, -1, {QStringLiteral("con ") + QChar(0) + "nulo"});
  EXPECT_THROW(nueva.salvo(q, db()), EDatabaseError);
  TAdendas leidas;
  leidas.cargo(q);
  ASSERT_EQ(leidas.Count(), 1);
  EXPECT_EQ(leidas.get_item(0).tipo, "101");
  EXPECT_EQ(leidas.get_item(0).texto, QStringList{"vieja"});

  TCaes otros;
  otros.add().idDGI = "1";
  otros.add().serie = QStringLiteral("A") + QChar(0);
  QStringList registrados;
  EXPECT_THROW(otros.salvo(q, db(), [&](const QString& t) { registrados << t; }), EDatabaseError);
  EXPECT_TRUE(registrados.isEmpty());
  TCaes leidos;
  leidos.cargo(q);
  ASSERT_EQ(leidos.Count(), 1);
  EXPECT_EQ(leidos.get_item(0).idDGI, "90110001");

  // The connection is usable afterwards: a good save goes through.
  l.salvo(q, db());
  leidas.cargo(q);
  EXPECT_EQ(leidas.Count(), 1);
}

TEST_P(ConfigListas, CaeRangesRoundTripByKindAndExpiry) {
  TCaes caes;
  config_test::agrego(caes, {99, "9011", "A", 123, 5000, "111", "20240101", "20251231", 1});
  config_test::agrego(caes, {99, "9012", "B", 1, 99999999, "101", "20240101", "20260630", 0});
  config_test::agrego(caes, {99, "90'13", "C", 1, 10, "101", "20240101", "20241301", 1});
  TImpQuery q(db());
  QStringList registrados;
  caes.salvo(q, db(), [&](const QString& t) { registrados << t; });
  EXPECT_EQ(registrados, (QStringList{"111", "101", "101"}));

  TCaes leidos;
  leidos.cargo(q);
  ASSERT_EQ(leidos.Count(), 3);
  // By kind, then expiry.
  EXPECT_EQ(leidos.get_item(0).idDGI, "90'13");
  EXPECT_EQ(leidos.get_item(1).idDGI, "9012");
  EXPECT_EQ(leidos.get_item(2).idDGI, "9011");
  EXPECT_EQ(leidos.get_item(2).id, 0) << "keys renumbered in list order";
  EXPECT_EQ(leidos.get_item(1).nroFin, 99999999);
}

TEST_P(ConfigListas, KindSeedingOfTheKnownKinds) {
  TImpQuery q(db());
  EXPECT_NO_THROW(TCaes::agrego_tipos_de_documentos_DGI("111", q)) << "a refused insert is ignored";
  run(q, "create table DGI00009 (codigo varchar(3), nombre varchar(100), nombreImpr varchar(100), tag varchar(20), "
         "tipo varchar(1), rut integer, ambiente integer)");
  TCaes::agrego_tipos_de_documentos_DGI("R00", q);
  TCaes::agrego_tipos_de_documentos_DGI("182", q);
  TCaes::agrego_tipos_de_documentos_DGI("132", q);
  EXPECT_EQ(column(q, "select codigo || '|' || nombre || '|' || nombreImpr || '|' || tag || '|' || tipo || '|' || "
                      "rut || '|' || ambiente from DGI00009 order by codigo"),
            (QStringList{"132|NC de E-Ticket venta por cuenta Ajena|NC de E-Ticket venta por cuenta Ajena|eTck|C|0|1",
                         "182|E-Resguardo|E-Resguardo|eResg|G|1|1"}));
}

TRELVANO_DB_SUITE(ConfigListas);
