#include "cfe/ef_config.h"

#include "cfe/efactura_documento.h"
#include "cfe/efactura_plantillas.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"

#include <stdexcept>

using ef_config::ejecuto;
using ef_config::TTransaccion;

namespace {

const QString kTabla = QStringLiteral("DGI00004");

// A SELECT that is opened and closed again: false when the table or the
// column is missing.
bool pruebo(TImpQuery& q, const QStringList& lineas) {
  q.Close();
  q.SQL() = lineas;
  try {
    q.Open();
  } catch (const EDatabaseError&) {
    q.Close();
    return false;
  }
  q.Close();
  return true;
}

bool pruebo_columna(TImpQuery& q, const QString& columna) {
  return pruebo(q, {QStringLiteral("select ") + columna + QStringLiteral(" from DGI00004")});
}

// A statement whose failure is only reported by the result.
bool intento(TImpQuery& q, const QStringList& lineas) {
  q.Close();
  q.SQL() = lineas;
  try {
    return q.ExecSQL();
  } catch (const EDatabaseError&) {
    return false;
  }
}

bool agrego_columna(TImpQuery& q, const QString& definicion) {
  return intento(q, {QStringLiteral("alter table DGI00004 add ") + definicion});
}

QStringList sentencia_semilla(const TImpQuery& q, const QString& url) {
  return {QStringLiteral("INSERT INTO DGI00004(rut,host)"),
          QStringLiteral("VALUES (") + q.StrQuoted(QStringLiteral("0")) + ',' + q.StrQuoted(url) + ')'};
}

// Mail texts are quoted plainly, without the engine's rule for empty texts.
QString comillas(const QString& s) {
  QString v = s;
  v.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString bandera(const char* columna, bool valor) {
  return QLatin1String(columna) + (valor ? QStringLiteral("=1,") : QStringLiteral("=0,"));
}

// Column readers of `cargo`: an empty column reads as empty text, 0 or
// false, and so does a value that is not a number.
int entero(const TImpQuery& q, const char* columna) {
  try {
    return q.FieldByName(QLatin1String(columna)).AsInteger();
  } catch (const EConvertError&) {
    return 0;
  }
}

double real(const TImpQuery& q, const char* columna) {
  try {
    return q.FieldByName(QLatin1String(columna)).AsFloat();
  } catch (const EConvertError&) {
    return 0;
  }
}

QString texto(const TImpQuery& q, const char* columna) { return q.FieldByName(QLatin1String(columna)).AsString(); }

bool es_uno(const TImpQuery& q, const char* columna) { return entero(q, columna) == 1; }

}  // namespace

__efactConfig::__efactConfig(const QString& urlServicio)
    : PlantillaPorDefecto(std::make_shared<QByteArray>()), fUrlServicio(urlServicio) {}

__efactConfig::__efactConfig(DBConn& db, const QString& urlServicio)
    : cons(std::make_unique<TImpQuery>(db, true)),
      PlantillaPorDefecto(std::make_shared<QByteArray>()),
      fDb(&db),
      fUrlServicio(urlServicio) {
  creoTablas();
}

__efactConfig::~__efactConfig() = default;

DBConn& __efactConfig::base() {
  if (fDb == nullptr || !cons)
    throw std::logic_error("La configuración se creó sin base de datos");
  return *fDb;
}

// The steps run in this order on every start, each fixing what an older
// layout lacks. Most statements may fail (a column that is there already);
// the creation of DGI00008, DGI00011, DGI00014 and DGI00015, DGI00014's
// moneda column and the seed row may not.
void __efactConfig::creoTablas() {
  TImpQuery& q = *cons;

  // 1. The configuration row and the CAE ranges.
  if (!pruebo(q, {QStringLiteral("select * from DGI00004")}) || !pruebo(q, {QStringLiteral("select * from DGI00005")})) {
    const bool creada = intento(
        q, {QStringLiteral("create table DGI00004 ("), QStringLiteral("rut varchar(50),"),
            QStringLiteral("nombre varchar(200),"), QStringLiteral("razon_social varchar(200),"),
            QStringLiteral("direccion varchar(200),"), QStringLiteral("ciudad varchar(200),"),
            QStringLiteral("departamento varchar(200),"), QStringLiteral("sucursal varchar(20),"),
            QStringLiteral("cp varchar(50),"), QStringLiteral("dirPdf varchar(200),"), QStringLiteral("tiempo integer,"),
            QStringLiteral("host varchar(200))")});
    if (creada) ejecuto(q, sentencia_semilla(q, fUrlServicio));
    intento(q, {QStringLiteral("create table DGI00005 ("), QStringLiteral("id integer,"),
                QStringLiteral("id_DGI varchar(50),"), QStringLiteral("serie varchar(3),"),
                QStringLiteral("nro_inicio integer,"), QStringLiteral("nro_fin integer,"),
                QStringLiteral("tipo_documento varchar(3),"), QStringLiteral("desde varchar(8),"),
                QStringLiteral("hasta varchar(8),"), QStringLiteral("activo integer)")});
  }

  // 2. The old single template.
  if (!pruebo(q, {QStringLiteral("select * from DGI00008"), QStringLiteral("where orden=0")})) {
    QStringList crear{QStringLiteral("create table DGI00008 ("), QStringLiteral("orden integer,")};
    for (int i = 1; i <= 10; ++i)
      crear << QStringLiteral("txt%1 varchar(200)").arg(i, 2, 10, QLatin1Char('0')) +
                   (i < 10 ? QStringLiteral(",") : QStringLiteral(")"));
    ejecuto(q, crear);
    ejecuto(q, {QStringLiteral("create unique index DGI00008PX on DGI00008 (orden)")});
  }

  // 3-5.
  if (!pruebo_columna(q, QStringLiteral("separa"))) agrego_columna(q, QStringLiteral("separa integer"));
  if (!pruebo_columna(q, QStringLiteral("ambiente"))) agrego_columna(q, QStringLiteral("ambiente integer"));
  if (!pruebo_columna(q, QStringLiteral("numera")) && agrego_columna(q, QStringLiteral("numera integer")))
    intento(q, {QStringLiteral("update DGI00004 set numera = 1"), QStringLiteral("where 1=1")});

  // 6. Branches.
  if (!pruebo(q, {QStringLiteral("select nombre from DGI00011")}))
    ejecuto(q, {QStringLiteral("create table DGI00011 ("), QStringLiteral("id integer,"),
                QStringLiteral("nombre varchar(50),"), QStringLiteral("codcomercio varchar(20),"),
                QStringLiteral("codTerminal varchar(20),"), QStringLiteral("codSucursal integer,"),
                QStringLiteral("aliasDatos varchar(20),"), QStringLiteral("aliasFact varchar(20),"),
                QStringLiteral("direccion varchar(100))")});

  // 7-11.
  for (const char* columna : {"gen_email", "TipoDocEmail", "imprdescrec", "envia_recep", "ajustar_adenda"})
    if (!pruebo_columna(q, QLatin1String(columna))) agrego_columna(q, QLatin1String(columna) + QStringLiteral(" integer"));

  // 12-13. Addenda.
  if (!pruebo(q, {QStringLiteral("select codigo from DGI00014")})) {
    ejecuto(q, {QStringLiteral("create table DGI00014 ("), QStringLiteral("codigo integer,"),
                QStringLiteral("tipo varchar(3),"), QStringLiteral("pais integer,"), QStringLiteral("pago integer)")});
    ejecuto(q, {QStringLiteral("create table DGI00015 ("), QStringLiteral("codigoAdenda integer,"),
                QStringLiteral("orden integer,"), QStringLiteral("texto varchar(200))")});
  }
  if (!pruebo(q, {QStringLiteral("select moneda from DGI00014")}))
    ejecuto(q, {QStringLiteral("alter table DGI00014 add moneda integer")});

  // 14-16.
  if (!pruebo_columna(q, QStringLiteral("dirrec"))) agrego_columna(q, QStringLiteral("dirrec varchar(200)"));
  if (!pruebo_columna(q, QStringLiteral("anchoRenglon"))) agrego_columna(q, QStringLiteral("anchoRenglon integer"));
  if (!pruebo_columna(q, QStringLiteral("dirrem"))) agrego_columna(q, QStringLiteral("dirrem varchar(200)"));

  // 17-20. The print sizes are set on every start.
  if (!pruebo_columna(q, QStringLiteral("sizeCmBase"))) agrego_columna(q, QStringLiteral("sizeCmBase ") + q.DoubleDef());
  intento(q, {QStringLiteral("update DGI00004 set sizeCmBase = 7.12"), QStringLiteral("where 1=1")});
  if (!pruebo_columna(q, QStringLiteral("sizeCmPixelBase")))
    agrego_columna(q, QStringLiteral("sizeCmPixelBase ") + q.DoubleDef());
  intento(q, {QStringLiteral("update DGI00004 set sizeCmPixelBase = 269.12616"), QStringLiteral("where 1=1")});

  // 21.
  if (!pruebo_columna(q, QStringLiteral("igncerocant")))
    for (const char* columna : {"igncerocant", "ignceroval", "agregaretlista"})
      agrego_columna(q, QLatin1String(columna) + QStringLiteral(" integer"));

  // 22-24.
  for (const char* columna : {"sucursalParaCae", "declararRecibos", "imprimeguion"})
    if (!pruebo_columna(q, QLatin1String(columna))) agrego_columna(q, QLatin1String(columna) + QStringLiteral(" integer"));

  // 25. Mail.
  if (!pruebo_columna(q, QStringLiteral("nombreemail")))
    for (const char* definicion :
         {"nombreemail varchar(200)", "hostemail varchar(200)", "puerto integer", "cuentamail varchar(200)",
          "usermail varchar(200)", "passmail varchar(200)", "cc varchar(200)", "bcc varchar(200)",
          "seguridadmail integer", "usoseguridadmail integer"})
      agrego_columna(q, QLatin1String(definicion));

  // 26-28.
  if (!pruebo_columna(q, QStringLiteral("addfonts"))) agrego_columna(q, QStringLiteral("addfonts integer"));
  if (!pruebo_columna(q, QStringLiteral("autenticacion"))) {
    agrego_columna(q, QStringLiteral("autenticacion integer"));
    intento(q, {QStringLiteral("update DGI00004 set autenticacion=1"), QStringLiteral("where 1=1")});
  }
  if (!pruebo_columna(q, QStringLiteral("textoproforma"))) agrego_columna(q, QStringLiteral("textoproforma varchar(100)"));
  q.Close();
}

void __efactConfig::inicializar() {
  rut.clear();
  nombre.clear();
  sucursal.clear();
  ciudad.clear();
  direccion.clear();
  Departamento.clear();
  razonSocial.clear();
  codigoPostal.clear();
  Separa_redondeo = false;
  anchoRenglon = 0;
  sizeCmBase = 0;
  sizeCmPixelBase = 0;
}

void __efactConfig::cargo() {
  base();
  TImpQuery& q = *cons;
  inicializar();
  q.Close();
  q.SQL() = QStringList{QStringLiteral("SELECT * "), QStringLiteral("FROM DGI00004")};
  q.Open();
  if (!q.Eof()) {
    rut = texto(q, "rut");
    if (rut == QStringLiteral("0")) rut.clear();
    nombre = texto(q, "nombre");
    sucursal = texto(q, "sucursal");
    direccion = texto(q, "direccion");
    ciudad = texto(q, "ciudad");
    Departamento = texto(q, "departamento");
    razonSocial = texto(q, "razon_social");
    codigoPostal = texto(q, "cp");
    dirPdf = texto(q, "dirpdf");
    dirRecibos = texto(q, "dirrec");
    dirRemitos = texto(q, "dirrem");
    Separa_redondeo = es_uno(q, "separa");
    Siempre_envia_receptor = es_uno(q, "envia_recep");
    ajustarAdenda = es_uno(q, "ajustar_adenda");
    Ambiente = entero(q, "ambiente");
    GenerarEmail = entero(q, "gen_email");
    TipoDocEmail = entero(q, "TipoDocEmail");
    Numeracion = entero(q, "numera");
    ImpresionDescRec = entero(q, "imprdescrec");
    ignorarCeroEnImpresionCantidad = es_uno(q, "igncerocant");
    ignorarCeroEnImpresionLineas = es_uno(q, "ignceroval");
    agregarRetencionesPercepcionesEnLineas = es_uno(q, "agregaretlista");
    declararRecibos = es_uno(q, "declararRecibos");
    sucursalParaCae = entero(q, "sucursalParaCae");
    imprimir_guion = es_uno(q, "imprimeguion");
    Agregar_Fuentes = es_uno(q, "addfonts");
    anchoRenglon = entero(q, "anchoRenglon");
    sizeCmBase = real(q, "sizeCmBase");
    sizeCmPixelBase = real(q, "sizeCmPixelBase");
    TextoProforma = texto(q, "TextoProforma");
    Mail.setNombre(texto(q, "nombreemail"));
    Mail.setHost(texto(q, "hostemail"));
    Mail.setPort(entero(q, "puerto"));
    Mail.setAccount(texto(q, "cuentamail"));
    Mail.setUserName(texto(q, "usermail"));
    Mail.setPassword(texto(q, "passmail"));
    Mail.setCC(texto(q, "cc"));
    Mail.setBcc(texto(q, "bcc"));
    Mail.setSeguridad(entero(q, "seguridadmail"));
    Mail.setAutenticacion(entero(q, "autenticacion"));
    Caes.cargo(q);
    Adendas.cargo(q);
    host = fUrlServicio;
  }
  q.Close();
  Mail.setSilence(Leo_Registro_Bool(QStringLiteral("SilenceMail")));

  std::unique_ptr<TPlantillas> propio;
  TPlantillas* catalogo = Plantillas;
  if (catalogo == nullptr) catalogo = (propio = std::make_unique<TPlantillas>(base())).get();
  catalogo->cargo();
  if (catalogo->Count() == 0 && PlantillaPorDefecto->isEmpty()) {
    cargo_Plantilla(*PlantillaPorDefecto);
    // An empty DGI00008 holds no template: storing an empty default would
    // stand in for "no template" on every later start.
    if (!PlantillaPorDefecto->isEmpty()) {
      catalogo->asigno_por_defecto(*PlantillaPorDefecto);
      catalogo->salvo();
    }
  }
}

void __efactConfig::salvo() {
  DBConn& db = base();
  TImpQuery& q = *cons;
  {
    TTransaccion t(db);
    q.Close();
    q.SQL() = QStringList{QStringLiteral("SELECT *"), QStringLiteral("FROM DGI00004")};
    q.Open();
    const bool vacia = q.Eof();
    q.Close();
    if (vacia) ejecuto(q, sentencia_semilla(q, fUrlServicio));

    const auto num = [](int n) { return QString::number(n); };
    const auto txt = [&](const char* columna, const QString& valor) {
      return QLatin1String(columna) + QLatin1Char('=') + q.StrQuoted(valor) + QLatin1Char(',');
    };
    const auto mail = [](const char* columna, const QString& valor) {
      return QLatin1String(columna) + QLatin1Char('=') + comillas(valor) + QLatin1Char(',');
    };
    const auto nro = [&](const char* columna, int valor) {
      return QLatin1String(columna) + QLatin1Char('=') + num(valor) + QLatin1Char(',');
    };
    ejecuto(q, {QStringLiteral("UPDATE DGI00004 SET "),
                txt("rut", rut),
                txt("nombre", nombre),
                txt("razon_social", razonSocial),
                txt("direccion", direccion),
                txt("ciudad", ciudad),
                txt("departamento", Departamento),
                txt("TextoProforma", TextoProforma),
                txt("sucursal", sucursal),
                bandera("Separa", Separa_redondeo),
                bandera("envia_recep", Siempre_envia_receptor),
                bandera("ajustar_adenda", ajustarAdenda),
                bandera("igncerocant", ignorarCeroEnImpresionCantidad),
                bandera("ignceroval", ignorarCeroEnImpresionLineas),
                bandera("agregaretlista", agregarRetencionesPercepcionesEnLineas),
                bandera("declararRecibos", declararRecibos),
                bandera("imprimeguion", imprimir_guion),
                bandera("addfonts", Agregar_Fuentes),
                mail("nombreemail", Mail.Nombre()),
                mail("hostemail", Mail.Host()),
                nro("puerto", Mail.Port()),
                mail("cuentamail", Mail.Account()),
                mail("usermail", Mail.UserName()),
                mail("passmail", Mail.Password()),
                mail("cc", Mail.CC()),
                mail("bcc", Mail.Bcc()),
                nro("seguridadmail", Mail.Seguridad()),
                nro("autenticacion", Mail.Autenticacion()),
                nro("ambiente", Ambiente),
                nro("gen_email", GenerarEmail),
                nro("TipoDocEmail", TipoDocEmail),
                nro("numera", Numeracion),
                nro("imprdescrec", ImpresionDescRec),
                txt("dirpdf", dirPdf),
                txt("dirrec", dirRecibos),
                txt("dirrem", dirRemitos),
                QStringLiteral("cp=") + q.StrQuoted(codigoPostal),
                QStringLiteral(",anchoRenglon=") + num(anchoRenglon),
                QStringLiteral(",sucursalParaCae=") + num(sucursalParaCae),
                QStringLiteral("where 1=1")});
    Caes.escribo(q);
    Adendas.escribo(q);
    t.commit();
  }
  q.Close();
  Salvo_Registro_Bool(QStringLiteral("SilenceMail"), Mail.Silence());
  salvoTipoDoc();
}

void __efactConfig::salvoTipoDoc() {
  if (!agregarCFE) return;
  for (const ef_config::TCae& c : Caes) agregarCFE(c.tipoDocumento);
}

void __efactConfig::inicializar_DGI00002() {
  base();
  ejecuto(*cons, {QStringLiteral("delete from DGI00002"), QStringLiteral("where 1=1")});
  cons->Close();
}

void __efactConfig::cargo_Plantilla(QByteArray& Ms) {
  base();
  TImpQuery& q = *cons;
  q.Close();
  q.SQL() = QStringList{QStringLiteral("select * from DGI00008"), QStringLiteral("order by orden")};
  q.Open();
  QString b64;
  for (; !q.Eof(); q.Next())
    for (int i = 1; i <= 10; ++i) b64 += q.FieldByName(QStringLiteral("txt%1").arg(i, 2, 10, QLatin1Char('0'))).AsString();
  q.Close();
  const QByteArray decodificado = QByteArray::fromBase64(b64.toLatin1());
  StrToStream(StreamToStr(&decodificado), Ms);
}

void __efactConfig::salvo_plantilla(const QString& s, const TAvance& avance) {
  DBConn& db = base();
  xml.clear();
  if (!xml.setContent(s)) return;
  // The new list is saved through a catalogue of its own and the shared one
  // reloads it after the save went through: a failed save leaves both the
  // tables and the shared list as they were.
  TPlantillas nuevas(db);
  for (QDomNode n = xml.documentElement().firstChild(); !n.isNull(); n = n.nextSibling()) {
    if (!n.isElement()) continue;
    TPlantilla& p = nuevas.add();
    p.TipoDoc = Doy_Valor_Nodo_Str(n, QStringLiteral("TipoCFE"));
    // What the catalogue could not load back is not stored as a template.
    const std::optional<QByteArray> bytes = TPlantillas::decodifico(Doy_Valor_Nodo_Str(n, QStringLiteral("FR3")));
    if (!bytes)
      throw ECfeError(QStringLiteral("La plantilla del tipo %1 no es base64 válido: no se importó ninguna plantilla")
                          .arg(p.TipoDoc));
    p.Plantilla = *bytes + "\r\n";
  }
  nuevas.salvo(avance);
  if (Plantillas) Plantillas->cargo();
}

QStringList __efactConfig::seteo_Adenda(const QString& TipoCFE, int Moneda, int Pais, int Pago) const {
  const ef_config::TAdenda* a = Adendas.elijo(TipoCFE, Moneda, Pais, Pago);
  return a ? a->texto : QStringList();
}
