// The holder's outputs besides the PDF: printer, HTML, print-job file, Word
// and text templates, and the destination dialog that chooses among them.

#include "common/Funciones.h"
#include "common/Obj_Zip.h"
#include "platform/CodePage.h"
#include "platform/Shell.h"
#include "reports/DialogosReporte.h"
#include "reports/ReporteFr3.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <vector>

namespace {

// Through a temporary file of a unique name beside the target, then renamed:
// a failed write leaves no half file and never clobbers another writer's.
bool escribir(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QString atributo(const QString& s) { return s.toHtmlEscaped(); }

bool existeHtml(const TReportDataSets& ds) {
  for (const TReportDataSet& d : ds)
    if (!d.HtmlFile().isEmpty() && QFileInfo(d.HtmlFile()).isFile()) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- tags

TReportTag& TReportTags::get_Tag(const QString& TagName) {
  const QString nombre = TagName.toLower();
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->Nombre.toLower() == nombre) return *it;
  TReportTag& t = add();
  t.Nombre = nombre;
  return t;
}

// ---------------------------------------------------------------- printer

bool TReporteFr3::Print() {
  QPrinter printer(QPrinter::HighResolution);
  if (!FPrinter.isEmpty()) {
    if (QPrinterInfo::printerInfo(FPrinter).isNull()) {
      log(QStringLiteral("Impresora no encontrada: ") + FPrinter);
      return false;
    }
    printer.setPrinterName(FPrinter);
    printer.setCopyCount(fcopies > 0 ? fcopies : 1);
  } else {
    if (!DialogosReporte().ElegirImpresora(printer)) return false;
    FPrinter = printer.printerName();
    fcopies = printer.copyCount();
  }
  printer.setDocName(fReportName);
  return Reporte->print(printer);
}

void TReporteFr3::PrintList(QStringList& l) const { l = QPrinterInfo::availablePrinterNames(); }

// ---------------------------------------------------------------- HTML

void TReportDataSet::BuildHtml(const QString& FilterValue, const QString& FilterField) {
  Html.clear();
  for (const TReportRecord& r : Records) {
    if (!FilterField.isEmpty() && r.GetValue(FilterField) != FilterValue) continue;
    QStringList copia = HtmlOriginal;
    for (const TReportDataSetsDatum& d : r.Data) {
      const QString marca = QStringLiteral("<#") + d.Field + u'>';
      const QString valor = Trim(r.Data.Get_DataFormatted(d.Field));
      for (QString& linea : copia) linea.replace(marca, valor, Qt::CaseInsensitive);
    }
    Html << copia;
  }
}

QStringList TReporteFr3::MergeHtml() {
  for (TReportDataSet& d : DataSets) {
    if (d.HtmlFile().isEmpty()) continue;
    d.HtmlOriginal = QFileInfo(d.HtmlFile()).isFile() ? platform::readTextLines(d.HtmlFile()) : QStringList();
    d.BuildHtml(QString(), QString());
  }
  if (DataSets.count() == 0) return {};

  QHash<QString, int> contador;  // per tag, for the whole merge
  const auto reemplazar = [&](TReportDataSet& procesado) {
    for (QString& linea : procesado.Html) {
      for (;;) {
        const int ini = linea.indexOf(QLatin1String("<#"));
        const int fin = ini < 0 ? -1 : linea.indexOf(u'>', ini + 2);
        if (fin < 0) break;
        const QString tag = linea.mid(ini + 2, fin - ini - 2).toUpper();
        TReportDataSet* detalle = nullptr;
        for (TReportDataSet& d : DataSets)
          if (d.HtmlTag() == tag) detalle = &d;
        QString nuevo = QStringLiteral("X") + tag + u'X';
        if (detalle) {
          const int n = contador.value(tag, 0);
          contador[tag] = n + 1;
          // Filter: MASTER.FIELD=DETAIL.FIELD
          const QString filtro = detalle->Filter();
          const QString izq = filtro.section(u'=', 0, 0);
          const QString der = filtro.section(u'=', 1);
          TReportDataSet* maestro = DataSets.get_DataSetName(izq.section(u'.', 0, 0));
          if (!maestro) maestro = &procesado;
          if (maestro->Records.count() > n) {
            detalle->BuildHtml(maestro->Records.get_item(n).GetValue(izq.section(u'.', 1)), der.section(u'.', 1));
            nuevo.clear();
            for (const QString& l : std::as_const(detalle->Html)) nuevo += l + QStringLiteral("\r\n");
          }
        }
        linea.replace(ini, fin - ini + 1, nuevo);
      }
    }
  };
  reemplazar(DataSets.get_item(0));
  if (DataSets.count() > 1) reemplazar(DataSets.get_item(1));
  return DataSets.get_item(0).Html;
}

QString TReporteFr3::SaveAsHtml() {
  QString target = fReportFileName.isEmpty() ? fReportName : fReportFileName;
  if (target.isEmpty()) return {};
  if (existeHtml(DataSets)) {
    if (!escribir(target, platform::joinLinesAnsi(MergeHtml()))) return {};
  } else {
    // The destination dialog hands over the whole path already.
    if (!target.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
      target = FDestinationDirectory + target + QStringLiteral(".html");
    if (!quitoDestino(target)) return {};
    // The prepared pages as the PDF shows them, centred one under another.
    const QString titulo = !fReportDescription.isEmpty() ? fReportDescription
                           : !fReportName.isEmpty()      ? fReportName
                                                         : QFileInfo(target).completeBaseName();
    if (!Reporte->exportHtml(target, titulo)) return {};
  }
  if (fOpenResult) platform::shell().open(target);
  return target;
}

// ---------------------------------------------------------------- print job

QString TReporteFr3::SaveAsIXml(const QString& Filename) {
  if (Filename.isEmpty()) return {};
  fUseStream = false;
  for (TReportDataSet& ds : DataSets) ds.BuildDataPacket(FDestinationDirectory, false);
  // A job must name a template the helper can print: none, or one the engine cannot read, is refused here.
  if (FExtension == QLatin1String("FR3")) plantillaLeida();
  if (fTemplateFile.isEmpty()) fTemplateFile = FDestinationDirectory + Filename + QStringLiteral(".fr3");
  if (!QFileInfo::exists(fTemplateFile) && !MsTemplate.isEmpty()) SaveTemplate(fTemplateFile);

  QStringList l;
  l << QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>") << QStringLiteral("<PARAMETERS copies=\"0\">")
    << QStringLiteral("\t<TEMPLATES>")
    << QStringLiteral("\t\t<TEMPLATE file=\"%1\">").arg(atributo(fTemplateFile));
  for (const TReportDataSet& ds : DataSets)
    l << QStringLiteral("\t\t        <DATA name=\"%1\" file=\"%2\" />")
             .arg(atributo(ds.DataSetName), atributo(ds.Fields.count() > 0 ? ds.FFileName : QString()));
  l << QStringLiteral("\t\t</TEMPLATE>") << QStringLiteral("\t</TEMPLATES>") << QStringLiteral("</PARAMETERS>");
  const QString job = FDestinationDirectory + Filename + QStringLiteral(".ixml");
  return escribir(job, platform::joinLinesAnsi(l)) ? job : QString();
}

QString TReporteFr3::SaveAsXls() { return {}; }

QString TReporteFr3::SaveAsDoc(const QString& Filename) {
  return Filename.isEmpty() ? QString() : FDestinationDirectory + Filename + QStringLiteral(".docx");
}

// ---------------------------------------------------------------- Word

namespace {

// The text of a Word document as Word's search sees it: the text pieces
// (w:t) of each paragraph in order, so a placeholder split over several runs
// is still found, and none spans two paragraphs.
class TextoWord {
 public:
  explicit TextoWord(QDomDocument& doc) {
    const QDomNodeList ts = doc.elementsByTagName(QStringLiteral("w:t"));
    QDomNode parrafoActual;
    for (int i = 0; i < ts.count(); ++i) {
      QDomElement t = ts.at(i).toElement();
      QDomNode p = t.parentNode();
      while (!p.isNull() && p.nodeName() != QLatin1String("w:p")) p = p.parentNode();
      if (parrafos_.empty() || p != parrafoActual) parrafos_.emplace_back();
      parrafoActual = p;
      parrafos_.back().push_back(t);
    }
  }

  // Replaces the first occurrence (ignoring case) of buscado; false when there is none.
  bool reemplazar(const QString& buscado, const QString& valor) {
    for (std::vector<QDomElement>& piezas : parrafos_) {
      QString texto;
      for (const QDomElement& t : piezas) texto += t.text();
      const int ini = texto.indexOf(buscado, 0, Qt::CaseInsensitive);
      if (ini < 0) continue;
      const int fin = ini + int(buscado.size());
      int pos = 0;
      bool puesto = false;
      for (QDomElement& t : piezas) {
        const QString s = t.text();
        const int a = pos, b = pos + int(s.size());
        pos = b;
        if (b <= ini || a >= fin) continue;
        const int desde = std::max(ini, a) - a, hasta = std::min(fin, b) - a;
        QString nuevo = s.left(desde) + (puesto ? QString() : valor) + s.mid(hasta);
        puesto = true;
        poner(t, nuevo);
      }
      return true;
    }
    return false;
  }

 private:
  static void poner(QDomElement& t, const QString& texto) {
    while (t.hasChildNodes()) t.removeChild(t.firstChild());
    t.appendChild(t.ownerDocument().createTextNode(texto));
    t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
  }

  std::vector<std::vector<QDomElement>> parrafos_;
};

const QString kDocumentoWord = QStringLiteral("word/document.xml");

}  // namespace

QString TReporteFr3::SaveAsDocX(const QString& Filename) {
  if (Filename.isEmpty()) return {};
  const QString target = FDestinationDirectory + Filename + QStringLiteral(".docx");
  const QString source = fSourceDirectory + Filename + QStringLiteral(".docx");
  if (!QFileInfo(source).isFile()) throw ReportError(QStringLiteral("No se encontro el documento: ") + source);

  TUnzip zip;
  zip.setArchiveFile(source);
  QByteArray xml;
  zip.ExtractToStream(kDocumentoWord, xml);
  QDomDocument doc;
  if (xml.isEmpty() || !doc.setContent(xml, false))
    throw ReportError(QStringLiteral("Documento Word invalido: ") + source);

  TextoWord texto(doc);
  for (const TReportDataSet& ds : DataSets) {
    if (!ds.ClientDataSet) continue;
    const TClientDataSet& c = *ds.ClientDataSet;
    for (int f = 0; f < c.FieldNames.size(); ++f)
      for (const QStringList& row : c.Rows)
        texto.reemplazar(ds.DataSetName + u'.' + c.FieldNames.at(f), row.value(f));
  }

  QFile origen(source);
  QTemporaryFile tmp(QFileInfo(target).absolutePath() + QStringLiteral("/.docx-XXXXXX"));
  if (!origen.open(QIODevice::ReadOnly) || !tmp.open() || tmp.write(origen.readAll()) != origen.size()) {
    log(QStringLiteral("No se pudo escribir: ") + target);
    return {};
  }
  tmp.close();
  TUnzip out;
  out.OpenZipFile(tmp.fileName(), TZipMode::zmReadWrite);
  out.AddFile(kDocumentoWord, doc.toByteArray(-1));
  out.Close();
  if ((QFileInfo::exists(target) && !QFile::remove(target)) || !tmp.rename(target)) {
    log(QStringLiteral("No se pudo escribir: ") + target);
    return {};
  }
  tmp.setAutoRemove(false);
  if (fOpenResult) platform::shell().open(target);
  return target;
}

// ---------------------------------------------------------------- text templates

void TReporteFr3::ParseTextTags() {
  Tags.clear();
  const QStringList lineas = platform::splitLines(platform::decodeText(MsTemplate));
  for (int i = 0; i < lineas.size(); ++i) {
    QString w = lineas.at(i);
    for (;;) {
      const int p = w.indexOf(u'[');
      // A "]" before the "[" closes nothing (it would never let the line go).
      const int q = p < 0 ? -1 : w.indexOf(u']', p + 1);
      if (q < 0) break;
      const QString nombre = w.mid(p + 1, q - p - 1);
      int alineacion = 0;
      if (nombre.startsWith(u' ')) alineacion = nombre.endsWith(u' ') ? 2 : 1;
      TReportTag& tag = Tags.get_Tag(Trim(nombre));
      tag.Dataset = nullptr;
      for (TReportDataSet& ds : DataSets)
        for (const TReportDataSetsField& f : ds.Fields)
          if (f.Field.toLower() == tag.Nombre) tag.Dataset = &ds;
      TReportTagItem& item = tag.Items.add();
      item.Inicio = p + 1;
      item.Fin = q + 2;
      item.linea = i;
      item.Alineacion = alineacion;
      w.replace(p, q - p + 1, QString(q - p + 1, u' '));
    }
  }
}

void TReporteFr3::FillTextTemplate() {
  QStringList lineas = platform::splitLines(platform::decodeText(MsTemplate));
  for (const TReportTag& tag : Tags) {
    if (!tag.Dataset) continue;
    int k = 0;
    for (const TReportTagItem& item : tag.Items) {
      QString valor;
      if (k < tag.Dataset->Records.count()) valor = tag.Dataset->Records.get_item(k).GetValue(tag.Nombre);
      ++k;
      valor.remove(u'\r').remove(u'\n').remove(u'\t');
      const int ancho = item.Fin - item.Inicio;
      bool izquierda = true;
      while (valor.size() < ancho) {
        if (item.Alineacion == 1 || (item.Alineacion == 2 && izquierda))
          valor.prepend(u' ');
        else
          valor.append(u' ');
        izquierda = !izquierda;
      }
      lineas[item.linea].replace(item.Inicio - 1, ancho, valor.left(ancho));
    }
  }
  MsResult = platform::joinLinesAnsi(lineas);
}

QString TReporteFr3::SaveDoc(const QString& Filename) {
  if (FExtension == QLatin1String("FR3")) return {};
  ParseTextTags();
  FillTextTemplate();
  const QString target = FDestinationDirectory + Filename + u'.' + FExtension;
  return escribir(target, MsResult) ? target : QString();
}

// ---------------------------------------------------------------- the user's choice

bool TReporteFr3::Execute(bool abrir) {
  if (existeHtml(DataSets)) fHtml = true;
  switch (DialogosReporte().ElegirDestino(*this)) {
    case RepPdf:
      fOpenResult = abrir;
      return !SaveAsPdf().isEmpty();
    case RepPrint: return Print();
    case RepIxml: {
      const QString inicial = Leo_Ajuste_Ini(QString(), QStringLiteral("IXML"), QStringLiteral("DIRECTORY"));
      const QString dir = DialogosReporte().ElegirDirectorio(QStringLiteral("Seleccione Directorio"), inicial);
      if (dir.isEmpty()) return false;
      setDestinationDirectory(dir);
      const bool escrito = !SaveAsIXml(fReportName).isEmpty();
      Salvo_Ini(QString(), QStringLiteral("IXML"), QStringLiteral("DIRECTORY"), dir);
      return escrito;
    }
    case RepExcel:
      fOpenResult = true;
      SaveAsXls();
      return false;  // spreadsheets are not written
    case RepHtml: {
      fOpenResult = true;
      const QString nombre = fReportFileName.isEmpty() ? fReportName : fReportFileName;
      if (nombre.isEmpty()) return false;
      fReportFileName = FDestinationDirectory + nombre + QStringLiteral(".html");
      return !SaveAsHtml().isEmpty();
    }
    case RepNone:
      break;
  }
  return false;
}
