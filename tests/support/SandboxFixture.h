#pragma once
// Test helpers around the loopback e-invoicing service: a fixture that starts
// it on a free port, a raw socket exchange for requests no client library
// sends (HTTP/1.0 form posts, broken bodies), and QR decoding with zbarimg.

#include "tools/sandbox/Server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <gtest/gtest.h>

namespace testenv {

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.start()); }
  void TearDown() override { sandbox.stop(); }
  sandbox::Server sandbox;
};

// Sends the bytes as they are and reads until the server closes the
// connection or timeoutMs passes without data. Empty when nothing came.
QByteArray rawExchange(int port, const QByteArray& request, int timeoutMs = 5000);

// The requests one after another on one connection, each sent once the
// answer before it is whole (by its Content-Length). An answer is empty when
// the server closed the connection instead; nothing more is sent after that.
QList<QByteArray> rawExchangesOnOneConnection(int port, const QList<QByteArray>& requests, int timeoutMs = 5000);

// Status code, headers and body of a raw HTTP answer.
struct RawAnswer {
  int status = 0;
  QByteArray head;
  QByteArray body;
};
RawAnswer parseRawAnswer(const QByteArray& bytes);

// Form body as the program posts an envelope: base64 of the bytes, every
// character but letters, digits and "*-._" percent-encoded, the first "="
// left bare.
QByteArray envelopeFormBody(const QByteArray& envelopeBytes);

// An HTTP/1.0 form post of an envelope to "/DGIX.exe/EDoc".
QByteArray envelopePostRequest(int port, const QByteArray& envelopeBytes);

// The text a QR picture encodes, read with zbarimg; empty when it reads none.
QString decodeQr(const QByteArray& png);

}  // namespace testenv
