// The report pages of a run without a window: one in-memory RTF page per report target of the loaded
// program, fed by the program's multi-target reporter through the main thread's message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tarnic/Loaders/uclsReportTargetManager.h"
#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"

namespace Vesk {

class TBatchReportServices : public TInterfacedObject, public IReportServices {
  VESK_CLASS(TBatchReportServices, TInterfacedObject)
  // MessageLoop: the main thread's loop; it must outlive the reporter, and so everything that holds
  // the loaded program.
  explicit TBatchReportServices(TMessageLoop& MessageLoop) : FMessageLoop(MessageLoop) {}
  ~TBatchReportServices() override;

  // Makes one page per target and the reporter that writes into them; a second call (a reload)
  // replaces both.
  TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* ReportTargets) override;

  // Streams everything the reporter has encoded into the pages (main thread, after the run).
  void Flush();
  int32_t PageCount() const noexcept { return static_cast<int32_t>(FPages.size()); }
  const TRTFReportPage& Page(int32_t Index) const { return *FPages.at(static_cast<std::size_t>(Index)); }
  const UnicodeString& Description(int32_t Index) const { return FDescriptions.at(static_cast<std::size_t>(Index)); }
  TMessageLoop& MessageLoop() noexcept { return FMessageLoop; }

 private:
  TMessageLoop& FMessageLoop;
  TComPtr<TMultiTargetRTFEncodingReporter> FReporter;
  std::vector<std::unique_ptr<TRTFReportPage>> FPages;
  std::vector<UnicodeString> FDescriptions;
};

}  // namespace Vesk
