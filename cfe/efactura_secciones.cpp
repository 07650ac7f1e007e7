// The repeated sections of the CFE XML.

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_checks.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_xml_nodos.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

// Every repeated section joins its lines with a bare line feed.
const QString Salto = QStringLiteral("\n");

// The opening tag takes the NSL prefix and the closing tag the NSR prefix, each put before the
// name as given: NSL "ns:" and name "Item" give "<ns:Item>".
QString abre(const QString& NSL, const QString& name) { return u'<' + NSL + name + u'>'; }
QString cierra(const QString& NSR, const QString& name) { return QStringLiteral("</") + NSR + name + u'>'; }
// Amounts are written with two decimals by Doy_Numero_Str; counts are plain decimal integers.
QString monto(double value) { return Doy_Numero_Str(2, value); }
QString entero(int value) { return QString::number(value); }

// An element of a repeated section: its child nodes in order, a line each.
QString elemento(const QString& NSL, const QString& NSR, const QString& name,
                 std::initializer_list<std::pair<const char*, QString>> nodos) {
  // Values go into Nodo_Xml as they are, so callers pass text already escaped through Texto_Xml
  // and numbers through monto or entero.
  QStringList l{abre(NSL, name)};
  for (const auto& [hijo, valor] : nodos) l << Nodo_Xml(NSL, NSR, hijo, valor);
  l << cierra(NSR, name);
  return l.join(Salto);
}

// A text as written, with only what XML reserves made an entity: a carriage
// return too, which a reader would otherwise take as a plain line feed.
// Characters XML cannot carry at all are left out.
QString comoEscrito(const QString& text) {
  // Most characters copy one for one, so the output is reserved at the input's length. Quotes are
  // not escaped, since the result is used only as element content.
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    switch (c.unicode()) {
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'\r': out += QStringLiteral("&#13;"); break;
      case u'\t':
      case u'\n': out += c; break;
      // U+FFFE and U+FFFF are dropped because XML cannot carry them.
      case 0xFFFE:
      case 0xFFFF: break;
      default:
        // A high surrogate followed by a low one is copied as a pair and the index skips the low
        // half. A lone surrogate is dropped, as is any control character below 0x20 other than tab
        // and line feed. For example, "a" U+0001 "b" becomes "ab".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
          out += c;
          out += text.at(++i);
        } else if (c.unicode() >= 0x20 && !c.isSurrogate()) {
          out += c;
        }
    }
  }
  return out;
}

// Removes CR, LF and tab wherever they appear, including inside the values, so the addendum comes
// out on one line.
QString sinSaltos(QString text) {
  text.remove(u'\r');
  text.remove(u'\n');
  text.remove(u'\t');
  return text;
}

}  // namespace

// The value goes between the tags unescaped; escaping is the caller's job.
QString Nodo_Xml(const QString& NSL, const QString& NSR, const QString& name, const QString& value) {
  return abre(NSL, name) + value + cierra(NSR, name);
}

// maxLength passes straight to Escapo_Xml.
QString Texto_Xml(const QString& text, int maxLength) { return Escapo_Xml(text, maxLength); }

// ---- retentions ----

QString _RetencPercepciones::Xml_Retenciones(const QString& NSL, const QString& NSR) const {
  // Writes one RetencPercep per entry. An empty collection yields an empty string, which the item
  // writer tests so it can leave the retentions out.
  QStringList l;
  for (const _RetencPercep& r : *this)
    l << elemento(NSL, NSR, "RetencPercep",
                  {{"CodRet", Texto_Xml(r.CodRet)},
                   {"Tasa", monto(r.Tasa)},
                   {"MntSujetoaRet", monto(r.MntSujetoaRet)},
                   // The amount the totals add, so that the lines give them.
                   {"ValRetPerc", monto(Monto_Retencion_En_Totales(r.ValRetPerc))}});
  return l.join(Salto);
}

// The document-level variant writes only the code and the value, and writes ValRetPerc as stored,
// not through Monto_Retencion_En_Totales.
QString _RetencPercepcionesTotal::Xml_Retenciones(const QString& NSL, const QString& NSR) const {
  QStringList l;
  for (const _RetencPercepTotal& r : *this)
    l << elemento(NSL, NSR, "RetencPercep", {{"CodRet", Texto_Xml(r.CodRet)}, {"ValRetPerc", monto(r.ValRetPerc)}});
  return l.join(Salto);
}

QString _EDocumento::Xml_Retenciones() const { return RetencionesPercepciones.Xml_Retenciones(NSL, NSR); }

// ---- detail items ----

