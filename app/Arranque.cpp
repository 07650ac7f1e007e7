#include "app/Arranque.h"

#include "app/PasadaEnvio.h"
#include "cfe/cfe.h"
#include "cfe/ef_config.h"
#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_consulta.h"
#include "cfe/efactura_indicadores.h"
#include "cfe/efactura_numeracion.h"
#include "cfe/efactura_plantillas.h"
#include "cfe/efactura_registro.h"
#include "cfe/efactura_tipos_doc.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/Funciones.h"
#include "common/SoapClient.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "reports/ReporteFr3.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTranslator>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

TPrograma::TPrograma(TOpcionesArranque opciones)
    : fOpciones(std::move(opciones)), fPasada(std::make_unique<TPasadaEnvio>(*this)) {
  if (fOpciones.ArchivoBase.isEmpty()) fOpciones.ArchivoBase = ArchivoBaseJuntoAlEjecutable();
}

TPrograma::~TPrograma() {
  // The envelope's services call into objects that go before it.
  if (!fSobre) return;
  fSobre->ServiciosXml = TServiciosXmlEFactura{};
  fSobre->ServiciosImpr = TServiciosImpresion{};
}

void TPrograma::Digo_Error(const QString& texto) {
  const auto* sinPantalla = dynamic_cast<const platform::HeadlessDialogs*>(&platform::dialogs());
  if (!sinPantalla || !sinPantalla->hasSink()) agregoLog(TNivelLog::Error, texto);
  Mensaje_Error(texto);
}

QString TPrograma::Texto_Version() { return QStringLiteral("Version ") + Doy_Version_Exe(4); }

QString TPrograma::DirPdf() const { return fSobre ? fSobre->DirPdf : QString(); }

bool TPrograma::Arranco() {
  // The file beside the executable, else the data source, else a new file.
  Eleccion = EligoBaseDatos(fOpciones.ArchivoBase, fOpciones.Fuente);
  const TDBParameters& parametros = Eleccion.Parametros;

  // An old ini file that cannot be read is said and left alone: the program
  // starts without what it held.
  QString sinMigrar;
  try {
    Migracion = Migro_Configuracion();
  } catch (const std::exception& e) {
    sinMigrar = QStringLiteral("No se pudo leer la configuración anterior: ") + QString::fromUtf8(e.what()) +
                QStringLiteral(". El programa sigue sin ella.");
  }
  Log.setActivo(Leo_Ajuste_Str(QStringLiteral("LOG")) == u"SI");
  if (!sinMigrar.isEmpty()) Digo_Error(sinMigrar);
  InformoProblemasConfiguracion();

  if (!Base.Connect(parametros)) {
    const QString texto = QStringLiteral("No se pudo conectar a la base de datos Alias: ") + parametros.Alias +
                          QStringLiteral(" Path: ") + parametros.Path;
    Digo_Error(texto);
    return false;
  }
  Log.agregoLog(TNivelLog::Error, QStringLiteral("Conecto a la base de datos en ") + fOpciones.ArchivoBase +
                                      QStringLiteral(" alias: ") + parametros.Alias);

  if (Base.EsArchivo()) {
    // One write of the log per commit instead of a journal written, synced
    // and deleted each time; commits stay durable (synchronous stays FULL).
    QSqlQuery q(Base.Database());
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
      agregoLog(TNivelLog::Error,
                QStringLiteral("La base de datos sigue con su diario anterior: ") + q.lastError().text());
  }

  // Before any object that talks to the network is made.
  const TAjustesRed red = Leo_Ajustes_Red();
  Aplico_Ajustes_Red(red);
  agregoLog(TNivelLog::Aviso,
            QStringLiteral("Tiempos de red: conexion %1 s, total %2 s; certificados invalidos %3")
                .arg(red.ConexionMs / 1000)
                .arg(red.TotalMs / 1000)
                .arg(red.AceptoCertificadosInvalidos ? QStringLiteral("aceptados") : QStringLiteral("rechazados")));

  Host = Host_Servicio();
  // The engine's objects, each on the one connection; each makes its tables,
  // one program at a time on a shared server.
  {
    const TTurnoTablas turno(Base);
    fSobre = std::make_unique<_ESobre>(&Base);
    fNumeracion = std::make_unique<_ENumeracion>(Base);
    fNumeracion->setUrlBase(Host);
    fTipos = std::make_unique<_Tipos_Doc_DGI>(Base);
    fTipos->URLServicio = Host;
    fIndicadores = std::make_unique<_EIndicadores_facturacion>(Base);
    fPlantillas = std::make_unique<TPlantillas>(Base);
  }

  fSobre->setHost(Host);
  agregoLog(TNivelLog::Aviso, QStringLiteral("Cargo el Host: ") + fSobre->Host);
  fSobre->Estados->setUrlServicio(Host);
  fSobre->Estados->Registro = [this](const QString& linea) { agregoLog(TNivelLog::Error, linea); };
  fSobre->DirPdf = Ruta_Local(Leo_Ajuste_Str(QStringLiteral("PDF")));
  agregoLog(TNivelLog::Aviso, QStringLiteral("Cargo el directorio PDF: ") + fSobre->DirPdf);
  const QString plantilla = Leo_Ajuste_Str(QStringLiteral("PLANTILLA"));
  agregoLog(TNivelLog::Aviso, QStringLiteral("Cargo la ruta de la plantilla: ") + plantilla);
  // The maker's template server of the report holder's download; none, the
  // download fails with its message.
  const QString servidorPlantillas = Trim(Leo_Ajuste_Str(QStringLiteral("URLPLANTILLAS")));
  TReporteFr3::setTemplateServer(servidorPlantillas);
  agregoLog(TNivelLog::Aviso, QStringLiteral("Cargo el servidor de plantillas: ") + servidorPlantillas);

  QStringList problemas;
  if (const QString problema = Problema_Plantilla(plantilla); !problema.isEmpty()) problemas << problema;
  for (const TPlantillaArchivo& p : Leo_Plantillas_Carpeta(plantilla)) {
    // A template the engine cannot read would fail every document's PDF
    // step: it is said once here and left out, as if it were not there.
    if (const QString razon = Razon_Plantilla_Invalida(p.Contenido); !razon.isEmpty()) {
      const QString problema = QStringLiteral("No se puede usar la plantilla ") + p.Ruta + QStringLiteral(": ") + razon;
      if (!problemas.contains(problema)) problemas << problema;
      continue;
    }
    if (p.PorDefecto) fPlantillas->asigno_por_defecto(p.Contenido);
    TPlantilla& t = fPlantillas->add();
    t.TipoDoc = p.TipoDoc;
    t.Id = p.Id;
    t.Plantilla = p.Contenido;
  }
  if (!problemas.isEmpty()) {
    // Documents still go to the service; their PDFs wait for a template.
    const QString texto = problemas.join(u'\n') +
                          QStringLiteral("\nLos documentos se enviarán igual, pero sin PDF, hasta que se corrija la "
                                         "plantilla y se reinicie el programa.");
    Digo_Error(texto);
  }

  fConfig = std::make_unique<__efactConfig>(Host);
  Conecto();
  return true;
}

