/*
 * Fills a _PdfEFact from a document: header and receiver fields, totals read from the document's
 * calculator, the printed lines, up to three discount or surcharge slots, the payments and the QR
 * picture, then picks the template and renders. The print services come from the caller, else the
 * document's envelope, else the process-wide set that Conecto_ServiciosImpresion wires to the type
 * names, templates and configuration. A TRenderDiferido alive on the current thread takes the
 * render instead: armo_PDF fills the layout, records the file name in it and returns without
 * writing. These scopes nest per thread, each restoring the one it replaced when destroyed.
 */
#include "cfe/efactura_armo_pdf.h"

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/ef_config.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_plantillas.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_tipos_doc.h"
#include "common/Funciones.h"
#include "reports/PdfEFact.h"
#include "reports/ReportFormats.h"

#include <QImage>

// One set for the whole process, built on first use; it stays empty until
// Conecto_ServiciosImpresion fills it.
TServiciosImpresion& ServiciosImpresion() {
  static TServiciosImpresion servicios;
  return servicios;
}

// The lambdas keep references to tipos and plantillas and a pointer to config, so all three must
// outlive s; doy_QR is not set here.
void Conecto_ServiciosImpresion(TServiciosImpresion& s, _Tipos_Doc_DGI& tipos, TPlantillas& plantillas,
                                const __efactConfig& config) {
  s.doy_Nombre_Impr = [&tipos](const QString& t) { return tipos.doy_Nombre_Impr(t); };
  s.doy_Nombre = [&tipos](const QString& t) { return tipos.doy_Nombre(t); };
  s.plantilla = [&plantillas](const QString& t) -> const QByteArray* { return plantillas.get_plantilla(t); };
  s.configuracion = &config;
}

namespace {
// The innermost deferred-render scope of this thread, or nullptr when none is open.
thread_local TRenderDiferido* tDiferido = nullptr;
}  // namespace

// Each scope remembers the one it replaced and puts it back when it dies, so scopes must end in
// reverse order of creation on the same thread.
TRenderDiferido::TRenderDiferido() : fAnterior(tDiferido) { tDiferido = this; }
TRenderDiferido::~TRenderDiferido() { tDiferido = fAnterior; }
TRenderDiferido* TRenderDiferido::Activo() { return tDiferido; }

