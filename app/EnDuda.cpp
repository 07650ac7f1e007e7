/*
 * Settles documents left in doubt, meaning ones posted to the service with no recorded answer. It
 * asks the service for each one's state and decides whether it is sent again, treated as a
 * rejection, or written to a recovery file beside the log. Decido, Rechazado and ResuelvoAusentes
 * each query through Consulto and pass authorised or unknown-state documents to Listo, which
 * appends through Escribo. Recupero, SinCae and SinNumero write answers from the service that
 * could not be registered. The name lists filled along the way feed the single warning in Aviso,
 * and Inicio empties them together with the last write error.
 */
#include "app/EnDuda.h"

#include "app/Arranque.h"
#include "cfe/efactura_registro.h"
#include "cfe/efactura_sobre.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

QString documento(const TNotaEnvio::TEntrada& e) { return Describo_Documento(e.tipo, e.serie, e.numero); }

// What the note knows of the post.
QString envio(const TNotaEnvio::TEntrada& e) {
  // The envelope number is shown only when positive. For example, sobre 7 gives ", sobre 7,
  // enviado " followed by the send time.
  return (e.sobre > 0 ? QStringLiteral(", sobre %1").arg(e.sobre) : QString()) + QStringLiteral(", enviado ") +
         e.momento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

// What the service holds of a document it did not authorise.
QString noAutorizado(const TEstadoConsultado& estado) {
  return (estado.Estado == TEstadoEnServicio::Rechazado ? QStringLiteral("el servicio lo tiene rechazado (")
                                                        : QStringLiteral("el servicio no lo tiene (")) +
         estado.Detalle + u')';
}

// Desconocido counts here because a document the service does not have was never authorised, the
// same as a rejected one.
bool esNoAutorizado(const TEstadoConsultado& estado) {
  return estado.Estado == TEstadoEnServicio::Rechazado || estado.Estado == TEstadoEnServicio::Desconocido;
}

// How it came to be in doubt: a process that stopped left it in the note,
// or this one posted it and its answer was lost, could not be read or could
// not be kept.
QString comoQuedo(const TNotaEnvio::TEntrada& e) {
  return e.previa ? QStringLiteral("se envio antes de que el programa se detuviera")
                  : QStringLiteral("se envio y su respuesta no quedo registrada");
}

}  // namespace

