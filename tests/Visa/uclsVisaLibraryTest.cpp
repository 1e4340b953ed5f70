// The instrument classes over a library bound with dlopen: a stand-in library that records calls and
// fires service requests from a thread of its own (a std::thread of the library).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Core/Exceptions.h"
#include "Platform/Visa/Visa.h"
#include "Utils/uclsHandleTable.h"
#include "Visa/uclsVisa.h"

#include <dlfcn.h>

namespace Vesk {
namespace {

// Each test binds the classes to the fake library through the environment variable and also opens
// that path itself to reach its test controls. A dlopen of a path that is already loaded returns
// the loaded library, so the controls act on the same record and forced statuses that the bound
// entry points use.
class VisaThroughALibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("MORVANE_VISA_LIBRARY", MORVANE_FAKE_VISA, 1);
    // Dropping the binding makes the next manager read the variable again, instead of keeping a
    // library bound by an earlier test.
    Visa::ResetVisaLibraryBinding();
    FModule = dlopen(MORVANE_FAKE_VISA, RTLD_NOW);
    ASSERT_NE(FModule, nullptr) << dlerror();
    Calls = reinterpret_cast<const char* (*)()>(dlsym(FModule, "FakeVisaCalls"));
    Clear = reinterpret_cast<void (*)()>(dlsym(FModule, "FakeVisaClear"));
    Force = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(FModule, "FakeVisaForce"));
    Fire = reinterpret_cast<void (*)(int)>(dlsym(FModule, "FakeVisaFireServiceRequest"));
    // Clearing before the manager opens means the record starts with this test's own calls. It
    // also joins any service-request thread left running.
    Clear();
    Manager = New<TVisaResourceManager>();
    // Access mode 1 and time-out 500 are what CallsPassWhatTheyAreGiven expects to find in the
    // viOpen record.
    Resource.reset(Manager->OpenResource("GPIB0::7::INSTR"_as, 1, 500));
  }
  // The resource goes before the manager and Clear comes after both. The closing calls are
  // recorded, and no library thread is running when dlclose drops this handle's reference.
  void TearDown() override {
    Resource.reset();
    Manager.reset();
    Clear();
    ::unsetenv("MORVANE_VISA_LIBRARY");
    Visa::ResetVisaLibraryBinding();
    dlclose(FModule);
  }
  // The record's spelling of a call on the resource's session ("%r") or the manager's ("%m").
  std::string Of(std::string Call) {
    // Only the first occurrence of each mark is replaced. A reset holder gives session 0. The fake
    // hands out session numbers from one counter that Clear never resets, so the numbers grow from
    // test to test and must be read from the objects. Example: resource session 12 turns "viClose
    // %r\n" into "viClose 12\n".
    for (auto [Mark, Session] : {std::pair{"%r", Resource ? Resource->Session() : 0u},
                                 std::pair{"%m", Manager ? Manager->Session() : 0u}})
      if (const std::size_t At = Call.find(Mark); At != std::string::npos)
        Call.replace(At, 2, std::to_string(Session));
    return Call;
  }
  // How often Call appears in the record.
  int Count(const std::string& Pattern) {
    const std::string Call = Of(Pattern);
    const std::string Log = Calls();
    int N = 0;
    // Each search restarts one past the last hit. The match is a substring, so "viInstallHandler"
    // with no session counts the calls on every session.
    for (std::size_t At = Log.find(Call); At != std::string::npos; At = Log.find(Call, At + 1)) ++N;
    return N;
  }

  void* FModule = nullptr;
  const char* (*Calls)() = nullptr;
  void (*Clear)() = nullptr;
  void (*Force)(const char*, int32_t) = nullptr;
  void (*Fire)(int) = nullptr;
  std::unique_ptr<TVisaResourceManager> Manager;
  std::unique_ptr<TVisaResource> Resource;
};

TEST_F(VisaThroughALibrary, CallsPassWhatTheyAreGiven) {
  EXPECT_EQ(Count("viOpen %m GPIB0::7::INSTR 1 500\n"), 1) << Calls();
  Resource->AnsiWrite("*RST"_as);
  // The fake records the written bytes as they came, so the record line ending right after "*RST"
  // shows that no terminator was added.
  EXPECT_EQ(Count(" *RST\n"), 1) << Calls();  // nothing appended
  Resource->SetTimeout(1234);
  EXPECT_EQ(Resource->Timeout(), 1234u);
  // 1073676314 is 0x3FFF001A in decimal, the one attribute the fake keeps as a time-out.
  EXPECT_EQ(Count("viSetAttribute %r 1073676314 1234\n"), 1) << Calls();
  Resource->ExclusiveLock(77);
  // Lock type 1 with time-out 77; "null" means no requested key was passed.
  EXPECT_EQ(Count("viLock %r 1 77 null\n"), 1) << Calls();
  // The fake's viReadSTB always answers 0x41.
  EXPECT_EQ(Resource->ReadSTB(), 0x41);
  // A warning status passes without a word.
  Force("viUnlock", 0x3FFF0099);
  Resource->Unlock();
  Force("viRead", static_cast<int32_t>(0xBFFF003E));
  EXPECT_THROW(Resource->AnsiRead(), EVisaException);
}

// The handle is first asked for only after the request has fired and Clear has joined the firing
// thread. The event must therefore keep a signal that came before any handle existed.
TEST_F(VisaThroughALibrary, AServiceRequestBeforeTheHandleWasAskedForMakesItStartSignalled) {
  TVisaEvent* Event = Resource->ServiceRequestEvent();
  Event->SetEnabled(true);
  Fire(0);
  Clear();  // joins the library's thread
  const uint64_t Handle = Event->Handle();
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_OBJECT_0);
  // Automatic reset: the wait took the signal.
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_TIMEOUT);
}