namespace {

// The fixed eight-byte signature at the start of every PNG file.
const QByteArray kSignaturaPng("\x89PNG\r\n\x1a\n", 8);

// An unset lookup gives an empty name instead of a call through an empty std::function.
QString nombre(const std::function<QString(const QString&)>& f, const QString& tipo) {
  return f ? f(tipo) : QString();
}

// The picture of the service's answer (base64), else the envelope's stored one.
// The bytes are kept as they are, so a PNG is recognised by its signature.
std::unique_ptr<QImage> imagen_QR(const _EDocumento& d, const TServiciosImpresion& s) {
  // Sources in order: the document's own base64 picture, then the service's lookup, then the
  // envelope's stored one.
  QByteArray bytes;
  if (!d.QR.isEmpty())
    bytes = QByteArray::fromBase64(d.QR.toLatin1());
  else if (s.doy_QR)
    bytes = s.doy_QR(d.TipoCFE, d.Serie, d.Numero);
  else if (d.Sobre())
    bytes = d.Sobre()->doy_QR(d.TipoCFE, d.Serie, d.Numero).toLatin1();  // one character per byte
  auto qr = std::make_unique<QImage>();
  // Bytes with the PNG signature that fail to load raise ECfeError; any other bytes, empty ones
  // included, that are not a bitmap give a null QImage, so the pointer returned is never null.
  if (bytes.startsWith(kSignaturaPng)) {
    if (!qr->loadFromData(bytes, "PNG"))
      throw ECfeError(QStringLiteral("Imagen QR PNG invalida: ") + d.TipoCFE + d.Serie + QString::number(d.Numero));
  } else if (!qr->loadFromData(bytes, "BMP")) {
    *qr = QImage();  // neither a PNG nor a bitmap: no picture
  }
  return qr;
}

// Rates and amounts inside a line's text, with the process's decimal separator.
QString fijo2(double v) { return rptfmt::FormatFloat(QStringLiteral("0.00"), v); }

// Texts reach the layout no longer than the CFE carries them (its element
// lengths), and texts the CFE does not carry no longer than the widest field
// of the printed document, so a huge field never reaches the layout whole.
constexpr int kNomItem = 80;
constexpr int kDscItem = 1000;
constexpr int kRznSoc = 150;
constexpr int kDireccion = 70;
constexpr int kCiudad = 30;
constexpr int kInfoAdicional = 150;
constexpr int kTextoLibre = 2000;

// Texts at or under the limit are returned whole.
QString corto(const QString& texto, int largo) { return texto.size() > largo ? texto.left(largo) : texto; }

// The lines of a list, as many as fit in largo characters in all.
QStringList cortoLista(const QStringList& lineas, int largo) {
  // Each line uses up its full length, so the line that crosses the limit is cut and the rest are
  // dropped: with largo 10, "abcdef" stays whole, leaving 4, and "ghijkl" becomes "ghij".
  QStringList out;
  qsizetype resto = largo;
  for (const QString& l : lineas) {
    if (resto <= 0) break;
    out << corto(l, int(resto));
    resto -= l.size();
  }
  return out;
}

// The issuer's fiscal address as the CFE gives it: street, city and department.
QString domicilio_fiscal(const _EDocumento& d) {
  // Parts are trimmed and cut, and an empty part or one equal to an earlier part ignoring case is
  // left out, so a city and department with the same name print once.
  QStringList partes;
  for (const QString& p : {corto(d.Domicilio_Fiscal.trimmed(), kDireccion), corto(d.Ciudad.trimmed(), kCiudad),
                           corto(d.Departamento.trimmed(), kCiudad)})
    if (!p.isEmpty() && !partes.contains(p, Qt::CaseInsensitive)) partes << p;
  return partes.join(QStringLiteral(", "));
}

// The tax authority's codes of sale mode and transport, as a buyer reads them.
QString modalidad_venta(int codigo) {
  // Code 0 prints nothing; any code not listed prints as its number.
  switch (codigo) {
    case 0: return {};
    case 1: return QStringLiteral("Régimen general");
    case 2: return QStringLiteral("Consignación");
    case 3: return QStringLiteral("Precio revisable");
    case 4: return QStringLiteral("Bienes propios a exclaves aduaneros");
    case 90: return QStringLiteral("Otras transacciones");
    default: return QString::number(codigo);
  }
}

QString via_transporte(int codigo) {
  switch (codigo) {
    case 0: return {};
    case 1: return QStringLiteral("Marítimo");
    case 2: return QStringLiteral("Aéreo");
    case 3: return QStringLiteral("Terrestre");
    case 8: return QStringLiteral("N/A");
    case 9: return QStringLiteral("Otro");
    default: return QString::number(codigo);
  }
}

// Lines of types 182 take their amount from their first retention, and 181 and 182 get no rate
// filled in from the billing indicator.
void lineas(const _EDocumento& d, _PdfEFact& Pdf) {
  const bool resguardo = d.TipoCFE == QLatin1String("182");
  const bool remito = d.TipoCFE == QLatin1String("181");
  const int ancho = d.caracteres_por_linea;
  for (const _ELinea& l : d.Lineas) {
    const QString texto = l.descripcion_adicional.isEmpty() ? corto(l.nombre_del_producto, kNomItem)
                                                            : corto(l.descripcion_adicional, kDscItem);
    // Wrapping applies only with a positive width and never to type 182; a 70-character text at
    // width 30 prints 30 here and two continuation lines of 30 and 10.
    const bool corta = ancho > 0 && !resguardo;
    _PdfLineaEFact& p = Pdf.Lineas.add();
    p.Linea = corta ? texto.left(ancho) : texto;
    p.DescripcionAdicional = corto(l.DscItem, kDscItem);
    p.Unitario = l.precio_unitario;
    p.Unitario_con_iva = l.precio_unitario_con_iva;
    // A line without a rate of its own shows the rate of its billing
    // indicator (2 minimum, 3 basic), as its amount was taxed; its amount
    // without VAT is taken with that rate when the amounts include VAT, as
    // the document's totals are.
    p.Iva = l.tasa;
    // The rate used to strip VAT from the amount, which may differ from the rate shown.
    double tasaNeto = l.tasa;
    if (p.Iva == 0 && !resguardo && !remito) {
      if (l.Indicador_de_facturacion == 2)
        p.Iva = d.Tasa_minima_iva.toDouble();
      else if (l.Indicador_de_facturacion == 3)
        p.Iva = d.Tasa_basica_iva.toDouble();
      // Only with gross amounts does the indicator's rate also reduce the amount; with net amounts
      // the shown rate changes and the amount stays as is.
      if (d.Indic_Montos_Brutos != 0) tasaNeto = p.Iva;
    }
    // The amounts the CFE carries, as the totals add them, so the printed
    // lines and the printed totals are the ones that were posted.
    if (!resguardo) {
      p.Valor = Monto_Item_En_Totales(l.Monto_Item);
      // Valor 122 at rate 22 gives 122 / 1.22 = 100; with rate 0 both amounts are equal.
      p.ValorSinIva = p.Valor / ((tasaNeto + 100) / 100);
    } else if (!l.Retenciones_Percepciones.isEmpty()) {
      const _RetencPercep& r = l.Retenciones_Percepciones.get_item(0);
      p.Valor = Monto_Retencion_En_Totales(r.ValRetPerc);
      p.ValorSinIva = p.Valor / ((r.Tasa + 100) / 100);
      // A 182 line with no text shows its retention code, rate and taxable base.
      if (p.Linea.isEmpty())
        p.Linea = r.CodRet + QStringLiteral(" Tasa: ") + fijo2(r.Tasa) + QStringLiteral(" % ") +
                  QStringLiteral(" Imponible: ") + fijo2(r.MntSujetoaRet);
    }
    p.ValorDescuento = l.monto_descuento;
    p.PorcentajeDescuento = l.descuento_porcentaje;
    p.Cantidad = l.cantidad;
    p.Unidad = l.unidad_de_medida;
    p.Codigo_Producto = l.codigo_producto;
    p.IndFact = l.Indicador_de_facturacion;
    p.IdReserva = l.IdReserva;
    p.NroReeserva = l.NroReserva;
    p.Redondeo = l.redondeo;
    // A rounding line with indicator 7 prints with its sign turned.
    if (p.Redondeo && p.IndFact == 7) p.Valor = -p.Valor;
    if (!corta) continue;
    // Continuation lines carry only text, with indicator 5.
    for (int desde = ancho; desde < texto.size(); desde += ancho) {
      _PdfLineaEFact& c = Pdf.Lineas.add();
      c.Linea = texto.mid(desde, ancho);
      c.IndFact = 5;
    }
  }
}

void descuentos_recargos(const _EDocumento& d, _PdfEFact& Pdf, int ImpRecDesc) {
  // The three summary slots of the layout, addressed by index so one loop fills them.
  QString* T[] = {&Pdf.TDESCREC1, &Pdf.TDESCREC2, &Pdf.TDESCREC3};
  QString* D[] = {&Pdf.DDESCREC1, &Pdf.DDESCREC2, &Pdf.DDESCREC3};
  int* I[] = {&Pdf.IDescRec1, &Pdf.IDescRec2, &Pdf.IDescRec3};
  double* V[] = {&Pdf.VDESCREC1, &Pdf.VDESCREC2, &Pdf.VDESCREC3};
  double* M[] = {&Pdf.MDESCREC1, &Pdf.MDESCREC2, &Pdf.MDESCREC3};
  // All slots are cleared first, so a document with fewer entries leaves the rest empty.
  for (int n = 0; n < 3; ++n) {
    T[n]->clear();
    D[n]->clear();
    *I[n] = 0;
    *V[n] = 0;
    *M[n] = 0;
  }
  int n = 0;
  for (const _DescuentoRecargo& e : d.DescuentosRecargos) {
    // Its amount as the CFE carries it; a percentage's rate is no amount of
    // the CFE and prints as given.
    const double monto = Monto_DescRec_En_Totales(e.montoValor);
    const bool porcentual = e.tipo == 2;
    // Only the first three entries take a slot; with ImpRecDesc 2 every entry also becomes a
    // printed line.
    if (n < 3) {
      if (e.TipoDescRec == QLatin1String("R"))
        *T[n] = QStringLiteral("Recargo");
      else if (e.TipoDescRec == QLatin1String("D"))
        *T[n] = QStringLiteral("Desc.");
      // A percentage entry shows its rate in the value slot and its amount in the amount slot.
      if (e.tipo == 2) *T[n] += QStringLiteral(" porcentual");
      *D[n] = e.Glosa;
      *I[n] = e.IndicadorFacturacion;
      *V[n] = porcentual ? e.valor : monto;
      *M[n] = monto;
      ++n;
    }
    if (ImpRecDesc == 2) {
      _PdfLineaEFact& p = Pdf.Lineas.add();
      p.Linea = e.Glosa;
      // The amount taken off or added, not a percentage's base.
      p.Valor = e.TipoDescRec == QLatin1String("D") ? -monto : monto;
      p.Cantidad = 1;
      p.IndFact = e.IndicadorFacturacion;
    }
  }
}

}  // namespace

