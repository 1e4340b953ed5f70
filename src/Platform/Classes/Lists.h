// Pointer lists, object lists, stacks and queues, and the interface list.
//
// Indexes, counts and capacities may come straight from scripts: every one is checked before memory
// is touched, and a bad one raises EListError with the runtime's texts (ClassesConsts.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Interfaces.h"

namespace Vesk {

// The most items a list holds. It keeps the item block of a list that a script sizes at will below
// 1 GiB; a larger count or capacity is a list error, not an allocation.
inline constexpr int32_t MaxListSize = INT32_MAX / 16;

enum TListNotification : uint8_t { lnAdded, lnExtracted, lnDeleted };

// Search direction of IndexOfItem, ExtractItem and RemoveItem. Any value other than FromBeginning
// searches from the last item.
enum TDirection : uint8_t { FromBeginning, FromEnd };

// How Assign combines a list with a source. Values beyond laDestUnique change nothing.
enum TListAssignOp : uint8_t { laCopy, laAnd, laOr, laXor, laSrcUnique, laDestUnique };

// Orders two items: negative, zero or positive as Item1 sorts before, with or after Item2.
using TListSortCompare = int (*)(void* Item1, void* Item2);

class TList;

// What a list does with every non-null item that enters or leaves it, after the list has changed, and
// with every item still in it when it is destroyed (lnDeleted). A plain function that the base owns, not
// a virtual, the way the record pools finalise: C++ reaches no override from a base destructor, so with
// a virtual every subclass would have to remember to clear itself in its own destructor. Proc may read
// List (its base part) and Context only: Context must outlive the list, never a member of a subclass,
// which is already gone when the base destructor tells. A null Proc is told nothing.
struct TListNotifier {
  void (*Proc)(void* Context, const TList& List, void* Ptr, TListNotification Action) = nullptr;
  void* Context = nullptr;

  bool operator==(const TListNotifier&) const = default;
};

// A list of untyped pointers. It does not own what they point to. An item that was a live object when
// stored keeps that object's serial, so that once the object is freed the item reads as freed
// (TObjectReference::Stale), also after a new object took its address, and an owning list never frees
// the newcomer. Any other value (a number kept as a pointer) reads back as stored.
class TList : public TObject {
  VESK_CLASS(TList, TObject)
  TList() noexcept = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() override;

  int32_t Add(void* Item);
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  // Removes all items and releases the capacity.
  virtual void Clear();
  void Exchange(int32_t Index1, int32_t Index2);
  // Nothing happens when both indexes are equal (not even a range check).
  void Move(int32_t CurIndex, int32_t NewIndex);
  // Grows the capacity when the list is full.
  TList* Expand();

  int32_t IndexOf(void* Item) const noexcept { return IndexOfItem(Item, FromBeginning); }
  int32_t IndexOfItem(void* Item, TDirection Direction) const noexcept;
  // Deletes an occurrence of Item; the index it had, or -1.
  int32_t Remove(void* Item) { return RemoveItem(Item, FromBeginning); }
  int32_t RemoveItem(void* Item, TDirection Direction);
  // Takes an occurrence of Item out without deleting it; Item, or null when it does not occur.
  void* Extract(void* Item) { return ExtractItem(Item, FromBeginning); }
  void* ExtractItem(void* Item, TDirection Direction);

  void* First() const { return Get(0); }
  void* Last() const { return Get(FCount - 1); }
  void* Get(int32_t Index) const;
  void Put(int32_t Index, void* Item);
  void* Items(int32_t Index) const { return Get(Index); }
  void SetItems(int32_t Index, void* Item) { Put(Index, Item); }

  // Removes every null item, keeping the order of the others.
  void Pack();
  // A stable sort. Compare may raise; the list is then left as it was.
  void Sort(TListSortCompare Compare);

  // Combines this list with a source list. With ListB, this list first becomes a copy of ListA and
  // ListB is the source; otherwise ListA is the source. Both lists are read as they were when the
  // call began, so either may be this list itself.
  void Assign(TList* ListA, TListAssignOp AOperator = laCopy, TList* ListB = nullptr);

  int32_t Capacity() const noexcept { return FCapacity; }
  void SetCapacity(int32_t NewCapacity);
  int32_t Count() const noexcept { return FCount; }
  // A larger count appends null items, a smaller one deletes items from the end.
  void SetCount(int32_t NewCount);

