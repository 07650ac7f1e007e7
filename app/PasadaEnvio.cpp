#include "app/PasadaEnvio.h"

#include "app/Arranque.h"
#include "app/LectorTexto.h"
#include "cfe/cfe.h"
#include "cfe/efactura_add_cfe.h"
#include "cfe/efactura_consulta.h"
#include "cfe/efactura_pdf_hilos.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_tipos_doc.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/HttpCore.h"
#include "common/LecturaXml.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextStream>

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

namespace {

qint64 nanosegundos(const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

QString errorDelSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

// What names the document of `archivo` about to go out, as the note and the
// claim keep it.
TNotaEnvio::TEntrada entradaDe(const QString& archivo, const _EDocumento* doc, int idSobre) {
  TNotaEnvio::TEntrada e{archivo, doc ? doc->TipoCFE : QString(), doc ? doc->Serie : QString(), doc ? doc->Numero : 0,
                         idSobre, QDateTime::currentDateTime()};
  e.rut = doc ? doc->Rut_Emisor : QString();
  return e;
}

}  // namespace

QByteArray Leo_Entrada(const QString& archivo, TLeido& leido) {
  leido = {};
  const int fd = ::open(QFile::encodeName(archivo).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error(("No se pudo leer el archivo " + archivo + ": " + errorDelSistema()).toStdString());
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    leido.dispositivo = st.st_dev;
    leido.nodo = st.st_ino;
    leido.tamano = st.st_size;
    leido.modificado = nanosegundos(st.st_mtim);
    leido.visto = true;
  }
  QFile f;
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw std::runtime_error(("No se pudo leer el archivo " + archivo + ": " + f.errorString()).toStdString());
  }
  const auto demasiado = [] {
    return ECfeError(QStringLiteral("Error: El archivo supera el tamano maximo de %1 bytes").arg(kMaxBytesArchivo));
  };
  if (leido.tamano > kMaxBytesArchivo) throw demasiado();
  // Read to its end within the bound, whatever size it said: it may be
  // growing.
  QByteArray bytes = f.read(kMaxBytesArchivo + 1);
  if (bytes.size() > kMaxBytesArchivo) throw demasiado();
  if (f.error() != QFileDevice::NoError)
    throw std::runtime_error(("No se pudo leer el archivo " + archivo + ": " + f.errorString()).toStdString());
  leido.bytes = bytes;
  leido.entero = true;
  return bytes;
}

bool Sigue_Siendo(const QString& archivo, const TLeido& leido, bool bytes) {
  // The file the name holds now, opened once: what is compared is what is
  // there.
  const int fd = ::open(QFile::encodeName(archivo).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  QFile f;
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != leido.dispositivo || st.st_ino != leido.nodo) return false;
  if (!leido.entero || !bytes) return st.st_size == leido.tamano && nanosegundos(st.st_mtim) == leido.modificado;
  return st.st_size == leido.bytes.size() && f.read(leido.bytes.size() + 1) == leido.bytes;
}

