// What the task tests share: the record pools, a manager with named task classes, and run callbacks
// that log what happens and let a test act at each step.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tarnic/uclsTaskManager.h"

namespace Vesk::Tarnic::Testing {

// Keeps only the low byte of each UTF-16 unit, so it suits names written in ASCII, such as those
// the tests use.
inline std::string Ascii(const UnicodeString& S) {
  std::string R;
  for (char16_t C : std::u16string_view(S)) R += char(C);
  return R;
}

// Initializes the pools on construction and finalizes them on destruction.
struct TPools {
  TTaskAllocaters A;
  TPools() { A.Initialize(); }
  ~TPools() { A.Finalize(); }
};

// Each per-task step appends a tag and the task class name to Log ("I:", "AI:", "E:", "F:"), then
// runs the hook stored under that name. AfterInit, AfterExecute and the finish add fixed words,
// and the other steps only call optional hooks.
class TLoggingEvents : public TInterfacedObject, public ITaskExecuteEvents {
  VESK_CLASS(TLoggingEvents, TInterfacedObject)
  using THook = std::function<void(PExecuteStateTaskRecord, bool&)>;

  explicit TLoggingEvents(ITaskManager* Manager) : FManager(Manager) {}
  std::vector<std::string> Log;
  std::function<void()> OnAddRootTasks;
  std::function<void(bool&)> OnBeforeInit, OnSelect;
  std::map<std::string, THook> OnInit, OnAfterInit, OnExecute, OnFinalize;

  void AddRootTasks() override {
    if (OnAddRootTasks) OnAddRootTasks();
  }
  void BeforeInit(bool& Continue) override {
    if (OnBeforeInit) OnBeforeInit(Continue);
  }
  void InitializeTask(PExecuteStateTaskRecord T, bool& Continue) override { Step("I", OnInit, T, Continue); }
  void AfterInitTask(PExecuteStateTaskRecord T, bool& Continue) override {
    Step("AI", OnAfterInit, T, Continue);
  }
  void AfterInit(bool&) override { Log.push_back("AfterInit"); }
  // With no OnSelect set, every task is selected through the manager, so a null manager is only
  // usable when OnSelect is set.
  void SelectTasks(bool& Continue) override {
    if (OnSelect) OnSelect(Continue);
    else FManager->SetSelectedStateAll(true);
  }
  void BeforeExecute(bool&) override {}
  void ExecuteTask(PExecuteStateTaskRecord T, bool& Continue) override { Step("E", OnExecute, T, Continue); }
  void FinalizeTask(PExecuteStateTaskRecord T, bool& Continue) override {
    Step("F", OnFinalize, T, Continue);
  }
  void AfterExecute(bool&) override { Log.push_back("AfterExecute"); }
  void ExecuteTasksFinished() override { Log.push_back("Finished"); }

 private:
  // The step is logged before the hook runs, so it appears even when the hook changes Continue.
  void Step(const char* What, std::map<std::string, THook>& Hooks, PExecuteStateTaskRecord T,
            bool& Continue) {
    const std::string Name = Ascii(T->RecTaskClass->RecName);
    Log.push_back(std::string(What) + ":" + Name);
    if (auto H = Hooks.find(Name); H != Hooks.end()) H->second(T, Continue);
  }
  ITaskManager* FManager;
};

// A manager with task classes named by the test.
struct TManagerWithTasks {
  std::unique_ptr<TTaskManager> M;
  std::map<std::string, PTaskClassRecord> Classes;
  explicit TManagerWithTasks(const TTaskAllocaters& A, std::initializer_list<const char16_t*> Names = {})
      : M(New<TTaskManager>(A)) {
    for (const char16_t* N : Names) Add(N);
  }
  // The map key is the ASCII form of the name. Adding the same name twice replaces the map entry,
  // while the earlier record stays in the manager.
  PTaskClassRecord Add(const char16_t* Name) {
    PTaskClassRecord C = M->NewTaskClassRecord();
    M->SetName(C, UnicodeString(Name));
    Classes[Ascii(UnicodeString(Name))] = C;
    return C;
  }
  // Classes.at throws std::out_of_range for a name never added.
  PExecuteStateTaskRecord Task(const std::string& Name, TObject* Instance = nullptr) {
    return M->GetTask(Classes.at(Name), Instance);
  }
};

}  // namespace Vesk::Tarnic::Testing
