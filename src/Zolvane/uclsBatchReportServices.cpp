/*
 * Each CreateReporter call drops the old reporter and pages, then builds a cached or plain RTF
 * reporter on the message loop with one page and description per target, in target order. Flush
 * drains the loop so posted text reaches the pages.
 */
#include "Zolvane/uclsBatchReportServices.h"

namespace Vesk {

TBatchReportServices::~TBatchReportServices() {
  // The reporter posts to the loop and writes into the pages: it goes first.
  FReporter = nullptr;
}

TComPtr<IMultiTargetReporter> TBatchReportServices::CreateReporter(bool Cached, IReportTargets* ReportTargets) {
  // The reporter writes into the pages, so it is released before they are cleared.
  FReporter = nullptr;
  FPages.clear();
  FDescriptions.clear();
  if (Cached)
    FReporter = New<TCachedMultiTargetRTFEncodingReporter>(FMessageLoop);
  else
    FReporter = New<TMultiTargetRTFEncodingReporter>(FMessageLoop);
  const int32_t count = ReportTargets->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    FPages.push_back(New<TRTFReportPage>());
    FDescriptions.push_back(ReportTargets->GetDescription(i));
    FReporter->AddReportTarget(FPages.back().get());
  }
  return TComPtr<IMultiTargetReporter>(FReporter.Get());
}

void TBatchReportServices::Flush() {
  // Repeats until a pass processes no message, since handling one may post more.
  while (FMessageLoop.ProcessMessages() > 0) {
  }
}

}  // namespace Vesk
