#include "Tarnic/ProcessItems/uclsExecuteTasksProcessItems.h"

#include <gtest/gtest.h>

#include "Tarnic/ProcessItems/uclsTaskBlocks.h"
#include "Tarnic/ProcessItems/uclsTaskProcessItems.h"
#include "TarnicTestSupport.h"
#include "TaskTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

// The window's part in a selection, played by the test: it receives the run's services, lets the
// test act through them while the worker would wait, and sees them withdrawn.
class TScriptedSelection : public TInterfacedObject, public ITaskSelectionControl {
  VESK_CLASS(TScriptedSelection, TInterfacedObject)
  void SetTaskServices(const TComPtr<ITaskServices>& Services) override {
    Log.push_back("set");
    FServices = Services;
  }
  void ClearTaskServices() override {
    Log.push_back("clear");
    FServices = nullptr;
  }
  ITaskServices* Services() const noexcept { return FServices.Get(); }
  std::vector<std::string> Log;

 private:
  TComPtr<ITaskServices> FServices;
};

class ExecuteTasks : public ::testing::Test {
 protected:
  TPools P;
  TManagerWithTasks T{P.A};
  std::map<std::string, TComPtr<TTaskBlock>> Blocks;
  std::vector<std::string> Log;
  TComPtr<TScriptedSelection> Selection = New<TScriptedSelection>();
  TComPtr<TExecuteTasksProcessItem> Stmt;

  void Make(TComPtr<IValueProvider> InSelectionOnlyVP = nullptr,
            TComPtr<IValueProvider> UnAttendedVP = nullptr) {
    Stmt = New<TExecuteTasksProcessItem>(std::move(InSelectionOnlyVP), std::move(UnAttendedVP), nullptr,
                                         T.M.get(), nullptr, TComPtr<ITaskSelectionControl>(Selection.Get()));
  }

  // A task whose four parts log "Name.Part".
  TTaskBlock* Declare(const char16_t* Name) {
    PTaskClassRecord C = T.Add(Name);
    auto B = New<TTaskBlock>();
    auto Task = New<TTask>(T.M.get());
    Task->SetTaskClass(C);
    B->SetTask(std::move(Task));
    const std::string N = Ascii(UnicodeString(Name));
    const std::pair<void (TTaskBlock::*)(POwnedProcessItemList), const char*> Parts[] = {
        {&TTaskBlock::SetInitProcessItemList, ".Init"},
        {&TTaskBlock::SetAfterInitProcessItemList, ".AfterInit"},
        {&TTaskBlock::SetExecuteProcessItemList, ".Execute"},
        {&TTaskBlock::SetFinalizationProcessItemList, ".Final"}};
    for (auto [Setter, Part] : Parts) {
      auto L = New<TOwnedProcessItemList>(B.Get());
      L->AddItem(Do([this, Text = N + Part] { Log.push_back(Text); }));
      (B.Get()->*Setter)(std::move(L));
    }
    C->RecTaskBlock = TComPtr<ITaskBlock>(B.Get());
    Blocks[N] = B;
    return B.Get();
  }
  // A hook that logs its name and the task the statement's task object shows.
  void Hook(TOwnedProcessItemList* List, const char* Name) {
    List->AddItem(Do([this, Name] {
      Log.push_back(std::string(Name) +
                    (Stmt->Task()->TaskInstance() ? ":" + Ascii(Stmt->Task()->Name()) : ""));
    }));
  }
  void Run() { Stmt->ProcessItemInt(nullptr)->Execute(); }
  ~ExecuteTasks() override {
    if (Stmt) Stmt->ReleaseReferences();
    for (auto& [N, B] : Blocks) B->ReleaseReferences();
    T.M->ReleaseReferences();
  }
};

// A requires B from its Init part: B is initialized after A, executes before it, and the hooks see
// each task through the statement's task object.
TEST_F(ExecuteTasks, TasksWithDependenciesRunInTheDesignedOrder) {
  TTaskBlock* A = Declare(u"A");
  Declare(u"B");
  A->InitProcessItemList()->AddItem(New<TTaskAddDependencyProcessItem>(A->Task(), &T.Classes.at("B"), nullptr,
                                                                       nullptr, nullptr, nullptr, nullptr)
                                        ->ProcessItemInt(nullptr));
  Make();
  Stmt->AddTask(&T.Classes.at("A"), nullptr, nullptr, nullptr);
  Hook(Stmt->BeforeInitProcessItems(), "BeforeInit");
  Hook(Stmt->BeforeInitTaskProcessItems(), "BeforeInitTask");
  Hook(Stmt->AfterAfterInitTaskProcessItems(), "AfterAfterInitTask");
  Hook(Stmt->AfterInitProcessItems(), "AfterInit");
  Hook(Stmt->BeforeExecuteProcessItems(), "BeforeExecute");
  Hook(Stmt->AfterExecuteTaskProcessItems(), "AfterExecuteTask");
  Hook(Stmt->BeforeFinalizationTaskProcessItems(), "BeforeFinal");
  Hook(Stmt->AfterExecuteProcessItems(), "AfterExecute");
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"BeforeInit",
                                           "BeforeInitTask:A",
                                           "A.Init",
                                           "BeforeInitTask:B",
                                           "B.Init",
                                           "B.AfterInit",
                                           "AfterAfterInitTask:B",
                                           "A.AfterInit",
                                           "AfterAfterInitTask:A",
                                           "AfterInit",
                                           "BeforeExecute",
                                           "B.Execute",
                                           "AfterExecuteTask:B",
                                           "BeforeFinal:B",
                                           "B.Final",
                                           "A.Execute",
                                           "AfterExecuteTask:A",
                                           "BeforeFinal:A",
                                           "A.Final",
                                           "AfterExecute"}));
  EXPECT_EQ(Stmt->Task()->TaskInstance(), nullptr);
}

