/*
 * A Qt list-view control with a report view, icon and list views, columns with sub-items, check
 * boxes, state images, a drawing canvas and column sorts. TListItems owns the items through
 * unique_ptr and tells ListViewExModel of every insertion and removal. The report shows the model
 * through a proxy, the icon view shows it directly, and the one selection lives on the model and
 * is mirrored into the report's. Every insertion, deletion and clear bumps items_.changes_, so
 * sorts and swaps can tell when a program callback added or deleted items while they ran. The
 * text-to-number and text-to-date conversions give the keys for number and date columns.
 */
#include "app/ListViewEx.h"

#include "common/Funciones.h"

#include "app/ListViewExVistas.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTreeView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

// ---- Conversions ----

namespace {

// ASCII only: QChar::isDigit also takes the digits of other scripts, which the float reader below
// could not parse.
bool isAsciiDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }

// The value of a text already checked to be a whole floating-point number
// (ASCII, optional sign, "." decimals, optional exponent); the machine's
// locale plays no part.
double readFloat(const QString& number) {
  QByteArray bytes = number.toLatin1();
  // std::from_chars takes a leading "-" but refuses a leading "+".
  if (bytes.startsWith('+')) bytes.remove(0, 1);
  double value = 0;
  const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
  // On out_of_range, from_chars leaves value untouched, so the result is rebuilt from the text: a
  // negative exponent means the number underflowed to 0 ("1e-400" gives 0), otherwise it
  // overflowed ("-1e999" gives -HUGE_VAL).
  if (result.ec == std::errc::result_out_of_range) {
    const bool negative = bytes.startsWith('-');
    const bool tiny = bytes.contains("e-") || bytes.contains("E-");
    value = tiny ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
  }
  return value;
}

}  // namespace

