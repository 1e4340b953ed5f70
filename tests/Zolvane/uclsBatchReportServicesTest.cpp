/*
 * Checks that TBatchReportServices gives each registered report target its own RTF page. The
 * target manager takes the services as its IReportServices, and when the reporter is created, one
 * page is made per target, carrying that target's description. Text reported to a target index
 * goes only to that target's page, and it can be read once Flush has been called.
 */
#include "Zolvane/uclsBatchReportServices.h"

#include <gtest/gtest.h>

#include <string>

namespace Vesk {
namespace {

TEST(BatchReportServices, EveryTargetGetsAPageWithWhatWasReportedToIt) {
  TInPlace<TMessageLoop> loop;
  auto services = New<TBatchReportServices>(loop);
  auto targets = New<TReportTargetManager>(TComPtr<IReportServices>(services.Get()));
  targets->RegisterTarget(u"Main"_us, u"Greeting"_us);
  targets->RegisterTarget(u"Log"_us, u"Log"_us);
  targets->CreateReporter(true);
  TComPtr<IMultiTargetReporter> reporter = targets->GetReporter();
  // One page per registered target, in registration order, with the second RegisterTarget argument
  // as its description.
  ASSERT_EQ(services->PageCount(), 2);
  EXPECT_EQ(ToUTF8(services->Description(0)), "Greeting");

  reporter->BeginReport();
  reporter->Report(0, u"Hello"_us, mkHeader1);
  reporter->Report(1, u"to the log"_us, mkNormal);
  reporter->ReportLabelValue(0, u"Sum"_us, u"5"_us);
  reporter->EndReport();
  // The pages are read only after Flush, which the test calls before reading any document.
  services->Flush();

  const std::string main = services->Page(0).Document();
  const std::string log = services->Page(1).Document();
  EXPECT_EQ(main.rfind(std::string(cRTFHeader), 0), 0u);
  EXPECT_NE(main.find("Hello"), std::string::npos);
  EXPECT_NE(main.find("Sum"), std::string::npos);
  EXPECT_EQ(main.find("to the log"), std::string::npos);
  EXPECT_NE(log.find("to the log"), std::string::npos);
  // Each page is a whole RTF document: it starts with the header and ends with the closing brace.
  EXPECT_EQ(main.back(), '}');
}

}  // namespace
}  // namespace Vesk
