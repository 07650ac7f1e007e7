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

// What a CFE holds that its document would carry as another amount: the
// first amount past the digits a double carries exactly (with the decimals
// kept of it, cfe/efactura_monto.h), named by the path of its element under
// the kind element and its text ("Error: Elemento Detalle/Item 1/MontoItem:
// numero fuera de rango \"...\""), else the first sum of its lines past it
// (Error_Fuera_De_Rango); empty when it holds every amount, or when it is no
// CFE Leo_CFE reads. Leo_CFE rejects such a CFE (E05); the XML road posts none.
QString Monto_Fuera_De_Rango(const QDomNode& cfe);

// The CFE of an XML input file, taken from its text as it stands.
struct TCfeDeEntrada {
  // The CFE element as the file writes it, every character in place, from its
  // '<' to the end of its end tag. A CFE child of the root also carries the
  // namespace declarations in scope where it stood that it does not make
  // itself (the root's, in the root's order), written into its start tag
  // after its name: so it reads alone as it read in place, and a signature
  // made over it there still holds. Empty when the file holds no CFE.
  QString Cfe;
  // The root itself is the CFE (it has no CFE child and is named so).
  bool EsRaiz = false;
  // The root's children named CFE (name without prefix, letter case ignored).
  int Cantidad = 0;
  // Why the file cannot go, with line and column; empty when it can: an
  // entity whose text the file does not hold (external, or not declared
  // where an external DTD would declare it), or a CFE that takes part of
  // itself from the file's DTD (an entity, a default attribute), which it
  // cannot carry alone.
  QString Error;
};

// Reads an input file's text, already found well formed, for the XML road:
// the root's last CFE child, else the root when it is named CFE. No entity
// is read or fetched from outside the text.
TCfeDeEntrada Cfe_De_Entrada(const QString& texto);
