#pragma once
// A small stand-in for the Windows registry: keys as backslash paths, key and
// value names case-insensitive, typed values. It is persisted as one text file
// in the Windows export format ("Windows Registry Editor Version 5.00") that a
// person can read and edit; every change rewrites it through a temporary file.

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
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
  // Replaces the content with an export text; throws RegistryError when it
  // does not parse.
  void importText(const QString& text);
  // Reads the file again (a person may have edited it).
  void reload();

 private:
  struct Value {
    QString name;
    RegType type = RegType::None;
    QString text;          // String
    std::uint32_t number = 0;  // Integer
    QByteArray bytes;      // Binary
  };
  struct Key {
    QString path;  // as first written, root included
    QMap<QString, Value> values;  // by upper-cased name
  };

  static QString fullPath(const QString& key, RegRoot root);
  static QString fold(const QString& s);
  const Value* find(const QString& key, const QString& name, RegRoot root) const;
  Key& ensureKey(const QString& fullKey);
  bool save();

  QString path_;
  QMap<QString, Key> keys_;  // by upper-cased full path
};

// The process-wide registry. Created on first use from TRELVANO_REGISTRY, else
// "registry.reg" in the user's config folder.
Registry& registry();
// Installs another registry (tests, start-up); returns the previous one.
std::unique_ptr<Registry> setRegistry(std::unique_ptr<Registry> reg);

}  // namespace platform
