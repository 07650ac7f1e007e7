// The window layer's filler of the branch list view and its save.

#include "../cfe/SucursalesDb.h"
#include "TextosItem.h"
#include "app/Llenadores.h"

#include <gtest/gtest.h>
#include <QTreeWidget>

namespace {

using sucursales_test::filas;

const auto fila = testapp::row;

void agrego(QTreeWidget& lv, const QStringList& columnas) { new QTreeWidgetItem(&lv, columnas); }

class LlenadoresSucursales : public SucursalesDb {
 protected:
  // The three branches saved from a list view.
  void salvoTres() {
    QTreeWidget lv;
    lv.setColumnCount(8);
    for (const QStringList& f : sucursales_test::kTres) agrego(lv, f);
    salvo_sucursales(*config, &lv);
  }
};

TEST_P(LlenadoresSucursales, SaveRenumbersFromOneAndLoadShowsTheRows) {
  salvoTres();
  TImpQuery q(db());
  EXPECT_EQ(filas(q),
            QStringList({"1|Centro|C1|T1|5|CAJA1|FACT1|18 de Julio 1234",
                         "2|Pocitos O'Higgins|C2|T2|12|CAJA2|FACT2|Rambla 1", "3|Carrasco|C3|T3|3|CAJA3|FACT3|"}));

  QTreeWidget lv;
  lv.setColumnCount(8);
  agrego(lv, {"viejo"});  // the load replaces what the list held
  cargo_sucursales(*config, &lv);
  ASSERT_EQ(lv.topLevelItemCount(), 3);
  EXPECT_EQ(fila(lv.topLevelItem(1)),
            QStringList({"2", "Pocitos O'Higgins", "C2", "T2", "12", "CAJA2", "FACT2", "Rambla 1"}));
  EXPECT_TRUE(lv.updatesEnabled());

  // Saving the loaded list again keeps it as it is.
  salvo_sucursales(*config, &lv);
  EXPECT_EQ(filas(q).size(), 3);
  EXPECT_EQ(filas(q).value(2), "3|Carrasco|C3|T3|3|CAJA3|FACT3|");
}

TEST_P(LlenadoresSucursales, FailedSaveKeepsEveryOldBranch) {
  salvoTres();
  TImpQuery q(db());
  const QStringList antes = filas(q);

  QTreeWidget lv;
  lv.setColumnCount(8);
  agrego(lv, {"1", "Nueva", "C9", "T9", "8", "A", "B", "Calle"});
  agrego(lv, {"2", "Mala", "C9", "T9", "no es numero", "A", "B", "Calle"});
  EXPECT_THROW(salvo_sucursales(*config, &lv), EConvertError);
  EXPECT_EQ(filas(q), antes);

  // A value the column cannot hold is refused by the engine on PostgreSQL;
  // either way the table is not left short.
  QTreeWidget largo;
  largo.setColumnCount(8);
  agrego(largo, {"1", "Corta", "C", "T", "1", "A", "B", "D"});
  agrego(largo, {"2", QString(60, 'x'), "C", "T", "2", "A", "B", "D"});
  if (isPostgres()) {
    EXPECT_THROW(salvo_sucursales(*config, &largo), EDatabaseError);
    EXPECT_EQ(filas(q), antes);
  }
}

TRELVANO_DB_SUITE(LlenadoresSucursales);

TEST(LlenadoresSucursalesSinBase, NeedADatabase) {
  __efactConfig sinBase;
  QTreeWidget lv;
  EXPECT_THROW(cargo_sucursales(sinBase, &lv), std::logic_error);
  EXPECT_THROW(salvo_sucursales(sinBase, &lv), std::logic_error);
}

}  // namespace
