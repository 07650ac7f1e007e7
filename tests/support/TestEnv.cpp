#include "support/TestEnv.h"

#include "platform/Environment.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace testenv {

namespace {
platform::ScriptedDialogs* g_dialogs = nullptr;
std::unique_ptr<QTemporaryDir> g_root;
int g_counter = 0;
}  // namespace

platform::ScriptedDialogs& dialogs() { return *g_dialogs; }

QString tempDir() {
  const QString dir = g_root->path() + QStringLiteral("/t%1").arg(++g_counter);
  QDir().mkpath(dir);
  return dir;
}

QString sourceDir() {
  const QString env = qEnvironmentVariable("TRELVANO_SOURCE_DIR");
  return env.isEmpty() ? QStringLiteral(TRELVANO_SOURCE_DIR) : env;
}

QString dataPath(const QString& relative) { return sourceDir() + QStringLiteral("/tests/data/") + relative; }

QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) ADD_FAILURE() << "cannot write " << path.toStdString();
  f.write(bytes);
  return path;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void setUpProcess() {
  g_root = std::make_unique<QTemporaryDir>();
  const QString win = g_root->path() + QStringLiteral("/windows");
  const QString cwd = g_root->path() + QStringLiteral("/cwd");
  QDir().mkpath(win);
  QDir().mkpath(cwd);
  qputenv("TRELVANO_WINDIR", win.toLocal8Bit());
  QDir::setCurrent(cwd);
  platform::setExeBaseName(QStringLiteral("Trelvano"));
  platform::setRegistry(std::make_unique<platform::Registry>());
  auto d = std::make_unique<platform::ScriptedDialogs>();
  g_dialogs = d.get();
  platform::setDialogs(std::move(d));
}

}  // namespace testenv

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Numbers are printed with the default locale's separators: no test depends on the machine's.
  QLocale::setDefault(QLocale::c());
  ::testing::InitGoogleTest(&argc, argv);
  testenv::setUpProcess();
  return RUN_ALL_TESTS();
}
