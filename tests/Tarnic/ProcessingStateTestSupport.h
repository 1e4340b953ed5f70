// A host for the Pause and Stop commands without a window: two manual-reset events of the handle
// table and a log of the state it was asked to show.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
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
  void SetPauseState(bool Paused) override {
    std::lock_guard G(FLock);
    FPaused = Paused;
    FLog.push_back(Paused);
  }
  uint64_t GetUnPauseEvent() override { return FUnPause; }
  uint64_t GetAbortEvent() override { return FAbort; }
  bool GetAbortRequestRC() override { return FAbortRequest; }
  bool GetPauseRequestRC() override { return false; }

  // The user's commands, from any thread.
  void Resume() { SetEventHandle(FUnPause); }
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
  // Waits until the worker shows the program as paused.
  bool WaitPaused() {
    for (int I = 0; I < 2000 && !Paused(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Paused();
  }

 private:
  uint64_t FUnPause, FAbort;
  std::atomic<bool> FAbortRequest{false};
  std::mutex FLock;
  bool FPaused = false;
  std::vector<bool> FLog;
};

}  // namespace Vesk::Tarnic::Testing
