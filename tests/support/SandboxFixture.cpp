#include "support/SandboxFixture.h"

#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {

QByteArray rawExchange(int port, const QByteArray& request, int timeoutMs) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    qsizetype sent = 0;
    while (sent < request.size()) {
      const ssize_t n = ::send(fd, request.constData() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    char buf[16384];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, n);
    }
  }
  ::close(fd);
  return answer;
}

QList<QByteArray> rawExchangesOnOneConnection(int port, const QList<QByteArray>& requests, int timeoutMs) {
  QList<QByteArray> answers;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answers;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  for (const QByteArray& request : requests) {
    QByteArray answer;
    for (qsizetype sent = 0; open && sent < request.size();) {
      const ssize_t n = ::send(fd, request.constData() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        open = false;
      else
        sent += n;
    }
    char buf[16384];
    while (open) {
      const qsizetype end = answer.indexOf("\r\n\r\n");
      if (end >= 0) {
        const QByteArray head = answer.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (answer.size() >= end + 4 + length) break;
      }
      pollfd p{fd, POLLIN, 0};
      const ssize_t n = poll(&p, 1, timeoutMs) > 0 ? ::recv(fd, buf, sizeof buf, 0) : 0;
      if (n <= 0)
        open = false;
      else
        answer.append(buf, n);
    }
    answers << (open ? answer : QByteArray());
  }
  ::close(fd);
  return answers;
}

RawAnswer parseRawAnswer(const QByteArray& bytes) {
  RawAnswer a;
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return a;
  a.head = bytes.left(end);
  a.body = bytes.mid(end + 4);
  const QList<QByteArray> first = a.head.left(a.head.indexOf("\r\n")).split(' ');
  if (first.size() >= 2) a.status = first.at(1).toInt();
  return a;
}

QByteArray envelopeFormBody(const QByteArray& envelopeBytes) {
  const QByteArray b64 = envelopeBytes.toBase64();
  auto enc = [](const QByteArray& s) { return s.toPercentEncoding("*", "~"); };
  const qsizetype eq = b64.indexOf('=');
  return eq < 0 ? enc(b64) : enc(b64.left(eq)) + '=' + enc(b64.mid(eq + 1));
}

QByteArray envelopePostRequest(int port, const QByteArray& envelopeBytes) {
  const QByteArray body = envelopeFormBody(envelopeBytes);
  return "POST /DGIX.exe/EDoc HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString decodeQr(const QByteArray& png) {
  // Read as a scanner sees it printed: a picture of one pixel per module is
  // too small for zbarimg, so each module becomes a block of pixels.
  QImage picture;
  if (!picture.loadFromData(png, "PNG")) return {};
  const QImage scaled = picture.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(picture.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return pdfprobe::decodeQr(scaled).join(u'\n');
}

}  // namespace testenv
