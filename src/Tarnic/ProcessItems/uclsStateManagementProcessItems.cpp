#include "Tarnic/ProcessItems/uclsStateManagementProcessItems.h"

namespace Vesk {

TStateHandlerProcessItem::TStateHandlerProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                   PPResultCache StateExecuteListRC)
    : TBaseConditionalBlockProcessItem(ProcessFlowControl),
      FStateExecuteListRC(StateExecuteListRC),
      FInitialStateExecuteList(NewExecuteList(nullptr)) {}

TStateExecuteList* TStateHandlerProcessItem::NewExecuteList(IProcessFlowControl* FlowControl) {
  FProcessItemList->push_back(New<TStateExecuteList>(FlowControl));
  return FProcessItemList->back().Get();
}

PStateExecuteLists TStateHandlerProcessItem::TransferItemOwnership() {
  FOwnershipTransfered = true;
  return FProcessItemList;
}

void TStateHandlerProcessItem::InternalExecute() {
  TResultCache& Current = **FStateExecuteListRC;
  ClearResultCache(Current);
  Current.RecValue.VType = bxObject;
  Current.RecValue.VObject = FInitialStateExecuteList;
  Current.RecValueStatus = sOk;
  struct TClear {
    PPResultCache RC;
    // Read through the slot again: a recursive call in the body moves it to another cache and back.
    ~TClear() { ClearResultCache(**RC); }
  } Clear{FStateExecuteListRC};
  FInnerProcessItems->ExecuteItems();
}

void THandleStatesProcessItem::InternalExecute() {
  const TResultCache& Current = **FStateExecuteListRC;
  // After its handler ended the variable holds nothing, and there is no state to run.
  if (Current.RecValueStatus != sOk || Current.RecValue.VType != bxObject || !Current.RecValue.VObject)
    return;
  static_cast<TStateExecuteList*>(Current.RecValue.VObject.Get())->ExecuteItems();
}

void TSetStateProcessItem::InternalExecute() {
  TResultCache& Current = **FStateExecuteListRC;
  // Outside its handler's run the variable holds nothing to change.
  if (Current.RecValueStatus != sOk || Current.RecValue.VType != bxObject) return;
  Current.RecValue.VObject = FExecuteList;
}

}  // namespace Vesk
