#include "DocumentoConCalculos.h"
#include "DocumentoPrueba.h"

#include "cfe/efactura_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A document with calculators of its own, basic rate 22 and minimum rate 10.
struct DocumentoDePrueba : DocumentoConCalculos {
  DocumentoDePrueba() : DocumentoConCalculos("111") {
    doc.Tasa_basica_iva = Fixed4::fromRaw(220000);
    doc.Tasa_minima_iva = Fixed4::fromRaw(100000);
  }

  _ELinea& linea(int indicador, double monto) {
    _ELinea& l = doc.Lineas.add();
    l.Indicador_de_facturacion = indicador;
    l.Monto_Item = monto;
    return l;
  }

  _DescuentoRecargo& descuento(const char* tipoDescRec, int tipo, double valor, int indicador) {
    return ::descuento(doc, tipoDescRec, tipo, valor, indicador);
  }
};

// Amounts are compared as the CFE writes them: two decimals.
QString dos(double v) { return Doy_Numero_Str(2, v); }

}  // namespace

// A worked invoice, computed by hand (rates: basic 22 %, minimum 10 %; line
// amounts without VAT):
//   L1 exempt (1)           100.00
//   L2 minimum (2)           50.125  -> enters as 50.12: 5012.5 is an exact
//                                       tie, and the calculator rounds ties to even
//   L3 basic (3)            200.00 with a line discount of 20.00 included
//                                    -> the pass stores 180.00 in the line
//   L4 basic (3)            120.00 with a retention 2183110 of 8.40
//   L5 non-billable (6)      30.00
//   L6 non-billable neg (7)  10.00
//   global discount "D", percent 10 on indicator 3: 10 % of (180 + 120) = 30.00
// Totals:
//   MntNoGrv             = exempt                      = 100.00
//   MntNetoIVATasaBasica = 300.00 - 30.00              = 270.00
//   MntNetoIvaTasaMin    = 50.12
//   MntIVATasaBasica     = 22 % of 270.00              =  59.40
//   MntIVATasaMin        = 10 % of 50.12 = 5.012       ->  5.01
//   MntTotal             = 100 + 270 + 50.12 + 59.40 + 5.01 = 484.53
//   MontoNF              = 30.00 - 10.00               =  20.00
//   MntPagar             = 484.53 + 20.00              = 504.53
//   MntTotRetenido       = 8.40
//   Monto_Iva (base)     = 59.40 + 5.01                =  64.41
TEST(Totales, WorkedInvoiceByHand) {
  DocumentoDePrueba t;
  t.linea(1, 100.00);
  t.linea(2, 50.125);
  _ELinea& l3 = t.linea(3, 200.00);
  l3.monto_descuento = 20.00;
  l3.descuentaDescuentos = true;
  _ELinea& l4 = t.linea(3, 120.00);
  retencion(l4, "2183110", 7, 120, 8.40);
  t.linea(6, 30.00);
  t.linea(7, 10.00);
  _DescuentoRecargo& d = t.descuento("D", 2, 10, 3);

  for (int pasada = 1; pasada <= 2; ++pasada) {
    SCOPED_TRACE(pasada);  // a second pass must change nothing
    t.doc.calculo_totales_iva();
    const TCalculosDocumentoTrelvano& c = t.calc;
    EXPECT_DOUBLE_EQ(l3.Monto_Item, 180.00);
    EXPECT_DOUBLE_EQ(c.GetMontoIndicador(2), 50.12);
    EXPECT_DOUBLE_EQ(c.GetMontoIndicador(3), 300.00);
    EXPECT_DOUBLE_EQ(d.imponible, 300.00);
    EXPECT_DOUBLE_EQ(d.montoValor, 30.00);
    EXPECT_DOUBLE_EQ(c.Descuentos(), 30.00);

    EXPECT_EQ(dos(c.MntIvaEnSusp()), "0.00");
    EXPECT_EQ(dos(c.MntExpoyAsim()), "0.00");
    EXPECT_EQ(dos(c.MntNoGrv()), "100.00");
    EXPECT_EQ(dos(c.MntNetoIVATasaBasica()), "270.00");
    EXPECT_EQ(dos(c.MntNetoIvaTasaMin()), "50.12");
    EXPECT_EQ(dos(c.Tasa_Iva_Basico()), "22.00");
    EXPECT_EQ(dos(c.Tasa_Iva_Minimo()), "10.00");
    EXPECT_EQ(dos(c.MntIVATasaBasica()), "59.40");
    EXPECT_EQ(dos(c.MntIVATasaMin()), "5.01");
    EXPECT_EQ(dos(c.MntTotal()), "484.53");
    EXPECT_NEAR(c.MntTotal(), 484.53, 1e-9);
    EXPECT_EQ(dos(c.MntTotRetenido()), "8.40");
    EXPECT_EQ(dos(c.MontoNF()), "20.00");
    EXPECT_EQ(dos(c.MntPagar()), "504.53");
    EXPECT_NEAR(c.MntPagar(), 504.53, 1e-9);
    EXPECT_EQ(dos(c.Monto_Iva()), "64.41");

    ASSERT_EQ(t.doc.RetencionesPercepciones.Count(), 1);
    EXPECT_EQ(t.doc.RetencionesPercepciones.get_item(0).CodRet, "2183110");
    EXPECT_DOUBLE_EQ(t.doc.RetencionesPercepciones.get_item(0).ValRetPerc, 8.40);
    // The plain calculator is filled alike.
    EXPECT_DOUBLE_EQ(t.plano.GetMontoIndicador(3), 300.00);
    EXPECT_DOUBLE_EQ(t.plano.TotalRetenidoPercibido(), 8.40);
  }
}

