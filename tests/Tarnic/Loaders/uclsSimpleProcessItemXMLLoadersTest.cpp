// The simple statements loaded through the core list and run: Execute, Pause, Free,
// CreateDirectoryChangeObject and Breakpoint.CompileTime, with their load errors; the grouped loader; and
// the word registers of DisabledChecks and PercUse.
#include "Tarnic/Loaders/uclsSimpleProcessItemXMLLoaders.h"

#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/ProcessItems/uclsSuspendProcessItems.h"
#include "Tarnic/ProcessingStateTestSupport.h"
#include "TestTempDir.h"

namespace Vesk::LoaderTesting {
namespace {

// The core list with the host's Pause and Stop, a NoExit element and an object variable "W" beside Out.
class SimpleStatementLoad : public LoaderFixture {
 protected:
  // Out and W are declared before the loader is made, each allowed to be ok or without value. The
  // host is handed to the loader before Init, and the NoExit loader is added after it.
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Root.R.AddLocal(u"W"_us, W.Ref(), Root.R.GetDataTypeInfo(u"TObject"_us), {sOk, sNoValue});
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines);
    Loader->SetProcessingStateControl(TComPtr<IProcessingStateControl>(Host.Get()));
    Loader->Init();
    Loader->AddProcessItemXMLLoader(New<TNoExitLoader>());
    Handler = New<TTestRootHandler>(*Loader, Root.R, false);
    Handler->Init();
  }
  std::string LoadAndRun(const std::string& Body) {
    // Each body is preceded by Out := 0, so Out has a value even when no statement of the body
    // runs.
    const std::string Error = Load("<Block><Execute Statement='Out := 0'/>" + Body + "</Block>");
    // A load error is returned as is; otherwise the run's result comes back as decimal text.
    if (!Error.empty()) return Error;
    return std::to_string(Run());
  }
  // W is the object slot that CreateDirectoryChangeObject fills and Free clears.
  Tarnic::Testing::TVariable W;
  // The host records the pause states it was shown in Log (true for paused, false for running
  // again) and provides Stop.
  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
};

TEST_F(SimpleStatementLoad, ExecuteRunsItsStatementWhenTheConditionHolds) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<Execute Statement='Out := 3'/>", "3"},
      {"<Execute Statement='Out := 3' Condition='Out = 0'/><Execute Statement='Out := 4' Condition='Out = "
       "0'/>",
       "3"},
      {"<Execute Statement='Out := 3' Condition='1 = 2'/>", "0"},
  };
  // In the second case the first Execute sets 3, so the second one's condition Out = 0 fails and 3
  // remains. In the third case the false condition leaves the 0 from the prelude.
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

