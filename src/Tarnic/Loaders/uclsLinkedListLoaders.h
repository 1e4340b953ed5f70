// The loaders of the linked-list statements. The temporary variables the statements fill ("Item",
// "ItemA", "ItemB", the running item) are declared in private scopes, so that they are visible only
// inside the attributes (and, for Iterate, the body) that use them.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsLinkedListProcessItems.h"

namespace Vesk {

class TLinkedListMergeSortProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TLinkedListMergeSortProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  struct {
    PXmlAttribute Condition = nullptr, ItemType = nullptr, Head = nullptr, Next = nullptr,
                  IsInOrder = nullptr, LinkUp = nullptr;
  } FAttributes;
};

class TLinkedListIterateProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TLinkedListIterateProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  struct {
    PXmlAttribute Condition = nullptr, Head = nullptr, ItemType = nullptr, RunningItem = nullptr,
                  Next = nullptr;
  } FAttributes;
};

class TLinkedListLinkUpProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TLinkedListLinkUpProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  struct {
    PXmlAttribute Condition = nullptr, Head = nullptr, Tail = nullptr, Item = nullptr,
                  TailLinkStatement = nullptr;
  } FAttributes;
};

}  // namespace Vesk
