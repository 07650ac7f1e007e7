// Registry settings, the environment queries and the cached ini reads.

#include "common/Funciones.h"
#include "common/Funciones_Internas.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThread>

using platform::RegType;

namespace {

const QString kMaker = QStringLiteral("Software\\Morlanext");

QString programKey() { return kMaker + u'\\' + Doy_Nombre_Exe(); }

}  // namespace

QString Doy_Nombre_Exe() { return platform::exeBaseName(); }

QString Doy_Version_Exe(int parts) {
  const auto v = platform::fileVersion();
  QString out;
  for (int i = 0; i < std::min(parts, 4); ++i) {
    if (i > 0) out += u'.';
    out += QString::number(v[static_cast<size_t>(i)]);
  }
  return out;
}

// ---- writing ----

void Salvo_Registro_Str(const QString& name, const QString& value) {
  // A key that cannot be stored leaves nothing written, and nothing is said.
  (void)platform::registry().writeString(programKey(), name, value);
}

void Salvo_Registro_Bool(const QString& name, bool flag) { Salvo_Registro_Bool_Clave(programKey(), name, flag); }

void Salvo_Registro_Bool_Clave(const QString& keyPath, const QString& name, bool flag) {
  (void)platform::registry().writeInteger(keyPath, name, flag ? 1u : 0u);
}

// ---- reading ----

QString Leo_Registro_Str(const QString& name) {
  auto& reg = platform::registry();
  const QString key = programKey();
  if (!reg.keyExists(key)) return {};
  return reg.readString(key, name);  // raises for a value that is not text
}

int Leo_Registro_Int(const QString& name) {
  auto& reg = platform::registry();
  const QString key = programKey();
  if (!reg.keyExists(key)) return 0;
  if (reg.valueType(key, name) == RegType::Integer) return static_cast<int>(reg.readInteger(key, name));
  // Missing or of another type: becomes DWORD 0.
  (void)reg.writeInteger(key, name, 0);
  return 0;
}

namespace {
// The DWORD value equals 1; a missing key or value, or one of another type,
// gives `fallback`.
bool dwordIsOne(const QString& key, const QString& name, bool fallback) {
  auto& reg = platform::registry();
  if (!reg.keyExists(key) || reg.valueType(key, name) != RegType::Integer) return fallback;
  return reg.readInteger(key, name) == 1u;
}
}  // namespace

bool Leo_Registro_Bool(const QString& name) { return dwordIsOne(programKey(), name, false); }

bool Modo_Debug() { return dwordIsOne(kMaker, QStringLiteral("DEBUG"), false); }

bool Usar_Stream() { return dwordIsOne(kMaker, QStringLiteral("USESTREAM"), true); }

// ---- folders ----

QString Doy_Dir_Windows() { return platform::windowsDir(); }

// TEMP, else the system temporary folder (TEMP is seldom set outside Windows).
QString Doy_Dir_Temp() { return platform::tempDir(); }

// ---- ini files ----

namespace funciones_internas {

QString baseNameOf(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  return name;
}

QString locateIni(const QString& iniFile, const QString& windowsDir) {
  QString path;
  if (!iniFile.isEmpty()) {
    path = iniFile;
    if (!QFileInfo::exists(path)) {
      const qsizetype slash = std::max(iniFile.lastIndexOf(u'/'), iniFile.lastIndexOf(u'\\'));
      path = windowsDir + u'/' + iniFile.mid(slash + 1);
    }
  } else {
    const QString name = Doy_Nombre_Exe() + QStringLiteral(".ini");
    path = QDir::currentPath() + u'/' + name;
    if (!QFileInfo::exists(path)) path = windowsDir + u'/' + name;
  }
  return QFileInfo(path).isFile() ? path : QString();
}

QString readIniValue(const QString& path, const QString& section, const QString& key, KeyPart keyPart) {
  const QStringList lines = platform::readTextLines(path);
  const QString header = UpperAscii(u'[' + section + u']');
  const QString wanted = UpperAscii(key);
  bool inSection = false;
  for (const QString& line : lines) {
    if (!inSection) {
      // The header as a whole: blanks around it make it another line.
      inSection = UpperAscii(line) == header;
      continue;
    }
    // Keys of later sections count too.
    QString part;
    if (keyPart == KeyPart::Trimmed) {
      part = Doy_Campo(line, 1, u'=', true);
    } else {
      // As Separo_Campos: a blank last field is not kept.
      QStringList fields = splitFields(line, u'=');
      if (!fields.isEmpty() && Trim(fields.last()).isEmpty()) fields.removeLast();
      part = fields.value(0);
    }
    if (UpperAscii(part) == wanted) return line.mid(wanted.size() + 1);
  }
  return {};
}

}  // namespace funciones_internas

