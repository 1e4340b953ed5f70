/*
 * Exercises the system utilities: text functions on paths and percent encoding, file operations
 * inside each test's temporary directory from TempDirTest, then process, volume, version, user,
 * shutdown and reference-holding helpers. Errors thrown as EOSError are turned into numbers by
 * OSErrorCodeOf, so a test can compare them against WinError constants. Tests that change
 * process-wide state, such as TMPDIR or the shutdown backend, put the old state back before they
 * return. LongProgramFileName starts this same test binary again as a child that runs only
 * WriteOwnFileName.
 */
#include "Utils/uclsSysUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "TestTempDir.h"

// Declared by hand so LongProgramFileName can copy the current environment for its child.
extern char** environ;

namespace Vesk {
namespace {

namespace fs = std::filesystem;

// Returns the ErrorCode of an EOSError thrown by f, or 0 when f returns normally; any other
// exception reaches the test and fails it, so a wrong exception type is not read as code 0.
uint32_t OSErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// ---- pure text -------------------------------------------------------------------------------------

TEST(SysUtilsText, PercentEncode) {
  // Space and slash are escaped, and ü comes out as its two UTF-8 bytes %C3%BC.
  EXPECT_EQ(PercentEncode(U("a b/ü")), u"a%20b%2F%C3%BC");
  EXPECT_EQ(PercentEncode(u""), u"");
  // Letters, digits and -._~ pass through unchanged.
  EXPECT_EQ(PercentEncode(u"AZaz09-._~"), u"AZaz09-._~");
  // % and + are escaped themselves, and U+20AC becomes three UTF-8 bytes.
  EXPECT_EQ(PercentEncode(u"%+\u20AC"), u"%25%2B%E2%82%AC");
}

TEST(SysUtilsText, ClassifyPath) {
  // Accepted names use either separator and may contain . and .. parts; the drive-prefixed and
  // backslash-rooted entries here are accepted only in these exact forms.
  const char* relative[] = {"a.txt", R"(dir\file)", R"(..\x)", "dir/file", "../x", "./x", R"(.\x)", "x", "1",
                            "..", ".", "ab", R"(C:.\x)", R"(\..\x)"};
  // Rejected: empty, drive-absolute, rooted, UNC and long-name-prefixed paths, a trailing .git
  // component, the characters * : ? " |, and slash-rooted dot paths.
  const char* notRelative[] = {"", R"(C:\x)", "C:x", "C:", R"(\x)", "/x", "/", R"(\\server\share)",
                               "//server/share", R"(dir\.git)", "dir/.git", "a*b", "a:b", "a?", R"("a")",
                               R"(\\?\C:\a)", R"(\\?\UNC\srv\share)", R"(\\.\pipe)", R"(\\?\x)", R"(\\?\UN\x)",
                               R"(\.x)", "|", "/../x", "/./x", "/.."};
  for (const char* p : relative) EXPECT_TRUE(ClassifyPath(U(p))) << p;
  for (const char* p : notRelative) EXPECT_FALSE(ClassifyPath(U(p))) << p;
}

// An absolute Name in either style replaces Base; otherwise the two are joined as they stand, so
// Base must already end in a separator, as /home/ua.xml shows.
TEST(SysUtilsText, GetFileNameFromBase) {
  struct {
    const char *Base, *Name, *Expected;
  } cases[] = {
      {R"(C:\base\)", R"(sub\x.txt)", R"(C:\base\sub\x.txt)"},
      {R"(C:\base\)", R"(C:\x.txt)", R"(C:\x.txt)"},
      {R"(C:\base\)", R"(\\srv\s\x)", R"(\\srv\s\x)"},
      // A one-character name is a file in the base directory.
      {R"(C:\base\)", "x", R"(C:\base\x)"},
      {"/home/u/", "lib/a.xml", "/home/u/lib/a.xml"},
      {"/home/u/", "/etc/a.xml", "/etc/a.xml"},
      {"/home/u", "a.xml", "/home/ua.xml"},  // no separator is inserted
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileNameFromBase(U(c.Base), U(c.Name)), U(c.Expected)) << c.Name;
}

// Two steps per case: the prefix is added unless already present, with \\srv\share becoming
// \\?\UNC\srv\share, and NativeFileName strips it again and turns backslashes into slashes, giving
// //srv/share.
TEST(SysUtilsText, LongNamePrefixAndNativeNames) {
  struct {
    const char *Name, *Prefixed, *Native;
  } cases[] = {
      {R"(C:\a)", R"(\\?\C:\a)", "C:/a"},
      {R"(\\srv\share)", R"(\\?\UNC\srv\share)", "//srv/share"},
      {R"(\\?\C:\a)", R"(\\?\C:\a)", "C:/a"},
      {R"(\\)", R"(\\?\UNC\)", "//"},
      {"/home/x", R"(\\?\/home/x)", "/home/x"},
      {R"(a\b/c)", R"(\\?\a\b/c)", "a/b/c"},
  };
  for (const auto& c : cases) {
    const UnicodeString prefixed = PrefixToSupportLongFileNames(U(c.Name));
    EXPECT_EQ(prefixed, U(c.Prefixed)) << c.Name;
    EXPECT_EQ(NativeFileName(prefixed), c.Native) << c.Name;
  }
}

// ---- files in a temporary directory --------------------------------------------------------------

class SysUtilsFiles : public Testing::TempDirTest {
 protected:
  // True when Dir/leaf is an existing directory.
  bool IsDir(std::string_view leaf) const { return fs::is_directory(Dir / leaf); }
};

// Creates only the directory part of a file name and reports failure by returning false, not by
// throwing.
TEST_F(SysUtilsFiles, ForceFileDirectory) {
  EXPECT_TRUE(ForceFileDirectory(Name("a/b/c.txt")));
  EXPECT_TRUE(IsDir("a/b"));
  // Backslashes separate too; an existing directory is fine.
  EXPECT_TRUE(ForceFileDirectory(U(Path("a") + R"(\d\e\f.txt)")));
  EXPECT_TRUE(IsDir("a/d/e"));
  EXPECT_TRUE(ForceFileDirectory(Name("a/b/c.txt")));
  // A name with no separator has no directory part, so the result is false.
  EXPECT_FALSE(ForceFileDirectory(u"name-without-separator"));
  // A file where a directory should be.
  WriteFile("f", "x");
  // No directory can be made beneath a regular file, whether directly or one level deeper.
  EXPECT_FALSE(ForceFileDirectory(Name("f/x.txt")));
  EXPECT_FALSE(ForceFileDirectory(Name("f/y/x.txt")));
  EXPECT_TRUE(ForceFileDirectory(u"/x"));  // the root exists
}

// Unlike ForceFileDirectory, the whole name is treated as a directory, and failure is thrown as
// EOSError.
TEST_F(SysUtilsFiles, ForceDirectory) {
  ForceDirectory(Name("p/q/r"));
  EXPECT_TRUE(IsDir("p/q/r"));
  EXPECT_NO_THROW(ForceDirectory(Name("p/q/r")));
  WriteFile("file", "x");
  // An existing plain file at the full name does not throw; only a missing path below a file
  // raises ERROR_PATH_NOT_FOUND.
  EXPECT_NO_THROW(ForceDirectory(Name("file")));
  EXPECT_EQ(OSErrorCodeOf([&] { ForceDirectory(Name("file/sub/deeper")); }), WinError::ERROR_PATH_NOT_FOUND);
}

// big3 differs from big1 only in its last byte, so the comparison must read to the end; d is a
// prefix of a, so matching leading bytes with different lengths must still count as different.
TEST_F(SysUtilsFiles, CompareFiles) {
  const std::string big(300000, 'q');
  std::string bigLast = big;
  bigLast.back() = 'r';
  WriteFile("a", "hello");
  WriteFile("b", "hello");
  WriteFile("c", "hellp");
  WriteFile("d", "hell");
  WriteFile("e1", "");
  WriteFile("e2", "");
  WriteFile("big1", big);
  WriteFile("big2", big);
  WriteFile("big3", bigLast);
  struct {
    const char *Source, *Target;
    TCompareFileResult Expected;
  } cases[] = {
      {"a", "a", cfEqual},          {"a", "b", cfEqual},          {"a", "c", cfDifferent},
      {"a", "d", cfDifferent},      {"e1", "e2", cfEqual},        {"big1", "big2", cfEqual},
      {"big1", "big3", cfDifferent}, {"nope", "a", cfSourceNotFound}, {"a", "nope", cfTargetNotFound},
      {"nope", "no/pe", cfTargetAndSourceNotFound},
  };
  // A source and target that are both missing give their own result, distinct from either single
  // miss; no/pe is missing because its directory does not exist.
  for (const auto& c : cases)
    EXPECT_EQ(CompareFiles(Name(c.Source), Name(c.Target)), c.Expected) << c.Source << " " << c.Target;
  // A directory cannot be read as a file.
  fs::create_directory(Dir / "dir");
  // Reading a directory throws ERROR_ACCESS_DENIED rather than returning a not-found result.
  EXPECT_EQ(OSErrorCodeOf([&] { CompareFiles(Name("dir"), Name("dir")); }), WinError::ERROR_ACCESS_DENIED);
}

// abs stores an absolute target, rel a relative one resolved against the link's directory, and
// dangling points at a file that is never made.
TEST_F(SysUtilsFiles, SymbolicLinks) {
  WriteFile("target", "t");
  WriteFile("other", "o");
  fs::create_symlink(Path("target"), Dir / "abs");
  fs::create_symlink("target", Dir / "rel");
  fs::create_symlink(Path("gone"), Dir / "dangling");
  EXPECT_EQ(LinksToFile(Name("abs"), Name("target")), LinksToTarget);
  EXPECT_EQ(LinksToFile(Name("rel"), Name("target")), LinksToTarget);
  EXPECT_EQ(LinksToFile(Name("abs"), Name("other")), NoMatch);
  EXPECT_EQ(LinksToFile(Name("target"), Name("target")), NotALink);
  // A name that does not exist and a path through a plain file both give LinkNotFound.
  EXPECT_EQ(LinksToFile(Name("nolink"), Name("target")), LinkNotFound);
  EXPECT_EQ(LinksToFile(Name("target/x"), Name("target")), LinkNotFound);
  // A dangling link gives NoMatch when the names differ and TargetNotFound when it names the
  // expected but absent target.
  EXPECT_EQ(LinksToFile(Name("dangling"), Name("other")), NoMatch);
  EXPECT_EQ(LinksToFile(Name("dangling"), Name("gone")), TargetNotFound);

  // Both out-parameters start non-empty so the test can see them overwritten.
  UnicodeString substitute = u"old", print = u"old";
  EXPECT_EQ(GetSymbolicLinkTarget(Name("abs"), substitute, print), SymbolicTarget::AbsoluteLink);
  EXPECT_EQ(substitute, Name("target"));
  EXPECT_EQ(print, Name("target"));
  // For a relative link, print keeps the text stored in the link rather than a full path.
  EXPECT_EQ(GetSymbolicLinkTarget(Name("rel"), substitute, print), SymbolicTarget::RelativeLink);
  EXPECT_EQ(print, u"target");
  // A dangling link is still classified from its stored text; its target need not exist.
  EXPECT_EQ(GetSymbolicLinkTarget(Name("dangling"), substitute, print), SymbolicTarget::AbsoluteLink);
  EXPECT_EQ(GetSymbolicLinkTarget(Name("target"), substitute, print), SymbolicTarget::NotALink);
  EXPECT_EQ(substitute, u"");
  EXPECT_EQ(GetSymbolicLinkTarget(Name("nolink"), substitute, print), SymbolicTarget::LinkNotFound);
}

// Points TMPDIR at the test's own directory for the length of a test.
class TTmpDirOverride {
 public:
  // Saves any existing TMPDIR so the destructor can restore the prior state exactly, including its
  // absence.
  explicit TTmpDirOverride(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) FOld = old, FHadOld = true;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TTmpDirOverride() {
    if (FHadOld) ::setenv("TMPDIR", FOld.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  // Value of TMPDIR before the override; meaningful only when FHadOld is true.
  std::string FOld;
  bool FHadOld = false;
};

// GetTempDirectory follows TMPDIR and gives an empty string while that directory is missing, and
// CreateTempFileName then throws.
TEST_F(SysUtilsFiles, TemporaryFiles) {
  TTmpDirOverride tmp(Path("t"));
  EXPECT_EQ(GetTempDirectory(), u"");  // does not exist yet
  EXPECT_THROW(CreateTempFileName(), EOSError);
  fs::create_directory(Dir / "t");
  // The expected directory is the canonical path plus a trailing slash.
  const std::string resolved = fs::canonical(Dir / "t").string() + "/";
  EXPECT_EQ(GetTempDirectory(), U(resolved));
  // Two calls in a row must give distinct names, each an already created empty regular file in
  // that directory whose name starts with tmp.
  const UnicodeString a = CreateTempFileName(), b = CreateTempFileName();
  EXPECT_NE(a, b);
  for (const UnicodeString& n : {a, b}) {
    const fs::path p(ToUTF8(n));
    EXPECT_EQ(p.parent_path().string() + "/", resolved);
    EXPECT_TRUE(p.filename().string().starts_with("tmp"));
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
  }
}

TEST(SysUtilsProcess, OwnFileAndDirectory) {
  // /proc/self/exe gives the running binary's path no matter how it was started, so it serves as
  // the reference.
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetProcessFullFileName(), U(exe));
  const std::string dir = fs::path(exe).parent_path().string() + "/";
  EXPECT_EQ(GetProcessDirectory(), U(dir));
  EXPECT_EQ(GetProcessFile(u"x.ini"), U(dir + "x.ini"));
  // A null module resolves the file beside the executable, like GetProcessFile.
  EXPECT_EQ(GetModuleFile(nullptr, u"y"), U(dir + "y"));
}

// A child started from a program file with a long name reports the whole name.
constexpr const char* OwnFileNameOutputVariable = "MORVANE_SYSUTILS_CHILD_OUT";

// Meant to run inside the child of LongProgramFileName, which sets the output variable and a
// GTEST_FILTER selecting this test; otherwise it skips.
TEST(SysUtilsProcessChild, WriteOwnFileName) {
  const char* out = std::getenv(OwnFileNameOutputVariable);
  if (!out) GTEST_SKIP() << "runs only as the child of LongProgramFileName";
  // Full name, newline, directory: the exact format the parent compares.
  std::ofstream(out, std::ios::binary) << ToUTF8(GetProcessFullFileName()) << '\n' << ToUTF8(GetProcessDirectory());
}

TEST_F(SysUtilsFiles, LongProgramFileName) {
  // Directory names of 100 and 60 characters push the full path past the 130 characters asserted
  // below.
  const fs::path longDir = Dir / std::string(100, 'd') / std::string(60, 'e');
  fs::create_directories(longDir);
  const fs::path exe = longDir / "program-with-a-long-name";
  std::error_code ec;
  // A hard link puts the binary under the long name; if linking fails, for example across file
  // systems, a copy is made instead.
  fs::create_hard_link(fs::read_symlink("/proc/self/exe"), exe, ec);
  if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), exe);
  ASSERT_GT(exe.string().size(), 130u);

