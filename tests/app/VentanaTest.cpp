// The main window and the two dialogs under the offscreen platform.

#include "app/Arranque.h"
#include "app/PasadaEnvio.h"
#include "app/VentanaPrincipal.h"
#include "app/formCampos.h"
#include "app/formConfiguracion.h"

#include "common/Funciones.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using platform::DialogKind;

// Reads a setting back as text, the way the checks below compare what the dialog saved.
QString leo(const char* clave) { return Leo_Registro_Str(clave); }

// Each test gets a fresh settings store, an empty dialog record, a recording shell, a temporary
// folder holding the database and log, and a main window built over that program. Its Termino hook
// counts calls instead of ending the process.
class Ventana : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests call SetUp again mid-test to start over with other settings. Tearing down first
    // destroys the previous window and program before the registry and shell they used are
    // replaced.
    TearDown();
    platform::setRegistry(std::make_unique<platform::Registry>());
    testenv::dialogs().clear();
    auto s = std::make_unique<platform::RecordingShell>();
    // The raw pointer is taken before ownership moves to the platform, so tests can still read the
    // shell's recorded calls.
    shell = s.get();
    platform::setShell(std::move(s));
    dir = testenv::tempDir();
    prog = std::make_unique<TPrograma>(TOpcionesArranque{dir + "/Trelvano.db", "TRELVANO_SIN_DEFINIR"});
    prog->Log.setArchivo(dir + "/log.txt");
    ventana = std::make_unique<TfrmPrincipal>(*prog);
    // Salir and a confirmed close end through Termino; counting here shows whether the window
    // chose to end, and how often.
    ventana->Termino = [this] { ++terminado; };
  }
  // The window is released before the program because it was constructed over a reference to
  // *prog.
  void TearDown() override {
    ventana.reset();
    prog.reset();
  }
  // Fills the configuration dialog and presses "Aceptar" when it is shown.
  void respondoConfiguracion(std::function<void(TfrmConfiguracion&)> relleno) {
    // Stands in for showing the dialog modally. The filler sets the fields, "Aceptar" is clicked,
    // and the dialog's result goes back to the window as if a person had pressed it. The filler is
    // captured by value so it outlives this call.
    ventana->MuestroConfiguracion = [relleno](TfrmConfiguracion& d) {
      relleno(d);
      d.btnAceptar->click();
      return d.result();
    };
  }

  QString dir;
  platform::RecordingShell* shell = nullptr;
  std::unique_ptr<TPrograma> prog;
  std::unique_ptr<TfrmPrincipal> ventana;
  int terminado = 0;
};

TEST_F(Ventana, SizeCaptionStatusAndButtons) {
  ASSERT_TRUE(ventana->FormCreate());
  EXPECT_EQ(ventana->windowTitle(), "DGI");
  // Fixed geometry and texts, as built by FormCreate with an empty settings store.
  EXPECT_EQ(ventana->size(), QSize(256, 102));
  EXPECT_EQ(ventana->Estado(), "Version 1.0.0.1");
  const QList<QToolButton*> botones = {ventana->btnEnviar, ventana->btnPdf, ventana->btnConfig};
  const QStringList textos = {"Enviar", "Directorios", "Configuración"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(botones[i]->text(), textos[i]);
    EXPECT_EQ(botones[i]->size(), QSize(72, 52));
    EXPECT_TRUE(botones[i]->isEnabled());
  }
  QStringList menu;
  for (QAction* a : ventana->popTray->actions()) menu << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(menu, (QStringList{"Restaurar", "-", "Enviar", "Configuración", "Abrir directorio PDF", "-", "Salir"}));
  // No notification area offscreen: the window stays shown, minimised.
  EXPECT_TRUE(ventana->isMinimized());
  // With no CHEQUEO and TIEMPO saved, the timer stays off at its default interval of 200000 ms.
  EXPECT_FALSE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 200000);
}

