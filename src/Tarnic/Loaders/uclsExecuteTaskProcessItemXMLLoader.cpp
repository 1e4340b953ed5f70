/*
 * Reads the ExecuteTasks and EnumerateTasks statements into process items. ExecuteTasks takes one
 * or more task and category entries in any order, then optional SelectionRules, then up to twelve
 * statement lists in the fixed order of cListElements. An optional SelectionSuspend may stand
 * between AfterInit and BeforeExecute. The handlers share FProcessItem, which StartExecuteTasks
 * sets and EndExecuteTasks restores: entry handlers add to it, list handlers make one of its lists
 * the target for the statements inside, and the suspend loader passes its item back through
 * AddSuspendItem. EnumerateTasks builds its own item but throws when no ExecuteTasks item is
 * current.
 */
#include "Tarnic/Loaders/uclsExecuteTaskProcessItemXMLLoader.h"

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderMessages;

using LoaderElements::NsScript;

namespace {

// The statement's lists in grammar order; the selection suspend stands between the two halves.
using TListGetter = TOwnedProcessItemList* (TExecuteTasksProcessItem::*)();
// One list element: its tag, the member that returns the list its statements go into, and whether
// the list runs per task and so may name the task with an Identifier attribute.
struct TListElement {
  const char16_t* Name;
  TListGetter List;
  bool PerTask;
};
// InitializeStates chains the elements in this order, and an element's index here also selects its
// Identifier handle in FTaskHandlerIdentifier.
constexpr TListElement cListElements[12] = {
    {u"BeforeInit", &TExecuteTasksProcessItem::BeforeInitProcessItems, false},
    {u"BeforeInitTask", &TExecuteTasksProcessItem::BeforeInitTaskProcessItems, true},
    {u"AfterInitTask", &TExecuteTasksProcessItem::AfterInitTaskProcessItems, true},
    {u"BeforeAfterInitTask", &TExecuteTasksProcessItem::BeforeAfterInitTaskProcessItems, true},
    {u"AfterAfterInitTask", &TExecuteTasksProcessItem::AfterAfterInitTaskProcessItems, true},
    {u"AfterInit", &TExecuteTasksProcessItem::AfterInitProcessItems, false},
    {u"BeforeExecute", &TExecuteTasksProcessItem::BeforeExecuteProcessItems, false},
    {u"BeforeExecuteTask", &TExecuteTasksProcessItem::BeforeExecuteTaskProcessItems, true},
    {u"AfterExecuteTask", &TExecuteTasksProcessItem::AfterExecuteTaskProcessItems, true},
    {u"BeforeFinalizationTask", &TExecuteTasksProcessItem::BeforeFinalizationTaskProcessItems, true},
    {u"AfterFinalizationTask", &TExecuteTasksProcessItem::AfterFinalizationTaskProcessItems, true},
    {u"AfterExecute", &TExecuteTasksProcessItem::AfterExecuteProcessItems, false},
};
// Index of BeforeExecute, so the suspend is placed after AfterInit at index 5 and before
// BeforeExecute.
constexpr int32_t cSelectionSuspendBefore = 6;

const TListElement& ListElement(TElementContext& Context) {
  // Data is the entry that InitializeStates passed as the transition's last argument.
  return *static_cast<const TListElement*>(Context.Data());
}

}  // namespace

void TExecuteTaskSuspendXMLLoader::AddSuspendItem(const TComPtr<IProcessItem>& ProcessItem,
                                                  PScriptStackInfoRecord) {
  // Forwards to the owning loader, which sets the item on the current ExecuteTasks item; the stack
  // info is not used.
  FOwner->AddSuspendItem(ProcessItem);
}

// The suspend loader is given this loader as its owner, which is how its suspend items reach
// AddSuspendItem.
TExecuteTaskProcessItemXMLLoader::TExecuteTaskProcessItemXMLLoader(
    TComPtr<IProcessingStateControl> ProcessingStateControl,
    TComPtr<ITaskSelectionControl> TaskSelectionControl)
    : FProcessingStateControl(ProcessingStateControl),
      FTaskSelectionControl(std::move(TaskSelectionControl)),
      FSuspendXMLLoader(New<TExecuteTaskSuspendXMLLoader>(std::move(ProcessingStateControl), this)) {}

TExecuteTaskProcessItemXMLLoader::~TExecuteTaskProcessItemXMLLoader() = default;

void TExecuteTaskProcessItemXMLLoader::SetProcessBlockControl(IProcessBlockControl* Value) {
  TAbstractProcessItemXMLLoader::SetProcessBlockControl(Value);
  // The suspend loader must use the same process block control as this loader.
  FSuspendXMLLoader->SetProcessBlockControl(Value);
}

