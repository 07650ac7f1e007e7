#include "app/VentanaPrincipal.h"

#include "app/Arranque.h"
#include "app/LectorTexto.h"
#include "app/PasadaEnvio.h"
#include "app/formConfiguracion.h"
#include "common/Funciones.h"
#include "common/HttpCore.h"
#include "platform/Registry.h"
#include "platform/Shell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <exception>

namespace {

// The program's picture: the tray icon and the window icon.
QIcon iconoPrograma() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(0x1f, 0x5f, 0xa8));
  g.setPen(Qt::NoPen);
  g.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  g.setPen(Qt::white);
  QFont f = g.font();
  f.setBold(true);
  f.setPixelSize(11);
  g.setFont(f);
  g.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("DGI"));
  return QIcon(p);
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(TPrograma& programa, QWidget* parent)
    : QMainWindow(parent), fPrograma(programa) {
  setWindowTitle(QStringLiteral("DGI"));
  setWindowIcon(iconoPrograma());

  status = new QStatusBar(this);
  fPanel0 = new QLabel(status);
  status->addWidget(fPanel0, 1);
  setStatusBar(status);

  toolBar = new QToolBar(this);
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  toolBar->setIconSize(QSize(32, 32));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto boton = [&](const QString& texto, QStyle::StandardPixmap icono) {
    auto* b = new QToolButton(toolBar);
    b->setText(texto);
    b->setIcon(style()->standardIcon(icono));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(72, 52);
    // The longest caption, "Configuración", fits the 72-pixel button whole.
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    b->setFont(f);
    toolBar->addWidget(b);
    return b;
  };
  btnEnviar = boton(QStringLiteral("Enviar"), QStyle::SP_ArrowForward);
  toolBar->addSeparator();
  btnPdf = boton(QStringLiteral("Directorios"), QStyle::SP_DirOpenIcon);
  toolBar->addSeparator();
  btnConfig = boton(QStringLiteral("Configuración"), QStyle::SP_FileDialogDetailedView);
  addToolBar(toolBar);

  popTray = new QMenu(this);
  connect(popTray->addAction(QStringLiteral("Restaurar")), &QAction::triggered, this, &TfrmPrincipal::Restaurar1Click);
  popTray->addSeparator();
  popTray->addAction(QStringLiteral("Enviar"));  // no action, as it always was
  connect(popTray->addAction(QStringLiteral("Configuración")), &QAction::triggered, this,
          &TfrmPrincipal::Configuracin1Click);
  connect(popTray->addAction(QStringLiteral("Abrir directorio PDF")), &QAction::triggered, this,
          &TfrmPrincipal::AbrirdirectorioPDF1Click);
  popTray->addSeparator();
  connect(popTray->addAction(QStringLiteral("Salir")), &QAction::triggered, this, &TfrmPrincipal::Salir1Click);

  iconoTray = new QSystemTrayIcon(iconoPrograma(), this);
  iconoTray->setContextMenu(popTray);
  connect(iconoTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) iconoTrayDblClick();
  });

  timerChequeo = new QTimer(this);
  timerChequeo->setInterval(200000);
  connect(timerChequeo, &QTimer::timeout, this, &TfrmPrincipal::timerChequeoTimer);

  connect(btnEnviar, &QToolButton::clicked, this, &TfrmPrincipal::btnEnviarClick);
  connect(btnPdf, &QToolButton::clicked, this, &TfrmPrincipal::btnPdfClick);
  connect(btnConfig, &QToolButton::clicked, this, &TfrmPrincipal::btnConfigClick);

  MuestroConfiguracion = [](TfrmConfiguracion& d) { return d.exec(); };
  Termino = [] { QCoreApplication::exit(0); };

  fPrograma.Pasada().MuestroEstado = [this](const QString& t) {
    SetEstado(t);
    Respiro();
  };
}

TfrmPrincipal::~TfrmPrincipal() { fPrograma.Pasada().MuestroEstado = nullptr; }