// The interval is TIEMPO seconds times 1000. "60" gives 60000. "2147483" gives 2147483000, which
// still fits an int. "2147484" would be 2147484000, past the int range, so it is refused like
// "abc": off, at the default 200000. "0" and "-3" leave it off with interval 0.
TEST_F(Ventana, TimerFollowsTheSettings) {
  struct {
    const char *chequeo, *tiempo;
    bool activo;
    int intervalo;
  } casos[] = {{"SI", "60", true, 60000},       {"SI", "abc", false, 200000}, {"SI", "0", false, 0},
               {"SI", "-3", false, 0},          {"NO", "60", false, 200000},  {"SI", "2147483", true, 2147483000},
               {"SI", "2147484", false, 200000}};
  for (const auto& c : casos) {
    // A fresh window and store for each case, so no case inherits the timer state of the one
    // before.
    SetUp();
    Salvo_Registro_Str("RUT", "211111110012");
    Salvo_Registro_Str("CHEQUEO", c.chequeo);
    Salvo_Registro_Str("TIEMPO", c.tiempo);
    ASSERT_TRUE(ventana->FormCreate());
    EXPECT_EQ(ventana->timerChequeo->isActive(), c.activo) << c.chequeo << " " << c.tiempo;
    EXPECT_EQ(ventana->timerChequeo->interval(), c.intervalo) << c.chequeo << " " << c.tiempo;
  }
}

TEST_F(Ventana, SendButtonRestoresStatusButtonAndTimer) {
  // The input folder does not exist, so the pass finds nothing to send and returns quickly.
  Salvo_Registro_Str("IN", dir + "/no_existe");
  ASSERT_TRUE(ventana->FormCreate());
  QStringList estados;
  auto& pasada = prog->Pasada();
  // Wraps the pass's status callback, keeping the original so the window still shows each status
  // while it is recorded.
  auto muestro = pasada.MuestroEstado;
  pasada.MuestroEstado = [&](const QString& t) { estados << t; muestro(t); };
  ventana->btnEnviarClick();
  // After the pass the status line is back to the version text and the button is enabled again.
  EXPECT_EQ(ventana->Estado(), "Version 1.0.0.1");
  EXPECT_TRUE(ventana->btnEnviar->isEnabled());
  // Polling was off; after "Enviar" it runs at the interval it last had.
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 200000);

  Salvo_Registro_Str("CHEQUEO", "SI");
  Salvo_Registro_Str("TIEMPO", "30");
  // seteoTimer reads the new settings and arms the timer at 30 s. The Enviar that follows keeps
  // that interval.
  ventana->seteoTimer();
  ventana->btnEnviarClick();
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 30000);

  // Polling switched off in the settings does not stop a timer that runs: the
  // tick's pass leaves it on at its interval, and the settings only arm it.
  Salvo_Registro_Str("CHEQUEO", "NO");
  ventana->timerChequeoTimer();
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 30000);
  // Asked for again with another interval, the next tick takes it.
  Salvo_Registro_Str("CHEQUEO", "SI");
  Salvo_Registro_Str("TIEMPO", "45");
  ventana->timerChequeoTimer();
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 45000);
}

TEST_F(Ventana, AnErrorInsideASlotIsReportedNotThrown) {
  ASSERT_TRUE(ventana->FormCreate());
  const QString in = dir + "/in";
  // One XML file in the input folder makes the pass reach a file, and with it the status callback
  // that throws.
  testenv::writeFile(in + "/a.xml", "<CFE/>");
  Salvo_Registro_Str("IN", in);
  prog->Pasada().AsentadoMs = 0;
  // Something the pass does not catch, in the middle of it.
  prog->Pasada().MuestroEstado = [](const QString&) { throw std::runtime_error("falla a mitad del envio"); };
  // The exception must stop inside the slot. Its text is shown once as an error, and the status
  // and button are restored as after a normal pass.
  EXPECT_NO_THROW(ventana->btnEnviarClick());
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{"falla a mitad del envio"});
  EXPECT_EQ(ventana->Estado(), "Version 1.0.0.1");
  EXPECT_TRUE(ventana->btnEnviar->isEnabled());
}