void TExecuteTaskProcessItemXMLLoader::AddSuspendItem(const TComPtr<IProcessItem>& ProcessItem) {
  // Reached only from a SelectionSuspend, which the grammar allows only inside ExecuteTasks, so
  // FProcessItem is the open item.
  FProcessItem->SetSelectionSuspendProcessItem(ProcessItem);
}

void TExecuteTaskProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const UnicodeString Ns(NsScript);
  TXmlAttributeList L;
  // Starts a fresh attribute list in L and stores each attribute's handle in its field;
  // transitions declared after a call use that list.
  const auto Attributes = [&](std::initializer_list<std::pair<PXmlAttribute*, const char16_t*>> List) {
    H.InitAttributeList(L);
    for (auto& [Field, Name] : List) *Field = H.AddAttribute(L, UnicodeString(Name), {});
    H.FinalizeAttributeList(L);
  };

  Attributes({{&FCondition, u"Condition"},
              {&FExecutableTasksInSelectionOnly, u"ExecutableTasksInSelectionOnly"},
              {&FUnattended, u"Unattended"}});
  PXMLState To = Sub.RecExit, Inside = nullptr, InsideExit = nullptr;
  H.ElementTransition(Ns, u"ExecuteTasks"_us, L, Sub.RecEntry, To, Inside, InsideExit,
                      TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartExecuteTasks>(this),
                      TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::EndExecuteTasks>(this), {},
                      nullptr);

  // One or more entries in any order: each leads to the same state, from which another may follow.
  PXMLState Entries = H.CreateState();
  // Uses L as the last Attributes call left it, so each Entry call below is preceded by its own
  // Attributes call.
  const auto Entry = [&](const char16_t* Name, TElementEvent Start) {
    PXMLState Back = Entries, E = nullptr, X = nullptr;
    H.ElementTransition(Ns, UnicodeString(Name), L, Inside, Back, E, X, Start, {}, {opSingleIntermediate},
                        nullptr);
  };
  Attributes({{&FTaskAttributes.Identifier, u"Identifier"},
              {&FTaskAttributes.InstanceObject, u"InstanceObject"},
              {&FTaskAttributes.Condition, u"Condition"},
              {&FTaskAttributes.IgnoreFailure, u"IgnoreFailure"}});
  Entry(u"Task", TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartTask>(this));
  Attributes({{&FTaskCategoryAttributes.Identifier, u"Identifier"},
              {&FTaskCategoryAttributes.Condition, u"Condition"},
              {&FTaskCategoryAttributes.IgnoreFailure, u"IgnoreFailure"}});
  Entry(u"TaskCategory", TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartTaskCategory>(this));
  Attributes({{&FExcludeTaskAttributes.Identifier, u"Identifier"},
              {&FExcludeTaskAttributes.InstanceObject, u"InstanceObject"},
              {&FExcludeTaskAttributes.Condition, u"Condition"}});
  Entry(u"ExcludeTask", TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartExcludeTask>(this));
  Attributes({{&FExcludeTaskCategoryAttributes.Identifier, u"Identifier"},
              {&FExcludeTaskCategoryAttributes.Condition, u"Condition"}});
  Entry(u"ExcludeTaskCategory",
        TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartExcludeTaskCategory>(this));
  H.FreeMove(Entries, Inside);

  // Selection rules build nothing; an element that holds only PropagateSelection elements.
  Attributes({});
  PXMLState Rules = H.CreateState(), RulesInside = nullptr, RulesInsideExit = nullptr;
  // SelectionRules leads from Entries to Rules, and the free move below lets the element be
  // skipped. Inside it, PropagateSelection leads back to RulesInside, so it may repeat.
  H.ElementTransition(Ns, u"SelectionRules"_us, L, Entries, Rules, RulesInside, RulesInsideExit, {}, {},
                      {opSingleIntermediate}, nullptr);
  PXMLState Back = RulesInside, E = nullptr, X = nullptr;
  H.ElementTransition(Ns, u"PropagateSelection"_us, L, RulesInside, Back, E, X, {}, {},
                      {opSingleIntermediate}, nullptr);
  H.FreeMove(Entries, Rules);

  // The lists, each at most once and in this order, around the optional selection suspend.
  PXMLState Previous = Rules;
  // Each step from Previous to Next is one list element made optional by a free move; chaining the
  // states keeps the order and allows each list at most once. Example: skipping BeforeInit moves
  // freely from Rules to the next state, where BeforeInitTask may start.
  for (int32_t I = 0; I < int32_t(std::size(cListElements)); ++I) {
    // At index 6 an optional SelectionSuspend state is inserted into the chain, so the suspend can
    // only appear between AfterInit and BeforeExecute.
    if (I == cSelectionSuspendBefore) {
      PXMLState Next = H.CreateState();
      FSuspendXMLLoader->DeclareSuspendElement(H, u"SelectionSuspend"_us, Previous, Next, Sub);
      H.FreeMove(Previous, Next);
      Previous = Next;
    }
    const TListElement& E = cListElements[I];
    // Only per-task lists accept Identifier; its handle goes into the slot at the list's index,
    // where StartList finds it again.
    if (E.PerTask) Attributes({{&FTaskHandlerIdentifier[I], u"Identifier"}});
    else Attributes({});
    PXMLState Next = H.CreateState(), BodyEntry = nullptr, BodyExit = nullptr;
    // The entry's address is passed as the transition's data, so StartList and EndList know which
    // list they are handling.
    H.ElementTransition(Ns, UnicodeString(E.Name), L, Previous, Next, BodyEntry, BodyExit,
                        TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartList>(this),
                        TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::EndList>(this), {},
                        const_cast<TListElement*>(&E));
    H.SubStateTransition(BodyEntry, BodyExit, Sub, {sopOptional, sopRepeating});
    H.FreeMove(Previous, Next);
    Previous = Next;
  }
  // ExecuteTasks may close after any list, or after none.
  H.FreeMove(Previous, InsideExit);

  Attributes({{&FEnumerateCondition, u"Condition"}, {&FEnumerateIdentifier, u"Identifier"}});
  PXMLState EnumerateTo = Sub.RecExit, EnumerateEntry = nullptr, EnumerateExit = nullptr;
  // EnumerateTasks sits at the same sub-state level as ExecuteTasks and has its own statement
  // body.
  H.ElementTransition(Ns, u"EnumerateTasks"_us, L, Sub.RecEntry, EnumerateTo, EnumerateEntry, EnumerateExit,
                      TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::StartEnumerateTasks>(this),
                      TElementEvent::Of<&TExecuteTaskProcessItemXMLLoader::EndEnumerateTasks>(this), {},
                      nullptr);
  H.SubStateTransition(EnumerateEntry, EnumerateExit, Sub, {sopOptional, sopRepeating});
}

