#pragma once
// The state query of sent documents: the register DGI00002 takes every
// document with the state "IN"; this asks the e-invoicing service, document
// by document, which state the tax authority gave each of them, and writes
// the answer into the register. Driven by `TimerEstados`, which starts
// disabled with an interval of 10 s; whoever wants the polling starts it.
// Every envelope has one (`_ESobre::Estados`):
//
//   Sobre.Estados->setUrlServicio(urlServicio);
//   Sobre.Estados->TimerEstados.start();   // or ->consulto_estados()

#include <QString>
#include <QTimer>
#include <functional>

class _ESobre;
class QDomDocument;

// What the service says of one document, for a caller that must act on it:
// authorised or rejected by the authority, not held by the service at all,
// or a state that cannot be learnt (no answer, an answer that is not XML or
// holds no state, or a state that says neither).
enum class TEstadoEnServicio { Autorizado, Rechazado, Desconocido, SinSaber };

struct TEstadoConsultado {
  TEstadoEnServicio Estado = TEstadoEnServicio::SinSaber;
  // The state the service gave, what it said of a document it does not
  // hold, or why the state could not be learnt.
  QString Detalle;
};

class TConsultaEstados {
 public:
  // `urlServicio`: the e-invoicing service's base URL (not the envelope's
  // Host). The envelope must outlive this object.
  TConsultaEstados(_ESobre& sobre, const QString& urlServicio);
  TConsultaEstados(const TConsultaEstados&) = delete;
  void setUrlServicio(const QString& urlServicio);
  const QString& UrlServicio() const { return fUrl; }
  TConsultaEstados& operator=(const TConsultaEstados&) = delete;

  // The state the service gives for one document. Empty when the answer is
  // not text in the encoding it names, not XML, past the bounds every XML
  // from outside is held to (Excede_Xml), holds no state, or names another
  // document than this one anywhere (at any level, in any of its keys);
  // `Texto_error` then says why.
  // A request that got no whole answer, or an answer whose status is not
  // 2xx, raises http::HttpError.
  QString SendConsulta(const QString& TipoCFE, const QString& Serie, int NumeroCFE, const QString& Rut,
                       QString& Texto_error);
  // The same question, its answer typed; never raises. `Rut` is the
  // document's issuer's, the one its CFE was posted with; without one the
  // state cannot be learnt and nothing is asked. Only "AE" is
  // authorised and "BE" rejected; unknown only when the answer says the
  // service does not hold the document ("CFE no encontrado"); nothing from
  // an answer that SendConsulta would not take.
  TEstadoConsultado Consulto_Estado(const QString& TipoCFE, const QString& Serie, int NumeroCFE, const QString& Rut);
  // The readings of an answer's body that SendConsulta and Consulto_Estado
  // make, for a body got otherwise.
  static QString Leo_Estado(const QByteArray& cuerpo, const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                            const QString& Rut, QString& Texto_error);
  static TEstadoConsultado Leo_Estado_Consultado(const QByteArray& cuerpo, const QString& TipoCFE, const QString& Serie,
                                                 int NumeroCFE, const QString& Rut);
  // Writes the state of one register row. Database errors raise.
  void Seteo_Estado(const QString& TipoCFE, const QString& Serie, int NumeroCFE, const QString& Rut,
                    const QString& Estado);
  // The register's state of a document; empty when it has no row.
  QString Estado_Documento(const QString& TipoDoc, const QString& Serie, int NumeroDoc);

  // One run over the rows in "IN": each gets the state the service gives,
  // when it is one (not empty, not "IN"). A state longer than the register's
  // 3 characters is written as given where the column holds it; refused, it
  // is logged and the run goes on. Any other failure ends the run, is
  // reported through the dialogs, leaves the remaining rows as they were and
  // leaves the timer off; a run that ends normally enables it again.
  void consulto_estados();

  // The request URL of one document, every value percent-encoded.
  static QString url_consulta(const QString& urlServicio, const QString& TipoCFE, const QString& Serie,
                              int NumeroCFE, const QString& Rut);

  QTimer TimerEstados;
  // Where the run's log lines go; by default the envelope's Log.
  std::function<void(const QString&)> Registro;

 private:
  // The answer's body for one document; raises http::HttpError as
  // SendConsulta says.
  QByteArray Pido_Estado(const QString& TipoCFE, const QString& Serie, int NumeroCFE, const QString& Rut);

  _ESobre& fSobre;
  QString fUrl;
};
