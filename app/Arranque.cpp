#include "app/Arranque.h"

#include "app/PasadaEnvio.h"
#include "common/Funciones.h"

TPrograma::TPrograma(TOpcionesArranque opciones)
    : fOpciones(std::move(opciones)), fPasada(std::make_unique<TPasadaEnvio>(*this)) {
  if (fOpciones.ArchivoBase.isEmpty()) fOpciones.ArchivoBase = ArchivoBaseJuntoAlEjecutable();
}

TPrograma::~TPrograma() = default;

QString TPrograma::Texto_Version() { return QStringLiteral("Version ") + Doy_Version_Exe(4); }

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
  agregoLog(1, QStringLiteral("Cargo el Host: ") + Host);
  fDirPdf = Leo_Registro_Str(QStringLiteral("PDF"));
  agregoLog(1, QStringLiteral("Cargo el directorio PDF: ") + fDirPdf);
  const QString plantilla = Leo_Registro_Str(QStringLiteral("PLANTILLA"));
  agregoLog(1, QStringLiteral("Cargo la ruta de la plantilla: ") + plantilla);
  return true;
}

void TPrograma::CopioConfiguracion() {}
