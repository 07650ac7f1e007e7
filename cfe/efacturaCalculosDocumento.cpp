/*
 * Accumulates a CFE's amounts per billing indicator and per retention code, and works out every
 * total from those accumulators each time it is read. The Add methods all go through sumo, which
 * keeps each sum on whole cents and records only the first sum that leaves the exactly carried
 * range. Readers reach the accumulators through M, D and R, which read a missing indicator as
 * zero, and through SinIva, which removes VAT only for gross amounts. An indicator's rate is
 * copied when an item is added, so the rates must be set before AddItem. The two process-wide
 * calculators keep their state between documents until inicializo empties it.
 */
#include "cfe/efacturaCalculosDocumento.h"

#include "cfe/efactura_checks.h"
#include "cfe/efactura_monto.h"
#include "common/Funciones.h"

#include <cmath>

namespace {

// Both round to two decimals, by different library routines; S2 is used only for the VAT amounts
// of the Totales values.
double R2(double x) { return Redondeo_Decimales(x, 2); }
double S2(double x) { return Redondeo_Str(x, 2); }

// Indicators 6 and 7 make up the non-billable amount, so the DGI sums and SubTotalBruto skip them.
bool noFacturable(int indicador) { return indicador == 6 || indicador == 7; }

}  // namespace

// ---- collections ----

TCalculosIndicador& TCalculosIndicadores::get_indicador(int indicador) {
  // Linear search in which the first match wins. A miss appends a zeroed entry, so the collection
  // keeps indicators in the order they were first used.
  for (TCalculosIndicador& i : *this)
    if (i.IndicadorFacturacion == indicador) return i;
  TCalculosIndicador& nuevo = add();
  nuevo.IndicadorFacturacion = indicador;
  return nuevo;
}

// The pointer refers into the collection and holds only until the collection changes; null means
// the indicator was never used.
const TCalculosIndicador* TCalculosIndicadores::busco(int indicador) const {
  for (const TCalculosIndicador& i : *this)
    if (i.IndicadorFacturacion == indicador) return &i;
  return nullptr;
}

// Matches the code by exact text, and a new code starts at zero.
TCalculosRetencion& TCalculosRetenciones::get_indicador(const QString& codigoRetencion) {
  for (TCalculosRetencion& r : *this)
    if (r.CodigoRetencion == codigoRetencion) return r;
  TCalculosRetencion& nuevo = add();
  nuevo.CodigoRetencion = codigoRetencion;
  return nuevo;
}

// ---- accumulation ----

void TCalculosDocumento::inicializo() {
  // Neither the rates, the gross flag, the kind nor fRedondear are reset, so they carry over to
  // the next document.
  fIndicadores.Clear();
  fRetenciones.Clear();
  fFueraDeRango.clear();
}

// Each amount added is already on whole cents: the sum is kept on them, so
// that a double's rounding never builds up over many lines into a cent.
void TCalculosDocumento::sumo(double& suma, double monto, const std::function<QString()>& que) {
  // Example: 0.10 + 0.20 gives 0.30000000000000004 as a double, and R2 stores 0.30. `que` is
  // called only for the first sum out of range, so building its text costs nothing otherwise.
  suma = R2(suma + monto);
  if (fFueraDeRango.isEmpty() && !Monto_Exacto(suma, kDecimalesMonto))
    fFueraDeRango = que() + QStringLiteral(" %1").arg(Doy_Numero_Str(2, suma));
}

// Only indicators 3 and 2 get a rate; the rest keep 0, which SinIva leaves untouched. Each item
// re-copies the current rate, so the last rate set before the last item wins.
TCalculosIndicador& TCalculosDocumento::indicadorConTasa(int indicador) {
  TCalculosIndicador& ind = fIndicadores.get_indicador(indicador);
  if (indicador == 3) ind.tasa = fTasa_Iva_Basico;
  if (indicador == 2) ind.tasa = fTasa_Iva_Minimo;
  return ind;
}

namespace {

// The caption ends in "llegan a" because sumo appends the amount that was reached.
std::function<QString()> deIndicador(int indicador, const char* que) {
  return [=] { return QStringLiteral("Indicador de facturacion %1: sus %2 llegan a").arg(indicador).arg(que); };
}

}  // namespace

void TCalculosDocumento::AddItem(int IndicadorFacturacion, double Monto) {
  TCalculosIndicador& ind = indicadorConTasa(IndicadorFacturacion);
  // The amount is put on cents before it is added, which keeps the sum on whole cents.
  sumo(ind.Monto, R2(Monto), deIndicador(IndicadorFacturacion, "lineas"));
}

