#include "Tarnic/Loaders/uclsCoreProcessItemXMLLoaders.h"

#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderMessages;

namespace {

constexpr const char16_t* NsScript = u"urn:morvane:script";

// Declares one attribute per name, in order, into the handles given.
template <class... Handles>
TXmlAttributeList Attributes(TXMLStateHandler& H, std::pair<const char16_t*, Handles*>... Names) {
  TXmlAttributeList L;
  H.InitAttributeList(L);
  ((*Names.second = H.AddAttribute(L, UnicodeString(Names.first), UnicodeString())), ...);
  H.FinalizeAttributeList(L);
  return L;
}

TXmlAttributeList NoAttributes(TXMLStateHandler& H) { return Attributes(H); }

// A statement element with a possibly empty body of statements.
void BodyStatement(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L, TSubStateRecord& Sub,
                   TElementEvent Start, TElementEvent End, void* Data = nullptr) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, UnicodeString(Name), L, Sub.RecEntry, To, Entry, Exit, Start, End,
                      {opSingleIntermediate}, Data);
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});
}

// A statement element without content.
void EmptyStatement(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L, TSubStateRecord& Sub,
                    TElementEvent Start) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, UnicodeString(Name), L, Sub.RecEntry, To, Entry, Exit, Start, {},
                      {opSingleIntermediate}, nullptr);
}

// A part element from From to To (a new state when To is null) whose content is statements.
PXMLState BodyPart(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L, PXMLState From,
                   PXMLState To, TSubStateRecord& Sub, TElementEvent Start, TElementEvent End,
                   TTransitionOptions Options) {
  PXMLState Entry = nullptr, Exit = nullptr;
  Options.Include(opSingleIntermediate);
  if (!To) Options.Include(opCreateToState);
  H.ElementTransition(NsScript, UnicodeString(Name), L, From, To, Entry, Exit, Start, End, Options, nullptr);
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});
  return To;
}

TComPtr<IProcessItemList> Target(IProcessItemList* List) { return TComPtr<IProcessItemList>(List); }

void CheckCommand(IProcessFlowControl* FlowControl, TFlowControl Command, const char16_t* Message) {
  bool Allowed = false;
  if (FlowControl) FlowControl->CheckFlowControl(Command, Allowed);
  if (!Allowed) throw EXmlLoader(UnicodeString(Message));
}

}  // namespace

// ---- ForLoop --------------------------------------------------------------------------------------

void TForLoopProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TForLoopAttributes& A = FForLoopAttributes;
  BodyStatement(H, u"ForLoop",
                Attributes(H, std::pair{u"Indexer", &A.Indexer}, std::pair{u"From", &A.From},
                           std::pair{u"To", &A.ToAttrib}, std::pair{u"Reverse", &A.Reverse}),
                Sub, TElementEvent::Of<&TForLoopProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TForLoopProcessItemXMLLoader::End>(this));
}

void TForLoopProcessItemXMLLoader::Start(TElementContext& Context) {
  const TForLoopAttributes& A = FForLoopAttributes;
  // The loop variable and the names of the body belong to the loop; From and To see the variable.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  PPResultCache Indexer = GetTempVariableFromAttribute(
      Context, A.Indexer, FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetBaseTypeType(bxInt32),
      RequiredAttribute);
  auto From = GetValueProviderFromAttribute(Context, A.From, bxInt32, RequiredAttribute);
  auto To = GetValueProviderFromAttribute(Context, A.ToAttrib, bxInt32, RequiredAttribute);
  bool Reverse = false;
  Context.AttributeValue(A.Reverse, Reverse, OptionalAttribute);
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  TComPtr<TAbstractForLoopProcessItem> Item;
  if (Reverse) Item = New<TForReverseLoopProcessItem>(FlowControl, std::move(From), std::move(To), Indexer);
  else Item = New<TForLoopProcessItem>(FlowControl, std::move(From), std::move(To), Indexer);
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, nullptr, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TForLoopProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- WhileLoop, RepeatUntilLoop -------------------------------------------------------------------

template <class TLoopItem>
void TConditionalLoopProcessItemXMLLoader<TLoopItem>::InitializeStates(TXMLStateHandler& H,
                                                                       TSubStateRecord& Sub) {
  BodyStatement(H, FElementName, Attributes(H, std::pair{u"Expression", &FExpression}), Sub,
                TElementEvent::Of<&TConditionalLoopProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TConditionalLoopProcessItemXMLLoader::End>(this));
}

template <class TLoopItem>
void TConditionalLoopProcessItemXMLLoader<TLoopItem>::Start(TElementContext& Context) {
  UnicodeString Text;
  Context.AttributeValue(FExpression, Text, RequiredAttribute);
  auto Condition = FProcessBlockControl->GetExpressionValueProvider(Text, bxBoolean);
  auto Item = New<TLoopItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(Condition));
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, nullptr, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

template <class TLoopItem>
void TConditionalLoopProcessItemXMLLoader<TLoopItem>::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

template class TConditionalLoopProcessItemXMLLoader<TWhileLoopProcessItem>;
template class TConditionalLoopProcessItemXMLLoader<TRepeatUntilLoopProcessItem>;

// ---- ConditionalBlock, Block ----------------------------------------------------------------------

void TConditionalBlockProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const auto Start = TElementEvent::Of<&TConditionalBlockProcessItemXMLLoader::Start>(this);
  const auto End = TElementEvent::Of<&TConditionalBlockProcessItemXMLLoader::End>(this);
  BodyStatement(H, u"ConditionalBlock",
                Attributes(H, std::pair{u"Expression", &FConditionalBlockAttributes.Expression}), Sub, Start,
                End, &FConditionalBlockAttributes.Expression);
  BodyStatement(H, u"Block", Attributes(H, std::pair{u"Condition", &FBlockAttributes.Condition}), Sub, Start,
                End, &FBlockAttributes.Condition);
}

void TConditionalBlockProcessItemXMLLoader::Start(TElementContext& Context) {
  // Both elements share the events; each carries the handle of its own condition attribute.
  const PXmlAttribute Condition = *static_cast<const PXmlAttribute*>(Context.Data());
  auto Item = New<TConditionalBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, Condition, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TConditionalBlockProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

}  // namespace Vesk
