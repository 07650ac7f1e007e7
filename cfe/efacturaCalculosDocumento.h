#pragma once
// Totals of a CFE: accumulators per billing indicator and per retention code,
// and every total computed from them when it is read.

#include "cfe/efactura_coleccion.h"

#include <QString>

#include <functional>

class TCalculosIndicador {
 public:
  int IndicadorFacturacion = 0;
  double tasa = 0;  // VAT rate in percent
  double Monto = 0;
  double Descuentos = 0;
  double Recargos = 0;

  double getMontoNeto() const { return Monto - Descuentos + Recargos; }
  double getMontoNeto(double valor) const { return valor - Descuentos + Recargos; }
};

class TCalculosIndicadores : public TColeccion<TCalculosIndicador> {
 public:
  // The first entry of that indicator, added with zeros when missing.
  TCalculosIndicador& get_indicador(int indicador);
  // Reading never adds: a missing indicator reads as zeros.
  const TCalculosIndicador* busco(int indicador) const;
};

class TCalculosRetencion {
 public:
  QString CodigoRetencion;
  double Monto = 0;
};

class TCalculosRetenciones : public TColeccion<TCalculosRetencion> {
 public:
  TCalculosRetencion& get_indicador(const QString& codigoRetencion);
};

class TCalculosDocumento {
 public:
  TCalculosDocumento() = default;
  TCalculosDocumento(const TCalculosDocumento&) = delete;
  TCalculosDocumento& operator=(const TCalculosDocumento&) = delete;

  // Empties the accumulators; the rates, the gross flag and the kind stay.
  void inicializo();

  void AddItem(int IndicadorFacturacion, double Monto);
  // Tipo 2: Valor is a percent of the indicator's line total.
  void AddDescuento(int IndicadorFacturacion, int Tipo, double Valor);
  void AddRecargo(int IndicadorFacturacion, int Tipo, double Valor);
  void AddRetencionPercepcion(const QString& Codigo, double Valor);

  // The first sum that grew, on the way, past what a double carries exactly
  // (kDecimalesMonto kept), and what it reached ("Indicador de facturacion 3:
  // sus lineas llegan a 120000000000.00"); empty while every sum stayed
  // within. Every sum moves by whole cents, so that below that bound it is
  // the exact total of what it adds.
  const QString& FueraDeRango() const { return fFueraDeRango; }

  double GetMontoIndicador(int IndicadorFacturacion) const;
  double GetMontoNetoIndicador(int IndicadorFacturacion) const;
  double GetMontoIndicadorNeto(int IndicadorFacturacion, double tasa) const;

  const TCalculosIndicadores& Indicadores() const { return fIndicadores; }
  const TCalculosRetenciones& RetencionesPercepciones() const { return fRetenciones; }

  const QString& TipoCfe() const { return fTipoCfe; }
  void setTipoCfe(const QString& v) { fTipoCfe = v; }
  int Indicador_Montos_Brutos() const { return fIndicador_Montos_Brutos; }
  void setIndicador_Montos_Brutos(int v) { fIndicador_Montos_Brutos = v; }
  double Tasa_Iva_Minimo() const { return fTasa_Iva_Minimo; }
  void setTasa_Iva_Minimo(double v) { fTasa_Iva_Minimo = v; }
  double Tasa_Iva_Basico() const { return fTasa_Iva_Basico; }
  void setTasa_Iva_Basico(double v) { fTasa_Iva_Basico = v; }
  bool Redondear() const { return fRedondear; }
  void setRedondear(bool v) { fRedondear = v; }

