#include "Zolvane/uclsEngineBatchProgram.h"

#include <exception>

#include "Tarnic/uclsProcessThread.h"

namespace Vesk {

TEngineBatchProgram::TEngineBatchProgram(TLoader Loader) : FLoader(std::move(Loader)) {}

void TEngineBatchProgram::Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) {
  FRunner = nullptr;
  FRunner = FLoader(FileName, LanguageCode, *FReports);
}

void TEngineBatchProgram::Execute() {
  if (!FRunner) return;
  auto thread = New<TProcessThread>(true, FRunner, &FReports->MessageLoop());
  bool terminated = false;
  thread->SetOnTerminate([&](TProcessThread&) { terminated = true; });
  thread->Start();
  while (!terminated) {
    FReports->MessageLoop().WaitForMessages(100);
    FReports->MessageLoop().ProcessMessages();
  }
  thread->WaitFor();
  // The last batches of report text were posted before the worker ended.
  FReports->Flush();
  if (thread->FatalException()) std::rethrow_exception(thread->FatalException());
}

}  // namespace Vesk
