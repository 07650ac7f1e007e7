// Mail to a loopback SMTP server (tests/data/smtp_sink.py), read back as the
// receiver's mail program would parse it.
#include "common/HttpCore.h"
#include "common/obj_EMail.h"
#include "support/SmtpSink.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The base fixture's sink_ records every message and login it receives. mailer aims a TEmail at
// one of the sink's named listeners, and simpleMessage fills a minimal one-recipient message.
class EmailSmtpTest : public SmtpSinkTest {
 protected:
  // A connection set up the way the configuration sets it.
  static std::unique_ptr<TEmail> mailer(int seguridad, int autenticacion, const char* listener) {
    auto m = std::make_unique<TEmail>();
    m->setHost(QStringLiteral("127.0.0.1"));
    // Each sink listener has its own port, so a security choice only works when paired with the
    // listener that speaks the matching protocol.
    m->setPort(sink_->port(listener));
    m->setSeguridad(seguridad);
    m->setAutenticacion(autenticacion);
    m->setUserName(SmtpSink::user());
    m->setPassword(SmtpSink::password());
    m->setNombre(QStringLiteral("Compañía Ñandú"));
    m->setAccount(QStringLiteral("facturas@emisor.test"));
    m->setConnectTimeoutMs(5000);
    m->setTimeoutMs(20000);
    // The method is derived from the same seguridad value. SetParameters is called after
    // seguridad, method and autenticacion are all set, and it turns them into the applied
    // transport settings.
    m->setMethod(TEmail::GetMethod(seguridad));
    m->SetParameters();
    // The sink's certificate is its own, which no trust store knows.
    m->setAcceptInvalidCertificates(true);
    return m;
  }

  static void simpleMessage(TEmailMessage& msg, const QString& to) {
    // Clear comes first because some tests refill the same message between sends, and earlier
    // recipients and parts would otherwise remain.
    msg.Clear();
    msg.From() = {QStringLiteral("facturas@emisor.test"), QStringLiteral("Emisor")};
    msg.Recipients.Add() = {to, to};
    msg.setSubject(QStringLiteral("Prueba"));
    msg.AddText({QStringLiteral("Hola")});
  }
};

