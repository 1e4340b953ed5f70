// What the units of the XML document layer share: the node proxies over libxml2 and the helpers that
// raise the component's errors. Included only by the layer's own .cpp files.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/Variants/VtableDispatch.h"
#include "Platform/Xml/MsXml.h"

namespace Vesk::MsXml::Impl {

// Message texts of the layer.
inline constexpr const char16_t* SNotWellFormed = u"The document is not well-formed: %s (line %d, column %d)";
inline constexpr const char16_t* SDTDProhibited = u"DTD is prohibited.";
inline constexpr const char16_t* SLoadSource =
    u"The document can be loaded from a file name or a stream only.";
inline constexpr const char16_t* SBadName = u"\"%s\" is not a valid XML name.";
inline constexpr const char16_t* SBadNodeType = u"Nodes of type \"%s\" cannot be created.";
inline constexpr const char16_t* SForeignNode = u"The node belongs to another document: import it first.";
inline constexpr const char16_t* SNotAChild = u"The node is not a child of this node.";
inline constexpr const char16_t* SBadInsertion = u"This node cannot be inserted here.";
inline constexpr const char16_t* SOneRoot = u"Only one top level element is allowed in an XML document.";
inline constexpr const char16_t* SAttributeInUse = u"The attribute belongs to another element.";
inline constexpr const char16_t* SNotAnAttribute = u"Only attribute nodes can be added to the attribute map.";
inline constexpr const char16_t* SNoText = u"The text of this node cannot be set.";
inline constexpr const char16_t* SBadQuery = u"Invalid XPath expression \"%s\": %s";
inline constexpr const char16_t* SNotANodeSet = u"Expression does not return a DOM node.";
inline constexpr const char16_t* SUnknownProperty = u"Property name is invalid.";
inline constexpr const char16_t* SBadPropertyValue = u"Invalid value for property \"%s\".";
inline constexpr const char16_t* SBadSelectionNamespaces =
    u"SelectionNamespaces property value is invalid: %s";
inline constexpr const char16_t* SUnsupportedEncoding = u"Unsupported encoding \"%s\".";
inline constexpr const char16_t* SNotOurNode = u"The object is not a node of this component.";
inline constexpr const char16_t* SNoStylesheet = u"The template has no style sheet.";
inline constexpr const char16_t* SNoInput = u"The processor has no input.";
inline constexpr const char16_t* SStylesheetError = u"The style sheet does not compile: %s";
inline constexpr const char16_t* STransformError = u"The transformation failed: %s";
inline constexpr const char16_t* SOutputKind =
    u"The output must be a stream, or empty for text (read back from output).";
inline constexpr const char16_t* SWriteFailed = u"The output could not be written.";
inline constexpr const char16_t* SWriteFailedOn = u"The output could not be written to \"%s\": %s";
inline constexpr const char16_t* SBadCharacter = u"The character U+%s is not allowed in an XML document.";
inline constexpr const char16_t* SBadComment =
    u"The comment \"%s\" is not allowed in an XML document: a comment cannot contain \"--\" or end in \"-\".";
inline constexpr const char16_t* SBadPIData =
    u"The processing instruction data \"%s\" is not allowed in an XML document: it cannot contain \"?>\".";
inline constexpr const char16_t* SReservedTarget =
    u"\"%s\" cannot be the target of a processing instruction: names of the form \"xml\" are reserved.";
inline constexpr const char16_t* SBadDeclaration =
    u"\"%s\" is not the data of an XML declaration: it takes version=\"1.0\", then encoding and standalone if "
    u"wanted.";
inline constexpr const char16_t* SDeclarationFirst = u"The XML declaration can only be the first node of a document.";
inline constexpr const char16_t* STooDeepToCopy =
    u"The node has more than %d levels below it and cannot be copied.";
inline constexpr const char16_t* SEntityAmplification =
    u"The entity references expand to more than %d times the document's own size.";
inline constexpr const char16_t* SDocumentTooLarge = u"The document is larger than 2 GB and cannot be loaded.";
inline constexpr const char16_t* SBadOffset = u"The offset or count lies outside the text.";
inline constexpr const char16_t* SSaveTarget =
    u"The document can be saved to a file name, a stream or another document only.";
inline constexpr const char16_t* SSaveFailed = u"The file \"%s\" could not be written: %s";
inline constexpr const char16_t* SLoadFile = u"The file \"%s\" cannot be loaded: %s";
inline constexpr const char16_t* SNotARegularFile = u"Not a regular file";
inline constexpr const char16_t* SReadOnlyMap = u"The declarations of a document type cannot be changed.";
inline constexpr const char16_t* STextResult =
    u"The style sheet gives text, not an XML document: transform into a stream or into text.";

// How many levels a copy of a node may take: as many as a document may have to load (libxml2's own
// limit), so that a copy never runs libxml2's recursive copy out of stack.
inline constexpr int32_t cMaxCopyDepth = 256;

[[noreturn]] void Fail(HRESULT Code, const UnicodeString& Message);
// Raises the failure Hr of a write into Stream: SWriteFailedOn with the file and the reason where the
// stream tells them, else SWriteFailed; a write that moved nothing is a full medium.
[[noreturn]] void FailWrite(ISequentialStream* Stream, HRESULT Hr);

// Raises SBadCharacter for the first character of Text that XML 1.0 does not allow (controls other than
// tab, line feed and carriage return, lone surrogates, U+FFFE and U+FFFF): a document holding one saves
// as a file that nothing loads, and the UTF-8 that libxml2 takes would end at a NUL.
void CheckXmlText(std::u16string_view Text);

// While it lives, what libxml2 would print on standard error for the calling thread (its generic error
// handler is per thread) goes to Collect instead; the handler before it comes back afterwards.
class TXmlErrorCapture {
 public:
  TXmlErrorCapture(void* Context, xmlGenericErrorFunc Collect) noexcept;
  ~TXmlErrorCapture();
  TXmlErrorCapture(const TXmlErrorCapture&) = delete;
  TXmlErrorCapture& operator=(const TXmlErrorCapture&) = delete;

