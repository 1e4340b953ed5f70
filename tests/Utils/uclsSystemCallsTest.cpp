// The system calls the module's statements stand on: the command-line splitter, the volume list of a
// mount table, the service handles over the in-memory manager and, on a private bus with a mock of
// systemd's manager, the systemd backend.
#include "Utils/uclsSystemCalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {
namespace {

using namespace WinError;

std::vector<std::string> Split(std::u16string_view Line, bool& Ok) {
  std::vector<UnicodeString> Words;
  Ok = SplitCommandLine(Line, Words);
  std::vector<std::string> R;
  for (const UnicodeString& W : Words) R.push_back(ToUTF8(W));
  return R;
}

TEST(SplitCommandLine, FollowsTheRulesOfTheScriptsSystem) {
  const struct {
    std::u16string_view Line;
    bool Ok;
    std::vector<std::string> Words;
  } Cases[] = {
      {u"prog a b", true, {"prog", "a", "b"}},
      {u"  prog \t a  ", true, {"prog", "a"}},
      {u"\"C:\\Program Files\\x.exe\" -v", true, {"C:\\Program Files\\x.exe", "-v"}},
      {u"p \"a b\" c", true, {"p", "a b", "c"}},
      {u"p a\\\\b", true, {"p", "a\\\\b"}},                // backslashes before no quote stay
      {u"p a\\\"b", true, {"p", "a\"b"}},                  // 2n+1 before a quote: n and a literal quote
      {u"p \"a\\\\\" b", true, {"p", "a\\", "b"}},         // 2n before a quote: n, and the quote closes
      {u"p \"a \"\"q\"\" b\"", true, {"p", "a \"q\" b"}},  // "" inside quotes is a quote
      {u"p 'a b'", true, {"p", "'a", "b'"}},               // single quotes are plain characters
      {u"p \"\"", true, {"p", ""}},
      {u"sh -c \"exit 3\"", true, {"sh", "-c", "exit 3"}},
      {u"C:\\dir\\prog.exe a", true, {"C:\\dir\\prog.exe", "a"}},  // the program takes no backslash rule
      {u"p \"open", false, {}},
      {u"\"open prog", false, {}},
      {u"", false, {}},
      {u"   ", false, {}},
  };
  for (const auto& C : Cases) {
    bool Ok = false;
    const auto Words = Split(C.Line, Ok);
    EXPECT_EQ(Ok, C.Ok) << ToUTF8(UnicodeString(C.Line));
    if (C.Ok) EXPECT_EQ(Words, C.Words) << ToUTF8(UnicodeString(C.Line));
  }
}

class SystemCallsVolumes : public Testing::TempDirTest {};

TEST_F(SystemCallsVolumes, OneVolumePerDeviceOfTheMountTable) {
  WriteFile("mountinfo",
            "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
            "22 21 0:5 / /proc rw - proc proc rw\n"
            "23 21 8:1 / /boot/efi rw shared:2 - vfat /dev/sda1 rw\n"
            "24 21 0:30 / /run rw - tmpfs tmpfs rw\n"
            "25 21 8:2 /home /home rw - ext4 /dev/sda2 rw\n"
            "26 21 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
            "garbage line\n");
  std::vector<std::string> Ids;
  for (const UnicodeString& V : EnumerateVolumes(Path("mountinfo").c_str())) Ids.push_back(ToUTF8(V));
  EXPECT_EQ(Ids, (std::vector<std::string>{"/", "/boot/efi", "/media/usb stick"}));
  EXPECT_TRUE(EnumerateVolumes(Path("none").c_str()).empty());
  // The machine's own table has at least its root.
  EXPECT_FALSE(EnumerateVolumes().empty());
}

TEST(SystemCallsServices, HandlesCarryTheAccessTheyWereOpenedWith) {
  auto Backend = MakeInterfaced<TMemoryServiceBackend, IServiceBackend>();
  static_cast<TMemoryServiceBackend*>(Backend.Get())
      ->AddService(u"svc"_us, {u"A service"_us, u"d"_us, SERVICE_STOPPED, {}});
  const TComPtr<IServiceBackend> Previous = SetServiceBackend(Backend);
  uint64_t Manager = 0, Service = 0, Weak = 0;
  ASSERT_EQ(OpenServiceManagerOS(UnicodeString(), SC_MANAGER_ALL_ACCESS, Manager), 0u);
  EXPECT_EQ(OpenServiceOS(Manager, u"none"_us, SERVICE_START, Service), ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_EQ(OpenServiceOS(Manager, u"SVC"_us, SERVICE_START | SERVICE_QUERY_STATUS, Service), 0u);
  ASSERT_EQ(OpenServiceOS(Manager, u"svc"_us, SERVICE_QUERY_CONFIG, Weak), 0u);
  uint32_t State = 0;
  EXPECT_EQ(StartServiceOS(Weak), ERROR_ACCESS_DENIED);
  EXPECT_EQ(StartServiceOS(Service), 0u);
  EXPECT_EQ(StartServiceOS(Service), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_EQ(QueryServiceStateOS(Service, State), 0u);
  EXPECT_EQ(State, SERVICE_RUNNING);
  EXPECT_EQ(ControlServiceOS(Service, SERVICE_CONTROL_STOP, State), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ControlServiceOS(Service, 99, State), ERROR_INVALID_SERVICE_CONTROL);
  // A number that is no service, or a service handle given as a manager.
  EXPECT_EQ(StartServiceOS(Manager), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenServiceOS(Service, u"svc"_us, 0, Weak), ERROR_INVALID_HANDLE);
  // Services cannot be waited for.
  EXPECT_EQ(WaitForHandle(Service, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastOSError(), ERROR_INVALID_HANDLE);
  for (uint64_t H : {Weak, Service, Manager}) EXPECT_EQ(CloseServiceHandleOS(H), 0u);
  EXPECT_EQ(CloseServiceHandleOS(Manager), ERROR_INVALID_HANDLE);
  SetServiceBackend(Previous);
}

TEST(SystemCallsThreads, DriveMappingsChangeWhileNamesAreResolved) {
  // One thread maps and unmaps a letter while another resolves names on it: each name comes out
  // either mapped or as written, never torn.
  std::atomic<bool> Stop{false};
  std::thread Mapper([&] {
    for (int I = 0; I < 2000; ++I) {
      ConnectNetworkResource(u"/tmp"_us, u"W:"_us);
      CancelNetworkConnection(u"W:"_us);
    }
    Stop = true;
  });
  while (!Stop) {
    const std::string N = NativeFileName(u"W:\\x"_us);
    ASSERT_TRUE(N == "/tmp/x" || N == "W:/x") << N;
  }
  Mapper.join();
  EXPECT_EQ(NativeFileName(u"W:\\x"_us), "W:/x");
}

// The state letter of process Pid as /proc shows it ('Z' for a zombie); 0 when there is no such process.
char ProcessState(uint32_t Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  if (!std::getline(Stat, Line)) return 0;
  const std::size_t Close = Line.rfind(')');
  return Close == std::string::npos || Close + 2 >= Line.size() ? 0 : Line[Close + 2];
}

TEST(SystemCallsThreads, AChildWhoseHandleClosedWhileItRanIsReapedWhenItEnds) {
  TStartProcessOptions Options;
  Options.CommandLine = u"sleep 0.2"_us;
  uint64_t Handle = 0;
  uint32_t Pid = 0;
  ASSERT_EQ(StartProcess(Options, Handle, Pid), ERROR_SUCCESS);
  ASSERT_TRUE(CloseHandle(Handle));
  // No later handle closes: the child must still not stay behind as a zombie.
  char State = ProcessState(Pid);
  for (int I = 0; I < 200 && State != 0; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    State = ProcessState(Pid);
  }
  EXPECT_EQ(State, 0) << "process " << Pid;
}

class SystemCallsChildren : public Testing::TempDirTest {};

TEST_F(SystemCallsChildren, AChildThatCannotBeGivenAHandleIsStoppedAndReaped) {
  const std::string Marker = Path("ran");
  TStartProcessOptions Options;
  Options.CommandLine = U("sh -c \"sleep 0.5; touch '" + Marker + "'\"");
  // Descriptors up to a number the child's loader has room under, then a limit at the next one: the
  // child starts, but no descriptor is left for its handle.
  std::vector<int> Filler;
  while (Filler.empty() || Filler.back() < 12) Filler.push_back(::dup(0));
  rlimit Saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Saved), 0);
  rlimit Low = Saved;
  Low.rlim_cur = static_cast<rlim_t>(Filler.back() + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Low), 0);
  uint64_t Handle = 0;
  uint32_t Pid = 0;
  const uint32_t Code = StartProcess(Options, Handle, Pid);
  ::setrlimit(RLIMIT_NOFILE, &Saved);
  for (const int Fd : Filler) ::close(Fd);
  EXPECT_EQ(Code, ERROR_TOO_MANY_OPEN_FILES);
  ASSERT_NE(Pid, 0u);
  // Not running and not a zombie: a retry of the script cannot run it twice.
  EXPECT_EQ(ProcessState(Pid), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(std::filesystem::exists(Marker));
}

// ---- systemd over D-Bus, against a mock manager on a private bus ------------------------------------------

// A private session bus with python-dbusmock's systemd template; skipped where either is missing.
class SystemdMockBus : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (std::system(
            "command -v dbus-daemon >/dev/null 2>&1 && /usr/bin/python3 -c 'import dbusmock' 2>/dev/null") !=
        0)
      GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
    const std::string AddressFile = Path("address");
    Daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, AddressFile);
    for (int I = 0; I < 100 && Address.empty(); ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream(AddressFile) >> Address;
    }
    ASSERT_FALSE(Address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", Address.c_str(), 1);
    Mock = Spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "systemd"}, {});
    // Ready once the manager answers.
    for (int I = 0; I < 150; ++I) {
      uint32_t Code = CreateSystemdServiceBackend(Address)->Exists(u"probe"_us);
      if (Code == ERROR_SERVICE_DOES_NOT_EXIST || Code == 0) {
        Ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }
  void TearDown() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (pid_t P : {Mock, Daemon})
      if (P > 0) {
        ::kill(P, SIGTERM);
        ::waitpid(P, nullptr, 0);
      }
    TempDirTest::TearDown();
  }
  // Starts a program; with OutFile its descriptor 3 writes there.
  pid_t Spawn(std::vector<std::string> Args, const std::string& OutFile) {
    const pid_t P = ::fork();
    if (P == 0) {
      if (!OutFile.empty()) {
        const int Fd = ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(Fd, 3);
      }
      std::vector<char*> Argv;
      for (std::string& A : Args) Argv.push_back(A.data());
      Argv.push_back(nullptr);
      ::execvp(Argv[0], Argv.data());
      ::_exit(127);
    }
    return P;
  }
  // Adds a unit to the mock through its own control interface.
  void AddUnit(const char* Name) {
    const std::string Command = std::string("DBUS_SESSION_BUS_ADDRESS='") + Address +
                                "' gdbus call --session --dest org.freedesktop.systemd1 --object-path "
                                "/org/freedesktop/systemd1 --method org.freedesktop.DBus.Mock.AddMockUnit '" +
                                Name + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
  }
  pid_t Daemon = -1, Mock = -1;
  std::string Address;
  bool Ready = false;
};

