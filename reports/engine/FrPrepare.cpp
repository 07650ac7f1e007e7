#include "reports/engine/FrPrepare.h"

#include "reports/engine/FrScript.h"
#include "reports/engine/FrScriptHost.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>

namespace fr::detail {

QString datasetKey(const QString& name) {
  // Names are mostly ASCII without surrounding spaces: lowered in one pass,
  // and not copied at all when already lower case.
  const qsizetype n = name.size();
  if (n == 0 || name.front().isSpace() || name.back().isSpace()) return name.trimmed().toLower();
  qsizetype upper = -1;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = name.at(i).unicode();
    if (c >= 0x80) return name.toLower();
    if (upper < 0 && c >= u'A' && c <= u'Z') upper = i;
  }
  if (upper < 0) return name;
  QString key = name;
  QChar* out = key.data();
  for (qsizetype i = upper; i < n; ++i)
    if (out[i] >= u'A' && out[i] <= u'Z') out[i] = QChar(out[i].unicode() + (u'a' - u'A'));
  return key;
}

namespace {

using Key = QString;
Key key(const QString& name) { return datasetKey(name); }

bool isDataBand(BandKind k) {
  return k == BandKind::MasterData || k == BandKind::DetailData || k == BandKind::SubdetailData;
}

// Dataset values are text, so zero is any text of zeros with separators and sign ("0,00", "-0.000").
bool isZeroText(const QString& t) {
  qsizetype i = 0;
  const qsizetype n = t.size();
  while (i < n && t.at(i).isSpace()) ++i;
  if (i < n && (t.at(i) == u'-' || t.at(i) == u'+')) ++i;
  bool zero = false;
  for (; i < n; ++i) {
    const QChar c = t.at(i);
    if (c == u'0') zero = true;
    else if (c != u'.' && c != u',' && !c.isSpace()) return false;
  }
  return zero;
}

bool isZero(const Value& v) {
  if (v.type() == Value::Type::Int) return v.intValue() == 0;
  if (v.type() == Value::Type::Float) return v.floatValue() == 0.0;
  if (v.type() == Value::Type::String) return isZeroText(v.stringValue());
  return false;
}

// A page number a memo shows by itself: filled in when the page is drawn.
PageVar pageVariable(const QString& expression) {
  QString e = expression.trimmed();
  if (e.startsWith(u'<') && e.endsWith(u'>')) e = e.mid(1, e.size() - 2).trimmed();
  if (e.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0) return PageVar::Page;
  if (e.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0) return PageVar::TotalPages;
  if (e.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0) return PageVar::PageAll;
  if (e.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0) return PageVar::TotalPagesAll;
  return PageVar::None;
}

bool overlapsHorizontally(const QRectF& a, const QRectF& b) {
  return (a.left() < b.right() && b.left() < a.right()) ||
         (a.width() == 0 && a.left() >= b.left() && a.left() <= b.right()) ||
         (b.width() == 0 && b.left() >= a.left() && b.left() <= a.right());
}

// Widths of text in template pixels (96 dpi): the wider of the designer's
// measure, which decides where its lines break, and the drawing's, so that the
// text fits by both.
double textWidth(const FontSpec& font, const QString& text) {
  static QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setDotsPerMeterX(3780);  // 96 dpi
    img.setDotsPerMeterY(3780);
    return img;
  }();
  const QFontMetricsF metrics(qtFont(font), &device);
  double w = 0;
  for (const QString& line : QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n'))
    w = std::max(w, metrics.horizontalAdvance(line));
  return std::max(w, designerTextWidth(font, text));
}

// The expression of a group condition. The designer also writes one as memo
// text does, in brackets ([DS."F"]): that is the expression inside, not a set.
QString groupCondition(const QString& written) {
  const QString c = written.trimmed();
  if (!c.startsWith(u'[') || !c.endsWith(u']')) return c;
  int depth = 0;
  QChar quote;
  for (qsizetype i = 0; i < c.size(); ++i) {
    const QChar ch = c.at(i);
    if (!quote.isNull()) {
      if (ch == quote) quote = QChar();
    } else if (ch == u'\'' || ch == u'"') {
      quote = ch;
    } else if (ch == u'[') {
      ++depth;
    } else if (ch == u']' && --depth == 0) {
      // The first bracket closes here: around the whole condition only when this is its end.
      return i == c.size() - 1 ? c.mid(1, c.size() - 2).trimmed() : c;
    }
  }
  return c;
}

// A data band with what belongs to it: its header and footer, the groups it
// runs in, and the data bands one level below.
struct DataNode {
  Band* band = nullptr;
  Band* header = nullptr;
  Band* footer = nullptr;
  std::vector<Band*> groupHeaders;  // outermost first
  std::vector<QString> conditions;  // pairs with groupHeaders: the expression each compares
  std::vector<Band*> groupFooters;  // pairs with groupHeaders; null when the group has none
  std::vector<std::unique_ptr<DataNode>> details;
};

// A band laid out for the current row: its height and items relative to the band.
struct BandOut {
  double height = 0;
  std::vector<Item> items;
};

// An aggregate of a memo: fed by the rows of one data band, shown (and reset) by another.
struct AggregateSlot {
  std::shared_ptr<const Expression> expression;  // keeps the aggregate alive
  const Aggregate* aggregate = nullptr;
  const Band* container = nullptr;
  const Band* source = nullptr;
  AggregateState state;
  bool ahead = false;  // shown in a group header over its own group's rows: added up before they print
};

class Preparer;

// Lays out the pages of one template page.
class PageRun {
 public:
  PageRun(Preparer& p, Page& page);
  void run();

  double curY() const { return curY_ - top_; }
  // Engine.CurY set from the script: where the next band goes.
  void setCurY(double y) { curY_ = top_ + y; }

 private:
  void classify();
  DataNode* ownerOf(const Band* b) const;
  void registerAggregates();
  const Band* defaultSource(const Band* container) const;

  std::vector<int> rowsOf(const DataNode& node);
  void runData(DataNode& node);
  void showGroupHeaders(DataNode& node, size_t from, bool first, const std::vector<int>& rows, size_t at);
  QString groupKey(DataNode& node, size_t level);
  void addUpAhead(DataNode& node, size_t level, const std::vector<int>& rows, size_t at);
  void showGroupFooters(DataNode& node, size_t downTo);
  bool keepsTogether(DataNode& node, size_t level, const std::vector<int>& rows, size_t at);
  void showDataRow(DataNode& node, bool first);
  void flushColumns();

  Band* childOf(const Band& b) const;
  // A data band's row feeds the aggregates once its OnBeforePrint has decided whether it shows.
  // The first row or group of a run does not start a new page of its own.
  void showBand(Band* b, int depth = 0, bool dataRow = false, bool first = false);
  void placeChain(Band* b);
  double chainHeight(Band* b);
  bool footerOnThisPage(bool last) const;
  void startPage(bool first);
  void finishPage(bool last);
  void newPage();
  bool nextColumn();
  void place(BandOut o, double x = 0);
  void placeBand(const Band* b, BandOut o);
  void placeSplit(BandOut o);
  BandOut layoutBand(Band& band);
  void stretch(BandOut& out, const std::vector<QRectF>& design);
  void align(BandOut& out, const Band& band, const std::vector<size_t>& aligned);
  void unpaired(const Band* b);

  Preparer& p_;
  Page& page_;

  Band* title_ = nullptr;
  Band* summary_ = nullptr;
  Band* pageHeader_ = nullptr;
  Band* pageFooter_ = nullptr;
  Band* columnHeader_ = nullptr;
  Band* columnFooter_ = nullptr;
  Band* overlay_ = nullptr;
  std::vector<std::unique_ptr<DataNode>> roots_;
  std::vector<Band*> repeated_;
  std::unordered_map<const Band*, const Band*> headerOverColumns_;  // header -> its data band in columns

