// Quantity.Set: a quantity whose value is an expression and whose uncertainty is propagated to first
// order from the uncertainties of the inputs the script names, each with its partial derivative, the
// terms combined in quadrature. The result unit is fixed when the statement is loaded.
#pragma once

#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk {

struct TUncertaintyRecord {
  TComPtr<IValueProvider> RecValueVP;        // an input quantity
  TComPtr<IValueProvider> RecPartialDiffVP;  // the derivative of the expression for it
};
using TUncertaintyRecordArray = std::vector<TUncertaintyRecord>;

class TQuantitySetProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TQuantitySetProcessItem, TBaseConditionalProcessItem)
  TQuantitySetProcessItem(PPResultCache IdentifierRC, TComPtr<IValueProvider> ExpressionVP,
                          PUnitString ResultUnit);
  ~TQuantitySetProcessItem() override;
  void AddUncertainty(TComPtr<IValueProvider> ValueVP, TComPtr<IValueProvider> PartialDiffVP);

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FIdentifierRC;
  TComPtr<IValueProvider> FExpressionVP;
  PUnitString FResultUnit;
  TUncertaintyRecordArray FUncertaintyRecordArray;
  // Keeps the result unit through a clean-up of the unit register while the statement exists.
  PUsedUnitStringsCallbackRecord FUsedUnitStringCallback = nullptr;
};

}  // namespace Vesk
