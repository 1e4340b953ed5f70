/*
 * Tests a proxy that takes status calls from any thread, hands them to a manager thread and lets
 * the main thread pull the result into a status stack display, then tests how that display lays
 * out its levels. The fixture puts a hand-driven clock under the message loop, a view that
 * measures text by a fixed rule, and a display that counts its pulls, with the proxy over both.
 * Each check queues calls, waits for the manager thread with Settle and then runs the main
 * thread's pass, adding Tick when a timed pull must fall due. The last test drives the proxy from
 * a worker thread against the real clock.
 */
#include "Utils/uclsShowStatusUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Utils/uclsStatusbarStatusStack.h"

namespace Vesk {
namespace {

// Replaces the real tick count for the loop; the tests move Now by hand, starting at 1000.
class TTestClock final : public TTickSource {
 public:
  std::atomic<uint64_t> Now{1000};
  uint64_t GetTickCount64() override { return Now.load(); }
};

// Text widths: 10, 8 and 6 per character at depths 0, 1 and 2.
class TTestView final : public TStatusBarView {
 public:
  int Invalidations = 0;
  int Measured = 0;
  // Width is length times 10, 8 or 6 by depth: "aaaa" at depth 1 is 4 * 8 = 32. Measured lets a
  // test see whether the layout measured again.
  int32_t TextWidth(const UnicodeString& Text, TStatusDepth Depth) override {
    ++Measured;
    return Text.Length() * (10 - 2 * Depth);
  }
  void Invalidate() override { ++Invalidations; }
};

// Counts the pulls of the real display.
class TCountingDisplay final : public TStatusbarStatusStack {
 public:
  using TStatusbarStatusStack::TStatusbarStatusStack;
  int Pulls = 0;
  // Counts each pull, then hands the same arguments to the real stack so the shown texts stay
  // correct.
  void SyncStatusStack(PStatusQueueRecord Top, PStatusQueueRecord& ReleaseHead,
                       PStatusQueueRecord& ReleaseTail) override {
    ++Pulls;
    TStatusbarStatusStack::SyncStatusStack(Top, ReleaseHead, ReleaseTail);
  }
};

// Turns the shown texts, level 0 first, into UTF-8 so failures print readable strings.
std::vector<std::string> Texts(const TStatusbarStatusStack& Display) {
  std::vector<std::string> texts;
  for (const auto& t : Display.ShownTexts()) texts.push_back(ToUTF8(t));
  return texts;
}

class StatusProxyTest : public ::testing::Test {
 protected:
  // Lets the manager thread apply what was queued, then runs the main thread's pass at the test time.
  void Settle() {
    ASSERT_TRUE(Proxy->WaitForQueueEmpty(10000));
    Loop.ProcessMessages();
  }
  void Tick() {
    // Moves the clock by exactly one pull interval, so a pull that waits for the timer falls due
    // in this pass.
    Clock.Now += TThreadShowStatusProxy::cPullInterval;
    Loop.ProcessMessages();
  }

