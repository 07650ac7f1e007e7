#include "cfe/efactura_tipos_doc.h"

#include "cfe/efactura_sql.h"
#include "common/Funciones_Xml.h"
#include "common/HttpCore.h"
#include "common/LecturaXml.h"

#include <QDomDocument>
#include <QUrl>

using namespace cfe_sql;

namespace {

struct Semilla {
  const char* codigo;
  const char* nombre;
  const char* tag;
  const char* tipoDoc;
  int rut;
  int ambiente;
};

// The kinds a new table starts with; the name is also the printed name.
constexpr Semilla kSemillas[] = {
    {"101", "E-Ticket", "eTck", "F", 0, 1},
    {"111", "E-Factura", "eFact", "F", 1, 1},
    {"102", "NC de e-Ticket", "eTck", "C", 0, 1},
    {"112", "NC de e-Factura", "eFact", "C", 1, 1},
    {"103", "ND de e-Ticket", "eTck", "D", 0, 1},
    {"113", "ND de e-Factura", "eFact", "D", 1, 1},
    {"182", "E-Resguardo", "eResg", "G", 1, 1},
    {"181", "E-Remito", "eRem", "H", 1, 1},
    {"281", "E-Remito Contingencia", "eRem", "H", 1, 1},
    {"F01", "Factura", "eFact", "F", 9, 0},
    {"C01", "Nota de Credito", "eFact", "C", 9, 0},
    {"D01", "Nota de Debito", "eFact", "D", 9, 0},
    {"H01", "Remito", "eRem", "H", 9, 0},
    {"F02", "Factura Venta por Cuenta Ajena", "eFact", "F", 9, 0},
    {"131", "E-Ticket Venta por Cuenta Ajena", "eTck", "F", 0, 1},
    {"141", "E-Factura Venta por Cuenta Ajena", "eFact", "F", 1, 1},
    {"132", "NC de e-Ticket Venta por Cuenta Ajena", "eTck", "C", 0, 1},
    {"142", "NC de e-Factura Venta por Cuenta Ajena", "eFact", "C", 1, 1},
};

struct Recibo {
  const char* codigo;
  const char* nombre;
  int rut;
  int ambiente;
};

constexpr Recibo kRecibos[] = {
    {"R00", "Recibo", 9, 0},
    {"R01", "E-Ticket Cobranza", 0, 1},
    {"R11", "E-Factura Cobranza", 1, 1},
};

QString L(const char* s) { return QString::fromUtf8(s); }
QString N(int n) { return QString::number(n); }

QString LineaReceptor(bool rut) {
  return rut ? QStringLiteral("and ((rut=1) or (rut=9))") : QStringLiteral("and ((rut=0) or (rut=9))");
}

// True for a text that is exactly one SQL text literal: quoted, with every
// inner quote doubled.
bool EsLiteral(const QString& s) {
  if (s.size() < 2 || !s.startsWith(u'\'') || !s.endsWith(u'\'')) return false;
  const QString dentro = s.mid(1, s.size() - 2);
  return !QString(dentro).remove(QStringLiteral("''")).contains(u'\'');
}

}  // namespace

_Tipos_Doc_DGI::_Tipos_Doc_DGI(DBConn& db) : cons(db, true) { Preparo_tabla(); }

QString _Tipos_Doc_DGI::Lista_Quoted(const QStringList& codigos) const {
  QStringList quoted;
  for (const QString& c : codigos) quoted << Quoted(c);
  return quoted.join(QLatin1Char(','));
}

// ---- Set-up and migration ----

