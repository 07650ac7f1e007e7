// The mail of a document's PDF: the kind and the gates, the file looked for,
// the message as the receiver's mail program reads it, refusals and
// unreachable servers; against a loopback SMTP server.

#include "cfe/ef_config.h"
#include "cfe/efactura_documento.h"
#include "common/MemTable.h"
#include "support/DbFixture.h"
#include "support/SmtpSink.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

using platform::DialogKind;

namespace {

// The texts of the questions asked, in order.
QStringList preguntas(DialogKind kind) {
  QStringList out;
  for (const auto& c : testenv::dialogs().calls())
    if (c.type == platform::ScriptedDialogs::Call::Type::Question && c.kind == kind) out << c.text;
  return out;
}

// The discard port: nothing listens on it on loopback.
int puertoCerrado() { return 9; }

// Each test gets a loopback SMTP sink, fresh folders for invoices, remitos and receipts, and a
// config whose gates let the default datos be mailed: GenerarEmail 2 with TipoDocEmail 3 sends to
// the RUT receiver of MessageCarries and to the CI receiver of the gate table.
class Correo : public SmtpSinkTest {
 protected:
  void SetUp() override {
    SmtpSinkTest::SetUp();
    // If the base setup failed, sink_ may not be usable, so nothing below may touch it.
    if (HasFatalFailure()) return;
    testenv::dialogs().clear();
    const QString base = testenv::tempDir();
    cfg.dirPdf = QDir(base).filePath("pdf");
    cfg.dirRemitos = QDir(base).filePath("remitos");
    cfg.dirRecibos = QDir(base).filePath("recibos");
    // The folders exist before any test writes a file into them.
    for (const QString& d : {cfg.dirPdf, cfg.dirRemitos, cfg.dirRecibos}) QDir().mkpath(d);
    // Only Question calls of the given kind are kept; error boxes and other kinds are skipped, so
    // a test can count the confirmations or retries asked apart from the messages shown.
    cfg.GenerarEmail = 2;
    cfg.TipoDocEmail = 3;
    // Every kind but 182 may be mailed; the "tipo sin correo" gate row relies on this.
    cfg.Enviar_Email_a_TipoDoc = [](const QString& t) { return t != "182"; };
    // Only 111 gets a real name, and that name is what the error texts show, as in "Documento
    // e-Factura Nro: 25".
    cfg.doy_Nombre = [](const QString& t) { return t == "111" ? QStringLiteral("e-Factura") : "Tipo " + t; };
    cfg.Mail.setHost("127.0.0.1");
    // The sink's plain port; tests that need an unreachable server swap in port 9 and may swap
    // this one back.
    cfg.Mail.setPort(sink_->port("plain"));
    cfg.Mail.setNombre("Emisor SA");
    cfg.Mail.setAccount("facturas@emisor.test");
    // These bound how long the closed-port tests wait before a connection attempt counts as
    // failed.
    cfg.Mail.setConnectTimeoutMs(3000);
    cfg.Mail.setTimeoutMs(10000);
    datos = {.TipoCFE = "111",
             .Serie = "A",
             .Numero = 25,
             .Tipo_doc_Receptor = 2,
             .Forma_Pago = 1,
             .DireccionMail = "cliente@receptor.test"};
    // The file name is kind, series and a ten-digit number: 111, A, 25 gives 111A0000000025.pdf,
    // which is the name archivo_pdf_mail returns for datos.
    pdf = makePdf("Factura 25");
    testenv::writeFile(QDir(cfg.dirPdf).filePath("111A0000000025.pdf"), pdf);
  }

