#pragma once
// The extended list view: the platform's list view (icons, list, report with
// columns, check boxes, selection) plus typed columns, sorting by a click on a
// column header, a text search and two operations on the check boxes.
//
// Items and columns are plain objects owned by the control; one item model
// shows them in a tree view (report) or a list view (icon, small icon, list)
// that share one selection.

#include "common/EListError.h"
#include <QColor>
#include <QDate>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

class QAbstractItemView;
class QItemSelection;
class QItemSelectionModel;
class QModelIndex;
class ListViewExProxy;
class QListView;
class QStackedLayout;
class QStyle;
class QTimer;
class QTreeView;


enum TColumnType : std::uint8_t { ctString = 0, ctNumber = 1, ctDate = 2 };
enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TSortType { stNone, stData, stText, stBoth };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// The platform's list-view enumerations, with their names and values.
enum TSearchDirection { sdLeft, sdRight, sdAbove, sdBelow, sdAll };
enum TItemState { isNone, isCut, isDropHilited, isFocused, isSelected, isActivating };
using TItemStates = std::set<TItemState>;
enum THitTest {
  htAbove, htBelow, htNowhere, htOnItem, htOnButton, htOnIcon, htOnIndent, htOnLabel, htOnRight, htOnStateIcon,
  htToLeft, htToRight
};
using THitTests = std::set<THitTest>;
enum TListArrangement { arAlignBottom, arAlignLeft, arAlignRight, arAlignTop, arDefault, arSnapToGrid };
enum TListGroupState {
  lgsNormal, lgsHidden, lgsCollapsed, lgsNoHeader, lgsCollapsible, lgsFocused, lgsSelected, lgsSubseted,
  lgsSubSetLinkFocused
};
using TListGroupStateSet = std::set<TListGroupState>;
enum TIconArrangement { iaTop, iaLeft };
enum TListHotTrackStyle { htHandPoint, htUnderlineCold, htUnderlineHot };
using TListHotTrackStyles = std::set<TListHotTrackStyle>;
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// The parts of an item TListItemEx::DisplayRect measures.
enum TDisplayCode : std::uint8_t { drBounds, drIcon, drLabel, drSelectBounds };
// Kept with the platform's values for code written against its list view:
// the stages of drawing, what changed in an item, how an item is searched.
enum TCustomDrawStage : std::uint8_t { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
enum TItemChange : std::uint8_t { ctText, ctImage, ctState };
enum TItemFind : std::uint8_t { ifData, ifPartialString, ifExactString, ifNearest };
// Widths that size a column (TListColumnEx::setWidth) to its widest text, or
// to its header's text.
constexpr int ColumnTextWidth = -1;
constexpr int ColumnHeaderWidth = -2;

// How a column sort reads a cell as a number: a whole floating-point text
// ("." decimals, optional sign and exponent, leading spaces skipped) gives its
// value; an empty text is 0; any other text gives the digits read before the
// first character that does not fit, taken as one whole number ("12 kg" is
// 12, "1.5 m" is 15, "n/a" is 0). "," is not read here: the sort strips it.
double ListViewTextToNumber(const QString& text);
// The process's date settings a date column reads: its short date format
// (only the order of its day, month and year counts), its date separator
// and today's date.
struct TListViewDateSettings {
  QString ShortDateFormat;
  QChar DateSeparator;
  QDate Today;
};
// Those set, else the process's own: its locale's short date format and the
// first separator in it ("/" when it has none), and the clock's date.
TListViewDateSettings ListViewDateSettings();
// Settings of the program's own (tests); none: the process's again.
void setListViewDateSettings(std::optional<TListViewDateSettings> settings);
// How a column sort reads a cell as a date, as the platform's text-to-date
// conversion does: two or three numbers in the order of the short date
// format, between date separators, blanks around them allowed (and one
// separator after them). A year of one or two digits falls in the hundred
// years from fifty before the current one ("50" is 2050 in 2025, "75" is
// 1975); without a year it is the current one. Any other text, or a day
// that does not exist, is day 0, 30 December 1899.
QDate ListViewTextToDate(const QString& text);
QDate ListViewTextToDate(const QString& text, const TListViewDateSettings& settings);

class TCustomListViewEx;
class TListColumnEx;
class TListItemEx;
class TListItems;
class ListViewExModel;
template <class View>
class ListViewExViewBase;

// The class of the items a list makes: given the item list, a new item of
// TListItemEx or of a program's class derived from it.
using TListItemClass = std::function<std::unique_ptr<TListItemEx>(TListItems* owner)>;
// Before each item is made: may set the class it is made of.
using TLVCreateItemClassEvent = std::function<void(TCustomListViewEx* Sender, TListItemClass& ItemClass)>;
using TLVColumnClickEvent = std::function<void(TCustomListViewEx* Sender, TListColumnEx* Column)>;
using TLVCompareEvent = std::function<void(TCustomListViewEx* Sender, TListItemEx* Item1, TListItemEx* Item2,
                                           std::intptr_t Data, int& Compare)>;

// What items and columns share: setting a shown property has the view show
// it again through the owner's changed().
template <class Parte>
class TPropiedadesVisibles {
 protected:
  template <class T>
  void fijo(T& campo, const T& valor) {
    campo = valor;
    static_cast<Parte&>(*this).changed();
  }
  // The same, only for a value that differs; true when it did.
  template <class T>
  bool cambio(T& campo, const T& valor) {
    if (campo == valor) return false;
    fijo(campo, valor);
    return true;
  }
};

// The texts of an item's second and later columns: sub-item k shows in
// column k + 1.
class TSubItems {
 public:
  int Count() const { return list_.size(); }
  // Reading or writing an index outside 0..Count()-1 raises EListError.
  QString Strings(int index) const;
  QString operator[](int index) const { return Strings(index); }
  void setStrings(int index, const QString& text);
  int Add(const QString& text);
  // Add, with an object kept beside the text (not owned; Add keeps none).
  int AddObject(const QString& text, void* object);
  void Insert(int index, const QString& text);  // 0..Count()
  void Delete(int index);
  void Clear();
  const QStringList& Texts() const { return list_; }
  // The object beside sub-item `index` (null: none); it moves with its text
  // on Insert and Delete, and stays in place when the text is rewritten. An
  // index outside 0..Count()-1 raises EListError.
  void* Objects(int index) const;
  void setObjects(int index, void* object);
  // The image shown beside sub-item `index` (-1: none, the default); an
  // index outside 0..Count()-1 raises EListError.
  int GetImageIndex(int index) const;
  void SetImageIndex(int index, int image);

