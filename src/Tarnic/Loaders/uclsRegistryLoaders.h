// The loader of the registry module, in the namespace of scripts followed by "-registry". The key
// elements keep their statement while their content loads (saved in a backup scope, so that keys nest);
// the value statements and the sub-keys inside bind to the innermost one.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsRegistryProcessItems.h"

namespace Vesk {

class TRegistryProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TRegistryProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TRegistryProcessItemXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TOpenRootKeyAttributes {
    PXmlAttribute Condition, Root, Flags, ReturnIdentifier, OnError;
  };
  struct TOpenSubKeyAttributes {
    PXmlAttribute Condition, ReturnIdentifier, Flags, OnError, SubKeyExpression;
  };
  struct TSetValueAttributes {
    PXmlAttribute Condition, ValueNameExpression, ValueExpression, DataType;
  };
  struct TGetValueAttributes {
    PXmlAttribute Condition, ValueNameExpression, ValueIdentifier, DataType;
  };

  void StartOpenRootKey(TElementContext& Context);
  void StartOpenSubKey(TElementContext& Context);
  void EndOpenKey(TElementContext& Context);
  void StartSetValue(TElementContext& Context);
  void StartGetValue(TElementContext& Context);
  void AddKey(TElementContext& Context, PXmlAttribute Condition,
              const TComPtr<TAbstractOpenKeyProcessItem>& Item);
  TAbstractOpenKeyProcessItem& SuperKey() const;

  TOpenRootKeyAttributes FOpenRootKeyAttributes{};
  TOpenSubKeyAttributes FOpenSubKeyAttributes{};
  TSetValueAttributes FSetValueAttributes{};
  TGetValueAttributes FGetValueAttributes{};
  // The key statement being loaded; null outside key elements.
  TAbstractOpenKeyProcessItem* FAbstractOpenKeyBlockProcessItem = nullptr;
};

}  // namespace Vesk
