#pragma once
// Rebuilding a document of the model from a CFE element of the tax
// authority's schema, so that a CFE that arrived as XML goes through the same
// answer, register and print steps as one built from text records.

#include <QDomElement>
#include <QDomNode>
#include <QString>

#include <functional>

class _EDocumento;

// The issuer RUT the tax authority uses for its tests.
inline constexpr const char* kRutPruebasDGI = "219999830019";

// The kind element of a CFE element (eTck, eFact, ...): its first element
// child, whatever its name; comments and blank text before it are skipped.
// Null when there is none.
QDomElement Elemento_Tipo_CFE(const QDomNode& cfe);

// Reads a CFE: when it has a kind element holding Encabezado, calls `agrego`
// for a new document, fills it, runs the totals pass and sets the acceptance
// state. Returns the document, or nullptr when nothing was created. A CFE
// without IdDoc, Emisor or Totales raises ECfeError after the document has
// been added and filled as far as it was read. `rutSobre` is the envelope's
// issuer RUT, which the fiscal complement takes.
_EDocumento* Leo_CFE(const QDomNode& cfe, const std::function<_EDocumento&()>& agrego, const QString& rutSobre);
