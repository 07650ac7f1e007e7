#include "common/HttpCore.h"

#include "platform/Registry.h"

#include <QStringDecoder>
#include <atomic>
#include <curl/curl.h>
#include <mutex>

namespace http {

namespace {

const QString kProxyKey = QStringLiteral("Software\\Morlanext\\Proxy");

std::atomic<int> g_connectMs{10000};
std::atomic<int> g_totalMs{60000};
std::atomic<bool> g_acceptInvalid{true};

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Response*>(user)->body.append(data, static_cast<qsizetype>(size * count));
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

QString decodeBody(const Response& r, const QByteArray& fallback) {
  for (const QByteArray& name : {r.charset(), fallback}) {
    if (name.isEmpty()) continue;
    QStringDecoder dec(name.constData());
    if (dec.isValid()) return dec.decode(r.body);
  }
  return QString::fromLatin1(r.body);
}

const Response& requireSuccess(const Response& r) {
  if (!r.complete) throw HttpError(r.error, r.status);
  if (r.status < 200 || r.status > 299) throw HttpError(QString::fromLatin1(r.statusLine), r.status);
  return r;
}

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
    const QString host = reg.readString(kProxyKey, QStringLiteral("HOST"));
    if (host.isEmpty()) return p;
    ProxySettings found;
    found.host = host;
    found.user = reg.readString(kProxyKey, QStringLiteral("USER"));
    found.password = reg.readString(kProxyKey, QStringLiteral("PASS"));
    found.port = static_cast<int>(reg.readInteger(kProxyKey, QStringLiteral("PORT")));
    found.authentication = static_cast<int>(reg.readInteger(kProxyKey, QStringLiteral("AUTENTICATION")));
    return found;
  } catch (const platform::RegistryError&) {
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
  QString user, password;
};

Session::Session() : d(std::make_unique<Impl>()) {
  globalInit();
  d->curl = curl_easy_init();
  if (!d->curl) throw HttpError(QStringLiteral("No se pudo crear el cliente HTTP"));
}

Session::~Session() { curl_easy_cleanup(d->curl); }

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

Response Session::perform(const Request& request) {
  Response r;
  CURL* c = d->curl;
  // Options start afresh for every request; cookies and open connections
  // stay with the handle.
  curl_easy_reset(c);
  char errorText[CURL_ERROR_SIZE] = {};
  const QByteArray url = request.url.toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeoutMs()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, d->http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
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

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  r.complete = code == CURLE_OK;
  if (!r.complete) r.error = QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(code));
  // The handle keeps pointers to these buffers; clear them before they go.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  return r;
}

}  // namespace http
