#pragma once
// The text-record format of the host invoicing system: one record per line,
// a letter, a separator, then "~"-separated fields. Each record fills part of
// one CFE document of the model. A file is read as written or refused
// (Error): a quote that opens a field and does not close it, a record missing
// a field its layout needs or with a non-empty field beyond it, a second
// header, a whole number or an amount that would not read whole, a number
// its field cannot hold (an amount past the digits a double carries exactly),
// a retention naming no line. A malformed date reads as no date.

#include "cfe/efactura_monto.h"
#include "cfe/efactura_resultado.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class _EDocumento;

enum class TLecturaNumero { Bien, NoValido, FueraDeRango };

// Optional sign and decimal digits; stops at the first other character.
int Txt_Entero(const QString& campo);
// A whole number read whole: Txt_Entero's number, taken only when blanks
// alone follow it; an empty field is 0. One the int cannot hold is out of range.
TLecturaNumero Txt_Entero_Leido(const QString& campo, int& valor);
// False when the whole number Txt_Entero reads does not fit (it saturates).
bool Txt_Entero_Cabe(const QString& campo);
// "." as decimal point whatever the locale; the longest leading number, else 0.
double Txt_Decimal(const QString& campo);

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

  // Trims the line, splits the text from its third character on into
  // fields and hands them to the handler of its letter; empty lines and
  // unknown letters are skipped. A record that cannot be read as written
  // sets Error and fills nothing; so does a Z record naming a line that no
  // L record before it read.
  void cargo_registro(const QString& linea);
  // Every line in order; a value the document cannot hold comes back as a
  // refusal (its text is Error).
  TResultadoCfe cargo_registros(const QStringList& lineas);

  // The first refusal of the file in the builder's style ("Error: ..."),
  // naming the record, its line, the field and the text; empty when the
  // records were fine.
  QString Error;

 private:
  struct TDisposicion;
  // The layout of a record letter; none for a letter that is no record.
  static const TDisposicion* disposicion(QChar letra);

  // The handlers of the record letters, on the fields of the record in hand.
  void cargo_adenda();
  void cargo_datos_adicionales();
  void cargo_cabezal();
  void cargo_descuento_recargo();
  void cargo_emisor();
  void cargo_referencia();
  void cargo_complemento_fiscal();
  void cargo_receptor();
  void cargo_linea();
  void cargo_tasas();
  void cargo_retencion();
  void cargo_cae();
  void cargo_observaciones();
  void cargo_pesos_bultos();

  // Splits the record's text into fCampos; false (Error set) when a quoted
  // field does not end where its closing quote is.
  bool separo(const QString& s);
  // The record holds the fields its layout needs and nothing beyond it.
  bool compruebo_campos(const TDisposicion& d);

  // Field n of the record in hand (from 1), empty beyond the last; as text,
  // a whole number or an amount. A value the field cannot hold sets Error,
  // naming the record, the field and the text, and reads as 0.
  QString campo(int n) const;
  int entero(int n);
  // An amount past what a double carries exactly with `decimales` kept
  // (cfe/efactura_monto.h) is out of range.
  double decimal(int n, int decimales = kDecimalesMonto);
  Fixed4 fijo(int n);
  const char* nombre(int n) const;
  void refuso(int n, const QString& motivo, const QString& texto);
  // Refuses field `n` when its number did not read whole.
  void reviso_numero(int n, TLecturaNumero lectura);

  _EDocumento& EDocumento;
  FijoRut fRutSobre;
  QChar fRegistro;                             // the letter of the line in hand
  const TDisposicion* fDisposicion = nullptr;  // its layout
  QStringList fCampos;                         // its fields
  bool fBarra = false;                         // a "|" split it
  int fLinea = 0;                              // its number in the file, from 1
  int fLineaCabezal = 0;                       // the line of the C record, once read
};
