// The program as an operator runs it, with a settings file edited by hand
// where a value has another type than the program reads (a DWORD or bytes
// where a text belongs). The program starts, says once which value is wrong,
// reads it as missing and goes on working.

#include "Ejecutable.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kPrograma = QStringLiteral("Software\\Morlanext\\Trelvano");

QByteArray factura(int numero) {
  return "C~111~A~" + QByteArray::number(numero) +
         "~20240510~1~~~~UY~0~\r\n"
         "E~214844360018~Ferreteria del Puerto S.A.~El Puerto~1~Rambla 25 de Agosto 123~Montevideo~Montevideo\r\n"
         "R~2~UY~219999830019~~Constructora Norte~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n"
         "L~3~Taladro~2~Unid~150~300\r\n";
}

// One installation: its folders, its settings file and its copy of the
// program (the database is the file beside the executable).
class AjustesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(pasada::Ejecutable()).isExecutable()) << pasada::Ejecutable().toStdString();
    dir = testenv::tempDir();
    in = dir + "/entrada";
    pdf = dir + "/pdf";
    for (const QString& d : {in, pdf, dir + "/bin"}) ASSERT_TRUE(QDir().mkpath(d));
    programa = dir + "/bin/trelvano";
    ASSERT_TRUE(QFile::copy(pasada::Ejecutable(), programa));
    testenv::writeFile(dir + "/bin/trelvano.db", {});
    ASSERT_TRUE(servicio.start());
    registro = dir + "/registro.reg";
    platform::Registry r(registro);
    const std::pair<const char*, QString> valores[] = {
        {"RUT", "214844360018"},
        {"IN", in},
        {"PDF", pdf},
        {"PLANTILLA", testenv::sourceDir() + "/templates/CFE.fr3"},
        {"LOG", "SI"},
        {"CHEQUEO", "SI"},
        {"TIEMPO", "1"},
        {"URLSERVICIO", servicio.baseUrl() + "/ws"},
    };
    for (const auto& [nombre, valor] : valores) ASSERT_TRUE(r.writeString(kPrograma, nombre, valor));
  }

  void TearDown() override {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(10000);
    }
  }

  // Starts the program without a display: its messages go to log.txt.
  void Arranco() { ASSERT_TRUE(pasada::ArrancoPrograma(p, programa, dir, registro)); }

  QString Log() const { return QString::fromLatin1(testenv::readFile(dir + "/log.txt")); }

  // Waits, while the program runs, until `listo`; false when the program
  // ended first (or it never came).
  bool Espero(const std::function<bool()>& listo) {
    QElapsedTimer espera;
    espera.start();
    while (!listo()) {
      if (p.state() == QProcess::NotRunning || espera.elapsed() > 60000) return false;
      p.waitForFinished(50);
    }
    return p.state() == QProcess::Running;
  }

  std::string Estado() const {
    return ("estado " + QString::number(p.state()) + ", salida " + QString::number(p.exitCode()) + "\n" + Log())
        .toStdString();
  }

  sandbox::Server servicio;
  QString dir, in, pdf, programa, registro;
  QProcess p;
};

// LOG is read at start-up, the print flag at each pass: both wrong, the
// program starts, names each once and authorises the documents of two passes.
TEST_F(AjustesE2e, AWrongTypedValueIsNamedOnceAndTheProgramStartsAndSends) {
  {
    platform::Registry r(registro);
    ASSERT_TRUE(r.writeInteger(kPrograma, "LOG", 1));
    ASSERT_TRUE(r.writeInteger(kPrograma, "IGNORARCANTCERO", 0));
  }
  testenv::writeFile(in + "/f0001.txt", factura(1));
  Arranco();
  ASSERT_TRUE(Espero([&] { return QFileInfo::exists(in + "/f0001.pro"); })) << Estado();
  testenv::writeFile(in + "/f0002.txt", factura(2));
  ASSERT_TRUE(Espero([&] { return QFileInfo::exists(in + "/f0002.pro"); })) << Estado();

  const QString log = Log();
  EXPECT_EQ(log.count("El valor \"LOG\" de [HKEY_CURRENT_USER\\" + kPrograma + "]"), 1) << log.toStdString();
  EXPECT_EQ(log.count("El valor \"IGNORARCANTCERO\" de [HKEY_CURRENT_USER\\" + kPrograma + "]"), 1)
      << log.toStdString();
  EXPECT_TRUE(log.contains("en el archivo de configuración " + registro)) << log.toStdString();
  EXPECT_EQ(servicio.answered().size(), 2);
  EXPECT_EQ(testenv::readFile(pdf + "/111A0000000001.pdf").left(5), "%PDF-");
}

// IN is read at every pass: each pass says there is no input folder, the
// wrong type is said once.
TEST_F(AjustesE2e, AWrongTypedInputFolderIsNamedOnceAndEveryPassGoesOn) {
  ASSERT_TRUE(platform::Registry(registro).writeInteger(kPrograma, "IN", 1));
  Arranco();
  const QString sinEntrada = "No fue configurado el directorio de entrada (IN)";
  ASSERT_TRUE(Espero([&] { return Log().count(sinEntrada) >= 3; })) << Estado();
  const QString log = Log();
  EXPECT_EQ(log.count("El valor \"IN\" de [HKEY_CURRENT_USER\\" + kPrograma + "]"), 1) << log.toStdString();
  EXPECT_TRUE(log.contains("no es un texto")) << log.toStdString();
}

