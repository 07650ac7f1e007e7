#pragma once
// What every fuzz target needs before its first input: a Qt application on
// the offscreen platform, an in-memory registry, a private Windows and TEMP
// folder, and dialogs that stay silent (a message box per input would be all
// the run did).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Call once from LLVMFuzzerInitialize.
void inicio(int* argc, char*** argv);

// The folder of this process's own files (removed at exit).
QString carpeta();

inline QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A broken property: prints what and why, then aborts so libFuzzer keeps the input.
[[noreturn]] void falla(const char* que, const QString& detalle);

}  // namespace fuzz
