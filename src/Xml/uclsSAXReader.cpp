// TSAXXMLReader over libxml2's SAX interface.
//
// libxml2 runs in its SAX1 mode: it then does no namespace processing at all and hands over raw
// qualified names with the namespace declarations among the attributes, which is the reader mode the
// state handler is written for. Its structured error callback still applies (the handler block is
// marked as a SAX2 block), so every error arrives with its level.
#include "Xml/uclsSAXReader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Xml/ucstXmlMessages.h"

namespace Vesk {

namespace {

// Appends UTF-8 text to a UTF-16 buffer. libxml2 hands over only valid UTF-8, so no byte is checked
// beyond what the sequence length needs.
void AppendUtf16(std::u16string& Out, const xmlChar* S, std::size_t Len) {
  std::size_t i = 0;
  while (i < Len) {
    uint32_t c = S[i];
    if (c < 0x80) {
      Out.push_back(static_cast<char16_t>(c));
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
      Out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(c));
    }
  }
}

void AssignUtf16(std::u16string& Out, const xmlChar* S) {
  Out.clear();
  if (S != nullptr) AppendUtf16(Out, S, std::strlen(reinterpret_cast<const char*>(S)));
}

void InitLibXml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

// The per-parse state: libxml2's context and the UTF-16 buffers that callbacks hand out.
struct TSAXReaderState final : ISAXLocator, ISAXAttributes {
  struct TAttributeSlot {
    const xmlChar* RawValue = nullptr;
    std::u16string QName;
    std::u16string Value;
    bool ValueDone = false;
  };

  explicit TSAXReaderState(TSAXXMLReader& Reader) : FReader(Reader) {}

  TSAXXMLReader& FReader;
  xmlParserCtxtPtr FCtxt = nullptr;
  ISequentialStream* FStream = nullptr;
  HRESULT FStopResult = S_OK;
  bool FReadFailed = false;
  std::u16string FName;
  std::u16string FText;
  std::u16string FMessage;
  // Slots are only ever added, so their buffers keep their capacity from element to element.
  std::vector<TAttributeSlot> FSlots;
  int32_t FAttributeCount = 0;

  int32_t getLineNumber() const noexcept override { return FCtxt ? xmlSAX2GetLineNumber(FCtxt) : -1; }
  int32_t getColumnNumber() const noexcept override { return FCtxt ? xmlSAX2GetColumnNumber(FCtxt) : -1; }