// Leading spaces are skipped, then an optional sign, digits with at most one ".", and an optional
// exponent with at least one digit. Only when that reaches the end of the text is it read as a
// float, sign and all ("-3.5e2" gives -350). Otherwise the digits seen so far come back as one
// whole number, with no point and no sign: "12.5 kg" and "12.5e" give 125, and "abc" gives 0.
double ListViewTextToNumber(const QString& text) {
  const int n = text.size();
  int i = 0;
  while (i < n && text[i] == u' ') ++i;
  // The sign belongs to the number, so the float read starts before it.
  const int start = i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  double digits = 0;  // the mantissa's digits as one whole number
  bool anyDigit = false;
  bool dot = false;
  for (; i < n; ++i) {
    const QChar ch = text[i];
    if (isAsciiDigit(ch)) {
      digits = digits * 10 + (ch.unicode() - u'0');
      anyDigit = true;
    } else if (ch == u'.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  bool whole = anyDigit;
  // Only a mantissa with a digit may take an exponent; "1e" or "1e+" leaves whole false and falls
  // back to the digits.
  if (whole && i < n && (text[i] == u'e' || text[i] == u'E')) {
    int j = i + 1;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    const int expStart = j;
    while (j < n && isAsciiDigit(text[j])) ++j;
    whole = j > expStart;
    i = j;
  }
  if (whole && i == n) return readFloat(text.mid(start));
  return digits;
}

namespace {

// A function-local static so the settings exist before first use. While it is empty,
// ListViewDateSettings asks the locale again on every call.
std::optional<TListViewDateSettings>& dateSettingsSet() {
  static std::optional<TListViewDateSettings> settings;
  return settings;
}

// The platform's reading of a date, step by step: blanks, numbers of at
// most four digits (more only while they read below 1000), separators.
class DateScanner {
 public:
  // The scanner keeps a reference to the text, so it must not outlive the string it reads.
  explicit DateScanner(const QString& text) : text_(text) {}
  void blanks() {
    while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
  }
  // A number keeps taking digits while its value is below 1000. "2024" reads whole, "20245" stops
  // after 2024 with the 5 left over, and "0012" reads 12 as four digits. The digit count, leading
  // zeros included, decides later whether a year is windowed.
  bool number(int& value, int& digits) {
    blanks();
    qsizetype i = pos_;
    value = 0;
    while (i < text_.size() && isAsciiDigit(text_[i]) && value < 1000)
      value = value * 10 + (text_[i++].unicode() - u'0');
    digits = static_cast<int>(i - pos_);
    pos_ = i;
    return digits > 0;
  }
  // Blanks are allowed before a separator as well as before a number.
  bool separator(QChar c) {
    blanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool atEnd() const { return pos_ >= text_.size(); }

 private:
  const QString& text_;
  qsizetype pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first of day, month or year the format names, as the platform reads it.
DateOrder dateOrderOf(const QString& format) {
  for (const QChar c : format) {
    switch (c.toUpper().unicode()) {
      case u'E':
      case u'Y': return DateOrder::YMD;
      case u'M': return DateOrder::MDY;
      case u'D': return DateOrder::DMY;
      default: break;
    }
  }
  return DateOrder::MDY;
}

}  // namespace

// Settings fixed through setListViewDateSettings win. Otherwise the locale's short format is used,
// and its separator is the first character that is not a letter, a blank or quoted text
// ("dd.MM.yy" gives "."). The default separator is "/". Today is read on each call.
TListViewDateSettings ListViewDateSettings() {
  if (const auto& set = dateSettingsSet()) return *set;
  TListViewDateSettings s;
  s.ShortDateFormat = QLocale().dateFormat(QLocale::ShortFormat);
  s.DateSeparator = u'/';
  bool quoted = false;
  for (const QChar c : s.ShortDateFormat) {
    if (c == u'\'') quoted = !quoted;
    if (quoted || c == u'\'' || c.isLetter() || c.isSpace()) continue;
    s.DateSeparator = c;
    break;
  }
  s.Today = QDate::currentDate();
  return s;
}

// Passing an empty optional goes back to the locale's settings.
void setListViewDateSettings(std::optional<TListViewDateSettings> settings) { dateSettingsSet() = std::move(settings); }

QDate ListViewTextToDate(const QString& text) { return ListViewTextToDate(text, ListViewDateSettings()); }

// An unreadable date comes back as day 0 (30 December 1899), not as an invalid QDate, so
// comparisons still order it, before any later date. A text must hold two or three numbers joined
// by the separator. A trailing separator and blanks may follow, and nothing else.
QDate ListViewTextToDate(const QString& text, const TListViewDateSettings& settings) {
  static const QDate kDayZero(1899, 12, 30);
  const DateOrder order = dateOrderOf(settings.ShortDateFormat);
  const QChar sep = settings.DateSeparator;
  DateScanner scan(text);
  int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
  if (!scan.number(n1, l1) || !scan.separator(sep) || !scan.number(n2, l2)) return kDayZero;
  int y = 0, m = 0, d = 0;
  // With three numbers, the format's order says which is the year. With two numbers, the year is
  // Today's and only the order of day and month is taken from the format.
  if (scan.separator(sep)) {
    if (!scan.number(n3, l3)) return kDayZero;
    int yearDigits = l3;
    switch (order) {
      case DateOrder::MDY: y = n3, m = n1, d = n2; break;
      case DateOrder::DMY: y = n3, m = n2, d = n1; break;
      case DateOrder::YMD: y = n1, m = n2, d = n3, yearDigits = l1; break;
    }
    // A year written with one or two digits falls in the hundred years starting fifty before
    // Today's year. With Today in 2025, base is 1975: 30 becomes 1930, which is below base, so
    // 2030, while 80 becomes 1980. A year written "0099" has four digits and stays 99.
    if (yearDigits <= 2) {
      // The hundred years from fifty before the current one.
      const int base = settings.Today.year() - 50;
      y += base / 100 * 100;
      if (y < base) y += 100;
    }
  } else {
    y = settings.Today.year();
    m = order == DateOrder::DMY ? n2 : n1;
    d = order == DateOrder::DMY ? n1 : n2;
  }
  scan.separator(sep);
  scan.blanks();
  // The year range is checked here; an impossible month or day is caught by QDate's own validity
  // just below.
  if (!scan.atEnd() || y < 1 || y > 9999) return kDayZero;
  const QDate date(y, m, d);
  return date.isValid() ? date : kDayZero;
}

namespace {

// The text of an item in a column: the caption for column 0, else the
// sub-item before it (EListError when the item has none there).
QString cellText(const TListItemEx* item, int column) {
  // Strings throws EListError when the item has fewer sub-items than the column needs, so a caller
  // reading past a short row must check the column first.
  return column == 0 ? item->Caption() : item->SubItems().Strings(column - 1);
}

// The hourglass for the length of a sort, put back also when it fails.
class WaitCursor {
 public:
  // The cursor is restored in the destructor, so an exception thrown out of the sort still puts it
  // back.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// An update bracket of the item list that a failure cannot leave open.
class UpdateBracket {
 public:
  // BeginUpdate and EndUpdate nest by count, so one bracket inside another re-enables painting
  // only when the outer one closes.
  explicit UpdateBracket(TListItems& items) : items_(items) { items_.BeginUpdate(); }
  ~UpdateBracket() { items_.EndUpdate(); }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  TListItems& items_;
};

}  // namespace

// ---- Sub-items ----

QString TSubItems::Strings(int index) const {
  // The three lists list_, images_ and objects_ are kept the same length, one entry per sub-item;
  // an image of -1 means none.
  if (index < 0 || index >= list_.size()) throw EListError(index);
  return list_[index];
}

void TSubItems::setStrings(int index, const QString& text) {
  if (index < 0 || index >= list_.size()) throw EListError(index);
  list_[index] = text;
  // Each change asks the owning item to repaint its row.
  changed();
}

int TSubItems::Add(const QString& text) { return AddObject(text, nullptr); }

int TSubItems::AddObject(const QString& text, void* object) {
  list_.append(text);
  images_.append(-1);
  objects_.append(object);
  changed();
  return list_.size() - 1;
}

void TSubItems::Insert(int index, const QString& text) {
  // index may equal the size, which appends.
  if (index < 0 || index > list_.size()) throw EListError(index);
  list_.insert(index, text);
  images_.insert(index, -1);
  objects_.insert(index, nullptr);
  changed();
}

void TSubItems::Delete(int index) {
  if (index < 0 || index >= list_.size()) throw EListError(index);
  list_.removeAt(index);
  images_.removeAt(index);
  objects_.removeAt(index);
  changed();
}

void TSubItems::Clear() {
  list_.clear();
  images_.clear();
  objects_.clear();
  changed();
}

void* TSubItems::Objects(int index) const {
  if (index < 0 || index >= objects_.size()) throw EListError(index);
  return objects_[index];
}

void TSubItems::setObjects(int index, void* object) {
  if (index < 0 || index >= objects_.size()) throw EListError(index);
  // Objects are not shown, so setting one repaints nothing.
  objects_[index] = object;
}

int TSubItems::GetImageIndex(int index) const {
  if (index < 0 || index >= images_.size()) throw EListError(index);
  return images_[index];
}

void TSubItems::SetImageIndex(int index, int image) {
  if (index < 0 || index >= images_.size()) throw EListError(index);
  images_[index] = image;
  changed();
}

void TSubItems::changed() { owner_->changed(); }

// ---- Items ----

void TListItemEx::changed() { ListView()->model_->rowChanged(Index()); }

TCustomListViewEx* TListItemEx::ListView() const { return owner_->Owner(); }

WId TListItemEx::Handle() const { return owner_->Handle(); }

// Gives -1 for an item no longer in its list; the methods below take that as a no-op.
int TListItemEx::Index() const { return owner_->IndexOf(this); }

void TListItemEx::setCaption(const QString& caption) {
  // A caption that cambio reports as new may re-sort the list when its sort type uses captions.
  if (cambio(caption_, caption)) ListView()->autoSort(true, false);
}

void TListItemEx::setChecked(bool checked) { cambio(checked_, checked); }
void TListItemEx::setImageIndex(int index) { fijo(imageIndex_, index); }
void TListItemEx::setStateIndex(int index) { fijo(stateIndex_, index); }

// Only a new pointer counts as a change; nothing is repainted, but a list sorted by data re-sorts.
void TListItemEx::setData(void* data) {
  if (data == data_) return;
  data_ = data;
  ListView()->autoSort(false, true);
}

bool TListItemEx::Selected() const {
  const int row = Index();
  if (row < 0) return false;
  const TCustomListViewEx* view = ListView();
  return view->selection_->isSelected(view->model_->index(row, 0));
}

// Selection is by whole row on the model's column 0. Deselect drops only this row. In
// single-select mode ClearAndSelect drops every other row, while multi-select adds the row. The
// change reaches OnSelectItem through selectionChanged.
void TListItemEx::setSelected(bool selected) {
  const int row = Index();
  if (row < 0) return;
  TCustomListViewEx* view = ListView();
  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
  if (!selected)
    flags |= QItemSelectionModel::Deselect;
  else if (view->multiSelect_)
    flags |= QItemSelectionModel::Select;
  else
    flags |= QItemSelectionModel::ClearAndSelect;
  view->selection_->select(view->model_->index(row, 0), flags);
}

// The focused item is the selection model's current index.
bool TListItemEx::Focused() const {
  const int row = Index();
  return row >= 0 && ListView()->selection_->currentIndex().row() == row;
}

// NoUpdate moves the current index without touching the selection. Unfocusing clears the current
// index only when it is this row.
void TListItemEx::setFocused(bool focused) {
  const int row = Index();
  if (row < 0) return;
  TCustomListViewEx* view = ListView();
  QItemSelectionModel* selection = view->selection_;
  if (focused)
    selection->setCurrentIndex(view->model_->index(row, 0), QItemSelectionModel::NoUpdate);
  else if (selection->currentIndex().row() == row)
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Everything but the owner, selection and focus is copied. Whether the caption and data change is
// noted before copying, so autoSort re-sorts only for what actually changed.
void TListItemEx::Assign(const TListItemEx& source) {
  const bool newCaption = caption_ != source.caption_;
  const bool newData = data_ != source.data_;
  caption_ = source.caption_;
  subItems_.list_ = source.subItems_.list_;
  subItems_.images_ = source.subItems_.images_;
  subItems_.objects_ = source.subItems_.objects_;
  imageIndex_ = source.imageIndex_;
  overlayIndex_ = source.overlayIndex_;
  indent_ = source.indent_;
  groupID_ = source.groupID_;
  stateIndex_ = source.stateIndex_;
  checked_ = source.checked_;
  data_ = source.data_;
  changed();
  ListView()->autoSort(newCaption, newData);
}

// With partialOK, an item showing any part of its rectangle in the viewport is left where it is.
void TListItemEx::MakeVisible(bool partialOK) {
  const int row = Index();
  if (row < 0) return;
  QAbstractItemView* view = ListView()->currentView();
  const QModelIndex index = ListView()->viewIndex(view, row);
  if (partialOK && view->viewport()->rect().intersects(view->visualRect(index))) return;
  view->scrollTo(index, QAbstractItemView::EnsureVisible);
}

// The rectangle is mapped from the shown view's viewport into the control's own coordinates.
QRect TListItemEx::DisplayRect() const {
  const int row = Index();
  if (row < 0) return {};
  const TCustomListViewEx* view = ListView();
  QAbstractItemView* shown = view->currentView();
  const QRect rect = shown->visualRect(view->viewIndex(shown, row));
  return QRect(shown->viewport()->mapTo(view, rect.topLeft()), rect.size());
}

void TListItemEx::Update() { changed(); }

void TListItemEx::Delete() { owner_->Delete(Index()); }

// ---- Item list ----

bool TListItemsEnumerator::MoveNext() {
  // Past the last item the index rests at Count(), so a further Current() throws EListError
  // instead of reading an item. An empty list stops at once.
  if (index_ >= items_.Count() - 1) {
    index_ = items_.Count();
    return false;
  }
  ++index_;
  return true;
}

TListItemEx* TListItemsEnumerator::Current() const { return items_.Item(index_); }

TListItems::~TListItems() {
  // Every item is flagged deleting_ before the first one is freed.
  for (const auto& item : items_) item->deleting_ = true;
  for (auto& item : items_) item.reset();
}

WId TListItems::Handle() const { return owner_->Handle(); }

// OnCreateItemClass may replace the factory. An emptied factory, or one that returns null, falls
// back to a plain TListItemEx.
std::unique_ptr<TListItemEx> TListItems::createItem() {
  TListItemClass itemClass = [](TListItems* owner) { return std::unique_ptr<TListItemEx>(new TListItemEx(owner)); };
  if (owner_->OnCreateItemClass) owner_->OnCreateItemClass(owner_, itemClass);
  std::unique_ptr<TListItemEx> item = itemClass ? itemClass(this) : nullptr;
  if (!item) item.reset(new TListItemEx(this));
  // An item made for another list would be shown here and edited there.
  if (item->owner_ != this) throw std::invalid_argument("El ítem creado pertenece a otra lista");
  return item;
}

TListItemEx* TListItems::Item(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return items_[index].get();
}

TListItemEx* TListItems::Add() { return Insert(Count()); }

TListItemEx* TListItems::AddItem(const TListItemEx* source, int index) {
  // A negative index appends.
  TListItemEx* item = Insert(index < 0 ? Count() : index);
  if (source) item->Assign(*source);
  return item;
}

TListItemEx* TListItems::Insert(int index) {
  // A bad index throws before any item is made. The vector insert sits inside beginInsertRows and
  // endInsertRows, so the views never see a row count that disagrees with items_.
  if (index < 0 || index > Count()) throw EListError(index);
  std::unique_ptr<TListItemEx> item = createItem();
  ListViewExModel& model = *owner_->model_;
  model.beginInsertRows(QModelIndex(), index, index);
  ++changes_;
  items_.insert(items_.begin() + index, std::move(item));
  model.endInsertRows();
  return items_[index].get();
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  // The item is flagged and forgotten by the control before it leaves the vector. Erasing frees it
  // through its unique_ptr, so any pointer to it dangles afterwards.
  items_[index]->deleting_ = true;
  owner_->forget(items_[index].get());
  ListViewExModel& model = *owner_->model_;
  model.beginRemoveRows(QModelIndex(), index, index);
  ++changes_;
  items_.erase(items_.begin() + index);
  model.endRemoveRows();
}

// One model reset replaces a removal per row.
void TListItems::Clear() {
  for (const auto& item : items_) {
    item->deleting_ = true;
    owner_->forget(item.get());
  }
  ListViewExModel& model = *owner_->model_;
  model.beginResetModel();
  ++changes_;
  items_.clear();
  model.endResetModel();
}

void TListItems::BeginUpdate() {
  if (updateCount_++ == 0) owner_->setUpdatesEnabled(false);
}

void TListItems::EndUpdate() {
  // An unmatched EndUpdate is ignored rather than driving the count below zero.
  if (updateCount_ > 0 && --updateCount_ == 0) owner_->setUpdatesEnabled(true);
}

int TListItems::IndexOf(const TListItemEx* item) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].get() == item) return i;
  return -1;
}

void TListItems::Assign(const TListItems& source) {
  // Clear() would empty the source, too, before any of it was copied.
  if (&source == this) return;  // clearing first would leave nothing to copy
  UpdateBracket bracket(*this);
  // The sort type sorts once, when every copy is in.
  struct SortHold {
    TCustomListViewEx& view;
    explicit SortHold(TCustomListViewEx& v) : view(v) { ++view.sortHeld_; }
    ~SortHold() {
      if (--view.sortHeld_ == 0 && view.sortPending_) {
        view.sortPending_ = false;
        view.AlphaSort();
      }
    }
  } hold(*owner_);
  Clear();
  for (const TListItemEx* item : source) AddItem(item);
}

// ---- Columns ----

int TListColumnEx::Index() const {
  // A linear search, so a column not in its control gives -1 and applyColumn ignores it.
  const auto& columns = view_->columns_.columns_;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i)
    if (columns[i].get() == this) return i;
  return -1;
}

void TListColumnEx::changed() { view_->applyColumn(Index()); }

void TListColumnEx::setAlignment(TAlignment alignment) { fijo(alignment_, alignment); }
void TListColumnEx::setAutoSize(bool autoSize) { fijo(autoSize_, autoSize); }
void TListColumnEx::setCaption(const QString& caption) { fijo(caption_, caption); }
void TListColumnEx::setImageIndex(int index) { fijo(imageIndex_, index); }

void TListColumnEx::setMaxWidth(int width) {
  // A negative limit becomes 0, which means no limit. Re-setting widthType_ clamps the current
  // width again.
  maxWidth_ = std::max(0, width);
  setWidth(widthType_);
}

void TListColumnEx::setMinWidth(int width) {
  minWidth_ = std::max(0, width);
  setWidth(widthType_);
}

// The minimum is applied before the maximum, so a maximum below the minimum wins: with min 100,
// max 50 and width 70, the result is 50.
int TListColumnEx::limited(int width) const {
  if (minWidth_ > 0 && width < minWidth_) width = minWidth_;
  if (maxWidth_ > 0 && width > maxWidth_) width = maxWidth_;
  return std::max(0, width);
}

void TListColumnEx::setWidth(int width) {
  // ColumnTextWidth and ColumnHeaderWidth are kept as widthType_, and width_ keeps its old value
  // until applyColumn measures it. Any other width is clamped and kept in both.
  const bool sized = width == ColumnTextWidth || width == ColumnHeaderWidth;
  // A sized column takes its width when the view applies it.
  widthType_ = sized ? width : limited(width);
  fijo(width_, sized ? width_ : widthType_);
}

void TListColumnEx::setDataType(TColumnType type) { cambio(type_, type); }

void TListColumnEx::Assign(const TListColumnEx& source) {
  alignment_ = source.alignment_;
  autoSize_ = source.autoSize_;
  caption_ = source.caption_;
  imageIndex_ = source.imageIndex_;
  maxWidth_ = source.maxWidth_;
  minWidth_ = source.minWidth_;
  width_ = source.width_;
  // The copy takes the source's measured width as a fixed width, even when the source was sized by
  // its text or header.
  widthType_ = width_;
  changed();
}

TListColumnEx* TListColumns::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return columns_[index].get();
}

void TListColumns::SetItem(int index, const TListColumnEx& value) { Items(index)->Assign(value); }

TListColumnEx* TListColumns::Add() {
  ListViewExModel& model = *owner_->model_;
  const int index = Count();
  // The model always has a first column; only later ones are inserted.
  if (index > 0) model.beginInsertColumns(QModelIndex(), index, index);
  columns_.push_back(std::unique_ptr<TListColumnEx>(new TListColumnEx(owner_)));
  if (index > 0) model.endInsertColumns();
  owner_->applyColumn(index);
  return columns_.back().get();
}

void TListColumns::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  ListViewExModel& model = *owner_->model_;
  // The last column is not removed from the model, only hidden, since the model keeps a first
  // column.
  const bool remove = Count() > 1;
  if (remove) model.beginRemoveColumns(QModelIndex(), index, index);
  columns_.erase(columns_.begin() + index);
  if (remove) model.endRemoveColumns();
  // Column k always shows sub-item k - 1, so every later column shows other texts now.
  model.allChanged();
  if (columns_.empty()) owner_->report_->setColumnHidden(0, true);
  // Every later column moved down by one, so each is applied again at its new index.
  for (int i = index; i < Count(); ++i) owner_->applyColumn(i);
}

