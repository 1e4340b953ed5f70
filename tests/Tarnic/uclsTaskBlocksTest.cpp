/*
 * Tests how task blocks run the parts of task instances and how the task statements inside those
 * parts behave. For each task class, Declare makes a block holding a task and four empty part
 * lists, stores the block on the class record, and registers event callbacks that call the block's
 * ExecuteFase for Init, AfterInit, Execute and Finalization. Finalization also releases the
 * instance's variables. Each test fills the part lists, calls Run, and then checks the event log,
 * the values written into variables, the errors raised, and whether objects are still live.
 */
#include "Tarnic/ProcessItems/uclsTaskBlocks.h"

#include <gtest/gtest.h>

#include "Tarnic/ProcessItems/uclsTaskProcessItems.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TarnicTestSupport.h"
#include "TaskTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

// An object expression that makes a new object at each read.
class TNewObjectNode : public TBaseValueProvider {
  VESK_CLASS(TNewObjectNode, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  TBaseType GetVType() override { return bxObject; }
  TProviderResult GetValue(TBoxedValue& V) override {
    // release() gives up the unique_ptr's ownership, so only V holds the new object; the first
    // test expects it to be dead after the run.
    V.VObject = New<TObject>().release();
    V.VType = bxObject;
    // Kept in the order of creation, so a test can match the n-th instance to the n-th Self
    // object; the pointers are only compared and checked with IsLiveObject afterwards.
    Made.push_back(V.VObject);
    return sOk;
  }
  std::vector<TObject*> Made;
};

class TaskBlocks : public ::testing::Test {
 protected:
  TPools P;
  // Members are initialized in declaration order, so the pools exist before the manager, and the
  // manager exists before Events, which takes T.M.
  TManagerWithTasks T{P.A};
  TComPtr<TLoggingEvents> Events = New<TLoggingEvents>(T.M.get());
  // Keyed by the ASCII task name; holds each block for the test's lifetime so the destructor can
  // release its references.
  std::map<std::string, TComPtr<TTaskBlock>> Blocks;

  // A task whose parts run through its block; each part's list is made empty.
  TTaskBlock* Declare(const char16_t* Name) {
    PTaskClassRecord C = T.Add(Name);
    auto B = New<TTaskBlock>();
    auto Task = New<TTask>(T.M.get());
    Task->SetTaskClass(C);
    B->SetTask(std::move(Task));
    // Each setter is called through a member-function pointer, and each list is given B as its
    // owner.
    for (auto Setter : {&TTaskBlock::SetInitProcessItemList, &TTaskBlock::SetAfterInitProcessItemList,
                        &TTaskBlock::SetExecuteProcessItemList, &TTaskBlock::SetFinalizationProcessItemList})
      (B.Get()->*Setter)(New<TOwnedProcessItemList>(B.Get()));
    // The callbacks below reach the block only through this record field, via X->RecTaskClass, so
    // it must be set before Run.
    C->RecTaskBlock = TComPtr<ITaskBlock>(B.Get());
    const std::string N = Ascii(UnicodeString(Name));
    // The lambdas capture nothing: everything they need comes from the instance record passed in,
    // so they stay valid for every instance of the class.
    Events->OnInit[N] = [](PExecuteStateTaskRecord X, bool&) {
      X->RecTaskClass->RecTaskBlock->ExecuteFase(X, tbpInit);
    };
    Events->OnAfterInit[N] = [](PExecuteStateTaskRecord X, bool&) {
      X->RecTaskClass->RecTaskBlock->ExecuteFase(X, tbpAfterInit);
    };
    Events->OnExecute[N] = [](PExecuteStateTaskRecord X, bool&) {
      X->RecTaskClass->RecTaskBlock->ExecuteFase(X, tbpExecute);
    };
    Events->OnFinalize[N] = [](PExecuteStateTaskRecord X, bool&) {
      X->RecTaskClass->RecTaskBlock->ExecuteFase(X, tbpFinalization);
      // Runs after the Finalization part, so Finalization statements can still read the variables;
      // afterwards each slot points at its own cache again, as the first test checks.
      X->RecTaskClass->RecTaskBlock->ReleaseTaskVariables(X);
    };
    Blocks[N] = B;
    return B.Get();
  }
  void Run() { T.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Events.Get())); }
  // The blocks are released before the manager's references.
  ~TaskBlocks() override {
    for (auto& [N, B] : Blocks) B->ReleaseReferences();
    T.M->ReleaseReferences();
  }
};

