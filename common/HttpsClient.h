#pragma once
// THttpsClient of unit HttpsClient: the HTTPS client of the report holder's
// template download and of the remote-signing road. Get with a URL only, Post
// and PostFile never raise (a failed request leaves httpRes 404 and httpError
// saying why); Get into a stream and GetStream let the failure reach the
// caller. Server certificates are verified against the system's trust store
// unless the setting CERTIFICADOSINVALIDOS is "SI"; the proxy comes from the
// registry. A Post or PostFile goes on a connection of its own and is never
// sent twice.

#include "common/HttpsClientComun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace HttpsClient {

using httpsclient::THttpsClientProxy;

// The unit's proxy override: when its Host is not blank, new clients take
// their proxy from it instead of the registry.
THttpsClientProxy& proxyOverride();

using httpsclient::kDnaIni;

// SoapAction, when not empty, is sent as one whole header line
// ("SOAPAction: ..."); Headers are kept, never sent.
class THttpsClient : public httpsclient::THttpsClientBase {
 public:
  THttpsClient();
  ~THttpsClient();

  QString Get(const QString& AUrl);
  // Raises http::HttpError when no whole answer came.
  QString Get(const QString& AUrl, QByteArray& Ms);
  // The answer's bytes; valid until the next GetStream or the client's end.
  // Raises http::HttpError when no whole answer came.
  const QByteArray& GetStream(const QString& AUrl);
  QString Post(const QString& AUrl, const QByteArray& ASource);
  // The lines, each ended by CR LF, in the ANSI code page.
  QString Post(const QString& AUrl, const QStringList& ASource);
  // Multipart form: the field upload=Upload and the file part "userfile".
  QString PostFile(const QString& AUrl, const QByteArray& ASource, const QString& FileName);
  void SetDnaPass();
  void seteo_proxy();

 private:
  QString send(http::Request req, bool raise);

  QByteArray Ss;
};

}  // namespace HttpsClient
