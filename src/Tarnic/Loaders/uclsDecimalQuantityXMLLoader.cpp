/*
 * Registers the XML grammar of the DecimalQuantity.Format and DecimalQuantity.Parse statements and
 * turns their elements into process items while the document is read. InitializeStates binds start
 * and end handlers to element transitions, and they run in document order. A Format start creates
 * the format item, and each Group start adds a group to it and routes the Group's Block statements
 * into that group. Each Match adds a unit match to the current group, and Otherwise routes its
 * statements into the item's own list. Parse follows the same pattern with one item that collects
 * its Unit elements. FStackTop and FProcessItem are saved when a statement starts and restored
 * when it ends, so a statement nested in a body leaves the outer one's state intact.
 */
#include "Tarnic/Loaders/uclsDecimalQuantityXMLLoader.h"

#include <string_view>

#include "Tarnic/Loaders/uclsLoaderElements.h"

namespace Vesk {

using namespace LoaderElements;

// ---- format -----------------------------------------------------------------------------------------

void TDecimalQuantityFormatXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const UnicodeString Ns(NsScript);
  TXmlAttributeList L;
  // Declare refills L with this element's attributes and stores each attribute's handle in the
  // field paired with it; the handlers read those fields later.
  Declare(H, L,
          {{&FDecimalQuantityFormatAttributes.Condition, u"Condition"},
           {&FDecimalQuantityFormatAttributes.Expression, u"Expression"}});
  // Format leads from the sub-state's entry to its exit; FormatEntry and FormatExit receive the
  // states inside it, where the Groups start and where Otherwise ends.
  PXMLState To = Sub.RecExit, FormatEntry = nullptr, FormatExit = nullptr;
  H.ElementTransition(Ns, u"DecimalQuantity.Format"_us, L, Sub.RecEntry, To, FormatEntry, FormatExit,
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::StartFormat>(this),
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::EndFormat>(this), {}, nullptr);

  Declare(H, L,
          {{&FGroupAttributes.MatchedUnit, u"MatchedUnit"},
           {&FGroupAttributes.ScaledValue, u"ScaledValue"},
           {&FGroupAttributes.ScaledUncertaintyValue, u"ScaledUncertaintyValue"},
           {&FGroupAttributes.SignificantDigits, u"SignificantDigits"}});
  PXMLState AfterGroups = nullptr, GroupEntry = nullptr, GroupExit = nullptr;
  // Groups start right after Format opens and may repeat; AfterGroups is created by this call and
  // is where Otherwise, or the end of Format, follows the last Group.
  H.ElementTransition(Ns, u"Group"_us, L, FormatEntry, AfterGroups, GroupEntry, GroupExit,
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::StartGroup>(this),
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::EndGroup>(this),
                      {opRepeating, opCreateToState}, nullptr);

  Declare(H, L,
          {{&FMatchAttributes._Unit, u"Unit"},
           {&FMatchAttributes.UnitOverride, u"UnitOverride"},
           {&FMatchAttributes.ScaledValueMin, u"ScaledValue.Min"},
           {&FMatchAttributes.ScaledValueMax, u"ScaledValue.Max"},
           {&FMatchAttributes.MatchExpanded, u"MatchExpanded"},
           {&FMatchAttributes.Statement, u"Statement"}});
  PXMLState AfterMatches = nullptr, MatchEntry = nullptr, MatchExit = nullptr;
  // Matches repeat at the start of a Group; they have no end handler because a Match has no body
  // to close. AfterMatches, created here, is where the Block follows.
  H.ElementTransition(Ns, u"Match"_us, L, GroupEntry, AfterMatches, MatchEntry, MatchExit,
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::StartMatch>(this), {},
                      {opRepeating, opSingleIntermediate, opCreateToState}, nullptr);

