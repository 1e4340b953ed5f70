/*
 * Implements the script's XML statements over the MSXML DOM: creating, loading, saving and
 * serialising documents, building elements and attributes, node text, single-node XPath selection,
 * node import and XSLT processors. Each statement reads its operands from value providers, raises
 * an acquire error named after an operand that cannot be read, and writes its results into
 * result-cache variables. The child-node iterator is set up in two phases. First, handlers for
 * named elements and for node kinds are registered, and each registration returns the item list
 * the caller fills. Then each execution walks the node's children and runs the matching handler,
 * with the child and its mapped attributes bound to variables only while that handler runs.
 */
#include "Tarnic/ProcessItems/uclsMSXMLProcessItems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "TypeLibs/utlbMsXml.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/ProcessItems/uclsMSXMLProcessItemsImpl.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsStringHashIndex.h"
#include "Utils/uclsSysUtils.h"
#include "Xml/uclsSAXHandler.h"

namespace Vesk {

using namespace TarnicMessages;
using namespace MSXMLItems;

namespace {

// A value of any type, as the automation Variant it converts to.
OleVariant ReadVariant(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  TBoxedValue Boxed;
  // A missing provider and a failed read give the same acquire error as a failed conversion.
  if (!VP || VP->GetValue(Boxed) != sOk) RaiseAcquireError(Item, Name);
  OleVariant Value;
  const TProviderResult Converted = BoxedValueToOleVariant(Boxed, Value);
  // The boxed value is freed whether or not the conversion succeeded, before the result is
  // checked.
  ClearBoxedValue(Boxed);
  if (Converted != sOk) RaiseAcquireError(Item, Name);
  return Value;
}

// Replaces whatever the variable held with a string value.
void StoreString(PPResultCache Variable, const UnicodeString& Value) noexcept {
  TBoxedValue V;
  V.SetUnicodeString(Value);
  Store(Variable, V);
}

// A node is stored when there is one; otherwise the variable is left without a value.
void StoreNodeOrEmpty(PPResultCache Variable, const TComPtr<IXMLDOMNode>& Node) noexcept {
  if (Node) StoreInterface(Variable, Node.Get());
  else ClearResultCache(**Variable);
}

}  // namespace

// Every run creates a new empty document, so repeated runs never share one.
void TDocumentCreateProcessItem::InternalExecute() {
  auto Document = CoDOMDocument60::Create();
  StoreInterface(FDocumentResultCache, Document.Get());
}

void TDocumentLoadFromFileProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  const auto FileName = Read<UnicodeString>(FFileNameVP.Get(), this, u"Filename");
  // The file name goes to its native form and back to Unicode before loading. load signals failure
  // by returning False, and the parse error is read only then.
  if (!Document->load(Variant(OSNameToUnicode(NativeFileName(FileName))))) {
    // The parser's reason (and what libxml2 would have printed) comes with the error, under it.
    const auto Error = Document->parseError();
    // The reason is thrown and caught only so that the file error, raised from inside the handler,
    // carries it as its inner exception.
    try {
      throw EXmlProcessItem(Format(SXmlLoadReason, {Error->reason(), Error->line(), Error->linepos()}));
    } catch (const EXmlProcessItem&) {
      Exception::ThrowOuter(EXmlProcessItem(Format(SErrorLoadingXmlFile, {FileName})));
    }
  }
}

void TDocumentSaveToFileProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  const auto FileName = Read<UnicodeString>(FFileNameVP.Get(), this, u"Filename");
  // Encoding is optional; without a provider the file is written as utf-8.
  const UnicodeString Encoding =
      FEncodingVP ? Read<UnicodeString>(FEncodingVP.Get(), this, u"Encoding") : u"utf-8";
  auto Writer = CoMXXMLWriter60::Create();
  auto Memory = New<TMemoryStream>();
  // The raw pointer is kept before ownership passes to the adapter (soOwned), so the serialised
  // bytes can still be read once the writer is done.
  TMemoryStream* Text = Memory.get();
  auto Stream = MakeInterfaced<TStreamAdapter, IStream>(Memory.release(), soOwned);
  Writer->put_output(Variant(Stream));
  Writer->put_indent(true);
  Writer->put_encoding(Encoding);
  // The document is replayed as SAX events into the writer, which writes indented text in the
  // chosen encoding into the memory stream.
  auto Reader = CoSAXXMLReader60::Create();
  Reader->putContentHandler(Supports<MsXml::ISAXContentHandler>(Writer).Get());
  // Serialising can fail (a character the encoding cannot carry in a name, a stream error): then no file
  // is touched.
  if (Failed(Reader->parse(Variant(TComPtr<IXMLDOMNode>(Document)))))
    throw EXmlProcessItem(Format(SErrorSavingXmlFile, {FileName}));

  // Written whole by the rule of every whole-file save: a device or FIFO is written into, never replaced.
  const std::string Target = NativeFileName(FileName);
  // A nonzero result is an OS error code, raised together with the target path.
  if (const int Error = TWholeFileWriter::Save(Target, Text->Memory(), Text->Size()))
    RaiseWholeFileOSError(Error, Target);
}

void TDocumentSaveToStringProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentValueProvider.Get(), this, u"XMLDoc");
  // The text comes straight from xml(), not through the SAX writer, so no encoding or indentation
  // option applies here.
  StoreString(FSaveToResultCache, Document->xml());
}

void TDocumentSetPropertyProcessItem::InternalExecute() {
  // The document must offer IXMLDOMDocument2, which carries setProperty. The value is passed as a
  // Variant of whatever type the expression produced.
  auto Document = ReadInterface<IXMLDOMDocument2>(FDocumentVP.Get(), this, u"XMLDoc");
  const auto Name = Read<UnicodeString>(FNameVP.Get(), this, u"Name");
  Document->setProperty(Name, ReadVariant(FValueVP.Get(), this, u"Value"));
}

// Shared by the static and variable forms. It creates the element in the given namespace (empty
// for none), appends it under ParentElement when one is given, and stores it when an Element
// variable is bound. Without a parent, the element stays detached from the tree.
void TDocumentBaseCreateElementProcessItem::CreateElement(const UnicodeString& Name,
                                                          const UnicodeString& Namespace) {
  auto Document = ReadInterface<IXMLDOMDocument>(FDocumentVP.Get(), this, u"XMLDoc");
  // createNode is used instead of createElement because it takes a namespace URI.
  auto Element = Document->createNode(Variant(int32_t{MsXml::NODE_ELEMENT}), Name, Namespace);
  if (FParentElementVP)
    ReadInterface<IXMLDOMNode>(FParentElementVP.Get(), this, u"ParentElement")->appendChild(Element.Get());
  if (FElementRC) StoreInterface(FElementRC, Element.Get());
}

void TDocumentStaticCreateElementProcessItem::InternalExecute() { CreateElement(FName, FNamespace); }

void TDocumentVariableCreateElementProcessItem::InternalExecute() {
  const auto Name = Read<UnicodeString>(FNameVP.Get(), this, u"Name");
  // A missing Namespace provider means no namespace, the same as an empty string.
  const UnicodeString Namespace =
      FNamespaceVP ? Read<UnicodeString>(FNamespaceVP.Get(), this, u"Namespace") : UnicodeString();
  CreateElement(Name, Namespace);
}

void TElementBaseSetAttributeProcessItem::SetAttribute(const UnicodeString& Name,
                                                       const UnicodeString& Namespace) {
  auto Element = ReadInterface<IXMLDOMElement>(FElementVP.Get(), this, u"Element");
  // The attribute is created by the element's own document so that it can be attached to that
  // element.
  auto Attribute =
      Element->ownerDocument()->createNode(Variant(int32_t{MsXml::NODE_ATTRIBUTE}), Name, Namespace);
  // A value of any type is converted to a Variant and then to its string form.
  Attribute->put_text(ReadVariant(FValueVP.Get(), this, u"Value").AsUnicodeString());
  // setNamedItem replaces an attribute of the same name that is already present.
  Element->attributes()->setNamedItem(Attribute.Get());
}

void TElementStaticSetAttributeProcessItem::InternalExecute() { SetAttribute(FName, FNamespace); }

void TElementVariableSetAttributeProcessItem::InternalExecute() {
  const auto Name = Read<UnicodeString>(FNameVP.Get(), this, u"Name");
  const UnicodeString Namespace =
      FNamespaceVP ? Read<UnicodeString>(FNamespaceVP.Get(), this, u"Namespace") : UnicodeString();
  SetAttribute(Name, Namespace);
}

void TNodeSetTextProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  Node->put_text(Read<UnicodeString>(FValueVP.Get(), this, u"Value"));
}

void TNodeGetTextProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  // text() gives the concatenated text of the node and all its descendants.
  StoreString(FValueVC, Node->text());
}

void TNodeAppendChildProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  auto Child = ReadInterface<IXMLDOMNode>(FChildNodeVP.Get(), this, u"ChildNode");
  // A child that already has a parent is moved under Node, not copied.
  Node->appendChild(Child.Get());
}

void TNodeSelectSingleNodeProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  const auto Query = Read<UnicodeString>(FQueryStringVP.Get(), this, u"queryString");
  // A query that matches nothing leaves the variable without a value; it does not store nil.
  StoreNodeOrEmpty(FReturnNodeVC, Node->selectSingleNode(Query));
}

void TDocumentImportNodeProcessItem::InternalExecute() {
  auto Document = ReadInterface<IXMLDOMDocument3>(FDocumentVP.Get(), this, u"XMLDoc");
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Node");
  const bool Deep = Read<bool>(FDeepVP.Get(), this, u"Deep");
  // With Deep the whole subtree is copied. The imported node belongs to the document but is not
  // yet placed in its tree.
  StoreNodeOrEmpty(FReturnNodeVC, Document->importNode(Node.Get(), Deep));
}

void TXSLProcessorCreateProcessItem::InternalExecute() {
  auto StyleSheet = ReadInterface<IXMLDOMNode>(FStyleSheetVP.Get(), this, u"Stylesheet");
  auto Input = ReadInterface<IXMLDOMNode>(FInputVP.Get(), this, u"Input");
  auto Output = Read<TComPtr<IInterface>>(FOutputVP.Get(), this, u"Output");
  // Output may be read successfully and still be nil, and a nil Output is refused as an acquire
  // error.
  if (!Output) RaiseAcquireError(this, u"Output");
  // The stylesheet is compiled into a new template on every run. The processor made from it is
  // only bound to input and output here; the transform itself runs in the Transform statement.
  auto Template = CoXSLTemplate60::Create();
  Template->putref_stylesheet(StyleSheet.Get());
  auto Processor = Template->createProcessor();
  Processor->put_input(Variant(Input));
  Processor->put_output(Variant(Output));
  StoreInterface(FProcessorVR, Processor.Get());
}

void TXSLProcessorTransformProcessItem::InternalExecute() {
  auto Processor = ReadInterface<IXSLProcessor>(FProcessorVP.Get(), this, u"Processor");
  // The result of transform is stored as the Boolean result rather than raised as an error.
  const bool Done = Processor->transform();
  TBoxedValue V;
  V.VBoolean = Done;
  V.VType = bxBoolean;
  Store(FResultVR, V);
}

}  // namespace Vesk

// ---- iterating child nodes ------------------------------------------------------------------------------

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Namespace indexes that the name indexers preset: no namespace, the xml prefix's, namespace declarations.
constexpr int32_t cNoNamespace = 0;
constexpr int32_t cXmlNamespace = 1;
constexpr int32_t cXmlnsNamespace = 2;

// Packs the namespace index into the high 32 bits and the base-name index into the low 32, so keys
// sort by namespace first, then by name. For example, base name 5 in namespace 1 gives
// 0x0000000100000005. Casting through uint32_t keeps a negative base name from filling the high
// half.
constexpr uint64_t MakeKey(int32_t BaseName, int32_t Namespace) noexcept {
  return (static_cast<uint64_t>(static_cast<uint32_t>(Namespace)) << 32) | static_cast<uint32_t>(BaseName);
}
// The base name is the low half, taken as Key & 0xFFFFFFFF.
constexpr int32_t NamespaceOf(uint64_t Key) noexcept { return static_cast<int32_t>(Key >> 32); }

// An unbound (null) variable is skipped.
void EmptyVariable(PPResultCache Variable) noexcept {
  if (Variable) ClearResultCache(**Variable);
}

// The namespace form of the message is chosen only when there is a namespace. This always throws.
[[noreturn]] void RaiseNamed(const char16_t* Plain, const char16_t* WithNamespace, const UnicodeString& Name,
                             const UnicodeString& Namespace) {
  if (Namespace.IsEmpty()) throw ETarnic(Format(Plain, {Name}));
  throw ETarnic(Format(WithNamespace, {Name, Namespace}));
}

