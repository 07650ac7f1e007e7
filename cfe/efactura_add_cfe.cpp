#include "cfe/efactura_add_cfe.h"

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_registro.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

// A group element by its name, with or without a namespace prefix.
QDomElement hijo(const QDomNode& padre, const QString& nombre) {
  for (QDomElement e = padre.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString n = e.nodeName();
    if (n == nombre || n.section(u':', -1) == nombre) return e;
  }
  return {};
}

// The elements inside a group; none when the group is missing.
QList<QDomElement> hijos(const QDomNode& padre, const QString& grupo) {
  QList<QDomElement> out;
  for (QDomElement e = hijo(padre, grupo).firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) out << e;
  return out;
}

QDomElement requerido(const QDomNode& padre, const QString& nombre) {
  QDomElement e = hijo(padre, nombre);
  if (e.isNull()) throw ECfeError(QStringLiteral("El CFE no contiene el elemento ") + nombre);
  return e;
}

QString str(const QDomNode& n, const char* nombre) { return Doy_Valor_Nodo_Str(n, QLatin1String(nombre)); }
// Out of the 32-bit range a whole number reads as 0, as any other that is no number.
int entero(const QDomNode& n, const char* nombre) { return Doy_Valor_Nodo_Int(n, QLatin1String(nombre)); }
double monto(const QDomNode& n, const char* nombre) { return Doy_Valor_Nodo_Float(n, QLatin1String(nombre)); }
QDate fecha(const QDomNode& n, const char* nombre) {
  return Doy_Valor_Nodo_Fecha(n, QLatin1String(nombre), QStringLiteral("yyyy-MM-dd"));
}

// The amounts of a CFE as the document keeps them: the first one past what a
// double carries exactly (cfe/efactura_monto.h) is named, by the path of its
// element under the kind element and its text, as the document cannot hold
// it as declared.
struct Montos {
  QString fuera;  // "Error: Elemento Detalle/Item 1/MontoItem: numero fuera de rango \"...\""

  double de(const QDomNode& n, const char* nombre, const QString& donde, int decimales = kDecimalesMonto) {
    const double valor = monto(n, nombre);
    if (fuera.isEmpty() && !Monto_Exacto(valor, decimales))
      fuera = QStringLiteral("Error: Elemento ") + donde + u'/' + QLatin1String(nombre) +
              QStringLiteral(": numero fuera de rango \"") + str(n, nombre).left(40) + u'"';
    return valor;
  }
  Fixed4 fijo(const QDomNode& n, const char* nombre, const QString& donde) {
    return Fixed4::fromDouble(de(n, nombre, donde));
  }
  // An amount the document keeps twice: as declared and in fixed point.
  void doble(const QDomNode& n, const char* nombre, const QString& donde, double& declarado, Fixed4& fijo) {
    declarado = de(n, nombre, donde);
    fijo = Fixed4::fromDouble(declarado);
  }
};

const QString kTotales = QStringLiteral("Encabezado/Totales");

// An e-Resguardo declares no total of its own: the retained amount stands for it.
void leoTotalYPagar(_EDocumento& d, const QDomNode& totales, Montos& montos) {
  if (d.TipoCFE == u"182") {
    d.AMntTotal = montos.de(totales, "MntTotRetenido", kTotales);
    d.AMntPagar = d.AMntTotal;
  } else {
    d.AMntTotal = montos.de(totales, "MntTotal", kTotales);
    d.AMntPagar = montos.de(totales, "MntPagar", kTotales);
  }
}

