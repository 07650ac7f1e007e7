#include "reports/engine/FrReport.h"

#include "reports/engine/FrPdf.h"
#include "reports/engine/FrRender.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

namespace fr {

using detail::Item;
using detail::PageVar;
using detail::PreparedPage;
using detail::TextPiece;

namespace {

QString key(const QString& name) { return name.trimmed().toLower(); }

struct Dataset {
  QString name;
  QHash<QString, int> fieldIndex;
  QList<QStringList> rows;
  int cursor = 0;
};

}  // namespace

struct Report::Impl {
  Logger logger;
  std::optional<Template> tmpl;
  QHash<QString, Dataset> datasets;
  QHash<QString, QImage> pictures;
  std::vector<PreparedPage> pages;
  QSet<QString> warned;

  void log(const QString& message) const {
    if (logger) logger(message);
  }
  void warnOnce(const QString& kind, const QString& message) {
    if (warned.contains(kind)) return;
    warned.insert(kind);
    log(message);
  }

  QString fieldValue(const QString& dataSet, const QString& field) {
    const auto ds = datasets.find(key(dataSet));
    if (ds == datasets.end()) {
      warnOnce(QStringLiteral("dataset:") + key(dataSet),
               QStringLiteral("Report: dataset \"%1\" is not known; its fields print empty").arg(dataSet));
      return {};
    }
    const auto f = ds->fieldIndex.constFind(key(field));
    if (f == ds->fieldIndex.constEnd()) {
      warnOnce(QStringLiteral("field:") + key(dataSet) + QLatin1Char('.') + key(field),
               QStringLiteral("Report: dataset \"%1\" has no field \"%2\"; it prints empty").arg(ds->name, field));
      return {};
    }
    if (ds->cursor >= ds->rows.size()) return {};
    return ds->rows.at(ds->cursor).value(*f);
  }
};

namespace {

// The expressions a memo may hold between [ and ]: a dataset field, written
// Dataset."Field" (or <Dataset."Field">), and the page numbers.
class TextResolver {
 public:
  explicit TextResolver(Report::Impl& d) : d_(d) {}

  std::vector<TextPiece> resolve(const Object& memo) {
    std::vector<TextPiece> pieces(1);
    hideZeros_ = memo.hideZeros;
    if (!memo.dataField.isEmpty()) {
      pieces[0].text = value(memo.dataSet, memo.dataField);
      return pieces;
    }
    if (!memo.allowExpressions) {
      pieces[0].text = memo.text;
      return pieces;
    }
    const QString& t = memo.text;
    qsizetype i = 0;
    while (i < t.size()) {
      const QChar c = t.at(i);
      const qsizetype end = c == QLatin1Char('[') ? closing(t, i) : -1;
      if (end < 0) {
        pieces.back().text += c;
        ++i;
        continue;
      }
      evaluate(t.mid(i + 1, end - i - 1), pieces);
      i = end + 1;
    }
    return pieces;
  }

 private:
  // The ] that closes the [ at open, skipping quoted text and nested brackets; -1 when none.
  static qsizetype closing(const QString& t, qsizetype open) {
    int depth = 0;
    QChar quote;
    for (qsizetype k = open + 1; k < t.size(); ++k) {
      const QChar c = t.at(k);
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        quote = c;
      } else if (c == QLatin1Char('[')) {
        ++depth;
      } else if (c == QLatin1Char(']')) {
        if (depth == 0) return k;
        --depth;
      }
    }
    return -1;
  }

