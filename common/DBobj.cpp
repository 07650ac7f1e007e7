/*
 * Wraps one database connection for the rest of the program. DBConn opens either an SQLite file or
 * an ODBC data source through Qt's SQL module, runs per-server session and timeout statements, and
 * tracks transactions, savepoints and a cache of prepared queries. On PostgreSQL servers it puts
 * statements that may fail behind a short-lived savepoint, and keeps the first unguarded failure
 * in fAnulada, so a later commit or savepoint release undoes the work and reports it. TTodoONada
 * builds on this: the outermost unit opens a transaction and nested ones open savepoints. Static
 * helpers read odbc.ini files to find a source's driver and map driver or server names to an
 * engine word.
 */
#include "common/DBobj.h"

#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/LecturaXml.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

#include <sql.h>
#include <sqlext.h>

// Statement log shared by the whole process; agregoLogSQL appends to it two entries at a time.
QStringList LogSQL;

namespace {

// Credentials Connect uses when the parameters leave user or password empty.
const QString kDefaultUser = QStringLiteral("sysdba");
const QString kDefaultPassword = QStringLiteral("plumbgate");
// Long enough for a concurrent writer to finish, short enough never to hang.
constexpr int kBusyTimeoutMs = 10000;

// Makes each registered Qt connection name distinct, also when connections are opened from several
// threads.
std::atomic<int> g_connectionCounter{0};

// An odbc.ini as unixODBC reads it: "[section]" lines, "key = value" lines,
// comments starting with '#' or ';'; section and key names ignore case.
class OdbcIni {
 public:
  // A missing or unreadable file leaves the object empty, so hasSection answers false and value
  // answers an empty string. That lets callers probe both odbc.ini locations without checking
  // first.
  explicit OdbcIni(const QString& path) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return;
    QString section;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
      if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        // Section names are kept upper-case so lookups ignore case; "[MyDsn]" is stored as
        // "MYDSN".
        section = line.mid(1, line.size() - 2).trimmed().toUpper();
        sections_.append(section);
        continue;
      }
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      // Lines with no key before '=' are dropped, as are keys that appear before the first
      // section. "Driver = x.so" under [MyDsn] becomes the entry (MYDSN, DRIVER, "x.so").
      if (eq <= 0 || section.isEmpty()) continue;
      entries_.append({section, line.left(eq).trimmed().toUpper(), line.mid(eq + 1).trimmed()});
    }
  }
  bool hasSection(const QString& name) const { return sections_.contains(name.toUpper()); }
  QString value(const QString& section, const QString& key) const {
    const QString s = section.toUpper();
    const QString k = key.toUpper();
    for (const Entry& e : entries_)
      if (e.section == s && e.key == k) return e.value;
    return {};
  }

 private:
  struct Entry {
    QString section, key, value;
  };
  QStringList sections_;
  QList<Entry> entries_;
};

QString userOdbcIni() {
  // ODBCINI names the user file itself and overrides the file in the home directory.
  const QString env = qEnvironmentVariable("ODBCINI");
  if (!env.isEmpty()) return env;
  return QDir::homePath() + QStringLiteral("/.odbc.ini");
}

QString systemOdbcIni() {
  const QString dir = qEnvironmentVariable("ODBCSYSINI");
  // ODBCSYSINI names a directory, not a file, so "/odbc.ini" is appended to it.
  if (!dir.isEmpty()) return dir + QStringLiteral("/odbc.ini");
  return QStringLiteral("/etc/odbc.ini");
}

// SQL_DBMS_NAME of an open QODBC connection; empty when it cannot be asked.
QString dbmsName(const QSqlDatabase& db) {
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  // Only a QODBC connection carries an SQLHANDLE; any other driver, or no driver, yields an empty
  // name.
  if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>()) return {};
  const auto hdbc = *static_cast<const SQLHANDLE*>(handle.data());
  if (!hdbc) return {};
  // The buffer is zero-filled, so the text stays terminated even if the driver writes nothing.
  SQLCHAR name[256] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetInfo(hdbc, SQL_DBMS_NAME, name, sizeof name, &length);
  if (!SQL_SUCCEEDED(rc)) return {};
  return QString::fromUtf8(reinterpret_cast<const char*>(name)).trimmed();
}

