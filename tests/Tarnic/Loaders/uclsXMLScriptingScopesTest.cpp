// Load-time scopes on their own: the library part machine, backup scopes, temporaries, results and the
// answers of a scope chain without a root.
#include "Tarnic/Loaders/uclsXMLScriptingScopes.h"

#include <gtest/gtest.h>

#include <functional>

#include "LoaderTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

using Tarnic::Testing::RaisedMessage;

// Builds a register whose parent is Global and also adds Global as an external register, so names
// of the root are found from the child; the caller owns the result.
std::unique_ptr<TIdentifierRegister> ChildOf(TIdentifierRegister& Global) {
  auto R = New<TIdentifierRegister>(&Global, TCodeParsingOptions{});
  R->AddExternalRegister(&Global, UnicodeString());
  return R;
}

// Each case feeds its phases in order and expects either no error or "Invalid operation:
// libraryfase". As the cases show, the scope accepts lbsLibraryEnded alone, but refuses
// lbsInitialization without lbsInitializationPassed, passed without a start, and a second
// lbsInitialization.
TEST(LibraryParts, MoveOnlyForwardAndStoreTheirLists) {
  IdentRegTest::TRootRegister Root;
  // Valid means no exception is expected. HasInitialization and HasFinalization tell whether the
  // block must end up holding that list. An item added after lbsAfterInitVariables alone still
  // yields an Initialization list.
  const struct {
    std::vector<TLibraryBlockFase> Steps;
    bool Valid;
    bool HasInitialization, HasFinalization;
  } Cases[] = {
      {{lbsInitialization, lbsInitializationPassed, lbsFinalization, lbsFinalizationPassed, lbsLibraryEnded},
       true,
       true,
       true},
      {{lbsAfterInitVariables, lbsLibraryEnded}, true, true, false},
      {{lbsAfterInitVariables, lbsFinalization, lbsFinalizationPassed, lbsLibraryEnded}, true, true, true},
      {{lbsFinalization, lbsFinalizationPassed, lbsLibraryEnded}, true, false, true},
      {{lbsLibraryEnded}, true, false, false},
      {{lbsInitialization, lbsLibraryEnded}, false, false, false},
      {{lbsFinalization, lbsInitialization}, false, false, false},
      {{lbsInitializationPassed}, false, false, false},
      {{lbsInitialization, lbsInitializationPassed, lbsInitialization}, false, false, false},
  };
  for (const auto& C : Cases) {
    TTestBlock Block;
    // A fresh block and scope for each case, so lists made by one case cannot show up in the next.
    TLibraryRootScope Scope(ChildOf(Root.R), &Block);
    std::string Error;
    // The first refused phase raises and skips the remaining steps, so only that message is
    // recorded.
    try {
      for (TLibraryBlockFase Step : C.Steps) {
        Scope.SetBlockFase(Step);
        // Every part that is open receives an item into a list of its own.
        if (Step == lbsInitialization || Step == lbsFinalization || Step == lbsAfterInitVariables)
          Scope.ProcessItemTarget()->AddItem(nullptr);
      }
    } catch (const ETarnicLoaderEngine& E) {
      Error = Testing::Utf8(E.Message());
    }
    // The number of steps is printed to tell which case failed.
    EXPECT_EQ(Error, C.Valid ? "" : "Invalid operation: libraryfase") << C.Steps.size();
    // Invalid cases stop here; the block's state after a refused phase is not checked.
    if (!C.Valid) continue;
    EXPECT_EQ(bool(Block.Initialization), C.HasInitialization);
    EXPECT_EQ(bool(Block.Finalization), C.HasFinalization);
    // When both parts are present, each must have its own list, so items of the two parts do not
    // mix.
    if (C.HasInitialization && C.HasFinalization)
      EXPECT_NE(Block.Initialization.Get(), Block.Finalization.Get());
  }
}

TEST(BackupScope, RestoresOnceAndChecksItsTarget) {
  struct TWide {
    int64_t A, B, C;
  };
  TWide Wide{1, 2, 3};
  int32_t Narrow = 7;
  {
    // Passing true clears the target on entry, so Narrow reads 0 right away.
    TBackupScope Small(nullptr, &Narrow, sizeof(Narrow), {}, true);
    EXPECT_EQ(Narrow, 0);
    Narrow = 9;
    // The wrong address raises restoretarget, and the right address with 2 bytes instead of 4
    // raises restoretargetsize. Only the exact pair restores the saved 7.
    EXPECT_EQ(RaisedMessage<ETarnicLoaderEngine>([&] { Small.CheckedRestore(&Wide, sizeof(Narrow)); }),
              "Invalid data restoretarget");
    EXPECT_EQ(RaisedMessage<ETarnicLoaderEngine>([&] { Small.CheckedRestore(&Narrow, 2); }),
              "Invalid data restoretargetsize");
    Small.CheckedRestore(&Narrow, sizeof(Narrow));
    EXPECT_EQ(Narrow, 7);
    Narrow = 11;
  }
  // Narrow stays 11 after the scope ends, so a scope that was restored explicitly writes nothing
  // when freed.
  EXPECT_EQ(Narrow, 11);  // restored once only, not again when freed
  {
    // Larger than the inline storage, and never restored explicitly: freeing puts the bytes back.
    TBackupScope Large(nullptr, &Wide, sizeof(Wide), {}, false);
    // Passing false does not clear the target. The new values written here are undone when the
    // scope is freed.
    Wide = {4, 5, 6};
  }
  // C is the last 8 of the 24 bytes, so its old value shows the whole struct was put back, not
  // only a prefix.
  EXPECT_EQ(Wide.C, 3);
}

