#include "cfe/efactura_registro.h"

#include "cfe/efactura_documento.h"
#include "common/Funciones.h"
#include "common/ImpQuery.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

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

TFilaRegistrada TRegistroSobre::Registro_Fila(_EDocumento& d, const QString& tipo) {
  TImpQuery* const cons = cons_;
  const QString donde = QStringLiteral("where tipocfe=") + cons->StrQuoted(d.TipoCFE) + QStringLiteral(" and");
  const QString yserie = QStringLiteral("serie=") + cons->StrQuoted(d.Serie) + QStringLiteral(" and");
  const QString ynumero = QStringLiteral("numero=") + QString::number(d.Numero);

  cons->Close();
  cons->SQL() = QStringList{QStringLiteral("select * from DGI00002"), donde, yserie, ynumero};
  cons->Open();
  // The values the row is left with, in the order the row's update names them.
  const auto valores = [&](const QString& estado) {
    return QList<QPair<QString, QString>>{{QStringLiteral("estado"), cons->StrQuoted(estado)},
                                          {QStringLiteral("CodSeg"), cons->StrQuoted(d.CodSeg)},
                                          {QStringLiteral("fecha"), cons->StrQuoted(fechaTexto(d.fecha))},
                                          {QStringLiteral("link"), cons->StrQuoted(d.Link.left(200))},
                                          {QStringLiteral("CaeId"), cons->StrQuoted(d.Cae_Id)},
                                          {QStringLiteral("CaeDesde"), QString::number(d.CaeNroDesde)},
                                          {QStringLiteral("CaeHasta"), QString::number(d.CaeNroHasta)},
                                          {QStringLiteral("CaeVenc"), cons->StrQuoted(d.CaeFechaVenc)},
                                          {QStringLiteral("codigodoc"), QString::number(d.Codigo)}};
  };
  bool nuevo = false;
  if (cons->Eof()) {
    // A new row is written once, whole.
    cons->Close();
    QStringList columnas{QStringLiteral("TipoCFE"), QStringLiteral("Serie"), QStringLiteral("Numero"),
                         QStringLiteral("tipodoc")};
    QStringList literales{cons->StrQuoted(d.TipoCFE), cons->StrQuoted(d.Serie), QString::number(d.Numero),
                          cons->StrQuoted(tipo)};
    for (const auto& [columna, literal] : valores(QStringLiteral("IN"))) {
      columnas << columna;
      literales << literal;
    }
    cons->SQL() = QStringList{QStringLiteral("insert into DGI00002 (") + columnas.join(u',') + QStringLiteral(")"),
                              QStringLiteral("values (") + literales.join(u',') + QStringLiteral(")")};
    cons->ExecSQL();
    nuevo = true;
  } else {
    const QString estado = cons->FieldByName(QStringLiteral("estado")).AsString();
    const QString codSeg = cons->FieldByName(QStringLiteral("CodSeg")).AsString();
    nuevo = Trim(codSeg).isEmpty();
    // What this answer did not bring keeps the value already stored.
    if (d.CodSeg.isEmpty()) d.CodSeg = codSeg;
    if (d.Link.isEmpty()) d.Link = cons->FieldByName(QStringLiteral("Link")).AsString();
    if (d.Cae_Id.isEmpty()) {
      d.Cae_Id = cons->FieldByName(QStringLiteral("CaeId")).AsString();
      d.CaeNroDesde = cons->FieldByName(QStringLiteral("CaeDesde")).AsInteger();
      d.CaeNroHasta = cons->FieldByName(QStringLiteral("CaeHasta")).AsInteger();
      d.CaeFechaVenc = cons->FieldByName(QStringLiteral("CaeVenc")).AsString();
    }
    cons->Close();
    if (d.QR.isEmpty()) d.QR = Get_QR(d.TipoCFE, d.Serie, d.Numero);
    QStringList asignaciones;
    for (const auto& [columna, literal] : valores(estado)) asignaciones << columna + u'=' + literal;
    cons->SQL() = QStringList{QStringLiteral("update DGI00002 set"), asignaciones.join(QStringLiteral(",\n")), donde,
                              yserie, ynumero};
    cons->ExecSQL();
  }
  cons->SQL().clear();
  salvo_QR(d.TipoCFE, d.Serie, d.Numero, d.QR);
  return {nuevo};
}

