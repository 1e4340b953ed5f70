/*
 * Runs one process item on its own pthread with a stack of cProcessThreadStackSize and keeps any
 * exception that escapes it as the fatal exception. When the body ends, the thread sets FFinished
 * and, if a message loop was given, posts WM_THREAD_TERMINATED; WndProc then joins the thread and
 * runs the termination handler on the loop's thread. Without a loop, WaitFor joins and runs the
 * handler. Hooks installed process-wide are called on entering and leaving each run.
 */
#include "Tarnic/uclsProcessThread.h"

#include <atomic>
#include <new>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk {

namespace {
// Read by each run as it starts and ends, so a hook swapped in later applies to runs that begin
// afterwards.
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
  Join();
  if (FMessageLoop) FMessageLoop->DeallocateHWnd(this);
}

void TProcessThread::Start() {
  // A thread that is running or has finished is not started again.
  if (FJoinable || Finished()) return;
  pthread_attr_t Attr;
  int Error = pthread_attr_init(&Attr);
  if (Error == 0) {
    Error = pthread_attr_setstacksize(&Attr, cProcessThreadStackSize);
    if (Error == 0) Error = pthread_create(&FThread, &Attr, &ThreadMain, this);
    pthread_attr_destroy(&Attr);
  }
  // FJoinable stays false on failure, so the destructor's Join never joins a thread that was never
  // created.
  if (Error != 0) RaiseLastOSError(Error);
  FJoinable = true;
  // Named, so that the run can be told from the reporter's and the status threads (ps, a debugger).
  (void)pthread_setname_np(FThread, "morvane-run");
}

void* TProcessThread::ThreadMain(void* Self) noexcept {
  auto* T = static_cast<TProcessThread*>(Self);
  try {
    T->Execute();
  } catch (const Exception&) {
    T->FFatalException = std::current_exception();
  } catch (const std::exception& E) {
    // A library's own exception (memory that ran out outside a string, whose allocation raises the
    // system's own exception already, among them): the run ends with the system's exception.
    try {
      RaiseAsSystemException(E);
    } catch (...) {
      T->FFatalException = std::current_exception();
    }
  } catch (...) {
    T->FFatalException = std::current_exception();
  }
  // The release store pairs with the acquire in Finished, so a reader that sees true also sees
  // FFatalException.
  T->FFinished.store(true, std::memory_order_release);
  if (T->FMessageLoop) T->FMessageLoop->PostMessage(T, WM_THREAD_TERMINATED);
  return nullptr;
}

void TProcessThread::Join() noexcept {
  if (!FJoinable) return;
  // Cleared before joining, so a later Join, such as the destructor's after WndProc, does nothing.
  FJoinable = false;
  pthread_join(FThread, nullptr);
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
  Join();
  // With a loop, the handler runs from WndProc instead.
  if (!FMessageLoop) Terminated();
}

void TProcessThread::WndProc(uint32_t Msg, uintptr_t) {
  if (Msg != WM_THREAD_TERMINATED) return;
  Join();
  Terminated();
}

void TProcessThread::Terminated() {
  // Keeps the handler to at most one call.
  if (FTerminateCalled) return;
  FTerminateCalled = true;
  if (FOnTerminate) FOnTerminate(*this);
}

}  // namespace Vesk
