/*
 * Tests how script functions, procedures, virtual methods and constructors bind their arguments to
 * a TProcedureBlockItemList body, run it, and hand back a result or raise. Call creates a call
 * object from a function class and then binds its arguments. TIntFunction and
 * ScriptMethods::Method build bodies whose parameter definitions match the locals slots their
 * items read and write. TIntNode arguments are evaluated again on every read, so a test can change
 * an argument between runs of the same call object. Each test that builds a body releases its
 * references at the end.
 */
#include "Tarnic/ProcessItems/uclsProcedureProcessItems.h"

#include <gtest/gtest.h>

#include "CodeEval/uclsExceptions.h"
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"
#include "TarnicTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

// An Int32 node that computes its value when read.
class TIntNode : public TBaseValueProvider {
  VESK_CLASS(TIntNode, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  // F is called on every GetValue, so the argument follows whatever state the lambda reads at that
  // moment.
  explicit TIntNode(std::function<int32_t()> F) : FF(std::move(F)) {}
  TBaseType GetVType() override { return bxInt32; }
  TProviderResult GetValue(TBoxedValue& V) override {
    V.VInt32 = FF();
    V.VType = bxInt32;
    return sOk;
  }

 private:
  std::function<int32_t()> FF;
};
TComPtr<ICodeElementServices> IntOf(std::function<int32_t()> F) {
  return TComPtr<ICodeElementServices>(New<TIntNode>(std::move(F)).Get());
}
// The dynamic_cast yields a null pointer when the provider does not implement
// ICodeElementServices.
TComPtr<ICodeElementServices> Services(const TComPtr<IValueProvider>& V) {
  return TComPtr<ICodeElementServices>(dynamic_cast<ICodeElementServices*>(V.Get()));
}

TComPtr<TAbstractFunction> Call(const TFunctionClass& C, void* Context, IProcessBlock* Body,
                                const TCodeElementServicesArray& Args) {
  // The argument count handed to Create is always Args.size(), and the returned call object is
  // only usable after Bind has received those same arguments.
  TComPtr<TAbstractFunction> F = C.Create(Context, Body, nullptr, int32_t(Args.size()));
  F->Bind(Args);
  return F;
}

// Reads the Int32 field directly and does not check the slot's status or type.
int32_t IntIn(PLocalsSlotRecord Slot) { return Slot->RecResultCache->RecValue.VInt32; }
void SetInt(PLocalsSlotRecord Slot, int32_t V) {
  TResultCache& C = *Slot->RecResultCache;
  // The cache is cleared before the new value is written, so nothing from an earlier value of
  // another type is left behind.
  ClearResultCache(C);
  C.RecValue.VInt32 = V;
  C.RecValue.VType = bxInt32;
  C.RecValueStatus = sOk;
}

// A function body with one Int32 argument n and an Int32 result.
struct TIntFunction {
  TComPtr<TProcedureBlockItemList> Body = New<TProcedureBlockItemList>();
  PLocalsSlotRecord N, Result;
  TIntFunction() {
    // Result is declared before n, yet the first test checks that it still ends up last among the
    // definitions.
    Body->AddParameterDefinition(u"Result"_us, u"Integer"_us, bxInt32, pkResult);
    Body->AddParameterDefinition(u"n"_us, u"Integer"_us, bxInt32, pkInput);
    Body->SetResultType(bxInt32);
    // Slots are added in the same order as the parameter kinds they serve: the input first, then
    // the result.
    N = Body->LocalsManager()->AddParameter(pkInput, bxInt32, nullptr, {sOk});
    Result = Body->LocalsManager()->AddParameter(pkResult, bxInt32, nullptr, {sOk});
  }
  // Items added to the body can hold a call of this same body, for example through a captured
  // provider, so references are released explicitly.
  ~TIntFunction() { Body->ReleaseReferences(); }
};

// Fact(n) = n * Fact(n - 1): every level keeps its own n across the call of the next level.
TEST(ScriptFunctions, ARecursiveFunctionKeepsEachLevelsValues) {
  TIntFunction Fact;
  EXPECT_EQ(Fact.Body->GetParameterDefinitions().back().RecName, u"Result"_us);  // the result stays last
  std::vector<int32_t> NAfterInnerCall;
  // The inner call reuses the same body, and its argument is read lazily from the current level's
  // n slot, so it is always one less than the caller's n.
  auto Inner = Call(TProcessItemFunction::FunctionClassRecord(), nullptr, Fact.Body.Get(),
                    {IntOf([&] { return IntIn(Fact.N) - 1; })});
  TComPtr<IValueProvider> InnerVP = Inner->GetValueProvider(false, bxInt32);
  // InnerVP is captured by value, so the item keeps the inner call alive for as long as the body
  // holds the item.
  Fact.Body->AddItem(Do([&, InnerVP] {
    const int32_t N = IntIn(Fact.N);
    int32_t V = 1;
    if (N > 1) {
      int32_t Below = 0;
      ASSERT_EQ(InnerVP->GetValue(Below), sOk);
      V = N * Below;
      // Recorded after the inner call has returned. The innermost level pushes first, so 5 gives
      // {2, 3, 4, 5} only if every level got back its own n.
      NAfterInnerCall.push_back(IntIn(Fact.N));
    }
    SetInt(Fact.Result, V);
  }));
  auto Outer = Call(TProcessItemFunction::FunctionClassRecord(), nullptr, Fact.Body.Get(),
                    {Services(Value<bxInt32>(5))});
  int32_t R = 0;
  EXPECT_EQ(Outer->GetValueProvider(false, bxInt32)->GetValue(R), sOk);
  // 5 * 4 * 3 * 2 * 1 = 120; the level with n = 1 returns 1 without calling further.
  EXPECT_EQ(R, 120);
  EXPECT_EQ(NAfterInnerCall, (std::vector<int32_t>{2, 3, 4, 5}));
  // Once every level has left the body, the entrance count is back to zero.
  EXPECT_EQ(Fact.Body->LocalsManager()->EntranceCount(), 0);
  EXPECT_EQ(Outer->GetVType(), bxInt32);
}

TEST(ScriptFunctions, ArgumentCountsAndAResultNeverAssigned) {
  TIntFunction F;
  const TFunctionClass& Fn = TProcessItemFunction::FunctionClassRecord();
  // The body declares one input, n; the Result parameter is not counted, so only 1 is acceptable.
  EXPECT_TRUE(Fn.AcceptableParameterCount(nullptr, static_cast<IProcessBlock*>(F.Body.Get()), 1));
  EXPECT_FALSE(Fn.AcceptableParameterCount(nullptr, static_cast<IProcessBlock*>(F.Body.Get()), 2));
  EXPECT_FALSE(Fn.AcceptableParameterCount(nullptr, static_cast<IProcessBlock*>(F.Body.Get()), 0));
  const TFunctionClass& Proc = TProcessBlockProcessItem::FunctionClassRecord();
  // The procedure class accepts 7 arguments for a body that declares only one input.
  EXPECT_TRUE(Proc.AcceptableParameterCount(nullptr, static_cast<IProcessBlock*>(F.Body.Get()), 7));
  EXPECT_EQ(Proc.Name, u"TProcessBlockProcessItem"_us);

  // The body exits before it assigns its result.
  F.Body->AddItem(Command(F.Body.Get(), fcExit));
  F.Body->AddItem(Do([&] { SetInt(F.Result, 1); }));
  auto Call1 = Call(Fn, nullptr, F.Body.Get(), {Services(Value<bxInt32>(1))});
  int32_t R = 0;
  // An unassigned result is reported as sNoValue rather than raised.
  EXPECT_EQ(Call1->GetValueProvider(false, bxInt32)->GetValue(R), sNoValue);
}

// A deterministic function with constant arguments may be folded; the ordinary one never is.
TEST(ScriptFunctions, OnlyADeterministicFunctionIsFolded) {
  TIntFunction F;
  int Runs = 0;
  F.Body->AddItem(Do([&] {
    ++Runs;
    SetInt(F.Result, IntIn(F.N) * 2);
  }));
  auto Det = Call(TDeterministicProcessItemFunction::FunctionClassRecord(), nullptr, F.Body.Get(),
                  {CreateConstantValueProvider([] {
                    TBoxedValue B;
                    B.VInt32 = 4;
                    B.VType = bxInt32;
                    return B;
                  }())});
  auto Plain =
      Call(TProcessItemFunction::FunctionClassRecord(), nullptr, F.Body.Get(), {Services(Value<bxInt32>(4))});
  // With true, a folded provider is requested; only the deterministic call answers with a constant
  // one.
  TComPtr<IValueProvider> Folded = Det->GetValueProvider(true, bxInt32);
  TComPtr<IValueProvider> NotFolded = Plain->GetValueProvider(true, bxInt32);
  EXPECT_TRUE(Folded->IsConstant());
  EXPECT_FALSE(NotFolded->IsConstant());
  int32_t A = 0, B = 0;
  EXPECT_EQ(Folded->GetValue(A), sOk);
  EXPECT_EQ(NotFolded->GetValue(B), sOk);
  EXPECT_EQ(A, 8);
  // Folded or not, both give 4 * 2 = 8.
  EXPECT_EQ(B, 8);
}

// A procedure binds by-value arguments with their status check and by-reference arguments to the
// caller's variable.
TEST(ScriptProcedures, ByValueAndByReferenceArguments) {
  auto Body = New<TProcedureBlockItemList>();
  Body->AddParameterDefinition(u"In"_us, u"Integer"_us, bxInt32, pkInput);
  Body->AddParameterDefinition(u"Out"_us, u"Integer"_us, bxInt32, pkOutput);
  PLocalsSlotRecord In = Body->LocalsManager()->AddParameter(pkInput, bxInt32, nullptr, {sOk});
  // The output slot is bound to the caller's variable X, so the body's write to Out lands in X.
  PLocalsSlotRecord Out = Body->LocalsManager()->AddParameter(pkOutput, bxInt32, nullptr, {sOk});
  Body->AddItem(Do([&] { SetInt(Out, IntIn(In) + 1); }));
  TVariable X;
  auto P = Call(TProcessBlockProcessItem::FunctionClassRecord(), nullptr, Body.Get(),
                {Services(Value<bxInt32>(41)), Services(X.Provider(bxInt32))});
  // 41 + 1 = 42 is written through Out into X.
  P->GetProcessItem(false)->Execute();
  EXPECT_EQ(X.Status(), sOk);
  EXPECT_EQ(X.Cache.RecValue.VInt32, 42);

  auto Refused = Call(TProcessBlockProcessItem::FunctionClassRecord(), nullptr, Body.Get(),
                      {Services(NoValue(bxInt32)), Services(X.Provider(bxInt32))});
  EXPECT_THROW(Refused->GetProcessItem(false)->Execute(), Exception);
  // X keeps the value from the earlier run: the failed call wrote nothing to it.
  EXPECT_EQ(X.Cache.RecValue.VInt32, 42);
  // A procedure gives no value.
  TBoxedValue V;
  EXPECT_THROW(P->GetValue(V), Exception);
}

// A quantity argument must carry a unit that expands like the declared one, which it then takes.
TEST(ScriptProcedures, QuantityArgumentsAreCheckedAgainstTheDeclaredUnit) {
  static const CodeEval::Testing::TTestUnits U(u"Pw", u"Pwb", u"Ps");
  auto Body = New<TProcedureBlockItemList>();
  Body->AddParameterDefinition(u"Q"_us, u"Quantity"_us, bxQuantity, pkInput);
  // The slot declares unit U.A, which arguments are checked against.
  PLocalsSlotRecord Q = Body->LocalsManager()->AddParameter(pkInput, bxQuantity, U.A, {sOk});
  PUnitString Seen = nullptr;
  Body->AddItem(Do([&] { Seen = Q->RecResultCache->RecValue.VQuantity.RecUnit; }));
  const auto Run = [&](PUnitString Unit) {
    Call(TProcessBlockProcessItem::FunctionClassRecord(), nullptr, Body.Get(),
         {Services(Value<bxQuantity>(TQuantity(1.5, 0.0, Unit)))})
        ->GetProcessItem(false)
        ->Execute();
  };
  // U.B is accepted, and the body then sees the declared unit U.A instead of the one passed.
  Run(U.B);
  EXPECT_EQ(Seen, U.A);
  // U.S does not match the declared unit, so the call raises before the body runs.
  EXPECT_EQ(RaisedMessage<Exception>([&] { Run(U.S); }), "Unit \"Pw\" was expected instead of unit \"Ps\"");
}

// ---- methods of script classes ---------------------------------------------------------------------

class ScriptMethods : public ::testing::Test {
 protected:
  std::unique_ptr<TDataClass> A = New<TDataClass>(nullptr, u"Shape"_us);
  // The members depend on declaration order: Slot needs A, and AreaSlot needs both Slot and A.
  int32_t Slot = A->NewVirtualMethodSlotIndex();
  TInPlace<TVirtualMethodSlot> AreaSlot{Slot, A.get()};
  // B is a subclass of A; Sibling has no parent.
  std::unique_ptr<TDataClass> B = New<TDataClass>(A.get(), u"Square"_us);
  std::unique_ptr<TDataClass> Sibling = New<TDataClass>(nullptr, u"Other"_us);

