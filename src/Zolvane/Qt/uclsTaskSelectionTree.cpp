/*
 * Shows the tasks of a run as a lazily built two-column tree with check boxes and keeps the ticks
 * in step with the task services. TTaskTreeModel creates one node per row, and a node asks the
 * services for its task, status, selection and whether it has required tasks only when Qt first
 * touches it (Init); children are created only when a row is expanded (fetchMore). A tick goes to
 * the services through setData and is followed by a queued SyncCheckStates, which reads back the
 * states of all filled-in nodes and of the header. FSyncSelectedStatesRefCnt marks changes made
 * during such reads, so that they are not sent back. TCheckBoxHeaderView paints the select-all box
 * into the first caption, and TTaskSelectionControl keeps the published services under a lock and
 * posts a notice that makes the tree swap or resync its model.
 */
#include "Zolvane/Qt/uclsTaskSelectionTree.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

#include <array>

#include "Platform/Core/DateTime.h"
#include "Zolvane/Qt/ucstTaskTreeAndHooksMessages.h"

namespace Vesk {

namespace {

// Size counts UTF-16 code units, and the units are taken as they are.
QString ToQString(const UnicodeString& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

// The status images: a tick for a task that has run, a cross for one that failed, and a cross on
// amber for one whose required task failed.
QIcon MakeStatusIcon(int ImageIndex) {
  // The icon is drawn at 16 by 16 pixels with no device pixel ratio.
  QPixmap Pixmap(16, 16);
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  // Fill is indexed by the image index from StatusImageIndex; entry 0 is never drawn, because the
  // constructor makes icons only from index 1 on.
  static constexpr std::array<QRgb, 4> Fill{0, 0xFF2E9D3A, 0xFFD0312D, 0xFFE89A1C};
  P.setPen(Qt::NoPen);
  P.setBrush(QColor::fromRgba(Fill[size_t(ImageIndex)]));
  P.drawEllipse(QRectF(1, 1, 14, 14));
  P.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Index 1 gets a tick, while 2 and 3 both get a cross and differ only in their fill.
  if (ImageIndex == 1) {
    P.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
  } else {
    P.drawLine(QPointF(5, 5), QPointF(11, 11));
    P.drawLine(QPointF(11, 5), QPointF(5, 11));
  }
  return QIcon(Pixmap);
}

// Upper limit in pixels for the last-execution column, enforced by the sectionResized handler in
// the tree's constructor.
constexpr int cLastExecutionMaxWidth = 1000;

}  // namespace

Qt::CheckState CheckStateOf(TSelectedState State) noexcept {
  // A task selected by reference shows as partly checked; every other state that is not ssSelected
  // shows unchecked.
  switch (State) {
    case ssSelected: return Qt::Checked;
    case ssSelectedByRef: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}

int StatusImageIndex(TTaskStatus Status) noexcept {
  // Handled and executed share the tick; -1 means no icon, and data() shows one only for an index
  // above 0.
  switch (Status) {
    case tsHandled:
    case tsExecuted: return 1;
    case tsFailed: return 2;
    case tsRequiredTaskFailed: return 3;
    default: return -1;
  }
}

// ---- TTaskTreeModel ---------------------------------------------------------------------------------

struct TTaskTreeModel::TNode {
  // Null for a root row.
  TNode* Parent;
  // Index among its siblings, used both as the row of the node's QModelIndex and to pick its task
  // from the parent's cached children.
  int Row;
  TTaskNodeData Data;
  bool HasCheckBox = false;
  bool HasChildren = false;
  Qt::CheckState CheckState = Qt::Unchecked;
  // Set once fetchMore has run; from then on hasChildren counts Children instead of trusting
  // HasChildren.
  bool ChildrenAdded = false;
  std::vector<std::unique_ptr<TNode>> Children;

  TNode(TNode* AParent, int ARow) : Parent(AParent), Row(ARow) {}
};

TTaskTreeModel::TTaskTreeModel(QObject* Parent) : QAbstractItemModel(Parent) {
  // Slot 0 stays an empty icon; every later slot gets its MakeStatusIcon.
  for (int I = 1; I < int(FStatusIcons.size()); ++I) FStatusIcons[size_t(I)] = MakeStatusIcon(I);
}

TTaskTreeModel::~TTaskTreeModel() = default;

TTaskTreeModel::TNode& TTaskTreeModel::Init(TNode& Node) const {
  TTaskNodeData& D = Node.Data;
  // A RecNodeType of ntRoot marks a node that is already filled in, so each node asks the services
  // only once.
  if (D.RecNodeType == ntRoot) return Node;
  D.RecNodeType = ntRoot;
  ITaskServices& S = *FTreeTaskServices;
  // A child's task is the entry at its Row in the parent's required tasks, which are fetched once
  // and cached on the parent; a Row past that list leaves RecTask unset.
  if (TNode* P = Node.Parent) {
    if (!P->Data.RecCacheItems.Contains(ciChildren)) {
      P->Data.RecCachedChildren = S.GetRequiredTasks(P->Data.RecTask);
      P->Data.RecCacheItems.Include(ciChildren);
    }
    if (size_t(Node.Row) < P->Data.RecCachedChildren.size())
      D.RecTask = P->Data.RecCachedChildren[size_t(Node.Row)];
  } else {
    // A root's task is looked up by its row number.
    D.RecTask = S.GetRootTask(Node.Row);
  }
  D.RecCachedTaskStatus = S.GetStatus(D.RecTask);
  D.RecCacheItems.Include(ciTaskStatus);
  // A view disconnected before the tree took the news answers nil tasks: they get no box.
  Node.HasCheckBox = D.RecTask && IsSelectableTaskStatus(D.RecCachedTaskStatus);
  // Stored even for a node without a box, and refreshed later by SyncChildCheckStates.
  Node.CheckState = CheckStateOf(S.GetSelectedState(D.RecTask));
  Node.HasChildren = S.HasRequiredTasks(D.RecTask);
  return Node;
}

// Every use of an index by Qt goes through Init, so touching a row fills in its node; with no
// services, every index counts as invalid.
TTaskTreeModel::TNode* TTaskTreeModel::NodeOf(const QModelIndex& Index) const {
  if (!Index.isValid() || !FTreeTaskServices) return nullptr;
  return &Init(*static_cast<TNode*>(Index.internalPointer()));
}

const std::vector<std::unique_ptr<TTaskTreeModel::TNode>>& TTaskTreeModel::ChildrenOf(
    const QModelIndex& Parent) const {
  // Only column 0 of a row holds children; the other columns get this shared empty list.
  static const std::vector<std::unique_ptr<TNode>> None;
  if (!Parent.isValid()) return FRoots;
  TNode* Node = NodeOf(Parent);
  return Node && Parent.column() == 0 ? Node->Children : None;
}

PExecuteStateTaskRecord TTaskTreeModel::TaskOf(const QModelIndex& Index) const {
  TNode* Node = NodeOf(Index);
  return Node ? Node->Data.RecTask : nullptr;
}

QModelIndex TTaskTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
  const auto& Children = ChildrenOf(Parent);
  if (Row < 0 || size_t(Row) >= Children.size() || Column < 0 || Column >= cColumnCount) return {};
  // The index carries the raw node pointer, which stays valid until ClearTaskTree frees the nodes
  // inside a model reset.
  return createIndex(Row, Column, Children[size_t(Row)].get());
}

QModelIndex TTaskTreeModel::parent(const QModelIndex& Child) const {
  if (!Child.isValid()) return {};
  TNode* P = static_cast<TNode*>(Child.internalPointer())->Parent;
  // A parent index always names column 0 of the parent row, the column whose index has the
  // children.
  return P ? createIndex(P->Row, 0, P) : QModelIndex();
}

int TTaskTreeModel::rowCount(const QModelIndex& Parent) const { return int(ChildrenOf(Parent).size()); }

int TTaskTreeModel::columnCount(const QModelIndex&) const { return cColumnCount; }

bool TTaskTreeModel::hasChildren(const QModelIndex& Parent) const {
  if (!Parent.isValid()) return !FRoots.empty();
  TNode* Node = NodeOf(Parent);
  // Before expansion, the services' answer makes the expander show; after it, only the created
  // rows count, so an empty list hides the expander.
  return Node && Parent.column() == 0 && (Node->ChildrenAdded ? !Node->Children.empty() : Node->HasChildren);
}

bool TTaskTreeModel::canFetchMore(const QModelIndex& Parent) const {
  TNode* Node = NodeOf(Parent);
  // The invisible root gets no node and so never fetches: InitTaskTree makes all the roots at
  // once.
  return Node && Parent.column() == 0 && Node->HasChildren && !Node->ChildrenAdded;
}

// Expanding a task: its required tasks become its children, asked once.
void TTaskTreeModel::fetchMore(const QModelIndex& Parent) {
  if (!canFetchMore(Parent)) return;
  TNode& Node = *NodeOf(Parent);
  TTaskNodeData& D = Node.Data;
  if (!D.RecCacheItems.Contains(ciChildren)) {
    D.RecCachedChildren = FTreeTaskServices->GetRequiredTasks(D.RecTask);
    D.RecCacheItems.Include(ciChildren);
  }
  Node.ChildrenAdded = true;
  // An empty list still sets ChildrenAdded, so canFetchMore turns false and no rows are inserted.
  if (D.RecCachedChildren.empty()) return;
  // Raised while the rows go in, so that any setData reached meanwhile only changes what is shown.
  ++FSyncSelectedStatesRefCnt;
  // Three required tasks, for example, insert rows 0 to 2; each new node holds only its place
  // until Init fills it.
  beginInsertRows(Parent, 0, int(D.RecCachedChildren.size()) - 1);
  for (size_t I = 0; I < D.RecCachedChildren.size(); ++I)
    Node.Children.push_back(std::make_unique<TNode>(&Node, int(I)));
  endInsertRows();
  --FSyncSelectedStatesRefCnt;
}

QVariant TTaskTreeModel::data(const QModelIndex& Index, int Role) const {
  TNode* Node = NodeOf(Index);
  if (!Node) return {};
  TTaskNodeData& D = Node->Data;
  ITaskServices& S = *FTreeTaskServices;
  switch (Role) {
    case Qt::DisplayRole:
      if (Index.column() == colDescription) {
        if (!D.RecCacheItems.Contains(ciTaskDescription)) {
          D.RecCachedTaskDescription = S.GetDescription(D.RecTask);
          D.RecCacheItems.Include(ciTaskDescription);
        }
        return ToQString(D.RecCachedTaskDescription);
      }
      // A time of zero leaves the text empty; the flag is set whether or not the formatting
      // worked, so it is tried once.
      if (!D.RecCacheItems.Contains(ciTaskLastExecuteTime)) {
        const TDateTime Time = S.GetSuccessfulExecuteTime(D.RecTask);
        if (Time != 0) {
          try {
            D.RecCachedLastExecuteTime = FormatDateTime(STaskTreeLastExecutionFormat, Time);
          } catch (const Exception&) {
            // A time no date can show stays empty rather than breaking the painting of the tree.
          }
        }
        D.RecCacheItems.Include(ciTaskLastExecuteTime);
      }
      return ToQString(D.RecCachedLastExecuteTime);
    case Qt::ToolTipRole:
      if (!D.RecCacheItems.Contains(ciTaskHint)) {
        D.RecCachedTaskHint = S.GetHint(D.RecTask);
        D.RecCacheItems.Include(ciTaskHint);
      }
      // An empty hint gives no tooltip rather than an empty one.
      if (D.RecCachedTaskHint.empty()) return {};
      return ToQString(D.RecCachedTaskHint);
    case Qt::DecorationRole:
      if (Index.column() == colDescription) {
        // Uses the status that Init cached, not a fresh query.
        const int Image = StatusImageIndex(D.RecCachedTaskStatus);
        if (Image > 0) return FStatusIcons[size_t(Image)];
      }
      return {};
    case Qt::CheckStateRole:
      if (Index.column() == colDescription && Node->HasCheckBox) return int(Node->CheckState);
      return {};
    default: return {};
  }
}

Qt::ItemFlags TTaskTreeModel::flags(const QModelIndex& Index) const {
  TNode* Node = NodeOf(Index);
  if (!Node) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Index.column() == colDescription && Node->HasCheckBox) Flags |= Qt::ItemIsUserCheckable;
  // HasChildren is checked in every column, so that the view can skip asking about rows without
  // required tasks.
  if (Node->HasChildren) return Flags;
  return Flags | Qt::ItemNeverHasChildren;
}

bool TTaskTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  TNode* Node = NodeOf(Index);
  if (!Node || Role != Qt::CheckStateRole || Index.column() != colDescription || !Node->HasCheckBox)
    return false;
  const auto State = Qt::CheckState(Value.toInt());
  // Outside a sync, the live status decides; inside one, the state comes from the services and is
  // taken as given.
  if (FSyncSelectedStatesRefCnt == 0) {
    // The status now, not the one shown: a task that has been handled, failed or run keeps its state.
    if (!IsSelectableTaskStatus(FTreeTaskServices->GetStatus(Node->Data.RecTask))) return false;
  }
  // The shown state changes first; the services hear of it only outside a sync, and the full
  // read-back is queued.
  Node->CheckState = State;
  emit dataChanged(Index, Index, {Qt::CheckStateRole});
  if (FSyncSelectedStatesRefCnt == 0) {
    FTreeTaskServices->SetSelected(Node->Data.RecTask, State == Qt::Checked);
    PostSyncCheckStates();
  }
  return true;
}