void _Tipos_Doc_DGI::Preparo_tabla() {
  const QString donde101 = QStringLiteral("where codigo=") + Quoted(QStringLiteral("101"));
  const auto sonda = [&](const QString& columnas) {
    return Abre(cons, {QStringLiteral("select ") + columnas + QStringLiteral(" from DGI00009"), donde101});
  };
  if (!sonda(QStringLiteral("*"))) Paso_A_creo_tabla();
  if (!sonda(QStringLiteral("rut"))) Paso_B_rut();
  if (!sonda(QStringLiteral("ambiente"))) Paso_C_ambiente();
  Paso_D_nota_credito();
  if (!DaFila(cons, {QStringLiteral("select * from DGI00009"), QStringLiteral("where codigo=") + Quoted("F01")}))
    Paso_E_documentos_papel();

  // A layout without the column recibo fails the second statement: that
  // means the receipts are still to be added, not that start-up must stop.
  const QString dondeR00 = QStringLiteral("where codigo=") + Quoted(QStringLiteral("R00"));
  const bool recibos = DaFila(cons, {QStringLiteral("select codigo from DGI00009"), dondeR00}) &&
                       DaFila(cons, {QStringLiteral("select recibo from DGI00009"), dondeR00}) &&
                       Entero(cons.Fields(0)) == 1;
  if (!recibos) Paso_F_recibos();

  if (!sonda(QStringLiteral("email"))) Paso_G_email();
  if (!sonda(QStringLiteral("ND"))) Paso_H_nota_debito();
  Paso_I_exportacion();
  cons.Close();
}

void _Tipos_Doc_DGI::Paso_A_creo_tabla() {
  if (!EjecutoSiPuedo(cons, {QStringLiteral("create table DGI00009 (codigo varchar(3), nombre varchar(50), "
                                            "nombreImpr varchar(50), tag varchar(20), tipoDoc varchar(3), "
                                            "rut integer,ambiente integer)")}))
    return;
  if (!EjecutoSiPuedo(cons, {QStringLiteral("create unique index DGI00009PX on DGI00009 (codigo,rut, ambiente)")}))
    return;
  for (const Semilla& s : kSemillas) {
    EjecutoSiPuedo(cons, {QStringLiteral("insert into DGI00009 values ("), Quoted(L(s.codigo)) + u',',
                          Quoted(L(s.nombre)) + u',', Quoted(L(s.nombre)) + u',', Quoted(L(s.tag)) + u',',
                          Quoted(L(s.tipoDoc)) + u',' + N(s.rut) + u',' + N(s.ambiente) + u')'});
  }
}

void _Tipos_Doc_DGI::Paso_B_rut() {
  EjecutoSiPuedo(cons, {QStringLiteral("alter table DGI00009 add rut integer")});
  const auto pongo = [&](int rut, const QStringList& codigos) {
    ejecuto(cons, {QStringLiteral("update DGI00009 set rut=") + N(rut),
                   QStringLiteral("where codigo in (") + Lista_Quoted(codigos) + u')'});
  };
  pongo(0, {"101", "102", "103", "R01"});
  pongo(1, {"111", "112", "113", "182", "R11"});
  pongo(9, {"F01", "C01", "D01", "R00"});
}

void _Tipos_Doc_DGI::Paso_C_ambiente() {
  EjecutoSiPuedo(cons, {QStringLiteral("alter table DGI00009 add ambiente integer")});
  ejecuto(cons, {QStringLiteral("update DGI00009 set ambiente=0"),
                 QStringLiteral("where codigo in (") + Lista_Quoted({"F01", "C01", "D01", "R00"}) + u')'});
  ejecuto(cons, {QStringLiteral("update DGI00009 set ambiente=1"),
                 QStringLiteral("where codigo in (") +
                     Lista_Quoted({"101", "111", "102", "112", "103", "113", "182", "R01", "R11"}) + u')'});
}

void _Tipos_Doc_DGI::Paso_D_nota_credito() {
  if (Abre(cons, {QStringLiteral("select nc from DGI00009")})) return;
  ejecuto(cons, {QStringLiteral("alter table DGI00009 add NC integer")});
  for (const char* codigo : {"101", "111", "103", "113", "F01", "121"})
    ejecuto(cons, {QStringLiteral("update DGI00009 set NC=1 where codigo=") + Quoted(L(codigo))});
}

