// The worker thread that runs one loaded program. It is made suspended, given its termination
// handler and started; the handler runs after the program has returned, on the thread that serves
// the message loop when one is given (the main thread), otherwise on the thread that waits for it.
// An exception that escapes the program is kept as the thread's fatal exception for the handler.
//
// Scripts may recurse deeply (a function that calls itself, a task that runs itself): the thread gets
// a stack of cProcessThreadStackSize, of which only the pages a run touches are ever committed, and
// routine and task entries check the space left (StackSpace.h), so that a recursion without end is a
// script exception "Stack overflow" with its script positions instead of a crash.
#pragma once

#include <pthread.h>

#include <exception>
#include <functional>

#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// What the thread does on entering and leaving its run, per thread: the apartment steps of the
// original platform have nothing to do here.
struct TProcessThreadHooks {
  void (*Enter)() = nullptr;
  void (*Leave)() = nullptr;
};
// Installs hooks for the threads started afterwards; returns the previous ones.
TProcessThreadHooks SetProcessThreadHooks(TProcessThreadHooks Hooks) noexcept;

inline constexpr std::size_t cProcessThreadStackSize = std::size_t(512) << 20;

class TProcessThread : public TObject, private TMessageWindow {
  VESK_CLASS(TProcessThread, TObject)
  using TNotifyEvent = std::function<void(TProcessThread& Sender)>;

  // MessageLoop null: the termination handler runs in WaitFor.
  TProcessThread(bool CreateSuspended, TComPtr<IProcessItem> AProcessBlock,
                 TMessageLoop* MessageLoop = nullptr);
  ~TProcessThread() override;

  void SetOnTerminate(TNotifyEvent Handler) { FOnTerminate = std::move(Handler); }
  // Starts a suspended thread; a second call does nothing.
  void Start();
  // Waits until the body has ended; without a message loop it then runs the termination handler.
  void WaitFor();
  bool Finished() const noexcept { return FFinished.load(std::memory_order_acquire); }
  // The exception that ended the body, or null.
  const std::exception_ptr& FatalException() const noexcept { return FFatalException; }

 protected:
  virtual void Execute();
  // The entry step of a run (the platform's apartment entry: a per-thread hook here).
  virtual void EnterApartment();

 private:
  void WndProc(uint32_t Msg, uintptr_t WParam) override;
  void Terminated();
  void Join() noexcept;
  static void* ThreadMain(void* Self) noexcept;

  TComPtr<IProcessItem> FProcessBlock;
  TMessageLoop* FMessageLoop;
  TNotifyEvent FOnTerminate;
  pthread_t FThread{};
  bool FJoinable = false;
  std::exception_ptr FFatalException;
  std::atomic<bool> FFinished{false};
  bool FTerminateCalled = false;
};

}  // namespace Vesk
