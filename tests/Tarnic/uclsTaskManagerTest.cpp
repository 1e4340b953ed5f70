#include "Tarnic/uclsTaskManager.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "Tarnic/ucstTarnicMessages.h"
#include "TarnicTestSupport.h"
#include "TaskTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

using TLog = std::vector<std::string>;

class TaskRun : public ::testing::Test {
 protected:
  TPools P;
  TManagerWithTasks T{P.A, {u"A", u"B", u"C", u"D"}};
  TComPtr<TLoggingEvents> Events = New<TLoggingEvents>(T.M.get());

  // Roots in order; IgnoreFailure for none.
  void Roots(std::vector<std::string> Names, bool IgnoreFailure = false) {
    Events->OnAddRootTasks = [this, Names, IgnoreFailure] {
      for (const auto& N : Names) T.M->AddRootTask(T.Task(N), IgnoreFailure);
    };
  }
  // Requiring requires Required when Requiring's Init part runs.
  void Requires(const std::string& Requiring, const std::string& Required,
                TDelayFinalizationKind Delay = dfkNoDelay, bool Propagate = true) {
    auto Previous = Events->OnInit[Requiring];
    Events->OnInit[Requiring] = [=, this](PExecuteStateTaskRecord Task, bool& Continue) {
      if (Previous) Previous(Task, Continue);
      T.M->AddRequiredTask(Task, T.Task(Required), Propagate, Delay);
    };
  }
  void Run() { T.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Events.Get())); }
};

// Roots A then B, A requiring B: A is initialized first, but B is placed, executed and finalized first;
// a delaying link finalizes B right after A.
TEST_F(TaskRun, RequiredTaskRunsFirstAndDelayedFinalizationFollowsTheRequiringTask) {
  Roots({"A", "B"});
  Requires("A", "B");
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:B", "AI:B", "AI:A", "AfterInit", "E:B", "F:B", "E:A", "F:A",
                               "AfterExecute", "Finished"}));
  EXPECT_EQ(T.M->ExecuteTasksState(), nullptr);

  TManagerWithTasks T2{P.A, {u"A", u"B"}};
  auto E2 = New<TLoggingEvents>(T2.M.get());
  E2->OnAddRootTasks = [&] {
    T2.M->AddRootTask(T2.Task("A"), false);
    T2.M->AddRootTask(T2.Task("B"), false);
  };
  E2->OnInit["A"] = [&](PExecuteStateTaskRecord A, bool&) {
    T2.M->AddRequiredTask(A, T2.Task("B"), true, dfkAlways);
  };
  T2.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(E2.Get()));
  EXPECT_EQ(E2->Log, (TLog{"I:A", "I:B", "AI:B", "AI:A", "AfterInit", "E:B", "E:A", "F:A", "F:B",
                           "AfterExecute", "Finished"}));
}

// A Finalization part on the required task makes the default delay take effect.
TEST_F(TaskRun, DelayFinalizationBlockDelaysOnlyATaskWithAFinalizationPart) {
  T.Classes.at("B")->RecHasFinalizationItems = true;
  Roots({"A", "C"});
  Requires("A", "B", dfkDelayFinalizationBlock);
  Requires("C", "D", dfkDelayFinalizationBlock);
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:B", "I:C", "I:D", "AI:B", "AI:A", "AI:D", "AI:C", "AfterInit", "E:B",
                               "E:A", "F:A", "F:B", "E:D", "F:D", "E:C", "F:C", "AfterExecute", "Finished"}));
}

