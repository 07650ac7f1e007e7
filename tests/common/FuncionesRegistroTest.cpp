#include "common/Funciones.h"
#include "common/HttpCore.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using platform::RegType;
using platform::RegistryError;

namespace {

const QString kMaker = "Software\\Morlanext";
const QString kProgram = "Software\\Morlanext\\Trelvano";

// Every test starts with an empty registry of its own.
class FuncionesRegistro : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::setRegistry(std::make_unique<platform::Registry>()); }
  void TearDown() override { platform::setRegistry(std::move(previous_)); }
  platform::Registry& reg() { return platform::registry(); }

 private:
  std::unique_ptr<platform::Registry> previous_;
};

}  // namespace

TEST_F(FuncionesRegistro, ReadingWithTheProgramKeyAbsentCreatesNothing) {
  EXPECT_EQ(Leo_Registro_Str("IN"), "");
  EXPECT_EQ(Leo_Registro_Int("TIMER"), 0);
  EXPECT_FALSE(Leo_Registro_Bool("CHEQUEO"));
  EXPECT_FALSE(Modo_Debug());
  EXPECT_TRUE(Usar_Stream());
  EXPECT_FALSE(reg().keyExists(kMaker));
}

TEST_F(FuncionesRegistro, WritesAndReadsTypedValues) {
  Salvo_Registro_Str("IN", "/datos/entrada");
  Salvo_Registro_Bool("Chequeo", true);
  Salvo_Registro_Bool("Silencio", false);
  Salvo_Registro_Bool_Clave("Software\\Morlanext\\Proxy", "USAR", true);
  EXPECT_EQ(reg().readString(kProgram, "in"), "/datos/entrada");
  EXPECT_EQ(reg().valueType(kProgram, "CHEQUEO"), RegType::Integer);
  EXPECT_EQ(reg().readInteger(kProgram, "Silencio"), 0u);
  EXPECT_EQ(reg().readInteger("Software\\Morlanext\\Proxy", "usar"), 1u);

  EXPECT_EQ(Leo_Registro_Str("IN"), "/datos/entrada");
  EXPECT_EQ(Leo_Registro_Str("NADA"), "");
  EXPECT_TRUE(Leo_Registro_Bool("chequeo"));
  EXPECT_FALSE(Leo_Registro_Bool("Silencio"));
  EXPECT_FALSE(Leo_Registro_Bool("NADA"));
  EXPECT_FALSE(reg().valueExists(kProgram, "NADA"));  // the flag read writes nothing
}

TEST_F(FuncionesRegistro, WrongTypes) {
  reg().writeString(kProgram, "TIMER", "60");
  reg().writeInteger(kProgram, "FLAG", 1);
  reg().writeInteger(kProgram, "BIG", 0xFFFFFFFFu);

  // The flag read does not raise and leaves a text value alone.
  EXPECT_FALSE(Leo_Registro_Bool("TIMER"));
  EXPECT_EQ(reg().valueType(kProgram, "TIMER"), RegType::String);
  // The text read raises the registry's own error.
  try {
    Leo_Registro_Str("FLAG");
    ADD_FAILURE() << "no error";
  } catch (const RegistryError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'FLAG'");
  }
  // The integer read replaces a text value (and a missing one) by DWORD 0.
  EXPECT_EQ(Leo_Registro_Int("TIMER"), 0);
  EXPECT_EQ(reg().valueType(kProgram, "TIMER"), RegType::Integer);
  EXPECT_EQ(reg().readInteger(kProgram, "TIMER"), 0u);
  EXPECT_THROW(Leo_Registro_Str("TIMER"), RegistryError);
  EXPECT_EQ(Leo_Registro_Int("NUEVO"), 0);
  EXPECT_EQ(reg().readInteger(kProgram, "NUEVO"), 0u);
  EXPECT_EQ(Leo_Registro_Int("FLAG"), 1);
  EXPECT_EQ(Leo_Registro_Int("BIG"), -1);  // a DWORD read as a signed integer
}

