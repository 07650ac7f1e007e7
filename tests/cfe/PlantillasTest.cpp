#include "CatalogosDb.h"
#include "cfe/efactura_plantillas.h"
#include "support/DbFixture.h"

#include <gtest/gtest.h>

using namespace catalogos;

namespace {

QByteArray TodosLosBytes(int largo) {
  QByteArray b;
  for (int i = 0; i < largo; ++i) b.append(char((i * 7 + 3) & 0xFF));
  return b;
}

void Lleno(TPlantillas& p, const QStringList& tipos) {
  for (int i = 0; i < tipos.size(); ++i) {
    TPlantilla& e = p.add();
    e.TipoDoc = tipos[i];
    e.Plantilla = QByteArray("plantilla ") + QByteArray::number(i);
  }
}

int Indice(TPlantillas& p, const TPlantilla* e) {
  for (int i = 0; i < p.Count(); ++i)
    if (&p.get_item(i) == e) return i;
  return -1;
}

}  // namespace

class PlantillasCatalogo : public testenv::DbTest {};

TEST_P(PlantillasCatalogo, TemplateOfAKind) {
  struct Caso {
    QStringList entradas;
    QString pedido;
    int esperado;  // -1: none
  };
  const Caso casos[] = {
      {{"111", "000", "111"}, "111", 2},
      {{"111", "000", "111"}, "101", 1},
      {{"111"}, "101", -1},
      {{"000", "111", "000"}, "101", 2},
      {{"111", "000"}, "111 ", 1},  // a trailing blank does not match its kind
      {{"111 "}, "111", -1},
      {{"abc", "000"}, "ABC", 1},
      {{}, "000", -1},
      {{"000"}, "", 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(L(c.entradas) + " / '" + c.pedido.toStdString() + "'");
    TPlantillas p(db());
    Lleno(p, c.entradas);
    EXPECT_EQ(Indice(p, p.get_por_TipoDoc(c.pedido)), c.esperado);
    QByteArray* s = p.get_plantilla(c.pedido);
    EXPECT_EQ(s, c.esperado < 0 ? nullptr : &p.get_item(c.esperado).Plantilla);
  }
}

TEST_P(PlantillasCatalogo, DefaultGoesIntoTheLastDefaultEntryOrANewOne) {
  TPlantillas p(db());
  p.asigno_por_defecto("uno");
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(p.get_item(0).TipoDoc, QStringLiteral("000"));
  EXPECT_EQ(p.get_item(0).Plantilla, QByteArray("uno"));
  Lleno(p, {"111", "000"});
  p.asigno_por_defecto("dos");
  ASSERT_EQ(p.Count(), 3);
  EXPECT_EQ(p.get_item(0).Plantilla, QByteArray("uno"));
  EXPECT_EQ(p.get_item(2).Plantilla, QByteArray("dos"));
  EXPECT_THROW(p.get_item(3), EListError);
  EXPECT_THROW(p.get_item(-1), EListError);
}

TEST_P(PlantillasCatalogo, SavedTemplatesLoadBackByteForByte) {
  TPlantillas p(db());
  const QByteArray binaria = TodosLosBytes(3375);  // 4500 base64 characters
  const QByteArray texto("<?xml version=\"1.0\"?>\r\n<Report>ñ</Report>\r\n");
  const QList<QPair<QString, QByteArray>> entradas{
      {"000", texto}, {"111", binaria}, {"101", QByteArray()}, {"181", TodosLosBytes(1500)}};
  for (const auto& [tipo, bytes] : entradas) {
    TPlantilla& e = p.add();
    e.TipoDoc = tipo;
    e.Plantilla = bytes;
  }
  QList<int> avance;
  p.salvo([&avance](int porcentaje) { avance << porcentaje; });
  EXPECT_EQ(avance.value(avance.size() - 1), 100);
  for (int i = 0; i < p.Count(); ++i) EXPECT_EQ(p.get_item(i).Id, 0);  // the entries keep their ids

  EXPECT_EQ(L(Filas(db(), QStringLiteral("select id, tipodoc from DGI00016"))),
            L(QStringList{"1|000", "2|111", "3|101", "4|181"}));
  // 4500 characters: two full rows and a third of 500.
  const QStringList largos = Filas(db(), QStringLiteral(
      "select orden, length(txt01), length(txt02), length(txt03), length(txt04), length(txt10) from DGI00017 where id=2"));
  EXPECT_EQ(L(largos), L(QStringList{"1|200|200|200|200|200", "2|200|200|200|200|200", "3|200|200|100|0|0"}));
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00017 where id=3")), 0);

  TPlantillas leidas(db());
  leidas.cargo();
  ASSERT_EQ(leidas.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(leidas.get_item(i).Id, i + 1);
    EXPECT_EQ(leidas.get_item(i).TipoDoc, entradas[i].first);
    EXPECT_EQ(leidas.get_item(i).Plantilla, entradas[i].second);
  }
  // Loading twice replaces the list.
  leidas.cargo();
  EXPECT_EQ(leidas.Count(), 4);

  // Saving what was loaded gives the same rows again.
  const QStringList antes = Filas(db(), QStringLiteral("select * from DGI00017"));
  leidas.salvo();
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select * from DGI00017"))), L(antes));
}

TEST_P(PlantillasCatalogo, FailedSaveKeepsTheStoredTemplates) {
  TPlantillas p(db());
  Lleno(p, {"000", "111"});
  p.salvo();
  const QStringList cabezas = Filas(db(), QStringLiteral("select * from DGI00016"));
  const QStringList textos = Filas(db(), QStringLiteral("select * from DGI00017"));

  TPlantillas otra(db());
  Lleno(otra, {"101", QStringLiteral("1") + QChar(0)});  // the second cannot be written
  EXPECT_THROW(otra.salvo(), EDatabaseError);
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select * from DGI00016"))), L(cabezas));
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select * from DGI00017"))), L(textos));

  // The connection is usable afterwards and a good save goes through.
  otra.get_item(1).TipoDoc = QStringLiteral("102");
  otra.salvo();
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select tipodoc from DGI00016"))), L(QStringList{"101", "102"}));
}

TEST_P(PlantillasCatalogo, EmptyListsTablesAndOlderLayouts) {
  // A register without the column fecha, and a set-up that stopped after
  // the first table.
  Sql(db(), QStringLiteral("create table DGI00002 (codigodoc integer)"));
  Sql(db(), QStringLiteral("create table DGI00016 (id integer, tipodoc varchar(3))"));
  Sql(db(), QStringLiteral("insert into DGI00016 values (1,'000')"));
  TPlantillas p(db());
  EXPECT_NO_THROW(Filas(db(), QStringLiteral("select fecha from DGI00002")));
  EXPECT_NO_THROW(Filas(db(), QStringLiteral("select id, orden, txt10 from DGI00017")));
  EXPECT_NO_THROW(TPlantillas otra(db()));

  // A stored template without text rows loads as an empty one.
  p.cargo();
  ASSERT_EQ(p.Count(), 1);
  EXPECT_TRUE(p.get_item(0).Plantilla.isEmpty());

  TPlantillas vacia(db());
  vacia.salvo();
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00016")), 0);
  EXPECT_EQ(Cuenta(db(), QStringLiteral("DGI00017")), 0);
  p.cargo();
  EXPECT_EQ(p.Count(), 0);

  // A stored text that is not base64 is reported, not loaded as garbage.
  Sql(db(), QStringLiteral("insert into DGI00016 values (5,'111')"));
  Sql(db(), QStringLiteral("insert into DGI00017 (id, orden, txt01) values (5,1,'no es base64!')"));
  EXPECT_THROW(p.cargo(), EDatabaseError);
}

TRELVANO_DB_SUITE(PlantillasCatalogo);