  void evaluate(const QString& expression, std::vector<TextPiece>& pieces) {
    QString e = expression.trimmed();
    if (e.startsWith(QLatin1Char('<')) && e.endsWith(QLatin1Char('>'))) e = e.mid(1, e.size() - 2).trimmed();
    static const QHash<QString, PageVar> vars = {{QStringLiteral("page"), PageVar::Page},
                                                 {QStringLiteral("totalpages"), PageVar::TotalPages},
                                                 {QStringLiteral("page#"), PageVar::PageAll},
                                                 {QStringLiteral("totalpages#"), PageVar::TotalPagesAll}};
    const auto var = vars.constFind(e.toLower());
    if (var != vars.constEnd()) {
      pieces.push_back(TextPiece{QString(), *var});
      pieces.push_back(TextPiece{});
      return;
    }
    static const QRegularExpression field(QStringLiteral(R"re(^([^."<>\[\]]+?)\s*\.\s*(?:"([^"]*)"|(\w+))$)re"));
    const QRegularExpressionMatch m = field.match(e);
    if (m.hasMatch()) {
      const QString name = m.captured(2).isNull() ? m.captured(3) : m.captured(2);
      pieces.back().text += value(m.captured(1).trimmed(), name);
      return;
    }
    d_.warnOnce(QStringLiteral("expr:") + e,
                QStringLiteral("Report: the expression [%1] is not supported; it prints empty").arg(expression));
  }

  // Values are text, so zero is any text of zeros with separators and sign ("0,00", "-0.000").
  QString value(const QString& dataSet, const QString& field) {
    const QString v = d_.fieldValue(dataSet, field);
    if (!hideZeros_) return v;
    static const QRegularExpression zero(QStringLiteral(R"re(^\s*[-+]?[0.,\s]*0[0.,\s]*$)re"));
    return zero.match(v).hasMatch() ? QString() : v;
  }

  Report::Impl& d_;
  bool hideZeros_ = false;
};

bool overlapsHorizontally(const QRectF& a, const QRectF& b) {
  return (a.left() < b.right() && b.left() < a.right()) ||
         (a.width() == 0 && a.left() >= b.left() && a.left() <= b.right()) ||
         (b.width() == 0 && b.left() >= a.left() && b.left() <= a.right());
}

// A band laid out for the current row: its height and items relative to the band.
struct BandOut {
  double height = 0;
  std::vector<Item> items;
};

// Lays out the pages of one template page.
class PageRun {
 public:
  PageRun(Report::Impl& d, const Page& page, std::vector<PreparedPage>& out, const QHash<QString, QImage>& pictures)
      : d_(d), page_(page), out_(out), pictures_(pictures), resolver_(d) {
    paperW_ = page.paperWidthMm * kPxPerMm;
    paperH_ = page.paperHeightMm * kPxPerMm;
    left_ = page.leftMarginMm * kPxPerMm;
    top_ = page.topMarginMm * kPxPerMm;
    bottom_ = page.bottomMarginMm * kPxPerMm;
    classify();
  }

  void run() {
    for (Dataset& ds : d_.datasets) ds.cursor = 0;
    startPage(true);
    for (const Group& g : groups_) printGroup(g);
    showBand(summary_);
    finishPage(true);
  }

 private:
  struct Group {
    const Band* header = nullptr;
    const Band* data = nullptr;
    const Band* footer = nullptr;
  };

