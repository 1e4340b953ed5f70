/*
 * Registers the Task.* statement elements with the XML state handler and turns each started
 * element into a task process item. InitializeStates stores each element's attribute handles in a
 * per-statement record. The element's start event reads its values through those handles, takes
 * the enclosing task from the block control where the statement acts on it, and adds the item
 * under the element's Condition. Only the two Task.Iterate elements have a body: their start event
 * opens a private scope and a target scope that their end event closes. NamesIdentifier decides
 * whether an iterate's Condition filters each task or guards the whole statement.
 */
#include "Tarnic/Loaders/uclsTaskProcessItemXMLLoaders.h"

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

namespace {
// The status each marking element sets, handed to their shared start event as its data.
constexpr TTaskStatus cMarkStatus[] = {tsFailed, tsHandled, tsUnhandled};

// Only ASCII letters, digits and underscore form names; every other character, including non-ASCII
// letters, acts as a separator in NamesIdentifier.
constexpr bool IsIdentifierChar(char16_t C) noexcept {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_';
}
// Lowers ASCII capitals only, by the fixed distance of 32 between 'A' and 'a'; any other character
// is returned unchanged.
constexpr char16_t AsciiLower(char16_t C) noexcept {
  return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C;
}

// Whether Code names Identifier as a name of its own (not inside a quoted text, not as a member after
// a "."), compared as the expression language compares names.
bool NamesIdentifier(std::u16string_view Code, std::u16string_view Identifier) noexcept {
  // Before remembers the last non-blank character preceding the current name; starting it as a
  // blank lets a name at the very start count.
  std::size_t I = 0;
  char16_t Before = u' ';
  while (I < Code.size()) {
    const char16_t C = Code[I];
    if (C == u'\'') {
      for (++I; I < Code.size() && Code[I] != u'\''; ++I) {}
      ++I;
      // A name right after a quote is still a name of its own.
      Before = u'\'';
      continue;
    }
    if (!IsIdentifierChar(C)) {
      // Blanks leave Before unchanged, so in "A . B" the name B still counts as a member after the
      // dot.
      if (C != u' ' && C != u'\t' && C != u'\r' && C != u'\n') Before = C;
      ++I;
      continue;
    }
    const std::size_t Start = I;
    while (I < Code.size() && IsIdentifierChar(Code[I])) ++I;
    const std::u16string_view Name = Code.substr(Start, I - Start);
    // The length check guards the indexing below. Example with Identifier "dep": in "x = Dep" the
    // name Dep follows '=' and matches case-insensitively, giving true; in "t.Dep" it follows '.'
    // and is skipped; in "'Dep'" it lies inside quotes and is never scanned.
    if (Before != u'.' && Name.size() == Identifier.size()) {
      bool Same = true;
      for (std::size_t K = 0; K < Name.size() && Same; ++K)
        Same = AsciiLower(Name[K]) == AsciiLower(Identifier[K]);
      if (Same) return true;
    }
    // Any name-class value records that the previous token was a name; only '.' matters for the
    // check above.
    Before = u'a';
  }
  return false;
}
}  // namespace

