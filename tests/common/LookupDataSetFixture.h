#pragma once
// Two small lookup tables on either engine: MONEDAS (numeric codes, repeated)
// and PAISES (text codes under other column names).

#include "common/Obj_DataSet.h"
#include "support/DbFixture.h"

namespace lookup_test {

inline void run(TImpQuery& q, const QString& sql) {
  q.Close();
  q.SQL() = QStringList{sql};
  ASSERT_TRUE(q.ExecSQL()) << sql.toStdString();
}

}  // namespace lookup_test

class LookupDataSet : public testenv::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    TImpQuery q(db());
    lookup_test::run(q, "create table MONEDAS (codigo integer, nombre varchar(60), simbolo varchar(5))");
    lookup_test::run(q, "insert into MONEDAS values (5, 'Pesos', '$')");
    lookup_test::run(q, "insert into MONEDAS values (2, 'Dolares', 'U$S')");
    lookup_test::run(q, "insert into MONEDAS values (2, 'Dolares duplicado', 'X')");
    lookup_test::run(q, "insert into MONEDAS values (7, 'Reales', '')");
    lookup_test::run(q, "insert into MONEDAS values (7, 'Reales otra vez', 'R$')");
    lookup_test::run(q, "create table PAISES (pais varchar(2), descripcion varchar(60))");
    lookup_test::run(q, "insert into PAISES values ('UY', 'Uruguay')");
  }
};

