/*
 * Loads and saves the addendum list (tables DGI00014 and DGI00015) and the CAE range list
 * (DGI00005), and picks the addendum that best fits a document. Loading clears the collection and
 * reads the header rows. For addenda it then runs a second query per row, joins the ordered text
 * pieces and splits them into lines with texto_Adenda. Saving deletes every row and reinserts the
 * list numbered by position: each row is inserted by key alone and then filled by an UPDATE, and
 * piezas_Adenda turns each addendum's lines into escaped pieces. salvo wraps escribo in a
 * TTransaccion so that any raised error rolls the work back, and TCaes::salvo runs its kind
 * callback only after the commit.
 */
#include "cfe/ef_config_adendas.h"

#include "common/Funciones.h"
#include "common/Obj_DataSet.h"


namespace ef_config {

namespace {

// The largest stored piece in UTF-16 units. A piece is one unit shorter when a cut at 200 would
// split a surrogate pair.
constexpr int kLargoPieza = 200;
// Shown in the list views where a field means "any" or has no name.
const QString kSinValor = QStringLiteral("---");

QString num(int n) { return QString::number(n); }

}  // namespace

// ---- transactions ----

TTransaccion::TTransaccion(DBConn& db) : db_(db) {
  // abierta_ is set only after BeginTransaction succeeds. A throwing constructor runs no
  // destructor, so a transaction that never started is never rolled back.
  if (!db_.BeginTransaction()) throw EDatabaseError(db_.LastError());
  abierta_ = true;
}

TTransaccion::~TTransaccion() {
  // Reached with abierta_ still true when commit was never called or failed, for example when
  // escribo raises and the stack unwinds through here.
  if (abierta_) db_.RollbackTransaction();
}

void TTransaccion::commit() {
  if (!db_.EndTransaction()) throw EDatabaseError(db_.LastError());
  // When EndTransaction fails this line is skipped, so the destructor still attempts the rollback.
  abierta_ = false;
}

// Every statement of the saves goes through here. The query is closed before its SQL is replaced,
// and a refused statement becomes an EDatabaseError that unwinds the caller's transaction.
void ejecuto(TImpQuery& cons, const QStringList& lineas) {
  cons.Close();
  cons.SQL() = lineas;
  if (!cons.ExecSQL()) throw EDatabaseError(QStringLiteral("Sentencia rechazada: ") + lineas.join(QLatin1Char(' ')));
}

// ---- the stored text of an addendum ----

QStringList piezas_Adenda(const QStringList& texto) {
  QString s;
  // Each line gets CR LF, including the last one. Trim then works on the whole block.
  for (const QString& linea : texto) s += linea + QStringLiteral("\r\n");
  s = Trim(s);
  // Breaks become entities so that each stored piece is a single-line value. For example, "a\r\nb"
  // becomes "a&#13;&#10;b".
  s.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
  s.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
  QStringList piezas;
  qsizetype desde = 0;
  // A 450-unit text gives pieces of 200, 200 and 50. With a high surrogate at index 199, the first
  // piece is 199 units and the second starts at 199. The last piece is never shortened, and a
  // shortened one still has 199 units, so the loop always advances.
  while (desde < s.size()) {
    qsizetype largo = qMin<qsizetype>(kLargoPieza, s.size() - desde);
    // Half a surrogate pair is no character: the engine would refuse it.
    if (desde + largo < s.size() && s.at(desde + largo - 1).isHighSurrogate()) --largo;
    piezas << s.mid(desde, largo);
    desde += largo;
  }
  return piezas;
}

// This undoes piezas_Adenda after the pieces are joined. An entity split across two pieces is
// whole again by then.
QStringList texto_Adenda(const QString& unidas) {
  QString s = unidas;
  // Matching ignores case, so "&#10;" and any differently cased form both decode.
  s.replace(QStringLiteral("&#13;"), QStringLiteral("\r"), Qt::CaseInsensitive);
  s.replace(QStringLiteral("&#10;"), QStringLiteral("\n"), Qt::CaseInsensitive);
  // Lines end at CR LF, CR or LF; a final break adds no empty line.
  QStringList lineas;
  QString actual;
  // Examples: "a\r\nb\n" gives ["a","b"], and "a\n\nb" keeps the middle empty line as
  // ["a","","b"]. Empty input gives an empty list.
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lineas << actual;
      actual.clear();
      if (c == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) ++i;
    } else {
      actual += c;
    }
  }
  if (!actual.isEmpty()) lineas << actual;
  return lineas;
}