  __efactConfig cfg;
  TDatos_para_Mail datos;
  QByteArray pdf;
};

TEST_F(Correo, MessageCarriesTheDocumentsPdfToEveryAddress) {
  // Receivers split on ';' and on blanks, and a quoted address loses its quotes: this one line
  // gives three receivers.
  datos.DireccionMail = "cliente@receptor.test;\"otro@receptor.test\" tercero@receptor.test";
  cfg.Mail.setCC("copia1@emisor.test; copia2@emisor.test;;copia3@emisor.test");
  cfg.Mail.setBcc("oculto@emisor.test");
  ASSERT_TRUE(cfg.enviar_Email(datos)) << cfg.Mail.LastError().toStdString();
  EXPECT_TRUE(testenv::dialogs().calls().empty());

  // One message carries every receiver, copy and hidden copy together.
  const QList<QJsonObject> got = sink_->messages();
  ASSERT_EQ(got.size(), 1);
  const QJsonObject m = got.first();
  // The CC list ends at its first blank entry.
  EXPECT_EQ(strings(m["rcpt_tos"]), (QStringList{"cliente@receptor.test", "otro@receptor.test", "tercero@receptor.test",
                                                "copia1@emisor.test", "copia2@emisor.test", "oculto@emisor.test"}));
  const QJsonObject h = m["headers"].toObject();
  EXPECT_EQ(strings(h["subject"]), QStringList{"Factura Electronica - Emisor SA - Doc: 25"});
  EXPECT_EQ(strings(h["from"]), QStringList{"Emisor SA <facturas@emisor.test>"});
  const QJsonArray partes = m["texts"].toArray();
  ASSERT_EQ(partes.size(), 1);
  EXPECT_EQ(partes[0]["content_type"].toString(), "text/plain");
  EXPECT_EQ(partes[0]["text"].toString().trimmed(), "");  // no body table without a database
  const QJsonArray adjuntos = m["attachments"].toArray();
  ASSERT_EQ(adjuntos.size(), 1);
  EXPECT_EQ(adjuntos[0]["filename"].toString(), "111A0000000025.pdf");
  // The attachment, decoded from base64, must equal the bytes written in SetUp exactly.
  EXPECT_EQ(QByteArray::fromBase64(adjuntos[0]["data"].toString().toLatin1()), pdf);
}

TEST_F(Correo, GatesDecideWhoIsMailed) {
  struct Caso {
    const char* nombre;
    int generar, tipoDocEmail, tipoReceptor, formaPago;
    QString tipo;
    bool enviado;
  };
  // Each row sets the four gates; for example "solo contado, credito" has GenerarEmail 2,
  // TipoDocEmail 1 and Forma_Pago 2, so nothing is sent.
  const Caso casos[] = {
      {"nunca", 0, 3, 3, 1, "111", false},
      {"no a un RUT", 1, 3, 2, 1, "111", false},
      {"si a una CI", 1, 3, 3, 1, "111", true},
      {"todos", 7, 3, 2, 1, "111", true},
      {"pago: nunca", 2, 0, 3, 1, "111", false},
      {"solo contado, contado", 2, 1, 3, 1, "111", true},
      {"solo contado, credito", 2, 1, 3, 2, "111", false},
      {"solo credito, credito", 2, 2, 3, 2, "111", true},
      {"solo credito, contado", 2, 2, 3, 1, "111", false},
      {"tipo sin correo", 2, 3, 3, 1, "182", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sink_->clear();
    cfg.GenerarEmail = c.generar;
    cfg.TipoDocEmail = c.tipoDocEmail;
    datos.Tipo_doc_Receptor = c.tipoReceptor;
    datos.Forma_Pago = c.formaPago;
    datos.TipoCFE = c.tipo;
    // A PDF is written for the row's kind so a refused row is refused by its gates, not by a
    // missing file (182A0000000025.pdf for the last row).
    testenv::writeFile(QDir(cfg.dirPdf).filePath(c.tipo + "A0000000025.pdf"), pdf);
    EXPECT_EQ(cfg.enviar_Email(datos), c.enviado);
    EXPECT_EQ(sink_->messages().size(), c.enviado ? 1 : 0);
    // A closed gate is silent: no dialog on any row.
    EXPECT_TRUE(testenv::dialogs().calls().empty());
  }
}

// The first two failures are reported with the kind's name and number, lines joined by '\r'; once
// TipoDocEmail 0 closes a gate, the same empty address is neither reported nor mailed.
TEST_F(Correo, BadAddressIsSaidOnlyWhenNoGateClosed) {
  datos.DireccionMail = "cliente.receptor.test";
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error),
            QStringList{"No se pudo enviar Documento e-Factura Nro: 25 a destinatario de correo\r"
                        "Direccion de correo \"cliente.receptor.test\" invalida"});
  testenv::dialogs().clear();
  datos.DireccionMail.clear();
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error),
            QStringList{"No se pudo enviar Documento e-Factura Nro: 25 a destinatario de correo\r"
                        "Direccion de correo de Cliente no definida"});
  testenv::dialogs().clear();
  cfg.TipoDocEmail = 0;
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_TRUE(testenv::dialogs().calls().empty());
  EXPECT_TRUE(sink_->messages().isEmpty());
}

TEST_F(Correo, FileLookedForByKind) {
  struct Caso {
    QString tipo, serie;
    int numero;
    QString archivo;
  };
  // R01 and R11 are looked for as 101 and 111 in the PDF folder with ten digits; 181 goes to
  // remitos with eight digits (45 gives 00000045); R00 goes to receipts as "Recibo" plus eight
  // digits.
  const Caso casos[] = {
      {"R01", "A", 123, QDir(cfg.dirPdf).filePath("101A0000000123.pdf")},
      {"R11", "A", 5, QDir(cfg.dirPdf).filePath("111A0000000005.pdf")},
      {"181", "B", 45, QDir(cfg.dirRemitos).filePath("181B00000045.pdf")},
      {"R00", "A", 7, QDir(cfg.dirRecibos).filePath("Recibo00000007.pdf")},
      {"111", "A", 25, QDir(cfg.dirPdf).filePath("111A0000000025.pdf")},
      {"111", "../", 25, QString()},  // never outside its folder
  };
  for (const Caso& c : casos) {
    TDatos_para_Mail d;
    d.TipoCFE = c.tipo;
    d.Serie = c.serie;
    d.Numero = c.numero;
    // An empty string means no file may be used.
    EXPECT_EQ(cfg.archivo_pdf_mail(d), c.archivo) << c.tipo.toStdString();
  }
}

