/*
 * Runs a set of tasks through the task manager, with this statement acting as the event sink.
 * InternalExecute starts ExecuteTasks, which calls back into AddRootTasks, SelectTasks and the
 * per-task Initialize, AfterInit, Execute and Finalize methods. Each per-task callback shows the
 * task through the shared TTask object, runs an optional list of hook statements before it, then
 * the task block's part, then an optional hook list after it. A hook that ends other than normally
 * clears Continue. Break and Exit set FBreaked, which SelectTasks reads after the selection
 * suspend. ReleaseReferences drops every list and link and is also called from the destructor.
 */
#include "Tarnic/ProcessItems/uclsExecuteTasksProcessItems.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Any result other than sOk raises with Message, so a condition that cannot be determined never
// counts as false.
bool ReadFlag(IValueProvider* VP, const char16_t* Message) {
  bool V = false;
  if (VP->GetValue(V) != sOk) throw EXmlProcessItem(Message);
  return V;
}

// Shows Task through the task object for one scope and gives the former instance back on leaving,
// also when an exception leaves.
class TShowTask {
 public:
  // Saves the class and instance shown before, so nested shows restore them in reverse order.
  TShowTask(TTask* Obj, PExecuteStateTaskRecord Task) noexcept
      : FObj(Obj), FClass(Obj->TaskClass()), FInstance(Obj->TaskInstance()) {
    Obj->SetTaskClass(Task->RecTaskClass);
    Obj->SetTaskInstance(Task);
  }
  ~TShowTask() {
    FObj->SetTaskClass(FClass);
    FObj->SetTaskInstance(FInstance);
  }
  TShowTask(const TShowTask&) = delete;
  TShowTask& operator=(const TShowTask&) = delete;

 private:
  TTask* FObj;
  PTaskClassRecord FClass;
  PExecuteStateTaskRecord FInstance;
};

}  // namespace

TExecuteTasksProcessItem::TExecuteTasksProcessItem(TComPtr<IValueProvider> ExecutableTasksInSelectionOnlyVP,
                                                   TComPtr<IValueProvider> UnAttendedVP,
                                                   IProcessFlowControl* ProcessFlowControl,
                                                   ITaskManager* TaskManager,
                                                   TComPtr<IProcessingStateControl> ProcessingStateControl,
                                                   TComPtr<ITaskSelectionControl> TaskSelectionControl)
    : FTaskManager(TaskManager),
      FTask(New<TTask>(TaskManager)),
      FTaskSelectionControl(std::move(TaskSelectionControl)),
      FProcessingStateControl(std::move(ProcessingStateControl)),
      FExecutableTasksInSelectionOnlyVP(std::move(ExecutableTasksInSelectionOnlyVP)),
      FProcessFlowControl(ProcessFlowControl),
      FUnAttendedVP(std::move(UnAttendedVP)) {}

TExecuteTasksProcessItem::~TExecuteTasksProcessItem() { ReleaseReferences(); }

// Entries are processed in the order they are added, so an exclusion only affects the root tasks
// added before it. Exclude entries carry no ignore-failure provider.
void TExecuteTasksProcessItem::AddTask(PPTaskClassRecord Task, TComPtr<IValueProvider> InstanceObjectVP,
                                       TComPtr<IValueProvider> ConditionVP,
                                       TComPtr<IValueProvider> IgnoreFailureVP) {
  FTaskItems.push_back({std::move(ConditionVP), std::move(IgnoreFailureVP), std::move(InstanceObjectVP),
                        gtAddSingleTask, Task, nullptr});
}

void TExecuteTasksProcessItem::AddCategory(PTaskCategoryRecord Category, TComPtr<IValueProvider> ConditionVP,
                                           TComPtr<IValueProvider> IgnoreFailureVP) {
  FTaskItems.push_back(
      {std::move(ConditionVP), std::move(IgnoreFailureVP), nullptr, gtAddCategory, nullptr, Category});
}

void TExecuteTasksProcessItem::AddExcludeTask(PPTaskClassRecord Task,
                                              TComPtr<IValueProvider> InstanceObjectVP,
                                              TComPtr<IValueProvider> ConditionVP) {
  FTaskItems.push_back(
      {std::move(ConditionVP), nullptr, std::move(InstanceObjectVP), gtExcludeSingleTask, Task, nullptr});
}

void TExecuteTasksProcessItem::AddExcludeCategory(PTaskCategoryRecord Category,
                                                  TComPtr<IValueProvider> ConditionVP) {
  FTaskItems.push_back({std::move(ConditionVP), nullptr, nullptr, gtExcludeCategory, nullptr, Category});
}