TEST(ScopeChain, AnswersComeFromTheNearestOwnerAndFailAtARootWithout) {
  IdentRegTest::TRootRegister Root;
  // A scope with no parent and no owner raises for the locals manager and the item target, but
  // answers nullptr for a result.
  TScope Orphan(nullptr);
  EXPECT_EQ(RaisedMessage<ETarnicLoaderEngine>([&] { Orphan.LocalsManager(); }),
            "Could not make TLocalsManager");
  EXPECT_EQ(RaisedMessage<ETarnicLoaderEngine>([&] { Orphan.ProcessItemTarget(); }),
            "Could not make IProcessItemList");
  PRegistrationBaseRecord VT = nullptr;
  EXPECT_EQ(Orphan.GetResultRC(VT), nullptr);

  TTestBlock Block;
  auto Program = New<TProgramRootScope>(ChildOf(Root.R), &Block);
  auto FunctionOwner = New<TProcedureProcessBlockScope>(Program.get(), AllScopePrivateItems, ptFunction);
  TProcedureProcessBlockScope* Function = FunctionOwner.get();
  // Only the function scope has a result; Integer is its type.
  Function->AddResultLocal(Root.R.GetDataTypeInfo(u"Integer"_us));
  // Loop has its own identifier and temporary-variable registers but nothing else, so other
  // questions pass through it to Function.
  TPrivateItemsScope Loop(Function, {spiIdentifierRegister, spiTempVariablesRegister});
  TProcessItemTargetScope Body(&Loop, TComPtr<IProcessItemList>(New<TOwnedProcessItemList>(nullptr).Get()));
  // The result is found through Body and Loop at the function, and VT is set to its type.
  EXPECT_NE(Body.GetResultRC(VT), nullptr);
  EXPECT_EQ(VT, Root.R.GetDataTypeInfo(u"Integer"_us));
  // Expected levels are 1 for Body and 0 for a new routine, so the count restarts at each routine.
  EXPECT_EQ(Body.BlockNestingLevel(), 1);
  // Body has its own item list, yet the locals manager comes from the function's list.
  EXPECT_EQ(Body.LocalsManager(), Function->ProcessItemList()->LocalsManager());
  // Body has no register of its own, so it gets Loop's, which is private and differs from the
  // function's.
  EXPECT_EQ(Body.IdentifierRegister(), Loop.IdentifierRegister());
  EXPECT_NE(Loop.IdentifierRegister(), Function->IdentifierRegister());
  // A routine inside the function does not see the function's result.
  TProcedureProcessBlockScope Inner(&Body, AllScopePrivateItems, ptProcedure);
  // A routine stops the search, so Inner finds neither the result nor any outer block level.
  EXPECT_EQ(Inner.GetResultRC(VT), nullptr);
  EXPECT_EQ(Inner.BlockNestingLevel(), 0);
}

// A block scope makes its own task registers below the file's; the manager is the file's one. A name
// left open in the routine is handed to the file's register when the routine ends, and the routine's
// categories go to the block, which keeps them as long as the entries that point at them.
TEST(ScopeChain, TaskRegistersNestAndOpenNamesMoveOutwards) {
  IdentRegTest::TRootRegister Root;
  TScope Orphan(nullptr);
  // Each of the three task questions on an orphan raises "Could not make " followed by the name
  // asked for.
  for (auto [Ask, Item] :
       {std::pair<std::function<void()>, const char*>{[&] { Orphan.TaskManager(); }, "TaskManager"},
        {[&] { Orphan.TaskRegister(); }, "TaskRegister"},
        {[&] { Orphan.TaskCategoryRegister(); }, "TaskCategoryRegister"}})
    EXPECT_EQ(RaisedMessage<ETarnicLoaderEngine>(Ask), std::string("Could not make ") + Item);

  TTestBlock Block;
  TProgramRootScope Program(ChildOf(Root.R), &Block);
  TTaskRegister* FileTasks = Program.TaskRegister();
  // The program's task register is the one the block owns.
  EXPECT_EQ(FileTasks, Block.Tasks.get());
  PPTaskClassRecord Reference = nullptr;
  {
    TProcedureProcessBlockScope Routine(&Program, AllScopePrivateItems, ptProcedure);
    TPrivateItemsScope Loop(&Routine, {spiIdentifierRegister});
    EXPECT_EQ(Loop.TaskManager(), Block.Manager.get());
    // Loop keeps only an identifier register, so task questions go to Routine, whose register has
    // the file's register as parent.
    EXPECT_EQ(Loop.TaskRegister(), Routine.TaskRegister());
    EXPECT_NE(Routine.TaskRegister(), Program.TaskRegister());
    EXPECT_EQ(Routine.TaskRegister()->ParentTaskRegister(), Program.TaskRegister());
    Routine.TaskCategoryRegister()->AddDeclaration(u"Mine"_us, {});
    // "Later" is not declared yet, so this gives an open reference that Routine's register holds.
    Reference = Loop.TaskRegister()->TaskReference(u"Later"_us);
    Routine.FinalizeScope();
  }
  // After FinalizeScope, the block owns one more item: the routine's categories, kept alive for
  // entries that point at them.
  EXPECT_EQ(Block.Owned.size(), 1u);
  // The open name moved to the file's register still has no target.
  EXPECT_EQ(*Reference, nullptr);
  PTaskClassRecord Later = Program.TaskRegister()->AddTaskImplementation(u"later"_us, TComPtr<ITaskBlock>());
  // Declared later in the file's register as "later", it fills the reference; per this check, the
  // match ignores letter case.
  EXPECT_EQ(*Reference, Later);
  Program.FinalizeScope();
}

