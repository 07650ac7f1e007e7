// The service's answer, the document register, the QR store and the PDF step
// of the envelope.

#include "cfe/efactura_sobre.h"

#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_pdf_hilos.h"

#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/ImpQuery.h"
#include "common/Obj_Ini_Config.h"
#include "platform/Shell.h"
#include "reports/PdfEFact.h"

#include <QDir>
#include <QDomDocument>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

constexpr int kLargoPieza = 200;
constexpr int kPiezasPorFila = 10;

// The empty date is the original's day 0.
QString fechaTexto(const QDate& fecha) {
  return (fecha.isValid() ? fecha : QDate(1899, 12, 30)).toString(QStringLiteral("yyyyMMdd"));
}

}  // namespace

static QString Describo_Documento(const QString& tipo, const QString& serie, int numero) {
  return QStringLiteral("tipo %1 serie %2 numero %3").arg(tipo, serie).arg(numero);
}

void _ESobre::proceso_respuesta(const QString& s, bool abrir_pdf, bool ajustarAdenda) {
  NoRespondidos.clear();
  EntradasAjenas.clear();
  Avisos.clear();
  UltimaRespuesta = {};
  if (!cons) return;
  if (Profundidad_Xml(s) > kMaxProfundidadXml)
    throw ECfeError(QStringLiteral("La respuesta del servicio anida mas de %1 niveles").arg(kMaxProfundidadXml));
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
  if (docs.isNull()) {
    if (UltimaRespuesta.ErrorCode != 0) Mensaje_Error(QStringLiteral("Error ws: ") + UltimaRespuesta.ErrorMessage);
    return;
  }
  QList<_EDocumento*> respondidos;
  for (QDomElement e = docs.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const int numero = Doy_Valor_Nodo_Int(e, QStringLiteral("NumeroDoc"));
    const QString serie = Doy_Valor_Nodo_Str(e, QStringLiteral("SerieDoc"));
    const QString tipo = Doy_Valor_Nodo_Str(e, QStringLiteral("TipoDoc"));
    _EDocumento* doc = busco_documento(tipo, serie, numero);
    if (!doc) {
      EntradasAjenas << Describo_Documento(tipo, serie, numero);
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
      doc->CaeNroDesde = Doy_Valor_Nodo_Int(e, QStringLiteral("CaeDesde"));
      doc->CaeNroHasta = Doy_Valor_Nodo_Int(e, QStringLiteral("CaeHasta"));
      doc->CaeFechaVenc = Doy_Valor_Nodo_Str(e, QStringLiteral("CaeVenc"));
    }
  }
  // A document the answer did not name was not authorised by it: no row
  // without a security code, no PDF with a blank one.
  for (_EDocumento& d : fDocumentos)
    if (!respondidos.contains(&d)) NoRespondidos << Describo_Documento(d.TipoCFE, d.Serie, d.Numero);
  Registro(respondidos, abrir_pdf, ajustarAdenda);
}

// An entry names its document exactly (type, series, number) or, for a
// document built without a number, by type and series; the exact match wins,
// and only the document chosen takes the entry's numbering.
_EDocumento* _ESobre::busco_documento(const QString& tipo, const QString& serie, int numero) {
  _EDocumento* exacto = nullptr;
  _EDocumento* porNumeracion = nullptr;
  for (_EDocumento& d : fDocumentos) {
    if (d.TipoCFE != tipo) continue;
    if (d.Serie == serie && d.Numero == numero) exacto = &d;
    else if ((d.Serie == serie || d.Serie.isEmpty()) && (d.Numero == numero || d.Numero == 0)) porNumeracion = &d;
  }
  if (exacto) return exacto;
  if (porNumeracion && porNumeracion->Numero == 0) {
    porNumeracion->Numero = numero;
    porNumeracion->Serie = serie;
  }
  return porNumeracion;
}

void _ESobre::Registro_Documentos(bool abrir_pdf, bool ajustarAdenda) {
  QList<_EDocumento*> todos;
  for (_EDocumento& d : fDocumentos) todos << &d;
  Registro(todos, abrir_pdf, ajustarAdenda);
}

void _ESobre::Registro(const QList<_EDocumento*>& documentos, bool abrir_pdf, bool ajustarAdenda) {
  if (!cons) return;
  PdfNoGenerados.clear();
  // The authorisations are made durable before anything else is done with
  // them: a PDF or a mail that fails, or a stop in between, never loses one.
  QList<bool> nuevos;
  for (_EDocumento* d : documentos) nuevos << Registro_Fila(*d);
  if (Confirmo && !documentos.isEmpty()) Confirmo();
  for (qsizetype i = 0; i < documentos.size(); ++i) Pdf_y_Mail(*documentos[i], nuevos[i], abrir_pdf, ajustarAdenda);
}

