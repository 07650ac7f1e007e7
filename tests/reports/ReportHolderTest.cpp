// The report holder: datasets filled by AddData, the datapacket built by
// field type, template loading, and PDF export read back from real files.

#include "platform/Shell.h"
#include "reports/ReportFormats.h"
#include "reports/ReporteFr3.h"
#include "support/LoopbackServer.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"
#include "ListTemplate.h"
#include "SettingsGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// The template comes from listTemplate, for dataset DS and field NAME, with a picture view named
// QR added to it.
const QByteArray kTemplate =
    listTemplate("DS", "NAME", R"(      <TfrxPictureView Name="QR" Left="500" Top="0" Width="18" Height="18"/>
)");

// Only the two separators change here; every other member keeps its default.
rptfmt::TFormatSettings decimalComma() {
  rptfmt::TFormatSettings s;
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  return s;
}

class ReportHolder : public ::testing::Test {
 protected:
  // Each test starts with no recorded dialogs and a freshly initialised holder. The destination
  // gets a trailing slash so file names can be appended to it directly. Every logged line is
  // collected in log for later checks.
  void SetUp() override {
    testenv::dialogs().clear();
    dir = testenv::tempDir() + u'/';
    r.Inicializar();
    r.setLogger([this](const QString& line) { log << line; });
  }

  // A holder ready to export: template, one dataset with the given names.
  void prepare(const QStringList& names) {
    // The order matters: AddReport builds the datasets and renders them with the loaded template
    // into the destination, so template, folder and data must all be in place first.
    r.LoadTemplateFromStream(kTemplate);
    r.setDestinationDirectory(dir);
    // AddRecord followed by AddData with number 0 writes each name into the record just added, so
    // each name gets its own record.
    TReportDataSet& ds = r.DataSets.AddReportDataSet(QStringLiteral("DS"));
    for (const QString& n : names) {
      ds.AddRecord();
      ds.AddData(QStringLiteral("NAME"), n, 0);
    }
    r.AddReport();
  }

  TReporteFr3 r;
  QString dir;
  QStringList log;
};

// AddData picks the record by number. 0 means the last record, and one is made if there is none. A
// number past the end adds exactly one record. 1 and up name existing records. Here "first" makes
// record 1, AddRecord adds record 2, "second" goes to record 2, 5 adds record 3, and "FIRST"
// overwrites record 1's A, because field names ignore case.
TEST_F(ReportHolder, AddDataChoosesTheRecordByNumber) {
  TReportDataSet& ds = r.DataSets.AddReportDataSet(QStringLiteral("Datos"));
  ds.AddData(QStringLiteral("A"), QStringLiteral("first"), 0);  // no record yet: one is made
  ds.AddRecord();
  ds.AddData(QStringLiteral("A"), QStringLiteral("second"), 0);  // 0: the last record
  ds.AddData(QStringLiteral("A"), QStringLiteral("fifth"), 5);   // past the end: one more record
  ds.AddData(QStringLiteral("a"), QStringLiteral("FIRST"), 1);   // the first, same value entry ignoring case
  ASSERT_EQ(ds.Records.count(), 3);
  EXPECT_EQ(ds.Records.get_item(0).GetValue(QStringLiteral("A")), QStringLiteral("FIRST"));
  EXPECT_EQ(ds.Records.get_item(0).Data.count(), 1);
  EXPECT_EQ(ds.Records.get_item(1).GetValue(QStringLiteral("A")), QStringLiteral("second"));
  EXPECT_EQ(ds.Records.get_item(2).GetValue(QStringLiteral("a")), QStringLiteral("fifth"));
  EXPECT_EQ(ds.Records.get_item(2).GetFieldName(0), QStringLiteral("A"));
  // Asking for a field position past the last one gives an empty name, not an error.
  EXPECT_EQ(ds.Records.get_item(2).GetFieldName(1), QString());
  // Numbers must name an existing record.
  EXPECT_THROW(ds.AddData(QStringLiteral("N"), 7, 5), ReportError);
  EXPECT_THROW(ds.AddData(QStringLiteral("N"), 7.5, -1), ReportError);
  EXPECT_THROW(ds.AddData(QStringLiteral("A"), QStringLiteral("x"), -1), ReportError);
  EXPECT_EQ(ds.Records.count(), 3);
}

