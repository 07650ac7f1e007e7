/*
 * Builds a one-row dialog of up to five output buttons, shows only those the report holder offers,
 * and stores the clicked output in res before accepting. TDialogosReporteQt wraps this window, the
 * print dialog and the directory chooser. Its printer and directory choices return false or an
 * empty string when there is no display.
 */
#include "reports/forms/FormSelDestFr3.h"

#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "reports/ReporteFr3.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolButton>

namespace {

constexpr int kAlto = 85;
constexpr int kPaso = 136;  // a button's width and the gap to the next one

}  // namespace

TFrmSelDestFr3::TFrmSelDestFr3(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Seleccionar Destino del Documento"));
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  setFont(f);
  // Buttons start hidden and unplaced; Set_Reporte decides which appear and where.
  BtnDoc = boton(QStringLiteral("Documento"), QStyle::SP_FileIcon, RepPdf);
  BtnImp = boton(QStringLiteral("Imprimir"), QStyle::SP_DialogSaveButton, RepPrint);
  BtnHtml = boton(QStringLiteral("Html"), QStyle::SP_FileDialogDetailedView, RepHtml);
  BtnIxml = boton(QStringLiteral("Ixml"), QStyle::SP_FileDialogContentsView, RepIxml);
  btnexcel = boton(QStringLiteral("Excel"), QStyle::SP_FileDialogListView, RepExcel);
  setFixedSize(692, kAlto);
  res = RepNone;
}

QToolButton* TFrmSelDestFr3::boton(const QString& caption, QStyle::StandardPixmap icon, TReportResult choice) {
  auto* b = new QToolButton(this);
  b->setText(caption);
  b->setIcon(style()->standardIcon(icon));
  b->setIconSize(QSize(24, 24));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->resize(129, 57);
  b->hide();
  // Each click stores its own choice in res and closes the dialog as accepted.
  connect(b, &QToolButton::clicked, this, [this, choice] {
    res = choice;
    accept();
  });
  return b;
}

void TFrmSelDestFr3::Set_Reporte(TReporteFr3* Rep) {
  ReporteFr3 = Rep;
  const struct {
    QToolButton* b;
    TReportResult choice;
  } botones[] = {
      {BtnDoc, RepPdf}, {BtnImp, RepPrint}, {BtnHtml, RepHtml}, {BtnIxml, RepIxml}, {btnexcel, RepExcel},
  };
  int ofrecidos = 0;
  TReportResult unica = RepNone;
  for (const auto& o : botones) {
    const bool ofrecido = SalidaOfrecida(*Rep, o.choice);
    o.b->setVisible(ofrecido);
    if (!ofrecido) continue;
    // Offered buttons pack left to right from x 8. With three offered they sit at 8, 144 and 280,
    // and the window is 424 wide.
    o.b->move(8 + kPaso * ofrecidos, 16);
    unica = o.choice;
    ++ofrecidos;
  }
  setFixedSize(kPaso * ofrecidos + 16, kAlto);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // With exactly one offered, res is set here, so the caller may skip exec.
  fElegido = ofrecidos == 1;
  if (fElegido) res = unica;
}

// ---------------------------------------------------------------- Qt dialogs

TReportResult TDialogosReporteQt::ElegirDestino(TReporteFr3& Reporte) {
  TFrmSelDestFr3 f;
  f.Set_Reporte(&Reporte);
  // Without a display and with more than one offer, nothing is chosen and res stays RepNone.
  if (!f.Elegido() && platform::hasDisplay()) f.exec();
  return f.res;
}

bool TDialogosReporteQt::ElegirImpresora(QPrinter& printer) {
  if (!platform::hasDisplay()) return false;
  QPrintDialog d(&printer);
  return d.exec() == QDialog::Accepted;
}

QString TDialogosReporteQt::ElegirDirectorio(const QString& titulo, const QString& inicial) {
  if (!platform::hasDisplay()) return {};
  return QFileDialog::getExistingDirectory(nullptr, titulo, inicial);
}
