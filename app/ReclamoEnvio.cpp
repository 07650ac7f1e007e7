/*
 * Records in a shared database registry which running copy of the program is sending each input
 * file, so that two copies on one database do not send the same document twice. Each instance
 * names itself with an owner text (host, process id, process start) and a random program key that
 * it takes in the registry once per session. Reclamo claims a file before it is sent and takes
 * over claims whose owner is gone; Libero queues a file's claims for release; Fin removes the
 * queued claims. Inicio clears the taken-key flag, so the next Reclamo takes the key again.
 * Nothing is claimed unless the program is connected to a database that is not a file.
 */
#include "app/ReclamoEnvio.h"

#include "app/Arranque.h"
#include "cfe/efactura_registro.h"
#include "common/ImpQuery.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <unistd.h>

namespace {

// The moment a process started, as this machine's kernel counts it since it
// booted, with that boot: together they name one process, which a number
// reused after it ended does not. Empty when it cannot be read.
QString arranque(qint64 pid) {
  // Linux proc files: field 22 of stat is the start time in clock ticks since boot.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
  // Without proc, or when it cannot be read, the start is empty, and Vive then treats such a local
  // owner as gone.
  if (!stat.open(QIODevice::ReadOnly) || !boot.open(QIODevice::ReadOnly)) return {};
  const QByteArray linea = stat.readAll();
  // The fields after the command's name, which may hold blanks.
  const QList<QByteArray> campos = linea.mid(linea.lastIndexOf(')') + 2).split(' ');
  if (campos.size() < 20) return {};
  return QString::fromLatin1(boot.readAll().trimmed() + ':' + campos.at(19));
}

// The owner's text: machine, process and its start, separated by "|".
QStringList partes(const QString& dueno) { return dueno.split(u'|'); }

}  // namespace

TReclamos::TReclamos(TPrograma& programa) : programa_(programa) {
  const qint64 pid = ::getpid();
  dueno_ = QSysInfo::machineHostName() + u'|' + QString::number(pid) + u'|' + arranque(pid);
  // The key is drawn from 1 to 0x7ffffffe, so it is never 0.
  llave_ = static_cast<int>(QRandomGenerator::global()->bounded(1, 0x7fffffff));
}

TReclamos::~TReclamos() = default;

// With a file database, claims are off and the public methods return early.
bool TReclamos::Activo() const { return programa_.Base.IsConnected() && !programa_.Base.EsArchivo(); }

TRegistroSobre& TReclamos::Registro() {
  if (!registro_) {
    // The query is kept in consulta_ because the registry receives only its raw pointer.
    consulta_ = std::make_unique<TImpQuery>(programa_.Base, true);
    registro_ = std::make_unique<TRegistroSobre>(consulta_.get());
  }
  return *registro_;
}

void TReclamos::Inicio() {
  llaveTomada_ = false;
  error_.clear();
}

QString TReclamos::Describo(const QString& dueno) {
  const QStringList p = partes(dueno);
  // A missing part comes out empty.
  return QStringLiteral("en ") + p.value(0) + QStringLiteral(", proceso ") + p.value(1);
}

bool TReclamos::Vive(const TReclamo& r) {
  TRegistroSobre& registro = Registro();
  // When the registry tracks keys, an owner is alive exactly while its key is still taken.
  if (registro.Sabe_Llaves()) return registro.Llave_Tomada(r.llave);
  // Elsewhere only a process of this machine can be looked at.
  const QStringList p = partes(r.dueno);
  // A process on another machine cannot be checked, so its claim is respected.
  if (p.value(0) != QSysInfo::machineHostName()) return true;
  bool ok = false;
  const qint64 pid = p.value(1).toLongLong(&ok);
  // A reused process id has a different start, and an empty recorded start counts as gone.
  return ok && !p.value(2).isEmpty() && arranque(pid) == p.value(2);
}

