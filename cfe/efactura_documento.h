#pragma once
// One electronic fiscal document (CFE) in memory: header, issuer, receiver,
// totals as read, CAE and answer data, print options and its owned lists.
// The text-record road and the CFE reader fill it; the totals pass, the CFE
// writer, the register and the print step read it.

#include "cfe/efactura_coleccion.h"
#include "cfe/efactura_monto.h"
#include "cfe/efactura_resultado.h"
#include "common/Obj_Log_Sys.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class _ESobre;  // the envelope that owns the documents
class TCalculosDocumento;
class TCalculosDocumentoTrelvano;
class TX509Signer;
struct TServiciosXmlEFactura;
struct TServiciosImpresion;
class _PdfEFact;

// ---- retentions and perceptions ----

class _RetencPercep {
 public:
  QString CodRet;  // the tax authority's retention/perception code
  double Tasa = 0;
  double MntSujetoaRet = 0;
  double ValRetPerc = 0;
};

// The retentions of one line.
class _RetencPercepciones : public TColeccion<_RetencPercep> {
 public:
  double Monto_Retenido() const;
  QString Xml_Retenciones(const QString& NSL, const QString& NSR) const;
};

class _RetencPercepTotal {
 public:
  QString CodRet;
  double ValRetPerc = 0;
};

// The document's retention totals by code, rebuilt by the totals pass.
class _RetencPercepcionesTotal : public TColeccion<_RetencPercepTotal> {
 public:
  // Adds to the entry of that code (the last one when several); a new code
  // gets a new entry. Sums are kept on whole cents.
  void agrego(const QString& CodRet, double valor);
  QString Xml_Retenciones(const QString& NSL, const QString& NSR) const;
};

// ---- lines ----

class _ELinea {
 public:
  int Nro_Linea = 0;
  int Indicador_de_facturacion = 0;
  QString agente_responsable;
  QString nombre_del_producto;
  QString descripcion_adicional;
  double cantidad = 0;
  QString DscItem;
  QString unidad_de_medida;
  QString codigo_producto;
  QString tipo_codigo_producto;
  double precio_unitario = 0;
  double precio_unitario_con_iva = 0;
  double descuento_porcentaje = 0;
  double monto_descuento = 0;
  int sub_descuento_tipo = 0;
  double sub_descuento_valor = 0;
  double recargo_porcentaje = 0;
  double monto_recargo = 0;
  int sub_recargo_tipo = 0;
  double sub_recargo_valor = 0;
  double tasa = 0;
  double monto_sujeto_a_retencion = 0;
  double valor_sujeto_a_retencion = 0;
  // After the totals pass, net of the line discount when descuentaDescuentos.
  double Monto_Item = 0;
  int IdReserva = 0;
  QString NroReserva;
  bool redondeo = false;
  _RetencPercepciones Retenciones_Percepciones;
  bool descuentaRetenciones = false;
  // The Monto_Item the road supplies still includes monto_descuento.
  bool descuentaDescuentos = false;

  double montoRetenciones() const { return Retenciones_Percepciones.Monto_Retenido(); }

  // Whether the totals pass has already taken monto_descuento off Monto_Item,
  // so that a second pass over the same document does not take it twice.
  bool descuentoAplicado() const { return fDescuentoAplicado; }

 private:
  friend class _EDocumento;
  bool fDescuentoAplicado = false;
};

class _ELineas : public TColeccion<_ELinea> {};

// ---- global discounts and surcharges ----

class _DescuentoRecargo {
 public:
  QString TipoDescRec;  // "D" discount, "R" surcharge
  int tipo = 0;         // 1 amount, 2 percent
  QString Glosa;
  double valor = 0;      // the amount or the percent
  double imponible = 0;  // base: the indicator's line total for a percent, else the value
  double impSinIva = 0;
  int IndicadorFacturacion = 0;
  double montoValor = 0;  // resulting amount
};

class _DescuentosRecargos : public TColeccion<_DescuentoRecargo> {};

// ---- payments ----

class _MedioDePago {
 public:
  int CodigoMedioPago = 0;
  QString Glosa;
  int Orden = 0;
  double Valor = 0;
};

