#include "SmtpSink.h"

#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPdfWriter>

namespace {

QList<QJsonObject> readJsonFiles(const QString& dir) {
  QList<QJsonObject> out;
  const QStringList names = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  for (const QString& n : names) out.append(QJsonDocument::fromJson(testenv::readFile(dir + QLatin1Char('/') + n)).object());
  return out;
}

}  // namespace

SmtpSink::SmtpSink() : dir_(testenv::tempDir()), out_(dir_ + QStringLiteral("/out")) {
  const QString cert = dir_ + QStringLiteral("/cert.pem");
  const QString key = dir_ + QStringLiteral("/key.pem");
  if (!testcerts::writeSelfSigned(cert, key, "localhost", 86400)) {
    error_ = QStringLiteral("cannot make the test certificate");
    return;
  }
  const QString script = testenv::dataPath(QStringLiteral("smtp_sink.py"));
  // The Debian interpreter is the one with aiosmtpd.
  const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                          : QStringLiteral("python3");
  process_ = std::make_unique<QProcess>();
  process_->setStandardErrorFile(dir_ + QStringLiteral("/stderr.txt"));
  process_->start(python, {script, QStringLiteral("--out"), out_, QStringLiteral("--cert"), cert,
                           QStringLiteral("--key"), key, QStringLiteral("--user"), user(),
                           QStringLiteral("--password"), password()});
  if (!process_->waitForStarted(10000)) {
    error_ = QStringLiteral("cannot start ") + python;
    return;
  }
  while (!process_->canReadLine() && process_->waitForReadyRead(15000)) {
  }
  ports_ = QJsonDocument::fromJson(process_->readLine()).object();
  started_ = ports_.contains(QStringLiteral("plain"));
  if (!started_) error_ = QStringLiteral("no ports from the SMTP sink: ") + QString::fromUtf8(testenv::readFile(dir_ + QStringLiteral("/stderr.txt")));
}

SmtpSink::~SmtpSink() {
  if (!process_) return;
  process_->closeWriteChannel();
  if (!process_->waitForFinished(5000)) {
    process_->kill();
    process_->waitForFinished(5000);
  }
}

int SmtpSink::port(const char* listener) const { return ports_.value(QLatin1String(listener)).toInt(); }

QList<QJsonObject> SmtpSink::messages() const { return readJsonFiles(out_); }

QList<QJsonObject> SmtpSink::authLog() const {
  QList<QJsonObject> out;
  for (const QByteArray& line : testenv::readFile(out_ + QStringLiteral("/auth.jsonl")).split('\n'))
    if (!line.trimmed().isEmpty()) out.append(QJsonDocument::fromJson(line).object());
  return out;
}

void SmtpSink::clear() {
  QDir d(out_);
  for (const QString& n : d.entryList(QDir::Files)) d.remove(n);
}

SmtpSink* SmtpSinkTest::sink_ = nullptr;

void SmtpSinkTest::SetUpTestSuite() { sink_ = new SmtpSink(); }

void SmtpSinkTest::TearDownTestSuite() {
  delete sink_;
  sink_ = nullptr;
}

void SmtpSinkTest::SetUp() {
  ASSERT_TRUE(sink_->started()) << sink_->error().toStdString();
  sink_->clear();
}

QStringList SmtpSinkTest::strings(const QJsonValue& v) {
  QStringList out;
  for (const QJsonValue& x : v.toArray()) out.append(x.toString());
  return out;
}

QByteArray makePdf(const QString& text) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, text);
  }
  return buffer.data();
}

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
