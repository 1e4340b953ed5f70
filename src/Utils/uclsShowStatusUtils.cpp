/*
 * Forwards status calls from any thread to a display on the main thread, using pooled,
 * reference-counted records. Callers queue records under the queue lock. A manager thread drains
 * the queue in order and applies each record to a linked status stack under the stack lock, then
 * wakes the main thread with a posted message. The main thread pulls the stack into the display
 * through ISyncStatusStack and keeps pulling on a timer until no new status arrives for a while.
 * Records whose count reaches zero go to a release pool with its own lock, and the pool refills
 * from it.
 */
#include "Utils/uclsShowStatusUtils.h"

namespace Vesk {

namespace {
// Records taken from the pool at once when neither the free list nor the release pool has any.
constexpr int cRecordBatch = 101;
}  // namespace

// Drops one reference. Only at zero is the text cleared and the record appended to the caller's
// release list, so a record still referenced elsewhere stays intact.
void ReleaseStatusEntry(PStatusQueueRecord Entry, PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail) {
  if (--Entry->RecRefCount > 0) return;
  Entry->RecValue.Clear();
  // Cleared because the record becomes the list's new tail.
  Entry->RecLink = nullptr;
  if (ReleaseTail != nullptr)
    ReleaseTail->RecLink = Entry;
  else
    ReleaseHead = Entry;
  ReleaseTail = Entry;
}

TThreadShowStatusProxy::TThreadShowStatusProxy(ISyncStatusStack* SyncStatusStack, TMessageLoop& MessageLoop)
    : FMessageLoop(MessageLoop), FSyncStatusStack(SyncStatusStack) {
  FMessageLoop.AllocateHWnd(this);
  {
    std::lock_guard lock(FStatusQueueCriticalSection);
    // The bottom entry, taken like any item.
    FStatusStackTop = TakeFreeRecord();
    FStatusStackTop->RecInfoKind = TStatusKind::Null;
  }
  // The thread starts only after the bottom entry exists, because Apply reads FStatusStackTop
  // without a null check.
  FThread = std::thread([this] { ManagerLoop(); });
}

TThreadShowStatusProxy::~TThreadShowStatusProxy() {
  {
    std::lock_guard lock(FStatusQueueCriticalSection);
    // The flag is set under the queue lock, which the manager loop also holds when it checks the
    // flag after each wake. Items still queued at that point are never applied.
    FTerminated = true;
    FNonEmptyQueueEvent.SetEvent();
  }
  if (FThread.joinable()) FThread.join();
  // The window goes only after the join, so the manager thread can no longer post to it.
  FMessageLoop.DeallocateHWnd(this);
  // The pool frees every record, those the display still holds included.
}

PStatusQueueRecord TThreadShowStatusProxy::TakeFreeRecord() {
  // Refills in two steps. First it takes the whole release pool in one swap, so FReleasePoolCS is
  // held only briefly. Only when that pool is empty does it allocate cRecordBatch new records.
  if (FStatusPoolHead == nullptr) {
    {
      std::lock_guard lock(FReleasePoolCS);
      FStatusPoolHead = std::exchange(FReleasePoolHead, nullptr);
      FStatusPoolTail = std::exchange(FReleasePoolTail, nullptr);
    }
    if (FStatusPoolHead == nullptr) {
      for (int i = 0; i < cRecordBatch; ++i) {
        auto* rec = static_cast<PStatusQueueRecord>(FStatusQueueRecordAllocater.New());
        rec->RecLink = FStatusPoolHead;
        FStatusPoolHead = rec;
        // Records are pushed at the front, so the first one allocated stays the tail.
        if (FStatusPoolTail == nullptr) FStatusPoolTail = rec;
      }
    }
  }
  PStatusQueueRecord rec = FStatusPoolHead;
  FStatusPoolHead = rec->RecLink;
  if (FStatusPoolHead == nullptr) FStatusPoolTail = nullptr;
  rec->RecLink = nullptr;
  rec->RecSyncLink = nullptr;
  // This count is the stack's own reference; each release decrements it.
  rec->RecRefCount = 1;
  rec->RecDescent = 0;
  rec->RecLevel = 0;
  return rec;
}

void TThreadShowStatusProxy::QueueItems(const TItem* Items, int Count) {
  std::lock_guard lock(FStatusQueueCriticalSection);
  for (int i = 0; i < Count; ++i) {
    PStatusQueueRecord rec = TakeFreeRecord();
    rec->RecInfoKind = Items[i].Kind;
    if (Items[i].Text != nullptr) rec->RecValue = *Items[i].Text;
    rec->RecDescent = Items[i].Descent;
    if (FStatusTail != nullptr)
      FStatusTail->RecLink = rec;
    else
      FStatusHead = rec;
    FStatusTail = rec;
  }
  // The event is reset before the non-empty signal, both under the queue lock, so
  // WaitForQueueEmpty cannot succeed while these items wait.
  FQueueDoneEvent.ResetEvent();
  FNonEmptyQueueEvent.SetEvent();
}

void TThreadShowStatusProxy::ShowNull() {
  const TItem items[] = {{TStatusKind::Null, nullptr, 0}};
  QueueItems(items, 1);
}

void TThreadShowStatusProxy::ShowDescentNull(int32_t Descent) {
  const TItem items[] = {{TStatusKind::DescentNull, nullptr, Descent}};
  QueueItems(items, 1);
}

void TThreadShowStatusProxy::ShowInformation(const UnicodeString& Text) {
  const TItem items[] = {{TStatusKind::Information, &Text, 0}};
  QueueItems(items, 1);
}

void TThreadShowStatusProxy::ShowDescentInformation(const UnicodeString& Text, int32_t Descent) {
  const TItem items[] = {{TStatusKind::DescentInformation, &Text, Descent}};
  QueueItems(items, 1);
}

void TThreadShowStatusProxy::ShowInformationAndPush(const UnicodeString& Text) {
  // Both items are queued under one lock, so no other caller's item can land between the text and
  // the push.
  const TItem items[] = {{TStatusKind::Information, &Text, 0}, {TStatusKind::PushLevel, nullptr, 0}};
  QueueItems(items, 2);
}

void TThreadShowStatusProxy::PushStatusLevel() {
  const TItem items[] = {{TStatusKind::PushLevel, nullptr, 0}};
  QueueItems(items, 1);
}

void TThreadShowStatusProxy::PopLevelAndShow(const UnicodeString& Text) {
  const TItem items[] = {{TStatusKind::PopLevel, nullptr, 0}, {TStatusKind::Information, &Text, 0}};
  QueueItems(items, 2);
}

void TThreadShowStatusProxy::PopStatusLevel() {
  const TItem items[] = {{TStatusKind::PopLevel, nullptr, 0}};
  QueueItems(items, 1);
}

// Emptied means applied to the stack, not yet pulled into the display.
bool TThreadShowStatusProxy::WaitForQueueEmpty(uint32_t MSecs) { return FQueueDoneEvent.WaitFor(MSecs); }

TStatusState TThreadShowStatusProxy::StatusState() {
  std::lock_guard lock(FStackCriticalSection);
  return FStatusState;
}

void TThreadShowStatusProxy::Apply(PStatusQueueRecord Item, PStatusQueueRecord& ReleaseHead,
                                   PStatusQueueRecord& ReleaseTail) {
  PStatusQueueRecord top = FStatusStackTop;
  switch (Item->RecInfoKind) {
    // Replaces the top in place: the item inherits the top's link and level, so the stack depth
    // does not change.
    case TStatusKind::Information:
    case TStatusKind::Null:
      Item->RecLink = top->RecLink;
      Item->RecLevel = top->RecLevel;
      FStatusStackTop = Item;
      ReleaseStatusEntry(top, ReleaseHead, ReleaseTail);
      return;
    case TStatusKind::PushLevel:
      Item->RecLevel = top->RecLevel + 1;
      Item->RecLink = top;
      FStatusStackTop = Item;
      return;
    case TStatusKind::PopLevel:
      // A pop at the bottom level is a caller's mismatch: it is ignored, so that the status stays
      // alive for the rest of the process instead of freezing.
      if (top->RecLevel > 0) {
        FStatusStackTop = top->RecLink;
        ReleaseStatusEntry(top, ReleaseHead, ReleaseTail);
      }
      ReleaseStatusEntry(Item, ReleaseHead, ReleaseTail);
      return;
    case TStatusKind::DescentInformation:
    case TStatusKind::DescentNull: {
      PStatusQueueRecord above = nullptr;
      PStatusQueueRecord entry = top;
      // Counts Descent links down from the top. Example: with top(level 2) -> A(level 1) ->
      // bottom, Descent 1 stops with above = top and entry = A, and the item takes A's place at
      // level 1.
      for (int32_t d = Item->RecDescent; d > 0 && entry != nullptr; --d) {
        above = entry;
        entry = entry->RecLink;
      }
      // A negative descent skips the loop and leaves entry at the top, so it needs this explicit
      // check. A descent past the bottom drops the item.
      if (entry == nullptr || Item->RecDescent < 0) {
        ReleaseStatusEntry(Item, ReleaseHead, ReleaseTail);
        return;
      }
      // The item is stored as a plain kind because it now sits in the stack like any other entry.
      Item->RecInfoKind =
          Item->RecInfoKind == TStatusKind::DescentInformation ? TStatusKind::Information : TStatusKind::Null;
      Item->RecLink = entry->RecLink;
      Item->RecLevel = entry->RecLevel;
      if (above != nullptr)
        above->RecLink = Item;
      else
        FStatusStackTop = Item;
      ReleaseStatusEntry(entry, ReleaseHead, ReleaseTail);
      return;
    }
  }
}

void TThreadShowStatusProxy::ManagerLoop() {
  for (;;) {
    FNonEmptyQueueEvent.WaitFor();
    PStatusQueueRecord items;
    {
      std::lock_guard lock(FStatusQueueCriticalSection);
      if (FTerminated) return;
      // The whole queue is taken at once, so callers can keep queuing while the batch is applied
      // without the queue lock.
      items = std::exchange(FStatusHead, nullptr);
      FStatusTail = nullptr;
      FNonEmptyQueueEvent.ResetEvent();
    }
    if (items == nullptr) continue;
    {
      std::lock_guard lock(FStackCriticalSection);
      PStatusQueueRecord releaseHead = nullptr, releaseTail = nullptr;
      while (items != nullptr) {
        // Saved before Apply, which rewrites RecLink to link the item into the stack.
        PStatusQueueRecord next = items->RecLink;
        Apply(items, releaseHead, releaseTail);
        items = next;
      }
      // Only an idle state posts a message. In the other states a pull is already pending or the
      // timer will see TimedPullModeNewStatus, so repeated batches cost no extra messages.
      if (FStatusState == qsNotActive) {
        FMessageLoop.PostMessage(this, WM_USER + 1);
        FStatusState = qsNewItemNotification;
      } else if (FStatusState == qsTimedPullMode) {
        FStatusState = qsTimedPullModeNewStatus;
      }
      AppendToReleasePool(releaseHead, releaseTail);
    }
    std::lock_guard lock(FStatusQueueCriticalSection);
    // Done is signalled only if no caller queued more items while the batch was applied.
    if (FStatusHead == nullptr) FQueueDoneEvent.SetEvent();
  }
}

void TThreadShowStatusProxy::AppendToReleasePool(PStatusQueueRecord Head, PStatusQueueRecord Tail) {
  if (Head == nullptr) return;
  std::lock_guard lock(FReleasePoolCS);
  if (FReleasePoolTail != nullptr)
    FReleasePoolTail->RecLink = Head;
  else
    FReleasePoolHead = Head;
  FReleasePoolTail = Tail;
}

void TThreadShowStatusProxy::Pull(PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail) {
  FTicksAfterLastStatus = 0;
  // The display may hand records it drops back through the release list, which WndProc passes to
  // the pool.
  FSyncStatusStack->SyncStatusStack(FStatusStackTop, ReleaseHead, ReleaseTail);
  FStatusState = qsTimedPullMode;
}

void TThreadShowStatusProxy::WndProc(uint32_t Msg, uintptr_t WParam) {
  PStatusQueueRecord releaseHead = nullptr, releaseTail = nullptr;
  if (Msg == WM_USER + 1) {
    std::lock_guard lock(FStackCriticalSection);
    if (FStatusState == qsNewItemNotification) {
      Pull(releaseHead, releaseTail);
      FMessageLoop.SetTimer(this, cPullTimerId, cPullInterval);
    }
  } else if (Msg == WM_TIMER && WParam == cPullTimerId) {
    std::lock_guard lock(FStackCriticalSection);
    if (FStatusState == qsTimedPullMode) {
      // Each tick without new status counts. After more than cIdleTicks ticks the timer stops, and
      // the next status posts a message again.
      if (++FTicksAfterLastStatus > cIdleTicks) {
        FStatusState = qsNotActive;
        FMessageLoop.KillTimer(this, cPullTimerId);
      }
    } else if (FStatusState == qsTimedPullModeNewStatus) {
      Pull(releaseHead, releaseTail);
    }
  }
  // Runs after the stack lock is released, taking only the release pool's lock.
  AppendToReleasePool(releaseHead, releaseTail);
}

}  // namespace Vesk
