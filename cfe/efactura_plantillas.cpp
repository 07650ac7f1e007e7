/*
 * Keeps the report templates in a list and copies them to and from two tables. DGI00016 gives each
 * template a key and a kind. DGI00017 holds its base64 text, cut into rows of ten 200-character
 * fields, under that key and an order number. The constructor creates the tables; cargo rebuilds
 * the list from them by decoding the joined fields; salvo rewrites both tables from the list
 * inside one transaction.
 */
#include "cfe/efactura_plantillas.h"

#include "cfe/efactura_sql.h"
#include "common/Base64.h"

using namespace cfe_sql;

namespace {

constexpr int kLargoCampo = 200;
constexpr int kCamposPorFila = 10;
constexpr int kLargoFila = kLargoCampo * kCamposPorFila;

QString N(int n) { return QString::number(n); }
// Two-digit names: 1 gives txt01 and 10 gives txt10, matching the columns DGI00017 is created
// with.
QString Campo(int i) { return QStringLiteral("txt%1").arg(i, 2, 10, QLatin1Char('0')); }

}  // namespace

TPlantillas::TPlantillas(DBConn& db) : fDb(db), cons(db, true) {
  // Each table is probed by itself, so that a set-up cut short between the
  // two is finished at the next start.
  const QString default000 = cons.StrQuoted(QStringLiteral("000"));
  // A select that fails is taken as a missing table, which is then created in a transaction of its
  // own.
  if (!Abre(cons, {QStringLiteral("select tipodoc from DGI00016"), QStringLiteral("where tipodoc=") + default000})) {
    TTransaccion t(fDb);
    ejecuto(cons, {QStringLiteral("create table DGI00016 (id integer, tipodoc varchar(3))")});
    ejecuto(cons, {QStringLiteral("create unique index DGI00016PX on DGI00016 (id)")});
    ejecuto(cons, {QStringLiteral("create index DGI00016X01 on DGI00016 (tipodoc)")});
    t.commit();
  }
  if (!Abre(cons, {QStringLiteral("select id from DGI00017"), QStringLiteral("where id=0")})) {
    TTransaccion t(fDb);
    ejecuto(cons, {QStringLiteral("create table DGI00017 (id integer, orden integer,"),
                   QStringLiteral("txt01 varchar(200), txt02 varchar(200),txt03 varchar(200),txt04 varchar(200), "
                                  "txt05 varchar(200),"),
                   QStringLiteral("txt06 varchar(200), txt07 varchar(200),txt08 varchar(200),txt09 varchar(200), "
                                  "txt10 varchar(200))")});
    ejecuto(cons, {QStringLiteral("create unique index DGI00017PX on DGI00017 (id,orden)")});
    t.commit();
  }
  // The register may already have the column: that failure is expected.
  cons.verificar_campo(QStringLiteral("fecha"), QStringLiteral("DGI00002"), ftString, 8, QStringLiteral("codigodoc=0"));
  cons.Close();
}

TPlantilla& TPlantillas::add() { return fItems.add(); }

TPlantilla* TPlantillas::get_por_TipoDoc(const QString& TipoDoc) {
  TPlantilla* elegida = nullptr;
  for (TPlantilla& p : fItems)
    if (p.TipoDoc == TipoDoc) elegida = &p;
  if (elegida) return elegida;
  for (TPlantilla& p : fItems)
    if (p.TipoDoc == QStringLiteral("000")) elegida = &p;
  return elegida;
}

QByteArray* TPlantillas::get_plantilla(const QString& TipoDoc) {
  TPlantilla* p = get_por_TipoDoc(TipoDoc);
  return p ? &p->Plantilla : nullptr;
}

void TPlantillas::asigno_por_defecto(const QByteArray& Plantilla) {
  TPlantilla* e = get_por_TipoDoc(QStringLiteral("000"));
  if (!e) {
    e = &add();
    e->TipoDoc = QStringLiteral("000");
  }
  e->Plantilla = Plantilla;
}