// Whether the ODBC driver found the connection dead (SQL_ATTR_CONNECTION_DEAD,
// which it answers from what it already knows, without a round trip).
bool conexionMuerta(const QSqlDatabase& db) {
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  // A handle that cannot be read counts as alive, so Perdida then relies on IsConnected alone. A
  // null handle counts as dead.
  if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>()) return false;
  const auto hdbc = *static_cast<const SQLHANDLE*>(handle.data());
  if (!hdbc) return true;
  SQLUINTEGER muerta = SQL_CD_FALSE;
  if (!SQL_SUCCEEDED(SQLGetConnectAttr(hdbc, SQL_ATTR_CONNECTION_DEAD, &muerta, SQL_IS_UINTEGER, nullptr)))
    return false;
  return muerta == SQL_CD_TRUE;
}

QString sqlErrorText(const QSqlError& e) {
  QString text = e.text().trimmed();
  // Gives callers a message that is never empty.
  if (text.isEmpty()) text = QStringLiteral("error desconocido del controlador");
  return text;
}

}  // namespace

// The Qt message is carried as UTF-8 through std::runtime_error::what().
EDatabaseError::EDatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---- Web-data request ----

void TDBRequest::CreateRequest(TDBAction Operacion, QByteArray& Ms) const {
  // Indexed by Operacion, so this order has to follow the values of TDBAction.
  static const char* const kActions[] = {"CONNECT", "ACTIVE", "EXECSQL"};
  // The statement lines are joined with CRLF, entity-encoded, converted to the ANSI code page and
  // percent-encoded, so they sit as plain text inside <Query>.
  const QByteArray query =
      platform::toAnsi(Codifico_Entidades(Query.join(QStringLiteral("\r\n")))).toPercentEncoding();
  const QStringList lines{
      QStringLiteral("<xml>"),
      QStringLiteral("<Alias>") + Alias + QStringLiteral("</Alias>"),
      QStringLiteral("<Username>") + UserName + QStringLiteral("</Username>"),
      QStringLiteral("<Password>") + Password + QStringLiteral("</Password>"),
      QStringLiteral("<Action>") + QLatin1String(kActions[Operacion]) + QStringLiteral("</Action>"),
      QStringLiteral("<Query>") + QString::fromLatin1(query) + QStringLiteral("</Query>"),
      QStringLiteral("</xml>"),
  };
  Ms = platform::joinLinesAnsi(lines);
}

QString TDBRequest::Execute(QByteArray& /*Ms*/) const { return {}; }

// ---- Connection ----

DBConn::DBConn() : Host(QStringLiteral("http://127.0.0.1/ws/wsdata.exe")) {}

// Prepared queries are dropped before the connection is removed, so none of them still uses it
// when Qt removes the name.
DBConn::~DBConn() {
  OlvidoPreparadas();
  if (fConnName.isEmpty()) return;
  QSqlDatabase::database(fConnName, false).close();
  QSqlDatabase::removeDatabase(fConnName);
}

QSqlDatabase DBConn::Database() const {
  if (fConnName.isEmpty()) return {};
  return QSqlDatabase::database(fConnName, false);
}

bool DBConn::Fallo(const QString& message) {
  fLastError = message;
  return false;
}

