// The loader of the state-machine statements. Every state is settled while loading: names resolve to
// the item lists of their bodies, and each named state must be implemented by a State element.
//
// One manager per StateHandler element being read holds the handler's states; managers chain to the
// one of the enclosing handler, so that Handler attributes can name an outer handler. The loader's
// current manager is saved in a backup scope whose release frees the manager the element made.
#pragma once

#include <cstdint>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsStateManagementProcessItems.h"
#include "Utils/uclsHashUtils.h"

namespace Vesk {

struct TStateRegisterDataRecord {
  UnicodeString RecKey;
  TStateExecuteList* RecExecuteList = nullptr;  // owned by the handler's lists
  bool RecIsImplemented = false;
};

// The states of one handler by name; ASCII letters compare without regard to case.
class TStateRegister : public TAbstractHashIndex {
  VESK_CLASS(TStateRegister, TAbstractHashIndex)
  TStateRegister();
  // The record of Name, made (empty) when absent.
  TStateRegisterDataRecord& FindOrAdd(const UnicodeString& Name);
  // The first registered name that is not implemented, in the register's order; null when none.
  const TStateRegisterDataRecord* FirstNotImplemented();

 protected:
  bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) override;
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override;
  uint32_t DetermineHashValue(const void* Data) override;
  uint32_t DetermineParameterHashValue(const void* Parameter) override;
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;
};

class TStateHandlerManager : public TObject {
  VESK_CLASS(TStateHandlerManager, TObject)
  TStateHandlerManager(TStateHandlerManager* Parent, const UnicodeString& Name,
                       TStateHandlerProcessItem* ProcessItem, const UnicodeString& InitialStateName);
  // The manager of the innermost handler (this one or an enclosing one) named Name.
  TStateHandlerManager* GetHandlerManager(const UnicodeString& Name);
  // Raises for the first registered state that no State element implements.
  void CheckStateImplementations();

  TStateHandlerManager* Parent() const noexcept { return FParent; }
  TStateHandlerProcessItem* ProcessItem() const noexcept { return FProcessItem; }
  TStateRegister& StateRegister() noexcept { return FStateRegister; }
  void StateImplemented() noexcept { ++FImplementedStateCount; }

 private:
  TStateHandlerManager* FParent;
  UnicodeString FName;
  TStateHandlerProcessItem* FProcessItem;  // not counted: the block holds the item
  TStateRegister FStateRegister;
  uint32_t FImplementedStateCount = 0;
};

class TStateHandlerXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TStateHandlerXMLLoader, TAbstractProcessItemXMLLoader)
  TStateHandlerXMLLoader() = default;
  ~TStateHandlerXMLLoader() override;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct {
    PXmlAttribute Condition = nullptr, Name = nullptr, InitialState = nullptr;
  } FStateHandlerAttributes;
  struct {
    PXmlAttribute Condition = nullptr, Handler = nullptr;
  } FHandleStatesAttributes;
  struct {
    PXmlAttribute Name = nullptr;
  } FStateAttributes;
  struct {
    PXmlAttribute Condition = nullptr, Handler = nullptr, Name = nullptr;
  } FSetStateAttributes;

  void StartStateHandler(TElementContext& Context);
  void EndStateHandler(TElementContext& Context);
  void StartHandleStates(TElementContext& Context);
  void EndHandleStates(TElementContext& Context);
  void StartState(TElementContext& Context);
  void EndState(TElementContext& Context);
  void StartSetState(TElementContext& Context);
  // The release step of a StateHandler's backup scope: frees the manager the element made.
  void FreeStateHandlerManager();
  // The handler a HandleStates or SetState addresses: the innermost one, or the one its Handler names.
  TStateHandlerManager* AddressedManager(TElementContext& Context, PXmlAttribute Handler,
                                         const char16_t* ElementName);

  TStateHandlerManager* FStateHandlerManager = nullptr;
  TStateHandlerManager* FHandleStatesStateHandlerManager = nullptr;
};

}  // namespace Vesk
