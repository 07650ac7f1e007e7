#pragma once
// Statement helpers shared by the catalogues of the CFE engine (kinds,
// billing indicators, templates): probes, statements whose failure is part
// of a migration, statements that must run, safe field reads and a
// transaction that rolls back unless confirmed.

#include "common/ImpQuery.h"

#include <QStringList>

namespace cfe_sql {

// Opens the statement; engine errors raise.
void Abro(TImpQuery& q, const QStringList& lineas);
// A probe: true when the statement opens.
bool Abre(TImpQuery& q, const QStringList& lineas);
// A probe that needs a row: true when the statement opens and reads one.
bool DaFila(TImpQuery& q, const QStringList& lineas);
// A statement that must run: engine errors raise, and so does an UPDATE the
// query object refused.
void Ejecuto(TImpQuery& q, const QStringList& lineas);
// A statement whose failure is expected on some layouts: true when it ran.
bool EjecutoSiPuedo(TImpQuery& q, const QStringList& lineas);

// Field reads that never raise: NULL, empty text or text that is not a
// number read as 0.
int Entero(const TField& f);
double Real(const TField& f);

// A transaction on the connection, rolled back when it goes out of scope
// without Confirmo. Starting or confirming it raises EDatabaseError.
class TTransaccion {
 public:
  explicit TTransaccion(DBConn& db);
  ~TTransaccion();
  TTransaccion(const TTransaccion&) = delete;
  TTransaccion& operator=(const TTransaccion&) = delete;
  void Confirmo();

 private:
  DBConn& fDb;
  bool fAbierta = true;
};

}  // namespace cfe_sql
