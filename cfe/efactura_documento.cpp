/*
 * Implements the helpers of the document's lists and part of the document itself. A line's
 * retentions are summed as given, while the document's totals by code are kept rounded to cents.
 * References and the addendum are turned into print text. A document starts on the process-wide
 * calculators, which setCalculos can replace and, given null, restores. hayQueEnviarReceptor reads
 * the Trelvano calculator, so the totals pass must have filled it for this document first.
 */
#include "cfe/efactura_documento.h"

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_checks.h"
#include "common/Funciones.h"

#include <QtNumeric>

#include <cmath>
#include <limits>

// ---- lists ----

double _RetencPercepciones::Monto_Retenido() const {
  double suma = 0;
  for (const _RetencPercep& r : *this) suma += r.ValRetPerc;
  return suma;
}

void _RetencPercepcionesTotal::agrego(const QString& CodRet, double valor) {
  // The loop never breaks, so when several entries share a code, the last one receives the sum.
  _RetencPercepTotal* entrada = nullptr;
  for (_RetencPercepTotal& r : *this)
    if (r.CodRet == CodRet) entrada = &r;
  if (!entrada) {
    entrada = &add();
    entrada->CodRet = CodRet;
  }
  // Kept on whole cents, as the totals pass hands them, so that the sum of
  // many is still the total of what the lines write.
  entrada->ValRetPerc = Redondeo_Decimales(entrada->ValRetPerc + valor, 2);
}

QString _EReferencias::Doy_Texto_impresion(const NombreTipoDoc& doy_Nombre) const {
  QStringList partes;
  for (const _Referencia& r : *this) {
    if (r.Ref_Global) {
      partes << r.texto;
    } else {
      // Without a name function the kind's name is empty and the part starts with a space: series
      // "A", number 15 gives " A 15".
      const QString nombre = doy_Nombre ? doy_Nombre(r.TipoDoc) : QString();
      partes << nombre + u' ' + r.Serie + u' ' + QString::number(r.Numero);
    }
  }
  return partes.join(QStringLiteral(" - "));
}

// Matches on the number alone, whatever the kind or series; the overload below also requires the
// kind.
bool _EReferencias::esta_referencia(int Numero) const {
  for (const _Referencia& r : *this)
    if (r.Numero == Numero) return true;
  return false;
}

bool _EReferencias::esta_referencia(int Numero, const QString& tipo) const {
  for (const _Referencia& r : *this)
    if (r.Numero == Numero && r.TipoDoc == tipo) return true;
  return false;
}

void _Adenda::add_adenda(const QString& texto) {
  Clear();
  add().Texto = texto;
}

QString _Adenda::get_Text(bool ajustarAdenda) const {
  QStringList lineas;
  for (const _AdendaLinea& l : *this) lineas << l.Texto;
  // Unadjusted, the lines are joined with a carriage return (character 13); adjusted, they become
  // one line joined with spaces and passed through Trim and Quito_Dobles_Espacios.
  if (!ajustarAdenda) return lineas.join(QChar(13));
  return Quito_Dobles_Espacios(Trim(lineas.join(u' ')));
}

// ---- the document ----

