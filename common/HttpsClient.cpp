/*
 * Each public call builds an http::Request and hands it to send, which runs it through the
 * session, keeps the answer's raw bytes in Ss and sets httpRes and httpError. Get with a stream
 * and GetStream ask send to throw on an answer that is not whole, while the others report through
 * httpRes. The constructor picks the proxy: the unit's override when its host is set, else the
 * registry.
 */
#include "common/HttpsClient.h"

#include "common/Funciones.h"
#include "platform/CodePage.h"

namespace HttpsClient {

namespace {
const QByteArray kContentType = "text/xml;charset=ISO-8859-1";
}  // namespace

// One static override shared by every client of the unit; a change reaches only clients built
// afterwards or a later seteo_proxy call.
THttpsClientProxy& proxyOverride() {
  static THttpsClientProxy proxy;
  return proxy;
}

THttpsClient::THttpsClient() { seteo_proxy(); }

THttpsClient::~THttpsClient() = default;

void THttpsClient::seteo_proxy() {
  const THttpsClientProxy& o = proxyOverride();
  // A host of only spaces counts as unset, so the registry proxy is used.
  if (!Trim(o.Host).isEmpty()) {
    session_->setProxy({o.Host, o.Port, o.user, o.password, o.Autentication});
    return;
  }
  session_->setProxy(http::proxyFromRegistry());
}

void THttpsClient::SetDnaPass() {
  const QString ini = Doy_Dir_Windows() + u'/' + QLatin1String(kDnaIni);
  httpsclient::credencialesDna(*session_, ini);
}

QString THttpsClient::send(http::Request req, bool raise) {
  Ss.clear();
  if (!SoapAction.isEmpty()) req.headerLines.append(SoapAction.toUtf8());
  // Only a raw body (Post) gets the ISO-8859-1 XML type; PostFile's form has no body, so no
  // content type of ours is added.
  if (req.body) req.contentType = kContentType;
  const http::Response r = session_->perform(req);
  Ss = r.body;
  httpError = r.complete ? QString() : r.error;
  if (!r.complete) {
    // Ss and httpError are already set when this throws; notSent lets the caller tell a request
    // that never left from one that may have reached the server.
    if (raise) throw http::HttpError(r.error, r.status, !r.sent);
    // A request that broke off never reads as the status it began with.
    httpRes = 404;
  } else {
    httpRes = r.status;
  }
  // Decoded by the ANSI code page, whatever charset the answer declares.
  return platform::fromAnsi(Ss);
}

QString THttpsClient::Get(const QString& AUrl) { return send({"GET", AUrl}, false); }

QString THttpsClient::Get(const QString& AUrl, QByteArray& Ms) {
  const QString text = send({"GET", AUrl}, true);
  Ms = Ss;
  return text;
}

const QByteArray& THttpsClient::GetStream(const QString& AUrl) {
  send({"GET", AUrl}, true);
  return Ss;
}

QString THttpsClient::Post(const QString& AUrl, const QByteArray& ASource) {
  http::Request req{"POST", AUrl};
  req.body = ASource;
  return send(req, false);
}

QString THttpsClient::Post(const QString& AUrl, const QStringList& ASource) {
  return Post(AUrl, platform::joinLinesAnsi(ASource));
}

QString THttpsClient::PostFile(const QString& AUrl, const QByteArray& ASource, const QString& FileName) {
  http::Request req{"POST", AUrl};
  req.formFields.append(qMakePair(QByteArray("upload"), QByteArray("Upload")));
  req.file = http::Request::FilePart{"userfile", FileName, ASource};
  return send(req, false);
}

}  // namespace HttpsClient
