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

  void Make(TComPtr<IValueProvider> InSelectionOnlyVP = nullptr, TComPtr<IValueProvider> UnAttendedVP = nullptr) {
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
      Log.push_back(std::string(Name) + (Stmt->Task()->TaskInstance() ? ":" + Ascii(Stmt->Task()->Name()) : ""));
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
  A->InitProcessItemList()->AddItem(
      New<TTaskAddDependencyProcessItem>(A->Task(), &T.Classes.at("B"), nullptr, nullptr, nullptr, nullptr, nullptr)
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
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "BeforeInit", "BeforeInitTask:A", "A.Init", "BeforeInitTask:B", "B.Init", "B.AfterInit",
                     "AfterAfterInitTask:B", "A.AfterInit", "AfterAfterInitTask:A", "AfterInit", "BeforeExecute",
                     "B.Execute", "AfterExecuteTask:B", "BeforeFinal:B", "B.Final", "A.Execute",
                     "AfterExecuteTask:A", "BeforeFinal:A", "A.Final", "AfterExecute"}));
  EXPECT_EQ(Stmt->Task()->TaskInstance(), nullptr);
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
