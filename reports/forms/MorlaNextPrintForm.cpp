/*
 * Builds the print-parameters dialog at fixed design coordinates and scales it to the platform's
 * fonts. It fills the dialog with the catalogue's templates and the available printers, and turns
 * the accepted choices into TOpcionesImpresion. Pido_Parametros_Impresion creates the form, loads
 * it with cargo_form, runs it, and reads opciones only on acceptance. Two process-wide hooks, a
 * printer-list source and a modal runner, replace QPrinterInfo and exec when set. StrToIntStrict
 * validates the copies field.
 */
#include "reports/forms/MorlaNextPrintForm.h"

#include "common/Funciones.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace {

// The client area as designed.
constexpr int kAncho = 395;
constexpr int kAlto = 257;

// Function-local static, empty until setPrinterSource fills it; while it is empty, cargo_form
// lists QPrinterInfo's printers.
std::function<QStringList()>& printerSource() {
  static std::function<QStringList()> source;
  return source;
}

// Empty until setModalRunner fills it. When set, it runs the form in place of exec, and its int is
// compared with QDialog::Accepted.
std::function<int(TFormPrintParameters&)>& modalRunner() {
  static std::function<int(TFormPrintParameters&)> runner;
  return runner;
}

template <typename W, typename... A>
W* make(QWidget* parent, int x, int y, int w, int h, A&&... args) {
  // Extra arguments come before the parent, matching Qt constructors such as QLabel(text, parent).
  // Geometry is in design units that ajusto_tamano later scales.
  auto* widget = new W(std::forward<A>(args)..., parent);
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

std::optional<int> StrToIntStrict(const QString& text) {
  // Only spaces are skipped, and only before the sign, and nothing may follow the digits, so " 12"
  // parses but "12 " does not.
  qsizetype i = 0;
  while (i < text.size() && text.at(i) == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) negative = text.at(i++) == u'-';
  int base = 10;
  // A leading $ or 0x switches to hexadecimal: "$FF" gives 255 and "-0x10" gives -16. A prefix
  // with no digits after it, or a lone sign, gives nullopt.
  if (i < text.size() && text.at(i) == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  qint64 value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    int digit = 0;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    // The running value may reach INT_MAX + 1 so that "-2147483648" fits after negation.
    // "2147483648" passes here and is rejected by the final range test.
    if (value > qint64(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return std::nullopt;
  return int(value);
}

TFormPrintParameters::TFormPrintParameters(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Parametros de Impresión"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kAncho, kAlto);
  // Where the design's font is missing, one of its widths rather than the
  // platform's default sans, which runs much wider.
  QFont fuente;
  fuente.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  fuente.setPointSize(8);
  setFont(fuente);

  Panel1 = make<QFrame>(this, 0, 0, 395, 77);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Label1 = make<QLabel>(Panel1, 32, 16, 110, 13, QStringLiteral("Plantilla de Impresión:"));
  cboplantilla = make<QComboBox>(Panel1, 144, 8, 205, 21);
  Label2 = make<QLabel>(Panel1, 32, 40, 110, 13, QStringLiteral("FR Impresión:"));
  path_plantilla = make<QLabel>(Panel1, 144, 36, 245, 17);
  path_plantilla->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Label7 = make<QLabel>(Panel1, 32, 56, 110, 13, QStringLiteral("Imagen de Fondo:"));
  path_imagenes = make<QLabel>(Panel1, 144, 54, 245, 17);
  path_imagenes->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // The catalogue's paths, as written.
  path_plantilla->setTextFormat(Qt::PlainText);
  path_imagenes->setTextFormat(Qt::PlainText);

  // The titles keep leading spaces; the impresion and exportacion check boxes are later placed
  // over these captions.
  grpimpresin = make<QGroupBox>(this, 0, 77, 395, 72, QStringLiteral("     Impresión"));
  Label5 = make<QLabel>(grpimpresin, 8, 24, 66, 13, QStringLiteral("Impresora:"));
  impresora = make<QComboBox>(grpimpresin, 76, 16, 289, 21);
  Label6 = make<QLabel>(grpimpresin, 8, 48, 66, 13, QStringLiteral("Cant. Copias:"));
  cant_copias = make<QLineEdit>(grpimpresin, 76, 40, 121, 21);
  preview = make<QCheckBox>(grpimpresin, 284, 44, 97, 17, QStringLiteral("Vista Previa"));

  grpexport = make<QGroupBox>(this, 0, 149, 395, 76, QStringLiteral("     Exportación"));
  Label4 = make<QLabel>(grpexport, 12, 28, 46, 13, QStringLiteral("Tipo:"));
  tipo_exportacion = make<QComboBox>(grpexport, 60, 16, 141, 21);
  tipo_exportacion->addItems({QStringLiteral("PDF"), QStringLiteral("HTML"), QStringLiteral("XLS"),
                              QStringLiteral("TXT"), QStringLiteral("BMP"), QStringLiteral("JPG"),
                              QStringLiteral("TIF")});
  // No export type starts selected, so currentText is empty until one is picked.
  tipo_exportacion->setCurrentIndex(-1);
  Label3 = make<QLabel>(grpexport, 12, 48, 46, 13, QStringLiteral("Archivo:"));
  archivo = make<QLineEdit>(grpexport, 60, 40, 260, 21);  // up to the button beside it
  SpeedButton1 = make<QToolButton>(grpexport, 320, 44, 23, 22);
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);  // a flat speed button takes no focus
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

  // Over their groups' captions, which they stand in for: painted whole, so
  // the caption never shows through.
  impresion = make<QCheckBox>(this, 4, 76, 80, 17, QStringLiteral("Impresión"));
  // These check boxes are children of the form, not of the groups. When impresionClick or
  // exportacionClick disables a group, its check box stays usable to switch the group back on.
  impresion->setChecked(true);
  impresion->setAutoFillBackground(true);
  exportacion = make<QCheckBox>(this, 4, 150, 85, 17, QStringLiteral("Exportación"));
  exportacion->setAutoFillBackground(true);
  enviarMail = make<QCheckBox>(this, 4, 216, 120, 17, QStringLiteral("Enviar por Mail"));
  BitBtn1 = make<QPushButton>(this, 236, 228, 75, 25, QStringLiteral("Aceptar"));
  BitBtn1->setDefault(true);
  BitBtn2 = make<QPushButton>(this, 316, 228, 75, 25, QStringLiteral("Cancelar"));

  // Runs once every widget exists, because it records all direct children's design rectangles in
  // one pass.
  ajusto_tamano();

  setTabOrder(cboplantilla, impresion);
  setTabOrder(impresion, impresora);
  setTabOrder(impresora, preview);
  setTabOrder(preview, cant_copias);
  setTabOrder(cant_copias, exportacion);
  setTabOrder(exportacion, tipo_exportacion);
  setTabOrder(tipo_exportacion, archivo);
  setTabOrder(archivo, enviarMail);
  setTabOrder(enviarMail, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);

  connect(cboplantilla, &QComboBox::currentIndexChanged, this, [this] { cboplantillaChange(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(preview, &QCheckBox::clicked, this, [this] { previewClick(); });
  connect(impresion, &QCheckBox::clicked, this, [this] { impresionClick(); });
  connect(exportacion, &QCheckBox::clicked, this, [this] { exportacionClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

  // saveas may be replaced; SpeedButton1Click calls whichever is set.
  saveas = [this](const QString& proposed) { return QFileDialog::getSaveFileName(this, QString(), proposed); };
}

void TFormPrintParameters::ajusto_tamano() {
  // The design's sizes, and how much this platform's fonts need of them.
  const QList<QWidget*> todos = findChildren<QWidget*>(Qt::FindDirectChildrenOnly) +
                                Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) +
                                grpimpresin->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) +
                                grpexport->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Design rectangles are captured before any change, so scaling starts from the design.
  QList<std::pair<QWidget*, QRect>> diseno;
  for (QWidget* w : todos) diseno.append({w, w->geometry()});
  // escala starts at 1, so the form only grows. Each label, check box and button raises it to its
  // largest ratio of needed to designed size. Example: Label1 is 110 wide, and a hint of 132 gives
  // 1.2, making the form 474 by 308.
  double escala = 1;
  auto pide = [&escala](const QWidget* w, QSize lugar) {
    escala = std::max({escala, double(lugar.width()) / w->width(), double(lugar.height()) / w->height()});
  };
  for (QLabel* l : {Label1, Label2, Label7, Label5, Label6, Label4, Label3}) pide(l, l->sizeHint());
  for (QCheckBox* c : {impresion, exportacion, enviarMail, preview}) pide(c, c->sizeHint());
  // Buttons need their text width plus the style's margin on both sides, and one line of height.
  for (QPushButton* b : {BitBtn1, BitBtn2})
    pide(b, QSize(b->fontMetrics().horizontalAdvance(b->text()) + 2 * style()->pixelMetric(QStyle::PM_ButtonMargin),
                  b->fontMetrics().height()));

  // The whole form grows alike, so it keeps its layout.
  const auto a = [escala](int v) { return qRound(v * escala); };
  // Left and right edges are scaled separately and subtracted, so widgets that touched in the
  // design still touch after rounding.
  for (const auto& [w, r] : diseno)
    w->setGeometry(a(r.x()), a(r.y()), a(r.right() + 1) - a(r.x()), a(r.bottom() + 1) - a(r.y()));
  setFixedSize(a(kAncho), a(kAlto));

  // Each check box lies over its group's caption, centred on it and covering its text.
  for (auto [grupo, casilla] : {std::pair{grpimpresin, impresion}, {grpexport, exportacion}}) {
    // This must follow the scaling, since it reads scaled positions. The style gives the caption
    // rectangle in group coordinates, and the group's position moves it into the form's. The check
    // box is centred on it vertically and widened to cover the caption's right edge.
    QStyleOptionGroupBox o;
    o.initFrom(grupo);
    o.text = grupo->title();
    o.textAlignment = grupo->alignment();
    o.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    o.lineWidth = 1;
    const QRect titulo = grupo->style()
                             ->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, grupo)
                             .translated(grupo->pos());
    const QSize h = casilla->sizeHint();
    const int y = titulo.center().y() - h.height() / 2;
    casilla->setGeometry(casilla->x(), y, std::max({casilla->width(), h.width(), titulo.right() + 1 - casilla->x()}),
                         h.height());
  }
}

void TFormPrintParameters::setPrinterSource(std::function<QStringList()> source) {
  printerSource() = std::move(source);
}

void TFormPrintParameters::cargo_form(const QString& stype) {
  cargo_combo_plantillas(*this, stype);
  // A blank first item precedes the printer names, so index 0 means no printer chosen.
  impresora->clear();
  impresora->addItem(QString());
  impresora->addItems(printerSource() ? printerSource()() : QPrinterInfo::availablePrinterNames());
  impresora->setCurrentIndex(0);
  cant_copias->setText(QStringLiteral("1"));
}

void cargo_combo_plantillas(TFormPrintParameters& form, const QString& stype) {
  // Without the catalogue file the combo stays empty and cboplantillaChange is not called, so no
  // message appears.
  if (!QFileInfo(doy_archivo_catalogo()).isFile()) return;
  const QList<TTemplateEntry> entries = leo_catalogo_plantillas(stype);
  {
    // Signals are blocked while filling, so cboplantillaChange runs once afterwards instead of on
    // each addItem and index change.
    const QSignalBlocker block(form.cboplantilla);
    for (const TTemplateEntry& e : entries)
      form.cboplantilla->addItem(e.name, QStringList{e.plantilla.filename, e.plantilla.image});
    form.cboplantilla->setCurrentIndex(form.cboplantilla->count() > 0 ? 0 : -1);
  }
  form.cboplantillaChange();
}

void TFormPrintParameters::cboplantillaChange() {
  // An empty combo, as an empty catalogue leaves it, only shows a message and leaves the path
  // labels unchanged.
  if (cboplantilla->count() == 0) {
    platform::dialogs().message(platform::DialogKind::Plain, QStringLiteral("Debe definir alguna plantilla"));
    return;
  }
  const QStringList t = cboplantilla->currentData().toStringList();
  // QStringList::value gives an empty string for a missing element.
  path_plantilla->setText(t.value(0));
  path_imagenes->setText(t.value(1));
}

void TFormPrintParameters::BitBtn1Click() {
  if (Trim(cboplantilla->currentText()).isEmpty()) {
    Mensaje_Error(QStringLiteral("Debe seleccionar la plantilla a utilizar en la impresión"));
    return;
  }
  // Only whether the text parses as an int is checked here.
  if (!StrToIntStrict(cant_copias->text())) {
    Mensaje_Error(QStringLiteral("Cant de copias incorrecta"));
    return;
  }
  accept();
}

// Preview disables printer choice, but opciones still reports the combo's current index.
void TFormPrintParameters::previewClick() { impresora->setEnabled(!preview->isChecked()); }
void TFormPrintParameters::impresionClick() { grpimpresin->setEnabled(impresion->isChecked()); }
void TFormPrintParameters::exportacionClick() { grpexport->setEnabled(exportacion->isChecked()); }

void TFormPrintParameters::SpeedButton1Click() {
  // With no export type chosen, the proposed name is just "Reporte.". A cancelled or empty choice
  // leaves archivo unchanged.
  const QString proposed = QStringLiteral("Reporte.") + tipo_exportacion->currentText();
  const QString chosen = saveas ? saveas(proposed) : QString();
  if (!chosen.isEmpty()) archivo->setText(chosen);
}

std::optional<TOpcionesImpresion> TFormPrintParameters::opciones() const {
  // No selected template means no options. Otherwise every field is read, even when its group is
  // unchecked.
  if (cboplantilla->currentIndex() < 0) return std::nullopt;
  TOpcionesImpresion o;
  const QStringList t = cboplantilla->currentData().toStringList();
  o.plantilla = TTemplate{t.value(0), t.value(1)};
  o.impresion = impresion->isChecked();
  // An unparsable copies field falls back to 1.
  o.copias = StrToIntStrict(cant_copias->text()).value_or(1);
  o.vistaPrevia = preview->isChecked();
  // impresoraIndex 0 is the blank first item; tipoIndex is -1 while no export type is chosen.
  o.impresoraIndex = impresora->currentIndex();
  o.impresora = impresora->currentText();
  o.exportacion = exportacion->isChecked();
  o.tipoIndex = tipo_exportacion->currentIndex();
  o.tipo = tipo_exportacion->currentText();
  o.archivo = archivo->text();
  o.enviarMail = enviarMail->isChecked();
  return o;
}

void setModalRunner(std::function<int(TFormPrintParameters&)> runner) { modalRunner() = std::move(runner); }

std::optional<TOpcionesImpresion> Pido_Parametros_Impresion(const QString& stype) {
  TFormPrintParameters form;
  form.cargo_form(stype);
  int result = QDialog::Rejected;
  // A set runner takes precedence over the display check. With neither a runner nor a display, the
  // screen-less defaults are returned without reading the form.
  if (modalRunner()) {
    result = modalRunner()(form);
  } else if (platform::hasDisplay()) {
    result = form.exec();
  } else {
    return ParametrosSinPantalla();
  }
  // Any result other than Accepted, including the default Rejected, gives nullopt.
  return result == QDialog::Accepted ? form.opciones() : std::nullopt;
}
