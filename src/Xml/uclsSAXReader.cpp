// TSAXXMLReader over libxml2's SAX interface.
//
// libxml2 runs in its SAX2 mode, which keeps the line where each open element started (so that a
// mismatched end tag names it) and reports errors in a structure with their position. The state handler
// resolves namespaces itself: the reader hands it the qualified names as written, with an element's
// namespace declarations first among its attributes.
#include "Xml/uclsSAXReader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/SysUtils.h"
#include "Xml/uclsXMLStateHandler.h"
#include "Xml/ucstXmlMessages.h"

namespace Vesk {

namespace {

// Appends UTF-8 text to a UTF-16 buffer. libxml2 hands over only valid UTF-8, so no byte is checked
// beyond what the sequence length needs. Program files are mostly ASCII: runs of it are widened sixteen
// (where SSE2 is there) or eight bytes at a time.
void AppendUtf16(std::u16string& Out, const xmlChar* S, std::size_t Len) {
  const std::size_t base = Out.size();
  Out.resize(base + Len);  // never more UTF-16 units than UTF-8 bytes
  char16_t* d = Out.data() + base;
  std::size_t i = 0;
  while (i < Len) {
#if defined(__SSE2__)
    while (i + 16 <= Len) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
      if (_mm_movemask_epi8(w) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(w, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(w, zero));
      d += 16;
      i += 16;
    }
#endif
    while (i + 8 <= Len) {
      uint64_t w;
      std::memcpy(&w, S + i, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      for (int k = 0; k < 8; ++k) d[k] = static_cast<char16_t>(S[i + k]);
      d += 8;
      i += 8;
    }
    if (i >= Len) break;
    uint32_t c = S[i];
    if (c < 0x80) {
      *d++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int more;
    if (c >= 0xF0) {
      c &= 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      more = 2;
    } else {
      c &= 0x1F;
      more = 1;
    }
    ++i;
    for (int k = 0; k < more && i < Len; ++k, ++i) c = (c << 6) | (S[i] & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *d++ = static_cast<char16_t>(c);
    }
  }
  Out.resize(std::size_t(d - Out.data()));
}

void AssignUtf16(std::u16string& Out, const xmlChar* S) {
  Out.clear();
  if (S != nullptr) AppendUtf16(Out, S, std::strlen(reinterpret_cast<const char*>(S)));
}

// A name converted once: element and attribute names recur from element to element, and comparing the
// bytes is cheaper than converting them again.
struct TConvertedName {
  std::string Bytes;
  std::u16string Text;

  void Assign(std::string_view V) {
    if (V == Bytes) return;
    Bytes.assign(V);
    Text.clear();
    AppendUtf16(Text, reinterpret_cast<const xmlChar*>(V.data()), V.size());
  }
  void Assign(const xmlChar* S) {
    Assign(S != nullptr ? std::string_view(reinterpret_cast<const char*>(S)) : std::string_view());
  }
  // Prefix ":" LocalName, or LocalName alone; Scratch keeps its capacity from name to name.
  void Assign(const xmlChar* Prefix, const xmlChar* LocalName, std::string& Scratch) {
    if (Prefix == nullptr) return Assign(LocalName);
    Scratch.assign(reinterpret_cast<const char*>(Prefix));
    Scratch += ':';
    if (LocalName != nullptr) Scratch.append(reinterpret_cast<const char*>(LocalName));
    Assign(Scratch);
  }
};

// Without entity substitution libxml2 writes every "&" of an attribute value as "&#38;" (it expects a
// tree builder to parse the value again). No other reference can be left in a value, since no entity
// is ever declared to the reader, so turning each "&#38;" back gives the value exactly.
void DecodeAmpersands(std::u16string& Value) {
  std::size_t at = Value.find(u"&#38;");
  if (at == std::u16string::npos) return;
  std::size_t out = at;
  for (std::size_t in = at; in < Value.size();) {
    if (Value.compare(in, 5, u"&#38;") == 0) {
      Value[out++] = u'&';
      in += 5;
    } else {
      Value[out++] = Value[in++];
    }
  }
  Value.resize(out);
}

// Counts the attributes of each start tag in the bytes on their way to libxml2, so that an element with
// more than a program can mean is refused before libxml2 reads it: libxml2 checks an element's attribute
// names for duplicates pairwise, which takes it seconds for 100,000 attributes. An attribute is an "="
// outside quotes in a start tag (namespace declarations too, as the state handler counts them);
// comments, CDATA sections, processing instructions and the document type declaration are stepped over.
// A document in a 16-bit encoding is not scanned (its bytes are not ASCII-compatible).
class TAttributeCounter {
 public:
  // Scans N bytes; false once a start tag holds more than cMaxElementAttributes attributes. The scan
  // then goes on to that tag's end only, so that its count is whole.
  bool Scan(const char* Bytes, std::size_t N) noexcept {
    for (std::size_t i = 0; i < N && !FOff && !(FOver && TagEnded()); ++i, ++FOffset) {
      const auto b = static_cast<unsigned char>(Bytes[i]);
      if (FSeen < 2) {
        // A 16- or 32-bit encoding: a byte order mark, or a 0 in the first two bytes.
        FOff = FOff || b == 0 || (FSeen == 0 && (b == 0xFE || b == 0xFF));
        ++FSeen;
      }
      Step(b);
      if (b == '\n') {
        ++FLine;
        FColumn = 0;
      } else if ((b & 0xC0) != 0x80) {
        ++FColumn;  // a character: a UTF-8 continuation byte is none
      }
    }
    return !FOver;
  }
  // Whether the start tag that went over the limit has ended (its count is then whole).
  bool TagEnded() const noexcept {
    return FState != sStartTag && FState != sDoubleQuoted && FState != sSingleQuoted;
  }
  // How many bytes from the start of the document libxml2 may have: those scanned, but none of a tag
  // that may be a start tag still open (libxml2 hands an element to the handler with the attributes it
  // has when its input ends inside the tag). Everything once the scan is off.
  int64_t SafeEnd() const noexcept {
    return FOff ? INT64_MAX : FState == sOpen || !TagEnded() ? FTagOffset : FOffset;
  }
  int32_t Count() const noexcept { return FCount; }
  int32_t TagLine() const noexcept { return FTagLine; }
  int32_t TagColumn() const noexcept { return FTagColumn; }

 private:
  enum TState : uint8_t {
    sText,
    sOpen,
    sStartTag,
    sDoubleQuoted,
    sSingleQuoted,
    sEndTag,
    sBang,
    sComment,
    sCData,
    sInstruction,
    sDocType
  };

  void Step(unsigned char B) noexcept {
    switch (FState) {
      case sText:
        if (B == '<') {
          FState = sOpen;
          FTagOffset = FOffset;
          FTagLine = FLine;
          FTagColumn = FColumn + 1;
        }
        return;
      case sOpen:
        FState = B == '!' ? sBang : B == '?' ? sInstruction : B == '/' ? sEndTag : sStartTag;
        FCount = 0;
        FMatched = 0;
        if (FState == sStartTag) Step(B);
        return;
      case sStartTag:
        if (B == '"') FState = sDoubleQuoted;
        else if (B == '\'') FState = sSingleQuoted;
        else if (B == '>') FState = sText;
        else if (B == '=' && ++FCount > cMaxElementAttributes) FOver = true;
        return;
      case sDoubleQuoted:
      case sSingleQuoted:
        if (B == (FState == sDoubleQuoted ? '"' : '\'')) FState = sStartTag;
        return;
      case sEndTag:
        if (B == '>') FState = sText;
        return;
      case sBang: {
        // "<!--" opens a comment, "<![CDATA[" a section, anything else is a declaration.
        constexpr std::string_view cComment = "--", cCData = "[CDATA[";
        FBang[FMatched++] = static_cast<char>(B);
        const std::string_view seen(FBang, std::size_t(FMatched));
        if (seen == cComment) {
          FState = sComment;
        } else if (seen == cCData) {
          FState = sCData;
        } else if (!cComment.starts_with(seen) && !cCData.starts_with(seen)) {
          FState = sDocType;
          FDepth = 0;
          FQuote = 0;
          Step(B);
          return;
        }
        break;
      }
      case sComment:
        if (B == '>' && FPrevious == '-' && FBeforePrevious == '-') FState = sText;
        break;
      case sCData:
        if (B == '>' && FPrevious == ']' && FBeforePrevious == ']') FState = sText;
        break;
      case sInstruction:
        if (B == '>' && FPrevious == '?') FState = sText;
        break;
      case sDocType:
        // Quoted literals, and the brackets and markup of the internal subset.
        if (FQuote != 0) {
          if (B == FQuote) FQuote = 0;
        } else if (B == '"' || B == '\'') {
          FQuote = B;
        } else if (B == '[' || B == '<') {
          ++FDepth;
        } else if (B == ']' || (B == '>' && FDepth > 0)) {
          --FDepth;
        } else if (B == '>') {
          FState = sText;
        }
        break;
    }
    FBeforePrevious = FPrevious;
    FPrevious = B;
  }

  TState FState = sText;
  int FSeen = 0;
  bool FOff = false;
  bool FOver = false;
  char FBang[8] = {};
  int FMatched = 0;
  int FDepth = 0;
  unsigned char FQuote = 0;
  unsigned char FPrevious = 0;
  unsigned char FBeforePrevious = 0;
  int32_t FCount = 0;
  int32_t FLine = 1;
  int32_t FColumn = 0;
  int32_t FTagLine = 0;
  int32_t FTagColumn = 0;
  int64_t FOffset = 0;     // of the byte being scanned, from the start of the document
  int64_t FTagOffset = 0;  // of the "<" of the last tag
};

void InitLibXml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

// The per-parse state: libxml2's context and the UTF-16 buffers that callbacks hand out.
struct TSAXReaderState final : ISAXLocator, ISAXAttributes {
  struct TAttributeSlot {
    const xmlChar* RawValue = nullptr;
    std::size_t RawLength = 0;
    TConvertedName QName;
    std::u16string Value;
    bool ValueDone = false;
  };

  explicit TSAXReaderState(TSAXXMLReader& Reader) : FReader(Reader) {}

  TSAXXMLReader& FReader;
  xmlParserCtxtPtr FCtxt = nullptr;
  ISequentialStream* FStream = nullptr;
  HRESULT FStopResult = S_OK;
  bool FReadFailed = false;
  // The first complaint libxml2 raised without a parser context: bytes that the document's encoding
  // cannot decode. Once the input ends there, the parse stops at a consequence of it ("Premature end of
  // data"), so it stands in for the message of that error.
  std::string FInputError;
  bool FInputEnded = false;
  TConvertedName FName;
  TConvertedName FEndName;
  std::string FScratch;
  std::u16string FText;
  std::u16string FMessage;
  // Slots are only ever added, so their buffers keep their capacity from element to element.
  std::vector<TAttributeSlot> FSlots;
  int32_t FAttributeCount = 0;

  TAttributeCounter FAttributeCounter;
  // Bytes read from the stream that libxml2 has not had yet (from FPendingFirst on), how many it has
  // had, and whether the stream has ended.
  std::string FPending;
  std::size_t FPendingFirst = 0;
  int64_t FHanded = 0;
  bool FInputDone = false;
  // The element refused for its attributes before libxml2 read it: the message, and its position, which
  // the locator gives from then on.
  std::u16string FRefusal;

  int32_t getLineNumber() const noexcept override {
    if (!FRefusal.empty()) return FAttributeCounter.TagLine();
    return FCtxt ? xmlSAX2GetLineNumber(FCtxt) : -1;
  }
  int32_t getColumnNumber() const noexcept override {
    if (!FRefusal.empty()) return FAttributeCounter.TagColumn();
    return FCtxt ? xmlSAX2GetColumnNumber(FCtxt) : -1;
  }

  int32_t getLength() const noexcept override { return FAttributeCount; }
  HRESULT getQName(int32_t Index, const char16_t*& QName, int32_t& QNameLn) noexcept override {
    if (Index < 0 || Index >= FAttributeCount) return E_INVALIDARG;
    const std::u16string& s = FSlots[std::size_t(Index)].QName.Text;
    QName = s.c_str();
    QNameLn = int32_t(s.size());
    return S_OK;
  }
  HRESULT getValue(int32_t Index, const char16_t*& Value, int32_t& ValueLn) noexcept override {
    if (Index < 0 || Index >= FAttributeCount) return E_INVALIDARG;
    TAttributeSlot& slot = FSlots[std::size_t(Index)];
    if (!slot.ValueDone) {
      try {
        const char* raw = reinterpret_cast<const char*>(slot.RawValue);
        const std::size_t len = slot.RawLength;
        slot.Value.clear();
        AppendUtf16(slot.Value, slot.RawValue, len);
        // Only a value with an ampersand can hold the reference to turn back; its byte never occurs
        // inside a multi-byte UTF-8 sequence, so the raw bytes tell.
        if (len != 0 && std::memchr(raw, '&', len) != nullptr) DecodeAmpersands(slot.Value);
      } catch (...) {
        return E_OUTOFMEMORY;
      }
      slot.ValueDone = true;
    }
    Value = slot.Value.c_str();
    ValueLn = int32_t(slot.Value.size());
    return S_OK;
  }

  static TSAXReaderState& Of(void* Ctx) { return *static_cast<TSAXReaderState*>(Ctx); }

  // Ends the parse after a handler failed; libxml2 makes no further callback.
  void Check(HRESULT Hr) {
    if (Failed(Hr) && Succeeded(FStopResult)) {
      FStopResult = Hr;
      xmlStopParser(FCtxt);
    }
  }

  // Every callback: a handler that throws, which none should, stops the parse rather than unwinding
  // through libxml2.
  template <class F>
  static void Guard(void* Ctx, F&& Call) noexcept {
    TSAXReaderState& s = Of(Ctx);
    if (Failed(s.FStopResult)) return;
    try {
      s.Check(Call(s));
    } catch (...) {
      s.Check(E_UNEXPECTED);
    }
  }

  static void SetDocumentLocator(void* Ctx, xmlSAXLocatorPtr) {
    Guard(Ctx, [](TSAXReaderState& s) {
      return s.FReader.FContentHandler ? s.FReader.FContentHandler->putDocumentLocator(&s) : S_OK;
    });
  }
  static void StartDocument(void* Ctx) {
    Guard(Ctx, [](TSAXReaderState& s) {
      return s.FReader.FContentHandler ? s.FReader.FContentHandler->startDocument() : S_OK;
    });
  }
  // libxml2 reports the end of a document that failed as well; a handler hears of it only when the
  // document was read whole.
  static void EndDocument(void* Ctx) {
    Guard(Ctx, [](TSAXReaderState& s) {
      if (s.FCtxt->wellFormed == 0) return S_OK;
      return s.FReader.FContentHandler ? s.FReader.FContentHandler->endDocument() : S_OK;
    });
  }
  TAttributeSlot& NextSlot(int32_t N) {
    if (std::size_t(N) == FSlots.size()) FSlots.emplace_back();
    TAttributeSlot& slot = FSlots[std::size_t(N)];
    slot.ValueDone = false;
    return slot;
  }
  // Namespaces: (prefix, URI) pairs declared on the element. Attributes: (local name, prefix, URI,
  // value, value end) for each; those defaulted from a DTD come last and are left out, as the document
  // does not hold them.
  static void StartElement(void* Ctx, const xmlChar* LocalName, const xmlChar* Prefix, const xmlChar*,
                           int NbNamespaces, const xmlChar** Namespaces, int NbAttributes, int NbDefaulted,
                           const xmlChar** Attributes) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      s.FName.Assign(Prefix, LocalName, s.FScratch);
      int32_t n = 0;
      for (int i = 0; i < NbNamespaces; ++i, ++n) {
        TAttributeSlot& slot = s.NextSlot(n);
        const xmlChar* prefix = Namespaces[2 * i];
        slot.QName.Assign(prefix != nullptr ? reinterpret_cast<const xmlChar*>("xmlns") : nullptr,
                          prefix != nullptr ? prefix : reinterpret_cast<const xmlChar*>("xmlns"), s.FScratch);
        slot.RawValue = Namespaces[2 * i + 1];
        slot.RawLength =
            slot.RawValue != nullptr ? std::strlen(reinterpret_cast<const char*>(slot.RawValue)) : 0;
      }
      for (int i = 0; i < NbAttributes - NbDefaulted; ++i, ++n) {
        TAttributeSlot& slot = s.NextSlot(n);
        const xmlChar** a = Attributes + 5 * i;
        slot.QName.Assign(a[1], a[0], s.FScratch);
        slot.RawValue = a[3];
        slot.RawLength = std::size_t(a[4] - a[3]);
      }
      s.FAttributeCount = n;
      const char16_t* name = s.FName.Text.c_str();
      int32_t ln = int32_t(s.FName.Text.size());
      HRESULT hr = s.FReader.FContentHandler->startElement(u"", 0, name, ln, name, ln, &s);
      s.FAttributeCount = 0;
      return hr;
    });
  }
  static void EndElement(void* Ctx, const xmlChar* LocalName, const xmlChar* Prefix, const xmlChar*) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      s.FEndName.Assign(Prefix, LocalName, s.FScratch);
      const char16_t* name = s.FEndName.Text.c_str();
      int32_t ln = int32_t(s.FEndName.Text.size());
      return s.FReader.FContentHandler->endElement(u"", 0, name, ln, name, ln);
    });
  }
  static void Characters(void* Ctx, const xmlChar* Chars, int Len) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler || !s.FReader.FContentHandler->charactersWanted()) return S_OK;
      s.FText.clear();
      AppendUtf16(s.FText, Chars, std::size_t(Len));
      return s.FReader.FContentHandler->characters(s.FText.c_str(), int32_t(s.FText.size()));
    });
  }
  static void ProcessingInstruction(void* Ctx, const xmlChar* Target, const xmlChar* Data) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      s.FName.Assign(Target);
      AssignUtf16(s.FText, Data);
      return s.FReader.FContentHandler->processingInstruction(s.FName.Text.c_str(), int32_t(s.FName.Text.size()),
                                                              s.FText.c_str(), int32_t(s.FText.size()));
    });
  }
  static void StructuredError(void* Ctx, xmlErrorPtr Error) {
    Guard(Ctx, [Error](TSAXReaderState& s) { return Error != nullptr ? s.ReportError(*Error) : S_OK; });
  }
  HRESULT ReportError(const xmlError& Error) {
    ISAXErrorHandler* h = FReader.FErrorHandler;
    if (h == nullptr) return S_OK;
    AssignUtf16(FMessage, reinterpret_cast<const xmlChar*>(Error.message));
    while (!FMessage.empty() && (FMessage.back() == u'\n' || FMessage.back() == u'\r')) FMessage.pop_back();
    // libxml2's text for its nesting limit names a parser option that only a programmer can set.
    if (Error.domain == XML_FROM_PARSER && Error.code == XML_ERR_INTERNAL_ERROR && Error.message != nullptr &&
        std::strncmp(Error.message, "Excessive depth", 15) == 0)
      FMessage = Format(SXmlTooDeep, {Error.int1}).view();
    // The read that stopped at an element with too many attributes: whatever libxml2 makes of the end
    // of its input, the refusal is the error.
    if (!FRefusal.empty()) return ReportRefusal();
    if (FReadFailed) FMessage = SXmlReadFailed;
    else if (FInputEnded && Error.level == XML_ERR_FATAL)
      AssignUtf16(FMessage, reinterpret_cast<const xmlChar*>(FInputError.c_str()));
    switch (Error.level) {
      case XML_ERR_FATAL:
        return h->fatalError(this, FMessage.c_str(), FReadFailed ? XML_E_READFAILED : XML_E_NOTWELLFORMED);
      case XML_ERR_ERROR: return h->error(this, FMessage.c_str(), XML_E_NOTWELLFORMED);
      default: return h->ignorableWarning(this, FMessage.c_str(), S_OK);
    }
  }

  HRESULT ReportRefusal() {
    Check(XML_E_NOTWELLFORMED);
    ISAXErrorHandler* h = FReader.FErrorHandler;
    return h != nullptr ? h->fatalError(this, FRefusal.c_str(), XML_E_NOTWELLFORMED) : S_OK;
  }

  // libxml2's errors without a parser context would go to standard error.
  static void GenericError(void* Ctx, const char* Format, ...) {
    TSAXReaderState& s = Of(Ctx);
    // libxml2 has stored the error it raises before it calls here.
    const xmlError* raised = xmlGetLastError();
    if (raised != nullptr && raised->domain == XML_FROM_IO) s.FInputEnded = true;
    if (!s.FInputError.empty()) return;
    char text[512];
    va_list args;
    va_start(args, Format);
    const int n = std::vsnprintf(text, sizeof text, Format, args);
    va_end(args);
    if (n <= 0) return;
    s.FInputError.assign(text);
    while (!s.FInputError.empty() && (s.FInputError.back() == '\n' || s.FInputError.back() == '\r'))
      s.FInputError.pop_back();
  }

  // A document that ends well-formed after such a complaint lost what could not be decoded.
  void ReportLostInput() {
    if (!FInputEnded || Failed(FStopResult) || FReader.FErrorHandler == nullptr) return;
    AssignUtf16(FMessage, reinterpret_cast<const xmlChar*>(FInputError.c_str()));
    Check(FReader.FErrorHandler->fatalError(this, FMessage.c_str(), XML_E_NOTWELLFORMED));
  }

  // libxml2 reads through here. The bytes are scanned for the attribute counts first and held back from
  // the "<" of a start tag until the tag is seen whole.
  static int ReadStream(void* Ctx, char* Buffer, int Len) {
    TSAXReaderState& s = Of(Ctx);
    constexpr int cReadSize = 65536;
    for (;;) {
      if (!s.FRefusal.empty()) return -1;
      if (Len <= 0) return 0;
      const int64_t held = int64_t(s.FPending.size() - s.FPendingFirst);
      const int64_t safe = std::min(held, s.FInputDone ? held : s.FAttributeCounter.SafeEnd() - s.FHanded);
      // The request is filled unless the stream ends first: libxml2 takes a short read for the end of a
      // buffer-full and may then misjudge what it has.
      if (safe >= Len || s.FInputDone) {
        const int n = int(std::min<int64_t>(safe, Len));
        std::memcpy(Buffer, s.FPending.data() + s.FPendingFirst, std::size_t(n));
        s.FPendingFirst += std::size_t(n);
        s.FHanded += n;
        return n;
      }
      // More is needed: what is handed already goes, then the next bytes come in and are scanned.
      s.FPending.erase(0, s.FPendingFirst);
      s.FPendingFirst = 0;
      const std::size_t at = s.FPending.size();
      s.FPending.resize(at + cReadSize);
      const int got = ReadFull(s, s.FPending.data() + at, cReadSize);
      s.FPending.resize(at + std::size_t(std::max(got, 0)));
      if (got < 0) return -1;
      if (got == 0) s.FInputDone = true;
      if (!s.FAttributeCounter.Scan(s.FPending.data() + at, std::size_t(got))) {
        // The rest of the tag is read too, for the whole count; libxml2 gets none of it.
        char rest[4096];
        int more;
        while (!s.FAttributeCounter.TagEnded() && (more = ReadFull(s, rest, int(sizeof rest))) > 0)
          s.FAttributeCounter.Scan(rest, std::size_t(more));
        s.FRefusal =
            Format(SXmlTooManyAttributes, {s.FAttributeCounter.Count(), cMaxElementAttributes}).view();
        s.FReadFailed = false;
        return -1;
      }
    }
  }
  static int ReadFull(TSAXReaderState& s, char* Buffer, int Len) {
    uint32_t total = 0;
    while (Len > 0 && total < uint32_t(Len)) {
      uint32_t done = 0;
      if (Failed(s.FStream->Read(Buffer + total, uint32_t(Len) - total, &done)) ||
          done > uint32_t(Len) - total) {
        s.FReadFailed = true;
        return -1;
      }
      if (done == 0) break;
      total += done;
    }
    return int(total);
  }
};