  double paperW_ = 0, paperH_ = 0, left_ = 0, top_ = 0, bottom_ = 0;
  double curY_ = 0;
  double limit_ = 0;
  double columnTop_ = 0;
  int column_ = 0;  // page column in use
  bool firstPage_ = true;
  bool bodyPrinted_ = false;

  // Multi-column data band: where the current row of columns started.
  int bandColumn_ = 0;
  double bandRowTop_ = 0;
  double bandRowHeight_ = 0;
};

class Preparer : public ScriptHost {
 public:
  explicit Preparer(const PrepareInput& in) : in_(in) {}

  std::vector<PreparedPage> run() {
    pass(-1);
    if (in_.tmpl.doublePass || readTotal_) {
      const int total = int(pages_.size());
      pages_.clear();
      pass(total);
    }
    return std::move(pages_);
  }

  // ExprContext
  bool field(const QString& dataSet, const QString& name, Value& out) override {
    Dataset* ds = dataset(dataSet);
    if (!ds) {
      if (hasObject(dataSet)) return false;  // Engine.PageNo, Memo1.Text: a property, not a field
      in_.warnOnce(QStringLiteral("dataset:") + key(dataSet),
                   QStringLiteral("Report: dataset \"%1\" is not known; its fields print empty").arg(dataSet));
      out = Value(QString());
      return true;
    }
    const int f = fieldIndex(*ds, name);
    if (f < 0) {
      in_.warnOnce(QStringLiteral("field:") + key(dataSet) + u'.' + key(name),
                   QStringLiteral("Report: dataset \"%1\" has no field \"%2\"; it prints empty").arg(ds->name, name));
      out = Value(QString());
      return true;
    }
    out = Value(ds->cursor < ds->rows.size() ? ds->rows.at(ds->cursor).value(f) : QString());
    return true;
  }

  // Names as the template writes them, looked up once: fields are read for every memo of every row.
  // Parsed expressions hold their names, so a name is first found by where its
  // characters are; the entry keeps a copy, which keeps that place from being reused.
  Dataset* dataset(const QString& name) {
    const auto seen = datasetAt_.find(name.constData());
    if (seen != datasetAt_.end() && seen->second.name.size() == name.size()) return seen->second.dataset;
    const auto known = datasetByName_.constFind(name);
    Dataset* ds = nullptr;
    if (known != datasetByName_.constEnd()) {
      ds = *known;
    } else {
      const auto it = in_.datasets.find(key(name));
      ds = it == in_.datasets.end() ? nullptr : &*it;
      datasetByName_.insert(name, ds);
    }
    if (datasetAt_.size() > kNamesAt) datasetAt_.clear();  // names made on the fly are not worth keeping
    datasetAt_[name.constData()] = {name, ds};
    return ds;
  }
  int fieldIndex(const Dataset& ds, const QString& name) {
    const auto seen = fieldAt_.find({&ds, name.constData()});
    if (seen != fieldAt_.end() && seen->second.name.size() == name.size()) return seen->second.index;
    QHash<QString, int>& fields = fieldByName_[&ds];
    const auto known = fields.constFind(name);
    int f = -1;
    if (known != fields.constEnd()) {
      f = *known;
    } else {
      f = ds.fieldIndex.value(key(name), -1);
      fields.insert(name, f);
    }
    if (fieldAt_.size() > kNamesAt) fieldAt_.clear();
    fieldAt_[{&ds, name.constData()}] = {name, f};
    return f;
  }

  bool variable(const QString& name, Value& out) override {
    const QString n = name.trimmed();
    const auto set = scriptVariables_.constFind(key(n));
    if (set != scriptVariables_.constEnd()) {
      out = *set;
      return true;
    }
    // The script's global variables show in memos as they stand when the memo prints.
    if (!script_.isEmpty() && script_.global(n, out)) return true;
    if (n.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0) {
      out = memoValue_;
      return true;
    }
    if (n.compare(QLatin1String("Line"), Qt::CaseInsensitive) == 0 || n.compare(QLatin1String("Line#"), Qt::CaseInsensitive) == 0) {
      out = Value(line_);
      return true;
    }
    if (n.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0 || n.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0) {
      out = Value(int(pages_.size()) - firstPageOfReport_);
      return true;
    }
    if (n.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0 ||
        n.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0) {
      out = Value(totalPages());
      return true;
    }
    if (n.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0) {
      out = Value::dateTime(std::floor(clock()));
      return true;
    }
    if (n.compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0) {
      const double now = clock();
      out = Value::dateTime(now - std::floor(now));
      return true;
    }
    for (const Template::Variable& v : in_.tmpl.variables) {
      if (v.name.compare(n, Qt::CaseInsensitive) != 0) continue;
      if (variableDepth_ > 16) return false;  // variables defined by each other
      ++variableDepth_;
      ExprError error;
      const auto e = Expression::cached(v.value, &error);
      out = e ? e->evaluate(*this, &error) : Value();
      --variableDepth_;
      if (error) {
        in_.warnOnce(QStringLiteral("variable:") + key(n),
                     QStringLiteral("Report: the variable %1 (%2) cannot be evaluated: %3").arg(v.name, v.value, error.message));
        out = Value(QString());
      }
      return true;
    }
    return false;
  }

  Value aggregate(const Aggregate& a) override {
    const auto it = aggregateIndex_.find({currentObject_, &a});
    return it == aggregateIndex_.end() ? Value(0) : aggregates_[it->second].state.result();
  }

  bool property(const QString& object, const QStringList& path, Value& out) override {
    if (object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0) {
      if (path.size() != 1) return false;
      const QString& p = path.at(0);
      if (p.compare(QLatin1String("CurY"), Qt::CaseInsensitive) == 0) out = Value(run_ ? run_->curY() : 0.0);
      else if (p.compare(QLatin1String("PageNo"), Qt::CaseInsensitive) == 0) out = Value(int(pages_.size()) - firstPageOfReport_);
      else if (p.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0) out = Value(totalPages());
      else if (p.compare(QLatin1String("FinalPass"), Qt::CaseInsensitive) == 0) out = Value(knownTotal_ >= 0 || !in_.tmpl.doublePass);
      else return false;
      return true;
    }
    if (Object* o = findObject(object)) return objectProperty(*o, path, out);
    if (Band* b = findBand(object)) return bandProperty(*b, path, out);
    return false;
  }

  // Functions and procedures of the script are called from memo expressions too.
  bool call(const QString& name, const std::vector<Value>& args, Value& out, ExprError& error) override {
    (void)error;
    if (script_.isEmpty() || !script_.hasProcedure(name)) return false;
    // One that is skipped or fails has said so through warning(): it prints empty.
    Value result;
    out = script_.call(name, args, *this, &result) ? result : Value(QString());
    return true;
  }

  double clock() override { return in_.clock(); }
  const FormatSettings& settings() override { return in_.settings; }

  // ScriptHost
  bool hasObject(const QString& name) override {
    return name.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0 || findObject(name) || findBand(name) ||
           findPage(name);
  }

  bool setProperty(const QString& object, const QStringList& path, const Value& v) override {
    if (object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0) {
      const std::optional<double> y = v.toNumber(in_.settings);
      if (!run_ || !y || !(std::abs(*y) <= kMaxPx) || path.size() != 1 ||
          path.at(0).compare(QLatin1String("CurY"), Qt::CaseInsensitive) != 0)
        return false;
      run_->setCurY(*y);
      return true;
    }
    if (Object* o = findObject(object)) {
      if (!setObjectProperty(*o, path, v, in_.settings)) return false;
      if (o == eventObject_ && !path.isEmpty() &&
          (path.back().compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0))
        textSetByScript_ = true;
      return true;
    }
    if (Band* b = findBand(object)) return setBandProperty(*b, path, v, in_.settings);
    return false;
  }

