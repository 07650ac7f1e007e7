// Rendering print jobs to PDF, read back with the poppler tools.

#include "EngineTestUtil.h"
#include "PrintJobTestUtil.h"

#include "common/Obj_Log_Sys.h"
#include "reports/MorlaNextPrintData.h"
#include "reports/engine/FrReport.h"
#include "support/PdfProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>

#include <cmath>

using namespace printjobtest;
using platform::DialogKind;

namespace {

QString fixture() { return testenv::dataPath(QStringLiteral("reports/printjob.fr3")); }

double heightMm(const pdfprobe::Page& p) { return p.height / kPtPerMm; }
// The PDF states page sizes in whole points.
constexpr double kHalfPointMm = 0.18;

}  // namespace

class PrintJobRenderTest : public PrintJobFixture {
 protected:
  void SetUp() override {
    PrintJobFixture::SetUp();
    out = testenv::tempDir();
    plantilla = testenv::readFile(fixture());
    job.EPlantilla = &plantilla;
    log.setFileName(out + QStringLiteral("/log.txt"));
    log.setActivo(true);
    job.Log = &log;
    job.sizeCmBase = 7.12;
    job.sizeCmPixelBase = 269.12616;
  }

  // The three data sets as rowset files in TEMP (the "file" road).
  void addFiles(int lineCount, const QString& cliente = QStringLiteral("ACME SA")) {
    job.datafiles.addDataFile("XMLCABEZAL", cabezal(cliente).write_xml("Cabezal", {}));
    job.datafiles.addDataFile("XMLLINEAS", lineas(lineCount).write_xml("Lineas", {}));
    job.datafiles.addDataFile("XMLPAGOS", pagos().write_xml("Pagos", {}));
  }
  // The same held in memory (the "stream" road).
  void addStreams(int lineCount) {
    QByteArray ms;
    cabezal(QStringLiteral("ACME SA")).write_Stream(&ms, {});
    job.datafiles.addDataStream("XMLCABEZAL", ms);
    lineas(lineCount).write_Stream(&ms, {});
    job.datafiles.addDataStream("XMLLINEAS", ms);
    pagos().write_Stream(&ms, {});
    job.datafiles.addDataStream("XMLPAGOS", ms);
  }
  QStringList dataPaths() const {
    QStringList p;
    for (int i = 0; i < job.datafiles.count(); ++i) p << job.datafiles.get_item(i)->pathtofile;
    return p;
  }

  TMorlaNextPrintXML job;
  QByteArray plantilla;
  TLogFile log;
  QString out;
};

TEST_F(PrintJobRenderTest, GenericRendererExportsThePdfAndCleansUp) {
  addFiles(3, QStringLiteral("ACME &quot;SA&quot;"));  // as the printed lines carry a double quote
  const QString picture = out + QStringLiteral("/fondo.png");
  QImage back(40, 40, QImage::Format_RGB32);
  back.fill(QColor(0, 0, 255));
  ASSERT_TRUE(back.save(picture));
  job.backPicture = picture;
  job.deleteafterprint = true;
  job.template_ = fixture();
  job.EPlantilla = nullptr;  // the template file is used
  const QStringList data = dataPaths();
  const QString ixml = job.generoIXML("Efact", false, false);
  // The job file asks for the mail copy too.
  QByteArray text = testenv::readFile(ixml);
  text.replace("send_mail=\"NO\"", "send_mail=\"SI\"");
  testenv::writeFile(ixml, text);

  const QString pdf = out + QStringLiteral("/Factura.PDF");
  job.pdfIXML(ixml, 0, pdf, false);

  const auto pages = pdfprobe::read(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].text().contains("ACME \"SA\"")) << pages[0].text().toStdString();
  EXPECT_TRUE(pages[0].text().contains("NRO 00001234"));
  EXPECT_EQ(pages[0].count("Articulo3"), 1);
  EXPECT_TRUE(pages[0].text().contains("PAGO Efectivo"));
  EXPECT_NEAR(heightMm(pages[0]), 297, kHalfPointMm);
  EXPECT_NEAR(heightMm(pages[1]), 200, kHalfPointMm);
  // The background covers the page.
  const QImage page = pdfprobe::raster(pdf, 1, 30);
  EXPECT_EQ(page.pixelColor(page.width() - 3, page.height() - 3), QColor(0, 0, 255));

  const QStringList mails = filesIn(temp, QStringLiteral("ReporteMorlaNextP*.PDF"));
  ASSERT_EQ(mails.size(), 1);
  EXPECT_TRUE(pdfprobe::read(temp + u'/' + mails[0]).at(0).text().contains("ACME \"SA\""));
  for (const QString& f : data) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
  EXPECT_FALSE(QFileInfo::exists(ixml));
  EXPECT_EQ(job.datafiles.count(), 0);
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

