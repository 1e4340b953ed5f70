/*
 * Registers the statements of the XML module, all under the NsXml namespace, and turns each
 * statement element into a process item while a script loads. InitializeStates declares every
 * element with its attribute list and its Start (and, for block statements, End) events. Each
 * Start handler reads its attribute handles into value providers, locals or temp variables and
 * passes the item to AddProcessItem together with its Condition attribute. The pipe-streaming
 * statements and the Node.IterateChilds handlers enter a target scope at Start, so that the
 * statements nested inside them go into the item's inner list, and leave that scope at End.
 * TNodeIterateChildsProcessItemXMLLoader keeps the current iteration item in FProcessItem, and its
 * part handlers use it to fetch the lists they fill.
 */
#include "Tarnic/Loaders/uclsMSXMLLoaders.h"

#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/ProcessItems/uclsMSXMLProcessItems.h"

namespace Vesk {

using namespace LoaderElements;

void TMSXMLProcessItemsXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TMSXMLProcessItemsXMLLoader;
  // Declares the attribute list from a table of handles and names, then registers an element with
  // no content. The lambda captures H and Sub by reference and is used only inside this function.
  // Block statements cannot use it and call BodyStatement directly.
  auto Empty = [&](const char16_t* Name, std::initializer_list<TDeclared> Declared, TElementEvent Start) {
    TXmlAttributeList List;
    Declare(H, List, Declared);
    EmptyStatement(H, Name, List, Sub, Start, nullptr, NsXml);
  };
  {
    // The alias is the same field struct that StartXSLProcessorCreate reads. Declare writes the
    // handles into it here, so every Start handler must find them filled before it runs.
    auto& A = FXSLProcessorCreateAttributes;
    Empty(u"XSLProcessor.Create",
          {{&A.Condition, u"Condition"},
           {&A.StyleSheet, u"StyleSheet"},
           {&A.Output, u"Output"},
           {&A.Input, u"Input"},
           {&A.Identifier, u"Identifier"}},
          TElementEvent::Of<&L::StartXSLProcessorCreate>(this));
  }
  {
    // Only Processor and Result are read by the Start handler; Condition goes to AddProcessItem.
    auto& A = FXSLProcessorTransformAttributes;
    Empty(u"XSLProcessor.Transform",
          {{&A.Condition, u"Condition"}, {&A.Processor, u"Processor"}, {&A.Result, u"Result"}},
          TElementEvent::Of<&L::StartXSLProcessorTransform>(this));
  }
  // With just two fields, this call names the struct directly rather than through an alias.
  Empty(u"Document.Create",
        {{&FDocumentCreateAttributes.Condition, u"Condition"},
         {&FDocumentCreateAttributes.Identifier, u"Identifier"}},
        TElementEvent::Of<&L::StartDocumentCreate>(this));
  {
    auto& A = FDocumentCreateElementAttributes;
    // Name/Namespace and NameExpression/NamespaceExpression are two alternative ways to give the
    // element's name. StartDocumentCreateElement picks one of them by whether Name is present.
    Empty(u"Document.CreateElement",
          {{&A.Condition, u"Condition"},
           {&A.Element, u"Element"},
           {&A.Document, u"Document"},
           {&A.ParentElement, u"ParentElement"},
           {&A.Name, u"Name"},
           {&A.Namespace, u"Namespace"},
           {&A.NameExpression, u"NameExpression"},
           {&A.NamespaceExpression, u"NamespaceExpression"}},
          TElementEvent::Of<&L::StartDocumentCreateElement>(this));
  }
  {
    auto& A = FElementSetAttributeAttributes;
    // Uses the same static-or-expression naming as Document.CreateElement. Value is read as a
    // variant so that any type can be set.
    Empty(u"Element.SetAttribute",
          {{&A.Condition, u"Condition"},
           {&A.Element, u"Element"},
           {&A.Value, u"Value"},
           {&A.Name, u"Name"},
           {&A.Namespace, u"Namespace"},
           {&A.NameExpression, u"NameExpression"},
           {&A.NamespaceExpression, u"NamespaceExpression"}},
          TElementEvent::Of<&L::StartElementSetAttribute>(this));
  }
  {
    auto& A = FDocumentSaveToFileAttributes;
    // Encoding is declared here but read as optional in the Start handler.
    Empty(u"Document.SaveToFile",
          {{&A.Condition, u"Condition"},
           {&A.Document, u"Document"},
           {&A.Filename, u"Filename"},
           {&A.Encoding, u"Encoding"}},
          TElementEvent::Of<&L::StartDocumentSaveToFile>(this));
  }
  {
    auto& A = FDocumentLoadFromFileAttributes;
    Empty(u"Document.LoadFromFile",
          {{&A.Condition, u"Condition"}, {&A.Document, u"Document"}, {&A.Filename, u"Filename"}},
          TElementEvent::Of<&L::StartDocumentLoadFromFile>(this));
  }
  {
    auto& A = FDocumentStreamFromNamedPipeAttributes;
    // The StreamFromNamedPipe statement has a body of statements, so its list is declared on its
    // own. It is registered with both a Start and an End event, which must pair up at run time.
    TXmlAttributeList List;
    Declare(H, List, {{&A.Condition, u"Condition"}, {&A.Document, u"Document"}, {&A.PipeName, u"PipeName"}});
    BodyStatement(H, u"Document.StreamFromNamedPipe", List, Sub,
                  TElementEvent::Of<&L::StartDocumentStreamFromNamedPipe>(this),
                  TElementEvent::Of<&L::EndDocumentStreamFromNamedPipe>(this), nullptr, NsXml);
  }
  {
    // Differs from the named-pipe form by the extra PipeHandle attribute, which becomes a temp
    // variable private to the block.
    auto& A = FDocumentStreamFromPipeAttributes;
    TXmlAttributeList List;
    Declare(H, List,
            {{&A.Condition, u"Condition"},
             {&A.Document, u"Document"},
             {&A.PipeName, u"PipeName"},
             {&A.PipeHandle, u"PipeHandle"}});
    BodyStatement(H, u"Document.StreamFromPipe", List, Sub,
                  TElementEvent::Of<&L::StartDocumentStreamFromPipe>(this),
                  TElementEvent::Of<&L::EndDocumentStreamFromPipe>(this), nullptr, NsXml);
  }
  {
    auto& A = FNodeSetTextAttributes;
    // Value is read as an input string here. In Node.getText the attribute of the same name is
    // instead the local that receives the text.
    Empty(u"Node.setText", {{&A.Condition, u"Condition"}, {&A.Node, u"Node"}, {&A.Value, u"Value"}},
          TElementEvent::Of<&L::StartNodeSetText>(this));
  }
  {
    auto& A = FNodeGetTextAttributes;
    Empty(u"Node.getText", {{&A.Condition, u"Condition"}, {&A.Node, u"Node"}, {&A.Value, u"Value"}},
          TElementEvent::Of<&L::StartNodeGetText>(this));
  }
  {
    auto& A = FDocumentSetPropertyAttributes;
    Empty(
        u"Document.setProperty",
        {{&A.Condition, u"Condition"}, {&A.Document, u"Document"}, {&A.Name, u"Name"}, {&A.Value, u"Value"}},
        TElementEvent::Of<&L::StartDocumentSetProperty>(this));
  }
  {
    auto& A = FNodeAppendChildAttributes;
    Empty(u"Node.appendChild",
          {{&A.Condition, u"Condition"}, {&A.Node, u"Node"}, {&A.ChildNode, u"ChildNode"}},
          TElementEvent::Of<&L::StartNodeAppendChild>(this));
  }
  {
    auto& A = FDocumentImportNodeAttributes;
    // Deep is read as a boolean provider and ReturnNode as the local that receives the imported
    // node.
    Empty(u"Document.importNode",
          {{&A.Condition, u"Condition"},
           {&A.Document, u"Document"},
           {&A.Node, u"Node"},
           {&A.ReturnNode, u"ReturnNode"},
           {&A.Deep, u"Deep"}},
          TElementEvent::Of<&L::StartDocumentImportNode>(this));
  }
  {
    auto& A = FNodeSelectSingleNodeAttributes;
    // The lowercase attribute name queryString is used as it stands, both in the field and in the
    // XML.
    Empty(u"Node.selectSingleNode",
          {{&A.Condition, u"Condition"},
           {&A.Node, u"Node"},
           {&A.ReturnNode, u"ReturnNode"},
           {&A.queryString, u"queryString"}},
          TElementEvent::Of<&L::StartNodeSelectSingleNode>(this));
  }
  {
    auto& A = FDocumentSaveToStringAttributes;
    Empty(u"Document.SaveToString",
          {{&A.Condition, u"Condition"}, {&A.Document, u"Document"}, {&A.Identifier, u"Identifier"}},
          TElementEvent::Of<&L::StartDocumentSaveToString>(this));
  }
}

