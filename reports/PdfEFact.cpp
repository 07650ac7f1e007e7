/*
 * Turns a filled-in electronic invoice into a PDF, or into a print run through the report engine.
 * armo_pdfX resets the reporter, loads the template and fills four datasets in this order: the
 * header from the document's fields, one record per invoice line, the per-reservation totals that
 * the line pass gathers into Reservas, and the payments. Amounts and rates are written as
 * fixed-point text by the helpers in the anonymous namespace, while totals and quantities are
 * written as numbers that the template formats. Lines, retentions, payments and reservations stay
 * in the object until Inicializo clears them.
 */
#include "reports/PdfEFact.h"

#include "common/Funciones.h"
#include "reports/ReportFormats.h"

#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cmath>

// Find-or-add: returns the existing reservation with that id, searching from the newest, so that
// lineas can keep adding line quantities to it. Otherwise it appends a new entry that carries the
// id, with its other fields as add() leaves them.
_PdfReserva& _PdfReservas::Alta_Reserva(int IdReserva) {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->IdReserva == IdReserva) return *it;
  _PdfReserva& r = add();
  r.IdReserva = IdReserva;
  return r;
}

// Sum of ValRetPerc over every entry; an empty list gives 0.
double _PdfRetencPercepciones::Monto_Retenido() const {
  double sum = 0;
  for (const _PdfRetencPercep& r : *this) sum += r.ValRetPerc;
  return sum;
}

// The reporter lives as long as this object and is reused by every armo_pdfX run.
_PdfEFact::_PdfEFact() : ReporteFr3Efact_(std::make_unique<TReporteFr3>()) {
  // Engine messages go to the log while one is set and active, otherwise to Qt's warning output.
  ReporteFr3Efact_->setLogger([this](const QString& line) {
    if (log && log->Activo()) log->Log(line);
    else qWarning().noquote() << line;
  });
}

_PdfEFact::~_PdfEFact() = default;

// Reservas is only ever added to by lineas, so without this call a second document would add its
// quantities onto the first document's reservations.
void _PdfEFact::Inicializo() {
  Lineas.clear();
  Retenciones_Percepciones.clear();
  Pagos.clear();
  Reservas.clear();
}

namespace {

// Each entry is followed by CR LF, the last one too, so {"A","B"} gives "A\r\nB\r\n"; an empty
// list gives an empty text.
QString lines(const QStringList& list) {
  QString out;
  for (const QString& l : list) out += l + QStringLiteral("\r\n");
  return out;
}

// Amounts, rates and exchange rates are written as fixed-point text, "." and
// no grouping whatever the number settings, so templates read them alike on
// every machine (their display formats print them in the settings).
using rptfmt::Fixed;

// A rate as "22 %" or "10.50 %".
QString tasa(double x) {
  // A whole rate drops its decimals: 22 gives "22 %" once the padding is trimmed. 10.5 keeps two
  // decimals and gives "10.50 %".
  const bool fraction = x != std::trunc(x);
  return (Fixed(x, 5, fraction ? 2 : 0) + QStringLiteral(" %")).trimmed();
}

// A rate of zero or below is shown as "--"; otherwise it has three decimals with the padding
// trimmed.
QString tipoCambio(double x) { return x <= 0 ? QStringLiteral("--") : Fixed(x, 6, 3).trimmed(); }

// An amount of a line, right-aligned in 15 characters as the columns were designed.
QString amount(double x) { return Fixed(x, 15, 2); }

// Dates go through the report formatter at midnight, always as day/month/four-digit year.
QString fecha(const QDate& d) { return rptfmt::FormatDateTime(QStringLiteral("dd/MM/yyyy"), QDateTime(d, QTime(0, 0))); }

}  // namespace

// Sets FORMAPAGO as a side effect (types 1, 2 and 3; any other type clears it), so it must run
// before FORMAPAGO is read. It returns a due-date text only for credit (2); every other type gives
// an empty text.
QString _PdfEFact::formaPagoYVencimiento() {
  switch (TipoPago) {
    case 1: FORMAPAGO = QStringLiteral("CONTADO"); break;
    case 2: FORMAPAGO = QStringLiteral("CREDITO"); break;
    case 3: FORMAPAGO = QStringLiteral("DEBITO"); break;
    default: FORMAPAGO.clear();
  }
  if (TipoPago != 2) return {};
  // A due date of day 10 or before (the empty date among them) is no due date.
  const bool dated = vencimiento.isValid() && vencimiento > QDate(1899, 12, 30).addDays(10);
  // A credit document without a usable due date shows its own FECHA as the due date.
  return dated ? fecha(vencimiento) : FECHA;
}