// Each block writes the element's attribute handles into the fields of one attribute record; its
// start event later passes those fields to the Context to read that element's values.
void TTaskInteractionsProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using TSelf = TTaskInteractionsProcessItemXMLLoader;
  {
    TDescriptionAttributes& A = FDescriptionAttributes;
    EmptyStatement(
        H, u"Task.Description",
        Attributes(H, std::pair{u"Expression", &A.Expression}, std::pair{u"Condition", &A.Condition}), Sub,
        TElementEvent::Of<&TSelf::StartDescription>(this));
  }
  {
    TSetExecuteTimeAttributes& A = FSetExecuteTimeAttributes;
    EmptyStatement(H, u"Task.SuccessfulExecuteTime",
                   Attributes(H, std::pair{u"Task", &A.Task}, std::pair{u"Expression", &A.Expression},
                              std::pair{u"Condition", &A.Condition}),
                   Sub, TElementEvent::Of<&TSelf::StartSuccessfulExecuteTime>(this));
  }
  {
    // Same record type as Task.Description but its own instance, so the two elements' handles stay
    // apart.
    THintAttributes& A = FHintAttributes;
    EmptyStatement(
        H, u"Task.Hint",
        Attributes(H, std::pair{u"Expression", &A.Expression}, std::pair{u"Condition", &A.Condition}), Sub,
        TElementEvent::Of<&TSelf::StartHint>(this));
  }
  {
    TTaskKindAttributes& A = FTaskKindAttributes;
    EmptyStatement(
        H, u"Task.Kind",
        Attributes(H, std::pair{u"Expression", &A.Expression}, std::pair{u"Condition", &A.Condition}), Sub,
        TElementEvent::Of<&TSelf::StartKind>(this));
  }
  {
    // The three marking elements share this one attribute list and one start event.
    TGenericTaskMarkAttributes& A = FGenericTaskMarkAttributes;
    const TXmlAttributeList L =
        Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Task", &A.Task});
    // Names[I] must stay in the order of cMarkStatus: MarkFailed sets tsFailed, MarkHandled
    // tsHandled, MarkUnhandled tsUnhandled.
    const char16_t* const Names[] = {u"Task.MarkFailed", u"Task.MarkHandled", u"Task.MarkUnhandled"};
    // Each element's data points at its status entry, which StartSetStatus reads back through
    // Context.Data(). The const_cast only fits the data parameter's type; the shown code only
    // reads the entry.
    for (int I = 0; I < 3; ++I)
      EmptyStatement(H, Names[I], L, Sub, TElementEvent::Of<&TSelf::StartSetStatus>(this),
                     const_cast<TTaskStatus*>(&cMarkStatus[I]));
  }
  {
    TTaskMarkAttributes& A = FTaskMarkAttributes;
    EmptyStatement(H, u"Task.Mark",
                   Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Task", &A.Task},
                              std::pair{u"Success", &A.Success}),
                   Sub, TElementEvent::Of<&TSelf::StartMark>(this));
  }
  {
    TTaskAssertAttributes& A = FTaskAssertAttributes;
    EmptyStatement(
        H, u"Task.Assert",
        Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Expression", &A.Expression},
                   std::pair{u"FailMessage", &A.FailMessage}, std::pair{u"FailTarget", &A.FailTarget}),
        Sub, TElementEvent::Of<&TSelf::StartAssert>(this));
  }
  {
    TTaskIterateDependOnTasksAttributes& A = FTaskIterateDependOnTasksAttributes;
    // FIterates is filled before Attributes writes the handles below, so it stores pointers to the
    // fields, and StartIterate reads them through those pointers when the element starts; here the
    // variable is named by DependsOnTask.
    FIterates[0] = {teEnumerateDependOnTasks, &A.Condition, &A.Task, &A.DependsOnTask};
    BodyStatement(H, u"Task.Iterate.DependOnTasks",
                  Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Task", &A.Task},
                             std::pair{u"DependsOnTask", &A.DependsOnTask}),
                  Sub, TElementEvent::Of<&TSelf::StartIterate>(this),
                  TElementEvent::Of<&TSelf::EndIterate>(this), &FIterates[0]);
  }
  {
    TTaskIterateNeededForTasksAttributes& A = FTaskIterateNeededForTasksAttributes;
    // Same arrangement for the dependants: the variable is named by NeededForTask.
    FIterates[1] = {teNeededForTasks, &A.Condition, &A.Task, &A.NeededForTask};
    BodyStatement(H, u"Task.Iterate.NeededForTasks",
                  Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Task", &A.Task},
                             std::pair{u"NeededForTask", &A.NeededForTask}),
                  Sub, TElementEvent::Of<&TSelf::StartIterate>(this),
                  TElementEvent::Of<&TSelf::EndIterate>(this), &FIterates[1]);
  }
  {
    TAddDependencyAttributes& A = FAddDependencyAttributes;
    EmptyStatement(H, u"Task.AddDependency",
                   Attributes(H, std::pair{u"Task", &A.Task}, std::pair{u"IgnoreFailure", &A.IgnoreFailure},
                              std::pair{u"DelayFinalization", &A.DelayFinalization},
                              std::pair{u"InstanceObject", &A.InstanceObject},
                              std::pair{u"Result", &A.Result}, std::pair{u"ResultType", &A.ResultType},
                              std::pair{u"TaskInfo", &A.TaskInfo}, std::pair{u"Condition", &A.Condition}),
                   Sub, TElementEvent::Of<&TSelf::StartAddDependency>(this));
  }
  {
    TAddReferencedDependencyAttributes& A = FAddReferencedDependencyAttributes;
    EmptyStatement(H, u"Task.AddReferencedDependency",
                   Attributes(H, std::pair{u"TaskReference", &A.TaskReference},
                              std::pair{u"IgnoreFailure", &A.IgnoreFailure},
                              std::pair{u"DelayFinalization", &A.DelayFinalization},
                              std::pair{u"Result", &A.Result}, std::pair{u"ResultType", &A.ResultType},
                              std::pair{u"TaskInfo", &A.TaskInfo}, std::pair{u"Condition", &A.Condition}),
                   Sub, TElementEvent::Of<&TSelf::StartAddReferencedDependency>(this));
  }
  {
    TAcquireTaskReferenceAttributes& A = FAcquireTaskReferenceAttributes;
    EmptyStatement(H, u"Task.AcquireTaskReference",
                   Attributes(H, std::pair{u"Task", &A.Task}, std::pair{u"InstanceObject", &A.InstanceObject},
                              std::pair{u"RefObj", &A.RefObj}, std::pair{u"ReleaseObj", &A.ReleaseObj},
                              std::pair{u"Condition", &A.Condition}),
                   Sub, TElementEvent::Of<&TSelf::StartAcquireTaskReference>(this));
  }
  {
    TReleaseTaskReferenceAttributes& A = FReleaseTaskReferenceAttributes;
    EmptyStatement(H, u"Task.ReleaseTaskReference",
                   Attributes(H, std::pair{u"ReleaseObj", &A.ReleaseObj}, std::pair{u"Free", &A.Free},
                              std::pair{u"Condition", &A.Condition}),
                   Sub, TElementEvent::Of<&TSelf::StartReleaseTaskReference>(this));
  }
}