void TCalculosDocumento::AddDescuento(int IndicadorFacturacion, int Tipo, double Valor) {
  TCalculosIndicador& ind = fIndicadores.get_indicador(IndicadorFacturacion);
  // With Tipo 2 the percent applies to the lines accumulated so far: with Monto 200 and Valor 10
  // the discount is 20, and it is 0 if no item came first. Any other Tipo takes Valor as the
  // amount. get_indicador assigns no rate.
  const double monto = Tipo == 2 ? Valor * ind.Monto / 100 : Valor;
  sumo(ind.Descuentos, R2(monto), deIndicador(IndicadorFacturacion, "descuentos"));
}

void TCalculosDocumento::AddRecargo(int IndicadorFacturacion, int Tipo, double Valor) {
  TCalculosIndicador& ind = fIndicadores.get_indicador(IndicadorFacturacion);
  const double monto = Tipo == 2 ? Valor * ind.Monto / 100 : Valor;
  sumo(ind.Recargos, R2(monto), deIndicador(IndicadorFacturacion, "recargos"));
}

void TCalculosDocumento::AddRetencionPercepcion(const QString& Codigo, double Valor) {
  // The value is not pre-rounded here, but sumo rounds the sum. The lambda captures Codigo by
  // reference, which holds because sumo only calls it during this call.
  sumo(fRetenciones.get_indicador(Codigo).Monto, Valor,
       [&Codigo] { return QStringLiteral("Retencion o percepcion %1: llega a").arg(Codigo); });
}

// ---- reading ----

double TCalculosDocumento::SinIva(double tasa, double monto) const {
  // The rate is divided out only when gross amounts are flagged and the rate is nonzero. Example:
  // rate 22 and 122 gives 100. The result is not rounded.
  if (fIndicador_Montos_Brutos != 0 && tasa != 0) return monto / ((tasa + 100) / 100);
  return monto;
}

double TCalculosDocumento::M(int i) const {
  const TCalculosIndicador* ind = fIndicadores.busco(i);
  return ind ? ind->Monto : 0;
}

double TCalculosDocumento::D(int i) const {
  const TCalculosIndicador* ind = fIndicadores.busco(i);
  return ind ? ind->Descuentos : 0;
}

double TCalculosDocumento::R(int i) const {
  const TCalculosIndicador* ind = fIndicadores.busco(i);
  return ind ? ind->Recargos : 0;
}

double TCalculosDocumento::NetoNoFacturable(int i) const { return M(i) - D(i) + R(i); }

double TCalculosDocumento::GetMontoIndicador(int i) const { return M(i); }

double TCalculosDocumento::GetMontoNetoIndicador(int i) const { return M(i) - D(i) + R(i); }

double TCalculosDocumento::GetMontoIndicadorNeto(int i, double tasa) const {
  // Each part has VAT removed on its own, and the result is rounded once, to cents.
  return R2(SinIva(tasa, M(i)) - SinIva(tasa, D(i)) + SinIva(tasa, R(i)));
}

double TCalculosDocumento::NetoIndicador(const TCalculosIndicador& ind) const {
  const double neto =
      SinIva(ind.tasa, ind.Monto) - SinIva(ind.tasa, ind.Descuentos) + SinIva(ind.tasa, ind.Recargos);
  // Indicator 7 counts against the total.
  return ind.IndicadorFacturacion == 7 ? -neto : neto;
}

double TCalculosDocumento::SumaNetos(bool soloDGI) const {
  double suma = 0;
  for (const TCalculosIndicador& ind : fIndicadores) {
    if (soloDGI && noFacturable(ind.IndicadorFacturacion)) continue;
    // Each indicator's net is rounded before it is added, and the sum is rounded again.
    suma += R2(NetoIndicador(ind));
  }
  return R2(suma);
}

// Only the line total decides this; discounts and surcharges do not.
bool TCalculosDocumento::Va_iva_Basico() const { return M(3) > 0; }
bool TCalculosDocumento::Va_iva_Minimo() const { return M(2) > 0; }

double TCalculosDocumento::SubTotalGravadoIvaBasico() const { return R2(SinIva(fTasa_Iva_Basico, M(3))); }
double TCalculosDocumento::SubTotalGravadoIvaMinimo() const { return R2(SinIva(fTasa_Iva_Minimo, M(2))); }
double TCalculosDocumento::SubTotalGravado() const {
  return SubTotalGravadoIvaBasico() + SubTotalGravadoIvaMinimo();
}

double TCalculosDocumento::SubTotalGravadoIvaBasicoDGI() const { return GetMontoIndicadorNeto(3, fTasa_Iva_Basico); }
double TCalculosDocumento::SubTotalGravadoIvaMinimoDGI() const { return GetMontoIndicadorNeto(2, fTasa_Iva_Minimo); }
double TCalculosDocumento::SubTotalGravadoDGI() const {
  return SubTotalGravadoIvaBasicoDGI() + SubTotalGravadoIvaMinimoDGI();
}

