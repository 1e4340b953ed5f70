#include "Utils/uclsHandleTable.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "Platform/Core/Exceptions.h"

namespace Vesk {
namespace {

thread_local uint32_t tLastError = 0;

struct THandleTable {
  std::mutex Lock;
  std::unordered_map<uint64_t, std::shared_ptr<THandleObject>> Objects;
  uint64_t Next = 0x100;
};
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

TProcessHandleObject::~TProcessHandleObject() { ::close(FFd); }

bool TProcessHandleObject::ExitCode(uint32_t& Code) const noexcept {
  pollfd P{FFd, POLLIN, 0};
  if (::poll(&P, 1, 0) == 0) {
    Code = 259;  // still active
    return true;
  }
#ifndef P_PIDFD
  constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif
  siginfo_t Info{};
  // WNOWAIT: the status stays for whoever reaps the child.
  if (::waitid(P_PIDFD, static_cast<id_t>(FFd), &Info, WEXITED | WNOHANG | WNOWAIT) != 0 || Info.si_pid == 0) {
    SetLastErrno(errno == 0 ? ECHILD : errno);
    return false;
  }
  Code = static_cast<uint32_t>(Info.si_status);
  return true;
}

// ---- waitable timers --------------------------------------------------------------------------------

std::shared_ptr<TWaitableTimerObject> TWaitableTimerObject::Create(bool ManualReset) {
  const int Fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (Fd < 0) {
    SetLastErrno(errno);
    return nullptr;
  }
  return std::make_shared<TWaitableTimerObject>(Fd, ManualReset);
}

TWaitableTimerObject::~TWaitableTimerObject() { ::close(FFd); }

bool TWaitableTimerObject::TakeSignal() noexcept {
  uint64_t Expirations = 0;
  if (::read(FFd, &Expirations, sizeof Expirations) != sizeof Expirations || Expirations == 0) return IsSignalled();
  if (FManualReset) FSignalled = true;
  return true;
}

bool TWaitableTimerObject::Set(int64_t DueTime, int32_t Period) noexcept {
  itimerspec Spec{};
  int Flags = 0;
  if (DueTime < 0) {
    const uint64_t Ns = (0 - static_cast<uint64_t>(DueTime)) * 100;
    Spec.it_value.tv_sec = static_cast<time_t>(Ns / 1000000000);
    Spec.it_value.tv_nsec = static_cast<long>(Ns % 1000000000);
  } else {
    // An absolute moment; one in the past fires at once.
    Flags = TFD_TIMER_ABSTIME;
    const int64_t Unix100 = DueTime - cUnixEpochFileTime;
    if (Unix100 > 0) {
      Spec.it_value.tv_sec = static_cast<time_t>(Unix100 / 10000000);
      Spec.it_value.tv_nsec = static_cast<long>(Unix100 % 10000000 * 100);
    }
  }
  // A zero moment would disarm the timer instead of firing it.
  if (Spec.it_value.tv_sec == 0 && Spec.it_value.tv_nsec == 0) Spec.it_value.tv_nsec = 1;
  if (Period < 0) {
    SetLastOSError(WinError::ERROR_INVALID_PARAMETER);
    return false;
  }
  Spec.it_interval.tv_sec = Period / 1000;
  Spec.it_interval.tv_nsec = static_cast<long>(Period % 1000) * 1000000;
  uint64_t Drop = 0;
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
  if (::timerfd_settime(FFd, 0, &Off, nullptr) != 0) {
    SetLastErrno(errno);
    return false;
  }
  return true;
}

// ---- the table --------------------------------------------------------------------------------------

uint64_t AddHandle(std::shared_ptr<THandleObject> Object) {
  auto& T = Table();
  std::lock_guard G(T.Lock);
  const uint64_t H = T.Next;
  T.Next += 4;
  T.Objects.emplace(H, std::move(Object));
  return H;
}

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

uint32_t WaitForHandle(uint64_t Handle, uint32_t Milliseconds) {
  const auto Object = FindHandle(Handle);
  if (!Object) return WAIT_FAILED;
  using TClock = std::chrono::steady_clock;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(Milliseconds);
  for (;;) {
    if (Object->IsSignalled()) return WAIT_OBJECT_0;
    int Timeout = -1;
    if (Milliseconds != INFINITE) {
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
      Timeout = Left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(Left, INT32_MAX));
    }
    pollfd P{Object->WaitDescriptor(), POLLIN, 0};
    const int R = ::poll(&P, 1, Timeout);
    if (R < 0) {
      if (errno == EINTR) continue;
      SetLastErrno(errno);
      return WAIT_FAILED;
    }
    if (R > 0 && Object->TakeSignal()) return WAIT_OBJECT_0;
    if (R == 0 && Timeout == 0) return WAIT_TIMEOUT;
  }
}

std::size_t HandleCount() {
  auto& T = Table();
  std::lock_guard G(T.Lock);
  return T.Objects.size();
}

}  // namespace Vesk