// The node as the interface of its kind; a node that does not offer it is the component's cast error.
template <class I>
TComPtr<IInterface> As(const TComPtr<IXMLDOMNode>& Node) {
  auto Result = Supports<I>(Node);
  if (!Result) throw EIntfCastError(SIntfCastError);
  // The typed pointer is rewrapped as a plain IInterface so that every node kind fits the single
  // cast-function signature RunKind takes.
  return TComPtr<IInterface>(static_cast<IInterface*>(Result.Get()));
}

}  // namespace

TNodeIterateChildsProcessItem::TNodeIterateChildsProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                             TComPtr<IValueProvider> NodeVP)
    : FProcessFlowControl(ProcessFlowControl), FNodeVP(std::move(NodeVP)) {
  // Both indexers exist before any handler registers names, holding the preset namespace indexes.
  CreateXmlNameIndexers(FBaseNameIndexer, FNamespaceIndexer);
}

TNodeIterateChildsProcessItem::~TNodeIterateChildsProcessItem() = default;

uint64_t TNodeIterateChildsProcessItem::KeyOf(const UnicodeString& baseName,
                                              const UnicodeString& namespaceURI) {
  // Used while registering; the child walk looks names up with GetIndex instead.
  return MakeKey(FBaseNameIndexer->IndexOf(baseName), FNamespaceIndexer->IndexOf(namespaceURI));
}

IProcessItemList* TNodeIterateChildsProcessItem::GetOnElementProcessItems(const UnicodeString& baseName,
                                                                          const UnicodeString& namespaceURI,
                                                                          bool StrictAttributes,
                                                                          PPResultCache NodeRC) {
  const uint64_t Key = KeyOf(baseName, namespaceURI);
  // FHandlers stays sorted by key so that FindHandler and AddElementAttribute can binary-search
  // it.
  auto At = std::lower_bound(FHandlers.begin(), FHandlers.end(), Key,
                             [](const THandler& H, uint64_t K) { return H.Key < K; });
  // A second handler for the same name and namespace is an error, reported by base name only.
  if (At != FHandlers.end() && At->Key == Key) throw ETarnic(Format(SElementAlreadyRegistered, {baseName}));
  At = FHandlers.insert(At, THandler{Key, NodeRC, StrictAttributes, New<TOwnedProcessItemList>(this), {}});
  // The new handler becomes the active one, and AddElementAttribute calls that follow attach to
  // it. An element's attributes must therefore be added after it is registered and before the next
  // element is.
  FActiveOnElement = Key;
  FHasActiveOnElement = true;
  return At->Items.Get();
}

void TNodeIterateChildsProcessItem::AddElementAttribute(const UnicodeString& baseName,
                                                        const UnicodeString& namespaceURI, bool Required,
                                                        PPResultCache NodeRC) {
  // Adding an attribute before any element handler is registered is an invalid operation.
  if (!FHasActiveOnElement) throw ETarnic(UnicodeString(SInvalidOperation));
  // The search is by key, so it still lands on the active handler after later insertions shift
  // positions.
  auto Handler = std::lower_bound(FHandlers.begin(), FHandlers.end(), FActiveOnElement,
                                  [](const THandler& H, uint64_t K) { return H.Key < K; });
  const uint64_t Key = KeyOf(baseName, namespaceURI);
  auto& Mappings = Handler->Mappings;
  // Mappings stay sorted by key for the single-pass merge in RunElementHandler. A duplicate
  // attribute within one element is an error.
  auto At = std::lower_bound(Mappings.begin(), Mappings.end(), Key,
                             [](const TMapping& M, uint64_t K) { return M.Key < K; });
  if (At != Mappings.end() && At->Key == Key) throw ETarnic(Format(SAttributeAlreadyRegistered, {baseName}));
  Mappings.insert(At, TMapping{Key, NodeRC, Required});
}

IProcessItemList* TNodeIterateChildsProcessItem::GetKindProcessItems(TNodeKind Kind, PPResultCache NodeRC) {
  TKindHandler& H = FKinds[Kind];
  // Each node kind takes at most one handler; a second registration is an invalid operation.
  if (H.Items) throw ETarnic(UnicodeString(SInvalidOperation));
  H.Items = New<TOwnedProcessItemList>(this);
  H.Node = NodeRC;
  return H.Items.Get();
}

// Break and Continue are always allowed, since this loop handles them itself. Exit and re-raise
// are decided by the enclosing flow control when there is one; otherwise Allowed keeps the
// caller's value. Other commands also leave it unchanged.
void TNodeIterateChildsProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  switch (Command) {
    case fcBreak:
    case fcContinue: Allowed = true; break;
    case fcExit:
    case fcReRaiseException:
      if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
      break;
    default: break;
  }
}

