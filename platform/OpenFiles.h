#pragma once
// Files some program still holds open for writing. On Windows such a file
// cannot be opened by another program, so a reader never takes a file half
// written; on Linux nothing stops a reader, so the handles of every process
// are looked at (/proc/<pid>/fd). A Win32 implementation needs no snapshot:
// an open that refuses to share writing fails while a writer holds the file.

#include <QElapsedTimer>
#include <QPair>
#include <QSet>
#include <QString>

namespace platform {

// The regular files that processes held open for writing at one moment.
struct WritersSnapshot {
  QSet<QPair<quint64, quint64>> files;  // device, inode
  // The file-time clock (ns since the epoch), read before the first process
  // was looked at.
  qint64 takenNs = 0;
  // Processes whose handles could not be read (another user's): a writer
  // among them is not seen.
  int hiddenProcesses = 0;
};
WritersSnapshot takeWritersSnapshot();

// Whether a file is open for writing, for many files in a row: one snapshot
// of every process's handles serves each file that cannot have been opened
// since it was taken.
class OpenForWriting {
 public:
  // Whether some process holds `path` open for writing. A snapshot older than
  // `maxAgeMs` is not used.
  bool held(const QString& path, qint64 maxAgeMs);
  // Of the last snapshot.
  int hiddenProcesses() const { return snapshot_.hiddenProcesses; }

 private:
  void refresh();
  WritersSnapshot snapshot_;
  QElapsedTimer age_;
};

}  // namespace platform
