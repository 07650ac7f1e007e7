#pragma once
// A loopback SMTP server for the mail tests: tests/data/smtp_sink.py run as
// a child process with a self-signed certificate made here. It listens on
// four ports (plain, STARTTLS, implicit TLS, silent) and writes every message
// it accepts, parsed, as JSON into its folder.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

class SmtpSink {
 public:
  SmtpSink();
  ~SmtpSink();
  bool started() const { return started_; }
  QString error() const { return error_; }

  int port(const char* listener) const;
  static QString user() { return QStringLiteral("usuario"); }
  static QString password() { return QStringLiteral("clave"); }

  // Messages accepted since the last clear, oldest first.
  QList<QJsonObject> messages() const;
  // AUTH exchanges completed since the last clear.
  QList<QJsonObject> authLog() const;
  void clear();

 private:
  QString dir_;
  QString out_;
  QJsonObject ports_;
  std::unique_ptr<QProcess> process_;
  bool started_ = false;
  QString error_;
};

// A suite sharing one sink, emptied before each of its tests.
class SmtpSinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // The texts of a JSON array of strings, as the sink writes addresses and headers.
  static QStringList strings(const QJsonValue& v);

  static SmtpSink* sink_;
};

// A small real PDF (a page with a line of text), as bytes.
QByteArray makePdf(const QString& text);

// Readable QString values in test failures.
void PrintTo(const QString& text, std::ostream* os);
