/*
 * Carries out the task statements at run time. Statements that act on the current task get the
 * running instance and its manager from the enclosing block's task object, read their operands
 * through value providers and hand the change to the manager. The value-provider variants take the
 * task object from an expression instead. Dependency statements register the required instance
 * with the manager. When they bind Result or TaskInfo variables, they also add a required-task
 * reference that the task block fills before each later part. The block statements reuse one task
 * object, point it at each enumerated task in turn and run their inner list for it.
 */
#include "Tarnic/ProcessItems/uclsTaskProcessItems.h"

#include "Tarnic/uclsRunBudget.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

template <class T>
T Read(const TObject* Item, IValueProvider* VP, std::u16string_view Name) {
  // Value-initialized, so a bool starts false and a string empty before AcquireValue fills it.
  T V{};
  AcquireValue(Item, Name, *VP, V);
  return V;
}

// A task object read from an expression. Nil has no task to act on and is refused like any other
// value that is not a task.
TTask* ReadTask(const TObject* Item, IValueProvider* VP) {
  TTask* T = CheckedObjectCast<TTask>(AcquireObject(Item, STask, *VP));
  if (!T || !T->TaskInstance() || !T->TaskManager()) RaiseAcquireError(Item, STask);
  return T;
}

// A counted task reference read from an expression; nil is refused.
TTaskRef* ReadTaskRef(const TObject* Item, IValueProvider* VP, std::u16string_view Name) {
  // A statement built without this provider is refused the same way as a nil value.
  if (!VP) RaiseAcquireError(Item, Name);
  TTaskRef* R = CheckedObjectCast<TTaskRef>(AcquireObject(Item, Name, *VP));
  if (!R) RaiseAcquireError(Item, Name);
  return R;
}

void StoreObject(PPResultCache Variable, TObject* Object) {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue.VObject = Object;
  C.RecValue.VType = bxObject;
  C.RecValueStatus = sOk;
}

void AddDependency(const TObject* Item, ITaskManager* Manager, PExecuteStateTaskRecord Current,
                   PExecuteStateTaskRecord Required, IValueProvider* IgnoreFailureVP,
                   TDelayFinalizationKind Delay, PPResultCache ResultRC, PPResultCache TaskInfoRC) {
  // With no provider, a failure of the required task is not ignored, so the manager is told the
  // task is needed.
  const bool IgnoreFailure = IgnoreFailureVP ? Read<bool>(Item, IgnoreFailureVP, SIgnoreFailure) : false;
  if (ResultRC || TaskInfoRC) {
    // The later parts of the current task use the required task's objects: it is finalized after it.
    PRequiredTaskReferencesRecord R =
        Current->RecTaskClass->RecOwner->AddRequiredTaskReference(Current, ResultRC, TaskInfoRC);
    R->RecRequiredTaskExecuteState = Required;
    // Binding a variable overrides the caller's choice. A DelayFinalization of false, which the
    // caller turned into dfkNoDelay, still ends up as dfkAlways here.
    Delay = dfkAlways;
  }
  Manager->AddRequiredTask(Current, Required, !IgnoreFailure, Delay);
}

}  // namespace

PExecuteStateTaskRecord TBaseTaskProcessItem::CurrentTask() const {
  PExecuteStateTaskRecord T = FTaskBlockTask ? FTaskBlockTask->TaskInstance() : nullptr;
  // A null FTaskBlockTask gives a null T, so the manager check is reached only when a block task
  // exists.
  if (!T || !FTaskBlockTask->TaskManager()) throw EXmlTaskManager(SInvalidTask);
  return T;
}

void TTaskSetStatusProcessItem::InternalExecute() { CurrentManager()->SetStatus(CurrentTask(), FTaskStatus); }

void TTaskSetSuccessStatusProcessItem::InternalExecute() {
  const bool Success = Read<bool>(this, FValueVP.Get(), SSuccess);
  // true maps to tsHandled, false to tsFailed.
  CurrentManager()->SetStatus(CurrentTask(), Success ? tsHandled : tsFailed);
}

void TTaskSetDescriptionProcessItem::InternalExecute() {
  CurrentManager()->SetDescription(CurrentTask(),
                                   Read<UnicodeString>(this, FValueVP.Get(), SDescription));
}

void TTaskSetHintProcessItem::InternalExecute() {
  CurrentManager()->SetHint(CurrentTask(), Read<UnicodeString>(this, FValueVP.Get(), SHint));
}

void TTaskSetKindProcessItem::InternalExecute() {
  const int32_t Kind = Read<int32_t>(this, FValueVP.Get(), STaskKind);
  // Checked before the cast, so an integer outside the enumeration, such as one above tkCategory,
  // never reaches the manager.
  if (Kind < tkNormal || Kind > tkCategory) RaiseAcquireError(this, STaskKind);
  CurrentManager()->SetKind(CurrentTask(), TTaskKind(Kind));
}

