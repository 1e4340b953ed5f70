// The DOM over libxml2: one proxy per node (kept in the node's _private), a document that owns its
// trees, the node kinds' interfaces answered only by nodes of that kind, and XPath selection.
//
// libxml2 frees nodes on its own in a few places (merging adjacent text nodes when linking, replacing
// content when text is set); a proxy would then point at freed memory. Nodes are therefore linked,
// unlinked and given text here by hand, never through those routines, and nothing of a tree is freed
// before the tree goes.
#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Xml/MsXmlImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Vesk::MsXml::Impl {

namespace {

// Maps the MSXML-style node, list, map and document interfaces onto a libxml2 document. Every node
// is reached through a TDomNode proxy from ProxyOf, which reuses the proxy recorded in the node's
// _private or makes one. TDomDocument holds the current TDocTree, which owns the xmlDoc, the
// detached nodes, the loose namespaces and the counters; older trees are kept while proxies into
// them live. Structural changes go through Detach and LinkChild and bump the tree's Changes
// counter, which the live lists compare with the document's Generation to reuse a cached position.
// Loading runs through LoadWith, which checks well-formedness, entity expansion and the DTD
// setting before AdoptTree swaps in the result; saving serialises through xml() and EncodeText,
// and selection runs libxml2 XPath with the document's registered prefixes.
constexpr const char* XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// X and C only reinterpret between char and libxml2's unsigned xmlChar. X's result points into S,
// so it stays valid only while S lives and is unchanged.
const xmlChar* X(const std::string& S) { return reinterpret_cast<const xmlChar*>(S.c_str()); }
const char* C(const xmlChar* S) { return reinterpret_cast<const char*>(S); }

// The qualified name of a node with a namespace.
UnicodeString QName(const xmlChar* Name, xmlNsPtr Ns) {
  // A namespace without a prefix (a default namespace) gives the bare name: prefix "a" with name
  // "b" gives "a:b", while name "b" in a default namespace gives "b".
  if (Ns && Ns->prefix) return U(std::string(C(Ns->prefix)) + ":" + C(Name));
  return FromXml(Name);
}

// Both libxml2 entity forms map to NODE_ENTITY and both document type forms to NODE_DOCUMENT_TYPE.
// Any type not listed, such as XML_NAMESPACE_DECL or an element declaration, becomes NODE_INVALID,
// which the insertion and cloning checks refuse.
DOMNodeType KindOf(xmlNodePtr N) noexcept {
  switch (N->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE: return NODE_NOTATION;
    default: return NODE_INVALID;
  }
}

// Children the DOM shows: an entity reference's libxml2 child is the entity declaration and a DTD's are
// its declarations, neither part of the tree.
bool HasNoDomChildren(xmlNodePtr N) noexcept {
  // Notation nodes are listed too because the ones this file makes (see notations) are retyped
  // instructions that must show no children.
  return N->type == XML_ENTITY_REF_NODE || N->type == XML_DTD_NODE || N->type == XML_ENTITY_DECL ||
         N->type == XML_NOTATION_NODE;
}
// FirstChildOf and LastChildOf are used wherever children are walked, so an entity reference never
// exposes the declaration that libxml2 hangs below it.
xmlNodePtr FirstChildOf(xmlNodePtr N) noexcept { return HasNoDomChildren(N) ? nullptr : N->children; }
xmlNodePtr LastChildOf(xmlNodePtr N) noexcept { return HasNoDomChildren(N) ? nullptr : N->last; }

// The node after N in document order below Root; null after the last.
xmlNodePtr NextInTree(xmlNodePtr N, xmlNodePtr Root) noexcept {
  // Pre-order step: descend to the first child when there is one, otherwise climb until some
  // ancestor has a next sibling, stopping at Root so the walk never leaves the subtree. With root
  // r, children a (child a1) and b, the sequence is r, a, a1, b, then null. Attributes are never
  // visited, because they are not in the children lists.
  if (xmlNodePtr C = FirstChildOf(N)) return C;
  while (N != Root && !N->next) N = N->parent;
  return N == Root ? nullptr : N->next;
}

// Unlike IsDeclarationPI, this needs the instruction to sit directly below an XML document node.
// SavedBytes uses it to read the encoding only from a declaration that is really in place.
bool IsDeclaration(xmlNodePtr N) noexcept {
  return N->type == XML_PI_NODE && N->parent && N->parent->type == XML_DOCUMENT_NODE &&
         xmlStrEqual(N->name, reinterpret_cast<const xmlChar*>("xml"));
}

// A processing instruction named "xml": only the XML declaration may be one.
bool IsDeclarationPI(xmlNodePtr N) noexcept {
  return N->type == XML_PI_NODE && xmlStrEqual(N->name, reinterpret_cast<const xmlChar*>("xml"));
}

// Data as the XML declaration takes it: version, then optionally encoding and standalone, in that order.
bool IsDeclarationData(std::string_view Data) noexcept {
  std::size_t I = 0;
  // Returns whether at least one blank was skipped. The caller uses this to require a separator
  // between one pseudo-attribute and the next.
  auto Blanks = [&] {
    const std::size_t From = I;
    while (I < Data.size() && (Data[I] == ' ' || Data[I] == '\t' || Data[I] == '\r' || Data[I] == '\n')) ++I;
    return I > From;
  };
  // Name="value" or Name='value' (blanks around "="), the value checked by Valid.
  auto Pseudo = [&](std::string_view Name, auto&& Valid) {
    // The name must match exactly at I. The value must then close with the same quote character
    // that opened it, so 'a" does not close.
    if (Data.substr(I, Name.size()) != Name) return false;
    I += Name.size();
    Blanks();
    if (I >= Data.size() || Data[I] != '=') return false;
    ++I;
    Blanks();
    if (I >= Data.size() || (Data[I] != '"' && Data[I] != '\'')) return false;
    // The closing quote is searched from just after the opening one; a value with no closing quote
    // fails the whole declaration.
    const std::size_t End = Data.find(Data[I], I + 1);
    if (End == std::string_view::npos || !Valid(Data.substr(I + 1, End - I - 1))) return false;
    I = End + 1;
    return true;
  };
  auto Digits = [](std::string_view S) {
    return !S.empty() && std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
  };
  // "1.0" and "1.10" pass; "1." (no digits) and "2.0" fail.
  auto Version = [&](std::string_view V) { return V.substr(0, 2) == "1." && Digits(V.substr(2)); };
  // A letter first, then letters, digits, '.', '_' or '-': "UTF-8" and "ISO-8859-1" pass, while
  // "8bit" and "" fail.
  auto Encoding = [](std::string_view V) {
    if (V.empty() || !std::isalpha(static_cast<unsigned char>(V[0]))) return false;
    return std::all_of(V.begin(), V.end(), [](char C) {
      return std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == '_' || C == '-';
    });
  };
  auto Standalone = [](std::string_view V) { return V == "yes" || V == "no"; };
  // Leading blanks are allowed before version, which must come first.
  Blanks();
  if (!Pseudo("version", Version)) return false;
  // Separated records whether blanks followed the last value. "version='1.0'encoding='x'" has
  // none, so encoding is not tried, stays unconsumed and makes the final test fail.
  bool Separated = Blanks();
  // Checking the name first lets an absent encoding fall through to standalone; a present but
  // malformed encoding fails the whole declaration.
  if (Separated && Data.substr(I, 8) == "encoding") {
    if (!Pseudo("encoding", Encoding)) return false;
    Separated = Blanks();
  }
  if (Separated && Data.substr(I, 10) == "standalone") {
    if (!Pseudo("standalone", Standalone)) return false;
    Blanks();
  }
  // Anything left unconsumed makes the data invalid. For "version='1.0' standalone='yes'
  // encoding='x'", standalone is consumed after version, and "encoding='x'" remains, so the order
  // rule rejects it.
  return I == Data.size();
}

// Text that a saved comment or processing instruction could not hold and be read back: "--" in a
// comment or a "-" at its end, "?>" in an instruction's data, an XML declaration that is none.
void CheckSavable(xmlNodePtr N, const std::string& Value, const UnicodeString& Text) {
  // "a-b" is accepted, while "a--b" and "a-" are refused: saved as "<!--a--->", the text would not
  // read back as the same comment.
  if (N->type == XML_COMMENT_NODE) {
    if (Value.find("--") != std::string::npos || (!Value.empty() && Value.back() == '-'))
      Fail(E_INVALIDARG, Format(SBadComment, {Text}));
    return;
  }
  // Only instructions reach here. A "?>" in the data would end the instruction early once saved.
  if (Value.find("?>") != std::string::npos) Fail(E_INVALIDARG, Format(SBadPIData, {Text}));
  // An instruction named "xml" must hold valid declaration data wherever it is, because it may
  // later be placed first in a document.
  if (IsDeclarationPI(N) && !IsDeclarationData(Value)) Fail(E_INVALIDARG, Format(SBadDeclaration, {Text}));
}

// A list that is read live over a node of a document: the node itself, or the document's current tree
// when the node is the document. Keeps the document (and, through the node's proxy, its tree) alive.
class TLiveList : public TXmlDispatchObject, public virtual IXMLDOMNodeList {
  VESK_CLASS(TLiveList, TXmlDispatchObject)
  TLiveList() = default;
  // FRoot stays null when the root is the document, so RootNode and TreeOf re-read the document's
  // current tree on every call; after a load replaces the tree, the list walks the new one.
  // FRootProxy holds a reference to the root's proxy, which keeps that proxy's tree counted as
  // live.
  TLiveList(TDomNodeBase& Root)
      : FOwner(Root.Owner()),
        FRootProxy(&Root),
        FRootImpl(&Root),
        FRoot(Root.nodeType() == NODE_DOCUMENT ? nullptr : Root.Node()) {}

  // Item Index, walking on from the node last found when that is still where it was, so that a walk
  // with nextNode or ascending indexes costs one step per item.
  TComPtr<IXMLDOMNode> item(int32_t Index) override {
    // A negative index returns empty. A cached node is reused only under the same Generation (no
    // tree replaced), the same Changes count (nothing linked or unlinked since) and a cached index
    // no larger than the one asked for. So item(0), item(1), item(2) take one step each, while
    // item(1) after item(2) walks again from the first.
    if (Index < 0) return {};
    const xmlNodePtr Root = RootNode();
    xmlNodePtr N;
    int32_t At;
    TDocTree* Tree = TreeOf();
    if (FCache && FCacheGeneration == FOwner->Generation() && FCacheChanges == Tree->Changes &&
        FCacheIndex <= Index) {
      N = FCache;
      At = FCacheIndex;
    } else {
      N = First(Root);
      At = 0;
    }
    while (N && At < Index) {
      N = Next(N, Root);
      ++At;
    }
    // Past the end returns empty and leaves the cache as it was.
    if (!N) return {};
    FCache = N;
    FCacheIndex = At;
    FCacheGeneration = FOwner->Generation();
    FCacheChanges = Tree->Changes;
    // ProxyOf returns the node's existing proxy when it has one, so two reads of the same item
    // give the same object.
    return ProxyOf(*FOwner, *TreeOf(), N);
  }
  // The count walks the whole sequence on every call and does not touch the cache.
  int32_t length() override {
    const xmlNodePtr Root = RootNode();
    int32_t Count = 0;
    for (xmlNodePtr N = First(Root); N; N = Next(N, Root)) ++Count;
    return Count;
  }
  // nextNode goes through item, so a forward walk costs one step per node. FNext advances only on
  // success, so after the end each call returns empty until reset.
  TComPtr<IXMLDOMNode> nextNode() override {
    auto Item = item(FNext);
    if (Item) ++FNext;
    return Item;
  }
  void reset() override { FNext = 0; }

 protected:
  // The subclasses choose the sequence: the root's children for TChildList, or matching
  // descendants in document order for TElementList.
  virtual xmlNodePtr First(xmlNodePtr Root) = 0;
  virtual xmlNodePtr Next(xmlNodePtr N, xmlNodePtr Root) = 0;

 private:
  // The document's node is taken from FOwner->Tree() at each call rather than stored, which is
  // what makes a list over the document follow a reload.
  xmlNodePtr RootNode() const noexcept { return FRoot ? FRoot : reinterpret_cast<xmlNodePtr>(FOwner->Tree()->Doc); }
  // This is the tree whose Changes counter the cache compares: the root node's own tree, which may
  // be a retired one, or the document's current tree.
  TDocTree* TreeOf() const noexcept { return FRoot ? FRootImpl->Tree() : FOwner->Tree(); }

  TComPtr<TDomDocument> FOwner;
  TComPtr<IXMLDOMNode> FRootProxy;
  TDomNodeBase* FRootImpl = nullptr;
  xmlNodePtr FRoot = nullptr;
  // FCache, FCacheIndex, FCacheGeneration and FCacheChanges together remember the last node found
  // and the state of the tree when it was found.
  xmlNodePtr FCache = nullptr;
  int32_t FCacheIndex = 0;
  uint64_t FCacheGeneration = 0;
  uint64_t FCacheChanges = 0;
  // FNext is the nextNode position; item calls with other indexes do not move it.
  int32_t FNext = 0;
};

class TChildList final : public TLiveList {
  VESK_CLASS(TChildList, TLiveList)
  TChildList() = default;
  using TLiveList::TLiveList;

 protected:
  xmlNodePtr First(xmlNodePtr Root) override { return FirstChildOf(Root); }
  // Root is not needed here: children follow one another through their sibling links.
  xmlNodePtr Next(xmlNodePtr N, xmlNodePtr) override { return N->next; }
};

class TElementList final : public TLiveList {
  VESK_CLASS(TElementList, TLiveList)
  TElementList() = default;
  // "*" matches every element. Any other name is compared in UTF-8 against the element's qualified
  // name, prefix included.
  TElementList(TDomNodeBase& Root, const UnicodeString& TagName)
      : TLiveList(Root), FAll(TagName == u"*"), FName(Utf8(TagName)) {}

