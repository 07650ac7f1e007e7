/*
 * Renders a document's PDF and then sends its mail, either in line or through the envelope's pool
 * of PDF threads, and notes every miss on the envelope instead of raising it. Pdf_y_Mail picks the
 * route. With a pool and no PDF to open, Genero reads the print data into a pooled printed CFE and
 * the job is queued. termino later sends the mail of each collected result, so a mail never goes
 * before its PDF. Genero holds the folder and file name checks before the envelope's renderer
 * runs.
 */
#include "cfe/efactura_paso_pdf.h"

#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_registro.h"
#include "cfe/efactura_sobre.h"
#include "common/Funciones.h"
#include "common/Obj_Ini_Config.h"
#include "platform/Shell.h"
#include "reports/PdfEFact.h"

#include <QDir>

void TPasoPdf::Pdf_y_Mail(_EDocumento& d, bool nuevo, const TOpcionesPdf& opciones) {
  _ESobre& s = sobre_;
  const QString nombre = _ESobre::doy_nombre_pdf(d);
  try {
    if (s.PdfHilos && !opciones.abrir_pdf) {
      // The print data are read here, into a printed CFE of the pool's;
      // the rendering waits for a thread.
      std::unique_ptr<_PdfEFact> copia = s.PdfHilos->Libre();
      TRenderDiferido diferido;
      const bool preparado = Genero(d, {false, opciones.ajustarAdenda}, *copia);
      // Tomado tells that Genero's rendering was held back for the pool instead of done here;
      // otherwise nothing is queued and the mail goes below as for an in-line PDF.
      if (diferido.Tomado) {
        TPdfTerminado t;
        t.Origen = s.Origen;
        t.Nombre = nombre;
        t.Nuevo = nuevo;
        d.Seteo_Datos_Mail(t.Mail);
        // Room is made before queueing so that no more than the pool's limit wait; the results
        // collected here have their mails sent now by termino.
        termino(s.PdfHilos->HagoLugar());
        s.PdfHilos->Encolo(std::move(copia), diferido.Archivo, d.Log, std::move(t));
        ++s.PdfEncolados;
        // The mail of a queued document is left to termino, once its PDF is collected.
        return;
      }
      if (!preparado && !s.DirPdf.isEmpty()) s.PdfNoGenerados << nombre;
    } else if (!Genero(d, opciones, *s.Pdf) && !s.DirPdf.isEmpty()) {
      // No folder set means no PDFs are wanted; any other miss is a failure.
      s.PdfNoGenerados << nombre;
    }
  } catch (const std::exception& e) {
    s.PdfNoGenerados << nombre;
    s.Avisos << QStringLiteral("No se genero el PDF ") + nombre + QStringLiteral(": ") + QString::fromUtf8(e.what());
  }
  try {
    TDatos_para_Mail datos;
    d.Seteo_Datos_Mail(datos);
    // A document that is not a new authorisation keeps its EmailEnviado; without a sender a new
    // one is marked as not mailed.
    if (nuevo) d.EmailEnviado = s.enviar_Email ? s.enviar_Email(datos) : false;
  } catch (const std::exception& e) {
    s.Avisos << QStringLiteral("No se envio el correo de ") + Describo_Documento(d.TipoCFE, d.Serie, d.Numero) +
                    QStringLiteral(": ") + QString::fromUtf8(e.what());
  }
}

void TPasoPdf::Recojo(bool esperar) {
  if (sobre_.PdfHilos) termino(sobre_.PdfHilos->Recojo(esperar));
}

void TPasoPdf::termino(QList<TPdfTerminado> terminados) {
  for (TPdfTerminado& t : terminados) {
    // The mail goes after its PDF, whether or not that was written, as it
    // does when the PDF is rendered in line.
    try {
      if (t.Nuevo) {
        // Without a sender the result is marked as not mailed, like the in-line route.
        t.EmailEnviado = sobre_.enviar_Email ? sobre_.enviar_Email(t.Mail) : false;
        // Its document, while the envelope still holds its file's documents.
        if (t.Origen == sobre_.Origen)
          for (_EDocumento& d : sobre_)
            if (d.TipoCFE == t.Mail.TipoCFE && d.Serie == t.Mail.Serie && d.Numero == t.Mail.Numero)
              d.EmailEnviado = t.EmailEnviado;
      }
    } catch (const std::exception& e) {
      // A mail failure here is kept with its result, whose Avisos go with it into PdfTerminados.
      t.Avisos << QStringLiteral("No se envio el correo de ") +
                      Describo_Documento(t.Mail.TipoCFE, t.Mail.Serie, t.Mail.Numero) + QStringLiteral(": ") +
                      QString::fromUtf8(e.what());
    }
    sobre_.PdfTerminados << std::move(t);
  }
}

bool TPasoPdf::Genero(_EDocumento& Doc, const TOpcionesPdf& opciones, _PdfEFact& pdf) {
  _ESobre& s = sobre_;
  const QString nombre = _ESobre::doy_nombre_pdf(Doc);
  s.Log.Log(QStringLiteral("Directorio PDF: ") + s.DirPdf);
  // The debug destination replaces the envelope's folder itself, so it also holds for later
  // documents and for the folder test in Pdf_y_Mail.
  if (Leo_Ajuste_Config_Bool(QStringLiteral("Debug"), QStringLiteral("Pdf")))
    s.DirPdf = Leo_Ajuste_Config_Str(QStringLiteral("Debug"), QStringLiteral("PdfDestino"));
  if (s.DirPdf.isEmpty()) return false;
  const QChar cr(u'\r');
  if (!QDir(s.DirPdf).exists()) {
    Mensaje_Error(QStringLiteral("No se encontro directorio PDF configurado: ") + cr + s.DirPdf + u'.' + cr +
                  QStringLiteral("No se genero el PDF."));
    return false;
  }
  // Type and series may come from the service's answer: they never lead
  // outside the PDF folder.
  if (!_ESobre::nombre_archivo_seguro(nombre)) {
    Mensaje_Error(QStringLiteral("Nombre de archivo PDF no valido: ") + nombre + cr +
                  QStringLiteral("No se genero el PDF."));
    return false;
  }
  const QString archivo = QDir(s.DirPdf).filePath(nombre);
  Doc.ignorarCeroEnImpresionCantidad = s.ignorarCeroEnImpresionCantidad;
  Doc.ignorarCeroEnImpresionLineas = s.ignorarCeroEnImpresionLineas;
  Doc.agregarRetencionesPercepcionesEnLineas = s.agregarRetencionesPercepcionesEnLineas;
  Doc.Log = s.Log;
  // False also when the envelope has no renderer set.
  const bool escrito =
      s.armo_PDF && s.armo_PDF(Doc, archivo, pdf, s.Separa_Redondeo, s.Imprimir_Desc_Rec, opciones.ajustarAdenda);
  if (!escrito) s.Log.Log(QStringLiteral("No se genero el PDF: ") + archivo);
  if (escrito && opciones.abrir_pdf) platform::shell().open(archivo);
  return escrito;
}