TEST_F(Ventana, ClosingHidesOrAsksAndSalirEndsOnlyOnOk) {
  ASSERT_TRUE(ventana->FormCreate());
  // The close asks first. No answer was pushed, so the recorded answer is false and nothing ends.
  ventana->close();  // no notification area: closing asks to end
  EXPECT_EQ(terminado, 0);
  // The pushed "yes" is taken by Salir's question, so Termino runs exactly once. That makes two
  // questions in all.
  testenv::dialogs().pushAnswer(true);
  ventana->Salir1Click();
  EXPECT_EQ(terminado, 1);
  const auto& llamadas = testenv::dialogs().calls();
  ASSERT_EQ(llamadas.size(), 2u);
  EXPECT_EQ(llamadas[0].text, "¿Esta seguro quiere cerrar esta aplicación?");
  EXPECT_FALSE(llamadas[0].answer);
}

TEST_F(Ventana, PdfFolderOpensOrSaysItIsNotSet) {
  ASSERT_TRUE(ventana->FormCreate());
  // With no PDF setting the button shows an error and never reaches the shell.
  ventana->btnPdfClick();
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{"No fue configurado el directorio de PDF"});
  EXPECT_TRUE(shell->calls.isEmpty());

  SetUp();
  // Backslashes in the saved path reach the shell as forward slashes. The tray entry opens it
  // without any dialog.
  Salvo_Registro_Str("PDF", "C:\\pdf\\salida");
  ASSERT_TRUE(ventana->FormCreate());
  ventana->AbrirdirectorioPDF1Click();
  EXPECT_EQ(shell->calls, QStringList{"explore C:/pdf/salida"});
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

// A desktop with no program for folders: the click says so instead of
// doing nothing.
TEST_F(Ventana, PdfFolderThatCannotBeOpenedIsShown) {
  // A shell that records the call but reports failure, as a desktop with nothing to open folders
  // would.
  struct SinExplorador : platform::RecordingShell {
    bool explore(const QString& path) override {
      calls.append("explore " + path);
      return false;
    }
  };
  platform::setShell(std::make_unique<SinExplorador>());
  Salvo_Registro_Str("PDF", "/srv/pdf");
  ASSERT_TRUE(ventana->FormCreate());
  // The toolbar button and the tray entry both report the failure. The record is cleared before
  // each, so each must produce exactly this one message.
  for (const auto& abro : {std::function<void()>([&] { ventana->btnPdfClick(); }),
                           std::function<void()>([&] { ventana->AbrirdirectorioPDF1Click(); })}) {
    testenv::dialogs().clear();
    abro();
    EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error),
              QStringList{"No se pudo abrir el directorio PDF /srv/pdf: no hay un programa que abra carpetas"});
  }
}

// ---- configuration dialog ----

class Dialogo : public Ventana {};

TEST_F(Dialogo, LoadsTheSettings) {
  // IGNORARCANTCERO feeds ignorarCeroEnImpresionCantidad and IGNORARVALORCERO feeds
  // ignorarCeroEnImpresionLineas. LOG "NO" leaves the log box unticked.
  for (auto [k, v] : {std::pair{"RUT", "2111"}, {"IN", "/in"}, {"PDF", "/pdf"}, {"PLANTILLA", "/p/F.fr3"},
                      {"TIEMPO", "15"}, {"CHEQUEO", "SI"}, {"LOG", "NO"}, {"IGNORARCANTCERO", "SI"},
                      {"IGNORARVALORCERO", "si"}})
    Salvo_Registro_Str(k, v);
  TfrmConfiguracion d;
  d.cargo_form();
  EXPECT_EQ(d.windowTitle(), "Configuración");
  EXPECT_EQ(d.txtRut->text(), "2111");
  EXPECT_EQ(d.txtIn->text(), "/in");
  EXPECT_EQ(d.txtOut->text(), "/pdf");
  EXPECT_EQ(d.txtPlanilla->text(), "/p/F.fr3");
  EXPECT_EQ(d.txtTiempo->text(), "15");
  EXPECT_TRUE(d.chkChequeo->isChecked());
  EXPECT_FALSE(d.chkLog->isChecked());
  EXPECT_TRUE(d.ignorarCeroEnImpresionCantidad->isChecked());
  EXPECT_FALSE(d.ignorarCeroEnImpresionLineas->isChecked());  // only "SI" ticks
  EXPECT_EQ(d.btnAceptar->text(), "Aceptar");
  EXPECT_EQ(d.btnCancelar->text(), "Cerrar");
  EXPECT_EQ(d.SpeedButton2->text(), "Campos (txt)");
}