class _MediosDePago : public TColeccion<_MedioDePago> {
 public:
  QString Doy_Texto_impresion() const { return QString(); }
};

// ---- references ----

class _Referencia {
 public:
  QString TipoDoc;
  QString Serie;
  int Numero = 0;
  bool Ref_Global = false;  // described only by texto
  QString texto;
};

class _EReferencias : public TColeccion<_Referencia> {
 public:
  // The kind's name comes from the document-kinds catalogue.
  using NombreTipoDoc = std::function<QString(const QString& tipoCFE)>;
  QString Doy_Texto_impresion(const NombreTipoDoc& doy_Nombre) const;
  bool esta_referencia(int Numero) const;
  bool esta_referencia(int Numero, const QString& tipo) const;
};

// ---- fiscal complement ----

class _Complemento_Fiscal {
 public:
  QString RUCEmisor;
  int TipoDocMdte = 0;
  QString Pais;
  QString DocMdte;
  QString NombreMdte;
};

class _Complementos_Fiscales : public TColeccion<_Complemento_Fiscal> {
 public:
  // Encrypts the complement's text for the tax authority (the signer's job).
  using Cifrador = std::function<QString(const QString& compl_fiscal)>;
  bool Enc = false;
  // The whole Compl_Fiscal element; with Enc set, its encrypted form.
  // Raises ECfeError when Enc is set and no cifrador is given.
  QString Xml_Complemento_Fiscal(const Cifrador& cifrar, const QString& NSL, const QString& NSR) const;
};

// ---- addendum ----

class _AdendaLinea {
 public:
  QString Texto;
};

class _Adenda : public TColeccion<_AdendaLinea> {
 public:
  // Clears the addendum and leaves one line holding texto.
  void add_adenda(const QString& texto);
  QString get_Text(bool ajustarAdenda) const;
  // The Adenda element, or an empty text when there are no lines.
  QString xml(const QString& NSL, const QString& NSR) const;
};

// ---- the mail step's record ----

struct TDatos_para_Mail {
  QString TipoCFE;
  QString Serie;
  int Numero = 0;
  int Tipo_doc_Receptor = 0;
  int Forma_Pago = 0;
  QString DireccionMail;  // addresses separated by ";"
};

// A model or section failure that the caller must learn of.
class ECfeError : public std::runtime_error {
 public:
  explicit ECfeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// ---- the document ----

class _EDocumento {
 public:
  // `sobre` is the owning envelope, or none for a free-standing document.
  explicit _EDocumento(_ESobre* sobre = nullptr);
  _EDocumento(const _EDocumento&) = delete;
  _EDocumento& operator=(const _EDocumento&) = delete;

  _ESobre* Sobre() const { return fSobre; }

  // The calculators the totals pass fills and the writer and receiver rule
  // read; by default the process-wide ones.
  void setCalculos(TCalculosDocumento* documento, TCalculosDocumentoTrelvano* trelvano);
  TCalculosDocumento& Calculos() const { return *fCalculosDocumento; }
  TCalculosDocumentoTrelvano& Calculos_Trelvano() const { return *fCalculosTrelvano; }

  // Resets the header, issuer, receiver, totals and print options and clears
  // the lines; the other lists keep their content.
  void inicializo();
  // Whether the CFE must carry the receiver block (the calculator must hold
  // this document's totals).
  bool hayQueEnviarReceptor(double Monto_Minimo_pesos) const;
  static bool lleva_complemento(const QString& TipoDoc);
  void Seteo_Datos_Mail(TDatos_para_Mail& Datos) const;

  // The totals pass: fills both calculators from the lines, discounts and
  // retentions, rebuilds RetencionesPercepciones, takes each line's discount
  // off Monto_Item when descuentaDescuentos (once only), and sets imponible and
  // montoValor of the global discounts and surcharges.
  void calculo_totales_iva();