 private:
  xmlGenericErrorFunc FOuter;
  void* FOuterContext;
};

// The layer's objects: their members are called through the vtable only.
class TXmlDispatchObject : public TVtableDispatchObject {
  VESK_CLASS(TXmlDispatchObject, TVtableDispatchObject)
};

class TDomDocument;

// One libxml2 document tree of a DOM document: the document's current tree, or one that a load
// replaced while proxies of its nodes were still referenced. Detached holds every node that left the
// tree (or never joined it): libxml2 would free them with nothing, so the tree frees those that are
// still detached when it goes. Loose holds namespaces of attributes not yet on an element.
struct TDocTree {
  xmlDocPtr Doc = nullptr;
  std::unordered_set<xmlNodePtr> Detached;
  // The notations of the document type as nodes (libxml2 keeps them as no node), made on first use.
  std::vector<xmlNodePtr> Notations;
  bool NotationsMade = false;
  std::vector<xmlNsPtr> Loose;
  int32_t LiveNodes = 0;
  // Counts the changes of the tree's shape: a live list walks on from the node it found last only
  // while nothing moved.
  uint64_t Changes = 0;
  ~TDocTree();
};

// The IXMLDOMNode part of every node proxy, over the node that Node() gives.
class TDomNodeBase : public TXmlDispatchObject, public virtual IXMLDOMNode {
  VESK_CLASS(TDomNodeBase, TXmlDispatchObject)
  virtual xmlNodePtr Node() const noexcept = 0;
  // A namespace declaration shown as an attribute: its namespace, else null.
  virtual xmlNsPtr NsDecl() const noexcept { return nullptr; }
  virtual TDomDocument* Owner() const noexcept = 0;
  virtual TDocTree* Tree() const noexcept = 0;

