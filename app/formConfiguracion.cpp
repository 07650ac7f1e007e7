/*
 * Edits the program's stored settings in a modal dialog. cargo_form copies the stored values into
 * the fields; the folder and template pickers fill fields; "Campos (txt)" opens the field help;
 * and btnAceptarClick validates and only accepts. Saving is separate: salvo_form writes every
 * value back and returns the names that failed. Check boxes are kept as the strings SI and NO. The
 * shared Centro_En_Pantalla, also used by the field-help dialog, lives here.
 */
#include "app/formConfiguracion.h"

#include "app/LectorTexto.h"
#include "app/Programa.h"
#include "app/formCampos.h"
#include "common/Funciones.h"
#include "platform/Registry.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

// Uses the widget's own screen, else the primary one; with neither, the window stays put. Example:
// available area 0,0 1920x1040 has centre (959,519); a 460x300 frame moves to (729,369).
void Centro_En_Pantalla(QWidget* w) {
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect r = s->availableGeometry();
  // The window's frame, its title bar included, is what is centred.
  const QSize f = w->frameGeometry().size();
  w->move(r.center() - QPoint(f.width() / 2, f.height() / 2));
}

namespace {

QString siNo(bool v) { return v ? QStringLiteral("SI") : QStringLiteral("NO"); }
// Only the exact string SI, as Leo_Ajuste_Str returns it, reads as checked; empty, missing or any
// other value reads as unchecked.
bool esSi(const char* clave) { return Leo_Ajuste_Str(QLatin1String(clave)) == u"SI"; }

}  // namespace

TfrmConfiguracion::TfrmConfiguracion(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Configuración"));
  auto* grid = new QGridLayout;
  // Adds one row: label in column 0, editor in column 1 and, when boton is given, a picture button
  // in column 2. The members are set through the reference and pointer, so they exist once the
  // call returns.
  auto fila = [&](int r, const QString& etiqueta, QLineEdit*& edit, QToolButton** boton, QStyle::StandardPixmap icono) {
    grid->addWidget(new QLabel(etiqueta, this), r, 0);
    edit = new QLineEdit(this);
    grid->addWidget(edit, r, 1);
    if (boton) {
      *boton = new QToolButton(this);
      (*boton)->setIcon(style()->standardIcon(icono));
      // Picture buttons beside their fields: Tab goes from field to field.
      (*boton)->setFocusPolicy(Qt::NoFocus);
      grid->addWidget(*boton, r, 2);
    }
  };
  // The R.U.T. row has no button: nullptr skips it, and the icon passed goes unused.
  fila(0, QStringLiteral("R.U.T.: "), txtRut, nullptr, QStyle::SP_DirIcon);
  fila(1, QStringLiteral("Directorio IN: "), txtIn, &btnIn, QStyle::SP_DirOpenIcon);
  fila(2, QStringLiteral("Directorio PDF: "), txtOut, &btnPdf, QStyle::SP_DirOpenIcon);
  fila(3, QStringLiteral("Plantilla: "), txtPlanilla, &SpeedButton1, QStyle::SP_FileIcon);

  chkChequeo = new QCheckBox(QStringLiteral("Chequeo automatico"), this);
  txtTiempo = new QLineEdit(this);
  txtTiempo->setMaximumWidth(70);
  auto* tiempo = new QHBoxLayout;
  tiempo->addWidget(chkChequeo);
  tiempo->addSpacing(16);
  tiempo->addWidget(new QLabel(QStringLiteral("Cada: "), this));
  tiempo->addWidget(txtTiempo);
  tiempo->addWidget(new QLabel(QStringLiteral("Segundos"), this));
  tiempo->addStretch();
  grid->addLayout(tiempo, 4, 0, 1, 3);

  chkLog = new QCheckBox(QStringLiteral("Guardar Log"), this);
  ignorarCeroEnImpresionCantidad = new QCheckBox(QStringLiteral("No Imprimir Cant. en lineas Cero"), this);
  ignorarCeroEnImpresionLineas = new QCheckBox(QStringLiteral("No Imprimir Valor en lineas Cero"), this);
  grid->addWidget(chkLog, 5, 0, 1, 3);
  grid->addWidget(ignorarCeroEnImpresionCantidad, 6, 0, 1, 3);
  grid->addWidget(ignorarCeroEnImpresionLineas, 7, 0, 1, 3);

  SpeedButton2 = new QPushButton(QStringLiteral("Campos (txt)"), this);
  btnAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
  btnCancelar = new QPushButton(QStringLiteral("Cerrar"), this);
  // Enter in any line edit presses Aceptar, which still validates before closing.
  btnAceptar->setDefault(true);
  auto* botones = new QHBoxLayout;
  botones->addWidget(SpeedButton2);
  botones->addStretch();
  botones->addWidget(btnAceptar);
  botones->addWidget(btnCancelar);

  auto* todo = new QVBoxLayout(this);
  todo->addLayout(grid);
  todo->addLayout(botones);
  setMinimumWidth(460);
  // A fixed border: the layout decides the size.
  todo->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnAceptar, &QPushButton::clicked, this, &TfrmConfiguracion::btnAceptarClick);
  // Cerrar only rejects, and a caller that saves solely on Accepted keeps the stored values.
  connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnIn, &QToolButton::clicked, this, &TfrmConfiguracion::btnInClick);
  connect(btnPdf, &QToolButton::clicked, this, &TfrmConfiguracion::btnPdfClick);
  connect(SpeedButton1, &QToolButton::clicked, this, &TfrmConfiguracion::SpeedButton1Click);
  connect(SpeedButton2, &QPushButton::clicked, this, &TfrmConfiguracion::SpeedButton2Click);

  // Both pickers are held in members and return an empty string when cancelled, which each click
  // handler takes as leaving its field unchanged.
  elijoCarpeta = [this](const QString& titulo) {
    // Qt's own picker: a native one always offers to make a new folder.
    QFileDialog dlg(this, titulo);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    // Found by Qt's internal object name; when it is not found, the dialog works with the button
    // still shown.
    if (auto* nueva = dlg.findChild<QToolButton*>(QStringLiteral("newFolderButton"))) nueva->hide();
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
  };
  elijoPlantilla = [this]() {
    // Qt's own picker: a name typed without an extension takes ".fr3".
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, so a template path can be chosen before the
    // file is there.
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QStringLiteral("Plantilla (*.fr3)"));
    dlg.setDefaultSuffix(QStringLiteral("fr3"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
  };
}

