/*
 * Feeds XML files to a SAX reader and turns the reader's failures into this program's exceptions.
 * The file streams give the reader sequential access: the read stream only accepts regular files,
 * and the write stream keeps its first write error for a later report. TSAXHandler::Process opens
 * a file or takes a stream, creates the reader, installs the handler through InitReader and
 * parses. During a parse the handler holds the reader, the locator and the file name, and records
 * the first failure. After the parse these are cleared, and the failure is passed to
 * ProcessingAborted, then rethrown or turned into an HRESULT error.
 */
#include "Xml/uclsSAXHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "TypeLibs/utlbMsXml.h"
#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/SysUtils.h"
#include "Xml/ucstXmlMessages.h"

namespace Vesk {

// ---- streams ------------------------------------------------------------------------------------

namespace {
// Raises the OS error with the path and Op when the open fails. The advice call's result is
// ignored because it is only a hint.
int OpenOrRaise(const UnicodeString& Filename, int Flags, TOSOperation Op) {
  const std::string path = OSNameFromUnicode(Filename.view());
  int fd = ::open(path.c_str(), Flags | O_CLOEXEC, 0666);
  if (fd < 0) RaiseLastOSError(errno, path.c_str(), Op);
  // The reader goes through the file once, front to back.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// Opened without waiting (a pipe without a writer would block the open for ever), and refused unless
// it is a regular file: a pipe or a device (/dev/zero) would never end or wait for a writer.
int OpenRegularFileOrRaise(const UnicodeString& Filename) {
  const int fd = OpenOrRaise(Filename, O_RDONLY | O_NONBLOCK, TOSOperation::osGeneric);
  struct stat st {};
  // After fstat shows a regular file, F_SETFL with plain O_RDONLY clears O_NONBLOCK so later reads
  // block as usual. Any of the three failing closes the descriptor before raising, so no
  // descriptor is left open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    ::close(fd);
    throw EFOpenError(ClassesConsts::SFOpenErrorEx,
                      {Filename, UnicodeString(ClassesConsts::SNotARegularFile)});
  }
  return fd;
}
}  // namespace

TSequentialFileReadStream::TSequentialFileReadStream(const UnicodeString& Filename)
    : FHandle(OpenRegularFileOrRaise(Filename)) {}

TSequentialFileReadStream::~TSequentialFileReadStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// Reads that a signal interrupts are retried. End of file gives S_OK with Done 0, which ends the
// reader's input; a failed read gives E_FAIL with Done 0.
HRESULT TSequentialFileReadStream::Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept {
  ssize_t n;
  do {
    n = ::read(FHandle, Buffer, Count);
  } while (n < 0 && errno == EINTR);
  if (Done != nullptr) *Done = n < 0 ? 0 : uint32_t(n);
  return n < 0 ? E_FAIL : S_OK;
}

HRESULT TSequentialFileReadStream::Write(const void*, uint32_t, uint32_t*) noexcept { return E_NOTIMPL; }

TSequentialFileWriteStream::TSequentialFileWriteStream(const UnicodeString& Filename)
    : FPath(OSNameFromUnicode(Filename.view())) {
  // A nonzero error from the in-place open raises with the path; the stream is then never built.
  if (const int Error = FFile.Open(FPath, TWholeFileWriter::okInPlace)) RaiseWholeFileOSError(Error, FPath);
}

TSequentialFileWriteStream::~TSequentialFileWriteStream() {
  // Commits only a file that is still open; destructors cannot raise, so nothing Commit reports is
  // checked here.
  if (FFile.IsOpen()) FFile.Commit();
}

HRESULT TSequentialFileWriteStream::Read(void*, uint32_t, uint32_t*) noexcept { return E_NOTIMPL; }

// Done starts at 0 so a failed write reports nothing written. Only the first error is kept in
// FError, so WriteFailure names the original cause, not a later consequence. The errno value
// becomes a Win32 code and then an HRESULT for the reader.
HRESULT TSequentialFileWriteStream::Write(const void* Buffer, uint32_t Count, uint32_t* Done) noexcept {
  if (Done != nullptr) *Done = 0;
  if (!FFile.IsOpen()) return E_FAIL;
  if (const int Error = FFile.Write(Buffer, Count)) {
    if (FError == 0) FError = Error;
    return HResultFromWin32(WinErrorFromErrno(Error, FPath.c_str()));
  }
  if (Done != nullptr) *Done = Count;
  return S_OK;
}

// False when no write failed. Building the texts may throw, and this method is noexcept, so such a
// failure also gives false.
bool TSequentialFileWriteStream::WriteFailure(UnicodeString& FileName, UnicodeString& Reason) noexcept {
  if (FError == 0) return false;
  try {
    FileName = OSNameToUnicode(FPath);
    Reason = WholeFileErrorText(FError, FPath);
    return true;
  } catch (...) {
    return false;
  }
}

// The stream only supports writing front to back: seeking, sizing, copying, committing, locking,
// stat and cloning all answer E_NOTIMPL.
HRESULT TSequentialFileWriteStream::Seek(int64_t, uint32_t, uint64_t*) noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::SetSize(uint64_t) noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) noexcept {
  return E_NOTIMPL;
}
HRESULT TSequentialFileWriteStream::Commit(uint32_t) noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::Revert() noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::LockRegion(uint64_t, uint64_t, uint32_t) noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::UnlockRegion(uint64_t, uint64_t, uint32_t) noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::Stat(TStatStg*, uint32_t) noexcept { return E_NOTIMPL; }
HRESULT TSequentialFileWriteStream::Clone(IStream**) noexcept { return E_NOTIMPL; }

