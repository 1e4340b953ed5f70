// The instrument classes over the instrument library: a resource manager session, instrument sessions
// with 8-bit text reads, writes and queries, raw blocks, locks, the status byte and the time-out, and the
// service-request event that scripts wait on through the handle table.
//
// Every library call that answers an error status raises EVisaException "A call to VISA failed with error
// status 0x%.8x: %s"; completion and warning statuses pass without a word.
//
// Decisions beyond the plain contract:
// - The manager's session is shared with the resources opened through it and closed when the last of
//   them goes, so freeing the manager first leaves its resources working.
// - Destructors cannot raise: a failing close or handler removal is not reported, and the session is
//   gone from the object either way; a failing handler removal still closes the resource's session.
// - A failed Enabled write leaves Enabled as it was, so a later attempt tries again.
// - The event's Handle is a number of the handle table (Utils/uclsHandleTable.h). A ManualReset change
//   closes that number; a wait already on it keeps the old event alive until it returns.
// - The event handler may run on the library's thread: it only takes the event's lock, records the event
//   and signals the table's event.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Visa/uclsExceptions.h"

namespace Vesk {

class TEventObject;
class TMemoryStream;
class TStream;
class TVisaEvent;
class TVisaResource;

// The text of a status: the standard's description of the 101 codes it knows, "Unknown error" else.
UnicodeString VisaStatusText(int32_t Status);
// Raises EVisaException for Status.
[[noreturn]] void RaiseVisaError(int32_t Status);
// The callback installed with the library: UserHandle is the TVisaEvent that installed it.
int32_t VisaEventHandler(uint32_t Session, uint32_t EventType, uint32_t Context, void* UserHandle);

class TVisaObject : public TObject {
  VESK_CLASS(TVisaObject, TObject)
};

namespace VisaDetail {
// A manager session, closed by its last holder.
struct TManagerSession {
  uint32_t Session = 0;
  TManagerSession(const TManagerSession&) = delete;
  TManagerSession& operator=(const TManagerSession&) = delete;
  explicit TManagerSession(uint32_t S) noexcept : Session(S) {}
  ~TManagerSession();
};
}  // namespace VisaDetail

class TVisaResourceManager : public TVisaObject {
  VESK_CLASS(TVisaResourceManager, TVisaObject)
  // Opens the default resource manager session.
  TVisaResourceManager();
  ~TVisaResourceManager() override;

  // A new session on the resource Name; the caller owns it.
  TVisaResource* OpenResource(const AnsiString& Name, uint32_t Mode, uint32_t Timeout);
  uint32_t Session() const noexcept { return FSession; }

 private:
  uint32_t FSession = 0;
  bool FHasSession = false;
  std::shared_ptr<VisaDetail::TManagerSession> FManager;
};

class TVisaResource : public TVisaObject {
  VESK_CLASS(TVisaResource, TVisaObject)
  static constexpr uint32_t cReadBufSize = 10240;

  // Takes over the open session; Manager (may be null) is the manager session it came from.
  explicit TVisaResource(uint32_t Session, std::shared_ptr<VisaDetail::TManagerSession> Manager = nullptr);
  ~TVisaResource() override;

  void AnsiWrite(const AnsiString& Value);
  AnsiString AnsiRead() { return Read(cReadBufSize, nullptr, false); }
  AnsiString AnsiRead(uint32_t BufSize) { return Read(BufSize, nullptr, false); }
  AnsiString AnsiReadNoLF() { return Read(cReadBufSize, nullptr, true); }
  AnsiString AnsiReadNoLF(uint32_t BufSize) { return Read(BufSize, nullptr, true); }
  // The reply up to its first space is Command, the rest the result.
  AnsiString AnsiReadCommandParamNoLF(AnsiString& Command) { return Read(cReadBufSize, &Command, true); }
  AnsiString AnsiReadCommandParamNoLF(AnsiString& Command, uint32_t BufSize) { return Read(BufSize, &Command, true); }
  AnsiString AnsiQuery(const AnsiString& Query);
  AnsiString AnsiQueryNoLF(const AnsiString& Query);
  AnsiString AnsiQueryCommandParamNoLF(const AnsiString& Query, AnsiString& Command);
  void ExclusiveLock(uint32_t Timeout);
  void Unlock();
  uint16_t ReadSTB();
  // One read of at most BufSize raw bytes into a new stream the caller owns.
  TMemoryStream* ReadBlob(uint32_t BufSize);
  // Sends the stream's whole content (a memory stream's block as it is, whatever its position).
  void WriteBlob(TStream* Stream);
  uint32_t Timeout();
  void SetTimeout(uint32_t Value);
  // Made on first use; the resource owns it.
  TVisaEvent* ServiceRequestEvent();
  uint32_t Session() const noexcept { return FSession; }

 private:
  AnsiString Read(uint32_t BufSize, AnsiString* Command, bool NoLF);

  uint32_t FSession;
  std::shared_ptr<VisaDetail::TManagerSession> FManager;
  std::unique_ptr<TVisaEvent> FServiceRequestEvent;
  unsigned char FReadBuf[cReadBufSize];
};

class TVisaEvent : public TObject {
  VESK_CLASS(TVisaEvent, TObject)
  TVisaEvent(TVisaResource* VisaResource, uint32_t EventType);
  ~TVisaEvent() override;

  // Records that the event occurred and signals the handle's event when there is one. Any thread.
  void SetEvent();
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value);
  bool ManualReset() const noexcept { return FManualReset; }
  void SetManualReset(bool Value);
  // The handle table's number of the event, made on first use.
  uint64_t Handle();
  uint32_t EventType() const noexcept { return FEventType; }

 private:
  TVisaResource* FVisaResource;
  uint64_t FHandle = 0;
  bool FEnabled = false;
  bool FManualReset = false;
  bool FEventIsSet = false;
  uint32_t FEventType;
  bool FInstalled = false;
  std::mutex FHandleSection;  // FHandle, FEventObject and FEventIsSet
  std::shared_ptr<TEventObject> FEventObject;
};

}  // namespace Vesk
