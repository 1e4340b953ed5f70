/*
 * Runs the report statements against the reporter. The text and label/value items read their
 * providers and pass the strings to a target index. GetIterator stores a target's iterator in a
 * variable, and IterateTarget takes that iterator back from a provider and passes itself to it as
 * the callback. Each callback stores the current line in the block's variables and then runs the
 * matching body; a body that ends other than normally stops the iteration.
 */
#include "Tarnic/ProcessItems/uclsReportProcessItems.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

void StoreString(PPResultCache Variable, const UnicodeString& Value) noexcept {
  // The variable pointer is dereferenced without a check, so each caller must pass a variable.
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue.SetUnicodeString(Value);
  C.RecValueStatus = sOk;
}

}  // namespace

void TReporterProcessItem::InternalExecute() {
  UnicodeString Text;
  // The test is HasValue rather than sOk, so a result that still carries a value gets reported.
  if (const TProviderResult R = FReportValueProvider->GetValue(Text); !HasValue(R))
    RaiseAcquireError(this, SText, *FReportValueProvider, bxUnicodeString, R);
  FReporter->Report(FTargetIndex, Text, FMarkupKind);
}

void TLabelValueProcessItem::InternalExecute() {
  UnicodeString Label, Value;
  if (const TProviderResult R = FLabelVP->GetValue(Label); !HasValue(R))
    RaiseAcquireError(this, SLabel, *FLabelVP, bxUnicodeString, R);
  if (const TProviderResult R = FValueVP->GetValue(Value); !HasValue(R))
    RaiseAcquireError(this, SValue, *FValueVP, bxUnicodeString, R);
  FReporter->ReportLabelValue(FTargetIndex, Label, Value);
}

void TReporterGetIteratorProcessItem::InternalExecute() {
  // The variable holds the iterator interface, and a later IterateTarget reads it back from there.
  TComPtr<IReportItemIterator> Iterator = FReporter->GetIterator(FTargetIndex);
  TResultCache& C = **FIteratorRC;
  ClearResultCache(C);
  C.RecValue.SetInterface(Iterator.Get());
  C.RecValueStatus = sOk;
}

TReporterIterateTargetProcessItem::TReporterIterateTargetProcessItem(
    IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> IteratorVP, PPResultCache TextRC,
    PPResultCache MarkupRC, PPResultCache LabelRC, PPResultCache ValueRC)
    : FIteratorVP(std::move(IteratorVP)),
      FTextRC(TextRC),
      FMarkupRC(MarkupRC),
      FInformationPIL(New<TOwnedProcessItemList>(ProcessFlowControl)),
      FLabelValuePIL(New<TOwnedProcessItemList>(ProcessFlowControl)),
      FLabelRC(LabelRC),
      FValueRC(ValueRC) {}

void TReporterIterateTargetProcessItem::InternalExecute() {
  TComPtr<IInterface> Value;
  AcquireValue(this, SIterator, *FIteratorVP, Value);
  // Only what "Reporter.GetIterator" stored can be iterated; any other interface is refused rather
  // than called blindly.
  auto* Iterator = dynamic_cast<IReportItemIterator*>(Value.Get());
  if (Iterator == nullptr) RaiseAcquireError(this, SIterator);
  // Iterate calls IterateInformation or IterateLabelValue on this item once for each line of the
  // target.
  Iterator->Iterate(this);
}

void TReporterIterateTargetProcessItem::IterateInformation(const UnicodeString& Text, TMarkupKind MarkupKind,
                                                           bool& Continue) {
  // The variables are set before the body runs, so the body sees the current line.
  StoreString(FTextRC, Text);
  TResultCache& M = **FMarkupRC;
  ClearResultCache(M);
  // The variable is declared UInt32: it holds values of that type only.
  M.RecValue.VUInt32 = static_cast<uint32_t>(MarkupKind);
  M.RecValue.VType = bxUInt32;
  M.RecValueStatus = sOk;
  // Any end of the body other than ekNormal, such as a Break, tells the iterator to stop.
  if (FInformationPIL->ExecuteItems() != ekNormal) Continue = false;
}

void TReporterIterateTargetProcessItem::IterateLabelValue(const UnicodeString& LabelText,
                                                          const UnicodeString& Value, bool& Continue) {
  StoreString(FLabelRC, LabelText);
  StoreString(FValueRC, Value);
  // Same rule as for information lines: the pair is stored, then the body runs, and an abnormal
  // end stops the iteration.
  if (FLabelValuePIL->ExecuteItems() != ekNormal) Continue = false;
}

}  // namespace Vesk