  [[noreturn]] static void Error(const char16_t* Msg, int32_t Data);

 protected:
  explicit TList(TListNotifier ANotifier) noexcept : FNotifier(ANotifier) {}
  virtual void Grow();
  const TListNotifier& Notifier() const noexcept { return FNotifier; }
  void SetNotifier(TListNotifier ANotifier) noexcept { FNotifier = ANotifier; }

 private:
  struct TItem {
    void* FPtr;
    uint32_t FSerial;

    static TItem Of(void* P) noexcept { return {P, P ? TObject::SerialOfLive(P) : 0}; }
    void* Read() const noexcept {
      if (FSerial == 0 || TObject::SerialOfLive(FPtr) == FSerial) return FPtr;
      return TObjectReference::Stale(static_cast<TObject*>(FPtr));
    }
    // Whether the item reads as P, without a registry lookup for the items that cannot.
    bool Is(void* P) const noexcept {
      return (reinterpret_cast<uintptr_t>(FPtr) | 1) == (reinterpret_cast<uintptr_t>(P) | 1) && Read() == P;
    }
  };

  void Notify(void* Ptr, TListNotification Action) {
    if (FNotifier.Proc != nullptr) FNotifier.Proc(FNotifier.Context, *this, Ptr, Action);
  }
  void CopyFrom(const TItem* Items, int32_t Count);
  static std::vector<TItem> ItemsOf(const TList& List) { return {List.FList, List.FList + List.FCount}; }

  TListNotifier FNotifier;
  TItem* FList = nullptr;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

// A list of objects that frees them while it owns them (OwnsObjects, True by default): on Delete,
// Remove, Clear, a smaller Count, a replacement through Items, and its own destruction. Extract
// takes an object out without freeing it. Only live objects are ever freed, and only once, whatever
// pointers were put into the list; a list never frees itself, nor a list whose freeing of an object led
// back to it (owning lists that hold each other).
class TObjectList : public TList {
  VESK_CLASS(TObjectList, TList)
  TObjectList() noexcept : TList(Owning()) {}
  explicit TObjectList(bool AOwnsObjects) noexcept : TList(AOwnsObjects ? Owning() : TListNotifier{}) {}

  int32_t Add(TObject* AObject) { return TList::Add(AObject); }
  void Insert(int32_t Index, TObject* AObject) { TList::Insert(Index, AObject); }
  int32_t IndexOf(TObject* AObject) const noexcept { return TList::IndexOf(AObject); }
  int32_t IndexOfItem(TObject* AObject, TDirection ADirection) const noexcept {
    return TList::IndexOfItem(AObject, ADirection);
  }
  int32_t Remove(TObject* AObject) { return TList::Remove(AObject); }
  int32_t RemoveItem(TObject* AObject, TDirection ADirection) { return TList::RemoveItem(AObject, ADirection); }
  TObject* Extract(TObject* Item) { return static_cast<TObject*>(TList::Extract(Item)); }
  TObject* ExtractItem(TObject* Item, TDirection Direction) {
    return static_cast<TObject*>(TList::ExtractItem(Item, Direction));
  }
  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
  TObject* Items(int32_t Index) const { return static_cast<TObject*>(Get(Index)); }
  void SetItems(int32_t Index, TObject* AObject) { Put(Index, AObject); }

  // The first index from AStartAt on whose object is of class AClass (AExact) or descends from it;
  // -1 when none. Null items and pointers that are no live object are skipped; a null AClass finds
  // nothing; a negative AStartAt is an index error.
  int32_t FindInstanceOf(TClass AClass, bool AExact = true, int32_t AStartAt = 0) const;

  // Owning is the list's notifier: it frees what leaves, also what is left when the list is destroyed.
  bool OwnsObjects() const noexcept { return Notifier() == Owning(); }
  // Only the flag and the owner's marks of the objects in the list change (TObject::MarkOwnedByObject).
  void SetOwnsObjects(bool Value) noexcept;

