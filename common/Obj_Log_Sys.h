#pragma once
// A small line log: every entry rewrites the whole file with the lines logged
// since the log was last switched on.

#include <QString>
#include <QStringList>

class TLogFile {
 public:
  TLogFile() = default;
  void Log(const QString& texto);
  bool Activo() const { return FActive; }
  void setActivo(bool value);
  const QString& FileName() const { return fFileName; }
  void setFileName(const QString& value) { fFileName = value; }
  const QStringList& Lines() const { return llog; }

 private:
  QStringList llog;
  QString fFileName;
  bool FActive = false;
};
