// The service's answer read into the envelope's documents, and the
// registration of those it names: the rows go to the envelope's register
// (efactura_registro.*), then each document to its PDF step
// (efactura_paso_pdf.*).

#include "cfe/efactura_sobre.h"

#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/LecturaXml.h"

#include <QDomDocument>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// A whole number of the answer beyond the 32-bit range, which the reader
// gives as 0 like no number at all: a 0 read from digits that are not all
// zeros can only come from there.
bool fueraDeRango(const QDomNode& e, const QString& nombre) {
  if (Doy_Valor_Nodo_Int(e, nombre) != 0) return false;
  const QString t = Limpio_Texto_Xml(Doy_Valor_Nodo_Str(e, nombre), 0);
  const qsizetype n = t.size();
  qsizetype i = 0;
  while (i < n && t[i] == u' ') ++i;
  if (i < n && (t[i] == u'-' || t[i] == u'+')) ++i;
  bool hexadecimal = false;
  if (i < n && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
    hexadecimal = true;
    ++i;
  } else if (i + 1 < n && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    hexadecimal = true;
    i += 2;
  }
  for (; i < n; ++i) {
    const char16_t c = t[i].unicode();
    const bool cifra =
        (c >= u'0' && c <= u'9') || (hexadecimal && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    if (!cifra) return false;
    if (c != u'0') return true;
  }
  return false;
}

// A whole number of the answer as written: an optional sign and decimal
// digits within the 32-bit range; nothing for anything else, an empty or
// missing one included.
std::optional<int> entero(const QDomNode& e, const QString& nombre) {
  const QString t = Limpio_Texto_Xml(Doy_Valor_Nodo_Str(e, nombre), 0);
  bool ok = false;
  const int n = t.toInt(&ok, 10);
  if (!ok || t.isEmpty() || t.front().isSpace() || t.back().isSpace()) return std::nullopt;
  return n;
}

bool soloCifras(const QString& t) {
  return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Why an entry's CAE data cannot be taken; empty when they can, or when the
// entry has none and the document a CAE of its own (`conCae`: one the road
// gave it, or its registration holds).
QString problemaCae(const QDomElement& e, const std::function<bool()>& conCae) {
  const QString caeId = Doy_Valor_Nodo_Str(e, QStringLiteral("CaeID"));
  if (caeId.isEmpty()) return conCae() ? QString() : QStringLiteral("sin CaeID");
  if (!soloCifras(caeId)) return QStringLiteral("CaeID no es un numero: ") + caeId.left(40);
  for (const QString& nombre : {QStringLiteral("CaeDesde"), QStringLiteral("CaeHasta")})
    if (!entero(e, nombre))
      return nombre + QStringLiteral(" no es un numero entero de 32 bits: \"") +
             Doy_Valor_Nodo_Str(e, nombre).left(40) + u'"';
  return {};
}

}  // namespace

bool _ESobre::Rechaza(const QDomElement& raiz) {
  if (Doy_Valor_Nodo_Str(raiz, QStringLiteral("ErrorCode")).isEmpty()) return false;
  const std::optional<int> codigo = entero(raiz, QStringLiteral("ErrorCode"));
  return !codigo || *codigo != 0;
}

QString _ESobre::Describo_Entrada(const QDomElement& e, bool conQr) {
  const auto v = [&e](const char* nombre) { return Doy_Valor_Nodo_Str(e, QLatin1String(nombre)); };
  QString linea = QStringLiteral("tipo %1 serie %2 numero %3, codigo de seguridad %4, CAE %5 (%6 a %7, vence %8), %9")
                      .arg(v("TipoDoc"), v("SerieDoc"), v("NumeroDoc"), v("CodigoSeguridad"), v("CaeID"), v("CaeDesde"),
                           v("CaeHasta"), v("CaeVenc"), v("Link"));
  if (conQr) linea += QStringLiteral(", QR ") + v("QR");
  return linea;
}

QStringList Autorizaciones(const QString& respuesta, bool conQr) {
  QDomDocument xml;
  if (!Leo_Xml(xml, respuesta)) return {};
  QStringList lineas;
  const QDomElement docs = xml.documentElement().firstChildElement(QStringLiteral("Docs"));
  for (QDomElement e = docs.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    lineas << _ESobre::Describo_Entrada(e, conQr);
  return lineas;
}

void _ESobre::proceso_respuesta(const QString& s, bool abrir_pdf, bool ajustarAdenda) {
  NoRespondidos.clear();
  EntradasAjenas.clear();
  Avisos.clear();
  SinCae.clear();
  SinNumero.clear();
  UltimaRespuesta = {};
  if (!cons) return;
  if (const QString motivo = Excede_Xml(s); !motivo.isEmpty())
    throw ECfeError(QStringLiteral("La respuesta del servicio ") + motivo);
  QDomDocument xml;
  QString error;
  int linea = 0;
  int columna = 0;
  if (!xml.setContent(s, &error, &linea, &columna))
    throw ECfeError(error + QStringLiteral(" (linea %1, columna %2)").arg(linea).arg(columna));
  const QDomElement raiz = xml.documentElement();
  const QDomElement docs = raiz.firstChildElement(QStringLiteral("Docs"));
  UltimaRespuesta.Leida = true;
  UltimaRespuesta.ConDocs = !docs.isNull();
  UltimaRespuesta.ErrorCode = Doy_Valor_Nodo_Int(raiz, QStringLiteral("ErrorCode"));
  UltimaRespuesta.ErrorMessage = Doy_Valor_Nodo_Str(raiz, QStringLiteral("ErrorMessage"));
  UltimaRespuesta.Rechazo = Rechaza(raiz);
  if (docs.isNull()) {
    if (UltimaRespuesta.Rechazo) Mensaje_Error(QStringLiteral("Error ws: ") + UltimaRespuesta.ErrorMessage);
    return;
  }
  QList<_EDocumento*> respondidos;
  // Named without the authorisation data they need: neither registered nor
  // printed.
  QList<_EDocumento*> sinCae;
  // A document sent without a number of that kind and series, which an entry
  // would number.
  const auto sinNumerar = [this](const QString& tipo, const QString& serie) {
    _EDocumento* doc = nullptr;
    for (_EDocumento& d : fDocumentos)
      if (d.Numero == 0 && Clave_TipoCFE(d.TipoCFE) == Clave_TipoCFE(tipo) && (d.Serie == serie || d.Serie.isEmpty()))
        doc = &d;
    return doc;
  };
  for (QDomElement e = docs.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const int numero = Doy_Valor_Nodo_Int(e, QStringLiteral("NumeroDoc"));
    const QString serie = Doy_Valor_Nodo_Str(e, QStringLiteral("SerieDoc"));
    const QString tipo = Doy_Valor_Nodo_Str(e, QStringLiteral("TipoDoc"));
    // A document sent without a number takes the one the service gave it,
    // only a whole number above 0 as written: under 0, or a number read out
    // of something else, it would take another document's row and PDF.
    if (const std::optional<int> escrito = entero(e, QStringLiteral("NumeroDoc")); !escrito || *escrito <= 0) {
      if (_EDocumento* doc = sinNumerar(tipo, serie)) {
        const QString texto = Doy_Valor_Nodo_Str(e, QStringLiteral("NumeroDoc"));
        SinNumero << Describo_Entrada(e, true) + QStringLiteral(" (") +
                         (texto.isEmpty()
                              ? QStringLiteral("sin NumeroDoc")
                              : QStringLiteral("NumeroDoc no es un numero de documento: \"") + texto.left(40) + u'"') +
                         u')';
        if (!sinCae.contains(doc)) sinCae << doc;
        continue;
      }
    }
    // No document's number: it must not pass for a document not numbered yet.
    if (fueraDeRango(e, QStringLiteral("NumeroDoc"))) {
      EntradasAjenas << QStringLiteral("tipo %1 serie %2 numero %3")
                            .arg(tipo, serie, Doy_Valor_Nodo_Str(e, QStringLiteral("NumeroDoc")).left(40));
      continue;
    }
    _EDocumento* doc = busco_documento(tipo, serie, numero);
    if (!doc) {
      EntradasAjenas << Describo_Documento(tipo, serie, numero);
      continue;
    }
    // Nothing is registered or printed with authorisation data the service
    // did not give.
    const auto conCae = [this, doc] {
      return !doc->Cae_Id.isEmpty() || !fRegistro.Cae_Registrado(doc->TipoCFE, doc->Serie, doc->Numero).isEmpty();
    };
    if (const QString problema = problemaCae(e, conCae); !problema.isEmpty()) {
      SinCae << Describo_Entrada(e, true) + QStringLiteral(" (") + problema + u')';
      sinCae << doc;
      continue;
    }
    if (!respondidos.contains(doc)) respondidos << doc;
    doc->Link = Doy_Valor_Nodo_Str(e, QStringLiteral("Link"));
    doc->QR = Doy_Valor_Nodo_Str(e, QStringLiteral("QR"));
    doc->CodSeg = Doy_Valor_Nodo_Str(e, QStringLiteral("CodigoSeguridad"));
    if (!doc->QR.isEmpty() &&
        !QByteArray::fromBase64Encoding(doc->QR.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
      Avisos << QStringLiteral("El QR de ") + Describo_Documento(tipo, serie, numero) +
                    QStringLiteral(" no es un texto base64");
    const QString caeId = Doy_Valor_Nodo_Str(e, QStringLiteral("CaeID"));
    if (!caeId.isEmpty()) {
      doc->Cae_Id = caeId;
      doc->CaeNroDesde = *entero(e, QStringLiteral("CaeDesde"));
      doc->CaeNroHasta = *entero(e, QStringLiteral("CaeHasta"));
      doc->CaeFechaVenc = Doy_Valor_Nodo_Str(e, QStringLiteral("CaeVenc"));
    }
  }
  // A document the answer did not name was not authorised by it: no row
  // without a security code, no PDF with a blank one.
  for (_EDocumento* d : sinCae) respondidos.removeAll(d);
  for (_EDocumento& d : fDocumentos)
    if (!respondidos.contains(&d) && !sinCae.contains(&d))
      NoRespondidos << Describo_Documento(d.TipoCFE, d.Serie, d.Numero);
  Registro(respondidos, {abrir_pdf, ajustarAdenda});
}

// An entry names its document exactly (type, series, number) or, for a
// document built without a number or series, by what it has; the exact match
// wins, and only the document chosen takes what the service gave it: its
// number, and its series when it had none.
_EDocumento* _ESobre::busco_documento(const QString& tipo, const QString& serie, int numero) {
  _EDocumento* exacto = nullptr;
  _EDocumento* porNumeracion = nullptr;
  // A kind is its number, however the CFE or the answer writes it.
  const QString clave = Clave_TipoCFE(tipo);
  for (_EDocumento& d : fDocumentos) {
    if (Clave_TipoCFE(d.TipoCFE) != clave) continue;
    if (d.Serie == serie && d.Numero == numero) exacto = &d;
    else if ((d.Serie == serie || d.Serie.isEmpty()) && (d.Numero == numero || d.Numero == 0)) porNumeracion = &d;
  }
  if (exacto) return exacto;
  if (porNumeracion && porNumeracion->Numero == 0) {
    porNumeracion->Numero = numero;
    porNumeracion->Serie = serie;
  } else if (porNumeracion && porNumeracion->Serie.isEmpty()) {
    porNumeracion->Serie = serie;
  }
  return porNumeracion;
}

void _ESobre::Registro_Documentos(bool abrir_pdf, bool ajustarAdenda) {
  QList<_EDocumento*> todos;
  for (_EDocumento& d : fDocumentos) todos << &d;
  Registro(todos, {abrir_pdf, ajustarAdenda});
}

void _ESobre::Registro(const QList<_EDocumento*>& documentos, const TOpcionesPdf& opciones) {
  if (!cons) return;
  PdfNoGenerados.clear();
  // The authorisations are made durable before anything else is done with
  // them: a PDF or a mail that fails, or a stop in between, never loses one.
  QList<TFilaRegistrada> filas;
  // The id's stamp goes with the registration and is kept until its commit
  // holds: a refused one is rolled back, and Escribo_Sello writes it then.
  if (fSello && !documentos.isEmpty()) fRegistro.Previas << *fSello;
  for (_EDocumento* d : documentos) filas << fRegistro.Registro_Fila(*d, tipo_registro(*d));
  if (Confirmo && !documentos.isEmpty()) Confirmo();
  if (!documentos.isEmpty()) fSello.reset();
  for (qsizetype i = 0; i < documentos.size(); ++i) fPasoPdf.Pdf_y_Mail(*documentos[i], filas[i].Nueva, opciones);
}

QString _ESobre::tipo_registro(const _EDocumento& d) const {
  QString tipo = doy_tipo ? doy_tipo(Clave_TipoCFE(d.TipoCFE)) : QString();
  if (!d.TipoDocImp.isEmpty()) tipo = d.TipoDocImp;
  return tipo;
}

bool _ESobre::Reimprimo_Registrado(_EDocumento& Doc, bool ajustarAdenda) {
  if (!Autorizado(Doc.TipoCFE, Doc.Serie, Doc.Numero)) return false;
  PdfNoGenerados.clear();
  Avisos.clear();
  fRegistro.Leo_Registrado(Doc);
  fPasoPdf.Pdf_y_Mail(Doc, false, {false, ajustarAdenda});
  return true;
}

QString _ESobre::doy_nombre_pdf(const _EDocumento& documento) {
  return Clave_TipoCFE(documento.TipoCFE) + documento.Serie +
         Relleno_Ceros(QStringLiteral("%1").arg(documento.Numero, 10)) + QStringLiteral(".pdf");
}

bool _ESobre::nombre_archivo_seguro(const QString& nombre) {
  return !nombre.isEmpty() && !nombre.contains(u'/') && !nombre.contains(u'\\') && !nombre.contains(u':') &&
         !nombre.contains(QStringLiteral("..")) && !nombre.contains(QChar(0));
}
