// The task selection tree over the services of a real task manager in its selection phase: what it
// shows, what it asks the services and how often, the checks it passes on and the ones it refuses,
// the header's box, and the selection that the run then executes.
#include "Zolvane/Qt/uclsTaskSelectionTree.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Platform/Core/DateTime.h"
#include "Tarnic/Loaders/LoaderTestSupport.h"
#include "Tarnic/Loaders/uclsExecuteTaskProcessItemXMLLoader.h"
#include "Tarnic/ProcessingStateTestSupport.h"
#include "Tarnic/TaskTestSupport.h"

namespace Vesk {
namespace {

using Tarnic::Testing::TLoggingEvents;
using Tarnic::Testing::TManagerWithTasks;
using Tarnic::Testing::TPools;

// Passes every call on to the run's services and counts the ones the tree must ask only once.
class TCountingServices final : public TInterfacedObject, public ITaskServices {
  VESK_CLASS(TCountingServices, TInterfacedObject)
 public:
  explicit TCountingServices(TComPtr<TTaskServices> Inner) : FInner(std::move(Inner)) {}
  int RequiredCalls = 0, DescriptionCalls = 0;

  int32_t GetRootTaskCount() override { return FInner->GetRootTaskCount(); }
  PExecuteStateTaskRecord GetRootTask(int32_t Index) override { return FInner->GetRootTask(Index); }
  TTaskStatus GetStatus(PExecuteStateTaskRecord Task) override { return FInner->GetStatus(Task); }
  TTaskReferenceArray GetRequiredTasks(PExecuteStateTaskRecord Task) override {
    ++RequiredCalls;
    return FInner->GetRequiredTasks(Task);
  }
  UnicodeString GetDescription(PExecuteStateTaskRecord Task) override {
    ++DescriptionCalls;
    return FInner->GetDescription(Task);
  }
  UnicodeString GetHint(PExecuteStateTaskRecord Task) override { return FInner->GetHint(Task); }
  TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord Task) override {
    return FInner->GetSuccessfulExecuteTime(Task);
  }
  TSelectedState GetSelectedState(PExecuteStateTaskRecord Task) override {
    return FInner->GetSelectedState(Task);
  }
  bool HasRequiredTasks(PExecuteStateTaskRecord Task) override { return FInner->HasRequiredTasks(Task); }
  void SetSelected(PExecuteStateTaskRecord Task, bool Selected) override {
    FInner->SetSelected(Task, Selected);
  }
  void SetSelectedStateAll(bool State) override { FInner->SetSelectedStateAll(State); }
  TSelectedState GetSelectedStateAll() override { return FInner->GetSelectedStateAll(); }

 private:
  TComPtr<TTaskServices> FInner;
};

std::string Text(const QModelIndex& Index, int Role = Qt::DisplayRole) {
  return Index.data(Role).toString().toStdString();
}
QVariant Check(const QModelIndex& Index) { return Index.data(Qt::CheckStateRole); }
constexpr int cChecked = Qt::Checked, cUnchecked = Qt::Unchecked, cPartially = Qt::PartiallyChecked;

// Roots A, C, F and H; A requires B and C; F fails and H is handled in its Init part, H ran before.
class TaskSelectionTree : public ::testing::Test {
 protected:
  TPools P;
  TManagerWithTasks T{P.A, {u"A", u"B", u"C", u"F", u"H"}};
  TComPtr<TLoggingEvents> Events = New<TLoggingEvents>(T.M.get());
  TTaskSelectionTree Tree;
  TTaskTreeModel& M = Tree.Model();
  TComPtr<TCountingServices> Services;
  TComPtr<TTaskServices> InnerServices;
  std::vector<bool> ViewChanges;

