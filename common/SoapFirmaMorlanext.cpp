#include "common/SoapFirmaMorlanext.h"

#include "common/SoapFirmaProxy.h"

namespace {

class GetFirmaProxy : public soapfirma::Proxy<IGetFirmaPortType> {
 public:
  using Proxy::Proxy;

  QString Crear_Parametros(const QString& inputFile, const QString& password) override {
    return call(QStringLiteral("Crear_Parametros"),
                {{QStringLiteral("inputFile"), inputFile}, {QStringLiteral("password"), password}});
  }
};

}  // namespace

std::unique_ptr<IGetFirmaPortType> GetIGetFirmaPortType(bool UseWSDL, const QString& Addr) {
  const soapfirma::Direcciones defaults{qEnvironmentVariable("TRELVANO_FIRMA_MORLANEXT_WSDL"),
                                        qEnvironmentVariable("TRELVANO_FIRMA_MORLANEXT_URL")};
  return std::make_unique<GetFirmaProxy>(soapfirma::cliente(QLatin1String(kGetFirmaPortTypeNs), soap::Style::Rpc,
                                                            UseWSDL, Addr, defaults,
                                                            QStringLiteral("IGetFirmaPortTypeservice"),
                                                            QStringLiteral("IGetFirmaPortTypePort")),
                                         QLatin1String(kGetFirmaPortTypeNs) + u'#');
}