// Dataset names ignore case: adding an existing name returns that same dataset. Names must be
// plain identifiers: an empty name, a leading digit, a space, a dash or a dot is each refused with
// ReportError.
TEST_F(ReportHolder, FieldsAndDatasetsAreFoundIgnoringCase) {
  TReportDataSet& a = r.DataSets.AddReportDataSet(QStringLiteral("xmlcabezal"));
  EXPECT_EQ(&r.DataSets.AddReportDataSet(QStringLiteral("XMLCABEZAL")), &a);
  EXPECT_EQ(r.DataSets.count(), 1);
  EXPECT_EQ(r.DataSets.get_DataSetName(QStringLiteral("XmlCabezal")), &a);
  EXPECT_EQ(r.DataSets.get_DataSetName(QStringLiteral("OTRO")), nullptr);
  for (const char* bad : {"", "1ABC", "XML CAB", "XML-CAB", "XML.CAB"})
    EXPECT_THROW(r.DataSets.AddReportDataSet(QString::fromLatin1(bad)), ReportError) << bad;

  // AddField also returns the existing field whatever the case. A new field defaults to ftString
  // with size 200.
  TReportDataSetsField& f = a.AddField(QStringLiteral("Total"));
  EXPECT_EQ(&a.AddField(QStringLiteral("TOTAL")), &f);
  EXPECT_EQ(f.FieldType, ftString);
  EXPECT_EQ(f.FielSize, 200);

  // What AddData declares for a field it has not seen.
  a.AddData(QStringLiteral("TEXTO"), QStringLiteral("x"), 0);
  // AddData declares a field it has not seen by the value's type. Text and integers get ftUnknown,
  // and the integer is stored as plain decimal text. A double gets ftString with format "#,##0.00"
  // and is stored already formatted: 1234567.891 becomes "1,234,567.89" under the settings in
  // force.
  a.AddData(QStringLiteral("ENTERO"), 1234567, 0);
  a.AddData(QStringLiteral("REAL"), 1234567.891, 0);
  const TReportRecord& rec = a.Records.get_item(0);
  EXPECT_EQ(a.Get_Field(QStringLiteral("texto"))->FieldType, ftUnknown);
  EXPECT_EQ(a.Get_Field(QStringLiteral("entero"))->FieldType, ftUnknown);
  EXPECT_EQ(rec.GetValue(QStringLiteral("ENTERO")), QStringLiteral("1234567"));
  EXPECT_EQ(a.Get_Field(QStringLiteral("real"))->FieldType, ftString);
  EXPECT_EQ(a.Get_Field(QStringLiteral("real"))->Format, QStringLiteral("#,##0.00"));
  EXPECT_EQ(rec.GetValue(QStringLiteral("REAL")), QStringLiteral("1,234,567.89"));
  EXPECT_EQ(a.Get_Field(QStringLiteral("real"))->FielSize, 200);
}

// Conversion holds one case: field type, output format, input format, raw value, expected
// formatted text, and whether it runs under decimalComma().
struct Conversion {
  const char* name;
  TFieldType type;
  const char* format;
  const char* formatIn;
  QString value;
  QString expected;
  bool decimalComma = false;
};

// Deriving from the ReportHolder fixture gives every case a fresh holder, temp folder and log.
class DataPacketConversion : public ReportHolder, public ::testing::WithParamInterface<Conversion> {};