// Fields are checked in the order rut, in, pdf, plantilla, tiempo, and the first failure is the
// only message. Text of blanks only (spaces, a tab) counts as empty. TIEMPO is checked only when
// polling is ticked, so "abc" passes with it off. " 21 " and " $1F " are accepted as shown.
TEST_F(Dialogo, ChecksInOrderWithFocusOnTheField) {
  struct {
    const char *rut, *in, *pdf, *plantilla, *tiempo;
    bool chequeo;
    const char* mensaje;  // nullptr: accepted
    int campo;            // 0 rut, 1 in, 2 pdf, 3 plantilla, 4 tiempo
  } casos[] = {
      {"   ", "/in", "/pdf", "/p.fr3", "30", true, "Es necesario ingresar el R.U.T.", 0},
      {"21", " ", "", "", "", false, "Falta el directorio donde van a dejar los archivos", 1},
      {"21", "/in", "", "/p", "", false, "Falta el directorio donde se van a dejar los PDF", 2},
      {"21", "/in", "/pdf", "\t", "", false, "Falta el directorio donde se va la plantilla", 3},
      {"21", "/in", "/pdf", "/p", "abc", true, "Es necesario ingresar la cantidad de tiempo en segundos", 4},
      {"21", "/in", "/pdf", "/p", "", true, "Es necesario ingresar la cantidad de tiempo en segundos", 4},
      {"21", "/in", "/pdf", "/p", "1.5", true, "Es necesario ingresar la cantidad de tiempo en segundos", 4},
      {"21", "/in", "/pdf", "/p", "30s", true, "Es necesario ingresar la cantidad de tiempo en segundos", 4},
      // Any whole number: 0 or less stops polling once saved.
      {"21", "/in", "/pdf", "/p", "0", true, nullptr, 0},
      {"21", "/in", "/pdf", "/p", "-5", true, nullptr, 0},
      {"21", "/in", "/pdf", "/p", " $1F ", true, nullptr, 0},
      {"21", "/in", "/pdf", "/p", "abc", false, nullptr, 0},
      {" 21 ", "/in", "/pdf", "/p", "30", true, nullptr, 0},
  };
  for (const auto& c : casos) {
    testenv::dialogs().clear();
    TfrmConfiguracion d;
    d.show();
    d.txtRut->setText(c.rut);
    d.txtIn->setText(c.in);
    d.txtOut->setText(c.pdf);
    d.txtPlanilla->setText(c.plantilla);
    d.txtTiempo->setText(c.tiempo);
    d.chkChequeo->setChecked(c.chequeo);
    // Focus starts on Aceptar, so a focus on the failing field proves the dialog moved it there.
    d.btnAceptar->setFocus();
    d.btnAceptar->click();
    if (!c.mensaje) {
      EXPECT_EQ(d.result(), QDialog::Accepted) << c.rut;
      EXPECT_TRUE(testenv::dialogs().calls().empty());
      continue;
    }
    QLineEdit* campos[] = {d.txtRut, d.txtIn, d.txtOut, d.txtPlanilla, d.txtTiempo};
    // A refused Aceptar leaves the dialog open for correction rather than closing it.
    EXPECT_TRUE(d.isVisible()) << c.mensaje;
    EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{c.mensaje});
    EXPECT_EQ(d.focusWidget(), campos[c.campo]) << c.mensaje;
  }
}

