/*
 * Runs SQL for the data code and keeps the result as an in-memory table. The lines in fSQL get
 * their ":name" substitutions. Open then sends them to the DBConn connection, or for web data to
 * its request, and LeoFilas or CargoDatosWeb fills fDatos; after that the statement is released
 * and rows are walked from memory. Both ExecSQL forms refuse an UPDATE without WHERE, run through
 * DBConn, and stamp the written table in TABLESUPDATE when ValidarUpdate is on. Key allocation,
 * schema checks and stamps may replace fSQL and Close the query. The fPuedeFallar flag, raised by
 * PuedeFallar guards, is passed to DBConn's run calls.
 */
#include "common/ImpQuery.h"

#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/LecturaXml.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <charconv>

#include <sql.h>

namespace {

// Key allocation tries this many numbers before it gives up.
constexpr int kIntentosClave = 50;

// The form name given to the system error window for every error this query shows.
const QString kForm = QStringLiteral("ImpQuery");

// A driver can report an error with no text; the fallback keeps EDatabaseError from carrying an
// empty message.
QString driverMessage(const QSqlError& e) {
  const QString text = e.text().trimmed();
  return text.isEmpty() ? QStringLiteral("error desconocido del controlador") : text;
}

// Maps the Qt type of a result column to the table's field type. Types not listed, such as a list
// or a UUID, become ftUnknown, and the value is still stored as read.
TFieldType tipoDeColumna(const QSqlField& f) {
  switch (f.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QChar:
      return ftString;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
      return ftInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return ftLargeint;
    case QMetaType::Bool:
      return ftBoolean;
    case QMetaType::Double:
    case QMetaType::Float:
      return ftFloat;
    case QMetaType::QDate:
      return ftDate;
    case QMetaType::QTime:
      return ftTime;
    case QMetaType::QDateTime:
      return ftDateTime;
    case QMetaType::QByteArray:
      return ftBlob;
    default:
      return ftUnknown;
  }
}

// Stamps are kept and asked for under the name in upper case, as a
// statement's table is found, whatever case the caller writes it in.
QString nombreDeSello(const QString& tabla) { return UpperAscii(Trim(tabla)); }

// A float column's value as the server wrote it, read as the double the
// driver would have given (the shortest text that reads back as it).
QVariant comoDoble(const QVariant& v) {
  // Nulls and values that already came as numbers pass through untouched; only text is converted.
  if (v.isNull() || v.metaType().id() != QMetaType::QString) return v;
  const QByteArray texto = v.toString().trimmed().toLatin1();
  double d = 0;
  const char* fin = texto.constData() + texto.size();
  // from_chars must consume the whole trimmed text. "1.5" gives 1.5, but "1.5 kg" or an empty text
  // stays as text.
  const auto [ptr, ec] = std::from_chars(texto.constData(), fin, d);
  if (ec != std::errc() || ptr != fin) return v;  // read as text, and refused as a number if asked
  return d;
}

// Marks the statements of a scope as ones that may fail by design.
class PuedeFallar {
 public:
  // Saves the previous value and restores it on exit, so nested guards leave the flag as the outer
  // one set it. This covers ProximoCodigo → ExecSQL → Seteo_Vigencia, which each take a guard.
  explicit PuedeFallar(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~PuedeFallar() { flag_ = before_; }
  PuedeFallar(const PuedeFallar&) = delete;
  PuedeFallar& operator=(const PuedeFallar&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace

// Reloj defaults to the local current time. Database is held by reference, so the DBConn must
// outlive the query.
TImpQuery::TImpQuery(DBConn& Db, bool UniDirectional)
    : Reloj([] { return QDateTime::currentDateTime(); }),
      TDriver(Db.TipoMotor),
      fTipo(Db.tipo),
      Database(Db),
      FUniDirectional(UniDirectional) {}

// ---- Statement ----

QString TImpQuery::Texto() const {
  // Every line ends in CRLF, the last included: {"a","b"} gives "a\r\nb\r\n". The same text is run
  // and compared with fTextoAbierto.
  QString text;
  for (const QString& line : fSQL) text += line + QStringLiteral("\r\n");
  return text;
}

void TImpQuery::setSQL(const QStringList& lines) {
  // Changed text closes the query, and Close also drops the pending parameters.
  if (lines.join(QStringLiteral("\r\n")) == fSQL.join(QStringLiteral("\r\n"))) return;
  Close();
  fSQL = lines;
}

void TImpQuery::ParamByName(const QString& Param, const QString& Value) {
  // Duplicates are kept. The first entry for a name replaces every ":name", so a later one finds
  // nothing left. The value goes in raw, so text must already be quoted.
  FParams.append(Param + QLatin1Char('=') + Value);
}

// Rewrites fSQL in place, so the substitution is permanent. With entry "id=5", "where id=:ID"
// becomes "where id=5" because the match ignores case.
void TImpQuery::ReemplazoParametros() {
  for (const QString& entry : FParams) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    const QString name = entry.left(eq);
    const QString value = entry.mid(eq + 1);
    for (QString& line : fSQL) line.replace(QLatin1Char(':') + name, value, Qt::CaseInsensitive);
  }
}

// ---- Dataset ----

void TImpQuery::setActive(bool value) {
  if (value)
    Open();
  else
    Close();
}

// Substitution runs first so the same-text check compares the final text. On failure fTextoAbierto
// keeps its old value, but the dataset is closed, so the next Open runs again.
void TImpQuery::Open() {
  ReemplazoParametros();
  const QString text = Texto();
  if (fDatos.Active() && text == fTextoAbierto) return;
  fDatos.Close();
  if (fTipo == BdWebData) {
    Database.Request.Query = fSQL;
    QByteArray ms;
    Database.Request.CreateRequest(DbActive, ms);
    CargoDatosWeb(Database.Request.Execute(ms));
  } else {
    // Local engines and servers go through Leo; only web data takes the request path above.
    Leo(text);
  }
  fTextoAbierto = text;
}

void TImpQuery::Leo(const QString& text) {
  QSqlDatabase db = Database.Database();
  // Checks the connection first, so an unconnected database gives a readable message instead of a
  // driver error.
  if (!db.isOpen()) throw EDatabaseError(QStringLiteral("La base de datos no está conectada"));
  fDatos.ClearFields();
  {
    QSqlQuery q(db);
    // Forward-only suffices because LeoFilas reads every row once into fDatos.
    q.setForwardOnly(true);
    // fPuedeFallar travels with the statement so DBConn can handle a failure that is expected.
    if (!Database.Ejecuto(q, text, fPuedeFallar)) throw EDatabaseError(driverMessage(q.lastError()));
    LeoFilas(q);
  }  // the statement is released here
  fDatos.Open();
}

// Defines the fields from the result's record, then copies every row into fDatos. A negative or
// zero driver length is stored as 0.
void TImpQuery::LeoFilas(QSqlQuery& q) {
  const QSqlRecord rec = q.record();
  // A server's numbers come as the text it wrote (DBConn asks for them so):
  // a NUMERIC stays that exact decimal, a float column becomes its double.
  const bool comoTexto = q.numericalPrecisionPolicy() == QSql::HighPrecision && !Database.EsArchivo();
  QList<bool> aDoble(rec.count(), false);
  for (int i = 0; i < rec.count(); ++i) {
    const QSqlField f = rec.field(i);
    fDatos.AddFieldDef(f.name(), tipoDeColumna(f), f.length() > 0 ? int(f.length()) : 0);
    // A Double column whose ODBC type is not NUMERIC or DECIMAL is a float: its text is turned
    // into a double. NUMERIC and DECIMAL keep the exact text.
    aDoble[i] =
        comoTexto && f.metaType().id() == QMetaType::Double && f.typeID() != SQL_NUMERIC && f.typeID() != SQL_DECIMAL;
  }
  while (q.next()) {
    QList<QVariant> row;
    row.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) row.append(aDoble[i] ? comoDoble(q.value(i)) : q.value(i));
    fDatos.AppendRow(std::move(row));
  }
  // An error raised while fetching comes after the rows read so far were appended. The dataset is
  // left unopened, and the exception propagates.
  if (q.lastError().isValid()) throw EDatabaseError(driverMessage(q.lastError()));
}

void TImpQuery::Close() {
  // Clearing fTextoAbierto makes the next Open always run. fSQL is kept.
  FParams.clear();
  fDatos.Close();
  fTextoAbierto.clear();
}

void TImpQuery::Last() {
  // With logging on, the current lines are written to the SQL log before moving.
  if (log) agregoLogSQL(fSQL);
  fDatos.Last();
}

QString TImpQuery::FieldName(const QString& Name) const {
  // The exact driver name is compared: "descripcion_larga" becomes "descripcio" for "DBF".
  if (TDriver == QStringLiteral("DBF")) return Name.left(10);
  return Name;
}

TField TImpQuery::FieldByName(const QString& FieldName) const {
  return fDatos.FieldByName(this->FieldName(FieldName));
}

// ---- Executing ----

bool TImpQuery::tieneWhere(const QString& consulta) {
  static const QRegularExpression update(QStringLiteral("^\\s*UPDATE\\s"));
  static const QRegularExpression where(QStringLiteral("\\bWHERE\\s"));
  // Anything that does not start with UPDATE passes, including a DELETE without WHERE. "update t
  // set a=1" fails. "Update t set a=1\nwhere id=2" passes, and so would a WHERE inside a subquery
  // or string literal.
  const QString upper = UpperAscii(consulta);
  if (!update.match(upper).hasMatch()) return true;
  return where.match(upper).hasMatch();
}

QString TImpQuery::DoyTablaSQL(const QString& consulta) {
  QString text = consulta;
  // Line breaks and tabs become spaces so the statement can be split into words on single spaces.
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text = UpperAscii(Trim(Quito_Dobles_Espacios(text)));
  const QString first = Doy_Campo(text, 1, QLatin1Char(' '), false);
  QString tabla;
  // UPDATE T takes the second word; DELETE FROM T and INSERT INTO T take the third. "insert into
  // clientes(a,b) values" gives "CLIENTES(A,B)", cut at the parenthesis below.
  if (first == QStringLiteral("UPDATE"))
    tabla = Doy_Campo(text, 2, QLatin1Char(' '), false);
  else if (first == QStringLiteral("DELETE") || first == QStringLiteral("INSERT"))
    tabla = Doy_Campo(text, 3, QLatin1Char(' '), false);
  // "insert into T(a,b)": the column list is not part of the name.
  return tabla.section(u'(', 0, 0);
}

void TImpQuery::Ejecuto(const QString& text) {
  // Web data has no statement transport here, so running is refused rather than silently skipped.
  if (fTipo == BdWebData)
    throw EDatabaseError(QStringLiteral("Acceso por datos web sin transporte: la sentencia no se ejecutó"));
  QSqlDatabase db = Database.Database();
  if (!db.isOpen()) throw EDatabaseError(QStringLiteral("La base de datos no está conectada"));
  QSqlQuery q(db);
  // EjecutoSinFilas runs a statement that returns no rows.
  if (!Database.EjecutoSinFilas(q, text, fPuedeFallar)) throw EDatabaseError(driverMessage(q.lastError()));
}

bool TImpQuery::ExecSQL() {
  ReemplazoParametros();
  const QString text = Texto();
  // The log records the statement even when the guard then refuses it.
  if (log) agregoLogSQL(fSQL);
  if (!tieneWhere(text)) {
    Muestro_Error_Sistema(kForm, QStringLiteral("Falta el where en la consulta"), nullptr, text);
    return false;
  }
  Ejecuto(text);
  // Reached only after Ejecuto returns. A statement that raises stamps nothing. The stamp rewrites
  // fSQL, so the caller's lines are gone afterwards.
  if (FValidarUpdate) Seteo_Vigencia(DoyTablaSQL(text), QString());
  return true;
}

bool TImpQuery::IntentoExecSQL() {
  // The guard holds the flag up for the whole ExecSQL, stamp included, and restores it even when
  // ExecSQL raises.
  PuedeFallar guarda(fPuedeFallar);
  return ExecSQL();
}

// ---- Bound values ----

QSqlQuery& TImpQuery::Preparo(const QString& sentencia, const QVariantList& valores) {
  if (fTipo == BdWebData)
    throw EDatabaseError(QStringLiteral("Acceso por datos web sin transporte: la sentencia no se ejecutó"));
  if (!Database.Database().isOpen()) throw EDatabaseError(QStringLiteral("La base de datos no está conectada"));
  // The connection owns and reuses this statement, so the reference stays valid after return.
  // Values bind by position: index 0 is the first "?".
  QSqlQuery& q = Database.Preparada(sentencia);
  for (int i = 0; i < valores.size(); ++i) {
    const QVariant& v = valores.at(i);
    // Non-text values, a null variant included, are bound as they come.
    if (v.metaType().id() != QMetaType::QString) {
      q.bindValue(i, v);
      continue;
    }
    // What the literal would have stored: quote doubling aside, the same
    // text, and never NULL for an empty one.
    QString texto = v.toString();
    if (texto.contains(QChar(0)))
      throw EDatabaseError(QStringLiteral("Un texto con el carácter nulo no puede ir en una sentencia SQL"));
    // Matches StrQuoted: ACCESS gets a single space. Any other driver gets a non-null empty text,
    // so a null QString is not stored as NULL.
    if (texto.isEmpty()) texto = TDriver == QStringLiteral("ACCESS") ? QStringLiteral(" ") : QStringLiteral("");
    q.bindValue(i, texto);
  }
  return q;
}

bool TImpQuery::ExecSQL(const QString& sentencia, const QVariantList& valores) {
  if (log) agregoLogSQL({sentencia});
  if (!tieneWhere(sentencia)) {
    Muestro_Error_Sistema(kForm, QStringLiteral("Falta el where en la consulta"), nullptr, sentencia);
    return false;
  }
  QSqlQuery& q = Preparo(sentencia, valores);
  const bool ok = Database.Ejecuto(q, fPuedeFallar);
  // The driver text is taken before finish, and finish runs before raising, so the kept statement
  // never stays with a pending result.
  const QString error = ok ? QString() : driverMessage(q.lastError());
  q.finish();
  if (!ok) throw EDatabaseError(error);
  // Stamps the table named in the statement text, as the line-based ExecSQL does.
  if (FValidarUpdate) Seteo_Vigencia(DoyTablaSQL(sentencia), QString());
  return true;
}

void TImpQuery::Open(const QString& sentencia, const QVariantList& valores) {
  // Close clears the dataset and pending parameters first, so a failed run leaves the query
  // closed.
  Close();
  QSqlQuery& q = Preparo(sentencia, valores);
  fDatos.ClearFields();
  try {
    if (!Database.Ejecuto(q, fPuedeFallar)) throw EDatabaseError(driverMessage(q.lastError()));
    LeoFilas(q);
  } catch (...) {
    // The kept statement is finished on every path, since the connection reuses it for the next
    // call.
    q.finish();
    throw;
  }
  q.finish();  // no lock is held by an open query
  fDatos.Open();
}

// ---- Keys ----

int TImpQuery::ProximoCodigo(const QString& Tabla, int ValorID, const QString& nombre_clave,
                             const QList<QPair<QString, QString>>& otros) {
  // Closes first, so fDatos is free for the maximum query below.
  Close();
  QString columnas = nombre_clave, valores;
  // Each extra column and literal gets a leading comma. With {("nombre","'X'")}, columnas becomes
  // "id,nombre" and valores ",'X'", appended after the key value.
  for (const auto& [columna, literal] : otros) {
    columnas += u',' + columna;
    valores += u',' + literal;
  }
  // Only for a new key on a connection that takes several statements per round trip. The statement
  // reads like "INSERT INTO T (id,nombre) SELECT COALESCE(MAX(id),0)+1,'X' FROM T RETURNING id".
  if (ValorID == 0 && Database.VariasPorViaje()) {
    // A server reads the maximum inside the insert: one round trip. A refusal
    // (a key taken meanwhile, or anything else) leaves it to the attempts
    // below, which say what is wrong.
    const QString texto = QStringLiteral("INSERT INTO ") + Tabla + QStringLiteral(" (") + columnas +
                          QStringLiteral(") SELECT COALESCE(MAX(") + nombre_clave + QStringLiteral("),0)+1") +
                          valores + QStringLiteral(" FROM ") + Tabla + QStringLiteral(" RETURNING ") + nombre_clave;
    if (log) agregoLogSQL({texto});
    QSqlQuery q(Database.Database());
    // A run that succeeds but returns no row gives 0.
    if (Database.EjecutoConFilas(q, texto)) return q.next() ? q.value(0).toInt() : 0;
  }
  // Reading the maximum fails only when something is wrong with the table
  // or the connection, never by design: it needs no savepoint.
  const QString maximo = QStringLiteral("SELECT MAX(") + nombre_clave + QStringLiteral(") AS MaxCodigo From ") + Tabla;
  int candidato = 0;
  try {
    Open(maximo, {});
    // An empty table gives a NULL maximum, which reads 0, so the first key is 1.
    candidato = FieldByName(QStringLiteral("MaxCodigo")).AsInteger() + 1;
  } catch (const std::exception& e) {
    if (VerMensajeError) Muestro_Error_Sistema(kForm, QStringLiteral("Error al obtener el MAX"), &e, maximo);
    Close();
    return 0;
  }
  Close();

  // From here on, each delete and insert runs as a statement that may fail, and the guard is
  // released on return or exception.
  PuedeFallar guarda(fPuedeFallar);
  if (ValorID != 0) {
    fSQL = QStringList{QStringLiteral("delete from ") + Tabla,
                       QStringLiteral("where ") + nombre_clave + QStringLiteral(" = ") + QString::number(ValorID)};
    // Both statements go through ExecSQL, so their errors propagate to the caller and the stamp
    // applies.
    ExecSQL();
    fSQL = QStringList{QStringLiteral("INSERT INTO ") + Tabla + QStringLiteral(" (") + columnas +
                           QStringLiteral(") Values ("),
                       QString::number(ValorID) + valores + QStringLiteral(")")};
    ExecSQL();
    fSQL.clear();
    return ValorID;
  }

  // The key goes in as a literal: a statement given whole goes with the
  // savepoint that guards it in one round trip (DBConn::EjecutoSinFilas).
  const QString inserto =
      QStringLiteral("INSERT INTO ") + Tabla + QStringLiteral(" (") + columnas + QStringLiteral(") Values (");
  // Candidates run upward from the maximum plus one: with a maximum of 41, the keys tried are 42
  // through 91. The first insert that succeeds wins.
  for (int intento = 0; intento < kIntentosClave; ++intento, ++candidato) {
    fSQL = QStringList{inserto + QString::number(candidato) + valores + u')'};
    try {
      ExecSQL();
      fSQL.clear();
      return candidato;
    } catch (const std::exception& e) {
      if (VerMensajeError)
        Muestro_Error_Sistema(kForm, QStringLiteral("Error al intentar hacer el insert"), &e, fSQL.join(u' '));
    }
  }
  fSQL.clear();
  return 0;
}

int TImpQuery::ProximoCodigoNombre(const QString& Tabla, const QString& campo, int ValorID) {
  // The guard is taken before the web-data check; that check returns 0 without touching the
  // database.
  PuedeFallar guarda(fPuedeFallar);
  if (fTipo == BdWebData) return 0;
  Close();
  const auto insert = [&](int key) {
    Ejecuto(QStringLiteral("INSERT INTO ") + Tabla + QStringLiteral(" (") + campo + QStringLiteral(") Values (") +
            QString::number(key) + QStringLiteral(")"));
  };
  if (ValorID != 0) {
    // Errors from the delete and insert raise; the replaced key is returned only when both ran.
    Ejecuto(QStringLiteral("delete from ") + Tabla + QStringLiteral(" where ") + campo + QStringLiteral(" = ") +
            QString::number(ValorID));
    insert(ValorID);
    return ValorID;
  }
  for (int intento = 0; intento < kIntentosClave; ++intento) {
    // Leo raises on its own errors outside the try, so a failed maximum propagates. Only the
    // insert's EDatabaseError is caught.
    Leo(QStringLiteral("SELECT MAX(") + campo + QStringLiteral(") AS MaxCodigo From ") + Tabla);
    const int candidato = fDatos.FieldByName(QStringLiteral("MaxCodigo")).AsInteger() + 1;
    // Closes the dataset so the next attempt's Leo starts from a closed table.
    fDatos.Close();
    try {
      insert(candidato);
      return candidato;
    } catch (const EDatabaseError&) {
      // taken meanwhile: read the maximum again
    }
  }
  return 0;
}

// ---- Literals ----

QString TImpQuery::StrQuoted(const QString& s, bool /*ReplaceQuote*/, bool /*btrim*/) const {
  // ReplaceQuote and btrim have no effect. "O'Brien" gives 'O''Brien', and an empty text with
  // ACCESS gives ' '.
  if (s.contains(QChar(0)))
    throw EDatabaseError(QStringLiteral("Un texto con el carácter nulo no puede ir en una sentencia SQL"));
  QString value = s;
  if (value.isEmpty() && TDriver == QStringLiteral("ACCESS")) value = QStringLiteral(" ");
  value.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// The value is passed to FormatFixed with 6 as its decimal count.
QString TImpQuery::FloatToStr(double valor) { return FormatFixed(valor, 6); }

QString TImpQuery::DoubleDef() const {
  return TDriver == QStringLiteral("ACCESS") ? QStringLiteral("DOUBLE") : QStringLiteral("DOUBLE PRECISION");
}

QString TImpQuery::fecha_sql(const QDateTime& f) const {
  // The empty date is the original's day 0.
  const QDateTime value = f.isValid() ? f : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
  // Midnight counts as no time: the formats that have a date-only form leave the time out.
  const bool withTime = value.time() != QTime(0, 0);
  const auto quoted = [](const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); };
  if (TDriver == QStringLiteral("INTERBASE") || TDriver == QStringLiteral("SQLSERVER"))
    return quoted(value.toString(withTime ? QStringLiteral("MM/dd/yyyy HH:mm:ss") : QStringLiteral("MM/dd/yyyy")));
  if (TDriver == QStringLiteral("ACCESS")) {
    // ACCESS stores days since 1899-12-30 plus the day's fraction. 1900-01-01 at 12:00 gives 2 +
    // 0.5 = 2.5, printed with a decimal count of 10. The literal is unquoted.
    const double days = double(QDate(1899, 12, 30).daysTo(value.date())) +
                        double(value.time().msecsSinceStartOfDay()) / 86400000.0;
    return FormatFixed(days, 10);
  }
  // These two always print the time, 00:00:00 included.
  if (TDriver == QStringLiteral("SYBASE") || TDriver == QStringLiteral("MYSQL"))
    return quoted(value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  if (TDriver == QStringLiteral("ORACLE"))
    return quoted(value.toString(withTime ? QStringLiteral("dd/MM/yy HH:mm:ss") : QStringLiteral("dd/MM/yy")));
  // A driver not listed, "DEFAULT" included, gets an empty text.
  return {};
}

QString TImpQuery::bool_sql(bool valor) const {
  if (TDriver == QStringLiteral("INTERBASE") || TDriver == QStringLiteral("SQLSERVER") ||
      TDriver == QStringLiteral("ORACLE") || TDriver == QStringLiteral("MYSQL"))
    return valor ? QStringLiteral("'T'") : QStringLiteral("'F'");
  // An unlisted driver gets an empty text.
  if (TDriver == QStringLiteral("DEFAULT")) return valor ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  if (TDriver == QStringLiteral("ACCESS")) return valor ? QStringLiteral("-1") : QStringLiteral("0");
  return {};
}

QDate TImpQuery::strYYYYMMDDtodate(const QString& s) {
  bool okDay = false, okMonth = false, okYear = false;
  // Positions are fixed: yyyy at 0–3, MM at 4–5, dd at 6–7. A text shorter than 8 characters
  // yields an empty part, and toInt fails on it.
  const int day = s.mid(6, 2).toInt(&okDay);
  const int month = s.mid(4, 2).toInt(&okMonth);
  const int year = s.left(4).toInt(&okYear);
  if (!okDay || !okMonth || !okYear) return {};
  return QDate(year, month, day);  // invalid when out of range
}

// ---- Schema ----

bool TImpQuery::verificar_campo(const QString& campo, const QString& tabla, TFieldType Tipo_dato, int largo,
                                const QString& /*Condicion_where*/) {
  // The ALTER runs under the guard, so a failure from a column that already exists does not spoil
  // an open transaction.
  PuedeFallar guarda(fPuedeFallar);
  QString tipo;
  switch (Tipo_dato) {
    case ftString:
      tipo = QStringLiteral("varchar(") + QString::number(largo) + QLatin1Char(')');
      break;
    case ftInteger:
      tipo = QStringLiteral("integer");
      break;
    case ftFloat:
      tipo = DoubleDef();
      break;
    case ftDateTime:
      // ftDateTime is declared as a plain date column.
      tipo = QStringLiteral("date");
      break;
    default:
      return false;
  }
  Close();
  // Goes through ExecSQL, so it is logged. DoyTablaSQL returns empty for ALTER, so no stamp
  // follows.
  fSQL = QStringList{QStringLiteral("alter table ") + tabla + QStringLiteral(" add ") + campo + QLatin1Char(' ') + tipo};
  bool ok = false;
  try {
    ok = ExecSQL();
  } catch (const std::exception&) {
    ok = false;  // an existing column makes it fail
  }
  Close();
  return ok;
}

bool TImpQuery::verificar_campo_existencia(const QString& campo, const QString& tabla, TFieldType Tipo_dato,
                                           int largo, const QString& Condicion_where) {
  PuedeFallar guarda(fPuedeFallar);
  Close();
  // A probe that reads no row: it runs exactly when the column exists.
  fSQL = QStringList{QStringLiteral("select ") + campo + QStringLiteral(" from ") + tabla,
                     QStringLiteral("where 1=0")};
  try {
    Open();
    Close();
    return true;
  } catch (const std::exception&) {
    Close();
  }
  return verificar_campo(campo, tabla, Tipo_dato, largo, Condicion_where);
}

bool TImpQuery::set_value_for_all(const QString& campo, const QString& tabla, const QString& value,
                                  TFieldType Tipo_dato) {
  // An empty value is refused, since an unquoted number would leave the SET without a value.
  if (value.isEmpty()) return false;
  QString literal;
  switch (Tipo_dato) {
    case ftString:
      literal = StrQuoted(value);
      break;
    case ftInteger:
    case ftFloat:
      // Numbers go in as the caller's text.
      literal = value;
      break;
    default:
      return false;
  }
  Close();
  fSQL = QStringList{QStringLiteral("update ") + tabla + QStringLiteral(" set ") + campo + QStringLiteral(" = ") +
                         literal,
                     QStringLiteral("where 1=1")};
  bool ok = false;
  try {
    ok = ExecSQL();
  } catch (const std::exception&) {
    ok = false;
  }
  Close();
  return ok;
}

// ---- Change stamps ----

QString TImpQuery::SelloActual() const { return Reloj().toString(QStringLiteral("yyyyMMddHHmmsszzz")); }

void TImpQuery::Seteo_Vigencia(const QString& nombre, const QString& Vigencia) {
  const QString tabla = nombreDeSello(nombre);
  // A statement that writes no table (CREATE, SELECT...) has nothing to stamp.
  if (!FValidarUpdate || tabla.isEmpty() || tabla == QStringLiteral("TABLESUPDATE")) return;
  PuedeFallar guarda(fPuedeFallar);
  // SelloActual's fixed-width "yyyyMMddHHmmsszzz" form makes text order match time order; both
  // Datos_Vigentes's comparison and this stamp rely on it.
  const QString sello = Vigencia.isEmpty() ? SelloActual() : Vigencia;
  Close();
  fSQL = QStringList{QStringLiteral("insert into TABLESUPDATE (tabla) values (") + StrQuoted(tabla) +
                     QLatin1Char(')')};
  try {
    ExecSQL();
  } catch (const std::exception&) {
    // the row is there already
  }
  Close();
  // Runs whether or not the insert above succeeded; a failure here is swallowed too.
  fSQL = QStringList{QStringLiteral("update TABLESUPDATE set vigencia=") + StrQuoted(sello),
                     QStringLiteral("where tabla=") + StrQuoted(tabla)};
  try {
    ExecSQL();
  } catch (const std::exception&) {
  }
}

bool TImpQuery::Datos_Vigentes(const QString& nombre) {
  PuedeFallar guarda(fPuedeFallar);
  // The guard comes first, so the early return still restores the flag.
  if (!FValidarUpdate) return true;
  const QString tabla = nombreDeSello(nombre);
  if (tabla.isEmpty()) return false;
  Close();
  fSQL = QStringList{QStringLiteral("select vigencia from TABLESUPDATE"), QStringLiteral("where tabla=") + StrQuoted(tabla)};
  QString sello;
  bool opened = false;
  try {
    Open();
    opened = true;
  } catch (const std::exception&) {
  }
  if (opened) {
    // The table has no row yet, so it gets a fresh stamp, and that stamp is compared below.
    if (Eof()) {
      sello = SelloActual();
      Seteo_Vigencia(tabla, sello);
    } else {
      sello = FieldByName(QStringLiteral("vigencia")).AsString();
    }
  } else {
    // A failed select is taken as the table missing: both creates are tried, and each failure,
    // such as already existing, is ignored.
    for (const char* statement : {"create table TABLESUPDATE (tabla varchar(100), vigencia varchar(20))",
                                  "create unique index TABLESUPDATEpx on TABLESUPDATE (tabla)"}) {
      Close();
      fSQL = QStringList{QLatin1String(statement)};
      try {
        ExecSQL();
      } catch (const std::exception&) {
      }
    }
    sello = SelloActual();
  }
  Close();
  // Fresh means the stamp has not grown since the last check. On the first call fLastUpdate is
  // empty, any stamp is greater, and the result is false. A repeat call with the same stamp gives
  // true.
  if (sello <= fLastUpdate) return true;
  fLastUpdate = sello;
  return false;
}

// ---- Web data ----

TFieldType TImpQuery::DoyTipoCampo(const QString& tipo) {
  if (tipo == QStringLiteral("ftString")) return ftString;
  // Smallint and word types are read as ftInteger; names not listed, a boolean included, give
  // ftUnknown.
  if (tipo == QStringLiteral("ftSmallint") || tipo == QStringLiteral("ftInteger") || tipo == QStringLiteral("ftWord"))
    return ftInteger;
  if (tipo == QStringLiteral("ftFloat")) return ftFloat;
  if (tipo == QStringLiteral("ftCurrency")) return ftCurrency;
  // The name "tDate" is matched exactly as written.
  if (tipo == QStringLiteral("tDate")) return ftDate;
  if (tipo == QStringLiteral("ftTime")) return ftTime;
  if (tipo == QStringLiteral("ftDateTime")) return ftDateTime;
  return ftUnknown;
}

void TImpQuery::CargoDatosWeb(const QString& answer) {
  fDatos.Close();
  fDatos.ClearFields();
  QDomDocument xml;
  QString why;
  if (!Leo_Xml(xml, answer, false, &why)) {
    // An empty answer gets a clear reason instead of the parser's.
    if (answer.trimmed().isEmpty()) why = QStringLiteral("respuesta vacía");
    throw EDatabaseError(QStringLiteral("Respuesta de datos web no válida: ") + why);
  }
  const QDomElement root = xml.documentElement();
  const QDomNode fields = Busco_Nodo(root, QStringLiteral("Fields"));
  for (QDomNode f = fields.firstChild(); !f.isNull(); f = f.nextSibling()) {
    if (!f.isElement()) continue;
    // Each element under "Fields" defines one column, in document order.
    fDatos.AddFieldDef(Doy_Valor_Nodo_Str(f, QStringLiteral("FieldName")),
                       DoyTipoCampo(Doy_Valor_Nodo_Str(f, QStringLiteral("FieldType"))),
                       Doy_Valor_Nodo_Int(f, QStringLiteral("FieldSize")));
  }
  const QDomNode data = Busco_Nodo(root, QStringLiteral("Data"));
  for (QDomNode row = data.firstChild(); !row.isNull(); row = row.nextSibling()) {
    if (!row.isElement()) continue;
    // A new row is appended before its cells, so a row with no cell elements still counts as a
    // record.
    fDatos.Append();
    for (QDomNode c = row.firstChild(); !c.isNull(); c = c.nextSibling()) {
      if (!c.isElement()) continue;
      const QString name = Doy_Valor_Nodo_Str(c, QStringLiteral("FieldName"));
      const int i = fDatos.IndexOf(name);
      // A cell naming a column absent from "Fields" stops the load; the dataset is left closed.
      if (i < 0) throw EFieldNotFound(QStringLiteral("Campo '%1' no encontrado").arg(name));
      const QString valueNode = QStringLiteral("FieldValue");
      switch (fDatos.FieldDefs().at(i).DataType) {
        case ftInteger:
          fDatos.SetValue(i, Doy_Valor_Nodo_Int(c, valueNode));
          break;
        case ftFloat:
        case ftCurrency:
          fDatos.SetValue(i, Doy_Valor_Nodo_Float(c, valueNode));
          break;
        case ftDate:
        case ftTime:
        case ftDateTime:
          // All three kinds are read with the "yyyyMMdd" pattern.
          fDatos.SetValue(i, Doy_Valor_Nodo_Fecha(c, valueNode, QStringLiteral("yyyyMMdd")));
          break;
        default:
          // Text, and columns of a type name the table does not know.
          fDatos.SetValue(i, Doy_Valor_Nodo_Str(c, valueNode));
          break;
      }
    }
  }
  fDatos.Open();
  // Records the text so a later Open on the same SQL keeps this answer instead of asking again.
  fTextoAbierto = Texto();
}
