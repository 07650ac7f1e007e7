#pragma once
// The built program, for the tests that start it as an operator would.

#include "common/Funciones.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <grp.h>
#include <unistd.h>
#include <csignal>

namespace pasada {

inline QString Ejecutable() {
#ifdef TRELVANO_EXE
  return QStringLiteral(TRELVANO_EXE);
#else
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../app/trelvano");
#endif
}

// A copy of the built program in `dir`/bin with an empty database file beside
// it (the program's database is the file beside its executable), so that no
// two tests share one. Its path; empty when it could not be made.
inline QString CopioPrograma(const QString& dir) {
  if (!QDir().mkpath(dir + QStringLiteral("/bin")) || !QFile::copy(Ejecutable(), dir + QStringLiteral("/bin/trelvano")))
    return {};
  testenv::writeFile(dir + QStringLiteral("/bin/trelvano.db"), {});
  return dir + QStringLiteral("/bin/trelvano");
}

// Sets `p` to run `programa` without a display in `dir` on the settings file
// `registro`.
inline void PreparoPrograma(QProcess& p, const QString& programa, const QString& dir, const QString& registro) {
  QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
  entorno.insert(QStringLiteral("TRELVANO_REGISTRY"), registro);
  entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProgram(programa);
  p.setWorkingDirectory(dir);
  p.setProcessEnvironment(entorno);
}

// Starts `programa` without a display in `dir` on the settings file
// `registro`: its messages go to log.txt there. True once it runs.
inline bool ArrancoPrograma(QProcess& p, const QString& programa, const QString& dir, const QString& registro) {
  PreparoPrograma(p, programa, dir, registro);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start();
  return p.waitForStarted(10000);
}

// As ArrancoPrograma, with the program's standard error kept in `p` and the
// signals that end it at their defaults, whatever this process inherited.
// With `sinPrivilegios` a test run as root starts it as the user "nobody"
// (65534), to whom a file without permissions is unreadable as it is to any
// user; when that cannot be done it ends with status kSinCambioDeUsuario.
inline constexpr int kSinCambioDeUsuario = 126;
inline bool ArrancoConSalida(QProcess& p, const QString& programa, const QString& dir, const QString& registro,
                             bool sinPrivilegios = false) {
  PreparoPrograma(p, programa, dir, registro);
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setChildProcessModifier([sinPrivilegios] {
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
    if (sinPrivilegios && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(kSinCambioDeUsuario);
  });
  p.start();
  return p.waitForStarted(10000);
}

// Writes the settings file `registro` of a program a test starts: polling
// `in` every second, PDFs to `pdf` from the shipped template, the log on, the
// service at `servicio`.
inline void EscriboAjustes(const QString& registro, const QString& in, const QString& pdf, const QString& servicio) {
  auto anterior = platform::setRegistry(std::make_unique<platform::Registry>(registro));
  Salvo_Registro_Str(QStringLiteral("RUT"), QStringLiteral("214844360018"));
  Salvo_Registro_Str(QStringLiteral("IN"), in);
  Salvo_Registro_Str(QStringLiteral("PDF"), pdf);
  Salvo_Registro_Str(QStringLiteral("PLANTILLA"), testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3"));
  Salvo_Registro_Str(QStringLiteral("LOG"), QStringLiteral("SI"));
  Salvo_Registro_Str(QStringLiteral("CHEQUEO"), QStringLiteral("SI"));
  Salvo_Registro_Str(QStringLiteral("TIEMPO"), QStringLiteral("1"));
  Salvo_Registro_Str(QStringLiteral("URLSERVICIO"), servicio);
  platform::setRegistry(std::move(anterior));
}

}  // namespace pasada
