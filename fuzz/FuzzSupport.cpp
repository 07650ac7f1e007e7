/*
 * Prepares a process for the fuzz targets. inicio forces Qt onto the offscreen platform, mutes its
 * logging, builds one static QGuiApplication, and creates a temporary folder that is deleted at
 * exit. It then points the Windows folder, TEMP and registry-file variables into that folder and
 * installs the registry and silent dialogs. carpeta works only after inicio, and falla reports a
 * failed check and ends the process.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

// Every question is answered "no", so a path that asks always takes the refusing branch.
class DialogosMudos : public platform::Dialogs {
 public:
  void message(platform::DialogKind, const QString&) override {}
  bool question(platform::DialogKind, const QString&) override { return false; }
  void textWindow(const QString&, const QStringList&) override {}
};

QTemporaryDir* gCarpeta = nullptr;

}  // namespace

void inicio(int* argc, char*** argv) {
  // Qt picks its platform plugin when the application object is built, so this must come before
  // the QGuiApplication below.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own warnings about odd input would drown libFuzzer's output.
  qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
  static QGuiApplication app(*argc, *argv);
  gCarpeta = new QTemporaryDir(QStringLiteral("/tmp/trelvano-fuzz-XXXXXX"));
  if (!gCarpeta->isValid()) falla("no temporary folder", gCarpeta->errorString());
  // The folder is heap-allocated and freed here, so its contents are removed when the process
  // exits normally.
  std::atexit([] { delete gCarpeta; });
  qputenv("TRELVANO_WINDIR", gCarpeta->path().toLocal8Bit());
  qputenv("TEMP", gCarpeta->path().toLocal8Bit());
  qputenv("TRELVANO_REGISTRY", (gCarpeta->path() + QStringLiteral("/registry.reg")).toLocal8Bit());
  platform::setRegistry(std::make_unique<platform::Registry>());
  platform::setDialogs(std::make_unique<DialogosMudos>());
}

// Dereferences gCarpeta, which is null until inicio has run.
QString carpeta() { return gCarpeta->path(); }

void falla(const char* que, const QString& detalle) {
  std::fprintf(stderr, "==FUZZ== %s\n%s\n", que, detalle.toLocal8Bit().constData());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