TEST(Totales, LineAmountsEnterWithTwoDecimalsTiesToEven) {
  DocumentoDePrueba t;
  t.linea(3, 10.125);
  t.linea(2, 10.375);
  t.doc.calculo_totales_iva();
  EXPECT_DOUBLE_EQ(t.calc.GetMontoIndicador(3), 10.12);
  EXPECT_DOUBLE_EQ(t.calc.GetMontoIndicador(2), 10.38);
}

TEST(Totales, GrossAmountsIncludeVat) {
  struct Case {
    int brutos;
    const char* neto;
    const char* iva;
    const char* total;
  };
  const Case cases[] = {{1, "100.00", "22.00", "122.00"}, {0, "122.00", "26.84", "148.84"}};
  for (const Case& c : cases) {
    DocumentoDePrueba t;
    t.doc.Indic_Montos_Brutos = c.brutos;
    t.linea(3, 122.00);
    t.doc.calculo_totales_iva();
    EXPECT_EQ(dos(t.calc.MntNetoIVATasaBasica()), c.neto) << c.brutos;
    EXPECT_EQ(dos(t.calc.MntIVATasaBasica()), c.iva) << c.brutos;
    EXPECT_EQ(dos(t.calc.MntTotal()), c.total) << c.brutos;
  }
}

TEST(Totales, VatOfTheCfeRoundsHalvesAwayFromZero) {
  // 10 % of 0.25 is 0.025 whose double lies above the half: 0.03, while the
  // base calculator's ties-to-even product 2.5 gives 0.02.
  DocumentoDePrueba t;
  t.linea(2, 0.25);
  t.doc.calculo_totales_iva();
  EXPECT_EQ(dos(t.calc.MntIVATasaMin()), "0.03");
  EXPECT_EQ(dos(t.calc.Monto_Iva_Minimo()), "0.02");
}

TEST(Totales, DiscountsAndSurchargesFollowTheLines) {
  DocumentoDePrueba t;
  // Declared before the lines: a percentage still applies to the line total.
  _DescuentoRecargo& pct = t.descuento("D", 2, 10, 3);
  _DescuentoRecargo& rec = t.descuento("R", 1, 5, 3);
  _DescuentoRecargo& otro = t.descuento("X", 2, 50, 3);
  t.linea(3, 50);
  t.linea(3, 150);
  t.doc.calculo_totales_iva();
  EXPECT_EQ(dos(t.calc.Descuentos()), "20.00");
  EXPECT_EQ(dos(t.calc.Recargos()), "5.00");
  EXPECT_DOUBLE_EQ(pct.imponible, 200);
  EXPECT_DOUBLE_EQ(pct.montoValor, 20);
  EXPECT_DOUBLE_EQ(rec.imponible, 5);
  EXPECT_DOUBLE_EQ(rec.montoValor, 5);
  // Neither "D" nor "R": no total moves, but its amounts are worked out.
  EXPECT_DOUBLE_EQ(otro.imponible, 200);
  EXPECT_DOUBLE_EQ(otro.montoValor, 100);
  EXPECT_EQ(dos(t.calc.MntNetoIVATasaBasica()), "185.00");
}

