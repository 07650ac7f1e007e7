// The configuration's mail of a document's or a receipt's PDF, and the mail
// body kept in table C0000038.

#include "cfe/ef_config.h"

#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "common/DBobj.h"
#include "common/Funciones.h"
#include "common/MemTable.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QChar kCr(u'\r');

// A number right-aligned in `ancho` digits with leading zeros.
QString ceros(int numero, int ancho) { return Relleno_Ceros(QStringLiteral("%1").arg(numero, ancho)); }

// The receiver's addresses: ";" and blanks separate entries, double quotes
// group one; empty entries are dropped.
QStringList listaDelimitada(const QString& texto) {
  QStringList out;
  QString actual;
  bool comillas = false;
  for (const QChar c : texto) {
    if (c == u'"') {
      comillas = !comillas;
    } else if (!comillas && (c == u';' || c.unicode() <= 0x20)) {
      if (!Trim(actual).isEmpty()) out << Trim(actual);
      actual.clear();
    } else {
      actual += c;
    }
  }
  if (!Trim(actual).isEmpty()) out << Trim(actual);
  return out;
}

// The entries of a ";" list, each up to the next ";", until a blank one.
QStringList listaHastaVacia(const QString& texto) {
  QStringList out;
  for (int i = 1;; ++i) {
    const QString entrada = Trim(Doy_Campo(texto, i, u';', false));
    if (entrada.isEmpty()) return out;
    out << entrada;
  }
}

// The receipt number as a whole number; blanks around it are allowed. Anything
// else raises: read as 0 it would name another receipt's file.
int numeroRecibo(const QString& numero) {
  bool ok = false;
  const int n = Trim(numero).toInt(&ok);
  if (!ok) throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(numero));
  return n;
}

// A file of that name in the folder; empty when the name could leave it.
QString enCarpeta(const QString& carpeta, const QString& nombre) {
  return _ESobre::nombre_archivo_seguro(nombre) ? QDir(carpeta).filePath(nombre) : QString();
}

void conecto(TEmail& mail) {
  if (mail.Connected()) mail.Disconnect();
  mail.setMethod(TEmail::GetMethod(mail.Seguridad()));
  mail.SetParameters();
  try {
    mail.Connect();
  } catch (const EmailError&) {
    // Not connected: the caller asks whether to try again.
  }
}

// After a failed connection: true to try again. With silence, up to three
// attempts and no question.
bool otroIntento(int& intentos, bool silencio) {
  ++intentos;
  if (silencio) return intentos < 3;
  return platform::dialogs().question(platform::DialogKind::Information,
                                      QStringLiteral("No se pudo conectar a Servidor de Emails, Enviar de nuevo?"));
}

}  // namespace

QString __efactConfig::archivo_pdf_mail(const TDatos_para_Mail& DatosMail) const {
  const QString& tipo = DatosMail.TipoCFE;
  if (tipo == QLatin1String("R00")) return enCarpeta(dirRecibos, QStringLiteral("Recibo") + ceros(DatosMail.Numero, 8) + QStringLiteral(".pdf"));
  if (tipo == QLatin1String("181"))
    return enCarpeta(dirRemitos, QStringLiteral("181") + DatosMail.Serie + ceros(DatosMail.Numero, 8) + QStringLiteral(".pdf"));
  const QString clase = tipo == QLatin1String("R01")   ? QStringLiteral("101")
                        : tipo == QLatin1String("R11") ? QStringLiteral("111")
                                                       : tipo;
  return enCarpeta(dirPdf, clase + DatosMail.Serie + ceros(DatosMail.Numero, 10) + QStringLiteral(".pdf"));
}