TSAXXMLReader::TSAXXMLReader() : FState(nullptr) {}

TSAXXMLReader::~TSAXXMLReader() = default;

HRESULT TSAXXMLReader::parse(ISequentialStream* Stream) {
  if (Stream == nullptr) return E_INVALIDARG;
  InitLibXml();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.setDocumentLocator = &TSAXReaderState::SetDocumentLocator;
  sax.startDocument = &TSAXReaderState::StartDocument;
  sax.endDocument = &TSAXReaderState::EndDocument;
  sax.startElementNs = &TSAXReaderState::StartElement;
  sax.endElementNs = &TSAXReaderState::EndElement;
  sax.characters = &TSAXReaderState::Characters;
  sax.ignorableWhitespace = &TSAXReaderState::Characters;
  sax.processingInstruction = &TSAXReaderState::ProcessingInstruction;
  sax.serror = &TSAXReaderState::StructuredError;

  TSAXReaderState state(*this);
  state.FStream = Stream;
  xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, &state, &TSAXReaderState::ReadStream, nullptr, &state,
                                                XML_CHAR_ENCODING_NONE);
  if (ctxt == nullptr) return E_OUTOFMEMORY;
  // No network, no DTD loading, no entity substitution; CDATA sections arrive as text.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA);
  state.FCtxt = ctxt;
  FState = &state;
  // The handler is the calling thread's own in libxml2; a parse inside a handler puts back the outer one.
  const xmlGenericErrorFunc outerError = xmlGenericError;
  void* const outerContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(&state, &TSAXReaderState::GenericError);
  xmlResetLastError();
  xmlParseDocument(ctxt);
  // libxml2 may take the input that stopped there for a document that ended (after its root element).
  if (!state.FRefusal.empty() && Succeeded(state.FStopResult)) state.ReportRefusal();
  xmlSetGenericErrorFunc(outerContext, outerError);
  bool wellFormed = ctxt->wellFormed != 0;
  if (wellFormed && state.FInputEnded) {
    state.ReportLostInput();
    wellFormed = false;
  }
  FState = nullptr;
  state.FCtxt = nullptr;
  xmlFreeParserCtxt(ctxt);
  if (Failed(state.FStopResult)) return state.FStopResult;
  if (state.FReadFailed) return XML_E_READFAILED;
  return wellFormed ? S_OK : XML_E_NOTWELLFORMED;
}

}  // namespace Vesk
