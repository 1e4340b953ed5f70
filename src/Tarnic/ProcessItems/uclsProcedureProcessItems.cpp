/*
 * Implements the wrappers that run script procedures, functions, virtual methods and constructors
 * as callable items. MakeClass builds each wrapper's static function-class record with an open
 * parameter list, whose expected argument count is read from the body's parameter definitions. At
 * call time TCallScope hands the bound by-value and by-ref arguments to the body; procedures run
 * the body directly, functions go through RunFunction, which moves the result out of a call-local
 * cache. Virtual wrappers pick the body from argument 0's class and the stored slot index before
 * running it.
 */
#include "Tarnic/ProcessItems/uclsProcedureProcessItems.h"

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

namespace {

// An open list: the arguments follow the body's definitions.
constexpr TParameterInfo cOpenList[] = {
    {UnicodeString(), {}, UnicodeString(), pikTerminateIndication, pmOptional}};

// Data is the body's IProcessBlock; the context argument is unused. A procedure takes one argument
// per definition.
int32_t BodyParameterCount(void*, void* Data) {
  return int32_t(static_cast<IProcessBlock*>(Data)->GetParameterDefinitions().size());
}
// A function is called with every definition but its result: calls are looked up by that count.
int32_t FunctionParameterCount(void* Context, void* Data) { return BodyParameterCount(Context, Data) - 1; }
// A call fits only with definitions minus one arguments, e.g. a body with three definitions (two
// arguments and the result) accepts exactly two.
bool FunctionCountAcceptable(void* Context, void* Data, int32_t Count) {
  return Count == FunctionParameterCount(Context, Data);
}

// A constructor's arguments are all its definitions (Self first).
bool ConstructorCountAcceptable(void* Context, void* Data, int32_t Count) {
  // E.g. definitions Self, A, B accept only a three-argument call, with the class reference passed
  // as Self.
  return Count == BodyParameterCount(Context, Data);
}

template <class T>
TFunctionClass MakeClass(bool Function, bool Deterministic, TBaseType BaseType) {
  TFunctionClass C;
  C.Name = T::StaticClass()->ClassName();
  C.Parameters = cOpenList;
  // With ParameterCount -1 the fixed list says nothing about the count; ParameterCountOf supplies
  // it, and only functions get an Acceptable check (procedures pass nullptr).
  C.ParameterCount = -1;
  C.Deterministic = Deterministic;
  C.ClassBaseType = BaseType;
  C.Factory = &MakeFunction<T>;
  C.ParameterCountOf = Function ? &FunctionParameterCount : &BodyParameterCount;
  C.Acceptable = Function ? &FunctionCountAcceptable : nullptr;
  return C;
}

// One call's arguments: the wrapper's reused record, or a copy of its own for a call nested in another
// call of the same wrapper (recursion through one call site).
class TCallScope {
 public:
  TCallScope(Detail::TCallRecord& Record, const TFunctionParameters& ByValue, const TByRefParameters& ByRef,
             PPResultCache Result)
      : FRecord(Record) {
    // RecDepth counts active calls on the record: only the outermost call uses the shared
    // RecParameters, and it copies the arrays again only when their data pointers differ from the
    // last fill, so repeated calls with the same binding skip the copy.
    if (FRecord.RecDepth++ == 0) {
      // Filled again when the wrapper was bound anew (its argument arrays were replaced).
      if (!FRecord.RecFilled || FRecord.RecByValueSource != ByValue.data() ||
          FRecord.RecByRefSource != ByRef.data()) {
        FRecord.RecParameters.RecByValueParameters = ByValue;
        FRecord.RecParameters.RecByRefParameters = ByRef;
        FRecord.RecByValueSource = ByValue.data();
        FRecord.RecByRefSource = ByRef.data();
        FRecord.RecFilled = true;
      }
      FParameters = &FRecord.RecParameters;
    } else {
      FNested.RecByValueParameters = ByValue;
      FNested.RecByRefParameters = ByRef;
      FParameters = &FNested;
    }
    // The result pointer is set per call and reset to null in the destructor, so the shared record
    // keeps no pointer to a finished call's result storage.
    FParameters->RecResult = Result;
  }
  ~TCallScope() {
    FParameters->RecResult = nullptr;
    // The depth drops even when the body throws, since the scope is destroyed during unwinding.
    --FRecord.RecDepth;
  }
  // Copying is deleted: the scope holds a reference to the record and may point into itself
  // (FNested).
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;
  TCallingParameters& Parameters() noexcept { return *FParameters; }

