// The process items of the script engine's core: the bases of every statement, item lists with their
// flow states, blocks, flow-control statements, loops, exception handling, Choose and Case.
//
// A statement is an IProcessItem whose one operation Execute runs it. Statements stand in item lists;
// a flow command (Break, Exit, Continue, Retry, re-raise) marks the list it stands in, which passes it
// to its parent flow control, and so on outwards until a construct absorbs it: loops absorb Break,
// Continue and Retry, breakable blocks Break and Continue, handler parts of a TryExcept everything,
// program and procedure bodies end on Exit. A list stops after the running statement returns once its
// state is no longer ekNormal.
//
// In C++: flow-control references are plain IProcessFlowControl pointers (weak by contract, never
// counted); the inner list of a block statement is held by the statement's only counted reference,
// so it lives exactly as long as its statement. The conditional and the mapping views are small
// companion objects that forward their reference counts to the statement.
//
// Everything here runs on the one worker thread of a run; nothing is locked.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uintProcessItemInterfaces.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsRunBudget.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// Raises EXmlProcessItem "%s: error acquiring %s" with the class name of ProcessItem and Name, the
// attribute whose value could not be obtained.
[[noreturn]] void RaiseAcquireError(const TObject* ProcessItem, std::u16string_view Name);
// The same for a value that Provider, asked for a Wanted value, delivered with Result: when the value
// could not be converted, the message also names the value's type and the type wanted; when an operator
// had no routine for its operands' value types, it names the operator and those types.
[[noreturn]] void RaiseAcquireError(const TObject* ProcessItem, std::u16string_view Name,
                                    IValueProvider& Provider, TBaseType Wanted, TProviderResult Result);

// The value type an attribute is read as, for the message of a value that could not be converted.
template <class T>
constexpr TBaseType AcquiredType() noexcept {
  if constexpr (std::is_same_v<T, bool>) return bxBoolean;
  else if constexpr (std::is_same_v<T, uint32_t>) return bxUInt32;
  else if constexpr (std::is_same_v<T, uint64_t>) return bxUInt64;
  else if constexpr (std::is_same_v<T, int32_t>) return bxInt32;
  else if constexpr (std::is_same_v<T, int64_t>) return bxInt64;
  else if constexpr (std::is_same_v<T, double>) return bxExtended;
  else if constexpr (std::is_same_v<T, char16_t>) return bxWideChar;
  else if constexpr (std::is_same_v<T, UnicodeString>) return bxUnicodeString;
  else if constexpr (std::is_same_v<T, TObject*>) return bxObject;
  else if constexpr (std::is_same_v<T, TDecimalQuantity>) return bxDecimalQuantity;
  else if constexpr (std::is_same_v<T, TDecimal>) return bxDecimal;
  else if constexpr (std::is_same_v<T, TQuantity>) return bxQuantity;
  else return bxVariant;
}

// Reads the value of the attribute Name from Provider, raising the acquire error when it cannot be had
// (naming the value's type and the one wanted where it could not be converted).
template <class T>
void AcquireValue(const TObject* ProcessItem, std::u16string_view Name, IValueProvider& Provider, T& Value) {
  const TProviderResult r = Provider.GetValue(Value);
  if (r == sOk) return;
  RaiseAcquireError(ProcessItem, Name, Provider, AcquiredType<T>(), r);
}

// Raises the instance error of ProcessItem ("%s: instance is not assigned", ESelfReference) for an object
// that a script handed over after it was freed (or a pointer that never was an object); nil and live
// objects pass. The pointer is never read.
void CheckLiveObject(const TObject* ProcessItem, const TObject* Object);

// The object that the attribute Name of ProcessItem names, through the live check: a value that cannot
// be had is the acquire error of Name, a freed object the instance error. Nil stays nil. Every statement
// that reads an object out of a value reads it here, so that none ever dereferences a freed one.
TObject* AcquireObject(const TObject* ProcessItem, std::u16string_view Name, IValueProvider& Provider);