 protected:
  // The walk starts at NextInTree(Root), so the root itself is never a match: only descendants are
  // listed.
  xmlNodePtr First(xmlNodePtr Root) override { return Matching(NextInTree(Root, Root), Root); }
  xmlNodePtr Next(xmlNodePtr N, xmlNodePtr Root) override { return Matching(NextInTree(N, Root), Root); }

 private:
  xmlNodePtr Matching(xmlNodePtr N, xmlNodePtr Root) {
    while (N && !(N->type == XML_ELEMENT_NODE && Matches(N))) N = NextInTree(N, Root);
    return N;
  }
  // Compares without building a string. With prefix "a" and name "b", FName must be exactly "a:b":
  // its length is 1 + 1 + 1, its head is "a", then ':' and "b".
  bool Matches(xmlNodePtr N) const noexcept {
    if (FAll) return true;
    const char* Name = reinterpret_cast<const char*>(N->name);
    // An element in a default namespace has a namespace but no prefix, so it is compared by its
    // bare name, just like an element with no namespace.
    if (!N->ns || !N->ns->prefix) return FName == Name;
    const std::size_t P = std::strlen(reinterpret_cast<const char*>(N->ns->prefix));
    return FName.size() == P + 1 + std::strlen(Name) && FName.compare(0, P, reinterpret_cast<const char*>(N->ns->prefix)) == 0 &&
           FName[P] == ':' && FName.compare(P + 1, std::string::npos, Name) == 0;
  }

  bool FAll = false;
  std::string FName;
};

// The declarations of a document type as a map: read-only, in declaration order.
class TDeclarationMap final : public TXmlDispatchObject, public virtual IXMLDOMNamedNodeMap {
  VESK_CLASS(TDeclarationMap, TXmlDispatchObject)
  TDeclarationMap() = default;
  // A snapshot of proxies taken when the map is made. Later changes to the document type do not
  // show in it.
  explicit TDeclarationMap(std::vector<TComPtr<IXMLDOMNode>>&& Items) : FItems(std::move(Items)) {}
  TComPtr<IXMLDOMNode> getNamedItem(const UnicodeString& Name) override {
    for (const auto& Item : FItems)
      if (Item->nodeName() == Name) return Item;
    return {};
  }
  // Declaration maps cannot be changed: setNamedItem and removeNamedItem always throw E_FAIL.
  TComPtr<IXMLDOMNode> setNamedItem(IXMLDOMNode*) override { Fail(E_FAIL, SReadOnlyMap); }
  TComPtr<IXMLDOMNode> removeNamedItem(const UnicodeString&) override { Fail(E_FAIL, SReadOnlyMap); }
  TComPtr<IXMLDOMNode> item(int32_t Index) override {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FItems.size()) return {};
    return FItems[static_cast<std::size_t>(Index)];
  }
  int32_t length() override { return static_cast<int32_t>(FItems.size()); }
  // Declarations carry no namespace here, so only an empty namespace URI can find one.
  TComPtr<IXMLDOMNode> getQualifiedItem(const UnicodeString& BaseName, const UnicodeString& NamespaceURI) override {
    return NamespaceURI.IsEmpty() ? getNamedItem(BaseName) : nullptr;
  }
  // FCursor moves even past the end, where item returns empty.
  TComPtr<IXMLDOMNode> nextNode() override { return item(FCursor++); }
  void reset() override { FCursor = 0; }

 private:
  std::vector<TComPtr<IXMLDOMNode>> FItems;
  int32_t FCursor = 0;
};

// An offset and count within Length, or E_INVALIDARG; a count past the end stops at the end.
std::pair<std::size_t, std::size_t> TextRange(int32_t Offset, int32_t Count, std::size_t Length) {
  // Offsets and counts are in UTF-16 units. Offset 2, Count 10 within Length 5 gives {2, 3}.
  // Offset == Length is allowed and gives an empty range at the end, which appendData-like inserts
  // at the end need.
  if (Offset < 0 || static_cast<std::size_t>(Offset) > Length || Count < 0) Fail(E_INVALIDARG, SBadOffset);
  const auto From = static_cast<std::size_t>(Offset);
  return {From, std::min(static_cast<std::size_t>(Count), Length - From)};
}

// Declared ahead because removeAttributeNode uses it before its definition below.
void Detach(TDocTree& Tree, xmlNodePtr Node);

// The proxy of an ordinary node (every kind but the document). It answers a kind's interface only when
// its node is of that kind, so that a statement that needs an element never gets a text node as one.
class TDomNode final : public TDomNodeBase,
                       public virtual IXMLDOMElement,
                       public virtual IXMLDOMAttribute,
                       public virtual IXMLDOMCDATASection,
                       public virtual IXMLDOMComment,
                       public virtual IXMLDOMProcessingInstruction,
                       public virtual IXMLDOMDocumentType,
                       public virtual IXMLDOMDocumentFragment,
                       public virtual IXMLDOMEntityReference,
                       public virtual IXMLDOMEntity,
                       public virtual IXMLDOMNotation {
  VESK_CLASS(TDomNode, TDomNodeBase)
  TDomNode() = default;
  // Each proxy adds one to its tree's LiveNodes and records itself in _private: on the xmlNs when
  // it stands for a namespace declaration, otherwise on the node. ProxyOf and ProxyOfNs look there
  // and hand back this proxy instead of making another.
  TDomNode(TDomDocument& Owner, TDocTree& Tree, xmlNodePtr Node, xmlNsPtr Ns)
      : FOwner(&Owner), FTree(&Tree), FNode(Node), FNs(Ns) {
    ++Tree.LiveNodes;
    if (Ns) Ns->_private = static_cast<TDomNodeBase*>(this);
    else Node->_private = static_cast<TDomNodeBase*>(this);
  }
  // FOwner is null only for a default-constructed proxy. The back pointer is cleared before
  // NodeProxyGone, because that call may free a retired tree whose last proxy this was, and with
  // it the node.
  ~TDomNode() override {
    if (!FOwner) return;
    if (FNs) FNs->_private = nullptr;
    else FNode->_private = nullptr;
    FOwner->NodeProxyGone(FTree);
  }

  xmlNodePtr Node() const noexcept override { return FNode; }
  xmlNsPtr NsDecl() const noexcept override { return FNs; }
  TDomDocument* Owner() const noexcept override { return FOwner.Get(); }
  TDocTree* Tree() const noexcept override { return FTree; }

  // A refused interface sets *Obj to null and returns E_NOINTERFACE; every interface that Offers
  // does not list is passed to GetInterface.
  HRESULT QueryInterface(const TGUID& Iid, void** Obj) noexcept override {
    if (!Offers(Iid)) {
      *Obj = nullptr;
      return E_NOINTERFACE;
    }
    return GetInterface(Iid, Obj);
  }

  // IXMLDOMElement
  UnicodeString tagName() override { return nodeName(); }
  // Only real attributes are searched, by qualified name, so a namespace declaration is not
  // returned. An absent attribute gives a Null variant rather than an empty string.
  Variant getAttribute(const UnicodeString& Name) override {
    for (xmlAttrPtr A = FNode->properties; A; A = A->next)
      if (QName(A->name, A->ns) == Name) return ContentOf(reinterpret_cast<xmlNodePtr>(A));
    return Null();
  }
  // A fresh attribute is created and filled, then setNamedItem puts it on the element; an
  // attribute with the same name and namespace is detached there first.
  void setAttribute(const UnicodeString& Name, const Variant& Value) override {
    auto Attr = FOwner->createAttribute(Name);
    Attr->put_text(Value.AsUnicodeString());
    attributes()->setNamedItem(Attr.Get());
  }
  void removeAttribute(const UnicodeString& Name) override { attributes()->removeNamedItem(Name); }
  TComPtr<IXMLDOMAttribute> getAttributeNode(const UnicodeString& Name) override {
    return Supports<IXMLDOMAttribute>(attributes()->getNamedItem(Name));
  }
  TComPtr<IXMLDOMAttribute> setAttributeNode(IXMLDOMAttribute* Attribute) override {
    return Supports<IXMLDOMAttribute>(attributes()->setNamedItem(Attribute));
  }
  // Only a real attribute whose parent is this element is accepted. It moves into the tree's
  // detached set, so the returned proxy stays usable and can be set on an element again.
  TComPtr<IXMLDOMAttribute> removeAttributeNode(IXMLDOMAttribute* Attribute) override {
    TDomNodeBase& Impl = ImplOf(Attribute);
    if (Impl.NsDecl() || Impl.Node()->type != XML_ATTRIBUTE_NODE || Impl.Node()->parent != FNode)
      Fail(E_INVALIDARG, SNotAChild);
    Detach(*FTree, Impl.Node());
    return TComPtr<IXMLDOMAttribute>(Attribute);
  }
  TComPtr<IXMLDOMNodeList> getElementsByTagName(const UnicodeString& TagName) override {
    return ElementsByTagName(*this, TagName);
  }
  void normalize() override;
  // IXMLDOMAttribute, IXMLDOMDocumentType
  UnicodeString name() override { return nodeName(); }
  Variant value() override { return text(); }
  void put_value(const Variant& Value) override { put_text(Value.AsUnicodeString()); }
  // IXMLDOMCharacterData, IXMLDOMProcessingInstruction
  UnicodeString data() override { return text(); }
  void put_data(const UnicodeString& Data) override { put_text(Data); }
  // The length counts UTF-16 units of the node's text.
  int32_t length() override { return text().Length(); }
  UnicodeString target() override { return nodeName(); }
  // A count past the end is clipped by TextRange; an offset past the end throws E_INVALIDARG.
  UnicodeString substringData(int32_t Offset, int32_t Count) override {
    const UnicodeString D = data();
    const auto [From, N] = TextRange(Offset, Count, D.view().size());
    return UnicodeString(D.view().substr(From, N));
  }
  void appendData(const UnicodeString& Data) override { put_data(data() + Data); }
  void insertData(int32_t Offset, const UnicodeString& Data) override { replaceData(Offset, 0, Data); }
  void deleteData(int32_t Offset, int32_t Count) override { replaceData(Offset, Count, {}); }
  // The new value is built as head + Data + tail and then set through put_data, which checks it.
  // "hello" with replaceData(1, 3, "EY") becomes "h" + "EY" + "o" = "hEYo".
  void replaceData(int32_t Offset, int32_t Count, const UnicodeString& Data) override {
    const UnicodeString D = data();
    const auto [From, N] = TextRange(Offset, Count, D.view().size());
    std::u16string R(D.view().substr(0, From));
    R += Data.view();
    R += D.view().substr(From + N);
    put_data(UnicodeString(R));
  }
  // IXMLDOMText
  TComPtr<IXMLDOMText> splitText(int32_t Offset) override {
    // A count of 0 makes TextRange check only the offset. The tail goes into a new node of the
    // same kind. "abcdef" split at 2 leaves "ab" here and returns "cdef"; an offset equal to the
    // length gives an empty new node.
    const UnicodeString D = data();
    const auto [From, N] = TextRange(Offset, 0, D.view().size());
    const UnicodeString Tail(D.view().substr(From));
    TComPtr<IXMLDOMText> Rest = FNode->type == XML_CDATA_SECTION_NODE
                                    ? TComPtr<IXMLDOMText>(FOwner->createCDATASection(Tail))
                                    : FOwner->createTextNode(Tail);
    if (auto Parent = parentNode()) {
      auto After = nextSibling();
      // The new node goes before this node's next sibling, or at the end when there is none. A
      // node without a parent just gets a detached tail.
      Parent->insertBefore(Rest.Get(), After ? Variant(TComPtr<IInterface>(After)) : Variant());
    }
    // The head is set after the insertion, so a failed insertion leaves this node's text as it
    // was.
    put_data(UnicodeString(D.view().substr(0, From)));
    return Rest;
  }
  // IXMLDOMEntity, IXMLDOMNotation
  Variant publicId() override { return Identifier(true); }
  Variant systemId() override { return Identifier(false); }
  // Only an unparsed external entity has a notation; its name is taken from the declaration's
  // content field. Every other node gives an empty string.
  UnicodeString notationName() override {
    if (FNode->type != XML_ENTITY_DECL) return {};
    auto E = reinterpret_cast<xmlEntityPtr>(FNode);
    return E->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ? FromXml(E->content) : UnicodeString();
  }
  // IXMLDOMDocumentType
  TComPtr<IXMLDOMNamedNodeMap> entities() override {
    // A snapshot of the entity declarations among the node's children, in declaration order.
    std::vector<TComPtr<IXMLDOMNode>> Items;
    for (xmlNodePtr D = FNode->children; D; D = D->next)
      if (D->type == XML_ENTITY_DECL) Items.push_back(ProxyOf(*FOwner, *FTree, D));
    return MakeInterfaced<TDeclarationMap, IXMLDOMNamedNodeMap>(std::move(Items));
  }
  TComPtr<IXMLDOMNamedNodeMap> notations() override;

 private:
  // Entity declarations carry both identifiers. The notation nodes made in notations carry only a
  // name, so their identifiers are looked up by name in the internal subset's notation table. An
  // absent identifier gives Null.
  Variant Identifier(bool Public) {
    const xmlChar* Id = nullptr;
    if (FNode->type == XML_ENTITY_DECL) {
      auto E = reinterpret_cast<xmlEntityPtr>(FNode);
      Id = Public ? E->ExternalID : E->SystemID;
    } else if (FNode->type == XML_NOTATION_NODE && FTree->Doc->intSubset) {
      if (xmlNotationPtr D = xmlGetDtdNotationDesc(FTree->Doc->intSubset, FNode->name))
        Id = Public ? D->PublicID : D->SystemID;
    }
    return Id ? Variant(FromXml(Id)) : Null();
  }

  // A namespace declaration proxy counts as an attribute. CharacterData is answered by text, CDATA
  // and comments; Text by text and CDATA. Any interface not listed here is offered to every node.
  bool Offers(const TGUID& Iid) const noexcept {
    const DOMNodeType K = FNs ? NODE_ATTRIBUTE : KindOf(FNode);
    if (Iid == IXMLDOMElement::IID) return K == NODE_ELEMENT;
    if (Iid == IXMLDOMAttribute::IID) return K == NODE_ATTRIBUTE;
    if (Iid == IXMLDOMCharacterData::IID)
      return K == NODE_TEXT || K == NODE_CDATA_SECTION || K == NODE_COMMENT;
    if (Iid == IXMLDOMText::IID) return K == NODE_TEXT || K == NODE_CDATA_SECTION;
    if (Iid == IXMLDOMCDATASection::IID) return K == NODE_CDATA_SECTION;
    if (Iid == IXMLDOMComment::IID) return K == NODE_COMMENT;
    if (Iid == IXMLDOMProcessingInstruction::IID) return K == NODE_PROCESSING_INSTRUCTION;
    if (Iid == IXMLDOMDocumentType::IID) return K == NODE_DOCUMENT_TYPE;
    if (Iid == IXMLDOMDocumentFragment::IID) return K == NODE_DOCUMENT_FRAGMENT;
    if (Iid == IXMLDOMEntityReference::IID) return K == NODE_ENTITY_REFERENCE;
    if (Iid == IXMLDOMEntity::IID) return K == NODE_ENTITY;
    if (Iid == IXMLDOMNotation::IID) return K == NODE_NOTATION;
    return true;
  }

  // Holding the document keeps it alive for as long as any node proxy lives.
  TComPtr<TDomDocument> FOwner;
  // A plain pointer: the tree stays alive while its LiveNodes count, which includes this proxy, is
  // above zero, whether it is current or retired.
  TDocTree* FTree = nullptr;
  xmlNodePtr FNode = nullptr;
  // When FNs is set, this proxy stands for that namespace declaration on the element FNode, not
  // for FNode itself.
  xmlNsPtr FNs = nullptr;
};

