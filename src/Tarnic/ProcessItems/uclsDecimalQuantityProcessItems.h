// The decimal-quantity statements: choosing a display unit and power of ten for a value (Format), and
// reading a text such as "1,234.5 mV ± 0.2 mV" into a decimal quantity (Parse).
//
// Both items keep work state in their own fields, so one item must not run on two threads at once;
// both run on the worker thread only.
#pragma once

#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsDecimalUtils.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk {

// ---- format -----------------------------------------------------------------------------------------

struct TDecimalQuantityFormatGroupRecord;
using PDecimalQuantityFormatGroupRecord = TDecimalQuantityFormatGroupRecord*;
struct TDecimalQuantityFormatGroupRecord {
  PPResultCache RecMatchedUnitRC;
  PPResultCache RecScaledValueRC;
  PPResultCache RecScaledUncertaintyValueRC;
  POwnedProcessItemList RecProcessItemList;        // the group's statements
  TComPtr<IValueProvider> RecSignificantDigitsVP;  // null when not given
  TDecimal RecAbsValue;  // the current magnitude, rounded to the group's significant digits
  PDecimalQuantityFormatGroupRecord RecPrevious;
};

enum TMatchOption : uint8_t { moValueMin, moValueMax, moUnitString };
using TMatchOptions = TSet<TMatchOption, 3>;

struct TDecimalQuantityFormatMatchItemRecord;
using PDecimalQuantityFormatMatchItemRecord = TDecimalQuantityFormatMatchItemRecord*;
struct TDecimalQuantityFormatMatchItemRecord {
  PDecimalQuantityFormatGroupRecord RecGroup;
  int32_t RecExponent;        // power of ten of the display unit relative to the value's unit
  UnicodeString RecUnit;      // the text delivered when the match is chosen
  TDecimal RecValueMin;       // inclusive
  TDecimal RecValueMax;       // exclusive
  PUnitString RecUnitString;  // the exact unit required
  PDecimalQuantityFormatMatchItemRecord RecNext;
  TMatchOptions RecMatchOptions;
  TComPtr<IProcessItem> RecStatement;
};

struct TUnitStringMatchNodeRecord;
using PUnitStringMatchNodeRecord = TUnitStringMatchNodeRecord*;
// Keyed by the expansion into base units (nil for matches without unit), compared as pointers: the
// order is only a search order.
struct TUnitStringMatchNodeRecord {
  PUnitString RecUnitString;
  PUnitStringMatchNodeRecord RecLess;
  PUnitStringMatchNodeRecord RecMore;
  PUnitStringMatchNodeRecord RecPrev;
  PUnitStringMatchNodeRecord RecNext;
  PDecimalQuantityFormatMatchItemRecord RecMatchItemHead;
  PDecimalQuantityFormatMatchItemRecord RecMatchItemTail;
};

class TDecimalQuantityFormatProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDecimalQuantityFormatProcessItem, TBaseConditionalProcessItem)
  explicit TDecimalQuantityFormatProcessItem(TComPtr<IValueProvider> ValueVP);
  ~TDecimalQuantityFormatProcessItem() override;

  // A group whose statements run on FlowControl; SignificantDigitsVP may be null.
  PDecimalQuantityFormatGroupRecord NewGroup(IProcessFlowControl* FlowControl, PPResultCache MatchedUnitRC,
                                             PPResultCache ScaledValueRC,
                                             PPResultCache ScaledUncertaintyValueRC,
                                             TComPtr<IValueProvider> SignificantDigitsVP);
  IProcessItemList* GroupProcessItems(PDecimalQuantityFormatGroupRecord Group) const noexcept {
    return Group->RecProcessItemList.Get();
  }
  // Matches are tried in the order they are added. MatchExpanded false: only a value whose unit is
  // exactly DecodedUnitString matches, not one that merely expands to the same base units. ValueMin
  // and ValueMax (either may be null) bound the value's magnitude in its own unit.
  void AddMatch(PUnitString DecodedUnitString, int32_t Exponent, bool MatchExpanded,
                const UnicodeString& SUnit, const TDecimal* ValueMin, const TDecimal* ValueMax,
                PDecimalQuantityFormatGroupRecord Group, TComPtr<IProcessItem> Statement);
  // Created at the first call.
  IProcessItemList* GetOtherwiseItems(IProcessFlowControl* FlowControl);

 protected:
  void InternalExecute() override;

 private:
  void ReportUsedUnitStrings(TUsedUnitStringsRegister& Registration) const;

  TComPtr<IValueProvider> FValueVP;
  TRecordAllocater FDecimalQuantityFormatGroupRA;
  TRecordAllocater FDecimalQuantityFormatMatchItemRA;
  TRecordAllocater FUnitStringMatchNodeRA;
  PUnitStringMatchNodeRecord FRootNode = nullptr;
  PUnitStringMatchNodeRecord FNodeHead = nullptr;
  PUnitStringMatchNodeRecord FNodeTail = nullptr;
  POwnedProcessItemList FOtherwiseItems;
  PUsedUnitStringsCallbackRecord FUsedUnitStringCallback = nullptr;
  PDecimalQuantityFormatGroupRecord FGroupTail = nullptr;
};

// ---- parse ------------------------------------------------------------------------------------------

class TDecimalQuantityParseProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TDecimalQuantityParseProcessItem, TBaseConditionalProcessItem)
  // ThousandSeparatorVP and SucceededRC may be null; without "Succeeded" a text that cannot be read
  // raises.
  TDecimalQuantityParseProcessItem(TComPtr<IValueProvider> ValueVP,
                                   TComPtr<IValueProvider> ThousandSeparatorVP, PPResultCache ResultRC,
                                   PPResultCache SucceededRC);

  // The unit's symbol with every prefix it allows; a spelling already taken raises.
  void AddUnit(PUnit AUnit);
  void AddUnit(PUnit AUnit, std::u16string_view AltSymbol, TPrefixes Prefixes);

  bool DiscardRelativeUncertaintyPercentageUnit() const noexcept {
    return FDiscardRelativeUncertaintyPercentageUnit;
  }
  void SetDiscardRelativeUncertaintyPercentageUnit(bool Value) noexcept {
    FDiscardRelativeUncertaintyPercentageUnit = Value;
  }
  PUnit RelativeUncertaintyPercentageUnit() const noexcept { return FRelativeUncertaintyPercentageUnit; }
  void SetRelativeUncertaintyPercentageUnit(PUnit Value) noexcept {
    FRelativeUncertaintyPercentageUnit = Value;
  }

  // The grammar alone, for the statement and its tests: false when the text is refused.
  bool Parse(std::u16string_view Text, char16_t ThousandSeparator, bool HasThousandSeparator,
             TDecimalQuantity& Result);

 protected:
  void InternalExecute() override;

 private:
  struct TPart;
  bool FinishPart(TPart& Part, bool Uncertainty, TDecimalQuantity& Result);

  TComPtr<IValueProvider> FValueVP;
  TComPtr<IValueProvider> FThousandSeparatorVP;
  PPResultCache FResultRC;
  PPResultCache FSucceededRC;
  TUnitCombiElements FElements;  // of the unit being read; kept between runs
  TSymbolNodeAllocater FSymbolNodeAllocater;
  bool FDiscardRelativeUncertaintyPercentageUnit = false;
  PUnit FRelativeUncertaintyPercentageUnit = nullptr;
};

}  // namespace Vesk
