/*
 * Tests for TLocalsManager, which holds a block's parameter and variable slots. Execute binds the
 * calling parameters to the slots, runs the block and clears the slots on leaving, and a nested
 * activation keeps each level's values. Result and by-reference slots write straight into the
 * caller's caches. Temporaries are reused last-in-first-out, and pending initial values move into
 * a process list. Task variables swap in their own caches, and the init action picked for each
 * stored kind checks argument statuses and quantity units. Slots are added with AddParameter or
 * AddVariable before any activation, and by-value arguments are bound to parameters in the order
 * they were added.
 */
#include "Tarnic/uclsLocalsManager.h"

#include <gtest/gtest.h>

#include "CodeEval/uclsExceptions.h"
#include "TarnicTestSupport.h"
#include "Utils/uclsUtilsExceptions.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

// What a call statement does: the first activation, or a nested one while the block runs.
void Call(TLocalsManager& M, const TCallingParameters& P, IProcessItem* Body) {
  // Execute is used for the outermost activation; while EntranceCount is nonzero a nested call
  // must go through ExecuteReallocVariables, which the recursion test relies on to keep the outer
  // levels' values.
  if (M.EntranceCount() != 0) M.ExecuteReallocVariables(P, Body);
  else M.Execute(P, Body);
}

// Reads the cached Int32 without checking status or type, so callers use it only where the slot
// holds an Int32 value.
int32_t Int32Of(PLocalsSlotRecord Slot) { return Slot->RecResultCache->RecValue.VInt32; }

// A function-local static, so the units are built once and shared. The quantity test uses A as the
// declared unit, B as one it expects to be accepted, and S as one it expects to be refused.
const CodeEval::Testing::TTestUnits& QuantityParameterUnits() {
  static const CodeEval::Testing::TTestUnits U(u"Vt", u"Vtb", u"St");
  return U;
}

}  // namespace