TEST_P(DataPacketConversion, ValueIsWrittenByFieldType) {
  const Conversion& c = GetParam();
  // Each case runs under decimalComma() or under default-constructed settings.
  const SettingsGuard guard(c.decimalComma ? decimalComma() : rptfmt::TFormatSettings());
  TReportDataSet& ds = r.DataSets.AddReportDataSet(QStringLiteral("DS"));
  TReportDataSetsField& f = ds.AddField(QStringLiteral("F"));
  f.FieldType = c.type;
  f.Format = QString::fromLatin1(c.format);
  f.FormatIN = QString::fromLatin1(c.formatIn);
  ds.AddData(QStringLiteral("F"), c.value, 0);
  // BuildDataPacket formats each value by its field's type and writes the result in three places:
  // the record's formatted data, the ClientDataSet rows, and the Data text as an attribute
  // F="...". The raw value is kept.
  ds.BuildDataPacket(dir, true);
  EXPECT_EQ(ds.Records.get_item(0).Data.Get_DataFormatted(QStringLiteral("F")), c.expected);
  EXPECT_EQ(ds.Records.get_item(0).Data.Get_Data(QStringLiteral("F")), c.value);  // the value as passed stays
  ASSERT_NE(ds.ClientDataSet, nullptr);
  EXPECT_EQ(ds.ClientDataSet->Rows, QList<QStringList>{{c.expected}});
  EXPECT_TRUE(ds.Data.contains(("F=\"" + c.expected + "\"").toLatin1())) << ds.Data.toStdString();
}

// Worked cases: integers take their leading digits ("42abc" gives 42, "abc" gives 0), and "000000"
// pads after the sign ("-42" gives "-000042"). Floats drop a grouping separator on input
// ("1,234.50" gives "1234.50") and follow decimalComma() when it is set. A date read with yyyymmdd
// gives 15/03/2025. A date that cannot be read, or is impossible like 20250231, keeps its text.
// ftUnknown ignores its format.
INSTANTIATE_TEST_SUITE_P(
    Types, DataPacketConversion,
    ::testing::Values(
        Conversion{"Text", ftString, "", "", QStringLiteral("  as it is "), QStringLiteral("  as it is ")},
        Conversion{"Unknown", ftUnknown, "#,##0.00", "", QStringLiteral("12.5"), QStringLiteral("12.5")},
        Conversion{"IntegerLeadingDigits", ftInteger, "", "", QStringLiteral("42abc"), QStringLiteral("42")},
        Conversion{"IntegerNone", ftSmallint, "", "", QStringLiteral("abc"), QStringLiteral("0")},
        Conversion{"IntegerPattern", ftInteger, "000000", "", QStringLiteral("-42"), QStringLiteral("-000042")},
        Conversion{"FloatPattern", ftFloat, "0.000", "", QStringLiteral("1.5"), QStringLiteral("1.500")},
        Conversion{"FloatDefaultPattern", ftCurrency, "", "", QStringLiteral("1234.567"), QStringLiteral("1,234.57")},
        Conversion{"FloatLeadingNumber", ftSingle, "0.00", "", QStringLiteral("7.25 kg"), QStringLiteral("7.25")},
        Conversion{"FloatNone", ftFloat, "0.00", "", QString(), QStringLiteral("0.00")},
        Conversion{"FloatGrouped", ftFloat, "0.00", "", QStringLiteral("1,234.50"), QStringLiteral("1234.50")},
        Conversion{"FloatDecimalComma", ftFloat, "0.000", "", QStringLiteral("1,5"), QStringLiteral("1,500"), true},
        Conversion{"FloatGroupedDecimalComma", ftFloat, "#,##0.00", "", QStringLiteral("1.234,5"),
                   QStringLiteral("1.234,50"), true},
        Conversion{"DateFromYYYYMMDD", ftDate, "", "yyyymmdd", QStringLiteral("20250315"), QStringLiteral("15/03/2025")},
        Conversion{"DateWithPattern", ftDateTime, "yyyy-mm-dd", "", QStringLiteral("5/3/2025"), QStringLiteral("2025-03-05")},
        Conversion{"DateUnreadableKeepsItsText", ftDate, "", "", QStringLiteral("pronto"), QStringLiteral("pronto")},
        Conversion{"DateImpossibleKeepsItsText", ftDate, "", "YYYYMMDD", QStringLiteral("20250231"),
                   QStringLiteral("20250231")},
        Conversion{"TimeStamp", ftTimeStamp, "", "", QStringLiteral("15/03/2025 09:05:30"),
                   QStringLiteral("15/03/2025 09:05:30")}),
    [](const ::testing::TestParamInfo<Conversion>& i) { return std::string(i.param.name); });

