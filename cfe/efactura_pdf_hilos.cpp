/*
 * Runs queued PDF renders on a QThreadPool and hands their results back in queue order, reusing
 * the printed CFEs of finished jobs. The queue and the worker task share each job, whose promise
 * is set when its render ends. recojo takes the oldest jobs first and waits on them only while too
 * many are pending.
 */
#include "cfe/efactura_pdf_hilos.h"

#include "reports/PdfEFact.h"

struct TPdfEnHilos::Trabajo {
  std::unique_ptr<_PdfEFact> pdf;
  TLogFile log;
  TPdfTerminado datos;
  std::promise<void> hecho;
  std::future<void> listo = hecho.get_future();
};

// A count below 1 still gives one thread; the limit is twice the threads, e.g. 2 threads allow 4
// pending.
TPdfEnHilos::TPdfEnHilos(int hilos) : fTope(2 * std::max(1, hilos)) {
  fPool.setMaxThreadCount(std::max(1, hilos));
}

TPdfEnHilos::~TPdfEnHilos() { fPool.waitForDone(); }

std::unique_ptr<_PdfEFact> TPdfEnHilos::Libre() {
  if (fLibres.empty()) return std::make_unique<_PdfEFact>();
  std::unique_ptr<_PdfEFact> pdf = std::move(fLibres.back());
  fLibres.pop_back();
  return pdf;
}

void TPdfEnHilos::Encolo(std::unique_ptr<_PdfEFact> pdf, const QString& archivo, const TLogFile& log,
                         TPdfTerminado datos) {
  auto t = std::make_shared<Trabajo>();
  t->pdf = std::move(pdf);
  t->log = log;
  t->pdf->log = &t->log;
  t->datos = std::move(datos);
  t->datos.Archivo = archivo;
  fCola.push_back(t);
  fPool.start([t] {
    try {
      t->datos.Escrito = t->pdf->armo_pdfX(t->datos.Archivo, false);
      t->log.Log(t->datos.Escrito ? QStringLiteral("Armo PDF OK") : QStringLiteral("NO Armo PDF"));
    } catch (const std::exception& e) {
      t->datos.Escrito = false;
      t->datos.Error = QString::fromUtf8(e.what());
    } catch (...) {
      t->datos.Escrito = false;
      t->datos.Error = QStringLiteral("error desconocido");
    }
    // Reached after any exception too, since the handlers catch everything; a promise left unset
    // would block recojo's wait forever.
    t->hecho.set_value();
  });
}

QList<TPdfTerminado> TPdfEnHilos::Recojo(bool esperar) { return recojo(esperar ? 0 : -1); }

QList<TPdfTerminado> TPdfEnHilos::HagoLugar() { return recojo(fTope - 1); }

QList<TPdfTerminado> TPdfEnHilos::recojo(int hasta) {
  QList<TPdfTerminado> listos;
  while (!fCola.empty()) {
    const std::shared_ptr<Trabajo>& t = fCola.front();
    // With hasta 3 and 4 pending, the oldest is waited for; once 3 are left, only ready ones are
    // taken. Recojo(true) passes 0, so it waits for all.
    if (static_cast<int>(fCola.size()) <= hasta || hasta < 0)
      if (t->listo.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
    t->listo.wait();
    listos << std::move(t->datos);
    // Cleared before reuse, since the log it points at is freed with the job.
    t->pdf->log = nullptr;
    fLibres.push_back(std::move(t->pdf));
    fCola.pop_front();
  }
  return listos;
}