TEST_F(VisaThroughALibrary, AWaitOnTheHandleIsEndedByAServiceRequest) {
  TVisaEvent* Event = Resource->ServiceRequestEvent();
  Event->SetEnabled(true);
  const uint64_t Handle = Event->Handle();
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_TIMEOUT);
  // The request fires 50 ms later on the library's thread, while the 10-second wait below is
  // already blocking.
  Fire(50);
  EXPECT_EQ(WaitForHandle(Handle, 10000), WAIT_OBJECT_0);
  Clear();
  // A disabled event hears nothing.
  Event->SetEnabled(false);
  // After viDisableEvent the fake marks the session as not enabled, so its handler is skipped.
  Fire(0);
  Clear();
  EXPECT_EQ(WaitForHandle(Handle, 0), WAIT_TIMEOUT);
}

TEST_F(VisaThroughALibrary, ManualResetMakesANewHandleThatStartsInTheOldOnesState) {
  TVisaEvent* Event = Resource->ServiceRequestEvent();
  const uint64_t First = Event->Handle();
  // The automatic reset is the current value, so no new handle is made.
  Event->SetManualReset(false);  // its current value: the handle stays
  EXPECT_EQ(Event->Handle(), First);
  Event->SetEvent();
  Event->SetManualReset(true);
  const uint64_t Second = Event->Handle();
  EXPECT_NE(Second, First);
  EXPECT_EQ(WaitForHandle(First, 0), WAIT_FAILED);  // the old number is closed
  // Manual reset: the signal stays for every wait.
  EXPECT_EQ(WaitForHandle(Second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(Second, 0), WAIT_OBJECT_0);
}

// The second SetEnabled(true) asks nothing of the library. The handler is installed only once, and
// each real change of state makes one enable or disable call.
TEST_F(VisaThroughALibrary, EnablingInstallsTheHandlerOnceAndAFailedWriteChangesNothing) {
  TVisaEvent* Event = Resource->ServiceRequestEvent();
  Event->SetEnabled(true);
  Event->SetEnabled(true);
  Event->SetEnabled(false);
  Event->SetEnabled(true);
  EXPECT_EQ(Count("viInstallHandler"), 1) << Calls();
  EXPECT_EQ(Count("viEnableEvent %r 1073684491 2 0"), 2) << Calls();
  EXPECT_EQ(Count("viDisableEvent %r 1073684491 2"), 1) << Calls();

  // The forced negative status makes the disable fail, and Enabled must keep its old value.
  Force("viDisableEvent", static_cast<int32_t>(0xBFFF0026));
  EXPECT_THROW(Event->SetEnabled(false), EVisaException);
  EXPECT_TRUE(Event->Enabled());
  // Clear also drops the forced status, so the next disable succeeds and the count starts afresh.
  Clear();
  Event->SetEnabled(false);
  Force("viEnableEvent", static_cast<int32_t>(0xBFFF0026));
  EXPECT_THROW(Event->SetEnabled(true), EVisaException);
  EXPECT_FALSE(Event->Enabled());
  // The next attempt asks the library again.
  EXPECT_THROW(Event->SetEnabled(true), EVisaException);
  EXPECT_EQ(Count("viEnableEvent"), 2) << Calls();
}

// The fake removes the handler even when the uninstall answer is forced to fail. The resource must
// still close its session.
TEST_F(VisaThroughALibrary, AFailingHandlerRemovalStillClosesTheSession) {
  Resource->ServiceRequestEvent()->SetEnabled(true);
  Force("viUninstallHandler", static_cast<int32_t>(0xBFFF0029));
  // These strings are built before the reset because Of reads Resource->Session(), which becomes 0
  // once Resource is empty.
  const std::string Uninstall = Of("viUninstallHandler %r"), Close = Of("viClose %r\n");
  Resource.reset();
  EXPECT_EQ(Count(Uninstall), 1) << Calls();
  EXPECT_EQ(Count(Close), 1) << Calls();
  // The manager's session closes with its last holder.
  const std::string CloseManager = Of("viClose %m\n");
  EXPECT_EQ(Count(CloseManager), 0) << Calls();
  Manager.reset();
  EXPECT_EQ(Count(CloseManager), 1) << Calls();
}

// Code 126 is expected when the library cannot be loaded and 127 when it loads but lacks
// viOpenDefaultRM. Each path is tried twice, so a failed binding must raise the same error again.
// The message is checked as a prefix, since rfind at 0 returns 0 only on a leading match.
TEST(VisaLibraryBinding, AConfiguredLibraryThatCannotServeRaisesTheLoadersError) {
  struct TCase {
    const char* Path;
    uint32_t Code;
    const char* Message;
  };
  for (const TCase& C : {TCase{"/nonexistent/libvisa.so", 126, "The instrument library \"/nonexistent/libvisa.so\" cannot be loaded"},
                         TCase{"libm.so.6", 127, "The instrument library \"libm.so.6\" has no entry point viOpenDefaultRM"}}) {
    ::setenv("MORVANE_VISA_LIBRARY", C.Path, 1);
    Visa::ResetVisaLibraryBinding();
    for (int Call = 0; Call < 2; ++Call) {
      try {
        New<TVisaResourceManager>();
        ADD_FAILURE() << C.Path;
      } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode, C.Code);
        EXPECT_EQ(std::string(E.what()).rfind(C.Message, 0), 0u) << E.what();
      }
    }
  }
  ::unsetenv("MORVANE_VISA_LIBRARY");
  // The binding is reset again so that later tests do not inherit the failed one.
  Visa::ResetVisaLibraryBinding();
}

}  // namespace
}  // namespace Vesk