// Only UYU and USD have a spelled-out name; any other code leaves MONEDATEXTO empty.
QString _PdfEFact::monedaTexto() const {
  if (MONEDA == QLatin1String("UYU")) return QStringLiteral("Peso Uruguayo");
  if (MONEDA == QLatin1String("USD")) return QStringLiteral("Dólar Estadounidense");
  return {};
}

// Each value is added under the given field name; numbers go in typed as int or double, so the
// template formats them itself.
void _PdfEFact::cabezal(TReportDataSet& ds) {
  auto text = [&ds](const char* field, const QString& v) { ds.AddData(QLatin1String(field), v, 0); };
  auto whole = [&ds](const char* field, int v) { ds.AddData(QLatin1String(field), v, 0); };
  auto real = [&ds](const char* field, double v) { ds.AddData(QLatin1String(field), v, 0); };

  // With Separa_redondeo, lines flagged Redondeo are summed on their own. For example, a 0.40
  // rounding line with TOTALNF 100.40 prints TOTALNF 100.00 and REDONDEO 0.40. Without the flag
  // REDONDEO is 0 and TOTALNF is printed as held.
  double redondeo = 0;
  if (Separa_redondeo)
    for (const _PdfLineaEFact& l : Lineas)
      if (l.Redondeo) redondeo += l.Valor;

  // Must come before the FORMAPAGO field is written, since this call fills FORMAPAGO.
  const QString vence = formaPagoYVencimiento();

  text("TIPODOC", TipoDoc);
  text("TIPODOCCODIGO", TipoDocCodigo);
  text("SERIE", Serie);
  // Zero-padded to eight digits: 1234 gives "00001234". A longer number is kept whole, because
  // rightJustified does not cut.
  text("NUMERO", QString::number(numero).rightJustified(8, u' ').replace(u' ', u'0'));
  text("TIPODOCRECEPTOR", TipoDocReceptor);
  text("RUTRECEPTOR", RutReceptor);
  text("DIRRECEPTOR", DirRecptor);
  text("CLIENTE", CLIENTE);
  text("CIUDADCLIENTE", ciudadCliente);
  text("REFERENCIA", Referencia);
  text("PROVEEDOR", Proveedor);
  text("TIPOOPER", TipoOper);
  text("DUA", DUA);
  // A DUA exchange rate that is not above zero is left blank.
  text("TCDUA", TcDua > 0 ? Fixed(TcDua, 6, 3).trimmed() : QString());
  text("FOLIO", Folio);
  text("CARPETA", Carpeta);
  text("CARPETACLIENTE", CarpetaCliente);
  text("TRANSPORTE", Transporte);
  text("DEPOSITO", Deposito);
  text("BRUTO", Bruto);
  text("ADUANA", Aduana);
  text("RUTEMISOR", RutEmisor);
  text("INFOADICIONALRECEPTOR", Info_adicional_receptor);
  text("FORMAPAGO", FORMAPAGO);
  text("VENCIMIENTO", vence);
  text("MONEDA", MONEDA);
  text("PAIS", Pais);
  text("MONEDATEXTO", monedaTexto());
  text("TIPOCAMBIO", tipoCambio(TC));
  text("TIPOCAMBIOFACT", tipoCambio(tcFact));
  text("FECHA", FECHA);
  real("TOTAL", TOTAL);
  real("TOTALSINRET", TOTALSinRet);
  real("TOTALPAG", TOTALPAG);
  real("TOTALBOLETA", TOTALBOLETA);
  real("TOTALEX", TOTALEX);
  real("TOTALGR", TOTALGR);
  real("TOTALGRBAS", TOTALGRBAS);
  real("TOTALGRMIN", TOTALGRMIN);
  real("TOTALNF", TOTALNF - redondeo);
  real("TOTALEXENTO", TOTALEXENTO);
  real("TOTALIVASUSPENSO", TOTALIVAENSUSPENSO);
  real("TOTALIVASUSPENSONETO", TOTALIVAENSUSPENSONETO);
  real("TOTALEXPO", TOTALEXPO);
  real("TOTALIVA", TOTALIVA);
  real("TOTALIVAMIN", TOTALIVAMIN);
  real("TOTALIVABAS", TOTALIVABAS);
  text("TASAIVA", tasa(TASAIVABAS));
  text("TASAIVAMIN", tasa(TASAIVAMIN));
  real("SUBTOTAL", SubTotal);
  real("IVA", Iva);
  real("REDONDEO", redondeo);
  text("CODSEG", CodSeg);
  text("CAEID", CaeId);
  whole("CAEDESDE", CaeDesde);
  whole("CAEHASTA", CaeHasta);
  // No expiry is printed as nothing, not as "//".
  text("CAEVENC", Trim(CaeVenc).isEmpty() ? QString() : Fecha_ISO_a_Texto(CaeVenc));
  text("ADENDA", Adenda);
  // The size is raised to 2000 after the value is added, for long addenda.
  ds.Get_Field(QStringLiteral("ADENDA"))->FielSize = 2000;
  // For example, CaeDesde 1 and CaeHasta 500 give "1 al 500".
  text("RANGOCAE", QString::number(CaeDesde) + QStringLiteral(" al ") + QString::number(CaeHasta));
  text("TDESCREC1", TDESCREC1);
  text("TDESCREC2", TDESCREC2);
  text("TDESCREC3", TDESCREC3);
  text("DDESCREC1", DDESCREC1);
  text("DDESCREC2", DDESCREC2);
  text("DDESCREC3", DDESCREC3);
  real("MDESCREC1", MDESCREC1);
  real("MDESCREC2", MDESCREC2);
  real("MDESCREC3", MDESCREC3);
  whole("IDESCREC1", IDescRec1);
  whole("IDESCREC2", IDescRec2);
  whole("IDESCREC3", IDescRec3);
  real("VDESCREC1", VDESCREC1);
  real("VDESCREC2", VDESCREC2);
  real("VDESCREC3", VDESCREC3);
  text("REFERENCIANCND", ReferenciaNcNd);
  text("CODCLI", CODCLI);
  text("DIRSUCURSAL", DirSucursal);
  text("CIF", Cif);
  text("VNA", Vna);
  text("TCAMBIO", TCambio);
  text("CIFPESOS", CifPesos);
  text("VNAPESOS", VNAPesos);
  text("RECIBOS", Recibos);
  text("ANTICIPO", anticipo);
  text("SALDO", saldo);
  text("SALDOPREVIO", saldoPrevio);
  text("ANTICIPOPREVIO", anticipoPrevio);
  text("DESCUENTOS", Descuentos);
  text("RECARGOS", Recargos);
  text("DESCUENTOSIMP", DescuentosImp);
  text("RECARGOSIMP", RecargosImp);
  text("IDDOCUMENTO", IDDOCUMENTO);
  text("MOVIMIENTO", movimiento);
  text("PERMISO", permiso);
  text("CODIGOCLIENTE", codigoCliente);
  text("EMPRESA", empresa);
  text("ANP", anp);
  text("EJECUTIVOSDECUENTA", ejecutivosDeCuenta);
  text("PAGOSACUENTA", Pagos_a_Cuenta ? QStringLiteral("Pagos por cuenta de terceros") : QString());
  real("TOTALRETENIDO", TotalRetenido);
  text("CLIENTESUCURSAL", clienteSucursal);
  // Multi-line blocks become one text with CR LF line ends; the two extended address fields are
  // widened to 2000 like the addendum.
  text("CLIENTEEXT", lines(ClienteExtendido));
  ds.Get_Field(QStringLiteral("CLIENTEEXT"))->FielSize = 2000;
  text("DESTINATARIOEXT", lines(DestinatarioExtendido));
  ds.Get_Field(QStringLiteral("DESTINATARIOEXT"))->FielSize = 2000;
  text("OBSERVACIONES", lines(Observaciones));
  text("PESONETO", PesoNeto);
  text("PESOBRUTO", PesoBruto);
  text("BULTOS", Bultos);
  real("SUBTOTALNETO", SubTotalNeto);
  real("TOTALGRBASBRUTO", TOTALGRBASBRUTO);
  real("TOTALGRMINBRUTO", TOTALGRMINBRUTO);
  text("LUGARDEENTREGA", Lugar_destino_o_entrega);
  text("COMPRAID", Nro_Identificador_Compra);
  text("REFERENCIAS_STOCK", referenciasStock);
  text("NUMERO_GUIA", numeroDeGuia);
  text("CLAUSULAVENTA", Clausula_Venta);
  text("MODVENTA", ModVenta);
  text("NOMBREEMISOR", NombreEmisor);
  text("DOMICILIOFISCAL", DomicilioFiscal);
  text("VIATRANSPORTE", ViaTransporte);
}

