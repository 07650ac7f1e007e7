// The text road: a text-record file read into a document, written out as its
// CFE inside the envelope, as the send pass does before posting. Whatever the
// file holds, the reader either refuses it or fills the document, the writer
// either refuses with an "Error: ..." text or writes an envelope that is
// well-formed XML (the service must never get broken markup), posted it
// carries the very texts written, and the CFE it carries adds up (its total is
// the sum of the nets and VAT it declares) within the schema's bounds.

#include "app/LectorTexto.h"
#include "app/PasadaEnvio.h"
#include "cfe/efactura_checks.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

#include <QDomDocument>
#include <QHash>
#include <QRegularExpression>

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

// An amount as the CFE writes it ("-12.34") in cents; false when it is not so written.
bool centavos(const QString& t, qint64& c) {
  static const QRegularExpression forma(QStringLiteral("^-?\\d+\\.\\d\\d$"));
  if (!forma.match(t).hasMatch()) return false;
  bool ok = false;
  c = QString(t).remove(u'.').toLongLong(&ok);
  return ok;
}

// What a CFE written by the writer must hold whatever the file said.
void reviso_cfe(const QDomDocument& xml, const QString& tipo, const QString& texto) {
  const QDomElement cfe = xml.documentElement().firstChildElement(QStringLiteral("CFE"));
  const auto todos = [&](const char* nombre) { return cfe.elementsByTagName(QLatin1String(nombre)); };
  const auto uno = [&](const char* nombre) { return todos(nombre).at(0).toElement(); };
  const bool sinMontos = Es_eRemito(tipo) || Es_Remito_Exportacion(tipo) || Es_eResguardo(tipo);
  if (sinMontos && (!uno("MntBruto").isNull() || !uno("DscRcgGlobal").isNull() || !uno("MediosPago").isNull()))
    fuzz::falla("a delivery note or retention document carries what its schema has no place for", texto);
  if (todos("DRG_Item").count() > 20) fuzz::falla("more than 20 global discounts and surcharges", texto);
  for (int i = 0; i < todos("TpoMovDR").count(); ++i) {
    const QString mov = todos("TpoMovDR").at(i).toElement().text();
    if (mov != u"D" && mov != u"R") fuzz::falla("a movement that is neither D nor R", texto);
  }
  const QDomNodeList items = todos("Item");
  for (int i = 0; i < items.count(); ++i)
    if (items.at(i).toElement().elementsByTagName(QStringLiteral("RetencPercep")).count() > 5)
      fuzz::falla("more than 5 retentions on a line", texto);
  const QDomElement total = uno("MntTotal");
  if (total.isNull()) return;
  qint64 declarado = 0, suma = 0;
  if (!centavos(total.text(), declarado) || declarado < 0) fuzz::falla("a total that is not a sum of amounts", texto);
  for (const char* n : {"MntNoGrv", "MntExpoyAsim", "MntIVaenSusp", "MntNetoIvaTasaMin", "MntNetoIVATasaBasica",
                        "MntIVATasaMin", "MntIVATasaBasica"}) {
    const QDomElement e = uno(n);
    qint64 c = 0;
    if (e.isNull()) continue;
    if (!centavos(e.text(), c) || c <= 0) fuzz::falla("a total declared that is not above zero", texto);
    suma += c;
  }
  if (suma != declarado) fuzz::falla("MntTotal is not the sum of the totals the CFE declares", texto);
  qint64 pagar = 0, noFacturable = 0;
  if (!uno("MontoNF").isNull() && !centavos(uno("MontoNF").text(), noFacturable))
    fuzz::falla("MontoNF is not an amount", texto);
  if (!centavos(uno("MntPagar").text(), pagar) || pagar != declarado + noFacturable)
    fuzz::falla("MntPagar is not MntTotal and MontoNF", texto);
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
  if (!lector.cargo_registros(lineas).ok()) return 0;  // a record or value the document cannot hold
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
  reviso_cfe(xml, doc.TipoCFE, l.join(u'\n'));
  return 0;
}
