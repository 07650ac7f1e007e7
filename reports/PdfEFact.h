#pragma once
// _PdfEFact: the printed representation of one CFE — print-ready values, its
// printed lines, payments and reservations, the QR picture and the template
// bytes — turned by armo_pdfX into the four datasets the CFE templates are
// designed against (XMLCABEZAL, XMLLINEAS, XMLRESERVAS, XMLPAGOS) and written
// as a PDF.
//
//   _PdfEFact pdf;                       // one for the process, refilled per document
//   pdf.Inicializo();                    // empties lines, payments, reservations
//   pdf.EPlantilla = templateBytes;
//   pdf.TipoDoc = "e-Factura"; pdf.Serie = "A"; pdf.numero = 123; ...
//   _PdfLineaEFact& l = pdf.Lineas.add(); l.Linea = "Servicio"; l.Valor = 1220; ...
//   pdf.qr = std::make_unique<QImage>(qrPicture);
//   if (!pdf.armo_pdfX("/pdf/111A0000000123.pdf", false)) ...   // false: no PDF was written
//
// Scalar fields keep their values until overwritten: a caller sets every
// field it prints for each document.

#include "common/Obj_Log_Sys.h"
#include "reports/ReporteFr3.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

struct _PdfLineaEFact {
  QString Linea;
  QString DescripcionAdicional;
  double Valor = 0;
  double ValorSinIva = 0;
  double Iva = 0;  // rate in percent
  int IndFact = 0;
  double Cantidad = 0;
  QString Unidad;
  double Unitario = 0;
  double Unitario_con_iva = 0;
  QString Codigo_Producto;
  bool Redondeo = false;
  double ValorDescuento = 0;
  double PorcentajeDescuento = 0;
  int IdReserva = 0;
  QString NroReeserva;
};
using _PdfLineasEFact = TReportCollection<_PdfLineaEFact>;

struct _PdfPago {
  int Codigo = 0;
  QString Glosa;
  double Importe = 0;
};
using _PdfPagos = TReportCollection<_PdfPago>;

struct _PdfReserva {
  int IdReserva = 0;
  QString NroReserva;
  double TotalBultos = 0;
};

class _PdfReservas : public TReportCollection<_PdfReserva> {
 public:
  // The entry of that id (the last one) or a new one with no number and a total of 0.
  _PdfReserva& Alta_Reserva(int IdReserva);
};

struct _PdfRetencPercep {
  QString CodRet;
  double Tasa = 0;
  double MntSujetoaRet = 0;
  double ValRetPerc = 0;
};

class _PdfRetencPercepciones : public TReportCollection<_PdfRetencPercep> {
 public:
  double Monto_Retenido() const;
};

class _PdfEFact {
 public:
  _PdfEFact();
  ~_PdfEFact();
  _PdfEFact(const _PdfEFact&) = delete;
  _PdfEFact& operator=(const _PdfEFact&) = delete;

  // Empties the lines, retentions, payments and reservations; nothing else.
  void Inicializo();
  // Renders into destino (a full path ending in ".pdf"; with PDFStream set, into
  // that stream). True when the PDF was written; false when it was not (a
  // target that could not be replaced, an export that failed). Raises
  // ReportError("Plantilla invalida") without a template, and the engine's
  // errors; qr is released when the method returns normally. With ixml the
  // destination dialog chooses the output instead (TReporteFr3::Execute).
  bool armo_pdfX(const QString& destino, bool ixml);
  // The same document through a print job (PdfEFactPrintJob.cpp): three data
  // sets in memory or, with USESTREAM 0, as rowset files in TEMP, rendered
  // into destino (only a ".pdf" name gets a file) or, destino empty, into
  // PDFStream; roll paper follows the lines when anchoRenglon > 0. True when a
  // PDF was written, false when destino asked for none; failures raise.
  bool armo_pdfA(const QString& destino);

  // The report holder (its picture and datasets live until the next document).
  TReporteFr3& ReporteFr3Efact() { return *ReporteFr3Efact_; }