  int32_t getLength() const noexcept override { return FAttributeCount; }
  HRESULT getQName(int32_t Index, const char16_t*& QName, int32_t& QNameLn) noexcept override {
    if (Index < 0 || Index >= FAttributeCount) return E_INVALIDARG;
    const std::u16string& s = FSlots[std::size_t(Index)].QName;
    QName = s.c_str();
    QNameLn = int32_t(s.size());
    return S_OK;
  }
  HRESULT getValue(int32_t Index, const char16_t*& Value, int32_t& ValueLn) noexcept override {
    if (Index < 0 || Index >= FAttributeCount) return E_INVALIDARG;
    TAttributeSlot& slot = FSlots[std::size_t(Index)];
    if (!slot.ValueDone) {
      try {
        AssignUtf16(slot.Value, slot.RawValue);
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
  static void EndDocument(void* Ctx) {
    Guard(Ctx, [](TSAXReaderState& s) {
      return s.FReader.FContentHandler ? s.FReader.FContentHandler->endDocument() : S_OK;
    });
  }
  static void StartElement(void* Ctx, const xmlChar* Name, const xmlChar** Atts) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      AssignUtf16(s.FName, Name);
      int32_t n = 0;
      if (Atts != nullptr) {
        for (; Atts[2 * n] != nullptr; ++n) {
          if (std::size_t(n) == s.FSlots.size()) s.FSlots.emplace_back();
          TAttributeSlot& slot = s.FSlots[std::size_t(n)];
          AssignUtf16(slot.QName, Atts[2 * n]);
          slot.RawValue = Atts[2 * n + 1];
          slot.ValueDone = false;
        }
      }
      s.FAttributeCount = n;
      const char16_t* name = s.FName.c_str();
      int32_t ln = int32_t(s.FName.size());
      HRESULT hr = s.FReader.FContentHandler->startElement(u"", 0, name, ln, name, ln, &s);
      s.FAttributeCount = 0;
      return hr;
    });
  }
  static void EndElement(void* Ctx, const xmlChar* Name) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      AssignUtf16(s.FName, Name);
      const char16_t* name = s.FName.c_str();
      int32_t ln = int32_t(s.FName.size());
      return s.FReader.FContentHandler->endElement(u"", 0, name, ln, name, ln);
    });
  }
  static void Characters(void* Ctx, const xmlChar* Chars, int Len) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      s.FText.clear();
      AppendUtf16(s.FText, Chars, std::size_t(Len));
      return s.FReader.FContentHandler->characters(s.FText.c_str(), int32_t(s.FText.size()));
    });
  }
  static void ProcessingInstruction(void* Ctx, const xmlChar* Target, const xmlChar* Data) {
    Guard(Ctx, [&](TSAXReaderState& s) {
      if (!s.FReader.FContentHandler) return S_OK;
      AssignUtf16(s.FName, Target);
      AssignUtf16(s.FText, Data);
      return s.FReader.FContentHandler->processingInstruction(s.FName.c_str(), int32_t(s.FName.size()),
                                                              s.FText.c_str(), int32_t(s.FText.size()));
    });
  }
  static void StructuredError(void* Ctx, xmlErrorPtr Error) {
    if (Error == nullptr) return;
    Guard(Ctx, [&](TSAXReaderState& s) {
      ISAXErrorHandler* h = s.FReader.FErrorHandler;
      if (h == nullptr) return S_OK;
      AssignUtf16(s.FMessage, reinterpret_cast<const xmlChar*>(Error->message));
      while (!s.FMessage.empty() && (s.FMessage.back() == u'\n' || s.FMessage.back() == u'\r'))
        s.FMessage.pop_back();
      if (s.FReadFailed) s.FMessage = SXmlReadFailed;
      switch (Error->level) {
        case XML_ERR_FATAL:
          return h->fatalError(&s, s.FMessage.c_str(), s.FReadFailed ? XML_E_READFAILED : XML_E_NOTWELLFORMED);
        case XML_ERR_ERROR:
          return h->error(&s, s.FMessage.c_str(), XML_E_NOTWELLFORMED);
        default:
          return h->ignorableWarning(&s, s.FMessage.c_str(), S_OK);
      }
    });
  }
  static int ReadStream(void* Ctx, char* Buffer, int Len) {
    TSAXReaderState& s = Of(Ctx);
    uint32_t done = 0;
    if (Len <= 0) return 0;
    if (Failed(s.FStream->Read(Buffer, uint32_t(Len), &done)) || done > uint32_t(Len)) {
      s.FReadFailed = true;
      return -1;
    }
    return int(done);
  }
};

TSAXXMLReader::TSAXXMLReader() : FState(nullptr) {}

TSAXXMLReader::~TSAXXMLReader() = default;

HRESULT TSAXXMLReader::parse(ISequentialStream* Stream) {
  if (Stream == nullptr) return E_INVALIDARG;
  InitLibXml();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // A SAX2 block without the namespace callbacks: libxml2 parses in its SAX1 mode and reports errors
  // through the structured callback.
  sax.initialized = XML_SAX2_MAGIC;
  sax.setDocumentLocator = &TSAXReaderState::SetDocumentLocator;
  sax.startDocument = &TSAXReaderState::StartDocument;
  sax.endDocument = &TSAXReaderState::EndDocument;
  sax.startElement = &TSAXReaderState::StartElement;
  sax.endElement = &TSAXReaderState::EndElement;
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
  xmlParseDocument(ctxt);
  const bool wellFormed = ctxt->wellFormed != 0;
  FState = nullptr;
  state.FCtxt = nullptr;
  xmlFreeParserCtxt(ctxt);
  if (Failed(state.FStopResult)) return state.FStopResult;
  if (state.FReadFailed) return XML_E_READFAILED;
  return wellFormed ? S_OK : XML_E_NOTWELLFORMED;
}

}  // namespace Vesk
