#pragma once
// The tax authority's billing indicators (table DGI00012: how a line is
// taxed) and the VAT rate of each taxed indicator by period (table DGI00013).
// The constructor creates and seeds both tables when they are missing and
// adds the indicators 13 to 16 to an older table.

#include "common/FilaLista.h"
#include "common/ImpQuery.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

class _EIndicadores_facturacion {
 public:
  // Raises EDatabaseError when a table cannot be created or seeded; a table
  // and its seed are created together or not at all.
  explicit _EIndicadores_facturacion(DBConn& db);
  _EIndicadores_facturacion(const _EIndicadores_facturacion&) = delete;
  _EIndicadores_facturacion& operator=(const _EIndicadores_facturacion&) = delete;

  // The VAT percentage of indicator `cod` valid on `venc` (both ends of a
  // period inclusive; of overlapping periods the one that starts first); for
  // an invalid `venc` the rate with the highest sequence number whatever its
  // period. 0 when there is none. A failing statement raises.
  double doy_tasa(int cod, const QDate& venc);
  // "<code>: <text>", also stored in `texto`; empty text (and `texto` left
  // alone) when there is no such indicator.
  QString doy_nombre(int cod);
  // The code of the indicator whose text is the second ":"-field of
  // `nombre`, trimmed; 0 when none.
  int doy_codigo(const QString& nombre);
  bool esta_activo(int cod);
  // `Reloj()` lies between `desde` and `hasta`, both inclusive.
  bool esta_valido() const;
  void inicializar();
  // Loads codigo, texto and activo of indicator `cod`; False without a row
  // (fields untouched). The table keeps no period or amount, so `desde`,
  // `hasta` and `monto` are not read.
  bool cargo(int cod);
  // Writes texto and activo to the indicator's row, reserving a new code
  // first when `codigo` is 0. All or nothing: False when anything failed,
  // and then nothing changed (not `codigo` either).
  bool salvo();
  void set_activo(int cod, bool act);

  // The rows of the lists that app/Llenadores fills (`cargo_combo`,
  // `cargo_EnCombo`, `cargo_lv`).
  // Items "<code>: <text>" carrying the code; only active indicators unless
  // `listaTodos`; with `addEmpty` a last empty item carrying 0.
  QList<TFilaLista> filas_combo(bool listaTodos, bool addEmpty);
  // The item of indicator `cod`, or none.
  QList<TFilaLista> filas_EnCombo(int cod);
  // Columns: code, text, start, end ("dd/MM/yyyy" or "-"), rate ("0.00");
  // one item per rate valid on `Reloj()`'s date (an indicator without rates
  // gives one item); ticked when active; the code in Qt::UserRole.
  QList<TFilaLista> filas_lv();

  int codigo = 0;
  QString texto;
  QDateTime desde;
  QDateTime hasta;
  double monto = 0;
  int activo = 0;

  // The present moment (tests replace it).
  std::function<QDateTime()> Reloj;

 private:
  void Creo_indicadores();
  void Creo_tasas();
  void Agrego_indicadores_nuevos();
  QString Quoted(const QString& s) const { return cons.StrQuoted(s); }

  DBConn& fDb;
  TImpQuery cons;
};