void TListColumns::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ---- The control ----

TCustomListViewEx::TCustomListViewEx(QWidget* parent)
    : QWidget(parent),
      columns_(this),
      items_(this),
      model_(std::make_unique<ListViewExModel>(this)),
      groups_(this) {
  resize(250, 150);
  setFocusPolicy(Qt::StrongFocus);

  report_ = new ListViewExReportView(this);
  report_->setItemDelegate(new ListViewExDelegate(this, true));
  report_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  report_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The report shows the items through a proxy that orders them by group
  // in group view; the icon views show them as they are. One selection, the
  // items', is kept on the items' model and mirrored in the report's.
  proxy_ = new ListViewExProxy(this);
  proxy_->setSourceModel(model_.get());
  // The proxy is sorted on column 0 once, here.
  proxy_->sort(0);
  report_->setModel(proxy_);
  report_->setRootIsDecorated(false);
  report_->setItemsExpandable(false);
  report_->setUniformRowHeights(true);
  report_->setAllColumnsShowFocus(true);
  report_->setSortingEnabled(false);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_->header()->setStretchLastSection(false);
  report_->header()->setSectionsMovable(false);
  report_->header()->setSectionsClickable(columnClick_);
  // The report's first column stays hidden until a column is added.
  report_->setColumnHidden(0, true);

  icons_ = new ListViewExIconView(this);
  icons_->setItemDelegate(new ListViewExDelegate(this, false));
  icons_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  icons_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  icons_->setModel(model_.get());
  // The icon view and the items share this selection model on model_; the report keeps its own on
  // the proxy.
  selection_ = new QItemSelectionModel(model_.get(), this);
  icons_->setSelectionModel(selection_);
  QItemSelectionModel* shown = report_->selectionModel();
  connect(selection_, &QItemSelectionModel::selectionChanged, this,
          [this, shown](const QItemSelection& selected, const QItemSelection& deselected) {
            // syncing_ stops each mirror from echoing the other's change back. Deselecting before
            // selecting leaves a row that is in both sets selected.
            if (syncing_) return;
            syncing_ = true;
            shown->select(proxy_->mapSelectionFromSource(deselected), QItemSelectionModel::Deselect);
            shown->select(proxy_->mapSelectionFromSource(selected), QItemSelectionModel::Select);
            syncing_ = false;
          });
  connect(shown, &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (syncing_) return;
            syncing_ = true;
            selection_->select(proxy_->mapSelectionToSource(deselected), QItemSelectionModel::Deselect);
            selection_->select(proxy_->mapSelectionToSource(selected), QItemSelectionModel::Select);
            syncing_ = false;
          });
  connect(selection_, &QItemSelectionModel::currentChanged, this, [this, shown](const QModelIndex& current) {
    if (syncing_) return;
    syncing_ = true;
    shown->setCurrentIndex(proxy_->mapFromSource(current), QItemSelectionModel::NoUpdate);
    syncing_ = false;
  });
  connect(shown, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (syncing_) return;
    syncing_ = true;
    selection_->setCurrentIndex(proxy_->mapToSource(current), QItemSelectionModel::NoUpdate);
    syncing_ = false;
  });
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(report_);
  stack_->addWidget(icons_);

  connect(report_->header(), &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
  connect(report_->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    // applyingWidth_ ignores resizes made by applyColumn itself. A user's drag is clamped to the
    // column's limits, and when clamping changed it, applyColumn sets the section back.
    if (applyingWidth_ || section >= columns_.Count()) return;
    TListColumnEx& column = *columns_.columns_[section];
    int width = size;
    if (column.minWidth_ > 0 && width < column.minWidth_) width = column.minWidth_;
    if (column.maxWidth_ > 0 && width > column.maxWidth_) width = column.maxWidth_;
    column.width_ = width;
    column.widthType_ = width;
    if (width != size) applyColumn(section);
  });
  // A second connection, separate from the mirroring, so the program is told through OnSelectItem.
  connect(selection_, &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            selectionChanged(selected, deselected);
          });
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
    view->installEventFilter(this);
    // Drags are the control's own (OnDragOver, DropTarget), not the views'.
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::entered, this, [this](const QModelIndex& index) { hovered(index); });
    connect(view, &QAbstractItemView::viewportEntered, this, [this] { hoverEnded(); });
  }
  // Both views take the single-select mode, and the page matching the default style is shown.
  setMultiSelect(false);
  applyViewStyle();
}

