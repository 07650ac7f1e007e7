// The holder's outputs besides the PDF, written to real files and read back:
// the destination dialog's choices, printing to a PDF printer, HTML pages
// and merged HTML files, print-job files, Word documents, text templates.

#include "DialogosGuion.h"
#include "ListTemplate.h"
#include "common/Funciones.h"
#include "common/Obj_Zip.h"
#include "platform/CodePage.h"
#include "platform/Shell.h"
#include "reports/ReporteFr3.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The template lists dataset CLIENTES by its NOMBRE field only, so SALDO never reaches the printed
// pages. Tests also compare copied template files against these bytes exactly.
const QByteArray kTemplate = listTemplate("CLIENTES", "NOMBRE");

// Each test gets a fresh holder r that writes into its own temporary folder. Requests to open a
// file go to a recording shell instead of the system, so tests can assert on them.
class ReportOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first so that message counts read later start from zero for this test.
    testenv::dialogs().clear();
    // The trailing slash lets every test build paths as dir + "Name.ext".
    dir = testenv::tempDir() + u'/';
    // setShell hands back the shell that was installed before; it is kept here and put back in
    // TearDown, so later tests see the shell they had.
    shellPrevio = platform::setShell(std::make_unique<platform::RecordingShell>());
    r.Inicializar();
    r.setDestinationDirectory(dir);
    r.setReportName("Clientes");
  }
  void TearDown() override { platform::setShell(std::move(shellPrevio)); }

  // This assumes the installed shell is still the RecordingShell from SetUp. Each entry is one
  // request, written as "open " followed by the full path.
  QStringList aperturas() { return static_cast<platform::RecordingShell&>(platform::shell()).calls; }

  // Two customers, their amounts as numbers; the template loaded and the pages prepared.
  void preparo() {
    r.LoadTemplateFromStream(kTemplate);
    TReportDataSet& c = r.DataSets.AddReportDataSet("CLIENTES");
    // The <, > and & in this name check escaping: in HTML they must come out as entities, and in
    // the .docx as the plain characters once read back.
    c.AddData("NOMBRE", QStringLiteral("Distribuidora <Sur> & Cía"), 1);
    // Stored as a double, so output formats it as a number, for example 1234.5 becomes "1,234.50"
    // in the .docx test. The last argument is the record number, 1 or 2.
    c.AddData("SALDO", 1234.5, 1);
    c.AddData("NOMBRE", QStringLiteral("Juana Pereira"), 2);
    c.AddData("SALDO", 10.0, 2);
    // Prepares the pages; Execute and SaveAsHtml write from what this call built.
    r.AddReport();
  }

  // The tests answer the destination, folder and printer dialogs by setting destino, directorio
  // and impresora on this object.
  GuionInstalado guion;
  TReporteFr3 r;
  QString dir;
  std::unique_ptr<platform::Shell> shellPrevio;
};

// Lists hidden files too and sorts them by name, so a leftover temporary file would show up.
// Folders are not listed, so the folder made in the locked-file test does not count here.
QStringList archivos(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// ---- the destination dialog's choices ----

TEST_F(ReportOutputs, ChoosingTheDocumentWritesThePdfAndOpensItWhenAsked) {
  preparo();
  guion->destino = RepPdf;
  // The argument is true here; the HTML test passes false and still records an open, so the open
  // there does not depend on it.
  ASSERT_TRUE(r.Execute(true));
  const auto pages = pdfprobe::read(dir + "Clientes.pdf");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].text().contains("Juana Pereira"));
  EXPECT_EQ(aperturas(), QStringList{"open " + dir + "Clientes.pdf"});
}

