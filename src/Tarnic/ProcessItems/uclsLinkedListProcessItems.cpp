#include "Tarnic/ProcessItems/uclsLinkedListProcessItems.h"

#include <cstddef>
#include <vector>

#include "Tarnic/uclsRunBudget.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Gives a variable an object value (nil included) with status sOk.
void SetObject(PPResultCache RC, TObject* Object) noexcept {
  TResultCache& C = **RC;
  ClearResultCache(C);
  C.RecValue.VObject = Object;
  C.RecValue.VType = bxObject;
  C.RecValueStatus = sOk;
}

// The object a variable holds; False for no value, another type or an error status.
bool ObjectOf(PPResultCache RC, TObject*& Object) noexcept {
  const TResultCache& C = **RC;
  if (C.RecValueStatus != sOk || C.RecValue.VType != bxObject) return false;
  Object = C.RecValue.VObject;
  return true;
}

// Leaves the variables without value however the statement ends. Each is read through its slot at the
// end: a recursive call in between moves the slot to another cache and back.
class TClearOnExit {
 public:
  explicit TClearOnExit(PPResultCache A, PPResultCache B = nullptr) noexcept : FA(A), FB(B) {}
  ~TClearOnExit() {
    ClearResultCache(**FA);
    if (FB) ClearResultCache(**FB);
  }
  TClearOnExit(const TClearOnExit&) = delete;
  TClearOnExit& operator=(const TClearOnExit&) = delete;

 private:
  PPResultCache FA, FB;
};

// The sorter whose comparison runs now. A comparison may run a script that sorts another list, so
// each sort saves the one it interrupts.
thread_local TValueProviderSingleLinkedListMergeSorter* CurrentSorter = nullptr;

}  // namespace

// ---- the sorter -----------------------------------------------------------------------------------

TValueProviderSingleLinkedListMergeSorter::TValueProviderSingleLinkedListMergeSorter(
    PPResultCache ItemA_RC, PPResultCache ItemB_RC, IValueProvider* IsInOrderVP) noexcept
    : TSingleLinkedListMergeSorter(offsetof(TLinkedListRecord, RecNext), &Compare),
      FItemA_RC(ItemA_RC),
      FItemB_RC(ItemB_RC),
      FIsInOrderVP(IsInOrderVP) {}

bool TValueProviderSingleLinkedListMergeSorter::InOrder(TObject* A, TObject* B) {
  SetObject(FItemA_RC, A);
  SetObject(FItemB_RC, B);
  bool Result = false;
  if (FIsInOrderVP->GetValue(Result) != sOk)
    throw ELinkedList(SErrorAcquiring, {ClassName(), UnicodeString(SInOrder)});
  return Result;
}

int32_t TValueProviderSingleLinkedListMergeSorter::Compare(const void* A, const void* B) {
  // The merge takes the first half's record unless this says it goes after.
  return CurrentSorter->InOrder(static_cast<const TLinkedListRecord*>(A)->RecItem,
                                static_cast<const TLinkedListRecord*>(B)->RecItem)
             ? 0
             : 1;
}

PLinkedListRecord TValueProviderSingleLinkedListMergeSorter::SortChain(PLinkedListRecord Head) {
  struct TRestore {
    TValueProviderSingleLinkedListMergeSorter* Saved = CurrentSorter;
    ~TRestore() { CurrentSorter = Saved; }
  } Restore;
  CurrentSorter = this;
  return static_cast<PLinkedListRecord>(Sort(Head));
}

// ---- LinkedList.MergeSort -------------------------------------------------------------------------

void TLinkedListMergeSortProcessItem::InternalExecute() {
  TObject* Head = nullptr;
  if (!ObjectOf(FHeadRC, Head)) RaiseAcquireError(this, SHead);
  CheckLiveObject(this, Head);
  // Collect the objects; the links are only changed once the sort has succeeded.
  std::vector<TLinkedListRecord> Records;
  {
    TClearOnExit Clear(FNextItemRC);
    for (TObject* Item = Head; Item;) {
      // A list whose links run in a circle never ends: each object is a step of the run's budget.
      ChargeRunStep();
      Records.push_back({Item, nullptr});
      SetObject(FNextItemRC, Item);
      Item = AcquireObject(this, SNext, *FNextVP);
    }
  }
  if (Records.size() < 2) return;
  for (std::size_t K = 0; K + 1 < Records.size(); ++K) Records[K].RecNext = &Records[K + 1];

  TClearOnExit Clear(FItemA_RC, FItemB_RC);
  TValueProviderSingleLinkedListMergeSorter Sorter(FItemA_RC, FItemB_RC, FIsInOrderVP.Get());
  const PLinkedListRecord Sorted = Sorter.SortChain(&Records[0]);
  for (PLinkedListRecord R = Sorted; R; R = R->RecNext) {
    SetObject(FItemA_RC, R->RecItem);
    SetObject(FItemB_RC, R->RecNext ? R->RecNext->RecItem : nullptr);
    FLinkUpStatement->Execute();
  }
  SetObject(FHeadRC, Sorted->RecItem);
}

// ---- LinkedList.Iterate ---------------------------------------------------------------------------

void TLinkedListIterateProcessItem::InternalExecute() {
  TObject* Current = nullptr;
  const TProviderResult R = FHeadVP->GetValue(Current);
  if (R == sNoValue) return;
  if (R != sOk) RaiseAcquireError(this, SHead);
  CheckLiveObject(this, Current);
  TClearOnExit Clear(FRunningItemRC);
  while (Current) {
    // Read through the slot each step: a recursive call in the body moves it to another cache and back.
    SetObject(FRunningItemRC, Current);
    // The next object is taken before the body runs, so that the body may unlink the current one.
    TObject* Next = AcquireObject(this, SNext, *FNextVP);
    if (!RunStep()) break;
    Current = Next;
  }
}

// ---- LinkedList.LinkUp ----------------------------------------------------------------------------

void TLinkedListLinkUpProcessItem::InternalExecute() {
  TObject* Item = AcquireObject(this, SItem, *FItemVP);
  const TResultCache& HeadCache = **FHeadRC;
  if (HeadCache.RecValueStatus == sNoValue) {
    SetObject(FHeadRC, Item);
  } else {
    TObject* Head = nullptr;
    if (!ObjectOf(FHeadRC, Head)) RaiseAcquireError(this, SHead);
    CheckLiveObject(this, Head);
    if (Head) {
      TClearOnExit Clear(FItemRC);
      SetObject(FItemRC, Item);
      FLinkUpStatement->Execute();
    } else {
      SetObject(FHeadRC, Item);
    }
  }
  SetObject(FTailRC, Item);
}

}  // namespace Vesk
