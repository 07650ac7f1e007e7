#pragma once
// Two small lookup tables on either engine: MONEDAS (numeric codes, repeated)
// and PAISES (text codes under other column names).

#include "common/Obj_DataSet.h"
#include "support/DbFixture.h"

class LookupDataSet : public testenv::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    TImpQuery q(db());
    for (const char* sql :
         {"create table MONEDAS (codigo integer, nombre varchar(60), simbolo varchar(5))",
          "insert into MONEDAS values (5, 'Pesos', '$')", "insert into MONEDAS values (2, 'Dolares', 'U$S')",
          "insert into MONEDAS values (2, 'Dolares duplicado', 'X')", "insert into MONEDAS values (7, 'Reales', '')",
          "insert into MONEDAS values (7, 'Reales otra vez', 'R$')",
          "create table PAISES (pais varchar(2), descripcion varchar(60))",
          "insert into PAISES values ('UY', 'Uruguay')"}) {
      q.Close();
      q.SQL() = QStringList{QString::fromUtf8(sql)};
      ASSERT_TRUE(q.ExecSQL()) << sql;
    }
  }
};