// ---- lookups by name ----

QString Doy_Nombre_Moneda(TImpClientDataset* monedas, int codigo) {
  // Without a lookup dataset the name is empty.
  if (monedas == nullptr) return {};
  return ImpDataSet.doy_nombre(codigo, *monedas);
}

QString Doy_Nombre_Pais(TImpClientDataset* paises, int codigo) {
  if (paises == nullptr) return {};
  return ImpDataSet.doy_nombre(codigo, *paises);
}

// ---- TAdendas ----

void TAdendas::cargo(TImpQuery& cons) {
  // The list is cleared first, so it mirrors the table even when the table has no rows.
  Clear();
  cons.Close();
  cons.SQL() = QStringList{QStringLiteral("SELECT * FROM DGI00014")};
  cons.Open();
  for (; !cons.Eof(); cons.Next()) {
    TAdenda& a = add();
    a.codigo = cons.FieldByName(QStringLiteral("codigo")).AsInteger();
    a.tipo = cons.FieldByName(QStringLiteral("tipo")).AsString();
    a.pais = cons.FieldByName(QStringLiteral("pais")).AsInteger();
    a.pago = cons.FieldByName(QStringLiteral("pago")).AsInteger();
    a.moneda = cons.FieldByName(QStringLiteral("moneda")).AsInteger();
  }
  cons.Close();
  // The texts are read in a second pass because the same query object would lose the header rows
  // if it were reused inside the first loop.
  for (TAdenda& a : *this) {
    cons.Close();
    cons.SQL() = QStringList{QStringLiteral("SELECT texto FROM DGI00015"),
                             QStringLiteral("where codigoAdenda = ") + num(a.codigo), QStringLiteral("order by orden")};
    cons.Open();
    QString unidas;
    // The pieces are concatenated before decoding, so an entity cut at a piece boundary still
    // decodes.
    for (; !cons.Eof(); cons.Next()) unidas += cons.FieldByName(QStringLiteral("texto")).AsString();
    cons.Close();
    a.texto = texto_Adenda(unidas);
  }
}

void TAdendas::escribo(TImpQuery& cons) {
  // The always-true condition still removes every row.
  ejecuto(cons, {QStringLiteral("delete FROM DGI00014"), QStringLiteral("where 1=1")});
  ejecuto(cons, {QStringLiteral("delete FROM DGI00015"), QStringLiteral("where 1=1")});
  for (int i = 0; i < Count(); ++i) {
    const TAdenda& a = get_item(i);
    // The key is the position i, not a.codigo. Codes are renumbered 0..Count()-1, and the texts
    // below are linked to them through i.
    ejecuto(cons, {QStringLiteral("insert into DGI00014 (codigo) values (") + num(i) + QLatin1Char(')')});
    ejecuto(cons, {QStringLiteral("update DGI00014 set "), QStringLiteral("tipo=") + cons.StrQuoted(a.tipo) + ',',
                   QStringLiteral("pais=") + num(a.pais) + ',', QStringLiteral("moneda=") + num(a.moneda) + ',',
                   QStringLiteral("pago=") + num(a.pago), QStringLiteral("where codigo=") + num(i)});
    const QStringList piezas = piezas_Adenda(a.texto);
    // Piece j is stored with orden j. An empty text stores no pieces.
    for (int j = 0; j < piezas.size(); ++j)
      ejecuto(cons, {QStringLiteral("insert into DGI00015 (") + cons.FieldName(QStringLiteral("codigoadenda")) +
                         QStringLiteral(",orden,texto) values (") + num(i) + ',',
                     num(j) + ',', cons.StrQuoted(piezas[j]) + ')'});
  }
}

void TAdendas::salvo(TImpQuery& cons, DBConn& db) {
  TTransaccion t(db);
  escribo(cons);
  t.commit();
}