// ---- name indexers ------------------------------------------------------------------------------

TComPtr<MsXml::IXMLDOMDocument3> CreateDomDocument60() {
  // A synchronous load that neither validates nor resolves external entities, drops
  // whitespace-only text, and sets NewParser to true.
  auto Document = CoDOMDocument60::Create();
  Document->put_async(false);
  Document->put_validateOnParse(false);
  Document->put_resolveExternals(false);
  Document->put_preserveWhiteSpace(false);
  Document->setProperty(u"NewParser", Variant(true));
  return Document;
}

void CreateXmlNameIndexers(std::unique_ptr<TUnicodeStringIndexer>& BaseNameIndexer,
                           std::unique_ptr<TUnicodeStringIndexer>& NamespaceIndexer) {
  auto names = New<TUnicodeStringIndexer>();
  auto spaces = New<TUnicodeStringIndexer>();
  // The || evaluates the six IndexOf calls in the order listed, and each result must equal its
  // fixed index constant; any mismatch raises SXmlElementMapper. The outputs are assigned only
  // after the check, so a failure leaves the caller's indexers as they were.
  if (spaces->IndexOf(UnicodeString()) != XmlNoNamespaceIndex ||
      spaces->IndexOf(UnicodeString(XmlNamespaceUri)) != XmlNamespaceIndex ||
      spaces->IndexOf(UnicodeString(XmlnsNamespaceUri)) != XmlnsNamespaceIndex ||
      names->IndexOf(u"space"_us) != XmlSpaceBaseNameIndex ||
      names->IndexOf(u"lang"_us) != XmlLangBaseNameIndex ||
      names->IndexOf(u"base"_us) != XmlBaseBaseNameIndex)
    throw EXmlException(SXmlElementMapper);
  BaseNameIndexer = std::move(names);
  NamespaceIndexer = std::move(spaces);
}

UnicodeString XmlNameDescription(std::u16string_view Name, std::u16string_view Namespace) {
  // An empty namespace gives the name-only description.
  if (Namespace.empty()) return Format(SXmlDescription, {UnicodeString(Name)});
  return Format(SXmlDescriptionNamespace, {UnicodeString(Name), UnicodeString(Namespace)});
}

