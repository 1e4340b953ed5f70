// ExecuteTasks: runs the tasks of its file's manager in dependency order. The statement gathers the
// run's roots from its entries (tasks and categories to add or exclude, each with its own condition),
// runs its hook lists at fixed points of the run, and, with a selection suspend statement, lets the
// user pick the tasks while the worker waits in it. The manager calls it back phase by phase.
#pragma once

#include <memory>
#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsTaskServices.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"
#include "Tarnic/uintProcessingStateControl.h"

namespace Vesk {

enum TGroupType : uint8_t { gtAddSingleTask, gtAddCategory, gtExcludeSingleTask, gtExcludeCategory };

// One entry of the statement, in document order.
struct TAddTaskItemRecord {
  TComPtr<IValueProvider> RecConditionVP;
  TComPtr<IValueProvider> RecIgnoreFailureVP;   // always nil for exclusions
  TComPtr<IValueProvider> RecInstanceObjectVP;  // single tasks only
  TGroupType RecGroupType = gtAddSingleTask;
  PPTaskClassRecord RecTask = nullptr;
  PTaskCategoryRecord RecCategory = nullptr;
};

class TExecuteTasksProcessItem : public TBaseConditionalProcessItem,
                                 public IProcessItemList,
                                 public IProcessFlowControl,
                                 public ITaskExecuteEvents,
                                 public IReleaseReferences {
  VESK_CLASS(TExecuteTasksProcessItem, TBaseConditionalProcessItem)
  // Every reference but TaskManager may be null.
  TExecuteTasksProcessItem(TComPtr<IValueProvider> ExecutableTasksInSelectionOnlyVP,
                           TComPtr<IValueProvider> UnAttendedVP, IProcessFlowControl* ProcessFlowControl,
                           ITaskManager* TaskManager, TComPtr<IProcessingStateControl> ProcessingStateControl,
                           TComPtr<ITaskSelectionControl> TaskSelectionControl);
  ~TExecuteTasksProcessItem() override;

  void AddTask(PPTaskClassRecord Task, TComPtr<IValueProvider> InstanceObjectVP,
               TComPtr<IValueProvider> ConditionVP, TComPtr<IValueProvider> IgnoreFailureVP);
  void AddCategory(PTaskCategoryRecord Category, TComPtr<IValueProvider> ConditionVP,
                   TComPtr<IValueProvider> IgnoreFailureVP);
  void AddExcludeTask(PPTaskClassRecord Task, TComPtr<IValueProvider> InstanceObjectVP,
                      TComPtr<IValueProvider> ConditionVP);
  void AddExcludeCategory(PTaskCategoryRecord Category, TComPtr<IValueProvider> ConditionVP);
  bool HasEntries() const noexcept { return !FTaskItems.empty(); }

  // The hook lists, made on first read; their flow control is the statement.
  TOwnedProcessItemList* BeforeInitProcessItems() { return List(FBeforeInitProcessItems); }
  TOwnedProcessItemList* BeforeInitTaskProcessItems() { return List(FBeforeInitTaskProcessItems); }
  TOwnedProcessItemList* AfterInitTaskProcessItems() { return List(FAfterInitTaskProcessItems); }
  TOwnedProcessItemList* BeforeAfterInitTaskProcessItems() { return List(FBeforeAfterInitTaskProcessItems); }
  TOwnedProcessItemList* AfterAfterInitTaskProcessItems() { return List(FAfterAfterInitTaskProcessItems); }
  TOwnedProcessItemList* AfterInitProcessItems() { return List(FAfterInitProcessItems); }
  TOwnedProcessItemList* BeforeExecuteProcessItems() { return List(FBeforeExecuteProcessItems); }
  TOwnedProcessItemList* BeforeExecuteTaskProcessItems() { return List(FBeforeExecuteTaskProcessItems); }
  TOwnedProcessItemList* AfterExecuteTaskProcessItems() { return List(FAfterExecuteTaskProcessItems); }
  TOwnedProcessItemList* BeforeFinalizationTaskProcessItems() {
    return List(FBeforeFinalizationTaskProcessItems);
  }
  TOwnedProcessItemList* AfterFinalizationTaskProcessItems() {
    return List(FAfterFinalizationTaskProcessItems);
  }
  TOwnedProcessItemList* AfterExecuteProcessItems() { return List(FAfterExecuteProcessItems); }

  IProcessItem* SelectionSuspendProcessItem() const noexcept { return FSelectionSuspendProcessItem.Get(); }
  void SetSelectionSuspendProcessItem(TComPtr<IProcessItem> Value) {
    FSelectionSuspendProcessItem = std::move(Value);
  }
  // The task object the per-task lists read; it shows the instance concerned while they run.
  TTask* Task() const noexcept { return FTask.get(); }

  // IProcessItemList: entries come through the Add methods only.
  void AddItem(const TComPtr<IProcessItem>& Item) override;
  void EndAddItems() override {}
  IProcessFlowControl* GetProcessFlowControl() override { return this; }
  // IProcessFlowControl: Break ends the list it stands in and stops the run; Continue is refused.
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;
  // ITaskExecuteEvents
  void AddRootTasks() override;
  void BeforeInit(bool& Continue) override { RunList(FBeforeInitProcessItems.Get(), Continue); }
  void InitializeTask(PExecuteStateTaskRecord Task, bool& Continue) override;
  void AfterInitTask(PExecuteStateTaskRecord Task, bool& Continue) override;
  void AfterInit(bool& Continue) override { RunList(FAfterInitProcessItems.Get(), Continue); }
  void SelectTasks(bool& Continue) override;
  void BeforeExecute(bool& Continue) override { RunList(FBeforeExecuteProcessItems.Get(), Continue); }
  void ExecuteTask(PExecuteStateTaskRecord Task, bool& Continue) override;
  void FinalizeTask(PExecuteStateTaskRecord Task, bool& Continue) override;
  void AfterExecute(bool& Continue) override { RunList(FAfterExecuteProcessItems.Get(), Continue); }
  void ExecuteTasksFinished() override {}
  // IReleaseReferences, also called by the destructor.
  void ReleaseReferences() noexcept override;

 protected:
  void InternalExecute() override;

 private:
  TOwnedProcessItemList* List(POwnedProcessItemList& Slot);
  static void RunList(TOwnedProcessItemList* List, bool& Continue);
  void RunTaskPart(PExecuteStateTaskRecord Task, TOwnedProcessItemList* Before, TTaskBlockPart Part,
                   TOwnedProcessItemList* After, bool& Continue);
  TObject* ReadInstanceObject(const TAddTaskItemRecord& Entry) const;

  ITaskManager* FTaskManager;
  POwnedProcessItemList FBeforeInitProcessItems;
  POwnedProcessItemList FAfterInitProcessItems;
  POwnedProcessItemList FBeforeExecuteProcessItems;
  POwnedProcessItemList FBeforeExecuteTaskProcessItems;
  POwnedProcessItemList FAfterExecuteTaskProcessItems;
  POwnedProcessItemList FBeforeInitTaskProcessItems;
  POwnedProcessItemList FAfterInitTaskProcessItems;
  POwnedProcessItemList FAfterExecuteProcessItems;
  std::unique_ptr<TTask> FTask;
  std::vector<TAddTaskItemRecord> FTaskItems;
  TComPtr<ITaskSelectionControl> FTaskSelectionControl;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TComPtr<IValueProvider> FExecutableTasksInSelectionOnlyVP;
  IProcessFlowControl* FProcessFlowControl;
  TComPtr<IProcessItem> FSelectionSuspendProcessItem;
  bool FBreaked = false;
  POwnedProcessItemList FBeforeAfterInitTaskProcessItems;
  POwnedProcessItemList FAfterAfterInitTaskProcessItems;
  POwnedProcessItemList FBeforeFinalizationTaskProcessItems;
  POwnedProcessItemList FAfterFinalizationTaskProcessItems;
  TComPtr<IValueProvider> FUnAttendedVP;
};

}  // namespace Vesk
