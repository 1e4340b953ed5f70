#include "Platform/Classes/Lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace ClassesConsts;

namespace {

template <class T>
T* ReallocItems(T* p, int32_t n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  void* r = std::realloc(p, sizeof(T) * static_cast<std::size_t>(n));
  if (!r) throw EOutOfMemory(SysConst::SOutOfMemory);
  return static_cast<T*>(r);
}

// The capacity a full list grows to: small steps while small, a quarter more once large. At the
// limit the result passes MaxListSize, so that growing further is a capacity error.
int32_t NextCapacity(int32_t capacity) noexcept {
  const int32_t delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
  if (capacity < MaxListSize) return std::min(capacity + delta, MaxListSize);
  return capacity + delta;
}

using TItemSet = std::unordered_set<void*>;

// Objects that an owning list is freeing right now, and the lists doing it (or being destroyed), on
// this thread. A list that holds itself, or owning lists that hold each other, reach these again from
// the destructors they run; they must then be left alone, not freed a second time.
thread_local std::vector<const void*> Dying;

struct TDyingMark {
  explicit TDyingMark(const void* p) { Dying.push_back(p); }
  ~TDyingMark() { Dying.pop_back(); }
  TDyingMark(const TDyingMark&) = delete;
  TDyingMark& operator=(const TDyingMark&) = delete;
};

bool IsDying(const void* p) noexcept { return std::find(Dying.begin(), Dying.end(), p) != Dying.end(); }

}  // namespace

// ---- TList ---------------------------------------------------------------------------------------

TList::~TList() {
  // The items still here leave with the list, told one at a time from the end as Clear tells them.
  if (FNotifier.Proc != nullptr && FCount > 0) {
    TDyingMark self(this);
    SetCount(0);
  }
  std::free(FList);
}

void TList::Error(const char16_t* Msg, int32_t Data) { throw EListError(Msg, {TVarRec(Data)}); }

void TList::Grow() { SetCapacity(NextCapacity(FCapacity)); }

int32_t TList::Add(void* Item) {
  if (FCount == FCapacity) Grow();
  const int32_t index = FCount;
  FList[FCount++] = TItem::Of(Item);
  if (Item) Notify(Item, lnAdded);
  return index;
}

void TList::Insert(int32_t Index, void* Item) {
  if (Index < 0 || Index > FCount) Error(SListIndexError, Index);
  if (FCount == FCapacity) Grow();
  std::memmove(FList + Index + 1, FList + Index, sizeof(TItem) * std::size_t(FCount - Index));
  FList[Index] = TItem::Of(Item);
  ++FCount;
  if (Item) Notify(Item, lnAdded);
}

void TList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
  void* item = FList[Index].Read();
  --FCount;
  std::memmove(FList + Index, FList + Index + 1, sizeof(TItem) * std::size_t(FCount - Index));
  if (item) Notify(item, lnDeleted);
}

void TList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TList::Exchange(int32_t Index1, int32_t Index2) {
  if (Index1 < 0 || Index1 >= FCount) Error(SListIndexError, Index1);
  if (Index2 < 0 || Index2 >= FCount) Error(SListIndexError, Index2);
  std::swap(FList[Index1], FList[Index2]);
}

void TList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= FCount) Error(SListIndexError, NewIndex);
  if (CurIndex < 0 || CurIndex >= FCount) Error(SListIndexError, CurIndex);
  const TItem item = FList[CurIndex];
  if (CurIndex < NewIndex)
    std::memmove(FList + CurIndex, FList + CurIndex + 1, sizeof(TItem) * std::size_t(NewIndex - CurIndex));
  else
    std::memmove(FList + NewIndex + 1, FList + NewIndex, sizeof(TItem) * std::size_t(CurIndex - NewIndex));
  FList[NewIndex] = item;
}

TList* TList::Expand() {
  if (FCount == FCapacity) Grow();
  return this;
}

int32_t TList::IndexOfItem(void* Item, TDirection Direction) const noexcept {
  if (Direction == FromBeginning) {
    for (int32_t i = 0; i < FCount; ++i)
      if (FList[i].Is(Item)) return i;
  } else {
    for (int32_t i = FCount - 1; i >= 0; --i)
      if (FList[i].Is(Item)) return i;
  }
  return -1;
}

