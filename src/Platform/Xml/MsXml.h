// The XML document layer: DOM documents and nodes, XPath selection, XSL templates and processors, the
// XML writer and a SAX reader, shaped as the MSXML 6 interfaces that scripts and the XML document module
// use, implemented over libxml2 and libxslt (which no header shows).
//
// Calling convention: these are dual interfaces; a method that fails raises EOleSysError with the
// failing HRESULT and the component's error text (what a failing HRESULT of a dual interface becomes in
// the caller). Only ISAXXMLReader returns its HRESULTs.
//
// The DOM keeps the MSXML semantics the system relies on:
// - one proxy object per node: asking twice for the same node gives the same interface pointer;
// - a node that is not (or no longer) in the tree stays alive while it is referenced: every proxy holds
//   its document, and the document frees detached nodes only when it goes;
// - "text" is plain text both ways: writing "a & b" stores those five characters, never markup;
// - names as MSXML gives them: "#text", "#comment", "#cdata-section", "#document", ...
// - namespace declarations appear among an element's attributes (namespace URI
//   "http://www.w3.org/2000/xmlns/");
// - a loaded document's XML declaration is its first child, a processing instruction named "xml";
// - child lists and the lists of getElementsByTagName are live: they show the tree as it is when read;
// - offsets and lengths of character data count UTF-16 code units.
//
// Parsing is safe by default: no network, no DTD loading and no entity substitution unless the document
// is told to resolve externals ("ResolveExternals"), and never libxml2's huge-document mode. XSLT runs
// under security preferences that forbid writing files, creating directories and network access; reading
// other documents (the document() function) only when the style sheet's document allows it
// ("AllowDocumentFunction").
//
// Threads: a document and its nodes are used by one thread at a time; different documents are
// independent.
#pragma once

#include <cstdint>

#include "Platform/Core/ComObj.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Variants/Variants.h"

