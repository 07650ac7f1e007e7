/*
 * Checks that TXMLGenDataPacket turns declared fields and positional rows into two XML texts: a
 * DATAPACKET written to a byte array, and a rowset with an inline schema written to a file. Each
 * test declares fields with AddAtribute, adds rows with AddData, and calls write_Stream or
 * write_xml. The output is then compared byte for byte, or parsed back with QDomDocument and
 * looked up by field name. Tests cover escaping of values, folding field names into XML names,
 * making repeated names unique, and bad definitions, which must raise DataPacketError before any
 * output is produced.
 */
#include "common/XMLGenDataPacket.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Ends every given line with CRLF, the line ending both writers use; for example, lines({"a",
// "b"}) gives "a\r\nb\r\n".
QByteArray lines(std::initializer_list<const char*> ls) {
  QByteArray out;
  for (const char* l : ls) out += QByteArray(l) + "\r\n";
  return out;
}

// One field of each kind. Only the string field gets a nonzero width, and the expected outputs
// show WIDTH only for it. The single row's values line up with the fields by position, and the
// graphic field gets an empty value.
TXMLGenDataPacket fourFields() {
  TXMLGenDataPacket p;
  p.AddAtribute("CODIGO", attint, 0);
  p.AddAtribute("IMPORTE", attfloat, 0);
  p.AddAtribute("GLOSA", attstring, 200);
  p.AddAtribute("QR", attGraphic, 0);
  p.AddData({"7", "2", "CONTADO", ""});
  return p;
}

// The string field carries its width, the graphic field becomes bin.hex with a Graphics subtype,
// and the row lists values in field order.
TEST(DataPacket, WritesTheDatapacketOfEveryFieldKind) {
  TXMLGenDataPacket p = fourFields();
  QByteArray ms = "old content";
  // The stream's old content is replaced rather than appended to, and the second argument comes
  // back unchanged as the result.
  EXPECT_EQ(p.write_Stream(&ms, "datos"), "datos");
  EXPECT_EQ(ms, lines({R"(<?xml version="1.0" standalone="yes"?>)", R"(<DATAPACKET Version="2.0">)", "<METADATA>",
                       "<FIELDS>", R"(<FIELD attrname="CODIGO" fieldtype="int"/>)",
                       R"(<FIELD attrname="IMPORTE" fieldtype="float"/>)",
                       R"(<FIELD attrname="GLOSA" fieldtype="string" WIDTH="200"/>)",
                       R"(<FIELD attrname="QR" fieldtype="bin.hex" SUBTYPE="Graphics"/>)", "</FIELDS>", "</METADATA>",
                       "<ROWDATA>", R"(<ROW CODIGO="7" IMPORTE="2" GLOSA="CONTADO" QR="" />)", "</ROWDATA>",
                       "</DATAPACKET>"}));
  // Without a stream the packet goes nowhere and the text still comes back.
  EXPECT_EQ(p.write_Stream(nullptr, "x"), "x");
}

// The rowset numbers fields from 1 in rs:number, and each kind has a fixed datatype line. int and
// float get fixed maxLength and precision, string gets its declared width, and the graphic field
// alone is not fixed length.
TEST(DataPacket, WritesTheRowsetFileWithItsFixedSchemaIdentifiers) {
  TXMLGenDataPacket p = fourFields();
  const QString dir = testenv::tempDir() + "/";
  // The returned path is the folder and name joined as given, so the folder needs its trailing "/"
  // from the line above.
  const QString path = p.write_xml("datos.xml", dir);
  EXPECT_EQ(path, dir + "datos.xml");
  const QByteArray expected =
      "\xEF\xBB\xBF" +
      lines({"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'",
             "  xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'",
             "  xmlns:rs='urn:schemas-microsoft-com:rowset'", "  xmlns:z='#RowsetSchema'>",
             "<s:Schema id='RowsetSchema'>", "  <s:ElementType name='row' content='eltOnly' rs:updatable='true'>", "",
             "    <s:AttributeType name='CODIGO' rs:number='1' rs:basecolumn='CODIGO'>",
             "    <s:datatype dt:type='int'    dt:maxLength='4' rs:precision='10' rs:fixedlength='true'/>",
             "    </s:AttributeType>", "    <s:AttributeType name='IMPORTE' rs:number='2' rs:basecolumn='IMPORTE'>",
             "    <s:datatype dt:type='float'  dt:maxLength='8' rs:precision='10' rs:fixedlength='true'/>",
             "    </s:AttributeType>", "    <s:AttributeType name='GLOSA' rs:number='3' rs:basecolumn='GLOSA'>",
             "    <s:datatype dt:type='string' dt:maxLength='200' rs:fixedlength='true'/>", "    </s:AttributeType>",
             "    <s:AttributeType name='QR' rs:number='4' rs:basecolumn='QR'>",
             "    <s:datatype dt:type='bin.hex' SUBTYPE='Graphics' rs:fixedlength='false'/>",
             "    </s:AttributeType>", "", "  </s:ElementType>", "</s:Schema>", "<rs:data>",
             R"(<z:row CODIGO="7" IMPORTE="2" GLOSA="CONTADO" QR="" />)", "</rs:data>", "</xml>"});
  EXPECT_EQ(testenv::readFile(path), expected);
}

