// Rendering a print job inside this program: the generic renderer (data
// files named by the job) and the printed-CFE renderer (the object's own data
// files, roll paper, the QR picture).

#include "common/Funciones.h"
#include "common/Obj_Ini_Config.h"
#include "common/Obj_Log_Sys.h"
#include "platform/CodePage.h"
#include "reports/MorlaNextPrintData.h"
#include "reports/MorlaNextPrintXML.h"
#include "reports/ReportFormats.h"
#include "reports/engine/FrReport.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace {

QDomDocument parseJob(const QByteArray& bytes, const QString& origin) {
  // The file is in the ANSI code page whatever its declaration says.
  QDomDocument doc;
  QString message;
  int line = 0, column = 0;
  if (!doc.setContent(platform::decodeText(bytes), &message, &line, &column))
    throw PrintJobError(QStringLiteral("%1 (línea %2, columna %3): %4").arg(origin, QString::number(line), QString::number(column), message));
  return doc;
}

QByteArray readJobFile(const QString& filename) {
  QFile f(filename);
  if (!f.open(QIODevice::ReadOnly))
    throw PrintJobError(QStringLiteral("No se pudo leer %1: %2").arg(filename, f.errorString()));
  return f.readAll();
}

QString required(const QDomElement& e, const QString& name) {
  if (!e.hasAttribute(name))
    throw PrintJobError(QStringLiteral("Falta el atributo %1 del trabajo de impresión").arg(name));
  return e.attribute(name);
}

int requiredInt(const QDomElement& e, const QString& name) {
  const QString text = required(e, name);
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok) throw PrintJobError(QStringLiteral("'%1' no es un número entero válido (%2)").arg(text, name));
  return v;
}

double requiredNumber(const QDomElement& e, const QString& name) {
  const QString text = required(e, name);
  // Written with the process's decimal separator.
  QString plain = text.trimmed();
  plain.replace(rptfmt::FormatSettings().DecimalSeparator, u'.');
  bool ok = false;
  const double v = plain.toDouble(&ok);
  if (!ok || !std::isfinite(v)) throw PrintJobError(QStringLiteral("'%1' no es un número válido (%2)").arg(text, name));
  return v;
}

// What every job says on its root element; each attribute must be there.
struct JobSettings {
  QString picturePath;
  bool deleteAfter = false;
  bool mail = false;
};

JobSettings jobSettings(const QDomElement& root) {
  required(root, QStringLiteral("copies"));
  required(root, QStringLiteral("printers"));
  required(root, QStringLiteral("savetofile"));
  JobSettings s;
  s.picturePath = required(root, QStringLiteral("picture_path"));
  s.deleteAfter = required(root, QStringLiteral("deleteafterprint")) == QStringLiteral("SI");
  s.mail = required(root, QStringLiteral("send_mail")) == QStringLiteral("SI");
  return s;
}

// The extension (from the last "." of the last path part), upper-cased.
QString extUpper(const QString& name) {
  const qsizetype sep = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > sep ? UpperAscii(name.mid(dot)) : QString();
}

QList<QDomElement> children(const QDomElement& parent, const QString& name = {}) {
  QList<QDomElement> out;
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (name.isEmpty() || e.tagName() == name) out << e;
  return out;
}

void exportTo(const fr::Report& report, const QString& path) {
  if (!report.exportPdf(path)) throw PrintJobError(QStringLiteral("No se pudo escribir el PDF ") + path);
}

void setBackPicture(fr::Report& report, const QString& picturePath) {
  if (picturePath.isEmpty()) return;
  const QImage img(picturePath);
  if (img.isNull()) throw PrintJobError(QStringLiteral("No se pudo cargar la imagen ") + picturePath);
  for (fr::Page& page : report.reportTemplate().pages) page.backPicture = img;
}

// The folder a job's own files lie in, as the file system resolves it.
QString jobFolder(const QString& folder) { return QDir(folder).canonicalPath(); }

