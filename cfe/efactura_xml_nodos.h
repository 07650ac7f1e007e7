#pragma once
// Element texts of the CFE XML. Every text from a document goes through
// Texto_Xml, also codes and numbers kept as text, so that no stored character
// can break the XML.

#include <QString>

// <NSL name>value</NSR name>; value must already be XML text.
QString Nodo_Xml(const QString& NSL, const QString& NSR, const QString& name, const QString& value);
// A stored text as element content: escaped, cut to maxLength when above 0.
QString Texto_Xml(const QString& text, int maxLength = 0);