// A dataset with a record but no fields is left unbound and gets no file. With streams off, each
// dataset that has fields is written to <dir><NAME>.xml and bound under its own name.
TEST_F(ReportHolder, FieldlessDatasetStaysUnboundAndRowsetFilesOnlyWithoutStream) {
  TReportDataSet& empty = r.DataSets.AddReportDataSet(QStringLiteral("VACIO"));
  empty.AddRecord();
  TReportDataSet& full = r.DataSets.AddReportDataSet(QStringLiteral("LLENO"));
  full.AddData(QStringLiteral("NAME"), QStringLiteral("Ana"), 0);
  r.setUseStream(false);
  r.setDestinationDirectory(dir);
  r.LoadTemplateFromStream(kTemplate);
  r.AddReport();
  EXPECT_EQ(empty.FrDataSet, nullptr);
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("VACIO.xml")));
  ASSERT_NE(full.FrDataSet, nullptr);
  EXPECT_EQ(full.FrDataSet->UserName, QStringLiteral("LLENO"));
  EXPECT_EQ(full.FFileName, dir + QStringLiteral("LLENO.xml"));
  EXPECT_TRUE(testenv::readFile(full.FFileName).contains("Ana"));
}

// AddReport builds the datasets before checking the template. So even though it throws "Plantilla
// invalida", ds.Data already holds Ana.
TEST_F(ReportHolder, AddReportWithoutTemplateRaisesAfterBuildingTheDatasets) {
  TReportDataSet& ds = r.DataSets.AddReportDataSet(QStringLiteral("DS"));
  ds.AddData(QStringLiteral("NAME"), QStringLiteral("Ana"), 0);
  EXPECT_FALSE(r.LoadTemplateFromStream(QByteArray()));
  EXPECT_FALSE(r.TemplateLoaded());
  try {
    r.AddReport();
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Plantilla invalida");
  }
  EXPECT_TRUE(ds.Data.contains("Ana"));

  // A text template ends after the datasets, with nothing to export.
  r.setExtension(QStringLiteral("DOC"));
  // With the extension set to DOC, AddReport does not throw even with no template loaded, and
  // SaveAsPdf then writes nothing and returns an empty string.
  EXPECT_NO_THROW(r.AddReport());
  r.setReportFile(QStringLiteral("nada"));
  EXPECT_EQ(r.SaveAsPdf(), QString());
}

// setReportName clears the datasets and loads <current folder>/<name>.fr3 when that file exists.
TEST_F(ReportHolder, ReportNameLoadsTheTemplateFileOfTheCurrentFolderAndEmptiesTheDatasets) {
  testenv::writeFile(QDir::currentPath() + QStringLiteral("/Listado.fr3"), kTemplate);
  r.DataSets.AddReportDataSet(QStringLiteral("DS"));
  r.setReportName(QStringLiteral("Listado"));
  EXPECT_EQ(r.MsTemplate, kTemplate);
  EXPECT_EQ(r.DataSets.count(), 0);

  // A loaded template is kept; a name that is no plain file name is not looked up.
  r.LoadTemplateFromStream("other");
  // A template that is already loaded is not replaced by the file.
  r.setReportName(QStringLiteral("Listado"));
  EXPECT_EQ(r.MsTemplate, QByteArray("other"));
  r.Inicializar();
  // After Inicializar, "../Listado" loads nothing, although ../Listado.fr3 relative to the current
  // folder is never checked.
  r.setReportName(QStringLiteral("../Listado"));
  EXPECT_FALSE(r.TemplateLoaded());

  // TemplateFile loads an existing file and leaves the template alone otherwise.
  r.setTemplateFile(QDir::currentPath() + QStringLiteral("/Listado.fr3"));
  EXPECT_EQ(r.MsTemplate, kTemplate);
  // A missing file leaves the template loaded just before unchanged.
  r.setTemplateFile(QDir::currentPath() + QStringLiteral("/missing.fr3"));
  EXPECT_EQ(r.MsTemplate, kTemplate);
}

