#pragma once
// The program's own logic around its main window, kept free of widgets so it
// can be driven without a display: the main log, the first-run settings and
// the migration of the old ini file, the service address, the template files
// of the template folder and the polling interval.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The level of a main log line: its word is "Aviso" or "Error"; any other
// value (the log has always taken a number) leaves the word empty.
enum class TNivelLog : int { Ninguno = 0, Aviso = 1, Error = 2 };

// The main log "log.txt": one line per entry, "dd/MM/yyyy hh:mm:ss -> (level) text".
class TLogPrincipal {
 public:
  using Reloj = std::function<QDateTime()>;

  // `archivo` empty: "log.txt" in the current folder at the time of the call.
  explicit TLogPrincipal(QString archivo = {});

  bool Activo() const { return fActivo; }
  void setActivo(bool activo) { fActivo = activo; }
  void setReloj(Reloj reloj) { fReloj = std::move(reloj); }
  void setArchivo(const QString& archivo) { fArchivo = archivo; }
  QString Archivo() const;

  // Adds one line when the log is on. The file holds every line of the run:
  // the first line of a run replaces it, later lines are appended. A file
  // that cannot be written never stops the caller: its lines wait in memory
  // and go out with the next write that succeeds. Returns whether the file
  // holds the line now.
  bool agregoLog(TNivelLog nivel, const QString& texto);
  // The same whether or not the log is on: messages of a run without a
  // display must be kept somewhere.
  bool agregoLogSiempre(TNivelLog nivel, const QString& texto);
  // The log's numbered levels (1 "Aviso", 2 "Error").
  bool agregoLog(int tipo, const QString& texto) { return agregoLog(static_cast<TNivelLog>(tipo), texto); }
  bool agregoLogSiempre(int tipo, const QString& texto) {
    return agregoLogSiempre(static_cast<TNivelLog>(tipo), texto);
  }

  // "Aviso", "Error", empty for any other level.
  static QString Nivel(TNivelLog nivel);
  static QString Linea(TNivelLog nivel, const QString& texto, const QDateTime& momento);
  // Lines not yet written to the file.
  const QStringList& Pendientes() const { return fPendientes; }
  // At most this many wait in memory: on a long run with a file that cannot
  // be written the oldest give way, and the file is told how many were lost.
  static constexpr qsizetype kMaxPendientes = 10000;

 private:
  bool escribo();

  QString fArchivo;
  bool fActivo = false;
  bool fIniciado = false;  // the file of this run exists (was replaced)
  Reloj fReloj;
  QStringList fPendientes;
  qsizetype fDescartadas = 0;
  bool fFallando = false;
};

// A file name (or any text) as the log shows it: control characters written
// as "\xNN", so a name can never forge a line of its own.
QString Nombre_Para_Log(const QString& nombre);

// ---- settings of the program key ----

// The settings every installation has, created empty on the first run.
QStringList Claves_Configuracion();
// First run: creates, as empty texts, the settings that are missing; values
// already there are kept.
void crearIni();
// Copies section "CONFIG" of the old ini file into the settings.
void migro_ini();
// The start-up's choice: nothing when RUT is set; else the old ini file
// "Trelvano.ini" of the Windows folder is migrated when it exists, or the
// settings are created. Raises std::runtime_error when the old file cannot
// be read, a folder of its name included.
enum class TMigracion { Ninguna, Creada, Migrada };
TMigracion Migro_Configuracion();

// The settings without which the program does nothing, and says nothing,
// that are still empty: IN, PDF, LOG and CHEQUEO, and TIEMPO when CHEQUEO is
// "SI".
QStringList Ajustes_Faltantes();
// What a start without a display says of them on standard error: the
// settings file `archivo` and each value missing, with what it is for; empty
// when none is missing.
QString Aviso_Ajustes_Faltantes(const QString& archivo);

// The e-invoicing service's base URL: the setting URLSERVICIO, else the
// loopback address of the sandbox service with the fixed path "/ws".
inline constexpr const char* kHostPorDefecto = "http://127.0.0.1:8642/ws";
QString Host_Servicio();

// The network settings of the program key, never created by the first run:
// TIMEOUTCONEXION and TIMEOUTTOTAL in whole seconds above 0, and
// CERTIFICADOSINVALIDOS: only "SI" accepts a certificate the system does not
// trust. A missing, empty or invalid value gives its default.
struct TAjustesRed {
  int ConexionMs = 10000;
  int TotalMs = 60000;
  bool AceptoCertificadosInvalidos = false;
};
TAjustesRed Leo_Ajustes_Red();
// Makes them the values of every HTTP request of the process that sets none
// of its own.
void Aplico_Ajustes_Red(const TAjustesRed& ajustes);

// The polling interval in milliseconds when CHEQUEO is "SI" and TIEMPO is a
// whole number above 0; nothing otherwise (the timer keeps what it had).
std::optional<int> Intervalo_Chequeo();
// The same test on the dialog's texts: seconds above 0.
std::optional<int> Intervalo_Desde_Texto(const QString& tiempo);

// A folder or file setting as a path of this system: "\" separators become "/".
QString Ruta_Local(const QString& ruta);

// ---- template files ----

struct TPlantillaArchivo {
  QString TipoDoc;  // first three characters of a name holding "_", else the kind before it
  QString Nombre;   // the name after "NNN_", else the whole file name
  int Id = 0;       // 0, 1, 2 ... in the order of loading
  QByteArray Contenido;
  bool PorDefecto = false;  // its name equals the configured template's name
  QString Ruta;             // the file it was read from
};

// The "*.fr3" files of the folder of `plantilla` (its folder part), sorted by
// name; the one whose template name equals the file-name part of
// `plantilla` is marked as the default. No folder or no files: an empty list.
QList<TPlantillaArchivo> Leo_Plantillas_Carpeta(const QString& plantilla);

// Why the configured template cannot be used: it is missing, cannot be read
// or is not a template the report engine reads. Empty when it is fine, and
// when none is configured.
QString Problema_Plantilla(const QString& plantilla);
// Why the report engine cannot read a template's bytes; empty when it can.
QString Razon_Plantilla_Invalida(const QByteArray& contenido);