// Two instances of one task (one per object) alternate, each with its own variables and Self object;
// the Self object lives from the start of Init to the end of Finalization.
TEST_F(TaskBlocks, EachInstanceHasItsOwnVariablesAndSelfObject) {
  TTaskBlock* Item = Declare(u"Item");
  // The int variable that the Init part fills with a value that depends on the instance.
  PLocalsSlotRecord V = Item->LocalsManager()->AddVariable(nullptr, false, bxInt32, nullptr, {sOk});
  // The Self variable is one of the task's variables.
  PLocalsSlotRecord SelfSlot = Item->LocalsManager()->AddVariable(nullptr, false, bxObject, nullptr, {sOk});
  auto SelfNode = New<TNewObjectNode>();
  // Each Item instance gets its Self object by reading SelfNode, and the object is stored in
  // SelfSlot's cache.
  T.M->SetSelfConstruction(T.Classes.at("Item"), TComPtr<IValueProvider>(SelfNode.Get()), nullptr,
                           &SelfSlot->RecResultCache);
  // Two distinct objects make two instances of the same task class.
  auto O1 = New<TObject>(), O2 = New<TObject>();
  Events->OnAddRootTasks = [&] {
    T.M->AddRootTask(T.Task("Item", O1.get()), false);
    T.M->AddRootTask(T.Task("Item", O2.get()), false);
  };
  Item->InitProcessItemList()->AddItem(Do([&, Item] {
    // During a part, RecResultCache points at the running instance's cache, so this write lands in
    // that instance's variable only.
    TResultCache& C = *V->RecResultCache;
    C.RecValue.VInt32 = Item->Task()->InstanceObject() == O1.get() ? 1 : 2;
    C.RecValue.VType = bxInt32;
    C.RecValueStatus = sOk;
  }));
  std::vector<std::pair<int32_t, TObject*>> Seen;
  Item->ExecuteProcessItemList()->AddItem(Do([&, Item] {
    EXPECT_EQ(Item->Task()->Name(), u"Item"_us);
    EXPECT_EQ(Item->Task()->Status(), tsExecuted);
    EXPECT_TRUE(Item->Task()->Executed());
    // Records, per Execute, the instance's own int value and its Self object.
    Seen.emplace_back(V->RecResultCache->RecValue.VInt32, SelfSlot->RecResultCache->RecValue.VObject);
  }));
  Run();
  ASSERT_EQ(SelfNode->Made.size(), 2u);
  // With O1's instance first, the expected pairs are (1, Made[0]) then (2, Made[1]), so each
  // instance saw its own value and its own Self object.
  EXPECT_EQ(Seen,
            (std::vector<std::pair<int32_t, TObject*>>{{1, SelfNode->Made[0]}, {2, SelfNode->Made[1]}}));
  EXPECT_FALSE(TObject::IsLiveObject(SelfNode->Made[0]));
  EXPECT_FALSE(TObject::IsLiveObject(SelfNode->Made[1]));
  EXPECT_EQ(Item->Task()->TaskInstance(), nullptr);
  EXPECT_EQ(V->RecResultCache, &V->RecResultCacheData);  // the slot has its own cache back
}

TEST_F(TaskBlocks, ASelfConstructionWithoutAnObjectEndsTheRun) {
  Declare(u"A");
  TVariable SelfVar;
  // A provider that gives no object, with a conversion error, so Self cannot be made for A's
  // instance.
  T.M->SetSelfConstruction(T.Classes.at("A"), NoValue(bxObject, eprConvertError), nullptr, SelfVar.Ref());
  Events->OnAddRootTasks = [&] { T.M->AddRootTask(T.Task("A"), false); };
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Run(); }), "Error creating task self");
  // A is still finalized after the failed Init, but no AfterInit or Execute part runs.
  EXPECT_EQ(Events->Log, (std::vector<std::string>{"I:A", "F:A", "Finished"}));
}

