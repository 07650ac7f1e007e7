// Templates kept in the tables REPORT01/REPORT02 on both engines, byte for
// byte, and the dataset loaders from a query and from list views.

#include "common/ImpQuery.h"
#include "platform/Dialogs.h"
#include "reports/ReporteFr3.h"
#include "support/DbFixture.h"
#include "support/LoopbackServer.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Every byte value, then the shipped template: what a binary template must survive.
QByteArray plantillaBinaria() {
  // All 256 byte values come first, so the round trip must carry NUL and high bytes before the
  // real template text.
  QByteArray b;
  for (int i = 0; i < 256; ++i) b.append(char(i));
  return b + testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
}

// A parameterised fixture, run once per database engine by the suite declared below; isPostgres
// tells which engine is running.
class TemplateStoreDb : public testenv::DbTest {
 protected:
  void SetUp() override {
    testenv::DbTest::SetUp();
    testenv::dialogs().clear();
  }

  // (orden, texto length) of a code's rows.
  std::vector<std::pair<int, int>> filas(int code) {
    TImpQuery q(db());
    q.SQL() << "select orden, texto from REPORT02" << "where cod=" + QString::number(code) << "order by orden";
    q.Open();
    std::vector<std::pair<int, int>> out;
    for (; !q.Eof(); q.Next())
      out.emplace_back(q.FieldByName("orden").AsInteger(), int(q.FieldByName("texto").AsString().size()));
    return out;
  }
  int contar(const QString& tabla) {
    TImpQuery q(db());
    q.SQL() << "select count(*) as n from " + tabla;
    q.Open();
    return q.FieldByName("n").AsInteger();
  }
};

TEST_P(TemplateStoreDb, TemplatesRoundTripByteForByteThroughTheTables) {
  const QByteArray bytes = plantillaBinaria();
  const QString archivo = testenv::writeFile(testenv::tempDir() + "/CFE.fr3", bytes);
  {
    TReporteFr3 r(db());
    EXPECT_FALSE(r.PrintScaling());
    EXPECT_FALSE(r.TemplateNameExists("CFE"));
    // LoadTemplateFromFile fails for a name that has not been registered, and the check below
    // shows it stores no rows.
    EXPECT_FALSE(r.LoadTemplateFromFile("CFE", archivo));  // no row of that name yet
    EXPECT_EQ(contar("REPORT02"), 0);
    r.AddTemplateName("CFE");
    EXPECT_TRUE(r.TemplateNameExists("CFE"));
    // A missing file also fails, even though the name is now registered.
    EXPECT_FALSE(r.LoadTemplateFromFile("CFE", archivo + ".missing"));
    ASSERT_TRUE(r.LoadTemplateFromFile("CFE", archivo));
    EXPECT_EQ(r.MsTemplate, bytes);
    const int code = r.TemplateCode("CFE");
    ASSERT_GT(code, 0);
    // The bytes are stored as base64 text in rows of 200 characters. (b64 + 199) / 200 is the
    // rounded-up row count, for example 450 characters give 3 rows.
    const int b64 = int(bytes.toBase64().size());
    const auto rows = filas(code);
    ASSERT_EQ(int(rows.size()), (b64 + 199) / 200);
    // orden counts from 1 with no gaps, so the last row's orden equals the number of rows.
    EXPECT_EQ(rows.back().first, int(rows.size()));
  }
  // A second holder on the same database finds the tables and the template.
  TReporteFr3 otro(db());
  // The extension is cleared first, so "FR3" afterwards must come from the stored template.
  otro.setExtension("");
  otro.LoadTemplate("CFE");
  EXPECT_EQ(otro.MsTemplate, bytes);
  EXPECT_EQ(otro.Extension(), "FR3");
  otro.setReportName("CFE");  // with the tables, the name reloads from them
  EXPECT_EQ(otro.MsTemplate, bytes);

  // A text template keeps its kind.
  otro.AddTemplateName("Etiqueta");
  // Loaded from a .txt file, the template is stored as the TXT kind, and a new holder gets that
  // kind back with the text.
  ASSERT_TRUE(otro.LoadTemplateFromFile("Etiqueta", testenv::writeFile(testenv::tempDir() + "/et.txt", "[nombre]")));
  TReporteFr3 tercero(db());
  tercero.setReportName("Etiqueta");
  EXPECT_EQ(tercero.Extension(), "TXT");
  EXPECT_EQ(tercero.MsTemplate, QByteArray("[nombre]"));
}