  // A function body: Self, then its result; it answers Answer.
  TComPtr<TProcedureBlockItemList> Method(int32_t Answer, TBaseType SelfType = bxObject) {
    auto Body = New<TProcedureBlockItemList>();
    Body->AddParameterDefinition(u"Self"_us, u"Shape"_us, SelfType, pkInput);
    Body->AddParameterDefinition(u"Result"_us, u"Integer"_us, bxInt32, pkResult);
    Body->SetResultType(bxInt32);
    // The Self slot is added but not kept, because the body only writes its result.
    Body->LocalsManager()->AddParameter(pkInput, SelfType, nullptr, {sOk});
    PLocalsSlotRecord R = Body->LocalsManager()->AddParameter(pkResult, bxInt32, nullptr, {sOk});
    Body->AddItem(Do([R, Answer] { SetInt(R, Answer); }));
    return Body;
  }
  ~ScriptMethods() override {
    // Frees the objects that the tests created through NewObject on either class.
    A->ReleaseObjects();
    B->ReleaseObjects();
  }
};

TEST_F(ScriptMethods, AVirtualFunctionRunsTheImplementationOfTheObjectsClass) {
  auto ABody = Method(1), BBody = Method(2);
  A->SetVirtualMethod(AreaSlot, ABody, vmkFunction);
  // B opens the slot it inherits from A before it can set its own implementation there.
  B->OpenVirtualMethodSlot(Slot, A.get());
  B->SetVirtualMethod(AreaSlot, BBody, vmkFunction);
  TDataObject* OfA = A->NewObject();
  TDataObject* OfB = B->NewObject();
  const auto Area = [&](TObject* Self) {
    // The call is always made with A's body and slot; the object passed as Self decides which
    // implementation runs.
    auto F = Call(TProcessItemVirtualObjectFunction::FunctionClassRecord(), &AreaSlot, ABody.Get(),
                  {Services(Value<bxObject>(Self))});
    int32_t R = 0;
    EXPECT_EQ(F->GetValueProvider(false, bxInt32)->GetValue(R), sOk);
    return R;
  };
  EXPECT_EQ(Area(OfA), 1);
  // An object of B gets B's body, which answers 2.
  EXPECT_EQ(Area(OfB), 2);
  auto Plain = New<TObject>();
  // An object that is no TDataObject is refused with ESelfReference, as is a null one below.
  EXPECT_EQ(RaisedMessage<CodeEval::ESelfReference>([&] { Area(Plain.get()); }),
            "TProcessItemVirtualObjectFunction: instance is of class \"TObject\" instead of a subclass of "
            "\"TDataObject\"");
  EXPECT_EQ(RaisedMessage<CodeEval::ESelfReference>([&] { Area(nullptr); }),
            "TProcessItemVirtualObjectFunction: instance is not assigned");

  ABody->ReleaseReferences();
  BBody->ReleaseReferences();
}

TEST_F(ScriptMethods, AVirtualClassFunctionRunsTheImplementationOfTheClassHandedToIt) {
  auto ABody = Method(10, bxDataClass), BBody = Method(20, bxDataClass);
  A->SetVirtualMethod(AreaSlot, ABody, vmkFunction);
  B->OpenVirtualMethodSlot(Slot, A.get());
  B->SetVirtualMethod(AreaSlot, BBody, vmkFunction);
  const auto ClassArea = [&](TBaseDataClass* Self) {
    // As with objects, the class passed as Self chooses the implementation even though A's body is
    // given.
    auto F = Call(TProcessItemVirtualClassFunction::FunctionClassRecord(), &AreaSlot, ABody.Get(),
                  {Services(Value<bxDataClass>(Self))});
    int32_t R = 0;
    EXPECT_EQ(F->GetValueProvider(false, bxInt32)->GetValue(R), sOk);
    return R;
  };
  EXPECT_EQ(ClassArea(A.get()), 10);
  EXPECT_EQ(ClassArea(B.get()), 20);
  EXPECT_EQ(RaisedMessage<CodeEval::ESelfReference>([&] { ClassArea(nullptr); }),
            "TProcessItemVirtualClassFunction: instance is not assigned");
  ABody->ReleaseReferences();
  BBody->ReleaseReferences();
}

TEST_F(ScriptMethods, VirtualProceduresRefuseWhatIsNoScriptObjectOrClass) {
  auto Body = New<TProcedureBlockItemList>();
  Body->AddParameterDefinition(u"Self"_us, u"Shape"_us, bxObject, pkInput);
  int Runs = 0;
  Body->AddItem(Do([&] { ++Runs; }));
  // Registered as a procedure, so it is run through GetProcessItem and Execute rather than read as
  // a value.
  A->SetVirtualMethod(AreaSlot, Body, vmkProcedure);
  const auto Run = [&](const TFunctionClass& C, TComPtr<IValueProvider> Self) {
    Call(C, &AreaSlot, Body.Get(), {Services(Self)})->GetProcessItem(false)->Execute();
  };
  Run(TProcessBlockVirtualObjectProcedurePI::FunctionClassRecord(), Value<bxObject>(B->NewObject()));
  Run(TProcessBlockVirtualClassProcedurePI::FunctionClassRecord(), Value<bxDataClass>(A.get()));
  // One run through an object of B and one through class A.
  EXPECT_EQ(Runs, 2);
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] {
              Run(TProcessBlockVirtualObjectProcedurePI::FunctionClassRecord(), Value<bxObject>(nullptr));
            }),
            "Could not be retrieve a valid object instance");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] {
              Run(TProcessBlockVirtualClassProcedurePI::FunctionClassRecord(), Value<bxDataClass>(nullptr));
            }),
            "Could not be retrieve a valid class instance");
  auto Plain = New<TObject>();
  // An object that is not a script object raises EInvalidCast instead of the EXmlProcessItem
  // raised for null.
  EXPECT_THROW(
      Run(TProcessBlockVirtualObjectProcedurePI::FunctionClassRecord(), Value<bxObject>(Plain.get())),
      EInvalidCast);
  Body->ReleaseReferences();
}