  bool callMethod(const QString& object, const QStringList& path, const std::vector<Value>& args, Value& out) override {
    Object* o = findObject(object);
    if (o && memoLinesMethod(*o, path, args, in_.settings)) {
      if (o == eventObject_) textSetByScript_ = true;
      out = Value();
      return true;
    }
    if (!o || path.size() != 2 || path.at(0).compare(QLatin1String("Picture"), Qt::CaseInsensitive) != 0 ||
        path.at(1).compare(QLatin1String("LoadFromFile"), Qt::CaseInsensitive) != 0 || args.size() != 1)
      return false;
    QString error;
    if (!loadObjectPicture(*o, args[0].toString(in_.settings), &error))
      in_.warnOnce(QStringLiteral("picture:") + error, QStringLiteral("Report: the script's picture cannot be read: ") + error);
    out = Value();
    return true;
  }

  bool setVariable(const QString& name, const Value& v) override {
    scriptVariables_.insert(key(name), v);
    return true;
  }

  void warning(const QString& message) override {
    in_.warnOnce(QStringLiteral("script:") + message, QStringLiteral("Report: ") + message);
  }

  // For the page runs.
  const PrepareInput& input() const { return in_; }
  std::vector<PreparedPage>& pages() { return pages_; }
  Template& work() { return work_; }
  void setRun(PageRun* r) { run_ = r; }
  void setLine(int line) { line_ = line; }
  bool measuring() const { return measuring_; }
  void setMeasuring(bool m) { measuring_ = m; }

  // Runs a script procedure for an event of the named sender; objects the
  // procedure changes are the working copy's.
  void event(const QString& procedure, const QString& sender) {
    if (procedure.isEmpty() || measuring_ || script_.isEmpty()) return;
    if (!script_.hasProcedure(procedure)) {
      in_.warnOnce(QStringLiteral("noproc:") + key(procedure),
                   QStringLiteral("Report: the script has no procedure %1 for %2").arg(procedure, sender));
      return;
    }
    script_.call(procedure, {Value::object(sender)}, *this);
  }

  // Memo text with its expressions evaluated, as pieces when it shows page numbers.
  // False when the memo has nothing to print.
  void prepareMemo(Item& item, const Object& o);
  void prepareBarcode(Item& item, const Object& o);
  // The highlight whose condition holds, applied; false when it hides the memo.
  bool highlight(Item& item, const Object& o);
  bool evaluate(const QString& text, const QString& what, Value& out);

  void beginObject(Object* o) {
    currentObject_ = o;
    eventObject_ = o;
    textSetByScript_ = false;
  }
  // Ends it; true when the object's own events set its text.
  bool endObject() {
    eventObject_ = nullptr;
    return textSetByScript_;
  }

  // A memo's text split into pieces, kept for this preparation (and parsed once per text for the process).
  struct ParsedMemo {
    QString text, delimiters;
    MemoText memo;
    std::vector<PageVar> pageVars;  // per piece: the page number it shows by itself
    bool parsed = false;
  };
  const ParsedMemo& memoText(const Object& o) {
    ParsedMemo& m = memos_[&o];
    // The script may change a memo's text; the same text shares its data, so this is mostly a pointer compare.
    const bool same = m.parsed && ((m.text.constData() == o.text.constData() && m.text.size() == o.text.size()) ||
                                   m.text == o.text) &&
                      m.delimiters == o.exprDelimiters;
    if (!same) {
      m.memo = MemoText::cached(o.text, o.exprDelimiters);
      m.text = o.text;
      m.delimiters = o.exprDelimiters;
      m.pageVars.clear();
      for (const MemoPiece& piece : m.memo.pieces())
        m.pageVars.push_back(piece.isExpression && !piece.inlineFormat ? pageVariable(piece.text) : PageVar::None);
      m.parsed = true;
    }
    return m;
  }

  std::vector<AggregateSlot>& aggregateSlots() { return aggregates_; }
  void indexAggregate(const Object* o, const Aggregate* a, size_t slot) { aggregateIndex_[{o, a}] = slot; }
  void feed(const Band* source, bool visible);
  void feedSlot(AggregateSlot& slot);
  void resetAggregates(const Band* container);

  // SuppressRepeated: the last text each object printed on this page.
  QHash<const Object*, QString>& lastText() { return lastText_; }

  // Where the previous template page stopped, for a page printed on the previous one.
  double previousY = -1;
  double previousLimit = 0;

 private:
  void pass(int knownTotal) {
    knownTotal_ = knownTotal;
    readTotal_ = false;
    work_ = in_.tmpl;
    scriptVariables_.clear();
    aggregates_.clear();
    aggregateIndex_.clear();
    lastText_.clear();
    memos_.clear();
    previousY = -1;
    script_ = Script::compile(work_.scriptText);
    if (!script_.isEmpty()) script_.runMain(*this);
    event(work_.onStartReport, QStringLiteral("Report"));
    event(work_.events.onBeforePrint, QStringLiteral("Report"));
    firstPageOfReport_ = 0;
    for (Page& page : work_.pages) {
      if (!page.visible) continue;
      PageRun run(*this, page);
      run_ = &run;
      run.run();
      run_ = nullptr;
    }
    event(work_.events.onAfterPrint, QStringLiteral("Report"));
    event(work_.onStopReport, QStringLiteral("Report"));
  }

  int totalPages() {
    if (knownTotal_ >= 0) return knownTotal_;
    readTotal_ = true;  // known only once the pages are laid out: a second pass gives it
    return int(pages_.size());
  }

  Object* findObject(const QString& name) {
    for (Page& p : work_.pages) {
      for (Band& b : p.bands)
        for (Object& o : b.objects)
          if (o.name.compare(name, Qt::CaseInsensitive) == 0) return &o;
      for (Object& o : p.objects)
        if (o.name.compare(name, Qt::CaseInsensitive) == 0) return &o;
    }
    return nullptr;
  }
  Band* findBand(const QString& name) {
    for (Page& p : work_.pages)
      if (Band* b = p.findBand(name)) return b;
    return nullptr;
  }
  Page* findPage(const QString& name) {
    for (Page& p : work_.pages)
      if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
  }