 private:
  Detail::TCallRecord& FRecord;
  TCallingParameters FNested;
  TCallingParameters* FParameters;
};

// Argument 0 as a script object: the three refusals of a virtual call on an object.
TDataObject* SelfDataObject(const UnicodeString& Name, const TFunctionParameters& P) {
  TObject* O = nullptr;
  // Fails with could-not-acquire when argument 0 is missing or gives no ok status, with
  // not-assigned when it gives nil, and with wrong-class when it is not a data object.
  if (P.empty() || P[0]->GetValue(O) != sOk)
    throw CodeEval::ESelfReference(CodeEval::SCouldNotAcquireInstance, {Name});
  if (!O) throw CodeEval::ESelfReference(CodeEval::SInstanceNotAssigned, {Name});
  TDataObject* D = CheckedObjectCast<TDataObject>(O);
  if (!D) {
    // The class name is read only from a live object; otherwise "?" is shown.
    const UnicodeString Actual = TObject::IsLiveObject(O) ? O->ClassName() : UnicodeString(u"?");
    throw CodeEval::ESelfReference(CodeEval::SInstanceOfWrongClass,
                                   {Name, Actual, TDataObject::StaticClass()->ClassName()});
  }
  return D;
}

// Argument 0 as a script class; a nil or foreign class is refused as not assigned.
TDataClass* SelfDataClass(const UnicodeString& Name, const TFunctionParameters& P) {
  TBaseDataClass* C = nullptr;
  if (P.empty() || P[0]->GetValue(C) != sOk)
    throw CodeEval::ESelfReference(CodeEval::SCouldNotAcquireInstance, {Name});
  TDataClass* D = CheckedObjectCast<TDataClass>(C);
  if (!D) throw CodeEval::ESelfReference(CodeEval::SInstanceNotAssigned, {Name});
  return D;
}

}  // namespace

// ---- procedures ------------------------------------------------------------------------------------

TProcessBlockProcessItem::TProcessBlockProcessItem(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
    : TProcessItemProcedure(Cls, Args), FProcessBlock(static_cast<IProcessBlock*>(Args.Data)) {}

// Function-local static: built once on the first call and shared by every wrapper of this class.
const TFunctionClass& TProcessBlockProcessItem::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TProcessBlockProcessItem>(false, false, bxVariant);
  return C;
}

// A procedure takes every definition as an argument, so the calling count is not needed.
TParametersInfoArray TProcessBlockProcessItem::ParametersInfoEx(int32_t) {
  return FProcessBlock->GetParameterDefinitions();
}

void TProcessBlockProcessItem::RunProcedure(IProcessBlock* Body) {
  // No result cache: a procedure returns nothing, so RecResult stays null for the call.
  TCallScope Call(FCall, FParameters, FByRefParameters, nullptr);
  Body->Execute(Call.Parameters());
}

void TProcessBlockProcessItem::Execute() { RunProcedure(FProcessBlock.Get()); }

TBaseProcessBlockVirtualMethodPI::TBaseProcessBlockVirtualMethodPI(const TFunctionClass& Cls,
                                                                   const TFunctionCreateArgs& Args)
    : TProcessBlockProcessItem(Cls, Args) {
  // The slot index and data class are copied out at construction, so the slot is not read again at
  // call time.
  auto* Slot = static_cast<TVirtualMethodSlot*>(Args.Context);
  FSlotIndex = Slot->SlotIndex();
  FDataClass = Slot->DataClass();
}

const TFunctionClass& TProcessBlockVirtualObjectProcedurePI::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TProcessBlockVirtualObjectProcedurePI>(false, false, bxVariant);
  return C;
}

