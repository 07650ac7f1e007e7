#pragma once
// Element texts of the CFE XML. Every text from a document goes through
// Texto_Xml, also codes and numbers kept as text, so that no stored character
// can break the XML.

#include <QString>

// The service takes at most this many payments and references per CFE; the
// writer refuses a document with more.
inline constexpr int MaximoMediosYReferencias = 40;
// The schema's bounds on global discounts and surcharges per CFE and on
// retentions or perceptions per line.
inline constexpr int MaximoDescuentosRecargos = 20;
inline constexpr int MaximoRetencionesPorLinea = 5;

// <NSL name>value</NSR name>; value must already be XML text.
QString Nodo_Xml(const QString& NSL, const QString& NSR, const QString& name, const QString& value);
// A stored text as element content: escaped, cut to maxLength when above 0.
QString Texto_Xml(const QString& text, int maxLength = 0);
