#include "common/Funciones.h"
#include "common/Obj_Ini_Config.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using platform::RegistryError;

namespace {

const QByteArray kIni =
    "; settings\r\n"
    "RUT=antes\r\n"
    "[General]\r\n"
    "RUT=2150\r\n"
    "Puerto = 5\r\n"
    "Espacios=  x  \r\n"
    " Sangria=y\r\n"
    "Nombre=Compa\xF1\xED" "a\r\n"
    "[otra]\r\n"
    "Clave=valor\r\n"
    "Flag=SI\r\n"
    "Flag2=si\r\n"
    "Flag3=SI \r\n"
    "[Ultima] \r\n"
    "Tarde=si\r\n";

// The ini files live in the process's current and Windows folders, shared by
// every test: each test writes its own and removes them again.
class Ini : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::setRegistry(std::make_unique<platform::Registry>());
    removeAll();
  }
  void TearDown() override {
    removeAll();
    platform::setRegistry(std::move(previous_));
  }
  static QString cwd(const QString& name) { return QDir::currentPath() + "/" + name; }
  static QString win(const QString& name) { return Doy_Dir_Windows() + "/" + name; }
  static void removeAll() {
    for (const char* n : {"Trelvano.ini", "Otro.ini"}) {
      QFile::remove(cwd(n));
      QFile::remove(win(n));
    }
  }
  platform::Registry& reg() { return platform::registry(); }

 private:
  std::unique_ptr<platform::Registry> previous_;
};

}  // namespace