// The decimals the number a text begins with declares, as the amount reader
// reads it (sign, digits, "." and digits, exponent): trailing zeros declare
// nothing, an exponent moves the point.
qint64 decimalesDeclarados(const QString& texto) {
  const qsizetype n = texto.size();
  auto cifra = [&](qsizetype i) { return i < n && texto[i] >= u'0' && texto[i] <= u'9'; };
  qsizetype i = 0;
  while (i < n && texto[i] == u' ') ++i;
  if (i < n && (texto[i] == u'-' || texto[i] == u'+')) ++i;
  bool hayCifras = false;
  for (; cifra(i); ++i) hayCifras = true;
  qint64 decimales = 0, ceros = 0;
  if (i < n && texto[i] == u'.') {
    for (++i; cifra(i); ++i) {
      hayCifras = true;
      ++decimales;
      ceros = texto[i] == u'0' ? ceros + 1 : 0;
    }
  }
  if (!hayCifras) return 0;
  decimales -= ceros;
  if (i < n && (texto[i] == u'e' || texto[i] == u'E')) {
    qsizetype j = i + 1;
    const bool negativo = j < n && texto[j] == u'-';
    if (j < n && (texto[j] == u'-' || texto[j] == u'+')) ++j;
    qint64 exponente = 0;
    bool conExponente = false;
    for (; cifra(j); ++j) {
      conExponente = true;
      exponente = std::min<qint64>(exponente * 10 + (texto[j].unicode() - u'0'), 1000000);
    }
    if (conExponente) decimales += negativo ? exponente : -exponente;
  }
  return std::max<qint64>(decimales, 0);
}

void leoEncabezado(_EDocumento& d, const QDomElement& enc, Montos& montos) {
  const QDomElement id = requerido(enc, QStringLiteral("IdDoc"));
  // The kind by its number, as the number is: "0111" is 111.
  d.TipoCFE = Clave_TipoCFE(str(id, "TipoCFE"));
  d.Serie = str(id, "Serie");
  d.Numero = entero(id, "Nro");
  d.fecha = fecha(id, "FchEmis");
  d.Forma_Pago = entero(id, "FmaPago");
  d.Fecha_Vencimiento = fecha(id, "FchVenc");
  d.Tipo_Traslado = entero(id, "TipoTraslado");
  d.Indic_Montos_Brutos = entero(id, "MntBruto");
  d.Indicador_cobranza_propia = entero(id, "IndCobPropia") == 1;
  d.Pagos_a_Cuenta = entero(id, "IndPagCta3ros") == 1;
  d.Clausula_Venta = str(id, "ClauVenta");
  d.ModVenta = entero(id, "ModVenta");
  d.Via_Transp = entero(id, "ViaTransp");

  const QDomElement em = requerido(enc, QStringLiteral("Emisor"));
  d.Rut_Emisor = str(em, "RUCEmisor");
  d.Nombre_Emisor = str(em, "RznSoc");
  d.Sucursal_Codigo = str(em, "CdgDGISucur");
  d.Domicilio_Fiscal = str(em, "DomFiscal");
  d.Ciudad = str(em, "Ciudad");
  d.Departamento = str(em, "Departamento");

  const QDomElement rec = hijo(enc, QStringLiteral("Receptor"));
  if (!rec.isNull()) {
    d.Tipo_doc_Receptor = entero(rec, "TipoDocRecep");
    d.Pais_Receptor = str(rec, "CodPaisRecep");
    d.Nombre_Pais_Receptor = d.Pais_Receptor;
    if (d.Pais_Receptor == u"UY") d.Nro_doc_Receptor_Uruguayo = str(rec, "DocRecep");
    else d.Nro_doc_Receptor_Extranjero = str(rec, "DocRecepExt");
    d.Nombre_Receptor = str(rec, "RznSocRecep");
    d.Direccion_Receptor = str(rec, "DirRecep");
    d.Departamento_Receptor = str(rec, "DeptoRecep");
    d.Ciudad_Receptor = str(rec, "CiudadRecep");
  }

  const QDomElement tot = requerido(enc, QStringLiteral("Totales"));
  d.Tipo_moneda = str(tot, "TpoMoneda");
  d.Tipo_cambio = montos.fijo(tot, "TpoCambio", kTotales);
  montos.doble(tot, "MntNoGrv", kTotales, d.AMntNoGrv, d.Total_monto_no_gravado);
  montos.doble(tot, "MntNetoIvaTasaMin", kTotales, d.AMntNetoIvaTasaMin, d.Total_monto_neto_iva_minimo);
  montos.doble(tot, "MntNetoIVATasaBasica", kTotales, d.AMntNetoIVATasaBasica, d.Total_monto_neto_iva_basico);
  d.Tasa_minima_iva = montos.fijo(tot, "IVATasaMin", kTotales);
  d.Tasa_basica_iva = montos.fijo(tot, "IVATasaBasica", kTotales);
  montos.doble(tot, "MntIVATasaMin", kTotales, d.AMntIVATasaMin, d.Total_iva_tasa_minima);
  montos.doble(tot, "MntIVATasaBasica", kTotales, d.AMntIVATasaBasica, d.Total_iva_tasa_basica);
  d.AMontoNF = montos.de(tot, "MontoNF", kTotales);
  d.Monto_no_facturable = d.AMontoNF;
  d.Total_Monto_Retenido_percibido = montos.fijo(tot, "MntTotRetenido", kTotales);
  leoTotalYPagar(d, tot, montos);
  d.Total_Monto_QR = Fixed4::fromDouble(d.AMntPagar);
}