  std::vector<std::string> env;
  // The parent's GTEST_ variables are dropped so the child's filter is the only one in force.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("GTEST_")) env.emplace_back(*e);
  env.push_back("GTEST_FILTER=SysUtilsProcessChild.WriteOwnFileName");
  env.push_back(std::string(OwnFileNameOutputVariable) + "=" + Path("out.txt"));
  std::vector<char*> envp;
  // envp points into the strings of env, which must stay unchanged until the spawn.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = exe.string();
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output is discarded; only the file it writes is checked.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child that ran its one test and passed exits normally with status 0.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile("out.txt"), exe.string() + "\n" + longDir.string() + "/");
}

// ---- volumes ------------------------------------------------------------------------------------------

TEST(SysUtilsVolumes, SerialFromUUID) {
  uint32_t serial = 0;
  // Dash-separated hex reads as one 32-bit number: 1234-ABCD gives 0x1234ABCD.
  ASSERT_TRUE(Detail::VolumeSerialFromUUID("1234-ABCD", serial));
  EXPECT_EQ(serial, 0x1234ABCDu);
  ASSERT_TRUE(Detail::VolumeSerialFromUUID("0123456789ABCDEF", serial));  // a 64-bit serial: its low half
  EXPECT_EQ(serial, 0x89ABCDEFu);
  // For a full UUID only the first eight hex digits count: c0ffee00-... gives 0xC0FFEE00.
  ASSERT_TRUE(Detail::VolumeSerialFromUUID("c0ffee00-1111-2222-3333-444455556666", serial));
  EXPECT_EQ(serial, 0xC0FFEE00u);
  // Set to 7 so the test can see that rejected input leaves it unchanged.
  serial = 7;
  EXPECT_FALSE(Detail::VolumeSerialFromUUID("12-34", serial));
  EXPECT_FALSE(Detail::VolumeSerialFromUUID("", serial));
  EXPECT_EQ(serial, 7u);
}