TEST_F(Dialogo, SavesFromTheButtonAndFromTheTrayAndArmsTheTimer) {
  ASSERT_TRUE(ventana->FormCreate());
  respondoConfiguracion([](TfrmConfiguracion& d) {
    d.txtRut->setText(" 211111110012 ");
    d.txtIn->setText("/in");
    d.txtOut->setText("/pdf");
    d.txtPlanilla->setText("/p/F.fr3");
    d.txtTiempo->setText("30");
    d.chkChequeo->setChecked(true);
    d.chkLog->setChecked(true);
    d.ignorarCeroEnImpresionLineas->setChecked(true);
  });
  ventana->btnConfigClick();
  // Only the check trims blanks; the value is stored exactly as typed.
  EXPECT_EQ(leo("RUT"), " 211111110012 ");  // as entered, blanks kept
  EXPECT_EQ(leo("IN"), "/in");
  EXPECT_EQ(leo("PDF"), "/pdf");
  EXPECT_EQ(leo("PLANTILLA"), "/p/F.fr3");
  EXPECT_EQ(leo("TIEMPO"), "30");
  EXPECT_EQ(leo("CHEQUEO"), "SI");
  EXPECT_EQ(leo("LOG"), "SI");
  // Only the Lineas box was ticked, so IGNORARCANTCERO is saved "NO" and IGNORARVALORCERO "SI".
  EXPECT_EQ(leo("IGNORARCANTCERO"), "NO");
  EXPECT_EQ(leo("IGNORARVALORCERO"), "SI");
  // Saving with polling ticked and TIEMPO "30" arms the timer at 30 × 1000 = 30000 ms.
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 30000);

  // The tray's entry saves on "Aceptar" too.
  respondoConfiguracion([](TfrmConfiguracion& d) { d.txtRut->setText("219999830019"); });
  ventana->Configuracin1Click();
  EXPECT_EQ(leo("RUT"), "219999830019");

  // "Cerrar" saves nothing.
  ventana->MuestroConfiguracion = [](TfrmConfiguracion& d) {
    d.txtRut->setText("otro");
    d.btnCancelar->click();
    return d.result();
  };
  ventana->btnConfigClick();
  EXPECT_EQ(leo("RUT"), "219999830019");
}

// The settings file refuses the save (here: the process may not grow a file
// past a small size): the dialog says which values were not saved, the
// file and the values read keep what they had, and the timer is not armed.
TEST_F(Dialogo, FailedSaveIsShownAndChangesNothing) {
  const QString archivo = dir + "/registry.reg";
  // Settings are backed by a real file in the test folder, so the write can be made to fail and
  // the bytes compared.
  platform::setRegistry(std::make_unique<platform::Registry>(archivo));
  Salvo_Registro_Str("RUT", "211111110012");
  Salvo_Registro_Str("IN", "/in");
  ASSERT_TRUE(ventana->FormCreate());
  const QByteArray antes = testenv::readFile(archivo);
  std::unique_ptr<testenv::FileSizeLimit> limite;
  ventana->MuestroConfiguracion = [&](TfrmConfiguracion& d) {
    d.txtRut->setText("219999830019");
    for (QLineEdit* e : {d.txtIn, d.txtOut, d.txtPlanilla}) e->setText("/x");
    d.txtTiempo->setText("30");
    d.chkChequeo->setChecked(true);
    d.btnAceptar->click();
    // The size limit is set after Aceptar, while the dialog's result is returned. So the window's
    // save, which runs after the hook returns, meets the limit.
    limite = std::make_unique<testenv::FileSizeLimit>(16);
    return d.result();
  };
  testenv::dialogs().clear();
  ventana->btnConfigClick();
  // The limit is lifted before the checks, so reading the file back is not constrained by it.
  limite.reset();
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  ASSERT_EQ(errores.size(), 1);
  // The message names all nine keys in this order, then the file path.
  EXPECT_TRUE(errores[0].startsWith("No se pudo guardar la configuración (RUT, IN, PDF, PLANTILLA, LOG, CHEQUEO, IGNORARCANTCERO, IGNORARVALORCERO, TIEMPO) en " + archivo))
      << errores[0].toStdString();
  // The file keeps its earlier bytes and the old values still read back: none of the nine was
  // half-written.
  EXPECT_EQ(testenv::readFile(archivo), antes);
  EXPECT_EQ(leo("RUT"), "211111110012");
  EXPECT_EQ(leo("IN"), "/in");
  EXPECT_FALSE(ventana->timerChequeo->isActive());
}