QVariant TTaskTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal) return {};
  if (Role == Qt::DisplayRole) {
    if (Section == colDescription) return ToQString(UnicodeString(STaskTreeDescriptionColumn));
    if (Section == colLastExecution) return ToQString(UnicodeString(STaskTreeLastExecutionColumn));
  }
  // The header's check state lives in the model, because QHeaderView keeps none.
  if (Role == Qt::CheckStateRole && Section == colDescription) return int(FHeaderCheckState);
  return {};
}

bool TTaskTreeModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                                   int Role) {
  // Reached both from a header click and from SyncCheckStates; only the former, with the count at
  // zero, changes the services, and it resyncs at once, not queued.
  if (Orientation != Qt::Horizontal || Section != colDescription || Role != Qt::CheckStateRole) return false;
  FHeaderCheckState = Qt::CheckState(Value.toInt());
  emit headerDataChanged(Qt::Horizontal, colDescription, colDescription);
  if (FSyncSelectedStatesRefCnt == 0 && FTreeTaskServices) {
    FTreeTaskServices->SetSelectedStateAll(FHeaderCheckState == Qt::Checked);
    SyncCheckStates();
  }
  return true;
}

// Called only between beginResetModel and endResetModel, since it frees nodes that existing
// indexes point to.
void TTaskTreeModel::ClearTaskTree() {
  FRoots.clear();
  FTreeTaskServices = nullptr;
}