 private:
  friend class TListItemEx;
  friend class ListViewExModel;
  friend void SwapItems(TListItemEx* a, TListItemEx* b);
  explicit TSubItems(TListItemEx* owner) : owner_(owner) {}
  void changed();
  TListItemEx* owner_;
  QStringList list_;
  QList<int> images_;     // one per text
  QList<void*> objects_;  // one per text
};

class TListItemEx : private TPropiedadesVisibles<TListItemEx> {
 public:
  virtual ~TListItemEx() = default;
  TListItemEx(const TListItemEx&) = delete;
  TListItemEx& operator=(const TListItemEx&) = delete;

  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  // The stored check state; shown as a check box while Checkboxes is on.
  bool Checked() const { return checked_; }
  void setChecked(bool checked);
  TSubItems& SubItems() { return subItems_; }
  const TSubItems& SubItems() const { return subItems_; }
  int ImageIndex() const { return imageIndex_; }
  void setImageIndex(int index);
  int StateIndex() const { return stateIndex_; }
  void setStateIndex(int index);
  // Not owned.
  void* Data() const { return data_; }
  void setData(void* data);
  // States of the item in the view.
  bool Selected() const;
  void setSelected(bool selected);
  bool Focused() const;
  void setFocused(bool focused);
  // Shown dimmed, as an item cut to the clipboard.
  bool Cut() const { return cut_; }
  void setCut(bool cut);
  // Shown highlighted, as the target of a drag.
  bool DropTarget() const { return dropTarget_; }
  void setDropTarget(bool target);
  // The overlay (see TCustomListViewEx::Overlay) drawn over the item's
  // image; -1: none.
  int OverlayIndex() const { return overlayIndex_; }
  void setOverlayIndex(int index);
  // In report view the first column is shifted right by this many image widths.
  int Indent() const { return indent_; }
  void setIndent(int indent);
  // The group (TListGroup::GroupID) the item shows under in group view; -1: none.
  int GroupID() const { return groupID_; }
  void setGroupID(int id);
  int GetSubItemImage(int SubItem) const { return subItems_.GetImageIndex(SubItem); }
  void SetSubItemImage(int SubItem, int ImageIndex) { subItems_.SetImageIndex(SubItem, ImageIndex); }

  // The item's upper-left corner in view coordinates (independent of
  // scrolling). Setting it moves the item in the icon and small-icon views
  // only, as in the platform's control.
  QPoint GetPosition() const;
  void SetPosition(const QPoint& position);
  QPoint Position() const { return GetPosition(); }
  void setPosition(const QPoint& position) { SetPosition(position); }
  int Left() const { return GetPosition().x(); }
  void setLeft(int x) { SetPosition(QPoint(x, GetPosition().y())); }
  int Top() const { return GetPosition().y(); }
  void setTop(int y) { SetPosition(QPoint(GetPosition().x(), y)); }
  // The index of the last work area holding the item's position; -1: none.
  int WorkArea() const;