QStringList Archivos_Entrada(const QString& carpeta, const QString& patron,
                             const std::function<bool(const QString&)>& omito) {
  QDir dir(carpeta);
  if (carpeta.isEmpty() || !dir.exists()) return {};
  QStringList rutas;
  for (const QString& n : dir.entryList({patron}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (!omito || !omito(dir.filePath(n))) rutas << dir.filePath(n);
  return rutas;
}

QStringList Normalizo_Nombres(const QString& carpeta) {
  QStringList lineas;
  const QByteArray dir = QFile::encodeName(carpeta);
  DIR* d = ::opendir(dir.constData());
  if (!d) return lineas;
  QList<QByteArray> invalidos;
  while (const dirent* e = ::readdir(d)) {
    const QByteArray nombre(e->d_name);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString leido = utf8(nombre);
    if (utf8.hasError()) invalidos << nombre;
  }
  ::closedir(d);
  for (const QByteArray& nombre : invalidos) {
    const QString legible = platform::fromAnsi(nombre);
    const QByteArray nuevo = dir + '/' + QFile::encodeName(legible);
    if (QFileInfo::exists(QFile::decodeName(nuevo)) || ::rename((dir + '/' + nombre).constData(), nuevo.constData()) != 0)
      lineas << QStringLiteral("El archivo ") + Nombre_Para_Log(legible) +
                    QStringLiteral(" tiene un nombre que no es UTF-8 y no se pudo renombrar; se omite");
    else
      lineas << QStringLiteral("El archivo ") + Nombre_Para_Log(legible) +
                    QStringLiteral(" tenia un nombre que no es UTF-8; se renombro para procesarlo");
  }
  return lineas;
}

std::function<bool(const QString&)> TPasadaEnvio::Propios() const {
  const auto real = [](const QString& ruta) { return QFileInfo(ruta).canonicalFilePath(); };
  const QFileInfo log(fPrograma.Log.Archivo());
  const QDir depuracion(fPrograma.Sobre().DirDebug);
  QSet<QString> propios;
  for (const QString& ruta :
       {log.absoluteFilePath(), fEnDuda.Ruta(), QDir::current().filePath(QStringLiteral("respuesta.txt")),
        QDir(Doy_Dir_Temp()).filePath(QStringLiteral("envio.xml")), depuracion.filePath(QStringLiteral("fact.xml")),
        depuracion.filePath(QStringLiteral("Respuesta.xml")), depuracion.filePath(QStringLiteral("log.txt"))})
    if (const QString r = real(ruta); !r.isEmpty()) propios.insert(r);
  // The notes of every copy of the program lie beside the log, and are known
  // by what they hold: a user's file merely named like one is a document.
  static const QRegularExpression nota = [] {
    const QFileInfo n{QLatin1String(kArchivoNotaEnvio)};
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(n.completeBaseName()) +
                              QStringLiteral("(_\\d+)?\\.") + QRegularExpression::escape(n.suffix()) + u'$');
  }();
  return [propios, real, notas = real(log.absolutePath())](const QString& ruta) {
    const QFileInfo archivo(ruta);
    if (propios.contains(real(ruta))) return true;
    return nota.match(archivo.fileName()).hasMatch() && real(archivo.absolutePath()) == notas &&
           TNotaEnvio::EsNota(ruta);
  };
}

TPasadaEnvio::TPasadaEnvio(TPrograma& programa)
    : HilosPdf(std::clamp(QThread::idealThreadCount() - 1, 1, 3)),
      fPrograma(programa),
      fEnDuda(programa),
      fReclamos(programa) {}

TPasadaEnvio::~TPasadaEnvio() = default;

void TPasadaEnvio::Ejecuto() {
  dir_in = Ruta_Local(Leo_Ajuste_Str(QStringLiteral("IN")));
  fPrograma.CopioConfiguracion();
  fMotivoDetencion.clear();
  fEnDuda.Inicio();
  fReclamos.Inicio();
  fSinRecuperar = false;
  fPdfFaltantes.clear();

  // Nothing to scan is said, not passed over in silence.
  if (dir_in.trimmed().isEmpty())
    fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("No fue configurado el directorio de entrada (IN)"));
  else if (!QFileInfo(dir_in).isDir())
    fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("No se encontro el directorio de entrada: ") + dir_in);
  else
    for (const QString& linea : Normalizo_Nombres(dir_in)) fPrograma.agregoLog(TNivelLog::Error, linea);
  // A database that went away is not the documents' fault: a new connection
  // first, else every file waits in the folder until it is back.
  if (!fPrograma.Base_Disponible(true)) return;
  // Nothing goes out unless it can be named in the note first.
  const QString nota = QFileInfo(fPrograma.Log.Archivo()).absoluteDir().filePath(QLatin1String(kArchivoNotaEnvio));
  if (!fNota.Abro(nota)) {
    fMotivoDetencion = QStringLiteral("no se pudo abrir la nota de envios ") + nota + QStringLiteral(": ") + fNota.Error();
  } else {
    // What a stopped copy of the program left in its note about this input
    // folder (or about files no longer there) is this pass's to settle.
    const QString carpeta = dir_in.trimmed().isEmpty() ? QString() : QDir(dir_in).absolutePath();
    const auto mia = [&carpeta](const TNotaEnvio::TEntrada& e) {
      const QFileInfo fi(e.archivo);
      return !fi.exists() || fi.absolutePath() == carpeta;
    };
    if (!fNota.Adopto(mia))
      fPrograma.Log.agregoLogSiempre(TNivelLog::Error,
                                     QStringLiteral("No se pudo pasar a la nota de envios ") + fNota.Ruta() +
                                         QStringLiteral(" lo que anoto otra copia del programa: ") + fNota.Error());
  }

  _ESobre& sobre = fPrograma.Sobre();
  if (HilosPdf > 0 && !fHilos) fHilos = std::make_unique<TPdfEnHilos>(HilosPdf);
  sobre.PdfHilos = HilosPdf > 0 ? fHilos.get() : nullptr;
  // The minimum amount of a day is asked once in the pass; an amount the
  // service did not give is asked again by the next document that needs it.
  TServiciosXmlEFactura& xml = sobre.ServiciosXml;
  const std::function<double(const QDate&)> montoDelServicio = xml.monto_minimo_pesos;
  QHash<QDate, double> montos;
  if (montoDelServicio)
    xml.monto_minimo_pesos = [&montos, &montoDelServicio](const QDate& fecha) {
      const auto guardado = montos.constFind(fecha);
      if (guardado != montos.constEnd()) return *guardado;
      const double monto = montoDelServicio(fecha);
      if (monto != 0) montos.insert(fecha, monto);
      return monto;
    };
  // Whatever happens, no PDF of this pass is left behind it, and the amount
  // is asked of the service again after it.
  struct Cierre {
    TPasadaEnvio& p;
    TServiciosXmlEFactura& xml;
    const std::function<double(const QDate&)>& monto;
    ~Cierre() {
      xml.monto_minimo_pesos = monto;
      p.fPrograma.Tipos_Doc_DGI().Recuerdo(false);
      try {
        p.RecojoPdfs(true);
      } catch (const std::exception& e) {
        p.fPrograma.Log.agregoLogSiempre(TNivelLog::Error,
                                         QStringLiteral("Error al terminar los PDF: ") + QString::fromUtf8(e.what()));
      }
      if (!p.fReclamos.Fin())
        p.fPrograma.Log.agregoLogSiempre(TNivelLog::Error,
                                         QStringLiteral("No se pudieron quitar del registro los reclamos de los "
                                                        "archivos ya terminados: ") +
                                             p.fReclamos.Error());
      p.fPrograma.Sobre().PdfHilos = nullptr;
    }
  } cierre{*this, xml, montoDelServicio};
  // The catalogues do not change under a pass: each lookup is read once.
  fTasas.clear();
  fPrograma.Tipos_Doc_DGI().Recuerdo(true);
  if (fMotivoDetencion.isEmpty() && !fEnDuda.ResuelvoAusentes(fNota))
    fMotivoDetencion = QStringLiteral("no se pudo anotar en ") + fEnDuda.Ruta() +
                       QStringLiteral(" un documento en duda cuyo archivo ya no esta (") + fEnDuda.Error() +
                       QStringLiteral("); la nota de envios lo sigue nombrando");
  const auto uno = [&](const QString& ruta, const QString& nombre, const std::function<TDestino()>& camino) {
    sobre.Origen = nombre;
    sobre.PdfEncolados = 0;
    fDuda = fNota.Busco(ruta);
    fAnotado = fEnviado = false;
    fLeido = {};
    const TDestino destino = EnUnaTransaccion(nombre, camino);
    // Settled one way or another; a file that waits, or left as it was
    // taken, stays in the note as it stood before its turn.
    if (destino != TDestino::Queda && destino != TDestino::Ausente) {
      fNota.Quito(ruta);
    } else if (fAnotado && !fEnviado) {
      // Named, then not posted after all: the note says what it said before.
      if (!fDuda) fNota.Quito(ruta);
      else if (!fNota.Anoto(*fDuda))
        fPrograma.Log.agregoLogSiempre(TNivelLog::Error, QStringLiteral("No se pudo escribir la nota de envios ") +
                                                             fNota.Ruta() + QStringLiteral(": ") + fNota.Error());
    }
    fDuda.reset();
    if (sobre.PdfEncolados > 0)
      fEnCurso.push_back({ruta, destino, sobre.PdfEncolados, std::exchange(fLeido, {})});
    else
      Termino(ruta, destino, std::exchange(fLeido, {}));
    RecojoPdfs(false);
  };

  bool primero = true;
  // The program ends: the pass stops after the file in hand.
  bool interrupcionDicha = false;
  const auto interrumpida = [&] {
    if (!fInterrumpida) return false;
    if (!std::exchange(interrupcionDicha, true))
      fPrograma.agregoLog(TNivelLog::Aviso,
                          QStringLiteral("El envio se interrumpe porque el programa termina; los archivos que faltan "
                                         "quedan para el proximo envio"));
    return true;
  };
  for (const QString& ruta : Archivos_Entrada(dir_in, QStringLiteral("*.xml"), Propios())) {
    if (!fMotivoDetencion.isEmpty() || interrumpida() || !fPrograma.Base_Disponible()) break;
    if (Omito(ruta) || !Completo(ruta)) continue;
    const QString nombre = Nombre_Para_Log(QFileInfo(ruta).fileName());
    fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("Procesando archivo: ") + nombre);
    if (MuestroEstado) MuestroEstado(primero ? nombre : Nombre_Para_Log(ruta));
    primero = false;
    uno(ruta, nombre, [&] { return proceso_archivo_xml(ruta); });
  }
  for (const QString& ruta : Archivos_Entrada(dir_in, QStringLiteral("*.txt"), Propios())) {
    if (!fMotivoDetencion.isEmpty() || interrumpida() || !fPrograma.Base_Disponible()) break;
    if (Omito(ruta) || !Completo(ruta)) continue;
    const QString nombre = Nombre_Para_Log(QFileInfo(ruta).fileName());
    fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("Procesando archivo: ") + nombre);
    if (MuestroEstado) MuestroEstado(QStringLiteral("Procesando archivo: ") + nombre);
    uno(ruta, nombre, [&] { return proceso_archivo_txt(ruta); });
  }
  RecojoPdfs(true);

  // Said once per pass, listing every document, so an operator sees it.
  if (!fPdfFaltantes.isEmpty())
    platform::dialogs().message(platform::DialogKind::Warning,
                                QStringLiteral("No se generaron los PDF de estos documentos, que quedaron "
                                               "autorizados y registrados:\r") +
                                    fPdfFaltantes.join(u'\r'));
  fEnDuda.Aviso();
  if (!fMotivoDetencion.isEmpty()) {
    QString texto = QStringLiteral("El envio se detuvo: ") + fMotivoDetencion +
                    QStringLiteral(". Los archivos que faltan quedan para el proximo envio");
    if (fEnDuda.Recuperados() && !fSinRecuperar)
      texto += QStringLiteral("; los datos de la autorizacion se guardaron en ") + QLatin1String(kArchivoRecuperacion);
    fPrograma.Log.agregoLogSiempre(TNivelLog::Error, texto);
    Mensaje_Error(texto);
  }
}