// A loopback template server: GET /templates/<program>/<name>.fr3 answers
// the template in base64, broken into lines as a MIME text is; the bodies of
// `others` are answered as they are.
class TemplateServer {
 public:
  // The server answers Remoto.fr3 with the real template and each name in others_ with its stored
  // body. Any other name gets 404.
  explicit TemplateServer(std::map<std::string, QByteArray> others = {}) : others_(std::move(others)) {
    server_.http().Get(R"(/templates/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      paths_.push_back(req.path);
      // The name is the last path segment, so the program folder in the path plays no part in
      // choosing the answer.
      const std::string name = req.path.substr(req.path.rfind('/') + 1);
      if (name == "Remoto.fr3") {
        QByteArray body;
        const QByteArray b64 = kTemplate.toBase64();
        // The base64 text is cut into 76-character lines, each ending in CRLF, so the client must
        // accept line breaks inside base64.
        for (qsizetype i = 0; i < b64.size(); i += 76) body += b64.mid(i, 76) + "\r\n";
        res.set_content(body.toStdString(), "text/plain");
      } else if (const auto o = others_.find(name.substr(0, name.size() - 4)); o != others_.end()) {
        res.set_content(o->second.toStdString(), "text/plain");
      } else {
        res.status = 404;
      }
    });
    server_.http().set_keep_alive_max_count(1);  // no idle connection holds up stop()
    server_.start();
    // The server address is set for every TReporteFr3, not for one holder. The destructor clears
    // it before stopping, so tests that run later see no server.
    TReporteFr3::setTemplateServer(server_.url());
  }
  ~TemplateServer() {
    TReporteFr3::setTemplateServer(QString());
    server_.stop();
  }
  // paths_ records every requested path in order, and the tests check it.
  std::vector<std::string> paths_;

 private:
  std::map<std::string, QByteArray> others_;
  LoopbackServer server_;
};

// A template missing from the current folder is fetched from /templates/Trelvano/<name>.fr3,
// decoded, loaded, and saved as <name>.fr3. A 404 loads nothing and writes no file, and AddReport
// then throws.
TEST_F(ReportHolder, ReportNameDownloadsAMissingTemplateAndKeepsIt) {
  TemplateServer server;
  r.setReportName(QStringLiteral("Remoto"));
  EXPECT_EQ(r.MsTemplate, kTemplate);
  EXPECT_EQ(testenv::readFile(QDir::currentPath() + QStringLiteral("/Remoto.fr3")), kTemplate);

  r.Inicializar();
  EXPECT_FALSE(r.DownloadTemplate(QStringLiteral("Ausente")));
  r.setReportName(QStringLiteral("Ausente"));
  EXPECT_FALSE(r.TemplateLoaded());
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/Ausente.fr3")));
  EXPECT_THROW(r.AddReport(), ReportError);
  EXPECT_EQ(server.paths_.front(), "/templates/Trelvano/Remoto.fr3");
}