  // Opens the caption's editor in place; false while the list is ReadOnly
  // or the item is not shown. A confirmed edit sets the caption.
  bool EditCaption();
  // Closes the editor without taking its text.
  void CancelEdit();

  int Index() const;
  TListItems* Owner() const { return owner_; }
  TCustomListViewEx* ListView() const;
  // The list view's window (TCustomListViewEx::Handle).
  WId Handle() const;
  // True from the moment the item starts to leave its list (Delete, Clear,
  // a list copied over it, the list view's end) until it is gone: what its
  // deselection and its destructor run into.
  bool Deleting() const { return deleting_; }
  // Copies caption, sub-items (with their images and objects), check state,
  // images, indent, group and data; a new caption or new data sorts the list
  // as SortType asks.
  void Assign(const TListItemEx& source);
  void MakeVisible(bool partialOK);
  // The item's first-column cell as the shown view lays it out (a group
  // header over it included), in the control's coordinates.
  QRect DisplayRect() const;
  // A part of the item in the control's coordinates: drBounds the whole item
  // (in the report its whole row), drIcon its image (empty, where the image
  // would start, when it has none), drLabel its caption, drSelectBounds
  // image and caption together (no sub-items).
  QRect DisplayRect(TDisplayCode Code) const;
  // Repaints the item.
  void Update();
  // Removes the item from its list; the object is destroyed.
  void Delete();

 private:
  friend class TListItems;
  friend class TSubItems;
  friend class TCustomListViewEx;
  friend class ListViewExModel;
  friend class ListViewExDelegate;
  friend class ListViewExProxy;
  friend void SwapItems(TListItemEx* a, TListItemEx* b);
  friend class TPropiedadesVisibles<TListItemEx>;
  void changed();

  TListItems* owner_;
  TSubItems subItems_;
  int imageIndex_ = -1;
  int indent_ = 0;
  int overlayIndex_ = -1;
  int stateIndex_ = -1;
  QString caption_;
  bool checked_ = false;
  void* data_ = nullptr;
  int groupID_ = -1;
  bool cut_ = false;
  bool dropTarget_ = false;
  bool deleting_ = false;

 protected:
  // Items are made by their list (TListItems::Add, Insert, AddItem), of the
  // class OnCreateItemClass chooses.
  explicit TListItemEx(TListItems* owner) : owner_(owner), subItems_(this) {}
};

// Walks an item list: MoveNext steps to the next item (false past the last),
// Current is the item reached.
class TListItemsEnumerator {
 public:
  explicit TListItemsEnumerator(const TListItems& items) : items_(items) {}
  bool MoveNext();
  TListItemEx* Current() const;

 private:
  const TListItems& items_;
  int index_ = -1;
};

class TListItems {
 public:
  // Its items end marked Deleting.
  ~TListItems();
  TListItems(const TListItems&) = delete;
  TListItems& operator=(const TListItems&) = delete;
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside 0..Count()-1.
  TListItemEx* Item(int index) const;
  TListItemEx* operator[](int index) const { return Item(index); }
  TListItemsEnumerator GetEnumerator() const { return TListItemsEnumerator(*this); }
  // The list view's window (TCustomListViewEx::Handle).
  WId Handle() const;
  TListItemEx* Add();
  // A new item at index (-1: at the end), a copy of `source` when given.
  TListItemEx* AddItem(const TListItemEx* source, int index = -1);
  TListItemEx* Insert(int index);
  void Delete(int index);
  void Clear();
  // While an update is open the views do not repaint.
  void BeginUpdate();
  void EndUpdate();
  int IndexOf(const TListItemEx* item) const;
  // Replaces the items by copies of the source's (TListItemEx::Assign of
  // each, sorted once at the end as SortType asks); an empty source leaves
  // the list empty, the list itself keeps it.
  void Assign(const TListItems& source);
  TCustomListViewEx* Owner() const { return owner_; }

  class Iterator {
   public:
    using Base = std::vector<std::unique_ptr<TListItemEx>>::const_iterator;
    explicit Iterator(Base it) : it_(it) {}
    TListItemEx* operator*() const { return it_->get(); }
    Iterator& operator++() { ++it_; return *this; }
    bool operator==(const Iterator& other) const = default;

   private:
    Base it_;
  };
  Iterator begin() const { return Iterator(items_.begin()); }
  Iterator end() const { return Iterator(items_.end()); }

