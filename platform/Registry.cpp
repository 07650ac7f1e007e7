#include "platform/Registry.h"

#include "platform/Environment.h"
#include "platform/Replaceable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace platform {

namespace {

QString rootName(RegRoot root) {
  return root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                      : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString cleanKey(QString key) {
  key.replace(u'/', u'\\');
  while (key.contains(QLatin1String("\\\\"))) key.replace(QLatin1String("\\\\"), QLatin1String("\\"));
  while (key.startsWith(u'\\')) key.remove(0, 1);
  while (key.endsWith(u'\\')) key.chop(1);
  return key;
}

QString quoted(const QString& s) {
  QString out;
  out.reserve(s.size() + 2);
  out += u'"';
  for (QChar c : s) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  out += u'"';
  return out;
}

// Reads a quoted string starting at pos (which points at the opening quote).
// Returns false when it is not closed.
bool readQuoted(const QString& line, qsizetype& pos, QString& out) {
  out.clear();
  ++pos;
  while (pos < line.size()) {
    const QChar c = line.at(pos);
    if (c == u'\\' && pos + 1 < line.size()) {
      out += line.at(pos + 1);
      pos += 2;
      continue;
    }
    if (c == u'"') {
      ++pos;
      return true;
    }
    out += c;
    ++pos;
  }
  return false;
}

}  // namespace

Registry::Registry(QString filePath) : path_(std::move(filePath)) {
  if (!path_.isEmpty()) reload();
}

QStringList Registry::problems() const {
  QMutexLocker lock(&mutex_);
  return problems_;
}

QString Registry::fold(const QString& s) {
  QString out = s;
  for (QChar& c : out)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return out;
}

QString Registry::fullPath(const QString& key, RegRoot root) {
  const QString k = cleanKey(key);
  return k.isEmpty() ? rootName(root) : rootName(root) + u'\\' + k;
}

bool Registry::keyExists(const QString& key, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  follow();
  const QString full = fold(fullPath(key, root));
  if (keys_.contains(full)) return true;
  // A key exists when any key below it exists.
  const QString prefix = full + u'\\';
  auto it = keys_.lowerBound(prefix);
  return it != keys_.end() && it.key().startsWith(prefix);
}

Registry::Key& Registry::ensureKey(Keys& keys, const QString& fullKey) {
  const QStringList parts = fullKey.split(u'\\');
  QString path;
  Key* last = nullptr;
  for (const QString& p : parts) {
    path = path.isEmpty() ? p : path + u'\\' + p;
    Key& k = keys[fold(path)];
    if (k.path.isEmpty()) k.path = path;
    last = &k;
  }
  return *last;
}

bool Registry::createKey(const QString& key, RegRoot root) {
  QMutexLocker lock(&mutex_);
  const QString full = fullPath(key, root);
  return modify([&](Keys& keys) {
    if (keys.contains(fold(full))) return false;
    ensureKey(keys, full);
    return true;
  }) || keys_.contains(fold(full));
}

bool Registry::deleteKey(const QString& key, RegRoot root) {
  QMutexLocker lock(&mutex_);
  const QString full = fold(fullPath(key, root));
  const QString prefix = full + u'\\';
  return modify([&](Keys& keys) {
    bool any = keys.remove(full) > 0;
    for (auto it = keys.lowerBound(prefix); it != keys.end() && it.key().startsWith(prefix);) {
      it = keys.erase(it);
      any = true;
    }
    return any;
  });
}

QStringList Registry::subKeys(const QString& key, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  follow();
  const QString prefix = fold(fullPath(key, root)) + u'\\';
  QStringList out;
  for (auto it = keys_.lowerBound(prefix); it != keys_.end() && it.key().startsWith(prefix); ++it) {
    const QString rest = it.value().path.mid(prefix.size());
    const QString child = rest.section(u'\\', 0, 0);
    if (!out.contains(child, Qt::CaseInsensitive)) out.append(child);
  }
  return out;
}

QStringList Registry::valueNames(const QString& key, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  follow();
  QStringList out;
  auto it = keys_.constFind(fold(fullPath(key, root)));
  if (it == keys_.constEnd()) return out;
  for (const Value& v : it.value().values) out.append(v.name);
  return out;
}

const Registry::Value* Registry::find(const QString& key, const QString& name, RegRoot root) const {
  follow();
  auto it = keys_.constFind(fold(fullPath(key, root)));
  if (it == keys_.constEnd()) return nullptr;
  auto v = it.value().values.constFind(fold(name));
  return v == it.value().values.constEnd() ? nullptr : &v.value();
}

bool Registry::valueExists(const QString& key, const QString& name, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  return find(key, name, root) != nullptr;
}

RegType Registry::valueType(const QString& key, const QString& name, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  const Value* v = find(key, name, root);
  return v ? v->type : RegType::None;
}

QString Registry::readString(const QString& key, const QString& name, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  const Value* v = find(key, name, root);
  if (!v) return {};
  if (v->type != RegType::String)
    throw RegistryError(("Invalid data type for '" + name + "'").toStdString());
  return v->text;
}

std::uint32_t Registry::readInteger(const QString& key, const QString& name, RegRoot root) const {
  QMutexLocker lock(&mutex_);
  const Value* v = find(key, name, root);
  if (!v) throw RegistryError(("Failed to get data for '" + name + "'").toStdString());
  if (v->type != RegType::Integer)
    throw RegistryError(("Invalid data type for '" + name + "'").toStdString());
  return v->number;
}

bool Registry::writeValue(const QString& key, const QString& name, RegRoot root,
                          const std::function<void(Value&)>& set) {
  QMutexLocker lock(&mutex_);
  const QString full = fullPath(key, root);
  return modify([&](Keys& keys) {
    Value& v = ensureKey(keys, full).values[fold(name)];
    if (v.name.isEmpty() || v.type == RegType::None) v.name = name;
    set(v);
    return true;
  });
}

bool Registry::writeString(const QString& key, const QString& name, const QString& value, RegRoot root) {
  return writeValue(key, name, root, [&](Value& v) {
    v.type = RegType::String;
    v.text = value;
  });
}

bool Registry::writeInteger(const QString& key, const QString& name, std::uint32_t value, RegRoot root) {
  return writeValue(key, name, root, [&](Value& v) {
    v.type = RegType::Integer;
    v.number = value;
    v.text.clear();
  });
}

bool Registry::deleteValue(const QString& key, const QString& name, RegRoot root) {
  QMutexLocker lock(&mutex_);
  const QString full = fold(fullPath(key, root));
  return modify([&](Keys& keys) {
    auto it = keys.find(full);
    return it != keys.end() && it.value().values.remove(fold(name)) > 0;
  });
}

QString Registry::exportText() const {
  QMutexLocker lock(&mutex_);
  follow();
  QString out = QStringLiteral("Windows Registry Editor Version 5.00\r\n");
  for (const Key& k : keys_) {
    out += QStringLiteral("\r\n[") + k.path + QStringLiteral("]\r\n");
    for (const Value& v : k.values) {
      out += (v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name)) + u'=';
      switch (v.type) {
        case RegType::Integer:
          out += QStringLiteral("dword:") + QStringLiteral("%1").arg(v.number, 8, 16, QChar(u'0'));
          break;
        case RegType::Binary: {
          QStringList hex;
          for (char b : v.bytes) hex.append(QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QChar(u'0')));
          out += QStringLiteral("hex:") + hex.join(u',');
          break;
        }
        default:
          out += quoted(v.text);
      }
      out += QStringLiteral("\r\n");
    }
  }
  return out;
}

