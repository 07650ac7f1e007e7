// The printed CFE through a print job: the document as three data sets of
// texts prepared here, handed to a print-job object that renders them.

#include "common/Funciones.h"
#include "common/XMLGenDataPacket.h"
#include "reports/MorlaNextPrintXML.h"
#include "reports/PdfEFact.h"
#include "reports/ReportFormats.h"

#include <QDate>

#include <algorithm>
#include <iterator>
#include <cmath>

using rptfmt::Fixed;

namespace {

// The one-row header data set: text columns declared with their widths and
// the row filled alongside.
class Header {
 public:
  // Declares the column and appends its value in the same call, so attribute and value stay paired
  // and the order of the calls is the order of the columns.
  void col(const char* name, int width, const QString& value) {
    p_.AddAtribute(QLatin1String(name), attstring, width);
    row_ << value;
  }
  // Adds the collected values as the packet's one data row; it is called once, after the last
  // column, because a second call would add the row again.
  TXMLGenDataPacket& done() {
    p_.AddData(row_);
    return p_;
  }

 private:
  TXMLGenDataPacket p_;
  QStringList row_;
};

// Two decimals, padded on the left with blanks to 15 characters so that amounts line up in the
// template; two and three give the same values trimmed.
QString amount(double x) { return Fixed(x, 15, 2); }
QString two(double x) { return Fixed(x, 15, 2).trimmed(); }
QString three(double x) { return Fixed(x, 15, 3).trimmed(); }

// A whole rate prints without decimals and any other rate with two, followed by " %": 22 gives "22
// %", while 10.5 is printed with two decimals.
QString tasa(double x) {
  const bool fraction = x != std::trunc(x);
  return (Fixed(x, 5, fraction ? 2 : 0) + QStringLiteral(" %")).trimmed();
}

// Each entry is followed by CRLF, the last one included; an empty list gives an empty text.
QString lines(const QStringList& list) {
  QString out;
  for (const QString& l : list) out += l + QStringLiteral("\r\n");
  return out;
}

// The lines' columns after LINEA, whose width follows the texts.
const std::pair<const char*, int> kLineColumns[] = {
    {"TOTAL_LINEA", 200}, {"TOTAL_SIN_IVA", 200}, {"IVA", 200},         {"INDFACT", 20},
    {"CANTIDAD", 20},     {"CANTIDADDOS", 20},    {"CANTIDADCERO", 20}, {"UNIDAD", 20},
    {"UNITARIO", 20},     {"LDESCUENTO", 20},     {"LDESCUENTO1", 20},  {"LDESCUENTOPORCENTAJE", 20},
    {"CODIGOPRODUCTO", 50}};

// A row of the lines data set with only LINEA said; the rest hold one blank.
QStringList textRow(const QString& linea) {
  // One slot for LINEA plus one for each of the 13 columns in kLineColumns, so the row has as many
  // values as XMLLINEAS declares attributes.
  QStringList row(std::size(kLineColumns) + 1, QStringLiteral(" "));
  row[0] = linea;
  return row;
}

}  // namespace