int32_t TList::RemoveItem(void* Item, TDirection Direction) {
  const int32_t index = IndexOfItem(Item, Direction);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::ExtractItem(void* Item, TDirection Direction) {
  const int32_t index = IndexOfItem(Item, Direction);
  if (index < 0) return nullptr;
  --FCount;
  std::memmove(FList + index, FList + index + 1, sizeof(TItem) * std::size_t(FCount - index));
  if (Item) Notify(Item, lnExtracted);
  return Item;
}

void* TList::Get(int32_t Index) const {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
  return FList[Index].Read();
}

void TList::Put(int32_t Index, void* Item) {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
  const TItem old = FList[Index];
  if (old.Is(Item)) return;
  FList[Index] = TItem::Of(Item);
  if (void* p = old.Read()) Notify(p, lnDeleted);
  if (Item) Notify(Item, lnAdded);
}

void TList::Pack() {
  int32_t kept = 0;
  for (int32_t i = 0; i < FCount; ++i)
    if (FList[i].FPtr) FList[kept++] = FList[i];
  FCount = kept;
}

void TList::Sort(TListSortCompare Compare) {
  if (!Compare || FCount < 2) return;
  // A bottom-up merge sort over a copy: it stays within bounds whatever Compare answers (even when
  // it contradicts itself), and the list is left whole when Compare raises part way.
  const std::size_t n = static_cast<std::size_t>(FCount);
  std::vector<TItem> a = ItemsOf(*this);
  std::vector<TItem> b(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = Compare(a[j].Read(), a[i].Read()) < 0 ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    a.swap(b);
  }
  // Compare may have changed the list; only a list of the same size takes the result.
  if (static_cast<int32_t>(n) == FCount) std::copy(a.begin(), a.end(), FList);
}

void TList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > MaxListSize) Error(SListCapacityError, NewCapacity);
  if (NewCapacity == FCapacity) return;
  FList = ReallocItems(FList, NewCapacity);
  FCapacity = NewCapacity;
}

void TList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) Error(SListCountError, NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  if (NewCount > FCount) {
    std::fill(FList + FCount, FList + NewCount, TItem{nullptr, 0});
    FCount = NewCount;
  } else {
    // One at a time from the end, so that every item that leaves is notified.
    while (FCount > NewCount) Delete(FCount - 1);
  }
}

void TList::CopyFrom(const TItem* Items, int32_t Count) {
  // The new content is built first and replaces the old in one step. Notifications then go to the
  // items that really left or arrived, each once: an item present before and after never "leaves"
  // (an owning list would otherwise free an object it keeps), and a duplicate is not freed twice.
  // Items are compared as they read, so a freed object is never taken for the one at its address.
  if (Count > FCapacity) SetCapacity(Count);
  std::vector<void*> old(static_cast<std::size_t>(FCount));
  for (int32_t i = 0; i < FCount; ++i) old[static_cast<std::size_t>(i)] = FList[i].Read();
  std::copy(Items, Items + Count, FList);
  FCount = Count;

  std::vector<void*> now(static_cast<std::size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) now[static_cast<std::size_t>(i)] = Items[i].Read();
  const TItemSet before(old.begin(), old.end());
  const TItemSet after(now.begin(), now.end());
  TItemSet told;
  for (void* p : old)
    if (p && !after.count(p) && told.insert(p).second) Notify(p, lnDeleted);
  for (void* p : now)
    if (p && !before.count(p) && told.insert(p).second) Notify(p, lnAdded);
}

