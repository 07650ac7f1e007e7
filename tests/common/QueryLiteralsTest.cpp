/*
 * Checks the parts of TImpQuery that need no open connection: text, number, date and boolean
 * literals per driver name, reading YYYYMMDD text, the UPDATE-without-WHERE guard, finding a
 * statement's table, loading an XML answer into typed rows, DBF field names and TField
 * conversions. Offline gives each test a query on a DBConn that never connects, with the driver
 * name set, since the driver alone picks each literal's form.
 */
#include "common/ImpQuery.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A query object on a connection that never opened (literals need none).
struct Offline {
  // Members are built in declaration order, so conn must come before q, which is built from it.
  DBConn conn;
  TImpQuery q{conn};
  // The default empty driver is the plain case the other drivers are compared against.
  explicit Offline(const QString& driver = {}) { q.setDriver(driver); }
};

}  // namespace

TEST(QueryLiterals, StrQuotedDoublesQuotesAndRefusesNul) {
  Offline plain, access("ACCESS");
  EXPECT_EQ(plain.q.StrQuoted(""), "''");
  // Under ACCESS an empty text becomes a quoted single space instead of two bare quotes.
  EXPECT_EQ(access.q.StrQuoted(""), "' '");
  EXPECT_EQ(plain.q.StrQuoted("O'Neill"), "'O''Neill'");
  // The C string is a\'b: the backslash is kept as is and only the quote is doubled, giving
  // 'a\''b'.
  EXPECT_EQ(plain.q.StrQuoted("a\\'b", true, true), "'a\\''b'");  // the two flags change nothing
  EXPECT_EQ(plain.q.StrQuoted(" x "), "' x '");
  // Text holding a NUL raises rather than yielding a literal, so what follows the NUL never
  // reaches a statement.
  EXPECT_THROW(plain.q.StrQuoted(QString("a") + QChar(0) + "' or 1=1"), EDatabaseError);
}

