#include "common/Funciones.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {
struct RoundCase {
  double value;
  int decimals;
  double byProduct;  // Redondeo_Decimales: the double product, ties to even
  double byText;     // Redondeo_Str: 18-digit text, halves away from zero
  const char* text;  // FormatFixed
};
}  // namespace

// The two rules differ exactly where a decimal tie is, or is not, a binary one.
TEST(FuncionesNumeros, TheTwoRoundingRules) {
  const RoundCase cases[] = {
      {0.125, 2, 0.12, 0.13, "0.13"},       // exact binary tie
      {0.375, 2, 0.38, 0.38, "0.38"},
      {2.675, 2, 2.68, 2.67, "2.67"},       // product is exactly 267.5; the value lies below
      {1.005, 2, 1.00, 1.00, "1.00"},       // product just below 100.5
      {1.15, 1, 1.2, 1.1, "1.1"},
      {10.125, 2, 10.12, 10.13, "10.13"},
      {2.5, 0, 2, 3, "3"},
      {3.5, 0, 4, 4, "4"},
      {-2.5, 0, -2, -3, "-3"},
      {-0.125, 2, -0.12, -0.13, "-0.13"},
      {-2.675, 2, -2.68, -2.67, "-2.67"},
      {99.995, 2, 100.0, 100.0, "100.00"},  // carry into a new digit
      {123456789012.345, 2, 123456789012.34, 123456789012.35, "123456789012.35"},
      {1234567.895, 2, 1234567.9, 1234567.9, "1234567.90"},
      {1e20, 2, 1e20, 1e20, "100000000000000000000.00"},
      {-0.001, 2, -0.0, 0.0, "0.00"},       // no "-0.00"
      {0.00005, 4, 0.0, 0.0001, "0.0001"},  // 5.00000000000000024e-05 rounds up as text
      {0.0, 0, 0.0, 0.0, "0"},
      {7.0, 3, 7.0, 7.0, "7.000"},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals);
    EXPECT_EQ(Redondeo_Decimales(c.value, c.decimals), c.byProduct);
    EXPECT_EQ(Redondeo_Str(c.value, c.decimals), c.byText);
    EXPECT_EQ(FormatFixed(c.value, c.decimals), QString(c.text));
  }
}

TEST(FuncionesNumeros, RoundingOutsideTheUsualArguments) {
  // Decimals below 0 act as 0; more than 9 still round, more than 18 keep 18.
  EXPECT_EQ(Redondeo_Decimales(2.5, -3), 2.0);
  EXPECT_EQ(Redondeo_Str(2.5, -3), 3.0);
  EXPECT_EQ(Redondeo_Decimales(0.12345678901234, 12), 0.123456789012);
  EXPECT_EQ(FormatFixed(0.5, 40).size(), 20);  // "0." + 18 decimals
  // Values whose product leaves the double range come back unchanged.
  EXPECT_EQ(Redondeo_Decimales(1e307, 4), 1e307);
  EXPECT_TRUE(std::isnan(Redondeo_Decimales(std::nan(""), 2)));
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 2), "INF");
  EXPECT_EQ(FormatFixed(std::nan(""), 2), "NAN");
  EXPECT_EQ(FormatFixed(1.7976931348623157e308, 0).size(), 309);
}

TEST(FuncionesFechas, YYYYMMDDaFecha) {
  const struct {
    const char* text;
    QDate date;
  } cases[] = {
      {"20240305", QDate(2024, 3, 5)},
      {"20240229", QDate(2024, 2, 29)},
      {"20240230", QDate()},  // 30 February
      {"20230229", QDate()},
      {"20241301", QDate()},
      {"20240300", QDate()},
      {"00010101", QDate(1, 1, 1)},
      {"00000101", QDate()},
      {"2024030", QDate()},  // short
      {"", QDate()},
      {"2024-03-05", QDate()},
      {"2024 305", QDate()},
      {"20240305T101010", QDate(2024, 3, 5)},  // only the first eight characters count
  };
  for (const auto& c : cases) EXPECT_EQ(YYYYMMDDaFecha(c.text), c.date) << c.text;
}

TEST(FuncionesFechas, FormatoFechaAndIsoText) {
  EXPECT_EQ(Formato_Fecha("20240305", "dd/MM/yyyy"), "05/03/2024");
  EXPECT_EQ(Formato_Fecha("20240305", "yyyy-MM-dd"), "2024-03-05");
  EXPECT_EQ(Formato_Fecha("20240230", "dd/MM/yyyy"), "");
  EXPECT_EQ(Formato_Fecha("", "dd/MM/yyyy"), "");
  EXPECT_EQ(Formato_Fecha("2024", "dd/MM/yyyy"), "");
  EXPECT_EQ(Formato_Fecha("18991230", "dd/MM/yyyy"), "");  // day 0: no date
  EXPECT_EQ(Formato_Fecha("18991231", "dd/MM/yyyy"), "31/12/1899");

  EXPECT_EQ(Fecha_ISO_a_Texto("2024-03-05"), "05/03/2024");
  EXPECT_EQ(Fecha_ISO_a_Texto("2024-03-05T10:00:00"), "05/03/2024");
  EXPECT_EQ(Fecha_ISO_a_Texto("2024-3"), "/3/2024");  // no check, and no overrun
  EXPECT_EQ(Fecha_ISO_a_Texto(""), "//");
}