namespace {

// Whether another program holds a lock on the file that says it is writing
// it (an exclusive flock, or a POSIX write lock).
bool bloqueado_por_escritor(const QString& archivo) {
  const int fd = ::open(QFile::encodeName(archivo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // the read says what is wrong
  bool bloqueado = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!bloqueado) {
    ::flock(fd, LOCK_UN);
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    bloqueado = ::fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  }
  ::close(fd);
  return bloqueado;
}

}  // namespace

double TPasadaEnvio::Tasa(int indicador, const QDate& fecha) {
  const auto clave = qMakePair(indicador, fecha);
  if (const auto leida = fTasas.constFind(clave); leida != fTasas.constEnd()) return *leida;
  return *fTasas.insert(clave, fPrograma.Tasa(indicador, fecha));
}

bool TPasadaEnvio::Completo(const QString& archivo) {
  QFileInfo fi(archivo);
  if (bloqueado_por_escritor(archivo)) {
    fPrograma.agregoLog(TNivelLog::Aviso,
                        QStringLiteral("El archivo ") + Nombre_Para_Log(fi.fileName()) +
                            QStringLiteral(" esta bloqueado por quien lo escribe; queda para el proximo envio"));
    return false;
  }
  const auto marca = [&fi] {
    fi.refresh();
    return qMakePair(fi.size(), fi.lastModified().toMSecsSinceEpoch());
  };
  auto ahora = marca();
  const auto anterior = fVistos.value(archivo);
  fVistos.insert(archivo, ahora);
  // Not seen like this before: it is taken once it has stayed the same for
  // the settle time.
  const qint64 edad = QDateTime::currentMSecsSinceEpoch() - ahora.second;
  if (anterior != ahora && edad < AsentadoMs) {
    QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(AsentadoMs - edad, 0, AsentadoMs)));
    const auto despues = marca();
    fVistos.insert(archivo, despues);
    if (despues != ahora) {
      fPrograma.agregoLog(TNivelLog::Aviso,
                          QStringLiteral("El archivo ") + Nombre_Para_Log(fi.fileName()) +
                              QStringLiteral(" todavia se esta escribiendo; queda para el proximo envio"));
      return false;
    }
  }
  // A writer may pause longer than the settle time with the file open; it is
  // not done with it (a Windows writer would not even let us open it).
  const bool abierto = fAbiertos.held(archivo, AsentadoMs);
  if (!fOcultosDichos && fAbiertos.hiddenProcesses() > 0) {
    fOcultosDichos = true;
    fPrograma.agregoLog(TNivelLog::Aviso,
                        QStringLiteral("No se pueden ver los archivos que tienen abiertos los programas de otros "
                                       "usuarios: un archivo de entrada que otro usuario este escribiendo se toma "
                                       "cuando deja de cambiar"));
  }
  if (abierto)
    fPrograma.agregoLog(TNivelLog::Aviso,
                        QStringLiteral("El archivo ") + Nombre_Para_Log(fi.fileName()) +
                            QStringLiteral(" esta abierto por quien lo escribe; queda para el proximo envio"));
  return !abierto;
}

TDestino TPasadaEnvio::EnUnaTransaccion(const QString& nombre, const std::function<TDestino()>& ruta) {
  // Every statement would otherwise be a commit of its own, each waiting for
  // the disk (on a server also a round trip); one per document is enough. The
  // registration commits it as soon as the answer is stored (Confirmo),
  // before the PDF; what is left open afterwards (an envelope id) is
  // committed too, unless the registration failed.
  DBConn& base = fPrograma.Base;
  _ESobre& sobre = fPrograma.Sobre();
  fEnTransaccion = base.BeginTransaction();
  fRegistroFallido = false;
  fAutorizada.clear();
  sobre.Confirmo = [this, &base, &sobre, nombre] {
    if (!fEnTransaccion) return;
    fEnTransaccion = false;
    // The next envelope's id goes with this commit, so the next document
    // needs no commit of its own before its post. Not taking it costs only
    // that commit.
    if (fIdUsado) {
      try {
        sobre.Reservo_Id();
      } catch (const std::exception&) {
      }
    }
    const bool confirmado = base.EndTransaction();
    sobre.Reserva_Confirmada(confirmado);
    if (confirmado) return;
    const QString error = base.LastError();
    base.RollbackTransaction();
    throw ECfeError(QStringLiteral("No se pudo guardar en la base de datos lo hecho con ") + nombre +
                    QStringLiteral(": ") + error);
  };
  // An envelope id is committed as soon as it is taken: rolled back with a
  // failed registration, or lost with a stop after the post, it would be
  // taken again by the next envelope while the service already holds it.
  sobre.IdTomado = [this, &base, nombre] {
    if (!fEnTransaccion) return;
    if (base.EndTransaction()) {
      fEnTransaccion = base.BeginTransaction();
      return;
    }
    fEnTransaccion = false;
    const QString error = base.LastError();
    base.RollbackTransaction();
    throw ECfeError(QStringLiteral("No se pudo guardar en la base de datos el numero de sobre de ") + nombre +
                    QStringLiteral(": ") + error);
  };
  fIdUsado = false;
  TDestino destino = ruta();
  sobre.Confirmo = nullptr;
  sobre.IdTomado = nullptr;
  // Nothing more can be saved through a connection that went away; the id's
  // stamp then waits for the next registration.
  const bool perdida = base.Perdida();
  if (fEnTransaccion && perdida) {
    fEnTransaccion = false;
    base.RollbackTransaction();
  }
  if (fEnTransaccion) {
    fEnTransaccion = false;
    if (!fRegistroFallido) {
      // The stamp of an id taken for a document that was never registered.
      try {
        sobre.Escribo_Sello();
      } catch (const std::exception& e) {
        fPrograma.agregoLog(TNivelLog::Error, QString::fromUtf8(e.what()));
      }
    }
    if (fRegistroFallido) {
      base.RollbackTransaction();
    } else if (!base.EndTransaction()) {
      fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("No se pudo guardar en la base de datos lo hecho con ") +
                                                nombre + QStringLiteral(": ") + base.LastError());
      base.RollbackTransaction();
    }
  }
  // A refused registration took the id's stamp back with it, but the
  // envelope went out with that id: its stamp is written on its own.
  try {
    if (!perdida) sobre.Escribo_Sello();
  } catch (const std::exception& e) {
    fPrograma.Log.agregoLogSiempre(TNivelLog::Error, QString::fromUtf8(e.what()));
  }
  return destino;
}

bool TPasadaEnvio::Omito(const QString& archivo) {
  const QString nombre = Nombre_Para_Log(QFileInfo(archivo).fileName());
  if (fNoRenombrados.contains(archivo)) {
    fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("El archivo ") + nombre +
                                              QStringLiteral(" ya fue procesado y no se pudo renombrar; se omite"));
    return true;
  }
  const QFileInfo fi(archivo);
  if (!fi.exists() && !fi.isSymLink()) {
    Ausente(nombre);
    return true;
  }
  // A pipe or a device would block the read for ever.
  if (!fi.isFile()) {
    fPrograma.agregoLog(TNivelLog::Error,
                        QStringLiteral("El archivo ") + nombre + QStringLiteral(" no es un archivo comun; se omite"));
    return true;
  }
  return false;
}

