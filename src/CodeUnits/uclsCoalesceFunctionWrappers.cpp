/*
 * Registers five script functions that choose among their argument providers and call only the
 * ones they need. Each class reads its arguments from FParameters at evaluation time, so a
 * provider that is skipped is never called. Results are status codes: sOk carries a value,
 * sNoValue means the argument has none, and any other code is a failure that is passed back. The
 * constinit parameter tables describe each function's arguments, and
 * RegisterCoalesceFunctionWrappers binds each script name to its class.
 */
#include "CodeUnits/uclsCoalesceFunctionWrappers.h"

#include "CodeEval/uclsOperatorClasses.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

// Releases a box read with a value when it goes out of scope.
struct TBoxGuard {
  TBoxedValue V;
  // Starts as sNoValue, so a guard whose Read was never called releases nothing.
  TProviderResult Status = sNoValue;
  TBoxGuard() = default;
  TBoxGuard(const TBoxGuard&) = delete;
  TBoxGuard& operator=(const TBoxGuard&) = delete;
  // Clears V only when the read reported a value, so a failed read leaves V alone. Because this
  // runs on scope exit, each early return in IndexOf still frees the values already read.
  ~TBoxGuard() {
    if (HasValue(Status)) ClearBoxedValue(V);
  }
  TProviderResult Read(IValueProvider* P) { return Status = P->GetValue(V); }
};

// The first argument that has a value, or the first failure; later arguments are not evaluated.
class TCoalesceFunction : public TBoxedValueFunctionValueProvider {
  VESK_CLASS(TCoalesceFunction, TBoxedValueFunctionValueProvider)
  using TBoxedValueFunctionValueProvider::GetValue;
  using TBoxedValueFunctionValueProvider::TBoxedValueFunctionValueProvider;
  // Every argument writes into the same Value. For arguments (no value, 5, failure) the second
  // returns sOk and the third is never called. For (no value, failure, 5) the failure is returned.
  // No arguments, or none with a value, gives sNoValue.
  TProviderResult GetValue(TBoxedValue& Value) override {
    for (const auto& P : FParameters) {
      const TProviderResult R = P->GetValue(Value);
      if (R != sNoValue) return R;
    }
    return sNoValue;
  }
};

// The position (from 0) of the first check value equal to "Value" by the "=" operator, or -1.
class TIndexOfFunction : public TInt32FunctionValueProvider {
  VESK_CLASS(TIndexOfFunction, TInt32FunctionValueProvider)
  using TInt32FunctionValueProvider::GetValue;
  TIndexOfFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TInt32FunctionValueProvider(Cls, Args), FEqual(GetBinaryOperatorTables(opEqual)) {}
  TProviderResult GetValue(int32_t& Value) override {
    TBoxGuard Searched;
    // Any status but sOk fails, including sNoValue, so a searched value that is missing is an
    // invalid parameter.
    if (Searched.Read(FParameters[0].Get()) != sOk) return eInvalidParameter;
    for (std::size_t P = 1; P < FParameters.size(); ++P) {
      TBoxGuard Check;
      // A check value without a value is an invalid operation. Check is released at the end of
      // each iteration, so only two boxes are held at a time.
      if (Check.Read(FParameters[P].Get()) != sOk) return eInvalidOperation;
      bool Equal = false;
      if (!Compare(Searched.V, Check.V, Equal)) return eInvalidOperation;
      if (Equal) {
        // Check values start at parameter 1. IndexOf(7, 3, 7, 7) first matches at P = 2, giving 1;
        // later matches are not compared.
        Value = static_cast<int32_t>(P - 1);
        return sOk;
      }
    }
    // Also reached when no check values are given, since CheckValues is optional.
    Value = -1;
    return sOk;
  }

 private:
  // Looks up the "=" specialization for this pair of value types and its Boolean-result routine. A
  // missing table, type pairing or routine, or a routine that fails, returns false, which GetValue
  // turns into eInvalidOperation.
  bool Compare(const TBoxedValue& A, const TBoxedValue& B, bool& Equal) const {
    if (!FEqual) return false;
    const int32_t S = FindSpecialization(*FEqual, A.VType, B.VType);
    if (S < 0) return false;
    const auto Routine = Column<bxBoolean>(FEqual->BoxedTypedRows[S]);
    return Routine && Routine(A, B, Equal) == sOk;
  }
  // Fetched once in the constructor and reused for every comparison.
  const TBinaryOperatorTables* FEqual;
};

// The position (from 0) of the first true condition as an Int64, or -1; later ones are not evaluated.
class TTestFunction : public TBoxedValueFunctionValueProvider {
  VESK_CLASS(TTestFunction, TBoxedValueFunctionValueProvider)
  using TBoxedValueFunctionValueProvider::GetValue;
  using TBoxedValueFunctionValueProvider::TBoxedValueFunctionValueProvider;
  TProviderResult GetValue(TBoxedValue& Value) override {
    int64_t Found = -1;
    for (std::size_t I = 0; I < FParameters.size(); ++I) {
      bool B = false;
      // A condition that fails or has no value makes the whole call fail. Test(false, true, x)
      // gives 1 and never calls x. With no arguments the result is -1.
      if (FParameters[I]->GetValue(B) != sOk) return eInvalidParameter;
      if (B) {
        Found = static_cast<int64_t>(I);
        break;
      }
    }
    Value.VInt64 = Found;
    Value.VType = bxInt64;
    return sOk;
  }
};