// Creates the hook list on first use, with this statement as its owner, and keeps it in Slot.
TOwnedProcessItemList* TExecuteTasksProcessItem::List(POwnedProcessItemList& Slot) {
  if (!Slot) Slot = New<TOwnedProcessItemList>(this);
  return Slot.Get();
}

// Statements belong in the hook lists; adding one directly to the statement always raises.
void TExecuteTasksProcessItem::AddItem(const TComPtr<IProcessItem>&) {
  throw EXmlProcessItem(SExecuteTasksCannotAddItems);
}

// Break is accepted, Continue is refused, and other commands go to the enclosing flow control;
// without one, Allowed keeps its incoming value.
void TExecuteTasksProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  switch (Command) {
    case fcBreak: Allowed = true; break;
    case fcContinue: Allowed = false; break;
    default:
      if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
      break;
  }
}

// Break is handled here only. Exit also marks the statement as broken off and is still passed up,
// like every other command.
void TExecuteTasksProcessItem::ExecuteFlowControl(TFlowControl Command) {
  if (Command == fcBreak) {
    FBreaked = true;
    return;
  }
  if (Command == fcExit) FBreaked = true;
  if (FProcessFlowControl) FProcessFlowControl->ExecuteFlowControl(Command);
}

void TExecuteTasksProcessItem::InternalExecute() {
  FTaskManager->ExecuteTasks(TComPtr<ITaskExecuteEvents>(static_cast<ITaskExecuteEvents*>(this)));
}

// An absent list counts as success. Continue is only ever cleared here, never set back to true.
void TExecuteTasksProcessItem::RunList(TOwnedProcessItemList* List, bool& Continue) {
  if (List && List->ExecuteItems() != ekNormal) Continue = false;
}

// Without a provider, the task is looked up with a null instance. A delivered object must pass
// CheckLiveObject before it is used.
TObject* TExecuteTasksProcessItem::ReadInstanceObject(const TAddTaskItemRecord& Entry) const {
  if (!Entry.RecInstanceObjectVP) return nullptr;
  TObject* O = nullptr;
  if (Entry.RecInstanceObjectVP->GetValue(O) != sOk) throw EXmlProcessItem(STaskInstanceObjectUndetermined);
  CheckLiveObject(this, O);
  return O;
}

// Missing providers default to true for both the condition and the ignore-failure flag. Because
// both flags are read first, an undeterminable IgnoreFailure raises even when the condition is
// false.
void TExecuteTasksProcessItem::AddRootTasks() {
  for (const TAddTaskItemRecord& E : FTaskItems) {
    // Both are read before the condition is tested.
    const bool Condition =
        E.RecConditionVP ? ReadFlag(E.RecConditionVP.Get(), STaskExecuteConditionUndetermined) : true;
    const bool IgnoreFailure =
        E.RecIgnoreFailureVP ? ReadFlag(E.RecIgnoreFailureVP.Get(), STaskExecuteRequiredUndetermined) : true;
    if (!Condition) continue;
    switch (E.RecGroupType) {
      case gtAddSingleTask:
        FTaskManager->AddRootTask(FTaskManager->GetTask(*E.RecTask, ReadInstanceObject(E)), IgnoreFailure);
        break;
      case gtAddCategory:
        for (PTaskCategoryTaskRecord M = E.RecCategory->RecTaskHead; M; M = M->RecNext) {
          // A category member's own failure behaviour overrides the entry's flag; any other
          // behaviour falls back to IgnoreFailure. Category members are always looked up with a
          // null instance.
          const bool Ignore = M->RecFailureBehaviour == fbIgnoreFailure      ? true
                              : M->RecFailureBehaviour == fbPropagateFailure ? false
                                                                             : IgnoreFailure;
          FTaskManager->AddRootTask(FTaskManager->GetTask(*M->RecTask, nullptr), Ignore);
        }
        break;
      case gtExcludeSingleTask:
        FTaskManager->ExcludeRootTask(FTaskManager->GetTask(*E.RecTask, ReadInstanceObject(E)));
        break;
      case gtExcludeCategory:
        for (PTaskCategoryTaskRecord M = E.RecCategory->RecTaskHead; M; M = M->RecNext)
          FTaskManager->ExcludeRootTask(FTaskManager->GetTask(*M->RecTask, nullptr));
        break;
    }
  }
}

// When the before-hook list stops, both the task's part and the after-hook list are skipped for
// this task.
void TExecuteTasksProcessItem::RunTaskPart(PExecuteStateTaskRecord Task, TOwnedProcessItemList* Before,
                                           TTaskBlockPart Part, TOwnedProcessItemList* After,
                                           bool& Continue) {
  TShowTask Show(FTask.get(), Task);
  if (Before && Before->ExecuteItems() != ekNormal) {
    Continue = false;
    return;
  }
  Task->RecTaskClass->RecTaskBlock->ExecuteFase(Task, Part);
  RunList(After, Continue);
}