// Lets the window paint, the tray menu open and its entries run while a pass
// works: between files and while the network keeps a request waiting.
void TfrmPrincipal::Respiro() {
  if (fEnPasada) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void TfrmPrincipal::SetEstado(const QString& texto) {
  fPanel0->setText(texto);
  fPanel0->repaint();
}

QString TfrmPrincipal::Estado() const { return fPanel0->text(); }

void TfrmPrincipal::agregoLog(TNivelLog nivel, const QString& texto) { fPrograma.agregoLog(nivel, texto); }

void TfrmPrincipal::Protegido(const char* donde, const std::function<void()>& accion) {
  try {
    accion();
  } catch (const std::exception& e) {
    const QString texto = QString::fromUtf8(e.what());
    agregoLog(TNivelLog::Error, QString::fromLatin1(donde) + QStringLiteral(": ") + texto);
    Mensaje_Error(texto);
  } catch (...) {
    agregoLog(TNivelLog::Error, QString::fromLatin1(donde) + QStringLiteral(": error desconocido"));
    Mensaje_Error(QStringLiteral("Error desconocido"));
  }
}

bool TfrmPrincipal::FormCreate() {
  resize(256, 102);
  if (!fPrograma.Arranco()) return false;
  fHayBandeja = QSystemTrayIcon::isSystemTrayAvailable();
  if (fHayBandeja) {
    iconoTray->setToolTip(QStringLiteral("Sistema para envios a DGI"));
    iconoTray->show();
  }
  SetEstado(TPrograma::Texto_Version());
  ocultarForm();
  seteoTimer();
  return true;
}

void TfrmPrincipal::seteoTimer() {
  Protegido("seteoTimer", [this] {
    if (Leo_Ajuste_Str(QStringLiteral("CHEQUEO")) != u"SI") return;
    const QString tiempo = Trim(Leo_Ajuste_Str(QStringLiteral("TIEMPO")));
    if (const auto ms = Intervalo_Desde_Texto(tiempo)) {
      ArmoTimer(*ms);
      return;
    }
    // Empty, it is one of the settings the start names as missing.
    if (tiempo.isEmpty()) return;
    int segundos = 0;
    if (!Txt_Entero_Estricto(tiempo, segundos) || segundos > 0) {
      // No whole number of seconds, or more than the timer can wait: the
      // timer stays as it was, and that is said once.
      if (fTiempoDicho == TTiempoDicho::Invalido) return;
      fTiempoDicho = TTiempoDicho::Invalido;
      const QString sigue = timerChequeo->isActive()
                                ? QStringLiteral("sigue cada %1 segundos").arg(timerChequeo->interval() / 1000)
                                : QStringLiteral("sigue apagado");
      fPrograma.Digo_Error(QStringLiteral("TIEMPO es \"") + tiempo +
                           QStringLiteral("\" y tiene que ser una cantidad entera de segundos entre 1 y 2147483: "
                                          "el chequeo automatico ") +
                           sigue + u'.');
      return;
    }
    // 0 seconds or less asks for an interval that never fires: polling
    // stops, and stays stopped until a valid time arms it again.
    timerChequeo->stop();
    timerChequeo->setInterval(0);
    if (fTiempoDicho == TTiempoDicho::Detenido) return;
    fTiempoDicho = TTiempoDicho::Detenido;
    fPrograma.Digo_Error(QStringLiteral("El chequeo automatico queda detenido: TIEMPO es \"") + tiempo +
                         QStringLiteral("\" y tiene que ser una cantidad de segundos mayor que 0."));
  });
}

void TfrmPrincipal::ArmoTimer(int ms) {
  timerChequeo->setInterval(ms);
  timerChequeo->start();
  fTiempoDicho = TTiempoDicho::Nada;
}

void TfrmPrincipal::btnEnviarClick() {
  // The window answers during a pass: a second one never starts inside it.
  if (fEnPasada) return;
  Pasada();
  // After a pass of its own the timer polls again, whatever CHEQUEO says,
  // at the interval it last had; an interval of 0 is polling stopped.
  if (timerChequeo->interval() > 0) timerChequeo->start();
}

void TfrmPrincipal::Pasada() {
  timerChequeo->stop();
  SetEstado(QStringLiteral("Enviando..."));
  agregoLog(TNivelLog::Aviso, QStringLiteral("Generando envios"));
  btnEnviar->setEnabled(false);
  repaint();
  fEnPasada = true;
  Respiro();
  http::Session::setWaitHook([this] { Respiro(); });
  Protegido("Enviar", [this] { fPrograma.Pasada().Ejecuto(); });
  http::Session::setWaitHook({});
  fEnPasada = false;
  // Whatever ended the pass, the window is as before it.
  SetEstado(TPrograma::Texto_Version());
  btnEnviar->setEnabled(true);
  repaint();
}

// The tick runs the pass of "Enviar", which leaves the timer on; the settings
// then start it, change its interval, or stop it (a TIEMPO of 0 or less).
void TfrmPrincipal::timerChequeoTimer() {
  if (fEnPasada) return;
  timerChequeo->stop();
  btnEnviarClick();
  seteoTimer();
}

void TfrmPrincipal::ocultarForm() {
  // Without a notification area there would be no way back to a hidden
  // window: it stays shown, minimised.
  if (fHayBandeja) hide();
  else showMinimized();
}

void TfrmPrincipal::Restaurar1Click() {
  showNormal();
  raise();
  activateWindow();
}

void TfrmPrincipal::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (fHayBandeja) ocultarForm();
  else Salir1Click();  // nowhere to hide to: closing asks to end the program
}