// Where an element of a list stands: "Detalle/Item 2".
QString lugar(const char* grupo, const QDomElement& e, int posicion) {
  return QLatin1String(grupo) + u'/' + e.nodeName() + u' ' + QString::number(posicion);
}

void leoDetalle(_EDocumento& d, const QDomElement& tipo, Montos& montos) {
  int posicion = 0;
  for (const QDomElement& item : hijos(tipo, QStringLiteral("Detalle"))) {
    const QString donde = lugar("Detalle", item, ++posicion);
    _ELinea& l = d.Lineas.add();
    l.Nro_Linea = entero(item, "NroLinDet");
    l.Indicador_de_facturacion = entero(item, "IndFact");
    l.nombre_del_producto = str(item, "NomItem");
    l.descripcion_adicional = str(item, "DscItem");
    l.cantidad = montos.de(item, "Cantidad", donde, kDecimalesCantidad);
    l.unidad_de_medida = str(item, "UniMed");
    l.precio_unitario = montos.de(item, "PrecioUnitario", donde, kDecimalesPrecio);
    l.Monto_Item = montos.de(item, "MontoItem", donde);
    const QDomNode ret = Busco_Nodo(item, QStringLiteral("RetencPercep"));
    if (!ret.isNull()) {
      const QString dondeRet = donde + u'/' + ret.nodeName();
      _RetencPercep& r = l.Retenciones_Percepciones.add();
      r.CodRet = str(ret, "CodRet");
      r.Tasa = montos.de(ret, "Tasa", dondeRet);
      r.MntSujetoaRet = montos.de(ret, "MntSujetoaRet", dondeRet);
      r.ValRetPerc = montos.de(ret, "ValRetPerc", dondeRet);
    }
    l.redondeo = l.nombre_del_producto == u"REDONDEO";
  }
}

void leoListas(_EDocumento& d, const QDomElement& tipo, const QString& rutSobre, Montos& montos) {
  int posicion = 0;
  for (const QDomElement& e : hijos(tipo, QStringLiteral("DscRcgGlobal"))) {
    _DescuentoRecargo& dr = d.DescuentosRecargos.add();
    dr.Glosa = str(e, "GlosaDR");
    dr.TipoDescRec = str(e, "TpoMovDR");
    dr.tipo = 1;
    dr.valor = montos.de(e, "ValorDR", lugar("DscRcgGlobal", e, ++posicion));
    dr.montoValor = dr.valor;
    dr.IndicadorFacturacion = entero(e, "IndFactDR");
  }
  posicion = 0;
  for (const QDomElement& e : hijos(tipo, QStringLiteral("MediosPago"))) {
    _MedioDePago& mp = d.MediosDePago.add();
    mp.CodigoMedioPago = entero(e, "CodMP");
    mp.Glosa = str(e, "GlosaMP");
    mp.Orden = entero(e, "OrdenMP");
    mp.Valor = montos.de(e, "ValorPago", lugar("MediosPago", e, ++posicion));
  }
  for (const QDomElement& e : hijos(tipo, QStringLiteral("Referencia"))) {
    _Referencia& r = d.Referencias.add();
    r.TipoDoc = str(e, "TpoDocRef");
    r.Serie = str(e, "Serie");
    r.Numero = entero(e, "NroCFERef");
    r.Ref_Global = false;
  }
  const QDomElement complemento = hijo(tipo, QStringLiteral("Compl_Fiscal"));
  if (!complemento.isNull()) {
    const QDomElement datos = complemento.firstChildElement();
    _Complemento_Fiscal& c = d.Complemento_Fiscal.add();
    c.RUCEmisor = rutSobre;
    c.TipoDocMdte = entero(datos, "TipoDocMdte");
    c.Pais = str(datos, "Pais");
    c.DocMdte = str(datos, "DocMdte");
    c.NombreMdte = str(datos, "NombreMdte");
  }
  const QDomElement cae = hijo(tipo, QStringLiteral("CAEData"));
  if (!cae.isNull()) {
    d.Cae_Id = str(cae, "CAE_ID");
    d.CaeNroDesde = entero(cae, "DNro");
    d.CaeNroHasta = entero(cae, "HNro");
    d.CaeFechaVenc = str(cae, "FecVenc");
  }
}