TEST_F(TaskBlocks, ALaterPartOfAnInstanceWhoseInitNeverRanIsRefused) {
  TTaskBlock* A = Declare(u"A");
  Events->OnAddRootTasks = [&] {
    // Called while roots are being added, before any Init part; asking for Finalization first is
    // rejected with the message below.
    EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { A->ExecuteFase(T.Task("A"), tbpFinalization); }),
              "Task \"A\" cannot run this part: its Init part never ran");
  };
  Run();
}

// The statements inside the parts act on the running instance.
TEST_F(TaskBlocks, TaskStatementsDescribeAndMarkTheRunningTask) {
  TTaskBlock* A = Declare(u"A");
  TTaskBlock* B = Declare(u"B");
  TTaskBlock* Cat = Declare(u"Cat");
  TVariable Info, Result;
  auto BSelf = New<TNewObjectNode>();
  // B's Self object lands in Result, the same variable that the dependency statement below is
  // given.
  T.M->SetSelfConstruction(T.Classes.at("B"), TComPtr<IValueProvider>(BSelf.Get()), nullptr, Result.Ref());
  Events->OnAddRootTasks = [&] {
    T.M->AddRootTask(T.Task("A"), true);
    T.M->AddRootTask(T.Task("Cat"), true);
  };
  A->InitProcessItemList()->AddItem(
      New<TTaskSetDescriptionProcessItem>(A->Task(), Value<bxUnicodeString>(u"Build all"_us))
          ->ProcessItemInt(nullptr));
  A->InitProcessItemList()->AddItem(
      New<TTaskSetHintProcessItem>(A->Task(), Value<bxUnicodeString>(u"the hint"_us))
          ->ProcessItemInt(nullptr));
  // Writes the required task into Info and the required instance's Self object into Result, which
  // the Execute check compares with BSelf's first object.
  A->InitProcessItemList()->AddItem(New<TTaskAddDependencyProcessItem>(A->Task(), &T.Classes.at("B"), nullptr,
                                                                       nullptr, Value<bxBoolean>(false),
                                                                       Result.Ref(), Info.Ref())
                                        ->ProcessItemInt(nullptr));
  std::vector<std::string> Seen;
  A->ExecuteProcessItemList()->AddItem(Do([&] {
    // Info holds a TTask object for the required class B, not an instance record.
    TTask* Required = CheckedObjectCast<TTask>(Info.Slot->RecValue.VObject);
    ASSERT_NE(Required, nullptr);
    Seen.push_back(Ascii(Required->Name()) + " " + std::to_string(Required->Status()));
    Seen.push_back(Ascii(A->Task()->Description()) + "/" + Ascii(A->Task()->Hint()));
    EXPECT_EQ(Result.Slot->RecValue.VObject, BSelf->Made.at(0));
  }));
  // B is finalized after A although B has no Finalization statements: the variables use its objects.
  B->FinalizationProcessItemList()->AddItem(
      Do([&] { Seen.push_back("B final, A executed " + std::to_string(T.Task("A")->Has(tpsExecuted))); }));
  B->ExecuteProcessItemList()->AddItem(
      New<TTaskSetSuccessStatusProcessItem>(B->Task(), Value<bxBoolean>(true))->ProcessItemInt(nullptr));
  Cat->InitProcessItemList()->AddItem(
      New<TTaskSetKindProcessItem>(Cat->Task(), Value<bxInt32>(int32_t(tkCategory)))
          ->ProcessItemInt(nullptr));
  // Cat depends on B, passing true where A passed false.
  Cat->InitProcessItemList()->AddItem(New<TTaskAddDependencyProcessItem>(Cat->Task(), &T.Classes.at("B"),
                                                                         nullptr, Value<bxBoolean>(true),
                                                                         nullptr, nullptr, nullptr)
                                          ->ProcessItemInt(nullptr));
  // A category without an AfterInit part takes its status from its members.
  Cat->SetAfterInitProcessItemList(nullptr);
  TTaskStatus CatStatus = tsUnInitialized;
  Events->OnSelect = [&](bool&) {
    // Read before selection, while B is only initialized.
    CatStatus = T.M->GetStatus(T.Task("Cat"));
    // Selects every task so that the run goes on to execute them.
    T.M->SetSelectedStateAll(true);
  };
  Run();
  EXPECT_EQ(Seen, (std::vector<std::string>{"B 3", "Build all/the hint", "B final, A executed 1"}));
  EXPECT_EQ(CatStatus, tsUnhandled);  // B is initialized, not yet handled
  // After the run, neither variable holds a value, because the instances' variables were released.
  EXPECT_EQ(Info.Status(), sNoValue);
  EXPECT_EQ(Result.Status(), sNoValue);
}

