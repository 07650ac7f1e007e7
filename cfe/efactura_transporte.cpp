#include "cfe/efactura_transporte.h"

#include "cfe/efactura_documento.h"
#include "common/Funciones.h"
#include "common/HttpCore.h"
#include "common/LecturaXml.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString textoDe(const QStringList& l) {
  QString s;
  for (const QString& linea : l) s += linea + kCrLf;
  return s;
}

}  // namespace

std::optional<QString> TTransporteSobre::TextoRespuesta(const QByteArray& cuerpo, const QByteArray& charset,
                                                        QString* error) {
  QString porQue;
  std::optional<QString> texto = Texto_Xml(cuerpo, charset, &porQue);
  if (!texto && error) *error = QStringLiteral("La respuesta del servicio ") + porQue;
  return texto;
}

QStringList TResultadoEnvio::Lineas() const { return platform::splitLines(Respuesta); }

QByteArray TTransporteSobre::CodificoSobre(const QStringList& l) {
  const QString texto = textoDe(l);
  QByteArray bytes;
  bytes.reserve(texto.size());
  for (qsizetype i = 0; i < texto.size(); ++i) {
    const char16_t c = texto[i].unicode();
    if (c <= 0xFF) {
      bytes.append(char(c));
      continue;
    }
    // Beyond one byte, the character goes as a reference so the service reads
    // what the PDF prints (the envelope's texts are element and attribute
    // values). A lone surrogate is no character at all.
    char32_t punto = c;
    if (QChar::isHighSurrogate(c) && i + 1 < texto.size() && texto[i + 1].isLowSurrogate())
      punto = QChar::surrogateToUcs4(c, texto[++i].unicode());
    else if (QChar::isSurrogate(c)) {
      bytes.append('?');
      continue;
    }
    bytes.append("&#" + QByteArray::number(uint(punto)) + ';');
  }
  return bytes.toBase64();
}

// Form encoding of the base64 line, as the service has always received it:
// the first "=" (only the trailing padding can hold one) stays bare, as if it
// separated a name from a value; every other character but letters, digits
// and "*-._" is written %XX.
QByteArray TTransporteSobre::CuerpoFormulario(const QByteArray& base64) {
  // "~" is unreserved for the library but has always gone as %7E; the space
  // is left bare so it can become "+".
  const auto enc = [](const QByteArray& s) {
    return s.toPercentEncoding(QByteArrayLiteral(" *"), QByteArrayLiteral("~")).replace(' ', '+');
  };
  const qsizetype igual = base64.indexOf('=');
  if (igual < 0) return enc(base64);
  return enc(base64.left(igual)) + '=' + enc(base64.mid(igual + 1));
}

QString TTransporteSobre::Posteo(const QByteArray& base64, const QString& url, http::Session* sesion) {
  std::optional<http::Session> propia;
  if (!sesion) sesion = &propia.emplace();  // no proxy, no credentials, default time-outs
  sesion->setHttp10(true);
  http::Request pedido(QByteArrayLiteral("POST"), url);
  // An HTTP/1.0 server closes the connection after its answer unless asked
  // to keep it. A kept connection that dies under a post never carries it
  // twice (http::Session).
  pedido.headerLines << QByteArrayLiteral("Connection: Keep-Alive");
  pedido.body = CuerpoFormulario(base64);
  pedido.contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
  const http::Response r = sesion->perform(pedido);
  http::requireSuccess(r);
  QString error;
  if (std::optional<QString> texto = TextoRespuesta(r.body, r.charset(), &error)) return *std::move(texto);
  throw ECfeError(error);
}

void TTransporteSobre::SalvarUTF(const QStringList& l, const QString& Filename) {
  const QString texto = platform::fromAnsi(platform::toAnsi(textoDe(l)));
  QFile f(Filename);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + texto.toUtf8();
  if (f.write(bytes) != bytes.size() || !f.flush())
    throw ECfeError(QStringLiteral("Error al escribir el archivo ") + Filename + QStringLiteral(": ") +
                    f.errorString());
}

TResultadoEnvio TTransporteSobre::Envio(const QStringList& l, const QString& url, const QString& dirDebug, bool debug,
                                        http::Session* sesion) {
  TResultadoEnvio r;
  const QDir carpeta(dirDebug);
  if (debug) {
    SalvarUTF(l, carpeta.filePath(QStringLiteral("fact.xml")));
    if (!Pregunto_Advertencia(QStringLiteral("El archivo fact.xml fue generado. Continua con el envio?"))) {
      r.Estado = TEstadoEnvio::Cancelado;
      return r;
    }
  }
  try {
    r.Respuesta = Posteo(CodificoSobre(l), url, sesion);
  } catch (const http::HttpError& e) {
    platform::dialogs().message(platform::DialogKind::Information,
                                QStringLiteral("Error en el webservice. Detalle: ") + QString::fromUtf8(e.what()));
    r.Estado = e.notSent() ? TEstadoEnvio::SinConexion : TEstadoEnvio::Fallido;
    return r;
  } catch (const ECfeError& e) {
    // It came: the service may have taken the envelope.
    r.Estado = TEstadoEnvio::Respondido;
    r.ErrorLectura = QString::fromUtf8(e.what());
    return r;
  }
  r.Estado = TEstadoEnvio::Respondido;
  r.Procesar = true;
  if (debug) {
    const QString archivo = carpeta.filePath(QStringLiteral("Respuesta.xml"));
    if (!platform::writeTextLinesAnsi(archivo, r.Lineas())) {
      r.Procesar = false;
      r.ErrorDepuracion = QStringLiteral("No se puede crear el archivo \"") + archivo + QStringLiteral("\"");
    } else if (!Pregunto_Advertencia(QStringLiteral("El archivo Respuesta.xml fue generado. Continua con el envio?"))) {
      r.Procesar = false;
    }
  }
  return r;
}
