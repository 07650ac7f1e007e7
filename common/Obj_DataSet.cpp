/*
 * Loads a small table through a query object into an in-memory dataset and answers lookups on it
 * by walking the rows from the first. CreateDataSet builds the SQL, opens the query, copies each
 * column definition into both the memory table and the logical-name map `campos`, then CargoDatos
 * copies every row, joining code and name into one display text when codes are shown. Lookups read
 * columns by logical name through TImpClientDataset::FieldByName, so a renamed mapping redirects
 * them, and each lookup on an active dataset moves its cursor. ValidData, called by the text-code
 * doy_nombre and by filas_combo_nombre, reruns the stored query and refills the rows when the
 * query object reports the table changed.
 */
#include "common/Obj_DataSet.h"

#include "common/Funciones.h"

#include <stdexcept>
#include <type_traits>

TImpDataSet ImpDataSet;

namespace {

// A logical column of the current row read as an integer; nothing when the
// column is missing. A value that is not a number raises EConvertError.
std::optional<int> enteroDe(const TImpClientDataset& data, const QString& campo) {
  const std::optional<TField> f = data.FieldByName(campo);
  if (!f) return std::nullopt;
  // A NULL column reads as 0 here, so a null code and code 0 look the same.
  return f->AsInteger();
}

std::optional<QString> textoDe(const TImpClientDataset& data, const QString& campo) {
  const std::optional<TField> f = data.FieldByName(campo);
  if (!f) return std::nullopt;
  return f->AsString();
}

// The name as lookups by name compare it: with codes shown, the part after
// the first "-", trimmed.
QString nombreComparable(const QString& nombre, bool usarCodigo) {
  if (!usarCodigo) return nombre;
  const qsizetype guion = nombre.indexOf(QLatin1Char('-'));
  // Only the first hyphen cuts: "01 - Peso - Oro" compares as "Peso - Oro", and a name with no
  // hyphen is compared whole.
  return guion < 0 ? nombre : Trim(nombre.mid(guion + 1));
}

// Walks the records from the first; stops when `visit` answers true.
template <class Visit>
void recorro(TImpClientDataset& data, Visit visit) {
  // An inactive dataset is not walked at all, so every lookup keeps its default; an active one is
  // left on the matching row or at Eof.
  if (!data.activa()) return;
  for (data.First(); !data.Eof(); data.Next())
    if (visit()) return;
}

// A logical column of the current row read as T (int or QString).
template <class T>
std::optional<T> valorDe(const TImpClientDataset& data, const QString& campo) {
  if constexpr (std::is_same_v<T, int>)
    return enteroDe(data, campo);
  else
    return textoDe(data, campo);
}

// The column `resultado`, read as R, of the first record whose column
// `busqueda` equals `buscado`; R's empty value when none does. With
// `saltaVacios`, a record that matches but gives the empty value is passed over.
template <class R, class K>
R buscoValor(TImpClientDataset& data, const QString& busqueda, const K& buscado, const QString& resultado,
             bool saltaVacios) {
  R result{};
  recorro(data, [&] {
    // A missing column gives no value, which never equals `buscado`, so such a record never
    // matches.
    if (valorDe<K>(data, busqueda) != buscado) return false;
    result = valorDe<R>(data, resultado).value_or(R{});
    // With `saltaVacios`, a match giving 0 or "" lets the walk go on; if no later match has a
    // value, `result` still holds the empty value.
    return !saltaVacios || result != R{};
  });
  return result;
}

// The code, read as R, of the first record whose name compares as `nombre` does.
template <class R>
R codigoDelNombre(TImpClientDataset& data, const QString& nombre) {
  R result{};
  // The searched name is cut like each stored one, so with codes shown both "Euro" and "001 -
  // Euro" find the record shown as "001 - Euro".
  const QString buscado = nombreComparable(nombre, data.usar_Codigo());
  recorro(data, [&] {
    if (nombreComparable(textoDe(data, QStringLiteral("nombre")).value_or(QString()), data.usar_Codigo()) != buscado)
      return false;
    result = valorDe<R>(data, QStringLiteral("codigo")).value_or(R{});
    // The first name match ends the walk even when its code is missing or empty.
    return true;
  });
  return result;
}

}  // namespace

// ---- TCampos ----

TCampo& TCampos::add() {
  // Items live on the heap, so references from add and get_item stay valid while more items are
  // added.
  items_.push_back(std::make_unique<TCampo>());
  return *items_.back();
}

TCampo& TCampos::get_item(int i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("TCampos: index out of range");
  return *items_[std::size_t(i)];
}

const TCampo& TCampos::get_item(int i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("TCampos: index out of range");
  return *items_[std::size_t(i)];
}