// A fixed list of proxies, used for XPath results and for the empty child list of a namespace
// declaration.
class TDomNodeList final : public TXmlDispatchObject, public virtual IXMLDOMNodeList {
  VESK_CLASS(TDomNodeList, TXmlDispatchObject)
  TDomNodeList() = default;
  explicit TDomNodeList(std::vector<TComPtr<IXMLDOMNode>>&& Items) : FItems(std::move(Items)) {}
  TComPtr<IXMLDOMNode> item(int32_t Index) override {
    if (Index < 0 || static_cast<size_t>(Index) >= FItems.size()) return {};
    return FItems[static_cast<size_t>(Index)];
  }
  int32_t length() override { return static_cast<int32_t>(FItems.size()); }
  // Past the end, nextNode returns null without moving the cursor.
  TComPtr<IXMLDOMNode> nextNode() override { return FCursor < FItems.size() ? FItems[FCursor++] : nullptr; }
  void reset() override { FCursor = 0; }

 private:
  std::vector<TComPtr<IXMLDOMNode>> FItems;
  size_t FCursor = 0;
};

// Splices Child in front of Before, or at the end when Before is null, by setting pointers only,
// so no neighbouring text node is merged or freed. Child must be unlinked and Before a child of
// Parent. The node's doc field, the detached set and Changes are left to the caller.
void LinkChild(xmlNodePtr Parent, xmlNodePtr Child, xmlNodePtr Before) noexcept {
  Child->parent = Parent;
  if (Before) {
    Child->next = Before;
    Child->prev = Before->prev;
    if (Before->prev) Before->prev->next = Child;
    else Parent->children = Child;
    Before->prev = Child;
  } else {
    Child->next = nullptr;
    Child->prev = Parent->last;
    if (Parent->last) Parent->last->next = Child;
    else Parent->children = Child;
    Parent->last = Child;
  }
}

// Takes a node out of its tree into the tree's detached set.
void Detach(TDocTree& Tree, xmlNodePtr Node) {
  // xmlUnlinkNode only takes the node out of its lists, it does not free it. The tree keeps owning
  // the node through Detached until it is linked again or the tree is destroyed, and Changes moves
  // so that the live lists drop their cached position.
  if (Node->parent || Node->prev || Node->next) xmlUnlinkNode(Node);
  Tree.Detached.insert(Node);
  ++Tree.Changes;
}

// The namespace a loose attribute waits with, declared (or found) on the element it joins.
void SettleNamespace(TDocTree& Tree, xmlNodePtr Element, xmlAttrPtr Attr) {
  // Only a namespace found in Tree.Loose is settled: one that NewNode gave a namespaced attribute
  // not yet on an element. Other attributes keep the namespace they have.
  xmlNsPtr Loose = Attr->ns;
  if (!Loose || std::find(Tree.Loose.begin(), Tree.Loose.end(), Loose) == Tree.Loose.end()) return;
  // A declaration in scope for the same URI is reused only when it has a prefix that matches the
  // loose one, or the loose one has none. Loose "p" for "u" beside an in-scope xmlns:q="u" gets a
  // new xmlns:p="u" on the element. An unprefixed declaration is never reused, since an attribute
  // without a prefix has no namespace.
  xmlNsPtr Ns = xmlSearchNsByHref(Element->doc, Element, Loose->href);
  if (!Ns || (Loose->prefix && Ns->prefix && !xmlStrEqual(Ns->prefix, Loose->prefix)) || !Ns->prefix)
    Ns = xmlNewNs(Element, Loose->href, Loose->prefix);
  if (!Ns) Fail(E_FAIL, Format(SBadName, {FromXml(Loose->prefix)}));
  // The loose namespace stays in Tree.Loose and is freed with the tree; the attribute now points
  // at the element's declaration.
  Attr->ns = Ns;
}

class TDomAttributeMap final : public TXmlDispatchObject, public virtual IXMLDOMNamedNodeMap {
  VESK_CLASS(TDomAttributeMap, TXmlDispatchObject)
  TDomAttributeMap() = default;
  // Each attributes() call makes a new map. The map keeps no copy of the lists and reads them
  // again on every call, so it reflects later changes.
  TDomAttributeMap(TDomDocument& Owner, TDocTree& Tree, xmlNodePtr Element)
      : FOwner(&Owner), FTree(&Tree), FElement(Element), FElementProxy(ProxyOf(Owner, Tree, Element)) {}

  // The search goes through item, so namespace declarations such as "xmlns:p" can be found too.
  // Each item call walks from the start, so a search is quadratic in the number of attributes.
  TComPtr<IXMLDOMNode> getNamedItem(const UnicodeString& Name) override {
    for (int32_t I = 0, N = length(); I < N; ++I) {
      auto Item = item(I);
      if (Item->nodeName() == Name) return Item;
    }
    return {};
  }
  // NewItem must be a real attribute proxy of this same tree; attributes of another document must
  // be imported first.
  TComPtr<IXMLDOMNode> setNamedItem(IXMLDOMNode* NewItem) override {
    TDomNodeBase& Impl = ImplOf(NewItem);
    if (Impl.NsDecl() || Impl.Node()->type != XML_ATTRIBUTE_NODE) Fail(E_INVALIDARG, SNotAnAttribute);
    if (Impl.Tree() != FTree) Fail(E_INVALIDARG, SForeignNode);
    auto Attr = reinterpret_cast<xmlAttrPtr>(Impl.Node());
    // Setting an attribute that is already on this element changes nothing and returns empty.
    if (Attr->parent == FElement) return {};
    // An attribute on another element is refused; it has to be removed from there first.
    if (Attr->parent) Fail(E_INVALIDARG, SAttributeInUse);
    SettleNamespace(*FTree, FElement, Attr);
    TComPtr<IXMLDOMNode> Replaced;
    // An attribute with the same local name and namespace URI (the prefix is not compared) is
    // replaced: it is detached and returned, so its proxy stays usable.
    for (xmlAttrPtr A = FElement->properties; A; A = A->next)
      if (xmlStrEqual(A->name, Attr->name) &&
          ((!A->ns && !Attr->ns) || (A->ns && Attr->ns && xmlStrEqual(A->ns->href, Attr->ns->href)))) {
        Replaced = ProxyOf(*FOwner, *FTree, reinterpret_cast<xmlNodePtr>(A));
        Detach(*FTree, reinterpret_cast<xmlNodePtr>(A));
        break;
      }
    // The attribute leaves the detached set because the element now owns it.
    FTree->Detached.erase(reinterpret_cast<xmlNodePtr>(Attr));
    Attr->parent = FElement;
    Attr->next = nullptr;
    Attr->prev = nullptr;
    // The new attribute goes last, so item shows it after every earlier attribute.
    if (!FElement->properties) FElement->properties = Attr;
    else {
      xmlAttrPtr Last = FElement->properties;
      while (Last->next) Last = Last->next;
      Last->next = Attr;
      Attr->prev = Last;
    }
    return Replaced;
  }
  // An absent name returns empty without an error. A namespace declaration can be found by name
  // but not removed: that throws E_FAIL.
  TComPtr<IXMLDOMNode> removeNamedItem(const UnicodeString& Name) override {
    auto Item = getNamedItem(Name);
    if (!Item) return {};
    TDomNodeBase& Impl = ImplOf(Item.Get());
    if (Impl.NsDecl()) Fail(E_FAIL, SNoText);
    Detach(*FTree, Impl.Node());
    return Item;
  }
  // Namespace declarations first, then the attributes, each in document order.
  TComPtr<IXMLDOMNode> item(int32_t Index) override {
    // One index counts down across both lists. With xmlns:a declared and attributes x and y,
    // item(0) is xmlns:a, item(2) is y and item(3) is empty.
    if (Index < 0) return {};
    for (xmlNsPtr Ns = FElement->nsDef; Ns; Ns = Ns->next)
      if (Index-- == 0) return ProxyOfNs(*FOwner, *FTree, Ns, FElement);
    for (xmlAttrPtr A = FElement->properties; A; A = A->next)
      if (Index-- == 0) return ProxyOf(*FOwner, *FTree, reinterpret_cast<xmlNodePtr>(A));
    return {};
  }
  int32_t length() override {
    int32_t N = 0;
    for (xmlNsPtr Ns = FElement->nsDef; Ns; Ns = Ns->next) ++N;
    for (xmlAttrPtr A = FElement->properties; A; A = A->next) ++N;
    return N;
  }
  TComPtr<IXMLDOMNode> getQualifiedItem(const UnicodeString& BaseName,
                                        const UnicodeString& NamespaceURI) override {
    for (int32_t I = 0, N = length(); I < N; ++I) {
      auto Item = item(I);
      if (Item->baseName() == BaseName && Item->namespaceURI() == NamespaceURI) return Item;
    }
    return {};
  }
  TComPtr<IXMLDOMNode> nextNode() override { return item(FCursor++); }
  void reset() override { FCursor = 0; }

 private:
  TComPtr<TDomDocument> FOwner;
  TDocTree* FTree = nullptr;
  xmlNodePtr FElement = nullptr;
  TComPtr<IXMLDOMNode> FElementProxy;  // keeps the element (and its tree) alive
  int32_t FCursor = 0;
};

void TDomNode::normalize() {
  // Depth-first over element descendants with an explicit stack instead of recursion. Attributes
  // are not visited, and CDATA sections are neither merged nor removed.
  std::vector<xmlNodePtr> Pending{FNode};
  while (!Pending.empty()) {
    xmlNodePtr Parent = Pending.back();
    Pending.pop_back();
    for (xmlNodePtr C = Parent->children; C;) {
      // The next sibling is read before anything is detached, because unlinking clears the node's
      // sibling links.
      xmlNodePtr Next = C->next;
      if (C->type == XML_TEXT_NODE) {
        // Following text siblings are appended into C's content and then detached rather than
        // freed, so their proxies stay valid. For "a", "b", "c", C holds "abc" and two detached
        // nodes remain.
        while (Next && Next->type == XML_TEXT_NODE) {
          xmlNodeAddContent(C, Next->content);
          xmlNodePtr Joined = Next;
          Next = Next->next;
          Detach(*FTree, Joined);
        }
        // A text node that is still empty after merging is detached too.
        if (!C->content || !*C->content) Detach(*FTree, C);
      } else if (C->type == XML_ELEMENT_NODE) {
        Pending.push_back(C);
      }
      C = Next;
    }
  }
}

// Notation nodes are made once per tree: each is an instruction retyped to XML_NOTATION_NODE, kept
// in Notations and Detached so the tree frees it and it lives as long as its proxies.
TComPtr<IXMLDOMNamedNodeMap> TDomNode::notations() {
  // libxml2 keeps the notations in a table; their nodes are made once and stay with the tree.
  if (!FTree->NotationsMade && FTree->Doc->intSubset && FTree->Doc->intSubset->notations) {
    xmlHashScan(static_cast<xmlHashTablePtr>(FTree->Doc->intSubset->notations),
                [](void* Payload, void* Data, const xmlChar*) {
                  auto& Tree = *static_cast<TDocTree*>(Data);
                  xmlNodePtr N = xmlNewDocPI(Tree.Doc, static_cast<xmlNotationPtr>(Payload)->name, nullptr);
                  if (!N) return;
                  N->type = XML_NOTATION_NODE;
                  Tree.Notations.push_back(N);
                  Tree.Detached.insert(N);
                },
                FTree);
    // The hash table's scan order carries no meaning, so the nodes are sorted by name; the map
    // lists notations alphabetically.
    std::sort(FTree->Notations.begin(), FTree->Notations.end(), [](xmlNodePtr A, xmlNodePtr B) {
      return std::strcmp(C(A->name), C(B->name)) < 0;
    });
  }
  // Set even when the DTD has no notation table, so later calls skip the scan.
  FTree->NotationsMade = true;
  std::vector<TComPtr<IXMLDOMNode>> Items;
  // Only the internal subset's node lists the notations; every other node gets an empty map.
  if (FNode == reinterpret_cast<xmlNodePtr>(FTree->Doc->intSubset))
    for (xmlNodePtr N : FTree->Notations) Items.push_back(ProxyOf(*FOwner, *FTree, N));
  return MakeInterfaced<TDeclarationMap, IXMLDOMNamedNodeMap>(std::move(Items));
}

