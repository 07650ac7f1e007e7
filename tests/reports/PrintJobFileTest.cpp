// Print-job files: their exact text, reading them back, unique names, the
// data-file list and the template catalogue.

#include "PrintJobTestUtil.h"

#include "platform/CodePage.h"
#include "platform/Environment.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QSet>

using namespace printjobtest;

namespace {

QDomElement readBack(const QByteArray& bytes) {
  static QDomDocument doc;
  QString error;
  EXPECT_TRUE(doc.setContent(platform::fromAnsi(bytes), &error)) << error.toStdString();
  return doc.documentElement();
}

}  // namespace

class PrintJobFileTest : public PrintJobFixture {};

TEST_F(PrintJobFileTest, NewObjectWritesEmptyJob) {
  TMorlaNextPrintXML job;
  QByteArray ms;
  job.generoIXMLStream(ms);
  EXPECT_EQ(ms,
            QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                       "<PARAMETERS copies=\"0\" printers=\"\" savetofile=\"\" picture_path=\"\" anchoRenglon=\"0\" "
                       "sizeCmBase=\"0\" sizeCmPixelBase=\"0\" deleteafterprint=\"NO\" send_mail=\"NO\" >\r\n"
                       "\t<TEMPLATES>\r\n"
                       "\t\t<TEMPLATE file=\"\">\r\n"
                       "\t\t</TEMPLATE>\r\n"
                       "\t</TEMPLATES>\r\n"
                       "</PARAMETERS>\r\n"));
}

TEST_F(PrintJobFileTest, SampleJobFileIsExactAndReadsBack) {
  DecimalSeparatorGuard comma(u',');
  TMorlaNextPrintXML job;
  job.copies = 2;
  job.printer = QStringLiteral("0");
  job.savetofile = QStringLiteral("C:\\Salida\\Factura.pdf");
  job.backPicture = QStringLiteral("fondo Año.png");
  job.template_ = QStringLiteral("efactura.fr3");
  job.anchoRenglon = 1;
  job.sizeCmBase = 7.12;
  job.sizeCmPixelBase = 269.12616;
  job.send_mail = true;  // the file writer always clears it
  job.datafiles.addDataFile(QStringLiteral("XMLCABEZAL"), QStringLiteral("/datos/Cabezal.xml"));
  job.datafiles.addDataStream(QStringLiteral("XMLLINEAS"), QByteArray("<DATAPACKET/>"));
  job.tempdir = temp;

  const QString path = job.generoIXML(QStringLiteral("Efact"), false, true);
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(temp).absoluteFilePath());
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("printparameters0,")));
  EXPECT_TRUE(path.endsWith(QStringLiteral(".ixml")));
  EXPECT_FALSE(job.send_mail);

  const QByteArray expected =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<PARAMETERS copies=\"2\" printers=\"0\" savetofile=\"C:\\Salida\\Factura.pdf\" picture_path=\"fondo A\xF1o.png\" "
      "anchoRenglon=\"1\" sizeCmBase=\"7,12\" sizeCmPixelBase=\"269,12616\" deleteafterprint=\"NO\" send_mail=\"NO\" >\r\n"
      "\t<TEMPLATES>\r\n"
      "\t\t<TEMPLATE file=\"efactura.fr3\">\r\n"
      "\t\t        <DATA name=\"XMLCABEZAL\" file=\"/datos/Cabezal.xml\" />\r\n"
      "\t\t        <DATA name=\"XMLLINEAS\" file=\"\" />\r\n"
      "\t\t</TEMPLATE>\r\n"
      "\t</TEMPLATES>\r\n"
      "</PARAMETERS>\r\n";
  const QByteArray bytes = testenv::readFile(path);
  EXPECT_EQ(bytes, expected);
  QByteArray ms;
  job.generoIXMLStream(ms);
  EXPECT_EQ(ms, expected);

  const QDomElement root = readBack(bytes);
  EXPECT_EQ(root.attribute("picture_path"), QStringLiteral("fondo Año.png"));
  EXPECT_EQ(root.attribute("sizeCmPixelBase"), QStringLiteral("269,12616"));
  const QDomElement t = root.firstChildElement("TEMPLATES").firstChildElement("TEMPLATE");
  EXPECT_EQ(t.attribute("file"), QStringLiteral("efactura.fr3"));
  QStringList data;
  for (QDomElement d = t.firstChildElement("DATA"); !d.isNull(); d = d.nextSiblingElement("DATA"))
    data << d.attribute("name") + '=' + d.attribute("file");
  EXPECT_EQ(data, (QStringList{"XMLCABEZAL=/datos/Cabezal.xml", "XMLLINEAS="}));
}

TEST_F(PrintJobFileTest, MarkupAndForeignCharactersStillReadBack) {
  TMorlaNextPrintXML job;
  const QStringList values{QStringLiteral("a\"b"), QStringLiteral("R&D <1> \u03A9\u20AC"), QStringLiteral("x\ty")};
  job.printer = values[0];
  job.savetofile = values[1];
  job.backPicture = values[2];
  job.datafiles.addDataFile(QStringLiteral("N\"&"), QStringLiteral("/t/<x>.xml"));
  QByteArray ms;
  job.generoIXMLStream(ms);
  EXPECT_TRUE(ms.contains("\x80"));  // the euro sign as its ANSI byte
  const QDomElement root = readBack(ms);
  EXPECT_EQ(root.attribute("printers"), values[0]);
  EXPECT_EQ(root.attribute("savetofile"), values[1]);
  EXPECT_EQ(root.attribute("picture_path"), values[2]);
  const QDomElement d = root.firstChildElement("TEMPLATES").firstChildElement("TEMPLATE").firstChildElement("DATA");
  EXPECT_EQ(d.attribute("name"), QStringLiteral("N\"&"));
  EXPECT_EQ(d.attribute("file"), QStringLiteral("/t/<x>.xml"));
}

