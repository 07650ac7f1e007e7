#pragma once
// A document (of the given kind) with calculators of its own, as the send pass
// gives every document one. The document points at its calculators, so the
// three stay together and are not copied.

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_documento.h"

struct DocumentoConCalculos {
  TCalculosDocumento plano;
  TCalculosDocumentoTrelvano calc;
  _EDocumento doc;

  DocumentoConCalculos() { doc.setCalculos(&plano, &calc); }
  explicit DocumentoConCalculos(const char* tipo) : DocumentoConCalculos() { doc.TipoCFE = tipo; }
  DocumentoConCalculos(const DocumentoConCalculos&) = delete;
  DocumentoConCalculos& operator=(const DocumentoConCalculos&) = delete;
};
