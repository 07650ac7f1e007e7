#pragma once
// The configuration dialog: the program's settings in the registry.

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfrmConfiguracion : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfiguracion(QWidget* parent = nullptr);

  // Fills the controls from the settings. A setting stored with a type other
  // than text is said and shown empty; "Aceptar" then writes it as text.
  void cargo_form();
  // Writes the controls to the settings (texts as entered, flags "SI"/"NO").
  // Returns the names of the settings that could not be saved.
  QStringList salvo_form() const;

  // The pickers; tests replace them. An empty answer means cancelled.
  std::function<QString(const QString& titulo)> elijoCarpeta;
  std::function<QString()> elijoPlantilla;

  QLineEdit *txtRut, *txtIn, *txtOut, *txtPlanilla, *txtTiempo;
  QToolButton *btnIn, *btnPdf, *SpeedButton1;
  QCheckBox *chkChequeo, *chkLog, *ignorarCeroEnImpresionCantidad, *ignorarCeroEnImpresionLineas;
  QPushButton *SpeedButton2, *btnAceptar, *btnCancelar;

 public slots:
  // The checks of "Aceptar"; the dialog closes with OK only when all pass.
  void btnAceptarClick();
  void btnInClick();
  void btnPdfClick();
  void SpeedButton1Click();
  void SpeedButton2Click();

 protected:
  void showEvent(QShowEvent* e) override;
};

// Centres a top-level window on its screen.
void Centro_En_Pantalla(QWidget* w);
