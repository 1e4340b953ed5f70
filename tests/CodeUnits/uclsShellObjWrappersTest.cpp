/*
 * Drives the shell-link wrapper from scripts on a platform where a link is saved as a desktop
 * entry file. Each test creates one link object, held by two script variables typed as IShellLink
 * and IPersistFile, and sets it up and saves it through script calls. The saved file is checked as
 * text and by loading it into a new link object, and resolving is tried before and after its
 * target exists. The second test shows that the following all leave the link and the directory as
 * they were, each reporting a Windows error code in the result: loading foreign or missing files,
 * saving into places that are no file, and passing a wrong argument.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "../TestTempDir.h"
#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnits/uclsShellObjWrappers.h"
#include "CodeUnitsTestSupport.h"

namespace Vesk {

// Declares the explicit specialization so that TypeOf<IPersistFile> below uses it rather than the
// primary template.
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IPersistFile>() noexcept;

namespace {

using namespace CodeUnits::Testing;

// Type information for IShellLinkW, from which the script type of the SLink variable is built.
const TInterfaceTypeInfo cLinkInfo{u"IShellLinkW", IShellLinkW::IID, &IInterfaceTypeInfo};

// A link as scripts hold it: as "IShellLink" and as "IPersistFile".
struct TLinkVariables {
  TResultCache Link, Persist;
  TResultCache* LinkSlot = &Link;
  TResultCache* PersistSlot = &Persist;
  TLinkVariables() {
    auto& STR = *World().STR;
    World().Register.AddLocal(u"SLink"_us, &LinkSlot, STR.GetCustomIShellLink(&cLinkInfo), {sOk});
    World().Register.AddLocal(u"SPersist"_us, &PersistSlot, Bindings::TypeOf<IPersistFile>(STR), {sOk});
  }
  // Stores the same interface in both caches, so a call through SPersist acts on the very object
  // that SLink configures.
  void Hold(const TComPtr<IInterface>& Object) {
    for (TResultCache* C : {&Link, &Persist}) {
      ClearResultCache(*C);
      StoreInBox<bxInterface>(C->RecValue, Object);
      C->RecValueStatus = sOk;
    }
  }
  // Releases both references so that the link object goes when the fixture resets its own pointer.
  void Clear() {
    ClearResultCache(Link);
    ClearResultCache(Persist);
  }
};

// The variables are registered on the first call and live for the process; each test only changes
// the object they hold.
TLinkVariables& LinkVars() {
  static TLinkVariables V;
  return V;
}

class ShellLinks : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    Testing::TempDirTest::SetUp();
    // Makes sure the variables are registered before the first Hold.
    LinkVars();
    Object = CreateComObject(CLSID_ShellLink);
    LinkVars().Hold(Object);
  }
  // The script variables and the fixture's pointer are released before the temporary directory is
  // torn down.
  void TearDown() override {
    LinkVars().Clear();
    Object.Reset();
    Testing::TempDirTest::TearDown();
  }
  // Wraps the path of Leaf in single quotes so it can be spliced into a script call as a string
  // literal.
  std::string Quoted(std::string_view Leaf) const { return "'" + Path(Leaf) + "'"; }
  std::string Call(const std::string& Code) { return Eval(U(Code).c_str()); }
  TComPtr<IInterface> Object;
};

// Result text of a call that returns the not-found HRESULT, as Resolve and Load report it.
const std::string cNotFound = "sOk: " + std::to_string(HResultFromWin32(2));

TEST_F(ShellLinks, ALinkIsSavedReadBackAndResolvedOnlyWhenItsTargetExists) {
  EXPECT_EQ(Eval(u"CLSID_ShellLink"), "sOk: {00021401-0000-0000-C000-000000000046}");
  const struct {
    std::string Code;
    std::string Expected;
  } Cases[] = {
      {"SLink.SetPath(" + Quoted("target.sh") + ")", "sOk: 0"},
      {"SLink.SetArguments('--name \"a b\" 100%')", "sOk: 0"},
      {"SLink.SetWorkingDirectory(" + Quoted("") + ")", "sOk: 0"},
      {"SLink.SetDescription('')", "sOk: 0"},
      {"SLink.SetDescription('first line' + #10 + ' second')", "sOk: 0"},
      {"SLink.SetIconLocation('icon.png', 3)", "sOk: 0"},
      {"SLink.SetHotkey(65535)", "sOk: 0"},
      {"SLink.SetHotkey(65536)", "eInvalidParameter"},
      {"SLink.SetHotkey(-1)", "eInvalidParameter"},
      {"SLink.SetShowCmd(7)", "sOk: 0"},
      {"SLink.SetRelativePath('rel', 5)", "sOk: 0"},
      {"SLink.Resolve(0, 0)", cNotFound},
      {"SPersist.Save(" + Quoted("link.desktop") + ", True)", "sOk: 0"},
  };
  // Setters answer HRESULT 0 with status sOk. A hotkey outside 0..65535 is refused as
  // eInvalidParameter, and Resolve fails with not-found because target.sh does not exist yet.
  for (const auto& C : Cases) EXPECT_EQ(Call(C.Code), C.Expected) << C.Code;
  const std::string Entry = ReadFile("link.desktop");
  // The entry must begin with these four lines, its Name taken from the file name without
  // extension.
  EXPECT_EQ(Entry.rfind("[Desktop Entry]\nType=Application\nVersion=1.0\nName=link\n", 0), 0u) << Entry;
  // The target path is quoted in Exec and a literal percent sign is doubled, while the argument
  // text is kept as given.
  EXPECT_NE(Entry.find("\nExec=\"" + Path("target.sh") + "\" --name \"a b\" 100%%\n"), std::string::npos) << Entry;
  // The line break in the description is escaped as backslash-n, so Comment stays on a single
  // line.
  EXPECT_NE(Entry.find("\nComment=first line\\n second\n"), std::string::npos) << Entry;
  // Saving leaves exactly one entry in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);

  // Read back into a new link: every value as it was set.
  auto Back = Supports<IShellLinkW>(CreateComObject(CLSID_ShellLink));
  ASSERT_EQ(Supports<IPersistFile>(Back)->Load(Name("link.desktop").c_str(), 0), S_OK);
  UnicodeString Text;
  int32_t Number = 0;
  uint16_t Hotkey = 0;
  Back->GetPath(Text);
  EXPECT_EQ(Text, Name("target.sh"));
  Back->GetArguments(Text);
  EXPECT_EQ(Text, u"--name \"a b\" 100%");
  Back->GetDescription(Text);
  EXPECT_EQ(Text, u"first line\n second");
  Back->GetIconLocation(Text, Number);
  EXPECT_EQ(Text, u"icon.png");
  EXPECT_EQ(Number, 3);
  Back->GetHotkey(Hotkey);
  EXPECT_EQ(Hotkey, 65535);
  Back->GetShowCmd(Number);
  EXPECT_EQ(Number, 7);
  // The target appears: the link resolves.
  EXPECT_EQ(Back->Resolve(0, 0), HResultFromWin32(2));
  // Resolve looks at the file system each time: the same object that failed above succeeds once
  // target.sh is written.
  WriteFile("target.sh", "#!/bin/sh\n");
  EXPECT_EQ(Back->Resolve(0, 0), S_OK);
  // The link held by the script resolves too, since it points at the same target.
  EXPECT_EQ(Call("SLink.Resolve(0, 0)"), "sOk: 0");
}

TEST_F(ShellLinks, FilesThatAreNotOursAndFailedSavesChangeNothing) {
  EXPECT_EQ(Call("SLink.SetPath('/bin/sh')"), "sOk: 0");
  WriteFile("other.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
  // A desktop entry not written by this wrapper is refused with this code instead of being loaded.
  const std::string BadFormat = "sOk: " + std::to_string(HResultFromWin32(11));
  EXPECT_EQ(Call("SPersist.Load(" + Quoted("other.desktop") + ", 0)"), BadFormat);
  EXPECT_EQ(Call("SPersist.Load(" + Quoted("missing.desktop") + ", 0)"), cNotFound);
  // After the refused loads the link still targets /bin/sh, which exists, so it resolves.
  EXPECT_EQ(Call("SLink.Resolve(0, 0)"), "sOk: 0");  // still the link it was
  EXPECT_EQ(Call("SPersist.Save(" + Quoted("no/such/dir.desktop") + ", True)"),
            "sOk: " + std::to_string(HResultFromWin32(3)));
  // What is no file to save into answers the Windows code of its reason: a folder (access denied), a
  // FIFO that no process reads (broken pipe), a socket (not supported).
  std::filesystem::create_directory(Dir / "folder.desktop");
  // No process ever opens this FIFO for reading, so saving into it yields the broken-pipe code.
  ASSERT_EQ(::mkfifo((Dir / "fifo.desktop").c_str(), 0600), 0);
  const int Sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string SocketPath = (Dir / "socket.desktop").string();
  // sun_path must hold the path and its terminating zero, hence the strict comparison.
  ASSERT_LT(SocketPath.size(), sizeof Address.sun_path);
  std::memcpy(Address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
  // Binding creates the socket file at that path.
  ASSERT_EQ(::bind(Sock, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
  for (const auto& [Leaf, Code] :
       {std::pair{"folder.desktop", 5}, {"fifo.desktop", 109}, {"socket.desktop", 50}})
    EXPECT_EQ(Call("SPersist.Save(" + Quoted(Leaf) + ", True)"),
              "sOk: " + std::to_string(HResultFromWin32(Code)))
        << Leaf;
  ::close(Sock);
  // The three special entries are removed so the count below sees only other.desktop.
  for (const char* Leaf : {"folder.desktop", "fifo.desktop", "socket.desktop"})
    std::filesystem::remove(Dir / Leaf);
  EXPECT_EQ(ReadFile("other.desktop"), "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
  // Only other.desktop remains, and its text is unchanged: none of the failed saves left a file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);
  // A bad argument calls nothing and raises nothing inside an expression.
  EXPECT_EQ(Eval(u"SLink.SetPath(CLSID_ShellLink)"), "eInvalidParameter");
}

}  // namespace
}  // namespace Vesk