TEST(QueryLiterals, NumbersTypesDatesAndBooleansPerEngine) {
  // Always six decimals with a point, whatever the value.
  EXPECT_EQ(TImpQuery::FloatToStr(12.5), "12.500000");
  EXPECT_EQ(TImpQuery::FloatToStr(-0.1), "-0.100000");
  EXPECT_EQ(TImpQuery::FloatToStr(0), "0.000000");
  // Only ACCESS gets DOUBLE; an empty driver and MYSQL share DOUBLE PRECISION.
  EXPECT_EQ(Offline("ACCESS").q.DoubleDef(), "DOUBLE");
  EXPECT_EQ(Offline("").q.DoubleDef(), "DOUBLE PRECISION");
  EXPECT_EQ(Offline("MYSQL").q.DoubleDef(), "DOUBLE PRECISION");

  const QDateTime withTime(QDate(2024, 3, 5), QTime(14, 7, 9));
  const QDateTime dayOnly(QDate(2024, 3, 5), QTime(0, 0));
  // An empty expected text means the method returns an empty string for that driver, as the
  // DEFAULT dates, the SYBASE booleans and every value for an unknown or empty driver do.
  const struct {
    const char* driver;
    const char* withTime;
    const char* dayOnly;
    const char* yes;
    const char* no;
  } cases[] = {
      {"INTERBASE", "'03/05/2024 14:07:09'", "'03/05/2024'", "'T'", "'F'"},
      {"SQLSERVER", "'03/05/2024 14:07:09'", "'03/05/2024'", "'T'", "'F'"},
      {"ACCESS", "45356.5882986111", "45356.0000000000", "-1", "0"},
      {"SYBASE", "'2024-03-05 14:07:09'", "'2024-03-05 00:00:00'", "", ""},
      {"MYSQL", "'2024-03-05 14:07:09'", "'2024-03-05 00:00:00'", "'T'", "'F'"},
      {"ORACLE", "'05/03/24 14:07:09'", "'05/03/24'", "'T'", "'F'"},
      {"DEFAULT", "", "", "TRUE", "FALSE"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    Offline o(c.driver);
    // For 2024-03-05 14:07:09, INTERBASE and SQLSERVER put the month first, ORACLE the day and a
    // two-digit year, SYBASE and MYSQL the ISO order; only the last two keep 00:00:00 on a
    // day-only value.
    EXPECT_EQ(o.q.fecha_sql(withTime), QString(c.withTime)) << c.driver;
    EXPECT_EQ(o.q.fecha_sql(dayOnly), QString(c.dayOnly)) << c.driver;
    EXPECT_EQ(o.q.bool_sql(true), QString(c.yes)) << c.driver;
    EXPECT_EQ(o.q.bool_sql(false), QString(c.no)) << c.driver;
  }
  EXPECT_EQ(Offline("ACCESS").q.fecha_sql(QDateTime()), "0.0000000000");  // the empty date is day 0
}

TEST(QueryLiterals, YyyymmddTextsToDates) {
  EXPECT_EQ(TImpQuery::strYYYYMMDDtodate("20240301"), QDate(2024, 3, 1));
  // Only the first eight characters are read, so the trailing xyz is ignored.
  EXPECT_EQ(TImpQuery::strYYYYMMDDtodate("19991231xyz"), QDate(1999, 12, 31));
  // Bad input gives an invalid QDate, not an exception: too short, 30 February, month 13,
  // separators or letters.
  for (const char* bad : {"", "2024", "20240230", "2024-03-01", "abcdefgh", "20241301"})
    EXPECT_FALSE(TImpQuery::strYYYYMMDDtodate(bad).isValid()) << bad;
}

TEST(QueryGuard, OnlyAnUpdateWithoutTheWordWhereIsRefused) {
  const struct {
    const char* sql;
    bool passes;
  } cases[] = {
      {"update T set a=1\r\n", false},
      {"UpDaTe T set a=1", false},
      {" \t\r\nupdate T set a=1", false},
      {"update\r\nT set a=1", false},
      {"update T set nowhere=1 -- somewhere\r\n", false},
      {"update T set a=1\r\nwhere b=2\r\n", true},
      {"update T set a=1 where\tb=2", true},
      {"update T set a=1 WHERE\r\nb=2", true},
      {"delete from T\r\n", true},
      {"insert into T values (1)", true},
      {"updated_rows", true},
      {"", true},
  };
  // Only an UPDATE lacking WHERE as a word fails: case and leading whitespace are ignored, nowhere
  // and a comment's somewhere do not count, and updated_rows, DELETE, INSERT and empty text pass.
  for (const auto& c : cases) EXPECT_EQ(TImpQuery::tieneWhere(c.sql), c.passes) << c.sql;
}

TEST(QueryGuard, TableOfAStatement) {
  const struct {
    const char* sql;
    const char* table;
  } cases[] = {
      {"update dgi00002 set a=1 where b=2", "DGI00002"},
      {"  UPDATE\t\tDGI00002\r\nSET a=1", "DGI00002"},
      {"delete  from   dgi00016 where id=1", "DGI00016"},
      {"insert into TABLESUPDATE (tabla) values ('x')", "TABLESUPDATE"},
      {"select * from T", ""},
      {"", ""},
  };
  // The name after UPDATE, DELETE FROM or INSERT INTO comes back upper-cased, with any run of
  // spaces, tabs or line breaks allowed between words; SELECT and empty text give an empty name.
  for (const auto& c : cases) EXPECT_EQ(TImpQuery::DoyTablaSQL(c.sql), QString(c.table)) << c.sql;
}

TEST(QueryWebData, AnswerLoadsTypedRowsPositionedOnTheFirst) {
  const struct {
    const char* name;
    TFieldType type;
  } types[] = {
      {"ftString", ftString},   {"ftSmallint", ftInteger}, {"ftInteger", ftInteger}, {"ftWord", ftInteger},
      {"ftFloat", ftFloat},     {"ftCurrency", ftCurrency}, {"tDate", ftDate},       {"ftDate", ftUnknown},
      {"ftTime", ftTime},       {"ftDateTime", ftDateTime}, {"ftBlob", ftUnknown},
  };
  // ftSmallint and ftWord fold into ftInteger; tDate maps to ftDate while ftDate itself, like
  // ftBlob, gives ftUnknown.
  for (const auto& t : types) EXPECT_EQ(TImpQuery::DoyTipoCampo(t.name), t.type) << t.name;

  Offline o;
  // Each field takes a name, a type and an optional size; each row lists its columns by name, so
  // the second row gives only codigo.
  o.q.CargoDatosWeb(R"(<Respuesta>
  <Fields>
    <Field><FieldName>codigo</FieldName><FieldType>ftInteger</FieldType><FieldSize>0</FieldSize></Field>
    <Field><FieldName>nombre</FieldName><FieldType>ftString</FieldType><FieldSize>40</FieldSize></Field>
    <Field><FieldName>monto</FieldName><FieldType>ftCurrency</FieldType></Field>
    <Field><FieldName>fecha</FieldName><FieldType>tDate</FieldType></Field>
    <Field><FieldName>raro</FieldName><FieldType>ftVarBytes</FieldType></Field>
  </Fields>
  <Data>
    <Row><Col><FieldName>codigo</FieldName><FieldValue>7</FieldValue></Col>
         <Col><FieldName>nombre</FieldName><FieldValue> Peña </FieldValue></Col>
         <Col><FieldName>monto</FieldName><FieldValue>-12.75</FieldValue></Col>
         <Col><FieldName>fecha</FieldName><FieldValue>20240301</FieldValue></Col>
         <Col><FieldName>raro</FieldName><FieldValue>abc</FieldValue></Col></Row>
    <Row><Col><FieldName>codigo</FieldName><FieldValue>8</FieldValue></Col></Row>
  </Data>
</Respuesta>)");
  ASSERT_TRUE(o.q.Active());
  EXPECT_EQ(o.q.RecordCount(), 2);
  EXPECT_EQ(o.q.FieldDefs().at(1).Size, 40);
  // Lookup by name ignores letter case.
  EXPECT_EQ(o.q.FieldByName("CODIGO").AsInteger(), 7);
  // The spaces around Peña are trimmed on load.
  EXPECT_EQ(o.q.FieldByName("nombre").AsString(), "Peña");
  EXPECT_DOUBLE_EQ(o.q.FieldByName("monto").AsFloat(), -12.75);
  EXPECT_EQ(o.q.FieldByName("fecha").AsDate(), QDate(2024, 3, 1));
  EXPECT_EQ(o.q.FieldByName("raro").AsString(), "abc");  // an unknown type is kept as text
  o.q.Next();
  EXPECT_EQ(o.q.FieldByName("codigo").AsInteger(), 8);
  // A column missing from a row reads as empty text.
  EXPECT_EQ(o.q.FieldByName("nombre").AsString(), "");
  o.q.Next();
  EXPECT_TRUE(o.q.Eof());

  TMemTable copy;
  // The copy starts on its first record even though the source stands at Eof.
  o.q.copio_a_memTable(copy);
  EXPECT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), 2);
  EXPECT_EQ(copy.FieldByName("codigo").AsInteger(), 7);

  EXPECT_THROW(o.q.CargoDatosWeb(""), EDatabaseError);
  EXPECT_THROW(o.q.CargoDatosWeb("<a><b>"), EDatabaseError);
  // Only the tag names Fields, Data, FieldName and FieldValue are checked here, and a value naming
  // a column absent from Fields raises EFieldNotFound.
  EXPECT_THROW(o.q.CargoDatosWeb("<r><Fields/><Data><Row><C><FieldName>x</FieldName></C></Row></Data></r>"),
               EFieldNotFound);
}

