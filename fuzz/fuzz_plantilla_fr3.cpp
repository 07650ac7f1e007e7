// The ".fr3" template reader: a template either reads, or raises the
// engine's template error (the print step reports it). Nothing else may
// escape it.

#include "fuzz/FuzzSupport.h"
#include "reports/engine/FrTemplate.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)fr::Template::fromBytes(fuzz::bytes(data, size));
  } catch (const fr::Error&) {
  }
  return 0;
}
