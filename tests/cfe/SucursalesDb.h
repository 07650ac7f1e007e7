#pragma once
// The branch table on either engine: a configuration on the test's database,
// three branches to start from, and the table read back as text rows.

#include "cfe/ef_config.h"
#include "cfe/ef_config_sucursales.h"
#include "support/DbFixture.h"

#include <memory>

namespace sucursales_test {

// Every branch by id as "id|nombre|codcomercio|codterminal|codsucursal|aliasdatos|aliasfact|direccion".
inline QStringList filas(TImpQuery& q) {
  q.Close();
  q.SQL() = QStringList{
      "select id, nombre, codcomercio, codterminal, codsucursal, aliasdatos, aliasfact, direccion "
      "from DGI00011 order by id"};
  q.Open();
  QStringList out;
  for (; !q.Eof(); q.Next()) {
    QStringList f;
    for (int i = 0; i < q.FieldCount(); ++i) f << q.Fields(i).AsString();
    out << f.join('|');
  }
  q.Close();
  return out;
}

// Three branches whose captions are old ids, out of order.
inline const QList<QStringList> kTres{{"7", "Centro", "C1", "T1", "5", "CAJA1", "FACT1", "18 de Julio 1234"},
                                      {"9", "Pocitos O'Higgins", "C2", "T2", " 12 ", "CAJA2", "FACT2", "Rambla 1"},
                                      {"12", "Carrasco", "C3", "T3", "3", "CAJA3", "FACT3", ""}};

}  // namespace sucursales_test

class SucursalesDb : public testenv::DbTest {
 protected:
  void SetUp() override {
    testenv::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config = std::make_unique<__efactConfig>(db(), "http://servicio.example");
  }
  void salvoTres() { salvo_filas_sucursales(*config, sucursales_test::kTres); }
  std::unique_ptr<__efactConfig> config;
};
