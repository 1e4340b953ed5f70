/*
 * Exercises wrapper rows: function classes that MakeWrapperRow builds from a parameter list and a
 * plain C++ function, plus a few hand-written classes on the same bases. Call creates an instance
 * and binds its argument services as the evaluator would, and the test then reads the call either
 * as a value provider (GetValueProvider, then GetValue) or as a statement (GetProcessItem, then
 * Execute). TFakeServices stands in for argument services, records what it is asked for and can
 * expose a variable slot, which TVariable supplies for by-reference and out arguments. The tests
 * cover folding of deterministic calls, argument types, error reporting, receivers, optional and
 * open parameter lists, typed bases, registering thousands of rows without allocating names, and
 * assignments into variables with declared types, units and accepted result codes. Logged() and
 * U() are process-wide statics: the procedure test clears the log first, and the units are
 * registered once on first use.
 */
#include "CodeEval/uclsWrapperRows.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ExpressionTestSupport.h"

namespace Vesk {
namespace {

using namespace CodeEval;
using CodeEval::Testing::Msg;
using CodeEval::Testing::RaisedMessage;
using CodeEval::Testing::TVariable;

// Element services as the evaluator hands them: a value, a variable, or both; counts what it is asked.
class TFakeServices : public TBaseCodeElementServices {
  // Forwards value requests to Inner when one is given and to the base class otherwise.
  // GetVariable returns Variable when one is given.
  VESK_CLASS(TFakeServices, TBaseCodeElementServices)
  TFakeServices(TComPtr<ICodeElementServices> Inner, PPResultCache Variable) : FInner(std::move(Inner)), FVariable(Variable) {}
  // Counts requests and records the requested type, so a test can check the type that binding asks
  // for each argument.
  TComPtr<IValueProvider> GetValueProvider(bool Optimize, TBaseType VType) override {
    ++ValueRequests;
    LastVType = VType;
    if (!FInner) return TBaseCodeElementServices::GetValueProvider(Optimize, VType);
    return FInner->GetValueProvider(Optimize, VType);
  }
  PPResultCache GetVariable() override { return FVariable ? FVariable : TBaseCodeElementServices::GetVariable(); }
  // Only counts; the base class's release is not called.
  void Release() override { ++Releases; }
  int ValueRequests = 0, Releases = 0;
  TBaseType LastVType{};