TEST_F(SystemdMockBus, UnitsAreFoundStartedAndStopped) {
  if (!Ready) GTEST_SKIP() << "the mock manager did not come up";
  AddUnit("printer.service");
  TComPtr<IServiceBackend> Backend = CreateSystemdServiceBackend(Address);
  EXPECT_EQ(Backend->Exists(u"nothing"_us), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(Backend->Exists(u"printer"_us), 0u);
  uint32_t State = 0;
  EXPECT_EQ(Backend->QueryState(u"printer"_us, State), 0u);
  EXPECT_EQ(State, SERVICE_STOPPED);
  EXPECT_EQ(Backend->Control(u"printer"_us, SERVICE_CONTROL_STOP, State), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(Backend->Start(u"printer"_us), 0u);
  EXPECT_EQ(Backend->QueryState(u"printer"_us, State), 0u);
  EXPECT_EQ(State, SERVICE_RUNNING);
  EXPECT_EQ(Backend->Start(u"printer"_us), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_EQ(Backend->Control(u"printer"_us, SERVICE_CONTROL_PAUSE, State), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(Backend->Control(u"printer"_us, SERVICE_CONTROL_STOP, State), 0u);
  EXPECT_EQ(State, SERVICE_STOPPED);
}

}  // namespace
}  // namespace Vesk
