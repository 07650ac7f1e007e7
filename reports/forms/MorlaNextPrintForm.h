#pragma once
// The modal dialog "Parametros de Impresión": the template from the
// catalogue, printing (printer, copies, preview), export (type and file) and
// mail, for one print job.

#include "reports/MorlaNextPrintXML.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFormPrintParameters : public QDialog {
 public:
  explicit TFormPrintParameters(QWidget* parent = nullptr);

  // Loads the template list of kind stype (raises PrintJobError for a
  // catalogue that is not XML), the printers and the copies "1".
  void cargo_form(const QString& stype);
  // The choices after OK; null when no template entry is selected.
  std::optional<TOpcionesImpresion> opciones() const;

  // Handlers.
  void cboplantillaChange();
  void BitBtn1Click();
  void previewClick();
  void impresionClick();
  void exportacionClick();
  void SpeedButton1Click();

  // The installed printers; by default the system's list.
  static void setPrinterSource(std::function<QStringList()> source);
  // The save-file dialog: given the proposed name, the chosen full name or
  // empty when cancelled. By default a Qt file dialog.
  std::function<QString(const QString& proposed)> saveas;

  QFrame* Panel1;
  QLabel* Label1;
  QComboBox* cboplantilla;
  QLabel* Label2;
  QLabel* path_plantilla;
  QLabel* Label7;
  QLabel* path_imagenes;
  QGroupBox* grpimpresin;
  QLabel* Label5;
  QComboBox* impresora;
  QLabel* Label6;
  QLineEdit* cant_copias;
  QCheckBox* preview;
  QGroupBox* grpexport;
  QLabel* Label4;
  QComboBox* tipo_exportacion;
  QLabel* Label3;
  QLineEdit* archivo;
  QToolButton* SpeedButton1;
  QCheckBox* impresion;
  QCheckBox* exportacion;
  QCheckBox* enviarMail;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  // Grows the designed form as a whole where this platform's fonts need more
  // room than the design's, and lays each group's check box over its caption.
  void ajusto_tamano();
};

// Fills the list from the catalogue (entries of kind stype, each carrying its
// TTemplate), selects the first and runs the change handler. A missing
// catalogue leaves the list as it was.
void cargo_combo_plantillas(TFormPrintParameters& form, const QString& stype);

// How the job writers show the dialog: by default exec(); tests drive the
// form instead. Returns the dialog's result code.
void setModalRunner(std::function<int(TFormPrintParameters&)> runner);

// Makes the dialog, loads it for stype, shows it modally and returns the
// choices after OK; nothing after Cancel. The dialog is released either way.
std::optional<TOpcionesImpresion> Pido_Parametros_Impresion(const QString& stype);

// A whole number as the platform's integer conversion takes it: leading
// blanks, an optional sign, decimal digits or hexadecimal ones after "$" or
// "0x", nothing after, within the 32-bit range.
std::optional<int> StrToIntStrict(const QString& text);
