/*
 * Manages an envelope's database side and its posting. With a database, the constructor opens
 * three queries, creates the envelope tables that a probe query finds missing, and connects the
 * register and the PDF step to the envelope. Envelope ids come from DGI00001 in one of two ways:
 * reserved ahead with Reservo_Id and Reserva_Confirmada, or taken when Xml_Caratula builds a
 * header. A reserved id's stamp waits in fSello until the registration or Escribo_Sello writes it.
 * SendFactura posts through Envio and then reads the answer. SendSobre and SendFacturaAnulada
 * register first and then post to the internal host.
 */
#include "cfe/efactura_sobre.h"

#include "cfe/efactura_add_cfe.h"
#include "cfe/efactura_consulta.h"
#include "common/Funciones.h"
#include "common/HttpCore.h"
#include "common/ImpQuery.h"
#include "common/x509cert.h"
#include "platform/CodePage.h"
#include "reports/PdfEFact.h"

#include <QDir>

namespace {

// Header lines are joined with CR LF; the repeated sections use a bare line feed.
const QString kCrLf = QStringLiteral("\r\n");

// The receiver of envelopes in the test and production environments.
const QString kRutReceptorPruebas = QStringLiteral("219999830019");
// Xml_Caratula picks one of these receiver RUTs from Ambiente or the Testing flag.
const QString kRutReceptorProduccion = QStringLiteral("214844360018");

}  // namespace

// The default armo_PDF captures this, so it always prints with this envelope's ServiciosImpr.
_ESobre::_ESobre(DBConn* db)
    : DirDebug(QDir(Doy_Dir_Temp()).filePath(QStringLiteral("dgi"))),
      Pdf(std::make_unique<_PdfEFact>()),
      fPasoPdf(*this) {
  armo_PDF = [this](_EDocumento& Doc, const QString& archivo, _PdfEFact& pdf, bool Separa_Redondeo, int ImpRecDesc,
                    bool ajustarAdenda) {
    return Doc.armo_PDF(archivo, pdf, Separa_Redondeo, ImpRecDesc, ajustarAdenda, &ServiciosImpr);
  };
  // Without a database the three queries stay null and no table is probed or created.
  if (db) {
    cons = std::make_unique<TImpQuery>(*db, true);
    consQR = std::make_unique<TImpQuery>(*db, true);
    consEstados = std::make_unique<TImpQuery>(*db, true);
    // If a select on DGI00001 fails, the whole first set of tables and indexes is created.
    if (!existen_tablas_sobre()) creo_tablas_sobre();
    // Added after the others: a database of any age gets it.
    if (!abre(QStringLiteral("select max (numero) from DGI00018")))
      ejecuto({{QStringLiteral("create table DGI00018 (TipoCFE varchar(5), serie varchar(5), numero integer, "
                               "huella varchar(64))")},
               {QStringLiteral("create unique index DGI00018PX on DGI00018 (TipoCFE,serie,numero)")}});
    // Each later table is probed on its own, so a database that has only some of them gets just
    // the missing ones.
    if (!abre(QStringLiteral("select max (numero) from DGI00019")))
      ejecuto({{QStringLiteral("create table DGI00019 (idenvio varchar(128), TipoCFE varchar(5), serie varchar(5), "
                               "numero integer, huella varchar(64))")},
               {QStringLiteral("create unique index DGI00019PX on DGI00019 (idenvio)")}});
    if (!abre(QStringLiteral("select max (numero) from DGI00020")))
      ejecuto({{QStringLiteral("create table DGI00020 (clave varchar(64), llave integer, dueno varchar(200), "
                               "archivo varchar(255), TipoCFE varchar(5), serie varchar(5), numero integer, "
                               "sobre integer, momento varchar(19))")},
               {QStringLiteral("create unique index DGI00020PX on DGI00020 (clave)")}});
  }
  // The register works through cons and consQR, which this envelope owns. Its Huella looks up the
  // document by address and gets an empty string when no digest was recorded.
  fRegistro = TRegistroSobre(cons.get(), consQR.get());
  fRegistro.Huella = [this](const _EDocumento& d) { return fHuellas.value(&d); };
  Estados = std::make_unique<TConsultaEstados>(*this, QString());
}