// What the server sends is the template in base64. A body that is not
// base64, or that decodes to no template, is refused and said; nothing is
// loaded or written, so the next run asks the server again.
TEST_F(ReportHolder, ADownloadThatIsNotATemplateInBase64IsRefusedAndNothingIsWritten) {
  // The log line must start with "Plantilla <name>: " followed by one of these reasons. The second
  // reason ends in "(", so more detail follows it.
  const QString noBase64 = QStringLiteral("el servidor no la envio en base64");
  const QString noPlantilla = QStringLiteral("lo que envio el servidor no es una plantilla (");
  // In SinRelleno, the number of spaces added is (4 - size % 3) % 3. That always leaves a length
  // one past a multiple of three: for a size of 10, 2 spaces make 12; for a size of 9, 1 space
  // makes 10. A length like that ends its base64 in "==", and OmitTrailingEquals drops it.
  const std::map<std::string, std::pair<QByteArray, QString>> cases = {
      {"Cruda", {kTemplate, noBase64}},                                             // the template itself, not encoded
      {"Vacia", {"", noPlantilla}},                                                 // nothing
      {"Texto", {QByteArray("esto no es una plantilla").toBase64(), noPlantilla}},  // base64 of no template
      {"Cortada", {kTemplate.left(kTemplate.size() / 2).toBase64(), noPlantilla}},  // half a template
      {"Url", {QByteArray("<TfrxReport>\xfb\xff</TfrxReport>").toBase64(QByteArray::Base64UrlEncoding), noBase64}},
      {"Basura", {kTemplate.toBase64() + "!", noBase64}},      // something after it
      {"Mitad", {kTemplate.toBase64().chopped(3), noBase64}},  // cut inside a group
      // A whole template, its padding left out.
      {"SinRelleno",
       {(kTemplate + QByteArray((4 - kTemplate.size() % 3) % 3, ' ')).toBase64(QByteArray::OmitTrailingEquals),
        noBase64}},
  };
  std::map<std::string, QByteArray> bodies;
  // The server returns only the bodies. The expected reasons stay in cases for the checks below.
  for (const auto& [name, c] : cases) bodies[name] = c.first;
  TemplateServer server(bodies);
  for (const auto& [name, c] : cases) {
    const QString nombre = QString::fromStdString(name);
    SCOPED_TRACE(name);
    log.clear();
    // Inicializar between cases ensures no template left from an earlier case counts as loaded.
    r.Inicializar();
    // DownloadTemplate and then setReportName each ask the server once and each log the refusal.
    // That is why exactly two identical lines are expected.
    EXPECT_FALSE(r.DownloadTemplate(nombre));
    EXPECT_FALSE(r.TemplateLoaded());
    r.setReportName(nombre);
    EXPECT_FALSE(r.TemplateLoaded());
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + u'/' + nombre + QStringLiteral(".fr3")));
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Plantilla ") + nombre + QStringLiteral(": ") + c.second))
        << log[0].toStdString();
    EXPECT_EQ(log[0], log[1]);
  }
  // A good one after them is taken as before.
  r.Inicializar();
  // The refusals leave nothing behind that would stop a valid download from loading.
  EXPECT_TRUE(r.DownloadTemplate(QStringLiteral("Remoto")));
  EXPECT_EQ(r.MsTemplate, kTemplate);
}

// No TemplateServer is alive here, so no server address is set and the lookup fails without
// creating a file.
TEST_F(ReportHolder, WithoutTemplateServerTheDownloadFailsAndNothingIsCreated) {
  r.setReportName(QStringLiteral("SinServidor"));
  EXPECT_FALSE(r.TemplateLoaded());
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/SinServidor.fr3")));
  EXPECT_THROW(r.AddReport(), ReportError);
}

// With no file name set, SaveAsPdf returns empty and writes nothing. After that, the report name
// serves as the file name. The "old" file is replaced, and no dialog is shown.
TEST_F(ReportHolder, SaveAsPdfWritesTheTargetAndReportsWhatItDid) {
  prepare({QStringLiteral("Ana"), QStringLiteral("Beto")});
  // No name: nothing written.
  EXPECT_EQ(r.SaveAsPdf(), QString());
  EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("*.pdf")}).isEmpty());

  // The report name stands in for the file name; an existing file is replaced.
  const QString target = dir + QStringLiteral("Listado.pdf");
  testenv::writeFile(target, "old");
  r.setReportName(QStringLiteral("Listado"));
  EXPECT_EQ(r.SaveAsPdf(), target);
  EXPECT_EQ(r.ReportFile(), QStringLiteral("Listado"));
  const auto pages = pdfprobe::read(target);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text(), QStringLiteral("Ana Beto"));
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

