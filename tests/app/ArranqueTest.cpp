/*
 * Tests the program's start-up pieces: the main log, the settings kept in the registry, the choice
 * and opening of the database, the services wired into each program's envelope, Qt's translations
 * and the routing of warnings into log.txt. The log tests pin the line format, the single-byte
 * code page and what happens while the file cannot be written. The settings tests trace raw
 * registry text through trimming, defaults and limits to the values the program uses. The start-up
 * tests build a TPrograma on a temporary folder, call Arranco and then check the log, the dialogs
 * and the objects it wired.
 */
#include "app/Arranque.h"
#include "app/Programa.h"
#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"

#include "common/Funciones.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTranslator>
#include <QWidget>

#include <thread>

namespace {

// A fresh registry, dialogs and Windows folder for every test.
class ArranqueBase : public ::testing::Test {
 protected:
  // Each test gets an empty registry and no recorded dialogs, and TRELVANO_WINDIR points at an
  // empty temporary folder; the migration tests write Trelvano.ini into that folder.
  void SetUp() override {
    platform::setRegistry(std::make_unique<platform::Registry>());
    testenv::dialogs().clear();
    dir = testenv::tempDir();
    windows = dir + "/windows";
    QDir().mkpath(windows);
    qputenv("TRELVANO_WINDIR", windows.toLocal8Bit());
  }
  QString dir, windows;
};

// Reads a text setting, so the checks below stay short.
QString leo(const char* clave) { return Leo_Registro_Str(clave); }

// ---- main log ----

class LogPrincipal : public ArranqueBase {};

TEST_F(LogPrincipal, LinesOfTheRunInTheirFormatAndCodePage) {
  TLogPrincipal log(dir + "/log.txt");
  // A fixed clock makes every line's time stamp predictable, and the file already holding "old
  // run" shows that new lines are added after the old ones.
  log.setReloj([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
  testenv::writeFile(dir + "/log.txt", "old run\r\n");
  // A new log starts inactive: agregoLog returns false and leaves the file as it was.
  EXPECT_FALSE(log.agregoLog(1, "nada"));  // off: nothing written
  EXPECT_EQ(testenv::readFile(dir + "/log.txt"), "old run\r\n");
  log.setActivo(true);
  EXPECT_TRUE(log.agregoLog(1, "Cargo el Host: x"));
  EXPECT_TRUE(log.agregoLog(2, "Configuración"));
  EXPECT_TRUE(log.agregoLog(7, "otro"));
  // Level 1 is written as (Aviso), 2 as (Error) and any other number as empty brackets; the date
  // is day/month/year, lines end in CRLF and "ó" becomes the single byte 0xF3.
  EXPECT_EQ(testenv::readFile(dir + "/log.txt"),
            "05/03/2024 14:07:09 -> (Aviso) Cargo el Host: x\r\n"
            "05/03/2024 14:07:09 -> (Error) Configuraci\xf3n\r\n"
            "05/03/2024 14:07:09 -> () otro\r\n");
}

// The named levels write the very lines the log's numbers always wrote.
TEST_F(LogPrincipal, NamedLevelsWriteTheLinesOfTheirNumbers) {
  // Each case writes the same text through the enum overload and the integer overload into two
  // files and expects identical bytes; agregoLogSiempre writes even though setActivo was never
  // called.
  const struct {
    TNivelLog nivel;
    int numero;
    const char* palabra;
  } casos[] = {{TNivelLog::Aviso, 1, "Aviso"}, {TNivelLog::Error, 2, "Error"}, {TNivelLog::Ninguno, 0, ""}};
  const auto reloj = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.palabra);
    TLogPrincipal porNombre(dir + "/nombre.txt"), porNumero(dir + "/numero.txt");
    for (TLogPrincipal* log : {&porNombre, &porNumero}) log->setReloj(reloj);
    EXPECT_TRUE(porNombre.agregoLogSiempre(c.nivel, "Configuración"));
    EXPECT_TRUE(porNumero.agregoLogSiempre(c.numero, "Configuración"));
    EXPECT_EQ(testenv::readFile(dir + "/nombre.txt"),
              QByteArray("05/03/2024 14:07:09 -> (") + c.palabra + ") Configuraci\xf3n\r\n");
    EXPECT_EQ(testenv::readFile(dir + "/nombre.txt"), testenv::readFile(dir + "/numero.txt"));
    // Nivel gives the bracket word for a level, and an empty text for Ninguno.
    EXPECT_EQ(TLogPrincipal::Nivel(c.nivel), QString::fromLatin1(c.palabra));
  }
}

TEST_F(LogPrincipal, UnwritableFileNeverStopsTheCallerAndCatchesUpLater) {
  const QString ruta = dir + "/log.txt";
  QDir().mkpath(ruta);  // a folder where the file should be: it cannot be opened
  TLogPrincipal log(ruta);
  log.setActivo(true);
  // A failed write returns false without throwing and keeps the line in Pendientes.
  EXPECT_NO_THROW(EXPECT_FALSE(log.agregoLog(1, "uno")));
  EXPECT_FALSE(log.agregoLog(1, "dos"));
  EXPECT_EQ(log.Pendientes().size(), 2);
  QDir().rmdir(ruta);
  // Once the folder is gone, the next write puts the two waiting lines first and then its own,
  // giving three lines, oldest first.
  EXPECT_TRUE(log.agregoLog(1, "tres"));
  const QStringList lineas = platform::readTextLines(ruta);
  ASSERT_EQ(lineas.size(), 3);
  EXPECT_TRUE(lineas[0].endsWith("(Aviso) uno"));
  EXPECT_TRUE(lineas[2].endsWith("(Aviso) tres"));
  EXPECT_TRUE(log.Pendientes().isEmpty());
}

TEST_F(LogPrincipal, LinesWaitingForAnUnwritableFileStayBounded) {
  const QString ruta = dir + "/log.txt";
  QDir().mkpath(ruta);
  TLogPrincipal log(ruta);
  log.setActivo(true);
  // Worked count: the lines written are 0 to kMaxPendientes + 24, and the queue never holds more
  // than kMaxPendientes entries.
  const qsizetype n = TLogPrincipal::kMaxPendientes + 25;
  for (qsizetype i = 0; i < n; ++i) log.agregoLog(1, QString::number(i));
  EXPECT_EQ(log.Pendientes().size(), TLogPrincipal::kMaxPendientes);
  QDir().rmdir(ruta);
  EXPECT_TRUE(log.agregoLog(1, "fin"));
  const QStringList lineas = platform::readTextLines(ruta);
  ASSERT_EQ(lineas.size(), TLogPrincipal::kMaxPendientes + 1);
  EXPECT_TRUE(lineas[0].endsWith("(Error) Se perdieron 26 lineas del log mientras no se pudo escribir el archivo"))
      << lineas[0].toStdString();
  EXPECT_TRUE(lineas[1].endsWith("(Aviso) 26"));
  EXPECT_TRUE(lineas.last().endsWith("(Aviso) fin"));
  // Told once: the next line goes alone.
  EXPECT_TRUE(log.agregoLog(1, "otra"));
  EXPECT_EQ(platform::readTextLines(ruta).size(), TLogPrincipal::kMaxPendientes + 2);
}

// ---- settings ----

class Configuracion : public ArranqueBase {};

TEST_F(Configuracion, FirstRunCreatesOnlyMissingSettings) {
  // LOG and TIEMPO already exist before the migration, so it must keep their values and create
  // only the keys that are missing, RUT among them, as empty text.
  Salvo_Registro_Str("LOG", "SI");
  Salvo_Registro_Str("TIEMPO", "45");
  EXPECT_EQ(Migro_Configuracion(), TMigracion::Creada);
  for (const QString& c : Claves_Configuracion())
    EXPECT_TRUE(platform::registry().valueExists("Software\\Morlanext\\Trelvano", c)) << c.toStdString();
  EXPECT_EQ(leo("LOG"), "SI");
  EXPECT_EQ(leo("TIEMPO"), "45");
  EXPECT_EQ(leo("RUT"), "");
  // With CHEQUEO empty, Intervalo_Chequeo gives no value, so nothing is polled.
  EXPECT_FALSE(Intervalo_Chequeo());  // CHEQUEO empty: no polling
}

TEST_F(Configuracion, OldIniFileIsMigratedOnlyWhileRutIsEmpty) {
  // Ini values are trimmed (" /srv/pdf " becomes "/srv/pdf", " 30 " becomes "30"), the key
  // Plantilla is stored as PLANTILLA, and TIEMPO=30 seconds gives an interval of 30000 ms.
  testenv::writeFile(windows + "/Trelvano.ini",
                     "[CONFIG]\r\nPDF= /srv/pdf \r\nRUT=211111110012\r\nPlantilla=/srv/p/Factura.fr3\r\n"
                     "CHEQUEO=SI\r\nTIEMPO= 30 \r\nIN=/srv/in\r\n");
  EXPECT_EQ(Migro_Configuracion(), TMigracion::Migrada);
  EXPECT_EQ(leo("PDF"), "/srv/pdf");
  EXPECT_EQ(leo("RUT"), "211111110012");
  EXPECT_EQ(leo("PLANTILLA"), "/srv/p/Factura.fr3");
  EXPECT_EQ(leo("TIEMPO"), "30");
  EXPECT_EQ(leo("IN"), "/srv/in");
  EXPECT_EQ(Intervalo_Chequeo(), 30000);

  Salvo_Registro_Str("IN", "/otra");
  EXPECT_EQ(Migro_Configuracion(), TMigracion::Ninguna);  // RUT set: the ini file is ignored
  EXPECT_EQ(leo("IN"), "/otra");
}

TEST_F(Configuracion, PollingIntervalFromTheSettings) {
  // Only CHEQUEO exactly "SI" turns polling on; "si" does not. TIEMPO is taken in seconds after
  // trimming, and "$3C" is accepted as 60 s. Empty, zero, negative or non-numeric values give no
  // interval.
  struct {
    const char *chequeo, *tiempo;
    std::optional<int> ms;
  } casos[] = {{"SI", "60", 60000}, {"SI", " 60 ", 60000}, {"SI", "$3C", 60000}, {"SI", "abc", std::nullopt},
               {"SI", "", std::nullopt}, {"SI", "0", std::nullopt}, {"SI", "-5", std::nullopt},
               {"NO", "60", std::nullopt}, {"si", "60", std::nullopt}};
  for (const auto& c : casos) {
    Salvo_Registro_Str("CHEQUEO", c.chequeo);
    Salvo_Registro_Str("TIEMPO", c.tiempo);
    EXPECT_EQ(Intervalo_Chequeo(), c.ms) << c.chequeo << " " << c.tiempo;
  }
}

// Without them a start does nothing and says nothing: the values still
// empty are named, with the settings file that holds them.
TEST_F(Configuracion, MissingValuesAreNamedWithTheSettingsFile) {
  // Names are reported in the order IN, PDF, LOG, CHEQUEO, TIEMPO, and a value made only of spaces
  // counts as missing. TIEMPO is required only when CHEQUEO is "SI", so an empty CHEQUEO leaves it
  // out of the first two cases, and "NO" counts as a value that is set.
  struct {
    const char *in, *pdf, *log, *chequeo, *tiempo;
    const char* faltan;
  } casos[] = {{"", "", "", "", "", "IN, PDF, LOG, CHEQUEO"},
               {"/srv/in", " ", "SI", "", "", "PDF, CHEQUEO"},
               {"/srv/in", "/srv/pdf", "SI", "SI", "", "TIEMPO"},
               {"/srv/in", "/srv/pdf", "SI", "SI", "60", ""},
               {"/srv/in", "/srv/pdf", "NO", "NO", "", ""}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.faltan);
    Salvo_Registro_Str("IN", c.in);
    Salvo_Registro_Str("PDF", c.pdf);
    Salvo_Registro_Str("LOG", c.log);
    Salvo_Registro_Str("CHEQUEO", c.chequeo);
    Salvo_Registro_Str("TIEMPO", c.tiempo);
    EXPECT_EQ(Ajustes_Faltantes().join(", ").toStdString(), c.faltan);
    // The warning must contain the given settings file path and each missing name followed by "
    // ("; it is empty when nothing is missing.
    const QString aviso = Aviso_Ajustes_Faltantes("/home/u/.config/trelvano/registry.reg");
    if (*c.faltan == '\0') {
      EXPECT_TRUE(aviso.isEmpty()) << aviso.toStdString();
    } else {
      EXPECT_TRUE(aviso.contains("/home/u/.config/trelvano/registry.reg")) << aviso.toStdString();
      for (const QString& nombre : QString(c.faltan).split(", "))
        EXPECT_TRUE(aviso.contains(nombre + " (")) << aviso.toStdString();
    }
  }
}

