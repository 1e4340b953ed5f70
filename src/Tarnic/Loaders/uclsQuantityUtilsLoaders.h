// The loader of Quantity.Set and its Uncertainty children.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsQuantityUtilsProcessItems.h"

namespace Vesk {

class TQuantityUtilsXmlLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TQuantityUtilsXmlLoader, TAbstractProcessItemXMLLoader)
  TQuantityUtilsXmlLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void StartQuantitySet(TElementContext& Context);
  void StartUncertainty(TElementContext& Context);

  struct {
    PXmlAttribute Condition = nullptr, Identifier = nullptr, Expression = nullptr, Unit = nullptr;
  } FQuantitySetAttributes;
  struct {
    PXmlAttribute Value = nullptr, PartialDiff = nullptr;
  } FUncertaintyAttributes;
  // The item whose Uncertainty children are being read; the block holds it. Uncertainty elements hold
  // no statements, so no other Quantity.Set can start before they are all read.
  TQuantitySetProcessItem* FQuantitySetProcessItem = nullptr;
};

}  // namespace Vesk
