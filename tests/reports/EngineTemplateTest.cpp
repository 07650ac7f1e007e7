// Reading ".fr3" templates: what the reader keeps, and what it refuses.

#include "EngineTestUtil.h"

#include <QFileInfo>

#include <functional>

using namespace enginetest;

namespace {

// Wraps band content in a one-page report whose only band is a 50-high title; pageAttrs is pasted
// inside the page's opening tag, so it must be attribute text.
QByteArray page(const QByteArray& bandContent, const QByteArray& pageAttrs = {}) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9.3\"><TfrxReportPage Name=\"Page1\" " +
         pageAttrs + "><TfrxReportTitle Name=\"T\" Height=\"50\">" + bandContent +
         "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
}

// One malformed input; what names the case in test names and in failure output.
struct BadTemplate {
  const char* what;
  QByteArray xml;
};

// Lets gtest print a case by its label rather than by its bytes.
void PrintTo(const BadTemplate& b, std::ostream* os) { *os << b.what; }

class EngineMalformedTemplate : public ::testing::TestWithParam<BadTemplate> {};

// Reading, preparing and exporting all run inside the try, so the refusal may come from any of
// them; only fr::TemplateError is caught, and any other exception fails the test.
TEST_P(EngineMalformedTemplate, RaisesAndWritesNothing) {
  const QString target = testenv::tempDir() + QStringLiteral("/never.pdf");
  QString message;
  try {
    fr::Report report;
    report.setTemplate(fr::Template::fromBytes(GetParam().xml));
    report.prepare();
    report.exportPdf(target);
    // Reached only when none of the three calls throws.
    FAIL() << "no error for " << GetParam().what;
  } catch (const fr::TemplateError& e) {
    message = QString::fromStdString(e.what());
  }
  EXPECT_TRUE(message.startsWith(QLatin1String("Template: "))) << message.toStdString();
  // A refused template must leave no file at the target.
  EXPECT_FALSE(QFileInfo::exists(target));
}