TEST_F(Correo, MissingPdfIsSaidUnlessSilenced) {
  // Number 26 has no PDF, so sending stops on the missing file; with silence set the same failure
  // shows nothing.
  datos.Numero = 26;
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{"No se encontro archivo pdf"});
  testenv::dialogs().clear();
  cfg.Mail.setSilence(true);
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

// A message the server refused was not mailed: the user may try again.
TEST_F(Correo, RefusedMessageIsAFailureOfferedAgain) {
  datos.DireccionMail = "rechazo@receptor.test";
  // One Yes is queued: the first refusal is retried once, and the second identical question ends
  // the loop, so no message reaches the sink.
  testenv::dialogs().pushAnswer(true);
  EXPECT_FALSE(cfg.enviar_Email(datos));
  const QStringList hechas = preguntas(DialogKind::Confirmation);
  ASSERT_EQ(hechas.size(), 2);
  EXPECT_EQ(hechas[0], hechas[1]);
  EXPECT_TRUE(hechas[0].startsWith("Se genero el siguiente error:\r'")) << hechas[0].toStdString();
  // The sink's 550 refusal is quoted inside the question between the quote marks.
  EXPECT_TRUE(hechas[0].contains("550"));
  EXPECT_TRUE(hechas[0].endsWith("'\r¿Quiere volver a intentar enviar?"));
  EXPECT_TRUE(sink_->messages().isEmpty());
}

// Dialogs that run a step of the test at the first question and answer it
// OK; later questions are answered No.
class AlPreguntar : public platform::ScriptedDialogs {
 public:
  // The queued true is the OK given to the first question; the step runs before it is read.
  explicit AlPreguntar(std::function<void()> paso) : paso_(std::move(paso)) { pushAnswer(true); }
  bool question(DialogKind kind, const QString& text) override {
    // exchange empties paso_ before the call, so the step runs once even if it leads to another
    // question.
    if (paso_) std::exchange(paso_, nullptr)();
    return ScriptedDialogs::question(kind, text);
  }

 private:
  std::function<void()> paso_;
};

// The PDF goes while the first connection fails: the message is built without
// an attachment it can read, which raises to the caller as any failure
// building the message does, never asking whether to send again.
TEST_F(Correo, AnAttachmentThatCannotBeReadRaisesToTheCaller) {
  const int puerto = cfg.Mail.Port();
  cfg.Mail.setPort(puertoCerrado());
  // The step removes the PDF and restores the sink's port, so the retry connects but has no file
  // to attach.
  auto propios = std::make_unique<AlPreguntar>([&] {
    ASSERT_TRUE(QFile::remove(QDir(cfg.dirPdf).filePath("111A0000000025.pdf")));
    cfg.Mail.setPort(puerto);
  });
  AlPreguntar* dialogos = propios.get();
  // The dialogs in use before are kept to be put back afterwards.
  std::unique_ptr<platform::Dialogs> anteriores = platform::setDialogs(std::move(propios));
  try {
    cfg.enviar_Email(datos);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("111A0000000025.pdf")) << e.what();
  }
  // The calls are copied before the old dialogs return: setDialogs hands back the owner of these
  // dialogs, which is dropped there and leaves dialogos dangling.
  QStringList preguntas;
  for (const auto& c : dialogos->calls()) preguntas << c.text;
  platform::setDialogs(std::move(anteriores));
  EXPECT_EQ(preguntas, QStringList{"No se pudo conectar a Servidor de Emails, Enviar de nuevo?"});
  EXPECT_TRUE(sink_->messages().isEmpty());
  // After the raise no connection stays open.
  EXPECT_FALSE(cfg.Mail.Connected());
}

