#include "cfe/efactura_sql.h"

#include <cmath>

namespace cfe_sql {

namespace {

void Preparo(TImpQuery& q, const QStringList& lineas) {
  q.Close();
  q.SQL() = lineas;
}

}  // namespace

void Abro(TImpQuery& q, const QStringList& lineas) {
  Preparo(q, lineas);
  q.Open();
}

bool Abre(TImpQuery& q, const QStringList& lineas) {
  try {
    Abro(q, lineas);
    return true;
  } catch (const std::exception&) {
    q.Close();
    return false;
  }
}

bool DaFila(TImpQuery& q, const QStringList& lineas) { return Abre(q, lineas) && !q.Eof(); }

bool EjecutoSiPuedo(TImpQuery& q, const QStringList& lineas) {
  try {
    ejecuto(q, lineas);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int Entero(const TField& f) {
  if (f.IsNull()) return 0;
  try {
    return f.AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

double Real(const TField& f) {
  if (f.IsNull()) return 0;
  try {
    const double v = f.AsFloat();
    return std::isfinite(v) ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace cfe_sql