// The superblock probe, on a file-system image made in the test's directory.
TEST_F(SysUtilsFiles, ProbesLabelAndUUIDOfAFileSystem) {
  // The 1 MiB zero-filled image is formatted with a fixed label and UUID so the probe has known
  // answers.
  if (::access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "mkfs.ext4 is not installed";
  const std::string image = Path("vol.img");
  WriteFile("vol.img", std::string(1 << 20, '\0'));
  // The image path is single-quoted for the shell, and all output is discarded so only the exit
  // status matters.
  const std::string command = "/sbin/mkfs.ext4 -q -F -L MorvaneVol -U c0ffee00-1111-2222-3333-444455556666 '" +
                              image + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Detail::ProbeVolumeTag(image, "LABEL"), "MorvaneVol");
  const std::optional<std::string> uuid = Detail::ProbeVolumeTag(image, "UUID");
  ASSERT_EQ(uuid, "c0ffee00-1111-2222-3333-444455556666");
  uint32_t serial = 0;
  ASSERT_TRUE(Detail::VolumeSerialFromUUID(*uuid, serial));
  EXPECT_EQ(serial, 0xC0FFEE00u);
  // Bytes that hold no file system, and no file at all.
  WriteFile("zero.img", std::string(1 << 16, '\0'));
  EXPECT_EQ(Detail::ProbeVolumeTag(Path("zero.img"), "UUID"), std::nullopt);
  EXPECT_EQ(Detail::ProbeVolumeTag(Path("none.img"), "UUID"), std::nullopt);
}

