/*
 * Builds process items for the StateHandler, HandleStates, State and SetState elements and settles
 * every state name while the script loads. TStateRegister is a case-insensitive hash index from
 * state name to a record holding the state's execute list and whether a State element has
 * implemented it. Each StateHandler element creates a TStateHandlerManager chained to the
 * enclosing handler's manager. HandleStates and SetState look up the handler they address through
 * that chain. State and SetState fill the addressed register, and the end of HandleStates raises
 * if any registered name still has no State element.
 */
#include "Tarnic/Loaders/uclsStateManagementLoaders.h"

#include <new>

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

// ---- the register of a handler's states -----------------------------------------------------------

TStateRegister::TStateRegister()
    : TAbstractHashIndex(TRecordFinalizer::Destroying<TStateRegisterDataRecord>()) {}

// The string view of Name is the lookup parameter. Passing true to Find adds a record through
// InitializeData when the name is absent, so Data always ends up pointing at a record. The view
// only has to outlive this call, because InitializeData copies it into RecKey.
TStateRegisterDataRecord& TStateRegister::FindOrAdd(const UnicodeString& Name) {
  const std::u16string_view Key = Name.view();
  void* Data = nullptr;
  Find(&Key, Data, true);
  return *static_cast<TStateRegisterDataRecord*>(Data);
}

// Walks the records in the index's own order with FindFirst and FindNext and returns the first one
// whose RecIsImplemented is still false.
const TStateRegisterDataRecord* TStateRegister::FirstNotImplemented() {
  void* Data = nullptr;
  for (bool Found = FindFirst(Data); Found; Found = FindNext(Data))
    if (const auto* R = static_cast<const TStateRegisterDataRecord*>(Data); !R->RecIsImplemented) return R;
  return nullptr;
}

// Compare and both hash functions must agree on case folding. "Idle" and "IDLE" hash to the same
// value and then compare equal, so they share one record.
bool TStateRegister::Compare(const void* Parameter, const void* Data, uint32_t) {
  return SameText(static_cast<const TStateRegisterDataRecord*>(Data)->RecKey.view(),
                  *static_cast<const std::u16string_view*>(Parameter));
}

void TStateRegister::InitializeParams(TAbstractHashIndexParamsRecord& Params) {
  // The index reserves slots of this size, and InitializeData constructs a record in each new
  // slot.
  Params.RecDataRecordSize = sizeof(TStateRegisterDataRecord);
}

// Hashes a stored record's key when the index needs it again. The result must equal
// DetermineParameterHashValue for the same text, or a stored name could not be found.
uint32_t TStateRegister::DetermineHashValue(const void* Data) {
  return CaseInsensitiveStringHash(static_cast<const TStateRegisterDataRecord*>(Data)->RecKey.view());
}

uint32_t TStateRegister::DetermineParameterHashValue(const void* Parameter) {
  return CaseInsensitiveStringHash(*static_cast<const std::u16string_view*>(Parameter));
}

// Placement-constructs the record in the slot the index reserved, with a copy of the key. The
// other fields start at their defaults: no list, not implemented. The Destroying finalizer given
// in the constructor runs the destructor.
void TStateRegister::InitializeData(void* Data, const void* Parameter, uint32_t) {
  const auto& Key = *static_cast<const std::u16string_view*>(Parameter);
  new (Data) TStateRegisterDataRecord{UnicodeString(Key.data(), Key.size())};
}

// ---- the manager of a handler being loaded --------------------------------------------------------

TStateHandlerManager::TStateHandlerManager(TStateHandlerManager* Parent, const UnicodeString& Name,
                                           TStateHandlerProcessItem* ProcessItem,
                                           const UnicodeString& InitialStateName)
    : FParent(Parent), FName(Name), FProcessItem(ProcessItem) {
  // The initial state gets the handler item's initial list but stays unimplemented. A State
  // element of that name is still required, or CheckStateImplementations raises.
  FStateRegister.FindOrAdd(InitialStateName).RecExecuteList = ProcessItem->InitialStateExecuteList();
}

TStateHandlerManager* TStateHandlerManager::GetHandlerManager(const UnicodeString& Name) {
  // Searches this manager first, then each enclosing one, so when nested handlers share a name the
  // innermost one is returned. Names compare without regard to case.
  for (TStateHandlerManager* M = this; M; M = M->FParent)
    if (SameText(M->FName.view(), Name.view())) return M;
  throw EStateManagement(SStateHandlerNotFound, {Name});
}