bool FindLocationInFile(std::u16string_view Message, UnicodeString& Filename, int32_t& LineNumber,
                        int32_t& Column) {
  // The literal pieces of the location text, around its file name, line and column.
  const std::u16string_view format(SXmlLocationInFile);
  // The format must hold one %s before two %d: for a format of the shape A%sB%dC%d, before is "A",
  // afterName is "B", afterLine is "C". Text after the column is not checked.
  const std::size_t name = format.find(u"%s"), line = format.find(u"%d"), column = format.rfind(u"%d");
  const std::u16string_view before = format.substr(0, name), afterName = format.substr(name + 2, line - name - 2),
                            afterLine = format.substr(line + 2, column - line - 2);
  // Reads decimal digits from At. The loop stops once the value passes INT32_MAX, so "2147483648"
  // yields false rather than wrapping; no digits at all also yields false.
  auto number = [&](std::size_t& At, int32_t& Value) {
    const std::size_t start = At;
    int64_t value = 0;
    while (At < Message.size() && Message[At] >= u'0' && Message[At] <= u'9' && value <= INT32_MAX)
      value = value * 10 + (Message[At++] - u'0');
    Value = int32_t(value);
    return At > start && value <= INT32_MAX;
  };
  // The last one is the innermost place; a file name may hold anything but the closing quote.
  for (std::size_t start = Message.rfind(before); start != std::u16string_view::npos;
       start = start == 0 ? std::u16string_view::npos : Message.rfind(before, start - 1)) {
    const std::size_t nameStart = start + before.size();
    const std::size_t nameEnd = Message.find(afterName, nameStart);
    if (nameEnd == std::u16string_view::npos) continue;
    std::size_t at = nameEnd + afterName.size();
    int32_t lineNumber = 0, columnNumber = 0;
    // A candidate whose line is not a number, or is not followed by afterLine, is skipped and the
    // next earlier one is tried.
    if (!number(at, lineNumber) || Message.substr(at, afterLine.size()) != afterLine) continue;
    at += afterLine.size();
    if (!number(at, columnNumber)) continue;
    // The outputs are written only on a full match.
    Filename = UnicodeString(Message.substr(nameStart, nameEnd - nameStart));
    LineNumber = lineNumber;
    Column = columnNumber;
    return true;
  }
  // No match leaves Filename, LineNumber and Column untouched.
  return false;
}

// ---- TSAXHandler --------------------------------------------------------------------------------

void TSAXHandler::Process(const UnicodeString& Filename) {
  auto stream = New<TSequentialFileReadStream>(Filename);
  // The stream object lives until the parse returns and closes its file when it goes.
  Process(stream.Get(), Filename);
}

void TSAXHandler::Process(ISequentialStream* Stream, const UnicodeString& Filename) {
  // Checked before the scope is made, so a call refused during a running parse does not clear that
  // parse's file name.
  if (FReader != nullptr) throw EXmlException(SXmlInvalidOperation);
  // Clears FFilename on every exit, exceptions included, so the name never outlives its parse.
  struct TFilenameScope {
    UnicodeString& Target;
    ~TFilenameScope() { Target.Clear(); }
  } scope{FFilename};
  FFilename = Filename;
  Process(Stream);
}

void TSAXHandler::Process(ISequentialStream* Stream) {
  if (Stream == nullptr) throw EXmlException(SXmlNoStream);
  // One parse at a time: a second would take over the reader state of the running one.
  if (FReader != nullptr) throw EXmlException(SXmlInvalidOperation);
  // Drops a failure left from an earlier call, so it cannot be reported for this parse.
  ClearException();
  auto reader = New<TSAXXMLReader>();
  // Resets the locator and reader on every exit, so the locator pointer does not outlive the parse
  // and the next Process is not refused.
  struct TReaderScope {
    TSAXHandler& Self;
    ~TReaderScope() {
      Self.FLocator = nullptr;
      Self.FReader = nullptr;
    }
  } scope{*this};
  FReader = reader.get();
  InitReader(*reader);
  HRESULT hr = reader->parse(Stream);
  // A parse that answers S_OK counts as success, and anything recorded during it is dropped.
  if (hr == S_OK) {
    ClearException();
    return;
  }
  // The locator dies with the parse; the handlers of a failed parse do not ask where it stopped.
  FLocator = nullptr;
  bool handled = false;
  // ProcessingAborted sees the recorded exception object, which may be null, and may set handled
  // to swallow the failure. The exception is copied before ClearException drops it. Otherwise the
  // recorded exception is rethrown, and without one OleCheck raises from hr.
  ProcessingAborted(FExceptionObject, handled);
  std::exception_ptr recorded = FException;
  ClearException();
  if (handled) return;
  if (recorded) std::rethrow_exception(recorded);
  OleCheck(hr);
}

void TSAXHandler::GetLocationInfo(UnicodeString& Filename, int32_t& LineNumber, int32_t& Column) const {
  Filename = FFilename;
  // Outside a parse, or after a failed one, no locator is held and both numbers are -1.
  if (FLocator != nullptr) {
    LineNumber = FLocator->getLineNumber();
    Column = FLocator->getColumnNumber();
  } else {
    LineNumber = -1;
    Column = -1;
  }
}

