/*
 * Keeps the billing-indicator table DGI00012 and the rate table DGI00013 in the database, and
 * answers lookups and list rows from them. The constructor probes each table, creates and seeds a
 * missing one from the constant arrays below, and then adds indicators 13 to 16 wherever they are
 * absent, so Creo_indicadores must run before Agrego_indicadores_nuevos. Every statement runs
 * through the one query object `cons`. Single-record edits go through the public fields codigo,
 * texto and activo: cargo fills them and salvo writes them back.
 */
#include "cfe/efactura_indicadores.h"

#include "cfe/efactura_sql.h"
#include "common/Funciones.h"


using namespace cfe_sql;

namespace {

// One seed row of DGI00012: the code, its text and activo, where 1 marks an indicator offered in
// lists (filas_combo without listaTodos keeps only activo = 1).
struct Indicador {
  int codigo;
  const char* texto;
  int activo;
};

// Seeded only when DGI00012 is created; editing this array changes nothing in a database whose
// table already exists.
constexpr Indicador kIndicadores[] = {
    {1, "EXENTO DE IVA", 1},
    {2, "GRAVADO IVA TASA MÍNIMA", 1},
    {3, "GRAVADO IVA TASA BASICA", 1},
    {4, "GRAVADO IVA OTRA TASA", 0},
    {5, "ENTREGA GRATUITA", 0},
    {6, "PRODUCTO O SERVICIO NO FACTURABLE", 0},
    {7, "PRODUCTO O SERVICIO NO FACTURABLE NEGATIVO", 0},
    {8, "ANULACION DE ITEM DE E-REMITO", 0},
    {9, "ANULACION DE ITEM DE E-RESGUARDO", 0},
    {10, "EXPORTACIÓN Y ASIMILADAS", 1},
    {11, "IMPUESTO PERCIBIDO", 0},
    {12, "IVA EN SUSPENSO", 0},
};

// Added to tables of every age.
constexpr Indicador kIndicadoresNuevos[] = {
    {13, "NO CONTRIBUYENTES", 1},
    {14, "CONTRIBUYENTE IVA MINIMO, MONOTRIBUTO O MONOTRIBUTO MIDES", 1},
    {15, "CONTRIBUYENTE IMEBA", 1},
    {16, "CONTRIBUYENTE CON OBLIGACION IVA MINIMO, MONOTRIBUTO O MONOTRIBUTO MIDES", 1},
};

// One seed row of DGI00013: desde and hasta are yyyyMMdd strings, so comparing them as text orders
// them as dates; codigo and orden form the unique key.
struct Tasa {
  int codigo;
  int orden;
  const char* desde;
  const char* hasta;
  int tasa;
};

// Only codes 1 to 3 get a rate; every other indicator has no row here, so doy_tasa gives 0 for it.
constexpr Tasa kTasas[] = {
    {1, 0, "20100101", "20500101", 0},
    {2, 0, "20100101", "20500101", 10},
    {3, 0, "20100101", "20500101", 22},
};

// Decimal text of an integer, used to splice codes and flags into the SQL.
QString N(int n) { return QString::number(n); }

}  // namespace

_EIndicadores_facturacion::_EIndicadores_facturacion(DBConn& db)
    : Reloj([] { return QDateTime::currentDateTime(); }), fDb(db), cons(db, true) {
  // When Abre reports false for this probe, the table is created and seeded; the probed code 0 is
  // never seeded itself.
  if (!Abre(cons, {QStringLiteral("SELECT codigo"), QStringLiteral("FROM DGI00012"), QStringLiteral("where codigo=0")}))
    Creo_indicadores();
  if (!Abre(cons, {QStringLiteral("SELECT codigo"), QStringLiteral("FROM DGI00013"), QStringLiteral("where codigo=0")}))
    Creo_tasas();
  // Runs on every start, after the creation above, so a freshly created table and an older one
  // both end up holding codes 13 to 16.
  Agrego_indicadores_nuevos();
  cons.Close();
}