TEST_F(EmailSmtpTest, MessageArrivesWhole) {
  const QString dir = testenv::tempDir();
  const QByteArray pdf = makePdf(QStringLiteral("Factura 123"));
  const QString pdfPath = testenv::writeFile(dir + QStringLiteral("/101A0000000123.pdf"), pdf);
  const QString subject = QStringLiteral("Factura Electronica - Compañía Ñandú - Doc: 123");
  // The second line starts with a dot and the last runs past 120 characters, so the text read back
  // only matches if both survive the transfer unchanged.
  const QStringList body = {QStringLiteral("Estimado cliente: adjuntamos su factura."),
                            QStringLiteral(".una línea que empieza con punto"), QString(),
                            QStringLiteral("Año 2024, señal = 100% ") + QStringLiteral("x").repeated(120)};

  // Security 0 without login on the plain listener keeps this test about message content alone.
  auto mail = mailer(0, 0, "plain");
  TEmailMessage msg;
  msg.Clear();
  // A fixed date with a -3 h offset makes the Date header predictable; it is expected below as
  // "Tue, 05 Mar 2024 09:01:02 -0300".
  msg.setDate(QDateTime(QDate(2024, 3, 5), QTime(9, 1, 2), QTimeZone(-3 * 3600)));
  msg.From() = {mail->Account(), mail->Nombre()};
  msg.Recipients.Add() = {QStringLiteral("cliente@receptor.test"), QStringLiteral("cliente@receptor.test")};
  msg.Recipients.Add() = {QStringLiteral("jose@receptor.test"), QStringLiteral("José Pérez")};
  msg.CC.Add() = {QStringLiteral("copia1@emisor.test"), QStringLiteral("copia1@emisor.test")};
  msg.CC.Add() = {QStringLiteral("copia2@emisor.test"), QStringLiteral("copia2@emisor.test")};
  // The BCC address must be among the envelope recipients, yet appear neither in the headers nor
  // anywhere in the raw text the sink received.
  msg.BCC.Add() = {QStringLiteral("oculto@emisor.test"), QStringLiteral("oculto@emisor.test")};
  msg.setSubject(subject);
  msg.AddText(body);
  msg.AddAttachment(pdfPath);

  mail->Connect();
  ASSERT_TRUE(mail->Connected());
  // Send returns the server's reply code, 250 on success; on failure LastError is printed with the
  // assertion.
  EXPECT_EQ(mail->Send(msg), 250) << mail->LastError().toStdString();
  EXPECT_TRUE(mail->LastSendOk());
  ASSERT_FALSE(mail->LastCmdResult().isEmpty());
  EXPECT_TRUE(mail->LastCmdResult().first().startsWith(QStringLiteral("250 OK queued")));
  mail->Disconnect();

  const QList<QJsonObject> got = sink_->messages();
  ASSERT_EQ(got.size(), 1);
  const QJsonObject m = got.first();
  EXPECT_EQ(m[QStringLiteral("mail_from")].toString(), QStringLiteral("facturas@emisor.test"));
  // Envelope recipients follow To, then CC, then BCC, each in the order added.
  EXPECT_EQ(strings(m[QStringLiteral("rcpt_tos")]),
            (QStringList{QStringLiteral("cliente@receptor.test"), QStringLiteral("jose@receptor.test"),
                         QStringLiteral("copia1@emisor.test"), QStringLiteral("copia2@emisor.test"),
                         QStringLiteral("oculto@emisor.test")}));
  // The sink sees the raw message as ASCII only, while the headers checked next still decode to
  // accented text, so that text was encoded on the way.
  EXPECT_TRUE(m[QStringLiteral("ascii_only")].toBool());
  const QJsonObject h = m[QStringLiteral("headers")].toObject();
  EXPECT_EQ(strings(h[QStringLiteral("subject")]), QStringList{subject});
  EXPECT_EQ(strings(h[QStringLiteral("from")]), QStringList{QStringLiteral("Compañía Ñandú <facturas@emisor.test>")});
  // A recipient whose name equals its address is written as the bare address; a different name
  // gives "Name <address>".
  EXPECT_EQ(strings(h[QStringLiteral("to")]),
            QStringList{QStringLiteral("cliente@receptor.test, José Pérez <jose@receptor.test>")});
  EXPECT_EQ(strings(h[QStringLiteral("cc")]), QStringList{QStringLiteral("copia1@emisor.test, copia2@emisor.test")});
  EXPECT_EQ(strings(h[QStringLiteral("date")]), QStringList{QStringLiteral("Tue, 05 Mar 2024 09:01:02 -0300")});
  EXPECT_FALSE(h.contains(QStringLiteral("bcc")));
  EXPECT_FALSE(m[QStringLiteral("raw")].toString().contains(QLatin1String("oculto")));

  const QJsonArray texts = m[QStringLiteral("texts")].toArray();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0][QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(texts[0][QStringLiteral("encoding")].toString(), QStringLiteral("quoted-printable"));
  // Line ends as a mail reader shows them.
  EXPECT_EQ(texts[0][QStringLiteral("text")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
            body.join(QLatin1Char('\n')) + QLatin1Char('\n'));

  // The attachment is named by the file's base name without the temp directory, and its base64
  // data must decode back to the PDF byte for byte.
  const QJsonArray files = m[QStringLiteral("attachments")].toArray();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0][QStringLiteral("filename")].toString(), QStringLiteral("101A0000000123.pdf"));
  EXPECT_EQ(files[0][QStringLiteral("content_type")].toString(), QStringLiteral("application/pdf"));
  EXPECT_EQ(files[0][QStringLiteral("encoding")].toString(), QStringLiteral("base64"));
  EXPECT_EQ(QByteArray::fromBase64(files[0][QStringLiteral("data")].toString().toLatin1()), pdf);
}