// Members such as model_ and items_ are destroyed before QWidget's destructor deletes the
// children. The views, proxy and selection are therefore deleted here, while the model they point
// to still exists.
TCustomListViewEx::~TCustomListViewEx() {
  // A view being deleted is only a QWidget by the time it loses the focus:
  // the filter, which takes it for a view, must no longer see it.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(report_)}) {
    view->removeEventFilter(this);
    view->viewport()->removeEventFilter(this);
  }
  // The views, the proxy and the selection go before the model and the items they show.
  delete icons_;
  delete report_;
  delete selection_;
  delete proxy_;
  icons_ = nullptr;
  report_ = nullptr;
  selection_ = nullptr;
  proxy_ = nullptr;
}

void TCustomListViewEx::setViewStyle(TViewStyle style) {
  if (style == viewStyle_) return;
  viewStyle_ = style;
  applyViewStyle();
}

// Auto-arranged icons and the list use Static movement and re-lay on resize (Adjust); otherwise
// items can be dragged freely. Large icons are 32 pixels, small icons and the list 16. allChanged
// repaints every row at the new size.
void TCustomListViewEx::applyViewStyle() {
  if (viewStyle_ == vsReport) {
    stack_->setCurrentWidget(report_);
  } else {
    // The icon views keep the places items were moved to; the list flows in columns.
    const bool list = viewStyle_ == vsList;
    const bool automatic = list || iconOptions_.autoArrange_;
    icons_->setViewMode(list ? QListView::ListMode : QListView::IconMode);
    icons_->setMovement(automatic ? QListView::Static : QListView::Free);
    icons_->setResizeMode(automatic ? QListView::Adjust : QListView::Fixed);
    icons_->setFlow(list || iconOptions_.arrangement_ == iaLeft ? QListView::TopToBottom : QListView::LeftToRight);
    icons_->setWrapping(true);
    icons_->setWordWrap(iconOptions_.wrapText_);
    icons_->setIconSize(viewStyle_ == vsIcon ? QSize(32, 32) : QSize(16, 16));
    stack_->setCurrentWidget(icons_);
  }
  model_->allChanged();
}

