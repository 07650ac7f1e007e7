// The repeated sections of the CFE XML.

#include "cfe/efactura_checks.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_xml_nodos.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"

#include <algorithm>

namespace {

// The service takes at most this many payments and references per CFE.
constexpr int MaximoMediosYReferencias = 40;

const QString Salto = QStringLiteral("\n");

QString abre(const QString& NSL, const QString& name) { return u'<' + NSL + name + u'>'; }
QString cierra(const QString& NSR, const QString& name) { return QStringLiteral("</") + NSR + name + u'>'; }
QString monto(double value) { return Doy_Numero_Str(2, value); }
QString entero(int value) { return QString::number(value); }

QString sinSaltos(QString text) {
  text.remove(u'\r');
  text.remove(u'\n');
  text.remove(u'\t');
  return text;
}

}  // namespace

QString Nodo_Xml(const QString& NSL, const QString& NSR, const QString& name, const QString& value) {
  return abre(NSL, name) + value + cierra(NSR, name);
}

QString Texto_Xml(const QString& text, int maxLength) { return Escapo_Xml(text, maxLength); }

// ---- retentions ----

QString _RetencPercepciones::Xml_Retenciones(const QString& NSL, const QString& NSR) const {
  QStringList l;
  for (const _RetencPercep& r : *this) {
    l << abre(NSL, "RetencPercep");
    l << Nodo_Xml(NSL, NSR, "CodRet", Texto_Xml(r.CodRet));
    l << Nodo_Xml(NSL, NSR, "Tasa", monto(r.Tasa));
    l << Nodo_Xml(NSL, NSR, "MntSujetoaRet", monto(r.MntSujetoaRet));
    l << Nodo_Xml(NSL, NSR, "ValRetPerc", monto(r.ValRetPerc));
    l << cierra(NSR, "RetencPercep");
  }
  return l.join(Salto);
}

QString _RetencPercepcionesTotal::Xml_Retenciones(const QString& NSL, const QString& NSR) const {
  QStringList l;
  for (const _RetencPercepTotal& r : *this) {
    l << abre(NSL, "RetencPercep");
    l << Nodo_Xml(NSL, NSR, "CodRet", Texto_Xml(r.CodRet));
    l << Nodo_Xml(NSL, NSR, "ValRetPerc", monto(r.ValRetPerc));
    l << cierra(NSR, "RetencPercep");
  }
  return l.join(Salto);
}

QString _EDocumento::Xml_Retenciones() const { return RetencionesPercepciones.Xml_Retenciones(NSL, NSR); }

// ---- detail items ----

QString _EDocumento::Xml_ELineas() const {
  const bool resguardo = Es_eResguardo(TipoCFE);
  const bool remito = Es_eRemito(TipoCFE);
  const bool remitoExportacion = Es_Remito_Exportacion(TipoCFE);
  QStringList l;
  int posicion = 0;
  for (const _ELinea& linea : Lineas) {
    ++posicion;
    l << abre(NSL, "Item");
    l << Nodo_Xml(NSL, NSR, "NroLinDet", entero(posicion));
    if (resguardo) {
      if (linea.Indicador_de_facturacion > 0)
        l << Nodo_Xml(NSL, NSR, "IndFact", entero(linea.Indicador_de_facturacion));
      const QString retenciones = linea.Retenciones_Percepciones.Xml_Retenciones(NSL, NSR);
      if (!retenciones.isEmpty()) l << retenciones;
      l << cierra(NSR, "Item");
      continue;
    }
    if (!linea.codigo_producto.isEmpty()) {
      l << abre(NSL, "CodItem");
      l << Nodo_Xml(NSL, NSR, "TpoCod", Texto_Xml(linea.tipo_codigo_producto));
      l << Nodo_Xml(NSL, NSR, "Cod", Texto_Xml(linea.codigo_producto));
      l << cierra(NSR, "CodItem");
    }
    if (linea.Indicador_de_facturacion > 0 && !remitoExportacion)
      l << Nodo_Xml(NSL, NSR, "IndFact", entero(linea.Indicador_de_facturacion));
    l << Nodo_Xml(NSL, NSR, "NomItem", Texto_Xml(linea.nombre_del_producto, 80));
    if (!linea.DscItem.isEmpty()) l << Nodo_Xml(NSL, NSR, "DscItem", Texto_Xml(linea.DscItem));
    l << Nodo_Xml(NSL, NSR, "Cantidad", Doy_Cantidad_Str(linea.cantidad));
    const QString unidad = Trim(linea.unidad_de_medida).isEmpty() ? QStringLiteral("N/A")
                                                                  : Texto_Xml(linea.unidad_de_medida);
    l << Nodo_Xml(NSL, NSR, "UniMed", unidad);
    if (!remito) {
      l << Nodo_Xml(NSL, NSR, "PrecioUnitario", Doy_Numero_Str(6, linea.precio_unitario));
      if (linea.monto_descuento > 0) l << Nodo_Xml(NSL, NSR, "DescuentoMonto", monto(linea.monto_descuento));
      const QString retenciones = linea.Retenciones_Percepciones.Xml_Retenciones(NSL, NSR);
      if (!retenciones.isEmpty()) l << retenciones;
      l << Nodo_Xml(NSL, NSR, "MontoItem", monto(linea.Monto_Item));
    }
    l << cierra(NSR, "Item");
  }
  return l.join(Salto);
}

