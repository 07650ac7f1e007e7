#pragma once
// The envelope's transport: the envelope text as it travels (one byte per
// character, base64, an HTTP/1.0 form post), the post itself, and the debug
// steps around it (fact.xml, Respuesta.xml and their questions). It knows
// nothing of documents, the register or PDFs.
//
//   const TResultadoEnvio r = TTransporteSobre::Envio(lineas, host + "/DGIX.exe/EDoc", dirDebug, debug);
//   if (r.Estado == TEstadoEnvio::Respondido) ...r.Respuesta...

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace http {
class Session;
}

// How a post ended: it failed without an answer (the service may have
// received it), nothing was posted (debug mode's first question answered
// No), or the service answered. SinConexion: it failed before anything left,
// since no connection could be made (the name did not resolve, the
// connection was refused or timed out, the secure connection could not be
// set up): the service cannot have received it.
enum class TEstadoEnvio { Fallido, Cancelado, Respondido, SinConexion };

struct TResultadoEnvio {
  TEstadoEnvio Estado = TEstadoEnvio::Fallido;
  // The answer as it came; empty unless Respondido.
  QString Respuesta;
  // Whether the answer goes on to be read: not when debug mode's second
  // question was answered No, nor when Respuesta.xml could not be written.
  bool Procesar = false;
  // Why debug mode could not save the answer as Respuesta.xml; the caller
  // raises it before reading the answer.
  QString ErrorDepuracion;
  // Why the answer that came cannot be read as text (its bytes are not
  // text in the encoding it names); the caller raises it as it would an
  // answer that is not XML.
  QString ErrorLectura;

  // The answer's lines.
  QStringList Lineas() const;
};

class TTransporteSobre {
 public:
  // The envelope text as posted: one byte per character up to U+00FF, any
  // other character as its decimal character reference ("&#8364;"), in base64.
  static QByteArray CodificoSobre(const QStringList& l);
  // The form body of a base64 line (see the wire format in the .cpp).
  static QByteArray CuerpoFormulario(const QByteArray& base64);
  // `l` in the ANSI code page, then as UTF-8 with a byte-order mark. A file
  // that cannot be created is skipped silently; a failed write raises ECfeError.
  static void SalvarUTF(const QStringList& l, const QString& Filename);
  // The text of an answer's bytes: by its byte-order mark (or the way an
  // XML text that starts with "<" lays out UTF-16 or UTF-32), else by the
  // character set its Content-Type names (`charset`), else by its XML
  // declaration, else UTF-8 when the bytes are valid UTF-8, else the ANSI
  // code page. Nothing when the bytes are not text in the encoding so
  // named: `error` says why.
  static std::optional<QString> TextoRespuesta(const QByteArray& cuerpo, const QByteArray& charset,
                                               QString* error = nullptr);
  // Posts the base64 line to `url`; the answer, or throws http::HttpError
  // (ECfeError for an answer that is not text, see TextoRespuesta).
  // Through `sesion`, the connection of its last post is used again when the
  // service kept it open; without one, on a connection of its own. Never
  // posted twice (http::Session).
  static QString Posteo(const QByteArray& base64, const QString& url, http::Session* sesion = nullptr);
  // Posts the envelope text `l` to `url`. With `debug`, the text is saved as
  // fact.xml in `dirDebug` first and the answer as Respuesta.xml, each
  // followed by a question. A failed post shows "Error en el webservice.
  // Detalle: ..." and ends Fallido, or SinConexion when it never left.
  // Raises only when fact.xml cannot be written.
  static TResultadoEnvio Envio(const QStringList& l, const QString& url, const QString& dirDebug, bool debug,
                               http::Session* sesion = nullptr);
};
