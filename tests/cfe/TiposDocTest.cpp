/*
 * Tests the catalogue of document kinds kept in table DGI00009, reached through _Tipos_Doc_DGI.
 * The cases cover the rows a new database gets, the move from older, narrower layouts, the
 * completion of receipt rows, repeated starts, a dropped table, kinds fetched from an HTTP
 * service, and the Recuerdo switch. Rows are read with kSelect and compared as pipe-joined
 * strings. Capa and CreoCapa build an older table before the catalogue is constructed, and Fila
 * and kSemilla take rows and codes from kNueva.
 */
#include "CatalogosDb.h"
#include "support/DbFixture.h"
#include "cfe/efactura_tipos_doc.h"
#include "common/HttpCore.h"
#include "tools/sandbox/Server.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace catalogos;

namespace {

// The order matters: CreoCapa gives a layout of n columns exactly the first n names here, so a new
// column can only be appended.
const QStringList kColumnas{"codigo", "nombre", "nombreImpr", "tag", "tipoDoc", "rut",
                            "ambiente", "NC",     "recibo",     "email", "ND"};
// The columns are named rather than using "*", so every layout yields fields in kColumnas order,
// whatever order the table holds them in.
const QString kSelect = QStringLiteral("select ") + kColumnas.join(u',') + QStringLiteral(" from DGI00009");

// The whole table of a new database ("~" where no value was ever written).
const QStringList kNueva{
    "101|E-Ticket|E-Ticket|eTck|F|0|1|1|~|1|0",
    "111|E-Factura|E-Factura|eFact|F|1|1|1|~|1|0",
    "102|NC de e-Ticket|NC de e-Ticket|eTck|C|0|1|~|~|1|1",
    "112|NC de e-Factura|NC de e-Factura|eFact|C|1|1|~|~|1|1",
    "103|ND de e-Ticket|ND de e-Ticket|eTck|D|0|1|1|~|1|0",
    "113|ND de e-Factura|ND de e-Factura|eFact|D|1|1|1|~|1|0",
    "182|E-Resguardo|E-Resguardo|eResg|G|1|1|~|~|1|0",
    "181|E-Remito|E-Remito|eRem|H|1|1|~|~|1|0",
    "281|E-Remito Contingencia|E-Remito Contingencia|eRem|H|1|1|~|~|1|0",
    "F01|Factura|Factura|eFact|F|9|0|1|~|1|0",
    "C01|Nota de Credito|Nota de Credito|eFact|C|9|0|~|~|1|1",
    "D01|Nota de Debito|Nota de Debito|eFact|D|9|0|~|~|1|0",
    "H01|Remito|Remito|eRem|H|9|0|~|~|1|0",
    "F02|Factura Venta por Cuenta Ajena|Factura Venta por Cuenta Ajena|eFact|F|9|0|~|~|1|0",
    "131|E-Ticket Venta por Cuenta Ajena|E-Ticket Venta por Cuenta Ajena|eTck|F|0|1|~|~|1|0",
    "141|E-Factura Venta por Cuenta Ajena|E-Factura Venta por Cuenta Ajena|eFact|F|1|1|~|~|1|0",
    "132|NC de e-Ticket Venta por Cuenta Ajena|NC de e-Ticket Venta por Cuenta Ajena|eTck|C|0|1|~|~|1|1",
    "142|NC de e-Factura Venta por Cuenta Ajena|NC de e-Factura Venta por Cuenta Ajena|eFact|C|1|1|~|~|1|1",
    "R00|Recibo|Recibo|eFact|R|9|0|0|1|1|0",
    "R01|E-Ticket Cobranza|E-Ticket Cobranza|eFact|R|0|1|0|1|1|0",
    "R11|E-Factura Cobranza|E-Factura Cobranza|eFact|R|1|1|0|1|1|0",
};

// The export kinds every catalogue holds once started, new or migrated.
const QStringList kExportacion{
    "121|E-Factura Exportacion|E-Factura Exportacion|eFact_Exp|F|0|1|1|0|1|0",
    "122|NC E-Factura Exportacion|NC E-Factura Exportacion|eFact_Exp|C|0|1|0|0|1|1",
    "123|ND E-Factura Exportacion|ND E-Factura Exportacion|eFact_Exp|D|0|1|0|0|1|0",
};

// Takes the list by value, so the constants it is given stay in their declared order.
QStringList Ordenadas(QStringList l) {
  l.sort();
  return l;
}

// Matches on the code plus the separator, so "R0" would not match "R00". It returns an empty list
// when no row of kNueva has that code.
QStringList Fila(const QString& codigo) {
  for (const QString& f : kNueva)
    if (f.startsWith(codigo + u'|')) return f.split(u'|');
  return {};
}

// A table as an older version of the program left it: the first columns of
// the current layout and some kinds with the values they had then.
struct Capa {
  const char* nombre;
  int columnas;          // how many of kColumnas it has
  QStringList codigos;   // rows copied from a new database
  QStringList extras;    // rows of its own, all its columns given ("~" = NULL)
  bool indice;           // the three-column unique index exists
};

// Builds an older layout: table, optional index, then the rows copied from kNueva followed by the
// layout's own rows. Each row is cut to the layout's width. For example, with 6 columns, row "101"
// inserts '101','E-Ticket','E-Ticket','eTck','F',0.
void CreoCapa(DBConn& db, const Capa& c) {
  QStringList defs;
  for (int i = 0; i < c.columnas; ++i)
    defs << kColumnas[i] + (i < 5 ? QStringLiteral(" varchar(50)") : QStringLiteral(" integer"));
  Sql(db, QStringLiteral("create table DGI00009 (") + defs.join(u',') + u')');
  // The key includes rut and ambiente, so one code may appear once per environment (see "one
  // receipt code twice" below).
  if (c.indice) Sql(db, QStringLiteral("create unique index DGI00009PX on DGI00009 (codigo,rut, ambiente)"));
  QList<QStringList> filas;
  for (const QString& cod : c.codigos) filas << Fila(cod);
  for (const QString& e : c.extras) filas << e.split(u'|');
  for (const QStringList& f : filas) {
    QStringList valores;
    for (int i = 0; i < c.columnas; ++i)
      valores << (f[i] == u'~' ? QStringLiteral("NULL") : i < 5 ? u'\'' + f[i] + u'\'' : f[i]);
    Sql(db, QStringLiteral("insert into DGI00009 (") + kColumnas.mid(0, c.columnas).join(u',') +
                QStringLiteral(") values (") + valores.join(u',') + u')');
  }
}

// The codes the two narrowest layouts start with.
const QStringList kPrimeros{"101", "111", "102", "112", "103", "113", "182", "D01"};
// Every code of kNueva except the three receipts (R00, R01, R11). left(3) works because every code
// has three characters.
QStringList kSemilla() {
  QStringList l;
  for (const QString& f : kNueva)
    if (!f.startsWith(u'R')) l << f.left(3);
  return l;
}

}  // namespace