  UnicodeString nodeName() override;
  Variant nodeValue() override;
  void put_nodeValue(const Variant& Value) override;
  DOMNodeType nodeType() override;
  TComPtr<IXMLDOMNode> parentNode() override;
  TComPtr<IXMLDOMNodeList> childNodes() override;
  TComPtr<IXMLDOMNode> firstChild() override;
  TComPtr<IXMLDOMNode> lastChild() override;
  TComPtr<IXMLDOMNode> previousSibling() override;
  TComPtr<IXMLDOMNode> nextSibling() override;
  TComPtr<IXMLDOMNamedNodeMap> attributes() override;
  TComPtr<IXMLDOMNode> insertBefore(IXMLDOMNode* NewChild, const Variant& RefChild) override;
  TComPtr<IXMLDOMNode> removeChild(IXMLDOMNode* Child) override;
  TComPtr<IXMLDOMNode> appendChild(IXMLDOMNode* NewChild) override;
  bool hasChildNodes() override;
  TComPtr<IXMLDOMDocument> ownerDocument() override;
  TComPtr<IXMLDOMNode> cloneNode(bool Deep) override;
  UnicodeString text() override;
  void put_text(const UnicodeString& Text) override;
  UnicodeString xml() override;
  TComPtr<IXMLDOMNodeList> selectNodes(const UnicodeString& QueryString) override;
  TComPtr<IXMLDOMNode> selectSingleNode(const UnicodeString& QueryString) override;
  UnicodeString namespaceURI() override;
  UnicodeString prefix() override;
  UnicodeString baseName() override;
  TComPtr<IXMLDOMNode> replaceChild(IXMLDOMNode* NewChild, IXMLDOMNode* OldChild) override;
  UnicodeString nodeTypeString() override;
  bool specified() override { return true; }
  TComPtr<IXMLDOMNode> definition() override { return {}; }
  Variant nodeTypedValue() override;
  void put_nodeTypedValue(const Variant& Value) override;
  bool parsed() override { return true; }
};

// The live list of the elements below Root (itself excluded) of a name ("*": all), in document order.
TComPtr<IXMLDOMNodeList> ElementsByTagName(TDomNodeBase& Root, const UnicodeString& TagName);

// The proxy of a node of this component behind an interface; raises E_INVALIDARG for another object.
TDomNodeBase& ImplOf(IXMLDOMNode* Node);
// The one proxy of a node (made on first request); null for null.
TComPtr<IXMLDOMNode> ProxyOf(TDomDocument& Owner, TDocTree& Tree, xmlNodePtr Node);
TComPtr<IXMLDOMNode> ProxyOfNs(TDomDocument& Owner, TDocTree& Tree, xmlNsPtr Ns, xmlNodePtr Element);
// The document that holds a node of this component.
TDomDocument& DocumentOf(TDomNodeBase& Node);

class TDomDocument : public TDomNodeBase, public virtual IXMLDOMDocument3 {
  VESK_CLASS(TDomDocument, TDomNodeBase)
  TDomDocument();
  ~TDomDocument() override;

  xmlNodePtr Node() const noexcept override { return reinterpret_cast<xmlNodePtr>(FTree->Doc); }
  TDomDocument* Owner() const noexcept override { return const_cast<TDomDocument*>(this); }
  TDocTree* Tree() const noexcept override { return FTree.get(); }
  // A proxy of a node of a retired tree is gone: the tree goes with its last proxy.
  void NodeProxyGone(TDocTree* Tree) noexcept;
  // Takes over Doc as the document's tree (a load or a transformation result).
  void AdoptTree(xmlDocPtr Doc);
  // A load that did not start: an empty document, and Reason in the parse error.
  void RefuseLoad(const UnicodeString& Reason);
  int ParseOptions() const noexcept;
  // Counts the trees the document has had: a list that remembers a node of the document's tree checks
  // that the tree is still the same.
  uint64_t Generation() const noexcept { return FGeneration; }
  bool AllowDocumentFunction() const noexcept { return FAllowDocumentFunction; }
  const std::vector<std::pair<std::string, std::string>>& SelectionNamespaces() const noexcept {
    return FSelectionNamespaces;
  }