// The same for an object of class T: nil and a live object of another class are the acquire error.
template <class T>
T& AcquireObjectOf(const TObject* ProcessItem, std::u16string_view Name, IValueProvider& Provider) {
  T* Object = CheckedObjectCast<T>(AcquireObject(ProcessItem, Name, Provider));
  if (!Object) RaiseAcquireError(ProcessItem, Name);
  return *Object;
}

// The flow state a list records for a command.
inline constexpr TExecuteKind cFlowControlExecuteKind[] = {ekBreak, ekBreakExit, ekBreakContinue,
                                                           ekBreakRetry, exReRaiseException};

// The flow control of the handler parts of a TryExcept.
class IProcessFlowControlExcept : public IProcessFlowControl {
  VESK_INTERFACE(IProcessFlowControlExcept, "{2C7E4A90-13B5-4D8F-A6E2-9B0F51C3D7A8}")
};

// ---- bases ----------------------------------------------------------------------------------------

class TBaseProcessItem : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TBaseProcessItem, TInterfacedObject)
  void Execute() override { InternalExecute(); }

 protected:
  virtual void InternalExecute() = 0;
};

namespace Detail {
// A second IProcessItem of an object, without an identity of its own: it counts through its owner.
template <class Owner>
class TProcessItemView final : public IProcessItem {
 public:
  using TExecuteProc = void (Owner::*)();
  TProcessItemView(Owner* AOwner, TExecuteProc Proc) noexcept : FOwner(AOwner), FProc(Proc) {}
  HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
    return FOwner->QueryInterface(iid, obj);
  }
  int32_t _AddRef() noexcept override { return FOwner->_AddRef(); }
  int32_t _Release() noexcept override { return FOwner->_Release(); }
  void Execute() override { (FOwner->*FProc)(); }

 private:
  Owner* FOwner;
  TExecuteProc FProc;
};
}  // namespace Detail

// A statement that may carry a condition. ProcessItemInt hands the loader the view to add: with a
// condition the conditional view, whose Execute tests it first; without one the plain item.
class TBaseConditionalProcessItem : public TBaseProcessItem {
  VESK_CLASS(TBaseConditionalProcessItem, TBaseProcessItem)
  TBaseConditionalProcessItem() : FConditionalView(this, &TBaseConditionalProcessItem::ExecuteConditional) {}
  virtual TComPtr<IProcessItem> ProcessItemInt(const TComPtr<IValueProvider>& ConditionVP);

 protected:
  void ExecuteConditional();
  TComPtr<IValueProvider> FConditionVP;

 private:
  Detail::TProcessItemView<TBaseConditionalProcessItem> FConditionalView;
};

// Gives a condition to a statement whose class has none.
class TMakeConditionalProcessItem : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TMakeConditionalProcessItem, TInterfacedObject)
  TMakeConditionalProcessItem(TComPtr<IValueProvider> ConditionVP, TComPtr<IProcessItem> ProcessItem)
      : FConditionVP(std::move(ConditionVP)), FProcessItem(std::move(ProcessItem)) {}
  void Execute() override;

 private:
  TComPtr<IValueProvider> FConditionVP;
  TComPtr<IProcessItem> FProcessItem;
};

// ---- item lists -----------------------------------------------------------------------------------

