// The parts of the extended list view that live in its views: item states
// and places, editing, groups, work areas, hit tests and searches, and the
// delegate that draws them.

#include "app/ListViewEx.h"
#include "app/ListViewExVistas.h"
#include "common/Funciones.h"

#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

ListViewExEditable* editable(QAbstractItemView* view) { return dynamic_cast<ListViewExEditable*>(view); }

// The system's hover time when the control leaves it to the system.
constexpr int kHoverPorDefecto = 400;

QPoint centre(const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); }

// Whether `to` lies in that direction from `from`.
bool inDirection(const QPoint& from, const QPoint& to, TSearchDirection d) {
  // Comparisons are strict, so a point level with `from` lies neither left nor right of it. sdAll
  // accepts every point.
  switch (d) {
    case sdLeft: return to.x() < from.x();
    case sdRight: return to.x() > from.x();
    case sdAbove: return to.y() < from.y();
    case sdBelow: return to.y() > from.y();
    case sdAll: return true;
  }
  // Reached only for a value outside the five directions.
  return false;
}

// Euclidean distance in doubles: from (0,0) to (3,4) it is 5.
double distance(const QPoint& a, const QPoint& b) { return std::hypot(double(a.x() - b.x()), double(a.y() - b.y())); }

}  // namespace

// ---- Item states and places ----

void TListItemEx::setCut(bool cut) { cambio(cut_, cut); }
void TListItemEx::setDropTarget(bool target) { cambio(dropTarget_, target); }
void TListItemEx::setOverlayIndex(int index) { fijo(overlayIndex_, index); }

// The indent moves column 0's laid-out rect (see layoutOption), so the model announces a layout
// change and the views measure again, not just repaint.
void TListItemEx::setIndent(int indent) {
  fijo(indent_, indent);
  ListView()->model_->emitLayoutChanged();
}

// Setting the same id does nothing. Otherwise the proxy's filter and order depend on the id, so
// the groups are applied again.
void TListItemEx::setGroupID(int id) {
  if (id == groupID_) return;
  groupID_ = id;
  ListView()->applyGroups();
}

// Gives the top-left of itemRect, in content coordinates. An item not in the list gives a null
// point.
QPoint TListItemEx::GetPosition() const {
  const int row = Index();
  return row < 0 ? QPoint() : ListView()->itemRect(row).topLeft();
}

// Free placement exists only in the icon and small-icon styles. In other styles, and for an item
// not in the list, the call is ignored.
void TListItemEx::SetPosition(const QPoint& position) {
  TCustomListViewEx* view = ListView();
  const int row = Index();
  if (row < 0 || (view->viewStyle_ != vsIcon && view->viewStyle_ != vsSmallIcon)) return;
  static_cast<ListViewExIconView*>(view->icons_)->moveTo(view->model_->index(row, 0), position);
}

// Areas are searched from the last one back, so where areas overlap the later one wins. The result
// is -1 when no area contains the item's top-left.
int TListItemEx::WorkArea() const {
  const TWorkAreas& areas = ListView()->workAreas_;
  const QPoint p = GetPosition();
  for (int i = areas.Count() - 1; i >= 0; --i)
    if (areas.Items(i)->Rect.contains(p)) return i;
  return -1;
}

// Editing is refused when the control is read-only or hidden, or when OnEditing clears `allow`.
// The item is made current before its editor opens.
bool TListItemEx::EditCaption() {
  TCustomListViewEx* view = ListView();
  const int row = Index();
  if (row < 0 || view->readOnly_ || !view->isVisible()) return false;
  bool allow = true;
  if (view->OnEditing) view->OnEditing(view, this, allow);
  if (!allow) return false;
  QAbstractItemView* shown = view->currentView();
  const QModelIndex index = view->viewIndex(shown, row);
  shown->setCurrentIndex(index);
  return editable(shown)->editIndex(index);
}

// Only the view now shown is asked to cancel. An item not in the list is ignored.
void TListItemEx::CancelEdit() {
  TCustomListViewEx* view = ListView();
  const int row = Index();
  QAbstractItemView* shown = view->currentView();
  if (row >= 0) editable(shown)->cancelEdit(view->viewIndex(shown, row));
}

// ---- Groups ----

void TListGroup::changed() { view_->applyGroups(); }
// Every setter, text ones included, applies the groups again in full, so headers are measured and
// drawn anew.
void TListGroup::setHeader(const QString& text) { header_ = text; changed(); }
void TListGroup::setFooter(const QString& text) { footer_ = text; changed(); }
void TListGroup::setSubtitle(const QString& text) { subtitle_ = text; changed(); }
void TListGroup::setHeaderAlign(TAlignment a) { headerAlign_ = a; changed(); }
void TListGroup::setFooterAlign(TAlignment a) { footerAlign_ = a; changed(); }
void TListGroup::setState(const TListGroupStateSet& state) { state_ = state; changed(); }

