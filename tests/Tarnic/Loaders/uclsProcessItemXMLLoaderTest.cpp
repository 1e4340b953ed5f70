// The element loaders' readers and the adding of items: constant attributes, conditions on plain and
// conditional items, script positions, report targets of a file without any.
#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

class LoaderBase : public LoaderFixture {};

// Cases: an optional attribute that is missing returns arNotFound; a variable in the expression
// fails with the element's position; '1 &lt; 2' is the XML escape of '1 < 2' and reads as true;
// division by zero is an invalid value; a missing required attribute names Value.
TEST_F(LoaderBase, ConstantReadersRefuseVariablesAndInvalidValues) {
  UnicodeString Text;
  TAttributeReturnValue Result = arOk;
  Probe->OnStart = [&](TElementContext& C) {
    Result = Probe->GetConstExpressionValueFromAttribute(C, Probe->Value, Text, OptionalAttribute);
  };
  ASSERT_EQ(Load("<Block><Probe Value=\"'a' + 'b'\"/></Block>"), "");
  EXPECT_EQ(Result, arOk);
  EXPECT_EQ(Text, u"ab"_us);
  ASSERT_EQ(Load("<Block><Probe/></Block>"), "");
  EXPECT_EQ(Result, arNotFound);
  EXPECT_THAT(
      Load("<Block><Probe Value='Out'/></Block>"),
      WrappedAs(
          "*start of \"Probe\"* on line 1 and column #*Expression evaluates not to a constant value: Out"));
  bool Flag = false;
  Probe->OnStart = [&](TElementContext& C) {
    Probe->GetConstExpressionValueFromAttribute(C, Probe->Value, Flag, RequiredAttribute);
  };
  ASSERT_EQ(Load("<Block><Probe Value='1 &lt; 2'/></Block>"), "");
  EXPECT_TRUE(Flag);
  EXPECT_THAT(Load("<Block><Probe Value='1 div 0'/></Block>"),
              WrappedAs("*Expression evaluates not to a valid value: 1 div 0"));
  EXPECT_THAT(Load("<Block><Probe/></Block>"), WrappedAs("*Value*"));
}

// The probe adds an exit item under its Condition. Go is 1, so the first probe does not exit, Out
// becomes 2, and the second exits before 3. With no condition it always exits, giving 4. An
// Execute whose condition fails is skipped, leaving 6.
TEST_F(LoaderBase, ConditionsGoIntoConditionalItemsAndAroundPlainOnes) {
  Probe->OnStart = [&](TElementContext& C) {
    IProcessBlockControl* B = Probe->ProcessBlockControl();
    Probe->AddProcessItem(C, Probe->Condition,
                          New<TFlowControlProcessItem>(B->GetProcessFlowControl(), fcExit).Get());
  };
  ASSERT_EQ(
      Load("<Variables><Variable Identifier='Go' Type='Integer' Init='1'/></Variables>"
           "<Block><Execute Statement='Out := 1'/><Probe Condition='Go = 0'/><Execute Statement='Out := 2'/>"
           "<Probe Condition='Go = 1'/><Execute Statement='Out := 3'/></Block>"),
      "");
  EXPECT_EQ(Run(), 2);
  ASSERT_EQ(Load("<Block><Execute Statement='Out := 4'/><Probe/><Execute Statement='Out := 5'/></Block>"),
            "");
  EXPECT_EQ(Run(), 4);
  ASSERT_EQ(Load("<Block><Execute Statement='Out := 6'/><Execute Statement='Out := 7' Condition='Out = "
                 "0'/></Block>"),
            "");
  EXPECT_EQ(Run(), 6);
}

TEST_F(LoaderBase, ItemsRecordTheirScriptPositionWhileTheTraceIsOn) {
  InstallScriptStackTrace();
  ASSERT_EQ(Load("<Block>\n<Nest>\n  <Execute Statement='Out := 1 div Out'/></Nest></Block>"), "");
  Out.Slot->RecValueStatus = sOk;
  Out.Slot->RecValue.VType = bxInt32;
  Out.Slot->RecValue.VInt32 = 0;
  std::string Trace;
  try {
    Run();
  } catch (const Exception& E) {
    if (PScriptStackRecord S = ExceptionScriptStack(E)) Trace = Testing::Utf8(FormatScriptStack(S));
  }
  // The block is released before the trace is uninstalled.
  Block.reset();
  UninstallScriptStackTrace();
  EXPECT_THAT(Trace, WrappedAs("*test.xml (line: 3, column: #)*"));
}

// This fixture registers no report targets. A missing optional attribute gives -1, and any named
// target is an error saying no targets exist.
TEST_F(LoaderBase, ReportTargetsOfAFileWithoutTargets) {
  int32_t Index = 0;
  Probe->OnStart = [&](TElementContext& C) {
    Index = Probe->GetReportTargetFromAttribute(C, Probe->Value, OptionalAttribute);
  };
  ASSERT_EQ(Load("<Block><Probe/></Block>"), "");
  EXPECT_EQ(Index, -1);
  EXPECT_THAT(Load("<Block><Probe Value='Main'/></Block>"),
              WrappedAs("*Report target \"Main\" not found, there are no targets registered"));
}

}  // namespace
}  // namespace Vesk::LoaderTesting