bool DBConn::Connect(const TDBParameters& Parameters, const QString& dbName) {
  // The parameters and name are kept in fParametros and fDbName so Reconecto can repeat this call.
  tipo = Parameters.Tipo;
  TipoMotor = tipo == BDParadox ? QStringLiteral("PARADOX") : TipoMotorDeDriver(DriverDeFuente(Parameters.Alias));
  Alias = Parameters.Alias;
  Usuario = Parameters.Username.isEmpty() ? kDefaultUser : Parameters.Username;
  Password = Parameters.Password.isEmpty() ? kDefaultPassword : Parameters.Password;
  UniDirectional = Parameters.UniDirectional;
  fLastError.clear();
  fParametros = Parameters;
  fDbName = dbName;

  // A later Connect replaces the earlier connection, and what it held open.
  OlvidoPreparadas();
  // Transaction, savepoint and failure state belong to the old connection and are reset before
  // anything new opens.
  fTransaccion = 0;
  fPuntosDeRetorno = false;
  fAnulada.clear();
  fAnuladaEnPunto.clear();
  if (!fConnName.isEmpty()) {
    QSqlDatabase::database(fConnName, false).close();
    QSqlDatabase::removeDatabase(fConnName);
    fConnName.clear();
  }
  fAbierta = false;
  fArchivo = false;
  NombreServidor.clear();
  // Qt wants a name that is unique in the process.
  const QString name = (dbName.isEmpty() ? QStringLiteral("_") + Alias : dbName) + QStringLiteral("#") +
                       QString::number(++g_connectionCounter);

  // BDAdo and BDFireDac open an SQLite file when a path is given and an ODBC source otherwise;
  // BDSqlConn always opens a source.
  switch (tipo) {
    case BDAdo:
    case BDFireDac:
      // The name is built as the dbName given, or "_" plus the alias, then "#" and a counter. With
      // an empty dbName, alias "ventas" and counter 3 it is "_ventas#3".
      if (!Parameters.Path.isEmpty()) return AbroArchivo(Parameters.Path, name);
      return AbroFuente(Alias, name);
    case BDSqlConn:
      return AbroFuente(Alias, name);
    case BdWebData: {
      Request.UserName = Usuario;
      Request.Alias = Alias;
      Request.Password = Password;
      Request.Host = Host;
      QByteArray ms;
      Request.CreateRequest(DbConnect, ms);
      const QString answer = Request.Execute(ms);
      QDomDocument xml;
      const bool parsed = Leo_Xml(xml, answer);
      if (!parsed)
        return Fallo(QStringLiteral("Acceso por datos web sin transporte: respuesta vacía de ") + Host);
      // A reply whose Error node is not 0 is a refusal, even though the XML was read.
      if (Doy_Valor_Nodo_Int(xml.documentElement(), QStringLiteral("Error")) != 0)
        return Fallo(QStringLiteral("El servicio de datos web rechazó la conexión"));
      fAbierta = true;
      return true;
    }
    case BDParadox:
    case BDBDE:
    case BDUnDefined:
      break;
  }
  return Fallo(QStringLiteral("Este tipo de acceso no abre ninguna base de datos"));
}

bool DBConn::AbroArchivo(const QString& path, const QString& name) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  // The name is recorded before open, so a failed open is still removed by the next Connect or by
  // the destructor.
  fConnName = name;
  db.setDatabaseName(path);
  // A writer waits up to kBusyTimeoutMs for another connection's lock before failing with
  // "database is locked".
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!db.open()) return Fallo(path + QStringLiteral(": ") + sqlErrorText(db.lastError()));
  // SQLite opens any file lazily; reading its schema tells a database from
  // another kind of file.
  {
    QSqlQuery probe(db);
    // On failure the query is finished before close, so the connection holds no open statement
    // when it shuts.
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
      const QString message = path + QStringLiteral(": ") + sqlErrorText(probe.lastError());
      probe.finish();
      db.close();
      return Fallo(message);
    }
  }
  fArchivo = true;
  fAbierta = true;
  return true;
}

bool DBConn::AbroFuente(const QString& dsn, const QString& name) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
  // Recorded before the empty-source check, because addDatabase has already registered the name.
  fConnName = name;
  if (dsn.isEmpty()) return Fallo(QStringLiteral("No se indicó la base de datos (ni archivo ni fuente ODBC)"));
  db.setDatabaseName(dsn + AtributosDeConexion(DriverDeFuente(dsn)));
  db.setUserName(Usuario);
  db.setPassword(Password);
  // A value of 0 or less becomes 1 second, so a zero never reaches the driver.
  db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                           .arg(std::max(1, TiempoConexionS)));
  // NUMERIC values come as the text the server wrote, never through a
  // double that would round them (TImpQuery reads them so).
  db.setNumericalPrecisionPolicy(QSql::HighPrecision);
  if (!db.open()) return Fallo(dsn + QStringLiteral(": ") + sqlErrorText(db.lastError()));
  // The server says what it is; a description in odbc.ini may say anything.
  NombreServidor = dbmsName(db);
  // Once the server gives a name, its word replaces the one taken from the driver.
  if (const QString word = TipoMotorDeServidor(NombreServidor); !NombreServidor.isEmpty()) TipoMotor = word;
  // The session statements follow the server's own name when it has one and the driver's name
  // otherwise. Timeouts are only set when the server is known.
  const QStringList sentences = SentenciasDeSesion(NombreServidor.isEmpty() ? DriverDeFuente(dsn) : NombreServidor) +
                                SentenciasDeTiempo(NombreServidor, TiempoSentenciaS);
  for (const QString& sentence : sentences) {
    QSqlQuery q(db);
    // A failing session or timeout statement leaves the connection closed and the failure in
    // LastError.
    if (!q.exec(sentence)) {
      const QString message = dsn + QStringLiteral(": ") + sqlErrorText(q.lastError());
      q.finish();
      db.close();
      return Fallo(message);
    }
  }
  fAbierta = true;
  return true;
}

