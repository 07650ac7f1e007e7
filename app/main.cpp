// trelvano: polls the input folder and relays each document to the
// e-invoicing service. No arguments are used.

#include "app/Arranque.h"
#include "app/QtDialogs.h"
#include "app/VentanaPrincipal.h"
#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "reports/forms/FormSelDestFr3.h"
#include "reports/forms/MorlaNextPrintForm.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The program lives in the notification area: closing a message box or
  // hiding the window must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  // The settings key and the old ini file keep the program's own name.
  platform::setExeBaseName(QStringLiteral("Trelvano"));

  // Qt's own windows (file and folder choosers, question buttons) speak the
  // program's Spanish.
  QTranslator qtEspanol;
  Cargo_Traducciones_Qt(qtEspanol);
  // Messages and questions show as Qt boxes on a display; without one they
  // go to the log (below).
  if (platform::hasDisplay()) platform::setDialogs(std::make_unique<platform::QtDialogs>());
  // The report holder's windows and the print-parameters dialog.
  setDialogosReporte(std::make_unique<TDialogosReporteQt>());
  setSelectorParametros(Pido_Parametros_Impresion);

  TPrograma programa;
  TAvisosAlLog avisos(programa.Log);
  if (!platform::hasDisplay()) {
    // Unattended without a display: every message is kept in the main log.
    platform::setDialogs(std::make_unique<platform::HeadlessDialogs>(
        [&programa](const QString& linea) { programa.Log.agregoLogSiempre(2, linea); }));
  }

  TfrmPrincipal ventana(programa);
  // The signals that ask a program to end stop it as "Salir" does.
  TSenalesDeFin senales([&programa, &ventana](const QString& senal) {
    programa.agregoLog(TNivelLog::Aviso,
                       QStringLiteral("Se recibió la señal ") + senal + QStringLiteral(": el programa termina"));
    ventana.Salgo();
  });
  // Nothing that start-up raises ends the program unsaid.
  try {
    if (!ventana.FormCreate()) return 1;
  } catch (const std::exception& e) {
    const QString texto = QStringLiteral("No se pudo iniciar el programa: ") + QString::fromUtf8(e.what());
    programa.Log.agregoLog(TNivelLog::Error, texto);
    Mensaje_Error(texto);
    return 1;
  }
  // Unattended with settings still empty it would do nothing and say
  // nothing: what it needs, and where, is said once.
  if (!platform::hasDisplay()) {
    const QString aviso = Aviso_Ajustes_Faltantes(platform::registry().filePath());
    if (!aviso.isEmpty()) std::fprintf(stderr, "%s\n", aviso.toLocal8Bit().constData());
  }
  // The print-parameters dialog is made at start and kept hidden.
  TFormPrintParameters parametros(&ventana);
  const int estado = app.exec();
  // The database file alone then holds every registration.
  return programa.Cierro() ? estado : 1;
}