QString TCampos::Doy_Nombre(const QString& FieldName) const {
  const QString buscado = UpperAscii(FieldName);
  QString result;
  for (const auto& c : items_)
    if (c->Nombre == buscado) result = c->FieldName;
  return result;
}

// ---- TImpClientDataset ----

std::optional<TField> TImpClientDataset::FieldByName(const QString& FieldName) const {
  const QString columna = campos.Doy_Nombre(FieldName);
  // Mapping first, then checking the real column, lets an unmapped name answer none instead of the
  // EFieldNotFound that TMemTable::FieldByName raises.
  if (columna.isEmpty() || !HasField(columna)) return std::nullopt;
  return TMemTable::FieldByName(columna);
}

bool TImpClientDataset::Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual) {
  // `campos` is filled only after the query opened, so an inactive dataset has no names to rename.
  if (!factiva) return false;
  const QString anterior = UpperAscii(CampoAnterior);
  bool cambio = false;
  for (int i = 0; i < campos.Count(); ++i) {
    TCampo& c = campos.get_item(i);
    // Every matching item is renamed, not just the first. Example: ("descripcion", "nombre") makes
    // lookups of "nombre" read the DESCRIPCION column, since FieldName is left as it was.
    if (c.Nombre == anterior) {
      c.Nombre = UpperAscii(Campo_Actual);
      cambio = true;
    }
  }
  return cambio;
}

// ---- TImpDataSet: loading ----

std::unique_ptr<TImpClientDataset> TImpDataSet::CreateDataSet(const QString& Tabla, TImpQuery& Cons,
                                                              const QString& orden, bool Cod, int largo,
                                                              const QString& where, const QString& CodigoField) {
  auto data = std::make_unique<TImpClientDataset>();
  fcodigoField = CodigoField;
  // The dataset keeps its own copy so its refills do not depend on later loads of other tables.
  data->fCodigoField = CodigoField;
  data->fTableName = Tabla;
  data->fusar_Codigo = Cod;
  data->fLargo_Codigo = largo;
  data->fConsData = &Cons;

  Cons.Close();
  Cons.SQL().clear();
  Cons.SQL() << QStringLiteral("select * from ") + Tabla;
  if (!where.isEmpty()) Cons.SQL() << QStringLiteral("where ") + where;
  if (!orden.isEmpty()) Cons.SQL() << QStringLiteral("order by ") + orden;
  // The text is kept so RecargoConsulta can rerun it: "MONEDAS" ordered by "nombre" gives "select
  // * from MONEDAS\r\norder by nombre".
  data->fQuery = Trim(Cons.SQL().join(QStringLiteral("\r\n")));

  try {
    // Only EDatabaseError is caught; the dataset then has no columns and stays inactive.
    Cons.Open();
  } catch (const EDatabaseError&) {
    return data;  // inactive: every lookup answers its default
  }
  data->factiva = true;

  for (const TFieldDef& def : Cons.FieldDefs()) {
    data->AddFieldDef(def.Name, def.DataType, def.Size);
    TCampo& c = data->campos.add();
    c.Nombre = UpperAscii(def.Name);
    // Each logical name starts out mapped to its own column.
    c.FieldName = c.Nombre;
    c.Largo = def.Size;
  }
  CargoDatos(Cons, *data);
  return data;
}

void TImpDataSet::CargoDatos(TImpQuery& Cons, TImpClientDataset& data) const {
  data.Open();
  data.EmptyTable();
  const QList<TFieldDef>& defs = Cons.FieldDefs();
  for (Cons.First(); !Cons.Eof(); Cons.Next()) {
    data.Append();
    for (int i = 0; i < defs.size(); ++i) {
      const QString u = UpperAscii(defs[i].Name);
      // On a refill the query may return columns the dataset was not built with; those are
      // skipped.
      const int destino = data.IndexOf(defs[i].Name);
      if (destino < 0) continue;
      QVariant valor;
      if (data.usar_Codigo() && u == QStringLiteral("MONEDA")) {
        // MONEDA takes the CODIGO column by name, not CodigoField: CODIGO "USD", MONEDA "Dollar"
        // gives "USD - Dollar".
        valor = Cons.FieldByName(QStringLiteral("CODIGO")).AsString() + QStringLiteral(" - ") +
                Cons.Fields(i).AsString();
      } else if (data.usar_Codigo() && u == QStringLiteral("NOMBRE")) {
        QString codigo = Cons.FieldByName(data.CodigoField()).AsString();
        // rightJustified only pads, never cuts: code "7" with largo 3 gives "007", while "12345"
        // stays whole.
        if (data.Largo_Codigo() != 0) codigo = codigo.rightJustified(data.Largo_Codigo(), QLatin1Char('0'));
        valor = codigo + QStringLiteral(" - ") + Cons.Fields(i).AsString();
      } else {
        // Other columns keep the value with its type as the query gave it.
        valor = Cons.Fields(i).Value();
      }
      data.SetValue(destino, valor);
    }
  }
  // The appends left the cursor on the last row; this puts it back on the first.
  data.Open();
}

