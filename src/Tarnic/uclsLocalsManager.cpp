/*
 * Builds the locals of one block at load time and swaps their value caches at run time. Load-time
 * calls grow a declaration-ordered chain of pooled slots, with side lists for clearing, pending
 * initial-value assignments and free temporaries, plus a chain of init actions in parameter order.
 * Execute runs that action chain to bind arguments into the current caches.
 * ExecuteReallocVariables binds into fresh pooled caches, points the slots at them and restores
 * the saved pointers when the body ends. Task variables use the same pointer swap through link
 * records, and each pool is given a callback that clears a record's cache.
 */
#include "Tarnic/uclsLocalsManager.h"

#include <new>

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/uclsOperatorClasses.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk {

namespace {

// Page size handed to all three record pools.
constexpr uint32_t cLocalsPageSize = 16384;

// Only variables and by-value parameters own what their cache holds; result and by-reference slots
// point at caches the caller supplies, so they are never cleared on leave nor given fresh caches
// when nesting.
inline bool ClearedOnLeave(TLocalKind Kind) noexcept { return Kind == lcVariable || Kind == lcInParameter; }

}  // namespace

// ---- pools ----------------------------------------------------------------------------------------

TLocalsSlotRecordAllocater::TLocalsSlotRecordAllocater()
    : TRecordAllocater(sizeof(TLocalsSlotRecord), cLocalsPageSize, alNativeSize, plGlobal,
                       {[](void*, void* Data, bool) {
                          // Clears the embedded cache before the slot's destructor runs, which
                          // also drops the RecAssignmentPI reference.
                          auto* Slot = static_cast<PLocalsSlotRecord>(Data);
                          ClearResultCache(Slot->RecResultCacheData);
                          Slot->~TLocalsSlotRecord();
                        },
                        nullptr}) {}

void TLocalsSlotRecordAllocater::InitRecord(void* Data) {
  // Placement-constructs a zeroed slot; pointing RecResultCache at its own embedded cache lets a
  // new slot hold values in place until an activation or a task redirects it.
  auto* Slot = ::new (Data) TLocalsSlotRecord{};
  Slot->RecResultCache = &Slot->RecResultCacheData;
}

TResultCacheAllocater::TResultCacheAllocater()
    : TRecordAllocater(
          sizeof(TResultCache), cLocalsPageSize, alNativeSize, plGlobal,
          {[](void*, void* Data, bool) { ClearResultCache(*static_cast<PResultCache>(Data)); }, nullptr}) {}

void TResultCacheAllocater::InitRecord(void* Data) { ::new (Data) TResultCache{}; }

TVariableCacheLinkRecordAllocater::TVariableCacheLinkRecordAllocater()
    : TRecordAllocater(sizeof(TVariableCacheLinkRecord), cLocalsPageSize, alNativeSize, plGlobal,
                       {[](void*, void* Data, bool) {
                          // Clears the task's private copy held inside the link.
                          ClearResultCache(static_cast<PVariableCacheLinkRecord>(Data)->RecResultCache);
                        },
                        nullptr}) {}

void TVariableCacheLinkRecordAllocater::InitRecord(void* Data) { ::new (Data) TVariableCacheLinkRecord{}; }

// ---- init actions ---------------------------------------------------------------------------------

bool TLocalsManager::TBaseParameterByValueLocalInitAction::CheckValueStatus(TProviderResult S,
                                                                            TResultCache& C) const {
  // A status outside the parameter's allowed set raises before C is touched.
  if (!FAllowedStatusses.Contains(S))
    throw CodeEval::EInvalidAssignment(CodeEval::SCouldNotRetrieveAValidValue, {FailureReason(S)});
  if (HasValue(S)) return true;
  // An allowed status without a value still replaces the old value, and the status is kept so
  // readers can tell why it is empty.
  ClearResultCache(C);
  C.RecValueStatus = S;
  return false;
}

IValueProvider* TLocalsManager::TBaseParameterByValueLocalInitAction::Argument(
    const TCallingParameters& Parameters) const {
  return Parameters.RecByValueParameters[static_cast<std::size_t>(FParameterIndex)].Get();
}

void TLocalsManager::TLocalInitActionSetByValueParameter::Bind(const TCallingParameters& Parameters,
                                                               TResultCache& C) {
  TBoxedValue V;
  const TProviderResult S = Argument(Parameters)->GetValue(V);
  // The old value goes even when the new status carries none, so a repeated call never sees the
  // previous argument.
  ClearResultCache(C);
  if (HasValue(S)) C.RecValue = V;  // the cache takes the box over
  C.RecValueStatus = S;
}

template <TBaseType G, TBaseType S, bool ValidateUnit>
void TLocalsManager::TTypedByValueLocalInitAction<G, S, ValidateUnit>::Bind(
    const TCallingParameters& Parameters, TResultCache& C) {
  TNative<G> V{};
  const TProviderResult R = Argument(Parameters)->GetValue(V);
  // When false, C already holds just the status.
  if (!CheckValueStatus(R, C)) return;
  // Runs before C is cleared, so if it raises, C keeps its earlier contents.
  if constexpr (ValidateUnit) AdoptCompatibleUnit(V.RecUnit, FUnitString);
  ClearResultCache(C);
  if constexpr (G == bxAnsiChar) C.RecValue.SetAnsiString(AnsiString(&V, 1));
  else if constexpr (G == bxWideChar) C.RecValue.SetUnicodeString(UnicodeString(&V, 1));
  else StoreInBox<S>(C.RecValue, V);
  C.RecValueStatus = R;
}

// ---- the manager ----------------------------------------------------------------------------------

TLocalsManager::TLocalsManager()
    : FLocalsSlotRecordAllocater(New<TLocalsSlotRecordAllocater>()),
      FResultCacheAllocater(New<TResultCacheAllocater>()) {}

TLocalsManager::~TLocalsManager() {
  // Actions first: they point at slots. The chain is unlinked iteratively.
  while (FInitActionHead) FInitActionHead = std::move(FInitActionHead->FNext);
}

// The clear list is linked backwards from its tail, so leaving clears from the last declared
// clearable slot to the first. FCount counts every slot, which ExecuteReallocVariables uses to
// size its save array.
PLocalsSlotRecord TLocalsManager::AppendSlot(TLocalKind Kind, bool Clear) {
  PLocalsSlotRecord Slot = FLocalsSlotRecordAllocater->NewSlot();
  Slot->RecLocalKind = Kind;
  if (FLocalsSlotTail) FLocalsSlotTail->RecNext = Slot;
  else FLocalsSlotHead = Slot;
  FLocalsSlotTail = Slot;
  if (Clear) {
    Slot->RecPreviousClear = FLocalsSlotClearTail;
    FLocalsSlotClearTail = Slot;
  }
  ++FCount;
  return Slot;
}

void TLocalsManager::AppendInitAction(std::unique_ptr<TBaseLocalInitAction> Action) {
  // The raw pointer is taken before the move empties Action; ownership stays with the FNext chain.
  TBaseLocalInitAction* A = Action.get();
  if (FInitActionTail) FInitActionTail->FNext = std::move(Action);
  else FInitActionHead = std::move(Action);
  FInitActionTail = A;
}

PLocalsSlotRecord TLocalsManager::AddVariable(const TComPtr<ICodeElementServices>& InitialValue,
                                              bool Optimize, TBaseType VType, PUnitString RestrictedUnit,
                                              TProviderResults AcceptedResults) {
  // Every variable is clearable; only one with an initial value joins the pending-assignment list.
  PLocalsSlotRecord Slot = AppendSlot(lcVariable, true);
  if (InitialValue) {
    const TUnitString Unit{RestrictedUnit};
    // The assignment gets the address of the slot's RecResultCache field, not the cache, so it
    // writes to whichever cache is current.
    TComPtr<TVariableAssignmentProcessItemObject> Assignment = New<TVariableAssignmentProcessItemObject>(
        &Slot->RecResultCache, InitialValue, VType, RestrictedUnit ? &Unit : nullptr, AcceptedResults);
    Slot->RecAssignmentPI = Assignment->GetProcessItem(Optimize);
    if (FLocalsSlotInitVariableTail) FLocalsSlotInitVariableTail->RecNextInitVariable = Slot;
    else FLocalsSlotInitVariableHead = Slot;
    FLocalsSlotInitVariableTail = Slot;
  }
  return Slot;
}

std::unique_ptr<TLocalsManager::TBaseLocalInitAction> TLocalsManager::NewByValueAction(
    PLocalsSlotRecord Slot, TBaseType VType, PUnitString UnitString, TProviderResults AllowedStatusses) {
  // Captured before AddParameter bumps the counter, so input parameters get 0, 1, 2... in order,
  // counted apart from by-reference ones.
  const int32_t Index = FByValueParameterIndex;
  auto Make = [&]<class A>(std::type_identity<A>) -> std::unique_ptr<TBaseLocalInitAction> {
    return New<A>(Slot, Index, AllowedStatusses);
  };
  switch (VType) {
    case bxBoolean: return Make(std::type_identity<TLocalInitActionSetByBooleanValueParameter>{});
    case bxPointer: return Make(std::type_identity<TLocalInitActionSetByTTypedPointerValueParameter>{});
    case bxUInt32: return Make(std::type_identity<TLocalInitActionSetByUInt32ValueParameter>{});
    case bxUInt64: return Make(std::type_identity<TLocalInitActionSetByUInt64ValueParameter>{});
    case bxInt32: return Make(std::type_identity<TLocalInitActionSetByInt32ValueParameter>{});
    case bxInt64: return Make(std::type_identity<TLocalInitActionSetByInt64ValueParameter>{});
    case bxCurrency: return Make(std::type_identity<TLocalInitActionSetByCurrencyValueParameter>{});
    case bxExtended: return Make(std::type_identity<TLocalInitActionSetByExtendedValueParameter>{});
    case bxAnsiChar: return Make(std::type_identity<TLocalInitActionSetByAnsiCharValueParameter>{});
    case bxWideChar: return Make(std::type_identity<TLocalInitActionSetByWideCharValueParameter>{});
    case bxAnsiString: return Make(std::type_identity<TLocalInitActionSetByAnsiStringValueParameter>{});
    case bxUnicodeString: return Make(std::type_identity<TLocalInitActionSetByUnicodeStringValueParameter>{});
    case bxObject: return Make(std::type_identity<TLocalInitActionSetByTObjectValueParameter>{});
    case bxClass: return Make(std::type_identity<TLocalInitActionSetByTClassValueParameter>{});
    case bxInterface: return Make(std::type_identity<TLocalInitActionSetByIInterfaceValueParameter>{});
    case bxDataClass: return Make(std::type_identity<TLocalInitActionSetByTDataClassValueParameter>{});
    case bxDecimal: return Make(std::type_identity<TLocalInitActionSetByDecimalValueParameter>{});
    // A quantity with a declared unit gets the validating action; without one the delivered unit
    // is kept.
    case bxQuantity:
      if (UnitString)
        return New<TLocalInitActionSetByQuantityValidateUnitValueParameter>(Slot, Index, AllowedStatusses,
                                                                            UnitString);
      return Make(std::type_identity<TLocalInitActionSetByQuantityValueParameter>{});
    case bxDecimalQuantity:
      if (UnitString)
        return New<TLocalInitActionSetByDecimalQuantityValidateUnitValueParameter>(
            Slot, Index, AllowedStatusses, UnitString);
      return Make(std::type_identity<TLocalInitActionSetByDecimalQuantityValueParameter>{});
    default: return Make(std::type_identity<TLocalInitActionSetByValueParameter>{});
  }
}

// Inputs index the by-value array while outputs and in-outs index the by-ref array. For example
// (in, out, in, inout) get by-value 0, by-ref 0, by-value 1, by-ref 1.
PLocalsSlotRecord TLocalsManager::AddParameter(TProcessItemParameterKind Kind, TBaseType VType,
                                               PUnitString UnitString, TProviderResults AllowedStatusses) {
  switch (Kind) {
    case pkResult: {
      // Not clearable: the slot points at the caller's result cache.
      PLocalsSlotRecord Slot = AppendSlot(lcResult, false);
      AppendInitAction(New<TLocalInitActionSetResult>(Slot));
      return Slot;
    }
    case pkInput: {
      PLocalsSlotRecord Slot = AppendSlot(lcInParameter, true);
      AppendInitAction(NewByValueAction(Slot, VType, UnitString, AllowedStatusses));
      ++FByValueParameterIndex;
      return Slot;
    }
    case pkOutput:
    case pkInputOutput: {
      PLocalsSlotRecord Slot = AppendSlot(Kind == pkOutput ? lcOutParameter : lcInOutParameter, false);
      AppendInitAction(New<TLocalInitActionSetRefParameter>(Slot, FByRefParameterIndex++));
      return Slot;
    }
  }
  // Reached only for a Kind outside the four handled values.
  throw EXmlProcessItem(TarnicMessages::SInvalidOperation);
}

PLocalsSlotRecord TLocalsManager::GetTempVariable() {
  // Free temporaries form a stack through RecTempNext. A reused slot stays on the declaration and
  // clear lists from when it was first made, so releasing never unlinks it.
  if (PLocalsSlotRecord Slot = FTempVariablesSlotTail) {
    FTempVariablesSlotTail = Slot->RecTempNext;
    Slot->RecTempNext = nullptr;
    return Slot;
  }
  return AppendSlot(lcVariable, true);
}

void TLocalsManager::ReleaseTempVariable(PLocalsSlotRecord Slot) noexcept {
  Slot->RecTempNext = FTempVariablesSlotTail;
  FTempVariablesSlotTail = Slot;
}

void TLocalsManager::TransferInitVariablePI(IProcessItemList* List) {
  // Empties the pending list as it goes, so a second call adds nothing.
  while (PLocalsSlotRecord Slot = FLocalsSlotInitVariableHead) {
    List->AddItem(Slot->RecAssignmentPI);
    FLocalsSlotInitVariableHead = Slot->RecNextInitVariable;
    Slot->RecNextInitVariable = nullptr;
  }
  FLocalsSlotInitVariableTail = nullptr;
}

const TLocalsManager::TBaseLocalInitAction* TLocalsManager::InitActionOf(
    PLocalsSlotRecord Slot) const noexcept {
  // Linear search over the action chain; one action per parameter, none for variables.
  for (const TBaseLocalInitAction* A = FInitActionHead.get(); A; A = A->FNext.get())
    if (A->FLocalsSlot == Slot) return A;
  return nullptr;
}

void TLocalsManager::Execute(const TCallingParameters& Parameters, IProcessItem* ProcessItem) {
  // Raised before binding, so EntranceCount is nonzero for the whole activation, including while
  // actions run.
  ++FEntranceCount;
  // The destructor runs on return and on any exception, including one raised by an action, so
  // partly bound locals are cleared as well.
  struct TLeave {
    TLocalsManager* FManager;
    ~TLeave() {
      --FManager->FEntranceCount;
      for (PLocalsSlotRecord Slot = FManager->FLocalsSlotClearTail; Slot; Slot = Slot->RecPreviousClear)
        ClearResultCache(*Slot->RecResultCache);
    }
  } Leave{this};
  for (TBaseLocalInitAction* A = FInitActionHead.get(); A; A = A->FNext.get()) A->Execute(Parameters);
  ProcessItem->Execute();
}

void TLocalsManager::ExecuteReallocVariables(const TCallingParameters& Parameters,
                                             IProcessItem* ProcessItem) {
  // One entry per slot, indexed in declaration order both here and in TLeave.
  std::vector<PResultCache> Saved(static_cast<std::size_t>(FCount));
  std::size_t I = 0;
  for (PLocalsSlotRecord Slot = FLocalsSlotHead; Slot; Slot = Slot->RecNext) {
    Saved[I++] = Slot->RecResultCache;
    // Result and by-ref slots get RecOnEnterRC from their actions instead.
    if (ClearedOnLeave(Slot->RecLocalKind)) Slot->RecOnEnterRC = FResultCacheAllocater->NewCache();
  }
  // Binding happens before any slot pointer changes, so an argument that reads an outer local
  // still reads the outer activation. For example, f(n-1) inside f evaluates n in the caller's
  // cache.
  try {
    for (TBaseLocalInitAction* A = FInitActionHead.get(); A; A = A->FNext.get())
      A->ExecuteOnEnter(Parameters);
  } catch (...) {
    // A refused argument: the outer activation goes on with its own values.
    for (PLocalsSlotRecord Slot = FLocalsSlotHead; Slot; Slot = Slot->RecNext)
      if (ClearedOnLeave(Slot->RecLocalKind))
        FResultCacheAllocater->Release(std::exchange(Slot->RecOnEnterRC, nullptr));
    throw;
  }
  // Every slot switches here, result and by-ref ones to the caller caches their actions set.
  for (PLocalsSlotRecord Slot = FLocalsSlotHead; Slot; Slot = Slot->RecNext)
    Slot->RecResultCache = Slot->RecOnEnterRC;
  // Raised only after the switch, so a failed bind leaves the counter unchanged.
  ++FEntranceCount;
  struct TLeave {
    TLocalsManager* FManager;
    std::vector<PResultCache>& FSaved;
    ~TLeave() {
      --FManager->FEntranceCount;
      std::size_t I = 0;
      for (PLocalsSlotRecord Slot = FManager->FLocalsSlotHead; Slot; Slot = Slot->RecNext) {
        if (ClearedOnLeave(Slot->RecLocalKind))
          FManager->FResultCacheAllocater->Release(Slot->RecResultCache);
        Slot->RecResultCache = FSaved[I++];
      }
    }
  } Leave{this, Saved};
  ProcessItem->Execute();
}

void TLocalsManager::DeallocateVariables() noexcept {
  // Walks every slot rather than the clear list; in a nested activation this clears the fresh
  // caches, not the saved outer ones.
  for (PLocalsSlotRecord Slot = FLocalsSlotHead; Slot; Slot = Slot->RecNext)
    if (ClearedOnLeave(Slot->RecLocalKind)) ClearResultCache(*Slot->RecResultCache);
}

PVariableCacheLinkRecord TLocalsManager::InitTaskVariables() {
  // Checked in full before any link is made, so a non-variable slot raises with no slot
  // redirected.
  for (PLocalsSlotRecord Slot = FLocalsSlotHead; Slot; Slot = Slot->RecNext)
    if (Slot->RecLocalKind != lcVariable) throw EXmlProcessItem(TarnicMessages::SNoVariable);
  if (!FVariableCacheLinkRecordAllocater)
    FVariableCacheLinkRecordAllocater = New<TVariableCacheLinkRecordAllocater>();
  PVariableCacheLinkRecord Head = nullptr;
  // Tail addresses the next RecNext to fill, so links come out in declaration order without
  // special-casing the first.
  PVariableCacheLinkRecord* Tail = &Head;
  for (PLocalsSlotRecord Slot = FLocalsSlotHead; Slot; Slot = Slot->RecNext) {
    PVariableCacheLinkRecord Link = FVariableCacheLinkRecordAllocater->NewLink();
    // The link records where to restore and what, then makes the task's copy current.
    Link->RecTarget = &Slot->RecResultCache;
    Link->RecSaved = Slot->RecResultCache;
    Slot->RecResultCache = &Link->RecResultCache;
    *Tail = Link;
    Tail = &Link->RecNext;
  }
  return Head;
}

void TLocalsManager::ReleaseTaskVariables(PVariableCacheLinkRecord Variables) noexcept {
  while (PVariableCacheLinkRecord Link = Variables) {
    // Read before Release, since the record goes back to the pool.
    Variables = Link->RecNext;
    // A chain still swapped in gives its slot back before its cache goes.
    if (*Link->RecTarget == &Link->RecResultCache) *Link->RecTarget = Link->RecSaved;
    FVariableCacheLinkRecordAllocater->Release(Link);
  }
}

}  // namespace Vesk
