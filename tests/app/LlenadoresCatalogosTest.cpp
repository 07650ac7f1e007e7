// The window layer's fillers of the billing-indicator and document-kind
// lists, on both engines.

#include "../cfe/CatalogosDb.h"
#include "app/Llenadores.h"
#include "support/DbFixture.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QTreeWidget>

using namespace catalogos;

namespace {

// Reads each item's visible text in combo order, so the expectations check what the user reads
// rather than the item data.
QStringList Textos(const QComboBox& c) {
  QStringList l;
  for (int i = 0; i < c.count(); ++i) l << c.itemText(i);
  return l;
}

// Takes the list by value and returns it sorted, for fills whose order the test does not fix; the
// caller's list is not changed.
QStringList Ordenadas(QStringList l) {
  l.sort();
  return l;
}

}  // namespace

// Empty subclass of the database fixture, so the TEST_P cases below run once for each engine that
// TRELVANO_DB_SUITE at the end instantiates.
class LlenadoresCatalogos : public testenv::DbTest {};

TEST_P(LlenadoresCatalogos, IndicatorDropDownsCarryTheCode) {
  _EIndicadores_facturacion ind(db());
  QComboBox combo;
  // With both flags false only eight coded indicators are listed. With both true (as at the later
  // reload) the count is 17: the 16 indicators plus a trailing blank item whose data is 0.
  cargo_combo(ind, &combo, false, false);
  QStringList codigos;
  // Each item's data holds the indicator code as text, in ascending numeric order.
  for (int i = 0; i < combo.count(); ++i) codigos << combo.itemData(i).toString();
  EXPECT_EQ(L(codigos), L(QStringList{"1", "2", "3", "10", "13", "14", "15", "16"}));
  EXPECT_EQ(combo.itemText(2), QStringLiteral("3: GRAVADO IVA TASA BASICA"));
  // The display text "3: GRAVADO IVA TASA BASICA" maps back to code 3, so the "code: name" form
  // round-trips through doy_codigo.
  EXPECT_EQ(ind.doy_codigo(combo.itemText(2)), 3);
  cargo_combo(ind, &combo, true, true);
  ASSERT_EQ(combo.count(), 17);
  EXPECT_EQ(combo.itemText(16), QString());
  EXPECT_EQ(combo.itemData(16).toInt(), 0);
  // Appending code 5 adds one item, while code 99 adds none, so the count goes from 17 to 18 and
  // the new item is last.
  cargo_EnCombo(ind, &combo, 5);
  cargo_EnCombo(ind, &combo, 99);
  ASSERT_EQ(combo.count(), 18);
  EXPECT_EQ(combo.itemText(17), QStringLiteral("5: ENTREGA GRATUITA"));
}

TEST_P(LlenadoresCatalogos, IndicatorListOfTodaysRates) {
  _EIndicadores_facturacion ind(db());
  QDateTime ahora(QDate(2024, 3, 1), QTime(12, 0));
  // The list's clock is pinned to 2024-03-01 noon through Reloj, so which rates count as current
  // does not depend on the day the test runs.
  ind.Reloj = [&] { return ahora; };
  QTreeWidget lv;
  cargo_lv(ind, &lv);
  // On that date all 16 indicators are listed. Column 0 holds the code, 2 and 3 the period's
  // dates, and 4 the rate with two decimals.
  ASSERT_EQ(lv.topLevelItemCount(), 16);
  const QTreeWidgetItem* basica = lv.topLevelItem(2);
  EXPECT_EQ(basica->text(0), QStringLiteral("3"));
  EXPECT_EQ(basica->text(2), QStringLiteral("01/01/2010"));
  EXPECT_EQ(basica->text(3), QStringLiteral("01/01/2050"));
  EXPECT_EQ(basica->text(4), QStringLiteral("22.00"));
  // The indicator with a current rate is checked. Code 4, with no period ("-") and rate 0.00, is
  // unchecked.
  EXPECT_EQ(basica->checkState(0), Qt::Checked);
  const QTreeWidgetItem* sinTasa = lv.topLevelItem(3);
  EXPECT_EQ(sinTasa->text(0), QStringLiteral("4"));
  EXPECT_EQ(sinTasa->text(2), QStringLiteral("-"));
  EXPECT_EQ(sinTasa->text(4), QStringLiteral("0.00"));
  EXPECT_EQ(sinTasa->checkState(0), Qt::Unchecked);

  // Past the period the indicators with rates drop out of the list.
  ahora = QDateTime(QDate(2050, 1, 2), QTime(0, 0));
  // At 2050-01-02, past the 01/01/2050 end, three indicators drop and the count goes from 16 to
  // 13. The reload replaces the items rather than appending to them.
  cargo_lv(ind, &lv);
  EXPECT_EQ(lv.topLevelItemCount(), 13);
}

