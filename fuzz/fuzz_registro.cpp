// The ".reg" settings file: whatever a person left in it, the registry either
// reads it or raises its own error. What it reads, it writes back in a form it
// reads again to the same content (every change rewrites the file, so a value
// that did not survive would be lost at the next start).

#include "fuzz/FuzzSupport.h"
#include "platform/Registry.h"

#include <QFile>

namespace {

QString gArchivo;

// Every value read back through the typed readers.
void leoTodo(const platform::Registry& r, const QString& clave, platform::RegRoot raiz) {
  for (const QString& nombre : r.valueNames(clave, raiz)) {
    if (r.valueType(clave, nombre, raiz) == platform::RegType::Integer) (void)r.readInteger(clave, nombre, raiz);
    else if (r.valueType(clave, nombre, raiz) == platform::RegType::String) (void)r.readString(clave, nombre, raiz);
  }
  for (const QString& sub : r.subKeys(clave, raiz)) leoTodo(r, clave.isEmpty() ? sub : clave + u'\\' + sub, raiz);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  gArchivo = fuzz::carpeta() + QStringLiteral("/entrada.reg");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    QFile f(gArchivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(fuzz::bytes(data, size)) != qint64(size))
      fuzz::falla("cannot write the input file", f.errorString());
  }
  try {
    platform::Registry r(gArchivo);
    for (const auto raiz : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) leoTodo(r, QString(), raiz);
    const QString escrito = r.exportText();
    platform::Registry otra;
    otra.importText(escrito);
    if (otra.exportText() != escrito)
      fuzz::falla("the registry does not read back what it wrote",
                  escrito + QStringLiteral("\n---- read back as ----\n") + otra.exportText());
  } catch (const platform::RegistryError&) {
  }
  return 0;
}