TEST_F(ReportOutputs, ChoicesThatWriteNothingReportFailure) {
  preparo();
  // RepNone and RepExcel write nothing, so Execute must report false for each.
  for (TReportResult res : {RepNone, RepExcel}) {
    guion->destino = res;
    EXPECT_FALSE(r.Execute(false)) << res;
  }
  // guion->impresora is left unset here, which is how the printer dialog ends up cancelled.
  guion->destino = RepPrint;  // the printer dialog is cancelled
  EXPECT_FALSE(r.Execute(false));
  guion->destino = RepIxml;  // the folder dialog is cancelled
  EXPECT_FALSE(r.Execute(false));
  EXPECT_TRUE(archivos(dir).isEmpty());
  EXPECT_TRUE(r.SaveAsXls().isEmpty());
  // SaveAsDoc still returns the path it would use, yet the check below shows that no file appeared
  // in dir.
  EXPECT_EQ(r.SaveAsDoc("Carta"), dir + "Carta.docx");
  EXPECT_TRUE(r.SaveAsDoc("").isEmpty());
  EXPECT_TRUE(archivos(dir).isEmpty());
}

TEST_F(ReportOutputs, ChoosingHtmlWritesThePageOnceUnderTheFolder) {
  preparo();
  guion->destino = RepHtml;
  ASSERT_TRUE(r.Execute(false));
  EXPECT_EQ(r.ReportFile(), dir + "Clientes.html");
  // Exactly one file, so the page was written once and nothing temporary stayed behind.
  EXPECT_EQ(archivos(dir), QStringList{"Clientes.html"});
  // The prepared page, its texts as the template prints them.
  const QString html = QString::fromUtf8(testenv::readFile(dir + "Clientes.html"));
  // Checks the escaping: "<Sur> &" must come out as "&lt;Sur&gt; &amp;".
  EXPECT_TRUE(html.contains(">Distribuidora &lt;Sur&gt; &amp; Cía</div>")) << html.toStdString();
  EXPECT_TRUE(html.contains(">Juana Pereira</div>"));
  EXPECT_FALSE(html.contains("1,234.50"));  // the template shows no amount
  EXPECT_EQ(aperturas(), QStringList{"open " + dir + "Clientes.html"});
}

// Called directly, the page goes into the destination folder whatever the
// file name: one that already ends in ".html" gets no second one.
TEST_F(ReportOutputs, SaveAsHtmlWritesIntoTheDestinationFolder) {
  preparo();
  const QString cwd = QDir::currentPath();
  // "Informe" gains ".html". "Informe.html" keeps its name. "Otro.HTML" also keeps its name,
  // because the suffix is matched without regard to case.
  for (const char* nombre : {"Informe", "Informe.html", "Otro.HTML"}) {
    SCOPED_TRACE(nombre);
    r.setReportFile(nombre);
    const QString esperado =
        dir + (QString(nombre).endsWith(".html", Qt::CaseInsensitive) ? QString(nombre) : QString(nombre) + ".html");
    EXPECT_EQ(r.SaveAsHtml(), esperado);
    EXPECT_TRUE(testenv::readFile(esperado).contains("Juana Pereira"));
    // A bare name must not be written relative to the working directory.
    EXPECT_FALSE(QFile::exists(cwd + "/" + nombre));
  }
  // "Informe" and "Informe.html" map to the same file, so only two files remain.
  EXPECT_EQ(archivos(dir), (QStringList{"Informe.html", "Otro.HTML"}));
}

TEST_F(ReportOutputs, HtmlThatCannotReplaceALockedFileWritesNothing) {
  preparo();
  // Because dir + "Clientes.html" is a non-empty folder, SaveAsHtml cannot remove it to write its
  // page.
  QDir().mkpath(dir + "Clientes.html/held");  // a folder of that name cannot be deleted
  EXPECT_TRUE(r.SaveAsHtml().isEmpty());
  // Exactly one error dialog is shown, and its text starts with the fixed message followed by
  // "\r".
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error).size(), 1);
  EXPECT_TRUE(testenv::dialogs().messages(platform::DialogKind::Error).value(0).startsWith(
      "Archivo Destino ya existe y no pudo ser eliminado\r"));
  // With no report name and no report file, there is no file name to build, so the result is empty
  // as well.
  r.setReportName("");
  r.setReportFile("");
  EXPECT_TRUE(r.SaveAsHtml().isEmpty());
}

