#pragma once
// Reading back the two data files a print job names: the rowset XML file and
// the client-dataset datapacket, both as the datapacket writer writes them.
// Every value is text.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TTablaDatos {
  QStringList campos;        // in declaration order
  QList<QStringList> filas;  // one value per field; a missing value is empty
};

// Both raise PrintJobError for a file that cannot be read or is not XML; the
// rowset reader also for XML that is no rowset file.
TTablaDatos Leo_Rowset_Xml(const QString& path);
TTablaDatos Leo_DataPacket(const QByteArray& packet);
