#include "common/Obj_Log_Sys.h"

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

// One file's entries and the text they make, written by whichever log adds
// an entry, one at a time.
struct TLogFile::Archivo {
  QString ruta;
  QMutex lock;
  QStringList llog;
  QByteArray texto;  // llog as the file holds it
};

// The list of a file, shared while any log names it.
std::shared_ptr<TLogFile::Archivo> TLogFile::archivoDe(const QString& nombre) {
  static QMutex lock;
  static QHash<QString, std::weak_ptr<Archivo>> archivos;
  const QString ruta = QDir::cleanPath(QFileInfo(nombre).absoluteFilePath());
  QMutexLocker guard(&lock);
  std::shared_ptr<Archivo> archivo = archivos.value(ruta).lock();
  if (archivo) return archivo;
  archivos.removeIf([](const auto& it) { return it.value().expired(); });
  archivo = std::make_shared<Archivo>();
  archivo->ruta = ruta;
  archivos.insert(ruta, archivo);
  return archivo;
}

void TLogFile::setFileName(const QString& value) {
  fFileName = value;
  fArchivo = value.isEmpty() ? nullptr : archivoDe(value);
}

void TLogFile::setActivo(bool value) {
  if (value && fArchivo) {
    QMutexLocker guard(&fArchivo->lock);
    fArchivo->llog.clear();
    fArchivo->texto.clear();
  }
  FActive = value;
}

QStringList TLogFile::Lines() const {
  if (!fArchivo) return {};
  QMutexLocker guard(&fArchivo->lock);
  return fArchivo->llog;
}

void TLogFile::Log(const QString& texto) {
  if (!FActive || !fArchivo) return;
  Archivo& a = *fArchivo;
  QMutexLocker guard(&a.lock);
  a.llog.append(texto);
  const QStringList lineas = platform::splitLines(texto);
  a.texto += platform::joinLinesAnsi(lineas.isEmpty() ? QStringList{QString()} : lineas);
  // A log that cannot be written never stops the work; the entry stays in the
  // list and goes out with the next save that succeeds.
  QFile f(a.ruta);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    f.write(a.texto);
    f.close();
  }
}
