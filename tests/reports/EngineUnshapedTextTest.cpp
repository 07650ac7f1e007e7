// Memo text in the faces that stand in for Arial, Times New Roman and Courier
// New is laid out without shaping when it holds no combining marks or later
// characters. That holds only while shaping would give the same glyphs at the
// same places: checked here line by line, glyph by glyph, for texts, styles,
// alignments and wrapping widths as memos use them.

#include "reports/engine/FrRender.h"

#include <QGlyphRun>
#include <QImage>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// A run as compared: its glyphs and where they stand.
struct Run {
  QList<quint32> glyphs;
  QList<QPointF> positions;
  bool operator==(const Run&) const = default;
};

std::vector<std::vector<Run>> laidOut(const QFont& font, const QString& text, Qt::Alignment align, double width,
                                      QPaintDevice* device) {
  QTextLayout layout(text, font, device);
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(align);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  std::vector<std::vector<Run>> lines;
  for (int i = 0; i < layout.lineCount(); ++i) {
    std::vector<Run> runs;
    for (const QGlyphRun& r : layout.lineAt(i).glyphRuns()) runs.push_back({r.glyphIndexes(), r.positions()});
    lines.push_back(std::move(runs));
  }
  return lines;
}

TEST(EngineUnshapedText, LatinTextInTheLiberationFacesLaysOutAsShaped) {
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  const QStringList texts = {
      QStringLiteral("Item-001 Servicio de consultoría técnica - período marzo"),
      QStringLiteral("office affiliate fluffy ff fi fl ffi ffl Th ÆØÅ æøå ß"),
      QStringLiteral("AV WA To Ty Yo LT P. F, \"¿Qué?\" ¡Sí! «año»"),
      QStringLiteral("ÑANDÚ ñandú Çç Œœ Šš Žž Ÿ İı ŁłŐő ǅǆ ȘșȚț"),
      QStringLiteral("1.234.567,89  -0,01  12 %  US$ 1,220.00  (a) [b] {c} <d> ~^`´¨¸"),
      QStringLiteral("RUT 211234560018 · N° 123 · e-Factura A 0000123 · ½ ¼ ¾ ± × ÷ µ ¶ §"),
      QStringLiteral("palabra-larga-sin-espacios-que-no-cabe-en-la-columna-y-se-corta"),
  };
  for (const QString& text : texts)
    for (const QChar c : text) ASSERT_LT(c.unicode(), 0x300) << "only such text is laid out unshaped";
  for (const char* family : {"Arial", "Times New Roman", "Courier New"})
    for (int style = 0; style < 4; ++style) {
      fr::FontSpec spec;
      spec.family = QString::fromLatin1(family);
      spec.pointSize = style == 3 ? 7.5 : 9;
      spec.bold = style & 1;
      spec.italic = style & 2;
      const QFont shaped(fr::detail::qtFont(spec), &device);
      QFont unshaped = shaped;
      unshaped.setStyleStrategy(QFont::PreferNoShaping);
      for (const QString& text : texts)
        for (Qt::Alignment align : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify})
          for (double width : {60.0, 173.5, 2000.0})
            EXPECT_TRUE(laidOut(shaped, text, align, width, &device) == laidOut(unshaped, text, align, width, &device))
                << family << " style " << style << " align " << int(align) << " width " << width << ": "
                << text.toStdString();
    }
}

}  // namespace