 private:
  friend class TCustomListViewEx;
  friend class ListViewExModel;
  friend class ListViewExDelegate;
  friend class ListViewExProxy;
  friend void SwapItems(TListItemEx* a, TListItemEx* b);
  explicit TListItems(TCustomListViewEx* owner) : owner_(owner) {}
  // A new item of the class OnCreateItemClass chooses.
  std::unique_ptr<TListItemEx> createItem();
  TCustomListViewEx* owner_;
  std::vector<std::unique_ptr<TListItemEx>> items_;
  int updateCount_ = 0;
  // Moves on whenever an item is added or deleted: a sort that calls out to
  // the program checks it before it touches an item it was handed again.
  std::uint64_t changes_ = 0;
};

class TListColumnEx : private TPropiedadesVisibles<TListColumnEx> {
 public:
  TListColumnEx(const TListColumnEx&) = delete;
  TListColumnEx& operator=(const TListColumnEx&) = delete;

  TAlignment Alignment() const { return alignment_; }
  void setAlignment(TAlignment alignment);
  // The column takes the free width of the report.
  bool AutoSize() const { return autoSize_; }
  void setAutoSize(bool autoSize);
  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  int ImageIndex() const { return imageIndex_; }
  void setImageIndex(int index);
  // 0 means no limit.
  int MaxWidth() const { return maxWidth_; }
  void setMaxWidth(int width);
  int MinWidth() const { return minWidth_; }
  void setMinWidth(int width);
  int Tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // In pixels. Set to ColumnTextWidth or ColumnHeaderWidth it sizes the
  // column to its widest text (image and check box included) or to its
  // header's text (the last column to the rest of the report); MinWidth and
  // MaxWidth hold either way.
  int Width() const { return width_; }
  void setWidth(int width);
  // The width as last set: pixels, ColumnTextWidth or ColumnHeaderWidth. A
  // user's drag of the header's divider sets pixels.
  int WidthType() const { return widthType_; }
  TColumnType DataType() const { return type_; }
  void setDataType(TColumnType type);

  int Index() const;
  // Copies Alignment, AutoSize, Caption, ImageIndex, MaxWidth, MinWidth and
  // Width; Tag and DataType stay.
  void Assign(const TListColumnEx& source);

 private:
  friend class TListColumns;
  friend class TCustomListViewEx;
  friend class ListViewExModel;
  friend class TPropiedadesVisibles<TListColumnEx>;
  explicit TListColumnEx(TCustomListViewEx* view) : view_(view) {}
  void changed();
  // A width within MinWidth and MaxWidth, never below 0.
  int limited(int width) const;

  TCustomListViewEx* view_;
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = false;
  QString caption_;
  int maxWidth_ = 0;
  int minWidth_ = 0;
  int imageIndex_ = -1;
  int width_ = 50;
  int widthType_ = 50;
  int tag_ = 0;
  TColumnType type_ = ctString;
};

class TListColumns {
 public:
  int Count() const { return static_cast<int>(columns_.size()); }
  // Raises EListError for an index outside 0..Count()-1.
  TListColumnEx* Items(int index) const;
  TListColumnEx* operator[](int index) const { return Items(index); }
  TListColumnEx* GetItem(int index) const { return Items(index); }
  TListColumnEx* Add();
  // Gives column `index` the settings of `value` (TListColumnEx::Assign);
  // raises EListError for an index outside 0..Count()-1.
  void SetItem(int index, const TListColumnEx& value);
  void Delete(int index);
  void Clear();
  TCustomListViewEx* Owner() const { return owner_; }

 private:
  friend class TCustomListViewEx;
  friend class TListColumnEx;
  friend class ListViewExModel;
  explicit TListColumns(TCustomListViewEx* owner) : owner_(owner) {}
  TCustomListViewEx* owner_;
  std::vector<std::unique_ptr<TListColumnEx>> columns_;
};

// A header over the items of one GroupID in the report's group view.
class TListGroup {
 public:
  TListGroup(const TListGroup&) = delete;
  TListGroup& operator=(const TListGroup&) = delete;

  QString Header() const { return header_; }
  void setHeader(const QString& text);
  QString Footer() const { return footer_; }
  void setFooter(const QString& text);
  QString Subtitle() const { return subtitle_; }
  void setSubtitle(const QString& text);
  TAlignment HeaderAlign() const { return headerAlign_; }
  void setHeaderAlign(TAlignment a);
  TAlignment FooterAlign() const { return footerAlign_; }
  void setFooterAlign(TAlignment a);
  // Unique in its collection: a new group takes the largest id plus one;
  // setting an id another group has is refused with std::invalid_argument.
  int GroupID() const { return groupID_; }
  void setGroupID(int id);
  // lgsHidden hides the group with its items; lgsCollapsed (with
  // lgsCollapsible) hides its items under the header; lgsNoHeader draws no header.
  TListGroupStateSet State() const { return state_; }
  void setState(const TListGroupStateSet& state);
  int Index() const;