TEST(TempVariables, SlotsReturnToTheLocalsManagerNewestFirst) {
  auto Locals = New<TLocalsManager>();
  PPResultCache A, B;
  {
    TTempVariablesRegister R(Locals.Get());
    A = R.GetTemporaryVariable();
    B = R.GetTemporaryVariable();
    // Both slots are taken at once from one register, so they must differ.
    EXPECT_NE(A, B);
  }
  // The first register has been freed, and its slots went back to Locals. A new register receives
  // A and then B, the same order in which they were first handed out.
  TTempVariablesRegister Next(Locals.Get());
  EXPECT_EQ(Next.GetTemporaryVariable(), A);
  EXPECT_EQ(Next.GetTemporaryVariable(), B);
}

TEST(RoutineScope, MethodsGetSelfAndOtherQualifiersAreRefused) {
  IdentRegTest::TRootRegister Root;
  TTestBlock Block;
  TProgramRootScope Program(ChildOf(Root.R), &Block);
  auto DataClass = New<TDataClass>(nullptr, u"TThing"_us);
  PDataObjectTypeRecord Type = nullptr;
  PClassOfDataObjectTypeRecord ClassOf = nullptr;
  // AddDataClass fills Type and ClassOf through its out parameters.
  Program.IdentifierRegister()->AddDataClass(u"TThing"_us, u"TThingClass"_us, Type, ClassOf, true);
  // The record is linked to the class object so that methods can be checked against it.
  Type->RecDataClass = DataClass.get();
  const struct {
    PRegistrationBaseRecord Qualifier;
    TProcedureType Base;
    bool Virtual;
    TProcedureType Expected;
  } Cases[] = {
      {nullptr, ptProcedure, false, ptProcedure},
      {&Type->RecBase, ptProcedure, false, ptObjectProcedure},
      {&Type->RecBase, ptFunction, true, ptVirtualObjectFunction},
      {&ClassOf->RecBase, ptFunction, false, ptClassFunction},
      {&ClassOf->RecBase, ptProcedure, true, ptVirtualClassProcedure},
      {&Type->RecBase, ptConstructor, true, ptVirtualConstructor},
  };
  // Slot 0 of the class is passed only for cases marked Virtual.
  TVirtualMethodSlot Slot(0, DataClass.get());
  for (const auto& C : Cases) {
    TProcedureProcessBlockScope Scope(&Program, AllScopePrivateItems, C.Base);
    // The qualifier sets the kind. Per the cases, the object type gives object kinds, the class-of
    // type gives class kinds, a slot gives the virtual form, and no qualifier leaves Base as it
    // is.
    Scope.SetQualifiedIdentifier(C.Qualifier, u"m"_us, C.Virtual ? &Slot : nullptr);
    EXPECT_EQ(Scope.ProcedureType(), C.Expected);
    const auto Parameters = Scope.ProcessItemList()->GetParameterDefinitions();
    // Every qualified routine gets exactly one parameter, Self; an unqualified one gets none.
    EXPECT_EQ(Parameters.size(), C.Qualifier ? 1u : 0u);
    if (C.Qualifier) EXPECT_EQ(Parameters[0].RecName, u"Self"_us);
  }
  TProcedureProcessBlockScope Scope(&Program, AllScopePrivateItems, ptProcedure);
  // Integer is neither an object type nor a class-of type, so it is refused with an EXmlLoader
  // naming "Integer.m".
  EXPECT_EQ(RaisedMessage<EXmlLoader>([&] {
              Scope.SetQualifiedIdentifier(Root.R.GetDataTypeInfo(u"Integer"_us), u"m"_us, nullptr);
            }),
            "Invalid qualified identifier: \"Integer.m\"");
}

}  // namespace
}  // namespace Vesk::LoaderTesting