double TCalculosDocumento::SubTotalExento() const { return M(1); }
double TCalculosDocumento::SubTotalExentoDGI() const { return GetMontoIndicadorNeto(1, 0); }
double TCalculosDocumento::SubTotalExpoyAsim() const { return M(10); }
double TCalculosDocumento::SubTotalExpoyAsimDGI() const { return GetMontoIndicadorNeto(10, 0); }

// Lines only, with 7 subtracted from 6; the DGI form also counts discounts and surcharges.
double TCalculosDocumento::SubTotalNoFacturable() const { return M(6) - M(7); }
double TCalculosDocumento::SubTotalNoFacturableDGI() const { return NetoNoFacturable(6) - NetoNoFacturable(7); }

double TCalculosDocumento::SubTotal() const {
  double suma = 0;
  // Every indicator, 6 and 7 included, adds its line total as it stands, and only the sum is
  // rounded.
  for (const TCalculosIndicador& ind : fIndicadores) suma += SinIva(ind.tasa, ind.Monto);
  return R2(suma);
}

double TCalculosDocumento::SubTotalBruto() const {
  double suma = 0;
  for (const TCalculosIndicador& ind : fIndicadores)
    if (!noFacturable(ind.IndicadorFacturacion)) suma += R2(SinIva(ind.tasa, ind.Monto));
  return R2(suma);
}

double TCalculosDocumento::SubTotalNeto() const { return R2(SumaNetos(false)); }
double TCalculosDocumento::SubTotalDGI() const { return R2(SumaNetos(true)); }

double TCalculosDocumento::DescuentosNeto() const {
  double suma = 0;
  // These sums, like the two after them, are returned unrounded.
  for (const TCalculosIndicador& ind : fIndicadores) suma += SinIva(ind.tasa, ind.Descuentos);
  return suma;
}

double TCalculosDocumento::Descuentos() const {
  double suma = 0;
  for (const TCalculosIndicador& ind : fIndicadores) suma += ind.Descuentos;
  return suma;
}

double TCalculosDocumento::Recargos() const {
  double suma = 0;
  for (const TCalculosIndicador& ind : fIndicadores) suma += ind.Recargos;
  return suma;
}

double TCalculosDocumento::TotalRetenidoPercibido() const {
  double suma = 0;
  for (const TCalculosRetencion& r : fRetenciones) suma += r.Monto;
  return suma;
}

double TCalculosDocumento::Monto_Iva_BasicoBruto() const { return R2(SinIva(fTasa_Iva_Basico, SubTotalGravadoIvaBasico())); }
double TCalculosDocumento::Monto_Iva_MinimoBruto() const { return R2(SinIva(fTasa_Iva_Minimo, SubTotalGravadoIvaMinimo())); }

double TCalculosDocumento::Monto_Iva_Basico() const {
  const double tb = fTasa_Iva_Basico;
  // VAT on the net rounded to cents. Example: rate 22, no gross flag, M 100, R 0, D 10 gives 90 ×
  // 22 / 100 = 19.80.
  return R2(R2(SinIva(tb, M(3)) + SinIva(tb, R(3)) - SinIva(tb, D(3))) * tb / 100);
}

double TCalculosDocumento::Monto_Iva_Minimo() const {
  const double tm = fTasa_Iva_Minimo;
  return R2(R2(SinIva(tm, M(2)) + SinIva(tm, R(2)) - SinIva(tm, D(2))) * tm / 100);
}

double TCalculosDocumento::Monto_Iva() const { return Monto_Iva_Basico() + Monto_Iva_Minimo(); }

double TCalculosDocumento::MntRetenidoLineas() const {
  // The line totals of indicators 13, 14 and 15, less every retention or perception.
  return R2(M(13) + M(14) + M(15) - TotalRetenidoPercibido());
}

double TCalculosDocumento::Redondeo() const {
  if (!fRedondear) return 0;
  const double x = Monto_Iva() + SumaNetos(false);
  // The gap to the nearest whole unit under the current rounding mode. Example: 1234.56 gives 1235
  // − 1234.56 = 0.44. It is 0 when fRedondear is off.
  return R2(std::nearbyint(x) - x);
}

double TCalculosDocumento::Total() const {
  return Monto_Iva() + SumaNetos(false) + Redondeo() - SubTotalNoFacturable();
}

double TCalculosDocumento::TotalaPagar() const { return Monto_Iva() + SumaNetos(false); }

// ---- variants ----