TEST_F(PrintJobRenderTest, GenericRendererOutputByDestination) {
  // An existing template file wins over the template in memory.
  QByteArray other = plantilla;
  other.replace("NRO ", "OTRA ");
  struct Case {
    const char* destination;  // "" prints
    bool templateFile;
    bool pdf;
    const char* expected;
  };
  const Case cases[] = {{"a.pdf", true, true, "NRO 00001234"},
                        {"b.Pdf", false, true, "OTRA 00001234"},
                        {"c.txt", true, false, ""},
                        {"", true, false, "NRO 00001234"}};
  for (const Case& c : cases) {
    job.datafiles.Clear();
    addFiles(2);
    job.template_ = c.templateFile ? fixture() : out + QStringLiteral("/gone.fr3");
    job.EPlantilla = &other;
    QString printed;
    job.imprimirReporte = [&](const fr::Report& r) {
      printed = out + QStringLiteral("/printed.pdf");
      QPrinter printer;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(printed);
      return r.print(printer);
    };
    const QString ixml = job.generoIXML("Efact", false, false);
    const QString dest = *c.destination ? out + u'/' + QString::fromLatin1(c.destination) : QString();
    job.pdfIXML(ixml, 1, dest, true);
    EXPECT_EQ(QFileInfo::exists(dest), c.pdf) << c.destination;
    const QString produced = c.pdf ? dest : printed;
    if (*c.expected) {
      ASSERT_FALSE(produced.isEmpty()) << c.destination;
      EXPECT_TRUE(pdfprobe::read(produced).at(0).text().contains(QString::fromLatin1(c.expected))) << c.destination;
    } else {
      EXPECT_TRUE(printed.isEmpty());
    }
    // Nothing asked for deletion: the job and its data stay.
    EXPECT_TRUE(QFileInfo::exists(ixml));
  }
  EXPECT_TRUE(log.Lines().filter("diseñador").size() > 0);
}

TEST_F(PrintJobRenderTest, GenericRendererReportsWhatDidNotHappen) {
  addFiles(1);
  job.template_ = fixture();
  const QString ixml = job.generoIXML("Efact", false, false);
  // A PDF that cannot be written, and a print that did not happen.
  EXPECT_THROW(job.pdfIXML(ixml, 0, out + QStringLiteral("/no/such/dir/x.pdf"), false), PrintJobError);
  job.imprimirReporte = [](const fr::Report&) { return false; };
  EXPECT_THROW(job.pdfIXML(ixml, 0, QString(), false), PrintJobError);
  // A data file that is gone.
  job.datafiles.Clear();
  addFiles(1);
  QFile::remove(dataPaths().at(1));
  const QString second = job.generoIXML("Efact", false, false);
  EXPECT_THROW(job.pdfIXML(second, 0, out + QStringLiteral("/y.pdf"), false), PrintJobError);
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/y.pdf")));
}

TEST_F(PrintJobRenderTest, CfeRendererFromStreamsWithQrAndRollPaper) {
  DecimalSeparatorGuard comma(u',');  // the job's constants read back as written
  addStreams(10);
  job.anchoRenglon = 1;
  job.QR = enginetest::qrImage("https://example.test/cfe?n=1234");
  QByteArray ixml;
  job.generoIXMLStream(ixml);
  QByteArray pdf;
  job.PDFStream = &pdf;
  job.pdfEFact(QString(), &ixml, QString(), false);

  ASSERT_TRUE(pdf.startsWith("%PDF"));
  const QString path = testenv::writeFile(out + QStringLiteral("/stream.pdf"), pdf);
  const auto pages = pdfprobe::read(path);
  ASSERT_EQ(pages.size(), 2u);
  // 2.6456 cm header taken as 3, 1.3228 cm footer, 10 lines of 0.52912 cm: 10 cm.
  EXPECT_NEAR(heightMm(pages[0]), 100.0, kHalfPointMm);
  // The second page from its own bands: 3.1747 + 2 + 5.0002 cm.
  EXPECT_NEAR(heightMm(pages[1]), 101.749, kHalfPointMm);
  EXPECT_EQ(pages[0].count("Articulo10"), 1);
  EXPECT_TRUE(pages[1].text().contains("COPIA ACME SA"));
  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(path, 1, 200)), QStringList{"https://example.test/cfe?n=1234"});
  EXPECT_EQ(log.Lines().mid(0, 6), (QStringList{"Load xml from Stream", "Xml Active OK", "Encontro XMLCABEZAL",
                                                 "Stream 1", "Encontro XMLLINEAS", "Stream 10"}));
  EXPECT_TRUE(log.Lines().contains("Cargo PLantilla desde Stream"));
  EXPECT_TRUE(filesIn(temp).isEmpty());  // nothing on disk in stream mode
}

