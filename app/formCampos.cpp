/*
 * Shows a read-only help dialog: a fixed table of record letters, their reference names and their
 * "~"-separated field lists fills a three-column list, one row per entry, and the dialog centres
 * itself on the screen each time it is shown.
 */
#include "app/formCampos.h"

#include "app/formConfiguracion.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

const QList<TfrmCampos::Fila>& TfrmCampos::Filas() {
  // A function-local static, built on the first call and shared by every dialog, so the returned
  // reference stays valid for the whole program; the order here is the row order in the list.
  static const QList<Fila> filas = {
      {"A", "Adenda", "Texto"},
      {"B", "Datos Adicionales", "Cliente Extendido~Destinatario Extendido"},
      {"C", "Cabezal",
       "Tipo CFE~Serie~Numero~Fecha~Forma de Pago~Clausula de Venta~Modo Venta~Via de Transporte~Tipo de "
       "Moneda~Tipo de Cambio~Vencimiento"},
      {"D", "Descuentos",
       "Tipo Desc/Rec~Tipo~Glosa~Valor~Indicador de Factura~Codigo de Producto~Porcentaje de descuento~Monto de "
       "descuento~Calcular descuento"},
      {"E", "Emisor", "RUT~Nombre~Nombre comercial~Codigo Sucursal~Domicilio Fiscal~Cuidad~Departamento"},
      {"F", "Referencias", "Tipo de documento~Serie~Numero~Texto"},
      {"R", "Receptor",
       "Tipo de documento~Pais~Numero de documento Uruguayo~Numero de documento Extranjero~Nombre~Direccion~Cuidad~"
       "Departamento~Nombre Pais"},
      {"L", "Linea",
       "Indicador de Factura~Nombre del producto~cantidad~unidad de medida~precio unitario~monto~codigo producto"},
      {"T", "Tasas", "Tipo de tasa~valor"},
      {"Z", "Retencion / Percepcion", "Codigo~linea que afecta~tasa~imponible~valor"},
      {"K", "CAE", "CAE id~CAE Numero desde~CAE Numero hasta~CAE fecha vencimiento"},
      {"O", "Observaciones", "texto"},
      {"P", "Pesos y Bultos", "peso neto~peso bruto~bultos"},
  };
  return filas;
}

TfrmCampos::TfrmCampos(QWidget* parent) : QDialog(parent), fLista(new QTreeWidget(this)) {
  setWindowTitle(QStringLiteral("Estructura de Campos"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fLista);
  // Every item is top-level, so the root decoration would only add indentation and no expand
  // arrows.
  fLista->setRootIsDecorated(false);
  fLista->setSelectionBehavior(QAbstractItemView::SelectRows);
  fLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fLista->setHeaderLabels({QStringLiteral("Letra"), QStringLiteral("Referencia"), QStringLiteral("Campos")});
  // Grid lines between the cells, as a report-style list view draws them.
  fLista->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; "
                                       "border-bottom: 1px solid #d0d0d0; }"));
  // Columns 1 and 2 get fixed starting widths of 130 and 850 pixels; column 0 keeps the header's
  // default.
  fLista->header()->resizeSection(1, 130);
  fLista->header()->resizeSection(2, 850);
  // Filled once per dialog: armoLista appends, so calling it a second time would list every row
  // twice.
  armoLista();
  resize(1050, 360);
}

// Centred on the screen, not over the dialog that opens it.
void TfrmCampos::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Runs on every show, so each exec() of the same dialog places it anew.
  Centro_En_Pantalla(this);
}

void TfrmCampos::armoLista() {
  // Each Fila becomes one top-level item whose three columns are its UTF-8-decoded texts; the
  // field list is shown whole, its "~" separators included, not split into columns.
  for (const Fila& f : Filas())
    new QTreeWidgetItem(fLista, {QString::fromUtf8(f.Letra), QString::fromUtf8(f.Referencia),
                                 QString::fromUtf8(f.Campos)});
}