TEST_F(ReportOutputs, ChoosingIxmlWritesTheJobInTheChosenFolderAndRemembersIt) {
  preparo();
  // This earlier folder must be offered as the dialog's starting folder, and the chosen one is
  // saved in its place.
  Salvo_Ini(QString(), "IXML", "DIRECTORY", "/previous");
  const QString elegido = testenv::tempDir();
  guion->destino = RepIxml;
  guion->directorio = elegido;
  ASSERT_TRUE(r.Execute(false));
  EXPECT_EQ(guion->tituloVisto, "Seleccione Directorio");
  EXPECT_EQ(guion->inicialVisto, "/previous");
  EXPECT_EQ(Leo_Ini(QString(), "IXML", "DIRECTORY"), elegido);

  const QString job = elegido + "/Clientes.ixml";
  // Expected bytes: an ISO-8859-1 declaration, CRLF line ends, tab indentation and copies="0".
  // There is one TEMPLATE element and one DATA element per dataset, each pointing to files written
  // into the chosen folder.
  const QByteArray esperado =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<PARAMETERS copies=\"0\">\r\n\t<TEMPLATES>\r\n"
      "\t\t<TEMPLATE file=\"" + (elegido + "/Clientes.fr3").toUtf8() + "\">\r\n"
      "\t\t        <DATA name=\"CLIENTES\" file=\"" + (elegido + "/CLIENTES.xml").toUtf8() + "\" />\r\n"
      "\t\t</TEMPLATE>\r\n\t</TEMPLATES>\r\n</PARAMETERS>\r\n";
  EXPECT_EQ(testenv::readFile(job), esperado);
  // The template is copied next to the job unchanged.
  EXPECT_EQ(testenv::readFile(elegido + "/Clientes.fr3"), kTemplate);
  EXPECT_TRUE(testenv::readFile(elegido + "/CLIENTES.xml").contains("Juana Pereira"));
}

TEST_F(ReportOutputs, PrintJobKeepsAnExistingTemplateAndListsDatasetsWithoutFields) {
  preparo();
  // A dataset with no fields is still listed in the job, with an empty file attribute.
  r.DataSets.AddReportDataSet("VACIO");
  // Since Job.fr3 already exists, SaveAsIXml must leave it as it is rather than write kTemplate
  // over it.
  testenv::writeFile(dir + "Job.fr3", "mine");
  const QString job = r.SaveAsIXml("Job");
  ASSERT_EQ(job, dir + "Job.ixml");
  EXPECT_EQ(testenv::readFile(dir + "Job.fr3"), QByteArray("mine"));
  EXPECT_TRUE(testenv::readFile(job).contains("<DATA name=\"VACIO\" file=\"\" />"));
}

TEST_F(ReportOutputs, PrintJobRunsTheTemplateChecksOfAddReport) {
  TReportDataSet& c = r.DataSets.AddReportDataSet("CLIENTES");
  c.AddData("NOMBRE", QStringLiteral("Juana Pereira"), 1);
  // No template: the holder's error; one the engine cannot read: the engine's.
  try {
    r.SaveAsIXml("Job");
    ADD_FAILURE() << "a job without a template";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "Plantilla invalida");
  }
  r.LoadTemplateFromStream("<not a report/>");
  // A template the engine cannot parse raises the engine's own exception type, not ReportError.
  EXPECT_THROW(r.SaveAsIXml("Job"), fr::TemplateError);
  // Neither failure leaves a job file or a template file behind.
  EXPECT_FALSE(QFile::exists(dir + "Job.ixml"));
  EXPECT_FALSE(QFile::exists(dir + "Job.fr3"));
}

// ---- printer ----

