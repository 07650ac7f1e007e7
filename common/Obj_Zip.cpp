#include "common/Obj_Zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zip.h>

namespace {

// End-of-central-directory record of an archive with no entries; libzip
// removes the file instead of writing one.
const QByteArray kEmptyArchive = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

QString zipMessage(zip_error_t* err) { return QString::fromUtf8(zip_error_strerror(err)); }
QString zipMessage(zip_t* za) { return QString::fromUtf8(zip_strerror(za)); }

struct ArchiveDiscard {
  void operator()(zip_t* za) const {
    if (za) zip_discard(za);
  }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

QByteArray readWholeFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw ZipError(QStringLiteral("No se pudo leer el archivo %1: %2").arg(path, f.errorString()));
  return f.readAll();
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw ZipError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, f.errorString()));
}

// Opens an archive held in memory for reading; `bytes` must outlive it.
ArchivePtr openInMemory(const QByteArray& bytes, const QString& path) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    const QString msg = zipMessage(&err);
    zip_error_fini(&err);
    throw ZipError(QStringLiteral("El archivo %1 no es un ZIP válido: %2").arg(path, msg));
  }
  zip_error_fini(&err);
  return ArchivePtr(za);
}

// A source of its own copy of `bytes`, which libzip frees with it. An empty
// one holds no buffer: libzip would never free one of length 0.
zip_source_t* sourceOf(zip_t* za, const QByteArray& bytes) {
  void* copy = nullptr;
  if (!bytes.isEmpty()) {
    copy = std::malloc(size_t(bytes.size()));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
  }
  zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(bytes.size()), copy != nullptr);
  if (!src) {
    std::free(copy);
    throw ZipError(zipMessage(za));
  }
  return src;
}

bool isDirectoryEntry(const char* name) {
  const size_t n = std::strlen(name);
  return n > 0 && name[n - 1] == '/';
}

// An entry name may only go down from the extraction folder.
bool isSafeEntryName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\')) return false;
  if (name.size() >= 2 && name.at(1) == u':') return false;
  const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
  for (const QString& p : parts)
    if (p == QStringLiteral("..")) return false;
  return true;
}

// Whether the deepest part of `path` already there (a link counts, even one
// to nothing) lies outside `root`, a canonical path.
bool leadsOut(const QString& path, const QString& root) {
  QFileInfo fi(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  while (!fi.exists() && !fi.isSymLink()) {
    const QString up = fi.absolutePath();
    if (up == fi.absoluteFilePath()) return true;
    fi = QFileInfo(up);
  }
  const QString real = fi.canonicalFilePath();
  return real != root && !real.startsWith(root + u'/');
}

}  // namespace

TUnzip::TUnzip() = default;

TUnzip::~TUnzip() {
  if (za_) zip_discard(za_);
}

void TUnzip::openOnFile(const QString& path, int flags) {
  int code = 0;
  za_ = zip_open(QFile::encodeName(path).constData(), flags, &code);
}

bool TUnzip::OpenZipFile(const QString& Filename, TZipMode OpenMode) {
  if (za_) {
    zip_discard(za_);
    za_ = nullptr;
  }
  fArchiveFile = Filename;
  FMode = OpenMode;
  switch (OpenMode) {
    case TZipMode::zmClosed: break;
    case TZipMode::zmRead: openOnFile(Filename, ZIP_RDONLY); break;
    case TZipMode::zmReadWrite: openOnFile(Filename, 0); break;
    case TZipMode::zmWrite: {
      // A new archive replaces the file at once, as opening for writing does.
      QSaveFile f(Filename);
      if (f.open(QIODevice::WriteOnly) && f.write(kEmptyArchive) == kEmptyArchive.size() && f.commit())
        openOnFile(Filename, 0);
      break;
    }
  }
  return FileCount() > 0;
}

void TUnzip::Close() {
  if (za_) zip_discard(za_);
  za_ = nullptr;
}

int TUnzip::FileCount() const { return za_ ? int(zip_get_num_entries(za_, 0)) : 0; }

