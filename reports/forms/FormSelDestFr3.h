#pragma once
// TFrmSelDestFr3: the small modal window in which the user chooses where a
// prepared report goes: document (PDF), printer, HTML, print-job file or
// spreadsheet. Only the outputs the holder offers are shown, in one row; when
// exactly one is offered the choice is made at once and the window need not
// be shown.
//
//   TFrmSelDestFr3 f;
//   f.Set_Reporte(&reporte);
//   if (!f.Elegido()) f.exec();
//   switch (f.res) { ... }

#include "reports/DialogosReporte.h"

#include <QDialog>
#include <QStyle>

class QToolButton;

class TFrmSelDestFr3 : public QDialog {
 public:
  explicit TFrmSelDestFr3(QWidget* parent = nullptr);

  // Keeps the holder (not owned) and lays the offered buttons out.
  void Set_Reporte(TReporteFr3* Rep);
  // True when exactly one output was offered and res already holds it.
  bool Elegido() const { return fElegido; }

  TReportResult res = RepNone;

  QToolButton* BtnDoc;
  QToolButton* BtnImp;
  QToolButton* BtnHtml;
  QToolButton* BtnIxml;
  QToolButton* btnexcel;

 private:
  QToolButton* boton(const QString& caption, QStyle::StandardPixmap icon, TReportResult choice);

  TReporteFr3* ReporteFr3 = nullptr;
  bool fElegido = false;
};

// The Qt dialogs of the holder: this window, QPrintDialog, QFileDialog.
class TDialogosReporteQt : public TDialogosReporte {
 public:
  TReportResult ElegirDestino(TReporteFr3& Reporte) override;
  bool ElegirImpresora(QPrinter& printer) override;
  QString ElegirDirectorio(const QString& titulo, const QString& inicial) override;
};