// Reads the first occurrence of each of the six elements and returns them in the table's order,
// skipping missing or empty ones. With only MntTotal 100 and MntPagar 100 present, it returns ",
// total 100, a pagar 100". Empty or unreadable XML gives an empty string.
QString Datos_Cfe(const QString& cfe) {
  static const QList<QPair<QString, QString>> campos = {{QStringLiteral("FchEmis"), QStringLiteral("emitido")},
                                                        {QStringLiteral("DocRecep"), QStringLiteral("receptor")},
                                                        {QStringLiteral("RznSocRecep"), QStringLiteral("nombre")},
                                                        {QStringLiteral("TpoMoneda"), QStringLiteral("moneda")},
                                                        {QStringLiteral("MntTotal"), QStringLiteral("total")},
                                                        {QStringLiteral("MntPagar"), QStringLiteral("a pagar")}};
  QHash<QString, QString> valores;
  QXmlStreamReader r(cfe);
  // Stops as soon as all six are found. A malformed document ends the loop at its error, keeping
  // what was read until then.
  while (!r.atEnd() && valores.size() < campos.size()) {
    if (r.readNext() != QXmlStreamReader::StartElement) continue;
    const QString nombre = r.name().toString();
    for (const auto& c : campos)
      if (c.first == nombre && !valores.contains(nombre))
        valores.insert(nombre, r.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
  }
  QString datos;
  for (const auto& c : campos)
    if (!valores.value(c.first).isEmpty()) datos += QStringLiteral(", ") + c.second + u' ' + valores.value(c.first);
  return datos;
}

TEnDuda::TEnDuda(TPrograma& programa) : programa_(programa) {}

// Clears every list Aviso reports and the error Listo quotes, so they hold only what follows this
// call.
void TEnDuda::Inicio() {
  autorizados_.clear();
  enDuda_.clear();
  sinCae_.clear();
  sinNumero_.clear();
  recuperados_ = false;
  error_.clear();
}

QString TEnDuda::Ruta() const {
  // The recovery file sits in the same folder as the main log file, whatever that folder is.
  return QFileInfo(programa_.Log.Archivo()).absoluteDir().filePath(QLatin1String(kArchivoRecuperacion));
}

TEstadoConsultado TEnDuda::Consulto(const TNotaEnvio::TEntrada& duda) {
  // The service gives a document its number, or its series, when it has
  // none: the query cannot name it without them.
  if (duda.tipo.isEmpty() || duda.numero <= 0)
    return {TEstadoEnServicio::SinSaber, QStringLiteral("sin numero de documento para consultarlo")};
  if (duda.serie.isEmpty())
    return {TEstadoEnServicio::SinSaber, QStringLiteral("sin serie de documento para consultarlo")};
  // Under the kind's number and the issuer's RUT, as the service keys it.
  return programa_.Sobre().Estados->Consulto_Estado(Clave_TipoCFE(duda.tipo), duda.serie, duda.numero, duda.rut);
}

TDestinoDuda TEnDuda::Decido(const QString& nombre, const TNotaEnvio::TEntrada& duda,
                             const std::function<QString()>& cfe) {
  const TEstadoConsultado estado = Consulto(duda);
  const QString comienzo = QStringLiteral("El documento de ") + nombre + QStringLiteral(" (") + documento(duda) +
                           QStringLiteral(") ") + comoQuedo(duda);
  // The service does not have it, so posting it again cannot make a duplicate.
  if (estado.Estado == TEstadoEnServicio::Desconocido) {
    programa_.Log.agregoLogSiempre(TNivelLog::Aviso, comienzo + QStringLiteral(" y ") + noAutorizado(estado) +
                                                         QStringLiteral(": se envia como cualquier otro"));
    return TDestinoDuda::Envio;
  }
  if (estado.Estado == TEstadoEnServicio::Rechazado) {
    programa_.Log.agregoLogSiempre(TNivelLog::Error, comienzo + QStringLiteral(" y ") + noAutorizado(estado) +
                                                         QStringLiteral(": es un rechazo como cualquier otro; el "
                                                                        "archivo se aparta y no se envia de nuevo"));
    return TDestinoDuda::Rechazo;
  }
  // The data kept in the note is preferred. Otherwise the CFE text is fetched only now, and an
  // empty callback yields no data.
  const QString datos = !duda.datos.isEmpty() ? duda.datos : Datos_Cfe(cfe ? cfe() : QString());
  // Both Autorizado and SinSaber reach this point. Either way the file is not posted again and is
  // set aside, which is why conArchivo is true.
  return Listo(nombre, duda, QStringLiteral("no se envia de nuevo"), estado, true, datos) ? TDestinoDuda::Listado
                                                                                          : TDestinoDuda::SinListar;
}

// Unlike Decido, a document the service does not have is treated as a rejection here, and is never
// posted again.
TDestinoDuda TEnDuda::Rechazado(const QString& nombre, const TNotaEnvio::TEntrada& duda, const QString& motivo) {
  const TEstadoConsultado estado = Consulto(duda);
  if (esNoAutorizado(estado)) {
    programa_.Log.agregoLogSiempre(
        TNivelLog::Error, QStringLiteral("El documento de ") + nombre + QStringLiteral(" (") + documento(duda) +
                              QStringLiteral(") ") + comoQuedo(duda) + QStringLiteral(" y ") + noAutorizado(estado) +
                              QStringLiteral(": es un rechazo como cualquier otro"));
    return TDestinoDuda::Rechazo;
  }
  // The caller's motivo, not a fixed text, is what the log and the recovery file give as the
  // reason.
  return Listo(nombre, duda, motivo, estado, true, duda.datos) ? TDestinoDuda::Listado : TDestinoDuda::SinListar;
}

// Handles note entries whose input file is gone. It returns true only when every such entry left
// the note, either registered locally, not authorised, or written to the recovery file.
bool TEnDuda::ResuelvoAusentes(TNotaEnvio& nota) {
  _ESobre& sobre = programa_.Sobre();
  bool todos = true;
  // Iterates over a copy because Quito removes entries from the note while the loop runs.
  for (const TNotaEnvio::TEntrada& e : QList<TNotaEnvio::TEntrada>(nota.Entradas())) {
    if (QFileInfo::exists(e.archivo)) continue;
    const QString nombre = Nombre_Para_Log(QFileInfo(e.archivo).fileName());
    // Registered after all: the stop came between the commit and the note.
    if (e.numero > 0 && sobre.Autorizado(e.tipo, e.serie, e.numero)) {
      nota.Quito(e.archivo);
      continue;
    }
    const QString motivo = QStringLiteral("su archivo ya no esta en la carpeta de entrada");
    const TEstadoConsultado estado = Consulto(e);
    if (esNoAutorizado(estado)) {
      programa_.Log.agregoLogSiempre(TNivelLog::Error, QStringLiteral("El documento de ") + nombre +
                                                           QStringLiteral(" (") + documento(e) + QStringLiteral(") ") +
                                                           comoQuedo(e) + QStringLiteral(" y ") + motivo +
                                                           QStringLiteral("; ") + noAutorizado(estado) +
                                                           QStringLiteral("; se quita de la nota de envios"));
      nota.Quito(e.archivo);
    } else if (Listo(nombre, e, motivo, estado, false, e.datos)) {
      nota.Quito(e.archivo);
    } else {
      // An entry the recovery file could not take stays in the note, so it is tried again later
      // instead of being lost.
      todos = false;
    }
  }
  return todos;
}

bool TEnDuda::Listo(const QString& nombre, const TNotaEnvio::TEntrada& duda, const QString& motivo,
                    const TEstadoConsultado& estado, bool conArchivo, const QString& datos) {
  const bool autorizado = estado.Estado == TEstadoEnServicio::Autorizado;
  const QString doc = documento(duda);
  // The line opens with "Autorizado antes de la detencion" for an authorised document a previous
  // process left in the note, "Autorizado sin registrar" for one this process posted, and "En
  // duda" when the state could not be learned.
  const QString linea =
      autorizado ? (duda.previa ? QStringLiteral("Autorizado antes de la detencion: ")
                                : QStringLiteral("Autorizado sin registrar: ")) +
                       doc + envio(duda) + datos + QStringLiteral(", estado en el servicio: ") + estado.Detalle
                 : QStringLiteral("En duda: ") + doc + envio(duda) + datos +
                       QStringLiteral(", no se pudo saber su estado en el servicio: ") + estado.Detalle;
  const QString dicho = autorizado
                            ? QStringLiteral("; estado en el servicio: ") + estado.Detalle
                            : QStringLiteral("; no se pudo saber si el servicio lo autorizo (") + estado.Detalle + u')';
  const QString comienzo = QStringLiteral("El documento de ") + nombre + QStringLiteral(" (") + doc +
                           QStringLiteral(") ") + comoQuedo(duda) + QStringLiteral(" y ") + motivo + dicho;
  if (!Escribo(nombre, motivo, {linea})) {
    programa_.Log.agregoLogSiempre(TNivelLog::Error, comienzo + QStringLiteral(". No se pudo anotar en ") + Ruta() +
                                                         QStringLiteral(" (") + error_ +
                                                         QStringLiteral("); la nota de envios lo sigue nombrando"));
    return false;
  }
  programa_.Log.agregoLogSiempre(TNivelLog::Error,
                                 comienzo + QStringLiteral(". Se anoto en ") + QLatin1String(kArchivoRecuperacion) +
                                     (autorizado ? QStringLiteral(" como autorizado, sin registrar")
                                                 : QStringLiteral(" como en duda, sin registrar")) +
                                     (conArchivo ? QStringLiteral(" y el archivo se aparta") : QString()));
  (autorizado ? autorizados_ : enDuda_) << nombre + QStringLiteral(" (") + doc + u')';
  return true;
}

bool TEnDuda::Recupero(const QString& nombre, const QString& respuesta, const QString& motivo) {
  QStringList lineas;
  // When the answer holds no authorisations, the list is empty and Escribo returns true without
  // touching the file.
  for (const QString& a : Autorizaciones(respuesta, true)) lineas << QStringLiteral("Autorizado: ") + a;
  return Escribo(nombre, motivo, lineas);
}

bool TEnDuda::SinCae(const QString& nombre, const QString& motivo, const QStringList& lineas) {
  return SinDatos(nombre, motivo, QStringLiteral("Autorizado sin CAE: "), lineas, sinCae_);
}

bool TEnDuda::SinNumero(const QString& nombre, const QString& motivo, const QStringList& lineas) {
  return SinDatos(nombre, motivo, QStringLiteral("Autorizado sin numero: "), lineas, sinNumero_);
}

bool TEnDuda::SinDatos(const QString& nombre, const QString& motivo, const QString& prefijo, const QStringList& lineas,
                       QStringList& archivos) {
  QStringList escritas;
  for (const QString& l : lineas) escritas << prefijo + l;
  if (!Escribo(nombre, motivo, escritas)) return false;
  // A file is named once however many times it is reported. With empty lines nothing is written,
  // yet the name is still listed.
  if (!archivos.contains(nombre)) archivos << nombre;
  return true;
}

bool TEnDuda::Escribo(const QString& nombre, const QString& motivo, const QStringList& lineas) {
  QByteArray texto;
  const QString momento = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
  // Each line is "time name (motivo): text", converted to the ANSI code page and ended with CR LF.
  for (const QString& a : lineas)
    texto += platform::toAnsi(momento + QStringLiteral(" ") + nombre + QStringLiteral(" (") + Nombre_Para_Log(motivo) +
                              QStringLiteral("): ") + a) +
             "\r\n";
  // Nothing to write leaves the file unopened and recuperados_ unset.
  if (texto.isEmpty()) return true;
  const QString ruta = Ruta();
  QFile f(ruta);
  // Written whole and synced, or not at all: a line cut short by a full
  // disk is taken back, so the file never says half of it.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
    error_ = f.errorString();
    return false;
  }
  // The size before writing is what resize restores when the write, flush or fsync fails, dropping
  // only this call's lines.
  const qint64 antes = f.size();
  if (f.write(texto) != texto.size() || !f.flush()) {
    error_ = f.errorString();
    f.resize(antes);
    return false;
  }
  // flush only hands the bytes to the system. fsync is what puts them on disk before success is
  // reported.
  if (::fsync(f.handle()) != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    f.resize(antes);
    return false;
  }
  recuperados_ = true;
  return true;
}

