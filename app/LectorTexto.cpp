#include "app/LectorTexto.h"

#include "cfe/efactura_documento.h"
#include "common/Funciones.h"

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

double Txt_Decimal(const QString& campo) {
  const QByteArray s = campo.toLatin1();
  const char* p = s.constData();
  const char* fin = p + s.size();
  // No exponent, no "inf"/"nan": a plain decimal number as the host writes it.
  const char* q = p;
  if (q < fin && (*q == '-' || *q == '+')) ++q;
  const char* cifras = q;
  while (q < fin && *q >= '0' && *q <= '9') ++q;
  if (q < fin && *q == '.') {
    ++q;
    while (q < fin && *q >= '0' && *q <= '9') ++q;
  }
  if (q == cifras || (q == cifras + 1 && *cifras == '.')) return 0;
  double v = 0;
  // from_chars refuses a leading "+".
  const char* inicio = (*p == '+') ? p + 1 : p;
  if (std::from_chars(inicio, q, v, std::chars_format::fixed).ec != std::errc()) return 0;
  return v;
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
  for (const QString& l : lineas) cargo_registro(l);
  return Error.isEmpty() ? TResultadoCfe{} : TResultadoCfe::Falla(TErrorCfe::Rechazado, Error);
}

void TLectorTexto::cargo_registro(const QString& linea) {
  const QString l = Trim(linea);
  if (l.isEmpty()) return;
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
  if (!Txt_Entero_Cabe(numero))
    Error = QStringLiteral("Error: Numero de documento fuera de rango: ") + numero.left(40);
  d.fecha = fecha(campo(s, 4));
  d.Forma_Pago = Txt_Entero(campo(s, 5));
  if (d.TipoCFE == u"121" || d.TipoCFE == u"122" || d.TipoCFE == u"123") {
    d.Clausula_Venta = campo(s, 6);
    d.ModVenta = Txt_Entero(campo(s, 7));
    d.Via_Transp = Txt_Entero(campo(s, 8));
  }
  const QString moneda = campo(s, 9);
  if (moneda == u"US") d.Tipo_moneda = QStringLiteral("USD");
  else if (moneda == u"UY") d.Tipo_moneda = QStringLiteral("UYU");
  else if (moneda == u"EU") d.Tipo_moneda = QStringLiteral("EUR");
  else d.Tipo_moneda = moneda;
  d.Tipo_cambio = Fixed4::fromDouble(Txt_Decimal(campo(s, 10)));
  // An empty or invalid due date means "due on the issue date".
  const QDate venc = fecha(campo(s, 11));
  d.Fecha_Vencimiento = venc.isValid() ? venc : d.fecha;
  d.Indic_Montos_Brutos = 0;
}

void TLectorTexto::cargo_descuento_recargo(const QString& s) {
  _DescuentoRecargo& dr = EDocumento.DescuentosRecargos.add();
  dr.TipoDescRec = campo(s, 1);
  dr.tipo = Txt_Entero(campo(s, 2));
  dr.Glosa = campo(s, 3);
  dr.valor = Txt_Decimal(campo(s, 4));
  dr.IndicadorFacturacion = Txt_Entero(campo(s, 5));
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
  r.Numero = Txt_Entero(campo(s, 3));
  r.Ref_Global = r.Numero == 0;
  r.texto = campo(s, 4);
}

void TLectorTexto::cargo_complemento_fiscal(const QString& s) {
  EDocumento.Pagos_a_Cuenta = true;
  _Complemento_Fiscal& c = EDocumento.Complemento_Fiscal.add();
  c.RUCEmisor = EDocumento.Rut_Emisor;
  c.TipoDocMdte = Txt_Entero(campo(s, 1));
  c.DocMdte = campo(s, 2);
  c.NombreMdte = campo(s, 3);
  c.Pais = campo(s, 4);
}

void TLectorTexto::cargo_receptor(const QString& s) {
  _EDocumento& d = EDocumento;
  d.Tipo_doc_Receptor = Txt_Entero(campo(s, 1));
  textos(s, 2, {&d.Pais_Receptor, &d.Nro_doc_Receptor_Uruguayo, &d.Nro_doc_Receptor_Extranjero, &d.Nombre_Receptor,
                &d.Direccion_Receptor, &d.Ciudad_Receptor, &d.Departamento_Receptor, &d.Nombre_Pais_Receptor});
}

void TLectorTexto::cargo_linea(const QString& s) {
  _ELinea& l = EDocumento.Lineas.add();
  l.Indicador_de_facturacion = Txt_Entero(campo(s, 1));
  l.nombre_del_producto = campo(s, 2);
  l.cantidad = Txt_Decimal(campo(s, 3));
  l.unidad_de_medida = campo(s, 4);
  l.precio_unitario = Txt_Decimal(campo(s, 5));
  l.Monto_Item = Txt_Decimal(campo(s, 6));
  l.codigo_producto = campo(s, 7);
  l.descuento_porcentaje = Txt_Decimal(campo(s, 8));
  l.monto_descuento = Txt_Decimal(campo(s, 9));
  l.descuentaDescuentos = campo(s, 10) == u"1";
}

void TLectorTexto::cargo_tasas(const QString& s) {
  const int tipo = Txt_Entero(campo(s, 1));
  const Fixed4 tasa = Fixed4::fromRaw(qint64(Txt_Entero(campo(s, 2))) * Fixed4::Escala);
  if (tipo == 2) EDocumento.Tasa_minima_iva = tasa;
  else if (tipo == 3) EDocumento.Tasa_basica_iva = tasa;
}

void TLectorTexto::cargo_retencion(const QString& s) {
  // Line 1 is the first L record; a line not read yet raises the list's error.
  _ELinea& linea = EDocumento.Lineas.get_item(Txt_Entero(campo(s, 2)) - 1);
  _RetencPercep& r = linea.Retenciones_Percepciones.add();
  r.CodRet = campo(s, 1);
  r.Tasa = Txt_Decimal(campo(s, 3));
  r.MntSujetoaRet = Txt_Decimal(campo(s, 4));
  r.ValRetPerc = Txt_Decimal(campo(s, 5));
}

void TLectorTexto::cargo_cae(const QString& s) {
  _EDocumento& d = EDocumento;
  d.Cae_Id = campo(s, 1);
  d.CaeNroDesde = Txt_Entero(campo(s, 2));
  d.CaeNroHasta = Txt_Entero(campo(s, 3));
  d.CaeFechaVenc = campo(s, 4);
}

void TLectorTexto::cargo_observaciones(const QString& s) { EDocumento.Observaciones << conRetornos(campo(s, 1)); }

void TLectorTexto::cargo_pesos_bultos(const QString& s) {
  EDocumento.PesoNeto = campo(s, 1);
  EDocumento.PesoBruto = campo(s, 2);
  EDocumento.Bultos = campo(s, 3);
}
