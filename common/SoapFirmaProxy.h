#pragma once
// The SOAP client under the two remote-signing proxies: the address given,
// or the installation's default from the environment, used as the service
// description or as the endpoint.

#include "common/SoapClient.h"

#include <QString>
#include <memory>

namespace soapfirma {

struct Direcciones {
  QString Wsdl;      // default service description (a URL or a local file)
  QString Endpoint;  // default endpoint URL
};

// A ready client. With UseWSDL the endpoint is read from the description
// (Addr, else the default): a URL at the first call, a file at once (an
// unreadable one raises soap::SoapError here); without, Addr (else the
// default endpoint) is the endpoint. No address at all raises
// soap::SoapError at the first call.
std::unique_ptr<soap::SoapClient> cliente(const QString& ns, soap::Style style, bool UseWSDL, const QString& Addr,
                                          const Direcciones& defaults, const QString& service, const QString& port);

// A proxy of the signing port type PortType over a client: each operation is
// one call, its SOAPAction the prefix followed by the operation's name.
template <class PortType>
class Proxy : public PortType {
 public:
  Proxy(std::unique_ptr<soap::SoapClient> client, QString actionPrefix)
      : client_(std::move(client)), actionPrefix_(std::move(actionPrefix)) {}

  // The operation both signing services have.
  QString firmarArchivo(const QString& inputFile) override {
    return call(QStringLiteral("firmarArchivo"), {{QStringLiteral("inputFile"), inputFile}});
  }

 protected:
  QString call(const QString& operation, const QList<soap::Part>& parts) {
    return client_->call(operation, actionPrefix_ + operation, parts);
  }

 private:
  std::unique_ptr<soap::SoapClient> client_;
  QString actionPrefix_;
};

}  // namespace soapfirma