void TExecuteTasksProcessItem::InitializeTask(PExecuteStateTaskRecord Task, bool& Continue) {
  RunTaskPart(Task, FBeforeInitTaskProcessItems.Get(), tbpInit, FAfterInitTaskProcessItems.Get(), Continue);
}

void TExecuteTasksProcessItem::AfterInitTask(PExecuteStateTaskRecord Task, bool& Continue) {
  RunTaskPart(Task, FBeforeAfterInitTaskProcessItems.Get(), tbpAfterInit,
              FAfterAfterInitTaskProcessItems.Get(), Continue);
}

void TExecuteTasksProcessItem::ExecuteTask(PExecuteStateTaskRecord Task, bool& Continue) {
  RunTaskPart(Task, FBeforeExecuteTaskProcessItems.Get(), tbpExecute, FAfterExecuteTaskProcessItems.Get(),
              Continue);
}

void TExecuteTasksProcessItem::FinalizeTask(PExecuteStateTaskRecord Task, bool& Continue) {
  // The task's Finalization part runs even when a hook asked to stop; its variables go in any case.
  ITaskBlock* Block = Task->RecTaskClass->RecTaskBlock.Get();
  struct TRelease {
    ITaskBlock* Block;
    PExecuteStateTaskRecord Task;
    ~TRelease() { Block->ReleaseTaskVariables(Task); }
  } Release{Block, Task};
  TShowTask Show(FTask.get(), Task);
  RunList(FBeforeFinalizationTaskProcessItems.Get(), Continue);
  Block->ExecuteFase(Task, tbpFinalization);
  RunList(FAfterFinalizationTaskProcessItems.Get(), Continue);
}

// FBreaked is reset for each selection. Without a suspend statement, and in an unattended run,
// every task is selected without showing a window.
void TExecuteTasksProcessItem::SelectTasks(bool& Continue) {
  FBreaked = false;
  if (!FSelectionSuspendProcessItem) {
    FTaskManager->SetSelectedStateAll(true);
    return;
  }
  if (FUnAttendedVP) {
    bool UnAttended = false;
    AcquireValue(this, SUnAttended, *FUnAttendedVP, UnAttended);
    if (UnAttended) {
      FTaskManager->SetSelectedStateAll(true);
      return;
    }
  }
  // When no provider is given, only tasks in the selection are executable.
  bool InSelectionOnly = true;
  if (FExecutableTasksInSelectionOnlyVP &&
      FExecutableTasksInSelectionOnlyVP->GetValue(InSelectionOnly) != sOk)
    RaiseAcquireError(this, SExecutableTasksInSelectionOnly);
  TComPtr<TTaskServices> Services = New<TTaskServices>(FTaskManager, InSelectionOnly);
  {
    // The window must not reach the run once the worker goes on, whatever happened in the suspend.
    struct TWithdraw {
      ITaskSelectionControl* Control;
      TTaskServices* Services;
      ~TWithdraw() {
        if (Control) Control->ClearTaskServices();
        Services->Disconnect();
      }
    } Withdraw{FTaskSelectionControl.Get(), Services.Get()};
    if (FTaskSelectionControl) FTaskSelectionControl->SetTaskServices(TComPtr<ITaskServices>(Services));
    FSelectionSuspendProcessItem->Execute();
  }
  // A Break or Exit raised during the suspend ends the task run.
  if (FBreaked) Continue = false;
}

// Each list releases its own references before the link to it is dropped; a second call finds
// every list null and skips it.
void TExecuteTasksProcessItem::ReleaseReferences() noexcept {
  FTask.reset();
  FSelectionSuspendProcessItem = nullptr;
  FTaskSelectionControl = nullptr;
  FProcessingStateControl = nullptr;
  for (POwnedProcessItemList* L :
       {&FBeforeInitProcessItems, &FAfterInitProcessItems, &FBeforeExecuteProcessItems,
        &FBeforeExecuteTaskProcessItems, &FAfterExecuteTaskProcessItems, &FBeforeInitTaskProcessItems,
        &FAfterInitTaskProcessItems, &FAfterExecuteProcessItems, &FBeforeAfterInitTaskProcessItems,
        &FAfterAfterInitTaskProcessItems, &FBeforeFinalizationTaskProcessItems,
        &FAfterFinalizationTaskProcessItems}) {
    if (*L) (*L)->ReleaseReferences();
    *L = nullptr;
  }
  FTaskItems.clear();
  FProcessFlowControl = nullptr;
}

}  // namespace Vesk
