#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../TestTempDir.h"
#include "CodeEval/uclsExceptions.h"
#include "ProcessingStateTestSupport.h"
#include "Tarnic/ProcessItems/uclsSuspendProcessItems.h"
#include "TarnicTestSupport.h"
#include "Utils/uclsHandleTable.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

using namespace std::chrono_literals;

const std::vector<bool> cPausedThenRunning{true, false};

struct TSuspendFixture : ::testing::Test {
  TComPtr<TTestProcessingState> Host = New<TTestProcessingState>();
  TComPtr<IProcessingStateControl> Control{Host.Get()};
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
  std::vector<std::string> Log;
  std::size_t HandlesBefore = HandleCount();

  TComPtr<IProcessItem> Note(std::string S) {
    return Do([this, S] { Log.push_back(S); });
  }
  TComPtr<TSuspendProcessItem> AddSuspend() {
    auto S = New<TSuspendProcessItem>(Control, Body->GetProcessFlowControl());
    Body->AddItem(S->ProcessItemInt(nullptr));
    Body->AddItem(Note("after"));
    return S;
  }
  // Adds Item with one statement that notes Name.
  template <class T>
  void AddResume(TSuspendProcessItem& S, std::unique_ptr<T> Item, std::string Name) {
    Item->ProcessItems()->AddItem(Note(std::move(Name)));
    S.AddResumeItem(std::move(Item));
  }
  IProcessFlowControl* Flow() { return Body->GetProcessFlowControl(); }
  std::unique_ptr<TTimedResumeItem> Timed(int64_t Duration, TComPtr<IValueProvider> Cond = nullptr) {
    return New<TTimedResumeItem>(std::move(Cond), Flow(), Value<bxInt64>(Duration), nullptr);
  }
  std::unique_ptr<THandleResumeItem> OnHandle(uint64_t H) {
    return New<THandleResumeItem>(nullptr, Flow(), Value<bxInt64>(static_cast<int64_t>(H)));
  }
  std::unique_ptr<TResumeRequestResumeItem> OnResume() {
    return New<TResumeRequestResumeItem>(nullptr, Flow(), Control);
  }
  void TearDown() override { EXPECT_EQ(HandleCount(), HandlesBefore) << "every timer and wrapper freed"; }
};

using Suspend = TSuspendFixture;

struct PauseItem : TSuspendFixture {
  void AddPause(TComPtr<IValueProvider> ExitCondition) {
    Body->AddItem(New<TPauseProcessItem>(std::move(ExitCondition), Control, Flow())->ProcessItemInt(nullptr));
    Body->AddItem(Note("after"));
  }
};

}  // namespace

TEST_F(PauseItem, WithoutExitConditionStopDoesNotEndItOnlyResumeDoes) {
  AddPause(nullptr);
  std::thread User([&] {
    EXPECT_TRUE(Host->WaitPaused());
    Host->Stop();
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(Host->Paused()) << "still waiting after Stop";
    Host->Resume();
  });
  EXPECT_EQ(Body->ExecuteItems(), ekNormal);
  User.join();
  EXPECT_EQ(Log, std::vector<std::string>{"after"});
  EXPECT_EQ(Host->Log(), cPausedThenRunning);
}

TEST_F(PauseItem, StopWithTheAbortRequestAsExitConditionLeavesTheRoutine) {
  AddPause(Condition([&] { return Host->GetAbortRequestRC(); }));
  std::thread User([&] {
    EXPECT_TRUE(Host->WaitPaused());
    Host->Stop();
  });
  EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
  User.join();
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Host->Log(), cPausedThenRunning);
}

TEST_F(PauseItem, AFalseExitConditionAfterStopWaitsForResumeWithoutWakingOnTheSetAbortEvent) {
  std::atomic<int> Tests{0};
  AddPause(Condition([&] {
    ++Tests;
    return false;
  }));
  std::thread User([&] {
    EXPECT_TRUE(Host->WaitPaused());
    Host->Stop();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Tests.load(), 1) << "woke once on Stop, then waited on the un-pause event only";
    Host->Resume();
  });
  EXPECT_EQ(Body->ExecuteItems(), ekNormal);
  User.join();
  EXPECT_EQ(Tests.load(), 2) << "tested once more after the resume";
  EXPECT_EQ(Log, std::vector<std::string>{"after"});
}

TEST_F(PauseItem, AnExitConditionTrueBeforeAnyCommandExitsAfterTheResume) {
  Host->SetStaleResume();  // reset when the pause starts
  AddPause(Value<bxBoolean>(true));
  std::thread User([&] {
    EXPECT_TRUE(Host->WaitPaused());
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(Host->Paused());
    Host->Resume();
  });
  EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
  User.join();
  EXPECT_TRUE(Log.empty());
}

