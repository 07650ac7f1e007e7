#pragma once
// The one database connection of the process, over Qt SQL.
//
// Every access kind that opens something maps onto one of two real
// connections: the SQLite file named by `Path` (the file database beside the
// executable) or the ODBC data source named by `Alias`, through unixODBC.
// `BDSqlConn` always uses the data source; `BDAdo` and `BDFireDac` use the
// file when `Path` is set. The web-data kind has no transport and its connect
// fails with a clear message.
//
// `Connect` also works out the engine word (`TipoMotor`) that the query
// object uses to write engine-correct SQL, from the data source's driver name
// as unixODBC lists it: the user's odbc.ini ($ODBCINI, else ~/.odbc.ini)
// before the system one ($ODBCSYSINI/odbc.ini, else /etc/odbc.ini). Once a
// data source is open, the word comes from the server itself (the DBMS name
// its driver reports), which no odbc.ini layout can hide.
//
// A server connection never waits for ever: the login and the connection
// have the driver's time-outs, and every statement the server's own limit
// for the session (PostgreSQL statement_timeout and its peers), so a
// statement blocked by another session fails as that step's error.

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>

enum TDBAccess { BDAdo, BDSqlConn, BDFireDac, BDParadox, BDBDE, BDUnDefined, BdWebData };
enum TDBAction { DbConnect, DbActive, DbExecSql };

struct TDBParameters {
  QString Alias;     // ODBC data-source name
  QString Username;  // empty: "sysdba"
  QString Password;  // empty: the default password
  TDBAccess Tipo = BDAdo;
  QString Server;    // not used
  QString Path;      // the database file; wins over Alias for BDAdo and BDFireDac
  bool UniDirectional = false;
};

// Errors of the data layer: the driver's own message.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const QString& message);
  QString Message() const { return QString::fromUtf8(what()); }
};

// Request builder of the web-data kind. The request format is fixed; there is
// no transport, so `Execute` answers with an empty text.
class TDBRequest {
 public:
  QString Alias;
  QString UserName;
  QString Password;
  QString Host;
  QStringList Query;

  // Replaces `Ms` with the request lines, in the ANSI code page, each ending
  // in CR LF.
  void CreateRequest(TDBAction Operacion, QByteArray& Ms) const;
  QString Execute(QByteArray& Ms) const;
};

class DBConn {
 public:
  DBConn();
  ~DBConn();
  DBConn(const DBConn&) = delete;
  DBConn& operator=(const DBConn&) = delete;

  // The caller's record is not changed. False when the connection does not
  // open; LastError() then holds the driver's message.
  bool Connect(const TDBParameters& Parameters, const QString& dbName = {});
  void DeConnect();
  // A server connection that went away (the server stopped, restarted or
  // ended the session, or the network dropped it), as the driver learnt it
  // from the last statement: nothing is asked of the server. Never for the
  // file, whose connection does not go away.
  bool Perdida() const;
  // Whether the server answers a statement that reads nothing now (one
  // round trip); the file always does.
  bool Responde();
  // A new connection to the same data source, in place of one that went
  // away, with the parameters of the last Connect. The query objects go on
  // with it; what the old one held (a transaction, prepared statements) is
  // gone with it. False, with LastError(), when it does not open.
  bool Reconecto();
  // Closes the connection at the end of the run. The SQLite file is left
  // holding every commit on its own, its write-ahead log moved into it, so a
  // copy of that file alone is the whole database. False, with LastError(),
  // when part of the log could not be moved (another connection still reads
  // from it): nothing is lost, but the file alone does not hold it yet.
  bool Cierro();
  bool IsConnected() const;
  // Table names in upper case, system tables left out.
  void GetTableNames(QStringList& list) const;

  // Transactions on whichever engine is open; false when the engine refused.
  bool BeginTransaction();
  bool EndTransaction();  // commit
  bool RollbackTransaction();
  // A number for the transaction open now, different for each one the
  // connection begins; 0 when none is open. A caller that alone writes a
  // row may keep what it read of it for the rest of that transaction.
  quint64 TransaccionAbierta() const { return fTransaccion; }
  // Runs one statement on `q`. Inside a PostgreSQL transaction a failed
  // statement aborts everything after it. A statement that may fail by
  // design (`puedeFallar`: a key retry, a probe of a missing column) runs
  // there behind a savepoint, so its failure undoes only itself, as on the
  // other engines; any other failure marks the transaction, and its commit
  // then fails instead of being turned into a silent rollback.
  bool Ejecuto(QSqlQuery& q, const QString& text, bool puedeFallar = false);
  // The same for a statement that reads no rows, given whole as text. One
  // that may fail by design goes to PostgreSQL with its savepoint and the
  // savepoint's release in one round trip.
  bool EjecutoSinFilas(QSqlQuery& q, const QString& text, bool puedeFallar = false);
  // The same for a statement that may fail by design and gives rows (an
  // insert that returns its key): on success q is on its rows.
  bool EjecutoConFilas(QSqlQuery& q, const QString& text);
  // True when statements given whole as text may go to the server several
  // in one text, in one round trip (PostgreSQL).
  bool VariasPorViaje() const { return fAbierta && !fArchivo && NombreServidor == QStringLiteral("PostgreSQL"); }
  // The same for a statement prepared by Preparada, with its values bound.
  bool Ejecuto(QSqlQuery& q, bool puedeFallar = false);
  // The statement `text` (values as "?" placeholders) prepared once on this
  // connection and kept until it closes, so a statement run for every
  // document is compiled once. Raises EDatabaseError when the engine refuses
  // to prepare it (nothing is kept then).
  QSqlQuery& Preparada(const QString& text);

