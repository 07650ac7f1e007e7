/*
 * Fills combo boxes and tree-widget lists from rows (TFilaLista) that domain objects supply, and
 * reads list contents back so they can be saved. The generic fillers lleno_lista and lleno_combo
 * clear the widget and add one entry per row, with its data roles on column 0. The domain loaders
 * fetch rows or plain names and pass them through these fillers or through lleno_nombres; some
 * then re-sort the combo with terminoCombo. Template saves report progress through a callback that
 * updates a progress bar and processes events.
 */
#include "app/Llenadores.h"

#include "cfe/ef_config_sucursales.h"
#include "common/obj_EMail.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Sorted as a sorted combo box sorts its texts: without letter case, by the
// process's locale ("alfa" before "Guinea"; in Spanish "Ñandú" after
// "Nueva"), items of equal text in the order they came; a single item is
// selected, otherwise none.
void terminoCombo(QComboBox* Combo) {
  QCollator orden;
  orden.setCaseSensitivity(Qt::CaseInsensitive);
  QList<std::pair<QString, QMap<int, QVariant>>> items;
  for (int i = 0; i < Combo->count(); ++i)
    items.append({Combo->itemText(i), Combo->model()->itemData(Combo->model()->index(i, Combo->modelColumn()))});
  // stable_sort keeps equal texts in their original order; the collator's compare below zero gives
  // the strict ordering the sort needs.
  std::stable_sort(items.begin(), items.end(),
                   [&orden](const auto& a, const auto& b) { return orden.compare(a.first, b.first) < 0; });
  Combo->clear();
  for (const auto& [texto, datos] : items) {
    Combo->addItem(texto);
    // The new entry is always the last row, so its roles are restored at count() - 1.
    Combo->model()->setItemData(Combo->model()->index(Combo->count() - 1, Combo->modelColumn()), datos);
  }
  Combo->setCurrentIndex(Combo->count() == 1 ? 0 : -1);
}

void lleno_nombres(QComboBox* cbo, const QStringList& nombres, bool seleccion_unica) {
  cbo->clear();
  cbo->addItems(nombres);
  // Only a single name gets selected, and only when seleccion_unica is set; for example, two names
  // leave the index at -1.
  cbo->setCurrentIndex(seleccion_unica && cbo->count() == 1 ? 0 : -1);
}

// The bar's value, drawn at once, and the window kept alive during the save.
TAvance avanceEn(QProgressBar* barra) {
  // Without a bar, a default-constructed TAvance is returned and passed on to the save unchanged.
  if (!barra) return {};
  // The lambda captures the bar pointer, so the bar must outlive every call made during the save.
  return [barra](int porcentaje) {
    barra->setValue(porcentaje);
    barra->repaint();
    QCoreApplication::processEvents();
  };
}

}  // namespace

// ---- the generic fillers ----

void lleno_lista(QTreeWidget* lista, const QList<TFilaLista>& filas) {
  // The previous updates state is restored afterwards rather than forced on, so a caller that had
  // already disabled updates keeps them off.
  const bool actualiza = lista->updatesEnabled();
  lista->setUpdatesEnabled(false);
  lista->clear();
  for (const TFilaLista& f : filas) {
    // Passing the list as parent appends the item at top level; the list owns and later deletes
    // it.
    auto* item = new QTreeWidgetItem(lista, f.textos);
    for (const auto& [rol, dato] : f.datos) item->setData(0, rol, dato);
    // A checkbox appears only on rows whose marcado holds a value; other rows get none.
    if (f.marcado) item->setCheckState(0, *f.marcado ? Qt::Checked : Qt::Unchecked);
  }
  lista->setUpdatesEnabled(actualiza);
}

void lleno_combo(QComboBox* combo, const QList<TFilaLista>& filas) {
  combo->clear();
  for (const TFilaLista& f : filas) {
    // Only the first text is shown; a row with no texts gives an empty entry.
    combo->addItem(f.textos.value(0));
    // Roles go onto the entry just added, the last one.
    for (const auto& [rol, dato] : f.datos) combo->setItemData(combo->count() - 1, dato, rol);
  }
}

QList<QStringList> textos_lista(const QTreeWidget* lista) {
  QList<QStringList> filas;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lista->topLevelItem(i);
    QStringList textos;
    // A row yields as many texts as its item has columns, so rows may differ in length.
    for (int c = 0; c < item->columnCount(); ++c) textos << item->text(c);
    filas << textos;
  }
  return filas;
}

// ---- common ----

void cargo_combo_nombre(TImpDataSet& dataSet, QComboBox* Combo, TImpClientDataset& data) {
  lleno_combo(Combo, dataSet.filas_combo_nombre(data));
  terminoCombo(Combo);
}

void cargo_combo_codigo(const TImpDataSet& dataSet, QComboBox* Combo, TImpClientDataset& data) {
  Combo->clear();
  Combo->addItems(dataSet.codigos_combo(data));
  terminoCombo(Combo);
}

void cargo_combo_certificados(TX509Certificate& certificado, QComboBox* combo, bool vigentes, bool Pk) {
  combo->clear();
  combo->addItems(certificado.nombres_certificados(vigentes, Pk));
}