QAbstractItemView* TCustomListViewEx::currentView() const {
  if (viewStyle_ == vsReport) return report_;
  return icons_;
}

void TCustomListViewEx::setCheckboxes(bool on) {
  if (on == checkboxes_) return;
  checkboxes_ = on;
  // As the platform's control: check boxes switched on take the place of the
  // state images and start cleared; switched off, the items keep their
  // states unseen. A virtual list's states are its program's.
  if (on) {
    stateImages_.clear();
    if (!ownerData_)
      for (auto& item : items_.items_) item->checked_ = false;
  }
  // emitLayoutChanged is sent because rows gain or lose a check box or state image and their sizes
  // change.
  model_->emitLayoutChanged();
  model_->allChanged();
}

void TCustomListViewEx::setHideSelection(bool on) {
  if (on == hideSelection_) return;
  hideSelection_ = on;
  currentView()->viewport()->update();
}

void TCustomListViewEx::setStateImages(const QList<QIcon>& images) {
  stateImages_ = images;
  model_->emitLayoutChanged();
  model_->allChanged();
}

int TCustomListViewEx::stateImageWidth(const TListItemEx& item) const {
  // No room is given when check boxes are on or the item's state index names no image.
  if (checkboxes_ || item.stateIndex_ < 0 || item.stateIndex_ >= stateImages_.size()) return 0;
  return 16 + 2;  // a small image and a gap
}

bool TCustomListViewEx::focusWithin() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

void TCustomListViewEx::setMultiSelect(bool on) {
  multiSelect_ = on;
  const auto mode = on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
  report_->setSelectionMode(mode);
  icons_->setSelectionMode(mode);
}

void TCustomListViewEx::setShowColumnHeaders(bool on) {
  showColumnHeaders_ = on;
  report_->setHeaderHidden(!on);
}

void TCustomListViewEx::setColumnClick(bool on) {
  columnClick_ = on;
  report_->header()->setSectionsClickable(on);
}