// The check against the same id comes first, so a group never clashes with itself. A duplicate id
// throws std::invalid_argument and leaves the group unchanged.
void TListGroup::setGroupID(int id) {
  if (id == groupID_) return;
  if (view_->groups_.FindGroupID(id)) throw std::invalid_argument("GroupID " + std::to_string(id) + " en uso");
  groupID_ = id;
  changed();
}

// Found by pointer identity with a linear search. It is -1 for a group not held by its view's
// list.
int TListGroup::Index() const {
  const auto& groups = view_->groups_.groups_;
  for (int i = 0; i < static_cast<int>(groups.size()); ++i)
    if (groups[i].get() == this) return i;
  return -1;
}

// Out-of-range indexes throw EListError rather than reading past the end.
TListGroup* TListGroups::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return groups_[index].get();
}

// The new id is one more than the largest in use, and 0 for an empty list: with ids 0 and 3 the
// new group gets 4. Gaps left by deleted groups are not reused.
TListGroup* TListGroups::Add() {
  int id = 0;
  for (const auto& g : groups_) id = std::max(id, g->groupID_ + 1);
  groups_.push_back(std::unique_ptr<TListGroup>(new TListGroup(owner_)));
  groups_.back()->groupID_ = id;
  owner_->applyGroups();
  return groups_.back().get();
}

// The group is destroyed. Items that carried its id now match no group, so group view filters them
// out.
void TListGroups::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  groups_.erase(groups_.begin() + index);
  owner_->applyGroups();
}

void TListGroups::Clear() {
  groups_.clear();
  owner_->applyGroups();
}

// Returns the first match. setGroupID and Add keep ids unique, so there is at most one.
TListGroup* TListGroups::FindGroupID(int id) const {
  for (const auto& g : groups_)
    if (g->groupID_ == id) return g.get();
  return nullptr;
}

// ---- Icon options ----

void TIconOptions::setArrangement(TIconArrangement a) {
  // Each icon option applies the view style again, so the icon view is laid out anew.
  arrangement_ = a;
  owner_->applyViewStyle();
}

void TIconOptions::setAutoArrange(bool on) {
  autoArrange_ = on;
  owner_->applyViewStyle();
}

void TIconOptions::setWrapText(bool on) {
  wrapText_ = on;
  owner_->applyViewStyle();
}

// ---- Work areas ----

TWorkArea* TWorkAreas::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return areas_[index].get();
}

// A new area starts with a default rect, and nothing is rearranged until Arrange runs.
TWorkArea* TWorkAreas::Add() {
  areas_.push_back(std::make_unique<TWorkArea>());
  return areas_.back().get();
}

// Items are not moved. Any index WorkArea returned for a later area shifts down by one.
void TWorkAreas::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  areas_.erase(areas_.begin() + index);
}

// ---- The control ----

void TCustomListViewEx::Overlay(int imageIndex, int overlay) {
  // A negative image index removes the overlay's mapping; any other value maps the overlay to that
  // image. Every item is refreshed because any of them may use the overlay.
  if (imageIndex < 0)
    overlays_.erase(overlay);
  else
    overlays_[overlay] = imageIndex;
  model_->allChanged();
}

// Grid lines are drawn only by the report delegate, so only the report repaints.
void TCustomListViewEx::setGridLines(bool on) {
  gridLines_ = on;
  report_->viewport()->update();
}

void TCustomListViewEx::setRowSelect(bool on) {
  rowSelect_ = on;
  report_->viewport()->update();
}

// Mouse tracking lets the views report hovering with no button pressed. Turning hot tracking off
// also clears the hover item, its timer and the hand cursor.
void TCustomListViewEx::setHotTrack(bool on) {
  hotTrack_ = on;
  report_->setMouseTracking(on);
  icons_->setMouseTracking(on);
  if (!on) hoverEnded();
  model_->allChanged();
}

// Without the hand-point style, any hand cursor left on either viewport is removed.
void TCustomListViewEx::setHotTrackStyles(const TListHotTrackStyles& styles) {
  hotTrackStyles_ = styles;
  if (!styles.count(htHandPoint)) {
    report_->viewport()->unsetCursor();
    icons_->viewport()->unsetCursor();
  }
  model_->allChanged();
}

// Returns an underlined copy of the control's font when the item's hot or cold state has the
// matching underline style. Otherwise it returns an empty variant, so the font is left to the
// model's default.
QVariant TCustomListViewEx::hotTrackFont(const TListItemEx* item) const {
  if (!hotTrack_) return {};
  const bool hot = item == hoverItem_;
  if (!(hot ? hotTrackStyles_.count(htUnderlineHot) : hotTrackStyles_.count(htUnderlineCold))) return {};
  QFont f = font();
  f.setUnderline(true);
  return f;
}

// The item is checked against the list before it is refreshed, because it may have left the list
// while hovered.
void TCustomListViewEx::hoverEnded() {
  TListItemEx* was = hoverItem_;
  hoverItem_ = nullptr;
  if (hoverTimer_) hoverTimer_->stop();
  report_->viewport()->unsetCursor();
  icons_->viewport()->unsetCursor();
  if (was && items_.IndexOf(was) >= 0) was->changed();
}

