/*
 * Every request operation builds an http::Request and passes it to send, which adds the
 * SOAPAction, Authorization and Headers entries as headers, runs the request, and keeps the
 * answer's bytes in Output for OutputString, OutputStream and the callers. The user name and
 * password live in the session, which has one setter for both, so each property setter reads the
 * other value back and passes it along unchanged. The constructor's seteo_proxy keeps a proxy
 * already set on the session and otherwise takes the registry's.
 */
#include "common/HttpsClientX.h"

#include "common/Funciones.h"
#include "platform/CodePage.h"

namespace HttpsClientX {

THttpsClient::THttpsClient() { seteo_proxy(); }

THttpsClient::~THttpsClient() = default;

void THttpsClient::seteo_proxy() {
  // A proxy already given to the session through session() with a non-blank host is left as it is.
  if (!Trim(session_->proxy().host).isEmpty()) return;
  session_->setProxy(http::proxyFromRegistry());
}

QString THttpsClient::UserName() const { return session_->user(); }
void THttpsClient::setUserName(const QString& name) { session_->setCredentials(name, session_->password()); }
QString THttpsClient::Password() const { return session_->password(); }
void THttpsClient::setPassword(const QString& password) { session_->setCredentials(session_->user(), password); }
QString THttpsClient::OutputString() const { return platform::fromAnsi(Output); }
QByteArray THttpsClient::OutputStream() const { return Output; }

void THttpsClient::SetDnaPass() {
  httpsclient::credencialesDna(*session_, QLatin1String(kDnaIni));
}

QString THttpsClient::send(http::Request req) {
  // Sent as name/value pairs, so the session refuses the whole request if either part holds a line
  // break or a NUL.
  if (!SoapAction.isEmpty()) req.headers.append({"SOAPAction", SoapAction.toUtf8()});
  if (!Authorization.isEmpty()) req.headers.append({"Authorization", Authorization.toUtf8()});
  for (const QString& line : FHeaders) {
    // Split by the field rule: a further ":" or a "|" ends the value.
    const QString name = Doy_Campo(line, 1, u':', true);
    // A line whose first field is empty, such as a blank line, adds no header.
    if (name.isEmpty()) continue;
    req.headers.append({name.toUtf8(), Doy_Campo(line, 2, u':', true).toUtf8()});
  }
  const http::Response r = session_->perform(req);
  Output = r.body;
  // No whole answer is never 200, whatever status line came before the break.
  httpRes = r.complete ? r.status : 0;
  httpError = r.complete ? QString() : r.error;
  // The text is decoded by the ANSI code page, not by the charset the answer declares.
  return OutputString();
}

QString THttpsClient::Get(const QString& AUrl) { return send({"GET", AUrl}); }

QString THttpsClient::Get(const QString& AUrl, QByteArray& Ms) {
  const QString text = send({"GET", AUrl});
  Ms = Output;
  return text;
}

const QByteArray& THttpsClient::GetStream(const QString& AUrl) {
  // Ss is then replaced by a copy of Output; a later GetStream or Put also overwrites it.
  Ss.clear();
  send({"GET", AUrl});
  Ss = Output;
  return Ss;
}

QString THttpsClient::Post(const QString& AUrl, const QByteArray& ASource) {
  http::Request req{"POST", AUrl};
  req.body = ASource;
  return send(req);
}

QString THttpsClient::Post(const QString& AUrl, const QStringList& ASource) {
  return Post(AUrl, platform::joinLinesAnsi(ASource));
}

QString THttpsClient::Post(const QString& AUrl, const QString& Source) {
  // The one-item list makes joinLinesAnsi end the body with CR LF.
  return Post(AUrl, platform::joinLinesAnsi({Source}));
}

QString THttpsClient::PostFile(const QString& AUrl, const QByteArray& ASource, const QString& FileName) {
  // Sent from memory: a copy in the temporary folder could overwrite, and
  // then delete, a file of the same name that was there before.
  const qsizetype slash = std::max(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\'));
  http::Request req{"POST", AUrl};
  req.formFields.append(qMakePair(QByteArray("upload"), QByteArray("Upload")));
  req.file = http::Request::FilePart{"upload=Upload", FileName.mid(slash + 1), ASource};
  return send(req);
}

QString THttpsClient::Put(const QString& AUrl, const QStringList& ASource) {
  return Put(AUrl, platform::joinLinesAnsi(ASource));
}

QString THttpsClient::Put(const QString& AUrl, const QByteArray& ASource) {
  // The body is kept in Ss, replacing what a previous GetStream returned.
  Ss = ASource;
  http::Request req{"PUT", AUrl};
  req.body = Ss;
  return send(req);
}

QString THttpsClient::Put(const QString& AUrl, const QString& ASource) {
  // Converted to ANSI bytes with no line ending added, unlike Post with a QString.
  return Put(AUrl, platform::toAnsi(ASource));
}

}  // namespace HttpsClientX
