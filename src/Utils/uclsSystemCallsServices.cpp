// Services: the handles scripts hold, the access each operation needs, the backend in memory and the
// backend over systemd's manager on D-Bus.
//
// What systemd does not have is answered as near as the system the scripts were written for would:
// a unit cannot be paused or continued (1052 while it runs), and its display name is its description.
#include "Utils/uclsSystemCalls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/Core/Exceptions.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSdBus.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {

using namespace WinError;

// ---- in memory ----------------------------------------------------------------------------------------

void TMemoryServiceBackend::AddService(const UnicodeString& Name, TService Service) {
  // Duplicates are not checked: a name added twice, even in another case, gets a second entry, and
  // Find returns only the first.
  std::lock_guard Guard(FLock);
  FServices.emplace_back(Name, std::move(Service));
}

// The caller must hold FLock. The pointer it returns points into FServices, so it is only good
// while the lock is held and no AddService grows the vector.
TMemoryServiceBackend::TService* TMemoryServiceBackend::Find(const UnicodeString& Name) {
  // Service names are compared without regard to case.
  for (auto& [N, S] : FServices)
    if (SameText(N, Name)) return &S;
  return nullptr;
}

uint32_t TMemoryServiceBackend::Exists(const UnicodeString& Name) {
  std::lock_guard Guard(FLock);
  return Find(Name) ? ERROR_SUCCESS : ERROR_SERVICE_DOES_NOT_EXIST;
}