TReclamos::TResultado TReclamos::Reclamo(const QString& ruta, const QByteArray& bytes, const TNotaEnvio::TEntrada& que,
                                         const std::function<void()>& confirmo) {
  if (!Activo()) return {};
  const QString nombre = QFileInfo(ruta).fileName();
  const QString clave = Clave_Reclamo(nombre, bytes);
  // This path is already claimed with the same key by this instance: nothing to do.
  if (tengo_.contains(ruta, clave)) return {};
  const QString quien = Nombre_Para_Log(nombre);
  try {
    TRegistroSobre& registro = Registro();
    // The key is the program's while its session lasts; a new session (the
    // server restarted, the connection was made again) takes it again.
    if (!llaveTomada_) {
      // Up to five tries, with a new random key after each refusal.
      for (int intento = 0; intento < 5 && !llaveTomada_; ++intento) {
        llaveTomada_ = registro.Tomo_Llave(llave_);
        if (!llaveTomada_) llave_ = static_cast<int>(QRandomGenerator::global()->bounded(1, 0x7fffffff));
      }
      if (!llaveTomada_)
        return {TEstado::Fallo, std::nullopt, QStringLiteral("no se pudo tomar una llave de programa")};
    }
    const TReclamo mio{clave,      llave_,    dueno_,
                       nombre,     que.tipo,  que.serie,
                       que.numero, que.sobre, que.momento.isValid() ? que.momento : QDateTime::currentDateTime()};
    for (int intento = 0; intento < 3; ++intento) {
      // What this program let go leaves with the claim.
      if (registro.Anoto_Reclamo(mio, liberados_.value(0))) {
        registro.Quito_Reclamos(liberados_.mid(1), llave_);
        // confirmo runs only after the claim is recorded, and before it is remembered.
        confirmo();
        liberados_.clear();
        tengo_.insert(ruta, clave);
        return {};
      }
      const std::optional<TReclamo> otro = registro.Reclamo(clave);
      // The claim was refused but no claim exists anymore, so the loop tries again.
      if (!otro) continue;  // let go meanwhile: claimed again
      if (otro->llave == llave_) {
        tengo_.insert(ruta, clave);
        return {};
      }
      if (Vive(*otro))
        return {TEstado::Ajeno, std::nullopt,
                QStringLiteral("El archivo ") + quien + QStringLiteral(" lo esta enviando otra copia del programa (") +
                    Describo(otro->dueno) + QStringLiteral("); queda para el proximo envio")};
      // Another copy changed the claim meanwhile, so the loop tries again.
      if (!registro.Paso_Reclamo(clave, otro->llave, llave_, dueno_)) continue;
      confirmo();
      tengo_.insert(ruta, clave);
      programa_.Log.agregoLogSiempre(
          TNivelLog::Aviso, QStringLiteral("El archivo ") + quien +
                                QStringLiteral(" lo tenia otra copia del programa que ya no esta (") +
                                Describo(otro->dueno) + QStringLiteral(", desde ") +
                                otro->momento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) +
                                QStringLiteral("): su documento queda en duda y su estado en el servicio decide"));
      // The gone owner's document comes back marked previa, to be treated as possibly already
      // sent.
      TNotaEnvio::TEntrada duda{ruta, otro->tipo, otro->serie, otro->numero, otro->sobre, otro->momento};
      duda.previa = true;
      return {TEstado::Propio, duda, {}};
    }
    // Three rounds passed without the claim settling.
    return {TEstado::Ajeno, std::nullopt,
            QStringLiteral("El archivo ") + quien +
                QStringLiteral(" lo reclaman otras copias del programa a la vez; queda para el proximo envio")};
  } catch (const std::exception& e) {
    return {TEstado::Fallo, std::nullopt, QString::fromUtf8(e.what())};
  }
}

void TReclamos::Libero(const QString& ruta) {
  // These claims leave the registry with the next recorded claim or at Fin.
  for (const QString& clave : tengo_.values(ruta)) liberados_ << clave;
  tengo_.remove(ruta);
}

bool TReclamos::Fin() {
  if (liberados_.isEmpty() || !Activo()) return true;
  try {
    Registro().Quito_Reclamos(liberados_, llave_);
    liberados_.clear();
    return true;
  } catch (const std::exception& e) {
    // The error is kept and the claims stay queued for the next attempt.
    error_ = QString::fromUtf8(e.what());
    return false;
  }
}