 private:
  TComPtr<ICodeElementServices> FInner;
  PPResultCache FVariable;
};

// Wraps a value provider as argument services without a variable, so it cannot serve a
// by-reference parameter.
TComPtr<ICodeElementServices> Value(TComPtr<ICodeElementServices> S) { return New<TFakeServices>(std::move(S), nullptr); }
TComPtr<ICodeElementServices> Int(int32_t V) { return Value(New<TInt32ConstValueProvider>(int64_t(V))); }
TComPtr<ICodeElementServices> Str(const UnicodeString& S) { return Value(New<TUnicodeStringConstValueProvider>(S)); }
TComPtr<ICodeElementServices> Obj(TObject* O) { return Value(New<TObjectConstValueProvider>(O)); }

// Binds a call as the identifier register and the evaluator do.
TComPtr<TAbstractFunction> Call(const TFunctionClass& Cls, TCodeElementServicesArray Args) {
  auto F = Cls.Create(nullptr, nullptr, nullptr, static_cast<int32_t>(Args.size()));
  F->Bind(Args);
  return F;
}

// ---- five sample rows of different shapes -----------------------------------------------------------

// A function: deterministic, two value parameters.
UnicodeString Repeat(UnicodeString S, int32_t Count) {
  UnicodeString R;
  for (int32_t I = 0; I < Count; ++I) R = R + S;
  return R;
}
constexpr TParameterInfo cRepeatParams[] = {
    {u"S"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"Count"_us, bxInt32, u"Integer"_us, pikInput},
};
// rfDeterministic lets a call with constant arguments be folded into a constant.
constinit const auto cRepeatRow = MakeWrapperRow(u"TRepeatFunction"_us, cRepeatParams, &Repeat, rfDeterministic);

// A procedure.
std::vector<UnicodeString>& Logged() {
  // A process-wide log; tests that read it clear it first, because earlier tests may have added to
  // it.
  static std::vector<UnicodeString> L;
  return L;
}
void Log(UnicodeString Text) { Logged().push_back(Text); }
constexpr TParameterInfo cLogParams[] = {{u"Text"_us, bxUnicodeString, u"string"_us, pikInput}};
constinit const auto cLogRow = MakeWrapperRow(u"TLogProcedure"_us, cLogParams, &Log);

// A by-reference parameter.
void Increment(TResultCache& Var, int32_t Step) {
  int32_t Old = 0;
  if (HasValue(Var.RecValueStatus)) ConvertBoxedValue(Var.RecValue, Old);
  ClearResultCache(Var);
  StoreInBox<bxInt32>(Var.RecValue, Old + Step);
  Var.RecValueStatus = sOk;
}
constexpr TParameterInfo cIncParams[] = {
    {u"Var"_us, bxInt32, u"Integer"_us, pikInputOutput},
    {u"Step"_us, bxInt32, u"Integer"_us, pikInput},
};
// The pikInputOutput entry makes the wrapper pass the variable's slot itself instead of a value.
constinit const auto cIncRow = MakeWrapperRow(u"TIncProcedure"_us, cIncParams, &Increment, rfDeterministic);

// A receiver object.
class TDog : public TInterfacedObject {
  VESK_CLASS(TDog, TInterfacedObject)
  int32_t Barks = 3;
};
class TCar : public TInterfacedObject {
  VESK_CLASS(TCar, TInterfacedObject)
};
// No nil check here: the wrapper checks the receiver before calling, as
// TheReceiverIsCheckedNeverRead shows.
int32_t DogBarks(TDog* Self) { return Self->Barks; }
constexpr TParameterInfo cBarksParams[] = {{u"Self"_us, bxObject, u"TDog"_us, pikSelf}};
constinit const auto cBarksRow = MakeWrapperRow(u"TDogBarksFunction"_us, cBarksParams, &DogBarks);

// An object argument that may be nil.
int32_t BarksOf(TDog* Dog) { return Dog ? Dog->Barks : 0; }
constexpr TParameterInfo cBarksOfParams[] = {{u"Dog"_us, bxObject, u"TDog"_us, pikInput}};
constinit const auto cBarksOfRow = MakeWrapperRow(u"TBarksOfFunction"_us, cBarksOfParams, &BarksOf);

// Boxed arguments and result.
TBoxedValue Length(const TBoxedValue& A) {
  TBoxedValue R;
  R.VInt32 = A.VType == bxUnicodeString ? A.VUnicodeString.Length() : -1;
  R.VType = bxInt32;
  return R;
}
constexpr TParameterInfo cLengthParams[] = {{u"Value"_us, bxVariant, u"Variant"_us, pikInput}};
constinit const auto cLengthRow = MakeWrapperRow(u"TLengthFunction"_us, cLengthParams, &Length, rfDeterministic);

// Optional parameters: an open list of fixed entries, the last optional.
UnicodeString Pad(UnicodeString S, std::optional<int32_t> Width) {
  UnicodeString R = S;
  while (R.Length() < Width.value_or(4)) R = R + u"."_us;
  return R;
}
// The terminating entry marks where the open list ends; the entry before it is optional.
constexpr TParameterInfo cPadParams[] = {
    {u"S"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"Width"_us, bxInt32, u"Integer"_us, pikInput, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
// Accepts one or two arguments and is installed as the class's Acceptable check.
constexpr bool PadCounts(void*, void*, int32_t Count) { return Count >= 1 && Count <= 2; }
// An immediately invoked lambda, so the Acceptable hook can be set while the row is still a
// constinit constant.
constinit const auto cPadRow = [] {
  auto Row = MakeWrapperRow(u"TPadFunction"_us, cPadParams, &Pad, rfDeterministic | rfOpenList);
  Row.Class.Acceptable = &PadCounts;
  return Row;
}();

TEST(WrapperRows, AFunctionFoldsOnlyWhenDeterministicWithConstantArguments) {
  auto F = Call(cRepeatRow.Class, {Str(u"ab"_us), Int(3)});
  // Constant arguments on a deterministic row fold into a string constant provider, which already
  // holds "ababab".
  auto Folded = F->GetValueProvider(true, bxVariant);
  ASSERT_NE(dynamic_cast<TUnicodeStringConstValueProvider*>(Folded.Get()), nullptr);
  UnicodeString S;
  EXPECT_EQ(Folded->GetValue(S), sOk);
  EXPECT_EQ(S, UnicodeString(u"ababab"));

  // A variable argument keeps the call: it is evaluated at every read.
  TVariable V;
  // The count comes from a variable slot, so the call cannot be folded and GetValueProvider
  // returns the call itself.
  StoreInBox<bxInt32>(V.Cache.RecValue, 1);
  V.Cache.RecValueStatus = sOk;
  auto G = Call(cRepeatRow.Class, {Str(u"x"_us), Value(New<TLocalValueProvider>(V.Address(), bxInt32))});
  auto P = G->GetValueProvider(true, bxVariant);
  EXPECT_EQ(P.Get(), static_cast<IValueProvider*>(G.Get()));
  EXPECT_EQ(P->GetVType(), bxUnicodeString);
  // The slot is changed after binding; the next read sees 2 and gives "xx", which shows the
  // argument is read on every call.
  V.Cache.RecValue.VInt32 = 2;
  EXPECT_EQ(P->GetValue(S), sOk);
  EXPECT_EQ(S, UnicodeString(u"xx"));
  // Other types through the matrix.
  int32_t I = 0;
  // The string result does not convert to Int32, and the call reports eprConvertError.
  EXPECT_EQ(P->GetValue(I), eprConvertError);

  // A non-deterministic member call is never folded, even with a constant receiver.
  auto Dog = New<TDog>();
  // The barks row lacks rfDeterministic, so the call stays unfolded although its only argument is
  // constant.
  auto B = Call(cBarksRow.Class, {Obj(Dog.Get())});
  EXPECT_EQ(B->GetValueProvider(true, bxVariant).Get(), static_cast<IValueProvider*>(B.Get()));
}

// Binding asks each argument's services exactly once, for the type declared for that parameter.
TEST(WrapperRows, ArgumentsAreBoundWithTheirPreferredTypes) {
  auto S = New<TFakeServices>(New<TUnicodeStringConstValueProvider>(u"a"_us), nullptr);
  auto C = New<TFakeServices>(New<TInt32ConstValueProvider>(int64_t(2)), nullptr);
  auto F = Call(cRepeatRow.Class, {S, C});
  F->GetValueProvider(false, bxVariant);
  F->Release();
  EXPECT_EQ(S->ValueRequests, 1);
  EXPECT_EQ(S->LastVType, bxUnicodeString);
  EXPECT_EQ(C->LastVType, bxInt32);
}

TEST(WrapperRows, AnUnusableArgument) {
  // A function answers eInvalidParameter from every getter and raises only when executed.
  auto F = Call(cRepeatRow.Class, {Str(u"a"_us), Str(u"many"_us)});
  auto P = F->GetValueProvider(false, bxVariant);
  UnicodeString S = u"untouched"_us;
  EXPECT_EQ(P->GetValue(S), eInvalidParameter);
  double D = 0;
  EXPECT_EQ(P->GetValue(D), eInvalidParameter);
  auto Item = F->GetProcessItem(false);
  // Run as a statement, the same failure raises EFunctionResultError instead.
  EXPECT_EQ(RaisedMessage<EFunctionResultError>([&] { Item->Execute(); }), "TRepeatFunction: invalid function result");
  // A procedure raises with the parameter's position, name and type.
  auto L = Call(cLogRow.Class, {Value(New<TBooleanConstValueProvider>(true))});
  auto LI = L->GetProcessItem(false);
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { LI->Execute(); }),
            "TLogProcedure: invalid value for parameter 1 (Text: string)");
  // RaiseInvalidParameterValue with a position beyond the list reports an invalid byref parameter
  // as an invalid operation.
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { L->RaiseInvalidParameterValue(5); }),
            "TLogProcedure: invalid byref parameter (5): invalid operation");
  // The index is 0-based, and the message shows it 1-based: index 0 is "parameter 1 (Var:
  // Integer)".
  EXPECT_EQ(RaisedMessage<EInvalidParameterValue>([&] { cIncRow.Class.Create(nullptr, nullptr, nullptr, 2)->RaiseInvalidOutputParameterValue(0); }),
            "TIncProcedure: invalid value for parameter 1 (Var: Integer)");
}

