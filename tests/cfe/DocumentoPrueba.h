#pragma once
// Parts of the documents the CFE tests build: the company they sell to, a
// line's retentions and the global discounts and surcharges.

#include "cfe/efactura_documento.h"

// A receiver: its kind of document (2 RUT, 3 identity card, 4 other), country
// and document number (the Uruguayan or the foreign one, by the country),
// name, address and city.
inline void receptor(_EDocumento& d, int tipoDoc, const char* pais, const char* documento, const char* nombre,
                     const char* direccion, const char* ciudad) {
  d.Tipo_doc_Receptor = tipoDoc;
  d.Pais_Receptor = pais;
  (d.Pais_Receptor == u"UY" ? d.Nro_doc_Receptor_Uruguayo : d.Nro_doc_Receptor_Extranjero) = documento;
  d.Nombre_Receptor = nombre;
  d.Direccion_Receptor = direccion;
  d.Ciudad_Receptor = ciudad;
}

// A company of Montevideo identified by its RUT.
inline void receptorRut(_EDocumento& d) {
  receptor(d, 2, "UY", "219999830019", "Constructora Norte & Hijos SRL", "Av. Italia 4500", "Montevideo");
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