void TProcessBlockVirtualObjectProcedurePI::Execute() {
  TObject* O = nullptr;
  // A missing argument, an unreadable one and a nil object all raise the same error.
  if (FParameters.empty() || FParameters[0]->GetValue(O) != sOk || !O)
    throw EXmlProcessItem(TarnicMessages::SNoValidObjectInstance);
  TDataObject* D = CheckedObjectCast<TDataObject>(O);
  if (!D)
    throw EInvalidCast(TarnicMessages::SInvalidCastToDataObject,
                       {ElementClassName(), TObject::IsLiveObject(O) ? O->ClassName() : UnicodeString(u"?")});
  // The body is looked up by slot in the object's runtime data class, so which body runs depends
  // on the object's class.
  RunProcedure(D->DataClassType()->GetVirtualMethod(FSlotIndex, FDataClass).Get());
}

const TFunctionClass& TProcessBlockVirtualClassProcedurePI::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TProcessBlockVirtualClassProcedurePI>(false, false, bxVariant);
  return C;
}

void TProcessBlockVirtualClassProcedurePI::Execute() {
  TBaseDataClass* C = nullptr;
  TDataClass* D = nullptr;
  // D stays null when argument 0 is missing, has no ok value or is not a TDataClass; all three
  // give the same error.
  if (!FParameters.empty() && FParameters[0]->GetValue(C) == sOk) D = CheckedObjectCast<TDataClass>(C);
  if (!D) throw EXmlProcessItem(TarnicMessages::SNoValidClassInstance);
  RunProcedure(D->GetVirtualMethod(FSlotIndex, FDataClass).Get());
}

// ---- functions -------------------------------------------------------------------------------------

TProcessItemFunction::TProcessItemFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
    : TParameterAbstractFunction(Cls, Args), FProcessBlock(static_cast<IProcessBlock*>(Args.Data)) {}

const TFunctionClass& TProcessItemFunction::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TProcessItemFunction>(true, false, bxVariant);
  return C;
}

// The arguments of a call: every definition but the result, which is the last.
TParametersInfoArray TProcessItemFunction::ParametersInfoEx(int32_t) {
  TParametersInfoArray Definitions = FProcessBlock->GetParameterDefinitions();
  // A body without definitions gives an empty list instead of popping from an empty one.
  if (!Definitions.empty()) Definitions.pop_back();
  return Definitions;
}

TProviderResult TProcessItemFunction::RunFunction(IProcessBlock* Body, TBoxedValue& Value) {
  struct TLocalResult {
    TResultCache Cache;
    // The destructor clears the cache on every exit, including a throw from the body, unless the
    // value was moved out below.
    ~TLocalResult() { ClearResultCache(Cache); }
  } Local;
  // The scope receives the address of this pointer, so the body's result slot is aimed at this
  // frame's cache and each recursion level writes its own.
  PResultCache Result = &Local.Cache;
  {
    // The inner braces end the scope before the result is read, resetting RecResult and the depth
    // first.
    TCallScope Call(FCall, FParameters, FByRefParameters, &Result);
    Body->Execute(Call.Parameters());
  }
  const TProviderResult R = Local.Cache.RecValueStatus;
  // Statuses without a value return with Value left untouched.
  if (HasValue(R)) {
    // The value changes hands: the local cache no longer owns it.
    Value = Local.Cache.RecValue;
    Local.Cache.RecValueStatus = sNoValue;
  }
  return R;
}

TProviderResult TProcessItemFunction::GetValue(TBoxedValue& Value) {
  return RunFunction(FProcessBlock.Get(), Value);
}

const TFunctionClass& TDeterministicProcessItemFunction::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TDeterministicProcessItemFunction>(true, true, bxVariant);
  return C;
}

TProcessItemVirtualMethodFunction::TProcessItemVirtualMethodFunction(const TFunctionClass& Cls,
                                                                     const TFunctionCreateArgs& Args)
    : TProcessItemFunction(Cls, Args) {
  auto* Slot = static_cast<TVirtualMethodSlot*>(Args.Context);
  FDataClass = Slot->DataClass();
  FSlotIndex = Slot->SlotIndex();
}

const TFunctionClass& TProcessItemVirtualObjectFunction::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TProcessItemVirtualObjectFunction>(true, false, bxVariant);
  return C;
}

TProviderResult TProcessItemVirtualObjectFunction::GetValue(TBoxedValue& Value) {
  // SelfDataObject raises on an unusable Self, so no body runs.
  TDataObject* Self = SelfDataObject(ElementClassName(), FParameters);
  return RunFunction(Self->DataClassType()->GetVirtualMethod(FSlotIndex, FDataClass).Get(), Value);
}