// A time of 0 seconds or less, saved with "Chequeo automatico", stops
// polling and says so once; a valid time arms it again.
TEST_F(Dialogo, ATimeOfZeroOrLessStopsPolling) {
  ASSERT_TRUE(ventana->FormCreate());
  // Fills the four required fields with "x", ticks polling, and saves TIEMPO through the dialog's
  // Aceptar.
  const auto guardo = [this](const char* tiempo) {
    respondoConfiguracion([tiempo](TfrmConfiguracion& d) {
      for (QLineEdit* e : {d.txtRut, d.txtIn, d.txtOut, d.txtPlanilla}) e->setText("x");
      d.txtTiempo->setText(tiempo);
      d.chkChequeo->setChecked(true);
    });
    ventana->btnConfigClick();
  };
  guardo("30");
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  // Cleared after the first save, so only messages from the zero and negative saves are counted.
  testenv::dialogs().clear();
  guardo("0");
  EXPECT_EQ(leo("TIEMPO"), "0");
  EXPECT_FALSE(ventana->timerChequeo->isActive());
  guardo("-1");
  EXPECT_FALSE(ventana->timerChequeo->isActive());
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  // "0" and then "-1" stop polling twice, but the stop is said once: the second save does not
  // repeat it.
  ASSERT_EQ(errores.size(), 1) << errores.join("\n").toStdString();
  EXPECT_TRUE(errores[0].startsWith("El chequeo automatico queda detenido")) << errores[0].toStdString();
  // Enviar does not start it again.
  ventana->btnEnviarClick();
  EXPECT_FALSE(ventana->timerChequeo->isActive());
  // A valid time after the stop arms the timer again at 45 × 1000 ms.
  guardo("45");
  EXPECT_TRUE(ventana->timerChequeo->isActive());
  EXPECT_EQ(ventana->timerChequeo->interval(), 45000);
}

TEST_F(Dialogo, PollingOffLeavesTheTimerAlone) {
  ASSERT_TRUE(ventana->FormCreate());
  respondoConfiguracion([](TfrmConfiguracion& d) {
    for (QLineEdit* e : {d.txtRut, d.txtIn, d.txtOut, d.txtPlanilla}) e->setText("x");
    // Polling is left unticked, so the non-number time passes the check and is saved as typed.
    d.txtTiempo->setText("abc");
  });
  ventana->btnConfigClick();
  EXPECT_EQ(leo("TIEMPO"), "abc");
  EXPECT_EQ(leo("CHEQUEO"), "NO");
  // With CHEQUEO "NO" saving leaves the timer as FormCreate set it: off.
  EXPECT_FALSE(ventana->timerChequeo->isActive());
}