void _Tipos_Doc_DGI::Paso_E_documentos_papel() {
  // By now the table has at least the columns rut, ambiente and NC, so the
  // insert names its columns; the rows end as a new table has them.
  const auto inserto = [&](const char* codigo, const char* nombre, const char* tipo, const char* nc) {
    EjecutoSiPuedo(cons, {QStringLiteral("insert into DGI00009 (codigo,nombre,nombreImpr,tag,tipoDoc,rut,ambiente,NC)"),
                          QStringLiteral("values (") + Quoted(L(codigo)) + u',' + Quoted(L(nombre)) + u',' +
                              Quoted(L(nombre)) + u',' + Quoted(QStringLiteral("eFact")) + u',' + Quoted(L(tipo)) +
                              QStringLiteral(",9,0,") + L(nc) + u')'});
  };
  inserto("F01", "Factura", "F", "1");
  inserto("C01", "Nota de Credito", "C", "NULL");
  const auto renombro = [&](const char* codigo, const char* nombre) {
    EjecutoSiPuedo(cons, {QStringLiteral("update DGI00009 set"), QStringLiteral("nombre=") + Quoted(L(nombre)),
                          QStringLiteral("where codigo=") + Quoted(L(codigo))});
  };
  renombro("201", "E-Ticket Contingencia");
  renombro("211", "E-Factura Contingencia");
}

void _Tipos_Doc_DGI::Paso_F_recibos() {
  EjecutoSiPuedo(cons, {QStringLiteral("alter table DGI00009 add recibo integer")});
  for (const Recibo& r : kRecibos) {
    const QString donde = QStringLiteral("where codigo=") + Quoted(L(r.codigo));
    // A receipt row of an older layout is completed, not added a second time
    // (the unique index lets rows with empty rut and ambiente repeat).
    if (!DaFila(cons, {QStringLiteral("select codigo from DGI00009"), donde}) &&
        !EjecutoSiPuedo(cons, {QStringLiteral("insert into DGI00009 (codigo) values (") + Quoted(L(r.codigo)) + u')'}))
      continue;
    const QStringList tipo{QStringLiteral("nombre=") + Quoted(L(r.nombre)) + u',',
                           QStringLiteral("nombreimpr=") + Quoted(L(r.nombre)) + u',',
                           QStringLiteral("tag=") + Quoted(QStringLiteral("eFact")) + u',',
                           QStringLiteral("tipodoc=") + Quoted(QStringLiteral("R")) + u','};
    const QStringList marcas{QStringLiteral("nc=0,"), QStringLiteral("recibo=1"), donde};
    if (EjecutoSiPuedo(cons, QStringList{QStringLiteral("update DGI00009 set")} + tipo +
                                 QStringList{QStringLiteral("rut=") + N(r.rut) + u',',
                                             QStringLiteral("ambiente=") + N(r.ambiente) + u','} +
                                 marcas))
      continue;
    // Rows of this code in several environments cannot all take the
    // receipt's (the unique index): each keeps its own and gets the rest.
    EjecutoSiPuedo(cons, QStringList{QStringLiteral("update DGI00009 set")} + tipo + marcas);
  }
}

void _Tipos_Doc_DGI::Paso_G_email() {
  EjecutoSiPuedo(cons, {QStringLiteral("alter table DGI00009 add email integer")});
  ejecuto(cons, {QStringLiteral("update DGI00009 set email=1"), QStringLiteral("where 1=1")});
}

void _Tipos_Doc_DGI::Paso_H_nota_debito() {
  EjecutoSiPuedo(cons, {QStringLiteral("alter table DGI00009 add ND integer")});
  ejecuto(cons, {QStringLiteral("update DGI00009 set ND=0"), QStringLiteral("where 1=1")});
  ejecuto(cons, {QStringLiteral("update DGI00009 set ND=1"), QStringLiteral("where tipodoc=") + Quoted("C")});
}

void _Tipos_Doc_DGI::Paso_I_exportacion() {
  struct Exportacion {
    const char* codigo;
    const char* nombre;
    const char* tipoDoc;
    int nc, nd;
  };
  static constexpr Exportacion kExportacion[] = {{"121", "E-Factura Exportacion", "F", 1, 0},
                                                 {"122", "NC E-Factura Exportacion", "C", 0, 1},
                                                 {"123", "ND E-Factura Exportacion", "D", 0, 0}};
  for (const Exportacion& e : kExportacion) {
    if (DaFila(cons, {QStringLiteral("select codigo from DGI00009"), QStringLiteral("where codigo=") + Quoted(L(e.codigo))}))
      continue;
    EjecutoSiPuedo(cons, {QStringLiteral("insert into DGI00009 (codigo,nombre,nombreImpr,tag,tipoDoc,rut,ambiente,NC,"
                                         "recibo,email,ND)"),
                          QStringLiteral("values (") + Quoted(L(e.codigo)) + u',' + Quoted(L(e.nombre)) + u',' +
                              Quoted(L(e.nombre)) + u',' + Quoted(QStringLiteral("eFact_Exp")) + u',' +
                              Quoted(L(e.tipoDoc)) + QStringLiteral(",0,1,") + N(e.nc) + QStringLiteral(",0,1,") +
                              N(e.nd) + u')'});
  }
}

