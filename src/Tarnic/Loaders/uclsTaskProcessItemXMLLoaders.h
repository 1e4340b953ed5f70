// The loader of the Task.* statements with which a task body describes itself, marks its outcome,
// iterates its dependencies and manages task references. Each statement may stand only in certain parts
// of a task (or anywhere, when it names its task by an expression); the block control checks the part
// and hands out the enclosing task's object. The start events of the statements that add dependencies,
// take references and set the description or a status live in uclsTaskInteractionXMLHandlers.cpp.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsTaskProcessItems.h"

namespace Vesk {

class TTaskInteractionsProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TTaskInteractionsProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct THintAttributes {
    PXmlAttribute Expression = nullptr, Condition = nullptr;
  };
  struct TSetExecuteTimeAttributes {
    PXmlAttribute Task = nullptr, Expression = nullptr, Condition = nullptr;
  };
  using TDescriptionAttributes = THintAttributes;
  struct TTaskMarkAttributes {
    PXmlAttribute Condition = nullptr, Task = nullptr, Success = nullptr;
  };
  struct TTaskIterateDependOnTasksAttributes {
    PXmlAttribute Condition = nullptr, Task = nullptr, DependsOnTask = nullptr;
  };
  struct TAddDependencyAttributes {
    PXmlAttribute Task = nullptr, IgnoreFailure = nullptr, DelayFinalization = nullptr,
                  InstanceObject = nullptr, Result = nullptr, ResultType = nullptr, TaskInfo = nullptr,
                  Condition = nullptr;
  };
  using TTaskKindAttributes = THintAttributes;
  struct TGenericTaskMarkAttributes {
    PXmlAttribute Condition = nullptr, Task = nullptr;
  };
  struct TTaskAssertAttributes {
    PXmlAttribute Condition = nullptr, Expression = nullptr, FailMessage = nullptr, FailTarget = nullptr;
  };
  struct TTaskIterateNeededForTasksAttributes {
    PXmlAttribute Condition = nullptr, Task = nullptr, NeededForTask = nullptr;
  };
  struct TAddReferencedDependencyAttributes {
    PXmlAttribute TaskReference = nullptr, IgnoreFailure = nullptr, DelayFinalization = nullptr,
                  Result = nullptr, ResultType = nullptr, TaskInfo = nullptr, Condition = nullptr;
  };
  struct TAcquireTaskReferenceAttributes {
    PXmlAttribute Task = nullptr, InstanceObject = nullptr, RefObj = nullptr, ReleaseObj = nullptr,
                  Condition = nullptr;
  };
  struct TReleaseTaskReferenceAttributes {
    PXmlAttribute ReleaseObj = nullptr, Free = nullptr, Condition = nullptr;
  };

  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  // The two Task.Iterate elements differ in their variable and in what they enumerate.
  struct TIterate {
    TTaskEnumerateKind Kind;
    PXmlAttribute* Condition;
    PXmlAttribute* Task;
    PXmlAttribute* Variable;
  };
  // What the task parts allow: 1 Init, 2 AfterInit, 4 the execute part.
  static constexpr uint8_t cInit = 1, cAfterInit = 2, cExecute = 4;

  void StartDescription(TElementContext& Context);
  void StartSuccessfulExecuteTime(TElementContext& Context);
  void StartHint(TElementContext& Context);
  void StartKind(TElementContext& Context);
  void StartSetStatus(TElementContext& Context);
  void StartMark(TElementContext& Context);
  void StartAssert(TElementContext& Context);
  void StartIterate(TElementContext& Context);
  void EndIterate(TElementContext& Context);
  void StartAddDependency(TElementContext& Context);
  void StartAddReferencedDependency(TElementContext& Context);
  void StartAcquireTaskReference(TElementContext& Context);
  void StartReleaseTaskReference(TElementContext& Context);
  // The variables a dependency's Result and TaskInfo name, in the enclosing task's scope.
  void ReadDependencyVariables(TElementContext& Context, PXmlAttribute Result, PXmlAttribute ResultType,
                               PXmlAttribute TaskInfo, bool DelayFinalization, PPResultCache& ResultRC,
                               PPResultCache& TaskInfoRC);
  PRegistrationBaseRecord TaskType();

  THintAttributes FHintAttributes;
  TSetExecuteTimeAttributes FSetExecuteTimeAttributes;
  TDescriptionAttributes FDescriptionAttributes;
  TTaskMarkAttributes FTaskMarkAttributes;
  TTaskIterateDependOnTasksAttributes FTaskIterateDependOnTasksAttributes;
  TAddDependencyAttributes FAddDependencyAttributes;
  TTaskKindAttributes FTaskKindAttributes;
  TGenericTaskMarkAttributes FGenericTaskMarkAttributes;
  TTaskAssertAttributes FTaskAssertAttributes;
  TTaskIterateNeededForTasksAttributes FTaskIterateNeededForTasksAttributes;
  TAddReferencedDependencyAttributes FAddReferencedDependencyAttributes;
  TAcquireTaskReferenceAttributes FAcquireTaskReferenceAttributes;
  TReleaseTaskReferenceAttributes FReleaseTaskReferenceAttributes;
  TIterate FIterates[2] = {};
};

}  // namespace Vesk