TEST_F(Configuracion, NetworkSettingsWithTheirDefaults) {
  const QString clave = "Software\\Morlanext\\Trelvano";
  // A null entry leaves the key unwritten. Both times are read in seconds after trimming, so " 30
  // " gives 30000 ms, while empty, zero, negative or fractional text falls back to 10000 ms and
  // 60000 ms. "99999999" as the total also falls back to 60000, while "3" for the connection gives
  // 3000. Invalid certificates are accepted only for "SI" in any letter case, even with spaces
  // around it.
  struct {
    const char *conexion, *total, *certificados;
    int conexionMs, totalMs;
    bool acepto;
  } casos[] = {{nullptr, nullptr, nullptr, 10000, 60000, false}, {"", "", "", 10000, 60000, false},
               {"5", " 30 ", "NO", 5000, 30000, false},       {"0", "-1", "SI", 10000, 60000, true},
               {"abc", "1.5", " si ", 10000, 60000, true},    {"3", "99999999", "quizas", 3000, 60000, false}};
  for (const auto& c : casos) {
    // Each case starts from a fresh registry so a key written by an earlier case cannot be read by
    // the next.
    platform::setRegistry(std::make_unique<platform::Registry>());
    const auto pongo = [](const char* nombre, const char* valor) {
      if (valor) Salvo_Registro_Str(nombre, valor);
    };
    pongo("TIMEOUTCONEXION", c.conexion);
    pongo("TIMEOUTTOTAL", c.total);
    pongo("CERTIFICADOSINVALIDOS", c.certificados);
    const TAjustesRed a = Leo_Ajustes_Red();
    EXPECT_EQ(a.ConexionMs, c.conexionMs) << (c.conexion ? c.conexion : "(nada)");
    EXPECT_EQ(a.TotalMs, c.totalMs) << (c.total ? c.total : "(nada)");
    EXPECT_EQ(a.AceptoCertificadosInvalidos, c.acepto) << (c.certificados ? c.certificados : "(nada)");
    if (!c.conexion) {
      // Reading the network settings does not create the keys it finds missing.
      EXPECT_FALSE(platform::registry().valueExists(clave, "TIMEOUTCONEXION"));
    }
  }
  // A number where a text belongs counts as not set.
  platform::registry().writeInteger(clave, "TIMEOUTTOTAL", 5);
  EXPECT_EQ(Leo_Ajustes_Red().TotalMs, 60000);
}