// Each cached QSqlQuery is tied to the current connection, so the cache is emptied whenever that
// connection closes or is replaced.
void DBConn::OlvidoPreparadas() { fPreparadas.clear(); }

void DBConn::DeConnect() {
  fTransaccion = 0;
  OlvidoPreparadas();
  // Closes the connection but keeps its name registered, so Cierro can still build a name from it
  // and Connect removes it later.
  if (!fConnName.isEmpty()) QSqlDatabase::database(fConnName, false).close();
  fAbierta = false;
}

bool DBConn::Cierro() {
  // The path is read before DeConnect closes the connection.
  const bool archivo = fArchivo && IsConnected();
  const QString ruta = archivo ? Database().databaseName() : QString();
  DeConnect();
  fLastError.clear();
  // The last connection to the file moved its log into it as it closed.
  if (!archivo || QFileInfo(ruta + QStringLiteral("-wal")).size() == 0) return true;
  // Another one (a second copy of the program) keeps the log open: what it
  // holds is moved into the file now, without waiting for anyone.
  const QString nombre = fConnName + QStringLiteral("_cierre");
  QString problema;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
    db.setDatabaseName(ruta);
    if (!db.open()) {
      problema = sqlErrorText(db.lastError());
    } else {
      QSqlQuery q(db);
      // The checkpoint answers busy, log frames and frames moved. When the last two differ, for
      // example 120 against 80, part of the log could not be moved.
      if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
        problema = sqlErrorText(q.lastError());
      else if (q.value(1).toInt() != q.value(2).toInt())
        problema = QStringLiteral("otra conexion todavia lee lo que esta en ") + ruta + QStringLiteral("-wal");
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(nombre);
  if (problema.isEmpty()) return true;
  return Fallo(QStringLiteral("No todo lo guardado quedo en el archivo ") + ruta + QStringLiteral(": ") + problema);
}

bool DBConn::Perdida() const {
  // File databases, web-data access and connections that were never opened are never reported
  // lost. An open server connection that was closed locally is.
  if (fArchivo || fConnName.isEmpty() || (tipo != BDAdo && tipo != BDFireDac && tipo != BDSqlConn)) return false;
  if (!IsConnected()) return true;
  return conexionMuerta(Database());
}

bool DBConn::Responde() {
  if (!IsConnected()) return false;
  if (fArchivo) return true;
  QSqlQuery q(Database());
  // Unlike Perdida, this makes a round trip to the server; a file database counts as answering
  // once it is open.
  return q.exec(QStringLiteral("select 1")) && q.next();
}

bool DBConn::Reconecto() {
  // Needs an earlier Connect that registered a name. The new connection gets a fresh unique name
  // and loses any open transaction.
  if (fConnName.isEmpty()) return Fallo(QStringLiteral("No hay una conexión que reabrir"));
  const TDBParameters parametros = fParametros;
  const QString nombre = fDbName;
  return Connect(parametros, nombre);
}

bool DBConn::IsConnected() const {
  // Web-data access has no Qt connection, so only the flag set by Connect counts.
  if (tipo == BdWebData) return fAbierta;
  if (!fAbierta || fConnName.isEmpty()) return false;
  return QSqlDatabase::database(fConnName, false).isOpen();
}

void DBConn::GetTableNames(QStringList& list) const {
  list.clear();
  if (!IsConnected() || tipo == BdWebData) return;
  for (const QString& t : Database().tables(QSql::Tables)) {
    // SQLite's internal tables are hidden; all names are returned upper-case.
    if (fArchivo && t.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive)) continue;
    list.append(t.toUpper());
  }
}