TEST_F(PauseItem, AnExitConditionWithoutValueRaisesAndClearsThePausedState) {
  AddPause(NoValue(bxBoolean));
  Host->Stop();
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Body->ExecuteItems(); }),
            "TPauseProcessItem: error acquiring Exit Condition");
  EXPECT_EQ(Host->Log(), cPausedThenRunning);
}

class TBrokenHost : public TTestProcessingState {
  VESK_CLASS(TBrokenHost, TTestProcessingState)
  uint64_t GetAbortEvent() override { return 0x7; }
};

TEST_F(PauseItem, AWaitThatCannotBeMadeRaisesInsteadOfSpinning) {
  // A host whose abort event names nothing: every wait would fail at once.
  auto Broken = New<TBrokenHost>();
  auto Pause =
      New<TPauseProcessItem>(Value<bxBoolean>(false), TComPtr<IProcessingStateControl>(Broken.Get()), Flow());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Pause->Execute(); }), "Wait error");
  EXPECT_EQ(Broken->Log(), cPausedThenRunning);
}

TEST_F(PauseItem, ExitOnAbortRequestLeavesOnlyAfterStop) {
  Body->AddItem(New<TExitOnAbortRequestProcessItem>(Flow(), Control)->ProcessItemInt(nullptr));
  Body->AddItem(Note("after"));
  EXPECT_EQ(Body->ExecuteItems(), ekNormal);
  Host->Stop();
  EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
  EXPECT_EQ(Log, std::vector<std::string>{"after"});
}

// ---- Suspend --------------------------------------------------------------------------------------

TEST_F(Suspend, WithEveryConditionFalseItReturnsAtOnce) {
  auto S = AddSuspend();
  AddResume(*S, New<TResumeRequestResumeItem>(Value<bxBoolean>(false), Flow(), Control), "resume");
  AddResume(*S, Timed(-1, Value<bxBoolean>(false)), "timed");
  EXPECT_EQ(Body->ExecuteItems(), ekNormal);
  EXPECT_EQ(Log, std::vector<std::string>{"after"});
  EXPECT_TRUE(Host->Log().empty()) << "no paused state shown";
  auto Empty = AddSuspend();
  Log.clear();
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"after", "after"})) << "a Suspend without handlers returns too";
}

TEST_F(Suspend, TimedEndsAfterItsDurationAndANegativeDurationAtOnce) {
  auto S = AddSuspend();
  AddResume(*S, Timed(300000), "timed");  // 30 ms
  const auto Start = std::chrono::steady_clock::now();
  Body->ExecuteItems();
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 29ms);
  EXPECT_EQ(Log, (std::vector<std::string>{"timed", "after"}));

  auto Now = New<TSuspendProcessItem>(Control, Flow());
  AddResume(*Now, Timed(-5), "at once");
  Log.clear();
  Now->Execute();
  EXPECT_EQ(Log, std::vector<std::string>{"at once"});
}

TEST_F(Suspend, AnAbsoluteTimeInThePastFiresAtOnceAndAMissingTimeIsAnAcquireError) {
  auto S = New<TSuspendProcessItem>(Control, Flow());
  AddResume(*S, New<TTimedResumeItem>(nullptr, Flow(), nullptr, Value<bxInt64>(int64_t{116444736000000000})),
            "absolute");
  S->Execute();
  EXPECT_EQ(Log, std::vector<std::string>{"absolute"});
  auto Bad = New<TSuspendProcessItem>(Control, Flow());
  AddResume(*Bad, New<TTimedResumeItem>(nullptr, Flow(), NoValue(bxInt64), nullptr), "x");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Bad->Execute(); }),
            "TTimedResumeItem: error acquiring Duration");
  auto Neither = New<TSuspendProcessItem>(Control, Flow());
  AddResume(*Neither, New<TTimedResumeItem>(nullptr, Flow(), nullptr, nullptr), "x");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Neither->Execute(); }),
            "TTimedResumeItem: error acquiring Duration|AbsoluteTime");
}

TEST_F(Suspend, ResumeRequestShowsPausedAndTheTimeComingFirstRunsTheTimedStatements) {
  auto S = AddSuspend();
  AddResume(*S, OnResume(), "resume");
  AddResume(*S, Timed(100000), "timed");
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"timed", "after"}));
  EXPECT_EQ(Host->Log(), cPausedThenRunning) << "shown as running again";
}

