/*
 * Runs loopback HTTP servers on cpp-httplib for the client tests. Each RecordingServer owns an
 * Impl whose route handlers first call note(), which copies the request into a Seen under a mutex,
 * and seen() returns a copy of that list, so a test can read it while server threads keep
 * answering. WebServer and ProxyServer register their routes on the Impl's server and only then
 * call start(). SilentServer binds a loopback socket and listens without accepting. makeSelfSigned
 * writes a certificate and key into the test temp folder.
 */
#include "HttpTestServers.h"

#include "support/LoopbackServer.h"
#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace httptest {

// Linear search over the headers in the order they were stored, ignoring letter case; the first
// match wins. A missing name gives an empty array, so an absent header and one sent with an empty
// value look the same.
QByteArray Seen::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

namespace {

// Copies everything a test may check from the httplib request into Qt types, so a Seen stays valid
// after the handler returns and the request is gone.
Seen seenOf(const httplib::Request& req) {
  Seen s;
  s.method = QByteArray::fromStdString(req.method);
  s.target = QByteArray::fromStdString(req.target);
  s.body = QByteArray::fromStdString(req.body);
  // get_header_value returns an empty string when the header is absent, so contentType is empty
  // then.
  s.contentType = QByteArray::fromStdString(req.get_header_value("Content-Type"));
  // Every header becomes one pair, repeated names included, so a header sent twice appears twice
  // and header() returns the first.
  for (const auto& [k, v] : req.headers) s.headers.append({QByteArray::fromStdString(k), QByteArray::fromStdString(v)});
  // req.files is filled only for multipart bodies, so parts stays empty for plain posts; each part
  // keeps its form name, file name and raw content.
  for (const auto& [name, f] : req.files)
    s.parts.append({QByteArray::fromStdString(name), QByteArray::fromStdString(f.filename),
                    QByteArray::fromStdString(f.content)});
  return s;
}

}  // namespace

struct RecordingServer::Impl {
  // A plain httplib::Server unless the caller passes another; WebServer passes an
  // httplib::SSLServer to speak TLS.
  explicit Impl(std::unique_ptr<httplib::Server> s = std::make_unique<httplib::Server>()) : server(std::move(s)) {}
  // mutable so the const all() can lock it; it guards seen between handler threads that append and
  // the test thread that reads.
  mutable std::mutex mu;
  QList<Seen> seen;
  LoopbackServer server;  // last: it stops before what its handlers use goes

  // Each route handler calls this before building its answer, so requests answered with an error
  // status, a 407 or a cut-short body are recorded too.
  void note(const httplib::Request& req) {
    std::lock_guard lock(mu);
    seen.append(seenOf(req));
  }
  // Returns a copy taken under the lock, so the caller can walk it while new requests keep
  // arriving.
  QList<Seen> all() const {
    std::lock_guard lock(mu);
    return seen;
  }
};

// Protected: only subclasses choose the Impl, and with it whether the server speaks TLS.
RecordingServer::RecordingServer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
RecordingServer::~RecordingServer() = default;
// The port is whichever one the LoopbackServer got; url() builds addresses on it.
int RecordingServer::port() const { return d->server.port(); }
QString RecordingServer::url(const QString& path) const { return d->server.url(path); }
QList<Seen> RecordingServer::seen() const { return d->all(); }

// An empty certFile gives plain HTTP and keyFile is then ignored; otherwise both paths go to the
// SSLServer in the local 8-bit encoding.
WebServer::WebServer(const QString& certFile, const QString& keyFile)
    : RecordingServer(certFile.isEmpty() ? std::make_unique<Impl>()
                                         : std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(
                                               certFile.toLocal8Bit().constData(),
                                               keyFile.toLocal8Bit().constData()))) {
  auto& s = d->server.http();
  // httplib counts this in seconds: an idle kept-alive connection is closed after one second.
  s.set_keep_alive_timeout(1);
  s.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    // The cookie that CookiesStayWithTheirClient expects a client to send back to /cookie.
    res.set_header("Set-Cookie", "sid=abc; Path=/");
    res.set_content("hola \xE9", "text/plain");
  });
  s.Get("/cookie", [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    // Answers with the Cookie header exactly as received; an empty body means none was sent.
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  // The digits after /status/ become the status and the body; for example /status/404 answers 404
  // with body "status 404".
  s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.status = std::stoi(req.matches[1]);
    res.set_content("status " + std::string(req.matches[1]), "text/plain");
  });
  // One handler for POST and PUT: it answers with the request body byte for byte.
  auto echo = [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    res.set_content(req.body, "application/octet-stream");
  };
  s.Post("/echo", echo);
  s.Put("/echo", echo);
  auto truncated = [this](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    // Announces a length of 100 bytes; the provider writes 10 bytes at offset 0, and when called
    // again at offset 10 it returns false, which makes httplib abort, so the client gets 10 of the
    // 100 bytes it was promised.
    res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("0123456789", 10);
      return offset == 0;  // then give up: the connection closes short
    });
  };
  s.Get("/truncated", truncated);
  s.Post("/truncated", truncated);
  // Started only after every route is registered.
  d->server.start();
}

ProxyServer::ProxyServer(const QByteArray& user, const QByteArray& password)
    : RecordingServer(std::make_unique<Impl>()) {
  // The exact header value a client must send: "Basic " followed by the Base64 of user, a colon
  // and password.
  const std::string expected = "Basic " + (user + ':' + password).toBase64().toStdString();
  // ".*" matches every GET target, including the absolute URL a client sends to a forward proxy;
  // other methods match no route.
  d->server.http().Get(".*", [this, expected](const httplib::Request& req, httplib::Response& res) {
    d->note(req);
    // A plain string comparison: a missing header, other credentials or a different spelling of
    // "Basic" all get the 407 challenge.
    if (req.get_header_value("Proxy-Authorization") != expected) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      res.set_content("proxy authentication required", "text/plain");
      return;
    }
    // Never forwards: it answers itself and repeats the target, which for a proxied request is the
    // full URL, so tests compare against web.url(...).
    res.set_content("via proxy " + req.target, "text/plain");
  });
  d->server.start();
}

namespace {
// sin_port stays zero from the value-initialisation, so bind takes any free loopback port, and
// getsockname reads back the port the kernel chose.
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

SilentServer::SilentServer() {
  port_ = bindLoopback(fd_);
  // With a backlog of 8, the kernel completes up to that many connections without any accept, so a
  // client connects and then waits for an answer that never comes.
  listen(fd_, 8);
}

// Closing the listening socket ends the connections still waiting in its backlog.
SilentServer::~SilentServer() { ::close(fd_); }

// Fixed file names in testenv::tempDir(), so a second call writes over the previous pair.
SelfSigned makeSelfSigned() {
  SelfSigned out;
  const QString dir = testenv::tempDir();
  out.certFile = dir + QStringLiteral("/cert.pem");
  out.keyFile = dir + QStringLiteral("/key.pem");
  testcerts::writeSelfSigned(out.certFile, out.keyFile, "127.0.0.1", 3600);
  return out;
}

}  // namespace httptest
