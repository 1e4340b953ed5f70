/*
 * Implements the headless host. The Stop and un-pause events are created with the host and closed
 * in its destructor. Task selection either selects every root or only the roots whose descriptions
 * match a given name, ignoring case. Each CreateReporter builds a fresh reporter with one RTF page
 * per target. That reporter copies every buffer's lines at the outermost EndReport, so ReportLines
 * can still return them once the run has finished.
 */
#include "Tarnic/Loaders/uclsHeadlessHost.h"

#include "Utils/uclsHandleTable.h"

namespace Vesk {

namespace {
// Turns each iterated entry into one UTF-8 line, plain text as it is and label/value pairs joined
// by "="; the markup kind and the bool out-parameter are ignored.
class TLineCollector final : public TInterfacedObject, public IIterateReporter {
  VESK_CLASS(TLineCollector, TInterfacedObject)
 public:
  std::vector<std::string> Lines;
  void IterateInformation(const UnicodeString& Text, TMarkupKind, bool&) override {
    Lines.push_back(ToUTF8(Text));
  }
  void IterateLabelValue(const UnicodeString& Label, const UnicodeString& Value, bool&) override {
    Lines.push_back(ToUTF8(Label) + "=" + ToUTF8(Value));
  }
};
}  // namespace

// The cache goes with the outermost EndReport: the lines are taken just before.
class THeadlessHost::TReporter final : public TCachedMultiTargetRTFEncodingReporter {
  VESK_CLASS(TReporter, TCachedMultiTargetRTFEncodingReporter)
  using TCachedMultiTargetRTFEncodingReporter::TCachedMultiTargetRTFEncodingReporter;
  std::vector<std::vector<std::string>> Held;
  void EndReport() override {
    // A count of 1 marks the outermost EndReport; nested ones go straight to the base class. Held
    // is refilled rather than appended to, so it only ever holds the last report.
    if (FInitRefCount == 1) {
      Held.clear();
      // One line list per buffer, in buffer order, so the T used here is the TargetIndex that
      // ReportLines takes.
      for (int32_t T = 0; T < BufferCount(); ++T) {
        auto C = New<TLineCollector>();
        GetIterator(T)->Iterate(C.Get());
        Held.push_back(std::move(C->Lines));
      }
    }
    TCachedMultiTargetRTFEncodingReporter::EndReport();
  }
};

THeadlessHost::THeadlessHost(TMessageLoop& MessageLoop)
    : FMessageLoop(MessageLoop),
      FUnPause(AddHandle(TEventObject::Create(true, false))),
      FAbort(AddHandle(TEventObject::Create(true, false))) {}

THeadlessHost::~THeadlessHost() {
  FReporter.Reset();
  CloseHandle(FUnPause);
  CloseHandle(FAbort);
}

void THeadlessHost::Stop() {
  // The flag is stored before the event is set, so a thread woken by the abort event already reads
  // GetAbortRequestRC as true.
  FAbortRequest = true;
  SetEventHandle(FAbort);
}

// The pause has reset the un-pause event before it shows itself, so the event set here is not lost.
void THeadlessHost::SetPauseState(bool Paused) {
  if (Paused && FResumeWhenPaused) SetEventHandle(FUnPause);
}

void THeadlessHost::SetTaskServices(const TComPtr<ITaskServices>& TaskServices) {
  // No names given: every root is selected.
  if (FSelection.empty()) {
    TaskServices->SetSelectedStateAll(true);
    return;
  }
  // Everything is deselected first, then each root whose description matches any name is selected;
  // a name that matches no root selects nothing, and a root matching two names is simply selected
  // twice.
  TaskServices->SetSelectedStateAll(false);
  for (int32_t I = 0; I < TaskServices->GetRootTaskCount(); ++I) {
    PExecuteStateTaskRecord Task = TaskServices->GetRootTask(I);
    const UnicodeString Description = TaskServices->GetDescription(Task);
    for (const UnicodeString& Wanted : FSelection)
      if (SameText(Description, Wanted)) TaskServices->SetSelected(Task, true);
  }
}

TComPtr<IMultiTargetReporter> THeadlessHost::CreateReporter(bool, IReportTargets* ReportTargets) {
  // Each call replaces the previous reporter and its pages, so Page and ReportLines only reflect
  // the latest run; the Cached argument is ignored.
  FReporter = New<TReporter>(FMessageLoop);
  FPages.clear();
  for (int32_t I = 0; I < ReportTargets->GetCount(); ++I) {
    FPages.push_back(New<TRTFReportPage>());
    // The pages stay owned by FPages; the reporter only gets their raw pointers.
    FReporter->AddReportTarget(FPages.back().get());
  }
  return TComPtr<IMultiTargetReporter>(FReporter.Get());
}

std::vector<std::string> THeadlessHost::ReportLines(int32_t TargetIndex) {
  // No reporter yet, an out-of-range index, or a report that has not reached its outermost end all
  // give an empty list; otherwise a copy of the held lines.
  if (!FReporter || TargetIndex < 0 || size_t(TargetIndex) >= FReporter->Held.size()) return {};
  return FReporter->Held[size_t(TargetIndex)];
}

}  // namespace Vesk