  bool Va_iva_Basico() const;
  bool Va_iva_Minimo() const;
  double SubTotalGravadoIvaBasico() const;
  double SubTotalGravadoIvaBasicoDGI() const;
  double SubTotalGravadoIvaMinimo() const;
  double SubTotalGravadoIvaMinimoDGI() const;
  double SubTotalGravado() const;
  double SubTotalGravadoDGI() const;
  double SubTotalExento() const;
  double SubTotalExentoDGI() const;
  double SubTotalNoFacturable() const;
  double SubTotalNoFacturableDGI() const;
  double SubTotalExpoyAsim() const;
  double SubTotalExpoyAsimDGI() const;
  double SubTotal() const;
  double SubTotalDGI() const;
  double SubTotalBruto() const;
  double SubTotalNeto() const;
  double DescuentosNeto() const;
  double Descuentos() const;
  double Recargos() const;
  double TotalRetenidoPercibido() const;
  double Monto_Iva_BasicoBruto() const;
  double Monto_Iva_MinimoBruto() const;
  double Monto_Iva_Basico() const;
  double Monto_Iva_Minimo() const;
  double MntRetenidoLineas() const;
  double Monto_Iva() const;
  double Redondeo() const;
  double Total() const;
  double TotalaPagar() const;

 protected:
  // Amount without VAT when line amounts include it.
  double SinIva(double tasa, double monto) const;
  double M(int i) const;
  double D(int i) const;
  double R(int i) const;
  // Line total less discounts plus surcharges of indicator i (6 and 7 enter
  // the non-billable amount).
  double NetoNoFacturable(int i) const;

 private:
  double NetoIndicador(const TCalculosIndicador& ind) const;
  double SumaNetos(bool soloDGI) const;
  TCalculosIndicador& indicadorConTasa(int indicador);
  // suma := suma + monto on whole cents; the first sum past the bound is
  // told in fFueraDeRango, with `que` naming it.
  void sumo(double& suma, double monto, const std::function<QString()>& que);

  bool fRedondear = false;
  int fIndicador_Montos_Brutos = 0;
  double fTasa_Iva_Minimo = 0;
  double fTasa_Iva_Basico = 0;
  TCalculosIndicadores fIndicadores;
  TCalculosRetenciones fRetenciones;
  QString fTipoCfe;
  QString fFueraDeRango;
};

class TCalculosDocumentoInterfase : public TCalculosDocumento {
 public:
  double SubTotalExentoyExpo() const;
  double SubTotalNoFacturable() const;
};

// The values of a CFE's Totales; the "Imp" ones feed the printed document.
class TCalculosDocumentoTrelvano : public TCalculosDocumento {
 public:
  double MntIvaEnSusp() const;
  double MntExpoyAsim() const;
  double MntNoGrv() const;
  double MntNetoIVATasaBasica() const;
  double MntNetoIvaTasaMin() const;
  double MntIVATasaBasica() const;
  double MntIVATasaMin() const;
  double MontoNF() const;
  double MntTotRetenido() const;
  double MntTotal() const;
  double MntTotalImp() const;
  double MntTotalSinRetImp() const;
  double MntTotalBoletaImp() const;
  double MntPagar() const;
  double MntPagarImp() const;
};

// Whether the lines of a billing indicator enter a total the CFE declares
// (exempt and untaxed, the two VAT rates, export, VAT in suspense, and the
// non-billable amount).
bool Indicador_En_Totales(int IndicadorFacturacion);
// A line's amount as the totals pass adds it to its indicator's total: to
// four decimals, then to two, ties to even each time.
double Monto_Item_En_Totales(double Monto_Item);
// A global discount's or surcharge's worked amount (montoValor) as the
// calculator adds it: two decimals, ties to even.
double Monto_DescRec_En_Totales(double montoValor);
// A line's retention or perception (ValRetPerc) as the totals pass adds it
// to its code's total and to the retained total: to four decimals, then to
// two, ties to even each time, as a line's amount.
double Monto_Retencion_En_Totales(double ValRetPerc);

// The refusal of a document whose sums grew past what the program carries
// exactly ("Error: " and the calculator's FueraDeRango, and the bound);
// empty when every sum stayed within.
QString Error_Fuera_De_Rango(const TCalculosDocumento& calculos);

// Process-wide calculators, made on first use and living until the process
// ends; only CalculosTrelvano is read by the writer, the receiver rule and
// the print data. Tests hand documents their own.
TCalculosDocumentoInterfase& CalculosInterfase();
TCalculosDocumentoTrelvano& CalculosTrelvano();
