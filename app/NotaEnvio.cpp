#include "app/NotaEnvio.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 kSlotInicial = 4096;

// Fields are percent-encoded, so a file name may hold tabs or line breaks.
QByteArray campo(const QString& texto) { return QUrl::toPercentEncoding(texto); }
QString texto(const QByteArray& campo) { return QString::fromUtf8(QByteArray::fromPercentEncoding(campo)); }

const QString kFormatoMomento = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

QString errorDelSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray resumen(const QByteArray& datos) { return QCryptographicHash::hash(datos, QCryptographicHash::Md5).toHex(); }

// One slot: "NOTA", its sequence, the length and digest of what follows, then
// one line per document (a note of an earlier version has no RUT nor data
// in its lines).
QByteArray slotDe(quint64 secuencia, const QList<TNotaEnvio::TEntrada>& entradas) {
  QByteArray datos;
  for (const TNotaEnvio::TEntrada& e : entradas)
    datos += "+\t" + campo(e.archivo) + '\t' + campo(e.tipo) + '\t' + campo(e.serie) + '\t' +
             QByteArray::number(e.numero) + '\t' + QByteArray::number(e.sobre) + '\t' +
             campo(e.momento.toString(kFormatoMomento)) + '\t' + campo(e.rut) + '\t' + campo(e.datos) + '\n';
  return "NOTA\t" + QByteArray::number(secuencia) + '\t' + QByteArray::number(datos.size()) + '\t' + resumen(datos) +
         '\n' + datos;
}

// The sequence and documents of a slot; nothing when it is not whole.
std::optional<std::pair<quint64, QList<TNotaEnvio::TEntrada>>> leoSlot(const QByteArray& slot) {
  const qsizetype fin = slot.indexOf('\n');
  if (fin < 0) return std::nullopt;
  const QByteArrayList cabecera = slot.left(fin).split('\t');
  bool okSecuencia = false, okLargo = false;
  if (cabecera.size() != 4 || cabecera[0] != "NOTA") return std::nullopt;
  const quint64 secuencia = cabecera[1].toULongLong(&okSecuencia);
  const qsizetype largo = cabecera[2].toLongLong(&okLargo);
  if (!okSecuencia || !okLargo || largo < 0 || fin + 1 + largo > slot.size()) return std::nullopt;
  const QByteArray datos = slot.mid(fin + 1, largo);
  if (resumen(datos) != cabecera[3]) return std::nullopt;
  QList<TNotaEnvio::TEntrada> entradas;
  for (const QByteArray& linea : datos.split('\n')) {
    const QByteArrayList c = linea.split('\t');
    if ((c.size() != 7 && c.size() != 9) || c[0] != "+") continue;
    entradas.append({texto(c[1]), texto(c[2]), texto(c[3]), c[4].toInt(), c[5].toInt(),
                     QDateTime::fromString(texto(c[6]), kFormatoMomento), true, c.size() == 9 ? texto(c[7]) : QString(),
                     c.size() == 9 ? texto(c[8]) : QString()});
  }
  return std::make_pair(secuencia, entradas);
}

bool escriboTodo(int fd, const QByteArray& datos, qint64 desde) {
  qsizetype hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = ::pwrite(fd, datos.constData() + hecho, static_cast<size_t>(datos.size() - hecho), desde + hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += n;
  }
  return true;
}

