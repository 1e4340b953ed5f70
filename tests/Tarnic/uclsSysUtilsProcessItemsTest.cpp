// The statements of the file-system and process module on real files in a temporary directory, real
// child processes and the in-memory service manager: the repairs and errors of copy, move and delete,
// attributes and times, the order of a directory walk and a link cycle, started processes with their
// exit codes and pipes, services, drive mappings, volumes and mask matching.
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "TarnicTestSupport.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk::Tarnic::Testing {
namespace {

namespace fs = std::filesystem;
using namespace WinError;

// Wraps a UTF-8 string as a Unicode-string value provider. Every path, verb and command line in
// these tests reaches an item in this form.
TComPtr<IValueProvider> Text(const std::string& S) { return Value<bxUnicodeString>(U(S)); }

// The Windows code an item raised; 0 when it ran through.
uint32_t CodeOf(const TComPtr<IProcessItem>& Item) {
  // Only EOSError is turned into a code. Any other exception, such as EXmlProcessItem, leaves
  // CodeOf and fails the test unless the caller catches it, so tests that expect that kind catch
  // it themselves.
  try {
    Item->Execute();
  } catch (const EOSError& E) {
    return E.ErrorCode;
  }
  return 0;
}

// Builds an IProcessItem pointer from the raw pointer of any concrete item, so CodeOf and block
// lists can take every item type alike.
template <class T>
TComPtr<IProcessItem> Item(const TComPtr<T>& P) {
  return TComPtr<IProcessItem>(P.Get());
}

// Fixture on the temporary-directory test base. It adds a path form with backslashes and a short
// way to build a copy item, since most file tests hand an item a script-style name.
class SysUtilsFiles : public Vesk::Testing::TempDirTest {
 protected:
  // A script writes "\" in its names.
  std::string Win(std::string_view Leaf) const {
    // Every '/' is replaced, the leading ones of the absolute path included, so /d/a.txt becomes
    // \d\a.txt before the item sees it.
    std::string P = Path(Leaf);
    for (char& C : P)
      if (C == '/') C = '\\';
    return P;
  }
  TComPtr<IProcessItem> Copy(std::string_view From, std::string_view To,
                             TComPtr<IValueProvider> FailIfExists = {}) {
    // An empty FailIfExists pointer is passed through as it stands; the error table shows that the
    // item then refuses an existing target.
    return Item(New<TCopyFileProcessItem>(Text(Win(From)), Text(Win(To)), FailIfExists));
  }
};

// ---- copy, move, delete ----------------------------------------------------------------------------------

TEST_F(SysUtilsFiles, CopyRepairsAMissingTargetDirectoryWithItsParents) {
  // The mode is set to 0640, which differs from what a new file usually gets, so a copy that kept
  // the default mode would fail the check below.
  WriteFile("a.txt", "alpha");
  ::chmod(Path("a.txt").c_str(), 0640);
  // Neither x nor x/y exists before this call, so success here means the copy made both levels
  // itself.
  EXPECT_EQ(CodeOf(Copy("a.txt", "x/y/b.txt")), 0u);
  EXPECT_EQ(ReadFile("x/y/b.txt"), "alpha");
  struct stat S {
  }, T{};
  ::stat(Path("a.txt").c_str(), &S);
  ::stat(Path("x/y/b.txt").c_str(), &T);
  // Masking with 07777 drops the file-type bits and keeps permission, setuid, setgid and sticky
  // bits. The times are compared to the nanosecond, not just the second.
  EXPECT_EQ(T.st_mode & 07777, 0640u);  // the mode and the modification time come along
  EXPECT_EQ(T.st_mtim.tv_sec, S.st_mtim.tv_sec);
  EXPECT_EQ(T.st_mtim.tv_nsec, S.st_mtim.tv_nsec);
}

// Each case runs against the same files. No case may change them, because a later case and the
// checks after the loop rely on old.txt still saying "old".
TEST_F(SysUtilsFiles, CopyAnswersTheTableOfErrors) {
  WriteFile("a.txt", "new");
  WriteFile("old.txt", "old");
  fs::create_directory(Dir / "sub");
  // A local table of cases. SCOPED_TRACE below names the case in any failure message, so one loop
  // can check all five.
  const struct {
    const char* Case;
    std::string From, To;
    TComPtr<IValueProvider> FailIfExists;
    uint32_t Code;
  } Cases[] = {
      // fail-if-exists is true unless given
      {"existing target", "a.txt", "old.txt", {}, ERROR_FILE_EXISTS},
      {"existing target, fail-if-exists given", "a.txt", "old.txt", Value<bxBoolean>(true),
       ERROR_FILE_EXISTS},
      {"missing source", "none.txt", "c.txt", Value<bxBoolean>(false), ERROR_FILE_NOT_FOUND},
      // a directory in the way: one attribute check finds nothing to clear
      {"directory as target", "a.txt", "sub", Value<bxBoolean>(false), ERROR_ACCESS_DENIED},
      {"source read fails", "sub", "d.txt", Value<bxBoolean>(false), ERROR_ACCESS_DENIED},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    // Cases that pass false for FailIfExists show that the remaining errors come from the files
    // themselves, not from the exists check.
    EXPECT_EQ(CodeOf(Copy(C.From, C.To, C.FailIfExists)), C.Code);
  }
  // Nothing was written or left half-written.
  EXPECT_EQ(ReadFile("old.txt"), "old");
  // The missing-source case and the directory-as-source case both name targets that did not exist
  // before. Their absence shows neither target was created before the source failed.
  EXPECT_FALSE(fs::exists(Dir / "c.txt"));
  EXPECT_FALSE(fs::exists(Dir / "d.txt"));
  // Any entry whose name contains ~copy fails the test, whether or not one was ever made.
  for (const auto& E : fs::directory_iterator(Dir))
    EXPECT_EQ(E.path().filename().string().find("~copy"), std::string::npos) << E.path();
}

// Without FailIfExists the existing b.txt is refused. The message must match exactly, with two
// spaces after "System Error.", the code in decimal and a CRLF before the system's text.
TEST_F(SysUtilsFiles, TheErrorCarriesTheSystemMessage) {
  WriteFile("a.txt", "a");
  WriteFile("b.txt", "b");
  try {
    Copy("a.txt", "b.txt")->Execute();
    // Reached only if Execute returns normally, which turns a missing error into a failure instead
    // of a pass.
    FAIL() << "no error";
  } catch (const EOSError& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "System Error.  Code: 80.\r\nThe file exists.");
  }
}

