#pragma once
// The main window "DGI": a small toolbar window that normally lives hidden in
// the notification area. Its buttons and tray menu run the send pass, open
// the PDF folder and the configuration dialog; a timer runs the pass
// unattended. The work itself is done by TPrograma and TPasadaEnvio.

#include "app/Programa.h"

#include <QMainWindow>

#include <functional>

class QMenu;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class QLabel;
class TPrograma;
class TfrmConfiguracion;

class TfrmPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmPrincipal(TPrograma& programa, QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  // The start-up: the program's own steps, then the tray icon, the version
  // in the status line, hiding the window and arming the timer. False when
  // the program must end (the database did not open).
  bool FormCreate();

  void agregoLog(TNivelLog nivel, const QString& texto);
  // The text of status panel 0.
  QString Estado() const;
  // True while a send pass runs. The window keeps answering during it, so
  // every way into a pass checks this first.
  bool EnPasada() const { return fEnPasada; }

  // Shows a configuration dialog modally; tests replace it.
  std::function<int(TfrmConfiguracion&)> MuestroConfiguracion;
  // Ends the process ("Salir"); tests replace it.
  std::function<void()> Termino;

  QStatusBar* status;
  QToolBar* toolBar;
  QToolButton *btnEnviar, *btnPdf, *btnConfig;
  QSystemTrayIcon* iconoTray;
  QMenu* popTray;
  QTimer* timerChequeo;

 public slots:
  void btnEnviarClick();
  void _btnEnviarClick() { btnEnviarClick(); }
  void btnPdfClick() { abrirDirPdf(); }
  void _btnPdfClick() { abrirDirPdf(); }
  void btnConfigClick();
  void _btnConfigClick() { btnConfigClick(); }
  void Configuracin1Click();
  void AbrirdirectorioPDF1Click() { abrirDirPdf(); }
  void timerChequeoTimer();
  void seteoTimer();
  void ocultarForm();
  void Restaurar1Click();
  void iconoTrayDblClick() { Restaurar1Click(); }
  void Salir1Click();
  // Ends the program as "Salir" does once confirmed: a pass that runs stops
  // after the file in hand, then the event loop ends (Termino).
  void Salgo();
  void abrirDirPdf();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  // Runs one event entry point; an exception is reported, never let out.
  void Protegido(const char* donde, const std::function<void()>& accion);
  // One send pass with the timer off, the status line and the button.
  void Pasada();
  void AbroConfiguracion();
  // Polls every `ms` milliseconds.
  void ArmoTimer(int ms);
  void SetEstado(const QString& texto);

  void Respiro();

  TPrograma& fPrograma;
  QLabel* fPanel0;
  bool fHayBandeja = false;
  bool fEnPasada = false;
  // What was last said of TIEMPO (the stop of polling by 0 seconds or less,
  // or a value the timer cannot take); a valid TIEMPO clears it.
  enum class TTiempoDicho { Nada, Detenido, Invalido };
  TTiempoDicho fTiempoDicho = TTiempoDicho::Nada;
};