// Holds the error values as they were when parseError was called; a later load does not change
// them.
class TDomParseError final : public TXmlDispatchObject, public virtual IXMLDOMParseError {
  VESK_CLASS(TDomParseError, TXmlDispatchObject)
  TDomParseError() = default;
  TDomParseError(HRESULT Code, const UnicodeString& Reason, int32_t Line, int32_t Column)
      : FCode(Code), FReason(Reason), FLine(Line), FColumn(Column) {}
  HRESULT errorCode() override { return FCode; }
  UnicodeString reason() override { return FReason; }
  int32_t line() override { return FLine; }
  int32_t linepos() override { return FColumn; }

 private:
  HRESULT FCode = S_OK;
  UnicodeString FReason;
  int32_t FLine = 0;
  int32_t FColumn = 0;
};

// Errors of a parse or an XPath evaluation go here instead of standard error.
void KeepError(void*, xmlErrorPtr) {}

// What libxml2 prints outside a parser's own error handler (I/O errors of a load), kept for the reason.
void CollectMessage(void* Context, const char* Format, ...) {
  // Each message is formatted into 1024 bytes, and vsnprintf cuts a longer one. Messages stop
  // being added once 4096 bytes are held, so the text can pass that by up to one message: at 4000
  // bytes, a 1000-byte message makes 5000.
  auto& Text = *static_cast<std::string*>(Context);
  char Buffer[1024];
  va_list Args;
  va_start(Args, Format);
  vsnprintf(Buffer, sizeof Buffer, Format, Args);
  va_end(Args);
  if (Text.size() < 4096) Text += Buffer;
}

// libxml2 copies a subtree recursively: one far deeper than a document can be would run out of stack.
// The walk here keeps no stack of its own (parent links lead back).
void CheckCopyDepth(xmlNodePtr Root) {
  // The same parent-link walk as NextInTree, counting the depth below Root, whose children are at
  // depth 1. It throws before any copy begins, so a refused copy leaves nothing behind.
  int32_t Depth = 0;
  xmlNodePtr N = Root;
  for (;;) {
    if (xmlNodePtr Child = FirstChildOf(N)) {
      if (++Depth > cMaxCopyDepth) Fail(E_FAIL, Format(STooDeepToCopy, {cMaxCopyDepth}));
      N = Child;
      continue;
    }
    // Climbing lowers the depth by one level for each parent passed.
    while (N != Root && !N->next) {
      N = N->parent;
      --Depth;
    }
    if (N == Root) return;
    N = N->next;
  }
}

// Entity references left in a tree expand each time its text is read: a few kilobytes that reference
// entities of entities reach gigabytes. A load therefore measures what its references expand to and
// refuses a document whose expansion exceeds cEntityExpansionFree and cEntityAmplification times the
// document's own text, the bound libxml2 itself applies to expansions it performs.
constexpr uint64_t cEntityExpansionFree = 1000000;
// Also shown in the load error reason through SEntityAmplification.
constexpr uint64_t cEntityAmplification = 5;

// One meter measures one freshly parsed document; entity sizes are memoised per meter.
class TEntityMeter {
 public:
  explicit TEntityMeter(xmlDocPtr Doc) : FDoc(Doc) {}

  // True when the tree's references stay within the bound.
  bool WithinBound() {
    // Own counts the document's own text: entity declaration contents, each reference's name plus
    // its "&" and ";", and the content of other nodes. Expanded counts what reading the text would
    // produce.
    uint64_t Own = 0, Expanded = 0;
    if (Doc()->intSubset)
      for (xmlNodePtr D = Doc()->intSubset->children; D; D = D->next)
        if (D->type == XML_ENTITY_DECL) Own += Length(reinterpret_cast<xmlEntityPtr>(D)->content);
    bool Refs = false;
    Walk(reinterpret_cast<xmlNodePtr>(Doc()), [&](xmlNodePtr N) {
      if (N->type == XML_ENTITY_REF_NODE) {
        Refs = true;
        Own += Length(N->name) + 2;
        // A reference adds the full expansion of its entity, with the references inside it
        // expanded too.
        Expanded = Add(Expanded, Size(xmlGetDocEntity(Doc(), N->name), 0));
      } else if (N->type != XML_ELEMENT_NODE && N->type != XML_ATTRIBUTE_NODE) {
        Own += Length(N->content);
        Expanded = Add(Expanded, Length(N->content));
      }
    });
    // Passes when there are no references, when the expansion is at most 1000000, or when it is at
    // most five times Own. Expanded 3000000 with Own 500000 gives 600000 > 500000: refused.
    return !Refs || Expanded <= cEntityExpansionFree || Expanded / cEntityAmplification <= Own;
  }

 private:
  xmlDocPtr Doc() const noexcept { return FDoc; }
  static uint64_t Length(const xmlChar* S) noexcept { return S ? std::strlen(C(S)) : 0; }
  // Saturates at UINT64_MAX rather than wrapping, so a vast expansion still compares as vast.
  static uint64_t Add(uint64_t A, uint64_t B) noexcept { return A > UINT64_MAX - B ? UINT64_MAX : A + B; }

  // Every node of the tree below Root with its attributes, without recursion.
  template <class F>
  static void Walk(xmlNodePtr Root, F&& Visit) {
    // Root (the document) is not visited itself. An element's attribute values are visited with
    // it. FirstChildOf keeps the walk out of entity declarations below references, so their text
    // is not counted twice.
    xmlNodePtr N = Root;
    for (;;) {
      if (N != Root) Visit(N);
      if (N->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr A = N->properties; A; A = A->next)
          for (xmlNodePtr V = A->children; V; V = V->next) Visit(V);
      if (xmlNodePtr Child = FirstChildOf(N)) {
        N = Child;
        continue;
      }
      while (N != Root && !N->next) N = N->parent;
      if (N == Root) return;
      N = N->next;
    }
  }

  // The characters an entity expands to, its references expanded; memoised, so each entity is measured
  // once. An entity within its own expansion is a loop that the parser already refused: counted as 0.
  uint64_t Size(xmlEntityPtr Entity, int32_t Depth) {
    // Depth above 64 or an unknown entity counts 0.
    if (!Entity || Depth > 64) return 0;
    if (const auto It = FSizes.find(Entity); It != FSizes.end()) return It->second;
    // The entry is set to 0 before recursing, so an entity met again inside its own expansion
    // counts 0 instead of recursing without end.
    FSizes[Entity] = 0;
    uint64_t Total = 0;
    const char* P = Entity->content ? C(Entity->content) : "";
    // The content is scanned for "&name;": text between references counts its length. "ab&e;c"
    // with e sized 10 gives 2 + 10 + 1 = 13.
    while (*P) {
      const char* Amp = std::strchr(P, '&');
      if (!Amp) {
        Total = Add(Total, std::strlen(P));
        break;
      }
      Total = Add(Total, static_cast<uint64_t>(Amp - P));
      const char* Semi = std::strchr(Amp, ';');
      if (!Semi) {
        Total = Add(Total, std::strlen(Amp));
        break;
      }
      // A character reference such as "&#38;" expands to one character. An "&" with no ";" after
      // it counts the rest as plain text.
      if (Amp[1] == '#') Total = Add(Total, 1);
      else {
        const std::string Name(Amp + 1, Semi);
        Total = Add(Total, Size(xmlGetDocEntity(FDoc, reinterpret_cast<const xmlChar*>(Name.c_str())), Depth + 1));
      }
      P = Semi + 1;
    }
    FSizes[Entity] = Total;
    return Total;
  }

  xmlDocPtr FDoc;
  std::unordered_map<xmlEntityPtr, uint64_t> FSizes;
};

// Trailing newlines and spaces are dropped so that a message can be embedded in a longer reason.
UnicodeString TrimmedMessage(const char* Message) {
  std::string M = Message ? Message : "";
  while (!M.empty() && (M.back() == '\n' || M.back() == ' ')) M.pop_back();
  return U(M);
}

// How far into a source its XML declaration may reach (a long one is unusual, not wrong).
constexpr std::size_t cDeclarationHead = 1024;

// The text between "<?xml" and "?>" of a source that opens with an XML declaration, in UTF-8, UTF-16
// or plain ASCII with or without a byte-order mark; nothing when it opens otherwise.
std::optional<std::string> DeclarationOf(const std::string& Head) {
  // Text gathers the head as single-byte characters, whatever encoding it was in.
  std::string Text;
  std::size_t I = 0;
  const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(Head[K]); };
  // UTF-16 is recognised by a byte-order mark (FF FE little-endian, FE FF big-endian) or, without
  // one, by '<' next to a zero byte.
  if (Head.size() >= 2 && ((Byte(0) == 0xFF && Byte(1) == 0xFE) || (Byte(0) == 0xFE && Byte(1) == 0xFF) ||
                           (Byte(0) == '<' && Byte(1) == 0) || (Byte(0) == 0 && Byte(1) == '<'))) {
    // UTF-16: the declaration is ASCII, one byte of each pair.
    const bool Big = Byte(0) == 0xFE || Byte(0) == 0;
    I = (Byte(0) == 0xFF || Byte(0) == 0xFE) ? 2 : 0;
    // Each pair contributes its low byte: the first byte in little-endian, the second in
    // big-endian.
    for (; I + 1 < Head.size(); I += 2) Text.push_back(Head[Big ? I + 1 : I]);
  } else {
    // A UTF-8 byte-order mark is skipped; everything else is read as bytes.
    I = Head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Text = Head.substr(I);
  }
  // "<?xml" must be followed by whitespace, so "<?xml-stylesheet ...?>" is not taken as a
  // declaration.
  if (Text.compare(0, 5, "<?xml") != 0 || Text.size() < 6 || !std::isspace(static_cast<unsigned char>(Text[5])))
    return std::nullopt;
  const std::size_t End = Text.find("?>");
  if (End == std::string::npos) return std::nullopt;
  // Blanks are trimmed at both ends: "<?xml version='1.0' ?>" gives "version='1.0'". A declaration
  // whose "?>" lies beyond the head gives nothing.
  std::size_t From = 5;
  while (From < End && std::isspace(static_cast<unsigned char>(Text[From]))) ++From;
  std::size_t To = End;
  while (To > From && std::isspace(static_cast<unsigned char>(Text[To - 1]))) --To;
  return Text.substr(From, To - From);
}

// A parsed document's XML declaration, as the processing instruction that opens it in the DOM.
void AddDeclaration(xmlDocPtr Doc, const std::string& Head) {
  // Built from the raw head bytes and linked by hand as the document's first child, ahead of
  // everything the parser produced. The document owns it, so it is not put in the detached set.
  const auto Data = DeclarationOf(Head);
  if (!Data) return;
  // xmlNewDocPI copies the data, so Data may go out of scope afterwards.
  xmlNodePtr PI = xmlNewDocPI(Doc, reinterpret_cast<const xmlChar*>("xml"), X(*Data));
  if (!PI) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  PI->parent = reinterpret_cast<xmlNodePtr>(Doc);
  PI->next = Doc->children;
  if (Doc->children) Doc->children->prev = PI;
  else Doc->last = PI;
  Doc->children = PI;
}

// The value of Name="..." (or '...') in the data of an XML declaration; empty when it is not there.
std::string PseudoAttribute(const std::string& Data, const char* Name) {
  // Takes the first place Name appears in the data and the value after the next "=".
  // "version='1.0' encoding='ISO-8859-1'" with "encoding" gives "ISO-8859-1"; a value without its
  // closing quote gives "".
  const std::size_t At = Data.find(Name);
  if (At == std::string::npos) return {};
  std::size_t I = Data.find('=', At);
  if (I == std::string::npos) return {};
  ++I;
  while (I < Data.size() && std::isspace(static_cast<unsigned char>(Data[I]))) ++I;
  if (I >= Data.size() || (Data[I] != '"' && Data[I] != '\'')) return {};
  const std::size_t End = Data.find(Data[I], I + 1);
  return End == std::string::npos ? std::string() : Data.substr(I + 1, End - I - 1);
}

// "xmlns:a='uri' xmlns:b=\"uri\"" into prefix and URI pairs.
std::vector<std::pair<std::string, std::string>> ParseSelectionNamespaces(const std::string& Text) {
  // "xmlns:a='u1' xmlns:b=\"u2\"" gives ("a", "u1") and ("b", "u2"). Blank or empty text gives an
  // empty list. Bad throws, so nothing after a failed check runs.
  std::vector<std::pair<std::string, std::string>> R;
  size_t I = 0;
  auto Bad = [&] { Fail(E_INVALIDARG, Format(SBadSelectionNamespaces, {U(Text)})); };
  while (true) {
    while (I < Text.size() && std::isspace(static_cast<unsigned char>(Text[I]))) ++I;
    if (I == Text.size()) break;
    // Only prefixed entries are taken: a default "xmlns=" entry is refused, and so is a blank on
    // either side of "=".
    if (Text.compare(I, 6, "xmlns:") != 0) Bad();
    I += 6;
    const size_t Eq = Text.find('=', I);
    if (Eq == std::string::npos || Eq == I) Bad();
    std::string Prefix = Text.substr(I, Eq - I);
    I = Eq + 1;
    if (I >= Text.size() || (Text[I] != '\'' && Text[I] != '"')) Bad();
    const size_t End = Text.find(Text[I], I + 1);
    if (End == std::string::npos) Bad();
    // The prefix must be an NCName; the URI is taken as written. Repeated prefixes are all kept,
    // in order.
    if (xmlValidateNCName(X(Prefix), 0) != 0) Bad();
    R.emplace_back(std::move(Prefix), Text.substr(I + 1, End - I - 1));
    I = End + 1;
  }
  return R;
}

// A stream being parsed, with its first bytes kept for the XML declaration.
struct TStreamSource {
  // The stream is borrowed from the caller for the length of the parse.
  ISequentialStream* Stream;
  std::string Head;
};

