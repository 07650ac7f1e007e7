#include "cfe/efactura_checks.h"

#include "common/Funciones.h"

#include <initializer_list>

namespace {

bool esDigito(QChar c) { return c >= u'0' && c <= u'9'; }
int digito(QChar c) { return esDigito(c) ? c.unicode() - u'0' : 0; }

bool esUno(const QString& tipo, std::initializer_list<const char16_t*> tipos) {
  for (const char16_t* t : tipos)
    if (tipo == QStringView(t)) return true;
  return false;
}

}  // namespace

bool Rut_Valido(const QString& rut) {
  if (rut.size() < 12) return false;
  int d[12];
  for (int i = 0; i < 12; ++i) d[i] = digito(rut.at(i));
  if (d[8] != 0 || d[9] != 0) return false;
  bool centroVacio = true;
  for (int i = 2; i <= 7; ++i) centroVacio = centroVacio && d[i] == 0;
  if (centroVacio) return false;
  // A check digit is a digit: a letter in its place is no 0.
  if (!esDigito(rut.at(11))) return false;
  const int prefijo = d[0] * 10 + d[1];
  if (prefijo < 1 || prefijo > 21) return false;
  static const int pesos[11] = {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int suma = 0;
  for (int i = 0; i < 11; ++i) suma += d[i] * pesos[i];
  int esperado = 11 - suma % 11;
  if (esperado == 10) return false;
  if (esperado == 11) esperado = 0;
  return esperado == d[11];
}

int Digito_Verificador_CI(const QString& numero) {
  if (numero.isEmpty() || numero.size() > 10) return -1;
  qint64 valor = 0;
  for (QChar c : numero) {
    if (c < u'0' || c > u'9') return -1;
    valor = valor * 10 + (c.unicode() - u'0');
  }
  if (valor > 2147483647) return -1;
  // Millions and everything above them count as one "digit".
  const qint64 partes[7] = {valor / 1000000,   valor / 100000 % 10, valor / 10000 % 10, valor / 1000 % 10,
                            valor / 100 % 10, valor / 10 % 10,     valor % 10};
  static const int pesos[7] = {2, 9, 8, 7, 6, 3, 4};
  qint64 suma = 0;
  for (int i = 0; i < 7; ++i) suma += partes[i] * pesos[i] % 10;
  return static_cast<int>((10 - suma % 10) % 10);
}

bool CI_Valida(const QString& ci) {
  QString limpio;
  for (QChar c : ci)
    if (c != u'.' && c != u'/' && c != u'-' && c != u' ') limpio.append(c);
  if (limpio.size() < 2 || !esDigito(limpio.back())) return false;
  const QString numero = limpio.left(limpio.size() - 1);
  // A card of zeros is no card, though its check digit works out.
  if (numero.count(u'0') == numero.size()) return false;
  const int verificador = Digito_Verificador_CI(numero);
  return verificador >= 0 && verificador == digito(limpio.back());
}

bool Es_eTicket(const QString& t) { return esUno(t, {u"101", u"102", u"103", u"131", u"132", u"133"}); }
bool Es_eRemito(const QString& t) { return esUno(t, {u"181", u"281"}); }
bool Es_Exportacion(const QString& t) { return esUno(t, {u"121", u"221", u"122", u"123"}); }
bool Es_eResguardo(const QString& t) { return esUno(t, {u"182", u"282"}); }
bool Es_Remito_Exportacion(const QString& t) { return esUno(t, {u"124", u"224"}); }
bool lleva_complemento(const QString& t) { return esUno(t, {u"131", u"132", u"133", u"141", u"142", u"143"}); }

QString Doy_Numero_Str(int decimals, double value) { return Trim(FormatFixed(value, decimals)); }

QString Doy_Cantidad_Str(double value) { return Doy_Numero_Str(3, value); }

QString Limpio_Documento(const QString& documento) {
  QString digitos;
  for (QChar c : documento) {
    // Every separator CI_Valida takes, so that a card it accepts is sent whole.
    if (c == u'.' || c == u'-' || c == u'/' || c == u' ') continue;
    if (c < u'0' || c > u'9') break;
    if (digitos.isEmpty() && c == u'0') continue;  // the number, not its leading zeros
    digitos.append(c);
  }
  return digitos.isEmpty() ? QStringLiteral("0") : digitos;
}
