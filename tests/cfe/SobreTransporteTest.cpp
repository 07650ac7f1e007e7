// The envelope's transport alone, against the loopback service: how each post
// ends, told by its result, with and without the debug steps.

#include "cfe/efactura_transporte.h"
#include "platform/CodePage.h"
#include "support/SandboxFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>

#include <optional>

namespace {

class SobreTransporte : public testenv::SandboxTest {
 protected:
  void SetUp() override {
    testenv::SandboxTest::SetUp();
    testenv::dialogs().clear();
  }
};

TEST_F(SobreTransporte, EachEndingOfAPostIsToldByItsResult) {
  struct Caso {
    const char* nombre;
    bool caido;                 // the service answers 500
    std::optional<bool> debug;  // debug mode, with the folder (true) or without it (false)
    QList<bool> respuestas;     // the debug questions' answers
    TEstadoEnvio estado;
    bool procesar;
    bool conError;  // Respuesta.xml could not be written
    int pedidos;
  };
  const Caso casos[] = {
      {"answered", false, std::nullopt, {}, TEstadoEnvio::Respondido, true, false, 1},
      {"service failing", true, std::nullopt, {}, TEstadoEnvio::Fallido, false, false, 1},
      {"debug, first question No", false, true, {false}, TEstadoEnvio::Cancelado, false, false, 0},
      {"debug, second question No", false, true, {true, false}, TEstadoEnvio::Respondido, false, false, 1},
      {"debug, both Yes", false, true, {true, true}, TEstadoEnvio::Respondido, true, false, 1},
      {"debug without its folder", false, false, {true}, TEstadoEnvio::Respondido, false, true, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sandbox.setMode(c.caido ? sandbox::Mode::Http500 : sandbox::Mode::Normal);
    sandbox.clearRequests();
    testenv::dialogs().clear();
    for (bool r : c.respuestas) testenv::dialogs().pushAnswer(r);
    QString dirDebug = QDir(testenv::tempDir()).filePath(QStringLiteral("dgi"));
    if (c.debug == true) QDir().mkpath(dirDebug);

    const TResultadoEnvio r = TTransporteSobre::Envio(
        {QStringLiteral("<EnvioCFE/>")}, sandbox.baseUrl() + "/DGIX.exe/EDoc", dirDebug, c.debug.has_value());
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(r.Procesar, c.procesar);
    EXPECT_EQ(r.ErrorDepuracion.isEmpty(), !c.conError) << r.ErrorDepuracion.toStdString();
    EXPECT_EQ(sandbox.requests().size(), c.pedidos);
    // Only an answer that came is handed back: the service's own error form here.
    EXPECT_EQ(r.Respuesta.contains(QLatin1String("<ErrorCode>")), c.estado == TEstadoEnvio::Respondido)
        << r.Respuesta.toStdString();
    EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Information).size(), c.caido ? 1 : 0);
    if (c.debug == true && c.estado == TEstadoEnvio::Respondido) {
      EXPECT_EQ(platform::splitLines(platform::fromAnsi(testenv::readFile(QDir(dirDebug).filePath("Respuesta.xml")))),
                r.Lineas());
    }
  }
}

}  // namespace