// One step of a transaction: on the file database the statement given, on a
// server the driver's own call.
bool DBConn::PasoDeTransaccion(const char* sentenciaArchivo, bool (QSqlDatabase::*pasoDriver)()) {
  // pasoDriver is a QSqlDatabase member, such as transaction or commit, called on the server
  // connection.
  if (!IsConnected() || tipo == BdWebData) return Fallo(QStringLiteral("No hay conexión abierta"));
  QSqlDatabase db = Database();
  if (fArchivo) {
    QSqlQuery q(db);
    if (!q.exec(QLatin1String(sentenciaArchivo))) return Fallo(sqlErrorText(q.lastError()));
  } else if (!(db.*pasoDriver)()) {
    return Fallo(sqlErrorText(db.lastError()));
  }
  fLastError.clear();
  return true;
}

bool DBConn::BeginTransaction() {
  // Take the write lock at once: two deferred transactions that both read
  // and then write would fail one of them without waiting.
  const bool ok = PasoDeTransaccion("BEGIN IMMEDIATE", &QSqlDatabase::transaction);
  // Statement-level savepoints are only used inside transactions on a PostgreSQL server.
  fPuntosDeRetorno = ok && !fArchivo && NombreServidor == QStringLiteral("PostgreSQL");
  fAnulada.clear();
  fAnuladaEnPunto.clear();
  // fTransaccion holds the sequence number of the open transaction, so the third one begun has 3;
  // 0 means none is open.
  fTransaccion = ok ? ++fTransacciones : 0;
  return ok;
}

bool DBConn::EndTransaction() {
  fTransaccion = 0;
  // After an unguarded failure the server would refuse the commit, so the work is rolled back here
  // and the first cause is reported.
  if (fPuntosDeRetorno && !fAnulada.isEmpty()) {
    const QString causa = fAnulada;
    RollbackTransaction();
    return Fallo(QStringLiteral("La transacción se deshizo por un error anterior: ") + causa);
  }
  const bool ok = PasoDeTransaccion("COMMIT", &QSqlDatabase::commit);
  if (ok) fPuntosDeRetorno = false;
  return ok;
}

bool DBConn::RollbackTransaction() {
  fTransaccion = 0;
  fPuntosDeRetorno = false;
  fAnulada.clear();
  return PasoDeTransaccion("ROLLBACK", &QSqlDatabase::rollback);
}

bool DBConn::AbroPunto(const QString& nombre) {
  if (!IsConnected() || fTransaccion == 0) return Fallo(QStringLiteral("No hay una transacción abierta"));
  QSqlQuery q(Database());
  if (!q.exec(QStringLiteral("SAVEPOINT ") + nombre)) return Fallo(sqlErrorText(q.lastError()));
  // Records the failure state at the savepoint, so LiberoPunto can tell whether something failed
  // after it.
  fAnuladaEnPunto.insert(nombre, fAnulada);
  fLastError.clear();
  return true;
}

bool DBConn::LiberoPunto(const QString& nombre) {
  // A failure after the savepoint spoilt what came after it: undone, and
  // said, as a commit would.
  if (const auto it = fAnuladaEnPunto.constFind(nombre); it != fAnuladaEnPunto.constEnd() && *it != fAnulada) {
    const QString causa = fAnulada;
    VuelvoAlPunto(nombre);
    return Fallo(QStringLiteral("Lo hecho se deshizo por un error anterior: ") + causa);
  }
  fAnuladaEnPunto.remove(nombre);
  QSqlQuery q(Database());
  if (!q.exec(QStringLiteral("RELEASE SAVEPOINT ") + nombre)) {
    // Only the first failure of the transaction is kept as its cause.
    if (fAnulada.isEmpty()) fAnulada = sqlErrorText(q.lastError());
    return Fallo(sqlErrorText(q.lastError()));
  }
  fLastError.clear();
  return true;
}

bool DBConn::VuelvoAlPunto(const QString& nombre) {
  // take also forgets the savepoint; an unknown name yields an empty text, which clears fAnulada
  // on success.
  const QString antes = fAnuladaEnPunto.take(nombre);
  QSqlQuery q(Database());
  if (!q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + nombre) ||
      !q.exec(QStringLiteral("RELEASE SAVEPOINT ") + nombre)) {
    if (fAnulada.isEmpty()) fAnulada = sqlErrorText(q.lastError());
    return Fallo(sqlErrorText(q.lastError()));
  }
  // What failed after the savepoint is undone with it.
  fAnulada = antes;
  fLastError.clear();
  return true;
}

