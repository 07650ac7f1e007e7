/*
 * Keeps the main log, the program's settings and the template checks. The log formats each line
 * and queues it in memory, then tries to write the whole queue to its file. The first successful
 * write of a run replaces the file and later writes append to it. When writing fails, the lines
 * stay queued up to a cap, and the count of dropped lines is written with the next success. The
 * settings functions go through the common registry and ini helpers: they create or migrate the
 * values on first run, report which are missing, and derive the service host, the network timeouts
 * handed to the HTTP session defaults and the polling interval. The template functions list the
 * .fr3 files of the configured template's folder and test a template by loading it with the report
 * engine.
 */
#include "app/Programa.h"

#include "app/LectorTexto.h"
#include "common/Funciones.h"
#include "common/HttpCore.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "reports/engine/FrTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <stdexcept>

// ---- main log ----

TLogPrincipal::TLogPrincipal(QString archivo) : fArchivo(std::move(archivo)) {}

QString TLogPrincipal::Archivo() const {
  // This is worked out on every write, so when no file is set, a change of the current folder
  // between writes moves the log.
  return fArchivo.isEmpty() ? QDir::current().filePath(QStringLiteral("log.txt")) : fArchivo;
}

QString TLogPrincipal::Nivel(TNivelLog nivel) {
  switch (nivel) {
    case TNivelLog::Aviso: return QStringLiteral("Aviso");
    case TNivelLog::Error: return QStringLiteral("Error");
    default: return {};
  }
}

QString TLogPrincipal::Linea(TNivelLog nivel, const QString& texto, const QDateTime& momento) {
  return momento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" -> (") + Nivel(nivel) +
         QStringLiteral(") ") + texto;
}

bool TLogPrincipal::agregoLog(TNivelLog nivel, const QString& texto) {
  // With the log off the line is not even queued, and the call returns false.
  if (!fActivo) return false;
  return agregoLogSiempre(nivel, texto);
}

bool TLogPrincipal::agregoLogSiempre(TNivelLog nivel, const QString& texto) {
  // A clock set with setReloj supplies the time; otherwise the local system time is used.
  const QDateTime ahora = fReloj ? fReloj() : QDateTime::currentDateTime();
  fPendientes << Linea(nivel, texto, ahora);
  // With 10000 lines already waiting, a new one makes 10001: the oldest is removed and
  // fDescartadas counts 1.
  if (fPendientes.size() > kMaxPendientes) {
    fPendientes.removeFirst();
    ++fDescartadas;
  }
  // Every call tries the whole queue, so after a spell of failures the file gets the backlog in
  // its original order.
  return escribo();
}

bool TLogPrincipal::escribo() {
  QFile f(Archivo());
  // The first write of a run replaces the file; the run's later lines are
  // appended, which leaves the same content as rewriting every line.
  const QIODevice::OpenMode modo = fIniciado ? QIODevice::Append : QIODevice::Truncate;
  // Said once for each spell of failures, not for every line of a long run.
  const auto fallo = [&] {
    // fFallando is cleared only by a successful write, so stderr hears once per spell of failures.
    if (!fFallando)
      std::fprintf(stderr, "No se pudo escribir el log %s: %s\n", qPrintable(Archivo()), qPrintable(f.errorString()));
    fFallando = true;
    return false;
  };
  // On failure fIniciado stays false, so the next attempt still truncates the file.
  if (!f.open(QIODevice::WriteOnly | modo)) return fallo();
  // The loss notice goes into a copy: if this write fails, the notice is not queued, and the next
  // attempt builds it again with the updated count.
  QStringList lineas = fPendientes;
  if (fDescartadas > 0) {
    const QDateTime ahora = fReloj ? fReloj() : QDateTime::currentDateTime();
    lineas.prepend(Linea(
        TNivelLog::Error,
        QStringLiteral("Se perdieron %1 lineas del log mientras no se pudo escribir el archivo").arg(fDescartadas),
        ahora));
  }
  const QByteArray bytes = platform::joinLinesAnsi(lineas);
  if (f.write(bytes) != bytes.size() || !f.flush()) return fallo();  // the lines stay pending
  // Flags are set only after all the bytes are written and flushed; from here on, writes append.
  fIniciado = true;
  fFallando = false;
  fPendientes.clear();
  fDescartadas = 0;
  return true;
}