using namespace funciones_internas;

namespace {
QString iniCacheKey(const QString& iniFile, const QString& section) {
  const QString base = iniFile.isEmpty() ? Doy_Nombre_Exe() : baseNameOf(iniFile);
  return kMaker + u'\\' + base + QStringLiteral("\\Ini\\") + section;
}
}  // namespace

QString Leo_Ini_Archivo(const QString& iniFile, const QString& section, const QString& key) {
  const QString path = locateIni(iniFile, Doy_Dir_Windows());
  return path.isEmpty() ? QString() : readIniValue(path, section, key, KeyPart::Trimmed);
}

QString Leo_Ini(const QString& iniFile, const QString& section, const QString& key) {
  auto& reg = platform::registry();
  const QString cache = iniCacheKey(iniFile, section);
  const bool cacheOpen = reg.createKey(cache);
  QString result;
  if (cacheOpen) {
    if (reg.valueExists(cache, key))
      result = reg.readString(cache, key);  // raises for a value that is not text
    else
      (void)reg.writeString(cache, key, QString());
  }
  if (result.isEmpty()) {
    result = Leo_Ini_Archivo(iniFile, section, key);
    if (cacheOpen && !result.isEmpty()) (void)reg.writeString(cache, key, result);
  }
  return result;
}

void Salvo_Ini(const QString& iniFile, const QString& section, const QString& key, const QString& value) {
  (void)platform::registry().writeString(iniCacheKey(iniFile, section), key, value);
}

// ---- the program's own reads of its settings ----

namespace {

// The values already said, for the registry in use: a timer that reads a
// setting every few seconds must not repeat its message each time.
struct Dichos {
  QMutex mutex;
  const platform::Registry* registro = nullptr;
  QSet<QString> valores;
};

Dichos& dichos() {
  static Dichos d;
  return d;
}

QString idValor(const QString& keyPath, const QString& name) { return UpperAscii(keyPath + u'\\' + name); }

}  // namespace

namespace funciones_internas {

void errorEnLaVentana(const QString& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    Mensaje_Error(text);
    return;
  }
  QMetaObject::invokeMethod(
      app, [text] { Mensaje_Error(text); }, Qt::QueuedConnection);
}

void sayWrongType(const QString& keyPath, const QString& name, bool expectsText) {
  const platform::Registry& reg = platform::registry();
  {
    Dichos& d = dichos();
    QMutexLocker lock(&d.mutex);
    if (d.registro != &reg) {
      d.registro = &reg;
      d.valores.clear();
    }
    if (d.valores.contains(idValor(keyPath, name))) return;
    d.valores.insert(idValor(keyPath, name));
  }
  QString texto = QStringLiteral("El valor \"") + name + QStringLiteral("\" de [HKEY_CURRENT_USER\\") + keyPath + u']';
  if (!reg.filePath().isEmpty()) texto += QStringLiteral(" en el archivo de configuración ") + reg.filePath();
  texto += expectsText ? QStringLiteral(" no es un texto") : QStringLiteral(" no es un número (dword)");
  texto += QStringLiteral("; se toma como si no estuviera hasta que se corrija.");
  funciones_internas::errorEnLaVentana(texto);
}

void readRight(const QString& keyPath, const QString& name) {
  Dichos& d = dichos();
  QMutexLocker lock(&d.mutex);
  if (d.registro == &platform::registry()) d.valores.remove(idValor(keyPath, name));
}

}  // namespace funciones_internas

QString Leo_Ajuste_Str(const QString& name) {
  try {
    QString valor = Leo_Registro_Str(name);
    readRight(programKey(), name);
    return valor;
  } catch (const platform::RegistryError&) {
    sayWrongType(programKey(), name, true);
    return {};
  }
}

QString Leo_Ajuste_Str_Clave(const QString& keyPath, const QString& name) {
  try {
    QString valor = platform::registry().readString(keyPath, name);
    readRight(keyPath, name);
    return valor;
  } catch (const platform::RegistryError&) {
    sayWrongType(keyPath, name, true);
    return {};
  }
}

QString Leo_Ajuste_Ini(const QString& iniFile, const QString& section, const QString& key) {
  try {
    QString valor = Leo_Ini(iniFile, section, key);
    readRight(iniCacheKey(iniFile, section), key);
    return valor;
  } catch (const platform::RegistryError&) {
    // A cached value that is not text counts as none: the file is read.
    sayWrongType(iniCacheKey(iniFile, section), key, true);
    return Leo_Ini_Archivo(iniFile, section, key);
  }
}