TEST_F(ReportOutputs, PrintGoesToThePrinterChosenInTheDialog) {
  preparo();
  const QString salida = dir + "impreso.pdf";
  // The dialog callback receives the QPrinter; here it sends output to a PDF file with two copies.
  // Returning true accepts the dialog.
  guion->impresora = [&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(salida);
    p.setCopyCount(2);
    return true;
  };
  ASSERT_TRUE(r.Print());
  // Copies reports the count chosen in the dialog, 2 here.
  EXPECT_EQ(r.Copies(), 2);
  const auto pages = pdfprobe::read(salida);
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].text().contains("Distribuidora <Sur> & Cía"));
}

TEST_F(ReportOutputs, PrintOnAPrinterThatDoesNotExistPrintsNothing) {
  preparo();
  r.setPrinterName("No Such Printer 7f3a");
  EXPECT_FALSE(r.Print());
  QStringList l{"stale"};
  // PrintList replaces the list's contents, so the stale entry must be gone.
  r.PrintList(l);
  EXPECT_FALSE(l.contains("stale"));
}

// ---- merged HTML files ----

TEST_F(ReportOutputs, MergedHtmlFillsDetailTagsFromTheMastersRecordsInTurn) {
  TReportDataSet& m = r.DataSets.AddReportDataSet("M");
  m.AddData("ID", QStringLiteral("1"), 1);
  // The page's <#nombre> matches the NOMBRE field without regard to case, and the value's outer
  // blanks are trimmed: "  Uno  " prints as "Uno".
  m.AddData("NOMBRE", QStringLiteral("  Uno  "), 1);
  m.AddData("ID", QStringLiteral("2"), 2);
  m.AddData("NOMBRE", QStringLiteral("Dos"), 2);
  m.setHtmlFile(testenv::writeFile(dir + "m.html", "<h1><#nombre></h1><#Det>\r\n<p><#DET></p>\r\n"));
  TReportDataSet& d = r.DataSets.AddReportDataSet("D");
  // Detail records hold (MID, ITEM) pairs. With the filter M.ID=D.MID, master 1 gets a and c, and
  // master 2 gets b.
  const char* detalles[][2] = {{"1", "a"}, {"2", "b"}, {"1", "c"}};
  for (int i = 0; i < 3; ++i) {
    d.AddData("MID", QString::fromLatin1(detalles[i][0]), i + 1);
    d.AddData("ITEM", QString::fromLatin1(detalles[i][1]), i + 1);
  }
  d.setHtmlFile(testenv::writeFile(dir + "d.html", "<li><#ITEM></li>"));
  // The tag is "det", while the page writes <#Det> and <#DET>; both match.
  d.setHtmlTag("det");
  d.setFilter("M.ID=D.MID");
  // The packets must be built before MergeHtml can read the records.
  for (TReportDataSet& ds : r.DataSets) ds.BuildDataPacket(dir, true);

  // The tag's counter runs over the whole page: master records 1 and 2, then none.
  EXPECT_EQ(r.MergeHtml(), QStringList({"<h1>Uno</h1><li>a</li>\r\n<li>c</li>\r\n", "<p><li>b</li>\r\n</p>",
                                        "<h1>Dos</h1>XDETX", "<p>XDETX</p>"}));

  // A ".htm" name is kept as given; ".html" is not appended.
  r.setReportFile(dir + "merged.htm");
  ASSERT_EQ(r.SaveAsHtml(), dir + "merged.htm");
  EXPECT_EQ(platform::readTextLines(dir + "merged.htm").value(0), "<h1>Uno</h1><li>a</li>");
}

TEST_F(ReportOutputs, AnHtmlFileThatIsMissingDoesNotCount) {
  preparo();
  // The HTML file named here does not exist, so the dataset is treated as having none.
  r.DataSets.get_DataSetName("CLIENTES")->setHtmlFile(dir + "missing.html");
  ASSERT_EQ(r.SaveAsHtml(), dir + "Clientes.html");
  const QByteArray html = testenv::readFile(dir + "Clientes.html");
  EXPECT_TRUE(html.contains(">Juana Pereira</div>"));
  EXPECT_FALSE(html.contains("<table"));
  // HtmlDocument stays false, so the plain prepared page is written instead of a merged one.
  EXPECT_FALSE(r.HtmlDocument());
}