// A failed read returns -1, which libxml2 takes as an I/O error; zero bytes read is the end of
// input. The first cDeclarationHead bytes are kept across reads for AddDeclaration.
int64_t ReadStream(void* Context, char* Buffer, int Length) {
  auto& Source = *static_cast<TStreamSource*>(Context);
  uint32_t Got = 0;
  const HRESULT Hr = Source.Stream->Read(Buffer, static_cast<uint32_t>(Length), &Got);
  // Got is not checked on failure; only the HRESULT decides.
  if (Failed(Hr)) return -1;
  if (Source.Head.size() < cDeclarationHead)
    Source.Head.append(Buffer, std::min<std::size_t>(Got, cDeclarationHead - Source.Head.size()));
  return Got;
}
// libxml2's read callback returns int. Got never exceeds Length, which is an int, so the narrowing
// keeps the value.
int ReadStreamCallback(void* Context, char* Buffer, int Length) {
  return static_cast<int>(ReadStream(Context, Buffer, Length));
}
// Closing does nothing, because the stream belongs to the caller.
int CloseStreamCallback(void*) { return 0; }

}  // namespace

// Failures in this file are reported by throwing EOleSysError with the HRESULT as its code, not by
// returning it.
void Fail(HRESULT Code, const UnicodeString& Message) { throw EOleSysError(Message, Code); }

// A successful HRESULT with nothing written is reported as STG_E_MEDIUMFULL. A stream that answers
// IStreamWriteFailure adds its file name and reason to the message.
void FailWrite(ISequentialStream* Stream, HRESULT Hr) {
  const HRESULT Code = Failed(Hr) ? Hr : STG_E_MEDIUMFULL;
  UnicodeString FileName, Reason;
  if (auto Failure = Supports<IStreamWriteFailure>(Stream);
      Failure && Failure->WriteFailure(FileName, Reason))
    Fail(Code, Format(SWriteFailedOn, {FileName, Reason}));
  Fail(Code, SWriteFailed);
}

// Checks the XML 1.0 character rules on UTF-16: tab, LF, CR, 0x20 up to 0xFFFD, and whole
// surrogate pairs.
void CheckXmlText(std::u16string_view Text) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t Ch = Text[I];
    // Surrogates first pass this test, since they lie below 0xFFFE; the check below decides for
    // them.
    bool Allowed = Ch >= 0x20 ? Ch < 0xFFFE : Ch == 0x9 || Ch == 0xA || Ch == 0xD;
    if (Ch >= 0xD800 && Ch <= 0xDFFF) {
      // Only a high surrogate followed by a low one passes, and the pair is skipped as one
      // character. A lone 0xDC00, or 0xD83D at the end, is refused and shown as four hex digits.
      Allowed = Ch <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF;
      if (Allowed) ++I;
    }
    if (!Allowed) Fail(E_INVALIDARG, Format(SBadCharacter, {IntToHex(Ch, 4)}));
  }
}

// Saves libxml2's generic error handler and its context, then installs Collect with Context; the
// destructor puts the saved pair back.
TXmlErrorCapture::TXmlErrorCapture(void* Context, xmlGenericErrorFunc Collect) noexcept
    : FOuter(xmlGenericError), FOuterContext(xmlGenericErrorContext) {
  xmlSetGenericErrorFunc(Context, Collect);
}

TXmlErrorCapture::~TXmlErrorCapture() { xmlSetGenericErrorFunc(FOuterContext, FOuter); }

std::string Utf8(const UnicodeString& S) { return UnicodeToUTF8(S.view()); }
// A null string gives an empty UnicodeString.
UnicodeString FromXml(const xmlChar* S) { return S ? U(C(S)) : UnicodeString(); }

// Leaf kinds (text, CDATA, comments, instructions and others) are read in one copy through
// xmlNodeGetContent, whose result must be released with xmlFree. Containers take the buffer path
// below.
UnicodeString ContentOf(xmlNodePtr Node) {
  switch (Node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: break;
    default: {
      xmlChar* Content = xmlNodeGetContent(Node);
      UnicodeString R = FromXml(Content);
      xmlFree(Content);
      return R;
    }
  }
  // Text made of many pieces (the expansions of entity references): xmlNodeGetContent joins an
  // attribute's pieces by concatenating strings and grows its buffer for the others to the exact size,
  // a copy of everything so far for every piece. A few thousand references within the expansion bound
  // took minutes. A buffer that doubles appends.
  xmlBufferPtr Buffer = xmlBufferCreate();
  if (!Buffer) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  xmlBufferSetAllocationScheme(Buffer, XML_BUFFER_ALLOC_DOUBLEIT);
  // When libxml2 cannot read the content, the result is an empty string rather than an error.
  const bool Read = xmlNodeBufGetContent(Buffer, Node) == 0;
  UnicodeString R = Read ? U(std::string_view(C(xmlBufferContent(Buffer)), static_cast<size_t>(xmlBufferLength(Buffer))))
                         : UnicodeString();
  xmlBufferFree(Buffer);
  return R;
}

// Detached nodes can hang below other detached nodes, for example a child appended to a loose
// element. Freeing a root frees its subtree, so only parentless nodes are freed. They are all
// gathered before any is freed, so no parent field of an already freed node is read.
TDocTree::~TDocTree() {
  // Roots first, all of them before anything is freed: a detached node may hang below another.
  std::vector<xmlNodePtr> Roots;
  // Attributes need xmlFreeProp rather than xmlFreeNode.
  for (xmlNodePtr N : Detached)
    if (!N->parent) Roots.push_back(N);
  for (xmlNodePtr N : Roots) {
    if (N->type == XML_ATTRIBUTE_NODE) xmlFreeProp(reinterpret_cast<xmlAttrPtr>(N));
    else xmlFreeNode(N);
  }
  // Loose namespaces belong to no element, so the document would not free them.
  for (xmlNsPtr Ns : Loose) xmlFreeNs(Ns);
  if (Doc) xmlFreeDoc(Doc);
}

// dynamic_cast tells this component's proxies apart from any other IXMLDOMNode; null or foreign
// nodes throw E_INVALIDARG.
TDomNodeBase& ImplOf(IXMLDOMNode* Node) {
  auto* Impl = Node ? dynamic_cast<TDomNodeBase*>(Node) : nullptr;
  if (!Impl) Fail(E_INVALIDARG, SNotOurNode);
  return *Impl;
}

TDomDocument& DocumentOf(TDomNodeBase& Node) { return *Node.Owner(); }

// A null node gives an empty pointer, so the navigation methods return empty at the ends without
// checks of their own.
TComPtr<IXMLDOMNode> ProxyOf(TDomDocument& Owner, TDocTree& Tree, xmlNodePtr Node) {
  if (!Node) return {};
  // The document node answers as the document object itself, but only while its tree is the
  // current one.
  if (Node == reinterpret_cast<xmlNodePtr>(Tree.Doc)) {
    if (&Tree == Owner.Tree()) return TComPtr<IXMLDOMNode>(static_cast<IXMLDOMDocument3*>(&Owner));
    return {};  // the document node of a replaced tree is nobody's any more
  }
  // The proxy recorded in _private is reused, so each node has one proxy at a time.
  if (Node->_private) return TComPtr<IXMLDOMNode>(static_cast<TDomNodeBase*>(Node->_private));
  return MakeInterfaced<TDomNode, IXMLDOMNode>(Owner, Tree, Node, nullptr);
}

// Keyed on the xmlNs record rather than the element, so a declaration's proxy and its element's
// proxy are kept apart.
TComPtr<IXMLDOMNode> ProxyOfNs(TDomDocument& Owner, TDocTree& Tree, xmlNsPtr Ns, xmlNodePtr Element) {
  if (Ns->_private) return TComPtr<IXMLDOMNode>(static_cast<TDomNodeBase*>(Ns->_private));
  return MakeInterfaced<TDomNode, IXMLDOMNode>(Owner, Tree, Element, Ns);
}

// ---- IXMLDOMNode -----------------------------------------------------------------------------------

UnicodeString TDomNodeBase::nodeName() {
  // A namespace declaration is named "xmlns:p", or "xmlns" for a default one.
  if (xmlNsPtr Ns = NsDecl())
    return Ns->prefix ? U(std::string("xmlns:") + C(Ns->prefix)) : UnicodeString(u"xmlns");
  xmlNodePtr N = Node();
  switch (KindOf(N)) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE: return QName(N->name, N->ns);
    case NODE_TEXT: return u"#text";
    case NODE_CDATA_SECTION: return u"#cdata-section";
    case NODE_COMMENT: return u"#comment";
    case NODE_DOCUMENT: return u"#document";
    case NODE_DOCUMENT_FRAGMENT: return u"#document-fragment";
    default: return FromXml(N->name);
  }
}

// Namespace declarations give their URI. Attributes, text, CDATA, comments and instructions give
// their text; every other kind gives Null.
Variant TDomNodeBase::nodeValue() {
  if (NsDecl()) return text();
  switch (KindOf(Node())) {
    case NODE_ATTRIBUTE:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION: return text();
    default: return Null();
  }
}

void TDomNodeBase::put_nodeValue(const Variant& Value) {
  // A namespace declaration maps to NODE_INVALID here, so it falls to the default case and fails
  // with SNoText.
  switch (NsDecl() ? NODE_INVALID : KindOf(Node())) {
    case NODE_ATTRIBUTE:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION: put_text(Value.AsUnicodeString()); return;
    default: Fail(E_FAIL, SNoText);
  }
}

// Namespace declaration proxies report NODE_ATTRIBUTE, matching what Offers answers for them.
DOMNodeType TDomNodeBase::nodeType() { return NsDecl() ? NODE_ATTRIBUTE : KindOf(Node()); }

TComPtr<IXMLDOMNode> TDomNodeBase::parentNode() {
  xmlNodePtr N = Node();
  // In libxml2 an attribute's parent is its element, but in the DOM attributes and namespace
  // declarations have no parent. A detached node or the document gives empty.
  if (NsDecl() || N->type == XML_ATTRIBUTE_NODE) return {};
  return ProxyOf(*Owner(), *Tree(), N->parent);
}

TComPtr<IXMLDOMNodeList> TDomNodeBase::childNodes() {
  // Namespace declarations get an empty fixed list; every other node gets a live TChildList.
  if (NsDecl()) return MakeInterfaced<TDomNodeList, IXMLDOMNodeList>(std::vector<TComPtr<IXMLDOMNode>>());
  return MakeInterfaced<TChildList, IXMLDOMNodeList>(*this);
}

TComPtr<IXMLDOMNodeList> ElementsByTagName(TDomNodeBase& Root, const UnicodeString& TagName) {
  return MakeInterfaced<TElementList, IXMLDOMNodeList>(Root, TagName);
}

TComPtr<IXMLDOMNode> TDomNodeBase::firstChild() {
  return NsDecl() ? nullptr : ProxyOf(*Owner(), *Tree(), FirstChildOf(Node()));
}
TComPtr<IXMLDOMNode> TDomNodeBase::lastChild() {
  return NsDecl() ? nullptr : ProxyOf(*Owner(), *Tree(), LastChildOf(Node()));
}
TComPtr<IXMLDOMNode> TDomNodeBase::previousSibling() {
  if (NsDecl() || Node()->type == XML_ATTRIBUTE_NODE) return {};
  return ProxyOf(*Owner(), *Tree(), Node()->prev);
}
TComPtr<IXMLDOMNode> TDomNodeBase::nextSibling() {
  if (NsDecl() || Node()->type == XML_ATTRIBUTE_NODE) return {};
  return ProxyOf(*Owner(), *Tree(), Node()->next);
}

TComPtr<IXMLDOMNamedNodeMap> TDomNodeBase::attributes() {
  // Only elements have attributes; each call makes a new map over the same element.
  if (NsDecl() || Node()->type != XML_ELEMENT_NODE) return {};
  return MakeInterfaced<TDomAttributeMap, IXMLDOMNamedNodeMap>(*Owner(), *Tree(), Node());
}

TComPtr<IXMLDOMNode> TDomNodeBase::insertBefore(IXMLDOMNode* NewChild, const Variant& RefChild) {
  // Inserts NewChild before RefChild, or at the end. Checks come first, so a refused insertion
  // changes nothing, except partway through a fragment.
  xmlNodePtr Parent = Node();
  const DOMNodeType ParentKind = nodeType();
  // Only elements, documents and fragments take children.
  if (NsDecl() ||
      (ParentKind != NODE_ELEMENT && ParentKind != NODE_DOCUMENT && ParentKind != NODE_DOCUMENT_FRAGMENT))
    Fail(E_FAIL, SBadInsertion);
  TDomNodeBase& Child = ImplOf(NewChild);
  // The child must belong to this same tree; nodes of another document, or of a replaced tree,
  // have to be imported first.
  if (Child.Tree() != Tree()) Fail(E_INVALIDARG, SForeignNode);
  xmlNodePtr Before = nullptr;
  // An empty or null RefChild means append. Otherwise it must be a proxy of a current child of
  // this node.
  if (!RefChild.IsEmpty() && !RefChild.IsNull()) {
    auto Ref = Supports<IXMLDOMNode>(RefChild.AsInterface());
    if (Ref) Before = ImplOf(Ref.Get()).Node();
    if (!Before || Before->parent != Parent) Fail(E_INVALIDARG, SNotAChild);
  }
  const DOMNodeType Kind = Child.nodeType();
  // Declarations of a document type are not tree nodes; a document type stays where the load put it.
  if (Child.NsDecl() || Kind == NODE_ATTRIBUTE || Kind == NODE_DOCUMENT || Kind == NODE_INVALID ||
      Kind == NODE_ENTITY || Kind == NODE_NOTATION || Kind == NODE_DOCUMENT_TYPE)
    Fail(E_FAIL, SBadInsertion);
  // Walking up from the parent refuses to insert a node into itself or into one of its
  // descendants.
  for (xmlNodePtr A = Parent; A; A = A->parent)
    if (A == Child.Node()) Fail(E_FAIL, SBadInsertion);
  // Link checks and splices one node; it runs once for a plain child, or once for each child of a
  // fragment.
  auto Link = [&](xmlNodePtr N) {
    // The declaration stays the document's first node, and only a declaration is named "xml".
    if (IsDeclarationPI(N)) {
      // The node that would follow it must be the first of the others.
      xmlNodePtr First = Parent->children == N ? N->next : Parent->children;
      // The declaration may go only into a document, only in front of the first other node, and
      // only when no declaration is already there. With a comment c and an element e, Before = c
      // passes and Before = e fails. Appending passes only into an empty document, where First and
      // Before are both null.
      if (ParentKind != NODE_DOCUMENT || (Before == N ? Parent->children != N : Before != First) ||
          (First && IsDeclarationPI(First)))
        Fail(E_FAIL, SDeclarationFirst);
      if (!IsDeclarationData(C(N->content ? N->content : BAD_CAST "")))
        Fail(E_INVALIDARG, Format(SBadDeclaration, {FromXml(N->content)}));
    } else if (ParentKind == NODE_DOCUMENT && Before && Before == Parent->children && IsDeclarationPI(Before)) {
      // Nothing may be placed in front of a declaration that is already first.
      Fail(E_FAIL, SDeclarationFirst);
    }
    // A document takes no text, CDATA or entity references as children.
    if (ParentKind == NODE_DOCUMENT) {
      if (N->type == XML_TEXT_NODE || N->type == XML_CDATA_SECTION_NODE || N->type == XML_ENTITY_REF_NODE)
        Fail(E_FAIL, SBadInsertion);
      // A document has one element. C != N lets the existing root element move among the
      // document's own children.
      if (N->type == XML_ELEMENT_NODE)
        for (xmlNodePtr C = Parent->children; C; C = C->next)
          if (C->type == XML_ELEMENT_NODE && C != N) Fail(E_FAIL, SOneRoot);
    }
    // Inserting a node before itself leaves it where it is.
    if (N == Before) return;
    // The node leaves its old place in this tree and the detached set; its new parent now owns it,
    // and Changes moves for the live lists.
    if (N->parent || N->prev || N->next) xmlUnlinkNode(N);
    Tree()->Detached.erase(N);
    LinkChild(Parent, N, Before);
    ++Tree()->Changes;
  };
  // Each pass moves the fragment's current first child, so its children keep their order and the
  // fragment ends empty without being inserted itself. A failure partway leaves the children
  // already moved in their new place.
  if (Kind == NODE_DOCUMENT_FRAGMENT) {
    while (xmlNodePtr C = Child.Node()->children) Link(C);
  } else {
    Link(Child.Node());
  }
  // The node passed in is returned, even when it was a fragment that is now empty.
  return TComPtr<IXMLDOMNode>(NewChild);
}