void TfrmConfiguracion::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  Centro_En_Pantalla(this);
}

// Must run before exec: the constructor leaves every field empty and every box unchecked.
void TfrmConfiguracion::cargo_form() {
  txtRut->setText(Leo_Ajuste_Str(QStringLiteral("RUT")));
  txtIn->setText(Leo_Ajuste_Str(QStringLiteral("IN")));
  txtOut->setText(Leo_Ajuste_Str(QStringLiteral("PDF")));
  txtPlanilla->setText(Leo_Ajuste_Str(QStringLiteral("PLANTILLA")));
  txtTiempo->setText(Leo_Ajuste_Str(QStringLiteral("TIEMPO")));
  chkChequeo->setChecked(esSi("CHEQUEO"));
  chkLog->setChecked(esSi("LOG"));
  ignorarCeroEnImpresionCantidad->setChecked(esSi("IGNORARCANTCERO"));
  ignorarCeroEnImpresionLineas->setChecked(esSi("IGNORARVALORCERO"));
}

// Writes all nine values under the key built from the executable's name, going on after a failure,
// and returns the failed names in table order; an empty list means all were written. Text fields
// are stored as typed, not trimmed.
QStringList TfrmConfiguracion::salvo_form() const {
  const std::pair<const char*, QString> valores[] = {
      {"RUT", txtRut->text()},
      {"IN", txtIn->text()},
      {"PDF", txtOut->text()},
      {"PLANTILLA", txtPlanilla->text()},
      {"LOG", siNo(chkLog->isChecked())},
      {"CHEQUEO", siNo(chkChequeo->isChecked())},
      {"IGNORARCANTCERO", siNo(ignorarCeroEnImpresionCantidad->isChecked())},
      {"IGNORARVALORCERO", siNo(ignorarCeroEnImpresionLineas->isChecked())},
      {"TIEMPO", txtTiempo->text()},
  };
  // A save the file refused must not pass for one that went through.
  const QString clave = QStringLiteral("Software\\Morlanext\\") + Doy_Nombre_Exe();
  QStringList fallidos;
  for (const auto& [nombre, valor] : valores)
    if (!platform::registry().writeString(clave, QLatin1String(nombre), valor)) fallidos << QLatin1String(nombre);
  return fallidos;
}

void TfrmConfiguracion::btnAceptarClick() {
  struct Chequeo {
    bool falla;
    const char* texto;
    QLineEdit* campo;
  };
  int segundos = 0;
  // Every condition is computed when the array is built, but only the first failing one, in table
  // order, is reported and focused. Example: with R.U.T. and IN both empty, only the R.U.T.
  // message shows. TIEMPO is checked only when the box is ticked, and the trimmed text is what is
  // checked.
  const Chequeo chequeos[] = {
      {Trim(txtRut->text()).isEmpty(), "Es necesario ingresar el R.U.T.", txtRut},
      {Trim(txtIn->text()).isEmpty(), "Falta el directorio donde van a dejar los archivos", txtIn},
      {Trim(txtOut->text()).isEmpty(), "Falta el directorio donde se van a dejar los PDF", txtOut},
      {Trim(txtPlanilla->text()).isEmpty(), "Falta el directorio donde se va la plantilla", txtPlanilla},
      // Any whole number: 0 or less, once saved, stops polling.
      {chkChequeo->isChecked() && !Txt_Entero_Estricto(Trim(txtTiempo->text()), segundos),
       "Es necesario ingresar la cantidad de tiempo en segundos", txtTiempo},
  };
  for (const Chequeo& c : chequeos) {
    if (!c.falla) continue;
    Mensaje_Error(QString::fromUtf8(c.texto));
    c.campo->setFocus();
    return;
  }
  accept();
}

void TfrmConfiguracion::btnInClick() {
  const QString d = elijoCarpeta(QStringLiteral("Seleccione la carpeta IN"));
  if (!d.isEmpty()) txtIn->setText(d);
}

void TfrmConfiguracion::btnPdfClick() {
  const QString d = elijoCarpeta(QStringLiteral("Seleccione la carpeta PDF"));
  if (!d.isEmpty()) txtOut->setText(d);
}

void TfrmConfiguracion::SpeedButton1Click() {
  const QString f = elijoPlantilla();
  if (!f.isEmpty()) txtPlanilla->setText(f);
}

void TfrmConfiguracion::SpeedButton2Click() {
  // Modal and parented to this dialog; it is destroyed when the handler returns.
  TfrmCampos campos(this);
  campos.exec();
}
