/*
 * Runs the SubWCRev wrapper against real Subversion working copies built with the svn command-line
 * tools. Each test gets a fresh temporary directory, with HOME pointed at it. A repository is
 * created there and checked out, and the properties are then read through GetWCInfo or GetWCInfo2
 * on the script variable SWC. TearDown restores HOME and the current directory and deletes the
 * temporary directory. The tests are skipped when svn cannot be run. The SWC variable is
 * registered once per process, and its cache is cleared after every test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnits/uclsSubWCRevWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "TypeLibs/utlbSubWCRev.h"

namespace Vesk {

// Declares the explicit specialization that TypeOf<ISubWCRev> uses for the SWC variable's type.
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<ISubWCRev>() noexcept;

namespace {

using namespace CodeUnits::Testing;
namespace fs = std::filesystem;

// The script variable SWC. Its value lives in Cache, and Slot points there for the register to
// read.
struct TRevVariable {
  TResultCache Cache;
  TResultCache* Slot = &Cache;
  TRevVariable() {
    World().Register.AddLocal(u"SWC"_us, &Slot, Bindings::TypeOf<ISubWCRev>(*World().STR), {sOk});
  }
};
TRevVariable& RevVar() {
  static TRevVariable V;
  return V;
}

// A repository made with svnadmin in a directory of the test's own, with a working copy checked out
// over file:// beside it. svn keeps its configuration under HOME: HOME is that directory meanwhile.
class WorkingCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    // A nonzero exit skips the test before Dir is set, which TearDown checks.
    if (std::system("svn --version --quiet >/dev/null 2>&1") != 0) GTEST_SKIP() << "svn is not installed";
    std::string Tmpl = (fs::temp_directory_path() / "morvane-svn-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so Tmpl then names the directory it created.
    ASSERT_NE(::mkdtemp(Tmpl.data()), nullptr);
    Dir = Tmpl;
    // An unset HOME is remembered as empty and is unset again in TearDown.
    if (const char* Home = std::getenv("HOME")) OldHome = Home;
    ::setenv("HOME", Dir.c_str(), 1);
    // Saved because one test changes into Dir so it can pass a relative path.
    OldCwd = fs::current_path();
    RevVar();
  }
  void TearDown() override {
    ClearResultCache(RevVar().Cache);
    // Nothing more to undo when SetUp skipped or stopped before Dir was set.
    if (Dir.empty()) return;
    fs::current_path(OldCwd);
    if (OldHome.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", OldHome.c_str(), 1);
    std::error_code Ec;
    // The error-code overload, so a failed removal does not throw from TearDown.
    fs::remove_all(Dir, Ec);
  }
  void Shell(const std::string& Command) {
    // Runs in Dir with all output discarded; the command must exit with 0.
    ASSERT_EQ(std::system(("cd '" + Dir.string() + "' && (" + Command + ") >/dev/null 2>&1").c_str()), 0) << Command;
  }
  void Write(const std::string& Leaf, const std::string& Text) { std::ofstream(Dir / Leaf) << Text; }
  // A repository with two commits by "ann" checked out at Leaf: a.txt in both, dir/b.txt in the first.
  void MakeWorkingCopy(const std::string& Leaf) {
    Shell("svnadmin create repo");
    Shell("svn checkout -q file://" + (Dir / "repo").string() + " ./" + Leaf);
    fs::create_directories(Dir / Leaf / "dir");
    Write(Leaf + "/a.txt", "one\n");
    Write(Leaf + "/dir/b.txt", "b\n");
    // --username sets the author recorded for both commits, which Author later reports.
    Shell("cd ./" + Leaf + " && svn add -q a.txt dir && svn commit -q --username ann -m first");
    Write(Leaf + "/a.txt", "two\n");
    // Only a.txt changes, so it reaches revision 2 while dir/b.txt stays at 1 in the working copy.
    Shell("cd ./" + Leaf + " && svn commit -q --username ann -m second");
  }
  // Quotes a path as a script string literal.
  std::string Quoted(const fs::path& P) const { return "'" + P.string() + "'"; }
  std::string Call(const std::string& Code) { return Eval(U(Code).c_str()); }
  fs::path Dir, OldCwd;
  std::string OldHome;
};

TEST_F(WorkingCopies, EveryPropertyTellsTheStateOfTheWorkingCopy) {
  MakeWorkingCopy("wc");
  const fs::path Wc = Dir / "wc";
  // Creates the object through its class factory and stores it in SWC.
  Execute(u"SWC := CoSubWCRev.Create");
  Execute(U("SWC.GetWCInfo(" + Quoted(Wc) + ", False, False)").c_str());
  // Committed and clean, the files at revisions 2 (a.txt) and 1 (dir/b.txt).
  const std::string Url = "sOk: file://" + (Dir / "repo").string();
  // Revision is the highest committed revision, and MinRev and MaxRev bound the file revisions.
  // Files at two revisions make HasMixedRevisions true even with nothing modified.
  ExpectAll({{u"SWC.IsSvnItem", "sOk: True"},
             {u"SWC.Revision", "sOk: 2"},
             {u"SWC.MinRev", "sOk: 1"},
             {u"SWC.MaxRev", "sOk: 2"},
             {u"SWC.HasMixedRevisions", "sOk: True"},
             {u"SWC.Author", "sOk: ann"},
             {u"SWC.HasModifications", "sOk: False"},
             {u"SWC.HasUnversioned", "sOk: False"},
             {u"SWC.IsWcTagged", "sOk: False"},
             {u"SWC.NeedsLocking", "sOk: False"},
             {u"SWC.HaveExternalsAllFixedRevision", "sOk: True"},
             {u"SWC.IsLocked", "sOk: False"},
             {u"SWC.LockOwner", "sOk: "}});
  EXPECT_EQ(Call("SWC.Url"), Url);
  // Only the shape of the date is checked, since the commit time varies.
  EXPECT_TRUE(std::regex_match(Call("SWC.Date"), std::regex(R"(sOk: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << Call("SWC.Date");
  // Folders count too when asked: the root is still at revision 0.
  Execute(U("SWC.GetWCInfo(" + Quoted(Wc) + ", True, False)").c_str());
  ExpectAll({{u"SWC.MinRev", "sOk: 0"}, {u"SWC.Revision", "sOk: 2"}});

  // Modified, an unversioned file, a lock and a file that needs one.
  Write("wc/dir/b.txt", "changed\n");
  Write("wc/new.txt", "x\n");
  // svn:needs-lock on dir/b.txt makes NeedsLocking true. The lock taken on a.txt is not reported
  // when the whole working copy is asked about.
  Shell("cd wc && svn lock -q --username ann -m mine a.txt && svn propset -q svn:needs-lock '*' dir/b.txt");
  Execute(U("SWC.GetWCInfo2(" + Quoted(Wc) + ", False, False, False)").c_str());
  ExpectAll({{u"SWC.HasModifications", "sOk: True"},
             {u"SWC.HasUnversioned", "sOk: True"},
             {u"SWC.NeedsLocking", "sOk: True"},
             {u"SWC.IsLocked", "sOk: False"}});
  // Asked about a.txt alone, the lock, its owner and its comment are all reported.
  Execute(U("SWC.GetWCInfo(" + Quoted(Wc / "a.txt") + ", False, False)").c_str());
  ExpectAll({{u"SWC.IsLocked", "sOk: True"},
             {u"SWC.LockOwner", "sOk: ann"},
             {u"SWC.LockComment", "sOk: mine"},
             {u"SWC.Revision", "sOk: 2"}});
  EXPECT_TRUE(std::regex_match(Call("SWC.LockCreationDate"), std::regex(R"(sOk: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(WorkingCopies, APathThatIsNoWorkingCopyGivesEmptyValues) {
  Execute(u"SWC := CoSubWCRev.Create");
  // Dir holds a repository and a checkout but is no working copy itself, so the properties read as
  // empty or False.
  Execute(U("SWC.GetWCInfo(" + Quoted(Dir) + ", False, False)").c_str());
  ExpectAll({{u"SWC.IsSvnItem", "sOk: False"},
             {u"SWC.Revision", "sOk: "},
             {u"SWC.Url", "sOk: "},
             {u"SWC.HasModifications", "sOk: False"},
             {u"SWC.HasMixedRevisions", "sOk: False"}});
  // A text where the folders boolean belongs raises, naming the parameter, instead of giving a
  // status.
  EXPECT_EQ(RaisedMessage([] { Execute(u"SWC.GetWCInfo('x', 'maybe', False)"); }),
            "ISubWCRevGetWCInfoProcedure: invalid value for parameter 3 (folders: WordBool)");
  // A named remote machine raises, while the next test shows that an empty name creates the
  // object.
  EXPECT_EQ(RaisedMessage([] { Execute(u"SWC := CoSubWCRev.CreateRemote('elsewhere.example')"); }),
            "DCOM not installed");
}

TEST_F(WorkingCopies, APathThatLooksLikeAnOptionIsAPath) {
  MakeWorkingCopy("-wc");
  // The relative path '-wc' is resolved against Dir; TearDown restores the old directory.
  fs::current_path(Dir);
  Execute(u"SWC := CoSubWCRev.CreateRemote('')");
  Execute(u"SWC.GetWCInfo('-wc', False, False)");
  ExpectAll({{u"SWC.IsSvnItem", "sOk: True"}, {u"SWC.Revision", "sOk: 2"}});
  // An option that svn would act on stays a path that does not exist.
  Execute(u"SWC.GetWCInfo('--version', False, False)");
  // False: nothing named --version exists in the current directory.
  EXPECT_EQ(Eval(u"SWC.IsSvnItem"), "sOk: False");
}

}  // namespace
}  // namespace Vesk
