// The PDF reader of the report tests, built into this binary too: the print
// data tests read their PDFs back the same way.
#include "reports/PdfProbe.cpp"