TEST_F(Configuracion, ServiceAddressDefaultsToTheLoopbackSandbox) {
  // With nothing set, the loopback address is used; a set value is trimmed and loses its trailing
  // slash.
  EXPECT_EQ(Host_Servicio(), "http://127.0.0.1:8642/ws");
  Salvo_Registro_Str("URLSERVICIO", " http://10.0.0.1:9000/ws/ ");
  EXPECT_EQ(Host_Servicio(), "http://10.0.0.1:9000/ws");
}

TEST_F(Configuracion, TemplateFilesSortedByNameWithKindsAndDefault) {
  const QString p = dir + "/plantillas";
  // Only regular files ending in .fr3 are listed, so otro.txt and the folder carpeta.fr3 are
  // skipped.
  testenv::writeFile(p + "/111_A.fr3", "a");
  testenv::writeFile(p + "/B.fr3", "b");
  testenv::writeFile(p + "/112_C.fr3", "c");
  testenv::writeFile(p + "/otro.txt", "x");
  QDir().mkpath(p + "/carpeta.fr3");
  const QList<TPlantillaArchivo> l = Leo_Plantillas_Carpeta(p + "/B.fr3");
  ASSERT_EQ(l.size(), 3);
  // The list is sorted by file name, so "111_A.fr3" and "112_C.fr3" come before "B.fr3". The
  // prefix before the underscore becomes TipoDoc and is removed from Nombre, the file without a
  // prefix gets "112", Id is the position in the list, and PorDefecto marks the file named in the
  // given path.
  const char* tipos[] = {"111", "112", "112"};
  const char* nombres[] = {"A.fr3", "C.fr3", "B.fr3"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l[i].TipoDoc, tipos[i]) << i;
    EXPECT_EQ(l[i].Nombre, nombres[i]) << i;
    EXPECT_EQ(l[i].Id, i);
    EXPECT_EQ(l[i].PorDefecto, i == 2) << i;
  }
  EXPECT_EQ(l[1].Contenido, "c");
  // A folder that does not exist gives an empty list.
  EXPECT_TRUE(Leo_Plantillas_Carpeta(dir + "/no_existe/x.fr3").isEmpty());
  // Letter case counts for the default.
  EXPECT_FALSE(Leo_Plantillas_Carpeta(p + "/b.fr3")[2].PorDefecto);
}