class TiposDocCatalogo : public testenv::DbTest {};

// Constructing the catalogue on an empty database creates the table with all 11 columns. It fills
// in kNueva plus the three export kinds.
TEST_P(TiposDocCatalogo, NewDatabaseHoldsTheSeedTheReceiptsAndTheFlags) {
  _Tipos_Doc_DGI tipos(db());
  EXPECT_EQ(L(Filas(db(), kSelect)), L(Ordenadas(kNueva + kExportacion)));
  TImpQuery q(db());
  q.SQL() << "select * from DGI00009";
  q.Open();
  EXPECT_EQ(q.FieldCount(), 11);

  EXPECT_EQ(tipos.doy_Tag("111"), "eFact");
  EXPECT_EQ(tipos.doy_tipo("182"), "G");
  EXPECT_EQ(tipos.doy_Nombre_Impr("R01"), "E-Ticket Cobranza");
  EXPECT_EQ(tipos.doy_Nombre("C01"), "Nota de Credito");
  EXPECT_EQ(tipos.doy_Ambiente("101"), 1);
  EXPECT_TRUE(tipos.Enviar_Email_a_TipoDoc("101"));
  EXPECT_EQ(tipos.doy_Codigo("Remito"), "H01");
  EXPECT_EQ(tipos.doy_por_defecto("G", 1), "E-Resguardo");
  EXPECT_TRUE(tipos.existe("R11"));
  EXPECT_TRUE(tipos.perteneceAlTipoDeCfe("C", "112"));
  EXPECT_FALSE(tipos.perteneceAlTipoDeCfe("F", "112"));
  // The export kinds are known to the writer: a new catalogue holds them.
  for (const char* tipo : {"121", "122", "123"}) EXPECT_EQ(tipos.doy_Tag(tipo), "eFact_Exp") << tipo;
  EXPECT_EQ(tipos.doy_tipo("122"), "C");
  EXPECT_EQ(tipos.doy_Nombre_Impr("123"), "ND E-Factura Exportacion");

  // "10'1" holds a quote. It must be looked up as a plain value and come back as absent, not as a
  // failed query.
  for (const QString absent : {"999", "", "10'1"}) {
    SCOPED_TRACE(absent.toStdString());
    EXPECT_EQ(tipos.doy_tipo(absent), "");
    EXPECT_EQ(tipos.doy_Nombre(absent), "");
    EXPECT_EQ(tipos.doy_Nombre_Impr(absent), "");
    EXPECT_EQ(tipos.doy_Tag(absent), "");
    EXPECT_EQ(tipos.doy_Ambiente(absent), 0);
    EXPECT_FALSE(tipos.Enviar_Email_a_TipoDoc(absent));
    EXPECT_FALSE(tipos.existe(absent));
  }
  EXPECT_EQ(tipos.doy_Codigo("No existe"), "");
}