// Removes the data files the TEMPLATE element names, each only when it is the
// file the job read as that line's data (read gives its path) and it lies in
// the job's own folder: a job never removes a path elsewhere, through ".." or
// a link, nor a file it did not read. What is not removed is said, and the
// rest are still tried.
void deleteDataFiles(const QDomElement& templateElement, const QString& folder,
                     const std::function<QString(const QDomElement&)>& read) {
  for (const QDomElement& data : children(templateElement, QStringLiteral("DATA"))) {
    const QString file = data.attribute(QStringLiteral("file"));
    const QFileInfo info(file);
    if (file.isEmpty() || (!info.exists() && !info.isSymLink())) {
      Mensaje_Error(QStringLiteral("No se pudo eliminar ") + file);
      continue;
    }
    const QString dataRead = read(data);
    const bool ours = !folder.isEmpty() && !dataRead.isEmpty() && !info.isSymLink() && info.isFile() &&
                      info.canonicalFilePath() == QFileInfo(dataRead).canonicalFilePath() &&
                      QFileInfo(info.canonicalFilePath()).absolutePath() == folder;
    if (!ours)
      Mensaje_Error(
          QStringLiteral("No se pudo eliminar %1: no es un archivo de datos que el trabajo leyó de su carpeta")
              .arg(file));
    else if (!QFile::remove(file))
      Mensaje_Error(QStringLiteral("No se pudo eliminar ") + file);
  }
}

// The data as the page shows them: the printed lines carry a double quote as
// "&quot;", and the report shows the quote, as on the report holder's road.
void showQuotes(TTablaDatos& table) {
  for (QStringList& row : table.filas)
    for (QString& value : row)
      if (value.contains(QLatin1String("&quot;"))) value.replace(QLatin1String("&quot;"), QStringLiteral("\""));
}

// x taken up to the nearest whole number only when that one lies above it.
double up(double x) {
  double n = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) n = 2.0 * std::round(x / 2.0);  // ties to even
  return n > x ? n : x;
}

}  // namespace

double doy_alto_cm(const fr::Page& page, const QString& name, double sizeCmBase, double sizeCmPixelBase) {
  // Constants that are no number give no height, as a missing one does.
  if (!(sizeCmPixelBase > 0) || !std::isfinite(sizeCmPixelBase) || !std::isfinite(sizeCmBase)) return 0;
  double height = 0;
  if (const fr::Band* band = page.findBand(name)) height = band->height;
  else if (const fr::Object* o = page.findObject(name)) height = o->rect.height();
  else return 0;
  return height * sizeCmBase / sizeCmPixelBase;
}

double doy_alto_rollo_mm(const fr::Page& page, qsizetype L, double sizeCmBase, double sizeCmPixelBase) {
  const auto cm = [&](const char* name) {
    return doy_alto_cm(page, QString::fromLatin1(name), sizeCmBase, sizeCmPixelBase);
  };
  const double h = up(up(cm("PageHeader1")) + up(cm("Footer1")) + double(L) * cm("MasterData1"));
  return std::isfinite(h) ? h * 10.0 : 0.0;
}

namespace {

struct RenderContext {
  TMorlaNextPrintXML& job;
  fr::Report report;
  std::function<void(const QString&)> log;

  void print() {
    const bool ok = job.imprimirReporte ? job.imprimirReporte(report) : [this] {
      const QPrinterInfo info = QPrinterInfo::defaultPrinter();
      if (info.isNull()) return false;
      QPrinter printer(info, QPrinter::HighResolution);
      return report.print(printer);
    }();
    if (!ok) throw PrintJobError(QStringLiteral("No se pudo imprimir el reporte"));
  }

  void mailCopy() {
    const QString path = creo_archivo_unico(Doy_Dir_Temp(), QStringLiteral("ReporteMorlaNextP"), QStringLiteral(".PDF"));
    if (!report.exportPdf(path)) {
      QFile::remove(path);
      throw PrintJobError(QStringLiteral("No se pudo escribir el PDF ") + path);
    }
    log(QStringLiteral("Copia para mail ") + path);
  }
};

}  // namespace

