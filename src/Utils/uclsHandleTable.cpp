/*
 * Keeps the process-wide table that maps integer handles to shared kernel-object wrappers, and
 * builds each wrapper on a pollable Linux descriptor: a pidfd for processes, a timerfd for
 * waitable timers, an eventfd for events and an inotify descriptor for directory changes. A wait
 * polls every object's WaitDescriptor. It then calls TakeSignal on the readable ones, which
 * decides whether the wake counts and consumes auto-reset signals. IsSignalled lets a latched
 * manual-reset object satisfy a wait without polling. Failures store Windows-numbered codes in a
 * per-thread last error, and closing a handle only drops the table's reference, so an object
 * outlives its number while any wait still holds it.
 */
#include "Utils/uclsHandleTable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Core/Exceptions.h"

namespace Vesk {
namespace {

// Thread-local, so a failure on one thread never overwrites the reason another thread is about to
// read.
thread_local uint32_t tLastError = 0;

struct THandleTable {
  std::mutex Lock;
  std::unordered_map<uint64_t, std::shared_ptr<THandleObject>> Objects;
  // The next number to hand out; AddHandle advances it by 4 under Lock, so numbers are never
  // reused.
  uint64_t Next = 0x100;
};
// A function-local static, built on first call, so any static initializer can reach the table.
THandleTable& Table() {
  static THandleTable T;
  return T;
}

void SetLastErrno(int Err) noexcept { SetLastOSError(WinErrorFromErrno(Err)); }

// 100 ns intervals between 1601 and 1970.
constexpr int64_t cUnixEpochFileTime = 116444736000000000;

}  // namespace

uint32_t GetLastOSError() noexcept { return tLastError; }
void SetLastOSError(uint32_t Code) noexcept { tLastError = Code; }

THandleObject::~THandleObject() = default;

// ---- processes --------------------------------------------------------------------------------------

namespace {

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

// Children whose last handle went while they ran: a thread of its own waits for their pidfds and
// reaps each as it ends, so that none stays a zombie until something else happens to look. Made on
// first use and never destroyed: a handle may close during the process's exit, after statics are gone.
class TChildReaper {
 public:
  static TChildReaper& Instance() {
    static TChildReaper* const R = new TChildReaper;
    return *R;
  }
  // Takes PidFd (of a child of this process) and reaps the child when it ends. False when no thread can
  // be had; the caller keeps the descriptor.
  bool Adopt(int PidFd) noexcept {
    try {
      std::lock_guard Guard(FLock);
      // A negative FWake means the eventfd could not be made in the constructor; the thread could
      // then never learn of new descriptors, so adoption is refused.
      if (FWake < 0) return false;
      if (!FStarted) {
        // Started lazily and detached; if thread creation throws, FStarted stays false and the
        // next Adopt tries again.
        std::thread(&TChildReaper::Run, this).detach();
        FStarted = true;
      }
      FAdded.push_back(PidFd);
    } catch (...) {
      return false;
    }
    // Writing to the eventfd makes Run's poll return so it collects FAdded. The result is ignored
    // because a refused nonblocking write means the counter is already nonzero and readable.
    const uint64_t One = 1;
    (void)!::write(FWake, &One, sizeof One);
    return true;
  }