// A folder with content now sits where the target file goes, so it cannot be removed. The export
// fails with an error dialog whose lines are separated by "\r".
TEST_F(ReportHolder, TargetThatCannotBeReplacedIsAFailure) {
  prepare({QStringLiteral("Ana")});
  r.setReportFile(QStringLiteral("Ocupado"));
  const QString target = dir + QStringLiteral("Ocupado.pdf");
  QDir().mkpath(target + QStringLiteral("/inside"));  // a folder cannot be removed like a file
  EXPECT_EQ(r.SaveAsPdf(), QString());
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error),
            QStringList{QStringLiteral("Archivo Destino ya existe y no pudo ser eliminado\r"
                                       "Probablemente este abierto por alguna aplicacion\rArchivo: ") +
                        target});

  // A folder that does not exist: the export is refused, no file appears.
  r.setDestinationDirectory(dir + QStringLiteral("no/such"));
  // A destination folder that does not exist also gives an empty result, and no file appears.
  EXPECT_EQ(r.SaveAsPdf(), QString());
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("no/such/Ocupado.pdf")));
}

// With PdfStream set, SaveAsPdf writes the PDF into the byte array and returns the target path,
// but leaves the existing file untouched. SaveAsPdfStream fills a second buffer the same way.
TEST_F(ReportHolder, StreamOutputLeavesFilesAlone) {
  prepare({QStringLiteral("Ana")});
  r.setReportFile(QStringLiteral("Existente"));
  const QString target = dir + QStringLiteral("Existente.pdf");
  testenv::writeFile(target, "keep me");
  QByteArray pdf;
  r.PdfStream = &pdf;
  EXPECT_EQ(r.SaveAsPdf(), target);
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  EXPECT_EQ(testenv::readFile(target), QByteArray("keep me"));

  QByteArray again;
  EXPECT_TRUE(r.SaveAsPdfStream(again));
  EXPECT_TRUE(again.startsWith("%PDF"));
}

TEST_F(ReportHolder, OpenResultOpensTheWrittenFile) {
  // The shell is swapped for a recording one so the "open" request can be seen without opening
  // anything. The previous shell is put back at the end.
  auto shell = std::make_unique<platform::RecordingShell>();
  platform::RecordingShell* recorded = shell.get();
  auto previous = platform::setShell(std::move(shell));
  prepare({QStringLiteral("Ana")});
  r.setReportFile(QStringLiteral("Abrir"));
  r.setOpenResult(true);
  const QString written = r.SaveAsPdf();
  EXPECT_EQ(recorded->calls, QStringList{QStringLiteral("open ") + written});
  platform::setShell(std::move(previous));
}

// Each AddReport adds its pages to the ones already rendered. Inicializar drops the pages, frees
// the QR picture, unloads the template, and sets the extension back to FR3 and UseStream back to
// true.
TEST_F(ReportHolder, PagesAccumulateUntilInicializarWhichAlsoFreesThePicture) {
  r.QR = std::make_unique<QImage>(4, 4, QImage::Format_RGB32);
  r.QR->fill(Qt::black);
  prepare({QStringLiteral("Ana")});
  EXPECT_EQ(r.Reporte->pageCount(), 1);
  r.AddReport();
  EXPECT_EQ(r.Reporte->pageCount(), 2);
  r.Inicializar();
  EXPECT_EQ(r.Reporte->pageCount(), 0);
  EXPECT_EQ(r.QR, nullptr);
  EXPECT_FALSE(r.TemplateLoaded());
  EXPECT_EQ(r.Extension(), QStringLiteral("FR3"));
  EXPECT_TRUE(r.UseStream());
}

}  // namespace