_ESobre::~_ESobre() = default;

_EDocumento& _ESobre::add() { return fDocumentos.add(this); }

void _ESobre::Add_CFE(const QString& /*s*/, const QDomNode& Nodo) {
  // Leo_CFE receives a factory, so each CFE element read appends a new document to this envelope.
  Leo_CFE(Nodo, [this]() -> _EDocumento& { return add(); }, Rut_Emisor);
}

void _ESobre::setHost(const QString& url) {
  Host = url;
  while (Host.endsWith(u'/')) Host.chop(1);
}

// Reloj lets the header date and the id stamps use a clock other than the system's.
QDateTime _ESobre::Ahora() const { return Reloj ? Reloj() : QDateTime::currentDateTime(); }

bool _ESobre::existen_tablas_sobre() { return abre(QStringLiteral("select max (codigo) from DGI00001")); }

// Returns true when Open does not throw a std::exception. The query is closed before and after, so
// it is left closed either way.
bool _ESobre::abre(const QString& sql) {
  cons->Close();
  cons->SQL() = QStringList{sql};
  bool existe = true;
  try {
    cons->Open();
  } catch (const std::exception&) {
    existe = false;
  }
  cons->Close();
  return existe;
}

// Each QStringList holds the lines of one statement. A failing statement is skipped and the rest
// still run, so running this again over existing tables does no harm.
void _ESobre::ejecuto(const QList<QStringList>& sentencias) {
  for (const QStringList& sentencia : sentencias) {
    cons->Close();
    cons->SQL() = sentencia;
    try {
      cons->ExecSQL();
    } catch (const std::exception&) {
      // An existing table or index stays as it is.
    }
  }
  cons->SQL().clear();
}

void _ESobre::creo_tablas_sobre() {
  const QList<QStringList> sentencias = {
      {QStringLiteral("create table DGI00001 (codigo integer, fechaEnv varchar(18), fechaPro varchar(18), "
                      "token varchar(128), estado varchar(3), idDgi Varchar(20))")},
      {QStringLiteral("create unique index DGI00001PX on DGI00001 (codigo)")},
      {QStringLiteral("create table DGI00002 (codigo integer, orden integer,  TipoCFE varchar(5), serie varchar(5), "
                      "numero integer, fecha varchar(8), estado varchar(3),"),
       QStringLiteral("TipoDoc varchar(2), CodigoDoc integer, CodSeg varchar(10), Link varchar(200), CaeId "
                      "varchar(50), CaeDesde integer, CaeHasta integer, caeVenc varchar(10))")},
      {QStringLiteral("create index DGI00002X01 on DGI00002 (codigo,orden)")},
      {QStringLiteral("create unique index DGI00002PX on DGI00002 (TipoCFE,serie,numero)")},
      {QStringLiteral("create index DGI00002X02 on DGI00002 (TipoDoc,CodigoDoc)")},
      {QStringLiteral("create table DGI00006 (tipoDoc varchar(3), numero integer, serie varchar(3), tipo varchar(3), "
                      "codigo integer)")},
      {QStringLiteral("create unique index DGI00006PX on DGI00006 (tipoDoc,numero,serie)")},
      {QStringLiteral("create table DGI00007 (tipoDoc varchar(3), numero integer, serie varchar(3), orden integer, "
                      "txt1 varchar(200), txt2 varchar(200),txt3 varchar(200),txt4 varchar(200),txt5 "
                      "varchar(200),txt6 varchar(200),txt7 varchar(200),txt8 varchar(200),txt9 varchar(200),txt10 "
                      "varchar(200))")},
      {QStringLiteral("create unique index DGI00007PX on DGI00007 (tipoDoc,numero,serie,orden)")},
  };
  ejecuto(sentencias);
}