// ---- Word documents ----

QByteArray documentoWord(const QString& cuerpo) {
  return ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
          cuerpo + "</w:body></w:document>")
      .toUtf8();
}

QStringList parrafos(const QByteArray& xml) {
  QDomDocument doc;
  // Namespace processing is off, so elements are found by their qualified names "w:p" and "w:t".
  doc.setContent(xml, false);
  QStringList out;
  const QDomNodeList ps = doc.elementsByTagName("w:p");
  for (int i = 0; i < ps.count(); ++i) {
    QString t;
    // elementsByTagName searches every depth, so a paragraph that contains other paragraphs (a
    // text box) collects their text too.
    const QDomNodeList ts = ps.at(i).toElement().elementsByTagName("w:t");
    for (int j = 0; j < ts.count(); ++j) t += ts.at(j).toElement().text();
    out << t;
  }
  return out;
}

TEST_F(ReportOutputs, WordDocumentGetsEachPlaceholderFromTheNextRecord) {
  preparo();
  const QString fuente = testenv::tempDir() + u'/';
  // The holder reads the source .docx from here and writes the filled copy to dir, a different
  // folder.
  r.setSourceDirectory(fuente);
  {
    TUnzip z;
    z.OpenZipFile(fuente + "Carta.docx", TZipMode::zmWrite);
    // This entry is not a placeholder file, so it must come out unchanged.
    z.AddFile("[Content_Types].xml", "<Types/>");
    // The first placeholder is split over two runs, as Word often stores it.
    z.AddFile("word/document.xml",
              documentoWord("<w:p><w:r><w:t>Estimado </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>clientes.NOM</w:t></w:r>"
                            "<w:r><w:t>BRE:</w:t></w:r></w:p>"
                            "<w:p><w:r><w:t>Saldo CLIENTES.SALDO y CLIENTES.SALDO, CLIENTES.SALDO</w:t></w:r></w:p>"
                            "<w:p><w:r><w:t>Copia a CLIENTES.NOMBRE</w:t></w:r></w:p>"));
    z.Close();
  }
  // With this set, the written file is opened through the shell, which the test checks below.
  r.setOpenResult(true);
  // Each placeholder takes the next record of its own field. NOMBRE takes records 1 and then 2.
  // SALDO takes 1234.5 as "1,234.50", then 10 as "10.00", and its third use finds no record, so it
  // stays as written. The placeholder is matched without regard to case ("clientes.NOM" + "BRE").
  ASSERT_EQ(r.SaveAsDocX("Carta"), dir + "Carta.docx");
  TUnzip leido;
  leido.setArchiveFile(dir + "Carta.docx");
  QByteArray xml, tipos;
  leido.ExtractToStream("word/document.xml", xml);
  leido.ExtractToStream("[Content_Types].xml", tipos);
  EXPECT_EQ(parrafos(xml), QStringList({"Estimado Distribuidora <Sur> & Cía:", "Saldo 1,234.50 y 10.00, CLIENTES.SALDO",
                                        "Copia a Juana Pereira"}));
  EXPECT_EQ(tipos, QByteArray("<Types/>"));
  EXPECT_EQ(aperturas(), QStringList{"open " + dir + "Carta.docx"});
  EXPECT_EQ(archivos(dir), QStringList{"Carta.docx"});  // no temporary file left behind

  // A source document that does not exist raises ReportError; an empty name returns an empty path
  // without throwing.
  EXPECT_THROW(r.SaveAsDocX("Ausente"), ReportError);
  EXPECT_TRUE(r.SaveAsDocX("").isEmpty());
}