TEST_F(SysUtilsFiles, VolumeOfTheTemporaryDirectory) {
  WriteFile("f", "x");
  // A directory and a file inside it lie on the same volume and must report the same serial.
  TVolumeInfo dir(U(Dir.string())), file(Name("f"));
  // VolumeID returns the identifier as given, not a resolved mount point.
  EXPECT_EQ(dir.VolumeID(), U(Dir.string()));
  EXPECT_TRUE(dir.Exists());
  EXPECT_FALSE(dir.IsLocked());
  EXPECT_EQ(dir.VolumeSerial(), file.VolumeSerial());
  UnicodeString label = u"unset";
  EXPECT_TRUE(dir.GetVolumeLabel(label));
  EXPECT_NE(label, u"unset");
  // One of the mount points holds the directory.
  std::unique_ptr<TStrings> paths = dir.GetPathNames();
  ASSERT_GT(paths->Count(), 0);
  // Mount points end in a slash, so the prefix test cannot match a sibling directory whose name
  // only starts the same way.
  const std::string resolved = fs::canonical(Dir).string() + "/";
  bool holds = false;
  for (int32_t i = 0; i < paths->Count(); ++i) {
    const std::string mp = ToUTF8(paths->Strings(i));
    EXPECT_EQ(mp.back(), '/');
    holds |= resolved.starts_with(mp);
  }
  EXPECT_TRUE(holds);
}