TEST_F(FuncionesRegistro, DebugAndStreamSwitches) {
  const struct {
    const char* what;
    int dword;  // -1: stored as text "1"; -2: missing value
    bool debug, stream;
  } cases[] = {
      {"1", 1, true, true}, {"2", 2, false, false}, {"0", 0, false, false},
      {"text", -1, false, true}, {"missing", -2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reg().deleteKey(kMaker);
    reg().createKey(kMaker);
    if (c.dword >= 0) {
      reg().writeInteger(kMaker, "DEBUG", c.dword);
      reg().writeInteger(kMaker, "USESTREAM", c.dword);
    } else if (c.dword == -1) {
      reg().writeString(kMaker, "DEBUG", "1");
      reg().writeString(kMaker, "USESTREAM", "1");
    }
    EXPECT_EQ(Modo_Debug(), c.debug);
    EXPECT_EQ(Usar_Stream(), c.stream);
  }
}

TEST_F(FuncionesRegistro, AStoreThatCannotBeWrittenIsNotAnError) {
  const QString blocker = testenv::writeFile(testenv::tempDir() + "/file", "x");
  platform::setRegistry(std::make_unique<platform::Registry>(blocker + "/reg/user.reg"));
  EXPECT_NO_THROW(Salvo_Registro_Str("IN", "x"));
  EXPECT_NO_THROW(Salvo_Registro_Bool("F", true));
  EXPECT_NO_THROW(Leo_Registro_Int("T"));
}

// A PDF worker may read a setting: what it has to say is shown by the
// window's thread, never from the worker.
TEST_F(FuncionesRegistro, AWrongTypeReadOnAWorkerIsSaidOnTheWindowsThread) {
  struct Anoto : platform::ScriptedDialogs {
    QList<QThread*> hilos;
    void message(platform::DialogKind kind, const QString& text) override {
      hilos << QThread::currentThread();
      ScriptedDialogs::message(kind, text);
    }
  };
  auto propio = std::make_unique<Anoto>();
  Anoto& anoto = *propio;
  auto anterior = platform::setDialogs(std::move(propio));
  reg().writeInteger(kProgram, "PDF", 7);
  QString leido = "sin leer";
  std::thread hilo([&] { leido = Leo_Ajuste_Str("PDF"); });
  hilo.join();
  EXPECT_EQ(leido, "");
  EXPECT_TRUE(anoto.hilos.isEmpty());
  QCoreApplication::processEvents();
  ASSERT_EQ(anoto.hilos.size(), 1);
  EXPECT_EQ(anoto.hilos[0], QCoreApplication::instance()->thread());
  EXPECT_TRUE(anoto.messages(platform::DialogKind::Error).value(0).contains("\"PDF\"")) << anoto.calls().size();
  platform::setDialogs(std::move(anterior));
}

// The proxy's texts are settings like any other: one of the wrong type is
// said and read as missing, and the others still count.
TEST_F(FuncionesRegistro, AProxyTextOfTheWrongTypeIsReadAsMissing) {
  const QString proxy = "Software\\Morlanext\\Proxy";
  reg().writeString(proxy, "HOST", "proxy.local");
  reg().writeInteger(proxy, "PORT", 3128);
  reg().writeInteger(proxy, "USER", 5);
  reg().writeString(proxy, "PASS", "clave");
  testenv::dialogs().clear();
  const http::ProxySettings p = http::proxyFromRegistry();
  EXPECT_EQ(p.host, "proxy.local");
  EXPECT_EQ(p.port, 3128);
  EXPECT_EQ(p.user, "");
  EXPECT_EQ(p.password, "clave");
  const QStringList errores = testenv::dialogs().messages(platform::DialogKind::Error);
  ASSERT_EQ(errores.size(), 1);
  EXPECT_TRUE(errores[0].contains("\"USER\"")) << errores[0].toStdString();
  EXPECT_EQ(reg().valueType(proxy, "USER"), RegType::Integer);
}

TEST(FuncionesEntorno, NameVersionAndFolders) {
  EXPECT_EQ(Doy_Nombre_Exe(), "Trelvano");
  const auto v = platform::fileVersion();
  const QString all = QString("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
  const struct {
    int parts;
    QString text;
  } cases[] = {{0, ""}, {-2, ""}, {1, QString::number(v[0])}, {2, QString("%1.%2").arg(v[0]).arg(v[1])},
               {4, all}, {6, all}};
  for (const auto& c : cases) EXPECT_EQ(Doy_Version_Exe(c.parts), c.text) << c.parts;

  EXPECT_EQ(Doy_Dir_Windows(), qEnvironmentVariable("TRELVANO_WINDIR"));

  const QByteArray saved = qgetenv("TEMP");
  qputenv("TEMP", "/var/tmp/trelvano");
  EXPECT_EQ(Doy_Dir_Temp(), "/var/tmp/trelvano");
  qunsetenv("TEMP");
  EXPECT_EQ(Doy_Dir_Temp(), QDir::tempPath());  // not an empty folder name
  if (!saved.isNull()) qputenv("TEMP", saved);
}