TComPtr<IXMLDOMNode> TDomNodeBase::appendChild(IXMLDOMNode* NewChild) {
  return insertBefore(NewChild, Variant());
}

TComPtr<IXMLDOMNode> TDomNodeBase::removeChild(IXMLDOMNode* Child) {
  // The child must be a real child of this node, not an attribute or namespace declaration. Entity
  // references and DTDs refuse, since their libxml2 children are declarations. The removed node is
  // detached and can be inserted again.
  TDomNodeBase& Impl = ImplOf(Child);
  if (NsDecl() || Impl.NsDecl() || Impl.Node()->parent != Node() || Impl.Node()->type == XML_ATTRIBUTE_NODE ||
      HasNoDomChildren(Node()))
    Fail(E_INVALIDARG, SNotAChild);
  Detach(*Tree(), Impl.Node());
  return TComPtr<IXMLDOMNode>(Child);
}

bool TDomNodeBase::hasChildNodes() { return !NsDecl() && FirstChildOf(Node()) != nullptr; }

TComPtr<IXMLDOMDocument> TDomNodeBase::ownerDocument() {
  // The document has no owner document. Any other node answers with the document that made its
  // proxy, even when its tree has been replaced since.
  if (nodeType() == NODE_DOCUMENT) return {};
  return TComPtr<IXMLDOMDocument>(static_cast<IXMLDOMDocument3*>(Owner()));
}

TComPtr<IXMLDOMNode> TDomNodeBase::cloneNode(bool Deep) {
  // Kinds that cannot be inserted anywhere cannot be cloned either.
  const DOMNodeType Kind = nodeType();
  if (NsDecl() || Kind == NODE_DOCUMENT || Kind == NODE_ENTITY || Kind == NODE_NOTATION ||
      Kind == NODE_DOCUMENT_TYPE)
    Fail(E_FAIL, SBadInsertion);
  if (Deep) CheckCopyDepth(Node());
  // Mode 1 copies the node with its attributes, namespaces and children; mode 2 copies the node
  // with its attributes and namespaces but no children.
  xmlNodePtr Copy = xmlDocCopyNode(Node(), Tree()->Doc, Deep ? 1 : 2);
  if (!Copy) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  // The copy starts loose in the tree's detached set until it is inserted.
  Tree()->Detached.insert(Copy);
  return ProxyOf(*Owner(), *Tree(), Copy);
}

UnicodeString TDomNodeBase::text() {
  if (xmlNsPtr Ns = NsDecl()) return FromXml(Ns->href);
  xmlNodePtr N = Node();
  // Entity references and DTDs give an empty text, because their libxml2 children are
  // declarations, not content.
  if (N->type == XML_ENTITY_REF_NODE || N->type == XML_DTD_NODE) return {};
  return ContentOf(N);
}

void TDomNodeBase::put_text(const UnicodeString& Text) {
  // Namespace declarations cannot be given text. Characters are checked before anything changes,
  // so refused text leaves the node as it was.
  if (NsDecl()) Fail(E_FAIL, SNoText);
  CheckXmlText(Text.view());
  xmlNodePtr N = Node();
  const std::string Value = Utf8(Text);
  switch (N->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      // A new text node, never xmlNodeSetContent: that would read "&" as the start of a reference and
      // free children that proxies may still hold.
      while (xmlNodePtr C = N->children) Detach(*Tree(), C);
      // Empty text leaves an element or fragment without children. An attribute always gets a text
      // child, even an empty one.
      if (Value.empty() && N->type != XML_ATTRIBUTE_NODE) return;
      xmlNodePtr T = xmlNewDocText(Tree()->Doc, X(Value));
      if (!T) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
      LinkChild(N, T, nullptr);
      ++Tree()->Changes;
      return;
    }
    case XML_COMMENT_NODE:
    case XML_PI_NODE: CheckSavable(N, Value, Text); [[fallthrough]];
    case XML_TEXT_NODE:
    // These kinds hold their text in content and have no children, so setting it frees nothing
    // that a proxy may still hold. CheckSavable has already refused values that could not be
    // saved.
    case XML_CDATA_SECTION_NODE: xmlNodeSetContent(N, X(Value)); return;  // plain copies for these kinds
    default: Fail(E_FAIL, SNoText);
  }
}

UnicodeString TDomNodeBase::xml() {
  // A namespace declaration serialises as xmlns:p="uri", with special characters in the URI
  // escaped.
  if (xmlNsPtr Ns = NsDecl()) {
    xmlChar* Escaped = xmlEncodeSpecialChars(nullptr, Ns->href);
    UnicodeString R = nodeName() + u"=\"" + FromXml(Escaped) + u"\"";
    xmlFree(Escaped);
    return R;
  }
  xmlNodePtr N = Node();
  xmlBufferPtr Buffer = xmlBufferCreate();
  // Grown to the exact size, every write would copy all written so far (see ContentOf).
  xmlBufferSetAllocationScheme(Buffer, XML_BUFFER_ALLOC_DOUBLEIT);
  std::string Out;
  auto Dump = [&](xmlNodePtr Item) {
    xmlBufferEmpty(Buffer);
    // Level 0 and format 0: each node is written as it stands, without added indentation.
    xmlNodeDump(Buffer, Tree()->Doc, Item, 0, 0);
    Out.append(C(xmlBufferContent(Buffer)), static_cast<size_t>(xmlBufferLength(Buffer)));
  };
  // Each top-level child of the document is followed by "\r\n", so a declaration and its root
  // element come out on separate lines.
  if (N->type == XML_DOCUMENT_NODE) {
    for (xmlNodePtr C = N->children; C; C = C->next) {
      Dump(C);
      Out += "\r\n";
    }
  } else {
    Dump(N);
    // An attribute dumps with a leading space, as in ' a="v"'; removing it gives 'a="v"'.
    if (N->type == XML_ATTRIBUTE_NODE && !Out.empty() && Out[0] == ' ') Out.erase(0, 1);
  }
  xmlBufferFree(Buffer);
  return U(Out);
}

TComPtr<IXMLDOMNodeList> TDomNodeBase::selectNodes(const UnicodeString& QueryString) {
  // A namespace declaration cannot be a context node.
  if (NsDecl()) Fail(E_FAIL, SNotANodeSet);
  TDomDocument& Doc = *Owner();
  // A new context for each query, with this node as the context node and the document's
  // SelectionNamespaces registered as prefixes.
  xmlXPathContextPtr Ctx = xmlXPathNewContext(Tree()->Doc);
  if (!Ctx) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  // Errors go to KeepError instead of standard error; the message is read back from lastError.
  Ctx->error = KeepError;
  Ctx->node = Node();
  for (const auto& [Prefix, Uri] : Doc.SelectionNamespaces()) xmlXPathRegisterNs(Ctx, X(Prefix), X(Uri));
  const std::string Query = Utf8(QueryString);
  xmlXPathObjectPtr Result = xmlXPathEvalExpression(X(Query), Ctx);
  // A query that does not parse or evaluate throws XPATH_E_BADQUERY, with libxml2's reason in the
  // message.
  if (!Result) {
    UnicodeString Why = TrimmedMessage(Ctx->lastError.message);
    xmlXPathFreeContext(Ctx);
    Fail(XPATH_E_BADQUERY, Format(SBadQuery, {QueryString, Why}));
  }
  xmlXPathFreeContext(Ctx);
  // Results that are not node sets, such as "count(*)" or "name()", are refused.
  if (Result->type != XPATH_NODESET) {
    xmlXPathFreeObject(Result);
    Fail(XPATH_E_BADQUERY, SNotANodeSet);
  }
  std::vector<TComPtr<IXMLDOMNode>> Items;
  // An empty node set may have no nodesetval. Namespace nodes are skipped, since they have no
  // proxy of their own. The result is a fixed list and does not follow later changes.
  if (xmlNodeSetPtr Set = Result->nodesetval)
    for (int I = 0; I < Set->nodeNr; ++I)
      if (Set->nodeTab[I]->type != XML_NAMESPACE_DECL)
        Items.push_back(ProxyOf(Doc, *Tree(), Set->nodeTab[I]));
  xmlXPathFreeObject(Result);
  return MakeInterfaced<TDomNodeList, IXMLDOMNodeList>(std::move(Items));
}

TComPtr<IXMLDOMNode> TDomNodeBase::selectSingleNode(const UnicodeString& QueryString) {
  // The whole set is evaluated and its first item taken; no match gives empty.
  return selectNodes(QueryString)->item(0);
}

UnicodeString TDomNodeBase::namespaceURI() {
  if (NsDecl()) return U(XmlnsNamespace);
  xmlNodePtr N = Node();
  if ((N->type == XML_ELEMENT_NODE || N->type == XML_ATTRIBUTE_NODE) && N->ns) return FromXml(N->ns->href);
  return {};
}

UnicodeString TDomNodeBase::prefix() {
  // For xmlns:a, prefix gives "xmlns" and baseName gives "a"; a default declaration gives an empty
  // prefix and baseName "xmlns".
  if (xmlNsPtr Ns = NsDecl()) return Ns->prefix ? UnicodeString(u"xmlns") : UnicodeString();
  xmlNodePtr N = Node();
  if ((N->type == XML_ELEMENT_NODE || N->type == XML_ATTRIBUTE_NODE) && N->ns) return FromXml(N->ns->prefix);
  return {};
}

UnicodeString TDomNodeBase::baseName() {
  // Base names come from the libxml2 name for named kinds; text, comments and the like give an
  // empty string.
  if (xmlNsPtr Ns = NsDecl()) return Ns->prefix ? FromXml(Ns->prefix) : UnicodeString(u"xmlns");
  xmlNodePtr N = Node();
  switch (KindOf(N)) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
    case NODE_PROCESSING_INSTRUCTION:
    case NODE_ENTITY_REFERENCE:
    case NODE_ENTITY:
    case NODE_DOCUMENT_TYPE:
    case NODE_NOTATION: return FromXml(N->name);
    default: return {};
  }
}

TComPtr<IXMLDOMNode> TDomNodeBase::replaceChild(IXMLDOMNode* NewChild, IXMLDOMNode* OldChild) {
  // OldChild must be a real child of this node, not an attribute or namespace declaration.
  TDomNodeBase& Old = ImplOf(OldChild);
  if (NsDecl() || Old.NsDecl() || Old.Node()->parent != Node() || Old.Node()->type == XML_ATTRIBUTE_NODE)
    Fail(E_INVALIDARG, SNotAChild);
  // Replacing a node with itself changes nothing.
  if (NewChild == OldChild) return TComPtr<IXMLDOMNode>(OldChild);
  // The old child leaves first (a document's one element can then be replaced); when the new one
  // cannot go in, the old one goes back where it was.
  xmlNodePtr OldNode = Old.Node(), After = OldNode->next;
  Detach(*Tree(), OldNode);
  try {
    // The new child goes in front of the old one's next sibling, which is the place the old one
    // left.
    insertBefore(NewChild, After ? Variant(TComPtr<IInterface>(ProxyOf(*Owner(), *Tree(), After))) : Variant());
  } catch (...) {
    // On failure the old child is taken back out of the detached set and linked in front of its
    // old next sibling, then the exception goes on.
    Tree()->Detached.erase(OldNode);
    LinkChild(Node(), OldNode, After);
    ++Tree()->Changes;
    throw;
  }
  return TComPtr<IXMLDOMNode>(OldChild);
}

UnicodeString TDomNodeBase::nodeTypeString() {
  // Indexed by the node type's numeric value, so its order follows DOMNodeType's numbering, with
  // entry 0 for NODE_INVALID.
  static constexpr const char16_t* Names[] = {u"",
                                              u"element",
                                              u"attribute",
                                              u"text",
                                              u"cdatasection",
                                              u"entityreference",
                                              u"entity",
                                              u"processinginstruction",
                                              u"comment",
                                              u"document",
                                              u"documenttype",
                                              u"documentfragment",
                                              u"notation"};
  return Names[nodeType()];
}