TEST_F(SimpleStatementLoad, LoadErrorsOfTheSimpleStatements) {
  // Free needs exactly one of Expression and Identifier: giving neither or both yields the same
  // message.
  const std::string Either = "Free: either a expression or a identifier should be supplied";
  const struct {
    const char* Body;
    std::string Expected;
  } cases[] = {
      {"<Execute/>",
       LoadError("Execute", 116,
                 "Attribuut \"Statement\" on element \"Execute\" of namespace \"urn:morvane:script\" "
                 "could not be found")},
      {"<Execute Statement='Out :='/>", LoadError("Execute", 135, "Code \"Out :=\" could not be parsed")},
      {"<Free/>", LoadError("Free", 113, Either)},
      {"<Free Expression='W' Identifier='W'/>", LoadError("Free", 143, Either)},
      {"<Free Identifier='Nope'/>",
       LoadError("Free", 131,
                 "Requested was a variable/parameter named \"Nope\", but it could not be found")},
      // Pause may stand anywhere; with an exit condition only where an exit may.
      {"<NoExit><Pause ExitCondition='1 = 1'/></NoExit>", LoadError("Pause", 144, "Exit not allowed here")},
      {"<Pause ExitCondition='1 +'/>", LoadError("Pause", 134, "Code \"1 +\" could not be parsed")},
      {"<CreateDirectoryChangeObject Directory=\"'/tmp'\" WatchSubTree='1 = 2' NotifyFilter='1'/>",
       LoadError(
           "CreateDirectoryChangeObject", 193,
           "Attribuut \"HandleObjectIdentifier\" on element \"CreateDirectoryChangeObject\" of namespace "
           "\"urn:morvane:script\" could not be found")},
      {"<Breakpoint.CompileTime Condition='1 = 1'/>",
       LoadError("Breakpoint.CompileTime", 149,
                 "Attribuut \"Condition\" on element \"Breakpoint.CompileTime\" of namespace "
                 "\"urn:morvane:script\" "
                 "was not expected")},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
  // Without an exit condition, a Pause loads inside NoExit.
  EXPECT_EQ(Load("<Block><NoExit><Pause/></NoExit></Block>"), "");
}

// After the user's Stop a pause wakes at once; its exit condition holding, it leaves the program. The host
// was shown the pause and its end.
TEST_F(SimpleStatementLoad, PauseEndsOnStopAndLeavesWhenItsExitConditionHolds) {
  // Stop before the run makes the pause return at once instead of waiting.
  Host->Stop();
  // Out = 1 holds at the pause, so the program ends before Out := 2 and the result stays 1.
  EXPECT_EQ(
      LoadAndRun(
          "<Execute Statement='Out := 1'/><Pause ExitCondition='Out = 1'/><Execute Statement='Out := 2'/>"),
      "1");
  EXPECT_EQ(Host->Log(), (std::vector<bool>{true, false}));
  // The false condition skips the pause entirely: the run reaches Out := 7 and Log keeps its two
  // entries.
  EXPECT_EQ(LoadAndRun("<Pause Condition='1 = 2'/><Execute Statement='Out := 7'/>"), "7");
  EXPECT_EQ(Host->Log().size(), 2u) << "a pause whose condition fails does not pause";
}

// CreateDirectoryChangeObject watches a folder from the moment it runs: a file written before the Suspend
// ends it at once through Resume.DirectoryChange, and Free by expression releases the watcher.
class DirectoryChangeLoad : public SimpleStatementLoad {
 protected:
  void SetUp() override {
    SimpleStatementLoad::SetUp();
    // The temporary folder is created after the base setup and removed only after the base
    // teardown has run.
    Dir.SetUp();
  }
  void TearDown() override {
    SimpleStatementLoad::TearDown();
    Dir.TearDown();
  }
  // TDir exposes the protected members of TempDirTest. TestBody must be overridden for the type to
  // be instantiable, but it is never run as a test.
  struct TDir : Testing::TempDirTest {
    using TempDirTest::Path;
    using TempDirTest::SetUp;
    using TempDirTest::TearDown;
    using TempDirTest::WriteFile;
    void TestBody() override {}
  } Dir;
};

TEST_F(DirectoryChangeLoad, FreeReleasesTheObjectOfAVariableAndClearsIt) {
  ASSERT_EQ(Load("<Block><CreateDirectoryChangeObject Directory=\"'" + Dir.Path("") +
                 "'\" WatchSubTree='1 = 2' NotifyFilter='1' HandleObjectIdentifier='W'/></Block>"),
            "");
  Run();
  ASSERT_EQ(W.Status(), sOk);
  // The run left a directory watcher object in W.
  EXPECT_NE(CheckedObjectCast<TDirectoryChangeHandleObject>(W.Slot->RecValue.VObject), nullptr);
  // With a false condition Free does nothing, so W keeps its object.
  ASSERT_EQ(Load("<Block><Free Identifier='W' Condition='1 = 2'/></Block>"), "");
  Run();
  EXPECT_EQ(W.Status(), sOk) << "the condition kept the object";
  ASSERT_EQ(Load("<Block><Free Identifier='W'/></Block>"), "");
  Run();
  // Free by identifier releases the object and leaves W without value.
  EXPECT_EQ(W.Status(), sNoValue);
}

TEST_F(DirectoryChangeLoad, AChangeAfterTheObjectWasMadeEndsTheSuspend) {
  ASSERT_EQ(
      Load(
          "<Block><CreateDirectoryChangeObject Condition='Out = 0' Directory=\"'" + Dir.Path("") +
          "'\" WatchSubTree='1 = 2' NotifyFilter='1' HandleObjectIdentifier='W'/>"
          "<Execute Statement='Out := Out + 1'/>"
          "<Suspend Condition='Out = 2'>"
          "<Resume.DirectoryChange HandleObject='W'><Execute Statement='Out := 10'/></Resume.DirectoryChange>"
          "<Resume.Timed Duration='50000000'><Execute Statement='Out := 20'/></Resume.Timed></Suspend>"
          "<Free Expression='W' Condition='Out &gt; 2'/></Block>"),
      "");
  // Load has no Out := 0 prelude, so Out is set to 0 by hand; its value then carries over between
  // the two runs.
  Out.Cache.RecValue.VType = bxInt32;
  Out.Cache.RecValue.VInt32 = 0;
  Out.Cache.RecValueStatus = sOk;
  // First run: Out = 0, so the watcher is made, and Out becomes 1. The Suspend (needs Out = 2) and
  // the Free (needs Out > 2) are skipped, so the result is 1.
  EXPECT_EQ(Run(), 1);
  Dir.WriteFile("new", "1");
  // Second run: Out becomes 2 and the watcher is kept. The Suspend runs, and the file written
  // beforehand fires Resume.DirectoryChange at once. That sets 10, and Free releases W.
  EXPECT_EQ(Run(), 10);
}

TEST_F(SimpleStatementLoad, BreakpointCompileTimeBuildsNothingAndTheLoadGoesOn) {
  ASSERT_EQ(Load("<Block><Execute Statement='Out := 1'/><Breakpoint.CompileTime/>"
                 "<Execute Statement='Out := Out + 1'/></Block>"),
            "");
  // Only the two Executes become items; the breakpoint element adds none.
  EXPECT_EQ(Block->Body->Count(), 2);
  EXPECT_EQ(Run(), 2);
}

// A group declares what its members declare and hands them the block control; an empty one declares
// nothing.
class TExecuteGroup : public TGroupedProcessItemXMLLoader {
  VESK_CLASS(TExecuteGroup, TGroupedProcessItemXMLLoader)
  void Init() override {
    AddProcessItemXMLLoader(New<TExecuteStatementProcessItemXMLLoader>());
    AddProcessItemXMLLoader(New<TFreeProcessItemXMLLoader>());
  }
};

TEST_F(SimpleStatementLoad, AGroupStandsForItsMembers) {
  // This replaces the SetUp loader with one that holds only a bare group and TExecuteGroup. It has
  // no host and makes no Init call, so Execute and Free load through the group.
  Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines);
  Loader->AddProcessItemXMLLoader(New<TGroupedProcessItemXMLLoader>());
  Loader->AddProcessItemXMLLoader(New<TExecuteGroup>());
  Handler = New<TTestRootHandler>(*Loader, Root.R, false);
  Handler->Init();
  EXPECT_EQ(LoadAndRun("<Execute Statement='Out := 6'/><Free Expression='W' Condition='1 = 2'/>"), "6");
  EXPECT_NE(LoadAndRun("<Pause/>"), "");
}

