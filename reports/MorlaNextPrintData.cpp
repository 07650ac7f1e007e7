#include "reports/MorlaNextPrintData.h"

#include "platform/CodePage.h"
#include "reports/MorlaNextPrintXML.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

namespace {

// Fields come from the elements named fieldElement (their attribute
// nameAttribute), rows from the elements named rowElement. With rowset, the
// document must be a rowset file (the root "xml" declaring the rowset
// namespace, its rows in "rs:data"): any other XML is no data set.
TTablaDatos leo(QXmlStreamReader& xml, const QString& fieldElement, const QString& nameAttribute,
                const QString& rowElement, const QString& origin, bool rowset = false) {
  xml.setNamespaceProcessing(false);
  TTablaDatos t;
  QHash<QString, qsizetype> index;
  bool root = false, rowsetRoot = false, data = false;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = xml.qualifiedName();
    if (!root)
      rowsetRoot =
          name == u"xml" && xml.attributes().value(QStringLiteral("xmlns:rs")) == u"urn:schemas-microsoft-com:rowset";
    root = true;
    if (name == u"rs:data") data = true;
    if (name == fieldElement) {
      const QString field = xml.attributes().value(nameAttribute).toString();
      index.insert(field, t.campos.size());
      t.campos << field;
    } else if (name == rowElement) {
      QStringList row(t.campos.size());
      for (const QXmlStreamAttribute& a : xml.attributes()) {
        const auto at = index.constFind(a.qualifiedName().toString());
        if (at != index.constEnd()) row[*at] = a.value().toString();
      }
      t.filas << row;
    }
  }
  if (xml.hasError() || !root)
    throw PrintJobError(QStringLiteral("%1: %2 (línea %3)")
                            .arg(origin, root ? xml.errorString() : QStringLiteral("no es XML"),
                                 QString::number(xml.lineNumber())));
  if (rowset && !(rowsetRoot && data)) throw PrintJobError(QStringLiteral("%1: no es un archivo de datos").arg(origin));
  return t;
}

}  // namespace

TTablaDatos Leo_Rowset_Xml(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw PrintJobError(QStringLiteral("No se pudo leer %1: %2").arg(path, f.errorString()));
  QXmlStreamReader xml(f.readAll());
  return leo(xml, QStringLiteral("s:AttributeType"), QStringLiteral("name"), QStringLiteral("z:row"), path, true);
}

TTablaDatos Leo_DataPacket(const QByteArray& packet) {
  // No encoding declared: the writer keeps to ASCII, other writers use ANSI.
  QXmlStreamReader xml(platform::decodeText(packet));
  return leo(xml, QStringLiteral("FIELD"), QStringLiteral("attrname"), QStringLiteral("ROW"),
             QStringLiteral("Datos en memoria"));
}
