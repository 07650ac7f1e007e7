#include "platform/Registry.h"

#include "platform/Environment.h"
#include "platform/Replaceable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

#include <optional>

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

// The quoted form holds a text that has no line break (the file is read by
// lines), no NUL and no half of a surrogate pair (no UTF encoding holds one);
// in a file of the ANSI code page, only characters the code page has.
bool plainHolds(const QString& s, bool ansi) {
  for (QChar c : s)
    if (c == u'\n' || c == u'\r' || c == u'\0' || (ansi && !isAnsi(c))) return false;
  return QStringView(s).isValidUtf16();
}

// A text as the registry stores it: UTF-16LE with its terminating NUL.
QByteArray utf16Bytes(const QString& s) {
  QByteArray out;
  out.reserve((s.size() + 1) * 2);
  for (QChar c : s) out.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
  return out.append(2, '\0');
}

// Exactly one terminating NUL is dropped: a text that ends in NUL keeps it.
QString textOfUtf16(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size() / 2);
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
    out += QChar(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  if (out.endsWith(QChar(u'\0'))) out.chop(1);
  return out;
}

// "hex:" or "hex(N):" and its bytes, wrapped as the Windows editor wraps
// them: no line past 80 columns, the next one indented by two blanks.
QString hexData(unsigned type, const QByteArray& bytes, qsizetype column) {
  QString out = type == 3 ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(type, 0, 16);
  column += out.size();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    QString b = QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QChar(u'0'));
    if (i + 1 < bytes.size()) b += u',';
    if (column + b.size() > 77) {
      out += QStringLiteral("\\\r\n  ");
      column = 2;
    }
    out += b;
    column += b.size();
  }
  return out;
}

// A value line whose data is hexadecimal: its long data may go on in the
// next lines.
bool startsHex(const QString& line) {
  static const QRegularExpression re(QStringLiteral(R"(^\s*(@|"([^"\\]|\\.)*")=hex(\([0-9a-f]+\))?:)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(line).hasMatch();
}

// A line that goes on with the bytes of the line before it.
bool continuesHex(const QString& line) {
  static const QRegularExpression re(QStringLiteral(R"(^\s*[0-9a-f]{1,2}(\s*,\s*[0-9a-f]{1,2})*\s*,?\s*\\?\s*$)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(line).hasMatch();
}

// "hex:01,02" or "hex(N):..." (data starts with "hex"). A trailing comma and
// a backslash that nothing followed are allowed.
bool readHex(const QString& data, unsigned& type, QByteArray& bytes) {
  qsizetype pos = 3;
  type = 3;
  if (pos < data.size() && data.at(pos) == u'(') {
    const qsizetype close = data.indexOf(u')', pos);
    if (close < 0) return false;
    bool ok = false;
    type = data.mid(pos + 1, close - pos - 1).toUInt(&ok, 16);
    if (!ok) return false;
    pos = close + 1;
  }
  if (pos >= data.size() || data.at(pos) != u':') return false;
  QString rest = data.mid(pos + 1).trimmed();
  if (rest.endsWith(u'\\')) rest.chop(1);
  QStringList parts = rest.split(u',');
  if (parts.last().trimmed().isEmpty()) parts.removeLast();
  bytes.clear();
  for (const QString& part : parts) {
    const QString h = part.trimmed();
    bool ok = false;
    const uint b = h.toUInt(&ok, 16);
    if (!ok || h.size() > 2 || h.startsWith(u'+') || h.startsWith(u'-')) return false;
    bytes.append(static_cast<char>(b));
  }
  return true;
}

// The line (from 1) of the first byte that is not UTF-8, in a file whose
// other bytes mostly are: at least as many UTF-8 sequences of two or more
// bytes as stray bytes. None for a file of the ANSI code page alone.
std::optional<int> strayInUtf8(const QByteArray& bytes) {
  qsizetype sequences = 0, stray = 0, first = -1;
  for (qsizetype i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The length a lead byte announces, and the range of its second byte
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      low = b == 0xE0 ? 0xA0 : 0x80;
      high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      low = b == 0xF0 ? 0x90 : 0x80;
      high = b == 0xF4 ? 0x8F : 0xBF;
    }
    bool valid = length > 0 && i + length <= bytes.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      valid = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
    }
    if (valid) {
      ++sequences;
      i += length;
    } else {
      if (first < 0) first = i;
      ++stray;
      ++i;
    }
  }
  if (first < 0 || sequences == 0 || sequences < stray) return std::nullopt;
  return static_cast<int>(splitLines(QString::fromLatin1(bytes.left(first + 1))).size());
}

}  // namespace

Registry::Registry(QString filePath) : path_(std::move(filePath)) {
  if (!path_.isEmpty()) reload();
}

QStringList Registry::problems() const {
  QMutexLocker lock(&mutex_);
  return problems_;
}

int Registry::skippedLines() const {
  QMutexLocker lock(&mutex_);
  return skippedLines_;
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
    v.expand = false;
  });
}