TEST_F(SysUtilsFiles, VolumeThatDoesNotExist) {
  // A path under a missing directory: Exists is false and queries that need the volume throw
  // ERROR_PATH_NOT_FOUND.
  TVolumeInfo gone(Name("gone/deeper"));
  EXPECT_FALSE(gone.Exists());
  EXPECT_EQ(OSErrorCodeOf([&] { gone.VolumeSerial(); }), WinError::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OSErrorCodeOf([&] { gone.IsLocked(); }), WinError::ERROR_PATH_NOT_FOUND);
  UnicodeString label = u"unset";
  // Failure comes back as false and the label keeps its old value.
  EXPECT_FALSE(gone.GetVolumeLabel(label));
  EXPECT_EQ(label, u"unset");
  EXPECT_FALSE(TVolumeInfo().Exists());
}

TEST(SysUtilsVolumes, IdentifierIsCutTo261Characters) {
  // A 300-character identifier is kept only up to 261 characters.
  const UnicodeString id(300, u'v');
  TVolumeInfo v(id);
  EXPECT_EQ(v.VolumeID(), id.SubStr(0, 261));
  TVolumeInfo empty;
  // VolumeIdentifierChars gives writable access to the identifier's characters; setting the first
  // one of an empty object makes VolumeID return "/".
  empty.VolumeIdentifierChars()[0] = u'/';
  EXPECT_EQ(empty.VolumeID(), u"/");
}