// ---- Lookups ----

void _Tipos_Doc_DGI::Recuerdo(bool activo) {
  fRecuerdo = activo;
  fRecordados.clear();
}

_Tipos_Doc_DGI::TValor _Tipos_Doc_DGI::Primer_valor(const QString& columna, const QString& TipoCFE) {
  const QString clave = columna + u'|' + TipoCFE;
  if (fRecuerdo)
    if (const auto recordado = fRecordados.constFind(clave); recordado != fRecordados.constEnd()) return *recordado;
  Abro(cons, {QStringLiteral("select ") + columna + QStringLiteral(" from DGI00009"),
              QStringLiteral("where codigo=") + Quoted(TipoCFE)});
  TValor v;
  if (!cons.Eof()) v = {true, cons.Fields(0).AsString(), Entero(cons.Fields(0))};
  if (fRecuerdo) fRecordados.insert(clave, v);
  return v;
}

QString _Tipos_Doc_DGI::doy_tipo(const QString& TipoCFE) { return Primer_valor(QStringLiteral("tipodoc"), TipoCFE).texto; }
QString _Tipos_Doc_DGI::doy_Nombre(const QString& TipoCFE) { return Primer_valor(QStringLiteral("nombre"), TipoCFE).texto; }
QString _Tipos_Doc_DGI::doy_Nombre_Impr(const QString& TipoCFE) {
  return Primer_valor(QStringLiteral("nombreImpr"), TipoCFE).texto;
}
QString _Tipos_Doc_DGI::doy_Tag(const QString& TipoCFE) { return Primer_valor(QStringLiteral("tag"), TipoCFE).texto; }

int _Tipos_Doc_DGI::doy_Ambiente(const QString& TipoCFE) { return Primer_valor(QStringLiteral("ambiente"), TipoCFE).entero; }

bool _Tipos_Doc_DGI::Enviar_Email_a_TipoDoc(const QString& TipoCFE) {
  return Primer_valor(QStringLiteral("email"), TipoCFE).entero == 1;
}

QString _Tipos_Doc_DGI::doy_Codigo(const QString& nombre) {
  Abro(cons, {QStringLiteral("select codigo from DGI00009"), QStringLiteral("where nombre=") + Quoted(nombre)});
  return cons.Eof() ? QString() : cons.Fields(0).AsString();
}

QString _Tipos_Doc_DGI::doy_por_defecto(const QString& tipo, int ambiente) {
  Abro(cons, {QStringLiteral("select nombre from DGI00009"), QStringLiteral("where tipodoc=") + Quoted(tipo),
              QStringLiteral("and ambiente=") + N(ambiente)});
  return cons.Eof() ? QString() : cons.Fields(0).AsString();
}

bool _Tipos_Doc_DGI::existe(const QString& cfe) {
  try {
    Abro(cons, {QStringLiteral("select codigo from DGI00009"), QStringLiteral("where codigo=") + Quoted(cfe)});
    return !cons.Eof();
  } catch (const std::exception&) {
    return false;
  }
}

bool _Tipos_Doc_DGI::perteneceAlTipoDeCfe(const QString& tipoDoc, const QString& cfe) {
  Abro(cons, {QStringLiteral("select nombre"), QStringLiteral("from DGI00009"),
              QStringLiteral("where tipoDoc = ") + Quoted(tipoDoc), QStringLiteral("and codigo = ") + Quoted(cfe)});
  return !cons.Eof();
}

// ---- Kinds service ----

