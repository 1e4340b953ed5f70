/*
 * Keeps registered hidden windows, a deque of posted messages and a list of timers under one
 * mutex, and PostMessage and SetTimer notify the condition variable that WaitForMessages sleeps
 * on. ProcessMessages takes each message or due timer out under the lock and calls the window
 * procedure with the lock released, so a procedure may post, set or kill timers. Timers keep an
 * absolute due time on the loop's tick source. TSyncEvent is a separate event built from its own
 * mutex and condition variable.
 */
#include "Utils/uclsMessageLoop.h"

#include <algorithm>
#include <chrono>

namespace Vesk {

namespace {
class TSteadyTicks final : public TTickSource {
 public:
  uint64_t GetTickCount64() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};
TSteadyTicks GSteadyTicks;
}  // namespace

TMessageLoop::TMessageLoop(TTickSource* Clock) : FClock(Clock ? Clock : &GSteadyTicks) {}

TMessageLoop::~TMessageLoop() = default;

uint64_t TMessageLoop::Now() { return FClock->GetTickCount64(); }

// Linear search; every caller holds FLock.
bool TMessageLoop::IsRegistered(TMessageWindow* Window) const {
  return std::find(FWindows.begin(), FWindows.end(), Window) != FWindows.end();
}

void TMessageLoop::AllocateHWnd(TMessageWindow* Window) {
  std::lock_guard lock(FLock);
  // A second registration keeps one entry, so one DeallocateHWnd forgets the window.
  if (!IsRegistered(Window)) FWindows.push_back(Window);
}

void TMessageLoop::DeallocateHWnd(TMessageWindow* Window) {
  std::lock_guard lock(FLock);
  std::erase(FWindows, Window);
  std::erase_if(FPosted, [&](const TPosted& p) { return p.Window == Window; });
  std::erase_if(FTimers, [&](const TTimer& t) { return t.Window == Window; });
}

bool TMessageLoop::PostMessage(TMessageWindow* Window, uint32_t Msg, uintptr_t WParam) {
  {
    std::lock_guard lock(FLock);
    // Checked under the lock that guards the push, so a window deallocated on another thread
    // cannot get a message queued after its purge.
    if (!IsRegistered(Window)) return false;
    FPosted.push_back({Window, Msg, WParam});
  }
  FWakeUp.notify_all();
  return true;
}

bool TMessageLoop::SetTimer(TMessageWindow* Window, uintptr_t TimerId, uint32_t Interval) {
  if (Interval == 0) return false;
  // The due time is on the loop's clock: at Now 1000 with Interval 250 the timer falls due at
  // 1250.
  uint64_t due = Now() + Interval;
  {
    std::lock_guard lock(FLock);
    if (!IsRegistered(Window)) return false;
    auto it = std::find_if(FTimers.begin(), FTimers.end(),
                           [&](const TTimer& t) { return t.Window == Window && t.Id == TimerId; });
    // A timer with the same window and id is replaced, which restarts its countdown instead of
    // adding a second timer.
    if (it != FTimers.end())
      *it = {Window, TimerId, Interval, due};
    else
      FTimers.push_back({Window, TimerId, Interval, due});
  }
  FWakeUp.notify_all();
  return true;
}

bool TMessageLoop::KillTimer(TMessageWindow* Window, uintptr_t TimerId) {
  std::lock_guard lock(FLock);
  return std::erase_if(FTimers, [&](const TTimer& t) { return t.Window == Window && t.Id == TimerId; }) > 0;
}

bool TMessageLoop::HasTimer(TMessageWindow* Window, uintptr_t TimerId) {
  std::lock_guard lock(FLock);
  return std::any_of(FTimers.begin(), FTimers.end(),
                     [&](const TTimer& t) { return t.Window == Window && t.Id == TimerId; });
}

bool TMessageLoop::PendingLocked(uint64_t Now) const {
  if (!FPosted.empty()) return true;
  return std::any_of(FTimers.begin(), FTimers.end(), [&](const TTimer& t) { return t.Due <= Now; });
}

int TMessageLoop::ProcessMessages() {
  int delivered = 0;
  // Messages posted while the pass runs wait for the next pass, as do messages a procedure posts.
  std::size_t count;
  {
    std::lock_guard lock(FLock);
    count = FPosted.size();
  }
  for (; count > 0; --count) {
    TPosted p;
    {
      std::lock_guard lock(FLock);
      // DeallocateHWnd may have emptied the deque between the two locks.
      if (FPosted.empty()) break;
      p = FPosted.front();
      FPosted.pop_front();
    }
    // Called with the lock released, so the procedure may use the loop.
    p.Window->WndProc(p.Msg, p.WParam);
    ++delivered;
  }
  uint64_t now = Now();
  std::vector<TTimer> due;
  {
    std::lock_guard lock(FLock);
    for (TTimer& t : FTimers)
      if (t.Due <= now) {
        due.push_back(t);
        // Rescheduled from this pass, not from the old due time: with interval 100, due 1000 and a
        // pass at 1350, the timer is delivered once and next falls due at 1450.
        t.Due = now + t.Interval;
      }
  }
  for (const TTimer& t : due) {
    {
      // A procedure called earlier in this pass may have killed the timer.
      std::lock_guard lock(FLock);
      if (std::none_of(FTimers.begin(), FTimers.end(),
                       [&](const TTimer& x) { return x.Window == t.Window && x.Id == t.Id; }))
        continue;
    }
    t.Window->WndProc(WM_TIMER, t.Id);
    ++delivered;
  }
  return delivered;
}

bool TMessageLoop::WaitForMessages(uint32_t TimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  std::unique_lock lock(FLock);
  for (;;) {
    // Checked with the lock held; a post needs the lock, so it cannot slip in between this check
    // and the wait.
    if (PendingLocked(FClock->GetTickCount64())) return true;
    // Timers of a test clock fall due only when the test moves it: look again now and then.
    auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    // Notifications and spurious wakeups loop back to the check, and only a wait that times out at
    // or past the deadline ends the loop. TimeoutMs 12 waits in slices of 5, 5 and 2.
    if (FWakeUp.wait_until(lock, std::min(step, deadline)) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline)
      return PendingLocked(FClock->GetTickCount64());
  }
}

void TSyncEvent::SetEvent() {
  {
    std::lock_guard lock(FLock);
    FSignalled = true;
  }
  // A manual-reset signal stays set, so every waiter may pass; an auto-reset signal lets only one
  // through.
  if (FManualReset)
    FChanged.notify_all();
  else
    FChanged.notify_one();
}

void TSyncEvent::ResetEvent() {
  std::lock_guard lock(FLock);
  FSignalled = false;
}

void TSyncEvent::WaitFor() {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return FSignalled; });
  // The auto-reset signal is taken under the same lock that saw it, so a second waiter cannot pass
  // on it.
  if (!FManualReset) FSignalled = false;
}

bool TSyncEvent::WaitFor(uint32_t TimeoutMs) {
  std::unique_lock lock(FLock);
  if (!FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return FSignalled; })) return false;
  if (!FManualReset) FSignalled = false;
  return true;
}

}  // namespace Vesk
