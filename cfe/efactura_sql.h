#pragma once
// Statement helpers shared by the catalogues of the CFE engine (kinds,
// billing indicators, templates): probes, statements whose failure is part
// of a migration and safe field reads. Statements that must run and
// transactions are the configuration's (`ef_config::ejecuto`,
// `ef_config::TTransaccion`).

#include "cfe/ef_config_adendas.h"
#include "common/ImpQuery.h"

#include <QStringList>

namespace cfe_sql {

// Opens the statement; engine errors raise.
void Abro(TImpQuery& q, const QStringList& lineas);
// A probe: true when the statement opens.
bool Abre(TImpQuery& q, const QStringList& lineas);
// A probe that needs a row: true when the statement opens and reads one.
bool DaFila(TImpQuery& q, const QStringList& lineas);
using ef_config::ejecuto;
using ef_config::TTransaccion;

// A statement whose failure is expected on some layouts: true when it ran.
bool EjecutoSiPuedo(TImpQuery& q, const QStringList& lineas);

// Field reads that never raise: NULL, empty text or text that is not a
// number read as 0.
int Entero(const TField& f);
double Real(const TField& f);

}  // namespace cfe_sql
