// The start events of the task statements that set a task's description or status and that extend the
// task being initialized with dependencies and task references.
#include "Tarnic/Loaders/uclsTaskProcessItemXMLLoaders.h"

#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk {

using namespace LoaderMessages;

// The description may only be set while the task initializes: the mask given to GetTaskForFase
// allows the Init and AfterInit parts.
void TTaskInteractionsProcessItemXMLLoader::StartDescription(TElementContext& Context) {
  const TDescriptionAttributes& A = FDescriptionAttributes;
  auto Description = GetValueProviderFromAttribute(Context, A.Expression, bxUnicodeString, RequiredAttribute);
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit | cAfterInit);
  AddProcessItem(Context, A.Condition,
                 New<TTaskSetDescriptionProcessItem>(Current, std::move(Description)).Get());
}

// Serves Task.MarkFailed, Task.MarkHandled and Task.MarkUnhandled; the status comes from the
// element's data, one entry of cMarkStatus registered in InitializeStates.
void TTaskInteractionsProcessItemXMLLoader::StartSetStatus(TElementContext& Context) {
  const TGenericTaskMarkAttributes& A = FGenericTaskMarkAttributes;
  const TTaskStatus Status = *static_cast<const TTaskStatus*>(Context.Data());
  // With a Task expression the item marks whatever task that expression yields at run time, and
  // GetTaskForFase is not consulted, so no part restriction applies.
  if (auto Task = GetValueProviderFromAttribute(Context, A.Task, bxObject, OptionalAttribute)) {
    AddProcessItem(Context, A.Condition,
                   New<TTaskSetStatusValueProviderProcessItem>(Status, std::move(Task)).Get());
    return;
  }
  // Without a Task expression the enclosing task is marked; this is allowed in Init, AfterInit and
  // the execute part.
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit | cAfterInit | cExecute);
  AddProcessItem(Context, A.Condition, New<TTaskSetStatusProcessItem>(Current, Status).Get());
}

void TTaskInteractionsProcessItemXMLLoader::StartMark(TElementContext& Context) {
  const TTaskMarkAttributes& A = FTaskMarkAttributes;
  auto Task = GetValueProviderFromAttribute(Context, A.Task, bxObject, OptionalAttribute);
  // Success is read before the branch, so it is required in both forms.
  auto Success = GetValueProviderFromAttribute(Context, A.Success, bxBoolean, RequiredAttribute);
  if (Task) {
    AddProcessItem(Context, A.Condition,
                   New<TTaskSetSuccessValueProviderProcessItem>(std::move(Success), std::move(Task)).Get());
    return;
  }
  // Same fallback as StartSetStatus: the enclosing task, in any of the three parts.
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit | cAfterInit | cExecute);
  AddProcessItem(Context, A.Condition,
                 New<TTaskSetSuccessStatusProcessItem>(Current, std::move(Success)).Get());
}

// Declares the Result and TaskInfo variables of a dependency statement; each is created only when
// its attribute is present, otherwise its out parameter keeps the caller's nullptr.
void TTaskInteractionsProcessItemXMLLoader::ReadDependencyVariables(
    TElementContext& Context, PXmlAttribute Result, PXmlAttribute ResultType, PXmlAttribute TaskInfo,
    bool DelayFinalization, PPResultCache& ResultRC, PPResultCache& TaskInfoRC) {
  UnicodeString Name;
  // DelayFinalization here is whether that attribute produced a provider, not its value, so Result
  // together with DelayFinalization="false" still throws.
  if (Context.AttributeValue(Result, Name, OptionalAttribute) == arOk) {
    // A task with a result is always finalized after the one that reads it.
    if (DelayFinalization) throw ETarnic(UnicodeString(SDelayFinalizationWithResult));
    // ResultType is required only once a Result name is given.
    PRegistrationBaseRecord Type = GetDataTypeInfoFromAttribute(Context, ResultType, RequiredAttribute);
    ResultRC = FProcessBlockControl->AddTaskTempVariable(0, Name, Type);
  }
  // TaskInfo needs no type attribute: its variable is always typed as a task.
  if (Context.AttributeValue(TaskInfo, Name, OptionalAttribute) == arOk)
    TaskInfoRC = FProcessBlockControl->AddTaskTempVariable(0, Name, TaskType());
}

