#include "app/LectorTexto.h"

#include "cfe/efactura_documento.h"
#include "common/Funciones.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

QString campo(const QString& s, int n) { return Doy_Campo(s, n, u'~', false); }

// "&#13;" in a text record stands for a line break inside the value.
QString conRetornos(const QString& s) {
  QString r = s;
  return r.replace(QStringLiteral("&#13;"), QStringLiteral("\r"));
}

QDate fecha(const QString& s) { return YYYYMMDDaFecha(s); }

}  // namespace

int Txt_Entero(const QString& campo) {
  qsizetype i = 0;
  const qsizetype n = campo.size();
  bool negativo = false;
  if (i < n && (campo[i] == u'-' || campo[i] == u'+')) negativo = campo[i++] == u'-';
  qint64 v = 0;
  for (; i < n && campo[i] >= u'0' && campo[i] <= u'9'; ++i) {
    v = v * 10 + (campo[i].unicode() - u'0');
    if (v > std::numeric_limits<int>::max()) {
      v = std::numeric_limits<int>::max();  // saturates, never wraps
    }
  }
  return static_cast<int>(negativo ? -v : v);
}

bool Txt_Entero_Cabe(const QString& campo) {
  qsizetype i = 0;
  if (i < campo.size() && (campo[i] == u'-' || campo[i] == u'+')) ++i;
  qint64 v = 0;
  for (; i < campo.size() && campo[i] >= u'0' && campo[i] <= u'9'; ++i) {
    v = v * 10 + (campo[i].unicode() - u'0');
    if (v > std::numeric_limits<int>::max()) return false;
  }
  return true;
}

namespace {

// The longest leading decimal number of a field: sign, digits, "." and
// digits; no exponent, no "inf" or "nan", as the host writes amounts.
struct PrefijoDecimal {
  qsizetype largo = 0;  // characters taken; 0 when there is no number
  double valor = 0;
  bool conPunto = false;
  bool desborda = false;  // too large for a double
};

PrefijoDecimal prefijoDecimal(const QString& campo) {
  PrefijoDecimal p;
  const qsizetype n = campo.size();
  auto cifra = [&](qsizetype i) { return i < n && campo[i] >= u'0' && campo[i] <= u'9'; };
  qsizetype i = 0;
  if (i < n && (campo[i] == u'-' || campo[i] == u'+')) ++i;
  const qsizetype inicio = i;
  while (cifra(i)) ++i;
  const qsizetype enteros = i - inicio;
  qsizetype decimales = 0;
  if (i < n && campo[i] == u'.') {
    p.conPunto = true;
    for (++i; cifra(i); ++i) ++decimales;
  }
  if (enteros + decimales == 0) return {};
  p.largo = i;
  // from_chars refuses a leading "+".
  const QByteArray numero = campo.mid(campo[0] == u'+' ? 1 : 0, campo[0] == u'+' ? i - 1 : i).toLatin1();
  const auto r =
      std::from_chars(numero.constData(), numero.constData() + numero.size(), p.valor, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    // Past the largest double when a whole digit is not 0; else below the
    // smallest, which is 0 to four decimals.
    p.desborda =
        std::any_of(campo.begin() + inicio, campo.begin() + inicio + enteros, [](QChar c) { return c != u'0'; });
    p.valor = 0;
  }
  return p;
}

// What follows an amount's number changes nothing: blanks alone, or a
// decimal comma and zeros alone where the comma can only be a decimal point.
bool restoSinValor(QStringView resto, bool conPunto) {
  while (!resto.isEmpty() && resto.back() <= u' ') resto.chop(1);
  if (resto.isEmpty()) return true;
  if (conPunto || resto.front() != u',') return false;
  const QStringView ceros = resto.mid(1);
  return ceros.size() != 3 && std::all_of(ceros.begin(), ceros.end(), [](QChar c) { return c == u'0'; });
}

}  // namespace

double Txt_Decimal(const QString& campo) { return prefijoDecimal(campo).valor; }

