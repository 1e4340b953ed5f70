// The loader of ExecuteTasks: its entries (tasks and categories to add or exclude), the statement lists
// that run at fixed points of the run, and the selection suspend during which the user picks the tasks.
// The element being read is kept in a field that a backup scope saves, so an ExecuteTasks nested in a
// list of another gets its own statement and the outer lists are filled again after it.
#pragma once

#include <memory>

#include "Tarnic/Loaders/uclsSuspendXMLLoader.h"
#include "Tarnic/ProcessItems/uclsExecuteTasksProcessItems.h"

namespace Vesk {

// What the entries need of the file's tasks: its manager, the reference of a task name (a task declared
// further down is accepted; unresolved names fail when the block ends) and a declared category.
class ITaskLoadServices {
 public:
  virtual ITaskManager* GetTaskManager() = 0;
  virtual PPTaskClassRecord TaskReference(const UnicodeString& Identifier) = 0;
  virtual PTaskCategoryRecord GetTaskCategory(const UnicodeString& Identifier) = 0;

 protected:
  ~ITaskLoadServices() = default;
};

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
  // TaskLoadServices (not owned) may be null: then every entry is refused with a clear message.
  TExecuteTaskProcessItemXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl,
                                   TComPtr<ITaskSelectionControl> TaskSelectionControl,
                                   ITaskLoadServices* TaskLoadServices);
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
  ITaskLoadServices& Tasks(TElementContext& Context, const UnicodeString& Identifier);
  UnicodeString Identifier(TElementContext& Context, PXmlAttribute Attribute);

  TEntryAttributes FTaskCategoryAttributes;
  TEntryAttributes FExcludeTaskCategoryAttributes;
  TEntryAttributes FExcludeTaskAttributes;
  PXmlAttribute FCondition = nullptr, FExecutableTasksInSelectionOnly = nullptr, FUnattended = nullptr;
  TEntryAttributes FTaskAttributes;
  // One per list element: each declaration has attribute handles of its own.
  PXmlAttribute FTaskHandlerIdentifier[12] = {};
  TExecuteTasksProcessItem* FProcessItem = nullptr;  // not counted: the block holds the statement
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TComPtr<ITaskSelectionControl> FTaskSelectionControl;
  std::unique_ptr<TExecuteTaskSuspendXMLLoader> FSuspendXMLLoader;
  ITaskLoadServices* FTaskLoadServices;
};

}  // namespace Vesk
