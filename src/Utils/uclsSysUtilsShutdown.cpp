// Machine shutdown through an exchangeable backend.
//
// The default backend asks the login manager (logind, over the system bus) to power the machine off
// at the end of the time-out, with the message as the wall message its users see. The login manager
// decides who may do so (polkit); there is no privilege to enable in the process first. It closes
// running programs itself when the time comes, so ForceAppsClosed changes nothing there.
//
// Tests never reach it: while MORVANE_TEST_TMP is set (every test run sets it) the default backend
// refuses with "Access is denied." before it opens the bus, so a test that forgot to install a
// recorder fails instead of shutting down the machine it runs on.

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "Platform/Core/Exceptions.h"
#include "Utils/uclsSdBus.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {

namespace {

class TLoginManagerShutdownBackend : public TInterfacedObject, public IShutdownBackend {
  VESK_CLASS(TLoginManagerShutdownBackend, TInterfacedObject)

  void Shutdown(const UnicodeString& Message, uint32_t Timeout, bool ForceAppsClosed) override {
    if (std::getenv("MORVANE_TEST_TMP")) RaiseOSError(WinError::ERROR_ACCESS_DENIED);
    sd_bus* bus = nullptr;
    if (!TSdBusLibrary::Get()) RaiseLastOSError(ENOSYS);
    if (int r = SdBus().sd_bus_open_system(&bus); r < 0) RaiseLastOSError(-r);
    struct TBusGuard {
      sd_bus* B;
      ~TBusGuard() { SdBus().sd_bus_flush_close_unref(B); }
    } guard{bus};
    const std::string message = ToUTF8(Message);
    Call(bus, "SetWallMessage", "sb", message.c_str(), 1);
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t when = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u + uint64_t(Timeout) * 1000000u;
    Call(bus, "ScheduleShutdown", "st", "poweroff", when);
  }

 private:
  template <class... Args>
  static void Call(sd_bus* bus, const char* method, const char* signature, Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = SdBus().sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", method, &error, &reply, signature, args...);
    SdBus().sd_bus_message_unref(reply);
    if (r < 0) {
      // The bus error names the reason (access denied, no such service); its errno carries it.
      const int err = SdBus().sd_bus_error_get_errno(&error);
      SdBus().sd_bus_error_free(&error);
      RaiseLastOSError(err > 0 ? err : -r);
    }
    SdBus().sd_bus_error_free(&error);
  }
};

std::mutex& BackendLock() {
  static std::mutex m;
  return m;
}
// The installed backend; null means the login manager's.
TComPtr<IShutdownBackend>& InstalledBackend() {
  static TComPtr<IShutdownBackend> backend;
  return backend;
}
TComPtr<IShutdownBackend> CurrentBackendLocked() {
  if (InstalledBackend()) return InstalledBackend();
  return MakeInterfaced<TLoginManagerShutdownBackend, IShutdownBackend>();
}

}  // namespace

TComPtr<IShutdownBackend> SetShutdownBackend(TComPtr<IShutdownBackend> Backend) {
  std::lock_guard<std::mutex> lock(BackendLock());
  TComPtr<IShutdownBackend> previous = CurrentBackendLocked();
  InstalledBackend() = std::move(Backend);
  return previous;
}

TComPtr<IShutdownBackend> GetShutdownBackend() {
  std::lock_guard<std::mutex> lock(BackendLock());
  return CurrentBackendLocked();
}

void InitiateWindowsShutdown(const UnicodeString& Message, uint32_t Timeout, bool ForceAppsClosed) {
  // The backend is called outside the lock: it may take its time, and may install another one.
  GetShutdownBackend()->Shutdown(Message, Timeout, ForceAppsClosed);
}

}  // namespace Vesk