void TList::Assign(TList* ListA, TListAssignOp AOperator, TList* ListB) {
  if (!ListA) throw EListError(SParamIsNil, {TVarRec(u"ListA")});
  // Work on copies of both operands, so that either may be this list itself.
  std::vector<TItem> dest = ItemsOf(ListB ? *ListA : *this);
  const std::vector<TItem> source = ItemsOf(ListB ? *ListB : *ListA);
  const auto readSet = [](const std::vector<TItem>& items) {
    TItemSet set;
    for (const TItem& item : items) set.insert(item.Read());
    return set;
  };

  std::vector<TItem> result;
  switch (AOperator) {
    case laCopy:
      result = source;
      break;
    case laAnd: {
      const TItemSet inSource = readSet(source);
      for (const TItem& item : dest)
        if (inSource.count(item.Read())) result.push_back(item);
      break;
    }
    case laOr: {
      result = dest;
      TItemSet inResult = readSet(dest);
      for (const TItem& item : source)
        if (inResult.insert(item.Read()).second) result.push_back(item);
      break;
    }
    case laXor: {
      const TItemSet inSource = readSet(source);
      const TItemSet inDest = readSet(dest);
      for (const TItem& item : dest)
        if (!inSource.count(item.Read())) result.push_back(item);
      for (const TItem& item : source)
        if (!inDest.count(item.Read())) result.push_back(item);
      break;
    }
    case laSrcUnique: {
      const TItemSet inSource = readSet(source);
      for (const TItem& item : dest)
        if (!inSource.count(item.Read())) result.push_back(item);
      break;
    }
    case laDestUnique: {
      const TItemSet inDest = readSet(dest);
      for (auto it = source.rbegin(); it != source.rend(); ++it)
        if (!inDest.count(it->Read())) result.push_back(*it);
      break;
    }
    default:
      result = std::move(dest);
      break;
  }
  if (result.size() > static_cast<std::size_t>(MaxListSize))
    Error(SListCountError, static_cast<int32_t>(std::min<std::size_t>(result.size(), INT32_MAX)));
  CopyFrom(result.data(), static_cast<int32_t>(result.size()));
}

// ---- TObjectList ---------------------------------------------------------------------------------

TListNotifier TObjectList::Owning() noexcept {
  return {[](void*, const TList& List, void* Ptr, TListNotification Action) {
            // While an object is in the list the list owns it, so whoever frees objects for a script
            // refuses it; it is the script's again once extracted.
            if (Action != lnDeleted) {
              if (Ptr != &List) TObject::MarkOwnedByObject(static_cast<TObject*>(Ptr), Action == lnAdded);
              return;
            }
            // A pointer that is no live object (freed elsewhere, already freed as a duplicate, or never
            // an object) is left alone, and so is the list itself and whatever is being freed already.
            if (Ptr == &List || IsDying(Ptr) || !TObject::IsLiveObject(Ptr)) return;
            TDyingMark self(&List), item(Ptr);
            delete static_cast<TObject*>(Ptr);
          },
          nullptr};
}

void TObjectList::SetOwnsObjects(bool Value) noexcept {
  if (Value == OwnsObjects()) return;
  SetNotifier(Value ? Owning() : TListNotifier{});
  for (int32_t i = 0; i < Count(); ++i)
    if (void* p = TList::Get(i); p && p != this) TObject::MarkOwnedByObject(static_cast<TObject*>(p), Value);
}

int32_t TObjectList::FindInstanceOf(TClass AClass, bool AExact, int32_t AStartAt) const {
  if (AStartAt < 0) Error(SListIndexError, AStartAt);
  if (!AClass) return -1;
  for (int32_t i = AStartAt; i < Count(); ++i) {
    void* p = TList::Get(i);
    if (!p || !TObject::IsLiveObject(p)) continue;
    const TObject* obj = static_cast<const TObject*>(p);
    if (AExact ? obj->ClassType() == AClass : obj->InheritsFrom(AClass)) return i;
  }
  return -1;
}

// ---- TOrderedList --------------------------------------------------------------------------------

void* TOrderedList::Push(void* AItem) {
  PushItem(AItem);
  return AItem;
}

void TOrderedList::PushItem(void*) { AbstractError(); }

void* TOrderedList::PopItem() {
  void* item = PeekItem();
  FList.Delete(FList.Count() - 1);
  return item;
}

void* TOrderedList::PeekItem() const { return FList.Last(); }

void TStack::PushItem(void* AItem) { List().Add(AItem); }

void TQueue::PushItem(void* AItem) { List().Insert(0, AItem); }

// ---- TInterfaceList ------------------------------------------------------------------------------

TInterfaceList::~TInterfaceList() {
  // A script may free the list while it still holds it locked.
  if (FOwner.load() == std::this_thread::get_id()) {
    while (FLockDepth > 0) {
      --FLockDepth;
      FMutex.unlock();
    }
    FOwner.store(std::thread::id());
  }
  Clear();
}

int32_t TInterfaceList::Add(IInterface* Item) {
  TGuard guard(FMutex);
  if (FCount == FCapacity) SetCapacityLocked(NextCapacity(FCapacity));
  if (Item) Item->_AddRef();
  FList[FCount] = Item;
  return FCount++;
}