namespace {

// The three quantity columns: three, two and no decimals.
void declareQuantities(TReportDataSet& ds) {
  // The same value goes into three fields with the patterns 0.000, 0.00 and 0, so each template
  // column picks its own precision.
  static const std::pair<const char*, const char*> kQuantities[] = {
      {"CANTIDAD", "0.000"}, {"CANTIDADDOS", "0.00"}, {"CANTIDADCERO", "0"}};
  for (const auto& [name, pattern] : kQuantities) {
    TReportDataSetsField& f = ds.AddField(QLatin1String(name));
    f.FieldType = ftFloat;
    f.Format = QLatin1String(pattern);
  }
}

// Writes one quantity into all three quantity columns of the current record.
void addQuantities(TReportDataSet& ds, double quantity) {
  ds.AddData(QStringLiteral("CANTIDAD"), quantity, 0);
  ds.AddData(QStringLiteral("CANTIDADDOS"), quantity, 0);
  ds.AddData(QStringLiteral("CANTIDADCERO"), quantity, 0);
}

}  // namespace

void _PdfEFact::lineas(TReportDataSet& ds) {
  // LINEA is sized to the longest line text, never below 200.
  int width = 200;
  for (const _PdfLineaEFact& l : Lineas) width = std::max(width, int(l.Linea.size()));
  ds.AddField(QStringLiteral("LINEA")).FielSize = width;
  declareQuantities(ds);

  // One record per invoice line, in list order; the same pass collects the per-reservation
  // quantities.
  for (const _PdfLineaEFact& l : Lineas) {
    ds.AddRecord();
    auto text = [&ds](const char* field, const QString& v) { ds.AddData(QLatin1String(field), v, 0); };
    // With ignorarCeroEnImpresionLineas, a zero-valued line keeps its text but prints no totals.
    const bool blank = l.Valor == 0 && ignorarCeroEnImpresionLineas;
    // Two decimals are kept only when they are not both zero (22 gives 22, 10.5 gives 10.50).
    QString iva = Fixed(l.Iva, 15, 2).trimmed();
    const qsizetype dot = iva.indexOf(u'.');
    // Only the digits after the dot are checked, so "22.00" is cut to "22" while "10.05" is kept.
    if (dot >= 0 && rptfmt::LeadingInt(iva.mid(dot + 1)) == 0) iva.truncate(dot);

    // Double quotes in the line text are written as the &quot; entity.
    text("LINEA", QString(l.Linea).replace(u'"', QStringLiteral("&quot;")));
    text("DESCRIPCIONADICIONAL", l.DescripcionAdicional);
    text("TOTAL_LINEA", blank ? QString() : amount(l.Valor));
    text("TOTAL_SIN_IVA", blank ? QString() : amount(l.ValorSinIva));
    text("IVA", iva);
    ds.AddData(QStringLiteral("INDFACT"), l.IndFact, 0);
    addQuantities(ds, l.Cantidad);
    text("UNIDAD", l.Unidad);
    // A line with a quantity of zero or below shows no unit prices.
    text("UNITARIO", l.Cantidad <= 0 ? QString() : amount(l.Unitario));
    text("UNITARIOCONIVA", l.Cantidad <= 0 ? QString() : amount(l.Unitario_con_iva));
    // LDESCUENTO is a signed, trimmed text, so 12.5 gives "-12.50", and it is blank when there is
    // no discount. LDESCUENTO1 always carries the padded amount, 0.00 included.
    text("LDESCUENTO", l.ValorDescuento > 0 ? QStringLiteral("-") + amount(l.ValorDescuento).trimmed() : QString());
    text("LDESCUENTO1", amount(l.ValorDescuento));
    text("LDESCUENTOPORCENTAJE", l.PorcentajeDescuento > 0
                                     ? rptfmt::FloatToStr(l.PorcentajeDescuento).trimmed() + QStringLiteral("%")
                                     : QString());
    text("CODIGOPRODUCTO", l.Codigo_Producto);
    text("IDRESERVA", QString::number(l.IdReserva));
    text("NRORESERVA", l.NroReeserva);

    // Lines with the same IdReserva add into one reservation, whose number is the last such line's
    // NroReeserva.
    _PdfReserva& r = Reservas.Alta_Reserva(l.IdReserva);
    r.NroReserva = l.NroReeserva;
    r.TotalBultos += l.Cantidad;
  }
}

