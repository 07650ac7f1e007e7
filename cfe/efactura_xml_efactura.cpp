// The CFE writer: one document of the model as its CFE element.

#include "cfe/efactura_xml_efactura.h"

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_checks.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_nodos.h"
#include "common/Funciones.h"
#include "common/x509signer.h"

#include <QStringList>

#include <initializer_list>

// A function-local static, so there is one process-wide set, built on the first call. It is used
// only when neither the caller nor the document's envelope supplies a set (see Xml_EFactura).
TServiciosXmlEFactura& ServiciosXmlEFactura() {
  static TServiciosXmlEFactura servicios;
  return servicios;
}

namespace {

QString monto(double value) { return Doy_Numero_Str(2, value); }
QString entero(int value) { return QString::number(value); }
QString fechaIso(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Every validation refusal in this writer goes through here. The result is a Rechazado failure
// whose message starts with "Error: ".
TResultadoCfe error(const QString& texto) {
  return TResultadoCfe::Falla(TErrorCfe::Rechazado, QStringLiteral("Error: ") + texto);
}

// A service missing from the set is treated as a misconfigured writer: it raises ECfeError instead
// of being returned as a refusal. It returns the same callable, so the caller can invoke it at
// once.
template <class F>
const F& requerido(const F& f, const char* nombre) {
  if (!f) throw ECfeError(QStringLiteral("El escritor de CFE no tiene el servicio ") + QLatin1String(nombre));
  return f;
}

// The element lines of one CFE with the document's prefixes.
class PiezasCfe {
 public:
  // Holds references to the document's NSL and NSR, not copies. Escribo_CFE therefore sets both
  // prefixes before building this object, and they must outlive it.
  PiezasCfe(const QString& NSL, const QString& NSR) : fNSL(NSL), fNSR(NSR) {}
  void abre(const QString& nombre) { fL << u'<' + fNSL + nombre + u'>'; }
  // Closing tags take the right-hand prefix, opening tags the left-hand one.
  void cierra(const QString& nombre) { fL << QStringLiteral("</") + fNSR + nombre + u'>'; }
  // value must already be XML text.
  void nodo(const QString& nombre, const QString& value) { fL << Nodo_Xml(fNSL, fNSR, nombre, value); }
  // The stored text is escaped by Texto_Xml, with `largo` passed through (0 by default). Most
  // callers give the schema's width: 150 for names, 70 for addresses, 30 for cities.
  void texto(const QString& nombre, const QString& stored, int largo = 0) { nodo(nombre, Texto_Xml(stored, largo)); }
  // Written with no prefix on either tag, whatever NS is; used for LugarDestEnt and CompraID.
  void sinPrefijo(const QString& nombre, const QString& stored) { fL << Nodo_Xml({}, {}, nombre, Texto_Xml(stored)); }
  // An empty piece adds no line, so a builder that returns nothing leaves no blank entry.
  void agrego(const QString& pieza) {
    if (!pieza.isEmpty()) fL << pieza;
  }
  // Removes every tab, CR and LF, including any inside pieces or text values, so the signer
  // receives one single line.
  QString unaLinea() const {
    QString t = fL.join(u'\n');
    t.remove(u'\t');
    t.remove(u'\r');
    t.remove(u'\n');
    return t;
  }

 private:
  const QString& fNSL;
  const QString& fNSR;
  QStringList fL;
};

}  // namespace

// The set comes from the caller first, then the document's envelope, then the process-wide one. On
// failure the message is returned in place of the CFE text.
QString _EDocumento::Xml_EFactura(TX509Signer* Signer, bool Uruware, bool Sicfe, bool Agregar_Adenda,
                                  const TServiciosXmlEFactura* servicios) {
  // A document of an envelope writes with its envelope's set.
  const TServiciosXmlEFactura& s = servicios ? *servicios : Sobre() ? Sobre()->ServiciosXml : ServiciosXmlEFactura();
  TResultadoCfe r = Escribo_CFE(Signer, Uruware, Sicfe, Agregar_Adenda, s);
  return r.ok() ? std::move(r.texto) : std::move(r.mensaje);
}

// Steps run in this order: namespace prefixes, the totals pass, kind resolution, every validation,
// then the elements in schema order. This method changes the document itself: NSL/NSR, Numero,
// TipoCFE, the receiver number, Envia_Receptor and line amounts. Any refusal returns before
// anything is sent, and the partly built lines are dropped.
TResultadoCfe _EDocumento::Escribo_CFE(TX509Signer* Signer, bool Uruware, bool Sicfe, bool Agregar_Adenda,
                                       const TServiciosXmlEFactura& s) {
  // For example, NS "ns0" gives NSL = NSR = "ns0:" and the declaration "xmlns:ns0". An empty NS
  // clears both prefixes and declares the default namespace.
  QString declaracion = QStringLiteral("xmlns");
  if (!NS.isEmpty()) {
    NSL = NS + u':';
    NSR = NS + u':';
    declaracion += u':' + NS;
  } else {
    NSL.clear();
    NSR.clear();
  }

  // This must run before the checks below. The range check, the net and VAT checks and each
  // discount's montoValor all read what this pass fills in.
  calculo_totales_iva();

  const QString nsCfe = declaracion + QStringLiteral("=\"") + QLatin1String(kNamespaceCfe) + u'"';
  PiezasCfe l(NSL, NSR);
  // With Uruware the root also declares xsd and xsi, and Numero is forced to 0. No Serie, Nro or
  // CAEData is then written. Sicfe instead keeps empty Serie, Nro and CAEData elements.
  if (Uruware) {
    l.agrego(u'<' + NSL + QStringLiteral("CFE ") + nsCfe +
             QStringLiteral(" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                            " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\">"));
    Numero = 0;
  } else {
    l.agrego(u'<' + NSL + QStringLiteral("CFE version=\"1.0\" ") + nsCfe + u'>');
    if (Sicfe) Numero = 0;
  }

  // F01 becomes 111 for receiver document type 2, and 101 for any other type.
  if (TipoCFE == u"F01") TipoCFE = Tipo_doc_Receptor == 2 ? QStringLiteral("111") : QStringLiteral("101");
  const double minimo = requerido(s.monto_minimo_pesos, "monto_minimo_pesos")(QDate());
  const QString notaCredito = Tipo_doc_Receptor == 2 ? QStringLiteral("112") : QStringLiteral("102");
  // Without the amount the receiver rule of every e-Ticket kind cannot be
  // told: the document waits rather than being refused for its receiver; a
  // paper credit note waits as the kind it is about to become.
  const QString tipoFinal = TipoCFE == u"C01" ? notaCredito : TipoCFE;
  // TipoCFE changes from C01 only after this check passes. A document that waits for the minimum
  // amount therefore keeps its C01 kind.
  if (minimo == 0 && (TipoCFE == u"101" || (Es_eTicket(tipoFinal) && !Siempre_Envia_Receptor)))
    return TResultadoCfe::Falla(TErrorCfe::MontoMinimo, QString::fromLatin1(kErrorMontoMinimo));
  TipoCFE = tipoFinal;
  if (Tipo_doc_Receptor == 2 && !Rut_Valido(Nro_doc_Receptor_Uruguayo))
    return error(QStringLiteral("Rut del destinatario Invalido"));
  // A card is judged as written; only a card the check accepts may go out.
  const QString cedula = Tipo_doc_Receptor == 3 ? Nro_doc_Receptor_Uruguayo : QString();
  const bool cedulaValida = Tipo_doc_Receptor == 3 && CI_Valida(Trim(cedula));
  if (Tipo_doc_Receptor == 3) Nro_doc_Receptor_Uruguayo = Limpio_Documento(Trim(Nro_doc_Receptor_Uruguayo));
  // The tag comes from the service for the resolved kind. An empty tag, or an invalid issue date,
  // refuses the document before any element is written.
  const QString tag = requerido(s.doy_Tag, "doy_Tag")(TipoCFE);
  if (tag.isEmpty()) return error(QStringLiteral("No se encontro tag de documento en base de datos."));
  if (!fecha.isValid()) return error(QStringLiteral("Fecha de emision invalida"));

  const bool remito = Es_eRemito(TipoCFE);
  const bool resguardo = Es_eResguardo(TipoCFE);
  const bool exportacion = Es_Exportacion(TipoCFE);
  const bool remitoExportacion = Es_Remito_Exportacion(TipoCFE);
  // Delivery notes, retention documents, export kinds and export delivery notes declare no VAT.
  const bool conIva = !resguardo && !exportacion && !remitoExportacion && !remito;
  // A line amount that no total carries would leave the CFE not adding up.
  // Free delivery has no amount to carry; delivery notes and retention
  // documents write no line amounts.
  if (!remito && !resguardo) {
    // Positions count from 1 in document order. For example, if Indicador_En_Totales rejects
    // indicator 7 on the third line, the message is "Linea 3: el indicador de facturacion 7 no
    // entra en ningun total del CFE".
    int posicion = 0;
    for (const _ELinea& linea : Lineas) {
      ++posicion;
      const int indicador = linea.Indicador_de_facturacion;
      if (indicador == 5 || Indicador_En_Totales(indicador) || Monto_Item_En_Totales(linea.Monto_Item) == 0) continue;
      return error(QStringLiteral("Linea %1: el indicador de facturacion %2 no entra en ningun total del CFE")
                       .arg(posicion)
                       .arg(indicador));
    }
    // Likewise a global discount or surcharge; one whose movement is neither
    // moves no total whatever its indicator.
    posicion = 0;
    // montoValor was set by calculo_totales_iva. For type 2 it is imponible*valor/100; for example
    // 10 on a base of 500 gives 50. Otherwise it is the value itself.
    for (const _DescuentoRecargo& dr : DescuentosRecargos) {
      ++posicion;
      const bool recargo = dr.TipoDescRec == u"R";
      if ((!recargo && dr.TipoDescRec != u"D") || Indicador_En_Totales(dr.IndicadorFacturacion) ||
          Monto_DescRec_En_Totales(dr.montoValor) == 0)
        continue;
      return error(QStringLiteral("%1 global %2: el indicador de facturacion %3 no entra en ningun total del CFE")
                       .arg(recargo ? QStringLiteral("Recargo") : QStringLiteral("Descuento"))
                       .arg(posicion)
                       .arg(dr.IndicadorFacturacion));
    }
  }
  // Global discounts and surcharges, and payment means, have a place in the
  // schema of the kinds with amounts to pay: not in a delivery note's nor in a
  // retention document's, whose totals they do not move. An export delivery
  // note declares amounts: one of those would move them unwritten.
  const bool conDescuentosYPagos = !remito && !remitoExportacion && !resguardo;
  // An export delivery note is refused for any global discount at all, so the message always names
  // the first one.
  if (remitoExportacion && !DescuentosRecargos.isEmpty())
    return error(
        QStringLiteral("Descuento o recargo global 1: el CFE de tipo %1 no lleva descuentos ni recargos globales")
            .arg(TipoCFE));
  // What the CFE cannot carry would be left out without a word, or go past
  // its schema: the document is refused, naming the first that does not fit.
  const struct {
    const char* nombre;
    const char* plural;
    int cuantos;
    int maximo;
  } listas[] = {
      {"Referencia", "referencias", Referencias.Count(), MaximoMediosYReferencias},
      {"Medio de pago", "medios de pago", conDescuentosYPagos ? MediosDePago.Count() : 0, MaximoMediosYReferencias},
      {"Descuento o recargo global", "descuentos y recargos globales",
       conDescuentosYPagos ? DescuentosRecargos.Count() : 0, MaximoDescuentosRecargos}};
  // Worked example: with a maximum of 40 and 42 references, the message is "Referencia 41 de 42:
  // el CFE lleva a lo sumo 40 referencias". Payment means and global discounts count as 0 for
  // kinds that cannot carry them, so they are never refused here.
  for (const auto& lista : listas)
    if (lista.cuantos > lista.maximo)
      return error(QStringLiteral("%1 %2 de %3: el CFE lleva a lo sumo %4 %5")
                       .arg(QLatin1String(lista.nombre))
                       .arg(lista.maximo + 1)
                       .arg(lista.cuantos)
                       .arg(lista.maximo)
                       .arg(QLatin1String(lista.plural)));
  if (conDescuentosYPagos) {
    int posicion = 0;
    for (const _DescuentoRecargo& dr : DescuentosRecargos) {
      ++posicion;
      // Here an unknown movement type is refused, only for kinds that write the group. The
      // offending text is cut to 40 characters in the message.
      if (dr.TipoDescRec != u"D" && dr.TipoDescRec != u"R")
        return error(QStringLiteral("Descuento o recargo global %1: TpoMovDR \"%2\" no es D ni R")
                         .arg(posicion)
                         .arg(dr.TipoDescRec.left(40)));
    }
  }
  if (!remito) {
    int posicion = 0;
    for (const _ELinea& linea : Lineas) {
      ++posicion;
      const int cuantas = linea.Retenciones_Percepciones.Count();
      // Checked for every kind except delivery notes, retention documents included.
      if (cuantas > MaximoRetencionesPorLinea)
        return error(QStringLiteral("Linea %1: retencion %2 de %3: el CFE lleva a lo sumo %4 retenciones o "
                                    "percepciones por linea")
                         .arg(posicion)
                         .arg(MaximoRetencionesPorLinea + 1)
                         .arg(cuantas)
                         .arg(MaximoRetencionesPorLinea));
    }
  }
  // A failure here carries Error_Fuera_De_Rango's own message, without the "Error: " prefix.
  const TCalculosDocumentoTrelvano& c = Calculos_Trelvano();
  // A sum past what the program carries exactly would go out as another amount.
  if (const QString fuera = Error_Fuera_De_Rango(c); !fuera.isEmpty())
    return TResultadoCfe::Falla(TErrorCfe::Rechazado, fuera);
  l.abre(tag);
  // TmstFirma is written only when signing. An injected clock in the set replaces the current
  // local time, which keeps the output repeatable.
  if (Signer) {
    const QDateTime ahora = s.reloj ? s.reloj() : QDateTime::currentDateTime();
    // Local time with a literal "Z", as the service has always received it.
    l.nodo(QStringLiteral("TmstFirma"), ahora.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
  }
  l.abre(QStringLiteral("Encabezado"));

  l.abre(QStringLiteral("IdDoc"));
  l.texto(QStringLiteral("TipoCFE"), TipoCFE);
  // A positive Numero writes Serie and Nro. Sicfe without a number writes both empty. Otherwise
  // neither element is written.
  if (Numero > 0) {
    l.texto(QStringLiteral("Serie"), Serie);
    l.nodo(QStringLiteral("Nro"), entero(Numero));
  } else if (Sicfe) {
    l.nodo(QStringLiteral("Serie"), {});
    l.nodo(QStringLiteral("Nro"), {});
  }
  l.nodo(QStringLiteral("FchEmis"), fechaIso(fecha));
  // Amounts that include VAT are a matter of the kinds that declare it.
  if (Indic_Montos_Brutos > 0 && !remito && !remitoExportacion && !resguardo)
    l.nodo(QStringLiteral("MntBruto"), entero(Indic_Montos_Brutos));
  // The authority's schema has neither a payment form nor a due date for an
  // e-Resguardo or an e-Remito, the export one included.
  const bool conPago = !resguardo && !remito && !remitoExportacion;
  if (Forma_Pago > 0 && conPago) l.nodo(QStringLiteral("FmaPago"), entero(Forma_Pago));
  // FchVenc goes out only for payment form 2, and never for export kinds.
  if (Forma_Pago == 2 && conPago && !exportacion) l.nodo(QStringLiteral("FchVenc"), fechaIso(Fecha_Vencimiento));
  if (Tipo_Traslado > 0) l.nodo(QStringLiteral("TipoTraslado"), entero(Tipo_Traslado));
  if (!Clausula_Venta.isEmpty()) l.texto(QStringLiteral("ClauVenta"), Clausula_Venta);
  if (ModVenta > 0) l.nodo(QStringLiteral("ModVenta"), entero(ModVenta));
  if (Via_Transp > 0) l.nodo(QStringLiteral("ViaTransp"), entero(Via_Transp));
  if (Pagos_a_Cuenta) l.nodo(QStringLiteral("IndPagCta3ros"), QStringLiteral("1"));
  if (Indicador_cobranza_propia) l.nodo(QStringLiteral("IndCobPropia"), QStringLiteral("1"));
  l.cierra(QStringLiteral("IdDoc"));

  l.abre(QStringLiteral("Emisor"));
  l.texto(QStringLiteral("RUCEmisor"), Rut_Emisor);
  l.texto(QStringLiteral("RznSoc"), Nombre_Emisor, 150);
  // An empty commercial name falls back to the legal name, cut to 30 characters.
  l.texto(QStringLiteral("NomComercial"), Nombre_Comercial_Emisor.isEmpty() ? Nombre_Emisor : Nombre_Comercial_Emisor,
          30);
  if (!Sucursal_Nombre.isEmpty()) l.texto(QStringLiteral("EmiSucursal"), Sucursal_Nombre);
  if (!Sucursal_Codigo.isEmpty()) l.texto(QStringLiteral("CdgDGISucur"), Sucursal_Codigo);
  l.texto(QStringLiteral("DomFiscal"), Domicilio_Fiscal, 70);
  l.texto(QStringLiteral("Ciudad"), Ciudad, 30);
  l.texto(QStringLiteral("Departamento"), Departamento, 30);
  l.cierra(QStringLiteral("Emisor"));

  // The decision depends on the minimum amount read above. It is stored in Envia_Receptor, so the
  // card check below applies only when the receiver is actually written.
  Envia_Receptor = hayQueEnviarReceptor(minimo);
  if (Envia_Receptor && Tipo_doc_Receptor == 3 && !cedulaValida)
    return error(QStringLiteral("Cedula del destinatario Invalida: \"") + cedula + u'"');
  if (Envia_Receptor) {
    l.abre(QStringLiteral("Receptor"));
    l.nodo(QStringLiteral("TipoDocRecep"), entero(Tipo_doc_Receptor));
    const QString pais = Texto_Xml(Pais_Receptor);
    // An empty country code refuses the document midway; the lines built so far are discarded.
    if (pais.isEmpty()) return error(QStringLiteral("Pais del Receptor Invalido"));
    l.nodo(QStringLiteral("CodPaisRecep"), pais);
    // The Uruguayan number wins. Otherwise the foreign number is used, cut to 20 characters, and
    // an empty one is refused.
    if (!Nro_doc_Receptor_Uruguayo.isEmpty()) {
      l.texto(QStringLiteral("DocRecep"), Nro_doc_Receptor_Uruguayo);
    } else {
      const QString extranjero = Nro_doc_Receptor_Extranjero.left(20);
      if (extranjero.isEmpty()) return error(QStringLiteral("Nro de Documento de Receptor Extranjero invalido"));
      l.texto(QStringLiteral("DocRecepExt"), extranjero);
    }
    l.texto(QStringLiteral("RznSocRecep"), Nombre_Receptor, 150);
    l.texto(QStringLiteral("DirRecep"), Direccion_Receptor, 70);
    l.texto(QStringLiteral("CiudadRecep"), Ciudad_Receptor, 30);
    if (!Departamento_Receptor.isEmpty()) l.texto(QStringLiteral("DeptoRecep"), Departamento_Receptor, 30);
    if (!Nombre_Pais_Receptor.isEmpty()) l.texto(QStringLiteral("PaisRecep"), Nombre_Pais_Receptor);
    // Only the digits of the postal code are kept. CP is left out when no digits remain.
    const QString cp = Solo_Numeros(cod_postal_receptor);
    if (!cp.isEmpty()) l.nodo(QStringLiteral("CP"), cp);
    // The whitespace-only test uses Trim, but the value is written untrimmed.
    if (!Trim(Info_adicional_receptor).isEmpty()) l.texto(QStringLiteral("InfoAdicional"), Info_adicional_receptor);
    if (!Lugar_destino_o_entrega.isEmpty()) l.sinPrefijo(QStringLiteral("LugarDestEnt"), Lugar_destino_o_entrega);
    if (!Nro_Identificador_Compra.isEmpty()) l.sinPrefijo(QStringLiteral("CompraID"), Nro_Identificador_Compra);
    l.cierra(QStringLiteral("Receptor"));
  }

  // A net total is declared only above zero, while MntTotal adds it whatever
  // its sign: one below zero would leave the CFE contradicting itself.
  if (!remito && !resguardo) {
    // The first negative total found refuses the document. Its indicators are searched in order
    // for the first negative net, with the rate applied. If none is negative, the first indicator
    // and the total itself are reported. For example, a basic-rate net of -50 on indicator 3 names
    // 3 and "MntNetoIVATasaBasica".
    const struct {
      const char* elemento;
      double total;
      std::initializer_list<int> indicadores;
      double tasa;
    } netos[] = {{"MntNoGrv", c.MntNoGrv(), {1, 13, 14, 15}, 0},
                 {"MntExpoyAsim", c.MntExpoyAsim(), {10}, 0},
                 {"MntIVaenSusp", c.MntIvaEnSusp(), {12}, 0},
                 {"MntNetoIvaTasaMin", c.MntNetoIvaTasaMin(), {2}, c.Tasa_Iva_Minimo()},
                 {"MntNetoIVATasaBasica", c.MntNetoIVATasaBasica(), {3}, c.Tasa_Iva_Basico()}};
    for (const auto& n : netos) {
      if (!(n.total < 0)) continue;
      int indicador = *n.indicadores.begin();
      double neto = n.total;
      for (int i : n.indicadores)
        if (const double v = c.GetMontoIndicadorNeto(i, n.tasa); v < 0) {
          indicador = i;
          neto = v;
          break;
        }
      return error(QStringLiteral("Indicador de facturacion %1: el neto es %2 y el CFE no lleva un %3 negativo")
                       .arg(indicador)
                       .arg(monto(neto))
                       .arg(QLatin1String(n.elemento)));
    }
    // Nor does a kind that declares no VAT carry the VAT MntTotal would add.
    if (!conIva && (c.MntIVATasaMin() != 0 || c.MntIVATasaBasica() != 0)) {
      // For kinds without VAT, the first line is named, then the first global discount or
      // surcharge, whose indicator is 2 or 3 and whose rate carries nonzero VAT.
      const auto conIvaEn = [&](int indicador) {
        return (indicador == 2 && c.MntIVATasaMin() != 0) || (indicador == 3 && c.MntIVATasaBasica() != 0);
      };
      const auto lleva = [&](const QString& que, int indicador) {
        return error(QStringLiteral("%1: el indicador de facturacion %2 lleva IVA, que el CFE de tipo %3 no declara")
                         .arg(que)
                         .arg(indicador)
                         .arg(TipoCFE));
      };
      int posicion = 0;
      for (const _ELinea& linea : Lineas) {
        ++posicion;
        if (conIvaEn(linea.Indicador_de_facturacion) && Monto_Item_En_Totales(linea.Monto_Item) != 0)
          return lleva(QStringLiteral("Linea %1").arg(posicion), linea.Indicador_de_facturacion);
      }
      posicion = 0;
      for (const _DescuentoRecargo& dr : DescuentosRecargos) {
        ++posicion;
        if (conIvaEn(dr.IndicadorFacturacion) && Monto_DescRec_En_Totales(dr.montoValor) != 0)
          return lleva(QStringLiteral("%1 global %2")
                           .arg(dr.TipoDescRec == u"R" ? QStringLiteral("Recargo") : QStringLiteral("Descuento"))
                           .arg(posicion),
                       dr.IndicadorFacturacion);
      }
    }
  }

  l.abre(QStringLiteral("Totales"));
  if (!remito) {
    l.texto(QStringLiteral("TpoMoneda"), Tipo_moneda);
    // An empty currency code still writes an empty TpoMoneda. Any currency other than UYU needs a
    // nonzero exchange rate, which is written with three decimals.
    if (!Tipo_moneda.isEmpty() && Tipo_moneda != u"UYU") {
      if (Tipo_cambio.isZero())
        return error(QStringLiteral("No se ingreso tipo de Cambio del dia ") +
                     fecha.toString(QStringLiteral("dd/MM/yyyy")));
      l.nodo(QStringLiteral("TpoCambio"), Doy_Numero_Str(3, Tipo_cambio.toDouble()));
    }
    const struct {
      const char* nombre;
      double valor;
    } netos[] = {{"MntNoGrv", c.MntNoGrv()},
                 {"MntExpoyAsim", c.MntExpoyAsim()},
                 {"MntIVaenSusp", c.MntIvaEnSusp()},
                 {"MntNetoIvaTasaMin", c.MntNetoIvaTasaMin()},
                 {"MntNetoIVATasaBasica", c.MntNetoIVATasaBasica()}};
    // An e-Resguardo's totals are its retentions only, whatever amounts its
    // lines hold.
    if (!resguardo)
      for (const auto& n : netos)
        if (n.valor > 0) l.nodo(QLatin1String(n.nombre), monto(n.valor));
  }
  if (conIva) {
    const double ivaMin = c.MntIVATasaMin();
    const double ivaBas = c.MntIVATasaBasica();
    // Both rates come before both amounts. A rate is written only when its VAT amount is above
    // zero.
    if (ivaMin > 0) l.nodo(QStringLiteral("IVATasaMin"), monto(c.Tasa_Iva_Minimo()));
    if (ivaBas > 0) l.nodo(QStringLiteral("IVATasaBasica"), monto(c.Tasa_Iva_Basico()));
    if (ivaMin > 0) l.nodo(QStringLiteral("MntIVATasaMin"), monto(ivaMin));
    if (ivaBas > 0) l.nodo(QStringLiteral("MntIVATasaBasica"), monto(ivaBas));
  }
  if (!remito && !resguardo) l.nodo(QStringLiteral("MntTotal"), monto(c.MntTotal()));
  // MntTotRetenido is written for any nonzero sign, retention documents included.
  if (!remito && c.MntTotRetenido() != 0) l.nodo(QStringLiteral("MntTotRetenido"), monto(c.MntTotRetenido()));
  // CantLinDet is written for every kind, delivery notes included.
  l.nodo(QStringLiteral("CantLinDet"), entero(Lineas.Count()));
  if (!remito) l.agrego(Xml_Retenciones());
  if (!remito && !resguardo) {
    if (c.MontoNF() != 0) l.nodo(QStringLiteral("MontoNF"), monto(c.MontoNF()));
    l.nodo(QStringLiteral("MntPagar"), monto(c.MntPagar()));
  }
  l.cierra(QStringLiteral("Totales"));
  l.cierra(QStringLiteral("Encabezado"));

  l.abre(QStringLiteral("Detalle"));
  l.agrego(Xml_ELineas());
  l.cierra(QStringLiteral("Detalle"));
  // Each group's items are built even when the group is not written. A group is opened only when
  // its kind carries it and the group has entries.
  const struct {
    const char* grupo;
    bool hay;
    QString items;
  } grupos[] = {
      {"DscRcgGlobal", conDescuentosYPagos && !DescuentosRecargos.isEmpty(), Xml_Descuentos_Recargos_Globales()},
      {"MediosPago", conDescuentosYPagos && !MediosDePago.isEmpty(), Xml_MediosDePago()},
      {"Referencia", !Referencias.isEmpty(), Xml_Referencias()}};
  for (const auto& g : grupos) {
    if (!g.hay) continue;
    l.abre(QLatin1String(g.grupo));
    l.agrego(g.items);
    l.cierra(QLatin1String(g.grupo));
  }

  // With a number, CAEData carries the CAE data. For Sicfe without a number, its four children are
  // written empty.
  if (Numero > 0 || Sicfe) {
    const bool conDatos = Numero > 0;
    l.abre(QStringLiteral("CAEData"));
    l.nodo(QStringLiteral("CAE_ID"), conDatos ? Texto_Xml(Cae_Id) : QString());
    l.nodo(QStringLiteral("DNro"), conDatos ? entero(CaeNroDesde) : QString());
    l.nodo(QStringLiteral("HNro"), conDatos ? entero(CaeNroHasta) : QString());
    l.nodo(QStringLiteral("FecVenc"), conDatos ? Texto_Xml(CaeFechaVenc) : QString());
    l.cierra(QStringLiteral("CAEData"));
  }
  if (!Complemento_Fiscal.isEmpty()) {
    // Without a signer an empty Cifrador is passed; with one, the complement is encrypted by the
    // signer.
    _Complementos_Fiscales::Cifrador cifrar;
    if (Signer) cifrar = [Signer](const QString& texto) { return Signer->Encrypt_Complemento(texto); };
    l.agrego(Complemento_Fiscal.Xml_Complemento_Fiscal(cifrar, NSL, NSR));
  }
  l.cierra(tag);
  l.cierra(QStringLiteral("CFE"));

  QString resultado = l.unaLinea();
  if (Signer) resultado = Signer->SignXmlEFact(resultado);
  // The Adenda is appended after signing, so it lies outside the signed text.
  if (Agregar_Adenda) resultado += Adenda.xml(NSL, NSR);
  return TResultadoCfe::Cfe(std::move(resultado));
}
