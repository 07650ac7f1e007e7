// The main window while a send pass works against a slow service: it keeps
// painting its status line, its tray menu still runs, and no second pass
// starts inside the first. Offscreen; what the window shows is read from a
// timer, the way a person would see it.

#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "common/Funciones.h"
#include "platform/Shell.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class VentanaPasadaE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    e.Preparo();
    e.servicio.setMode(sandbox::Operation::Envelope, sandbox::Mode::Delay);
    e.servicio.setMode(sandbox::Operation::Soap, sandbox::Mode::Delay);
    e.servicio.setDelayMs(400);
    e.CopioMuestras({"cfe_efactura_111.xml", "efactura_111.txt", "eticket_101.txt"});
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  }
  void TearDown() override { e.Cierro(); }
  QAction* Entrada(const QString& texto) {
    for (QAction* a : e.ventana->popTray->actions())
      if (a->text() == texto) return a;
    return nullptr;
  }
  pasada::Entorno e;
};

TEST_F(VentanaPasadaE2e, StatusLineShowsEachFileWhileThePassRuns) {
  QStringList vistos;
  QTimer mira;
  QObject::connect(&mira, &QTimer::timeout, [&] {
    const QString t = e.ventana->Estado();
    if (vistos.isEmpty() || vistos.last() != t) vistos << t;
  });
  mira.start(20);
  e.Envio();
  mira.stop();
  const QString todo = vistos.join(" | ");
  for (const char* f : {"efactura_111.txt", "eticket_101.txt"})
    EXPECT_TRUE(vistos.contains(QStringLiteral("Procesando archivo: ") + f)) << f << ": " << todo.toStdString();
  EXPECT_TRUE(todo.contains("cfe_efactura_111.xml")) << todo.toStdString();
  EXPECT_EQ(e.ventana->Estado(), TPrograma::Texto_Version());
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.pro efactura_111.pro eticket_101.pro");
}

TEST_F(VentanaPasadaE2e, TrayMenuRunsDuringThePassAndNoSecondPassStarts) {
  auto* shell = dynamic_cast<platform::RecordingShell*>(&platform::shell());
  ASSERT_NE(shell, nullptr);
  QAction* abrirPdf = Entrada("Abrir directorio PDF");
  ASSERT_NE(abrirPdf, nullptr);
  bool enPasadaAlAbrir = false, botonApagado = false;
  int intentos = 0;
  QTimer durante;
  QObject::connect(&durante, &QTimer::timeout, [&] {
    if (!e.ventana->EnPasada()) return;
    if (intentos++ == 0) {
      abrirPdf->trigger();
      enPasadaAlAbrir = e.ventana->EnPasada();
      botonApagado = !e.ventana->btnEnviar->isEnabled();
    }
    // Every way into a pass, while one runs.
    e.ventana->btnEnviarClick();
    e.ventana->timerChequeoTimer();
    e.ventana->btnEnviar->click();
  });
  durante.start(50);
  e.Envio();
  durante.stop();

  EXPECT_GT(intentos, 3);
  EXPECT_TRUE(enPasadaAlAbrir);
  EXPECT_TRUE(botonApagado);
  EXPECT_EQ(shell->calls, QStringList{"explore " + e.pdf});
  // After a pass started by Enviar the timer polls again.
  EXPECT_TRUE(e.ventana->timerChequeo->isActive());
  // One pass: each document went once, and the pass was logged once.
  EXPECT_EQ(e.servicio.answered().size(), 3);
  EXPECT_EQ(e.TextoLog().count("Generando envios"), 1) << e.TextoLog().toStdString();
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.pro efactura_111.pro eticket_101.pro");
  EXPECT_TRUE(e.ventana->btnEnviar->isEnabled());
}

}  // namespace