void TPlantillas::cargo() {
  fItems.Clear();
  Abro(cons, {QStringLiteral("select * from DGI00016"), QStringLiteral("order by id")});
  // Every key is read before any text rows, since the same query object is reopened for DGI00017
  // below.
  for (; !cons.Eof(); cons.Next()) {
    TPlantilla& p = add();
    p.TipoDoc = cons.FieldByName(QStringLiteral("tipodoc")).AsString();
    p.Id = Entero(cons.FieldByName(QStringLiteral("id")));
  }
  for (TPlantilla& p : fItems) {
    p.Plantilla.clear();
    Abro(cons, {QStringLiteral("select * from DGI00017"), QStringLiteral("where id=") + N(p.Id),
                QStringLiteral("order by orden")});
    QString texto;
    // Each row adds its ten fields in order, so two rows give up to 4000 characters.
    for (; !cons.Eof(); cons.Next())
      for (int i = 1; i <= kCamposPorFila; ++i) texto += cons.FieldByName(Campo(i)).AsString();
    // Engines that store an empty text as one blank leave blanks in the
    // last row; base64 itself never holds one.
    const std::optional<QByteArray> decodificado = decodifico(texto);
    if (!decodificado)
      throw EDatabaseError(QStringLiteral("La plantilla %1 (tipo %2) guardada no es base64 válido").arg(p.Id).arg(p.TipoDoc));
    p.Plantilla = *decodificado;
  }
  cons.Close();
}

std::optional<QByteArray> TPlantillas::decodifico(const QString& texto) { return Decodifico_Base64(texto); }

void TPlantillas::salvo(const TAvance& avance) {
  try {
    TTransaccion t(fDb);
    // Both tables are emptied and rewritten whole; keys are reserved anew, and the Id of the
    // entries in memory is not updated.
    ejecuto(cons, {QStringLiteral("delete from DGI00016")});
    ejecuto(cons, {QStringLiteral("delete from DGI00017")});
    for (const TPlantilla& p : fItems) {
      QString b = QString::fromLatin1(p.Plantilla.toBase64());
      const int k = cons.ProximoCodigo(QStringLiteral("DGI00016"), 0, QStringLiteral("id"));
      // A key of 0 means none could be reserved, and it aborts the whole save.
      if (k == 0) throw EDatabaseError(QStringLiteral("No se pudo reservar la clave de una plantilla en DGI00016"));
      ejecuto(cons, {QStringLiteral("update DGI00016 set tipodoc=") + cons.StrQuoted(p.TipoDoc),
                     QStringLiteral("where id=") + N(k)});
      // Whole rows only: 4500 characters give total 2 and three rows, reported as 50, 100 and 100
      // (150 capped).
      const int total = int(b.size() / kLargoFila);
      // An empty template writes no text rows and reports no progress.
      for (int j = 1; !b.isEmpty(); ++j) {
        QStringList lineas{QStringLiteral("update DGI00017 set ")};
        // Past the end of the text, mid gives empty fields, which fill out the last row.
        for (int i = 0; i < kCamposPorFila; ++i)
          lineas << Campo(i + 1) + u'=' + cons.StrQuoted(b.mid(i * kLargoCampo, kLargoCampo)) +
                        (i + 1 < kCamposPorFila ? QStringLiteral(",") : QString());
        lineas << QStringLiteral("where id=") + N(k) << QStringLiteral("and orden=") + N(j);
        b.remove(0, kLargoFila);
        // The row is inserted with only its key, and its fields are then set by the update that
        // follows.
        ejecuto(cons, {QStringLiteral("insert into DGI00017 (id,orden) values (") + N(k) + u',' + N(j) + u')'});
        ejecuto(cons, lineas);
        // A text shorter than one row has no whole row to count by: it is done.
        if (avance) avance(total > 0 ? qMin(100, j * 100 / total) : 100);
      }
    }
    t.commit();
  } catch (...) {
    // The transaction object is already gone when this runs; the query is closed before the error
    // goes on to the caller.
    cons.Close();
    throw;
  }
}