  TaskSelectionTree() {
    Tree.resize(600, 300);
    Tree.SetOnTaskViewChanged([this](bool Shown) { ViewChanges.push_back(Shown); });
    Events->OnAddRootTasks = [this] {
      for (const char* N : {"A", "C", "F", "H"}) T.M->AddRootTask(T.Task(N), true);
    };
    Events->OnInit["A"] = [this](PExecuteStateTaskRecord A, bool&) {
      T.M->SetDescription(A, u"Build all"_us);
      T.M->SetHint(A, u"Builds every part"_us);
      T.M->AddRequiredTask(A, T.Task("B"), false, dfkNoDelay);
      T.M->AddRequiredTask(A, T.Task("C"), false, dfkNoDelay);
    };
    Events->OnInit["F"] = [this](PExecuteStateTaskRecord F, bool&) { T.M->SetStatus(F, tsFailed); };
    Events->OnInit["H"] = [this](PExecuteStateTaskRecord H, bool&) {
      T.M->SetSuccessfulExecuteTime(H, EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
      T.M->SetStatus(H, tsHandled);
    };
  }
  ~TaskSelectionTree() override { T.M->ReleaseReferences(); }

  // The selection phase as the ExecuteTasks statement runs it: the services are published through the
  // tree's control, the user acts while the run waits, then they are withdrawn and disconnected.
  void Run(const std::function<void()>& During) {
    Events->OnSelect = [&](bool&) {
      auto Inner = New<TTaskServices>(T.M.get(), false);
      InnerServices = Inner;
      Services = New<TCountingServices>(Inner);
      const TComPtr<ITaskSelectionControl> Control = Tree.TaskSelectionControl();
      Control->SetTaskServices(TComPtr<ITaskServices>(Services.Get()));
      QApplication::processEvents();
      During();
      Control->ClearTaskServices();
      Inner->Disconnect();
      QApplication::processEvents();
    };
    T.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Events.Get()));
  }
  QModelIndex Root(int Row) { return M.index(Row, 0); }
  bool Executed(const char* Name) {
    return std::find(Events->Log.begin(), Events->Log.end(), std::string("E:") + Name) != Events->Log.end();
  }
  // A left click at a point of the tree's viewport or header.
  static void Click(QWidget* Widget, QPoint At) {
    QMouseEvent Press(QEvent::MouseButtonPress, At, Widget->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Widget, &Press);
    QMouseEvent Release(QEvent::MouseButtonRelease, At, Widget->mapToGlobal(At), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Widget, &Release);
  }
  // Clicks the check box of a row as the user would.
  void ClickCheckBox(const QModelIndex& Index) {
    QStyleOptionViewItem Option;
    Option.initFrom(&Tree);
    Option.rect = Tree.visualRect(Index);
    Option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect Box = Tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, &Tree);
    Click(Tree.viewport(), Box.center());
  }
  void ClickHeaderCheckBox() { Click(Tree.Header().viewport(), Tree.Header().CheckBoxRect().center()); }
};

