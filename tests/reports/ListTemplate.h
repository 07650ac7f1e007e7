#pragma once
// The list template of the report holder tests: one A4 page whose master-data
// band over `dataset` prints the field `field` in the memo "Nombre", followed
// by any `extraViews` of the band.

#include <QByteArray>

inline QByteArray listTemplate(const QByteArray& dataset, const QByteArray& field,
                               const QByteArray& extraViews = QByteArray()) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Top="40" Width="718" DataSetName=")" +
         dataset + R"(">
      <TfrxMemoView Name="Nombre" Left="0" Top="0" Width="400" Height="18" Font.Height="-13" Font.Name="Arial" Text="[)" +
         dataset + ".&#34;" + field + R"(&#34;]"/>
)" + extraViews + R"(    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";
}