bool Registry::writeInteger(const QString& key, const QString& name, std::uint32_t value, RegRoot root) {
  return writeValue(key, name, root, [&](Value& v) {
    v.type = RegType::Integer;
    v.number = value;
    v.text.clear();
    v.expand = false;
    v.hexType = 3;  // written as "dword:"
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
  return render(keys_, false);
}

QString Registry::render(const Keys& keys, bool ansi) {
  QString out = QStringLiteral("Windows Registry Editor Version 5.00\r\n");
  const auto keep = [&out](const Kept& k) {
    out += k.lines + QStringLiteral("\r\n");
    // A blank line: what follows is never read as the rest of its bytes.
    if (k.lines.trimmed().endsWith(u'\\')) out += QStringLiteral("\r\n");
  };
  if (const auto before = keys.constFind(kBeforeAnyKey); before != keys.constEnd())
    for (const Kept& k : before->kept) keep(k);
  for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
    if (it.key() == kBeforeAnyKey) continue;
    const Key& k = it.value();
    out += QStringLiteral("\r\n[") + k.path + QStringLiteral("]\r\n");
    for (const Kept& kept : k.kept)
      if (kept.top) keep(kept);
    for (auto v = k.values.cbegin(); v != k.values.cend(); ++v) {
      const QString name = v->name.isEmpty() ? QStringLiteral("@") : quoted(v->name);
      out += name + u'=';
      switch (v->type) {
        case RegType::Integer:
          if (v->hexType == 4) {
            QByteArray le;
            for (int b = 0; b < 4; ++b) le.append(static_cast<char>(v->number >> (8 * b) & 0xFF));
            out += hexData(4, le, name.size() + 1);
          } else {
            out += QStringLiteral("dword:") + QStringLiteral("%1").arg(v->number, 8, 16, QChar(u'0'));
          }
          break;
        case RegType::Binary: out += hexData(v->hexType, v->bytes, name.size() + 1); break;
        default:
          if (v->expand)
            out += hexData(2, utf16Bytes(v->text), name.size() + 1);
          else if (plainHolds(v->text, ansi))
            out += quoted(v->text);
          else
            out += hexData(1, utf16Bytes(v->text), name.size() + 1);
      }
      out += QStringLiteral("\r\n");
      for (const Kept& kept : k.kept)
        if (!kept.top && !kept.tail && kept.after == v.key()) keep(kept);
    }
    // Those whose value is gone stay, at the end of their key.
    for (const Kept& kept : k.kept)
      if (!kept.top && !kept.tail && !k.values.contains(kept.after)) keep(kept);
    for (const Kept& kept : k.kept)
      if (kept.tail) keep(kept);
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
  std::optional<QString> after;  // the last value read in the current key
  // The older format writes the bytes of its typed texts in the ANSI code
  // page, with one NUL; the newer one in UTF-16LE.
  bool regedit4 = false;
  // After a key header that could not be read: its values are not read
  // into the key before it, they are kept as they stand, where they stand.
  bool badKey = false;
  // Editors end lines in CR LF, LF or CR alone.
  const QStringList lines = splitLines(text);
  const auto physical = [&lines](int i) { return lines[i]; };
  for (int ln = 0; ln < lines.size(); ++ln) {
    const int first = ln;
    QString line = physical(ln);
    // Long hexadecimal data goes on in the next lines after a backslash.
    if (startsHex(line)) {
      while (line.trimmed().endsWith(u'\\') && ln + 1 < lines.size() && continuesHex(physical(ln + 1))) {
        line = line.trimmed();
        line.chop(1);
        line += physical(++ln).trimmed();
      }
    }
    // The lines as they stood go back into the file with the next write.
    const auto keep = [&] {
      QStringList raw;
      for (int i = first; i <= ln; ++i) raw << physical(i);
      Key& k = current ? *current : keys[kBeforeAnyKey];
      const bool top = !current || (!after && !badKey);
      // What follows a header it could not read goes after every value of
      // the key before it, so that no value written there later falls under
      // that header.
      const bool tail = !top && badKey;
      k.kept.append({top, tail, top || tail ? QString() : *after, raw.join(QStringLiteral("\r\n"))});
    };
    const auto skip = [&](const char* why) {
      problems << QStringLiteral("línea %1: %2").arg(first + 1).arg(QString::fromUtf8(why));
      keep();
    };
    const QString t = line.trimmed();
    if (t.isEmpty()) continue;
    if (t.startsWith(u'[') && t.endsWith(u']')) {
      current = &ensureKey(keys, cleanKey(t.mid(1, t.size() - 2)));
      after.reset();
      badKey = false;
      continue;
    }
    if (badKey || t.startsWith(u';')) {
      keep();
      continue;
    }
    // The whole line: one that merely starts so could hide the rest of a file.
    static const QRegularExpression version(QStringLiteral(R"(^Windows Registry Editor Version \d+\.\d+$)"));
    if (version.match(t).hasMatch() || t == QLatin1String("REGEDIT4")) {
      regedit4 = t == QLatin1String("REGEDIT4");
      continue;
    }
    if (t.startsWith(u'[')) {
      badKey = true;
      skip("encabezado de clave no válido; los valores que lo siguen no se leen y quedan como están");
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
      // Taking the text alone would shorten the line at the next write.
      if (!data.mid(p).trimmed().isEmpty()) {
        skip("hay algo más después del texto");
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
      if (!readHex(data, v.hexType, v.bytes)) {
        skip("bytes (hex) no válidos");
        continue;
      }
      if (v.hexType == 1 || v.hexType == 2) {
        // A text (REG_SZ), or an expandable one (REG_EXPAND_SZ).
        if (regedit4) {
          v.text = fromAnsi(v.bytes);
          if (v.text.endsWith(QChar(u'\0'))) v.text.chop(1);
        } else if (v.bytes.size() % 2 != 0) {
          skip(v.hexType == 1 ? "texto hex(1) con un número impar de bytes"
                              : "texto hex(2) con un número impar de bytes");
          continue;
        } else {
          v.text = textOfUtf16(v.bytes);
        }
        v.expand = v.hexType == 2;
        v.bytes.clear();
        v.type = RegType::String;
      } else if (v.hexType == 4 && v.bytes.size() == 4) {
        // A DWORD (REG_DWORD), least significant byte first; it keeps this form.
        v.number = 0;
        for (int b = 3; b >= 0; --b) v.number = v.number << 8 | static_cast<unsigned char>(v.bytes[b]);
        v.bytes.clear();
        v.type = RegType::Integer;
      } else {
        v.type = RegType::Binary;
      }
    } else if (data == QLatin1String("-")) {
      keep();  // the editor's "delete this value": nothing here to delete
      continue;
    } else {
      skip("tipo de dato desconocido");
      continue;
    }
    after = fold(v.name);
    current->values.insert(*after, v);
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
    skippedLines_ = 0;
    bytes_.clear();
    stamp_ = before;
    encoding_ = TextEncoding::Utf8;
    return true;
  }
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) {
    problems_ = QStringList{QStringLiteral("no se pudo leer el archivo: ") + f.errorString()};
    skippedLines_ = 0;
    return false;
  }
  QByteArray bytes = f.readAll();
  const DecodedText decoded = decodeAsWritten(bytes);
  Keys keys;
  problems_ = parse(decoded.text, keys);
  skippedLines_ = static_cast<int>(problems_.size());
  if (!decoded.exact)
    problems_.prepend(
        QStringLiteral("el archivo tiene bytes que no son del texto que anuncia su marca de orden de "
                       "bytes; se leyeron como \uFFFD"));
  if (decoded.encoding == TextEncoding::Ansi)
    if (const std::optional<int> linea = strayInUtf8(bytes))
      problems_.prepend(QStringLiteral("el archivo parece escrito en UTF-8, pero tiene bytes que no lo son (el "
                                       "primero en la línea %1); se leyó entero como Windows-1252, así que sus "
                                       "letras con acento pueden verse cambiadas")
                            .arg(*linea));
  keys_ = std::move(keys);
  bytes_ = std::move(bytes);
  encoding_ = decoded.encoding;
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
  // person left it is kept beside it. A file the program wrote itself is
  // not copied again: its copy is the one from before the program's first
  // change, which holds what that change could not keep.
  if (!problems_.isEmpty() && bytesOf(keys_) != bytes_) {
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

std::optional<QByteArray> Registry::bytesOf(const Keys& keys) const {
  // The file's own encoding, when the bytes read back as the same text (an
  // ANSI file could also be valid UTF-8 once the program changed a value;
  // a name may hold a character it lacks); else one that holds every text.
  for (const TextEncoding e : {encoding_, TextEncoding::Utf8Bom, TextEncoding::Utf16LE}) {
    const QString text = render(keys, e == TextEncoding::Ansi);
    QByteArray bytes = encodeAs(text, e);
    if (const DecodedText back = decodeAsWritten(bytes); back.exact && back.text == text) return bytes;
  }
  return std::nullopt;
}

bool Registry::save(const Keys& keys) const {
  const std::optional<QByteArray> written = bytesOf(keys);
  if (!written) return false;
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray& bytes = *written;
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
