/*
 * Relinks records through the pointer at FNextOffset and orders them by FCompareProc. Sort and
 * SortedOptimizedSort handle empty and one-record lists themselves, so every sort path reaches
 * MergeNonEmpty and InternalSort only with non-empty lists. MergeNonEmpty splices two sorted lists
 * and takes the left record on ties, which keeps every sort stable.
 */
#include "Utils/uclsRecordUtils.h"

namespace Vesk {

void* TSingleLinkedListMergeSorter::Merge(void* Head1, void* Head2) const {
  if (Head1 == nullptr) return Head2;
  if (Head2 == nullptr) return Head1;
  return MergeNonEmpty(Head1, Head2);
}

// Both lists must be non-empty: the first pick fixes the head, so the loop can always append to
// tail. Only a strictly greater a yields b, so equal records keep a's first.
void* TSingleLinkedListMergeSorter::MergeNonEmpty(void* a, void* b) const {
  void* head;
  if (FCompareProc(a, b) > 0) {
    head = b;
    b = NextOf(b);
  } else {
    head = a;
    a = NextOf(a);
  }
  void* tail = head;
  while (a != nullptr && b != nullptr) {
    if (FCompareProc(a, b) > 0) {
      SetNext(tail, b);
      tail = b;
      b = NextOf(b);
    } else {
      SetNext(tail, a);
      tail = a;
      a = NextOf(a);
    }
  }
  // The list left over is already sorted and linked, so one link finishes the merge.
  SetNext(tail, a != nullptr ? a : b);
  return head;
}

void* TSingleLinkedListMergeSorter::InternalSort(void* Head) const {
  // The first half keeps ceil(n / 2) records: one pointer steps one record, the other two.
  void* slow = Head;
  void* fast = NextOf(Head);
  while (fast != nullptr) {
    fast = NextOf(fast);
    if (fast == nullptr) break;
    fast = NextOf(fast);
    slow = NextOf(slow);
  }
  void* second = NextOf(slow);
  SetNext(slow, nullptr);
  void* first = Head;
  // Five records split as three and two. A one-record half is already sorted, so recursion only
  // gets two or more, as InternalSort needs.
  if (NextOf(first) != nullptr) first = InternalSort(first);
  if (NextOf(second) != nullptr) second = InternalSort(second);
  return MergeNonEmpty(first, second);
}

void* TSingleLinkedListMergeSorter::Sort(void* Head) const {
  if (Head == nullptr || NextOf(Head) == nullptr) return Head;
  return InternalSort(Head);
}

void* TSingleLinkedListMergeSorter::SortedOptimizedSort(void* Head) const { return OptimizedSort(Head, 0); }

void* TSingleLinkedListMergeSorter::OptimizedSort(void* head, int level) const {
  if (head == nullptr || NextOf(head) == nullptr) return head;
  // Walk the leading ascending run.
  void* last = head;
  void* next = NextOf(last);
  while (next != nullptr && FCompareProc(last, next) <= 0) {
    last = next;
    next = NextOf(next);
  }
  if (next == nullptr) return head;

  if (last != head) {
    // Cut after the run, sort the rest, merge the run in front.
    SetNext(last, nullptr);
    // After five levels of peeled runs the rest goes to plain merge sort, so a list of many short
    // runs does not cost one recursion level per run.
    void* rest = NextOf(next) == nullptr ? next : level <= 4 ? OptimizedSort(next, level + 1) : InternalSort(next);
    return MergeNonEmpty(head, rest);
  }
  if (level >= 5) return InternalSort(head);
  // The first two are out of order: take the second out, sort the others, merge it back in front.
  void* taken = next;
  SetNext(head, NextOf(taken));
  SetNext(taken, nullptr);
  return MergeNonEmpty(taken, OptimizedSort(head, level + 1));
}

void TSingleLinkedListMergeSorter::DeduplicateSorted(void* SortedHead, void*& Duplicates) const {
  Duplicates = nullptr;
  if (SortedHead == nullptr) return;
  void* dupTail = nullptr;
  void* kept = SortedHead;
  void* prev = SortedHead;
  void* current = NextOf(SortedHead);
  while (current != nullptr) {
    void* next = NextOf(current);
    // kept is the last retained record. If c > 0 the throw leaves the list partly relinked, and
    // Duplicates holds what was removed so far.
    int32_t c = FCompareProc(kept, current);
    if (c == 0) {
      SetNext(prev, next);
      SetNext(current, nullptr);
      if (dupTail != nullptr) SetNext(dupTail, current); else Duplicates = current;
      dupTail = current;
    } else if (c < 0) {
      kept = current;
      prev = current;
    } else {
      throw EUtilsInvalidOperation(SInvalidDeduplicate, {ClassName()});
    }
    current = next;
  }
}

bool TSingleLinkedListMergeSorter::TestSort(void* Head, bool CheckUnique) const {
  if (Head == nullptr) return true;
  // Head is reused as the cursor over each adjacent pair.
  for (void* next = NextOf(Head); next != nullptr; Head = next, next = NextOf(next)) {
    int32_t c = FCompareProc(Head, next);
    if (c > 0 || (CheckUnique && c == 0)) return false;
  }
  return true;
}

}  // namespace Vesk