namespace {

// An amount in whole cents; beyond the 64-bit range it saturates.
qint64 centavos(double monto) {
  // Under the default rounding mode the product goes to the nearest whole cent: 12.344 gives 1234.
  const double c = std::nearbyint(monto * 100);
  if (std::isnan(c)) return 0;
  // 9.2e18 lies just under 2^63 (about 9.22e18), so any value that passes both bounds fits the
  // cast without overflow.
  if (c >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (c <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(c);
}

}  // namespace

TCalculosDocumento& CalculosDocumento() {
  // A function-local static, built on first call and shared by every document that keeps the
  // default.
  static TCalculosDocumento instancia;
  return instancia;
}

_EDocumento::_EDocumento(_ESobre* sobre)
    : fSobre(sobre), fCalculosDocumento(&CalculosDocumento()), fCalculosTrelvano(&CalculosTrelvano()) {}

void _EDocumento::setCalculos(TCalculosDocumento* documento, TCalculosDocumentoTrelvano* trelvano) {
  // Null restores the default, so both pointers stay non-null; Calculos() and Calculos_Trelvano()
  // dereference them unchecked.
  fCalculosDocumento = documento ? documento : &CalculosDocumento();
  fCalculosTrelvano = trelvano ? trelvano : &CalculosTrelvano();
}

void _EDocumento::inicializo() {
  TipoCFE.clear();
  Serie.clear();
  Numero = 0;
  fecha = QDate();
  Periodo_desde = QDate();
  Periodo_hasta = QDate();
  Indic_Montos_Brutos = 0;
  Forma_Pago = 0;
  Fecha_Vencimiento = QDate();
  for (QString* s : {&Rut_Emisor, &Nombre_Emisor, &Nombre_Comercial_Emisor, &Giro_Emisor, &Telefono_emisor,
                     &Email_Emisor, &Sucursal_Nombre, &Sucursal_Codigo, &Domicilio_Fiscal, &Ciudad, &Departamento})
    s->clear();
  Tipo_doc_Receptor = 0;
  for (QString* s : {&TipoDocImp, &Pais_Receptor, &Nro_doc_Receptor_Uruguayo, &Nro_doc_Receptor_Extranjero,
                     &Doc_Extranjero_Pdf, &Nombre_Receptor, &Direccion_Receptor, &Ciudad_Receptor,
                     &Departamento_Receptor, &Nombre_Pais_Receptor, &cod_postal_receptor, &Info_adicional_receptor,
                     &Lugar_destino_o_entrega, &Nro_Identificador_Compra, &Tipo_moneda})
    s->clear();
  for (Fixed4* f : {&Tipo_cambio, &Tipo_cambio_Fact, &Total_monto_no_gravado, &Total_monto_Iva_en_suspenso,
                    &Total_monto_Iva_en_suspenso_Neto, &Total_monto_exportacion, &Total_monto_impuesto_percibido,
                    &Total_monto_neto_iva_minimo, &Total_monto_neto_iva_basico, &Total_monto_neto_iva_otra_tasa,
                    &Tasa_minima_iva, &Tasa_basica_iva, &Total_iva_tasa_minima, &Total_iva_tasa_basica,
                    &Total_iva_otras_tasas, &Total_Monto_Total, &Total_Monto_Retenido_percibido})
    *f = Fixed4{};
  Pagos_a_Cuenta = false;
  Indicador_cobranza_propia = false;
  Cantidad_lineas = 0;
  Cantidad_lineas_por_hoja = 0;
  Monto_no_facturable = 0;
  Monto_no_facturable_Neto = 0;
  Monto_total_a_pagar = 0;
  Lineas.Clear();
  ejecutivosDeCuenta.clear();
  ignorarCeroEnImpresionCantidad = false;
  ignorarCeroEnImpresionLineas = false;
  agregarRetencionesPercepcionesEnLineas = false;
  anchoRenglon = 0;
  sizeCmPixelBase = 0;
  sizeCmBase = 0;
  proforma = false;
  ReferenciasStock.clear();
}

bool _EDocumento::hayQueEnviarReceptor(double Monto_Minimo_pesos) const {
  // Only e-tickets may leave the receiver out; every other kind carries it.
  if (!Es_eTicket(TipoCFE)) return true;
  if (Siempre_Envia_Receptor) return true;
  // Compared in cents: the sums of doubles may fall a hair short of an
  // amount that equals the minimum. An empty currency counts as foreign: its
  // amount goes through the rate (fixed point, four decimals).
  const TCalculosDocumentoTrelvano& c = *fCalculosTrelvano;
  // The amount compared is the total less its VAT.
  const qint64 monto = centavos(c.MntTotal() - c.Monto_Iva());
  const qint64 minimo = centavos(Monto_Minimo_pesos);
  // With a foreign currency, 100.00 at a rate of 40.0000 gives 10000 cents times 400000, against a
  // minimum of 5000.00 pesos as 500000 times the four-decimal Escala; 4e9 < 5e9, so no receiver
  // block.
  if (Tipo_moneda == u"UYU") return monto >= minimo;
  qint64 enPesos = 0;
  qint64 minimoEscalado = 0;
  if (!qMulOverflow(monto, Tipo_cambio.raw, &enPesos) && !qMulOverflow(minimo, Fixed4::Escala, &minimoEscalado))
    return enPesos >= minimoEscalado;
  // Amounts beyond any real document: close enough in long double.
  return static_cast<long double>(monto) * Tipo_cambio.raw >= static_cast<long double>(minimo) * Fixed4::Escala;
}

// The leading :: calls the free function of the same name; without it the call would resolve to
// this member.
bool _EDocumento::lleva_complemento(const QString& TipoDoc) { return ::lleva_complemento(TipoDoc); }

// Copies only what the mail step uses; DireccionMail goes across unchanged, several addresses
// included.
void _EDocumento::Seteo_Datos_Mail(TDatos_para_Mail& Datos) const {
  Datos.TipoCFE = TipoCFE;
  Datos.Serie = Serie;
  Datos.Numero = Numero;
  Datos.Tipo_doc_Receptor = Tipo_doc_Receptor;
  Datos.Forma_Pago = Forma_Pago;
  Datos.DireccionMail = DireccionMail;
}