// ---- version, user ---------------------------------------------------------------------------------

TEST(SysUtilsVersion, FormatsTheBuildVersion) {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  ASSERT_TRUE(GetVersionInfo(major, minor, release, build));
  EXPECT_GT(major + minor + release + build, 0);  // the build's version reached the code
  EXPECT_EQ(FormatVersionInfo(u"%d.%d.%d.%d"),
            Format(u"%d.%d.%d.%d", {int32_t(major), int32_t(minor), int32_t(release), int32_t(build)}));
  // %1: selects the second argument, minor, by index, so the fields are passed in the order major,
  // minor, release, build.
  EXPECT_EQ(FormatVersionInfo(u"v%1:d"), Format(u"v%d", {int32_t(minor)}));
  // A string conversion against numeric arguments throws EConvertError.
  EXPECT_THROW(FormatVersionInfo(u"%s"), EConvertError);
}

TEST(SysUtilsUser, NameFromThePasswordDatabase) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(GetLoginUserName(), U(pw->pw_name));
}

// ---- shutdown -----------------------------------------------------------------------------------------

class TShutdownRecorder : public TInterfacedObject, public IShutdownBackend {
 public:
  // Records each call as Message|Timeout|force or ask, so calls compare as plain strings.
  void Shutdown(const UnicodeString& Message, uint32_t Timeout, bool ForceAppsClosed) override {
    Calls.push_back(ToUTF8(Message) + "|" + std::to_string(Timeout) + "|" + (ForceAppsClosed ? "force" : "ask"));
  }
  std::vector<std::string> Calls;
};

TEST(SysUtilsShutdown, GoesThroughTheInstalledBackend) {
  TComPtr<IShutdownBackend> recorder = MakeInterfaced<TShutdownRecorder, IShutdownBackend>();
  // SetShutdownBackend returns the backend it replaces; putting back previous must return the
  // recorder, showing it was the one installed.
  TComPtr<IShutdownBackend> previous = SetShutdownBackend(recorder);
  InitiateWindowsShutdown(u"Run finished", 5, false);
  InitiateWindowsShutdown(u"", 0, true);
  EXPECT_EQ(SetShutdownBackend(previous), recorder);
  EXPECT_EQ(static_cast<TShutdownRecorder*>(recorder.Get())->Calls,
            (std::vector<std::string>{"Run finished|5|ask", "|0|force"}));
}

TEST(SysUtilsShutdown, DefaultBackendRefusesUnderTest) {
  // The refusal hangs on MORVANE_TEST_TMP; without it this test must not run at all.
  if (!std::getenv("MORVANE_TEST_TMP")) GTEST_SKIP() << "MORVANE_TEST_TMP is not set";
  // nullptr selects the default backend, which refuses with ERROR_ACCESS_DENIED while the test
  // variable checked above is set.
  TComPtr<IShutdownBackend> previous = SetShutdownBackend(nullptr);
  EXPECT_EQ(OSErrorCodeOf([] { InitiateWindowsShutdown(u"x", 60, false); }), WinError::ERROR_ACCESS_DENIED);
  SetShutdownBackend(previous);
}

// ---- reference holders -------------------------------------------------------------------------------