TEST_P(TemplateStoreDb, TextIsCutIntoRowsOfTwoHundred) {
  TReporteFr3 r(db());
  struct {
    int largo;
    std::vector<std::pair<int, int>> filas;
  } const casos[] = {{450, {{1, 200}, {2, 200}, {3, 50}}}, {400, {{1, 200}, {2, 200}}}, {0, {{1, 0}}}, {7, {{1, 7}}}};
  for (const auto& c : casos) {
    r.SaveTemplateText(5, QString(c.largo, u'A'));
    EXPECT_EQ(filas(5), c.filas) << c.largo;
  }
}

TEST_P(TemplateStoreDb, AFailedSaveKeepsTheStoredRows) {
  if (isPostgres()) GTEST_SKIP() << "the failing insert is a SQLite trigger";
  TReporteFr3 r(db());
  r.SaveTemplateText(3, QString(250, u'B'));
  TImpQuery q(db());
  // The trigger aborts only the insert of row 2, so the second save fails partway through.
  q.SQL() << "create trigger no_second before insert on REPORT02 when NEW.orden=2 begin select raise(abort, 'no'); end";
  ASSERT_TRUE(q.ExecSQL());
  EXPECT_THROW(r.SaveTemplateText(3, QString(450, u'C')), std::exception);
  // The earlier rows of the 250-character text (200 and 50) are still there, so the failed save
  // changed nothing.
  EXPECT_EQ(filas(3), (std::vector<std::pair<int, int>>{{1, 200}, {2, 50}}));
}

TEST_P(TemplateStoreDb, NameWithoutRowsLoadsNothing) {
  TReporteFr3 r(db());
  r.AddTemplateName("Vacia");
  // Preset so the test can see that LoadTemplate clears MsTemplate rather than leaving the old
  // value.
  r.MsTemplate = "old";
  r.LoadTemplate("Vacia");
  EXPECT_TRUE(r.MsTemplate.isEmpty());
  r.MsTemplate = "old";
  r.LoadTemplate("Inexistente");
  EXPECT_TRUE(r.MsTemplate.isEmpty());
  // An unknown name gives code 0, while a holder with no database gives −1.
  EXPECT_EQ(r.TemplateCode("Inexistente"), 0);
  TReporteFr3 sinBase;
  EXPECT_EQ(sinBase.TemplateCode("Vacia"), -1);
}

TEST_P(TemplateStoreDb, DescriptionListAndConfirmedDelete) {
  TReporteFr3 r(db());
  for (const char* n : {"Factura", "Remito"}) {
    r.AddTemplateName(n);
    r.SaveTemplateText(r.TemplateCode(n), "QUJD");
  }
  r.setReportName("Remito");
  r.setReportDescription("Remito A5");
  QTreeWidget lista;
  lista.setColumnCount(2);
  // A stale row that TemplatesListView must remove.
  new QTreeWidgetItem(&lista, QStringList{"stale"});
  r.TemplatesListView(&lista);
  ASSERT_EQ(lista.topLevelItemCount(), 2);
  EXPECT_EQ(lista.topLevelItem(0)->text(0), "Factura");
  EXPECT_EQ(lista.topLevelItem(1)->text(0), "Remito");
  EXPECT_EQ(lista.topLevelItem(1)->text(1), "Remito A5");
  // Column 1 holds the description, and the item's UserRole data holds the template's code.
  EXPECT_EQ(lista.topLevelItem(1)->data(0, Qt::UserRole).toInt(), r.TemplateCode("Remito"));

  const int code = r.TemplateCode("Factura");
  // The queued answers feed the confirmation dialogs in order: the first delete is refused and
  // keeps the template; the second removes both the name and its rows.
  testenv::dialogs().pushAnswer(false);
  r.DeleteTemplate("Factura");
  EXPECT_TRUE(r.TemplateNameExists("Factura"));
  testenv::dialogs().pushAnswer(true);
  r.DeleteTemplate("Factura");
  EXPECT_FALSE(r.TemplateNameExists("Factura"));
  EXPECT_TRUE(filas(code).empty());
  ASSERT_EQ(testenv::dialogs().calls().size(), 2u);
  EXPECT_EQ(testenv::dialogs().calls()[0].text, "Seguro desea eliminar la Plantilla \"Factura\" ?");
  EXPECT_EQ(testenv::dialogs().calls()[0].kind, platform::DialogKind::Confirmation);
}

