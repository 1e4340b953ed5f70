// The loader of ExecuteTasks: its entries (tasks and categories to add or exclude), the statement lists
// that run at fixed points of the run, and the selection suspend during which the user picks the tasks;
// and of EnumerateTasks, which runs its body for every task of the enclosing ExecuteTasks' run.
// The element being read is kept in a field that a backup scope saves, so an ExecuteTasks nested in a
// list of another gets its own statement and the outer lists are filled again after it.
#pragma once

#include <memory>

#include "Tarnic/Loaders/uclsSuspendXMLLoader.h"
#include "Tarnic/ProcessItems/uclsExecuteTasksProcessItems.h"
#include "Tarnic/ProcessItems/uclsTaskProcessItems.h"

namespace Vesk {

class TExecuteTaskProcessItemXMLLoader;

// Suspend under the name "SelectionSuspend", whose item goes to the open ExecuteTasks statement.
class TExecuteTaskSuspendXMLLoader : public TSuspendXMLLoader {
  VESK_CLASS(TExecuteTaskSuspendXMLLoader, TSuspendXMLLoader)
  TExecuteTaskSuspendXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl,
                               TExecuteTaskProcessItemXMLLoader* Owner)
      : TSuspendXMLLoader(std::move(ProcessingStateControl)), FOwner(Owner) {}

 protected:
  void AddSuspendItem(const TComPtr<IProcessItem>& ProcessItem, PScriptStackInfoRecord) override;

 private:
  TExecuteTaskProcessItemXMLLoader* FOwner;
};

class TExecuteTaskProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TExecuteTaskProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TExecuteTaskProcessItemXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl,
                                   TComPtr<ITaskSelectionControl> TaskSelectionControl);
  ~TExecuteTaskProcessItemXMLLoader() override;

  void SetProcessBlockControl(IProcessBlockControl* Value) override;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;
  // Makes ProcessItem the selection suspend of the open statement, replacing an earlier one.
  void AddSuspendItem(const TComPtr<IProcessItem>& ProcessItem);

 private:
  struct TEntryAttributes {
    PXmlAttribute Identifier = nullptr, InstanceObject = nullptr, Condition = nullptr,
                  IgnoreFailure = nullptr;
  };
  void StartExecuteTasks(TElementContext& Context);
  void EndExecuteTasks(TElementContext& Context);
  void StartTask(TElementContext& Context);
  void StartTaskCategory(TElementContext& Context);
  void StartExcludeTask(TElementContext& Context);
  void StartExcludeTaskCategory(TElementContext& Context);
  void StartList(TElementContext& Context);
  void EndList(TElementContext& Context);
  void StartEnumerateTasks(TElementContext& Context);
  void EndEnumerateTasks(TElementContext& Context);
  UnicodeString Identifier(TElementContext& Context, PXmlAttribute Attribute);

  TEntryAttributes FTaskCategoryAttributes;
  TEntryAttributes FExcludeTaskCategoryAttributes;
  TEntryAttributes FExcludeTaskAttributes;
  PXmlAttribute FCondition = nullptr, FExecutableTasksInSelectionOnly = nullptr, FUnattended = nullptr;
  PXmlAttribute FEnumerateCondition = nullptr, FEnumerateIdentifier = nullptr;
  TEntryAttributes FTaskAttributes;
  // One per list element: each declaration has attribute handles of its own.
  PXmlAttribute FTaskHandlerIdentifier[12] = {};
  TExecuteTasksProcessItem* FProcessItem = nullptr;  // not counted: the block holds the statement
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TComPtr<ITaskSelectionControl> FTaskSelectionControl;
  std::unique_ptr<TExecuteTaskSuspendXMLLoader> FSuspendXMLLoader;
};

}  // namespace Vesk