bool _ESobre::Registro_Fila(_EDocumento& d) {
  QString tipo = doy_tipo ? doy_tipo(d.TipoCFE) : QString();
  if (!d.TipoDocImp.isEmpty()) tipo = d.TipoDocImp;
  const QString donde = QStringLiteral(" where tipocfe=? and serie=? and numero=?");
  const QVariantList clave{d.TipoCFE, d.Serie, d.Numero};

  cons->Open(QStringLiteral("select estado, CodSeg, Link, CaeId, CaeDesde, CaeHasta, CaeVenc from DGI00002") + donde,
             clave);
  // The columns the answer fills, in the order the row's update names them,
  // and their values.
  static const QStringList columnas{QStringLiteral("estado"),   QStringLiteral("CodSeg"),   QStringLiteral("fecha"),
                                    QStringLiteral("link"),     QStringLiteral("CaeId"),    QStringLiteral("CaeDesde"),
                                    QStringLiteral("CaeHasta"), QStringLiteral("CaeVenc"), QStringLiteral("codigodoc")};
  const auto valores = [&](const QString& estado) {
    return QVariantList{estado,        d.CodSeg,        fechaTexto(d.fecha), d.Link.left(200), d.Cae_Id,
                        d.CaeNroDesde, d.CaeNroHasta, d.CaeFechaVenc,      d.Codigo};
  };
  bool nuevo = false;
  if (cons->Eof()) {
    // A new row is written once, whole.
    cons->Close();
    static const QString inserto = QStringLiteral("insert into DGI00002 (TipoCFE,Serie,Numero,tipodoc,") +
                                   columnas.join(u',') + QStringLiteral(") values (?,?,?,?") +
                                   QStringLiteral(",?").repeated(columnas.size()) + u')';
    cons->ExecSQL(inserto, clave + QVariantList{tipo} + valores(QStringLiteral("IN")));
    nuevo = true;
  } else {
    const QString estado = cons->FieldByName(QStringLiteral("estado")).AsString();
    const QString codSeg = cons->FieldByName(QStringLiteral("CodSeg")).AsString();
    nuevo = Trim(codSeg).isEmpty();
    // What this answer did not bring keeps the value already stored.
    if (d.CodSeg.isEmpty()) d.CodSeg = codSeg;
    if (d.Link.isEmpty()) d.Link = cons->FieldByName(QStringLiteral("Link")).AsString();
    if (d.Cae_Id.isEmpty()) {
      d.Cae_Id = cons->FieldByName(QStringLiteral("CaeId")).AsString();
      d.CaeNroDesde = cons->FieldByName(QStringLiteral("CaeDesde")).AsInteger();
      d.CaeNroHasta = cons->FieldByName(QStringLiteral("CaeHasta")).AsInteger();
      d.CaeFechaVenc = cons->FieldByName(QStringLiteral("CaeVenc")).AsString();
    }
    cons->Close();
    if (d.QR.isEmpty()) d.QR = Get_QR(d.TipoCFE, d.Serie, d.Numero);
    static const QString actualizo =
        QStringLiteral("update DGI00002 set ") + columnas.join(QStringLiteral("=?,")) + QStringLiteral("=?") + donde;
    cons->ExecSQL(actualizo, valores(estado) + clave);
  }
  salvo_QR(d.TipoCFE, d.Serie, d.Numero, d.QR);
  return nuevo;
}

void _ESobre::Pdf_y_Mail(_EDocumento& d, bool nuevo, bool abrir_pdf, bool ajustarAdenda) {
  const QString nombre = doy_nombre_pdf(d);
  try {
    if (PdfHilos && !abrir_pdf) {
      // The print data are read here, into a printed CFE of the pool's;
      // the rendering waits for a thread.
      std::unique_ptr<_PdfEFact> copia = PdfHilos->Libre();
      TRenderDiferido diferido;
      const bool preparado = generar_pdf(d, false, ajustarAdenda, *copia);
      if (diferido.Tomado) {
        TPdfTerminado t;
        t.Origen = Origen;
        t.Nombre = nombre;
        t.Nuevo = nuevo;
        d.Seteo_Datos_Mail(t.Mail);
        termino_pdfs(PdfHilos->HagoLugar());
        PdfHilos->Encolo(std::move(copia), diferido.Archivo, d.Log, std::move(t));
        ++PdfEncolados;
        return;
      }
      if (!preparado && !DirPdf.isEmpty()) PdfNoGenerados << nombre;
    } else if (!Generar_Pdf(d, abrir_pdf, ajustarAdenda) && !DirPdf.isEmpty()) {
      // No folder set means no PDFs are wanted; any other miss is a failure.
      PdfNoGenerados << nombre;
    }
  } catch (const std::exception& e) {
    PdfNoGenerados << nombre;
    Avisos << QStringLiteral("No se genero el PDF ") + nombre + QStringLiteral(": ") + QString::fromUtf8(e.what());
  }
  try {
    TDatos_para_Mail datos;
    d.Seteo_Datos_Mail(datos);
    if (nuevo) d.EmailEnviado = enviar_Email ? enviar_Email(datos) : false;
  } catch (const std::exception& e) {
    Avisos << QStringLiteral("No se envio el correo de ") + Describo_Documento(d.TipoCFE, d.Serie, d.Numero) +
                  QStringLiteral(": ") + QString::fromUtf8(e.what());
  }
}