void TStateHandlerManager::CheckStateImplementations() {
  // StartState raises on a duplicate, so the count grows once per distinct implemented state, and
  // equal counts mean every registered name is implemented. Example: SetState names "B" and only
  // State "A" exists, so the count is 1 against 2 and the search below names "B".
  if (FImplementedStateCount == FStateRegister.Count()) return;
  if (const TStateRegisterDataRecord* R = FStateRegister.FirstNotImplemented())
    throw EStateManagement(SStateNotImplemented, {R->RecKey});
}

// ---- the loader -----------------------------------------------------------------------------------

TStateHandlerXMLLoader::~TStateHandlerXMLLoader() = default;

// Declares the grammar. StateHandler is a body statement. HandleStates runs from the processing
// entry state to its exit, with an inner state where one or more State elements repeat. Each
// State's body takes statements of the processing sub-state. SetState is an empty statement.
void TStateHandlerXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  auto& SH = FStateHandlerAttributes;
  BodyStatement(H, u"StateHandler",
                Attributes(H, std::pair{u"Condition", &SH.Condition}, std::pair{u"Name", &SH.Name},
                           std::pair{u"InitialState", &SH.InitialState}),
                Sub, TElementEvent::Of<&TStateHandlerXMLLoader::StartStateHandler>(this),
                TElementEvent::Of<&TStateHandlerXMLLoader::EndStateHandler>(this), nullptr,
                NsStateManagement);

  // HandleStates holds one or more State elements, each a body of statements.
  auto& HS = FHandleStatesAttributes;
  TXmlAttributeList L =
      Attributes(H, std::pair{u"Condition", &HS.Condition}, std::pair{u"Handler", &HS.Handler});
  PXMLState To = Sub.RecExit, States = nullptr, StatesExit = nullptr;
  H.ElementTransition(NsStateManagement, u"HandleStates"_us, L, Sub.RecEntry, To, States, StatesExit,
                      TElementEvent::Of<&TStateHandlerXMLLoader::StartHandleStates>(this),
                      TElementEvent::Of<&TStateHandlerXMLLoader::EndHandleStates>(this), {}, nullptr);
  L = Attributes(H, std::pair{u"Name", &FStateAttributes.Name});
  PXMLState Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsStateManagement, u"State"_us, L, States, StatesExit, Entry, Exit,
                      TElementEvent::Of<&TStateHandlerXMLLoader::StartState>(this),
                      TElementEvent::Of<&TStateHandlerXMLLoader::EndState>(this),
                      {opRepeating, opSingleIntermediate}, nullptr);
  // The State body loops on its own entry state with the processing sub-state, marked optional, so
  // a State element may be empty.
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});

  auto& SS = FSetStateAttributes;
  EmptyStatement(H, u"SetState",
                 Attributes(H, std::pair{u"Condition", &SS.Condition}, std::pair{u"Handler", &SS.Handler},
                            std::pair{u"Name", &SS.Name}),
                 Sub, TElementEvent::Of<&TStateHandlerXMLLoader::StartSetState>(this), nullptr,
                 NsStateManagement);
}

void TStateHandlerXMLLoader::FreeStateHandlerManager() {
  delete FStateHandlerManager;
  FStateHandlerManager = nullptr;
}

TStateHandlerManager* TStateHandlerXMLLoader::AddressedManager(TElementContext& Context,
                                                               PXmlAttribute Handler,
                                                               const char16_t* ElementName) {
  // HandleStates and SetState only make sense inside a StateHandler. Outside one the field is
  // null, so this raises and names the element.
  if (!FStateHandlerManager) throw EStateManagement(SOutsideStateHandler, {UnicodeString(ElementName)});
  UnicodeString Name;
  // When there is no usable Handler attribute (any result other than arOk), the element addresses
  // the innermost handler.
  if (Context.AttributeValue(Handler, Name, OptionalAttribute) != arOk) return FStateHandlerManager;
  return FStateHandlerManager->GetHandlerManager(Name);
}

