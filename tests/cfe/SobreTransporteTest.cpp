// The envelope's transport alone, against the loopback service: how each post
// ends, told by its result, with and without the debug steps.

#include "cfe/cfe.h"
#include "cfe/efactura_transporte.h"
#include "common/HttpCore.h"
#include "platform/CodePage.h"
#include "support/LoopbackServer.h"
#include "support/SandboxFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>

#include <functional>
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

// One e-Factura of series A with that number.
QString cfe(int numero) {
  return QStringLiteral(
             "<CFE version=\"1.0\"><eFact><Encabezado><IdDoc><TipoCFE>111</TipoCFE><Serie>A</Serie><Nro>%1</Nro>"
             "<FchEmis>2024-05-10</FchEmis></IdDoc><Emisor><RUCEmisor>214844360018</RUCEmisor></Emisor>"
             "<Totales><MntPagar>122.00</MntPagar></Totales></Encabezado></eFact></CFE>")
      .arg(numero);
}

// The two roads' posts: the envelope through a session kept across posts, and
// the SOAP call through the port's own client.
struct Camino {
  const char* nombre;
  sandbox::Operation operacion;
  std::function<QString(int numero)> envio;  // the answer; raises http::HttpError
};

// A service that keeps connections and, for a post on a kept one, authorises
// it and closes without answering, refusing any repeat: each call posts once
// and ends with the service's own answer, or fails; never with the refusal
// of its own repeat. Once a kept connection died under a post, the client's
// later posts go on connections of their own and are answered.
TEST_F(SobreTransporte, APostIsNeverRepeatedWhenAKeptConnectionDiesUnderIt) {
  sandbox.setRefuseAuthorised(true, false);
  http::Session sesion;
  const std::unique_ptr<ICFE> servicio = GetICFE(sandbox.baseUrl());
  const Camino caminos[] = {
      {"envelope", sandbox::Operation::Envelope,
       [&](int n) {
         const QStringList sobre{QStringLiteral("<EnvioCFE version=\"1.0\">") + cfe(n) + QStringLiteral("</EnvioCFE>")};
         return TTransporteSobre::Posteo(TTransporteSobre::CodificoSobre(sobre), sandbox.baseUrl() + "/DGIX.exe/EDoc",
                                         &sesion);
       }},
      {"SOAP", sandbox::Operation::Soap, [&](int n) { return servicio->EnvioCFE(cfe(n), "u-1", QString()); }},
  };
  int numero = 100;
  for (const Camino& c : caminos) {
    SCOPED_TRACE(c.nombre);
    sandbox.setMode(c.operacion, sandbox::Mode::AnswerLostOnReuse);
    int fallidos = 0;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      sandbox.clearRequests();
      QString respuesta;
      try {
        respuesta = c.envio(++numero);
      } catch (const http::HttpError& e) {
        respuesta = QString::fromUtf8(e.what());
        ++fallidos;
      }
      int posteos = 0;
      for (const sandbox::RecordedRequest& r : sandbox.requests()) posteos += r.method == "POST";
      EXPECT_EQ(posteos, 1);
      EXPECT_FALSE(respuesta.contains(QLatin1String("ya recibido"))) << respuesta.toStdString();
    }
    EXPECT_LE(fallidos, 1);
  }
  EXPECT_TRUE(sandbox.refused().isEmpty());
}

// A post that never left, because nothing listens at the service's address,
// is told from one that may have reached the service and lost its answer.
TEST_F(SobreTransporte, APostThatNeverLeftIsToldFromOneThatMayHaveArrived) {
  const QString cerrado = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
  struct Caso {
    const char* nombre;
    bool escucha;  // the service is there, and loses the answer after it authorised
    TEstadoEnvio sobre;
  } casos[] = {
      {"nothing listening", false, TEstadoEnvio::SinConexion},
      {"answer lost", true, TEstadoEnvio::Fallido},
  };
  sandbox.setMode(sandbox::Mode::AnswerLost);
  int numero = 200;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const QString base = c.escucha ? sandbox.baseUrl() : cerrado;
    testenv::dialogs().clear();
    const TResultadoEnvio r =
        TTransporteSobre::Envio({QStringLiteral("<EnvioCFE version=\"1.0\">") + cfe(++numero) + "</EnvioCFE>"},
                                base + "/DGIX.exe/EDoc", QString(), false);
    EXPECT_EQ(r.Estado, c.sobre);
    EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Information).size(), 1);

    try {
      GetICFE(base)->EnvioCFE(cfe(++numero), "u-1", QString());
      ADD_FAILURE() << "the SOAP call did not fail";
    } catch (const http::HttpError& e) {
      EXPECT_EQ(e.notSent(), !c.escucha) << e.what();
    }
  }
  EXPECT_EQ(sandbox.answered().size(), 2);  // the two that reached the service
}

}  // namespace
