#include "app/Arranque.h"

#include "app/PasadaEnvio.h"
#include "cfe/cfe.h"
#include "cfe/ef_config.h"
#include "cfe/efactura_numeracion.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/Funciones.h"
#include "common/SoapClient.h"

TPrograma::TPrograma(TOpcionesArranque opciones)
    : fOpciones(std::move(opciones)), fPasada(std::make_unique<TPasadaEnvio>(*this)) {
  if (fOpciones.ArchivoBase.isEmpty()) fOpciones.ArchivoBase = ArchivoBaseJuntoAlEjecutable();
}

TPrograma::~TPrograma() = default;

QString TPrograma::Texto_Version() { return QStringLiteral("Version ") + Doy_Version_Exe(4); }

QString TPrograma::DirPdf() const { return fSobre ? fSobre->DirPdf : QString(); }

bool TPrograma::Arranco() {
  // The file beside the executable, else the data source, else a new file.
  Eleccion = EligoBaseDatos(fOpciones.ArchivoBase, fOpciones.Fuente);
  DBParameters = Eleccion.Parametros;

  Migracion = Migro_Configuracion();
  Log.setActivo(Leo_Registro_Str(QStringLiteral("LOG")) == u"SI");

  if (!Base.Connect(DBParameters)) {
    const QString texto = QStringLiteral("No se pudo conectar a la base de datos Alias: ") + DBParameters.Alias +
                          QStringLiteral(" Path: ") + DBParameters.Path;
    Mensaje_Error(texto);
    Log.agregoLog(2, texto);
    return false;
  }
  Log.agregoLog(2, QStringLiteral("Conecto a la base de datos en ") + fOpciones.ArchivoBase +
                       QStringLiteral(" alias: ") + DBParameters.Alias);

  Host = Host_Servicio();
  fSobre = std::make_unique<_ESobre>(&Base);
  fNumeracion = std::make_unique<_ENumeracion>(Base);
  fNumeracion->setUrlBase(Host);

  fSobre->setHost(Host);
  agregoLog(1, QStringLiteral("Cargo el Host: ") + fSobre->Host);
  fSobre->DirPdf = Ruta_Local(Leo_Registro_Str(QStringLiteral("PDF")));
  agregoLog(1, QStringLiteral("Cargo el directorio PDF: ") + fSobre->DirPdf);
  const QString plantilla = Leo_Registro_Str(QStringLiteral("PLANTILLA"));
  agregoLog(1, QStringLiteral("Cargo la ruta de la plantilla: ") + plantilla);

  fConfig = std::make_unique<__efactConfig>(Host);

  // The engine asks the rest of the program through these.
  fSobre->Configuracion = [this] {
    const __efactConfig& c = *fConfig;
    TConfigSobre s;
    s.host = c.host;
    s.dirPdf = c.dirPdf;
    s.dirRemitos = c.dirRemitos;
    s.rut = c.rut;
    s.Separa_redondeo = c.Separa_redondeo;
    s.ImpresionDescRec = c.ImpresionDescRec;
    s.ignorarCeroEnImpresionCantidad = c.ignorarCeroEnImpresionCantidad;
    s.ignorarCeroEnImpresionLineas = c.ignorarCeroEnImpresionLineas;
    s.agregarRetencionesPercepcionesEnLineas = c.agregarRetencionesPercepcionesEnLineas;
    s.Ambiente = c.Ambiente;
    return s;
  };
  ServiciosXmlEFactura().monto_minimo_pesos = [this](const QDate& f) {
    return fNumeracion->doy_monto_minimo_pesos(f);
  };
  return true;
}

void TPrograma::CopioConfiguracion() {
  const QString rut = Leo_Registro_Str(QStringLiteral("RUT"));
  const QString pdf = Leo_Registro_Str(QStringLiteral("PDF"));
  fSobre->Rut_Emisor = rut;
  __efactConfig& c = *fConfig;
  c.rut = rut;
  c.dirPdf = Ruta_Local(pdf);
  c.ignorarCeroEnImpresionCantidad = Leo_Registro_Str(QStringLiteral("IGNORARCANTCERO")) == u"SI";
  c.ignorarCeroEnImpresionLineas = Leo_Registro_Str(QStringLiteral("IGNORARVALORCERO")) == u"SI";
  c.host = Host;
  // The XML road writes no envelope header, which is where the envelope
  // takes these: without this a PDF folder changed in the dialog would only
  // count after the next text document.
  fSobre->DirPdf = c.dirPdf;
  fSobre->ignorarCeroEnImpresionCantidad = c.ignorarCeroEnImpresionCantidad;
  fSobre->ignorarCeroEnImpresionLineas = c.ignorarCeroEnImpresionLineas;
}

ICFE& TPrograma::Servicio() {
  if (!fServicio) {
    soap::SoapClient* cliente = nullptr;
    fServicio = GetICFE(Host, &cliente);
  }
  return *fServicio;
}

double TPrograma::Tasa(int, const QDate&) { return 0; }  // WIP: the indicator catalogue