TEST_F(TaskSelectionTree, ShowsTheRootsAndAsksEachValueOnce) {
  Run([&] {
    ASSERT_EQ(M.rowCount(), 4);
    EXPECT_EQ(ViewChanges, std::vector<bool>{true});
    const QModelIndex A = Root(0), C = Root(1), F = Root(2), H = Root(3);
    EXPECT_EQ(Text(A), "Build all");
    EXPECT_EQ(Text(A), "Build all");
    EXPECT_EQ(Services->DescriptionCalls, 1);
    EXPECT_EQ(Text(A, Qt::ToolTipRole), "Builds every part");
    EXPECT_EQ(Text(C), "C");
    // Never run: an empty cell; H ran at a known time.
    EXPECT_EQ(Text(A.siblingAtColumn(1)), "");
    EXPECT_EQ(Text(H.siblingAtColumn(1)), "2026-03-04 05:06");
    EXPECT_EQ(M.headerData(0, Qt::Horizontal).toString().toStdString(), "Description");
    EXPECT_EQ(M.headerData(1, Qt::Horizontal).toString().toStdString(), "Last execution");
    EXPECT_EQ(Tree.Header().sectionSize(1), 130);
    Tree.Header().resizeSection(1, 1500);
    EXPECT_EQ(Tree.Header().sectionSize(1), 1000);
    // Boxes only where a task can still be chosen; images only for tasks that ran or failed.
    EXPECT_EQ(Check(A), cUnchecked);
    EXPECT_EQ(Check(C), cUnchecked);
    EXPECT_FALSE(Check(F).isValid());
    EXPECT_FALSE(Check(H).isValid());
    EXPECT_FALSE(M.flags(F) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(M.flags(A) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(A.data(Qt::DecorationRole).isNull());
    EXPECT_FALSE(F.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(H.data(Qt::DecorationRole).value<QIcon>().isNull());

    // Children come with the first expansion, and only then are the required tasks asked for.
    EXPECT_TRUE(M.hasChildren(A));
    EXPECT_FALSE(M.hasChildren(C));
    EXPECT_EQ(M.rowCount(A), 0);
    EXPECT_EQ(Services->RequiredCalls, 0);
    Tree.expand(A);
    ASSERT_EQ(M.rowCount(A), 2);
    EXPECT_EQ(Text(M.index(0, 0, A)), "B");
    EXPECT_EQ(Text(M.index(1, 0, A)), "C");
    EXPECT_EQ(M.parent(M.index(1, 0, A)), A);
    Tree.collapse(A);
    Tree.expand(A);
    EXPECT_EQ(Services->RequiredCalls, 1);
  });
  // Withdrawn: the tree is empty again and says so.
  EXPECT_EQ(M.rowCount(), 0);
  EXPECT_EQ(M.TaskServices(), nullptr);
  EXPECT_EQ(ViewChanges, (std::vector<bool>{true, false}));
}

// A click selects the task through the services; the tree then shows what the run derived, and the
// run executes what was chosen.
TEST_F(TaskSelectionTree, ACheckSelectsTheTaskAndTheRequiredOnesShowPartially) {
  Tree.show();
  Run([&] {
    const QModelIndex A = Root(0), C = Root(1);
    Tree.expand(A);
    ClickCheckBox(A);
    EXPECT_EQ(Services->GetSelectedState(M.TaskOf(A)), ssSelected);
    EXPECT_EQ(Check(A), cChecked);
    // What the view derived appears once the posted refresh has run.
    QApplication::processEvents();
    EXPECT_EQ(Check(C), cPartially);
    EXPECT_EQ(Check(M.index(0, 0, A)), cPartially);
    EXPECT_EQ(Check(M.index(1, 0, A)), cPartially);
    EXPECT_EQ(M.headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(), cChecked);
  });
  EXPECT_TRUE(Executed("A"));
  EXPECT_TRUE(Executed("B"));
  EXPECT_TRUE(Executed("C"));
  Tree.hide();
}

TEST_F(TaskSelectionTree, RefusesChecksOfTasksThatCannotBeChosen) {
  Run([&] {
    const QModelIndex A = Root(0), C = Root(1), F = Root(2), H = Root(3);
    EXPECT_FALSE(M.setData(F, cChecked, Qt::CheckStateRole));
    EXPECT_FALSE(M.setData(H, cChecked, Qt::CheckStateRole));
    EXPECT_FALSE(M.setData(A.siblingAtColumn(1), cChecked, Qt::CheckStateRole));
    EXPECT_EQ(Services->GetSelectedState(M.TaskOf(F)), ssNotSelected);
    // The status now counts, not the one shown: C was handled after the tree showed it.
    EXPECT_EQ(Check(C), cUnchecked);
    T.M->SetStatus(M.TaskOf(C), tsHandled);
    EXPECT_FALSE(M.setData(C, cChecked, Qt::CheckStateRole));
    EXPECT_EQ(Check(C), cUnchecked);
    EXPECT_EQ(Services->GetSelectedState(M.TaskOf(C)), ssNotSelected);
  });
  EXPECT_FALSE(Executed("A"));
  EXPECT_FALSE(Executed("F"));
}

// The worker may disconnect its view before the model has taken the news: rows not asked for yet
// then have no task and offer no box (a model without a view, which would ask for every row at once).
TEST_F(TaskSelectionTree, RowsOfADisconnectedViewOfferNoBox) {
  Run([&] {
    TTaskTreeModel Alone;
    Alone.SetTaskServices(TComPtr<ITaskServices>(Services.Get()));
    ASSERT_EQ(Alone.rowCount(), 4);
    InnerServices->Disconnect();
    const QModelIndex A = Alone.index(0, 0);
    EXPECT_EQ(Alone.TaskOf(A), nullptr);
    EXPECT_FALSE(Check(A).isValid());
    EXPECT_FALSE(Alone.setData(A, cChecked, Qt::CheckStateRole));
  });
  EXPECT_FALSE(Executed("A"));
}

TEST_F(TaskSelectionTree, TheHeaderBoxSelectsAndClearsEveryTask) {
  Tree.show();
  Run([&] {
    const QModelIndex A = Root(0), C = Root(1);
    auto Header = [&] { return M.headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(); };
    EXPECT_EQ(Header(), cUnchecked);
    // Only C chosen while A could be: the header shows some selected.
    ASSERT_TRUE(M.setData(C, cChecked, Qt::CheckStateRole));
    QApplication::processEvents();
    EXPECT_EQ(Header(), cPartially);
    // A mixed box becomes checked: everything selected, the nodes follow at once.
    ClickHeaderCheckBox();
    EXPECT_EQ(Header(), cChecked);
    EXPECT_EQ(Check(A), cChecked);
    EXPECT_EQ(Check(C), cChecked);
    EXPECT_EQ(Services->GetSelectedState(M.TaskOf(A)), ssSelected);
    ClickHeaderCheckBox();
    EXPECT_EQ(Header(), cUnchecked);
    EXPECT_EQ(Check(A), cUnchecked);
    EXPECT_EQ(Check(C), cUnchecked);
    ClickHeaderCheckBox();
  });
  EXPECT_TRUE(Executed("A"));
  EXPECT_TRUE(Executed("C"));
  EXPECT_FALSE(Executed("H"));
  Tree.hide();
}

// The worker publishes from its own thread and waits; the tree takes the view over on the main thread,
// the user's choice reaches the run, and the worker withdraws the view before it goes on.
TEST_F(TaskSelectionTree, AWorkerThreadPublishesAndWithdrawsItsView) {
  std::atomic<bool> Chosen{false};
  Events->OnSelect = [&](bool&) {
    auto Inner = New<TTaskServices>(T.M.get(), false);
    const TComPtr<ITaskSelectionControl> Control = Tree.TaskSelectionControl();
    Control->SetTaskServices(TComPtr<ITaskServices>(Inner.Get()));
    while (!Chosen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Control->ClearTaskServices();
    Inner->Disconnect();
  };
  std::thread Worker([&] { T.M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Events.Get())); });
  const auto Until = [](const std::function<bool()>& Done) {
    for (int I = 0; I < 5000 && !Done(); ++I) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Done();
  };
  const bool Shown = Until([&] { return M.rowCount() == 4; });
  if (Shown) {
    EXPECT_TRUE(M.setData(Root(1), cChecked, Qt::CheckStateRole));  // C
  }
  Chosen = true;
  Worker.join();
  ASSERT_TRUE(Shown);
  EXPECT_TRUE(Until([&] { return M.TaskServices() == nullptr; }));
  EXPECT_EQ(ViewChanges, (std::vector<bool>{true, false}));
  EXPECT_TRUE(Executed("C"));
  EXPECT_FALSE(Executed("A"));
}

// A view published after the tree is gone reaches no one.
TEST(TaskSelectionControl, OutlivesItsTree) {
  TPools P;
  TManagerWithTasks T{P.A, {u"A"}};
  TComPtr<ITaskSelectionControl> Control;
  {
    TTaskSelectionTree Tree;
    Control = Tree.TaskSelectionControl();
  }
  auto Services = New<TTaskServices>(T.M.get(), false);
  Control->SetTaskServices(TComPtr<ITaskServices>(Services.Get()));
  QApplication::processEvents();
  Control->ClearTaskServices();
  Services->Disconnect();
}

// A program loaded from its file text: two declared tasks and an ExecuteTasks element whose selection
// waits for the user's resume. The run goes on a worker thread; the tree shows its tasks, the user
// checks one and resumes, and only that task executes.
class TaskSelectionTreeProgram : public LoaderTesting::LoaderFixture {
 protected:
  TaskSelectionTreeProgram() : LoaderFixture(false, true) {}
  void Configure(TProcessBlockXMLLoader& L) override {
    L.SetProcessingStateControl(TComPtr<IProcessingStateControl>(Host.Get()));
    L.SetTaskSelectionControl(Tree.TaskSelectionControl());
  }
  static std::string Task(const char* Name, int Init, int Execute) {
    return std::string("<Task Identifier='") + Name + "'><Init><Execute Statement='Out := Out * 10 + " +
           std::to_string(Init) + "'/></Init><Block><Execute Statement='Out := Out * 10 + " +
           std::to_string(Execute) + "'/></Block></Task>";
  }

  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
  TTaskSelectionTree Tree;
};

TEST_F(TaskSelectionTreeProgram, TheUsersChoiceInTheTreeIsWhatTheLoadedProgramExecutes) {
  ASSERT_EQ(Load("<Procedures>" + Task("A", 1, 2) + Task("B", 3, 4) +
                 "</Procedures>"
                 "<Block><Execute Statement='Out := 0'/>"
                 "<ExecuteTasks Unattended='1 = 2'><Task Identifier='A'/><Task Identifier='B'/>"
                 "<SelectionSuspend><Resume.ResumeRequest/></SelectionSuspend>"
                 "</ExecuteTasks></Block>"),
            "");
  TTaskTreeModel& M = Tree.Model();
  std::thread Worker([&] { Run(); });
  bool Shown = false;
  for (int I = 0; I < 10000 && !Shown; ++I) {
    QApplication::processEvents();
    Shown = M.rowCount() == 2;
    if (!Shown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (Shown) {
    EXPECT_EQ(Text(M.index(0, 0)), "A");
    EXPECT_EQ(Text(M.index(1, 0)), "B");
    EXPECT_TRUE(M.setData(M.index(1, 0), cChecked, Qt::CheckStateRole));
  }
  // The view is up before the suspend has begun to wait: the host gives the resume once it has.
  Host->Resume();
  Worker.join();
  ASSERT_TRUE(Shown);
  EXPECT_EQ(Host->Log(), (std::vector<bool>{true, false}));
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 134);  // Init A, Init B, Execute B
  for (int I = 0; I < 1000 && M.TaskServices(); ++I) QApplication::processEvents();
  EXPECT_EQ(M.TaskServices(), nullptr);
}

}  // namespace
}  // namespace Vesk