void TPasadaEnvio::Termino(const QString& archivo, TDestino destino, const TLeido& leido) {
  // Its claim goes with it, unless the note still names its document.
  struct Suelto {
    TPasadaEnvio& p;
    const QString& archivo;
    ~Suelto() {
      if (!p.fNota.Busco(archivo)) p.fReclamos.Libero(archivo);
    }
  } suelto{*this, archivo};
  const QString nombre = Nombre_Para_Log(QFileInfo(archivo).fileName());
  if (destino == TDestino::Queda) {
    fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("El archivo queda para el proximo envio: ") + nombre);
    return;
  }
  fVistos.remove(archivo);  // done with: its name is free for a new file
  if (destino == TDestino::Ausente) return;
  // A producer that reuses names may have put another document under this
  // one while it was posted: that one was never read, and must not take
  // this one's outcome.
  if (leido.visto && !Sigue_Siendo(archivo, leido)) {
    const QString hecho = destino == TDestino::Procesado ? QStringLiteral("se proceso") : QStringLiteral("se aparto");
    if (!QFileInfo::exists(archivo) && !QFileInfo(archivo).isSymLink())
      fPrograma.Log.agregoLogSiempre(TNivelLog::Aviso, QStringLiteral("El archivo ") + nombre +
                                                           QStringLiteral(" ya no esta en la carpeta; lo que se leyo "
                                                                          "de el ") +
                                                           hecho + QStringLiteral(" y no queda nada que renombrar"));
    else
      fPrograma.Log.agregoLogSiempre(
          TNivelLog::Error, QStringLiteral("El archivo ") + nombre +
                                QStringLiteral(" cambio mientras se procesaba (otro programa lo reemplazo o lo "
                                               "reescribio): lo que se leyo de el ") +
                                hecho +
                                QStringLiteral("; el archivo no se renombra y queda para el proximo envio, que lo "
                                               "leera de nuevo"));
    return;
  }
  const QString extension = destino == TDestino::Procesado ? QStringLiteral(".pro") : QStringLiteral(".err");
  const QString nuevo = Renombro(archivo, extension);
  if (nuevo.isEmpty()) {
    fPrograma.agregoLog(TNivelLog::Error,
                        QStringLiteral("No se pudo renombrar el archivo ") + nombre + QStringLiteral(" a ") +
                            extension + QStringLiteral("; no se volvera a enviar mientras el programa siga abierto"));
    fNoRenombrados.insert(archivo);
    return;
  }
  // The new name is said only when it is not the one the file always took.
  const QFileInfo fi(archivo);
  const QString nuevoNombre = QFileInfo(nuevo).fileName();
  fPrograma.agregoLog(destino == TDestino::Procesado ? TNivelLog::Aviso : TNivelLog::Error,
                      QStringLiteral("Renombro archivo: ") + nombre +
                          (nuevoNombre == fi.completeBaseName() + QStringLiteral(".pro")
                               ? QString()
                               : QStringLiteral(" -> ") + Nombre_Para_Log(nuevoNombre)));
}

// ---- the service's answer ----

namespace {

// A post the service may have taken without an answer the pass could read.
const QString kQuedaEnDuda = QStringLiteral(
    "; el documento queda en duda y el archivo queda para el proximo envio, que consultara su estado en el "
    "servicio antes de enviarlo de nuevo");

}  // namespace

TRespuesta Clasifico_Respuesta(const QString& respuesta, QString* mensaje) {
  // Such an answer is no answer; its tree is never built.
  if (const QString motivo = Excede_Xml(respuesta); !motivo.isEmpty()) {
    if (mensaje) *mensaje = QStringLiteral("la respuesta del servicio ") + motivo;
    return TRespuesta::Ninguna;
  }
  QDomDocument xml;
  if (respuesta.trimmed().isEmpty() || !xml.setContent(respuesta)) return TRespuesta::Ninguna;
  const QDomElement raiz = xml.documentElement();
  if (!raiz.firstChildElement(QStringLiteral("Docs")).isNull()) return TRespuesta::Documentos;
  if (mensaje) *mensaje = Doy_Valor_Nodo_Str(raiz, QStringLiteral("ErrorMessage"));
  return _ESobre::Rechaza(raiz) ? TRespuesta::Rechazo : TRespuesta::SinDocumentos;
}

TDestino TPasadaEnvio::DestinoDeRespuesta(const QString& nombre, const QString& respuesta, bool leidaPorSobre) {
  QString mensaje;
  const _ESobre::TRespuestaLeida& leida = fPrograma.Sobre().UltimaRespuesta;
  TRespuesta clase;
  if (leidaPorSobre && leida.Leida) {
    // The same reading Clasifico_Respuesta makes, from what the envelope read.
    clase = leida.ConDocs ? TRespuesta::Documentos : (leida.Rechazo ? TRespuesta::Rechazo : TRespuesta::SinDocumentos);
    if (!leida.ConDocs) mensaje = leida.ErrorMessage;
  } else {
    clase = Clasifico_Respuesta(respuesta, &mensaje);
  }
  switch (clase) {
    case TRespuesta::Documentos:
      return TDestino::Procesado;
    case TRespuesta::Rechazo:
      if (fDuda) {
        if (const auto enDuda = EnDuda(nombre, QStringLiteral("el servicio lo rechaza ahora: ") + mensaje))
          return *enDuda;
      }
      fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("El servicio rechazo el documento de ") + nombre +
                                                QStringLiteral(": ") + mensaje);
      return TDestino::Apartado;
    case TRespuesta::SinDocumentos:
      if (fDuda) {
        const QString motivo = QStringLiteral("la respuesta del servicio ahora no trae documentos") +
                               (mensaje.isEmpty() ? QString() : QStringLiteral(": ") + mensaje);
        if (const auto enDuda = EnDuda(nombre, motivo)) return *enDuda;
      }
      fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("La respuesta del servicio no trae documentos para ") +
                                                nombre +
                                                (mensaje.isEmpty() ? QString() : QStringLiteral(": ") + mensaje));
      return TDestino::Apartado;
    case TRespuesta::Ninguna:
      break;
  }
  fPrograma.Log.agregoLogSiempre(
      TNivelLog::Error, QStringLiteral("El servicio no dio una respuesta legible para ") + nombre +
                            (mensaje.isEmpty() ? QString() : QStringLiteral(" (") + mensaje + u')') + kQuedaEnDuda);
  return TDestino::Queda;
}

TDestino TPasadaEnvio::FallaTrasAutorizar(const QString& nombre, const QString& respuesta, const QString& motivo_,
                                          bool detengo) {
  TLogPrincipal& log = fPrograma.Log;
  QString motivo = motivo_;
  // The connection went away between the answer and its registration: it
  // is registered on a new one when the database is back within a while.
  if (fPrograma.Base.Perdida()) {
    if (fPrograma.Base_Disponible(false, EsperaBaseMs)) {
      fEnTransaccion = fPrograma.Base.BeginTransaction();
      try {
        fPrograma.Sobre().proceso_respuesta(respuesta, false, true);
        log.agregoLogSiempre(TNivelLog::Aviso, QStringLiteral("El documento de ") + nombre +
                                                   QStringLiteral(" se registro con la nueva conexion"));
        InformoPdfNoGenerados(nombre);
        return RevisoRespuesta(nombre, TDestino::Procesado);
      } catch (const std::exception& e) {
        motivo += QStringLiteral("; con la nueva conexion: ") + QString::fromUtf8(e.what());
      }
    } else {
      motivo += QStringLiteral(" (no volvio la conexion con la base de datos)");
    }
  }
  fRegistroFallido = true;
  const bool recuperado = fEnDuda.Recupero(nombre, respuesta, motivo);
  log.agregoLogSiempre(TNivelLog::Error,
                       QStringLiteral("El servicio autorizo el documento de ") + nombre +
                           QStringLiteral(" pero no se pudo registrar: ") + motivo +
                           (recuperado ? QStringLiteral("; el archivo se aparta y no se volvera a enviar")
                                       : QStringLiteral("; tampoco se pudo escribir ") + fEnDuda.Ruta() +
                                             QStringLiteral(" (") + fEnDuda.Error() + u')'));
  for (const QString& a : Autorizaciones(respuesta))
    log.agregoLogSiempre(TNivelLog::Error, QStringLiteral("Autorizado: ") + a);
  if (!recuperado) {
    // Neither the register nor the recovery file holds it: the file stays
    // and the note (its slots written in place, so a full disk keeps them)
    // goes on naming the document, which the next pass takes as one in doubt.
    fMotivoDetencion = QStringLiteral("el servicio autorizo el documento de ") + nombre +
                       QStringLiteral(" pero sus datos no quedaron en la base de datos ni en ") +
                       QLatin1String(kArchivoRecuperacion) + QStringLiteral(" (") + motivo + QStringLiteral("; ") +
                       fEnDuda.Error() + QStringLiteral("): estan en el servicio, que lo tiene autorizado, y en ") +
                       QFileInfo(log.Archivo()).fileName() +
                       QStringLiteral(
                           " si se pudo escribir. El archivo queda en la carpeta de entrada y la nota de "
                           "envios lo sigue nombrando: cuando haya lugar en el disco se tratara como un "
                           "documento en duda");
    fSinRecuperar = true;
    return TDestino::Queda;
  }
  // What failed here (a full disk, a refused write) fails the next document
  // too: the pass stops before posting another one.
  if (detengo && fMotivoDetencion.isEmpty())
    fMotivoDetencion = QStringLiteral("no se pudo registrar ") + nombre + QStringLiteral(": ") + motivo;
  return TDestino::Apartado;
}