namespace {

// The format "yyyyMMdd'T'HH:mm:ss" is 8+1+8 = 17 characters, which fits fechaEnv varchar(18).
QString selloId(const QDateTime& momento) { return momento.toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")); }

}  // namespace

// ProximoCodigo writes the new row with its fechaenv stamp already set. A returned key of 0 is
// treated as failure.
int _ESobre::Nuevo_Id() {
  if (!cons) throw ECfeError(QStringLiteral("El sobre no tiene base de datos para numerar envios"));
  // Stamped as it is taken: the row is written once.
  const int clave = cons->ProximoCodigo(QStringLiteral("DGI00001"), 0, QStringLiteral("CODIGO"),
                                        {{QStringLiteral("fechaenv"), cons->StrQuoted(selloId(Ahora()))}});
  if (clave == 0) throw ECfeError(QStringLiteral("No se pudo obtener un numero de sobre en DGI00001"));
  return clave;
}

// A reserved id is used only after its commit is confirmed, and std::exchange clears it so it
// serves one header. Otherwise a fresh id is taken and IdTomado makes it durable before anything
// is sent with it. Either way the result is also left in `id`.
int _ESobre::Doy_Id_Emisor() {
  int clave = 0;
  if (IdReservado != 0 && ReservaConfirmada) {
    clave = std::exchange(IdReservado, 0);
    // Its row carries the moment it was reserved; the moment it is taken goes
    // with the document's registration (Escribo_Sello otherwise), so the
    // post waits for no statement of its own.
    fSello = TRegistroSobre::TSentencia{QStringLiteral("update DGI00001 set fechaenv=? where codigo=?"),
                                        {selloId(Ahora()), clave}};
  } else {
    clave = Nuevo_Id();
    if (IdTomado) IdTomado();
  }
  id = clave;
  return clave;
}

void _ESobre::Escribo_Sello() {
  if (!fSello) return;
  // fSello is cleared before the statement runs, so after a refused statement a second call does
  // nothing. Index 1 of the parameters is the id.
  const TRegistroSobre::TSentencia sello = *std::exchange(fSello, std::nullopt);
  if (!cons->ExecSQL(sello.first, sello.second))
    throw EDatabaseError(
        QStringLiteral("No se pudo fechar el numero de sobre %1 en DGI00001").arg(sello.second.at(1).toInt()));
}

// A confirmed reservation not yet used is kept. An unconfirmed one is replaced by a new id, and
// the old id becomes a gap.
void _ESobre::Reservo_Id() {
  if (IdReservado != 0 && ReservaConfirmada) return;
  IdReservado = Nuevo_Id();
  ReservaConfirmada = false;
}

// Ignored when nothing is reserved or the reservation is already confirmed. A commit that failed
// drops the id, leaving a gap.
void _ESobre::Reserva_Confirmada(bool confirmada) {
  if (IdReservado == 0 || ReservaConfirmada) return;
  if (confirmada) ReservaConfirmada = true;
  else IdReservado = 0;
}

QString _ESobre::Xml_Caratula(const TX509Certificate* Cert, int id_emisor, bool Testing) {
  int ambiente = 0;
  if (Configuracion) {
    const TConfigSobre c = Configuracion();
    setHost(c.host);
    DirPdf = c.dirPdf;
    DirRemitos = c.dirRemitos;
    Rut_Emisor = c.rut;
    Separa_Redondeo = c.Separa_redondeo;
    Imprimir_Desc_Rec = c.ImpresionDescRec;
    ignorarCeroEnImpresionCantidad = c.ignorarCeroEnImpresionCantidad;
    ignorarCeroEnImpresionLineas = c.ignorarCeroEnImpresionLineas;
    agregarRetencionesPercepcionesEnLineas = c.agregarRetencionesPercepcionesEnLineas;
    ambiente = c.Ambiente;
  }
  // Ambiente 0 or 1 chooses the test receiver and 2 the production receiver. Any other value
  // leaves Rut_Receptor as it was. Testing always forces the test receiver.
  if (ambiente == 0 || ambiente == 1) Rut_Receptor = kRutReceptorPruebas;
  else if (ambiente == 2) Rut_Receptor = kRutReceptorProduccion;
  if (Testing) Rut_Receptor = kRutReceptorPruebas;

  // A non-zero id_emisor is used as given and takes nothing from DGI00001.
  id = id_emisor != 0 ? id_emisor : Doy_Id_Emisor();
  idEmisor = QString::number(id);

  const auto esc = [](const QString& s) { return Escapo_Xml(s, 0); };
  // CantCFE is Count() at this call, so every document must be added before the header is built.
  const QStringList lineas = {
      QStringLiteral("<Caratula version=\"1.0\">"),
      QStringLiteral("<RutReceptor>") + esc(Rut_Receptor) + QStringLiteral("</RutReceptor>"),
      QStringLiteral("<RUCEmisor>") + esc(Rut_Emisor) + QStringLiteral("</RUCEmisor>"),
      QStringLiteral("<Idemisor>") + esc(idEmisor) + QStringLiteral("</Idemisor>"),
      QStringLiteral("<CantCFE>") + QString::number(Count()) + QStringLiteral("</CantCFE>"),
      // Local time with a literal "Z": the service has always been sent it so.
      QStringLiteral("<Fecha>") + Ahora().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) +
          QStringLiteral("</Fecha>"),
      Cert ? QStringLiteral("<X509Certificate>") + esc(Cert->GetEncodeCert()) + QStringLiteral("</X509Certificate>")
           : QStringLiteral("<X509Certificate></X509Certificate>"),
      QStringLiteral("</Caratula>")};
  return Trim(lineas.join(kCrLf));
}

