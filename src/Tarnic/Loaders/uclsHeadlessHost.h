// A host for a run without a window: the Pause and Stop events, the task selection (every selectable
// root, or the roots a caller names) and report pages kept in memory.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Tarnic/Loaders/uclsReportTargetManager.h"
#include "Tarnic/uclsTaskServices.h"
#include "Tarnic/uintProcessingStateControl.h"
#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"

namespace Vesk {

class THeadlessHost : public TInterfacedObject,
                      public IProcessingStateControl,
                      public ITaskSelectionControl,
                      public IReportServices {
  VESK_CLASS(THeadlessHost, TInterfacedObject)
  // MessageLoop streams the report into the pages; it must outlive the host.
  explicit THeadlessHost(TMessageLoop& MessageLoop);
  ~THeadlessHost() override;

  // Empty: every selectable root runs; otherwise only the roots with these descriptions.
  void SetSelection(std::vector<UnicodeString> Descriptions) { FSelection = std::move(Descriptions); }
  // The user's Stop, from any thread.
  void Stop();
  // A run from the command line has nobody who could resume it: every pause and every resume
  // request then ends as soon as it is shown, instead of waiting for ever.
  void SetResumeWhenPaused(bool Value) { FResumeWhenPaused = Value; }

  // The lines a target held at the end of the last run: "text" for information, "label=value" for pairs.
  std::vector<std::string> ReportLines(int32_t TargetIndex);
  int32_t PageCount() const noexcept { return int32_t(FPages.size()); }
  const TRTFReportPage& Page(int32_t Index) const { return *FPages.at(size_t(Index)); }

  // IProcessingStateControl
  void SetPauseState(bool Paused) override;
  uint64_t GetUnPauseEvent() override { return FUnPause; }
  uint64_t GetAbortEvent() override { return FAbort; }
  bool GetAbortRequestRC() override { return FAbortRequest; }
  bool GetPauseRequestRC() override { return false; }

  // ITaskSelectionControl
  void SetTaskServices(const TComPtr<ITaskServices>& TaskServices) override;
  void ClearTaskServices() override {}

  // IReportServices: always a cached reporter, so that the lines can be read back.
  TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* ReportTargets) override;

 private:
  TMessageLoop& FMessageLoop;
  uint64_t FUnPause, FAbort;
  std::atomic<bool> FAbortRequest{false};
  bool FResumeWhenPaused = false;
  std::vector<UnicodeString> FSelection;
  std::vector<std::unique_ptr<TRTFReportPage>> FPages;
  class TReporter;
  TComPtr<TReporter> FReporter;
};

}  // namespace Vesk