namespace Vesk::MsXml {

enum DOMNodeType : int32_t {
  NODE_INVALID,
  NODE_ELEMENT,
  NODE_ATTRIBUTE,
  NODE_TEXT,
  NODE_CDATA_SECTION,
  NODE_ENTITY_REFERENCE,
  NODE_ENTITY,
  NODE_PROCESSING_INSTRUCTION,
  NODE_COMMENT,
  NODE_DOCUMENT,
  NODE_DOCUMENT_TYPE,
  NODE_DOCUMENT_FRAGMENT,
  NODE_NOTATION
};

class IXMLDOMNodeList;
class IXMLDOMAttribute;
class IXMLDOMNamedNodeMap;
class IXMLDOMDocument;
class IXMLDOMParseError;

class IXMLDOMNode : public virtual IDispatch {
  VESK_INTERFACE(IXMLDOMNode, "{2933BF80-7B36-11D2-B20E-00C04F983E60}")
  virtual UnicodeString nodeName() = 0;
  // Null for elements, documents and the other kinds without a value.
  virtual Variant nodeValue() = 0;
  virtual void put_nodeValue(const Variant& Value) = 0;
  virtual DOMNodeType nodeType() = 0;
  virtual TComPtr<IXMLDOMNode> parentNode() = 0;
  // Live: the children as they are when the list is read.
  virtual TComPtr<IXMLDOMNodeList> childNodes() = 0;
  virtual TComPtr<IXMLDOMNode> firstChild() = 0;
  virtual TComPtr<IXMLDOMNode> lastChild() = 0;
  virtual TComPtr<IXMLDOMNode> previousSibling() = 0;
  virtual TComPtr<IXMLDOMNode> nextSibling() = 0;
  // Null for every kind but elements.
  virtual TComPtr<IXMLDOMNamedNodeMap> attributes() = 0;
  // RefChild is a node (NewChild goes before it) or empty (NewChild goes last). A node of another
  // document is refused (E_INVALIDARG): import it first.
  virtual TComPtr<IXMLDOMNode> insertBefore(IXMLDOMNode* NewChild, const Variant& RefChild) = 0;
  virtual TComPtr<IXMLDOMNode> removeChild(IXMLDOMNode* Child) = 0;
  virtual TComPtr<IXMLDOMNode> appendChild(IXMLDOMNode* NewChild) = 0;
  virtual bool hasChildNodes() = 0;
  virtual TComPtr<IXMLDOMDocument> ownerDocument() = 0;
  virtual TComPtr<IXMLDOMNode> cloneNode(bool Deep) = 0;
  virtual UnicodeString text() = 0;
  virtual void put_text(const UnicodeString& Text) = 0;
  virtual UnicodeString xml() = 0;
  // XPath over the document of this node, with the prefixes of the document's "SelectionNamespaces".
  virtual TComPtr<IXMLDOMNodeList> selectNodes(const UnicodeString& QueryString) = 0;
  // The first match in document order; null when nothing matches.
  virtual TComPtr<IXMLDOMNode> selectSingleNode(const UnicodeString& QueryString) = 0;
  virtual UnicodeString namespaceURI() = 0;
  virtual UnicodeString prefix() = 0;
  virtual UnicodeString baseName() = 0;
  // OldChild leaves the tree (and stays usable); NewChild takes its place. Returns OldChild.
  virtual TComPtr<IXMLDOMNode> replaceChild(IXMLDOMNode* NewChild, IXMLDOMNode* OldChild) = 0;
  // "element", "text", "processinginstruction", ...
  virtual UnicodeString nodeTypeString() = 0;
  virtual bool specified() = 0;
  // Without a schema there is no definition: null.
  virtual TComPtr<IXMLDOMNode> definition() = 0;
  // Without a schema the text of elements and attributes, else nodeValue.
  virtual Variant nodeTypedValue() = 0;
  virtual void put_nodeTypedValue(const Variant& Value) = 0;
  virtual bool parsed() = 0;
};

class IXMLDOMNodeList : public virtual IDispatch {
  VESK_INTERFACE(IXMLDOMNodeList, "{2933BF82-7B36-11D2-B20E-00C04F983E60}")
  // Null for an index outside 0 .. length - 1.
  virtual TComPtr<IXMLDOMNode> item(int32_t Index) = 0;
  virtual int32_t length() = 0;
  // The next node of the list's own cursor; null at the end.
  virtual TComPtr<IXMLDOMNode> nextNode() = 0;
  virtual void reset() = 0;
};

// The attributes of one element, live.
class IXMLDOMNamedNodeMap : public virtual IDispatch {
  VESK_INTERFACE(IXMLDOMNamedNodeMap, "{2933BF83-7B36-11D2-B20E-00C04F983E60}")
  virtual TComPtr<IXMLDOMNode> getNamedItem(const UnicodeString& Name) = 0;
  // Adds an attribute node, replacing one of the same qualified name; returns the replaced one (or
  // null). An attribute that belongs to another element is refused (E_INVALIDARG).
  virtual TComPtr<IXMLDOMNode> setNamedItem(IXMLDOMNode* NewItem) = 0;
  virtual TComPtr<IXMLDOMNode> removeNamedItem(const UnicodeString& Name) = 0;
  virtual TComPtr<IXMLDOMNode> item(int32_t Index) = 0;
  virtual int32_t length() = 0;
  virtual TComPtr<IXMLDOMNode> getQualifiedItem(const UnicodeString& BaseName,
                                                const UnicodeString& NamespaceURI) = 0;
  virtual TComPtr<IXMLDOMNode> nextNode() = 0;
  virtual void reset() = 0;
};

class IXMLDOMElement : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMElement, "{2933BF86-7B36-11D2-B20E-00C04F983E60}")
  virtual UnicodeString tagName() = 0;
  // Empty (VT_NULL) when the element has no such attribute.
  virtual Variant getAttribute(const UnicodeString& Name) = 0;
  virtual void setAttribute(const UnicodeString& Name, const Variant& Value) = 0;
  virtual void removeAttribute(const UnicodeString& Name) = 0;
  virtual TComPtr<IXMLDOMAttribute> getAttributeNode(const UnicodeString& Name) = 0;
  // Returns the attribute it replaced, or null.
  virtual TComPtr<IXMLDOMAttribute> setAttributeNode(IXMLDOMAttribute* Attribute) = 0;
  // An attribute of another element is refused (E_INVALIDARG).
  virtual TComPtr<IXMLDOMAttribute> removeAttributeNode(IXMLDOMAttribute* Attribute) = 0;
  // The elements below this one of that name ("*": all), in document order; live.
  virtual TComPtr<IXMLDOMNodeList> getElementsByTagName(const UnicodeString& TagName) = 0;
  // Joins adjacent text nodes below this element and drops empty ones.
  virtual void normalize() = 0;
};