 private:
  friend class TListGroups;
  friend class TCustomListViewEx;
  friend class ListViewExDelegate;
  friend class ListViewExProxy;
  explicit TListGroup(TCustomListViewEx* view) : view_(view) {}
  void changed();
  TCustomListViewEx* view_;
  QString header_, footer_, subtitle_;
  TAlignment headerAlign_ = taLeftJustify;
  TAlignment footerAlign_ = taLeftJustify;
  int groupID_ = 0;
  TListGroupStateSet state_{lgsNormal};
};

class TListGroups {
 public:
  int Count() const { return static_cast<int>(groups_.size()); }
  // Raises EListError for an index outside 0..Count()-1.
  TListGroup* Items(int index) const;
  TListGroup* operator[](int index) const { return Items(index); }
  TListGroup* Add();
  void Delete(int index);
  void Clear();
  // The group of that id, or null.
  TListGroup* FindGroupID(int id) const;

 private:
  friend class TCustomListViewEx;
  friend class TListGroup;
  explicit TListGroups(TCustomListViewEx* owner) : owner_(owner) {}
  TCustomListViewEx* owner_;
  std::vector<std::unique_ptr<TListGroup>> groups_;
};

// A rectangle of the icon views, in view coordinates, that items belong to.
class TWorkArea {
 public:
  QRect Rect;
  QString DisplayName;
  QColor Color = Qt::black;
};

class TWorkAreas {
 public:
  int Count() const { return static_cast<int>(areas_.size()); }
  // Raises EListError for an index outside 0..Count()-1.
  TWorkArea* Items(int index) const;
  TWorkArea* operator[](int index) const { return Items(index); }
  TWorkArea* Add();
  void Delete(int index);
  void Clear() { areas_.clear(); }

 private:
  std::vector<std::unique_ptr<TWorkArea>> areas_;
};

// How the icon views place their items: in rows (iaTop) or columns (iaLeft),
// always laid out anew (AutoArrange: items cannot be moved), captions wrapped.
class TIconOptions {
 public:
  TIconArrangement Arrangement() const { return arrangement_; }
  void setArrangement(TIconArrangement a);
  bool AutoArrange() const { return autoArrange_; }
  void setAutoArrange(bool on);
  bool WrapText() const { return wrapText_; }
  void setWrapText(bool on);

 private:
  friend class TCustomListViewEx;
  explicit TIconOptions(TCustomListViewEx* owner) : owner_(owner) {}
  TCustomListViewEx* owner_;
  TIconArrangement arrangement_ = iaTop;
  bool autoArrange_ = false;
  bool wrapText_ = true;
};

// The image a drag shows: the dragged item as drawn, 32 x 32 by default.
struct TDragImageList {
  int Width = 32;
  int Height = 32;
  QPixmap Image;
};

class TCustomListViewEx : public QWidget {
  Q_OBJECT

 public:
  explicit TCustomListViewEx(QWidget* parent = nullptr);
  ~TCustomListViewEx() override;

  TListColumns& Columns() { return columns_; }
  const TListColumns& Columns() const { return columns_; }
  TListItems& Items() { return items_; }
  const TListItems& Items() const { return items_; }
  // The number of items.
  int GetCount() const { return items_.Count(); }

  TViewStyle ViewStyle() const { return viewStyle_; }
  void setViewStyle(TViewStyle style);
  // Switching check boxes on leaves every item unchecked and drops the state
  // images, whose place the boxes take; switching them off keeps each item's
  // check state (hidden). In owner-data mode neither touches the items.
  bool Checkboxes() const { return checkboxes_; }
  void setCheckboxes(bool on);
  // The items are the program's (the platform's virtual list): their check
  // states are left as the program set them.
  bool OwnerData() const { return ownerData_; }
  void setOwnerData(bool on) { ownerData_ = on; }
  // The selection is drawn only while the control has the focus (the
  // default); off, it is drawn always.
  bool HideSelection() const { return hideSelection_; }
  void setHideSelection(bool on);
  bool MultiSelect() const { return multiSelect_; }
  void setMultiSelect(bool on);
  bool ShowColumnHeaders() const { return showColumnHeaders_; }
  void setShowColumnHeaders(bool on);
  // Header clicks reach ColClick only while this is on (default).
  bool ColumnClick() const { return columnClick_; }
  void setColumnClick(bool on);
  // The report's header sections can be dragged to other places; the
  // columns keep their numbers.
  bool FullDrag() const { return fullDrag_; }
  void setFullDrag(bool on);
  // The views' scroll bars are drawn flat: groove in the base colour, a plain
  // thumb, arrows without buttons.
  bool FlatScrollBars() const { return flatScrollBars_; }
  void setFlatScrollBars(bool on);
  // The control's native window (made when it has none yet).
  WId Handle() const { return winId(); }
  // A surface over the items, in the control's coordinates, for a QPainter:
  // what is drawn shows over the shown view (the header covers what falls
  // under it) and stays there; asking for it schedules a repaint.
  QPaintDevice* Canvas();
  // A header click sorts the report by that column. Setting it (either
  // value) marks the last sort as ascending, so a click on the column sorted
  // last then sorts it descending.
  bool ColumnSorted() const { return columnSorted_; }
  void setColumnSorted(bool on);
  // Keeps the items sorted by caption (stText, stBoth) or on Data changes
  // (stData, stBoth), with the default comparison.
  TSortType SortType() const { return sortType_; }
  void setSortType(TSortType type);

