#include "Visa/uclsVisa.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsHandleTable.h"
#include "Visa/cnstResourceStrings.h"
#include "Visa/uprcVisa.h"

namespace Vesk {

namespace {

struct TStatusText {
  uint32_t Status;
  const char16_t* Text;
};

// The standard's descriptions, sorted by status for the search.
constexpr TStatusText cStatusTexts[] = {
    {0x00000000, u"Operation completed successfully."},
    {0x3FFF0002, u"Specified event is already enabled for at least one of the specified mechanisms."},
    {0x3FFF0003, u"Specified event is already disabled for at least one of the specified mechanisms."},
    {0x3FFF0004, u"Operation completed successfully, but queue was already empty."},
    {0x3FFF0005, u"The specified termination character was read."},
    {0x3FFF0006, u"The number of bytes read is equal to the input count."},
    {0x3FFF000C, u"The event returned is valid. One or more events that occurred have not been raised because there "
                 u"was no room available on the queue at the time of their occurrence."},
    {0x3FFF0077, u"The specified configuration either does not exist or could not be loaded. VISA-specified defaults "
                 u"will be used."},
    {0x3FFF007D, u"Session opened successfully, but the device at the specified address is not responding."},
    {0x3FFF007E, u"The path from trigSrc to trigDest is already mapped."},
    {0x3FFF0080, u"Wait terminated successfully on receipt of an event notification. There is still at least one "
                 u"more event occurrence of the requested type(s) available for this session."},
    {0x3FFF0082, u"The specified object reference is uninitialized."},
    {0x3FFF0084, u"Although the specified state of the attribute is valid, it is not supported by this resource "
                 u"implementation."},
    {0x3FFF0085, u"The status code passed to the operation could not be interpreted."},
    {0x3FFF0088, u"The specified buffer is not supported."},
    {0x3FFF0098, u"Event handled successfully. Do not invoke any other handlers on this session for this event."},
    {0x3FFF0099, u"Operation completed successfully, and this session has nested shared locks."},
    {0x3FFF009A, u"Operation completed successfully, and this session has nested exclusive locks."},
    {0x3FFF009B, u"Asynchronous operation request was actually performed synchronously."},
    {0x3FFF00A9, u"The operation succeeded, but a lower level driver did not implement the extended functionality."},
    {0xBFFF0000, u"Unknown system error (miscellaneous error)."},
    {0xBFFF000E, u"The given session or object reference is invalid (both are the same value)."},
    {0xBFFF000F, u"Specified type of lock cannot be obtained or specified operation cannot be performed, because the "
                 u"resource is locked."},
    {0xBFFF0010, u"Invalid expression specified for search."},
    {0xBFFF0011, u"Insufficient location information or the device or resource is not present in the system."},
    {0xBFFF0012, u"Invalid resource reference specified. Parsing error."},
    {0xBFFF0013, u"Invalid access mode."},
    {0xBFFF0015, u"Timeout expired before operation completed."},
    {0xBFFF0016, u"The VISA driver failed to properly close the session or object reference. This might be due to an "
                 u"error freeing internal or OS resources, a failed network connection, or a lower-level driver or OS "
                 u"error."},
    {0xBFFF001B, u"Specified degree is invalid."},
    {0xBFFF001C, u"Specified job identifier is invalid."},
    {0xBFFF001D, u"The specified attribute is not defined or supported by the referenced session, event, or find "
                 u"list."},
    {0xBFFF001E, u"The specified state of the attribute is not valid, or is not supported as defined by the session, "
                 u"event, or find list."},
    {0xBFFF001F, u"The specified attribute is Read Only."},
    {0xBFFF0020, u"The specified type of lock is not supported by this resource."},
    {0xBFFF0021, u"The access key to the resource associated with this session is invalid."},
    {0xBFFF0026, u"Specified event type is not supported by the resource."},
    {0xBFFF0027, u"Invalid mechanism specified."},
    {0xBFFF0028, u"A handler is not currently installed for the specified event."},
    {0xBFFF0029, u"The given handler reference is invalid."},
    {0xBFFF002A, u"Specified event context is invalid."},
    {0xBFFF002D, u"The event queue for the specified type has overflowed (usually due to previous events not having "
                 u"been closed)."},
    {0xBFFF002F, u"The session must be enabled for events of the specified type in order to receive them."},
    {0xBFFF0030, u"The operation was aborted."},
    {0xBFFF0034, u"Violation of raw write protocol occurred during transfer."},
    {0xBFFF0035, u"Violation of raw read protocol occurred during transfer."},
    {0xBFFF0036, u"Device reported an output protocol error during transfer."},
    {0xBFFF0037, u"Device reported an input protocol error during transfer."},
    {0xBFFF0038, u"Bus error occurred during transfer."},
    {0xBFFF0039, u"Unable to queue the asynchronous operation because there is already an operation in progress."},
    {0xBFFF003A, u"Unable to start operation because setup is invalid (due to attributes being set to an "
                 u"inconsistent state)."},
    {0xBFFF003B, u"Unable to queue asynchronous operation."},
    {0xBFFF003C, u"Insufficient system resources to perform necessary memory allocation."},
    {0xBFFF003D, u"Invalid buffer mask specified."},
    {0xBFFF003E, u"Could not perform operation because of I/O error."},
    {0xBFFF003F, u"A format specifier in the format string is invalid."},
    {0xBFFF0041, u"A format specifier in the format string is not supported."},
    {0xBFFF0042, u"The specified trigger line is currently in use."},
    {0xBFFF0043, u"VI_ERROR_LINE_NRESERVED"},
    {0xBFFF0046, u"The specified mode is not supported by this VISA implementation."},
    {0xBFFF004A, u"Service request has not been received for the session."},
    {0xBFFF004E, u"Invalid address space specified."},
    {0xBFFF0051, u"Invalid offset specified."},
    {0xBFFF0052, u"Invalid source or destination width specified."},
    {0xBFFF0054, u"Specified offset is not accessible from this hardware."},
    {0xBFFF0055, u"Cannot support source and destination widths that are different."},
    {0xBFFF0057, u"The specified session is not currently mapped."},
    {0xBFFF0059, u"A previous response is still pending, causing a multiple query error."},
    {0xBFFF005F, u"No Listeners condition is detected (both NRFD and NDAC are deasserted)."},
    {0xBFFF0060, u"The interface associated with this session is not currently the controller in charge."},
    {0xBFFF0061, u"The interface associated with this session is not the system controller."},
    {0xBFFF0067, u"The given session or object reference does not support this operation."},
    {0xBFFF0068, u"An interrupt is still pending from a previous call."},
    {0xBFFF006A, u"A parity error occurred during transfer."},
    {0xBFFF006B, u"A framing error occurred during transfer."},
    {0xBFFF006C, u"An overrun error occurred during transfer. A character was not read from the hardware before the "
                 u"next character arrived."},
    {0xBFFF006E, u"The path from trigSrc to trigDest is not currently mapped."},
    {0xBFFF0070, u"The specified offset is not properly aligned for the access width of the operation."},
    {0xBFFF0071, u"A specified user buffer is not valid or cannot be accessed for the required size."},
    {0xBFFF0072, u"The resource is valid, but VISA cannot currently access it."},
    {0xBFFF0076, u"Specified width is not supported by this hardware."},
    {0xBFFF0078, u"The value of some parameter\u2014which parameter is not known\u2014is invalid."},
    {0xBFFF0079, u"The protocol specified is invalid."},
    {0xBFFF007B, u"Invalid size of window specified."},
    {0xBFFF0080, u"The specified session currently contains a mapped window."},
    {0xBFFF0081, u"The given operation is not implemented."},
    {0xBFFF0083, u"Invalid length specified."},
    {0xBFFF0091, u"The specified mode is invalid."},
    {0xBFFF009C, u"The current session did not have any lock on the resource."},
    {0xBFFF009D, u"The device does not export any memory."},
    {0xBFFF009E, u"A code library required by VISA could not be located or loaded."},
    {0xBFFF009F, u"The interface cannot generate an interrupt on the requested level or with the requested statusID "
                 u"value."},
    {0xBFFF00A0, u"The value specified by the line parameter is invalid."},
    {0xBFFF00A1, u"An error occurred while trying to open the specified file. Possible reasons include an invalid path "
                 u"or lack of access rights."},
    {0xBFFF00A2, u"An error occurred while performing I/O on the specified file."},
    {0xBFFF00A3, u"One of the specified lines (trigSrc or trigDest) is not supported by this VISA implementation, or "
                 u"the combination of lines is not a valid mapping."},
    {0xBFFF00A4, u"The specified mechanism is not supported for the given event type."},
    {0xBFFF00A5, u"The interface type is valid but the specified interface number is not configured."},
    {0xBFFF00A6, u"The connection for the given session has been lost."},
    {0xBFFF00A7, u"The remote machine does not exist or is not accepting any connections."},
    {0xBFFF00A8, u"Access to the remote machine is denied."},
};
static_assert(std::size(cStatusTexts) == 101);

// Raises for an error status; every other status lets the operation go on.
inline void Check(int32_t Status) {
  if (Status < 0) RaiseVisaError(Status);
}

// The bytes as an 8-bit string of code page 437, unchanged.
AnsiString ReplyString(const unsigned char* Bytes, std::size_t Count) {
  return AnsiString::FromCodePage(reinterpret_cast<const char*>(Bytes), Count, 437);
}

}  // namespace

UnicodeString VisaStatusText(int32_t Status) {
  const auto S = static_cast<uint32_t>(Status);
  const auto* It = std::lower_bound(std::begin(cStatusTexts), std::end(cStatusTexts), S,
                                    [](const TStatusText& T, uint32_t V) { return T.Status < V; });
  if (It == std::end(cStatusTexts) || It->Status != S) return UnicodeString(VisaStrings::SVisaUnknownError);
  return UnicodeString(It->Text);
}

void RaiseVisaError(int32_t Status) {
  throw EVisaException(Format(VisaStrings::SVisaCallFailed, {Status, VisaStatusText(Status)}),
                       static_cast<uint32_t>(Status));
}

int32_t VisaEventHandler(uint32_t, uint32_t, uint32_t, void* UserHandle) {
  static_cast<TVisaEvent*>(UserHandle)->SetEvent();
  return Visa::VI_SUCCESS;
}

// ---- manager ----------------------------------------------------------------------------------------------

VisaDetail::TManagerSession::~TManagerSession() {
  try {
    Vi().viClose(Session);
  } catch (...) {
    // The library was bound when the session was opened; nothing more can be done here.
  }
}

TVisaResourceManager::TVisaResourceManager() {
  Check(Vi().viOpenDefaultRM(&FSession));
  FManager = std::make_shared<VisaDetail::TManagerSession>(FSession);
  FHasSession = true;
}

TVisaResourceManager::~TVisaResourceManager() = default;

TVisaResource* TVisaResourceManager::OpenResource(const AnsiString& Name, uint32_t Mode, uint32_t Timeout) {
  uint32_t Session = 0;
  const std::string Text(Name.view());  // zero-terminated; a name with a zero byte ends there
  Check(Vi().viOpen(FSession, Text.c_str(), Mode, Timeout, &Session));
  try {
    return New<TVisaResource>(Session, FManager).release();
  } catch (...) {
    Vi().viClose(Session);
    throw;
  }
}

// ---- resource ---------------------------------------------------------------------------------------------

TVisaResource::TVisaResource(uint32_t Session, std::shared_ptr<VisaDetail::TManagerSession> Manager)
    : FSession(Session), FManager(std::move(Manager)) {}

TVisaResource::~TVisaResource() {
  FServiceRequestEvent.reset();
  try {
    Vi().viClose(FSession);
  } catch (...) {
  }
}

void TVisaResource::AnsiWrite(const AnsiString& Value) {
  uint32_t Written = 0;
  Check(Vi().viWrite(FSession, reinterpret_cast<const unsigned char*>(Value.data()),
                     static_cast<uint32_t>(Value.size()), &Written));
}

AnsiString TVisaResource::Read(uint32_t BufSize, AnsiString* Command, bool NoLF) {
  if (Command) *Command = AnsiString();
  std::vector<unsigned char> Temporary;
  unsigned char* Buf = FReadBuf;
  if (BufSize >= cReadBufSize) {
    Temporary.resize(BufSize);
    Buf = Temporary.data();
  }
  uint32_t Count = 0;
  Check(Vi().viRead(FSession, Buf, BufSize, &Count));
  // A library that reports more than it was asked for is not believed past the buffer.
  std::size_t N = std::min(Count, BufSize);
  if (NoLF)
    while (N > 0 && Buf[N - 1] == 0x0A) --N;
  if (!Command) return ReplyString(Buf, N);
  const auto* Space = static_cast<const unsigned char*>(std::memchr(Buf, 0x20, N));
  if (!Space) {
    *Command = ReplyString(Buf, N);
    return AnsiString::FromCodePage("", 0, 437);
  }
  const auto At = static_cast<std::size_t>(Space - Buf);
  *Command = ReplyString(Buf, At);
  return ReplyString(Buf + At + 1, N - At - 1);
}

AnsiString TVisaResource::AnsiQuery(const AnsiString& Query) {
  AnsiWrite(Query);
  return Read(cReadBufSize, nullptr, false);
}

AnsiString TVisaResource::AnsiQueryNoLF(const AnsiString& Query) {
  AnsiWrite(Query);
  return Read(cReadBufSize, nullptr, true);
}

AnsiString TVisaResource::AnsiQueryCommandParamNoLF(const AnsiString& Query, AnsiString& Command) {
  Command = AnsiString();
  AnsiWrite(Query);
  return Read(cReadBufSize, &Command, true);
}

void TVisaResource::ExclusiveLock(uint32_t Timeout) {
  char AccessKey[256];
  Check(Vi().viLock(FSession, Visa::VI_EXCLUSIVE_LOCK, Timeout, nullptr, AccessKey));
}

void TVisaResource::Unlock() { Check(Vi().viUnlock(FSession)); }

uint16_t TVisaResource::ReadSTB() {
  uint16_t Status = 0;
  Check(Vi().viReadSTB(FSession, &Status));
  return Status;
}

TMemoryStream* TVisaResource::ReadBlob(uint32_t BufSize) {
  auto Stream = New<TMemoryStream>();
  Stream->SetSize(BufSize);
  uint32_t Count = 0;
  // Binary data: a 0x0A inside is no end of the reply, so the termination character is off for this
  // read and comes back afterwards (a library that cannot tell reads as it is set).
  const Visa::TVisaEntryPoints& Library = Vi();
  uint64_t TermCharEnabled = 0;
  const bool Switch =
      !Visa::ViFailed(Library.viGetAttribute(FSession, Visa::VI_ATTR_TERMCHAR_EN, &TermCharEnabled)) &&
      static_cast<uint16_t>(TermCharEnabled) != 0 &&
      !Visa::ViFailed(Library.viSetAttribute(FSession, Visa::VI_ATTR_TERMCHAR_EN, 0));
  const int32_t Status =
      Library.viRead(FSession, static_cast<unsigned char*>(Stream->Memory()), BufSize, &Count);
  if (Switch) Library.viSetAttribute(FSession, Visa::VI_ATTR_TERMCHAR_EN, 1);
  Check(Status);
  Stream->SetSize(std::min(Count, BufSize));
  Stream->SetPosition(0);
  return Stream.release();
}

void TVisaResource::WriteBlob(TStream* Stream) {
  const auto Size = static_cast<uint32_t>(Stream->Size());
  uint32_t Written = 0;
  if (auto* Memory = CheckedObjectCast<TCustomMemoryStream>(Stream)) {
    Check(Vi().viWrite(FSession, static_cast<const unsigned char*>(Memory->Memory()), Size, &Written));
    return;
  }
  std::vector<unsigned char> Buffer(Size);
  Stream->SetPosition(0);
  Stream->ReadBuffer(Buffer.data(), Size);
  Check(Vi().viWrite(FSession, Buffer.data(), Size, &Written));
}

uint32_t TVisaResource::Timeout() {
  uint32_t Value = 0;
  Check(Vi().viGetAttribute(FSession, Visa::VI_ATTR_TMO_VALUE, &Value));
  return Value;
}

void TVisaResource::SetTimeout(uint32_t Value) {
  Check(Vi().viSetAttribute(FSession, Visa::VI_ATTR_TMO_VALUE, Value));
}

TVisaEvent* TVisaResource::ServiceRequestEvent() {
  if (!FServiceRequestEvent) FServiceRequestEvent = New<TVisaEvent>(this, Visa::VI_EVENT_SERVICE_REQ);
  return FServiceRequestEvent.get();
}

// ---- event ----------------------------------------------------------------------------------------------

TVisaEvent::TVisaEvent(TVisaResource* VisaResource, uint32_t EventType)
    : FVisaResource(VisaResource), FEventType(EventType) {}

TVisaEvent::~TVisaEvent() {
  if (FInstalled) {
    try {
      Vi().viUninstallHandler(FVisaResource->Session(), FEventType, &VisaEventHandler, this);
    } catch (...) {
    }
  }
  std::lock_guard Guard(FHandleSection);
  if (FHandle) CloseHandle(FHandle);
}

void TVisaEvent::SetEvent() {
  std::lock_guard Guard(FHandleSection);
  FEventIsSet = true;
  if (FEventObject) FEventObject->SetEvent();
}

void TVisaEvent::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  const uint32_t Session = FVisaResource->Session();
  if (FEnabled) {
    Check(Vi().viDisableEvent(Session, FEventType, Visa::VI_HNDLR));
    FEnabled = false;
    return;
  }
  if (!FInstalled) {
    Check(Vi().viInstallHandler(Session, FEventType, &VisaEventHandler, this));
    FInstalled = true;
  }
  Check(Vi().viEnableEvent(Session, FEventType, Visa::VI_HNDLR, 0));
  FEnabled = true;
}

void TVisaEvent::SetManualReset(bool Value) {
  if (Value == FManualReset) return;
  {
    std::lock_guard Guard(FHandleSection);
    if (FHandle) {
      // A zero wait tells the state (and takes an automatic event's signal, which the next one inherits).
      FEventIsSet = WaitForHandle(FHandle, 0) == WAIT_OBJECT_0;
      CloseHandle(FHandle);
      FHandle = 0;
      FEventObject.reset();
    }
  }
  FManualReset = Value;
}

uint64_t TVisaEvent::Handle() {
  std::lock_guard Guard(FHandleSection);
  if (!FHandle) {
    auto Event = TEventObject::Create(FManualReset, FEventIsSet);
    if (!Event) RaiseOSError(GetLastOSError());
    FHandle = AddHandle(Event);
    FEventObject = std::move(Event);
  }
  return FHandle;
}

}  // namespace Vesk
