// The network settings reach every request of the program's own send pass:
// a service that never answers costs the time-out of the settings, not the
// minute of the default, and a service whose certificate is not trusted is
// refused unless the setting says "SI".

#include "PasadaFixture.h"

#include "common/Funciones.h"
#include "support/LoopbackServer.h"
#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Listens and never accepts: the system completes the connections and no
// byte of an answer ever comes.
class ServidorMudo {
 public:
  ServidorMudo() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), largo) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &largo) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~ServidorMudo() {
    if (fd_ >= 0) ::close(fd_);
  }
  ServidorMudo(const ServidorMudo&) = delete;
  ServidorMudo& operator=(const ServidorMudo&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class AjustesRedE2e : public pasada::ConEntorno<> {
 protected:
  void TearDown() override {
    ConEntorno::TearDown();
    Aplico_Ajustes_Red({});  // the next test of this process starts from the defaults
  }
};

TEST_F(AjustesRedE2e, SilentServiceCostsTheTimeOutOfTheSettingsOnEveryRoad) {
  ServidorMudo mudo;
  ASSERT_GT(mudo.port(), 0);
  Salvo_Registro_Str("URLSERVICIO", QStringLiteral("http://127.0.0.1:%1/ws").arg(mudo.port()));
  Salvo_Registro_Str("TIMEOUTTOTAL", "1");
  e.CopioMuestras({"cfe_efactura_111.xml", "efactura_111.txt"});
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));

  QElapsedTimer reloj;
  reloj.start();
  e.Envio();
  // Three requests (service description, minimum amount, envelope post) of
  // about a second each, where the default would wait a minute for each.
  EXPECT_LT(reloj.elapsed(), 10000);
  EXPECT_GE(reloj.elapsed(), 2500);
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.xml efactura_111.txt");
  EXPECT_TRUE(e.TextoLog().contains("Tiempos de red: conexion 10 s, total 1 s")) << e.TextoLog().toStdString();
  EXPECT_TRUE(e.TextoLog().contains("timed out")) << e.TextoLog().toStdString();
}

TEST_F(AjustesRedE2e, InvalidCertificatesAreRefusedUnlessTheSettingSaysSi) {
  const QString cert = e.dir + "/cert.pem", key = e.dir + "/key.pem";
  ASSERT_TRUE(testcerts::writeSelfSigned(cert, key, "127.0.0.1", 3600));
  struct {
    const char* valor;
    bool llega;
  } casos[] = {{"NO", false}, {"", false}, {"SI", true}, {" si ", true}, {"quizas", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    e.Preparo();
    LoopbackServer tls(std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(),
                                                            key.toLocal8Bit().constData()));
    std::atomic<int> pedidos{0};
    tls.http().Get(".*", [&](const httplib::Request&, httplib::Response& r) {
      ++pedidos;
      r.status = 404;
    });
    tls.start();
    Salvo_Registro_Str("URLSERVICIO", tls.url("/ws"));
    Salvo_Registro_Str("CERTIFICADOSINVALIDOS", c.valor);
    e.CopioMuestras({"cfe_efactura_111.xml"});
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
    e.Envio();
    EXPECT_EQ(pedidos > 0, c.llega);
    // Either way nothing answered: the file waits for the next pass.
    EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.xml");
    // Said in Spanish, with the reason; the library's text follows.
    EXPECT_EQ(e.TextoLog().contains("Se rechazó el certificado del servidor: es un certificado autofirmado ("), !c.llega)
        << e.TextoLog().toStdString();
    EXPECT_EQ(e.TextoLog().contains("certificate"), !c.llega) << e.TextoLog().toStdString();
    e.Cierro();
  }
}

}  // namespace