// A table half created or half seeded would pass the probe at the next
// start and stay so: the creation and its seed run as one transaction.
void _EIndicadores_facturacion::Creo_indicadores() {
  TTransaccion t(fDb);
  ejecuto(cons, {QStringLiteral("CREATE TABLE DGI00012 ("), QStringLiteral("codigo integer,"),
                 QStringLiteral("texto varchar(100),"), QStringLiteral("activo integer)")});
  ejecuto(cons, {QStringLiteral("CREATE UNIQUE INDEX DGI00012PX on DGI00012 (codigo)")});
  ejecuto(cons, {QStringLiteral("CREATE INDEX DGI00012X01 on DGI00012 (texto)")});
  // Texts are read as UTF-8 for the accented letters and pass through Quoted; for example {3, ...,
  // 1} becomes the values 3, the quoted text and 1.
  for (const Indicador& i : kIndicadores)
    ejecuto(cons, {QStringLiteral("INSERT INTO DGI00012 VALUES ("),
                   N(i.codigo) + u',' + Quoted(QString::fromUtf8(i.texto)) + u',' + N(i.activo) + u')'});
  t.commit();
}

void _EIndicadores_facturacion::Creo_tasas() {
  TTransaccion t(fDb);
  // The rate column takes the connection's own floating type from DoubleDef, while both dates stay
  // eight-character text.
  ejecuto(cons, {QStringLiteral("CREATE TABLE DGI00013 ("), QStringLiteral("codigo integer"),
                 QStringLiteral(",orden integer"), QStringLiteral(",desde varchar(8)"),
                 QStringLiteral(",hasta varchar(8)"), QStringLiteral(",tasa ") + cons.DoubleDef(), QStringLiteral(")")});
  // Lets one code hold several periods, each with its own orden; doy_tasa without a date picks the
  // highest orden.
  ejecuto(cons, {QStringLiteral("CREATE UNIQUE INDEX DGI00013PX on DGI00013 (codigo,orden)")});
  for (const Tasa& r : kTasas)
    ejecuto(cons, {QStringLiteral("INSERT INTO DGI00013 VALUES ("),
                   N(r.codigo) + u',' + N(r.orden) + u',' + Quoted(QString::fromLatin1(r.desde)) + u',' +
                       Quoted(QString::fromLatin1(r.hasta)) + u',' + N(r.tasa) + u')'});
  t.commit();
}

void _EIndicadores_facturacion::Agrego_indicadores_nuevos() {
  for (const Indicador& i : kIndicadoresNuevos) {
    // Codes already present are skipped, which makes this step repeatable at every start and
    // leaves an existing row's text and activo as they are.
    if (DaFila(cons, {QStringLiteral("SELECT codigo"), QStringLiteral("FROM DGI00012"),
                      QStringLiteral("where codigo = ") + N(i.codigo)}))
      continue;
    EjecutoSiPuedo(cons, {QStringLiteral("INSERT INTO DGI00012 VALUES (") + N(i.codigo) + u',' +
                          Quoted(QString::fromUtf8(i.texto)) + u',' + N(i.activo) + u')'});
  }
}

// ---- Lookups ----

double _EIndicadores_facturacion::doy_tasa(int cod, const QDate& venc) {
  QStringList lineas{QStringLiteral("SELECT tasa"), QStringLiteral("FROM DGI00013"),
                     QStringLiteral("WHERE codigo = ") + N(cod)};
  // Worked case: cod 2 with venc 5 March 2024 gives 20240305, inside the seeded 20100101 to
  // 20500101 period, so 10 is returned.
  if (venc.isValid()) {
    const QString dia = Quoted(venc.toString(QStringLiteral("yyyyMMdd")));
    lineas << QStringLiteral("AND desde <= ") + dia << QStringLiteral("AND hasta >= ") + dia;
  } else {
    // Without a date, the row with the highest orden for the code wins; in the seed each code has
    // only orden 0.
    lineas << QStringLiteral("AND orden = (")
           << QStringLiteral("SELECT MAX(orden) FROM DGI00013 WHERE codigo = ") + N(cod) << QStringLiteral(")");
  }
  // When several periods match, the first row read is the one with the earliest desde.
  lineas << QStringLiteral("ORDER BY desde");
  Abro(cons, lineas);
  // No matching row, such as indicator 5 or a date outside every period, gives 0 rather than
  // raising.
  return cons.Eof() ? 0 : Real(cons.Fields(0));
}