// ---- settings ----

namespace {

// The key ends in the executable's name, so each executable name has its own settings.
QString claveGrabada() { return QStringLiteral("Software\\Morlanext\\") + Doy_Nombre_Exe(); }

}  // namespace

QString Nombre_Para_Log(const QString& nombre) {
  QString r;
  r.reserve(nombre.size());
  for (const QChar c : nombre) {
    // C0 controls, DEL and the Unicode line and paragraph separators are escaped; a newline gives
    // "\x0a", and U+2028 gives "\x2028" because the width of 2 is only a minimum.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x2028) || c == QChar(0x2029))
      r += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      r += c;
  }
  return r;
}

QStringList Claves_Configuracion() {
  return {QStringLiteral("RUT"),    QStringLiteral("IN"),        QStringLiteral("PDF"), QStringLiteral("CHEQUEO"),
          QStringLiteral("TIEMPO"), QStringLiteral("PLANTILLA"), QStringLiteral("LOG")};
}

void crearIni() {
  const QString clave = claveGrabada();
  for (const QString& nombre : Claves_Configuracion())
    if (!platform::registry().valueExists(clave, nombre)) Salvo_Registro_Str(nombre, QString());
}

void migro_ini() {
  const QString seccion = QStringLiteral("CONFIG");
  auto ini = [&](const char* k) { return Leo_Ajuste_Ini(QString(), seccion, QLatin1String(k)); };
  // PDF and TIEMPO are trimmed and the rest are copied as read; the ini key for PLANTILLA is
  // spelled "Plantilla".
  Salvo_Registro_Str(QStringLiteral("PDF"), Trim(ini("PDF")));
  Salvo_Registro_Str(QStringLiteral("RUT"), ini("RUT"));
  Salvo_Registro_Str(QStringLiteral("PLANTILLA"), ini("Plantilla"));
  Salvo_Registro_Str(QStringLiteral("CHEQUEO"), ini("CHEQUEO"));
  Salvo_Registro_Str(QStringLiteral("TIEMPO"), Trim(ini("TIEMPO")));
  Salvo_Registro_Str(QStringLiteral("IN"), ini("IN"));
}

TMigracion Migro_Configuracion() {
  // A set RUT means the settings already exist, so neither migration nor creation runs again.
  if (!Leo_Ajuste_Str(QStringLiteral("RUT")).isEmpty()) return TMigracion::Ninguna;
  if (QFileInfo::exists(QDir(Doy_Dir_Windows()).filePath(QStringLiteral("Trelvano.ini")))) {
    // The file the migration reads, found as every ini read finds it. One
    // that is no file (a folder) would read as empty without a word.
    const QString nombre = Doy_Nombre_Exe() + QStringLiteral(".ini");
    QString leido = QDir::current().filePath(nombre);
    // The current folder is tried first, then the Windows folder.
    if (!QFileInfo::exists(leido)) leido = QDir(Doy_Dir_Windows()).filePath(nombre);
    if (const QFileInfo fi(leido); fi.exists() && !fi.isFile())
      throw std::runtime_error(
          (u'"' + leido +
           (fi.isDir() ? QStringLiteral("\" es una carpeta, no un archivo") : QStringLiteral("\" no es un archivo")))
              .toStdString());
    migro_ini();
    return TMigracion::Migrada;
  }
  // There is no old file to migrate, so only the missing values are created, empty.
  crearIni();
  return TMigracion::Creada;
}