double TCalculosDocumentoInterfase::SubTotalExentoyExpo() const { return M(1) + M(10); }
// This is not virtual, so a call through a TCalculosDocumento reference runs the base version.
double TCalculosDocumentoInterfase::SubTotalNoFacturable() const { return M(6) - M(7); }

double TCalculosDocumentoTrelvano::MntIvaEnSusp() const { return GetMontoIndicadorNeto(12, 0); }
double TCalculosDocumentoTrelvano::MntExpoyAsim() const { return GetMontoIndicadorNeto(10, 0); }

double TCalculosDocumentoTrelvano::MntNoGrv() const {
  // Each of indicators 1, 13, 14 and 15 is netted and rounded on its own before they are added.
  return GetMontoIndicadorNeto(1, 0) + GetMontoIndicadorNeto(13, 0) + GetMontoIndicadorNeto(14, 0) +
         GetMontoIndicadorNeto(15, 0);
}

double TCalculosDocumentoTrelvano::MntNetoIVATasaBasica() const { return GetMontoIndicadorNeto(3, Tasa_Iva_Basico()); }
double TCalculosDocumentoTrelvano::MntNetoIvaTasaMin() const { return GetMontoIndicadorNeto(2, Tasa_Iva_Minimo()); }

// Half away from zero from the already rounded net, as the tax authority checks it.
double TCalculosDocumentoTrelvano::MntIVATasaBasica() const { return S2(Tasa_Iva_Basico() * MntNetoIVATasaBasica() / 100); }
double TCalculosDocumentoTrelvano::MntIVATasaMin() const { return S2(Tasa_Iva_Minimo() * MntNetoIvaTasaMin() / 100); }

double TCalculosDocumentoTrelvano::MntTotal() const {
  // A sum of parts that are already rounded; it leaves out the non-billable amount and retentions.
  return MntExpoyAsim() + MntNoGrv() + MntIvaEnSusp() + MntNetoIVATasaBasica() + MntNetoIvaTasaMin() +
         MntIVATasaBasica() + MntIVATasaMin();
}

double TCalculosDocumentoTrelvano::MontoNF() const { return NetoNoFacturable(6) - NetoNoFacturable(7); }
double TCalculosDocumentoTrelvano::MntTotRetenido() const { return TotalRetenidoPercibido(); }
double TCalculosDocumentoTrelvano::MntPagar() const { return MntTotal() + MontoNF(); }

double TCalculosDocumentoTrelvano::MntPagarImp() const {
  double v = MntTotal() + MontoNF();
  // For kind "182" the retained total is added to the printed amount to pay; other kinds leave it
  // out.
  if (TipoCfe() == u"182") v += MntTotRetenido();
  return v;
}

// The printed totals are the declared total, VAT in suspense included.
double TCalculosDocumentoTrelvano::MntTotalImp() const {
  double v = MntTotal();
  if (TipoCfe() == u"182") v += MntTotRetenido();
  return v;
}

double TCalculosDocumentoTrelvano::MntTotalSinRetImp() const { return MntTotal() - TotalRetenidoPercibido(); }

double TCalculosDocumentoTrelvano::MntTotalBoletaImp() const { return MntRetenidoLineas(); }

// ---- amounts as the totals add them ----

bool Indicador_En_Totales(int i) { return (i >= 1 && i <= 3) || i == 6 || i == 7 || i == 10 || (i >= 12 && i <= 15); }

// Rounding to four decimals and then to two can end differently from rounding once to two, so
// these must stay in step with how the totals pass adds them.
double Monto_Item_En_Totales(double Monto_Item) { return R2(Redondeo_Decimales(Monto_Item, 4)); }
double Monto_DescRec_En_Totales(double montoValor) { return R2(montoValor); }
double Monto_Retencion_En_Totales(double ValRetPerc) { return R2(Redondeo_Decimales(ValRetPerc, 4)); }

QString Error_Fuera_De_Rango(const TCalculosDocumento& calculos) {
  // Empty exactly when every sum stayed in range. The bound shown is the largest amount on cents
  // below the exact limit.
  if (calculos.FueraDeRango().isEmpty()) return {};
  return QStringLiteral("Error: ") + calculos.FueraDeRango() +
         QStringLiteral("; el programa lleva exactos montos de hasta ") +
         Doy_Numero_Str(2, Limite_Exacto(kDecimalesMonto) - 0.01);
}

// ---- process-wide instances ----

TCalculosDocumentoInterfase& CalculosInterfase() {
  // Built on the first call with thread-safe local-static initialisation. The same object is
  // shared by every caller, so each document must call inicializo before adding its amounts.
  static TCalculosDocumentoInterfase instancia;
  return instancia;
}

TCalculosDocumentoTrelvano& CalculosTrelvano() {
  static TCalculosDocumentoTrelvano instancia;
  return instancia;
}
