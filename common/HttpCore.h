#pragma once
// The one HTTP engine under every client of the program (the two
// THttpsClient units, the SOAP client, the envelope post): a libcurl session
// with its own cookies, connect and total time-outs, a bounded answer body,
// an explicit proxy (never one from the environment), server certificates
// verified against the system's trust store unless told to accept any, and
// failures said in Spanish with the library's own text after them.
//
// Requests reuse the session's kept connections. One that can change the
// server's state (any method but GET and HEAD) is sent at most once: when a
// kept connection dies under it without an answer the library would send it
// again on a new one, and here the call fails instead (it may have reached
// the server). From then on the session's such requests go on connections
// of their own, and a kept connection idle for more than a moment never
// carries one.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace http {

// A request that got no whole answer, or, through requireSuccess, an answer
// whose status is not 2xx.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const QString& message, int status = 0, bool notSent = false)
      : std::runtime_error(message.toStdString()), status_(status), notSent_(notSent) {}
  int status() const { return status_; }
  // The request provably never left: no connection could be made (the name
  // did not resolve, the connection was refused or timed out, the secure
  // connection could not be set up). Otherwise it may have reached the
  // server, and a post may have done its work there.
  bool notSent() const { return notSent_; }

 private:
  int status_;
  bool notSent_;
};

// Proxy of a session. An empty host means a direct connection.
// authentication: 0 none (no credentials sent), 1 basic, 2 digest, 3 NTLM;
// any other number sends the credentials with the library's default scheme.
struct ProxySettings {
  QString host;
  int port = 0;
  QString user;
  QString password;
  int authentication = 0;
};

// The proxy values under "Software\Morlanext\Proxy" of the current user. The
// key and every missing value are created (HOST, PORT, AUTENTICATION, USER,
// PASS, in that order). A key that cannot be opened gives no proxy; a text of
// the wrong type is said and read as missing.
ProxySettings proxyFromRegistry();

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Request {
  Request() = default;
  Request(QByteArray m, QString u) : method(std::move(m)), url(std::move(u)) {}

  QByteArray method = "GET";  // GET, POST, PUT
  QString url;
  std::optional<QByteArray> body;  // sent as it is when present
  QByteArray contentType;          // header for the body; empty: none of ours
  HeaderList headers;              // name/value pairs
  QList<QByteArray> headerLines;   // whole lines, sent as they are
  // A multipart form when either is set: text fields, then the file part.
  HeaderList formFields;
  struct FilePart {
    QByteArray fieldName;
    QString fileName;
    QByteArray data;
  };
  std::optional<FilePart> file;
};

struct Response {
  bool complete = false;  // a whole answer arrived
  // A connection was made and the request began to go: it may have reached
  // the server. False only when it provably never left.
  bool sent = false;
  int status = 0;         // 0 when no status line came
  QByteArray statusLine;  // "HTTP/1.1 200 OK"
  HeaderList headers;
  QByteArray body;        // what arrived, also when the transfer broke off
  QString error;          // why it is not complete

  QByteArray header(const QByteArray& name) const;
  // The charset of the Content-Type header, lower case; empty when none.
  QByteArray charset() const;
};

// The Spanish text of a failed transfer: what happened in the user's words
// (cannot connect, time-out, name not found, certificate refused and why,
// answer too large...), then the library's own text between brackets.
// `verifyResult` is the TLS library's verification code (0: none).
QString describeFailure(int curlCode, const QString& libraryText, long verifyResult = 0, qint64 maxBody = 0);

// The body as text by the character set the answer declares; without one (or
// an unknown one), by `fallback` (Latin-1 when empty).
QString decodeBody(const Response& r, const QByteArray& fallback = {});

// Throws HttpError unless the answer is complete with a 2xx status: the
// transfer's error text, or the status line ("HTTP/1.0 500 Internal Server
// Error").
const Response& requireSuccess(const Response& r);

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void setProxy(const ProxySettings& proxy);
  const ProxySettings& proxy() const;
  void setTimeouts(int connectMs, int totalMs);
  int connectTimeoutMs() const;
  int totalTimeoutMs() const;
  void setAcceptInvalidCertificates(bool accept);
  bool acceptInvalidCertificates() const;
  void setHttp10(bool on);
  // The most answer bytes kept; past it the request fails with a clear
  // error and nothing more is read. 0: the process-wide value.
  void setMaxBodyBytes(qint64 bytes);
  qint64 maxBodyBytes() const;
  // HTTP authentication of the requests (basic); empty user: none.
  void setCredentials(const QString& user, const QString& password);
  QString user() const;
  QString password() const;

  // Never throws for a failed transfer: the Response says what happened.
  // A header (name, value, whole line or content type) holding a line break
  // or a NUL is refused: the request is not sent.
  Response perform(const Request& request);

  // Process-wide values of every session that did not set its own (10 s and
  // 60 s; certificates verified; 64 MiB of body); they count from the next
  // request.
  static void setDefaultTimeouts(int connectMs, int totalMs);
  static void setDefaultAcceptInvalidCertificates(bool accept);
  static bool defaultAcceptInvalidCertificates();
  static void setDefaultMaxBodyBytes(qint64 bytes);
  static constexpr qint64 kDefaultMaxBodyBytes = 64LL * 1024 * 1024;
  // Called often (every few tens of milliseconds) while any request of the
  // process waits on the network, on the thread that made the request: the
  // window lets its events through here. Empty: none.
  using WaitHook = std::function<void()>;
  static void setWaitHook(WaitHook hook);

 private:
  int run();  // the transfer; a CURLcode

  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace http