void TMorlaNextPrintXML::pdfIXML(const QString& filename, int functionality, const QString& ArchivoDestino,
                                 bool AgregarFonts) {
  RenderContext ctx{*this, {}, [this](const QString& line) { log(line); }};
  ctx.report.setLogger(ctx.log);
  ctx.report.setPdfOptions({AgregarFonts, true});
  ctx.report.setFormatSettings(rptfmt::EngineSettings());  // the data files were written with them
  const QDomDocument doc = parseJob(readJobFile(filename), filename);
  const QDomElement root = doc.documentElement();
  const auto [picturePath, deleteAfter, mail] = jobSettings(root);

  datafiles.Clear();
  struct ClearAfter {
    TDataFiles& files;
    ~ClearAfter() { files.Clear(); }
  } clearAfter{datafiles};

  for (const QDomElement& t : children(root.firstChildElement(QStringLiteral("TEMPLATES")))) {
    for (const QDomElement& data : children(t, QStringLiteral("DATA"))) {
      const TDataFile& f =
          datafiles.addDataFile(data.attribute(QStringLiteral("name")), data.attribute(QStringLiteral("file")));
      TTablaDatos table = Leo_Rowset_Xml(f.pathtofile);
      showQuotes(table);
      ctx.report.setDataset(f.name, table.campos, table.filas);
    }
    if (!template_.isEmpty() && QFileInfo(template_).isFile()) {
      ctx.report.setTemplate(fr::Template::fromFile(template_));
    } else {
      if (!EPlantilla) throw PrintJobError(QStringLiteral("No hay plantilla para el reporte"));
      ctx.report.setTemplate(fr::Template::fromBytes(*EPlantilla));
    }
    setBackPicture(ctx.report, picturePath);
    ctx.report.prepare();

    if (ArchivoDestino.isEmpty()) ctx.print();
    else if (extUpper(ArchivoDestino) == QStringLiteral(".PDF")) exportTo(ctx.report, ArchivoDestino);
    else log(QStringLiteral("Sin salida para ") + ArchivoDestino);
    if (mail) ctx.mailCopy();
    if (functionality == 1) log(QStringLiteral("El diseñador de reportes no está disponible"));
    // Each line's data were read from the file the line names.
    if (deleteAfter)
      deleteDataFiles(t, jobFolder(QFileInfo(filename).absolutePath()),
                      [](const QDomElement& data) { return data.attribute(QStringLiteral("file")); });
  }
  if (deleteAfter && !QFile::remove(filename)) Mensaje_Error(QStringLiteral("No se pudo eliminar ") + filename);
}