// Shows nothing when all four lists are empty. Otherwise each non-empty list becomes one
// paragraph, with names one per line and paragraphs split by a blank line.
void TEnDuda::Aviso() const {
  QStringList partes;
  // Each kind of document says what became of them and lists them as the
  // recovery file does.
  const auto parte = [&partes](const QStringList& lista, const QString& texto) {
    if (!lista.isEmpty())
      partes << texto + QLatin1String(kArchivoRecuperacion) + QStringLiteral(":\r") + lista.join(u'\r');
  };
  parte(autorizados_,
        QStringLiteral("El servicio tiene autorizados estos documentos, pero su respuesta no quedo registrada (el "
                       "programa se detuvo, o la respuesta se perdio o no se pudo leer): no estan en el registro y no "
                       "se envian de nuevo. Sus datos se guardaron en "));
  parte(enDuda_, QStringLiteral(
                     "No se pudo saber si el servicio autorizo estos documentos, enviados sin que su respuesta quedara "
                     "registrada: quedan en duda, sin registrar y sin enviar de nuevo, anotados en "));
  parte(sinCae_,
        QStringLiteral(
            "El servicio autorizo los documentos de estos archivos sin datos de CAE validos: no se "
            "registraron ni se imprimieron, y los archivos se apartaron. Lo que dio el servicio se guardo en "));
  parte(sinNumero_,
        QStringLiteral(
            "El servicio autorizo los documentos de estos archivos, enviados sin numero, sin darles un numero "
            "de documento valido: no se registraron ni se imprimieron, y los archivos se apartaron. Lo que dio "
            "el servicio se guardo en "));
  if (!partes.isEmpty())
    platform::dialogs().message(platform::DialogKind::Warning, partes.join(QStringLiteral("\r\r")));
}
