/*
 * Implements the load-time scope chain. Each getter on TScope asks its virtual Do operation once,
 * caches the answer in a field and flags it in FValidItems. The base Do operations forward to the
 * parent, or raise when there is none. Private-items scopes make their own identifier, temporaries
 * and task registers. Block scopes make a header register and, when finalized, report headers left
 * without an implementation. Task and library roots hand out a fresh item list per phase and store
 * it in the engine block once the phase is passed, while TBackupScope saves a run of bytes and
 * puts it back once.
 */
#include "Tarnic/Loaders/uclsXMLScriptingScopes.h"

#include <cstring>

#include "IdentReg/uclsDataClass.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/uclsFileSelectionManager.h"

namespace Vesk {

using namespace LoaderMessages;

// ---- TTempVariablesRegister -----------------------------------------------------------------------

TTempVariablesRegister::~TTempVariablesRegister() {
  // Gives slots back newest first, walking the chain that GetTemporaryVariable built through
  // RecTempNext.
  while (PLocalsSlotRecord Slot = FTempVariablesSlotTail) {
    FTempVariablesSlotTail = Slot->RecTempNext;
    FLocalsManager->ReleaseTempVariable(Slot);
  }
}

PPResultCache TTempVariablesRegister::GetTemporaryVariable() {
  // The new slot is pushed at the head of a singly linked chain kept inside the slots themselves,
  // so the register needs no storage of its own.
  PLocalsSlotRecord Slot = FLocalsManager->GetTempVariable();
  Slot->RecTempNext = FTempVariablesSlotTail;
  FTempVariablesSlotTail = Slot;
  return &Slot->RecResultCache;
}

// ---- THeaderRegister ------------------------------------------------------------------------------

THeaderRegister::~THeaderRegister() {
  // Only records still holding a scope own it; TBasicProcessBlockScope::FinalizeScope nulls the
  // ones it takes over, so nothing is freed twice.
  for (auto& R : FRecords) {
    delete R.RecScope;
    R.RecScope = nullptr;
  }
}

THeaderRegister::THeaderScopeRegisterDataRecord* THeaderRegister::Find(PRegistrationBaseRecord Qualifier,
                                                                       const UnicodeString& Identifier) {
  // Linear search where the qualifier is compared by pointer and the identifier
  // case-insensitively, so "Foo" and "foo" under one qualifier are the same key.
  for (auto& R : FRecords)
    if (R.RecQualifier == Qualifier && SameText(R.RecIdentifier, Identifier)) return &R;
  return nullptr;
}

THeaderRegister::THeaderScopeRegisterDataRecord& THeaderRegister::FindOrAdd(PRegistrationBaseRecord Qualifier,
                                                                            const UnicodeString& Identifier,
                                                                            bool& Existed) {
  if (auto* R = Find(Qualifier, Identifier)) {
    Existed = true;
    return *R;
  }
  Existed = false;
  // New records start without a scope, and the caller sets RecScope; push_back may reallocate, so
  // a reference returned earlier must not be kept across another add.
  FRecords.push_back({Qualifier, Identifier, nullptr});
  return FRecords.back();
}

// ---- TScope ---------------------------------------------------------------------------------------

TScope::~TScope() = default;

void TScope::RaiseCouldNotMake(const char16_t* Item) const {
  throw ETarnicLoaderEngine(SCouldNotMake, {UnicodeString(Item)});
}

// The caching getters: each item is asked of the Do operation once.
#define VESK_SCOPE_GETTER(Type, Name, Item, Field) \
  Type TScope::Name() {                            \
    if (!FValidItems.Contains(Item)) {             \
      Field = DoGet##Name();                       \
      FValidItems.Include(Item);                   \
    }                                              \
    return Field;                                  \
  }

// Written out rather than by the macro, because the list from Do is stored in the TComPtr field
// FProcessItemTarget and the cached answer is that field's pointer.
IProcessItemList* TScope::ProcessItemTarget() {
  if (!FValidItems.Contains(iiProcessItemTarget)) {
    IProcessItemList* Target = DoGetProcessItemTarget();
    FProcessItemTarget = TComPtr<IProcessItemList>(Target);
    FValidItems.Include(iiProcessItemTarget);
  }
  return FProcessItemTarget.Get();
}
// Each getter caches even a null answer; for example, the null locals manager of a TPropertyScope
// is returned again without asking Do.
VESK_SCOPE_GETTER(TIdentifierRegister*, IdentifierRegister, iiIdentifierRegister, FIdentifierRegister)
VESK_SCOPE_GETTER(TLocalsManager*, LocalsManager, iiLocalsManager, FLocalsManager)
VESK_SCOPE_GETTER(THeaderRegister*, HeaderRegister, iiHeaderRegister, FHeaderRegister)
VESK_SCOPE_GETTER(TTempVariablesRegister*, TempVariablesRegister, iiTempVariablesRegister,
                  FTempVariablesRegister)
VESK_SCOPE_GETTER(TTaskManager*, TaskManager, iiTaskManager, FTaskManager)
VESK_SCOPE_GETTER(TTaskRegister*, TaskRegister, iiTaskRegister, FTaskRegister)
VESK_SCOPE_GETTER(TTaskCategoryRegister*, TaskCategoryRegister, iiTaskCategoryRegister, FTaskCategoryRegister)
VESK_SCOPE_GETTER(int32_t, BlockNestingLevel, iiBlockNestingLevel, FBlockNestingLevel)
#undef VESK_SCOPE_GETTER

PPResultCache TScope::GetResultRC(PRegistrationBaseRecord& VT) {
  // Slot and type are cached together; FResultType is filled through the reference argument of
  // DoGetResultRC.
  if (!FValidItems.Contains(iiReturnRC)) {
    FResultRC = DoGetResultRC(FResultType);
    FValidItems.Include(iiReturnRC);
  }
  VT = FResultType;
  return FResultRC;
}

PPResultCache TScope::DoGetResultRC(PRegistrationBaseRecord& VT) {
  // Without a parent there is no enclosing function, so a null slot with a null type is the answer
  // rather than an error.
  if (FParent) return FParent->GetResultRC(VT);
  VT = nullptr;
  return nullptr;
}

// The root gives 0, each TProcessItemTargetScope adds one and each block scope restarts at 0, so
// an item inside two nested bodies of a routine sees 2.
int32_t TScope::DoGetBlockNestingLevel() { return FParent ? FParent->BlockNestingLevel() : 0; }

IProcessItemList* TScope::DoGetProcessItemTarget() {
  // Base Do operations forward to the parent; at the root of the chain an item the root does not
  // supply itself raises SCouldNotMake naming that item.
  if (!FParent) RaiseCouldNotMake(SItemProcessItemList);
  return FParent->ProcessItemTarget();
}

TIdentifierRegister* TScope::DoGetIdentifierRegister() {
  if (!FParent) RaiseCouldNotMake(SItemIdentifierRegister);
  return FParent->IdentifierRegister();
}

TLocalsManager* TScope::DoGetLocalsManager() {
  if (!FParent) RaiseCouldNotMake(SItemLocalsManager);
  return FParent->LocalsManager();
}

THeaderRegister* TScope::DoGetHeaderRegister() {
  if (!FParent) RaiseCouldNotMake(SItemHeaderRegister);
  return FParent->HeaderRegister();
}

TTempVariablesRegister* TScope::DoGetTempVariablesRegister() {
  if (!FParent) RaiseCouldNotMake(SItemTempVariablesRegister);
  return FParent->TempVariablesRegister();
}

TTaskManager* TScope::DoGetTaskManager() {
  if (!FParent) RaiseCouldNotMake(SItemTaskManager);
  return FParent->TaskManager();
}

TTaskRegister* TScope::DoGetTaskRegister() {
  if (!FParent) RaiseCouldNotMake(SItemTaskRegister);
  return FParent->TaskRegister();
}

TTaskCategoryRegister* TScope::DoGetTaskCategoryRegister() {
  if (!FParent) RaiseCouldNotMake(SItemTaskCategoryRegister);
  return FParent->TaskCategoryRegister();
}

bool TScope::GetHasVariablesToInit() { return LocalsManager()->HasVariablesToInit(); }

// Drops this scope's reference to the target list, but the flag stays set, so a later
// ProcessItemTarget returns null instead of asking Do again.
void TScope::ReleaseInterfaces() { FProcessItemTarget = nullptr; }

void TScope::AddVariableInitializations() {
  // Moves pending variable initializations from the locals manager into the current target list,
  // only when there are some.
  if (LocalsManager()->HasVariablesToInit()) LocalsManager()->TransferInitVariablePI(ProcessItemTarget());
}

PRegistrationBaseRecord TScope::NewParameter(const UnicodeString& Identifier,
                                             TProcessItemParameterKind ParameterKind, bool ReadOnly,
                                             PRegistrationBaseRecord TypeID, TBaseType VType,
                                             PUnitString UnitString, TProviderResults AllowedStatusses) {
  // The slot is made first; its result cache is the storage that the registered name points at.
  PLocalsSlotRecord Slot = LocalsManager()->AddParameter(ParameterKind, VType, UnitString, AllowedStatusses);
  TIdentifierRegister* R = IdentifierRegister();
  if (ReadOnly)
    return &R->AddReadOnlyLocal(Identifier, &Slot->RecResultCache, TypeID, nullptr, AllowedStatusses)
                ->RecBase;
  return &R->AddLocal(Identifier, &Slot->RecResultCache, TypeID, AllowedStatusses)->RecBase;
}

void TScope::AddResultLocal(PRegistrationBaseRecord TypeID) {
  FResultType = TypeID;
  PUnitString Unit = nullptr;
  // GetVType gives both the base type and its unit, and the slot needs both.
  FResultBaseType = IdentifierRegister()->GetVType(TypeID, Unit);
  FResultRC = &LocalsManager()->AddParameter(pkResult, FResultBaseType, Unit, {sOk})->RecResultCache;
  // Marked known here, so GetResultRC answers from this scope instead of asking the parents.
  FValidItems.Include(iiReturnRC);
  IdentifierRegister()->AddLocal(u"Result"_us, FResultRC, FResultType, {sOk});
}

PPResultCache TScope::NewVariable(const UnicodeString&, const TComPtr<ICodeElementServices>& InitialES,
                                  bool OptimizeInitial, PRegistrationBaseRecord TypeID,
                                  TProviderResults AllowedStatusses) {
  PUnitString Unit = nullptr;
  const TBaseType VType = IdentifierRegister()->GetVType(TypeID, Unit);
  return &LocalsManager()
              ->AddVariable(InitialES, OptimizeInitial, VType, Unit, AllowedStatusses)
              ->RecResultCache;
}

void TScope::AddProcedureForImplementation(TProcedureProcessBlockScope* Scope) {
  bool Existed = false;
  // Keyed by qualifier and implementation identifier, so a second header with the same key raises
  // SHeaderAlreadyExists; otherwise the new record takes ownership of the scope.
  auto& R = HeaderRegister()->FindOrAdd(Scope->Qualifier(), Scope->ImplementationIdentifier(), Existed);
  if (Existed)
    throw ETarnicLoaderEngine(SHeaderAlreadyExists,
                              {IdentifierRegister()->EncodeQualifiedIdentifier(
                                  Scope->Qualifier(), Scope->ImplementationIdentifier())});
  R.RecScope = Scope;
}

// ---- TProcessItemTargetScope ----------------------------------------------------------------------

TProcessItemTargetScope::TProcessItemTargetScope(TScope* Parent,
                                                 const TComPtr<IProcessItemList>& ProcessItemTarget)
    : TScope(Parent) {
  // The target is given, so it is flagged as known and never asked of the parent.
  FProcessItemTarget = ProcessItemTarget;
  FValidItems.Include(iiProcessItemTarget);
}

// One level deeper than the parent, e.g. a body directly inside a routine body gets 1.
int32_t TProcessItemTargetScope::DoGetBlockNestingLevel() { return TScope::DoGetBlockNestingLevel() + 1; }

void TProcessItemTargetScope::FinalizeScope() {
  // Tells the list that no more items come, before the base finalization runs.
  if (FProcessItemTarget) FProcessItemTarget->EndAddItems();
  TScope::FinalizeScope();
}

// ---- TPrivateItemsScope ---------------------------------------------------------------------------

TPrivateItemsScope::~TPrivateItemsScope() {
  // Temporaries go back to the locals manager before anything they were lent from can go.
  if (FScopePrivateItems.Contains(spiTempVariablesRegister)) delete FTempVariablesRegister;
  // A register inherited from the parent is cached in the same field, so the private set alone
  // decides whether this scope deletes it.
  if (FScopePrivateItems.Contains(spiIdentifierRegister)) delete FIdentifierRegister;
}

PPResultCache TPrivateItemsScope::DoGetResultRC(PRegistrationBaseRecord& VT) {
  // A private result boundary hides any enclosing function's result slot from everything inside
  // this scope.
  if (FScopePrivateItems.Contains(spiReturnRC)) {
    VT = nullptr;
    return nullptr;
  }
  return TScope::DoGetResultRC(VT);
}

TIdentifierRegister* TPrivateItemsScope::DoGetIdentifierRegister() {
  if (!FScopePrivateItems.Contains(spiIdentifierRegister)) return TScope::DoGetIdentifierRegister();
  // A parentless scope gets a register with no owner and no external register.
  if (!FParent) return New<TIdentifierRegister>(nullptr, TCodeParsingOptions{}).release();
  TIdentifierRegister* Owner = FParent->IdentifierRegister();
  auto R = New<TIdentifierRegister>(Owner, TCodeParsingOptions{});
  // The enclosing register is passed as owner and also attached as an external register of the new
  // one, under an empty name.
  R->AddExternalRegister(Owner, UnicodeString());
  return R.release();
}

TTempVariablesRegister* TPrivateItemsScope::DoGetTempVariablesRegister() {
  if (!FScopePrivateItems.Contains(spiTempVariablesRegister)) return TScope::DoGetTempVariablesRegister();
  // Temporaries are lent by this scope's locals manager, which may itself be inherited from an
  // ancestor.
  return New<TTempVariablesRegister>(LocalsManager()).release();
}

IScriptObjectManager* TPrivateItemsScope::ScriptObjectManager() const noexcept {
  // Walks outward to the nearest private-items scope that was given a manager; the dynamic_cast
  // skips scopes of other kinds.
  for (const TScope* S = this; S; S = S->Parent())
    if (auto* P = dynamic_cast<const TPrivateItemsScope*>(S); P && P->FScriptObjectManager)
      return P->FScriptObjectManager;
  return nullptr;
}

IScriptBlockLoadTarget* TPrivateItemsScope::ScriptBlockOf() const {
  const TScope* S = this;
  while (S->Parent()) S = S->Parent();
  // Only a chain ending in a script root yields a block; otherwise the answer is null.
  auto* Root = dynamic_cast<const TScriptRootScope*>(S);
  return Root ? Root->ScriptBlock() : nullptr;
}

TTaskRegister* TPrivateItemsScope::DoGetTaskRegister() {
  if (!FScopePrivateItems.Contains(spiTaskRegister)) return TScope::DoGetTaskRegister();
  IScriptObjectManager* M = ScriptObjectManager();
  if (!M) RaiseCouldNotMake(SItemTaskRegister);
  // The new register is linked to the enclosing task register when there is a parent; this scope
  // keeps ownership of it.
  FOwnedTaskRegister = M->CreateTaskRegister(TaskManager(), FParent ? FParent->TaskRegister() : nullptr);
  return FOwnedTaskRegister.get();
}

TTaskCategoryRegister* TPrivateItemsScope::DoGetTaskCategoryRegister() {
  if (!FScopePrivateItems.Contains(spiTaskCategoryRegister)) return TScope::DoGetTaskCategoryRegister();
  IScriptObjectManager* M = ScriptObjectManager();
  if (!M) RaiseCouldNotMake(SItemTaskCategoryRegister);
  FOwnedTaskCategoryRegister =
      M->CreateTaskCategoryRegister(FParent ? FParent->TaskCategoryRegister() : nullptr);
  return FOwnedTaskCategoryRegister.get();
}

void TPrivateItemsScope::FinalizeScope() {
  // Only a private register that was actually made here resolves its unbound tasks; a pointer
  // cached from the parent is left alone.
  if (FScopePrivateItems.Contains(spiTaskRegister) && FValidItems.Contains(iiTaskRegister) && FTaskRegister)
    FTaskRegister->ResolveUnboundTasks();
  if (FOwnedTaskCategoryRegister) {
    // Ownership passes to the block so the categories outlive the scope, and the cache is cleared
    // so no getter hands out the pointer from here afterwards; without a block the scope keeps
    // owning it.
    if (IScriptBlockLoadTarget* Block = ScriptBlockOf()) {
      Block->AddObjectToRelease(std::move(FOwnedTaskCategoryRegister));
      FValidItems.Exclude(iiTaskCategoryRegister);
      FTaskCategoryRegister = nullptr;
    }
  }
  TScope::FinalizeScope();
}

// ---- TBasicProcessBlockScope ----------------------------------------------------------------------

TBasicProcessBlockScope::~TBasicProcessBlockScope() { delete FHeaderRegister; }

// The new register is owned through FHeaderRegister and deleted by the destructor.
THeaderRegister* TBasicProcessBlockScope::DoGetHeaderRegister() { return New<THeaderRegister>().release(); }

void TBasicProcessBlockScope::FinalizeScope() {
  // Only a header register made in this scope is checked.
  if (FValidItems.Contains(iiHeaderRegister) && FHeaderRegister) {
    UnicodeString Missing;
    for (auto& R : FHeaderRegister->Records()) {
      // A record still holding a scope is a header without an implementation; its name is
      // collected, so leftovers A and B give "A, B".
      if (!R.RecScope) continue;
      if (!Missing.IsEmpty()) Missing += u", "_us;
      Missing += R.RecIdentifier;
      // The record is cleared first so THeaderRegister's destructor cannot delete the scope again,
      // and the unique_ptr frees it even when its FinalizeScope raises.
      std::unique_ptr<TProcedureProcessBlockScope> Scope(R.RecScope);
      R.RecScope = nullptr;
      Scope->FinalizeScope();
    }
    // Every leftover is finalized and freed before one error lists them all.
    if (!Missing.IsEmpty()) throw ETarnicLoaderEngine(SImplementationsMissing, {Missing});
  }
  TPrivateItemsScope::FinalizeScope();
}

// ---- TProcedureProcessBlockScope ------------------------------------------------------------------

TProcedureProcessBlockScope::TProcedureProcessBlockScope(TScope* Parent, TScopePrivateItems ScopePrivateItems,
                                                         TProcedureType ProcedureType)
    : TBasicProcessBlockScope(Parent, ScopePrivateItems),
      FProcessItemList(New<TProcedureBlockItemList>()),
      FProcedureType(ProcedureType) {
  // The procedure's own list is the target from the start and is never asked of the parent.
  FProcessItemTarget = TComPtr<IProcessItemList>(FProcessItemList.Get());
  FValidItems.Include(iiProcessItemTarget);
}

namespace {
TProcedureType ObjectMap(TProcedureType T) {
  // Plain procedures and functions become object methods; other types are kept.
  return T == ptProcedure ? ptObjectProcedure : T == ptFunction ? ptObjectFunction : T;
}
TProcedureType ClassMap(TProcedureType T) {
  return T == ptProcedure ? ptClassProcedure : T == ptFunction ? ptClassFunction : T;
}
TProcedureType VirtualMap(TProcedureType T) {
  switch (T) {
    case ptProcedure:
    case ptObjectProcedure: return ptVirtualObjectProcedure;
    case ptFunction:
    case ptObjectFunction: return ptVirtualObjectFunction;
    case ptClassProcedure: return ptVirtualClassProcedure;
    case ptClassFunction: return ptVirtualClassFunction;
    case ptConstructor: return ptVirtualConstructor;
    default: return T;
  }
}
}  // namespace

void TProcedureProcessBlockScope::SetQualifiedIdentifier(PRegistrationBaseRecord Qualifier,
                                                         const UnicodeString& Identifier,
                                                         TVirtualMethodSlot* VirtualMethodSlot) {
  FIdentifier = Identifier;
  FQualifier = Qualifier;
  FVirtualMethodSlot = VirtualMethodSlot;
  // A missing or namespace qualifier leaves a plain routine, with no Self parameter.
  if (!Qualifier || Qualifier->RecRegistrationType == qLibraryQualifier ||
      Qualifier->RecRegistrationType == qQualifier)
    return;
  switch (Qualifier->RecRegistrationType) {
    case ctqObjectType: FProcedureType = ObjectMap(FProcedureType); break;
    case cDataObjectTypeConst:
      FProcedureType = ObjectMap(FProcedureType);
      // Virtual mapping follows the object mapping, e.g. ptFunction with a slot becomes
      // ptObjectFunction and then ptVirtualObjectFunction; a ctqObjectType qualifier ignores the
      // slot.
      if (VirtualMethodSlot) FProcedureType = VirtualMap(FProcedureType);
      break;
    case ctqClassOfDataObjectType:
      FProcedureType = ClassMap(FProcedureType);
      if (VirtualMethodSlot) FProcedureType = VirtualMap(FProcedureType);
      break;
    default:
      throw EXmlLoader(SInvalidQualifiedIdentifier,
                       {IdentifierRegister()->EncodeQualifiedIdentifier(Qualifier, Identifier)});
  }
  // Self is a read-only input typed by the qualifier and becomes the register's self registration.
  PRegistrationBaseRecord Self = AddParameter(u"Self"_us, pkInput, true, Qualifier, {sOk});
  IdentifierRegister()->SetSelfRegistration(Self);
}

PRegistrationBaseRecord TProcedureProcessBlockScope::AddParameter(const UnicodeString& Identifier,
                                                                  TProcessItemParameterKind ParameterKind,
                                                                  bool ReadOnly,
                                                                  PRegistrationBaseRecord TypeID,
                                                                  TProviderResults AllowedStatusses) {
  PUnitString Unit = nullptr;
  const TBaseType VType = IdentifierRegister()->GetVType(TypeID, Unit);
  PRegistrationBaseRecord R =
      NewParameter(Identifier, ParameterKind, ReadOnly, TypeID, VType, Unit, AllowedStatusses);
  // The definition also goes into the procedure's list, with an empty type name when TypeID is
  // null.
  FProcessItemList->AddParameterDefinition(Identifier, TypeID ? TypeID->RecIdentifier : UnicodeString(),
                                           VType, ParameterKind);
  return R;
}

// ---- TTaskProcessBlockScope -----------------------------------------------------------------------

TTaskProcessBlockScope::TTaskProcessBlockScope(TScope* Parent, const UnicodeString& Identifier)
    : TBasicProcessBlockScope(Parent, AllScopePrivateItems),
      FTaskBlock(New<TTaskBlock>()),
      FIdentifier(Identifier) {}

IProcessItemList* TTaskProcessBlockScope::DoGetProcessItemTarget() {
  // A fresh list for the current phase, bound to the task block as its flow control; the getter
  // cache keeps it until SetTaskBlockFase clears the flag.
  FFaseProcessItemList = New<TOwnedProcessItemList>(static_cast<IProcessFlowControl*>(FTaskBlock.Get()));
  return FFaseProcessItemList.Get();
}

void TTaskProcessBlockScope::SetTaskBlockFase(TTaskBlockFase Value) {
  // Phases only move forward, and a passed phase must follow its own phase directly: tbsExecute to
  // tbsExecutePassed is allowed, but tbsInit to tbsExecutePassed raises, since 1 + 1 is not 6.
  if (Value <= FTaskBlockFase) throw ETarnicLoaderEngine(SInvalidTaskFase);
  const bool Passing = Value == tbsInitPassed || Value == tbsAfterInitPassed || Value == tbsExecutePassed ||
                       Value == tbsFinalizationPassed;
  if (Passing && Value != FTaskBlockFase + 1) throw ETarnicLoaderEngine(SInvalidTaskFase);
  // Leaving an open phase hands the current list to the task block's slot for that phase.
  if (FTaskBlockFase == tbsInit || FTaskBlockFase == tbsAfterInit || FTaskBlockFase == tbsExecute ||
      FTaskBlockFase == tbsFinalization)
    switch (FTaskBlockFase) {
      case tbsInit: FTaskBlock->SetInitProcessItemList(FFaseProcessItemList); break;
      case tbsAfterInit: FTaskBlock->SetAfterInitProcessItemList(FFaseProcessItemList); break;
      case tbsExecute: FTaskBlock->SetExecuteProcessItemList(FFaseProcessItemList); break;
      default: FTaskBlock->SetFinalizationProcessItemList(FFaseProcessItemList); break;
    }
  // Only a passed phase clears the target, so the next phase's first item makes a new list.
  if (Passing) {
    FProcessItemTarget = nullptr;
    FFaseProcessItemList = nullptr;
    FValidItems.Exclude(iiProcessItemTarget);
  }
  FTaskBlockFase = Value;
}

// ---- property scopes ------------------------------------------------------------------------------

void TPropertyScope::SetQualifiedIdentifier(PRegistrationBaseRecord Qualifier,
                                            const UnicodeString& Identifier, PRegistrationBaseRecord TypeID) {
  FQualifier = Qualifier;
  FIdentifier = Identifier;
  FTypeID = TypeID;
  // Without a qualifier the property keeps the default object property type.
  if (!Qualifier) return;
  switch (Qualifier->RecRegistrationType) {
    case qLibraryQualifier:
    case qQualifier: break;
    case ctqObjectType:
    case cDataObjectTypeConst: FPropertyType = ptObjectProperty; break;
    case ctqClassOfDataObjectType: FPropertyType = ptClassProperty; break;
    default:
      throw EXmlLoader(SInvalidQualifiedIdentifier,
                       {IdentifierRegister()->EncodeQualifiedIdentifier(Qualifier, Identifier)});
  }
}

TProcedureBlockItemList* TPropertyScope::NewGetterProcessItemList() {
  // Each call replaces the previous list; the getter and setter scopes call these from their
  // constructors.
  FGetterProcessItemList = New<TProcedureBlockItemList>();
  return FGetterProcessItemList.Get();
}

TProcedureBlockItemList* TPropertyScope::NewSetterProcessItemList() {
  FSetterProcessItemList = New<TProcedureBlockItemList>();
  return FSetterProcessItemList.Get();
}

TPropertyBaseItemScope::TPropertyBaseItemScope(TPropertyScope* Parent,
                                               TProcedureBlockItemList* ProcessItemList)
    : TPrivateItemsScope(Parent, {spiIdentifierRegister, spiTempVariablesRegister, spiReturnRC}),
      FProcessItemList(ProcessItemList) {
  // The accessor's list is the target from the start.
  FProcessItemTarget = TComPtr<IProcessItemList>(ProcessItemList);
  FValidItems.Include(iiProcessItemTarget);
}

PRegistrationBaseRecord TPropertyBaseItemScope::AddParameter(const UnicodeString& Identifier,
                                                             PRegistrationBaseRecord TypeID,
                                                             TProviderResults AllowedStatusses) {
  PUnitString Unit = nullptr;
  const TBaseType VType = IdentifierRegister()->GetVType(TypeID, Unit);
  PRegistrationBaseRecord R = NewParameter(Identifier, pkInput, true, TypeID, VType, Unit, AllowedStatusses);
  FProcessItemList->AddParameterDefinition(Identifier, TypeID ? TypeID->RecIdentifier : UnicodeString(),
                                           VType, pkInput);
  return R;
}

// ---- root scopes ----------------------------------------------------------------------------------

TScriptRootScope::TScriptRootScope(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                                   IScriptBlockLoadTarget* ScriptBlock)
    : TBasicProcessBlockScope(nullptr, AllScopePrivateItems), FScriptBlock(ScriptBlock) {
  // ScriptBlock must not be null; its manager is the one found by nested private-items scopes that
  // have none of their own.
  FScriptObjectManager = ScriptBlock->GetScriptObjectManager();
  FIdentifierRegister = IdentifierRegister.release();
  // Cached as known, so DoGetIdentifierRegister is never asked at the root; the private set makes
  // the destructor free this register.
  FValidItems.Include(iiIdentifierRegister);
}

TFileSelectionManager* TScriptRootScope::GetFileSelectionManager() {
  if (!FFileSelectionManager) {
    auto Manager = New<TFileSelectionManager>();
    TFileSelectionManager* Result = Manager.get();
    // The block takes ownership, and the scope keeps a raw pointer so later calls return the same
    // manager.
    FScriptBlock->AddObjectToRelease(std::move(Manager));
    FFileSelectionManager = Result;
  }
  return FFileSelectionManager;
}

// The outermost task manager and registers belong to the script block.
TTaskManager* TScriptRootScope::DoGetTaskManager() {
  // Null from the block means the file holds no tasks, which raises here.
  TTaskManager* M = FScriptBlock->GetTaskManager();
  if (!M) RaiseCouldNotMake(SItemTaskManager);
  return M;
}

TTaskRegister* TScriptRootScope::DoGetTaskRegister() {
  TTaskRegister* R = FScriptBlock->GetTaskRegister();
  if (!R) RaiseCouldNotMake(SItemTaskRegister);
  return R;
}

TTaskCategoryRegister* TScriptRootScope::DoGetTaskCategoryRegister() {
  TTaskCategoryRegister* R = FScriptBlock->GetTaskCategoryRegister();
  if (!R) RaiseCouldNotMake(SItemTaskCategoryRegister);
  return R;
}

TProgramRootScope::TProgramRootScope(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                                     IScriptBlockLoadTarget* ProgramBlock)
    : TScriptRootScope(std::move(IdentifierRegister), ProgramBlock) {
  // A program has a single body list, so its target is fixed for the whole load.
  FProcessItemTarget = TComPtr<IProcessItemList>(ProgramBlock->GetBodyItemList());
  FValidItems.Include(iiProcessItemTarget);
}

IProcessItemList* TLibraryRootScope::DoGetProcessItemTarget() {
  // A fresh list for each library part; DropTarget clears the cache so the next part gets a new
  // one.
  FFaseProcessItemList = New<TProgramBlockItemList>();
  return FFaseProcessItemList.Get();
}

void TLibraryRootScope::DropTarget() noexcept {
  FProcessItemTarget = nullptr;
  FFaseProcessItemList = nullptr;
  FValidItems.Exclude(iiProcessItemTarget);
}

void TLibraryRootScope::StoreList(bool Initialization) {
  if (Initialization) FScriptBlock->SetInitializationList(FFaseProcessItemList);
  else FScriptBlock->SetFinalizationList(FFaseProcessItemList);
  DropTarget();
}

void TLibraryRootScope::SetBlockFase(TLibraryBlockFase Value) {
  const TLibraryBlockFase Current = FBlockFase;
  bool Valid = true;
  switch (Value) {
    // Start is always accepted and discards any list made so far.
    case lbsStart: DropTarget(); break;
    case lbsAfterInitVariables: Valid = Current == lbsStart; break;
    // Initialization after variable initializations keeps the same list, so both land in one
    // initialization list.
    case lbsInitialization: Valid = Current == lbsStart || Current == lbsAfterInitVariables; break;
    case lbsInitializationPassed:
      Valid = Current == lbsInitialization;
      if (Valid) StoreList(true);
      break;
    case lbsFinalization:
      Valid = Current == lbsStart || Current == lbsInitializationPassed || Current == lbsAfterInitVariables;
      // When variable initializations were the last part, their list is stored as the
      // initialization list before finalization or the end.
      if (Valid && Current == lbsAfterInitVariables) StoreList(true);
      break;
    case lbsFinalizationPassed:
      Valid = Current == lbsFinalization;
      if (Valid) StoreList(false);
      break;
    case lbsLibraryEnded:
      Valid = Current == lbsStart || Current == lbsInitializationPassed || Current == lbsFinalizationPassed ||
              Current == lbsAfterInitVariables;
      if (Valid && Current == lbsAfterInitVariables) StoreList(true);
      break;
  }
  // Any other transition, such as Finalization straight after Initialization, raises.
  if (!Valid) throw ETarnicLoaderEngine(SInvalidLibraryFase);
  FBlockFase = Value;
}

void TLibraryRootScope::AddVariableInitializations() {
  // With nothing to initialize the phase stays; otherwise the initializations open the first list,
  // and the phase change raises unless the library is still at its start.
  if (!LocalsManager()->HasVariablesToInit()) return;
  TScope::AddVariableInitializations();
  SetBlockFase(lbsAfterInitVariables);
}

// ---- TBackupScope ---------------------------------------------------------------------------------

TBackupScope::TBackupScope(TScope* Parent, void* SourcePointer, int32_t Size,
                           TReleaseProcedure ReleaseProcedure, bool Clear)
    : TScope(Parent),
      FSize(Size),
      FDataP(Size <= int32_t(sizeof(FData)) ? FData : new unsigned char[std::size_t(Size)]),
      FReleaseProcedure(ReleaseProcedure),
      FSourcePointer(SourcePointer) {
  // Size bytes go to the inline 16-byte FData when they fit, else to a heap buffer, e.g. 24 bytes
  // allocate.
  std::memcpy(FDataP, SourcePointer, std::size_t(Size));
  // With Clear the source reads as zero while the element nests, and the old bytes come back at
  // Restore.
  if (Clear) std::memset(SourcePointer, 0, std::size_t(Size));
}

TBackupScope::~TBackupScope() { Restore(); }

void TBackupScope::Restore() noexcept {
  // Restore does its work once, whichever of FinalizeScope, CheckedRestore or the destructor comes
  // first.
  if (FRestored) return;
  FRestored = true;
  // The release procedure runs before the bytes are overwritten, so it still sees the value the
  // field holds now.
  if (FReleaseProcedure) FReleaseProcedure();
  std::memcpy(FSourcePointer, FDataP, std::size_t(FSize));
  // Only a heap buffer is freed; the inline array belongs to the object.
  if (FDataP != FData) delete[] FDataP;
  FDataP = nullptr;
  FReleaseProcedure = {};
}

void TBackupScope::CheckedRestore(void* TargetPointer, int32_t Size) {
  // A mismatched target or size raises and leaves the bytes unrestored until FinalizeScope or the
  // destructor.
  if (TargetPointer != FSourcePointer) throw ETarnicLoaderEngine(SInvalidRestoreTarget);
  if (Size != FSize) throw ETarnicLoaderEngine(SInvalidRestoreTargetSize);
  Restore();
}

}  // namespace Vesk