// A constructor makes an object of the class it is handed (a subclass too) and runs its body with the
// new object as Self; a body that raises leaves no object and the arguments as they were.
TEST_F(ScriptMethods, ConstructorsMakeTheObjectAndFreeItWhenTheBodyRaises) {
  auto Body = New<TProcedureBlockItemList>();
  Body->AddParameterDefinition(u"Self"_us, u"Shape"_us, bxObject, pkInput);
  Body->AddParameterDefinition(u"Size"_us, u"Integer"_us, bxInt32, pkInput);
  PLocalsSlotRecord Self = Body->LocalsManager()->AddParameter(pkInput, bxObject, nullptr, {sOk});
  PLocalsSlotRecord Size = Body->LocalsManager()->AddParameter(pkInput, bxInt32, nullptr, {sOk});
  TObject* SeenSelf = nullptr;
  Body->AddItem(Do([&] {
    SeenSelf = Self->RecResultCache->RecValue.VObject;
    if (IntIn(Size) < 0) throw ETarnic(u"negative size");
  }));
  EXPECT_TRUE(TProcessItemConstructorFunction::FunctionClassRecord().AcceptableParameterCount(
      A.get(), static_cast<IProcessBlock*>(Body.Get()), 2));
  int32_t SizeArg = 3;
  auto Ctor = Call(TProcessItemConstructorFunction::FunctionClassRecord(), A.get(), Body.Get(),
                   {Services(Value<bxDataClass>(B.get())), IntOf([&] { return SizeArg; })});
  TComPtr<IValueProvider> VP = Ctor->GetValueProvider(false, bxObject);
  EXPECT_EQ(VP->GetVType(), bxObject);
  TObject* Made = nullptr;
  ASSERT_EQ(VP->GetValue(Made), sOk);
  ASSERT_NE(CheckedObjectCast<TDataObject>(Made), nullptr);
  EXPECT_EQ(static_cast<TDataObject*>(Made)->DataClassType(), B.get());
  // The body ran with the new object as its Self.
  EXPECT_EQ(SeenSelf, Made);

  SizeArg = -1;
  // The raising body leaves no object behind: B still counts only the first one.
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { VP->GetValue(Made); }), "negative size");
  EXPECT_EQ(B->ObjectCount(), 1);  // only the first one
  SizeArg = 5;
  TBoxedValue Boxed;
  // Each GetValue constructs a new object; B now holds two.
  ASSERT_EQ(VP->GetValue(Boxed), sOk);  // argument 0 is the class again
  EXPECT_EQ(Boxed.VType, bxObject);
  EXPECT_EQ(B->ObjectCount(), 2);

  auto NilClass = Call(TProcessItemConstructorFunction::FunctionClassRecord(), A.get(), Body.Get(),
                       {Services(Value<bxDataClass>(nullptr)), IntOf([] { return 1; })});
  EXPECT_EQ(RaisedMessage<CodeEval::ESelfReference>(
                [&] { NilClass->GetValueProvider(false, bxObject)->GetValue(Made); }),
            "TProcessItemConstructorFunction: instance is not assigned");
  auto NoClass = Call(TProcessItemConstructorFunction::FunctionClassRecord(), A.get(), Body.Get(),
                      {Services(NoValue(bxDataClass)), IntOf([] { return 1; })});
  // A class argument without a value is returned as eInvalidParameter, not raised like a null
  // class.
  EXPECT_EQ(NoClass->GetValueProvider(false, bxObject)->GetValue(Made), eInvalidParameter);
  Body->ReleaseReferences();
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
