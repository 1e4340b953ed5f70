// One row per member of the XML document layer's interfaces. The rows call the member through the
// vtable: the DOM and the writer raise EOleSysError for a failing call (what a dual interface's failing
// HRESULT becomes), the SAX reader answers its HRESULTs, which the rows deliver as they are.
//
// Decisions beyond the member lists:
// - a receiver or interface argument is queried for the interface its row declares; a value without it
//   is the receiver error, or an unreadable argument, never a call through the wrong interface;
// - texts ("WideString") and switches are read only when their getter answers exactly sOk, an
//   "OleVariant" only when its box also converts to a variant; a function then answers
//   eInvalidParameter, a procedure raises the invalid-parameter error;
// - variant results are boxed with empty variants boxed too, so an empty value is a value.
#include "CodeUnits/uclsMSXMLWrappers.h"

#include <array>
#include <type_traits>

#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "TypeLibs/utlbMsXml.h"

namespace Vesk {
namespace MSXMLWrappers {
namespace {

using namespace Bindings;
using MsXml::ISAXContentHandler;
using MsXml::ISAXDTDHandler;
using MsXml::ISAXEntityResolver;
using MsXml::ISAXErrorHandler;

// The unit name keys the name record in Names and is handed to the reader in
// RegisterMSXMLWrappers, so both read the same record.
constexpr const char16_t* cUnitName = u"uclsMSXMLWrappers";
// The 21 blocks in cBlocks hold 113 rows: 26 for nodes, 33 for the other node kinds and the node
// list, 22 for documents, 9 for the writer, 1 for the handler, 9 for the reader, 3 for the later
// documents and 10 for the five creators.
constexpr int32_t cRegistrationCount = 113;

// ---- the interfaces as the catalogue knows them ----------------------------------------------------------

const TInterfaceTypeInfo cIDispatchInfo{u"IDispatch", IDispatch::IID, &IInterfaceTypeInfo};
// Each entry names an interface and the info object of its parent. An entry's info refers to its
// parent's object, so a parent must be listed before its children, as IXMLDOMDocument is before
// IXMLDOMDocument2 and IXMLDOMText before IXMLDOMCDATASection. The list is expanded twice, once
// for the info objects and once for the InterfaceTypeInfoOf specializations, so an interface added
// here gets both.
#define VESK_XML_INTERFACES(X)                                                                            \
  X(IXMLDOMNode, cIDispatchInfo)                                                                          \
  X(IXMLDOMNodeList, cIDispatchInfo)                                                                      \
  X(IXMLDOMNamedNodeMap, cIDispatchInfo)                                                                  \
  X(IXMLDOMDocument, cIXMLDOMNodeInfo)                                                                    \
  X(IXMLDOMDocument2, cIXMLDOMDocumentInfo)                                                               \
  X(IXMLDOMDocument3, cIXMLDOMDocument2Info)                                                              \
  X(IXMLDOMDocumentType, cIXMLDOMNodeInfo)                                                                \
  X(IXMLDOMElement, cIXMLDOMNodeInfo)                                                                     \
  X(IXMLDOMAttribute, cIXMLDOMNodeInfo)                                                                   \
  X(IXMLDOMDocumentFragment, cIXMLDOMNodeInfo)                                                            \
  X(IXMLDOMCharacterData, cIXMLDOMNodeInfo)                                                               \
  X(IXMLDOMText, cIXMLDOMCharacterDataInfo)                                                               \
  X(IXMLDOMComment, cIXMLDOMCharacterDataInfo)                                                            \
  X(IXMLDOMCDATASection, cIXMLDOMTextInfo)                                                                \
  X(IXMLDOMProcessingInstruction, cIXMLDOMNodeInfo)                                                       \
  X(IXMLDOMEntityReference, cIXMLDOMNodeInfo)                                                             \
  X(IXMLDOMNotation, cIXMLDOMNodeInfo)                                                                    \
  X(IXMLDOMEntity, cIXMLDOMNodeInfo)                                                                      \
  X(IMXWriter, cIDispatchInfo)                                                                            \
  X(ISAXXMLReader, IInterfaceTypeInfo)                                                                    \
  X(ISAXContentHandler, IInterfaceTypeInfo)
// For IXMLDOMText this defines cIXMLDOMTextInfo with the catalogue name u"IXMLDOMText", that
// interface's IID and a pointer to cIXMLDOMCharacterDataInfo.
#define VESK_XML_INFO(Name, Parent) const TInterfaceTypeInfo c##Name##Info{u## #Name, Name::IID, &Parent};
VESK_XML_INTERFACES(VESK_XML_INFO)
#undef VESK_XML_INFO

}  // namespace
}  // namespace MSXMLWrappers

// The specializations sit outside the unnamed namespace because an explicit specialization of
// Bindings::InterfaceTypeInfoOf must be declared in a namespace that encloses the template. Each
// returns the address of its matching info object, which is reachable here since it is the same
// file.
#define VESK_XML_INFO_OF(Name, Parent)                                            \
  template <>                                                                     \
  PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<MsXml::Name>() noexcept {        \
    return &MSXMLWrappers::c##Name##Info;                                         \
  }
VESK_XML_INTERFACES(VESK_XML_INFO_OF)
#undef VESK_XML_INFO_OF

namespace MSXMLWrappers {
namespace {

// ---- calling a member ----------------------------------------------------------------------------------

// How a member's C++ parameter is read from the script.
template <class A>
struct TArgOf {
  using Type = A;
  // By default the script value arrives already as the member's C++ parameter type and is passed
  // on as it is.
  static A Pass(A V) { return V; }
};
template <>
struct TArgOf<const UnicodeString&> {
  using Type = TExact<UnicodeString>;
  // A const UnicodeString& parameter is read through TExact. Pass hands the member a reference to
  // the wrapper's own string, which lives in Invoke's parameter until the call returns.
  static const UnicodeString& Pass(const Type& V) { return V.Value; }
};
template <>
struct TArgOf<const Variant&> {
  using Type = TOleArgument;
  // Variant parameters come in as TOleArgument, and the member receives a reference to the variant
  // it holds.
  static const Variant& Pass(const Type& V) { return V.Value; }
};
template <class X>
struct TArgOf<X*> {
  using Type = TComPtr<X>;
  // An interface pointer parameter is taken as TComPtr<X>. Get passes the raw pointer, which the
  // argument keeps holding for the whole member call.
  static X* Pass(const Type& V) { return V.Get(); }
};

// What a member's C++ result becomes for the script.
template <class R>
auto Deliver(R&& V) {
  using T = std::remove_cvref_t<R>;
  // The branches test the decayed result type, so const or reference results take the same branch
  // as plain ones.
  if constexpr (std::is_same_v<T, Variant>) {
    TBoxedValue Box;
    // A Variant result leaves as a TBoxedValue, so the script never receives the raw Variant.
    VariantToBoxedValue(V, Box, true);
    return Box;
  } else if constexpr (std::is_same_v<T, DOMNodeType>) {
    // A DOMNodeType result leaves as its unsigned number, so a node-type result reads as an
    // integer in the script.
    return static_cast<uint32_t>(V);
  } else {
    // Any other result is returned as a fresh value of its decayed type, so a member that returns
    // a reference still delivers a value.
    return T(std::forward<R>(V));
  }
}

// Only the specialization below is defined. A member whose pointer type does not match it, such as
// a const or noexcept member function, stops the build at its Call.
template <class I, class M, M F>
struct TCallOf;
// C is the class that declares F and may be a base of I, so a row on a derived interface can name
// a member its base declares. The receiver is still read as I.
template <class I, class C, class R, class... A, R (C::*F)(A...)>
struct TCallOf<I, R (C::*)(A...), F> {
  // The script parameters are rebuilt from F's own parameters through TArgOf, so each row's
  // parameters follow the C++ signature position by position.
  static auto Invoke(TComPtr<I> Self, typename TArgOf<A>::Type... Args) {
    // A void member returns nothing; any other result goes through Deliver.
    if constexpr (std::is_void_v<R>)
      (Self.Get()->*F)(TArgOf<A>::Pass(Args)...);
    else
      return Deliver((Self.Get()->*F)(TArgOf<A>::Pass(Args)...));
  }
};
// The row function of member F called on a receiver of interface I.
template <class I, auto F>
inline constexpr auto Call = &TCallOf<I, decltype(F), F>::Invoke;

// Wide names a parameter whose script type is WideString, read as a unicode-string box; rows use
// it for each text parameter, such as getAttribute's name.
template <TRowName N>
inline constexpr TParamSpec Wide = Arg<N, u"WideString", bxUnicodeString>;
// WordBool does the same for a switch parameter, read as a boolean box; importNode's deep is the
// only parameter that uses it.
template <TRowName N>
inline constexpr TParamSpec WordBool = Arg<N, u"WordBool", bxBoolean>;
// WideValue and WordBoolValue give a property's value that script type, as for data, encoding,
// version and the document and writer switches.
template <TMemberSpec S>
inline constexpr TMemberSpec WideValue = ValueAs<S, u"WideString", bxUnicodeString>;
template <TMemberSpec S>
inline constexpr TMemberSpec WordBoolValue = ValueAs<S, u"WordBool", bxBoolean>;

// ---- IXMLDOMNode ---------------------------------------------------------------------------------------

using N = IXMLDOMNode;
using TNodeRows = TMembersOf<N>;
// The 26 rows of the base node interface. A property given only a getter is read-only; only
// nodeValue, text and nodeTypedValue also take a setter, the put_ member.
constinit const TClassMember cNode[] = {
    TNodeRows::Function<u"insertBefore", Call<N, &N::insertBefore>, u"newChild", u"refChild">(),
    TNodeRows::Function<u"replaceChild", Call<N, &N::replaceChild>, u"newChild", u"oldChild">(),
    TNodeRows::Function<u"removeChild", Call<N, &N::removeChild>, u"childNode">(),
    TNodeRows::Function<u"appendChild", Call<N, &N::appendChild>, u"newChild">(),
    TNodeRows::Function<u"hasChildNodes", Call<N, &N::hasChildNodes>>(),
    TNodeRows::Property<u"nodeType", Call<N, &N::nodeType>>(),
    TNodeRows::Property<u"nodeName", Call<N, &N::nodeName>>(),
    TNodeRows::Property<u"nodeValue", Call<N, &N::nodeValue>, Call<N, &N::put_nodeValue>>(),
    TNodeRows::Property<u"parentNode", Call<N, &N::parentNode>>(),
    TNodeRows::Property<u"childNodes", Call<N, &N::childNodes>>(),
    TNodeRows::Property<u"firstChild", Call<N, &N::firstChild>>(),
    TNodeRows::Property<u"lastChild", Call<N, &N::lastChild>>(),
    TNodeRows::Property<u"previousSibling", Call<N, &N::previousSibling>>(),
    TNodeRows::Property<u"nextSibling", Call<N, &N::nextSibling>>(),
    TNodeRows::Property<u"attributes", Call<N, &N::attributes>>(),
    TNodeRows::Property<u"ownerDocument", Call<N, &N::ownerDocument>>(),
    TNodeRows::Property<u"nodeTypeString", Call<N, &N::nodeTypeString>>(),
    TNodeRows::Property<u"text", Call<N, &N::text>, Call<N, &N::put_text>>(),
    TNodeRows::Property<u"specified", Call<N, &N::specified>>(),
    TNodeRows::Property<u"definition", Call<N, &N::definition>>(),
    TNodeRows::Property<u"nodeTypedValue", Call<N, &N::nodeTypedValue>, Call<N, &N::put_nodeTypedValue>>(),
    TNodeRows::Property<u"xml", Call<N, &N::xml>>(),
    TNodeRows::Property<u"parsed", Call<N, &N::parsed>>(),
    TNodeRows::Property<u"namespaceURI", Call<N, &N::namespaceURI>>(),
    TNodeRows::Property<u"prefix", Call<N, &N::prefix>>(),
    TNodeRows::Property<u"baseName", Call<N, &N::baseName>>(),
};

// ---- node kinds ----------------------------------------------------------------------------------------

using A = IXMLDOMAttribute;
// An attribute's value is readable and writable, while its name is read-only.
constinit const TClassMember cAttribute[] = {
    TMembersOf<A>::Property<u"name", Call<A, &A::name>>(),
    TMembersOf<A>::Property<u"value", Call<A, &A::value>, Call<A, &A::put_value>>(),
};

using E = IXMLDOMElement;
using TElementRows = TMembersOf<E>;
// The text parameters use Wide. setAttribute's value and the DOMAttribute parameters carry only a
// name, so they are read through TArgOf for their C++ type.
constinit const TClassMember cElement[] = {
    TElementRows::Function<u"getAttribute", Call<E, &E::getAttribute>, Wide<u"name">>(),
    TElementRows::Procedure<u"setAttribute", Call<E, &E::setAttribute>, Wide<u"name">, u"value">(),
    TElementRows::Procedure<u"removeAttribute", Call<E, &E::removeAttribute>, Wide<u"name">>(),
    TElementRows::Function<u"getAttributeNode", Call<E, &E::getAttributeNode>, Wide<u"name">>(),
    TElementRows::Function<u"setAttributeNode", Call<E, &E::setAttributeNode>, u"DOMAttribute">(),
    TElementRows::Function<u"removeAttributeNode", Call<E, &E::removeAttributeNode>, u"DOMAttribute">(),
    TElementRows::Function<u"getElementsByTagName", Call<E, &E::getElementsByTagName>, Wide<u"tagName">>(),
    TElementRows::Procedure<u"normalize", Call<E, &E::normalize>>(),
    TElementRows::Property<u"tagName", Call<E, &E::tagName>>(),
};

using D = IXMLDOMCharacterData;
using TDataRows = TMembersOf<D>;
// In insertData and replaceData, offset and count come before the text to match the member's
// parameter order, which Invoke follows position by position.
constinit const TClassMember cCharacterData[] = {
    TDataRows::Function<u"substringData", Call<D, &D::substringData>, u"offset", u"count">(),
    TDataRows::Procedure<u"appendData", Call<D, &D::appendData>, Wide<u"data">>(),
    TDataRows::Procedure<u"insertData", Call<D, &D::insertData>, u"offset", Wide<u"data">>(),
    TDataRows::Procedure<u"deleteData", Call<D, &D::deleteData>, u"offset", u"count">(),
    TDataRows::Procedure<u"replaceData", Call<D, &D::replaceData>, u"offset", u"count", Wide<u"data">>(),
    TDataRows::Property<WideValue<u"data">, Call<D, &D::data>, Call<D, &D::put_data>>(),
    TDataRows::Property<u"length", Call<D, &D::length>>(),
};

using T = IXMLDOMText;
// Text nodes add only splitText here, so this block takes a single position.
constinit const TClassMember cText[] = {
    TMembersOf<T>::Function<u"splitText", Call<T, &T::splitText>, u"offset">(),
};

using En = IXMLDOMEntity;
// The entity and notation rows are all read-only, and each property is backed by its getter alone.
constinit const TClassMember cEntity[] = {
    TMembersOf<En>::Property<u"publicId", Call<En, &En::publicId>>(),
    TMembersOf<En>::Property<u"systemId", Call<En, &En::systemId>>(),
    TMembersOf<En>::Property<u"notationName", Call<En, &En::notationName>>(),
};

using No = IXMLDOMNotation;
constinit const TClassMember cNotation[] = {
    TMembersOf<No>::Property<u"publicId", Call<No, &No::publicId>>(),
    TMembersOf<No>::Property<u"systemId", Call<No, &No::systemId>>(),
};

using DT_ = IXMLDOMDocumentType;
constinit const TClassMember cDocumentType[] = {
    TMembersOf<DT_>::Property<u"name", Call<DT_, &DT_::name>>(),
    TMembersOf<DT_>::Property<u"entities", Call<DT_, &DT_::entities>>(),
    TMembersOf<DT_>::Property<u"notations", Call<DT_, &DT_::notations>>(),
};

using L = IXMLDOMNodeList;
// item is the default property and is read-only because its setter slot is nullptr, so scripts can
// index the list but cannot assign into it.
constinit const TClassMember cNodeList[] = {
    TMembersOf<L>::Function<u"nextNode", Call<L, &L::nextNode>>(),
    TMembersOf<L>::Procedure<u"reset", Call<L, &L::reset>>(),
    TMembersOf<L>::Property<Default<u"item">, Call<L, &L::item>, nullptr, u"index">(),
    TMembersOf<L>::Property<u"length", Call<L, &L::length>>(),
};

using PI = IXMLDOMProcessingInstruction;
// target is read-only, while data reads and writes as WideString.
constinit const TClassMember cProcessingInstruction[] = {
    TMembersOf<PI>::Property<u"target", Call<PI, &PI::target>>(),
    TMembersOf<PI>::Property<WideValue<u"data">, Call<PI, &PI::data>, Call<PI, &PI::put_data>>(),
};

// ---- documents -----------------------------------------------------------------------------------------

using Doc = IXMLDOMDocument;
using TDocRows = TMembersOf<Doc>;
// The 22 document rows. documentElement is set through putref_documentElement, and the four load
// switches read and write as WordBool.
constinit const TClassMember cDocument[] = {
    TDocRows::Function<u"createElement", Call<Doc, &Doc::createElement>, Wide<u"tagName">>(),
    TDocRows::Function<u"createDocumentFragment", Call<Doc, &Doc::createDocumentFragment>>(),
    TDocRows::Function<u"createTextNode", Call<Doc, &Doc::createTextNode>, Wide<u"data">>(),
    TDocRows::Function<u"createComment", Call<Doc, &Doc::createComment>, Wide<u"data">>(),
    TDocRows::Function<u"createCDATASection", Call<Doc, &Doc::createCDATASection>, Wide<u"data">>(),
    TDocRows::Function<u"createProcessingInstruction", Call<Doc, &Doc::createProcessingInstruction>,
                       Wide<u"target">, Wide<u"data">>(),
    TDocRows::Function<u"createAttribute", Call<Doc, &Doc::createAttribute>, Wide<u"name">>(),
    TDocRows::Function<u"createEntityReference", Call<Doc, &Doc::createEntityReference>, Wide<u"name">>(),
    TDocRows::Function<u"getElementsByTagName", Call<Doc, &Doc::getElementsByTagName>, Wide<u"tagName">>(),
    TDocRows::Function<u"createNode", Call<Doc, &Doc::createNode>, u"type_", Wide<u"name">,
                       Wide<u"namespaceURI">>(),
    TDocRows::Function<u"nodeFromID", Call<Doc, &Doc::nodeFromID>, Wide<u"idString">>(),
    TDocRows::Function<u"load", Call<Doc, &Doc::load>, u"xmlSource">(),
    TDocRows::Procedure<u"abort", Call<Doc, &Doc::abort>>(),
    TDocRows::Function<u"loadXML", Call<Doc, &Doc::loadXML>, Wide<u"bstrXML">>(),
    TDocRows::Procedure<u"save", Call<Doc, &Doc::save>, u"destination">(),
    TDocRows::Property<u"documentElement", Call<Doc, &Doc::documentElement>, Call<Doc, &Doc::putref_documentElement>>(),
    TDocRows::Property<u"readyState", Call<Doc, &Doc::readyState>>(),
    TDocRows::Property<u"url", Call<Doc, &Doc::url>>(),
    TDocRows::Property<WordBoolValue<u"async">, Call<Doc, &Doc::async>, Call<Doc, &Doc::put_async>>(),
    TDocRows::Property<WordBoolValue<u"validateOnParse">, Call<Doc, &Doc::validateOnParse>,
                       Call<Doc, &Doc::put_validateOnParse>>(),
    TDocRows::Property<WordBoolValue<u"resolveExternals">, Call<Doc, &Doc::resolveExternals>,
                       Call<Doc, &Doc::put_resolveExternals>>(),
    TDocRows::Property<WordBoolValue<u"preserveWhiteSpace">, Call<Doc, &Doc::preserveWhiteSpace>,
                       Call<Doc, &Doc::put_preserveWhiteSpace>>(),
};

using Doc2 = IXMLDOMDocument2;
// setProperty's value carries only a name, so it is read through TArgOf for its C++ type;
// getProperty's result goes through Deliver.
constinit const TClassMember cDocument2[] = {
    TMembersOf<Doc2>::Procedure<u"setProperty", Call<Doc2, &Doc2::setProperty>, Wide<u"name">, u"value">(),
    TMembersOf<Doc2>::Function<u"getProperty", Call<Doc2, &Doc2::getProperty>, Wide<u"name">>(),
};

using Doc3 = IXMLDOMDocument3;
constinit const TClassMember cDocument3[] = {
    TMembersOf<Doc3>::Function<u"importNode", Call<Doc3, &Doc3::importNode>, u"node", WordBool<u"deep">>(),
};

// ---- the writer and the reader -------------------------------------------------------------------------

using W = IMXWriter;
using TWriterRows = TMembersOf<W>;
// output has a getter and a setter with no type marker, so its type follows the signature. The
// other seven properties besides flush are WideString or WordBool settings.
constinit const TClassMember cWriter[] = {
    TWriterRows::Procedure<u"flush", Call<W, &W::flush>>(),
    TWriterRows::Property<u"output", Call<W, &W::output>, Call<W, &W::put_output>>(),
    TWriterRows::Property<WideValue<u"encoding">, Call<W, &W::encoding>, Call<W, &W::put_encoding>>(),
    TWriterRows::Property<WordBoolValue<u"byteOrderMark">, Call<W, &W::byteOrderMark>, Call<W, &W::put_byteOrderMark>>(),
    TWriterRows::Property<WordBoolValue<u"indent">, Call<W, &W::indent>, Call<W, &W::put_indent>>(),
    TWriterRows::Property<WordBoolValue<u"standalone">, Call<W, &W::standalone>, Call<W, &W::put_standalone>>(),
    TWriterRows::Property<WordBoolValue<u"omitXMLDeclaration">, Call<W, &W::omitXMLDeclaration>,
                          Call<W, &W::put_omitXMLDeclaration>>(),
    TWriterRows::Property<WideValue<u"version">, Call<W, &W::version>, Call<W, &W::put_version>>(),
    TWriterRows::Property<WordBoolValue<u"disableOutputEscaping">, Call<W, &W::disableOutputEscaping>,
                          Call<W, &W::put_disableOutputEscaping>>(),
};

// The reference AddRef adds is the script's to account for: the row releases only its own.
int32_t HandlerAddRef(TComPtr<ISAXContentHandler> Self) { return Self->_AddRef(); }

// Named gives the row the script name _AddRef together with a second name of its own; the count
// HandlerAddRef answers reaches the script as an int32_t.
constinit const TClassMember cContentHandler[] = {
    TMembersOf<ISAXContentHandler>::Function<Named<u"_AddRef", u"ISAXContentHandlerAddRefFunction">,
                                             &HandlerAddRef>(),
};

using R = ISAXXMLReader;
// A handler slot's getter: the output is written whatever the HRESULT says.
template <class H, HRESULT (R::*Get)(TComPtr<H>&) noexcept>
int32_t GetHandler(TComPtr<R> Self, TResultCache& Handler) {
  // The reader rows are written by hand because its members are declared noexcept, a form TCallOf
  // has no specialization for, and because their HRESULT is the row's result. Got is
  // default-constructed, so that value is what gets stored if the getter leaves it untouched.
  TComPtr<H> Got;
  const HRESULT Result = (Self.Get()->*Get)(Got);
  // Every handler kind is widened to IInterface and stored in the bxInterface out-parameter the
  // row declares, so one store serves all four getters.
  StoreResult<bxInterface>(Handler, TComPtr<IInterface>(Got.Get()));
  // The HRESULT becomes the function's integer result. A failing getter thus gives the script its
  // failure code while Handler has already been written.
  return Result;
}
template <class H, HRESULT (R::*Put)(H*) noexcept>
int32_t PutHandler(TComPtr<R> Self, TComPtr<H> Handler) {
  // The handler arrives already queried for H, and its raw pointer is placed in the reader's slot;
  // the HRESULT is the result.
  return (Self.Get()->*Put)(Handler.Get());
}
// The variant inside Input goes to parse, and parse's HRESULT is the result.
int32_t Parse(TComPtr<R> Self, TOleArgument Input) { return Self->parse(Input.Value); }

using TReaderRows = TMembersOf<R>;
// Each getter's out-parameter is declared with Arg as an interface box named after its handler
// type, which is where GetHandler writes. The setters take the handler with only a name.
constinit const TClassMember cReader[] = {
    TReaderRows::Function<u"getEntityResolver", &GetHandler<ISAXEntityResolver, &R::getEntityResolver>,
                          Arg<u"ppResolver", u"ISAXEntityResolver", bxInterface>>(),
    TReaderRows::Function<u"putEntityResolver", &PutHandler<ISAXEntityResolver, &R::putEntityResolver>,
                          u"pResolver">(),
    TReaderRows::Function<u"getContentHandler", &GetHandler<ISAXContentHandler, &R::getContentHandler>,
                          Arg<u"ppHandler", u"ISAXContentHandler", bxInterface>>(),
    TReaderRows::Function<u"putContentHandler", &PutHandler<ISAXContentHandler, &R::putContentHandler>,
                          u"pHandler">(),
    TReaderRows::Function<u"getDTDHandler", &GetHandler<ISAXDTDHandler, &R::getDTDHandler>,
                          Arg<u"ppHandler", u"ISAXDTDHandler", bxInterface>>(),
    TReaderRows::Function<u"putDTDHandler", &PutHandler<ISAXDTDHandler, &R::putDTDHandler>, u"pHandler">(),
    TReaderRows::Function<u"getErrorHandler", &GetHandler<ISAXErrorHandler, &R::getErrorHandler>,
                          Arg<u"ppHandler", u"ISAXErrorHandler", bxInterface>>(),
    TReaderRows::Function<u"putErrorHandler", &PutHandler<ISAXErrorHandler, &R::putErrorHandler>,
                          u"pHandler">(),
    TReaderRows::Function<u"parse", &Parse, u"varInput">(),
};

// ---- the creators --------------------------------------------------------------------------------------

// The class receiver serves the check only: each creator makes its own class.
template <class Co>
TComPtr<typename Co::TDefaultInterface> Create(TClassOf<Co>) {
  return Co::Create();
}
template <class Co>
TComPtr<typename Co::TDefaultInterface> CreateRemote(TClassOf<Co>, TExact<UnicodeString> MachineName) {
  // The machine name is read as an exact UnicodeString, and its value goes to the co-class's
  // CreateRemote.
  return Co::CreateRemote(MachineName.Value);
}
// This table is instantiated in cBlocks once for each of the five co-classes, so each co-class
// takes two positions: Create, then CreateRemote.
template <class Co>
constinit const TClassMember cCreators[] = {
    TMembersOf<Co>::template ClassFunction<u"Create", &Create<Co>>(),
    TMembersOf<Co>::template ClassFunction<u"CreateRemote", &CreateRemote<Co>, u"MachineName">(),
};

// ---- the registration order ----------------------------------------------------------------------------

constexpr TClassBlock cBlocks[] = {
    Bound<cNode>(TypeOf<IXMLDOMNode>),
    Bound<cAttribute>(TypeOf<IXMLDOMAttribute>),
    Bound<cElement>(TypeOf<IXMLDOMElement>),
    Bound<cCharacterData>(TypeOf<IXMLDOMCharacterData>),
    Bound<cText>(TypeOf<IXMLDOMText>),
    Bound<cEntity>(TypeOf<IXMLDOMEntity>),
    Bound<cNotation>(TypeOf<IXMLDOMNotation>),
    Bound<cDocumentType>(TypeOf<IXMLDOMDocumentType>),
    Bound<cNodeList>(TypeOf<IXMLDOMNodeList>),
    Bound<cProcessingInstruction>(TypeOf<IXMLDOMProcessingInstruction>),
    Bound<cDocument>(TypeOf<IXMLDOMDocument>),
    Bound<cWriter>(TypeOf<IMXWriter>),
    Bound<cContentHandler>(TypeOf<ISAXContentHandler>),
    Bound<cReader>(TypeOf<ISAXXMLReader>),
    Bound<cDocument2>(TypeOf<IXMLDOMDocument2>),
    Bound<cDocument3>(TypeOf<IXMLDOMDocument3>),
    Bound<cCreators<CoMXXMLWriter>>(TypeOf<CoMXXMLWriter>),
    Bound<cCreators<CoMXXMLWriter60>>(TypeOf<CoMXXMLWriter60>),
    Bound<cCreators<CoSAXXMLReader60>>(TypeOf<CoSAXXMLReader60>),
    Bound<cCreators<CoDOMDocument60>>(TypeOf<CoDOMDocument60>),
    Bound<cCreators<CoFreeThreadedDOMDocument60>>(TypeOf<CoFreeThreadedDOMDocument60>),
};
// The check compares only the total against 113, so rows moved between blocks still compile.
static_assert(PositionCount(cBlocks) == cRegistrationCount, "the member tables do not match the name record");

// Names builds the record from the same cBlocks array, so the names follow block order rather than
// declaration order. IXMLDOMDocument2 and IXMLDOMDocument3 therefore come after the reader.
const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

}  // namespace
}  // namespace MSXMLWrappers

// Info gets the names built from cBlocks, which the reader later hands out in the same order.
void InitMSXMLRegNames(TRegInfo& Info) { Info.RecNames = MSXMLWrappers::Names(); }

// R here is the identifier register; the reader alias R lives in the unnamed namespace of
// MSXMLWrappers and is not in scope here.
void RegisterMSXMLWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  // Reader is keyed with the same unit name as the record, and Done follows once all 21 blocks
  // have taken their names.
  TRegNameReader Reader(Info, MSXMLWrappers::cUnitName);
  Bindings::RegisterBlocks(R, STR, Reader, MSXMLWrappers::cBlocks);
  Reader.Done();
}

}  // namespace Vesk