QString _EDocumento::Xml_ELineas() const {
  // The kind flags are worked out once per document, not once per line.
  const bool resguardo = Es_eResguardo(TipoCFE);
  const bool remito = Es_eRemito(TipoCFE);
  const bool remitoExportacion = Es_Remito_Exportacion(TipoCFE);
  QStringList l;
  // Lines are numbered from 1 in collection order. Every line counts, whichever branch writes it.
  int posicion = 0;
  for (const _ELinea& linea : Lineas) {
    ++posicion;
    l << abre(NSL, "Item");
    l << Nodo_Xml(NSL, NSR, "NroLinDet", entero(posicion));
    // An eResguardo item carries only its number, an optional IndFact and its retentions: no code,
    // name, quantity, unit or amount.
    if (resguardo) {
      if (linea.Indicador_de_facturacion > 0)
        l << Nodo_Xml(NSL, NSR, "IndFact", entero(linea.Indicador_de_facturacion));
      const QString retenciones = linea.Retenciones_Percepciones.Xml_Retenciones(NSL, NSR);
      if (!retenciones.isEmpty()) l << retenciones;
      l << cierra(NSR, "Item");
      continue;
    }
    // CodItem is written only when the line has a product code; its TpoCod is then written even if
    // empty.
    if (!linea.codigo_producto.isEmpty()) {
      l << abre(NSL, "CodItem");
      l << Nodo_Xml(NSL, NSR, "TpoCod", Texto_Xml(linea.tipo_codigo_producto));
      l << Nodo_Xml(NSL, NSR, "Cod", Texto_Xml(linea.codigo_producto));
      l << cierra(NSR, "CodItem");
    }
    // A zero or negative indicator writes no IndFact, and an export remito never writes one.
    if (linea.Indicador_de_facturacion > 0 && !remitoExportacion)
      l << Nodo_Xml(NSL, NSR, "IndFact", entero(linea.Indicador_de_facturacion));
    // The name is limited to 80 characters through Texto_Xml's maxLength.
    l << Nodo_Xml(NSL, NSR, "NomItem", Texto_Xml(linea.nombre_del_producto, 80));
    if (!linea.DscItem.isEmpty()) l << Nodo_Xml(NSL, NSR, "DscItem", Texto_Xml(linea.DscItem));
    l << Nodo_Xml(NSL, NSR, "Cantidad", Doy_Cantidad_Str(linea.cantidad));
    // A unit that is empty or only blanks is written as "N/A".
    const QString unidad = Trim(linea.unidad_de_medida).isEmpty() ? QStringLiteral("N/A")
                                                                  : Texto_Xml(linea.unidad_de_medida);
    l << Nodo_Xml(NSL, NSR, "UniMed", unidad);
    // A remito stops after the unit: it has no price, discount, retentions or amount. The unit
    // price uses six decimals.
    if (!remito) {
      l << Nodo_Xml(NSL, NSR, "PrecioUnitario", Doy_Numero_Str(6, linea.precio_unitario));
      if (linea.monto_descuento > 0) l << Nodo_Xml(NSL, NSR, "DescuentoMonto", monto(linea.monto_descuento));
      const QString retenciones = linea.Retenciones_Percepciones.Xml_Retenciones(NSL, NSR);
      if (!retenciones.isEmpty()) l << retenciones;
      // The amount the totals add, so that the lines give the totals.
      l << Nodo_Xml(NSL, NSR, "MontoItem", monto(Monto_Item_En_Totales(linea.Monto_Item)));
    }
    l << cierra(NSR, "Item");
  }
  return l.join(Salto);
}

// ---- global discounts and surcharges ----

QString _EDocumento::Xml_Descuentos_Recargos_Globales() const {
  // DRG_Item entries are numbered from 1; the pre-increment runs once per entry as its initializer
  // list is built.
  QStringList l;
  int posicion = 0;
  for (const _DescuentoRecargo& dr : DescuentosRecargos)
    l << elemento(NSL, NSR, "DRG_Item",
                  {{"NroLinDR", entero(++posicion)},
                   {"TpoMovDR", Texto_Xml(dr.TipoDescRec)},
                   {"TpoDR", entero(dr.tipo)},
                   {"GlosaDR", Texto_Xml(dr.Glosa)},
                   {"ValorDR", monto(Monto_DescRec_En_Totales(dr.montoValor))},
                   {"IndFactDR", entero(dr.IndicadorFacturacion)}});
  return l.join(Salto);
}

// ---- payments and references ----

