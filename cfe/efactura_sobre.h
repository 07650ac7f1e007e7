#pragma once
// The envelope: the documents that go to the e-invoicing service together,
// with the service's base URL, the PDF folder and the print flags. It writes
// the envelope header and reads the service's answer into its documents; the
// rest it hands to three parts of its own, each behind the operations it has
// always had: the transport posts the envelope (efactura_transporte.h), the
// register keeps DGI00002 and the QR store DGI00007 (efactura_registro.h), and
// the PDF step renders each registered document's PDF and asks for its mail
// (efactura_paso_pdf.h).
//
// How the roads drive it:
//   Sobre.Clear(); _EDocumento& d = Sobre.add(); ...fill d...
//   text road: l << Sobre.Xml_Caratula(nullptr, 0, false) ...;
//              Sobre.SendFactura(l, false, true, true);   // posts, then answers
//              or: r = Sobre.Envio(l); if (r.Procesar) Sobre.proceso_respuesta(r.Respuesta, false, true);
//   XML road:  Sobre.proceso_respuesta(answerOfEnvioCFE, false, true);
// What the envelope needs of the configuration, the catalogue, the print data
// and the mail step comes in through the connections and the two service
// sets below, which its owner sets once.

#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_coleccion.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_paso_pdf.h"
#include "cfe/efactura_pdf_hilos.h"
#include "cfe/efactura_registro.h"
#include "cfe/efactura_transporte.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/HttpCore.h"
#include "common/Obj_Log_Sys.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <QStringList>
#include <functional>
#include <memory>

class DBConn;
class QDomElement;
class QDomNode;
class TConsultaEstados;
class TImpQuery;
class _PdfEFact;
class TX509Certificate;

// The configuration values that an envelope header copies into the envelope.
struct TConfigSobre {
  QString host;
  QString dirPdf;
  QString dirRemitos;
  QString rut;
  bool Separa_redondeo = false;
  int ImpresionDescRec = 0;
  bool ignorarCeroEnImpresionCantidad = false;
  bool ignorarCeroEnImpresionLineas = false;
  bool agregarRetencionesPercepcionesEnLineas = false;
  int Ambiente = 0;  // 0 and 1 test, 2 production
};

class _ESobre {
 public:
  // Results of the posting operations.
  enum : int {
    kEnvioFallido = -1,   // the post failed: nothing answered, nothing registered
    kEnvioCancelado = 0,  // nothing was posted (debug question answered No)
    kEnvioRespondido = 1  // the service answered
  };

  // With a database: its queries, its four tables when DGI00001 is missing,
  // and the digests' table DGI00018, the UUIDs' table DGI00019 and the
  // claims' table DGI00020 when missing.
  explicit _ESobre(DBConn* db = nullptr);
  ~_ESobre();
  _ESobre(const _ESobre&) = delete;
  _ESobre& operator=(const _ESobre&) = delete;

  // ---- documents ----
  _EDocumento& add();
  _EDocumento& get_item(int i) { return fDocumentos.get_item(i); }
  const _EDocumento& get_item(int i) const { return fDocumentos.get_item(i); }
  int Count() const { return fDocumentos.Count(); }
  void Clear() {
    fDocumentos.Clear();
    PdfNoGenerados.clear();
    NoRespondidos.clear();
    EntradasAjenas.clear();
    Avisos.clear();
    SinCae.clear();
    SinNumero.clear();
    fHuellas.clear();
  }
  auto begin() { return fDocumentos.begin(); }
  auto end() { return fDocumentos.end(); }

  // Appends the document a CFE element describes (see Leo_CFE); `s`, the
  // service's answer on the XML road, is not read.
  void Add_CFE(const QString& s, const QDomNode& Nodo);

