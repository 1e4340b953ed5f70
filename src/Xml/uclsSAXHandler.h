// The base of every reader of program and library files, the file streams it reads through and the
// name indexers every state handler shares.
//
// TSAXHandler drives one TSAXXMLReader parse at a time, keeps the reader's locator so that code
// running inside a callback can ask where the reader is, and turns a failure inside a callback into
// one recorded exception that Process raises after the parse. No callback lets an exception reach the
// reader: a subclass catches in its callbacks and records through HandleException or SetException.
//
// The handler is owned by its creator; the reader interfaces it implements are not reference-counted.
#pragma once

#include <cstdint>
#include <exception>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsStringHashIndex.h"
#include "Xml/uclsSAXReader.h"
#include "Xml/uclsXmlExceptions.h"

namespace Vesk::MsXml {
class IXMLDOMDocument3;
}

namespace Vesk {

// Reads a file from the start; the handle is closed with the stream.
class TSequentialFileReadStream : public TInterfacedObject, public ISequentialStream {
  VESK_CLASS(TSequentialFileReadStream, TInterfacedObject)
  // Opens an existing file for shared reading; a failure raises EOSError.
  explicit TSequentialFileReadStream(const UnicodeString& Filename);
  ~TSequentialFileReadStream() override;
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept override;
  HRESULT Write(const void* Buffer, uint32_t Count, uint32_t* Done) noexcept override;

 private:
  int FHandle = -1;
};

// Writes a file from the start; every operation but Write answers E_NOTIMPL. A failed write answers the
// Windows code of its reason, and the stream tells the writer that used it the file and the reason. The file
// is opened by the rule of TWholeFileWriter, in place: a regular file is created or emptied, a character
// device or a FIFO that a process reads is written into, and anything else is refused.
class TSequentialFileWriteStream : public TInterfacedObject, public IStream, public IStreamWriteFailure {
  VESK_CLASS(TSequentialFileWriteStream, TInterfacedObject)
  // Without a file: every write fails (the state an object made without its constructor is in).
  TSequentialFileWriteStream() noexcept = default;
  // Creates or empties the file (or opens the device or FIFO); a failure raises EOSError.
  explicit TSequentialFileWriteStream(const UnicodeString& Filename);
  ~TSequentialFileWriteStream() override;
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept override;
  // Done may be null.
  HRESULT Write(const void* Buffer, uint32_t Count, uint32_t* Done) noexcept override;
  HRESULT Seek(int64_t Move, uint32_t Origin, uint64_t* NewPosition) noexcept override;
  HRESULT SetSize(uint64_t NewSize) noexcept override;
  HRESULT CopyTo(IStream* Destination, uint64_t Count, uint64_t* BytesRead,
                 uint64_t* BytesWritten) noexcept override;
  HRESULT Commit(uint32_t Flags) noexcept override;
  HRESULT Revert() noexcept override;
  HRESULT LockRegion(uint64_t Offset, uint64_t Count, uint32_t LockType) noexcept override;
  HRESULT UnlockRegion(uint64_t Offset, uint64_t Count, uint32_t LockType) noexcept override;
  HRESULT Stat(TStatStg* Stat, uint32_t StatFlag) noexcept override;
  HRESULT Clone(IStream** Clone) noexcept override;
  // The file and the reason of the first failed Write.
  bool WriteFailure(UnicodeString& FileName, UnicodeString& Reason) noexcept override;

 private:
  TWholeFileWriter FFile;
  std::string FPath;
  int FError = 0;  // of the first failed Write
};

// Fixed first entries of the two indexers: namespaces and base names.
constexpr int32_t XmlNoNamespaceIndex = 0;
constexpr int32_t XmlNamespaceIndex = 1;
constexpr int32_t XmlnsNamespaceIndex = 2;
constexpr int32_t XmlSpaceBaseNameIndex = 0;
constexpr int32_t XmlLangBaseNameIndex = 1;
constexpr int32_t XmlBaseBaseNameIndex = 2;
inline constexpr const char16_t* XmlNamespaceUri = u"http://www.w3.org/XML/1998/namespace";
inline constexpr const char16_t* XmlnsNamespaceUri = u"http://www.w3.org/2000/xmlns/";

// Makes the two indexers that every index of a state handler refers to, with their fixed entries.
void CreateXmlNameIndexers(std::unique_ptr<TUnicodeStringIndexer>& BaseNameIndexer,
                           std::unique_ptr<TUnicodeStringIndexer>& NamespaceIndexer);

// A new MSXML 6 DOM document for reading: synchronous, no validation, externals not resolved, white
// space not preserved, the new parser.
TComPtr<MsXml::IXMLDOMDocument3> CreateDomDocument60();

// "name", or "name" of namespace "uri" when the namespace is not empty.
UnicodeString XmlNameDescription(std::u16string_view Name, std::u16string_view Namespace);

// Where a load error happened: the last location text of a named parse (see TSAXHandler::LocationText)
// in Message. False when Message holds none.
bool FindLocationInFile(std::u16string_view Message, UnicodeString& Filename, int32_t& LineNumber,
                        int32_t& Column);

class TSAXHandler : public TObject, public ISAXContentHandler, public ISAXErrorHandler {
  VESK_CLASS(TSAXHandler, TObject)
  TSAXHandler() = default;
  ~TSAXHandler() override = default;
  TSAXHandler(const TSAXHandler&) = delete;
  TSAXHandler& operator=(const TSAXHandler&) = delete;