void TStateHandlerXMLLoader::StartStateHandler(TElementContext& Context) {
  const auto& A = FStateHandlerAttributes;
  // The backup scope is entered before the field is overwritten, so it saves the enclosing
  // handler's manager. The release procedure registered here frees the manager this element
  // creates.
  FProcessBlockControl->EnterBackupScope(
      &FStateHandlerManager, sizeof FStateHandlerManager,
      TReleaseProcedure::Of<&TStateHandlerXMLLoader::FreeStateHandlerManager>(this), false);
  UnicodeString Name, InitialState;
  Context.AttributeValue(A.Name, Name, OptionalAttribute);
  Context.AttributeValue(A.InitialState, InitialState, RequiredAttribute);
  const PPResultCache Current = FProcessBlockControl->GetTemporaryVariable();
  auto Item = New<TStateHandlerProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Current);
  IProcessItemList* Body = Item->InnerProcessItems();
  // The item goes into the enclosing target list before the target scope switches to Body. The
  // handler therefore sits in the outer list, and its nested statements go into its own list.
  AddProcessItem(Context, A.Condition, Item.Get());
  // The previous field value becomes the parent. release() hands the manager to the raw field,
  // whose backup scope is responsible for it from here on.
  FStateHandlerManager =
      New<TStateHandlerManager>(FStateHandlerManager, Name, Item.Get(), InitialState).release();
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TStateHandlerXMLLoader::EndStateHandler(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  // Undoes StartStateHandler in reverse order: the target scope first, then the backup scope,
  // which puts the enclosing manager back.
  FProcessBlockControl->LeaveBackupScope(&FStateHandlerManager, sizeof FStateHandlerManager);
}

void TStateHandlerXMLLoader::StartHandleStates(TElementContext& Context) {
  const auto& A = FHandleStatesAttributes;
  TStateHandlerManager* Manager = AddressedManager(Context, A.Handler, u"HandleStates");
  TStateHandlerProcessItem* Handler = Manager->ProcessItem();
  // A handler's item gives up its items only once, so a second HandleStates addressing the same
  // handler raises.
  if (Handler->OwnershipTransfered()) throw Exception(UnicodeString(LoaderMessages::SInvalidOperation));
  FProcessBlockControl->EnterBackupScope(&FHandleStatesStateHandlerManager,
                                         sizeof FHandleStatesStateHandlerManager, {}, false);
  FHandleStatesStateHandlerManager = Manager;
  auto Item = New<THandleStatesProcessItem>(Handler->TransferItemOwnership(), Handler->StateExecuteListRC());
  AddProcessItem(Context, A.Condition, Item.Get());
}

void TStateHandlerXMLLoader::EndHandleStates(TElementContext&) {
  // Read before LeaveBackupScope, because leaving restores the outer value into the field.
  TStateHandlerManager* Manager = FHandleStatesStateHandlerManager;
  FProcessBlockControl->LeaveBackupScope(&FHandleStatesStateHandlerManager,
                                         sizeof FHandleStatesStateHandlerManager);
  // The check runs at the end, so states that SetState elements inside the State bodies referenced
  // before their State element appeared are included.
  Manager->CheckStateImplementations();
}

void TStateHandlerXMLLoader::StartState(TElementContext& Context) {
  UnicodeString Name;
  Context.AttributeValue(FStateAttributes.Name, Name, RequiredAttribute);
  TStateHandlerManager* Manager = FHandleStatesStateHandlerManager;
  TStateRegisterDataRecord& State = Manager->StateRegister().FindOrAdd(Name);
  if (State.RecIsImplemented) throw EStateManagement(SStateAlreadyImplemented, {Name});
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  // A list created earlier, by a SetState or by the constructor for the initial state, is
  // re-parented to the current flow control. Otherwise a new list is made.
  if (State.RecExecuteList) State.RecExecuteList->SetParentFlowControl(FlowControl);
  else State.RecExecuteList = Manager->ProcessItem()->NewExecuteList(FlowControl);
  State.RecIsImplemented = true;
  Manager->StateImplemented();
  // Statements inside this State go into the state's execute list until EndState leaves the scope.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(State.RecExecuteList));
}

void TStateHandlerXMLLoader::EndState(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

void TStateHandlerXMLLoader::StartSetState(TElementContext& Context) {
  const auto& A = FSetStateAttributes;
  TStateHandlerManager* Manager = AddressedManager(Context, A.Handler, u"SetState");
  UnicodeString Name;
  Context.AttributeValue(A.Name, Name, RequiredAttribute);
  TStateRegisterDataRecord& State = Manager->StateRegister().FindOrAdd(Name);
  // SetState may name a state before its State element. The list is created now with the current
  // flow control, and StartState later re-parents it.
  if (!State.RecExecuteList)
    State.RecExecuteList =
        Manager->ProcessItem()->NewExecuteList(FProcessBlockControl->GetProcessFlowControl());
  // The item takes the handler's shared state list and the target state's list.
  auto Item = New<TSetStateProcessItem>(Manager->ProcessItem()->StateExecuteListRC(), State.RecExecuteList);
  AddProcessItem(Context, A.Condition, Item.Get());
}

}  // namespace Vesk
