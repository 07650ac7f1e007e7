// The totals pass of a document.

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_documento.h"
#include "common/Funciones.h"

void _EDocumento::calculo_totales_iva() {
  TCalculosDocumento* calculadoras[] = {fCalculosDocumento, fCalculosTrelvano};
  // The same calculator may be handed in twice; fill it once.
  const int cuantas = fCalculosDocumento == fCalculosTrelvano ? 1 : 2;
  for (int k = 0; k < cuantas; ++k) {
    TCalculosDocumento* c = calculadoras[k];
    c->inicializo();
    c->setTasa_Iva_Minimo(Tasa_minima_iva.toDouble());
    c->setTasa_Iva_Basico(Tasa_basica_iva.toDouble());
    c->setIndicador_Montos_Brutos(Indic_Montos_Brutos);
  }
  RetencionesPercepciones.Clear();

  for (_ELinea& linea : Lineas) {
    // The discount comes off the stored amount once; a repeated pass finds
    // the line already net.
    if (linea.descuentaDescuentos && !linea.fDescuentoAplicado) {
      linea.Monto_Item = linea.Monto_Item - linea.monto_descuento;
      linea.fDescuentoAplicado = true;
    }
    const double monto = Redondeo_Decimales(linea.Monto_Item, 4);
    for (int k = 0; k < cuantas; ++k) calculadoras[k]->AddItem(linea.Indicador_de_facturacion, monto);
    for (const _RetencPercep& r : linea.Retenciones_Percepciones) {
      // In cents, as each line writes it, so that the lines give the totals.
      double valor = Monto_Retencion_En_Totales(r.ValRetPerc);
      if (linea.Indicador_de_facturacion == 9) valor = -valor;
      for (int k = 0; k < cuantas; ++k) calculadoras[k]->AddRetencionPercepcion(r.CodRet, valor);
      RetencionesPercepciones.agrego(r.CodRet, valor);
    }
  }

  for (_DescuentoRecargo& dr : DescuentosRecargos) {
    for (int k = 0; k < cuantas; ++k) {
      if (dr.TipoDescRec == u"D") calculadoras[k]->AddDescuento(dr.IndicadorFacturacion, dr.tipo, dr.valor);
      else if (dr.TipoDescRec == u"R") calculadoras[k]->AddRecargo(dr.IndicadorFacturacion, dr.tipo, dr.valor);
    }
    if (dr.tipo == 2) {
      dr.imponible = fCalculosTrelvano->GetMontoIndicador(dr.IndicadorFacturacion);
      dr.montoValor = dr.imponible * dr.valor / 100;
    } else {
      dr.imponible = dr.valor;
      dr.montoValor = dr.valor;
    }
  }
}