// A copy is a whole-file write: what is not a regular file keeps what it is. A link's file gets the
// copy, a FIFO that a process reads is written into, one that nobody reads and a socket are refused at
// once, and a character device (made on a tmpfs of a mount namespace of its own, never the machine's)
// is written into.
TEST_F(SysUtilsFiles, CopyKeepsWhatIsNotARegularFile) {
  WriteFile("a.txt", "alpha");
  WriteFile("linked.txt", "old");
  // The link target is relative, so it resolves to linked.txt in the same temporary directory.
  ASSERT_EQ(::symlink("linked.txt", Path("link.txt").c_str()), 0);
  // Two FIFOs: fifo gets a reader opened below, nofifo never has one. This splits the written-into
  // case from the refused case.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Path("nofifo").c_str(), 0600), 0);
  const int Sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string SocketPath = Path("socket");
  // The check leaves room for the terminator, which the memcpy copies along with the path (size +
  // 1 bytes).
  ASSERT_LT(SocketPath.size(), sizeof Address.sun_path);
  std::memcpy(Address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
  // Binding creates the socket entry in the directory; the copy must leave that entry a socket.
  ASSERT_EQ(::bind(Sock, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
  // The reader is there before the copy; what it is given fits the pipe.
  const int Reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  // The reader is opened with O_NONBLOCK, so open returns at once without waiting for a writer.
  ASSERT_GE(Reader, 0);
  // lstat is used, not stat, so the link entry reports "link" instead of the kind of file it
  // points to.
  const auto Kind = [&](const char* Leaf) {
    struct stat S {};
    ::lstat(Path(Leaf).c_str(), &S);
    return S_ISREG(S.st_mode) ? "file" : S_ISLNK(S.st_mode) ? "link" : S_ISFIFO(S.st_mode) ? "fifo"
           : S_ISSOCK(S.st_mode) ? "socket" : "other";
  };
  // After is the kind the target entry must still have once the copy has run, whatever code the
  // copy answered.
  const struct {
    const char* Target;
    uint32_t Code;
    const char* After;
  } Cases[] = {{"link.txt", 0, "link"},
               {"fifo", 0, "fifo"},
               {"nofifo", ERROR_BROKEN_PIPE, "fifo"},
               {"socket", ERROR_NOT_SUPPORTED, "socket"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Target);
    EXPECT_EQ(CodeOf(Copy("a.txt", C.Target, Value<bxBoolean>(false))), C.Code);
    EXPECT_STREQ(Kind(C.Target), C.After);
  }
  // The link still being a link and linked.txt now holding "alpha" shows that the file behind the
  // link was written, not the link replaced.
  EXPECT_EQ(ReadFile("linked.txt"), "alpha");
  char Got[16] = {};
  // The buffer is zero-filled and 16 bytes long. The five bytes of "alpha" leave a terminator
  // after them, so std::string(Got) stops at "alpha".
  EXPECT_EQ(::read(Reader, Got, sizeof Got), 5);
  EXPECT_EQ(std::string(Got), "alpha");
  ::close(Reader);
  ::close(Sock);
  for (const auto& E : fs::directory_iterator(Dir))
    EXPECT_EQ(E.path().filename().string().find("~copy"), std::string::npos) << E.path();

  // The device part runs in a forked child. The namespace and tmpfs mount then exist only in that
  // child and vanish with it, leaving the parent's mounts untouched.
  const std::string Devices = Path("dev");
  fs::create_directory(Devices);
  const pid_t Child = ::fork();
  if (Child == 0) {
    // After unshare, / is remounted recursively private so the tmpfs mounted over dev does not
    // propagate out of the namespace. The character node named null is then made on that tmpfs.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", Devices.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
        ::mknod((Devices + "/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
      ::_exit(77);
    // Exit code 77 means setup failed, which the parent turns into a skip. From here on, the
    // child's exit code only reports whether the copy returned 0 and left a character device.
    const uint32_t Code = CodeOf(Copy("a.txt", "dev/null", Value<bxBoolean>(false)));
    struct stat S {};
    ::lstat((Devices + "/null").c_str(), &S);
    ::_exit(Code == 0 && S_ISCHR(S.st_mode) ? 0 : 1);
  }
  int Status = 0;
  // The parent's checks need the child to have ended normally. A crash or signal fails at
  // WIFEXITED, not in the skip or the result check.
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  if (WEXITSTATUS(Status) == 77) GTEST_SKIP() << "no mount namespace with a tmpfs of its own";
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the copy did not write into the device, or replaced it";
}

// Mode 0444 removes every write bit. With FailIfExists false, the copy must get past that and
// still write "new" into the same path.
TEST_F(SysUtilsFiles, CopyClearsAReadOnlyTargetOnce) {
  WriteFile("a.txt", "new");
  WriteFile("ro.txt", "old");
  ::chmod(Path("ro.txt").c_str(), 0444);
  EXPECT_EQ(CodeOf(Copy("a.txt", "ro.txt", Value<bxBoolean>(false))), 0u);
  EXPECT_EQ(ReadFile("ro.txt"), "new");
}

// A null flags value means no replace: the existing target gives ERROR_ALREADY_EXISTS and both
// files keep their contents.
TEST_F(SysUtilsFiles, MoveKeepsAnExistingTargetWithoutReplaceAndReplacesWithIt) {
  WriteFile("a.txt", "a");
  WriteFile("b.txt", "b");
  EXPECT_EQ(CodeOf(Item(New<TMoveFileProcessItem>(Text(Win("a.txt")), Text(Win("b.txt")), nullptr))),
            ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadFile("a.txt"), "a");
  EXPECT_EQ(ReadFile("b.txt"), "b");
  // The target directory n does not exist yet, so this move also makes its parent. a.txt being
  // gone afterwards shows a move, not a copy.
  EXPECT_EQ(CodeOf(Item(New<TMoveFileProcessItem>(Text(Win("a.txt")), Text(Win("n/c.txt")), nullptr))), 0u);
  EXPECT_EQ(ReadFile("n/c.txt"), "a");
  EXPECT_FALSE(fs::exists(Dir / "a.txt"));
  // The flags are passed as an Int64 value. With the replace flag, the existing b.txt is
  // overwritten by what was n/c.txt.
  EXPECT_EQ(CodeOf(Item(New<TMoveFileProcessItem>(Text(Win("n/c.txt")), Text(Win("b.txt")),
                                                  Value<bxInt64>(MOVEFILE_REPLACE_EXISTING)))),
            0u);
  EXPECT_EQ(ReadFile("b.txt"), "a");
}

TEST_F(SysUtilsFiles, DeleteRepairsReadOnlyAndReportsAMissingFile) {
  WriteFile("ro.txt", "x");
  ::chmod(Path("ro.txt").c_str(), 0444);
  // The file is read-only, yet the delete returns 0.
  EXPECT_EQ(CodeOf(Item(New<TDeleteFileProcessItem>(Text(Win("ro.txt"))))), 0u);
  EXPECT_FALSE(fs::exists(Dir / "ro.txt"));
  // A missing file in an existing directory is ERROR_FILE_NOT_FOUND; a missing directory in the
  // path is ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(CodeOf(Item(New<TDeleteFileProcessItem>(Text(Win("ro.txt"))))), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CodeOf(Item(New<TDeleteFileProcessItem>(Text(Win("no/ro.txt"))))), ERROR_PATH_NOT_FOUND);
}

// Compare never raises here, not even for missing files. Each outcome is written as an Int32 cf
// code into the result variable, and Execute answers 0.
TEST_F(SysUtilsFiles, CompareFilesWritesItsResult) {
  WriteFile("a", "same");
  WriteFile("b", "same");
  WriteFile("c", "other");
  const struct {
    const char *From, *To;
    int32_t Result;
  } Cases[] = {{"a", "b", cfEqual},
               {"a", "c", cfDifferent},
               {"x", "b", cfSourceNotFound},
               {"a", "y", cfTargetNotFound},
               {"x", "y", cfTargetAndSourceNotFound}};
  for (const auto& C : Cases) {
    // A fresh variable each pass, so a result left from the previous case cannot pass as this
    // case's result.
    TVariable R;
    EXPECT_EQ(CodeOf(Item(New<TCompareFilesProcessItem>(Text(Win(C.From)), Text(Win(C.To)), R.Ref()))), 0u);
    EXPECT_EQ(R.Slot->RecValue.VType, bxInt32);
    EXPECT_EQ(R.Slot->RecValue.VInt32, C.Result) << C.From << " " << C.To;
  }
}

// ---- attributes, times, directories -----------------------------------------------------------------------

TEST_F(SysUtilsFiles, GetFileAttributesOfAMissingFile) {
  // With a missing-flag variable given, a missing file raises nothing: the attributes come back
  // with all bits set and the flag true. Without that variable, the same file raises.
  TVariable A, M;
  EXPECT_EQ(CodeOf(Item(New<TGetFileAttributesProcessItem>(Text(Win("none")), A.Ref(), M.Ref()))), 0u);
  EXPECT_EQ(A.Slot->RecValue.VUInt32, 0xFFFFFFFFu);
  EXPECT_TRUE(M.Slot->RecValue.VBoolean);
  EXPECT_EQ(CodeOf(Item(New<TGetFileAttributesProcessItem>(Text(Win("none")), A.Ref(), nullptr))),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CodeOf(Item(New<TGetFileAttributesProcessItem>(Text(Win("no/none")), A.Ref(), nullptr))),
            ERROR_PATH_NOT_FOUND);
}

// Each entry kind maps to one attribute value: a plain file is NORMAL, a leading dot is HIDDEN, a
// directory is DIRECTORY. A symlink reports REPARSE_POINT alone, so its target is not what gets
// described.
TEST_F(SysUtilsFiles, AttributesMapToTheEntryAndRoundTrip) {
  WriteFile("f", "x");
  WriteFile(".h", "x");
  fs::create_directory(Dir / "d");
  fs::create_symlink(Dir / "f", Dir / "l");
  // The lambda checks the code inside itself and returns the attributes, so the comparisons below
  // read as one line per entry.
  auto Attributes = [&](const char* Leaf) {
    TVariable A;
    EXPECT_EQ(CodeOf(Item(New<TGetFileAttributesProcessItem>(Text(Win(Leaf)), A.Ref(), nullptr))), 0u);
    return A.Slot->RecValue.VUInt32;
  };
  EXPECT_EQ(Attributes("f"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Attributes(".h"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(Attributes("d"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Attributes("l"), FILE_ATTRIBUTE_REPARSE_POINT);
  auto Set = [&](const char* Leaf, uint32_t A) {
    return CodeOf(Item(New<TSetFileAttributesProcessItem>(Text(Win(Leaf)), Value<bxUInt32>(A))));
  };
  // Read-only takes the write bits; archive (0x20) is kept beside the file.
  ASSERT_EQ(Set("f", FILE_ATTRIBUTE_READONLY | 0x20), 0u);
  struct stat S {};
  ::stat(Path("f").c_str(), &S);
  // Masking with 0222 tests all three write bits (owner, group, other), and all must be cleared.
  EXPECT_EQ(S.st_mode & 0222, 0u);
  uint32_t Kept = Attributes("f");
  // A file system without user attributes keeps only what the entry says.
  EXPECT_TRUE(Kept == (FILE_ATTRIBUTE_READONLY | 0x20) || Kept == FILE_ATTRIBUTE_READONLY) << Kept;
  // Setting 0 brings back NORMAL and an owner write bit. Read-only is therefore undone, not just
  // hidden.
  ASSERT_EQ(Set("f", 0), 0u);
  EXPECT_EQ(Attributes("f"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(fs::status(Dir / "f").permissions() & fs::perms::owner_write, fs::perms::none);
  // Setting attributes on a missing file raises, unlike reading them with a missing-flag variable.
  EXPECT_EQ(Set("none", 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(SysUtilsFiles, FileTimesRoundTripAndACreationTimeIsRefused) {
  WriteFile("f", "x");
  // The creation time is also read into C here, though only W is checked below. W's type check
  // shows the times come back as UInt64.
  TVariable C, W, A;
  ASSERT_EQ(CodeOf(Item(New<TGetFileTimeProcessItem>(Text(Win("f")), C.Ref(), W.Ref(), A.Ref()))), 0u);
  EXPECT_EQ(W.Slot->RecValue.VType, bxUInt64);
  const uint64_t Written = 131000000000000000ull;   // 2016
  const uint64_t Accessed = 132000000000000000ull;  // 2019
  // Only the last access: the last write stays; a time without value changes nothing.
  ASSERT_EQ(CodeOf(Item(New<TSetFileTimeProcessItem>(Text(Win("f")), nullptr, NoValue(bxUInt64),
                                                     Value<bxUInt64>(Accessed)))),
            0u);
  // The second read passes nullptr for the creation time. It fills only the write and access
  // variables, so W2 can be compared with the first read's write time.
  TVariable W2, A2;
  ASSERT_EQ(CodeOf(Item(New<TGetFileTimeProcessItem>(Text(Win("f")), nullptr, W2.Ref(), A2.Ref()))), 0u);
  EXPECT_EQ(W2.Slot->RecValue.VUInt64, W.Slot->RecValue.VUInt64);
  EXPECT_EQ(A2.Slot->RecValue.VUInt64, Accessed);
  // Write time alone: a null access value leaves the access time set above.
  ASSERT_EQ(
      CodeOf(Item(New<TSetFileTimeProcessItem>(Text(Win("f")), nullptr, Value<bxUInt64>(Written), nullptr))),
      0u);
  ASSERT_EQ(CodeOf(Item(New<TGetFileTimeProcessItem>(Text(Win("f")), nullptr, W2.Ref(), nullptr))), 0u);
  EXPECT_EQ(W2.Slot->RecValue.VUInt64, Written);
  // Any creation time given is refused with ERROR_NOT_SUPPORTED, whatever the other two arguments
  // are.
  EXPECT_EQ(
      CodeOf(Item(New<TSetFileTimeProcessItem>(Text(Win("f")), Value<bxUInt64>(Written), nullptr, nullptr))),
      ERROR_NOT_SUPPORTED);
  // Reading the times of a missing file raises ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CodeOf(Item(New<TGetFileTimeProcessItem>(Text(Win("none")), C.Ref(), nullptr, nullptr))),
            ERROR_FILE_NOT_FOUND);
}

// Create makes every missing level of the path, and an existing directory is not an error. Remove
// deletes only an empty directory: with the ignore flag true, a non-empty one answers 0 but stays
// as it was.
TEST_F(SysUtilsFiles, DirectoriesAreMadeWithTheirParentsAndRemovedWhenEmpty) {
  auto Create = [&](const char* Leaf) {
    return CodeOf(Item(New<TCreateDirectoryProcessItem>(Text(Win(Leaf)))));
  };
  auto Remove = [&](const char* Leaf, TComPtr<IValueProvider> Ignore) {
    return CodeOf(Item(New<TDeleteDirectoryProcessItem>(Text(Win(Leaf)), Ignore)));
  };
  EXPECT_EQ(Create("a/b/c/d"), 0u);
  EXPECT_TRUE(fs::is_directory(Dir / "a/b/c/d"));
  EXPECT_EQ(Create("a/b"), 0u);  // exists: no error
  EXPECT_EQ(Remove("a/b", nullptr), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(Remove("a/b", Value<bxBoolean>(false)), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(Remove("a/b", Value<bxBoolean>(true)), 0u);
  EXPECT_TRUE(fs::is_directory(Dir / "a/b/c/d"));  // nothing was deleted
  EXPECT_EQ(Remove("a/b/c/d", nullptr), 0u);
  EXPECT_FALSE(fs::exists(Dir / "a/b/c/d"));
  // Removing a missing directory in an existing parent is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Remove("a/none", nullptr), ERROR_FILE_NOT_FOUND);
  try {
    // A path with no value raises EXmlProcessItem, not EOSError, so CodeOf cannot be used and the
    // exception is caught here by type.
    New<TCreateDirectoryProcessItem>(NoValue(bxUnicodeString))->Execute();
    FAIL() << "no error";
  } catch (const EXmlProcessItem& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "CreateDirectory: No directory");
  }
}

// The source file a does not exist, yet the raised error is about the target value. The target
// value is therefore acquired before the source file is opened.
TEST_F(SysUtilsFiles, AValueThatCannotBeReadRaisesTheAcquireError) {
  const std::string Message = RaisedMessage<EXmlProcessItem>(
      [&] { New<TCopyFileProcessItem>(Text(Win("a")), NoValue(bxUnicodeString), nullptr)->Execute(); });
  EXPECT_EQ(Message, "TCopyFileProcessItem: error acquiring TargetFilename");
}

// ---- drive mappings
// ----------------------------------------------------------------------------------------

TEST_F(SysUtilsFiles, AMappedDriveLetterReachesItsDirectory) {
  // One connect item maps X: to Dir. Running the same item a second time answers
  // ERROR_ALREADY_ASSIGNED, so the mapping persists between executions.
  WriteFile("a", "mapped");
  auto Connect =
      New<TNetworkConnectProcessItem>(Text(Dir.string()), Text("user"), Text("secret"), Text("X:"));
  ASSERT_EQ(CodeOf(Item(Connect)), 0u);
  EXPECT_EQ(CodeOf(Item(Connect)), ERROR_ALREADY_ASSIGNED);
  // The source uses X: and the target x:, so drive letters match without regard to case. The file
  // lands in Dir as b.
  EXPECT_EQ(CodeOf(Item(New<TCopyFileProcessItem>(Text("X:\\a"), Text("x:\\b"), nullptr))), 0u);
  EXPECT_EQ(ReadFile("b"), "mapped");
  EXPECT_EQ(CodeOf(Item(New<TNetworkDisconnectProcessItem>(Text("X:")))), 0u);
  // A second disconnect finds nothing mapped. After that, X: paths answer ERROR_PATH_NOT_FOUND
  // like any missing directory.
  EXPECT_EQ(CodeOf(Item(New<TNetworkDisconnectProcessItem>(Text("X:")))), ERROR_NOT_CONNECTED);
  EXPECT_EQ(CodeOf(Item(New<TCopyFileProcessItem>(Text("X:\\a"), Text(Win("c")), nullptr))),
            ERROR_PATH_NOT_FOUND);
  // A missing directory answers ERROR_BAD_NET_NAME; a name that is not a drive letter with a
  // colon, such as XY, answers ERROR_BAD_DEVICE.
  EXPECT_EQ(CodeOf(Item(New<TNetworkConnectProcessItem>(Text(Path("none")), nullptr, nullptr, Text("Y:")))),
            ERROR_BAD_NET_NAME);
  EXPECT_EQ(CodeOf(Item(New<TNetworkConnectProcessItem>(Text(Dir.string()), nullptr, nullptr, Text("XY")))),
            ERROR_BAD_DEVICE);
}

// ---- shell execution

TEST_F(SysUtilsFiles, ShellExecuteStartsAnExecutableWithItsParameters) {
  // The script writes its first two arguments to a file in its working directory. The marker's
  // place shows the working directory was used, and its contents show how the parameters were
  // split.
  WriteFile("mark.sh", "#!/bin/sh\necho \"$1|$2\" > \"$PWD/marker\"\n");
  ::chmod(Path("mark.sh").c_str(), 0755);
  // The parameters "a b" c split into two words, the quotes grouping "a b". That gives $1 = a b
  // and $2 = c, hence the line a b|c.
  ASSERT_EQ(CodeOf(Item(New<TShellExecuteProcessItem>(Text(Win("mark.sh")), nullptr, Text("\"a b\" c"),
                                                      Text(Dir.string()), nullptr))),
            0u);
  // The statement does not wait for the program.
  for (int I = 0; I < 250 && ReadFile("marker").empty(); ++I) ::usleep(20000);
  // The loop above polls up to 250 times, 20 ms apart, so the script has about five seconds to
  // write the marker.
  EXPECT_EQ(ReadFile("marker"), "a b|c\n");
  // Any verb other than open on a script answers ERROR_NO_ASSOCIATION, while open on a missing
  // file answers ERROR_FILE_NOT_FOUND.
  const struct {
    const char* Verb;
    const char* File;
    uint32_t Code;
  } Cases[] = {{"edit", "mark.sh", ERROR_NO_ASSOCIATION},
               {"print", "mark.sh", ERROR_NO_ASSOCIATION},
               {"open", "none.txt", ERROR_FILE_NOT_FOUND}};
  for (const auto& C : Cases)
    EXPECT_EQ(CodeOf(Item(
                  New<TShellExecuteProcessItem>(Text(Win(C.File)), Text(C.Verb), nullptr, nullptr, nullptr))),
              C.Code)
        << C.Verb << " " << C.File;
}

// ---- directory iteration
// -----------------------------------------------------------------------------------

class SysUtilsWalk : public SysUtilsFiles {
 protected:
  // Runs a walk and returns what its blocks saw, one line each: "D " + path, "F " + path, "P " + path.
  std::vector<std::string> Walk(const std::string& Start, bool Recursive, const char* Pattern = "*",
                                std::function<void(TDirectoryIterateProcessItem&)> Extra = {}) {
    std::vector<std::string> Seen;
    // The walk writes each entry's info object into Info, and SetDirectory points it at Finished.
    // Finished is where it writes the path of the directory whose processed block is running.
    auto Item = New<TDirectoryIterateProcessItem>(nullptr, Text(Start), Value<bxBoolean>(Recursive),
                                                  Text(Pattern), Info.Ref());
    Item->SetDirectory(Finished.Ref());
    // Strips the backslash form of the temporary root. Recorded lines then read top\sub instead of
    // the full path, and a path outside the root is kept whole.
    auto Relative = [&](const UnicodeString& P) {
      std::string S = ToUTF8(P);
      const std::string Root = Win("");
      return S.starts_with(Root) ? S.substr(Root.size()) : S;
    };
    // The info object is read through Info while a block runs, so Self is valid only inside a
    // block.
    auto Self = [&] { return static_cast<TDirectoryIterateInfo*>(Info.Slot->RecValue.VObject.Get()); };
    Item->DirectoryProcessItems()->AddItem(Do([&] { Seen.push_back("D " + Relative(Self()->FilePath())); }));
    Item->FileProcessItems()->AddItem(Do([&] { Seen.push_back("F " + Relative(Self()->FilePath())); }));
    Item->DirectoryProcessedProcessItems()->AddItem(Do([&] {
      Seen.push_back("P " + Relative(UnicodeString(Finished.Slot->RecValue.VUnicodeString.View())));
    }));
    // Extra runs after the recorders are added, so items it adds to a block run after that block's
    // recorder.
    if (Extra) Extra(*Item);
    Item->Execute();
    return Seen;
  }
  // Info and Finished are fixture fields that outlive each Walk call, so a test can check Info's
  // status once the walk is over.
  TVariable Info, Finished;
};

// Recursive walk of top: sub's directory block comes before its file, and its processed block
// after it. The start directory itself gets only a processed block, at the very end.
TEST_F(SysUtilsWalk, DirectoriesAreWalkedDepthFirstWithTheirBlocksInOrder) {
  fs::create_directories(Dir / "top/sub");
  WriteFile("top/sub/f", "x");
  EXPECT_EQ(Walk(Win("top"), true),
            (std::vector<std::string>{"D top\\sub", "F top\\sub\\f", "P top\\sub", "P top"}));
  EXPECT_EQ(Info.Status(), sNoValue);  // the object is gone with the walk
  // Non-recursive: sub is offered to the directory block but not entered, so neither f nor a
  // processed block for sub appears.
  EXPECT_EQ(Walk(Win("top"), false), (std::vector<std::string>{"D top\\sub", "P top"}));
  // An empty or missing start directory: only its processed block.
  fs::create_directory(Dir / "empty");
  EXPECT_EQ(Walk(Win("empty"), true), (std::vector<std::string>{"P empty"}));
  EXPECT_EQ(Walk(Win("missing"), true), (std::vector<std::string>{"P missing"}));
  // The pattern selects files and directories alike, without regard to case.
  WriteFile("top/A.TXT", "x");
  WriteFile("top/b.dat", "x");
  // sub fails the *.txt pattern, so neither it nor its file f appears. The match is not
  // case-sensitive, so A.TXT does appear.
  EXPECT_EQ(Walk(Win("top"), true, "*.txt"), (std::vector<std::string>{"F top\\A.TXT", "P top"}));
}

TEST_F(SysUtilsWalk, ALinkBackUpTheTreeIsNotEnteredAgain) {
  fs::create_directories(Dir / "top/a");
  fs::create_directories(Dir / "other");
  WriteFile("other/o", "x");
  fs::create_directory_symlink(Dir / "top", Dir / "top/a/up");
  fs::create_directory_symlink(Dir / "other", Dir / "top/a/side");
  std::vector<std::string> Seen = Walk(Win("top"), true);
  // The link to a directory outside the path is walked; the one to an enclosing directory is offered to
  // the directory block but never entered. Entries of one directory come in the listing's order.
  ASSERT_EQ(Seen.size(), 7u);
  EXPECT_EQ(Seen.front(), "D top\\a");
  EXPECT_EQ(Seen.back(), "P top");
  EXPECT_EQ(Seen[Seen.size() - 2], "P top\\a");
  // The four middle lines are sorted before comparing, since their order follows the directory
  // listing and is not fixed.
  std::vector<std::string> Middle(Seen.begin() + 1, Seen.end() - 2);
  std::sort(Middle.begin(), Middle.end());
  EXPECT_EQ(Middle, (std::vector<std::string>{"D top\\a\\side", "D top\\a\\up", "F top\\a\\side\\o",
                                              "P top\\a\\side"}));
}

// The break item is added after the file recorder, so one file is recorded before the walk ends.
// The result is D a, D a\b, then one of f or g: three lines.
TEST_F(SysUtilsWalk, BreakEndsTheWholeWalkAndRecurseDecides) {
  fs::create_directories(Dir / "top/a/b");
  WriteFile("top/a/b/f", "x");
  WriteFile("top/a/b/g", "x");
  auto Breaking = Walk(Win("top"), true, "*", [](TDirectoryIterateProcessItem& I) {
    I.FileProcessItems()->AddItem(Command(I.FileProcessItems(), fcBreak));
  });
  EXPECT_EQ(Breaking.size(), 3u);  // D a, D a\b, one F: no processed block after the break
  EXPECT_EQ(Breaking.back().substr(0, 2), "F ");
  // Info has no value after a walk ended by break, just as after one that runs to its end.
  EXPECT_EQ(Info.Status(), sNoValue);
  // "Recurse" written false by the directory block keeps the walk out of a recursive walk's directories.
  TVariable Recurse;
  // The directory block first records a, then writes Recurse false. a is offered but not entered,
  // and P top\a is missing, so a processed block runs only for entered directories.
  auto NoDescent = Walk(Win("top"), true, "*", [&](TDirectoryIterateProcessItem& I) {
    I.SetProcessSubdirectories(Recurse.Ref());
    I.DirectoryProcessItems()->AddItem(Do([&] { Recurse.Slot->RecValue.VBoolean = false; }));
  });
  EXPECT_EQ(NoDescent, (std::vector<std::string>{"D top\\a", "P top"}));
}

// ---- processes
// ---------------------------------------------------------------------------------------------

class SysUtilsProcesses : public ::testing::Test {
 protected:
  // The command line is the only required argument, and StdOut may carry a handle number. Each
  // item is kept in Items, and each Start overwrites Info with the new process object.
  TProcessInfo* Start(const std::string& CommandLine, TComPtr<IValueProvider> StdOut = {}) {
    Items.push_back(New<TCreateProcessProcessItem>(nullptr, Text(CommandLine), nullptr, nullptr, nullptr,
                                                   StdOut, nullptr, Info.Ref()));
    Items.back()->Execute();
    // The pointer is taken from the object Info holds. It is used only while that value stays in
    // Info.
    return static_cast<TProcessInfo*>(Info.Slot->RecValue.VObject.Get());
  }
  // The handle number is cast to uint32_t and wrapped as UInt64. With no time given, the wait
  // returns only after the child has ended, as the tests use it.
  uint32_t Wait(TProcessInfo* P, TComPtr<IValueProvider> Time = {}) {
    TVariable R;
    New<TWaitForProcessItem>(Value<bxUInt64>(static_cast<uint32_t>(P->ProcessHandle())), Time, R.Ref())
        ->Execute();
    return R.Slot->RecValue.VUInt32;
  }
  TVariable Info;
  std::vector<TComPtr<TCreateProcessProcessItem>> Items;
};

TEST_F(SysUtilsProcesses, AChildRunsWithoutAShellAndGivesItsExitCode) {
  // The line splits into sh, -c and exit 3. The child's own shell runs the quoted word and exits
  // 3.
  TProcessInfo* P = Start("sh -c \"exit 3\"");
  EXPECT_EQ(Wait(P), WAIT_OBJECT_0);
  EXPECT_EQ(P->ExitCode(), 3u);
  EXPECT_GT(P->ProcessID(), 0u);
  // The words reach the program as they are: nothing here is read by a shell.
  TProcessInfo* Q = Start("sh -c \"exit $((2+2))\" ; exit 9");
  EXPECT_EQ(Wait(Q), WAIT_OBJECT_0);
  EXPECT_EQ(Q->ExitCode(), 4u);
}

TEST_F(SysUtilsProcesses, ARunningChildAnswersStillActiveAndASignalGives128Plus) {
  // While the child runs, ExitCode answers 259 and a zero-time wait answers WAIT_TIMEOUT.
  TProcessInfo* P = Start("sleep 30");
  EXPECT_EQ(P->ExitCode(), 259u);
  EXPECT_EQ(Wait(P, Value<bxUInt32>(0)), WAIT_TIMEOUT);
  const uint32_t Pid = P->ProcessID();
  // SIGKILL is signal 9, so the exit code is 128 + 9 = 137.
  ASSERT_EQ(::kill(static_cast<pid_t>(Pid), SIGKILL), 0);
  EXPECT_EQ(Wait(P), WAIT_OBJECT_0);
  EXPECT_EQ(P->ExitCode(), 137u);
  // The ended child is reaped when its handle closes: no zombie is left.
  Items.clear();
  // Items is cleared and Info's value reset by hand, so no object keeps the process open. The
  // missing /proc entry shows the child was reaped as they were released.
  Info.Slot->RecValue.VType = {};
  Info.Slot->RecValueStatus = sNoValue;
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(Pid)));
}

TEST_F(SysUtilsProcesses, AnInvalidHandleWaitFailsWithoutRaising) {
  TVariable R;
  // The handle number was never given out, so the wait writes WAIT_FAILED into the result variable
  // instead of raising.
  New<TWaitForProcessItem>(Value<bxUInt64>(0x7FFFFFF0), nullptr, R.Ref())->Execute();
  EXPECT_EQ(R.Slot->RecValue.VUInt32, WAIT_FAILED);
}

TEST_F(SysUtilsProcesses, AChildWritesIntoAPipeHandleTheScriptGives) {
  int Fds[2];
  // O_CLOEXEC keeps both of the test's own pipe ends out of the child. The child gets only the
  // write end it is handed as its output.
  ASSERT_EQ(::pipe2(Fds, O_CLOEXEC), 0);
  // AddHandle registers the write end in the handle table. The number it returns is what the
  // script passes as StdOut.
  const uint64_t WriteEnd = AddHandle(std::make_shared<TDescriptorObject>(Fds[1]));
  TProcessInfo* P = Start("sh -c \"echo piped\"", Value<bxUInt64>(WriteEnd));
  // Without this close, the parent would still hold a write end, and the read loop below would
  // never see end of file.
  CloseHandle(WriteEnd);  // the child has its copy; the pipe ends with it
  std::string Out;
  char Buffer[64];
  // The loop reads until read answers 0 (end of file, once the child and the handle are closed) or
  // an error.
  for (ssize_t N; (N = ::read(Fds[0], Buffer, sizeof Buffer)) > 0;)
    Out.append(Buffer, static_cast<std::size_t>(N));
  ::close(Fds[0]);
  EXPECT_EQ(Out, "piped\n");
  EXPECT_EQ(Wait(P), WAIT_OBJECT_0);
  EXPECT_EQ(P->ExitCode(), 0u);
}

// A missing program, an unclosed quote and a blank line each answer their own code. A StdOut
// handle number not in the table answers ERROR_INVALID_HANDLE.
TEST_F(SysUtilsProcesses, StartFailuresAnswerTheirCodes) {
  const struct {
    const char* Line;
    uint32_t Code;
  } Cases[] = {{"no-such-program-here", ERROR_FILE_NOT_FOUND},
               {"sh -c \"exit 1", ERROR_INVALID_PARAMETER},  // a quote left open
               {"   ", ERROR_INVALID_PARAMETER}};
  for (const auto& C : Cases)
    EXPECT_EQ(CodeOf(Item(New<TCreateProcessProcessItem>(nullptr, Text(C.Line), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr))),
              C.Code)
        << C.Line;
  // A handle the script was not given.
  EXPECT_EQ(CodeOf(Item(New<TCreateProcessProcessItem>(nullptr, Text("true"), nullptr, nullptr, nullptr,
                                                       Value<bxUInt64>(0x7FFFFFF0), nullptr, nullptr))),
            ERROR_INVALID_HANDLE);
}

// The enumeration passes every process through the inner block. Matching on the child's ID finds
// its name, sleep, and more than one pass shows it listed others too.
TEST_F(SysUtilsProcesses, EnumerateProcessesFindsTheTestsOwnChild) {
  TProcessInfo* P = Start("sleep 30");
  TVariable Id, Name;
  auto Loop = New<TEnumerateProcessesProcessItem>(nullptr, Id.Ref(), Name.Ref());
  std::string Found;
  int Passes = 0;
  Loop->InnerProcessItems()->AddItem(Do([&] {
    ++Passes;
    if (Id.Slot->RecValue.VUInt32 == P->ProcessID())
      Found = ToUTF8(UnicodeString(Name.Slot->RecValue.VUnicodeString.View()));
  }));
  Loop->Execute();
  EXPECT_EQ(Found, "sleep");
  EXPECT_GT(Passes, 1);
  ::kill(static_cast<pid_t>(P->ProcessID()), SIGKILL);
  // The child is killed and waited for, so it does not outlive the test.
  Wait(P);
}

// ---- services
// ----------------------------------------------------------------------------------------------

class SysUtilsServices : public ::testing::Test {
 protected:
  // The in-memory backend holds two services: Spooler, running with a 1500-character description,
  // and Fax, stopped and depending on Spooler. SetServiceBackend returns the backend in place,
  // which TearDown puts back.
  void SetUp() override {
    auto Backend = MakeInterfaced<TMemoryServiceBackend, IServiceBackend>();
    auto* B = static_cast<TMemoryServiceBackend*>(Backend.Get());
    B->AddService(u"Spooler"_us,
                  {u"Print Spooler"_us, UnicodeString(std::u16string(1500, u'd')), SERVICE_RUNNING, {}});
    B->AddService(u"Fax"_us, {u"Fax"_us, u"Sends faxes"_us, SERVICE_STOPPED, {u"Spooler"_us}});
    Previous = SetServiceBackend(Backend);
  }
  void TearDown() override { SetServiceBackend(Previous); }

  // Runs Inner inside a manager and a service block for Name; the code raised, 0 when none.
  uint32_t InService(const char* Name, std::function<void(TServiceConnectBlockProcessItem&)> Inner,
                     TComPtr<IValueProvider> Access = {}, bool WithInstalled = true) {
    // The manager block writes its handle into ManagerHandle, and the service block reads it
    // through a UInt64 provider. Inner runs before the service block is added, so it can fill the
    // service block's list first.
    auto Manager =
        New<TServiceManagerConnectBlockProcessItem>(nullptr, nullptr, nullptr, ManagerHandle.Ref());
    auto Service = New<TServiceConnectBlockProcessItem>(Manager.Get(), ManagerHandle.Provider(bxUInt64),
                                                        Text(Name), Access, ServiceHandle.Ref(),
                                                        WithInstalled ? Installed.Ref() : nullptr);
    Inner(*Service);
    Manager->InnerProcessItems()->AddItem(TComPtr<IProcessItem>(Service.Get()));
    return CodeOf(Item(Manager));
  }
  TComPtr<IServiceBackend> Previous;
  TVariable ManagerHandle, ServiceHandle, Installed, Status;
};

// With an Installed variable, a missing service still runs the inner block, writing false and a
// service handle of 0. Without it, the block raises ERROR_SERVICE_DOES_NOT_EXIST and the inner
// block never runs.
TEST_F(SysUtilsServices, AServiceThatIsNotInstalled) {
  bool Ran = false;
  auto Mark = [&](TServiceConnectBlockProcessItem& S) {
    S.InnerProcessItems()->AddItem(Do([&] { Ran = true; }));
  };
  EXPECT_EQ(InService("Nothing", Mark), 0u);
  EXPECT_TRUE(Ran);
  EXPECT_FALSE(Installed.Slot->RecValue.VBoolean);
  EXPECT_EQ(ServiceHandle.Slot->RecValue.VUInt64, 0u);
  Ran = false;
  EXPECT_EQ(InService("Nothing", Mark, {}, false), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(Ran);
}

TEST_F(SysUtilsServices, StartControlAndQueryFollowTheManager) {
  // The count is taken before any block runs. Matching it after both blocks end shows the manager
  // and service handles were both released.
  const std::size_t HandlesBefore = HandleCount();
  TVariable Name, Description;
  // The lowercase name spooler still finds Spooler. The steps then run in list order: start,
  // query, stop, and a second stop.
  EXPECT_EQ(
      InService("spooler",
                [&](TServiceConnectBlockProcessItem& S) {
                  auto* L = S.InnerProcessItems();
                  auto H = [&] { return ServiceHandle.Provider(bxUInt64); };
                  // running already: no error, the state is written
                  L->AddItem(TComPtr<IProcessItem>(New<TServiceStartProcessItem>(H(), Status.Ref()).Get()));
                  L->AddItem(Do([&] { EXPECT_EQ(Status.Slot->RecValue.VUInt32, SERVICE_RUNNING); }));
                  L->AddItem(TComPtr<IProcessItem>(
                      New<TServiceQueryInfoProcessItem>(H(), nullptr, Name.Ref(), Description.Ref()).Get()));
                  L->AddItem(TComPtr<IProcessItem>(
                      New<TServiceControlProcessItem>(H(), SERVICE_CONTROL_STOP, Status.Ref()).Get()));
                  L->AddItem(Do([&] { EXPECT_EQ(Status.Slot->RecValue.VUInt32, SERVICE_STOPPED); }));
                  // stopped already: 1, as UInt32 like every other path
                  L->AddItem(TComPtr<IProcessItem>(
                      New<TServiceControlProcessItem>(H(), SERVICE_CONTROL_STOP, Status.Ref()).Get()));
                  L->AddItem(Do([&] {
                    EXPECT_EQ(Status.Slot->RecValue.VType, bxUInt32);
                    EXPECT_EQ(Status.Slot->RecValue.VUInt32, SERVICE_STOPPED);
                  }));
                }),
      0u);
  EXPECT_EQ(ToUTF8(UnicodeString(Name.Slot->RecValue.VUnicodeString.View())), "Print Spooler");
  // The full 1500-character description comes back, not a shortened one.
  EXPECT_EQ(Description.Slot->RecValue.VUnicodeString.View().size(), 1500u);
  EXPECT_EQ(HandleCount(), HandlesBefore);  // both handles closed with their blocks
}

// The default access when none is given does not allow pause, which answers ERROR_ACCESS_DENIED.
// Asking for SERVICE_PAUSE_CONTINUE lets the pause through.
TEST_F(SysUtilsServices, PauseNeedsTheAccessToAskForIt) {
  auto Pause = [&](TServiceConnectBlockProcessItem& S) {
    S.InnerProcessItems()->AddItem(TComPtr<IProcessItem>(
        New<TServiceControlProcessItem>(ServiceHandle.Provider(bxUInt64), SERVICE_CONTROL_PAUSE, Status.Ref())
            .Get()));
  };
  EXPECT_EQ(InService("Spooler", Pause), ERROR_ACCESS_DENIED);
  EXPECT_EQ(InService("Spooler", Pause, Value<bxUInt32>(SERVICE_PAUSE_CONTINUE)), 0u);
  EXPECT_EQ(Status.Slot->RecValue.VUInt32, SERVICE_PAUSED);
  // A stopped service is not paused: the statement answers it as stopped, without an error.
  EXPECT_EQ(InService("Fax", Pause, Value<bxUInt32>(SERVICE_PAUSE_CONTINUE)), 0u);
  EXPECT_EQ(Status.Slot->RecValue.VUInt32, SERVICE_STOPPED);
}

TEST_F(SysUtilsServices, DependentServicesAreListedByState) {
  // Each Collect call opens the manager and Spooler anew with its own variables. It returns one
  // name/state line per dependent the filter lets through.
  auto Collect = [&](uint32_t Filter) {
    std::vector<std::string> Names;
    TVariable Name, Display, State;
    InService("Spooler", [&](TServiceConnectBlockProcessItem& S) {
      auto Loop = New<TServiceEnumDependentServicesProcessItem>(&S, ServiceHandle.Provider(bxUInt64),
                                                                Value<bxUInt32>(Filter), Name.Ref(),
                                                                Display.Ref(), State.Ref());
      Loop->InnerProcessItems()->AddItem(Do([&] {
        Names.push_back(ToUTF8(UnicodeString(Name.Slot->RecValue.VUnicodeString.View())) + "/" +
                        std::to_string(State.Slot->RecValue.VUInt32));
      }));
      S.InnerProcessItems()->AddItem(TComPtr<IProcessItem>(Loop.Get()));
    });
    return Names;
  };
  // Fax is the only dependent and is stopped. It appears under all states and under inactive, but
  // not under active.
  EXPECT_EQ(Collect(SERVICE_STATE_ALL), (std::vector<std::string>{"Fax/1"}));
  EXPECT_EQ(Collect(SERVICE_INACTIVE), (std::vector<std::string>{"Fax/1"}));
  EXPECT_TRUE(Collect(SERVICE_ACTIVE).empty());
}

TEST_F(SysUtilsServices, AnotherMachineIsUnavailable) {
  // A manager on another machine's name answers RPC_S_SERVER_UNAVAILABLE.
  auto Manager = New<TServiceManagerConnectBlockProcessItem>(nullptr, Text("\\\\elsewhere.invalid"), nullptr,
                                                             ManagerHandle.Ref());
  EXPECT_EQ(CodeOf(Item(Manager)), RPC_S_SERVER_UNAVAILABLE);
}

// ---- volumes
// -----------------------------------------------------------------------------------------------

TEST(SysUtilsVolumes, VolumeIterateVisitsTheVolumesAndLeavesNoObject) {
  // The inner block reads each volume's ID from the info object in Info. At least one volume is
  // required, and Info has no value once the loop ends.
  TVariable Info;
  auto Loop = New<TVolumeIterateProcessItem>(nullptr, Info.Ref());
  std::vector<std::string> Ids;
  Loop->InnerProcessItems()->AddItem(
      Do([&] { Ids.push_back(ToUTF8(static_cast<TVolumeInfo*>(Info.Slot->RecValue.VObject.Get())->VolumeID())); }));
  Loop->Execute();
  ASSERT_FALSE(Ids.empty());
  EXPECT_EQ(Info.Status(), sNoValue);
  // Break in the first pass ends it after one.
  Loop->InnerProcessItems()->AddItem(Command(Loop->InnerProcessItems(), fcBreak));
  // The break was added after the recorder, so the first pass records one ID and the loop ends.
  Ids.clear();
  Loop->Execute();
  EXPECT_EQ(Ids.size(), 1u);
}

// ---- mask matching
// -----------------------------------------------------------------------------------------

template <class T>
struct TMaskCase {
  const char* Text;
  bool Runs;
  // One string per run of the inner block; an empty list means the block never ran.
  std::vector<std::string> Copied;  // per mapping, in the order added
};

template <class TItem>
void RunMaskCases() {
  // The input is read as a Unicode string through a provider. The same provider serves both item
  // types.
  auto Input = std::make_shared<TVariable>();
  auto Match = New<TItem>(nullptr, Input->Provider(bxUnicodeString));
  // The mask has two wildcards. The mappings below choose which positions of the match feed which
  // variable.
  Match->SetMask(u"*-*.txt"_us);
  TVariable Name, Number, None, Twice;
  TBits First, Second, Empty;
  // Bit 0 feeds Name and bit 2 feeds Number. For report-17.txt these give report and 17, the text
  // the first and second * took.
  First.SetBits(0, true);
  Second.SetBits(2, true);
  // Bit 40 lies past the mask's positions; Number still gets only what bit 2 selects.
  Second.SetBits(40, true);  // beyond the mask: feeds nothing
  Match->AddMapping(First, Name.Ref());
  Match->AddMapping(Second, Number.Ref());
  // An empty bit set still gives None a value, the empty string between the two bars. A second
  // mapping on the same bits as First copies the same text into Twice.
  Match->AddMapping(Empty, None.Ref());
  Match->AddMapping(First, Twice.Ref());
  std::vector<std::string> Seen;
  // Reads whichever string type the variable holds, so the same expected lines serve both the
  // Unicode and the Ansi item.
  auto Text = [](TVariable& V) {
    return V.Slot->RecValue.VType == bxAnsiString
               ? std::string(V.Slot->RecValue.VAnsiString.View())
               : ToUTF8(UnicodeString(V.Slot->RecValue.VUnicodeString.View()));
  };
  Match->InnerProcessItems()->AddItem(
      Do([&] { Seen.push_back(Text(Name) + "|" + Text(Number) + "|" + Text(None) + "|" + Text(Twice)); }));
  // a-b.txt shows each wildcard may take a single character. report- matches only part of the mask
  // and runs nothing, like a plain mismatch.
  const std::vector<TMaskCase<TItem>> Cases = {
      {"report-17.txt", true, {"report|17||report"}},
      {"a-b.txt", true, {"a|b||a"}},
      {"nomatch.doc", false, {}},
      {"report-", false, {}},  // a partial match runs nothing
  };
  for (const auto& C : Cases) {
    Seen.clear();
    // On each pass the cache is cleared, the new text stored and the status set to sOk, so the
    // item reads this pass's input.
    ClearResultCache(*Input->Slot);
    Input->Slot->RecValue.SetUnicodeString(U(C.Text));
    Input->Slot->RecValueStatus = sOk;
    Match->Execute();
    EXPECT_EQ(Seen, C.Copied) << C.Text;
    // Outside the block the variables hold nothing.
    for (TVariable* V : {&Name, &Number, &None, &Twice}) EXPECT_EQ(V->Status(), sNoValue) << C.Text;
  }
}

// The same cases and mappings run against both item types, which must agree on every line.
TEST(SysUtilsMaskMatch, CopiesFillFromTheirPositionsOnlyWhileTheBlockRuns) {
  RunMaskCases<TMaskMatchProcessItem>();
  RunMaskCases<TAnsiMaskMatchProcessItem>();
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