  // Savepoints inside the open transaction (see TTodoONada). Rolling back
  // to one also forgets a failure that spoilt the transaction after it.
  bool AbroPunto(const QString& nombre);
  bool LiberoPunto(const QString& nombre);
  bool VuelvoAlPunto(const QString& nombre);

  // The driver's message of the last failure of Connect or of a transaction
  // call; empty after a success.
  QString LastError() const { return fLastError; }
  // The Qt connection the query objects run on (invalid before Connect).
  QSqlDatabase Database() const;
  // True when the open connection is the SQLite file.
  bool EsArchivo() const { return fArchivo; }

  QString _usuario() const { return Usuario; }

  // Seconds a server connection may take to open, and a statement to run;
  // they count from the next Connect.
  int TiempoConexionS = 10;
  int TiempoSentenciaS = 60;
  // The DBMS name the open data source's driver reports ("PostgreSQL",
  // "MySQL", "MariaDB", "Microsoft SQL Server"...); empty for the file.
  QString NombreServidor;

  QString Usuario;
  QString Password;
  QString Alias;
  QString TipoMotor;
  int version = 0;
  TDBAccess tipo = BDFireDac;
  bool UniDirectional = false;
  QString Host;
  TDBRequest Request;
  int IDExterno = 0;

  // The engine word of an ODBC driver name (the word table; last hit wins).
  static QString TipoMotorDeDriver(const QString& driverName);
  // The driver name of an ODBC data source: the user's odbc.ini before the
  // system one; in each, its entry under "[ODBC Data Sources]", else the
  // "Driver" entry of its own section. Empty when it is not defined.
  static QString DriverDeFuente(const QString& dsn);
  // True when the data source has a section in the user's or the system's
  // odbc.ini.
  static bool FuenteDefinida(const QString& dsn);
  // The statements run right after an ODBC connect for a driver name:
  // MySQL/MariaDB get NO_BACKSLASH_ESCAPES, so a quote-doubled literal can
  // never be ended early by a backslash.
  static QStringList SentenciasDeSesion(const QString& driverName);
  // What the connection adds to a data source's name for its driver (";"
  // and attributes of the ODBC connection string; empty for most drivers).
  static QString AtributosDeConexion(const QString& driverName);
  // The engine word of a server's DBMS name (MariaDB counts as MySQL).
  static QString TipoMotorDeServidor(const QString& dbmsName);
  // The statements that bound every statement of a session to `segundos`
  // on the server named (nothing for one without such a setting).
  static QStringList SentenciasDeTiempo(const QString& dbmsName, int segundos);

 private:
  bool Fallo(const QString& message);
  bool AbroArchivo(const QString& path, const QString& name);
  bool AbroFuente(const QString& dsn, const QString& name);
  bool PasoDeTransaccion(const char* sentenciaArchivo, bool (QSqlDatabase::*pasoDriver)());
  bool EjecutoPaso(QSqlQuery& q, bool puedeFallar, const std::function<bool()>& corro);
  // The prepared statements go before their connection does.
  void OlvidoPreparadas();

  QString fConnName;   // Qt connection name (unique in the process)
  // What the last Connect was given, for Reconecto.
  TDBParameters fParametros;
  QString fDbName;
  std::unordered_map<QString, std::unique_ptr<QSqlQuery>> fPreparadas;
  bool fPuntosDeRetorno = false;  // a PostgreSQL transaction is open
  quint64 fTransaccion = 0;       // see TransaccionAbierta
  quint64 fTransacciones = 0;     // transactions begun so far
  QString fAnulada;               // why that transaction can only roll back
  // What fAnulada said when each open savepoint was taken.
  QHash<QString, QString> fAnuladaEnPunto;
  QString fLastError;
  bool fArchivo = false;
  bool fAbierta = false;
};

// Statements that hold together: all of them or none. With no transaction
// open it is a transaction of its own; inside the caller's, a savepoint, so
// its failure undoes only its own statements and the caller's work goes on
// (and commits with the caller's). Whatever is not confirmed is undone when
// it goes out of scope.
class TTodoONada {
 public:
  // Raises EDatabaseError when it cannot begin.
  explicit TTodoONada(DBConn& db);
  ~TTodoONada();
  TTodoONada(const TTodoONada&) = delete;
  TTodoONada& operator=(const TTodoONada&) = delete;
  // Raises EDatabaseError, having undone everything, when it cannot hold.
  void Confirmo();

 private:
  DBConn& db_;
  QString punto_;  // empty: a transaction of its own
  bool abierta_ = false;
};

// How the start-up chose its database.
struct TEleccionBase {
  enum Origen { ArchivoExistente, FuenteOdbc, ArchivoNuevo };
  Origen origen = ArchivoNuevo;
  TDBParameters Parametros;  // Path or Alias filled, kind BDAdo
};

// The file database beside the executable: its full path with the extension
// replaced by ".db".
QString ArchivoBaseJuntoAlEjecutable();
// The file when it exists; else the data source `dsn` when defined (user
// odbc.ini before system); else the file, which the connect then creates.
TEleccionBase EligoBaseDatos(const QString& archivo, const QString& dsn = QStringLiteral("TRELVANO"));

// The statement log of the process: never more than 502 entries.
extern QStringList LogSQL;
void agregoLogSQL(const QStringList& lineas);

// Cleans a text for showing inside quotes: removes every "`" and "'", turns
// double quotes into blanks when asked, trims when asked (unless that leaves
// nothing), and encloses the result in single quotes.
QString SQLQuoted(const QString& text, bool replaceDoubleQuotes, bool trim);
