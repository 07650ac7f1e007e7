#pragma once
// Writes a table held in memory (field definitions and rows of text values)
// as a client-dataset XML datapacket or as a rowset XML file of the ADO
// persistence format, the two files the report datasets are loaded from.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// Raised for a field kind outside the four, a row shorter than the field
// list, and file-system failures of the rowset file. Nothing is written then.
class DataPacketError : public std::runtime_error {
 public:
  explicit DataPacketError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Of a fixed width, so that a kind outside the four (a value read or cast
// from elsewhere) is a value the writer can refuse, not undefined behaviour.
enum TAttributeTypes : int { attint, attfloat, attstring, attGraphic };

struct TAttribute {
  // Written as an XML name: what one cannot hold is folded to "_" (and, in
  // the datapacket, letters outside ASCII to their base letter); a name that
  // would repeat in a row is written with a suffix.
  QString attname;
  TAttributeTypes atttype = attint;
  int attlenght = 0;  // declared width of a text field
};

// The field and row lists of a datapacket.
template <class Item>
class TDataPacketList {
 public:
  Item& add() { return items_.emplace_back(); }
  // 0-based; std::out_of_range outside the list.
  Item& getitem(int index) { return items_.at(size_t(index)); }
  const Item& getitem(int index) const { return items_.at(size_t(index)); }
  int count() const { return int(items_.size()); }

 protected:
  std::vector<Item> items_;
};

class TAttributes : public TDataPacketList<TAttribute> {};

struct TRecordData {
  QStringList data;  // one value per field definition, in field order
};

class TData : public TDataPacketList<TRecordData> {
 public:
  void addRecord(const QStringList& data) { items_.push_back(TRecordData{data}); }
};

class TXMLGenDataPacket {
 public:
  TAttributes Attributes;
  TData Data;

  void AddAtribute(const QString& Name, TAttributeTypes AttType, int AttLen);
  void AddData(const QStringList& DataToAdd);

  // Writes the datapacket (ANSI code page, CR LF lines) into MS, replacing its
  // content; with MS null the packet goes nowhere. Returns Datos unchanged.
  QString write_Stream(QByteArray* MS, const QString& Datos);
  // Writes the rowset file (UTF-8 with BOM, CR LF lines) and returns its path:
  // tempdir + filename when tempdir is given (the caller ends it with a
  // separator), else a unique ".ixml" name in the temporary folder.
  QString write_xml(const QString& filename, const QString& tempdir);

  // The datapacket text, as write_Stream writes it before encoding.
  QString datapacketText() const;
  QString rowsetText() const;

 private:
  void checkRows() const;
};

// Attribute-value escaping of row values: & " ' < > as entities.
QString escape_xml(const QString& text);