 private:
  static TListNotifier Owning() noexcept;
};

// The common part of stacks and queues: an inner list whose last item is the next one to leave.
// TOrderedList itself has no push order; its Push raises the abstract-method error.
class TOrderedList : public TObject {
  VESK_CLASS(TOrderedList, TObject)
  TOrderedList() noexcept = default;
  TOrderedList(const TOrderedList&) = delete;
  TOrderedList& operator=(const TOrderedList&) = delete;

  int32_t Count() const noexcept { return FList.Count(); }
  bool AtLeast(int32_t ACount) const noexcept { return FList.Count() >= ACount; }
  // Returns AItem.
  void* Push(void* AItem);
  // Raise "List index out of bounds (-1)" when the list is empty.
  void* Pop() { return PopItem(); }
  void* Peek() const { return PeekItem(); }

 protected:
  virtual void PushItem(void* AItem);
  virtual void* PopItem();
  virtual void* PeekItem() const;
  TList& List() noexcept { return FList; }
  const TList& List() const noexcept { return FList; }

 private:
  TList FList;
};

// Pushes on top, pops the most recent item.
class TStack : public TOrderedList {
  VESK_CLASS(TStack, TOrderedList)

 protected:
  void PushItem(void* AItem) override;
};

// Pushes at the tail, pops the oldest item.
class TQueue : public TOrderedList {
  VESK_CLASS(TQueue, TOrderedList)

 protected:
  void PushItem(void* AItem) override;
};

class TObjectStack : public TStack {
  VESK_CLASS(TObjectStack, TStack)
  TObject* Push(TObject* AObject) { return static_cast<TObject*>(TOrderedList::Push(AObject)); }
  TObject* Pop() { return static_cast<TObject*>(TOrderedList::Pop()); }
  TObject* Peek() const { return static_cast<TObject*>(TOrderedList::Peek()); }
};

class TObjectQueue : public TQueue {
  VESK_CLASS(TObjectQueue, TQueue)
  TObject* Push(TObject* AObject) { return static_cast<TObject*>(TOrderedList::Push(AObject)); }
  TObject* Pop() { return static_cast<TObject*>(TOrderedList::Pop()); }
  TObject* Peek() const { return static_cast<TObject*>(TOrderedList::Peek()); }
};

// A list of counted interface references with a re-entrant lock of its own. Storing an item takes a
// reference; every way out of the list (Delete, Remove, replacement, a smaller Count, Clear,
// destruction) releases it. Every member holds the lock for its duration; Lock and Unlock hold it
// across several members.
class TInterfaceList : public TObject {
  VESK_CLASS(TInterfaceList, TObject)
  TInterfaceList() noexcept = default;
  TInterfaceList(const TInterfaceList&) = delete;
  TInterfaceList& operator=(const TInterfaceList&) = delete;
  ~TInterfaceList() override;

  int32_t Add(IInterface* Item);
  void Insert(int32_t Index, IInterface* Item);
  void Delete(int32_t Index);
  void Clear();
  void Exchange(int32_t Index1, int32_t Index2);
  // Grows the capacity when the list is full.
  TInterfaceList* Expand();
  int32_t IndexOf(IInterface* Item) const;
  // Removes the first item holding the same reference; the index it had, or -1.
  int32_t Remove(IInterface* Item);

  TComPtr<IInterface> First() const { return Get(0); }
  TComPtr<IInterface> Last() const;
  TComPtr<IInterface> Get(int32_t Index) const;
  void Put(int32_t Index, IInterface* Item);
  TComPtr<IInterface> Items(int32_t Index) const { return Get(Index); }
  void SetItems(int32_t Index, IInterface* Item) { Put(Index, Item); }

  int32_t Capacity() const;
  void SetCapacity(int32_t NewCapacity);
  int32_t Count() const;
  // A larger count appends null items; a smaller one releases and drops the items at the end.
  void SetCount(int32_t NewCount);

  void Lock();
  // Raises EListError when the calling thread does not hold the lock through Lock.
  void Unlock();

 private:
  using TGuard = std::lock_guard<std::recursive_mutex>;
  void SetCapacityLocked(int32_t NewCapacity);

  IInterface** FList = nullptr;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  mutable std::recursive_mutex FMutex;
  // Who holds the lock through Lock, and how often; guarded by FMutex.
  std::atomic<std::thread::id> FOwner{};
  int32_t FLockDepth = 0;
};

}  // namespace Vesk
