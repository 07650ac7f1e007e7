#include "app/PasadaEnvio.h"

#include "app/Arranque.h"
#include "common/Funciones.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString Renombro(const QString& archivo, const QString& extension) {
  const QFileInfo fi(archivo);
  const QString base = fi.path() + u'/' + fi.completeBaseName();
  // QFile::rename never replaces an existing file: a taken name fails and the
  // next one is tried.
  for (int n = 0; n < 10000; ++n) {
    const QString destino = n == 0 ? base + extension : base + u'_' + QString::number(n) + extension;
    if (QFileInfo::exists(destino)) continue;
    if (QFile::rename(archivo, destino)) return destino;
    if (!QFileInfo::exists(destino)) return {};  // failed for another reason
  }
  return {};
}

QStringList Archivos_Entrada(const QString& carpeta, const QString& patron) {
  QDir dir(carpeta);
  if (carpeta.isEmpty() || !dir.exists()) return {};
  QStringList rutas;
  for (const QString& n : dir.entryList({patron}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    rutas << dir.filePath(n);
  return rutas;
}

TPasadaEnvio::TPasadaEnvio(TPrograma& programa) : fPrograma(programa) {}

void TPasadaEnvio::Ejecuto() {
  dir_in = Ruta_Local(Leo_Registro_Str(QStringLiteral("IN")));
  fPrograma.CopioConfiguracion();

  bool primero = true;
  for (const QString& ruta : Archivos_Entrada(dir_in, QStringLiteral("*.xml"))) {
    const QString nombre = QFileInfo(ruta).fileName();
    fPrograma.agregoLog(1, QStringLiteral("Procesando archivo: ") + nombre);
    if (MuestroEstado) MuestroEstado(primero ? nombre : ruta);
    primero = false;
    Termino(ruta, proceso_archivo_xml(ruta));
  }
  for (const QString& ruta : Archivos_Entrada(dir_in, QStringLiteral("*.txt"))) {
    const QString nombre = QFileInfo(ruta).fileName();
    fPrograma.agregoLog(1, QStringLiteral("Procesando archivo: ") + nombre);
    if (MuestroEstado) MuestroEstado(QStringLiteral("Procesando archivo: ") + nombre);
    Termino(ruta, proceso_archivo_txt(ruta));
  }
}

void TPasadaEnvio::Termino(const QString& archivo, TDestino destino) {
  const QString nombre = QFileInfo(archivo).fileName();
  if (destino == TDestino::Queda) {
    fPrograma.agregoLog(1, QStringLiteral("El archivo queda para el proximo envio: ") + nombre);
    return;
  }
  const QString extension = destino == TDestino::Procesado ? QStringLiteral(".pro") : QStringLiteral(".err");
  const QString nuevo = Renombro(archivo, extension);
  if (nuevo.isEmpty()) {
    // It would be sent again by the next pass: say so loudly.
    fPrograma.agregoLog(2, QStringLiteral("No se pudo renombrar el archivo ") + nombre + QStringLiteral(" a ") +
                               extension);
    return;
  }
  fPrograma.agregoLog(destino == TDestino::Procesado ? 1 : 2,
                      QStringLiteral("Renombro archivo: ") + nombre + QStringLiteral(" -> ") +
                          QFileInfo(nuevo).fileName());
}

// WIP: replaced by the roads once the envelope is on main.
TDestino TPasadaEnvio::proceso_archivo_xml(const QString&) { return TDestino::Queda; }
TDestino TPasadaEnvio::proceso_archivo_txt(const QString&) { return TDestino::Queda; }