Variant TDomNodeBase::nodeTypedValue() {
  // No data types are applied: an element gives its text as a string, and every other kind gives
  // nodeValue.
  const DOMNodeType Kind = nodeType();
  return Kind == NODE_ELEMENT ? Variant(text()) : nodeValue();
}

void TDomNodeBase::put_nodeTypedValue(const Variant& Value) {
  if (nodeType() == NODE_ELEMENT) put_text(Value.AsUnicodeString());
  else put_nodeValue(Value);
}

// ---- the document ----------------------------------------------------------------------------------

TDomDocument::TDomDocument() : FTree(std::make_unique<TDocTree>()) {
  // A new document starts with an empty libxml2 document of version "1.0". Its _private points at
  // this object, the way node proxies are found.
  FTree->Doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!FTree->Doc) throw EOutOfMemory(OleErrorMessage(E_OUTOFMEMORY));
  // An out-of-memory failure throws EOutOfMemory here rather than going through Fail.
  FTree->Doc->_private = static_cast<TDomNodeBase*>(this);
}

TDomDocument::~TDomDocument() = default;

void TDomDocument::NodeProxyGone(TDocTree* Tree) noexcept {
  // The current tree is never freed here. A retired tree is destroyed, with all its nodes, when
  // its last proxy goes: a tree retired with two live proxies survives the first release and goes
  // with the second.
  if (--Tree->LiveNodes > 0 || Tree == FTree.get()) return;
  std::erase_if(FRetired, [Tree](const std::unique_ptr<TDocTree>& T) { return T.get() == Tree; });
}

void TDomDocument::AdoptTree(xmlDocPtr Doc) {
  // Makes Doc the current tree. The old document stops pointing at this object, so ProxyOf no
  // longer answers for its document node.
  auto Next = std::make_unique<TDocTree>();
  Next->Doc = Doc;
  Doc->_private = static_cast<TDomNodeBase*>(this);
  FTree->Doc->_private = nullptr;
  // A tree with no live proxies is destroyed right away by the assignment below; one with proxies
  // is kept in FRetired until NodeProxyGone empties it.
  if (FTree->LiveNodes > 0) FRetired.push_back(std::move(FTree));
  FTree = std::move(Next);
  // Generation moves so that live lists drop positions cached in the old tree.
  ++FGeneration;
}

int TDomDocument::ParseOptions() const noexcept {
  // Network access is always off. Blank text nodes are dropped unless white space is preserved.
  int Options = XML_PARSE_NONET;
  if (!FPreserveWhiteSpace) Options |= XML_PARSE_NOBLANKS;
  // External DTDs are loaded and entities substituted only with ResolveExternals; validation needs
  // both that and ValidateOnParse. Without substitution, entity references stay in the tree as
  // nodes, which is why TEntityMeter runs after a load.
  if (FResolveExternals) Options |= XML_PARSE_DTDLOAD | XML_PARSE_NOENT;
  if (FResolveExternals && FValidateOnParse) Options |= XML_PARSE_DTDVALID;
  return Options;
}

template <class Reader>
bool TDomDocument::LoadWith(Reader&& Read, const std::string* Head) {
  xmlParserCtxtPtr Ctx = xmlNewParserCtxt();
  if (!Ctx) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  // Structured parse errors go to KeepError. The validity handlers are cleared so that validation
  // messages are not printed.
  Ctx->sax->serror = KeepError;
  Ctx->vctxt.error = nullptr;
  Ctx->vctxt.warning = nullptr;
  std::string Printed;
  xmlDocPtr Doc;
  {
    // While parsing, libxml2's generic messages, such as I/O errors, are gathered into Printed;
    // the scope ends, and the old handler returns, before any error is examined.
    TXmlErrorCapture Capture(&Printed, CollectMessage);
    Doc = Read(Ctx, ParseOptions());
  }
  // Error state is reset on every load, so parseError reports only the latest one.
  FErrorCode = S_OK;
  FErrorReason = UnicodeString();
  FErrorLine = FErrorColumn = 0;
  // A document that is not well formed, or not valid when validation was asked for, is discarded,
  // and the load is reported as failed.
  if (Doc && (!Ctx->wellFormed || (FValidateOnParse && FResolveExternals && !Ctx->valid))) {
    xmlFreeDoc(Doc);
    Doc = nullptr;
  }
  if (!Doc) {
    const xmlError* E = &Ctx->lastError;
    FErrorCode = XML_E_NOTWELLFORMED;
    // "No data" is given when libxml2 left no message, as with empty input.
    FErrorReason = E->message ? TrimmedMessage(E->message) : UnicodeString(u"No data");
    // An I/O error ("Is a directory") comes only as printed text: it says more than the parser's note.
    if (!Printed.empty()) FErrorReason = TrimmedMessage(Printed.c_str()) + u": " + FErrorReason;
    FErrorLine = E->line;
    // libxml2 keeps the column of an error in int2.
    FErrorColumn = E->int2;
  } else if (!TEntityMeter(Doc).WithinBound()) {
    // A document within the other rules can still be refused when its entity references expand
    // beyond the bound.
    xmlFreeDoc(Doc);
    Doc = nullptr;
    FErrorCode = XML_E_NOTWELLFORMED;
    FErrorReason = Format(SEntityAmplification, {static_cast<int32_t>(cEntityAmplification)});
  } else if (FProhibitDTD && (Doc->intSubset || Doc->extSubset)) {
    // With ProhibitDTD set, any internal or external subset refuses the document after it has been
    // parsed.
    xmlFreeDoc(Doc);
    Doc = nullptr;
    FErrorCode = XML_E_NOTWELLFORMED;
    FErrorReason = SDTDProhibited;
  }
  // The context is freed before the tree is adopted; nothing after this point reads it.
  xmlFreeParserCtxt(Ctx);
  // A failed load still replaces the tree with an empty document and returns false; parseError
  // holds the reason. Exceptions are kept for cases such as running out of memory.
  if (!Doc) {
    Doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!Doc) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
    AdoptTree(Doc);
    return false;
  }
  // The declaration is added only to a document that loaded.
  if (Head) AddDeclaration(Doc, *Head);
  AdoptTree(Doc);
  return true;
}

bool TDomDocument::load(const Variant& Source) {
  const VARTYPE Vt = VarType(Source) & VT_TYPEMASK;
  // An interface source is either another document of this component, which is copied, or a
  // stream, which is parsed.
  if (Vt == VT_UNKNOWN || Vt == VT_DISPATCH) {
    // Another document of this component: a copy of its tree.
    if (auto Other = Supports<IXMLDOMDocument>(Source.AsInterface())) {
      auto& Impl = dynamic_cast<TDomDocument&>(ImplOf(Other.Get()));
      // Loading a document into itself does nothing and succeeds.
      if (&Impl == this) return true;
      // A deep copy of the other document's current tree; error state is cleared and the URL is
      // left as it was.
      xmlDocPtr Copy = xmlCopyDoc(Impl.Tree()->Doc, 1);
      if (!Copy) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
      FErrorCode = S_OK;
      FErrorReason = UnicodeString();
      FErrorLine = FErrorColumn = 0;
      AdoptTree(Copy);
      return true;
    }
    // Input's Head collects the first bytes while libxml2 reads, for AddDeclaration afterwards.
    auto Stream = Supports<ISequentialStream>(Source.AsInterface());
    if (!Stream) Fail(E_INVALIDARG, SLoadSource);
    TStreamSource Input{Stream.Get(), {}};
    FUrl = UnicodeString();
    return LoadWith(
        [&](xmlParserCtxtPtr Ctx, int Options) {
          return xmlCtxtReadIO(Ctx, ReadStreamCallback, CloseStreamCallback, &Input, nullptr, nullptr, Options);
        },
        &Input.Head);
  }
  // Apart from interfaces, only strings, taken as file names, are accepted.
  if (Vt != VT_BSTR && Vt != varUString && Vt != varString) Fail(E_INVALIDARG, SLoadSource);
  const UnicodeString Name = Source.AsUnicodeString();
  const std::string Path = OSNameFromUnicode(Name.view());
  FUrl = UnicodeString();
  // Opened without waiting (a pipe without a writer would block the open for ever) and read only when it
  // is a regular file: a pipe or a device would wait for a writer or never end.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Zero-initialised, so the S_ISDIR test below has a defined value when open or fstat fails.
  struct stat Info {};
  // Setting the flags to 0 clears O_NONBLOCK again, so the file is then read with ordinary
  // blocking reads.
  if (Fd < 0 || ::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || ::fcntl(Fd, F_SETFL, 0) != 0) {
    // An open failure reports errno; a directory reports EISDIR. Any other file that is not
    // regular gives 0, which is shown as SNotARegularFile.
    const int Error = Fd < 0 ? errno : S_ISDIR(Info.st_mode) ? EISDIR : 0;
    if (Fd >= 0) ::close(Fd);
    // A refused file does not throw: it leaves an empty document, records the reason, and returns
    // false.
    RefuseLoad(Format(SLoadFile, {Name, Error ? U(std::strerror(Error)) : UnicodeString(SNotARegularFile)}));
    return false;
  }
  std::string Head(cDeclarationHead, '\0');
  // pread reads the head at offset 0 without moving the file offset, so libxml2 still reads the
  // file from its start.
  const ssize_t Got = ::pread(Fd, Head.data(), Head.size(), 0);
  Head.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
  bool Loaded = false;
  try {
    // The descriptor is closed on the normal path and on every exception.
    Loaded = LoadWith(
        [&](xmlParserCtxtPtr Ctx, int Options) { return xmlCtxtReadFd(Ctx, Fd, Path.c_str(), nullptr, Options); },
        &Head);
  } catch (...) {
    ::close(Fd);
    throw;
  }
  ::close(Fd);
  // The URL is kept only for a load that succeeded.
  if (Loaded) FUrl = Name;
  return Loaded;
}

void TDomDocument::RefuseLoad(const UnicodeString& Reason) {
  // An empty tree replaces the current one, and the error values are set as a failed parse would
  // set them.
  xmlDocPtr Doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!Doc) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  AdoptTree(Doc);
  FErrorCode = XML_E_NOTWELLFORMED;
  FErrorReason = Reason;
  FErrorLine = FErrorColumn = 0;
}

bool TDomDocument::loadXML(const UnicodeString& Text) {
  // The text is converted to UTF-8 and handed to libxml2 with "UTF-8" as its encoding.
  const std::string Bytes = Utf8(Text);
  // libxml2 takes the size as an int: a larger text would be read as another (cut) one.
  if (Bytes.size() > static_cast<std::size_t>(INT_MAX)) Fail(E_OUTOFMEMORY, SDocumentTooLarge);
  FUrl = UnicodeString();
  // The first cDeclarationHead bytes are taken for AddDeclaration, as the file and stream paths
  // do.
  const std::string Head = Bytes.substr(0, cDeclarationHead);
  return LoadWith(
      [&](xmlParserCtxtPtr Ctx, int Options) {
        // Passing "UTF-8" makes libxml2 read the bytes as UTF-8, whatever encoding a declaration
        // in the text names.
        return xmlCtxtReadMemory(Ctx, Bytes.data(), static_cast<int>(Bytes.size()), nullptr, "UTF-8", Options);
      },
      &Head);
}

TComPtr<IXMLDOMDocumentFragment> TDomDocument::createDocumentFragment() {
  return Supports<IXMLDOMDocumentFragment>(createNode(Variant(int32_t{NODE_DOCUMENT_FRAGMENT}), {}, {}));
}

TComPtr<IXMLDOMEntityReference> TDomDocument::createEntityReference(const UnicodeString& Name) {
  return Supports<IXMLDOMEntityReference>(createNode(Variant(int32_t{NODE_ENTITY_REFERENCE}), Name, {}));
}

TComPtr<IXMLDOMNode> TDomDocument::nodeFromID(const UnicodeString& IdString) {
  const std::string Id = Utf8(IdString);
  // xmlGetID looks in the document's ID table, filled while parsing from attributes declared as
  // IDs.
  xmlAttrPtr Attr = xmlGetID(FTree->Doc, X(Id));
  // Only an ID attribute that sits on an element yields a node; anything else gives empty.
  if (!Attr || !Attr->parent || Attr->parent->type != XML_ELEMENT_NODE) return {};
  return ProxyOf(*this, *FTree, Attr->parent);
}

std::string TDomDocument::SavedBytes() {
  // UTF-8 is used unless the document's first child is a declaration naming an encoding; then the
  // text is encoded in that one.
  std::string Encoding = "UTF-8";
  if (xmlNodePtr First = FTree->Doc->children; First && IsDeclaration(First))
    if (std::string Declared = PseudoAttribute(C(First->content ? First->content : BAD_CAST ""), "encoding");
        !Declared.empty())
      Encoding = std::move(Declared);
  // The text is serialised first and then encoded, so the declaration's encoding name and the
  // bytes written agree.
  UnicodeString Text = xml();
  return EncodeText(Text.view(), Encoding, true);
}

