/*
 * Runs one part of a declared task for one task instance and manages the per-instance state around
 * it. ExecuteFase points the block's variable slots at the instance's own caches and publishes the
 * instance through the block's task object. It then fills the variables that show required tasks,
 * runs the part's statement list, and undoes all of this, also when the part throws. Init creates
 * the instance's variable set through the lazily made locals manager, and the Self object if the
 * class defines one. Finalization frees Self, and ReleaseTaskVariables hands the variable set
 * back.
 */
#include "Tarnic/ProcessItems/uclsTaskBlocks.h"

#include "IdentReg/uclsDataClass.h"
#include "Platform/Core/StackSpace.h"
#include "Tarnic/uclsRunBudget.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

TTaskBlock::~TTaskBlock() { ReleaseReferences(); }

// Created on first call and kept for the block's lifetime. ExecuteFase creates an instance's
// variable set only once this exists.
TLocalsManager* TTaskBlock::LocalsManager() {
  if (!FLocalsManager) FLocalsManager = New<TLocalsManager>();
  return FLocalsManager.Get();
}

// Sets Allowed only for fcExit; for any other command the caller's value is left unchanged.
void TTaskBlock::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  if (Command == fcExit) Allowed = true;
}

void TTaskBlock::ReleaseReferences() noexcept {
  FFinalizationProcessItemList.Reset();
  FExecuteProcessItemList.Reset();
  FAfterInitProcessItemList.Reset();
  FInitProcessItemList.Reset();
}

namespace {

// Writes through the slot. While an instance's variables are swapped in, the object therefore
// lands in that instance's own cache. The status becomes sOk even for a null Object.
void StoreObject(PPResultCache Variable, TObject* Object) {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue.VObject = Object;
  C.RecValue.VType = bxObject;
  C.RecValueStatus = sOk;
}

void SwapIn(void* Variables) noexcept {
  for (auto L = static_cast<PVariableCacheLinkRecord>(Variables); L; L = L->RecNext) {
    L->RecSaved = *L->RecTarget;
    *L->RecTarget = &L->RecResultCache;
  }
}

// A slot is restored only while it still points at this link's cache, so nested parts unwind in
// order. Instance A swaps in, then a nested part of instance B saves A's cache and on swap-out
// returns the slot to it. A's own swap-out then restores the original.
void SwapOut(void* Variables) noexcept {
  for (auto L = static_cast<PVariableCacheLinkRecord>(Variables); L; L = L->RecNext)
    if (*L->RecTarget == &L->RecResultCache) *L->RecTarget = L->RecSaved;
}

}  // namespace