// The server sends the template in base64 (here broken into lines, as a
// MIME text is); the tables keep that text without its line breaks. A body
// that is not a template in base64 leaves no row behind.
TEST_P(TemplateStoreDb, AMissingTemplateIsDownloadedIntoTheTables) {
  const QByteArray bytes = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  QByteArray enLineas;
  // Base64 broken into 76-character lines ending in CRLF. The stored text must come out without
  // those breaks.
  for (qsizetype i = 0; i < bytes.toBase64().size(); i += 76) enLineas += bytes.toBase64().mid(i, 76) + "\r\n";
  LoopbackServer server;
  server.http().Get(R"(/templates/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    // Nueva returns a valid template. Cruda returns raw bytes that are not base64. Texto returns
    // base64 that is not a template. Any other path returns 404.
    if (req.path == "/templates/Trelvano/Nueva.fr3")
      res.set_content(enLineas.toStdString(), "text/plain");
    else if (req.path == "/templates/Trelvano/Cruda.fr3")
      res.set_content(bytes.toStdString(), "application/xml");
    else if (req.path == "/templates/Trelvano/Texto.fr3")
      res.set_content(QByteArray("no es una plantilla").toBase64().toStdString(), "text/plain");
    else
      res.status = 404;
  });
  // Allows one request per connection, so each download opens a new connection.
  server.http().set_keep_alive_max_count(1);
  server.start();
  // A static setting, so it is cleared again below before other tests run.
  TReporteFr3::setTemplateServer(server.url());
  {
    TReporteFr3 r(db());
    QStringList log;
    r.setLogger([&](const QString& l) { log << l; });
    // The name is not in the tables yet, so setting it downloads the template and stores it.
    r.setReportName("Nueva");
    EXPECT_EQ(r.MsTemplate, bytes);
    const int code = r.TemplateCode("Nueva");
    EXPECT_GT(code, 0);
    TImpQuery q(db());
    q.SQL() << "select texto from REPORT02"
            << "where cod=" + QString::number(code) << "order by orden";
    q.Open();
    QString texto;
    for (; !q.Eof(); q.Next()) texto += q.FieldByName("texto").AsString();
    EXPECT_EQ(texto, QString::fromLatin1(bytes.toBase64()));
    EXPECT_TRUE(log.isEmpty()) << log.join("\n").toStdString();

    for (const char* nombre : {"Ausente", "Cruda", "Texto"}) {
      SCOPED_TRACE(nombre);
      log.clear();
      r.setReportName(nombre);
      EXPECT_TRUE(r.MsTemplate.isEmpty());
      EXPECT_EQ(r.TemplateCode(nombre), 0);
      // Each failed download logs exactly one line that starts with the template's name, and it
      // registers no code.
      ASSERT_EQ(log.size(), 1);
      EXPECT_TRUE(log[0].startsWith(QStringLiteral("Plantilla ") + nombre + ": ")) << log[0].toStdString();
    }
    // Only Nueva was registered; the failed names added nothing to REPORT01.
    EXPECT_EQ(contar("REPORT01"), 1);
  }
  TReporteFr3::setTemplateServer(QString());
  server.stop();
  // With the server stopped, this holder can only load Nueva from the tables.
  TReporteFr3 r(db());
  r.LoadTemplate("Nueva");
  EXPECT_EQ(r.MsTemplate, bytes);
  EXPECT_EQ(r.Extension(), "FR3");
}

