#include "app/NotaEnvio.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// Fields are percent-encoded, so a file name may hold tabs or line breaks.
QByteArray campo(const QString& texto) { return QUrl::toPercentEncoding(texto); }
QString texto(const QByteArray& campo) { return QString::fromUtf8(QByteArray::fromPercentEncoding(campo)); }

const QString kFormatoMomento = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

QString errorDelSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

TNotaEnvio::~TNotaEnvio() { Cierro(); }

void TNotaEnvio::Cierro() {
  if (sincronia_.valid()) sincronia_.wait();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TNotaEnvio::Abro(const QString& ruta) {
  if (fd_ >= 0 && ruta == ruta_) return true;
  Cierro();
  entradas_.clear();
  ruta_ = ruta;
  error_.clear();
  const bool existia = QFileInfo::exists(ruta);
  fd_ = ::open(QFile::encodeName(ruta).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = errorDelSistema();
    return false;
  }
  if (!existia) {
    // The note's own name must survive a power cut too.
    const int dir = ::open(QFile::encodeName(QFileInfo(ruta).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }
  QFile f(ruta);
  if (!f.open(QIODevice::ReadOnly)) {
    error_ = f.errorString();
    Cierro();
    return false;
  }
  QByteArrayList lineas = f.readAll().split('\n');
  lineas.removeLast();  // empty, or a line the stop cut short
  for (const QByteArray& linea : lineas) {
    const QByteArrayList c = linea.split('\t');
    if (c.size() >= 2 && c[0] == "-") {
      const QString archivo = texto(c[1]);
      entradas_.removeIf([&archivo](const TEntrada& e) { return e.archivo == archivo; });
    } else if (c.size() == 7 && c[0] == "+") {
      TEntrada e{texto(c[1]),  texto(c[2]),  texto(c[3]),
                 c[4].toInt(), c[5].toInt(), QDateTime::fromString(texto(c[6]), kFormatoMomento)};
      entradas_.removeIf([&e](const TEntrada& o) { return o.archivo == e.archivo; });
      entradas_.append(e);
    }
  }
  if (entradas_.isEmpty() && f.size() > 0) (void)::ftruncate(fd_, 0);
  return true;
}

bool TNotaEnvio::Escribo(const QByteArray& linea) {
  if (fd_ < 0) {
    error_ = QStringLiteral("la nota no esta abierta");
    return false;
  }
  qsizetype hecho = 0;
  while (hecho < linea.size()) {
    const ssize_t n = ::write(fd_, linea.constData() + hecho, static_cast<size_t>(linea.size() - hecho));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = errorDelSistema();
      return false;
    }
    hecho += n;
  }
  return true;
}

bool TNotaEnvio::Anoto(const TEntrada& e) {
  const QByteArray linea = "+\t" + campo(e.archivo) + '\t' + campo(e.tipo) + '\t' + campo(e.serie) + '\t' +
                           QByteArray::number(e.numero) + '\t' + QByteArray::number(e.sobre) + '\t' +
                           campo(e.momento.toString(kFormatoMomento)) + '\n';
  if (sincronia_.valid()) sincronia_.wait();
  if (!Escribo(linea)) return false;
  entradas_.removeIf([&e](const TEntrada& o) { return o.archivo == e.archivo; });
  entradas_.append(e);
  const int fd = fd_;
  sincronia_ = std::async(std::launch::async, [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; });
  return true;
}

bool TNotaEnvio::Durable() {
  if (!sincronia_.valid()) return fd_ >= 0;
  const int error = sincronia_.get();
  if (error == 0) return true;
  error_ = QString::fromLocal8Bit(std::strerror(error));
  return false;
}

void TNotaEnvio::Quito(const QString& archivo) {
  if (sincronia_.valid()) sincronia_.wait();
  if (entradas_.removeIf([&archivo](const TEntrada& e) { return e.archivo == archivo; }) == 0) return;
  // An empty note is emptied; otherwise the change is one more line.
  if (entradas_.isEmpty() && fd_ >= 0 && ::ftruncate(fd_, 0) == 0) return;
  Escribo("-\t" + campo(archivo) + '\n');
}

std::optional<TNotaEnvio::TEntrada> TNotaEnvio::Busco(const QString& archivo) const {
  for (const TEntrada& e : entradas_)
    if (e.archivo == archivo) return e;
  return std::nullopt;
}
