// How statement loaders declare their elements on the state handler: attribute lists, statements with
// or without a body of statements, parts of a compound statement, and the load-time check of a flow
// command at the element's place.
#pragma once

#include <utility>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk::LoaderElements {

inline constexpr const char16_t* NsScript = u"urn:morvane:script";

// Declares one attribute per name, in order, into the handles given.
template <class... Handles>
TXmlAttributeList Attributes(TXMLStateHandler& H, std::pair<const char16_t*, Handles*>... Names) {
  TXmlAttributeList L;
  H.InitAttributeList(L);
  ((*Names.second = H.AddAttribute(L, UnicodeString(Names.first), UnicodeString())), ...);
  H.FinalizeAttributeList(L);
  return L;
}

inline TXmlAttributeList NoAttributes(TXMLStateHandler& H) { return Attributes(H); }

// A statement element with a possibly empty body of statements.
inline void BodyStatement(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L,
                          TSubStateRecord& Sub, TElementEvent Start, TElementEvent End,
                          void* Data = nullptr) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, UnicodeString(Name), L, Sub.RecEntry, To, Entry, Exit, Start, End,
                      {opSingleIntermediate}, Data);
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});
}

// A statement element without content.
inline void EmptyStatement(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L,
                           TSubStateRecord& Sub, TElementEvent Start, void* Data = nullptr) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, UnicodeString(Name), L, Sub.RecEntry, To, Entry, Exit, Start, {},
                      {opSingleIntermediate}, Data);
}

// A part element from From to To (a new state when To is null) whose content is statements.
inline PXMLState BodyPart(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L, PXMLState From,
                          PXMLState To, TSubStateRecord& Sub, TElementEvent Start, TElementEvent End,
                          TTransitionOptions Options) {
  PXMLState Entry = nullptr, Exit = nullptr;
  Options.Include(opSingleIntermediate);
  if (!To) Options.Include(opCreateToState);
  H.ElementTransition(NsScript, UnicodeString(Name), L, From, To, Entry, Exit, Start, End, Options, nullptr);
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});
  return To;
}

inline TComPtr<IProcessItemList> Target(IProcessItemList* List) { return TComPtr<IProcessItemList>(List); }

// Raises Message unless the flow control of the element's place allows Command.
inline void CheckCommand(IProcessFlowControl* FlowControl, TFlowControl Command, const char16_t* Message) {
  bool Allowed = false;
  if (FlowControl) FlowControl->CheckFlowControl(Command, Allowed);
  if (!Allowed) throw EXmlLoader(UnicodeString(Message));
}

}  // namespace Vesk::LoaderElements