void TNodeIterateChildsProcessItem::ExecuteFlowControl(TFlowControl Command) {
  // Only Exit and re-raise are forwarded. Break and Continue act through the item list's result,
  // which InternalExecute checks.
  if ((Command == fcExit || Command == fcReRaiseException) && FProcessFlowControl)
    FProcessFlowControl->ExecuteFlowControl(Command);
}

const TNodeIterateChildsProcessItem::THandler* TNodeIterateChildsProcessItem::FindHandler(
    uint64_t Key) const noexcept {
  auto At = std::lower_bound(FHandlers.begin(), FHandlers.end(), Key,
                             [](const THandler& H, uint64_t K) { return H.Key < K; });
  return At != FHandlers.end() && At->Key == Key ? &*At : nullptr;
}

TExecuteKind TNodeIterateChildsProcessItem::RunList(IProcessItemList* Items, PPResultCache Variable,
                                                    IInterface* Node) {
  // The variable holds the node only while the list runs, and is emptied afterwards even when an
  // item throws.
  struct TEmpty {
    PPResultCache V;
    ~TEmpty() { EmptyVariable(V); }
  } Empty{Variable};
  StoreInterface(Variable, Node);
  return static_cast<TOwnedProcessItemList*>(Items)->ExecuteItems();
}

TExecuteKind TNodeIterateChildsProcessItem::RunElementHandler(const THandler& Handler, IInterface* Element) {
  // Every mapping variable and the handler's own are emptied however the handler ends.
  struct TEmpty {
    const THandler& H;
    ~TEmpty() {
      for (const TMapping& M : H.Mappings) EmptyVariable(M.Node);
      EmptyVariable(H.Node);
    }
  } Empty{Handler};
  // The element's own variable and every attribute variable are set before any item of the handler
  // runs.
  StoreInterface(Handler.Node, Element);

  struct TFound {
    uint64_t Key;
    TComPtr<IXMLDOMNode> Node;
  };
  std::vector<TFound> Found;
  auto Attributes = Supports<IXMLDOMNode>(Element)->attributes();
  // An element without an attribute collection counts as having none.
  const int32_t Count = Attributes ? Attributes->length() : 0;
  Found.reserve(static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    auto Attribute = Attributes->item(I);
    const UnicodeString BaseName = Attribute->baseName(), Namespace = Attribute->namespaceURI();
    int32_t B = -1, N = -1;
    // An attribute gets a key only when both its namespace and its base name are known to the
    // indexers. Otherwise it can match no mapping, and a strict handler refuses it at once unless
    // it is a namespace declaration.
    const bool HasNamespace = FNamespaceIndexer->GetIndex(Namespace, N);
    if (HasNamespace && FBaseNameIndexer->GetIndex(BaseName, B)) {
      Found.push_back({MakeKey(B, N), std::move(Attribute)});
      continue;
    }
    if (!Handler.StrictAttributes || N == cXmlnsNamespace) continue;
    // An unknown namespace leaves N at -1, so that case takes the message with the namespace.
    if (N == cNoNamespace) throw ETarnic(Format(SAtrributeNotExpected, {BaseName}));
    throw ETarnic(Format(SAtrributeOfNamespaceNotExpected, {BaseName, Namespace}));
  }
  // Sorting by key lets the found attributes be merged with the sorted mappings in one pass.
  std::sort(Found.begin(), Found.end(), [](const TFound& A, const TFound& B) { return A.Key < B.Key; });

  auto Unmapped = [&](const TFound& F) {
    const int32_t N = NamespaceOf(F.Key);
    // A known attribute with no mapping in this handler is refused only by a strict handler, and
    // never when it is in the xml or xmlns namespace.
    if (!Handler.StrictAttributes || N == cXmlNamespace || N == cXmlnsNamespace) return;
    RaiseNamed(SAtrributeNotExpected, SAtrributeOfNamespaceNotExpected, F.Node->baseName(),
               N == cNoNamespace ? UnicodeString() : F.Node->namespaceURI());
  };
  auto Missing = [&](const TMapping& M) {
    if (M.Required)
      RaiseNamed(SAtrributeMissing, SAtrributeOfNamespaceMissing,
                 FBaseNameIndexer->ToString(static_cast<int32_t>(M.Key & 0xFFFFFFFFu)),
                 FNamespaceIndexer->ToString(NamespaceOf(M.Key)));
    // An absent optional attribute: a nil interface, which differs from an emptied variable.
    StoreInterface(M.Node, nullptr);
  };
  size_t A = 0, M = 0;
  // Two-pointer merge: the smaller key on either side is either unmapped or missing, and equal
  // keys bind the attribute to that mapping's variable. For example, found keys {3, 7} against
  // mapped keys {7, 9} give 3 unmapped, 7 bound and 9 missing.
  while (A < Found.size() || M < Handler.Mappings.size()) {
    if (M == Handler.Mappings.size() || (A < Found.size() && Found[A].Key < Handler.Mappings[M].Key)) {
      Unmapped(Found[A++]);
    } else if (A == Found.size() || Handler.Mappings[M].Key < Found[A].Key) {
      Missing(Handler.Mappings[M++]);
    } else {
      StoreInterface(Handler.Mappings[M].Node, As<IXMLDOMAttribute>(Found[A].Node).Get());
      ++A;
      ++M;
    }
  }
  return Handler.Items->ExecuteItems();
}