void estadoAceptacion(_EDocumento& d, const QString& totalDeclarado, bool fueraDeRango) {
  d.EstadoDoc = QStringLiteral("AE");
  static const QStringList tiposPrueba = {QStringLiteral("111"), QStringLiteral("181"), QStringLiteral("182"),
                                          QStringLiteral("141")};
  if (d.Rut_Emisor == QLatin1String(kRutPruebasDGI) && d.Numero == 2 && tiposPrueba.contains(d.TipoCFE))
    d.ErrorDoc = QStringLiteral("E05");
  // A declared total the fixed-point copy cannot hold: more than four
  // decimals (told by its text, which a double's product would blur from a
  // million up), or any amount, or sum of them, past what the document
  // carries exactly.
  if (d.TipoCFE != u"182" && decimalesDeclarados(totalDeclarado) > 4) d.ErrorDoc = QStringLiteral("E05");
  if (fueraDeRango) d.ErrorDoc = QStringLiteral("E05");
  if (!d.ErrorDoc.isEmpty()) d.EstadoDoc = d.TipoCFE > u"200" ? QStringLiteral("CE") : QStringLiteral("BE");
}

}  // namespace

QDomElement Elemento_Tipo_CFE(const QDomNode& cfe) { return cfe.firstChildElement(); }

namespace {

// Leo_CFE, telling what the document cannot hold as declared: the first
// amount past what it carries exactly, else its sums past it (empty when
// neither).
_EDocumento* leo(const QDomNode& cfe, const std::function<_EDocumento&()>& agrego, const QString& rutSobre,
                 QString& fuera) {
  const QDomElement tipo = Elemento_Tipo_CFE(cfe);
  if (tipo.isNull()) return nullptr;
  const QDomElement enc = hijo(tipo, QStringLiteral("Encabezado"));
  if (enc.isNull()) return nullptr;

  _EDocumento& d = agrego();
  Montos montos;
  d.TmstFirma = str(tipo, "TmstFirma");
  leoEncabezado(d, enc, montos);
  leoDetalle(d, tipo, montos);
  leoListas(d, tipo, rutSobre, montos);

  d.calculo_totales_iva();

  const QDomElement tot = requerido(enc, QStringLiteral("Totales"));
  leoTotalYPagar(d, tot, montos);
  d.Total_Monto_Total = Fixed4::fromDouble(d.AMntTotal);
  d.Monto_total_a_pagar = d.AMntPagar;

  fuera = montos.fuera.isEmpty() ? Error_Fuera_De_Rango(d.Calculos_Trelvano()) : montos.fuera;
  // The text as the amount reader cleans it before reading the number.
  estadoAceptacion(d, Limpio_Texto_Xml(str(tot, "MntTotal"), 0), !fuera.isEmpty());
  return &d;
}

}  // namespace

_EDocumento* Leo_CFE(const QDomNode& cfe, const std::function<_EDocumento&()>& agrego, const QString& rutSobre) {
  QString fuera;
  return leo(cfe, agrego, rutSobre, fuera);
}

