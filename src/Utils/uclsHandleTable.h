// The process-wide handle table: the kernel objects that scripts hold (processes, waitable timers,
// events, directory change notifications, descriptors such as pipe ends, services) as
// plain integers. A script only ever sees the numbers this table hands out, never a descriptor, so a
// number it invents, one it closed or one that belongs to nothing it was given is the invalid-handle
// error (6), and no descriptor of the process can be reached or closed through it.
//
// Numbers start at 0x100, grow by 4 and are never reused while the process lives. Every object is
// waitable through one pollable descriptor. The thread's last error is kept here too, in Windows codes,
// for the functions that report failure by result and leave the reason to "RaiseLastOSError".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Vesk {

// The thread's last error code (Windows numbering); 0 when none was set.
uint32_t GetLastOSError() noexcept;
void SetLastOSError(uint32_t Code) noexcept;

class THandleObject {
 public:
  THandleObject() = default;
  THandleObject(const THandleObject&) = delete;
  THandleObject& operator=(const THandleObject&) = delete;
  virtual ~THandleObject();
  // The descriptor that becomes readable when the object is signalled.
  virtual int WaitDescriptor() const noexcept = 0;
  // Called when the descriptor is readable: True when the object counts as signalled (and, for
  // auto-reset objects, the signal is consumed).
  virtual bool TakeSignal() noexcept { return true; }
  // Whether the object is signalled without waiting for the descriptor (a manual-reset object that
  // already fired).
  virtual bool IsSignalled() const noexcept { return false; }
};

// A process opened by its id (a pidfd): signalled when it has ended.
class TProcessHandleObject final : public THandleObject {
 public:
  // Adopts Fd (a pidfd) of process Pid. OwnChild: the process is a child this process started, reaped
  // when its last handle goes (at once when it has ended, else by a reaping thread the moment it ends),
  // so that no ended child stays behind as a zombie.
  TProcessHandleObject(int Fd, int Pid, bool OwnChild = false) noexcept
      : FFd(Fd), FPid(Pid), FOwnChild(OwnChild) {}
  ~TProcessHandleObject() override;
  int WaitDescriptor() const noexcept override { return FFd; }
  int Pid() const noexcept { return FPid; }
  // 259 (still active) while it runs; its exit code once it ended, when the system tells it (only for
  // children of this process): the status it passed to exit, 128 + n after signal n. The child is not
  // reaped by asking. False when the code cannot be known.
  bool ExitCode(uint32_t& Code) const noexcept;

 private:
  int FFd;
  int FPid;
  bool FOwnChild;
};

// A descriptor of the process that a script may name (a pipe end given to a child's standard
// handles). The object owns the descriptor.
class TDescriptorObject final : public THandleObject {
 public:
  explicit TDescriptorObject(int Fd) noexcept : FFd(Fd) {}
  ~TDescriptorObject() override;
  int WaitDescriptor() const noexcept override { return FFd; }
  int Descriptor() const noexcept { return FFd; }

 private:
  int FFd;
};

// An object that cannot be waited for (a service or its manager): waiting on it fails with 6. Its
// kind derives from it and carries the data.
class TUnwaitableHandleObject : public THandleObject {
 public:
  int WaitDescriptor() const noexcept override { return -1; }
};

// A waitable timer: manual-reset timers stay signalled after they fire until they are set again;
// auto-reset timers release one wait per expiry.
class TWaitableTimerObject final : public THandleObject {
 public:
  // Null when the system has no timer to give (the last error is set).
  static std::shared_ptr<TWaitableTimerObject> Create(bool ManualReset);
  explicit TWaitableTimerObject(int Fd, bool ManualReset) noexcept : FFd(Fd), FManualReset(ManualReset) {}
  ~TWaitableTimerObject() override;
  int WaitDescriptor() const noexcept override { return FFd; }
  bool TakeSignal() noexcept override;
  bool IsSignalled() const noexcept override { return FSignalled.load(); }
  // DueTime in 100 ns units: negative is relative to now, positive an absolute UTC file time (since
  // 1601). Period in milliseconds, 0 for once. Clears the signal. False with the last error set when
  // the system refuses.
  bool Set(int64_t DueTime, int32_t Period) noexcept;
  // Stops the timer; the signal stays as it is.
  bool Cancel() noexcept;

 private:
  int FFd;
  bool FManualReset;
  std::atomic<bool> FSignalled{false};
};