// Entries act in document order: an exclusion removes what the category added; an entry whose
// condition is False is skipped.
TEST_F(ExecuteTasks, EntriesAddAndExcludeInDocumentOrder) {
  Declare(u"A");
  Declare(u"B");
  TTaskCategoryTaskRecord MemberB{&T.Classes.at("B"), fbUndefined, nullptr};
  TTaskCategoryTaskRecord MemberA{&T.Classes.at("A"), fbIgnoreFailure, &MemberB};
  TTaskCategoryRecord Category{&MemberA, &MemberB};
  Make();
  Stmt->AddCategory(&Category, nullptr, nullptr);
  Stmt->AddExcludeTask(&T.Classes.at("B"), nullptr, nullptr);
  Stmt->AddTask(&T.Classes.at("B"), nullptr, Value<bxBoolean>(false), nullptr);
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "A.AfterInit", "A.Execute", "A.Final"}));
}

TEST_F(ExecuteTasks, AnEntryWhoseValuesCannotBeReadStopsTheRunWithAMessage) {
  Declare(u"A");
  struct TCase {
    TComPtr<IValueProvider> Condition, IgnoreFailure, Instance;
    const char* Message;
  } Cases[] = {
      {NoValue(bxBoolean, eprConvertError), nullptr, nullptr,
       "Task execute condition could not be determined"},
      {nullptr, NoValue(bxBoolean), nullptr, "Task execute RequiredToExecute could not be determined"},
      {nullptr, nullptr, NoValue(bxObject), "Task instance object could not be determined"},
  };
  for (const TCase& C : Cases) {
    Make();
    Stmt->AddTask(&T.Classes.at("A"), C.Instance, C.Condition, C.IgnoreFailure);
    EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Run(); }), C.Message);
    Stmt->ReleaseReferences();
  }
  EXPECT_TRUE(Log.empty());
}

// A Break in a hook stops the run: no task executes, but every initialized task is finalized.
// Continue has nothing to go on with and is refused.
TEST_F(ExecuteTasks, ABreakInAHookStopsTheRunButFinalizationRuns) {
  Declare(u"A");
  Make();
  Stmt->AddTask(&T.Classes.at("A"), nullptr, nullptr, nullptr);
  Stmt->BeforeExecuteTaskProcessItems()->AddItem(Command(Stmt->BeforeExecuteTaskProcessItems(), fcBreak));
  Hook(Stmt->AfterExecuteTaskProcessItems(), "AfterExecuteTask");
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "A.AfterInit", "A.Final"}));
  bool Allowed = true;
  Stmt->CheckFlowControl(fcContinue, Allowed);
  EXPECT_FALSE(Allowed);
  Stmt->CheckFlowControl(fcBreak, Allowed);
  EXPECT_TRUE(Allowed);
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Stmt->AddItem(Do([] {})); }),
            "TExecuteTasksProcessItem cannot add items");
}

// The user picks B only while the worker waits in the selection statement; afterwards the window
// has lost the services and a kept reference to them reaches nothing.
TEST_F(ExecuteTasks, AScriptedSelectionChoosesTheTasksThatExecute) {
  Declare(u"A");
  Declare(u"B");
  Make(Value<bxBoolean>(false), Value<bxBoolean>(false));
  Stmt->AddTask(&T.Classes.at("A"), nullptr, nullptr, nullptr);
  Stmt->AddTask(&T.Classes.at("B"), nullptr, nullptr, nullptr);
  TComPtr<ITaskServices> Kept;
  Stmt->SetSelectionSuspendProcessItem(Do([&] {
    Kept = Selection->Services();
    ASSERT_EQ(Kept->GetRootTaskCount(), 2);
    Kept->SetSelectedStateAll(false);
    Kept->SetSelected(Kept->GetRootTask(1), true);
    Log.push_back("selected");
  }));
  Run();
  // A, not selected, is finalized before anything executes.
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "B.Init", "A.AfterInit", "B.AfterInit", "selected",
                                           "A.Final", "B.Execute", "B.Final"}));
  EXPECT_EQ(Selection->Log, (std::vector<std::string>{"set", "clear"}));
  EXPECT_EQ(Selection->Services(), nullptr);
  EXPECT_EQ(Kept->GetRootTaskCount(), 0);
}

TEST_F(ExecuteTasks, UnattendedRunsSelectEveryTaskWithoutAsking) {
  Declare(u"A");
  Make(nullptr, Value<bxBoolean>(true));
  Stmt->AddTask(&T.Classes.at("A"), nullptr, nullptr, nullptr);
  Stmt->SetSelectionSuspendProcessItem(Do([&] { Log.push_back("asked"); }));
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "A.AfterInit", "A.Execute", "A.Final"}));
  EXPECT_TRUE(Selection->Log.empty());
}

// A Break that reaches the statement while the user selects (a resume item that breaks) cancels
// the execution; the services are withdrawn all the same.
TEST_F(ExecuteTasks, ABreakDuringTheSelectionCancelsTheExecution) {
  Declare(u"A");
  Make();
  Stmt->AddTask(&T.Classes.at("A"), nullptr, nullptr, nullptr);
  Stmt->SetSelectionSuspendProcessItem(Do([&] { Stmt->ExecuteFlowControl(fcBreak); }));
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "A.AfterInit", "A.Final"}));
  EXPECT_EQ(Selection->Log, (std::vector<std::string>{"set", "clear"}));
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