// Index -1 selects the default (the first of "Values"), index k the value after it; only that one is
// evaluated.
class TListValueFunction : public TBoxedValueFunctionValueProvider {
  VESK_CLASS(TListValueFunction, TBoxedValueFunctionValueProvider)
  using TBoxedValueFunctionValueProvider::GetValue;
  using TBoxedValueFunctionValueProvider::TBoxedValueFunctionValueProvider;
  TProviderResult GetValue(TBoxedValue& Value) override {
    int32_t Index = 0;
    if (FParameters[0]->GetValue(Index) != sOk) return eInvalidParameter;
    // Index -1 maps to parameter 1 (the default) and index k maps to parameter k + 2. The sum is
    // done in 64 bits so that an Index near the int32 maximum cannot wrap. For ListValue(i, d, a,
    // b) the size is 4: i = 1 selects 3 (b), while i = 2 gives 4 and is refused.
    const int64_t Selected = static_cast<int64_t>(Index) + 2;
    if (Index < -1 || Selected >= static_cast<int64_t>(FParameters.size())) return eInvalidParameter;
    return FParameters[static_cast<std::size_t>(Selected)]->GetValue(Value);
  }
};

// The conditional expression: only the chosen branch is evaluated, through the getter asked for.
class TIfElseFunction : public TParameterAbstractFunction {
  VESK_CLASS(TIfElseFunction, TParameterAbstractFunction)
  using TParameterAbstractFunction::GetValue;
  using TParameterAbstractFunction::TParameterAbstractFunction;
  // Uses only the branches' declared types, without evaluating the test. Matching branch types
  // give that type; anything else is Variant.
  TBaseType GetVType() override {
    if (FParameters.size() == 3) {
      const TBaseType T = FParameters[1]->GetVType();
      if (T == FParameters[2]->GetVType()) return T;
    }
    return bxVariant;
  }
  TProviderResult GetValue(TBoxedValue& Value) override { return Branch(Value); }
#define VESK_IFELSE_GETTER(T) \
  TProviderResult GetValue(T& Value) override { return Branch(Value); }
  // Each typed getter goes to Branch with the same type, so the chosen branch is read through the
  // getter the caller asked for, and no conversion happens here.
  VESK_FOR_EACH_GETTER_TYPE(VESK_IFELSE_GETTER)
#undef VESK_IFELSE_GETTER

 private:
  template <class T>
  TProviderResult Branch(T& Value) {
    // Emptied before the test is read, so a failed test leaves an empty output.
    EmptyOutput(Value);
    bool Test = false;
    if (FParameters[0]->GetValue(Test) != sOk) return eInvalidParameter;
    return FParameters[Test ? 1 : 2]->GetValue(Value);
  }
};

// Each table ends with a terminating row, except IfElse's, which has exactly three rows; its class
// gives 3 where the others give -1.
constinit const TParameterInfo cCoalesceParams[] = {
    {u"Arg"_us, bxVariant, u"Variant"_us, pikInputOpen},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
constinit const TParameterInfo cIndexOfParams[] = {
    {u"Value"_us, bxVariant, u"Variant"_us, pikInput},
    {u"CheckValues"_us, bxVariant, u"Variant"_us, pikInputOpen, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
constinit const TParameterInfo cListValueParams[] = {
    {u"Index"_us, bxInt32, u"Integer"_us, pikInput},
    {u"Values"_us, bxVariant, u"Variant"_us, pikInputOpen},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
constinit const TParameterInfo cTestParams[] = {
    {u"Values"_us, bxBoolean, u"Boolean"_us, pikInputOpen, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
constinit const TParameterInfo cIfElseParams[] = {
    {u"TestValue"_us, bxBoolean, u"Boolean"_us, pikInput},
    {u"TrueValue"_us, bxVariant, u"Variant"_us, pikInput},
    {u"FalseValue"_us, bxVariant, u"Variant"_us, pikInput},
};
constinit const TFunctionClass cCoalesceClass{
    u"TCoalesceFunction"_us, cCoalesceParams, -1, false, bxVariant, &MakeFunction<TCoalesceFunction>};
constinit const TFunctionClass cIndexOfClass{
    u"TIndexOfFunction"_us, cIndexOfParams, -1, false, bxInt32, &MakeFunction<TIndexOfFunction>};
constinit const TFunctionClass cListValueClass{
    u"TListValueFunction"_us, cListValueParams, -1, false, bxVariant, &MakeFunction<TListValueFunction>};
constinit const TFunctionClass cTestClass{u"TTestFunction"_us,         cTestParams, -1, false, bxVariant,
                                          &MakeFunction<TTestFunction>};
constinit const TFunctionClass cIfElseClass{u"TIfElseFunction"_us,         cIfElseParams, 3, true, bxVariant,
                                            &MakeFunction<TIfElseFunction>};

}  // namespace

void RegisterCoalesceFunctionWrappers(TIdentifierRegister& Register) {
  // Maps each script name to its class descriptor.
  Register.AddFunction(u"Coalesce"_us, cCoalesceClass);
  Register.AddFunction(u"IndexOf"_us, cIndexOfClass);
  Register.AddFunction(u"ListValue"_us, cListValueClass);
  Register.AddFunction(u"Test"_us, cTestClass);
  Register.AddFunction(u"IfElse"_us, cIfElseClass);
}

}  // namespace Vesk