const TFunctionClass& TDeterministicProcessItemVirtualObjectFunction::FunctionClassRecord() {
  static const TFunctionClass C =
      MakeClass<TDeterministicProcessItemVirtualObjectFunction>(true, true, bxVariant);
  return C;
}

const TFunctionClass& TProcessItemVirtualClassFunction::FunctionClassRecord() {
  static const TFunctionClass C = MakeClass<TProcessItemVirtualClassFunction>(true, false, bxVariant);
  return C;
}

TProviderResult TProcessItemVirtualClassFunction::GetValue(TBoxedValue& Value) {
  TDataClass* Self = SelfDataClass(ElementClassName(), FParameters);
  return RunFunction(Self->GetVirtualMethod(FSlotIndex, FDataClass).Get(), Value);
}

const TFunctionClass& TDeterministicProcessItemVirtualClassFunction::FunctionClassRecord() {
  static const TFunctionClass C =
      MakeClass<TDeterministicProcessItemVirtualClassFunction>(true, true, bxVariant);
  return C;
}

// ---- constructors ----------------------------------------------------------------------------------

TProcessItemConstructorFunction::TProcessItemConstructorFunction(const TFunctionClass& Cls,
                                                                 const TFunctionCreateArgs& Args)
    : TProcessItemFunction(Cls, Args), FDataClass(static_cast<TDataClass*>(Args.Context)) {}

const TFunctionClass& TProcessItemConstructorFunction::FunctionClassRecord() {
  // Starts from the function record but counts the full definition list, since a constructor has
  // no result definition.
  static const TFunctionClass C = [] {
    TFunctionClass R = MakeClass<TProcessItemConstructorFunction>(true, false, bxObject);
    R.ParameterCountOf = &BodyParameterCount;
    R.Acceptable = &ConstructorCountAcceptable;
    return R;
  }();
  return C;
}

TParametersInfoArray TProcessItemConstructorFunction::ParametersInfoEx(int32_t) {
  return FProcessBlock->GetParameterDefinitions();
}

TProviderResult TProcessItemConstructorFunction::GetValue(TObject*& Value) {
  // A missing or unreadable argument 0 is returned as an invalid parameter; a readable class that
  // is not a TDataClass raises instead.
  if (FParameters.empty()) return eInvalidParameter;
  // Kept holds the caller's argument 0 so it can be put back however the body ends.
  TComPtr<IValueProvider> Kept = FParameters[0];
  TBaseDataClass* C = nullptr;
  if (Kept->GetValue(C) != sOk) return eInvalidParameter;
  TDataClass* Class = CheckedObjectCast<TDataClass>(C);
  if (!Class) throw CodeEval::ESelfReference(CodeEval::SInstanceNotAssigned, {ElementClassName()});
  // Created before the scope opens: if NewObject raises, nothing has been bound.
  TDataObject* Object = Class->NewObject();
  // Self is the new object for this call; the bound argument 0 stays as it was.
  TCallScope Call(FCall, FParameters, FByRefParameters, nullptr);
  // A reference into the scope's argument array (the shared record's array on the outermost call,
  // FNested when nested), so the write below changes argument 0 only for the body.
  TComPtr<IValueProvider>& Self = Call.Parameters().RecByValueParameters[0];
  Self = TComPtr<IValueProvider>(static_cast<IValueProvider*>(Object));
  try {
    FProcessBlock->Execute(Call.Parameters());
  } catch (...) {
    // Argument 0 is restored before freeing, so the array never keeps a provider for a freed
    // object.
    Self = Kept;
    try {
      Class->FreeObject(Object);
    } catch (...) {
      // The body's exception is the one that tells what went wrong.
    }
    throw;
  }
  // On success argument 0 is restored and the object goes to the caller; the wrapper keeps no
  // reference to it.
  Self = Kept;
  Value = Object;
  return sOk;
}

TProviderResult TProcessItemConstructorFunction::GetValue(TBoxedValue& Value) {
  TObject* O = nullptr;
  const TProviderResult R = GetValue(O);
  // Only an object result is boxed; on any other status Value is left as it was.
  if (HasValue(R)) {
    Value.VObject = O;
    Value.VType = bxObject;
  }
  return R;
}

}  // namespace Vesk