TEST_F(Suspend, ResumeFromAnotherThreadRunsTheResumeRequestStatements) {
  auto S = AddSuspend();
  AddResume(*S, Timed(600000000), "timed");  // a minute
  AddResume(*S, OnResume(), "resume");
  std::thread User([&] {
    EXPECT_TRUE(Host->WaitPaused());
    Host->Resume();
  });
  Body->ExecuteItems();
  User.join();
  EXPECT_EQ(Log, (std::vector<std::string>{"resume", "after"}));
  EXPECT_EQ(Host->Log(), cPausedThenRunning);
}

// The user may resume once the worker has published what it waits for, before its suspend has begun:
// the suspend resets the event first, so the resume must reach it after that, and only once.
TEST_F(Suspend, AResumeAskedBeforeTheSuspendStartsEndsItAndNoLaterOne) {
  Host->Resume();
  auto S = AddSuspend();
  AddResume(*S, OnResume(), "resume");
  AddResume(*S, Timed(1000000), "timed");  // 100 ms: the resume was lost
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"resume", "after"}));
  EXPECT_EQ(Host->Log(), cPausedThenRunning);
  Log.clear();
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"timed", "after"}));
}

TEST_F(Suspend, BreakRequestAfterStopRunsItsStatementsAndExitsUnlessIssueExitIsFalse) {
  Host->Stop();
  auto S = AddSuspend();
  AddResume(*S, New<TResumeBreakRequestResumeItem>(nullptr, Flow(), Control, nullptr), "break");
  AddResume(*S, OnResume(), "resume");
  EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
  EXPECT_EQ(Log, std::vector<std::string>{"break"});

  Body = New<TProcessBlockItemList>();
  Log.clear();
  auto Stay = AddSuspend();
  AddResume(*Stay, New<TResumeBreakRequestResumeItem>(nullptr, Flow(), Control, Value<bxBoolean>(false)),
            "break");
  EXPECT_EQ(Body->ExecuteItems(), ekNormal);
  EXPECT_EQ(Log, (std::vector<std::string>{"break", "after"}));
}

TEST_F(Suspend, EventHandlesSetElsewhereEndTheWaitAndTheFirstInElementOrderWins) {
  const uint64_t A = AddHandle(TEventObject::Create(true, false));
  const uint64_t B = AddHandle(TEventObject::Create(true, false));
  auto S = AddSuspend();
  AddResume(*S, OnHandle(A), "a");
  AddResume(*S, OnHandle(B), "b");
  std::thread Other([&] {
    std::this_thread::sleep_for(20ms);
    SetEventHandle(B);
  });
  Body->ExecuteItems();
  Other.join();
  EXPECT_EQ(Log, (std::vector<std::string>{"b", "after"}));
  SetEventHandle(A);
  Log.clear();
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"a", "after"}));
  EXPECT_EQ(WaitForHandle(A, 0), WAIT_OBJECT_0) << "the script's handle stays open";
  CloseHandle(A);
  CloseHandle(B);
}

TEST_F(Suspend, AFailedWaitFreesEveryWrapperAndClearsThePausedState) {
  auto S = AddSuspend();
  AddResume(*S, OnResume(), "resume");
  AddResume(*S, Timed(600000000), "timed");
  AddResume(*S, OnHandle(0x7), "bad");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Body->ExecuteItems(); }), "Wait error");
  EXPECT_EQ(Host->Log(), cPausedThenRunning);

  auto Late = New<TSuspendProcessItem>(Control, Flow());
  AddResume(*Late, OnResume(), "resume");
  AddResume(*Late, Timed(1, NoValue(bxBoolean)), "x");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Late->Execute(); }),
            "TTimedResumeItem: error acquiring Enabled");
  EXPECT_EQ(Host->Log(), (std::vector<bool>{true, false, true, false}));
  EXPECT_TRUE(Log.empty());
}

TEST_F(Suspend, MoreThanSixtyFourActiveItemsAreAWaitError) {
  auto S = New<TSuspendProcessItem>(Control, Flow());
  for (int I = 0; I < 65; ++I) AddResume(*S, Timed(600000000), "t");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { S->Execute(); }), "Wait error");
}

// ---- directory changes and Free -------------------------------------------------------------------

namespace {
class TDirAccess : public Vesk::Testing::TempDirTest {
 public:
  using TempDirTest::Name;
  using TempDirTest::Path;
  using TempDirTest::SetUp;
  using TempDirTest::TearDown;
  using TempDirTest::WriteFile;
  void TestBody() override {}
};
}  // namespace