bool TPasadaEnvio::AnotoEnvio(const QString& archivo, const _EDocumento* doc, int idSobre, const QString& datos,
                              bool durable) {
  TNotaEnvio::TEntrada e = entradaDe(archivo, doc, idSobre);
  e.datos = datos;
  fAnotado = true;
  if (fNota.Anoto(e, durable)) return true;
  Detengo(QStringLiteral("no se pudo anotar el envio de ") + Nombre_Para_Log(QFileInfo(archivo).fileName()) +
          QStringLiteral(" en ") + fNota.Ruta() + QStringLiteral(": ") + fNota.Error());
  return false;
}

bool TPasadaEnvio::NotaDurable(const QString& archivo) {
  if (fNota.Durable()) return true;
  Detengo(QStringLiteral("no se pudo guardar en disco la nota del envio de ") +
          Nombre_Para_Log(QFileInfo(archivo).fileName()) + QStringLiteral(" (") + fNota.Ruta() +
          QStringLiteral("): ") + fNota.Error());
  return false;
}

void TPasadaEnvio::Detengo(const QString& motivo) {
  // Without the database: a new connection before the next file decides
  // whether the pass goes on.
  if (fPrograma.Base.Perdida()) {
    fPrograma.agregoLog(TNivelLog::Aviso, motivo + QStringLiteral("; el archivo queda para el proximo envio"));
    return;
  }
  fPrograma.Log.agregoLogSiempre(TNivelLog::Error, motivo + QStringLiteral("; el archivo queda para el proximo envio"));
  if (fMotivoDetencion.isEmpty()) fMotivoDetencion = motivo;
}

std::optional<TDestino> TPasadaEnvio::Reclamo(const QString& archivo, const QString& nombre, const _EDocumento* doc,
                                              int idSobre) {
  _ESobre& sobre = fPrograma.Sobre();
  const TReclamos::TResultado r = fReclamos.Reclamo(archivo, fLeido.bytes, entradaDe(archivo, doc, idSobre), [&sobre] {
    if (sobre.IdTomado) sobre.IdTomado();
  });
  switch (r.estado) {
    case TReclamos::TEstado::Propio: break;
    case TReclamos::TEstado::Ajeno: fPrograma.agregoLog(TNivelLog::Aviso, r.texto); return TDestino::Queda;
    case TReclamos::TEstado::Fallo:
      // A claim lost with the connection says so as any other step does.
      if (fPrograma.Base.Perdida())
        return Apartado(nombre, QStringLiteral("no se pudo reclamar el documento antes de enviarlo: ") + r.texto, false);
      Detengo(QStringLiteral("no se pudo reclamar en la base de datos el documento de ") + nombre +
              QStringLiteral(" antes de enviarlo: ") + r.texto);
      return TDestino::Queda;
  }
  if (r.duda && !fDuda) {
    // Named in this program's note, as a stopped copy's note is adopted:
    // the doubt outlives this pass until it is settled.
    fDuda = r.duda;
    if (!fNota.Anoto(*fDuda)) {
      Detengo(QStringLiteral("no se pudo anotar en ") + fNota.Ruta() + QStringLiteral(" el documento en duda de ") +
              nombre + QStringLiteral(": ") + fNota.Error());
      return TDestino::Queda;
    }
  }
  // A program that was done with the file before this one claimed it gave
  // it its final name.
  if (fLeido.visto && !Sigue_Siendo(archivo, fLeido, false))
    return QFileInfo::exists(archivo) ? TDestino::Queda : Ausente(nombre);
  return std::nullopt;
}

std::optional<TDestino> TPasadaEnvio::EnDuda(const QString& nombre, const QString& motivo) {
  switch (fEnDuda.Rechazado(nombre, *fDuda, motivo)) {
    case TDestinoDuda::Rechazo:
    case TDestinoDuda::Envio: return std::nullopt;
    case TDestinoDuda::Listado: return TDestino::Apartado;
    case TDestinoDuda::SinListar: break;
  }
  // Neither the register nor the recovery file holds what may be an
  // authorisation: the file and the note keep it for the next pass.
  Detengo(QStringLiteral("no se pudo anotar en ") + fEnDuda.Ruta() + QStringLiteral(" el documento en duda de ") +
          nombre + QStringLiteral(" (") + fEnDuda.Error() + QStringLiteral("); la nota de envios lo sigue nombrando"));
  return TDestino::Queda;
}

std::optional<TDestino> TPasadaEnvio::DecidoDuda(const QString& nombre, const std::function<QString()>& cfe) {
  if (!fDuda) return std::nullopt;
  // A note of an earlier version did not keep the issuer's RUT: the one the
  // file's CFE carries is the one it was posted with.
  if (fDuda->rut.isEmpty() && fPrograma.Sobre().Count() == 1) fDuda->rut = fPrograma.Sobre().get_item(0).Rut_Emisor;
  // Registered after all (a stop between the commit and the note): the
  // register settles it as for any file.
  if (fDuda->numero > 0 && fPrograma.Sobre().Autorizado(fDuda->tipo, fDuda->serie, fDuda->numero)) return std::nullopt;
  switch (fEnDuda.Decido(nombre, *fDuda, cfe)) {
    case TDestinoDuda::Envio: return std::nullopt;
    case TDestinoDuda::Rechazo:
    case TDestinoDuda::Listado: return TDestino::Apartado;
    case TDestinoDuda::SinListar: break;
  }
  Detengo(QStringLiteral("no se pudo anotar en ") + fEnDuda.Ruta() + QStringLiteral(" el documento en duda de ") +
          nombre + QStringLiteral(" (") + fEnDuda.Error() + QStringLiteral("); la nota de envios lo sigue nombrando"));
  return TDestino::Queda;
}

void TPasadaEnvio::InformoPdfNoGenerados(const QString& nombre) {
  for (const QString& pdf : fPrograma.Sobre().PdfNoGenerados) InformoPdfNoGenerado(nombre, pdf);
}

void TPasadaEnvio::InformoPdfNoGenerado(const QString& nombre, const QString& pdf) {
  fPrograma.Log.agregoLogSiempre(TNivelLog::Error, QStringLiteral("No se genero el PDF ") + pdf +
                                                       QStringLiteral(" en ") + fPrograma.Sobre().DirPdf +
                                                       QStringLiteral(" para ") + nombre +
                                                       QStringLiteral("; el documento quedo autorizado y registrado"));
  fPdfFaltantes << pdf + QStringLiteral(" (") + nombre + u')';
}

void TPasadaEnvio::RecojoPdfs(bool esperar) {
  _ESobre& sobre = fPrograma.Sobre();
  sobre.Recojo_Pdfs(esperar);
  const QList<TPdfTerminado> terminados = std::exchange(sobre.PdfTerminados, {});
  // What a renderer said on its way (the engine's notes) reaches the log
  // before its PDF is reported.
  if (!terminados.isEmpty() && QCoreApplication::instance())
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  for (const TPdfTerminado& t : terminados) {
    if (t.Escrito) {
      fPrograma.agregoLog(TNivelLog::Aviso,
                          QStringLiteral("PDF generado: ") + t.Nombre + QStringLiteral(" (") + t.Origen + u')');
    } else {
      if (!t.Error.isEmpty())
        fPrograma.Log.agregoLogSiempre(TNivelLog::Error, t.Origen + QStringLiteral(": No se genero el PDF ") +
                                                             t.Nombre + QStringLiteral(": ") + t.Error);
      InformoPdfNoGenerado(t.Origen, t.Nombre);
    }
    for (const QString& aviso : t.Avisos)
      fPrograma.Log.agregoLogSiempre(TNivelLog::Error, t.Origen + QStringLiteral(": ") + aviso);
    // Results come back in the order the files handed their PDFs in.
    if (!fEnCurso.empty() && --fEnCurso.front().faltan == 0) {
      const TEnCurso hecho = fEnCurso.front();
      fEnCurso.pop_front();
      Termino(hecho.ruta, hecho.destino, hecho.leido);
    }
  }
}

