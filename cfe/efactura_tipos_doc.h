#pragma once
// The catalogue of document kinds (table DGI00009): for each kind code its
// names, the XML element that carries it, its kind letter, the receivers it
// serves, its environment and the credit-note, debit-note, receipt and mail
// flags. The constructor creates, seeds and migrates the table, so that a
// database of any older layout reaches the current one; every question is
// one statement.

#include "common/FilaLista.h"
#include "common/ImpQuery.h"

#include <QMetaType>
#include <QHash>
#include <QString>
#include <QStringList>

// One kind in memory: what the kinds service answers, and the data attached
// to each item of `Cargo_listView` (app/Llenadores).
struct dataTipoDoc {
  QString codigo;
  QString nombre;
  QString nomImp;
  QString tag;
  QString TipDoc;
  qint32 rut = 0;
  qint32 ambiente = 0;
  qint32 recibo = 0;
  qint32 nc = 0;
  qint32 email = 0;
};
Q_DECLARE_METATYPE(dataTipoDoc)

class _Tipos_Doc_DGI {
 public:
  // Creates, seeds and migrates DGI00009. Raises EDatabaseError when a step
  // that must work fails (the table cannot be brought up to date).
  explicit _Tipos_Doc_DGI(DBConn& db);
  _Tipos_Doc_DGI(const _Tipos_Doc_DGI&) = delete;
  _Tipos_Doc_DGI& operator=(const _Tipos_Doc_DGI&) = delete;

  // Base URL of the e-invoicing service ("http://host:port"), where the
  // kinds service answers "/wstipodocsefact.exe". Empty: `agregarCFE` asks
  // nothing and adds the code alone.
  QString URLServicio;
  // Time-outs of the kinds request, in milliseconds; 0: the program's
  // settings (http::Session's process-wide values).
  int ConnectTimeoutMs = 0;
  int TotalTimeoutMs = 0;

  // Lookups by code; the first row the engine returns. Empty text or 0 when
  // no row matches; a failing statement raises EDatabaseError.
  QString doy_tipo(const QString& TipoCFE);
  QString doy_Nombre(const QString& TipoCFE);
  QString doy_Nombre_Impr(const QString& TipoCFE);
  QString doy_Tag(const QString& TipoCFE);
  int doy_Ambiente(const QString& TipoCFE);
  bool Enviar_Email_a_TipoDoc(const QString& TipoCFE);
  QString doy_Codigo(const QString& nombre);
  QString doy_por_defecto(const QString& tipo, int ambiente);
  // While a send pass runs nothing else changes the catalogue: the lookups
  // by code above (doy_tipo to Enviar_Email_a_TipoDoc) are then read once
  // and remembered, until this is switched off or this object writes the
  // table. Off (the default), every lookup reads the table.
  void Recuerdo(bool activo);
  // False also when the statement fails.
  bool existe(const QString& cfe);
  bool perteneceAlTipoDeCfe(const QString& tipoDoc, const QString& cfe);

  // Adds kind `cfe` from the kinds service when the table lacks it. A failed
  // request or an unusable answer still adds the code, with empty texts and
  // zero flags. Never raises for the service.
  void agregarCFE(const QString& cfe);

  // The rows of the lists that app/Llenadores fills (`Cargo_combo`,
  // `Cargo_combo_*`, `Cargo_listView`, `Cargo_listView_Email`). A failing
  // statement raises.
  // Kind names by code, each carrying the code as a one-line QStringList.
  QList<TFilaLista> Filas_combo();
  // Kind names by name, each name once.
  QStringList Nombres_Nota_Credito(bool rut);
  QStringList Nombres_Nota_Debito(bool rut);
  QStringList Nombres_Recibos(int rut, bool produccion);
  // Each line a kind letter; a line that is not already a quoted SQL text is
  // quoted here. An empty list lists every kind.
  QStringList Nombres_porTipoDoc(const QStringList& lTipos);
  QStringList Nombres_porTipoDoc(const QString& tipo);
  // ambiente 2 lists the electronic kinds, any other value the rest; a name
  // may come more than once.
  QStringList Nombres_Documentos(const QString& tipo, bool Rut, int ambiente);

  // List views with tick boxes (column 0 the caption, column 1 the name).
  // Rows of `Cargo_listView` carry a `dataTipoDoc` (codigo, nombre, TipDoc)
  // in Qt::UserRole of column 0.
  QList<TFilaLista> Filas_listView(int amb, bool marcados);
  // One row per kind name, ticked when its kinds are mailed.
  QList<TFilaLista> Filas_listView_Email();
  // Writes each row's tick back as the mail flag of the kinds named by its
  // first text. A failing statement raises and ends the loop.
  void Salvo_marcas_Email(const QList<TFilaLista>& filas);

 private:
  void Preparo_tabla();
  void Paso_A_creo_tabla();
  void Paso_B_rut();
  void Paso_C_ambiente();
  void Paso_D_nota_credito();
  void Paso_E_documentos_papel();
  void Paso_F_recibos();
  void Paso_G_email();
  void Paso_H_nota_debito();
  // The export kinds, which the writer and the credit-note flags already
  // know: added to a new or older table that lacks them.
  void Paso_I_exportacion();
  // The first column of a lookup by code: whether a row matched, the column
  // as text ("" without a row) and as a number (0 when it is none).
  struct TValor {
    bool fila = false;
    QString texto;
    int entero = 0;
  };
  TValor Primer_valor(const QString& columna, const QString& TipoCFE);
  QString Quoted(const QString& s) const { return cons.StrQuoted(s); }
  QString Lista_Quoted(const QStringList& codigos) const;
  // The "nombre" column of a query, with `distinto` each name once.
  QStringList Nombres(const QStringList& lineas, bool distinto);

  TImpQuery cons;
  bool fRecuerdo = false;
  QHash<QString, TValor> fRecordados;  // "columna|codigo"
};