bool __efactConfig::enviar_Email(TDatos_para_Mail& DatosMail) {
  if (!Enviar_Email_a_TipoDoc || !Enviar_Email_a_TipoDoc(DatosMail.TipoCFE)) return false;

  QString motivo;
  if (!DatosMail.DireccionMail.contains(u'@'))
    motivo = QStringLiteral("Direccion de correo \"") + DatosMail.DireccionMail + QStringLiteral("\" invalida");
  if (DatosMail.DireccionMail.isEmpty()) motivo = QStringLiteral("Direccion de correo de Cliente no definida");
  bool cerrado = GenerarEmail == 0 || (GenerarEmail == 1 && DatosMail.Tipo_doc_Receptor == 2);
  cerrado = cerrado || TipoDocEmail == 0 || (TipoDocEmail == 1 && DatosMail.Forma_Pago != 1) ||
            (TipoDocEmail == 2 && DatosMail.Forma_Pago != 2);
  if (cerrado || !motivo.isEmpty()) {
    if (GenerarEmail > 0 && !cerrado)
      Mensaje_Error(QStringLiteral("No se pudo enviar Documento ") + (doy_Nombre ? doy_Nombre(DatosMail.TipoCFE) : QString()) +
                    QStringLiteral(" Nro: ") + QString::number(DatosMail.Numero) +
                    QStringLiteral(" a destinatario de correo") + kCr + motivo);
    return false;
  }

  const QString archivo = archivo_pdf_mail(DatosMail);
  if (archivo.isEmpty() || !QFileInfo(archivo).isFile()) {
    if (!Mail.Silence()) Mensaje_Error(QStringLiteral("No se encontro archivo pdf"));
    return false;
  }

  int intentos = 0;
  for (;;) {
    conecto(Mail);
    if (!Mail.Connected()) {
      if (!otroIntento(intentos, Mail.Silence())) return false;
      continue;
    }
    Msg.Clear();
    Msg.setDate(QDateTime::currentDateTime());
    for (const QString& a : listaDelimitada(DatosMail.DireccionMail)) Msg.Recipients.Add() = {a, a};
    if (!Trim(Mail.CC()).isEmpty())
      for (const QString& a : listaHastaVacia(Mail.CC())) Msg.CC.Add() = {a, a};
    if (!Trim(Mail.Bcc()).isEmpty())
      for (const QString& a : listaHastaVacia(Mail.Bcc())) Msg.BCC.Add() = {a, a};
    Msg.From() = {Mail.Account(), Mail.Nombre()};
    Msg.setSubject(QStringLiteral("Factura Electronica - ") + Mail.Nombre() + QStringLiteral(" - Doc: ") +
                   QString::number(DatosMail.Numero));
    QStringList cuerpo;
    cargoEmailBody(cuerpo);
    Msg.AddText(cuerpo, QStringLiteral("text/plain"), QStringLiteral("quoted-printable"));
    // The attachment is read as the message is built: one that cannot be read
    // raises to the caller, as any failure building the message does, rather
    // than being offered to send again.
    if (QFile adjunto(archivo); !adjunto.open(QIODevice::ReadOnly)) {
      Mail.Disconnect();
      throw ECfeError(QStringLiteral("No se pudo leer el adjunto ") + archivo + QStringLiteral(": ") +
                      adjunto.errorString());
    }
    Msg.AddAttachment(archivo);
    Mail.Send(Msg);
    // A message the server refused was not mailed.
    const bool aceptado = Mail.LastSendOk();
    const QString error = Mail.LastError();
    Mail.Disconnect();
    if (aceptado) return true;
    if (!Pregunto_Confirmacion(QStringLiteral("Se genero el siguiente error:") + kCr + SQLQuoted(error, true, true) + kCr +
                               QStringLiteral("¿Quiere volver a intentar enviar?")))
      return false;
  }
}

bool __efactConfig::enviar_Recibo(const QString& numero, const QString& direccionmail, const QString& CCO,
                                  bool silence, const QStringList* Body) {
  if (!direccionmail.contains(u'@')) {
    if (!silence)
      Mensaje_Error(QStringLiteral("No se pudo enviar Recibo ") + numero + QStringLiteral(" a destinatario de correo"));
    return false;
  }
  const QString archivo =
      QDir(dirRecibos).filePath(QStringLiteral("Recibo") + ceros(numeroRecibo(numero), 8) + QStringLiteral(".pdf"));
  if (!QFileInfo(archivo).isFile()) {
    if (!silence) Mensaje_Error(QStringLiteral("No se encontro archivo pdf"));
    return false;
  }
  int intentos = 0;
  for (;;) {
    conecto(Mail);
    if (!Mail.Connected()) {
      if (!otroIntento(intentos, silence)) return false;
      continue;
    }
    Msg.Clear();
    Msg.setDate(QDateTime::currentDateTime());
    for (const QString& a : listaHastaVacia(direccionmail)) Msg.Recipients.Add() = {a, a};
    if (!CCO.isEmpty())
      for (const QString& a : listaHastaVacia(CCO)) Msg.BCC.Add() = {a, a};
    Msg.From() = {Mail.Account(), Mail.Nombre()};
    Msg.setSubject(QStringLiteral("Recibo Electronico"));
    Msg.AddText(Body ? *Body : QStringList{QString()}, QStringLiteral("text/plain"), QStringLiteral("quoted-printable"));
    Msg.AddAttachment(archivo);
    Mail.Send(Msg);
    const bool aceptado = Mail.LastSendOk();
    Mail.Disconnect();
    return aceptado;
  }
}

void __efactConfig::cargoEmailBody(QStringList& body) {
  body.clear();
  if (!cons) return;
  try {
    cons->Close();
    cons->SQL() = QStringList{QStringLiteral("select * from C0000038"), QStringLiteral("order by orden")};
    cons->Open();
    for (; !cons->Eof(); cons->Next()) body << cons->FieldByName(QStringLiteral("texto")).AsString();
  } catch (const std::exception&) {
    // A missing table gives an empty body.
  }
  cons->Close();
}