// The expected rows are traced per layout. For the first layout: kPrimeros, plus F01, C01 and the
// three receipts as a new database has them, plus the renamed contingency rows and the export
// kinds. Nothing else is added; for instance, H01 stays absent.
TEST_P(TiposDocCatalogo, OlderLayoutsReachTheCurrentOneAndASecondStartChangesNothing) {
  const QStringList contingencia{"201|E-Ticket Cont.|E-Ticket Cont.|eTck|F|~|~|~|~|~|~",
                                 "211|E-Factura Cont.|E-Factura Cont.|eFact|F|~|~|~|~|~|~"};
  // After the migration the contingency kinds carry their new names and the
  // flags every row gets; nothing gives them a receiver or environment.
  const QStringList contingenciaMigrada{
      "201|E-Ticket Contingencia|E-Ticket Cont.|eTck|F|~|~|~|~|1|0",
      "211|E-Factura Contingencia|E-Factura Cont.|eFact|F|~|~|~|~|1|0"};
  const QStringList receipts{"R00", "R01", "R11"};
  const Capa capas[] = {
      {"five columns, no paper kinds", 5, kPrimeros, contingencia, false},
      {"receiver column, a receipt row", 6, kPrimeros + QStringList{"R00"}, contingencia, false},
      {"environment column", 7, kSemilla() + QStringList{"R00"}, {}, true},
      {"credit-note column, a receipt row without flag", 8, kSemilla() + QStringList{"R00"}, {}, true},
      {"receipt column", 9, kSemilla() + receipts, {}, true},
      {"mail column", 10, kSemilla() + receipts, {}, true},
      {"current layout", 11, kSemilla() + receipts, {}, true},
  };
  for (const Capa& c : capas) {
    SCOPED_TRACE(c.nombre);
    SqlSiPuede(db(), QStringLiteral("drop table DGI00009"));
    CreoCapa(db(), c);

    QStringList esperadas;
    for (const QString& cod : c.codigos + QStringList{"F01", "C01"} + receipts)
      if (!esperadas.contains(Fila(cod).join(u'|'))) esperadas << Fila(cod).join(u'|');
    if (!c.extras.isEmpty()) esperadas << contingenciaMigrada;
    esperadas << kExportacion;

    // The first start migrates. The second, at the next construction, must leave every row exactly
    // as the first did.
    ASSERT_NO_THROW(_Tipos_Doc_DGI primera(db()));
    const QStringList migradas = Filas(db(), kSelect);
    EXPECT_EQ(L(migradas), L(Ordenadas(esperadas)));
    ASSERT_NO_THROW(_Tipos_Doc_DGI segunda(db()));
    EXPECT_EQ(L(Filas(db(), kSelect)), L(migradas));
  }
}