TEST_P(LlenadoresCatalogos, DropDownListsOfKinds) {
  _Tipos_Doc_DGI tipos(db());
  QComboBox cbo;

  Cargo_combo_Documento_para_Nota_Credito(tipos, &cbo, true);
  EXPECT_EQ(L(Textos(cbo)), L(QStringList{"E-Factura", "Factura", "ND de e-Factura"}));
  // After this fill nothing is selected.
  EXPECT_EQ(cbo.currentIndex(), -1);
  Cargo_combo_Documento_para_Nota_Debito(tipos, &cbo, false);
  EXPECT_EQ(L(Textos(cbo)), L(QStringList{"NC E-Factura Exportacion", "NC de e-Ticket",
                                          "NC de e-Ticket Venta por Cuenta Ajena", "Nota de Credito"}));

  // Receipts: one left is selected.
  Cargo_combo_Documento_para_Recibos(tipos, &cbo, 1, true);
  // Argument 1 lists two kinds, 0 lists only "Recibo" (selected at index 0), and 5 lists three.
  EXPECT_EQ(L(Textos(cbo)), L(QStringList{"E-Factura Cobranza", "Recibo"}));
  Cargo_combo_Documento_para_Recibos(tipos, &cbo, 0, false);
  EXPECT_EQ(L(Textos(cbo)), L(QStringList{"Recibo"}));
  EXPECT_EQ(cbo.currentIndex(), 0);
  Cargo_combo_Documento_para_Recibos(tipos, &cbo, 5, true);
  EXPECT_EQ(cbo.count(), 3);

  // Paper kinds for environments 0 and 1, electronic ones for 2; the
  // selected name stays selected when it is listed again.
  Cargo_combo_Documentos(tipos, &cbo, "F", true, 0);
  const QStringList papel = Textos(cbo);
  EXPECT_EQ(L(Ordenadas(papel)), L(QStringList{"Factura", "Factura Venta por Cuenta Ajena"}));
  // "Factura" is selected before the environment-1 reload, and it is still selected after the
  // reload. Environment 2 does not list it, so the index becomes -1.
  cbo.setCurrentIndex(cbo.findText("Factura"));
  Cargo_combo_Documentos(tipos, &cbo, "F", true, 1);
  EXPECT_EQ(L(Ordenadas(Textos(cbo))), L(Ordenadas(papel)));
  EXPECT_EQ(cbo.currentText(), "Factura");
  Cargo_combo_Documentos(tipos, &cbo, "F", true, 2);
  EXPECT_EQ(L(Ordenadas(Textos(cbo))), L(QStringList{"E-Factura", "E-Factura Venta por Cuenta Ajena"}));
  EXPECT_EQ(cbo.currentIndex(), -1);
  Cargo_combo_Documentos(tipos, &cbo, "G", true, 2);
  EXPECT_EQ(cbo.currentText(), "E-Resguardo");

  // Kind letters: given bare or as literals; a crafted line stays a value.
  Cargo_combo_porTipoDoc(tipos, &cbo, QStringList{"G", "'H'"});
  EXPECT_EQ(L(Textos(cbo)), L(QStringList{"E-Remito", "E-Remito Contingencia", "E-Resguardo", "Remito"}));
  // The quoted or-clause is compared as a single kind value, so no kind matches and the combo
  // empties.
  Cargo_combo_porTipoDoc(tipos, &cbo, QStringList{"G') or ('1'='1"});
  EXPECT_EQ(cbo.count(), 0);
  // An empty list applies no filter, and all 24 kinds are listed.
  Cargo_combo_porTipoDoc(tipos, &cbo, QStringList{});
  EXPECT_EQ(cbo.count(), 24);
  Cargo_combo_porTipoDoc(tipos, &cbo, QStringLiteral("R"));
  EXPECT_EQ(L(Textos(cbo)), L(QStringList{"E-Factura Cobranza", "E-Ticket Cobranza", "Recibo"}));

  Cargo_combo(tipos, &cbo);
  ASSERT_EQ(cbo.count(), 24);
  // Each item's data is a string list with the kind's code, for example "101" for E-Ticket.
  EXPECT_EQ(cbo.itemData(cbo.findText("E-Ticket")).toStringList(), QStringList{"101"});
}

TEST_P(LlenadoresCatalogos, ListViewsAndTheMailFlags) {
  _Tipos_Doc_DGI tipos(db());
  QTreeWidget lista;
  // Argument 0 with true gives six kinds, each checked. Each item's UserRole on column 0 carries a
  // dataTipoDoc with the code and its kind letter.
  Cargo_listView(tipos, &lista, 0, true);
  ASSERT_EQ(lista.topLevelItemCount(), 6);  // F01 C01 D01 H01 F02 R00
  const QTreeWidgetItem* primero = lista.topLevelItem(0);
  EXPECT_EQ(primero->text(1), "Factura");
  EXPECT_EQ(primero->checkState(0), Qt::Checked);
  const auto d = primero->data(0, Qt::UserRole).value<dataTipoDoc>();
  EXPECT_EQ(d.codigo, "F01");
  EXPECT_EQ(d.TipDoc, "F");
  // Argument 3 lists 18 kinds, unchecked because the flag is false. Argument -1 lists all 24.
  Cargo_listView(tipos, &lista, 3, false);
  EXPECT_EQ(lista.topLevelItemCount(), 18);
  EXPECT_EQ(lista.topLevelItem(0)->checkState(0), Qt::Unchecked);
  Cargo_listView(tipos, &lista, -1, false);
  EXPECT_EQ(lista.topLevelItemCount(), 24);

  Cargo_listView_Email(tipos, &lista);
  ASSERT_EQ(lista.topLevelItemCount(), 24);
  for (int i = 0; i < lista.topLevelItemCount(); ++i)
    if (lista.topLevelItem(i)->text(0) == "E-Ticket") lista.topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  // The check states are written back: unchecking E-Ticket turns off mail for kind 101 while 111
  // keeps it, and the reload shows 23 items checked.
  Salvo_listView_Email(tipos, &lista);
  EXPECT_FALSE(tipos.Enviar_Email_a_TipoDoc("101"));
  EXPECT_TRUE(tipos.Enviar_Email_a_TipoDoc("111"));
  Cargo_listView_Email(tipos, &lista);
  int marcados = 0;
  for (int i = 0; i < lista.topLevelItemCount(); ++i) marcados += lista.topLevelItem(i)->checkState(0) == Qt::Checked;
  EXPECT_EQ(marcados, 23);
}

TRELVANO_DB_SUITE(LlenadoresCatalogos);