QString Monto_Fuera_De_Rango(const QDomNode& cfe) {
  // Read into a document of its own, with calculators of its own: the
  // envelope's document and the process-wide totals are not touched.
  TCalculosDocumento plano;
  TCalculosDocumentoTrelvano calculos;
  _EDocumento d;
  d.setCalculos(&plano, &calculos);
  const auto propio = [&d]() -> _EDocumento& { return d; };
  QString fuera;
  try {
    leo(cfe, propio, {}, fuera);
  } catch (const ECfeError&) {
    return {};  // what the CFE lacks is the reader's refusal
  }
  return fuera;
}

// ---- the CFE of an input file, as it stands ----

namespace {

bool esCfe(const QString& nombre) { return UpperAscii(Quito_Prefijo(nombre)) == QLatin1String("CFE"); }

QString posicion(qsizetype linea, qsizetype columna) {
  return QStringLiteral(" (linea %1, columna %2)").arg(linea).arg(columna);
}

// Line and column of a place in the text.
QString posicion(const QString& texto, qsizetype lugar) {
  const QStringView antes = QStringView(texto).left(lugar);
  return posicion(antes.count(u'\n') + 1, lugar - (antes.lastIndexOf(u'\n') + 1) + 1);
}

// A value written between double quotes, read back as it is.
QString entreComillas(const QString& valor) {
  QString r;
  r.reserve(valor.size());
  for (const QChar c : valor) {
    switch (c.unicode()) {
      case u'&': r += QLatin1String("&amp;"); break;
      case u'<': r += QLatin1String("&lt;"); break;
      case u'"': r += QLatin1String("&quot;"); break;
      case u'\t': r += QLatin1String("&#9;"); break;
      case u'\n': r += QLatin1String("&#10;"); break;
      case u'\r': r += QLatin1String("&#13;"); break;
      default: r += c;
    }
  }
  return r;
}

bool esDeclaracion(QStringView nombre) { return nombre == u"xmlns" || nombre.startsWith(u"xmlns:"); }

// The elements' names in order, as a reader alone sees the text; none when
// it does not read alone.
QStringList nombresAlLeerlo(const QString& texto) {
  QXmlStreamReader x(texto);
  x.setNamespaceProcessing(false);
  QStringList nombres;
  while (!x.atEnd())
    if (x.readNext() == QXmlStreamReader::StartElement) nombres << x.qualifiedName().toString();
  return x.hasError() ? QStringList() : nombres;
}

// One element of the text: where it starts and ends, the names of the
// elements it holds (itself first), the namespaces it declares itself, and
// the first attribute it takes from the DTD.
struct TElemento {
  qsizetype inicio = -1, fin = -1;
  QStringList nombres;
  QStringList propias;
  QString porDefecto;
};

}  // namespace