  // Icons for ImageIndex: small ones for report, list and small icons, large
  // ones for the icon view; column headers use the small ones.
  void setSmallImages(const QList<QIcon>& images);
  void setLargeImages(const QList<QIcon>& images);
  // Overlay `overlay` (0..14) draws image `imageIndex` of the image lists;
  // -1 removes it.
  void Overlay(int imageIndex, int overlay);
  // The images of the items' StateIndex, drawn before the item's image while
  // there are no check boxes.
  const QList<QIcon>& StateImages() const { return stateImages_; }
  void setStateImages(const QList<QIcon>& images);

  // Lines between the report's rows and columns.
  bool GridLines() const { return gridLines_; }
  void setGridLines(bool on);
  // The report highlights the whole row of a selected item, not only its caption.
  bool RowSelect() const { return rowSelect_; }
  void setRowSelect(bool on);
  // The item under the mouse is selected once it has rested HoverTime ms there.
  bool HotTrack() const { return hotTrack_; }
  void setHotTrack(bool on);
  // With HotTrack: a pointing hand over the items, the item under the mouse
  // underlined (htUnderlineHot), the others underlined (htUnderlineCold).
  TListHotTrackStyles HotTrackStyles() const { return hotTrackStyles_; }
  void setHotTrackStyles(const TListHotTrackStyles& styles);
  // -1: the system's default (400 ms).
  int HoverTime() const { return hoverTime_; }
  void setHoverTime(int ms) { hoverTime_ = ms; }
  // Captions can be edited (EditCaption) only while this is off (default).
  bool ReadOnly() const { return readOnly_; }
  void setReadOnly(bool on);
  // Group view: the report shows the items under the headers of their groups.
  bool GroupView() const { return groupView_; }
  void setGroupView(bool on);
  TListGroups& Groups() { return groups_; }
  const TListGroups& Groups() const { return groups_; }
  TIconOptions& IconOptions() { return iconOptions_; }
  const TIconOptions& IconOptions() const { return iconOptions_; }
  TWorkAreas& WorkAreas() { return workAreas_; }
  const TWorkAreas& WorkAreas() const { return workAreas_; }
  // The view coordinates of the control's upper-left corner in the icon
  // views (how far they are scrolled); (0, 0) in the list and the report.
  QPoint ViewOrigin() const;
  // The rectangle, in view coordinates, that holds every item.
  QRect BoundingRect() const;

  // Sorts by the default comparison: the captions by UTF-16 code units.
  bool AlphaSort();
  // Compare returns < 0, 0 or > 0; without one the default comparison is
  // used. Equal items keep their order. A comparison that adds or deletes
  // items is not called again and the order stays: the result is false.
  using TLVCompare = std::function<int(TListItemEx* a, TListItemEx* b, std::intptr_t lParam)>;
  bool CustomSort(const TLVCompare& compare = {}, std::intptr_t lParam = 0);