TEST_P(TemplateStoreDb, QueryLoaderTakesFieldTypesAndAppendsOnEachCall) {
  TImpQuery q(db());
  q.SQL() << "create table T1 (id integer, nombre varchar(40), importe float, fecha date)";
  ASSERT_TRUE(q.ExecSQL());
  for (const char* ins : {"insert into T1 values (1, 'Ana', 1234.5, '2025-03-15')",
                          "insert into T1 values (2, 'Beto', 10, '2025-12-01')"}) {
    q.Close();
    q.SQL().clear();
    q.SQL() << ins;
    ASSERT_TRUE(q.ExecSQL());
  }
  q.Close();
  q.SQL().clear();
  q.SQL() << "select id, nombre, importe, fecha from T1 order by id";
  q.Open();

  TReporteFr3 r;
  TReportDataSet& ds = r.DataSets.AddReportDataSet("T1");
  // Called twice on the same open query, and the four records show that the second call reads the
  // rows again from the first. Fields are not duplicated and stay at four.
  ds.AddDataFromQuery(q);
  ds.AddDataFromQuery(q);
  ASSERT_EQ(ds.Fields.count(), 4);
  EXPECT_EQ(ds.Fields.get_item(0).FieldType, ftInteger);
  // The float column gets a two-decimal format with thousands separators, so 1234.5 prints as
  // "1,234.50".
  EXPECT_EQ(ds.Fields.get_item(2).Format, "#,##0.00");
  ASSERT_EQ(ds.Records.count(), 4);
  ds.BuildDataPacket(QString(), true);
  ASSERT_TRUE(ds.ClientDataSet);
  // SQLite has no date type: its dates come as the text they were stored as.
  const bool fechas = isPostgres();
  EXPECT_EQ(ds.ClientDataSet->Rows.at(0), QStringList({"1", "Ana", "1,234.50", fechas ? "15/03/2025" : "2025-03-15"}));
  EXPECT_EQ(ds.ClientDataSet->Rows.at(3), QStringList({"2", "Beto", "10.00", fechas ? "01/12/2025" : "2025-12-01"}));
}

TRELVANO_DB_SUITE(TemplateStoreDb);

TEST(DatasetLoaders, ListViewColumnsBecomeFieldsNamedFromTheirCaptions) {
  QTreeWidget lista;
  lista.setHeaderLabels({"Codigo", "Fecha / Hora de pago", "Importe"});
  new QTreeWidgetItem(&lista, QStringList{"1", "15/03/2025 10:00", "100"});
  new QTreeWidgetItem(&lista, QStringList{"2", "16/03/2025 11:30"});
  TReporteFr3 r;
  TReportDataSet& ds = r.DataSets.AddReportDataSet("PAGOS");
  // The earlier field is replaced by the list view's columns, but its record is kept.
  ds.AddData("VIEJO", QStringLiteral("x"), 1);
  ds.AddDataFromListView(&lista);
  QStringList nombres;
  for (const TReportDataSetsField& f : ds.Fields) nombres << f.Field;
  // Characters that cannot appear in a field name become '_'. The space, slash and space in "Fecha
  // / Hora" give three underscores.
  EXPECT_EQ(nombres, QStringList({"Codigo", "Fecha___Hora_de_pago", "Importe"}));
  ASSERT_EQ(ds.Records.count(), 3);  // the earlier record stays
  EXPECT_EQ(ds.Records.get_item(1).GetValue("Fecha___Hora_de_pago"), "15/03/2025 10:00");
  // A row with fewer cells than columns gives an empty value for the missing field.
  EXPECT_EQ(ds.Records.get_item(2).GetValue("Importe"), "");
}

TEST(DatasetLoaders, TemplateNamesBelongToThisProgram) {
  TReportTemplateNames n;
  n.addTemplateName("Factura", "A4");
  // Names match without regard to case. The existing item is returned, and its first description,
  // "A4", is kept.
  EXPECT_EQ(&n.addTemplateName("factura", "otra"), &n.get_item(0));
  TReportTemplateName& ajeno = n.add();
  ajeno.App = "OTRO";
  ajeno.Name = "Ajena";
  n.addTemplateName("Remito", "");
  ASSERT_EQ(n.count(), 3);
  EXPECT_EQ(n.get_item(0).Desc, "A4");
  EXPECT_EQ(n.get_item(0).App, "TRELVANO");
  QComboBox combo;
  combo.addItem("stale");
  // cargo_combo clears the combo first and lists only names whose App is this program's, so
  // "Ajena" is left out.
  n.cargo_combo(&combo);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), "Factura");
  EXPECT_EQ(combo.itemText(1), "Remito");
}

}  // namespace