  const PrepareInput& in_;
  Template work_;
  Script script_;
  std::vector<PreparedPage> pages_;
  PageRun* run_ = nullptr;
  int knownTotal_ = -1;
  bool readTotal_ = false;
  int firstPageOfReport_ = 0;
  int line_ = 0;
  int variableDepth_ = 0;
  bool measuring_ = false;
  Value memoValue_;
  const Object* currentObject_ = nullptr;
  const Object* eventObject_ = nullptr;
  bool textSetByScript_ = false;
  QHash<QString, Value> scriptVariables_;
  QHash<QString, Dataset*> datasetByName_;
  static constexpr size_t kNamesAt = 4096;
  struct DatasetAt {
    QString name;
    Dataset* dataset = nullptr;
  };
  struct FieldAt {
    QString name;
    int index = -1;
  };
  struct PairHash {
    size_t operator()(const std::pair<const Dataset*, const QChar*>& p) const {
      return std::hash<const void*>()(p.first) ^ (std::hash<const void*>()(p.second) * 31);
    }
  };
  std::unordered_map<const QChar*, DatasetAt> datasetAt_;
  std::unordered_map<std::pair<const Dataset*, const QChar*>, FieldAt, PairHash> fieldAt_;
  std::unordered_map<const Dataset*, QHash<QString, int>> fieldByName_;
  std::vector<AggregateSlot> aggregates_;
  std::map<std::pair<const Object*, const Aggregate*>, size_t> aggregateIndex_;
  QHash<const Object*, QString> lastText_;
  std::unordered_map<const Object*, ParsedMemo> memos_;
};

bool Preparer::evaluate(const QString& text, const QString& what, Value& out) {
  ExprError error;
  const auto e = Expression::cached(text, &error);
  if (e) out = e->evaluate(*this, &error);
  if (!error) return true;
  in_.warnOnce(QStringLiteral("expr:") + text,
               QStringLiteral("Report: the %1 [%2] cannot be evaluated: %3").arg(what, text, error.message));
  return false;
}

void Preparer::prepareMemo(Item& item, const Object& o) {
  std::vector<TextPiece> pieces(1);
  auto show = [&](const Value& v, const DisplayFormat& format) {
    memoValue_ = v;
    if (o.hideZeros && isZero(v)) return;
    pieces.back().text += formatValue(v, format, in_.settings);
  };
  if (!o.dataField.isEmpty()) {
    Value v;
    field(o.dataSet, o.dataField, v);
    show(v, o.displayFormat);
  } else if (!o.allowExpressions) {
    pieces[0].text = o.text;
  } else {
    const ParsedMemo& parsed = memoText(o);
    size_t expression = 0;
    for (size_t i = 0; i < parsed.memo.pieces().size(); ++i) {
      const MemoPiece& piece = parsed.memo.pieces()[i];
      if (!piece.isExpression) {
        pieces.back().text += piece.text;
        continue;
      }
      // Several formats apply to the expressions in turn; one applies to all.
      const DisplayFormat& format = piece.inlineFormat          ? *piece.inlineFormat
                                    : expression < o.formats.size() ? o.formats[expression]
                                                                    : o.displayFormat;
      ++expression;
      const PageVar var = parsed.pageVars[i];
      if (var != PageVar::None) {
        pieces.push_back(TextPiece{QString(), var});
        pieces.push_back(TextPiece{});
        continue;
      }
      ExprError error = piece.parseError;
      Value v;
      if (piece.expression) v = piece.expression->evaluate(*this, &error);
      if (error) {
        in_.warnOnce(QStringLiteral("expr:") + piece.text,
                     QStringLiteral("Report: the expression [%1] cannot be evaluated; it prints empty: %2")
                         .arg(piece.text, error.message));
        continue;
      }
      show(v, format);
    }
  }
  // Empty pieces around page numbers are dropped; a single piece is final text.
  if (pieces.size() == 1) {
    item.obj.text = pieces[0].text;
  } else {
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [](const TextPiece& p) { return p.var == PageVar::None && p.text.isEmpty(); }),
                 pieces.end());
    item.pieces = std::move(pieces);
    item.obj.text.clear();
  }
  if (o.suppressRepeated && item.pieces.empty() && !measuring_) {
    QString& last = lastText_[&o];
    if (last == item.obj.text && !last.isEmpty()) item.obj.text.clear();
    else last = item.obj.text;
  }
  if (o.autoWidth && item.pieces.empty()) item.obj.rect.setWidth(textWidth(item.obj.font, item.obj.text) + 2 * o.gapX);
}

void Preparer::prepareBarcode(Item& item, const Object& o) {
  Value v;
  if (!o.expression.isEmpty()) {
    if (!evaluate(o.expression, QStringLiteral("barcode expression"), v)) v = Value(QString());
    item.obj.text = v.toString(in_.settings);
  } else if (!o.dataField.isEmpty()) {
    field(o.dataSet, o.dataField, v);
    item.obj.text = v.toString(in_.settings);
  } else {
    Object textOnly = o;
    textOnly.displayFormat = DisplayFormat();
    textOnly.hideZeros = textOnly.suppressRepeated = textOnly.autoWidth = false;
    Item scratch;
    prepareMemo(scratch, textOnly);
    item.obj.text = scratch.obj.text;
  }
  const QString error = detail::prepareBarcode(item);
  if (!error.isEmpty() && o.barType != BarcodeType::Unsupported)  // the reader named those
    in_.warnOnce(QStringLiteral("barcode:") + key(o.name),
                 QStringLiteral("Report: barcode %1 is not drawn: %2").arg(o.name, error));
}

bool Preparer::highlight(Item& item, const Object& o) {
  for (const Highlight& h : o.highlights) {
    if (h.condition.trimmed().isEmpty()) continue;
    Value v;
    if (!evaluate(h.condition, QStringLiteral("highlight condition"), v)) continue;
    const std::optional<bool> holds = v.toBool(in_.settings);
    if (!holds || !*holds) continue;
    if (!h.visible) return false;
    applyHighlight(item, h);
    return true;
  }
  return true;
}

void Preparer::feed(const Band* source, bool visible) {
  if (measuring_) return;
  for (AggregateSlot& s : aggregates_)
    if (s.source == source && !s.ahead && (visible || (s.aggregate->flags & 1))) feedSlot(s);
}

void Preparer::feedSlot(AggregateSlot& s) {
  if (s.aggregate->function == AggregateFunction::Count || !s.aggregate->argument) {
    s.state.addRow();
    return;
  }
  ExprError error;
  const Value v = s.aggregate->argument->evaluate(*this, &error);
  if (error) {
    in_.warnOnce(QStringLiteral("aggregate:") + s.aggregate->argument->text(),
                 QStringLiteral("Report: the aggregate of %1 cannot be evaluated: %2")
                     .arg(s.aggregate->argument->text(), error.message));
    return;
  }
  s.state.add(v, in_.settings);
}

void Preparer::resetAggregates(const Band* container) {
  if (measuring_) return;
  for (AggregateSlot& s : aggregates_)
    if (s.container == container && !(s.aggregate->flags & 2)) s.state.reset();
}

// ---------------------------------------------------------------------------

PageRun::PageRun(Preparer& p, Page& page) : p_(p), page_(page) {
  paperW_ = page.paperWidthMm * kPxPerMm;
  paperH_ = page.paperHeightMm * kPxPerMm;
  left_ = page.leftMarginMm * kPxPerMm;
  top_ = page.topMarginMm * kPxPerMm;
  bottom_ = page.bottomMarginMm * kPxPerMm;
  classify();
  registerAggregates();
}