void TCustomListViewEx::setReadOnly(bool on) {
  readOnly_ = on;
  model_->allChanged();
}

// Applying groups re-filters and re-sorts the report, so it runs only on a real change.
void TCustomListViewEx::setGroupView(bool on) {
  if (on == groupView_) return;
  groupView_ = on;
  applyGroups();
}

// The report reads through the proxy, which filters and orders by group; the icon view reads the
// model directly. A row the proxy filters out gives an invalid index.
QModelIndex TCustomListViewEx::viewIndex(const QAbstractItemView* view, int row, int column) const {
  const QModelIndex index = model_->index(row, column);
  return view == report_ ? proxy_->mapFromSource(index) : index;
}

// The inverse of viewIndex, accepting proxy or model indexes. Gives -1 for an invalid index or a
// row beyond the item list.
int TCustomListViewEx::itemRow(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  const QModelIndex source = index.model() == proxy_ ? proxy_->mapToSource(index) : index;
  return source.isValid() && source.row() < items_.Count() ? source.row() : -1;
}

// The item's group's place in the group list, or -1 with no group, so such items would sort before
// all grouped ones.
int ListViewExProxy::groupPlace(int row) const {
  const TListGroup* g = view_->groups_.FindGroupID(view_->items_.items_[row]->groupID_);
  return g ? g->Index() : -1;
}

// Outside group view every row is accepted. A collapsed group hides its items only when it is also
// collapsible.
bool ListViewExProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (!view_->groupView_ || sourceRow >= view_->items_.Count()) return true;
  const TListGroup* g = view_->groups_.FindGroupID(view_->items_.items_[sourceRow]->groupID_);
  // Outside every group, or in a hidden or collapsed one, an item is not shown.
  return g && g->state_.count(lgsHidden) == 0 &&
         !(g->state_.count(lgsCollapsed) > 0 && g->state_.count(lgsCollapsible) > 0);
}

// Orders by group place, then by source row, so items keep their list order within a group. With
// groups in the order [B, A], row 1 in B sorts before row 0 in A.
bool ListViewExProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (view_->groupView_) {
    const int a = groupPlace(left.row()), b = groupPlace(right.row());
    if (a != b) return a < b;
  }
  return left.row() < right.row();
}

void TCustomListViewEx::applyGroups() {
  // Rows of different heights once headers show.
  report_->setUniformRowHeights(!groupView_);
  // Rows leaving the report take no item's selection with them.
  syncing_ = true;
  // The proxy filters again, then sorts. After that the report's selection and current index are
  // rebuilt from the control's own selection model, while syncing_ is raised.
  proxy_->refresh();
  proxy_->sort(0);
  QItemSelectionModel* shown = report_->selectionModel();
  shown->select(proxy_->mapSelectionFromSource(selection_->selection()), QItemSelectionModel::ClearAndSelect);
  shown->setCurrentIndex(proxy_->mapFromSource(selection_->currentIndex()), QItemSelectionModel::NoUpdate);
  syncing_ = false;
  // Header bands change row heights and indents, so the views lay out again.
  model_->emitLayoutChanged();
}

// An item carries its group's header only when it is the first row of that group in the report's
// order. Shown rows 0 to 2 in groups A, A, B give headers over rows 0 and 2.
const TListGroup* TCustomListViewEx::groupHeaderOf(int row) const {
  if (!groupView_ || row < 0 || row >= items_.Count()) return nullptr;
  const TListGroup* g = groups_.FindGroupID(items_.items_[row]->groupID_);
  if (!g || g->state_.count(lgsHidden) > 0 || g->state_.count(lgsNoHeader) > 0) return nullptr;
  // The header goes over the first item the report shows of the group.
  const int shownRow = proxy_->mapFromSource(model_->index(row, 0)).row();
  if (shownRow < 0) return nullptr;
  if (shownRow == 0) return g;
  // The source row of the report row just above decides whether the group continues from it.
  const int before = proxy_->mapToSource(proxy_->index(shownRow - 1, 0)).row();
  return items_.items_[before]->groupID_ == g->groupID_ ? nullptr : g;
}

// The width of one indent step is the first small image's actual size when asked for 16×16, or 16
// pixels without images.
int TCustomListViewEx::indentWidth() const {
  return smallImages_.isEmpty() ? 16 : smallImages_.first().actualSize(QSize(16, 16)).width();
}

// The report's visualRect is in viewport coordinates. Adding the scroll values gives content
// coordinates, matching the icon view's rectAt. A row not shown gives an empty rect.
QRect TCustomListViewEx::itemRect(int row) const {
  const QModelIndex index = model_->index(row, 0);
  if (viewStyle_ != vsReport) return static_cast<ListViewExIconView*>(icons_)->rectAt(index);
  const QRect r = report_->visualRect(proxy_->mapFromSource(index));
  if (!r.isValid()) return {};
  return r.translated(report_->horizontalScrollBar()->value(), report_->verticalScrollBar()->value());
}

