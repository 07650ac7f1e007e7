#pragma once
// PDFs rendered by a small pool of worker threads. The print data are read on
// the caller's thread into a printed CFE of the pool's (a snapshot that owns
// everything it draws); the pool renders it while the caller goes on with
// the next document. Results come back on the caller's thread in the order
// the documents were handed in, so what follows a PDF (its log line, its
// mail) still follows it.
//
//   TPdfEnHilos hilos(2);
//   auto pdf = hilos.Libre();  ...fill *pdf...
//   hilos.Encolo(std::move(pdf), archivo, datos);
//   for (TPdfTerminado& t : hilos.Recojo(false)) ...   // those done so far
//   for (TPdfTerminado& t : hilos.Recojo(true)) ...    // all of them

#include "cfe/efactura_documento.h"
#include "common/Obj_Log_Sys.h"

#include <QList>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <future>
#include <memory>
#include <vector>

class _PdfEFact;

// One PDF handed to the pool and what became of it.
struct TPdfTerminado {
  QString Origen;   // the input file's name as the log shows it
  QString Nombre;   // the PDF's file name
  QString Archivo;  // its full path
  bool Escrito = false;
  QString Error;  // why it was not written, when the renderer said
  // The mail that follows the PDF: asked only for a new authorisation;
  // whether it went (also told to the document while its envelope holds it).
  bool Nuevo = false;
  TDatos_para_Mail Mail;
  bool EmailEnviado = false;
  // Remarks of the mail step, filled by whoever runs it.
  QStringList Avisos;
};

class TPdfEnHilos {
 public:
  // `hilos` worker threads. At most twice as many PDFs should wait at once
  // (HagoLugar before each Encolo), so memory does not grow with the pass.
  explicit TPdfEnHilos(int hilos);
  // Waits for every PDF handed in (their results are dropped).
  ~TPdfEnHilos();
  TPdfEnHilos(const TPdfEnHilos&) = delete;
  TPdfEnHilos& operator=(const TPdfEnHilos&) = delete;

  // A printed CFE to fill: one a finished PDF left, or a new one.
  std::unique_ptr<_PdfEFact> Libre();
  // Renders `pdf` into `archivo` on a worker thread; `log` is the document's
  // log at this moment (the renderer writes through its own copy, which adds
  // to the same file as the caller's logs).
  void Encolo(std::unique_ptr<_PdfEFact> pdf, const QString& archivo, const TLogFile& log, TPdfTerminado datos);
  // The results ready at the head of the queue, in order; with `esperar`,
  // every one handed in.
  QList<TPdfTerminado> Recojo(bool esperar);
  // The results ready, and as many more as must be waited for (oldest
  // first) so that one more PDF can be handed in.
  QList<TPdfTerminado> HagoLugar();
  // PDFs handed in and not yet collected.
  int Pendientes() const { return static_cast<int>(fCola.size()); }

 private:
  struct Trabajo;
  // Takes results in order: ready ones, and any while more than `hasta`
  // wait (-1: only ready ones).
  QList<TPdfTerminado> recojo(int hasta);
  QThreadPool fPool;
  int fTope;
  std::deque<std::shared_ptr<Trabajo>> fCola;
  std::vector<std::unique_ptr<_PdfEFact>> fLibres;
};
