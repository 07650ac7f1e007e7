#pragma once
// A small stand-in for the Windows registry: keys as backslash paths, key and
// value names case-insensitive, typed values. It is persisted as one text file
// in the Windows export format ("Windows Registry Editor Version 5.00") that a
// person can read and edit. The file is the truth: a read follows it once it
// changed, and a write takes it afresh under a lock, changes only its own
// value and replaces it atomically, so a hand edit or a second process is
// never overwritten. A line that does not parse is named in problems() and
// otherwise left alone: it never stops the program, and every write keeps it
// in the file as it stood (the file as it was is also copied to ".bak" beside
// it before a write replaces it). A text the quoted form cannot hold (a line
// break, a NUL, half of a surrogate pair, a character the file's encoding
// lacks) is written in the format's typed hexadecimal form, hex(1): UTF-16LE
// with its NUL, as the Windows editor writes a typed value.
//
// The file is read in the encoding it was written in (its byte-order mark;
// else UTF-8 when it is valid UTF-8; else the ANSI code page) and written
// back in it, so every value the program did not set reads back the same.
// An expandable text (hex(2)) reads as a text and keeps its type.

#include "platform/CodePage.h"

#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

// The registry's own error, raised for a value of the wrong type and for
// reading a value that is not there as an integer.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegType { None, String, Integer, Binary };

class Registry {
 public:
  // Empty path: held in memory only.
  explicit Registry(QString filePath = {});

  const QString& filePath() const { return path_; }
  // What the last reading of the file could not take: "línea N: ..." for
  // each line skipped, or why the file could not be read at all.
  QStringList problems() const;
  // How many of them are lines skipped (the rest are notes on the file).
  int skippedLines() const;

  bool keyExists(const QString& key, RegRoot root = RegRoot::CurrentUser) const;
  // Creates the key and every missing parent. Returns false when it cannot be
  // stored.
  bool createKey(const QString& key, RegRoot root = RegRoot::CurrentUser);
  bool deleteKey(const QString& key, RegRoot root = RegRoot::CurrentUser);
  QStringList subKeys(const QString& key, RegRoot root = RegRoot::CurrentUser) const;
  QStringList valueNames(const QString& key, RegRoot root = RegRoot::CurrentUser) const;

  bool valueExists(const QString& key, const QString& name, RegRoot root = RegRoot::CurrentUser) const;
  RegType valueType(const QString& key, const QString& name, RegRoot root = RegRoot::CurrentUser) const;

  // Missing value: empty text. A value of another type raises RegistryError
  // "Invalid data type for 'name'".
  QString readString(const QString& key, const QString& name, RegRoot root = RegRoot::CurrentUser) const;
  // Missing value raises "Failed to get data for 'name'"; another type raises
  // "Invalid data type for 'name'".
  std::uint32_t readInteger(const QString& key, const QString& name, RegRoot root = RegRoot::CurrentUser) const;

  // Writing into a key that does not exist creates it.
  bool writeString(const QString& key, const QString& name, const QString& value,
                   RegRoot root = RegRoot::CurrentUser);
  bool writeInteger(const QString& key, const QString& name, std::uint32_t value,
                    RegRoot root = RegRoot::CurrentUser);
  bool deleteValue(const QString& key, const QString& name, RegRoot root = RegRoot::CurrentUser);

  // The whole registry in the export format.
  QString exportText() const;
  // Replaces the content with an export text. Lines that do not parse are
  // kept as they stand; the result names each ("línea N: why").
  QStringList importText(const QString& text);
  // Reads the file again (a person may have edited it).
  void reload();

 private:
  struct Value {
    QString name;
    RegType type = RegType::None;
    QString text;          // String
    bool expand = false;   // String: an expandable text (REG_EXPAND_SZ)
    std::uint32_t number = 0;  // Integer
    QByteArray bytes;      // Binary
    // Binary: the N of "hex(N):" (3, binary, is plain "hex:"); Integer: 4
    // when the file wrote it as "hex(4):", the form it keeps.
    unsigned hexType = 3;
  };
  // Lines of the file that were not read as a key or a value (comments too),
  // written back as they stood after the value they followed.
  struct Kept {
    bool top = false;   // before every value of the key
    bool tail = false;  // after every value of the key (what a header it could not read held)
    QString after;      // else the upper-cased name of that value ("" is the default value)
    QString lines;      // the lines as they stood, joined by CR LF
  };
  struct Key {
    QString path;  // as first written, root included
    QMap<QString, Value> values;  // by upper-cased name
    QList<Kept> kept;
  };

  // By upper-cased full path; kBeforeAnyKey holds the kept lines that come
  // before the first key (no path can be a line break).
  using Keys = QMap<QString, Key>;
  static inline const QString kBeforeAnyKey = QStringLiteral("\n");
  // When the file was last read: a change in any of these means another
  // writer (or a person) changed it.
  struct Stamp {
    bool exists = false;
    qint64 size = 0, inode = 0, mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  static QString fullPath(const QString& key, RegRoot root);
  static QString fold(const QString& s);
  static Key& ensureKey(Keys& keys, const QString& fullKey);
  static QStringList parse(const QString& text, Keys& keys);
  // The export text of `keys`; `ansi`: every text the ANSI code page cannot
  // hold goes in the hexadecimal form.
  static QString render(const Keys& keys, bool ansi);
  const Value* find(const QString& key, const QString& name, RegRoot root) const;
  Stamp stampNow() const;
  // Reads the file when it changed since it was last read. False when it
  // could not be read (problems() says why; the content stays as it was).
  bool follow() const;
  bool load() const;
  // One change of the file: under the lock, the file as it is now, the
  // change, the atomic save. `change` returns false when it changed nothing
  // (then nothing is written). When the save fails, memory is the file.
  bool modify(const std::function<bool(Keys&)>& change);
  // Writes one value under the lock: `set` fills it, its first spelling of the name stays.
  bool writeValue(const QString& key, const QString& name, RegRoot root, const std::function<void(Value&)>& set);
  // The file's bytes for `keys`, in its own encoding when that holds them;
  // none when no encoding does.
  std::optional<QByteArray> bytesOf(const Keys& keys) const;
  bool save(const Keys& keys) const;

  // Settings may be read from a worker thread (a PDF being rendered) while
  // the window's thread writes.
  mutable QRecursiveMutex mutex_;
  QString path_;
  mutable Keys keys_;
  mutable Stamp stamp_;
  // The encoding the file was read in; a new file is UTF-8.
  mutable TextEncoding encoding_ = TextEncoding::Utf8;
  mutable QStringList problems_;
  mutable int skippedLines_ = 0;
  // The file as last read.
  mutable QByteArray bytes_;
};

// The process-wide registry. Created on first use from TRELVANO_REGISTRY, else
// "registry.reg" in the user's config folder.
Registry& registry();
// Installs another registry (tests, start-up); returns the previous one.
std::unique_ptr<Registry> setRegistry(std::unique_ptr<Registry> reg);

}  // namespace platform