  void classify() {
    std::vector<const Band*> ordered;
    for (const Band& b : page_.bands) ordered.push_back(&b);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Band* a, const Band* b) { return a->top < b->top; });
    const Band* pendingHeader = nullptr;
    for (const Band* b : ordered) {
      switch (b->kind) {
        case BandKind::ReportTitle: title_ = title_ ? title_ : b; break;
        case BandKind::ReportSummary: summary_ = summary_ ? summary_ : b; break;
        case BandKind::PageHeader: pageHeader_ = pageHeader_ ? pageHeader_ : b; break;
        case BandKind::PageFooter: pageFooter_ = pageFooter_ ? pageFooter_ : b; break;
        case BandKind::Child: break;
        case BandKind::Header:
          if (pendingHeader) unpaired(pendingHeader);
          pendingHeader = b;
          break;
        case BandKind::MasterData:
          groups_.push_back(Group{pendingHeader, b, nullptr});
          pendingHeader = nullptr;
          break;
        case BandKind::Footer:
          if (!groups_.empty() && !groups_.back().footer) groups_.back().footer = b;
          else unpaired(b);
          break;
        default: break;  // kinds not printed yet: the template's warnings name them
      }
    }
    if (pendingHeader) unpaired(pendingHeader);
  }

  void unpaired(const Band* b) {
    d_.warnOnce(QStringLiteral("unpaired:") + b->name,
                QStringLiteral("Report: band %1 has no data band to go with and is not printed").arg(b->name));
  }

  int rowsOf(const Band& data) {
    if (data.dataSet.isEmpty()) return data.rowCount;
    const auto ds = d_.datasets.find(key(data.dataSet));
    if (ds == d_.datasets.end()) {
      d_.warnOnce(QStringLiteral("dataset:") + key(data.dataSet),
                  QStringLiteral("Report: dataset \"%1\" is not known; its fields print empty").arg(data.dataSet));
      return 0;
    }
    return int(ds->rows.size());
  }

  void setCursor(const Band& data, int row) {
    const auto ds = d_.datasets.find(key(data.dataSet));
    if (ds != d_.datasets.end()) ds->cursor = row;
  }

  void printGroup(const Group& g) {
    const int rows = rowsOf(*g.data);
    if (rows == 0) return;
    setCursor(*g.data, 0);
    if (g.header && g.header->visible) {
      // A header does not stay alone at the foot of a page.
      const double first = layoutBand(*g.data).height;
      if (bodyPrinted_ && curY_ + layoutBand(*g.header).height + first > limit_) newPage();
      showBand(g.header);
      if (g.header->reprintOnNewPage) repeated_.push_back(g.header);
    }
    for (int row = 0; row < rows; ++row) {
      setCursor(*g.data, row);
      showBand(g.data);
    }
    repeated_.erase(std::remove(repeated_.begin(), repeated_.end(), g.header), repeated_.end());
    showBand(g.footer);
  }

  const Band* childOf(const Band& b) const {
    if (b.child.isEmpty()) return nullptr;
    const Band* c = page_.findBand(b.child);
    return c && c->kind == BandKind::Child ? c : nullptr;
  }

  // Prints a band (and its children) where the page has room, starting a new page first when not.
  void showBand(const Band* b, int depth = 0) {
    if (!b || depth > 32) return;
    if (b->visible) {
      if (b->startNewPage && bodyPrinted_) newPage();
      BandOut o = layoutBand(*b);
      if (bodyPrinted_ && curY_ + o.height > limit_ + 0.001) newPage();
      place(std::move(o));
      bodyPrinted_ = true;
    }
    showBand(childOf(*b), depth + 1);
  }

  // Prints a band and its children here, with no check for room (page header and footer).
  void placeChain(const Band* b) {
    for (int depth = 0; b && depth <= 32; ++depth, b = childOf(*b))
      if (b->visible) place(layoutBand(*b));
  }

  double chainHeight(const Band* b) {
    double h = 0;
    for (int depth = 0; b && depth <= 32; ++depth, b = childOf(*b))
      if (b->visible) h += layoutBand(*b).height;
    return h;
  }

  bool footerOnThisPage(bool last) const {
    return pageFooter_ && (pageFooter_->printOnFirstPage || !firstPage_) && (pageFooter_->printOnLastPage || !last);
  }

  void startPage(bool first) {
    PreparedPage p;
    p.widthMm = page_.paperWidthMm;
    p.heightMm = page_.paperHeightMm;
    if (!page_.backPicture.isNull()) {
      Item back;
      back.obj.kind = ObjectKind::Picture;
      back.obj.name = QStringLiteral("BackPicture");
      back.obj.rect = QRectF(0, 0, paperW_, paperH_);
      back.obj.picture = page_.backPicture;
      back.obj.keepAspectRatio = false;
      p.items.push_back(std::move(back));
    }
    out_.push_back(std::move(p));
    if (!page_.objects.empty()) {  // objects outside any band: on every page, from the margins' corner
      Band onPage;
      onPage.objects = page_.objects;
      for (Item& item : layoutBand(onPage).items) {
        item.obj.rect.translate(left_, top_);
        out_.back().items.push_back(std::move(item));
      }
    }
    firstPage_ = first;
    curY_ = top_;
    bodyPrinted_ = false;
    limit_ = page_.endlessHeight ? std::numeric_limits<double>::infinity()
                                 : paperH_ - bottom_ - (footerOnThisPage(false) ? chainHeight(pageFooter_) : 0);
    const bool header = pageHeader_ && (pageHeader_->printOnFirstPage || !first);
    if (first && title_ && page_.titleBeforeHeader) placeChain(title_);
    if (header) placeChain(pageHeader_);
    if (first && title_ && !page_.titleBeforeHeader) placeChain(title_);
    for (const Band* h : repeated_) placeChain(h);
    bodyPrinted_ = first && title_;
  }

  void finishPage(bool last) {
    if (footerOnThisPage(last)) {
      const double h = chainHeight(pageFooter_);
      curY_ = page_.endlessHeight ? curY_ : paperH_ - bottom_ - h;
      placeChain(pageFooter_);
    }
    if (page_.endlessHeight) out_.back().heightMm = (curY_ + bottom_) / kPxPerMm;
  }

  void newPage() {
    finishPage(false);
    startPage(false);
  }

  void place(BandOut o) {
    PreparedPage& p = out_.back();
    for (Item& item : o.items) {
      item.obj.rect.translate(left_, curY_);
      p.items.push_back(std::move(item));
    }
    curY_ += o.height;
  }

  BandOut layoutBand(const Band& band) {
    BandOut out;
    std::vector<QRectF> design;
    for (const Object& o : band.objects) {
      if (!o.visible) continue;
      Item item;
      item.obj = o;
      item.obj.rect.translate(band.left, 0);
      if (o.kind == ObjectKind::Barcode) {  // the data: its expression, its field or its text
        Object data = o;
        if (!o.expression.isEmpty()) data.text = QLatin1Char('[') + o.expression + QLatin1Char(']');
        const std::vector<TextPiece> pieces = resolver_.resolve(data);
        item.obj.text.clear();
        for (const TextPiece& piece : pieces) item.obj.text += piece.text;
        const QString error = detail::prepareBarcode(item);
        if (!error.isEmpty() && o.barType != BarcodeType::Unsupported)  // the reader named those
          d_.warnOnce(QStringLiteral("barcode:") + key(o.name),
                      QStringLiteral("Report: barcode %1 is not drawn: %2").arg(o.name, error));
      } else if (o.kind == ObjectKind::Memo) {
        std::vector<TextPiece> pieces = resolver_.resolve(o);
        if (pieces.size() == 1) item.obj.text = pieces[0].text;
        else item.pieces = std::move(pieces);
        if (item.obj.text.isEmpty() && item.pieces.empty() && !o.fill.isValid() && o.frame.sides == 0) continue;
      } else if (o.kind == ObjectKind::Picture) {
        const auto pic = pictures_.constFind(key(o.name));
        if (pic != pictures_.constEnd()) {
          item.obj.picture = *pic;
          item.sharp = true;
        } else {
          item.sharp = !o.highQuality;
        }
      }
      design.push_back(item.obj.rect);
      out.items.push_back(std::move(item));
    }
    out.height = band.height;
    if (band.stretched) stretch(out, design);
    return out;
  }

  // Stretching memos grow to their text; objects below a grown object move down with it;
  // the band grows to hold them all; objects stretched to the band's height follow it.
  void stretch(BandOut& out, const std::vector<QRectF>& design) {
    std::vector<size_t> order(out.items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return design[a].top() < design[b].top(); });
    for (Item& item : out.items) {
      if (item.obj.kind != ObjectKind::Memo || item.obj.stretch != StretchMode::ActualHeight) continue;
      detail::PageNumbers guess;  // page numbers are not known yet; the current count stands in
      guess.page = guess.totalPages = guess.pageAll = guess.totalPagesAll = int(out_.size());
      item.obj.rect.setHeight(detail::memoContentHeight(item, detail::itemText(item, guess)));
    }
    for (size_t n = 0; n < order.size(); ++n) {
      const size_t i = order[n];
      double shift = 0;
      for (size_t m = 0; m < n; ++m) {
        const size_t a = order[m];
        if (design[a].bottom() <= design[i].top() + 0.001 && overlapsHorizontally(design[a], design[i]))
          shift = std::max(shift, out.items[a].obj.rect.bottom() - design[a].bottom());
      }
      out.items[i].obj.rect.moveTop(design[i].top() + shift);
    }
    for (const Item& item : out.items) out.height = std::max(out.height, item.obj.rect.bottom());
    for (Item& item : out.items)
      if (item.obj.stretch == StretchMode::MaxHeight) item.obj.rect.setBottom(out.height);
  }

  Report::Impl& d_;
  const Page& page_;
  std::vector<PreparedPage>& out_;
  const QHash<QString, QImage>& pictures_;
  TextResolver resolver_;

  const Band* title_ = nullptr;
  const Band* summary_ = nullptr;
  const Band* pageHeader_ = nullptr;
  const Band* pageFooter_ = nullptr;
  std::vector<Group> groups_;
  std::vector<const Band*> repeated_;

  double paperW_ = 0, paperH_ = 0, left_ = 0, top_ = 0, bottom_ = 0;
  double curY_ = 0;
  double limit_ = 0;
  bool firstPage_ = true;
  bool bodyPrinted_ = false;
};

}  // namespace