// DisabledChecks and PercUse read their words through the registers; any other word is refused.
TEST_F(SimpleStatementLoad, TheWordRegistersReadDisabledChecksAndPercUse) {
  uint8_t Checks = 0;
  TInPlace<TValueStatusChecksItemRegister> Register;
  int64_t Item = -1;
  // GetItem maps a word to its item number; "error" yields vscError.
  ASSERT_TRUE(Register.GetItem(u"error", Item));
  Register.AddToSet(&Checks, Item);
  Register.AddToSet(&Checks, 9);  // outside the byte: ignored
  EXPECT_EQ(Checks, 1u << vscError);
  EXPECT_FALSE(Register.GetItem(u"Error", Item)) << "the words are case-sensitive";
  TInPlace<TPercUseItemRegister> PercUse;
  TPercUseKind Kind = pukOnlyValue;
  ASSERT_TRUE(PercUse.GetItem(u"Both", Item));
  // CopyToEnum writes the item into Kind, turning its pukOnlyValue start into pukBoth.
  PercUse.CopyToEnum(&Kind, Item);
  EXPECT_EQ(Kind, pukBoth);

  // The words are separated by spaces. Both "empty" and "error" are known, so the variable loads
  // and the run gives 8.
  EXPECT_EQ(LoadAndRun("<Variable Identifier='v' Type='Integer' DisabledChecks='empty error'/>"
                       "<Execute Statement='Out := 8'/>"),
            "8");
  // "lossy" is not a word of the register, so the whole attribute fails to convert.
  EXPECT_EQ(
      LoadAndRun("<Variable Identifier='v' DisabledChecks='empty lossy'/>"),
      LoadError(
          "Variable", 161,
          "Attribuut \"DisabledChecks\" on element \"Variable\" of namespace \"urn:morvane:script\" could "
          "not be converted"));
}

}  // namespace
}  // namespace Vesk::LoaderTesting
