// The loaders of "DecimalQuantity.Format" (Group with Match elements and a Block, then an optional
// Otherwise) and "DecimalQuantity.Parse" (with the Unit elements it accepts).
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsSimpleProcessItemXMLLoaders.h"
#include "Tarnic/ProcessItems/uclsDecimalQuantityProcessItems.h"

namespace Vesk {

// Loads DecimalQuantity.Format; InitializeStates binds the private handlers below as element
// events.
class TDecimalQuantityFormatXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TDecimalQuantityFormatXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void StartFormat(TElementContext& Context);
  void EndFormat(TElementContext& Context);
  void StartGroup(TElementContext& Context);
  void EndGroup(TElementContext& Context);
  void StartMatch(TElementContext& Context);
  void StartOtherwise(TElementContext& Context);
  void EndOtherwise(TElementContext& Context);

  // Attribute handles filled by InitializeStates and read by the handlers, one group of fields per
  // element.
  struct {
    PXmlAttribute Condition, Expression;
  } FDecimalQuantityFormatAttributes{};
  struct {
    PXmlAttribute MatchedUnit, ScaledValue, ScaledUncertaintyValue, SignificantDigits;
  } FGroupAttributes{};
  struct {
    PXmlAttribute _Unit, UnitOverride, ScaledValueMin, ScaledValueMax, MatchExpanded, Statement;
  } FMatchAttributes{};
  // The element being read; a nested Format saves and restores it.
  struct TStackRecord {
    // Set by StartFormat to the item being built.
    TDecimalQuantityFormatProcessItem* RecProcessItem;
    // Set by StartGroup; StartMatch attaches each match to it.
    PDecimalQuantityFormatGroupRecord RecCurrentGroup;
  } FStackTop{};
};

// Loads DecimalQuantity.Parse together with the Unit elements inside it.
class TDecimalQuantityParseXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TDecimalQuantityParseXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void StartParse(TElementContext& Context);
  void EndParse(TElementContext& Context);
  void StartUnit(TElementContext& Context);

  struct {
    PXmlAttribute Condition, Expression, ThousandSeparator, Result, Succeeded;
  } FDecimalQuantityParseAttributes{};
  struct {
    PXmlAttribute Identifier, Symbol, Prefixes, PercUse;
  } FUnitAttributes{};
  // Set by StartParse and restored by EndParse; StartUnit dereferences it, so it must be set when
  // a Unit starts.
  TDecimalQuantityParseProcessItem* FProcessItem = nullptr;
  // Maps the PercUse attribute value to a TPercUseKind in StartUnit.
  TInPlace<TPercUseItemRegister> FPercUseIndexer;
};

}  // namespace Vesk
