#pragma once
// A small SOAP 1.1 client shared by every SOAP call of the program: it finds
// the endpoint in the service description (service and port by name), sends
// the call with string parts in order, and reads the return text or the
// fault. RPC style (encoded parts, as the e-invoicing service wants) and
// document style. A call is a post: it is never sent twice (http::Session).

#include "common/HttpCore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace soap {

// The call did not give a return: no answer, an answer that is not a SOAP
// envelope, a service description without the service or port. notSent():
// the call provably never left (its endpoint could not be learnt, or no
// connection could be made for it); otherwise the service may have received
// it.
class SoapError : public http::HttpError {
 public:
  explicit SoapError(const QString& message, int status = 0, bool notSent = false)
      : http::HttpError(message, status, notSent) {}
};

// The service answered with a SOAP fault; what() is the fault string.
class SoapFault : public SoapError {
 public:
  SoapFault(const QString& code, const QString& faultString)
      : SoapError(faultString), code_(code), string_(faultString) {}
  const QString& faultCode() const { return code_; }
  const QString& faultString() const { return string_; }

 private:
  QString code_, string_;
};

enum class Style { Rpc, Document };

struct Part {
  QString name;
  QString value;
};

// The SOAP 1.1 envelope of a call, UTF-8.
QByteArray buildEnvelope(const QString& ns, const QString& operation, const QList<Part>& parts, Style style);
// The return text of an answer to `operation` of the namespace `ns`: the
// return part (the first element) of "<operation>Response" in `ns`, which
// must be the body's first element. The body is read as text by its
// byte-order mark, `charset` (its Content-Type's), its declaration, else
// UTF-8 or the ANSI code page (Texto_Xml). Throws SoapFault for a fault and
// SoapError for anything else: bytes that are not text in the encoding so
// named, no SOAP answer, another first element (or the response in another
// namespace, or in none), a response without a return part, or one past the
// bounds of every XML from outside (Excede_Xml: 200 levels, ...).
QString parseAnswer(const QByteArray& body, const QString& operation, const QString& ns,
                    const QByteArray& charset = {});
// The address of the port of the service in a service description, read as
// an answer is; throws SoapError when either is missing, or as parseAnswer.
QString endpointFromWsdl(const QByteArray& wsdl, const QString& service, const QString& port,
                         const QByteArray& charset = {});

class SoapClient {
 public:
  explicit SoapClient(QString ns, Style style = Style::Rpc);
  ~SoapClient();

  // The endpoint is read from this description at the first call.
  void useWsdl(const QString& wsdlUrl, const QString& service, const QString& port);
  void useEndpoint(const QString& url);
  // Reads the description when needed; throws SoapError.
  QString endpoint();

  // Throws SoapFault or SoapError.
  QString call(const QString& operation, const QString& soapAction, const QList<Part>& parts);

  // Time-outs and certificate policy (by default the process-wide ones:
  // certificates verified against the system's trust store unless the
  // settings accept invalid ones).
  http::Session& session() { return *session_; }

 private:
  QString ns_;
  Style style_;
  QString wsdlUrl_, service_, port_, endpoint_;
  std::unique_ptr<http::Session> session_;
};

}  // namespace soap