TEST_F(PrintJobRenderTest, CfeRendererFromFilesKeepsTemplateHeightsWithoutRollPaper) {
  addFiles(4);
  job.deleteafterprint = true;
  const QString ixml = job.generoIXML("Efact", false, false);
  const QString pdf = out + QStringLiteral("/cfe.pdf");
  job.pdfEFact(ixml, nullptr, pdf, false);
  const auto pages = pdfprobe::read(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NEAR(heightMm(pages[0]), 297, kHalfPointMm);
  EXPECT_NEAR(heightMm(pages[1]), 200, kHalfPointMm);
  EXPECT_TRUE(pages[0].text().contains("Articulo4"));
  EXPECT_TRUE(log.Lines().contains("Load xml from file " + ixml));
  // The data files go, the job stays; the list is the caller's still.
  EXPECT_EQ(filesIn(temp), QStringList{QFileInfo(ixml).fileName()});
  EXPECT_EQ(job.datafiles.count(), 3);
}

TEST_F(PrintJobRenderTest, CfeRendererOutputs) {
  struct Case {
    const char* destination;
    bool stream;
    bool file;
    bool streamFilled;
  };
  const Case cases[] = {{"x.PDF", true, true, false}, {"x.txt", true, false, false}, {"", true, false, true},
                        {"", false, false, false}};
  for (const Case& c : cases) {
    job.datafiles.Clear();
    addStreams(2);
    QByteArray ixml;
    job.generoIXMLStream(ixml);
    QByteArray pdf;
    job.PDFStream = c.stream ? &pdf : nullptr;
    const QString dest = *c.destination ? out + u'/' + QString::fromLatin1(c.destination) : QString();
    if (!dest.isEmpty()) QFile::remove(dest);
    job.pdfEFact(QString(), &ixml, dest, false);
    EXPECT_EQ(!dest.isEmpty() && QFileInfo::exists(dest), c.file) << c.destination;
    EXPECT_EQ(pdf.startsWith("%PDF"), c.streamFilled) << c.destination;
  }
}

TEST_F(PrintJobRenderTest, CfeRendererPrefersTheStreamAndSaysWhatFailed) {
  addStreams(1);
  QByteArray ixml;
  job.generoIXMLStream(ixml);
  // A file job that asks for roll paper; the stream's job does not.
  job.anchoRenglon = 1;
  const QString file = job.generoIXML("Efact", false, false);
  const QString pdf = out + QStringLiteral("/s.pdf");
  job.pdfEFact(file, &ixml, pdf, false);
  EXPECT_NEAR(heightMm(pdfprobe::read(pdf).at(0)), 297, kHalfPointMm);

  // An unreadable job file is said, then the empty job fails.
  testenv::dialogs().clear();
  EXPECT_THROW(job.pdfEFact(out + QStringLiteral("/none.ixml"), nullptr, pdf, false), PrintJobError);
  const QStringList errors = testenv::dialogs().messages(DialogKind::Error);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Error : ")) << errors[0].toStdString();

  // A job without one of the attributes the renderer reads.
  QByteArray partial = QString::fromLatin1(ixml).remove(QRegularExpression(" sizeCmBase=\"[^\"]*\"")).toLatin1();
  ASSERT_NE(partial, ixml);
  EXPECT_THROW(job.pdfEFact(QString(), &partial, pdf, false), PrintJobError);

  // Numbers out of their range, or no numbers, are refused like a missing attribute.
  const std::pair<const char*, const char*> bad[] = {
      {"anchoRenglon", "2147483648"}, {"anchoRenglon", "-2147483649"}, {"anchoRenglon", "1.5"},
      {"anchoRenglon", ""},           {"sizeCmBase", "nan"},           {"sizeCmBase", "-inf"},
      {"sizeCmPixelBase", "1e400"},   {"sizeCmPixelBase", "x"},
  };
  for (const auto& [name, value] : bad) {
    QByteArray text = QString::fromLatin1(ixml)
                          .replace(QRegularExpression(QStringLiteral(" %1=\"[^\"]*\"").arg(QLatin1String(name))),
                                   QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), QLatin1String(value)))
                          .toLatin1();
    EXPECT_THROW(job.pdfEFact(QString(), &text, pdf, false), PrintJobError) << name << "=" << value;
  }
}