class TProcessItemList : public TInterfacedObject,
                         public IReleaseReferences,
                         public IProcessFlowControl,
                         public IProcessItem,
                         public IProcessItemList {
  VESK_CLASS(TProcessItemList, TInterfacedObject)
  explicit TProcessItemList(IProcessFlowControl* ProcessFlowControl) noexcept
      : FProcessFlowControl(ProcessFlowControl) {}

  // IProcessItemList
  void EndAddItems() override {}
  void AddItem(const TComPtr<IProcessItem>& Item) override;
  IProcessFlowControl* GetProcessFlowControl() override { return this; }

  // IProcessFlowControl
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;

  // Runs the items present when it starts while the state stays ekNormal, and returns the final
  // state. The state of an outer run of the same list (recursion) is restored afterwards, also when
  // an exception leaves.
  TExecuteKind ExecuteItems() { return TRepeatedRun(*this).Pass(); }
  void Execute() override { ExecuteItems(); }

  // The runs of a construct that runs the list many times in a row (the steps of a loop): the state
  // of an outer run is saved once, when this is made, and restored when it goes; each Pass is one
  // ExecuteItems. Between passes only the construct itself runs, which never reads the state.
  class TRepeatedRun {
   public:
    explicit TRepeatedRun(TProcessItemList& List) noexcept : FList(List), FSaved(List.FExecuteKind) {}
    ~TRepeatedRun() { FList.FExecuteKind = FSaved; }
    TRepeatedRun(const TRepeatedRun&) = delete;
    TRepeatedRun& operator=(const TRepeatedRun&) = delete;
    TExecuteKind Pass() {
      TProcessItemList& L = FList;
      L.FExecuteKind = ekNormal;
      const int32_t Count = L.FCount;
      // The array is read afresh for each item: an item that adds to the list may move it, and one
      // that releases the list's references empties it.
      for (int32_t I = 0; I < Count && I < L.FCount; ++I) {
        L.FProcessItemArray[static_cast<std::size_t>(I)]->Execute();
        if (L.FExecuteKind != ekNormal) break;
      }
      return L.FExecuteKind;
    }

   private:
    TProcessItemList& FList;
    TExecuteKind FSaved;
  };

  // IReleaseReferences: drops every item and the parent.
  void ReleaseReferences() noexcept override;

  int32_t Count() const noexcept { return FCount; }
  int32_t Capacity() const noexcept { return static_cast<int32_t>(FProcessItemArray.size()); }
  TExecuteKind ExecuteKind() const noexcept { return FExecuteKind; }

 protected:
  int32_t FCount = 0;
  std::vector<TComPtr<IProcessItem>> FProcessItemArray;  // its length is the capacity
  TExecuteKind FExecuteKind = ekNormal;
  IProcessFlowControl* FProcessFlowControl;
};

// The inner list of a block statement; the statement holds its only reference.
class TOwnedProcessItemList : public TProcessItemList {
  VESK_CLASS(TOwnedProcessItemList, TProcessItemList)
  using TProcessItemList::TProcessItemList;
};

// The bodies of a program and of a library's parts: no parent; only Exit is allowed.
class TProcessBlockItemList : public TProcessItemList {
  VESK_CLASS(TProcessBlockItemList, TProcessItemList)
  TProcessBlockItemList() noexcept : TProcessItemList(nullptr) {}
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
};
class TProgramBlockItemList : public TProcessBlockItemList {
  VESK_CLASS(TProgramBlockItemList, TProcessBlockItemList)
};

using POwnedProcessItemList = TComPtr<TOwnedProcessItemList>;

// ---- blocks and flow-control statements -----------------------------------------------------------

// Passes both flow-control calls to the enclosing flow control. Base of the TryExcept statement.
class TAbstractFlowControlProcessItem : public TBaseProcessItem, public IProcessFlowControl {
  VESK_CLASS(TAbstractFlowControlProcessItem, TBaseProcessItem)
  explicit TAbstractFlowControlProcessItem(IProcessFlowControl* ProcessFlowControl) noexcept
      : FProcessFlowControl(ProcessFlowControl) {}
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;

 protected:
  IProcessFlowControl* FProcessFlowControl;
};

// Break, Exit, Continue, Retry, and Raise without an exception object.
class TFlowControlProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TFlowControlProcessItem, TBaseConditionalProcessItem)
  TFlowControlProcessItem(IProcessFlowControl* FlowControl, TFlowControl AFlowControlItem) noexcept
      : FFlowControl(FlowControl), FFlowControlItem(AFlowControlItem) {}

 protected:
  void InternalExecute() override { FFlowControl->ExecuteFlowControl(FFlowControlItem); }

 private:
  IProcessFlowControl* FFlowControl;
  TFlowControl FFlowControlItem;
};