// Task variables are typed TTask, so that scripts read the task's members through them.
PRegistrationBaseRecord TTaskInteractionsProcessItemXMLLoader::TaskType() {
  return FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTTask(TTask::StaticClass());
}

// With a Task expression any task can be given the time at run time; without one the enclosing
// task is used, in any of the three parts.
void TTaskInteractionsProcessItemXMLLoader::StartSuccessfulExecuteTime(TElementContext& Context) {
  const TSetExecuteTimeAttributes& A = FSetExecuteTimeAttributes;
  auto Task = GetValueProviderFromAttribute(Context, A.Task, bxObject, OptionalAttribute);
  auto Time = GetValueProviderFromAttribute(Context, A.Expression, bxExtended, RequiredAttribute);
  if (Task) {
    AddProcessItem(
        Context, A.Condition,
        New<TTaskSetSuccessfulExecuteTimeValueProviderProcessItem>(std::move(Task), std::move(Time)).Get());
    return;
  }
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit | cAfterInit | cExecute);
  AddProcessItem(Context, A.Condition,
                 New<TTaskSetSuccessfulExecuteTimeProcessItem>(Current, std::move(Time)).Get());
}

void TTaskInteractionsProcessItemXMLLoader::StartHint(TElementContext& Context) {
  const THintAttributes& A = FHintAttributes;
  auto Hint = GetValueProviderFromAttribute(Context, A.Expression, bxUnicodeString, RequiredAttribute);
  // The hint, like the description, is limited to Init and AfterInit.
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit | cAfterInit);
  AddProcessItem(Context, A.Condition, New<TTaskSetHintProcessItem>(Current, std::move(Hint)).Get());
}

void TTaskInteractionsProcessItemXMLLoader::StartKind(TElementContext& Context) {
  const TTaskKindAttributes& A = FTaskKindAttributes;
  // The kind is an Int32 expression and may only be set in the Init part.
  auto Kind = GetValueProviderFromAttribute(Context, A.Expression, bxInt32, RequiredAttribute);
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit);
  AddProcessItem(Context, A.Condition, New<TTaskSetKindProcessItem>(Current, std::move(Kind)).Get());
}