  QByteArray EPlantilla;  // template of the document kind
  QString Referencia;
  QString TipoDoc;        // printed title of the kind
  QString TipoDocCodigo;  // 111...
  QString Serie;
  int numero = 0;
  int TipoPago = 0;  // 1 cash, 2 credit, 3 debit
  QString TipoDocReceptor;
  QString RutReceptor;
  QString RutEmisor;
  QString DirRecptor;
  QString DirSucursal;
  QString CLIENTE;
  QString clienteSucursal;
  QString ciudadCliente;
  QString Info_adicional_receptor;
  QString MONEDA;
  QString FORMAPAGO;  // set by armo_pdfX
  QString Pais;
  QString FECHA;  // "dd/MM/yyyy"
  double TOTALEX = 0, TOTALGR = 0, TOTALGRMIN = 0, TOTALGRBAS = 0, TOTALGRBASBRUTO = 0, TOTALGRMINBRUTO = 0,
         TOTALNF = 0, TOTALEXENTO = 0, TOTALEXPO = 0, TOTALIVAENSUSPENSO = 0, TOTALIVAENSUSPENSONETO = 0,
         TOTALIVA = 0, TOTALIVAMIN = 0, TOTALIVABAS = 0;
  double TASAIVABAS = 0, TASAIVAMIN = 0;  // percent
  double TOTAL = 0, TOTALSinRet = 0, TOTALPAG = 0, TOTALBOLETA = 0, SubTotal = 0, SubTotalNeto = 0, Iva = 0;
  double TC = 0, tcFact = 0;
  QDate vencimiento;
  QString CaeId;
  int CaeDesde = 0, CaeHasta = 0;
  QString CaeVenc;  // "YYYY-MM-DD"
  std::unique_ptr<QImage> qr;  // released by armo_pdfX
  QString CodSeg;
  QString Adenda;
  QString DDESCREC1, DDESCREC2, DDESCREC3;
  int IDescRec1 = 0, IDescRec2 = 0, IDescRec3 = 0;
  QString TDESCREC1, TDESCREC2, TDESCREC3;
  double MDESCREC1 = 0, MDESCREC2 = 0, MDESCREC3 = 0;
  double VDESCREC1 = 0, VDESCREC2 = 0, VDESCREC3 = 0;
  double TotalRetenido = 0;
  QString ReferenciaNcNd;
  QString CODCLI;
  QString numeroDeGuia;
  bool Agregar_Fuentes = false;
  QString Proveedor, TipoOper, DUA, Folio, Carpeta, CarpetaCliente, Cif, Vna, TCambio, CifPesos, VNAPesos,
      Transporte, Deposito, Bruto, Aduana, Recibos, anticipo, saldo, saldoPrevio, anticipoPrevio, Recargos,
      Descuentos, RecargosImp, DescuentosImp;
  double TcDua = 0;
  TLogFile* log = nullptr;  // the document's log, not owned
  int Cantidad_lineas_por_hoja = 0;
  bool Pagos_a_Cuenta = false;
  bool Indicador_cobranza_propia = false;
  QString movimiento, permiso, codigoCliente, anp, empresa, ejecutivosDeCuenta;
  QStringList ClienteExtendido, DestinatarioExtendido, Observaciones;
  QString PesoNeto, PesoBruto, Bultos, referenciasStock;
  bool Imprimir_Guion = false;
  QByteArray* PDFStream = nullptr;  // caller's: the PDF goes there instead of the file
  QString Imagen;
  QString IDDOCUMENTO;
  _PdfLineasEFact Lineas;
  _PdfRetencPercepciones Retenciones_Percepciones;
  _PdfPagos Pagos;
  _PdfReservas Reservas;
  bool Separa_redondeo = false;
  bool ignorarCeroEnImpresionCantidad = false;
  bool ignorarCeroEnImpresionLineas = false;
  bool agregarRetencionesPercepcionesEnLineas = false;
  int anchoRenglon = 0;
  double sizeCmBase = 0, sizeCmPixelBase = 0;
  QString Nro_Identificador_Compra;
  QString Lugar_destino_o_entrega;
  // Export documents: the sale clause (FOB, CIF...) and the sale mode as printed.
  QString Clausula_Venta;
  QString ModVenta;
  // What the CFE itself says of its issuer and transport, for a template to
  // show where the host's own texts (empresa, DirSucursal, Transporte) are
  // empty: the issuer's name, its fiscal address, the transport by its code.
  QString NombreEmisor;
  QString DomicilioFiscal;
  QString ViaTransporte;

 private:
  // Sets FORMAPAGO by TipoPago and gives the due date printed: on credit the
  // vencimiento (FECHA when it is day 10 or before, the empty date among them),
  // otherwise none.
  QString formaPagoYVencimiento();
  // The currency's name as printed ("" for other currencies).
  QString monedaTexto() const;
  void cabezal(TReportDataSet& ds);
  void lineas(TReportDataSet& ds);
  void reservas(TReportDataSet& ds);
  void pagos(TReportDataSet& ds);

  std::unique_ptr<TReporteFr3> ReporteFr3Efact_;
};
