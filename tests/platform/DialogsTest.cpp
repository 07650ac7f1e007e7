#include "platform/Dialogs.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

namespace {

// What the process writes to standard error while it lives.
class ErrorEstandar {
 public:
  ErrorEstandar() : ruta_(testenv::tempDir() + "/stderr.txt") {
    std::fflush(stderr);
    guardado_ = ::dup(STDERR_FILENO);
    const int fd = ::open(QFile::encodeName(ruta_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~ErrorEstandar() { Restauro(); }
  QByteArray Texto() {
    Restauro();
    return testenv::readFile(ruta_);
  }

 private:
  void Restauro() {
    if (guardado_ < 0) return;
    std::fflush(stderr);
    ::dup2(guardado_, STDERR_FILENO);
    ::close(guardado_);
    guardado_ = -1;
  }
  QString ruta_;
  int guardado_ = -1;
};

}  // namespace

// Without a display a message is one line on standard error and in the log.
// A text that already begins with its kind's word (the CFE builder's "Error:
// ...") is not prefixed again; the carriage returns that separate a
// message's lines (the log keeps them) end lines with line feeds on a
// terminal, where a bare carriage return would write each line over the last.
TEST(HeadlessDialogs, OneLineEachWithItsKindOnceAndLineFeedsOnTheTerminal) {
  using platform::DialogKind;
  struct Caso {
    DialogKind tipo;
    QString texto;
    QByteArray terminal;
    QString log;
  };
  const Caso casos[] = {
      {DialogKind::Error, "No se pudo conectar", "Error: No se pudo conectar\n", "Error: No se pudo conectar"},
      {DialogKind::Error, "Error: El archivo supera el tamaño maximo",
       "Error: El archivo supera el tama\xc3\xb1o maximo\n", "Error: El archivo supera el tamaño maximo"},
      {DialogKind::Error, "Error : sin respuesta", "Error : sin respuesta\n", "Error : sin respuesta"},
      {DialogKind::Information, "Error : sin respuesta", "Informaci\xc3\xb3n: Error : sin respuesta\n",
       "Información: Error : sin respuesta"},
      {DialogKind::Error, "Errores: tres", "Error: Errores: tres\n", "Error: Errores: tres"},
      {DialogKind::Warning, "No se generaron los PDF:\r111A.pdf (a.txt)\r112A.pdf (b.txt)",
       "Advertencia: No se generaron los PDF:\n111A.pdf (a.txt)\n112A.pdf (b.txt)\n",
       "Advertencia: No se generaron los PDF:\r111A.pdf (a.txt)\r112A.pdf (b.txt)"},
      {DialogKind::Error, "uno\r\ndos\ntres", "Error: uno\ndos\ntres\n", "Error: uno\r\ndos\ntres"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto.toStdString());
    QStringList log;
    platform::HeadlessDialogs d([&log](const QString& l) { log << l; });
    ErrorEstandar error;
    d.message(c.tipo, c.texto);
    EXPECT_EQ(error.Texto().toStdString(), c.terminal.toStdString());
    EXPECT_EQ(log.join(u'|').toStdString(), c.log.toStdString());
  }
  // A question is answered No, and says so.
  QStringList log;
  platform::HeadlessDialogs d([&log](const QString& l) { log << l; });
  ErrorEstandar error;
  EXPECT_FALSE(d.question(DialogKind::Confirmation, "¿Continua?\rSe envia igual"));
  EXPECT_EQ(error.Texto().toStdString(),
            "Confirmaci\xc3\xb3n: \xc2\xbf"
            "Continua?\nSe envia igual -> No (sin pantalla)\n");
  EXPECT_EQ(log.join(u'|').toStdString(),
            "Confirmaci\xc3\xb3n: \xc2\xbf"
            "Continua?\rSe envia igual -> No (sin pantalla)");
}