const TAdenda* TAdendas::elijo(const QString& TipoCFE, int Moneda, int Pais, int Pago) const {
  // A match scores the given points, a wildcard scores 1 and a mismatch scores 0. Because the
  // factors are multiplied, any mismatch rules the addendum out.
  const auto factor = [](bool igual, bool cualquiera, int puntos) { return igual ? puntos : cualquiera ? 1 : 0; };
  const TAdenda* mejor = nullptr;
  int mejorPuntaje = 0;
  for (const TAdenda& a : *this) {
    // For a document ("111", 2, 5, 1): an addendum ("111", 0, 5, -1) scores 5·1·3·1 = 15, and a
    // blank-kind addendum with currency 2 scores 1·4·1·1 = 4 at most. The highest possible score
    // is 120.
    const int puntaje = factor(a.tipo == TipoCFE, Trim(a.tipo).isEmpty(), 5) *
                        factor(a.moneda == Moneda, a.moneda == 0, 4) * factor(a.pais == Pais, a.pais == 0, 3) *
                        factor(a.pago == Pago, a.pago == -1, 2);
    // Strict > keeps the earlier addendum on a tie, and starting at 0 means a zero-score addendum
    // is never chosen.
    if (puntaje > mejorPuntaje) {
      mejor = &a;
      mejorPuntaje = puntaje;
    }
  }
  return mejor;
}

QList<TFilaLista> TAdendas::filas_lv(const TNombresAdenda& nombres) const {
  QList<TFilaLista> filas;
  for (int i = 0; i < Count(); ++i) {
    const TAdenda& a = get_item(i);
    QString tipo = kSinValor;
    // A kind is named only when it is not blank. Without a NombreTipo function the cell is empty.
    if (!Trim(a.tipo).isEmpty()) tipo = nombres.NombreTipo ? nombres.NombreTipo(a.tipo) : QString();
    QString pago = kSinValor;
    // A payment other than 1 or 2 shows kSinValor.
    if (a.pago == 1) pago = QStringLiteral("Contado");
    if (a.pago == 2) pago = QStringLiteral("Credito");
    // Currency and country are looked up only when positive. The row keeps its index i under
    // kRolImagen.
    filas.append({QStringList{tipo, a.moneda > 0 ? Doy_Nombre_Moneda(nombres.Monedas, a.moneda) : kSinValor,
                              a.pais > 0 ? Doy_Nombre_Pais(nombres.Paises, a.pais) : kSinValor, pago},
                  {{kRolImagen, i}},
                  {}});
  }
  return filas;
}

// ---- TCaes ----

void TCaes::cargo(TImpQuery& cons) {
  Clear();
  cons.Close();
  // Rows come back ordered by kind and then by expiry.
  cons.SQL() = QStringList{QStringLiteral("SELECT * FROM DGI00005"),
                           QStringLiteral("order by ") + cons.FieldName(QStringLiteral("Tipo_documento")) +
                               QStringLiteral(",hasta")};
  cons.Open();
  for (; !cons.Eof(); cons.Next()) {
    TCae& c = add();
    c.id = cons.FieldByName(QStringLiteral("id")).AsInteger();
    c.idDGI = cons.FieldByName(QStringLiteral("ID_DGI")).AsString();
    c.serie = cons.FieldByName(QStringLiteral("serie")).AsString();
    c.nroInicio = cons.FieldByName(QStringLiteral("nro_inicio")).AsInteger();
    c.nroFin = cons.FieldByName(QStringLiteral("nro_fin")).AsInteger();
    c.tipoDocumento = cons.FieldByName(QStringLiteral("tipo_documento")).AsString();
    c.fechaInicio = cons.FieldByName(QStringLiteral("desde")).AsString();
    c.fechaVencimiento = cons.FieldByName(QStringLiteral("hasta")).AsString();
    c.activo = cons.FieldByName(QStringLiteral("activo")).AsInteger();
  }
  cons.Close();
}

void TCaes::escribo(TImpQuery& cons) {
  // This delete has no where clause, unlike the addendum deletes.
  ejecuto(cons, {QStringLiteral("delete from DGI00005")});
  for (int i = 0; i < Count(); ++i) {
    const TCae& c = get_item(i);
    // Ids are renumbered to the position in the list.
    ejecuto(cons, {QStringLiteral("insert into DGI00005 (id) values (") + num(i) + QLatin1Char(')')});
    ejecuto(cons, {QStringLiteral("UPDATE DGI00005 SET "), QStringLiteral("id_DGI=") + cons.StrQuoted(c.idDGI) + ',',
                   QStringLiteral("serie=") + cons.StrQuoted(c.serie) + ',',
                   QStringLiteral("nro_inicio=") + num(c.nroInicio) + ',',
                   QStringLiteral("nro_fin=") + num(c.nroFin) + ',',
                   QStringLiteral("tipo_documento=") + cons.StrQuoted(c.tipoDocumento) + ',',
                   QStringLiteral("desde=") + cons.StrQuoted(c.fechaInicio) + ',',
                   QStringLiteral("hasta=") + cons.StrQuoted(c.fechaVencimiento) + ',',
                   QStringLiteral("activo=") + num(c.activo), QStringLiteral("WHERE id=") + num(i)});
  }
}