// Every Start handler follows the same pattern: read the attributes, build the item with New, then
// add it under the Condition attribute.
void TMSXMLProcessItemsXMLLoader::StartXSLProcessorCreate(TElementContext& C) {
  auto& A = FXSLProcessorCreateAttributes;
  auto StyleSheet = GetValueProviderFromAttribute(C, A.StyleSheet, bxInterface, RequiredAttribute);
  auto Output = GetValueProviderFromAttribute(C, A.Output, bxInterface, RequiredAttribute);
  // The item's constructor takes Input before Output, which is not the order in which these
  // attributes are read.
  auto Input = GetValueProviderFromAttribute(C, A.Input, bxInterface, RequiredAttribute);
  // Identifier names the local that receives the created processor. A later XSLProcessor.Transform
  // reads that local through its Processor attribute.
  PPResultCache Processor = GetLocalFromAttribute(C, A.Identifier, RequiredAttribute);
  AddProcessItem(C, A.Condition,
                 New<TXSLProcessorCreateProcessItem>(StyleSheet, Input, Output, Processor).Get());
}

void TMSXMLProcessItemsXMLLoader::StartXSLProcessorTransform(TElementContext& C) {
  auto& A = FXSLProcessorTransformAttributes;
  auto Processor = GetValueProviderFromAttribute(C, A.Processor, bxInterface, RequiredAttribute);
  PPResultCache Result = GetLocalFromAttribute(C, A.Result, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TXSLProcessorTransformProcessItem>(Processor, Result).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentCreate(TElementContext& C) {
  auto& A = FDocumentCreateAttributes;
  PPResultCache Document = GetLocalFromAttribute(C, A.Identifier, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TDocumentCreateProcessItem>(Document).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentCreateElement(TElementContext& C) {
  auto& A = FDocumentCreateElementAttributes;
  // Element is optional: without it, the created element is not stored in any local.
  PPResultCache Element = GetLocalFromAttribute(C, A.Element, OptionalAttribute);
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto Parent = GetValueProviderFromAttribute(C, A.ParentElement, bxInterface, OptionalAttribute);
  UnicodeString Name, Namespace;
  // When Name is present, the name and namespace are fixed strings at load time and the static
  // item is built. For example, Name="row" with no Namespace gives Name "row" and an empty
  // Namespace.
  if (C.AttributeValue(A.Name, Name, OptionalAttribute) == arOk) {
    // The result is not checked. An absent Namespace leaves the string empty.
    C.AttributeValue(A.Namespace, Namespace, OptionalAttribute);
    AddProcessItem(
        C, A.Condition,
        New<TDocumentStaticCreateElementProcessItem>(Document, Parent, Name, Namespace, Element).Get());
    // Returning here means NameExpression and NamespaceExpression are never read. If both Name and
    // NameExpression are given, Name wins.
    return;
  }
  // Without Name, NameExpression becomes required and the name is evaluated at run time by the
  // variable item.
  auto NameVP = GetValueProviderFromAttribute(C, A.NameExpression, bxUnicodeString, RequiredAttribute);
  auto NamespaceVP =
      GetValueProviderFromAttribute(C, A.NamespaceExpression, bxUnicodeString, OptionalAttribute);
  AddProcessItem(
      C, A.Condition,
      New<TDocumentVariableCreateElementProcessItem>(Document, Parent, NameVP, NamespaceVP, Element).Get());
}

void TMSXMLProcessItemsXMLLoader::StartElementSetAttribute(TElementContext& C) {
  auto& A = FElementSetAttributeAttributes;
  auto Element = GetValueProviderFromAttribute(C, A.Element, bxInterface, RequiredAttribute);
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxVariant, RequiredAttribute);
  UnicodeString Name, Namespace;
  // Has the same static-or-expression split as StartDocumentCreateElement. A present Name selects
  // the static item and skips the expression attributes.
  if (C.AttributeValue(A.Name, Name, OptionalAttribute) == arOk) {
    C.AttributeValue(A.Namespace, Namespace, OptionalAttribute);
    AddProcessItem(C, A.Condition,
                   New<TElementStaticSetAttributeProcessItem>(Element, Value, Name, Namespace).Get());
    return;
  }
  auto NameVP = GetValueProviderFromAttribute(C, A.NameExpression, bxUnicodeString, RequiredAttribute);
  auto NamespaceVP =
      GetValueProviderFromAttribute(C, A.NamespaceExpression, bxUnicodeString, OptionalAttribute);
  AddProcessItem(C, A.Condition,
                 New<TElementVariableSetAttributeProcessItem>(Element, Value, NameVP, NamespaceVP).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentSaveToFile(TElementContext& C) {
  auto& A = FDocumentSaveToFileAttributes;
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto FileName = GetValueProviderFromAttribute(C, A.Filename, bxUnicodeString, RequiredAttribute);
  // Encoding is optional, so the provider passed on may come from an absent attribute.
  auto Encoding = GetValueProviderFromAttribute(C, A.Encoding, bxUnicodeString, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TDocumentSaveToFileProcessItem>(Document, FileName, Encoding).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentLoadFromFile(TElementContext& C) {
  auto& A = FDocumentLoadFromFileAttributes;
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto FileName = GetValueProviderFromAttribute(C, A.Filename, bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TDocumentLoadFromFileProcessItem>(Document, FileName).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentSaveToString(TElementContext& C) {
  auto& A = FDocumentSaveToStringAttributes;
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  // Identifier is the local that receives the document's text.
  PPResultCache Text = GetLocalFromAttribute(C, A.Identifier, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TDocumentSaveToStringProcessItem>(Document, Text).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentSetProperty(TElementContext& C) {
  auto& A = FDocumentSetPropertyAttributes;
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto Name = GetValueProviderFromAttribute(C, A.Name, bxUnicodeString, RequiredAttribute);
  // The property value is read as a variant, while the property name is a string provider.
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxVariant, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TDocumentSetPropertyProcessItem>(Document, Name, Value).Get());
}

void TMSXMLProcessItemsXMLLoader::StartNodeSetText(TElementContext& C) {
  auto& A = FNodeSetTextAttributes;
  auto Node = GetValueProviderFromAttribute(C, A.Node, bxInterface, RequiredAttribute);
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TNodeSetTextProcessItem>(Node, Value).Get());
}

void TMSXMLProcessItemsXMLLoader::StartNodeGetText(TElementContext& C) {
  auto& A = FNodeGetTextAttributes;
  auto Node = GetValueProviderFromAttribute(C, A.Node, bxInterface, RequiredAttribute);
  // Value here is an output local, not a value provider as in Node.setText.
  PPResultCache Value = GetLocalFromAttribute(C, A.Value, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TNodeGetTextProcessItem>(Node, Value).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentImportNode(TElementContext& C) {
  auto& A = FDocumentImportNodeAttributes;
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto Node = GetValueProviderFromAttribute(C, A.Node, bxInterface, RequiredAttribute);
  PPResultCache Return = GetLocalFromAttribute(C, A.ReturnNode, RequiredAttribute);
  // The constructor takes Deep before Return, although the attributes are read in the other order.
  auto Deep = GetValueProviderFromAttribute(C, A.Deep, bxBoolean, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TDocumentImportNodeProcessItem>(Document, Node, Deep, Return).Get());
}

void TMSXMLProcessItemsXMLLoader::StartNodeSelectSingleNode(TElementContext& C) {
  auto& A = FNodeSelectSingleNodeAttributes;
  auto Node = GetValueProviderFromAttribute(C, A.Node, bxInterface, RequiredAttribute);
  PPResultCache Return = GetLocalFromAttribute(C, A.ReturnNode, RequiredAttribute);
  // queryString is read as a string provider and passed before the Return local.
  auto Query = GetValueProviderFromAttribute(C, A.queryString, bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TNodeSelectSingleNodeProcessItem>(Node, Query, Return).Get());
}

void TMSXMLProcessItemsXMLLoader::StartNodeAppendChild(TElementContext& C) {
  auto& A = FNodeAppendChildAttributes;
  auto Node = GetValueProviderFromAttribute(C, A.Node, bxInterface, RequiredAttribute);
  auto Child = GetValueProviderFromAttribute(C, A.ChildNode, bxInterface, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TNodeAppendChildProcessItem>(Node, Child).Get());
}

void TMSXMLProcessItemsXMLLoader::StartDocumentStreamFromNamedPipe(TElementContext& C) {
  auto& A = FDocumentStreamFromNamedPipeAttributes;
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto PipeName = GetValueProviderFromAttribute(C, A.PipeName, bxUnicodeString, RequiredAttribute);
  // The item is built with the current flow control before it is added.
  auto Item = New<TDocumentStreamFromNamedPipeProcessItem>(FProcessBlockControl->GetProcessFlowControl(),
                                                           Document, PipeName);
  AddProcessItem(C, A.Condition, Item.Get());
  // From here until EndDocumentStreamFromNamedPipe, the statements of the element's body are added
  // to the item's inner list and not to the enclosing list.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TMSXMLProcessItemsXMLLoader::EndDocumentStreamFromNamedPipe(TElementContext&) {
  // Only the target scope is left here, because the named-pipe Start enters no private scope.
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

void TMSXMLProcessItemsXMLLoader::StartDocumentStreamFromPipe(TElementContext& C) {
  auto& A = FDocumentStreamFromPipeAttributes;
  // What the block declares, the handle's variable too, is private to the element.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // The providers are read after the private scope is entered, so any name they resolve is looked
  // up with that scope active.
  auto Document = GetValueProviderFromAttribute(C, A.Document, bxInterface, RequiredAttribute);
  auto PipeName = GetValueProviderFromAttribute(C, A.PipeName, bxUnicodeString, RequiredAttribute);
  // PipeHandle becomes a temp variable of the handle type built for uint64_t. Since it is
  // registered inside the private scope, the body's statements can see it but statements after the
  // element cannot.
  PPResultCache Handle = GetTempVariableFromAttribute(
      C, A.PipeHandle,
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTHandle(TypeInfo<uint64_t>()),
      RequiredAttribute);
  auto Item = New<TDocumentStreamFromPipeProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Document,
                                                      PipeName, Handle);
  AddProcessItem(C, A.Condition, Item.Get());
  // From here to the End event, the body's statements go into the item's inner list, inside the
  // private scope.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TMSXMLProcessItemsXMLLoader::EndDocumentStreamFromPipe(TElementContext&) {
  // Leaves the scopes in the reverse of the order StartDocumentStreamFromPipe entered them: the
  // target scope first, then the private scope.
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- "Node.IterateChilds"
// ----------------------------------------------------------------------------------

void TNodeIterateChildsProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TNodeIterateChildsProcessItemXMLLoader;
  using TItem = TNodeIterateChildsProcessItem;
  // Node.IterateChilds is registered by hand, because its content is a chain of handler parts
  // rather than a body of statements.
  TXmlAttributeList List;
  Declare(H, List,
          {{&FNodeIterateChildsAttributes.Node, u"Node"},
           {&FNodeIterateChildsAttributes.Condition, u"Condition"}});
  // Entry and Exit receive the element's inner states, and the parts below are chained between
  // them.
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsXml, u"Node.IterateChilds"_us, List, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&L::StartNodeIterateChilds>(this),
                      TElementEvent::Of<&L::EndNodeIterateChilds>(this), {}, nullptr);

  // "OnElement" any number of times: "Attribute" any number of times, then at most one "Block".
  TXmlAttributeList OnElement;
  // These are the attributes of the OnElement part, not of the statement itself.
  Declare(H, OnElement,
          {{&FOnElementAttributes.BaseName, u"baseName"},
           {&FOnElementAttributes.NamespaceURI, u"namespaceURI"},
           {&FOnElementAttributes.Node, u"Node"},
           {&FOnElementAttributes.StrictAttributes, u"StrictAttributes"}});
  PXMLState AfterElements = nullptr, OnEntry = nullptr, OnExit = nullptr;
  // OnElement runs from Entry to a new state, AfterElements, and may appear any number of times or
  // not at all. OnEntry and OnExit are its inner states, where the Attribute and Block parts
  // attach.
  H.ElementTransition(NsXml, u"OnElement"_us, OnElement, Entry, AfterElements, OnEntry, OnExit,
                      TElementEvent::Of<&L::StartOnElement>(this), TElementEvent::Of<&L::EndHandler>(this),
                      {opOptional, opRepeating, opCreateToState}, nullptr);
  TXmlAttributeList Attribute;
  Declare(H, Attribute,
          {{&FAttributeAttributes.BaseName, u"baseName"},
           {&FAttributeAttributes.NamespaceURI, u"namespaceURI"},
           {&FAttributeAttributes.Node, u"Node"},
           {&FAttributeAttributes.Required, u"Required"}});
  // Attribute parts loop on a new state after OnEntry. Each one has only a Start event, which
  // registers the attribute on the current item.
  PXMLState AfterAttributes =
      EmptyPart(H, u"Attribute", Attribute, OnEntry, nullptr, TElementEvent::Of<&L::StartAttribute>(this),
                {opOptional, opRepeating}, NsXml);
  // Block has no events of its own. Its statements land in the target scope that StartOnElement
  // entered, and EndHandler closes that scope when OnElement ends.
  BodyPart(H, u"Block", NoAttributes(H), AfterAttributes, OnExit, Sub, {}, {}, {opOptional}, NsXml);

  // Then at most one handler of each other kind, in this order.
  TXmlAttributeList Kind;
  // One attribute list, holding just Node, is shared by all nine kind handlers.
  Declare(H, Kind, {{&FOnKindAttributes.Node, u"Node"}});
  // The table fixes both the order of the kind parts and the node kind each Start instance is
  // compiled for.
  const struct {
    const char16_t* Name;
    TElementEvent Start;
  } Kinds[] = {
      {u"OnOtherElement", TElementEvent::Of<&L::StartOnKind<TItem::nkOtherElement>>(this)},
      {u"OnText", TElementEvent::Of<&L::StartOnKind<TItem::nkText>>(this)},
      {u"OnCDATA", TElementEvent::Of<&L::StartOnKind<TItem::nkCDATA>>(this)},
      {u"OnEntityReference", TElementEvent::Of<&L::StartOnKind<TItem::nkEntityReference>>(this)},
      {u"OnEntity", TElementEvent::Of<&L::StartOnKind<TItem::nkEntity>>(this)},
      {u"OnProcessingInstruction", TElementEvent::Of<&L::StartOnKind<TItem::nkProcessingInstruction>>(this)},
      {u"OnComment", TElementEvent::Of<&L::StartOnKind<TItem::nkComment>>(this)},
      {u"OnDocumentType", TElementEvent::Of<&L::StartOnKind<TItem::nkDocumentType>>(this)},
      {u"OnNotation", TElementEvent::Of<&L::StartOnKind<TItem::nkNotation>>(this)},
  };
  // Chains the parts: each goes from the previous state to a new one, and the last goes to Exit.
  // For example, I=0 OnOtherElement goes from AfterElements to a new S1, I=1 OnText goes from S1
  // to S2, and I=8 OnNotation goes from S8 to Exit.
  PXMLState From = AfterElements;
  for (size_t I = 0; I < std::size(Kinds); ++I) {
    // Last is true only for I=8, the ninth entry, so only OnNotation is tied to the statement's
    // Exit state.
    const bool Last = I + 1 == std::size(Kinds);
    From = BodyPart(H, Kinds[I].Name, Kind, From, Last ? Exit : nullptr, Sub, Kinds[I].Start,
                    TElementEvent::Of<&L::EndHandler>(this), {opOptional}, NsXml);
  }
}

// This registration serves as the type of the temp variables that the handlers and Attribute parts
// bind to nodes.
PRegistrationBaseRecord TNodeIterateChildsProcessItemXMLLoader::NodeType() {
  return FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetIInterface();
}

void TNodeIterateChildsProcessItemXMLLoader::StartNodeIterateChilds(TElementContext& C) {
  // The outer statement (of an iteration in a handler) comes back when this one ends.
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof(FProcessItem), {}, true);
  auto Node =
      GetValueProviderFromAttribute(C, FNodeIterateChildsAttributes.Node, bxInterface, RequiredAttribute);
  auto Item = New<TNodeIterateChildsProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Node);
  // The part handlers that run until the End event read FProcessItem to reach this item's lists.
  FProcessItem = Item.Get();
  AddProcessItem(C, FNodeIterateChildsAttributes.Condition, Item.Get());
}

void TNodeIterateChildsProcessItemXMLLoader::EndNodeIterateChilds(TElementContext&) {
  // Restores the FProcessItem value that was saved when this statement started.
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof(FProcessItem));
}

void TNodeIterateChildsProcessItemXMLLoader::StartOnElement(TElementContext& C) {
  auto& A = FOnElementAttributes;
  // Opens a scope so that the Node variable and any names declared in the block are private to
  // this OnElement. EndHandler closes it.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // When the Node attribute is absent, the temp variable is named "Node".
  PPResultCache Node = GetTempVariableFromAttributeDefault(C, A.Node, NodeType(), u"Node");
  UnicodeString BaseName, Namespace;
  bool Strict = false;
  // The names are constant expressions, so they are fixed at load time. An absent NamespaceURI
  // stays empty and an absent StrictAttributes stays false.
  GetConstExpressionValueFromAttribute(C, A.BaseName, BaseName, RequiredAttribute);
  GetConstExpressionValueFromAttribute(C, A.NamespaceURI, Namespace, OptionalAttribute);
  GetConstExpressionValueFromAttribute(C, A.StrictAttributes, Strict, OptionalAttribute);
  // Asks the item for the statement list of this element's handler and makes it the target for the
  // statements that follow.
  IProcessItemList* Items = FProcessItem->GetOnElementProcessItems(BaseName, Namespace, Strict, Node);
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Items));
}

// No scope is entered here. The temp variable is registered in the private scope of the enclosing
// OnElement, so its Block can read it.
void TNodeIterateChildsProcessItemXMLLoader::StartAttribute(TElementContext& C) {
  auto& A = FAttributeAttributes;
  UnicodeString BaseName, Namespace;
  bool Required = false;
  GetConstExpressionValueFromAttribute(C, A.BaseName, BaseName, RequiredAttribute);
  GetConstExpressionValueFromAttribute(C, A.NamespaceURI, Namespace, OptionalAttribute);
  // BaseName is read first because it is the default variable name. For example, baseName="id"
  // with no Node attribute gives a temp variable named "id".
  PPResultCache Node = GetTempVariableFromAttributeDefault(C, A.Node, NodeType(), BaseName);
  GetConstExpressionValueFromAttribute(C, A.Required, Required, OptionalAttribute);
  FProcessItem->AddElementAttribute(BaseName, Namespace, Required, Node);
}

// One instance is compiled per node kind. The int is cast back to the item's TNodeKind.
template <int Kind>
void TNodeIterateChildsProcessItemXMLLoader::StartOnKind(TElementContext& C) {
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // As in OnElement, the node variable defaults to "Node" and lives in the private scope entered
  // above.
  PPResultCache Node = GetTempVariableFromAttributeDefault(C, FOnKindAttributes.Node, NodeType(), u"Node");
  IProcessItemList* Items =
      FProcessItem->GetKindProcessItems(static_cast<TNodeIterateChildsProcessItem::TNodeKind>(Kind), Node);
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Items));
}

// Shared End event of OnElement and every kind part. It leaves the target scope and then the
// private scope that their Start handlers entered.
void TNodeIterateChildsProcessItemXMLLoader::EndHandler(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

}  // namespace Vesk
