#pragma once
// A report: a template, the named text datasets and pictures fed from code,
// and the pages prepared from them, exported to PDF or HTML, or printed.
//
//   fr::Report r;
//   r.setLogger([](const QString& w) { log(w); });
//   r.setTemplate(fr::Template::fromFile(path));         // raises fr::TemplateError
//   r.setDataset("XMLLINEAS", {"LINEA", "TOTAL"}, rows);  // every value is text
//   r.setPicture("QR", qrImage);
//   r.prepare();                                          // or prepare(PrepareMode::Append)
//   if (!r.exportPdf(target)) ...
//   r.exportHtml(page);                                   // the same pages for a browser
//
// Needs a QGuiApplication (fonts). Use from one thread at a time.

#include "reports/engine/FrPdf.h"
#include "reports/engine/FrTemplate.h"
#include "reports/engine/FrValue.h"

#include <QDateTime>

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class QPrinter;

namespace fr {

enum class PrepareMode {
  Replace,  // the prepared pages are this report's alone
  Append,   // this report's pages follow those already prepared (several reports, one output)
};

class Report {
 public:
  Report();
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Warnings: what the template reader skipped (given again on each setTemplate),
  // and, once per template, unknown datasets, fields and expressions.
  void setLogger(Logger logger);

  // Takes the template for the next prepare; prepared pages are kept.
  void setTemplate(Template t);
  bool hasTemplate() const;
  // The template in use, for adjustments from code (for example a page's paper height).
  Template& reportTemplate();

  // The number and date settings that formats use and dataset text is read
  // with; the system locale's unless set.
  void setFormatSettings(const FormatSettings& settings);
  // The clock of Date, Time and Now; the system's unless set.
  void setClock(std::function<QDateTime()> clock);

  // A dataset of text values: rows hold values in the order of fields (missing
  // values are empty). Names of datasets and fields compare ignoring case; a
  // second dataset of the same name replaces the first.
  void setDataset(const QString& name, const QStringList& fields, const QList<QStringList>& rows);
  void clearDatasets();

  // The picture shown by every picture object of that name (ignoring case).
  void setPicture(const QString& objectName, const QImage& image);
  void clearPictures();

  // Lays out the pages from the template and the datasets. Raises fr::Error when
  // no template is set.
  void prepare(PrepareMode mode = PrepareMode::Replace);
  void clearPages();
  int pageCount() const;
  // Paper size of a prepared page, in millimetres.
  QSizeF pageSizeMm(int page) const;

  // How exportPdf writes fonts and print scaling (both on by default).
  void setPdfOptions(const PdfOptions& options);

  // False (with a log line) when nothing is prepared or the output fails; a file
  // is then not left behind, nor replaced.
  bool exportPdf(const QString& path) const;
  bool exportPdf(QIODevice& out) const;
  // The prepared pages as one self-contained HTML document (see FrHtml.h),
  // titled title (the file's name when empty); fails as exportPdf does.
  bool exportHtml(const QString& path, const QString& title = QString()) const;
  // Prints every prepared page; the printer is switched to full-page mode.
  bool print(QPrinter& printer) const;

  struct Impl;  // opaque

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace fr