TEST_F(Ini, ReadsValuesByTheirFixedPosition) {
  testenv::writeFile(cwd("Trelvano.ini"), kIni);
  const struct {
    const char* section;
    const char* key;
    QString trimmedKey;    // Leo_Ini_Archivo
    QString untrimmedKey;  // Leo_Config_Ini
  } cases[] = {
      {"GENERAL", "rut", "2150", "2150"},
      {"General", "Puerto", "= 5", ""},  // blanks around "=" still match a trimmed key part
      {"General", "Espacios", "  x  ", "  x  "},  // the value is not trimmed
      {"General", "Sangria", "=y", ""},
      {"General", "Nombre", QString::fromUtf16(u"Compañía"), QString::fromUtf16(u"Compañía")},
      {"OTRA", "clave", "valor", "valor"},      // a lower-case header matches
      {"General", "Clave", "valor", "valor"},   // keys of later sections count
      {"Ultima", "Tarde", "", ""},              // a header with a trailing blank does not
      {"otra", "RUT", "", ""},                  // nothing before the header counts
      {"General", "Falta", "", ""},
      {"Nada", "RUT", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(Leo_Ini_Archivo("", c.section, c.key), c.trimmedKey);
    EXPECT_EQ(Leo_Config_Ini("", c.section, c.key), c.untrimmedKey);
  }
}

TEST_F(Ini, LocatesTheFileInTheCurrentThenTheWindowsFolder) {
  // None anywhere.
  EXPECT_EQ(Leo_Ini_Archivo("", "General", "RUT"), "");
  EXPECT_EQ(Leo_Ini("", "General", "RUT"), "");
  // The executable's ini in the Windows folder, until one is in the current folder.
  testenv::writeFile(win("Trelvano.ini"), "[General]\nRUT=windows\n");
  EXPECT_EQ(Leo_Ini_Archivo("", "General", "RUT"), "windows");
  testenv::writeFile(cwd("Trelvano.ini"), "[General]\nRUT=actual\n");
  EXPECT_EQ(Leo_Ini_Archivo("", "General", "RUT"), "actual");
  // A named file not in the current folder is looked for by its file name in
  // the Windows folder.
  testenv::writeFile(win("Otro.ini"), "\xEF\xBB\xBF[S]\nK=\xC3\xB1u\n");  // UTF-8 with a BOM
  EXPECT_EQ(Leo_Ini_Archivo("Otro.ini", "S", "K"), QString::fromUtf16(u"ñu"));
  EXPECT_EQ(Leo_Ini_Archivo("no/existe/Otro.ini", "S", "K"), QString::fromUtf16(u"ñu"));
  EXPECT_EQ(Leo_Config_Ini("Otro.ini", "S", "K"), QString::fromUtf16(u"ñu"));
  const QString elsewhere = testenv::writeFile(testenv::tempDir() + "/Otro.ini", "[S]\nK=propio\n");
  EXPECT_EQ(Leo_Ini_Archivo(elsewhere, "S", "K"), "propio");
  EXPECT_EQ(Leo_Ini_Archivo("Falta.ini", "S", "K"), "");
}

TEST_F(Ini, CachedValueWinsOverTheFile) {
  const QString cache = "Software\\Morlanext\\Trelvano\\Ini\\General";
  testenv::writeFile(cwd("Trelvano.ini"), "[General]\nRUT=2150\n");
  EXPECT_EQ(Leo_Ini("", "General", "RUT"), "2150");
  EXPECT_EQ(reg().readString(cache, "RUT"), "2150");

  testenv::writeFile(cwd("Trelvano.ini"), "[General]\nRUT=9999\nNUEVO=1\n");
  EXPECT_EQ(Leo_Ini("", "General", "RUT"), "2150");         // cached
  EXPECT_EQ(Leo_Ini_Archivo("", "General", "RUT"), "9999");  // the file itself

  // A value not in the file is cached empty, which sends later reads back to the file.
  EXPECT_EQ(Leo_Ini("", "General", "FALTA"), "");
  EXPECT_TRUE(reg().valueExists(cache, "FALTA"));
  testenv::writeFile(cwd("Trelvano.ini"), "[General]\nFALTA=ahora\n");
  EXPECT_EQ(Leo_Ini("", "General", "FALTA"), "ahora");

  // Salvo_Ini writes the cache only.
  Salvo_Ini("", "General", "RUT", "editado");
  EXPECT_EQ(Leo_Ini("", "General", "RUT"), "editado");
  EXPECT_EQ(Leo_Ini_Archivo("", "General", "RUT"), "");

  // Another ini file has its own cache key, named after it.
  testenv::writeFile(win("Otro.ini"), "[S]\nK=v\n");
  EXPECT_EQ(Leo_Ini("dir/Otro.ini", "S", "K"), "v");
  EXPECT_EQ(reg().readString("Software\\Morlanext\\Otro\\Ini\\S", "K"), "v");

  // A cached value of another type raises.
  reg().writeInteger(cache, "NUM", 3);
  EXPECT_THROW(Leo_Ini("", "General", "NUM"), RegistryError);
}

TEST_F(Ini, OverridesFallBackToTheIniFile) {
  testenv::writeFile(cwd("Trelvano.ini"), kIni);
  const QString cfg = "Software\\Morlanext\\TRELVANO\\CFG\\OTRA";

  // No override key: the ini text, a flag only for exactly "SI".
  EXPECT_EQ(Leo_Config_Str("OTRA", "Clave"), "valor");
  EXPECT_TRUE(Leo_Config_Bool("OTRA", "Flag"));
  EXPECT_FALSE(Leo_Config_Bool("OTRA", "Flag2"));
  EXPECT_FALSE(Leo_Config_Bool("OTRA", "Flag3"));
  EXPECT_FALSE(Leo_Config_Bool("OTRA", "Falta"));

  // The key present: its values win; an empty or missing text goes to the
  // file, a missing flag is false whatever the file says.
  reg().createKey(cfg);
  EXPECT_EQ(Leo_Config_Str("OTRA", "Clave"), "valor");
  EXPECT_FALSE(Leo_Config_Bool("OTRA", "Flag"));
  reg().writeString(cfg, "Clave", "");
  EXPECT_EQ(Leo_Config_Str("OTRA", "Clave"), "valor");
  reg().writeString(cfg, "Clave", "registro");
  EXPECT_EQ(Leo_Config_Str("OTRA", "Clave"), "registro");
  reg().writeInteger(cfg, "Flag", 1);
  reg().writeInteger(cfg, "Flag2", 2);
  EXPECT_TRUE(Leo_Config_Bool("OTRA", "Flag"));
  EXPECT_FALSE(Leo_Config_Bool("OTRA", "Flag2"));

  // Values of the wrong type raise.
  EXPECT_THROW(Leo_Config_Str("OTRA", "Flag"), RegistryError);
  EXPECT_THROW(Leo_Config_Bool("OTRA", "Clave"), RegistryError);
}

TEST(IniCampos, SeparoCamposAndDoyCampoConfig) {
  const struct {
    QString text;
    QStringList fields;
  } cases[] = {
      {"a~b~c", {"a", "b", "c"}},
      {"a~b~", {"a", "b"}},  // a blank last field is not kept
      {"a~~", {"a", ""}},
      {"a~ ~ ", {"a", " "}},
      {"\"x~y\"~z", {"x~y", "z"}},
      {"\"x|y\"", {"x", "y"}},
      {"", {}},
      {"  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Separo_Campos(c.text, u'~'), c.fields) << c.text.toStdString();

  QStringList list{"previo"};
  Separo_Campos(list, "a~b", u'~');
  EXPECT_EQ(list, (QStringList{"previo", "a", "b"}));  // appended, not cleared

  EXPECT_EQ(Doy_Campo_Config("a~ b ~c", 2, u'~', true), "b");
  EXPECT_EQ(Doy_Campo_Config("a~ b ~c", 2, u'~', false), " b ");
  EXPECT_EQ(Doy_Campo_Config("a~b~", 3, u'~', false), "");
  EXPECT_EQ(Doy_Campo_Config("a~b", 0, u'~', false), "");
  EXPECT_EQ(Doy_Campo_Config("", 1, u'~', false), "");
}

// The program's own reads of its settings: a value of another type than the
// one read is said once, by name, and read as missing, so a file edited by
// hand never stops the program. Said again only once it was right in between.
TEST_F(Ini, ProgramReadsSayAWrongTypeOnceByNameAndReadItAsMissing) {
  testenv::writeFile(cwd("Trelvano.ini"), kIni);
  const QString programa = "Software\\Morlanext\\Trelvano";
  const QString proxy = "Software\\Morlanext\\Proxy";
  const QString cfg = "Software\\Morlanext\\TRELVANO\\CFG\\OTRA";
  const QString cache = "Software\\Morlanext\\Trelvano\\Ini\\General";
  reg().createKey(cfg);
  struct Caso {
    const char* que;
    QString clave, nombre;
    bool texto;  // the read takes text; else a DWORD
    std::function<QString()> leo;
    QString faltante;  // what it reads with the value missing
    QString bueno;     // a right value, and what it reads then
  } casos[] = {
      {"program key", programa, "LOG", true, [] { return Leo_Ajuste_Str("LOG"); }, "", "SI"},
      {"another key", proxy, "HOST", true, [&] { return Leo_Ajuste_Str_Clave(proxy, "HOST"); }, "", "proxy.local"},
      {"override text", cfg, "Clave", true, [] { return Leo_Ajuste_Config_Str("OTRA", "Clave"); }, "valor", "registro"},
      {"override flag", cfg, "Flag", false,
       [] { return QString(Leo_Ajuste_Config_Bool("OTRA", "Flag") ? "SI" : "NO"); }, "NO", "SI"},
      {"ini cache", cache, "RUT", true, [] { return Leo_Ajuste_Ini(QString(), "General", "RUT"); }, "2150", "cacheado"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    const auto malo = [&] {
      if (c.texto)
        reg().writeInteger(c.clave, c.nombre, 1);
      else
        reg().writeString(c.clave, c.nombre, "1");
    };
    const auto errores = [] { return testenv::dialogs().messages(platform::DialogKind::Error); };
    testenv::dialogs().clear();
    malo();
    EXPECT_EQ(c.leo(), c.faltante);
    ASSERT_EQ(errores().size(), 1);
    const QString texto = errores()[0];
    EXPECT_TRUE(texto.contains("El valor \"" + c.nombre + "\" de [HKEY_CURRENT_USER\\" + c.clave + "]"))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(c.texto ? "no es un texto" : "no es un número (dword)")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("se toma como si no estuviera")) << texto.toStdString();
    // Every later read of it is quiet, and none rewrites it.
    EXPECT_EQ(c.leo(), c.faltante);
    EXPECT_EQ(errores().size(), 1);
    EXPECT_EQ(reg().valueType(c.clave, c.nombre), c.texto ? platform::RegType::Integer : platform::RegType::String);

    if (c.texto)
      reg().writeString(c.clave, c.nombre, c.bueno);
    else
      reg().writeInteger(c.clave, c.nombre, 1);
    EXPECT_EQ(c.leo(), c.bueno);
    malo();
    EXPECT_EQ(c.leo(), c.faltante);
    EXPECT_EQ(errores().size(), 2);
  }
}