QString _EDocumento::Xml_MediosDePago() const {
  QStringList l;
  // Only the first MaximoMediosYReferencias payments are written; any after the cap are left out
  // without notice.
  const int cuantos = std::min(MediosDePago.Count(), MaximoMediosYReferencias);
  for (int i = 0; i < cuantos; ++i) {
    const _MedioDePago& mp = MediosDePago.get_item(i);
    l << elemento(NSL, NSR, "MedioPago",
                  {{"NroLinMP", entero(i + 1)},
                   {"CodMP", entero(mp.CodigoMedioPago)},
                   {"GlosaMP", Texto_Xml(mp.Glosa)},
                   {"OrdenMP", entero(mp.Orden)},
                   {"ValorPago", monto(mp.Valor)}});
  }
  return l.join(Salto);
}

QString _EDocumento::Xml_Referencias() const {
  QStringList l;
  // References get the same cap as payments.
  const int cuantas = std::min(Referencias.Count(), MaximoMediosYReferencias);
  for (int i = 0; i < cuantas; ++i) {
    const _Referencia& r = Referencias.get_item(i);
    const QString linea = entero(i + 1);
    // A global reference writes IndGlobal 1 and the reason text. Any other reference writes the
    // referenced kind, series and number instead.
    if (r.Ref_Global)
      l << elemento(NSL, NSR, "Referencia",
                    {{"NroLinRef", linea}, {"IndGlobal", QStringLiteral("1")}, {"RazonRef", Texto_Xml(r.texto)}});
    else
      l << elemento(NSL, NSR, "Referencia",
                    {{"NroLinRef", linea},
                     {"TpoDocRef", Texto_Xml(r.TipoDoc)},
                     {"Serie", Texto_Xml(r.Serie)},
                     {"NroCFERef", entero(r.Numero)}});
  }
  return l.join(Salto);
}

// ---- fiscal complement ----

QString _Complementos_Fiscales::Xml_Complemento_Fiscal(const Cifrador& cifrar, const QString& NSL,
                                                       const QString& NSR) const {
  // The Compl_Fiscal wrapper is written even when there are no entries.
  QStringList l;
  l << abre(NSL, "Compl_Fiscal");
  for (const _Complemento_Fiscal& c : *this)
    l << elemento(NSL, NSR, "Compl_Fiscal_Data",
                  {{"RUCEmisor", Texto_Xml(c.RUCEmisor)},
                   {"TipoDocMdte", entero(c.TipoDocMdte)},
                   {"Pais", Texto_Xml(c.Pais)},
                   {"DocMdte", Texto_Xml(c.DocMdte)},
                   {"NombreMdte", Texto_Xml(c.NombreMdte, 250)}});
  l << cierra(NSR, "Compl_Fiscal");
  const QString texto = l.join(Salto);
  // Without Enc the element goes out as plain text. With Enc the whole joined element, tags
  // included, is replaced by what cifrar returns.
  if (!Enc) return texto;
  // A complement meant to be encrypted never goes out in clear.
  if (!cifrar) throw ECfeError(QStringLiteral("No hay firmante para cifrar el complemento fiscal"));
  return cifrar(texto);
}

// ---- addendum ----

QString _Adenda::xml(const QString& NSL, const QString& NSR) const {
  // An empty addendum gives an empty string, not an empty element.
  if (isEmpty()) return QString();
  QStringList l;
  l << abre(NSL, "Adenda");
  for (const _AdendaLinea& linea : *this) l << Nodo_Xml(NSL, NSR, "Texto", Limpio_Texto_Xml(linea.Texto, 0));
  l << cierra(NSR, "Adenda");
  // Trim runs first, then sinSaltos removes every line break and tab, so the element and its texts
  // form one line.
  return sinSaltos(Trim(l.join(Salto)));
}

// The CFE text is placed as given. The addendum lines are joined with single spaces, trimmed and
// escaped by comoEscrito, so lines "A" and "B" give "<Adenda>A B</Adenda>". Unlike _Adenda::xml,
// this keeps a carriage return as "&#13;".
QString _EDocumento::Xml_EFactura_Empresas(const QString& CFE) const {
  QStringList l;
  l << QStringLiteral("<CFE_Adenda>") << CFE;
  if (!Adenda.isEmpty()) {
    QString textos;
    for (const _AdendaLinea& linea : Adenda) textos += linea.Texto + u' ';
    l << QStringLiteral("<Adenda>") + comoEscrito(Trim(textos)) + QStringLiteral("</Adenda>");
  }
  l << QStringLiteral("</CFE_Adenda>");
  return l.join(Salto);
}