// Only a stopped service can be started. Any other state, including paused or a pending state,
// answers ERROR_SERVICE_ALREADY_RUNNING. A start goes straight to SERVICE_RUNNING, with no
// start-pending step.
uint32_t TMemoryServiceBackend::Start(const UnicodeString& Name) {
  std::lock_guard Guard(FLock);
  TService* S = Find(Name);
  if (!S) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (S->State != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
  S->State = SERVICE_RUNNING;
  return ERROR_SUCCESS;
}

uint32_t TMemoryServiceBackend::Control(const UnicodeString& Name, uint32_t Control, uint32_t& State) {
  std::lock_guard Guard(FLock);
  TService* S = Find(Name);
  if (!S) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The stopped check comes before the control is looked at. So an unknown control sent to a
  // stopped service answers ERROR_SERVICE_NOT_ACTIVE, not ERROR_INVALID_SERVICE_CONTROL.
  if (S->State == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
  switch (Control) {
    case SERVICE_CONTROL_STOP: S->State = SERVICE_STOPPED; break;
    case SERVICE_CONTROL_PAUSE: S->State = SERVICE_PAUSED; break;
    case SERVICE_CONTROL_CONTINUE: S->State = SERVICE_RUNNING; break;
    case SERVICE_CONTROL_INTERROGATE: break;
    default: return ERROR_INVALID_SERVICE_CONTROL;
  }
  // State is written only on success. After an interrogate, or a pause sent to a service already
  // paused, it reports the unchanged state.
  State = S->State;
  return ERROR_SUCCESS;
}

uint32_t TMemoryServiceBackend::QueryState(const UnicodeString& Name, uint32_t& State) {
  std::lock_guard Guard(FLock);
  const TService* S = Find(Name);
  if (!S) return ERROR_SERVICE_DOES_NOT_EXIST;
  State = S->State;
  return ERROR_SUCCESS;
}

uint32_t TMemoryServiceBackend::QueryDescription(const UnicodeString& Name, UnicodeString& Description) {
  std::lock_guard Guard(FLock);
  const TService* S = Find(Name);
  if (!S) return ERROR_SERVICE_DOES_NOT_EXIST;
  Description = S->Description;
  return ERROR_SUCCESS;
}

uint32_t TMemoryServiceBackend::QueryDisplayName(const UnicodeString& Name, UnicodeString& DisplayName) {
  std::lock_guard Guard(FLock);
  const TService* S = Find(Name);
  if (!S) return ERROR_SERVICE_DOES_NOT_EXIST;
  DisplayName = S->DisplayName;
  return ERROR_SUCCESS;
}

uint32_t TMemoryServiceBackend::EnumDependents(const UnicodeString& Name, uint32_t Filter,
                                               std::vector<TServiceEntry>& Entries) {
  std::lock_guard Guard(FLock);
  if (!Find(Name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The service name is checked first, so an unknown service with a bad filter answers
  // ERROR_SERVICE_DOES_NOT_EXIST. Filter must be a nonzero subset of SERVICE_STATE_ALL.
  if (Filter == 0 || Filter > SERVICE_STATE_ALL) return ERROR_INVALID_PARAMETER;
  Entries.clear();
  for (const auto& [N, S] : FServices) {
    bool Depends = false;
    // Only direct dependents are found: a service that names Name in its DependsOn list, compared
    // without regard to case. Services that depend on those dependents are not included.
    for (const UnicodeString& D : S.DependsOn) Depends = Depends || SameText(D, Name);
    // Paused and pending states count as active. So a filter of SERVICE_ACTIVE lists every
    // dependent that is not stopped.
    const bool Active = S.State != SERVICE_STOPPED;
    if (Depends && (Filter & (Active ? SERVICE_ACTIVE : SERVICE_INACTIVE)))
      Entries.push_back({N, S.DisplayName, S.State});
  }
  return ERROR_SUCCESS;
}

// ---- systemd over D-Bus ---------------------------------------------------------------------------------

namespace {

constexpr const char* cSystemd = "org.freedesktop.systemd1";
constexpr const char* cSystemdPath = "/org/freedesktop/systemd1";
constexpr const char* cManager = "org.freedesktop.systemd1.Manager";
constexpr const char* cUnit = "org.freedesktop.systemd1.Unit";

// Owns one sd_bus_error. It cannot be copied, so the error's name and message are freed exactly
// once.
class TBusError {
 public:
  TBusError() = default;
  TBusError(const TBusError&) = delete;
  TBusError& operator=(const TBusError&) = delete;
  // An error no call has filled holds nothing (the library may not even be open).
  ~TBusError() {
    if (FError.name || FError.message) SdBus().sd_bus_error_free(&FError);
  }
  sd_bus_error* Get() noexcept { return &FError; }
  bool Is(const char* Name) const noexcept { return SdBus().sd_bus_error_has_name(&FError, Name); }
  // The Windows code of a failed call.
  uint32_t Code(int R) const noexcept {
    // The systemd error for an unknown unit is checked before the errno. The code then prefers the
    // error's own errno when it is positive, and otherwise negates the call's return value: R =
    // -110 gives errno 110.
    if (Is("org.freedesktop.systemd1.NoSuchUnit")) return ERROR_SERVICE_DOES_NOT_EXIST;
    const int Err = SdBus().sd_bus_error_get_errno(&FError);
    return WinErrorFromErrno(Err > 0 ? Err : -R);
  }

 private:
  sd_bus_error FError = SD_BUS_ERROR_NULL;
};

// Holds the reference to one reply message and drops it when the scope ends, on every return path.
struct TMessage {
  sd_bus_message* M = nullptr;
  TMessage() = default;
  TMessage(const TMessage&) = delete;
  TMessage& operator=(const TMessage&) = delete;
  ~TMessage() {
    if (M) SdBus().sd_bus_message_unref(M);
  }
};

// Each public method takes FLock for its whole run. So calls on one backend are serialized, and
// the lazily opened FBus is never used from two threads at once.
class TSystemdServiceBackend : public TInterfacedObject, public IServiceBackend {
  VESK_CLASS(TSystemdServiceBackend, TInterfacedObject)
  explicit TSystemdServiceBackend(std::string Address) : FAddress(std::move(Address)) {}
  ~TSystemdServiceBackend() override {
    // Flushes any queued outgoing messages before the connection is closed and released.
    if (FBus) SdBus().sd_bus_flush_close_unref(FBus);
  }

  // Exists answers whatever UnitPath does, so checking a unit can load it into the manager.
  uint32_t Exists(const UnicodeString& Name) override {
    std::lock_guard Guard(FLock);
    std::string Path;
    return UnitPath(Name, Path);
  }

  uint32_t Start(const UnicodeString& Name) override {
    std::lock_guard Guard(FLock);
    uint32_t State = 0;
    // Reads ActiveState first, so that a unit that is active, activating or deactivating answers
    // ERROR_SERVICE_ALREADY_RUNNING without a StartUnit call.
    if (const uint32_t Code = StateOf(Name, State)) return Code;
    if (State != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    // StartUnit queues a job and answers once the job is queued. The unit may still be activating
    // when this returns.
    return Job("StartUnit", Name);
  }

  uint32_t Control(const UnicodeString& Name, uint32_t Control, uint32_t& State) override {
    std::lock_guard Guard(FLock);
    if (const uint32_t Code = StateOf(Name, State)) return Code;
    if (State == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    switch (Control) {
      case SERVICE_CONTROL_STOP:
        if (const uint32_t Code = Job("StopUnit", Name)) return Code;
        // After the stop job is queued, the state is read again. The caller then sees
        // SERVICE_STOP_PENDING or SERVICE_STOPPED rather than the running state read before.
        return StateOf(Name, State);
      // State already holds the state StateOf just read.
      case SERVICE_CONTROL_INTERROGATE: return ERROR_SUCCESS;
      // A unit knows no pause.
      default: return ERROR_INVALID_SERVICE_CONTROL;
    }
  }

  uint32_t QueryState(const UnicodeString& Name, uint32_t& State) override {
    std::lock_guard Guard(FLock);
    return StateOf(Name, State);
  }

  uint32_t QueryDescription(const UnicodeString& Name, UnicodeString& Description) override {
    std::lock_guard Guard(FLock);
    return Property(Name, "Description", Description);
  }

  uint32_t QueryDisplayName(const UnicodeString& Name, UnicodeString& DisplayName) override {
    std::lock_guard Guard(FLock);
    return Property(Name, "Description", DisplayName);
  }

  uint32_t EnumDependents(const UnicodeString& Name, uint32_t Filter,
                          std::vector<TServiceEntry>& Entries) override {
    std::lock_guard Guard(FLock);
    // The filter is checked before the unit is looked up. So a bad filter answers
    // ERROR_INVALID_PARAMETER even for a unit that does not exist.
    if (Filter == 0 || Filter > SERVICE_STATE_ALL) return ERROR_INVALID_PARAMETER;
    std::string Path;
    if (const uint32_t Code = UnitPath(Name, Path)) return Code;
    char** Names = nullptr;
    TBusError Error;
    // Only units listed in RequiredBy count as dependents. Units that merely want this one are not
    // listed.
    const int R =
        SdBus().sd_bus_get_property_strv(FBus, cSystemd, Path.c_str(), cUnit, "RequiredBy", Error.Get(), &Names);
    if (R < 0) return Error.Code(R);
    uint32_t Code = ERROR_SUCCESS;
    Entries.clear();
    // Each dependent is looked up again by its full unit name; a name that has a dot gets no
    // suffix. After the first failure no further lookups are made, but the loop runs on. Entries
    // keeps what was added before the failure, and the failing code is returned.
    for (char** N = Names; N && *N; ++N) {
      const UnicodeString Dependent = UTF8ToUnicode(*N);
      TServiceEntry E{Dependent, {}, SERVICE_STOPPED};
      if (!Code) Code = StateOf(Dependent, E.CurrentState);
      if (!Code) Code = Property(Dependent, "Description", E.DisplayName);
      if (!Code && (Filter & (E.CurrentState != SERVICE_STOPPED ? SERVICE_ACTIVE : SERVICE_INACTIVE)))
        Entries.push_back(std::move(E));
    }
    // The string vector and each of its strings were allocated by the library, so both levels are
    // freed with free.
    for (char** N = Names; N && *N; ++N) std::free(*N);
    std::free(Names);
    return Code;
  }

 private:
  // An empty address opens the system bus. Any other address builds a connection to that address
  // as a bus client. On any failure the partly built bus is released and FBus reset, so the next
  // call tries again.
  uint32_t Connect() {
    if (FBus) return ERROR_SUCCESS;
    // Without systemd's client library there is no bus to reach.
    if (!TSdBusLibrary::Get()) return WinErrorFromErrno(ENOSYS);
    int R = 0;
    if (FAddress.empty()) {
      R = SdBus().sd_bus_open_system(&FBus);
    } else {
      R = SdBus().sd_bus_new(&FBus);
      if (R >= 0) R = SdBus().sd_bus_set_address(FBus, FAddress.c_str());
      if (R >= 0) R = SdBus().sd_bus_set_bus_client(FBus, 1);
      if (R >= 0) R = SdBus().sd_bus_start(FBus);
    }
    if (R < 0) {
      if (FBus) SdBus().sd_bus_unref(FBus);
      FBus = nullptr;
      return WinErrorFromErrno(-R);
    }
    return ERROR_SUCCESS;
  }

  // A name without a dot is taken as a service unit: "sshd" becomes "sshd.service". "cron.timer"
  // is kept as is, and so is "my.app", which gets no suffix.
  static std::string UnitName(const UnicodeString& Name) {
    std::string N = ToUTF8(Name);
    if (N.find('.') == std::string::npos) N += ".service";
    return N;
  }

  // The unit's object path; 1060 for a unit the manager does not know. A unit that is not in memory
  // is loaded first (an installed but inactive unit may have been unloaded).
  uint32_t UnitPath(const UnicodeString& Name, std::string& Path) {
    if (Name.IsEmpty()) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (const uint32_t Code = Connect()) return Code;
    const std::string Unit = UnitName(Name);
    TBusError GetError;
    // GetUnit knows only units the manager holds in memory. When it fails for any reason, the unit
    // is loaded instead.
    if (ObjectPath("GetUnit", Unit, GetError, Path) >= 0) return ERROR_SUCCESS;
    TBusError LoadError;
    const int R = ObjectPath("LoadUnit", Unit, LoadError, Path);
    if (R < 0) {
      // A manager that cannot load units knows only those it holds.
      if (LoadError.Is("org.freedesktop.DBus.Error.UnknownMethod")) return ERROR_SERVICE_DOES_NOT_EXIST;
      return LoadError.Code(R);
    }
    char* Load = nullptr;
    TBusError StateError;
    const int S =
        SdBus().sd_bus_get_property_string(FBus, cSystemd, Path.c_str(), cUnit, "LoadState", StateError.Get(), &Load);
    if (S < 0) return StateError.Code(S);
    // A unit the manager loads but cannot find has the LoadState "not-found". Such a unit answers
    // 1060, like an unknown one.
    const bool Missing = std::strcmp(Load, "not-found") == 0;
    std::free(Load);
    return Missing ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_SUCCESS;
  }

  // Returns 0 with Path set, or a negative errno-style value. A reply whose object path reads as
  // null gives -EINVAL.
  int ObjectPath(const char* Method, const std::string& Unit, TBusError& Error, std::string& Path) {
    TMessage Reply;
    int R = SdBus().sd_bus_call_method(FBus, cSystemd, cSystemdPath, cManager, Method, Error.Get(), &Reply.M, "s",
                               Unit.c_str());
    if (R < 0) return R;
    const char* P = nullptr;
    R = SdBus().sd_bus_message_read(Reply.M, "o", &P);
    if (R < 0 || !P) return R < 0 ? R : -EINVAL;
    Path = P;
    return 0;
  }

  // Each property query resolves the unit path again, so it costs at least two bus calls.
  uint32_t Property(const UnicodeString& Name, const char* Property, UnicodeString& Value) {
    std::string Path;
    if (const uint32_t Code = UnitPath(Name, Path)) return Code;
    char* Text = nullptr;
    TBusError Error;
    const int R =
        SdBus().sd_bus_get_property_string(FBus, cSystemd, Path.c_str(), cUnit, Property, Error.Get(), &Text);
    if (R < 0) return Error.Code(R);
    Value = UTF8ToUnicode(Text ? Text : "");
    std::free(Text);
    return ERROR_SUCCESS;
  }

  uint32_t StateOf(const UnicodeString& Name, uint32_t& State) {
    UnicodeString Active;
    if (const uint32_t Code = Property(Name, "ActiveState", Active)) return Code;
    const std::u16string_view A = Active.view();
    // "reloading" counts as running. "inactive", "failed" and any state not listed here map to
    // SERVICE_STOPPED.
    State = A == u"active" || A == u"reloading" ? SERVICE_RUNNING
            : A == u"activating"                ? SERVICE_START_PENDING
            : A == u"deactivating"              ? SERVICE_STOP_PENDING
                                                : SERVICE_STOPPED;
    return ERROR_SUCCESS;
  }

  uint32_t Job(const char* Method, const UnicodeString& Name) {
    const std::string Unit = UnitName(Name);
    TBusError Error;
    TMessage Reply;
    // The "replace" mode lets this job replace a conflicting queued job. The call answers once the
    // job is queued, not when it has finished.
    const int R = SdBus().sd_bus_call_method(FBus, cSystemd, cSystemdPath, cManager, Method, Error.Get(), &Reply.M,
                                     "ss", Unit.c_str(), "replace");
    return R < 0 ? Error.Code(R) : ERROR_SUCCESS;
  }

  // Guards FBus and every bus call made through it.
  std::mutex FLock;
  std::string FAddress;
  sd_bus* FBus = nullptr;
};

// A function-local static, so the lock exists before its first use, whatever order statics are set
// up in.
std::mutex& BackendLock() {
  static std::mutex M;
  return M;
}
TComPtr<IServiceBackend>& InstalledBackend() {
  static TComPtr<IServiceBackend> Backend;
  return Backend;
}

// The system's manager, on the bus MORVANE_SERVICE_BUS names when it is set. A test run
// (MORVANE_TEST_TMP) without such a bus gets a manager without services, so that no test can reach a
// real one.
TComPtr<IServiceBackend> CurrentBackend() {
  std::lock_guard Guard(BackendLock());
  // The backend is chosen once, on the first call. Later changes to the environment have no effect
  // unless SetServiceBackend installs another.
  if (!InstalledBackend()) {
    const char* Bus = std::getenv("MORVANE_SERVICE_BUS");
    if (Bus && *Bus) InstalledBackend() = CreateSystemdServiceBackend(Bus);
    else if (std::getenv("MORVANE_TEST_TMP"))
      InstalledBackend() = MakeInterfaced<TMemoryServiceBackend, IServiceBackend>();
    else InstalledBackend() = CreateSystemdServiceBackend();
  }
  // Returns its own reference, so a caller keeps this backend alive even if another is installed
  // meanwhile.
  return InstalledBackend();
}

// ---- handles --------------------------------------------------------------------------------------------

class TServiceManagerObject final : public TUnwaitableHandleObject {
 public:
  // Keeps the access as it was asked for. No right is refused when the manager is opened; each
  // operation checks its own bits later.
  explicit TServiceManagerObject(uint32_t Access) noexcept : FAccess(Access) {}
  uint32_t Access() const noexcept { return FAccess; }

 private:
  uint32_t FAccess;
};

class TServiceObject final : public TUnwaitableHandleObject {
 public:
  TServiceObject(UnicodeString Name, uint32_t Access, TComPtr<IServiceBackend> Backend)
      : FName(std::move(Name)), FAccess(Access), FBackend(std::move(Backend)) {}
  const UnicodeString& Name() const noexcept { return FName; }
  uint32_t Access() const noexcept { return FAccess; }
  IServiceBackend& Backend() const noexcept { return *FBackend; }

 private:
  UnicodeString FName;
  uint32_t FAccess;
  TComPtr<IServiceBackend> FBackend;  // the one it was opened with, also when another is installed
};

// The service of Handle when it was opened with every bit of Needed.
uint32_t ServiceFor(uint64_t Handle, uint32_t Needed, std::shared_ptr<TServiceObject>& Service) {
  Service = FindHandleOf<TServiceObject>(Handle);
  if (!Service) return ERROR_INVALID_HANDLE;
  // Every bit of Needed must be present. Access SERVICE_ALL_ACCESS passes a check for SERVICE_STOP
  // (0x20), while access of SERVICE_QUERY_STATUS (0x4) alone answers ERROR_ACCESS_DENIED.
  return (Service->Access() & Needed) == Needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool IsThisMachine(const UnicodeString& Machine) {
  std::u16string_view M = Machine.view();
  while (M.starts_with(u"\\")) M.remove_prefix(1);
  if (M.empty() || M == u"." || SameText(UnicodeString(M), u"localhost"_us)) return true;
  // The buffer is zeroed and one byte is kept back, so the name ends with a zero even when it is
  // cut short. If the host name cannot be read, only the empty name, "." and "localhost" count as
  // this machine.
  char Host[256] = {};
  if (::gethostname(Host, sizeof Host - 1) != 0) return false;
  return SameText(UnicodeString(M), UTF8ToUnicode(Host));
}

}  // namespace

TComPtr<IServiceBackend> CreateSystemdServiceBackend(const std::string& Address) {
  return MakeInterfaced<TSystemdServiceBackend, IServiceBackend>(Address);
}

TComPtr<IServiceBackend> SetServiceBackend(TComPtr<IServiceBackend> Backend) {
  std::lock_guard Guard(BackendLock());
  TComPtr<IServiceBackend> Previous = InstalledBackend();
  InstalledBackend() = std::move(Backend);
  return Previous;
}

uint32_t OpenServiceManagerOS(const UnicodeString& Machine, uint32_t DesiredAccess, uint64_t& Handle) {
  // Any other machine answers as an unreachable server, since only the local manager can be
  // reached.
  if (!IsThisMachine(Machine)) return RPC_S_SERVER_UNAVAILABLE;
  Handle = AddHandle(std::make_shared<TServiceManagerObject>(DesiredAccess));
  return ERROR_SUCCESS;
}

uint32_t OpenServiceOS(uint64_t Manager, const UnicodeString& Name, uint32_t DesiredAccess,
                       uint64_t& Handle) {
  const auto M = FindHandleOf<TServiceManagerObject>(Manager);
  if (!M) return ERROR_INVALID_HANDLE;
  // Opening a service needs SC_MANAGER_CONNECT on the manager handle. Its other bits are not
  // checked here.
  if (!(M->Access() & SC_MANAGER_CONNECT)) return ERROR_ACCESS_DENIED;
  if (Name.IsEmpty()) return ERROR_INVALID_NAME;
  // The backend is fixed when the handle is opened and kept by it. A later SetServiceBackend does
  // not move handles already open.
  TComPtr<IServiceBackend> Backend = CurrentBackend();
  if (const uint32_t Code = Backend->Exists(Name)) return Code;
  Handle = AddHandle(std::make_shared<TServiceObject>(Name, DesiredAccess, std::move(Backend)));
  return ERROR_SUCCESS;
}

uint32_t CloseServiceHandleOS(uint64_t Handle) {
  // Only service and manager handles are closed here. Any other kind of handle answers
  // ERROR_INVALID_HANDLE and stays open.
  if (!FindHandleOf<TServiceObject>(Handle) && !FindHandleOf<TServiceManagerObject>(Handle))
    return ERROR_INVALID_HANDLE;
  return CloseHandle(Handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

uint32_t StartServiceOS(uint64_t Handle) {
  std::shared_ptr<TServiceObject> S;
  if (const uint32_t Code = ServiceFor(Handle, SERVICE_START, S)) return Code;
  return S->Backend().Start(S->Name());
}

uint32_t ControlServiceOS(uint64_t Handle, uint32_t Control, uint32_t& State) {
  uint32_t Needed = 0;
  // The access right a control needs is found before the handle is looked up. So an unknown
  // control answers ERROR_INVALID_SERVICE_CONTROL even for a bad handle.
  switch (Control) {
    case SERVICE_CONTROL_STOP: Needed = SERVICE_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: Needed = SERVICE_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: Needed = SERVICE_INTERROGATE; break;
    default: return ERROR_INVALID_SERVICE_CONTROL;
  }
  std::shared_ptr<TServiceObject> S;
  if (const uint32_t Code = ServiceFor(Handle, Needed, S)) return Code;
  return S->Backend().Control(S->Name(), Control, State);
}

uint32_t QueryServiceStateOS(uint64_t Handle, uint32_t& State) {
  std::shared_ptr<TServiceObject> S;
  if (const uint32_t Code = ServiceFor(Handle, SERVICE_QUERY_STATUS, S)) return Code;
  return S->Backend().QueryState(S->Name(), State);
}

uint32_t QueryServiceDescriptionOS(uint64_t Handle, UnicodeString& Description) {
  std::shared_ptr<TServiceObject> S;
  if (const uint32_t Code = ServiceFor(Handle, SERVICE_QUERY_CONFIG, S)) return Code;
  return S->Backend().QueryDescription(S->Name(), Description);
}

// The display name needs the same right as the description, SERVICE_QUERY_CONFIG.
uint32_t QueryServiceDisplayNameOS(uint64_t Handle, UnicodeString& DisplayName) {
  std::shared_ptr<TServiceObject> S;
  if (const uint32_t Code = ServiceFor(Handle, SERVICE_QUERY_CONFIG, S)) return Code;
  return S->Backend().QueryDisplayName(S->Name(), DisplayName);
}

uint32_t EnumDependentServicesOS(uint64_t Handle, uint32_t Filter, std::vector<TServiceEntry>& Entries) {
  std::shared_ptr<TServiceObject> S;
  // Filter is not checked here; each backend checks it itself.
  if (const uint32_t Code = ServiceFor(Handle, SERVICE_ENUMERATE_DEPENDENTS, S)) return Code;
  return S->Backend().EnumDependents(S->Name(), Filter, Entries);
}

}  // namespace Vesk
