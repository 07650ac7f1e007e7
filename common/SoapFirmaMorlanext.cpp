#include "common/SoapFirmaMorlanext.h"

#include "common/SoapFirmaProxy.h"

namespace {

class GetFirmaProxy : public IGetFirmaPortType {
 public:
  explicit GetFirmaProxy(std::unique_ptr<soap::SoapClient> client) : client_(std::move(client)) {}

  QString firmarArchivo(const QString& inputFile) override {
    return call(QStringLiteral("firmarArchivo"), {{QStringLiteral("inputFile"), inputFile}});
  }
  QString Crear_Parametros(const QString& inputFile, const QString& password) override {
    return call(QStringLiteral("Crear_Parametros"),
                {{QStringLiteral("inputFile"), inputFile}, {QStringLiteral("password"), password}});
  }

 private:
  QString call(const QString& operation, const QList<soap::Part>& parts) {
    return client_->call(operation, QLatin1String(kGetFirmaPortTypeNs) + u'#' + operation, parts);
  }
  std::unique_ptr<soap::SoapClient> client_;
};

}  // namespace

std::unique_ptr<IGetFirmaPortType> GetIGetFirmaPortType(bool UseWSDL, const QString& Addr) {
  const soapfirma::Direcciones defaults{qEnvironmentVariable("TRELVANO_FIRMA_MORLANEXT_WSDL"),
                                        qEnvironmentVariable("TRELVANO_FIRMA_MORLANEXT_URL")};
  return std::make_unique<GetFirmaProxy>(soapfirma::cliente(QLatin1String(kGetFirmaPortTypeNs), soap::Style::Rpc,
                                                            UseWSDL, Addr, defaults,
                                                            QStringLiteral("IGetFirmaPortTypeservice"),
                                                            QStringLiteral("IGetFirmaPortTypePort")));
}
