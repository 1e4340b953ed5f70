#include "Zolvane/uclsEngineBatchProgram.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "Tarnic/uclsExceptions.h"

namespace Vesk {
namespace {

class TLambdaItem final : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TLambdaItem, TInterfacedObject)
  explicit TLambdaItem(std::function<void()> F) : FF(std::move(F)) {}
  void Execute() override { FF(); }

 private:
  std::function<void()> FF;
};

// A "program" that reports two lines to its one target and then fails on request.
struct TProgramFixture {
  bool Fail = false;
  std::thread::id RanOn;

  TComPtr<IProcessItem> Load(const UnicodeString& FileName, TBatchReportServices& Reports) {
    if (ToUTF8(FileName) == "missing.xml") throw ETarnic(u"Cannot open missing.xml"_us);
    // The loaded program holds its targets and so its reporter, as a real one does.
    auto Targets = New<TReportTargetManager>(TComPtr<IReportServices>(&Reports));
    Targets->RegisterTarget(u"Main"_us, u"Results"_us);
    Targets->CreateReporter(false);
    TComPtr<IMultiTargetReporter> reporter = Targets->GetReporter();
    return TComPtr<IProcessItem>(New<TLambdaItem>([this, reporter, Targets] {
                                   RanOn = std::this_thread::get_id();
                                   reporter->BeginReport();
                                   reporter->Report(0, u"first line"_us, mkNormal);
                                   reporter->Report(0, u"second line"_us, mkNormal);
                                   reporter->EndReport();
                                   if (Fail) throw ETarnic(u"Script failed"_us);
                                 }).Get());
  }
};

TEST(EngineBatchProgram, RunsOnTheWorkerAndItsPagesHoldTheWholeReport) {
  for (bool fail : {false, true}) {
    TProgramFixture fixture;
    fixture.Fail = fail;
    TEngineBatchProgram program([&](const UnicodeString& FileName, const UnicodeString&, TBatchReportServices& Reports,
                                    TBatchHostVariables&) {
      return fixture.Load(FileName, Reports);
    });
    EXPECT_THROW(program.Load(u"missing.xml"_us, u""_us), ETarnic);
    program.Load(u"prog.xml"_us, u""_us);
    if (fail)
      EXPECT_THROW(program.Execute({}), ETarnic);
    else
      program.Execute({});
    EXPECT_NE(fixture.RanOn, std::this_thread::get_id());
    ASSERT_EQ(program.ReportPageCount(), 1);
    EXPECT_EQ(ToUTF8(program.ReportPageDescription(0)), "Results");
    const std::string page = program.ReportPage(0).Document();
    EXPECT_NE(page.find("first line"), std::string::npos);
    EXPECT_NE(page.find("second line"), std::string::npos);
  }
}

}  // namespace
}  // namespace Vesk