// The scroll offset only means something in the icon styles; other styles give (0,0).
QPoint TCustomListViewEx::ViewOrigin() const {
  if (viewStyle_ != vsIcon && viewStyle_ != vsSmallIcon) return {};
  return QPoint(icons_->horizontalScrollBar()->value(), icons_->verticalScrollBar()->value());
}

// Rows not shown give null rects, which united leaves out of the union.
QRect TCustomListViewEx::BoundingRect() const {
  QRect all;
  for (int row = 0; row < items_.Count(); ++row) all = all.united(itemRect(row));
  return all;
}

void TCustomListViewEx::AddItem(const QString& Item, void* AObject) {
  TListItemEx* item = items_.Add();
  item->setCaption(Item);
  item->setData(AObject);
}

// Only caption and data pointer are copied, and the data is shared rather than duplicated.
// Destination keeps its own items and appends after them.
void TCustomListViewEx::CopySelection(TCustomListViewEx& Destination) const {
  for (TListItemEx* item : items_)
    if (item->Selected()) Destination.AddItem(item->Caption(), item->Data());
}

// In the icon styles only. Snap-to-grid rounds each item's top-left to the nearest cell corner:
// with a largest item of 80×60 and spacing 10, the cell is 90×70, and (130,40) goes to (90,70).
void TCustomListViewEx::Arrange(TListArrangement Code) {
  if (viewStyle_ != vsIcon && viewStyle_ != vsSmallIcon) return;
  auto* view = static_cast<ListViewExIconView*>(icons_);
  if (Code == arSnapToGrid) {
    // The grid is the cell of the widest and tallest item.
    QSize cell(1, 1);
    for (int row = 0; row < items_.Count(); ++row) cell = cell.expandedTo(view->rectAt(model_->index(row, 0)).size());
    cell += QSize(view->spacing(), view->spacing());
    for (int row = 0; row < items_.Count(); ++row) {
      const QModelIndex index = model_->index(row, 0);
      const QPoint p = view->rectAt(index).topLeft();
      view->moveTo(index, QPoint(int(std::lround(double(p.x()) / cell.width())) * cell.width(),
                                 int(std::lround(double(p.y()) / cell.height())) * cell.height()));
    }
    return;
  }
  // Where each item belongs is read before anything moves.
  std::vector<int> areaOf;
  // An item in no area is placed in the first one.
  for (TListItemEx* item : items_) areaOf.push_back(std::max(0, item->WorkArea()));
  // Align-left lays items out in columns, top to bottom. Other codes lay them out in rows.
  view->setFlow(Code == arAlignLeft ? QListView::TopToBottom : QListView::LeftToRight);
  view->doItemsLayout();
  // With work areas, the positions from Qt's layout are replaced area by area.
  if (workAreas_.Count() > 0) arrangeInWorkAreas(areaOf, Code == arAlignLeft);
}

// Each area keeps its own cursor and the size of its current line. An item wraps only when it
// would cross the area's far edge and the cursor has already left the area's start, so an item
// wider than the area still goes in.
void TCustomListViewEx::arrangeInWorkAreas(const std::vector<int>& areaOf, bool inColumns) {
  auto* view = static_cast<ListViewExIconView*>(icons_);
  struct Place {
    QPoint next;
    int line = 0;  // the tallest (widest) item of the current row (column)
  };
  std::vector<Place> places;
  for (int a = 0; a < workAreas_.Count(); ++a) places.push_back({workAreas_.Items(a)->Rect.topLeft(), 0});
  const int gap = view->spacing();
  for (int row = 0; row < items_.Count(); ++row) {
    const QRect area = workAreas_.Items(areaOf[row])->Rect;
    Place& p = places[areaOf[row]];
    const QModelIndex index = model_->index(row, 0);
    const QSize size = view->rectAt(index).size();
    // QRect's right() is left + width - 1, hence the +1. In an area starting at x 0 with right()
    // 199, a 60-wide item at x 150 wraps, since 210 > 200.
    if (!inColumns && p.next.x() > area.left() && p.next.x() + size.width() > area.right() + 1) {
      p.next = QPoint(area.left(), p.next.y() + p.line + gap);
      p.line = 0;
    } else if (inColumns && p.next.y() > area.top() && p.next.y() + size.height() > area.bottom() + 1) {
      p.next = QPoint(p.next.x() + p.line + gap, area.top());
      p.line = 0;
    }
    view->moveTo(index, p.next);
    if (inColumns) {
      p.next.ry() += size.height() + gap;
      p.line = std::max(p.line, size.width());
    } else {
      p.next.rx() += size.width() + gap;
      p.line = std::max(p.line, size.height());
    }
  }
}

// The delegate applies the group band, indent and state-image shift that paint uses, so hit tests
// and rects agree with what is drawn.
QStyleOptionViewItem TCustomListViewEx::itemOption(QAbstractItemView* view, const QModelIndex& index) const {
  QStyleOptionViewItem option = editable(view)->viewOption();
  option.rect = view->visualRect(index);
  static_cast<ListViewExDelegate*>(view->itemDelegateForIndex(index))->layoutOption(&option, index);
  return option;
}