// TIEMPO holds bytes: the program starts with the timer off, and says why.
TEST_F(AjustesE2e, AWrongTypedIntervalIsNamedAndTheProgramStaysUp) {
  {
    platform::Registry r(registro);
    ASSERT_TRUE(r.deleteValue(kPrograma, "TIEMPO"));
  }
  QString texto = QString::fromUtf8(testenv::readFile(registro));
  texto.replace("\"RUT\"=", "\"TIEMPO\"=hex:31,00\r\n\"RUT\"=");
  testenv::writeFile(registro, texto.toUtf8());
  Arranco();
  ASSERT_TRUE(Espero([&] { return Log().contains("El valor \"TIEMPO\""); })) << Estado();
  EXPECT_FALSE(p.waitForFinished(500)) << Estado();
  EXPECT_FALSE(Log().contains("Generando envios")) << Log().toStdString();
}

// A settings file kept in the ANSI code page, as Windows tools write it: the
// program reads its folder with an accented name, sends from it, and its own
// writes leave every other value as it was, in the file's encoding.
TEST_F(AjustesE2e, AnAnsiSettingsFileIsReadAndKeptAsItWasWritten) {
  const QString carpeta = dir + QString::fromUtf8("/entrada_año");
  ASSERT_TRUE(QDir().mkpath(carpeta));
  QString texto = QString::fromUtf8(testenv::readFile(registro));
  texto.replace("Windows Registry Editor Version 5.00", "REGEDIT4");
  texto.replace("\"IN\"=\"" + in + "\"", "\"IN\"=\"" + carpeta + "\"");
  texto.replace("\"RUT\"=", QString::fromUtf8("\"NOTA\"=\"Facturación\"\r\n\"RUT\"="));
  testenv::writeFile(registro, platform::toAnsi(texto));
  testenv::writeFile(carpeta + "/f0001.txt", factura(1));
  Arranco();
  ASSERT_TRUE(Espero([&] { return QFileInfo::exists(carpeta + "/f0001.pro"); })) << Estado();
  EXPECT_EQ(servicio.answered().size(), 1);
  const QByteArray archivo = testenv::readFile(registro);
  // The program wrote to it (the proxy settings it creates on first use).
  EXPECT_TRUE(archivo.contains("[HKEY_CURRENT_USER\\Software\\Morlanext\\Proxy]")) << archivo.toStdString();
  EXPECT_TRUE(archivo.contains(platform::toAnsi("\"IN\"=\"" + carpeta + "\"\r\n"))) << archivo.toStdString();
  EXPECT_TRUE(archivo.contains("\"NOTA\"=\"Facturaci\xF3n\"\r\n")) << archivo.toStdString();
  EXPECT_FALSE(QFileInfo::exists(registro + ".bak"));
}

// A settings file saved with CR alone at each line's end, as some editors
// save it: the program reads every value, sends, and its own writes keep them.
TEST_F(AjustesE2e, ASettingsFileWithLinesEndingInCrAloneIsReadWhole) {
  QByteArray texto = testenv::readFile(registro);
  texto.replace("\r\n", "\r");
  testenv::writeFile(registro, texto);
  testenv::writeFile(in + "/f0001.txt", factura(1));
  Arranco();
  ASSERT_TRUE(Espero([&] { return QFileInfo::exists(in + "/f0001.pro"); })) << Estado();
  EXPECT_EQ(servicio.answered().size(), 1);
  EXPECT_FALSE(Log().contains("no se pudieron leer")) << Log().toStdString();
  p.kill();
  p.waitForFinished(10000);
  platform::Registry r(registro);
  EXPECT_TRUE(r.problems().isEmpty()) << r.problems().join(" | ").toStdString();
  for (const char* nombre : {"RUT", "IN", "PDF", "LOG", "URLSERVICIO"})
    EXPECT_FALSE(r.readString(kPrograma, nombre).isEmpty()) << nombre;
  EXPECT_EQ(r.readString(kPrograma, "IN"), in);
}

// A file written in UTF-8 but for one stray byte is read as Windows-1252:
// the program says so once at start-up (one line of log.txt, with no word
// of skipped lines, as none was), and goes on working.
TEST_F(AjustesE2e, AUtf8SettingsFileWithAStrayByteIsSaidOnceAtStartUp) {
  QString texto = QString::fromUtf8(testenv::readFile(registro));
  texto.replace("\"RUT\"=", QString::fromUtf8("\"NOTA\"=\"Compañía\"\r\n\"OTRA\"=\"x\"\r\n\"RUT\"="));
  QByteArray bytes = texto.toUtf8();
  bytes.replace("\"OTRA\"=\"x\"", "\"OTRA\"=\"\xF3\"");
  testenv::writeFile(registro, bytes);
  testenv::writeFile(in + "/f0001.txt", factura(1));
  Arranco();
  ASSERT_TRUE(Espero([&] { return QFileInfo::exists(in + "/f0001.pro"); })) << Estado();
  const QString alArrancar = Log();
  EXPECT_TRUE(alArrancar.left(alArrancar.indexOf("Generando envios")).contains("parece escrito en UTF-8"))
      << alArrancar.toStdString();
  EXPECT_TRUE(alArrancar.contains("línea 16")) << alArrancar.toStdString();
  EXPECT_EQ(alArrancar.count("parece escrito en UTF-8"), 1) << alArrancar.toStdString();
  EXPECT_FALSE(alArrancar.contains("no se pudieron leer")) << alArrancar.toStdString();
  // Not again at later passes.
  testenv::writeFile(in + "/f0002.txt", factura(2));
  ASSERT_TRUE(Espero([&] { return QFileInfo::exists(in + "/f0002.pro"); })) << Estado();
  EXPECT_EQ(Log().count("parece escrito en UTF-8"), alArrancar.count("parece escrito en UTF-8")) << Log().toStdString();
}

}  // namespace
