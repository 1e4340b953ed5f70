#include "Tarnic/uclsProcessThread.h"

#include <atomic>

namespace Vesk {

namespace {
std::atomic<void (*)()> GEnter{nullptr};
std::atomic<void (*)()> GLeave{nullptr};
constexpr uint32_t WM_THREAD_TERMINATED = WM_USER + 3;
}  // namespace

TProcessThreadHooks SetProcessThreadHooks(TProcessThreadHooks Hooks) noexcept {
  return {GEnter.exchange(Hooks.Enter), GLeave.exchange(Hooks.Leave)};
}

TProcessThread::TProcessThread(bool CreateSuspended, TComPtr<IProcessItem> AProcessBlock,
                               TMessageLoop* MessageLoop)
    : FProcessBlock(std::move(AProcessBlock)), FMessageLoop(MessageLoop) {
  if (FMessageLoop) FMessageLoop->AllocateHWnd(this);
  if (!CreateSuspended) Start();
}

TProcessThread::~TProcessThread() {
  if (FThread.joinable()) FThread.join();
  if (FMessageLoop) FMessageLoop->DeallocateHWnd(this);
}

void TProcessThread::Start() {
  if (FThread.joinable() || Finished()) return;
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      FFatalException = std::current_exception();
    }
    FFinished.store(true, std::memory_order_release);
    if (FMessageLoop) FMessageLoop->PostMessage(this, WM_THREAD_TERMINATED);
  });
}

void TProcessThread::EnterApartment() {
  if (auto* Enter = GEnter.load()) Enter();
}

void TProcessThread::Execute() {
  EnterApartment();
  struct TLeave {
    ~TLeave() {
      if (auto* Leave = GLeave.load()) Leave();
    }
  } Leave;
  FProcessBlock->Execute();
}

void TProcessThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
  if (!FMessageLoop) Terminated();
}

void TProcessThread::WndProc(uint32_t Msg, uintptr_t) {
  if (Msg != WM_THREAD_TERMINATED) return;
  if (FThread.joinable()) FThread.join();
  Terminated();
}

void TProcessThread::Terminated() {
  if (FTerminateCalled) return;
  FTerminateCalled = true;
  if (FOnTerminate) FOnTerminate(*this);
}

}  // namespace Vesk
