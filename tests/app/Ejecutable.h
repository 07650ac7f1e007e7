#pragma once
// The built program, for the tests that start it as an operator would.

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace pasada {

inline QString Ejecutable() {
#ifdef TRELVANO_EXE
  return QStringLiteral(TRELVANO_EXE);
#else
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../app/trelvano");
#endif
}

// Starts `programa` without a display in `dir` on the settings file
// `registro`: its messages go to log.txt there. True once it runs.
inline bool ArrancoPrograma(QProcess& p, const QString& programa, const QString& dir, const QString& registro) {
  QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
  entorno.insert(QStringLiteral("TRELVANO_REGISTRY"), registro);
  entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProgram(programa);
  p.setWorkingDirectory(dir);
  p.setProcessEnvironment(entorno);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start();
  return p.waitForStarted(10000);
}

}  // namespace pasada