bool DBConn::Ejecuto(QSqlQuery& q, const QString& text, bool puedeFallar) {
  return EjecutoPaso(q, puedeFallar, [&] { return q.exec(text); });
}

bool DBConn::EjecutoSinFilas(QSqlQuery& q, const QString& text, bool puedeFallar) {
  // Without the savepoint mode, for statements that must not fail, or once the transaction is
  // already spoilt, this takes the plain path.
  if (!fPuntosDeRetorno || !puedeFallar || !fAnulada.isEmpty()) return Ejecuto(q, text, puedeFallar);
  // Savepoint, statement and release go to the server as one text, a single round trip instead of
  // three.
  if (q.exec(QStringLiteral("SAVEPOINT trelvano_sentencia;\n") + text +
             QStringLiteral("\n;RELEASE SAVEPOINT trelvano_sentencia")))
    return true;
  // The server stopped at the first failure: the statement's error is q's.
  QSqlQuery paso(Database());
  // Undoing to the savepoint keeps the transaction usable. Only a failure to undo spoils it.
  if (!paso.exec(QStringLiteral("ROLLBACK TO SAVEPOINT trelvano_sentencia;RELEASE SAVEPOINT trelvano_sentencia")))
    fAnulada = sqlErrorText(paso.lastError());
  return false;
}

bool DBConn::EjecutoConFilas(QSqlQuery& q, const QString& text) {
  if (!fPuntosDeRetorno || !fAnulada.isEmpty()) return Ejecuto(q, text, true);
  if (q.exec(QStringLiteral("SAVEPOINT trelvano_sentencia;\n") + text +
             QStringLiteral("\n;RELEASE SAVEPOINT trelvano_sentencia"))) {
    // The savepoint's result comes first, then the statement's rows (none
    // to read if they did not come: it ran all the same).
    q.nextResult();
    return true;
  }
  QSqlQuery paso(Database());
  if (!paso.exec(QStringLiteral("ROLLBACK TO SAVEPOINT trelvano_sentencia;RELEASE SAVEPOINT trelvano_sentencia")))
    fAnulada = sqlErrorText(paso.lastError());
  return false;
}

bool DBConn::Ejecuto(QSqlQuery& q, bool puedeFallar) {
  return EjecutoPaso(q, puedeFallar, [&] { return q.exec(); });
}

QSqlQuery& DBConn::Preparada(const QString& text) {
  // Cached by exact statement text; the reference stays valid until OlvidoPreparadas runs
  // (Connect, DeConnect, destruction).
  if (const auto it = fPreparadas.find(text); it != fPreparadas.end()) return *it->second;
  auto q = std::make_unique<QSqlQuery>(Database());
  // A statement that fails to prepare throws and is not cached, so the next call tries again.
  if (!q->prepare(text)) throw EDatabaseError(sqlErrorText(q->lastError()));
  return *fPreparadas.emplace(text, std::move(q)).first->second;
}

bool DBConn::EjecutoPaso(QSqlQuery& q, bool puedeFallar, const std::function<bool()>& corro) {
  // Outside the savepoint mode the statement just runs, and no failure is recorded.
  if (!fPuntosDeRetorno) return corro();
  if (!puedeFallar || !fAnulada.isEmpty()) {
    if (corro()) return true;
    // A statement that is not allowed to fail spoils the transaction; its error becomes the cause
    // that EndTransaction and LiberoPunto report.
    if (fAnulada.isEmpty()) fAnulada = sqlErrorText(q.lastError());
    return false;
  }
  QSqlQuery paso(Database());
  if (!paso.exec(QStringLiteral("SAVEPOINT trelvano_sentencia"))) {
    fAnulada = sqlErrorText(paso.lastError());
    corro();  // reports the statement's own error
    return false;
  }
  if (corro()) {
    // Released at once, so a long transaction does not pile up savepoints.
    if (paso.exec(QStringLiteral("RELEASE SAVEPOINT trelvano_sentencia"))) return true;
    fAnulada = sqlErrorText(paso.lastError());
    return false;
  }
  // A guarded failure leaves fAnulada untouched, so the transaction can still commit. Only a
  // failed undo spoils it.
  if (!paso.exec(QStringLiteral("ROLLBACK TO SAVEPOINT trelvano_sentencia")) ||
      !paso.exec(QStringLiteral("RELEASE SAVEPOINT trelvano_sentencia")))
    fAnulada = sqlErrorText(paso.lastError());
  return false;
}