void TTaskTreeModel::InitTaskTree() {
  ++FSyncSelectedStatesRefCnt;
  const int32_t Count = FTreeTaskServices->GetRootTaskCount();
  // Root nodes are made from the count alone; their tasks are looked up when Qt first uses them.
  for (int32_t I = 0; I < Count; ++I) FRoots.push_back(std::make_unique<TNode>(nullptr, I));
  --FSyncSelectedStatesRefCnt;
}

void TTaskTreeModel::SetTaskServices(const TComPtr<ITaskServices>& TaskServices) {
  // The same services again change nothing; any other value rebuilds the tree.
  if (TaskServices.Get() == FTreeTaskServices.Get()) return;
  beginResetModel();
  ClearTaskTree();
  FTreeTaskServices = TaskServices;
  if (FTreeTaskServices) InitTaskTree();
  endResetModel();
  // After a reset no node is filled in yet, so this call mainly brings the header's state up to
  // date.
  if (FTreeTaskServices) SyncCheckStates();
}

void TTaskTreeModel::PostSyncCheckStates() {
  // Several ticks in one event turn post a single sync; the flag clears before the sync runs, so a
  // change during it can post again.
  if (FSyncPosted) return;
  FSyncPosted = true;
  // With the model as context object, a queued call still pending when the model is destroyed is
  // not made.
  QMetaObject::invokeMethod(
      this,
      [this] {
        FSyncPosted = false;
        SyncCheckStates();
      },
      Qt::QueuedConnection);
}