TEST_F(TaskBlocks, AFalseAssertFailsTheTaskAndEndsThePart) {
  TTaskBlock* A = Declare(u"A");
  TTaskBlock* B = Declare(u"B");
  Events->OnAddRootTasks = [&] { T.M->AddRootTask(T.Task("A"), true); };
  A->InitProcessItemList()->AddItem(New<TTaskAddDependencyProcessItem>(A->Task(), &T.Classes.at("B"), nullptr,
                                                                       nullptr, nullptr, nullptr, nullptr)
                                        ->ProcessItemInt(nullptr));
  bool AfterAssert = false;
  // A false condition with the Init list as its enclosing list; the part ends at this item.
  B->InitProcessItemList()->AddItem(New<TTaskAssertProcessItem>(B->Task(), B->InitProcessItemList(), nullptr,
                                                                -1, Value<bxBoolean>(false), nullptr)
                                        ->ProcessItemInt(nullptr));
  B->InitProcessItemList()->AddItem(Do([&] { AfterAssert = true; }));
  TTaskStatus StatusOfA = tsUnInitialized;
  // Read in OnSelect, after every Init has run, so B's failure has already reached A.
  Events->OnSelect = [&](bool&) { StatusOfA = T.M->GetStatus(T.Task("A")); };
  Run();
  EXPECT_FALSE(AfterAssert);
  EXPECT_EQ(StatusOfA, tsRequiredTaskFailed);
}

TEST_F(TaskBlocks, StatementErrorsNameTheStatementAndTheAttribute) {
  TTaskBlock* A = Declare(u"A");
  TTaskBlock* B = Declare(u"B");
  Events->OnAddRootTasks = [&] { T.M->AddRootTask(T.Task("A"), true); };
  auto O1 = New<TObject>(), O2 = New<TObject>();
  auto Ref = New<TTaskRef>();
  TVariable Holder;
  std::vector<std::string> Errors;
  // Runs one statement directly and records either its exception message or "(nothing raised)", so
  // the order of Errors matches the order of the calls.
  const auto Expect = [&](TComPtr<IProcessItem> Item) {
    try {
      Item->Execute();
      Errors.push_back("(nothing raised)");
    } catch (const Exception& E) {
      Errors.push_back(E.what());
    }
  };
  A->InitProcessItemList()->AddItem(Do([&] {
    // 2 is not accepted as a kind, and the error names the TaskKind attribute.
    Expect(New<TTaskSetKindProcessItem>(A->Task(), Value<bxInt32>(2))->ProcessItemInt(nullptr));
    auto Acquire = [&](TObject* Instance) {
      return New<TTaskAcquireTaskReferenceProcessItem>(A->Task(), &T.Classes.at("B"),
                                                       Value<bxObject>(Instance), Value<bxObject>(Ref.get()),
                                                       Holder.Ref())
          ->ProcessItemInt(nullptr);
    };
    Expect(Acquire(O1.get()));
    // A second acquire into the same Ref with a different instance is refused, naming RefObj.
    Expect(Acquire(O2.get()));
    auto Release = New<TTaskReleaseTaskReferenceProcessItem>(Holder.Ref(), nullptr)->ProcessItemInt(nullptr);
    Expect(Release);
    Expect(Release);  // the variable was cleared: nothing to do
    // Puts Ref back into the cleared holder by hand, so the next release is one more than was
    // acquired.
    Holder.Slot->RecValue.VObject = Ref.get();
    Holder.Slot->RecValue.VType = bxObject;
    Holder.Slot->RecValueStatus = sOk;
    Expect(Release);  // released more often than acquired
    Expect(New<TTaskSetStatusValueProviderProcessItem>(tsHandled, Value<bxObject>(nullptr))
               ->ProcessItemInt(nullptr));
    Expect(
        New<TTaskAddReferencedDependencyProcessItem>(A->Task(), nullptr, nullptr, nullptr, nullptr, nullptr)
            ->ProcessItemInt(nullptr));
    // O1 is a plain object, not a task, so iterating it raises "Invalid task" with no statement
    // name.
    Expect(New<TBaseTaskIterateProcessItem>(A->InitProcessItemList(), Value<bxObject>(O1.get()), nullptr,
                                            teEnumerateDependOnTasks)
               ->ProcessItemInt(nullptr));
  }));
  (void)B;
  Run();
  EXPECT_EQ(Errors, (std::vector<std::string>{
                        "TTaskSetKindProcessItem: error acquiring TaskKind",
                        "(nothing raised)",
                        "TTaskAcquireTaskReferenceProcessItem: error acquiring RefObj",
                        "(nothing raised)",
                        "(nothing raised)",
                        "TTaskReleaseTaskReferenceProcessItem: error acquiring ReleaseObj",
                        "TTaskSetStatusValueProviderProcessItem: error acquiring Task",
                        "TTaskAddReferencedDependencyProcessItem: error acquiring RequiredTaskReference",
                        "Invalid task",
                    }));
}

