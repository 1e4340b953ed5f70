/*
 * Declares the three status elements in their own namespace and turns each one into a status
 * process item bound to the host's status display held in FShowStatus. ShowStatus.Information and
 * Status are empty elements. Status.Block has a body of zero or more statements: StartStatusBlock
 * sends them into the block item's inner list, and EndStatusBlock returns to the enclosing list.
 * Status picks one of four items, depending on whether Text is present and whether Depth is above
 * zero.
 */
#include "Tarnic/Loaders/uclsShowStatusProcessItemXMLLoader.h"

namespace Vesk {

namespace {
constexpr const char16_t* NsShowStatus = u"urn:morvane:script-showstatus";
}

void TShowStatusProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const UnicodeString Ns(NsShowStatus);
  // Builds the attribute list, storing each attribute handle in its field, then adds a transition
  // from the sub-state's entry to its exit.
  auto Declare = [&](const char16_t* Name,
                     std::initializer_list<std::pair<PXmlAttribute*, const char16_t*>> Attributes,
                     TElementEvent Start, TElementEvent End, bool Body) {
    TXmlAttributeList L;
    H.InitAttributeList(L);
    for (auto& [Field, AttributeName] : Attributes)
      *Field = H.AddAttribute(L, UnicodeString(AttributeName), {});
    H.FinalizeAttributeList(L);
    PXMLState To = Sub.RecExit, E = nullptr, X = nullptr;
    H.ElementTransition(Ns, UnicodeString(Name), L, Sub.RecEntry, To, E, X, Start, End,
                        Body ? TTransitionOptions{} : TTransitionOptions{opSingleIntermediate}, nullptr);
    // Only an element with a body opens its inner states to optional, repeated statements of the
    // same sub-state; the others get opSingleIntermediate instead.
    if (Body) H.SubStateTransition(E, X, Sub, {sopOptional, sopRepeating});
  };
  Declare(u"ShowStatus.Information",
          {{&FShowStatusInformationAttributes.Condition, u"Condition"},
           {&FShowStatusInformationAttributes.Text, u"Text"}},
          TElementEvent::Of<&TShowStatusProcessItemXMLLoader::StartShowStatusInformation>(this), {}, false);
  Declare(u"Status.Block",
          {{&FStatusBlockAttributes.Condition, u"Condition"},
           {&FStatusBlockAttributes.Text, u"Text"},
           {&FStatusBlockAttributes.LeaveText, u"LeaveText"}},
          TElementEvent::Of<&TShowStatusProcessItemXMLLoader::StartStatusBlock>(this),
          TElementEvent::Of<&TShowStatusProcessItemXMLLoader::EndStatusBlock>(this), true);
  Declare(u"Status",
          {{&FStatusAttributes.Condition, u"Condition"},
           {&FStatusAttributes.Text, u"Text"},
           {&FStatusAttributes.Depth, u"Depth"}},
          TElementEvent::Of<&TShowStatusProcessItemXMLLoader::StartStatus>(this), {}, false);
}

void TShowStatusProcessItemXMLLoader::StartShowStatusInformation(TElementContext& C) {
  auto Text = GetValueProviderFromAttribute(C, FShowStatusInformationAttributes.Text, bxUnicodeString,
                                            RequiredAttribute);
  AddProcessItem(C, FShowStatusInformationAttributes.Condition,
                 New<TShowStatusProcessItem>(FShowStatus, Text).Get());
}

void TShowStatusProcessItemXMLLoader::StartStatusBlock(TElementContext& C) {
  auto Text =
      GetValueProviderFromAttribute(C, FStatusBlockAttributes.Text, bxUnicodeString, OptionalAttribute);
  auto LeaveText =
      GetValueProviderFromAttribute(C, FStatusBlockAttributes.LeaveText, bxUnicodeString, OptionalAttribute);
  IProcessBlockControl* B = ProcessBlockControl();
  auto Block = New<TStatusBlockProcessItem>(B->GetProcessFlowControl(), FShowStatus, Text, LeaveText);
  AddProcessItem(C, FStatusBlockAttributes.Condition, Block.Get());
  // Entered after AddProcessItem, so the block itself goes into the enclosing list and only its
  // body goes into InnerProcessItems.
  B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(Block->InnerProcessItems()));
}

void TShowStatusProcessItemXMLLoader::EndStatusBlock(TElementContext&) {
  ProcessBlockControl()->LeaveProcessItemTargetScope();
}

void TShowStatusProcessItemXMLLoader::StartStatus(TElementContext& C) {
  auto Text = GetValueProviderFromAttribute(C, FStatusAttributes.Text, bxUnicodeString, OptionalAttribute);
  uint32_t Depth = 0;
  // A missing Depth, or any result other than arOk, counts as 0.
  if (C.AttributeValue(FStatusAttributes.Depth, Depth, OptionalAttribute) != arOk) Depth = 0;
  TComPtr<TBaseStatusProcessItem> Item;
  // Text with Depth 2 gives a depth status item, Text with Depth 0 a plain status item, no Text
  // with Depth 2 a depth clear, and neither gives a plain clear.
  if (Text)
    Item = Depth > 0
               ? TComPtr<TBaseStatusProcessItem>(New<TDepthStatusProcessItem>(FShowStatus, Text, Depth).Get())
               : TComPtr<TBaseStatusProcessItem>(New<TShowStatusProcessItem>(FShowStatus, Text).Get());
  else
    Item = Depth > 0
               ? TComPtr<TBaseStatusProcessItem>(New<TDepthClearStatusProcessItem>(FShowStatus, Depth).Get())
               : TComPtr<TBaseStatusProcessItem>(New<TClearStatusProcessItem>(FShowStatus).Get());
  AddProcessItem(C, FStatusAttributes.Condition, Item.Get());
}

}  // namespace Vesk