// Receipt rows an older version left with another kind, tag or names are
// completed as a new database has them.
TEST_P(TiposDocCatalogo, ExistingReceiptRowsAreCompleted) {
  // Receipt rows seeded with the wrong kind, tag or names in an older layout. A single start must
  // give them kNueva's values.
  const struct {
    const char* nombre;
    int columnas;
    QStringList extras;
    QStringList esperadas;  // the receipt rows afterwards
  } capas[] = {
      {"credit-note column",
       8,
       {"R00|Recibo viejo|Impreso viejo|eTck|F|9|0|1", "R01|Cobranza|Cobranza|eTck|F|0|1|~", "R11|~|~|~|~|1|1|~"},
       {Fila("R00").join(u'|'), Fila("R01").join(u'|'), Fila("R11").join(u'|')}},
      {"receipt column, flag not set",
       9,
       {"R00|Recibo viejo|Impreso viejo|eTck|F|9|0|1|0"},
       {Fila("R00").join(u'|'), Fila("R01").join(u'|'), Fila("R11").join(u'|')}},
      // Two rows of one code in different environments cannot both take the
      // receipt's: they keep theirs and get the rest.
      {"one receipt code twice",
       8,
       {"R00|Recibo viejo|Impreso viejo|eTck|F|9|0|1", "R00|Otro|Otro|eTck|F|0|1|~"},
       {Fila("R00").join(u'|'), "R00|Recibo|Recibo|eFact|R|0|1|0|1|1|0", Fila("R01").join(u'|'),
        Fila("R11").join(u'|')}},
  };
  for (const auto& c : capas) {
    SCOPED_TRACE(c.nombre);
    SqlSiPuede(db(), QStringLiteral("drop table DGI00009"));
    // Only R00 is given in the second case, yet R01 and R11 are expected afterwards, so the start
    // also adds missing receipt rows.
    CreoCapa(db(), {c.nombre, c.columnas, kSemilla(), c.extras, true});
    ASSERT_NO_THROW(_Tipos_Doc_DGI tipos(db()));
    // Restricted to codes starting with R, so the seeded rows do not enter the comparison.
    EXPECT_EQ(L(Filas(db(), kSelect + " where codigo like 'R%'")), L(Ordenadas(c.esperadas)));
    _Tipos_Doc_DGI tipos(db());
    EXPECT_EQ(tipos.doy_tipo("R00"), "R");
    EXPECT_EQ(tipos.doy_Tag("R01"), "eFact");
    EXPECT_EQ(tipos.doy_Nombre_Impr("R00"), "Recibo");
  }
}

TEST_P(TiposDocCatalogo, NewDatabaseIsStableAcrossStarts) {
  { _Tipos_Doc_DGI primera(db()); }
  // Uses "select *", so a change in column order or a column added on a later start would also
  // show.
  const QStringList antes = Filas(db(), QStringLiteral("select * from DGI00009"));
  { _Tipos_Doc_DGI segunda(db()); }
  { _Tipos_Doc_DGI tercera(db()); }
  EXPECT_EQ(L(Filas(db(), QStringLiteral("select * from DGI00009"))), L(antes));
}

// Lookups propagate the missing-table error as EDatabaseError, while existe answers false instead
// of throwing.
TEST_P(TiposDocCatalogo, LookupsOfAMissingTableRaiseExceptExiste) {
  _Tipos_Doc_DGI tipos(db());
  Sql(db(), QStringLiteral("drop table DGI00009"));
  EXPECT_THROW(tipos.doy_tipo("101"), EDatabaseError);
  EXPECT_THROW(tipos.doy_Ambiente("101"), EDatabaseError);
  EXPECT_FALSE(tipos.existe("101"));
}

TEST_P(TiposDocCatalogo, KindsServiceAddsMissingKindsAndOnlyThose) {
  _Tipos_Doc_DGI tipos(db());
  sandbox::Server servicio;
  ASSERT_TRUE(servicio.start());
  // The trailing slash matters: the request target is expected as
  // "/wstipodocsefact.exe?tipodoc=...".
  tipos.URLServicio = servicio.baseUrl() + u'/';

  tipos.agregarCFE("101");
  // 101 is already in the catalogue, so no request goes out.
  EXPECT_TRUE(servicio.requests().isEmpty());

  tipos.agregarCFE("124");
  ASSERT_EQ(servicio.requests().size(), 1);
  EXPECT_EQ(servicio.requests()[0].target, "/wstipodocsefact.exe?tipodoc=124");
  EXPECT_EQ(L(Filas(db(), kSelect + " where codigo='124'")),
            L(QStringList{"124|E-Remito de Exportacion|E-Remito de Exportacion|eRem_Exp|H|9|1|0|0|1|~"}));
  // Now present, so a second call makes no further request.
  tipos.agregarCFE("124");
  EXPECT_EQ(servicio.requests().size(), 1);

  // An unusable answer or no service: the code alone, empty texts, zeros.
  servicio.setMode(sandbox::Operation::DocumentKind, sandbox::Mode::Garbage);
  tipos.agregarCFE("152");
  servicio.setMode(sandbox::Operation::DocumentKind, sandbox::Mode::Normal);
  tipos.agregarCFE("998");  // a kind the service does not know
  servicio.setMode(sandbox::Operation::DocumentKind, sandbox::Mode::Http500);
  tipos.agregarCFE("153");
  // A service that takes longer than the program's time-out is no service.
  servicio.setMode(sandbox::Operation::DocumentKind, sandbox::Mode::Delay);
  servicio.setDelayMs(1500);
  http::Session::setDefaultTimeouts(1000, 300);
  QElapsedTimer reloj;
  reloj.start();
  tipos.agregarCFE("125");
  // The server waits 1500 ms, so staying under 1200 shows the call gave up at its time-out rather
  // than waiting for the answer.
  EXPECT_LT(reloj.elapsed(), 1200);
  http::Session::setDefaultTimeouts(10000, 60000);
  // With the server stopped, 143 is added with no service at all.
  servicio.stop();
  tipos.agregarCFE("143");
  for (const QString cod : {"152", "998", "153", "143", "125"}) {
    SCOPED_TRACE(cod.toStdString());
    // Each failure stores the code with empty texts and zeros in the integer columns, and leaves
    // ND as NULL.
    EXPECT_EQ(L(Filas(db(), kSelect + " where codigo='" + cod + "'")), L(QStringList{cod + "|||||0|0|0|0|0|~"}));
  }
}