void TNodeIterateChildsProcessItem::InternalExecute() {
  auto Node = ReadInterface<IXMLDOMNode>(FNodeVP.Get(), this, u"Element");
  // Only direct children are visited; their descendants are left to the handlers.
  for (auto Child = Node->firstChild(); Child;) {
    // The next sibling is taken before the handler runs, so a handler may remove or move the
    // current child.
    auto Next = Child->nextSibling();
    TExecuteKind Result = ekNormal;
    using TCast = TComPtr<IInterface> (*)(const TComPtr<IXMLDOMNode>&);
    auto RunKind = [&](TNodeKind Kind, TCast Cast) {
      const TKindHandler& H = FKinds[Kind];
      if (H.Items) Result = RunList(H.Items.Get(), H.Node, Cast(Child).Get());
    };
    switch (Child->nodeType()) {
      case MsXml::NODE_ELEMENT: {
        int32_t B = -1, N = -1;
        const UnicodeString Namespace = Child->namespaceURI();
        const UnicodeString BaseName = Child->baseName();
        const THandler* Handler = nullptr;
        // A namespace or name unknown to the indexers has no handler.
        if (FNamespaceIndexer->GetIndex(Namespace, N) && FBaseNameIndexer->GetIndex(BaseName, B))
          Handler = FindHandler(MakeKey(B, N));
        // An element without a handler of its own goes to the other-element handler. With neither,
        // it is an error, so every child element must be expected.
        if (Handler) Result = RunElementHandler(*Handler, As<IXMLDOMElement>(Child).Get());
        else if (FKinds[nkOtherElement].Items) RunKind(nkOtherElement, As<IXMLDOMElement>);
        else RaiseNamed(SElementNotExpected, SElementOfNamespaceNotExpected, BaseName, Namespace);
        break;
      }
      case MsXml::NODE_TEXT: RunKind(nkText, As<IXMLDOMText>); break;
      case MsXml::NODE_CDATA_SECTION: RunKind(nkCDATA, As<IXMLDOMCDATASection>); break;
      case MsXml::NODE_ENTITY_REFERENCE: RunKind(nkEntityReference, As<IXMLDOMEntityReference>); break;
      case MsXml::NODE_ENTITY: RunKind(nkEntity, As<IXMLDOMEntity>); break;
      case MsXml::NODE_PROCESSING_INSTRUCTION:
        RunKind(nkProcessingInstruction, As<IXMLDOMProcessingInstruction>);
        break;
      case MsXml::NODE_COMMENT: RunKind(nkComment, As<IXMLDOMComment>); break;
      case MsXml::NODE_DOCUMENT_TYPE: RunKind(nkDocumentType, As<IXMLDOMDocumentType>); break;
      case MsXml::NODE_NOTATION: RunKind(nkNotation, As<IXMLDOMNotation>); break;
      default: break;  // attributes, documents and fragments are never children to handle
    }
    // ekBreak stops the walk. ekBreakExit and exReRaiseException return at once. Any other result
    // moves on to the saved next sibling.
    if (Result == ekBreak) break;
    if (Result == ekBreakExit || Result == exReRaiseException) return;
    Child = std::move(Next);
  }
}

}  // namespace Vesk
