#pragma once
// Reading values out of XML nodes (namespace processing off: node names keep
// their prefixes), the node search and the XML text cleaner.

#include <QDate>
#include <QDomNode>
#include <QString>

QString Doy_Valor_Nodo_Str(const QDomNode& node, const QString& childName);
// Never an error: a partial number gives the magnitude of its leading digits,
// a number outside the signed 32-bit range gives 0.
int Doy_Valor_Nodo_Int(const QDomNode& node, const QString& childName);
double Doy_Valor_Nodo_Float(const QDomNode& node, const QString& childName);
QDate Doy_Valor_Nodo_Fecha(const QDomNode& node, const QString& childName, const QString& dateFormat);
// The last child whose name, without prefix and ignoring ASCII case, matches.
QDomNode Busco_Nodo(const QDomNode& node, const QString& name);
QString Quito_Prefijo(const QString& nodeName);
QString Limpio_Texto_Xml(const QString& text, int maxLength);
