// The window layer's fillers of the configuration's list views, and the
// progress bar of the template saves.

#include "../cfe/ConfigSql.h"
#include "../cfe/RangosCae.h"
#include "TextosItem.h"
#include "app/Llenadores.h"
#include "support/DbFixture.h"

#include <gtest/gtest.h>
#include <QProgressBar>
#include <QTreeWidget>

using ef_config::TAdenda;
using ef_config::TAdendas;
using ef_config::TCae;
using ef_config::TCaes;

namespace {

using config_test::run;

using testapp::row;

// The rows come out in the order the ranges were added, so row 0 is key 2 and row 2 is key 0.
TEST(LlenadoresConfig, CaeRangesShowInTheListView) {
  // As the register gives them back: by kind, then expiry, keys renumbered.
  TCaes leidos;
  // Month 13 makes the expiry date invalid, so column 6 shows empty. The quote in the first field
  // is carried as plain text.
  config_test::agrego(leidos, {2, "90'13", "C", 1, 10, "101", "20240101", "20241301", 1});
  config_test::agrego(leidos, {1, "9012", "B", 1, 99999999, "101", "20240101", "20260630", 0});
  config_test::agrego(leidos, {0, "9011", "A", 123, 5000, "111", "20240101", "20251231", 1});

  QTreeWidget lv;
  // The stale item is cleared by the fill, since the count is 3 and not 4.
  new QTreeWidgetItem(&lv, QStringList{"viejo"});
  cargo_lv(leidos, &lv);
  ASSERT_EQ(lv.topLevelItemCount(), 3);
  // The numbers are right-aligned to a width of seven ("    123"), 99999999 fills all eight
  // characters, and the dates show as dd/MM/yyyy.
  EXPECT_EQ(row(lv.topLevelItem(2)),
            (QStringList{"9011", "A", "    123", "   5000", "111", "01/01/2024", "31/12/2025"}));
  EXPECT_EQ(row(lv.topLevelItem(1)).mid(2, 2), (QStringList{"      1", "99999999"}));
  EXPECT_EQ(row(lv.topLevelItem(0)).value(6), "") << "an invalid date shows empty";
  EXPECT_EQ(lv.topLevelItem(2)->data(0, ef_config::kRolImagen).toInt(), 1);
  EXPECT_EQ(lv.topLevelItem(1)->data(0, ef_config::kRolImagenEstado).toInt(), 1);
}

class LlenadoresConfigDb : public testenv::DbTest {};

TEST_P(LlenadoresConfigDb, AddendumListViewNames) {
  TImpQuery q(db());
  // The MONEDAS table is built here so that currency 2 resolves to "Dolares" through the dataset
  // passed as Monedas.
  run(q, "create table MONEDAS (codigo integer, nombre varchar(40))");
  run(q, "insert into MONEDAS values (2, 'Dolares')");
  TImpQuery qm(db());
  auto monedas = ImpDataSet.CreateDataSet("MONEDAS", qm);

  TAdendas l;
  const auto agrego = [&l](const QString& tipo, int moneda, int pais, int pago) {
    TAdenda& a = l.add();
    a.tipo = tipo;
    a.moneda = moneda;
    a.pais = pais;
    a.pago = pago;
  };
  agrego("111", 2, 0, 1);
  agrego("", 0, 858, 2);
  agrego("101", 0, 0, 0);
  agrego("101", 0, 0, -1);
  QTreeWidget lv;
  ef_config::TNombresAdenda nombres;
  // The kind-name stub prefixes "Tipo ". No country lookup is set, so country 858 shows empty,
  // while a country of 0 shows "---".
  nombres.NombreTipo = [](const QString& t) { return "Tipo " + t; };
  nombres.Monedas = monedas.get();
  cargo_lv(l, &lv, nombres);
  ASSERT_EQ(lv.topLevelItemCount(), 4);
  // Payment 1 shows "Contado" and 2 "Credito", while 0 and -1 both show "---". An empty kind and
  // currency 0 also show "---".
  EXPECT_EQ(row(lv.topLevelItem(0)), (QStringList{"Tipo 111", "Dolares", "---", "Contado"}));
  EXPECT_EQ(row(lv.topLevelItem(1)), (QStringList{"---", "---", "", "Credito"})) << "no country lookup: empty";
  EXPECT_EQ(row(lv.topLevelItem(2)).value(3), "---");
  EXPECT_EQ(row(lv.topLevelItem(3)).value(3), "---");
  EXPECT_EQ(lv.topLevelItem(3)->data(0, ef_config::kRolImagen).toInt(), 3);
}

// The bar follows each template's rows to 100, and the configuration's save
// shows it only while it works, also when the text is refused or the save fails.
TEST_P(LlenadoresConfigDb, TemplateSavesMoveTheBarAndHideIt) {
  TPlantillas p(db());
  TPlantilla& e = p.add();
  e.TipoDoc = "111";
  e.Plantilla = QByteArray(3000, 'x');  // 4000 base64 characters: two rows
  QProgressBar barra;
  // After both rows of the single template are saved, the bar ends at 100.
  salvo(p, &barra);
  EXPECT_EQ(barra.value(), 100);

  __efactConfig cfg(db(), "http://servicio.example");
  TPlantillas catalogo(db());
  cfg.Plantillas = &catalogo;
  QProgressBar otra;
  otra.setValue(0);
  bool visibleDurante = false;
  // The bar's visibility is recorded at each value change, so a true result shows the bar was
  // visible while the save was moving it.
  QObject::connect(&otra, &QProgressBar::valueChanged, [&] { visibleDurante = otra.isVisible(); });
  salvo_plantilla(cfg,
                  "<P><Plantilla><TipoCFE>111</TipoCFE><FR3>" + QString::fromLatin1(QByteArray("f").toBase64()) +
                      "</FR3></Plantilla></P>",
                  &otra);
  EXPECT_TRUE(visibleDurante);
  EXPECT_EQ(otra.value(), 100);
  EXPECT_FALSE(otra.isVisible());
  ASSERT_EQ(catalogo.Count(), 1);

  otra.show();
  // Malformed XML throws nothing here, and the bar is hidden again afterwards.
  salvo_plantilla(cfg, "no es <xml", &otra);
  EXPECT_FALSE(otra.isVisible());
  TImpQuery q(db());
  // Replacing DGI00017 with a one-column table makes the save throw EDatabaseError. The bar is
  // still hidden after the throw.
  run(q, "drop table DGI00017");
  run(q, "create table DGI00017 (id integer)");
  otra.show();
  EXPECT_THROW(salvo_plantilla(cfg, "<P><Plantilla><TipoCFE>182</TipoCFE><FR3>eA==</FR3></Plantilla></P>", &otra),
               EDatabaseError);
  EXPECT_FALSE(otra.isVisible());
}

TRELVANO_DB_SUITE(LlenadoresConfigDb);

}  // namespace