Report::Report() : d(std::make_unique<Impl>()) {}
Report::~Report() = default;

void Report::setLogger(Logger logger) { d->logger = std::move(logger); }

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

void Report::setDataset(const QString& name, const QStringList& fields, const QList<QStringList>& rows) {
  Dataset ds;
  ds.name = name;
  for (int i = 0; i < fields.size(); ++i)
    if (!ds.fieldIndex.contains(key(fields[i]))) ds.fieldIndex.insert(key(fields[i]), i);
  ds.rows = rows;
  d->datasets.insert(key(name), std::move(ds));
}

void Report::clearDatasets() { d->datasets.clear(); }

void Report::setPicture(const QString& objectName, const QImage& image) { d->pictures.insert(key(objectName), image); }

void Report::clearPictures() { d->pictures.clear(); }

void Report::prepare(PrepareMode mode) {
  if (!d->tmpl) throw Error("Report: no template is set");
  if (!QGuiApplication::instance()) throw Error("Report: fonts need a QGuiApplication");
  for (auto it = d->pictures.constBegin(); it != d->pictures.constEnd(); ++it) {
    const Object* o = d->tmpl->findObject(it.key());
    if (o && o->kind != ObjectKind::Picture)
      d->warnOnce(QStringLiteral("notpicture:") + it.key(),
                  QStringLiteral("Report: object %1 is not a picture; the picture set for it is not shown").arg(o->name));
  }
  std::vector<PreparedPage> pages;
  for (const Page& page : d->tmpl->pages) {
    if (!page.visible) continue;
    PageRun(*d, page, pages, d->pictures).run();
  }
  // Page numbers of this report: across its template pages, counted from its first.
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].pageInReport = int(i);
    pages[i].reportPages = int(pages.size());
  }
  if (mode == PrepareMode::Replace) d->pages.clear();
  std::move(pages.begin(), pages.end(), std::back_inserter(d->pages));
}