QStringList Ajustes_Faltantes() {
  QStringList faltan;
  // A value of only blanks counts as missing.
  for (const char* nombre : {"IN", "PDF", "LOG", "CHEQUEO"})
    if (Trim(Leo_Ajuste_Str(QLatin1String(nombre))).isEmpty()) faltan << QLatin1String(nombre);
  // CHEQUEO is compared exactly, without trimming or case folding, so "si" does not make TIEMPO
  // required.
  if (Leo_Ajuste_Str(QStringLiteral("CHEQUEO")) == u"SI" && Trim(Leo_Ajuste_Str(QStringLiteral("TIEMPO"))).isEmpty())
    faltan << QStringLiteral("TIEMPO");
  return faltan;
}

QString Aviso_Ajustes_Faltantes(const QString& archivo) {
  const QStringList faltan = Ajustes_Faltantes();
  if (faltan.isEmpty()) return {};
  // Every name Ajustes_Faltantes can return has an entry here, so each line gets its explanation.
  static const QHash<QString, QString> paraQue{
      {QStringLiteral("IN"), QStringLiteral("la carpeta donde se dejan los documentos")},
      {QStringLiteral("PDF"), QStringLiteral("la carpeta de los PDF")},
      {QStringLiteral("LOG"), QStringLiteral("\"SI\" escribe log.txt en la carpeta de trabajo")},
      {QStringLiteral("CHEQUEO"), QStringLiteral("\"SI\" revisa la carpeta de entrada cada TIEMPO segundos")},
      {QStringLiteral("TIEMPO"), QStringLiteral("los segundos entre una revision y la siguiente")}};
  QString texto =
      QStringLiteral("La configuracion se lee de ") + archivo +
      QStringLiteral(". Faltan estos valores, sin los cuales el programa no envia nada o no dice lo que hace:");
  for (const QString& nombre : faltan)
    texto += QStringLiteral("\n  ") + nombre + QStringLiteral(" (") + paraQue.value(nombre) + u')';
  return texto;
}

QString Host_Servicio() {
  const QString url = Trim(Leo_Ajuste_Str(QStringLiteral("URLSERVICIO")));
  // A blank setting falls back; one trailing "/" is dropped, so ".../ws/" becomes ".../ws".
  if (url.isEmpty()) return QLatin1String(kHostPorDefecto);
  return url.endsWith(u'/') ? url.chopped(1) : url;
}

namespace {

QString textoOpcional(const QString& nombre) { return Trim(Leo_Ajuste_Str(nombre)); }

}  // namespace

TAjustesRed Leo_Ajustes_Red() {
  TAjustesRed a;
  // A missing or invalid value leaves the struct's default; "30" gives 30000 ms.
  if (const auto ms = Intervalo_Desde_Texto(textoOpcional(QStringLiteral("TIMEOUTCONEXION")))) a.ConexionMs = *ms;
  if (const auto ms = Intervalo_Desde_Texto(textoOpcional(QStringLiteral("TIMEOUTTOTAL")))) a.TotalMs = *ms;
  // Anyone between the shop and the service could forge its answers: a
  // certificate is trusted only when the system trusts it, unless the
  // installation says otherwise.
  a.AceptoCertificadosInvalidos = textoOpcional(QStringLiteral("CERTIFICADOSINVALIDOS")).toUpper() == u"SI";
  return a;
}

void Aplico_Ajustes_Red(const TAjustesRed& ajustes) {
  http::Session::setDefaultTimeouts(ajustes.ConexionMs, ajustes.TotalMs);
  http::Session::setDefaultAcceptInvalidCertificates(ajustes.AceptoCertificadosInvalidos);
}

std::optional<int> Intervalo_Desde_Texto(const QString& tiempo) {
  int segundos = 0;
  // 0, negative or not a number: no polling (a zero interval would spin).
  if (!Txt_Entero_Estricto(Trim(tiempo), segundos) || segundos <= 0 || segundos > 2147483) return std::nullopt;
  return segundos * 1000;
}

