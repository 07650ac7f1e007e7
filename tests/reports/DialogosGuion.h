#pragma once
// Scripted answers for the report holder's dialogs, installed for one test
// and removed with it.

#include "reports/DialogosReporte.h"

#include <QPrinter>
#include <QString>

#include <functional>
#include <memory>

struct DialogosGuion : TDialogosReporte {
  TReportResult destino = RepNone;
  int destinos = 0;  // times the destination dialog was asked
  // The printer dialog: fills the printer and says whether it was confirmed.
  std::function<bool(QPrinter&)> impresora = [](QPrinter&) { return false; };
  QString directorio;     // the folder chosen (empty: cancelled)
  QString inicialVisto;   // where the folder dialog started
  QString tituloVisto;

  TReportResult ElegirDestino(TReporteFr3&) override {
    ++destinos;
    return destino;
  }
  bool ElegirImpresora(QPrinter& p) override { return impresora(p); }
  QString ElegirDirectorio(const QString& titulo, const QString& inicial) override {
    tituloVisto = titulo;
    inicialVisto = inicial;
    return directorio;
  }
};

// Installs a DialogosGuion for the lifetime of this object.
class GuionInstalado {
 public:
  GuionInstalado() {
    auto d = std::make_unique<DialogosGuion>();
    guion_ = d.get();
    previo_ = setDialogosReporte(std::move(d));
  }
  ~GuionInstalado() { setDialogosReporte(std::move(previo_)); }
  DialogosGuion* operator->() { return guion_; }
  DialogosGuion& operator*() { return *guion_; }

 private:
  DialogosGuion* guion_;
  std::unique_ptr<TDialogosReporte> previo_;
};