// A failed required task stops every further execution of the run when its requirer counts for the run,
// and only its requirer when that ignores failure; every initialized task is still finalized.
TEST_F(TaskRun, FailurePropagatesThroughRequiredLinks) {
  for (bool IgnoreFailure : {false, true}) {
    TManagerWithTasks U{P.A, {u"A", u"B", u"C"}};
    auto E = New<TLoggingEvents>(U.M.get());
    E->OnAddRootTasks = [&] {
      U.M->AddRootTask(U.Task("A"), IgnoreFailure);
      U.M->AddRootTask(U.Task("C"), IgnoreFailure);
    };
    TTaskStatus StatusOfA = tsUnInitialized, OwnStatusOfA = tsUnInitialized;
    E->OnInit["A"] = [&](PExecuteStateTaskRecord A, bool&) {
      U.M->AddRequiredTask(A, U.Task("B"), true, dfkNoDelay);
    };
    E->OnInit["B"] = [&](PExecuteStateTaskRecord B, bool&) {
      U.M->SetStatus(B, tsFailed);
      StatusOfA = U.M->GetStatus(U.Task("A"));
      OwnStatusOfA = U.Task("A")->RecTaskStatus;
    };
    U.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(E.Get()));
    EXPECT_EQ(StatusOfA, tsRequiredTaskFailed);
    EXPECT_EQ(OwnStatusOfA, tsInitialized);
    if (!IgnoreFailure)
      EXPECT_EQ(E->Log,
                (TLog{"I:A", "I:B", "I:C", "AfterInit", "F:B", "F:A", "F:C", "AfterExecute", "Finished"}));
    else
      EXPECT_EQ(E->Log, (TLog{"I:A", "I:B", "I:C", "AI:C", "AfterInit", "F:B", "F:A", "E:C", "F:C",
                              "AfterExecute", "Finished"}));
  }
}

// An own status of handled or failed wins over a failed required task.
TEST_F(TaskRun, OwnHandledStatusIsNotHiddenByAFailedRequiredTask) {
  Roots({"A"}, true);
  Requires("A", "B");
  Events->OnInit["B"] = [this](PExecuteStateTaskRecord B, bool&) { T.M->SetStatus(B, tsFailed); };
  Events->OnAfterInit["A"] = [](PExecuteStateTaskRecord, bool&) { FAIL() << "A has a failed required task"; };
  Events->OnSelect = [this](bool&) {
    EXPECT_EQ(T.M->GetStatus(T.Task("A")), tsRequiredTaskFailed);
    T.M->SetStatus(T.Task("A"), tsHandled);
    EXPECT_EQ(T.M->GetStatus(T.Task("A")), tsHandled);
    // Failure is refused as a stored status.
    EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { T.M->SetStatus(T.Task("A"), tsRequiredTaskFailed); }),
              "Invalid taskstatus");
  };
  Run();
}

// The cycle error names the tasks and the two paths exactly.
TEST_F(TaskRun, ADependencyThatClosesACycleIsRefusedWithThePaths) {
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Links;  // in Init order of the requiring task
    const char* Message;
  };
  const TCase Cases[] = {
      {{{"A", "B"}, {"B", "A"}},
       "Task \"B\" cannot depend on \"A\", because of the collision of \"B\" via \"A\\B\" and \"B\""},
      {{{"A", "B"}, {"B", "C"}, {"C", "A"}},
       "Task \"C\" cannot depend on \"A\", because of the collision of \"C\" via \"A\\B\\C\" and \"C\""},
      {{{"A", "A"}},
       "Task \"A\" cannot depend on \"A\", because of the collision of \"A\" via \"A\" and \"A\""},
  };
  for (const TCase& Case : Cases) {
    TManagerWithTasks U{P.A, {u"A", u"B", u"C"}};
    auto E = New<TLoggingEvents>(U.M.get());
    E->OnAddRootTasks = [&] { U.M->AddRootTask(U.Task("A"), false); };
    for (const auto& [From, To] : Case.Links)
      E->OnInit[From] = [&U, To](PExecuteStateTaskRecord Task, bool&) {
        U.M->AddRequiredTask(Task, U.Task(To), true, dfkNoDelay);
      };
    EXPECT_EQ(
        RaisedMessage<EXmlTaskManager>([&] { U.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(E.Get())); }),
        Case.Message);
    // Every task whose Init part started is finalized before the error leaves the run.
    const std::size_t Inits =
        std::count_if(E->Log.begin(), E->Log.end(), [](auto& L) { return L[0] == 'I'; });
    const std::size_t Finals =
        std::count_if(E->Log.begin(), E->Log.end(), [](auto& L) { return L[0] == 'F' && L[1] == ':'; });
    EXPECT_EQ(Inits, Finals);
    EXPECT_EQ(E->Log.back(), "Finished");
    EXPECT_EQ(U.M->ExecuteTasksState(), nullptr);
  }
}