void TInterfaceList::Insert(int32_t Index, IInterface* Item) {
  TGuard guard(FMutex);
  if (Index < 0 || Index > FCount) TList::Error(SListIndexError, Index);
  if (FCount == FCapacity) SetCapacityLocked(NextCapacity(FCapacity));
  if (Item) Item->_AddRef();
  std::memmove(FList + Index + 1, FList + Index, sizeof(IInterface*) * std::size_t(FCount - Index));
  FList[Index] = Item;
  ++FCount;
}

void TInterfaceList::Delete(int32_t Index) {
  TGuard guard(FMutex);
  if (Index < 0 || Index >= FCount) TList::Error(SListIndexError, Index);
  IInterface* item = FList[Index];
  --FCount;
  std::memmove(FList + Index, FList + Index + 1, sizeof(IInterface*) * std::size_t(FCount - Index));
  // Released last: the item may run code that uses this list again.
  if (item) item->_Release();
}

void TInterfaceList::Clear() {
  TGuard guard(FMutex);
  IInterface** items = std::exchange(FList, nullptr);
  const int32_t count = std::exchange(FCount, 0);
  FCapacity = 0;
  for (int32_t i = 0; i < count; ++i)
    if (items[i]) items[i]->_Release();
  std::free(items);
}

void TInterfaceList::Exchange(int32_t Index1, int32_t Index2) {
  TGuard guard(FMutex);
  if (Index1 < 0 || Index1 >= FCount) TList::Error(SListIndexError, Index1);
  if (Index2 < 0 || Index2 >= FCount) TList::Error(SListIndexError, Index2);
  std::swap(FList[Index1], FList[Index2]);
}

TInterfaceList* TInterfaceList::Expand() {
  TGuard guard(FMutex);
  if (FCount == FCapacity) SetCapacityLocked(NextCapacity(FCapacity));
  return this;
}

int32_t TInterfaceList::IndexOf(IInterface* Item) const {
  TGuard guard(FMutex);
  for (int32_t i = 0; i < FCount; ++i)
    if (FList[i] == Item) return i;
  return -1;
}

int32_t TInterfaceList::Remove(IInterface* Item) {
  TGuard guard(FMutex);
  const int32_t index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

TComPtr<IInterface> TInterfaceList::Last() const {
  TGuard guard(FMutex);
  return Get(FCount - 1);
}

TComPtr<IInterface> TInterfaceList::Get(int32_t Index) const {
  TGuard guard(FMutex);
  if (Index < 0 || Index >= FCount) TList::Error(SListIndexError, Index);
  return TComPtr<IInterface>(FList[Index]);
}

void TInterfaceList::Put(int32_t Index, IInterface* Item) {
  TGuard guard(FMutex);
  if (Index < 0 || Index >= FCount) TList::Error(SListIndexError, Index);
  if (Item) Item->_AddRef();
  IInterface* old = std::exchange(FList[Index], Item);
  if (old) old->_Release();
}

int32_t TInterfaceList::Capacity() const {
  TGuard guard(FMutex);
  return FCapacity;
}

void TInterfaceList::SetCapacity(int32_t NewCapacity) {
  TGuard guard(FMutex);
  SetCapacityLocked(NewCapacity);
}

void TInterfaceList::SetCapacityLocked(int32_t NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > MaxListSize) TList::Error(SListCapacityError, NewCapacity);
  if (NewCapacity == FCapacity) return;
  FList = ReallocItems(FList, NewCapacity);
  FCapacity = NewCapacity;
}

int32_t TInterfaceList::Count() const {
  TGuard guard(FMutex);
  return FCount;
}

void TInterfaceList::SetCount(int32_t NewCount) {
  TGuard guard(FMutex);
  if (NewCount < 0 || NewCount > MaxListSize) TList::Error(SListCountError, NewCount);
  if (NewCount > FCapacity) SetCapacityLocked(NewCount);
  if (NewCount > FCount) {
    std::fill(FList + FCount, FList + NewCount, nullptr);
    FCount = NewCount;
  } else {
    while (FCount > NewCount) {
      IInterface* item = FList[--FCount];
      if (item) item->_Release();
    }
  }
}

void TInterfaceList::Lock() {
  FMutex.lock();
  if (FLockDepth++ == 0) FOwner.store(std::this_thread::get_id());
}

void TInterfaceList::Unlock() {
  if (FOwner.load() != std::this_thread::get_id()) throw EListError(SLockNotOwned);
  if (--FLockDepth == 0) FOwner.store(std::thread::id());
  FMutex.unlock();
}

}  // namespace Vesk