TEST(WrapperRows, ProceduresRunAsStatementsOnly) {
  Logged().clear();
  auto L = Call(cLogRow.Class, {Str(u"hello"_us)});
  // A procedure refuses to act as a value as soon as a provider is asked for. It runs only through
  // GetProcessItem.
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { L->GetValueProvider(true, bxVariant); }),
            "TLogProcedure: does not provide a value");
  L->GetProcessItem(true)->Execute();
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_EQ(Logged()[0], u"hello"_us);
  TBoxedValue B;
  // Reading a procedure directly raises as well, whatever the target type.
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { L->GetValue(B); }),
            "TLogProcedure: procedure cannot provide a value");
  int32_t I = 0;
  EXPECT_THROW(L->GetValue(I), CodeEval::EInvalidOperation);
}

TEST(WrapperRows, ByReferenceArgumentsWriteThroughTheSlot) {
  TVariable V;
  // The first argument is a variable slot without a value provider, and the second is the step.
  auto F = Call(cIncRow.Class, {New<TFakeServices>(nullptr, V.Address()), Int(5)});
  auto Item = F->GetProcessItem(true);
  // A by-reference argument keeps the call from being constant, even though the row is
  // deterministic.
  EXPECT_FALSE(F->IsConstant()) << "a by-reference argument forbids folding";
  Item->Execute();
  Item->Execute();
  EXPECT_EQ(V.Cache.RecValueStatus, sOk);
  EXPECT_EQ(V.Cache.RecValue.VInt32, 10);
  // An argument that is no variable.
  auto Bad = Call(cIncRow.Class, {Value(New<TInt32ConstValueProvider>(int64_t(1))), Int(1)});
  // A constant cannot be bound by reference; the error is raised while the process item is made
  // and names the services class.
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { Bad->GetProcessItem(true); }), "TFakeServices: is not a local");
}

TEST(WrapperRows, TheReceiverIsCheckedNeverRead) {
  auto Dog = New<TDog>();
  auto Car = New<TCar>();
  int32_t I = 0;
  EXPECT_EQ(Call(cBarksRow.Class, {Obj(Dog.Get())})->GetValueProvider(false, bxVariant)->GetValue(I), sOk);
  EXPECT_EQ(I, 3);
  // Binds the given receiver and reads the result as Int32, returning the ESelfReference message.
  auto Read = [&](TComPtr<ICodeElementServices> Receiver) {
    auto P = Call(cBarksRow.Class, {std::move(Receiver)})->GetValueProvider(false, bxVariant);
    return RaisedMessage<ESelfReference>([&] { P->GetValue(I); });
  };
  EXPECT_EQ(Read(Obj(nullptr)), "TDogBarksFunction: instance is not assigned");
  // The temporary owner ends with the statement, leaving Freed pointing at a released TDog.
  TObject* Freed = New<TDog>().Get();
  EXPECT_EQ(Read(Obj(Freed)), "TDogBarksFunction: instance is not assigned");
  int Foreign = 0;
  // An address that is no object at all is refused like nil.
  EXPECT_EQ(Read(Obj(reinterpret_cast<TObject*>(&Foreign))), "TDogBarksFunction: instance is not assigned");
  EXPECT_EQ(Read(Obj(Car.Get())), "TDogBarksFunction: instance is of class \"TCar\" instead of a subclass of \"TDog\"");
  // A receiver whose services answer sNoValue cannot be acquired.
  EXPECT_EQ(Read(Value(New<TBoxedValueConstValueProvider>(TBoxedValue(), sNoValue))),
            "TDogBarksFunction: could not acquire instance");
}

