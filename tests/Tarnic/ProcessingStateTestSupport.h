// A host for the Pause and Stop commands without a window: two manual-reset events of the handle
// table and a log of the state it was asked to show.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Tarnic/uintProcessingStateControl.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk::Tarnic::Testing {

// The host side of Pause and Stop: its own two manual-reset events and a log of the shown state.
class TTestProcessingState : public TInterfacedObject, public IProcessingStateControl {
  VESK_CLASS(TTestProcessingState, TInterfacedObject)
  TTestProcessingState()
      : FUnPause(AddHandle(TEventObject::Create(true, false))),
        FAbort(AddHandle(TEventObject::Create(true, false))) {}
  ~TTestProcessingState() override {
    CloseHandle(FUnPause);
    CloseHandle(FAbort);
  }
  // A pause resets the un-pause event before it shows itself: a resume asked for earlier is given now.
  void SetPauseState(bool Paused) override {
    std::lock_guard G(FLock);
    FPaused = Paused;
    FLog.push_back(Paused);
    FResumeGiven = false;
    if (Paused && FResumeAsked) GiveResume();
    FChanged.notify_all();
  }
  uint64_t GetUnPauseEvent() override { return FUnPause; }
  uint64_t GetAbortEvent() override { return FAbort; }
  bool GetAbortRequestRC() override { return FAbortRequest; }
  bool GetPauseRequestRC() override { return false; }

  // The user's commands, from any thread.
  // Resume ends the pause being shown, as the window's does. Asked for while the worker is still on its
  // way to a pause (or while the one it leaves is still shown), it waits for the next pause: set at
  // once, the event would be reset by that pause and the resume lost.
  void Resume() {
    std::lock_guard G(FLock);
    if (FPaused && !FResumeGiven) GiveResume();
    else FResumeAsked = true;
  }
  // A resume left over from earlier: the event set whatever the worker does.
  void SetStaleResume() { SetEventHandle(FUnPause); }
  void Stop() {
    FAbortRequest = true;
    SetEventHandle(FAbort);
  }
  bool Paused() {
    std::lock_guard G(FLock);
    return FPaused;
  }
  std::vector<bool> Log() {
    std::lock_guard G(FLock);
    return FLog;
  }
  // Waits until the worker shows the program as paused; the limit is far beyond the wait of a passing
  // test, also under a sanitizer on a loaded machine.
  bool WaitPaused() {
    std::unique_lock G(FLock);
    return FChanged.wait_for(G, std::chrono::seconds(60), [&] { return FPaused; });
  }

 private:
  void GiveResume() {
    FResumeAsked = false;
    FResumeGiven = true;
    SetEventHandle(FUnPause);
  }

  uint64_t FUnPause, FAbort;
  std::atomic<bool> FAbortRequest{false};
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FPaused = false;
  // A resume waits for the next pause; the pause shown has had its resume.
  bool FResumeAsked = false, FResumeGiven = false;
  std::vector<bool> FLog;
};

}  // namespace Vesk::Tarnic::Testing