void TCustomListViewEx::setFullDrag(bool on) {
  fullDrag_ = on;
  // The first column moves too, as in the platform's control (a tree view keeps it in place).
  report_->header()->setSectionsMovable(on);
  report_->header()->setFirstSectionMovable(on);
}

// The flat style is made once, parented to the control so it is freed with it. nullptr gives the
// bars back the application's style.
void TCustomListViewEx::setFlatScrollBars(bool on) {
  flatScrollBars_ = on;
  if (on && !flatStyle_) {
    flatStyle_ = new ListViewExFlatStyle;
    flatStyle_->setParent(this);
  }
  for (QAbstractScrollArea* view :
       {static_cast<QAbstractScrollArea*>(report_), static_cast<QAbstractScrollArea*>(icons_)})
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
      bar->setStyle(on ? flatStyle_ : nullptr);
}

// The canvas is a paint device the program can draw on over the items. It is grown to the
// control's size first, and the viewport is scheduled for repaint so paintCanvas shows the
// drawing.
QPaintDevice* TCustomListViewEx::Canvas() {
  growCanvas();
  currentView()->viewport()->update();
  return &canvas_;
}

void TCustomListViewEx::growCanvas() {
  const qreal ratio = devicePixelRatioF();
  const QSize wanted = size() * ratio;
  // The canvas only ever grows, so a shrinking control keeps its drawing.
  if (!canvas_.isNull() && canvas_.width() >= wanted.width() && canvas_.height() >= wanted.height()) return;
  // What was drawn stays where it was.
  QImage grown(wanted.expandedTo(canvas_.size()), QImage::Format_ARGB32_Premultiplied);
  grown.fill(Qt::transparent);
  grown.setDevicePixelRatio(ratio);
  if (!canvas_.isNull()) {
    QPainter painter(&grown);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, canvas_);
  }
  canvas_ = std::move(grown);
}

void TCustomListViewEx::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A canvas is made only through Canvas(); until then a resize makes none.
  if (!canvas_.isNull()) growCanvas();
}

void TCustomListViewEx::paintCanvas(QWidget* viewport) {
  if (canvas_.isNull()) return;
  QPainter painter(viewport);
  // The canvas is placed at the control's origin mapped into the viewport, so it lines up with the
  // control and not with the viewport's frame.
  painter.drawImage(viewport->mapFrom(this, QPoint(0, 0)), canvas_);
}

void TCustomListViewEx::setColumnSorted(bool on) {
  columnSorted_ = on;
  // Resets the direction, so the next click on the last sorted column sorts descending.
  LastSortAsc = true;
}

void TCustomListViewEx::setSortType(TSortType type) {
  if (type == sortType_) return;
  sortType_ = type;
  // stNone leaves the present order as it is.
  if (type != stNone) AlphaSort();
}

void TCustomListViewEx::setSmallImages(const QList<QIcon>& images) {
  smallImages_ = images;
  model_->allChanged();
}

void TCustomListViewEx::setLargeImages(const QList<QIcon>& images) {
  largeImages_ = images;
  model_->allChanged();
}

void TCustomListViewEx::autoSort(bool captionChanged, bool dataChanged) {
  // The column sort sets inColumnSort_, so the swaps it makes through the setters do not start
  // sorts of their own.
  if (inColumnSort_) return;  // the column sort moves captions and data itself
  const bool byCaption = sortType_ == stText || sortType_ == stBoth;
  const bool byData = sortType_ == stData || sortType_ == stBoth;
  if (!((captionChanged && byCaption) || (dataChanged && byData))) return;
  if (sortHeld_ > 0)
    sortPending_ = true;
  else
    AlphaSort();
}

bool TCustomListViewEx::AlphaSort() { return CustomSort(); }

bool TCustomListViewEx::CustomSort(const TLVCompare& compare, std::intptr_t lParam) {
  // An empty comparison sorts by caption.
  return sortItems(compare, lParam);
}

namespace {
// A stable merge sort that indexes only inside the vector, whatever the
// comparison answers: a program's comparison may not answer the same way
// twice (the standard sorts then walk out of the vector), and the items
// still end in some order, each one once.
template <class Less>
void mergeSort(std::vector<TListItemEx*>& items, const Less& less) {
  // Bottom-up merge with runs of 1, 2, 4 and so on. Each pass writes into merged and swaps it in,
  // so items always holds the latest pass.
  const std::size_t n = items.size();
  std::vector<TListItemEx*> merged(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) merged[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) merged[k++] = items[i++];
      while (j < hi) merged[k++] = items[j++];
    }
    items.swap(merged);
  }
}
}  // namespace

bool TCustomListViewEx::sortItems(const TLVCompare& compare, std::intptr_t lParam) {
  std::vector<TListItemEx*> order;
  // Items are sorted as pointers and the model is reordered once at the end.
  for (TListItemEx* item : items_) order.push_back(item);
  const std::uint64_t changes = items_.changes_;
  // Sorting pointers first: a comparison that raises leaves the list as it was.
  mergeSort(order, [&](TListItemEx* a, TListItemEx* b) {
    // A comparison that added or deleted items may have freed the ones still
    // to be compared: it is not called again, and the order stays.
    if (items_.changes_ != changes) return false;
    if (compare) return compare(a, b, lParam) < 0;
    return a->Caption() < b->Caption();
  });
  // If the comparison added or deleted items, the list keeps its old order and the sort reports
  // false.
  if (items_.changes_ != changes) return false;
  model_->reorder(order);
  return true;
}

void TCustomListViewEx::Clear() { items_.Clear(); }

void TCustomListViewEx::ClearSelection() { selection_->clearSelection(); }