TCfeDeEntrada Cfe_De_Entrada(const QString& texto) {
  TCfeDeEntrada r;
  QXmlStreamReader x(texto);
  x.setNamespaceProcessing(false);
  QStringList externas, internas;
  QList<QPair<QString, QString>> declaraciones;  // the root's, in its order
  TElemento raiz;
  std::optional<TElemento> cfe, actual;
  int nivel = 0;
  while (!x.atEnd()) {
    switch (x.readNext()) {
      case QXmlStreamReader::DTD:
        for (const QXmlStreamEntityDeclaration& e : x.entityDeclarations()) {
          if (!e.notationName().isEmpty()) continue;  // unparsed: the reader refuses its references
          (e.systemId().isEmpty() && e.publicId().isEmpty() ? internas : externas) << e.name().toString();
        }
        break;
      case QXmlStreamReader::EntityReference:
        // What an external DTD would declare, which is never read.
        r.Error = QStringLiteral("XML no valido: la entidad '") + x.name().toString() +
                  QStringLiteral("' no esta declarada en el archivo") + posicion(x.lineNumber(), x.columnNumber() + 1);
        return r;
      case QXmlStreamReader::StartElement: {
        ++nivel;
        // The reader's offset is exact at the end of a tag; no '<' comes
        // inside one.
        const qsizetype fin = x.characterOffset();
        const QString nombre = x.qualifiedName().toString();
        QString porDefecto;
        for (const QXmlStreamAttribute& a : x.attributes())
          if (a.isDefault() && porDefecto.isEmpty()) porDefecto = a.qualifiedName().toString();
        if (nivel == 1) {
          raiz.inicio = texto.lastIndexOf(u'<', fin - 1);
          for (const QXmlStreamAttribute& a : x.attributes())
            if (esDeclaracion(a.qualifiedName()))
              declaraciones.append({a.qualifiedName().toString(), a.value().toString()});
        }
        raiz.nombres << nombre;
        if (raiz.porDefecto.isEmpty()) raiz.porDefecto = porDefecto;
        if (nivel == 2 && esCfe(nombre)) {
          ++r.Cantidad;
          actual.emplace();
          actual->inicio = texto.lastIndexOf(u'<', fin - 1);
          for (const QXmlStreamAttribute& a : x.attributes())
            if (esDeclaracion(a.qualifiedName())) actual->propias << a.qualifiedName().toString();
        }
        if (actual) {
          actual->nombres << nombre;
          if (actual->porDefecto.isEmpty()) actual->porDefecto = porDefecto;
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        if (nivel == 2 && actual) {
          actual->fin = x.characterOffset();
          cfe = std::exchange(actual, std::nullopt);
        } else if (nivel == 1) {
          raiz.fin = x.characterOffset();
        }
        --nivel;
        break;
      default: break;
    }
  }
  if (x.hasError()) {
    r.Error = QStringLiteral("XML no valido: ") + x.errorString() + posicion(x.lineNumber(), x.columnNumber() + 1);
    return r;
  }
  // An entity kept outside the text is never fetched, nor left empty.
  for (const QString& e : externas) {
    const qsizetype en = texto.indexOf(u'&' + e + u';');
    if (en >= 0) {
      r.Error = QStringLiteral("XML no valido: la entidad '") + e + QStringLiteral("' es externa y no se lee") +
                posicion(texto, en);
      return r;
    }
  }

  if (!cfe && !esCfe(raiz.nombres.value(0))) return r;
  r.EsRaiz = !cfe;
  const TElemento& elegido = cfe ? *cfe : raiz;
  const QString nombre = elegido.nombres.first();
  const QString tal = texto.mid(elegido.inicio, elegido.fin - elegido.inicio);
  // It goes alone: what it takes from the file's DTD would not go with it.
  // The five every reader knows may be declared again, to the same text.
  static const QStringList conocidas = {QStringLiteral("lt"), QStringLiteral("gt"), QStringLiteral("amp"),
                                        QStringLiteral("apos"), QStringLiteral("quot")};
  for (const QString& e : internas) {
    if (conocidas.contains(e)) continue;
    const qsizetype en = tal.indexOf(u'&' + e + u';');
    if (en >= 0) {
      r.Error = QStringLiteral("El CFE usa la entidad '") + e +
                QStringLiteral("' del DTD del archivo, que no se envia con el") + posicion(texto, elegido.inicio + en);
      return r;
    }
  }
  if (!elegido.porDefecto.isEmpty()) {
    r.Error = QStringLiteral("El CFE toma el atributo '") + elegido.porDefecto +
              QStringLiteral("' del DTD del archivo, que no se envia con el");
    return r;
  }
  // What an entity of the root brought in has no text of its own to take.
  const QChar tras = tal.size() > nombre.size() + 1 ? tal.at(nombre.size() + 1) : QChar();
  if (elegido.inicio < 0 || !tal.startsWith(u'<' + nombre) || !(tras.isSpace() || tras == u'/' || tras == u'>') ||
      nombresAlLeerlo(tal) != elegido.nombres) {
    r.Error = QStringLiteral("El CFE no se puede tomar del archivo tal como esta escrito") +
              posicion(texto, std::max<qsizetype>(elegido.inicio, 0));
    return r;
  }
  if (r.EsRaiz) {
    r.Cfe = tal;
    return r;
  }
  QString enAlcance;
  for (const auto& [declara, valor] : declaraciones)
    if (!elegido.propias.contains(declara))
      enAlcance += u' ' + declara + QStringLiteral("=\"") + entreComillas(valor) + u'"';
  r.Cfe = tal.left(nombre.size() + 1) + enAlcance + tal.mid(nombre.size() + 1);
  return r;
}
