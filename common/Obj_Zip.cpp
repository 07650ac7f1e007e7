#include "common/Obj_Zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The deepest part of `path` already there (a link counts, even one to
// nothing); none when not even the file system's root is.
std::optional<QFileInfo> deepestThere(const QString& path) {
  QFileInfo fi(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  while (!fi.exists() && !fi.isSymLink()) {
    const QString up = fi.absolutePath();
    if (up == fi.absoluteFilePath()) return std::nullopt;
    fi = QFileInfo(up);
  }
  return fi;
}

// Whether the deepest part of `path` already there lies outside `root`, a
// canonical path.
bool leadsOut(const QString& path, const QString& root) {
  const std::optional<QFileInfo> fi = deepestThere(path);
  if (!fi) return true;
  const QString real = fi->canonicalFilePath();
  return real != root && !real.startsWith(root + u'/');
}

// The folders an entry needs, from the top: every part of a folder entry's
// name, every part but the last of a file entry's.
QStringList foldersOf(const char* raw) {
  QStringList parts = QDir::cleanPath(QString::fromUtf8(raw)).split(u'/', Qt::SkipEmptyParts);
  if (!isDirectoryEntry(raw) && !parts.isEmpty()) parts.removeLast();
  QStringList folders;
  for (const QString& p : parts) folders << (folders.isEmpty() ? p : folders.last() + u'/' + p);
  return folders;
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

// What every read of an archive of `archiveBytes` bytes accepts of what its
// entries declare: each entry within its own bounds, all of them together
// within the archive's. Raises the read's message otherwise.
void checkDeclaredSizes(zip_t* za, qint64 archiveBytes, const QString& archive) {
  const qint64 allowed = expansionLimit(archiveBytes);
  qint64 declared = 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    if (st.size > zip_uint64_t(std::min(TUnzip::kMaxEntryBytes, expansionLimit(compressedOf(st, archiveBytes)))))
      throw ZipError(expansionError(QString::fromUtf8(st.name), archive, qint64(st.size)));
    declared += qint64(st.size);
    if (declared > allowed) throw ZipError(archiveExpansionError(archive));
  }
}

// Whether an entry as written expands more than the ratio, grace aside.
// Entries that keep the ratio each keep it together too, whatever the grace
// lets a read take, so an archive written so reads back after any later add
// or delete; an entry that would not is stored.
bool pastTheRatio(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) &&
         st.size > zip_uint64_t(TUnzip::kMaxExpansion) * st.comp_size;
}

// Closes an archive written on a buffer source that was kept open, and
// gives the bytes written there.
QByteArray closedBytes(ArchivePtr za, zip_source_t* out) {
  if (zip_close(za.get()) != 0) throw ZipError(zipMessage(za.get()));
  za.release();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(out, &st) != 0 || zip_source_open(out) != 0)
    throw ZipError(QString::fromUtf8(zip_error_strerror(zip_source_error(out))));
  QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
  const zip_int64_t n = zip_source_read(out, bytes.data(), st.size);
  zip_source_close(out);
  if (n != zip_int64_t(st.size)) throw ZipError(QStringLiteral("No se pudo escribir el archivo en memoria"));
  return bytes;
}

// An archive written into memory: `base` (an archive; empty for a new one)
// opened on a buffer source, handed to `write`, closed.
QByteArray writtenInMemory(const QByteArray& base, const std::function<void(zip_t*)>& write) {
  // The source owns a copy of `base`: writing it, libzip frees the first
  // buffer whether it was handed over or not.
  void* copy = nullptr;
  if (!base.isEmpty()) {
    copy = std::malloc(size_t(base.size()));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, base.constData(), size_t(base.size()));
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(copy, zip_uint64_t(base.size()), copy != nullptr, &err);
  if (!out) {
    std::free(copy);
    const QString msg = zipMessage(&err);
    zip_error_fini(&err);
    throw ZipError(msg);
  }
  zip_source_keep(out);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out, &zip_source_free);
  ArchivePtr za(zip_open_from_source(out, base.isEmpty() ? ZIP_TRUNCATE : 0, &err));
  if (!za) {
    const QString msg = zipMessage(&err);
    zip_error_fini(&err);
    throw ZipError(msg);
  }
  zip_error_fini(&err);
  write(za.get());
  return closedBytes(std::move(za), out);
}

// Adds `bytes` under `name` with `method`, in place of the first entry of
// that name.
void addEntry(zip_t* za, const QByteArray& name, const QByteArray& bytes, zip_int32_t method) {
  zip_source_t* src = sourceOf(za, bytes);
  const zip_int64_t at = zip_file_add(za, name.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (at < 0) {
    zip_source_free(src);
    throw ZipError(zipMessage(za));
  }
  if (zip_set_file_compression(za, zip_uint64_t(at), method, 0) != 0) throw ZipError(zipMessage(za));
}

// The entries of an archive written in memory that Deflate shrank past the
// ratio.
QSet<QByteArray> pastTheRatioIn(const QByteArray& bytes, const QString& archive) {
  const ArchivePtr za = openInMemory(bytes, archive);
  QSet<QByteArray> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za.get(), 0); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) == 0 && pastTheRatio(st)) names.insert(st.name);
  }
  return names;
}