QString _EIndicadores_facturacion::doy_nombre(int cod) {
  Abro(cons, {QStringLiteral("SELECT codigo,texto"), QStringLiteral("FROM DGI00012"),
              QStringLiteral("WHERE codigo = ") + N(cod)});
  if (cons.Eof()) return {};
  // For cod 3 the result is "3: GRAVADO IVA TASA BASICA", the same shape as the list items, which
  // doy_codigo parses back.
  texto = N(cod) + QStringLiteral(": ") + cons.FieldByName(QStringLiteral("texto")).AsString();
  return texto;
}

int _EIndicadores_facturacion::doy_codigo(const QString& nombre) {
  // Takes the part after the ':' of an item such as "3: GRAVADO IVA TASA BASICA", trims it to the
  // bare text and looks up its code by exact text.
  const QString buscado = Trim(Doy_Campo(nombre, 2, u':', false));
  Abro(cons, {QStringLiteral("SELECT codigo"), QStringLiteral("FROM DGI00012"),
              QStringLiteral("WHERE texto = ") + Quoted(buscado)});
  return cons.Eof() ? 0 : Entero(cons.Fields(0));
}

bool _EIndicadores_facturacion::esta_activo(int cod) {
  Abro(cons, {QStringLiteral("SELECT activo"), QStringLiteral("FROM DGI00012"),
              QStringLiteral("WHERE codigo = ") + N(cod)});
  // A missing code, and any activo other than 1, both count as inactive.
  return !cons.Eof() && Entero(cons.Fields(0)) == 1;
}

bool _EIndicadores_facturacion::esta_valido() const {
  const QDateTime ahora = Reloj();
  return desde <= ahora && ahora <= hasta;
}

void _EIndicadores_facturacion::inicializar() {
  // Resets every public field, including desde, hasta and monto, which cargo never reads.
  codigo = 0;
  texto.clear();
  desde = QDateTime();
  hasta = QDateTime();
  monto = 0;
  activo = 0;
}

bool _EIndicadores_facturacion::cargo(int cod) {
  Abro(cons, {QStringLiteral("SELECT *"), QStringLiteral("FROM DGI00012"), QStringLiteral("WHERE codigo = ") + N(cod)});
  if (cons.Eof()) return false;
  codigo = Entero(cons.FieldByName(QStringLiteral("codigo")));
  texto = cons.FieldByName(QStringLiteral("texto")).AsString();
  activo = Entero(cons.FieldByName(QStringLiteral("activo")));
  return true;
}

bool _EIndicadores_facturacion::salvo() {
  try {
    TTransaccion t(fDb);
    // Works on a copy so that codigo changes only after the commit; on any failure it keeps its
    // previous value.
    int cod = codigo;
    if (cod == 0) {
      // A zero from ProximoCodigo means no code could be reserved; returning here skips the
      // commit.
      cod = cons.ProximoCodigo(QStringLiteral("DGI00012"), 0, QStringLiteral("codigo"));
      if (cod == 0) return false;
    }
    ejecuto(cons, {QStringLiteral("UPDATE DGI00012 SET"), QStringLiteral("texto = ") + Quoted(texto) + u',',
                   QStringLiteral("activo = ") + N(activo), QStringLiteral("WHERE codigo = ") + N(cod)});
    t.commit();
    codigo = cod;
    return true;
  } catch (const std::exception&) {
    // The query is closed so the next call does not find it in whatever state the failure left it.
    cons.Close();
    return false;
  }
}