void PageRun::classify() {
  std::vector<Band*> ordered;
  for (Band& b : page_.bands) ordered.push_back(&b);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Band* a, const Band* b) { return a->top < b->top; });
  Band* pendingHeader = nullptr;
  std::vector<Band*> pendingGroups;
  std::vector<DataNode*> current;  // the last data band seen at each level, from 1
  auto once = [](Band*& slot, Band* b) { slot = slot ? slot : b; };
  for (Band* b : ordered) {
    switch (b->kind) {
      case BandKind::ReportTitle: once(title_, b); break;
      case BandKind::ReportSummary: once(summary_, b); break;
      case BandKind::PageHeader: once(pageHeader_, b); break;
      case BandKind::PageFooter: once(pageFooter_, b); break;
      case BandKind::ColumnHeader: once(columnHeader_, b); break;
      case BandKind::ColumnFooter: once(columnFooter_, b); break;
      case BandKind::Overlay: once(overlay_, b); break;
      case BandKind::Child: break;
      case BandKind::Header:
        if (pendingHeader) unpaired(pendingHeader);
        pendingHeader = b;
        break;
      case BandKind::GroupHeader: pendingGroups.push_back(b); break;
      case BandKind::MasterData:
      case BandKind::DetailData:
      case BandKind::SubdetailData: {
        auto node = std::make_unique<DataNode>();
        node->band = b;
        node->header = pendingHeader;
        node->groupHeaders = std::move(pendingGroups);
        node->groupFooters.assign(node->groupHeaders.size(), nullptr);
        for (const Band* g : node->groupHeaders) node->conditions.push_back(groupCondition(g->condition));
        pendingHeader = nullptr;
        pendingGroups.clear();
        const int level = std::max(1, b->kind == BandKind::MasterData ? 1 : b->level);
        size_t parentLevel = std::min(current.size(), size_t(level - 1));
        DataNode* raw = node.get();
        if (parentLevel == 0) roots_.push_back(std::move(node));
        else current[parentLevel - 1]->details.push_back(std::move(node));
        current.resize(parentLevel);
        current.push_back(raw);
        break;
      }
      case BandKind::GroupFooter: {
        // Closes the innermost group still open, of the nearest data band.
        bool placed = false;
        for (auto it = current.rbegin(); it != current.rend() && !placed; ++it)
          for (size_t i = (*it)->groupHeaders.size(); i-- > 0;)
            if (!(*it)->groupFooters[i]) {
              (*it)->groupFooters[i] = b;
              placed = true;
              break;
            }
        if (!placed) unpaired(b);
        break;
      }
      case BandKind::Footer: {
        bool placed = false;
        for (auto it = current.rbegin(); it != current.rend() && !placed; ++it)
          if (!(*it)->footer) {
            (*it)->footer = b;
            placed = true;
          }
        if (!placed) unpaired(b);
        break;
      }
    }
  }
  if (pendingHeader) unpaired(pendingHeader);
  for (Band* g : pendingGroups) unpaired(g);
  std::vector<const DataNode*> todo;
  for (const auto& r : roots_) todo.push_back(r.get());
  while (!todo.empty()) {
    const DataNode* n = todo.back();
    todo.pop_back();
    if (n->header && n->band->columns > 1) headerOverColumns_[n->header] = n->band;
    for (const auto& d : n->details) todo.push_back(d.get());
  }
}

void PageRun::unpaired(const Band* b) {
  p_.input().warnOnce(QStringLiteral("unpaired:") + b->name,
                      QStringLiteral("Report: band %1 has no data band to go with and is not printed").arg(b->name));
}

DataNode* PageRun::ownerOf(const Band* b) const {
  std::vector<DataNode*> todo;
  for (const auto& r : roots_) todo.push_back(r.get());
  while (!todo.empty()) {
    DataNode* n = todo.back();
    todo.pop_back();
    if (n->band == b || n->header == b || n->footer == b) return n;
    if (std::find(n->groupHeaders.begin(), n->groupHeaders.end(), b) != n->groupHeaders.end() ||
        std::find(n->groupFooters.begin(), n->groupFooters.end(), b) != n->groupFooters.end())
      return n;
    for (const auto& d : n->details) todo.push_back(d.get());
  }
  return nullptr;
}

// An aggregate without a band sums the data band its memo belongs to, or the
// first master band for the report's and page's own bands.
const Band* PageRun::defaultSource(const Band* container) const {
  // A child band belongs where its parent does.
  for (int depth = 0; container && container->kind == BandKind::Child && depth < 32; ++depth) {
    const Band* parent = nullptr;
    for (const Band& b : page_.bands)
      if (!b.child.isEmpty() && b.child.compare(container->name, Qt::CaseInsensitive) == 0) parent = &b;
    container = parent;
  }
  if (const DataNode* n = container ? ownerOf(container) : nullptr) return n->band;
  return roots_.empty() ? nullptr : roots_.front()->band;
}

void PageRun::registerAggregates() {
  for (Band& b : page_.bands) {
    for (Object& o : b.objects) {
      if (o.kind != ObjectKind::Memo || !o.dataField.isEmpty() || !o.allowExpressions) continue;
      const MemoText& memo = p_.memoText(o).memo;
      for (const auto& [piece, a] : memo.aggregates()) {
        const Band* source = a->band.isEmpty() ? defaultSource(&b) : page_.findBand(a->band);
        if (!source || !isDataBand(source->kind)) {
          p_.input().warnOnce(QStringLiteral("aggband:") + key(a->band) + key(o.name),
                              QStringLiteral("Report: the aggregate of %1 names no data band (%2); it prints 0")
                                  .arg(o.name, a->band));
          continue;
        }
        const DataNode* owner = b.kind == BandKind::GroupHeader ? ownerOf(&b) : nullptr;
        p_.aggregateSlots().push_back(AggregateSlot{memo.pieces()[size_t(piece)].expression, a, &b, source,
                                                    AggregateState(a->function), owner && owner->band == source});
        p_.indexAggregate(&o, a, p_.aggregateSlots().size() - 1);
      }
    }
  }
}

void PageRun::run() {
  for (Dataset& ds : p_.input().datasets) ds.cursor = 0;
  if (page_.printOnPreviousPage && p_.previousY >= 0 && !p_.pages().empty()) {
    // This page goes on where the previous one stopped.
    firstPage_ = false;
    curY_ = p_.previousY;
    limit_ = p_.previousLimit;
    columnTop_ = curY_;
    bodyPrinted_ = true;
    p_.event(page_.events.onBeforePrint, page_.name);
    showBand(title_);
  } else {
    startPage(true);
  }
  for (const auto& root : roots_) runData(*root);
  flushColumns();
  showBand(summary_);
  finishPage(true);
}

std::vector<int> PageRun::rowsOf(const DataNode& node) {
  const Band& data = *node.band;
  std::vector<int> rows;
  if (data.dataSet.isEmpty()) {
    // A band without a dataset prints RowCount times; a count no page could hold is a mistake in the template.
    constexpr int kMaxRowCount = 100000;
    if (data.rowCount > kMaxRowCount)
      p_.input().warnOnce(QStringLiteral("rowcount:") + data.name,
                          QStringLiteral("Report: band %1 asks for %2 rows; %3 are printed")
                              .arg(data.name)
                              .arg(data.rowCount)
                              .arg(kMaxRowCount));
    for (int i = 0; i < std::min(data.rowCount, kMaxRowCount); ++i) rows.push_back(i);
    if (data.filter.trimmed().isEmpty()) return rows;
  }
  Dataset* ds = nullptr;
  if (!data.dataSet.isEmpty()) {
    const auto it = p_.input().datasets.find(key(data.dataSet));
    if (it == p_.input().datasets.end()) {
      p_.input().warnOnce(QStringLiteral("dataset:") + key(data.dataSet),
                          QStringLiteral("Report: dataset \"%1\" is not known; its fields print empty").arg(data.dataSet));
      return {};
    }
    ds = &*it;
    for (int i = 0; i < ds->rows.size(); ++i) rows.push_back(i);
  }
  if (data.filter.trimmed().isEmpty()) return rows;
  std::vector<int> kept;
  const int saved = ds ? ds->cursor : 0;
  for (int row : rows) {
    if (ds) ds->cursor = row;
    Value v;
    // A filter that cannot be evaluated keeps the record: nothing is lost.
    const bool ok = p_.evaluate(data.filter, QStringLiteral("filter of ") + data.name, v);
    const std::optional<bool> pass = ok ? v.toBool(p_.input().settings) : std::optional<bool>(true);
    if (!pass || *pass) kept.push_back(row);
  }
  if (ds) ds->cursor = saved;
  return kept;
}