// Dependencies added in one Init part, some against the order in which their tasks were made, so that
// the order of the run's tasks must change: each is made or refused with its paths, a refused one is
// refused again when retried, and the run executes every task after those it requires.
TEST_F(TaskRun, DependenciesAgainstTheOrderOfMakingArePlacedOrRefused) {
  TManagerWithTasks U{P.A, {u"Root", u"A", u"B", u"C", u"D", u"E"}};
  auto E = New<TLoggingEvents>(U.M.get());
  E->OnAddRootTasks = [&] { U.M->AddRootTask(U.Task("Root"), false); };
  const struct {
    const char* Requiring;
    const char* Required;
    const char* Refusal;  // nullptr when the link is made
  } Links[] = {
      {"A", "B", nullptr},
      {"C", "D", nullptr},
      // D requires A: both already have links the other way round in the order of making.
      {"D", "A", nullptr},
      {"B", "C",
       "Task \"B\" cannot depend on \"C\", because of the collision of \"B\" via \"C\\D\\A\\B\" and \"B\""},
      {"B", "E", nullptr},
      {"E", "C",
       "Task \"E\" cannot depend on \"C\", because of the collision of \"E\" via \"C\\D\\A\\B\\E\" and "
       "\"E\""},
      {"B", "C",
       "Task \"B\" cannot depend on \"C\", because of the collision of \"B\" via \"C\\D\\A\\B\" and \"B\""},
      {"E", "E", "Task \"E\" cannot depend on \"E\", because of the collision of \"E\" via \"E\" and \"E\""},
      {"C", "E", nullptr},
      {"Root", "C", nullptr},
  };
  E->OnInit["Root"] = [&](PExecuteStateTaskRecord, bool&) {
    for (const char* Name : {"Root", "A", "B", "C", "D", "E"}) U.Task(Name);  // made in this order
    for (const auto& L : Links)
      EXPECT_EQ(RaisedMessage<EXmlTaskManager>(
                    [&] { U.M->AddRequiredTask(U.Task(L.Requiring), U.Task(L.Required), true, dfkNoDelay); }),
                L.Refusal ? L.Refusal : "(nothing raised)")
          << L.Requiring << " requires " << L.Required;
  };
  U.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(E.Get()));
  std::vector<std::string> Executed;
  for (const std::string& Step : E->Log)
    if (Step.rfind("E:", 0) == 0) Executed.push_back(Step.substr(2));
  EXPECT_EQ(Executed, (TLog{"E", "B", "A", "D", "C", "Root"}));
}

// Random dependencies among many instances, added in random order: a dependency is refused exactly when
// the required instance already requires the requiring one (directly or not), which a plain search of
// the links made so far decides.
TEST_F(TaskRun, RandomDependenciesAreRefusedExactlyWhenTheyCloseACycle) {
  constexpr int cInstances = 60;
  std::vector<std::unique_ptr<TObject>> Objects;
  for (int I = 0; I < cInstances; ++I) Objects.push_back(New<TObject>());
  for (unsigned Seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(Seed);
    TManagerWithTasks U{P.A, {u"N"}};
    auto E = New<TLoggingEvents>(U.M.get());
    E->OnAddRootTasks = [&] { U.M->AddRootTask(U.Task("N"), false); };
    std::vector<std::vector<int>> Requires(cInstances);
    const auto Reaches = [&](int From, int To) {
      std::vector<bool> Seen(cInstances);
      std::vector<int> Stack{From};
      while (!Stack.empty()) {
        const int X = Stack.back();
        Stack.pop_back();
        if (X == To) return true;
        for (int R : Requires[X])
          if (!Seen[R]) Seen[R] = true, Stack.push_back(R);
      }
      return false;
    };
    int Refused = 0;
    E->OnInit["N"] = [&](PExecuteStateTaskRecord Root, bool&) {
      if (Root->RecInstance) return;
      std::mt19937 Rng(Seed);
      std::vector<PExecuteStateTaskRecord> Tasks;
      // Made in a shuffled order, so that the order of making agrees with no dependency.
      std::vector<int> Making(cInstances);
      std::iota(Making.begin(), Making.end(), 0);
      std::shuffle(Making.begin(), Making.end(), Rng);
      Tasks.resize(cInstances);
      for (int I : Making) Tasks[I] = U.Task("N", Objects[I].get());
      for (int K = 0; K < 400; ++K) {
        const int From = int(Rng() % cInstances), To = int(Rng() % cInstances);
        const bool Cycle = Reaches(To, From);
        const std::string Got = RaisedMessage<EXmlTaskManager>(
            [&] { U.M->AddRequiredTask(Tasks[From], Tasks[To], false, dfkNoDelay); });
        ASSERT_EQ(Got.rfind("Task \"N\" cannot depend on \"N\"", 0) == 0, Cycle)
            << From << " requires " << To << ": " << Got;
        if (Cycle) ++Refused;
        else Requires[From].push_back(To);
      }
      for (int I = 0; I < cInstances; ++I) U.M->AddRequiredTask(Root, Tasks[I], false, dfkNoDelay);
    };
    U.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(E.Get()));
    EXPECT_GT(Refused, 0);
    EXPECT_EQ(std::count(E->Log.begin(), E->Log.end(), "E:N"), cInstances + 1);
  }
}

