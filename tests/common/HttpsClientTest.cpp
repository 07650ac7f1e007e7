// The two THttpsClient units over real loopback servers.

#include "HttpTestServers.h"
#include "common/HttpsClient.h"
#include "common/HttpsClientX.h"
#include "platform/Registry.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using httptest::WebServer;

namespace {

// The registry key both client units read their proxy from; the value names, spelling included,
// are those the clients use.
const QString kProxyKey = QStringLiteral("Software\\Morlanext\\Proxy");

class HttpsClients : public ::testing::Test {
 protected:
  // Every test starts with neither the proxy key nor an override, so a proxy left by an earlier
  // test cannot route its requests.
  void SetUp() override {
    platform::registry().deleteKey(kProxyKey);
    HttpsClient::proxyOverride() = {};
  }
  // The override belongs to no client object and outlives this test, so it is cleared here too.
  void TearDown() override { HttpsClient::proxyOverride() = {}; }

  // Writes all five values the clients read: PORT and AUTENTICATION as integers, the rest as
  // strings.
  static void setProxy(const QString& host, int port, int auth, const QString& user, const QString& pass) {
    auto& reg = platform::registry();
    reg.writeString(kProxyKey, QStringLiteral("HOST"), host);
    reg.writeInteger(kProxyKey, QStringLiteral("PORT"), static_cast<std::uint32_t>(port));
    reg.writeInteger(kProxyKey, QStringLiteral("AUTENTICATION"), static_cast<std::uint32_t>(auth));
    reg.writeString(kProxyKey, QStringLiteral("USER"), user);
    reg.writeString(kProxyKey, QStringLiteral("PASS"), pass);
  }
};

// The outcome of one request as a caller sees it.
struct Outcome {
  int httpRes = -1;
  QString text;
  // Set only when the call threw http::HttpError; any other exception leaves run().
  bool raised = false;
};

// Runs one call on the client and turns an http::HttpError into raised=true, leaving text empty.
// httpRes is read from the client afterwards either way, so it shows what a failed or raising call
// left there.
template <class Client>
Outcome run(Client& c, const std::function<QString(Client&)>& call) {
  Outcome o;
  try {
    o.text = call(c);
  } catch (const http::HttpError&) {
    o.raised = true;
  }
  o.httpRes = c.httpRes;
  return o;
}

}  // namespace

TEST_F(HttpsClients, FirstUseCreatesTheProxyValuesAndConnectsDirectly) {
  WebServer web;
  HttpsClientX::THttpsClient client;
  EXPECT_EQ(client.Get(web.url("/hello")), QString::fromUtf8("hola é"));
  EXPECT_EQ(client.httpRes, 200);
  auto& reg = platform::registry();
  QStringList names = reg.valueNames(kProxyKey);
  names.sort();
  // Sorted because the order valueNames gives is not part of what is checked.
  EXPECT_EQ(names, QStringList({"AUTENTICATION", "HOST", "PASS", "PORT", "USER"}));
  EXPECT_EQ(reg.valueType(kProxyKey, "HOST"), platform::RegType::String);
  EXPECT_EQ(reg.valueType(kProxyKey, "PORT"), platform::RegType::Integer);
  EXPECT_EQ(reg.readInteger(kProxyKey, "AUTENTICATION"), 0u);
  EXPECT_EQ(reg.readString(kProxyKey, "PASS"), "");

  // Values already there are kept.
  setProxy("", 3128, 1, "ana", "x");
  // Building another client after setProxy must leave the values already there untouched: 3128 and
  // "ana" stay.
  HttpsClient::THttpsClient other;
  EXPECT_EQ(reg.readInteger(kProxyKey, "PORT"), 3128u);
  EXPECT_EQ(reg.readString(kProxyKey, "USER"), "ana");
}

