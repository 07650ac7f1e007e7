// trelvano-capturas: pictures of the main window and the configuration
// dialog for the documentation, drawn on a real X display (Xvfb):
//
//   xvfb-run -a build/tools/capturas/trelvano-capturas docs
//
// It runs the program's own start-up on a throwaway database and settings.

#include "app/Arranque.h"
#include "app/VentanaPrincipal.h"
#include "app/formConfiguracion.h"
#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

bool guardo(QWidget& w, const QString& archivo) {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  if (!w.grab().save(archivo)) {
    std::fprintf(stderr, "trelvano-capturas: cannot write %s\n", qPrintable(archivo));
    return false;
  }
  std::printf("%s\n", qPrintable(archivo));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString destino = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  QDir().mkpath(destino);
  QTemporaryDir dir;
  platform::setExeBaseName(QStringLiteral("Trelvano"));
  platform::setRegistry(std::make_unique<platform::Registry>());
  platform::setDialogs(std::make_unique<platform::HeadlessDialogs>());
  Salvo_Registro_Str(QStringLiteral("RUT"), QStringLiteral("214844360018"));
  Salvo_Registro_Str(QStringLiteral("IN"), QStringLiteral("/srv/trelvano/entrada"));
  Salvo_Registro_Str(QStringLiteral("PDF"), QStringLiteral("/srv/trelvano/pdf"));
  Salvo_Registro_Str(QStringLiteral("PLANTILLA"), QStringLiteral("/opt/trelvano/templates/CFE.fr3"));
  Salvo_Registro_Str(QStringLiteral("CHEQUEO"), QStringLiteral("SI"));
  Salvo_Registro_Str(QStringLiteral("TIEMPO"), QStringLiteral("30"));
  Salvo_Registro_Str(QStringLiteral("LOG"), QStringLiteral("SI"));

  TPrograma programa({dir.path() + QStringLiteral("/Trelvano.db"), QStringLiteral("TRELVANO_SIN_DEFINIR")});
  programa.Log.setArchivo(dir.path() + QStringLiteral("/log.txt"));
  TfrmPrincipal ventana(programa);
  if (!ventana.FormCreate()) return 1;
  ventana.showNormal();
  bool ok = guardo(ventana, destino + QStringLiteral("/ventana-principal.png"));

  TfrmConfiguracion config(&ventana);
  config.cargo_form();
  config.show();
  ok = guardo(config, destino + QStringLiteral("/dialogo-configuracion.png")) && ok;
  return ok ? 0 : 1;
}
