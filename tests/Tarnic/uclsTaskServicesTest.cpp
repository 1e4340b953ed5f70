/*
 * Drives a task run through a scripted event sink and checks the task services' view of the
 * manager from inside the selection step. The checks cover root and required task lists, the
 * filter that drops tasks which can no longer execute, selection state for single tasks and for
 * all roots, and the answers given after Disconnect. Run builds the task graph in the event
 * callbacks, so every check runs while ExecuteTasks is paused in OnSelect. One test reads and
 * selects from a second thread during that pause and then disconnects.
 */
#include "Tarnic/uclsTaskServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TarnicTestSupport.h"
#include "TaskTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

class TaskServices : public ::testing::Test {
 protected:
  TPools P;
  TManagerWithTasks T{P.A, {u"A", u"B", u"C", u"F"}};
  // The sink records execution as log entries such as E:A, which are searched after a run.
  TComPtr<TLoggingEvents> Events = New<TLoggingEvents>(T.M.get());

  // Roots A, C and F; A requires B and C; B is handled in its Init part, F failed.
  void Run(std::function<void()> During) {
    Events->OnAddRootTasks = [this] {
      // Roots are added in the order A, C, F, so root index 0 is A.
      for (const char* N : {"A", "C", "F"}) T.M->AddRootTask(T.Task(N), true);
    };
    Events->OnInit["A"] = [this](PExecuteStateTaskRecord A, bool&) {
      // B and C are added as required tasks in this order, which is the order GetRequiredTasks
      // reports.
      T.M->AddRequiredTask(A, T.Task("B"), false, dfkNoDelay);
      T.M->AddRequiredTask(A, T.Task("C"), false, dfkNoDelay);
    };
    // The statuses set during Init leave B handled and F failed before selection, which the
    // filtered view and the selection checks rely on.
    Events->OnInit["B"] = [this](PExecuteStateTaskRecord B, bool&) { T.M->SetStatus(B, tsHandled); };
    Events->OnInit["F"] = [this](PExecuteStateTaskRecord F, bool&) { T.M->SetStatus(F, tsFailed); };
    // During runs in the select step, so its checks see the state left by the Init callbacks.
    Events->OnSelect = [During](bool&) { During(); };
    T.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Events.Get()));
  }
};

TEST_F(TaskServices, ListsRootsAndRequiredTasksAndAnswersEmptyAfterDisconnect) {
  Run([this] {
    // With false every root is listed; with true only those that can still execute.
    auto All = New<TTaskServices>(T.M.get(), false);
    ASSERT_EQ(All->GetRootTaskCount(), 3);
    PExecuteStateTaskRecord A = All->GetRootTask(0);
    EXPECT_EQ(All->GetDescription(A), u"A"_us);
    EXPECT_EQ(All->GetRequiredTasks(A), (TTaskReferenceArray{T.Task("B"), T.Task("C")}));
    // An index outside 0 to count minus one, including a negative one, gives null instead of
    // raising.
    EXPECT_EQ(All->GetRootTask(3), nullptr);
    EXPECT_EQ(All->GetRootTask(-1), nullptr);

    auto Executable = New<TTaskServices>(T.M.get(), true);
    // The executable view gives three roots minus the failed F, that is 2, and A's required list
    // drops the handled B, leaving C.
    EXPECT_EQ(Executable->GetRootTaskCount(), 2);  // F failed
    EXPECT_EQ(Executable->GetRequiredTasks(A), (TTaskReferenceArray{T.Task("C")}));
    EXPECT_TRUE(Executable->HasRequiredTasks(A));
    EXPECT_FALSE(Executable->HasRequiredTasks(T.Task("B")));

    // Selecting A through the services marks what it requires.
    All->SetSelected(A, true);
    // Selecting A marks C as selected by reference rather than directly.
    EXPECT_EQ(All->GetSelectedState(T.Task("C")), ssSelectedByRef);

    // After Disconnect every query gives an empty or default answer, and SetSelected no longer
    // reaches the manager, so A stays selected there.
    All->Disconnect();
    EXPECT_EQ(All->GetRootTaskCount(), 0);
    EXPECT_EQ(All->GetRootTask(0), nullptr);
    EXPECT_EQ(All->GetStatus(A), tsUnInitialized);
    EXPECT_TRUE(All->GetRequiredTasks(A).empty());
    EXPECT_EQ(All->GetDescription(A), UnicodeString());
    All->SetSelected(A, false);
    EXPECT_EQ(T.M->GetSelectedState(A), ssSelected);
    EXPECT_EQ(All->GetSelectedStateAll(), ssNotSelected);
    EXPECT_EQ(All->GetStatus(nullptr), tsUnInitialized);
  });
}

TEST_F(TaskServices, SelectedStateOfAllRoots) {
  Run([this] {
    auto S = New<TTaskServices>(T.M.get(), false);
    EXPECT_EQ(S->GetSelectedStateAll(), ssNotSelected);
    S->SetSelected(T.Task("C"), true);
    // With C selected and A not, the combined state of the roots is the partial value.
    EXPECT_EQ(S->GetSelectedStateAll(), ssSelectedByRef);  // A selectable, not selected
    S->SetSelected(T.Task("A"), true);
    EXPECT_EQ(S->GetSelectedStateAll(), ssSelected);  // the failed F counts as neither
    S->SetSelectedStateAll(false);
    EXPECT_EQ(S->GetSelectedStateAll(), ssNotSelected);
    S->SetSelectedStateAll(true);
    // Selecting all roots still leaves the failed F unselected.
    EXPECT_EQ(S->GetSelectedState(T.Task("F")), ssNotSelected);
  });
  // Executed: A and C; B was handled and F failed.
  EXPECT_NE(std::find(Events->Log.begin(), Events->Log.end(), "E:A"), Events->Log.end());
  EXPECT_EQ(std::find(Events->Log.begin(), Events->Log.end(), "E:B"), Events->Log.end());
  // Services built on a null manager report zero roots.
  auto NoServices = New<TTaskServices>(nullptr, false);
  EXPECT_EQ(NoServices->GetRootTaskCount(), 0);
}

// The window's thread reads and selects while the worker waits; after Disconnect it sees nothing.
TEST_F(TaskServices, UsedFromTheMainThreadWhileTheWorkerWaits) {
  Run([this] {
    auto S = New<TTaskServices>(T.M.get(), false);
    TComPtr<ITaskServices> Published(S.Get());
    std::atomic<bool> Stop{false};
    std::atomic<int> Calls{0};
    // The thread loops over all roots, calling every query and setting selection by the parity of
    // index plus pass count, while the worker stays paused in OnSelect.
    std::thread Window([&] {
      while (!Stop.load()) {
        for (int I = 0; I < Published->GetRootTaskCount(); ++I) {
          PExecuteStateTaskRecord R = Published->GetRootTask(I);
          Published->GetStatus(R);
          Published->GetDescription(R);
          Published->GetRequiredTasks(R);
          Published->SetSelected(R, (I + Calls.load()) % 2 == 0);
        }
        Published->GetSelectedStateAll();
        ++Calls;
      }
    });
    while (Calls.load() < 50) std::this_thread::yield();
    S->Disconnect();
    const int After = Calls.load();
    while (Calls.load() < After + 5) std::this_thread::yield();
    EXPECT_EQ(Published->GetRootTaskCount(), 0);
    // The thread is stopped and joined before Run returns, so it does not outlive S or the paused
    // run.
    Stop = true;
    Window.join();
  });
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
