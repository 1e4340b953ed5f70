/*
 * Creates one engine task block per declared task and registers it under the task's identifier. It
 * keeps a load target that routes the loader's locals, flow control and part lists into that
 * block.
 */
#include "Tarnic/Loaders/uclsTaskDeclarations.h"

namespace Vesk {

// Where the loader puts a task's locals and parts: the engine's block of the task.
class TTaskDeclarations::TLoadTarget : public ITaskBlockLoadTarget {
 public:
  explicit TLoadTarget(TComPtr<TTaskBlock> Block) : FBlock(std::move(Block)) {}
  // Asks the block to release its references when the target is destroyed, which happens when the
  // owning declarations object and its FTasks go.
  ~TLoadTarget() { FBlock->ReleaseReferences(); }
  TLocalsManager* GetLocalsManager() override { return FBlock->LocalsManager(); }
  IProcessFlowControl* GetProcessFlowControl() override { return FBlock.Get(); }
  TTask* GetTask() override { return FBlock->Task(); }
  void SetPartList(TTaskBlockFase Part, const TComPtr<TOwnedProcessItemList>& List) override {
    switch (Part) {
      case tbsInit: FBlock->SetInitProcessItemList(List); break;
      case tbsAfterInit: FBlock->SetAfterInitProcessItemList(List); break;
      case tbsExecute: FBlock->SetExecuteProcessItemList(List); break;
      case tbsFinalization: FBlock->SetFinalizationProcessItemList(List); break;
      // Any other part value is dropped without error.
      default: break;
    }
  }

 private:
  TComPtr<TTaskBlock> FBlock;
};

TTaskDeclarations::TTaskDeclarations(const TTaskAllocaters& TaskAllocaters, TTaskManager* TaskManager)
    : FTaskManager(TaskManager),
      FTaskRegister(New<TTaskRegister>(TaskAllocaters, TaskManager, nullptr)),
      FTaskCategoryRegister(New<TTaskCategoryRegister>(nullptr, TaskAllocaters)) {}

TTaskDeclarations::~TTaskDeclarations() = default;

ITaskBlockLoadTarget* TTaskDeclarations::DeclareTask(TScope&, const UnicodeString& Identifier,
                                                     const UnicodeString&) {
  auto Block = New<TTaskBlock>();
  // The block is registered before its task exists; the class record the register returns is then
  // given to the task.
  PTaskClassRecord Class = FTaskRegister->AddTaskImplementation(Identifier, TComPtr<ITaskBlock>(Block.Get()));
  auto Task = New<TTask>(FTaskManager);
  Task->SetTaskClass(Class);
  Block->SetTask(std::move(Task));
  FTasks.push_back(std::make_unique<TLoadTarget>(std::move(Block)));
  // FTasks holds unique_ptrs, so growing the vector moves only the pointers and the returned
  // target keeps its address.
  return FTasks.back().get();
}

}  // namespace Vesk