  void Clear();
  void ClearSelection();
  void SelectAll();
  void DeleteSelected();
  // A new item with that caption and data.
  void AddItem(const QString& Item, void* AObject);
  // Adds the caption and data of every selected item to Destination.
  void CopySelection(TCustomListViewEx& Destination) const;
  // Lays the icon views out again (custom positions are dropped):
  // arAlignLeft in columns, arAlignTop, arDefault and the others in rows,
  // each item inside its work area when there are work areas (the first for
  // an item in none); arSnapToGrid only moves each item to the nearest grid point.
  void Arrange(TListArrangement Code);
  // Where a point of the control falls: outside it htAbove, htBelow,
  // htToLeft, htToRight; on an item htOnStateIcon (check box), htOnIcon or
  // htOnLabel; else htNowhere.
  THitTests GetHitTestInfoAt(int X, int Y) const;
  // The item nearest to a point of the control whose centre lies in that
  // direction from it (sdAll: any); null when none.
  TListItemEx* GetNearestItem(const QPoint& Point, TSearchDirection Direction) const;
  // With sdAll the first item after StartItem (from the first when null)
  // that has every state in States; in a direction the nearest such item
  // that way from StartItem. Null when none.
  TListItemEx* GetNextItem(TListItemEx* StartItem, TSearchDirection Direction, const TItemStates& States) const;
  // The text typed so far for the incremental search; empty once it timed out.
  QString GetSearchString() const;
  bool IsEditing() const;
  // Scrolls the view by pixels.
  void Scroll(int DX, int DY);
  // The width of a text in the control's font, in pixels.
  int StringWidth(const QString& S) const;
  // Repaints the items FirstIndex to LastIndex at once.
  void UpdateItems(int FirstIndex, int LastIndex);
  // Raises EListError for an index outside the columns.
  TListColumnEx* GetColumnFromIndex(int Index) const { return columns_.Items(Index); }
  // The dragged item's image while exactly one item is selected; else null.
  TDragImageList* GetDragImages();
  // The first item from startIndex (inclusive or after it) whose caption
  // equals value, ignoring the case of every letter (or starts with it when
  // partial); wrap goes on from the first item.
  TListItemEx* FindCaption(int startIndex, const QString& value, bool partial, bool inclusive, bool wrap) const;
  TListItemEx* FindData(int startIndex, const void* value, bool inclusive, bool wrap) const;
  // The item at a point of the control, or null.
  TListItemEx* GetItemAt(int x, int y) const;
  // The first selected item, or null; setting clears the selection first.
  TListItemEx* Selected() const;
  void setSelected(TListItemEx* item);
  int SelCount() const;
  TListItemEx* ItemFocused() const;
  void setItemFocused(TListItemEx* item);
  TListItemEx* TopItem() const;
  // The item shown as the target of a drag: the first one highlighted so,
  // else the target a drag left last (while OnDragDrop runs: the one the
  // drop fell on), until a drag comes over an item again. Setting an item
  // moves the highlight to it; null removes it.
  TListItemEx* DropTarget() const;
  void setDropTarget(TListItemEx* item);
  int VisibleRowCount() const;
  // Repaints at once.
  void Update();

  // The event of a header click; while assigned it replaces the sort.
  TLVColumnClickEvent OnColumnClick;
  std::function<void(TCustomListViewEx* sender, TListItemEx* item, bool selected)> OnSelectItem;
  // Before each item is made; see TListItemClass.
  TLVCreateItemClassEvent OnCreateItemClass;
  // Kept for the programs that assign it: this control's default comparison
  // does not raise it (AlphaSort, CustomSort without a procedure, SortType).
  TLVCompareEvent OnCompare;
  // Before an edit of a caption (may refuse it) and after it (may change the text).
  std::function<void(TCustomListViewEx* sender, TListItemEx* item, bool& allowEdit)> OnEditing;
  std::function<void(TCustomListViewEx* sender, TListItemEx* item, QString& text)> OnEdited;
  // A drag over the control (X, Y in its coordinates; source: the dragging
  // widget, null from another program): accept says whether it may drop
  // there, and starts true only when the event is assigned. While it may,
  // the item under the mouse becomes the DropTarget; over no item the
  // target stays.
  std::function<void(TCustomListViewEx* sender, QObject* source, int X, int Y, TDragState state, bool& accept)>
      OnDragOver;
  // A drop the last drag-over accepted; DropTarget tells on which item.
  std::function<void(TCustomListViewEx* sender, QObject* source, int X, int Y)> OnDragDrop;
  // The clock of the incremental search, in milliseconds.
  std::function<qint64()> Reloj;

  // The two views (the report's header takes the column clicks).
  QTreeView* reportView() const { return report_; }
  QListView* iconView() const { return icons_; }

 protected:
  // A header click: the event when assigned, else the sort when on.
  virtual void ColClick(TListColumnEx* column);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TListItemEx;
  friend class TListItems;
  friend class TListColumnEx;
  friend class TListColumns;
  friend class TListGroup;
  friend class TListGroups;
  friend class ListViewExModel;
  friend class ListViewExDelegate;
  friend class ListViewExProxy;
  friend class TIconOptions;
  template <class View>
  friend class ListViewExViewBase;

