#pragma once
// IGetFirmaPortType: the maker's remote signing service, SOAP 1.1 RPC in
// namespace "urn:GetFirmaPortTypeIntf-IGetFirmaPortType", action
// "urn:GetFirmaPortTypeIntf-IGetFirmaPortType#" + the operation.

#include <QString>
#include <memory>

inline const char* const kGetFirmaPortTypeNs = "urn:GetFirmaPortTypeIntf-IGetFirmaPortType";

class IGetFirmaPortType {
 public:
  virtual ~IGetFirmaPortType() = default;
  // The signed document. Calls raise soap::SoapFault or soap::SoapError.
  virtual QString firmarArchivo(const QString& inputFile) = 0;
  virtual QString Crear_Parametros(const QString& inputFile, const QString& password) = 0;
};

// With UseWSDL, Addr is the service description (service
// "IGetFirmaPortTypeservice", port "IGetFirmaPortTypePort"); without, the
// endpoint. An empty Addr takes the installation's default from
// TRELVANO_FIRMA_MORLANEXT_WSDL or TRELVANO_FIRMA_MORLANEXT_URL.
std::unique_ptr<IGetFirmaPortType> GetIGetFirmaPortType(bool UseWSDL = false, const QString& Addr = QString());
