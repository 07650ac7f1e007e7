#include "reports/MorlaNextPrintData.h"

#include "platform/CodePage.h"
#include "reports/MorlaNextPrintXML.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

namespace {

// Fields come from the elements named fieldElement (their attribute
// nameAttribute), rows from the elements named rowElement.
TTablaDatos leo(QXmlStreamReader& xml, const QString& fieldElement, const QString& nameAttribute,
                const QString& rowElement, const QString& origin) {
  xml.setNamespaceProcessing(false);
  TTablaDatos t;
  QHash<QString, qsizetype> index;
  bool root = false;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    root = true;
    const QStringView name = xml.qualifiedName();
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
  return t;
}

}  // namespace

TTablaDatos Leo_Rowset_Xml(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw PrintJobError(QStringLiteral("No se pudo leer %1: %2").arg(path, f.errorString()));
  QXmlStreamReader xml(f.readAll());
  return leo(xml, QStringLiteral("s:AttributeType"), QStringLiteral("name"), QStringLiteral("z:row"), path);
}

TTablaDatos Leo_DataPacket(const QByteArray& packet) {
  // No encoding declared: the writer keeps to ASCII, other writers use ANSI.
  QXmlStreamReader xml(platform::decodeText(packet));
  return leo(xml, QStringLiteral("FIELD"), QStringLiteral("attrname"), QStringLiteral("ROW"),
             QStringLiteral("Datos en memoria"));
}
