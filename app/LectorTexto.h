#pragma once
// The text-record format of the host invoicing system: one record per line,
// a letter, a separator, then "~"-separated fields. Each record fills part of
// one CFE document of the model. Conversions never raise: a malformed number
// or date reads as far as it goes, or as 0.

#include "cfe/efactura_resultado.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class _EDocumento;

// Optional sign and decimal digits; stops at the first other character.
int Txt_Entero(const QString& campo);
// False when the whole number Txt_Entero reads does not fit (it saturates).
bool Txt_Entero_Cabe(const QString& campo);
// "." as decimal point whatever the locale; the longest leading number, else 0.
double Txt_Decimal(const QString& campo);
// A whole text as a whole number: optional sign and decimal digits, or a "$"
// or "0x" prefix for hexadecimal. False when anything is left over or the
// text is empty (the seconds of the polling interval).
bool Txt_Entero_Estricto(const QString& texto, int& valor);

class TLectorTexto {
 public:
  // `rutSobre` receives the issuer RUT of an E record (the envelope keeps its
  // own copy for the header).
  using FijoRut = std::function<void(const QString& rut)>;
  explicit TLectorTexto(_EDocumento& documento, FijoRut rutSobre = {});

  // Trims the line and hands the text from its third character on to the
  // handler of its letter; empty lines and unknown letters are skipped. A Z
  // record naming a missing line raises EListError.
  void cargo_registro(const QString& linea);
  // Every line in order; a value the document cannot hold comes back as a
  // refusal (its text is Error).
  TResultadoCfe cargo_registros(const QStringList& lineas);

  void cargo_adenda(const QString& s);
  void cargo_datos_adicionales(const QString& s);
  void cargo_cabezal(const QString& s);
  void cargo_descuento_recargo(const QString& s);
  void cargo_emisor(const QString& s);
  void cargo_referencia(const QString& s);
  void cargo_complemento_fiscal(const QString& s);
  void cargo_receptor(const QString& s);
  void cargo_linea(const QString& s);
  void cargo_tasas(const QString& s);
  void cargo_retencion(const QString& s);
  void cargo_cae(const QString& s);
  void cargo_observaciones(const QString& s);
  void cargo_pesos_bultos(const QString& s);

  // A refusal in the builder's style ("Error: ...") for a value the
  // document cannot hold, such as a number beyond the register's range;
  // empty when the records were fine.
  QString Error;

 private:
  _EDocumento& EDocumento;
  FijoRut fRutSobre;
};
