#pragma once
// Company-to-company envelopes: a company that receives CFEs from another
// one in an envelope reads it into the envelope's documents, decides whether
// the envelope is accepted ("AS") or rejected ("BS" with a code), and answers
// with two signed acknowledgements: one for the envelope (ACKSobre) and one
// for each CFE in it (ACKCFE).
//
//   Sobre.Clear();
//   Cargar_Sobre(Sobre, textoRecibido, nombreArchivo);
//   const QString ackSobre = Respuesta_Sobre(Sobre, nullptr, signer);
//   const QString ackCfes = Respuesta_CFES(Sobre, nullptr, signer);
//
// The received text comes from another company and is not trusted: every
// value goes into the acknowledgements escaped, and missing or malformed
// parts reject the envelope or the CFE with the tax authority's code.

#include "common/HttpCore.h"

#include <QString>

class _ESobre;
class TX509Certificate;
class TX509Signer;

// The root element of a received envelope (compared without prefix and
// ignoring ASCII case).
inline constexpr const char* kRaizSobreEntreEmpresas = "ENVIOCFE_ENTREEMPRESAS";
// The most characters a received envelope may hold: as much as any answer
// from outside may bring.
inline constexpr qint64 kMaxLargoSobreEntreEmpresas = http::Session::kDefaultMaxBodyBytes;

// Reads a received envelope. Its header data go into the envelope's fields
// (NomArch, Rut_Emisor, Rut_Receptor_Sobre, idReceptor, FechaRecibido,
// CantCfeReportados) and its state into EstadoSobre/ErrorSobre:
//   S01  the root is not an envelope between companies;
//   S04  there is no Caratula;
//   S02  Rut_Receptor is set and differs from the receiver RUT it names;
//   S05  the count of CFE and CFE_Adenda elements differs from CantCFE;
//   S07  the text holds more than kMaxLargoSobreEntreEmpresas characters
//        (it is not read).
// An accepted envelope adds one document per CFE, in order, with its
// acceptance state; a CFE that cannot be read is added rejected with E05.
// The documents already in the envelope stay. A text that is not XML, or
// nests deeper than kMaxProfundidadXml, raises ECfeError.
void Cargar_Sobre(_ESobre& Sobre, const QString& Sob, const QString& Archivo);

// The header of the envelope acknowledgement. Takes a new id from DGI00001
// when id_emisor is 0. `Cert` is not read.
QString Xml_Caratula_ACK(_ESobre& Sobre, const TX509Certificate* Cert, int id_emisor);
// The header of the CFE acknowledgement, with the counts of the documents.
QString Xml_Caratula_ACKCFE(_ESobre& Sobre, const TX509Certificate* Cert, int id_emisor);

// The signed ACKSobre and ACKCFE documents, each with a new id. Raise
// ESignerError when the signer has no certificate with its private key.
QString Respuesta_Sobre(_ESobre& Sobre, const TX509Certificate* Cert, TX509Signer& Signer);
QString Respuesta_CFES(_ESobre& Sobre, const TX509Certificate* Cert, TX509Signer& Signer);

// The tax authority's text of a rejection code; empty for an unknown code
// (and for E27 to E29, which have none).
QString doy_glosa_rechazo(const QString& codigo);

// Counts over the envelope's documents (TipoCFE compared with "200" as text).
int doy_cant_cfe_aceptados(const _ESobre& Sobre);
int doy_cant_cfe_rechazados(const _ESobre& Sobre);
int doy_cant_cfc_aceptados(const _ESobre& Sobre);
int doy_cant_cfc_observados(const _ESobre& Sobre);
int doy_cant_otros_rechazados(const _ESobre& Sobre);