void TMorlaNextPrintXML::pdfEFact(const QString& filename, const QByteArray* FileStream, const QString& ArchivoDestino,
                                  bool imprimirDoc) {
  RenderContext ctx{*this, {}, [this](const QString& line) { log(line); }};
  ctx.report.setLogger(ctx.log);
  ctx.report.setPdfOptions({AddFonts, true});
  ctx.report.setFormatSettings(rptfmt::EngineSettings());  // the data files were written with them
  QDomDocument doc;
  // A job in memory belongs where this object writes its jobs.
  QString folder = FileStream ? jobFolder(tempdir.isEmpty() ? Doy_Dir_Temp() : tempdir) : QString();
  if (!filename.isEmpty()) {
    try {
      doc = parseJob(readJobFile(filename), filename);
      if (!FileStream) folder = jobFolder(QFileInfo(filename).absolutePath());
      log(QStringLiteral("Load xml from file ") + filename);
    } catch (const PrintJobError& e) {
      Mensaje_Error(QStringLiteral("Error : ") + QString::fromUtf8(e.what()));
    }
  }
  if (FileStream) {
    doc = parseJob(*FileStream, QStringLiteral("Trabajo de impresión en memoria"));
    log(QStringLiteral("Load xml from Stream"));
  }
  if (doc.documentElement().isNull()) throw PrintJobError(QStringLiteral("El trabajo de impresión está vacío"));
  log(QStringLiteral("Xml Active OK"));

  const QDomElement root = doc.documentElement();
  const auto [picturePath, deleteAfter, mail] = jobSettings(root);
  const int rollo = requiredInt(root, QStringLiteral("anchoRenglon"));
  // Read to check them; the object's own constants convert the heights.
  requiredNumber(root, QStringLiteral("sizeCmPixelBase"));
  requiredNumber(root, QStringLiteral("sizeCmBase"));

  qsizetype lineas = 0;
  for (const QDomElement& t : children(root.firstChildElement(QStringLiteral("TEMPLATES")))) {
    for (const QDomElement& data : children(t, QStringLiteral("DATA"))) {
      const QString name = data.attribute(QStringLiteral("name"));
      const TDataFile* f = datafiles.Get_Data_File(name);
      if (!f) {
        // Nothing to bind: the template shows that dataset empty.
        log(QStringLiteral("No se encontraron los datos ") + name);
        continue;
      }
      log(QStringLiteral("Encontro ") + name);
      TTablaDatos table;
      if (!f->pathtofile.isEmpty()) {
        log(QStringLiteral("File ") + f->pathtofile);
        table = Leo_Rowset_Xml(f->pathtofile);
      } else {
        table = Leo_DataPacket(f->StreamData);
        log(QStringLiteral("Stream ") + QString::number(table.filas.size()));
      }
      if (name == QStringLiteral("XMLCABEZAL") || name == QStringLiteral("XMLLINEAS") ||
          name == QStringLiteral("XMLPAGOS")) {
        showQuotes(table);
        ctx.report.setDataset(name, table.campos, table.filas);
        if (name == QStringLiteral("XMLLINEAS")) lineas = table.filas.size();
      }
    }

    if (!EPlantilla) throw PrintJobError(QStringLiteral("No hay plantilla para el reporte"));
    if (Leo_Ajuste_Config_Bool(QStringLiteral("Debug"), QStringLiteral("Pdf"))) {
      const QString copy = Leo_Ajuste_Config_Str(QStringLiteral("Debug"), QStringLiteral("Plantilla"));
      QFile f(copy);
      if (copy.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*EPlantilla) != EPlantilla->size())
        log(QStringLiteral("No se pudo guardar la plantilla en ") + copy);
    }
    ctx.report.setTemplate(fr::Template::fromBytes(*EPlantilla));
    log(QStringLiteral("Cargo PLantilla desde Stream"));

    setBackPicture(ctx.report, picturePath);
    if (!QR.isNull()) ctx.report.setPicture(QStringLiteral("QR"), QR);
    if (rollo > 0)
      for (fr::Page& page : ctx.report.reportTemplate().pages)
        page.paperHeightMm = doy_alto_rollo_mm(page, lineas, sizeCmBase, sizeCmPixelBase);
    ctx.report.prepare();

    if (!ArchivoDestino.isEmpty()) {
      if (extUpper(ArchivoDestino) == QStringLiteral(".PDF")) exportTo(ctx.report, ArchivoDestino);
      else log(QStringLiteral("Sin salida para ") + ArchivoDestino);
    } else if (PDFStream) {
      QBuffer buffer(PDFStream);
      if (!buffer.open(QIODevice::WriteOnly | QIODevice::Truncate) || !ctx.report.exportPdf(buffer))
        throw PrintJobError(QStringLiteral("No se pudo escribir el PDF en memoria"));
    }
    if (imprimirDoc) ctx.print();
    if (mail) ctx.mailCopy();
    // The data were read from the object's own list, whatever the line names.
    if (deleteAfter)
      deleteDataFiles(t, folder, [this](const QDomElement& data) {
        const TDataFile* f = datafiles.Get_Data_File(data.attribute(QStringLiteral("name")));
        return f ? f->pathtofile : QString();
      });
  }
}