void PageRun::runData(DataNode& node) {
  const std::vector<int> rows = rowsOf(node);
  if (rows.empty()) return;
  Dataset* ds = nullptr;
  if (!node.band->dataSet.isEmpty()) ds = &*p_.input().datasets.find(key(node.band->dataSet));
  auto setRow = [&](int row) {
    if (ds) ds->cursor = row;
  };
  std::vector<QString> groupValues(node.groupHeaders.size());
  // Each record's values of the conditions, whatever datasets they read.
  auto conditions = [&] {
    std::vector<QString> values;
    for (size_t i = 0; i < node.groupHeaders.size(); ++i) {
      Value v;
      p_.evaluate(node.conditions[i], QStringLiteral("group condition of ") + node.groupHeaders[i]->name, v);
      values.push_back(v.toString(p_.input().settings));
    }
    return values;
  };
  setRow(rows.front());
  if (node.header && node.header->visible) {
    // A header does not stay alone at the foot of a page.
    p_.setMeasuring(true);
    const double first = layoutBand(*node.band).height;
    const double header = layoutBand(*node.header).height;
    p_.setMeasuring(false);
    if (bodyPrinted_ && curY_ + header + first > limit_) newPage();
  }
  showBand(node.header);
  if (node.header && node.header->reprintOnNewPage) repeated_.push_back(node.header);
  int line = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    setRow(rows[k]);
    std::vector<QString> values = conditions();
    size_t changed = values.size();
    if (k == 0) changed = 0;
    else
      for (size_t i = 0; i < values.size(); ++i)
        if (values[i] != groupValues[i]) {
          changed = i;
          break;
        }
    if (changed < values.size()) {
      if (k > 0) {
        // Group footers show the last record of their group.
        setRow(rows[k - 1]);
        showGroupFooters(node, changed);
        setRow(rows[k]);
      }
      for (size_t i = changed; i < node.groupHeaders.size(); ++i)
        if (node.groupHeaders[i]->keepTogether && keepsTogether(node, i, rows, k)) break;
      showGroupHeaders(node, changed, k == 0, rows, k);
    }
    groupValues = std::move(values);
    // A master whose details are all empty is left out, unless it says otherwise.
    if (!node.details.empty() && !node.band->printIfDetailEmpty) {
      bool any = false;
      for (const auto& d : node.details) any = any || !rowsOf(*d).empty();
      if (!any) continue;
    }
    p_.setLine(++line);
    showDataRow(node, line == 1);
    for (const auto& d : node.details) {
      flushColumns();
      runData(*d);
      setRow(rows[k]);
      p_.setLine(line);
    }
  }
  flushColumns();
  setRow(rows.back());
  showGroupFooters(node, 0);
  repeated_.erase(std::remove(repeated_.begin(), repeated_.end(), node.header), repeated_.end());
  showBand(node.footer);
  p_.resetAggregates(node.footer);
}

void PageRun::showGroupHeaders(DataNode& node, size_t from, bool first, const std::vector<int>& rows, size_t at) {
  for (size_t i = from; i < node.groupHeaders.size(); ++i) {
    flushColumns();
    Band* g = node.groupHeaders[i];
    addUpAhead(node, i, rows, at);
    // A new group shows its first values again.
    for (auto it = p_.lastText().begin(); it != p_.lastText().end(); ++it) it.value().clear();
    showBand(g, 0, false, first);
    if (g->reprintOnNewPage) repeated_.push_back(g);
  }
}

void PageRun::showGroupFooters(DataNode& node, size_t downTo) {
  for (size_t i = node.groupHeaders.size(); i-- > downTo;) {
    flushColumns();
    repeated_.erase(std::remove(repeated_.begin(), repeated_.end(), node.groupHeaders[i]), repeated_.end());
    if (Band* f = node.groupFooters[i]) {
      showBand(f);
      p_.resetAggregates(f);
    }
  }
}

// A group that keeps together starts on a new page when it does not fit where
// it would begin but would fit on a fresh one. Returns true when it broke the page.
bool PageRun::keepsTogether(DataNode& node, size_t level, const std::vector<int>& rows, size_t at) {
  if (!bodyPrinted_) return false;
  Dataset* ds = node.band->dataSet.isEmpty() ? nullptr : &*p_.input().datasets.find(key(node.band->dataSet));
  const int saved = ds ? ds->cursor : 0;
  p_.setMeasuring(true);
  auto valuesAt = [&](size_t k) {
    if (ds) ds->cursor = rows[k];
    return groupKey(node, level);
  };
  const QString group = valuesAt(at);
  double h = 0;
  for (size_t i = level; i < node.groupHeaders.size(); ++i)
    if (node.groupHeaders[i]->visible) h += layoutBand(*node.groupHeaders[i]).height;
  for (size_t k = at; k < rows.size() && valuesAt(k) == group; ++k)
    if (node.band->visible) h += layoutBand(*node.band).height;
  for (size_t i = level; i < node.groupFooters.size(); ++i)
    if (node.groupFooters[i] && node.groupFooters[i]->visible) h += layoutBand(*node.groupFooters[i]).height;
  p_.setMeasuring(false);
  if (ds) ds->cursor = saved;
  const double room = limit_ - columnTop_;
  if (curY_ + h > limit_ + 0.001 && h <= room) {
    newPage();
    return true;
  }
  return false;
}

// The values of the group conditions down to level, for the record in hand.
QString PageRun::groupKey(DataNode& node, size_t level) {
  QString v;
  for (size_t i = 0; i <= level; ++i) {
    Value x;
    p_.evaluate(node.conditions[i], QString(), x);
    v += x.toString(p_.input().settings) + QChar(0);
  }
  return v;
}

// A group header's totals of its own group, added up over the group's rows
// before they print (from the row at, while the group's conditions hold).
void PageRun::addUpAhead(DataNode& node, size_t level, const std::vector<int>& rows, size_t at) {
  std::vector<AggregateSlot*> summed;
  for (AggregateSlot& s : p_.aggregateSlots())
    if (s.ahead && s.container == node.groupHeaders[level]) summed.push_back(&s);
  if (summed.empty() || at >= rows.size()) return;
  Dataset* ds = node.band->dataSet.isEmpty() ? nullptr : &*p_.input().datasets.find(key(node.band->dataSet));
  const int saved = ds ? ds->cursor : 0;
  for (AggregateSlot* s : summed)
    if (!(s->aggregate->flags & 2)) s->state.reset();
  QString group;
  for (size_t k = at; k < rows.size(); ++k) {
    if (ds) ds->cursor = rows[k];
    const QString here = groupKey(node, level);
    if (k == at) group = here;
    else if (here != group) break;
    for (AggregateSlot* s : summed) p_.feedSlot(*s);
  }
  if (ds) ds->cursor = saved;
}

void PageRun::showDataRow(DataNode& node, bool first) {
  Band* b = node.band;
  p_.event(b->events.onAfterData, b->name);
  if (b->columns <= 1) {
    showBand(b, 0, true, first);
    return;
  }
  // Rows across the band's columns, then down.
  p_.event(b->events.onBeforePrint, b->name);
  p_.feed(b, b->visible);
  if (!b->visible) return;
  BandOut o = layoutBand(*b);
  const double columnWidth = b->columnWidth > 0 ? b->columnWidth : b->width;
  if (bandColumn_ == 0) {
    if (bodyPrinted_ && curY_ + o.height > limit_ + 0.001) newPage();
    bandRowTop_ = curY_;
    bandRowHeight_ = 0;
  }
  const double keepY = curY_;
  curY_ = bandRowTop_;
  place(std::move(o), bandColumn_ * (columnWidth + b->columnGap));
  bandRowHeight_ = std::max(bandRowHeight_, curY_ - bandRowTop_);
  curY_ = keepY;
  bodyPrinted_ = true;
  p_.event(b->events.onAfterPrint, b->name);
  if (++bandColumn_ >= b->columns) flushColumns();
}

void PageRun::flushColumns() {
  if (bandColumn_ == 0) return;
  curY_ = bandRowTop_ + bandRowHeight_;
  bandColumn_ = 0;
}

