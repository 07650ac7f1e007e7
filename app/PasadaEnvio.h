#pragma once
// The send pass: one scan of the input folder. CFE XML files go by the XML
// road (the service's SOAP operation), text-record files by the text road
// (an envelope posted to the service). Every file ends in one of three ways:
// renamed ".pro" once the service answered with its documents, left in place
// when no answer came (the next pass tries again), or set aside as ".err"
// with a log line when it can never go (refused by the builder or the
// service, or its processing raised). No file stops the pass.

#include "platform/OpenFiles.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/EnDuda.h"
#include "app/NotaEnvio.h"
#include "app/ReclamoEnvio.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class TPrograma;
class _EDocumento;
class TPdfEnHilos;

// What became of one input file. Ausente: it left the folder before it could
// be read (another program took it); there is nothing to do with it.
enum class TDestino { Queda, Procesado, Apartado, Ausente };

// How the service answered: not at all (nothing, or not XML), with its
// documents, with a refusal (ErrorCode), or with neither.
enum class TRespuesta { Ninguna, Documentos, Rechazo, SinDocumentos };
TRespuesta Clasifico_Respuesta(const QString& respuesta, QString* mensaje);

// Moves `archivo` to the same name with the extension `extension` (".pro",
// ".err"); when that name is taken, to the first free name of the form
// name_N + extension. Nothing is overwritten. Returns the new path, or an
// empty text when the file could not be moved.
QString Renombro(const QString& archivo, const QString& extension);

// What a road read of an input file: which file it was (device and inode),
// and its bytes when it was read whole (else its size and time). Only that
// very file, as it was read, takes the name of what became of what was read.
struct TLeido {
  quint64 dispositivo = 0, nodo = 0;
  qint64 tamano = 0, modificado = 0;
  QByteArray bytes;
  bool visto = false;   // the file was opened
  bool entero = false;  // `bytes` is the whole file
};
// The bytes of the input file `archivo`, with what `leido` must know of it.
// Raises when it cannot be opened, or when it is larger than kMaxBytesArchivo
// (then `leido` still says which file it was).
QByteArray Leo_Entrada(const QString& archivo, TLeido& leido);
// Whether `archivo` still names the file `leido` describes, holding the same
// bytes (a file another program renamed over it, rewrote or removed does not).
// Without `bytes`, the same size and time will do.
bool Sigue_Siendo(const QString& archivo, const TLeido& leido, bool bytes = true);

// The files of `carpeta` matching `patron` (letter case ignored), sorted by
// name; folders left out, and the files `omito` names (by path).
QStringList Archivos_Entrada(const QString& carpeta, const QString& patron,
                             const std::function<bool(const QString&)>& omito = {});

// Names in `carpeta` that are not valid UTF-8 (the host system wrote them in
// its ANSI code page) are given the same name read in that code page, so the
// pass can reach them. Returns one log line per file renamed or left alone.
QStringList Normalizo_Nombres(const QString& carpeta);

// Bounds of one input file.
inline constexpr qint64 kMaxBytesArchivo = 4 * 1024 * 1024;
inline constexpr int kMaxLineasArchivo = 20000;

class TPasadaEnvio {
 public:
  explicit TPasadaEnvio(TPrograma& programa);
  ~TPasadaEnvio();

  // Status panel 0 of the window.
  std::function<void(const QString&)> MuestroEstado;

  // The pass body: settings, every XML file, then every text file. Each
  // file's failure is caught, logged and settles its outcome; a setting of
  // the wrong type is said and read as missing. Only a failure outside the
  // files (the database under the catalogues) raises.
  void Ejecuto();

  // Asks the pass that runs to stop once the file in hand is done (the
  // program is ending): the files after it stay for the next start.
  void Interrumpo() { fInterrumpida = true; }

  // One file by each road; they never raise.
  TDestino proceso_archivo_xml(const QString& archivo);
  TDestino proceso_archivo_txt(const QString& archivo);

