#pragma once
// What the two THttpsClient units share: their proxy record and the
// customs program's ini file with the credentials SetDnaPass reads.

#include "common/Funciones.h"
#include "common/HttpCore.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace httpsclient {

struct THttpsClientProxy {
  QString Host;
  QString user;
  QString password;
  int Autentication = 0;
  int Port = 0;
};

// Name of the customs program's ini file read by SetDnaPass.
inline const char* const kDnaIni = "DNA.ini";

// The state both clients keep: the last answer's status and why it is
// missing, the SOAP action, further header lines and the session they send
// through.
class THttpsClientBase {
 public:
  int httpRes = 0;
  // Why the last request got no whole answer, in the user's words (a header
  // refused and which, no connection, a time-out...); empty after one that
  // got it, whatever its status.
  QString httpError;
  QString SoapAction;
  QStringList& Headers() { return FHeaders; }
  // Time-outs, certificate policy and credentials of this client.
  http::Session& session() { return *session_; }

 protected:
  THttpsClientBase() : session_(std::make_unique<http::Session>()) {}
  ~THttpsClientBase() = default;

  QStringList FHeaders;
  std::unique_ptr<http::Session> session_;
};

// The session's user and password from USER and PASS of the ini's CONFIG section.
inline void credencialesDna(http::Session& session, const QString& ini) {
  session.setCredentials(Leo_Ini_Archivo(ini, QStringLiteral("CONFIG"), QStringLiteral("USER")),
                         Leo_Ini_Archivo(ini, QStringLiteral("CONFIG"), QStringLiteral("PASS")));
}

}  // namespace httpsclient