Band* PageRun::childOf(const Band& b) const {
  if (b.child.isEmpty()) return nullptr;
  Band* c = page_.findBand(b.child);
  return c && c->kind == BandKind::Child ? c : nullptr;
}

// Prints a band (and its children) where the page has room, starting a new page first when not.
void PageRun::showBand(Band* b, int depth, bool dataRow, bool first) {
  if (!b || depth > 32) return;
  p_.event(b->events.onBeforePrint, b->name);
  if (dataRow) p_.feed(b, b->visible);
  if (b->visible) {
    if (b->startNewPage && bodyPrinted_ && !first) newPage();
    BandOut o = layoutBand(*b);
    double needed = o.height;
    if (b->keepTogether) needed += chainHeight(childOf(*b));
    if (bodyPrinted_ && curY_ + needed > limit_ + 0.001) {
      if (b->allowSplit && curY_ + 1 < limit_) {
        placeSplit(std::move(o));
      } else {
        if (!nextColumn()) newPage();
        placeBand(b, std::move(o));
      }
    } else {
      placeBand(b, std::move(o));
    }
    bodyPrinted_ = true;
    p_.event(b->events.onAfterPrint, b->name);
  } else if (!b->printChildIfInvisible) {
    return;
  }
  showBand(childOf(*b), depth + 1);
}

// Prints a band and its children here, with no check for room (page header and footer).
void PageRun::placeChain(Band* b) {
  for (int depth = 0; b && depth <= 32; ++depth, b = childOf(*b)) {
    p_.event(b->events.onBeforePrint, b->name);
    if (b->visible) {
      placeBand(b, layoutBand(*b));
      p_.event(b->events.onAfterPrint, b->name);
    } else if (!b->printChildIfInvisible) {
      return;
    }
  }
}

double PageRun::chainHeight(Band* b) {
  const bool measuring = p_.measuring();
  p_.setMeasuring(true);
  double h = 0;
  for (int depth = 0; b && depth <= 32; ++depth, b = childOf(*b))
    if (b->visible) h += layoutBand(*b).height;
  p_.setMeasuring(measuring);
  return h;
}

bool PageRun::footerOnThisPage(bool last) const {
  return pageFooter_ && (pageFooter_->printOnFirstPage || !firstPage_) && (pageFooter_->printOnLastPage || !last);
}

void PageRun::startPage(bool first) {
  PreparedPage p;
  // Room for as many items as the page before: items are large to move.
  if (!p_.pages().empty()) p.items.reserve(p_.pages().back().items.size());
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
  p_.pages().push_back(std::move(p));
  p_.lastText().clear();
  firstPage_ = first;
  curY_ = top_;
  column_ = 0;
  bodyPrinted_ = false;
  p_.event(page_.events.onBeforePrint, page_.name);
  // Lines and shapes drawn on the page itself, outside the bands.
  for (Object& o : page_.objects) {
    if (!o.visible) continue;
    Item item{o};
    if (o.kind == ObjectKind::Memo) p_.prepareMemo(item, o);
    item.obj.rect.translate(left_, top_);
    p_.pages().back().items.push_back(std::move(item));
  }
  limit_ = page_.endlessHeight ? std::numeric_limits<double>::infinity()
                               : paperH_ - bottom_ - (footerOnThisPage(false) ? chainHeight(pageFooter_) : 0) -
                                     chainHeight(columnFooter_);
  const bool header = pageHeader_ && (pageHeader_->printOnFirstPage || !first);
  if (first && title_ && page_.titleBeforeHeader) placeChain(title_);
  if (header) placeChain(pageHeader_);
  if (first && title_ && !page_.titleBeforeHeader) placeChain(title_);
  placeChain(columnHeader_);
  for (Band* h : repeated_) placeChain(h);
  columnTop_ = curY_;
  bodyPrinted_ = first && title_;
}

void PageRun::finishPage(bool last) {
  flushColumns();
  column_ = 0;  // the page's own bands span the columns
  placeChain(columnFooter_);
  if (footerOnThisPage(last)) {
    const double h = chainHeight(pageFooter_);
    const double y = curY_;
    curY_ = page_.endlessHeight ? curY_ : paperH_ - bottom_ - h;
    placeChain(pageFooter_);
    p_.resetAggregates(pageFooter_);
    if (!page_.endlessHeight) curY_ = y;
  }
  if (overlay_ && overlay_->visible) {
    const double y = curY_;
    curY_ = top_;
    place(layoutBand(*overlay_));
    curY_ = y;
  }
  if (page_.endlessHeight) p_.pages().back().heightMm = (curY_ + bottom_) / kPxPerMm;
  p_.previousY = curY_;
  p_.previousLimit = limit_;
}

void PageRun::newPage() {
  finishPage(false);
  startPage(false);
}

// Page columns: the body goes on at the top of the next column of this page.
bool PageRun::nextColumn() {
  if (page_.columns <= 1 || column_ + 1 >= page_.columns) return false;
  ++column_;
  curY_ = columnTop_;
  return true;
}

void PageRun::place(BandOut o, double x) {
  double columnX = 0;
  if (column_ > 0) {
    const double positionMm = size_t(column_) < page_.columnPositionsMm.size() ? page_.columnPositionsMm[size_t(column_)]
                                                                               : column_ * page_.columnWidthMm;
    columnX = positionMm * kPxPerMm;
  }
  PreparedPage& p = p_.pages().back();
  for (Item& item : o.items) {
    item.obj.rect.translate(left_ + columnX + x, curY_);
    p.items.push_back(std::move(item));
  }
  curY_ += o.height;
}

// The header of a data band in columns stands over each of its columns.
void PageRun::placeBand(const Band* b, BandOut o) {
  const auto across = headerOverColumns_.find(b);
  if (across == headerOverColumns_.end()) {
    place(std::move(o));
    return;
  }
  const Band& data = *across->second;
  const double step = (data.columnWidth > 0 ? data.columnWidth : data.width) + data.columnGap;
  BandOut all;
  all.height = o.height;
  for (int c = 0; c < data.columns; ++c)
    for (const Item& item : o.items) {
      all.items.push_back(item);
      all.items.back().obj.rect.translate(c * step, 0);
    }
  place(std::move(all));
}

// A band taller than the room left: what fits stays on this page, the rest goes
// to the next one, moved up by the part already printed.
void PageRun::placeSplit(BandOut o) {
  while (true) {
    const double room = limit_ - curY_;
    // The cut: at the foot of the room, or higher at the top of an object across
    // it that cannot be cut there (a memo's text is cut between its lines).
    double cut = room;
    for (bool settled = false; !settled;) {
      settled = true;
      for (const Item& item : o.items) {
        const QRectF& r = item.obj.rect;
        if (r.bottom() <= cut + 0.001 || r.top() >= cut) continue;
        if (!splitMemo(item, cut - r.top(), nullptr, nullptr)) {
          cut = r.top();
          settled = false;
        }
      }
    }
    cut = std::max(cut, 0.0);
    BandOut here, rest;
    for (Item& item : o.items) {
      const QRectF r = item.obj.rect;
      Item kept, tail;
      if (r.bottom() <= cut + 0.001) {
        here.items.push_back(std::move(item));
      } else if (r.top() < cut && splitMemo(item, cut - r.top(), &kept, &tail)) {
        here.items.push_back(std::move(kept));
        rest.items.push_back(std::move(tail));
      } else {
        rest.items.push_back(std::move(item));
      }
    }
    if (rest.items.empty()) {
      here.height = o.height;
      place(std::move(here));
      return;
    }
    here.height = cut;
    place(std::move(here));
    rest.height = std::max(0.0, o.height - cut);
    for (Item& item : rest.items) {
      item.obj.rect.translate(0, -cut);
      rest.height = std::max(rest.height, item.obj.rect.bottom());
    }
    newPage();
    o = std::move(rest);
    if (curY_ + o.height <= limit_ + 0.001 || cut <= 0) {
      place(std::move(o));
      return;
    }
  }
}