QStringList Registry::importText(const QString& text) {
  QMutexLocker lock(&mutex_);
  Keys keys;
  QStringList problems = parse(text, keys);
  keys_ = std::move(keys);
  return problems;
}

QStringList Registry::parse(const QString& text, Keys& keys) {
  QStringList problems;
  Key* current = nullptr;
  QStringList lines = text.split(u'\n');
  for (int ln = 0; ln < lines.size(); ++ln) {
    const int number = ln + 1;
    const auto skip = [&](const char* why) {
      problems << QStringLiteral("línea %1: %2").arg(number).arg(QString::fromUtf8(why));
    };
    QString line = lines[ln];
    if (line.endsWith(u'\r')) line.chop(1);
    // Long hex values continue on the next line after a backslash.
    while (line.endsWith(u'\\') && !line.trimmed().startsWith(u'"') && ln + 1 < lines.size()) {
      line.chop(1);
      QString next = lines[++ln];
      if (next.endsWith(u'\r')) next.chop(1);
      line += next.trimmed();
    }
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';')) continue;
    if (t.startsWith(QLatin1String("Windows Registry Editor")) || t == QLatin1String("REGEDIT4")) continue;
    if (t.startsWith(u'[') && t.endsWith(u']')) {
      current = &ensureKey(keys, cleanKey(t.mid(1, t.size() - 2)));
      continue;
    }
    if (!current) {
      skip("valor fuera de toda clave");
      continue;
    }
    Value v;
    qsizetype pos = 0;
    if (t.startsWith(u'@')) {
      pos = 1;
    } else if (t.startsWith(u'"')) {
      if (!readQuoted(t, pos, v.name)) {
        skip("nombre de valor sin cerrar");
        continue;
      }
    } else {
      skip("no es una clave ni un valor");
      continue;
    }
    if (pos >= t.size() || t.at(pos) != u'=') {
      skip("falta el \"=\"");
      continue;
    }
    ++pos;
    const QString data = t.mid(pos);
    if (data.startsWith(u'"')) {
      qsizetype p = 0;
      if (!readQuoted(data, p, v.text)) {
        skip("texto sin cerrar");
        continue;
      }
      v.type = RegType::String;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      bool ok = false;
      v.number = data.mid(6).trimmed().toUInt(&ok, 16);
      if (!ok) {
        skip("número (dword) no válido");
        continue;
      }
      v.type = RegType::Integer;
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
      const QString hex = data.section(u':', 1);
      for (const QString& h : hex.split(u',', Qt::SkipEmptyParts)) v.bytes.append(static_cast<char>(h.trimmed().toUInt(nullptr, 16)));
      v.type = RegType::Binary;
    } else if (data == QLatin1String("-")) {
      continue;
    } else {
      skip("tipo de dato desconocido");
      continue;
    }
    current->values.insert(fold(v.name), v);
  }
  return problems;
}

