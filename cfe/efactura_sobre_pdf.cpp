// The envelope's printed CFE, made where only the report headers are seen.

#include "reports/PdfEFact.h"

#include <memory>

std::shared_ptr<_PdfEFact> nuevo_PdfEFact() { return std::make_shared<_PdfEFact>(); }
