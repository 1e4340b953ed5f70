// The XML writer (a content handler that serialises what it receives), the SAX reader that reports a
// DOM tree or parsed input to a content handler, and the registration of the layer's classes.
#include <iconv.h>
#include <libxml/parser.h>

#include <cerrno>
#include <mutex>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Xml/MsXmlImpl.h"

namespace Vesk::MsXml::Impl {

namespace {

// Names taken case-insensitively as UTF-16 little-endian, the byte order EncodeText writes; any
// other UTF-16 spelling, "utf-16be" too, goes to iconv instead.
bool IsUtf16(const std::string& Name) {
  return SameText(std::string_view(Name), "utf-16") || SameText(std::string_view(Name), "unicode") ||
         SameText(std::string_view(Name), "utf-16le");
}
// Only the exact name "utf-8", in any case, takes the direct path; a spelling such as "utf8" goes
// through iconv.
bool IsUtf8(const std::string& Name) { return SameText(std::string_view(Name), "utf-8"); }

}  // namespace

// Takes one of three paths: UTF-8 directly (no byte order mark even when asked), UTF-16LE by
// splitting each unit into bytes, or iconv from UTF-16LE for every other name, which raises
// E_INVALIDARG with SUnsupportedEncoding when iconv cannot open it. For example, "é" into
// "us-ascii" stops iconv at U+00E9 and comes out as "&#233;".
std::string EncodeText(std::u16string_view Text, const std::string& Encoding, bool ByteOrderMark) {
  if (IsUtf8(Encoding)) return UnicodeToUTF8(Text);
  if (IsUtf16(Encoding)) {
    std::string R;
    // FF FE marks little-endian text, the order of the bytes below.
    if (ByteOrderMark) R = "\xFF\xFE";
    R.reserve(R.size() + Text.size() * 2);
    for (char16_t C : Text) {
      // Low byte first: U+20AC is written as AC 20.
      R.push_back(static_cast<char>(C & 0xFF));
      R.push_back(static_cast<char>(C >> 8));
    }
    return R;
  }
  iconv_t Cd = iconv_open(Encoding.c_str(), "UTF-16LE");
  if (Cd == reinterpret_cast<iconv_t>(-1)) Fail(E_INVALIDARG, Format(SUnsupportedEncoding, {U(Encoding)}));
  std::string R;
  std::string In;
  In.reserve(Text.size() * 2);
  for (char16_t C : Text) {
    In.push_back(static_cast<char>(C & 0xFF));
    In.push_back(static_cast<char>(C >> 8));
  }
  char* Src = In.data();
  size_t SrcLeft = In.size();
  char Buffer[4096];
  // Each pass converts into the 4096-byte buffer and keeps what was written, so output of any
  // length arrives in pieces.
  while (SrcLeft > 0) {
    char* Dst = Buffer;
    size_t DstLeft = sizeof Buffer;
    const size_t Done = iconv(Cd, &Src, &SrcLeft, &Dst, &DstLeft);
    R.append(Buffer, static_cast<size_t>(Dst - Buffer));
    // iconv returns (size_t)-1 only on an error; any other result means the whole input was
    // converted.
    if (Done != static_cast<size_t>(-1)) break;
    // E2BIG only means the buffer is full: the next pass starts with an empty buffer where this
    // one stopped.
    if (errno == E2BIG) continue;
    // EILSEQ (a character the encoding lacks) and EINVAL (an incomplete sequence) go on to the
    // reference below; any other error ends the loop with what was converted so far.
    if (errno != EILSEQ && errno != EINVAL) break;
    // The character at Src cannot be written: its reference instead (ASCII, which these encodings share).
    const auto Lo = static_cast<unsigned char>(Src[0]), Hi = static_cast<unsigned char>(Src[1]);
    uint32_t Code = Lo | (Hi << 8);
    size_t Skip = 2;
    // A high surrogate with a second unit still in the input is combined into one code point: D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 128512, written "&#128512;".
    if (Code >= 0xD800 && Code < 0xDC00 && SrcLeft >= 4) {
      const uint32_t Low = static_cast<unsigned char>(Src[2]) | (static_cast<unsigned char>(Src[3]) << 8);
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
      Skip = 4;
    }
    R += "&#" + std::to_string(Code) + ";";
    Src += Skip;
    SrcLeft -= Skip;
  }
  // The descriptor is opened and closed within the call, so no conversion state carries over
  // between calls.
  iconv_close(Cd);
  return R;
}

namespace {

// Replaces &, < and > everywhere and " only in attribute values, which the writer always quotes
// with "; apostrophes stay as they are.
void Escape(std::u16string& Out, std::u16string_view Text, bool InAttribute) {
  for (char16_t C : Text) switch (C) {
      case u'&': Out += u"&amp;"; break;
      case u'<': Out += u"&lt;"; break;
      case u'>': Out += u"&gt;"; break;
      case u'"':
        if (InAttribute) Out += u"&quot;";
        else Out += C;
        break;
      default: Out += C;
    }
}

// Builds the markup of the events it receives as UTF-16 in FText; a start tag is left open without
// its ">" so that an element with no content can end as "/>", and FLevels keeps one entry per open
// element for the indentation rules. With a stream as output, flush (which endDocument calls)
// encodes the text and writes it; without one, output() returns the text.
class TMXWriter final : public TXmlDispatchObject,
                        public virtual IMXWriter,
                        public virtual ISAXContentHandler {
  VESK_CLASS(TMXWriter, TXmlDispatchObject)

  void put_output(const Variant& Destination) override {
    TComPtr<ISequentialStream> Stream;
    if (!Destination.IsEmpty()) {
      // Only an interface can be a stream: anything else (a string too) is no output either.
      const VARTYPE Vt = VarType(Destination) & VT_TYPEMASK;
      if (Vt == VT_UNKNOWN || Vt == VT_DISPATCH) Stream = Supports<ISequentialStream>(Destination.AsInterface());
      if (!Stream) Fail(E_INVALIDARG, SOutputKind);
    }
    FStream = Stream;
    FOutput = Destination;
    FText.clear();
  }
  Variant output() override { return FStream ? FOutput : Variant(UnicodeString(FText)); }
  // The name is checked against iconv here so that flush does not fail on it later; UTF-8 and
  // UTF-16 need no check because EncodeText handles them itself. The name also goes into the
  // declaration as given.
  void put_encoding(const UnicodeString& Encoding) override {
    const std::string Name = Utf8(Encoding);
    if (!IsUtf8(Name) && !IsUtf16(Name)) {
      iconv_t Cd = iconv_open(Name.c_str(), "UTF-16LE");
      if (Cd == reinterpret_cast<iconv_t>(-1)) Fail(E_INVALIDARG, Format(SUnsupportedEncoding, {Encoding}));
      iconv_close(Cd);
    }
    FEncoding = Encoding;
  }
  UnicodeString encoding() override { return FEncoding; }
  void put_byteOrderMark(bool Value) override { FByteOrderMark = Value; }
  bool byteOrderMark() override { return FByteOrderMark; }
  void put_indent(bool Value) override { FIndent = Value; }
  bool indent() override { return FIndent; }
  void put_standalone(bool Value) override { FStandalone = Value; }
  bool standalone() override { return FStandalone; }
  void put_omitXMLDeclaration(bool Value) override { FOmitDeclaration = Value; }
  bool omitXMLDeclaration() override { return FOmitDeclaration; }
  void put_version(const UnicodeString& Version) override { FVersion = Version; }
  UnicodeString version() override { return FVersion; }
  void put_disableOutputEscaping(bool Value) override { FDisableEscaping = Value; }
  bool disableOutputEscaping() override { return FDisableEscaping; }
  // Without a stream it does nothing, so the text stays for output(). The byte order mark goes
  // only into the first write since startDocument, and Write is repeated until every byte is
  // taken, because a stream may take fewer bytes than offered.
  void flush() override {
    if (!FStream) return;
    const std::string Bytes = EncodeText(FText, Utf8(FEncoding), FByteOrderMark && !FWroteBytes);
    FText.clear();
    size_t Done = 0;
    while (Done < Bytes.size()) {
      uint32_t Wrote = 0;
      const HRESULT Hr =
          FStream->Write(Bytes.data() + Done, static_cast<uint32_t>(Bytes.size() - Done), &Wrote);
      if (Failed(Hr) || Wrote == 0) FailWrite(FStream.Get(), Hr);
      Done += Wrote;
    }
    FWroteBytes = true;
  }

  // Resets the state of any previous document. With the defaults the declaration is <?xml
  // version="1.0" encoding="UTF-16" standalone="no"?>.
  HRESULT startDocument() noexcept override {
    FText.clear();
    FWroteBytes = false;
    FDepth = 0;
    FOpenTag = false;
    FLevels.clear();
    if (FOmitDeclaration) return S_OK;
    FText += u"<?xml version=\"";
    FText += FVersion.view();
    FText += u"\" encoding=\"";
    FText += FEncoding.view();
    FText += FStandalone ? u"\" standalone=\"yes\"?>" : u"\" standalone=\"no\"?>";
    FAfterDeclaration = true;
    return S_OK;
  }
  // Completes a start tag still open, then flushes inside Guard, so a failed write comes back as
  // an HRESULT rather than an exception.
  HRESULT endDocument() noexcept override {
    CloseTag();
    if (FIndent && !FText.empty()) FText += u"\r\n";
    return Guard([&] { flush(); });
  }
  // Namespace declarations reach the writer as xmlns attributes in startElement (ReportNode lists
  // them there), so the mappings write nothing.
  HRESULT startPrefixMapping(const UnicodeString&, const UnicodeString&) noexcept override { return S_OK; }
  HRESULT endPrefixMapping(const UnicodeString&) noexcept override { return S_OK; }
  // Only QName is written; the parent's start tag is completed first and the parent is marked as
  // holding elements.
  HRESULT startElement(const UnicodeString&, const UnicodeString&, const UnicodeString& QName,
                       ISAXAttributes* Attributes) noexcept override {
    return Guard([&] {
      CloseTag();
      NewLine();
      if (!FLevels.empty()) FLevels.back().HasElements = true;
      FText += u'<';
      FText += QName.view();
      if (Attributes)
        for (int32_t I = 0, N = Attributes->getLength(); I < N; ++I) {
          FText += u' ';
          FText += Attributes->getQName(I).view();
          FText += u"=\"";
          Escape(FText, Attributes->getValue(I).view(), true);
          FText += u'"';
        }
      FOpenTag = true;
      FLevels.push_back({});
      ++FDepth;
    });
  }
  // FDepth drops and the level is popped before NewLine, so the closing tag lines up with its
  // start tag. With indent on, <a><b/></a> traces to "<a>\r\n\t<b/>\r\n</a>".
  HRESULT endElement(const UnicodeString&, const UnicodeString&,
                     const UnicodeString& QName) noexcept override {
    return Guard([&] {
      --FDepth;
      const TLevel Level = FLevels.empty() ? TLevel{} : FLevels.back();
      if (!FLevels.empty()) FLevels.pop_back();
      if (FOpenTag) {
        FText += u"/>";
        FOpenTag = false;
        return;
      }
      // A break before the closing tag only when the element held elements and no text.
      if (Level.HasElements && !Level.HasText) NewLine();
      FText += u"</";
      FText += QName.view();
      FText += u'>';
    });
  }
  // Marking the element as holding text turns indentation off inside it; text in a CDATA section
  // or with escaping disabled goes out unchanged.
  HRESULT characters(const UnicodeString& Chars) noexcept override {
    return Guard([&] {
      CloseTag();
      if (!FLevels.empty()) FLevels.back().HasText = true;
      if (FInCData || FDisableEscaping) FText += Chars.view();
      else Escape(FText, Chars.view(), false);
    });
  }
  // Written like any text, so it marks its element as holding text too.
  HRESULT ignorableWhitespace(const UnicodeString& Chars) noexcept override { return characters(Chars); }
  HRESULT processingInstruction(const UnicodeString& Target, const UnicodeString& Data) noexcept override {
    return Guard([&] {
      CloseTag();
      NewLine();
      FText += u"<?";
      FText += Target.view();
      if (!Data.IsEmpty()) {
        FText += u' ';
        FText += Data.view();
      }
      FText += u"?>";
    });
  }
  // Writes nothing: an entity reference that ReportNode reports this way is left out of the
  // output.
  HRESULT skippedEntity(const UnicodeString&) noexcept override { return S_OK; }
  // The comment text is written as it arrives, unescaped.
  HRESULT comment(const UnicodeString& Chars) noexcept override {
    return Guard([&] {
      CloseTag();
      NewLine();
      FText += u"<!--";
      FText += Chars.view();
      FText += u"-->";
    });
  }
  HRESULT startCDATA() noexcept override {
    return Guard([&] {
      CloseTag();
      if (!FLevels.empty()) FLevels.back().HasText = true;
      FText += u"<![CDATA[";
      FInCData = true;
    });
  }
  HRESULT endCDATA() noexcept override {
    FText += u"]]>";
    FInCData = false;
    return S_OK;
  }

 private:
  struct TLevel {
    bool HasElements = false;
    bool HasText = false;
  };
  // The handler methods are noexcept, so every exception becomes an HRESULT here: an EOleSysError
  // (as Fail raises) gives its own code, anything else E_FAIL.
  template <class F>
  HRESULT Guard(F&& Body) noexcept {
    try {
      Body();
      return S_OK;
    } catch (const EOleSysError& E) {
      return E.ErrorCode;
    } catch (...) {
      return E_FAIL;
    }
  }
  void CloseTag() {
    if (!FOpenTag) return;
    FText += u'>';
    FOpenTag = false;
  }
  // Mixed content keeps its text as it is: no line break goes into an element that holds text.
  void NewLine() {
    if (!FIndent) return;
    if (!FLevels.empty() && FLevels.back().HasText) return;
    if (FDepth == 0 && !FAfterDeclaration && FText.empty()) return;
    FText += u"\r\n";
    FText.append(static_cast<size_t>(FDepth), u'\t');
  }

  // The value given to put_output, returned by output() while a stream is set.
  Variant FOutput;
  TComPtr<ISequentialStream> FStream;
  UnicodeString FEncoding = u"UTF-16";
  UnicodeString FVersion = u"1.0";
  bool FByteOrderMark = true;
  bool FIndent = false;
  bool FStandalone = false;
  bool FOmitDeclaration = false;
  // Set once a declaration was written, so that the first element goes on a line of its own below
  // it.
  bool FAfterDeclaration = false;
  bool FOpenTag = false;
  bool FInCData = false;
  bool FDisableEscaping = false;
  // Keeps the byte order mark to the first flush of a document.
  bool FWroteBytes = false;
  int32_t FDepth = 0;
  std::vector<TLevel> FLevels;
  std::u16string FText;
};

// The attributes of one element as the reader reports them: namespace declarations first, as the
// DOM shows them.
class TSAXAttributes final : public TNoRefCountObject, public virtual ISAXAttributes {
  // Not reference counted: ReportNode makes it on the stack, and it lives only for the one
  // startElement call it is passed to.
  VESK_CLASS(TSAXAttributes, TNoRefCountObject)
  struct TItem {
    UnicodeString Uri, Local, QName, Value;
  };
  std::vector<TItem> Items;
  int32_t getLength() override { return static_cast<int32_t>(Items.size()); }
  UnicodeString getURI(int32_t I) override { return At(I).Uri; }
  UnicodeString getLocalName(int32_t I) override { return At(I).Local; }
  UnicodeString getQName(int32_t I) override { return At(I).QName; }
  UnicodeString getValue(int32_t I) override { return At(I).Value; }