// A cancelled post leaves `l` as it was. Once the service answers, `l` holds the answer before any
// error is raised, so a caller that catches the error still has the answer. The debug error is
// checked before the read error.
int _ESobre::SendFactura(QStringList& l, bool abrir_pdf, bool procesar_respuesta, bool ajustarAdenda) {
  const TResultadoEnvio r = Envio(l);
  switch (r.Estado) {
    case TEstadoEnvio::Cancelado: return kEnvioCancelado;
    case TEstadoEnvio::SinConexion:
    case TEstadoEnvio::Fallido:
      // Nothing answered: there is nothing to read or register.
      l.clear();
      return kEnvioFallido;
    case TEstadoEnvio::Respondido: break;
  }
  l = r.Lineas();
  if (!r.ErrorDepuracion.isEmpty()) throw ECfeError(r.ErrorDepuracion);
  if (!r.ErrorLectura.isEmpty()) throw ECfeError(r.ErrorLectura);
  if (procesar_respuesta && r.Procesar) proceso_respuesta(r.Respuesta, abrir_pdf, ajustarAdenda);
  return kEnvioRespondido;
}

// The log path and its on or off state are set again on every post, following the current debug
// mode.
TResultadoEnvio _ESobre::Envio(const QStringList& l) {
  const bool debug = Modo_Debug();
  Log.setFileName(QDir(DirDebug).filePath(QStringLiteral("log.txt")));
  Log.setActivo(debug);
  return TTransporteSobre::Envio(l, Host + QStringLiteral("/DGIX.exe/EDoc"), DirDebug, debug, &fSesion);
}

// Registration runs before the post, so the rows are written even if the post then fails. An HTTP
// error is raised again as ECfeError, and the answer is processed without opening PDFs and with
// ajustarAdenda set.
int _ESobre::EnvioInterno(QStringList& l, const QString& ruta) {
  Registro_Documentos(false, true);
  const QString base = HostInterno.isEmpty() ? Host : HostInterno;
  QString respuesta;
  try {
    respuesta = TTransporteSobre::Posteo(TTransporteSobre::CodificoSobre(l), base + ruta, &fSesion);
  } catch (const http::HttpError& e) {
    throw ECfeError(QString::fromUtf8(e.what()));
  }
  l = platform::splitLines(respuesta);
  proceso_respuesta(respuesta, false, true);
  return kEnvioRespondido;
}

int _ESobre::SendSobre(QStringList& l) { return EnvioInterno(l, QStringLiteral("/ws/DGI.exe/ESobre")); }

int _ESobre::SendFacturaAnulada(QStringList& l) { return EnvioInterno(l, QStringLiteral("/ws/DGI.exe/EDocAnu")); }
