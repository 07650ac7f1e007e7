// PDFs rendered by worker threads while the pass goes on: the same bytes as
// those rendered one by one, every one named in the log before the pass
// ends, and a program that still ends once its threads have rendered.

#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "common/Funciones.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// Files of every kind the samples hold, and a run of invoices that differ in
// number and lines.
void EscriboDocumentos(pasada::Entorno& e) {
  e.CopioMuestras({"cfe_efactura_111.xml", "efactura_111.txt", "eticket_101.txt", "nota_credito_112.txt",
                   "eremito_181.txt", "eresguardo_182.txt"});
  const QByteArray base = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  for (int n = 0; n < 14; ++n)
    e.EscriboEntrada(QStringLiteral("serie_%1.txt").arg(n, 2, 10, QLatin1Char('0')),
                     QByteArray(base).replace("~1203~", "~" + QByteArray::number(2000 + n) + "~"));
}

// The PDFs of the folder, by name.
QHash<QString, QByteArray> Pdfs(const QString& carpeta) {
  QHash<QString, QByteArray> pdfs;
  for (const QString& n : QDir(carpeta).entryList({"*.pdf"}, QDir::Files))
    pdfs.insert(n, testenv::readFile(carpeta + u'/' + n));
  return pdfs;
}

// A whole pass with `hilos` rendering threads; its PDFs.
QHash<QString, QByteArray> Pasada(pasada::Entorno& e, int hilos) {
  e.programa->Pasada().HilosPdf = hilos;
  e.programa->Pasada().AsentadoMs = 0;
  e.Envio();
  for (const QString& n : e.Entrada()) EXPECT_TRUE(n.endsWith(".pro")) << n.toStdString();
  return Pdfs(e.pdf);
}

TEST(PdfHilosE2e, PdfsRenderedByTheThreadsAreTheBytesOfThoseRenderedOneByOne) {
  pasada::Entorno e;
  e.Preparo();
  EscriboDocumentos(e);
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  const QHash<QString, QByteArray> enHilos = Pasada(e, 3);
  const QString log = e.TextoLog();
  // The same documents again: the register holds them, so each PDF is
  // printed again from the stored answer, one by one, in another folder.
  for (const QString& n : e.Entrada()) QFile::remove(e.in + u'/' + n);
  EscriboDocumentos(e);
  e.pdf = e.dir + "/pdf_uno_por_uno";
  QDir().mkpath(e.pdf);
  Salvo_Registro_Str(QStringLiteral("PDF"), e.pdf);
  const QHash<QString, QByteArray> unoPorUno = Pasada(e, 0);
  EXPECT_EQ(e.servicio.answered().size(), 20);

  ASSERT_EQ(unoPorUno.size(), 20);
  ASSERT_EQ(enHilos.size(), unoPorUno.size());
  for (auto it = unoPorUno.cbegin(); it != unoPorUno.cend(); ++it) {
    ASSERT_TRUE(enHilos.contains(it.key())) << it.key().toStdString();
    EXPECT_TRUE(enHilos.value(it.key()) == it.value()) << it.key().toStdString();
    // Each one said in the log, with the file it came from.
    EXPECT_TRUE(log.contains("PDF generado: " + it.key() + " (")) << it.key().toStdString();
  }
  // A file gets its final name only once its PDF is written.
  EXPECT_LT(log.indexOf("PDF generado: 111A0000002013.pdf (serie_13.txt)"),
            log.indexOf("Renombro archivo: serie_13.txt"));
  e.Cierro();
}

// The pass a child process runs before it ends (see the next test).
TEST(PdfHilosE2e, ChildProcessThreadedPass) {
  if (qEnvironmentVariableIsEmpty("TRELVANO_PRUEBA_HIJO")) GTEST_SKIP() << "run by ProgramEndsAfterAThreadedPass";
  pasada::Entorno e;
  e.Preparo();
  EscriboDocumentos(e);
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  EXPECT_EQ(Pasada(e, 3).size(), 20);
  e.Cierro();
}

TEST(PdfHilosE2e, ProgramEndsAfterAThreadedPass) {
  QProcess hijo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TRELVANO_PRUEBA_HIJO", "1");
  hijo.setProcessEnvironment(env);
  hijo.setProcessChannelMode(QProcess::MergedChannels);
  hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PdfHilosE2e.ChildProcessThreadedPass"});
  ASSERT_TRUE(hijo.waitForStarted());
  // Rendering takes seconds; ending must take none. A hung end is killed.
  const bool termino = hijo.waitForFinished(120000);
  if (!termino) hijo.kill(), hijo.waitForFinished();
  const QString salida = QString::fromLocal8Bit(hijo.readAll());
  ASSERT_TRUE(termino) << "the program did not end after its pass:\n" << salida.right(2000).toStdString();
  EXPECT_EQ(hijo.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(hijo.exitCode(), 0) << salida.right(2000).toStdString();
  EXPECT_TRUE(salida.contains("[  PASSED  ] 1 test")) << salida.right(2000).toStdString();
}

}  // namespace