void _Tipos_Doc_DGI::agregarCFE(const QString& cfe) {
  if (existe(cfe)) return;
  fRecordados.clear();  // the kind was remembered as missing
  dataTipoDoc d;
  d.codigo = cfe;
  QString base = URLServicio.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  if (!base.isEmpty()) {
    try {
      http::Session sesion;  // no proxy, no credentials
      if (ConnectTimeoutMs > 0 || TotalTimeoutMs > 0)
        sesion.setTimeouts(ConnectTimeoutMs > 0 ? ConnectTimeoutMs : sesion.connectTimeoutMs(),
                           TotalTimeoutMs > 0 ? TotalTimeoutMs : sesion.totalTimeoutMs());
      const http::Response r = sesion.perform(http::Request(
          "GET", base + QStringLiteral("/wstipodocsefact.exe?tipodoc=") + QString::fromLatin1(QUrl::toPercentEncoding(cfe))));
      QDomDocument doc;
      const std::optional<QString> texto = Texto_Xml(r.body, r.charset());
      if (r.complete && r.status / 100 == 2 && texto && Leo_Xml(doc, *texto)) {
        const QDomElement n = doc.documentElement().firstChildElement(QStringLiteral("TipoDoc"));
        if (!n.isNull()) {
          // An answer without a code still files the kind under the code asked for.
          const QString codigo = Doy_Valor_Nodo_Str(n, QStringLiteral("Codigo"));
          if (!codigo.isEmpty()) d.codigo = codigo;
          d.nombre = Doy_Valor_Nodo_Str(n, QStringLiteral("Nombre"));
          d.nomImp = Doy_Valor_Nodo_Str(n, QStringLiteral("NombreImpr"));
          d.tag = Doy_Valor_Nodo_Str(n, QStringLiteral("Tag"));
          d.TipDoc = Doy_Valor_Nodo_Str(n, QStringLiteral("TipoDoc"));
          d.recibo = Doy_Valor_Nodo_Int(n, QStringLiteral("Recibo"));
          d.nc = Doy_Valor_Nodo_Int(n, QStringLiteral("NC"));
          d.rut = Doy_Valor_Nodo_Int(n, QStringLiteral("Rut"));
          d.ambiente = Doy_Valor_Nodo_Int(n, QStringLiteral("Ambiente"));
          d.email = Doy_Valor_Nodo_Int(n, QStringLiteral("EMail"));
        }
      }
    } catch (const std::exception&) {
      // the code alone is added below
    }
  }
  try {
    EjecutoSiPuedo(cons, {QStringLiteral("insert into DGI00009"),
                          QStringLiteral("(codigo,nombre,nombreImpr,tag,tipoDoc,rut,ambiente,NC,recibo,email)"),
                          QStringLiteral("values ("), Quoted(d.codigo) + u',', Quoted(d.nombre) + u',',
                          Quoted(d.nomImp) + u',', Quoted(d.tag) + u',', Quoted(d.TipDoc) + u',', N(d.rut) + u',',
                          N(d.ambiente) + u',', N(d.nc) + u',', N(d.recibo) + u',', N(d.email), QStringLiteral(")")});
  } catch (const std::exception&) {
    // a text the literal refuses: nothing is added
  }
}

// ---- Drop-down lists ----

QStringList _Tipos_Doc_DGI::Nombres(const QStringList& lineas, bool distinto) {
  Abro(cons, lineas);
  QStringList nombres;
  for (; !cons.Eof(); cons.Next()) {
    const QString nombre = cons.FieldByName(QStringLiteral("nombre")).AsString();
    if (distinto && nombres.contains(nombre)) continue;
    nombres << nombre;
  }
  return nombres;
}

QList<TFilaLista> _Tipos_Doc_DGI::Filas_combo() {
  Abro(cons, {QStringLiteral("select * from DGI00009"), QStringLiteral("order by codigo")});
  QList<TFilaLista> filas;
  for (; !cons.Eof(); cons.Next())
    filas.append({{cons.FieldByName(QStringLiteral("nombre")).AsString()},
                  {{Qt::UserRole, QStringList{cons.FieldByName(QStringLiteral("codigo")).AsString()}}},
                  {}});
  return filas;
}

QStringList _Tipos_Doc_DGI::Nombres_Nota_Credito(bool rut) {
  return Nombres({QStringLiteral("select nombre"), QStringLiteral("from DGI00009"), QStringLiteral("where NC = 1"),
                  LineaReceptor(rut), QStringLiteral("order by nombre")},
                 true);
}