// Word keeps a blank between differently formatted words in a run of its
// own, and tabs and breaks as elements of their own; a placeholder never
// reaches across a tab or a break, as in Word's search.
TEST_F(ReportOutputs, WordDocumentKeepsEveryByteButThePlaceholders) {
  preparo();
  const QString fuente = testenv::tempDir() + u'/';
  r.setSourceDirectory(fuente);
  // The same builder makes both the source and the expected result, so the comparison shows that
  // only the four slots changed. The single quotes, the "<w:b />" spacing, the comment, the &amp;
  // entity, the CRLF and LF line ends and the byte-order mark must all survive.
  auto documento = [](const QString& nombre, const QString& segundo, const QString& saldo, const QString& resto) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>\r\n"
               "<w:p><w:r><w:t>Hola</w:t></w:r><w:r><w:rPr><w:b /></w:rPr><w:t xml:space='preserve'> </w:t></w:r>"
               "<w:r><w:t>%1</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
               "</w:t></w:r><w:r><w:t>fin</w:t></w:r></w:p>\r\n"
               "<!-- una nota -->\n"
               "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>CLIENTES.</w:t>"
               "<w:tab/><w:t>NOMBRE</w:t><w:br/><w:t>CLIENTES.NOM</w:t><w:cr/><w:t>BRE</w:t><w:t/>"
               "<w:t xml:space=\"preserve\">\t  </w:t><w:t>%2</w:t></w:r></w:p>\n"
               "<w:p><w:r><w:t>Año &amp; saldo: %3</w:t>%4</w:r></w:p><w:sectPr/></w:body></w:document>")
        .arg(nombre, segundo, saldo, resto)
        .toUtf8()
        .prepend("\xEF\xBB\xBF");  // with the byte-order mark some writers put
  };
  {
    TUnzip z;
    z.OpenZipFile(fuente + "Carta.docx", TZipMode::zmWrite);
    // %1 and %2 are the first two NOMBRE placeholders, one in each case, so they take records 1
    // and 2. In the second paragraph, the pieces split by <w:tab/> and <w:cr/> are not
    // placeholders. %3 and %4 split "CLIENTES.SALDO" across two w:t of the same run.
    z.AddFile("word/document.xml",
              documento("CLIENTES.NOMBRE", "clientes.nombre", "CLIENTES.SAL", "<w:t>DO y más</w:t>"));
    z.Close();
  }
  ASSERT_EQ(r.SaveAsDocX("Carta"), dir + "Carta.docx");
  TUnzip leido;
  leido.setArchiveFile(dir + "Carta.docx");
  QByteArray xml;
  leido.ExtractToStream("word/document.xml", xml);
  // The piece left with a leading blank keeps it.
  EXPECT_EQ(xml.toStdString(), documento("Distribuidora &lt;Sur&gt; &amp; Cía", "Juana Pereira", "1,234.50",
                                         "<w:t xml:space=\"preserve\"> y más</w:t>")
                                   .toStdString());
}

// A Word document made of body, filled from the dataset DATOS whose VALOR
// takes the given values in turn; the filled document.xml.
QByteArray llenoWord(TReporteFr3& r, const QString& cuerpo, const QStringList& valores,
                     const QString& espacios = QString()) {
  // The holder is reset on each call so the fixture's r can be filled again in a loop. Each call
  // uses new temporary source and destination folders.
  r.Inicializar();
  r.setDestinationDirectory(testenv::tempDir() + u'/');
  const QString fuente = testenv::tempDir() + u'/';
  r.setSourceDirectory(fuente);
  r.LoadTemplateFromStream(kTemplate);
  TReportDataSet& d = r.DataSets.AddReportDataSet("DATOS");
  // Each value becomes its own record, numbered from 1, so the n-th DATOS.VALOR placeholder takes
  // the n-th value.
  for (int i = 0; i < valores.size(); ++i) d.AddData("VALOR", valores.at(i), i + 1);
  r.AddReport();
  {
    TUnzip z;
    z.OpenZipFile(fuente + "Carta.docx", TZipMode::zmWrite);
    // espacios is placed inside the root start tag, so callers can declare the extra prefixes
    // their body uses.
    z.AddFile("word/document.xml",
              ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"" +
               espacios + "><w:body>" + cuerpo + "</w:body></w:document>")
                  .toUtf8());
    z.Close();
  }
  const QString escrito = r.SaveAsDocX("Carta");
  EXPECT_FALSE(escrito.isEmpty());
  TUnzip leido;
  leido.setArchiveFile(escrito);
  QByteArray xml;
  leido.ExtractToStream("word/document.xml", xml);
  return xml;
}

