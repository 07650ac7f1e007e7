#include "common/Funciones_Xml.h"

#include <QDomDocument>
#include <gtest/gtest.h>
#include <limits>

namespace {

QDomDocument parse(const QString& xml) {
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(xml, false)) << xml.toStdString();  // namespace processing off
  return doc;
}

// <r><v>text</v></r> with the text set through the DOM, so any character fits.
QDomDocument withValue(const QString& text, const QString& name = "v") {
  QDomDocument doc;
  QDomElement r = doc.createElement("r");
  doc.appendChild(r);
  QDomElement v = doc.createElement(name);
  v.appendChild(doc.createTextNode(text));
  r.appendChild(v);
  return doc;
}

const char* kDoc =
    "<r xmlns:ns='urn:x'>"
    "<Nro> 1 </Nro><!--c--><ns:NRO>2</ns:NRO>"
    "<Sub><A>x</A></Sub>"
    "<Mixed>a<!--x-->b</Mixed>"
    "<Cd><![CDATA[<ok>]]></Cd>"
    "<ns:Fch>20240305</ns:Fch>"
    "</r>";

}  // namespace

TEST(FuncionesXml, BuscoNodoTakesTheLastMatchIgnoringPrefixAndCase) {
  const QDomDocument doc = parse(kDoc);
  const QDomElement r = doc.documentElement();
  const QDomNode n = Busco_Nodo(r, "nro");
  ASSERT_FALSE(n.isNull());
  EXPECT_EQ(n.nodeName(), "ns:NRO");
  EXPECT_TRUE(Busco_Nodo(r, "Missing").isNull());
  EXPECT_TRUE(Busco_Nodo(QDomNode(), "Nro").isNull());
  EXPECT_TRUE(Busco_Nodo(r, "ns:NRO").isNull());  // the name itself keeps its prefix
  EXPECT_TRUE(Busco_Nodo(r, "A").isNull());       // children only, not deeper
  EXPECT_TRUE(Busco_Nodo(r, "#comment").isComment());  // every kind of child node is visited
}

TEST(FuncionesXml, QuitoPrefijo) {
  const QString cases[][2] = {{"ns:Nro", "Nro"}, {"Nro", "Nro"}, {"a:b:c", "b"}, {":x", "x"}, {"x:", ""}};
  for (const auto& c : cases) EXPECT_EQ(Quito_Prefijo(c[0]), c[1]) << c[0].toStdString();
}

TEST(FuncionesXml, DoyValorNodoStrPrefersTheExactNameThenSearches) {
  const QDomDocument doc = parse(kDoc);
  const QDomElement r = doc.documentElement();
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "Nro"), "1");   // exact child, trimmed, though ns:NRO matches later
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "NRO"), "2");   // exact without the prefix
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "nro"), "2");   // through the search
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "ns:NRO"), "2");
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "Sub"), "");    // element content
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "Mixed"), "");  // a comment inside is not text alone
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "Cd"), "<ok>");
  EXPECT_EQ(Doy_Valor_Nodo_Str(r, "Missing"), "");
  EXPECT_EQ(Doy_Valor_Nodo_Str(QDomNode(), "Nro"), "");
}

TEST(FuncionesXml, DoyValorNodoIntReadsLikeTheOriginal) {
  const struct {
    QString text;
    int value;
  } cases[] = {
      {"42", 42},
      {"12abc", 12},
      {"-5.0", 5},  // partial: magnitude without the sign
      {"-5", -5},
      {"+8", 8},
      {" 7", 7},
      {"sin", 0},
      {"", 0},
      {"-", 0},
      {"$1F", 31},
      {"0x1f", 31},
      {"-0X10", -16},
      {"x10z", 16},
      {"<7>", 7},  // the cleaner drops the brackets
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int>::min()},
      {"2147483648", 0},  // outside 32 bits
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    const QDomDocument doc = withValue(c.text);
    EXPECT_EQ(Doy_Valor_Nodo_Int(doc.documentElement(), "v"), c.value) << c.text.toStdString();
  }
  EXPECT_EQ(Doy_Valor_Nodo_Int(withValue("5", "ns:V").documentElement(), "v"), 5);  // found by the search
}

TEST(FuncionesXml, DoyValorNodoFloatReadsDotDecimals) {
  const struct {
    QString text;
    double value;
  } cases[] = {
      {"12.50", 12.5}, {"-1.5e2", -150}, {"+.5", 0.5}, {" 3.25 ", 3.25}, {"", 0},
      {"1,5", 1},  // a partial value
      {"abc", 0}, {"inf", 0}, {"nan", 0}, {"1e-400", 0},
      {"1e999", std::numeric_limits<double>::max()},
      {"0.1", 0.1},
  };
  for (const auto& c : cases) {
    const QDomDocument doc = withValue(c.text);
    EXPECT_EQ(Doy_Valor_Nodo_Float(doc.documentElement(), "v"), c.value) << c.text.toStdString();
  }
}

TEST(FuncionesXml, DoyValorNodoFecha) {
  const struct {
    QString text, format;
    QDate date;
  } cases[] = {
      {"2024-03-05T10:20:30-03:00", "yyyy-MM-dd", QDate(2024, 3, 5)},
      {"2024-03-05T10:20:30-03:00", "dd/MM/yyyy", QDate()},
      {"2024/03/05", "yyyy/MM/dd", QDate(2024, 3, 5)},
      {"20240305", "yyyyMMdd", QDate(2024, 3, 5)},
      {"2024-02-30", "yyyy-MM-dd", QDate()},
      {"2024-3-5", "yyyy-MM-dd", QDate()},
      {"", "yyyy-MM-dd", QDate()},
  };
  for (const auto& c : cases) {
    const QDomDocument doc = withValue(c.text);
    EXPECT_EQ(Doy_Valor_Nodo_Fecha(doc.documentElement(), "v", c.format), c.date) << c.text.toStdString();
  }
  // Exact name only (with or without the prefix): no search ignoring case.
  const QDomDocument doc = parse(kDoc);
  EXPECT_EQ(Doy_Valor_Nodo_Fecha(doc.documentElement(), "Fch", "yyyyMMdd"), QDate(2024, 3, 5));
  EXPECT_EQ(Doy_Valor_Nodo_Fecha(doc.documentElement(), "fch", "yyyyMMdd"), QDate());
}