void TExecuteTaskProcessItemXMLLoader::StartExecuteTasks(TElementContext& Context) {
  // Both booleans are optional and are read before the backup scope is entered.
  auto InSelectionOnly =
      GetValueProviderFromAttribute(Context, FExecutableTasksInSelectionOnly, bxBoolean, OptionalAttribute);
  auto Unattended = GetValueProviderFromAttribute(Context, FUnattended, bxBoolean, OptionalAttribute);
  IProcessBlockControl* B = ProcessBlockControl();
  ITaskManager* Manager = B->GetTaskManager();
  // Saves FProcessItem for EndExecuteTasks, so once this element closes, any outer ExecuteTasks
  // item is current again.
  B->EnterBackupScope(&FProcessItem, int32_t(sizeof(FProcessItem)), {}, false);
  auto Item = New<TExecuteTasksProcessItem>(std::move(InSelectionOnly), std::move(Unattended),
                                            B->GetProcessFlowControl(), Manager, FProcessingStateControl,
                                            FTaskSelectionControl);
  FProcessItem = Item.Get();
  B->AddToRelease(TComPtr<IReleaseReferences>(static_cast<IReleaseReferences*>(Item.Get())));
  AddProcessItem(Context, FCondition, Item.Get());
  // The item itself is the target while its element is open; each list element then enters its own
  // target on top and leaves it at its end.
  B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(static_cast<IProcessItemList*>(Item.Get())));
}

void TExecuteTaskProcessItemXMLLoader::EndExecuteTasks(TElementContext&) {
  IProcessBlockControl* B = ProcessBlockControl();
  B->LeaveProcessItemTargetScope();
  B->LeaveBackupScope(&FProcessItem, int32_t(sizeof(FProcessItem)));
}

UnicodeString TExecuteTaskProcessItemXMLLoader::Identifier(TElementContext& Context,
                                                           PXmlAttribute Attribute) {
  UnicodeString Name;
  // Identifier is required on every entry element.
  Context.AttributeValue(Attribute, Name, RequiredAttribute);
  return Name;
}

void TExecuteTaskProcessItemXMLLoader::StartTask(TElementContext& Context) {
  const TEntryAttributes& A = FTaskAttributes;
  const UnicodeString Name = Identifier(Context, A.Identifier);
  auto Instance = GetValueProviderFromAttribute(Context, A.InstanceObject, bxObject, OptionalAttribute);
  auto Condition = GetValueProviderFromAttribute(Context, A.Condition, bxBoolean, OptionalAttribute);
  auto IgnoreFailure = GetValueProviderFromAttribute(Context, A.IgnoreFailure, bxBoolean, OptionalAttribute);
  // Instance, Condition and IgnoreFailure are all optional, and their providers are moved into the
  // item.
  FProcessItem->AddTask(ProcessBlockControl()->TaskReference(Name), std::move(Instance), std::move(Condition),
                        std::move(IgnoreFailure));
}