// Whether an archive written in memory with the entry `name` just added keeps
// that entry within the ratio and reads back whole.
bool readsBack(const QByteArray& bytes, const QByteArray& name, const QString& archive) {
  const ArchivePtr za = openInMemory(bytes, archive);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za.get(), name.constData(), 0, &st) != 0 || pastTheRatio(st)) return false;
  try {
    checkDeclaredSizes(za.get(), bytes.size(), archive);
  } catch (const ZipError&) {
    return false;
  }
  return true;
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
  checkDeclaredSizes(za.get(), Ms.size(), fArchiveFile);

  // Every entry's way is checked before any entry is written, so that a
  // refused archive leaves nothing behind. The folder may not be there yet;
  // then nothing in it is.
  const QString existingRoot = QFileInfo(dir).isDir() ? QFileInfo(dir).canonicalFilePath() : QString();
  QSet<QString> files;  // the file entries, by the path they take
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), zip_uint64_t(i), 0);
    if (!isDirectoryEntry(raw)) files.insert(QDir::cleanPath(QString::fromUtf8(raw)));
  }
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
    if (!isDirectoryEntry(raw) && QFileInfo(dir + u'/' + name).isDir())
      throw ZipError(QStringLiteral("La entrada %1 de %2 daría en una carpeta").arg(name, fArchiveFile));
    for (const QString& folder : foldersOf(raw)) {
      if (files.contains(folder))
        throw ZipError(QStringLiteral("La entrada %1 de %2 va dentro de la entrada %3, que es un archivo")
                           .arg(name, fArchiveFile, folder));
    }
    if (existingRoot.isEmpty()) continue;
    const QString target = dir + u'/' + name;
    const QString folder = isDirectoryEntry(raw) ? target : QFileInfo(target).absolutePath();
    if (leadsOut(folder, existingRoot))
      throw ZipError(QStringLiteral("La entrada %1 sale de la carpeta de destino").arg(name));
    const std::optional<QFileInfo> there = deepestThere(folder);
    if (there && !there->isDir())
      throw ZipError(QStringLiteral("La entrada %1 de %2 necesita la carpeta %3, que es un archivo")
                         .arg(name, fArchiveFile, there->filePath()));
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
  // No read would take it back.
  if (Stream.size() > kMaxEntryBytes) throw ZipError(expansionError(ArchiveFileName, fArchiveFile, Stream.size()));
  // The archive is written in memory first and held to what every read
  // accepts; only then does it replace the file, in one rename.
  const QByteArray current = readWholeFile(fArchiveFile);
  const QByteArray name = ArchiveFileName.toUtf8();
  const auto with = [&](zip_int32_t method) {
    try {
      return writtenInMemory(current, [&](zip_t* za) { addEntry(za, name, Stream, method); });
    } catch (const ZipError& e) {
      throw ZipError(QStringLiteral("No se pudo agregar %1 a %2: %3")
                         .arg(ArchiveFileName, fArchiveFile, QString::fromUtf8(e.what())));
    }
  };
  QByteArray written = with(Compression == TZipCompression::zcDeflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
  if (Compression == TZipCompression::zcDeflate && !readsBack(written, name, fArchiveFile))
    written = with(ZIP_CM_STORE);
  checkDeclaredSizes(openInMemory(written, fArchiveFile).get(), written.size(), fArchiveFile);
  writeWholeFile(fArchiveFile, written);
  Close();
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
  const qint64 archiveBytes = QFileInfo(fArchiveFile).size();
  // One entry per name, the first: the one every read finds.
  QList<int> kept;
  QSet<QByteArray> names;
  for (int i = 0; i < count; ++i) {
    if (indexes.contains(i)) continue;
    const QByteArray name = zip_get_name(za_, zip_uint64_t(i), 0);
    if (names.contains(name)) continue;
    names.insert(name);
    kept << i;
  }
  const auto rebuild = [&](const QSet<QByteArray>& stored) {
    if (kept.isEmpty()) return kEmptyArchive;
    Budget budget{fArchiveFile, expansionLimit(archiveBytes)};
    return writtenInMemory({}, [&](zip_t* dst) {
      for (const int i : kept) {
        const QByteArray name = zip_get_name(za_, zip_uint64_t(i), 0);
        if (isDirectoryEntry(name.constData())) {
          if (zip_dir_add(dst, name.constData(), ZIP_FL_ENC_UTF_8) < 0) throw ZipError(zipMessage(dst));
          continue;
        }
        addEntry(dst, name, readEntry(za_, i, &budget), stored.contains(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
      }
    });
  };
  QByteArray rebuilt = rebuild({});
  // What Deflate shrank past the ratio is written again, stored.
  const QSet<QByteArray> stored = pastTheRatioIn(rebuilt, fArchiveFile);
  if (!stored.isEmpty()) rebuilt = rebuild(stored);
  checkDeclaredSizes(openInMemory(rebuilt, fArchiveFile).get(), rebuilt.size(), fArchiveFile);

  // The archive is replaced in one rename: a failure leaves it as it was.
  writeWholeFile(fArchiveFile, rebuilt);
  const TZipMode mode = FMode;
  // Reopening for writing must not empty the archive just rebuilt.
  OpenZipFile(fArchiveFile, mode == TZipMode::zmWrite ? TZipMode::zmReadWrite : mode);
  FMode = mode;
}
