#pragma once
// THttpsClient of unit HttpsClientX: the HTTP client of the minimum-amount
// query. No request operation raises: httpRes holds the answer's status, or 0
// when no whole answer came (httpError then says why: a header refused names
// the header), and callers look for 200. Server certificates are
// verified against the system's trust store unless the setting
// CERTIFICADOSINVALIDOS is "SI"; the proxy comes from the registry. A Post,
// PostFile or Put goes on a connection of its own and is never sent twice.

#include "common/HttpsClientComun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace HttpsClientX {

using httpsclient::kDnaIni;
using httpsclient::THttpsClientProxy;

// SoapAction is sent as the header "SOAPAction" when not empty; Headers are
// further headers, one "Name: value" line each.
class THttpsClient : public httpsclient::THttpsClientBase {
 public:
  THttpsClient();
  ~THttpsClient();

  QString Authorization;  // header "Authorization" when not empty

  QString UserName() const;
  void setUserName(const QString& name);
  QString Password() const;
  void setPassword(const QString& password);
  // The last answer's bytes as text in the ANSI code page.
  QString OutputString() const;
  // A copy of the last answer's bytes.
  QByteArray OutputStream() const;

  QString Get(const QString& AUrl);
  QString Get(const QString& AUrl, QByteArray& Ms);
  // The answer's bytes, owned by the client.
  const QByteArray& GetStream(const QString& AUrl);
  QString Post(const QString& AUrl, const QByteArray& ASource);
  QString Post(const QString& AUrl, const QStringList& ASource);
  // The body is Source followed by CR LF.
  QString Post(const QString& AUrl, const QString& Source);
  // Multipart form: the field upload=Upload and the file part named
  // "upload=Upload" under the file's name without its folder.
  QString PostFile(const QString& AUrl, const QByteArray& ASource, const QString& FileName);
  QString Put(const QString& AUrl, const QStringList& ASource);
  QString Put(const QString& AUrl, const QByteArray& ASource);
  QString Put(const QString& AUrl, const QString& ASource);
  void SetDnaPass();
  void seteo_proxy();

 private:
  QString send(http::Request req);

  QByteArray Output;
  QByteArray Ss;
};

}  // namespace HttpsClientX
