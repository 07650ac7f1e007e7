// The text road: a text-record file read into a document, written out as its
// CFE inside the envelope, as the send pass does before posting. Whatever the
// file holds, the reader either raises its list error or fills the document,
// the writer either refuses with an "Error: ..." text or writes an envelope
// that is well-formed XML (the service must never get broken markup), and
// posted it carries the very texts written.

#include "app/LectorTexto.h"
#include "app/PasadaEnvio.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

#include <QDomDocument>
#include <QHash>

namespace {

TServiciosXmlEFactura gServicios;

QString tagDe(const QString& tipo) {
  static const QHash<QString, QString> tags = {
      {"101", "eTck"},      {"102", "eTck"},      {"103", "eTck"},     {"111", "eFact"},   {"112", "eFact"},
      {"113", "eFact"},     {"121", "eFact_Exp"}, {"122", "eFact_Exp"}, {"123", "eFact_Exp"}, {"124", "eRem_Exp"},
      {"131", "eTck"},      {"132", "eTck"},      {"133", "eTck"},     {"141", "eFact"},   {"142", "eFact"},
      {"143", "eFact"},     {"181", "eRem"},      {"182", "eResg"},    {"281", "eRem"}};
  return tags.value(tipo);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  gServicios.monto_minimo_pesos = [](const QDate&) { return 5000.0; };
  gServicios.doy_Tag = [](const QString& tipo) { return tagDe(tipo); };
  gServicios.reloj = [] { return QDateTime(QDate(2024, 5, 10), QTime(14, 5, 9)); };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList lineas = platform::splitLines(platform::decodeText(fuzz::bytes(data, size)));
  if (lineas.size() > kMaxLineasArchivo) return 0;  // set aside unread
  _ESobre sobre;
  sobre.Reloj = [] { return QDateTime(QDate(2024, 5, 10), QTime(14, 5, 9)); };
  _EDocumento& doc = sobre.add();
  doc.inicializo();
  TLectorTexto lector(doc, [&sobre](const QString& rut) { sobre.Rut_Emisor = rut; });
  try {
    lector.cargo_registros(lineas);
  } catch (const EListError&) {
    return 0;  // a Z record naming a line not read: the file is set aside
  }
  if (!lector.Error.isEmpty()) return 0;  // a value the document cannot hold
  doc.Tasa_basica_iva = Fixed4::fromRaw(220000);
  doc.Tasa_minima_iva = Fixed4::fromRaw(100000);

  QStringList l;
  l << QStringLiteral("<?xml version = \"1.0\" encoding = \"utf-8\"?>");
  l << QStringLiteral("<EnvioCFE xmlns=\"") + QLatin1String(kNamespaceCfe) + QStringLiteral("\" version=\"1.0\">");
  l << sobre.Xml_Caratula(nullptr, 1, false);
  QString cfe;
  try {
    cfe = doc.Xml_EFactura(nullptr, false, false, true, &gServicios);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;  // the send pass sets the file aside with the message
  }
  if (cfe.startsWith(u'E')) return 0;  // "Error: ...": the file is set aside
  l << cfe << QStringLiteral("</EnvioCFE>");

  QDomDocument xml;
  QString error;
  int linea = 0, columna = 0;
  if (!xml.setContent(l.join(u'\n'), &error, &linea, &columna))
    fuzz::falla("the envelope written is not well-formed XML",
                error + QStringLiteral(" at %1:%2\n").arg(linea).arg(columna) + l.join(u'\n'));

  // What is posted, read by the service one character per byte, says what
  // was written: the texts the PDF prints.
  QDomDocument posteado;
  const QString bytes = QString::fromLatin1(QByteArray::fromBase64(_ESobre::CodificoSobre(l)));
  if (!posteado.setContent(bytes, &error, &linea, &columna))
    fuzz::falla("the envelope posted is not well-formed XML",
                error + QStringLiteral(" at %1:%2\n").arg(linea).arg(columna) + bytes);
  if (posteado.documentElement().text() != xml.documentElement().text())
    fuzz::falla("the envelope posted does not carry the texts written", l.join(u'\n'));
  return 0;
}