// Assigns the result, then exits.
class TExitWithResultProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TExitWithResultProcessItem, TBaseConditionalProcessItem)
  TExitWithResultProcessItem(IProcessFlowControl* FlowControl, TComPtr<IProcessItem> AssignmentPI) noexcept
      : FFlowControl(FlowControl), FAssignmentPI(std::move(AssignmentPI)) {}

 protected:
  void InternalExecute() override;

 private:
  IProcessFlowControl* FFlowControl;
  TComPtr<IProcessItem> FAssignmentPI;
};

class TBlockProcessItem : public TBaseProcessItem {
  VESK_CLASS(TBlockProcessItem, TBaseProcessItem)
  explicit TBlockProcessItem(IProcessFlowControl* ProcessFlowControl);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }

 protected:
  void InternalExecute() override { FInnerProcessItems->ExecuteItems(); }
  POwnedProcessItemList FInnerProcessItems;
};

class TConditionalBlockProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TConditionalBlockProcessItem, TBaseConditionalProcessItem)
  explicit TConditionalBlockProcessItem(IProcessFlowControl* ProcessFlowControl);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }

 protected:
  void InternalExecute() override { FInnerProcessItems->ExecuteItems(); }
  POwnedProcessItemList FInnerProcessItems;
};

// The same behaviour as TConditionalBlockProcessItem, a class of its own for the state-machine module.
class TBaseConditionalBlockProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseConditionalBlockProcessItem, TBaseConditionalProcessItem)
  explicit TBaseConditionalBlockProcessItem(IProcessFlowControl* ProcessFlowControl);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }

 protected:
  void InternalExecute() override { FInnerProcessItems->ExecuteItems(); }
  POwnedProcessItemList FInnerProcessItems;
};

// A block that Break and Continue end; Exit and re-raise pass on; Retry is refused.
class TConditionalBreakableBlockProcessItem : public TBaseConditionalProcessItem, public IProcessFlowControl {
  VESK_CLASS(TConditionalBreakableBlockProcessItem, TBaseConditionalProcessItem)
  explicit TConditionalBreakableBlockProcessItem(IProcessFlowControl* ProcessFlowControl);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;

 protected:
  void InternalExecute() override { FInnerProcessItems->ExecuteItems(); }
  POwnedProcessItemList FInnerProcessItems;
  IProcessFlowControl* FProcessFlowControl;
};

// ---- loops ----------------------------------------------------------------------------------------

// Owns the body and is its flow control: Break, Continue and Retry act on the loop; Exit and re-raise
// pass on.
class TAbstractLoopProcessItem : public TBaseProcessItem, public IProcessFlowControl {
  VESK_CLASS(TAbstractLoopProcessItem, TBaseProcessItem)
  explicit TAbstractLoopProcessItem(IProcessFlowControl* ProcessFlowControl);
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;

 protected:
  // One step: the body, again while it asks for Retry. False when the loop must end.
  bool RunStep() {
    TProcessItemList::TRepeatedRun Body(*FInnerProcessItems);
    return RunStep(Body);
  }
  // The same within the runs of a whole loop.
  static bool RunStep(TProcessItemList::TRepeatedRun& Body) {
    for (;;) {
      ChargeRunStep();
      switch (Body.Pass()) {
        case ekNormal:
        case ekBreakContinue: return true;
        case ekBreakRetry: continue;
        default: return false;
      }
    }
  }

  IProcessFlowControl* FProcessFlowControl;
  POwnedProcessItemList FInnerProcessItems;
};

class TConditionalLoopProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TConditionalLoopProcessItem, TAbstractLoopProcessItem)
  TConditionalLoopProcessItem(IProcessFlowControl* ProcessFlowControl,
                              TComPtr<IValueProvider> ConditionProvider)
      : TAbstractLoopProcessItem(ProcessFlowControl), FConditionProvider(std::move(ConditionProvider)) {}

 protected:
  bool Condition();
  TComPtr<IValueProvider> FConditionProvider;
};