// A value edited by hand into another type: the dialog says which one and
// shows it empty, with the others as they are; "Aceptar" writes it as text.
TEST_F(Dialogo, ASettingOfTheWrongTypeIsSaidAndShownEmpty) {
  ASSERT_TRUE(ventana->FormCreate());
  Salvo_Registro_Str("RUT", "2150");
  // The PDF setting is stored as an integer, the wrong type for the text field that shows it.
  platform::registry().writeInteger("Software\\Morlanext\\Trelvano", "PDF", 1);
  QString rut = "sin mostrar", pdf = "sin mostrar";
  ventana->MuestroConfiguracion = [&](TfrmConfiguracion& d) {
    rut = d.txtRut->text();
    pdf = d.txtOut->text();
    // Returning 0 without pressing any button leaves the dialog not accepted, so nothing is saved.
    return 0;
  };
  ventana->btnConfigClick();
  EXPECT_EQ(rut, "2150");
  // The wrong-typed value shows as an empty field while RUT shows normally. Only PDF is named in
  // the one error.
  EXPECT_EQ(pdf, "");
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  ASSERT_EQ(errores.size(), 1) << errores.join("\n").toStdString();
  EXPECT_TRUE(errores[0].startsWith("El valor \"PDF\" de [HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]"))
      << errores[0].toStdString();
}

TEST_F(Dialogo, PickersReplaceTheTextOnlyWhenConfirmed) {
  TfrmConfiguracion d;
  QStringList titulos;
  QString respuesta = "/elegida";
  // Stubs replace the real pickers. The folder picker records its title, and both return whatever
  // respuesta holds at the time of the click.
  d.elijoCarpeta = [&](const QString& t) {
    titulos << t;
    return respuesta;
  };
  d.elijoPlantilla = [&] { return respuesta; };
  d.txtPlanilla->setText("/antes.fr3");
  d.btnIn->click();
  d.btnPdf->click();
  EXPECT_EQ(titulos, (QStringList{"Seleccione la carpeta IN", "Seleccione la carpeta PDF"}));
  EXPECT_EQ(d.txtIn->text(), "/elegida");
  EXPECT_EQ(d.txtOut->text(), "/elegida");
  // respuesta is captured by reference, so clearing it makes the template picker return empty, and
  // an empty answer leaves the text unchanged.
  respuesta.clear();
  d.SpeedButton1->click();
  EXPECT_EQ(d.txtPlanilla->text(), "/antes.fr3");
}