UnicodeString TSAXHandler::LocationText() const {
  // Empty outside a parse, because there is no locator to ask.
  if (FLocator == nullptr) return UnicodeString();
  // Errors are read long after the parse: the file they belong to is part of where they happened.
  if (!FFilename.IsEmpty())
    return Format(SXmlLocationInFile, {FFilename, FLocator->getLineNumber(), FLocator->getColumnNumber()});
  return Format(SXmlLocation, {FLocator->getLineNumber(), FLocator->getColumnNumber()});
}

// Only fatal errors are recorded; errors and warnings are ignored with S_OK.
HRESULT TSAXHandler::error(ISAXLocator*, const char16_t*, HRESULT) { return S_OK; }
HRESULT TSAXHandler::ignorableWarning(ISAXLocator*, const char16_t*, HRESULT) { return S_OK; }

HRESULT TSAXHandler::fatalError(ISAXLocator*, const char16_t* Message, HRESULT) {
  // The first failure is the one worth reporting; what follows it is often a consequence.
  if (FExceptionObject == nullptr)
    SetException(ESAXFatalError(Format(SXmlFatalError, {Message, LocationText()})));
  return S_OK;
}

HRESULT TSAXHandler::putDocumentLocator(ISAXLocator* Locator) {
  // Kept only for the parse that supplies it; Process clears it afterwards.
  FLocator = Locator;
  return S_OK;
}

// Forward to the overridable hooks, which by default accept with S_OK.
HRESULT TSAXHandler::startDocument() { return StartDocument(); }
HRESULT TSAXHandler::endDocument() { return EndDocument(); }

HRESULT TSAXHandler::StartDocument() { return S_OK; }
HRESULT TSAXHandler::EndDocument() { return S_OK; }

void TSAXHandler::InitReader(TSAXXMLReader& Reader) {
  // Called after FReader is set and before parse, so both handlers are in place for the whole
  // parse.
  Reader.putContentHandler(this);
  Reader.putErrorHandler(this);
}

// By default handled stays false, so the failure is raised to the caller.
void TSAXHandler::ProcessingAborted(const Exception*, bool&) {}

HRESULT TSAXHandler::UnexpectedStartElement(const char16_t* Namespace, int32_t NamespaceLn,
                                            const char16_t* Name, int32_t NameLn) {
  // Name and namespace are taken with their lengths, not up to a terminator. The result of
  // SetException is returned for the content callback to hand back to the reader.
  return SetException(EUnexpectedElement(
      Format(SXmlUnexpectedStartElement,
             {XmlNameDescription({Name, std::size_t(NameLn)}, {Namespace, std::size_t(NamespaceLn)})})));
}

HRESULT TSAXHandler::UnexpectedEndElement(const char16_t* Namespace, int32_t NamespaceLn,
                                          const char16_t* Name, int32_t NameLn) {
  return SetException(EUnexpectedElement(
      Format(SXmlUnexpectedEndElement,
             {XmlNameDescription({Name, std::size_t(NameLn)}, {Namespace, std::size_t(NamespaceLn)})})));
}

// Must run inside a catch block: the bare throw rethrows the active exception, and without one the
// program terminates. The system's exceptions are kept as they are; anything else becomes an
// EXmlException with the unknown-failure text. FExceptionObject points into the object that
// FException keeps alive. The E_FAIL result is for a callback to return to the reader.
HRESULT TSAXHandler::RecordCurrentException() noexcept {
  ClearException();
  try {
    throw;
  } catch (const Exception& e) {
    FException = std::current_exception();
    FExceptionObject = &e;
  } catch (const std::exception& e) {
    // A failure that is not the system's own (out of memory) is kept as the system's exception.
    try {
      throw EXmlException(U(e.what()));
    } catch (const Exception& x) {
      FException = std::current_exception();
      FExceptionObject = &x;
    }
  } catch (...) {
    try {
      throw EXmlException(SXmlUnknownException);
    } catch (const Exception& x) {
      FException = std::current_exception();
      FExceptionObject = &x;
    }
  }
  return E_FAIL;
}

void TSAXHandler::ClearException() noexcept {
  // Both are cleared together because the pointer refers into the exception that FException owns.
  FExceptionObject = nullptr;
  FException = nullptr;
}

}  // namespace Vesk
