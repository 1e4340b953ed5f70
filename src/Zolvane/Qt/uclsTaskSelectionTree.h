// The page "Task selection": while a run waits in the selection phase of an ExecuteTasks statement,
// the tasks it offers are shown as a tree of check boxes, one root per root task and below each task
// the tasks it requires. Checking a box selects the task through the run's task services; the tree
// then shows what the run derived from it (tasks selected because a selected task requires them
// appear partially checked). The header's check box selects or clears every task.
//
// The model is lazy: a node asks the services for its task, status and check state when the view
// first lays it out, for its texts when they are first shown, for its children when it is first
// expanded, each at most once. Everything here runs on the main thread; the worker publishes and
// withdraws its services through TTaskSelectionControl from its own thread.
#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QTreeView>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Core/Sets.h"
#include "Tarnic/uclsTaskServices.h"

namespace Vesk {

enum TNodeType : uint8_t { ntNone, ntRoot };
enum TCacheItem : uint8_t { ciTaskDescription, ciTaskLastExecuteTime, ciTaskHint, ciTaskStatus, ciChildren };
using TCacheItems = TSet<TCacheItem, 8>;

// What a node keeps of its task; RecCacheItems says which of the cached values are filled.
struct TTaskNodeData {
  TNodeType RecNodeType = ntNone;
  PExecuteStateTaskRecord RecTask = nullptr;
  TCacheItems RecCacheItems;
  UnicodeString RecCachedTaskDescription;
  UnicodeString RecCachedLastExecuteTime;
  UnicodeString RecCachedTaskHint;
  TTaskStatus RecCachedTaskStatus = tsUnInitialized;
  TTaskReferenceArray RecCachedChildren;
};

// Only these tasks can still be chosen: the others have run, or failed, already.
constexpr bool IsSelectableTaskStatus(TTaskStatus Status) noexcept {
  return Status == tsUnInitialized || Status == tsInitialized || Status == tsUnhandled;
}
Qt::CheckState CheckStateOf(TSelectedState State) noexcept;
// The image of a status in the column of descriptions: 1 handled or executed, 2 failed, 3 a required
// task failed, -1 none.
int StatusImageIndex(TTaskStatus Status) noexcept;

class TTaskTreeModel final : public QAbstractItemModel {
 public:
  enum TColumn { colDescription, colLastExecution, cColumnCount };

  explicit TTaskTreeModel(QObject* Parent = nullptr);
  ~TTaskTreeModel() override;

  // Shows a newly published view (nil: none) in place of the one shown, then its check states.
  void SetTaskServices(const TComPtr<ITaskServices>& TaskServices);
  ITaskServices* TaskServices() const noexcept { return FTreeTaskServices.Get(); }
  // Every check state that has been shown, and the header's, from the view's selection now.
  void SyncCheckStates();
  // The task of an index, nullptr for none.
  PExecuteStateTaskRecord TaskOf(const QModelIndex& Index) const;

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  bool hasChildren(const QModelIndex& Parent = {}) const override;
  bool canFetchMore(const QModelIndex& Parent) const override;
  void fetchMore(const QModelIndex& Parent) override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  // A check of the user: refused for a task that has no box or whose status no longer allows it.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // Column 0's Qt::CheckStateRole is the header's check box: setting it selects or clears all tasks.
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                     int Role = Qt::EditRole) override;

 private:
  struct TNode;
  // Fills the node from the view the first time it is used.
  TNode& Init(TNode& Node) const;
  TNode* NodeOf(const QModelIndex& Index) const;
  const std::vector<std::unique_ptr<TNode>>& ChildrenOf(const QModelIndex& Parent) const;
  void SyncChildCheckStates(const QModelIndex& Parent, std::vector<std::unique_ptr<TNode>>& Children);
  void ClearTaskTree();
  void InitTaskTree();
  void PostSyncCheckStates();

  TComPtr<ITaskServices> FTreeTaskServices;
  std::vector<std::unique_ptr<TNode>> FRoots;
  Qt::CheckState FHeaderCheckState = Qt::Unchecked;
  // While above zero the model sets check states itself and does not pass them to the view.
  int FSyncSelectedStatesRefCnt = 0;
  bool FSyncPosted = false;
  // Index 0 stays empty: no image.
  std::array<QIcon, 4> FStatusIcons;
};

// The header of the tree: a check box in front of the first caption, showing the state of all tasks.
class TCheckBoxHeaderView final : public QHeaderView {
 public:
  explicit TCheckBoxHeaderView(QWidget* Parent = nullptr);
  // Where the check box is drawn in the viewport (empty without a model).
  QRect CheckBoxRect() const;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* Option, int LogicalIndex) const override;
  void mousePressEvent(QMouseEvent* Event) override;
};

// The window's ITaskSelectionControl: the worker publishes and withdraws its view from its own thread;
// the tree takes it over on the main thread.
class TTaskSelectionControl final : public TInterfacedObject, public ITaskSelectionControl {
  VESK_CLASS(TTaskSelectionControl, TInterfacedObject)
 public:
  // Changed runs on the thread of Receiver after each change, unless Receiver is gone by then.
  TTaskSelectionControl(QObject* Receiver, std::function<void()> Changed);

  void SetTaskServices(const TComPtr<ITaskServices>& TaskServices) override;
  void ClearTaskServices() override;
  // The view published now.
  TComPtr<ITaskServices> TaskServices();
  // No more notifications: the receiver is going.
  void Detach();

 private:
  void Publish(const TComPtr<ITaskServices>& TaskServices);

  std::mutex FLock;
  TComPtr<ITaskServices> FTaskServices;
  QObject* FReceiver;
  std::function<void()> FChanged;
};

class TTaskSelectionTree final : public QTreeView {
 public:
  explicit TTaskSelectionTree(QWidget* Parent = nullptr);
  ~TTaskSelectionTree() override;

  // What the program loader gets as its task selection control.
  TComPtr<ITaskSelectionControl> TaskSelectionControl() const;
  TTaskTreeModel& Model() const noexcept { return *FModel; }
  TCheckBoxHeaderView& Header() const noexcept { return *FHeader; }
  // Called after the tree took over a published or withdrawn view: whether a view is shown now (the
  // window shows or hides the page with it).
  void SetOnTaskViewChanged(std::function<void(bool Shown)> Handler) {
    FOnTaskViewChanged = std::move(Handler);
  }
  // Takes over the view published now; the control calls it on the main thread after each change.
  void UpdateTaskSelection();

 private:
  TTaskTreeModel* FModel;
  TCheckBoxHeaderView* FHeader;
  TComPtr<TTaskSelectionControl> FControl;
  std::function<void(bool)> FOnTaskViewChanged;
};

}  // namespace Vesk