std::optional<int> Intervalo_Chequeo() {
  // This is the same exact comparison with "SI" that Ajustes_Faltantes makes.
  if (Leo_Ajuste_Str(QStringLiteral("CHEQUEO")) != u"SI") return std::nullopt;
  return Intervalo_Desde_Texto(Leo_Ajuste_Str(QStringLiteral("TIEMPO")));
}

QString Ruta_Local(const QString& ruta) {
  QString r = ruta;
  // Only the copy is changed; forward slashes are kept as they are.
  return r.replace(u'\\', u'/');
}

// ---- template files ----

QList<TPlantillaArchivo> Leo_Plantillas_Carpeta(const QString& plantilla) {
  const QString ruta = Ruta_Local(plantilla);
  const qsizetype barra = ruta.lastIndexOf(u'/');
  // No folder part: the root folder, as the original's "\*.fr3" was the
  // root of the current drive.
  const QString carpeta = barra >= 0 ? ruta.left(barra + 1) : QStringLiteral("/");
  // With no separator barra is -1, so the whole text is the configured name; "dir\fac.fr3" gives
  // folder "dir/" and name "fac.fr3".
  const QString configurado = ruta.mid(barra + 1);

  QList<TPlantillaArchivo> lista;
  const QDir dir(carpeta);
  if (!dir.exists()) return lista;
  // Hidden and system files are listed too, and name order puts prefixed files in the order of
  // their prefixes.
  const QFileInfoList archivos =
      dir.entryInfoList({QStringLiteral("*.fr3")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  // Declared outside the loop: a file without "_" takes the type of the last prefixed file before
  // it, or an empty type when none came before.
  QString tipo;
  for (const QFileInfo& fi : archivos) {
    QFile f(fi.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) continue;  // unreadable: as if it were not there
    TPlantillaArchivo p;
    const QString nombre = fi.fileName();
    if (nombre.contains(u'_')) {
      // "101_Factura.fr3" gives type "101" and name "Factura.fr3".
      tipo = nombre.left(3);
      p.Nombre = nombre.mid(4);
    } else {
      p.Nombre = nombre;
    }
    p.TipoDoc = tipo;
    // Ids count only the files kept, so a skipped unreadable file leaves no gap.
    p.Id = static_cast<int>(lista.size());
    p.Contenido = f.readAll();
    // The name after the prefix is what is compared, so "101_A.fr3" and "A.fr3" would both be
    // marked when "A.fr3" is configured.
    p.PorDefecto = p.Nombre == configurado;
    p.Ruta = fi.absoluteFilePath();
    lista << p;
  }
  return lista;
}

QString Problema_Plantilla(const QString& plantilla) {
  // No template configured means there is nothing to report.
  if (Trim(plantilla).isEmpty()) return {};
  const QString ruta = Ruta_Local(plantilla);
  const QString inicio = QStringLiteral("No se puede usar la plantilla ") + ruta + QStringLiteral(": ");
  const QFileInfo fi(ruta);
  // The checks run in order (existence, kind, readability, content), and the first one that fails
  // gives the reason.
  if (!fi.exists()) return inicio + QStringLiteral("el archivo no existe.");
  if (!fi.isFile()) return inicio + QStringLiteral("no es un archivo.");
  QFile f(ruta);
  if (!f.open(QIODevice::ReadOnly)) return inicio + QStringLiteral("no se pudo leer (") + f.errorString() + u')' + u'.';
  const QString razon = Razon_Plantilla_Invalida(f.readAll());
  return razon.isEmpty() ? QString() : inicio + razon;
}

QString Razon_Plantilla_Invalida(const QByteArray& contenido) {
  try {
    (void)fr::Template::fromBytes(contenido);
  } catch (const std::exception& e) {
    return QStringLiteral("no es una plantilla válida (") + QString::fromUtf8(e.what()) + QStringLiteral(").");
  }
  return {};
}
