#include "cfe/cfe.h"

#include "common/SoapClient.h"

namespace {

const QString kNamespace = QStringLiteral("urn:CFEIntf-ICFE");

class TICFE : public ICFE {
 public:
  explicit TICFE(const QString& baseUrl) : fCliente(kNamespace, soap::Style::Rpc) {
    fCliente.useWsdl(baseUrl + QStringLiteral("/cfe.exe?wsdl"), QStringLiteral("ICFEservice"),
                     QStringLiteral("ICFEPort"));
  }

  QString EnvioCFE(const QString& Cfe, const QString& UUID, const QString& adenda) override {
    return fCliente.call(QStringLiteral("EnvioCFE"), kNamespace + QStringLiteral("#EnvioCFE"),
                         {{QStringLiteral("Cfe"), Cfe}, {QStringLiteral("UUID"), UUID}, {QStringLiteral("adenda"), adenda}});
  }

  soap::SoapClient& cliente() { return fCliente; }

 private:
  soap::SoapClient fCliente;
};

}  // namespace

std::unique_ptr<ICFE> GetICFE(const QString& baseUrl, soap::SoapClient** cliente) {
  auto port = std::make_unique<TICFE>(baseUrl);
  if (cliente) *cliente = &port->cliente();
  return port;
}