TEST_F(Correo, UnreachableServerAsksOrGivesUpSilently) {
  cfg.Mail.setPort(puertoCerrado());
  // One Yes queued: two attempts, so the Information question is asked twice before giving up.
  testenv::dialogs().pushAnswer(true);
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_EQ(preguntas(DialogKind::Information),
            (QStringList{"No se pudo conectar a Servidor de Emails, Enviar de nuevo?",
                         "No se pudo conectar a Servidor de Emails, Enviar de nuevo?"}));
  testenv::dialogs().clear();
  // Silenced, the unreachable server is given up without any question.
  cfg.Mail.setSilence(true);
  EXPECT_FALSE(cfg.enviar_Email(datos));
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

TEST_F(Correo, ReceiptGoesToItsAddressesWithItsBody) {
  testenv::writeFile(QDir(cfg.dirRecibos).filePath("Recibo00000042.pdf"), pdf);
  const QStringList cuerpo{"Su recibo."};
  // The fourth argument false leaves dialogs on; the body list given here is what the message text
  // holds.
  EXPECT_TRUE(cfg.enviar_Recibo("42", "a@receptor.test;b@receptor.test", "oculto@emisor.test", false, &cuerpo));
  const QList<QJsonObject> got = sink_->messages();
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(strings(got[0]["rcpt_tos"]), (QStringList{"a@receptor.test", "b@receptor.test", "oculto@emisor.test"}));
  EXPECT_EQ(strings(got[0]["headers"].toObject()["subject"]), QStringList{"Recibo Electronico"});
  EXPECT_EQ(got[0]["texts"].toArray()[0].toObject()["text"].toString().trimmed(), "Su recibo.");
  EXPECT_EQ(got[0]["attachments"].toArray()[0].toObject()["filename"].toString(), "Recibo00000042.pdf");

  // An address without '@' fails, and the error names the receipt number.
  EXPECT_FALSE(cfg.enviar_Recibo("42", "sin-arroba", "", false, nullptr));
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{"No se pudo enviar Recibo 42 a destinatario de correo"});
  EXPECT_FALSE(cfg.enviar_Recibo("43", "a@receptor.test", "", true, nullptr));  // no file, silenced
  // Still only the one earlier error: the silenced failure added no dialog.
  EXPECT_EQ(testenv::dialogs().calls().size(), 1u);
}

TEST_F(Correo, AReceiptNumberThatIsNotAWholeNumberMailsNothing) {
  // Read as 0, these would mail another customer's receipt.
  testenv::writeFile(QDir(cfg.dirRecibos).filePath("Recibo00000000.pdf"), pdf);
  testenv::writeFile(QDir(cfg.dirRecibos).filePath("Recibo00000012.pdf"), pdf);
  // Text after digits, empty, blank, eleven digits, a decimal and hex are all refused with
  // EConvertError before any file is looked for or mail sent.
  for (const QString numero : {"12a", "", " ", "99999999999", "1.5", "0x0C"}) {
    // Reaching ADD_FAILURE means the call returned, so a receipt could have been mailed.
    try {
      cfg.enviar_Recibo(numero, "a@receptor.test", "", true, nullptr);
      ADD_FAILURE() << "mailed receipt \"" << numero.toStdString() << '"';
    } catch (const EConvertError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "'" + numero + "' no es un valor entero válido");
    }
  }
  EXPECT_TRUE(sink_->messages().isEmpty());
  EXPECT_TRUE(testenv::dialogs().calls().empty());
  // Blanks around a number are allowed.
  EXPECT_TRUE(cfg.enviar_Recibo(" 12 ", "a@receptor.test", "", true, nullptr));
  ASSERT_EQ(sink_->messages().size(), 1);
  // " 12 " is trimmed and padded to eight digits: Recibo00000012.pdf.
  EXPECT_EQ(sink_->messages()[0]["attachments"].toArray()[0].toObject()["filename"].toString(), "Recibo00000012.pdf");
}

// The body lines come from table C0000038, in order; without it the body is empty.
class CorreoDb : public testenv::DbTest {};

// TEST_P runs once for each database the suite macro at the end instantiates.
TEST_P(CorreoDb, BodyLinesFromTheirTableInOrder) {
  __efactConfig cfg(db(), "http://127.0.0.1:1");
  QStringList cuerpo{"resto"};
  // A list that held "resto" comes back empty, so the lines replace what was there even when the
  // table does not exist.
  cfg.cargoEmailBody(cuerpo);
  EXPECT_TRUE(cuerpo.isEmpty());
  TImpQuery q(db());
  q.SQL() << "create table C0000038 (orden integer, texto varchar(200))";
  q.ExecSQL();
  // Rows go in as 2 then 1, so the result proves ordering by orden, not by insertion.
  for (const char* fila : {"(2, 'Saludos.')", "(1, 'Estimado cliente:')"}) {
    q.SQL().clear();
    q.SQL() << QStringLiteral("insert into C0000038 (orden, texto) values ") + fila;
    q.ExecSQL();
  }
  cfg.cargoEmailBody(cuerpo);
  EXPECT_EQ(cuerpo, (QStringList{"Estimado cliente:", "Saludos."}));
}

TRELVANO_DB_SUITE(CorreoDb);

}  // namespace