TEST(Totales, RetentionsOfIndicatorNineCountNegative) {
  DocumentoDePrueba t;
  for (int indicador : {9, 3}) {
    _RetencPercep& r = t.linea(indicador, 0).Retenciones_Percepciones.add();
    r.CodRet = "A";
    r.ValRetPerc = indicador == 9 ? 12.5 : 2.00004;  // rounded to four decimals: 2.0000
  }
  t.doc.calculo_totales_iva();
  EXPECT_DOUBLE_EQ(t.calc.MntTotRetenido(), -10.5);
  ASSERT_EQ(t.doc.RetencionesPercepciones.Count(), 1);
  EXPECT_DOUBLE_EQ(t.doc.RetencionesPercepciones.get_item(0).ValRetPerc, -10.5);
}

TEST(Totales, NonBillableEntersOnlyTheAmountToPay) {
  DocumentoDePrueba t;
  t.linea(1, 40);
  t.linea(6, 25);
  t.linea(7, 5);
  t.doc.calculo_totales_iva();
  EXPECT_EQ(dos(t.calc.MntTotal()), "40.00");
  EXPECT_EQ(dos(t.calc.MontoNF()), "20.00");
  EXPECT_EQ(dos(t.calc.MntPagar()), "60.00");
  EXPECT_EQ(dos(t.calc.SubTotalNoFacturable()), "20.00");
  EXPECT_EQ(dos(t.calc.Total()), "40.00");  // Monto_Iva + nets (6 adds, 7 subtracts) - non-billable
}

TEST(Totales, EmptyDocumentIsAllZeroAndAPassForgetsTheLastDocument) {
  DocumentoDePrueba t;
  t.linea(3, 100);
  t.doc.calculo_totales_iva();
  EXPECT_GT(t.calc.MntTotal(), 0);
  t.doc.Lineas.Clear();
  t.doc.calculo_totales_iva();
  const TCalculosDocumentoTrelvano& c = t.calc;
  for (double v : {c.MntTotal(), c.MntPagar(), c.MntNoGrv(), c.MntIVATasaBasica(), c.MontoNF(), c.MntTotRetenido(),
                   c.Total(), c.TotalaPagar(), c.SubTotal(), c.Redondeo()})
    EXPECT_EQ(v, 0);
  EXPECT_FALSE(c.Va_iva_Basico());
}

// Each sum moves by whole cents, so that a total of many lines is the total
// the lines write, however large it grows within what a double carries
// exactly; one that grows past that, even on the way, is told, naming it.
TEST(Totales, SumsStayOnWholeCentsAndTellWhereTheyGrowPastWhatTheyCarry) {
  DocumentoDePrueba t;
  t.linea(3, 50000000000.00);
  _ELinea& retenida = t.linea(3, 0);
  retenida.Retenciones_Percepciones.add().CodRet = "2183110";
  retenida.Retenciones_Percepciones.get_item(0).ValRetPerc = 50000000000.00;
  t.descuento("D", 1, 50000000000.00, 1);
  for (int i = 0; i < 5000; ++i) {
    t.linea(3, 0.01);
    _RetencPercep& r = t.doc.Lineas.get_item(t.doc.Lineas.Count() - 1).Retenciones_Percepciones.add();
    r.CodRet = "2183110";
    r.ValRetPerc = 0.01;
    t.descuento("D", 1, 0.01, 1);
  }
  t.doc.calculo_totales_iva();
  EXPECT_EQ(dos(t.calc.MntNetoIVATasaBasica()), "50000000050.00");
  EXPECT_EQ(dos(t.calc.MntIVATasaBasica()), "11000000011.00");
  EXPECT_EQ(dos(t.calc.MntTotRetenido()), "50000000050.00");
  EXPECT_EQ(dos(t.doc.RetencionesPercepciones.get_item(0).ValRetPerc), "50000000050.00");
  EXPECT_EQ(dos(t.calc.Descuentos()), "50000000050.00");
  EXPECT_EQ(t.calc.FueraDeRango().toStdString(), "");

  struct {
    std::function<void(DocumentoDePrueba&)> prepara;
    const char* dice;
  } casos[] = {
      {[](DocumentoDePrueba& d) {
         for (double m : {60000000000.0, 60000000000.0, -60000000000.0}) d.linea(3, m);
       },
       "Indicador de facturacion 3: sus lineas llegan a 120000000000.00"},
      {[](DocumentoDePrueba& d) {
         d.linea(2, 1);
         d.descuento("D", 1, -99999999999.99, 2);
         d.descuento("D", 1, -0.01, 2);
       },
       "Indicador de facturacion 2: sus descuentos llegan a -100000000000.00"},
      {[](DocumentoDePrueba& d) {
         d.descuento("R", 1, 70000000000, 1);
         d.descuento("R", 1, 70000000000, 1);
       },
       "Indicador de facturacion 1: sus recargos llegan a 140000000000.00"},
      {[](DocumentoDePrueba& d) {
         for (int i = 0; i < 2; ++i) {
           _RetencPercep& r = d.linea(3, 1).Retenciones_Percepciones.add();
           r.CodRet = "2183114";
           r.ValRetPerc = 60000000000;
         }
       },
       "Retencion o percepcion 2183114: llega a 120000000000.00"},
      {[](DocumentoDePrueba& d) { d.linea(3, 99999999999.99); }, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.dice);
    DocumentoDePrueba d;
    c.prepara(d);
    d.doc.calculo_totales_iva();
    EXPECT_EQ(d.calc.FueraDeRango().toStdString(), c.dice);
    // A new pass starts over.
    d.doc.Lineas.Clear();
    d.doc.DescuentosRecargos.Clear();
    d.doc.calculo_totales_iva();
    EXPECT_EQ(d.calc.FueraDeRango().toStdString(), "");
  }
}

