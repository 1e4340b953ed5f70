// Value tests, flags, reference tests and the environment procedures of uclsSystemFunctionWrappers.
#include <cmath>

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/uclsSystemFunctionWrappersImpl.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Variants/Variants.h"
#include "Utils/uclsEnvironment.h"

namespace Vesk {

namespace {

// ---- status tests -----------------------------------------------------------------------------------

// What a status test answers for each status of its argument (indexed by the TProviderResult code).
enum TStatusAnswer : uint8_t { saFalse, saTrue, saFail, saNullTest };
using TStatusAnswers = TStatusAnswer[9];
//                                         sNoValue  sOk         loss     overflow convert  param    operand
//                                         operation unit
constinit const TStatusAnswers cIsEmpty = {saTrue, saFalse, saFail, saFail, saFail,
                                           saFail, saFail,  saFail, saFail};
// Only the overflow column answers true; every other status answers false, so IsOverFlow never
// fails.
constinit const TStatusAnswers cIsOverFlow = {saFalse, saFalse, saFalse, saTrue, saFalse,
                                              saFalse, saFalse, saFalse, saFalse};
// Overflow and every status after it count as errors, while no value, an ok value and a loss of
// precision answer false, so IsError never fails either.
constinit const TStatusAnswers cIsError = {saFalse, saFalse, saFalse, saTrue, saTrue,
                                           saTrue,  saTrue,  saTrue,  saTrue};
// An ok value defers to the Null test on the value itself; no value and a loss answer false;
// overflow and later statuses fail with eInvalidParameter.
constinit const TStatusAnswers cIsNull = {saFalse, saNullTest, saFalse, saFail, saFail,
                                          saFail,  saFail,     saFail,  saFail};
// Same as cIsNull except that no value also answers true, so an empty argument and a Null variant
// both give true.
constinit const TStatusAnswers cIsNullOrEmpty = {saTrue, saNullTest, saFalse, saFail, saFail,
                                                 saFail, saFail,     saFail,  saFail};

// Only a variant box whose variant pointer is set and holds Null counts; the pointer is checked
// first so a box without one is never dereferenced, and boxes of any other type are never Null.
bool IsNullVariant(const TBoxedValue& V) {
  return V.VType == bxVariant && V.VVariant && VarIsNull(V.VVariant->FValue);
}

// The argument is read once as a box; its status (and, for Null, its value) decide. The registration's
// data is the function's answer table.
class TBaseStatusCheckFunction : public TBooleanFunctionValueProvider {
  VESK_CLASS(TBaseStatusCheckFunction, TBooleanFunctionValueProvider)
  using TBooleanFunctionValueProvider::GetValue;
  // Args.Data must point to one of the five answer tables; RegisterValueTests passes the matching
  // table as each function's data, so class and table are paired only at registration.
  TBaseStatusCheckFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TBooleanFunctionValueProvider(Cls, Args), FAnswers(*static_cast<const TStatusAnswers*>(Args.Data)) {}
  TProviderResult GetValue(bool& Value) override {
    TBoxedValue B;
    // The argument is read exactly once, as a box, so its status and its value come from the same
    // evaluation.
    const TProviderResult S = FParameters[0]->GetValue(B);
    // The Null test runs before the box is cleared, because clearing releases the variant it
    // inspects.
    const bool Null = HasValue(S) && IsNullVariant(B);
    // The box is cleared only when the status says it carries a value; on other statuses it is
    // left as it was.
    if (HasValue(S)) ClearBoxedValue(B);
    // Status codes beyond the nine columns are answered from the eInvalidOperation column.
    // Example: IsNullOrEmpty on an argument with no value reads column 0, saTrue, and returns true
    // with sOk.
    switch (FAnswers[S < 9 ? S : eInvalidOperation]) {
      case saFalse: Value = false; return sOk;
      case saTrue: Value = true; return sOk;
      case saNullTest: Value = Null; return sOk;
      // saFail reports eInvalidParameter and leaves Value unwritten.
      default: return eInvalidParameter;
    }
  }

