// The statements of a script's state machine: StateHandler runs its body with a current state,
// HandleStates runs the current state's body once, SetState picks the state the next HandleStates runs.
//
// States are settled at load time: a state is one item list, and the current state is an anonymous
// variable of the block that holds that list as an object value while the handler runs. The lists of a
// handler are owned by one shared list: first the StateHandler's, then that of its HandleStates, which
// takes them over when it is loaded; SetState only points at its list.
//
// Everything here runs on the worker thread of a run; nothing is locked.
#pragma once

#include <memory>
#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

// The body of one state. A state named before its State element is loaded gets its flow control there.
class TStateExecuteList : public TOwnedProcessItemList {
  VESK_CLASS(TStateExecuteList, TOwnedProcessItemList)
  using TOwnedProcessItemList::TOwnedProcessItemList;
  void SetParentFlowControl(IProcessFlowControl* FlowControl) noexcept { FProcessFlowControl = FlowControl; }
};

// The state lists of one handler, kept alive by whichever item owns them.
using TStateExecuteLists = std::vector<TComPtr<TStateExecuteList>>;
using PStateExecuteLists = std::shared_ptr<TStateExecuteLists>;

class TStateHandlerProcessItem : public TBaseConditionalBlockProcessItem {
  VESK_CLASS(TStateHandlerProcessItem, TBaseConditionalBlockProcessItem)
  TStateHandlerProcessItem(IProcessFlowControl* ProcessFlowControl, PPResultCache StateExecuteListRC);

  // A new state list on FlowControl, owned with the others of this handler.
  TStateExecuteList* NewExecuteList(IProcessFlowControl* FlowControl);
  TStateExecuteList* InitialStateExecuteList() const noexcept { return FInitialStateExecuteList; }
  // Hands the state lists to the HandleStates item; later lists still join them.
  PStateExecuteLists TransferItemOwnership();
  bool OwnershipTransfered() const noexcept { return FOwnershipTransfered; }
  PPResultCache StateExecuteListRC() const noexcept { return FStateExecuteListRC; }

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FStateExecuteListRC;
  PStateExecuteLists FProcessItemList = std::make_shared<TStateExecuteLists>();
  TStateExecuteList* FInitialStateExecuteList;
  bool FOwnershipTransfered = false;
};

class THandleStatesProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(THandleStatesProcessItem, TBaseConditionalProcessItem)
  THandleStatesProcessItem(PStateExecuteLists ProcessItemList, PPResultCache StateExecuteListRC)
      : FStateExecuteListRC(StateExecuteListRC), FProcessItemList(std::move(ProcessItemList)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FStateExecuteListRC;
  PStateExecuteLists FProcessItemList;
};

class TSetStateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TSetStateProcessItem, TBaseConditionalProcessItem)
  TSetStateProcessItem(PPResultCache StateExecuteListRC, TStateExecuteList* ExecuteList) noexcept
      : FStateExecuteListRC(StateExecuteListRC), FExecuteList(ExecuteList) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FStateExecuteListRC;
  TStateExecuteList* FExecuteList;  // owned by the handler's lists
};

}  // namespace Vesk