  Declare(H, L, {});
  // The Block has no handlers of its own: it closes the Group by leading to GroupExit, and its
  // statements land in the target list that StartGroup entered.
  PXMLState BlockTo = GroupExit, BlockEntry = nullptr, BlockExit = nullptr;
  H.ElementTransition(Ns, u"Block"_us, L, AfterMatches, BlockTo, BlockEntry, BlockExit, {}, {}, {}, nullptr);
  // A Block may hold any number of statements, including none.
  H.SubStateTransition(BlockEntry, BlockExit, Sub, {sopOptional, sopRepeating});

  Declare(H, L, {});
  // Otherwise goes from after the last Group straight to the Format's exit, and opOptional lets a
  // Format end without it.
  PXMLState OtherwiseTo = FormatExit, OtherwiseEntry = nullptr, OtherwiseExit = nullptr;
  H.ElementTransition(Ns, u"Otherwise"_us, L, AfterGroups, OtherwiseTo, OtherwiseEntry, OtherwiseExit,
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::StartOtherwise>(this),
                      TElementEvent::Of<&TDecimalQuantityFormatXMLLoader::EndOtherwise>(this), {opOptional},
                      nullptr);
  H.SubStateTransition(OtherwiseEntry, OtherwiseExit, Sub, {sopOptional, sopRepeating});
}

void TDecimalQuantityFormatXMLLoader::StartFormat(TElementContext& C) {
  // Saves FStackTop so that a Format nested in one of this Format's bodies can overwrite it;
  // EndFormat restores it.
  ProcessBlockControl()->EnterBackupScope(&FStackTop, sizeof(FStackTop), {}, true);
  // Expression is required and must give a decimal quantity; the provider is handed to the new
  // item.
  auto Expression = GetValueProviderFromAttribute(C, FDecimalQuantityFormatAttributes.Expression,
                                                  bxDecimalQuantity, RequiredAttribute);
  auto Item = New<TDecimalQuantityFormatProcessItem>(Expression);
  FStackTop.RecProcessItem = Item.Get();
  // AddProcessItem receives the Condition attribute along with the item.
  AddProcessItem(C, FDecimalQuantityFormatAttributes.Condition, Item.Get());
}

void TDecimalQuantityFormatXMLLoader::EndFormat(TElementContext&) {
  // Restores the FStackTop saved in StartFormat, which brings back the outer Format's item and
  // group if there is one.
  ProcessBlockControl()->LeaveBackupScope(&FStackTop, sizeof(FStackTop));
}

void TDecimalQuantityFormatXMLLoader::StartGroup(TElementContext& C) {
  IProcessBlockControl* B = ProcessBlockControl();
  // The group's identifiers and temporaries live in a private scope that EndGroup closes, so names
  // declared by one Group are not visible in the next one.
  B->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  TIdentifierRegister* R = B->GetIdentifierRegister();
  // The three required attributes declare temporaries: the matched unit as a UnitString, and the
  // scaled value and scaled uncertainty as Decimals. SignificantDigits is an optional unsigned
  // value.
  PPResultCache MatchedUnit = GetTempVariableFromAttribute(
      C, FGroupAttributes.MatchedUnit, R->GetDataTypeInfo(u"UnitString"_us), RequiredAttribute);
  const auto Decimal = R->GetDataTypeInfo(u"Decimal"_us);
  PPResultCache ScaledValue =
      GetTempVariableFromAttribute(C, FGroupAttributes.ScaledValue, Decimal, RequiredAttribute);
  PPResultCache ScaledUncertainty =
      GetTempVariableFromAttribute(C, FGroupAttributes.ScaledUncertaintyValue, Decimal, RequiredAttribute);
  auto Digits =
      GetValueProviderFromAttribute(C, FGroupAttributes.SignificantDigits, bxUInt32, OptionalAttribute);
  // The new group becomes current, and every Match until the next Group is attached to it.
  FStackTop.RecCurrentGroup = FStackTop.RecProcessItem->NewGroup(B->GetProcessFlowControl(), MatchedUnit,
                                                                 ScaledValue, ScaledUncertainty, Digits);
  // Statements read from here on, which are the Block's, are appended to this group's own list.
  B->EnterProcessItemTargetScope(
      TComPtr<IProcessItemList>(FStackTop.RecProcessItem->GroupProcessItems(FStackTop.RecCurrentGroup)));
}

