#pragma once
// The e-invoicing service's SOAP port `ICFE`: one RPC operation, EnvioCFE,
// in the namespace "urn:CFEIntf-ICFE". The endpoint is the one the service
// description at the base URL + "/cfe.exe?wsdl" names.

#include <QString>
#include <memory>

namespace soap {
class SoapClient;
}

class ICFE {
 public:
  virtual ~ICFE() = default;
  // The answer XML of the service. Raises soap::SoapFault for a SOAP fault and
  // soap::SoapError when no answer came (an http::HttpError whose notSent()
  // says the call never left). The call goes on a connection of its own and
  // is never sent twice.
  virtual QString EnvioCFE(const QString& Cfe, const QString& UUID, const QString& adenda) = 0;
};

// The port of the service at baseUrl (no trailing "/"). `cliente`, when
// given, receives the SOAP client so the caller can set its time-outs.
std::unique_ptr<ICFE> GetICFE(const QString& baseUrl, soap::SoapClient** cliente = nullptr);