Registry::Stamp Registry::stampNow() const {
  Stamp s;
  struct stat st {};
  if (::stat(QFile::encodeName(path_).constData(), &st) != 0) return s;
  s.exists = true;
  s.size = static_cast<qint64>(st.st_size);
  s.inode = static_cast<qint64>(st.st_ino);
  s.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool Registry::follow() const {
  if (path_.isEmpty()) return true;
  if (stampNow() == stamp_) return true;
  return load();
}

bool Registry::load() const {
  const Stamp before = stampNow();
  if (!before.exists) {
    keys_.clear();
    problems_.clear();
    stamp_ = before;
    return true;
  }
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) {
    problems_ = QStringList{QStringLiteral("no se pudo leer el archivo: ") + f.errorString()};
    return false;
  }
  const QByteArray raw = f.readAll();
  QString text;
  if (raw.startsWith("\xFF\xFE")) {
    QStringDecoder dec(QStringConverter::Utf16LE);
    text = dec(raw.mid(2));
  } else if (raw.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(raw.mid(3));
  } else {
    text = QString::fromUtf8(raw);
  }
  Keys keys;
  problems_ = parse(text, keys);
  keys_ = std::move(keys);
  stamp_ = before;
  return true;
}

void Registry::reload() {
  QMutexLocker lock(&mutex_);
  keys_.clear();
  stamp_ = {};
  if (!path_.isEmpty()) load();
}

bool Registry::modify(const std::function<bool(Keys&)>& change) {
  if (path_.isEmpty()) return change(keys_);
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // Other processes of the program write the same file.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  if (!lock.tryLock(5000)) return false;
  // The file as it is now; one that cannot be read is never replaced.
  stamp_ = {};
  if (!load()) return false;
  // The lines it skipped would be gone with the rewrite: the file as the
  // person left it is kept beside it.
  if (!problems_.isEmpty()) {
    const QString copia = path_ + QStringLiteral(".bak");
    QFile::remove(copia);
    if (!QFile::copy(path_, copia)) return false;
  }
  Keys keys = keys_;
  if (!change(keys)) return false;
  if (!save(keys)) return false;
  keys_ = std::move(keys);
  stamp_ = stampNow();
  return true;
}

bool Registry::save(const Keys& keys) const {
  Registry copy;
  copy.keys_ = keys;
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = copy.exportText().toUtf8();
  // QSaveFile's commit does not look at the flush of its own buffer: a full
  // disk would pass for a save.
  if (f.write(bytes) != bytes.size() || !f.flush()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

namespace {
constinit Replaceable<Registry> installed;
}  // namespace

Registry& registry() {
  return installed.get([] {
    QString path = qEnvironmentVariable("TRELVANO_REGISTRY");
    if (path.isEmpty()) path = configDir() + QStringLiteral("/registry.reg");
    return std::make_unique<Registry>(path);
  });
}

std::unique_ptr<Registry> setRegistry(std::unique_ptr<Registry> reg) { return installed.replace(std::move(reg)); }

}  // namespace platform
