#include "cfe/efactura_b2b.h"

#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/LecturaXml.h"
#include "common/x509signer.h"

#include <QDomDocument>
#include <QHash>
#include <QTextStream>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kAceptado = QStringLiteral("AE");

// Element texts from the other company go in escaped: they never leave
// their element.
QString elemento(const char* nombre, const QString& valor) {
  const QString n = QLatin1String(nombre);
  return u'<' + n + u'>' + Escapo_Xml(valor, 0) + QStringLiteral("</") + n + u'>';
}
QString elemento(const char* nombre, int valor) { return elemento(nombre, QString::number(valor)); }

QString sin_saltos(QString s) {
  s.remove(u'\r');
  s.remove(u'\n');
  return s;
}

QString nombre_local(const QDomNode& n) { return Quito_Prefijo(n.nodeName()); }

// The file-name part of a path written with either separator.
QString nombre_archivo(const QString& ruta) {
  const qsizetype corte = std::max(ruta.lastIndexOf(u'/'), ruta.lastIndexOf(u'\\'));
  return ruta.mid(corte + 1);
}

QString texto_nodo(const QDomNode& n) {
  QString s;
  QTextStream out(&s);
  n.save(out, -1);
  return s;
}

void rechazo(_EDocumento& d) {
  d.ErrorDoc = QStringLiteral("E05");
  d.EstadoDoc = d.TipoCFE > u"200" ? QStringLiteral("CE") : QStringLiteral("BE");
}

// Reads one CFE. One that raises, or that yields no document, is still
// answered: as a document rejected for its format.
void agrego_cfe(_ESobre& Sobre, const QDomElement& cfe) {
  const int antes = Sobre.Count();
  try {
    Sobre.Add_CFE(texto_nodo(cfe), cfe);
    if (Sobre.Count() > antes) return;
  } catch (const ECfeError&) {
    if (Sobre.Count() > antes) {
      rechazo(Sobre.get_item(Sobre.Count() - 1));
      return;
    }
  }
  rechazo(Sobre.add());
}

QString tmst(const _ESobre& Sobre) {
  const QDateTime ahora = Sobre.Reloj ? Sobre.Reloj() : QDateTime::currentDateTime();
  return ahora.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// The lines both headers share, up to IDReceptor.
QStringList cabecera(_ESobre& Sobre, int id_emisor) {
  if (id_emisor != 0)
    Sobre.id = id_emisor;
  else
    Sobre.Doy_Id_Emisor();
  const QString idTexto = QString::number(Sobre.id);
  return {QStringLiteral("<Caratula>"),
          elemento("RUCReceptor", Sobre.Rut_Receptor),
          elemento("RUCEmisor", Sobre.Rut_Emisor),
          elemento("IDRespuesta", idTexto),
          elemento("NomArch", Sobre.NomArch),
          elemento("FecHRecibido", Sobre.FechaRecibido),
          elemento("IDEmisor", Sobre.idReceptor),
          elemento("IDReceptor", idTexto)};
}

int cuento(const _ESobre& Sobre, bool contingencia, bool aceptados) {
  int n = 0;
  for (int i = 0; i < Sobre.Count(); ++i) {
    const _EDocumento& d = Sobre.get_item(i);
    const bool enRango = contingencia ? d.TipoCFE > u"200" : d.TipoCFE < u"200";
    if (enRango && (d.EstadoDoc == kAceptado) == aceptados) ++n;
  }
  return n;
}

QString abro_ack(const char* raiz) {
  return u'<' + QLatin1String(raiz) + QStringLiteral(" xmlns=\"") + QLatin1String(kNamespaceCfe) +
         QStringLiteral("\" version=\"1.0\">");
}

QString firmo(const QStringList& lineas, TX509Signer& Signer) {
  QDomDocument xml;
  QString error;
  int linea = 0;
  int columna = 0;
  if (!xml.setContent(sin_saltos(lineas.join(kCrLf)), &error, &linea, &columna))
    throw ECfeError(QStringLiteral("%1 (línea %2, columna %3)").arg(error).arg(linea).arg(columna));
  return Signer.SignXmlEFact(xml);
}

}  // namespace