  // The CFE XML on one line, or a text beginning "Error: " when the data
  // would be refused. Runs the totals pass first. Signer may be null; the
  // services default to the envelope's ServiciosXml, or for a document of
  // no envelope to ServiciosXmlEFactura() (cfe/efactura_xml_efactura.h).
  QString Xml_EFactura(TX509Signer* Signer, bool Uruware, bool Sicfe, bool Agregar_Adenda,
                       const TServiciosXmlEFactura* servicios = nullptr);
  // The same writer with its outcome typed: the CFE XML, or the refusal with
  // its kind (the minimum amount missing, or data the service would refuse)
  // and the text Xml_EFactura gives for it.
  TResultadoCfe Escribo_CFE(TX509Signer* Signer, bool Uruware, bool Sicfe, bool Agregar_Adenda,
                            const TServiciosXmlEFactura& servicios);

  // Sections of the CFE XML (each element on its own line; the writer joins
  // them and removes the line breaks).
  QString Xml_ELineas() const;
  QString Xml_Retenciones() const;
  QString Xml_Descuentos_Recargos_Globales() const;
  QString Xml_MediosDePago() const;
  QString Xml_Referencias() const;
  QString Xml_EFactura_Empresas(const QString& CFE) const;

  // Fills the printed CFE Pdf from this document (the calculator must hold
  // its totals) and writes its PDF at archivo with the template of its kind.
  // True when the PDF was written; false without a template or when nothing
  // was written. The renderer's errors and an unreadable PNG QR raise. The
  // services default to the envelope's ServiciosImpr, or for a document of
  // no envelope to ServiciosImpresion() (cfe/efactura_armo_pdf.h).
  bool armo_PDF(const QString& archivo, _PdfEFact& Pdf, bool Separa_Redondeo, int ImpRecDesc, bool ajustarAdenda,
                const TServiciosImpresion* servicios = nullptr);

  // ---- state of reading and writing a CFE ----
  double AMntNoGrv = 0;
  double AMntNetoIvaTasaMin = 0;
  double AMntNetoIVATasaBasica = 0;
  double AIVATasaMin = 0;
  double AIVATasaBasica = 0;
  double AMntIVATasaMin = 0;
  double AMntIVATasaBasica = 0;
  double AMntTotal = 0;
  double AMontoNF = 0;
  double AMntPagar = 0;
  QString EstadoDoc;  // receiving side: "AE", "BE" or "CE"
  QString ErrorDoc;   // receiving side: rejection code, empty when accepted
  QString TmstFirma;
  QString NSL;  // namespace prefix and ":" for opening tags
  QString NSR;  // the same for closing tags

  // ---- header ----
  int Codigo = 0;
  QString Referencia;
  QString TipoCFE;
  QString Serie;
  int Numero = 0;  // 0 or less: not numbered yet
  QDate fecha;
  QDate Periodo_desde;
  QDate Periodo_hasta;
  int Indic_Montos_Brutos = 0;
  int Forma_Pago = 0;  // 1 cash, 2 credit
  QDate Fecha_Vencimiento;

  // ---- issuer ----
  QString Rut_Emisor;
  QString Nombre_Emisor;
  QString Nombre_Comercial_Emisor;
  QString Giro_Emisor;
  QString Telefono_emisor;
  QString Email_Emisor;
  QString Sucursal_Nombre;
  QString Sucursal_Codigo;
  QString Sucursal_Direccion;
  QString Domicilio_Fiscal;
  QString Ciudad;
  QString Departamento;

  // ---- receiver ----
  bool Envia_Receptor = false;
  bool Siempre_Envia_Receptor = false;
  int Tipo_doc_Receptor = 0;  // 2 RUT, 3 identity card
  QString Pais_Receptor;
  QString Nro_doc_Receptor_Uruguayo;
  QString Nro_doc_Receptor_Extranjero;
  QString Doc_Extranjero_Pdf;
  QString TipoDocReceptorPdf;
  QString Nombre_Receptor;
  QString Direccion_Receptor;
  QString Ciudad_Receptor;
  QString Departamento_Receptor;
  QString Nombre_Pais_Receptor;
  QString cod_postal_receptor;
  QString sucursal_Receptor;
  QString CodCli;
  QString IdDocumento;
  QString Info_adicional_receptor;
  QString Lugar_destino_o_entrega;
  QString Nro_Identificador_Compra;
  QString Clausula_Venta;
  int ModVenta = 0;
  QString TipoDocImp;