  // ---- header and posting ----
  // A new envelope id from DGI00001, stamped with the moment it was taken:
  // the one Reservo_Id took when its commit held (its stamp rewritten with
  // the document's registration, or by Escribo_Sello), else one taken now
  // (and made durable through IdTomado). Raises ECfeError when no key can be
  // reserved.
  int Doy_Id_Emisor();
  // Writes now, inside the caller's transaction if one is open, the stamp of
  // a reserved id a header took that no committed registration carried (none
  // was made, or it was refused and rolled back). Raises EDatabaseError when
  // the statement is refused.
  void Escribo_Sello();
  // The Caratula element (values escaped). Copies the configuration first.
  QString Xml_Caratula(const TX509Certificate* Cert, int id_emisor, bool Testing);
  // Posts the envelope text in `l` to Host + "/DGIX.exe/EDoc" and leaves the
  // answer in `l`; with procesar_respuesta the answer goes on to
  // proceso_respuesta (whose errors reach the caller). A failed post shows
  // "Error en el webservice. Detalle: ...", leaves `l` empty, touches no row
  // and returns kEnvioFallido. Envio, then proceso_respuesta.
  int SendFactura(QStringList& l, bool abrir_pdf, bool procesar_respuesta, bool ajustarAdenda);
  // The post of SendFactura alone, with the debug steps: how it ended and
  // the answer, which nothing has read yet.
  TResultadoEnvio Envio(const QStringList& l);
  // `l` in the ANSI code page, then as UTF-8 with a byte-order mark. A file
  // that cannot be created is skipped silently; a failed write raises ECfeError.
  static void SalvarUTF(const QStringList& l, const QString& Filename) { TTransporteSobre::SalvarUTF(l, Filename); }
  // Register first, then post to the internal server (HostInterno, else
  // Host); a failed post raises ECfeError.
  int SendSobre(QStringList& l);
  int SendFacturaAnulada(QStringList& l);

  // The envelope text as posted: one byte per character (up to U+00FF that
  // byte, anything else "?"), in base64.
  static QByteArray CodificoSobre(const QStringList& l) { return TTransporteSobre::CodificoSobre(l); }
  // The form body of a base64 line (see the wire format in efactura_transporte.cpp).
  static QByteArray CuerpoFormulario(const QByteArray& base64) { return TTransporteSobre::CuerpoFormulario(base64); }

  // ---- answer, register, PDF ----
  // Reads the service's answer into the documents and registers those an
  // entry named; an error answer shows "Error ws: " + its message. A
  // document no entry named is not registered (NoRespondidos), nor is an
  // entry that names no document of the envelope (EntradasAjenas), nor a
  // document named without the CAE data it needs (SinCae), nor one sent
  // without a number and named without one (SinNumero). A text that is
  // not XML raises ECfeError with the parser's message; a failed
  // registration raises. No database: nothing happens.
  void proceso_respuesta(const QString& s, bool abrir_pdf, bool ajustarAdenda);
  // What proceso_respuesta read of the last answer, so its caller need not
  // read it again: whether it was read as XML, whether it held Docs, its
  // ErrorCode and ErrorMessage, and whether it is a refusal (Rechaza).
  struct TRespuestaLeida {
    bool Leida = false;
    bool ConDocs = false;
    int ErrorCode = 0;
    QString ErrorMessage;
    bool Rechazo = false;
  };
  // Whether an answer whose root is `raiz` refuses what was sent: an
  // ErrorCode other than 0, or one that is not a whole number of its type
  // (empty or missing: none).
  static bool Rechaza(const QDomElement& raiz);
  // One answer entry as the log and the recovery file show it: kind, series,
  // number, security code, CAE and link as the entry wrote them (and its QR).
  static QString Describo_Entrada(const QDomElement& entrada, bool conQr);
  TRespuestaLeida UltimaRespuesta;
  // Registers every document: first the register rows and QR texts of all
  // of them, made durable through Confirmo; then, for each, its PDF and, for
  // a row that had no security code, its mail. A failure of the rows raises;
  // a PDF or mail that fails afterwards never undoes them: the PDFs not
  // written are left in PdfNoGenerados, other failures in Avisos.
  void Registro_Documentos(bool abrir_pdf, bool ajustarAdenda);
  // The digest (Huella_Cfe) of what is posted for a document of the
  // envelope, stored with its registration so that a later file can be shown
  // to be the same document. Kept until the envelope is cleared.
  void Huella_Enviada(const _EDocumento& d, const QString& huella) { fHuellas.insert(&d, huella); }
  // The digest stored with a registered document; empty when none.
  QString Huella_Registrada(const QString& tipo, const QString& serie, int numero) {
    return fRegistro.Huella_Registrada(tipo, serie, numero);
  }
  // The document a UUID of the XML road was posted with, and the record of
  // it before a post (see TRegistroSobre).
  std::optional<TUsoUuid> Uuid_Usado(const QString& uuid) { return fRegistro.Uuid_Usado(uuid); }
  void Anoto_Uuid(const QString& uuid, const TUsoUuid& uso) { fRegistro.Anoto_Uuid(uuid, uso); }
  // True when the register holds the document with a security code: the
  // service already authorised it.
  bool Autorizado(const QString& tipo, const QString& serie, int numero) {
    return fRegistro.Autorizado(tipo, serie, numero);
  }
  // A document the register already holds: its stored answer (security
  // code, link, CAE, QR) goes back into it and its PDF is written again.
  // False when the register does not hold it.
  bool Reimprimo_Registrado(_EDocumento& Doc, bool ajustarAdenda);
  // Renders one document's PDF in DirPdf; true when it was written.
  bool Generar_Pdf(_EDocumento& Doc, bool abrir_pdf, bool ajustarAdenda) {
    return fPasoPdf.Genero(Doc, {abrir_pdf, ajustarAdenda}, *Pdf);
  }
  // With a pool set, the registration reads each document's print data and
  // leaves its rendering to the pool's threads; the mail follows its PDF
  // when Recojo_Pdfs collects it. Not owned; unset: PDFs are rendered here.
  TPdfEnHilos* PdfHilos = nullptr;
  // The input file's name, as the log shows it, given to the PDFs handed to
  // the pool.
  QString Origen;
  // PDFs handed to the pool since the caller last set it to 0.
  int PdfEncolados = 0;
  // Collects the pool's PDFs done so far (with `esperar`, all of them), runs
  // the mail of each new authorisation, and appends them to PdfTerminados.
  void Recojo_Pdfs(bool esperar) { fPasoPdf.Recojo(esperar); }
  QList<TPdfTerminado> PdfTerminados;
  // The stored QR text (base64) of a document; empty when none.
  QString Get_QR(const QString& tipodoc, const QString& serie, int Numero) {
    return fRegistro.Get_QR(tipodoc, serie, Numero);
  }
  // The stored QR picture, one character per byte.
  QString doy_QR(const QString& tipo, const QString& serie, int numero) {
    return fRegistro.doy_QR(tipo, serie, numero);
  }
  // TipoCFE + Serie + the number in ten digits + ".pdf".
  static QString doy_nombre_pdf(const _EDocumento& documento);
  // False for a name that could leave its folder (separators, "..", drive).
  static bool nombre_archivo_seguro(const QString& nombre);

