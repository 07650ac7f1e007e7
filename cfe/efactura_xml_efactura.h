#pragma once
// What the CFE writer (_EDocumento::Xml_EFactura) asks of the rest of the
// engine. An envelope carries the set its owner fills (_ESobre::ServiciosXml)
// and hands it to the writer; tests hand the writer their own.
//
//   sobre.ServiciosXml.monto_minimo_pesos =
//       [&](const QDate& f) { return numeracion.doy_monto_minimo_pesos(f); };
//   sobre.ServiciosXml.doy_Tag = [&](const QString& t) { return tipos.doy_Tag(t); };

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

struct TServiciosXmlEFactura {
  // Minimum amount in pesos of a date (invalid: today); 0 when unknown.
  std::function<double(const QDate& fecha)> monto_minimo_pesos;
  // The XML element name of a CFE kind ("eTck", "eFact"...); empty when unknown.
  std::function<QString(const QString& tipoCFE)> doy_Tag;
  // Local time written into TmstFirma (only with a signer); default: now.
  std::function<QDateTime()> reloj;
};

// The set of a document written with none handed in (empty functions until
// someone fills them; the writer raises ECfeError when one it needs is
// missing). The program itself never fills it.
TServiciosXmlEFactura& ServiciosXmlEFactura();

// The writer's refusal when the minimum amount could not be had: the service
// did not answer, so the document may go through on a later try.
inline constexpr const char* kErrorMontoMinimo = "Error: No se pudo obtener Monto minimo en pesos";

// The tax authority's CFE namespace.
inline constexpr const char* kNamespaceCfe = "http://cfe.dgi.gub.uy";