void TfrmPrincipal::Salir1Click() {
  Protegido("Salir", [this] {
    if (Pregunto_Confirmacion(QStringLiteral("¿Esta seguro quiere cerrar esta aplicación?"))) Salgo();
  });
}

void TfrmPrincipal::Salgo() {
  timerChequeo->stop();
  if (fEnPasada) fPrograma.Pasada().Interrumpo();
  Termino();
}

void TfrmPrincipal::abrirDirPdf() {
  Protegido("Abrir directorio PDF", [this] {
    const QString pdf = Leo_Ajuste_Str(QStringLiteral("PDF"));
    if (!fPrograma.DirPdf().isEmpty()) {
      agregoLog(TNivelLog::Aviso, QStringLiteral("Abriendo directorio PDF"));
      const QString carpeta = Ruta_Local(pdf);
      // Without a file manager the click would do nothing visible at all.
      if (!platform::shell().explore(carpeta)) {
        fPrograma.Digo_Error(QStringLiteral("No se pudo abrir el directorio PDF ") + carpeta +
                             QStringLiteral(": no hay un programa que abra carpetas"));
      }
    } else {
      fPrograma.Digo_Error(QStringLiteral("No fue configurado el directorio de PDF"));
    }
  });
}

void TfrmPrincipal::AbroConfiguracion() {
  agregoLog(TNivelLog::Aviso, QStringLiteral("Abriendo datos de configuración"));
  TfrmConfiguracion dlg(this);
  dlg.cargo_form();
  if (MuestroConfiguracion(dlg) != QDialog::Accepted) return;
  agregoLog(TNivelLog::Aviso, QStringLiteral("Guardando datos de configuración"));
  if (const QStringList fallidos = dlg.salvo_form(); !fallidos.isEmpty()) {
    const QString texto = QStringLiteral("No se pudo guardar la configuración (") + fallidos.join(QStringLiteral(", ")) +
                          QStringLiteral(") en ") + platform::registry().filePath() +
                          QStringLiteral("; esos valores siguen como estaban.");
    fPrograma.Digo_Error(texto);
    return;
  }
  // The time saved arms the timer, or (0 or less) stops it, as at start-up.
  if (dlg.chkChequeo->isChecked()) seteoTimer();
}

void TfrmPrincipal::btnConfigClick() { Protegido("Configuración", [this] { AbroConfiguracion(); }); }

// The tray's entry saves like the button: a dialog whose "Aceptar" threw the
// user's changes away was a fault.
void TfrmPrincipal::Configuracin1Click() { Protegido("Configuración", [this] { AbroConfiguracion(); }); }