void TTaskTreeModel::SyncCheckStates() {
  if (!FTreeTaskServices) return;
  ++FSyncSelectedStatesRefCnt;
  SyncChildCheckStates({}, FRoots);
  const Qt::CheckState All = CheckStateOf(FTreeTaskServices->GetSelectedStateAll());
  // Goes through setHeaderData with the count raised, so it only stores and announces the state.
  if (All != FHeaderCheckState) setHeaderData(colDescription, Qt::Horizontal, int(All), Qt::CheckStateRole);
  --FSyncSelectedStatesRefCnt;
}

// Nodes never shown are skipped: they take their state when they are first used.
void TTaskTreeModel::SyncChildCheckStates(const QModelIndex& Parent,
                                          std::vector<std::unique_ptr<TNode>>& Children) {
  for (auto& Child : Children) {
    // A node that is not filled in has no children either, because fetchMore runs only on a node
    // that NodeOf has filled in.
    if (Child->Data.RecNodeType != ntRoot) continue;
    const QModelIndex Index = createIndex(Child->Row, colDescription, Child.get());
    const Qt::CheckState State = CheckStateOf(FTreeTaskServices->GetSelectedState(Child->Data.RecTask));
    if (State != Child->CheckState) {
      Child->CheckState = State;
      // Rows without a box store the state but announce nothing, since they show no check state.
      if (Child->HasCheckBox) emit dataChanged(Index, Index, {Qt::CheckStateRole});
    }
    SyncChildCheckStates(Index, Child->Children);
  }
}

