#include "common/HttpCore.h"

#include "common/Funciones.h"
#include "platform/Registry.h"

#include <QDebug>
#include <QStringDecoder>
#include <atomic>
#include <curl/curl.h>
#include <mutex>

namespace http {

namespace {

const QString kProxyKey = QStringLiteral("Software\\Morlanext\\Proxy");

std::atomic<int> g_connectMs{10000};
std::atomic<int> g_totalMs{60000};
std::atomic<bool> g_acceptInvalid{false};
std::atomic<qint64> g_maxBody{Session::kDefaultMaxBodyBytes};
// Seconds a kept connection may have been idle and still carry a request that
// changes the server's state.
constexpr long kMaxIdleForStateChangeS = 2;
// Set and read on the thread that runs the requests (the window's).
Session::WaitHook& waitHook() {
  static Session::WaitHook hook;
  return hook;
}

// What onBody writes into: the answer and its limit.
struct Sink {
  Response* response;
  qint64 limit;
  bool overLimit = false;
};

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const auto n = static_cast<qint64>(size * count);
  if (sink->response->body.size() + n > sink->limit) {
    // Stops the transfer: an endless answer is never held whole.
    sink->overLimit = true;
    return 0;
  }
  sink->response->body.append(data, static_cast<qsizetype>(n));
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Response*>(user);
  const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
  if (line.startsWith("HTTP/")) {
    // A new answer (after a proxy's CONNECT or a 100 Continue): start over.
    r->statusLine = line;
    r->headers.clear();
  } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
    r->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  return size * count;
}

// The times a request was about to go on a connection: from the first on it
// may have reached the server. A request that can change the server's state
// goes once: on a kept connection that died under it without an answer the
// library would send it again on a new one, though the server may have done
// its work.
struct Attempts {
  int count = 0;
  bool once = false;
};

int onPrerequest(void* user, char*, char*, int, int) {
  auto* a = static_cast<Attempts*>(user);
  if (a->count++ > 0 && a->once) return CURL_PREREQFUNC_ABORT;
  return CURL_PREREQFUNC_OK;
}

// curl's own handles, released on every path.
struct SList {
  curl_slist* list = nullptr;
  void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
  ~SList() { curl_slist_free_all(list); }
};

struct Mime {
  curl_mime* mime = nullptr;
  ~Mime() { curl_mime_free(mime); }
};

// A line break would end the header and start another of the caller's
// making; a NUL would cut it short without a word.
const char* whatBreaksTheLine(const QByteArray& text) {
  if (text.contains('\r') || text.contains('\n')) return "un salto de línea";
  if (text.contains('\0')) return "un carácter nulo";
  return nullptr;
}

// A header's name as the error shows it: its control characters as "\xNN".
QString shownName(const QByteArray& name) {
  QByteArray r;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      r += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    else
      r += c;
  }
  return QString::fromUtf8(r);
}

// Why the request cannot go on the wire as it is: its first header that
// would not, named; none when every header can.
std::optional<QString> badHeader(const Request& request) {
  const auto refused = [](const QByteArray& name, const char* what) {
    return QStringLiteral("El encabezado \"%1\" lleva %2: el pedido no se envía")
        .arg(shownName(name), QString::fromUtf8(what));
  };
  if (request.body)
    if (const char* what = whatBreaksTheLine(request.contentType)) return refused("Content-Type", what);
  for (const auto& h : request.headers) {
    const char* what = whatBreaksTheLine(h.first);
    if (!what) what = whatBreaksTheLine(h.second);
    if (what) return refused(h.first, what);
  }
  for (const QByteArray& line : request.headerLines)
    if (const char* what = whatBreaksTheLine(line)) return refused(line.left(line.indexOf(':')), what);
  return std::nullopt;
}

}  // namespace

QByteArray Response::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

QByteArray Response::charset() const {
  const QList<QByteArray> parts = header("Content-Type").split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray p = parts.at(i).trimmed();
    if (p.toLower().startsWith("charset=")) {
      QByteArray value = p.mid(8).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
      return value.toLower();
    }
  }
  return {};
}

namespace {

QString certificateReason(long verifyResult, const QString& libraryText) {
  switch (verifyResult) {
    case 18: return QStringLiteral("es un certificado autofirmado");
    case 19: return QStringLiteral("su cadena termina en un certificado autofirmado que no es de confianza");
    case 2:
    case 20:
    case 21: return QStringLiteral("su emisor no está en el almacén de confianza del sistema");
    case 9: return QStringLiteral("todavía no es válido");
    case 10: return QStringLiteral("está vencido");
    case 23: return QStringLiteral("fue revocado");
    case 62: return QStringLiteral("no corresponde al nombre del servidor");
    default: break;
  }
  if (libraryText.contains(QLatin1String("match"), Qt::CaseInsensitive))
    return QStringLiteral("no corresponde al nombre del servidor");
  return QStringLiteral("no se pudo verificar");
}

}  // namespace