TDestino TPasadaEnvio::RevisoRespuesta(const QString& nombre, TDestino destino) {
  _ESobre& sobre = fPrograma.Sobre();
  for (const QString& aviso : sobre.Avisos)
    fPrograma.Log.agregoLogSiempre(TNivelLog::Error, nombre + QStringLiteral(": ") + aviso);
  if (destino == TDestino::Procesado && (!sobre.SinCae.isEmpty() || !sobre.SinNumero.isEmpty())) return SinCae(nombre);
  if (destino != TDestino::Procesado || sobre.NoRespondidos.isEmpty()) return destino;
  fPrograma.Log.agregoLogSiempre(
      TNivelLog::Error, QStringLiteral("La respuesta del servicio no nombra el documento de ") + nombre +
                            QStringLiteral(" (") + sobre.NoRespondidos.join(QStringLiteral(", ")) +
                            QStringLiteral("); trajo: ") +
                            (sobre.EntradasAjenas.isEmpty() ? QStringLiteral("ningun documento")
                                                            : sobre.EntradasAjenas.join(QStringLiteral(", "))) +
                            QStringLiteral("; el archivo queda para el proximo envio"));
  return TDestino::Queda;
}

TDestino TPasadaEnvio::SinCae(const QString& nombre) {
  const _ESobre& sobre = fPrograma.Sobre();
  const struct {
    const QStringList& lineas;
    const char* falta;
    bool (TEnDuda::*listo)(const QString&, const QString&, const QStringList&);
  } faltas[] = {{sobre.SinNumero, "sin un numero de documento valido", &TEnDuda::SinNumero},
                {sobre.SinCae, "sin datos de CAE validos", &TEnDuda::SinCae}};
  for (const auto& f : faltas) {
    if (f.lineas.isEmpty()) continue;
    const QString motivo = QStringLiteral("el servicio lo autorizo ") + QLatin1String(f.falta);
    if (!(fEnDuda.*f.listo)(nombre, motivo, f.lineas)) {
      // Nothing holds what the service gave: the file stays and the note
      // keeps naming the document, which the next pass takes as in doubt.
      Detengo(QStringLiteral("no se pudo anotar en ") + fEnDuda.Ruta() + QStringLiteral(" el documento de ") + nombre +
              QStringLiteral(", que ") + motivo + QStringLiteral(" (") + fEnDuda.Error() +
              QStringLiteral("); la nota de envios lo sigue nombrando"));
      return TDestino::Queda;
    }
    fPrograma.Log.agregoLogSiempre(
        TNivelLog::Error, QStringLiteral("El servicio autorizo el documento de ") + nombre + u' ' +
                              QLatin1String(f.falta) + QStringLiteral(" (") + f.lineas.join(QStringLiteral("; ")) +
                              QStringLiteral("): no se registra ni se imprime; se anoto en ") +
                              QLatin1String(kArchivoRecuperacion) + QStringLiteral(" y el archivo se aparta"));
  }
  return TDestino::Apartado;
}

TDestino TPasadaEnvio::YaAutorizado(const QString& nombre, _EDocumento& doc, const QString& huella, bool muestro,
                                    const std::function<QString()>& huellaAnterior) {
  _ESobre& sobre = fPrograma.Sobre();
  if (doc.Numero <= 0 || !sobre.Autorizado(doc.TipoCFE, doc.Serie, doc.Numero)) {
    sobre.Huella_Enviada(doc, huella);
    return TDestino::Queda;
  }
  const QString registrado = QStringLiteral("El documento de ") + nombre + QStringLiteral(" (") +
                             Describo_Documento(doc.TipoCFE, doc.Serie, doc.Numero) +
                             QStringLiteral(") ya esta autorizado en el registro");
  // Printed again only when it is the document the service authorised: the
  // stored answer must never go under another receiver or other amounts.
  const QString registrada = sobre.Huella_Registrada(doc.TipoCFE, doc.Serie, doc.Numero);
  if (registrada != huella && (registrada.isEmpty() || !huellaAnterior || registrada != huellaAnterior())) {
    const QString porQue =
        registrada.isEmpty() ? QStringLiteral(
                                   " desde antes de que se guardara lo que se envio, y no se puede "
                                   "comprobar que este archivo sea el mismo documento")
                             : QStringLiteral(" con otros datos (receptor, fecha, montos, lineas o lo que se imprime)");
    return Apartado(nombre,
                    registrado + porQue + QStringLiteral(": no se envia ni se imprime y el PDF ") +
                        _ESobre::doy_nombre_pdf(doc) + QStringLiteral(" queda como estaba"),
                    muestro);
  }
  fPrograma.agregoLog(TNivelLog::Error, registrado + QStringLiteral("; no se envia de nuevo"));
  sobre.Reimprimo_Registrado(doc, true);
  for (const QString& aviso : sobre.Avisos)
    fPrograma.Log.agregoLogSiempre(TNivelLog::Error, nombre + QStringLiteral(": ") + aviso);
  InformoPdfNoGenerados(nombre);
  return TDestino::Procesado;
}

TDestino TPasadaEnvio::Ausente(const QString& nombre) {
  fPrograma.agregoLog(TNivelLog::Aviso,
                      QStringLiteral("El archivo ") + nombre + QStringLiteral(" ya no esta en la carpeta; se omite"));
  return TDestino::Ausente;
}

TDestino TPasadaEnvio::Apartado(const QString& nombre, const QString& motivo, bool muestro) {
  // What failed once the database went away says nothing of the document.
  if (fPrograma.Base.Perdida()) {
    fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("No se termino ") + nombre +
                                              QStringLiteral(" porque se perdio la conexion con la base de datos: ") +
                                              motivo);
    return TDestino::Queda;
  }
  fPrograma.agregoLog(TNivelLog::Error,
                      QStringLiteral("Error en el archivo ") + nombre + QStringLiteral(": ") + motivo);
  if (muestro) Mensaje_Error(motivo);
  return TDestino::Apartado;
}

// ---- the XML road ----

namespace {

QString textoXml(const QDomNode& n) {
  QString s;
  QTextStream ts(&s);
  n.save(ts, -1);
  return s;
}

}  // namespace

namespace {

// The number of the CFE as written: a document number beyond the register's
// range is refused, never clamped onto another document's row.
QString numero_fuera_de_rango(const QDomNode& cfe) {
  QDomElement tipo = cfe.firstChildElement();
  const QDomElement id = tipo.firstChildElement(QStringLiteral("Encabezado")).firstChildElement(QStringLiteral("IdDoc"));
  QDomElement nro;
  for (QDomElement e = id.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.tagName().section(u':', -1) == QLatin1String("Nro")) nro = e;
  if (nro.isNull()) return {};
  bool ok = false;
  const qlonglong n = nro.text().trimmed().toLongLong(&ok);
  if (nro.text().trimmed().isEmpty() || (ok && n >= 0 && n <= std::numeric_limits<int>::max())) return {};
  return QStringLiteral("Error: Numero de documento fuera de rango: ") + nro.text().trimmed().left(40);
}

}  // namespace