// Adds a dependency of the task being initialized on the task named in the Task attribute;
// GetTaskForFase(cInit) limits it to the Init part.
void TTaskInteractionsProcessItemXMLLoader::StartAddDependency(TElementContext& Context) {
  const TAddDependencyAttributes& A = FAddDependencyAttributes;
  UnicodeString Name;
  Context.AttributeValue(A.Task, Name, RequiredAttribute);
  auto InstanceObject = GetValueProviderFromAttribute(Context, A.InstanceObject, bxObject, OptionalAttribute);
  auto IgnoreFailure = GetValueProviderFromAttribute(Context, A.IgnoreFailure, bxBoolean, OptionalAttribute);
  auto DelayFinalization =
      GetValueProviderFromAttribute(Context, A.DelayFinalization, bxBoolean, OptionalAttribute);
  PPTaskClassRecord RequiredTask = FProcessBlockControl->TaskReference(Name);
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit);
  PPResultCache ResultRC = nullptr, TaskInfoRC = nullptr;
  // Runs after all providers are compiled; if it throws, no item is created or added.
  ReadDependencyVariables(Context, A.Result, A.ResultType, A.TaskInfo, bool(DelayFinalization), ResultRC,
                          TaskInfoRC);
  auto Item = New<TTaskAddDependencyProcessItem>(Current, RequiredTask, std::move(InstanceObject),
                                                 std::move(IgnoreFailure), std::move(DelayFinalization),
                                                 ResultRC, TaskInfoRC);
  AddProcessItem(Context, A.Condition, Item.Get());
}

// Like StartAddDependency, but the task depended on is given by an object-valued expression
// evaluated at run time rather than by a name resolved while loading.
void TTaskInteractionsProcessItemXMLLoader::StartAddReferencedDependency(TElementContext& Context) {
  const TAddReferencedDependencyAttributes& A = FAddReferencedDependencyAttributes;
  // The statement cannot depend on a reference it is not given.
  auto Reference = GetValueProviderFromAttribute(Context, A.TaskReference, bxObject, RequiredAttribute);
  auto IgnoreFailure = GetValueProviderFromAttribute(Context, A.IgnoreFailure, bxBoolean, OptionalAttribute);
  auto DelayFinalization =
      GetValueProviderFromAttribute(Context, A.DelayFinalization, bxBoolean, OptionalAttribute);
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit);
  PPResultCache ResultRC = nullptr, TaskInfoRC = nullptr;
  ReadDependencyVariables(Context, A.Result, A.ResultType, A.TaskInfo, bool(DelayFinalization), ResultRC,
                          TaskInfoRC);
  auto Item =
      New<TTaskAddReferencedDependencyProcessItem>(Current, std::move(Reference), std::move(IgnoreFailure),
                                                   std::move(DelayFinalization), ResultRC, TaskInfoRC);
  AddProcessItem(Context, A.Condition, Item.Get());
}

// Binds the named task, the required RefObj expression and an optional ReleaseObj local into one
// item, allowed only in the Init part.
void TTaskInteractionsProcessItemXMLLoader::StartAcquireTaskReference(TElementContext& Context) {
  const TAcquireTaskReferenceAttributes& A = FAcquireTaskReferenceAttributes;
  UnicodeString Name;
  Context.AttributeValue(A.Task, Name, RequiredAttribute);
  auto InstanceObject = GetValueProviderFromAttribute(Context, A.InstanceObject, bxObject, OptionalAttribute);
  auto RefObj = GetValueProviderFromAttribute(Context, A.RefObj, bxObject, RequiredAttribute);
  // ReleaseObj is read as a local variable, not as an expression like the other attributes.
  PPResultCache ReleaseObj = GetLocalFromAttribute(Context, A.ReleaseObj, OptionalAttribute);
  PPTaskClassRecord RequiredTask = FProcessBlockControl->TaskReference(Name);
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit);
  auto Item = New<TTaskAcquireTaskReferenceProcessItem>(Current, RequiredTask, std::move(InstanceObject),
                                                        std::move(RefObj), ReleaseObj);
  AddProcessItem(Context, A.Condition, Item.Get());
}

}  // namespace Vesk
