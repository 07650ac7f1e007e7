#pragma once
// The service's documents: what it reads out of a CFE and the XML it answers
// with. Kept apart from the HTTP side so each can be read on its own.

#include <QByteArray>
#include <QList>
#include <QString>

namespace sandbox::detail {

struct CfeInfo {
  QString tipo, serie, rut, fecha, total;
  int numero = 0;
  QByteArray digest;  // SHA-256 of the CFE's text as sent, for its security code
};

// The CFEs of a document's text: the root itself when it is a CFE, else its
// CFE children, else the root when it holds an IdDoc. Names are compared
// without their namespace prefix. Returns the answer's error code: 0 when
// read; 11 when the text is not XML (`error`: the reader's message and
// "(linea N)"); 12 when a CFE lacks its kind or there is none (`error`: why).
int readCfes(const QString& text, bool rootMayBeTheDocument, QList<CfeInfo>& out, QString* error);

struct Entry {
  QString tipo, serie;
  int numero = 0;
  QString link, codSeg;
  bool withCae = true;
  QString caeId;
  int caeDesde = 0, caeHasta = 0;
  QString caeVenc;
  QString qrBase64;
};

// With a code other than 0 the answer also carries ErrorCode and
// ErrorMessage (a refusal that repeats what was given before).
QByteArray docsAnswer(const QList<Entry>& entries, int code = 0, const QString& message = {});
QByteArray errorAnswer(int code, const QString& message);
QByteArray stateAnswer(const QString& state);
QByteArray notFoundStateAnswer();
// Empty when the kind is not in the catalogue.
QByteArray documentKindAnswer(const QString& code);

QByteArray wsdl(const QString& endpoint);
QByteArray soapResponse(const QString& returnText);
QByteArray soapFault(const QString& code, const QString& message);

// The first six characters of the digest in base64, like the authority's codes.
QString securityCode(const QByteArray& digest);

}  // namespace sandbox::detail