TEST(Totales, ProcessWideCalculatorIsTheDefault) {
  _EDocumento doc;
  EXPECT_EQ(&doc.Calculos_Trelvano(), &CalculosTrelvano());
  TCalculosDocumentoTrelvano propio;
  doc.setCalculos(nullptr, &propio);
  EXPECT_EQ(&doc.Calculos_Trelvano(), &propio);
  EXPECT_EQ(&doc.Calculos(), &CalculosDocumento());
}

TEST(ReceptorRule, Table) {
  struct Case {
    const char* tipo;
    const char* moneda;
    qint64 cambio;  // x 10000
    bool siempre;
    double minimo;
    bool envia;
  };
  // One basic-rate line of 100: MntTotal 122.00, Monto_Iva 22.00, so the
  // amount compared is 100.
  const Case cases[] = {
      {"111", "UYU", 0, false, 1e9, true},   // not an e-Ticket
      {"101", "UYU", 0, false, 100, true},   // equal to the minimum
      {"101", "UYU", 0, false, 100.01, false},
      {"101", "USD", 400000, false, 4000, true},  // 100 x 40
      {"101", "USD", 400000, false, 4000.5, false},
      {"101", "", 0, false, 1, false},  // no currency counts as foreign, rate 0
      {"101", "", 0, false, 0, true},
      {"101", "", 0, true, 1, true},
      {"F01", "UYU", 0, false, 1e9, true},  // an alias is not an e-Ticket
  };
  for (const Case& c : cases) {
    DocumentoDePrueba t;
    t.doc.TipoCFE = c.tipo;
    t.doc.Tipo_moneda = c.moneda;
    t.doc.Tipo_cambio = Fixed4::fromRaw(c.cambio);
    t.doc.Siempre_Envia_Receptor = c.siempre;
    t.linea(3, 100);
    t.doc.calculo_totales_iva();
    EXPECT_EQ(t.doc.hayQueEnviarReceptor(c.minimo), c.envia) << c.tipo << " " << c.moneda << " " << c.minimo;
  }
}

// The amount is compared in cents: lines of exempt 100.07 and basic-rate
// 32325.93 make 32426.00 without VAT, though their doubles add up to a hair
// below it.
TEST(ReceptorRule, ComparedInCentsAtExactlyTheMinimum) {
  struct Case {
    const char* moneda;
    qint64 cambio;  // x 10000
    double minimo;
    bool envia;
  };
  const Case cases[] = {
      {"UYU", 0, 32426, true},
      {"UYU", 0, 32426.01, false},
      {"USD", 15000, 48639, true},  // 32426.00 x 1.5
      {"USD", 15000, 48639.01, false},
  };
  for (const Case& c : cases) {
    DocumentoDePrueba t;
    t.doc.TipoCFE = "101";
    t.doc.Tipo_moneda = c.moneda;
    t.doc.Tipo_cambio = Fixed4::fromRaw(c.cambio);
    t.linea(1, 100.07);
    t.linea(3, 32325.93);
    t.doc.calculo_totales_iva();
    EXPECT_EQ(t.doc.hayQueEnviarReceptor(c.minimo), c.envia) << c.moneda << " " << c.minimo;
  }
}