// Rects come from the same laid-out option as painting and are mapped from the viewport to the
// control's coordinates.
QRect TListItemEx::DisplayRect(TDisplayCode Code) const {
  const int row = Index();
  if (row < 0) return {};
  const TCustomListViewEx* view = ListView();
  QAbstractItemView* shown = view->currentView();
  const QModelIndex index = view->viewIndex(shown, row);
  if (!index.isValid()) return {};  // not shown (a hidden group)
  const QStyleOptionViewItem option = view->itemOption(shown, index);
  QStyle* style = shown->style();
  const QRect label = style->subElementRect(QStyle::SE_ItemViewItemText, &option, shown);
  QRect icon = (option.features & QStyleOptionViewItem::HasDecoration)
                   ? style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, shown)
                   : QRect(label.topLeft(), QSize(0, label.height()));
  QRect part;
  switch (Code) {
    case drIcon: part = icon; break;
    case drLabel: part = label; break;
    case drSelectBounds: part = icon.isEmpty() ? label : icon.united(label); break;
    case drBounds:
    default:
      part = option.rect;
      if (shown == view->report_) {
        // The whole row, indent included, the group header over it left out.
        for (int column = 0; column < view->columns_.Count(); ++column)
          part = part.united(shown->visualRect(view->viewIndex(shown, row, column)));
        part.setTop(option.rect.top());
      }
      break;
  }
  return QRect(shown->viewport()->mapTo(view, part.topLeft()), part.size());
}

// A point outside the control gives only the edges it crosses, for example htAbove with htToLeft.
THitTests TCustomListViewEx::GetHitTestInfoAt(int X, int Y) const {
  THitTests result;
  if (Y < 0) result.insert(htAbove);
  if (Y >= height()) result.insert(htBelow);
  if (X < 0) result.insert(htToLeft);
  if (X >= width()) result.insert(htToRight);
  if (!result.empty()) return result;

  QAbstractItemView* view = currentView();
  const QPoint inView = view->viewport()->mapFrom(this, QPoint(X, Y));
  const QModelIndex at = view->indexAt(inView);
  if (!at.isValid()) return {htNowhere};
  // Other report columns count as the label only when whole rows select.
  if (at.column() > 0) return {rowSelect_ ? htOnLabel : htNowhere};

  const QStyleOptionViewItem option = itemOption(view, at);
  QStyle* style = view->style();
  const int row = itemRow(at);
  // The state image is tested first, then the check box, then the image. A point on the indent or
  // margins falls through to htNowhere.
  if (row >= 0 && static_cast<ListViewExDelegate*>(view->itemDelegateForIndex(at))
                      ->stateImageRect(option, *items_.items_[row])
                      .contains(inView))
    return {htOnStateIcon};
  if ((option.features & QStyleOptionViewItem::HasCheckIndicator) &&
      style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).contains(inView))
    return {htOnStateIcon};
  if ((option.features & QStyleOptionViewItem::HasDecoration) &&
      style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, view).contains(inView))
    return {htOnIcon};
  // Margins and the indent are on nothing.
  if (!option.rect.contains(inView) ||
      !style->subElementRect(QStyle::SE_ItemViewItemText, &option, view).contains(inView))
    return {htNowhere};
  return {htOnLabel};
}

// The highlighted item comes first. After a drag leaves, the target it left is still returned
// until a drop or a new target clears it.
TListItemEx* TCustomListViewEx::DropTarget() const {
  TListItemEx* item = GetNextItem(nullptr, sdAll, {isDropHilited});
  return item ? item : lastDropTarget_;
}

// A null item just clears every highlight and the remembered target.
void TCustomListViewEx::setDropTarget(TListItemEx* item) {
  lastDropTarget_ = nullptr;
  clearDropHighlight();
  if (item) item->setDropTarget(true);
}

void TCustomListViewEx::clearDropHighlight() {
  for (const auto& item : items_.items_) item->setDropTarget(false);
}

// The remembered drop target and hover item are cleared when they are `item`, so neither pointer
// is read for it again.
void TCustomListViewEx::forget(const TListItemEx* item) {
  if (item == lastDropTarget_) lastDropTarget_ = nullptr;
  if (item == hoverItem_) hoverItem_ = nullptr;
}

