// Templates as the designer writes them on any machine, read and printed:
// numbers with a decimal comma, pictures in every stream layout, and the
// attributes the preparation works with.

#include "EngineTestUtil.h"

using namespace enginetest;

namespace {

QString plantilla(const char* name) { return QStringLiteral("plantillas/lectura/") + QLatin1String(name); }

// Colour of the page pixel at template position x, y (from the paper's corner), rendered at 96 dpi.
QColor at(const QImage& page, double x, double y) { return page.pixelColor(int(x), int(y)); }

// Compares red, green and blue only, each within `tolerance` inclusive (40 by default); alpha is
// ignored. For example, (230, 20, 10) is near (255, 0, 0) because no channel differs by more than
// 25.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

using EngineLectura = EngineTest;

// Each expected value has a fractional part, so a reader that stopped at the comma would give
// whole numbers and fail these checks.
TEST_F(EngineLectura, NumbersWithADecimalCommaAreReadInEveryAttribute) {
  load(plantilla("comas.fr3"));
  const fr::Template& t = report.reportTemplate();
  const fr::Page& p = t.pages.at(0);
  EXPECT_DOUBLE_EQ(p.paperWidthMm, 215.9);
  EXPECT_DOUBLE_EQ(p.leftMarginMm, 12.5);
  EXPECT_DOUBLE_EQ(p.topMarginMm, 10.25);
  // Band tops and object rectangles are in template pixels, while page sizes and margins are in
  // millimetres.
  EXPECT_DOUBLE_EQ(p.bands.at(0).top, 18.89765);
  const fr::Object* memo = t.findObject(QStringLiteral("Coma"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->rect, QRectF(7.55906, 3.77953, 302.3622, 22.67718));
  EXPECT_DOUBLE_EQ(memo->frame.width, 0.5);
  EXPECT_DOUBLE_EQ(memo->gapX, 3.5);
  EXPECT_DOUBLE_EQ(memo->lineSpacing, 2.5);
  EXPECT_EQ(memo->font.pointSize, 10);
  EXPECT_DOUBLE_EQ(t.findObject(QStringLiteral("Raya"))->frame.width, 1.5);

  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  // The page width is in PDF points: 215.9 mm / 25.4 × 72 gives about 612.0 pt.
  EXPECT_NEAR(pages[0].width, 215.9 / 25.4 * 72, 0.1);
  const pdfprobe::Word* word = pages[0].find(QStringLiteral("COMA"));
  ASSERT_NE(word, nullptr) << pages[0].text().toStdString();
  // The word starts at the left margin, plus the memo's left offset of 7.55906 px, plus its
  // horizontal gap of 3.5 px. pt() turns that pixel sum into the probe's points.
  EXPECT_NEAR(word->xMin, pt(mmPx(12.5) + 7.55906 + 3.5), 0.2);
  EXPECT_EQ(pages[0].text(), QStringLiteral("COMA DECIMAL"));
}

TEST_F(EngineLectura, PicturesInEveryStreamLayoutArePrintedAndUnreadableOnesSkipped) {
  load(plantilla("imagenes.fr3"));
  const fr::Template& t = report.reportTemplate();
  // There is exactly one warning for the metafile and one for the PNG that cannot be read, and no
  // others. On failure the message prints every warning.
  EXPECT_EQ(logged(t.warnings, QStringLiteral("TMetafile")), 1) << t.warnings.join('\n').toStdString();
  EXPECT_EQ(logged(t.warnings, QStringLiteral("TPngImage")), 1) << t.warnings.join('\n').toStdString();
  EXPECT_EQ(t.warnings.size(), 2) << t.warnings.join('\n').toStdString();
  // Unreadable pictures are left null after loading, and the load still succeeds.
  EXPECT_TRUE(t.findObject(QStringLiteral("Meta"))->picture.isNull());
  EXPECT_TRUE(t.findObject(QStringLiteral("Rota"))->picture.isNull());

  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("IMAGENES LEIDAS"));
  // The template's warnings are checked above; this checks the run log, which must mention the
  // metafile again at least once while rendering.
  EXPECT_GE(logged(log, QStringLiteral("TMetafile")), 1);
  const QImage page = pdfprobe::raster(pdf, 1, 96);
  ASSERT_FALSE(page.isNull());
  // Objects sit inside the 10 mm margins. Each case's picture starts `left` px further right, and
  // the probe is 20 px in both ways, so it lands inside the picture and not on its edge.
  const double x0 = mmPx(10), y0 = mmPx(10);
  struct Case {
    const char* name;
    double left;
    QColor colour;
  };
  // The metafile case expects yellow because the metafile is left out and the back picture shows
  // through. The cases are not in order of `left`: the Data-property bitmap is at 360.
  for (const Case& c : {Case{"png after its class name", 0, QColor(255, 0, 0)},
                        Case{"jpeg with its length", 60, QColor(0, 160, 0)},
                        Case{"bitmap with its length", 120, QColor(0, 0, 255)},
                        Case{"png alone", 180, QColor(255, 0, 255)},
                        Case{"bitmap inside a Data property", 360, QColor(255, 128, 0)},
                        Case{"metafile: left out, the back picture shows", 240, QColor(255, 255, 0)}})
    EXPECT_TRUE(near(at(page, x0 + c.left + 20, y0 + 20), c.colour))
        << c.name << ": " << at(page, x0 + c.left + 20, y0 + 20).name().toStdString();
  // The back picture covers the whole paper, margins included.
  EXPECT_TRUE(near(at(page, 5, 5), QColor(255, 255, 0))) << at(page, 5, 5).name().toStdString();
  // The bottom-right probe is 5 px in from each paper edge, inside the margin, so it only passes
  // if the back picture reaches past the margins.
  EXPECT_TRUE(near(at(page, page.width() - 5, page.height() - 5), QColor(255, 255, 0)));
}

// Labels break where the designer breaks them: it measures text at 96 dpi in
// whole pixels per character, so a label sized to its text there stays on one
// line here, and one a pixel too narrow, or whose characters round up, wraps.
TEST_F(EngineLectura, LabelsBreakWhereTheDesignerMeasuresTheirText) {
  load(plantilla("medidas.fr3"));
  const auto pages = render();
  ASSERT_EQ(pages.size(), 1u);
  const pdfprobe::Page& p = pages[0];
  // Case positions are template pixels measured from this margin origin.
  const double x0 = mmPx(10), y0 = mmPx(10);
  struct Case {
    const char* name;
    double left, top, width, height;
    int lines;
    int firstLineWords;
  };
  const Case cases[] = {
      {"fits in the designer, not by its drawn widths", 0, 0, 185, 40, 1, 5},
      {"a pixel narrower", 0, 60, 184, 40, 2, 4},
      {"right-aligned", 0, 120, 185, 40, 1, 5},
      {"centred", 0, 180, 185, 40, 1, 5},
      {"fits by its drawn widths, not in the designer", 300, 0, 91, 40, 2, 1},
      {"as wide as its text", 300, 60, 200, 40, 1, 2},
      {"justified", 300, 120, 185, 40, 2, 5},
  };
  for (const Case& c : cases) {
    // The box is converted to points because the probe reports word positions in points. A word
    // belongs to the case when its centre lies inside the box.
    const QRectF box(pt(x0 + c.left), pt(y0 + c.top), pt(c.width), pt(c.height));
    QList<double> tops;
    QList<pdfprobe::Word> words;
    for (const pdfprobe::Word& w : p.words)
      if (box.contains(QPointF((w.xMin + w.xMax) / 2, (w.yMin + w.yMax) / 2))) {
        // Lines are counted by distinct `yMin` values, compared exactly. Words on one line must
        // share the same top, or the line is counted twice.
        if (!tops.contains(w.yMin)) tops << w.yMin;
        words << w;
      }
    EXPECT_EQ(tops.size(), c.lines) << c.name << ": " << p.text().toStdString();
    ASSERT_FALSE(words.isEmpty()) << c.name;
    // `left` starts at 1e9 and `right` at 0, so the first word on the first line sets both.
    double left = 1e9, right = 0;
    int first = 0;
    for (const pdfprobe::Word& w : words)
      if (w.yMin == words[0].yMin) {
        ++first;
        left = std::min(left, w.xMin);
        right = std::max(right, w.xMax);
      }
    EXPECT_EQ(first, c.firstLineWords) << c.name;
    // The line that reaches past its width keeps its alignment: to the right edge, about the
    // centre, and justified from the left edge, stretched no further than its own text.
    if (c.top == 120 && c.left == 0) {
      // The 185 px box ends at x0 + 185, and the right gap of 2 px puts the text's end at x0 +
      // 183.
      EXPECT_NEAR(right, pt(x0 + 185 - 2), 0.3) << c.name;
    } else if (c.top == 180) {
      // The centre of a 185 px box starting at x0 is x0 + 92.5.
      EXPECT_NEAR((left + right) / 2, pt(x0 + 92.5), 0.3) << c.name;
    } else if (c.top == 120) {
      EXPECT_NEAR(left, pt(x0 + 300 + 2), 0.3) << c.name;
      // The bound allows 3 px past the box's right edge, so a justified line that overflows must
      // not be spread beyond its own text.
      EXPECT_LT(right, pt(x0 + 300 + 185 + 3)) << c.name;
    }
  }
  // Measuring and wrapping labels must add nothing to the log.
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST(EngineLecturaAtributos, ReadsWhatThePreparationAndTheDrawingWorkWith) {
  // This reads the template alone, with no engine or rendering, so only the parsed attributes are
  // checked.
  const fr::Template t = fr::Template::fromFile(fixture(plantilla("atributos.fr3")));
  EXPECT_TRUE(t.doublePass);
  EXPECT_TRUE(t.scriptText.contains(QLatin1String("Titulo.Visible := True;")));
  EXPECT_EQ(t.reportOptions.value(QStringLiteral("Author")), QStringLiteral("Mostrador"));
  EXPECT_EQ(t.events.onBeforePrint, QStringLiteral("InformeAntes"));
  ASSERT_EQ(t.variables.size(), 2u);  // the category " Empresa" is not a variable
  EXPECT_EQ(t.variables[0].name, QStringLiteral("Sucursal"));
  EXPECT_EQ(t.variables[0].value, QStringLiteral("'Centro'"));

  const fr::Page& p = t.pages.at(0);
  EXPECT_FALSE(p.titleBeforeHeader);
  EXPECT_TRUE(p.printOnPreviousPage);
  EXPECT_EQ(p.columns, 2);
  EXPECT_DOUBLE_EQ(p.columnWidthMm, 95);
  // Two columns 95 mm wide start at 0 and 95.5 mm, leaving a 0.5 mm gap between them.
  EXPECT_EQ(p.columnPositionsMm, (std::vector<double>{0, 95.5}));
  EXPECT_EQ(p.events.onBeforePrint, QStringLiteral("PaginaAntes"));
  ASSERT_EQ(p.objects.size(), 2u);  // placed on the page outside any band
  EXPECT_EQ(p.objects[0].kind, fr::ObjectKind::Shape);
  EXPECT_EQ(p.objects[1].kind, fr::ObjectKind::Line);

  const struct {
    const char* name;
    fr::BandKind kind;
    int level;
  } bands[] = {{"GrupoTasa", fr::BandKind::GroupHeader, 0},   {"Ventas", fr::BandKind::MasterData, 1},
               {"Pagos", fr::BandKind::DetailData, 2},        {"Cuotas", fr::BandKind::SubdetailData, 3},
               {"Nivel4", fr::BandKind::SubdetailData, 4},    {"PieTasa", fr::BandKind::GroupFooter, 0},
               {"Columnas", fr::BandKind::ColumnHeader, 0},   {"PieColumnas", fr::BandKind::ColumnFooter, 0},
               {"Marca", fr::BandKind::Overlay, 0}};
  // Data bands nest with levels 1 to 4 (master, detail, subdetail, subdetail). Group, column and
  // overlay bands are expected at level 0.
  for (const auto& b : bands) {
    const fr::Band* band = p.findBand(QLatin1String(b.name));
    ASSERT_NE(band, nullptr) << b.name;
    EXPECT_EQ(band->kind, b.kind) << b.name;
    EXPECT_EQ(band->level, b.level) << b.name;
  }
  // This dereferences without a null check, which relies on the loop above having asserted that
  // every named band exists.
  const fr::Band& group = *p.findBand(QStringLiteral("GrupoTasa"));
  EXPECT_EQ(group.condition, QStringLiteral("VENTAS.\"TASA\""));
  EXPECT_TRUE(group.keepTogether && group.reprintOnNewPage && group.startNewPage);
  EXPECT_EQ(group.outlineText, QStringLiteral("VENTAS.\"TASA\""));
  const fr::Band& data = *p.findBand(QStringLiteral("Ventas"));
  EXPECT_EQ(data.filter, QStringLiteral("<VENTAS.\"IMPORTE\"> > 0"));
  // All four flags must be set, so a reader that dropped any one of them fails this single check.
  EXPECT_TRUE(data.allowSplit && data.keepChild && data.printIfDetailEmpty && data.printChildIfInvisible);
  EXPECT_EQ(data.columns, 3);
  EXPECT_DOUBLE_EQ(data.columnWidth, 200);
  EXPECT_DOUBLE_EQ(data.columnGap, 10);

  const fr::Object& title = *t.findObject(QStringLiteral("Titulo"));
  EXPECT_EQ(title.align, fr::ObjectAlign::Width);
  // All six flags are checked in one expression, so a failure does not say which flag is missing.
  EXPECT_TRUE(title.allowHtml && title.autoWidth && title.underlines && title.wordBreak && title.suppressRepeated &&
              title.hideZeros);
  EXPECT_EQ(title.rotation, 90);
  EXPECT_DOUBLE_EQ(title.gapX, 4);
  EXPECT_DOUBLE_EQ(title.gapY, 3);
  EXPECT_DOUBLE_EQ(title.lineSpacing, 5);
  EXPECT_EQ(title.exprDelimiters, QStringLiteral("<%,%>"));
  EXPECT_EQ(title.events.onBeforePrint, QStringLiteral("TituloOnBeforePrint"));
  EXPECT_EQ(title.events.onAfterPrint, QStringLiteral("TituloDespues"));
  EXPECT_EQ(title.events.onAfterData, QStringLiteral("TituloDatos"));

  const fr::Object& amount = *t.findObject(QStringLiteral("Importe"));
  EXPECT_EQ(amount.displayFormat.kind, fr::FormatKind::Numeric);
  EXPECT_EQ(amount.displayFormat.formatStr, QStringLiteral("%2.2n"));
  EXPECT_EQ(amount.displayFormat.decimalSeparator, QStringLiteral(","));
  EXPECT_EQ(amount.displayFormat.thousandSeparator, QStringLiteral("."));
  ASSERT_EQ(amount.highlights.size(), 1u);  // the older single highlight
  EXPECT_EQ(amount.highlights[0].condition, QStringLiteral("Value < 0"));
  EXPECT_EQ(amount.highlights[0].font.color, QColor(Qt::red));
  EXPECT_TRUE(amount.highlights[0].font.bold);
  EXPECT_EQ(amount.highlights[0].fill, QColor(Qt::yellow));

  const fr::Object& date = *t.findObject(QStringLiteral("Fecha"));
  // The memo holds two display formats, and the second must keep its own kind and format string.
  ASSERT_EQ(date.formats.size(), 2u);
  EXPECT_EQ(date.formats[1].kind, fr::FormatKind::DateTime);
  EXPECT_EQ(date.formats[1].formatStr, QStringLiteral("hh:nn"));
  ASSERT_EQ(date.highlights.size(), 2u);
  EXPECT_EQ(date.highlights[0].font.color, QColor(Qt::blue));
  EXPECT_EQ(date.highlights[0].font.pointSize, 12);
  EXPECT_TRUE(date.highlights[0].font.italic);
  EXPECT_EQ(date.highlights[0].fill, QColor(0xC0, 0xC0, 0xC0));
  // The second highlight turns off both its font and its visibility.
  EXPECT_FALSE(date.highlights[1].applyFont);
  EXPECT_FALSE(date.highlights[1].visible);

  const struct {
    const char* name;
    fr::BarcodeType type;
    bool showText;
  } codes[] = {{"Codigo", fr::BarcodeType::Ean13, false},
               {"Qr", fr::BarcodeType::Qr, false},
               {"Pdf", fr::BarcodeType::Pdf417, false},
               {"Matriz", fr::BarcodeType::DataMatrix, false}};
  for (const auto& c : codes) {
    const fr::Object* o = t.findObject(QLatin1String(c.name));
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->kind, fr::ObjectKind::Barcode) << c.name;
    EXPECT_EQ(o->barType, c.type) << c.name;
    EXPECT_EQ(o->showText, c.showText) << c.name;
  }
  // This dereferences safely only because the loop above asserted that "Codigo" exists.
  const fr::Object& code = *t.findObject(QStringLiteral("Codigo"));
  EXPECT_EQ(code.expression, QStringLiteral("<VENTAS.\"CODIGO\">"));
  EXPECT_EQ(code.dataSet, QStringLiteral("VENTAS"));
  EXPECT_EQ(code.dataField, QStringLiteral("CODIGO"));
  // The text holds 12 digits, and `calcCheckSum` is set.
  EXPECT_EQ(code.text, QStringLiteral("789012345678"));
  EXPECT_EQ(code.rotation, 180);
  EXPECT_DOUBLE_EQ(code.zoom, 1.5);
  EXPECT_TRUE(code.calcCheckSum);
}

// The memo's text as each generation of the designer saves it.
TEST(EngineLecturaAtributos, ReadsTheTextOfMemosInEverySpelling) {
  // The same text is stored under four attribute names. `&#8364;` is the XML reference for the
  // euro sign. Under Memo.UTF8 each UTF-8 byte of the text is written as its own character, so the
  // reader must join those bytes back into one string.
  const struct {
    const char* attribute;
    QByteArray value;
  } cases[] = {{"Text", "Año &#8364; 1"},
               {"Memo.UTF8W", "Año &#8364; 1"},
               {"Memo.UTF8", "A\xC3\x83\xC2\xB1o \xC3\xA2\xC2\x82\xC2\xAC 1"},  // UTF-8 bytes, one character each
               {"Memo.Text", "Año &#8364; 1"}};
  for (const auto& c : cases) {
    // Only the attribute name and its value change between cases. The surrounding template is one
    // memo in a title band.
    const fr::Template t = fr::Template::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"P\">"
        "<TfrxReportTitle Name=\"T\" Height=\"50\"><TfrxMemoView Name=\"M\" " +
        QByteArray(c.attribute) + "=\"" + c.value + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>");
    EXPECT_EQ(t.findObject(QStringLiteral("M"))->text, QStringLiteral("Año € 1")) << c.attribute;
  }
}

// Every colour name the designer's palette writes, the system colours among them.
TEST(EngineLecturaAtributos, ReadsEveryNamedColourOfThePalette) {
  // The expected values are fixed RGB, system colours included, so the result cannot depend on the
  // palette of the machine the test runs on.
  const struct {
    const char* name;
    QColor colour;
  } cases[] = {{"clMoneyGreen", QColor(0xC0, 0xDC, 0xC0)}, {"clSkyBlue", QColor(0xA6, 0xCA, 0xF0)},
               {"clCream", QColor(0xFF, 0xFB, 0xF0)},      {"clMedGray", QColor(0xA0, 0xA0, 0xA4)},
               {"clInfoBk", QColor(0xFF, 0xFF, 0xE1)},     {"clBtnShadow", QColor(0xA0, 0xA0, 0xA0)},
               {"clHighlightText", QColor(Qt::white)},     {"clGrayText", QColor(0x6D, 0x6D, 0x6D)},
               {"clLtGray", QColor(0xC0, 0xC0, 0xC0)},     {"clDkGray", QColor(0x80, 0x80, 0x80)}};
  for (const auto& c : cases) {
    const fr::Template t = fr::Template::fromBytes(
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"50\">"
        "<TfrxMemoView Name=\"M\" Fill.BackColor=\"" + QByteArray(c.name) + "\" Text=\"x\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    // The fill colour comes from the Fill.BackColor attribute, and `<< c.name` names the colour
    // that failed.
    EXPECT_EQ(t.findObject(QStringLiteral("M"))->fill, c.colour) << c.name;
  }
}

}  // namespace
