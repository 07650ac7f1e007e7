// A host system that writes an invoice in two goes and keeps the file open
// in between, without a lock, for longer than the settle time: the pass does
// not take the half it sees; once the writer has closed the file, the next
// pass posts the whole invoice.

#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QProcess>

namespace {

class EscritorAbiertoE2e : public pasada::ConEntorno<> {};

TEST_F(EscritorAbiertoE2e, AFileItsWriterHoldsOpenWaitsUntilItIsClosed) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.programa->Pasada().AsentadoMs = 100;
  const QByteArray completo = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  // The first half is an invoice of its own: its first line only.
  const qsizetype corte = completo.indexOf('\n', completo.indexOf("\nL~") + 1) + 1;
  ASSERT_GT(corte, 0);
  const QString primera = testenv::writeFile(e.dir + "/primera", completo.left(corte));
  const QString resto = testenv::writeFile(e.dir + "/resto", completo.mid(corte));
  const QString ruta = e.in + "/parcial.txt";

  // The writer: the first half, then it waits with the file open until told
  // to write the rest. Its destructor ends it on every path.
  QProcess escritor;
  escritor.start("sh", {"-c",
                        "exec 3>>\"$1\" && cat \"$2\" >&3 && echo listo && read x && cat \"$3\" >&3 && "
                        "exec 3>&- && echo fin",
                        "sh", ruta, primera, resto});
  ASSERT_TRUE(escritor.waitForStarted());
  ASSERT_TRUE(escritor.waitForReadyRead(30000));
  ASSERT_EQ(escritor.readLine().trimmed(), "listo");

  // The pass waits out the settle time; nothing changes, the writer still
  // holds the file.
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"parcial.txt"});
  EXPECT_TRUE(e.servicio.answered().isEmpty());
  EXPECT_TRUE(
      e.TextoLog().contains("El archivo parcial.txt esta abierto por quien lo escribe; queda para el proximo envio"))
      << e.TextoLog().toStdString();

  escritor.write("\n");
  escritor.closeWriteChannel();
  ASSERT_TRUE(escritor.waitForFinished(30000));
  ASSERT_EQ(escritor.exitCode(), 0) << escritor.readAllStandardError().toStdString();

  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"parcial.pro"});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  QByteArray sobre;
  for (const auto& p : e.servicio.requests())
    if (p.path.endsWith("/EDoc")) sobre = sandbox::decodeEnvelopeBody(p.body);
  // Every line of the invoice went.
  const int lineas = static_cast<int>(completo.count("\nL~"));
  EXPECT_TRUE(sobre.contains("<CantLinDet>" + QByteArray::number(lineas) + "</CantLinDet>")) << sobre.toStdString();
}

}  // namespace