void TCaes::salvo(TImpQuery& cons, DBConn& db, const std::function<void(const QString&)>& agregarCFE) {
  {
    TTransaccion t(db);
    escribo(cons);
    t.commit();
  }
  // The kind catalogue may ask the kinds service: never inside a transaction.
  if (agregarCFE)
    for (const TCae& c : *this) agregarCFE(c.tipoDocumento);
}

QList<TFilaLista> TCaes::filas_lv() const {
  QList<TFilaLista> filas;
  // Numbers are padded with spaces to seven characters, so values of up to seven digits line up
  // and compare as text in numeric order.
  const auto numero = [](int n) { return QString::number(n).rightJustified(7, QLatin1Char(' ')); };
  const QString formato = QStringLiteral("dd/MM/yyyy");
  for (const TCae& c : *this) {
    filas.append({QStringList{c.idDGI, c.serie, numero(c.nroInicio), numero(c.nroFin), c.tipoDocumento,
                              Formato_Fecha(c.fechaInicio, formato), Formato_Fecha(c.fechaVencimiento, formato)},
                  {{kRolImagenEstado, c.id}, {kRolImagen, c.activo}},
                  {}});
  }
  return filas;
}

void TCaes::agrego_tipos_de_documentos_DGI(const QString& tipoDocumento, TImpQuery& Cons) {
  struct Tipo {
    const char* codigo;
    const char* nombre;
    const char* tag;
    const char* letra;
    int rut;
  };
  // Each entry holds code, name, tag, letter and an int flag written to the rut column.
  static const Tipo kTipos[] = {
      {"101", "E-Ticket", "eTck", "F", 0},
      {"102", "NC de e-Ticket", "eTck", "C", 0},
      {"103", "ND de e-Ticket", "eTck", "D", 0},
      {"111", "E-Factura", "eFact", "F", 1},
      {"112", "NC de e-Factura", "eFact", "C", 1},
      {"113", "ND de e-Factura", "eFact", "D", 1},
      {"121", "E-Factura Exportacion", "eFact_Exp", "F", 0},
      {"122", "NC E-Factura Exportacion", "eFact_Exp", "C", 0},
      {"123", "ND E-Factura Exportacion", "eFact_Exp", "D", 0},
      {"181", "E-Remito", "eRem", "H", 1},
      {"182", "E-Resguardo", "eResg", "G", 1},
      {"281", "E-Remito Contingencia", "eRem", "H", 1},
      {"131", "E-Ticket Venta por cuenta Ajena", "eTck", "F", 0},
      {"132", "NC de E-Ticket venta por cuenta Ajena", "eTck", "C", 0},
      {"141", "E-Factura venta por cuenta Ajena", "eFact", "F", 1},
      {"142", "NC de E-Factura venta por cuenta Ajena", "eFact", "C", 1},
  };
  for (const Tipo& t : kTipos) {
    if (tipoDocumento != QLatin1String(t.codigo)) continue;
    // The quoted name is used twice, for both name columns.
    const QString nombre = Cons.StrQuoted(QLatin1String(t.nombre));
    Cons.Close();
    Cons.SQL() = QStringList{QStringLiteral("INSERT INTO DGI00009 VALUES (") + Cons.StrQuoted(QLatin1String(t.codigo)) +
                             ',' + nombre + ',' + nombre + ',' + Cons.StrQuoted(QLatin1String(t.tag)) + ',' +
                             Cons.StrQuoted(QLatin1String(t.letra)) + ',' + num(t.rut) + QStringLiteral(",1)")};
    try {
      Cons.ExecSQL();
    } catch (const EDatabaseError&) {
      // a table with more columns refuses the row; the kind is then added elsewhere
    }
    Cons.Close();
    // Only the first entry with that code is inserted.
    return;
  }
}

}  // namespace ef_config
