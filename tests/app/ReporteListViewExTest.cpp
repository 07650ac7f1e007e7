// A report dataset filled from an extended list view: columns become fields
// named from their captions, items become records.

#include "ListViewExFixture.h"
#include "reports/ReporteFr3.h"

namespace {

TEST(ReporteListViewEx, ItemsBecomeRecordsAndEveryColumnNeedsItsSubItem) {
  auto list = listviewtest::makeList({ctString, ctString, ctString},
                                     {{"A-1", "15/03/2025", "100"}, {"B-2", "16/03/2025", "250"}});
  list->Columns()[1]->setCaption("Fecha / Hora");
  TReporteFr3 r;
  TReportDataSet& ds = r.DataSets.AddReportDataSet("LISTA");
  ds.AddDataFromListViewEx(*list);
  QStringList nombres;
  for (const TReportDataSetsField& f : ds.Fields) nombres << f.Field;
  EXPECT_EQ(nombres, QStringList({"C0", "Fecha___Hora", "C2"}));
  ASSERT_EQ(ds.Records.count(), 2);
  EXPECT_EQ(ds.Records.get_item(1).GetValue("C0"), "B-2");
  EXPECT_EQ(ds.Records.get_item(1).GetValue("C2"), "250");

  list->Items().Add()->setCaption("C-3");  // no sub-items
  EXPECT_THROW(ds.AddDataFromListViewEx(*list), EListError);
}

}  // namespace