  TComPtr<IXMLDOMElement> documentElement() override;
  void putref_documentElement(IXMLDOMElement* Element) override;
  TComPtr<IXMLDOMElement> createElement(const UnicodeString& TagName) override;
  TComPtr<IXMLDOMText> createTextNode(const UnicodeString& Data) override;
  TComPtr<IXMLDOMComment> createComment(const UnicodeString& Data) override;
  TComPtr<IXMLDOMCDATASection> createCDATASection(const UnicodeString& Data) override;
  TComPtr<IXMLDOMProcessingInstruction> createProcessingInstruction(const UnicodeString& Target,
                                                                    const UnicodeString& Data) override;
  TComPtr<IXMLDOMAttribute> createAttribute(const UnicodeString& Name) override;
  TComPtr<IXMLDOMNode> createNode(const Variant& Type, const UnicodeString& Name,
                                  const UnicodeString& NamespaceURI) override;
  bool load(const Variant& Source) override;
  bool loadXML(const UnicodeString& Text) override;
  TComPtr<IXMLDOMParseError> parseError() override;
  bool async() override { return FAsync; }
  void put_async(bool Value) override { FAsync = Value; }
  bool validateOnParse() override { return FValidateOnParse; }
  void put_validateOnParse(bool Value) override { FValidateOnParse = Value; }
  bool resolveExternals() override { return FResolveExternals; }
  void put_resolveExternals(bool Value) override { FResolveExternals = Value; }
  bool preserveWhiteSpace() override { return FPreserveWhiteSpace; }
  void put_preserveWhiteSpace(bool Value) override { FPreserveWhiteSpace = Value; }
  void setProperty(const UnicodeString& Name, const Variant& Value) override;
  Variant getProperty(const UnicodeString& Name) override;
  TComPtr<IXMLDOMNode> importNode(IXMLDOMNode* Node, bool Deep) override;
  TComPtr<IXMLDOMDocumentFragment> createDocumentFragment() override;
  TComPtr<IXMLDOMEntityReference> createEntityReference(const UnicodeString& Name) override;
  TComPtr<IXMLDOMNodeList> getElementsByTagName(const UnicodeString& TagName) override {
    return ElementsByTagName(*this, TagName);
  }
  TComPtr<IXMLDOMNode> nodeFromID(const UnicodeString& IdString) override;
  void abort() override {}
  void save(const Variant& Destination) override;
  int32_t readyState() override { return 4; }
  UnicodeString url() override { return FUrl; }

 private:
  // Head: the first bytes of the source, where an XML declaration would stand.
  template <class Reader>
  bool LoadWith(Reader&& Read, const std::string* Head);
  std::string SavedBytes();
  xmlNodePtr NewNode(DOMNodeType Type, const UnicodeString& Name, const UnicodeString& NamespaceURI);

  std::unique_ptr<TDocTree> FTree;
  std::vector<std::unique_ptr<TDocTree>> FRetired;
  uint64_t FGeneration = 0;
  UnicodeString FUrl;
  bool FAsync = false;
  bool FValidateOnParse = false;
  bool FResolveExternals = false;
  bool FPreserveWhiteSpace = false;
  bool FProhibitDTD = false;
  bool FAllowDocumentFunction = false;
  bool FAllowXsltScript = false;
  bool FNewParser = true;
  int32_t FMaxElementDepth = 0;
  int32_t FMaxXMLSize = 0;
  UnicodeString FSelectionNamespacesText;
  std::vector<std::pair<std::string, std::string>> FSelectionNamespaces;
  HRESULT FErrorCode = S_OK;
  UnicodeString FErrorReason;
  int32_t FErrorLine = 0;
  int32_t FErrorColumn = 0;
};

// The SAX events of a tree (a document's children, or an element and its content).
HRESULT ReportTree(xmlNodePtr Node, ISAXContentHandler& Handler);

std::string Utf8(const UnicodeString& S);
// UTF-16 text in an encoding iconv knows; a character the encoding lacks becomes a character reference.
std::string EncodeText(std::u16string_view Text, const std::string& Encoding, bool ByteOrderMark);
UnicodeString FromXml(const xmlChar* S);
// The text of a node, its entity references expanded, as xmlNodeGetContent gives it.
UnicodeString ContentOf(xmlNodePtr Node);

}  // namespace Vesk::MsXml::Impl