class THolder : public TInterfacedObject, public IReleaseReferences {
 public:
  // log must outlive every THolder; the destructor and ReleaseReferences append free and release
  // entries with the id.
  THolder(int id, std::vector<std::string>& log) : FId(id), FLog(log) {}
  ~THolder() override { FLog.push_back("free" + std::to_string(FId)); }
  void ReleaseReferences() noexcept override {
    FLog.push_back("release" + std::to_string(FId));
    // Dropping Peer here is what breaks a reference cycle between two holders.
    Peer.Reset();
  }
  TComPtr<IInterface> Peer;

 private:
  int FId;
  std::vector<std::string>& FLog;
};

TEST(SysUtilsReferences, ContainerReleasesReferencesBeforeDroppingThem) {
  std::vector<std::string> log;
  {
    TReleaseReferenceContainer container;
    std::vector<TComPtr<IReleaseReferences>> made;
    // Seventeen holders end up in two records: the head holds the newest one and the next record
    // the first sixteen, as the counts below check.
    for (int i = 0; i < 17; ++i) made.push_back(MakeInterfaced<THolder, IReleaseReferences>(i, log));
    // Two of them hold each other: only ReleaseReferences breaks that cycle.
    static_cast<THolder*>(made[3].Get())->Peer = made[4].Get();
    static_cast<THolder*>(made[4].Get())->Peer = made[3].Get();
    for (auto& m : made) container.TakeRef(m);
    // A null reference adds nothing to the counts.
    container.TakeRef(nullptr);
    // The container now holds the only references, so nothing may be freed yet.
    made.clear();
    ASSERT_NE(container.InterfaceRefHead(), nullptr);
    EXPECT_EQ(container.InterfaceRefHead()->RecCount, 1);
    ASSERT_NE(container.InterfaceRefHead()->RecNext, nullptr);
    EXPECT_EQ(container.InterfaceRefHead()->RecNext->RecCount, 16);
    EXPECT_EQ(container.InterfaceRefHead()->RecNext->RecNext, nullptr);
    EXPECT_TRUE(log.empty());
  }
  // Every holder gets ReleaseReferences before any is freed, each pass going newest to oldest; the
  // first pass breaks the cycle between 3 and 4, so both are freed too.
  std::vector<std::string> expected = {"release16"};
  for (int i = 15; i >= 0; --i) expected.push_back("release" + std::to_string(i));
  expected.push_back("free16");
  for (int i = 15; i >= 0; --i) expected.push_back("free" + std::to_string(i));
  EXPECT_EQ(log, expected);
}

TEST(SysUtilsReferences, TakerDropsReferencesFirstToLast) {
  std::vector<std::string> log;
  {
    // Only drops references; ReleaseReferences is never called.
    TReferenceTaker taker;
    for (int i = 0; i < 18; ++i) taker.TakeRef(MakeInterfaced<THolder, IInterface>(i, log));
    EXPECT_TRUE(log.empty());
  }
  // With 18 references the newer group, 16 then 17, goes first, then 0 to 15: each group is
  // dropped first to last, the newest group before the older one.
  std::vector<std::string> expected = {"free16", "free17"};
  for (int i = 0; i < 16; ++i) expected.push_back("free" + std::to_string(i));
  EXPECT_EQ(log, expected);  // nobody is told to release anything
}

TEST(SysUtilsReferences, OwnedInterfacedObjectIsNotCounted) {
  class TOwned : public TOwnedInterfacedObject, public IReleaseReferences {
   public:
    void ReleaseReferences() noexcept override {}
  };
  // _AddRef and _Release both return -1 and do not free the object, so owned stays valid after the
  // TComPtr below drops its reference.
  auto owned = New<TOwned>();
  EXPECT_EQ(owned->_AddRef(), -1);
  EXPECT_EQ(owned->_Release(), -1);
  { TComPtr<IReleaseReferences> p(owned.get()); }  // releasing the last reference frees nothing
  void* out = nullptr;
  // QueryInterface still works: a supported interface gives S_OK and a pointer, an unsupported one
  // E_NOINTERFACE.
  EXPECT_EQ(owned->QueryInterface(IReleaseReferences::IID, &out), S_OK);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(owned->QueryInterface(IShutdownBackend::IID, &out), E_NOINTERFACE);
}

}  // namespace
}  // namespace Vesk
