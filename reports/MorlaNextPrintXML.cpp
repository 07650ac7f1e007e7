#include "reports/MorlaNextPrintXML.h"

#include "common/Funciones.h"
#include "common/Obj_Log_Sys.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Shell.h"
#include "reports/ReportFormats.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <climits>

// ---- data files ----

TDataFile& TDataFiles::add() { return *items_.emplace_back(std::make_unique<TDataFile>()); }

TDataFile* TDataFiles::get_item(int i) {
  if (i < 0 || i >= count()) return nullptr;
  return items_[size_t(i)].get();
}

const TDataFile* TDataFiles::get_item(int i) const { return const_cast<TDataFiles*>(this)->get_item(i); }

TDataFile& TDataFiles::addDataStream(const QString& name, const QByteArray& Stream) {
  TDataFile& f = add();
  f.name = name;
  f.StreamData = Stream;
  return f;
}

TDataFile& TDataFiles::addDataFile(const QString& name, const QString& pathtofile) {
  TDataFile& f = add();
  f.name = name;
  f.pathtofile = pathtofile;
  return f;
}

TDataFile* TDataFiles::Get_Data_File(const QString& DataName) {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if ((*it)->name == DataName) return it->get();
  return nullptr;
}

// ---- numbers and names ----

namespace {

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder + name;
  return folder + u'/' + name;
}

// Attribute text for the job: the helper parses it as XML, so markup
// characters are escaped; characters the ANSI file cannot hold are written
// as references, and characters XML forbids are dropped.
QString attr(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (char32_t c : value.toUcs4()) {
    switch (c) {
      case '&': out += QStringLiteral("&amp;"); break;
      case '"': out += QStringLiteral("&quot;"); break;
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      case '\t': out += QStringLiteral("&#9;"); break;
      case '\n': out += QStringLiteral("&#10;"); break;
      case '\r': out += QStringLiteral("&#13;"); break;
      default: {
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) break;
        const QString ch = QString::fromUcs4(&c, 1);
        if (c > 0xFFFF || !platform::isAnsi(ch.at(0)))
          out += QStringLiteral("&#%1;").arg(uint(c));
        else
          out += ch;
      }
    }
  }
  return out;
}

QString q(const QString& value) { return QLatin1Char('"') + attr(value) + QLatin1Char('"'); }

QString siNo(bool flag) { return flag ? QStringLiteral("SI") : QStringLiteral("NO"); }

// The name with its extension (after the last "." of the last path part)
// replaced; a name without one gets it appended.
QString changeFileExt(const QString& name, const QString& ext) {
  const qsizetype sep = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot > sep ? name.left(dot) : name) + ext;
}

const QString kPrograma = QStringLiteral("MorlaNextPrint");
const QString kParametro = QStringLiteral("/IMPRIMIRPARAMETROS");

}  // namespace

QString creo_archivo_unico(const QString& folder, const QString& prefix, const QString& suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path =
        joinPath(folder, prefix + rptfmt::FloatToStr(QRandomGenerator::global()->generateDouble()) + suffix);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
    if (!QFileInfo::exists(path))
      throw PrintJobError(QStringLiteral("No se pudo crear el archivo %1: %2").arg(path, f.errorString()));
  }
  throw PrintJobError(QStringLiteral("No se encontró un nombre libre para %1 en %2").arg(prefix, folder));
}

// ---- the job ----

TMorlaNextPrintXML::TMorlaNextPrintXML() = default;
TMorlaNextPrintXML::~TMorlaNextPrintXML() = default;

void TMorlaNextPrintXML::log(const QString& text) const {
  if (Log) Log->Log(text);
}