void TImpDataSet::RecargoConsulta(TImpClientDataset& data) const {
  // Needs fConsData set; ValidData checks it before calling.
  TImpQuery& q = *data.fConsData;
  q.Close();
  q.SQL().clear();
  q.SQL() << data.Query();
  q.Open();
}

void TImpDataSet::ValidData(TImpClientDataset& Data) {
  if (!Data.activa() || Data.fConsData == nullptr) return;
  // Data still current for the table: nothing to do.
  if (Data.fConsData->Datos_Vigentes(Data.TableName())) return;
  RecargoConsulta(Data);
  // Refilling empties the rows first and keeps the dataset's column structure.
  CargoDatos(*Data.fConsData, Data);
}

// ---- TImpDataSet: lookups ----

int TImpDataSet::doy_codigo(const QString& nombre, TImpClientDataset& data) const {
  // These name lookups do not call ValidData, so they answer from the rows as last loaded.
  return codigoDelNombre<int>(data, nombre);
}

QString TImpDataSet::doy_codigo_String(const QString& nombre, TImpClientDataset& data) const {
  return codigoDelNombre<QString>(data, nombre);
}

QString TImpDataSet::doy_nombre(int codigo, TImpClientDataset& data) const {
  // The code column is read as an integer, so a text code that is not a number raises
  // EConvertError.
  return buscoValor<QString>(data, QStringLiteral("codigo"), codigo, QStringLiteral("nombre"), false);
}

QString TImpDataSet::doy_nombre(const QString& codigo, TImpClientDataset& data) {
  ValidData(data);
  // Codes compare as exact text through AsString, so an integer code column matches its digits.
  return buscoValor<QString>(data, QStringLiteral("codigo"), codigo, QStringLiteral("nombre"), false);
}

int TImpDataSet::Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante, int Valor_Busqueda,
                               TImpClientDataset& data) const {
  // The first match whose result is non-zero answers; zero results are passed over.
  return buscoValor<int>(data, Campo_busqueda, Valor_Busqueda, Campo_Resultante, true);
}

int TImpDataSet::Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante,
                               const QString& Valor_Busqueda, TImpClientDataset& data) const {
  return buscoValor<int>(data, Campo_busqueda, Valor_Busqueda, Campo_Resultante, true);
}

QString TImpDataSet::Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                                   int Valor_Busqueda, TImpClientDataset& data) const {
  return buscoValor<QString>(data, Campo_busqueda, Valor_Busqueda, Campo_Resultante, true);
}

QString TImpDataSet::Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                                   const QString& Valor_Busqueda, TImpClientDataset& data) const {
  return buscoValor<QString>(data, Campo_busqueda, Valor_Busqueda, Campo_Resultante, true);
}

bool TImpDataSet::Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual,
                                      TImpClientDataset& data) const {
  return data.Cambio_Nombre_Campo(CampoAnterior, Campo_Actual);
}

// ---- TImpDataSet: combo boxes ----

QList<TFilaLista> TImpDataSet::filas_combo_nombre(TImpClientDataset& data) {
  ValidData(data);
  QList<TFilaLista> filas;
  recorro(data, [&] {
    const std::optional<TField> codigo = data.FieldByName(QStringLiteral("codigo"));
    // Without a mapped code column no record gives a row; the lambda always answers false so every
    // record is visited.
    if (!codigo) return false;
    const QString nombre = textoDe(data, QStringLiteral("nombre")).value_or(QString());
    switch (codigo->DataType()) {
      case ftString:
        filas.append({{nombre}, {{Qt::UserRole, codigo->AsString()}}, {}});
        break;
      case ftInteger:
      case ftSmallint:
        if (const std::optional<int> n = enteroDe(data, QStringLiteral("codigo")))
          filas.append({{nombre}, {{Qt::UserRole, *n}}, {}});
        break;
      // Code columns of any other type, such as ftFloat, give no rows.
      default:
        break;
    }
    return false;
  });
  return filas;
}

QStringList TImpDataSet::codigos_combo(TImpClientDataset& data) const {
  QStringList codigos;
  recorro(data, [&] {
    const std::optional<TField> codigo = data.FieldByName(QStringLiteral("codigo"));
    // Only text code columns give entries; a table with integer codes yields an empty list.
    if (codigo && codigo->DataType() == ftString) codigos << codigo->AsString();
    return false;
  });
  return codigos;
}
