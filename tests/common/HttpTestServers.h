#pragma once
// Loopback servers for the HTTP client tests: a plain or TLS web server with a
// few routes, a forward proxy with Basic authentication, and a port that
// accepts connections and never answers.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace httptest {

struct Seen {
  QByteArray method, target, body, contentType;
  QList<QPair<QByteArray, QByteArray>> headers;
  // Multipart parts: name, file name, content.
  struct Part {
    QByteArray name, fileName, content;
  };
  QList<Part> parts;
  QByteArray header(const QByteArray& name) const;
};

// A loopback server that keeps every request it answers.
class RecordingServer {
 public:
  ~RecordingServer();
  int port() const;
  QString url(const QString& path) const;
  QList<Seen> seen() const;

 protected:
  struct Impl;
  explicit RecordingServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> d;
};

// Routes:
//   GET  /hello        "hola " + byte E9, sets the cookie sid=abc
//   GET  /cookie       the Cookie header it got
//   GET  /status/N     status N, body "status N"
//   POST|PUT /echo     the body it got
//   GET|POST /truncated    status 200 announcing 100 bytes, sends 10 and hangs up
class WebServer : public RecordingServer {
 public:
  // With a certificate and key (PEM files) it speaks TLS.
  explicit WebServer(const QString& certFile = {}, const QString& keyFile = {});
};

// A forward proxy that wants "Proxy-Authorization: Basic" with user/password
// and answers itself with "via proxy " + the absolute target.
class ProxyServer : public RecordingServer {
 public:
  ProxyServer(const QByteArray& user, const QByteArray& password);
};

// Listens and never accepts: connections open and no answer ever comes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A fresh self-signed certificate for 127.0.0.1 and its key, as PEM files in
// a temporary folder.
struct SelfSigned {
  QString certFile, keyFile;
};
SelfSigned makeSelfSigned();

}  // namespace httptest
