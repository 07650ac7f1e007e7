// The ".reg" settings file: whatever a person left in it, the registry either
// reads it or raises its own error. What it reads, it writes back in a form it
// reads again to the same content (every change rewrites the file, so a value
// that did not survive would be lost at the next start). It reads the file in
// the encoding it was written in, and a write of one value through the file
// leaves every other value reading back as it did.

#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <QFile>
#include <QMap>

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

// Names as the registry compares them: the ASCII letters folded.
QString plegado(QString s) {
  for (QChar& c : s)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return s;
}

// Every value as the typed reads see it, by its full name.
void anoto(const platform::Registry& r, const QString& clave, platform::RegRoot raiz, QMap<QString, QString>& valores) {
  for (const QString& nombre : r.valueNames(clave, raiz)) {
    const QString id = QString::number(int(raiz)) + u'\\' + plegado(clave + u'\\' + nombre);
    switch (r.valueType(clave, nombre, raiz)) {
      case platform::RegType::Integer: valores[id] = QString::number(r.readInteger(clave, nombre, raiz)); break;
      case platform::RegType::String: valores[id] = QStringLiteral("sz:") + r.readString(clave, nombre, raiz); break;
      default: valores[id] = QStringLiteral("bytes");
    }
  }
  for (const QString& sub : r.subKeys(clave, raiz))
    anoto(r, clave.isEmpty() ? sub : clave + u'\\' + sub, raiz, valores);
}

QMap<QString, QString> valores(const platform::Registry& r) {
  QMap<QString, QString> v;
  for (const auto raiz : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine})
    anoto(r, QString(), raiz, v);
  return v;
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
  // What the settings file holds is what its bytes say: read in the
  // encoding they were written in, they encode back to themselves.
  const QByteArray entrada = fuzz::bytes(data, size);
  if (const platform::DecodedText d = platform::decodeAsWritten(entrada);
      d.exact && platform::encodeAs(d.text, d.encoding) != entrada)
    fuzz::falla("the file is not read as it was written", QString::fromLatin1(entrada.toHex(' ')));
  try {
    platform::Registry r(gArchivo);
    for (const auto raiz : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) leoTodo(r, QString(), raiz);
    const QString escrito = r.exportText();
    platform::Registry otra;
    otra.importText(escrito);
    if (otra.exportText() != escrito)
      fuzz::falla("the registry does not read back what it wrote",
                  escrito + QStringLiteral("\n---- read back as ----\n") + otra.exportText());

    // A text no single-byte code page holds, in a key of its own.
    const QString clave = QStringLiteral("Software\\Fuzz");
    const QString nuevo = QStringLiteral("Nuevo");
    QMap<QString, QString> antes = valores(r);
    if (r.writeString(clave, nuevo, QString::fromUtf8("año € \u4e2d\u6587"))) {
      QMap<QString, QString> despues = valores(platform::Registry(gArchivo));
      const QString id = QStringLiteral("0\\") + plegado(clave + u'\\' + nuevo);
      antes.remove(id);
      despues.remove(id);
      if (despues != antes) {
        QFile f(gArchivo);
        (void)f.open(QIODevice::ReadOnly);
        fuzz::falla("a write changed values it did not set",
                    escrito + QStringLiteral("\n---- the file after the write ----\n") +
                        QString::fromLatin1(f.readAll().toHex(' ')));
      }
    }
  } catch (const platform::RegistryError&) {
  }
  return 0;
}