TEST(WrapperRows, ObjectAndBoxedArguments) {
  auto Dog = New<TDog>();
  auto Car = New<TCar>();
  auto Barks = [&](TObject* O, int32_t& I) {
    return Call(cBarksOfRow.Class, {Obj(O)})->GetValueProvider(false, bxVariant)->GetValue(I);
  };
  int32_t I = -1;
  EXPECT_EQ(Barks(Dog.Get(), I), sOk);
  EXPECT_EQ(I, 3);
  // A nil Dog reaches BarksOf, which returns 0. Only a receiver must be assigned.
  EXPECT_EQ(Barks(nullptr, I), sOk);
  EXPECT_EQ(I, 0);
  // An object of the wrong class as an ordinary argument answers eInvalidParameter rather than
  // raising.
  EXPECT_EQ(Barks(Car.Get(), I), eInvalidParameter);
  TObject* Freed = New<TDog>().Get();
  // A freed object is refused unread, with the instance error rather than a bad parameter.
  EXPECT_EQ(RaisedMessage<Exception>([&] { Barks(Freed, I); }), "TBarksOfFunction: instance is not assigned");
  // A string argument passed as a box is released by the adapter after the call.
  TVariable V;
  StoreInBox<bxUnicodeString>(V.Cache.RecValue, UnicodeString(u"four"));
  V.Cache.RecValueStatus = sOk;
  // The variable holds a string while its provider announces bxVariant, so Length receives the box
  // as a UnicodeString.
  auto L = Call(cLengthRow.Class, {Value(New<TLocalValueProvider>(V.Address(), bxVariant))})->GetValueProvider(true, bxVariant);
  EXPECT_EQ(L->GetValue(I), sOk);
  EXPECT_EQ(I, 4);
}

TEST(WrapperRows, OptionalParametersAndParameterCounts) {
  const TFunctionClass& Cls = cPadRow.Class;
  // -1 marks a variable parameter count. The actual limits come from PadCounts: two arguments are
  // accepted and three are not.
  EXPECT_EQ(Cls.GetParameterCount(nullptr, nullptr), -1);
  EXPECT_TRUE(Cls.AcceptableParameterCount(nullptr, nullptr, 2));
  EXPECT_FALSE(Cls.AcceptableParameterCount(nullptr, nullptr, 3));
  UnicodeString S;
  EXPECT_EQ(Call(Cls, {Str(u"ab"_us)})->GetValueProvider(false, bxVariant)->GetValue(S), sOk);
  EXPECT_EQ(S, UnicodeString(u"ab.."));
  EXPECT_EQ(Call(Cls, {Str(u"ab"_us), Int(3)})->GetValueProvider(false, bxVariant)->GetValue(S), sOk);
  EXPECT_EQ(S, UnicodeString(u"ab."));
  // With zero arguments, the mandatory S has no value.
  EXPECT_EQ(RaisedMessage<EInvalidParameters>([&] { Cls.Create(nullptr, nullptr, nullptr, 0)->ParametersInfoEx(0); }),
            "TPadFunction: cannot be called with 0 parameters, parameter S(string) needs a value");
  // Repeat has two fixed parameters, and binding one argument raises at creation.
  EXPECT_EQ(RaisedMessage<EInvalidParameters>([&] { Call(cRepeatRow.Class, {Int(1)}); }),
            "TRepeatFunction: cannot initialized with 1 parameter services (parameter, assignment value, instance)");
}

