// How statement loaders declare their elements on the state handler: attribute lists, statements with
// or without a body of statements, parts of a compound statement, and the load-time check of a flow
// command at the element's place.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk::LoaderElements {

inline constexpr const char16_t* NsScript = u"urn:morvane:script";
// The namespaces of the modules: the scripts' namespace followed by the module's suffix.
inline constexpr const char16_t* NsReport = u"urn:morvane:script-report";
inline constexpr const char16_t* NsSysUtils = u"urn:morvane:script-sysutils";
inline constexpr const char16_t* NsFileManagement = u"urn:morvane:script-filemanagement";
inline constexpr const char16_t* NsIndex = u"urn:morvane:script-index";
inline constexpr const char16_t* NsLinkedList = u"urn:morvane:script-linkedlist";
inline constexpr const char16_t* NsQuantityUtils = u"urn:morvane:script-quantityutils";
inline constexpr const char16_t* NsStateManagement = u"urn:morvane:script-statemanagement";
inline constexpr const char16_t* NsAdo = u"urn:morvane:script-ado";
inline constexpr const char16_t* NsDividers = u"urn:morvane:script-dividers";
inline constexpr const char16_t* NsXml = u"urn:morvane:script-xml";
inline constexpr const char16_t* NsCodeParser = u"urn:morvane:script-codeparser";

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

// The same from a list of handles and names, for a loader that declares its lists in a table.
struct TDeclared {
  PXmlAttribute* Field;
  const char16_t* Name;
};
inline void Declare(TXMLStateHandler& H, TXmlAttributeList& L, std::initializer_list<TDeclared> Declared) {
  H.InitAttributeList(L);
  for (const TDeclared& D : Declared) *D.Field = H.AddAttribute(L, UnicodeString(D.Name), UnicodeString());
  H.FinalizeAttributeList(L);
}

// A statement element with a possibly empty body of statements.
inline void BodyStatement(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L,
                          TSubStateRecord& Sub, TElementEvent Start, TElementEvent End, void* Data = nullptr,
                          const char16_t* Namespace = NsScript) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(Namespace, UnicodeString(Name), L, Sub.RecEntry, To, Entry, Exit, Start, End,
                      {opSingleIntermediate}, Data);
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});
}

// A statement element without content.
inline void EmptyStatement(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L,
                           TSubStateRecord& Sub, TElementEvent Start, void* Data = nullptr,
                           const char16_t* Namespace = NsScript) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(Namespace, UnicodeString(Name), L, Sub.RecEntry, To, Entry, Exit, Start, {},
                      {opSingleIntermediate}, Data);
}

// A part element from From to To (a new state when To is null) whose content is statements.
inline PXMLState BodyPart(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L, PXMLState From,
                          PXMLState To, TSubStateRecord& Sub, TElementEvent Start, TElementEvent End,
                          TTransitionOptions Options, const char16_t* Namespace = NsScript) {
  PXMLState Entry = nullptr, Exit = nullptr;
  Options.Include(opSingleIntermediate);
  if (!To) Options.Include(opCreateToState);
  H.ElementTransition(Namespace, UnicodeString(Name), L, From, To, Entry, Exit, Start, End, Options, nullptr);
  H.SubStateTransition(Entry, Entry, Sub, {sopOptional});
  return To;
}

// A part element without content from From to To (a new state when To is null).
inline PXMLState EmptyPart(TXMLStateHandler& H, const char16_t* Name, TXmlAttributeList L, PXMLState From,
                           PXMLState To, TElementEvent Start, TTransitionOptions Options,
                           const char16_t* Namespace = NsScript) {
  PXMLState Entry = nullptr, Exit = nullptr;
  Options.Include(opSingleIntermediate);
  if (!To) Options.Include(opCreateToState);
  H.ElementTransition(Namespace, UnicodeString(Name), L, From, To, Entry, Exit, Start, {}, Options, nullptr);
  return To;
}

// An element's event handler (a member function of the loader) as a value whose type carries it.
template <auto Handler>
inline constexpr std::integral_constant<decltype(Handler), Handler> Event{};

// The two statement shapes of a module's loader, bound to its handler, sub-state and namespace:
//   auto [Empty, Body] = ModuleStatements(H, Sub, this, NsAdo);
//   Empty(u"Connection.Close", Attributes(...), Event<&L::StartConnectionClose>);
//   Body(u"Connection.OpenBlock", Attributes(...), Event<&L::StartOpenBlock>, Event<&L::EndOpenBlock>);
template <class TLoader>
auto ModuleStatements(TXMLStateHandler& H, TSubStateRecord& Sub, TLoader* Loader, const char16_t* Namespace) {
  auto Empty = [&H, &Sub, Loader, Namespace](const char16_t* Name, TXmlAttributeList List, auto Start) {
    EmptyStatement(H, Name, List, Sub, TElementEvent::Of<decltype(Start)::value>(Loader), nullptr, Namespace);
  };
  auto Body = [&H, &Sub, Loader, Namespace](const char16_t* Name, TXmlAttributeList List, auto Start, auto End) {
    BodyStatement(H, Name, List, Sub, TElementEvent::Of<decltype(Start)::value>(Loader),
                  TElementEvent::Of<decltype(End)::value>(Loader), nullptr, Namespace);
  };
  return std::pair{Empty, Body};
}

inline TComPtr<IProcessItemList> Target(IProcessItemList* List) { return TComPtr<IProcessItemList>(List); }

// Raises Message unless the flow control of the element's place allows Command.
inline void CheckCommand(IProcessFlowControl* FlowControl, TFlowControl Command, const char16_t* Message) {
  bool Allowed = false;
  if (FlowControl) FlowControl->CheckFlowControl(Command, Allowed);
  if (!Allowed) throw EXmlLoader(UnicodeString(Message));
}

}  // namespace Vesk::LoaderElements