  QString dir_in;
  // How long a file's size and time must stay the same before it is taken,
  // when it changed since the previous look.
  int AsentadoMs = 1500;
  // How long an authorisation in hand waits for a database connection that
  // went away to come back before it is listed in the recovery file instead.
  int EsperaBaseMs = 10000;
  // Threads that render the pass's PDFs while it goes on with the next file
  // (0: each PDF is rendered before the next file is read).
  int HilosPdf;

 private:
  // Tells the program's own files as they stand now (the log, the recovery
  // file, the notes beside them, the debug copies), which are never input.
  std::function<bool(const QString&)> Propios() const;
  // Whether the file is complete: same size and time as at the previous
  // look, or unchanged for AsentadoMs now; and no program holds it open for
  // writing.
  bool Completo(const QString& archivo);
  // Names the document of `archivo` in the note before it is posted, with
  // its issuer's RUT and `datos` (Datos_Cfe of its CFE, when written);
  // `durable` as TNotaEnvio::Anoto. False when the note could not be
  // written: then it is not posted and the pass stops.
  bool AnotoEnvio(const QString& archivo, const _EDocumento* doc, int idSobre, const QString& datos = {},
                  bool durable = true);
  // Waits until what the note says is on disk; false (the pass stops) when it
  // cannot be. Only then may the post go.
  bool NotaDurable(const QString& archivo);
  // Claims the document of the file in hand (`doc`, to go in envelope
  // `idSobre`) where every program on the register sees it, before anything
  // goes out for it: nothing when it is this program's to send (a document
  // taken over from a program that stopped is then in doubt), else what
  // becomes of the file now.
  std::optional<TDestino> Reclamo(const QString& archivo, const QString& nombre, const _EDocumento* doc, int idSobre);
  // What keeps the file in hand from going stops the pass: the rest would
  // fail alike. Logged whether or not the log is on.
  void Detengo(const QString& motivo);
  // What becomes of the document in doubt of the file in hand, which the
  // service refused now or answered without documents; nothing when it is
  // an ordinary refusal, which the caller says as for any document.
  std::optional<TDestino> EnDuda(const QString& nombre, const QString& motivo);
  // A document in doubt of the file in hand is never posted again blindly:
  // what the state query says settles it here (nothing when it goes out as
  // any other). `cfe` gives the CFE as it would go, for its listing.
  std::optional<TDestino> DecidoDuda(const QString& nombre, const std::function<QString()>& cfe);
  // A document the register already holds as authorised is not posted
  // again. When `huella` (what would be posted, Huella_Cfe) is the digest
  // stored with its registration, its PDF is written again from the stored
  // answer (Procesado); otherwise the file is set aside naming the
  // registered document and its PDF is left alone (Apartado, with a box when
  // `muestro`). Queda for any other document, whose digest then goes with
  // its registration. `huellaAnterior`, when given, is the digest an earlier
  // version took of the same file, which also shows it is the same document.
  TDestino YaAutorizado(const QString& nombre, _EDocumento& doc, const QString& huella, bool muestro,
                        const std::function<QString()>& huellaAnterior = {});
  // Logs what the last answer left out or remarked; Queda when it did not
  // name every document of the file, Apartado (SinCae) when it named one
  // without the CAE data it needs, or one sent without a number without a
  // number of its own.
  TDestino RevisoRespuesta(const QString& nombre, TDestino destino);
  // The file's document was authorised without the CAE data it needs, or
  // without a number when it was sent without one, and neither registered
  // nor printed: listed for recovery with all the answer gave and set
  // aside. When the recovery file takes nothing, it stays in the note (in
  // doubt) and the pass stops.
  TDestino SinCae(const QString& nombre);
  // The file's final name for `destino`, given only when the file is still
  // the one `leido` describes: one that changed meanwhile stays to be read
  // again.
  void Termino(const QString& archivo, TDestino destino, const TLeido& leido);
  // A file the pass leaves alone (logged): one already answered that could
  // not be renamed, or one that is not a regular file.
  bool Omito(const QString& archivo);
  TDestino EnUnaTransaccion(const QString& nombre, const std::function<TDestino()>& ruta);
  // `respuesta` is read again only when the envelope did not read it.
  TDestino DestinoDeRespuesta(const QString& nombre, const QString& respuesta, bool leidaPorSobre = false);
  TDestino Apartado(const QString& nombre, const QString& motivo, bool muestro);
  // A file that is no longer there: said once, never called an error.
  TDestino Ausente(const QString& nombre);
  // The service authorised the document but the rest failed: the file is set
  // aside (never posted again) and the authorisation data go to the log
  // whether or not it is on, and to the recovery file. A failed
  // registration (`detengo`) also stops the pass. When the recovery file
  // cannot take them either, the file stays, the note keeps naming it (a
  // document in doubt for the next pass) and the pass stops.
  TDestino FallaTrasAutorizar(const QString& nombre, const QString& respuesta, const QString& motivo,
                              bool detengo = true);
  // Logs, whether or not the log is on, each PDF the registration missed.
  void InformoPdfNoGenerados(const QString& nombre);
  void InformoPdfNoGenerado(const QString& nombre, const QString& pdf);
  // The PDFs the threads finished (all of them with `esperar`): each logged,
  // and the input files whose PDFs are all done get their final name.
  void RecojoPdfs(bool esperar);
  // Files answered whose PDFs are still being rendered: renamed once the
  // last one is done, so a stop in between leaves the file to print again.
  struct TEnCurso {
    QString ruta;
    TDestino destino;
    int faltan;
    TLeido leido;
  };
  std::deque<TEnCurso> fEnCurso;
  std::unique_ptr<TPdfEnHilos> fHilos;
  TPrograma& fPrograma;
  // What the road read of the file in hand.
  TLeido fLeido;
  // The answer of the file in hand once it authorised documents; empty
  // before that.
  QString fAutorizada;
  // Files the service answered for that could not be renamed: never sent
  // again while the program runs.
  QSet<QString> fNoRenombrados;
  // Size and time of each file at the previous look.
  QHash<QString, QPair<qint64, qint64>> fVistos;
  // Who holds which file open for writing; whether it was said, once, that
  // the handles of other users' programs cannot be seen.
  platform::OpenForWriting fAbiertos;
  bool fOcultosDichos = false;
  // The tax rates of the pass, by indicator and date: read once in a pass.
  QHash<QPair<int, QDate>, double> fTasas;
  double Tasa(int indicador, const QDate& fecha);
  // The open transaction of the file in hand, and whether its registration
  // failed (then what was written is rolled back and the pass stops).
  bool fEnTransaccion = false;
  bool fRegistroFallido = false;
  // The file in hand took an envelope id: its commit reserves the next one.
  bool fIdUsado = false;
  QString fMotivoDetencion;
  // The program asked the pass to stop (Interrumpo).
  bool fInterrumpida = false;
  // An authorisation neither the register nor the recovery file could hold
  // stopped the pass.
  bool fSinRecuperar = false;
  // The PDFs this pass could not write, with their input file.
  QStringList fPdfFaltantes;
  // The documents going out; what a stop left in it names documents in doubt.
  TNotaEnvio fNota;
  // What the note said of the file in hand when the pass took it: it was
  // posted before and its answer never settled.
  std::optional<TNotaEnvio::TEntrada> fDuda;
  // Whether the file in hand was named in the note, and whether it was posted.
  bool fAnotado = false;
  bool fEnviado = false;
  // What becomes of documents in doubt, and the recovery file.
  TEnDuda fEnDuda;
  // The claims on documents going out that other programs see.
  TReclamos fReclamos;
};
