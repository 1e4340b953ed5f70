// The tasks of one file while it loads and runs: each declared task gets an engine task block that its
// parts are loaded into, registered with the file's task register and manager; ExecuteTasks entries find
// tasks (also those declared further down) and categories through the same registers.
#pragma once

#include <memory>
#include <vector>

#include "Tarnic/Loaders/uclsExecuteTaskProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"
#include "Tarnic/ProcessItems/uclsTaskBlocks.h"
#include "Tarnic/uclsTaskRegisters.h"

namespace Vesk {

class TTaskDeclarations : public TObject, public ITaskDeclarations, public ITaskLoadServices {
  VESK_CLASS(TTaskDeclarations, TObject)
  // The manager outlives this object.
  TTaskDeclarations(const TTaskAllocaters& TaskAllocaters, TTaskManager* TaskManager);
  ~TTaskDeclarations() override;

  TTaskRegister& TaskRegister() noexcept { return *FTaskRegister; }
  TTaskCategoryRegister& TaskCategoryRegister() noexcept { return *FTaskCategoryRegister; }
  // At the end of the file: "Task "%s" is not implemented" for a name no declaration filled.
  void ResolveUnboundTasks() { FTaskRegister->ResolveUnboundTasks(); }

  // ITaskDeclarations
  ITaskBlockLoadTarget* DeclareTask(TScope& Enclosing, const UnicodeString& Identifier,
                                    const UnicodeString& TaskConstant) override;
  void TaskScopeEntered(TTaskProcessBlockScope&, const UnicodeString&) override {}
  // ITaskLoadServices
  ITaskManager* GetTaskManager() override { return FTaskManager; }
  PPTaskClassRecord TaskReference(const UnicodeString& Identifier) override {
    return FTaskRegister->TaskReference(Identifier);
  }
  PTaskCategoryRecord GetTaskCategory(const UnicodeString& Identifier) override {
    return FTaskCategoryRegister->GetCategory(Identifier);
  }

 private:
  class TLoadTarget;
  TTaskManager* FTaskManager;
  std::unique_ptr<TTaskRegister> FTaskRegister;
  std::unique_ptr<TTaskCategoryRegister> FTaskCategoryRegister;
  std::vector<std::unique_ptr<TLoadTarget>> FTasks;
};

}  // namespace Vesk