class TWhileLoopProcessItem : public TConditionalLoopProcessItem {
  VESK_CLASS(TWhileLoopProcessItem, TConditionalLoopProcessItem)
  using TConditionalLoopProcessItem::TConditionalLoopProcessItem;

 protected:
  void InternalExecute() override;
};

class TRepeatUntilLoopProcessItem : public TConditionalLoopProcessItem {
  VESK_CLASS(TRepeatUntilLoopProcessItem, TConditionalLoopProcessItem)
  using TConditionalLoopProcessItem::TConditionalLoopProcessItem;

 protected:
  void InternalExecute() override;
};

class TAbstractForLoopProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TAbstractForLoopProcessItem, TAbstractLoopProcessItem)
  TAbstractForLoopProcessItem(IProcessFlowControl* ProcessFlowControl,
                              TComPtr<IValueProvider> StartIndexValueProvider,
                              TComPtr<IValueProvider> CountValueProvider, PPResultCache ResultRC)
      : TAbstractLoopProcessItem(ProcessFlowControl),
        FCountValueProvider(std::move(CountValueProvider)),
        FStartIndexValueProvider(std::move(StartIndexValueProvider)),
        FResultRC(ResultRC) {}

 protected:
  template <int Direction>
  void Run();
  TComPtr<IValueProvider> FCountValueProvider;       // "To"
  TComPtr<IValueProvider> FStartIndexValueProvider;  // "From"
  PPResultCache FResultRC;
};

class TForLoopProcessItem : public TAbstractForLoopProcessItem {
  VESK_CLASS(TForLoopProcessItem, TAbstractForLoopProcessItem)
  using TAbstractForLoopProcessItem::TAbstractForLoopProcessItem;

 protected:
  void InternalExecute() override;
};

class TForReverseLoopProcessItem : public TAbstractForLoopProcessItem {
  VESK_CLASS(TForReverseLoopProcessItem, TAbstractForLoopProcessItem)
  using TAbstractForLoopProcessItem::TAbstractForLoopProcessItem;

 protected:
  void InternalExecute() override;
};

class TAbstractStringLoopProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TAbstractStringLoopProcessItem, TAbstractLoopProcessItem)
  // Either variable may be null.
  TAbstractStringLoopProcessItem(IProcessFlowControl* ProcessFlowControl,
                                 TComPtr<IValueProvider> StringValueVP, PPResultCache CharacterIdentifierRC,
                                 PPResultCache OrdinalIdentifierRC)
      : TAbstractLoopProcessItem(ProcessFlowControl),
        FStringValueVP(std::move(StringValueVP)),
        FCharacterIdentifierRC(CharacterIdentifierRC),
        FOrdinalIdentifierRC(OrdinalIdentifierRC) {}

 protected:
  template <class S>
  void Run();
  TComPtr<IValueProvider> FStringValueVP;
  PPResultCache FCharacterIdentifierRC;
  PPResultCache FOrdinalIdentifierRC;
};

class TStringLoopProcessItem : public TAbstractStringLoopProcessItem {
  VESK_CLASS(TStringLoopProcessItem, TAbstractStringLoopProcessItem)
  using TAbstractStringLoopProcessItem::TAbstractStringLoopProcessItem;

 protected:
  void InternalExecute() override;
};

class TAnsiStringLoopProcessItem : public TAbstractStringLoopProcessItem {
  VESK_CLASS(TAnsiStringLoopProcessItem, TAbstractStringLoopProcessItem)
  using TAbstractStringLoopProcessItem::TAbstractStringLoopProcessItem;

 protected:
  void InternalExecute() override;
};

class TFlagsLoopProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TFlagsLoopProcessItem, TAbstractLoopProcessItem)
  TFlagsLoopProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> FlagsVP,
                        PPResultCache OrdinalIdentifierRC)
      : TAbstractLoopProcessItem(ProcessFlowControl),
        FFlagsVP(std::move(FlagsVP)),
        FOrdinalIdentifierRC(OrdinalIdentifierRC) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FFlagsVP;
  PPResultCache FOrdinalIdentifierRC;
};

// ---- exception handling ---------------------------------------------------------------------------

class TTryFinallyProcessItem : public TBaseProcessItem {
  VESK_CLASS(TTryFinallyProcessItem, TBaseProcessItem)
  explicit TTryFinallyProcessItem(IProcessFlowControl* AProcessFlowControl);
  IProcessItemList* TryProcessItems() const noexcept { return FTryProcessItems.Get(); }
  IProcessItemList* FinallyProcessItems() const noexcept { return FFinallyProcessItems.Get(); }

 protected:
  void InternalExecute() override;

 private:
  POwnedProcessItemList FFinallyProcessItems;
  POwnedProcessItemList FTryProcessItems;
};

struct TOnBlockLinkRecord {
  TClass RecClass;
  TBaseDataClass* RecDataClass;  // a script's class instead of RecClass, or null
  POwnedProcessItemList RecProcessItems;
  PPResultCache RecExceptionObjVC;
  TOnBlockLinkRecord* RecNext;
};
using POnBlockLinkRecord = TOnBlockLinkRecord*;

class TTryExceptProcessItem : public TAbstractFlowControlProcessItem {
  VESK_CLASS(TTryExceptProcessItem, TAbstractFlowControlProcessItem)
  explicit TTryExceptProcessItem(IProcessFlowControl* ProcessFlowControl);
  ~TTryExceptProcessItem() override;
  IProcessItemList* TryProcessItems() const noexcept { return FTryProcessItems.Get(); }
  // Appends a handler part for ClassType (after the existing ones) and returns its empty list.
  IProcessItemList* CreateOnBlock(PPResultCache ExceptionObjVC, TClass ClassType);
  // The same for a class a script declared: it matches raised objects of that class or its descendants.
  IProcessItemList* CreateOnBlock(PPResultCache ExceptionObjVC, TBaseDataClass* DataClassType);
  // Created on first use.
  IProcessItemList* OtherwiseProcessItems();

 protected:
  void InternalExecute() override;

 private:
  // The flow control of the handler parts: allows re-raise; a command ends the handler part only.
  class TExceptFlowControl final : public IProcessFlowControlExcept {
   public:
    explicit TExceptFlowControl(TTryExceptProcessItem* Owner) noexcept : FOwner(Owner) {}
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
      return FOwner->QueryInterface(iid, obj);
    }
    int32_t _AddRef() noexcept override { return -1; }
    int32_t _Release() noexcept override { return -1; }
    void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
    void ExecuteFlowControl(TFlowControl) override {}

   private:
    TTryExceptProcessItem* FOwner;
  };

  void Handle(const std::exception_ptr& Raised);

  TExceptFlowControl FExceptFlowControl;
  POwnedProcessItemList FOtherwiseProcessItems;
  POwnedProcessItemList FTryProcessItems;
  POnBlockLinkRecord FOnBlockLinkHead = nullptr;
  POnBlockLinkRecord FOnBlockLinkTail = nullptr;
};

class TRaiseProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TRaiseProcessItem, TBaseConditionalProcessItem)
  explicit TRaiseProcessItem(TComPtr<IValueProvider> AValueProvider) noexcept
      : FValueProvider(std::move(AValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FValueProvider;
};

// With a debugger attached it stops there; without one it raises an exception that a script can
// catch. It never ends the process.
class TBreakpointProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBreakpointProcessItem, TBaseConditionalProcessItem)

 protected:
  void InternalExecute() override;
};

// True when a tracer is attached to the process.
bool DebuggerAttached() noexcept;

// ---- Choose and Case ------------------------------------------------------------------------------