void TExecuteTaskProcessItemXMLLoader::StartTaskCategory(TElementContext& Context) {
  const TEntryAttributes& A = FTaskCategoryAttributes;
  const UnicodeString Name = Identifier(Context, A.Identifier);
  auto Condition = GetValueProviderFromAttribute(Context, A.Condition, bxBoolean, OptionalAttribute);
  auto IgnoreFailure = GetValueProviderFromAttribute(Context, A.IgnoreFailure, bxBoolean, OptionalAttribute);
  // Categories are looked up by name with GetTaskCategory, while tasks are resolved through
  // TaskReference.
  FProcessItem->AddCategory(ProcessBlockControl()->GetTaskCategory(Name), std::move(Condition),
                            std::move(IgnoreFailure));
}

void TExecuteTaskProcessItemXMLLoader::StartExcludeTask(TElementContext& Context) {
  const TEntryAttributes& A = FExcludeTaskAttributes;
  const UnicodeString Name = Identifier(Context, A.Identifier);
  auto Condition = GetValueProviderFromAttribute(Context, A.Condition, bxBoolean, OptionalAttribute);
  // ExcludeTask takes no IgnoreFailure attribute.
  auto Instance = GetValueProviderFromAttribute(Context, A.InstanceObject, bxObject, OptionalAttribute);
  FProcessItem->AddExcludeTask(ProcessBlockControl()->TaskReference(Name), std::move(Instance),
                               std::move(Condition));
}

void TExecuteTaskProcessItemXMLLoader::StartExcludeTaskCategory(TElementContext& Context) {
  const TEntryAttributes& A = FExcludeTaskCategoryAttributes;
  const UnicodeString Name = Identifier(Context, A.Identifier);
  auto Condition = GetValueProviderFromAttribute(Context, A.Condition, bxBoolean, OptionalAttribute);
  FProcessItem->AddExcludeCategory(ProcessBlockControl()->GetTaskCategory(Name), std::move(Condition));
}

void TExecuteTaskProcessItemXMLLoader::StartList(TElementContext& Context) {
  const TListElement& E = ListElement(Context);
  IProcessBlockControl* B = ProcessBlockControl();
  if (E.PerTask) {
    // Per-task lists get a private identifier register, so the task's name is visible only inside
    // this list; EndList leaves it.
    B->EnterPrivateItemsScope({spiIdentifierRegister});
    B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>((FProcessItem->*E.List)()));
    // The statements of the list see the task it runs for under this name.
    UnicodeString Name;
    // The handle is found by this entry's index, for example 2 for AfterInitTask, and the name is
    // bound to FProcessItem->Task() as a TTask constant.
    if (Context.AttributeValue(FTaskHandlerIdentifier[&E - cListElements], Name, OptionalAttribute) == arOk)
      B->GetIdentifierRegister()->AddConstant(
          Name, FProcessItem->Task(),
          B->GetStructuredTypeIdentifierRegistration()->GetTTask(TTask::StaticClass()));
    return;
  }
  B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>((FProcessItem->*E.List)()));
}

void TExecuteTaskProcessItemXMLLoader::EndList(TElementContext& Context) {
  IProcessBlockControl* B = ProcessBlockControl();
  B->LeaveProcessItemTargetScope();
  // The private scope is left only for per-task lists, mirroring StartList, and only after the
  // target scope.
  if (ListElement(Context).PerTask) B->LeavePrivateItemsScope(false);
}

// The loop variable is a read-only TTask of the element's own scope.
void TExecuteTaskProcessItemXMLLoader::StartEnumerateTasks(TElementContext& Context) {
  IProcessBlockControl* B = ProcessBlockControl();
  B->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // Throws when no ExecuteTasks item is current, for example for an EnumerateTasks outside every
  // ExecuteTasks list.
  if (!FProcessItem) throw EXmlLoader(SIterateTaskOutsideExecuteTasks);
  PPResultCache TaskInfo = GetTempVariableFromAttribute(
      Context, FEnumerateIdentifier,
      B->GetStructuredTypeIdentifierRegistration()->GetTTask(TTask::StaticClass()), RequiredAttribute);
  // The item is not kept in a field: its body list is taken first and becomes the target for the
  // element's statements.
  auto Item = New<TEnumerateTasksProcessItem>(B->GetProcessFlowControl(), B->GetTaskManager(), TaskInfo);
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, FEnumerateCondition, Item.Get());
  B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(Body));
}

void TExecuteTaskProcessItemXMLLoader::EndEnumerateTasks(TElementContext&) {
  IProcessBlockControl* B = ProcessBlockControl();
  // Scopes close in the reverse order of StartEnumerateTasks.
  B->LeaveProcessItemTargetScope();
  B->LeavePrivateItemsScope(false);
}

}  // namespace Vesk