QString TMorlaNextPrintXML::textoIXML(Atributos set) const {
  const QString crlf = QStringLiteral("\r\n");
  QString head = QStringLiteral("<PARAMETERS copies=") + q(QString::number(copies)) + QStringLiteral(" printers=") +
                 q(printer) + QStringLiteral(" savetofile=") + q(savetofile) + QStringLiteral(" picture_path=") +
                 q(backPicture);
  if (set == Atributos::Todos) {
    head += QStringLiteral(" anchoRenglon=") + q(QString::number(anchoRenglon)) + QStringLiteral(" sizeCmBase=") +
            q(rptfmt::FloatToStr(sizeCmBase)) + QStringLiteral(" sizeCmPixelBase=") +
            q(rptfmt::FloatToStr(sizeCmPixelBase)) + QStringLiteral(" deleteafterprint=") + q(siNo(deleteafterprint));
  } else {
    // The helper removes what it printed once it is done with it.
    head += QStringLiteral(" deleteafterprint=\"SI\"");
  }
  head += QStringLiteral(" send_mail=") + q(siNo(send_mail)) + QStringLiteral(" >");

  QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>") + crlf + head + crlf +
                QStringLiteral("\t<TEMPLATES>") + crlf + QStringLiteral("\t\t<TEMPLATE file=") + q(template_) +
                QStringLiteral(">") + crlf;
  for (int i = 0; i < datafiles.count(); ++i) {
    const TDataFile* f = datafiles.get_item(i);
    out += QStringLiteral("\t\t        <DATA name=") + q(f->name) + QStringLiteral(" file=") + q(f->pathtofile) +
           QStringLiteral(" />") + crlf;
  }
  out += QStringLiteral("\t\t</TEMPLATE>") + crlf + QStringLiteral("\t</TEMPLATES>") + crlf +
         QStringLiteral("</PARAMETERS>") + crlf;
  return out;
}

void TMorlaNextPrintXML::generoIXMLStream(QByteArray& Ms) const { Ms = platform::toAnsi(textoIXML(Atributos::Todos)); }

QString TMorlaNextPrintXML::escriboIXML(const QString& folder, Atributos set) const {
  const QByteArray bytes = platform::toAnsi(textoIXML(set));
  const QString path = creo_archivo_unico(folder, QStringLiteral("printparameters"), QStringLiteral(".ixml"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
    const QString why = f.errorString();
    f.close();
    QFile::remove(path);
    throw PrintJobError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, why));
  }
  return path;
}

void TMorlaNextPrintXML::tomoOpciones(const TOpcionesImpresion& o) {
  template_ = Trim(o.plantilla.filename);
  backPicture = Trim(o.plantilla.image);
  copies = 1;
  printer.clear();
  if (o.impresion) {
    copies = o.copias;
    if (o.vistaPrevia) printer = QStringLiteral("-2");
    else if (o.impresoraIndex <= 0) printer = QStringLiteral("0");
    else printer = o.impresora;
  }
  if (o.exportacion) {
    savetofile = o.tipoIndex >= 0 ? o.archivo : QString();
    savetofile = changeFileExt(savetofile, QLatin1Char('.') + (o.tipoIndex >= 0 ? o.tipo : QString()));
  }
  if (o.enviarMail) send_mail = true;
}

namespace {

TSelectorParametros& selectorInstalado() {
  static TSelectorParametros s;
  return s;
}

}  // namespace

TSelectorParametros setSelectorParametros(TSelectorParametros selector) {
  std::swap(selector, selectorInstalado());
  return selector;
}

std::optional<TOpcionesImpresion> ParametrosSinPantalla() {
  platform::dialogs().message(platform::DialogKind::Warning,
                              QStringLiteral("Parametros de Impresión: sin pantalla, se toma Cancelar"));
  return std::nullopt;
}

void TMorlaNextPrintXML::pidoParametros(const QString& stype) {
  const TSelectorParametros& selector = selectorParametros ? selectorParametros : selectorInstalado();
  if (const auto o = selector ? selector(stype) : ParametrosSinPantalla()) tomoOpciones(*o);
}

QString TMorlaNextPrintXML::generoIXML(const QString& stype, bool ShowCustomizationForm, bool Esperar) {
  (void)Esperar;
  send_mail = false;
  if (ShowCustomizationForm) pidoParametros(stype);
  return escriboIXML(tempdir.isEmpty() ? Doy_Dir_Temp() : tempdir, Atributos::Todos);
}

