// The SAX reader that program files are read with: the reader interfaces the handlers implement and
// call and TSAXXMLReader over libxml2; it reads from the byte streams (ISequentialStream) of the runtime
// classes.
//
// The reader runs the one way the system needs it: namespace processing off and namespace
// declarations delivered as attributes, so every element arrives with its raw qualified name and the
// state handler resolves prefixes itself. Names, attribute values and text arrive as UTF-16 buffers
// that are valid only during the callback.
//
// What a program file may make the reader do is limited: no network access, no external DTD or
// external entity is loaded and no entity is substituted, so a file cannot pull in other files. Only
// the predefined entities and character references expand.
#pragma once

#include <cstdint>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

// Where the reader is: 1-based line and column of the current position.
class ISAXLocator {
 public:
  virtual int32_t getLineNumber() const noexcept = 0;
  virtual int32_t getColumnNumber() const noexcept = 0;

 protected:
  ~ISAXLocator() = default;
};

// The attributes of the element being started, in document order.
class ISAXAttributes {
 public:
  virtual int32_t getLength() const noexcept = 0;
  // E_INVALIDARG for an index outside 0 .. getLength() - 1.
  virtual HRESULT getQName(int32_t Index, const char16_t*& QName, int32_t& QNameLn) noexcept = 0;
  virtual HRESULT getValue(int32_t Index, const char16_t*& Value, int32_t& ValueLn) noexcept = 0;

 protected:
  ~ISAXAttributes() = default;
};

// The content callbacks. A failed HRESULT stops the parse.
class ISAXContentHandler {
 public:
  virtual HRESULT putDocumentLocator(ISAXLocator* Locator) = 0;
  virtual HRESULT startDocument() = 0;
  virtual HRESULT endDocument() = 0;
  virtual HRESULT startPrefixMapping(const char16_t* Prefix, int32_t PrefixLn, const char16_t* Uri,
                                     int32_t UriLn) = 0;
  virtual HRESULT endPrefixMapping(const char16_t* Prefix, int32_t PrefixLn) = 0;
  virtual HRESULT startElement(const char16_t* NamespaceUri, int32_t NamespaceUriLn,
                               const char16_t* LocalName, int32_t LocalNameLn, const char16_t* QName,
                               int32_t QNameLn, ISAXAttributes* Attributes) = 0;
  virtual HRESULT endElement(const char16_t* NamespaceUri, int32_t NamespaceUriLn, const char16_t* LocalName,
                             int32_t LocalNameLn, const char16_t* QName, int32_t QNameLn) = 0;
  virtual HRESULT characters(const char16_t* Chars, int32_t CharsLn) = 0;
  // False when characters at this point would be dropped: the reader then neither converts nor
  // delivers them (most text of a program file is the white space between elements).
  virtual bool charactersWanted() { return true; }
  virtual HRESULT ignorableWhitespace(const char16_t* Chars, int32_t CharsLn) = 0;
  virtual HRESULT processingInstruction(const char16_t* Target, int32_t TargetLn, const char16_t* Data,
                                        int32_t DataLn) = 0;
  virtual HRESULT skippedEntity(const char16_t* Name, int32_t NameLn) = 0;

 protected:
  ~ISAXContentHandler() = default;
};

// The error callbacks; Message carries no line break.
class ISAXErrorHandler {
 public:
  virtual HRESULT error(ISAXLocator* Locator, const char16_t* Message, HRESULT ErrorCode) = 0;
  virtual HRESULT fatalError(ISAXLocator* Locator, const char16_t* Message, HRESULT ErrorCode) = 0;
  virtual HRESULT ignorableWarning(ISAXLocator* Locator, const char16_t* Message, HRESULT ErrorCode) = 0;

 protected:
  ~ISAXErrorHandler() = default;
};

// HRESULTs of the reader: a document that is not well-formed, and a parse stopped by a handler that
// returned a failure without saying which.
constexpr HRESULT XML_E_NOTWELLFORMED = static_cast<HRESULT>(0xC00CE501);
constexpr HRESULT XML_E_READFAILED = static_cast<HRESULT>(0xC00CE502);

struct TSAXReaderState;

// One parse at a time. The handlers are not owned.
class TSAXXMLReader : public TObject {
  VESK_CLASS(TSAXXMLReader, TObject)
  TSAXXMLReader();
  ~TSAXXMLReader() override;
  TSAXXMLReader(const TSAXXMLReader&) = delete;
  TSAXXMLReader& operator=(const TSAXXMLReader&) = delete;

  void putContentHandler(ISAXContentHandler* Handler) noexcept { FContentHandler = Handler; }
  void putErrorHandler(ISAXErrorHandler* Handler) noexcept { FErrorHandler = Handler; }
  // Reads the whole stream: S_OK, the failure a handler returned, or XML_E_NOTWELLFORMED /
  // XML_E_READFAILED. Raises nothing of its own.
  HRESULT parse(ISequentialStream* Stream);

 private:
  friend struct TSAXReaderState;
  ISAXContentHandler* FContentHandler = nullptr;
  ISAXErrorHandler* FErrorHandler = nullptr;
  TSAXReaderState* FState;
};

}  // namespace Vesk
