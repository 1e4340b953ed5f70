#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "../TestTempDir.h"
#include "Platform/Core/ComObj.h"
#include "UtilFunctionTestSupport.h"
#include "Utils/uclsEnvironment.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsWindowUtils.h"

extern char** environ;

namespace Vesk {
namespace {

using Testing::TScriptWorld;

// This file's own register, so that its variables stay out of the other files' registers.
TScriptWorld& SystemWorld() {
  static TScriptWorld W;
  return W;
}
std::u16string Num(uint64_t V) { return std::u16string(IntToStr(static_cast<int64_t>(V)).view()); }

// A child process running /bin/sh with Script.
pid_t Spawn(const char* Script) {
  pid_t Pid = 0;
  const char* Argv[] = {"/bin/sh", "-c", Script, nullptr};
  EXPECT_EQ(::posix_spawn(&Pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(Argv), environ), 0);
  return Pid;
}

TEST(UtilHandleFunctions, TimersAndWaitsGoThroughTheHandleTable) {
  auto& W = SystemWorld();
  const std::size_t Before = HandleCount();
  const uint64_t Auto = static_cast<uint64_t>(W.Int(u"CreateWaitableTimer(1 = 0)"));
  const uint64_t Manual = static_cast<uint64_t>(W.Int(u"CreateWaitableTimer(1 = 1)"));
  ASSERT_NE(Auto, 0u);
  ASSERT_NE(Manual, 0u);
  EXPECT_EQ(HandleCount(), Before + 2);
  EXPECT_EQ(WaitForHandle(Auto, 0), WAIT_TIMEOUT);
  // 20 ms from now, relative (100 ns units, negative); the clock starts before the timer is set.
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_TRUE(W.Bool(u"SetWaitableTimer(" + Num(Auto) + u", -200000, 0, 1 = 0)"));
  EXPECT_TRUE(W.Bool(u"SetWaitableTimer(" + Num(Manual) + u", -200000, 0, 1 = 0)"));
  EXPECT_EQ(WaitForHandle(Auto, 5000), WAIT_OBJECT_0);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(15));
  // An auto-reset timer released its one wait; a manual-reset one stays signalled.
  EXPECT_EQ(WaitForHandle(Auto, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForHandle(Manual, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(Manual, 0), WAIT_OBJECT_0);
  // An absolute moment in the past fires at once; cancelling keeps the signal state.
  EXPECT_TRUE(W.Bool(u"SetWaitableTimer(" + Num(Auto) + u", 0, 0, 1 = 0)"));
  EXPECT_EQ(WaitForHandle(Auto, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(W.Bool(u"SetWaitableTimer(" + Num(Auto) + u", -100000000, 0, 1 = 0)"));
  EXPECT_TRUE(W.Bool(u"CancelWaitableTimer(" + Num(Auto) + u")"));
  EXPECT_EQ(WaitForHandle(Auto, 30), WAIT_TIMEOUT);
  // A periodic timer fires again.
  EXPECT_TRUE(W.Bool(u"SetWaitableTimer(" + Num(Auto) + u", -10000, 5, 1 = 0)"));
  EXPECT_EQ(WaitForHandle(Auto, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(Auto, 5000), WAIT_OBJECT_0);

  EXPECT_TRUE(W.Bool(u"CloseHandle(" + Num(Auto) + u")"));
  EXPECT_TRUE(W.Bool(u"CloseHandle(" + Num(Manual) + u")"));
  EXPECT_EQ(HandleCount(), Before);
  // Closed, foreign and invented numbers are the invalid-handle error.
  for (uint64_t H : {Auto, uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(0x7777)}) {
    EXPECT_FALSE(W.Bool(u"CloseHandle(" + Num(H) + u")")) << H;
    EXPECT_EQ(W.RunRaised(u"RaiseLastOSError"), "System Error.  Code: 6.\r\nThe handle is invalid.");
    EXPECT_FALSE(W.Bool(u"SetWaitableTimer(" + Num(H) + u", -1, 0, 1 = 0)"));
    EXPECT_FALSE(W.Bool(u"CancelWaitableTimer(" + Num(H) + u")"));
    EXPECT_EQ(WaitForHandle(H, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastOSError(), 6u);
  }
  // The standard descriptors are not handles a script can close.
  EXPECT_FALSE(W.Bool(u"CloseHandle(1)"));
  EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

TEST(UtilHandleFunctions, ProcessesAreOpenedWaitedForAndTheirExitCodesRead) {
  auto& W = SystemWorld();
  const pid_t Quick = Spawn("exit 3");
  const uint64_t H = static_cast<uint64_t>(W.Int(u"OpenProcess(1024, 1 = 0, " + Num(uint64_t(Quick)) + u")"));
  ASSERT_NE(H, 0u);
  EXPECT_EQ(WaitForHandle(H, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(W.Int(u"GetExitCodeProcess(" + Num(H) + u")"), 3);
  EXPECT_TRUE(W.Bool(u"CloseHandle(" + Num(H) + u")"));
  int Status = 0;
  EXPECT_EQ(::waitpid(Quick, &Status, 0), Quick);  // the status was left for the parent

  const pid_t Slow = Spawn("sleep 30");
  const uint64_t S = static_cast<uint64_t>(W.Int(u"OpenProcess(1024, 1 = 0, " + Num(uint64_t(Slow)) + u")"));
  ASSERT_NE(S, 0u);
  EXPECT_EQ(W.Int(u"GetExitCodeProcess(" + Num(S) + u")"), 259);
  EXPECT_EQ(WaitForHandle(S, 20), WAIT_TIMEOUT);
  ::kill(Slow, SIGKILL);
  EXPECT_EQ(WaitForHandle(S, 10000), WAIT_OBJECT_0);
  ::waitpid(Slow, &Status, 0);
  EXPECT_TRUE(W.Bool(u"CloseHandle(" + Num(S) + u")"));
  EXPECT_EQ(W.Status(u"GetExitCodeProcess(" + Num(S) + u")"), sNoValue);
  EXPECT_EQ(W.Status(u"GetExitCodeProcess(-1)"), sNoValue);
  // A process that does not exist cannot be opened.
  EXPECT_EQ(W.Int(u"OpenProcess(1024, 1 = 0, 0)"), 0);
  EXPECT_EQ(W.Int(u"OpenProcess(1024, 1 = 0, 4000000000)"), 0);
  EXPECT_EQ(W.RunRaised(u"RaiseLastOSError"), "System Error.  Code: 87.\r\nThe parameter is incorrect.");
}

class UtilLinkFunctions : public Testing::TempDirTest {};

TEST_F(UtilLinkFunctions, LinksFilesAndDirectories) {
  auto& W = SystemWorld();
  WriteFile("target.txt", "x");
  std::filesystem::create_directory(Dir / "sub");
  W.Variable<bxUnicodeString>(u"LinkName"_us, Name("link.txt"));
  W.Variable<bxUnicodeString>(u"TargetName"_us, Name("target.txt"));
  W.Variable<bxUnicodeString>(u"DirLink"_us, Name("dirlink"));
  W.Variable<bxUnicodeString>(u"SubName"_us, Name("sub"));
  W.Variable<bxUnicodeString>(u"Dangling"_us, Name("dangling"));
  W.Variable<bxUnicodeString>(u"BackslashName"_us, UnicodeString(Name("sub").view()) + u"\\..\\target.txt"_us);
  EXPECT_TRUE(W.Bool(u"CreateSymbolicLink(LinkName, TargetName, 0)"));
  EXPECT_FALSE(W.Bool(u"CreateSymbolicLink(LinkName, TargetName, 0)"));  // exists
  EXPECT_TRUE(W.Bool(u"CreateSymbolicLink(DirLink, SubName, 1)"));
  EXPECT_TRUE(W.Bool(u"CreateSymbolicLink(Dangling, 'nowhere', 0)"));
  EXPECT_EQ(W.Int(u"LinksToFile(LinkName, TargetName)"), 0);   // LinksToTarget
  EXPECT_EQ(W.Int(u"LinksToFile(TargetName, TargetName)"), 4); // NotALink

  auto& T = W.Variable(u"LinkTarget"_us, bxUnicodeString);
  auto& P = W.Variable(u"LinkPrint"_us, bxUnicodeString);
  EXPECT_EQ(W.Int(u"GetSymbolicLinkTarget(Dangling, LinkTarget, LinkPrint)"), 1);  // RelativeLink
  EXPECT_EQ(UnicodeToUTF8(T.RecValue.VUnicodeString.View()), "nowhere");
  EXPECT_EQ(W.Int(u"GetSymbolicLinkTarget(TargetName, LinkTarget, LinkPrint)"), 4);
  EXPECT_EQ(T.RecValueStatus, sOk);
  EXPECT_EQ(UnicodeToUTF8(T.RecValue.VUnicodeString.View()), "");
  EXPECT_EQ(UnicodeToUTF8(P.RecValue.VUnicodeString.View()), "");

  EXPECT_TRUE(W.Bool(u"FileExists(TargetName)"));
  EXPECT_TRUE(W.Bool(u"FileExists(BackslashName)"));
  EXPECT_FALSE(W.Bool(u"FileExists(SubName)"));
  EXPECT_FALSE(W.Bool(u"DirectoryExists(TargetName)"));
  EXPECT_TRUE(W.Bool(u"DirectoryExists(DirLink)"));
  EXPECT_TRUE(W.Bool(u"DirectoryExists(DirLink, 1 = 0)"));
  EXPECT_FALSE(W.Bool(u"FileExists(Dangling)"));
  EXPECT_TRUE(W.Bool(u"FileExists(Dangling, 1 = 0)"));
  EXPECT_TRUE(W.Bool(u"FileExists(LinkName, 1 = 0)"));

  // Temporary files go to the test's own directory.
  const char* OldTmp = std::getenv("TMPDIR");
  const std::string Saved = OldTmp ? OldTmp : "";
  ::setenv("TMPDIR", Dir.c_str(), 1);
  const std::string Temp = W.Str(u"GetTempFileName");
  EXPECT_TRUE(std::filesystem::is_regular_file(Temp));
  EXPECT_EQ(std::filesystem::path(Temp).parent_path(), std::filesystem::canonical(Dir));
  EXPECT_TRUE(std::filesystem::path(Temp).filename().string().starts_with("tmp"));
  EXPECT_NE(Temp, W.Str(u"GetTempFileName"));
  EXPECT_EQ(W.Str(u"GetTempPath"), std::filesystem::canonical(Dir).string() + "/");
  if (OldTmp) ::setenv("TMPDIR", Saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

// A class of the system's own, for object creation by class id and programmatic id.
class TSampleObject : public TInterfacedObject {
  VESK_CLASS(TSampleObject, TInterfacedObject)
};
constexpr TGUID cSampleClass = TGUID::FromLiteral("{1A2B3C4D-0000-4000-8000-00000000ABCD}");

TEST(UtilSystemFunctions, GuidsObjectsAndHResults) {
  auto& W = SystemWorld();
  auto& G = W.Variable(u"NewGuid"_us, bxGUID);
  EXPECT_EQ(W.Int(u"CreateGUID(NewGuid)"), 0);
  ASSERT_EQ(G.RecValue.VType, bxGUID);
  const TGUID First = G.RecValue.VGUID;
  EXPECT_EQ(W.Int(u"CreateGUID(NewGuid)"), 0);
  EXPECT_NE(G.RecValue.VGUID, First);

  RegisterComClass(cSampleClass, u"Morvane.Sample"_us, [] { return TComPtr<IInterface>(New<TSampleObject>()); });
  TComPtr<IInterface> I;
  ASSERT_EQ(W.Get(u"CreateComObject(StringToGUID('Morvane.Sample'))", I), sOk);
  EXPECT_NE(dynamic_cast<TSampleObject*>(I.Get()), nullptr);
  I.Reset();
  EXPECT_EQ(W.Raised(u"CreateComObject(StringToGUID('{00000000-0000-0000-0000-0000000000FF}'))"), "Class not registered");
  EXPECT_EQ(W.Raised(u"CreateRemoteComObject('server', StringToGUID('Morvane.Sample'))"),
            "Objects cannot be created on another machine (\"server\"): remote activation is not available");
  EXPECT_EQ(W.Status(u"CreateComObject('Morvane.Sample')"), eInvalidParameter);
  UnregisterComClass(cSampleClass);

  W.Run(u"OleCheck(0)");
  W.Run(u"OleCheck(1)");
  try {
    W.Run(u"OleCheck(HResultFromWin32(5))");
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Access is denied.");
  }
}

TEST(UtilSystemFunctions, MachineClocksLocalesAndWindows) {
  auto& W = SystemWorld();
  const std::string Computer = W.Str(u"GetComputerName");
  EXPECT_FALSE(Computer.empty());
  EXPECT_LE(Computer.size(), 15u);
  // The environment that scripts set and started processes inherit, not the C library's.
  SetEnvironmentValue(u"MORVANE_UTIL_TEST", u"v\u00E4");
  EXPECT_EQ(W.Str(u"GetEnvironmentVariable('MORVANE_UTIL_TEST')"), "v\xC3\xA4");
  EXPECT_EQ(W.Str(u"GetEnvironmentVariable('MORVANE_UTIL_TEST_UNSET')"), "");
  const int64_t T1 = W.Int(u"GetTickCount64");
  EXPECT_GT(T1, 0);
  const int64_t C1 = W.Int(u"QueryPerformanceCounter");
  EXPECT_LE(C1, W.Int(u"QueryPerformanceCounter"));
  EXPECT_EQ(W.Int(u"QueryPerformanceFrequency"), 1000000000);
  EXPECT_NEAR(W.Real(u"Now"), Now(), 1.0 / 24);
  EXPECT_EQ(W.Int(u"GetClipboardSequenceNumber"), 0);

  EXPECT_EQ(W.Int(u"LocaleNameToLCID('en-GB', 0)"), 0x0809);
  EXPECT_EQ(W.Int(u"LocaleNameToLCID('de_de', 0)"), 0x0407);
  EXPECT_EQ(W.Int(u"LocaleNameToLCID('xx-YY', 0)"), 0);
  EXPECT_TRUE(W.Bool(u"IsValidLocale(2057, 2)"));
  EXPECT_FALSE(W.Bool(u"IsValidLocale(12345, 2)"));
  EXPECT_EQ(W.Str(u"GetLocaleChar(1031, 14, '?')"), ",");  // the German decimal separator
  EXPECT_EQ(W.Str(u"GetLocaleChar(1031, 4097, '?')"), "?");  // no such one-character item
  EXPECT_EQ(W.Str(u"GetLocaleChar(99999, 14, '?')"), "?");
  EXPECT_EQ(W.Status(u"GetLocaleChar(1031, 14, '??')"), eInvalidParameter);
  EXPECT_TRUE(W.Bool(u"IsValidLocale(GetThreadLocale, 2)"));

  // Without a display every window question answers "no window".
  if (!IsDesktopAvailable()) {
    EXPECT_FALSE(W.Bool(u"IsWindowVisible(12345)"));
    EXPECT_EQ(W.Status(u"ActiveWindow(" + Num(uint64_t(::getpid())) + u")"), sNoValue);
    EXPECT_EQ(W.Status(u"FocusWindow(" + Num(uint64_t(::getpid())) + u")"), sNoValue);
    EXPECT_EQ(W.Str(u"WindowClassName(12345)"), "");
    EXPECT_EQ(W.Str(u"WindowText(12345)"), "");
  }
  EXPECT_FALSE(W.Bool(u"IsWindowVisible(-5)"));

  auto& Major = W.Variable<bxInt32>(u"VMajor"_us, int32_t(0));
  W.Variable<bxInt32>(u"VMinor"_us, int32_t(0));
  W.Variable<bxInt32>(u"VRelease"_us, int32_t(0));
  W.Variable(u"VBuild"_us, bxInt32);
  EXPECT_EQ(W.Status(u"GetVersionInfo(VMajor, VMinor, VRelease, VBuild)"), eInvalidParameter);
  W.Variable<bxInt32>(u"VBuild2"_us, int32_t(0));
  uint16_t M = 0, N = 0, R = 0, B = 0;
  const bool Has = GetVersionInfo(M, N, R, B);
  EXPECT_EQ(W.Bool(u"GetVersionInfo(VMajor, VMinor, VRelease, VBuild2)"), Has);
  EXPECT_EQ(Major.RecValue.VInt32, M);
  if (Has) {
    EXPECT_EQ(W.Str(u"GetVersionInfo('%d.%d.%d.%d')"),
              std::to_string(M) + "." + std::to_string(N) + "." + std::to_string(R) + "." + std::to_string(B));
    EXPECT_EQ(W.Raised(u"GetVersionInfo('%s')"), "Format '%s' invalid or incompatible with argument");
  }
}

}  // namespace
}  // namespace Vesk
