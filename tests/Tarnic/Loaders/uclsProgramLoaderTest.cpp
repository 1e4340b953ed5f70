// Program files from tests/scripts run end to end through the program loader and the headless host:
// report targets and pages, the configuration text, script functions, and the exact errors of
// malformed files.
#include "Tarnic/Loaders/uclsProgramLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoaderTestSupport.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"

namespace Vesk::LoaderTesting {
namespace {

using Testing::MatchesGlob;
using ::testing::ElementsAre;

MATCHER_P(WrappedAs, Pattern, "") { return MatchesGlob(arg, Pattern); }

std::string Script(const char* Leaf) { return std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/" + Leaf; }

// The default statements and, for these files, the tests' Execute statement.
class TTestInitializer : public TDefaultProcessBlockInitializer {
  VESK_CLASS(TTestInitializer, TDefaultProcessBlockInitializer)
  using TDefaultProcessBlockInitializer::TDefaultProcessBlockInitializer;
  void InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) override {
    TDefaultProcessBlockInitializer::InitProcessBlockXMLLoader(Loader);
    Loader.AddProcessItemXMLLoader(New<TTestExecuteLoader>());
  }
};

class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    TScriptLoaderServices S;
    S.RecProcessBlockInitializer = MakeInterfaced<TTestInitializer, IProcessBlockInitializer>(
        TComPtr<IProcessingStateControl>(Host.Get()), TComPtr<IShowStatus>());
    S.RecGlobalIdentifierRegister = &Root.R;
    S.RecSTR = Root.STR.get();
    S.RecProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
    S.RecTaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
    S.RecReportServices = TComPtr<IReportServices>(Host.Get());
    Loader = New<TProgramLoader>(S);
    Loader->Init();
  }
  // "" when the file loads, else the messages of the raised exception chain.
  std::string Load(const char* Leaf) {
    try {
      Loader->Load(U(Script(Leaf)), U(std::string(MORVANE_SOURCE_DIR) + "/tests/scripts"), Output);
      return "";
    } catch (const Exception& E) {
      return Testing::ChainText(E);
    }
  }

  IdentRegTest::TRootRegister Root;
  Tarnic::Testing::TVariable Out;
  TMessageLoop MessageLoop;
  TComPtr<THeadlessHost> Host = New<THeadlessHost>(MessageLoop);
  std::unique_ptr<TProgramLoader> Loader;
  TProgramOutput Output;
};

TEST_F(ProgramFiles, AProgramReportsToItsTargetsAndKeepsItsConfiguration) {
  ASSERT_EQ(Load("report-targets.xml"), "");
  EXPECT_EQ(ToUTF8(Output.RecConfigText), " mode=fast\n level=2 ");
  ASSERT_EQ(Output.RecReportTargets->GetCount(), 2);
  EXPECT_EQ(ToUTF8(Output.RecReportTargets->GetDescription(0)), "Main page");
  EXPECT_EQ(ToUTF8(Output.RecReportTargets->GetDescription(1)), "Log");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 42);
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("started", "state=done"));
  EXPECT_THAT(Host->ReportLines(1), ElementsAre("to the journal"));
  // The loader serves the next load; a second run reports afresh.
  ASSERT_EQ(Load("report-targets.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("started", "state=done"));
}

TEST_F(ProgramFiles, MalformedFilesFailWithFileLineAndColumn) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"malformed-unknown-element.xml", "*malformed-unknown-element.xml*line 4*NoSuchStatement*"},
      {"malformed-duplicate-target.xml", "*malformed-duplicate-target.xml*line 5*Report target main already exists*"},
      {"malformed-config-after-body.xml", "*malformed-config-after-body.xml*line 4*Config*"},
      {"malformed-unclosed.xml", "*malformed-unclosed.xml*"},
      {"no-such-file.xml", "Could not open program file: \"*no-such-file.xml\"*cannot find the file*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
  // A failed load leaves the loader usable.
  EXPECT_EQ(Load("report-targets.xml"), "");
}

}  // namespace
}  // namespace Vesk::LoaderTesting
