// The minimum amount in pesos against the loopback service.

#include "cfe/efactura_numeracion.h"
#include "support/SandboxFixture.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using sandbox::Mode;
using sandbox::Operation;

class MontoMinimo : public testenv::SandboxTest {
 protected:
  void SetUp() override {
    testenv::SandboxTest::SetUp();
    TDBParameters p;
    p.Path = testenv::tempDir() + QStringLiteral("/minimo.db");
    ASSERT_TRUE(db.Connect(p)) << db.LastError().toStdString();
    numeracion = std::make_unique<_ENumeracion>(db);
    numeracion->setUrlBase(sandbox.baseUrl() + u'/');
    numeracion->Hoy = [] { return QDate(2024, 5, 10); };
  }
  DBConn db;
  std::unique_ptr<_ENumeracion> numeracion;
};

TEST_F(MontoMinimo, AnswersOfTheService) {
  struct Caso {
    const char* nombre;
    Mode modo;
    QByteArray cuerpo;
    int estado;
    double esperado;
  };
  const Caso casos[] = {
      {"a decimal number", Mode::Normal, "32426.75", 200, 32426.75},
      {"leading blanks and trailing text", Mode::Normal, "  41000.5 pesos", 200, 41000.5},
      {"no number at all", Mode::Normal, "n/d", 200, 0},
      {"a status other than 200", Mode::Normal, "30000.00", 404, 0},
      {"a server error", Mode::Http500, "30000.00", 200, 0},
      {"a body that is not a number", Mode::Garbage, "30000.00", 200, 0},
      {"the connection dropped", Mode::Drop, "30000.00", 200, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sandbox.setMode(Operation::MinimumAmount, c.modo);
    sandbox.setMinimumAmount(c.cuerpo, c.estado);
    EXPECT_DOUBLE_EQ(numeracion->doy_monto_minimo_pesos(), c.esperado);
  }
}

TEST_F(MontoMinimo, AsksForTheGivenDayOrToday) {
  numeracion->doy_monto_minimo_pesos(QDate(2023, 12, 31));
  numeracion->doy_monto_minimo_pesos();
  QStringList pedidos;
  for (const auto& r : sandbox.requests()) pedidos << QString::fromLatin1(r.method + ' ' + r.target);
  EXPECT_EQ(pedidos, QStringList({"GET /wsui.exe?fecha=20231231", "GET /wsui.exe?fecha=20240510"}));
}

TEST_F(MontoMinimo, ASilentServiceTimesOutWithZero) {
  sandbox.setMode(Operation::MinimumAmount, Mode::Delay);
  sandbox.setDelayMs(10000);
  numeracion->setTiempos(300, 500);
  QElapsedTimer reloj;
  reloj.start();
  EXPECT_EQ(numeracion->doy_monto_minimo_pesos(), 0);
  EXPECT_LT(reloj.elapsed(), 8000);  // well before the service would answer
}

TEST_F(MontoMinimo, WithoutBaseUrlNothingIsAsked) {
  numeracion->setUrlBase({});
  EXPECT_EQ(numeracion->doy_monto_minimo_pesos(), 0);
  EXPECT_TRUE(sandbox.requests().isEmpty());
}

TEST(NumeroInicial, LeadingNumberOfAText) {
  const struct {
    const char* texto;
    double valor;
  } casos[] = {{"", 0},       {"abc", 0},     {" \t12.5", 12.5}, {"12.", 12},      {"-3.5x", -3.5},
               {".5", 0.5},   {"7,5", 7},     {"1e3", 1},        {"+40", 40},      {"- 4", 0}};
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(Numero_Inicial(QString::fromLatin1(c.texto)), c.valor) << c.texto;
}

}  // namespace
