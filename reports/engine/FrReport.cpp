/*
 * Keeps a report's template, datasets, pictures and prepared pages behind a private Impl, and
 * turns those pages into output. The setters fill Impl. prepare checks the pictures against the
 * template, hands everything to the page preparer, and stores the resulting pages, either
 * replacing or following those already there. PDF export, HTML export and printing all read those
 * stored pages; the PDF goes through a PdfDevice at 1200 dpi. File exports go through QSaveFile so
 * that a failure leaves nothing at the path. Warnings go to an optional logger, some of them only
 * once per kind until the next template.
 */
#include "reports/engine/FrReport.h"

#include "reports/engine/FrHtml.h"
#include "reports/engine/FrPdf.h"
#include "reports/engine/FrPrepare.h"
#include "reports/engine/FrRender.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

namespace fr {

using detail::Item;
using detail::PreparedPage;

namespace {

// Datasets and pictures are both stored under this key, so a later set whose name gives the same
// key replaces the earlier entry.
QString key(const QString& name) { return detail::datasetKey(name); }

}  // namespace

// State shared by Report's methods and the export helpers below. pages grows across prepare calls
// in Append mode and is what every export reads.
struct Report::Impl {
  Logger logger;
  std::optional<Template> tmpl;
  QHash<QString, detail::Dataset> datasets;
  QHash<QString, QImage> pictures;
  std::vector<PreparedPage> pages;
  // Kinds already logged by warnOnce; cleared by setTemplate so that a new template warns afresh.
  QSet<QString> warned;
  PdfOptions pdfOptions;
  FormatSettings settings = FormatSettings::fromLocale(QLocale::system());
  // Called on each Date, Time or Now through the prepare input; setClock keeps it non-null.
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  void log(const QString& message) const {
    if (logger) logger(message);
  }
  // The kind, not the text, is the key: two different messages given under one kind produce a
  // single log line.
  void warnOnce(const QString& kind, const QString& message) {
    if (warned.contains(kind)) return;
    warned.insert(kind);
    log(message);
  }
};

Report::Report() : d(std::make_unique<Impl>()) {}
Report::~Report() = default;

void Report::setLogger(Logger logger) { d->logger = std::move(logger); }

// Warnings are reset before the new template's reader warnings are logged; prepared pages are left
// untouched.
void Report::setTemplate(Template t) {
  d->warned.clear();
  for (const QString& w : t.warnings) d->log(w);
  d->tmpl = std::move(t);
}

bool Report::hasTemplate() const { return d->tmpl.has_value(); }

Template& Report::reportTemplate() {
  if (!d->tmpl) throw Error("Report: no template is set");
  return *d->tmpl;
}

void Report::setFormatSettings(const FormatSettings& settings) { d->settings = settings; }

void Report::setClock(std::function<QDateTime()> clock) {
  // A null function falls back to the system clock, so prepare can always call d->clock.
  d->clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

void Report::setDataset(const QString& name, const QStringList& fields, const QList<QStringList>& rows) {
  detail::Dataset ds;
  ds.name = name;
  // Each field's key maps to its column. With a repeated name, e.g. fields {"TOTAL","X","TOTAL"},
  // TOTAL maps to column 0.
  for (int i = 0; i < fields.size(); ++i) {
    QString k = key(fields[i]);
    if (!ds.fieldIndex.contains(k)) ds.fieldIndex.insert(std::move(k), i);  // the first of a name counts
  }
  ds.rows = rows;
  d->datasets.insert(key(name), std::move(ds));
}

void Report::clearDatasets() { d->datasets.clear(); }

void Report::setPicture(const QString& objectName, const QImage& image) { d->pictures.insert(key(objectName), image); }

void Report::clearPictures() { d->pictures.clear(); }

// Fails before anything is changed: the template is checked first, then the application that fonts
// need.
void Report::prepare(PrepareMode mode) {
  if (!d->tmpl) throw Error("Report: no template is set");
  if (!QGuiApplication::instance()) throw Error("Report: fonts need a QGuiApplication");
  // A picture set for an object that exists but is not a picture is reported once per object. A
  // name matching no object is passed on silently.
  for (auto it = d->pictures.constBegin(); it != d->pictures.constEnd(); ++it) {
    const Object* o = d->tmpl->findObject(it.key());
    if (o && o->kind != ObjectKind::Picture)
      d->warnOnce(QStringLiteral("notpicture:") + it.key(),
                  QStringLiteral("Report: object %1 is not a picture; the picture set for it is not shown").arg(o->name));
  }
  // The date callback reads the clock on each call, converted with toDesignerDate; preparer
  // warnings go through warnOnce.
  const detail::PrepareInput input{*d->tmpl, d->datasets, d->pictures, d->settings,
                                   [this] { return toDesignerDate(d->clock()); },
                                   [this](const QString& kind, const QString& message) { d->warnOnce(kind, message); }};
  std::vector<PreparedPage> pages = detail::preparePages(input);
  // Page numbers of this report: across its template pages, counted from its first.
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].pageInReport = int(i);
    pages[i].reportPages = int(pages.size());
  }
  // Clearing happens only after preparePages has returned. If it throws, the earlier pages are
  // still there.
  if (mode == PrepareMode::Replace) d->pages.clear();
  std::move(pages.begin(), pages.end(), std::back_inserter(d->pages));
}