// An event: manual-reset events stay signalled until reset; auto-reset events release one wait per
// setting. Set and Reset may come from any thread.
class TEventObject final : public THandleObject {
 public:
  // Null when the system has no event to give (the last error is set).
  static std::shared_ptr<TEventObject> Create(bool ManualReset, bool InitialState);
  TEventObject(int Fd, bool ManualReset) noexcept : FFd(Fd), FManualReset(ManualReset) {}
  ~TEventObject() override;
  int WaitDescriptor() const noexcept override { return FFd; }
  bool TakeSignal() noexcept override;
  bool IsSignalled() const noexcept override { return FManualReset && FSignalled.load(); }
  bool SetEvent() noexcept;
  bool ResetEvent() noexcept;

 private:
  int FFd;
  bool FManualReset;
  std::mutex FLock;  // a Set racing a Reset must leave descriptor and flag agreeing
  std::atomic<bool> FSignalled{false};
};

// A directory change notification: signalled by the first change that its filter admits, and it stays
// signalled until Next re-arms it. Changes that come after the signal wait for the next arming.
class TDirectoryChangeObject final : public THandleObject {
 public:
  // The filter bits (the system's FILE_NOTIFY_CHANGE values).
  enum : uint32_t {
    cNotifyFileName = 0x1,
    cNotifyDirName = 0x2,
    cNotifyAttributes = 0x4,
    cNotifySize = 0x8,
    cNotifyLastWrite = 0x10,
    cNotifyLastAccess = 0x20,
    cNotifyCreation = 0x40,
    cNotifySecurity = 0x100,
    cNotifyAll = 0x17F
  };
  // Null when the directory cannot be watched or the filter is empty or unknown (the last error set).
  static std::shared_ptr<TDirectoryChangeObject> Create(const char* Path, bool WatchSubTree,
                                                        uint32_t NotifyFilter);
  TDirectoryChangeObject(int Fd, bool WatchSubTree, uint32_t NotifyFilter) noexcept
      : FFd(Fd), FWatchSubTree(WatchSubTree), FNotifyFilter(NotifyFilter) {}
  ~TDirectoryChangeObject() override;
  int WaitDescriptor() const noexcept override { return FFd; }
  bool TakeSignal() noexcept override;
  bool IsSignalled() const noexcept override { return FSignalled.load(); }
  // Re-arms the notification for the next change.
  bool Next() noexcept;

 private:
  bool AddWatch(const std::string& Path) noexcept;
  bool Admits(uint32_t Mask) const noexcept;

  int FFd;
  bool FWatchSubTree;
  uint32_t FNotifyFilter;
  std::atomic<bool> FSignalled{false};
  std::unordered_map<int, std::string> FWatches;  // sub-tree watches by descriptor, for new folders
};

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
// The most objects one wait takes.
inline constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

// Enters Object and returns its number.
uint64_t AddHandle(std::shared_ptr<THandleObject> Object);
// The object of a number, or null (the last error set to 6) for a number that names none.
std::shared_ptr<THandleObject> FindHandle(uint64_t Handle);
template <class T>
std::shared_ptr<T> FindHandleOf(uint64_t Handle);
// Removes the number; False (last error 6) when it names nothing. The object goes when its last user
// lets go of it.
bool CloseHandle(uint64_t Handle);
// Waits until the object is signalled or Milliseconds pass (INFINITE: no limit): WAIT_OBJECT_0,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set (6 for a number that names nothing).
uint32_t WaitForHandle(uint64_t Handle, uint32_t Milliseconds);
// Waits on up to MAXIMUM_WAIT_OBJECTS handles: for any one (the first signalled in the given order
// wins, WAIT_OBJECT_0 + its position) or, with WaitAll, until each was signalled once (WAIT_OBJECT_0).
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set (87 for no or too many handles, 6 for a number
// that names nothing).
uint32_t WaitForMultipleHandles(const uint64_t* Handles, uint32_t Count, bool WaitAll, uint32_t Milliseconds);
// Sets or resets the event of a number; False with the last error set (6 when it names no event).
bool SetEventHandle(uint64_t Handle);
bool ResetEventHandle(uint64_t Handle);
// The number of open handles (for tests).
std::size_t HandleCount();

template <class T>
std::shared_ptr<T> FindHandleOf(uint64_t Handle) {
  auto Object = std::dynamic_pointer_cast<T>(FindHandle(Handle));
  if (!Object) SetLastOSError(6);
  return Object;
}

}  // namespace Vesk