BandOut PageRun::layoutBand(Band& band) {
  BandOut out;
  out.items.reserve(band.objects.size());
  std::vector<QRectF> design;
  std::vector<size_t> aligned;
  for (Object& o : band.objects) {
    const QString savedText = o.text;
    const QString savedField = o.dataField;
    p_.beginObject(&o);
    p_.event(o.events.onBeforePrint, o.name);
    if (o.visible) {
      Item item{o};
      item.obj.rect.translate(band.left, 0);
      bool keep = true;
      if (o.kind == ObjectKind::Memo) {
        // Highlight conditions read the memo's value, so it is evaluated first.
        p_.prepareMemo(item, o);
        keep = p_.highlight(item, o) && !(item.obj.text.isEmpty() && item.pieces.empty() && !item.obj.fill.isValid() &&
                         item.obj.frame.sides == 0);
      } else if (o.kind == ObjectKind::Barcode) {
        p_.prepareBarcode(item, o);
      } else if (o.kind == ObjectKind::Picture) {
        const auto pic = p_.input().pictures.constFind(key(o.name));
        if (pic != p_.input().pictures.constEnd()) {
          item.obj.picture = *pic;
          item.sharp = true;
        } else {
          item.sharp = !o.highQuality;
        }
      }
      if (keep) {
        if (o.align != ObjectAlign::None) aligned.push_back(out.items.size());
        design.push_back(item.obj.rect);
        out.items.push_back(std::move(item));
      }
      p_.event(o.events.onAfterPrint, o.name);
    }
    // Text the object's own event set lasts for this print only, as in the designer.
    if (p_.endObject()) {
      o.text = savedText;
      o.dataField = savedField;
    }
  }
  out.height = band.height;
  if (band.stretched) stretch(out, design);
  if (!aligned.empty()) align(out, band, aligned);
  return out;
}

// Stretching memos grow to their text; objects below a grown object move down with it;
// the band grows to hold them all; objects stretched to the band's height follow it.
void PageRun::stretch(BandOut& out, const std::vector<QRectF>& design) {
  std::vector<size_t> order(out.items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return design[a].top() < design[b].top(); });
  for (Item& item : out.items) {
    if (item.obj.kind != ObjectKind::Memo || item.obj.stretch != StretchMode::ActualHeight) continue;
    PageNumbers guess;  // page numbers are not known yet; the current count stands in
    guess.page = guess.totalPages = guess.pageAll = guess.totalPagesAll = int(p_.pages().size());
    item.obj.rect.setHeight(memoContentHeight(item, itemText(item, guess)));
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

// Objects that follow their band. baCenter and baBottom follow the band alone.
// baLeft ones go from the band's left edge, each against the nearest neighbour
// on its left that overlaps it in height by more than a hair: a baLeft one
// placed before it, or an object that keeps its own place (no Align, centred,
// at the bottom), as the designer shows them; baRight ones likewise from the
// right; baWidth ones fill what such neighbours leave across their own height.
// So where nothing stretches, the page shows what the file stores. An object of
// these three that overlaps no other object keeps the place the file gives it,
// as the designer leaves it. baClient takes what all the left and right ones
// leave.
void PageRun::align(BandOut& out, const Band& band, const std::vector<size_t>& aligned) {
  constexpr double kHair = 0.001;
  auto rect = [&](size_t i) -> QRectF& { return out.items[i].obj.rect; };
  auto overlap = [&](size_t a, size_t b) {
    return a != b && std::min(rect(a).bottom(), rect(b).bottom()) - std::max(rect(a).top(), rect(b).top()) > kHair;
  };
  auto alone = [&](size_t i) {
    for (size_t j = 0; j < out.items.size(); ++j)
      if (overlap(i, j)) return false;
    return true;
  };
  auto ofKind = [&](ObjectAlign a) {
    std::vector<size_t> v;
    for (size_t i : aligned)
      if (out.items[i].obj.align == a && !alone(i)) v.push_back(i);
    return v;
  };
  const double bandRight = band.left + band.width;
  const double topEdge = 0, bottomEdge = out.height;
  // First, as their rows are the ones their neighbours meet.
  for (size_t i : aligned) {
    QRectF& r = rect(i);
    switch (out.items[i].obj.align) {
      case ObjectAlign::Center: r.moveLeft(band.left + (band.width - r.width()) / 2); break;
      case ObjectAlign::Bottom: r.moveBottom(bottomEdge); break;
      default: break;
    }
  }
  std::vector<size_t> fixed;  // what no row neighbour moves sideways
  for (size_t j = 0; j < out.items.size(); ++j) {
    const ObjectAlign a = out.items[j].obj.align;
    if (a == ObjectAlign::None || a == ObjectAlign::Center || a == ObjectAlign::Bottom) fixed.push_back(j);
  }
  std::vector<size_t> lefts = ofKind(ObjectAlign::Left), rights = ofKind(ObjectAlign::Right);
  std::stable_sort(lefts.begin(), lefts.end(), [&](size_t a, size_t b) { return rect(a).left() < rect(b).left(); });
  std::stable_sort(rights.begin(), rights.end(), [&](size_t a, size_t b) { return rect(a).right() > rect(b).right(); });
  // Where the placed neighbours of i on one side leave room for it. A fixed
  // object counts on the side it lies; one that spans i (a frame behind a
  // row) lies on neither.
  auto leftEdgeFor = [&](size_t i, size_t placed) {
    double edge = band.left;
    for (size_t n = 0; n < placed; ++n)
      if (overlap(i, lefts[n])) edge = std::max(edge, rect(lefts[n]).right());
    for (size_t j : fixed)
      if (overlap(i, j) && rect(j).left() < rect(i).left() && rect(j).right() <= rect(i).right())
        edge = std::max(edge, rect(j).right());
    return edge;
  };
  auto rightEdgeFor = [&](size_t i, size_t placed) {
    double edge = bandRight;
    for (size_t n = 0; n < placed; ++n)
      if (overlap(i, rights[n])) edge = std::min(edge, rect(rights[n]).left());
    for (size_t j : fixed)
      if (overlap(i, j) && rect(j).right() > rect(i).right() && rect(j).left() >= rect(i).left())
        edge = std::min(edge, rect(j).left());
    return edge;
  };
  for (size_t n = 0; n < lefts.size(); ++n) rect(lefts[n]).moveLeft(leftEdgeFor(lefts[n], n));
  for (size_t n = 0; n < rights.size(); ++n) rect(rights[n]).moveRight(rightEdgeFor(rights[n], n));
  for (size_t i : ofKind(ObjectAlign::Width)) {
    const double from = leftEdgeFor(i, lefts.size()), to = rightEdgeFor(i, rights.size());
    rect(i).setLeft(from);
    rect(i).setRight(std::max(from, to));
  }

  double leftEdge = band.left, rightEdge = bandRight;
  for (size_t i : lefts) leftEdge = std::max(leftEdge, rect(i).right());
  for (size_t i : rights) rightEdge = std::min(rightEdge, rect(i).left());
  for (size_t i : aligned)
    if (out.items[i].obj.align == ObjectAlign::Client)
      rect(i) = QRectF(leftEdge, topEdge, std::max(0.0, rightEdge - leftEdge), bottomEdge - topEdge);
}

}  // namespace

std::vector<PreparedPage> preparePages(const PrepareInput& in) { return Preparer(in).run(); }

}  // namespace fr::detail