// A value with a blank at an edge asks Word to keep its blanks: the piece's own
// xml:space is set, never written twice (Word refuses a repeated attribute).
TEST_F(ReportOutputs, WordKeepsTheBlanksOfAValueWithOneSpaceAttribute) {
  // Tags with no xml:space, with "default" in double or single quotes or with blanks around '=',
  // and one already set to "preserve". Each must end up with exactly one xml:space, set to
  // "preserve".
  const char* etiquetas[] = {
      "<w:t>",
      "<w:t xml:space=\"default\">",
      "<w:t xml:space='default'>",
      "<w:t xml:space = \"default\" >",
      "<w:t xml:space=\"preserve\">",
  };
  for (const char* etiqueta : etiquetas) {
    SCOPED_TRACE(etiqueta);
    const QByteArray xml = llenoWord(r, QStringLiteral("<w:p><w:r>%1DATOS.VALOR</w:t></w:r></w:p>").arg(etiqueta),
                                     {QStringLiteral(" 12,50 ")});
    QXmlStreamReader x(xml);
    QStringList espacios, textos;
    while (!x.atEnd()) {
      // qualifiedName keeps the "w:" prefix, so only w:t elements are collected.
      if (x.readNext() == QXmlStreamReader::StartElement && x.qualifiedName() == u"w:t") {
        espacios << x.attributes().value(QStringLiteral("xml:space")).toString();
        textos << x.readElementText();
      }
    }
    // The reader reports a repeated attribute as an error, so this also checks that xml:space was
    // not written twice.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString() << "\n" << xml.toStdString();
    EXPECT_EQ(espacios.join(u'|').toStdString(), "preserve");
    EXPECT_EQ(textos.join(u'|').toStdString(), " 12,50 ");
  }
}

// Word 2010 and later write a text box twice, as a drawing for themselves and
// as a picture for older readers; both copies are one place and take one
// record, paragraph by paragraph, and the body's next placeholder the next.
TEST_F(ReportOutputs, WordTextBoxWrittenTwiceTakesOneRecord) {
  // Puts the same paragraphs into both branches of one mc:AlternateContent: the mc:Choice drawing
  // and the mc:Fallback picture.
  auto caja = [](const QString& parrafos) {
    return "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
           "<a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           parrafos +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
           "<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
           parrafos + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
  };
  // Declares every prefix the box uses so that the filled document parses.
  const QString espacios = QStringLiteral(
      " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
      " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
      " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:v=\"urn:schemas-microsoft-com:vml\""
      " mc:Ignorable=\"wps\"");
  const QString cuerpo = "<w:p><w:r><w:t>A: DATOS.VALOR</w:t></w:r></w:p>" +
                         caja(
                             "<w:p><w:r><w:t>Caja DATOS.VALOR</w:t></w:r></w:p><w:p><w:r><w:t>y DATOS.</w:t></w:r>"
                             "<w:r><w:t>VALOR</w:t></w:r></w:p>") +
                         "<w:p><w:r><w:t>B: DATOS.VALOR</w:t></w:r></w:p>" +
                         caja("<w:p><w:r><w:t>Otra DATOS.VALOR</w:t></w:r></w:p>") +
                         "<w:p><w:r><w:t>C: DATOS.VALOR DATOS.VALOR</w:t></w:r></w:p>";
  // Worked through: A gets v1. The first box gets v2 and v3 in both copies, including the "DATOS."
  // + "VALOR" split. B gets v4, and the second box gets v5 in both copies. C gets v6, and its
  // second placeholder finds no seventh value, so it is left as written.
  const QByteArray xml = llenoWord(r, cuerpo, {"v1", "v2", "v3", "v4", "v5", "v6"}, espacios);
  // Each paragraph with the text of what it holds (a box's paragraph holds both copies).
  EXPECT_EQ(parrafos(xml).join(" | ").toStdString(),
            "A: v1 | Caja v2y v3Caja v2y v3 | Caja v2 | y v3 | Caja v2 | y v3 | B: v4 | Otra v5Otra v5 | Otra v5 | "
            "Otra v5 | C: v6 DATOS.VALOR");
}

