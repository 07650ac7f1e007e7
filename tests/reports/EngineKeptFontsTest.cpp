// What a thread keeps between documents (the fonts' subset programs, the laid
// out texts) never changes a document: documents alternating their texts, and
// the same document made on another thread, give the same bytes, and each
// shows its own text.

#include "EngineTestUtil.h"

#include <QBuffer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QByteArray kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="Lineas" Height="20" Top="0" Width="718" DataSetName="D">
      <TfrxMemoView Name="Texto" Left="0" Top="0" Width="500" Height="18" Font.Height="-13" Font.Name="Arial" Text="[D.&#34;TEXTO&#34;]"/>
      <TfrxMemoView Name="Nota" Left="500" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" Font.Style="1" Text="[D.&#34;NOTA&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";

QByteArray pdfOf(const QList<QStringList>& rows) {
  fr::Report report;
  report.setTemplate(fr::Template::fromBytes(kTemplate));
  report.setDataset(QStringLiteral("D"), {QStringLiteral("TEXTO"), QStringLiteral("NOTA")}, rows);
  report.prepare();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(report.exportPdf(buffer));
  return out;
}

QString textOf(const QByteArray& pdf) {
  const QString path = testenv::tempDir() + QStringLiteral("/kept.pdf");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return {};
  f.close();
  const auto pages = pdfprobe::read(path);
  return pages.size() == 1 ? pages[0].text() : QString();
}

TEST(EngineKeptFonts, AlternatingDocumentsKeepTheirOwnGlyphsAndBytes) {
  const QList<QStringList> first = {{QStringLiteral("Factura de prueba"), QStringLiteral("ABC 123")}};
  const QList<QStringList> second = {{QStringLiteral("Ñandú, pingüino y cóndor"), QStringLiteral("XYZ 789")},
                                     {QStringLiteral("Zapallo"), QStringLiteral("QWERTY")}};
  const QByteArray a1 = pdfOf(first);
  const QByteArray b1 = pdfOf(second);
  const QByteArray a2 = pdfOf(first);
  const QByteArray b2 = pdfOf(second);
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(textOf(a2), QStringLiteral("Factura de prueba ABC 123"));
  EXPECT_EQ(textOf(b2), QStringLiteral("Ñandú, pingüino y cóndor XYZ 789 Zapallo QWERTY"));

  // A thread that kept nothing yet makes the same bytes.
  QByteArray other;
  std::unique_ptr<QThread> thread(QThread::create([&] { other = pdfOf(second); }));
  thread->start();
  ASSERT_TRUE(thread->wait(60000));
  EXPECT_EQ(other, b1);
}

}  // namespace