TEST_F(PrintJobFileTest, JobNamesAreFreshAndNeverTakeAnExistingFile) {
  const QString mine = testenv::writeFile(temp + QStringLiteral("/printparameters0.5.ixml"), "user's own");
  TMorlaNextPrintXML job;
  QSet<QString> names;
  for (int i = 0; i < 40; ++i) names.insert(job.generoIXML(QStringLiteral("Efact"), false, false));
  EXPECT_EQ(names.size(), 40);
  EXPECT_EQ(filesIn(temp, QStringLiteral("printparameters*.ixml")).size(), 41);
  EXPECT_EQ(testenv::readFile(mine), QByteArray("user's own"));

  // A folder that does not exist: the error reaches the caller, nothing is written.
  job.tempdir = temp + QStringLiteral("/missing");
  EXPECT_THROW(job.generoIXML(QStringLiteral("Efact"), false, false), PrintJobError);
}

TEST(PrintJobDataFilesTest, LookupIsExactAndLastWins) {
  TDataFiles files;
  QByteArray stream("<DATAPACKET/>");
  files.addDataFile(QStringLiteral("XMLLINEAS"), QStringLiteral("/a.xml"));
  TDataFile& second = files.addDataStream(QStringLiteral("XMLLINEAS"), stream);
  stream.clear();  // the list keeps its own copy
  EXPECT_EQ(files.Get_Data_File(QStringLiteral("XMLLINEAS")), &second);
  EXPECT_EQ(second.StreamData, QByteArray("<DATAPACKET/>"));
  EXPECT_TRUE(second.pathtofile.isEmpty());
  EXPECT_EQ(files.Get_Data_File(QStringLiteral("xmllineas")), nullptr);
  EXPECT_EQ(files.get_item(2), nullptr);
  EXPECT_EQ(files.get_item(-1), nullptr);
  EXPECT_EQ(files.get_item(0)->pathtofile, QStringLiteral("/a.xml"));
  files.Clear();
  EXPECT_EQ(files.count(), 0);
}

// ---- the template catalogue ----

class TemplateCatalogueTest : public PrintJobFixture {
 protected:
  void TearDown() override {
    platform::setExeBaseName(QStringLiteral("Trelvano"));
    PrintJobFixture::TearDown();
  }
  void writeCatalogue(const QString& exe, const QByteArray& xml) {
    testenv::writeFile(folder + u'/' + exe + QStringLiteral(".MPTemplates.xml"), xml);
  }
};

TEST_F(TemplateCatalogueTest, EntriesOfTheKindInFileOrder) {
  writeCatalogue(QStringLiteral("Trelvano"),
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><PLANTILLAS>"
                 "<P1><TYPE>Efact</TYPE><FILE>/p/ticket.fr3</FILE><IMAGE/><NAME>Ticket</NAME></P1>"
                 "<X><TYPE>Otro</TYPE><FILE>/p/otro.fr3</FILE><IMAGE/><NAME>Otro</NAME></X>"
                 "<P2><NAME>A4 Año</NAME><FILE>/p/a4.fr3</FILE><IMAGE>/p/fondo.png</IMAGE><TYPE>Efact</TYPE></P2>"
                 "<P3><TYPE>Efact</TYPE><FILE>/p/sin_nombre.fr3</FILE><IMAGE/></P3>"
                 "<P4><TYPE>Efact</TYPE><FILE></FILE><IMAGE/><NAME>Sin archivo</NAME></P4>"
                 "<P5><TYPE>efact</TYPE><FILE>/p/minusculas.fr3</FILE><IMAGE/><NAME>Otra</NAME></P5>"
                 "</PLANTILLAS>");
  const QList<TTemplateEntry> got = leo_catalogo_plantillas(QStringLiteral("Efact"));
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].name, QStringLiteral("Ticket"));
  EXPECT_EQ(got[0].plantilla.filename, QStringLiteral("/p/ticket.fr3"));
  EXPECT_TRUE(got[0].plantilla.image.isEmpty());
  EXPECT_EQ(got[1].name, QStringLiteral("A4 Año"));
  EXPECT_EQ(got[1].plantilla.image, QStringLiteral("/p/fondo.png"));
  EXPECT_TRUE(leo_catalogo_plantillas(QStringLiteral("Remito")).isEmpty());
}

TEST_F(TemplateCatalogueTest, NameComesFromExecutableBeforeFirstDot) {
  platform::setExeBaseName(QStringLiteral("A.B"));
  EXPECT_EQ(doy_archivo_catalogo(), folder + QStringLiteral("/A.MPTemplates.xml"));
  writeCatalogue(QStringLiteral("A"), "<L><E><TYPE>T</TYPE><FILE>f</FILE><IMAGE/><NAME>n</NAME></E></L>");
  EXPECT_EQ(leo_catalogo_plantillas(QStringLiteral("T")).size(), 1);
}

TEST_F(TemplateCatalogueTest, MissingIsEmptyAndMalformedRaises) {
  EXPECT_TRUE(leo_catalogo_plantillas(QStringLiteral("Efact")).isEmpty());
  writeCatalogue(QStringLiteral("Trelvano"), "<L><E><TYPE>Efact</TYPE></L>");
  EXPECT_THROW(leo_catalogo_plantillas(QStringLiteral("Efact")), PrintJobError);
}
