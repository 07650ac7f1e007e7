#include "HttpTestServers.h"

#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <chrono>
#include <thread>

namespace httptest {

QByteArray Seen::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

namespace {

Seen seenOf(const httplib::Request& req) {
  Seen s;
  s.method = QByteArray::fromStdString(req.method);
  s.target = QByteArray::fromStdString(req.target);
  s.body = QByteArray::fromStdString(req.body);
  s.contentType = QByteArray::fromStdString(req.get_header_value("Content-Type"));
  for (const auto& [k, v] : req.headers) s.headers.append({QByteArray::fromStdString(k), QByteArray::fromStdString(v)});
  for (const auto& [name, f] : req.files)
    s.parts.append({QByteArray::fromStdString(name), QByteArray::fromStdString(f.filename),
                    QByteArray::fromStdString(f.content)});
  return s;
}

// Runs an httplib server on a free loopback port in its own thread.
struct Runner {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  QList<Seen> seen;

  void start() {
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    // stop() before the loop runs would be lost and join() would wait for ever.
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    server->stop();
    if (thread.joinable()) thread.join();
  }
  void note(const httplib::Request& req) {
    std::lock_guard lock(mu);
    seen.append(seenOf(req));
  }
  QList<Seen> all() const {
    std::lock_guard lock(mu);
    return seen;
  }
};

}  // namespace

struct WebServer::Impl : Runner {};

WebServer::WebServer(const QString& certFile, const QString& keyFile) : d(std::make_unique<Impl>()) {
  if (certFile.isEmpty())
    d->server = std::make_unique<httplib::Server>();
  else
    d->server = std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData());
  auto& s = *d->server;
  s.set_keep_alive_timeout(1);
  s.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.set_header("Set-Cookie", "sid=abc; Path=/");
    res.set_content("hola \xE9", "text/plain");
  });
  s.Get("/cookie", [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.status = std::stoi(req.matches[1]);
    res.set_content("status " + std::string(req.matches[1]), "text/plain");
  });
  auto echo = [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.set_content(req.body, "application/octet-stream");
  };
  s.Post("/echo", echo);
  s.Put("/echo", echo);
  auto truncated = [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("0123456789", 10);
      return offset == 0;  // then give up: the connection closes short
    });
  };
  s.Get("/truncated", truncated);
  s.Post("/truncated", truncated);
  d->start();
}

WebServer::~WebServer() { d->stop(); }
int WebServer::port() const { return d->port; }
QString WebServer::url(const QString& path) const {
  const bool tls = dynamic_cast<httplib::SSLServer*>(d->server.get()) != nullptr;
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? "https" : "http").arg(d->port).arg(path);
}
QList<Seen> WebServer::seen() const { return d->all(); }

struct ProxyServer::Impl : Runner {};

ProxyServer::ProxyServer(const QByteArray& user, const QByteArray& password) : d(std::make_unique<Impl>()) {
  d->server = std::make_unique<httplib::Server>();
  const std::string expected = "Basic " + (user + ':' + password).toBase64().toStdString();
  d->server->Get(".*", [this, expected](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    if (req.get_header_value("Proxy-Authorization") != expected) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      res.set_content("proxy authentication required", "text/plain");
      return;
    }
    res.set_content("via proxy " + req.target, "text/plain");
  });
  d->start();
}

ProxyServer::~ProxyServer() { d->stop(); }
int ProxyServer::port() const { return d->port; }
QList<Seen> ProxyServer::seen() const { return d->all(); }

namespace {
int bindLoopback(int& fd) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}
}  // namespace

int closedPort() {
  int fd = -1;
  const int port = bindLoopback(fd);
  ::close(fd);
  return port;
}

SilentServer::SilentServer() {
  port_ = bindLoopback(fd_);
  listen(fd_, 8);
}

SilentServer::~SilentServer() { ::close(fd_); }

SelfSigned makeSelfSigned() {
  SelfSigned out;
  const QString dir = testenv::tempDir();
  out.certFile = dir + QStringLiteral("/cert.pem");
  out.keyFile = dir + QStringLiteral("/key.pem");
  testcerts::writeSelfSigned(out.certFile, out.keyFile, "127.0.0.1", 3600);
  return out;
}

}  // namespace httptest
