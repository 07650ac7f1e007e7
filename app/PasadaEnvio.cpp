#include "app/PasadaEnvio.h"

#include "app/Arranque.h"
#include "app/LectorTexto.h"
#include "cfe/cfe.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QDomDocument>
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

  // Nothing to scan is said, not passed over in silence.
  if (dir_in.trimmed().isEmpty())
    fPrograma.agregoLog(2, QStringLiteral("No fue configurado el directorio de entrada (IN)"));
  else if (!QFileInfo(dir_in).isDir())
    fPrograma.agregoLog(2, QStringLiteral("No se encontro el directorio de entrada: ") + dir_in);

  bool primero = true;
  for (const QString& ruta : Archivos_Entrada(dir_in, QStringLiteral("*.xml"))) {
    if (Omito(ruta)) continue;
    const QString nombre = QFileInfo(ruta).fileName();
    fPrograma.agregoLog(1, QStringLiteral("Procesando archivo: ") + nombre);
    if (MuestroEstado) MuestroEstado(primero ? nombre : ruta);
    primero = false;
    Termino(ruta, EnUnaTransaccion(nombre, [&] { return proceso_archivo_xml(ruta); }));
  }
  for (const QString& ruta : Archivos_Entrada(dir_in, QStringLiteral("*.txt"))) {
    if (Omito(ruta)) continue;
    const QString nombre = QFileInfo(ruta).fileName();
    fPrograma.agregoLog(1, QStringLiteral("Procesando archivo: ") + nombre);
    if (MuestroEstado) MuestroEstado(QStringLiteral("Procesando archivo: ") + nombre);
    Termino(ruta, EnUnaTransaccion(nombre, [&] { return proceso_archivo_txt(ruta); }));
  }
}

TDestino TPasadaEnvio::EnUnaTransaccion(const QString& nombre, const std::function<TDestino()>& ruta) {
  // On the file database every statement would otherwise be a commit of its
  // own, each waiting for the disk; one per document is enough. What was
  // written is committed whatever the road's outcome: the service's answer
  // for a document it authorised must not be rolled back.
  DBConn& base = fPrograma.Base;
  const bool agrupo = base.EsArchivo() && base.BeginTransaction();
  fAutorizada.clear();
  TDestino destino = ruta();
  if (agrupo && !base.EndTransaction()) {
    const QString error = base.LastError();
    fPrograma.agregoLog(2, QStringLiteral("No se pudo guardar en la base de datos lo hecho con ") + nombre +
                               QStringLiteral(": ") + error);
    base.RollbackTransaction();
    // The register lost what the service authorised: the log keeps it.
    if (destino == TDestino::Procesado)
      destino = fAutorizada.isEmpty() ? TDestino::Apartado
                                      : FallaTrasAutorizar(nombre, fAutorizada,
                                                           QStringLiteral("la base de datos no guardo: ") + error);
  }
  return destino;
}

bool TPasadaEnvio::Omito(const QString& archivo) {
  const QString nombre = QFileInfo(archivo).fileName();
  if (fNoRenombrados.contains(archivo)) {
    fPrograma.agregoLog(2, QStringLiteral("El archivo ") + nombre +
                               QStringLiteral(" ya fue procesado y no se pudo renombrar; se omite"));
    return true;
  }
  // A pipe or a device would block the read for ever.
  if (!QFileInfo(archivo).isFile()) {
    fPrograma.agregoLog(2, QStringLiteral("El archivo ") + nombre + QStringLiteral(" no es un archivo comun; se omite"));
    return true;
  }
  return false;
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
    fPrograma.agregoLog(2, QStringLiteral("No se pudo renombrar el archivo ") + nombre + QStringLiteral(" a ") +
                               extension + QStringLiteral("; no se volvera a enviar mientras el programa siga abierto"));
    fNoRenombrados.insert(archivo);
    return;
  }
  fPrograma.agregoLog(destino == TDestino::Procesado ? 1 : 2,
                      QStringLiteral("Renombro archivo: ") + nombre + QStringLiteral(" -> ") +
                          QFileInfo(nuevo).fileName());
}

// ---- the service's answer ----

