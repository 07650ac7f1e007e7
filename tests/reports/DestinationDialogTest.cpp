// The destination dialog, offscreen: which outputs it offers, where their
// buttons go, what a click or a close chooses.

#include "platform/Registry.h"
#include "reports/forms/FormSelDestFr3.h"
#include "reports/ReporteFr3.h"

#include <QPrinter>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString kMaker = QStringLiteral("Software\\Morlanext");

struct Ofertas {
  bool pdf, print, html, ixml, xls, debug;
  std::vector<const char*> botones;  // captions offered, left to right
  int ancho;
  TReportResult res;
};

class DestinationDialog : public ::testing::TestWithParam<Ofertas> {
 protected:
  void TearDown() override { platform::registry().deleteValue(kMaker, QStringLiteral("DEBUG")); }
};

TEST_P(DestinationDialog, OffersTheHoldersOutputsInOneRow) {
  const Ofertas& o = GetParam();
  TReporteFr3 r;
  r.setPdfDocument(o.pdf);
  r.setPrintDocument(o.print);
  r.setHtmlDocument(o.html);
  r.setIxml(o.ixml);
  r.setXlsDocument(o.xls);
  if (o.debug) platform::registry().writeInteger(kMaker, QStringLiteral("DEBUG"), 1);

  TFrmSelDestFr3 f;
  EXPECT_EQ(f.res, RepNone);
  f.Set_Reporte(&r);
  std::vector<QString> vistos;
  int x = 8;
  for (QToolButton* b : {f.BtnDoc, f.BtnImp, f.BtnHtml, f.BtnIxml, f.btnexcel}) {
    EXPECT_EQ(b->size(), QSize(129, 57));
    if (b->isHidden()) continue;
    vistos.push_back(b->text());
    EXPECT_EQ(b->pos(), QPoint(x, 16)) << b->text().toStdString();
    x += 136;
  }
  EXPECT_EQ(vistos, std::vector<QString>(o.botones.begin(), o.botones.end()));
  EXPECT_EQ(f.width(), o.ancho);
  EXPECT_EQ(f.height(), 85);
  EXPECT_EQ(f.res, o.res);
  EXPECT_EQ(f.Elegido(), o.botones.size() == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DestinationDialog,
    ::testing::Values(Ofertas{true, false, false, false, false, false, {"Documento"}, 152, RepPdf},
                      Ofertas{true, true, false, false, false, false, {"Documento", "Imprimir"}, 288, RepNone},
                      Ofertas{false, false, false, false, false, false, {}, 16, RepNone},
                      Ofertas{false, false, false, false, false, true, {"Ixml"}, 152, RepIxml},
                      Ofertas{false, false, false, false, true, false, {"Excel"}, 152, RepExcel},
                      Ofertas{true, true, true, true, true, false,
                              {"Documento", "Imprimir", "Html", "Ixml", "Excel"}, 696, RepNone}));

TEST(DestinationDialogForm, CaptionFontAndChoicesByClickOrClose) {
  TReporteFr3 r;
  r.Inicializar();  // offers the document and the printer
  r.setHtmlDocument(true);
  struct {
    QToolButton* TFrmSelDestFr3::*boton;
    TReportResult res;
  } const clics[] = {{&TFrmSelDestFr3::BtnDoc, RepPdf},
                     {&TFrmSelDestFr3::BtnImp, RepPrint},
                     {&TFrmSelDestFr3::BtnHtml, RepHtml},
                     {nullptr, RepNone}};
  for (const auto& c : clics) {
    TFrmSelDestFr3 f;
    EXPECT_EQ(f.windowTitle(), "Seleccionar Destino del Documento");
    EXPECT_EQ(f.font().family(), "Tahoma");
    EXPECT_EQ(f.font().pixelSize(), 11);
    f.Set_Reporte(&r);
    ASSERT_FALSE(f.Elegido());
    QTimer::singleShot(0, &f, [&] {
      if (c.boton)
        (f.*c.boton)->click();
      else
        f.close();
    });
    f.exec();
    EXPECT_EQ(f.res, c.res);
  }
}

// The Qt dialogs without a display, and the dialogs in place until the
// program installs its own, answer alike.
TEST(DestinationDialogForm, WithoutADisplayOnlyASettledChoiceIsTaken) {
  TDialogosReporteQt qt;
  ASSERT_EQ(setDialogosReporte(nullptr), nullptr);  // nothing installed
  for (TDialogosReporte* d : {static_cast<TDialogosReporte*>(&qt), &DialogosReporte()}) {
    TReporteFr3 r;
    r.Inicializar();
    EXPECT_EQ(d->ElegirDestino(r), RepNone);  // two outputs: the window would be needed
    r.setPrintDocument(false);
    EXPECT_EQ(d->ElegirDestino(r), RepPdf);
    QPrinter printer;
    EXPECT_FALSE(d->ElegirImpresora(printer));
    EXPECT_TRUE(d->ElegirDirectorio("Seleccione Directorio", "/tmp").isEmpty());
  }
}

}  // namespace