// Every security choice that still works, with its login, ends on the wire
// the way it was chosen: the server says which TLS version carried the mail
// and the password.
TEST_F(EmailSmtpTest, SecurityChoicesAndLogin) {
  // Each case pairs a security choice with the listener that speaks it and the TLS version the
  // sink should report: implicit TLS for 2 reaches TLSv1.3, while STARTTLS for 4, 5 and 6 lands on
  // TLSv1, TLSv1.1 and TLSv1.2.
  struct Case {
    int seguridad;
    int autenticacion;
    const char* listener;
    const char* tls;  // as the server saw it; null for plain
  } cases[] = {
      {0, 1, "plain", nullptr},         {2, 1, "implicit", "TLSv1.3"}, {4, 1, "starttls", "TLSv1"},
      {5, 2, "starttls", "TLSv1.1"},    {6, 2, "starttls", "TLSv1.2"}, {6, 0, "starttls", "TLSv1.2"},
  };
  for (const Case& c : cases) {
    // The same assertions run six times, so the trace tags each failure with its case.
    SCOPED_TRACE(testing::Message() << "seguridad " << c.seguridad << " autenticacion " << c.autenticacion);
    // Clearing per case leaves only this case's traffic in messages() and authLog().
    sink_->clear();
    auto mail = mailer(c.seguridad, c.autenticacion, c.listener);
    ASSERT_NO_THROW(mail->Connect());
    // Autenticar is expected true for autenticacion 0 too, where no login exchange happens at all.
    EXPECT_TRUE(mail->Autenticar());
    TEmailMessage msg;
    simpleMessage(msg, QStringLiteral("cliente@receptor.test"));
    EXPECT_EQ(mail->Send(msg), 250) << mail->LastError().toStdString();
    mail->Disconnect();

    const QList<QJsonObject> got = sink_->messages();
    ASSERT_EQ(got.size(), 1);
    const QJsonValue tls = got.first()[QStringLiteral("tls")];
    if (c.tls) {
      EXPECT_EQ(tls.toString(), QString::fromLatin1(c.tls));
      // For TLS cases the connection's SSL log must record the handshake; on failure the whole log
      // is printed.
      EXPECT_TRUE(mail->SslLog().join(QLatin1Char('\n')).contains(QLatin1String("SSL connection using")))
          << mail->SslLog().join(QLatin1Char('\n')).toStdString();
    } else {
      EXPECT_TRUE(tls.isNull());
    }
    const QList<QJsonObject> auth = sink_->authLog();
    // With autenticacion 0 no AUTH exchange reaches the sink, and the remaining login checks do
    // not apply.
    if (c.autenticacion == 0) {
      EXPECT_TRUE(auth.isEmpty());
      continue;
    }
    ASSERT_EQ(auth.size(), 1);
    // Both autenticacion 1 and 2 reach the sink as the LOGIN mechanism.
    EXPECT_EQ(auth[0][QStringLiteral("mechanism")].toString(), QStringLiteral("LOGIN"));
    EXPECT_EQ(auth[0][QStringLiteral("login")].toString(), SmtpSink::user());
    EXPECT_TRUE(auth[0][QStringLiteral("ok")].toBool());
    EXPECT_EQ(got.first()[QStringLiteral("auth")].toString(), SmtpSink::user());
  }
}

// The mail server's certificate is verified against the system's trust
// store, as the HTTP clients do it: one the system does not trust gets
// neither the login nor a message, unless the installation accepts such
// certificates (CERTIFICADOSINVALIDOS, the process-wide setting), or this
// connection is told to.
TEST_F(EmailSmtpTest, ServerCertificateIsVerifiedUnlessAccepted) {
  struct Case {
    int seguridad;
    const char* listener;
  } cases[] = {{2, "implicit"}, {4, "starttls"}, {6, "starttls"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seguridad);
    sink_->clear();
    auto mail = mailer(c.seguridad, 1, c.listener);
    // nullopt drops the per-connection choice, so AcceptInvalidCertificates falls back to the
    // process-wide default, which is false here.
    mail->setAcceptInvalidCertificates(std::nullopt);  // as the program makes it
    EXPECT_FALSE(mail->AcceptInvalidCertificates());
    try {
      mail->Connect();
      ADD_FAILURE() << "connected to an untrusted server";
    } catch (const EmailError& e) {
      // The refusal must come before any login, which the empty authLog below confirms.
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("certificado"))) << e.what();
    }
    EXPECT_FALSE(mail->Connected());
    EXPECT_TRUE(sink_->authLog().isEmpty());

    // The process-wide default is switched on only around this Connect and off again right after,
    // so later cases and tests start from false.
    http::Session::setDefaultAcceptInvalidCertificates(true);
    EXPECT_TRUE(mail->AcceptInvalidCertificates());
    EXPECT_NO_THROW(mail->Connect());
    http::Session::setDefaultAcceptInvalidCertificates(false);
    mail->Disconnect();
    // One login at the sink shows the certificate was accepted through the process-wide default
    // alone.
    EXPECT_EQ(sink_->authLog().size(), 1);

    // With the default back to false, the per-connection setting alone must carry a whole send.
    mail->setAcceptInvalidCertificates(true);
    EXPECT_NO_THROW(mail->Connect());
    TEmailMessage msg;
    simpleMessage(msg, QStringLiteral("cliente@receptor.test"));
    EXPECT_EQ(mail->Send(msg), 250) << mail->LastError().toStdString();
    mail->Disconnect();
    EXPECT_EQ(sink_->messages().size(), 1);
  }
}