QStringList TUnzip::FileNames() const {
  QStringList names;
  for (int i = 0; i < FileCount(); ++i) names << QString::fromUtf8(zip_get_name(za_, zip_uint64_t(i), 0));
  return names;
}

int TUnzip::IndexOf(const QString& FileName) const {
  if (!za_) return -1;
  return int(zip_name_locate(za_, FileName.toUtf8().constData(), 0));
}

namespace {

QString expansionError(const QString& entry, const QString& archive, qint64 bytes) {
  if (bytes > TUnzip::kMaxEntryBytes)
    return QStringLiteral("La entrada %1 de %2 supera el tamaño máximo de %3 bytes")
        .arg(entry, archive)
        .arg(TUnzip::kMaxEntryBytes);
  return QStringLiteral("La entrada %1 de %2 se descomprime a más de %3 veces su tamaño")
      .arg(entry, archive)
      .arg(TUnzip::kMaxExpansion);
}

QString archiveExpansionError(const QString& archive) {
  return QStringLiteral("El archivo %1 se descomprime a más de %2 veces su tamaño")
      .arg(archive)
      .arg(TUnzip::kMaxExpansion);
}

// What `compressed` bytes may expand to.
qint64 expansionLimit(qint64 compressed) {
  return std::max(TUnzip::kExpansionGrace, TUnzip::kMaxExpansion * std::max<qint64>(compressed, 0));
}

// The compressed size an entry's expansion is measured against: what its
// header says, but never more than the archive holds (a header may lie the
// other way too).
qint64 compressedOf(const zip_stat_t& st, qint64 archiveBytes) {
  const qint64 declared = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
  return std::clamp<qint64>(declared, 0, std::max<qint64>(archiveBytes, 0));
}

// The method an entry of `bytes` is written with: the one asked for, except
// that content Deflate would shrink past what a read accepts (long runs of
// one byte) is stored, so that what the archive writes it can read back.
// The estimate comes from zlib at its default level, as the archive's own
// Deflate; half the bound leaves room for their small differences.
zip_int32_t methodFor(const QByteArray& bytes, TZipCompression asked) {
  if (asked != TZipCompression::zcDeflate) return ZIP_CM_STORE;
  if (bytes.size() <= TUnzip::kExpansionGrace) return ZIP_CM_DEFLATE;
  const qint64 deflated = qCompress(bytes).size();
  return qint64(bytes.size()) < TUnzip::kMaxExpansion / 2 * deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
}

}  // namespace

void TUnzip::readEntry(zip_t* archive, qint64 index, Budget* budget,
                       const std::function<void(const char*, qsizetype)>& sink) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0)
    throw ZipError(QStringLiteral("No se pudo leer la entrada %1 de %2: %3")
                       .arg(index)
                       .arg(fArchiveFile, zipMessage(archive)));
  const QString name = QString::fromUtf8(st.name);
  const qint64 compressed = compressedOf(st, QFileInfo(fArchiveFile).size());
  const qint64 limit = std::min(kMaxEntryBytes, expansionLimit(compressed));
  // What the header declares is checked first, what comes out as it comes:
  // a header may lie.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit))
    throw ZipError(expansionError(name, fArchiveFile, qint64(st.size)));
  zip_file_t* zf = zip_fopen_index(archive, zip_uint64_t(index), 0);
  if (!zf)
    throw ZipError(
        QStringLiteral("No se pudo leer la entrada %1 de %2: %3").arg(name, fArchiveFile, zipMessage(archive)));
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closer(zf, &zip_fclose);
  char buf[65536];
  qint64 read = 0;
  zip_int64_t n;
  while ((n = zip_fread(zf, buf, sizeof buf)) > 0) {
    read += n;
    if (read > limit) throw ZipError(expansionError(name, fArchiveFile, read));
    if (budget) {
      budget->left -= n;
      if (budget->left < 0) throw ZipError(archiveExpansionError(budget->archive));
    }
    sink(buf, qsizetype(n));
  }
  if (n < 0)
    throw ZipError(QStringLiteral("No se pudo leer la entrada %1 de %2: %3")
                       .arg(name, fArchiveFile, QString::fromUtf8(zip_file_strerror(zf))));
}