void TTaskSetSuccessfulExecuteTimeProcessItem::InternalExecute() {
  CurrentManager()->SetSuccessfulExecuteTime(CurrentTask(), Read<double>(this, FValueVP.Get(), STime));
}

void TTaskAssertProcessItem::InternalExecute() {
  if (Read<bool>(this, FExpressionVP.Get(), SExpression)) return;
  if (FErrorMessageVP) {
    // The message is read whenever its provider exists, whether or not a reporter is set.
    const UnicodeString Message = Read<UnicodeString>(this, FErrorMessageVP.Get(), SErrorMessage);
    if (FReporter) FReporter->Report(FTargetIndex, Message, mkError);
  }
  // The failed status is set before Exit ends the running part, so the failure is recorded before
  // the part stops.
  CurrentManager()->SetStatus(CurrentTask(), tsFailed);
  FFlowControl->ExecuteFlowControl(fcExit);
}

void TTaskAddDependencyProcessItem::InternalExecute() {
  TObject* InstanceObject = FRequiredTaskInstanceObjectVP ? AcquireObject(this, SRequiredTaskInstanceObject,
                                                                          *FRequiredTaskInstanceObjectVP)
                                                          : nullptr;
  // Without a provider the block-level default applies. A provided true delays always, a false not
  // at all.
  TDelayFinalizationKind Delay = dfkDelayFinalizationBlock;
  if (FDelayFinalizationVP)
    Delay = Read<bool>(this, FDelayFinalizationVP.Get(), SDelayFinalization) ? dfkAlways : dfkNoDelay;
  PExecuteStateTaskRecord Current = CurrentTask();
  ITaskManager* Manager = CurrentManager();
  // The instance object, when given, selects which instance of the required class is meant; a null
  // object is passed to the manager as is.
  PExecuteStateTaskRecord Required = Manager->GetTask(*FRequiredTask, InstanceObject);
  AddDependency(this, Manager, Current, Required, FIgnoreFailureVP.Get(), Delay, FResultRC, FTaskInfoRC);
}

void TTaskAddReferencedDependencyProcessItem::InternalExecute() {
  PExecuteStateTaskRecord Required = nullptr;
  // Both a failed GetRef and a reference that yields no instance are refused.
  if (!ReadTaskRef(this, FRequiredTaskReferenceVP.Get(), SRequiredTaskReference)->GetRef(Required) ||
      !Required)
    RaiseAcquireError(this, SRequiredTaskReference);
  TDelayFinalizationKind Delay = dfkDelayFinalizationBlock;
  if (FDelayFinalizationVP && !Read<bool>(this, FDelayFinalizationVP.Get(), SDelayFinalization))
    Delay = dfkNoDelay;
  AddDependency(this, CurrentManager(), CurrentTask(), Required, FIgnoreFailureVP.Get(), Delay, FResultRC,
                FTaskInfoRC);
}

void TTaskAcquireTaskReferenceProcessItem::InternalExecute() {
  TObject* InstanceObject = FRequiredTaskInstanceObjectVP ? AcquireObject(this, SRequiredTaskInstanceObject,
                                                                          *FRequiredTaskInstanceObjectVP)
                                                          : nullptr;
  PExecuteStateTaskRecord Referenced = CurrentManager()->GetTask(*FRequiredTask, InstanceObject);
  TTaskRef* Ref = ReadTaskRef(this, FRefObjVP.Get(), SRefObj);
  if (!Ref->AcquireRef(Referenced)) RaiseAcquireError(this, SRefObj);
  // Keeping the reference object in the variable lets a later release statement find and release
  // it.
  if (FReleaseObjRC) StoreObject(FReleaseObjRC, Ref);
}

void TTaskSetStatusValueProviderProcessItem::InternalExecute() {
  TTask* T = ReadTask(this, FTaskVP.Get());
  // Uses the manager carried by the task object, not the enclosing block's manager.
  T->TaskManager()->SetStatus(T->TaskInstance(), FTaskStatus);
}

void TTaskSetSuccessValueProviderProcessItem::InternalExecute() {
  TTask* T = ReadTask(this, FTaskVP.Get());
  const bool Success = Read<bool>(this, FSuccessVP.Get(), SSuccess);
  T->TaskManager()->SetStatus(T->TaskInstance(), Success ? tsHandled : tsFailed);
}

void TTaskSetSuccessfulExecuteTimeValueProviderProcessItem::InternalExecute() {
  TTask* T = ReadTask(this, FTaskValueProvider.Get());
  T->TaskManager()->SetSuccessfulExecuteTime(T->TaskInstance(),
                                             Read<double>(this, FExecuteTimeValueProvider.Get(), STime));
}

