// Sorting of singly linked record lists in place.
//
// Pool records are chained through a next-pointer field of their own. One sorter serves one record
// type: it knows the byte offset of that field and how two records compare. A list is given by its
// first record, ends with a null next-pointer, and is empty when null. Nothing here allocates;
// records are relinked. All sorts are stable and ascending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Platform/Core/Objects.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

// Negative when Data1 sorts before Data2, 0 when equal, positive when after.
using TCompareProc = int32_t (*)(const void* Data1, const void* Data2);

class TSingleLinkedListMergeSorter : public TObject {
  VESK_CLASS(TSingleLinkedListMergeSorter, TObject)

  // NextOffset: byte position of the next-pointer inside a record (offsetof).
  TSingleLinkedListMergeSorter(std::size_t NextOffset, TCompareProc CompareProc) noexcept
      : FNextOffset(NextOffset), FCompareProc(CompareProc) {}

  TCompareProc CompareProc() const noexcept { return FCompareProc; }

  // Merges two sorted lists; on equal records those of Head1 come first. A null list gives the other.
  void* Merge(void* Head1, void* Head2) const;
  // Sorts a list of any length; one pass when it is already sorted, and a list made of a few ascending
  // runs is sorted by peeling the runs off and merging them.
  void* SortedOptimizedSort(void* Head) const;
  // Plain merge sort of a list of any length.
  void* Sort(void* Head) const;
  // Plain merge sort of a list of two or more records.
  void* InternalSort(void* Head) const;
  // Removes from a sorted list every record equal to the one kept before it; the removed records form
  // Duplicates, in list order. Raises EUtilsInvalidOperation on an unsorted list.
  void DeduplicateSorted(void* SortedHead, void*& Duplicates) const;
  // True when the list is in ascending order (with CheckUnique: strictly ascending).
  bool TestSort(void* Head, bool CheckUnique) const;

 protected:
  void* NextOf(const void* record) const noexcept {
    void* next;
    std::memcpy(&next, static_cast<const uint8_t*>(record) + FNextOffset, sizeof next);
    return next;
  }
  void SetNext(void* record, void* next) const noexcept {
    std::memcpy(static_cast<uint8_t*>(record) + FNextOffset, &next, sizeof next);
  }

  std::size_t FNextOffset;
  TCompareProc FCompareProc;

 private:
  void* MergeNonEmpty(void* a, void* b) const;
  void* OptimizedSort(void* head, int level) const;
};

}  // namespace Vesk
