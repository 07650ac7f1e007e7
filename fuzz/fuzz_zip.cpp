// A ZIP archive from outside: listed, every entry read, extracted into a
// folder that already holds links leading out of it, and an entry deleted.
// Whatever the archive holds, this ends in its contents or a ZipError; no
// entry expands past the class's bounds, nothing is written beside the
// extraction folder or through its links, and a delete keeps every other
// entry as it was read, or leaves the archive untouched.

#include "common/Obj_Zip.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// Per input: caja/archivo.zip, caja/destino (the extraction folder, holding
// three links) and caja/afuera (what the links point at).
QString gCaja;
const QByteArray kIntacto = "intacto";

QString caja(const char* nombre) { return gCaja + u'/' + QLatin1String(nombre); }

struct Enlace {
  const char* nombre;
  const char* destino;
};
// One to a folder, one to a file, one to a file that is not there.
constexpr Enlace kEnlaces[] = {
    {"enlace", "../afuera"}, {"vinculo.txt", "../afuera/archivo.txt"}, {"colgante", "../afuera/nuevo.txt"}};

void escribo(const QString& ruta, const QByteArray& bytes) {
  QFile f(ruta);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) fuzz::falla("cannot write", ruta);
}

QByteArray leo(const QString& ruta) {
  QFile f(ruta);
  if (!f.open(QIODevice::ReadOnly)) fuzz::falla("cannot read", ruta);
  return f.readAll();
}

void preparo(const QByteArray& archivo) {
  QDir(gCaja).removeRecursively();
  if (!QDir().mkpath(caja("destino")) || !QDir().mkpath(caja("afuera"))) fuzz::falla("cannot make", gCaja);
  escribo(caja("archivo.zip"), archivo);
  escribo(caja("afuera/archivo.txt"), kIntacto);
  for (const Enlace& e : kEnlaces)
    if (!QFile::link(QLatin1String(e.destino), caja("destino") + u'/' + QLatin1String(e.nombre)))
      fuzz::falla("cannot link", QLatin1String(e.nombre));
}

// The most bytes an archive of `size` bytes may give, read whole or entry by entry.
qint64 tope(qint64 size) { return std::max(TUnzip::kExpansionGrace, TUnzip::kMaxExpansion * size); }

// Nothing beside the three folders, nothing new outside destino, its links as made.
void reviso_carpetas(qint64 sizeArchivo) {
  const QStringList enCaja =
      QDir(gCaja).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (enCaja != QStringList{"afuera", "archivo.zip", "destino"})
    fuzz::falla("written beside the folder", enCaja.join(u' '));
  const QStringList afuera =
      QDir(caja("afuera")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (afuera != QStringList{"archivo.txt"} || leo(caja("afuera/archivo.txt")) != kIntacto)
    fuzz::falla("written through a link", afuera.join(u' '));
  for (const Enlace& e : kEnlaces) {
    const QFileInfo fi(caja("destino") + u'/' + QLatin1String(e.nombre));
    if (!fi.isSymLink()) fuzz::falla("link replaced", fi.filePath());
  }
  qint64 total = 0;
  QDirIterator it(caja("destino"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    if (fi.isSymLink()) {
      if (fi.absolutePath() != QFileInfo(caja("destino")).absoluteFilePath())
        fuzz::falla("link made by extraction", fi.filePath());
      continue;
    }
    if (fi.isFile()) total += fi.size();
  }
  if (total > tope(sizeArchivo)) fuzz::falla("extraction past the archive's bound", QString::number(total));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  // Extraction and delete commit every file to disk; in memory the run
  // tries many times more archives.
  static QTemporaryDir enMemoria(QStringLiteral("/dev/shm/trelvano-fuzz-zip-XXXXXX"));
  gCaja = (enMemoria.isValid() ? enMemoria.path() : fuzz::carpeta()) + QStringLiteral("/caja");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray archivo = fuzz::bytes(data, size);
  preparo(archivo);
  const QString ruta = caja("archivo.zip");

  TUnzip zip;
  zip.OpenZipFile(ruta, TZipMode::zmRead);
  const QStringList nombres = zip.FileNames();

  // Every name read once: a second entry of a name is never the one read.
  // A name that is not UTF-8 cannot be asked for by name.
  QStringList distintos;
  QHash<QString, QByteArray> contenido;
  for (const QString& n : nombres) {
    if (distintos.contains(n)) continue;
    distintos << n;
    QByteArray s("sin leer");
    try {
      zip.ExtractToStream(n, s);
    } catch (const ZipError&) {
      if (!s.isEmpty()) fuzz::falla("a refused entry left bytes", n);
      continue;
    }
    if (s.size() > std::min(TUnzip::kMaxEntryBytes, tope(qint64(size))))
      fuzz::falla("entry read past the bounds", n + QStringLiteral(": ") + QString::number(s.size()));
    if (zip.IndexOf(n) >= 0) contenido.insert(n, s);
  }
  zip.Close();

  zip.setExtractDir(caja("destino"));
  bool extraido = true;
  try {
    zip.Extract();
  } catch (const ZipError&) {
    extraido = false;
  }
  reviso_carpetas(qint64(size));
  if (extraido) {
    // What each file of the folder ends with: the last entry written there.
    QHash<QString, QString> ultimo;
    for (const QString& n : distintos)
      if (!n.endsWith(u'/')) ultimo.insert(QDir::cleanPath(n), n);
    for (auto it = ultimo.cbegin(); it != ultimo.cend(); ++it) {
      const QString escrito = caja("destino") + u'/' + it.key();
      if (contenido.contains(it.value()) && leo(escrito) != contenido.value(it.value()))
        fuzz::falla("extracted file differs from the entry", it.value());
    }
  }

  // Delete the first entry's name from the archive opened for writing.
  if (!zip.OpenZipFile(ruta, TZipMode::zmReadWrite) || nombres.isEmpty()) return 0;
  const QString quitado = nombres.first();
  const bool esta = zip.IndexOf(quitado) >= 0;
  try {
    zip.Delete(quitado);
  } catch (const ZipError&) {
    if (leo(ruta) != archivo) fuzz::falla("a refused delete changed the archive", quitado);
    return 0;
  }
  zip.Close();
  if (!esta) {
    if (leo(ruta) != archivo) fuzz::falla("a delete of no entry changed the archive", quitado);
    return 0;
  }
  TUnzip despues;
  despues.OpenZipFile(ruta, TZipMode::zmRead);
  const QStringList quedan = despues.FileNames();
  despues.Close();
  if (quedan.contains(quitado)) fuzz::falla("deleted entry still there", quitado);
  for (const QString& n : quedan) {
    // A folder's entry is rebuilt as a folder, whatever bytes it carried.
    if (!contenido.contains(n) || n.endsWith(u'/')) continue;
    QByteArray s;
    despues.setArchiveFile(ruta);
    despues.ExtractToStream(n, s);
    if (s != contenido.value(n)) fuzz::falla("delete changed another entry", n);
  }
  return 0;
}
