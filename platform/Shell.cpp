#include "platform/Shell.h"

#include "platform/Replaceable.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace platform {

bool Shell::openProgram(const QString& program, const QStringList& parameters) {
  return QProcess::startDetached(program, parameters);
}

bool DesktopShell::open(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopShell::explore(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {
constinit Replaceable<Shell> installed;
}  // namespace

Shell& shell() {
  return installed.get([] { return std::make_unique<DesktopShell>(); });
}

std::unique_ptr<Shell> setShell(std::unique_ptr<Shell> s) { return installed.replace(std::move(s)); }

}  // namespace platform