  // ---- connections to the rest of the engine (set by the start-up) ----
  // What the CFE writer and the print data step of this envelope's documents
  // ask of the engine. The envelope's owner fills them; they live and die
  // with it, and no other envelope sees them.
  TServiciosXmlEFactura ServiciosXml;
  TServiciosImpresion ServiciosImpr;
  // The configuration values Xml_Caratula copies; unset: none are copied.
  std::function<TConfigSobre()> Configuracion;
  // The document kind's letter of a CFE type (catalogue); unset: empty.
  std::function<QString(const QString& TipoCFE)> doy_tipo;
  // The configuration's mail of a document's PDF; unset: not mailed.
  std::function<bool(TDatos_para_Mail& DatosMail)> enviar_Email;
  // The print data step: fills the envelope's printed CFE `Pdf` and writes
  // the PDF at archivo; true when written. By default the document's own
  // armo_PDF with the envelope's ServiciosImpr; unset: no PDF.
  std::function<bool(_EDocumento& Doc, const QString& archivo, _PdfEFact& Pdf, bool Separa_Redondeo,
                     int ImpRecDesc, bool ajustarAdenda)>
      armo_PDF;
  // Makes the register rows written so far durable (the caller's open
  // transaction is committed); raises when it cannot. Unset: every statement
  // is already its own commit.
  std::function<void()> Confirmo;
  // Makes an envelope id just taken durable before anything goes out with
  // it, so a rollback can never give it to another envelope; raises when it
  // cannot. Unset: the id's row is already its own commit. Not called for an
  // id reserved before (Reservo_Id), which is durable already.
  std::function<void()> IdTomado;
  // Takes the next envelope id now, inside the caller's transaction, for the
  // next header to use: committed with that transaction, it spares the next
  // document a commit of its own. The caller says whether the commit held
  // (Reserva_Confirmada); an id reserved and never used is a gap, as is the
  // id of a document that failed.
  void Reservo_Id();
  void Reserva_Confirmada(bool confirmada);
  // The id the next header will take when one is reserved; 0 otherwise.
  int Id_Previsto() const { return IdReservado != 0 && ReservaConfirmada ? IdReservado : 0; }
  // The clock of the header date and the id stamp.
  std::function<QDateTime()> Reloj;