TEST_F(Suspend, DirectoryChangesEndTheSuspendAndAConsumedChangeWaitsForANewOne) {
  TDirAccess Dir;
  Dir.SetUp();
  TVariable Watcher;
  New<TCreateDirectoryChangeObjectProcessItem>(Value<bxUnicodeString>(Dir.Name("")), Value<bxBoolean>(false),
                                               Value<bxUInt32>(uint32_t{1}), Watcher.Ref())
      ->Execute();
  ASSERT_EQ(Watcher.Status(), sOk);
  ASSERT_EQ(Watcher.Slot->RecValue.VType, bxObject);
  auto* Object = Watcher.Slot->RecValue.VObject.Get();
  ASSERT_NE(CheckedObjectCast<TDirectoryChangeHandleObject>(Object), nullptr);

  auto S = AddSuspend();
  AddResume(*S, New<TDirectoryChangeResumeItem>(nullptr, Flow(), Watcher.Provider(bxObject)), "changed");
  AddResume(*S, Timed(20000000), "timed");  // 2 s: far beyond the writer's 20 ms, even on a loaded machine
  std::thread Writer([&] {
    std::this_thread::sleep_for(20ms);
    Dir.WriteFile("one", "1");
  });
  Body->ExecuteItems();
  Writer.join();
  EXPECT_EQ(Log, (std::vector<std::string>{"changed", "after"}));
  // Changes made after the signal are recorded and end the next Suspend at once, all together.
  Dir.WriteFile("two", "2");
  Dir.WriteFile("three", "3");
  Log.clear();
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"changed", "after"}));
  Log.clear();
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<std::string>{"timed", "after"})) << "the consumed changes do not fire again";

  auto Wrong = New<TSuspendProcessItem>(Control, Flow());
  AddResume(*Wrong, New<TDirectoryChangeResumeItem>(nullptr, Flow(), Value<bxObject>(Host.Get())), "x");
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Wrong->Execute(); }),
            "Resume.DirectoryChange: Error getting HandleObject");

  New<TFreeProcessItemIdentifier>(Watcher.Ref())->Execute();
  EXPECT_EQ(Watcher.Status(), sNoValue);
  EXPECT_FALSE(TObject::IsLiveObject(Object));
  Dir.TearDown();
}

TEST_F(Suspend, CreatingAWatcherOnAMissingFolderRaisesTheSystemError) {
  TVariable Watcher;
  auto Create = New<TCreateDirectoryChangeObjectProcessItem>(
      Value<bxUnicodeString>(UnicodeString(u"/nonexistent-morvane/x")), Value<bxBoolean>(false),
      Value<bxUInt32>(uint32_t{1}), Watcher.Ref());
  EXPECT_THROW(Create->Execute(), EOSError);
  EXPECT_EQ(Watcher.Status(), sNoValue);
  auto BadFlag = New<TCreateDirectoryChangeObjectProcessItem>(Value<bxUnicodeString>(UnicodeString(u"/tmp")),
                                                              NoValue(bxBoolean),
                                                              Value<bxUInt32>(uint32_t{1}), Watcher.Ref());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { BadFlag->Execute(); }),
            "TCreateDirectoryChangeObjectProcessItem: error acquiring WatchSubTree");
}

TEST(FreeItems, FreeTakesOnlyLiveObjectsAndTheIdentifierFormAlwaysClearsItsVariable) {
  TVariable S;
  TBoxedValue B;
  StoreInBox<bxUnicodeString>(B, UnicodeString(u"text"));
  S.Cache.RecValue = B;
  S.Cache.RecValueStatus = sOk;
  New<TFreeProcessItemIdentifier>(S.Ref())->Execute();
  EXPECT_EQ(S.Status(), sNoValue) << "a string is not freed, but cleared";

  New<TFreeProcessItemExpression>(NoValue(bxObject))->Execute();  // nothing happens

  TObject* O = New<TObject>().release();
  TObject::MarkOwnedByScript(O, true);  // as the script's constructor call does
  New<TFreeProcessItemExpression>(Value<bxObject>(O))->Execute();
  EXPECT_FALSE(TObject::IsLiveObject(O));
  EXPECT_EQ(RaisedMessage<CodeEval::ESelfReference>(
                [&] { New<TFreeProcessItemExpression>(Value<bxObject>(O))->Execute(); }),
            "TFreeProcessItemExpression: instance is not assigned")
      << "freeing twice is refused";
  // Only the script's own objects: one that nothing handed to the script stays.
  auto Unmarked = New<TObject>();
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>(
                [&] { New<TFreeProcessItemExpression>(Value<bxObject>(Unmarked.get()))->Execute(); }),
            "TFreeProcessItemExpression: object of class TObject is not owned by the script and cannot be released");
  EXPECT_TRUE(TObject::IsLiveObject(Unmarked.get()));
  New<TFreeProcessItemExpression>(Value<bxObject>(static_cast<TObject*>(nullptr)))->Execute();
}
