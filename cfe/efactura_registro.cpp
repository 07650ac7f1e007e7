#include "cfe/efactura_registro.h"

#include "cfe/efactura_documento.h"
#include "common/Funciones.h"
#include "common/ImpQuery.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int kLargoPieza = 200;
constexpr int kPiezasPorFila = 10;

// The empty date is the original's day 0.
QString fechaTexto(const QDate& fecha) {
  return (fecha.isValid() ? fecha : QDate(1899, 12, 30)).toString(QStringLiteral("yyyyMMdd"));
}

}  // namespace

QString Describo_Documento(const QString& tipo, const QString& serie, int numero) {
  return QStringLiteral("tipo %1 serie %2 numero %3").arg(tipo, serie).arg(numero);
}

QString Clave_TipoCFE(const QString& tipo) {
  if (tipo.isEmpty() || !std::all_of(tipo.begin(), tipo.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return tipo;
  qsizetype ceros = 0;
  while (ceros + 1 < tipo.size() && tipo[ceros] == u'0') ++ceros;
  return tipo.mid(ceros);
}

QString Impreso_Aparte(const _EDocumento& d) {
  // Each value after its name and length, so no two documents write alike.
  QString r;
  const auto valor = [&r](QLatin1String nombre, const QString& v) {
    if (!v.isEmpty()) r += nombre + u':' + QString::number(v.size()) + u':' + v;
  };
  const auto lista = [&](QLatin1String nombre, const QStringList& l) {
    for (const QString& v : l) r += nombre + u':' + QString::number(v.size()) + u':' + v;
  };
  lista(QLatin1String("B1"), d.ClienteExtendido);
  lista(QLatin1String("B2"), d.DestinatarioExtendido);
  lista(QLatin1String("O"), d.Observaciones);
  valor(QLatin1String("P1"), d.PesoNeto);
  valor(QLatin1String("P2"), d.PesoBruto);
  valor(QLatin1String("P3"), d.Bultos);
  int n = 0;
  for (const _ELinea& l : d.Lineas) {
    ++n;
    if (l.descuento_porcentaje != 0)
      valor(QLatin1String("L8"), QString::number(n) + u'=' + QString::number(l.descuento_porcentaje, 'g', 17));
  }
  return r;
}

QString Huella_Cfe(const QString& cfe, const QString& adenda, const QString& impreso) {
  static const QRegularExpression sello(QStringLiteral("<(\\w+:)?TmstFirma>[^<]*</(\\w+:)?TmstFirma>"));
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(QString(cfe).remove(sello).toUtf8());
  // What went apart is told apart from what went inside.
  h.addData(QByteArrayView("\0", 1));
  h.addData(adenda.toUtf8());
  // Only when there is any, so the digest of a document without it stays
  // the one stored before it counted.
  if (!impreso.isEmpty()) {
    h.addData(QByteArrayView("\0", 1));
    h.addData(impreso.toUtf8());
  }
  return QString::fromLatin1(h.result().toHex());
}

namespace {

// The columns of the register row the registration reads, in this order.
enum ColumnaLeida { kEstado, kCodSeg, kLink, kCaeId, kCaeDesde, kCaeHasta, kCaeVenc };

}  // namespace

QList<TField> TRegistroSobre::LeoFila(const QString& tipo, const QString& serie, int numero) {
  TImpQuery* const cons = cons_;
  cons->Open(QStringLiteral("select estado, CodSeg, Link, CaeId, CaeDesde, CaeHasta, CaeVenc from DGI00002"
                            " where tipocfe=? and serie=? and numero=?"),
             {Clave_TipoCFE(tipo), serie, numero});
  QList<TField> fila;
  if (!cons->Eof())
    for (int i = 0; i < cons->FieldCount(); ++i) fila << cons->Fields(i);
  cons->Close();
  return fila;
}

TFilaRegistrada TRegistroSobre::Registro_Fila(_EDocumento& d, const QString& tipo) {
  TImpQuery* const cons = cons_;
  // Taken first: a registration that fails leaves none of them behind for
  // the next one.
  QList<TSentencia> sentencias = std::exchange(Previas, {});
  const QString donde = QStringLiteral(" where tipocfe=? and serie=? and numero=?");
  const QString tipoCfe = Clave_TipoCFE(d.TipoCFE);
  const QVariantList clave{tipoCfe, d.Serie, d.Numero};

  // The row read by the authorised check of this document in this
  // transaction is the row as it is now: nothing else writes it meanwhile.
  const quint64 transaccion = cons->Conexion().TransaccionAbierta();
  const bool leida = fLeida && transaccion != 0 && fLeida->transaccion == transaccion && fLeida->tipo == tipoCfe &&
                     fLeida->serie == d.Serie && fLeida->numero == d.Numero;
  const QList<TField> fila = leida ? fLeida->fila : LeoFila(d.TipoCFE, d.Serie, d.Numero);
  fLeida.reset();
  const auto texto = [&](ColumnaLeida c) { return fila.at(c).AsString(); };
  // The columns the answer fills, in the order the row's update names them,
  // and their values.
  static const QStringList columnas{QStringLiteral("estado"),   QStringLiteral("CodSeg"),   QStringLiteral("fecha"),
                                    QStringLiteral("link"),     QStringLiteral("CaeId"),    QStringLiteral("CaeDesde"),
                                    QStringLiteral("CaeHasta"), QStringLiteral("CaeVenc"), QStringLiteral("codigodoc")};
  const auto valores = [&](const QString& estado) {
    return QVariantList{estado,        d.CodSeg,        fechaTexto(d.fecha), d.Link.left(200), d.Cae_Id,
                        d.CaeNroDesde, d.CaeNroHasta, d.CaeFechaVenc,      d.Codigo};
  };
  bool nuevo = false;
  QPair<QString, QVariantList> sentencia;
  if (fila.isEmpty()) {
    // A new row is written once, whole.
    static const QString inserto = QStringLiteral("insert into DGI00002 (TipoCFE,Serie,Numero,tipodoc,") +
                                   columnas.join(u',') + QStringLiteral(") values (?,?,?,?") +
                                   QStringLiteral(",?").repeated(columnas.size()) + u')';
    sentencia = {inserto, clave + QVariantList{tipo} + valores(QStringLiteral("IN"))};
    nuevo = true;
  } else {
    const QString estado = texto(kEstado);
    const QString codSeg = texto(kCodSeg);
    nuevo = Trim(codSeg).isEmpty();
    // What this answer did not bring keeps the value already stored.
    if (d.CodSeg.isEmpty()) d.CodSeg = codSeg;
    if (d.Link.isEmpty()) d.Link = texto(kLink);
    if (d.Cae_Id.isEmpty()) {
      d.Cae_Id = texto(kCaeId);
      d.CaeNroDesde = fila.at(kCaeDesde).AsInteger();
      d.CaeNroHasta = fila.at(kCaeHasta).AsInteger();
      d.CaeFechaVenc = texto(kCaeVenc);
    }
    if (d.QR.isEmpty()) d.QR = Get_QR(tipoCfe, d.Serie, d.Numero);
    static const QString actualizo =
        QStringLiteral("update DGI00002 set ") + columnas.join(QStringLiteral("=?,")) + QStringLiteral("=?") + donde;
    sentencia = {actualizo, valores(estado) + clave};
  }
  // The digest of what was sent, in the same transaction: the row it stands
  // for and it are committed together.
  sentencias << sentencia;
  static const QString borroHuella = QStringLiteral("delete from DGI00018 where tipocfe=? and serie=? and numero=?");
  static const QString insertoHuella =
      QStringLiteral("insert into DGI00018 (TipoCFE,serie,numero,huella) values (?,?,?,?)");
  const QString huella = Huella ? Huella(d) : QString();
  // Removed first whatever the row: a digest left without its row must not
  // refuse the new one.
  sentencias << TSentencia{borroHuella, clave};
  if (!huella.isEmpty()) sentencias << TSentencia{insertoHuella, clave + QVariantList{huella}};
  // On a server the row goes with the digest and the QR rows in one round
  // trip when all are written through the same connection.
  if (consQR_ && !d.QR.isEmpty() && &consQR_->Conexion() == &cons->Conexion() && cons->Conexion().VariasPorViaje()) {
    salvo_QR(tipoCfe, d.Serie, d.Numero, d.QR, sentencias);
  } else {
    for (const TSentencia& s : sentencias) cons->ExecSQL(s.first, s.second);
    salvo_QR(tipoCfe, d.Serie, d.Numero, d.QR);
  }
  return {nuevo};
}

bool TRegistroSobre::Autorizado(const QString& tipo, const QString& serie, int numero) {
  fLeida.reset();
  if (!cons_) return false;
  const QList<TField> fila = LeoFila(tipo, serie, numero);
  if (const quint64 transaccion = cons_->Conexion().TransaccionAbierta(); transaccion != 0)
    fLeida = TFilaLeida{transaccion, Clave_TipoCFE(tipo), serie, numero, fila};
  return !fila.isEmpty() && !Trim(fila.at(kCodSeg).AsString()).isEmpty();
}

QString TRegistroSobre::Cae_Registrado(const QString& tipo, const QString& serie, int numero) {
  if (!cons_) return {};
  const QList<TField> fila = LeoFila(tipo, serie, numero);
  return fila.isEmpty() ? QString() : Trim(fila.at(kCaeId).AsString());
}

bool TRegistroSobre::Leo_Registrado(_EDocumento& Doc) {
  TImpQuery* const cons = cons_;
  if (!cons) return false;
  fLeida.reset();
  // The row is read back, not rewritten: the stored answer fills the blanks.
  Doc.CodSeg.clear();
  Doc.Link.clear();
  Doc.Cae_Id.clear();
  Doc.QR.clear();
  cons->Close();
  cons->SQL() = QStringList{
      QStringLiteral("select * from DGI00002"),
      QStringLiteral("where tipocfe=") + cons->StrQuoted(Clave_TipoCFE(Doc.TipoCFE)) + QStringLiteral(" and"),
      QStringLiteral("serie=") + cons->StrQuoted(Doc.Serie) + QStringLiteral(" and"),
      QStringLiteral("numero=") + QString::number(Doc.Numero)};
  cons->Open();
  Doc.CodSeg = cons->FieldByName(QStringLiteral("CodSeg")).AsString();
  Doc.Link = cons->FieldByName(QStringLiteral("Link")).AsString();
  Doc.Cae_Id = cons->FieldByName(QStringLiteral("CaeId")).AsString();
  Doc.CaeNroDesde = cons->FieldByName(QStringLiteral("CaeDesde")).AsInteger();
  Doc.CaeNroHasta = cons->FieldByName(QStringLiteral("CaeHasta")).AsInteger();
  Doc.CaeFechaVenc = cons->FieldByName(QStringLiteral("CaeVenc")).AsString();
  cons->Close();
  cons->SQL().clear();
  Doc.QR = Get_QR(Doc.TipoCFE, Doc.Serie, Doc.Numero);
  return true;
}

// An empty text never replaces a stored QR: an answer that brings none must
// not wipe the picture of a document already authorised.
void TRegistroSobre::salvo_QR(const QString& tipo, const QString& serie, int numero, const QString& qr) {
  salvo_QR(tipo, serie, numero, qr, {});
}

QString TRegistroSobre::Huella_Registrada(const QString& tipo, const QString& serie, int numero) {
  if (!cons_) return {};
  cons_->Open(QStringLiteral("select huella from DGI00018 where tipocfe=? and serie=? and numero=?"),
              {Clave_TipoCFE(tipo), serie, numero});
  const QString huella = cons_->Eof() ? QString() : cons_->Fields(0).AsString().trimmed();
  cons_->Close();
  return huella;
}

std::optional<TUsoUuid> TRegistroSobre::Uuid_Usado(const QString& uuid) {
  if (!cons_) return std::nullopt;
  cons_->Open(QStringLiteral("select TipoCFE, serie, numero, huella from DGI00019 where idenvio=?"), {uuid});
  std::optional<TUsoUuid> uso;
  if (!cons_->Eof())
    uso = TUsoUuid{cons_->Fields(0).AsString().trimmed(), cons_->Fields(1).AsString().trimmed(),
                   cons_->Fields(2).AsInteger(), cons_->Fields(3).AsString().trimmed()};
  cons_->Close();
  return uso;
}

void TRegistroSobre::Anoto_Uuid(const QString& uuid, const TUsoUuid& uso) {
  if (!cons_) return;
  cons_->ExecSQL(QStringLiteral("insert into DGI00019 (idenvio,TipoCFE,serie,numero,huella) values (?,?,?,?,?)"),
                 {uuid, Clave_TipoCFE(uso.tipo), uso.serie, uso.numero, uso.huella});
}

void TRegistroSobre::salvo_QR(const QString& tipo, const QString& serie, int numero, const QString& qr,
                              const QList<TSentencia>& antes) {
  if (!consQR_ || qr.isEmpty()) return;
  TImpQuery& q = *consQR_;
  const QString tipoCfe = Clave_TipoCFE(tipo);
  static const QString borro = QStringLiteral("delete from DGI00007 where tipodoc=? and numero=? and serie=?");
  static const QString inserto = QStringLiteral(
      "insert into DGI00007 (tipodoc,numero,serie,orden,txt1,txt2,txt3,txt4,txt5,txt6,txt7,txt8,txt9,txt10) "
      "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  QList<QVariantList> filas;
  for (qsizetype desde = 0, orden = 1; desde < qr.size(); desde += kLargoPieza * kPiezasPorFila, ++orden) {
    QVariantList valores{tipoCfe, numero, serie, int(orden)};
    for (int i = 0; i < kPiezasPorFila; ++i) valores << qr.mid(desde + i * kLargoPieza, kLargoPieza);
    filas << valores;
  }
  if (!q.Conexion().VariasPorViaje()) {
    for (const TSentencia& s : antes) q.ExecSQL(s.first, s.second);
    q.ExecSQL(borro, {tipoCfe, numero, serie});
    for (const QVariantList& valores : filas) q.ExecSQL(inserto, valores);
    return;
  }
  // A server that takes them together gets the delete and the rows in one
  // round trip, as the literals the bound values stand for.
  const auto literal = [&q](const QVariant& v) {
    // The bound statements carry texts and whole numbers only.
    return v.metaType().id() == QMetaType::QString ? q.StrQuoted(v.toString()) : QString::number(v.toLongLong());
  };
  const auto conValores = [&](const QString& sentencia, const QVariantList& valores) {
    QString texto;
    qsizetype i = 0;
    for (const QChar c : sentencia) texto += c == u'?' ? literal(valores.at(i++)) : QString(c);
    return texto;
  };
  QStringList sentencias;
  for (const TSentencia& s : antes) sentencias << conValores(s.first, s.second);
  sentencias << conValores(borro, {tipoCfe, numero, serie});
  for (const QVariantList& valores : filas) sentencias << conValores(inserto, valores);
  q.Close();
  q.SQL() = QStringList{sentencias.join(QStringLiteral(";\n"))};
  q.ExecSQL();
  q.Close();
}

QString TRegistroSobre::Get_QR(const QString& tipodoc, const QString& serie, int Numero) {
  if (!consQR_) return QString();
  TImpQuery& q = *consQR_;
  q.Open(QStringLiteral("select txt1,txt2,txt3,txt4,txt5,txt6,txt7,txt8,txt9,txt10 from DGI00007 "
                        "where tipodoc=? and numero=? and serie=? order by orden"),
         {Clave_TipoCFE(tipodoc), Numero, serie});
  QString qr;
  while (!q.Eof()) {
    for (int i = 0; i < kPiezasPorFila; ++i) qr += q.Fields(i).AsString();
    q.Next();
  }
  q.Close();
  return qr;
}

QString TRegistroSobre::doy_QR(const QString& tipo, const QString& serie, int numero) {
  return QString::fromLatin1(QByteArray::fromBase64(Get_QR(tipo, serie, numero).toLatin1()));
}

// ---- claims ----

namespace {

// The first half of every session lock of the claims: the program's key is
// the second.
constexpr int kClaseLlave = 0x54524C56;

const QString kFormatoMomento = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

}  // namespace

TTurnoTablas::TTurnoTablas(DBConn& base) : base_(base) {
  if (!base_.VariasPorViaje()) return;
  QSqlQuery q(base_.Database());
  // Waits for the program making them; the claims' keys are never 0.
  tomado_ = q.exec(QStringLiteral("select pg_advisory_lock(%1, 0)").arg(kClaseLlave));
}

TTurnoTablas::~TTurnoTablas() {
  if (!tomado_) return;
  QSqlQuery q(base_.Database());
  q.exec(QStringLiteral("select pg_advisory_unlock(%1, 0)").arg(kClaseLlave));
}

QString Clave_Reclamo(const QString& nombre, const QByteArray& bytes) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(nombre.toUtf8());
  h.addData(QByteArrayView("\0", 1));
  h.addData(bytes);
  return QString::fromLatin1(h.result().toHex());
}

std::optional<TReclamo> TRegistroSobre::Reclamo(const QString& clave) {
  if (!cons_) return std::nullopt;
  cons_->Open(QStringLiteral("select llave, dueno, archivo, TipoCFE, serie, numero, sobre, momento from DGI00020 "
                             "where clave=?"),
              {clave});
  std::optional<TReclamo> r;
  if (!cons_->Eof())
    r = TReclamo{clave,
                 cons_->Fields(0).AsInteger(),
                 cons_->Fields(1).AsString().trimmed(),
                 cons_->Fields(2).AsString().trimmed(),
                 cons_->Fields(3).AsString().trimmed(),
                 cons_->Fields(4).AsString().trimmed(),
                 cons_->Fields(5).AsInteger(),
                 cons_->Fields(6).AsInteger(),
                 QDateTime::fromString(cons_->Fields(7).AsString().trimmed(), kFormatoMomento)};
  cons_->Close();
  return r;
}

bool TRegistroSobre::Anoto_Reclamo(const TReclamo& r, const QString& suelto) {
  if (!cons_) return false;
  static const QString inserto = QStringLiteral(
      "insert into DGI00020 (clave,llave,dueno,archivo,TipoCFE,serie,numero,sobre,momento) values (?,?,?,?,?,?,?,?,?)");
  const QVariantList valores{r.clave,
                             r.llave,
                             r.dueno.left(200),
                             r.archivo.left(255),
                             r.tipo,
                             r.serie,
                             r.numero,
                             r.sobre,
                             r.momento.toString(kFormatoMomento)};
  if (cons_->Conexion().VariasPorViaje()) {
    // One round trip: the claim let go, the new one, and a commit that does
    // not wait for the disk. A claim another program wrote meanwhile leaves
    // the transaction as it was, and the row says whose it is.
    static const QString conSuelto =
        QStringLiteral("with suelto as (delete from DGI00020 where clave=? and llave=?) ") + inserto +
        QStringLiteral(
            " on conflict (clave) do nothing returning llave, set_config('synchronous_commit', 'off', true)");
    cons_->Open(conSuelto, QVariantList{suelto, r.llave} + valores);
    const bool escrito = !cons_->Eof();
    cons_->Close();
    return escrito;
  }
  if (!suelto.isEmpty()) Quito_Reclamos({suelto}, r.llave);
  try {
    cons_->ExecSQL(inserto, valores);
    return true;
  } catch (const EDatabaseError&) {
    // The key is taken; anything else is said by the read that follows.
    if (Reclamo(r.clave)) return false;
    throw;
  }
}

bool TRegistroSobre::Paso_Reclamo(const QString& clave, int llaveAnterior, int llave, const QString& dueno) {
  if (!cons_) return false;
  cons_->ExecSQL(QStringLiteral("update DGI00020 set llave=?, dueno=? where clave=? and llave=?"),
                 {llave, dueno.left(200), clave, llaveAnterior});
  // Two programs taking it at once: the second's update finds it the
  // first's and changes nothing.
  const std::optional<TReclamo> ahora = Reclamo(clave);
  return ahora && ahora->llave == llave;
}

void TRegistroSobre::Quito_Reclamos(const QStringList& claves, int llave) {
  if (!cons_) return;
  for (const QString& clave : claves)
    cons_->ExecSQL(QStringLiteral("delete from DGI00020 where clave=? and llave=?"), {clave, llave});
}

bool TRegistroSobre::Sabe_Llaves() const { return cons_ && cons_->Conexion().VariasPorViaje(); }

bool TRegistroSobre::Tomo_Llave(int llave) {
  if (!Sabe_Llaves()) return true;
  // Taken once in a session: a second take would only stack on the first.
  // The server looks after the session's connection, so the key of a
  // machine that went down is free within a minute or two, not hours.
  cons_->Open(QStringLiteral("select case when exists (select 1 from pg_locks where locktype='advisory' and "
                             "pid=pg_backend_pid() and classid=%1 and objid=%2 and objsubid=2) then 1 "
                             "when pg_try_advisory_lock(%1, %2) then 1 else 0 end, "
                             "set_config('tcp_keepalives_idle', '60', false), "
                             "set_config('tcp_keepalives_interval', '10', false), "
                             "set_config('tcp_keepalives_count', '3', false)")
                  .arg(kClaseLlave)
                  .arg(llave),
              {});
  const bool tomada = !cons_->Eof() && cons_->Fields(0).AsInteger() == 1;
  cons_->Close();
  return tomada;
}

bool TRegistroSobre::Llave_Tomada(int llave) {
  if (!Sabe_Llaves()) return true;
  // Free means its session ended: the lock is let go again at once.
  cons_->Open(QStringLiteral("select case when pg_try_advisory_lock(%1, %2) then "
                             "(case when pg_advisory_unlock(%1, %2) then 0 else 0 end) else 1 end")
                  .arg(kClaseLlave)
                  .arg(llave),
              {});
  const bool tomada = cons_->Eof() || cons_->Fields(0).AsInteger() == 1;
  cons_->Close();
  return tomada;
}
