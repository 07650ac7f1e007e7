// The HTTP engine under every client: bounded answers, certificates verified
// by default, failures said in Spanish, and the wait hook that keeps the
// window alive while the network is slow.

#include "HttpTestServers.h"
#include "common/HttpCore.h"
#include "support/LoopbackServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <curl/curl.h>
#include <functional>
#include <thread>

namespace {

http::Response get(http::Session& s, const QString& url) { return s.perform(http::Request("GET", url)); }

}  // namespace

// An endless or huge answer stops at the limit with a clear error; it is
// never held whole.
TEST(HttpCore, AnswerBodyIsBounded) {
  LoopbackServer server;
  server.http().Get("/sin-fin", [](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'x');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server.http().Get("/grande", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(3 * 1024 * 1024, 'y'), "text/plain");
  });
  server.http().Get("/justo", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(1024 * 1024, 'z'), "text/plain");
  });
  server.start();
  struct Case {
    const char* path;
    bool complete;
  } cases[] = {{"/sin-fin", false}, {"/grande", false}, {"/justo", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    http::Session s;
    s.setTimeouts(2000, 20000);
    s.setMaxBodyBytes(1024 * 1024);
    QElapsedTimer t;
    t.start();
    const http::Response r = get(s, server.url(c.path));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(r.complete, c.complete) << r.error.toStdString();
    EXPECT_LE(r.body.size(), 1024 * 1024);
    if (!c.complete) {
      EXPECT_TRUE(r.error.startsWith("La respuesta del servidor supera el límite de 1048576 bytes (")) << r.error.toStdString();
      EXPECT_THROW(http::requireSuccess(r), http::HttpError);
    }
  }
  EXPECT_EQ(http::Session().maxBodyBytes(), http::Session::kDefaultMaxBodyBytes);
}

// The user reads what happened in Spanish; the library's text follows for
// the log.
TEST(HttpCore, FailuresAreSaidInSpanishWithTheLibraryText) {
  const httptest::SelfSigned cert = httptest::makeSelfSigned();
  httptest::WebServer tls(cert.certFile, cert.keyFile);
  httptest::SilentServer silent;
  // Whether the request may have reached the server: not when no connection
  // (a secure one included) could be made.
  struct Case {
    const char* what;
    QString url;
    const char* starts;
    bool sent;
  } cases[] = {
      {"closed port", QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort()),
       "No se pudo conectar con el servidor (", false},
      {"no answer", QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()),
       "Se agotó el tiempo de espera del servidor (", true},
      {"self-signed certificate", tls.url("/hello"),
       "Se rechazó el certificado del servidor: es un certificado autofirmado (", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::Session s;
    s.setTimeouts(2000, 500);
    const http::Response r = get(s, c.url);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.starts))) << r.error.toStdString();
    EXPECT_TRUE(r.error.endsWith(u')')) << r.error.toStdString();
    EXPECT_EQ(r.sent, c.sent);
    try {
      http::requireSuccess(r);
    } catch (const http::HttpError& e) {
      EXPECT_EQ(e.notSent(), !c.sent);
    }
  }
  // Codes that a loopback test cannot provoke.
  struct Said {
    int code;
    long verify;
    const char* text;
  } said[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, "No se encontró el servidor (nombre desconocido) (lib)"},
      {CURLE_PEER_FAILED_VERIFICATION, 10, "Se rechazó el certificado del servidor: está vencido (lib)"},
      {CURLE_PEER_FAILED_VERIFICATION, 20,
       "Se rechazó el certificado del servidor: su emisor no está en el almacén de confianza del sistema (lib)"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "Se rechazó el certificado del servidor: no se pudo verificar (lib)"},
      {CURLE_SEND_ERROR, 0, "Se cortó la conexión con el servidor (lib)"},
  };
  for (const Said& c : said)
    EXPECT_EQ(http::describeFailure(c.code, "lib", c.verify).toStdString(), c.text);
}

