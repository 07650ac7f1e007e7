/*
 * Reads settings from a per-section registry override key, falling back to the executable's ini
 * file, and splits delimited text into fields. Leo_Config_Str takes a non-empty override text over
 * the ini value, while Leo_Config_Bool lets the mere presence of the override key decide. The
 * Ajuste variants catch what those raise, report it once and fall back. Doy_Campo_Config picks one
 * field, counted from 1, of what Separo_Campos splits.
 */
#include "common/Obj_Ini_Config.h"

#include "common/Funciones.h"
#include "common/Funciones_Internas.h"
#include "platform/Environment.h"
#include "platform/Registry.h"

#include <QMutex>
#include <QSet>

using namespace funciones_internas;

namespace {

// This unit's own Windows-folder query.
QString Doy_Dir_Windows_Config() { return platform::windowsDir(); }

QString overrideKey(const QString& section) {
  return QStringLiteral("Software\\Morlanext\\") + UpperAscii(Doy_Nombre_Exe()) + QStringLiteral("\\CFG\\") +
         section;
}

// An ini file that cannot be read is said once, on the window's thread, and
// taken as holding nothing: the work that asked goes on.
void digoIlegible(const QString& motivo) {
  // The set of reasons already shown lives for the whole process; each distinct reason is shown
  // once.
  static QMutex mutex;
  static QSet<QString> dichos;
  {
    QMutexLocker lock(&mutex);
    if (dichos.contains(motivo)) return;
    dichos.insert(motivo);
  }
  // Shown outside the lock, so a slow message never holds up other threads.
  funciones_internas::errorEnLaVentana(QStringLiteral("No se pudo leer el archivo de configuración: ") + motivo +
                                       QStringLiteral(". Se toma como si no tuviera valores."));
}

QString leoIni(const QString& section, const QString& key) {
  try {
    return Leo_Config_Ini(QString(), section, key);
  } catch (const std::runtime_error& e) {
    digoIlegible(QString::fromUtf8(e.what()));
    // Empty reads as a missing value.
    return {};
  }
}

}  // namespace

QString Leo_Config_Ini(const QString& iniFile, const QString& section, const QString& key) {
  const QString path = locateIni(iniFile, Doy_Dir_Windows_Config());
  return path.isEmpty() ? QString() : readIniValue(path, section, key, KeyPart::Untrimmed);
}

QString Leo_Config_Str(const QString& section, const QString& key) {
  auto& reg = platform::registry();
  const QString cfg = overrideKey(section);
  QString result;
  if (reg.keyExists(cfg) && reg.valueExists(cfg, key)) result = reg.readString(cfg, key);
  // An empty override falls back to the ini file.
  return result.isEmpty() ? Leo_Config_Ini(QString(), section, key) : result;
}

bool Leo_Config_Bool(const QString& section, const QString& key) {
  auto& reg = platform::registry();
  const QString cfg = overrideKey(section);
  // With the override key present the ini file is not consulted.
  if (reg.keyExists(cfg)) return reg.valueExists(cfg, key) && reg.readInteger(cfg, key) == 1u;
  // Exact and case-sensitive: "si" is false.
  return Leo_Config_Ini(QString(), section, key) == QLatin1String("SI");
}

QString Leo_Ajuste_Config_Str(const QString& section, const QString& key) {
  try {
    QString valor = Leo_Config_Str(section, key);
    readRight(overrideKey(section), key);
    return valor;
  } catch (const platform::RegistryError&) {
    sayWrongType(overrideKey(section), key, true);
    // A wrong-typed override reads only the ini file, leaving the registry out.
    return leoIni(section, key);
  } catch (const std::runtime_error&) {
    return leoIni(section, key);
  }
}

bool Leo_Ajuste_Config_Bool(const QString& section, const QString& key) {
  try {
    const bool valor = Leo_Config_Bool(section, key);
    readRight(overrideKey(section), key);
    return valor;
  } catch (const platform::RegistryError&) {
    sayWrongType(overrideKey(section), key, false);
    // Here the ini file is not consulted: the flag is false.
    return false;
  } catch (const std::runtime_error&) {
    return leoIni(section, key) == QLatin1String("SI");
  }
}

void Separo_Campos(QStringList& list, const QString& text, QChar separator) {
  QStringList fields = splitFields(text, separator);
  // Only the last field is dropped when blank (spaces count as blank); blank fields before it
  // stay, so field positions hold.
  if (!fields.isEmpty() && Trim(fields.last()).isEmpty()) fields.removeLast();
  list << fields;
}

QStringList Separo_Campos(const QString& text, QChar separator) {
  QStringList list;
  Separo_Campos(list, text, separator);
  return list;
}

QString Doy_Campo_Config(const QString& text, int index, QChar separator, bool trim) {
  if (text.isEmpty() || index < 1) return {};
  // value() answers empty past the end, so an index beyond the fields gives "".
  const QString field = Separo_Campos(text, separator).value(index - 1);
  return trim ? Trim(field) : field;
}
