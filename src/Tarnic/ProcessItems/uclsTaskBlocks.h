// The implementation of a declared task: its Init, AfterInit, Execute and Finalization parts, its own
// variables (one set per task instance, swapped into the slots while a part of that instance runs) and
// the task object through which the statements inside the task act on the running instance.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsLocalsManager.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"

namespace Vesk {

class TTaskBlock : public TInterfacedObject,
                   public IReleaseReferences,
                   public IProcessFlowControl,
                   public ITaskBlock {
  VESK_CLASS(TTaskBlock, TInterfacedObject)
  TTaskBlock() = default;
  ~TTaskBlock() override;

  // Made on first use; holds the task's variables.
  TLocalsManager* LocalsManager();
  TOwnedProcessItemList* InitProcessItemList() const noexcept { return FInitProcessItemList.Get(); }
  void SetInitProcessItemList(POwnedProcessItemList Value) { FInitProcessItemList = std::move(Value); }
  TOwnedProcessItemList* ExecuteProcessItemList() const noexcept { return FExecuteProcessItemList.Get(); }
  void SetExecuteProcessItemList(POwnedProcessItemList Value) { FExecuteProcessItemList = std::move(Value); }
  TOwnedProcessItemList* AfterInitProcessItemList() const noexcept { return FAfterInitProcessItemList.Get(); }
  void SetAfterInitProcessItemList(POwnedProcessItemList Value) {
    FAfterInitProcessItemList = std::move(Value);
  }
  TOwnedProcessItemList* FinalizationProcessItemList() const noexcept {
    return FFinalizationProcessItemList.Get();
  }
  void SetFinalizationProcessItemList(POwnedProcessItemList Value) {
    FFinalizationProcessItemList = std::move(Value);
  }
  // The block's task object, owned by the block.
  TTask* Task() const noexcept { return FTask.get(); }
  void SetTask(std::unique_ptr<TTask> Value) { FTask = std::move(Value); }

  // IProcessFlowControl: only Exit, which ends the running part.
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl) override {}
  // IReleaseReferences: frees the four parts.
  void ReleaseReferences() noexcept override;
  // ITaskBlock
  void ExecuteFase(PExecuteStateTaskRecord Task, TTaskBlockPart Fase) override;
  void ReleaseTaskVariables(PExecuteStateTaskRecord Task) override;

 private:
  TComPtr<TLocalsManager> FLocalsManager;
  POwnedProcessItemList FInitProcessItemList;
  POwnedProcessItemList FExecuteProcessItemList;
  POwnedProcessItemList FAfterInitProcessItemList;
  std::unique_ptr<TTask> FTask;
  POwnedProcessItemList FFinalizationProcessItemList;
};

}  // namespace Vesk
