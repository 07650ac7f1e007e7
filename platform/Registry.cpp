#include "platform/Registry.h"

#include "platform/Environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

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
  const QString full = fold(fullPath(key, root));
  if (keys_.contains(full)) return true;
  // A key exists when any key below it exists.
  const QString prefix = full + u'\\';
  auto it = keys_.lowerBound(prefix);
  return it != keys_.end() && it.key().startsWith(prefix);
}

Registry::Key& Registry::ensureKey(const QString& fullKey) {
  const QStringList parts = fullKey.split(u'\\');
  QString path;
  Key* last = nullptr;
  for (const QString& p : parts) {
    path = path.isEmpty() ? p : path + u'\\' + p;
    Key& k = keys_[fold(path)];
    if (k.path.isEmpty()) k.path = path;
    last = &k;
  }
  return *last;
}

bool Registry::createKey(const QString& key, RegRoot root) {
  const QString full = fullPath(key, root);
  if (keys_.contains(fold(full))) return true;
  ensureKey(full);
  return save();
}

bool Registry::deleteKey(const QString& key, RegRoot root) {
  const QString full = fold(fullPath(key, root));
  const QString prefix = full + u'\\';
  bool any = keys_.remove(full) > 0;
  for (auto it = keys_.lowerBound(prefix); it != keys_.end() && it.key().startsWith(prefix);) {
    it = keys_.erase(it);
    any = true;
  }
  return any ? save() : false;
}

QStringList Registry::subKeys(const QString& key, RegRoot root) const {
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
  QStringList out;
  auto it = keys_.constFind(fold(fullPath(key, root)));
  if (it == keys_.constEnd()) return out;
  for (const Value& v : it.value().values) out.append(v.name);
  return out;
}

const Registry::Value* Registry::find(const QString& key, const QString& name, RegRoot root) const {
  auto it = keys_.constFind(fold(fullPath(key, root)));
  if (it == keys_.constEnd()) return nullptr;
  auto v = it.value().values.constFind(fold(name));
  return v == it.value().values.constEnd() ? nullptr : &v.value();
}

bool Registry::valueExists(const QString& key, const QString& name, RegRoot root) const {
  return find(key, name, root) != nullptr;
}

RegType Registry::valueType(const QString& key, const QString& name, RegRoot root) const {
  const Value* v = find(key, name, root);
  return v ? v->type : RegType::None;
}

QString Registry::readString(const QString& key, const QString& name, RegRoot root) const {
  const Value* v = find(key, name, root);
  if (!v) return {};
  if (v->type != RegType::String)
    throw RegistryError(("Invalid data type for '" + name + "'").toStdString());
  return v->text;
}

std::uint32_t Registry::readInteger(const QString& key, const QString& name, RegRoot root) const {
  const Value* v = find(key, name, root);
  if (!v) throw RegistryError(("Failed to get data for '" + name + "'").toStdString());
  if (v->type != RegType::Integer)
    throw RegistryError(("Invalid data type for '" + name + "'").toStdString());
  return v->number;
}

bool Registry::writeString(const QString& key, const QString& name, const QString& value, RegRoot root) {
  Key& k = ensureKey(fullPath(key, root));
  Value& v = k.values[fold(name)];
  if (v.name.isEmpty() || v.type == RegType::None) v.name = name;
  v.type = RegType::String;
  v.text = value;
  return save();
}

bool Registry::writeInteger(const QString& key, const QString& name, std::uint32_t value, RegRoot root) {
  Key& k = ensureKey(fullPath(key, root));
  Value& v = k.values[fold(name)];
  if (v.name.isEmpty() || v.type == RegType::None) v.name = name;
  v.type = RegType::Integer;
  v.number = value;
  v.text.clear();
  return save();
}

bool Registry::deleteValue(const QString& key, const QString& name, RegRoot root) {
  auto it = keys_.find(fold(fullPath(key, root)));
  if (it == keys_.end() || it.value().values.remove(fold(name)) == 0) return false;
  return save();
}

QString Registry::exportText() const {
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

void Registry::importText(const QString& text) {
  QMap<QString, Key> keys;
  Key* current = nullptr;
  QStringList lines = text.split(u'\n');
  for (int ln = 0; ln < lines.size(); ++ln) {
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
      const QString path = cleanKey(t.mid(1, t.size() - 2));
      Key* k = nullptr;
      QString acc;
      for (const QString& p : path.split(u'\\')) {
        acc = acc.isEmpty() ? p : acc + u'\\' + p;
        Key& kk = keys[fold(acc)];
        if (kk.path.isEmpty()) kk.path = acc;
        k = &kk;
      }
      current = k;
      continue;
    }
    if (!current) throw RegistryError(("Registry file: value outside a key at line " + QString::number(ln + 1)).toStdString());
    Value v;
    qsizetype pos = 0;
    if (t.startsWith(u'@')) {
      pos = 1;
    } else if (t.startsWith(u'"')) {
      if (!readQuoted(t, pos, v.name))
        throw RegistryError(("Registry file: bad value name at line " + QString::number(ln + 1)).toStdString());
    } else {
      throw RegistryError(("Registry file: bad line " + QString::number(ln + 1)).toStdString());
    }
    if (pos >= t.size() || t.at(pos) != u'=')
      throw RegistryError(("Registry file: missing '=' at line " + QString::number(ln + 1)).toStdString());
    ++pos;
    const QString data = t.mid(pos);
    if (data.startsWith(u'"')) {
      qsizetype p = 0;
      if (!readQuoted(data, p, v.text))
        throw RegistryError(("Registry file: unterminated text at line " + QString::number(ln + 1)).toStdString());
      v.type = RegType::String;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      bool ok = false;
      v.number = data.mid(6).trimmed().toUInt(&ok, 16);
      if (!ok) throw RegistryError(("Registry file: bad dword at line " + QString::number(ln + 1)).toStdString());
      v.type = RegType::Integer;
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
      const QString hex = data.section(u':', 1);
      for (const QString& h : hex.split(u',', Qt::SkipEmptyParts)) v.bytes.append(static_cast<char>(h.trimmed().toUInt(nullptr, 16)));
      v.type = RegType::Binary;
    } else if (data == QLatin1String("-")) {
      continue;
    } else {
      throw RegistryError(("Registry file: bad data at line " + QString::number(ln + 1)).toStdString());
    }
    current->values.insert(fold(v.name), v);
  }
  keys_ = std::move(keys);
}

void Registry::reload() {
  keys_.clear();
  if (path_.isEmpty()) return;
  QFile f(path_);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly))
    throw RegistryError(("Cannot read the registry file " + path_ + ": " + f.errorString()).toStdString());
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
  importText(text);
}

bool Registry::save() {
  if (path_.isEmpty()) return true;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(exportText().toUtf8());
  return f.commit();
}

namespace {
std::unique_ptr<Registry>& instance() {
  static std::unique_ptr<Registry> reg;
  return reg;
}
}  // namespace

Registry& registry() {
  auto& reg = instance();
  if (!reg) {
    QString path = qEnvironmentVariable("TRELVANO_REGISTRY");
    if (path.isEmpty()) path = configDir() + QStringLiteral("/registry.reg");
    reg = std::make_unique<Registry>(path);
  }
  return *reg;
}

std::unique_ptr<Registry> setRegistry(std::unique_ptr<Registry> reg) {
  auto old = std::move(instance());
  instance() = std::move(reg);
  return old;
}

}  // namespace platform
