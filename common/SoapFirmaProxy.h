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

}  // namespace soapfirma
