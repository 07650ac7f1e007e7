#pragma once
// Opening a document or a folder with the desktop's program for it.

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual bool open(const QString& path) = 0;     // "open"
  virtual bool explore(const QString& path) = 0;  // "explore" a folder
  // "open" on a program with its parameters: started on its own, not waited for.
  virtual bool openProgram(const QString& program, const QStringList& parameters);
};

class DesktopShell : public Shell {
 public:
  bool open(const QString& path) override;
  bool explore(const QString& path) override;
};

// Tests: remembers the calls, opens nothing.
class RecordingShell : public Shell {
 public:
  bool open(const QString& path) override { calls.append("open " + path); return true; }
  bool explore(const QString& path) override { calls.append("explore " + path); return true; }
  bool openProgram(const QString& program, const QStringList& parameters) override {
    calls.append("open " + program + (parameters.isEmpty() ? QString() : " " + parameters.join(' ')));
    return true;
  }
  QStringList calls;
};

Shell& shell();
std::unique_ptr<Shell> setShell(std::unique_ptr<Shell> s);

}  // namespace platform