class IXMLDOMAttribute : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMAttribute, "{2933BF85-7B36-11D2-B20E-00C04F983E60}")
  virtual UnicodeString name() = 0;
  virtual Variant value() = 0;
  virtual void put_value(const Variant& Value) = 0;
};

class IXMLDOMCharacterData : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMCharacterData, "{2933BF84-7B36-11D2-B20E-00C04F983E60}")
  virtual UnicodeString data() = 0;
  virtual void put_data(const UnicodeString& Data) = 0;
  virtual int32_t length() = 0;
  // Offsets and counts in UTF-16 code units. An offset outside 0 .. length or a negative count is
  // refused (E_INVALIDARG); a count past the end stops at the end.
  virtual UnicodeString substringData(int32_t Offset, int32_t Count) = 0;
  virtual void appendData(const UnicodeString& Data) = 0;
  virtual void insertData(int32_t Offset, const UnicodeString& Data) = 0;
  virtual void deleteData(int32_t Offset, int32_t Count) = 0;
  virtual void replaceData(int32_t Offset, int32_t Count, const UnicodeString& Data) = 0;
};

class IXMLDOMText : public virtual IXMLDOMCharacterData {
  VESK_INTERFACE(IXMLDOMText, "{2933BF87-7B36-11D2-B20E-00C04F983E60}")
  // This node keeps the text before Offset; a new node after it (in the tree when this one is) takes
  // the rest and is returned.
  virtual TComPtr<IXMLDOMText> splitText(int32_t Offset) = 0;
};

class IXMLDOMComment : public virtual IXMLDOMCharacterData {
  VESK_INTERFACE(IXMLDOMComment, "{2933BF88-7B36-11D2-B20E-00C04F983E60}")
};

class IXMLDOMCDATASection : public virtual IXMLDOMText {
  VESK_INTERFACE(IXMLDOMCDATASection, "{2933BF8A-7B36-11D2-B20E-00C04F983E60}")
};

class IXMLDOMProcessingInstruction : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMProcessingInstruction, "{2933BF89-7B36-11D2-B20E-00C04F983E60}")
  virtual UnicodeString target() = 0;
  virtual UnicodeString data() = 0;
  virtual void put_data(const UnicodeString& Data) = 0;
};

class IXMLDOMDocumentType : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMDocumentType, "{2933BF8B-7B36-11D2-B20E-00C04F983E60}")
  virtual UnicodeString name() = 0;
  // The declarations of the document type definition, read-only.
  virtual TComPtr<IXMLDOMNamedNodeMap> entities() = 0;
  virtual TComPtr<IXMLDOMNamedNodeMap> notations() = 0;
};

class IXMLDOMDocumentFragment : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMDocumentFragment, "{3EFAA413-272F-11D2-836F-0000F87A7782}")
};

class IXMLDOMEntityReference : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMEntityReference, "{2933BF8E-7B36-11D2-B20E-00C04F983E60}")
};

class IXMLDOMEntity : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMEntity, "{2933BF8D-7B36-11D2-B20E-00C04F983E60}")
  // Null when the declaration has none.
  virtual Variant publicId() = 0;
  virtual Variant systemId() = 0;
  // The notation of an unparsed entity, else empty.
  virtual UnicodeString notationName() = 0;
};

class IXMLDOMNotation : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMNotation, "{2933BF8C-7B36-11D2-B20E-00C04F983E60}")
  virtual Variant publicId() = 0;
  virtual Variant systemId() = 0;
};

// Why the last load failed; errorCode 0 after a successful one.
class IXMLDOMParseError : public virtual IDispatch {
  VESK_INTERFACE(IXMLDOMParseError, "{3EFAA426-272F-11D2-836F-0000F87A7782}")
  virtual HRESULT errorCode() = 0;
  virtual UnicodeString reason() = 0;
  virtual int32_t line() = 0;
  virtual int32_t linepos() = 0;
};