TEST_F(TaskRun, DependenciesOnlyInTheInitializePhase) {
  Roots({"A"});
  Events->OnExecute["A"] = [this](PExecuteStateTaskRecord A, bool&) {
    T.M->AddRequiredTask(A, T.Task("B"), true, dfkNoDelay);
  };
  EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { Run(); }),
            "Cannot add required tasks in this fase of executing tasks");
  EXPECT_EQ(Events->Log, (TLog{"I:A", "AI:A", "AfterInit", "E:A", "F:A", "Finished"}));
}

// A dependency given to a task whose place is fixed already orders the run again, and the newly
// required task is initialized and placed before it.
TEST_F(TaskRun, ADependencyOfAnAlreadyPlacedTaskOrdersTheRunAgain) {
  Roots({"A", "B"});
  Events->OnInit["B"] = [this](PExecuteStateTaskRecord, bool&) {
    EXPECT_TRUE(T.Task("A")->Has(tpsPrepared));
    T.M->AddRequiredTask(T.Task("A"), T.Task("C"), true, dfkNoDelay);
  };
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:B", "I:C", "AI:C", "AI:A", "AI:B", "AfterInit", "E:C", "F:C", "E:A",
                               "F:A", "E:B", "F:B", "AfterExecute", "Finished"}));
}

// A second dependency on the same task strengthens the one link.
TEST_F(TaskRun, TheSameDependencyTwiceMakesOneLink) {
  Roots({"A"});
  Events->OnInit["A"] = [this](PExecuteStateTaskRecord A, bool&) {
    T.M->AddRequiredTask(A, T.Task("B"), false, dfkNoDelay);
    T.M->AddRequiredTask(A, T.Task("B"), true, dfkDelayFinalizationBlock);
    T.M->AddRequiredTask(A, T.Task("B"), false, dfkNoDelay);
    ASSERT_NE(A->RecRequiredHead, nullptr);
    EXPECT_EQ(A->RecRequiredHead, A->RecRequiredTail);
    EXPECT_TRUE(A->RecRequiredHead->RecPropagateFailure);
    EXPECT_EQ(A->RecRequiredHead->RecDelayFinalization, dfkDelayFinalizationBlock);
  };
  Run();
}

TEST_F(TaskRun, RootListKeepsFirstPlaceAndExclusionAppendsAgain) {
  Events->OnAddRootTasks = [this] {
    auto A = T.Task("A"), B = T.Task("B"), C = T.Task("C");
    T.M->AddRootTask(A, true);
    T.M->AddRootTask(B, true);
    T.M->AddRootTask(A, false);
    EXPECT_TRUE(A->Has(tpsRequiredToExecute));
    EXPECT_FALSE(B->Has(tpsRequiredToExecute));
    T.M->ExcludeRootTask(C);  // not a root: nothing changes
    T.M->ExcludeRootTask(A);
    T.M->AddRootTask(A, true);
    std::vector<std::string> Order;
    for (auto R = T.M->GetRootHead(); R; R = R->RecRootNext) Order.push_back(Ascii(R->RecTaskClass->RecName));
    EXPECT_EQ(Order, (TLog{"B", "A"}));
  };
  Run();
}

