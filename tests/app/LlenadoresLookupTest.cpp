// The window layer's fillers of the lookup tables' drop-down lists.

#include "../common/LookupDataSetFixture.h"
#include "app/Llenadores.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLocale>

namespace {

// Renders each item as "text=data", so one comparison checks both the labels and the codes.
QStringList items(const QComboBox& c) {
  QStringList out;
  for (int i = 0; i < c.count(); ++i) out << c.itemText(i) + "=" + c.itemData(i).toString();
  return out;
}

}  // namespace

class LlenadoresLookup : public LookupDataSet {};

TEST_P(LlenadoresLookup, ATableThatDoesNotOpenGivesAnEmptyCombo) {
  TImpQuery q(db());
  // The table NO_EXISTE is never created, so the fill clears the stale item and adds nothing.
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
  // Duplicate codes are kept and the items are sorted by name. With five items, none is selected.
  EXPECT_EQ(items(combo),
            (QStringList{"Dolares=2", "Dolares duplicado=2", "Pesos=5", "Reales=7", "Reales otra vez=7"}));
  EXPECT_EQ(combo.currentIndex(), -1);
  cargo_combo_codigo(ImpDataSet, &combo, *monedas);
  EXPECT_EQ(combo.count(), 0) << "numeric codes add nothing to the code combo";

  TImpQuery q2(db());
  auto paises = ImpDataSet.CreateDataSet("PAISES", q2);
  // The PAISES columns are renamed to codigo and nombre for the fillers. Its single row is
  // selected at index 0, and in the code combo it carries empty data ("UY=").
  paises->Cambio_Nombre_Campo("pais", "codigo");
  paises->Cambio_Nombre_Campo("descripcion", "nombre");
  cargo_combo_nombre(ImpDataSet, &combo, *paises);
  EXPECT_EQ(items(combo), QStringList{"Uruguay=UY"});
  EXPECT_EQ(combo.currentIndex(), 0);
  cargo_combo_codigo(ImpDataSet, &combo, *paises);
  EXPECT_EQ(items(combo), QStringList{"UY="});
  EXPECT_EQ(combo.currentIndex(), 0);
}

// Sorted as a sorted combo box sorts: without letter case, by the locale
// (here Spanish: "Ñ" after "N", accents after the bare letter).
TEST_P(LlenadoresLookup, CombosSortWithoutCaseByTheLocale) {
  TImpQuery w(db());
  for (const char* sql :
       {"create table LUGARES (codigo varchar(4), nombre varchar(20))", "insert into LUGARES values ('n', 'Nueva')",
        "insert into LUGARES values ('Ñ', 'Ñandú')", "insert into LUGARES values ('a', 'alfa')",
        "insert into LUGARES values ('G', 'Guinea')", "insert into LUGARES values ('Z', 'Zeta')",
        "insert into LUGARES values ('á', 'árbol')", "insert into LUGARES values ('B', 'beta')"}) {
    // The query is closed before each statement because the same object is reused for every
    // statement.
    w.Close();
    w.SQL() = QStringList{QString::fromUtf8(sql)};
    ASSERT_TRUE(w.ExecSQL()) << sql;
  }
  // The default locale is saved here and restored at the end, so later tests do not sort under
  // Spanish rules.
  const QLocale antes;
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Uruguay));
  TImpQuery q(db());
  auto lugares = ImpDataSet.CreateDataSet("LUGARES", q, "codigo");
  QComboBox combo;
  cargo_combo_nombre(ImpDataSet, &combo, *lugares);
  // Lowercase "alfa" comes before "beta", accented "árbol" follows "alfa", and "Ñandú" sits
  // between "Nueva" and "Zeta".
  EXPECT_EQ(items(combo), QString::fromUtf8("alfa=a árbol=á beta=B Guinea=G Nueva=n Ñandú=Ñ Zeta=Z").split(' '));
  EXPECT_EQ(combo.currentIndex(), -1);
  cargo_combo_codigo(ImpDataSet, &combo, *lugares);
  EXPECT_EQ(items(combo), QString::fromUtf8("a= á= B= G= n= Ñ= Z=").split(' '));
  QLocale::setDefault(antes);
}

TRELVANO_DB_SUITE(LlenadoresLookup);