bool _EDocumento::armo_PDF(const QString& archivo, _PdfEFact& Pdf, bool Separa_Redondeo, int ImpRecDesc,
                           bool ajustarAdenda, const TServiciosImpresion* servicios) {
  // A document of an envelope prints with its envelope's set.
  const TServiciosImpresion& s = servicios ? *servicios : Sobre() ? Sobre()->ServiciosImpr : ServiciosImpresion();
  const __efactConfig* config = s.configuracion;
  // The calculator is told the CFE type before any total is read from it below.
  TCalculosDocumentoTrelvano& calc = Calculos_Trelvano();
  calc.setTipoCfe(TipoCFE);

  Pdf.ignorarCeroEnImpresionCantidad = ignorarCeroEnImpresionCantidad;
  Pdf.ignorarCeroEnImpresionLineas = ignorarCeroEnImpresionLineas;
  Pdf.agregarRetencionesPercepcionesEnLineas = agregarRetencionesPercepcionesEnLineas;
  Pdf.Imprimir_Guion = Imprimir_Guion;
  Pdf.Agregar_Fuentes = Agregar_Fuentes;
  Pdf.Pagos_a_Cuenta = Pagos_a_Cuenta;
  Pdf.Indicador_cobranza_propia = Indicador_cobranza_propia;
  Pdf.log = &Log;

  // Types 181 and 182 print with payment form 0.
  const bool sinFormaPago = TipoCFE == QLatin1String("182") || TipoCFE == QLatin1String("181");
  Pdf.TipoPago = sinFormaPago ? 0 : Forma_Pago;

  Pdf.TipoDoc = nombre(s.doy_Nombre_Impr, TipoCFE);
  Pdf.TipoDocCodigo = TipoCFE;
  if (Indicador_cobranza_propia) Pdf.TipoDoc += QStringLiteral(" COBRANZA");
  Pdf.Serie = Serie;
  Pdf.numero = Numero;
  // A proforma or unnumbered document prints the configured proforma text in place of the type
  // name when that text is not blank, else the name prefixed with "Borrador de ".
  if (proforma || Numero == 0) {
    const QString textoProforma = config ? config->TextoProforma : QString();
    if (!textoProforma.trimmed().isEmpty())
      Pdf.TipoDoc = textoProforma;
    else
      Pdf.TipoDoc = QStringLiteral("Borrador de ") + Pdf.TipoDoc;
  }

  // The receiver's number is the Uruguayan one for country UY and the foreign one otherwise, then
  // replaced below by the document kind.
  Pdf.RutReceptor = Pais_Receptor == QLatin1String("UY") ? Nro_doc_Receptor_Uruguayo : Nro_doc_Receptor_Extranjero;
  Pdf.Pais = Pais_Receptor;
  // Kind 2 prints as a buyer's RUT; kind 3 as an identity card; any other kind shows the PDF's
  // foreign document and its own label when given, else no number.
  if (Tipo_doc_Receptor == 2) {
    Pdf.TipoDocReceptor = QStringLiteral("RUT COMPRADOR");
  } else {
    Pdf.TipoDocReceptor = QStringLiteral("CONSUMO FINAL");
    if (Tipo_doc_Receptor == 3) {
      Pdf.RutReceptor = QStringLiteral("C.I. : ") + Nro_doc_Receptor_Uruguayo;
    } else if (!Doc_Extranjero_Pdf.isEmpty()) {
      Pdf.RutReceptor = Doc_Extranjero_Pdf;
      if (!TipoDocReceptorPdf.isEmpty()) Pdf.TipoDocReceptor = TipoDocReceptorPdf;
    } else {
      Pdf.RutReceptor.clear();
    }
  }

  Pdf.ciudadCliente = corto(Ciudad_Receptor, kCiudad);
  Pdf.DirSucursal = corto(Sucursal_Direccion, kTextoLibre);
  Pdf.DirRecptor = corto(Direccion_Receptor, kDireccion);
  Pdf.CLIENTE = corto(Nombre_Receptor, kRznSoc);
  Pdf.clienteSucursal = corto(sucursal_Receptor, kTextoLibre);
  Pdf.Info_adicional_receptor = corto(Info_adicional_receptor, kInfoAdicional);
  Pdf.Referencia = corto(Referencia, kTextoLibre);
  Pdf.ReferenciaNcNd = corto(Referencias.Doy_Texto_impresion(s.doy_Nombre), kTextoLibre);
  Pdf.CODCLI = CodCli;
  Pdf.MONEDA = Tipo_moneda;
  Pdf.FECHA = fecha.toString(QStringLiteral("dd/MM/yyyy"));

  Pdf.TOTAL = calc.MntTotalImp();
  Pdf.TOTALPAG = calc.MntPagarImp();
  Pdf.TOTALBOLETA = calc.MntTotalBoletaImp();
  // Exempt total joins exports and non-taxed amounts.
  Pdf.TOTALEX = calc.MntExpoyAsim() + calc.MntNoGrv();
  Pdf.TOTALEXENTO = calc.MntNoGrv();
  Pdf.TOTALEXPO = calc.MntExpoyAsim();
  Pdf.TOTALIVAENSUSPENSO = calc.MntIvaEnSusp();
  Pdf.TOTALIVAENSUSPENSONETO = calc.MntIvaEnSusp();
  // The non-billable total leaves out the rounding amount.
  Pdf.TOTALNF = calc.MontoNF() - calc.Redondeo();
  Pdf.TOTALGR = calc.MntNetoIvaTasaMin() + calc.MntNetoIVATasaBasica();
  Pdf.TOTALGRBAS = calc.MntNetoIVATasaBasica();
  Pdf.TOTALGRMIN = calc.MntNetoIvaTasaMin();
  // The gross figures are the calculator's amounts for billing indicators 3 and 2.
  Pdf.TOTALGRBASBRUTO = calc.GetMontoNetoIndicador(3);
  Pdf.TOTALGRMINBRUTO = calc.GetMontoNetoIndicador(2);
  Pdf.TOTALIVA = calc.MntIVATasaMin() + calc.MntIVATasaBasica();
  Pdf.TOTALIVABAS = calc.MntIVATasaBasica();
  Pdf.TOTALIVAMIN = calc.MntIVATasaMin();
  Pdf.TASAIVABAS = calc.Tasa_Iva_Basico();
  Pdf.TASAIVAMIN = calc.Tasa_Iva_Minimo();

  Pdf.CodSeg = corto(CodSeg, kTextoLibre);
  Pdf.vencimiento = Fecha_Vencimiento;
  Pdf.CaeId = corto(Cae_Id, kTextoLibre);
  Pdf.CaeDesde = CaeNroDesde;
  Pdf.CaeHasta = CaeNroHasta;
  Pdf.CaeVenc = corto(CaeFechaVenc, kTextoLibre);

  Pdf.Adenda = corto(Adenda.get_Text(ajustarAdenda), kTextoLibre);
  Pdf.Separa_redondeo = Separa_Redondeo;

  Pdf.Proveedor = Proveedor;
  Pdf.TipoOper = TipoOper;
  Pdf.DUA = DUA;
  Pdf.TcDua = tcDua;
  Pdf.Folio = Folio;
  Pdf.Carpeta = Carpeta;
  Pdf.CarpetaCliente = CarpetaCliente;
  Pdf.Cif = Cif;
  Pdf.Vna = VNA;
  Pdf.TCambio = TCambio;
  Pdf.CifPesos = CifPesos;
  Pdf.VNAPesos = VNAPesos;
  Pdf.Transporte = Transporte;
  Pdf.Clausula_Venta = Clausula_Venta;
  Pdf.ModVenta = modalidad_venta(ModVenta);
  // What the CFE says of its issuer and transport, apart from the host's own
  // texts above: the template shows them where those are empty.
  Pdf.NombreEmisor = corto(Nombre_Emisor, kRznSoc);
  Pdf.DomicilioFiscal = domicilio_fiscal(*this);
  Pdf.ViaTransporte = via_transporte(Via_Transp);
  Pdf.Deposito = Deposito;
  Pdf.Bruto = Bruto;
  Pdf.PesoNeto = PesoNeto;
  Pdf.Aduana = Aduana;
  Pdf.Recibos = Recibos;
  Pdf.anticipo = anticipo;
  Pdf.saldo = saldo;
  Pdf.saldoPrevio = saldoPrevio;
  Pdf.anticipoPrevio = anticipoPrevio;
  Pdf.IDDOCUMENTO = IdDocumento;
  Pdf.movimiento = movimiento;
  Pdf.permiso = permiso;
  Pdf.codigoCliente = codigoCliente;
  Pdf.anp = anp;
  Pdf.referenciasStock = ReferenciasStock;

  Pdf.ClienteExtendido = cortoLista(ClienteExtendido, kTextoLibre);
  // The name and address are added after the cut list, so the list may exceed the limit by these
  // two lines.
  Pdf.ClienteExtendido << Pdf.CLIENTE << Pdf.DirRecptor;
  Pdf.DestinatarioExtendido = cortoLista(DestinatarioExtendido, kTextoLibre);
  Pdf.DestinatarioExtendido << corto(Lugar_destino_o_entrega, kTextoLibre);
  Pdf.Observaciones = cortoLista(Observaciones, kTextoLibre);

  Pdf.PesoBruto = PesoBruto;
  Pdf.Bultos = Bultos;
  Pdf.empresa = corto(empresa, kTextoLibre);
  Pdf.ejecutivosDeCuenta = ejecutivosDeCuenta;

  // May raise ECfeError for a broken PNG picture.
  Pdf.qr = imagen_QR(*this, s);

  Pdf.RutEmisor = Rut_Emisor;
  Pdf.TC = Tipo_cambio.toDouble();
  // A positive DUA exchange rate is used in place of the billing one.
  Pdf.tcFact = tcDua > 0 ? tcDua : Tipo_cambio_Fact.toDouble();
  Pdf.Nro_Identificador_Compra = corto(Nro_Identificador_Compra, kTextoLibre);
  Pdf.Lugar_destino_o_entrega = corto(Lugar_destino_o_entrega, kTextoLibre);

  // The layout is initialised before the lines are added; the subtotals are set from the
  // calculator only after them.
  Pdf.Inicializo();
  Pdf.SubTotal = 0;
  lineas(*this, Pdf);

  Pdf.TOTALSinRet = calc.MntTotalSinRetImp();
  Pdf.SubTotal = calc.SubTotalBruto();
  Pdf.SubTotalNeto = calc.SubTotalDGI();
  // The VAT the CFE declares, rounded as the CFE rounds it.
  Pdf.Iva = calc.MntIVATasaMin() + calc.MntIVATasaBasica();
  Pdf.Cantidad_lineas_por_hoja = Cantidad_lineas_por_hoja;
  Pdf.TotalRetenido = calc.TotalRetenidoPercibido();

  // Runs after the item lines, so with ImpRecDesc 2 discount and surcharge lines follow the items.
  descuentos_recargos(*this, Pdf, ImpRecDesc);

  const QString importe = QStringLiteral("#,##0.00");
  Pdf.Recargos = rptfmt::FormatFloat(importe, calc.Recargos());
  // The printed and the import fields carry the same formatted text.
  Pdf.RecargosImp = Pdf.Recargos;
  Pdf.Descuentos = rptfmt::FormatFloat(importe, calc.Descuentos());
  Pdf.DescuentosImp = Pdf.Descuentos;

  for (const _MedioDePago& m : MediosDePago) {
    _PdfPago& p = Pdf.Pagos.add();
    p.Codigo = m.CodigoMedioPago;
    p.Importe = m.Valor;
    p.Glosa = m.Glosa;
  }
  Pdf.numeroDeGuia = numeroDeGuia;

  // Without a template lookup, or with none or an empty one for this type, nothing is written and
  // false is returned.
  const QByteArray* plantilla = s.plantilla ? s.plantilla(TipoCFE) : nullptr;
  if (!plantilla) {
    Log.Log(QStringLiteral("No encontro planilla"));
    return false;
  }
  if (plantilla->isEmpty()) {
    Log.Log(QStringLiteral("Planilla Vacia"));
    return false;
  }
  // Replaces the value copied from the document earlier with the configuration's flag, false when
  // there is no configuration.
  Pdf.Agregar_Fuentes = config && config->Agregar_Fuentes;
  Pdf.EPlantilla = *plantilla;
  Pdf.anchoRenglon = anchoRenglon;
  Pdf.sizeCmBase = sizeCmBase;
  Pdf.sizeCmPixelBase = sizeCmPixelBase;
  // An ixml configuration always renders at once, even inside a deferred scope; otherwise the
  // scope is marked taken and true is returned with no file written yet.
  if (TRenderDiferido* diferido = TRenderDiferido::Activo(); diferido && !(config && config->ixml)) {
    diferido->Tomado = true;
    diferido->Archivo = archivo;
    return true;
  }
  // The result is true only when the layout reports the file written.
  const bool escrito = Pdf.armo_pdfX(archivo, config && config->ixml);
  Log.Log(escrito ? QStringLiteral("Armo PDF OK") : QStringLiteral("NO Armo PDF"));
  return escrito;
}