bool TPrograma::Cierro() {
  if (Base.Cierro()) return true;
  // Nothing is lost: what the file lacks is in its "-wal" beside it.
  const QString texto =
      Base.LastError() + QStringLiteral(". Lo que falta sigue en su archivo -wal, que debe quedar junto a él.");
  Log.agregoLogSiempre(TNivelLog::Error, texto);
  std::fprintf(stderr, "%s\n", texto.toLocal8Bit().constData());
  return false;
}

bool TPrograma::Base_Disponible(bool pregunto, int esperaMs) {
  if (!fBasePerdida && !Base.Perdida() && (!pregunto || Base.Responde())) return true;
  QElapsedTimer espera;
  espera.start();
  bool abierta = Base.Reconecto();
  while (!abierta && espera.elapsed() < esperaMs) {
    QThread::msleep(500);
    abierta = Base.Reconecto();
  }
  if (abierta) {
    Log.agregoLogSiempre(TNivelLog::Aviso,
                         fBasePerdida ? QStringLiteral("Se restablecio la conexion con la base de datos")
                                      : QStringLiteral("La conexion con la base de datos se habia perdido; se abrio "
                                                       "una nueva"));
    fBasePerdida = false;
    return true;
  }
  // Said when it is lost, not at every pass that finds it still gone.
  if (!std::exchange(fBasePerdida, true))
    Log.agregoLogSiempre(TNivelLog::Error,
                         QStringLiteral("Se perdio la conexion con la base de datos (") + Base.LastError() +
                             QStringLiteral("). Los archivos quedan en la carpeta de entrada y se envian cuando "
                                            "vuelva"));
  return false;
}

void TPrograma::InformoProblemasConfiguracion() {
  const platform::Registry& reg = platform::registry();
  const QStringList problemas = reg.problems();
  if (problemas.isEmpty()) return;
  // Besides unreadable lines the list may hold a note on the file's
  // encoding, or why the file could not be read at all.
  QString texto = QStringLiteral("El archivo de configuración ") + reg.filePath() +
                  QStringLiteral(" tiene que revisarse:\n") + problemas.join(u'\n');
  if (reg.skippedLines() > 0)
    texto += QStringLiteral(
        "\nLas líneas que no se pudieron leer se ignoraron y quedan en el archivo tal como "
        "están, para que se corrijan.");
  Digo_Error(texto);
}

