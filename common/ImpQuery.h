#pragma once
// The query object of all data code. Every owner drives it the same way:
//
//   q.Close(); q.SQL().clear();
//   q.SQL() << "select nombre, x from T" << "where id=" + QString::number(id);
//   q.Open();                                 // or q.setActive(true)
//   while (!q.Eof()) {
//     QString s = q.FieldByName("nombre").AsString();   // NULL reads "" / 0
//     int n = q.FieldByName("x").AsInteger();
//     q.Next();
//   }
//   q.Close(); q.SQL().clear();
//   q.SQL() << "update T set nombre=" + q.StrQuoted(s) << "where id=1";
//   if (!q.ExecSQL()) { /* refused: an UPDATE without WHERE */ }
//
// Open reads every row into memory (the original's client-side cursor) and
// releases the statement at once, so an open query never holds a lock and a
// schema change is never blocked by one. Open positions on the first row.
// FieldByName ignores letter case and raises EFieldNotFound for a missing
// column. Errors of the engine raise EDatabaseError with the driver's message.
//
// Values go into statements as literals: StrQuoted for text (quotes doubled;
// a NUL character is refused with EDatabaseError), FloatToStr for numbers.

#include "common/DBobj.h"
#include "common/MemTable.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class TImpQuery {
 public:
  TImpQuery(DBConn& Db, bool UniDirectional = false);
  TImpQuery(const TImpQuery&) = delete;
  TImpQuery& operator=(const TImpQuery&) = delete;

  // ---- Statement ----
  // The SQL lines. Changing them while open does not close the query; the
  // next Open runs the new text.
  QStringList& SQL() { return fSQL; }
  const QStringList& SQL() const { return fSQL; }
  // Replaces the lines; nothing happens when the text is the same, otherwise
  // the query is closed first.
  void setSQL(const QStringList& lines);
  // Pending ":name" substitutions (entries "name=value"), cleared by Close.
  void ParamByName(const QString& Param, const QString& Value);
  const QStringList& Parameters() const { return FParams; }

  // ---- Dataset ----
  bool Active() const { return fDatos.Active(); }
  // true: Open; false: Close.
  void setActive(bool value);
  // Runs the statement (after the ":name" substitutions) and reads its rows.
  // Raises EDatabaseError. Does nothing when already open on the same text.
  void Open();
  void Close();
  void Disconnect() { Close(); }
  bool Eof() const { return fDatos.Eof(); }
  void First() { fDatos.First(); }
  void Next() { fDatos.Next(); }
  void Last();
  TField FieldByName(const QString& FieldName) const;
  TField Fields(int index) const { return fDatos.Fields(index); }
  int FieldCount() const { return fDatos.FieldCount(); }
  const QList<TFieldDef>& FieldDefs() const { return fDatos.FieldDefs(); }
  void GetFieldNames(QStringList& List) const { fDatos.GetFieldNames(List); }
  // The name as the engine needs it: the first 10 characters for "DBF".
  QString FieldName(const QString& Name) const;
  // The rows read by the last Open.
  int RecordCount() const { return fDatos.RecordCount(); }
  int RecordCountX() const { return fDatos.RecordCount(); }
  const TMemTable& Dataset() const { return fDatos; }

  // ---- Executing ----
  // Runs the SQL lines (after the ":name" substitutions). Returns true when
  // the statement ran. An UPDATE without WHERE is refused: the system error
  // window shows it, nothing runs and the result is false. Engine errors
  // raise EDatabaseError.
  bool ExecSQL();
  // The same for a statement that may fail by design (a number another row
  // took): inside a transaction its failure undoes only itself, and the
  // transaction goes on. Raises EDatabaseError as ExecSQL does.
  bool IntentoExecSQL();
  // The UPDATE guard: false exactly for an UPDATE (after any leading
  // whitespace, in any letter case) in which the word "WHERE" followed by
  // whitespace appears nowhere.
  static bool tieneWhere(const QString& consulta);
  // The table a statement writes, in upper case: UPDATE t / DELETE FROM t /
  // INSERT INTO t (a column list right after the name left out); empty for
  // anything else.
  static QString DoyTablaSQL(const QString& consulta);

  // ---- Bound values ----
  // Runs `sentencia` with its values in "?" placeholders, bound in order, on
  // a statement the connection prepares once and keeps, so a statement run
  // for every document is compiled once. The same guard, log and change
  // stamp as ExecSQL. A text is stored exactly as its StrQuoted literal
  // would store it (a null text as an empty one, never as NULL).
  bool ExecSQL(const QString& sentencia, const QVariantList& valores);
  // Opens such a statement: its rows are read as Open reads them, and the
  // statement is released at once.
  void Open(const QString& sentencia, const QVariantList& valores);

  // ---- Keys ----
  // Reserves a new key: inserts a row holding only the key, the largest key
  // plus one, trying the following numbers when the insert fails (a key
  // taken meanwhile). Gives up after 50 attempts. Returns the key, or 0 when
  // the maximum cannot be read or every attempt failed. With ValorID != 0
  // that key's row is replaced and ValorID returned (errors raise).
  // `otros` (column, SQL literal) go into the same row, so a row known when
  // its key is taken is written once.
  int ProximoCodigo(const QString& Tabla, int ValorID, const QString& nombre_clave,
                    const QList<QPair<QString, QString>>& otros = {});
  // The older variant: reads the maximum again before each attempt; an error
  // of the maximum query raises. Same bound, 0 on giving up.
  int ProximoCodigoNombre(const QString& Tabla, const QString& campo, int ValorID);

  // ---- Literals ----
  QString StrQuoted(const QString& s, bool ReplaceQuote = false, bool btrim = false) const;
  static QString FloatToStr(double valor);
  QString DoubleDef() const;
  QString fecha_sql(const QDateTime& f) const;
  QString bool_sql(bool valor) const;
  // "yyyyMMdd" to a date; an invalid date on any error.
  static QDate strYYYYMMDDtodate(const QString& s);

  // ---- Schema ----
  // "alter table tabla add campo <type>"; true when it ran. Types: ftString
  // (varchar(largo)), ftInteger, ftFloat (DoubleDef), ftDateTime (date).
  bool verificar_campo(const QString& campo, const QString& tabla, TFieldType Tipo_dato, int largo,
                       const QString& Condicion_where);
  // True when the column is there (a probe reading no row runs) or was added.
  bool verificar_campo_existencia(const QString& campo, const QString& tabla, TFieldType Tipo_dato, int largo,
                                  const QString& Condicion_where);
  bool set_value_for_all(const QString& campo, const QString& tabla, const QString& value, TFieldType Tipo_dato);

  // ---- Change stamps (table TABLESUPDATE; only with ValidarUpdate on) ----
  // A table's stamp is kept under its name in upper case, the name in any
  // letter case finding it.
  bool Datos_Vigentes(const QString& tabla);
  void Seteo_Vigencia(const QString& tabla, const QString& Vigencia);
  bool ValidarUpdate() const { return FValidarUpdate; }
  void setValidarUpdate(bool value) { FValidarUpdate = value; }
  const QString& LastUpdate() const { return fLastUpdate; }

  // ---- Web data ----
  // Loads a web-data answer (XML with "Fields" and "Data") as the dataset
  // and positions on its first row. Raises EDatabaseError when it does not
  // parse.
  void CargoDatosWeb(const QString& answer);
  static TFieldType DoyTipoCampo(const QString& tipo);

  // ---- Copies ----
  void CopyToMemTable(TMemTable& Destination) const { fDatos.CopyTo(Destination); }
  void copio_a_memTable(TMemTable& Tabla) const { fDatos.CopyTo(Tabla); }

  // ---- Settings ----
  const QString& Driver() const { return TDriver; }
  void setDriver(const QString& value) { TDriver = value; }
  TDBAccess Tipo() const { return fTipo; }
  DBConn& Conexion() const { return Database; }
  // Statements go to the process's SQL log when on.
  bool Log() const { return log; }
  void setLog(bool value) { log = value; }
  // Show the system error window on key-allocation failures.
  bool VerMensajeError = false;
  // The clock of the change stamps (tests replace it).
  std::function<QDateTime()> Reloj;

 private:
  QString Texto() const;
  void ReemplazoParametros();
  QString SelloActual() const;
  // Runs a statement on the engine; raises EDatabaseError.
  void Ejecuto(const QString& text);
  void Leo(const QString& text);
  // Reads the rows of a statement that has just run.
  void LeoFilas(QSqlQuery& q);
  // The connection's prepared statement for `sentencia`, `valores` bound.
  QSqlQuery& Preparo(const QString& sentencia, const QVariantList& valores);

  bool log = false;
  QStringList FParams;
  QString TDriver;
  TDBAccess fTipo;
  DBConn& Database;
  QStringList fSQL;
  TMemTable fDatos;
  QString fTextoAbierto;
  bool FUniDirectional;
  bool FValidarUpdate = false;
  QString fLastUpdate;
  // Set while a statement that may fail by design runs (see DBConn::Ejecuto).
  bool fPuedeFallar = false;
};
