#include "cfe/efactura_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A text and whether the check accepts it.
struct Validez {
  const char* texto;
  bool valido;
};

template <std::size_t N>
void compruebo(bool (*check)(const QString&), const Validez (&cases)[N]) {
  for (const Validez& c : cases) EXPECT_EQ(check(QString::fromLatin1(c.texto)), c.valido) << c.texto;
}

}  // namespace

TEST(RutValido, Table) {
  const Validez cases[] = {
      {"219999830019", true},
      {"214844360018", true},
      {"219999830018", false},   // wrong check digit
      {"211000080010", true},    // remainder 0: check digit must be 0
      {"211000080011", false},
      {"211000060010", false},   // remainder 1: no check digit is valid
      {"211000060011", false},
      {"211000060019", false},
      {"2199998300190000", true},  // judged on the first twelve
      {"21999983001", false},      // too short
      {"", false},
      {"219999831019", false},  // digit 9 not zero
      {"219999830109", false},  // digit 10 not zero
      {"001234560010", false},  // starts with 00
      {"221234560010", false},  // starts with 22
      {"210000000010", false},  // digits 3 to 8 all zero
      {"21999983001X", false},  // the check digit must be a digit
      {"21555555001X", false},  // expected 0: a letter is no 0
      {"215555550010", true},
      {"000000000000", false},
      {"21999983 019", true},   // the blank counts as the required 0
  };
  compruebo(Rut_Valido, cases);
}

TEST(CIValida, Table) {
  const Validez cases[] = {
      {"1.234.567-2", true},
      {"12345672", true},
      {"1 234 567/2", true},
      {"1.234.567-3", false},
      {"12.345.678-3", true},  // millions and up count as one digit: 12 x 2 -> 4
      {"12.345.678-4", false},
      {"3.000.000-0", false},  // 3x2=6 -> check 4
      {"3.000.000-4", true},
      {"", false},
      {"-", false},
      {"7", false},  // a check digit and no number
      {"abc", false},
      {"1.2a4.567-2", false},
      {"1234567890123", false},  // does not fit the number range
      {"99999999999-1", false},
      {"5.000.000-0", true},
      {"5.000.000-X", false},  // the check digit must be a digit
      {"00000000", false},     // a card of zeros
      {"0-0", false},
      {"0.000.000-0", false},
  };
  compruebo(CI_Valida, cases);
  EXPECT_EQ(Digito_Verificador_CI("1234567"), 2);
  EXPECT_EQ(Digito_Verificador_CI("30000000"), 0);
  EXPECT_EQ(Digito_Verificador_CI(""), -1);
  EXPECT_EQ(Digito_Verificador_CI("2147483648"), -1);
}

TEST(TiposCFE, SetsCompareExactly) {
  using Test = bool (*)(const QString&);
  struct Case {
    const char* nombre;
    Test test;
    std::vector<const char*> si;
  };
  const Case cases[] = {
      {"Es_eTicket", Es_eTicket, {"101", "102", "103", "131", "132", "133"}},
      {"Es_eRemito", Es_eRemito, {"181", "281"}},
      {"Es_Exportacion", Es_Exportacion, {"121", "221", "122", "123"}},
      {"Es_eResguardo", Es_eResguardo, {"182", "282"}},
      {"Es_Remito_Exportacion", Es_Remito_Exportacion, {"124", "224"}},
      {"lleva_complemento", lleva_complemento, {"131", "132", "133", "141", "142", "143"}},
  };
  const char* todos[] = {"101", "102", "103", "111", "112", "113", "121", "122", "123", "124", "131", "132",
                         "133", "141", "142", "143", "181", "182", "221", "222", "223", "224", "281", "282",
                         "101 ", " 101", "F01", "C01", "", "1010"};
  for (const Case& c : cases) {
    for (const char* tipo : todos) {
      const bool esperado = std::find_if(c.si.begin(), c.si.end(), [&](const char* s) {
                              return QString::fromLatin1(s) == QString::fromLatin1(tipo);
                            }) != c.si.end();
      EXPECT_EQ(c.test(QString::fromLatin1(tipo)), esperado) << c.nombre << " '" << tipo << "'";
    }
  }
}

TEST(FormatosNumero, FixedDecimalsHalvesAwayFromZero) {
  struct Case {
    int decimales;
    double valor;
    const char* texto;
  };
  const Case cases[] = {
      {2, 0.125, "0.13"},       // an exact half goes up
      {2, 2.675, "2.67"},       // its binary value lies below the half
      {2, 1234.5, "1234.50"},
      {2, -1234.5, "-1234.50"},
      {2, -0.125, "-0.13"},     // away from zero on the negative side too
      {0, 2.5, "3"},
      {0, -2.5, "-3"},
      {6, 0.1, "0.100000"},
      {2, 1500, "1500.00"},
      {2, 0, "0.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Doy_Numero_Str(c.decimales, c.valor), QString::fromLatin1(c.texto)) << c.valor << " " << c.decimales;
  EXPECT_EQ(Doy_Cantidad_Str(1), "1.000");
  EXPECT_EQ(Doy_Cantidad_Str(0.0625), "0.063");
  EXPECT_EQ(Doy_Cantidad_Str(-2.5), "-2.500");
}

TEST(LimpioDocumento, LeadingDigitsAsNumber) {
  struct Case {
    const char* entrada;
    const char* salida;
  };
  const Case cases[] = {
      {"1.234.567-8", "12345678"}, {"00123", "123"}, {"12a34", "12"}, {"abc", "0"},
      {"", "0"},                   {"-.-", "0"},     {"123456789012345678901234", "123456789012345678901234"},
      {"1 234 567 2", "12345672"},  // every separator the card check accepts
      {"1/234/567-2", "12345672"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Limpio_Documento(QString::fromLatin1(c.entrada)), QString::fromLatin1(c.salida)) << c.entrada;
}
