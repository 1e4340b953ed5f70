/*
 * Turns CodeElement.Examine and CodeElement.ExamineChildElements elements into process items.
 * InitializeStates registers the same state layout once for each entry of FKinds: the examine
 * element, then its repeating On parts, then its Else part, each holding statements from the
 * processing sub-state. StartExamine builds the item and makes it the current examine. StartOn and
 * StartElse point the target scope at one of that item's lists. EndBlock leaves the target scope,
 * and EndExamine leaves the other scopes in reverse order.
 */
#include "Tarnic/Loaders/uclsCodeParserLoaders.h"

#include "CodeEval/uclsScriptParseResults.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"

namespace Vesk {

using namespace LoaderElements;

// The base register gets the TElementType type info and the same "et" prefix that StartOn puts
// before each name it looks up.
TElementTypesItemRegister::TElementTypesItemRegister()
    : TBaseEnumItemRegister(TypeInfo<TElementType>(), u"et"_us) {}

// SetValue must point to a TElementTypes, and OrdValue is included in it as a TElementType.
void TElementTypesItemRegister::AddToSet(void* SetValue, int64_t OrdValue) {
  static_cast<TElementTypes*>(SetValue)->Include(static_cast<TElementType>(OrdValue));
}

TCodeParserProcessItemXMLLoader::~TCodeParserProcessItemXMLLoader() = default;

// Each examine element holds one or more On elements, then one Else; each block holds statements.
void TCodeParserProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  for (TExamineKind& K : FKinds) {
    // Only the kind that walks child elements declares ChildElement. The handles are stored in K,
    // and the events read K back through Context.Data().
    TXmlAttributeList L =
        K.Children ? Attributes(H, std::pair{u"Condition", &K.Condition}, std::pair{u"Element", &K.Element},
                                std::pair{u"ChildElement", &K.ChildElement})
                   : Attributes(H, std::pair{u"Condition", &K.Condition}, std::pair{u"Element", &K.Element});
    PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
    H.ElementTransition(NsCodeParser,
                        K.Children ? u"CodeElement.ExamineChildElements"_us : u"CodeElement.Examine"_us, L,
                        Sub.RecEntry, To, Entry, Exit,
                        TElementEvent::Of<&TCodeParserProcessItemXMLLoader::StartExamine>(this),
                        TElementEvent::Of<&TCodeParserProcessItemXMLLoader::EndExamine>(this), {}, &K);
    // On starts at the examine's entry state and creates AfterOn, which Else then continues from.
    // The same K is passed as event data, so StartOn reads the ElementTypes handle of its own
    // kind.
    PXMLState AfterOn = nullptr, OnEntry = nullptr, OnExit = nullptr;
    L = Attributes(H, std::pair{u"ElementTypes", &K.ElementTypes});
    H.ElementTransition(NsCodeParser, u"On"_us, L, Entry, AfterOn, OnEntry, OnExit,
                        TElementEvent::Of<&TCodeParserProcessItemXMLLoader::StartOn>(this),
                        TElementEvent::Of<&TCodeParserProcessItemXMLLoader::EndBlock>(this),
                        {opCreateToState, opRepeating, opSingleIntermediate}, &K);
    // The statements of an On body come from the processing sub-state, and the body may be empty.
    H.SubStateTransition(OnEntry, OnEntry, Sub, {sopOptional});
    PXMLState ElseEntry = nullptr, ElseExit = nullptr;
    L = Attributes(H);
    H.ElementTransition(NsCodeParser, u"Else"_us, L, AfterOn, Exit, ElseEntry, ElseExit,
                        TElementEvent::Of<&TCodeParserProcessItemXMLLoader::StartElse>(this),
                        TElementEvent::Of<&TCodeParserProcessItemXMLLoader::EndBlock>(this),
                        {opSingleIntermediate}, &K);
    H.SubStateTransition(ElseEntry, ElseEntry, Sub, {sopOptional});
  }
}

void TCodeParserProcessItemXMLLoader::StartExamine(TElementContext& Context) {
  const TExamineKind& K = *static_cast<const TExamineKind*>(Context.Data());
  // The current examine is saved before it is replaced below. An examine nested in an On or Else
  // body therefore gives back its outer one when EndExamine leaves this scope.
  FProcessBlockControl->EnterBackupScope(&FBaseCodeElementExamine, sizeof FBaseCodeElementExamine, {}, false);
  auto Element = GetValueProviderFromAttribute(Context, K.Element, bxPointer, RequiredAttribute);
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  TComPtr<TBaseExamineProcessItem> Item;
  if (K.Children) {
    // The loop variable is seen inside the element only.
    FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
    // The child variable is declared after the private scope is entered, so it is known only
    // inside this element and disappears at EndExamine.
    PPResultCache Child = GetTempVariableFromAttribute(
        Context, K.ChildElement,
        FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetPCodeElement(
            TypeInfo<TCodeElement>()),
        RequiredAttribute);
    Item = New<TCodeElementExamineChildElements>(FlowControl, std::move(Element), Child);
  } else {
    Item = New<TCodeElementExamine>(FlowControl, std::move(Element));
  }
  FBaseCodeElementExamine = Item.Get();
  AddProcessItem(Context, K.Condition, Item.Get());
}

void TCodeParserProcessItemXMLLoader::EndExamine(TElementContext& Context) {
  const TExamineKind& K = *static_cast<const TExamineKind*>(Context.Data());
  // The scopes are left in the reverse of the order in which StartExamine entered them.
  if (K.Children) FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&FBaseCodeElementExamine, sizeof FBaseCodeElementExamine);
}

// Element type names are matched without regard to case; a name that is none of them is the attribute's
// conversion error.
void TCodeParserProcessItemXMLLoader::StartOn(TElementContext& Context) {
  const TExamineKind& K = *static_cast<const TExamineKind*>(Context.Data());
  UnicodeString Text;
  Context.AttributeValue(K.ElementTypes, Text, RequiredAttribute);
  TElementTypes Types;
  bool Known = true;
  const std::u16string_view S = Text.view();
  // The value is split on runs of characters at or below space. For example, " A  B " gives "A"
  // and "B", which are looked up as "etA" and "etB". An empty or all-blank value gives an empty
  // set and no error.
  for (std::size_t I = 0; I < S.size();) {
    while (I < S.size() && S[I] <= u' ') ++I;
    std::size_t E = I;
    while (E < S.size() && S[E] > u' ') ++E;
    if (E == I) break;
    const int64_t V = TypeInfo<TElementType>()->GetEnumValue(u"et" + std::u16string(S.substr(I, E - I)));
    if (V < 0) Known = false;
    else Types.Include(static_cast<TElementType>(V));
    I = E;
  }
  if (!Known) {
    // The register is made the first time an unknown name appears and is kept for later On
    // elements.
    if (!FElementTypesIndexer) FElementTypesIndexer = New<TElementTypesItemRegister>();
    // The value is read a second time only to raise its conversion error, and the set read here is
    // discarded.
    TElementTypes Unused;
    Context.AttributeValueSet(K.ElementTypes, &Unused, *FElementTypesIndexer, RequiredAttribute);
  }
  // AddOnBlock returns the list for this On's statements. Nested statements load into it until
  // EndBlock.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FBaseCodeElementExamine->AddOnBlock(Types)));
}

void TCodeParserProcessItemXMLLoader::StartElse(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FBaseCodeElementExamine->GetElseBlock()));
}

void TCodeParserProcessItemXMLLoader::EndBlock(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

}  // namespace Vesk
