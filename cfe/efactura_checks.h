#pragma once
// Check digits of the two Uruguayan identity numbers, the sets of CFE kinds
// that change what a document carries, and the number texts of the CFE XML.

#include <QString>

// RUT of a company: twelve digits, the last one a check digit.
bool Rut_Valido(const QString& rut);
// Check digit of an identity-card number given without it; -1 when the text
// is not a plain non-negative number that fits 32 bits.
int Digito_Verificador_CI(const QString& numero);
// Identity card with its check digit, separators ".", "/", "-" and blanks allowed.
bool CI_Valida(const QString& ci);

// Kind codes are three-character texts compared exactly.
bool Es_eTicket(const QString& tipoCFE);
bool Es_eRemito(const QString& tipoCFE);
bool Es_Exportacion(const QString& tipoCFE);
bool Es_eResguardo(const QString& tipoCFE);
bool Es_Remito_Exportacion(const QString& tipoCFE);
// Sales on behalf of third parties, which carry a fiscal complement.
bool lleva_complemento(const QString& tipoCFE);

// Fixed-point text with "." and `decimals` decimals, halves away from zero.
QString Doy_Numero_Str(int decimals, double value);
// Quantities: three decimals.
QString Doy_Cantidad_Str(double value);
// An identity-card number without the separators CI_Valida allows, as its
// leading digits read as a number ("1 234 567-8" gives "12345678"; no leading
// digit gives "0").
QString Limpio_Documento(const QString& documento);