  void Process(const UnicodeString& Filename);
  // The file name is reported by GetLocationInfo during this parse only.
  void Process(ISequentialStream* Stream, const UnicodeString& Filename);
  void Process(ISequentialStream* Stream);

  // Outside a parse: the line and column are -1 (the file name is empty after a named parse).
  void GetLocationInfo(UnicodeString& Filename, int32_t& LineNumber, int32_t& Column) const;
  // " on line %d and column %d" at the reader's position, with " in file "name"" before it during a
  // named parse; empty outside a parse.
  UnicodeString LocationText() const;

  // ISAXErrorHandler
  HRESULT error(ISAXLocator* Locator, const char16_t* Message, HRESULT ErrorCode) override;
  HRESULT fatalError(ISAXLocator* Locator, const char16_t* Message, HRESULT ErrorCode) override;
  HRESULT ignorableWarning(ISAXLocator* Locator, const char16_t* Message, HRESULT ErrorCode) override;

  // ISAXContentHandler: here only the locator and the document events do anything.
  HRESULT putDocumentLocator(ISAXLocator* Locator) override;
  HRESULT startDocument() override;
  HRESULT endDocument() override;
  HRESULT startPrefixMapping(const char16_t*, int32_t, const char16_t*, int32_t) override { return S_OK; }
  HRESULT endPrefixMapping(const char16_t*, int32_t) override { return S_OK; }
  HRESULT startElement(const char16_t*, int32_t, const char16_t*, int32_t, const char16_t*, int32_t,
                       ISAXAttributes*) override {
    return S_OK;
  }
  HRESULT endElement(const char16_t*, int32_t, const char16_t*, int32_t, const char16_t*, int32_t) override {
    return S_OK;
  }
  HRESULT characters(const char16_t*, int32_t) override { return S_OK; }
  HRESULT ignorableWhitespace(const char16_t*, int32_t) override { return S_OK; }
  HRESULT processingInstruction(const char16_t*, int32_t, const char16_t*, int32_t) override { return S_OK; }
  HRESULT skippedEntity(const char16_t*, int32_t) override { return S_OK; }

 protected:
  virtual HRESULT StartDocument();
  virtual HRESULT EndDocument();
  virtual void InitReader(TSAXXMLReader& Reader);
  // After a failed parse, with the recorded exception (null when none). Handled true swallows it.
  virtual void ProcessingAborted(const Exception* ExceptionObject, bool& Handled);
  virtual HRESULT UnexpectedStartElement(const char16_t* Namespace, int32_t NamespaceLn, const char16_t* Name,
                                         int32_t NameLn);
  virtual HRESULT UnexpectedEndElement(const char16_t* Namespace, int32_t NamespaceLn, const char16_t* Name,
                                       int32_t NameLn);

  // Records E (replacing what was recorded) and returns E_FAIL for the reader.
  template <class E>
  HRESULT SetException(E Exc) {
    try {
      throw std::move(Exc);
    } catch (...) {
      return RecordCurrentException();
    }
  }
  // Call from a catch block: records Wrapper with the exception being handled as its inner one.
  template <class E>
  HRESULT HandleException(E Wrapper) {
    try {
      Exception::ThrowOuter(std::move(Wrapper));
    } catch (...) {
      return RecordCurrentException();
    }
  }
  const Exception* RecordedException() const noexcept { return FExceptionObject; }

  ISAXLocator* FLocator = nullptr;
  TSAXXMLReader* FReader = nullptr;

 private:
  HRESULT RecordCurrentException() noexcept;
  void ClearException() noexcept;

  std::exception_ptr FException;
  const Exception* FExceptionObject = nullptr;
  UnicodeString FFilename;
};

}  // namespace Vesk