void SecurityOptions(QComboBox* Options) {
  Options->clear();
  Options->addItems(TEmail::SecurityItems());
}

void AuthOptions(QComboBox* Options) {
  Options->clear();
  Options->addItems(TEmail::AuthItems());
}

// ---- the billing indicators ----

void cargo_combo(_EIndicadores_facturacion& indicadores, QComboBox* combo, bool listaTodos, bool addEmpty) {
  combo->clear();
  lleno_combo(combo, indicadores.filas_combo(listaTodos, addEmpty));
}

void cargo_EnCombo(_EIndicadores_facturacion& indicadores, QComboBox* combo, int cod) {
  // Entries are appended without clearing; each one's user data is the value of its first data
  // pair, or a default value when the row has none.
  for (const TFilaLista& f : indicadores.filas_EnCombo(cod)) combo->addItem(f.textos.value(0), f.datos.value(0).second);
}

void cargo_lv(_EIndicadores_facturacion& indicadores, QTreeWidget* lv) { lleno_lista(lv, indicadores.filas_lv()); }

// ---- the document kinds ----

void Cargo_combo(_Tipos_Doc_DGI& tipos, QComboBox* combo) {
  lleno_combo(combo, tipos.Filas_combo());
  // After filling, nothing is selected, whatever the row count.
  combo->setCurrentIndex(-1);
}

void Cargo_combo_Documento_para_Nota_Credito(_Tipos_Doc_DGI& tipos, QComboBox* cbo, bool rut) {
  lleno_nombres(cbo, tipos.Nombres_Nota_Credito(rut), true);
}

void Cargo_combo_Documento_para_Nota_Debito(_Tipos_Doc_DGI& tipos, QComboBox* cbo, bool rut) {
  lleno_nombres(cbo, tipos.Nombres_Nota_Debito(rut), true);
}

void Cargo_combo_Documento_para_Recibos(_Tipos_Doc_DGI& tipos, QComboBox* cbo, int rut, bool produccion) {
  lleno_nombres(cbo, tipos.Nombres_Recibos(rut, produccion), true);
}

void Cargo_combo_porTipoDoc(_Tipos_Doc_DGI& tipos, QComboBox* cbo, const QStringList& lTipos) {
  lleno_nombres(cbo, tipos.Nombres_porTipoDoc(lTipos), false);
}

void Cargo_combo_porTipoDoc(_Tipos_Doc_DGI& tipos, QComboBox* cbo, const QString& tipo) {
  lleno_nombres(cbo, tipos.Nombres_porTipoDoc(tipo), false);
}

void Cargo_combo_Documentos(_Tipos_Doc_DGI& tipos, QComboBox* cmbCFE, const QString& tipo, bool Rut, int ambiente) {
  // The selection is remembered before the refill and restored afterwards by exact, case-sensitive
  // text; when it is gone, lleno_nombres' choice stands.
  const bool habia = cmbCFE->currentIndex() >= 0;
  const QString seleccion = cmbCFE->currentText();
  lleno_nombres(cmbCFE, tipos.Nombres_Documentos(tipo, Rut, ambiente), true);
  if (habia) {
    const int i = cmbCFE->findText(seleccion, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) cmbCFE->setCurrentIndex(i);
  }
}

void Cargo_listView(_Tipos_Doc_DGI& tipos, QTreeWidget* lista, int amb, bool marcados) {
  lleno_lista(lista, tipos.Filas_listView(amb, marcados));
}

void Cargo_listView_Email(_Tipos_Doc_DGI& tipos, QTreeWidget* lista) {
  lleno_lista(lista, tipos.Filas_listView_Email());
}

void Salvo_listView_Email(_Tipos_Doc_DGI& tipos, QTreeWidget* lista) {
  QList<TFilaLista> filas;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lista->topLevelItem(i);
    // Only column 0's text and its check state are kept; the data roles stay empty.
    filas.append({{item->text(0)}, {}, item->checkState(0) == Qt::Checked});
  }
  tipos.Salvo_marcas_Email(filas);
}

// ---- the configuration ----

void cargo_lv(const ef_config::TAdendas& adendas, QTreeWidget* lv, const ef_config::TNombresAdenda& nombres) {
  lleno_lista(lv, adendas.filas_lv(nombres));
}

void cargo_lv(const ef_config::TCaes& caes, QTreeWidget* lv) { lleno_lista(lv, caes.filas_lv()); }

void cargo_sucursales(__efactConfig& config, QTreeWidget* lista) { lleno_lista(lista, filas_sucursales(config)); }

void salvo_sucursales(__efactConfig& config, QTreeWidget* l) { salvo_filas_sucursales(config, textos_lista(l)); }

// ---- template saves ----

void salvo(TPlantillas& plantillas, QProgressBar* barra) { plantillas.salvo(avanceEn(barra)); }

void salvo_plantilla(__efactConfig& config, const QString& s, QProgressBar* barra) {
  if (barra) barra->show();
  // Its destructor hides the bar when salvo_plantilla returns, including when the save throws.
  struct Oculto {
    QProgressBar* b;
    ~Oculto() {
      if (b) b->hide();
    }
  } oculto{barra};
  config.salvo_plantilla(s, avanceEn(barra));
}
