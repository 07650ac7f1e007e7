#pragma once
// The program as it runs: its start-up on a real database, its main window
// offscreen, the loopback sandbox service as the e-invoicing service and a
// temporary input and PDF folder. Tests press "Enviar" and look at what the
// pass left behind.

#include "app/Arranque.h"
#include "app/VentanaPrincipal.h"

#include "support/SandboxFixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QString>
#include <QStringList>
#include <memory>

namespace pasada {

struct Entorno {
  QString dir, in, pdf, log;
  sandbox::Server servicio;
  std::unique_ptr<TPrograma> programa;
  std::unique_ptr<TfrmPrincipal> ventana;

  // Fresh registry, dialogs and folders; the settings of a working
  // installation pointing at the sandbox.
  void Preparo();
  // Start-up on the SQLite file `archivoBase` when it exists, else on the
  // data source "TRELVANO" (when defined), else on a new file.
  bool Arranco(const QString& archivoBase);
  // The program's own send pass, as the button runs it.
  void Envio() { ventana->btnEnviarClick(); }
  void Cierro();

  // Copies sample files (from samples/) into the input folder.
  void CopioMuestras(const QStringList& nombres) const;
  void EscriboEntrada(const QString& nombre, const QByteArray& contenido) const;
  // The names in the input folder, sorted.
  QStringList Entrada() const;
  QString TextoLog() const;
};

// A test that prepares its own environment before each case and closes it
// after; on a database suite, only once the base has its database.
template <class Base = ::testing::Test>
class ConEntorno : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    e.Preparo();
  }
  void TearDown() override {
    e.Cierro();
    Base::TearDown();
  }
  Entorno e;
};

QString Muestra(const QString& nombre);
// The sample e-Factura in text records (samples/efactura_111.txt), numbered
// `numero`.
QByteArray Factura(int numero);
// A short e-Factura in text records, one line of 150, numbered `numero`.
QByteArray FacturaBreve(int numero);
// The text the QR code of the first page of a PDF holds; empty when none.
QString QrDePdf(const QString& pdf);

}  // namespace pasada
