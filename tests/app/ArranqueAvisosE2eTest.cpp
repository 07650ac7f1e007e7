// What start-up says on screen (through the dialogs) instead of only in the
// log: a configured template that cannot be used, and lines of the settings
// file that were skipped. Either way the program starts and documents are
// still authorised and registered.

#include "Ejecutable.h"
#include "PasadaFixture.h"

#include "common/Funciones.h"
#include "common/ImpQuery.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

namespace {

using platform::DialogKind;

class ArranqueAvisosE2e : public pasada::ConEntorno<> {
 protected:
  int Registrados() {
    TImpQuery q(e.programa->Base);
    q.SQL() = QStringList{"select count(*) from DGI00002"};
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

TEST_F(ArranqueAvisosE2e, TemplateThatCannotBeUsedIsShownAndDocumentsStillGo) {
  struct Caso {
    const char* que;
    QByteArray contenido;  // empty: the file is not there
    bool carpeta;          // a folder of that name
    const char* razon;
  } casos[] = {
      {"missing", {}, false, "el archivo no existe."},
      {"a folder", {}, true, "no es un archivo."},
      {"not a template", "esto no es una plantilla", false, "no es una plantilla válida ("},
      {"cut short", "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage", false, "no es una plantilla válida ("},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    e.Preparo();
    const QString plantilla = e.dir + "/plantillas/CFE.fr3";
    QDir().mkpath(e.dir + "/plantillas");
    if (c.carpeta) QDir().mkpath(plantilla);
    if (!c.contenido.isEmpty()) testenv::writeFile(plantilla, c.contenido);
    Salvo_Registro_Str("PLANTILLA", plantilla);
    e.CopioMuestras({"efactura_111.txt", "cfe_efactura_111.xml"});
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));

    const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
    ASSERT_FALSE(errores.isEmpty());
    EXPECT_TRUE(errores[0].startsWith("No se puede usar la plantilla " + plantilla + ": " + QString::fromUtf8(c.razon)))
        << errores[0].toStdString();
    EXPECT_TRUE(errores[0].contains("sin PDF")) << errores[0].toStdString();
    EXPECT_TRUE(e.TextoLog().contains("(Error) No se puede usar la plantilla " + plantilla)) << e.TextoLog().toStdString();

    const auto antes = e.servicio.answered().size();
    e.Envio();
    EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.pro efactura_111.pro") << e.TextoLog().toStdString();
    EXPECT_EQ(e.servicio.answered().size() - antes, 2);
    EXPECT_TRUE(QDir(e.pdf).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Registrados(), 2);
    e.Cierro();
  }
}

// A template with a feature the engine skips: the program (with Qt's
// warnings routed as start-up routes them) writes the engine's note to
// log.txt in a normal run, not only to stderr; the PDF is still written.
TEST_F(ArranqueAvisosE2e, EngineNotesOnSkippedFeaturesReachLogTxt) {
  QString plantilla = QString::fromUtf8(testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3"));
  const qsizetype titulo = plantilla.indexOf("<TfrxReportTitle");
  ASSERT_GT(titulo, 0);
  const qsizetype finTitulo = plantilla.indexOf('>', titulo) + 1;
  plantilla.insert(finTitulo, "<TfrxChartView Name=\"Grafico1\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\"/>");
  const QString ruta = e.dir + "/plantillas/CFE.fr3";
  testenv::writeFile(ruta, plantilla.toUtf8());
  Salvo_Registro_Str("PLANTILLA", ruta);
  e.CopioMuestras({"efactura_111.txt"});
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  TAvisosAlLog avisos(e.programa->Log);
  e.Envio();
  EXPECT_TRUE(e.TextoLog().contains("(Aviso) Template: TfrxChartView")) << e.TextoLog().toStdString();
  EXPECT_EQ(testenv::readFile(e.pdf + "/111A0000001203.pdf").left(5), "%PDF-");
}

TEST_F(ArranqueAvisosE2e, GoodTemplateAndGoodSettingsSayNothing) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  EXPECT_TRUE(testenv::dialogs().calls().empty()) << testenv::dialogs().messages(DialogKind::Error).join("\n").toStdString();
}

// A settings file broken by hand: the program starts with every good value,
// and the lines it skipped are named by number on screen and in the log.
TEST_F(ArranqueAvisosE2e, BadSettingsLinesAreShownByNumberAndTheRestIsRead) {
  const QString reg = e.dir + "/registry.reg";
  const QString k = "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\n";
  const auto valor = [](const char* nombre, const QString& v) {
    QString t = v;
    t.replace("\\", "\\\\");
    return QString("\"%1\"=\"%2\"\n").arg(nombre, t);
  };
  const QString texto = "Windows Registry Editor Version 5.00\n\n" + k + valor("RUT", "214844360018") +
                        valor("IN", e.in) + "\"PDF\"=\"sin cerrar\n" + valor("PDF", e.pdf) +
                        valor("PLANTILLA", Leo_Registro_Str("PLANTILLA")) + "LOG=SI\n" + valor("LOG", "SI") +
                        valor("URLSERVICIO", Leo_Registro_Str("URLSERVICIO"));
  testenv::writeFile(reg, texto.toUtf8());
  platform::setRegistry(std::make_unique<platform::Registry>(reg));
  e.CopioMuestras({"efactura_111.txt"});
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));

  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  ASSERT_EQ(errores.size(), 1);
  EXPECT_TRUE(errores[0].startsWith("El archivo de configuración " + reg + " tiene que revisarse")) << errores[0].toStdString();
  EXPECT_TRUE(errores[0].contains("línea 6: texto sin cerrar")) << errores[0].toStdString();
  EXPECT_TRUE(errores[0].contains("línea 9: no es una clave ni un valor")) << errores[0].toStdString();
  EXPECT_TRUE(
      errores[0].endsWith("Las líneas que no se pudieron leer se ignoraron y quedan en el archivo tal como "
                          "están, para que se corrijan."))
      << errores[0].toStdString();
  EXPECT_TRUE(e.TextoLog().contains("línea 9")) << e.TextoLog().toStdString();

  e.Envio();
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "efactura_111.pro") << e.TextoLog().toStdString();
  EXPECT_EQ(Registrados(), 1);
  EXPECT_EQ(testenv::readFile(e.pdf + "/111A0000001203.pdf").left(5), "%PDF-");
}