class IXMLDOMDocument : public virtual IXMLDOMNode {
  VESK_INTERFACE(IXMLDOMDocument, "{2933BF81-7B36-11D2-B20E-00C04F983E60}")
  virtual TComPtr<IXMLDOMElement> documentElement() = 0;
  virtual void putref_documentElement(IXMLDOMElement* Element) = 0;
  virtual TComPtr<IXMLDOMElement> createElement(const UnicodeString& TagName) = 0;
  virtual TComPtr<IXMLDOMText> createTextNode(const UnicodeString& Data) = 0;
  virtual TComPtr<IXMLDOMComment> createComment(const UnicodeString& Data) = 0;
  virtual TComPtr<IXMLDOMCDATASection> createCDATASection(const UnicodeString& Data) = 0;
  virtual TComPtr<IXMLDOMProcessingInstruction> createProcessingInstruction(const UnicodeString& Target,
                                                                            const UnicodeString& Data) = 0;
  virtual TComPtr<IXMLDOMAttribute> createAttribute(const UnicodeString& Name) = 0;
  // Type is a DOMNodeType (a number or its name as text); Name may carry a prefix.
  virtual TComPtr<IXMLDOMNode> createNode(const Variant& Type, const UnicodeString& Name,
                                          const UnicodeString& NamespaceURI) = 0;
  // Source: a file name, an ISequentialStream / IStream that delivers the bytes, or another document of
  // this component (its tree is copied). False when the
  // document could not be read or is not well-formed (parseError says why); the document is then empty.
  virtual bool load(const Variant& Source) = 0;
  virtual bool loadXML(const UnicodeString& Text) = 0;
  virtual TComPtr<IXMLDOMParseError> parseError() = 0;
  virtual bool async() = 0;
  virtual void put_async(bool Value) = 0;
  virtual bool validateOnParse() = 0;
  virtual void put_validateOnParse(bool Value) = 0;
  virtual bool resolveExternals() = 0;
  virtual void put_resolveExternals(bool Value) = 0;
  virtual bool preserveWhiteSpace() = 0;
  virtual void put_preserveWhiteSpace(bool Value) = 0;
  virtual TComPtr<IXMLDOMDocumentFragment> createDocumentFragment() = 0;
  virtual TComPtr<IXMLDOMEntityReference> createEntityReference(const UnicodeString& Name) = 0;
  virtual TComPtr<IXMLDOMNodeList> getElementsByTagName(const UnicodeString& TagName) = 0;
  // The element whose attribute of type ID (or xml:id) has that value; null when none has.
  virtual TComPtr<IXMLDOMNode> nodeFromID(const UnicodeString& IdString) = 0;
  // Loading is synchronous: nothing to abort.
  virtual void abort() = 0;
  // Destination: a file name (written whole or not at all), an ISequentialStream / IStream, or another
  // document of this component (which receives a copy). The text is that of xml, encoded as the
  // document's XML declaration says (UTF-8 without one).
  virtual void save(const Variant& Destination) = 0;
  // 4 (complete): loading is synchronous.
  virtual int32_t readyState() = 0;
  // The source of the last successful load from a file; empty otherwise.
  virtual UnicodeString url() = 0;
};

class IXMLDOMDocument2 : public virtual IXMLDOMDocument {
  VESK_INTERFACE(IXMLDOMDocument2, "{2933BF95-7B36-11D2-B20E-00C04F983E60}")
  // "SelectionLanguage" ("XPath"), "SelectionNamespaces" (blank-separated xmlns:prefix='uri'),
  // "ProhibitDTD", "AllowDocumentFunction", "AllowXsltScript", "ResolveExternals", "NewParser",
  // "ValidateOnParse", "MaxElementDepth", "MaxXMLSize", "NormalizeAttributeValues", "UseInlineSchema",
  // "ServerHTTPRequest", "ForcedResync"; any other name is E_INVALIDARG.
  virtual void setProperty(const UnicodeString& Name, const Variant& Value) = 0;
  virtual Variant getProperty(const UnicodeString& Name) = 0;
};

class IXMLDOMDocument3 : public virtual IXMLDOMDocument2 {
  VESK_INTERFACE(IXMLDOMDocument3, "{2933BF96-7B36-11D2-B20E-00C04F983E60}")
  // A copy of Node (of any document) that belongs to this one, not inserted anywhere.
  virtual TComPtr<IXMLDOMNode> importNode(IXMLDOMNode* Node, bool Deep) = 0;
};

class IXSLProcessor;

class IXSLTemplate : public virtual IDispatch {
  VESK_INTERFACE(IXSLTemplate, "{2933BF93-7B36-11D2-B20E-00C04F983E60}")
  // A document (or a node of one) holding the style sheet; a sheet that does not compile raises.
  virtual void putref_stylesheet(IXMLDOMNode* Stylesheet) = 0;
  virtual TComPtr<IXMLDOMNode> stylesheet() = 0;
  virtual TComPtr<IXSLProcessor> createProcessor() = 0;
};

