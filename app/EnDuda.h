#pragma once
// Documents in doubt and the recovery file. A document in doubt was posted
// before a stop (a kill, a power cut, a full disk) and its answer never
// settled, so the note of documents going out still names it: the service
// may hold it authorised while the register does not. What becomes of it,
// and what "recuperar.txt" says of it, is what the service's state query
// says, never a guess:
//
//   authorised ("AE")        listed as authorised before the stop
//   rejected, or unknown     an ordinary refusal (its file), or out of the
//     to the service          note with a log line (a file that left)
//   cannot be learnt         listed as in doubt
//
// The recovery file also takes every authorisation whose registration
// failed. It is only ever appended to, and synced.

#include "app/NotaEnvio.h"
#include "cfe/efactura_consulta.h"

#include <QString>
#include <QStringList>

class TPrograma;

inline constexpr const char* kArchivoRecuperacion = "recuperar.txt";

// What becomes of a document in doubt that the service refused now, or
// answered without documents.
enum class TDestinoDuda {
  Rechazo,    // the service does not hold it authorised: an ordinary refusal
  Listado,    // listed in the recovery file (authorised, or in doubt): set aside
  SinListar,  // to be listed, but the recovery file took nothing: it stays
};

class TEnDuda {
 public:
  explicit TEnDuda(TPrograma& programa);

  // A pass begins: nothing listed or recovered in it yet.
  void Inicio();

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

  QString Ruta() const;
  // Why the last write of the recovery file failed.
  const QString& Error() const { return error_; }
  // Whether this pass wrote to the recovery file.
  bool Recuperados() const { return recuperados_; }
  // The documents in doubt this pass listed, said once to the operator.
  void Aviso() const;

 private:
  TEstadoConsultado Consulto(const TNotaEnvio::TEntrada& duda);
  // Lists a document in doubt as authorised or in doubt by `estado`; false
  // when the recovery file took nothing.
  bool Listo(const QString& nombre, const TNotaEnvio::TEntrada& duda, const QString& motivo,
             const TEstadoConsultado& estado, bool conArchivo);
  bool Escribo(const QString& nombre, const QString& motivo, const QStringList& lineas);

  TPrograma& programa_;
  QStringList autorizados_;
  QStringList enDuda_;
  bool recuperados_ = false;
  QString error_;
};