// ---- All or nothing ----

TTodoONada::TTodoONada(DBConn& db) : db_(db) {
  // Shared by all units in the process, so nested savepoint names never repeat.
  static std::atomic<quint64> g_puntos{0};
  // The outermost unit opens a transaction and any unit inside one opens a savepoint. A failure to
  // open either throws, leaving abierta_ false.
  if (db_.TransaccionAbierta() == 0) {
    if (!db_.BeginTransaction()) throw EDatabaseError(db_.LastError());
  } else {
    punto_ = QStringLiteral("trelvano_unidad_%1").arg(++g_puntos);
    if (!db_.AbroPunto(punto_)) throw EDatabaseError(db_.LastError());
  }
  abierta_ = true;
}

// A unit left without Confirmo, for example by an exception, undoes its work: the whole
// transaction, or back to its savepoint.
TTodoONada::~TTodoONada() {
  if (!abierta_) return;
  if (punto_.isEmpty())
    db_.RollbackTransaction();
  else
    db_.VuelvoAlPunto(punto_);
}

void TTodoONada::Confirmo() {
  if (!abierta_) return;
  // Cleared first, so after a throw below the destructor does not undo a second time.
  abierta_ = false;
  if (!punto_.isEmpty()) {
    if (!db_.LiberoPunto(punto_)) throw EDatabaseError(db_.LastError());
    return;
  }
  if (db_.EndTransaction()) return;
  const QString error = db_.LastError();
  // A failed commit is rolled back before throwing, so the connection is not left inside the
  // transaction.
  db_.RollbackTransaction();
  throw EDatabaseError(error);
}

// ---- Engine word ----

QString DBConn::TipoMotorDeDriver(const QString& driverName) {
  static const struct {
    const char* contains;
    const char* word;
  } kWords[] = {
      {"ACCESS", "ACCESS"},     {"INTERBASE", "INTERBASE"}, {"ADAPTIVE", "SYBASE"}, {"IB7", "INTERBASE"},
      {"SQL SERVER", "SQLSERVER"}, {"ORACLE", "ORACLE"},    {"MYSQL", "MYSQL"},     {"DBASE", "DBF"},
  };
  const QString upper = UpperAscii(driverName);
  QString word;
  // Every entry is tested and the last match wins: a name containing both "ACCESS" and "DBASE"
  // gives "DBF". No match gives an empty word.
  for (const auto& w : kWords)
    if (upper.contains(QLatin1String(w.contains))) word = QLatin1String(w.word);
  return word;
}

QString DBConn::DriverDeFuente(const QString& dsn) {
  if (dsn.isEmpty()) return {};
  // The user file is read before the system file, so a source defined in both takes the user's
  // driver.
  for (const QString& path : {userOdbcIni(), systemOdbcIni()}) {
    const OdbcIni ini(path);
    // The [ODBC Data Sources] list maps the source to a driver name. If the source is not listed
    // there, the Driver key of its own section is used.
    QString driver = ini.value(QStringLiteral("ODBC Data Sources"), dsn);
    if (driver.isEmpty() && ini.hasSection(dsn)) driver = ini.value(dsn, QStringLiteral("Driver"));
    if (!driver.isEmpty()) return driver;
  }
  return {};
}

bool DBConn::FuenteDefinida(const QString& dsn) {
  if (dsn.isEmpty()) return false;
  // A source counts as defined when either file has a section with its name, in any case.
  return OdbcIni(userOdbcIni()).hasSection(dsn) || OdbcIni(systemOdbcIni()).hasSection(dsn);
}

QStringList DBConn::SentenciasDeSesion(const QString& driverName) {
  const QString upper = UpperAscii(driverName);
  // Driver names and library names of both families.
  for (const char* family : {"MYSQL", "MARIADB", "MYODBC", "MAODBC"})
    if (upper.contains(QLatin1String(family)))
      return {QStringLiteral("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')")};
  return {};
}