// A reference taken in one task lets others depend on the referenced instance; Free frees the reference
// object only when nobody counts a reference in it any more.
TEST_F(TaskBlocks, TaskReferencesCarryDependenciesAndAreFreedWhenTheLastHolderReleases) {
  TTaskBlock* A = Declare(u"A");
  TTaskBlock* B = Declare(u"B");
  Declare(u"Shared");
  Events->OnAddRootTasks = [&] {
    T.M->AddRootTask(T.Task("A"), true);
    T.M->AddRootTask(T.Task("B"), true);
  };
  // Ownership is taken out of the unique_ptr, so the only way Ref gets freed is through the
  // release statements.
  TTaskRef* Ref = New<TTaskRef>().release();
  TObject::MarkOwnedByScript(Ref, true);  // as the script's constructor call does
  TVariable HolderA, HolderB;
  A->InitProcessItemList()->AddItem(
      New<TTaskAcquireTaskReferenceProcessItem>(A->Task(), &T.Classes.at("Shared"), nullptr,
                                                Value<bxObject>(Ref), HolderA.Ref())
          ->ProcessItemInt(nullptr));
  B->InitProcessItemList()->AddItem(
      New<TTaskAcquireTaskReferenceProcessItem>(B->Task(), &T.Classes.at("Shared"), nullptr,
                                                Value<bxObject>(Ref), HolderB.Ref())
          ->ProcessItemInt(nullptr));
  // B depends on the Shared instance behind Ref, which is why the log executes Shared before B.
  B->InitProcessItemList()->AddItem(
      New<TTaskAddReferencedDependencyProcessItem>(B->Task(), Value<bxObject>(Ref), nullptr,
                                                   Value<bxBoolean>(false), nullptr, nullptr)
          ->ProcessItemInt(nullptr));
  // A releases with true while B still counts a reference, so Ref must survive until B's Execute.
  A->ExecuteProcessItemList()->AddItem(
      New<TTaskReleaseTaskReferenceProcessItem>(HolderA.Ref(), Value<bxBoolean>(true))
          ->ProcessItemInt(nullptr));
  bool LiveAfterA = false;
  B->ExecuteProcessItemList()->AddItem(Do([&] { LiveAfterA = TObject::IsLiveObject(Ref); }));
  // B's release is the last one counted, and after the run Ref is no longer live even though B
  // passed false.
  B->ExecuteProcessItemList()->AddItem(
      New<TTaskReleaseTaskReferenceProcessItem>(HolderB.Ref(), Value<bxBoolean>(false))
          ->ProcessItemInt(nullptr));
  Run();
  EXPECT_TRUE(LiveAfterA);
  EXPECT_FALSE(TObject::IsLiveObject(Ref));
  EXPECT_EQ(Events->Log, (std::vector<std::string>{"I:A", "I:B", "I:Shared", "AI:A", "AI:Shared", "AI:B",
                                                   "AfterInit", "E:A", "F:A", "E:Shared", "F:Shared", "E:B",
                                                   "F:B", "AfterExecute", "Finished"}));
}