// Selecting a task selects what it requires by reference; a handled task holds no references; a task
// required by two selected ones stays selected by reference while one of them is.
TEST_F(TaskRun, SelectionReferencesFollowTheRequiredLinks) {
  Roots({"A", "D"});
  Requires("A", "B");
  Requires("B", "C");
  Requires("D", "C");
  Events->OnSelect = [this](bool&) {
    auto A = T.Task("A"), B = T.Task("B"), C = T.Task("C"), D = T.Task("D");
    T.M->SetSelected(A, true);
    EXPECT_EQ(T.M->GetSelectedState(A), ssSelected);
    EXPECT_EQ(T.M->GetSelectedState(B), ssSelectedByRef);
    EXPECT_EQ(T.M->GetSelectedState(C), ssSelectedByRef);
    T.M->SetSelected(D, true);
    T.M->SetSelected(A, false);
    EXPECT_EQ(T.M->GetSelectedState(B), ssNotSelected);
    EXPECT_EQ(T.M->GetSelectedState(C), ssSelectedByRef);
    T.M->SetSelected(D, false);
    EXPECT_EQ(T.M->GetSelectedState(C), ssNotSelected);
    T.M->SetStatus(A, tsHandled);
    T.M->SetSelected(A, true);
    EXPECT_EQ(T.M->GetSelectedState(B), ssNotSelected);
    EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { T.M->SetSelected(nullptr, true); }), "Invalid task");
  };
  Run();
  // Only the selected A would run, but it is handled: nothing executes; everything is finalized.
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:B", "I:C", "I:D", "AI:C", "AI:B", "AI:A", "AI:D", "AfterInit", "F:C",
                               "F:B", "F:A", "F:D", "AfterExecute", "Finished"}));
}

TEST_F(TaskRun, ContinueClearedBeforeInitSkipsEverything) {
  Roots({"A"});
  Events->OnBeforeInit = [](bool& Continue) { Continue = false; };
  Run();
  EXPECT_EQ(Events->Log, (TLog{"Finished"}));
}

TEST_F(TaskRun, ContinueClearedInExecuteStillFinalizesTheRestInOrder) {
  Roots({"A", "B", "C"});
  Events->OnExecute["A"] = [](PExecuteStateTaskRecord, bool& Continue) { Continue = false; };
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:B", "I:C", "AI:A", "AI:B", "AI:C", "AfterInit", "E:A", "F:A", "F:B",
                               "F:C", "Finished"}));
}

TEST_F(TaskRun, AnExceptionInAnExecutePartFinalizesEveryInitializedTask) {
  Roots({"A", "B"});
  Requires("A", "C");
  Events->OnExecute["C"] = [](PExecuteStateTaskRecord, bool&) { throw ETarnic(u"boom"); };
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Run(); }), "boom");
  // In the order of the instance list, newest first: C (made by A's Init part), B, A.
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:C", "I:B", "AI:C", "AI:A", "AI:B", "AfterInit", "E:C", "F:C", "F:B",
                               "F:A", "Finished"}));
}

// One instance per object and task; the 15th instance with an object grows the hash from 29 to 59.
TEST_F(TaskRun, InstancesWithObjectsAreFoundAgainAndTheHashGrows) {
  std::vector<std::unique_ptr<TObject>> Objects;
  for (int I = 0; I < 15; ++I) Objects.push_back(New<TObject>());
  Events->OnAddRootTasks = [&] {
    PExecuteTasksStateRecord S = T.M->ExecuteTasksState();
    std::vector<PExecuteStateTaskRecord> Made;
    for (int I = 0; I < 15; ++I) {
      Made.push_back(T.Task("A", Objects[I].get()));
      EXPECT_EQ(S->RecTaskWithInstanceCapacity, I < 14 ? 29u : 59u);
    }
    for (int I = 0; I < 15; ++I) EXPECT_EQ(T.Task("A", Objects[I].get()), Made[I]);
    EXPECT_NE(T.Task("B", Objects[0].get()), Made[0]);
    EXPECT_EQ(T.Task("A"), T.Task("A"));
    EXPECT_NE(T.Task("A"), Made[0]);
  };
  Run();
}