class IXSLProcessor : public virtual IDispatch {
  VESK_INTERFACE(IXSLProcessor, "{2933BF92-7B36-11D2-B20E-00C04F983E60}")
  // The document (or a node of one) to transform.
  virtual void put_input(const Variant& Input) = 0;
  virtual Variant input() = 0;
  // Where the result goes: a DOM document (it receives the result tree), an IStream (the serialised
  // result), or empty (output then reads back the result as text).
  virtual void put_output(const Variant& Output) = 0;
  virtual Variant output() = 0;
  // True when the transformation completed; a sheet that fails at run time, or does what the security
  // preferences forbid, raises.
  virtual bool transform() = 0;
};

class ISAXAttributes : public virtual IInterface {
  VESK_INTERFACE(ISAXAttributes, "{F078ABE1-45D2-4832-91EA-4466CE2F25C9}")
  virtual int32_t getLength() = 0;
  virtual UnicodeString getURI(int32_t Index) = 0;
  virtual UnicodeString getLocalName(int32_t Index) = 0;
  virtual UnicodeString getQName(int32_t Index) = 0;
  virtual UnicodeString getValue(int32_t Index) = 0;
};

// The content events, in MSXML's order and with MSXML's arguments. A failing HRESULT stops the parse.
class ISAXContentHandler : public virtual IInterface {
  VESK_INTERFACE(ISAXContentHandler, "{1545CDFA-9E4E-4497-A8A4-2BF7D0112C44}")
  virtual HRESULT startDocument() noexcept = 0;
  virtual HRESULT endDocument() noexcept = 0;
  virtual HRESULT startPrefixMapping(const UnicodeString& Prefix, const UnicodeString& Uri) noexcept = 0;
  virtual HRESULT endPrefixMapping(const UnicodeString& Prefix) noexcept = 0;
  virtual HRESULT startElement(const UnicodeString& NamespaceUri, const UnicodeString& LocalName,
                               const UnicodeString& QName, ISAXAttributes* Attributes) noexcept = 0;
  virtual HRESULT endElement(const UnicodeString& NamespaceUri, const UnicodeString& LocalName,
                             const UnicodeString& QName) noexcept = 0;
  virtual HRESULT characters(const UnicodeString& Chars) noexcept = 0;
  virtual HRESULT ignorableWhitespace(const UnicodeString& Chars) noexcept = 0;
  virtual HRESULT processingInstruction(const UnicodeString& Target, const UnicodeString& Data) noexcept = 0;
  virtual HRESULT skippedEntity(const UnicodeString& Name) noexcept = 0;
  // Lexical events that MSXML sends to a handler that also takes them (the writer does).
  virtual HRESULT comment(const UnicodeString& Chars) noexcept = 0;
  virtual HRESULT startCDATA() noexcept = 0;
  virtual HRESULT endCDATA() noexcept = 0;
};

// The reader's other handler slots. The reader keeps what is put there and hands it back; it resolves no
// entity and reads no DTD, so it calls none of them.
class ISAXEntityResolver : public virtual IInterface {
  VESK_INTERFACE(ISAXEntityResolver, "{99BCA7BD-E8C4-4D5F-A0CF-6D907901FF07}")
};
class ISAXDTDHandler : public virtual IInterface {
  VESK_INTERFACE(ISAXDTDHandler, "{E15C1BAF-AFB3-4D60-8C36-19A8C45DEFED}")
};
class ISAXErrorHandler : public virtual IInterface {
  VESK_INTERFACE(ISAXErrorHandler, "{A60511C4-CCF5-479E-98A3-DC8DC545B7D0}")
};

