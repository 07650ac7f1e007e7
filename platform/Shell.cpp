#include "platform/Shell.h"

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
std::unique_ptr<Shell>& instance() {
  static std::unique_ptr<Shell> s;
  return s;
}
}  // namespace

Shell& shell() {
  auto& s = instance();
  if (!s) s = std::make_unique<DesktopShell>();
  return *s;
}

std::unique_ptr<Shell> setShell(std::unique_ptr<Shell> s) {
  auto old = std::move(instance());
  instance() = std::move(s);
  return old;
}

}  // namespace platform
