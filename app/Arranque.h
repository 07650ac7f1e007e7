#pragma once
// The program's process-wide state and its start-up, without the window: the
// main log, the database connection, the CFE engine's objects, the templates
// and the send pass. The main window drives it; tests drive it directly.

#include "app/Programa.h"
#include "common/DBobj.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

class TPasadaEnvio;
class _ESobre;
class _ENumeracion;
class _Tipos_Doc_DGI;
class _EIndicadores_facturacion;
class TPlantillas;
class __efactConfig;
class ICFE;

struct TOpcionesArranque {
  // The SQLite file beside the executable (".db" in place of ".mdb").
  QString ArchivoBase;
  // The ODBC data source used when that file does not exist.
  QString Fuente = QStringLiteral("TRELVANO");
};

class TPrograma {
 public:
  explicit TPrograma(TOpcionesArranque opciones = {});
  ~TPrograma();
  TPrograma(const TPrograma&) = delete;
  TPrograma& operator=(const TPrograma&) = delete;

  // The start-up steps that need no window, in order: database choice,
  // settings migration, LOG, connection, the engine's objects, service
  // address and PDF folder, templates, configuration object. False when the
  // database did not open: the message was shown and logged, and the program
  // must end.
  bool Arranco();

  // The end of the run: the database closed, its file left holding every
  // registration on its own. False, said in the log and on standard error,
  // when the file does not hold all of it yet.
  bool Cierro();

  // Whether the database can be used now. A server connection that went
  // away is replaced by a new one first (when `pregunto`, also one that no
  // longer answers, at the cost of a round trip); for `esperaMs` more it is
  // tried again every half second. Its loss is said once, and its return;
  // the file database is always there.
  bool Base_Disponible(bool pregunto = false, int esperaMs = 0);

  void agregoLog(TNivelLog nivel, const QString& texto) { Log.agregoLog(nivel, texto); }
  // An error shown on screen that the log keeps too. Without a display the
  // dialogs write every message into the log themselves: it is there once.
  void Digo_Error(const QString& texto);
  // Start of a send pass: the settings the engine reads (issuer RUT, PDF
  // folder, print flags, service address) go into its objects.
  void CopioConfiguracion();
  // "Version " and the four-part version.
  static QString Texto_Version();

  TLogPrincipal Log;
  DBConn Base;
  TEleccionBase Eleccion;
  TMigracion Migracion = TMigracion::Ninguna;
  QString Host;
  // The envelope's PDF folder (set at start-up, refreshed by text documents).
  QString DirPdf() const;
  TPasadaEnvio& Pasada() { return *fPasada; }

  // The engine's objects, made by Arranco.
  _ESobre& Sobre() { return *fSobre; }
  TPlantillas& Plantillas() { return *fPlantillas; }
  _Tipos_Doc_DGI& Tipos_Doc_DGI() { return *fTipos; }
  __efactConfig& efactConfig() { return *fConfig; }
  // The service's SOAP port, made at its first use.
  ICFE& Servicio();
  // The VAT rate in percent of a billing indicator on a date.
  double Tasa(int indicador, const QDate& fecha);

 private:
  void Conecto();
  // Lines of the settings file that were skipped, said once at start-up.
  void InformoProblemasConfiguracion();

  TOpcionesArranque fOpciones;
  // The server connection was lost and not yet made again (said once).
  bool fBasePerdida = false;
  std::unique_ptr<TPasadaEnvio> fPasada;
  std::unique_ptr<_ESobre> fSobre;
  std::unique_ptr<_ENumeracion> fNumeracion;
  std::unique_ptr<_Tipos_Doc_DGI> fTipos;
  std::unique_ptr<_EIndicadores_facturacion> fIndicadores;
  std::unique_ptr<TPlantillas> fPlantillas;
  std::unique_ptr<__efactConfig> fConfig;
  std::unique_ptr<ICFE> fServicio;
};

// Loads Qt's Spanish texts (qtbase_es from Qt's translations folder) into
// `traductor` and installs it: Qt's own windows say "Abrir", "Cancelar",
// "Sí", "No". False when they are not installed.
class QTranslator;
bool Cargo_Traducciones_Qt(QTranslator& traductor);

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process at
// once: each is handed to `alRecibir` (with its name) on the thread that made
// this object, from its event loop. A signal ignored when the program started
// (nohup, a background job) stays ignored.
class QSocketNotifier;
class TSenalesDeFin {
 public:
  explicit TSenalesDeFin(std::function<void(const QString& senal)> alRecibir);
  ~TSenalesDeFin();
  TSenalesDeFin(const TSenalesDeFin&) = delete;
  TSenalesDeFin& operator=(const TSenalesDeFin&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notificador_;
  std::function<void(const QString&)> alRecibir_;
};

// While it lives, the warnings of the whole program that go through Qt's
// message handler (among them the report engine's notes on template
// features it skipped) also reach the main log, from whatever thread they
// come; they still go to stderr as before. Qt's own notes stay out of the
// log: unlike the program's, they carry no source file.
class TAvisosAlLog {
 public:
  explicit TAvisosAlLog(TLogPrincipal& log);
  ~TAvisosAlLog();
  TAvisosAlLog(const TAvisosAlLog&) = delete;
  TAvisosAlLog& operator=(const TAvisosAlLog&) = delete;
};