 private:
  const TItem& At(int32_t I) {
    // An index outside the list raises E_INVALIDARG rather than reading past it.
    if (I < 0 || static_cast<size_t>(I) >= Items.size()) Fail(E_INVALIDARG, OleErrorMessage(E_INVALIDARG));
    return Items[static_cast<size_t>(I)];
  }
};

// "p:name" for a namespace with a prefix; no namespace or a default namespace gives the bare name.
UnicodeString NameWithPrefix(const xmlChar* Name, xmlNsPtr Ns) {
  if (Ns && Ns->prefix)
    return U(std::string(reinterpret_cast<const char*>(Ns->prefix)) + ":" +
             reinterpret_cast<const char*>(Name));
  return FromXml(Name);
}

// Walks the tree recursively in document order and stops at the first failed HRESULT, returning
// it. Node types with no case report nothing.
HRESULT ReportNode(xmlNodePtr N, ISAXContentHandler& H) {
  HRESULT Hr = S_OK;
  switch (N->type) {
    case XML_ELEMENT_NODE: {
      TSAXAttributes Attributes;
      for (xmlNsPtr Ns = N->nsDef; Ns; Ns = Ns->next) {
        UnicodeString Prefix = FromXml(Ns->prefix);
        if (Failed(Hr = H.startPrefixMapping(Prefix, FromXml(Ns->href)))) return Hr;
        // A declaration becomes an attribute in the xmlns namespace: xmlns:p="urn:x" gives local
        // name "p" and QName "xmlns:p", the default one "xmlns" for both.
        Attributes.Items.push_back(
            {u"http://www.w3.org/2000/xmlns/", Prefix.IsEmpty() ? UnicodeString(u"xmlns") : Prefix,
             Prefix.IsEmpty() ? UnicodeString(u"xmlns") : u"xmlns:" + Prefix, FromXml(Ns->href)});
      }
      for (xmlAttrPtr A = N->properties; A; A = A->next)
        Attributes.Items.push_back({A->ns ? FromXml(A->ns->href) : UnicodeString(), FromXml(A->name),
                                    NameWithPrefix(A->name, A->ns),
                                    ContentOf(reinterpret_cast<xmlNodePtr>(A))});
      const UnicodeString Uri = N->ns ? FromXml(N->ns->href) : UnicodeString();
      const UnicodeString Local = FromXml(N->name), QName = NameWithPrefix(N->name, N->ns);
      if (Failed(Hr = H.startElement(Uri, Local, QName, &Attributes))) return Hr;
      for (xmlNodePtr C = N->children; C; C = C->next)
        if (Failed(Hr = ReportNode(C, H))) return Hr;
      if (Failed(Hr = H.endElement(Uri, Local, QName))) return Hr;
      // The mappings end after the element, in the order they were declared.
      for (xmlNsPtr Ns = N->nsDef; Ns; Ns = Ns->next)
        if (Failed(Hr = H.endPrefixMapping(FromXml(Ns->prefix)))) return Hr;
      return S_OK;
    }
    case XML_TEXT_NODE: return H.characters(FromXml(N->content));
    case XML_CDATA_SECTION_NODE:
      if (Failed(Hr = H.startCDATA()) || Failed(Hr = H.characters(FromXml(N->content)))) return Hr;
      return H.endCDATA();
    case XML_COMMENT_NODE: return H.comment(FromXml(N->content));
    // The document's XML declaration is the handler's to write, not a processing instruction.
    case XML_PI_NODE:
      // Only a processing instruction named "xml" directly under the document is taken as its
      // declaration.
      if (N->parent && N->parent->type == XML_DOCUMENT_NODE && xmlStrEqual(N->name, BAD_CAST "xml")) return S_OK;
      return H.processingInstruction(FromXml(N->name), FromXml(N->content));
    case XML_ENTITY_REF_NODE: return H.skippedEntity(FromXml(N->name));
    // A document or fragment reports its children with no element of its own around them.
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      for (xmlNodePtr C = N->children; C; C = C->next)
        if (Failed(Hr = ReportNode(C, H))) return Hr;
      return S_OK;
    default: return S_OK;  // document type and declarations: the writer has no use for them
  }
}

class TSAXXMLReader final : public TInterfacedObject, public virtual ISAXXMLReader {
  VESK_CLASS(TSAXXMLReader, TInterfacedObject)
  HRESULT putContentHandler(ISAXContentHandler* Handler) noexcept override {
    FHandler = Handler;
    return S_OK;
  }
  HRESULT getContentHandler(TComPtr<ISAXContentHandler>& Handler) noexcept override {
    Handler = FHandler;
    return S_OK;
  }
  HRESULT getEntityResolver(TComPtr<ISAXEntityResolver>& Resolver) noexcept override {
    Resolver = FResolver;
    return S_OK;
  }
  HRESULT putEntityResolver(ISAXEntityResolver* Resolver) noexcept override {
    FResolver = Resolver;
    return S_OK;
  }
  HRESULT getDTDHandler(TComPtr<ISAXDTDHandler>& Handler) noexcept override {
    Handler = FDTDHandler;
    return S_OK;
  }
  HRESULT putDTDHandler(ISAXDTDHandler* Handler) noexcept override {
    FDTDHandler = Handler;
    return S_OK;
  }
  HRESULT getErrorHandler(TComPtr<ISAXErrorHandler>& Handler) noexcept override {
    Handler = FErrorHandler;
    return S_OK;
  }
  HRESULT putErrorHandler(ISAXErrorHandler* Handler) noexcept override {
    FErrorHandler = Handler;
    return S_OK;
  }
  // Without a content handler nothing is parsed. A node of this component is reported as it
  // stands; any other interface is loaded into a new document as a stream, and a string is loaded
  // with loadXML, a load that fails giving XML_E_NOTWELLFORMED.
  HRESULT parse(const Variant& Input) noexcept override {
    if (!FHandler) return E_FAIL;
    try {
      const VARTYPE Vt = VarType(Input) & VT_TYPEMASK;
      TComPtr<IXMLDOMNode> Node;
      if (Vt == VT_UNKNOWN || Vt == VT_DISPATCH) {
        Node = Supports<IXMLDOMNode>(Input.AsInterface());
        if (!Node) {
          // A stream: parsed under the safe defaults first.
          auto Doc = NewDomDocument();
          if (!Doc->load(Input)) return XML_E_NOTWELLFORMED;
          Node = Doc;
        }
      } else if (Vt == VT_BSTR || Vt == varUString) {
        auto Doc = NewDomDocument();
        if (!Doc->loadXML(Input.AsUnicodeString())) return XML_E_NOTWELLFORMED;
        Node = Doc;
      } else {
        return E_INVALIDARG;
      }
      TDomNodeBase& Impl = ImplOf(Node.Get());
      // A namespace declaration shown as an attribute is refused.
      if (Impl.NsDecl()) return E_INVALIDARG;
      // startDocument, the tree and endDocument follow in that order, each only after the previous
      // one succeeded.
      HRESULT Hr = FHandler->startDocument();
      if (Succeeded(Hr)) Hr = ReportNode(Impl.Node(), *FHandler);
      if (Succeeded(Hr)) Hr = FHandler->endDocument();
      return Hr;
    } catch (const EOleSysError& E) {
      return E.ErrorCode;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  TComPtr<ISAXContentHandler> FHandler;
  TComPtr<ISAXEntityResolver> FResolver;
  TComPtr<ISAXDTDHandler> FDTDHandler;
  TComPtr<ISAXErrorHandler> FErrorHandler;
};

}  // namespace

// Reports only the tree: the caller sends startDocument and endDocument around it.
HRESULT ReportTree(xmlNodePtr Node, ISAXContentHandler& Handler) { return ReportNode(Node, Handler); }

TComPtr<IInterface> NewXslTemplate();

}  // namespace Vesk::MsXml::Impl

namespace Vesk::MsXml {

// Runs once per process, whatever number of threads call it; xmlInitParser comes before any class
// is registered. Both document names share one factory, as do both writer names, and each factory
// call makes a new object.
void RegisterMsXmlClasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    xmlInitParser();
    auto Document = []() -> TComPtr<IInterface> { return NewDomDocument(); };
    auto Writer = []() -> TComPtr<IInterface> { return MakeInterfaced<Impl::TMXWriter, IMXWriter>(); };
    RegisterComClass(CLASS_DOMDocument60, u"Msxml2.DOMDocument.6.0", Document);
    RegisterComClass(CLASS_FreeThreadedDOMDocument60, u"Msxml2.FreeThreadedDOMDocument.6.0", Document);
    RegisterComClass(CLASS_XSLTemplate60, u"Msxml2.XSLTemplate.6.0", &Impl::NewXslTemplate);
    RegisterComClass(CLASS_SAXXMLReader60, u"Msxml2.SAXXMLReader.6.0", []() -> TComPtr<IInterface> {
      return MakeInterfaced<Impl::TSAXXMLReader, ISAXXMLReader>();
    });
    RegisterComClass(CLASS_MXXMLWriter, u"Msxml2.MXXMLWriter", Writer);
    RegisterComClass(CLASS_MXXMLWriter60, u"Msxml2.MXXMLWriter.6.0", Writer);
  });
}

}  // namespace Vesk::MsXml
