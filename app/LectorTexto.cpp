#include "app/LectorTexto.h"

#include "cfe/efactura_documento.h"
#include "common/Funciones.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace {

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

TLecturaNumero Txt_Entero_Leido(const QString& campo, int& valor) {
  valor = 0;
  if (!Txt_Entero_Cabe(campo)) return TLecturaNumero::FueraDeRango;
  QStringView resto(campo);
  while (!resto.isEmpty() && resto.back() <= u' ') resto.chop(1);
  if (resto.isEmpty()) return TLecturaNumero::Bien;
  if (resto.front() == u'-' || resto.front() == u'+') resto = resto.mid(1);
  if (resto.isEmpty() || !std::all_of(resto.begin(), resto.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return TLecturaNumero::NoValido;
  valor = Txt_Entero(campo);
  return TLecturaNumero::Bien;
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

// A record's layout: the names of its fields in order, and how many of them
// it must carry (the rest may be left out: their absence reads as they
// always have, an empty recipient line, the issue date as due date, a line
// without code, discounts or flag).
struct TLectorTexto::TDisposicion {
  char16_t letra;
  int necesarios;
  std::vector<const char*> campos;
};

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

void TLectorTexto::refuso(int n, const QString& motivo, const QString& texto) {
  if (!Error.isEmpty()) return;
  const char* campo = nombre(n);
  Error = QStringLiteral("Error: Registro %1 (linea %2), campo %3").arg(fRegistro).arg(fLinea).arg(n) +
          (campo ? QStringLiteral(" (%1)").arg(QLatin1String(campo)) : QString()) + QStringLiteral(": ") + motivo +
          QStringLiteral(" \"") + texto + u'"';
}

const char* TLectorTexto::nombre(int n) const {
  if (!fDisposicion || n < 1 || n > int(fDisposicion->campos.size())) return nullptr;
  return fDisposicion->campos[n - 1];
}

QString TLectorTexto::campo(int n) const { return n >= 1 && n <= fCampos.size() ? fCampos[n - 1] : QString(); }

namespace {

const QString kBarra = QStringLiteral("(\"|\" tambien separa campos)");

}  // namespace

bool TLectorTexto::separo(const QString& s) {
  fCampos.clear();
  fBarra = false;
  QString actual;
  qsizetype inicio = 0;  // where the field in hand starts in `s`
  bool comillas = false;
  bool cerradas = false;  // the field's closing quote was read
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    const bool separa = c == u'|' || (c == u'~' && !comillas);
    if (separa) {
      // "|" separates everywhere, so a quoted field cannot hold one.
      if (comillas) {
        refuso(int(fCampos.size()) + 1, QStringLiteral("comillas sin cerrar ") + kBarra,
               s.mid(inicio, i - inicio).left(40));
        return false;
      }
      fBarra = fBarra || c == u'|';
      fCampos << actual;
      actual.clear();
      inicio = i + 1;
      cerradas = false;
    } else if (comillas) {
      if (c == u'"') {
        comillas = false;
        cerradas = true;
      } else {
        actual += c;
      }
    } else if (cerradas) {
      // Text after the closing quote: the quotes did not enclose the field.
      qsizetype fin = i;
      while (fin < s.size() && s[fin] != u'~' && s[fin] != u'|') ++fin;
      refuso(int(fCampos.size()) + 1, QStringLiteral("texto despues de las comillas"),
             s.mid(inicio, fin - inicio).left(40));
      return false;
    } else if (c == u'"' && i == inicio) {
      // A quote opens a quoted field only at the field's start; elsewhere it
      // is text (an inch mark).
      comillas = true;
    } else {
      actual += c;
    }
  }
  if (comillas) {
    refuso(int(fCampos.size()) + 1, QStringLiteral("comillas sin cerrar"), s.mid(inicio).left(40));
    return false;
  }
  fCampos << actual;
  return true;
}

bool TLectorTexto::compruebo_campos(const TDisposicion& d) {
  if (fCampos.size() < d.necesarios) {
    refuso(int(fCampos.size()) + 1, QStringLiteral("falta el campo; el registro termina en"),
           fCampos.constLast().right(40));
    return false;
  }
  // Beyond the layout, empty fields read as they always have; a "|" inside a
  // text shows here as a field too many, even an empty one.
  for (qsizetype n = d.campos.size(); n < fCampos.size(); ++n)
    if (!fCampos[n].isEmpty() || fBarra) {
      refuso(int(n) + 1, QStringLiteral("campo de mas") + (fBarra ? u' ' + kBarra : QString()), fCampos[n].left(40));
      return false;
    }
  return true;
}

void TLectorTexto::reviso_numero(int n, TLecturaNumero lectura) {
  switch (lectura) {
    case TLecturaNumero::Bien: break;
    case TLecturaNumero::NoValido: refuso(n, QStringLiteral("numero no valido"), campo(n).left(40)); break;
    case TLecturaNumero::FueraDeRango: refuso(n, QStringLiteral("numero fuera de rango"), campo(n).left(40)); break;
  }
}

int TLectorTexto::entero(int n) {
  int valor = 0;
  reviso_numero(n, Txt_Entero_Leido(campo(n), valor));
  return valor;
}

double TLectorTexto::decimal(int n, int decimales) {
  double valor = 0;
  TLecturaNumero lectura = Txt_Decimal_Leido(campo(n), valor);
  // Past what a double carries exactly it would go out as another amount.
  if (lectura == TLecturaNumero::Bien && !Monto_Exacto(valor, decimales)) lectura = TLecturaNumero::FueraDeRango;
  reviso_numero(n, lectura);
  return lectura == TLecturaNumero::Bien ? valor : 0;
}

Fixed4 TLectorTexto::fijo(int n) { return Fixed4::fromDouble(decimal(n, kDecimalesMonto)); }

void TLectorTexto::cargo_registro(const QString& linea) {
  ++fLinea;
  const QString l = Trim(linea);
  if (l.isEmpty()) return;
  // The letter is compared exactly: a lower-case letter is no record.
  const TDisposicion* d = disposicion(l.at(0));
  if (!d) return;
  fRegistro = l.at(0);
  fDisposicion = d;
  if (!separo(l.mid(2)) || !compruebo_campos(*d)) return;
  if (fRegistro == u'C') {
    // Two documents appended into one file are not one document.
    if (fLineaCabezal > 0) {
      refuso(1, QStringLiteral("segundo documento en el archivo (el primero en la linea %1)").arg(fLineaCabezal),
             campo(1).left(40));
      return;
    }
    fLineaCabezal = fLinea;
  }
  switch (fRegistro.unicode()) {
    case u'A': cargo_adenda(); break;
    case u'B': cargo_datos_adicionales(); break;
    case u'C': cargo_cabezal(); break;
    case u'D': cargo_descuento_recargo(); break;
    case u'E': cargo_emisor(); break;
    case u'F': cargo_referencia(); break;
    case u'G': cargo_complemento_fiscal(); break;
    case u'R': cargo_receptor(); break;
    case u'L': cargo_linea(); break;
    case u'T': cargo_tasas(); break;
    case u'Z': cargo_retencion(); break;
    case u'K': cargo_cae(); break;
    case u'O': cargo_observaciones(); break;
    case u'P': cargo_pesos_bultos(); break;
    default: break;
  }
}

const TLectorTexto::TDisposicion* TLectorTexto::disposicion(QChar letra) {
  static const std::vector<TDisposicion> todas = {
      {u'A', 1, {"Texto"}},
      {u'B', 1, {"ClienteExtendido", "DestinatarioExtendido"}},
      {u'C',
       10,
       {"TipoCFE", "Serie", "Numero", "fecha", "Forma_Pago", "Clausula_Venta", "ModVenta", "Via_Transp", "Tipo_moneda",
        "Tipo_cambio", "Fecha_Vencimiento"}},
      {u'D', 5, {"TipoDescRec", "tipo", "Glosa", "valor", "IndicadorFacturacion"}},
      {u'E',
       7,
       {"Rut_Emisor", "Nombre_Emisor", "Nombre_Comercial_Emisor", "Sucursal_Codigo", "Domicilio_Fiscal", "Ciudad",
        "Departamento"}},
      {u'F', 4, {"TipoDoc", "Serie", "Numero", "texto"}},
      {u'G', 4, {"TipoDocMdte", "DocMdte", "NombreMdte", "Pais"}},
      {u'R',
       9,
       {"Tipo_doc_Receptor", "Pais_Receptor", "Nro_doc_Receptor_Uruguayo", "Nro_doc_Receptor_Extranjero",
        "Nombre_Receptor", "Direccion_Receptor", "Ciudad_Receptor", "Departamento_Receptor", "Nombre_Pais_Receptor"}},
      {u'L',
       6,
       {"Indicador_de_facturacion", "nombre_del_producto", "cantidad", "unidad_de_medida", "precio_unitario",
        "Monto_Item", "codigo_producto", "descuento_porcentaje", "monto_descuento", "descuentaDescuentos"}},
      {u'T', 2, {"tipo", "tasa"}},
      {u'Z', 5, {"CodRet", "linea", "Tasa", "MntSujetoaRet", "ValRetPerc"}},
      {u'K', 4, {"Cae_Id", "CaeNroDesde", "CaeNroHasta", "CaeFechaVenc"}},
      {u'O', 1, {"Observaciones"}},
      {u'P', 3, {"PesoNeto", "PesoBruto", "Bultos"}},
  };
  const auto d = std::find_if(todas.begin(), todas.end(), [&](const TDisposicion& x) { return x.letra == letra; });
  return d == todas.end() ? nullptr : &*d;
}

void TLectorTexto::cargo_adenda() { EDocumento.Adenda.add().Texto = campo(1).left(200); }

void TLectorTexto::cargo_datos_adicionales() {
  EDocumento.ClienteExtendido << conRetornos(campo(1));
  EDocumento.DestinatarioExtendido << conRetornos(campo(2));
}

void TLectorTexto::cargo_cabezal() {
  _EDocumento& d = EDocumento;
  d.TipoCFE = campo(1);
  d.Serie = campo(2);
  if (d.Serie.isEmpty()) d.Serie = QStringLiteral("A");
  // A number out of range is refused: saturated, it would put two documents
  // on one register row.
  d.Numero = entero(3);
  d.fecha = fecha(campo(4));
  d.Forma_Pago = entero(5);
  if (d.TipoCFE == u"121" || d.TipoCFE == u"122" || d.TipoCFE == u"123") {
    d.Clausula_Venta = campo(6);
    d.ModVenta = entero(7);
    d.Via_Transp = entero(8);
  }
  const QString moneda = campo(9);
  if (moneda == u"US") d.Tipo_moneda = QStringLiteral("USD");
  else if (moneda == u"UY") d.Tipo_moneda = QStringLiteral("UYU");
  else if (moneda == u"EU") d.Tipo_moneda = QStringLiteral("EUR");
  else d.Tipo_moneda = moneda;
  d.Tipo_cambio = fijo(10);
  // An empty or invalid due date means "due on the issue date", and so does
  // one before the tenth day of the date count (30 December 1899 is day 0).
  const QDate venc = fecha(campo(11));
  d.Fecha_Vencimiento = venc.isValid() && QDate(1899, 12, 30).daysTo(venc) >= 10 ? venc : d.fecha;
  d.Indic_Montos_Brutos = 0;
}

void TLectorTexto::cargo_descuento_recargo() {
  _DescuentoRecargo& dr = EDocumento.DescuentosRecargos.add();
  dr.TipoDescRec = campo(1);
  dr.tipo = entero(2);
  dr.Glosa = campo(3);
  dr.valor = decimal(4);
  dr.IndicadorFacturacion = entero(5);
}

void TLectorTexto::cargo_emisor() {
  _EDocumento& d = EDocumento;
  d.Rut_Emisor = campo(1);
  if (fRutSobre) fRutSobre(d.Rut_Emisor);
  int n = 2;
  for (QString* t : {&d.Nombre_Emisor, &d.Nombre_Comercial_Emisor, &d.Sucursal_Codigo, &d.Domicilio_Fiscal, &d.Ciudad,
                     &d.Departamento})
    *t = campo(n++);
}

void TLectorTexto::cargo_referencia() {
  _Referencia& r = EDocumento.Referencias.add();
  r.TipoDoc = campo(1);
  r.Serie = campo(2);
  r.Numero = entero(3);
  r.Ref_Global = r.Numero == 0;
  r.texto = campo(4);
}

void TLectorTexto::cargo_complemento_fiscal() {
  EDocumento.Pagos_a_Cuenta = true;
  _Complemento_Fiscal& c = EDocumento.Complemento_Fiscal.add();
  c.RUCEmisor = EDocumento.Rut_Emisor;
  c.TipoDocMdte = entero(1);
  c.DocMdte = campo(2);
  c.NombreMdte = campo(3);
  c.Pais = campo(4);
}

void TLectorTexto::cargo_receptor() {
  _EDocumento& d = EDocumento;
  d.Tipo_doc_Receptor = entero(1);
  int n = 2;
  for (QString* t : {&d.Pais_Receptor, &d.Nro_doc_Receptor_Uruguayo, &d.Nro_doc_Receptor_Extranjero, &d.Nombre_Receptor,
                     &d.Direccion_Receptor, &d.Ciudad_Receptor, &d.Departamento_Receptor, &d.Nombre_Pais_Receptor})
    *t = campo(n++);
}

void TLectorTexto::cargo_linea() {
  _ELinea& l = EDocumento.Lineas.add();
  l.Indicador_de_facturacion = entero(1);
  l.nombre_del_producto = campo(2);
  l.cantidad = decimal(3, kDecimalesCantidad);
  l.unidad_de_medida = campo(4);
  l.precio_unitario = decimal(5, kDecimalesPrecio);
  l.Monto_Item = decimal(6);
  l.codigo_producto = campo(7);
  l.descuento_porcentaje = decimal(8);
  l.monto_descuento = decimal(9);
  l.descuentaDescuentos = campo(10) == u"1";
}

void TLectorTexto::cargo_tasas() {
  const int tipo = entero(1);
  const Fixed4 tasa = Fixed4::fromRaw(qint64(entero(2)) * Fixed4::Escala);
  if (tipo == 2) EDocumento.Tasa_minima_iva = tasa;
  else if (tipo == 3) EDocumento.Tasa_basica_iva = tasa;
}

void TLectorTexto::cargo_retencion() {
  // Line 1 is the first L record; one not read before names no line.
  const int numero = entero(2);
  if (!Error.isEmpty()) return;
  if (numero < 1 || numero > EDocumento.Lineas.Count()) {
    refuso(2, QStringLiteral("no hay registro L con ese numero antes (hay %1)").arg(EDocumento.Lineas.Count()),
           campo(2).left(40));
    return;
  }
  _ELinea& linea = EDocumento.Lineas.get_item(numero - 1);
  _RetencPercep& r = linea.Retenciones_Percepciones.add();
  r.CodRet = campo(1);
  r.Tasa = decimal(3);
  r.MntSujetoaRet = decimal(4);
  r.ValRetPerc = decimal(5);
}

void TLectorTexto::cargo_cae() {
  _EDocumento& d = EDocumento;
  d.Cae_Id = campo(1);
  d.CaeNroDesde = entero(2);
  d.CaeNroHasta = entero(3);
  d.CaeFechaVenc = campo(4);
}

void TLectorTexto::cargo_observaciones() { EDocumento.Observaciones << conRetornos(campo(1)); }

void TLectorTexto::cargo_pesos_bultos() {
  EDocumento.PesoNeto = campo(1);
  EDocumento.PesoBruto = campo(2);
  EDocumento.Bultos = campo(3);
}
