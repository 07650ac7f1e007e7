#pragma once
// FirmaPortType: the signing server of the local network, SOAP 1.1 document
// style in UTF-8, action "urn:" + the operation. Its namespace is the
// installation's: TRELVANO_FIRMA_CORREO_NS.

#include <QString>
#include <memory>

class FirmaPortType {
 public:
  virtual ~FirmaPortType() = default;
  // Calls raise soap::SoapFault or soap::SoapError.
  virtual QString decirHola(const QString& nombre) = 0;
  // The signed document.
  virtual QString firmarArchivo(const QString& inputFile) = 0;
};

QString FirmaPortTypeNamespace();

// With UseWSDL, Addr is the service description (service "Firma", port
// "FirmaHttpSoap11Endpoint"); without, the endpoint. An empty Addr takes the
// installation's default: TRELVANO_FIRMA_CORREO_WSDL (else "temp/correo.xml"
// in the temporary folder) or TRELVANO_FIRMA_CORREO_URL.
std::unique_ptr<FirmaPortType> GetFirmaPortType(bool UseWSDL = false, const QString& Addr = QString());