 private:
  TChildReaper() noexcept : FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // Each round moves adopted pidfds into Waiting under the lock, polls the wake descriptor plus
  // every pidfd with no timeout, and reaps each readable child. A pidfd is closed and dropped once
  // waitid reaps it or fails; success with si_pid 0 means the child has not ended and it stays.
  void Run() noexcept {
    std::vector<int> Waiting;
    std::vector<pollfd> P;
    for (;;) {
      {
        std::lock_guard Guard(FLock);
        try {
          Waiting.insert(Waiting.end(), FAdded.begin(), FAdded.end());
          FAdded.clear();
        } catch (...) {}  // left in FAdded for the next round
      }
      try {
        // Slot 0 is always the wake descriptor; if growing P throws, only it is polled until a
        // later round rebuilds the list.
        P.assign(1, pollfd{FWake, POLLIN, 0});
        for (const int Fd : Waiting) P.push_back(pollfd{Fd, POLLIN, 0});
      } catch (...) {
        P.resize(1);
      }
      if (::poll(P.data(), P.size(), -1) < 0) continue;
      uint64_t Count = 0;
      // Reading an eventfd zeroes its counter, so the next poll blocks until another Adopt writes.
      if (P[0].revents) (void)!::read(FWake, &Count, sizeof Count);
      for (std::size_t I = 1; I < P.size(); ++I) {
        if (!P[I].revents) continue;
        siginfo_t Info{};
        // Without WNOWAIT this waitid reaps the child that has ended.
        if (::waitid(P_PIDFD, static_cast<id_t>(P[I].fd), &Info, WEXITED | WNOHANG) == 0 && Info.si_pid == 0)
          continue;  // woken without an end
        ::close(P[I].fd);
        std::erase(Waiting, P[I].fd);
      }
    }
  }