TRespuesta Clasifico_Respuesta(const QString& respuesta, QString* mensaje) {
  QDomDocument xml;
  if (respuesta.trimmed().isEmpty() || !xml.setContent(respuesta)) return TRespuesta::Ninguna;
  const QDomElement raiz = xml.documentElement();
  if (!raiz.firstChildElement(QStringLiteral("Docs")).isNull()) return TRespuesta::Documentos;
  if (mensaje) *mensaje = Doy_Valor_Nodo_Str(raiz, QStringLiteral("ErrorMessage"));
  return Doy_Valor_Nodo_Int(raiz, QStringLiteral("ErrorCode")) != 0 ? TRespuesta::Rechazo
                                                                      : TRespuesta::SinDocumentos;
}

TDestino TPasadaEnvio::DestinoDeRespuesta(const QString& nombre, const QString& respuesta) {
  QString mensaje;
  switch (Clasifico_Respuesta(respuesta, &mensaje)) {
    case TRespuesta::Documentos:
      return TDestino::Procesado;
    case TRespuesta::Rechazo:
      fPrograma.agregoLog(2, QStringLiteral("El servicio rechazo el documento de ") + nombre + QStringLiteral(": ") +
                                 mensaje);
      return TDestino::Apartado;
    case TRespuesta::SinDocumentos:
      fPrograma.agregoLog(2, QStringLiteral("La respuesta del servicio no trae documentos para ") + nombre +
                                 (mensaje.isEmpty() ? QString() : QStringLiteral(": ") + mensaje));
      return TDestino::Apartado;
    case TRespuesta::Ninguna:
      break;
  }
  fPrograma.agregoLog(2, QStringLiteral("El servicio no respondio para ") + nombre +
                             QStringLiteral("; el archivo queda para el proximo envio"));
  return TDestino::Queda;
}

QStringList Autorizaciones(const QString& respuesta) {
  QDomDocument xml;
  if (!xml.setContent(respuesta)) return {};
  QStringList lineas;
  const QDomElement docs = xml.documentElement().firstChildElement(QStringLiteral("Docs"));
  for (QDomElement e = docs.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const auto v = [&e](const char* nombre) { return Doy_Valor_Nodo_Str(e, QLatin1String(nombre)); };
    lineas << QStringLiteral("tipo %1 serie %2 numero %3, codigo de seguridad %4, CAE %5 (%6 a %7, vence %8), %9")
                  .arg(v("TipoDoc"), v("SerieDoc"), v("NumeroDoc"), v("CodigoSeguridad"), v("CaeID"), v("CaeDesde"),
                       v("CaeHasta"), v("CaeVenc"), v("Link"));
  }
  return lineas;
}

TDestino TPasadaEnvio::FallaTrasAutorizar(const QString& nombre, const QString& respuesta, const QString& motivo) {
  TLogPrincipal& log = fPrograma.Log;
  log.agregoLogSiempre(2, QStringLiteral("El servicio autorizo el documento de ") + nombre +
                              QStringLiteral(" pero no se pudo registrar: ") + motivo +
                              QStringLiteral("; el archivo se aparta y no se volvera a enviar"));
  for (const QString& a : Autorizaciones(respuesta)) log.agregoLogSiempre(2, QStringLiteral("Autorizado: ") + a);
  return TDestino::Apartado;
}

void TPasadaEnvio::InformoPdfNoGenerados(const QString& nombre) {
  const _ESobre& sobre = fPrograma.Sobre();
  for (const QString& pdf : sobre.PdfNoGenerados)
    fPrograma.Log.agregoLogSiempre(2, QStringLiteral("No se genero el PDF ") + pdf + QStringLiteral(" en ") +
                                          sobre.DirPdf + QStringLiteral(" para ") + nombre +
                                          QStringLiteral("; el documento quedo autorizado y registrado"));
}

TDestino TPasadaEnvio::Apartado(const QString& nombre, const QString& motivo, bool muestro) {
  fPrograma.agregoLog(2, QStringLiteral("Error en el archivo ") + nombre + QStringLiteral(": ") + motivo);
  if (muestro) Mensaje_Error(motivo);
  return TDestino::Apartado;
}

// ---- the XML road ----