  void SortByColumn(TListColumnEx* column);
  int FindExtremeItem(int startIndex, const QString& key, TListColumnEx* column) const;
  void headerClicked(int section);
  void hovered(const QModelIndex& index);
  void hoverEnded();
  // A drag entering, moving over, leaving or dropping on a view's viewport.
  void dragEvent(QWidget* viewport, QEvent* event);
  void clearDropHighlight();
  // An item leaving the list stops being remembered.
  void forget(const TListItemEx* item);
  void arrangeInWorkAreas(const std::vector<int>& areaOf, bool inColumns);
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void applyColumn(int index);
  void applyViewStyle();
  bool sortItems(const TLVCompare& compare, std::intptr_t lParam);
  // The sort that SortType asks for after a caption or data change.
  void autoSort(bool captionChanged, bool dataChanged);
  QAbstractItemView* currentView() const;
  // Draws the canvas over a view's viewport, from its paint event.
  void paintCanvas(QWidget* viewport);
  // The canvas as large as the control, what it holds kept.
  void growCanvas();
  // The parts of an item in a view, as its delegate lays them out (view
  // coordinates; the indent and a group header left out).
  QStyleOptionViewItem itemOption(QAbstractItemView* view, const QModelIndex& index) const;
  // The width a column sized to its texts or its header takes.
  int autoWidth(int index, int widthType) const;
  // The index of an item's row in a view, and the item row of a view's index (-1: none).
  QModelIndex viewIndex(const QAbstractItemView* view, int row, int column = 0) const;
  int itemRow(const QModelIndex& index) const;
  // Group view: which rows are hidden, and which start a run of a group.
  void applyGroups();
  const TListGroup* groupHeaderOf(int row) const;
  // An item's rectangle in view coordinates.
  QRect itemRect(int row) const;
  int indentWidth() const;
  // The width the item's state image takes before it; 0 when it has none.
  int stateImageWidth(const TListItemEx& item) const;
  // The focus is on the control or on a widget inside it.
  bool focusWithin() const;
  // The caption's font under the hot-track styles; none when they change nothing.
  QVariant hotTrackFont(const TListItemEx* item) const;

  TListColumns columns_;
  TListItems items_;
  std::unique_ptr<ListViewExModel> model_;
  ListViewExProxy* proxy_ = nullptr;
  QItemSelectionModel* selection_ = nullptr;
  bool syncing_ = false;
  QStackedLayout* stack_ = nullptr;
  QTreeView* report_ = nullptr;
  QListView* icons_ = nullptr;
  QList<QIcon> smallImages_;
  QList<QIcon> largeImages_;
  QList<QIcon> stateImages_;
  std::map<int, int> overlays_;
  TListGroups groups_;
  TWorkAreas workAreas_;
  TIconOptions iconOptions_{this};
  TDragImageList dragImage_;
  QString searchString_;
  qint64 lastSearchKey_ = 0;
  bool gridLines_ = false;
  bool rowSelect_ = false;
  bool hotTrack_ = false;
  TListHotTrackStyles hotTrackStyles_;
  int hoverTime_ = -1;
  bool readOnly_ = false;
  bool groupView_ = false;
  QTimer* hoverTimer_ = nullptr;
  TListItemEx* hoverItem_ = nullptr;
  // The target a drag left, read by DropTarget until the next drag-over
  // moves over an item or the drop is handled.
  TListItemEx* lastDropTarget_ = nullptr;
  QPoint dragPos_;
  bool dragAccepted_ = false;
  TViewStyle viewStyle_ = vsIcon;
  TSortType sortType_ = stNone;
  bool checkboxes_ = false;
  bool ownerData_ = false;
  bool hideSelection_ = true;
  bool multiSelect_ = false;
  bool showColumnHeaders_ = true;
  bool columnClick_ = true;
  bool columnSorted_ = false;
  bool fullDrag_ = false;
  bool flatScrollBars_ = false;
  QStyle* flatStyle_ = nullptr;
  QImage canvas_;
  bool LastSortAsc = false;
  // -1 until the first sort, so every first click sorts ascending.
  int LastSortIndex = -1;
  // Header images of the sorted column; nothing sets them, so no image shows.
  int IndexUp = -1;
  int IndexDown = -1;
  bool inColumnSort_ = false;
  // The date settings a column sort reads its dates with, taken at its start.
  TListViewDateSettings sortDates_;
  // While held (a whole item list being copied) the sort type's sort waits.
  int sortHeld_ = 0;
  bool sortPending_ = false;
  bool applyingWidth_ = false;
};

class TListViewEx : public TCustomListViewEx {
  Q_OBJECT

 public:
  using TCustomListViewEx::TCustomListViewEx;

  // Selects (keeping other selections) and shows the first item whose text
  // in column `columna` contains `texto`, ignoring the case of a-z. An empty
  // `texto` finds nothing; a column at or past the column count reads as
  // empty; a negative one, or an item without the sub-item read, raises
  // EListError.
  void buscarEnListViewEx(int columna, const QString& texto);
  void marcarDesmarcarSeleccionadosEx(bool estado);
  void marcarDesmarcarTodosEx(bool estado);
};

// Exchanges the contents of two items: caption, check state, sub-items (with
// their images and objects), image and state indexes, data, selection.
void SwapItems(TListItemEx* a, TListItemEx* b);