void TTaskBlock::ExecuteFase(PExecuteStateTaskRecord Task, TTaskBlockPart Fase) {
  // A task that runs itself (ExecuteTasks inside its own part) recurses through here.
  CheckStackSpace();
  ChargeRunStep();
  if (!Task) throw EXmlTaskManager(SInvalidTask);
  PTaskClassRecord C = Task->RecTaskClass;
  // The Init part makes the instance's variables and Self: a later part without it has neither.
  if (Fase != tbpInit && !Task->Has(tpsInitialized))
    throw EXmlTaskManager(STaskPartWithoutInit, {C->RecName});
  TOwnedProcessItemList* List = nullptr;
  if (Fase == tbpInit) {
    // A second Init of the same instance keeps the variables of the first.
    if (FLocalsManager && !Task->RecTaskInitVariables)
      Task->RecTaskInitVariables = FLocalsManager->InitTaskVariables();
    else SwapIn(Task->RecTaskInitVariables);
    List = FInitProcessItemList.Get();
  } else {
    SwapIn(Task->RecTaskInitVariables);
    List = Fase == tbpAfterInit ? FAfterInitProcessItemList.Get()
           : Fase == tbpExecute ? FExecuteProcessItemList.Get()
                                : FFinalizationProcessItemList.Get();
  }
  // When one part runs inside another, the task object may already show a different instance;
  // CleanUp puts that instance back.
  PExecuteStateTaskRecord Former = FTask ? FTask->TaskInstance() : nullptr;
  // Runs however the part ends; only the freeing of the Self object can raise (its finalizer).
  const auto CleanUp = [&] {
    if (FTask) FTask->SetTaskInstance(Former);
    if (Fase != tbpInit)
      for (PRequiredTaskReferencesRecord R = Task->RecRequiredTaskReferencesHead; R; R = R->RecNext) {
        if (R->RecTaskInfoRC && (*R->RecTaskInfoRC)->RecValueStatus != sNoValue) {
          TResultCache& I = **R->RecTaskInfoRC;
          if (HasValue(I.RecValueStatus) && I.RecValue.VType == bxObject)
            delete CheckedObjectCast<TTask>(I.RecValue.VObject);
          I.RecValueStatus = sNoValue;
        }
        // The result variable only borrowed the required task's Self, so it is marked empty
        // without freeing anything.
        if (R->RecResultRC) (*R->RecResultRC)->RecValueStatus = sNoValue;
      }
    SwapOut(Task->RecTaskInitVariables);
    // Self is detached before it is freed, so a later Finalization of the same instance finds
    // nothing to free. Data objects go back through their data class.
    if (Fase == tbpFinalization && Task->RecSelfObject) {
      TObject* Self = Task->RecSelfObject;
      Task->RecSelfObject = nullptr;
      if (TDataObject* D = CheckedObjectCast<TDataObject>(Self)) D->DataClassType()->FreeObject(D);
      else delete Self;
    }
  };
  try {
    if (Fase == tbpInit && C->RecSelfConstructionVP) {
      TObject* Self = nullptr;
      if (C->RecSelfConstructionVP->GetValue(Self) != sOk || !Self) throw ETarnic(SErrorCreatingTaskSelf);
      CheckLiveObject(this, Self);
      Task->RecSelfObject = Self;
      if (C->RecSelfRC) StoreObject(C->RecSelfRC, Self);
    }
    if (FTask) FTask->SetTaskInstance(Task);
    if (Fase != tbpInit)
      for (PRequiredTaskReferencesRecord R = Task->RecRequiredTaskReferencesHead; R; R = R->RecNext) {
        PExecuteStateTaskRecord Required = R->RecRequiredTaskExecuteState;
        if (R->RecTaskInfoRC) {
          ClearResultCache(**R->RecTaskInfoRC);
          if (Required && FTask) {
            auto Info = New<TTask>(FTask->TaskManager());
            Info->SetTaskClass(Required->RecTaskClass);
            Info->SetTaskInstance(Required);
            // The variable now owns the object, and CleanUp deletes it when the part ends.
            StoreObject(R->RecTaskInfoRC, Info.release());
          }
        }
        if (R->RecResultRC) {
          ClearResultCache(**R->RecResultRC);
          // Borrows the required instance's Self, which may be null and stays owned by that
          // instance.
          if (Required) StoreObject(R->RecResultRC, Required->RecSelfObject);
        }
      }
    if (List) List->ExecuteItems();
    else if (Fase == tbpAfterInit && Task->RecKind == tkCategory && FTask)
      FTask->TaskManager()->UpdateCategoryStatus(Task);
  } catch (...) {
    try {
      CleanUp();
    } catch (...) {
      // The part's own exception is the one that tells what went wrong.
    }
    throw;
  }
  // On the normal path the same undo steps run outside the try, so an exception from freeing Self
  // reaches the caller.
  CleanUp();
}

void TTaskBlock::ReleaseTaskVariables(PExecuteStateTaskRecord Task) {
  if (!Task) return;
  // Without a locals manager no set was ever made. The pointer is still cleared, so a later Init
  // with a manager makes a fresh set.
  if (FLocalsManager)
    FLocalsManager->ReleaseTaskVariables(static_cast<PVariableCacheLinkRecord>(Task->RecTaskInitVariables));
  Task->RecTaskInitVariables = nullptr;
}

}  // namespace Vesk