namespace {

// The encoding its declaration names, or an empty text.
QString codificacionDeclarada(const QString& texto) {
  static const QRegularExpression decl(
      QStringLiteral(R"(^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([^"']*)["'])"));
  const QRegularExpressionMatch m = decl.match(texto);
  return m.hasMatch() ? m.captured(1) : QString();
}

// An XML file's text: by its byte-order mark, else by the encoding its
// declaration names, else (or when the bytes do not fit that encoding) in
// the ANSI code page as the host system writes.
QString leoArchivoXml(const QString& archivo) {
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error(("No se pudo leer el archivo " + archivo + ": " + f.errorString()).toStdString());
  const QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    return platform::decodeText(bytes);
  const QString declarada = codificacionDeclarada(QString::fromLatin1(bytes.left(200)));
  if (!declarada.isEmpty()) {
    QStringDecoder dec(declarada.toLatin1().constData());
    if (dec.isValid()) {
      const QString texto = dec(bytes);
      if (!dec.hasError()) return texto;
    }
  }
  return platform::fromAnsi(bytes);
}

QString textoXml(const QDomNode& n) {
  QString s;
  QTextStream ts(&s);
  n.save(ts, -1);
  return s;
}

}  // namespace

TDestino TPasadaEnvio::proceso_archivo_xml(const QString& archivo) {
  const QString nombre = QFileInfo(archivo).fileName();
  QString& autorizada = fAutorizada;
  autorizada.clear();
  try {
    const QString texto = platform::splitLines(leoArchivoXml(archivo)).join(u'\n');
    QDomDocument xml;
    QString error;
    int linea = 0, columna = 0;
    if (!xml.setContent(texto, &error, &linea, &columna)) {
      // It may still be being written: it stays, and the log says why.
      fPrograma.agregoLog(2, QStringLiteral("El archivo ") + nombre + QStringLiteral(" no es un XML valido (") + error +
                                 QStringLiteral(", linea %1, columna %2); queda para el proximo envio")
                                     .arg(linea)
                                     .arg(columna));
      return TDestino::Queda;
    }
    const QString codificacion = codificacionDeclarada(texto);
    const QDomElement raiz = xml.documentElement();
    const QDomNode nodoCfe = Busco_Nodo(raiz, QStringLiteral("CFE"));
    QString cfe, uuid, adenda;
    if (!nodoCfe.isNull()) {
      cfe = textoXml(nodoCfe);
      fPrograma.agregoLog(1, QStringLiteral("Viene con CFE"));
      uuid = Doy_Valor_Nodo_Str(raiz, QStringLiteral("UUID"));
      adenda = Doy_Valor_Nodo_Str(raiz, QStringLiteral("Adenda"));
      if (!codificacion.isEmpty())
        cfe = QStringLiteral("<?xml version=\"1.0\" encoding=\"") + codificacion + QStringLiteral("\"?>") + cfe;
    } else {
      cfe = textoXml(raiz);
      if (codificacion.isEmpty()) cfe = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + cfe;
    }

    fPrograma.agregoLog(1, QStringLiteral("Envío archivo") + archivo);
    QString respuesta;
    try {
      respuesta = fPrograma.Servicio().EnvioCFE(cfe, uuid, adenda);
      fPrograma.agregoLog(1, QStringLiteral("Documento enviado"));
    } catch (const std::exception& e) {
      fPrograma.agregoLog(2, QStringLiteral("Error al realizar el envio: ") + QString::fromUtf8(e.what()));
      return TDestino::Queda;  // no answer: nothing was done with it
    }
    if (QFileInfo::exists(QStringLiteral("ws.dat")))
      platform::writeTextLinesAnsi(QStringLiteral("respuesta.txt"), {respuesta});

    const TDestino destino = DestinoDeRespuesta(nombre, respuesta);
    if (destino == TDestino::Queda) return destino;
    if (destino == TDestino::Procesado) autorizada = respuesta;

    _ESobre& sobre = fPrograma.Sobre();
    sobre.Clear();
    QDomDocument enviado;
    if (enviado.setContent(cfe)) fPrograma.agregoLog(1, QStringLiteral("XML correcto"));
    else fPrograma.agregoLog(2, QStringLiteral("Error al activar el XML"));
    sobre.Add_CFE(respuesta, enviado.documentElement());
    if (sobre.Count() == 0) {
      const QString motivo = QStringLiteral("el archivo no contiene un CFE");
      return autorizada.isEmpty() ? Apartado(nombre, motivo, false) : FallaTrasAutorizar(nombre, autorizada, motivo);
    }
    sobre.get_item(0).Adenda.add_adenda(adenda);
    fPrograma.agregoLog(1, QStringLiteral("Proceso respuesta"));
    sobre.proceso_respuesta(respuesta, false, true);
    InformoPdfNoGenerados(nombre);
    return destino;
  } catch (const std::exception& e) {
    const QString motivo = QString::fromUtf8(e.what());
    return autorizada.isEmpty() ? Apartado(nombre, motivo, false) : FallaTrasAutorizar(nombre, autorizada, motivo);
  }
}