class ISAXXMLReader : public virtual IInterface {
  VESK_INTERFACE(ISAXXMLReader, "{A4F96ED0-F829-476E-81C0-CDC7BD2A0802}")
  virtual HRESULT getEntityResolver(TComPtr<ISAXEntityResolver>& Resolver) noexcept = 0;
  virtual HRESULT putEntityResolver(ISAXEntityResolver* Resolver) noexcept = 0;
  virtual HRESULT putContentHandler(ISAXContentHandler* Handler) noexcept = 0;
  virtual HRESULT getContentHandler(TComPtr<ISAXContentHandler>& Handler) noexcept = 0;
  virtual HRESULT getDTDHandler(TComPtr<ISAXDTDHandler>& Handler) noexcept = 0;
  virtual HRESULT putDTDHandler(ISAXDTDHandler* Handler) noexcept = 0;
  virtual HRESULT getErrorHandler(TComPtr<ISAXErrorHandler>& Handler) noexcept = 0;
  virtual HRESULT putErrorHandler(ISAXErrorHandler* Handler) noexcept = 0;
  // Input: a DOM document or node (its tree is walked and reported), a stream or a text of XML (parsed
  // under the safe defaults, then reported). E_INVALIDARG for another kind; the handler's failure, or
  // XML_E_NOTWELLFORMED for input that is not well-formed.
  virtual HRESULT parse(const Variant& Input) noexcept = 0;
};

// Serialises the content events it receives. The text goes to output: an IStream (written encoded
// when the document ends) or, when none is set, a string that output reads back.
class IMXWriter : public virtual IDispatch {
  VESK_INTERFACE(IMXWriter, "{4D7FF4BA-1565-4EA8-94E1-6E724A46F98D}")
  virtual void put_output(const Variant& Destination) = 0;
  virtual Variant output() = 0;
  // Any encoding name iconv knows ("utf-8", "utf-16", "windows-1252", ...; E_INVALIDARG for another).
  // Characters the encoding lacks are written as character references. UTF-16 gets a byte-order mark
  // unless byteOrderMark is off; the other encodings get none.
  virtual void put_encoding(const UnicodeString& Encoding) = 0;
  virtual UnicodeString encoding() = 0;
  virtual void put_byteOrderMark(bool Value) = 0;
  virtual bool byteOrderMark() = 0;
  virtual void put_indent(bool Value) = 0;
  virtual bool indent() = 0;
  virtual void put_standalone(bool Value) = 0;
  virtual bool standalone() = 0;
  virtual void put_omitXMLDeclaration(bool Value) = 0;
  virtual bool omitXMLDeclaration() = 0;
  virtual void put_version(const UnicodeString& Version) = 0;
  virtual UnicodeString version() = 0;
  // Text goes out unescaped ("<" stays "<") while this is on.
  virtual void put_disableOutputEscaping(bool Value) = 0;
  virtual bool disableOutputEscaping() = 0;
  virtual void flush() = 0;
};

// Class ids, as the creators and the class registry know them.
inline constexpr TGUID CLASS_DOMDocument60 = TGUID::FromLiteral("{88D96A05-F192-11D4-A65F-0040963251E5}");
inline constexpr TGUID CLASS_FreeThreadedDOMDocument60 =
    TGUID::FromLiteral("{88D96A06-F192-11D4-A65F-0040963251E5}");
inline constexpr TGUID CLASS_XSLTemplate60 = TGUID::FromLiteral("{88D96A08-F192-11D4-A65F-0040963251E5}");
inline constexpr TGUID CLASS_SAXXMLReader60 = TGUID::FromLiteral("{88D96A0C-F192-11D4-A65F-0040963251E5}");
inline constexpr TGUID CLASS_MXXMLWriter = TGUID::FromLiteral("{FC220AD8-A72A-4EE8-926E-0B7AD152A020}");
inline constexpr TGUID CLASS_MXXMLWriter60 = TGUID::FromLiteral("{88D96A0F-F192-11D4-A65F-0040963251E5}");

// HRESULTs of the component: a document that is not well-formed, a bad XPath expression, a style sheet
// that does not compile or fails, a node that cannot go where it was put.
constexpr HRESULT XML_E_NOTWELLFORMED = static_cast<HRESULT>(0xC00CE501);
constexpr HRESULT XPATH_E_BADQUERY = static_cast<HRESULT>(0xC00CE50A);
constexpr HRESULT XSLT_E_FAILED = static_cast<HRESULT>(0x80004005);

// Registers the six classes (both documents, the template, the reader and both writers) with the
// class registry under their class ids and MSXML's programmatic ids. Idempotent.
void RegisterMsXmlClasses();

// A new document with MSXML 6's defaults (synchronous, no validation, externals not resolved, white
// space not preserved).
TComPtr<IXMLDOMDocument3> NewDomDocument();

}  // namespace Vesk::MsXml
