// Status levels from any thread to the status bar.
//
// Scripts show progress through nested status levels: a status block opens a level, statements set the
// text of the current level or of one further out, and the block closes its level again. IShowStatus
// is what the status statements call on the worker thread. TThreadShowStatusProxy implements it
// without ever making the caller wait for long: a call only appends items to a queue; the manager
// thread applies the items to a stack of status entries; the main thread pulls the stack into the
// display (ISyncStatusStack) at once when the first item arrives and then at most every 100 ms while
// items keep coming; 25 ticks without new items end the pull cycle.
//
// Entries circulate without returning to the memory manager: free list -> item -> stack entry (and
// display) -> release pool -> free list. Reference counts of entries change only under the stack lock.
//
// Locks: the queue lock and the stack lock are never held together; the release-pool lock is always
// the innermost one.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

#include "Platform/Core/Interfaces.h"
#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsRecordAllocationUtils.h"

namespace Vesk {

enum class TStatusKind : uint8_t { Information, PushLevel, PopLevel, Null, DescentInformation, DescentNull };

// One status item and, once applied, one stack entry.
struct TStatusQueueRecord;
using PStatusQueueRecord = TStatusQueueRecord*;
struct TStatusQueueRecord {
  PStatusQueueRecord RecLink;      // next item of the queue; in the stack, the entry one level further out
  PStatusQueueRecord RecSyncLink;  // the display's own
  int32_t RecRefCount;             // holders: the stack and the display; at 0 the entry is recycled
  UnicodeString RecValue;
  int32_t RecDescent;              // descent kinds: levels below the top
  int32_t RecLevel;                // nesting level of a stack entry; 0 is the bottom
  TStatusKind RecInfoKind;
};

enum TStatusState : uint8_t { qsNotActive, qsNewItemNotification, qsTimedPullMode, qsTimedPullModeNewStatus };

class IShowStatus : public virtual IInterface {
  VESK_INTERFACE(IShowStatus, "{6F0C2E51-3B8A-4D7E-9A61-52C4D8E1B7F3}")
 public:
  // The current level shows no text.
  virtual void ShowNull() = 0;
  virtual void ShowDescentNull(int32_t Descent) = 0;
  virtual void ShowInformation(const UnicodeString& Text) = 0;
  // Descent 0 is the current level, 1 the one further out, and so on.
  virtual void ShowDescentInformation(const UnicodeString& Text, int32_t Descent) = 0;
  // The text of the current level, then a new level inside it.
  virtual void ShowInformationAndPush(const UnicodeString& Text) = 0;
  virtual void PushStatusLevel() = 0;
  // Closes the level, then sets the text of the level that is current again.
  virtual void PopLevelAndShow(const UnicodeString& Text) = 0;
  virtual void PopStatusLevel() = 0;
};

// The display side. Called on the main thread under the proxy's stack lock: the display takes over
// the stack from Top (taking a reference on each entry it keeps) and hands back, through ReleaseHead
// and ReleaseTail (linked by RecLink), the entries whose count it dropped to 0.
class ISyncStatusStack : public virtual IInterface {
 public:
  virtual void SyncStatusStack(PStatusQueueRecord Top, PStatusQueueRecord& ReleaseHead,
                               PStatusQueueRecord& ReleaseTail) = 0;
};

// Drops one reference on an entry; at 0 its text is cleared and it joins the release list.
void ReleaseStatusEntry(PStatusQueueRecord Entry, PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail);

class TStatusQueueRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TStatusQueueRecordAllocater, TRecordAllocater)
  TStatusQueueRecordAllocater()
      : TRecordAllocater(sizeof(TStatusQueueRecord), 65536, alNativeSize, plGlobal,
                         TRecordFinalizer::Destroying<TStatusQueueRecord>()) {}

 protected:
  void InitRecord(void* Data) override { std::memset(Data, 0, sizeof(TStatusQueueRecord)); }
};

class TThreadShowStatusProxy : public TInterfacedObject, public IShowStatus, protected TMessageWindow {
  VESK_CLASS(TThreadShowStatusProxy, TInterfacedObject)
  // MessageLoop: the main thread's loop, which calls the display; it must outlive the proxy.
  TThreadShowStatusProxy(ISyncStatusStack* SyncStatusStack, TMessageLoop& MessageLoop);
  ~TThreadShowStatusProxy() override;

  void ShowNull() override;
  void ShowDescentNull(int32_t Descent) override;
  void ShowInformation(const UnicodeString& Text) override;
  void ShowDescentInformation(const UnicodeString& Text, int32_t Descent) override;
  void ShowInformationAndPush(const UnicodeString& Text) override;
  void PushStatusLevel() override;
  void PopLevelAndShow(const UnicodeString& Text) override;
  void PopStatusLevel() override;

  // Waits at most MSecs until the manager thread has applied every queued item; false on time-out.
  bool WaitForQueueEmpty(uint32_t MSecs);
  TStatusState StatusState();
  // Records taken from the pool so far: the steady state recycles them.
  uint32_t RecordsTaken() {
    std::lock_guard lock(FStatusQueueCriticalSection);
    return FStatusQueueRecordAllocater.TakenRecords();
  }
  // Whether the 100 ms pull timer runs.
  bool PullTimerActive() { return FMessageLoop.HasTimer(this, cPullTimerId); }

  static constexpr uintptr_t cPullTimerId = 1;
  static constexpr uint32_t cPullInterval = 100;  // ms
  static constexpr int32_t cIdleTicks = 24;       // ticks without a pull before the cycle ends (25th)

 protected:
  void WndProc(uint32_t Msg, uintptr_t WParam) override;

 private:
  struct TItem {
    TStatusKind Kind;
    const UnicodeString* Text;
    int32_t Descent;
  };
  void QueueItems(const TItem* Items, int Count);
  PStatusQueueRecord TakeFreeRecord();
  void ManagerLoop();
  void Apply(PStatusQueueRecord Item, PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail);
  void Pull(PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail);
  void AppendToReleasePool(PStatusQueueRecord Head, PStatusQueueRecord Tail);

  PStatusQueueRecord FStatusHead = nullptr;
  PStatusQueueRecord FStatusTail = nullptr;
  PStatusQueueRecord FStatusStackTop = nullptr;
  TStatusState FStatusState = qsNotActive;
  TSyncEvent FQueueDoneEvent{true, true};
  TSyncEvent FNonEmptyQueueEvent{true, false};
  TMessageLoop& FMessageLoop;
  TComPtr<ISyncStatusStack> FSyncStatusStack;
  std::mutex FStatusQueueCriticalSection;
  TInPlace<TStatusQueueRecordAllocater> FStatusQueueRecordAllocater;
  std::mutex FStackCriticalSection;
  std::mutex FReleasePoolCS;
  int32_t FTicksAfterLastStatus = 0;
  PStatusQueueRecord FStatusPoolHead = nullptr;
  PStatusQueueRecord FStatusPoolTail = nullptr;
  PStatusQueueRecord FReleasePoolHead = nullptr;
  PStatusQueueRecord FReleasePoolTail = nullptr;
  bool FTerminated = false;
  std::thread FThread;  // the status manager thread; started last
};

}  // namespace Vesk