// ---- the text-record road ----

TDestino TPasadaEnvio::proceso_archivo_txt(const QString& archivo) {
  const QString nombre = QFileInfo(archivo).fileName();
  _ESobre& sobre = fPrograma.Sobre();
  QStringList l;
  try {
    const QStringList lineas = platform::readTextLines(archivo);
    sobre.Clear();
    _EDocumento& doc = sobre.add();
    doc.inicializo();
    TLectorTexto lector(doc, [&sobre](const QString& rut) { sobre.Rut_Emisor = rut; });
    lector.cargo_registros(lineas);
    // The rates in force on the issue date, whatever a T record said.
    doc.Tasa_basica_iva = Fixed4::fromDouble(fPrograma.Tasa(3, doc.fecha));
    doc.Tasa_minima_iva = Fixed4::fromDouble(fPrograma.Tasa(2, doc.fecha));

    l << QStringLiteral("<EnvioCFE xmlns=\"") + QLatin1String(kNamespaceCfe) + QStringLiteral("\" version=\"1.0\">");
    l << sobre.Xml_Caratula(nullptr, 0, false);
    const QString cfe = doc.Xml_EFactura(nullptr, false, false, true);
    if (cfe == QLatin1String(kErrorMontoMinimo)) {
      // The service did not give the amount: it is not the document's fault.
      fPrograma.agregoLog(2, QStringLiteral("No se pudo armar ") + nombre + QStringLiteral(": ") + cfe +
                                 QStringLiteral("; el archivo queda para el proximo envio"));
      return TDestino::Queda;
    }
    if (cfe.startsWith(u'E')) return Apartado(nombre, cfe, true);
    l << cfe << QStringLiteral("</EnvioCFE>");
    l.prepend(QStringLiteral("<?xml version = \"1.0\" encoding = \"utf-8\"?>"));
    const QDir depuracion(Doy_Dir_Temp());
    if (depuracion.exists(QStringLiteral("ws.dat")))
      _ESobre::SalvarUTF(l, depuracion.filePath(QStringLiteral("envio.xml")));
  } catch (const std::exception& e) {
    return Apartado(nombre, QString::fromUtf8(e.what()), true);
  }

  try {
    const int r = sobre.SendFactura(l, false, true, true);
    if (r != _ESobre::kEnvioRespondido) {
      fPrograma.agregoLog(2, QStringLiteral("El envio de ") + nombre +
                                 QStringLiteral(" no se completo; el archivo queda para el proximo envio"));
      return TDestino::Queda;
    }
    const TDestino destino = DestinoDeRespuesta(nombre, l.join(u'\n'));
    if (destino == TDestino::Procesado) {
      fAutorizada = l.join(u'\n');
      InformoPdfNoGenerados(nombre);
    }
    return destino;
  } catch (const std::exception& e) {
    const QString respuesta = l.join(u'\n');
    const TRespuesta clase = Clasifico_Respuesta(respuesta, nullptr);
    // An answer that is not XML is no answer: the file stays.
    if (clase == TRespuesta::Ninguna) {
      fPrograma.agregoLog(2, QStringLiteral("Respuesta invalida del servicio para ") + nombre + QStringLiteral(": ") +
                                 QString::fromUtf8(e.what()) + QStringLiteral("; el archivo queda para el proximo envio"));
      return TDestino::Queda;
    }
    const QString texto = QStringLiteral("Error : ") + QString::fromUtf8(e.what());
    platform::dialogs().message(platform::DialogKind::Information, texto);
    if (clase == TRespuesta::Documentos) return FallaTrasAutorizar(nombre, respuesta, QString::fromUtf8(e.what()));
    fPrograma.agregoLog(2, nombre + QStringLiteral(": ") + texto);
    return TDestino::Apartado;
  }
}