  TTestClock Clock;
  TMessageLoop Loop{&Clock};
  TTestView View;
  // Members are built in declaration order, so the clock exists before the loop and the display
  // before the proxy that writes into it; destruction runs the other way.
  TComPtr<TCountingDisplay> Display = New<TCountingDisplay>(View);
  TComPtr<TThreadShowStatusProxy> Proxy = New<TThreadShowStatusProxy>(Display.Get(), Loop);
};

TEST_F(StatusProxyTest, BurstIsPulledAtOnceThenAtMostEveryTickUntilIdle) {
  // Each call replaces the current level's text, so only "999" is left. The first item from idle
  // is pulled at once, which also starts the pull timer.
  for (int i = 0; i < 1000; ++i) Proxy->ShowInformation(UnicodeString(U(std::to_string(i))));
  Settle();
  EXPECT_EQ(Display->Pulls, 1);
  EXPECT_EQ(Texts(*Display), std::vector<std::string>{"999"});
  EXPECT_TRUE(Proxy->PullTimerActive());

  // New items within the tick wait for the tick.
  Proxy->ShowInformation(u"late");
  Settle();
  // The first 50 stays inside the tick and pulls nothing; the second 50 completes it.
  Clock.Now += 50;
  Loop.ProcessMessages();
  EXPECT_EQ(Display->Pulls, 1);
  Clock.Now += 50;
  Loop.ProcessMessages();
  EXPECT_EQ(Display->Pulls, 2);
  EXPECT_EQ(Texts(*Display), std::vector<std::string>{"late"});

  // 25 ticks without items end the cycle; the 24th still keeps the timer.
  for (int i = 0; i < 24; ++i) Tick();
  EXPECT_TRUE(Proxy->PullTimerActive());
  EXPECT_EQ(Proxy->StatusState(), qsTimedPullMode);
  Tick();
  EXPECT_FALSE(Proxy->PullTimerActive());
  EXPECT_EQ(Proxy->StatusState(), qsNotActive);
  // Idle ticks pull nothing, so the count stays at 2.
  EXPECT_EQ(Display->Pulls, 2);

  // The next item is shown at once, without waiting for a tick.
  Proxy->ShowInformation(u"again");
  Settle();
  EXPECT_EQ(Display->Pulls, 3);
  EXPECT_EQ(Texts(*Display), std::vector<std::string>{"again"});
}

// After each call the queue is settled and one tick run, then the display must show the listed
// texts, level 0 first. A descent counts levels below the current one, so 2 with only two levels
// reaches nothing and changes nothing.
TEST_F(StatusProxyTest, LevelsPushPopAndDescend) {
  struct TStep {
    std::function<void(IShowStatus&)> Call;
    std::vector<std::string> Shown;
  } steps[] = {
      {[](IShowStatus& s) { s.ShowInformation(u"outer"); }, {"outer"}},
      // A new level shows nothing until its first text.
      {[](IShowStatus& s) { s.ShowInformationAndPush(u"outer 2"); }, {"outer 2"}},
      {[](IShowStatus& s) { s.ShowInformation(u"inner"); }, {"outer 2", "inner"}},
      {[](IShowStatus& s) { s.ShowDescentInformation(u"outer 3", 1); }, {"outer 3", "inner"}},
      {[](IShowStatus& s) { s.ShowDescentInformation(u"nowhere", 2); }, {"outer 3", "inner"}},
      {[](IShowStatus& s) { s.ShowDescentInformation(u"inner 2", 0); }, {"outer 3", "inner 2"}},
      {[](IShowStatus& s) { s.PushStatusLevel(); s.ShowInformation(u"third"); }, {"outer 3", "inner 2", "third"}},
      // A cleared level is not shown; the levels below stay.
      {[](IShowStatus& s) { s.ShowNull(); }, {"outer 3", "inner 2"}},
      {[](IShowStatus& s) { s.ShowDescentNull(1); }, {"outer 3"}},
      {[](IShowStatus& s) { s.PopStatusLevel(); }, {"outer 3"}},
      {[](IShowStatus& s) { s.PopLevelAndShow(u"left"); }, {"left"}},
  };
  // Numbers the step in a failure message.
  int i = 0;
  for (auto& step : steps) {
    step.Call(*Proxy);
    Settle();
    Tick();
    EXPECT_EQ(Texts(*Display), step.Shown) << "step " << i++;
  }
}

// All three calls are settled together, and the state is idle, so one immediate pull shows the
// result without a tick.
TEST_F(StatusProxyTest, APopAtTheBottomIsIgnoredAndTheStatusLivesOn) {
  Proxy->ShowInformation(u"before");
  Proxy->PopStatusLevel();
  Proxy->PopLevelAndShow(u"after the pop");
  Settle();
  EXPECT_EQ(Texts(*Display), std::vector<std::string>{"after the pop"});
  Proxy->ShowInformationAndPush(u"still");
  Proxy->ShowInformation(u"alive");
  Settle();
  // The earlier pull started the timer, so these items wait for a tick.
  Tick();
  EXPECT_EQ(Texts(*Display), (std::vector<std::string>{"still", "alive"}));
}

TEST_F(StatusProxyTest, EntriesAreRecycledWithoutGrowingThePool) {
  // The display holds the entries it shows; everything else returns through the release pool.
  for (int round = 0; round < 50; ++round) {
    // Each pass pushes and pops one level, two items; 200 passes make 400 items a round and 50
    // rounds make 20000.
    for (int i = 0; i < 200; ++i) Proxy->ShowInformationAndPush(u"x"), Proxy->PopLevelAndShow(u"y");
    Settle();
    Tick();
  }
  EXPECT_EQ(Texts(*Display), std::vector<std::string>{"y"});
  // 20000 items went through; records in flight (a round or two of 400 items) bound what the pool gave.
  EXPECT_LE(Proxy->RecordsTaken(), 2000u);
}

// Uses the loop's real clock, so pulls come from real time, not from Tick.
TEST(StatusProxyThreads, WorkerThreadShowsWhileTheMainThreadPulls) {
  TTestView view;
  TMessageLoop loop;
  auto display = New<TStatusbarStatusStack>(view);
  auto proxy = New<TThreadShowStatusProxy>(display.Get(), loop);
  // Atomic because the worker writes it while the main thread reads it.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 5000; ++i) {
      proxy->ShowInformationAndPush(UnicodeString(U("step " + std::to_string(i))));
      proxy->ShowInformation(u"inner");
      proxy->PopLevelAndShow(UnicodeString(U("done " + std::to_string(i))));
    }
    done = true;
  });
  while (!done) {
    // Waits up to 5 ms for messages, then runs the pulls that are due.
    loop.WaitForMessages(5);
    loop.ProcessMessages();
  }
  worker.join();
  ASSERT_TRUE(proxy->WaitForQueueEmpty(10000));
  // The last items are pulled on the next tick of the real clock.
  for (int i = 0; i < 100 && Texts(*display) != std::vector<std::string>{"done 4999"}; ++i) {
    // After the worker is done, the last items can still wait for the timer; this tries up to 100
    // times with 200 ms waits.
    loop.WaitForMessages(200);
    loop.ProcessMessages();
  }
  EXPECT_EQ(Texts(*display), std::vector<std::string>{"done 4999"});
}