  // Guards FAdded and FStarted; Waiting belongs to the reaper thread alone.
  std::mutex FLock;
  std::vector<int> FAdded;  // handed over, not yet polled
  const int FWake;
  bool FStarted = false;
};

}  // namespace

// For an own child, a waitid without WNOWAIT reaps it if it has ended. A failed waitid also counts
// as ended. A running child's pidfd passes to the reaper, which then owns and closes it, hence the
// early return; otherwise the descriptor is closed here.
TProcessHandleObject::~TProcessHandleObject() {
  if (FOwnChild) {
    siginfo_t Info{};
    const bool Ended =
        ::waitid(P_PIDFD, static_cast<id_t>(FFd), &Info, WEXITED | WNOHANG) != 0 || Info.si_pid != 0;
    if (!Ended && TChildReaper::Instance().Adopt(FFd)) return;
  }
  ::close(FFd);
}

// A negative descriptor is owned by nothing and is not closed.
TDescriptorObject::~TDescriptorObject() {
  if (FFd >= 0) ::close(FFd);
}

// A pidfd turns readable when its process ends, so a zero-timeout poll that reports nothing yields
// 259. Otherwise the status is read but left in place: exit(3) gives 3, and death by signal 9
// gives 128 + 9 = 137.
bool TProcessHandleObject::ExitCode(uint32_t& Code) const noexcept {
  pollfd P{FFd, POLLIN, 0};
  if (::poll(&P, 1, 0) == 0) {
    Code = 259;  // still active
    return true;
  }
  siginfo_t Info{};
  // WNOWAIT: the status stays for whoever reaps the child.
  if (::waitid(P_PIDFD, static_cast<id_t>(FFd), &Info, WEXITED | WNOHANG | WNOWAIT) != 0 || Info.si_pid == 0) {
    // Falls back to ECHILD when errno is zero.
    SetLastErrno(errno == 0 ? ECHILD : errno);
    return false;
  }
  // A child ended by a signal reads as a shell shows it.
  Code = Info.si_code == CLD_EXITED ? static_cast<uint32_t>(Info.si_status)
                                    : 128u + static_cast<uint32_t>(Info.si_status);
  return true;
}

// ---- waitable timers --------------------------------------------------------------------------------

std::shared_ptr<TWaitableTimerObject> TWaitableTimerObject::Create(bool ManualReset) {
  // Realtime clock, so absolute due times given as wall-clock file times line up; nonblocking, so
  // reads in TakeSignal and Set return at once when nothing expired.
  const int Fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (Fd < 0) {
    SetLastErrno(errno);
    return nullptr;
  }
  return std::make_shared<TWaitableTimerObject>(Fd, ManualReset);
}

TWaitableTimerObject::~TWaitableTimerObject() { ::close(FFd); }

// A read returns the expiry count and resets it. An empty or failed read, as when another waiter
// took the expiry first, falls back to the latched flag. Manual-reset timers latch FSignalled so
// later waits pass without the descriptor; auto-reset ones just consume.
bool TWaitableTimerObject::TakeSignal() noexcept {
  uint64_t Expirations = 0;
  if (::read(FFd, &Expirations, sizeof Expirations) != sizeof Expirations || Expirations == 0) return IsSignalled();
  if (FManualReset) FSignalled = true;
  return true;
}

// Relative: DueTime -10000000 gives 10000000 * 100 ns = 1 s, 0 ns. Absolute: cUnixEpochFileTime +
// 15 gives tv_nsec 1500 with TFD_TIMER_ABSTIME. Period 1500 ms gives an interval of 1 s plus
// 500000000 ns.
bool TWaitableTimerObject::Set(int64_t DueTime, int32_t Period) noexcept {
  itimerspec Spec{};
  int Flags = 0;
  if (DueTime < 0) {
    // Negated in unsigned arithmetic, so even the most negative DueTime yields its magnitude
    // without signed overflow.
    const uint64_t Ns = (0 - static_cast<uint64_t>(DueTime)) * 100;
    Spec.it_value.tv_sec = static_cast<time_t>(Ns / 1000000000);
    Spec.it_value.tv_nsec = static_cast<long>(Ns % 1000000000);
  } else {
    // An absolute moment; one in the past fires at once.
    Flags = TFD_TIMER_ABSTIME;
    const int64_t Unix100 = DueTime - cUnixEpochFileTime;
    // Moments at or before 1970 leave it_value zero; the 1 ns set below is then an absolute time
    // long past, so the timer fires at once.
    if (Unix100 > 0) {
      Spec.it_value.tv_sec = static_cast<time_t>(Unix100 / 10000000);
      Spec.it_value.tv_nsec = static_cast<long>(Unix100 % 10000000 * 100);
    }
  }
  // A zero moment would disarm the timer instead of firing it.
  if (Spec.it_value.tv_sec == 0 && Spec.it_value.tv_nsec == 0) Spec.it_value.tv_nsec = 1;
  // Checked before draining and clearing, so a refused call leaves the timer and its signal as
  // they were.
  if (Period < 0) {
    SetLastOSError(WinError::ERROR_INVALID_PARAMETER);
    return false;
  }
  Spec.it_interval.tv_sec = Period / 1000;
  Spec.it_interval.tv_nsec = static_cast<long>(Period % 1000) * 1000000;
  uint64_t Drop = 0;
  // Drops expiries still pending from the previous setting so they cannot release a wait meant for
  // the new one.
  while (::read(FFd, &Drop, sizeof Drop) == sizeof Drop) {
  }
  FSignalled = false;
  if (::timerfd_settime(FFd, Flags, &Spec, nullptr) != 0) {
    SetLastErrno(errno);
    return false;
  }
  return true;
}

bool TWaitableTimerObject::Cancel() noexcept {
  itimerspec Off{};
  // An all-zero setting disarms the timer.
  if (::timerfd_settime(FFd, 0, &Off, nullptr) != 0) {
    SetLastErrno(errno);
    return false;
  }
  return true;
}

// ---- events -----------------------------------------------------------------------------------------

std::shared_ptr<TEventObject> TEventObject::Create(bool ManualReset, bool InitialState) {
  // The counter starts at zero; nonblocking, so reads in TakeSignal and ResetEvent return at once
  // when it is empty.
  const int Fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (Fd < 0) {
    SetLastErrno(errno);
    return nullptr;
  }
  auto Event = std::make_shared<TEventObject>(Fd, ManualReset);
  // Goes through SetEvent so flag and counter agree; if that write fails the event is returned
  // unsignalled with the last error set.
  if (InitialState) Event->SetEvent();
  return Event;
}

TEventObject::~TEventObject() { ::close(FFd); }

// Manual-reset events never consume: their descriptor stays readable until ResetEvent drains it,
// and the flag decides. For auto-reset events one read takes and zeroes the whole counter, so two
// SetEvent calls before any wait release a single wait.
bool TEventObject::TakeSignal() noexcept {
  if (FManualReset) return FSignalled.load();
  std::lock_guard G(FLock);
  uint64_t Count = 0;
  // Another waiter may have taken the one release first.
  return ::read(FFd, &Count, sizeof Count) == sizeof Count;
}

bool TEventObject::SetEvent() noexcept {
  std::lock_guard G(FLock);
  // exchange reports the earlier state; an already-set manual event needs no second write, so its
  // counter stays at 1.
  if (FManualReset && FSignalled.exchange(true)) return true;
  const uint64_t One = 1;
  if (::write(FFd, &One, sizeof One) != sizeof One) {
    // Rolls the flag back so it never claims a signal the descriptor does not carry.
    if (FManualReset) FSignalled = false;
    SetLastErrno(errno);
    return false;
  }
  return true;
}

bool TEventObject::ResetEvent() noexcept {
  std::lock_guard G(FLock);
  uint64_t Count = 0;
  // Drains until the read fails, under the same lock as SetEvent, so the counter and flag end zero
  // together.
  while (::read(FFd, &Count, sizeof Count) == sizeof Count) {}
  FSignalled = false;
  return true;
}

// FindHandleOf sets error 6 both for an unknown number and for a number that names something other
// than an event.
bool SetEventHandle(uint64_t Handle) {
  const auto Event = FindHandleOf<TEventObject>(Handle);
  return Event && Event->SetEvent();
}

bool ResetEventHandle(uint64_t Handle) {
  const auto Event = FindHandleOf<TEventObject>(Handle);
  return Event && Event->ResetEvent();
}

// ---- directory change notifications -----------------------------------------------------------------

namespace {
// The inotify events that add, remove or rename an entry.
constexpr uint32_t cNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Example: filter cNotifySize | cNotifyLastWrite without sub-tree gives IN_MODIFY | IN_ONLYDIR;
// IN_ONLYDIR makes adding the watch fail when the path is not a directory.
uint32_t KernelMask(uint32_t Filter, bool WatchSubTree) noexcept {
  uint32_t Mask = 0;
  if (Filter & (TDirectoryChangeObject::cNotifyFileName | TDirectoryChangeObject::cNotifyDirName))
    Mask |= cNameEvents;
  if (Filter & TDirectoryChangeObject::cNotifyCreation) Mask |= IN_CREATE;
  if (Filter & (TDirectoryChangeObject::cNotifyAttributes | TDirectoryChangeObject::cNotifySecurity))
    Mask |= IN_ATTRIB;
  if (Filter & (TDirectoryChangeObject::cNotifySize | TDirectoryChangeObject::cNotifyLastWrite))
    Mask |= IN_MODIFY;
  if (Filter & TDirectoryChangeObject::cNotifyLastAccess) Mask |= IN_ACCESS;
  // New folders of a watched tree must be watched too.
  if (WatchSubTree) Mask |= IN_CREATE | IN_MOVED_TO;
  return Mask | IN_ONLYDIR;
}
}  // namespace

std::shared_ptr<TDirectoryChangeObject> TDirectoryChangeObject::Create(const char* Path, bool WatchSubTree,
                                                                       uint32_t NotifyFilter) {
  // Bits outside cNotifyAll are refused, e.g. 0x80.
  if (NotifyFilter == 0 || (NotifyFilter & ~uint32_t{cNotifyAll}) != 0) {
    SetLastOSError(WinError::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int Fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Fd < 0) {
    SetLastErrno(errno);
    return nullptr;
  }
  // Made before the watch is added so that on failure dropping it closes the inotify descriptor.
  auto Object = std::make_shared<TDirectoryChangeObject>(Fd, WatchSubTree, NotifyFilter);
  const int Wd = ::inotify_add_watch(Fd, Path, KernelMask(NotifyFilter, WatchSubTree));
  if (Wd < 0) {
    SetLastOSError(WinErrorFromErrno(errno, Path));
    return nullptr;
  }
  if (WatchSubTree) {
    // Records the root's path so events from it can name new child folders.
    Object->FWatches.emplace(Wd, Path);
    std::error_code Ec;
    namespace fs = std::filesystem;
    // The error_code overloads end the walk at the first error instead of throwing. Links to
    // folders get no watch, and folders whose AddWatch fails stay unwatched.
    for (fs::recursive_directory_iterator It(Path, fs::directory_options::skip_permission_denied, Ec), End;
         !Ec && It != End; It.increment(Ec))
      if (It->is_directory(Ec) && !It->is_symlink(Ec)) Object->AddWatch(It->path().string());
  }
  return Object;
}

TDirectoryChangeObject::~TDirectoryChangeObject() { ::close(FFd); }

// inotify gives one watch descriptor per directory, so adding a known directory again just
// rewrites its path.
bool TDirectoryChangeObject::AddWatch(const std::string& Path) noexcept {
  try {
    const int Wd = ::inotify_add_watch(FFd, Path.c_str(), KernelMask(FNotifyFilter, true));
    if (Wd < 0) return false;
    FWatches[Wd] = Path;
    return true;
  } catch (...) {
    return false;
  }
}

// IN_ISDIR picks the name filter: a folder created under a filter of cNotifyFileName alone fails
// the name test and passes only with cNotifyCreation.
bool TDirectoryChangeObject::Admits(uint32_t Mask) const noexcept {
  if (Mask & IN_Q_OVERFLOW) return true;  // changes were lost: report one
  if ((Mask & cNameEvents) && (FNotifyFilter & ((Mask & IN_ISDIR) ? cNotifyDirName : cNotifyFileName)))
    return true;
  if ((Mask & IN_CREATE) && (FNotifyFilter & cNotifyCreation)) return true;
  if ((Mask & IN_ATTRIB) && (FNotifyFilter & (cNotifyAttributes | cNotifySecurity))) return true;
  if ((Mask & IN_MODIFY) && (FNotifyFilter & (cNotifySize | cNotifyLastWrite))) return true;
  return (Mask & IN_ACCESS) && (FNotifyFilter & cNotifyLastAccess);
}

// Drains the whole queue until read fails, so changes that arrive while already signalled are
// consumed without effect beyond the latch. Every record is still scanned, to add watches for new
// folders.
bool TDirectoryChangeObject::TakeSignal() noexcept {
  // Each record is an inotify_event header followed by len name bytes; At steps over both.
  alignas(inotify_event) char Buffer[4096];
  bool Changed = false;
  for (;;) {
    const ssize_t N = ::read(FFd, Buffer, sizeof Buffer);
    if (N <= 0) break;
    for (ssize_t At = 0; At < N;) {
      const auto* E = reinterpret_cast<const inotify_event*>(Buffer + At);
      At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
      // A folder created in or moved into a watched one gets its own watch, its path built from
      // the parent's.
      if (FWatchSubTree && (E->mask & IN_ISDIR) && (E->mask & (IN_CREATE | IN_MOVED_TO)) && E->len > 0) {
        const auto Parent = FWatches.find(E->wd);
        if (Parent != FWatches.end()) {
          try {
            AddWatch(Parent->second + "/" + E->name);
          } catch (...) {}
        }
      }
      if (Admits(E->mask)) Changed = true;
    }
  }
  // Latched until Next; reading more events never clears it.
  if (Changed) FSignalled = true;
  return FSignalled.load();
}

// Only clears the latch; changes already drained are not replayed.
bool TDirectoryChangeObject::Next() noexcept {
  FSignalled = false;
  return true;
}

// ---- the table --------------------------------------------------------------------------------------

uint64_t AddHandle(std::shared_ptr<THandleObject> Object) {
  // Example: the first three objects get 0x100, 0x104 and 0x108.
  auto& T = Table();
  std::lock_guard G(T.Lock);
  const uint64_t H = T.Next;
  T.Next += 4;
  T.Objects.emplace(H, std::move(Object));
  return H;
}

// Returns a copy of the pointer, so the caller keeps the object alive even if another thread
// closes the number.
std::shared_ptr<THandleObject> FindHandle(uint64_t Handle) {
  auto& T = Table();
  std::lock_guard G(T.Lock);
  const auto It = T.Objects.find(Handle);
  if (It == T.Objects.end()) {
    SetLastOSError(WinError::ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return It->second;
}

bool CloseHandle(uint64_t Handle) {
  // Declared before the guard, so it is destroyed after the lock is released and object
  // destructors (closing descriptors, handing children to the reaper) run without the table lock.
  std::shared_ptr<THandleObject> Closing;  // destroyed outside the lock
  auto& T = Table();
  std::lock_guard G(T.Lock);
  const auto It = T.Objects.find(Handle);
  if (It == T.Objects.end()) {
    SetLastOSError(WinError::ERROR_INVALID_HANDLE);
    return false;
  }
  Closing = std::move(It->second);
  T.Objects.erase(It);
  return true;
}

// A single-handle wait is an any-wait over one, so success is WAIT_OBJECT_0 + 0.
uint32_t WaitForHandle(uint64_t Handle, uint32_t Milliseconds) {
  return WaitForMultipleHandles(&Handle, 1, false, Milliseconds);
}

// Each round notes whether an unfinished object is latched, polls the unfinished descriptors
// (timeout 0 if one is latched, else the time left), and then, in order, accepts objects that are
// latched or readable with TakeSignal true. With WaitAll over 3 handles, Left falls 3, 2, 1, 0
// before WAIT_OBJECT_0.
uint32_t WaitForMultipleHandles(const uint64_t* Handles, uint32_t Count, bool WaitAll,
                                uint32_t Milliseconds) {
  if (Count == 0 || Count > MAXIMUM_WAIT_OBJECTS) {
    SetLastOSError(WinError::ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Held for the wait, so that a handle closed meanwhile keeps its descriptor until the wait ends.
  std::shared_ptr<THandleObject> Objects[MAXIMUM_WAIT_OBJECTS];
  for (uint32_t I = 0; I < Count; ++I) {
    if (!(Objects[I] = FindHandle(Handles[I]))) return WAIT_FAILED;
    // A descriptor of -1 marks an unwaitable object; it fails with 6 unless already signalled.
    if (Objects[I]->WaitDescriptor() < 0 && !Objects[I]->IsSignalled()) {
      SetLastOSError(WinError::ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  bool Done[MAXIMUM_WAIT_OBJECTS] = {};
  uint32_t Left = Count;
  using TClock = std::chrono::steady_clock;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(Milliseconds);
  for (;;) {
    bool AnySignalled = false;
    for (uint32_t I = 0; I < Count && !AnySignalled; ++I)
      AnySignalled = !Done[I] && Objects[I]->IsSignalled();
    int Timeout = -1;
    if (AnySignalled) {
      Timeout = 0;
    } else if (Milliseconds != INFINITE) {
      const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
      // Example: 250 ms left polls for 250; past the deadline polls once with 0.
      Timeout = Ms <= 0 ? 0 : static_cast<int>(std::min<int64_t>(Ms, INT32_MAX));
    }
    pollfd P[MAXIMUM_WAIT_OBJECTS];
    for (uint32_t I = 0; I < Count; ++I)
      P[I] = pollfd{Done[I] ? -1 : Objects[I]->WaitDescriptor(), POLLIN, 0};
    const int R = ::poll(P, Count, Timeout);
    if (R < 0) {
      // A signal restarts the round with the timeout worked out afresh from the deadline.
      if (errno == EINTR) continue;
      SetLastErrno(errno);
      return WAIT_FAILED;
    }
    // In the given order, so that the first signalled object wins.
    for (uint32_t I = 0; I < Count; ++I) {
      if (Done[I]) continue;
      if (Objects[I]->IsSignalled() || (P[I].revents != 0 && Objects[I]->TakeSignal())) {
        if (!WaitAll) return WAIT_OBJECT_0 + I;
        Done[I] = true;
        --Left;
      }
    }
    if (Left == 0) return WAIT_OBJECT_0;
    // A timeout only when nothing was latched, poll found nothing and the deadline had come; with
    // INFINITE and nothing latched, Timeout is -1 and this never fires.
    if (!AnySignalled && R == 0 && Timeout == 0) return WAIT_TIMEOUT;
    // A zero timeout forced by a latched object says nothing about the deadline, so the clock is
    // checked here.
    if (AnySignalled && Milliseconds != INFINITE && TClock::now() >= Deadline) return WAIT_TIMEOUT;
  }
}

// A snapshot under the lock; other threads may change it at once.
std::size_t HandleCount() {
  auto& T = Table();
  std::lock_guard G(T.Lock);
  return T.Objects.size();
}

}  // namespace Vesk
