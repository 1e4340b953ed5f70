// The main thread's message queue, hidden windows and window timers, as the reporter and the status
// proxy use them, and the events their threads wait on.
//
// A hidden window is a TMessageWindow registered with the loop: PostMessage may be called from any
// thread and queues (window, message); SetTimer makes the loop deliver WM_TIMER to the window every
// Interval milliseconds. Only the thread that runs ProcessMessages (the main thread) calls window
// procedures. As with the window manager, a timer does not pile up: a due timer is delivered once per
// pass, however late the pass comes.
//
// Time comes from a TTickSource, so that a test can drive timers with a clock of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Platform/Core/Objects.h"

namespace Vesk {

constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

class TMessageWindow {
 public:
  virtual void WndProc(uint32_t Msg, uintptr_t WParam) = 0;

 protected:
  ~TMessageWindow() = default;
};

// Milliseconds of a monotonic clock.
class TTickSource {
 public:
  virtual uint64_t GetTickCount64() = 0;

 protected:
  ~TTickSource() = default;
};

class TMessageLoop : public TObject {
  VESK_CLASS(TMessageLoop, TObject)
  // Clock null: the steady clock of the machine. The clock must outlive the loop.
  explicit TMessageLoop(TTickSource* Clock = nullptr);
  ~TMessageLoop() override;

  // Registers a window; its messages and timers go to it until DeallocateHWnd.
  void AllocateHWnd(TMessageWindow* Window);
  // Forgets a window with its pending messages and timers. It may be called while another window of
  // the loop is being served, never from the window's own procedure.
  void DeallocateHWnd(TMessageWindow* Window);
  // Any thread. False when the window is not registered.
  bool PostMessage(TMessageWindow* Window, uint32_t Msg, uintptr_t WParam = 0);
  // (Re)starts timer TimerId of a window; false when the window is not registered or Interval is 0.
  bool SetTimer(TMessageWindow* Window, uintptr_t TimerId, uint32_t Interval);
  bool KillTimer(TMessageWindow* Window, uintptr_t TimerId);

  // One pass on the main thread: every message posted before the pass, in order, then every due timer.
  // Returns the number of window procedure calls.
  int ProcessMessages();
  // Waits until a message is pending or a timer is due by the loop's clock, at most TimeoutMs of real
  // time; true when there is something to process.
  bool WaitForMessages(uint32_t TimeoutMs);

  uint64_t Now();
  bool HasTimer(TMessageWindow* Window, uintptr_t TimerId);

 private:
  struct TPosted {
    TMessageWindow* Window;
    uint32_t Msg;
    uintptr_t WParam;
  };
  struct TTimer {
    TMessageWindow* Window;
    uintptr_t Id;
    uint32_t Interval;
    uint64_t Due;
  };
  bool IsRegistered(TMessageWindow* Window) const;
  bool PendingLocked(uint64_t Now) const;

  TTickSource* FClock;
  std::mutex FLock;
  std::condition_variable FWakeUp;
  std::vector<TMessageWindow*> FWindows;
  std::deque<TPosted> FPosted;
  std::vector<TTimer> FTimers;
};

// An event of the runtime: manual reset (stays signalled until Reset) or auto reset (one waiter
// passes and takes the signal).
class TSyncEvent {
 public:
  TSyncEvent(bool ManualReset, bool InitialState) : FManualReset(ManualReset), FSignalled(InitialState) {}
  TSyncEvent(const TSyncEvent&) = delete;
  TSyncEvent& operator=(const TSyncEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits without time-out.
  void WaitFor();
  // False on time-out.
  bool WaitFor(uint32_t TimeoutMs);

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  const bool FManualReset;
  bool FSignalled;
};

}  // namespace Vesk
