#include "common/SoapFirmaProxy.h"

#include <QFile>

namespace soapfirma {

std::unique_ptr<soap::SoapClient> cliente(const QString& ns, soap::Style style, bool UseWSDL, const QString& Addr,
                                          const Direcciones& defaults, const QString& service, const QString& port) {
  auto client = std::make_unique<soap::SoapClient>(ns, style);
  if (!UseWSDL) {
    client->useEndpoint(Addr.isEmpty() ? defaults.Endpoint : Addr);
    return client;
  }
  const QString wsdl = Addr.isEmpty() ? defaults.Wsdl : Addr;
  if (wsdl.contains(QLatin1String("://"))) {
    client->useWsdl(wsdl, service, port);
    return client;
  }
  // A description kept as a file.
  QFile file(wsdl);
  if (!file.open(QIODevice::ReadOnly))
    throw soap::SoapError(QStringLiteral("No se pudo leer la descripcion del servicio %1: %2")
                              .arg(wsdl, file.errorString()));
  client->useEndpoint(soap::endpointFromWsdl(file.readAll(), service, port));
  return client;
}

}  // namespace soapfirma