struct TWhenRecord {
  TComPtr<IValueProvider> RecConditionValueProvider;
  TComPtr<TProcessItemList> RecProcessList;
};

class TChooseProcessItem : public TBaseProcessItem {
  VESK_CLASS(TChooseProcessItem, TBaseProcessItem)
  explicit TChooseProcessItem(IProcessFlowControl* ProcessFlowControl) noexcept
      : FProcessFlowControl(ProcessFlowControl) {}
  IProcessItemList* AddWhen(TComPtr<IValueProvider> AConditionValueProvider);
  IProcessItemList* OtherwiseProcessItems();

 protected:
  void InternalExecute() override;

 private:
  POwnedProcessItemList FOtherwiseProcessItems;
  IProcessFlowControl* FProcessFlowControl;
  std::vector<TWhenRecord> FWhenRecordArray;
};

struct TCaseLabelRangeNode;
using PCaseLabelRangeNode = TCaseLabelRangeNode*;
struct TCaseLabelRangeNode {
  TOptimizedOrdinalValue RecLow;
  TOptimizedOrdinalValue RecHigh;
  PCaseLabelRangeNode RecLess;
  PCaseLabelRangeNode RecMore;
  PCaseLabelRangeNode RecNext;
  TComPtr<TProcessItemList> RecProcessList;
  // Threads the subtree in ascending order through RecNext; returns its first node and sets Last.
  PCaseLabelRangeNode InOrderHead(PCaseLabelRangeNode& Last);
};

class TCaseLabelRangeNodeAllocater : public TRecordAllocater {
  VESK_CLASS(TCaseLabelRangeNodeAllocater, TRecordAllocater)
  explicit TCaseLabelRangeNodeAllocater(uint32_t MaxPageSize);
  PCaseLabelRangeNode New(const TOptimizedOrdinalValue& Low, const TOptimizedOrdinalValue& High);

 protected:
  void InitRecord(void* Data) override;
};

enum TCaseOptimalisationKind : uint8_t { coBTree, coIntegerMapping };

class TCaseProcessItem : public TBaseProcessItem {
  VESK_CLASS(TCaseProcessItem, TBaseProcessItem)
  TCaseProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> ExpressionValueProvider);
  // A branch for the labels of one On element, after checking them against those already given.
  IProcessItemList* AddOn(const TOrdinalSelectionArray& Selection);
  IProcessItemList* OtherwiseProcessItems();
  // Called once all On elements are loaded: the item the loader adds (tree or mapping search).
  TComPtr<IProcessItem> GetProcessInt(TCaseOptimalisationKind Optimalisation);
  // The depth of the balanced tree (for tests of the rebalancing).
  int32_t OptimizedDepth() const noexcept;

 protected:
  void InternalExecute() override;

 private:
  void Insert(const TOptimizedOrdinalValue& Low, const TOptimizedOrdinalValue& High,
              const TComPtr<TProcessItemList>& List, bool SingleLabel);
  void Rebalance();
  void ExecuteMapping();
  void RunOtherwise() {
    if (FOtherwiseProcessItems) FOtherwiseProcessItems->ExecuteItems();
  }

  POwnedProcessItemList FOtherwiseProcessItems;
  IProcessFlowControl* FProcessFlowControl;
  TComPtr<IValueProvider> FExpressionValueProvider;
  std::unique_ptr<TCaseLabelRangeNodeAllocater> FCaseLabelRangeNodeAllocater;
  PCaseLabelRangeNode FRootNode = nullptr;
  PCaseLabelRangeNode FMaxNode = nullptr;
  PCaseLabelRangeNode FOptimizedRootNode = nullptr;
  int32_t FMaxSearchDepth = 0;
  int32_t FMappingOffset = 0;
  int32_t FMappingMaxValue = -1;
  std::vector<TProcessItemList*> FMappingArray;
  Detail::TProcessItemView<TCaseProcessItem> FMappingView;
};

}  // namespace Vesk
