#pragma once
// A loopback stand-in for the e-invoicing web service. It answers every
// operation the program asks of the service (service description, the SOAP
// call EnvioCFE, the envelope post, the state query, the minimum amount and the
// document kind), keeps a log of the raw requests, and can be scripted to fail
// in the ways a real service fails. Tests run it in-process on an ephemeral
// port; the trelvano-sandbox executable runs it as a process.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace sandbox {

// The operations of the service, for scripting one of them alone.
enum class Operation { Wsdl, Soap, Envelope, State, MinimumAmount, DocumentKind };

enum class Mode {
  Normal,
  Http500,         // status 500 with a short text body
  Drop,            // the connection is closed without a single byte of answer
  Delay,           // the normal answer, after delayMs() milliseconds
  Garbage,         // status 200 with a body that is not XML
  Error,           // answer with ErrorCode/ErrorMessage (see setError)
  ErrorZero,       // answer with ErrorCode 0 and a message, no Docs
  NoCae,           // Docs entries without CAE data
  Unmatched,       // every Docs entry names the kind "999", so nothing matches
  ExtraUnmatched,  // one extra entry of kind "999" before the real ones
  Fault,           // SOAP call: a SOAP fault (HTTP 500); other operations: as Http500
  Nested,          // an answer whose elements nest 100,000 levels deep
  AnswerLost,      // the documents are authorised, then the connection is closed before the answer
  // On a connection that already carried a request, as AnswerLost; the first
  // request of a connection is answered normally.
  AnswerLostOnReuse,
};

struct RecordedRequest {
  QByteArray method;
  QByteArray target;   // path and query as sent
  QByteArray path;     // decoded path without the query
  QByteArray version;  // "HTTP/1.0", "HTTP/1.1"
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;     // raw bytes as received
  int remotePort = 0;  // the client's port: requests on one connection share it

  // First header of that name, ignoring letter case; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// One Docs entry as the service answered it.
struct AnsweredDoc {
  QString tipo, serie;
  int numero = 0;
  QString link, codSeg, caeId;
  int caeDesde = 0, caeHasta = 0;
  QString caeVenc;
  QByteArray qrPng;
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Port 0 takes a free one. Returns false when it cannot listen.
  bool start(const QString& host = QStringLiteral("127.0.0.1"), int port = 0);
  void stop();
  bool running() const;
  int port() const;
  // "http://host:port", no trailing slash.
  QString baseUrl() const;

  // Mode of every operation but the service description, or of one operation.
  void setMode(Mode mode);
  void setMode(Operation op, Mode mode);
  Mode mode(Operation op) const;
  void setDelayMs(int ms);
  int delayMs() const;
  // The answer of Mode::Error and the message of Mode::ErrorZero.
  void setError(int code, const QString& message);

  // Minimum amount answer: the body and the status (default "30000.00", 200).
  void setMinimumAmount(const QByteArray& body, int status = 200);
  // State given by the state query for one document. Documents the service
  // answered are "AE" unless set; an empty state gives an empty body. As the
  // authority's service, it knows a document it answered only under its
  // issuer's RUT (the CFE's RUCEmisor): asked under another, it does not hold
  // it. A kind written in digits is its number ("0111" is 111) wherever the
  // service keys a document: its state, its numbering, its repeats.
  void setDocumentState(const QString& tipo, const QString& serie, int numero, const QString& state);
  // Next number given to a document of that kind and series that carries none.
  void setNextNumber(const QString& tipo, const QString& serie, int numero);
  // Expiry date of the CAE data ("yyyy-MM-dd"; default "2030-12-31").
  void setCaeVenc(const QString& date);
  // A document (kind, series, number) the service already authorised is
  // not authorised again: the answer refuses it (ErrorCode 30, "CFE ya
  // autorizado") and repeats the authorisation given the first time, as
  // the authority's providers answer a repeated document. Without
  // `repeatAuthorisation` the refusal carries no Docs at all (ErrorCode 30,
  // "CFE ya recibido"), and the other documents of that request are not
  // authorised either. Off by default.
  void setRefuseAuthorised(bool on, bool repeatAuthorisation = true);
  // A SOAP call whose UUID the service already answered gets that first
  // answer again, whatever CFE it carries, as the providers answer a
  // repeated envelope id. An empty UUID is never remembered. Off by default.
  void setAnswerByUuid(bool on);
  // Called (on the server's thread) for each document so refused.
  void setRefusalObserver(std::function<void(const AnsweredDoc&)> observer);
  // Called (on the server's thread) for each document the service
  // authorises, before its answer goes out.
  void setAnswerObserver(std::function<void(const AnsweredDoc&)> observer);
  // Rewrites each answer XML of the envelope post (the body) and of the SOAP
  // call (its return text, read as UTF-8) once the documents are authorised:
  // another encoding, a byte-order mark, a part left out, or an answer that
  // cannot be read. The envelope post's answer then goes with this
  // Content-Type. None by default; reset() removes it.
  void setAnswerWriter(std::function<QByteArray(const QByteArray&)> writer, const QByteArray& contentType = "text/xml");
  // Rewrites the body of each state query's answer (the state of a document,
  // or that the service does not hold it): another encoding, a text nested or
  // spread past any real one. None by default; reset() removes it.
  void setStateWriter(std::function<QByteArray(const QByteArray&)> writer);
  // Back to a fresh service: normal modes, no numbering, no log.
  void reset();

  QList<RecordedRequest> requests() const;
  void clearRequests();
  // Every Docs entry given so far, in order.
  QList<AnsweredDoc> answered() const;
  // Every document refused because it was already authorised, in order.
  QList<AnsweredDoc> refused() const;
  // Also append every request to this file (raw, as the log of the executable).
  void setLogFile(const QString& path);
  // Whether the service keeps what it saw: the requests, the documents it
  // answered and refused (the lists above) and the state of every document it
  // answered. On by default, and reset() leaves it as it is. Off, it keeps
  // nothing per document but the numbering and what setRefuseAuthorised
  // needs, so its memory stays flat however many documents it answers; the
  // state query then knows only the states set with setDocumentState.
  void setRecording(bool on);

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

// The envelope text of a form body as the program posts it: the form-decoded
// body is base64; the bytes it decodes to. Empty on any decoding error.
QByteArray decodeEnvelopeBody(const QByteArray& body, QString* error = nullptr);

// A PNG picture of the QR code of a text.
QByteArray qrPng(const QByteArray& text);

// Path of the SOAP endpoint that the service description names.
inline constexpr const char* kSoapPath = "/cfe.exe/soap/ICFE";

}  // namespace sandbox