void TCustomListViewEx::dragEvent(QWidget* viewport, QEvent* event) {
  const QEvent::Type type = event->type();
  QObject* source = nullptr;
  // DragLeave events carry no position or source, so both are read only for the other three event
  // types.
  if (type != QEvent::DragLeave) {
    const auto* drop = static_cast<QDropEvent*>(event);
    dragPos_ = viewport->mapTo(this, drop->position().toPoint());
    source = drop->source();
  }
  const auto dragOver = [&](TDragState state) {
    // A drag is accepted by default only when OnDragOver is set, and the handler may change that.
    bool accept = static_cast<bool>(OnDragOver);
    if (OnDragOver) OnDragOver(this, source, dragPos_.x(), dragPos_.y(), state, accept);
    return accept;
  };
  // Leaving, the target loses its highlight but is kept for a drop that follows.
  const auto leave = [&] {
    dragOver(dsDragLeave);
    lastDropTarget_ = DropTarget();
    clearDropHighlight();
  };
  if (type == QEvent::DragLeave) {
    leave();
    return;
  }
  if (type == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    // Whether to drop is decided by the answer to the last drag move. It is reset here so the next
    // drag starts refused.
    const bool accepted = dragAccepted_;
    dragAccepted_ = false;
    // The drop handled, or failed, the target left is no longer read.
    struct Olvido {
      TListItemEx*& target;
      ~Olvido() { target = nullptr; }
    } olvido{lastDropTarget_};
    leave();
    if (!accepted || !OnDragDrop) {
      drop->ignore();
      return;
    }
    drop->acceptProposedAction();
    OnDragDrop(this, source, dragPos_.x(), dragPos_.y());
    return;
  }
  auto* move = static_cast<QDragMoveEvent*>(event);
  // Entering does not highlight; the first move does.
  dragAccepted_ = dragOver(type == QEvent::DragEnter ? dsDragEnter : dsDragMove);
  if (dragAccepted_)
    move->acceptProposedAction();
  else
    move->ignore();
  if (type == QEvent::DragEnter) return;
  // The item under the mouse takes the highlight (when the drag may drop);
  // the target left last takes it anew when the drag comes back to it.
  TListItemEx* item = GetItemAt(dragPos_.x(), dragPos_.y());
  if (!item) return;
  TListItemEx* target = DropTarget();
  // The highlight moves when the mouse is on another item, or on the target left before. A refused
  // drag just clears the old highlight.
  if (item != target || item == lastDropTarget_) {
    lastDropTarget_ = nullptr;
    if (target) target->setDropTarget(false);
    item->setDropTarget(dragAccepted_);
  }
}

// Point is taken in the control's coordinates, as DisplayRect is. Items not shown are skipped, and
// on equal distances the earlier row wins.
TListItemEx* TCustomListViewEx::GetNearestItem(const QPoint& Point, TSearchDirection Direction) const {
  TListItemEx* best = nullptr;
  double bestDistance = std::numeric_limits<double>::max();
  for (int row = 0; row < items_.Count(); ++row) {
    const QRect r = items_.items_[row]->DisplayRect();
    if (!r.isValid()) continue;
    const QPoint c = centre(r);
    if (!inDirection(Point, c, Direction)) continue;
    const double d = distance(Point, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = items_.items_[row].get();
    }
  }
  return best;
}

// Every state in States must hold, so an empty set matches any item.
TListItemEx* TCustomListViewEx::GetNextItem(TListItemEx* StartItem, TSearchDirection Direction,
                                            const TItemStates& States) const {
  auto matches = [&](const TListItemEx* item) {
    for (TItemState s : States) {
      if ((s == isCut && !item->Cut()) || (s == isDropHilited && !item->DropTarget()) ||
          (s == isFocused && !item->Focused()) || (s == isSelected && !item->Selected()))
        return false;
    }
    return true;
  };
  const int start = StartItem ? StartItem->Index() : -1;
  // With sdAll, or no start, the first match after the start is returned in list order, from row 0
  // when there is no start.
  if (Direction == sdAll || start < 0) {
    for (int row = start + 1; row < items_.Count(); ++row)
      if (matches(items_.items_[row].get())) return items_.items_[row].get();
    return nullptr;
  }
  // Directional searches measure between item centres in content coordinates. They leave out the
  // start itself and rows not shown.
  const QPoint from = centre(itemRect(start));
  TListItemEx* best = nullptr;
  double bestDistance = std::numeric_limits<double>::max();
  for (int row = 0; row < items_.Count(); ++row) {
    if (row == start || !matches(items_.items_[row].get())) continue;
    const QRect r = itemRect(row);
    if (!r.isValid() || !inDirection(from, centre(r), Direction)) continue;
    const double d = distance(from, centre(r));
    if (d < bestDistance) {
      bestDistance = d;
      best = items_.items_[row].get();
    }
  }
  return best;
}

// The typed string lapses once the keyboard input interval has passed since the last key. Reloj,
// when set, replaces the system clock.
QString TCustomListViewEx::GetSearchString() const {
  const qint64 now = Reloj ? Reloj() : QDateTime::currentMSecsSinceEpoch();
  return now - lastSearchKey_ > QApplication::keyboardInputInterval() ? QString() : searchString_;
}

