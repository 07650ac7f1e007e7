#include "reports/DialogosReporte.h"

#include "common/Funciones.h"
#include "reports/ReporteFr3.h"

namespace {

// Nobody to ask: only a settled choice is taken.
class TDialogosSinPantalla : public TDialogosReporte {
 public:
  TReportResult ElegirDestino(TReporteFr3& Reporte) override { return SalidaUnica(Reporte); }
  bool ElegirImpresora(QPrinter&) override { return false; }
  QString ElegirDirectorio(const QString&, const QString&) override { return {}; }
};

std::unique_ptr<TDialogosReporte>& instalados() {
  static std::unique_ptr<TDialogosReporte> d;
  return d;
}

}  // namespace

bool SalidaOfrecida(const TReporteFr3& Reporte, TReportResult salida) {
  switch (salida) {
    case RepPdf: return Reporte.PdfDocument();
    case RepPrint: return Reporte.PrintDocument();
    case RepHtml: return Reporte.HtmlDocument();
    case RepIxml: return Reporte.Ixml() || Modo_Debug();
    case RepExcel: return Reporte.XlsDocument();
    case RepNone: break;
  }
  return false;
}

TReportResult SalidaUnica(const TReporteFr3& Reporte) {
  TReportResult unica = RepNone;
  int ofrecidas = 0;
  for (TReportResult r : {RepPdf, RepPrint, RepHtml, RepIxml, RepExcel})
    if (SalidaOfrecida(Reporte, r)) {
      unica = r;
      ++ofrecidas;
    }
  return ofrecidas == 1 ? unica : RepNone;
}

TDialogosReporte& DialogosReporte() {
  static TDialogosSinPantalla ninguno;
  return instalados() ? *instalados() : ninguno;
}

std::unique_ptr<TDialogosReporte> setDialogosReporte(std::unique_ptr<TDialogosReporte> d) {
  std::swap(d, instalados());
  return d;
}