TDestino TPasadaEnvio::proceso_archivo_xml(const QString& archivo) {
  const QString nombre = Nombre_Para_Log(QFileInfo(archivo).fileName());
  QString& autorizada = fAutorizada;
  autorizada.clear();
  try {
    QString noEsTexto;
    const std::optional<QString> leidoComoTexto = Texto_Archivo_Xml(Leo_Entrada(archivo, fLeido), &noEsTexto);
    if (!leidoComoTexto) return Apartado(nombre, QStringLiteral("Error: El archivo ") + noEsTexto, false);
    const QString texto = platform::splitLines(*leidoComoTexto).join(u'\n');
    // Checked before any tree is built: this very text is parsed.
    if (const QString motivo = Excede_Xml(texto); !motivo.isEmpty())
      return Apartado(nombre, QStringLiteral("Error: El XML ") + motivo, false);
    QDomDocument xml;
    QString error;
    int linea = 0, columna = 0;
    if (!xml.setContent(texto, &error, &linea, &columna)) {
      // The file is complete (it stayed the same): it will never parse.
      fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("El archivo ") + nombre +
                                                QStringLiteral(" no es un XML valido (") + error +
                                                QStringLiteral(", linea %1, columna %2)").arg(linea).arg(columna));
      return Apartado(nombre, QStringLiteral("Error: XML no valido: ") + error +
                                  QStringLiteral(" (linea %1, columna %2)").arg(linea).arg(columna),
                      false);
    }
    const QString codificacion = Codificacion_Declarada(texto);
    const QDomElement raiz = xml.documentElement();
    // Only a CFE goes, as the file writes it: nothing else of the file
    // leaves the machine.
    const TCfeDeEntrada leido = Cfe_De_Entrada(texto);
    if (!leido.Error.isEmpty()) return Apartado(nombre, QStringLiteral("Error: ") + leido.Error, false);
    if (leido.Cantidad > 1)
      return Apartado(
          nombre, QStringLiteral("Error: El archivo contiene %1 CFE; se envia un CFE por archivo").arg(leido.Cantidad),
          false);
    if (leido.Cfe.isEmpty())
      return Apartado(nombre,
                      QStringLiteral("Error: El archivo no contiene un CFE (ni su raiz ") +
                          Nombre_Para_Log(raiz.tagName()) +
                          QStringLiteral(" ni un elemento dentro de ella se llama CFE); no se envia"),
                      false);
    QDomElement nodoCfe = raiz;
    if (!leido.EsRaiz)
      for (QDomElement e = raiz.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (UpperAscii(Quito_Prefijo(e.tagName())) == QLatin1String("CFE")) nodoCfe = e;
    // What goes before the element: the file's encoding named for a CFE
    // taken out of its envelope; for a bare CFE, UTF-8 unless named.
    QString declaracion, uuid, adenda;
    if (!leido.EsRaiz) {
      fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("Viene con CFE"));
      uuid = Doy_Valor_Nodo_Str(raiz, QStringLiteral("UUID"));
      adenda = Doy_Valor_Nodo_Str(raiz, QStringLiteral("Adenda"));
      if (!codificacion.isEmpty())
        declaracion = QStringLiteral("<?xml version=\"1.0\" encoding=\"") + codificacion + QStringLiteral("\"?>");
    } else if (codificacion.isEmpty()) {
      declaracion = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    const QString cfe = declaracion + leido.Cfe;
    const QString fuera = numero_fuera_de_rango(nodoCfe);
    if (!fuera.isEmpty()) return Apartado(nombre, fuera, false);
    // Posted, it would be registered and printed as another amount.
    if (const QString monto = Monto_Fuera_De_Rango(nodoCfe); !monto.isEmpty()) return Apartado(nombre, monto, false);

    // The document as sent, read before posting so the register can say
    // whether the service already authorised it.
    _ESobre& sobre = fPrograma.Sobre();
    sobre.Clear();
    QDomDocument enviado;
    // Said once the service answered, where the road has always said it.
    const bool activado = enviado.setContent(cfe);
    const auto digoXml = [&] {
      if (activado)
        fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("XML correcto"));
      else
        fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("Error al activar el XML"));
    };
    sobre.Add_CFE(QString(), enviado.documentElement());
    const QString huella = Huella_Cfe(cfe, adenda);
    if (const auto destino = Reclamo(archivo, nombre, sobre.Count() == 1 ? &sobre.get_item(0) : nullptr, 0))
      return *destino;
    if (sobre.Count() == 1) {
      sobre.get_item(0).Adenda.add_adenda(adenda);
      // The digest earlier versions stored: over the element as the tree
      // wrote it back, whose attribute order differs from one process to
      // the next. It still shows the same document where it matches.
      const auto comoElArbol = [&] { return Huella_Cfe(declaracion + textoXml(nodoCfe), adenda); };
      const TDestino ya = YaAutorizado(nombre, sobre.get_item(0), huella, false, comoElArbol);
      if (ya != TDestino::Queda) return ya;
    }

    if (const auto duda = DecidoDuda(nombre, [&cfe] { return cfe; })) return *duda;

    // Nothing goes out that could not be registered: with the register
    // locked by another process the document waits, as on the text road.
    const auto registroBloqueado = [&] {
      if (fEnTransaccion) return false;
      Detengo(QStringLiteral("no se puede escribir en la base de datos (") + fPrograma.Base.LastError() +
              QStringLiteral("): no se envia ") + nombre);
      return true;
    };
    if (registroBloqueado()) return TDestino::Queda;
    // An envelope id goes with one document: the service answers it again
    // with what it answered the first time, whatever comes under it.
    if (!uuid.isEmpty()) {
      if (uuid.size() > kMaxLargoUuid)
        return Apartado(nombre, QStringLiteral("Error: El UUID tiene mas de %1 caracteres").arg(kMaxLargoUuid), false);
      const _EDocumento* doc = sobre.Count() == 1 ? &sobre.get_item(0) : nullptr;
      if (const std::optional<TUsoUuid> uso = sobre.Uuid_Usado(uuid)) {
        if (uso->huella != huella)
          return Apartado(nombre,
                          QStringLiteral("El UUID ") + Nombre_Para_Log(uuid) +
                              QStringLiteral(" ya se uso para otro documento (") +
                              Describo_Documento(uso->tipo, uso->serie, uso->numero) +
                              QStringLiteral("); un UUID va con un solo documento: no se envia"),
                          false);
      } else {
        // Durable before the post, as an envelope id.
        try {
          sobre.Anoto_Uuid(
              uuid, {doc ? doc->TipoCFE : QString(), doc ? doc->Serie : QString(), doc ? doc->Numero : 0, huella});
          if (sobre.IdTomado) sobre.IdTomado();
        } catch (const std::exception& e) {
          Detengo(QStringLiteral("no se pudo guardar en la base de datos el UUID de ") + nombre + QStringLiteral(": ") +
                  QString::fromUtf8(e.what()));
          return TDestino::Queda;
        }
        if (registroBloqueado()) return TDestino::Queda;
      }
    }

    if (!AnotoEnvio(archivo, sobre.Count() == 1 ? &sobre.get_item(0) : nullptr, 0, Datos_Cfe(cfe)) ||
        !NotaDurable(archivo))
      return TDestino::Queda;
    fEnviado = true;
    fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("Envío archivo") + Nombre_Para_Log(archivo));
    QString respuesta;
    try {
      respuesta = fPrograma.Servicio().EnvioCFE(cfe, uuid, adenda);
      fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("Documento enviado"));
    } catch (const std::exception& e) {
      // No connection was made: the document never left.
      if (const auto* h = dynamic_cast<const http::HttpError*>(&e); h && h->notSent()) fEnviado = false;
      fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("Error al realizar el envio: ") +
                                                QString::fromUtf8(e.what()) + (fEnviado ? kQuedaEnDuda : QString()));
      digoXml();
      return TDestino::Queda;  // no answer: nothing was done with it
    }
    if (QFileInfo::exists(QStringLiteral("ws.dat")))
      platform::writeTextLinesAnsi(QStringLiteral("respuesta.txt"), {respuesta});
    digoXml();

    const TDestino destino = DestinoDeRespuesta(nombre, respuesta);
    if (destino == TDestino::Queda) return destino;
    if (destino == TDestino::Procesado) autorizada = respuesta;

    if (sobre.Count() == 0) {
      const QString motivo = QStringLiteral("el archivo no contiene un CFE");
      return autorizada.isEmpty() ? Apartado(nombre, motivo, false)
                                  : FallaTrasAutorizar(nombre, autorizada, motivo, false);
    }
    fPrograma.agregoLog(TNivelLog::Aviso, QStringLiteral("Proceso respuesta"));
    sobre.proceso_respuesta(respuesta, false, true);
    InformoPdfNoGenerados(nombre);
    return RevisoRespuesta(nombre, destino);
  } catch (const std::exception& e) {
    const QString motivo = QString::fromUtf8(e.what());
    if (!autorizada.isEmpty()) return FallaTrasAutorizar(nombre, autorizada, motivo);
    return QFileInfo::exists(archivo) ? Apartado(nombre, motivo, false) : Ausente(nombre);
  }
}

