// A stand-in vendor library for the tests of the dlopen path: the fourteen entry points over one manager
// and any number of resources that answer a reply the test sets, a record of every call, statuses a
// test can force, and service requests fired from a thread of the library's own.
//
// Test controls (looked up with dlsym on the same handle):
//   FakeVisaCalls()                      the calls so far, one "name session args" per line
//   FakeVisaClear()                      forgets calls, forced statuses and replies
//   FakeVisaForce(name, status)          the next calls of entry point `name` answer `status`
//   FakeVisaSetReply(bytes, count)       what every read answers (at most the count asked for)
//   FakeVisaFireServiceRequest(delay)    after `delay` ms, on a new thread, calls every installed handler
//                                        of an enabled session; the thread is joined by the next call
//                                        or by FakeVisaClear
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ViStatus = int32_t;
using ViHndlr = ViStatus (*)(uint32_t, uint32_t, uint32_t, void*);

constexpr ViStatus cInvObject = static_cast<ViStatus>(0xBFFF000E);
constexpr ViStatus cHandlerRef = static_cast<ViStatus>(0xBFFF0029);

struct THandler {
  uint32_t Session;
  uint32_t EventType;
  ViHndlr Handler;
  void* User;
};

std::recursive_mutex GLock;
std::string GCalls;
std::map<std::string, ViStatus> GForced;
std::string GReply;
std::map<uint32_t, uint32_t> GTimeouts;  // open sessions and their time-outs
std::map<uint32_t, bool> GEnabled;
std::vector<THandler> GHandlers;
uint32_t GNext = 1;
std::thread GFirer;

ViStatus Record(const char* Name, uint32_t Session, const std::string& Args = {}) {
  std::lock_guard Guard(GLock);
  GCalls += std::string(Name) + " " + std::to_string(Session) + (Args.empty() ? "" : " " + Args) + "\n";
  auto It = GForced.find(Name);
  if (It != GForced.end()) return It->second;
  return 0;
}

bool Known(uint32_t Session) {
  std::lock_guard Guard(GLock);
  return GTimeouts.count(Session) != 0;
}

void JoinFirer() {
  if (GFirer.joinable()) GFirer.join();
}
// A test that forgot to join leaves no running thread behind at exit.
struct TJoinAtExit {
  ~TJoinAtExit() { JoinFirer(); }
} GJoinAtExit;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* FakeVisaCalls() {
  static std::string Copy;
  std::lock_guard Guard(GLock);
  Copy = GCalls;
  return Copy.c_str();
}

__attribute__((visibility("default"))) void FakeVisaClear() {
  JoinFirer();
  std::lock_guard Guard(GLock);
  GCalls.clear();
  GForced.clear();
  GReply.clear();
}

__attribute__((visibility("default"))) void FakeVisaForce(const char* Name, int32_t Status) {
  std::lock_guard Guard(GLock);
  GForced[Name] = Status;
}

__attribute__((visibility("default"))) void FakeVisaSetReply(const char* Bytes, uint32_t Count) {
  std::lock_guard Guard(GLock);
  GReply.assign(Bytes, Count);
}

__attribute__((visibility("default"))) void FakeVisaFireServiceRequest(int DelayMs) {
  JoinFirer();
  GFirer = std::thread([DelayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
    // Handlers run under the library's lock, so that an uninstall never returns while one still runs.
    std::lock_guard Guard(GLock);
    for (const THandler& H : GHandlers)
      if (GEnabled[H.Session]) H.Handler(H.Session, H.EventType, 0, H.User);
  });
}

__attribute__((visibility("default"))) ViStatus viOpenDefaultRM(uint32_t* Vi) {
  std::lock_guard Guard(GLock);
  *Vi = GNext++;
  GTimeouts[*Vi] = 2000;
  return Record("viOpenDefaultRM", *Vi);
}

__attribute__((visibility("default"))) ViStatus viOpen(uint32_t Sesn, const char* Name, uint32_t Mode,
                                                      uint32_t Timeout, uint32_t* Vi) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viOpen", Sesn, std::string(Name) + " " + std::to_string(Mode) + " " + std::to_string(Timeout));
  if (S < 0) return S;
  *Vi = GNext++;
  GTimeouts[*Vi] = 2000;
  return S;
}