bool TCustomListViewEx::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool drag =
      type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave || type == QEvent::Drop;
  if (drag && (watched == report_->viewport() || watched == icons_->viewport())) {
    // A drag is an event entry point: a failure in the events is reported,
    // never thrown into the drag loop.
    try {
      dragEvent(static_cast<QWidget*>(watched), event);
    } catch (const std::exception& error) {
      Mensaje_Error(QString::fromUtf8(error.what()));
    }
    // Drag events on either viewport are consumed here, even when handling them fails.
    return true;
  }
  // A selection hidden without the focus shows again with it.
  if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && (watched == report_ || watched == icons_))
    static_cast<QAbstractItemView*>(watched)->viewport()->update();
  if (event->type() == QEvent::KeyPress && (watched == report_ || watched == icons_)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Printable keys without Ctrl or Alt are added to the search string. The event still goes on
    // to the view.
    if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      // The same rule as the views' own keyboard search: a pause starts anew.
      const qint64 now = Reloj ? Reloj() : QDateTime::currentMSecsSinceEpoch();
      if (now - lastSearchKey_ > QApplication::keyboardInputInterval()) searchString_.clear();
      searchString_ += text;
      lastSearchKey_ = now;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TCustomListViewEx::IsEditing() const {
  return editable(report_)->editing() || editable(icons_)->editing();
}

// The scroll bars clamp the new values to their ranges.
void TCustomListViewEx::Scroll(int DX, int DY) {
  QAbstractItemView* view = currentView();
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + DX);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + DY);
}

int TCustomListViewEx::StringWidth(const QString& S) const {
  return currentView()->fontMetrics().horizontalAdvance(S);
}

// The range is clipped to the list: with 10 items, -3 to 100 becomes 0 to 9. An empty result does
// nothing, and otherwise the view repaints at once.
void TCustomListViewEx::UpdateItems(int FirstIndex, int LastIndex) {
  const int first = std::max(0, FirstIndex);
  const int last = std::min(items_.Count() - 1, LastIndex);
  if (first > last) return;
  emit model_->dataChanged(model_->index(first, 0), model_->index(last, model_->columnCount() - 1));
  currentView()->viewport()->repaint();
}

// Only a single selected item gives an image: its part of the viewport, scaled to fit Width×Height
// with the aspect kept. An item not shown grabs a 1×1 square.
TDragImageList* TCustomListViewEx::GetDragImages() {
  if (SelCount() != 1) return nullptr;
  const TListItemEx* item = Selected();
  QAbstractItemView* view = currentView();
  const QRect r = view->visualRect(viewIndex(view, item->Index()));
  dragImage_.Image = view->viewport()->grab(r.isValid() ? r : QRect(0, 0, 1, 1))
                         .scaled(dragImage_.Width, dragImage_.Height, Qt::KeepAspectRatio);
  return &dragImage_;
}

void TCustomListViewEx::hovered(const QModelIndex& index) {
  const int row = itemRow(index);
  if (!hotTrack_ || row < 0) return;
  // Each item the mouse enters starts the wait anew: the one it rests on is selected.
  TListItemEx* was = hoverItem_;
  hoverItem_ = items_.items_[row].get();
  if (was != hoverItem_) {
    if (was && items_.IndexOf(was) >= 0) was->changed();
    hoverItem_->changed();
  }
  if (hotTrackStyles_.count(htHandPoint)) currentView()->viewport()->setCursor(Qt::PointingHandCursor);
  // The timer is made once and restarted on every hover. On timeout it selects and focuses the
  // item only if hot tracking is still on and the item is still listed.
  if (!hoverTimer_) {
    hoverTimer_ = new QTimer(this);
    hoverTimer_->setSingleShot(true);
    connect(hoverTimer_, &QTimer::timeout, this, [this] {
      if (!hotTrack_ || !hoverItem_ || items_.IndexOf(hoverItem_) < 0) return;
      hoverItem_->setSelected(true);
      hoverItem_->setFocused(true);
    });
  }
  // A negative hover time leaves the wait to the default.
  hoverTimer_->start(hoverTime_ < 0 ? kHoverPorDefecto : hoverTime_);
}

// ---- Flat scroll bars ----

ListViewExFlatStyle::ListViewExFlatStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

// Scroll bars are drawn flat: base background, a slider in the mid colour only when the range is
// non-empty, and plain arrows on the line buttons. Every other control goes to the wrapped style.
void ListViewExFlatStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  painter->fillRect(bar->rect, bar->palette.base());
  if (bar->maximum > bar->minimum)
    painter->fillRect(subControlRect(control, bar, SC_ScrollBarSlider, widget), bar->palette.mid());
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const std::pair<SubControl, PrimitiveElement> arrows[] = {
      {SC_ScrollBarSubLine, horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
      {SC_ScrollBarAddLine, horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown},
  };
  for (const auto& [part, arrow] : arrows) {
    QStyleOption arrowOption(*bar);
    arrowOption.rect = subControlRect(control, bar, part, widget);
    drawPrimitive(arrow, &arrowOption, painter, widget);
  }
}

// ---- The delegate ----