// ---- text templates ----

TEST_F(ReportOutputs, TextTemplateFillsTagsByRecordAlignedAndCutToTheirWidth) {
  r.setExtension("TXT");
  // A tag's width is its whole bracketed text. "[nombre]" is 8 wide, so "Distribuidora del Sur" is
  // cut to "Distribu". "[ saldo]" has a leading blank, so "12.5" is right-aligned as "    12.5".
  // "[ ciudad ]" has blanks on both sides, so "Salto" is centred in 10 as "   Salto  ".
  r.MsTemplate =
      "Cliente: [nombre]|[ saldo]|[ ciudad ]|\r\n"
      "Otro:    [NOMBRE]|\r\n"
      "Tercero: [nombre]|[sin dato] ] x [\r\n";
  TReportDataSet& c = r.DataSets.AddReportDataSet("CLIENTES");
  c.AddData("NOMBRE", QStringLiteral("Distribuidora del Sur"), 1);
  c.AddData("SALDO", QStringLiteral("12.5"), 1);
  c.AddData("CIUDAD", QStringLiteral("Salto"), 1);
  // Each use of a tag takes the next record. The second NOMBRE is "Ana" without its tab and line
  // break, padded to 8. The third finds no record and prints 8 blanks. "[sin dato]" matches no
  // field, so it and the stray brackets are kept as written.
  c.AddData("NOMBRE", QStringLiteral("Ana\t\r\n"), 2);

  const QString salida = r.SaveDoc("listado");
  ASSERT_EQ(salida, dir + "listado.TXT");
  EXPECT_EQ(platform::readTextLines(salida), QStringList({"Cliente: Distribu|    12.5|   Salto  |",
                                                          "Otro:    Ana     |",
                                                          "Tercero:         |[sin dato] ] x ["}));
  const TReportTag& nombre = r.Tags.get_Tag("NOMBRE");
  ASSERT_EQ(nombre.Items.count(), 3);
  // "Cliente: " is 9 characters, so the tag starts at position 10. Fin is 18, which is Inicio plus
  // the tag's width of 8.
  EXPECT_EQ(nombre.Items.get_item(0).Inicio, 10);
  EXPECT_EQ(nombre.Items.get_item(0).Fin, 18);
  // linea counts from 0, so 2 is the template's third line.
  EXPECT_EQ(nombre.Items.get_item(2).linea, 2);
  EXPECT_EQ(r.Tags.get_Tag("saldo").Items.get_item(0).Alineacion, 1);
  EXPECT_EQ(r.Tags.get_Tag("ciudad").Items.get_item(0).Alineacion, 2);
  EXPECT_EQ(r.Tags.get_Tag("sin dato").Dataset, nullptr);

  // With the FR3 kind, SaveDoc writes no text file and returns an empty string.
  r.setExtension("FR3");
  EXPECT_TRUE(r.SaveDoc("otro").isEmpty());
  EXPECT_FALSE(QFile::exists(dir + "otro.FR3"));
}

}  // namespace