// A Break ends the iteration over the required tasks; the task variable shows each in turn.
TEST_F(TaskBlocks, IteratingTheRequiredTasksStopsAtABreak) {
  TTaskBlock* A = Declare(u"A");
  for (const char16_t* N : {u"B", u"C", u"D"}) Declare(N);
  Events->OnAddRootTasks = [&] { T.M->AddRootTask(T.Task("A"), true); };
  for (const char* N : {"B", "C", "D"})
    A->InitProcessItemList()->AddItem(New<TTaskAddDependencyProcessItem>(A->Task(), &T.Classes.at(N), nullptr,
                                                                         nullptr, nullptr, nullptr, nullptr)
                                          ->ProcessItemInt(nullptr));
  TVariable Each;
  // A separate TTask object whose instance is set only at Execute time, by the item added just
  // before the iteration.
  auto TaskOfA = New<TTask>(T.M.get());
  auto Iterate = New<TBaseTaskIterateProcessItem>(A->ExecuteProcessItemList(), Value<bxObject>(TaskOfA.get()),
                                                  Each.Ref(), teEnumerateDependOnTasks);
  std::vector<std::string> Names;
  Iterate->InnerProcessItems()->AddItem(
      Do([&] { Names.push_back(Ascii(CheckedObjectCast<TTask>(Each.Slot->RecValue.VObject)->Name())); }));
  Iterate->InnerProcessItems()->AddItem(
      CommandIf(Iterate->InnerProcessItems(), fcBreak, [&] { return Names.size() == 2; }));
  A->ExecuteProcessItemList()->AddItem(Do([&] { TaskOfA->SetTaskInstance(T.Task("A")); }));
  A->ExecuteProcessItemList()->AddItem(Iterate->ProcessItemInt(nullptr));
  Run();
  EXPECT_EQ(Names, (std::vector<std::string>{"B", "C"}));
  // The loop variable is emptied once the iteration ends.
  EXPECT_EQ(Each.Status(), sNoValue);
}

// EnumerateTasks visits the run's tasks in their order; a Continue goes on with the next task.
TEST_F(TaskBlocks, EnumeratingTheRunsTasksFollowsTheirOrder) {
  TTaskBlock* A = Declare(u"A");
  Declare(u"B");
  Events->OnAddRootTasks = [&] {
    T.M->AddRootTask(T.Task("A"), true);
    T.M->AddRootTask(T.Task("B"), true);
  };
  A->InitProcessItemList()->AddItem(New<TTaskAddDependencyProcessItem>(A->Task(), &T.Classes.at("B"), nullptr,
                                                                       nullptr, nullptr, nullptr, nullptr)
                                        ->ProcessItemInt(nullptr));
  TVariable Each;
  // No enclosing list; it runs directly from OnSelect over the manager's run.
  auto Enumerate = New<TEnumerateTasksProcessItem>(nullptr, T.M.get(), Each.Ref());
  std::vector<std::string> Names;
  // The condition records the name and always returns true, so Continue fires every time and the
  // item after it never runs.
  Enumerate->InnerProcessItems()->AddItem(CommandIf(Enumerate->InnerProcessItems(), fcContinue, [&] {
    Names.push_back(Ascii(CheckedObjectCast<TTask>(Each.Slot->RecValue.VObject)->Name()));
    return true;
  }));
  Enumerate->InnerProcessItems()->AddItem(Do([&] { Names.push_back("not reached"); }));
  Events->OnSelect = [&](bool&) { Enumerate->ProcessItemInt(nullptr)->Execute(); };
  Run();
  // B comes first because A requires it, even though A was added as a root first.
  EXPECT_EQ(Names, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(Each.Status(), sNoValue);
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
