#pragma once
// A ZIP archive (Deflate through zlib, via libzip): extract everything into a
// folder, read one entry into memory, add an entry from memory, delete an
// entry by rebuilding the archive.

#include <QByteArray>
#include <QString>
#include <QStringList>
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
  // paths. An entry named with "..", an absolute path or a drive refuses the
  // whole archive before anything is written.
  void Extract();
  // Stream := the uncompressed bytes of that entry of ArchiveFile; empty when
  // the archive has no such entry.
  void ExtractToStream(const QString& FileName, QByteArray& Stream);
  // Adds (or replaces) an entry in the archive open for writing; the archive
  // on disk holds it when this returns.
  void AddFile(const QString& ArchiveFileName, const QByteArray& Stream,
               TZipCompression Compression = TZipCompression::zcDeflate);
  // Removes the entry of that name; nothing when there is none.
  void Delete(const QString& FileName);
  // Removes the entry at a 0-based position by rebuilding the archive with
  // Deflate; the archive file is replaced atomically and reopened.
  void Delete(int Index);

 private:
  void openOnFile(const QString& path, int flags);
  QByteArray readEntry(zip* archive, qint64 index) const;

  QString fExtractDir;
  QString fArchiveFile;
  TZipMode FMode = TZipMode::zmClosed;
  zip* za_ = nullptr;
};
