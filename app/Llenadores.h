#pragma once
// The window layer's fillers of list views, drop-down lists and the progress
// bar: the code that does the work hands back rows (TFilaLista) and tells
// progress through a callback; only these functions touch the widgets. Each
// keeps the name of the operation it stands for and takes its object first.

#include "cfe/ef_config.h"
#include "cfe/ef_config_adendas.h"
#include "cfe/efactura_indicadores.h"
#include "cfe/efactura_plantillas.h"
#include "cfe/efactura_tipos_doc.h"
#include "common/FilaLista.h"
#include "common/Obj_DataSet.h"
#include "common/x509cert.h"

#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QProgressBar;
class QTreeWidget;

// ---- the generic fillers ----

// Replaces the items of the list by the rows.
void lleno_lista(QTreeWidget* lista, const QList<TFilaLista>& filas);
// Replaces the items of the drop-down list by the rows (first text each).
void lleno_combo(QComboBox* combo, const QList<TFilaLista>& filas);
// The texts of every item of the list, column by column.
QList<QStringList> textos_lista(const QTreeWidget* lista);

// ---- common ----

// Items "nombre" carrying the code; sorted as a sorted combo box sorts
// (without letter case, by the locale); a single item is selected,
// otherwise none.
void cargo_combo_nombre(TImpDataSet& dataSet, QComboBox* Combo, TImpClientDataset& data);
void cargo_combo_codigo(const TImpDataSet& dataSet, QComboBox* Combo, TImpClientDataset& data);
// The store's common names, sorted (see `TX509Certificate::nombres_certificados`).
void cargo_combo_certificados(TX509Certificate& certificado, QComboBox* combo, bool vigentes, bool Pk);
// The item texts of the mail security and login choices, in value order.
void SecurityOptions(QComboBox* Options);
void AuthOptions(QComboBox* Options);

// ---- the billing indicators ----

void cargo_combo(_EIndicadores_facturacion& indicadores, QComboBox* combo, bool listaTodos, bool addEmpty);
// Appends the item of indicator `cod` (the list is not cleared).
void cargo_EnCombo(_EIndicadores_facturacion& indicadores, QComboBox* combo, int cod);
void cargo_lv(_EIndicadores_facturacion& indicadores, QTreeWidget* lv);

// ---- the document kinds ----
// Each drop-down list of kind names is cleared first and left with no item
// selected, unless it ends with one item where a single item is selected
// (not so `Cargo_combo` and `Cargo_combo_porTipoDoc`, which select none).

void Cargo_combo(_Tipos_Doc_DGI& tipos, QComboBox* combo);
void Cargo_combo_Documento_para_Nota_Credito(_Tipos_Doc_DGI& tipos, QComboBox* cbo, bool rut);
void Cargo_combo_Documento_para_Nota_Debito(_Tipos_Doc_DGI& tipos, QComboBox* cbo, bool rut);
void Cargo_combo_Documento_para_Recibos(_Tipos_Doc_DGI& tipos, QComboBox* cbo, int rut, bool produccion);
void Cargo_combo_porTipoDoc(_Tipos_Doc_DGI& tipos, QComboBox* cbo, const QStringList& lTipos);
void Cargo_combo_porTipoDoc(_Tipos_Doc_DGI& tipos, QComboBox* cbo, const QString& tipo);
// The selected text is selected again when it is still listed.
void Cargo_combo_Documentos(_Tipos_Doc_DGI& tipos, QComboBox* cmbCFE, const QString& tipo, bool Rut, int ambiente);
void Cargo_listView(_Tipos_Doc_DGI& tipos, QTreeWidget* lista, int amb, bool marcados);
void Cargo_listView_Email(_Tipos_Doc_DGI& tipos, QTreeWidget* lista);
// Writes each item's tick back as the mail flag of the kinds of that name.
void Salvo_listView_Email(_Tipos_Doc_DGI& tipos, QTreeWidget* lista);

// ---- the configuration ----

void cargo_lv(const ef_config::TAdendas& adendas, QTreeWidget* lv, const ef_config::TNombresAdenda& nombres);
void cargo_lv(const ef_config::TCaes& caes, QTreeWidget* lv);
void cargo_sucursales(__efactConfig& config, QTreeWidget* lista);
// Saves the list's items as the branches (see `salvo_filas_sucursales`).
void salvo_sucursales(__efactConfig& config, QTreeWidget* l);

// ---- template saves with the window's progress bar ----
// The bar shows the progress of each template and pending window events are
// processed after each row.

void salvo(TPlantillas& plantillas, QProgressBar* barra);
// The bar is shown during the save and hidden after it, whatever happened.
void salvo_plantilla(__efactConfig& config, const QString& s, QProgressBar* barra);