void Report::clearPages() { d->pages.clear(); }

int Report::pageCount() const { return int(d->pages.size()); }

QSizeF Report::pageSizeMm(int page) const {
  // An index out of range gives an empty QSizeF rather than failing.
  if (page < 0 || page >= pageCount()) return {};
  return QSizeF(d->pages[size_t(page)].widthMm, d->pages[size_t(page)].heightMm);
}

namespace {

// Reads d.pages.front(), so callers must make sure pages is not empty; both exportPdf overloads
// do. The device starts with the first page's layout, and each later page gets its own layout
// through newPage.
bool writePdf(const Report::Impl& d, QIODevice& out) {
  constexpr int kDpi = 1200;
  detail::PdfDevice pdf(out, kDpi, detail::pageLayout(d.pages.front()), d.pdfOptions);
  QPainter painter;
  if (!painter.begin(&pdf)) {
    d.log(QStringLiteral("Report: the PDF could not be started"));
    return false;
  }
  const bool drawn = detail::drawPages(painter, d.pages, kDpi, [&](const PreparedPage& page) {
    return pdf.newPage(detail::pageLayout(page));
  });
  // end runs even when drawing failed, so the device is always finished; the result counts both.
  const bool ended = painter.end();
  if (!drawn || !ended) d.log(QStringLiteral("Report: the PDF could not be written"));
  return drawn && ended;
}

// Written aside and renamed into place: a failed export leaves no partial file.
bool saveFile(const Report::Impl& d, const QString& path, const std::function<bool(QIODevice&)>& write) {
  // Checked before the QSaveFile is opened, so with nothing prepared no file is created or
  // touched.
  if (d.pages.empty()) {
    d.log(QStringLiteral("Report: nothing prepared; %1 not written").arg(path));
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    d.log(QStringLiteral("Report: cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  // cancelWriting discards what was written, and a file already at path stays as it was.
  if (!write(file)) {
    file.cancelWriting();
    return false;
  }
  // commit is the step that replaces the target, so an earlier failure never reaches it.
  if (!file.commit()) {
    d.log(QStringLiteral("Report: cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

}  // namespace

void Report::setPdfOptions(const PdfOptions& options) { d->pdfOptions = options; }

bool Report::exportPdf(const QString& path) const {
  return saveFile(*d, path, [this](QIODevice& file) { return writePdf(*d, file); });
}

bool Report::exportPdf(QIODevice& out) const {
  // A stream cannot be written aside and renamed, so this overload checks the device itself before
  // writing into it directly.
  if (d->pages.empty()) {
    d->log(QStringLiteral("Report: nothing prepared; no PDF written"));
    return false;
  }
  if (!out.isOpen() || !out.isWritable()) {
    d->log(QStringLiteral("Report: the PDF output is not open for writing"));
    return false;
  }
  return writePdf(*d, out);
}

bool Report::exportHtml(const QString& path, const QString& title) const {
  return saveFile(*d, path, [&](QIODevice& file) {
    // Without a title the file's base name is used: "out/sales.q1.html" gives "sales.q1".
    if (detail::writeHtml(d->pages, title.isEmpty() ? QFileInfo(path).completeBaseName() : title, file)) return true;
    d->log(QStringLiteral("Report: the HTML could not be written"));
    return false;
  });
}

bool Report::print(QPrinter& printer) const {
  if (d->pages.empty()) {
    d->log(QStringLiteral("Report: nothing prepared; nothing printed"));
    return false;
  }
  // Full-page mode puts the painter's origin at the paper's corner, matching pages laid out
  // without margins. The first page's layout is applied before begin, since begin starts that
  // page.
  printer.setFullPage(true);
  detail::applyPageLayout(printer, d->pages.front());
  QPainter painter;
  if (!painter.begin(&printer)) {
    d->log(QStringLiteral("Report: the printer %1 could not be started").arg(printer.printerName()));
    return false;
  }
  // The printer's resolution tells drawPages how far sharp pictures are enlarged. Each later page
  // gets its own paper before newPage.
  const bool drawn = detail::drawPages(painter, d->pages, printer.resolution(), [&](const PreparedPage& page) {
    detail::applyPageLayout(printer, page);
    return printer.newPage();
  });
  const bool ended = painter.end();
  // The printer's own state is checked too, since an error or abort there need not show in the
  // painter's results.
  const bool ok = drawn && ended && printer.printerState() != QPrinter::Error &&
                  printer.printerState() != QPrinter::Aborted;
  if (!ok) d->log(QStringLiteral("Report: printing on %1 failed").arg(printer.printerName()));
  return ok;
}

}  // namespace fr
