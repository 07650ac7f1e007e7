#pragma once
// The built program, for the tests that start it as an operator would.

#include <QCoreApplication>
#include <QString>

namespace pasada {

inline QString Ejecutable() {
#ifdef TRELVANO_EXE
  return QStringLiteral(TRELVANO_EXE);
#else
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../app/trelvano");
#endif
}

}  // namespace pasada
