/*
 * Adds the Quantity.Set statement and its Uncertainty children to the grammar and turns each
 * element into a statement when it starts. A Quantity.Set start builds one set statement, adds it
 * to the current block and keeps a pointer to it. Each Uncertainty start that follows inside it
 * adds a value and partial-difference pair to that same statement.
 */
#include "Tarnic/Loaders/uclsQuantityUtilsLoaders.h"

#include "IdentReg/uclsIdentifierRegister.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

void TQuantityUtilsXmlLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  auto& Q = FQuantitySetAttributes;
  TXmlAttributeList L =
      Attributes(H, std::pair{u"Condition", &Q.Condition}, std::pair{u"Identifier", &Q.Identifier},
                 std::pair{u"Expression", &Q.Expression}, std::pair{u"Unit", &Q.Unit});
  // Inner and InnerExit start null and are filled in by this first transition, so the Uncertainty
  // transition below can begin at Inner.
  PXMLState To = Sub.RecExit, Inner = nullptr, InnerExit = nullptr;
  H.ElementTransition(NsQuantityUtils, u"Quantity.Set"_us, L, Sub.RecEntry, To, Inner, InnerExit,
                      TElementEvent::Of<&TQuantityUtilsXmlLoader::StartQuantitySet>(this), {},
                      {opSingleIntermediate}, nullptr);
  auto& U = FUncertaintyAttributes;
  L = Attributes(H, std::pair{u"Value", &U.Value}, std::pair{u"PartialDiff", &U.PartialDiff});
  // The Uncertainty transition starts and ends at Inner, so Uncertainty elements can repeat inside
  // one Quantity.Set.
  PXMLState Back = Inner, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsQuantityUtils, u"Uncertainty"_us, L, Inner, Back, Entry, Exit,
                      TElementEvent::Of<&TQuantityUtilsXmlLoader::StartUncertainty>(this), {},
                      {opSingleIntermediate}, nullptr);
}

void TQuantityUtilsXmlLoader::StartQuantitySet(TElementContext& C) {
  const auto& A = FQuantitySetAttributes;
  PRegistrationBaseRecord DataType = nullptr;
  PPResultCache Target = GetLocalFromAttribute(C, A.Identifier, DataType, RequiredAttribute);
  PUnitString TypeUnit = nullptr;
  // Only a local of quantity type is accepted; TypeUnit receives that type's own unit, or stays
  // null if the type has none.
  if (FProcessBlockControl->GetIdentifierRegister()->GetVType(DataType, TypeUnit) != bxQuantity)
    throw EXmlLoader(UnicodeString(SMismatchingTypeOfLocal));
  auto Expression = GetValueProviderFromAttribute(C, A.Expression, bxExtended, RequiredAttribute);
  TUnitString Unit;
  // The Unit attribute is required only when the local's type has no unit. If both are present,
  // they must be compatible, and the type's unit is the one used.
  const bool HasUnit = GetConstExpressionValueFromAttribute(
                           C, A.Unit, Unit, TypeUnit ? OptionalAttribute : RequiredAttribute) == arOk;
  if (TypeUnit && HasUnit) CheckCompatibleUnits(Unit.RecValue, TypeUnit);
  auto Item =
      New<TQuantitySetProcessItem>(Target, std::move(Expression), TypeUnit ? TypeUnit : Unit.RecValue);
  // Kept so that StartUncertainty can reach this statement while its children are read.
  FQuantitySetProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
}

void TQuantityUtilsXmlLoader::StartUncertainty(TElementContext& C) {
  const auto& A = FUncertaintyAttributes;
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxQuantity, RequiredAttribute);
  auto PartialDiff = GetValueProviderFromAttribute(C, A.PartialDiff, bxExtended, RequiredAttribute);
  // Relies on the enclosing Quantity.Set start having set FQuantitySetProcessItem; the grammar
  // reaches Uncertainty only from the Quantity.Set intermediate state.
  FQuantitySetProcessItem->AddUncertainty(std::move(Value), std::move(PartialDiff));
}

}  // namespace Vesk