// What each operation of each unit gives for each kind of server.
TEST_F(HttpsClients, ResultTablesOfBothUnits) {
  WebServer web;
  httptest::SilentServer silent;
  // closedLoopbackPort() gives a port nothing listens on, so the connection is refused at once.
  const QString closed = QStringLiteral("http://127.0.0.1:%1/hello").arg(closedLoopbackPort());
  // The silent server accepts the connection in its backlog and never answers, so only the
  // client's timeout ends the call.
  const QString hangs = QStringLiteral("http://127.0.0.1:%1/hello").arg(silent.port());
  struct Case {
    const char* what;
    QString url;
    int status;        // httpRes when no failure
    const char* text;  // the text a non-raising call returns
    bool fails;        // no whole answer
  };
  // "cut short" answers 200 yet counts as failed because only 10 of the 100 announced bytes
  // arrive; its text is still those 10 bytes.
  const Case cases[] = {
      {"ok", web.url("/hello"), 200, "hola \xC3\xA9", false},
      {"server error", web.url("/status/500"), 500, "status 500", false},
      {"not found", web.url("/status/404"), 404, "status 404", false},
      {"closed port", closed, 0, "", true},
      {"no answer", hangs, 0, "", true},
      {"cut short", web.url("/truncated"), 200, "0123456789", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString want = QString::fromUtf8(c.text);
    using A = HttpsClient::THttpsClient;
    A a;
    // The first number is the connect timeout and the second the total one (see connectTimeoutMs
    // and totalTimeoutMs below), so the silent case gives up after about 250 ms.
    a.session().setTimeouts(2000, 250);
    // Get with a URL only, Post and PostFile never raise: a failure is 404.
    for (const auto& call : std::initializer_list<std::function<QString(A&)>>{
             [&](A& x) { return x.Get(c.url); },
             [&](A& x) { return x.Post(c.url, QStringList{"x"}); },
             [&](A& x) { return x.PostFile(c.url, "data", "f.txt"); }}) {
      // Reset before each call so a 404 left by the previous call cannot pass for this one's.
      a.httpRes = -1;
      const Outcome o = run<A>(a, call);
      EXPECT_FALSE(o.raised);
      // Only failures are checked: on success the status depends on whether the route takes POST,
      // and /hello does not.
      if (c.fails) {
        EXPECT_EQ(o.httpRes, 404);
      }
    }
    // A URL-only Get reports a failure as 404 yet still returns whatever text arrived:
    // "0123456789" for the cut-short body, empty for a refused or silent port.
    const Outcome get = run<A>(a, [&](A& x) { return x.Get(c.url); });
    EXPECT_EQ(get.httpRes, c.fails ? 404 : c.status);
    EXPECT_EQ(get.text, want);
    // Get into a stream and GetStream raise when no whole answer came.
    QByteArray ms;
    // The stream gets raw bytes, so on success they are compared with the Latin-1 form of the
    // expected text.
    const Outcome toStream = run<A>(a, [&](A& x) { return x.Get(c.url, ms); });
    EXPECT_EQ(toStream.raised, c.fails);
    if (!c.fails) {
      EXPECT_EQ(toStream.httpRes, c.status);
      EXPECT_EQ(ms, want.toLatin1());
    }
    const Outcome stream = run<A>(a, [&](A& x) { return QString::fromLatin1(x.GetStream(c.url)); });
    EXPECT_EQ(stream.raised, c.fails);

    // The other unit never raises; no whole answer is httpRes 0, never 200.
    using X = HttpsClientX::THttpsClient;
    // A separate client of the other unit, with the same timeouts, run over the same case.
    X b;
    b.session().setTimeouts(2000, 250);
    const Outcome xget = run<X>(b, [&](X& x) { return x.Get(c.url); });
    EXPECT_FALSE(xget.raised);
    // Here a failure is 0 rather than 404; a cut-short body gives 0 even though the server sent
    // 200, while the 10 bytes still come back as text.
    EXPECT_EQ(xget.httpRes, c.fails ? 0 : c.status);
    EXPECT_EQ(xget.text, want);
    const Outcome xstream = run<X>(b, [&](X& x) { return QString::fromLatin1(x.GetStream(c.url)); });
    EXPECT_FALSE(xstream.raised);
    EXPECT_EQ(xstream.httpRes, c.fails ? 0 : c.status);
    // As with the first unit, only failures are checked, since /hello takes no POST.
    const Outcome xpost = run<X>(b, [&](X& x) { return x.Post(c.url, QStringLiteral("x")); });
    EXPECT_FALSE(xpost.raised);
    if (c.fails) {
      EXPECT_EQ(xpost.httpRes, 0);
    }
  }
}

// A 200 from an earlier call must not survive a failed one: the Post to a closed port returns ""
// and leaves 404.
TEST_F(HttpsClients, FailedPostAfterASuccessReads404) {
  WebServer web;
  HttpsClient::THttpsClient c;
  c.Get(web.url("/hello"));
  ASSERT_EQ(c.httpRes, 200);
  EXPECT_EQ(c.Post(QStringLiteral("http://127.0.0.1:%1/echo").arg(closedLoopbackPort()), QByteArray("x")), "");
  EXPECT_EQ(c.httpRes, 404);
}

// Certificates are verified against the system's trust store unless the
// client is told to accept any.
TEST_F(HttpsClients, SelfSignedCertificatesAreRefusedUnlessAccepted) {
  const httptest::SelfSigned cert = httptest::makeSelfSigned();
  WebServer tls(cert.certFile, cert.keyFile);
  HttpsClient::THttpsClient a;
  a.Get(tls.url("/hello"));
  // A refused certificate is reported like any other failure: 404 for one unit, 0 for the other.
  EXPECT_EQ(a.httpRes, 404);
  HttpsClientX::THttpsClient b;
  b.Get(tls.url("/hello"));
  EXPECT_EQ(b.httpRes, 0);

  // Accepting invalid certificates is switched on per session, after the refused attempt.
  a.session().setAcceptInvalidCertificates(true);
  EXPECT_EQ(a.Get(tls.url("/hello")), QString::fromUtf8("hola é"));
  EXPECT_EQ(a.httpRes, 200);
  b.session().setAcceptInvalidCertificates(true);
  EXPECT_EQ(b.Post(tls.url("/echo"), QByteArray("\xF1")), QString::fromUtf8("ñ"));
  EXPECT_EQ(b.httpRes, 200);
}

// The program reads its settings after some clients exist: those follow the
// process-wide values at every request unless they set their own.
TEST_F(HttpsClients, ProcessWideSettingsReachClientsMadeBeforeThem) {
  const httptest::SelfSigned cert = httptest::makeSelfSigned();
  WebServer tls(cert.certFile, cert.keyFile);
  // sigue sets nothing of its own; propio sets both its certificate choice and its timeouts before
  // the defaults change.
  HttpsClientX::THttpsClient sigue, propio;
  propio.session().setAcceptInvalidCertificates(true);
  propio.session().setTimeouts(4000, 5000);
  // The defaults change after both clients exist; sigue must pick them up at its next request.
  http::Session::setDefaultAcceptInvalidCertificates(false);
  http::Session::setDefaultTimeouts(1000, 2000);
  sigue.Get(tls.url("/hello"));
  // Refused under the default just set, and its session reports the default timeouts, 1000 and
  // 2000.
  EXPECT_EQ(sigue.httpRes, 0);
  EXPECT_EQ(sigue.session().connectTimeoutMs(), 1000);
  EXPECT_EQ(sigue.session().totalTimeoutMs(), 2000);
  propio.Get(tls.url("/hello"));
  EXPECT_EQ(propio.httpRes, 200);
  // propio's own total timeout of 5000 is kept although the default is now 2000.
  EXPECT_EQ(propio.session().totalTimeoutMs(), 5000);
  http::Session::setDefaultAcceptInvalidCertificates(true);
  http::Session::setDefaultTimeouts(10000, 60000);
  sigue.Get(tls.url("/hello"));
  EXPECT_EQ(sigue.httpRes, 200);
  // Only the certificate default is put back; the default timeouts stay at 10000 and 60000 for the
  // rest of the process.
  http::Session::setDefaultAcceptInvalidCertificates(false);
}

TEST_F(HttpsClients, ProxyFromTheRegistry) {
  WebServer web;
  httptest::ProxyServer proxy("ana", "s3cr3t");
  struct Case {
    const char* what;
    QString host;
    int auth;
    const char* user;
    int status;
    bool viaProxy;
  };
  // AUTENTICATION 4 is none of the values the test names: credentials are still sent and accepted.
  // With 0 they are not sent, so the proxy answers 407; an empty HOST sends the request directly
  // whatever the other values are.
  const Case cases[] = {
      {"basic", "127.0.0.1", 1, "ana", 200, true},
      {"other number: library default, credentials sent", "127.0.0.1", 4, "ana", 200, true},
      {"no authentication", "127.0.0.1", 0, "ana", 407, true},
      {"wrong user", "127.0.0.1", 1, "bob", 407, true},
      {"no host: direct, whatever the rest says", "", 1, "ana", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The port is always the proxy's; only host, authentication mode and user change between
    // cases.
    setProxy(c.host, proxy.port(), c.auth, c.user, "s3cr3t");
    // The proxy keeps every request across cases, so the count is taken before and compared after.
    const int before = static_cast<int>(proxy.seen().size());
    HttpsClientX::THttpsClient x;
    const QString text = x.Get(web.url("/hello"));
    EXPECT_EQ(x.httpRes, c.status);
    // Exactly one request reaches the proxy when it is used, none when the client goes direct.
    EXPECT_EQ(static_cast<int>(proxy.seen().size()) - before, c.viaProxy ? 1 : 0);
    if (c.viaProxy && c.status == 200) {
      // This body comes only from the proxy, so it proves the proxy answered instead of the web
      // server.
      EXPECT_EQ(text, "via proxy " + web.url("/hello"));
    }
    // The other unit, reading the same registry values, must end with the same status.
    HttpsClient::THttpsClient a;
    a.Get(web.url("/hello"));
    EXPECT_EQ(a.httpRes, c.status);
  }
}

TEST_F(HttpsClients, TheUnitsProxyOverrideWinsAndLeavesTheRegistryAlone) {
  WebServer web;
  httptest::ProxyServer proxy("ana", "pw");
  // The override points at the proxy with its credentials; the registry key, deleted in SetUp,
  // must still be missing after the request.
  HttpsClient::proxyOverride() = {"127.0.0.1", "ana", "pw", 1, proxy.port()};
  HttpsClient::THttpsClient a;
  EXPECT_EQ(a.Get(web.url("/hello")), "via proxy " + web.url("/hello"));
  EXPECT_FALSE(platform::registry().keyExists(kProxyKey));
}

TEST_F(HttpsClients, EnvironmentProxyIsNeverUsed) {
  WebServer web;
  httptest::ProxyServer proxy("ana", "pw");
  const QByteArray env = "http://ana:pw@127.0.0.1:" + QByteArray::number(proxy.port());
  // The third argument 1 overwrites any value already set; lower- and upper-case names are both
  // set.
  setenv("http_proxy", env.constData(), 1);
  setenv("HTTPS_PROXY", env.constData(), 1);
  setenv("ALL_PROXY", env.constData(), 1);
  HttpsClient::THttpsClient a;
  HttpsClientX::THttpsClient b;
  const QString ta = a.Get(web.url("/hello"));
  const QString tb = b.Get(web.url("/hello"));
  // Unset right after the two requests, before any check, so later tests never inherit these
  // variables.
  unsetenv("http_proxy");
  unsetenv("HTTPS_PROXY");
  unsetenv("ALL_PROXY");
  EXPECT_EQ(ta, QString::fromUtf8("hola é"));
  EXPECT_EQ(tb, QString::fromUtf8("hola é"));
  EXPECT_TRUE(proxy.seen().isEmpty());
  // Both requests went straight to the web server, one per unit.
  EXPECT_EQ(web.seen().size(), 2);
}

TEST_F(HttpsClients, WhatEachUnitSends) {
  WebServer web;
  HttpsClient::THttpsClient a;
  // This unit's SoapAction holds the whole header line; only the text after "SOAPAction: " is sent
  // as the value.
  a.SoapAction = QStringLiteral("SOAPAction: \"urn:x#Op\"");
  // Extra headers are given here, yet the check on s[0] expects none of them to be sent by this
  // unit.
  a.Headers() << QStringLiteral("X-Never: sent");
  a.Post(web.url("/echo"), QStringList{QString::fromUtf8("ñ"), "b"});
  a.PostFile(web.url("/echo"), "contenido", "c:\\dir\\firma.xml");

  HttpsClientX::THttpsClient b;
  // This unit's SoapAction is the bare value.
  b.SoapAction = QStringLiteral("urn:y#Op");
  b.Authorization = QStringLiteral("Bearer t");
  // The first line has a second colon inside its value; the second has a blank before its colon.
  b.Headers() << QStringLiteral("X-Uno: valor:resto") << QStringLiteral("X-Dos : dos");
  b.Post(web.url("/echo"), QString::fromUtf8("é"));
  b.Put(web.url("/echo"), QStringList{"p", "q"});
  b.PostFile(web.url("/echo"), "contenido", "c:\\dir\\firma.xml");

  const QList<httptest::Seen> s = web.seen();
  ASSERT_EQ(s.size(), 5);
  // Each list item becomes a line ending in CRLF, two items giving two CRLFs, and the non-ASCII
  // character goes out as one byte, as the ISO-8859-1 charset in the type says.
  EXPECT_EQ(s[0].body, "\xF1\r\nb\r\n");
  EXPECT_EQ(s[0].contentType, "text/xml;charset=ISO-8859-1");
  EXPECT_EQ(s[0].header("SOAPAction"), "\"urn:x#Op\"");
  EXPECT_TRUE(s[0].header("X-Never").isEmpty());
  ASSERT_EQ(s[1].parts.size(), 2);
  // The first unit's upload has two parts: a fixed "upload" field and the file under "userfile",
  // with the path as given.
  EXPECT_EQ(s[1].parts[0].name, "upload");
  EXPECT_EQ(s[1].parts[0].content, "Upload");
  EXPECT_EQ(s[1].parts[1].name, "userfile");
  EXPECT_EQ(s[1].parts[1].fileName, "c:\\dir\\firma.xml");
  EXPECT_EQ(s[1].parts[1].content, "contenido");

  EXPECT_EQ(s[2].body, "\xE9\r\n");
  EXPECT_EQ(s[2].header("SOAPAction"), "urn:y#Op");
  EXPECT_EQ(s[2].header("Authorization"), "Bearer t");
  // Only the text between the first and second colon is kept: "valor:resto" arrives as "valor".
  EXPECT_EQ(s[2].header("X-Uno"), "valor");
  // Blanks around the name are dropped, so "X-Dos : dos" arrives under "X-Dos".
  EXPECT_EQ(s[2].header("X-Dos"), "dos");
  EXPECT_EQ(s[3].method, "PUT");
  EXPECT_EQ(s[3].body, "p\r\nq\r\n");
  ASSERT_EQ(s[4].parts.size(), 2);
  // The second unit names its file part "upload=Upload" and sends only the file's name, without
  // the folders before the last backslash.
  EXPECT_EQ(s[4].parts[1].name, "upload=Upload");
  EXPECT_EQ(s[4].parts[1].fileName, "firma.xml");
  EXPECT_EQ(s[4].parts[1].content, "contenido");
}

// Values that the callers give both clients are header values: one with a
// line break or a NUL is refused, the request never leaves, and every call
// says which header it was in httpError (the raising ones in their error).
TEST_F(HttpsClients, AHeaderValueWithALineBreakIsRefused) {
  WebServer web;
  const QString inyectado = QStringLiteral("x\r\nX-Inyectada: 1");
  {
    HttpsClient::THttpsClient a;
    // The forbidden line break sits in the value after the "SOAPAction: " prefix.
    a.SoapAction = QStringLiteral("SOAPAction: ") + inyectado;
    const std::function<QString(HttpsClient::THttpsClient&)> calls[] = {
        [&](HttpsClient::THttpsClient& c) { return c.Get(web.url("/hello")); },
        [&](HttpsClient::THttpsClient& c) { return c.Post(web.url("/echo"), QByteArray("cuerpo")); },
        [&](HttpsClient::THttpsClient& c) { return c.PostFile(web.url("/echo"), QByteArray("x"), "a.xml"); },
    };
    for (const auto& call : calls) {
      // A good call before each refused one leaves 200 and an empty httpError, so the checks below
      // can only pass on what the refused call set.
      a.Get(web.url("/status/200"));  // an earlier answer is not what the refused call says
      const Outcome o = run<HttpsClient::THttpsClient>(a, call);
      EXPECT_FALSE(o.raised);
      EXPECT_EQ(o.text, "");
      EXPECT_EQ(o.httpRes, 404);
      // The message names the header in double quotes and gives the reason in the program's own
      // wording.
      EXPECT_TRUE(a.httpError.contains("\"SOAPAction\"")) << a.httpError.toStdString();
      EXPECT_TRUE(a.httpError.contains(QString::fromUtf8("salto de línea"))) << a.httpError.toStdString();
    }
    // GetStream raises instead, and its message names the header the same way.
    try {
      a.GetStream(web.url("/hello"));
      ADD_FAILURE() << "GetStream did not raise";
    } catch (const http::HttpError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("\"SOAPAction\"")) << e.what();
    }
    // With the bad value gone the next call goes out again, and a success empties httpError.
    a.SoapAction.clear();
    a.Get(web.url("/hello"));
    EXPECT_EQ(a.httpRes, 200);
    EXPECT_EQ(a.httpError, "");
  }
  // Each case puts the forbidden character into one header of a fresh client of the other unit.
  const struct {
    std::function<void(HttpsClientX::THttpsClient&)> setUp;
    const char *header, *why;
  } cases[] = {
      {[&](HttpsClientX::THttpsClient& b) { b.SoapAction = inyectado; }, "SOAPAction", "salto de línea"},
      {[&](HttpsClientX::THttpsClient& b) { b.Authorization = QStringLiteral("Bearer\nX-Inyectada: 1"); },
       "Authorization", "salto de línea"},
      {[&](HttpsClientX::THttpsClient& b) { b.Headers() << QStringLiteral("X-Valor: ") + inyectado; }, "X-Valor",
       "salto de línea"},
      {[&](HttpsClientX::THttpsClient& b) { b.Headers() << QStringLiteral("X-Nulo: a") + QChar(0) + "b"; }, "X-Nulo",
       "carácter nulo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    HttpsClientX::THttpsClient b;
    c.setUp(b);
    b.Post(web.url("/echo"), QStringLiteral("cuerpo"));
    // This unit never raises: the refusal is httpRes 0 with the header named in httpError, for
    // GetStream too.
    EXPECT_EQ(b.httpRes, 0);
    EXPECT_TRUE(b.httpError.contains(QStringLiteral("\"%1\"").arg(c.header))) << b.httpError.toStdString();
    EXPECT_TRUE(b.httpError.contains(QString::fromUtf8(c.why))) << b.httpError.toStdString();
    b.GetStream(web.url("/hello"));
    EXPECT_EQ(b.httpRes, 0);
    EXPECT_TRUE(b.httpError.contains(QStringLiteral("\"%1\"").arg(c.header))) << b.httpError.toStdString();
  }
  // No refused request ever reached the server: nothing in this test arrived at /echo, although
  // several calls aimed there.
  for (const httptest::Seen& seen : web.seen()) EXPECT_NE(seen.target, "/echo");
}

TEST_F(HttpsClients, CookiesStayWithTheirClient) {
  WebServer web;
  HttpsClientX::THttpsClient a, b;
  a.Get(web.url("/hello"));
  // Client a sends back the cookie it got from /hello; b, a separate client, has none.
  EXPECT_EQ(a.Get(web.url("/cookie")), "sid=abc");
  EXPECT_EQ(b.Get(web.url("/cookie")), "");
  HttpsClient::THttpsClient c;
  // The first unit keeps its cookies per client the same way.
  c.Get(web.url("/hello"));
  EXPECT_EQ(c.Get(web.url("/cookie")), "sid=abc");
}

// PORT and AUTENTICATION written by hand as text hold the same numbers as
// DWORDs; text that is no number, or a port beyond 65535, counts as 0 (and is
// said), never as "no proxy at all".
TEST_F(HttpsClients, ProxyNumbersAsTextOrDword) {
  WebServer web;
  httptest::ProxyServer proxy("ana", "pw");
  const QString port = QString::number(proxy.port());
  struct Case {
    const char* what;
    std::function<void(platform::Registry&)> put;
    int port, auth;
    bool viaProxy;
  } cases[] = {
      {"dwords",
       [&](platform::Registry& r) {
         r.writeInteger(kProxyKey, "PORT", static_cast<std::uint32_t>(proxy.port()));
         r.writeInteger(kProxyKey, "AUTENTICATION", 1);
       },
       proxy.port(), 1, true},
      {"decimal text",
       [&](platform::Registry& r) {
         // Blanks around the digits are ignored.
         r.writeString(kProxyKey, "PORT", " " + port + " ");
         r.writeString(kProxyKey, "AUTENTICATION", "1");
       },
       proxy.port(), 1, true},
      {"hexadecimal text",
       [&](platform::Registry& r) {
         // A leading "$" or "0x" reads the text as hexadecimal.
         r.writeString(kProxyKey, "PORT", "$" + QString::number(proxy.port(), 16));
         r.writeString(kProxyKey, "AUTENTICATION", "0x1");
       },
       proxy.port(), 1, true},
      {"a port no connection can have: 0",
       [&](platform::Registry& r) {
         // 70000 is above 65535, so the port reads as 0 and this case is not tried over the
         // network.
         r.writeInteger(kProxyKey, "PORT", 70000);
         r.writeInteger(kProxyKey, "AUTENTICATION", 1);
       },
       0, 1, false},
      {"no number: 0",
       [&](platform::Registry& r) {
         // Text that is no number, and empty text, read as 0.
         r.writeString(kProxyKey, "PORT", "ocho mil");
         r.writeString(kProxyKey, "AUTENTICATION", "");
       },
       0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& reg = platform::registry();
    // Deleted each time so a value left by the previous case, possibly of another type, cannot be
    // read instead.
    reg.deleteKey(kProxyKey);
    reg.writeString(kProxyKey, "HOST", "127.0.0.1");
    reg.writeString(kProxyKey, "USER", "ana");
    reg.writeString(kProxyKey, "PASS", "pw");
    c.put(reg);
    // Reads the registry directly, without a client, to check the parsed numbers before any
    // request.
    const http::ProxySettings p = http::proxyFromRegistry();
    EXPECT_EQ(p.host, "127.0.0.1");
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.authentication, c.auth);
    // Port 0 cases stop here; the others must go through the proxy.
    if (!c.viaProxy) continue;
    const int before = static_cast<int>(proxy.seen().size());
    HttpsClientX::THttpsClient x;
    EXPECT_EQ(x.Get(web.url("/hello")), "via proxy " + web.url("/hello"));
    EXPECT_EQ(x.httpRes, 200);
    EXPECT_EQ(static_cast<int>(proxy.seen().size()) - before, 1);
  }
}