TEST_F(EmailSmtpTest, WrongPasswordFailsToConnect) {
  auto mail = mailer(6, 2, "starttls");
  // 535 is the SMTP reply for failed authentication. Connect must throw with it in the text rather
  // than leave a session open.
  mail->setPassword(QStringLiteral("otra"));
  try {
    mail->Connect();
    FAIL() << "connected with a wrong password";
  } catch (const EmailError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("535"))) << e.what();
  }
  EXPECT_FALSE(mail->Connected());
  // After the failed connect, Autenticar reports false.
  EXPECT_FALSE(mail->Autenticar());
}

// TLS was asked for and the server offers none: nothing is sent, the
// password least of all.
TEST_F(EmailSmtpTest, NoPasswordInClearWhenTlsMissing) {
  // Choices 4 and 6 use STARTTLS, but the plain listener offers no TLS, so Connect must throw
  // before any AUTH reaches the sink.
  for (int seguridad : {4, 6}) {
    auto mail = mailer(seguridad, 1, "plain");
    EXPECT_THROW(mail->Connect(), EmailError) << seguridad;
    EXPECT_FALSE(mail->Connected());
  }
  EXPECT_TRUE(sink_->authLog().isEmpty());
}

// Choices 1 and 3 map to SSLv2 and SSLv3; Connect must refuse them with an error naming the quoted
// choice.
TEST_F(EmailSmtpTest, RetiredSslChoicesFailClearly) {
  struct Case {
    int seguridad;
    const char* name;
  } cases[] = {{1, "\"SSL 2\""}, {3, "\"SSL 3\""}};
  for (const Case& c : cases) {
    auto mail = mailer(c.seguridad, 0, "implicit");
    try {
      mail->Connect();
      ADD_FAILURE() << "connected with " << c.name;
    } catch (const EmailError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.name))) << e.what();
    }
    EXPECT_FALSE(mail->Connected());
  }
}

TEST_F(EmailSmtpTest, RefusedRecipientIsAFailureWithTheServersReply) {
  auto mail = mailer(0, 0, "plain");
  mail->Connect();
  TEmailMessage msg;
  simpleMessage(msg, QStringLiteral("cliente@receptor.test"));
  // The sink refuses this second recipient with 550, and the message is then delivered to nobody,
  // though the first recipient was accepted.
  msg.Recipients.Add() = {QStringLiteral("rechazo@receptor.test"), QString()};
  EXPECT_EQ(mail->Send(msg), 550);
  EXPECT_FALSE(mail->LastSendOk());
  EXPECT_EQ(mail->LastReplyCode(), 550);
  // LastCmdResult holds the reply lines of the failing command and LastReplyCode its code.
  EXPECT_EQ(mail->LastCmdResult(), QStringList{QStringLiteral("550 5.1.1 <rechazo@receptor.test>: Recipient address rejected")});
  EXPECT_TRUE(mail->LastError().contains(QLatin1String("550"))) << mail->LastError().toStdString();
  EXPECT_TRUE(sink_->messages().isEmpty());

  // The same session still sends a sound message afterwards.
  simpleMessage(msg, QStringLiteral("cliente@receptor.test"));
  // simpleMessage clears and refills msg, dropping the refused recipient, and the same connection
  // must still deliver.
  EXPECT_EQ(mail->Send(msg), 250) << mail->LastError().toStdString();
  EXPECT_EQ(mail->LastCmdResult().join(QLatin1Char(' ')), QStringLiteral("250 OK queued"));
  mail->Disconnect();
  EXPECT_EQ(sink_->messages().size(), 1);
}

TEST_F(EmailSmtpTest, ConnectionDroppedAfterTheDataIsAFailure) {
  auto mail = mailer(0, 0, "plain");
  mail->Connect();
  TEmailMessage msg;
  simpleMessage(msg, QStringLiteral("corte@receptor.test"));
  const int code = mail->Send(msg);
  // -1 rather than a reply code marks a failure with no final server reply, here paired with the
  // session being closed.
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(mail->LastSendOk());
  EXPECT_FALSE(mail->LastError().isEmpty());
  EXPECT_FALSE(mail->Connected());
}