QString DBConn::AtributosDeConexion(const QString& driverName) {
  // PostgreSQL's driver wraps each statement of a transaction in a savepoint
  // of its own, a round trip more for every prepared one. The connection
  // already puts the statements that may fail by design behind a savepoint
  // and fails the commit after any other failure, so the driver leaves the
  // transaction to it ("Nop" rollback level).
  const QString upper = UpperAscii(driverName);
  if (upper.contains(QLatin1String("POSTGRES")) || upper.contains(QLatin1String("PSQLODBC")))
    return QStringLiteral(";Protocol=7.4-0");
  return {};
}

QString DBConn::TipoMotorDeServidor(const QString& dbmsName) {
  // The table has no MariaDB entry, so that name is mapped here. Other names go through the driver
  // table: "Microsoft SQL Server" gives SQLSERVER, and "PostgreSQL" gives an empty word.
  if (UpperAscii(dbmsName).contains(QLatin1String("MARIADB"))) return QStringLiteral("MYSQL");
  return TipoMotorDeDriver(dbmsName);
}

QStringList DBConn::SentenciasDeTiempo(const QString& dbmsName, int segundos) {
  if (segundos <= 0) return {};
  const QString upper = UpperAscii(dbmsName);
  // The 64-bit product keeps milliseconds from overflowing for large second counts. For 30 seconds
  // PostgreSQL gets "statement_timeout = 30000" and MariaDB gets 30.
  const QString s = QString::number(segundos), ms = QString::number(segundos * 1000LL);
  if (upper.contains(QLatin1String("POSTGRES"))) return {QStringLiteral("SET statement_timeout = ") + ms};
  if (upper.contains(QLatin1String("MARIADB")))
    return {QStringLiteral("SET SESSION max_statement_time = ") + s,
            QStringLiteral("SET SESSION innodb_lock_wait_timeout = ") + s};
  if (upper.contains(QLatin1String("MYSQL")))
    return {QStringLiteral("SET SESSION max_execution_time = ") + ms,
            QStringLiteral("SET SESSION innodb_lock_wait_timeout = ") + s};
  if (upper.contains(QLatin1String("SQL SERVER"))) return {QStringLiteral("SET LOCK_TIMEOUT ") + ms};
  // Other servers, and an unknown name, get no timeout statements.
  return {};
}

// ---- Start-up choice ----

QString ArchivoBaseJuntoAlEjecutable() {
  const QFileInfo exe(platform::exePath());
  // completeBaseName drops only the last suffix, so "/opt/x/prog.exe" gives "/opt/x/prog.db".
  return exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".db");
}

TEleccionBase EligoBaseDatos(const QString& archivo, const QString& dsn) {
  TEleccionBase e;
  e.Parametros.Tipo = BDAdo;
  // An existing file wins, then an ODBC source defined in odbc.ini. Otherwise a new file is
  // created at the same path. Tipo is BDAdo in every case, and Connect chooses SQLite or ODBC by
  // whether Path is set.
  if (QFileInfo::exists(archivo)) {
    e.origen = TEleccionBase::ArchivoExistente;
    e.Parametros.Path = archivo;
  } else if (DBConn::FuenteDefinida(dsn)) {
    e.origen = TEleccionBase::FuenteOdbc;
    e.Parametros.Alias = dsn;
  } else {
    e.origen = TEleccionBase::ArchivoNuevo;
    e.Parametros.Path = archivo;
  }
  return e;
}

// ---- Statement log and display quoting ----

void agregoLogSQL(const QStringList& lineas) {
  while (LogSQL.size() > 500) LogSQL.removeFirst();
  // Each call adds two entries, a time stamp and the statement lines joined with CRLF. Trimming
  // happens before the append, so the log can hold up to 502 entries.
  LogSQL.append(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss")));
  LogSQL.append(lineas.join(QStringLiteral("\r\n")));
}

QString SQLQuoted(const QString& text, bool replaceDoubleQuotes, bool trim) {
  QString s = text;
  // Backticks and single quotes are removed rather than doubled: "O'Hara" becomes 'OHara'.
  s.remove(QLatin1Char('`'));
  s.remove(QLatin1Char('\''));
  if (replaceDoubleQuotes) s.replace(QLatin1Char('"'), QLatin1Char(' '));
  if (trim) {
    const QString trimmed = Trim(s);
    // If trimming leaves nothing, the untrimmed text is kept, so "   " stays '   '.
    if (!trimmed.isEmpty()) s = trimmed;
  }
  return QLatin1Char('\'') + s + QLatin1Char('\'');
}