QString describeFailure(int curlCode, const QString& libraryText, long verifyResult, qint64 maxBody) {
  QString said;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_CONNECT: said = QStringLiteral("No se pudo conectar con el servidor"); break;
    case CURLE_OPERATION_TIMEDOUT: said = QStringLiteral("Se agotó el tiempo de espera del servidor"); break;
    case CURLE_COULDNT_RESOLVE_HOST: said = QStringLiteral("No se encontró el servidor (nombre desconocido)"); break;
    case CURLE_COULDNT_RESOLVE_PROXY: said = QStringLiteral("No se encontró el proxy (nombre desconocido)"); break;
    case CURLE_PEER_FAILED_VERIFICATION:
      said = QStringLiteral("Se rechazó el certificado del servidor: ") + certificateReason(verifyResult, libraryText);
      break;
    case CURLE_SSL_CONNECT_ERROR: said = QStringLiteral("No se pudo establecer la conexión segura con el servidor"); break;
    case CURLE_GOT_NOTHING: said = QStringLiteral("El servidor cerró la conexión sin responder"); break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: said = QStringLiteral("Se cortó la conexión con el servidor"); break;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR:
      said = QStringLiteral("La respuesta del servidor supera el límite de %1 bytes").arg(maxBody);
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: said = QStringLiteral("La dirección del servidor no es válida"); break;
    default: said = QStringLiteral("Falló el pedido al servidor"); break;
  }
  return libraryText.isEmpty() ? said : said + QStringLiteral(" (") + libraryText + u')';
}

QString decodeBody(const Response& r, const QByteArray& fallback) {
  for (const QByteArray& name : {r.charset(), fallback}) {
    if (name.isEmpty()) continue;
    QStringDecoder dec(name.constData());
    if (dec.isValid()) return dec.decode(r.body);
  }
  return QString::fromLatin1(r.body);
}

const Response& requireSuccess(const Response& r) {
  if (!r.complete) throw HttpError(r.error, r.status, !r.sent);
  if (r.status < 200 || r.status > 299) throw HttpError(QString::fromLatin1(r.statusLine), r.status);
  return r;
}

namespace {

// A whole number as the settings write it: optional sign and decimal digits,
// or hexadecimal after "$" or "0x".
std::optional<long long> numberFromText(const QString& text) {
  QString t = text.trimmed();
  bool negative = false;
  if (t.startsWith(u'-') || t.startsWith(u'+')) {
    negative = t.startsWith(u'-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(u'$')) {
    t.remove(0, 1);
    base = 16;
  } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    t.remove(0, 2);
    base = 16;
  }
  bool ok = false;
  const long long n = t.toLongLong(&ok, base);
  if (!ok || t.isEmpty() || !t.at(0).isLetterOrNumber()) return std::nullopt;
  return negative ? -n : n;
}

// A proxy number stored as a DWORD, or as text holding a number; anything
// else counts as 0 and is said.
int proxyNumber(const platform::Registry& reg, const QString& name) {
  if (reg.valueType(kProxyKey, name) == platform::RegType::Integer)
    return static_cast<int>(reg.readInteger(kProxyKey, name));
  QString text;
  if (reg.valueType(kProxyKey, name) == platform::RegType::String) text = reg.readString(kProxyKey, name);
  if (const auto n = numberFromText(text); n && *n >= 0 && *n <= 0xFFFFFFFFLL) return static_cast<int>(*n);
  qWarning().noquote() << QStringLiteral("Proxy: el valor %1 (\"%2\") no es un número; se toma 0").arg(name, text);
  return 0;
}

}  // namespace

