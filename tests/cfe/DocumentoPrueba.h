#pragma once
// Parts of the documents the CFE tests build: the company they sell to, a
// line's retentions and the global discounts and surcharges.

#include "cfe/efactura_documento.h"

// A company of Montevideo identified by its RUT.
inline void receptorRut(_EDocumento& d) {
  d.Tipo_doc_Receptor = 2;
  d.Pais_Receptor = "UY";
  d.Nro_doc_Receptor_Uruguayo = "219999830019";
  d.Nombre_Receptor = "Constructora Norte & Hijos SRL";
  d.Direccion_Receptor = "Av. Italia 4500";
  d.Ciudad_Receptor = "Montevideo";
  d.Departamento_Receptor = "Montevideo";
}

// A retention or perception of the line: its code, rate, the amount subject
// to it and its value.
inline _RetencPercep& retencion(_ELinea& l, const char* codigo, double tasa, double sujeto, double valor) {
  return l.Retenciones_Percepciones.add() = {
             .CodRet = codigo, .Tasa = tasa, .MntSujetoaRet = sujeto, .ValRetPerc = valor};
}

// A global discount ("D") or surcharge ("R") of kind `tipo` (1 amount, 2
// percent) on the lines of the given billing indicator.
inline _DescuentoRecargo& descuento(_EDocumento& d, const char* tipoDescRec, int tipo, double valor, int indicador) {
  _DescuentoRecargo& dr = d.DescuentosRecargos.add();
  dr.TipoDescRec = tipoDescRec;
  dr.tipo = tipo;
  dr.valor = valor;
  dr.IndicadorFacturacion = indicador;
  return dr;
}