// Reads what lineas collected, so it must run after it. For example, lines with ids 5, 5 and 7 and
// quantities 2, 3 and 1 give the rows 5:5 and 7:1, then a total row of 6.
void _PdfEFact::reservas(TReportDataSet& ds) {
  declareQuantities(ds);
  double total = 0;
  for (const _PdfReserva& r : Reservas) {
    ds.AddRecord();
    ds.AddData(QStringLiteral("IDRESERVA"), QString::number(r.IdReserva), 0);
    ds.AddData(QStringLiteral("NRORESERVA"), r.NroReserva, 0);
    addQuantities(ds, r.TotalBultos);
    total += r.TotalBultos;
  }
  // The closing total row, with id "-1", is always added, even with no reservations (its total is
  // then 0).
  ds.AddRecord();
  ds.AddData(QStringLiteral("IDRESERVA"), QStringLiteral("-1"), 0);
  ds.AddData(QStringLiteral("NRORESERVA"), QStringLiteral("TOTAL Reservas"), 0);
  addQuantities(ds, total);
}

// The fields are declared before any record, so the dataset has its columns even when there are no
// payments.
void _PdfEFact::pagos(TReportDataSet& ds) {
  for (const char* name : {"CODIGOPAGO", "GLOSAPAGO", "IMPORTEPAGO", "PAGO"}) ds.AddField(QLatin1String(name));
  for (const _PdfPago& p : Pagos) {
    ds.AddRecord();
    ds.AddData(QStringLiteral("CODIGOPAGO"), p.Codigo, 0);
    ds.AddData(QStringLiteral("GLOSAPAGO"), p.Glosa, 0);
    ds.AddData(QStringLiteral("IMPORTEPAGO"), p.Importe, 0);
    // PAGO is a fixed-width row: the gloss cut or padded to 80, two spaces, the code right-aligned
    // in 3, six spaces and the amount in 15. That makes 106 characters when the code fits in 3.
    ds.AddData(QStringLiteral("PAGO"),
               p.Glosa.left(80).leftJustified(80, u' ') + QStringLiteral("  ") +
                   QString::number(p.Codigo).rightJustified(3, u' ') + QStringLiteral("      ") +
                   amount(p.Importe),
               0);
  }
  // One more record, with no data, follows the payments only when there is at least one payment.
  if (Pagos.count() > 0) ds.AddRecord();
}

