#pragma once
// Documents in doubt and the recovery file. A document in doubt was posted
// and its answer never settled: it was lost (a time-out, a dropped
// connection), it came but could not be read, or a stop (a kill, a power
// cut, a full disk) came first. The note of documents going out still names
// it: the service may hold it authorised while the register does not. It is
// never posted again blindly (a service that numbers documents itself, or
// authorises every post, would authorise it twice). What becomes of it, and
// what "recuperar.txt" says of it, is what the service's state query says,
// never a guess:
//
//   authorised ("AE")        listed as authorised (before the stop, or
//                             without its answer), its file set aside
//   rejected                 an ordinary refusal (its file), or out of the
//                             note with a log line (a file that left)
//   unknown to the service   posted as any other document (its file), or
//                             out of the note with a log line
//   cannot be learnt         listed as in doubt with all that is known of
//     (always so for one      it, its file set aside
//     the service numbers)
//
// The recovery file also takes every authorisation whose registration
// failed. It is only ever appended to, and synced.

#include "app/NotaEnvio.h"
#include "cfe/efactura_consulta.h"

#include <QString>
#include <QStringList>

#include <functional>

class TPrograma;

inline constexpr const char* kArchivoRecuperacion = "recuperar.txt";

// What a CFE says of itself that tells it from another document, as written
// (issue date, receiver, currency, amounts), as a listing says it: ", emitido
// 2024-05-10, receptor ...". Empty when it says none of them.
QString Datos_Cfe(const QString& cfe);

// What becomes of a document in doubt.
enum class TDestinoDuda {
  Rechazo,    // the service does not hold it authorised: an ordinary refusal
  Listado,    // listed in the recovery file (authorised, or in doubt): set aside
  SinListar,  // to be listed, but the recovery file took nothing: it stays
  Envio,      // the service does not hold it: it goes out as any document
};

class TEnDuda {
 public:
  explicit TEnDuda(TPrograma& programa);

  // A pass begins: nothing listed or recovered in it yet.
  void Inicio();

  // A document in doubt of the file `nombre`, before anything goes out for
  // it again: Envio only when the service does not hold it. Asked under the
  // RUT the note says it was posted with. Its listing names the date,
  // receiver and amounts the note kept; `cfe` gives the CFE as it would go
  // (empty when it cannot be had) for a note that kept none; asked only for
  // a listing.
  TDestinoDuda Decido(const QString& nombre, const TNotaEnvio::TEntrada& duda, const std::function<QString()>& cfe);

  // A document in doubt of the file `nombre` that the service refused now
  // or answered without documents (`motivo` says which, for the log).
  TDestinoDuda Rechazado(const QString& nombre, const TNotaEnvio::TEntrada& duda, const QString& motivo);

  // The documents in doubt of `nota` whose files left the input folder:
  // one the register holds, or the service does not, leaves the note (the
  // latter with a log line); one the service holds authorised, or whose
  // state cannot be learnt, is listed and leaves it. False when one could
  // not be listed: it stays in the note, and Error() says why.
  bool ResuelvoAusentes(TNotaEnvio& nota);

  // The authorisations of the answer `respuesta`, each with its QR, after
  // the moment, `nombre` and `motivo`. False when they could not be written
  // (Error() says why); the log has them then.
  bool Recupero(const QString& nombre, const QString& respuesta, const QString& motivo);

  // Documents of `nombre` the service authorised without the CAE data they
  // need (`lineas`: what their answer gave). False when they could not be
  // written (Error() says why).
  bool SinCae(const QString& nombre, const QString& motivo, const QStringList& lineas);
  // The same for documents sent without a number that the service
  // authorised without one.
  bool SinNumero(const QString& nombre, const QString& motivo, const QStringList& lineas);

  QString Ruta() const;
  // Why the last write of the recovery file failed.
  const QString& Error() const { return error_; }
  // Whether this pass wrote to the recovery file.
  bool Recuperados() const { return recuperados_; }
  // The documents in doubt this pass listed, said once to the operator.
  void Aviso() const;

 private:
  TEstadoConsultado Consulto(const TNotaEnvio::TEntrada& duda);
  // Lists a document in doubt as authorised or in doubt by `estado`, with
  // `datos` (what else is known of it); false when the recovery file took
  // nothing.
  bool Listo(const QString& nombre, const TNotaEnvio::TEntrada& duda, const QString& motivo,
             const TEstadoConsultado& estado, bool conArchivo, const QString& datos = {});
  bool Escribo(const QString& nombre, const QString& motivo, const QStringList& lineas);
  // Lists authorisations without the data they need, each after `prefijo`,
  // and keeps the file's name in `archivos` for the operator's notice.
  bool SinDatos(const QString& nombre, const QString& motivo, const QString& prefijo, const QStringList& lineas,
                QStringList& archivos);

  TPrograma& programa_;
  QStringList autorizados_;
  QStringList enDuda_;
  QStringList sinCae_;
  QStringList sinNumero_;
  bool recuperados_ = false;
  QString error_;
};