TEST(QueryWebData, WithoutTransportOpenAndExecRaise) {
  DBConn conn;
  TDBParameters p;
  p.Tipo = BdWebData;
  // A web-data connection without a transport fails to connect; Open and ExecSQL then raise, while
  // ProximoCodigoNombre answers 0.
  EXPECT_FALSE(conn.Connect(p));
  TImpQuery q(conn);
  q.SQL() << "select * from T";
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  EXPECT_EQ(q.ProximoCodigoNombre("T", "id", 0), 0);
}

TEST(QueryFields, DbfCutsNamesToTenCharacters) {
  Offline o;
  o.q.CargoDatosWeb(
      "<r><Fields><F><FieldName>descripcio</FieldName><FieldType>ftString</FieldType></F></Fields>"
      "<Data><R><C><FieldName>descripcio</FieldName><FieldValue>x</FieldValue></C></R></Data></r>");
  EXPECT_THROW(o.q.FieldByName("descripcion_larga"), EFieldNotFound);
  o.q.setDriver("DBF");
  // Under DBF a name is cut to ten characters, descripcion_larga to descripcio, before lookup.
  EXPECT_EQ(o.q.FieldName("descripcion_larga"), "descripcio");
  EXPECT_EQ(o.q.FieldByName("descripcion_larga").AsString(), "x");
}

