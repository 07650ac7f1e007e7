#pragma once
// The two item views behind the extended list view, and the delegate that
// draws what the platform's control draws and Qt's views do not: grid lines,
// selection of the caption only, cut and drop-target items, overlays,
// indents and group headers. Internal to ListViewEx*.cpp.

#include "app/ListViewEx.h"

#include <QAbstractTableModel>
#include <QListView>
#include <QProxyStyle>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <unordered_map>

// ---- The item model behind both views ----

class ListViewExModel : public QAbstractTableModel {
 public:
  explicit ListViewExModel(TCustomListViewEx* view) : view_(view) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : view_->items_.Count();
  }
  // One column even without any, so the icon and list views have a column.
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : std::max(1, view_->columns_.Count());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= view_->items_.Count()) return {};
    const TListItemEx& item = *view_->items_.items_[index.row()];
    const int column = index.column();
    switch (role) {
      case Qt::DisplayRole:
        if (column == 0) return item.caption_;
        return column - 1 < item.subItems_.Count() ? item.subItems_.list_[column - 1] : QString();
      case Qt::EditRole:
        return column == 0 ? QVariant(item.caption_) : QVariant();
      case Qt::DecorationRole:
        if (column == 0) return icon(item.imageIndex_, view_->viewStyle_ == vsIcon);
        return column - 1 < item.subItems_.images_.size() ? icon(item.subItems_.images_[column - 1], false)
                                                           : QVariant();
      case Qt::CheckStateRole:
        if (column == 0 && view_->checkboxes_) return item.checked_ ? Qt::Checked : Qt::Unchecked;
        return {};
      case Qt::FontRole:
        return column == 0 ? view_->hotTrackFont(&item) : QVariant();
      case Qt::TextAlignmentRole:
        // The first column is always left-aligned, as in the platform's control.
        return column == 0 ? alignment(taLeftJustify) : alignmentOf(column);
      default:
        return {};
    }
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || index.column() != 0) return false;
    TListItemEx& item = *view_->items_.items_[index.row()];
    if (role == Qt::EditRole) {
      QString text = value.toString();
      if (view_->OnEdited) view_->OnEdited(view_, &item, text);
      item.setCaption(text);
      return true;
    }
    if (role != Qt::CheckStateRole || !view_->checkboxes_) return false;
    item.setChecked(value.toInt() == Qt::Checked);
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0 && view_->checkboxes_) f |= Qt::ItemIsUserCheckable;
    if (index.column() == 0 && !view_->readOnly_) f |= Qt::ItemIsEditable;
    return f;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section >= view_->columns_.Count()) return {};
    const TListColumnEx& column = *view_->columns_.columns_[section];
    switch (role) {
      case Qt::DisplayRole: return column.caption_;
      case Qt::DecorationRole: return icon(column.imageIndex_, false);
      case Qt::TextAlignmentRole: return alignmentOf(section);
      default: return {};
    }
  }

  void rowChanged(int row) {
    if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  // Row heights may have changed (group headers, indents).
  void emitLayoutChanged() {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  }
  void allChanged() {
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  }

  // Puts the items in the given order, keeping selection and focus on them.
  void reorder(const std::vector<TListItemEx*>& order) {
    auto& items = view_->items_.items_;
    std::unordered_map<const TListItemEx*, int> oldRow;
    for (int r = 0; r < static_cast<int>(items.size()); ++r) oldRow[items[r].get()] = r;
    std::vector<int> newRowOf(items.size());
    for (int r = 0; r < static_cast<int>(order.size()); ++r) newRowOf[oldRow[order[r]]] = r;

    emit layoutAboutToBeChanged();
    std::vector<std::unique_ptr<TListItemEx>> sorted;
    sorted.reserve(items.size());
    for (TListItemEx* item : order) sorted.push_back(std::move(items[oldRow[item]]));
    items = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& index : from) to << this->index(newRowOf[index.row()], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged();
  }

  using QAbstractTableModel::beginInsertColumns;
  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveColumns;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertColumns;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endRemoveColumns;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::endResetModel;

  QVariant icon(int imageIndex, bool large) const {
    const QList<QIcon>& images = large ? view_->largeImages_ : view_->smallImages_;
    if (imageIndex < 0 || imageIndex >= images.size()) return {};
    return images[imageIndex];
  }
  static QVariant alignment(TAlignment a) {
    const Qt::Alignment h = a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    return QVariant::fromValue(h | Qt::AlignVCenter);
  }
  QVariant alignmentOf(int column) const {
    if (column >= view_->columns_.Count()) return alignment(taLeftJustify);
    return alignment(view_->columns_.columns_[column]->alignment_);
  }

 private:
  TCustomListViewEx* view_;
};


