/*
 * Sets up and runs the e-invoicing program inside tests, with the sandbox service standing in for
 * the real one. Muestra, Factura and FacturaBreve build the input documents. Entorno::Preparo
 * resets the registry, shell and recorded dialogs, creates a fresh temp folder tree, starts the
 * sandbox and writes the settings that point at it. Arranco then builds the program and its window
 * on those settings. Cierro takes everything down in reverse order, and Preparo calls it first, so
 * the same Entorno can be prepared more than once.
 */
#include "PasadaFixture.h"

#include "common/Funciones.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

namespace pasada {

QString Muestra(const QString& nombre) { return testenv::sourceDir() + QStringLiteral("/samples/") + nombre; }

QByteArray Factura(int numero) {
  // Every "~1203~" field in the sample is rewritten, so Factura(2001) carries "~2001~" wherever
  // the sample had 1203.
  return testenv::readFile(Muestra(QStringLiteral("efactura_111.txt")))
      .replace("~1203~", "~" + QByteArray::number(numero) + "~");
}

QByteArray FacturaBreve(int numero) {
  // The number is the fourth field of the C record, so FacturaBreve(7) starts
  // "C~111~A~7~20240510". Each record ends in "\r\n", as in the sample files.
  return "C~111~A~" + QByteArray::number(numero) +
         "~20240510~1~~~~UY~0~\r\n"
         "E~214844360018~Ferreteria del Puerto S.A.~El Puerto~1~Rambla 25 de Agosto 123~Montevideo~Montevideo\r\n"
         "R~2~UY~219999830019~~Constructora Norte~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n"
         "L~3~Taladro~1~Unid~150~150\r\n";
}

void Entorno::Preparo() {
  // Closing first stops any earlier service, window and program before the registry they read is
  // replaced.
  Cierro();
  // A new registry and a recording shell keep settings and shell calls from a previous case out of
  // this one.
  platform::setRegistry(std::make_unique<platform::Registry>());
  platform::setShell(std::make_unique<platform::RecordingShell>());
  testenv::dialogs().clear();
  dir = testenv::tempDir();
  in = dir + QStringLiteral("/entrada");
  pdf = dir + QStringLiteral("/pdf");
  log = dir + QStringLiteral("/log.txt");
  QDir().mkpath(in);
  QDir().mkpath(pdf);
  // On failure the ASSERT returns from Preparo, and none of the settings below are written.
  ASSERT_TRUE(servicio.start());
  Salvo_Registro_Str(QStringLiteral("RUT"), QStringLiteral("214844360018"));
  Salvo_Registro_Str(QStringLiteral("IN"), in);
  Salvo_Registro_Str(QStringLiteral("PDF"), pdf);
  Salvo_Registro_Str(QStringLiteral("PLANTILLA"), testenv::sourceDir() + QStringLiteral("/templates/CFE.fr3"));
  Salvo_Registro_Str(QStringLiteral("LOG"), QStringLiteral("SI"));
  Salvo_Registro_Str(QStringLiteral("CHEQUEO"), QStringLiteral("NO"));
  // Under "/ws", like the program's own default address.
  Salvo_Registro_Str(QStringLiteral("URLSERVICIO"), servicio.baseUrl() + QStringLiteral("/ws"));
}

bool Entorno::Arranco(const QString& archivoBase) {
  // The log file is set before the window exists, so anything the window's creation logs already
  // goes to the temp folder.
  programa = std::make_unique<TPrograma>(TOpcionesArranque{archivoBase, QStringLiteral("TRELVANO")});
  programa->Log.setArchivo(log);
  ventana = std::make_unique<TfrmPrincipal>(*programa);
  // False means start-up failed.
  return ventana->FormCreate();
}

void Entorno::Cierro() {
  // The window was built on a reference to the program, so it must go first.
  ventana.reset();
  programa.reset();
  servicio.stop();
}

void Entorno::CopioMuestras(const QStringList& nombres) const {
  // The ASSERT stops at the first failed copy and names the file. QFile::copy fails when the
  // target already exists.
  for (const QString& n : nombres) ASSERT_TRUE(QFile::copy(Muestra(n), in + u'/' + n)) << n.toStdString();
}

void Entorno::EscriboEntrada(const QString& nombre, const QByteArray& contenido) const {
  testenv::writeFile(in + u'/' + nombre, contenido);
}

// Only files are listed, not subfolders, and they are sorted by name.
QStringList Entorno::Entrada() const { return QDir(in).entryList(QDir::Files, QDir::Name); }

// The log is converted from the platform's ANSI code page.
QString Entorno::TextoLog() const { return platform::fromAnsi(testenv::readFile(log)); }

// Several QR codes on the page come back one per line.
QString QrDePdf(const QString& pdf) { return pdfprobe::decodeQr(pdfprobe::raster(pdf, 1, 200)).join(u'\n'); }

}  // namespace pasada
