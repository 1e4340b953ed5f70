/*
 * Exercises TEngineBatchProgram through a loader callback that turns a file name into a runnable
 * process item, optionally with the program's own configuration text. Load calls that callback and
 * Execute runs the item it returned. The first test expects a failing load to throw, the run to
 * happen on a thread other than the caller's, and the report pages to hold every reported line
 * whether or not the run throws. The second test expects the run's configuration text to win over
 * the program's and the run's input and configuration objects to be gone once Execute returns.
 */
#include "Zolvane/uclsEngineBatchProgram.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk {
namespace {

// Wraps a callable as an IProcessItem so each test can write the run body inline; any exception it
// throws passes straight out of Execute.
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

  // Throws for "missing.xml" to stand for a file that cannot be opened; otherwise it builds one
  // report target named "Main" and described as "Results" over the batch's report services.
  TComPtr<IProcessItem> Load(const UnicodeString& FileName, TBatchReportServices& Reports) {
    if (ToUTF8(FileName) == "missing.xml") throw ETarnic(u"Cannot open missing.xml"_us);
    // The loaded program holds its targets and so its reporter, as a real one does.
    auto Targets = New<TReportTargetManager>(TComPtr<IReportServices>(&Reports));
    Targets->RegisterTarget(u"Main"_us, u"Results"_us);
    Targets->CreateReporter(false);
    TComPtr<IMultiTargetReporter> reporter = Targets->GetReporter();
    // The lambda captures Targets and reporter so both live as long as the returned item.
    return TComPtr<IProcessItem>(New<TLambdaItem>([this, reporter, Targets] {
                                   RanOn = std::this_thread::get_id();
                                   reporter->BeginReport();
                                   reporter->Report(0, u"first line"_us, mkNormal);
                                   reporter->Report(0, u"second line"_us, mkNormal);
                                   reporter->EndReport();
                                   // The throw comes after EndReport, so the report is complete
                                   // even on failure; that is what lets the page checks below hold
                                   // for both passes.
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
    // The failed load comes first, so the following load of the good file must still succeed.
    EXPECT_THROW(program.Load(u"missing.xml"_us, u""_us), ETarnic);
    program.Load(u"prog.xml"_us, u""_us);
    if (fail)
      EXPECT_THROW(program.Execute({}), ETarnic);
    else
      program.Execute({});
    // RanOn is set inside the item, so a different id means Execute ran it on another thread.
    EXPECT_NE(fixture.RanOn, std::this_thread::get_id());
    ASSERT_EQ(program.ReportPageCount(), 1);
    // The page is titled by the target's description, "Results", not by its name, "Main".
    EXPECT_EQ(ToUTF8(program.ReportPageDescription(0)), "Results");
    const std::string page = program.ReportPage(0).Document();
    EXPECT_NE(page.find("first line"), std::string::npos);
    EXPECT_NE(page.find("second line"), std::string::npos);
  }
}

TEST(EngineBatchProgram, TheRunsInputAndConfigurationObjectsLiveOnlyWhileItRuns) {
  for (bool fail : {false, true}) {
    TStringList* input = nullptr;
    TMemIniFile* config = nullptr;
    UnicodeString server;
    TEngineBatchProgram program([&](const UnicodeString&, const UnicodeString&, TBatchReportServices&,
                                    TBatchHostVariables& Host) -> TEngineBatchProgram::TLoadedProgram {
      // input, config and server are captured by reference so the test can inspect them after the
      // run; fail is a loop variable and is captured by value.
      return {TComPtr<IProcessItem>(New<TLambdaItem>([&, fail] {
                                      input = Host.InputStrings();
                                      config = Host.ConfigInifile();
                                      server = config->ReadString(u"Db"_us, u"Server"_us, u""_us);
                                      if (fail) throw ETarnic(u"Script failed"_us);
                                    }).Get()),
              u"[Db]\nServer=from program\n"_us};
    });
    program.Load(u"prog.xml"_us, u""_us);
    EXPECT_EQ(ToUTF8(program.ConfigText()), "[Db]\nServer=from program\n");
    TBatchRunSettings settings;
    settings.ConfigText = u"[Db]\nServer=given\n"_us;
    if (fail)
      EXPECT_THROW(program.Execute(settings), ETarnic);
    else
      program.Execute(settings);
    // "given" shows the settings' text, not the program's, was the configuration during the run.
    EXPECT_EQ(ToUTF8(server), "given");
    ASSERT_NE(input, nullptr);
    // The pointers were taken during the run, so not live here means both objects were freed by
    // the time Execute returned, even when it threw.
    EXPECT_FALSE(TObject::IsLiveObject(input));
    EXPECT_FALSE(TObject::IsLiveObject(config));
    EXPECT_EQ(program.HostVariables().ConfigInifile(), nullptr);
  }
}

}  // namespace
}  // namespace Vesk
