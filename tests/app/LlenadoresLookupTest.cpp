// The window layer's fillers of the lookup tables' drop-down lists.

#include "../common/LookupDataSetFixture.h"
#include "app/Llenadores.h"

#include <gtest/gtest.h>
#include <QComboBox>

namespace {

QStringList items(const QComboBox& c) {
  QStringList out;
  for (int i = 0; i < c.count(); ++i) out << c.itemText(i) + "=" + c.itemData(i).toString();
  return out;
}

}  // namespace

class LlenadoresLookup : public LookupDataSet {};

TEST_P(LlenadoresLookup, ATableThatDoesNotOpenGivesAnEmptyCombo) {
  TImpQuery q(db());
  auto data = ImpDataSet.CreateDataSet("NO_EXISTE", q, "codigo", true, 4);
  QComboBox combo;
  combo.addItem("viejo");
  cargo_combo_nombre(ImpDataSet, &combo, *data);
  EXPECT_EQ(combo.count(), 0);
}

TEST_P(LlenadoresLookup, CombosAreSortedAndASingleItemIsSelected) {
  TImpQuery q(db());
  auto monedas = ImpDataSet.CreateDataSet("MONEDAS", q, "codigo");
  QComboBox combo;
  cargo_combo_nombre(ImpDataSet, &combo, *monedas);
  EXPECT_EQ(items(combo),
            (QStringList{"Dolares=2", "Dolares duplicado=2", "Pesos=5", "Reales=7", "Reales otra vez=7"}));
  EXPECT_EQ(combo.currentIndex(), -1);
  cargo_combo_codigo(ImpDataSet, &combo, *monedas);
  EXPECT_EQ(combo.count(), 0) << "numeric codes add nothing to the code combo";

  TImpQuery q2(db());
  auto paises = ImpDataSet.CreateDataSet("PAISES", q2);
  paises->Cambio_Nombre_Campo("pais", "codigo");
  paises->Cambio_Nombre_Campo("descripcion", "nombre");
  cargo_combo_nombre(ImpDataSet, &combo, *paises);
  EXPECT_EQ(items(combo), QStringList{"Uruguay=UY"});
  EXPECT_EQ(combo.currentIndex(), 0);
  cargo_combo_codigo(ImpDataSet, &combo, *paises);
  EXPECT_EQ(items(combo), QStringList{"UY="});
  EXPECT_EQ(combo.currentIndex(), 0);
}

TRELVANO_DB_SUITE(LlenadoresLookup);
