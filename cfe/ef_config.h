#pragma once
// The issuer's configuration for the CFE engine: identity and addresses, the
// service's base URL, the PDF, receipt and e-Remito folders, environment,
// numbering, print and mail options, the SMTP connection, the CAE ranges and
// the addenda.
//
// The start-up makes the one process-wide object without a database: then
// nothing is created or read and the fields keep their empty values until
// the send pass sets the few it needs. Made with a database, the object
// creates and migrates its tables in a fixed order, so a database of any
// older layout reaches the same one, and it can load itself (`cargo`) and
// write itself back (`salvo`). The operations that need the database raise
// std::logic_error on an object made without one.

#include "cfe/ef_config_adendas.h"
#include "common/FilaLista.h"
#include "common/ImpQuery.h"
#include "common/obj_EMail.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TPlantillas;
struct TDatos_para_Mail;

class __efactConfig {
 public:
  // Without a database (the start-up's way).
  explicit __efactConfig(const QString& urlServicio = {});
  // With a database: creates and migrates the tables. The few statements
  // that must not fail (see the .cpp) raise EDatabaseError, and the object
  // is not made.
  __efactConfig(DBConn& db, const QString& urlServicio);
  ~__efactConfig();
  __efactConfig(const __efactConfig&) = delete;
  __efactConfig& operator=(const __efactConfig&) = delete;

  // Loads DGI00004 (its first row), the CAE ranges, the addenda, the
  // "SilenceMail" flag and the template catalogue. `host` becomes the
  // service's base URL whatever the table holds. When the catalogue holds no
  // template and the default template is empty, the old template of
  // DGI00008 (when there is one) becomes the default and is stored in the
  // catalogue's tables.
  void cargo();
  // Writes DGI00004 (the seed row first when the table is empty), the CAE
  // ranges and the addenda in one transaction, then the "SilenceMail" flag
  // and the kinds of the ranges. A refused or failed statement raises
  // EDatabaseError and leaves the tables as they were.
  void salvo();
  // Registers the kind of every CAE range in the document-kind catalogue.
  void salvoTipoDoc();
  // Empties the identity fields.
  void inicializar();
  // Empties the document register DGI00002.
  void inicializar_DGI00002();
  // The old single template of DGI00008, as text lines, into `Ms`.
  void cargo_Plantilla(QByteArray& Ms);
  // Replaces the stored templates and the catalogue by the templates of an
  // XML text (per child of the document element: "TipoCFE" and the base64
  // "FR3"). Text that is not XML changes nothing. A template text that is
  // not base64 raises ECfeError, a failed save EDatabaseError; both leave
  // the catalogue and the tables as they were. `avance` is told the
  // progress of each template (see `TPlantillas::salvo`).
  void salvo_plantilla(const QString& s, const TAvance& avance = {});
  void EstadosDocumentos() {}

  // A new list with the lines of the addendum that best matches a document
  // (see `TAdendas::elijo`); empty when none does.
  QStringList seteo_Adenda(const QString& TipoCFE, int Moneda, int Pais, int Pago) const;

  // ---- mail of a document's PDF (ef_config_mail.cpp) ----
  // Mails the document's PDF to its receiver when the kind and the gates
  // allow; true when the server accepted the message.
  bool enviar_Email(TDatos_para_Mail& DatosMail);
  // Mails a receipt's PDF; true when the server accepted the message. A
  // number that is not a whole number raises EConvertError.
  bool enviar_Recibo(const QString& numero, const QString& direccionmail, const QString& CCO, bool silence,
                     const QStringList* Body);
  // The mail body lines of table C0000038; whatever was read before a failure.
  void cargoEmailBody(QStringList& body);
  // The document-kind catalogue's `Enviar_Email_a_TipoDoc` and `doy_Nombre`,
  // handed over by whoever creates both; unset, no kind is mailed.
  std::function<bool(const QString& TipoCFE)> Enviar_Email_a_TipoDoc;
  std::function<QString(const QString& TipoCFE)> doy_Nombre;
  // The PDF file the mail of a document attaches.
  QString archivo_pdf_mail(const TDatos_para_Mail& DatosMail) const;

  bool tieneBase() const { return cons != nullptr; }
  // The connection the object was made with; null without a database.
  DBConn* conexion() const { return fDb; }
  const QString& urlServicio() const { return fUrlServicio; }

  // The document-kind catalogue's `agregarCFE`, handed over by whoever
  // creates both; unset, the kinds of saved ranges are not registered.
  std::function<void(const QString&)> agregarCFE;
  // The process-wide template catalogue, handed over (not owned). Unset,
  // `cargo` and `salvo_plantilla` work on the tables through a catalogue of
  // their own.
  TPlantillas* Plantillas = nullptr;

  std::unique_ptr<TImpQuery> cons;
  TEmailMessage Msg;  // reused by the mail of a document's PDF
  QDomDocument xml;   // parses the template text of `salvo_plantilla`

  QString rut;  // the stored "0" reads as empty
  QString nombre;
  QString sucursal;
  QString direccion;
  QString direccionSucursal;
  QString ciudad;
  QString Departamento;
  QString razonSocial;
  QString codigoPostal;
  QString host;
  QString dirPdf;
  QString dirRecibos;
  QString dirRemitos;
  int tiempo = 0;
  bool Separa_redondeo = false;
  bool Siempre_envia_receptor = false;
  bool ajustarAdenda = false;
  int Ambiente = 0;  // 0 and 1 test, 2 production
  int GenerarEmail = 0;
  int TipoDocEmail = 0;
  int Numeracion = 0;
  QString CodComercio;
  QString CodTerminal;
  QString Sucursal_Nombre;
  int ImpresionDescRec = 0;
  bool ignorarCeroEnImpresionCantidad = false;
  bool ignorarCeroEnImpresionLineas = false;
  bool agregarRetencionesPercepcionesEnLineas = false;
  bool declararRecibos = false;
  int sucursalParaCae = 0;
  bool imprimir_guion = false;
  bool Agregar_Fuentes = false;
  ef_config::TCaes Caes;
  ef_config::TAdendas Adendas;
  int anchoRenglon = 0;
  double sizeCmBase = 0;
  double sizeCmPixelBase = 0;
  TEmail Mail;
  bool ixml = false;
  QString TextoProforma;

  // The default template: a new empty stream for every configuration
  // object; whoever still holds the previous one keeps it.
  std::shared_ptr<QByteArray> PlantillaPorDefecto;

 private:
  DBConn& base();
  void creoTablas();

  DBConn* fDb = nullptr;
  QString fUrlServicio;
};