TEST_F(PrintJobRenderTest, CfeRendererMailCopyAndMissingDataFiles) {
  addStreams(1);
  job.deleteafterprint = true;
  QByteArray ixml;
  job.generoIXMLStream(ixml);
  ixml.replace("send_mail=\"NO\"", "send_mail=\"SI\"");
  const QString pdf = out + QStringLiteral("/m.pdf");
  job.pdfEFact(QString(), &ixml, pdf, false);
  EXPECT_TRUE(QFileInfo::exists(pdf));
  EXPECT_EQ(filesIn(temp, QStringLiteral("ReporteMorlaNextP*.PDF")).size(), 1u);
  // Data held in memory has no file to delete: each DATA line is said.
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error),
            (QStringList{"No se pudo eliminar ", "No se pudo eliminar ", "No se pudo eliminar "}));
}

// A job deletes only the data files it read as its data from its own folder.
// A DATA line naming a file elsewhere (through ".." or a link), or an XML that
// is no data set, is said and the file stays; the data it did read go.
TEST_F(PrintJobRenderTest, AJobDeletesOnlyTheDataItReadFromItsOwnFolder) {
  const QString jobs = out + QStringLiteral("/jobs"), victim = out + QStringLiteral("/victim");
  ASSERT_TRUE(QDir().mkpath(jobs) && QDir().mkpath(victim));
  const QString precious = testenv::writeFile(victim + QStringLiteral("/precious.txt"), "precious");
  const QString ajeno = cabezal(QStringLiteral("AJENO")).write_xml(QStringLiteral("ajeno.xml"), victim + u'/');
  const QString config = testenv::writeFile(jobs + QStringLiteral("/config.xml"),
                                            "<?xml version=\"1.0\"?><config><clave valor=\"1\"/></config>");
  const QString enlace = jobs + QStringLiteral("/enlace.xml");
  ASSERT_TRUE(QFile::link(ajeno, enlace));
  const QString ajenoArriba = jobs + QStringLiteral("/../victim/ajeno.xml");
  const QString preciosoArriba = jobs + QStringLiteral("/../victim/precious.txt");
  const QString propioOtraVez = jobs + QStringLiteral("/./Cabezal.xml");
  struct Case {
    const char* what;
    bool efact;        // the printed-CFE renderer, else the generic one
    QString file;      // what the job's XMLCABEZAL line names
    bool renders;      // else the job is refused before anything is deleted
    QStringList kept;  // files that must stay
    bool named;        // the line is said as not deleted
  } cases[] = {
      {"generic: a data set elsewhere through ..", false, ajenoArriba, true, {ajeno}, true},
      {"generic: a link to a data set elsewhere", false, enlace, true, {enlace, ajeno}, true},
      {"generic: an XML that is no data set", false, config, false, {config}, false},
      {"generic: a file that is no XML", false, preciosoArriba, false, {precious}, false},
      {"printed CFE: a file elsewhere it did not read", true, preciosoArriba, true, {precious}, true},
      {"printed CFE: a file of its folder it did not read", true, config, true, {config}, true},
      {"printed CFE: its own data, written another way", true, propioOtraVez, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::dialogs().clear();
    job.datafiles.Clear();
    job.deleteafterprint = true;
    job.tempdir = jobs + u'/';
    job.datafiles.addDataFile("XMLCABEZAL", cabezal(QStringLiteral("ACME SA")).write_xml("Cabezal.xml", jobs + u'/'));
    job.datafiles.addDataFile("XMLLINEAS", lineas(2).write_xml("Lineas.xml", jobs + u'/'));
    job.datafiles.addDataFile("XMLPAGOS", pagos().write_xml("Pagos.xml", jobs + u'/'));
    const QString cabezalFile = job.datafiles.get_item(0)->pathtofile;
    const QString ixml = job.generoIXML("Efact", false, false);
    QByteArray text = testenv::readFile(ixml);
    ASSERT_TRUE(text.contains(cabezalFile.toLocal8Bit()));
    text.replace(cabezalFile.toLocal8Bit(), c.file.toLocal8Bit());
    testenv::writeFile(ixml, text);
    const QString pdf = out + QStringLiteral("/borrado.pdf");
    QFile::remove(pdf);

    if (!c.renders) {
      EXPECT_THROW(job.pdfIXML(ixml, 0, pdf, false), PrintJobError);
      EXPECT_TRUE(QFileInfo::exists(ixml));
    } else if (c.efact) {
      job.pdfEFact(ixml, nullptr, pdf, false);
    } else {
      job.template_ = fixture();
      job.pdfIXML(ixml, 0, pdf, false);
      job.template_.clear();
    }
    EXPECT_EQ(QFileInfo::exists(pdf), c.renders);
    for (const QString& f : c.kept) EXPECT_TRUE(QFileInfo(f).isSymLink() || QFileInfo::exists(f)) << f.toStdString();
    if (c.renders) {  // the data it read from its folder are gone
      EXPECT_FALSE(QFileInfo::exists(jobs + QStringLiteral("/Lineas.xml")));
      EXPECT_FALSE(QFileInfo::exists(jobs + QStringLiteral("/Pagos.xml")));
    }
    const QStringList errors = testenv::dialogs().messages(DialogKind::Error);
    EXPECT_EQ(errors.size(), c.named ? 1 : 0) << errors.join(u'\n').toStdString();
    if (c.named && !errors.isEmpty()) {
      EXPECT_TRUE(errors[0].startsWith(QStringLiteral("No se pudo eliminar ") + c.file)) << errors[0].toStdString();
    }
    for (const QString& f : {QStringLiteral("Cabezal.xml"), QStringLiteral("Lineas.xml"), QStringLiteral("Pagos.xml")})
      QFile::remove(jobs + u'/' + f);
  }
}

TEST(RollPaperTest, HeightFromTheBands) {
  const auto page = [](double header, double footer, double line) {
    fr::Page p;
    for (auto [name, h] : {std::pair{"PageHeader1", header}, {"Footer1", footer}, {"MasterData1", line}}) {
      if (h < 0) continue;
      fr::Band b;
      b.name = QString::fromLatin1(name);
      b.height = h;
      p.bands.push_back(b);
    }
    return p;
  };
  struct Case {
    fr::Page page;
    int lines;
    double base, pixelBase;
    double mm;
  };
  const Case cases[] = {
      {page(100, 50, 20), 10, 7.12, 269.12616, 100.0},
      {page(120, 60, 18.9), 12, 7.12, 269.12616, 111.749},
      {page(-1, -1, -1), 10, 7.12, 269.12616, 0.0},
      {page(100, 50, 20), 10, 7.12, 0.0, 0.0},
      {page(250, -1, -1), 0, 1, 100, 25.0},  // 2.5 cm: a tie stays
      {page(350, -1, -1), 0, 1, 100, 40.0},  // 3.5 cm: goes up to the even 4
      {page(50, 50, 10), 3, 1, 100, 13.0},   // ties at 0.5 stay, and so does the sum 1.3
      // Constants that are no number give no height, as a missing one does.
      {page(100, 50, 20), 10, 7.12, std::nan(""), 0.0},
      {page(100, 50, 20), 10, std::nan(""), 269.12616, 0.0},
      {page(100, 50, 20), 10, HUGE_VAL, 269.12616, 0.0},
      {page(100, 50, 20), 10, 7.12, HUGE_VAL, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(doy_alto_rollo_mm(c.page, c.lines, c.base, c.pixelBase), c.mm, 0.001) << c.mm;
}

TEST(PrintJobDataTest, WrittenDataReadsBack) {
  TXMLGenDataPacket p;
  p.AddAtribute("LINEA", attstring, 200);
  p.AddAtribute("IMPORTE", attstring, 20);
  const QStringList row{QStringLiteral("Caf\u00e9 \"fino\" & <t\u00e9> \u03A9\r\nsegunda"), QStringLiteral(" 1.00")};
  p.AddData(row);
  p.AddData({QString(), QString()});
  QByteArray ms;
  p.write_Stream(&ms, {});
  const QString file = p.write_xml("Datos", {});
  for (const TTablaDatos& t : {Leo_DataPacket(ms), Leo_Rowset_Xml(file)}) {
    EXPECT_EQ(t.campos, (QStringList{"LINEA", "IMPORTE"}));
    ASSERT_EQ(t.filas.size(), 2);
    EXPECT_EQ(t.filas[0], row);
    EXPECT_EQ(t.filas[1], (QStringList{"", ""}));
  }
  QFile::remove(file);
  EXPECT_THROW(Leo_Rowset_Xml(file), PrintJobError);
  EXPECT_THROW(Leo_DataPacket("<DATAPACKET><ROW"), PrintJobError);
  EXPECT_THROW(Leo_DataPacket(""), PrintJobError);
}
