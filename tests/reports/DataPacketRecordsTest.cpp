// Building a dataset's rows from records filled in different ways (values in
// another order, names in other case, repeated or missing), and reading the
// leading number of a value with each locale's separators.

#include "reports/MorlaNextPrintData.h"
#include "reports/ReportFormats.h"
#include "reports/ReporteFr3.h"
#include "support/TestEnv.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// Each record's entries as (name, value), in the order they were added.
using Entries = std::vector<std::pair<const char*, const char*>>;

TEST(DataPacketRecords, EachFieldTakesTheLastValueOfItsNameWhateverTheRecordsOrder) {
  TReportDataSet ds;
  ds.DataSetName = QStringLiteral("DS");
  for (const char* f : {"A", "B", "C"}) ds.AddField(QString::fromLatin1(f)).FieldType = ftString;
  const std::vector<Entries> records = {
      {{"A", "a1"}, {"B", "b1"}, {"C", "c1"}},              // the fields' order
      {{"C", "c2"}, {"A", "a2"}, {"B", "b2"}},              // another order
      {{"C", "c3"}, {"A", "a3"}, {"B", "b3"}},              // the same other order
      {{"c", "c4"}, {"a", "a4"}, {"b", "b4"}},              // names in lower case
      {{"A", "old"}, {"B", "b5"}, {"A", "a5"}, {"C", "c5"}},  // a name twice: the last counts
      {{"B", "b6"}},                                        // values missing
      {{"A", "a7"}, {"B", "b7"}, {"C", "c7"}, {"X", "x7"}},  // a value of no field
      {{"C", "c8"}, {"A", "a8"}, {"B", "b8"}},              // the other order again
  };
  for (const Entries& entries : records) {
    TReportRecord& r = ds.Records.add();
    for (const auto& [name, value] : entries) {
      TReportDataSetsDatum& d = r.Data.add();
      d.Field = QString::fromLatin1(name);
      d.ValueStr = QString::fromLatin1(value);
    }
  }
  ds.BuildDataPacket(QString(), true, false);

  const QList<QStringList> expected = {
      {"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}, {"a4", "b4", "c4"},
      {"a5", "b5", "c5"}, {"", "b6", ""},     {"a7", "b7", "c7"}, {"a8", "b8", "c8"},
  };
  ASSERT_NE(ds.ClientDataSet, nullptr);
  EXPECT_EQ(ds.ClientDataSet->Rows, expected);
  // The shown value is kept with the entry each field took.
  EXPECT_EQ(ds.Records.get_item(4).Data.get_item(0).ValueFormatted, QString());
  EXPECT_EQ(ds.Records.get_item(4).Data.get_item(2).ValueFormatted, QStringLiteral("a5"));
  EXPECT_EQ(ds.Records.get_item(1).Data.get_item(0).ValueFormatted, QStringLiteral("c2"));
}

struct NamePair {
  const char* field;
  const char* value;  // the name a value is added under
  bool same;
};

class FieldNames : public ::testing::TestWithParam<NamePair> {};

TEST_P(FieldNames, AValueFindsItsFieldIgnoringCaseOnly) {
  const NamePair& c = GetParam();
  TReportDataSet ds;
  ds.DataSetName = QStringLiteral("DS");
  ds.AddField(QString::fromUtf8(c.field));
  ds.AddRecord();
  ds.AddData(QString::fromUtf8(c.value), QStringLiteral("v"), 0);
  EXPECT_EQ(ds.Fields.count(), c.same ? 1 : 2);
  EXPECT_EQ(ds.Get_Field(QString::fromUtf8(c.value)) == &ds.Fields.get_item(0), c.same);
  EXPECT_EQ(ds.Records.get_item(0).GetValue(QString::fromUtf8(c.field)), c.same ? QStringLiteral("v") : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FieldNames,
    ::testing::Values(NamePair{"TOTAL", "TOTAL", true}, NamePair{"Total_Linea", "TOTAL_LINEA", true},
                      NamePair{"total", "TOTAL", true}, NamePair{"TOTAL", "TOTAL1", false},
                      NamePair{"TOTALA", "TOTALB", false}, NamePair{"A[", "A{", false}, NamePair{"A@", "A`", false},
                      NamePair{"A^", "A~", false}, NamePair{"Z", "z", true}, NamePair{"PERÍODO", "período", true},
                      NamePair{"AÑO", "año", true}, NamePair{"AÑO", "ANO", false}, NamePair{"ÀB", "àc", false}));

// Names that the datapacket folds alike still read back as separate fields,
// each with its own value, from the datapacket and from the rowset file.
TEST(DataPacketRecords, FieldsWhoseNamesFoldAlikeReadBackWithTheirOwnValues) {
  TReportDataSet ds;
  ds.DataSetName = QStringLiteral("DS");
  const QStringList names = {QStringLiteral("AÑO"), QStringLiteral("ANO"), QStringLiteral("ANO_1")};
  const QStringList values = {QStringLiteral("2025"), QStringLiteral("uno"), QStringLiteral("& <dos>")};
  for (const QString& n : names) ds.AddField(n).FieldType = ftString;
  ds.AddRecord();
  for (int i = 0; i < names.size(); ++i) ds.AddData(names[i], values[i], 0);
  ds.BuildDataPacket(testenv::tempDir() + u'/', false);

  for (const TTablaDatos& t : {Leo_DataPacket(ds.Data), Leo_Rowset_Xml(ds.FFileName)}) {
    EXPECT_EQ(t.campos.size(), names.size());
    EXPECT_EQ(QSet<QString>(t.campos.cbegin(), t.campos.cend()).size(), names.size())
        << t.campos.join(u',').toStdString();
    EXPECT_TRUE(t.campos.contains(QStringLiteral("ANO")));
    EXPECT_EQ(t.filas, QList<QStringList>{values});
  }
}

struct Leading {
  const char* text;
  QChar decimal;
  QChar thousands;
  const char* number;  // what is read, as Qt reads a plain number
};

class LeadingFloatRead : public ::testing::TestWithParam<Leading> {};

TEST_P(LeadingFloatRead, GivesTheSameDoubleAsQtReadingTheNumber) {
  const Leading& c = GetParam();
  rptfmt::TFormatSettings fs;
  fs.DecimalSeparator = c.decimal;
  fs.ThousandSeparator = c.thousands;
  const double got = rptfmt::LeadingFloat(QString::fromUtf8(c.text), fs);
  const double want = QString::fromLatin1(c.number).toDouble();
  // Bit for bit: a value printed with its decimals must not move by one in the last place.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << c.text << " gave " << got;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingFloatRead,
    ::testing::Values(Leading{"1234.567", u'.', u',', "1234.567"}, Leading{"  -0.1  ", u'.', u',', "-0.1"},
                      Leading{"+2.675", u'.', u',', "2.675"}, Leading{"1,234,567.891", u'.', u',', "1234567.891"},
                      Leading{"1.234,56", u',', u'.', "1234.56"}, Leading{"-0,30000000000000004441", u',', u'.',
                                                                          "-0.30000000000000004441"},
                      Leading{"1,23", u'.', u',', "1"}, Leading{"7,", u',', u'.', "7"},
                      Leading{"7.25 kg", u'.', u',', "7.25"}, Leading{"abc", u'.', u',', "0"},
                      Leading{"-", u'.', u',', "0"}, Leading{".5", u'.', u',', ".5"},
                      Leading{"123456789012345678901234567890.123456789", u'.', u',',
                              "123456789012345678901234567890.123456789"},
                      Leading{"0.000000000000000000000000000001", u'.', u',', "0.000000000000000000000000000001"},
                      Leading{"9007199254740993", u'.', u',', "9007199254740993"}, Leading{"１２", u'.', u',', "0"}));

}  // namespace