void TTaskInteractionsProcessItemXMLLoader::StartAssert(TElementContext& Context) {
  const TTaskAssertAttributes& A = FTaskAssertAttributes;
  // A failed assertion ends the running part: that is an exit, refused where none may stand.
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  CheckCommand(FlowControl, fcExit, SExitNotAllowed);
  auto Expression = GetValueProviderFromAttribute(Context, A.Expression, bxBoolean, RequiredAttribute);
  auto FailMessage =
      GetValueProviderFromAttribute(Context, A.FailMessage, bxUnicodeString, OptionalAttribute);
  TTask* Current = FProcessBlockControl->GetTaskForFase(cInit | cAfterInit | cExecute);
  // FailTarget is optional; its report target is read as an int32 and passed to the item together
  // with the block's reporter.
  const int32_t FailTarget = GetReportTargetFromAttribute(Context, A.FailTarget, OptionalAttribute);
  auto Item = New<TTaskAssertProcessItem>(Current, FlowControl, FProcessBlockControl->GetReporter(),
                                          FailTarget, std::move(Expression), std::move(FailMessage));
  AddProcessItem(Context, A.Condition, Item.Get());
}

void TTaskInteractionsProcessItemXMLLoader::StartIterate(TElementContext& Context) {
  // Data is one of the two FIterates entries, chosen by which Task.Iterate element started.
  const TIterate& I = *static_cast<const TIterate*>(Context.Data());
  // The variable and whatever the body declares belong to the element alone.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // The item reads its task from the expression on every run: without one there is nothing to iterate.
  auto Task = GetValueProviderFromAttribute(Context, *I.Task, bxObject, RequiredAttribute);
  // Declared after the private scope is entered, so the variable is visible only inside this
  // element.
  PPResultCache Variable = GetTempVariableFromAttribute(Context, *I.Variable, TaskType(), RequiredAttribute);
  auto Item = New<TBaseTaskIterateProcessItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(Task),
                                               Variable, I.Kind);
  IProcessItemList* Body = Item->InnerProcessItems();
  // The condition is compiled after the variable exists. One that names the variable can only be told
  // for each task the variable holds; any other decides whether the statement runs at all.
  const char16_t* Condition = nullptr;
  int32_t ConditionLength = 0;
  UnicodeString VariableName;
  // Example: with DependsOnTask="D", Condition="D.Done" names D and is evaluated per task;
  // Condition="Flag" or "X.D" does not name it and guards the whole statement.
  if (Context.AttributeValue(*I.Condition, Condition, ConditionLength, OptionalAttribute) == arOk &&
      Context.AttributeValue(*I.Variable, VariableName, RequiredAttribute) == arOk &&
      NamesIdentifier({Condition, std::size_t(ConditionLength)}, VariableName.view())) {
    Item->SetTaskCondition(
        GetValueProviderFromAttribute(Context, *I.Condition, bxBoolean, OptionalAttribute));
    // The statement itself then runs without a condition; the filtering happens per task inside
    // the item.
    AddProcessItem(Context, nullptr, Item.Get());
  } else {
    AddProcessItem(Context, *I.Condition, Item.Get());
  }
  // Child statements of the element now go into the item's body until EndIterate leaves this
  // scope.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

// Leaves the scopes in reverse order of StartIterate: the target first, then the private scope
// holding the variable.
void TTaskInteractionsProcessItemXMLLoader::EndIterate(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// No task part is checked here: the statement works only on the local named by ReleaseObj, with
// Free as an optional Boolean.
void TTaskInteractionsProcessItemXMLLoader::StartReleaseTaskReference(TElementContext& Context) {
  const TReleaseTaskReferenceAttributes& A = FReleaseTaskReferenceAttributes;
  PPResultCache ReleaseObj = GetLocalFromAttribute(Context, A.ReleaseObj, RequiredAttribute);
  auto Free = GetValueProviderFromAttribute(Context, A.Free, bxBoolean, OptionalAttribute);
  AddProcessItem(Context, A.Condition,
                 New<TTaskReleaseTaskReferenceProcessItem>(ReleaseObj, std::move(Free)).Get());
}

}  // namespace Vesk