void ListViewExDelegate::layoutOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // Only column 0 is shifted: in the report by the header band and the indent, and in every view
  // by the state image's width. paint applies the same shifts.
  initStyleOption(option, index);
  if (index.column() != 0) return;
  const int row = view_->itemRow(index);
  if (row < 0) return;
  const TListItemEx& item = *view_->items_.items_[row];
  if (report_) {
    if (view_->groupHeaderOf(row)) option->rect.setTop(option->rect.top() + kBanda);
    if (item.indent_ > 0) option->rect.setLeft(option->rect.left() + item.indent_ * view_->indentWidth());
  }
  option->rect.setLeft(option->rect.left() + view_->stateImageWidth(item));
}

// A 16-pixel square in the space just left of the laid-out rect, centred vertically plus one
// pixel. With rect left 40, centre y 20 and width 16, it is (24,13,16,16).
QRect ListViewExDelegate::stateImageRect(const QStyleOptionViewItem& laidOut, const TListItemEx& item) const {
  const int width = view_->stateImageWidth(item);
  if (width == 0) return {};
  const int side = 16;
  return QRect(laidOut.rect.left() - width, laidOut.rect.center().y() - side / 2 + 1, side, side);
}

void ListViewExDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!report_ && view_->viewStyle_ == vsSmallIcon) {
    // Small icons: the text beside the image, as in the list.
    option->decorationPosition = QStyleOptionViewItem::Left;
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  }
  const int row = view_->itemRow(index);
  if (row < 0) return;
  const TListItemEx& item = *view_->items_.items_[row];
  // Without focus, hideSelection removes the selected look. A drop target is then marked selected
  // anyway, so the drop highlight still shows.
  if (view_->hideSelection_ && !view_->focusWithin()) option->state &= ~QStyle::State_Selected;
  if (item.dropTarget_) option->state |= QStyle::State_Selected;
  // Cut items are drawn as disabled.
  if (item.cut_) option->state &= ~QStyle::State_Enabled;
  if (report_ && index.column() > 0 && !view_->rowSelect_)
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
}

void ListViewExDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int row = view_->itemRow(index);
  if (row < 0) return;
  const TListItemEx& item = *view_->items_.items_[row];
  QStyleOptionViewItem opt(option);
  if (report_) {
    if (const TListGroup* g = view_->groupHeaderOf(row)) {
      // The band is filled and underlined in every column's cell. Only column 0 writes the header,
      // with clipping off so the text can run across the whole row.
      QRect band = option.rect;
      band.setHeight(kBanda);
      painter->save();
      painter->fillRect(band, option.palette.base());
      painter->setPen(option.palette.color(QPalette::Highlight));
      painter->drawLine(band.bottomLeft(), band.bottomRight());
      if (index.column() == 0) {
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        const Qt::Alignment h = g->headerAlign_ == taRightJustify ? Qt::AlignRight
                                : g->headerAlign_ == taCenter    ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
        // The header spans the row: the first column draws it whole.
        QRect text = band.adjusted(4, 0, 0, 0);
        text.setWidth(std::max(text.width(), view_->report_->viewport()->width() - text.left()));
        painter->setClipping(false);
        painter->drawText(text, int(h | Qt::AlignVCenter), g->header_);
      }
      painter->restore();
      opt.rect.setTop(opt.rect.top() + kBanda);
    }
    if (index.column() == 0 && item.indent_ > 0)
      opt.rect.setLeft(opt.rect.left() + item.indent_ * view_->indentWidth());
  }
  if (index.column() == 0) {
    // The state image is drawn in the space taken from the rect's left, with stateImageRect
    // placing it back in that space.
    if (const int width = view_->stateImageWidth(item)) {
      opt.rect.setLeft(opt.rect.left() + width);
      view_->stateImages_[item.stateIndex_].paint(painter, stateImageRect(opt, item));
    }
  }
  QStyledItemDelegate::paint(painter, opt, index);

  // The overlay over the item's image.
  if (index.column() == 0 && item.overlayIndex_ >= 0) {
    // Overlays map to images through the overlay table. The large image is used only in the icon
    // view's vsIcon style. The decoration rect comes from an option re-initialised on the shifted
    // rect.
    const auto it = view_->overlays_.find(item.overlayIndex_);
    const QVariant icon = it == view_->overlays_.end()
                              ? QVariant()
                              : view_->model_->icon(it->second, !report_ && view_->viewStyle_ == vsIcon);
    if (icon.isValid()) {
      QStyleOptionViewItem parts(opt);
      initStyleOption(&parts, index);
      const QWidget* widget = option.widget;
      QStyle* style = widget ? widget->style() : QApplication::style();
      const QRect r = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &parts, widget);
      icon.value<QIcon>().paint(painter, r);
    }
  }
  // Grid lines run along each cell's right and bottom edges on its full rect, band included.
  if (report_ && view_->gridLines_) {
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
}

QSize ListViewExDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const int row = view_->itemRow(index);
  // A row carrying a header grows by the band's height. The state image widens only column 0, and
  // for an index with no item row only the base hint is used.
  if (report_ && view_->groupHeaderOf(row)) size.rheight() += kBanda;
  if (index.column() == 0 && row >= 0) size.rwidth() += view_->stateImageWidth(*view_->items_.items_[row]);
  return size;
}