// Trace: the call with 3 sets V to 30 and recurses down to 2, 1 and 0. Each level logs only after
// its inner call returns, so (0,0) comes first and every outer level still reads its own N and V.
// After the outermost call returns, both slots are back to sNoValue and the entrance count is 0.
TEST(LocalsManager, RecursionKeepsEachLevelsValues) {
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord N = M->AddParameter(pkInput, bxInt32, nullptr, {sOk});
  PLocalsSlotRecord V = M->AddVariable(nullptr, false, bxInt32, nullptr, {sOk});
  std::vector<std::pair<int, int>> Log;
  // Declared before it is assigned so the lambda can capture Body by reference and call itself
  // through Call.
  TComPtr<IProcessItem> Body;
  Body = Do([&] {
    const int32_t Level = Int32Of(N);
    TResultCache& C = *V->RecResultCache;
    C.RecValue.VType = bxInt32;
    C.RecValue.VInt32 = Level * 10;
    C.RecValueStatus = sOk;
    if (Level > 0) {
      TCallingParameters P;
      P.RecByValueParameters.push_back(Value<bxInt32>(Level - 1));
      Call(*M, P, Body.Get());
    }
    Log.emplace_back(Int32Of(N), Int32Of(V));
  });
  TCallingParameters P;
  P.RecByValueParameters.push_back(Value<bxInt32>(3));
  Call(*M, P, Body.Get());
  EXPECT_EQ(Log, (std::vector<std::pair<int, int>>{{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
  EXPECT_EQ(N->RecResultCache->RecValueStatus, sNoValue);
  EXPECT_EQ(V->RecResultCache->RecValueStatus, sNoValue);
  EXPECT_EQ(M->EntranceCount(), 0);
  Body.Reset();
}

// The result and by-reference slots use the caller's TVariable caches directly. SeenDuring proves
// the by-reference write is visible while the block is still running. The temporary is a local of
// the manager that is not tied to any argument.
TEST(LocalsManager, ByReferenceAndResultSlotsShareTheCallersCaches) {
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord R = M->AddParameter(pkResult, bxInt32, nullptr, {sOk});
  PLocalsSlotRecord Out = M->AddParameter(pkInputOutput, bxUnicodeString, nullptr, {sOk});
  PLocalsSlotRecord Temp = M->GetTempVariable();
  TVariable Result, Var;
  TCallingParameters P;
  P.RecResult = Result.Ref();
  P.RecByRefParameters.push_back(Var.Ref());
  int32_t SeenDuring = 0;
  auto Body = Do([&] {
    R->RecResultCache->RecValue.VType = bxInt32;
    R->RecResultCache->RecValue.VInt32 = 42;
    R->RecResultCache->RecValueStatus = sOk;
    Out->RecResultCache->RecValue.SetUnicodeString(u"written"_us);
    Out->RecResultCache->RecValueStatus = sOk;
    // The caller's variable changes at once, before the block returns.
    SeenDuring = Var.Status();
    Temp->RecResultCache->RecValue.SetUnicodeString(u"scratch"_us);
    Temp->RecResultCache->RecValueStatus = sOk;
  });
  M->Execute(P, Body.Get());
  EXPECT_EQ(SeenDuring, sOk);
  EXPECT_EQ(Result.Slot->RecValue.VInt32, 42);
  EXPECT_EQ(Var.Slot->RecValue.VUnicodeString.View(), u"written");
  EXPECT_EQ(Temp->RecResultCache->RecValueStatus, sNoValue) << "temporaries are cleared on leaving";
}

// A is released, then B, so B comes back first. Count stays 2 because reused temporaries are not
// new slots.
TEST(LocalsManager, TemporariesComeBackLastInFirstOutAndPendingInitialValuesTransferInOrder) {
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord A = M->GetTempVariable();
  PLocalsSlotRecord B = M->GetTempVariable();
  M->ReleaseTempVariable(A);
  M->ReleaseTempVariable(B);
  EXPECT_EQ(M->GetTempVariable(), B);
  EXPECT_EQ(M->GetTempVariable(), A);
  EXPECT_EQ(M->Count(), 2);

  auto List = New<TProcessItemList>(nullptr);
  // No variable has an initial value yet, so nothing is transferred.
  M->TransferInitVariablePI(List.Get());
  EXPECT_EQ(List->Count(), 0);
  TBoxedValue Seven;
  Seven.VInt32 = 7;
  Seven.VType = bxInt32;
  // The true flag marks the provider as a pending initial value. TransferInitVariablePI moves it
  // into the list once, after which HasVariablesToInit is false. Running the list stores 7, and
  // DeallocateVariables clears it again.
  PLocalsSlotRecord V = M->AddVariable(CreateConstantValueProvider(Seven), true, bxInt32, nullptr, {sOk});
  EXPECT_TRUE(M->HasVariablesToInit());
  M->TransferInitVariablePI(List.Get());
  EXPECT_FALSE(M->HasVariablesToInit());
  ASSERT_EQ(List->Count(), 1);
  List->ExecuteItems();
  EXPECT_EQ(Int32Of(V), 7);
  M->DeallocateVariables();
  EXPECT_EQ(V->RecResultCache->RecValueStatus, sNoValue);
}

TEST(LocalsManager, TaskVariablesSwapInTheirOwnCaches) {
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord V = M->AddVariable(nullptr, false, bxUnicodeString, nullptr, {sOk});
  PResultCache Own = V->RecResultCache;
  // InitTaskVariables points each variable slot at a cache inside the returned link record, and
  // ReleaseTaskVariables restores the slot's own cache pointer.
  PVariableCacheLinkRecord Links = M->InitTaskVariables();
  ASSERT_NE(Links, nullptr);
  EXPECT_EQ(V->RecResultCache, &Links->RecResultCache);
  V->RecResultCache->RecValue.SetUnicodeString(u"task"_us);
  V->RecResultCache->RecValueStatus = sOk;
  M->ReleaseTaskVariables(Links);
  EXPECT_EQ(V->RecResultCache, Own);

  auto WithParameter = New<TLocalsManager>();
  WithParameter->AddParameter(pkInput, bxInt32, nullptr, {sOk});
  // A manager whose only slot is a parameter is refused with "No variable".
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { WithParameter->InitTaskVariables(); }), "No variable");
}

// A by-value argument is bound when its delivered status is in the parameter's allowed set. With
// sNoValue allowed, the block sees sNoValue and SeenValue stays -1. Otherwise EInvalidAssignment
// is raised before the block runs, and the entrance count is back at 0.
TEST(LocalInitActions, StatusesOfByValueArguments) {
  struct TCase {
    TProviderResults Allowed;
    TProviderResult Delivered;
    const char* Error;  // null: bound
  };
  const TCase Cases[] = {
      {{sOk}, sOk, nullptr},
      {{sOk, sStringConversionDataLoss}, sStringConversionDataLoss, nullptr},
      {{sOk, sNoValue}, sNoValue, nullptr},
      {{sOk}, sNoValue, "Could not retrieve a valid value: no value"},
      {{sOk}, eprConvertError, "Could not retrieve a valid value: conversion error"},
  };
  for (const TCase& C : Cases) {
    auto M = New<TLocalsManager>();
    PLocalsSlotRecord N = M->AddParameter(pkInput, bxInt32, nullptr, C.Allowed);
    TCallingParameters P;
    TBoxedValue B;
    B.VInt32 = 16;
    B.VType = bxInt32;
    P.RecByValueParameters.push_back(TComPtr<IValueProvider>(New<TFixedNode>(B, C.Delivered, bxInt32).Get()));
    // No case delivers eUnitMismatch, so it would still be here if the block never ran.
    TProviderResult Seen = eUnitMismatch;
    int32_t SeenValue = 0;
    auto Body = Do([&] {
      Seen = N->RecResultCache->RecValueStatus;
      SeenValue = HasValue(Seen) ? Int32Of(N) : -1;
    });
    if (C.Error) {
      EXPECT_EQ(RaisedMessage<CodeEval::EInvalidAssignment>([&] { M->Execute(P, Body.Get()); }), C.Error);
      EXPECT_EQ(M->EntranceCount(), 0);
    } else {
      M->Execute(P, Body.Get());
      EXPECT_EQ(Seen, C.Delivered);
      EXPECT_EQ(SeenValue, HasValue(C.Delivered) ? 16 : -1);
    }
  }
}

// An AnsiChar argument is stored as an AnsiString and a WideChar as a UnicodeString. The Variant
// parameter takes the UnicodeString argument as it is.
TEST(LocalInitActions, StoredKindsAndTheActionChosen) {
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord C = M->AddParameter(pkInput, bxAnsiChar, nullptr, {sOk});
  PLocalsSlotRecord W = M->AddParameter(pkInput, bxWideChar, nullptr, {sOk});
  PLocalsSlotRecord G = M->AddParameter(pkInput, bxVariant, nullptr, {sOk});
  EXPECT_EQ(M->InitActionOf(C)->ClassName(), u"TLocalInitActionSetByAnsiCharValueParameter"_us);
  EXPECT_EQ(M->InitActionOf(G)->ClassName(), u"TLocalInitActionSetByValueParameter"_us);
  TCallingParameters P;
  P.RecByValueParameters = {Value<bxAnsiChar>('x'), Value<bxWideChar>(u'y'),
                            Value<bxUnicodeString>(u"any"_us)};
  auto Body = Do([&] {
    EXPECT_EQ(C->RecResultCache->RecValue.VType, bxAnsiString);
    EXPECT_EQ(C->RecResultCache->RecValue.VAnsiString.View(), "x");
    EXPECT_EQ(W->RecResultCache->RecValue.VType, bxUnicodeString);
    EXPECT_EQ(W->RecResultCache->RecValue.VUnicodeString.View(), u"y");
    EXPECT_EQ(G->RecResultCache->RecValue.VUnicodeString.View(), u"any");
  });
  M->Execute(P, Body.Get());
}

// A quantity parameter with a declared unit gets a unit-validating action. With unit B, the value
// 2.5 is kept and its unit is replaced by A. A null unit or unit S raises EUnitMismatch, and the
// message names the expected and the given unit.
TEST(LocalInitActions, QuantityUnitsAreCheckedAndAdopted) {
  const auto& U = QuantityParameterUnits();
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord Q = M->AddParameter(pkInput, bxQuantity, U.A, {sOk});
  EXPECT_EQ(M->InitActionOf(Q)->ClassName(), u"TLocalInitActionSetByQuantityValidateUnitValueParameter"_us);
  TQuantity Seen;
  auto Body = Do([&] { Seen = Q->RecResultCache->RecValue.VQuantity; });
  auto Run = [&](PUnitString Unit) {
    TCallingParameters P;
    P.RecByValueParameters.push_back(Value<bxQuantity>(TQuantity(2.5, 0.0, Unit)));
    M->Execute(P, Body.Get());
  };
  Run(U.A);
  EXPECT_EQ(Seen.RecUnit, U.A);
  Run(U.B);
  EXPECT_EQ(Seen.RecUnit, U.A) << "a compatible unit is replaced by the declared one";
  EXPECT_EQ(Seen.RecValue, 2.5) << "without conversion";
  EXPECT_EQ(RaisedMessage<EUnitMismatch>([&] { Run(nullptr); }),
            "Unit \"Vt\" was expected instead of unit \"\"");
  EXPECT_EQ(RaisedMessage<EUnitMismatch>([&] { Run(U.S); }),
            "Unit \"Vt\" was expected instead of unit \"St\"");
}

// The nested ExecuteReallocVariables throws on the refused argument, and the outer activation's N
// still reads 5 afterwards.
TEST(LocalInitActions, ARefusedArgumentOfANestedCallLeavesTheOuterActivationIntact) {
  auto M = New<TLocalsManager>();
  PLocalsSlotRecord N = M->AddParameter(pkInput, bxInt32, nullptr, {sOk});
  int32_t After = 0;
  auto Body = Do([&] {
    TCallingParameters Bad;
    Bad.RecByValueParameters.push_back(NoValue(bxInt32));
    EXPECT_THROW(M->ExecuteReallocVariables(Bad, nullptr), CodeEval::EInvalidAssignment);
    After = Int32Of(N);
  });
  TCallingParameters P;
  P.RecByValueParameters.push_back(Value<bxInt32>(5));
  M->Execute(P, Body.Get());
  EXPECT_EQ(After, 5);
}