// Each case breaks one rule: 'cut short' keeps 120 bytes of a valid page, and since the
// declaration, report and page tags take the first 96, the cut falls inside the title band's
// opening tag; 'number' writes the letter O for a zero; 'nested too deep' opens 300 memo views
// inside one another.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineMalformedTemplate,
    ::testing::Values(
        BadTemplate{"empty", ""},
        BadTemplate{"cut short", page("<TfrxMemoView Name=\"M\" Text=\"x\"/>").left(120)},
        BadTemplate{"not a report", "<?xml version=\"1.0\"?><Workbook/>"},
        BadTemplate{"no report page", "<TfrxReport><TfrxDataPage Name=\"Data\"/></TfrxReport>"},
        BadTemplate{"number", page("<TfrxMemoView Name=\"M\" Left=\"1O\" Text=\"x\"/>")},
        BadTemplate{"alignment", page("<TfrxMemoView Name=\"M\" HAlign=\"haMiddle\" Text=\"x\"/>")},
        BadTemplate{"flag", page("<TfrxMemoView Name=\"M\" WordWrap=\"Yes\" Text=\"x\"/>")},
        BadTemplate{"colour", page("<TfrxMemoView Name=\"M\" Font.Color=\"clMauve\" Text=\"x\"/>")},
        BadTemplate{"frame", page("<TfrxMemoView Name=\"M\" Frame.Typ=\"[ftLeft, ftMiddle]\" Text=\"x\"/>")},
        BadTemplate{"paper", page("", "PaperWidth=\"0\"")},
        BadTemplate{"nested too deep", page(QByteArray("<TfrxMemoView>").repeated(300) +
                                            QByteArray("</TfrxMemoView>").repeated(300))}),
    [](const ::testing::TestParamInfo<BadTemplate>& info) {
      // Test names may hold only letters, digits and underscores, so spaces become underscores:
      // 'cut short' becomes cut_short.
      std::string name = info.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// Paper sizes and margins come back in millimetres, while band heights stay in the template's own
// pixels.
TEST(EngineTemplate, ReadsPagesBandsAndObjectsInTheFormatsUnits) {
  const fr::Template t = fr::Template::fromFile(fixture(QStringLiteral("bands.fr3")));
  ASSERT_EQ(t.pages.size(), 1u);
  const fr::Page& p = t.pages[0];
  EXPECT_DOUBLE_EQ(p.paperWidthMm, 210);
  EXPECT_DOUBLE_EQ(p.paperHeightMm, 297);
  EXPECT_DOUBLE_EQ(p.leftMarginMm, 20);
  EXPECT_DOUBLE_EQ(p.bottomMarginMm, 12);
  EXPECT_FALSE(p.landscape);
  ASSERT_EQ(p.bands.size(), 8u);
  const fr::Band* data = p.findBand(QStringLiteral("masterdata1"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->kind, fr::BandKind::MasterData);
  EXPECT_EQ(data->dataSet, QStringLiteral("LIN"));
  EXPECT_EQ(data->child, QStringLiteral("Child1"));
  EXPECT_DOUBLE_EQ(data->height, 18.89765);
  const fr::Object* title = t.findObject(QStringLiteral("Titulo"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text, QStringLiteral("TITULO [CAB.\"NOMBRE\"]"));
  EXPECT_EQ(title->font.pointSize, 10);  // Font.Height -13: 10 points, as the designer shows it
  EXPECT_TRUE(title->font.bold);
  EXPECT_EQ(t.findObject(QStringLiteral("Detalle"))->font.pointSize, 8);  // -11
  // A template whose every part is understood gives no warnings.
  EXPECT_TRUE(t.warnings.isEmpty()) << t.warnings.join(QLatin1Char('\n')).toStdString();
}

// Expects the CR LF pair stored in the attribute to come through unchanged.
TEST(EngineTemplate, KeepsLineBreaksOfTextAttributes) {
  const fr::Template t = fr::Template::fromFile(fixture(QStringLiteral("stretch.fr3")));
  EXPECT_EQ(t.findObject(QStringLiteral("Lineas"))->text, QStringLiteral("LINEA1\r\nLINEA2"));
}

TEST(EngineTemplate, ReadsBothWaysOfWritingSetsAndColours) {
  const fr::Template t = fr::Template::fromBytes(
      page("<TfrxMemoView Name=\"A\" Frame.Typ=\"[ftLeft, ftBottom]\" Font.Style=\"[fsItalic, fsUnderline]\" "
           "Font.Color=\"clRed\" Color=\"clNone\" Text=\"a\"/>"
           "<TfrxMemoView Name=\"B\" Frame.Typ=\"6\" Font.Style=\"8\" Font.Color=\"16711680\" Fill.BackColor=\"$00FF00\" "
           "Text=\"b\"/>"));
  const fr::Object* a = t.findObject(QStringLiteral("A"));
  EXPECT_EQ(a->frame.sides, fr::FrameLeft | fr::FrameBottom);
  EXPECT_TRUE(a->font.italic && a->font.underline && !a->font.bold);
  EXPECT_EQ(a->font.color, QColor(Qt::red));
  // clNone leaves no fill colour, so the QColor is invalid.
  EXPECT_FALSE(a->fill.isValid());
  const fr::Object* b = t.findObject(QStringLiteral("B"));
  EXPECT_EQ(b->frame.sides, fr::FrameRight | fr::FrameTop);
  EXPECT_TRUE(b->font.strikeOut);
  EXPECT_EQ(b->font.color, QColor(Qt::blue));  // Delphi colours are 0x00BBGGRR
  EXPECT_EQ(b->fill, QColor(Qt::green));
}

// The page gives the family and size, and the title band adds bold (Style 1) and red (255, which
// is 0x0000FF in BBGGRR); Own overrides family, size and style, with Style 0 clearing bold, and
// still takes the band's colour.
TEST(EngineTemplate, ObjectsWithoutTheirOwnFontTakeTheirParents) {
  const fr::Template t = fr::Template::fromBytes(
      "<TfrxReport><TfrxReportPage Name=\"P\" Font.Name=\"Times New Roman\" Font.Height=\"-16\">"
      "<TfrxReportTitle Name=\"T\" Height=\"50\" Font.Style=\"1\" Font.Color=\"255\">"
      "<TfrxMemoView Name=\"Inherits\" Text=\"a\"/>"
      "<TfrxMemoView Name=\"Own\" Font.Name=\"Courier New\" Font.Height=\"-11\" Font.Style=\"0\" Text=\"b\"/>"
      "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
  const fr::FontSpec inherited = t.findObject(QStringLiteral("Inherits"))->font;
  EXPECT_EQ(inherited.family, QStringLiteral("Times New Roman"));
  // Font.Height -16 gives 16 × 72 / 96 = 12 points, and -11 gives 8.25, shown as 8.
  EXPECT_EQ(inherited.pointSize, 12);
  EXPECT_TRUE(inherited.bold);
  EXPECT_EQ(inherited.color, QColor(Qt::red));
  const fr::FontSpec own = t.findObject(QStringLiteral("Own"))->font;
  EXPECT_EQ(own.family, QStringLiteral("Courier New"));
  EXPECT_EQ(own.pointSize, 8);
  EXPECT_FALSE(own.bold);
  EXPECT_EQ(own.color, QColor(Qt::red));
}

// A landscape page stored as 210 by 297 comes back 297 wide and 210 high.
TEST(EngineTemplate, TurnsPaperOfLandscapePagesStoredUpright) {
  const fr::Template t =
      fr::Template::fromBytes(page("", "PaperWidth=\"210\" PaperHeight=\"297\" Orientation=\"poLandscape\""));
  EXPECT_DOUBLE_EQ(t.pages[0].paperWidthMm, 297);
  EXPECT_DOUBLE_EQ(t.pages[0].paperHeightMm, 210);
}

TEST(EngineTemplate, DecodesEmbeddedPictures) {
  const fr::Template t = fr::Template::fromFile(fixture(QStringLiteral("picture.fr3")));
  const QImage png = t.findObject(QStringLiteral("Logo"))->picture;  // class name, then the PNG file
  ASSERT_EQ(png.size(), QSize(4, 2));
  EXPECT_EQ(png.pixelColor(3, 1), QColor(Qt::red));
  const QImage bmp = t.findObject(QStringLiteral("Sello"))->picture;  // TBitmap: with a length before the file
  ASSERT_EQ(bmp.size(), QSize(2, 2));
  EXPECT_EQ(bmp.pixelColor(0, 0), QColor(Qt::blue));
  // The QR object yields a null image rather than a refusal.
  EXPECT_TRUE(t.findObject(QStringLiteral("QR"))->picture.isNull());
}

TEST(EngineTemplate, ListsSkippedKindsOnce) {
  const fr::Template t = fr::Template::fromFile(fixture(QStringLiteral("unsupported.fr3")));
  // Group bands and the script are prepared and run: only what nothing prints is listed.
  for (const char* kind : {"TfrxBarCodeView", "TfrxCheckBoxView", "TfrxDataPage"})
    EXPECT_EQ(logged(t.warnings, QLatin1String(kind)), 1) << kind << "\n" << t.warnings.join('\n').toStdString();
  // Exactly three lines means no warning beyond the three kinds checked above.
  EXPECT_EQ(t.warnings.size(), 3);
}

}  // namespace

// Numbers the engine cannot hold (beyond an int, a size no page holds, a colour
// or set wider than its bits): the property keeps its default and each kind is
// named once; the rest of the template prints.
TEST(EngineTemplate, NumbersOutOfRangeKeepTheDefaultWithOneWarning) {
  // attr is both the property under test and the text looked for in the warnings; each case fills
  // one or two of the attribute strings, and atDefault checks that the property kept its default.
  struct Case {
    const char* attr;
    const char* pageAttrs;
    const char* bandAttrs;
    const char* memoAttrs;
    std::function<bool(const fr::Template&)> atDefault;
  };
  // The only band in the generated XML is the MasterData B, and M is the sized memo inside it.
  auto band = [](const fr::Template& t) -> const fr::Band& { return t.pages[0].bands[0]; };
  auto memo = [](const fr::Template& t) -> const fr::Object& { return *t.findObject(QStringLiteral("M")); };
  // Each value is past what its property holds, for example 4294967311 is 2^32 + 15 and $1FFFFFFFF
  // has nine hex digits; the defaults kept are one column, no row count, height 0, 297 mm paper, a
  // 10 mm margin, frame width 1, 10 points, black text, no fill and gapX 2.
  const Case cases[] = {
      {"Columns", "", "Columns=\"2.22222e+118\"", "", [&](auto& t) { return band(t).columns == 1; }},
      {"RowCount", "", "RowCount=\"-9e99\"", "", [&](auto& t) { return band(t).rowCount == 0; }},
      {"Columns", "Columns=\"1e12\"", "", "", [](auto& t) { return t.pages[0].columns == 1; }},
      {"Height", "", "Height=\"1e300\"", "", [&](auto& t) { return band(t).height == 0; }},
      {"PaperHeight", "PaperHeight=\"3e15\"", "", "", [](auto& t) { return t.pages[0].paperHeightMm == 297; }},
      {"LeftMargin", "LeftMargin=\"-4e9\"", "", "", [](auto& t) { return t.pages[0].leftMarginMm == 10; }},
      {"ColumnPositions", "Columns=\"2\" ColumnPositions.Text=\"0&#13;&#10;5e200\"", "", "",
       [](auto& t) { return t.pages[0].columnPositionsMm == std::vector<double>{0}; }},
      {"Left", "", "", "Left=\"7e18\"", [&](auto& t) { return memo(t).rect.left() == 0; }},
      {"Frame.Width", "", "", "Frame.Width=\"1e40\"", [&](auto& t) { return memo(t).frame.width == 1; }},
      {"Frame.Typ", "", "", "Frame.Typ=\"4294967311\"", [&](auto& t) { return memo(t).frame.sides == 0; }},
      {"Font.Size", "", "", "Font.Size=\"1e300\"", [&](auto& t) { return memo(t).font.pointSize == 10; }},
      {"Font.Height", "", "", "Font.Height=\"-3e12\"", [&](auto& t) { return memo(t).font.pointSize == 10; }},
      {"Font.Style", "", "", "Font.Style=\"-1\"", [&](auto& t) { return !memo(t).font.bold; }},
      {"Font.Color", "", "", "Font.Color=\"99999999999\"", [&](auto& t) { return memo(t).font.color == Qt::black; }},
      {"Fill.BackColor", "", "", "Fill.BackColor=\"$1FFFFFFFF\"", [&](auto& t) { return !memo(t).fill.isValid(); }},
      {"GapX", "", "", "GapX=\"1e300\"", [&](auto& t) { return memo(t).gapX == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    // Memo attributes go on both M and N, so a count of exactly one warning shows that a kind is
    // named once, not once per object.
    const QByteArray xml = QByteArray("<TfrxReport><TfrxReportPage Name=\"P\" ") + c.pageAttrs +
                           "><TfrxMasterData Name=\"B\" Top=\"0\" Width=\"700\" " + c.bandAttrs +
                           "><TfrxMemoView Name=\"M\" Width=\"100\" Height=\"20\" Text=\"x\" " + c.memoAttrs +
                           "/><TfrxMemoView Name=\"N\" " + c.memoAttrs +
                           "/></TfrxMasterData></TfrxReportPage></TfrxReport>";
    fr::Template t;
    // Out-of-range numbers must not throw, unlike the malformed templates above, which raise
    // TemplateError.
    ASSERT_NO_THROW(t = fr::Template::fromBytes(xml));
    EXPECT_TRUE(c.atDefault(t));
    EXPECT_EQ(logged(t.warnings, QLatin1String(c.attr)), 1) << t.warnings.join('\n').toStdString();
  }
}
