// The XML road's reading of an input file: the file parsed, its CFE taken as
// the file writes it (what is posted), that text parsed again, checked for
// amounts its document would carry as others, and read into a document of
// the envelope. Whatever the file holds, this ends in a document, no
// document, or a refusal the send pass reports; what is posted always reads
// alone as the same element; and a CFE refused for an amount is never read
// as accepted.

#include "cfe/efactura_add_cfe.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/LecturaXml.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

#include <QDomDocument>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file's text as the road reads it; bytes that are not text in the
  // encoding their mark names are set aside.
  const std::optional<QString> archivo = Texto_Archivo_Xml(fuzz::bytes(data, size));
  if (!archivo) return 0;
  const QString texto = platform::splitLines(*archivo).join(u'\n');
  // The road sets a file past the bounds aside before any tree is built.
  if (!Excede_Xml(texto).isEmpty()) return 0;
  QDomDocument xml;
  if (!xml.setContent(texto)) return 0;
  const TCfeDeEntrada leido = Cfe_De_Entrada(texto);
  if (!leido.Error.isEmpty() || leido.Cfe.isEmpty()) return 0;  // set aside, nothing posted

  QDomDocument enviado;
  QString error;
  if (!enviado.setContent(leido.Cfe, &error)) fuzz::falla("el CFE enviado no se lee solo", error);
  if (UpperAscii(Quito_Prefijo(enviado.documentElement().tagName())) != QLatin1String("CFE"))
    fuzz::falla("lo enviado no es un CFE", enviado.documentElement().tagName());
  // An amount the document would carry as another: set aside unposted.
  const QString fuera = Monto_Fuera_De_Rango(enviado.documentElement());
  _ESobre sobre;
  sobre.Rut_Emisor = QStringLiteral("219999830019");
  try {
    sobre.Add_CFE(QString(), enviado.documentElement());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;  // the send pass sets the file aside with the message
  }
  // Read on the receiving side, the same CFE is rejected for its format.
  if (!fuera.isEmpty() && (sobre.Count() != 1 || sobre.get_item(0).ErrorDoc != u"E05"))
    fuzz::falla("a CFE whose amount its document cannot hold is read as accepted", fuera);
  return 0;
}