// The five markup characters become entities, CR, LF and TAB become numeric references, and
// characters XML cannot hold at all (here U+0001 and U+FFFF) are dropped.
TEST(DataPacket, EscapesRowValues) {
  struct Case {
    QString in, out;
  } cases[] = {
      {R"(a"b'c<d>e&f)", "a&quot;b&apos;c&lt;d&gt;e&amp;f"},
      {"&amp;", "&amp;amp;"},  // every ampersand escaped exactly once
      {"línea 1\r\nlínea 2\tfin", "línea 1&#13;&#10;línea 2&#9;fin"},
      {QString("a") + QChar(0x01) + "b" + QChar(0xFFFF), "ab"},  // characters XML forbids
      {"", ""},
  };
  // The input is printed beside any failure, so the failing case can be seen.
  for (const Case& c : cases) EXPECT_EQ(escape_xml(c.in), c.out) << c.in.toStdString();
}

// A value with quotes, an ampersand, CRLF and non-ASCII letters must parse back unchanged from
// both formats. Because the DATAPACKET is checked to be pure ASCII, the non-ASCII letters can only
// reach the parser escaped.
TEST(DataPacket, ValuesReadBackExactlyFromBothFormats) {
  const QString tricky = QStringLiteral("Peña & \"Hijos\" <S.A.> 'x'\r\nsegunda línea €");
  TXMLGenDataPacket p;
  p.AddAtribute("NOMBRE", attstring, 80);
  p.AddData({tricky});
  QByteArray ms;
  p.write_Stream(&ms, {});
  // ASSERT stops the test at the first byte at or above 0x80.
  for (char c : ms) ASSERT_LT(uchar(c), 0x80) << "ASCII only";
  QDomDocument dp;
  ASSERT_TRUE(dp.setContent(ms));
  EXPECT_EQ(dp.elementsByTagName("ROW").at(0).toElement().attribute("NOMBRE"), tricky);

  QDomDocument rs;
  ASSERT_TRUE(rs.setContent(testenv::readFile(p.write_xml("r.xml", testenv::tempDir() + "/"))));
  EXPECT_EQ(rs.elementsByTagName("z:row").at(0).toElement().attribute("NOMBRE"), tricky);
}

// Accented letters lose their accents (Ñ to N, º to o), and a character with no ASCII form becomes
// "_" (€ to _). The same folded name must name both the FIELD and the ROW attribute, so a value
// can still be found by it.
TEST(DataPacket, FieldNamesOutsideAsciiAreFoldedAlikeInFieldsAndRows) {
  struct Case {
    QString name, folded;
  } cases[] = {
      {"AÑO", "ANO"},
      {"DESCRIPCIÓN", "DESCRIPCION"},
      {"Cédula_Nº", "Cedula_No"},
      {"IMPORTE€", "IMPORTE_"},
      {"PLAIN", "PLAIN"},
  };
  TXMLGenDataPacket p;
  QStringList row;
  for (const Case& c : cases) {
    p.AddAtribute(c.name, attstring, 20);
    row << "valor de " + c.name;
  }
  p.AddData(row);
  QByteArray ms;
  p.write_Stream(&ms, {});
  for (char c : ms) ASSERT_LT(uchar(c), 0x80) << "ASCII only";
  QDomDocument dp;
  ASSERT_TRUE(dp.setContent(ms)) << ms.toStdString();
  const QDomNodeList fields = dp.elementsByTagName("FIELD");
  const QDomElement r = dp.elementsByTagName("ROW").at(0).toElement();
  ASSERT_EQ(fields.size(), int(std::size(cases)));
  // One ROW attribute per field shows that no two folded names collided.
  ASSERT_EQ(r.attributes().size(), int(std::size(cases)));
  for (int i = 0; i < fields.size(); ++i) {
    const QString name = fields.at(i).toElement().attribute("attrname");
    EXPECT_EQ(name, cases[i].folded);
    EXPECT_EQ(r.attribute(name), "valor de " + cases[i].name) << name.toStdString();
  }
}

// Two names that fold alike, or are the same, would be one attribute twice in
// a row, which no XML reader accepts: the later ones get a suffix that no other
// field's name takes, and a name the folding leaves as it is keeps it.
TEST(DataPacket, NamesThatWouldRepeatAreMadeUniqueInBothFormats) {
  // Each case lists the names given, then the expected DATAPACKET names and rowset names. For
  // {"AÑO","ANO"}, the DATAPACKET folds AÑO to ANO, which the plain ANO keeps, so AÑO becomes
  // ANO_1. The rowset keeps Ñ, so nothing clashes there. When ANO_1 is already given, the suffix
  // moves on to _2.
  struct Case {
    QStringList names, datapacket, rowset;
  } cases[] = {
      {{"AÑO", "ANO"}, {"ANO_1", "ANO"}, {"AÑO", "ANO"}},
      {{"AÑO", "ANO", "ANO_1"}, {"ANO_2", "ANO", "ANO_1"}, {"AÑO", "ANO", "ANO_1"}},
      {{"ÁB", "ÀB", "AB_1"}, {"AB", "AB_2", "AB_1"}, {"ÁB", "ÀB", "AB_1"}},
      {{"A", "A", "a"}, {"A", "A_1", "a"}, {"A", "A_1", "a"}},
      {{"AÑO", "AÑO"}, {"ANO", "ANO_1"}, {"AÑO", "AÑO_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.join(u',').toStdString());
    TXMLGenDataPacket p;
    QStringList row;
    for (const QString& n : c.names) {
      p.AddAtribute(n, attstring, 20);
      // Distinct values ("valor 0", "valor 1", ...) show which field each value landed under.
      row << "valor " + QString::number(row.size());
    }
    p.AddData(row);
    // Each format's field names, and the value each row gives under each of them.
    auto check = [&](const QByteArray& text, const char* field, const char* nameAttribute, const char* rowElement,
                     const QStringList& expected) {
      QDomDocument doc;
      ASSERT_TRUE(doc.setContent(text)) << text.toStdString();
      QStringList names;
      const QDomNodeList fields = doc.elementsByTagName(field);
      for (int i = 0; i < fields.size(); ++i) names << fields.at(i).toElement().attribute(nameAttribute);
      EXPECT_EQ(names, expected);
      const QDomElement r = doc.elementsByTagName(rowElement).at(0).toElement();
      EXPECT_EQ(r.attributes().size(), row.size());
      for (int i = 0; i < names.size(); ++i) EXPECT_EQ(r.attribute(names[i]), row.value(i)) << names[i].toStdString();
    };
    QByteArray ms;
    p.write_Stream(&ms, {});
    check(ms, "FIELD", "attrname", "ROW", c.datapacket);
    check(testenv::readFile(p.write_xml("r.xml", testenv::tempDir() + "/")), "s:AttributeType", "name", "z:row",
          c.rowset);
  }
}

// With no fields, AddData({}) and Data.add() each make a row with no values, written as "<ROW />".
// The empty field list still writes its opening and closing tags.
TEST(DataPacket, NoFieldsAndTwoRows) {
  TXMLGenDataPacket p;
  p.AddData({});
  p.Data.add();  // rows may also be filled directly
  QByteArray ms;
  p.write_Stream(&ms, {});
  EXPECT_TRUE(ms.contains("<FIELDS>\r\n</FIELDS>\r\n"));
  EXPECT_TRUE(ms.contains("<ROWDATA>\r\n<ROW />\r\n<ROW />\r\n</ROWDATA>\r\n"));
}

// A doubled apostrophe inside single quotes, and an apostrophe in a row's
// attribute name, are no XML: the name is folded as any other that no XML
// name can hold.
TEST(DataPacket, ApostropheInAFieldNameIsFoldedInTheSchemaAndTheRows) {
  // The rowset quotes with apostrophes, so "O'B" becomes O_B in the name, in basecolumn and in the
  // row alike.
  TXMLGenDataPacket p;
  p.AddAtribute("O'B", attint, 0);
  p.AddData({"1"});
  const QByteArray text = testenv::readFile(p.write_xml("f.xml", testenv::tempDir() + "/"));
  EXPECT_TRUE(text.contains("<s:AttributeType name='O_B' rs:number='1' rs:basecolumn='O_B'>"));
  EXPECT_TRUE(text.contains("<z:row O_B=\"1\" />"));
}

// A field name is an attribute name in every row: what an XML name cannot
// hold (a blank, a quote, markup, a colon, a leading digit, nothing at all,
// the namespace attribute) is folded to "_", alike in the field list and in
// the rows, and both formats parse.
TEST(DataPacket, FieldNamesAreAlwaysXmlNames) {
  // A blank becomes "_" in both formats, but the rowset keeps non-ASCII letters ("Año Ñ" becomes
  // "Año_Ñ" there and "Ano_N" in the DATAPACKET). A leading digit or "-", an empty name and
  // "xmlns" get "_" put in front, and "-" and "." are kept after the first character.
  struct Case {
    QString name, datapacket, rowset;
  } cases[] = {
      {"A B", "A_B", "A_B"},
      {"a\"b", "a_b", "a_b"},
      {"x<y&z>", "x_y_z_", "x_y_z_"},
      {"ns:x", "ns_x", "ns_x"},
      {"1ST", "_1ST", "_1ST"},
      {"-x.y", "_-x.y", "_-x.y"},
      {"", "_", "_"},
      {"Año Ñ", "Ano_N", QString::fromUtf8("Año_Ñ")},
      {"xmlns", "_xmlns", "_xmlns"},
      {"OK_1", "OK_1", "OK_1"},
  };
  TXMLGenDataPacket p;
  QStringList row;
  for (const Case& c : cases) {
    p.AddAtribute(c.name, attstring, 20);
    row << "valor de " + c.name;
  }
  p.AddData(row);
  // The member pointer picks which column of the cases, DATAPACKET or rowset, is expected.
  const auto check = [&](const QByteArray& text, const char* field, const char* nameAttribute, const char* rowElement,
                         QString Case::*expected) {
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(text)) << text.toStdString();
    const QDomNodeList fields = doc.elementsByTagName(field);
    const QDomElement r = doc.elementsByTagName(rowElement).at(0).toElement();
    ASSERT_EQ(fields.size(), int(std::size(cases)));
    EXPECT_EQ(r.attributes().size(), int(std::size(cases)));
    for (int i = 0; i < fields.size(); ++i) {
      const QString name = fields.at(i).toElement().attribute(nameAttribute);
      EXPECT_EQ(name, cases[i].*expected);
      EXPECT_EQ(r.attribute(name), row[i]) << name.toStdString();
    }
  };
  QByteArray ms;
  p.write_Stream(&ms, {});
  check(ms, "FIELD", "attrname", "ROW", &Case::datapacket);
  check(testenv::readFile(p.write_xml("r.xml", testenv::tempDir() + "/")), "s:AttributeType", "name", "z:row",
        &Case::rowset);
}

// Two kinds of bad definition are tried: a type value outside the declared kinds, and a row with
// fewer values than fields. Both must throw before anything is written, leaving the stream's old
// text in place and creating no file.
TEST(DataPacket, BadDefinitionsWriteNothing) {
  const QString dir = testenv::tempDir() + "/";
  TXMLGenDataPacket unknown;
  unknown.AddAtribute("X", static_cast<TAttributeTypes>(9), 0);
  TXMLGenDataPacket shortRow;
  shortRow.AddAtribute("A", attint, 0);
  shortRow.AddAtribute("B", attint, 0);
  shortRow.AddData({"1"});

  for (TXMLGenDataPacket* p : {&unknown, &shortRow}) {
    QByteArray ms = "untouched";
    EXPECT_THROW(p->write_Stream(&ms, {}), DataPacketError);
    EXPECT_EQ(ms, "untouched");
    EXPECT_THROW(p->write_xml("bad.xml", dir), DataPacketError);
    EXPECT_FALSE(QFileInfo::exists(dir + "bad.xml"));
  }
  try {
    unknown.write_Stream(nullptr, {});
  } catch (const DataPacketError& e) {
    // The unknown type's message is given in Spanish.
    EXPECT_STREQ(e.what(), "Tipo de datos desconocido");
  }
  // getitem checks bounds: index 1 past the single attribute, and -1 on the rows, both throw
  // std::out_of_range.
  EXPECT_THROW(unknown.Attributes.getitem(1), std::out_of_range);
  EXPECT_THROW(shortRow.Data.getitem(-1), std::out_of_range);
}

// With an empty folder, the file goes to the folder named by TEMP, under a name that starts with
// the given base and ends in ".ixml". Each call gets its own name.
TEST(DataPacket, RowsetWithoutFolderGoesToTheTemporaryFolderUnderUniqueNames) {
  const QString temp = testenv::tempDir();
  const QByteArray saved = qgetenv("TEMP");
  qputenv("TEMP", temp.toLocal8Bit());
  TXMLGenDataPacket p = fourFields();
  const QString a = p.write_xml("print", "");
  const QString b = p.write_xml("print", "");
  // TEMP is restored before the checks, so a failed expectation cannot leave it changed for later
  // tests.
  qputenv("TEMP", saved);
  for (const QString& path : {a, b}) {
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(temp).absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("print"));
    EXPECT_TRUE(path.endsWith(".ixml"));
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_NE(a, b);
}

TEST(DataPacket, UnwritableRowsetPathRaises) {
  TXMLGenDataPacket p = fourFields();
  // The folder was never created, so write_xml throws DataPacketError instead of returning a path.
  EXPECT_THROW(p.write_xml("x.xml", testenv::tempDir() + "/missing/folder/"), DataPacketError);
}

}  // namespace
