#pragma once
// CAE ranges written out in one line each, for the configuration-list tests.

#include "cfe/ef_config_adendas.h"

namespace config_test {

struct RangoCae {
  int id;
  const char* idDGI;
  const char* serie;
  int desde;
  int hasta;
  const char* tipo;
  const char* inicio;  // "yyyyMMdd"
  const char* vence;   // "yyyyMMdd"
  int activo;
};

inline void agrego(ef_config::TCaes& caes, const RangoCae& r) {
  ef_config::TCae& c = caes.add();
  c.id = r.id;
  c.idDGI = r.idDGI;
  c.serie = r.serie;
  c.nroInicio = r.desde;
  c.nroFin = r.hasta;
  c.tipoDocumento = r.tipo;
  c.fechaInicio = r.inicio;
  c.fechaVencimiento = r.vence;
  c.activo = r.activo;
}

}  // namespace config_test