void TCustomListViewEx::SelectAll() {
  // Has no effect in single-select mode or on an empty list.
  if (!multiSelect_ || items_.Count() == 0) return;
  const QItemSelection all(model_->index(0, 0), model_->index(items_.Count() - 1, 0));
  selection_->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TCustomListViewEx::DeleteSelected() {
  // Deleting from the end keeps the indices of the items not yet visited valid.
  for (int i = items_.Count() - 1; i >= 0; --i)
    if (items_.items_[i]->Selected()) items_.Delete(i);
}

// startIndex is where the search starts, taken or skipped by inclusive, and negative means 0. With
// wrap, all n items are visited cyclically: n = 5, startIndex 3, not inclusive gives 4, 0, 1, 2,
// 3. Without wrap, the search stops at the end of the list.
TListItemEx* TCustomListViewEx::FindCaption(int startIndex, const QString& value, bool partial, bool inclusive,
                                            bool wrap) const {
  const int n = items_.Count();
  if (n == 0) return nullptr;
  int first = inclusive ? startIndex : startIndex + 1;
  if (first < 0) first = 0;
  const int steps = wrap ? n : std::max(0, n - first);
  for (int k = 0; k < steps; ++k) {
    TListItemEx* item = items_.items_[(first + k) % n].get();
    // As the platform's search: the case of every letter is ignored.
    const QString& caption = item->caption_;
    if (partial ? caption.startsWith(value, Qt::CaseInsensitive) : caption.compare(value, Qt::CaseInsensitive) == 0)
      return item;
  }
  return nullptr;
}

// Same search as FindCaption, comparing the data pointers for equality.
TListItemEx* TCustomListViewEx::FindData(int startIndex, const void* value, bool inclusive, bool wrap) const {
  const int n = items_.Count();
  if (n == 0) return nullptr;
  int first = inclusive ? startIndex : startIndex + 1;
  if (first < 0) first = 0;
  const int steps = wrap ? n : std::max(0, n - first);
  for (int k = 0; k < steps; ++k) {
    TListItemEx* item = items_.items_[(first + k) % n].get();
    if (item->Data() == value) return item;
  }
  return nullptr;
}

// x and y are in the control's coordinates and are mapped into the shown view's viewport.
TListItemEx* TCustomListViewEx::GetItemAt(int x, int y) const {
  QAbstractItemView* view = currentView();
  const int row = itemRow(view->indexAt(view->viewport()->mapFrom(this, QPoint(x, y))));
  return row >= 0 ? items_.items_[row].get() : nullptr;
}

// The first selected item in list order, found by a linear pass.
TListItemEx* TCustomListViewEx::Selected() const {
  const QItemSelectionModel* selection = selection_;
  for (int i = 0; i < items_.Count(); ++i)
    if (selection->isSelected(model_->index(i, 0))) return items_.items_[i].get();
  return nullptr;
}

void TCustomListViewEx::setSelected(TListItemEx* item) {
  // A null item only clears the selection.
  ClearSelection();
  if (item) item->setSelected(true);
}

int TCustomListViewEx::SelCount() const {
  int count = 0;
  const QItemSelectionModel* selection = selection_;
  for (int i = 0; i < items_.Count(); ++i)
    if (selection->isSelected(model_->index(i, 0))) ++count;
  return count;
}

TListItemEx* TCustomListViewEx::ItemFocused() const {
  const QModelIndex current = selection_->currentIndex();
  return current.isValid() ? items_.items_[current.row()].get() : nullptr;
}

void TCustomListViewEx::setItemFocused(TListItemEx* item) {
  if (item)
    item->setFocused(true);
  else
    selection_->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TListItemEx* TCustomListViewEx::TopItem() const {
  QAbstractItemView* view = currentView();
  // The item under the viewport's top-left corner, or null when none is there.
  const int row = itemRow(view->indexAt(QPoint(1, 1)));
  return row >= 0 ? items_.items_[row].get() : nullptr;
}

int TCustomListViewEx::VisibleRowCount() const {
  // The report view is measured whatever the style. sizeHintForRow gives a value not above 0 when
  // there are no rows, and the font's height plus 2 stands in then.
  const int row = report_->sizeHintForRow(0);
  const int height = row > 0 ? row : report_->fontMetrics().height() + 2;
  return report_->viewport()->height() / height;
}

void TCustomListViewEx::Update() {
  QAbstractItemView* view = currentView();
  // repaint draws at once, unlike update, which waits for the event loop.
  view->viewport()->repaint();
  if (view == report_) report_->header()->viewport()->repaint();
}

// A text width is the widest cell the report measures for the column; a header width is the
// section's hint. The last column shown widens to fill the report: with a viewport of 500, the
// section at 320 and a hint of 80, it takes 180.
int TCustomListViewEx::autoWidth(int index, int widthType) const {
  QHeaderView* header = report_->header();
  const QAbstractItemView* view = report_;  // the tree view hides the hint it gives through its base
  if (widthType == ColumnTextWidth) return std::max(0, view->sizeHintForColumn(index));
  const int width = std::max(0, header->sectionSizeHint(index));
  // The last column shown takes the rest of the report.
  if (header->visualIndex(index) != header->count() - 1) return width;
  return std::max(width, report_->viewport()->width() - header->sectionPosition(index));
}

void TCustomListViewEx::applyColumn(int index) {
  if (index < 0 || index >= columns_.Count()) return;
  TListColumnEx& column = *columns_.columns_[index];
  QHeaderView* header = report_->header();
  // Sized widths are measured each time the column is applied, then clamped to its limits.
  if (column.widthType_ == ColumnTextWidth || column.widthType_ == ColumnHeaderWidth)
    column.width_ = column.limited(autoWidth(index, column.widthType_));
  applyingWidth_ = true;
  if (index == 0) report_->setColumnHidden(0, false);  // hidden while there is no column
  // An auto-sized column stretches with the report, and its width is not set.
  header->setSectionResizeMode(index, column.autoSize_ ? QHeaderView::Stretch : QHeaderView::Interactive);
  if (!column.autoSize_) header->resizeSection(index, column.width_);
  applyingWidth_ = false;
  // The header and the column's cells are told they changed so caption, image and alignment are
  // shown again.
  emit model_->headerDataChanged(Qt::Horizontal, index, index);
  if (items_.Count() > 0) emit model_->dataChanged(model_->index(0, index), model_->index(items_.Count() - 1, index));
}

void TCustomListViewEx::headerClicked(int section) {
  if (section < 0 || section >= columns_.Count()) return;
  // A click is an event entry point: a failure is reported, never thrown on.
  try {
    ColClick(columns_.columns_[section].get());
  } catch (const std::exception& error) {
    Mensaje_Error(QString::fromUtf8(error.what()));
  }
}

void TCustomListViewEx::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (!OnSelectItem) return;
  // The selection arrives by cell, so only column 0 is reported, once per row. Deselections are
  // reported first. The row is checked against Count() because a handler may have deleted items.
  for (const QModelIndex& index : deselected.indexes())
    if (index.column() == 0 && index.row() < items_.Count()) OnSelectItem(this, items_.items_[index.row()].get(), false);
  for (const QModelIndex& index : selected.indexes())
    if (index.column() == 0 && index.row() < items_.Count()) OnSelectItem(this, items_.items_[index.row()].get(), true);
}

void TCustomListViewEx::ColClick(TListColumnEx* column) {
  // A program's OnColumnClick replaces the built-in sort.
  if (OnColumnClick)
    OnColumnClick(this, column);
  else if (columnSorted_)
    SortByColumn(column);
}

// Sorts only in the report style, by selection sort. For each position i, the best remaining
// item's contents are swapped into item i, so the item objects stay in place and their properties
// move. A second click on the same column reverses the direction. The date settings are read once,
// so Today cannot change during one sort.
void TCustomListViewEx::SortByColumn(TListColumnEx* column) {
  if (viewStyle_ != vsReport) return;
  WaitCursor wait;
  const int c = column->Index();
  // A column removed since the last sort has no header image left to clear.
  if (LastSortIndex != -1 && LastSortIndex != c && LastSortIndex < columns_.Count())
    columns_.Items(LastSortIndex)->setImageIndex(-1);
  LastSortAsc = c == LastSortIndex ? !LastSortAsc : true;
  LastSortIndex = c;
  column->setImageIndex(LastSortAsc ? IndexUp : IndexDown);
  sortDates_ = ListViewDateSettings();
  {
    UpdateBracket bracket(items_);
    inColumnSort_ = true;
    struct Reset {
      bool& flag;
      // The flag is reset even when the sort throws.
      ~Reset() { flag = false; }
    } reset{inColumnSort_};
    const int n = items_.Count();
    // Moving the selection tells the program, which may delete items: the
    // sort then stops where it stands.
    const std::uint64_t changes = items_.changes_;
    for (int i = 0; i < n && items_.changes_ == changes; ++i) {
      const QString key = cellText(items_.items_[i].get(), c);
      const int j = FindExtremeItem(i, key, column);
      SwapItems(items_.items_[i].get(), items_.items_[j].get());
    }
  }
  Update();
}

// The search starts at startIndex with the key taken from that same item. Its own text equals
// best, so the index returned is never below startIndex. For numbers, commas are dropped as
// thousands separators, so "1,234.5" compares as 1234.5. Dates compare through the snapshot in
// sortDates_.
int TCustomListViewEx::FindExtremeItem(int startIndex, const QString& key, TListColumnEx* column) const {
  const int c = column->Index();
  const TColumnType type = column->DataType();
  QString best = key;
  if (type == ctNumber) best.remove(u',');
  int bestIndex = 0;
  for (int q = startIndex; q < items_.Count(); ++q) {
    QString text = cellText(items_.items_[q].get(), c);
    bool better = false;
    switch (type) {
      case ctNumber: {
        text.remove(u',');
        const double a = ListViewTextToNumber(text);
        const double b = ListViewTextToNumber(best);
        better = LastSortAsc ? a < b : a > b;
        break;
      }
      case ctDate: {
        const QDate a = ListViewTextToDate(text, sortDates_);
        const QDate b = ListViewTextToDate(best, sortDates_);
        better = LastSortAsc ? a < b : a > b;
        break;
      }
      case ctString:
      default:
        better = LastSortAsc ? text < best : text > best;
        break;
    }
    // Identical texts move the best index on, so the last of them wins.
    if (better || text == best) {
      bestIndex = q;
      best = text;
    }
  }
  return bestIndex;
}

namespace {
// Exchanges one property of two items through its setter, so that each
// repaints and sorts as a set property does.
template <class T, class S>
void intercambio(TListItemEx* a, TListItemEx* b, T (TListItemEx::*get)() const, void (TListItemEx::*set)(S)) {
  // a's value is saved before a is set, so b receives it unchanged.
  const T valor = (a->*get)();
  (a->*set)((b->*get)());
  (b->*set)(valor);
}
}  // namespace

// Caption and checked state go through the setters, which repaint the rows; during a column sort
// the captions start no sort of their own. The sub-item lists change places directly, so each row
// is repainted by hand.
void SwapItems(TListItemEx* a, TListItemEx* b) {
  if (a == b) return;
  intercambio(a, b, &TListItemEx::Caption, &TListItemEx::setCaption);
  intercambio(a, b, &TListItemEx::Checked, &TListItemEx::setChecked);
  // The whole sub-item lists change places with their images and objects,
  // so a sort moves every row whole, whatever the lengths of the lists.
  std::swap(a->subItems_.list_, b->subItems_.list_);
  std::swap(a->subItems_.images_, b->subItems_.images_);
  std::swap(a->subItems_.objects_, b->subItems_.objects_);
  a->changed();
  b->changed();
  // Image, state and data also move through their setters, so any sort by data sees the change.
  intercambio(a, b, &TListItemEx::ImageIndex, &TListItemEx::setImageIndex);
  intercambio(a, b, &TListItemEx::StateIndex, &TListItemEx::setStateIndex);
  intercambio(a, b, &TListItemEx::Data, &TListItemEx::setData);
  // Selecting tells the program (OnSelectItem), which may delete either
  // item: the other one is set only while both are still there.
  const bool selected = a->Selected();
  TListItems& items = *a->owner_;
  const std::uint64_t changes = items.changes_;
  a->setSelected(b->Selected());
  if (items.changes_ == changes) b->setSelected(selected);
}

// ---- The published control's operations ----

void TListViewEx::buscarEnListViewEx(int columna, const QString& texto) {
  // The search ignores ASCII case and matches a substring. A column beyond the last reads as empty
  // and never matches, and an empty search selects nothing. Only the first match is selected and
  // scrolled into view: alone in single-select mode, added to the others in multi-select.
  const QString wanted = UpperAscii(texto);
  const int columns = Columns().Count();
  for (TListItemEx* item : Items()) {
    const QString text = columna == 0 ? item->Caption() : columna >= columns ? QString() : cellText(item, columna);
    if (!wanted.isEmpty() && UpperAscii(text).contains(wanted)) {
      item->setSelected(true);
      item->MakeVisible(true);
      Update();
      return;
    }
  }
}

void TListViewEx::marcarDesmarcarSeleccionadosEx(bool estado) {
  // Checks or clears only the selected items.
  for (TListItemEx* item : Items())
    if (item->Selected()) item->setChecked(estado);
}

void TListViewEx::marcarDesmarcarTodosEx(bool estado) {
  // Checks or clears every item.
  for (TListItemEx* item : Items()) item->setChecked(estado);
}