TEST_P(TiposDocCatalogo, LookupsAreRememberedWhileASendPassRuns) {
  _Tipos_Doc_DGI tipos(db());
  const auto todo = [&tipos](const QString& cod) {
    return QStringList{tipos.doy_tipo(cod), tipos.doy_Nombre(cod), tipos.doy_Nombre_Impr(cod), tipos.doy_Tag(cod),
                       QString::number(tipos.doy_Ambiente(cod)), tipos.Enviar_Email_a_TipoDoc(cod) ? "mail" : "-"};
  };
  const QStringList codigos{"101", "111", "182", "R01", "999"};
  QList<QStringList> leidos;
  // First readings with remembering off; "999" shows the absent answer of each lookup.
  for (const QString& cod : codigos) leidos << todo(cod);
  EXPECT_EQ(leidos[1], (QStringList{"F", "E-Factura", "E-Factura", "eFact", "1", "mail"}));
  EXPECT_EQ(leidos[4], (QStringList{"", "", "", "", "0", "-"}));

  // Switched on, the same answers, twice, and a change behind its back goes
  // unseen until it is switched off.
  tipos.Recuerdo(true);
  for (int vuelta = 0; vuelta < 2; ++vuelta)
    for (int i = 0; i < codigos.size(); ++i) EXPECT_EQ(todo(codigos[i]), leidos[i]) << codigos[i].toStdString();
  // Changed behind the catalogue's back: the remembered eFact is still returned.
  Sql(db(), QStringLiteral("update DGI00009 set tag='otro', email=0 where codigo='111'"));
  EXPECT_EQ(tipos.doy_Tag("111"), "eFact");
  // Switching off makes the next lookup read the table again.
  tipos.Recuerdo(false);
  EXPECT_EQ(tipos.doy_Tag("111"), "otro");
  EXPECT_FALSE(tipos.Enviar_Email_a_TipoDoc("111"));

  // A kind it adds itself is seen at once; a change behind its back is not.
  sandbox::Server servicio;
  ASSERT_TRUE(servicio.start());
  tipos.URLServicio = servicio.baseUrl();
  tipos.Recuerdo(true);
  EXPECT_EQ(tipos.doy_Nombre("124"), "");
  // agregarCFE writes the row and also updates what is remembered, so the name is seen at once.
  tipos.agregarCFE("124");
  EXPECT_EQ(tipos.doy_Nombre("124"), "E-Remito de Exportacion");
  Sql(db(), QStringLiteral("update DGI00009 set nombre='Nuevo' where codigo='124'"));
  tipos.agregarCFE("124");  // already there: nothing written, nothing forgotten
  EXPECT_EQ(tipos.doy_Nombre("124"), "E-Remito de Exportacion");
  // Switching on again while already on discards what was remembered, so the changed name "Nuevo"
  // is read.
  tipos.Recuerdo(true);
  EXPECT_EQ(tipos.doy_Nombre("124"), "Nuevo");
}

// Runs every TEST_P above once per database the suite is instantiated with.
TRELVANO_DB_SUITE(TiposDocCatalogo);
