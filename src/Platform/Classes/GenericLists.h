// The generic list of the runtime library over a value type: one growable array with a count, items
// compared with the type's own equality. Every index and count is checked before the array is
// touched; a bad one raises EArgumentOutOfRangeException "Argument out of range" and changes nothing.
// A list holds at most MaxListSize items, as the pointer lists do, so that a count a script chooses
// never becomes an allocation of many gigabytes: past it the list raises its capacity error.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Lists.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

template <class T>
class TGenericList : public TObject {
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // A larger count appends zeros, a smaller one drops items from the end.
  void SetCount(int32_t Value) {
    if (Value < 0) RaiseRange();
    if (Value > MaxListSize) RaiseCapacity(Value);
    Reserved([&] { FItems.resize(static_cast<std::size_t>(Value)); });
  }
  T Items(int32_t Index) const { return FItems[Checked(Index, Count())]; }
  void SetItems(int32_t Index, T Value) { FItems[Checked(Index, Count())] = Value; }

  int32_t Add(T Value) {
    if (Count() == MaxListSize) RaiseCapacity(Count() + 1);
    Reserved([&] { FItems.push_back(Value); });
    return Count() - 1;
  }
  // Index from 0 to Count.
  void Insert(int32_t Index, T Value) {
    if (Count() == MaxListSize) RaiseCapacity(Count() + 1);
    const std::size_t At = Checked(Index, Count() + 1);
    Reserved([&] { FItems.insert(FItems.begin() + At, Value); });
  }
  int32_t IndexOf(T Value) const noexcept {
    for (std::size_t K = 0; K < FItems.size(); ++K)
      if (FItems[K] == Value) return static_cast<int32_t>(K);
    return -1;
  }
  // The index the first equal item had, or -1.
  int32_t Remove(T Value) {
    const int32_t K = IndexOf(Value);
    if (K >= 0) FItems.erase(FItems.begin() + K);
    return K;
  }
  // The first equal item, removed; zero when there is none.
  T Extract(T Value) {
    const int32_t K = IndexOf(Value);
    if (K < 0) return T{};
    const T Found = FItems[static_cast<std::size_t>(K)];
    FItems.erase(FItems.begin() + K);
    return Found;
  }
  void Delete(int32_t Index) { FItems.erase(FItems.begin() + Checked(Index, Count())); }
  void DeleteRange(int32_t AIndex, int32_t ACount) {
    // In 64 bits, so that a sum past the Integer range is an error and not a wrap.
    if (AIndex < 0 || ACount < 0 || int64_t(AIndex) + ACount > Count()) RaiseRange();
    FItems.erase(FItems.begin() + AIndex, FItems.begin() + AIndex + ACount);
  }
  void Exchange(int32_t Index1, int32_t Index2) {
    const std::size_t A = Checked(Index1, Count()), B = Checked(Index2, Count());
    std::swap(FItems[A], FItems[B]);
  }
  // Equal indexes do nothing, even outside the list.
  void Move(int32_t CurIndex, int32_t NewIndex) {
    if (CurIndex == NewIndex) return;
    const std::size_t From = Checked(CurIndex, Count()), To = Checked(NewIndex, Count());
    const T Item = FItems[From];
    FItems.erase(FItems.begin() + From);
    FItems.insert(FItems.begin() + To, Item);
  }
  T First() const { return Items(0); }
  T Last() const { return Items(Count() - 1); }
  // Releases the storage too.
  void Clear() noexcept { std::vector<T>().swap(FItems); }

 private:
  [[noreturn]] static void RaiseRange() { throw EArgumentOutOfRangeException(ClassesConsts::SArgumentOutOfRange); }
  [[noreturn]] static void RaiseCapacity(int32_t Capacity) {
    TList::Error(ClassesConsts::SListCapacityError, Capacity);
  }
  // Index as an array position when it lies from 0 to Limit - 1.
  static std::size_t Checked(int32_t Index, int32_t Limit) {
    if (Index < 0 || Index >= Limit) RaiseRange();
    return static_cast<std::size_t>(Index);
  }
  template <class F>
  static void Reserved(F&& Grow) {
    try {
      Grow();
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(SysConst::SOutOfMemory);
    }
  }

  std::vector<T> FItems;
};

}  // namespace Vesk
