#include "platform/Environment.h"

#include "platform/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {
QString& exeOverride() {
  static QString name;
  return name;
}
QString stripTrailingSeparators(QString p) {
  while (p.size() > 1 && (p.endsWith(u'/') || p.endsWith(u'\\'))) p.chop(1);
  return p;
}
}  // namespace

QString exePath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString exeBaseName() {
  if (!exeOverride().isEmpty()) return exeOverride();
  return QFileInfo(exePath()).completeBaseName();
}

void setExeBaseName(const QString& name) { exeOverride() = name; }

std::array<int, 4> fileVersion() {
  return {TRELVANO_VERSION_1, TRELVANO_VERSION_2, TRELVANO_VERSION_3, TRELVANO_VERSION_4};
}

QString configDir() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  const QString dir = base + QStringLiteral("/trelvano");
  QDir().mkpath(dir);
  return dir;
}

QString windowsDir() {
  const QString env = qEnvironmentVariable("TRELVANO_WINDIR");
  return stripTrailingSeparators(env.isEmpty() ? configDir() : env);
}

QString tempDir() {
  const QString env = qEnvironmentVariable("TEMP");
  return env.isEmpty() ? stripTrailingSeparators(QDir::tempPath()) : env;
}

}  // namespace platform
