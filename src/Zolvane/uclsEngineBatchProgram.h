// The engine behind a batch run: the loaded program runs on the worker thread while the main thread
// serves the message loop, which carries the report text into the pages and ends the wait when the
// worker terminates.
#pragma once

#include <functional>

#include "IdentReg/uintProcessItemInterfaces.h"
#include "Zolvane/uclsBatchReportServices.h"
#include "Zolvane/uclsBatchRun.h"

namespace Vesk {

class TEngineBatchProgram final : public IBatchProgram {
 public:
  // Loads a program file with its libraries, registering its report targets through Reports, and
  // returns what the worker runs (library initialization, program, library finalization).
  using TLoader = std::function<TComPtr<IProcessItem>(const UnicodeString& FileName, const UnicodeString& LanguageCode,
                                                      TBatchReportServices& Reports)>;
  explicit TEngineBatchProgram(TLoader Loader);

  void Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) override;
  void Execute() override;
  int32_t ReportPageCount() const override { return FReports->PageCount(); }
  const TRTFReportPage& ReportPage(int32_t Index) const override { return FReports->Page(Index); }
  UnicodeString ReportPageDescription(int32_t Index) const override { return FReports->Description(Index); }

 private:
  TLoader FLoader;
  // First made, last gone: the reporter of the loaded program posts to it.
  TInPlace<TMessageLoop> FMessageLoop;
  TComPtr<TBatchReportServices> FReports = New<TBatchReportServices>(FMessageLoop);
  TComPtr<IProcessItem> FRunner;
};

}  // namespace Vesk