  // ---- currency and totals as read ----
  QString Tipo_moneda;
  Fixed4 Tipo_cambio;
  Fixed4 Tipo_cambio_Fact;
  Fixed4 Total_monto_no_gravado;
  Fixed4 Total_monto_no_gravado_bruto;
  Fixed4 Total_monto_Iva_en_suspenso;
  Fixed4 Total_monto_Iva_en_suspenso_Neto;
  Fixed4 Total_monto_exportacion;
  Fixed4 Total_monto_exportacion_Neto;
  Fixed4 Total_monto_impuesto_percibido;
  Fixed4 Total_monto_neto_iva_minimo;
  Fixed4 Total_monto_bruto_iva_minimo;
  Fixed4 Total_monto_neto_iva_basico;
  Fixed4 Total_monto_bruto_iva_basico;
  Fixed4 Total_monto_neto_iva_otra_tasa;
  Fixed4 Tasa_minima_iva;  // percent: 10.0000
  Fixed4 Tasa_basica_iva;  // percent: 22.0000
  Fixed4 Tasa_basica_iva_impresion;
  Fixed4 Tasa_minima_iva_impresion;
  Fixed4 Total_iva_tasa_minima;
  Fixed4 Total_iva_tasa_basica;
  Fixed4 Total_iva_otras_tasas;
  Fixed4 Total_Monto_Total;
  Fixed4 Total_Monto_QR;
  Fixed4 Total_Monto_Retenido_percibido;
  int Cantidad_lineas = 0;
  int Cantidad_lineas_por_hoja = 0;
  int Tipo_Traslado = 0;
  int Via_Transp = 0;
  bool Pagos_a_Cuenta = false;
  bool Indicador_cobranza_propia = false;
  bool Imprimir_Guion = false;
  double Monto_no_facturable = 0;
  double Monto_no_facturable_Neto = 0;
  double Monto_total_a_pagar = 0;

  // ---- CAE ----
  QString Cae_Id;
  int CaeNroDesde = 0;
  int CaeNroHasta = 0;
  QString CaeFechaVenc;
  QString ReferenciaNcNd;

  TLogFile Log;

  // ---- owned lists ----
  _ELineas Lineas;
  _MediosDePago MediosDePago;
  _EReferencias Referencias;
  _DescuentosRecargos DescuentosRecargos;
  _RetencPercepcionesTotal RetencionesPercepciones;
  _Complementos_Fiscales Complemento_Fiscal;
  _Adenda Adenda;

  // ---- customs, shipping and account texts (print) ----
  QString Proveedor, TipoOper, DUA, Folio, Carpeta, CarpetaCliente, Cif, VNA, TCambio, CifPesos, VNAPesos,
      Transporte, Deposito, Bruto, Aduana, Recibos, anticipo, saldo, saldoPrevio, anticipoPrevio;
  double tcDua = 0;
  QString movimiento, permiso, codigoCliente, anp, ReferenciasStock, empresa;
  int caracteres_por_linea = 0;
  QString ejecutivosDeCuenta;
  bool ItemConDescuentoIncluido = false;
  QString numeroDeGuia;
  QStringList ClienteExtendido;
  QStringList DestinatarioExtendido;
  QStringList Observaciones;
  QString PesoNeto, PesoBruto, Bultos;
  double Arbitraje = 0;

  // ---- mail and the service's answer ----
  QString DireccionMail;
  bool EmailEnviado = false;
  QString Link;
  QString QR;  // picture as base64 text
  QString CodSeg;

  // ---- XML and print options ----
  QString NS;  // namespace prefix of the CFE XML; empty on every road
  bool ignorarCeroEnImpresionCantidad = false;
  bool ignorarCeroEnImpresionLineas = false;
  bool agregarRetencionesPercepcionesEnLineas = false;
  int anchoRenglon = 0;
  double sizeCmBase = 0;
  double sizeCmPixelBase = 0;
  bool proforma = false;
  bool Agregar_Fuentes = false;

 private:
  _ESobre* fSobre;
  TCalculosDocumento* fCalculosDocumento;
  TCalculosDocumentoTrelvano* fCalculosTrelvano;
};

// The plain calculator the totals pass also fills (nothing reads it).
TCalculosDocumento& CalculosDocumento();
