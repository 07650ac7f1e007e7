#pragma once
// A ZIP archive (Deflate through zlib, via libzip): extract everything into a
// folder, read one entry into memory, add an entry from memory, delete an
// entry by rebuilding the archive.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

struct zip;

// File reading, writing and renaming failures, damaged archives, entry names
// that would land outside the extraction folder, misuse (adding to an archive
// not open for writing, an entry index out of range).
class ZipError : public std::runtime_error {
 public:
  explicit ZipError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

enum class TZipMode { zmClosed, zmRead, zmReadWrite, zmWrite };
enum class TZipCompression { zcStored, zcDeflate };

class TUnzip {
 public:
  TUnzip();
  ~TUnzip();
  TUnzip(const TUnzip&) = delete;
  TUnzip& operator=(const TUnzip&) = delete;

  // What an entry may expand to: never more than kMaxEntryBytes, and past
  // kExpansionGrace never more than kMaxExpansion times its compressed size.
  // A whole archive is held to the same ratio. Report templates and Word
  // documents stay far below. What the archive writes keeps to these bounds
  // too: an entry that Deflate would shrink past the ratio is stored.
  static constexpr qint64 kMaxEntryBytes = 64LL * 1024 * 1024;
  static constexpr qint64 kExpansionGrace = 1024 * 1024;
  static constexpr qint64 kMaxExpansion = 100;

  QByteArray Ms;         // the archive bytes read by Extract and ExtractToStream
  QStringList FileSpec;  // kept for callers; unused

  QString ArchiveFile() const { return fArchiveFile; }
  void setArchiveFile(const QString& path) { fArchiveFile = path; }
  QString ExtractDir() const { return fExtractDir; }
  void setExtractDir(const QString& dir) { fExtractDir = dir; }
  TZipMode Mode() const { return FMode; }

  // Opens Filename in OpenMode (zmWrite starts a new, empty archive there).
  // Opening errors are not raised: the result is whether the open archive
  // lists at least one entry.
  bool OpenZipFile(const QString& Filename, TZipMode OpenMode);
  // Releases the open archive (every change is already on disk).
  void Close();
  bool isOpen() const { return za_ != nullptr; }
  int FileCount() const;
  QStringList FileNames() const;
  // Exact, case-sensitive match; -1 when absent or nothing is open.
  int IndexOf(const QString& FileName) const;

  // Extracts every entry of ArchiveFile into ExtractDir, keeping relative
  // paths. An entry named with "..", an absolute path or a drive, a name
  // already taken in the folder by a link or a folder, or a way to it that
  // leaves the folder through a link or meets a file (in the folder or in the
  // archive), refuses the whole archive before anything is written; so does
  // an archive whose entries declare more than the bounds allow (one that
  // lies is stopped as it is read). Of two entries of one name the first is
  // extracted.
  void Extract();
  // Stream := the uncompressed bytes of the first entry of that name in
  // ArchiveFile; empty when the archive has no such entry, or when the entry
  // expands past the bounds (ZipError).
  void ExtractToStream(const QString& FileName, QByteArray& Stream);
  // Adds (or replaces) an entry in the archive open for writing; the archive
  // on disk holds it when this returns, replaced in one rename. An entry
  // larger than kMaxEntryBytes is refused (ZipError) and nothing changes.
  void AddFile(const QString& ArchiveFileName, const QByteArray& Stream,
               TZipCompression Compression = TZipCompression::zcDeflate);
  // Removes every entry of that name; nothing when there is none.
  void Delete(const QString& FileName);
  // Removes the entry at a 0-based position by rebuilding the archive with
  // Deflate (stored, past the ratio); the archive file is replaced
  // atomically and reopened. The rebuilt archive holds one entry per name,
  // the first.
  void Delete(int Index);

 private:
  // The bytes an archive (or a part read from it) may still expand to.
  struct Budget {
    QString archive;
    qint64 left = 0;
  };
  void openOnFile(const QString& path, int flags);
  void rebuildWithout(const QList<int>& indexes);
  // Hands the uncompressed bytes of an entry to `sink` in pieces, within the
  // bounds of one entry and of `budget` (none: only the entry's).
  void readEntry(zip* archive, qint64 index, Budget* budget,
                 const std::function<void(const char*, qsizetype)>& sink) const;
  QByteArray readEntry(zip* archive, qint64 index, Budget* budget) const;

  QString fExtractDir;
  QString fArchiveFile;
  TZipMode FMode = TZipMode::zmClosed;
  zip* za_ = nullptr;
};
