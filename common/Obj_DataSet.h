#pragma once
// Small code/name tables (currencies, countries and the like) kept in memory
// and the lookups on them: the name of a code, the code of a name, any column
// by any other, and the rows of combo boxes (filled by app/Llenadores).
//
// A table is loaded once with `TImpDataSet::CreateDataSet` through a query
// object. Lookups always ask for the logical columns "codigo" and "nombre";
// a table whose columns are named otherwise maps them with
// `Cambio_Nombre_Campo`. A table that did not open gives an inactive dataset
// on which every lookup answers 0 or an empty text. A value read as an integer
// that is not one (a text code looked up by number) raises EConvertError.

#include "common/FilaLista.h"
#include "common/ImpQuery.h"
#include "common/MemTable.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

// One logical column: `Nombre` (upper case) is what lookups ask for,
// `FieldName` the dataset's own column.
class TCampo {
 public:
  QString Nombre;
  QString FieldName;
  TFieldType FieldType = ftUnknown;  // never set
  int Largo = 0;
};

class TCampos {
 public:
  TCampo& add();
  // From 0; raises std::out_of_range outside the list.
  TCampo& get_item(int i);
  const TCampo& get_item(int i) const;
  int Count() const { return int(items_.size()); }
  // The `FieldName` of the last item whose `Nombre` equals the upper-cased
  // argument; empty when none does.
  QString Doy_Nombre(const QString& FieldName) const;

 private:
  std::vector<std::unique_ptr<TCampo>> items_;
};

class TImpDataSet;

// The rows of one lookup table, in memory, with their logical-name map.
class TImpClientDataset : public TMemTable {
 public:
  TImpClientDataset() = default;

  // The column behind a logical name on the current row; none when the name
  // is not mapped or the mapped column is missing.
  std::optional<TField> FieldByName(const QString& FieldName) const;
  // Renames the logical column (only while active); true when a name changed.
  bool Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual);

  bool activa() const { return factiva; }
  bool usar_Codigo() const { return fusar_Codigo; }
  int Largo_Codigo() const { return fLargo_Codigo; }
  const QString& TableName() const { return fTableName; }
  const QString& Query() const { return fQuery; }
  // The code column the display texts are built from: this dataset's own,
  // so loading another table never changes how this one is refilled.
  QString CodigoField() const { return fCodigoField.isEmpty() ? QStringLiteral("codigo") : fCodigoField; }
  // The query it was loaded with; not owned, it must outlive the dataset
  // for `ValidData` to reload it.
  TImpQuery* ConsData() const { return fConsData; }

  TCampos campos;

 private:
  friend class TImpDataSet;
  bool factiva = false;
  bool fusar_Codigo = false;
  int fLargo_Codigo = 0;
  QString fTableName;
  QString fQuery;
  QString fCodigoField;
  TImpQuery* fConsData = nullptr;
};

class TImpDataSet {
 public:
  // Loads "select * from Tabla" [where ...] [order by ...] through `Cons`.
  // With `Cod` on, the NOMBRE column reads "<code> - <name>" (the code
  // zero-filled to `largo` characters when `largo` is not 0) and MONEDA reads
  // "<CODIGO> - <MONEDA>". A table that does not open gives an inactive
  // dataset; errors while filling raise.
  std::unique_ptr<TImpClientDataset> CreateDataSet(const QString& Tabla, TImpQuery& Cons, const QString& orden = {},
                                                   bool Cod = false, int largo = 0, const QString& where = {},
                                                   const QString& CodigoField = {});

  // With `usar_Codigo` on, the searched name and each stored name are cut to
  // the trimmed text after their first "-"; the first exact match answers.
  int doy_codigo(const QString& nombre, TImpClientDataset& data) const;
  QString doy_codigo_String(const QString& nombre, TImpClientDataset& data) const;
  // The first record whose code equals `codigo` gives its name.
  QString doy_nombre(int codigo, TImpClientDataset& data) const;
  QString doy_nombre(const QString& codigo, TImpClientDataset& data);

  // The items of `cargo_combo_nombre`: "nombre" carrying the code (text or
  // number) in Qt::UserRole, in record order.
  QList<TFilaLista> filas_combo_nombre(TImpClientDataset& data);
  // The items of `cargo_combo_codigo`: each text code, in record order.
  QStringList codigos_combo(TImpClientDataset& data) const;

  // The first record whose search column equals the value and whose result
  // column is not 0 (or empty) gives that result.
  int Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante, int Valor_Busqueda,
                    TImpClientDataset& data) const;
  int Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante, const QString& Valor_Busqueda,
                    TImpClientDataset& data) const;
  QString Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante, int Valor_Busqueda,
                        TImpClientDataset& data) const;
  QString Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                        const QString& Valor_Busqueda, TImpClientDataset& data) const;

  bool Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual, TImpClientDataset& data) const;
  // Reloads the dataset when its query says the table changed since it was
  // loaded (change stamps of the query object).
  void ValidData(TImpClientDataset& Data);

  // The code column of the last table loaded ("codigo" while none was given).
  QString CodigoField() const { return fcodigoField.isEmpty() ? QStringLiteral("codigo") : fcodigoField; }
  void setCodigoField(const QString& value) { fcodigoField = value; }

 private:
  void CargoDatos(TImpQuery& Cons, TImpClientDataset& data) const;
  void RecargoConsulta(TImpClientDataset& data) const;

  QString fcodigoField;
};

// The process-wide lookup object.
extern TImpDataSet ImpDataSet;