void Report::clearPages() { d->pages.clear(); }

int Report::pageCount() const { return int(d->pages.size()); }

QSizeF Report::pageSizeMm(int page) const {
  if (page < 0 || page >= pageCount()) return {};
  return QSizeF(d->pages[size_t(page)].widthMm, d->pages[size_t(page)].heightMm);
}

namespace {

bool writePdf(const Report::Impl& d, QIODevice& out) {
  constexpr int kDpi = 1200;
  detail::PdfDevice pdf(out, kDpi, detail::pageLayout(d.pages.front()));
  QPainter painter;
  if (!painter.begin(&pdf)) {
    d.log(QStringLiteral("Report: the PDF could not be started"));
    return false;
  }
  const bool drawn = detail::drawPages(painter, d.pages, kDpi, [&](const PreparedPage& page) {
    return pdf.newPage(detail::pageLayout(page));
  });
  const bool ended = painter.end();
  if (!drawn || !ended) d.log(QStringLiteral("Report: the PDF could not be written"));
  return drawn && ended;
}

}  // namespace

bool Report::exportPdf(const QString& path) const {
  if (d->pages.empty()) {
    d->log(QStringLiteral("Report: nothing prepared; %1 not written").arg(path));
    return false;
  }
  // Written aside and renamed into place: a failed export leaves no partial file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    d->log(QStringLiteral("Report: cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  if (!writePdf(*d, file)) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    d->log(QStringLiteral("Report: cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

bool Report::exportPdf(QIODevice& out) const {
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

bool Report::print(QPrinter& printer) const {
  if (d->pages.empty()) {
    d->log(QStringLiteral("Report: nothing prepared; nothing printed"));
    return false;
  }
  printer.setFullPage(true);
  detail::applyPageLayout(printer, d->pages.front());
  QPainter painter;
  if (!painter.begin(&printer)) {
    d->log(QStringLiteral("Report: the printer %1 could not be started").arg(printer.printerName()));
    return false;
  }
  const bool drawn = detail::drawPages(painter, d->pages, printer.resolution(), [&](const PreparedPage& page) {
    detail::applyPageLayout(printer, page);
    return printer.newPage();
  });
  const bool ended = painter.end();
  const bool ok = drawn && ended && printer.printerState() != QPrinter::Error &&
                  printer.printerState() != QPrinter::Aborted;
  if (!ok) d->log(QStringLiteral("Report: printing on %1 failed").arg(printer.printerName()));
  return ok;
}

}  // namespace fr