void Cargar_Sobre(_ESobre& Sobre, const QString& Sob, const QString& Archivo) {
  Sobre.NomArch = nombre_archivo(Archivo);
  // The header data of an earlier envelope never decide this one.
  const auto sin_cabecera = [&Sobre] {
    Sobre.Rut_Emisor.clear();
    Sobre.Rut_Receptor_Sobre.clear();
    Sobre.idReceptor.clear();
    Sobre.FechaRecibido.clear();
    Sobre.CantCfeReportados = 0;
    Sobre.EstadoSobre = QStringLiteral("AS");
    Sobre.ErrorSobre.clear();
  };
  const auto rechazo_sobre = [&Sobre](const char* codigo) {
    Sobre.EstadoSobre = QStringLiteral("BS");
    Sobre.ErrorSobre = QLatin1String(codigo);
  };
  if (Sob.size() > kMaxLargoSobreEntreEmpresas) {
    sin_cabecera();
    return rechazo_sobre("S07");
  }

  QString texto = Sob;
  texto.remove(u'\r');
  texto.remove(u'\n');
  texto.remove(u'\t');
  // Checked before any tree is built: a deep text takes the parser, on the
  // window's thread, for minutes.
  if (const QString motivo = Excede_Xml(texto); !motivo.isEmpty())
    throw ECfeError(QStringLiteral("El sobre recibido ") + motivo);

  QDomDocument xml;
  QString error;
  int linea = 0;
  int columna = 0;
  if (!xml.setContent(texto, &error, &linea, &columna))
    throw ECfeError(QStringLiteral("El sobre recibido no es XML: %1 (línea %2, columna %3)")
                        .arg(error)
                        .arg(linea)
                        .arg(columna));
  sin_cabecera();

  const QDomElement raiz = xml.documentElement();
  if (UpperAscii(nombre_local(raiz)) != QLatin1String(kRaizSobreEntreEmpresas)) return rechazo_sobre("S01");

  QDomElement caratula;
  for (QDomElement e = raiz.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (nombre_local(e) == u"Caratula") caratula = e;
  if (caratula.isNull()) return rechazo_sobre("S04");
  Sobre.Rut_Emisor = Doy_Valor_Nodo_Str(caratula, QStringLiteral("RUCEmisor"));
  Sobre.Rut_Receptor_Sobre = Doy_Valor_Nodo_Str(caratula, QStringLiteral("RutReceptor"));
  Sobre.idReceptor = Doy_Valor_Nodo_Str(caratula, QStringLiteral("Idemisor"));
  Sobre.FechaRecibido = Doy_Valor_Nodo_Str(caratula, QStringLiteral("Fecha"));
  Sobre.CantCfeReportados = Doy_Valor_Nodo_Int(caratula, QStringLiteral("CantCFE"));

  if (!Sobre.Rut_Receptor.isEmpty() && Sobre.Rut_Receptor != Sobre.Rut_Receptor_Sobre) rechazo_sobre("S02");

  QList<QDomElement> cfes;
  for (QDomElement e = raiz.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString nombre = nombre_local(e);
    if (nombre == u"CFE") cfes << e;
    // The addendum wraps its CFE, the first element inside it.
    if (nombre == u"CFE_Adenda" && !e.firstChildElement().isNull()) cfes << e.firstChildElement();
  }
  if (cfes.size() != Sobre.CantCfeReportados) rechazo_sobre("S05");
  if (Sobre.EstadoSobre != u"AS") return;

  for (const QDomElement& cfe : cfes) agrego_cfe(Sobre, cfe);
}

QString Xml_Caratula_ACK(_ESobre& Sobre, const TX509Certificate* /*Cert*/, int id_emisor) {
  QStringList l = cabecera(Sobre, id_emisor);
  l << elemento("CantidadCFE", Sobre.CantCfeReportados) << elemento("Tmst", tmst(Sobre))
    << QStringLiteral("</Caratula>");
  return Trim(l.join(kCrLf));
}

QString Xml_Caratula_ACKCFE(_ESobre& Sobre, const TX509Certificate* /*Cert*/, int id_emisor) {
  QStringList l = cabecera(Sobre, id_emisor);
  l << elemento("CantenSobre", Sobre.CantCfeReportados) << elemento("CantResponden", Sobre.CantCfeReportados)
    << elemento("CantCFEAceptados", doy_cant_cfe_aceptados(Sobre))
    << elemento("CantCFERechazados", doy_cant_cfe_rechazados(Sobre))
    << elemento("CantCFCAceptados", doy_cant_cfc_aceptados(Sobre))
    << elemento("CantCFCObservados", doy_cant_cfc_observados(Sobre))
    << elemento("CantOtrosRechazados", doy_cant_otros_rechazados(Sobre)) << elemento("Tmst", tmst(Sobre))
    << QStringLiteral("</Caratula>");
  return Trim(l.join(kCrLf));
}

QString Respuesta_Sobre(_ESobre& Sobre, const TX509Certificate* Cert, TX509Signer& Signer) {
  QStringList l{abro_ack("ACKSobre"), Xml_Caratula_ACK(Sobre, Cert, 0), QStringLiteral("<Detalle>"),
                elemento("Estado", Sobre.EstadoSobre)};
  if (Sobre.EstadoSobre == u"BS") {
    l << QStringLiteral("<MotivosRechazo>") << elemento("Motivo", Sobre.ErrorSobre);
    const QString glosa = doy_glosa_rechazo(Sobre.ErrorSobre);
    if (!glosa.isEmpty()) l << elemento("Glosa", glosa);
    l << QStringLiteral("</MotivosRechazo>");
  }
  l << QStringLiteral("</Detalle>") << QStringLiteral("</ACKSobre>");
  return firmo(l, Signer);
}

QString Respuesta_CFES(_ESobre& Sobre, const TX509Certificate* Cert, TX509Signer& Signer) {
  QStringList l{abro_ack("ACKCFE"), Xml_Caratula_ACKCFE(Sobre, Cert, 0)};
  for (int i = 0; i < Sobre.Count(); ++i) {
    const _EDocumento& d = Sobre.get_item(i);
    l << QStringLiteral("<ACKCFE_Det>") << elemento("Nro_ordinal", i + 1) << elemento("TipoCFE", d.TipoCFE)
      << elemento("Serie", d.Serie) << elemento("NroCFE", d.Numero)
      << elemento("FechaCFE", d.fecha.toString(QStringLiteral("yyyy-MM-dd"))) << elemento("TmstCFE", d.TmstFirma)
      << elemento("Estado", d.EstadoDoc);
    if (d.EstadoDoc != kAceptado)
      l << QStringLiteral("<MotivosRechazoCF>") << elemento("Motivo", d.ErrorDoc)
        << elemento("Glosa", doy_glosa_rechazo(d.ErrorDoc)) << QStringLiteral("</MotivosRechazoCF>");
    l << QStringLiteral("</ACKCFE_Det>");
  }
  l << QStringLiteral("</ACKCFE>");
  return firmo(l, Signer);
}

QString doy_glosa_rechazo(const QString& codigo) {
  static const QHash<QString, QString> kGlosas = {
      {QStringLiteral("R01"), QStringLiteral("Formato del archivo no es el indicado")},
      {QStringLiteral("R02"), QStringLiteral("No coincide RUC en Reporte, Certificado o envío")},
      {QStringLiteral("R03"), QStringLiteral("Firma o Certificado electrónicos no son válidos")},
      {QStringLiteral("R04"), QStringLiteral("No cumple validaciones según Formato de Reporte")},
      {QStringLiteral("R05"), QStringLiteral("La secuencia indicada en el reporte no es correcta")},
      {QStringLiteral("S01"), QStringLiteral("Formato del archivo no es el indicado")},
      {QStringLiteral("S02"), QStringLiteral("No coincide RUC de Sobre, Certificado, envío o CFE")},
      {QStringLiteral("S03"), QStringLiteral("Certificado electrónico no es válido")},
      {QStringLiteral("S04"), QStringLiteral("No cumple validaciones según Formato de sobre")},
      {QStringLiteral("S05"), QStringLiteral("No coinciden cantidad CFE de carátula y contenido")},
      {QStringLiteral("S06"), QStringLiteral("No coinciden certificado de sobre y comprobantes")},
      {QStringLiteral("S07"), QStringLiteral("Sobre enviado supera el tamaño máximo admitido")},
      {QStringLiteral("E01"), QStringLiteral("Tipo y Nº de CFE ya fue reportado como anulado")},
      {QStringLiteral("E02"), QStringLiteral("Tipo y Nº de CFE ya existe en los registros")},
      {QStringLiteral("E03"), QStringLiteral("Tipo y Nº de CFE no se corresponden con el CAE")},
      {QStringLiteral("E04"), QStringLiteral("Firma electrónica no es válida")},
      {QStringLiteral("E05"), QStringLiteral("No cumple validaciones de Formato comprobantes")},
      {QStringLiteral("E07"), QStringLiteral("Fecha Firma de CFE no se corresponde con fecha CAE")},
      {QStringLiteral("E20"), QStringLiteral("Orden de compra vencida")},
      {QStringLiteral("E21"), QStringLiteral("Mercadería en mal estado")},
      {QStringLiteral("E22"), QStringLiteral("Proveedor inhabilitado por organismo de contralor")},
      {QStringLiteral("E23"), QStringLiteral("Contraprestación no recibida")},
      {QStringLiteral("E24"), QStringLiteral("Diferencia precios y/o descuentos")},
      {QStringLiteral("E25"), QStringLiteral("Factura con error cálculos")},
      {QStringLiteral("E26"), QStringLiteral("Diferencia con plazos")},
      {QStringLiteral("E30"), QStringLiteral("Varios")},
      {QStringLiteral("C02"), QStringLiteral("Tipo y Nº de CFC ya existe en los registros")},
      {QStringLiteral("C03"), QStringLiteral("Nº de CFC no fue autorizado según registros")},
      {QStringLiteral("C04"), QStringLiteral("Firma electrónica no es válida")},
      {QStringLiteral("C05"), QStringLiteral("No cumple validaciones de Formato comprobantes")},
  };
  return kGlosas.value(codigo);
}

int doy_cant_cfe_aceptados(const _ESobre& Sobre) { return cuento(Sobre, false, true); }
int doy_cant_cfe_rechazados(const _ESobre& Sobre) { return cuento(Sobre, false, false); }
int doy_cant_cfc_aceptados(const _ESobre& Sobre) { return cuento(Sobre, true, true); }
int doy_cant_cfc_observados(const _ESobre& Sobre) { return cuento(Sobre, true, false); }
int doy_cant_otros_rechazados(const _ESobre& /*Sobre*/) { return 0; }
