// The locale decides the separators of every number of the printed CFE: in
// the datasets and on the page, line amounts and totals alike.

#include "SampleCfe.h"
#include "reports/PdfEFact.h"
#include "reports/ReportFormats.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Separadores holds one locale name and the decimal and thousands separators expected from its
// format settings; the name is read as Latin-1 and handed to QLocale.
struct Separadores {
  const char* locale;
  char16_t decimal;
  char16_t miles;
};

class LocaleSettings : public ::testing::TestWithParam<Separadores> {};

// Only the separators are expected to change with the locale; the short date pattern is expected
// to be dd/MM/yyyy in every case, en_US included.
TEST_P(LocaleSettings, NumberSettingsAreTheLocales) {
  const rptfmt::TFormatSettings fs = rptfmt::FormatSettingsFor(QLocale(QString::fromLatin1(GetParam().locale)));
  EXPECT_EQ(fs.DecimalSeparator, QChar(GetParam().decimal));
  EXPECT_EQ(fs.ThousandSeparator, QChar(GetParam().miles));
  EXPECT_EQ(fs.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
}

// "C" and en_US expect a point for decimals and a comma for thousands; es_UY and de_DE expect the
// reverse.
INSTANTIATE_TEST_SUITE_P(Locales, LocaleSettings,
                         ::testing::Values(Separadores{"C", u'.', u','}, Separadores{"es_UY", u',', u'.'},
                                           Separadores{"en_US", u'.', u','}, Separadores{"de_DE", u',', u'.'}));

// Impreso holds the expected texts for one locale: the header TOTAL, the third line's quantity,
// nine texts that must all be on the page, the discount amount that must appear exactly once, and
// a line amount in the other locale's writing that must not appear at all.
struct Impreso {
  const char* locale;
  const char* total;      // header dataset
  const char* cantidad;   // CANTIDADDOS
  // The array size fixes the count, so each instantiation lists exactly nine texts.
  const char* pagina[9];  // on the page, every number in the locale's own writing
  const char* descuento;  // the global discount's amount, printed once
  const char* ajeno;      // a line amount as the other writing would print it: nowhere
};

// The test assigns the process-wide settings returned by rptfmt::FormatSettings(), so the fixture
// saves them before each case and puts them back after; otherwise later tests would run under the
// last locale set here.
class PrintedCfeLocale : public ::testing::TestWithParam<Impreso> {
 protected:
  void SetUp() override { saved_ = rptfmt::FormatSettings(); }
  void TearDown() override { rptfmt::FormatSettings() = saved_; }
  rptfmt::TFormatSettings saved_;
};

TEST_P(PrintedCfeLocale, SeparatorsInTheDatasetsAndOnThePage) {
  const Impreso& c = GetParam();
  // The settings are switched before the CFE is filled and printed, so every number formatted
  // during printing uses this locale's separators.
  rptfmt::FormatSettings() = rptfmt::FormatSettingsFor(QLocale(QString::fromLatin1(c.locale)));
  _PdfEFact pdf;
  samplecfe::fill(pdf, testenv::readFile(testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3")), QImage());
  // Index 2 is the third line; 10.5 gives it a fractional quantity, which shows the decimal
  // separator in CANTIDADDOS: "10.50" under C, "10,50" under es_UY.
  pdf.Lineas.get_item(2).Cantidad = 10.5;
  pdf.Lineas.get_item(2).Iva = 10.5;
  pdf.TC = 38.5;
  // 12345.6 is large enough to need a thousands separator as well, giving "12,345.60" under C and
  // "12.345,60" under es_UY.
  pdf.TOTAL = 12345.6;
  pdf.TASAIVAMIN = 10.5;
  // As the print step writes them.
  pdf.Descuentos = rptfmt::FormatFloat(QStringLiteral("#,##0.00"), 170);
  // Both strings are formatted under the settings just set, so the page must show "-170.00" under
  // C and "-170,00" under es_UY.
  pdf.Recargos = rptfmt::FormatFloat(QStringLiteral("#,##0.00"), 0);
  pdf.TipoDocReceptor = QStringLiteral("CONSUMO FINAL");
  pdf.RutReceptor = QStringLiteral("C.I. : 12345672");
  pdf.TDESCREC1 = QStringLiteral("Desc.");
  pdf.DDESCREC1 = QStringLiteral("Pronto pago");
  pdf.IDescRec1 = 3;
  // Both fields get the same amount, yet the page must show it only once.
  pdf.VDESCREC1 = pdf.MDESCREC1 = 1234.5;
  const QString path = testenv::tempDir() + QStringLiteral("/doc.pdf");
  ASSERT_TRUE(pdf.armo_pdfX(path, false));

  // get_DataSetName returns null for a name it does not hold, so the ASSERT stops the test before
  // either pointer is used.
  const TReportDataSet* cab = pdf.ReporteFr3Efact().DataSets.get_DataSetName(QStringLiteral("XMLCABEZAL"));
  const TReportDataSet* lin = pdf.ReporteFr3Efact().DataSets.get_DataSetName(QStringLiteral("XMLLINEAS"));
  ASSERT_TRUE(cab && lin);
  auto cabezal = [&](const char* f) {
    return cab->Records.get_item(0).Data.Get_DataFormatted(QLatin1String(f)).toStdString();
  };
  auto linea = [&](int i, const char* f) {
    return lin->Records.get_item(i).Data.Get_DataFormatted(QLatin1String(f)).toStdString();
  };
  EXPECT_EQ(cabezal("TOTAL"), c.total);
  // Fixed-point texts are the same on every machine; the template formats them.
  EXPECT_EQ(cabezal("TIPOCAMBIO"), "38.500");
  // The line total is right-aligned in 15 characters: eight spaces, then the seven of "2500.00",
  // with a point whatever the locale.
  EXPECT_EQ(linea(0, "TOTAL_LINEA"), "        2500.00");
  EXPECT_EQ(linea(2, "CANTIDADDOS"), c.cantidad);
  EXPECT_EQ(linea(2, "IVA"), "10.50");

  const auto pages = pdfprobe::read(path);
  ASSERT_EQ(pages.size(), 1u);
  const QString text = pages[0].text();
  for (const char* shown : c.pagina)
    EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
  // count() checks the exact number of occurrences on the page, so printing the amount twice fails
  // as surely as not printing it.
  EXPECT_EQ(pages[0].count(QString::fromLatin1(c.descuento)), 1) << text.toStdString();
  EXPECT_FALSE(text.contains(QString::fromLatin1(c.ajeno))) << text.toStdString();
}

// The test names come from the locale strings, giving PrintedCfeLocale/Locales.C and .es_UY.
INSTANTIATE_TEST_SUITE_P(Locales, PrintedCfeLocale,
                         ::testing::Values(Impreso{"C",
                                                   "12,345.60",
                                                   "10.50",
                                                   {"TOTAL UYU 12,345.60", "2,500.00", "850.00", "-170.00",
                                                    "10.50 % 2,100.00", "IVA tasa mínima 10.50 %", "38.500",
                                                    "Efectivo 1 2,000.00", "CONSUMO FINAL C.I.: 12345672"},
                                                   "1,234.50",
                                                   "3.230,00"},
                                           Impreso{"es_UY",
                                                   "12.345,60",
                                                   "10,50",
                                                   {"TOTAL UYU 12.345,60", "2.500,00", "850,00", "-170,00",
                                                    "10,50 % 2.100,00", "IVA tasa mínima 10,50 %", "38,500",
                                                    "Efectivo 1 2.000,00", "CONSUMO FINAL C.I.: 12345672"},
                                                   "1.234,50",
                                                   "3230.00"}),
                         [](const auto& i) { return std::string(i.param.locale); });

}  // namespace