 private:
  // Bound to a constinit table, so the reference stays valid for the function's whole life.
  const TStatusAnswers& FAnswers;
};
// The one Variant input shared by all five status classes.
constexpr TParameterInfo cValueVariant[] = {{u"Value"_us, bxVariant, u"Variant"_us, pikInput}};
// Each status class takes one argument, returns Boolean and is built as TBaseStatusCheckFunction;
// Det is the determinism flag, and only IsNull passes false.
#define VESK_STATUS_CLASS(Var, Name, Det)                         \
  constinit const TFunctionClass Var{Name##_us, cValueVariant, 1, \
                                     Det,       bxBoolean,     &MakeFunction<TBaseStatusCheckFunction>};
VESK_STATUS_CLASS(cIsNullOrEmptyClass, u"TIsNullOrEmptyFunction", true)
VESK_STATUS_CLASS(cIsEmptyClass, u"TIsEmptyFunction", true)
VESK_STATUS_CLASS(cIsNullClass, u"TIsNullFunction", false)
VESK_STATUS_CLASS(cIsOverFlowClass, u"TIsOverFlowFunction", true)
VESK_STATUS_CLASS(cIsErrorClass, u"TIsErrorFunction", true)
#undef VESK_STATUS_CLASS

// The argument's floating-point or integer fault becomes eInvalidOperation instead of an exception.
class TCatchFloatEFunction : public TExtendedFunctionValueProvider {
  VESK_CLASS(TCatchFloatEFunction, TExtendedFunctionValueProvider)
  using TExtendedFunctionValueProvider::GetValue;
  using TExtendedFunctionValueProvider::TExtendedFunctionValueProvider;
  // Only EMathError and EIntError raised while evaluating the argument become eInvalidOperation;
  // any other exception still propagates, and a normal status is returned as the argument gave it.
  TProviderResult GetValue(double& Value) override {
    try {
      return FParameters[0]->GetValue(Value);
    } catch (const EMathError&) {
      return eInvalidOperation;
    } catch (const EIntError&) {
      return eInvalidOperation;
    }
  }
};
constexpr TParameterInfo cCatchFloatEParams[] = {{u"Value"_us, bxExtended, u"Extended"_us, pikInput}};
constinit const TFunctionClass cCatchFloatEClass{
    u"TCatchFloatEFunction"_us, cCatchFloatEParams, 1, true, bxExtended, &MakeFunction<TCatchFloatEFunction>};

// ---- flags ------------------------------------------------------------------------------------------

// Bit n stands for ordinal n (0 to 63).
class TFlagsFunction : public TUInt64FunctionValueProvider {
  VESK_CLASS(TFlagsFunction, TUInt64FunctionValueProvider)
  using TUInt64FunctionValueProvider::GetValue;
  using TUInt64FunctionValueProvider::TUInt64FunctionValueProvider;
  // Each argument ordinal sets its bit: Flags(0, 3) gives 1 | 8 = 9. A repeated ordinal sets the
  // same bit again, and no arguments give 0.
  TProviderResult GetValue(uint64_t& Value) override {
    uint64_t Flags = 0;
    for (const auto& P : FParameters) {
      uint32_t Ordinal = 0;
      // Any argument that does not deliver sOk stops the loop with eInvalidParameter.
      if (P->GetValue(Ordinal) != sOk) return eInvalidParameter;
      // Shifting a 64-bit value by 64 or more is undefined, so larger ordinals report overflow
      // instead.
      if (Ordinal > 63) return eprOverFlow;
      Flags |= uint64_t{1} << Ordinal;
    }
    // Value is written only after every argument passed.
    Value = Flags;
    return sOk;
  }
};
// One open, optional UInt32 list closed by a terminating entry; the class gives -1 as its
// parameter count instead of a fixed number.
constexpr TParameterInfo cFlagsParams[] = {
    {u"Values"_us, bxUInt32, u"UInt32"_us, pikInputOpen, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
constinit const TFunctionClass cFlagsClass{u"TFlagsFunction"_us,         cFlagsParams, -1, true, bxUInt64,
                                           &MakeFunction<TFlagsFunction>};

// Example: InFlags(3, 9) computes (9 >> 3) & 1 = 1, so true; an ordinal above 63 reports overflow
// rather than shifting out of range.
TRowResult<bool> InFlags(uint32_t OrdValue, uint64_t Flags) {
  if (OrdValue > 63) return eprOverFlow;
  return ((Flags >> OrdValue) & 1u) != 0;
}
constexpr TParameterInfo cInFlagsParams[] = {
    {u"OrdValue"_us, bxUInt32, u"UInt32"_us, pikInput},
    {u"Flags"_us, bxUInt64, u"TFlags"_us, pikInput},
};
constinit const auto cInFlagsRow =
    MakeWrapperRow(u"TInFlagsFunction"_us, cInFlagsParams, &InFlags, rfDeterministic);

// Example: RangeFlags(2, 4) builds (1 << 5) - 1 = 31, clears the bits below 2 with ~3, and returns
// 28, bits 2 to 4. Equal bounds give one bit, and Low above High gives eInvalidParameter.
TRowResult<uint64_t> RangeFlags(uint32_t LowValue, uint32_t HighValue) {
  if (HighValue > 63) return eprOverFlow;
  if (LowValue > HighValue) return eInvalidParameter;
  // Bits LowValue .. HighValue; shifting by 64 is undefined, so the top is built from HighValue down.
  const uint64_t UpToHigh = HighValue == 63 ? ~uint64_t{0} : (uint64_t{1} << (HighValue + 1)) - 1;
  // HighValue is checked first, so LowValue is at most 63 here and this shift is defined.
  return UpToHigh & ~((uint64_t{1} << LowValue) - 1);
}
constexpr TParameterInfo cRangeFlagsParams[] = {
    {u"LowValue"_us, bxUInt32, u"UInt32"_us, pikInput},
    {u"HighValue"_us, bxUInt32, u"UInt32"_us, pikInput},
};
constinit const auto cRangeFlagsRow =
    MakeWrapperRow(u"TRangeFlagsFunction"_us, cRangeFlagsParams, &RangeFlags, rfDeterministic);

// ---- reference tests --------------------------------------------------------------------------------

template <class T>
bool IsAssigned(const T& V) noexcept {
  // A typed pointer is tested on its Pointer field; the other reference kinds use their own bool
  // conversion.
  if constexpr (std::is_same_v<T, TTypedPointer>) return V.Pointer != nullptr;
  else return static_cast<bool>(V);
}

// The test of one reference kind, read through that kind's getter.
template <TBaseType K>
class TTypedAssignedFunction : public TBooleanFunctionValueProvider {
 public:
  using TBooleanFunctionValueProvider::GetValue;
  using TBooleanFunctionValueProvider::TBooleanFunctionValueProvider;
  // TNative<K> is the native type of the reference kind, so the argument's getter of that kind is
  // called; a getter that does not give sOk yields eInvalidParameter.
  TProviderResult GetValue(bool& Value) override {
    TNative<K> V{};
    if (FParameters[0]->GetValue(V) != sOk) return eInvalidParameter;
    Value = IsAssigned(V);
    return sOk;
  }
  // Takes over the argument that "Assigned" bound.
  void Adopt(TComPtr<IValueProvider> Argument) { FParameters = {std::move(Argument)}; }
};

// One single-parameter table per reference kind, each naming its type for the typed tests.
constexpr TParameterInfo cPointerValue[] = {{u"Value"_us, bxPointer, u"Pointer"_us, pikInput}};
constexpr TParameterInfo cObjectValue[] = {{u"Value"_us, bxObject, u"TObject"_us, pikInput}};
constexpr TParameterInfo cClassValue[] = {{u"Value"_us, bxClass, u"TClass"_us, pikInput}};
constexpr TParameterInfo cInterfaceValue[] = {{u"Value"_us, bxInterface, u"IInterface"_us, pikInput}};
constexpr TParameterInfo cDataClassValue[] = {{u"Value"_us, bxDataClass, u"TDataClass"_us, pikInput}};
// Each typed test takes one argument, is deterministic and returns Boolean, built from
// TTypedAssignedFunction for kind K.
#define VESK_ASSIGNED_CLASS(Var, Name, Params, K)             \
  constinit const TFunctionClass Var{Name##_us, Params,    1, \
                                     true,      bxBoolean, &MakeFunction<TTypedAssignedFunction<K>>};
VESK_ASSIGNED_CLASS(cPointerAssignedClass, u"TPointerAssignedFunction", cPointerValue, bxPointer)
VESK_ASSIGNED_CLASS(cObjectAssignedClass, u"TObjectAssignedFunction", cObjectValue, bxObject)
VESK_ASSIGNED_CLASS(cClassAssignedClass, u"TClassAssignedFunction", cClassValue, bxClass)
VESK_ASSIGNED_CLASS(cInterfaceAssignedClass, u"TInterfaceAssignedFunction", cInterfaceValue, bxInterface)
VESK_ASSIGNED_CLASS(cDataClassAssignedClass, u"TDataClassAssignedFunction", cDataClassValue, bxDataClass)
#undef VESK_ASSIGNED_CLASS

template <TBaseType K>
TComPtr<IValueProvider> TypedAssigned(const TFunctionClass& Cls, TComPtr<IValueProvider> Argument) {
  // The function is created without bound arguments and gets its single argument through Adopt;
  // the cast is valid only because each call pairs a class with the same kind K.
  TComPtr<TAbstractFunction> F = Cls.Create(nullptr, nullptr, nullptr, 1);
  static_cast<TTypedAssignedFunction<K>*>(F.Get())->Adopt(std::move(Argument));
  return TComPtr<IValueProvider>(static_cast<IValueProvider*>(F.Get()));
}

// Any reference kind: bound, it hands its argument to the test of the argument's static type; otherwise it
// tests the box at run time.
class TAssignedFunction : public TBooleanFunctionValueProvider {
  VESK_CLASS(TAssignedFunction, TBooleanFunctionValueProvider)
  using TBooleanFunctionValueProvider::GetValue;
  using TBooleanFunctionValueProvider::TBooleanFunctionValueProvider;
  // When the argument's static type is one reference kind, Assigned replaces itself with that
  // kind's typed test on the same argument; a constant argument is folded first when optimizing.
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override {
    InitParameters(Optimize);
    if (Optimize && IsConstant())
      return FoldConstant(TComPtr<IValueProvider>(static_cast<IValueProvider*>(this)), VType);
    const TComPtr<IValueProvider>& A = FParameters[0];
    switch (A->GetVType()) {
      case bxPointer: return TypedAssigned<bxPointer>(cPointerAssignedClass, A);
      case bxObject: return TypedAssigned<bxObject>(cObjectAssignedClass, A);
      case bxClass: return TypedAssigned<bxClass>(cClassAssignedClass, A);
      case bxInterface: return TypedAssigned<bxInterface>(cInterfaceAssignedClass, A);
      case bxDataClass: return TypedAssigned<bxDataClass>(cDataClassAssignedClass, A);
      // Any other static type, such as a Variant argument, keeps this provider, which tests the
      // box at run time.
      default: return TComPtr<IValueProvider>(static_cast<IValueProvider*>(this));
    }
  }
  TProviderResult GetValue(bool& Value) override {
    TBoxedValue B;
    // A failed read still clears the box before eInvalidParameter is returned.
    if (FParameters[0]->GetValue(B) != sOk) {
      ClearBoxedValue(B);
      return eInvalidParameter;
    }
    TProviderResult R = sOk;
    switch (B.VType) {
      case bxPointer: Value = B.VPointer.Pointer != nullptr; break;
      case bxObject: Value = B.VObject != nullptr; break;
      case bxClass: Value = B.VClass != nullptr; break;
      case bxInterface: Value = B.VInterface != nullptr; break;
      case bxDataClass: Value = B.VDataClassType != nullptr; break;
      // A box of a non-reference type answers eInvalidOperation and leaves Value unwritten.
      default: R = eInvalidOperation;
    }
    // Once read, the box is cleared on every path, success or not.
    ClearBoxedValue(B);
    return R;
  }
};
// Declared as Variant so one parameter accepts any reference kind, and the run-time path can tell
// them apart.
constexpr TParameterInfo cAssignedParams[] = {{u"Value"_us, bxVariant, u"ReferenceType"_us, pikInput}};
constinit const TFunctionClass cAssignedClass{
    u"TAssignedFunction"_us, cAssignedParams, 1, true, bxBoolean, &MakeFunction<TAssignedFunction>};

// ---- environment ------------------------------------------------------------------------------------

void SetEnvironmentVariable(UnicodeString Name, UnicodeString Value) {
  // Wrappers for procedures with no result: the strings are taken by value and handed on as views.
  SetEnvironmentValue(Name.view(), Value.view());
}
void ClearEnvironmentVariable(UnicodeString Name) { RemoveEnvironmentValue(Name.view()); }
constexpr TParameterInfo cSetEnvironmentParams[] = {
    {u"Name"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"Value"_us, bxUnicodeString, u"string"_us, pikInput},
};
constexpr TParameterInfo cClearEnvironmentParams[] = {
    {u"Name"_us, bxUnicodeString, u"string"_us, pikInput}};
// Unlike the flag rows, the environment rows carry no rfDeterministic flag.
constinit const auto cSetEnvironmentRow =
    MakeWrapperRow(u"TSetEnvironmentVariableProcedure"_us, cSetEnvironmentParams, &SetEnvironmentVariable);
constinit const auto cClearEnvironmentRow = MakeWrapperRow(
    u"TClearEnvironmentVariableProcedure"_us, cClearEnvironmentParams, &ClearEnvironmentVariable);

}  // namespace

namespace SystemFunctions {

void RegisterValueTests(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR) {
  const DT Boolean = STR.GetBaseTypeType(bxBoolean);
  // The tables are const; the cast only adapts them to the registration's data argument, and
  // TBaseStatusCheckFunction reads them back through a const reference.
  auto Answers = [](const TStatusAnswers& A) { return const_cast<TStatusAnswer*>(A); };
  // Each status function is registered with its own table as data, which becomes the FAnswers of
  // every instance.
  Register.AddFunction(u"IsNullOrEmpty"_us, cIsNullOrEmptyClass, Boolean, Answers(cIsNullOrEmpty));
  Register.AddFunction(u"IsEmpty"_us, cIsEmptyClass, Boolean, Answers(cIsEmpty));
  Register.AddFunction(u"IsNull"_us, cIsNullClass, Boolean, Answers(cIsNull));
  Register.AddFunction(u"IsOverFlow"_us, cIsOverFlowClass, Boolean, Answers(cIsOverFlow));
  Register.AddFunction(u"IsError"_us, cIsErrorClass, Boolean, Answers(cIsError));
  // CatchFloatE is registered with the Extended type and no data.
  Register.AddFunction(u"CatchFloatE"_us, cCatchFloatEClass, STR.GetBaseTypeType(bxExtended));
  Register.AddFunction(u"Flags"_us, cFlagsClass);
  Register.AddFunction(u"InFlags"_us, cInFlagsRow.Class);
  Register.AddFunction(u"RangeFlags"_us, cRangeFlagsRow.Class);
}

// Registers the four named reference tests, the run-time Assigned, and the two environment
// procedures.
void RegisterAssignedAndEnvironment(TIdentifierRegister& Register,
                                    TStructuredTypeIdentifierRegistration& STR) {
  const DT Boolean = STR.GetBaseTypeType(bxBoolean);
  Register.AddFunction(u"InterfaceAssigned"_us, cInterfaceAssignedClass, Boolean);
  Register.AddFunction(u"ObjectAssigned"_us, cObjectAssignedClass, Boolean);
  Register.AddFunction(u"PointerAssigned"_us, cPointerAssignedClass, Boolean);
  Register.AddFunction(u"ClassAssigned"_us, cClassAssignedClass, Boolean);
  // cDataClassAssignedClass gets no name of its own; it is reached only when Assigned rewrites
  // itself for a data class argument.
  Register.AddFunction(u"Assigned"_us, cAssignedClass, Boolean);
  Register.AddProcedure(u"SetEnvironmentVariable"_us, cSetEnvironmentRow.Class);
  Register.AddProcedure(u"ClearEnvironmentVariable"_us, cClearEnvironmentRow.Class);
}

}  // namespace SystemFunctions

}  // namespace Vesk
