// The report script: events of bands and objects change what prints; a
// script that never ends is stopped and the page still prints.

#include "PreparacionTestUtil.h"

#include <QFile>

using namespace enginetest;
using namespace preparaciontest;

namespace {

class EngineGuion : public PreparacionTest {};

TEST_F(EngineGuion, InvoiceScriptHidesTheReceiverOfAnETicketAndTitlesByKind) {
  struct Case {
    const char* kind;
    const char* code;
    const char* text;
    bool receiver;
  } cases[] = {
      {"e-Ticket", "101", "e-Ticket Serie A Nro 00000123 Yerba 1 kg", false},
      {"e-Factura", "111", "e-Factura Serie A Nro 00000123 RUT 215555550018 Cliente Ana & Cía Yerba 1 kg", true},
      {"e-Remito", "181", "E-REMITO Serie A Nro 00000123 RUT 215555550018 Cliente Ana & Cía Yerba 1 kg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    load(plantilla("factura-guion.fr3"));
    report.setDataset(QStringLiteral("XMLCABEZAL"),
                      {"TIPODOC", "TIPODOCCODIGO", "SERIE", "NUMERO", "RUTRECEPTOR", "CLIENTE"},
                      {{c.kind, c.code, "A", "00000123", "215555550018", "Ana & Cía"}});
    report.setDataset(QStringLiteral("XMLLINEAS"), {"LINEA"}, {{"Yerba 1 kg"}});
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    const pdfprobe::Page& p = pages[0];
    EXPECT_EQ(p.text(), QString::fromUtf8(c.text));
    // Without the receiver block the lines move up by its height.
    const double lineTop = mmPx(10) + 37.7953 + (c.receiver ? 41.57483 : 0) + 1;
    ASSERT_NE(p.find(QStringLiteral("Yerba")), nullptr);
    EXPECT_NEAR(p.find(QStringLiteral("Yerba"))->yMin, pt(lineTop), kTol);
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
  }
}

TEST_F(EngineGuion, RunawayScriptIsStoppedWithOneWarningAndThePagePrints) {
  load(plantilla("guion-sin-fin.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("AVISO ORIGINAL SIGUE IMPRESO"));
  EXPECT_EQ(logged(log, QStringLiteral("AvisoOnBeforePrint")), 1) << log.join('\n').toStdString();
}

TEST_F(EngineGuion, TwoPassesGiveThePageTotalWhileLayingOut) {
  load(plantilla("dos-pasadas.fr3"));
  report.setDataset(QStringLiteral("D"), {"NOMBRE"}, {{"uno"}, {"dos"}, {"tres"}, {"cuatro"}, {"cinco"}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("uno dos Hoja 1 de 3 SIGUE"));
  EXPECT_EQ(pages[1].text(), QStringLiteral("tres cuatro Hoja 2 de 3 SIGUE"));
  EXPECT_EQ(pages[2].text(), QStringLiteral("cinco Hoja 3 de 3 ULTIMA"));
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGuion, ScriptMovesColoursAndSizesObjectsLoadsPicturesAndKeepsVariables) {
  const QString logo = testenv::tempDir() + QStringLiteral("/logo.png");
  QImage image(12, 7, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(logo));
  load(plantilla("guion-propiedades.fr3"));
  report.setDataset(QStringLiteral("D"), {"NOMBRE", "LOGO"}, {{"uno", ""}, {"dos", logo}, {"tres", ""}});
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  EXPECT_EQ(p.text(), QStringLiteral("1. uno 2. dos 3. tres FIN 3 IMPRESO SI"));
  // Rows 60 px apart; the second moved right and filled yellow.
  const double left = mmPx(10), top = mmPx(10);
  EXPECT_NEAR(p.find(QStringLiteral("uno"))->xMin - p.find(QStringLiteral("1."))->xMin,
              p.find(QStringLiteral("tres"))->xMin - p.find(QStringLiteral("3."))->xMin, kTol);
  EXPECT_NEAR(p.find(QStringLiteral("2."))->xMin, pt(left + 200 + 2), kTol);
  EXPECT_NEAR(p.find(QStringLiteral("1."))->xMin, pt(left + 2), kTol);
  EXPECT_NEAR(p.find(QStringLiteral("3."))->yMin, pt(top + 120 + 1), kTol);
  // The summary's event moved the engine 40 px down before it printed.
  EXPECT_NEAR(p.find(QStringLiteral("FIN"))->yMin, pt(top + 180 + 40 + 1), kTol);
  const QImage raster = pdfprobe::raster(pdf, 1, 96);
  EXPECT_EQ(raster.pixelColor(int(left + 330), int(top + 60 + 9)), QColor(Qt::yellow));
  EXPECT_EQ(raster.pixelColor(int(left + 130), int(top + 9)), QColor(Qt::white));
  // The picture loaded by file name shows in the second row only.
  const auto images = pdfprobe::images(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width * 7, images[0].height * 12);  // enlarged sharp, the same picture
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

// Memos read the script's globals and call its functions; the report's start and
// stop events run (a stop event the script lacks is named in the log).
TEST_F(EngineGuion, MemosReadScriptGlobalsAndCallScriptFunctionsAndReportEventsRun) {
  QFile f(fixture(plantilla("guion-globales.fr3")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  struct Case {
    const char* stopEvent;
    int warnings;
  } cases[] = {{"InformeFin", 0}, {"NoHayTal", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopEvent);
    log.clear();
    report.setTemplate(fr::Template::fromBytes(
        QByteArray(bytes).replace("OnStopReport=\"InformeFin\"", QByteArray("OnStopReport=\"") + c.stopEvent + '"')));
    report.setDataset(QStringLiteral("D"), {"NOMBRE", "MONTO"}, {{"uno", "10"}, {"dos", "25"}, {"tres", "15"}});
    const auto pages = render();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text(), QStringLiteral("VENTAS DEL DIA Fila 1 uno Fila 2 dos Fila 3 tres TOTAL 50 EN 3 FILAS"));
    EXPECT_EQ(log.size(), c.warnings) << log.join('\n').toStdString();
    EXPECT_EQ(logged(log, QStringLiteral("NoHayTal")), c.warnings) << log.join('\n').toStdString();
  }
}

// What the object inspector offers for a memo, set from its events, prints; a
// property the engine does not carry is named once and the event goes on.
TEST_F(EngineGuion, EventsSetTheMemoPropertiesOfTheInspectorAndGoOnPastOnesTheEngineLacks) {
  load(plantilla("guion-memo.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const double left = mmPx(10), top = mmPx(10);
  for (const char* w : {"uno", "dos", "tres", "cuatro"}) {  // WordWrap off: one line
    ASSERT_NE(p.find(QLatin1String(w)), nullptr) << w << ": " << p.text().toStdString();
    EXPECT_NEAR(p.find(QLatin1String(w))->yMin, p.find(QStringLiteral("uno"))->yMin, kTol) << w;
  }
  const pdfprobe::Word* der = p.find(QStringLiteral("DER"));  // HAlign, VAlign
  ASSERT_NE(der, nullptr) << p.text().toStdString();
  EXPECT_NEAR(der->xMax, pt(left + 400 - 2), 0.3);
  EXPECT_NEAR(der->yMax, pt(top + 60 - 1), 1.0);
  EXPECT_TRUE(p.text().contains(QLatin1String("CAMBIADO SIGUE"))) << p.text().toStdString();
  EXPECT_TRUE(p.text().contains(QLatin1String("OTRO SIGUE"))) << p.text().toStdString();
  bool boldItalic = false, regular = false;  // Font.Style: set literal and number
  for (const FontRow& f : fontsOf(pdf)) {
    boldItalic |= f.name.endsWith(QLatin1String("LiberationSans-BoldItalic"));
    regular |= f.name.endsWith(QLatin1String("LiberationSans"));
  }
  EXPECT_TRUE(boldItalic && regular);

  const QImage page = pdfprobe::raster(pdf, 1, 96);
  ASSERT_FALSE(page.isNull());
  auto at = [&](double x, double y) { return page.pixelColor(int(x), int(y)); };
  int red = 0;  // Font.Color
  for (int y = int(top); y < int(top + 60); ++y)
    for (int x = int(left + 300); x < int(left + 400); ++x) red += at(x, y).red() > 200 && at(x, y).green() < 80;
  EXPECT_GT(red, 10);
  EXPECT_EQ(at(left + 600, top + 10), QColor(Qt::yellow));  // Color
  auto darkest = [&](double x, double y, bool across) {     // along a short run crossing a 1 px rule
    int least = 255;
    for (int d = -2; d <= 2; ++d) least = std::min(least, (across ? at(x + d, y) : at(x, y + d)).lightness());
    return least;
  };
  EXPECT_LT(darkest(left + 450, top + 20, true), 60);  // Frame.Typ: left and bottom sides
  EXPECT_LT(darkest(left + 600, top + 40, false), 60);
  EXPECT_EQ(at(left + 649, top + 20), QColor(Qt::yellow));  // no right side
  EXPECT_EQ(at(left + 1, top + 110), QColor(Qt::green));    // AutoWidth: the fill ends with the text
  EXPECT_EQ(at(left + 200, top + 110), QColor(Qt::white));

  EXPECT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_EQ(logged(log, QStringLiteral("Hint")), 1) << log.join('\n').toStdString();
}

// Stretching, band alignment and display formats set from events lay the page
// out as the template's own would; the memo's line count, the mouse cursor and
// the font's character set are read back as set.
TEST_F(EngineGuion, EventsSetStretchingAlignmentAndDisplayFormatsAndReadLineCounts) {
  load(plantilla("guion-disposicion.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const double left = mmPx(10), top = mmPx(10);
  const pdfprobe::Word *tres = p.find(QStringLiteral("TRES")), *debajo = p.find(QStringLiteral("DEBAJO")),
                       *derecho = p.find(QStringLiteral("DERECHO"));
  ASSERT_TRUE(tres && debajo && derecho) << p.text().toStdString();
  EXPECT_GT(debajo->yMin, tres->yMax);  // the memo grew to its three lines and pushed the one below
  EXPECT_NEAR(derecho->xMin, pt(left + 718.1107 - 100 + 2), kTol);
  EXPECT_TRUE(p.text().contains(QLatin1String("1.234,50"))) << p.text().toStdString();
  EXPECT_TRUE(p.text().contains(QLatin1String("LINEAS 3 LEIDAS"))) << p.text().toStdString();
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.pixelColor(int(left + 350), int(top + 95)), QColor(Qt::yellow));  // down to the band's bottom
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(EngineGuion, EventOutsideTheScriptSubsetIsSkippedWithOneWarningAndTheOthersRun) {
  load(plantilla("guion-no-soportado.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("ORIGINAL OTRO CAMBIADO"));
  EXPECT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_EQ(logged(log, QStringLiteral("TituloOnBeforePrint")), 1) << log.join('\n').toStdString();
}

}  // namespace

namespace {

// A template of one title band whose memo M's event runs body; the memo starts at (100, 10), 200 x 20.
fr::Template withEvent(const QString& body) {
  QString script = QStringLiteral("procedure MOnBeforePrint(Sender: TfrxComponent);\nbegin\n") + body +
                   QStringLiteral("\nend;\n\nbegin\nend.");
  script.replace(QLatin1Char('&'), QLatin1String("&amp;"))
      .replace(QLatin1Char('"'), QLatin1String("&quot;"))
      .replace(QLatin1Char('<'), QLatin1String("&lt;"))
      .replace(QLatin1Char('\n'), QLatin1String("&#10;"));
  return fr::Template::fromBytes(
      (QStringLiteral("<TfrxReport ScriptText.Text=\"") + script +
       QStringLiteral(
           "\"><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Top=\"0\" Width=\"718\" Height=\"60\">"
           "<TfrxMemoView Name=\"M\" Left=\"100\" Top=\"10\" Width=\"200\" Height=\"20\" Font.Name=\"Arial\" "
           "Font.Size=\"10\" OnBeforePrint=\"MOnBeforePrint\" Text=\"ORIGINAL\"/>"
           "</TfrxReportTitle></TfrxReportPage></TfrxReport>"))
          .toUtf8());
}

}  // namespace

// Numbers no position, size or font holds are refused like any value a property
// does not take: the statement is left out, named once, and the event goes on.
TEST_F(EngineGuion, NumbersBeyondWhatAPropertyHoldsAreLeftOutAndTheEventGoesOn) {
  report.setTemplate(withEvent(
      QStringLiteral("M.Left := 1e300; M.Top := -2.5e18; M.Width := 3e9; M.Font.Size := 1e300; T.Height := 1e300;\n"
                     "Engine.CurY := 1e300; M.Text := 'SIGUE';")));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Word* w = pages[0].find(QStringLiteral("SIGUE"));
  ASSERT_NE(w, nullptr) << pages[0].text().toStdString() << "\n" << log.join('\n').toStdString();
  EXPECT_NEAR(w->xMin, pt(mmPx(10) + 100 + 2), kTol);
  EXPECT_NEAR(w->yMin, pt(mmPx(10) + 10 + 1), 1.0);
  EXPECT_LT(w->yMax - w->yMin, 20);
  for (const char* what : {"M.Left", "M.Top", "M.Width", "M.Font.Size", "T.Height", "Engine.CurY"})
    EXPECT_EQ(logged(log, QLatin1String(what)), 1) << what << "\n" << log.join('\n').toStdString();
}

// Designer constants on the right of an assignment are known; an assignment the
// engine cannot carry out (its target or its value) is left out, named once, and
// the event goes on; the memo's lines are cleared, added to and read as in the designer.
TEST_F(EngineGuion, ConstantsAndMemoLinesInEventsAndAssignmentsLeftOutOnce) {
  load(plantilla("guion-constantes.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  const double left = mmPx(10), top = mmPx(10);
  for (const char* w : {"ENLACE", "FALLA", "SIGUE", "PRIMERA", "SEGUNDA", "TERCERA", "TEXTO", "BIS"})
    EXPECT_EQ(p.count(QLatin1String(w)), QLatin1String(w) == QLatin1String("SIGUE")   ? 4
                                         : QLatin1String(w) == QLatin1String("TEXTO") ? 4
                                                                                      : 2)
        << w << ": " << p.text().toStdString() << "\n"
        << log.join('\n').toStdString();
  for (const char* w : {"ORIGINAL", "VIEJA", "VIEJO"}) EXPECT_EQ(p.count(QLatin1String(w)), 0) << w;
  // One line each, in order, down the memo.
  const pdfprobe::Word *first = p.find(QStringLiteral("PRIMERA")), *second = p.find(QStringLiteral("SEGUNDA")),
                       *third = p.find(QStringLiteral("TERCERA")), *bis = p.find(QStringLiteral("BIS"));
  ASSERT_TRUE(first && second && third && bis);
  EXPECT_NEAR(first->xMin, pt(left + 2), kTol);
  EXPECT_NEAR(first->yMin, pt(top + 30 + 1), 1.0);
  EXPECT_GT(second->yMin, first->yMax - 0.5);
  EXPECT_GT(third->yMin, second->yMax - 0.5);
  EXPECT_NEAR(third->xMin, first->xMin, kTol);
  EXPECT_GT(bis->yMin, p.find(QStringLiteral("TEXTO"))->yMax - 0.5);  // "TEXTO" then "TEXTO BIS"
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.pixelColor(int(left + 250), int(top + 10)), QColor(0xFF, 0xFF, 0xE1));  // clInfoBk
  // Each statement left out is named once, whatever the rows; the cursor, the
  // stretching and the character set are carried out, so none of them is named.
  const std::pair<const char*, int> named[] = {
      {"Enlace.Cursor", 0}, {"Enlace.StretchMode", 0}, {"Enlace.Font.Charset", 0}, {"NoExiste", 1}, {"Desconocida", 1}};
  for (const auto& [what, times] : named)
    EXPECT_EQ(logged(log, QLatin1String(what)), times) << what << "\n" << log.join('\n').toStdString();
  EXPECT_EQ(log.size(), 2) << log.join('\n').toStdString();
}