bool _PdfEFact::armo_pdfA(const QString& destino) {
  auto say = [this](const QString& text) {
    if (log) log->Log(text);
  };
  // A print object is created for each call and released before the method returns, so nothing of
  // it carries over to the next document.
  auto PrintSystem = std::make_unique<TMorlaNextPrintXML>();
  PrintSystem->Log = log;
  PrintSystem->tempdir = Doy_Dir_Temp();
  // Read once, so that all three data sets and the job itself take the same form, either memory or
  // files.
  const bool stream = Usar_Stream();

  // With Separa_redondeo the rounding lines are left out of XMLLINEAS, and their sum is taken off
  // TOTALNF and printed as REDONDEO: a TOTALNF of 0.40 that comes only from such a line prints
  // 0.00, and REDONDEO prints 0.40.
  double S = 0;
  if (Separa_redondeo)
    for (const _PdfLineaEFact& l : Lineas)
      if (l.Redondeo) S += l.Valor;

  const QString numeroPlano = QString::number(numero);
  // In stream form the packet is serialised into bytes and registered under the data set's name;
  // otherwise it is written to a file named from the prefix, Serie and the unpadded number, such
  // as "CabezalA123.xml", and the path that write_xml returns is the one registered.
  auto handOver = [&](TXMLGenDataPacket& DataPacket, const char* name, const char* file) {
    const QString dataName = QLatin1String(name);
    if (stream) {
      QByteArray ms;
      DataPacket.write_Stream(&ms, QString());
      PrintSystem->datafiles.addDataStream(dataName, ms);
      say(QStringLiteral("Creo %1 - Stream").arg(dataName));
    } else {
      const QString path = DataPacket.write_xml(QLatin1String(file) + Serie + numeroPlano + QStringLiteral(".xml"), QString());
      PrintSystem->datafiles.addDataFile(dataName, path);
      say(QStringLiteral("Creo %1 - File ").arg(dataName) + path);
    }
  };

  // ---- XMLCABEZAL ----
  {
    // Called before the FORMAPAGO column because it also sets FORMAPAGO, the value that column
    // prints.
    const QString vence = formaPagoYVencimiento();
    const QString desde = QString::number(CaeDesde), hasta = QString::number(CaeHasta);

    Header c;
    c.col("TIPODOC", 200, TipoDoc);
    c.col("SERIE", 1, Serie);
    // numero is right-justified to eight characters before Relleno_Ceros is applied.
    c.col("NUMERO", 20, Relleno_Ceros(numeroPlano.rightJustified(8, u' ')));
    c.col("TIPODOCRECEPTOR", 100, TipoDocReceptor);
    c.col("RUTRECEPTOR", 50, RutReceptor);
    c.col("DIRRECEPTOR", 200, DirRecptor);
    c.col("CLIENTE", 200, CLIENTE);
    c.col("CIUDADCLIENTE", 200, ciudadCliente);
    c.col("REFERENCIA", 200, Referencia);
    c.col("PROVEEDOR", 200, Proveedor);
    c.col("TIPOOPER", 100, TipoOper);
    c.col("DUA", 20, DUA);
    // A DUA exchange rate prints only when it is positive; otherwise the column is empty.
    c.col("TCDUA", 20, TcDua > 0 ? three(TcDua) : QString());
    c.col("FOLIO", 50, Folio);
    c.col("CARPETA", 20, Carpeta);
    c.col("CARPETACLIENTE", 20, CarpetaCliente);
    c.col("TRANSPORTE", 200, Transporte);
    c.col("DEPOSITO", 200, Deposito);
    c.col("BRUTO", 20, Bruto);
    c.col("ADUANA", 50, Aduana);
    c.col("RUTEMISOR", 12, RutEmisor);
    c.col("FORMAPAGO", 200, FORMAPAGO);
    c.col("VENCIMIENTO", 20, vence);
    c.col("MONEDA", 20, MONEDA);
    c.col("PAIS", 20, Pais);
    c.col("MONEDATEXTO", 200, monedaTexto());
    // Without a rate the column shows "--". TIPOCAMBIOFACT prefers TcDua, then tcFact, and falls
    // back to "--".
    c.col("TIPOCAMBIO", 20, TC > 0 ? three(TC) : QStringLiteral("--"));
    c.col("TIPOCAMBIOFACT", 20,
          TcDua > 0 ? three(TcDua) : tcFact > 0 ? three(tcFact) : QStringLiteral("--"));
    c.col("FECHA", 10, FECHA);
    c.col("TOTAL", 20, amount(TOTAL));
    c.col("TOTALSINRET", 20, amount(TOTALSinRet));
    c.col("TOTALPAG", 20, amount(TOTALPAG));
    c.col("TOTALBOLETA", 20, amount(TOTALBOLETA));
    c.col("TOTALEX", 20, amount(TOTALEX));
    c.col("TOTALGR", 20, amount(TOTALGR));
    c.col("TOTALGRBAS", 20, amount(TOTALGRBAS));
    c.col("TOTALGRMIN", 20, amount(TOTALGRMIN));
    // S is 0 unless Separa_redondeo is set.
    c.col("TOTALNF", 20, amount(TOTALNF - S));
    c.col("TOTALEXENTO", 20, amount(TOTALEXENTO));
    c.col("TOTALIVASUSPENSO", 20, amount(TOTALIVAENSUSPENSO));
    c.col("TOTALIVASUSPENSONETO", 20, amount(TOTALIVAENSUSPENSONETO));
    c.col("TOTALEXPO", 20, amount(TOTALEXPO));
    c.col("TOTALIVA", 20, amount(TOTALIVA));
    c.col("TOTALIVAMIN", 20, amount(TOTALIVAMIN));
    c.col("TOTALIVABAS", 20, amount(TOTALIVABAS));
    c.col("TASAIVA", 20, tasa(TASAIVABAS));
    c.col("TASAIVAMIN", 20, tasa(TASAIVAMIN));
    c.col("SUBTOTAL", 20, amount(SubTotal));
    c.col("IVA", 20, amount(Iva));
    c.col("REDONDEO", 20, Separa_redondeo ? amount(S) : QString());
    c.col("CODSEG", 20, CodSeg);
    c.col("CAEID", 20, CaeId);
    c.col("CAEDESDE", 20, desde);
    c.col("CAEHASTA", 20, hasta);
    // No expiry is printed as nothing, not as "//".
    c.col("CAEVENC", 20, Trim(CaeVenc).isEmpty() ? QString() : Fecha_ISO_a_Texto(CaeVenc));
    c.col("ADENDA", 1000, Adenda);
    // For example CaeDesde 1 and CaeHasta 1000 give "1 al 1000".
    c.col("RANGOCAE", 100, desde + QStringLiteral(" al ") + hasta);
    c.col("TDESCREC1", 20, TDESCREC1);
    c.col("TDESCREC2", 20, TDESCREC2);
    c.col("TDESCREC3", 20, TDESCREC3);
    c.col("DDESCREC1", 200, DDESCREC1);
    c.col("DDESCREC2", 200, DDESCREC2);
    c.col("DDESCREC3", 200, DDESCREC3);
    // Each of the three discount or surcharge slots prints its amount, indicator and value only
    // when that slot's MDESCREC is positive; otherwise all three of its columns stay empty, even
    // if the indicator or value is set.
    const double M[] = {MDESCREC1, MDESCREC2, MDESCREC3};
    const int I[] = {IDescRec1, IDescRec2, IDescRec3};
    const double V[] = {VDESCREC1, VDESCREC2, VDESCREC3};
    static const char* const kM[] = {"MDESCREC1", "MDESCREC2", "MDESCREC3"};
    static const char* const kI[] = {"IDESCREC1", "IDESCREC2", "IDESCREC3"};
    static const char* const kV[] = {"VDESCREC1", "VDESCREC2", "VDESCREC3"};
    for (int k = 0; k < 3; ++k) c.col(kM[k], 20, M[k] > 0 ? Fixed(M[k], 10, 2) : QString());
    for (int k = 0; k < 3; ++k) c.col(kI[k], 2, M[k] > 0 ? QString::number(I[k]).rightJustified(2, u' ') : QString());
    for (int k = 0; k < 3; ++k) c.col(kV[k], 20, M[k] > 0 ? Fixed(V[k], 10, 2) : QString());
    c.col("REFERENCIANCND", 2000, ReferenciaNcNd);
    c.col("CODCLI", 20, CODCLI);
    c.col("DIRSUCURSAL", 200, DirSucursal);
    c.col("CIF", 20, Cif);
    c.col("VNA", 20, Vna);
    c.col("TCAMBIO", 20, TCambio);
    c.col("CIFPESOS", 20, CifPesos);
    c.col("VNAPESOS", 20, VNAPesos);
    c.col("RECIBOS", 50, Recibos);
    c.col("ANTICIPO", 20, anticipo);
    c.col("SALDO", 20, saldo);
    c.col("SALDOPREVIO", 20, saldoPrevio);
    c.col("ANTICIPOPREVIO", 20, anticipoPrevio);
    c.col("DESCUENTOS", 20, Descuentos);
    c.col("RECARGOS", 20, Recargos);
    c.col("DESCUENTOSIMP", 20, DescuentosImp);
    c.col("RECARGOSIMP", 20, RecargosImp);
    c.col("IDDOCUMENTO", 50, IDDOCUMENTO);
    c.col("MOVIMIENTO", 200, movimiento);
    c.col("PERMISO", 20, permiso);
    c.col("CODIGOCLIENTE", 20, codigoCliente);
    c.col("EMPRESA", 50, empresa);
    c.col("ANP", 20, anp);
    c.col("EJECUTIVOSDECUENTA", 200, ejecutivosDeCuenta);
    // A fixed text when the flag is set, otherwise an empty column.
    c.col("PAGOSACUENTA", 200, Pagos_a_Cuenta ? QStringLiteral("Pagos por cuenta de terceros") : QString());
    c.col("TOTALRETENIDO", 20, two(TotalRetenido));
    c.col("CLIENTESUCURSAL", 200, clienteSucursal);
    // Multi-line texts become one value with CRLF after each line.
    c.col("CLIENTEEXT", 2000, lines(ClienteExtendido));
    c.col("DESTINATARIOEXT", 2000, lines(DestinatarioExtendido));
    c.col("OBSERVACIONES", 2000, lines(Observaciones));
    c.col("PESONETO", 20, PesoNeto);
    c.col("PESOBRUTO", 20, PesoBruto);
    c.col("BULTOS", 20, Bultos);
    c.col("SUBTOTALNETO", 20, amount(SubTotalNeto));
    c.col("TOTALGRBASBRUTO", 20, amount(TOTALGRBASBRUTO));
    c.col("TOTALGRMINBRUTO", 20, amount(TOTALGRMINBRUTO));
    c.col("LUGARDEENTREGA", 200, Lugar_destino_o_entrega);
    c.col("COMPRAID", 20, Nro_Identificador_Compra);
    c.col("REFERENCIAS_STOCK", 2000, referenciasStock);
    handOver(c.done(), "XMLCABEZAL", "Cabezal");
  }

  // ---- XMLLINEAS ----
  {
    // LINEA is at least 200 wide and grows to the longest line text, so no line exceeds its
    // declared width.
    int width = 200;
    for (const _PdfLineaEFact& l : Lineas) width = std::max(width, int(l.Linea.size()));
    TXMLGenDataPacket p;
    p.AddAtribute(QStringLiteral("LINEA"), attstring, width);
    // The attribute order here has to match the order of the values in each AddData below.
    for (const auto& [name, w] : kLineColumns) p.AddAtribute(QLatin1String(name), attstring, w);
    for (const _PdfLineaEFact& l : Lineas) {
      // These lines are already counted in S and printed in the header.
      if (Separa_redondeo && l.Redondeo) continue;
      // With the flags set, a zero-valued line prints no amounts, and a zero quantity leaves all
      // three quantity forms empty; the unit price prints only for a positive quantity.
      const bool blank = l.Valor == 0 && ignorarCeroEnImpresionLineas;
      const bool noQuantity = l.Cantidad == 0 && ignorarCeroEnImpresionCantidad;
      // A whole rate such as 22 becomes "22.00", and that is cut with Doy_Campo at the point; 10.5
      // stays "10.50".
      QString iva = two(l.Iva);
      if (iva.endsWith(QLatin1String(".00"))) iva = Doy_Campo(iva, 1, u'.', false);
      // Double quotes in the text become &quot;, and the values follow the attribute order
      // declared above.
      p.AddData({QString(l.Linea).replace(u'"', QStringLiteral("&quot;")),
                 blank ? QString() : two(l.Valor),
                 blank ? QString() : two(l.ValorSinIva),
                 iva,
                 QString::number(l.IndFact).rightJustified(2, u' '),
                 noQuantity ? QString() : three(l.Cantidad),
                 noQuantity ? QString() : two(l.Cantidad),
                 noQuantity ? QString() : Fixed(l.Cantidad, 15, 0).trimmed(),
                 l.Unidad,
                 l.Cantidad > 0 ? two(l.Unitario) : QString(),
                 l.ValorDescuento > 0 ? QStringLiteral("-") + two(l.ValorDescuento) : QString(),
                 amount(l.ValorDescuento),
                 l.PorcentajeDescuento > 0 ? rptfmt::FloatToStr(l.PorcentajeDescuento).trimmed() + QStringLiteral("%")
                                           : QString(),
                 l.Codigo_Producto});
    }
    // Retentions and perceptions print as text-only rows after the lines, under a heading row.
    if (agregarRetencionesPercepcionesEnLineas && Retenciones_Percepciones.count() > 0) {
      p.AddData(textRow(QStringLiteral("A DESCONTAR: ")));
      for (const _PdfRetencPercep& r : Retenciones_Percepciones)
        p.AddData(textRow(r.CodRet + QStringLiteral(" Tasa: ") + two(r.Tasa) + QStringLiteral(" % ") +
                          QStringLiteral(" Valor retenido: ") + two(r.ValRetPerc)));
    }
    // Pads to the next whole page, and always adds at least one row: with 10 lines a page, 7 rows
    // are padded to 10 and 10 rows to 20, and an empty document gets 10 filler rows.
    if (const int n = Cantidad_lineas_por_hoja; n > 0) {
      const int R = p.Data.count();
      const QString filler = Imprimir_Guion ? QStringLiteral("------") : QStringLiteral(" ");
      for (int k = R; k < (R / n + 1) * n; ++k) p.AddData(textRow(filler));
    }
    handOver(p, "XMLLINEAS", "Lineas");
  }

  // ---- XMLPAGOS ----
  {
    TXMLGenDataPacket p;
    p.AddAtribute(QStringLiteral("CODIGOPAGO"), attstring, 5);
    p.AddAtribute(QStringLiteral("PAGO"), attstring, 200);
    p.AddAtribute(QStringLiteral("GLOSAPAGO"), attstring, 200);
    p.AddAtribute(QStringLiteral("IMPORTEPAGO"), attstring, 50);
    for (const _PdfPago& pago : Pagos) {
      // The code is right-justified to 3. PAGO is a fixed layout: the description cut or padded to
      // 80, two blanks, the code, six blanks, then the amount.
      const QString code = QString::number(pago.Codigo).rightJustified(3, u' ');
      p.AddData({code,
                 pago.Glosa.left(80).leftJustified(80, u' ') + QStringLiteral("  ") + code + QStringLiteral("      ") +
                     amount(pago.Importe),
                 pago.Glosa, amount(pago.Importe)});
    }
    // A blank row is always added, so the data set is never empty.
    p.AddData(QStringList(4, QStringLiteral(" ")));
    handOver(p, "XMLPAGOS", "Pagos");
  }

  // The template is passed by address, so EPlantilla must stay unchanged until pdfEFact returns.
  PrintSystem->EPlantilla = &EPlantilla;
  PrintSystem->printer = QStringLiteral("-3");
  PrintSystem->savetofile = destino;
  PrintSystem->anchoRenglon = anchoRenglon;
  PrintSystem->sizeCmBase = sizeCmBase;
  PrintSystem->sizeCmPixelBase = sizeCmPixelBase;

  // The job is built only after all three data sets are registered.
  QByteArray job;
  QString jobFile;
  if (stream) {
    PrintSystem->generoIXMLStream(job);
    say(QStringLiteral("Creo FINAL - Stream"));
  } else {
    jobFile = PrintSystem->generoIXML(QStringLiteral("Efact"), false, false);
    say(QStringLiteral("Creo FINAL - File ") + jobFile);
  }
  // The QR picture is copied into the print object only when one was set; qr itself is released
  // after rendering.
  if (qr) PrintSystem->QR = *qr;
  PrintSystem->PDFStream = PDFStream;
  PrintSystem->AddFonts = Agregar_Fuentes;

  if (stream) {
    // The stream form passes the job's bytes, while the file form passes the job file's path.
    PrintSystem->pdfEFact(QString(), &job, destino, false);
    say(QStringLiteral("PrintSystem.pdfEFact - Stream"));
  } else {
    PrintSystem->pdfEFact(jobFile, nullptr, destino, false);
    say(QStringLiteral("PrintSystem.pdfEFact - File ") + jobFile + QStringLiteral(" - ") + destino);
  }
  PrintSystem.reset();
  qr.reset();
  // Result: with destino empty, true only when PDFStream is set; otherwise true only when the text
  // after the last dot, which must come after the last slash or backslash, is ".pdf" in any case.
  // "/out/A1.PDF" gives true; "/pdf.dir/out" gives false.
  const qsizetype dot = destino.lastIndexOf(u'.');
  const bool pdfFile = dot > std::max(destino.lastIndexOf(u'/'), destino.lastIndexOf(u'\\')) &&
                       UpperAscii(destino.mid(dot)) == QLatin1String(".PDF");
  return destino.isEmpty() ? PDFStream != nullptr : pdfFile;
}
