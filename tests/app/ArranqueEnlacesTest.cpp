// What the start-up hands to the engine's objects.

#include "app/Arranque.h"

#include "cfe/ef_config.h"
#include "cfe/efactura_consulta.h"
#include "cfe/efactura_sobre.h"
#include "common/Funciones.h"
#include "platform/Registry.h"
#include "reports/ReporteFr3.h"
#include "support/LoopbackServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A minimal report; the download test serves it in base64 and expects these same bytes in memory
// and on disk.
const QByteArray kPlantilla = "<TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>";

class Enlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from an empty registry and no recorded dialogs, and RUT and IN are written
    // before the program is built, so Arranco finds them.
    platform::setRegistry(std::make_unique<platform::Registry>());
    testenv::dialogs().clear();
    dir = testenv::tempDir();
    Salvo_Registro_Str("RUT", "211111110012");
    Salvo_Registro_Str("IN", dir + "/entrada");
    prog = std::make_unique<TPrograma>(TOpcionesArranque{dir + "/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
    prog->Log.setArchivo(dir + "/log.txt");
  }
  void TearDown() override {
    prog.reset();
    // The template server is process-wide, so it is emptied here to keep one test's start-up
    // address out of the next test.
    TReporteFr3::setTemplateServer(QString());
  }

  QString dir;
  std::unique_ptr<TPrograma> prog;
};

TEST_F(Enlaces, ConfigurationLoadsIntoTheProgramsTemplateCatalogue) {
  ASSERT_TRUE(prog->Arranco());
  // The loaded configuration points at the program's own template catalogue, the same object, not
  // a copy.
  EXPECT_EQ(prog->efactConfig().Plantillas, &prog->Plantillas());
}

TEST_F(Enlaces, StateQueryAsksTheServiceAddressOfTheSettings) {
  Salvo_Registro_Str("URLSERVICIO", "http://127.0.0.1:9/servicio/");
  ASSERT_TRUE(prog->Arranco());
  // The trailing slash of the setting is dropped, and the start-up leaves the state timer stopped.
  EXPECT_EQ(prog->Sobre().Estados->UrlServicio(), "http://127.0.0.1:9/servicio");
  EXPECT_FALSE(prog->Sobre().Estados->TimerEstados.isActive());
}

TEST_F(Enlaces, TemplateServerComesFromTheSettingsAndTheDownloadUsesIt) {
  LoopbackServer servidor;
  std::vector<std::string> pedidos;
  // Every requested path is recorded; only Trelvano/Remota.fr3 gets content, and any other path
  // gets 404.
  servidor.http().Get(R"(/templates/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    pedidos.push_back(req.path);
    // The template server sends the template in base64.
    if (req.path == "/templates/Trelvano/Remota.fr3")
      res.set_content(kPlantilla.toBase64().toStdString(), "text/plain");
    else res.status = 404;
  });
  // Each connection serves a single request and is then closed.
  servidor.http().set_keep_alive_max_count(1);
  servidor.start();
  Salvo_Registro_Str("URLPLANTILLAS", servidor.url("/"));
  ASSERT_TRUE(prog->Arranco());
  EXPECT_EQ(TReporteFr3::TemplateServer(), servidor.url("/"));

  const QString previo = QDir::currentPath();
  // The working directory is switched to dir only while setReportName runs; the checks below show
  // the template was fetched, kept in MsTemplate and saved as dir/Remota.fr3.
  ASSERT_TRUE(QDir::setCurrent(dir));
  TReporteFr3 r;
  r.setReportName("Remota");
  QDir::setCurrent(previo);
  EXPECT_EQ(r.MsTemplate, kPlantilla);
  EXPECT_EQ(testenv::readFile(dir + "/Remota.fr3"), kPlantilla);
  // Exactly one request was made, for the Trelvano folder of the server.
  EXPECT_EQ(pedidos, std::vector<std::string>{"/templates/Trelvano/Remota.fr3"});
}

TEST_F(Enlaces, WithoutTheSettingTheDownloadFailsWithItsMessage) {
  TReporteFr3::setTemplateServer("http://127.0.0.1:9");  // left over from before: the start-up replaces it
  ASSERT_TRUE(prog->Arranco());
  // With no URLPLANTILLAS setting, the start-up replaces the earlier address with an empty one.
  EXPECT_EQ(TReporteFr3::TemplateServer(), "");
  TReporteFr3 r;
  QStringList lineas;
  r.setLogger([&](const QString& l) { lineas << l; });
  // Without a server, the download returns false and writes exactly one line through the logger.
  EXPECT_FALSE(r.DownloadTemplate("Remota"));
  EXPECT_EQ(lineas, QStringList{"Plantilla Remota: no hay servidor de plantillas"});
}

}  // namespace
