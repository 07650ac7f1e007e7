#pragma once
// The text-record format of the host invoicing system: one record per line,
// a letter, a separator, then "~"-separated fields. Each record fills part of
// one CFE document of the model. Conversions never raise: a malformed whole
// number or date reads as far as it goes, or as 0; an amount that would not
// read whole, or a number its field cannot hold, refuses the file (Error).

#include "cfe/efactura_monto.h"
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

enum class TLecturaNumero { Bien, NoValido, FueraDeRango };
// An amount read whole: Txt_Decimal's number, taken only when what follows it
// changes nothing (blanks; a decimal comma followed by zeros alone, when no
// "." came before it and the zeros are not a group of three: "100,00" is 100,
// "1,000" may be a thousand). A number too large for a double is out of range.
TLecturaNumero Txt_Decimal_Leido(const QString& campo, double& valor);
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
  // document cannot hold, such as a number beyond the register's range or an
  // amount that would not read whole; the first one of the file, empty when
  // the records were fine.
  QString Error;

 private:
  // Field n of the record in hand as a whole number or an amount; a value
  // the field cannot hold sets Error, naming the record, the field and the
  // text, and reads as 0.
  int entero(const QString& s, int n, const char* nombre);
  double decimal(const QString& s, int n, const char* nombre);
  Fixed4 fijo(const QString& s, int n, const char* nombre);
  void refuso(int n, const char* nombre, const char* motivo, const QString& texto);

  _EDocumento& EDocumento;
  FijoRut fRutSobre;
  QChar fRegistro;  // the letter of the line in hand
  int fLinea = 0;   // its number in the file, from 1
};