// ---- TCheckBoxHeaderView ----------------------------------------------------------------------------

TCheckBoxHeaderView::TCheckBoxHeaderView(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {
  setSectionsClickable(true);
  // Sections can move, so the code locates the check box by logical index through
  // sectionViewportPosition.
  setSectionsMovable(true);
}

QRect TCheckBoxHeaderView::CheckBoxRect() const {
  if (!model()) return {};
  const int Margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  const int Extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  const int Left = sectionViewportPosition(TTaskTreeModel::colDescription);
  // With a header margin of 4 and an icon extent of 16, for example, the area that can be clicked
  // is 24 pixels wide across the full header height.
  return QRect(Left, 0, 2 * Margin + Extent, height());
}

// The check box is the icon of the first caption, so the style places the caption after it.
void TCheckBoxHeaderView::initStyleOptionForIndex(QStyleOptionHeader* Option, int LogicalIndex) const {
  QHeaderView::initStyleOptionForIndex(Option, LogicalIndex);
  if (LogicalIndex != TTaskTreeModel::colDescription || !model()) return;
  const auto State =
      Qt::CheckState(model()->headerData(LogicalIndex, Qt::Horizontal, Qt::CheckStateRole).toInt());
  const int Extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  const qreal Ratio = devicePixelRatioF();
  // Sized in device pixels so that the box stays sharp: an extent of 16 at a ratio of 2 gives 32
  // by 32.
  QPixmap Box(QSize(Extent, Extent) * Ratio);
  Box.setDevicePixelRatio(Ratio);
  Box.fill(Qt::transparent);
  QPainter Painter(&Box);
  QStyleOptionButton Check;
  Check.initFrom(this);
  const int W = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  const int H = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  // The style's indicator is centred in the icon square.
  Check.rect = QRect((Extent - W) / 2, (Extent - H) / 2, W, H);
  Check.state = QStyle::State_Enabled | (State == Qt::Checked            ? QStyle::State_On
                                         : State == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                         : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &Check, &Painter, this);
  // Painting must end before the pixmap is copied into the icon.
  Painter.end();
  Option->icon = QIcon(Box);
  Option->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

// A click on the box toggles it: a mixed box becomes checked.
void TCheckBoxHeaderView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && CheckBoxRect().contains(Event->position().toPoint())) {
    const auto State = Qt::CheckState(
        model()->headerData(TTaskTreeModel::colDescription, Qt::Horizontal, Qt::CheckStateRole).toInt());
    model()->setHeaderData(TTaskTreeModel::colDescription, Qt::Horizontal,
                           int(State == Qt::Checked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
    // Taken here, so that the base class does not also treat the press as a click or a drag on the
    // section.
    Event->accept();
    return;
  }
  QHeaderView::mousePressEvent(Event);
}

// ---- TTaskSelectionControl --------------------------------------------------------------------------

TTaskSelectionControl::TTaskSelectionControl(QObject* Receiver, std::function<void()> Changed)
    : FReceiver(Receiver), FChanged(std::move(Changed)) {}

void TTaskSelectionControl::Publish(const TComPtr<ITaskServices>& TaskServices) {
  std::lock_guard Lock(FLock);
  FTaskServices = TaskServices;
  // Posted under the lock, so that no notice is posted once Detach has returned; one that is still
  // queued when the receiver goes is dropped with it.
  if (FReceiver) QMetaObject::invokeMethod(FReceiver, FChanged, Qt::QueuedConnection);
}

void TTaskSelectionControl::SetTaskServices(const TComPtr<ITaskServices>& TaskServices) {
  Publish(TaskServices);
}

void TTaskSelectionControl::ClearTaskServices() { Publish(nullptr); }

// Returns a copy made under the lock, so that the caller can hold it after the lock is released.
TComPtr<ITaskServices> TTaskSelectionControl::TaskServices() {
  std::lock_guard Lock(FLock);
  return FTaskServices;
}

void TTaskSelectionControl::Detach() {
  std::lock_guard Lock(FLock);
  // After this, Publish stores services but posts no notice.
  FReceiver = nullptr;
}

// ---- TTaskSelectionTree -----------------------------------------------------------------------------

TTaskSelectionTree::TTaskSelectionTree(QWidget* Parent)
    : QTreeView(Parent),
      FModel(new TTaskTreeModel(this)),
      FHeader(new TCheckBoxHeaderView(this)),
      FControl(New<TTaskSelectionControl>(this, [this] { UpdateTaskSelection(); })) {
  setHeader(FHeader);
  setModel(FModel);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformRowHeights(true);
  FHeader->setStretchLastSection(false);
  FHeader->setSectionResizeMode(TTaskTreeModel::colDescription, QHeaderView::Stretch);
  FHeader->setSectionResizeMode(TTaskTreeModel::colLastExecution, QHeaderView::Interactive);
  // Starts at 130 pixels; the user can resize it up to cLastExecutionMaxWidth.
  FHeader->resizeSection(TTaskTreeModel::colLastExecution, 130);
  // The header has one maximum for all sections; the time column alone stops at 1000 pixels.
  QObject::connect(FHeader, &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
    if (Section == TTaskTreeModel::colLastExecution && Size > cLastExecutionMaxWidth)
      FHeader->resizeSection(Section, cLastExecutionMaxWidth);
  });
}

TTaskSelectionTree::~TTaskSelectionTree() {
  // Detach comes first, so that no new notice is queued for a tree that is going away.
  FControl->Detach();
  // The view released here may be the last reference to the run's services.
  FModel->SetTaskServices(nullptr);
}

TComPtr<ITaskSelectionControl> TTaskSelectionTree::TaskSelectionControl() const {
  return TComPtr<ITaskSelectionControl>(FControl.Get());
}

// Runs from the queued notice, after Publish has been called.
void TTaskSelectionTree::UpdateTaskSelection() {
  const TComPtr<ITaskServices> Published = FControl->TaskServices();
  if (Published.Get() == FModel->TaskServices()) {
    // The same services: the ticks are re-read without rebuilding the tree.
    FModel->SyncCheckStates();
    return;
  }
  FModel->SetTaskServices(Published);
  // The callback learns whether any services are shown now.
  if (FOnTaskViewChanged) FOnTaskViewChanged(Published.Get() != nullptr);
}

}  // namespace Vesk