// Builds the report run from scratch on each call and returns whether any output was produced.
bool _PdfEFact::armo_pdfX(const QString& destino, bool ixml) {
  TReporteFr3& r = *ReporteFr3Efact_;
  r.Inicializar();
  r.LoadTemplateFromStream(EPlantilla);
  const QFileInfo target(destino);
  // Only a destino containing a forward slash sets the folder. The report file is the complete
  // base name, so "out/fact.a.pdf" gives the folder "out" and the report "fact.a".
  r.setDestinationDirectory(destino.contains(u'/') ? target.path() : QString());
  r.setReportFile(target.completeBaseName());
  r.setReportName(TipoDoc);
  r.setTemplateFile(QString());
  r.setUseStream(true);
  // Nothing reads the datapackets of a printed CFE's PDF: only the datasets are bound.
  r.setDataPacket(ixml);
  r.setIxml(ixml);
  r.PdfStream = PDFStream;

  // The order of the datasets matters: lineas fills Reservas, which reservas reads next.
  cabezal(r.DataSets.AddReportDataSet(QStringLiteral("XMLCABEZAL")));
  lineas(r.DataSets.AddReportDataSet(QStringLiteral("XMLLINEAS")));
  reservas(r.DataSets.AddReportDataSet(QStringLiteral("XMLRESERVAS")));
  pagos(r.DataSets.AddReportDataSet(QStringLiteral("XMLPAGOS")));
  // The QR picture is copied into the run.
  if (qr) r.QR = std::make_unique<QImage>(*qr);

  // The template reads the patterned values back, and formats its own (the
  // fixed-point texts among them), with the number settings they were written with.
  r.Reporte->setFormatSettings(rptfmt::EngineSettings());
  r.AddReport();
  // With ixml the user chooses the output in the destination dialog.
  const bool written = ixml ? r.Execute(true) : !r.SaveAsPdf().isEmpty();
  // The member is cleared whether or not output was written, so each QR picture serves one
  // document.
  qr.reset();
  return written;
}