TEST_F(EmailSmtpTest, ServerThatNeverAnswersTimesOut) {
  auto mail = mailer(0, 0, "silent");
  // Short time-outs keep the test quick, and the elapsed-time check below shows these values were
  // the ones used.
  mail->setConnectTimeoutMs(500);
  mail->setTimeoutMs(1500);
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(mail->Connect(), EmailError);
  // Disconnect after a failed Connect must not throw, since nothing here catches it.
  mail->Disconnect();
  // Well under the 10 s / 60 s defaults: the time-outs given were the ones used.
  EXPECT_LT(timer.elapsed(), 8000);
  EXPECT_TRUE(mail->LastError().contains(QLatin1String("timed out"), Qt::CaseInsensitive))
      << mail->LastError().toStdString();
}

TEST_F(EmailSmtpTest, SendWithoutSessionOrRecipientsReturnsMinusOne) {
  auto mail = mailer(0, 0, "plain");
  TEmailMessage msg;
  simpleMessage(msg, QStringLiteral("cliente@receptor.test"));
  // Without Connect there is no session, so Send returns -1 without contacting the server.
  EXPECT_EQ(mail->Send(msg), -1);
  EXPECT_FALSE(mail->LastSendOk());

  mail->Connect();
  msg.Recipients.Clear();
  // A connected session with no recipients also gives -1.
  EXPECT_EQ(mail->Send(msg), -1);
  simpleMessage(msg, QStringLiteral("cliente@receptor.test"));
  // A missing attachment fails the whole send, with its path in LastError, and nothing reaches the
  // sink.
  msg.AddAttachment(QStringLiteral("/nonexistent/factura.pdf"));
  EXPECT_EQ(mail->Send(msg), -1);
  EXPECT_TRUE(mail->LastError().contains(QLatin1String("/nonexistent/factura.pdf")));
  EXPECT_TRUE(sink_->messages().isEmpty());
}

TEST_F(EmailSmtpTest, OneShotSendConnectsSendsAndDisconnects) {
  const QString dir = testenv::tempDir();
  const QByteArray pdf = makePdf(QStringLiteral("Recibo"));
  const QString pdfPath = testenv::writeFile(dir + QStringLiteral("/Recibo00000007.pdf"), pdf);
  auto mail = mailer(6, 1, "starttls");
  // The CC set on the connection must not reach this one-shot send: only the two listed addresses
  // become envelope recipients.
  mail->setCC(QStringLiteral("nocopia@emisor.test"));
  // The one-shot form takes subject, body lines, recipients and files. Addresses are trimmed, and
  // /ignored.pdf is left out instead of failing the send as a missing attachment does in the
  // message form. The connection is closed again afterwards.
  const int code = mail->Send(QStringLiteral("Recibo Electronico"), {QStringLiteral("Gracias")},
                              {QStringLiteral(" uno@receptor.test "), QStringLiteral("dos@receptor.test")},
                              {pdfPath, QStringLiteral("/ignored.pdf")}, true);
  EXPECT_EQ(code, 250) << mail->LastError().toStdString();
  EXPECT_FALSE(mail->Connected());
  const QList<QJsonObject> got = sink_->messages();
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(strings(got[0][QStringLiteral("rcpt_tos")]),
            (QStringList{QStringLiteral("uno@receptor.test"), QStringLiteral("dos@receptor.test")}));
  const QJsonArray files = got[0][QStringLiteral("attachments")].toArray();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0][QStringLiteral("filename")].toString(), QStringLiteral("Recibo00000007.pdf"));
  EXPECT_EQ(QByteArray::fromBase64(files[0][QStringLiteral("data")].toString().toLatin1()), pdf);

  // The connection is the one-shot's own: a failed connect still raises.
  auto silent = mailer(0, 0, "silent");
  silent->setConnectTimeoutMs(300);
  silent->setTimeoutMs(800);
  // A connect failure inside the one-shot is thrown as EmailError, not returned as a code.
  EXPECT_THROW(silent->Send(QStringLiteral("x"), {}, {QStringLiteral("a@b.test")}, {}, true), EmailError);
}

}  // namespace