  // The base URL without a trailing "/".
  void setHost(const QString& url);

  // ---- fields ----
  int id = 0;
  // The id Reservo_Id took: 0 when none, and whether its commit held.
  int IdReservado = 0;
  bool ReservaConfirmada = false;
  QString NomArch;
  QString Rut_Receptor_Sobre;
  QString FechaRecibido;
  int CantCfeReportados = 0;
  QString EstadoSobre;
  QString ErrorSobre;
  QString Rut_Emisor;
  QString Rut_Receptor;
  QString idEmisor;
  QString idReceptor;
  QString DirPdf;
  // The PDF file names the last registration did not write although a PDF
  // folder was set (missing folder, unsafe name, no template, render failed).
  QStringList PdfNoGenerados;
  // What the last answer left out: the documents no entry named and the
  // entries that named no document ("tipo 111 serie A numero 25"), and other
  // remarks worth a log line (a QR that is not base64, a failed mail).
  QStringList NoRespondidos;
  QStringList EntradasAjenas;
  QStringList Avisos;
  // The documents the last answer named without the CAE data they need (no
  // CaeID when the document has no CAE of its own, or CAE data that are not
  // numbers of their type): neither registered nor printed. One line each
  // (Describo_Entrada with its QR) and why.
  QStringList SinCae;
  // The documents sent without a number that the last answer named without
  // a number of their own (NumeroDoc missing, blank, or not a whole number
  // above 0 as written): neither registered nor printed, for under number 0
  // one would take the row of the next. One line each, as SinCae.
  QStringList SinNumero;
  QString DirRemitos;
  bool Separa_Redondeo = false;
  int Imprimir_Desc_Rec = 0;
  bool ignorarCeroEnImpresionCantidad = false;
  bool ignorarCeroEnImpresionLineas = false;
  bool agregarRetencionesPercepcionesEnLineas = false;
  QString Host;
  // The maker's internal server of SendSobre and SendFacturaAnulada.
  QString HostInterno;
  // Where debug mode writes fact.xml, Respuesta.xml and log.txt.
  QString DirDebug;
  TLogFile Log;
  // The printed CFE, refilled for every registered document.
  std::unique_ptr<_PdfEFact> Pdf;
  // General statements, the QR store, the state query; none without a database.
  std::unique_ptr<TImpQuery> cons;
  std::unique_ptr<TImpQuery> consQR;
  std::unique_ptr<TImpQuery> consEstados;
  // The state query of sent documents (efactura_consulta.h) with its timer
  // `TimerEstados`, created disabled at 10 s; nothing in the program starts it.
  std::unique_ptr<TConsultaEstados> Estados;

 private:
  int Nuevo_Id();
  bool existen_tablas_sobre();
  void creo_tablas_sobre();
  // Whether a statement opens without error (a table exists).
  bool abre(const QString& sql);
  // Runs statements one by one, ignoring their errors.
  void ejecuto(const QList<QStringList>& sentencias);
  _EDocumento* busco_documento(const QString& tipo, const QString& serie, int numero);
  // The register rows first, made durable; then each document's PDF and mail.
  void Registro(const QList<_EDocumento*>& documentos, const TOpcionesPdf& opciones);
  // The document kind's letter its register row takes.
  QString tipo_registro(const _EDocumento& d) const;
  void salvo_QR(const QString& tipo, const QString& serie, int numero, const QString& qr) {
    fRegistro.salvo_QR(tipo, serie, numero, qr);
  }
  QDateTime Ahora() const;
  int EnvioInterno(QStringList& l, const QString& ruta);

  TColeccion<_EDocumento> fDocumentos;
  // The envelope posts' session: one kept connection for the pass's posts.
  http::Session fSesion;
  // The stamp of the reserved id the last header took, until a committed
  // statement carries it.
  std::optional<TRegistroSobre::TSentencia> fSello;
  TRegistroSobre fRegistro;
  TPasoPdf fPasoPdf;
  QHash<const _EDocumento*, QString> fHuellas;
};

// One line per document an answer authorised (its Docs entries, each as
// _ESobre::Describo_Entrada gives it). Empty for any other answer.
QStringList Autorizaciones(const QString& respuesta, bool conQr = false);
