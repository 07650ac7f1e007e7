#pragma once
// Rows in memory with typed columns: the dataset a query object reads, and
// the memory table that rows can be copied into. A cursor walks the rows the
// way the original's datasets do: First, Next, Last, Eof.

#include "common/DBobj.h"
#include "common/FieldType.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// A field name that the dataset does not have.
class EFieldNotFound : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// A value that does not convert to the type asked for ("abc" as an integer).
class EConvertError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

struct TFieldDef {
  QString Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
};

// One column of the current row. A NULL reads as "", 0, false or an invalid
// date; text that is not a number raises EConvertError when read as one.
// A number column (ftFloat, ftCurrency, ftBCD, ftSingle) whose value is text
// holds an exact decimal, as a server's NUMERIC is read: it is written
// without trailing zeros and converted from its digits, never through a
// double, so a value the type asked for cannot hold raises.
class TField {
 public:
  TField(TFieldDef def, QVariant value) : def_(std::move(def)), value_(std::move(value)) {}

  const QString& FieldName() const { return def_.Name; }
  TFieldType DataType() const { return def_.DataType; }
  int Size() const { return def_.Size; }
  const QVariant& Value() const { return value_; }
  bool IsNull() const { return value_.isNull(); }

  // Numbers with "." and up to 15 significant digits; dates as dd/MM/yyyy,
  // date-times with " HH:mm:ss" when they carry a time of day.
  QString AsString() const;
  int AsInteger() const;
  qint64 AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // Texts in ISO form ("yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss") are read as dates.
  QDateTime AsDateTime() const;
  QDate AsDate() const { return AsDateTime().date(); }

 private:
  TFieldDef def_;
  QVariant value_;
};

class TMemTable {
 public:
  // Structure. Changing it empties the rows.
  void ClearFields();
  void AddFieldDef(const QString& name, TFieldType type, int size = 0);
  const QList<TFieldDef>& FieldDefs() const { return defs_; }
  int FieldCount() const { return int(defs_.size()); }
  // The index of a column, ignoring letter case; -1 when missing.
  int IndexOf(const QString& name) const;
  void GetFieldNames(QStringList& list) const;

  // Rows. Append adds an all-NULL row and makes it current.
  void EmptyTable();
  void Append();
  void AppendRow(QList<QVariant> values);
  void SetValue(int field, const QVariant& value);  // on the current row

  bool Active() const { return active_; }
  void Open();  // positions on the first row
  void Close() { active_ = false; }

  int RecordCount() const { return int(rows_.size()); }
  int RecNo() const { return pos_ + 1; }
  void First();
  void Next();
  void Last();  // on the last row, with Eof set
  bool Eof() const { return !active_ || eof_; }

  TField Fields(int index) const;
  // Raises EFieldNotFound for a name that is not a column.
  TField FieldByName(const QString& name) const;
  bool HasField(const QString& name) const { return IndexOf(name) >= 0; }

  // Copies structure and rows (restart, then append) and opens the copy.
  void CopyTo(TMemTable& destination) const;

 private:
  QList<TFieldDef> defs_;
  QList<QList<QVariant>> rows_;
  int pos_ = 0;
  bool eof_ = true;
  bool active_ = false;
};