QByteArray TUnzip::readEntry(zip_t* archive, qint64 index, Budget* budget) const {
  QByteArray data;
  readEntry(archive, index, budget, [&data](const char* bytes, qsizetype n) { data.append(bytes, n); });
  return data;
}

void TUnzip::Extract() {
  Ms = readWholeFile(fArchiveFile);
  ArchivePtr za = openInMemory(Ms, fArchiveFile);
  const QString dir = fExtractDir.isEmpty() ? QStringLiteral(".") : fExtractDir;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  Budget budget{fArchiveFile, expansionLimit(Ms.size())};

  qint64 declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), zip_uint64_t(i), 0);
    const QString name = QString::fromUtf8(raw);
    if (!isSafeEntryName(name))
      throw ZipError(QStringLiteral("El archivo %1 contiene una entrada fuera de la carpeta de destino: %2")
                         .arg(fArchiveFile, name));
    // Written through, a link would put the entry wherever it points.
    if (!isDirectoryEntry(raw) && QFileInfo(dir + u'/' + name).isSymLink())
      throw ZipError(
          QStringLiteral("La entrada %1 de %2 daría en un enlace de la carpeta de destino").arg(name, fArchiveFile));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      if (st.size > zip_uint64_t(std::min(kMaxEntryBytes, expansionLimit(compressedOf(st, Ms.size())))))
        throw ZipError(expansionError(name, fArchiveFile, qint64(st.size)));
      declared += qint64(st.size);
      if (declared > budget.left) throw ZipError(archiveExpansionError(fArchiveFile));
    }
  }
  if (!QDir().mkpath(dir)) throw ZipError(QStringLiteral("No se pudo crear la carpeta %1").arg(dir));
  const QString root = QFileInfo(dir).canonicalFilePath();

  QSet<QString> done;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), zip_uint64_t(i), 0);
    const QString name = QString::fromUtf8(raw);
    // Of two entries of one name the first is the entry, as for every read.
    if (done.contains(name)) continue;
    done.insert(name);
    const QString target = dir + u'/' + name;
    const QString folder = isDirectoryEntry(raw) ? target : QFileInfo(target).absolutePath();
    // A link already inside the target folder must not lead the entry out,
    // nor the folders made for it: they are made only below what is there.
    if (leadsOut(folder, root)) throw ZipError(QStringLiteral("La entrada %1 sale de la carpeta de destino").arg(name));
    if (!QDir().mkpath(folder)) throw ZipError(QStringLiteral("No se pudo crear la carpeta %1").arg(folder));
    if (leadsOut(folder, root)) throw ZipError(QStringLiteral("La entrada %1 sale de la carpeta de destino").arg(name));
    if (isDirectoryEntry(raw)) continue;
    if (QFileInfo(target).isSymLink())
      throw ZipError(
          QStringLiteral("La entrada %1 de %2 daría en un enlace de la carpeta de destino").arg(name, fArchiveFile));
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly))
      throw ZipError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(target, f.errorString()));
    readEntry(za.get(), i, &budget, [&](const char* bytes, qsizetype n) {
      if (f.write(bytes, n) != n)
        throw ZipError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(target, f.errorString()));
    });
    if (!f.commit())
      throw ZipError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(target, f.errorString()));
  }
}

void TUnzip::ExtractToStream(const QString& FileName, QByteArray& Stream) {
  Stream.clear();
  Ms = readWholeFile(fArchiveFile);
  ArchivePtr za = openInMemory(Ms, fArchiveFile);
  const zip_int64_t index = zip_name_locate(za.get(), FileName.toUtf8().constData(), 0);
  if (index >= 0) Stream = readEntry(za.get(), index, nullptr);
}