TEST_F(TaskRun, CategoryStatusFromItsMembers) {
  struct TCase {
    std::vector<TTaskStatus> Members;
    TTaskStatus Expected;
  };
  const TCase Cases[] = {{{}, tsHandled},
                         {{tsExecuted, tsExecuted}, tsHandled},
                         {{tsFailed, tsHandled}, tsHandled},
                         {{tsFailed, tsExecuted}, tsFailed},
                         {{tsHandled, tsUnhandled, tsFailed}, tsUnhandled}};
  for (const TCase& Case : Cases) {
    TManagerWithTasks U{P.A, {u"Cat", u"M0", u"M1", u"M2"}};
    auto E = New<TLoggingEvents>(U.M.get());
    TTaskStatus Got = tsUnInitialized;
    E->OnAddRootTasks = [&] { U.M->AddRootTask(U.Task("Cat"), true); };
    E->OnInit["Cat"] = [&](PExecuteStateTaskRecord Cat, bool&) {
      for (std::size_t I = 0; I < Case.Members.size(); ++I)
        U.M->AddRequiredTask(Cat, U.Task("M" + std::to_string(I)), false, dfkNoDelay);
    };
    E->OnSelect = [&](bool&) {
      PExecuteStateTaskRecord Cat = U.Task("Cat");
      for (std::size_t I = 0; I < Case.Members.size(); ++I)
        U.Task("M" + std::to_string(I))->RecTaskStatus = Case.Members[I];
      U.M->UpdateCategoryStatus(Cat);
      Got = U.M->GetStatus(Cat);
    };
    U.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(E.Get()));
    EXPECT_EQ(Got, Case.Expected);
  }
}

// The tasks of a used library take part in the program's runs; its manager gets its state back.
TEST_F(TaskRun, TasksOfAUsedLibraryTakePartInTheRun) {
  TManagerWithTasks Lib{P.A, {u"X"}};
  T.M->AddExternalTaskManager(Lib.M.get());
  Roots({"A"});
  Events->OnInit["A"] = [&](PExecuteStateTaskRecord A, bool&) {
    T.M->AddRequiredTask(A, Lib.Task("X"), true, dfkNoDelay);
  };
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:A", "I:X", "AI:X", "AI:A", "AfterInit", "E:X", "F:X", "E:A", "F:A",
                               "AfterExecute", "Finished"}));
  EXPECT_EQ(Lib.M->ExecuteTasksState(), nullptr);
  // Outside a run there are no instances.
  EXPECT_EQ(RaisedMessage<EXmlTaskManager>([&] { T.Task("A"); }), "No task run is active");
}

// A dependency added through the library's manager to a task already placed orders the run again.
TEST_F(TaskRun, ALibraryTaskThatGainsADependencyLateIsPlacedAfterIt) {
  TManagerWithTasks Lib{P.A, {u"X"}};
  T.M->AddExternalTaskManager(Lib.M.get());
  Events->OnAddRootTasks = [&] {
    T.M->AddRootTask(Lib.Task("X"), false);
    T.M->AddRootTask(T.Task("A"), false);
  };
  Events->OnInit["A"] = [&](PExecuteStateTaskRecord, bool&) {
    Lib.M->AddRequiredTask(Lib.Task("X"), T.Task("B"), true, dfkNoDelay);
  };
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:X", "I:A", "I:B", "AI:B", "AI:X", "AI:A", "AfterInit", "E:B", "F:B", "E:X", "F:X",
                               "E:A", "F:A", "AfterExecute", "Finished"}));
}

// A run started from a task part of another run leaves the outer run's state in place.
TEST_F(TaskRun, ANestedRunRestoresTheOuterRun) {
  Roots({"A"});
  Events->OnExecute["A"] = [this](PExecuteStateTaskRecord, bool&) {
    PExecuteTasksStateRecord Outer = T.M->ExecuteTasksState();
    auto Inner = New<TLoggingEvents>(T.M.get());
    Inner->OnAddRootTasks = [this] { T.M->AddRootTask(T.Task("B"), false); };
    T.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Inner.Get()));
    EXPECT_EQ(Inner->Log, (TLog{"I:B", "AI:B", "AfterInit", "E:B", "F:B", "AfterExecute", "Finished"}));
    EXPECT_EQ(T.M->ExecuteTasksState(), Outer);
  };
  Run();
  EXPECT_EQ(Events->Log, (TLog{"I:A", "AI:A", "AfterInit", "E:A", "F:A", "AfterExecute", "Finished"}));
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
