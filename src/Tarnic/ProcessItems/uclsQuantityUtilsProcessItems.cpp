/*
 * Computes a quantity from an expression and propagates uncertainty to first order. At run time
 * the expression's value is read first. Then, for each input with a nonzero uncertainty, that
 * uncertainty is multiplied by the input's partial derivative, and the terms are combined into the
 * result's uncertainty. The result unit is registered with the unit register for the item's
 * lifetime, and the destructor unregisters it. The target variable is cleared and given the new
 * quantity only after every read has succeeded.
 */
#include "Tarnic/ProcessItems/uclsQuantityUtilsProcessItems.h"

#include <cmath>

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

TQuantitySetProcessItem::TQuantitySetProcessItem(PPResultCache IdentifierRC,
                                                 TComPtr<IValueProvider> ExpressionVP, PUnitString ResultUnit)
    : FIdentifierRC(IdentifierRC), FExpressionVP(std::move(ExpressionVP)), FResultUnit(ResultUnit) {
  // Only an item with a result unit registers a callback. The lambda captures this, which is why
  // the destructor unregisters it.
  if (FResultUnit)
    UnitRegister().RegisterCallback(FUsedUnitStringCallback, [this](TUsedUnitStringsRegister& Registration) {
      Registration.Add(FResultUnit);
    });
}

TQuantitySetProcessItem::~TQuantitySetProcessItem() {
  UnitRegister().UnRegisterCallback(FUsedUnitStringCallback);
}

void TQuantitySetProcessItem::AddUncertainty(TComPtr<IValueProvider> ValueVP,
                                             TComPtr<IValueProvider> PartialDiffVP) {
  FUncertaintyRecordArray.push_back({std::move(ValueVP), std::move(PartialDiffVP)});
}

void TQuantitySetProcessItem::InternalExecute() {
  double Value = 0.0;
  if (const TProviderResult R = FExpressionVP->GetValue(Value); R != sOk)
    RaiseAcquireError(this, SExpression, *FExpressionVP, bxExtended, R);
  // Everything is read before the target changes: a failure leaves the variable as it was.
  double SumOfSquares = 0.0, Single = 0.0;
  int Contributing = 0;
  for (const TUncertaintyRecord& U : FUncertaintyRecordArray) {
    TQuantity Input;
    if (const TProviderResult R = U.RecValueVP->GetValue(Input); R != sOk)
      RaiseAcquireError(this, SValue, *U.RecValueVP, bxQuantity, R);
    // An input with zero uncertainty adds nothing, so its partial derivative is never read; a
    // failing derivative provider goes unnoticed for such an input.
    if (Input.RecUncertainty == 0.0) continue;
    double PartialDiff = 0.0;
    if (const TProviderResult R = U.RecPartialDiffVP->GetValue(PartialDiff); R != sOk)
      RaiseAcquireError(this, SPartialDiff, *U.RecPartialDiffVP, bxExtended, R);
    const double Term = Input.RecUncertainty * PartialDiff;
    // Single keeps the last term and is used only when exactly one term contributed.
    Single = Term;
    SumOfSquares += Term * Term;
    ++Contributing;
  }
  // One term uses fabs instead of the root of its square: for Term = 1e200 the square overflows to
  // infinity, while fabs gives 1e200. Two terms 3 and 4 give sqrt(9 + 16) = 5.
  const double Uncertainty = Contributing == 0   ? 0.0
                             : Contributing == 1 ? std::fabs(Single)
                                                 : std::sqrt(SumOfSquares);
  TResultCache& Target = **FIdentifierRC;
  ClearResultCache(Target);
  Target.RecValue.VQuantity = TQuantity(Value, Uncertainty, FResultUnit);
  Target.RecValue.VType = bxQuantity;
  Target.RecValueStatus = sOk;
}

}  // namespace Vesk