void _EIndicadores_facturacion::set_activo(int cod, bool act) {
  // Runs outside any transaction and writes only 1 or 0; an unknown code updates no row.
  ejecuto(cons, {QStringLiteral("UPDATE DGI00012 SET"), QStringLiteral("activo = ") + N(act ? 1 : 0),
                 QStringLiteral("WHERE codigo = ") + N(cod)});
}

// ---- Lists ----

QList<TFilaLista> _EIndicadores_facturacion::filas_combo(bool listaTodos, bool addEmpty) {
  QStringList lineas{QStringLiteral("SELECT codigo, texto"), QStringLiteral("FROM DGI00012")};
  // Without listaTodos, only indicators with activo = 1 appear.
  if (!listaTodos) lineas << QStringLiteral("WHERE activo = 1");
  lineas << QStringLiteral("ORDER BY codigo");
  Abro(cons, lineas);
  QList<TFilaLista> filas;
  for (; !cons.Eof(); cons.Next()) {
    const int cod = Entero(cons.Fields(0));
    // Each item shows "code: text" and carries the code under Qt::UserRole for the caller to read
    // back.
    filas.append({{N(cod) + QStringLiteral(": ") + cons.Fields(1).AsString()}, {{Qt::UserRole, cod}}, {}});
  }
  // The empty item goes last, after the code-ordered rows, and carries 0, a code no seeded
  // indicator uses.
  if (addEmpty) filas.append({{QString()}, {{Qt::UserRole, 0}}, {}});
  return filas;
}

QList<TFilaLista> _EIndicadores_facturacion::filas_EnCombo(int cod) {
  Abro(cons, {QStringLiteral("SELECT codigo, texto"), QStringLiteral("FROM DGI00012"),
              QStringLiteral("WHERE codigo = ") + N(cod), QStringLiteral("ORDER BY codigo")});
  if (cons.Eof()) return {};
  // Same item shape as filas_combo, whether or not the indicator is active.
  return {{{N(cod) + QStringLiteral(": ") + cons.Fields(1).AsString()}, {{Qt::UserRole, cod}}, {}}};
}

QList<TFilaLista> _EIndicadores_facturacion::filas_lv() {
  // Today's date as yyyyMMdd text, so it compares correctly with the desde and hasta strings.
  const QString hoy = Quoted(Reloj().date().toString(QStringLiteral("yyyyMMdd")));
  // The LEFT JOIN together with the IS NULL alternatives keeps an indicator with no rate at all as
  // one row, while an indicator whose rates all lie outside today drops out.
  Abro(cons, {QStringLiteral("SELECT i.*, v.desde,v.hasta,v.tasa"), QStringLiteral("FROM DGI00012 i"),
              QStringLiteral("LEFT JOIN DGI00013 v ON (v.codigo = i.codigo)"),
              QStringLiteral("WHERE (desde <= ") + hoy + QStringLiteral(" OR desde IS NULL)"),
              QStringLiteral("AND   (hasta >= ") + hoy + QStringLiteral(" OR hasta IS NULL)"),
              QStringLiteral("ORDER BY i.codigo")});
  const auto fecha = [&](const char* columna) {
    const QString s = Trim(cons.FieldByName(QString::fromLatin1(columna)).AsString());
    // A missing date shows as "-".
    return s.isEmpty() ? QStringLiteral("-") : Formato_Fecha(s, QStringLiteral("dd/MM/yyyy"));
  };
  QList<TFilaLista> filas;
  for (; !cons.Eof(); cons.Next()) {
    const int cod = Entero(cons.FieldByName(QStringLiteral("codigo")));
    filas.append({QStringList{N(cod), cons.FieldByName(QStringLiteral("texto")).AsString(), fecha("desde"),
                              fecha("hasta"), FormatFixed(Real(cons.FieldByName(QStringLiteral("tasa"))), 2)},
                  {{Qt::UserRole, cod}},
                  Entero(cons.FieldByName(QStringLiteral("activo"))) == 1});
  }
  return filas;
}
