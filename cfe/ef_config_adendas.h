#pragma once
// The two lists the configuration keeps in tables: the addenda (fixed texts
// chosen for a document by kind, currency, country and payment form; tables
// DGI00014 and DGI00015) and the CAE ranges the tax authority granted
// (DGI00005).
//
// The configuration's `TCae`/`TCaes` live in namespace `ef_config`; the
// numbering has its own pair of the same names (the ranges found for one
// kind) in the global namespace. Always spell these `ef_config::TCae`.
//
// Saves replace the tables' content: they delete and rewrite inside one
// transaction, so a failed save leaves the old rows and raises.

#include "cfe/efactura_coleccion.h"
#include "common/FilaLista.h"
#include "common/ImpQuery.h"

#include <QString>
#include <QStringList>
#include <functional>

class TImpClientDataset;

namespace ef_config {

// Runs a block of statements as one transaction: commit() makes it stick;
// leaving the scope without it rolls back. Raises EDatabaseError when the
// transaction cannot start or commit.
class TTransaccion {
 public:
  explicit TTransaccion(DBConn& db);
  ~TTransaccion();
  TTransaccion(const TTransaccion&) = delete;
  TTransaccion& operator=(const TTransaccion&) = delete;
  void commit();

 private:
  DBConn& db_;
  bool abierta_ = false;
};

// Runs the query's statement; a refused one (an UPDATE without condition)
// raises like an engine error.
void ejecuto(TImpQuery& cons, const QStringList& lineas);

// ---- addenda ----

class TAdenda {
 public:
  int codigo = 0;     // key in DGI00014, renumbered by the save
  QString tipo;       // CFE kind code; blank: any kind
  int moneda = 0;     // 0: any currency
  int pais = 0;       // 0: any country
  int pago = 0;       // 1 "Contado", 2 "Credito"; the choice treats -1 as any
  QStringList texto;  // the lines
};

// The names the addendum list view shows; a missing source shows "".
struct TNombresAdenda {
  std::function<QString(const QString&)> NombreTipo;  // kind code -> name
  TImpClientDataset* Monedas = nullptr;
  TImpClientDataset* Paises = nullptr;
};

class TAdendas : public TColeccion<TAdenda> {
 public:
  // Replaces the list by the rows of DGI00014 and the texts of DGI00015.
  void cargo(TImpQuery& cons);
  // Replaces both tables by the list, in one transaction on `db` (the
  // connection `cons` runs on); raises and keeps the old rows on failure.
  void salvo(TImpQuery& cons, DBConn& db);
  // The statements of `salvo`, for a caller that holds the transaction.
  void escribo(TImpQuery& cons);
  // The rows of the list view (`cargo_lv`, app/Llenadores): kind, currency,
  // country and payment names ("-" when any), the addendum's index in
  // `kRolImagen`.
  QList<TFilaLista> filas_lv(const TNombresAdenda& nombres) const;

  // The best-matching addendum for a document (kind 5, currency 4,
  // country 3, payment 2 points, multiplied; a blank or 0 matches as 1, a
  // different value as 0); on equal scores the earlier wins. None when every
  // addendum scores 0.
  const TAdenda* elijo(const QString& TipoCFE, int Moneda, int Pais, int Pago) const;
};

// The stored form of an addendum's text: the lines ended by CR LF, trimmed,
// CR and LF as "&#13;" and "&#10;", cut into pieces of at most 200
// characters (a surrogate pair is never split).
QStringList piezas_Adenda(const QStringList& texto);
// The lines of the joined pieces.
QStringList texto_Adenda(const QString& unidas);

// Names for the addendum list view, through the lookup datasets.
QString Doy_Nombre_Moneda(TImpClientDataset* monedas, int codigo);
QString Doy_Nombre_Pais(TImpClientDataset* paises, int codigo);

// ---- CAE ranges ----

class TCae {
 public:
  int id = 0;  // key, renumbered by the save
  QString idDGI;
  QString serie;
  int nroInicio = 0;
  int nroFin = 0;
  QString tipoDocumento;
  QString fechaInicio;       // "yyyyMMdd"
  QString fechaVencimiento;  // "yyyyMMdd"
  int activo = 0;            // 1: active
};

class TCaes : public TColeccion<TCae> {
 public:
  // Replaces the list by the rows of DGI00005, by kind and expiry.
  void cargo(TImpQuery& cons);
  // Replaces the table by the list in one transaction on `db`; raises and
  // keeps the old rows on failure. After the commit `agregarCFE` (when
  // given) registers each range's kind in the document-kind catalogue.
  void salvo(TImpQuery& cons, DBConn& db, const std::function<void(const QString&)>& agregarCFE = {});
  // The statements of `salvo`, for a caller that holds the transaction.
  void escribo(TImpQuery& cons);
  // The rows of the list view (`cargo_lv`, app/Llenadores): id, series,
  // first and last number, kind, from and to ("dd/MM/yyyy"); the key in
  // `kRolImagenEstado`, the active flag in `kRolImagen`.
  QList<TFilaLista> filas_lv() const;

  // Inserts the row of one of the sixteen known kinds into DGI00009;
  // other codes and a refused insert do nothing.
  static void agrego_tipos_de_documentos_DGI(const QString& tipoDocumento, TImpQuery& Cons);
};

// List-view items keep the original's image indexes under these roles.
constexpr int kRolImagen = 0x0100;        // Qt::UserRole
constexpr int kRolImagenEstado = 0x0101;  // Qt::UserRole + 1

}  // namespace ef_config