bool TRegistroSobre::Autorizado(const QString& tipo, const QString& serie, int numero) {
  TImpQuery* const cons = cons_;
  if (!cons) return false;
  cons->Close();
  cons->SQL() = QStringList{QStringLiteral("select CodSeg from DGI00002"),
                            QStringLiteral("where tipocfe=") + cons->StrQuoted(tipo) + QStringLiteral(" and"),
                            QStringLiteral("serie=") + cons->StrQuoted(serie) + QStringLiteral(" and"),
                            QStringLiteral("numero=") + QString::number(numero)};
  cons->Open();
  const bool autorizado = !cons->Eof() && !Trim(cons->Fields(0).AsString()).isEmpty();
  cons->Close();
  cons->SQL().clear();
  return autorizado;
}

bool TRegistroSobre::Leo_Registrado(_EDocumento& Doc) {
  TImpQuery* const cons = cons_;
  if (!cons) return false;
  // The row is read back, not rewritten: the stored answer fills the blanks.
  Doc.CodSeg.clear();
  Doc.Link.clear();
  Doc.Cae_Id.clear();
  Doc.QR.clear();
  cons->Close();
  cons->SQL() = QStringList{QStringLiteral("select * from DGI00002"),
                            QStringLiteral("where tipocfe=") + cons->StrQuoted(Doc.TipoCFE) + QStringLiteral(" and"),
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
  if (!consQR_ || qr.isEmpty()) return;
  TImpQuery& q = *consQR_;
  q.Close();
  q.SQL() = QStringList{QStringLiteral("delete from DGI00007"), QStringLiteral("where tipodoc=") + q.StrQuoted(tipo),
                        QStringLiteral("and numero=") + QString::number(numero),
                        QStringLiteral("and serie=") + q.StrQuoted(serie)};
  q.ExecSQL();
  QString resto = qr;
  int orden = 0;
  while (!resto.isEmpty()) {
    QStringList piezas;
    for (int i = 0; i < kPiezasPorFila; ++i) piezas << q.StrQuoted(resto.mid(i * kLargoPieza, kLargoPieza));
    resto.remove(0, kLargoPieza * kPiezasPorFila);
    ++orden;
    q.SQL() = QStringList{QStringLiteral("insert into DGI00007 "
                                         "(tipodoc,numero,serie,orden,txt1,txt2,txt3,txt4,txt5,txt6,txt7,txt8,txt9,"
                                         "txt10) values ("),
                          q.StrQuoted(tipo) + u',',
                          QString::number(numero) + u',',
                          q.StrQuoted(serie) + u',',
                          QString::number(orden) + u',',
                          piezas.join(u','),
                          QStringLiteral(")")};
    q.ExecSQL();
  }
  q.SQL().clear();
}

QString TRegistroSobre::Get_QR(const QString& tipodoc, const QString& serie, int Numero) {
  if (!consQR_) return QString();
  TImpQuery& q = *consQR_;
  q.Close();
  q.SQL() =
      QStringList{QStringLiteral("select * from DGI00007"), QStringLiteral("where tipodoc=") + q.StrQuoted(tipodoc),
                  QStringLiteral("and numero=") + QString::number(Numero),
                  QStringLiteral("and serie=") + q.StrQuoted(serie), QStringLiteral("order by orden")};
  q.Open();
  QString qr;
  while (!q.Eof()) {
    for (int i = 1; i <= kPiezasPorFila; ++i)
      qr += q.FieldByName(QStringLiteral("txt") + QString::number(i)).AsString();
    q.Next();
  }
  q.Close();
  return qr;
}

QString TRegistroSobre::doy_QR(const QString& tipo, const QString& serie, int numero) {
  return QString::fromLatin1(QByteArray::fromBase64(Get_QR(tipo, serie, numero).toLatin1()));
}