bool TMorlaNextPrintXML::print(const QString& stype, bool ShowCustomizationForm, bool Esperar) {
  send_mail = false;
  if (ShowCustomizationForm) pidoParametros(stype);
  const QString job = escriboIXML(Doy_Dir_Temp(), Atributos::Imprimir);
  const QStringList args{kParametro, job};
  if (!Esperar) {
    const QString program = joinPath(doy_carpeta_plantillas(), doy_nombre_impresor());
    const bool ok = platform::shell().openProgram(program, args);
    if (!ok) log(QStringLiteral("No se pudo abrir ") + program);
    return ok;
  }
  // Found as the system finds a program named without folder.
  QString program;
  for (const QString& dir : {QFileInfo(platform::exePath()).absolutePath(), QDir::currentPath()}) {
    const QFileInfo fi(joinPath(dir, doy_nombre_impresor()));
    if (fi.isFile() && fi.isExecutable()) {
      program = fi.absoluteFilePath();
      break;
    }
  }
  if (program.isEmpty()) program = QStandardPaths::findExecutable(doy_nombre_impresor());
  if (program.isEmpty()) {
    log(QStringLiteral("No se encontró ") + doy_nombre_impresor());
    return false;
  }
  const bool ok = Ejecuto_y_Espero(program, args, false, esperaSegundos, QString());
  if (!ok) log(QStringLiteral("El programa de impresión falló: ") + program);
  return ok;
}

// ---- the helper ----

QString doy_nombre_impresor() { return kPrograma; }

QString doy_carpeta_plantillas() {
  QString f =
      Leo_Ajuste_Ini(QStringLiteral("MorlaNextPrint.ini"), QStringLiteral("TEMPLATES"), QStringLiteral("FOLDER"));
  while (f.size() > 1 && (f.endsWith(u'/') || f.endsWith(u'\\'))) f.chop(1);
  return f;
}

QString doy_archivo_catalogo() {
  const QString exe = Doy_Nombre_Exe().section(QLatin1Char('.'), 0, 0);
  return joinPath(doy_carpeta_plantillas(), exe + QStringLiteral(".MPTemplates.xml"));
}

QList<TTemplateEntry> leo_catalogo_plantillas(const QString& stype) {
  QList<TTemplateEntry> out;
  const QString path = doy_archivo_catalogo();
  if (!QFileInfo(path).isFile()) return out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw PrintJobError(QStringLiteral("No se pudo leer %1: %2").arg(path, f.errorString()));
  QDomDocument doc;
  QString message;
  int line = 0, column = 0;
  if (!doc.setContent(f.readAll(), &message, &line, &column))
    throw PrintJobError(QStringLiteral("%1 (línea %2, columna %3): %4").arg(path, QString::number(line), QString::number(column), message));
  for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QDomElement type = e.firstChildElement(QStringLiteral("TYPE"));
    const QDomElement file = e.firstChildElement(QStringLiteral("FILE"));
    const QDomElement image = e.firstChildElement(QStringLiteral("IMAGE"));
    const QDomElement name = e.firstChildElement(QStringLiteral("NAME"));
    // An entry that lacks a part cannot be offered.
    if (type.isNull() || file.isNull() || image.isNull() || name.isNull()) continue;
    if (file.text().isEmpty() || name.text().isEmpty()) continue;
    if (type.text() != stype) continue;
    out.append(TTemplateEntry{name.text(), TTemplate{file.text(), image.text()}});
  }
  return out;
}

bool Ejecuto_y_Espero(const QString& program, const QStringList& arguments, bool show, int seconds,
                      const QString& folder) {
  (void)show;
  QProcess p;
  p.setProgram(program);
  p.setArguments(arguments);
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted()) return false;
  if (!p.waitForFinished(std::clamp(seconds, 0, INT_MAX / 1000) * 1000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