// Certificates are checked unless the session or the process accepts any.
TEST(HttpCore, CertificatesAreVerifiedByDefault) {
  const httptest::SelfSigned cert = httptest::makeSelfSigned();
  httptest::WebServer tls(cert.certFile, cert.keyFile);
  http::Session porDefecto, acepta;
  EXPECT_FALSE(porDefecto.acceptInvalidCertificates());
  EXPECT_FALSE(get(porDefecto, tls.url("/hello")).complete);
  acepta.setAcceptInvalidCertificates(true);
  const http::Response r = get(acepta, tls.url("/hello"));
  EXPECT_TRUE(r.complete) << r.error.toStdString();
  EXPECT_EQ(r.status, 200);
}

// A line break in a header would put a header of its own on the wire, a NUL
// would cut it short: such a request is never sent, and says which header.
TEST(HttpCore, AHeaderWithALineBreakIsNeverSent) {
  httptest::WebServer web;
  const struct {
    std::function<void(http::Request&)> setUp;
    const char *header, *why;  // named in the error
  } cases[] = {
      {[](http::Request& r) {
         r.headers.append({QByteArray("X-Valor"), QByteArray("uno\r\nX-Inyectada: 1")});
       },
       "X-Valor", "salto de línea"},
      {[](http::Request& r) {
         r.headers.append({QByteArray("X-Valor"), QByteArray("uno\nX-Inyectada: 1")});
       },
       "X-Valor", "salto de línea"},
      {[](http::Request& r) {
         r.headers.append({QByteArray("X-Valor"), QByteArray("uno\rX-Inyectada: 1")});
       },
       "X-Valor", "salto de línea"},
      {[](http::Request& r) {
         r.headers.append({QByteArray("X-Inyectada: 1\r\nX-Valor"), QByteArray("uno")});
       },
       "X-Inyectada: 1\\x0d\\x0aX-Valor", "salto de línea"},
      {[](http::Request& r) {
         r.headers.append({QByteArray("X-Valor"), QByteArray("uno\0X-Inyectada: 1", 18)});
       },
       "X-Valor", "carácter nulo"},
      {[](http::Request& r) { r.headerLines.append("SOAPAction: x\r\nX-Inyectada: 1"); }, "SOAPAction",
       "salto de línea"},
      {[](http::Request& r) { r.contentType = "text/xml\r\nX-Inyectada: 1"; }, "Content-Type", "salto de línea"},
  };
  http::Session s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    http::Request req("POST", web.url("/echo"));
    req.body = QByteArray("cuerpo");
    c.setUp(req);
    const http::Response r = s.perform(req);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.sent);
    EXPECT_TRUE(
        r.error.startsWith(QStringLiteral("El encabezado \"%1\" lleva un %2").arg(c.header, QString::fromUtf8(c.why))))
        << r.error.toStdString();
  }
  EXPECT_TRUE(web.seen().isEmpty());
  http::Request sano("POST", web.url("/echo"));
  sano.body = QByteArray("cuerpo");
  sano.headers.append({QByteArray("X-Valor"), QByteArray("uno")});
  EXPECT_TRUE(s.perform(sano).complete);
  ASSERT_EQ(web.seen().size(), 1);
  EXPECT_EQ(web.seen()[0].header("X-Valor"), "uno");
}

// While a slow server keeps the request waiting, the hook runs often, on the
// requesting thread; the answer still arrives whole.
TEST(HttpCore, WaitHookRunsWhileTheServerIsSlow) {
  LoopbackServer server;
  server.http().Get("/lento", [](const httplib::Request&, httplib::Response& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    r.set_content("listo", "text/plain");
  });
  server.start();
  int calls = 0;
  const auto me = std::this_thread::get_id();
  bool sameThread = true;
  http::Session s;
  http::Session::setWaitHook([&] {
    ++calls;
    sameThread = sameThread && std::this_thread::get_id() == me;
    // A request made from inside the hook on the same session is refused,
    // never run inside the one under way.
    if (calls == 3) {
      EXPECT_FALSE(get(s, server.url("/lento")).complete);
    }
  });
  const http::Response r = get(s, server.url("/lento"));
  http::Session::setWaitHook({});
  EXPECT_TRUE(r.complete) << r.error.toStdString();
  EXPECT_EQ(r.body, "listo");
  EXPECT_GE(calls, 8);
  EXPECT_TRUE(sameThread);
}
