// Suspend elements loaded through the state handler and run: handlers in any order, nesting, conditions
// and the load errors of the handlers.
#include "Tarnic/Loaders/uclsSuspendXMLLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/ProcessingStateTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

class SuspendLoad : public LoaderFixture {
 protected:
  // The Suspend loader takes the host directly, so its pauses show up in Host->Log.
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines);
    Loader->AddProcessItemXMLLoader(New<TExecuteStatementProcessItemXMLLoader>());
    Loader->AddProcessItemXMLLoader(New<TSuspendXMLLoader>(TComPtr<IProcessingStateControl>(Host.Get())));
    Handler = New<TTestRootHandler>(*Loader, Root.R, false);
    Handler->Init();
  }
  // Set(Value) builds one Execute element that assigns Value to Out.
  static std::string Set(int Value) { return "<Execute Statement='Out := " + std::to_string(Value) + "'/>"; }
  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
};

// The result Run is expected to give when Out was never assigned.
constexpr int cNoValue = -999999;

TEST_F(SuspendLoad, HandlersInAnyOrderAndTheOneThatFiresRunsItsStatements) {
  ASSERT_EQ(Load("<Block><Suspend>"
                 "<Resume.ResumeRequest>" +
                 Set(2) +
                 "</Resume.ResumeRequest>"
                 "<Resume.EventHandle Handle='0' Condition='1 = 2'/>"
                 "<Resume.Timed Duration='-1'>" +
                 Set(1) +
                 "</Resume.Timed>"
                 "</Suspend></Block>"),
            "");
  // The timed handler with a negative duration is the one that fires. The event handler is
  // disabled by its condition and no resume was requested, so Set(2) never runs.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Host->Log(), (std::vector<bool>{true, false})) << "paused while waiting, running again after";
}

TEST_F(SuspendLoad, ASuspendWithoutHandlersLoadsAndReturnsAtOnce) {
  // An empty Suspend does not wait; the following Set(7) runs.
  ASSERT_EQ(Load("<Block><Suspend/>" + Set(7) + "</Block>"), "");
  EXPECT_EQ(Run(), 7);
}

TEST_F(SuspendLoad, HandlersAfterANestedSuspendBelongToTheOuterOne) {
  ASSERT_EQ(Load("<Block><Suspend>"
                 "<Resume.ResumeRequest Condition='1 = 2'><Suspend><Resume.Timed Duration='-1'/></Suspend>"
                 "</Resume.ResumeRequest>"
                 "<Resume.Timed Duration='-1'>" +
                 Set(5) +
                 "</Resume.Timed>"
                 "</Suspend></Block>"),
            "");
  // The inner Suspend sits in a disabled handler, and the later Resume.Timed belongs to the outer
  // Suspend. It fires and sets 5.
  EXPECT_EQ(Run(), 5);
}

TEST_F(SuspendLoad, ConditionsGoToTheSuspendOrToTheirHandler) {
  ASSERT_EQ(Load("<Block><Suspend Condition='1 = 2'><Resume.Timed Duration='-1'>" + Set(1) +
                 "</Resume.Timed></Suspend></Block>"),
            "");
  // The Suspend's false condition skips it, handlers included, so Out is never assigned.
  EXPECT_EQ(Run(), cNoValue);
  ASSERT_EQ(Load("<Block><Suspend>"
                 "<Resume.Timed Condition='1 = 2' Duration='-1'>" +
                 Set(1) +
                 "</Resume.Timed>"
                 "<Resume.Timed AbsoluteTime='1'>" +
                 Set(2) +
                 "</Resume.Timed>"
                 "</Suspend></Block>"),
            "");
  // The first timed handler is disabled, so the one with AbsoluteTime fires and sets 2.
  EXPECT_EQ(Run(), 2);
}

TEST_F(SuspendLoad, BreakRequestAfterStopLeavesTheRoutineUnlessIssueExitIsFalse) {
  Host->Stop();
  ASSERT_EQ(Load("<Block><Suspend><Resume.BreakRequest>" + Set(3) + "</Resume.BreakRequest></Suspend>" +
                 Set(4) + "</Block>"),
            "");
  // After Stop the break request fires: Set(3) runs, then the routine is left before Set(4).
  EXPECT_EQ(Run(), 3);
  ASSERT_EQ(Load("<Block><Suspend><Resume.BreakRequest IssueExit='1 = 2'>" + Set(3) +
                 "</Resume.BreakRequest></Suspend>" + Set(4) + "</Block>"),
            "");
  // With IssueExit false the handler's Set(3) runs and the block goes on to Set(4), so 4 is left.
  EXPECT_EQ(Run(), 4);
}

TEST_F(SuspendLoad, HandlerErrorsNameTheirCauseAndPosition) {
  const struct {
    std::string Body;
    const char* Error;
  } Cases[] = {
      {"<Resume.Timed Duration='1' AbsoluteTime='1'/>",
       "*Suspend: either an absolute time or a duration should be supplied*"},
      {"<Resume.Timed/>", "*Suspend: either an absolute time or a duration should be supplied*"},
      {"<Resume.EventHandle/>", "*Handle*"},
      {"<Resume.DirectoryChange/>", "*HandleObject*"},
      {"<Resume.ResumeRequest Duration='1'/>", "*Duration*"},
      {"<Resume.Timed Duration='Nothing'/>", "*Nothing*"},
  };
  // Every handler error carries the position text followed by the case's own text.
  for (const auto& Case : Cases)
    EXPECT_THAT(Load("<Block><Suspend>" + Case.Body + "</Suspend></Block>"),
                WrappedAs(std::string("* on line # and column #*") + Case.Error))
        << Case.Body;
  EXPECT_THAT(Load("<Block><Resume.Timed Duration='1'/></Block>"), WrappedAs("* on line # and column #*"))
      << "a handler outside a Suspend";
  // A valid Suspend loads and runs after the failed loads, giving 8.
  ASSERT_EQ(
      Load("<Block><Suspend><Resume.Timed Duration='-1'>" + Set(8) + "</Resume.Timed></Suspend></Block>"), "")
      << "the loader is whole again after failed loads";
  EXPECT_EQ(Run(), 8);
}

}  // namespace
}  // namespace Vesk::LoaderTesting
