#include "common/Obj_Log_Sys.h"

#include "platform/CodePage.h"

void TLogFile::setActivo(bool value) {
  // Switching on always starts a fresh list.
  if (value) llog.clear();
  FActive = value;
}

void TLogFile::Log(const QString& texto) {
  if (!FActive || fFileName.isEmpty()) return;
  llog.append(texto);
  QStringList lines;
  for (const QString& entry : std::as_const(llog)) {
    const QStringList part = platform::splitLines(entry);
    lines << (part.isEmpty() ? QStringList{QString()} : part);
  }
  // A log that cannot be written never stops the work; the entry stays in the
  // list and goes out with the next save that succeeds.
  (void)platform::writeTextLinesAnsi(fFileName, lines);
}
