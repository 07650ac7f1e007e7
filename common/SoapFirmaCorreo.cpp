#include "common/SoapFirmaCorreo.h"

#include "common/SoapFirmaProxy.h"
#include "platform/Environment.h"

namespace {

class FirmaProxy : public soapfirma::Proxy<FirmaPortType> {
 public:
  using Proxy::Proxy;

  QString decirHola(const QString& nombre) override {
    return call(QStringLiteral("decirHola"), {{QStringLiteral("nombre"), nombre}});
  }
};

}  // namespace

QString FirmaPortTypeNamespace() { return qEnvironmentVariable("TRELVANO_FIRMA_CORREO_NS"); }

std::unique_ptr<FirmaPortType> GetFirmaPortType(bool UseWSDL, const QString& Addr) {
  QString wsdl = qEnvironmentVariable("TRELVANO_FIRMA_CORREO_WSDL");
  if (wsdl.isEmpty()) wsdl = platform::tempDir() + QStringLiteral("/temp/correo.xml");
  const soapfirma::Direcciones defaults{wsdl, qEnvironmentVariable("TRELVANO_FIRMA_CORREO_URL")};
  return std::make_unique<FirmaProxy>(soapfirma::cliente(FirmaPortTypeNamespace(), soap::Style::Document, UseWSDL,
                                                         Addr, defaults, QStringLiteral("Firma"),
                                                         QStringLiteral("FirmaHttpSoap11Endpoint")),
                                      QStringLiteral("urn:"));
}