// Waits until `listo` holds or the program ends; whether it holds.
bool Espero(QProcess& p, const std::function<bool()>& listo) {
  QElapsedTimer t;
  t.start();
  while (!listo() && p.state() != QProcess::NotRunning && t.elapsed() < 30000) p.waitForFinished(50);
  return listo();
}

// The old ini file that a first start migrates cannot be read: the program
// says so (on screen, which is its log and standard error without a display)
// and goes on without the migration, instead of ending on the exception. The
// same file read for the PDF step's overrides holds nothing: each document is
// still registered and printed, and the pass goes on.
TEST_F(ArranqueAvisosE2e, AnUnreadableOldIniFileIsSaidAndTheProgramGoesOn) {
  // Folders any user may use: the program runs as "nobody" when the test is
  // root, who reads every file.
  QTemporaryDir raiz;
  ASSERT_TRUE(raiz.isValid());
  const QString bin = raiz.path() + "/bin", windows = raiz.path() + "/windows", trabajo = raiz.path() + "/trabajo";
  const QString in = trabajo + "/entrada", pdf = trabajo + "/pdf", registro = raiz.path() + "/registro.reg";
  const auto todos = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  for (const QString& d : {raiz.path(), bin, windows, trabajo, in, pdf}) {
    ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(QFile::setPermissions(d, todos));
  }
  ASSERT_TRUE(QFile::copy(pasada::Ejecutable(), bin + "/trelvano"));
  const QString ini = testenv::writeFile(windows + "/Trelvano.ini", "[CONFIG]\r\nRUT=211111110012\r\nIN=/srv/in\r\n");
  ASSERT_TRUE(QFile::setPermissions(ini, QFile::Permissions()));
  // Every setting but RUT, which makes the start migrate the old file.
  pasada::EscriboAjustes(registro, in, pdf, e.servicio.baseUrl() + "/ws");
  {
    auto anterior = platform::setRegistry(std::make_unique<platform::Registry>(registro));
    Salvo_Registro_Str("RUT", "");
    platform::setRegistry(std::move(anterior));
  }
  ASSERT_TRUE(QFile::setPermissions(registro, todos & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
  ASSERT_TRUE(QFile::copy(pasada::Muestra("efactura_111.txt"), in + "/efactura_111.txt"));

  const QByteArray windowsAntes = qgetenv("TRELVANO_WINDIR");
  qputenv("TRELVANO_WINDIR", windows.toLocal8Bit());
  QProcess p;
  const bool arranco = pasada::ArrancoConSalida(p, bin + "/trelvano", trabajo, registro, true);
  qputenv("TRELVANO_WINDIR", windowsAntes);
  ASSERT_TRUE(arranco);
  const QString log = trabajo + "/log.txt";
  const bool enviado = Espero(p, [&] { return QFileInfo::exists(in + "/efactura_111.pro"); });
  if (p.state() == QProcess::NotRunning && p.exitCode() == pasada::kSinCambioDeUsuario)
    GTEST_SKIP() << "the program cannot be started as another user here";
  EXPECT_TRUE(enviado) << platform::fromAnsi(testenv::readFile(log)).toStdString();
  EXPECT_EQ(p.state(), QProcess::Running) << p.exitCode();
  if (p.state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
  }

  const QString error = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_FALSE(error.contains("terminate called")) << error.toStdString();
  const QString texto = platform::fromAnsi(testenv::readFile(log));
  for (const QString& dicho : {error, texto}) {
    const qsizetype desde = dicho.indexOf("Error: No se pudo leer la configuración anterior");
    EXPECT_GE(desde, 0) << dicho.toStdString();
    EXPECT_TRUE(dicho.mid(desde).section('\n', 0, 0).contains(ini)) << dicho.toStdString();
  }
  EXPECT_TRUE(texto.contains("(Error) Error: No se pudo leer")) << texto.toStdString();
  EXPECT_FALSE(texto.contains("El envio se detuvo")) << texto.toStdString();
  EXPECT_EQ(testenv::readFile(pdf + "/111A0000001203.pdf").left(5), "%PDF-") << texto.toStdString();
}

// A start without a display says on standard error which settings file it
// reads and which values it still needs; one that has them says nothing of
// it. Either way it then runs until it is told to end.
TEST_F(ArranqueAvisosE2e, AHeadlessStartNamesItsSettingsFileAndTheValuesItStillNeeds) {
  struct Caso {
    const char* que;
    std::function<void(const QString& registro)> ajustes;
    QStringList faltan;
  };
  const Caso casos[] = {
      {"first start", [](const QString&) {}, {"IN", "PDF", "LOG", "CHEQUEO"}},
      {"polling without a time",
       [&](const QString& registro) {
         pasada::EscriboAjustes(registro, e.in, e.pdf, e.servicio.baseUrl() + "/ws");
         auto anterior = platform::setRegistry(std::make_unique<platform::Registry>(registro));
         Salvo_Registro_Str("TIEMPO", "");
         platform::setRegistry(std::move(anterior));
       },
       {"TIEMPO"}},
      {"every value set",
       [&](const QString& registro) { pasada::EscriboAjustes(registro, e.in, e.pdf, e.servicio.baseUrl() + "/ws"); },
       {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    const QString dir = testenv::tempDir();
    const QString registro = dir + "/config/registry.reg";
    QDir().mkpath(dir + "/config");
    QDir().mkpath(dir + "/bin");
    ASSERT_TRUE(QFile::copy(pasada::Ejecutable(), dir + "/bin/trelvano"));
    c.ajustes(registro);
    QProcess p;
    ASSERT_TRUE(pasada::ArrancoConSalida(p, dir + "/bin/trelvano", dir, registro));
    QByteArray error;
    // Its signals are heeded once its database is open (the message, if any,
    // comes before it heeds them).
    Espero(p, [&] {
      error += p.readAllStandardError();
      return QFileInfo(dir + "/bin/trelvano.db").size() > 0 &&
             (c.faltan.isEmpty() || error.contains(c.faltan.last().toLatin1() + " ("));
    });
    EXPECT_EQ(p.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    error += p.readAllStandardError();
    const QString texto = QString::fromLocal8Bit(error);
    if (c.faltan.isEmpty()) {
      EXPECT_FALSE(texto.contains("La configuracion se lee de")) << texto.toStdString();
      continue;
    }
    EXPECT_TRUE(texto.contains("La configuracion se lee de " + registro)) << texto.toStdString();
    const QString faltan = texto.section("lo que hace:", 1).section("\n\n", 0, 0);
    QStringList nombres;
    for (const QString& l : faltan.split('\n', Qt::SkipEmptyParts))
      if (l.startsWith("  ")) nombres << l.trimmed().section(' ', 0, 0);
    EXPECT_EQ(nombres, c.faltan) << texto.toStdString();
  }
}

}  // namespace