// The engine asks the rest of the program through these connections.
void TPrograma::Conecto() {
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
  fSobre->doy_tipo = [this](const QString& t) { return fTipos->doy_tipo(t); };
  fSobre->enviar_Email = [this](TDatos_para_Mail& d) { return fConfig->enviar_Email(d); };
  fConfig->Enviar_Email_a_TipoDoc = [this](const QString& t) { return fTipos->Enviar_Email_a_TipoDoc(t); };
  fConfig->doy_Nombre = [this](const QString& t) { return fTipos->doy_Nombre(t); };
  fConfig->agregarCFE = [this](const QString& t) { fTipos->agregarCFE(t); };
  fConfig->Plantillas = fPlantillas.get();

  // The writer and the print step of the envelope's documents ask through
  // the envelope's own sets, which die with it.
  TServiciosXmlEFactura& x = fSobre->ServiciosXml;
  x.monto_minimo_pesos = [this](const QDate& f) { return fNumeracion->doy_monto_minimo_pesos(f); };
  x.doy_Tag = [this](const QString& t) { return fTipos->doy_Tag(t); };

  TServiciosImpresion& i = fSobre->ServiciosImpr;
  Conecto_ServiciosImpresion(i, *fTipos, *fPlantillas, *fConfig);
  i.doy_QR = [this](const QString& t, const QString& s, int n) {
    return fSobre->doy_QR(t, s, n).toLatin1();  // one character per byte
  };
}

void TPrograma::CopioConfiguracion() {
  const QString rut = Leo_Ajuste_Str(QStringLiteral("RUT"));
  const QString pdf = Leo_Ajuste_Str(QStringLiteral("PDF"));
  fSobre->Rut_Emisor = rut;
  __efactConfig& c = *fConfig;
  c.rut = rut;
  c.dirPdf = Ruta_Local(pdf);
  c.ignorarCeroEnImpresionCantidad = Leo_Ajuste_Str(QStringLiteral("IGNORARCANTCERO")) == u"SI";
  c.ignorarCeroEnImpresionLineas = Leo_Ajuste_Str(QStringLiteral("IGNORARVALORCERO")) == u"SI";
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

double TPrograma::Tasa(int indicador, const QDate& fecha) { return fIndicadores->doy_tasa(indicador, fecha); }

namespace {

// The self-pipe of the ending signals: the handler only writes the signal's
// number, which the event loop reads.
int g_tuboSenales[2] = {-1, -1};
constexpr int kSenalesDeFin[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void alRecibirSenal(int senal) {
  const int guardado = errno;
  const unsigned char numero = static_cast<unsigned char>(senal);
  // A full pipe already holds a signal to act on.
  [[maybe_unused]] const ssize_t escrito = ::write(g_tuboSenales[1], &numero, 1);
  errno = guardado;
}

QString nombreSenal(int senal) {
  switch (senal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(senal);
  }
}

}  // namespace

TSenalesDeFin::TSenalesDeFin(std::function<void(const QString& senal)> alRecibir) : alRecibir_(std::move(alRecibir)) {
  if (::pipe2(g_tuboSenales, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "No se pudieron atender las senales de fin: %s\n", std::strerror(errno));
    return;
  }
  notificador_ = std::make_unique<QSocketNotifier>(g_tuboSenales[0], QSocketNotifier::Read);
  QObject::connect(notificador_.get(), &QSocketNotifier::activated, [this] {
    unsigned char numero = 0;
    while (::read(g_tuboSenales[0], &numero, 1) == 1)
      if (alRecibir_) alRecibir_(nombreSenal(numero));
  });
  for (const int senal : kSenalesDeFin) {
    struct sigaction antes {};
    if (::sigaction(senal, nullptr, &antes) == 0 && antes.sa_handler == SIG_IGN) continue;
    struct sigaction accion {};
    accion.sa_handler = alRecibirSenal;
    ::sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    ::sigaction(senal, &accion, nullptr);
  }
}

TSenalesDeFin::~TSenalesDeFin() {
  if (!notificador_) return;
  for (const int senal : kSenalesDeFin) {
    struct sigaction actual {};
    if (::sigaction(senal, nullptr, &actual) == 0 && actual.sa_handler == alRecibirSenal) ::signal(senal, SIG_DFL);
  }
  notificador_.reset();
  for (int& fd : g_tuboSenales) {
    ::close(fd);
    fd = -1;
  }
}

namespace {

TLogPrincipal* g_logAvisos = nullptr;
QtMessageHandler g_handlerAnterior = nullptr;

void handlerAvisos(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
  if (g_handlerAnterior) g_handlerAnterior(tipo, contexto, texto);
  if (tipo == QtDebugMsg || tipo == QtInfoMsg || !g_logAvisos) return;
  // Qt's own notes (its platform plugin's among them) name no source file.
  if (!contexto.file) return;
  const TNivelLog nivel = tipo == QtWarningMsg ? TNivelLog::Aviso : TNivelLog::Error;
  // The log belongs to the window's thread; a PDF worker's warning goes there.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    g_logAvisos->agregoLog(nivel, texto);
  } else {
    QMetaObject::invokeMethod(
        app, [nivel, texto] { if (g_logAvisos) g_logAvisos->agregoLog(nivel, texto); }, Qt::QueuedConnection);
  }
}

}  // namespace

TAvisosAlLog::TAvisosAlLog(TLogPrincipal& log) {
  g_logAvisos = &log;
  g_handlerAnterior = qInstallMessageHandler(handlerAvisos);
}

TAvisosAlLog::~TAvisosAlLog() {
  qInstallMessageHandler(g_handlerAnterior);
  g_handlerAnterior = nullptr;
  g_logAvisos = nullptr;
}

bool Cargo_Traducciones_Qt(QTranslator& traductor) {
  if (!traductor.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&traductor);
}
