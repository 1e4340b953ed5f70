// The headless host: the selection it makes when a run offers its tasks, and the Stop command.
#include "Tarnic/Loaders/uclsHeadlessHost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Utils/uclsHandleTable.h"

namespace Vesk {
namespace {

// Three root tasks with descriptions; records what the host selects.
class TFakeTaskServices final : public TInterfacedObject, public ITaskServices {
  VESK_CLASS(TFakeTaskServices, TInterfacedObject)
 public:
  // The three root tasks; a task's description is its name here.
  std::vector<std::string> Names{"Build", "Test", "Deploy"};
  // Maps root index to the state last set; GetSelectedState's operator[] inserts false for an
  // index never set.
  std::map<int, bool> Selected;
  bool All = false;
  PExecuteStateTaskRecord Task(int I) { return reinterpret_cast<PExecuteStateTaskRecord>(uintptr_t(I + 1)); }
  int IndexOf(PExecuteStateTaskRecord T) { return int(reinterpret_cast<uintptr_t>(T)) - 1; }

  int32_t GetRootTaskCount() override { return int32_t(Names.size()); }
  PExecuteStateTaskRecord GetRootTask(int32_t Index) override { return Task(Index); }
  TTaskStatus GetStatus(PExecuteStateTaskRecord) override { return TTaskStatus{}; }
  TTaskReferenceArray GetRequiredTasks(PExecuteStateTaskRecord) override { return {}; }
  UnicodeString GetDescription(PExecuteStateTaskRecord T) override { return U(Names.at(size_t(IndexOf(T)))); }
  UnicodeString GetHint(PExecuteStateTaskRecord) override { return {}; }
  TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord) override { return {}; }
  TSelectedState GetSelectedState(PExecuteStateTaskRecord T) override {
    return Selected[IndexOf(T)] ? ssSelected : ssNotSelected;
  }
  bool HasRequiredTasks(PExecuteStateTaskRecord) override { return false; }
  void SetSelected(PExecuteStateTaskRecord T, bool S) override { Selected[IndexOf(T)] = S; }
  // Records All and writes every index, so a later SetSelected can change one entry on top of it.
  void SetSelectedStateAll(bool S) override {
    All = S;
    for (size_t I = 0; I < Names.size(); ++I) Selected[int(I)] = S;
  }
  TSelectedState GetSelectedStateAll() override { return All ? ssSelected : ssNotSelected; }
};

// With no selection given, the host selects all roots; after SetSelection, only described tasks
// matching the names remain, "deploy" matching "Deploy" despite its case, so Test (index 1)
// becomes false.
TEST(HeadlessHost, SelectsEveryRootOrTheNamedOnes) {
  TMessageLoop Loop;
  auto Host = New<THeadlessHost>(Loop);
  auto Services = New<TFakeTaskServices>();
  Host->SetTaskServices(TComPtr<ITaskServices>(Services.Get()));
  EXPECT_EQ(Services->Selected, (std::map<int, bool>{{0, true}, {1, true}, {2, true}}));
  Host->SetSelection({u"deploy"_us, u"Build"_us});
  Host->SetTaskServices(TComPtr<ITaskServices>(Services.Get()));
  EXPECT_EQ(Services->Selected, (std::map<int, bool>{{0, true}, {1, false}, {2, true}}));
}

// Stop must set the abort request and signal the abort event but leave the separate unpause event
// unsignaled; WaitForHandle with timeout 0 only polls.
TEST(HeadlessHost, StopSetsTheAbortEventAndRequest) {
  TMessageLoop Loop;
  auto Host = New<THeadlessHost>(Loop);
  EXPECT_FALSE(Host->GetAbortRequestRC());
  EXPECT_NE(Host->GetAbortEvent(), Host->GetUnPauseEvent());
  Host->Stop();
  EXPECT_TRUE(Host->GetAbortRequestRC());
  EXPECT_EQ(WaitForHandle(Host->GetAbortEvent(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(Host->GetUnPauseEvent(), 0), WAIT_TIMEOUT);
}

}  // namespace
}  // namespace Vesk