// ---- layout of the levels ----

class StatusLayoutTest : public StatusProxyTest {
 protected:
  // Pushes a level before every text but the first, so the texts become levels 0 to n-1 with the
  // last one current, then settles, ticks and lays out.
  std::vector<TStatusLevelPlacement> Show(std::initializer_list<const char16_t*> Levels, TStatusRect Rect) {
    bool first = true;
    for (const char16_t* text : Levels) {
      if (!first) Proxy->PushStatusLevel();
      Proxy->ShowInformation(text);
      first = false;
    }
    Settle();
    Tick();
    return Display->Layout(Rect);
  }
  // Drops the depth and keeps the level and rect of each placement.
  static std::vector<std::pair<int32_t, TStatusRect>> Rects(const std::vector<TStatusLevelPlacement>& p) {
    std::vector<std::pair<int32_t, TStatusRect>> r;
    for (const auto& x : p) r.push_back({x.Level, x.Rect});
    return r;
  }
};

TEST_F(StatusLayoutTest, OnlyTheBottomNullEntryShowsNothing) {
  // With nothing shown, and with only a cleared bottom level, there is nothing to place.
  EXPECT_TRUE(Display->Layout({0, 0, 300, 46}).empty());
  Proxy->ShowInformation(u"x");
  Proxy->ShowNull();
  Settle();
  EXPECT_TRUE(Display->Layout({0, 0, 300, 46}).empty());
}

TEST_F(StatusLayoutTest, OuterLevelsShareTheMiddleRowAndTheCurrentOneTakesTheBottomRow) {
  auto p = Show({u"aaaa", u"bbbbb", u"current"}, {0, 0, 300, 46});
  using R = std::vector<std::pair<int32_t, TStatusRect>>;
  // Measured at depth 1, "aaaa" is 32 wide and spans 16 to 48 in the middle row; level 1 runs from
  // 63 to 292 there, and the current level fills the bottom row from 22 to 298. Each row ends 14,
  // 8 and 2 short of the right edge for depths 2, 1 and 0.
  EXPECT_EQ(Rects(p), (R{{0, {16, 13, 48, 31}}, {1, {63, 13, 292, 31}}, {2, {22, 26, 298, 46}}}));
  EXPECT_EQ(p[0].Depth, 1);
  EXPECT_EQ(p[2].Depth, 0);
  // A change of the current text only measures nothing new.
  int measured = View.Measured;
  Proxy->ShowInformation(u"changed");
  Settle();
  Tick();
  Display->Layout({0, 0, 300, 46});
  EXPECT_EQ(View.Measured, measured);
}

TEST_F(StatusLayoutTest, WhatDoesNotFitGoesToTheTopRowAndTheOutermostLevelsAreLeftOut) {
  auto p = Show({u"a", u"bb", u"cccccccccc", u"dddddddddddd", u"cur"}, {0, 0, 100, 46});
  using R = std::vector<std::pair<int32_t, TStatusRect>>;
  // At width 100 the middle row holds only level 3, level 2 moves to the top row at depth 2, and
  // levels 0 and 1 get no rect.
  EXPECT_EQ(Rects(p), (R{{2, {10, 0, 86, 18}}, {3, {16, 13, 92, 31}}, {4, {22, 26, 98, 46}}}));
  EXPECT_EQ(p[0].Depth, 2);
}

TEST_F(StatusLayoutTest, FrameIsANotchedArrow) {
  // Checks five points of the outline around a rect whose rows span 10 to 30: the tip at x 87 sits
  // at the middle row, 20, and the outline reaches past the rect on both sides.
  auto poly = TStatusbarStatusStack::FramePolygon({20, 10, 80, 30}, 2);
  EXPECT_EQ(poly[0], (std::array<int32_t, 2>{11, 10}));
  EXPECT_EQ(poly[2], (std::array<int32_t, 2>{15, 17}));
  EXPECT_EQ(poly[5], (std::array<int32_t, 2>{11, 27}));
  EXPECT_EQ(poly[8], (std::array<int32_t, 2>{87, 20}));
  EXPECT_EQ(poly[11], (std::array<int32_t, 2>{83, 10}));
}

}  // namespace
}  // namespace Vesk