void TDomDocument::save(const Variant& Destination) {
  const VARTYPE Vt = VarType(Destination) & VT_TYPEMASK;
  // Saving into another document makes that document load a copy of this one.
  if (Vt == VT_UNKNOWN || Vt == VT_DISPATCH) {
    if (auto Other = Supports<IXMLDOMDocument>(Destination.AsInterface())) {
      Other->load(Variant(TComPtr<IInterface>(static_cast<IXMLDOMDocument3*>(this))));
      return;
    }
    auto Stream = Supports<ISequentialStream>(Destination.AsInterface());
    if (!Stream) Fail(E_INVALIDARG, SSaveTarget);
    const std::string Bytes = SavedBytes();
    // Writes repeat until every byte is out; a partial write just continues from where it stopped.
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
      uint32_t Wrote = 0;
      const HRESULT Hr = Stream->Write(Bytes.data() + Done, static_cast<uint32_t>(Bytes.size() - Done), &Wrote);
      // A failed write, or one that writes nothing, ends the save through FailWrite.
      if (Failed(Hr) || Wrote == 0) FailWrite(Stream.Get(), Hr);
      Done += Wrote;
    }
    return;
  }
  // Apart from interfaces, only strings, taken as file names, are accepted.
  if (Vt != VT_BSTR && Vt != varUString && Vt != varString) Fail(E_INVALIDARG, SSaveTarget);
  const UnicodeString Name = Destination.AsUnicodeString();
  const std::string Bytes = SavedBytes();
  // Written whole by the rule of every whole-file save: a failed save leaves the old file whole, and a
  // device or FIFO is written into, never replaced.
  const std::string Target = OSNameFromUnicode(Name.view());
  // Any error from the whole-file writer is reported as E_ACCESSDENIED, with the writer's text for
  // it.
  const int Error = TWholeFileWriter::Save(Target, Bytes.data(), static_cast<int64_t>(Bytes.size()));
  if (Error != 0) Fail(E_ACCESSDENIED, Format(SSaveFailed, {Name, WholeFileErrorText(Error, Target)}));
}

TComPtr<IXMLDOMParseError> TDomDocument::parseError() {
  // Each call makes a new object with the values current at the time.
  return MakeInterfaced<TDomParseError, IXMLDOMParseError>(FErrorCode, FErrorReason, FErrorLine,
                                                           FErrorColumn);
}

TComPtr<IXMLDOMElement> TDomDocument::documentElement() {
  // xmlDocGetRootElement gives the first element child of the document, or null, which becomes an
  // empty pointer.
  return Supports<IXMLDOMElement>(ProxyOf(*this, *FTree, xmlDocGetRootElement(FTree->Doc)));
}

void TDomDocument::putref_documentElement(IXMLDOMElement* Element) {
  // The old root is removed first, so the one-element rule lets the new one in. A null element
  // just removes the root.
  if (auto Old = documentElement()) removeChild(Old.Get());
  if (Element) appendChild(Element);
}

xmlNodePtr TDomDocument::NewNode(DOMNodeType Type, const UnicodeString& Name,
                                 const UnicodeString& NamespaceURI) {
  // The name and namespace are checked for XML characters before anything is made.
  CheckXmlText(Name.view());
  CheckXmlText(NamespaceURI.view());
  const std::string QN = Utf8(Name), Uri = Utf8(NamespaceURI);
  xmlDocPtr Doc = FTree->Doc;
  const bool Named = Type == NODE_ELEMENT || Type == NODE_ATTRIBUTE || Type == NODE_PROCESSING_INSTRUCTION ||
                     Type == NODE_ENTITY_REFERENCE;
  // Named kinds need a valid qualified name: "a:b" passes, "1a" and "a:" fail.
  if (Named && xmlValidateQName(X(QN), 0) != 0) Fail(E_FAIL, Format(SBadName, {Name}));
  // "xml" in another case is reserved everywhere; "xml" itself is the declaration (placed and checked
  // when it joins a document).
  if (Type == NODE_PROCESSING_INSTRUCTION && QN.size() == 3 && QN != "xml" &&
      std::tolower(static_cast<unsigned char>(QN[0])) == 'x' && std::tolower(static_cast<unsigned char>(QN[1])) == 'm' &&
      std::tolower(static_cast<unsigned char>(QN[2])) == 'l')
    Fail(E_FAIL, Format(SReservedTarget, {Name}));
  // Without a namespace URI the whole name is kept as the local name, colon included.
  std::string Prefix, Local = QN;
  // With a URI, "p:e" splits into prefix "p" and local name "e".
  if (const size_t Colon = QN.find(':'); Colon != std::string::npos && !Uri.empty()) {
    Prefix = QN.substr(0, Colon);
    Local = QN.substr(Colon + 1);
  }
  xmlNodePtr N = nullptr;
  switch (Type) {
    case NODE_ELEMENT:
      // An element with a URI declares its own namespace: createNode(element, "p:e", "u") gives
      // <p:e xmlns:p="u"/>. When libxml2 refuses the declaration, the element is freed before the
      // name is reported.
      N = xmlNewDocNode(Doc, nullptr, X(Local), nullptr);
      if (N && !Uri.empty()) {
        xmlNsPtr Ns = xmlNewNs(N, X(Uri), Prefix.empty() ? nullptr : X(Prefix));
        if (!Ns) {
          xmlFreeNode(N);
          Fail(E_FAIL, Format(SBadName, {Name}));
        }
        xmlSetNs(N, Ns);
      }
      break;
    case NODE_ATTRIBUTE: {
      // An attribute starts with no value; callers set it with put_text.
      xmlAttrPtr A = xmlNewDocProp(Doc, X(Local), nullptr);
      if (A && !Uri.empty()) {
        // A namespace of its own until the attribute joins an element.
        xmlNsPtr Ns = xmlNewNs(nullptr, X(Uri), Prefix.empty() ? nullptr : X(Prefix));
        // When the namespace cannot be made, the attribute is freed before the error.
        if (!Ns) {
          xmlFreeProp(A);
          Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
        }
        // Recorded in Loose so that SettleNamespace recognises it and ~TDocTree frees it.
        FTree->Loose.push_back(Ns);
        A->ns = Ns;
      }
      N = reinterpret_cast<xmlNodePtr>(A);
      break;
    }
    // Text, CDATA and comments start empty; the create methods fill them through put_text, which
    // checks the text.
    case NODE_TEXT: N = xmlNewDocText(Doc, nullptr); break;
    case NODE_CDATA_SECTION: N = xmlNewCDataBlock(Doc, nullptr, 0); break;
    case NODE_COMMENT: N = xmlNewDocComment(Doc, reinterpret_cast<const xmlChar*>("")); break;
    case NODE_PROCESSING_INSTRUCTION: N = xmlNewDocPI(Doc, X(QN), nullptr); break;
    case NODE_DOCUMENT_FRAGMENT: N = xmlNewDocFragment(Doc); break;
    case NODE_ENTITY_REFERENCE: N = xmlNewReference(Doc, X(QN)); break;
    // Entities, notations, documents, document types and unknown numbers are refused with
    // E_INVALIDARG.
    default: Fail(E_INVALIDARG, Format(SBadNodeType, {IntToStr(static_cast<int32_t>(Type))}));
  }
  if (!N) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  // Every new node starts in the detached set, owned by the tree until it is linked.
  FTree->Detached.insert(N);
  return N;
}

TComPtr<IXMLDOMNode> TDomDocument::createNode(const Variant& Type, const UnicodeString& Name,
                                              const UnicodeString& NamespaceURI) {
  static constexpr const char16_t* Names[] = {u"",
                                              u"element",
                                              u"attribute",
                                              u"text",
                                              u"cdatasection",
                                              u"entityreference",
                                              u"entity",
                                              u"processinginstruction",
                                              u"comment",
                                              u"document",
                                              u"documenttype",
                                              u"documentfragment",
                                              u"notation"};
  // Kind stays -1 only until a string type is matched, or fails.
  int32_t Kind = -1;
  const VARTYPE Vt = VarType(Type) & VT_TYPEMASK;
  // A string type is matched against the names case-insensitively: "Element" and
  // "processinginstruction" are both accepted.
  if (Vt == VT_BSTR || Vt == varUString || Vt == varString) {
    const UnicodeString Text = Type.AsUnicodeString();
    for (int32_t I = 1; I <= NODE_NOTATION; ++I)
      if (SameText(Text.view(), Names[I])) Kind = I;
    if (Kind < 0) Fail(E_INVALIDARG, Format(SBadNodeType, {Text}));
  } else {
    // A numeric type is taken as given; NewNode refuses the kinds it cannot make.
    Kind = Type.AsInt32();
  }
  // The node is made in the current tree and answered through a new proxy.
  return ProxyOf(*this, *FTree, NewNode(static_cast<DOMNodeType>(Kind), Name, NamespaceURI));
}

TComPtr<IXMLDOMElement> TDomDocument::createElement(const UnicodeString& TagName) {
  return Supports<IXMLDOMElement>(createNode(Variant(int32_t{NODE_ELEMENT}), TagName, {}));
}
TComPtr<IXMLDOMAttribute> TDomDocument::createAttribute(const UnicodeString& Name) {
  return Supports<IXMLDOMAttribute>(createNode(Variant(int32_t{NODE_ATTRIBUTE}), Name, {}));
}
TComPtr<IXMLDOMText> TDomDocument::createTextNode(const UnicodeString& Data) {
  // If put_text refuses the data, the empty node stays in the detached set until the tree goes.
  auto N = createNode(Variant(int32_t{NODE_TEXT}), {}, {});
  N->put_text(Data);
  return Supports<IXMLDOMText>(N);
}
TComPtr<IXMLDOMComment> TDomDocument::createComment(const UnicodeString& Data) {
  auto N = createNode(Variant(int32_t{NODE_COMMENT}), {}, {});
  N->put_text(Data);
  return Supports<IXMLDOMComment>(N);
}
TComPtr<IXMLDOMCDATASection> TDomDocument::createCDATASection(const UnicodeString& Data) {
  auto N = createNode(Variant(int32_t{NODE_CDATA_SECTION}), {}, {});
  N->put_text(Data);
  return Supports<IXMLDOMCDATASection>(N);
}
TComPtr<IXMLDOMProcessingInstruction> TDomDocument::createProcessingInstruction(const UnicodeString& Target,
                                                                                const UnicodeString& Data) {
  auto N = createNode(Variant(int32_t{NODE_PROCESSING_INSTRUCTION}), Target, {});
  N->put_text(Data);
  return Supports<IXMLDOMProcessingInstruction>(N);
}

TComPtr<IXMLDOMNode> TDomDocument::importNode(IXMLDOMNode* Node, bool Deep) {
  // The source may belong to any document of this component, this one included; the copy goes into
  // this document's current tree.
  TDomNodeBase& Source = ImplOf(Node);
  const DOMNodeType Kind = Source.nodeType();
  // Kinds that cannot be inserted cannot be imported.
  if (Kind == NODE_DOCUMENT || Kind == NODE_DOCUMENT_TYPE || Kind == NODE_INVALID || Kind == NODE_ENTITY ||
      Kind == NODE_NOTATION)
    Fail(E_FAIL, SBadInsertion);
  // A namespace declaration becomes a new attribute with the declaration's name and namespace URI.
  if (Source.NsDecl())
    return createNode(Variant(int32_t{NODE_ATTRIBUTE}), Source.nodeName(), Source.namespaceURI());
  if (Deep) CheckCopyDepth(Source.Node());
  // Mode 1 copies children too; mode 2 copies the node with its attributes and namespaces only.
  xmlNodePtr Copy = xmlDocCopyNode(Source.Node(), FTree->Doc, Deep ? 1 : 2);
  if (!Copy) Fail(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
  FTree->Detached.insert(Copy);
  return ProxyOf(*this, *FTree, Copy);
}

void TDomDocument::setProperty(const UnicodeString& Name, const Variant& Value) {
  // An unknown name fails with E_INVALIDARG. NormalizeAttributeValues, UseInlineSchema,
  // ServerHTTPRequest and ForcedResync are accepted when their value converts to a boolean, then
  // ignored.
  const std::u16string_view N = Name.view();
  // Flag converts the value to a boolean, so a value that does not convert throws before the field
  // changes.
  auto Flag = [&](bool& Field) { Field = Value.AsBoolean(); };
  // Only "XPath" is accepted, in any case, as the selection language.
  if (N == u"SelectionLanguage") {
    if (!SameText(Value.AsUnicodeString().view(), u"XPath"))
      Fail(E_INVALIDARG, Format(SBadPropertyValue, {Name}));
  } else if (N == u"SelectionNamespaces") {
    // The text is parsed before anything is stored, so refused text leaves the old prefixes and
    // text in place.
    FSelectionNamespaces = ParseSelectionNamespaces(Utf8(Value.AsUnicodeString()));
    FSelectionNamespacesText = Value.AsUnicodeString();
  } else if (N == u"ProhibitDTD") Flag(FProhibitDTD);
  else if (N == u"AllowDocumentFunction") Flag(FAllowDocumentFunction);
  else if (N == u"AllowXsltScript") Flag(FAllowXsltScript);
  else if (N == u"ResolveExternals") Flag(FResolveExternals);
  else if (N == u"ValidateOnParse") Flag(FValidateOnParse);
  else if (N == u"NewParser") Flag(FNewParser);
  else if (N == u"MaxElementDepth") FMaxElementDepth = Value.AsInt32();
  else if (N == u"MaxXMLSize") FMaxXMLSize = Value.AsInt32();
  else if (N == u"NormalizeAttributeValues" || N == u"UseInlineSchema" || N == u"ServerHTTPRequest" ||
           N == u"ForcedResync")
    (void)Value.AsBoolean();
  else Fail(E_INVALIDARG, SUnknownProperty);
}

Variant TDomDocument::getProperty(const UnicodeString& Name) {
  const std::u16string_view N = Name.view();
  // The selection language is always reported as "XPath".
  if (N == u"SelectionLanguage") return UnicodeString(u"XPath");
  if (N == u"SelectionNamespaces") return FSelectionNamespacesText;
  if (N == u"ProhibitDTD") return FProhibitDTD;
  if (N == u"AllowDocumentFunction") return FAllowDocumentFunction;
  if (N == u"AllowXsltScript") return FAllowXsltScript;
  if (N == u"ResolveExternals") return FResolveExternals;
  if (N == u"ValidateOnParse") return FValidateOnParse;
  if (N == u"NewParser") return FNewParser;
  if (N == u"MaxElementDepth") return FMaxElementDepth;
  if (N == u"MaxXMLSize") return FMaxXMLSize;
  Fail(E_INVALIDARG, SUnknownProperty);
}

}  // namespace Vesk::MsXml::Impl

namespace Vesk::MsXml {

// Each call makes a new document with its own empty tree.
TComPtr<IXMLDOMDocument3> NewDomDocument() { return MakeInterfaced<Impl::TDomDocument, IXMLDOMDocument3>(); }

}  // namespace Vesk::MsXml
