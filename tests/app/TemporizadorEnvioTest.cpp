// The polling timer around a send pass, under the offscreen platform.

#include "app/Arranque.h"
#include "app/VentanaPrincipal.h"

#include "common/Funciones.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A main window over a settings store and a folder of its own, polling as
// CHEQUEO and TIEMPO say; its dialogs are those said since.
struct Ventana {
  Ventana(const char* chequeo, const char* tiempo) {
    platform::setRegistry(std::make_unique<platform::Registry>());
    testenv::dialogs().clear();
    const QString dir = testenv::tempDir();
    Salvo_Registro_Str("RUT", "211111110012");
    Salvo_Registro_Str("IN", dir + "/entrada");
    Salvo_Registro_Str("CHEQUEO", chequeo);
    Salvo_Registro_Str("TIEMPO", tiempo);
    prog = std::make_unique<TPrograma>(TOpcionesArranque{dir + "/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
    ventana = std::make_unique<TfrmPrincipal>(*prog);
  }
  std::unique_ptr<TPrograma> prog;
  std::unique_ptr<TfrmPrincipal> ventana;
};

// A pass started by "Enviar" leaves the timer on, whatever CHEQUEO says, at
// the interval it last had; a tick runs that pass and then arms the timer from
// the settings, which only ever start it or change its interval.
TEST(TemporizadorEnvio, SendButtonEnablesTheTimerAtItsLastInterval) {
  struct {
    const char *chequeo, *tiempo;
    int intervalo;
  } casos[] = {{"NO", "60", 200000}, {"", "", 200000}, {"SI", "abc", 200000}, {"SI", "45", 45000}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.chequeo) + " " + c.tiempo);
    Ventana v(c.chequeo, c.tiempo);
    auto& ventana = v.ventana;
    ASSERT_TRUE(ventana->FormCreate());
    ventana->timerChequeo->stop();
    ventana->btnEnviarClick();
    EXPECT_TRUE(ventana->timerChequeo->isActive());
    EXPECT_EQ(ventana->timerChequeo->interval(), c.intervalo);
    EXPECT_TRUE(ventana->btnEnviar->isEnabled());

    // The tick after it runs the same pass and then takes the settings'
    // interval when they ask for polling: once polling runs it goes on.
    ventana->timerChequeoTimer();
    EXPECT_TRUE(ventana->timerChequeo->isActive());
    EXPECT_EQ(ventana->timerChequeo->interval(), c.intervalo);
    EXPECT_TRUE(ventana->btnEnviar->isEnabled());
  }
}

// TIEMPO of 0 or less seconds with CHEQUEO "SI" stops polling: the tick that
// reads it leaves the timer off, "Enviar" does not start it again, and the
// stop is said once. A valid TIEMPO arms it again; a later stop is said again.
TEST(TemporizadorEnvio, ATimeOfZeroOrLessStopsPollingAndSaysSoOnce) {
  for (const char* tiempo : {"0", "-5", "$0"}) {
    SCOPED_TRACE(tiempo);
    Ventana v("SI", "30");
    auto& ventana = v.ventana;
    ASSERT_TRUE(ventana->FormCreate());
    ASSERT_TRUE(ventana->timerChequeo->isActive());
    const auto dichos = [] {
      int n = 0;
      for (const QString& m : testenv::dialogs().messages(platform::DialogKind::Error)) n += m.contains("TIEMPO");
      return n;
    };

    Salvo_Registro_Str("TIEMPO", tiempo);
    ventana->timerChequeoTimer();
    EXPECT_FALSE(ventana->timerChequeo->isActive());
    ventana->btnEnviarClick();
    EXPECT_FALSE(ventana->timerChequeo->isActive());
    ventana->seteoTimer();
    EXPECT_FALSE(ventana->timerChequeo->isActive());
    EXPECT_EQ(dichos(), 1) << testenv::dialogs().messages(platform::DialogKind::Error).join("\n").toStdString();

    Salvo_Registro_Str("TIEMPO", "45");
    ventana->seteoTimer();
    EXPECT_TRUE(ventana->timerChequeo->isActive());
    EXPECT_EQ(ventana->timerChequeo->interval(), 45000);
    Salvo_Registro_Str("TIEMPO", tiempo);
    ventana->timerChequeoTimer();
    EXPECT_FALSE(ventana->timerChequeo->isActive());
    EXPECT_EQ(dichos(), 2);
  }
}

// A TIEMPO with CHEQUEO "SI" that is no whole number of seconds ("10s"), or
// one past the longest interval, is said once, with what the timer does: it
// stays as it was (off at start-up; after "Enviar", at its last interval).
// A valid TIEMPO arms the timer; the same fault after it is said again.
TEST(TemporizadorEnvio, ATimeThatIsNoWholeNumberIsSaidOnce) {
  for (const char* tiempo : {"10s", "1.5", "diez", "2147484"}) {
    SCOPED_TRACE(tiempo);
    Ventana v("SI", tiempo);
    auto& ventana = v.ventana;
    ASSERT_TRUE(ventana->FormCreate());
    EXPECT_FALSE(ventana->timerChequeo->isActive());
    const auto dichos = [] { return testenv::dialogs().messages(platform::DialogKind::Error); };
    ASSERT_EQ(dichos().size(), 1);
    EXPECT_TRUE(dichos()[0].contains(QStringLiteral("TIEMPO es \"%1\"").arg(tiempo))) << dichos()[0].toStdString();
    EXPECT_TRUE(dichos()[0].contains("sigue apagado")) << dichos()[0].toStdString();

    ventana->btnEnviarClick();
    ventana->timerChequeoTimer();
    ventana->seteoTimer();
    EXPECT_TRUE(ventana->timerChequeo->isActive());
    EXPECT_EQ(ventana->timerChequeo->interval(), 200000);
    EXPECT_EQ(dichos().size(), 1) << dichos().join("\n").toStdString();

    Salvo_Registro_Str("TIEMPO", "45");
    ventana->seteoTimer();
    EXPECT_EQ(ventana->timerChequeo->interval(), 45000);
    Salvo_Registro_Str("TIEMPO", tiempo);
    ventana->timerChequeoTimer();
    EXPECT_TRUE(ventana->timerChequeo->isActive());
    EXPECT_EQ(ventana->timerChequeo->interval(), 45000);
    ASSERT_EQ(dichos().size(), 2);
    EXPECT_TRUE(dichos()[1].contains("sigue cada 45 segundos")) << dichos()[1].toStdString();
  }
}

}  // namespace