ProxySettings proxyFromRegistry() {
  ProxySettings p;
  auto& reg = platform::registry();
  try {
    if (!reg.createKey(kProxyKey)) return p;
    auto ensureText = [&](const char* name) {
      if (!reg.valueExists(kProxyKey, QLatin1String(name))) reg.writeString(kProxyKey, QLatin1String(name), QString());
    };
    auto ensureNumber = [&](const char* name) {
      if (!reg.valueExists(kProxyKey, QLatin1String(name))) reg.writeInteger(kProxyKey, QLatin1String(name), 0);
    };
    ensureText("HOST");
    ensureNumber("PORT");
    ensureNumber("AUTENTICATION");
    ensureText("USER");
    ensureText("PASS");
    // A text of another type is said and counts as missing; the others count.
    const QString host = Leo_Ajuste_Str_Clave(kProxyKey, QStringLiteral("HOST"));
    if (host.isEmpty()) return p;
    ProxySettings found;
    found.host = host;
    found.user = Leo_Ajuste_Str_Clave(kProxyKey, QStringLiteral("USER"));
    found.password = Leo_Ajuste_Str_Clave(kProxyKey, QStringLiteral("PASS"));
    found.port = proxyNumber(reg, QStringLiteral("PORT"));
    // Handed on, such a port would be refused by the library and the proxy's
    // default taken without a word.
    if (found.port < 0 || found.port > 65535) {
      qWarning().noquote() << QStringLiteral("Proxy: el puerto %1 no es válido; se toma 0").arg(found.port);
      found.port = 0;
    }
    found.authentication = proxyNumber(reg, QStringLiteral("AUTENTICATION"));
    return found;
  } catch (const platform::RegistryError& e) {
    qWarning().noquote() << QStringLiteral("Proxy: no se pudo leer la configuración: ") << e.what();
    return {};
  }
}

struct Session::Impl {
  CURL* curl = nullptr;
  ProxySettings proxy;
  // Unset: the process-wide value at the time of each request, so a session
  // made before the start-up read the settings still follows them.
  std::optional<int> connectMs;
  std::optional<int> totalMs;
  std::optional<bool> acceptInvalid;
  bool http10 = false;
  // A kept connection of this session died under a request that changes the
  // server's state: such requests go on connections of their own from then on.
  bool keptDrop = false;
  qint64 maxBody = 0;
  QString user, password;
  CURLM* multi = nullptr;
  // The session's cookies. They live here rather than in the handle: each
  // request drops the handle's cookie engine before its options are reset,
  // because libcurl 7.88 loses (leaks) the engine's file list on a reset.
  CURLSH* cookies = nullptr;
  bool busy = false;  // a request of this session is under way
};