TLecturaNumero Txt_Decimal_Leido(const QString& campo, double& valor) {
  const PrefijoDecimal p = prefijoDecimal(campo);
  valor = 0;
  if (p.desborda) return TLecturaNumero::FueraDeRango;
  if (!restoSinValor(QStringView(campo).mid(p.largo), p.conPunto)) return TLecturaNumero::NoValido;
  valor = p.valor;
  return TLecturaNumero::Bien;
}

bool Txt_Entero_Estricto(const QString& texto, int& valor) {
  qsizetype i = 0;
  const qsizetype n = texto.size();
  bool negativo = false;
  if (i < n && (texto[i] == u'-' || texto[i] == u'+')) negativo = texto[i++] == u'-';
  int base = 10;
  if (i < n && texto[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && texto[i] == u'0' && (texto[i + 1] == u'x' || texto[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return false;
  qint64 v = 0;
  for (; i < n; ++i) {
    const char16_t c = texto[i].unicode();
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    if (d < 0) return false;
    v = v * base + d;
    if (v > qint64(std::numeric_limits<int>::max()) + 1) return false;
  }
  v = negativo ? -v : v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  valor = static_cast<int>(v);
  return true;
}

TLectorTexto::TLectorTexto(_EDocumento& documento, FijoRut rutSobre)
    : EDocumento(documento), fRutSobre(std::move(rutSobre)) {}

TResultadoCfe TLectorTexto::cargo_registros(const QStringList& lineas) {
  // The file is refused at its first bad value; the rest is not read.
  for (const QString& l : lineas) {
    if (!Error.isEmpty()) break;
    cargo_registro(l);
  }
  return Error.isEmpty() ? TResultadoCfe{} : TResultadoCfe::Falla(TErrorCfe::Rechazado, Error);
}

void TLectorTexto::refuso(int n, const char* nombre, const char* motivo, const QString& texto) {
  if (!Error.isEmpty()) return;
  Error = QStringLiteral("Error: Registro %1 (linea %2), campo %3 (%4): %5 \"%6\"")
              .arg(fRegistro)
              .arg(fLinea)
              .arg(n)
              .arg(QLatin1String(nombre), QLatin1String(motivo), texto.left(40));
}

int TLectorTexto::entero(const QString& s, int n, const char* nombre) {
  const QString texto = campo(s, n);
  if (Txt_Entero_Cabe(texto)) return Txt_Entero(texto);
  refuso(n, nombre, "numero fuera de rango", texto);
  return 0;
}

double TLectorTexto::decimal(const QString& s, int n, const char* nombre) {
  const QString texto = campo(s, n);
  double valor = 0;
  switch (Txt_Decimal_Leido(texto, valor)) {
    case TLecturaNumero::Bien: break;
    case TLecturaNumero::NoValido: refuso(n, nombre, "numero no valido", texto); break;
    case TLecturaNumero::FueraDeRango: refuso(n, nombre, "numero fuera de rango", texto); break;
  }
  return valor;
}

Fixed4 TLectorTexto::fijo(const QString& s, int n, const char* nombre) {
  const double valor = decimal(s, n, nombre);
  if (Fixed4::cabe(valor)) return Fixed4::fromDouble(valor);
  refuso(n, nombre, "numero fuera de rango", campo(s, n));
  return {};
}

void TLectorTexto::cargo_registro(const QString& linea) {
  ++fLinea;
  const QString l = Trim(linea);
  if (l.isEmpty()) return;
  fRegistro = l.at(0);
  const QString s = l.mid(2);
  // The letter is compared exactly: a lower-case letter is no record.
  switch (l.at(0).unicode()) {
    case u'A': cargo_adenda(s); break;
    case u'B': cargo_datos_adicionales(s); break;
    case u'C': cargo_cabezal(s); break;
    case u'D': cargo_descuento_recargo(s); break;
    case u'E': cargo_emisor(s); break;
    case u'F': cargo_referencia(s); break;
    case u'G': cargo_complemento_fiscal(s); break;
    case u'R': cargo_receptor(s); break;
    case u'L': cargo_linea(s); break;
    case u'T': cargo_tasas(s); break;
    case u'Z': cargo_retencion(s); break;
    case u'K': cargo_cae(s); break;
    case u'O': cargo_observaciones(s); break;
    case u'P': cargo_pesos_bultos(s); break;
    default: break;
  }
}

void TLectorTexto::cargo_adenda(const QString& s) { EDocumento.Adenda.add().Texto = campo(s, 1).left(200); }

void TLectorTexto::cargo_datos_adicionales(const QString& s) {
  EDocumento.ClienteExtendido << conRetornos(campo(s, 1));
  EDocumento.DestinatarioExtendido << conRetornos(campo(s, 2));
}

void TLectorTexto::cargo_cabezal(const QString& s) {
  _EDocumento& d = EDocumento;
  d.TipoCFE = campo(s, 1);
  d.Serie = campo(s, 2);
  if (d.Serie.isEmpty()) d.Serie = QStringLiteral("A");
  const QString numero = campo(s, 3);
  d.Numero = Txt_Entero(numero);
  // A saturated number would put two documents on one register row.
  if (!Txt_Entero_Cabe(numero) && Error.isEmpty())
    Error = QStringLiteral("Error: Numero de documento fuera de rango: ") + numero.left(40);
  d.fecha = fecha(campo(s, 4));
  d.Forma_Pago = entero(s, 5, "Forma_Pago");
  if (d.TipoCFE == u"121" || d.TipoCFE == u"122" || d.TipoCFE == u"123") {
    d.Clausula_Venta = campo(s, 6);
    d.ModVenta = entero(s, 7, "ModVenta");
    d.Via_Transp = entero(s, 8, "Via_Transp");
  }
  const QString moneda = campo(s, 9);
  if (moneda == u"US") d.Tipo_moneda = QStringLiteral("USD");
  else if (moneda == u"UY") d.Tipo_moneda = QStringLiteral("UYU");
  else if (moneda == u"EU") d.Tipo_moneda = QStringLiteral("EUR");
  else d.Tipo_moneda = moneda;
  d.Tipo_cambio = fijo(s, 10, "Tipo_cambio");
  // An empty or invalid due date means "due on the issue date", and so does
  // one before the tenth day of the date count (30 December 1899 is day 0).
  const QDate venc = fecha(campo(s, 11));
  d.Fecha_Vencimiento = venc.isValid() && QDate(1899, 12, 30).daysTo(venc) >= 10 ? venc : d.fecha;
  d.Indic_Montos_Brutos = 0;
}

void TLectorTexto::cargo_descuento_recargo(const QString& s) {
  _DescuentoRecargo& dr = EDocumento.DescuentosRecargos.add();
  dr.TipoDescRec = campo(s, 1);
  dr.tipo = entero(s, 2, "tipo");
  dr.Glosa = campo(s, 3);
  dr.valor = decimal(s, 4, "valor");
  dr.IndicadorFacturacion = entero(s, 5, "IndicadorFacturacion");
}

namespace {
// The record's fields from `primero` on, in order, into the texts given.
void textos(const QString& s, int primero, std::initializer_list<QString*> destinos) {
  for (QString* d : destinos) *d = campo(s, primero++);
}
}  // namespace

void TLectorTexto::cargo_emisor(const QString& s) {
  _EDocumento& d = EDocumento;
  d.Rut_Emisor = campo(s, 1);
  if (fRutSobre) fRutSobre(d.Rut_Emisor);
  textos(s, 2, {&d.Nombre_Emisor, &d.Nombre_Comercial_Emisor, &d.Sucursal_Codigo, &d.Domicilio_Fiscal, &d.Ciudad,
                &d.Departamento});
}

void TLectorTexto::cargo_referencia(const QString& s) {
  _Referencia& r = EDocumento.Referencias.add();
  r.TipoDoc = campo(s, 1);
  r.Serie = campo(s, 2);
  r.Numero = entero(s, 3, "Numero");
  r.Ref_Global = r.Numero == 0;
  r.texto = campo(s, 4);
}

void TLectorTexto::cargo_complemento_fiscal(const QString& s) {
  EDocumento.Pagos_a_Cuenta = true;
  _Complemento_Fiscal& c = EDocumento.Complemento_Fiscal.add();
  c.RUCEmisor = EDocumento.Rut_Emisor;
  c.TipoDocMdte = entero(s, 1, "TipoDocMdte");
  c.DocMdte = campo(s, 2);
  c.NombreMdte = campo(s, 3);
  c.Pais = campo(s, 4);
}

void TLectorTexto::cargo_receptor(const QString& s) {
  _EDocumento& d = EDocumento;
  d.Tipo_doc_Receptor = entero(s, 1, "Tipo_doc_Receptor");
  textos(s, 2, {&d.Pais_Receptor, &d.Nro_doc_Receptor_Uruguayo, &d.Nro_doc_Receptor_Extranjero, &d.Nombre_Receptor,
                &d.Direccion_Receptor, &d.Ciudad_Receptor, &d.Departamento_Receptor, &d.Nombre_Pais_Receptor});
}

void TLectorTexto::cargo_linea(const QString& s) {
  _ELinea& l = EDocumento.Lineas.add();
  l.Indicador_de_facturacion = entero(s, 1, "Indicador_de_facturacion");
  l.nombre_del_producto = campo(s, 2);
  l.cantidad = decimal(s, 3, "cantidad");
  l.unidad_de_medida = campo(s, 4);
  l.precio_unitario = decimal(s, 5, "precio_unitario");
  l.Monto_Item = decimal(s, 6, "Monto_Item");
  l.codigo_producto = campo(s, 7);
  l.descuento_porcentaje = decimal(s, 8, "descuento_porcentaje");
  l.monto_descuento = decimal(s, 9, "monto_descuento");
  l.descuentaDescuentos = campo(s, 10) == u"1";
}

void TLectorTexto::cargo_tasas(const QString& s) {
  const int tipo = entero(s, 1, "tipo");
  const Fixed4 tasa = Fixed4::fromRaw(qint64(entero(s, 2, "tasa")) * Fixed4::Escala);
  if (tipo == 2) EDocumento.Tasa_minima_iva = tasa;
  else if (tipo == 3) EDocumento.Tasa_basica_iva = tasa;
}

void TLectorTexto::cargo_retencion(const QString& s) {
  // Line 1 is the first L record; a line not read yet raises the list's error.
  const int numero = entero(s, 2, "linea");
  if (!Error.isEmpty()) return;
  _ELinea& linea = EDocumento.Lineas.get_item(numero - 1);
  _RetencPercep& r = linea.Retenciones_Percepciones.add();
  r.CodRet = campo(s, 1);
  r.Tasa = decimal(s, 3, "Tasa");
  r.MntSujetoaRet = decimal(s, 4, "MntSujetoaRet");
  r.ValRetPerc = decimal(s, 5, "ValRetPerc");
}

void TLectorTexto::cargo_cae(const QString& s) {
  _EDocumento& d = EDocumento;
  d.Cae_Id = campo(s, 1);
  d.CaeNroDesde = entero(s, 2, "CaeNroDesde");
  d.CaeNroHasta = entero(s, 3, "CaeNroHasta");
  d.CaeFechaVenc = campo(s, 4);
}

void TLectorTexto::cargo_observaciones(const QString& s) { EDocumento.Observaciones << conRetornos(campo(s, 1)); }

void TLectorTexto::cargo_pesos_bultos(const QString& s) {
  EDocumento.PesoNeto = campo(s, 1);
  EDocumento.PesoBruto = campo(s, 2);
  EDocumento.Bultos = campo(s, 3);
}
