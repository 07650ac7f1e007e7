#pragma once
// What the report holder's outputs ask of the user: where the report goes,
// which printer, which folder. The work never touches a widget: the program
// installs the Qt implementation (reports/forms/FormSelDestFr3.h), tests a
// scripted one. Until one is installed, and without a display, nothing is
// shown and every choice is "cancelled" (a destination that is the only one
// offered is taken), so nothing waits for a window nobody sees.

#include <QString>

#include <memory>

class QPrinter;
class TReporteFr3;

enum TReportResult { RepNone, RepPdf, RepPrint, RepHtml, RepIxml, RepExcel };

class TDialogosReporte {
 public:
  virtual ~TDialogosReporte() = default;
  // The destination dialog for a prepared report; RepNone when closed without a choice.
  virtual TReportResult ElegirDestino(TReporteFr3& Reporte) = 0;
  // The printer dialog on printer (its choice and copies go into it); false when cancelled.
  virtual bool ElegirImpresora(QPrinter& printer) = 0;
  // A folder, starting at inicial; empty text when cancelled.
  virtual QString ElegirDirectorio(const QString& titulo, const QString& inicial) = 0;
};

// Whether the holder offers that output (the debug mode offers the print job).
bool SalidaOfrecida(const TReporteFr3& Reporte, TReportResult salida);
// The output when exactly one is offered, else RepNone.
TReportResult SalidaUnica(const TReporteFr3& Reporte);

// The process-wide dialogs: the installed ones, else those that show nothing.
TDialogosReporte& DialogosReporte();
// Installs d and returns the previous one (null for the built-in Qt dialogs).
std::unique_ptr<TDialogosReporte> setDialogosReporte(std::unique_ptr<TDialogosReporte> d);
