#pragma once
// XML that comes from outside (input files, the service's answers, SOAP
// answers and service descriptions, envelopes of other companies): its bytes
// are read as text once, that text is held to the bounds below, and the tree
// is built from that same text, never from the bytes again.
//
// The bounds are checked in time that grows with the text alone, before any
// tree is built: Qt's reader takes time that grows with the square of an
// element's attributes and of the attributes its DTD declares, each entity
// reference is parsed again at full length, and the tree is built by
// recursion.
//
//   const std::optional<QString> texto = Texto_Xml(cuerpo, charset, &error);
//   if (const QString motivo = Excede_Xml(*texto); !motivo.isEmpty()) ...  // "La respuesta " + motivo
//   QDomDocument xml;
//   xml.setContent(*texto, ...);

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

class QDomDocument;

// Levels of elements, one inside the other.
inline constexpr int kMaxProfundidadXml = 200;
// Attributes of one element, its namespace declarations apart.
inline constexpr int kMaxAtributosXml = 32;
// Namespace declarations in scope at any element (its own and its
// ancestors').
inline constexpr int kMaxEspaciosNombresXml = 32;
// Attribute declarations of the DTD, all elements together.
inline constexpr int kMaxAtributosDtdXml = 32;
// Attributes of all elements together: those written, the namespace
// declarations, those a DTD gives by default and those entities bring.
inline constexpr qsizetype kMaxAtributosTotalXml = 100000;
// Characters that the text's entity references stand for, all together.
inline constexpr qsizetype kMaxExpansionXml = qsizetype(1) << 20;

// The text of an XML text's bytes: by its byte-order mark (or the way an XML
// text that starts with "<" lays out UTF-16 or UTF-32), else by `charset`
// (the character set an HTTP answer's Content-Type names), else by its XML
// declaration, else UTF-8 when the bytes are valid UTF-8, else the ANSI code
// page. Nothing when the bytes are not text in the encoding so named (half
// a surrogate pair included): `error` says why, after "no es texto en ".
std::optional<QString> Texto_Xml(const QByteArray& bytes, const QByteArray& charset = {}, QString* error = nullptr);
// An input file's XML text: as Texto_Xml without a charset, except that
// bytes that do not fit the encoding the declaration names are read in the
// ANSI code page, as the invoicing systems that write them do.
std::optional<QString> Texto_Archivo_Xml(const QByteArray& bytes, QString* error = nullptr);
// The encoding the XML declaration at the start of `texto` names, as written;
// empty without one.
QString Codificacion_Declarada(const QString& texto);

// Why the text cannot be read within the bounds, said of the text ("anida
// mas de 200 niveles", "tiene un elemento con mas de 32 atributos (linea 3,
// columna 7)", ...); empty when it can. A text that is not XML is not
// refused here: the parser says why.
QString Excede_Xml(QStringView texto);
// The deepest level of the text's elements, counting those its entities
// bring, as a reader without recursion reads it; once past `tope`, the level
// reached. Only bounded in time for a text Excede_Xml takes as to width.
int Profundidad_Xml(QStringView texto, int tope = kMaxProfundidadXml);
// Whether the text nests deeper than kMaxProfundidadXml.
bool Anida_Demasiado_Xml(QStringView texto);

// Builds `xml` from `texto` when Excede_Xml takes it; otherwise false, with
// its reason in `error`.
bool Leo_Xml(QDomDocument& xml, const QString& texto, bool namespaces = false, QString* error = nullptr,
             int* linea = nullptr, int* columna = nullptr);