QStringList _Tipos_Doc_DGI::Nombres_Nota_Debito(bool rut) {
  return Nombres({QStringLiteral("select nombre"), QStringLiteral("from DGI00009"), QStringLiteral("where ND = 1"),
                  LineaReceptor(rut), QStringLiteral("order by nombre")},
                 true);
}

QStringList _Tipos_Doc_DGI::Nombres_Recibos(int rut, bool produccion) {
  QStringList lineas{QStringLiteral("select nombre"), QStringLiteral("from DGI00009"), QStringLiteral("where recibo = 1")};
  if (rut == 0 || rut == 1) lineas << LineaReceptor(rut == 1);
  if (!produccion) lineas << QStringLiteral("and (ambiente=0)");
  lineas << QStringLiteral("order by nombre");
  return Nombres(lineas, true);
}

QStringList _Tipos_Doc_DGI::Nombres_porTipoDoc(const QStringList& lTipos) {
  QStringList lineas{QStringLiteral("select nombre"), QStringLiteral("from DGI00009")};
  if (!lTipos.isEmpty()) {
    QStringList literales;
    for (const QString& t : lTipos) literales << (EsLiteral(t) ? t : Quoted(t));
    lineas << QStringLiteral("where tipoDoc in (") + literales.join(QLatin1Char(',')) + u')';
  }
  lineas << QStringLiteral("order by nombre");
  return Nombres(lineas, true);
}

QStringList _Tipos_Doc_DGI::Nombres_porTipoDoc(const QString& tipo) {
  return Nombres({QStringLiteral("select nombre"), QStringLiteral("from DGI00009"),
                  QStringLiteral("where tipoDoc = ") + Quoted(tipo), QStringLiteral("order by nombre")},
                 true);
}

QStringList _Tipos_Doc_DGI::Nombres_Documentos(const QString& tipo, bool Rut, int ambiente) {
  return Nombres({QStringLiteral("select nombre"), QStringLiteral("from DGI00009"),
                  QStringLiteral("where tipoDoc = ") + Quoted(tipo), LineaReceptor(Rut),
                  QStringLiteral("and ambiente=") + N(ambiente == 2 ? 1 : 0)},
                 false);
}

// ---- List views ----

QList<TFilaLista> _Tipos_Doc_DGI::Filas_listView(int amb, bool marcados) {
  QStringList lineas{QStringLiteral("select codigo, nombre, tipoDoc from DGI00009")};
  if (amb == 0) lineas << QStringLiteral("where ambiente = 0");
  if (amb > 0) lineas << QStringLiteral("where ambiente = 1");
  lineas << QStringLiteral("order by nombre");
  Abro(cons, lineas);
  QList<TFilaLista> filas;
  for (; !cons.Eof(); cons.Next()) {
    dataTipoDoc d;
    d.codigo = cons.FieldByName(QStringLiteral("codigo")).AsString();
    d.nombre = cons.FieldByName(QStringLiteral("nombre")).AsString();
    d.TipDoc = cons.FieldByName(QStringLiteral("tipoDoc")).AsString();
    filas.append({QStringList{d.codigo, d.nombre}, {{Qt::UserRole, QVariant::fromValue(d)}}, marcados});
  }
  return filas;
}

QList<TFilaLista> _Tipos_Doc_DGI::Filas_listView_Email() {
  Abro(cons, {QStringLiteral("select nombre, email"), QStringLiteral("from DGI00009"), QStringLiteral("order by nombre")});
  QList<TFilaLista> filas;
  for (; !cons.Eof(); cons.Next())
    filas.append({{cons.FieldByName(QStringLiteral("nombre")).AsString()},
                  {},
                  Entero(cons.FieldByName(QStringLiteral("email"))) == 1});
  return filas;
}

void _Tipos_Doc_DGI::Salvo_marcas_Email(const QList<TFilaLista>& filas) {
  fRecordados.clear();
  for (const TFilaLista& f : filas) {
    ejecuto(cons, {QStringLiteral("update DGI00009"),
                   f.marcado.value_or(false) ? QStringLiteral("set email=1") : QStringLiteral("set email=0"),
                   QStringLiteral("where nombre = ") + Quoted(f.textos.value(0))});
  }
}