// The folder pickers offer no button for making a folder, and give back the
// folder chosen.
TEST_F(Dialogo, FolderPickersHaveNoButtonForNewFolders) {
  TfrmConfiguracion d;
  const QString carpeta = testenv::tempDir();
  const struct {
    QToolButton* boton;
    QLineEdit* texto;
    const char* titulo;
  } casos[] = {{d.btnIn, d.txtIn, "Seleccione la carpeta IN"}, {d.btnPdf, d.txtOut, "Seleccione la carpeta PDF"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    QString titulo;
    bool nuevaVisible = true;
    // A zero-delay timer fires inside the modal loop that the click starts. It reads the file
    // dialog's title and new-folder button, picks the folder and accepts. nuevaVisible starts
    // true, so a callback that never ran fails the check.
    QTimer::singleShot(0, [&] {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(fd, nullptr);
      titulo = fd->windowTitle();
      const auto* nueva = fd->findChild<QToolButton*>("newFolderButton");
      nuevaVisible = nueva && nueva->isVisible();
      fd->setDirectory(carpeta);
      QMetaObject::invokeMethod(fd, "accept");
    });
    c.boton->click();
    EXPECT_EQ(titulo, c.titulo);
    EXPECT_FALSE(nuevaVisible);
    EXPECT_EQ(c.texto->text(), carpeta);
  }
}

// The template picker offers templates and takes ".fr3" as the extension
// of a name typed without one.
TEST_F(Dialogo, TemplatePickerTakesFr3AsTheDefaultExtension) {
  TfrmConfiguracion d;
  const QString carpeta = testenv::tempDir();
  QStringList filtros;
  QTimer::singleShot(0, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(fd, nullptr);
    filtros = fd->nameFilters();
    fd->setDirectory(carpeta);
    // A name typed without an extension; accepting must yield carpeta + "/nueva.fr3".
    fd->selectFile("nueva");
    QMetaObject::invokeMethod(fd, "accept");
  });
  // Whatever stays open after that (a box saying the file does not exist) is closed.
  QTimer cierro;
  // Every 200 ms any modal window still open is closed, so a leftover box cannot keep the click
  // from returning.
  QObject::connect(&cierro, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  cierro.start(200);
  d.SpeedButton1->click();
  cierro.stop();
  EXPECT_EQ(filtros, QStringList{"Plantilla (*.fr3)"});
  EXPECT_EQ(d.txtPlanilla->text(), carpeta + "/nueva.fr3");
}

// Tab goes from one field to the next: the picture buttons beside them take
// no focus, from the keyboard or from a click; they still answer a click.
TEST_F(Dialogo, TabSkipsThePictureButtons) {
  TfrmConfiguracion d;
  // Empty answers from the stubbed pickers, so clicking a button changes no text and opens
  // nothing.
  d.elijoCarpeta = [](const QString&) { return QString(); };
  d.elijoPlantilla = [] { return QString(); };
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // The dialog is made active so the key events sent offscreen actually move keyboard focus.
  QApplication::setActiveWindow(&d);
  d.txtRut->setFocus();
  // Four Tab presses from txtRut must land on these four widgets in order, never on the picker
  // buttons between them.
  const QList<QWidget*> esperado{d.txtIn, d.txtOut, d.txtPlanilla, d.chkChequeo};
  QList<QWidget*> recorrido;
  for (qsizetype i = 0; i < esperado.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    recorrido << QApplication::focusWidget();
  }
  EXPECT_EQ(recorrido, esperado);
  for (QToolButton* b : {d.btnIn, d.btnPdf, d.SpeedButton1}) {
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(b, Qt::LeftButton);
    // A click on a button with no focus policy leaves focus where Tab left it, on chkChequeo.
    EXPECT_EQ(QApplication::focusWidget(), d.chkChequeo);
  }
}

// The field list opens centred on the screen, wherever the dialog that
// opens it stands.
TEST_F(Dialogo, FieldListIsCentredOnTheScreen) {
  TfrmConfiguracion d;
  d.show();
  // Moved to the screen corner, so a list centred on its parent dialog would fail the check.
  d.move(0, 0);
  TfrmCampos c(&d);
  c.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
  const QRect pantalla = c.screen()->availableGeometry();
  // Within 2 pixels, measured as a Manhattan length, to allow for rounding when halving the frame
  // and screen sizes.
  EXPECT_LE((c.frameGeometry().center() - pantalla.center()).manhattanLength(), 2)
      << c.frameGeometry().center().x() << "," << c.frameGeometry().center().y();
}

TEST(Campos, ListsEveryRecordLetter) {
  TfrmCampos c;
  EXPECT_EQ(c.windowTitle(), "Estructura de Campos");
  QTreeWidget* l = c.lista();
  // Thirteen records in the fixed order "ABCDEFRLTZKOP". Index 9 is Z, whose reference and field
  // layout are checked below.
  ASSERT_EQ(l->topLevelItemCount(), 13);
  EXPECT_EQ(l->headerItem()->text(0), "Letra");
  EXPECT_EQ(l->headerItem()->text(1), "Referencia");
  EXPECT_EQ(l->headerItem()->text(2), "Campos");
  EXPECT_EQ(l->header()->sectionSize(1), 130);
  EXPECT_EQ(l->header()->sectionSize(2), 850);
  QString letras;
  for (int i = 0; i < 13; ++i) letras += l->topLevelItem(i)->text(0);
  EXPECT_EQ(letras, "ABCDEFRLTZKOP");
  EXPECT_EQ(l->topLevelItem(9)->text(1), "Retencion / Percepcion");
  EXPECT_EQ(l->topLevelItem(9)->text(2), "Codigo~linea que afecta~tasa~imponible~valor");
  // The list is for reading only: no trigger starts an edit.
  EXPECT_EQ(l->editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