// A hand-written wrapper with an open entry: it sums every argument.
class TSumFunction : public TExtendedFunctionValueProvider {
  VESK_CLASS(TSumFunction, TExtendedFunctionValueProvider)
  using TExtendedFunctionValueProvider::TExtendedFunctionValueProvider;
  using TExtendedFunctionValueProvider::GetValue;
  // Reads every bound argument as a double and adds them up. The first argument that fails makes
  // the whole call answer eInvalidParameter.
  TProviderResult GetValue(double& Value) override {
    double Sum = 0;
    for (const auto& P : FParameters) {
      double X = 0;
      if (P->GetValue(X) != sOk) return eInvalidParameter;
      Sum += X;
    }
    Value = Sum;
    return sOk;
  }
};
constexpr TParameterInfo cSumParams[] = {
    {u"First"_us, bxExtended, u"Extended"_us, pikInput},
    {u"Values"_us, bxExtended, u"Extended"_us, pikInputOpen},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
// -1 is the same parameter count the open Pad row reports. The factory creates a TSumFunction for
// each call.
constinit const TFunctionClass cSumClass{u"TSumFunction"_us, cSumParams, -1, true, bxExtended, &MakeFunction<TSumFunction>};

TEST(WrapperRows, OpenListsExpandPerCall) {
  auto F = Call(cSumClass, {Int(1), Int(2), Int(3)});
  // For three arguments the open entry expands: First, then Values[0] and Values[1], each an
  // ordinary input.
  const TParametersInfoArray List = F->ParametersInfoEx(3);
  ASSERT_EQ(List.size(), 3u);
  EXPECT_EQ(List[1].RecName, u"Values[0]"_us);
  EXPECT_EQ(List[2].RecName, u"Values[1]"_us);
  EXPECT_EQ(List[2].RecParameterKind, pikInput);
  double D = 0;
  auto P = F->GetValueProvider(true, bxVariant);
  EXPECT_EQ(P->GetValue(D), sOk);
  // 1 + 2 + 3 = 6.
  EXPECT_EQ(D, 6.0);
  // With one argument the open entry has no value, and that raises.
  EXPECT_EQ(RaisedMessage<EInvalidParameters>([&] { F->ParametersInfoEx(1); }),
            "TSumFunction: cannot be called with 1 parameters, parameter Values(Extended) needs a value");
}

// ---- typed bases ------------------------------------------------------------------------------------

int32_t MinusOne() { return -1; }
// Read as Int64, 4294967295 stays positive; the unsigned value is not sign-extended.
uint32_t AllOnes() { return 4294967295u; }
// The byte is read as char16_t 0xE9, which shows it is widened without sign extension.
char E9() { return '\xE9'; }
constinit const auto cMinusOneRow = MakeWrapperRow(u"TMinusOneFunction"_us, &MinusOne);
constinit const auto cAllOnesRow = MakeWrapperRow(u"TAllOnesFunction"_us, &AllOnes);
constinit const auto cE9Row = MakeWrapperRow(u"TE9Function"_us, &E9);

TEST(TypedBases, DirectAndConvertedGetters) {
  int64_t L = 0;
  EXPECT_EQ(Call(cMinusOneRow.Class, {})->GetValue(L), sOk);
  EXPECT_EQ(L, -1);
  EXPECT_EQ(Call(cAllOnesRow.Class, {})->GetValue(L), sOk);
  EXPECT_EQ(L, 4294967295);
  char16_t C = 0;
  EXPECT_EQ(Call(cE9Row.Class, {})->GetValue(C), sOk);
  EXPECT_EQ(C, 0xE9);
  UnicodeString S;
  // An Int32 result is not converted to a string.
  EXPECT_EQ(Call(cMinusOneRow.Class, {})->GetValue(S), eprConvertError);
  // A class without arguments refuses them.
  EXPECT_EQ(RaisedMessage<EInvalidParameters>([&] {
              // A class declared with no parameters refuses any argument when it is bound.
              TFunctionClass Ref{u"THostVariable"_us, nullptr, 0, false, bxVariant, &MakeFunction<TValueRefFunction>};
              Ref.Create(nullptr, nullptr, nullptr, 1)->Bind({Int(1)});
            }),
            "THostVariable: unexpected parameters");
}

TEST(TypedBases, UnoverriddenBasesSayWhatIsMissing) {
  // Typed bases that nobody overrides. Each getter or Execute raises ENotImplemented with its own
  // wording.
  constinit static const TFunctionClass cBare{u"TBareFunction"_us, nullptr, 0, false, bxInt32, &MakeFunction<TInt32FunctionValueProvider>};
  constinit static const TFunctionClass cBareString{u"TBareStringFunction"_us, nullptr, 0, false, bxUnicodeString,
                                                    &MakeFunction<TUnicodeStringFunctionValueProvider>};
  constinit static const TFunctionClass cBareProc{u"TBareProcedure"_us, nullptr, 0, false, bxVariant,
                                                  &MakeFunction<TProcessItemProcedure>};
  int32_t I = 0;
  UnicodeString S;
  EXPECT_EQ(RaisedMessage<ENotImplemented>([&] { Call(cBare, {})->GetValue(I); }), "TBareFunction: typed method not implemented");
  EXPECT_EQ(RaisedMessage<ENotImplemented>([&] { Call(cBareString, {})->GetValue(S); }),
            "TBareStringFunction: typed method not overriden");
  EXPECT_EQ(RaisedMessage<ENotImplemented>([&] { Call(cBareProc, {})->Execute(); }),
            "TBareProcedure: procedure method not implemented");
  // Folding a call that raises leaves it unfolded.
  constinit static const TFunctionClass cBareDet{u"TBareFunction"_us, nullptr, 0, true, bxInt32, &MakeFunction<TInt32FunctionValueProvider>};
  auto F = Call(cBareDet, {});
  EXPECT_EQ(F->GetValueProvider(true, bxInt32).Get(), static_cast<IValueProvider*>(F.Get()));
}

TEST(TypedBases, ValueReferencesReadTheirSlotAnew) {
  TResultCache Slot;
  TFunctionClass Ref{u"TAbortRequest"_us, nullptr, 0, false, bxVariant, &MakeFunction<TValueRefFunction>};
  // The slot given to Create is the one the function reads from.
  auto F = Ref.Create(&Slot, nullptr, nullptr, 0);
  auto P = F->GetValueProvider(true, bxVariant);
  EXPECT_EQ(P.Get(), static_cast<IValueProvider*>(F.Get())) << "never folded";
  UnicodeString S;
  // An empty slot reads as sNoValue.
  EXPECT_EQ(P->GetValue(S), sNoValue);
  StoreInBox<bxUnicodeString>(Slot.RecValue, u"run.xml"_us);
  Slot.RecValueStatus = sOk;
  EXPECT_EQ(P->GetValue(S), sOk);
  EXPECT_EQ(S, u"run.xml"_us);
  // Releases the string stored in the slot, which the slot does not release on its own.
  ClearResultCache(Slot);
}

// ---- registering thousands of rows ------------------------------------------------------------------

int32_t Twice(int32_t X) { return 2 * X; }
constexpr TParameterInfo cTwiceParams[] = {{u"X"_us, bxInt32, u"Integer"_us, pikInput}};

template <std::size_t I>
constexpr Detail::TLiteralChars<char16_t, 7> RowName() {
  char16_t S[7] = u"TW0000";
  S[2] = static_cast<char16_t>(u'0' + I / 1000 % 10);
  S[3] = static_cast<char16_t>(u'0' + I / 100 % 10);
  S[4] = static_cast<char16_t>(u'0' + I / 10 % 10);
  S[5] = static_cast<char16_t>(u'0' + I % 10);
  return Detail::TLiteralChars<char16_t, 7>(S);
}
// One row per index, each named by a literal built at compile time, so no name is built at run
// time.
template <std::size_t I>
constinit const auto cManyRow =
    MakeWrapperRow(UnicodeString::FromLiteral(Detail::LiteralPayload<RowName<I>()>), cTwiceParams, &Twice, rfDeterministic);

// The pack expansion collects the class of every row into a constexpr array.
template <std::size_t... I>
constexpr std::array<const TFunctionClass*, sizeof...(I)> ManyRows(std::index_sequence<I...>) {
  return {&cManyRow<I>.Class...};
}
constexpr std::size_t cRowCount = 2500;

TEST(WrapperRows, RegisteringRowsAllocatesNoName) {
  static constexpr auto Rows = ManyRows(std::make_index_sequence<cRowCount>{});
  struct TRegistration {
    UnicodeString Name;
    const TFunctionClass* Class;
    int32_t ParameterCount;
  };
  std::vector<TRegistration> Register;
  Register.reserve(cRowCount);
  // The string allocation counter is read before registering. Copying every name must leave it
  // unchanged, because the names are literals.
  const uint64_t Before = Detail::StringAllocations();
  for (const TFunctionClass* C : Rows) Register.push_back({C->Name, C, C->GetParameterCount(nullptr, nullptr)});
  EXPECT_EQ(Detail::StringAllocations(), Before);
  EXPECT_EQ(Register.size(), cRowCount);
  EXPECT_EQ(Register[1234].Name, UnicodeString(u"TW1234"));
  EXPECT_TRUE(Register[1234].Name.IsLiteral());
  int32_t V = 0;
  // Every generated row doubles its argument: 21 gives 42.
  EXPECT_EQ(Call(*Register[7].Class, {Int(21)})->GetValueProvider(false, bxVariant)->GetValue(V), sOk);
  EXPECT_EQ(V, 42);
}

// ---- assignments ------------------------------------------------------------------------------------

// A source that counts its reads and answers a fixed box and code.
class TCountingSource : public TBaseValueProvider {
  VESK_CLASS(TCountingSource, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  // Answers V with status R on every read.
  TCountingSource(const TBoxedValue& V, TProviderResult R) : FValue(V), FStatus(R) {}
  ~TCountingSource() override { ClearBoxedValue(FValue); }
  // Copies the value out only when the status has one, and counts every read, so a test can see
  // how often an assignment asks.
  TProviderResult GetValue(TBoxedValue& Value) override {
    ++Reads;
    if (HasValue(FStatus)) CopyBoxedValue(Value, FValue);
    return FStatus;
  }
  int Reads = 0;

 private:
  TBoxedValue FValue;
  TProviderResult FStatus;
};

template <TBaseType K>
TComPtr<TCountingSource> Source(const TNative<K>& V, TProviderResult R = sOk) {
  TBoxedValue B;
  StoreInBox<K>(B, V);
  return New<TCountingSource>(B, R);
}

TComPtr<IProcessItem> Assignment(TVariable& V, TComPtr<ICodeElementServices> Source, TBaseType VType,
                                 TProviderResults Accepted = {sOk}, const TUnitString* Unit = nullptr) {
  // The item is taken before the assignment object is released. The tests then use only the item.
  auto A = New<TVariableAssignmentProcessItemObject>(V.Address(), std::move(Source), VType, Unit, Accepted);
  auto Item = A->GetProcessItem(true);
  A->Release();
  return Item;
}

TEST(Assignments, RefusedCodesKeepTheOldValue) {
  TVariable V;
  StoreInBox<bxInt32>(V.Cache.RecValue, 7);
  V.Cache.RecValueStatus = sOk;
  // 2^40 does not fit Int32, so the assignment raises and the variable keeps 7.
  auto Big = Source<bxInt64>(int64_t(1) << 40);
  EXPECT_EQ(RaisedMessage<EInvalidAssignment>([&] { Assignment(V, Big, bxInt32)->Execute(); }),
            "Could not retrieve a valid value: " + ToUTF8(ProviderResultToStr(eprConvertError)));
  EXPECT_EQ(V.Cache.RecValue.VInt32, 7);

  // A source that answers eInvalidOperation is asked once.
  auto Failing = Source<bxInt32>(0, eInvalidOperation);
  EXPECT_THROW(Assignment(V, Failing, bxInt32)->Execute(), EInvalidAssignment);
  EXPECT_EQ(Failing->Reads, 1);

  // Loss: refused with sOk alone, stored with its code when accepted.
  TVariable A;
  // The conversion of this character to AnsiString reports sStringConversionDataLoss. With only
  // sOk accepted that is refused, and once accepted the value is stored with that status.
  auto Lossy = Source<bxUnicodeString>(UnicodeString(u"\u4E2D"));
  EXPECT_EQ(RaisedMessage<EInvalidAssignment>([&] { Assignment(A, Lossy, bxAnsiString)->Execute(); }),
            "Could not retrieve a valid value: string conversion with loss");
  Assignment(A, Lossy, bxAnsiString, {sOk, sStringConversionDataLoss})->Execute();
  EXPECT_EQ(A.Cache.RecValueStatus, sStringConversionDataLoss);
  EXPECT_EQ(A.Cache.RecValue.VType, bxAnsiString);

  // sNoValue accepted empties the variable.
  Assignment(A, Source<bxInt32>(0, sNoValue), bxAnsiString, {sOk, sNoValue})->Execute();
  EXPECT_EQ(A.Cache.RecValueStatus, sNoValue);
}

TEST(Assignments, StoredKinds) {
  TVariable C;
  // An AnsiChar variable ends up holding an AnsiString, and the WideChar case below a
  // UnicodeString.
  Assignment(C, Source<bxWideChar>(u'x'), bxAnsiChar)->Execute();
  EXPECT_EQ(C.Cache.RecValue.VType, bxAnsiString);
  EXPECT_EQ(C.Cache.RecValue.VAnsiString.View(), "x");
  TVariable W;
  Assignment(W, Source<bxAnsiChar>('y'), bxWideChar)->Execute();
  EXPECT_EQ(W.Cache.RecValue.VType, bxUnicodeString);
  TVariable Arr;
  TBoxedValueArray A(1);
  StoreInBox<bxInt32>(A[0], 4);
  TBoxedValue B;
  B.SetArray(std::move(A));
  auto Src = New<TCountingSource>(B, sOk);
  Assignment(Arr, Src, bxArray)->Execute();
  EXPECT_EQ(Arr.Cache.RecValue.VType, bxArray);
  EXPECT_EQ(Arr.Cache.RecValue.VArray[0].VInt32, 4);
  TVariable Q;
  // Int32 5 into a Quantity variable becomes the value 5.0.
  Assignment(Q, Source<bxInt32>(5), bxQuantity)->Execute();
  EXPECT_EQ(Q.Cache.RecValue.VQuantity.RecValue, 5.0);
}

struct TUnits {
  PUnitString M, S, PerS, Hz;
  // Registers m and s, takes the reciprocal of s, and defines Hz on that reciprocal. The reference
  // counts are raised on each unit. The callback lists the reciprocal as used by these tests.
  TUnits() {
    TUnitRegister& R = UnitRegister();
    PUnit m = R.NewUnit(u"m", nullptr, {}, false, Kilo), s = R.NewUnit(u"s", nullptr, {}, false, Kilo);
    ++m->RecRefCount;
    ++s->RecRefCount;
    M = m->RecUnitString;
    S = s->RecUnitString;
    PerS = R.Reciprocal(S);
    PUnit hz = R.NewUnit(u"Hz", PerS, {}, false, Kilo);
    ++hz->RecRefCount;
    Hz = hz->RecUnitString;
    R.RegisterCallback(Registration, [this](TUsedUnitStringsRegister& Used) { Used.Add(PerS); });
  }
  PUsedUnitStringsCallbackRecord Registration = nullptr;
};
// Built once on first use and kept for the process.
const TUnits& U() {
  static const TUnits Units;
  return Units;
}

TEST(Assignments, RestrictedUnits) {
  const TUnitString Hz{U().Hz};
  TVariable Q;
  // 1/s into a variable restricted to Hz takes the unit Hz. Value 50 and uncertainty 0.5 pass
  // unchanged.
  Assignment(Q, Source<bxQuantity>(TQuantity(50, 0.5, U().PerS)), bxQuantity, {sOk}, &Hz)->Execute();
  EXPECT_EQ(Q.Cache.RecValue.VQuantity.RecUnit, U().Hz);
  EXPECT_EQ(Q.Cache.RecValue.VQuantity.RecValue, 50.0);
  EXPECT_EQ(Q.Cache.RecValue.VQuantity.RecUncertainty, 0.5);
  EXPECT_THROW(Assignment(Q, Source<bxQuantity>(TQuantity(1, 0, U().M)), bxQuantity, {sOk}, &Hz)->Execute(), EUnitMismatch);
  // A plain Extended into a unit-restricted quantity mismatches too. Neither refused assignment
  // touches the 50 already stored.
  EXPECT_THROW(Assignment(Q, Source<bxExtended>(1.0), bxQuantity, {sOk}, &Hz)->Execute(), EUnitMismatch);
  EXPECT_EQ(Q.Cache.RecValue.VQuantity.RecValue, 50.0) << "a refused value leaves the variable";

  TVariable D;
  TDecimalQuantity DQ{TDecimal::Create(int64_t(60)), {}, U().PerS};
  Assignment(D, Source<bxDecimalQuantity>(DQ), bxDecimalQuantity, {sOk}, &Hz)->Execute();
  EXPECT_EQ(D.Cache.RecValue.VDecimalQuantity.RecUnit, U().Hz);
  DQ.RecUnit = U().M;
  const std::string Mismatch = RaisedMessage<EUnitMismatch>(
      [&] { Assignment(D, Source<bxDecimalQuantity>(DQ), bxDecimalQuantity, {sOk}, &Hz)->Execute(); });
  // The message starts with the expected unit.
  EXPECT_EQ(Mismatch.find("Unit \"Hz\" was expected"), 0u) << Mismatch;
}

// A row that may answer no value or refuse its argument.
TRowResult<int32_t> HalfOrNoValue(int32_t X) {
  if (X < 0) return TRowResult<int32_t>::Invalid();
  if (X % 2 != 0) return TRowResult<int32_t>::NoValue();
  return {sOk, X / 2};
}
constexpr TParameterInfo cHalfOrNoValueParams[] = {{u"X"_us, bxInt32, u"Integer"_us, pikInput}};
constinit const auto cHalfOrNoValueRow =
    MakeWrapperRow(u"THalfFunction"_us, cHalfOrNoValueParams, &HalfOrNoValue, rfDeterministic);

TEST(WrapperRows, AnOutcomeRowAnswersItsOwnStatus) {
  int32_t V = 7;
  EXPECT_EQ(Call(cHalfOrNoValueRow.Class, {Int(8)})->GetValueProvider(false, bxVariant)->GetValue(V), sOk);
  EXPECT_EQ(V, 4);
  EXPECT_EQ(Call(cHalfOrNoValueRow.Class, {Int(3)})->GetValueProvider(false, bxVariant)->GetValue(V),
            sNoValue);
  EXPECT_EQ(V, 4);
  EXPECT_EQ(Call(cHalfOrNoValueRow.Class, {Int(-2)})->GetValueProvider(false, bxVariant)->GetValue(V),
            eInvalidParameter);
  EXPECT_EQ(cHalfOrNoValueRow.Class.GetClassBaseType(), bxInt32);
}

// A row that leaves its first argument in its out argument as it is, and may raise after that.
bool Leave(const TBoxedValue& Value, bool Raise, TResultCache& Out) {
  ClearResultCache(Out);
  CopyBoxedValue(Out.RecValue, Value);
  Out.RecValueStatus = sOk;
  if (Raise) throw EConvertError(u"raised after the store");
  return true;
}
constexpr TParameterInfo cLeaveParams[] = {
    {u"Value"_us, bxVariant, u"Variant"_us, pikInput},
    {u"Raise"_us, bxBoolean, u"Boolean"_us, pikInput},
    {u"Out"_us, bxVariant, u"Variant"_us, pikOutput},
};
constinit const auto cLeaveRow = MakeWrapperRow(u"TLeaveFunction"_us, cLeaveParams, &Leave);

// What a call leaves in an out argument goes into the variable as the variable's own assignment puts it
// there (declared type, unit and accepted codes), whether the call is a value or a statement. What the
// assignment refuses raises its error, naming the parameter, and leaves the variable empty; a call that
// raises itself keeps its exception, and its variable holds no value of another kind either.
TEST(WrapperRows, OutArgumentsTakeTheirVariablesDeclaredType) {
  const std::string Where = "TLeaveFunction: parameter 3 (Out: Variant) cannot be stored in its variable: ";
  const struct {
    const char* Name;
    TComPtr<TCountingSource> Value;
    bool Raise;
    TBaseType VType;
    TProviderResults Accepted;
    PUnitString Unit;
    // bxVariant here means the variable holds no value afterwards.
    TBaseType Holds;  // the kind the variable holds afterwards (bxVariant: none)
    TProviderResult Status;
    std::string Raised;  // "class: message", empty when nothing is raised
  } Cases[] = {
      {"decimal into extended",
       Source<bxDecimal>(TDecimal::Create(2.5)),
       false,
       bxExtended,
       {sOk},
       nullptr,
       bxExtended,
       sOk,
       ""},
      {"decimal into variant",
       Source<bxDecimal>(TDecimal::Create(2.5)),
       false,
       bxVariant,
       {sOk},
       nullptr,
       bxDecimal,
       sOk,
       ""},
      {"decimal into integer",
       Source<bxDecimal>(TDecimal::Create(2.5)),
       false,
       bxInt32,
       {sOk},
       nullptr,
       bxVariant,
       sNoValue,
       "EInvalidAssignment: " + Where + "Could not retrieve a valid value: conversion error"},
      {"decimal into integer that accepts the failure",
       Source<bxDecimal>(TDecimal::Create(2.5)),
       false,
       bxInt32,
       {sOk, eprConvertError},
       nullptr,
       bxVariant,
       eprConvertError,
       ""},
      {"per second into hertz",
       Source<bxQuantity>(TQuantity(50, 0.5, U().PerS)),
       false,
       bxQuantity,
       {sOk},
       U().Hz,
       bxQuantity,
       sOk,
       ""},
      {"metre into hertz",
       Source<bxQuantity>(TQuantity(50, 0.5, U().M)),
       false,
       bxQuantity,
       {sOk},
       U().Hz,
       bxVariant,
       sNoValue,
       "EUnitMismatch: " + Where + "Unit \"Hz\" was expected instead of unit \"m\""},
      {"raised after a usable store",
       Source<bxDecimal>(TDecimal::Create(2.5)),
       true,
       bxExtended,
       {sOk},
       nullptr,
       bxExtended,
       sOk,
       "EConvertError: raised after the store"},
      {"raised after an unusable store",
       Source<bxDecimal>(TDecimal::Create(2.5)),
       true,
       bxInt32,
       {sOk},
       nullptr,
       bxVariant,
       sNoValue,
       "EConvertError: raised after the store"},
  };
  // Each case runs twice, once read as a value and once executed as a statement, and both must
  // behave alike.
  for (const auto& C : Cases) {
    for (const bool Statement : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Statement ? " (statement)" : " (value)"));
      TVariable V;
      // Every run starts from an Int32 7, so a refused store is seen to clear the variable rather
      // than keep 7.
      V.Set<bxInt32>(7);
      // The third argument carries the variable's declared type, unit and accepted codes. Those
      // decide how the out value is stored.
      auto F = Call(cLeaveRow.Class, {Value(C.Value), Value(New<TBooleanConstValueProvider>(C.Raise)),
                                      New<TLocalValueProvider>(V.Address(), C.VType, C.Unit, C.Accepted)});
      std::string Raised;
      try {
        if (Statement) {
          F->GetProcessItem(false)->Execute();
        } else {
          bool Result = false;
          F->GetValueProvider(false, bxVariant)->GetValue(Result);
        }
      } catch (const Exception& E) {
        Raised = ToUTF8(E.ClassName()) + ": " + Msg(E);
      }
      EXPECT_EQ(Raised, C.Raised);
      EXPECT_EQ(V.Cache.RecValueStatus, C.Status);
      // Nothing to check in the value when the variable is expected to be empty.
      if (C.Holds == bxVariant) continue;
      ASSERT_EQ(V.Cache.RecValue.VType, C.Holds);
      // 2.5 survives the Decimal-to-Extended conversion exactly.
      if (C.Holds == bxExtended) EXPECT_EQ(V.Cache.RecValue.VExtended, 2.5);
      if (C.Holds == bxQuantity) EXPECT_EQ(V.Cache.RecValue.VQuantity.RecUnit, U().Hz);
    }
  }
}

}  // namespace
}  // namespace Vesk