// ---- start-up ----

class ArranqueDb : public ArranqueBase {};

TEST_F(ArranqueDb, UsesTheFileBesideTheExecutableWhenItExists) {
  const QString archivo = dir + "/Trelvano.db";
  {
    // The database file is created and closed inside this block, before the program opens it.
    DBConn c;
    TDBParameters p;
    p.Path = archivo;
    ASSERT_TRUE(c.Connect(p));
  }
  Salvo_Registro_Str("LOG", "SI");
  Salvo_Registro_Str("PDF", "/srv/pdf");
  TPrograma prog({archivo, "TRELVANO_SIN_DEFINIR"});
  prog.Log.setArchivo(dir + "/log.txt");
  ASSERT_TRUE(prog.Arranco());
  EXPECT_EQ(prog.Eleccion.origen, TEleccionBase::ArchivoExistente);
  EXPECT_TRUE(prog.Base.EsArchivo());
  EXPECT_EQ(prog.Migracion, TMigracion::Creada);
  EXPECT_EQ(prog.DirPdf(), "/srv/pdf");
  const QString log = platform::fromAnsi(testenv::readFile(dir + "/log.txt"));
  // For a file database the connection line is written with the (Error) word and an empty alias.
  EXPECT_TRUE(log.contains("(Error) Conecto a la base de datos en " + archivo + " alias: \r\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("(Aviso) Cargo el Host: http://127.0.0.1:8642/ws"));
  EXPECT_TRUE(log.contains("(Aviso) Cargo el directorio PDF: /srv/pdf"));
  // The service, the PDF folder and the template, one after the other.
  QStringList cargo;
  // Each line is cut down to the text between ") " and the first ':', so the order of the Cargo
  // lines can be compared.
  for (const QString& l : platform::splitLines(log)) cargo << l.section(") ", 1).section(':', 0, 0);
  EXPECT_EQ(cargo.indexOf("Cargo el directorio PDF"), cargo.indexOf("Cargo el Host") + 1) << log.toStdString();
  EXPECT_EQ(cargo.indexOf("Cargo la ruta de la plantilla"), cargo.indexOf("Cargo el Host") + 2) << log.toStdString();
  // The network settings keep their defaults and the first run adds none.
  EXPECT_TRUE(log.contains("(Aviso) Tiempos de red: conexion 10 s, total 60 s; certificados invalidos rechazados"));
  for (const char* n : {"TIMEOUTCONEXION", "TIMEOUTTOTAL", "CERTIFICADOSINVALIDOS"})
    EXPECT_FALSE(platform::registry().valueExists("Software\\Morlanext\\Trelvano", n)) << n;
}

TEST_F(ArranqueDb, CreatesTheFileWhenNeitherItNorTheDataSourceExists) {
  // The folder exists but the file does not, and no data source of that name exists, so the
  // start-up creates the file without showing any dialog.
  const QString archivo = dir + "/nuevo/Trelvano.db";
  QDir().mkpath(dir + "/nuevo");
  TPrograma prog({archivo, "TRELVANO_SIN_DEFINIR"});
  ASSERT_TRUE(prog.Arranco());
  EXPECT_EQ(prog.Eleccion.origen, TEleccionBase::ArchivoNuevo);
  EXPECT_TRUE(QFile::exists(archivo));
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

// The program's services go to its own envelope (the print step through the
// same wiring its own tests use); the process-wide sets are never filled, so
// nothing global calls into a program, alive or gone.
TEST_F(ArranqueDb, TheEnginesServicesBelongToTheProgramsEnvelope) {
  {
    // Inside the block, the program's envelope has every print callback and the configuration of
    // its own program; plantilla("101") is null here and doy_Tag("111") gives "eFact".
    TPrograma prog({dir + "/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
    ASSERT_TRUE(prog.Arranco());
    const TServiciosImpresion& i = prog.Sobre().ServiciosImpr;
    ASSERT_TRUE(i.doy_Nombre_Impr && i.doy_Nombre && i.plantilla && i.doy_QR);
    EXPECT_EQ(i.configuracion, &prog.efactConfig());
    EXPECT_EQ(i.plantilla("101"), nullptr);
    const TServiciosXmlEFactura& x = prog.Sobre().ServiciosXml;
    EXPECT_TRUE(x.monto_minimo_pesos && x.doy_Tag);
    EXPECT_EQ(x.doy_Tag("111"), "eFact");
    EXPECT_FALSE(ServiciosImpresion().plantilla || ServiciosImpresion().configuracion);
    EXPECT_FALSE(ServiciosXmlEFactura().monto_minimo_pesos || ServiciosXmlEFactura().doy_Tag);
  }
  // After the program is destroyed, the process-wide sets are still empty, just as they were while
  // it ran.
  const TServiciosImpresion& i = ServiciosImpresion();
  EXPECT_FALSE(i.doy_Nombre_Impr || i.doy_Nombre || i.plantilla || i.doy_QR);
  EXPECT_EQ(i.configuracion, nullptr);
  const TServiciosXmlEFactura& x = ServiciosXmlEFactura();
  EXPECT_FALSE(x.monto_minimo_pesos || x.doy_Tag);
}

// Two programs alive at once: each envelope's services reach its own
// configuration and its own database, never the other's.
TEST_F(ArranqueDb, TwoProgramsDoNotSeeEachOthersServices) {
  QDir().mkpath(dir + "/a");
  QDir().mkpath(dir + "/b");
  TPrograma a({dir + "/a/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
  TPrograma b({dir + "/b/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
  ASSERT_TRUE(a.Arranco());
  ASSERT_TRUE(b.Arranco());
  // The row is written only to a's database, so only a's doy_QR finds data for 111, A, 25, and b's
  // returns an empty array.
  QSqlQuery q(a.Base.Database());
  ASSERT_TRUE(q.exec("insert into DGI00007 (tipodoc,numero,serie,orden,txt1) values ('111',25,'A',1,'UVI=')"))
      << q.lastError().text().toStdString();
  EXPECT_EQ(a.Sobre().ServiciosImpr.doy_QR("111", "A", 25), QByteArray("QR"));
  EXPECT_EQ(b.Sobre().ServiciosImpr.doy_QR("111", "A", 25), QByteArray());
  EXPECT_EQ(a.Sobre().ServiciosImpr.configuracion, &a.efactConfig());
  EXPECT_EQ(b.Sobre().ServiciosImpr.configuracion, &b.efactConfig());
}

// An old ini file that is a folder cannot be read: it is said as an
// unreadable one is, and the program starts without it.
TEST_F(ArranqueDb, AnOldIniFileThatIsAFolderIsSaid) {
  const QString ini = windows + "/Trelvano.ini";
  // A folder named Trelvano.ini: the start-up still succeeds, shows exactly one error dialog with
  // this text, and RUT stays empty because nothing was migrated.
  ASSERT_TRUE(QDir().mkpath(ini));
  TPrograma prog({dir + "/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
  ASSERT_TRUE(prog.Arranco());
  const QStringList errores = testenv::dialogs().messages(platform::DialogKind::Error);
  ASSERT_EQ(errores.size(), 1) << errores.join("\n").toStdString();
  EXPECT_EQ(errores[0], QString::fromUtf8("No se pudo leer la configuración anterior: \"") + ini +
                            "\" es una carpeta, no un archivo. El programa sigue sin ella.");
  EXPECT_EQ(leo("RUT"), "");
}

TEST_F(ArranqueDb, DatabaseThatCannotOpenIsReportedAndEndsTheStartUp) {
  Salvo_Registro_Str("RUT", "211111110012");
  Salvo_Registro_Str("LOG", "SI");
  // The parent folders do not exist, so the file cannot be opened; Arranco returns false, and the
  // same text goes to the only error dialog and to the log as an (Error) line.
  const QString archivo = dir + "/no/existe/Trelvano.db";
  TPrograma prog({archivo, "TRELVANO_SIN_DEFINIR"});
  prog.Log.setArchivo(dir + "/log.txt");
  EXPECT_FALSE(prog.Arranco());
  // The alias is empty, which leaves two spaces before "Path:".
  const QString texto = "No se pudo conectar a la base de datos Alias:  Path: " + archivo;
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error), QStringList{texto});
  EXPECT_TRUE(platform::fromAnsi(testenv::readFile(dir + "/log.txt")).contains("(Error) " + texto));
}

// The data source "TRELVANO" is used when the file is missing (PostgreSQL
// through ODBC in the server run).
class ArranqueFuenteDb : public testenv::DbTest {};

TEST_P(ArranqueFuenteDb, UsesTheDataSourceWhenTheFileIsMissing) {
  // This fixture does not derive from ArranqueBase, so the registry is reset here. With the file
  // missing, the data source TRELVANO is chosen and no file is created.
  platform::setRegistry(std::make_unique<platform::Registry>());
  const QString dir = testenv::tempDir();
  TPrograma prog({dir + "/Trelvano.db", "TRELVANO"});
  ASSERT_TRUE(prog.Arranco());
  EXPECT_EQ(prog.Eleccion.origen, TEleccionBase::FuenteOdbc);
  EXPECT_EQ(prog.Eleccion.Parametros.Alias, "TRELVANO");
  EXPECT_FALSE(prog.Base.EsArchivo());
  EXPECT_FALSE(QFile::exists(dir + "/Trelvano.db"));
}
// This suite runs only against the PostgreSQL engine.
INSTANTIATE_TEST_SUITE_P(Postgres, ArranqueFuenteDb, ::testing::Values(testenv::Engine::Postgres));

}  // namespace

// ---- Qt's own texts and warnings ----

TEST(QtEnEspanol, QtsOwnButtonsSpeakSpanish) {
  QTranslator t;
  // The translator is installed for the whole application, so it is removed at the end to keep
  // other tests in their own language.
  ASSERT_TRUE(Cargo_Traducciones_Qt(t));
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Open);
  // The '&' mnemonic markers are removed before the texts are compared.
  const auto texto = [&](QMessageBox::StandardButton b) { return box.button(b)->text().remove('&'); };
  EXPECT_EQ(texto(QMessageBox::Yes), "Sí");
  EXPECT_EQ(texto(QMessageBox::No), "No");
  EXPECT_EQ(texto(QMessageBox::Cancel), "Cancelar");
  EXPECT_EQ(texto(QMessageBox::Open), "Abrir");
  QCoreApplication::removeTranslator(&t);
}

// Warnings of any part of the program (the report engine's among them) reach
// log.txt, from the window's thread and from a worker's.
TEST(AvisosAlLog, WarningsReachTheMainLog) {
  const QString ruta = testenv::tempDir() + "/log.txt";
  TLogPrincipal log(ruta);
  log.setActivo(true);
  {
    // While avisos lives, qWarning text from any thread is written to the log as an (Aviso) line;
    // once it is destroyed, "ya no" no longer reaches the file.
    TAvisosAlLog avisos(log);
    qWarning("Plantilla: se omitió un objeto de tipo TfrxChartView");
    std::thread([] { qWarning("desde otro hilo"); }).join();
    QCoreApplication::processEvents();
  }
  qWarning("ya no");
  const QString texto = platform::fromAnsi(testenv::readFile(ruta));
  EXPECT_TRUE(texto.contains("(Aviso) Plantilla: se omitió un objeto de tipo TfrxChartView")) << texto.toStdString();
  EXPECT_TRUE(texto.contains("(Aviso) desde otro hilo")) << texto.toStdString();
  EXPECT_FALSE(texto.contains("ya no"));
}

// Qt's own notes (a platform plugin's, a misused call's) are no news for the
// log: they still go to standard error, never to log.txt.
TEST(AvisosAlLog, QtsOwnNotesStayOutOfTheMainLog) {
  const QString ruta = testenv::tempDir() + "/log.txt";
  TLogPrincipal log(ruta);
  log.setActivo(true);
  {
    // Only the program's own warning may land in the file, as one single line; Qt's internal
    // messages raised in this block are left out.
    TAvisosAlLog avisos(log);
    qWarning("del programa");
    (void)QString(QStringLiteral("sin marcador")).arg(1);  // Qt: "QString::arg: Argument missing"
    QWidget w;
    w.setFixedSize(40, 30);
    w.show();  // the offscreen plugin: "does not support propagateSizeHints()"
    w.setFixedSize(50, 30);
    QCoreApplication::processEvents();
  }
  const QString texto = platform::fromAnsi(testenv::readFile(ruta));
  EXPECT_TRUE(texto.contains("(Aviso) del programa")) << texto.toStdString();
  EXPECT_FALSE(texto.contains("QString::arg")) << texto.toStdString();
  EXPECT_FALSE(texto.contains("propagateSizeHints")) << texto.toStdString();
  EXPECT_EQ(platform::splitLines(texto).size(), 1) << texto.toStdString();
}