void _ESobre::Recojo_Pdfs(bool esperar) {
  if (PdfHilos) termino_pdfs(PdfHilos->Recojo(esperar));
}

void _ESobre::termino_pdfs(QList<TPdfTerminado> terminados) {
  for (TPdfTerminado& t : terminados) {
    // The mail goes after its PDF, whether or not that was written, as it
    // does when the PDF is rendered in line.
    try {
      if (t.Nuevo && enviar_Email) enviar_Email(t.Mail);
    } catch (const std::exception& e) {
      t.Avisos << QStringLiteral("No se envio el correo de ") +
                      Describo_Documento(t.Mail.TipoCFE, t.Mail.Serie, t.Mail.Numero) + QStringLiteral(": ") +
                      QString::fromUtf8(e.what());
    }
    PdfTerminados << std::move(t);
  }
}

bool _ESobre::Autorizado(const QString& tipo, const QString& serie, int numero) {
  if (!cons) return false;
  cons->Open(QStringLiteral("select CodSeg from DGI00002 where tipocfe=? and serie=? and numero=?"),
             {tipo, serie, numero});
  const bool autorizado = !cons->Eof() && !Trim(cons->Fields(0).AsString()).isEmpty();
  cons->Close();
  return autorizado;
}

bool _ESobre::Reimprimo_Registrado(_EDocumento& Doc, bool ajustarAdenda) {
  if (!Autorizado(Doc.TipoCFE, Doc.Serie, Doc.Numero)) return false;
  PdfNoGenerados.clear();
  Avisos.clear();
  // The row is read back, not rewritten: the stored answer fills the blanks.
  Doc.CodSeg.clear();
  Doc.Link.clear();
  Doc.Cae_Id.clear();
  Doc.QR.clear();
  cons->Close();
  cons->SQL() = QStringList{QStringLiteral("select * from DGI00002"),
                            QStringLiteral("where tipocfe=") + cons->StrQuoted(Doc.TipoCFE) + QStringLiteral(" and"),
                            QStringLiteral("serie=") + cons->StrQuoted(Doc.Serie) + QStringLiteral(" and"),
                            QStringLiteral("numero=") + QString::number(Doc.Numero)};
  cons->Open();
  Doc.CodSeg = cons->FieldByName(QStringLiteral("CodSeg")).AsString();
  Doc.Link = cons->FieldByName(QStringLiteral("Link")).AsString();
  Doc.Cae_Id = cons->FieldByName(QStringLiteral("CaeId")).AsString();
  Doc.CaeNroDesde = cons->FieldByName(QStringLiteral("CaeDesde")).AsInteger();
  Doc.CaeNroHasta = cons->FieldByName(QStringLiteral("CaeHasta")).AsInteger();
  Doc.CaeFechaVenc = cons->FieldByName(QStringLiteral("CaeVenc")).AsString();
  cons->Close();
  cons->SQL().clear();
  Doc.QR = Get_QR(Doc.TipoCFE, Doc.Serie, Doc.Numero);
  Pdf_y_Mail(Doc, false, false, ajustarAdenda);
  return true;
}

// An empty text never replaces a stored QR: an answer that brings none must
// not wipe the picture of a document already authorised.
void _ESobre::salvo_QR(const QString& tipo, const QString& serie, int numero, const QString& qr) {
  if (!consQR || qr.isEmpty()) return;
  TImpQuery& q = *consQR;
  q.ExecSQL(QStringLiteral("delete from DGI00007 where tipodoc=? and numero=? and serie=?"), {tipo, numero, serie});
  static const QString inserto = QStringLiteral(
      "insert into DGI00007 (tipodoc,numero,serie,orden,txt1,txt2,txt3,txt4,txt5,txt6,txt7,txt8,txt9,txt10) "
      "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  for (qsizetype desde = 0, orden = 1; desde < qr.size(); desde += kLargoPieza * kPiezasPorFila, ++orden) {
    QVariantList valores{tipo, numero, serie, int(orden)};
    for (int i = 0; i < kPiezasPorFila; ++i) valores << qr.mid(desde + i * kLargoPieza, kLargoPieza);
    q.ExecSQL(inserto, valores);
  }
}

