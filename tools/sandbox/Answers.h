#pragma once
// The service's documents: what it reads out of a CFE and the XML it answers
// with. Kept apart from the HTTP side so each can be read on its own.

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QString>

namespace sandbox::detail {

struct CfeInfo {
  QString tipo, serie, rut, fecha, total;
  int numero = 0;
  QByteArray digest;  // SHA-256 of the CFE's text, for its security code
};

// The CFE elements of a document: the root itself when it is a CFE, else its
// CFE children, else the root when it holds an IdDoc. Names are compared
// without their namespace prefix. Returns false with a message when a CFE
// lacks its kind or there is none.
bool collectCfes(const QDomElement& root, bool rootMayBeTheDocument, QList<CfeInfo>& out, QString* error);

QString localName(const QString& qualifiedName);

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