void TTaskReleaseTaskReferenceProcessItem::InternalExecute() {
  TResultCache& V = **FReleaseObjRC;
  if (V.RecValueStatus == sNoValue) return;
  // Only an object value is accepted here; an empty variable or a nil object means there is
  // nothing to release.
  if (V.RecValueStatus != sOk || V.RecValue.VType != bxObject) RaiseAcquireError(this, SReleaseObj);
  if (!V.RecValue.VObject) return;
  CheckLiveObject(this, V.RecValue.VObject);
  TTaskRef* Ref = CheckedObjectCast<TTaskRef>(V.RecValue.VObject);
  if (!Ref || !Ref->ReleaseRef()) RaiseAcquireError(this, SReleaseObj);
  // A free is requested only after CheckScriptMayFree has accepted this object.
  if (FFreeVP && Read<bool>(this, FFreeVP.Get(), SFree)) {
    CheckScriptMayFree(this, Ref);
    Ref->RequestFree();
  }
  // Cleared before a possible delete, so the variable never holds a freed object. A free requested
  // by an earlier release also counts: if this release brings the count to zero, the object is
  // deleted even when Free is false here.
  ClearResultCache(V);
  // Another holder still counts a reference: the last release frees it.
  if (Ref->FreeRequested() && Ref->RefCount() == 0) delete Ref;
}

// ---- block statements ------------------------------------------------------------------------------

namespace {
// Runs the inner list for one task and turns its final state into the enumeration's Continue.
void RunForTask(TProcessItemList* List, bool& Continue) {
  for (;;) {
    ChargeRunStep();
    switch (List->ExecuteItems()) {
      // Retry reruns the list for the same task, and each pass charges a run step.
      case ekBreakRetry: continue;
      case ekBreak:
      case ekBreakExit:
      // Break, exit and a re-raised exception stop the enumeration; any other result moves on to
      // the next task.
      case exReRaiseException: Continue = false; return;
      default: return;
    }
  }
}

// Makes the statement's task object for one execution, shows it through the variable, and frees it
// at the end, also on an exception; an outer execution of the same statement gets its own back.
template <class F>
void WithTaskObject(TTask*& Slot, ITaskManager* Manager, PPResultCache TaskInfo, F&& Body) {
  auto Obj = New<TTask>(Manager);
  TTask* Outer = Slot;
  Slot = Obj.get();
  // Declared after Obj, so it is destroyed first: the slot and the variable are reset before the
  // object itself is freed.
  struct TRestore {
    TTask*& Slot;
    TTask* Outer;
    PPResultCache TaskInfo;
    ~TRestore() {
      Slot = Outer;
      if (TaskInfo) (*TaskInfo)->RecValueStatus = sNoValue;
    }
  } Restore{Slot, Outer, TaskInfo};
  if (TaskInfo) StoreObject(TaskInfo, Obj.get());
  Body();
}
}  // namespace

void TEnumerateTasksProcessItem::InternalExecute() {
  // The manager calls EnumerateTask back for each task of the run.
  WithTaskObject(FTaskObj, FTaskManager, FTaskInfo, [this] { FTaskManager->EnumerateTasks(this); });
}

void TEnumerateTasksProcessItem::EnumerateTask(PExecuteStateTaskRecord Task, bool& Continue) {
  // One object serves every task and only its class and instance change, so the variable always
  // shows the current task.
  FTaskObj->SetTaskClass(Task->RecTaskClass);
  FTaskObj->SetTaskInstance(Task);
  RunForTask(FInnerProcessItems.Get(), Continue);
}

void TBaseTaskIterateProcessItem::InternalExecute() {
  TTask* T = nullptr;
  TObject* O = nullptr;
  // A provider result other than sOk leaves T null, which ends in "Invalid task".
  if (FTaskProvider->GetValue(O) == sOk) {
    CheckLiveObject(this, O);
    T = CheckedObjectCast<TTask>(O);
  }
  if (!T || !T->TaskInstance() || !T->TaskManager()) throw EXmlProcessItem(SInvalidTask);
  WithTaskObject(FTaskObj, T->TaskManager(), FTaskInfo, [&] {
    // Related tasks are looked up through the starting task's own manager, using the relation this
    // statement was built with.
    T->TaskManager()->EnumerateRelatedTasks(T->TaskInstance(), this, FTaskEnumerateKind);
  });
}

void TBaseTaskIterateProcessItem::EnumerateTask(PExecuteStateTaskRecord Task, bool& Continue) {
  FTaskObj->SetTaskClass(Task->RecTaskClass);
  FTaskObj->SetTaskInstance(Task);
  if (FTaskCondition) {
    bool Value = false;
    if (const TProviderResult R = FTaskCondition->GetValue(Value); R != sOk)
      RaiseAcquireError(this, SCondition, *FTaskCondition, bxBoolean, R);
    // A false condition skips only this task. Continue is left untouched, so the enumeration goes
    // on.
    if (!Value) return;
  }
  RunForTask(FInnerProcessItems.Get(), Continue);
}

}  // namespace Vesk