void TDecimalQuantityFormatXMLLoader::EndGroup(TElementContext&) {
  IProcessBlockControl* B = ProcessBlockControl();
  // Scopes are left in reverse order of StartGroup: the target list first, then the private items.
  B->LeaveProcessItemTargetScope();
  B->LeavePrivateItemsScope(false);
}

void TDecimalQuantityFormatXMLLoader::StartMatch(TElementContext& C) {
  auto& A = FMatchAttributes;
  UnicodeString UnitText;
  // Unit is required; decoding its display text also yields Exponent, which is used below to scale
  // the bounds.
  C.AttributeValue(A._Unit, UnitText, RequiredAttribute);
  int32_t Exponent = 0;
  const TUnitString Unit = ProcessBlockControl()->DecodeUnitDisplayString(UnitText, Exponent);
  bool MatchExpanded = true;
  // MatchExpanded defaults to true and stays true whenever reading the attribute does not return
  // arOk.
  if (C.AttributeValue(A.MatchExpanded, MatchExpanded, OptionalAttribute) != arOk) MatchExpanded = true;
  // The shown text defaults to the Unit text as written; UnitOverride, a constant expression,
  // replaces it when present.
  UnicodeString Shown = UnitText;
  GetConstExpressionValueFromAttribute(C, A.UnitOverride, Shown, OptionalAttribute);
  // Bounds are written in the display unit: they move into the value's unit by the display scale.
  TDecimal Min, Max;
  const bool HasMin =
      GetConstExpressionValueFromAttribute(C, A.ScaledValueMin, Min, OptionalAttribute) == arOk;
  const bool HasMax =
      GetConstExpressionValueFromAttribute(C, A.ScaledValueMax, Max, OptionalAttribute) == arOk;
  // A missing bound stays unset, and a zero bound is kept as read; only a non-zero bound is scaled
  // by Exponent.
  if (HasMin && !Min.IsZero()) Min = ScaleDecimal(Min, static_cast<int16_t>(Exponent));
  if (HasMax && !Max.IsZero()) Max = ScaleDecimal(Max, static_cast<int16_t>(Exponent));
  auto Statement = GetStatementFromAttribute(C, A.Statement, OptionalAttribute);
  // Absent bounds are passed as null pointers, and the match goes to the group made current by the
  // last StartGroup.
  FStackTop.RecProcessItem->AddMatch(Unit.RecValue, Exponent, MatchExpanded, Shown, HasMin ? &Min : nullptr,
                                     HasMax ? &Max : nullptr, FStackTop.RecCurrentGroup, Statement);
}

void TDecimalQuantityFormatXMLLoader::StartOtherwise(TElementContext&) {
  IProcessBlockControl* B = ProcessBlockControl();
  // Otherwise's statements are appended to the list that the format item returns for it, and
  // EndOtherwise leaves that target again.
  B->EnterProcessItemTargetScope(
      TComPtr<IProcessItemList>(FStackTop.RecProcessItem->GetOtherwiseItems(B->GetProcessFlowControl())));
}

void TDecimalQuantityFormatXMLLoader::EndOtherwise(TElementContext&) {
  ProcessBlockControl()->LeaveProcessItemTargetScope();
}

// ---- parse ------------------------------------------------------------------------------------------

void TDecimalQuantityParseXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const UnicodeString Ns(NsScript);
  auto& P = FDecimalQuantityParseAttributes;
  TXmlAttributeList L;
  Declare(H, L,
          {{&P.Condition, u"Condition"},
           {&P.Expression, u"Expression"},
           {&P.ThousandSeparator, u"ThousandSeparator"},
           {&P.Result, u"Result"},
           {&P.Succeeded, u"Succeeded"}});
  // Parse goes from the sub-state's entry to its exit with no statement body; only Unit elements
  // may appear inside it.
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(Ns, u"DecimalQuantity.Parse"_us, L, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TDecimalQuantityParseXMLLoader::StartParse>(this),
                      TElementEvent::Of<&TDecimalQuantityParseXMLLoader::EndParse>(this), {}, nullptr);
  Declare(H, L,
          {{&FUnitAttributes.Identifier, u"Identifier"},
           {&FUnitAttributes.Symbol, u"Symbol"},
           {&FUnitAttributes.Prefixes, u"Prefixes"},
           {&FUnitAttributes.PercUse, u"PercUse"}});
  // Units lead from the inside state back to Parse's own exit and may be absent or repeated; a
  // Unit has no body and no end handler.
  PXMLState UnitTo = Exit, UnitEntry = nullptr, UnitExit = nullptr;
  H.ElementTransition(Ns, u"Unit"_us, L, Entry, UnitTo, UnitEntry, UnitExit,
                      TElementEvent::Of<&TDecimalQuantityParseXMLLoader::StartUnit>(this), {},
                      {opOptional, opRepeating, opSingleIntermediate}, nullptr);
}

void TDecimalQuantityParseXMLLoader::StartParse(TElementContext& C) {
  // Saves FProcessItem for EndParse to restore, so the pointer refers to this item only while the
  // element is open.
  ProcessBlockControl()->EnterBackupScope(&FProcessItem, sizeof(FProcessItem), {}, false);
  auto& A = FDecimalQuantityParseAttributes;
  // Expression must give text and the optional ThousandSeparator a wide character; Result names a
  // required local and Succeeded an optional one.
  auto Expression = GetValueProviderFromAttribute(C, A.Expression, bxUnicodeString, RequiredAttribute);
  auto Separator = GetValueProviderFromAttribute(C, A.ThousandSeparator, bxWideChar, OptionalAttribute);
  PPResultCache Result = GetLocalFromAttribute(C, A.Result, RequiredAttribute);
  PPResultCache Succeeded = GetLocalFromAttribute(C, A.Succeeded, OptionalAttribute);
  auto Item = New<TDecimalQuantityParseProcessItem>(Expression, Separator, Result, Succeeded);
  FProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
}

void TDecimalQuantityParseXMLLoader::EndParse(TElementContext&) {
  ProcessBlockControl()->LeaveBackupScope(&FProcessItem, sizeof(FProcessItem));
}

void TDecimalQuantityParseXMLLoader::StartUnit(TElementContext& C) {
  auto& A = FUnitAttributes;
  PUnit Unit = GetUnitFromAttribute(C, A.Identifier, RequiredAttribute);
  UnicodeString Symbol;
  if (C.AttributeValue(A.Symbol, Symbol, OptionalAttribute) == arOk) {
    // With a Symbol, the unit's own prefixes apply unless Prefixes gives others as text to decode;
    // without a Symbol, the Prefixes attribute is never read.
    TPrefixes Prefixes = Unit->RecPrefixes;
    UnicodeString PrefixText;
    if (C.AttributeValue(A.Prefixes, PrefixText, OptionalAttribute) == arOk)
      Prefixes = PrefixesDecoder().Decode(std::u16string_view(PrefixText.data(), PrefixText.size()));
    FProcessItem->AddUnit(Unit, std::u16string_view(Symbol.data(), Symbol.size()), Prefixes);
  } else {
    FProcessItem->AddUnit(Unit);
  }
  // PercUse defaults to pukOnlyValue, also when reading it does not return arOk. Any other kind
  // marks this unit as the relative-uncertainty percentage unit, and pukOnlyRelativeUncertainty
  // also sets the discard flag.
  TPercUseKind PercUse = pukOnlyValue;
  if (C.AttributeValueEnum(A.PercUse, &PercUse, FPercUseIndexer, OptionalAttribute) != arOk)
    PercUse = pukOnlyValue;
  if (PercUse != pukOnlyValue) {
    FProcessItem->SetRelativeUncertaintyPercentageUnit(Unit);
    FProcessItem->SetDiscardRelativeUncertaintyPercentageUnit(PercUse == pukOnlyRelativeUncertainty);
  }
}

}  // namespace Vesk