// ---- the text-record road ----

TDestino TPasadaEnvio::proceso_archivo_txt(const QString& archivo) {
  const QString nombre = Nombre_Para_Log(QFileInfo(archivo).fileName());
  _ESobre& sobre = fPrograma.Sobre();
  QStringList l;
  try {
    const QStringList lineas = platform::splitLines(platform::decodeText(Leo_Entrada(archivo, fLeido)));
    if (lineas.size() > kMaxLineasArchivo)
      return Apartado(nombre, QStringLiteral("Error: El archivo supera las %1 lineas").arg(kMaxLineasArchivo), true);
    sobre.Clear();
    _EDocumento& doc = sobre.add();
    doc.inicializo();
    TLectorTexto lector(doc, [&sobre](const QString& rut) { sobre.Rut_Emisor = rut; });
    if (const TResultadoCfe leido = lector.cargo_registros(lineas); !leido.ok())
      return Apartado(nombre, leido.mensaje, true);
    const auto cfeEnDuda = [&]() -> QString {
      doc.Tasa_basica_iva = Fixed4::fromDouble(Tasa(3, doc.fecha));
      doc.Tasa_minima_iva = Fixed4::fromDouble(Tasa(2, doc.fecha));
      const TResultadoCfe escrito = doc.Escribo_CFE(nullptr, false, false, true, sobre.ServiciosXml);
      return escrito.ok() ? escrito.texto : QString();
    };
    if (const auto destino = Reclamo(archivo, nombre, &doc, sobre.Id_Previsto())) return *destino;
    if (const auto duda = DecidoDuda(nombre, cfeEnDuda)) return *duda;
    // Named in the note as soon as the document is known: the disk's wait
    // runs beside the writing of its CFE.
    const int idPrevisto = sobre.Id_Previsto();
    if (!AnotoEnvio(archivo, &doc, idPrevisto)) return TDestino::Queda;
    // The rates in force on the issue date, whatever a T record said.
    doc.Tasa_basica_iva = Fixed4::fromDouble(Tasa(3, doc.fecha));
    doc.Tasa_minima_iva = Fixed4::fromDouble(Tasa(2, doc.fecha));

    l << QStringLiteral("<EnvioCFE xmlns=\"") + QLatin1String(kNamespaceCfe) + QStringLiteral("\" version=\"1.0\">");
    try {
      l << sobre.Xml_Caratula(nullptr, 0, false);
    } catch (const std::exception& e) {
      // No envelope id to be had: not the document's fault, and the next
      // one would fail alike.
      Detengo(QString::fromUtf8(e.what()));
      return TDestino::Queda;
    }
    fIdUsado = true;
    if (sobre.id != idPrevisto && !AnotoEnvio(archivo, &doc, sobre.id)) return TDestino::Queda;
    const TResultadoCfe cfe = doc.Escribo_CFE(nullptr, false, false, true, sobre.ServiciosXml);
    switch (cfe.error) {
      case TErrorCfe::Ninguno: break;
      case TErrorCfe::MontoMinimo:
        // The service did not give the amount: it is not the document's fault.
        fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("No se pudo armar ") + nombre + QStringLiteral(": ") +
                                                  cfe.mensaje +
                                                  QStringLiteral("; el archivo queda para el proximo envio"));
        return TDestino::Queda;
      case TErrorCfe::Rechazado: return Apartado(nombre, cfe.mensaje, true);
    }
    if (const TDestino ya = YaAutorizado(nombre, doc, Huella_Cfe(cfe.texto, {}, Impreso_Aparte(doc)), true);
        ya != TDestino::Queda)
      return ya;
    // The note names the document as its CFE goes out, with what tells it
    // apart should its file leave. Only what the writer changed (its kind)
    // must be durable before the post; the rest is made durable beside it.
    const std::optional<TNotaEnvio::TEntrada> anotada = fNota.Busco(archivo);
    const bool mismo = anotada && anotada->tipo == doc.TipoCFE && anotada->serie == doc.Serie &&
                       anotada->numero == doc.Numero && anotada->rut == doc.Rut_Emisor;
    if (!AnotoEnvio(archivo, &doc, sobre.id, Datos_Cfe(cfe.texto), !mismo)) return TDestino::Queda;
    l << cfe.texto << QStringLiteral("</EnvioCFE>");
    l.prepend(QStringLiteral("<?xml version = \"1.0\" encoding = \"utf-8\"?>"));
    const QDir depuracion(Doy_Dir_Temp());
    if (depuracion.exists(QStringLiteral("ws.dat")))
      _ESobre::SalvarUTF(l, depuracion.filePath(QStringLiteral("envio.xml")));
  } catch (const std::exception& e) {
    if (!QFileInfo::exists(archivo)) return Ausente(nombre);
    return Apartado(nombre, QString::fromUtf8(e.what()), true);
  }

  // What the file's outcome is judged on when something raises: the answer
  // once one came, the envelope text before that.
  QStringList leido = l;
  if (!NotaDurable(archivo)) return TDestino::Queda;
  fEnviado = true;
  try {
    const TResultadoEnvio r = sobre.Envio(l);
    // Not posted after all (the debug question answered No, or no connection).
    if (r.Estado == TEstadoEnvio::Cancelado || r.Estado == TEstadoEnvio::SinConexion) fEnviado = false;
    if (r.Estado != TEstadoEnvio::Respondido) {
      fPrograma.agregoLog(TNivelLog::Error, QStringLiteral("El envio de ") + nombre +
                                                (fEnviado ? QStringLiteral(" no se completo") + kQuedaEnDuda
                                                          : QStringLiteral(" no se completo; el archivo queda "
                                                                           "para el proximo envio")));
      return TDestino::Queda;
    }
    leido = r.Lineas();
    if (!r.ErrorDepuracion.isEmpty()) throw ECfeError(r.ErrorDepuracion);
    if (!r.ErrorLectura.isEmpty()) throw ECfeError(r.ErrorLectura);
    if (r.Procesar) sobre.proceso_respuesta(r.Respuesta, false, true);
    const QString respuesta = leido.join(u'\n');
    const TDestino destino = DestinoDeRespuesta(nombre, respuesta, true);
    if (destino == TDestino::Procesado) {
      fAutorizada = respuesta;
      InformoPdfNoGenerados(nombre);
    }
    return RevisoRespuesta(nombre, destino);
  } catch (const std::exception& e) {
    const QString respuesta = leido.join(u'\n');
    const TRespuesta clase = Clasifico_Respuesta(respuesta, nullptr);
    const QString texto = QStringLiteral("Error : ") + QString::fromUtf8(e.what());
    // An answer that came but cannot be read may follow an authorisation:
    // the document is in doubt, and the note keeps naming it until the next
    // pass learns its state. Said as the road has always said it.
    if (clase == TRespuesta::Ninguna) {
      fPrograma.Log.agregoLogSiempre(TNivelLog::Error, QStringLiteral("Respuesta invalida del servicio para ") +
                                                           nombre + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                                                           kQuedaEnDuda);
      platform::dialogs().message(platform::DialogKind::Information, texto);
      return TDestino::Queda;
    }
    if (clase == TRespuesta::Documentos) return FallaTrasAutorizar(nombre, respuesta, QString::fromUtf8(e.what()));
    platform::dialogs().message(platform::DialogKind::Information, texto);
    fPrograma.agregoLog(TNivelLog::Error, nombre + QStringLiteral(": ") + texto);
    return TDestino::Apartado;
  }
}