// ---- global discounts and surcharges ----

QString _EDocumento::Xml_Descuentos_Recargos_Globales() const {
  QStringList l;
  int posicion = 0;
  for (const _DescuentoRecargo& dr : DescuentosRecargos) {
    l << abre(NSL, "DRG_Item");
    l << Nodo_Xml(NSL, NSR, "NroLinDR", entero(++posicion));
    l << Nodo_Xml(NSL, NSR, "TpoMovDR", Texto_Xml(dr.TipoDescRec));
    l << Nodo_Xml(NSL, NSR, "TpoDR", entero(dr.tipo));
    l << Nodo_Xml(NSL, NSR, "GlosaDR", Texto_Xml(dr.Glosa));
    l << Nodo_Xml(NSL, NSR, "ValorDR", monto(dr.montoValor));
    l << Nodo_Xml(NSL, NSR, "IndFactDR", entero(dr.IndicadorFacturacion));
    l << cierra(NSR, "DRG_Item");
  }
  return l.join(Salto);
}

// ---- payments and references ----

QString _EDocumento::Xml_MediosDePago() const {
  QStringList l;
  const int cuantos = std::min(MediosDePago.Count(), MaximoMediosYReferencias);
  for (int i = 0; i < cuantos; ++i) {
    const _MedioDePago& mp = MediosDePago.get_item(i);
    l << abre(NSL, "MedioPago");
    l << Nodo_Xml(NSL, NSR, "NroLinMP", entero(i + 1));
    l << Nodo_Xml(NSL, NSR, "CodMP", entero(mp.CodigoMedioPago));
    l << Nodo_Xml(NSL, NSR, "GlosaMP", Texto_Xml(mp.Glosa));
    l << Nodo_Xml(NSL, NSR, "OrdenMP", entero(mp.Orden));
    l << Nodo_Xml(NSL, NSR, "ValorPago", monto(mp.Valor));
    l << cierra(NSR, "MedioPago");
  }
  return l.join(Salto);
}

QString _EDocumento::Xml_Referencias() const {
  QStringList l;
  const int cuantas = std::min(Referencias.Count(), MaximoMediosYReferencias);
  for (int i = 0; i < cuantas; ++i) {
    const _Referencia& r = Referencias.get_item(i);
    l << abre(NSL, "Referencia");
    l << Nodo_Xml(NSL, NSR, "NroLinRef", entero(i + 1));
    if (r.Ref_Global) {
      l << Nodo_Xml(NSL, NSR, "IndGlobal", "1");
      l << Nodo_Xml(NSL, NSR, "RazonRef", Texto_Xml(r.texto));
    } else {
      l << Nodo_Xml(NSL, NSR, "TpoDocRef", Texto_Xml(r.TipoDoc));
      l << Nodo_Xml(NSL, NSR, "Serie", Texto_Xml(r.Serie));
      l << Nodo_Xml(NSL, NSR, "NroCFERef", entero(r.Numero));
    }
    l << cierra(NSR, "Referencia");
  }
  return l.join(Salto);
}

// ---- fiscal complement ----

QString _Complementos_Fiscales::Xml_Complemento_Fiscal(const Cifrador& cifrar, const QString& NSL,
                                                       const QString& NSR) const {
  QStringList l;
  l << abre(NSL, "Compl_Fiscal");
  for (const _Complemento_Fiscal& c : *this) {
    l << abre(NSL, "Compl_Fiscal_Data");
    l << Nodo_Xml(NSL, NSR, "RUCEmisor", Texto_Xml(c.RUCEmisor));
    l << Nodo_Xml(NSL, NSR, "TipoDocMdte", entero(c.TipoDocMdte));
    l << Nodo_Xml(NSL, NSR, "Pais", Texto_Xml(c.Pais));
    l << Nodo_Xml(NSL, NSR, "DocMdte", Texto_Xml(c.DocMdte));
    l << Nodo_Xml(NSL, NSR, "NombreMdte", Texto_Xml(c.NombreMdte, 250));
    l << cierra(NSR, "Compl_Fiscal_Data");
  }
  l << cierra(NSR, "Compl_Fiscal");
  const QString texto = l.join(Salto);
  if (!Enc) return texto;
  // A complement meant to be encrypted never goes out in clear.
  if (!cifrar) throw ECfeError(QStringLiteral("No hay firmante para cifrar el complemento fiscal"));
  return cifrar(texto);
}

// ---- addendum ----

QString _Adenda::xml(const QString& NSL, const QString& NSR) const {
  if (isEmpty()) return QString();
  QStringList l;
  l << abre(NSL, "Adenda");
  for (const _AdendaLinea& linea : *this) l << Nodo_Xml(NSL, NSR, "Texto", Limpio_Texto_Xml(linea.Texto, 0));
  l << cierra(NSR, "Adenda");
  return sinSaltos(Trim(l.join(Salto)));
}

QString _EDocumento::Xml_EFactura_Empresas(const QString& CFE) const {
  QStringList l;
  l << QStringLiteral("<CFE_Adenda>") << CFE;
  if (!Adenda.isEmpty()) {
    QString textos;
    for (const _AdendaLinea& linea : Adenda) textos += linea.Texto + u' ';
    l << QStringLiteral("<Adenda>") + Texto_Xml(Trim(textos)) + QStringLiteral("</Adenda>");
  }
  l << QStringLiteral("</CFE_Adenda>");
  return l.join(Salto);
}
