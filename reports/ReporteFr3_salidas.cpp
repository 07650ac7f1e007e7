// The holder's outputs besides the PDF: printer, HTML, print-job file, Word
// and text templates, and the destination dialog that chooses among them.

#include "common/Funciones.h"
#include "common/Obj_Zip.h"
#include "platform/CodePage.h"
#include "platform/Shell.h"
#include "reports/DialogosReporte.h"
#include "reports/ReporteFr3.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <algorithm>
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

QString TReporteFr3::SaveAsHtml() { return guardoHtml(false); }

QString TReporteFr3::guardoHtml(bool compuesto) {
  QString target = fReportFileName.isEmpty() ? fReportName : fReportFileName;
  if (target.isEmpty()) return {};
  if (existeHtml(DataSets)) {
    if (!escribir(target, platform::joinLinesAnsi(MergeHtml()))) return {};
  } else {
    if (!compuesto) {
      if (!target.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)) target += QStringLiteral(".html");
      target = FDestinationDirectory + target;
    }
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

// The text of a Word document as Word's search sees it, kept as pieces of the
// document's own text: each w:t of a paragraph in order (a placeholder split
// over runs is still found), a tab or a break as one character no
// placeholder holds, and none spanning two paragraphs. Only the pieces a
// replacement touches are written anew; every other character stays as it
// was, so blanks in runs of their own, entities and layout survive.
//
// Word 2010 and later write a text box twice (mc:AlternateContent: the
// drawing in mc:Choice, a picture for older readers in mc:Fallback). The
// paragraphs of every branch but the first are copies of the first branch's
// paragraphs in the same order: they are not searched, and each takes what
// its original takes while it still reads the same.
class TextoWord {
 public:
  // Raises ReportError when the text is not XML.
  TextoWord(const QString& xml, const QString& origen) : xml_(xml) {
    static const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    static const QString kWEstricto = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
    static const QString kMc = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
    QXmlStreamReader r(xml_);
    std::vector<int> abiertos;  // the paragraphs open, innermost last
    struct Alternativa {
      int nivel = 0;             // depth of its element
      int ramas = 0;             // branches begun
      bool enRama = false;       // inside one of them now
      int orden = 0;             // paragraphs begun in the current branch
      std::vector<int> primera;  // the first branch's paragraphs, in order
    };
    std::vector<Alternativa> alternativas;  // open, outermost first
    int nivel = 0;
    int runs = 0;
    Pieza* t = nullptr;  // the w:t being read
    while (!r.atEnd()) {
      const QXmlStreamReader::TokenType tipo = r.readNext();
      const bool w = r.namespaceUri() == kW || r.namespaceUri() == kWEstricto;
      if (tipo == QXmlStreamReader::StartElement) ++nivel;
      if (tipo == QXmlStreamReader::StartElement && r.namespaceUri() == kMc) {
        const QStringView n = r.name();
        if (n == u"AlternateContent") {
          alternativas.push_back({nivel, 0, false, 0, {}});
        } else if ((n == u"Choice" || n == u"Fallback") && !alternativas.empty() &&
                   alternativas.back().nivel == nivel - 1) {
          Alternativa& a = alternativas.back();
          ++a.ramas;
          a.enRama = true;
          a.orden = 0;
        }
      } else if (tipo == QXmlStreamReader::EndElement && r.namespaceUri() == kMc && !alternativas.empty()) {
        Alternativa& a = alternativas.back();
        if (r.name() == u"AlternateContent" && a.nivel == nivel)
          alternativas.pop_back();
        else if (a.nivel == nivel - 1)
          a.enRama = false;
      }
      if (tipo == QXmlStreamReader::EndElement) --nivel;
      if (tipo == QXmlStreamReader::StartElement && w) {
        const QStringView n = r.name();
        if (n == u"p") {
          const int nuevo = int(parrafos_.size());
          int copia = -1;
          for (Alternativa& a : alternativas) {
            if (!a.enRama) continue;
            const size_t orden = size_t(a.orden++);
            if (a.ramas == 1)
              a.primera.push_back(nuevo);
            else if (copia < 0 && orden < a.primera.size())
              copia = a.primera[orden];
          }
          if (copia >= 0 && copiaDe_[size_t(copia)] >= 0) copia = copiaDe_[size_t(copia)];
          abiertos.push_back(nuevo);
          parrafos_.emplace_back();
          copiaDe_.push_back(copia);
        } else if (n == u"r") {
          ++runs;
        } else if (n == u"t" && !abiertos.empty()) {
          Pieza p;
          // The offsets point just past a tag; an attribute value holds no "<".
          p.inicio = p.fin = r.characterOffset();
          p.finNombre = xml_.lastIndexOf(u'<', p.inicio - 1) + 1 + r.qualifiedName().size();
          p.vacia = xml_.mid(p.inicio - 2, 2) == QLatin1String("/>");
          p.preserva = r.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"),
                                            QStringLiteral("space")) == QLatin1String("preserve");
          valorEspacio(p);
          parrafos_[size_t(abiertos.back())].push_back(p);
          t = &parrafos_[size_t(abiertos.back())].back();
        } else if ((n == u"tab" || n == u"br" || n == u"cr") && runs > 0 && !abiertos.empty()) {
          Pieza p;
          p.texto = n == u"tab" ? QStringLiteral("\t") : QStringLiteral("\v");
          p.separador = true;
          parrafos_[size_t(abiertos.back())].push_back(p);
        }
      } else if (tipo == QXmlStreamReader::EndElement && w) {
        const QStringView n = r.name();
        if (n == u"p" && !abiertos.empty())
          abiertos.pop_back();
        else if (n == u"r" && runs > 0)
          --runs;
        else if (n == u"t" && t) {
          if (!t->vacia) t->fin = xml_.lastIndexOf(QStringLiteral("</"), r.characterOffset() - 1);
          t = nullptr;
        }
      } else if (t && (tipo == QXmlStreamReader::Characters || tipo == QXmlStreamReader::EntityReference)) {
        t->texto += r.text();
      }
    }
    if (r.hasError())
      throw ReportError(QStringLiteral("Documento Word invalido: %1 (%2)").arg(origen, r.errorString()));
  }

  // Replaces the first occurrence (ignoring case) of buscado; false when there is none.
  bool reemplazar(const QString& buscado, const QString& valor) {
    for (size_t i = 0; i < parrafos_.size(); ++i) {
      if (copiaDe_[i] >= 0) continue;
      const QString texto = textoDe(parrafos_[i]);
      const qsizetype ini = texto.indexOf(buscado, 0, Qt::CaseInsensitive);
      if (ini < 0) continue;
      for (size_t c = i + 1; c < parrafos_.size(); ++c)
        if (copiaDe_[c] == int(i) && textoDe(parrafos_[c]) == texto) cambio(parrafos_[c], ini, buscado.size(), valor);
      cambio(parrafos_[i], ini, buscado.size(), valor);
      return true;
    }
    return false;
  }

  // The document with the pieces that changed written anew.
  QString texto() const {
    struct Cambio {
      qsizetype desde, hasta;
      QString por;
    };
    std::vector<Cambio> cambios;
    for (const std::vector<Pieza>& piezas : parrafos_)
      for (const Pieza& p : piezas) {
        if (!p.cambiada) continue;
        // Word drops a blank at either end of a piece unless told to keep it;
        // a piece that says otherwise is told so in its own attribute.
        if (!p.preserva && (p.texto.startsWith(u' ') || p.texto.endsWith(u' ') || p.texto.startsWith(u'\t') ||
                            p.texto.endsWith(u'\t'))) {
          if (p.espacioDesde >= 0)
            cambios.push_back({p.espacioDesde, p.espacioHasta, QStringLiteral("preserve")});
          else
            cambios.push_back({p.finNombre, p.finNombre, QStringLiteral(" xml:space=\"preserve\"")});
        }
        cambios.push_back({p.inicio, p.fin, escapo(p.texto)});
      }
    std::stable_sort(cambios.begin(), cambios.end(),
                     [](const Cambio& x, const Cambio& y) { return x.desde < y.desde; });
    QString out;
    out.reserve(xml_.size());
    qsizetype hecho = 0;
    for (const Cambio& c : cambios) {
      out += QStringView(xml_).mid(hecho, c.desde - hecho);
      out += c.por;
      hecho = c.hasta;
    }
    out += QStringView(xml_).mid(hecho);
    return out;
  }

 private:
  struct Pieza {
    QString texto;
    qsizetype finNombre = 0;        // just after the element's name in its start tag
    qsizetype espacioDesde = -1;    // the value of its own xml:space, when it has one
    qsizetype espacioHasta = -1;
    qsizetype inicio = 0, fin = 0;  // its content in the document's text
    bool vacia = false;             // <w:t/>: nothing to write into
    bool preserva = false;          // xml:space="preserve"
    bool separador = false;         // a tab or a break
    bool cambiada = false;
  };

  static QString textoDe(const std::vector<Pieza>& piezas) {
    QString texto;
    for (const Pieza& p : piezas) texto += p.texto;
    return texto;
  }

  // valor in place of the largo characters at ini of the paragraph's text.
  static void cambio(std::vector<Pieza>& piezas, qsizetype ini, qsizetype largo, const QString& valor) {
    const qsizetype fin = ini + largo;
    qsizetype pos = 0;
    bool puesto = false;
    for (Pieza& p : piezas) {
      const qsizetype a = pos, b = pos + p.texto.size();
      pos = b;
      if (p.separador || b <= ini || a >= fin) continue;
      const qsizetype desde = std::max(ini, a) - a, hasta = std::min(fin, b) - a;
      p.texto = p.texto.left(desde) + (puesto ? QString() : valor) + p.texto.mid(hasta);
      p.cambiada = true;
      puesto = true;
    }
  }

  // Where the start tag of p, already read as XML, holds the value of its
  // xml:space attribute. Values hold no "<" and their own quote only.
  void valorEspacio(Pieza& p) const {
    qsizetype i = p.finNombre;
    const qsizetype fin = p.inicio;
    while (i < fin) {
      while (i < fin && (xml_.at(i).isSpace() || xml_.at(i) == u'/' || xml_.at(i) == u'>')) ++i;
      const qsizetype nombre = i;
      while (i < fin && xml_.at(i) != u'=' && !xml_.at(i).isSpace()) ++i;
      const QStringView n = QStringView(xml_).mid(nombre, i - nombre);
      while (i < fin && xml_.at(i) != u'=') ++i;
      ++i;
      while (i < fin && xml_.at(i).isSpace()) ++i;
      if (i >= fin) return;
      const QChar comilla = xml_.at(i);
      const qsizetype valor = ++i;
      while (i < fin && xml_.at(i) != comilla) ++i;
      if (n == u"xml:space") {
        p.espacioDesde = valor;
        p.espacioHasta = i;
        return;
      }
      ++i;
    }
  }

  // Element text: markup escaped, characters XML forbids dropped.
  static QString escapo(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
      const QChar c = s.at(i);
      if (c == u'&')
        out += QStringLiteral("&amp;");
      else if (c == u'<')
        out += QStringLiteral("&lt;");
      else if (c == u'>')
        out += QStringLiteral("&gt;");
      else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        out += s.mid(i++, 2);
      else if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c.isSurrogate() ||
               c.unicode() >= 0xFFFE)
        continue;
      else
        out += c;
    }
    return out;
  }

  const QString& xml_;
  std::vector<std::vector<Pieza>> parrafos_;
  std::vector<int> copiaDe_;  // per paragraph: the one it copies, or -1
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
  // Read and written back in its own encoding (UTF-8 unless a byte-order mark
  // says otherwise), so the characters no placeholder touches keep their bytes.
  const QStringConverter::Encoding codificacion =
      QStringConverter::encodingForData(xml).value_or(QStringConverter::Utf8);
  const bool bom = QStringConverter::encodingForData(xml).has_value();
  QStringDecoder decoder(codificacion);
  const QString texto = decoder.decode(xml);
  if (xml.isEmpty() || decoder.hasError()) throw ReportError(QStringLiteral("Documento Word invalido: ") + source);

  TextoWord word(texto, source);
  for (const TReportDataSet& ds : DataSets) {
    if (!ds.ClientDataSet) continue;
    const TClientDataSet& c = *ds.ClientDataSet;
    for (int f = 0; f < c.FieldNames.size(); ++f)
      for (const QStringList& row : c.Rows) word.reemplazar(ds.DataSetName + u'.' + c.FieldNames.at(f), row.value(f));
  }
  QStringEncoder encoder(codificacion, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  const QByteArray escrito = encoder.encode(word.texto());

  QFile origen(source);
  QTemporaryFile tmp(QFileInfo(target).absolutePath() + QStringLiteral("/.docx-XXXXXX"));
  if (!origen.open(QIODevice::ReadOnly) || !tmp.open() || tmp.write(origen.readAll()) != origen.size()) {
    log(QStringLiteral("No se pudo escribir: ") + target);
    return {};
  }
  tmp.close();
  TUnzip out;
  out.OpenZipFile(tmp.fileName(), TZipMode::zmReadWrite);
  out.AddFile(kDocumentoWord, escrito);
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
      // The whole path, composed once here; the pages go there as it is.
      fReportFileName = FDestinationDirectory + nombre + QStringLiteral(".html");
      return !guardoHtml(true).isEmpty();
    }
    case RepNone:
      break;
  }
  return false;
}
