#pragma once
// A small line log: every entry rewrites the whole file with the lines logged
// to it since a log naming that file was last switched on.
//
// Copies of a log (the document's of its envelope's, a PDF worker's of the
// document's) and other logs naming the same file all add to one list per
// file, kept for the whole process and guarded by a lock: lines logged from
// several objects or threads are each written once, each thread's in order.

#include <QString>
#include <QStringList>

#include <memory>

class TLogFile {
 public:
  TLogFile() = default;
  // Does nothing unless active and given a file name; a file that cannot be
  // written is never an error (its lines go out with the next save).
  void Log(const QString& texto);
  bool Activo() const { return FActive; }
  // Switching on starts the file's list over, also when already on.
  void setActivo(bool value);
  const QString& FileName() const { return fFileName; }
  void setFileName(const QString& value);
  // The entries kept for the file this log names.
  QStringList Lines() const;

 private:
  struct Archivo;
  static std::shared_ptr<Archivo> archivoDe(const QString& nombre);
  std::shared_ptr<Archivo> fArchivo;  // the list of fFileName, shared by every log naming it
  QString fFileName;
  bool FActive = false;
};