// A name just made or replaced in a folder is durable once the folder is.
void sincronizoCarpeta(const QString& ruta) {
  const int dir = ::open(QFile::encodeName(QFileInfo(ruta).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

QByteArray relleno(QByteArray slot, qint64 tamano) {
  slot.append(tamano - slot.size(), '\n');
  return slot;
}

}  // namespace

TNotaEnvio::~TNotaEnvio() {
  Cierro();
  if (hilo_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      fin_ = true;
    }
    cambio_.notify_all();
    hilo_.join();
  }
}

void TNotaEnvio::Cierro() {
  Espero(true);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TNotaEnvio::Sincronizo() {
  std::unique_lock lock(mutex_);
  while (true) {
    cambio_.wait(lock, [this] { return fin_ || hechas_ < pedidas_; });
    if (fin_) return;
    const quint64 pedida = pedidas_;
    const int fd = fd_;
    lock.unlock();
    const int error = ::fdatasync(fd) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0) errorSync_ = error;
    hechas_ = pedida;
    cambio_.notify_all();
  }
}

bool TNotaEnvio::Durable() { return Espero(false); }

bool TNotaEnvio::Espero(bool todas) {
  std::unique_lock lock(mutex_);
  cambio_.wait(lock, [this, todas] { return hechas_ >= (todas ? pedidas_ : requeridas_); });
  if (errorSync_ == 0) return true;
  error_ = QString::fromLocal8Bit(std::strerror(std::exchange(errorSync_, 0)));
  return false;
}

namespace {

// Outcomes of taking a note by its name, besides a descriptor.
constexpr int kOcupada = -1;  // another process holds it, or it is not for this process to open
constexpr int kFallo = -2;    // it could not be opened or made: errno says why
constexpr int kAusente = -3;  // no file bears the name
constexpr int kExiste = -4;   // making it: the name was taken meanwhile

// Opens the existing file at `ruta` and locks it for this process. The lock
// goes with the process: a kill frees it. A link, a folder or a file this
// user may not write is someone else's, never a note to take.
int tomo(const QString& ruta) {
  const QByteArray nombre = QFile::encodeName(ruta);
  for (int intento = 0; intento < 5; ++intento) {
    const int fd = ::open(nombre.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return kAusente;
      return errno == EACCES || errno == EPERM || errno == EISDIR || errno == ELOOP ? kOcupada : kFallo;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return error == EWOULDBLOCK ? kOcupada : kFallo;
    }
    // The name may have been removed, or given to a grown note, while this
    // opened it: the lock must be on the file the name names now.
    struct stat abierto {
    }, nombrado{};
    if (::fstat(fd, &abierto) == 0 && ::lstat(nombre.constData(), &nombrado) == 0 &&
        abierto.st_ino == nombrado.st_ino && abierto.st_dev == nombrado.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return kFallo;
}

// Locks the file open on `fd` for this process and writes its two slots, on
// disk.
bool escriboEntera(int fd, const QByteArray& slot) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && escriboTodo(fd, slot + slot, 0) && ::fsync(fd) == 0;
}

// A note of two copies of `slot` written whole under a name of its own
// beside `nombre` (left in `temporal`), locked for this process; -1, with
// errno, when it could not be.
int escriboAparte(const QByteArray& nombre, const QByteArray& slot, QByteArray& temporal) {
  temporal = nombre + ".nueva.XXXXXX";
  const int fd = ::mkostemp(temporal.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::fchmod(fd, 0644);
  if (escriboEntera(fd, slot)) return fd;
  const int error = errno;
  ::close(fd);
  ::unlink(temporal.constData());
  errno = error;
  return -1;
}

// Makes a new, empty note at `ruta`, locked for this process. It is written
// whole under a name of its own and only then linked to `ruta`, so the name
// never holds a note cut short, and a file that took the name meanwhile is
// never replaced (kExiste).
int creo(const QString& ruta) {
  const QByteArray nombre = QFile::encodeName(ruta);
  const QByteArray vacio = relleno(slotDe(0, {}), kSlotInicial);
  QByteArray temporal;
  int fd = escriboAparte(nombre, vacio, temporal);
  if (fd < 0) return kFallo;
  const int enlace = ::link(temporal.constData(), nombre.constData()) == 0 ? 0 : errno;
  ::unlink(temporal.constData());
  if (enlace == 0) return fd;
  ::close(fd);
  if (enlace == EEXIST) return kExiste;
  if (enlace != EPERM && enlace != EOPNOTSUPP && enlace != ENOSYS && enlace != EMLINK) {
    errno = enlace;
    return kFallo;
  }
  // A file system without links: made in place, never over another file. A
  // stop before it is whole leaves a file that is not a note, which the
  // next start leaves alone.
  fd = ::open(nombre.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? kExiste : kFallo;
  if (escriboEntera(fd, vacio)) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return kFallo;
}

// The newer whole slot of the note open on `fd`, and the size of its slots;
// nothing when the file is not a note as this program writes them (none of
// its slots whole).
std::optional<std::pair<quint64, QList<TNotaEnvio::TEntrada>>> leoNota(int fd, qint64* tamanoSlot) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const qint64 tamano = st.st_size / 2;
  if (tamano < kSlotInicial || st.st_size % 2 != 0) return std::nullopt;
  // A slot starts with its mark: any other file is told apart without
  // reading it whole.
  const auto marca = [fd](qint64 desde) {
    char c[5];
    return ::pread(fd, c, sizeof c, desde) == sizeof c && std::memcmp(c, "NOTA\t", sizeof c) == 0;
  };
  if (!marca(0) && !marca(tamano)) return std::nullopt;
  QByteArray todo(2 * tamano, Qt::Uninitialized);
  if (::pread(fd, todo.data(), static_cast<size_t>(todo.size()), 0) != todo.size()) return std::nullopt;
  std::optional<std::pair<quint64, QList<TNotaEnvio::TEntrada>>> leida;
  for (int i = 0; i < 2; ++i) {
    auto slot = leoSlot(todo.mid(i * tamano, tamano));
    if (slot && (!leida || slot->first > leida->first)) leida = std::move(slot);
  }
  if (leida && tamanoSlot) *tamanoSlot = tamano;
  return leida;
}

// The name of a process's note: `base` for the first, then base_N.
QString nombreNota(const QString& base, int n) {
  if (n == 0) return base;
  const QFileInfo fi(base);
  const QString sufijo = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
  return fi.absolutePath() + u'/' + fi.completeBaseName() + u'_' + QString::number(n) + sufijo;
}

constexpr int kMaxNotas = 100;

// What the note at `ruta` names, read without holding it; nothing when it is
// not a note.
std::optional<QList<TNotaEnvio::TEntrada>> miroNota(const QString& ruta) {
  const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  auto leida = leoNota(fd, nullptr);
  ::close(fd);
  if (!leida) return std::nullopt;
  return std::move(leida->second);
}

}  // namespace

bool TNotaEnvio::EsNota(const QString& ruta) { return miroNota(ruta).has_value(); }

bool TNotaEnvio::Abro(const QString& ruta) {
  if (fd_ >= 0 && ruta == base_) return true;
  Cierro();
  entradas_.clear();
  secuencia_ = 0;
  base_ = ruta;
  error_.clear();
  // The first note no other process holds: two copies of the program on one
  // folder never write over each other's. A file of that name that is not a
  // note (a user's, where the input folder is this one) is left as it is.
  for (int n = 0; n < kMaxNotas; ++n) {
    const QString nombre = nombreNota(ruta, n);
    int fd = kExiste;
    bool creada = false;
    for (int intento = 0; intento < 5 && fd == kExiste; ++intento) {
      fd = tomo(nombre);
      if (fd == kAusente) {
        fd = creo(nombre);
        creada = fd >= 0;
      }
    }
    if (fd == kOcupada || fd == kExiste || fd == kAusente) continue;
    ruta_ = nombre;
    if (fd < 0) {
      error_ = errorDelSistema();
      return false;
    }
    if (Leo(fd)) {
      if (creada) sincronizoCarpeta(ruta_);
      return true;
    }
    ::close(fd);
  }
  ruta_ = ruta;
  error_ = QStringLiteral("las %1 notas de envios estan tomadas por otros procesos o son archivos que no son notas")
               .arg(kMaxNotas);
  return false;
}

bool TNotaEnvio::Tomo(const QString& ruta) {
  base_ = ruta_ = ruta;
  const int fd = tomo(ruta);
  if (fd < 0) return false;
  if (Leo(fd)) return true;
  ::close(fd);
  return false;
}

bool TNotaEnvio::Leo(int fd) {
  qint64 tamano = 0;
  auto leida = leoNota(fd, &tamano);
  if (!leida) return false;
  fd_ = fd;
  tamanoSlot_ = tamano;
  secuencia_ = leida->first;
  entradas_ = std::move(leida->second);
  return true;
}

bool TNotaEnvio::Adopto(const std::function<bool(const TEntrada&)>& mia) {
  if (fd_ < 0) {
    error_ = QStringLiteral("la nota no esta abierta");
    return false;
  }
  const QFileInfo base(base_);
  const QString sufijo = base.suffix().isEmpty() ? QString() : QStringLiteral("\\.") + base.suffix();
  const QRegularExpression nombres(QStringLiteral("^") + QRegularExpression::escape(base.completeBaseName()) +
                                   QStringLiteral("(_\\d+)?") + sufijo + u'$');
  const QDir dir = base.absoluteDir();
  bool todo = true;
  const QStringList parecidos{base.completeBaseName() + u'*' +
                              (base.suffix().isEmpty() ? QString() : u'.' + base.suffix())};
  for (const QString& nombre : dir.entryList(parecidos, QDir::Files | QDir::Hidden)) {
    const QString ruta = dir.filePath(nombre);
    if (!nombres.match(nombre).hasMatch() || QFileInfo(ruta) == QFileInfo(ruta_)) continue;
    // Looked at first without holding it: a copy starting again may be
    // opening it at this very moment, and what it names of that copy's own
    // input is that copy's to settle. It is held only to take something.
    const std::optional<QList<TEntrada>> vista = miroNota(ruta);
    if (!vista || (!vista->isEmpty() && std::none_of(vista->cbegin(), vista->cend(), mia))) continue;
    // Only a note no process holds: its process stopped.
    TNotaEnvio otra;
    if (!otra.Tomo(ruta)) continue;
    QList<TEntrada> mias;
    for (const TEntrada& e : otra.entradas_)
      if (mia(e)) mias << e;
    if (!mias.isEmpty()) {
      // Named here, durably, before they leave the other: a stop in between
      // leaves them named twice, never nowhere.
      const QList<TEntrada> antes = entradas_;
      for (const TEntrada& e : mias) {
        entradas_.removeIf([&e](const TEntrada& o) { return o.archivo == e.archivo; });
        entradas_.append(e);
      }
      if (!Escribo(true) || !Durable()) {
        entradas_ = antes;
        todo = false;
        continue;
      }
      for (const TEntrada& e : mias)
        otra.entradas_.removeIf([&e](const TEntrada& o) { return o.archivo == e.archivo; });
      otra.Escribo(true);
    }
    // Empty, it is removed while still held.
    if (otra.entradas_.isEmpty() && otra.Durable() && ::unlink(QFile::encodeName(ruta).constData()) == 0)
      sincronizoCarpeta(ruta);
  }
  return todo;
}

bool TNotaEnvio::Escribo(bool sincronizo, bool requerida) {
  if (fd_ < 0) {
    error_ = QStringLiteral("la nota no esta abierta");
    return false;
  }
  // One sync at a time: nothing is written while one runs, so the slot that
  // holds the note durably is never written over before the other one is.
  if (!Espero(true)) return false;
  const QByteArray slot = slotDe(secuencia_ + 1, entradas_);
  if (slot.size() > tamanoSlot_) {
    if (!Agrando(slot)) return false;
  } else if (!escriboTodo(fd_, relleno(slot, tamanoSlot_), ((secuencia_ + 1) % 2) * tamanoSlot_)) {
    error_ = errorDelSistema();
    return false;
  } else if (sincronizo) {
    if (!hilo_.joinable()) hilo_ = std::thread([this] { Sincronizo(); });
    {
      std::lock_guard lock(mutex_);
      ++pedidas_;
      if (requerida) requeridas_ = pedidas_;
    }
    cambio_.notify_all();
  }
  ++secuencia_;
  return true;
}

bool TNotaEnvio::Agrando(const QByteArray& slot) {
  qint64 tamano = tamanoSlot_;
  while (tamano < 2 * slot.size()) tamano *= 2;
  // Under a name of its own until it is whole, nothing else is written over;
  // held by this process before it takes the note's name.
  QByteArray nueva;
  const int fd = escriboAparte(QFile::encodeName(ruta_), relleno(slot, tamano), nueva);
  if (fd < 0 || ::rename(nueva.constData(), QFile::encodeName(ruta_).constData()) != 0) {
    error_ = errorDelSistema();
    if (fd >= 0) {
      ::close(fd);
      ::unlink(nueva.constData());
    }
    return false;
  }
  sincronizoCarpeta(ruta_);
  Cierro();
  fd_ = fd;
  tamanoSlot_ = tamano;
  return true;
}

bool TNotaEnvio::Anoto(const TEntrada& e, bool durable) {
  const QList<TEntrada> antes = entradas_;
  entradas_.removeIf([&e](const TEntrada& o) { return o.archivo == e.archivo; });
  entradas_.append(e);
  if (Escribo(true, durable)) return true;
  entradas_ = antes;
  return false;
}

void TNotaEnvio::Quito(const QString& archivo) {
  if (entradas_.removeIf([&archivo](const TEntrada& e) { return e.archivo == archivo; }) == 0) return;
  Escribo(false);
}

std::optional<TNotaEnvio::TEntrada> TNotaEnvio::Busco(const QString& archivo) const {
  for (const TEntrada& e : entradas_)
    if (e.archivo == archivo) return e;
  return std::nullopt;
}