QString _ESobre::Get_QR(const QString& tipodoc, const QString& serie, int Numero) {
  if (!consQR) return QString();
  TImpQuery& q = *consQR;
  q.Open(QStringLiteral("select txt1,txt2,txt3,txt4,txt5,txt6,txt7,txt8,txt9,txt10 from DGI00007 "
                        "where tipodoc=? and numero=? and serie=? order by orden"),
         {tipodoc, Numero, serie});
  QString qr;
  while (!q.Eof()) {
    for (int i = 0; i < kPiezasPorFila; ++i) qr += q.Fields(i).AsString();
    q.Next();
  }
  q.Close();
  return qr;
}

QString _ESobre::doy_QR(const QString& tipo, const QString& serie, int numero) {
  return QString::fromLatin1(QByteArray::fromBase64(Get_QR(tipo, serie, numero).toLatin1()));
}

QString _ESobre::doy_nombre_pdf(const _EDocumento& documento) {
  return documento.TipoCFE + documento.Serie + Relleno_Ceros(QStringLiteral("%1").arg(documento.Numero, 10)) +
         QStringLiteral(".pdf");
}

int _ESobre::Profundidad_Xml(const QString& texto, int tope) {
  QXmlStreamReader r(texto);
  int nivel = 0, maximo = 0;
  while (!r.atEnd()) {
    const QXmlStreamReader::TokenType t = r.readNext();
    if (t == QXmlStreamReader::StartElement) {
      maximo = std::max(maximo, ++nivel);
      if (maximo > tope) return maximo;
    } else if (t == QXmlStreamReader::EndElement) {
      --nivel;
    }
  }
  return maximo;
}

bool _ESobre::nombre_archivo_seguro(const QString& nombre) {
  return !nombre.isEmpty() && !nombre.contains(u'/') && !nombre.contains(u'\\') && !nombre.contains(u':') &&
         !nombre.contains(QStringLiteral("..")) && !nombre.contains(QChar(0));
}

bool _ESobre::Generar_Pdf(_EDocumento& Doc, bool abrir_pdf, bool ajustarAdenda) {
  return generar_pdf(Doc, abrir_pdf, ajustarAdenda, *Pdf);
}

bool _ESobre::generar_pdf(_EDocumento& Doc, bool abrir_pdf, bool ajustarAdenda, _PdfEFact& pdf) {
  const QString nombre = doy_nombre_pdf(Doc);
  Log.Log(QStringLiteral("Directorio PDF: ") + DirPdf);
  if (Leo_Config_Bool(QStringLiteral("Debug"), QStringLiteral("Pdf")))
    DirPdf = Leo_Config_Str(QStringLiteral("Debug"), QStringLiteral("PdfDestino"));
  if (DirPdf.isEmpty()) return false;
  const QChar cr(u'\r');
  if (!QDir(DirPdf).exists()) {
    Mensaje_Error(QStringLiteral("No se encontro directorio PDF configurado: ") + cr + DirPdf + u'.' + cr +
                  QStringLiteral("No se genero el PDF."));
    return false;
  }
  // Type and series may come from the service's answer: they never lead
  // outside the PDF folder.
  if (!nombre_archivo_seguro(nombre)) {
    Mensaje_Error(QStringLiteral("Nombre de archivo PDF no valido: ") + nombre + cr + QStringLiteral("No se genero el PDF."));
    return false;
  }
  const QString archivo = QDir(DirPdf).filePath(nombre);
  Doc.ignorarCeroEnImpresionCantidad = ignorarCeroEnImpresionCantidad;
  Doc.ignorarCeroEnImpresionLineas = ignorarCeroEnImpresionLineas;
  Doc.agregarRetencionesPercepcionesEnLineas = agregarRetencionesPercepcionesEnLineas;
  Doc.Log = Log;
  const bool escrito = armo_PDF && armo_PDF(Doc, archivo, pdf, Separa_Redondeo, Imprimir_Desc_Rec, ajustarAdenda);
  if (!escrito) Log.Log(QStringLiteral("No se genero el PDF: ") + archivo);
  if (escrito && abrir_pdf) platform::shell().open(archivo);
  return escrito;
}