Session::Session() : d(std::make_unique<Impl>()) {
  globalInit();
  d->curl = curl_easy_init();
  d->multi = curl_multi_init();
  d->cookies = curl_share_init();
  if (!d->curl || !d->multi || !d->cookies ||
      curl_share_setopt(d->cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    if (d->curl) curl_easy_cleanup(d->curl);
    if (d->multi) curl_multi_cleanup(d->multi);
    if (d->cookies) curl_share_cleanup(d->cookies);
    throw HttpError(QStringLiteral("No se pudo crear el cliente HTTP"));
  }
}

Session::~Session() {
  curl_easy_cleanup(d->curl);
  curl_multi_cleanup(d->multi);
  curl_share_cleanup(d->cookies);  // no handle uses it any more
}

void Session::setProxy(const ProxySettings& proxy) { d->proxy = proxy; }
const ProxySettings& Session::proxy() const { return d->proxy; }
void Session::setTimeouts(int connectMs, int totalMs) {
  d->connectMs = connectMs;
  d->totalMs = totalMs;
}
int Session::connectTimeoutMs() const { return d->connectMs.value_or(g_connectMs); }
int Session::totalTimeoutMs() const { return d->totalMs.value_or(g_totalMs); }
void Session::setAcceptInvalidCertificates(bool accept) { d->acceptInvalid = accept; }
bool Session::acceptInvalidCertificates() const { return d->acceptInvalid.value_or(g_acceptInvalid); }
void Session::setHttp10(bool on) { d->http10 = on; }
void Session::setMaxBodyBytes(qint64 bytes) { d->maxBody = bytes; }
qint64 Session::maxBodyBytes() const { return d->maxBody > 0 ? d->maxBody : g_maxBody.load(); }
void Session::setDefaultMaxBodyBytes(qint64 bytes) { g_maxBody = bytes > 0 ? bytes : kDefaultMaxBodyBytes; }
void Session::setWaitHook(WaitHook hook) { waitHook() = std::move(hook); }
void Session::setCredentials(const QString& user, const QString& password) {
  d->user = user;
  d->password = password;
}
QString Session::user() const { return d->user; }
QString Session::password() const { return d->password; }

void Session::setDefaultTimeouts(int connectMs, int totalMs) {
  g_connectMs = connectMs;
  g_totalMs = totalMs;
}
void Session::setDefaultAcceptInvalidCertificates(bool accept) { g_acceptInvalid = accept; }
bool Session::defaultAcceptInvalidCertificates() { return g_acceptInvalid; }

Response Session::perform(const Request& request) {
  Response r;
  if (std::optional<QString> bad = badHeader(request)) {
    r.error = std::move(*bad);
    return r;
  }
  if (d->busy) {
    // Reached again from the wait hook while its own request runs.
    r.error = QStringLiteral("El cliente HTTP ya está atendiendo otro pedido");
    return r;
  }
  d->busy = true;
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{d->busy};
  CURL* c = d->curl;
  Sink sink{&r, maxBodyBytes()};
  // Options start afresh for every request; cookies (in the share) and
  // open connections stay with the session.
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_reset(c);
  char errorText[CURL_ERROR_SIZE] = {};
  const QByteArray url = request.url.toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SHARE, d->cookies);
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeoutMs()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, d->http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  Attempts attempts;
  attempts.once = request.method != "GET" && request.method != "HEAD";
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, onPrerequest);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &attempts);
  if (attempts.once) {
    if (d->keptDrop) {
      curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    } else {
      // A connection idle for long may be closed by the server just as the
      // request goes; one fresh from the last request is not.
      curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kMaxIdleForStateChangeS);
    }
  }
  if (acceptInvalidCertificates()) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
  }

  // An empty proxy text turns off the environment's http_proxy and friends.
  const QByteArray proxyHost = d->proxy.host.trimmed().toUtf8();
  const QByteArray proxyUser = d->proxy.user.toUtf8(), proxyPass = d->proxy.password.toUtf8();
  curl_easy_setopt(c, CURLOPT_PROXY, proxyHost.constData());
  if (!proxyHost.isEmpty()) {
    if (d->proxy.port > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(d->proxy.port));
    if (d->proxy.authentication != 0) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPass.constData());
      switch (d->proxy.authentication) {
        case 1: curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)); break;
        case 2: curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_DIGEST)); break;
        case 3: curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NTLM)); break;
        default: break;
      }
    }
  }

  const QByteArray user = d->user.toUtf8(), password = d->password.toUtf8();
  if (!user.isEmpty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
  }

  SList headers;
  headers.add("Expect:");  // no 100-continue round trip before a body
  if (!request.contentType.isEmpty() && request.body) headers.add("Content-Type: " + request.contentType);
  for (const auto& h : request.headers) headers.add(h.first + ": " + h.second);
  for (const QByteArray& line : request.headerLines) headers.add(line);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

  Mime mime;
  if (!request.formFields.isEmpty() || request.file) {
    mime.mime = curl_mime_init(c);
    for (const auto& f : request.formFields) {
      curl_mimepart* part = curl_mime_addpart(mime.mime);
      curl_mime_name(part, f.first.constData());
      curl_mime_data(part, f.second.constData(), static_cast<size_t>(f.second.size()));
    }
    if (request.file) {
      curl_mimepart* part = curl_mime_addpart(mime.mime);
      curl_mime_name(part, request.file->fieldName.constData());
      curl_mime_filename(part, request.file->fileName.toUtf8().constData());
      curl_mime_data(part, request.file->data.constData(), static_cast<size_t>(request.file->data.size()));
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.mime);
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
  } else if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->constData());
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
  }

  const auto code = static_cast<CURLcode>(run());
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  r.complete = code == CURLE_OK;
  r.sent = attempts.count > 0;
  if (attempts.once && attempts.count > 1) d->keptDrop = true;
  if (!r.complete) {
    long verify = 0;
    curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
    const QString library = QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(code));
    r.error = describeFailure(sink.overLimit ? CURLE_WRITE_ERROR : code, library, verify, sink.limit);
    if (attempts.once && attempts.count > 1)
      r.error = QStringLiteral(
          "La conexión se cerró sin respuesta después de enviar el pedido; no se envía de nuevo, el servidor pudo "
          "haberlo recibido");
  }
  // The handle keeps pointers to these buffers; clear them before they go.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  return r;
}

// The transfer through the session's multi handle, so that the wait hook
// runs every few tens of milliseconds while the network is slow.
int Session::run() {
  CURL* c = d->curl;
  CURLM* m = d->multi;
  if (curl_multi_add_handle(m, c) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) break;
    const WaitHook hook = waitHook();  // a copy: the hook may replace itself
    curl_multi_poll(m, nullptr, 0, hook ? 30 : 1000, nullptr);
    if (hook) hook();
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;
  curl_multi_remove_handle(m, c);
  return result;
}

}  // namespace http