__attribute__((visibility("default"))) ViStatus viClose(uint32_t Vi) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viClose", Vi);
  if (!GTimeouts.erase(Vi)) return cInvObject;
  return S;
}

__attribute__((visibility("default"))) ViStatus viRead(uint32_t Vi, unsigned char* Buf, uint32_t Count,
                                                      uint32_t* RetCount) {
  std::lock_guard Guard(GLock);
  *RetCount = 0;
  const ViStatus S = Record("viRead", Vi, std::to_string(Count));
  if (S < 0) return S;
  const uint32_t N = std::min<uint32_t>(Count, static_cast<uint32_t>(GReply.size()));
  std::memcpy(Buf, GReply.data(), N);
  *RetCount = N;
  return S;
}

__attribute__((visibility("default"))) ViStatus viWrite(uint32_t Vi, const unsigned char* Buf, uint32_t Count,
                                                       uint32_t* RetCount) {
  *RetCount = Count;
  return Record("viWrite", Vi, std::string(reinterpret_cast<const char*>(Buf), Count));
}

__attribute__((visibility("default"))) ViStatus viSetAttribute(uint32_t Vi, uint32_t Attribute, uint64_t State) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viSetAttribute", Vi, std::to_string(Attribute) + " " + std::to_string(State));
  if (S >= 0 && Attribute == 0x3FFF001A) GTimeouts[Vi] = static_cast<uint32_t>(State);
  return S;
}

__attribute__((visibility("default"))) ViStatus viGetAttribute(uint32_t Vi, uint32_t Attribute, void* State) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viGetAttribute", Vi, std::to_string(Attribute));
  if (Attribute != 0x3FFF001A) return static_cast<ViStatus>(0xBFFF001D);  // only the time-out is kept
  const uint32_t Value = GTimeouts[Vi];
  std::memcpy(State, &Value, sizeof Value);
  return S;
}

__attribute__((visibility("default"))) ViStatus viLock(uint32_t Vi, uint32_t Type, uint32_t Timeout,
                                                      const char* Requested, char* AccessKey) {
  if (AccessKey) AccessKey[0] = '\0';
  return Record("viLock", Vi, std::to_string(Type) + " " + std::to_string(Timeout) + (Requested ? " key" : " null"));
}

__attribute__((visibility("default"))) ViStatus viUnlock(uint32_t Vi) { return Record("viUnlock", Vi); }

__attribute__((visibility("default"))) ViStatus viReadSTB(uint32_t Vi, uint16_t* Status) {
  *Status = 0x41;
  return Record("viReadSTB", Vi);
}

__attribute__((visibility("default"))) ViStatus viInstallHandler(uint32_t Vi, uint32_t EventType, ViHndlr Handler,
                                                                void* User) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viInstallHandler", Vi, std::to_string(EventType));
  if (S >= 0 && Known(Vi)) GHandlers.push_back({Vi, EventType, Handler, User});
  return S;
}

__attribute__((visibility("default"))) ViStatus viUninstallHandler(uint32_t Vi, uint32_t EventType, ViHndlr Handler,
                                                                  void* User) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viUninstallHandler", Vi, std::to_string(EventType));
  for (auto It = GHandlers.begin(); It != GHandlers.end(); ++It)
    if (It->Session == Vi && It->EventType == EventType && It->Handler == Handler && It->User == User) {
      // Removed even when the answer is forced to fail: the caller may free the user handle.
      GHandlers.erase(It);
      return S;
    }
  return S < 0 ? S : cHandlerRef;
}

__attribute__((visibility("default"))) ViStatus viEnableEvent(uint32_t Vi, uint32_t EventType, uint16_t Mechanism,
                                                             uint32_t Context) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viEnableEvent", Vi,
                            std::to_string(EventType) + " " + std::to_string(Mechanism) + " " + std::to_string(Context));
  if (S >= 0) GEnabled[Vi] = true;
  return S;
}

__attribute__((visibility("default"))) ViStatus viDisableEvent(uint32_t Vi, uint32_t EventType, uint16_t Mechanism) {
  std::lock_guard Guard(GLock);
  const ViStatus S = Record("viDisableEvent", Vi, std::to_string(EventType) + " " + std::to_string(Mechanism));
  if (S >= 0) GEnabled[Vi] = false;
  return S;
}

}  // extern "C"