// What both views offer the control beyond the public item-view interface.
class ListViewExEditable {
 public:
  virtual ~ListViewExEditable() = default;
  virtual bool editIndex(const QModelIndex& index) = 0;
  virtual bool editing() const = 0;
  virtual void cancelEdit(const QModelIndex& index) = 0;
  // The options the view draws its items with, before any item's own.
  virtual QStyleOptionViewItem viewOption() const = 0;
};

template <class View>
class ListViewExViewBase : public View, public ListViewExEditable {
 public:
  using View::View;
  bool editIndex(const QModelIndex& index) override {
    return View::edit(index, QAbstractItemView::AllEditTriggers, nullptr);
  }
  bool editing() const override { return View::state() == QAbstractItemView::EditingState; }
  void cancelEdit(const QModelIndex& index) override {
    if (QWidget* editor = View::indexWidget(index)) View::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
  QStyleOptionViewItem viewOption() const override {
    QStyleOptionViewItem option;
    View::initViewItemOption(&option);
    return option;
  }

 protected:
  // The control's canvas goes over the items.
  void paintEvent(QPaintEvent* event) override {
    View::paintEvent(event);
    if (auto* control = qobject_cast<TCustomListViewEx*>(View::parentWidget())) control->paintCanvas(View::viewport());
  }
};

// Scroll bars drawn flat: the groove in the base colour, a plain thumb,
// arrows without buttons; everything else as the application's style.
class ListViewExFlatStyle : public QProxyStyle {
 public:
  ListViewExFlatStyle();
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
};

class ListViewExReportView : public ListViewExViewBase<QTreeView> {
 public:
  using ListViewExViewBase<QTreeView>::ListViewExViewBase;
};

class ListViewExIconView : public ListViewExViewBase<QListView> {
 public:
  using ListViewExViewBase<QListView>::ListViewExViewBase;
  // In view coordinates, after any pending layout.
  QRect rectAt(const QModelIndex& index) {
    executeDelayedItemsLayout();
    return rectForIndex(index);
  }
  void moveTo(const QModelIndex& index, const QPoint& position) {
    executeDelayedItemsLayout();
    setPositionForIndex(position, index);
  }
};

// The report's rows: in item order, or in group view the items of each
// group together, groups in their order, without the items no shown group holds.
class ListViewExProxy : public QSortFilterProxyModel {
 public:
  explicit ListViewExProxy(TCustomListViewEx* view) : QSortFilterProxyModel(view), view_(view) {
    setDynamicSortFilter(true);
  }
  void refresh() { invalidate(); }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  // The group's place in Groups, or -1 when the item is in none.
  int groupPlace(int row) const;
  TCustomListViewEx* view_;
};

class ListViewExDelegate : public QStyledItemDelegate {
 public:
  // The control owns it: a view never deletes the delegate it is given.
  ListViewExDelegate(TCustomListViewEx* view, bool report) : QStyledItemDelegate(view), view_(view), report_(report) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The item's option as drawn: rect without the group header, the indent
  // and the state image.
  void layoutOption(QStyleOptionViewItem* option, const QModelIndex& index) const;
  // Where the item's state image is drawn, before the rect of its option as
  // laid out; empty when it has none.
  QRect stateImageRect(const QStyleOptionViewItem& laidOut, const TListItemEx& item) const;
  // The height of a group's header over its first item.
  static constexpr int kBanda = 22;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  TCustomListViewEx* view_;
  bool report_;
};
