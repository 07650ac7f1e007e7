// The minimum amount in a send pass: asked once per day for the whole pass,
// and asked again while the service fails to give it.

#include "Ejecutable.h"
#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

int PedidosDeMonto(const sandbox::Server& s) {
  int n = 0;
  for (const auto& r : s.requests()) n += r.path.endsWith("/wsui.exe");
  return n;
}

TEST(MontoMinimoPasadaE2e, AskedOncePerPassAndAgainWhileTheServiceFails) {
  pasada::Entorno e;
  e.Preparo();
  const QByteArray ticket = testenv::readFile(pasada::Muestra("eticket_101.txt"));
  const QByteArray factura = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  ASSERT_TRUE(ticket.contains("~101~")) << ticket.left(80).toStdString();
  for (int n = 0; n < 3; ++n) {
    e.EscriboEntrada(QStringLiteral("ticket_%1.txt").arg(n),
                     QByteArray(ticket).replace("~1001~", "~" + QByteArray::number(4000 + n) + "~"));
    e.EscriboEntrada(QStringLiteral("factura_%1.txt").arg(n),
                     QByteArray(factura).replace("~1203~", "~" + QByteArray::number(3000 + n) + "~"));
  }
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.programa->Pasada().AsentadoMs = 0;

  // A failed answer is not kept: every document that needs it asks again,
  // and the e-Tickets wait for the next pass.
  e.servicio.setMode(sandbox::Operation::MinimumAmount, sandbox::Mode::Http500);
  e.Envio();
  EXPECT_EQ(PedidosDeMonto(e.servicio), 6);
  EXPECT_EQ(e.Entrada().filter(".pro").size(), 3) << e.Entrada().join(' ').toStdString();

  // An amount had is kept for the rest of the pass.
  e.servicio.clearRequests();
  e.servicio.setMode(sandbox::Operation::MinimumAmount, sandbox::Mode::Normal);
  e.Envio();
  EXPECT_EQ(PedidosDeMonto(e.servicio), 1);
  EXPECT_EQ(e.Entrada().filter(".pro").size(), 6) << e.Entrada().join(' ').toStdString();
  e.Cierro();
}

// Over the minimum an e-Ticket names its receiver: a card written with blanks
// goes out as its digits, one the check refuses is set aside before the post.
TEST(MontoMinimoPasadaE2e, AnIdentityCardGoesOutAsItsDigitsOrTheDocumentIsSetAside) {
  pasada::Entorno e;
  e.Preparo();
  const QByteArray ticket = testenv::readFile(pasada::Muestra("eticket_101.txt"));
  ASSERT_TRUE(ticket.contains("~101~A~1001~") && ticket.contains("R~3~UY~12345672~")) << ticket.toStdString();
  QByteArray bien = ticket, mal = ticket;
  bien.replace("R~3~UY~12345672~", "R~3~UY~1 234 567 2~");
  mal.replace("~1001~", "~1002~").replace("R~3~UY~12345672~", "R~3~UY~1 234 567 X~");
  e.EscriboEntrada("ticket_bien.txt", bien);
  e.EscriboEntrada("ticket_mal.txt", mal);
  e.servicio.setMinimumAmount("100.00");  // the sample's 600 are over it
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.programa->Pasada().AsentadoMs = 0;
  e.Envio();

  EXPECT_EQ(e.Entrada().join(' ').toStdString(), "ticket_bien.pro ticket_mal.err") << e.TextoLog().toStdString();
  QStringList sobres;
  for (const auto& p : e.servicio.requests())
    if (p.path.endsWith("/EDoc")) sobres << QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body));
  ASSERT_EQ(sobres.size(), 1);
  EXPECT_TRUE(sobres[0].contains("<DocRecep>12345672</DocRecep>")) << sobres[0].toStdString();
  ASSERT_EQ(e.servicio.answered().size(), 1);
  EXPECT_EQ(e.servicio.answered()[0].numero, 1001);
  const QString motivo = "Error: Cedula del destinatario Invalida: \"1 234 567 X\"";
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error).join('\n').toStdString(), motivo.toStdString());
  EXPECT_TRUE(e.TextoLog().contains(motivo)) << e.TextoLog().toStdString();
  e.Cierro();
}

// The same through the built program as an operator runs it: the service
// receives the card's digits; a card the check refuses is never posted, its
// file is set aside and the log names the card as written.
TEST(MontoMinimoPasadaE2e, TheBuiltProgramSendsAnIdentityCardAsItsDigitsOrSetsItAside) {
  struct Caso {
    const char* cedula;
    const char* docRecep;  // empty: set aside
  };
  const Caso casos[] = {{"1 234 567 2", "12345672"}, {"1 234 567 X", ""}};
  ASSERT_TRUE(QFileInfo(pasada::Ejecutable()).isExecutable()) << pasada::Ejecutable().toStdString();
  pasada::Entorno e;
  e.Preparo();
  const QString programa = pasada::CopioPrograma(e.dir), registro = e.dir + "/registro.reg";
  ASSERT_FALSE(programa.isEmpty());
  pasada::EscriboAjustes(registro, e.in, e.pdf, e.servicio.baseUrl() + "/ws");
  e.servicio.setMinimumAmount("100.00");  // the sample's 600 are over it
  const QByteArray ticket = testenv::readFile(pasada::Muestra("eticket_101.txt"));
  ASSERT_TRUE(ticket.contains("~101~A~1001~") && ticket.contains("R~3~UY~12345672~")) << ticket.toStdString();
  for (int n = 0; n < 2; ++n)
    e.EscriboEntrada(QStringLiteral("ticket_%1.txt").arg(n),
                     QByteArray(ticket)
                         .replace("~1001~", "~" + QByteArray::number(1001 + n) + "~")
                         .replace("R~3~UY~12345672~", QByteArray("R~3~UY~") + casos[n].cedula + "~"));

  QProcess p;
  ASSERT_TRUE(pasada::ArrancoPrograma(p, programa, e.dir, registro));
  QElapsedTimer espera;
  espera.start();
  while (!e.Entrada().filter(".txt").isEmpty() && p.state() == QProcess::Running && espera.elapsed() < 60000)
    p.waitForFinished(50);
  p.terminate();  // stops as its own Salir does
  ASSERT_TRUE(p.waitForFinished(30000));

  QStringList sobres;
  for (const auto& r : e.servicio.requests())
    if (r.path.endsWith("/EDoc")) sobres << QString::fromLatin1(sandbox::decodeEnvelopeBody(r.body));
  for (int n = 0; n < 2; ++n) {
    const Caso& c = casos[n];
    SCOPED_TRACE(c.cedula);
    const bool enviado = *c.docRecep != 0;
    EXPECT_TRUE(e.Entrada().contains(QStringLiteral("ticket_%1").arg(n) + (enviado ? ".pro" : ".err")))
        << e.Entrada().join(' ').toStdString() << "\n"
        << e.TextoLog().toStdString();
    const QStringList suyos = sobres.filter(QStringLiteral("<Nro>%1</Nro>").arg(1001 + n));
    ASSERT_EQ(suyos.size(), enviado ? 1 : 0) << sobres.join('\n').toStdString();
    if (enviado) {
      EXPECT_TRUE(suyos[0].contains(QStringLiteral("<DocRecep>%1</DocRecep>").arg(c.docRecep)))
          << suyos[0].toStdString();
    } else {
      const QString motivo = QStringLiteral("Cedula del destinatario Invalida: \"%1\"").arg(c.cedula);
      EXPECT_TRUE(e.TextoLog().contains(motivo)) << e.TextoLog().toStdString();
    }
  }
  e.Cierro();
}

}  // namespace
