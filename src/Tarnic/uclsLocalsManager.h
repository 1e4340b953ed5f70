// The locals of a block (a procedure or function body, the program, a library, a task block): their
// slots, the binding of a call's arguments into them, and the re-entrance that recursion needs.
//
// Expressions reach a local through the address of its slot's RecResultCache: a pointer to the cache
// that holds the local's value now. Changing that one pointer moves every bound expression to another
// cache at once; entry, nesting and task switching all work that way. A nested activation gives its
// variables and by-value parameters fresh pooled caches while the outer activation's caches wait aside.
//
// Slots, nested caches and task links come from paged record pools: calls and task switches allocate
// nothing from the general heap but the one pointer array of a nested call. One worker thread per run;
// nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CodeEval/uclsExpressionObjects.h"
#include "CodeEval/uintExpressionInterfaces.h"
#include "IdentReg/uintProcessItemInterfaces.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

enum TLocalKind : uint8_t { lcVariable, lcResult, lcInParameter, lcOutParameter, lcInOutParameter };

struct TLocalsSlotRecord;
using PLocalsSlotRecord = TLocalsSlotRecord*;
struct TLocalsSlotRecord {
  PResultCache RecResultCache;  // the cache that holds the value now; expressions hold this field's address
  PResultCache RecOnEnterRC;    // the cache prepared for a nested activation
  TLocalKind RecLocalKind;
  PLocalsSlotRecord RecNext;              // declaration order
  PLocalsSlotRecord RecNextInitVariable;  // pending initial-value assignments
  TComPtr<IProcessItem> RecAssignmentPI;  // the initial-value assignment, or null
  PLocalsSlotRecord RecTempNext;          // free temporaries
  PLocalsSlotRecord RecPreviousClear;     // the clear list, linked backwards
  TResultCache RecResultCacheData;        // the slot's own cache
};

struct TVariableCacheLinkRecord;
using PVariableCacheLinkRecord = TVariableCacheLinkRecord*;
struct TVariableCacheLinkRecord {
  TResultCache RecResultCache;  // a task's own copy of the variable
  PPResultCache RecTarget;      // the slot whose current cache it replaces
  PResultCache RecSaved;        // the cache it replaced
  PVariableCacheLinkRecord RecNext;
};

class TLocalsSlotRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TLocalsSlotRecordAllocater, TRecordAllocater)
  TLocalsSlotRecordAllocater();
  PLocalsSlotRecord NewSlot() { return static_cast<PLocalsSlotRecord>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

class TResultCacheAllocater : public TRecordAllocater {
  VESK_CLASS(TResultCacheAllocater, TRecordAllocater)
  TResultCacheAllocater();
  PResultCache NewCache() { return static_cast<PResultCache>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

class TVariableCacheLinkRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TVariableCacheLinkRecordAllocater, TRecordAllocater)
  TVariableCacheLinkRecordAllocater();
  PVariableCacheLinkRecord NewLink() { return static_cast<PVariableCacheLinkRecord>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

class TLocalsManager : public TInterfacedObject {
  VESK_CLASS(TLocalsManager, TInterfacedObject)

  // ---- the actions that bind a call's arguments when the block is entered ----
  class TBaseLocalInitAction : public TObject {
    VESK_CLASS(TBaseLocalInitAction, TObject)
    explicit TBaseLocalInitAction(PLocalsSlotRecord LocalsSlot) noexcept : FLocalsSlot(LocalsSlot) {}
    // First activation: writes through RecResultCache.
    virtual void Execute(const TCallingParameters& Parameters) {}
    // Nested activation: writes through RecOnEnterRC.
    virtual void ExecuteOnEnter(const TCallingParameters& Parameters) {}

    PLocalsSlotRecord FLocalsSlot;
    std::unique_ptr<TBaseLocalInitAction> FNext;
  };

  class TLocalInitActionSetResult : public TBaseLocalInitAction {
    VESK_CLASS(TLocalInitActionSetResult, TBaseLocalInitAction)
    using TBaseLocalInitAction::TBaseLocalInitAction;
    void Execute(const TCallingParameters& Parameters) override {
      FLocalsSlot->RecResultCache = *Parameters.RecResult;
    }
    void ExecuteOnEnter(const TCallingParameters& Parameters) override {
      FLocalsSlot->RecOnEnterRC = *Parameters.RecResult;
    }
  };

  class TBaseParameterLocalInitAction : public TBaseLocalInitAction {
    VESK_CLASS(TBaseParameterLocalInitAction, TBaseLocalInitAction)
    TBaseParameterLocalInitAction(PLocalsSlotRecord LocalsSlot, int32_t ParameterIndex) noexcept
        : TBaseLocalInitAction(LocalsSlot), FParameterIndex(ParameterIndex) {}
    int32_t FParameterIndex;
  };

  class TLocalInitActionSetRefParameter : public TBaseParameterLocalInitAction {
    VESK_CLASS(TLocalInitActionSetRefParameter, TBaseParameterLocalInitAction)
    using TBaseParameterLocalInitAction::TBaseParameterLocalInitAction;
    void Execute(const TCallingParameters& Parameters) override {
      FLocalsSlot->RecResultCache = *Parameters.RecByRefParameters[static_cast<std::size_t>(FParameterIndex)];
    }
    void ExecuteOnEnter(const TCallingParameters& Parameters) override {
      FLocalsSlot->RecOnEnterRC = *Parameters.RecByRefParameters[static_cast<std::size_t>(FParameterIndex)];
    }
  };

  class TBaseParameterByValueLocalInitAction : public TBaseParameterLocalInitAction {
    VESK_CLASS(TBaseParameterByValueLocalInitAction, TBaseParameterLocalInitAction)
    TBaseParameterByValueLocalInitAction(PLocalsSlotRecord LocalsSlot, int32_t ParameterIndex,
                                         TProviderResults AllowedStatusses) noexcept
        : TBaseParameterLocalInitAction(LocalsSlot, ParameterIndex), FAllowedStatusses(AllowedStatusses) {}
    // Raises EInvalidAssignment for a status the parameter does not allow (C unchanged); for an allowed
    // status without value leaves C without value and answers false; true when there is a value.
    bool CheckValueStatus(TProviderResult S, TResultCache& C) const;
    IValueProvider* Argument(const TCallingParameters& Parameters) const;

    TProviderResults FAllowedStatusses;
  };

  // Every kind without an action of its own: the argument's box as delivered, no status check.
  class TLocalInitActionSetByValueParameter : public TBaseParameterByValueLocalInitAction {
    VESK_CLASS(TLocalInitActionSetByValueParameter, TBaseParameterByValueLocalInitAction)
    using TBaseParameterByValueLocalInitAction::TBaseParameterByValueLocalInitAction;
    void Execute(const TCallingParameters& Parameters) override {
      Bind(Parameters, *FLocalsSlot->RecResultCache);
    }
    void ExecuteOnEnter(const TCallingParameters& Parameters) override {
      Bind(Parameters, *FLocalsSlot->RecOnEnterRC);
    }

   private:
    void Bind(const TCallingParameters& Parameters, TResultCache& C);
  };

  // Getter kind G, stored kind S (a character is stored as a one-character string); ValidateUnit: the
  // value's unit must expand like the declared one, and is replaced by it.
  template <TBaseType G, TBaseType S, bool ValidateUnit = false>
  class TTypedByValueLocalInitAction : public TBaseParameterByValueLocalInitAction {
   public:
    TTypedByValueLocalInitAction(PLocalsSlotRecord LocalsSlot, int32_t ParameterIndex,
                                 TProviderResults AllowedStatusses, PUnitString UnitString = nullptr) noexcept
        : TBaseParameterByValueLocalInitAction(LocalsSlot, ParameterIndex, AllowedStatusses),
          FUnitString(UnitString) {
      // Kept across the unit register's clean-up as long as the action lives.
      if constexpr (ValidateUnit) FUnits.Hold(UnitString);
    }
    void Execute(const TCallingParameters& Parameters) override {
      Bind(Parameters, *FLocalsSlot->RecResultCache);
    }
    void ExecuteOnEnter(const TCallingParameters& Parameters) override {
      Bind(Parameters, *FLocalsSlot->RecOnEnterRC);
    }

    PUnitString FUnitString;  // the declared unit (ValidateUnit only)

   private:
    Detail::TUnitHolder FUnits;
    void Bind(const TCallingParameters& Parameters, TResultCache& C);
  };

#define VESK_INIT_ACTION(Name, ...)                                                \
  class Name : public TTypedByValueLocalInitAction<__VA_ARGS__> {                  \
    VESK_CLASS(Name, TBaseParameterByValueLocalInitAction)                         \
    using TTypedByValueLocalInitAction<__VA_ARGS__>::TTypedByValueLocalInitAction; \
  };
  VESK_INIT_ACTION(TLocalInitActionSetByBooleanValueParameter, bxBoolean, bxBoolean)
  VESK_INIT_ACTION(TLocalInitActionSetByTTypedPointerValueParameter, bxPointer, bxPointer)
  VESK_INIT_ACTION(TLocalInitActionSetByUInt32ValueParameter, bxUInt32, bxUInt32)
  VESK_INIT_ACTION(TLocalInitActionSetByUInt64ValueParameter, bxUInt64, bxUInt64)
  VESK_INIT_ACTION(TLocalInitActionSetByInt32ValueParameter, bxInt32, bxInt32)
  VESK_INIT_ACTION(TLocalInitActionSetByInt64ValueParameter, bxInt64, bxInt64)
  VESK_INIT_ACTION(TLocalInitActionSetByCurrencyValueParameter, bxCurrency, bxCurrency)
  VESK_INIT_ACTION(TLocalInitActionSetByExtendedValueParameter, bxExtended, bxExtended)
  VESK_INIT_ACTION(TLocalInitActionSetByAnsiCharValueParameter, bxAnsiChar, bxAnsiString)
  VESK_INIT_ACTION(TLocalInitActionSetByWideCharValueParameter, bxWideChar, bxUnicodeString)
  VESK_INIT_ACTION(TLocalInitActionSetByAnsiStringValueParameter, bxAnsiString, bxAnsiString)
  VESK_INIT_ACTION(TLocalInitActionSetByUnicodeStringValueParameter, bxUnicodeString, bxUnicodeString)
  VESK_INIT_ACTION(TLocalInitActionSetByTObjectValueParameter, bxObject, bxObject)
  VESK_INIT_ACTION(TLocalInitActionSetByTClassValueParameter, bxClass, bxClass)
  VESK_INIT_ACTION(TLocalInitActionSetByIInterfaceValueParameter, bxInterface, bxInterface)
  VESK_INIT_ACTION(TLocalInitActionSetByTDataClassValueParameter, bxDataClass, bxDataClass)
  VESK_INIT_ACTION(TLocalInitActionSetByQuantityValueParameter, bxQuantity, bxQuantity)
  VESK_INIT_ACTION(TLocalInitActionSetByDecimalValueParameter, bxDecimal, bxDecimal)
  VESK_INIT_ACTION(TLocalInitActionSetByDecimalQuantityValueParameter, bxDecimalQuantity, bxDecimalQuantity)
  VESK_INIT_ACTION(TLocalInitActionSetByQuantityValidateUnitValueParameter, bxQuantity, bxQuantity, true)
  VESK_INIT_ACTION(TLocalInitActionSetByDecimalQuantityValidateUnitValueParameter, bxDecimalQuantity,
                   bxDecimalQuantity, true)
#undef VESK_INIT_ACTION

  TLocalsManager();
  ~TLocalsManager() override;

  // ---- load time ----
  // InitialValue null: a variable without initial value. RestrictedUnit: the declared unit of a
  // quantity variable, or null.
  PLocalsSlotRecord AddVariable(const TComPtr<ICodeElementServices>& InitialValue, bool Optimize,
                                TBaseType VType, PUnitString RestrictedUnit,
                                TProviderResults AcceptedResults);
  PLocalsSlotRecord AddParameter(TProcessItemParameterKind Kind, TBaseType VType, PUnitString UnitString,
                                 TProviderResults AllowedStatusses);
  // The most recently released temporary, else a new variable slot.
  PLocalsSlotRecord GetTempVariable();
  void ReleaseTempVariable(PLocalsSlotRecord Slot) noexcept;
  // Appends the pending initial-value assignments to List in declaration order.
  void TransferInitVariablePI(IProcessItemList* List);
  bool HasVariablesToInit() const noexcept { return FLocalsSlotInitVariableHead != nullptr; }

  // ---- run time ----
  // The first activation: binds the arguments, runs ProcessItem, clears the locals however it ends.
  void Execute(const TCallingParameters& Parameters, IProcessItem* ProcessItem);
  // A nested activation (FEntranceCount is not 0): fresh caches for variables and by-value
  // parameters; the outer activation's caches come back however it ends.
  void ExecuteReallocVariables(const TCallingParameters& Parameters, IProcessItem* ProcessItem);
  // Clears the current cache of every variable and by-value parameter.
  void DeallocateVariables() noexcept;
  // A task's own copies of the variables (every slot must be a variable), made current.
  PVariableCacheLinkRecord InitTaskVariables();
  void ReleaseTaskVariables(PVariableCacheLinkRecord Variables) noexcept;

  int32_t Count() const noexcept { return FCount; }
  int32_t EntranceCount() const noexcept { return FEntranceCount; }
  // The action that binds Slot, or null (for tests of the action chosen).
  const TBaseLocalInitAction* InitActionOf(PLocalsSlotRecord Slot) const noexcept;

 private:
  PLocalsSlotRecord AppendSlot(TLocalKind Kind, bool Clear);
  void AppendInitAction(std::unique_ptr<TBaseLocalInitAction> Action);
  std::unique_ptr<TBaseLocalInitAction> NewByValueAction(PLocalsSlotRecord Slot, TBaseType VType,
                                                         PUnitString UnitString,
                                                         TProviderResults AllowedStatusses);

  int32_t FCount = 0;
  std::unique_ptr<TBaseLocalInitAction> FInitActionHead;
  TBaseLocalInitAction* FInitActionTail = nullptr;
  PLocalsSlotRecord FLocalsSlotHead = nullptr;
  PLocalsSlotRecord FLocalsSlotTail = nullptr;
  PLocalsSlotRecord FLocalsSlotClearTail = nullptr;
  PLocalsSlotRecord FLocalsSlotInitVariableHead = nullptr;
  PLocalsSlotRecord FLocalsSlotInitVariableTail = nullptr;
  std::unique_ptr<TLocalsSlotRecordAllocater> FLocalsSlotRecordAllocater;
  PLocalsSlotRecord FTempVariablesSlotTail = nullptr;
  int32_t FByValueParameterIndex = 0;
  std::unique_ptr<TResultCacheAllocater> FResultCacheAllocater;
  std::unique_ptr<TVariableCacheLinkRecordAllocater> FVariableCacheLinkRecordAllocater;
  int32_t FEntranceCount = 0;
  int32_t FByRefParameterIndex = 0;
};

}  // namespace Vesk