TEST(QueryFields, ConversionsOfStoredValues) {
  // The field's type is ftUnknown, so each conversion depends only on the stored value.
  const auto field = [](const QVariant& v) { return TField(TFieldDef{"f", ftUnknown, 0}, v); };
  EXPECT_EQ(field(QString(" 12 ")).AsInteger(), 12);
  EXPECT_EQ(field(QString("")).AsInteger(), 0);
  EXPECT_THROW(field(QString("12abc")).AsInteger(), EConvertError);
  EXPECT_THROW(field(QString("x")).AsFloat(), EConvertError);
  EXPECT_DOUBLE_EQ(field(QString("1234.5")).AsFloat(), 1234.5);
  // Rounding sends halves to the even neighbour: 2.5 to 2, 3.5 to 4.
  EXPECT_EQ(field(2.5).AsInteger(), 2);  // halves to even
  EXPECT_EQ(field(3.5).AsInteger(), 4);
  // The sum prints as 0.3 rather than its full binary expansion.
  EXPECT_EQ(field(0.1 + 0.2).AsString(), "0.3");
  EXPECT_EQ(field(qlonglong(5000000000LL)).AsLargeInt(), 5000000000LL);
  // Beyond the range asked for: an error, never another number.
  for (const QVariant& v : {QVariant(qlonglong(4294967301LL)), QVariant(QString("4294967301")),
                            QVariant(qlonglong(-2147483649LL)), QVariant(4294967301.0), QVariant(1e30)})
    EXPECT_THROW(field(v).AsInteger(), EConvertError) << v.toString().toStdString();
  // One past the largest qint64, a value far below the smallest, and NaN all raise.
  for (const QVariant& v : {QVariant(1e30), QVariant(-1e19), QVariant(std::nan("")), QVariant(qulonglong(1) << 63)})
    EXPECT_THROW(field(v).AsLargeInt(), EConvertError) << v.toString().toStdString();
  EXPECT_EQ(field(QString("2147483647")).AsInteger(), 2147483647);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(field(-2147483648.0).AsInteger(), -2147483647 - 1);
  // Dates read as text put the day first, then month and year.
  EXPECT_EQ(field(QDate(2024, 3, 1)).AsString(), "01/03/2024");
  EXPECT_EQ(field(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 0))).AsString(), "01/03/2024 09:05:00");
  EXPECT_EQ(field(QString("2024-03-01 09:05:00")).AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(9, 5)));
  EXPECT_THROW(field(QString("ayer")).AsDateTime(), EConvertError);
  // Besides the strings listed, a null value reads false.
  for (const char* yes : {"T", "true", "S", "1", "-1"}) EXPECT_TRUE(field(QString(yes)).AsBoolean()) << yes;
  for (const char* no : {"F", "N", "0", ""}) EXPECT_FALSE(field(QString(no)).AsBoolean()) << no;
  EXPECT_FALSE(field(QVariant()).AsBoolean());
  EXPECT_EQ(field(QVariant()).AsString(), "");
}