void TUnzip::AddFile(const QString& ArchiveFileName, const QByteArray& Stream, TZipCompression Compression) {
  if (!za_ || FMode == TZipMode::zmRead)
    throw ZipError(QStringLiteral("El archivo %1 no está abierto para escribir").arg(fArchiveFile));
  zip_source_t* src = sourceOf(za_, Stream);
  const zip_int64_t index =
      zip_file_add(za_, ArchiveFileName.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    throw ZipError(QStringLiteral("No se pudo agregar %1 a %2: %3").arg(ArchiveFileName, fArchiveFile, zipMessage(za_)));
  }
  zip_set_file_compression(za_, zip_uint64_t(index), methodFor(Stream, Compression), 0);
  // Written now, so no later failure can lose the entry silently.
  if (zip_close(za_) != 0) {
    const QString msg = zipMessage(za_);
    zip_discard(za_);
    za_ = nullptr;
    throw ZipError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(fArchiveFile, msg));
  }
  za_ = nullptr;
  openOnFile(fArchiveFile, 0);
  if (!za_) throw ZipError(QStringLiteral("No se pudo reabrir el archivo %1").arg(fArchiveFile));
}

void TUnzip::Delete(const QString& FileName) {
  const QByteArray wanted = FileName.toUtf8();
  QList<int> indexes;
  for (int i = 0; i < FileCount(); ++i)
    if (wanted == zip_get_name(za_, zip_uint64_t(i), 0)) indexes << i;
  if (!indexes.isEmpty()) rebuildWithout(indexes);
}

void TUnzip::Delete(int Index) {
  if (Index < 0 || Index >= FileCount())
    throw ZipError(QStringLiteral("No existe la entrada %1 en %2").arg(Index).arg(fArchiveFile));
  rebuildWithout({Index});
}

void TUnzip::rebuildWithout(const QList<int>& indexes) {
  const int count = FileCount();
  Budget budget{fArchiveFile, expansionLimit(QFileInfo(fArchiveFile).size())};
  QByteArray rebuilt = kEmptyArchive;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!out) throw ZipError(zipMessage(&err));
  zip_source_keep(out);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out, &zip_source_free);
  ArchivePtr dst(zip_open_from_source(out, ZIP_TRUNCATE, &err));
  if (!dst) {
    const QString msg = zipMessage(&err);
    zip_error_fini(&err);
    throw ZipError(msg);
  }
  zip_error_fini(&err);

  // One entry per name, the first: the one every read finds.
  QSet<QByteArray> added;
  for (int i = 0; i < count; ++i) {
    if (indexes.contains(i)) continue;
    const char* name = zip_get_name(za_, zip_uint64_t(i), 0);
    if (added.contains(name)) continue;
    added.insert(name);
    if (isDirectoryEntry(name)) {
      if (zip_dir_add(dst.get(), name, 0) < 0) throw ZipError(zipMessage(dst.get()));
      continue;
    }
    const QByteArray bytes = readEntry(za_, i, &budget);
    zip_source_t* src = sourceOf(dst.get(), bytes);
    const zip_int64_t at = zip_file_add(dst.get(), name, src, 0);
    if (at < 0) {
      zip_source_free(src);
      throw ZipError(zipMessage(dst.get()));
    }
    zip_set_file_compression(dst.get(), zip_uint64_t(at), methodFor(bytes, TZipCompression::zcDeflate), 0);
  }
  if (!added.isEmpty()) {
    if (zip_close(dst.get()) != 0) throw ZipError(zipMessage(dst.get()));
    dst.release();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(out, &st) != 0 || zip_source_open(out) != 0)
      throw ZipError(QString::fromUtf8(zip_error_strerror(zip_source_error(out))));
    rebuilt.resize(qsizetype(st.size));
    const zip_int64_t n = zip_source_read(out, rebuilt.data(), st.size);
    zip_source_close(out);
    if (n != zip_int64_t(st.size)) throw ZipError(QStringLiteral("No se pudo reconstruir %1").arg(fArchiveFile));
  }

  // The archive is replaced in one rename: a failure leaves it as it was.
  writeWholeFile(fArchiveFile, rebuilt);
  const TZipMode mode = FMode;
  // Reopening for writing must not empty the archive just rebuilt.
  OpenZipFile(fArchiveFile, mode == TZipMode::zmWrite ? TZipMode::zmReadWrite : mode);
  FMode = mode;
}
