// Singly linked lists of a script's own objects, whose link to the next object is whatever property the
// script chooses: LinkedList.LinkUp appends to a list kept in a head and a tail variable,
// LinkedList.Iterate walks one, LinkedList.MergeSort sorts one stably and relinks it. The module never
// touches the objects: reading the next object, comparing two and linking two are the script's own
// expressions and statements, evaluated against temporary variables that the statements fill.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsRecordUtils.h"

namespace Vesk {

// One object of a list being sorted, in the sorter's working chain.
struct TLinkedListRecord;
using PLinkedListRecord = TLinkedListRecord*;
struct TLinkedListRecord {
  TObject* RecItem;
  PLinkedListRecord RecNext;
};

// Sorts a chain of records with the script's comparison: InOrder(A, B) sets "ItemA" and "ItemB" and asks
// the Boolean expression whether A may stand before B. Records of the first half go first whenever it
// says so, which makes a less-or-equal comparison a stable sort.
class TValueProviderSingleLinkedListMergeSorter : public TSingleLinkedListMergeSorter {
  VESK_CLASS(TValueProviderSingleLinkedListMergeSorter, TSingleLinkedListMergeSorter)
  TValueProviderSingleLinkedListMergeSorter(PPResultCache ItemA_RC, PPResultCache ItemB_RC,
                                            IValueProvider* IsInOrderVP) noexcept;
  bool InOrder(TObject* A, TObject* B);
  PLinkedListRecord SortChain(PLinkedListRecord Head);

 private:
  static int32_t Compare(const void* A, const void* B);
  PPResultCache FItemA_RC, FItemB_RC;
  IValueProvider* FIsInOrderVP;
};

class TLinkedListMergeSortProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TLinkedListMergeSortProcessItem, TBaseConditionalProcessItem)
  TLinkedListMergeSortProcessItem(PPResultCache HeadRC, PPResultCache NextItemRC, PPResultCache ItemA_RC,
                                  PPResultCache ItemB_RC, TComPtr<IValueProvider> NextVP,
                                  TComPtr<IValueProvider> IsInOrderVP, TComPtr<IProcessItem> LinkUpStatement)
      : FHeadRC(HeadRC),
        FNextItemRC(NextItemRC),
        FItemA_RC(ItemA_RC),
        FItemB_RC(ItemB_RC),
        FNextVP(std::move(NextVP)),
        FIsInOrderVP(std::move(IsInOrderVP)),
        FLinkUpStatement(std::move(LinkUpStatement)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FHeadRC, FNextItemRC, FItemA_RC, FItemB_RC;
  TComPtr<IValueProvider> FNextVP, FIsInOrderVP;
  TComPtr<IProcessItem> FLinkUpStatement;
};

class TLinkedListIterateProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TLinkedListIterateProcessItem, TAbstractLoopProcessItem)
  TLinkedListIterateProcessItem(IProcessFlowControl* ProcessFlowControl, PPResultCache RunningItemRC,
                                TComPtr<IValueProvider> NextVP, TComPtr<IValueProvider> HeadVP)
      : TAbstractLoopProcessItem(ProcessFlowControl),
        FRunningItemRC(RunningItemRC),
        FNextVP(std::move(NextVP)),
        FHeadVP(std::move(HeadVP)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FRunningItemRC;
  TComPtr<IValueProvider> FNextVP, FHeadVP;
};

class TLinkedListLinkUpProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TLinkedListLinkUpProcessItem, TBaseConditionalProcessItem)
  TLinkedListLinkUpProcessItem(PPResultCache HeadRC, PPResultCache TailRC, PPResultCache ItemRC,
                               TComPtr<IValueProvider> ItemVP, TComPtr<IProcessItem> LinkUpStatement)
      : FHeadRC(HeadRC),
        FTailRC(TailRC),
        FItemRC(ItemRC),
        FItemVP(std::move(ItemVP)),
        FLinkUpStatement(std::move(LinkUpStatement)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FHeadRC, FTailRC, FItemRC;
  TComPtr<IValueProvider> FItemVP;
  TComPtr<IProcessItem> FLinkUpStatement;
};

}  // namespace Vesk
