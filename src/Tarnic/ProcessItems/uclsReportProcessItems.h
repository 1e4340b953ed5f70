// The report statements: information lines, errors and label/value pairs into a report target, the
// change of the default target, and reading back what one target holds through an iterator.
//
// Target names are resolved to indexes at load time; -1 writes to whatever target is the default when
// the statement runs. Everything runs on the worker thread; the reporter never makes it wait.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uintReporter.h"

namespace Vesk {

class TBaseReporterProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseReporterProcessItem, TBaseConditionalProcessItem)
  explicit TBaseReporterProcessItem(TComPtr<IMultiTargetReporter> AReporter) noexcept
      : FReporter(std::move(AReporter)) {}

 protected:
  TComPtr<IMultiTargetReporter> FReporter;
};

// "Reporter.Information" and "Reporter.Error".
class TReporterProcessItem : public TBaseReporterProcessItem {
  VESK_CLASS(TReporterProcessItem, TBaseReporterProcessItem)
  TReporterProcessItem(TComPtr<IMultiTargetReporter> AReporter, int32_t TargetIndex, TMarkupKind MarkupKind,
                       TComPtr<IValueProvider> AReportValueProvider) noexcept
      : TBaseReporterProcessItem(std::move(AReporter)),
        FMarkupKind(MarkupKind),
        FReportValueProvider(std::move(AReportValueProvider)),
        FTargetIndex(TargetIndex) {}

 protected:
  void InternalExecute() override;

 private:
  TMarkupKind FMarkupKind;
  TComPtr<IValueProvider> FReportValueProvider;
  int32_t FTargetIndex;
};

class TLabelValueProcessItem : public TBaseReporterProcessItem {
  VESK_CLASS(TLabelValueProcessItem, TBaseReporterProcessItem)
  TLabelValueProcessItem(TComPtr<IMultiTargetReporter> AReporter, int32_t TargetIndex,
                         TComPtr<IValueProvider> LabelVP, TComPtr<IValueProvider> ValueVP) noexcept
      : TBaseReporterProcessItem(std::move(AReporter)),
        FLabelVP(std::move(LabelVP)),
        FValueVP(std::move(ValueVP)),
        FTargetIndex(TargetIndex) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FLabelVP;
  TComPtr<IValueProvider> FValueVP;
  int32_t FTargetIndex;
};

class TReporterDefaultTargetProcessItem : public TBaseReporterProcessItem {
  VESK_CLASS(TReporterDefaultTargetProcessItem, TBaseReporterProcessItem)
  TReporterDefaultTargetProcessItem(TComPtr<IMultiTargetReporter> AReporter, int32_t TargetIndex) noexcept
      : TBaseReporterProcessItem(std::move(AReporter)), FTargetIndex(TargetIndex) {}

 protected:
  void InternalExecute() override { FReporter->SetDefaultTargetIndex(FTargetIndex); }

 private:
  int32_t FTargetIndex;
};

class TReporterGetIteratorProcessItem : public TBaseReporterProcessItem {
  VESK_CLASS(TReporterGetIteratorProcessItem, TBaseReporterProcessItem)
  TReporterGetIteratorProcessItem(TComPtr<IMultiTargetReporter> AReporter, int32_t TargetIndex,
                                  PPResultCache IteratorRC) noexcept
      : TBaseReporterProcessItem(std::move(AReporter)), FIteratorRC(IteratorRC), FTargetIndex(TargetIndex) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FIteratorRC;
  int32_t FTargetIndex;
};

// Runs its "Information" body for every information line of the iterated target and its
// "LabelValue" body for every label/value pair, in report order. The bodies run on the flow control
// of the enclosing block, so a Break ends the iteration after the current line and breaks the
// enclosing loop.
class TReporterIterateTargetProcessItem : public TBaseConditionalProcessItem, public IIterateReporter {
  VESK_CLASS(TReporterIterateTargetProcessItem, TBaseConditionalProcessItem)
  // The four variables are temporaries of the block being loaded; the item does not own them.
  TReporterIterateTargetProcessItem(IProcessFlowControl* ProcessFlowControl,
                                    TComPtr<IValueProvider> IteratorVP, PPResultCache TextRC,
                                    PPResultCache MarkupRC, PPResultCache LabelRC, PPResultCache ValueRC);
  IProcessItemList* InformationProcessItems() const noexcept { return FInformationPIL.Get(); }
  IProcessItemList* LabelValueProcessItems() const noexcept { return FLabelValuePIL.Get(); }

  void IterateInformation(const UnicodeString& Text, TMarkupKind MarkupKind, bool& Continue) override;
  void IterateLabelValue(const UnicodeString& LabelText, const UnicodeString& Value, bool& Continue) override;

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FIteratorVP;
  PPResultCache FTextRC;
  PPResultCache FMarkupRC;
  POwnedProcessItemList FInformationPIL;
  POwnedProcessItemList FLabelValuePIL;
  PPResultCache FLabelRC;
  PPResultCache FValueRC;
};

}  // namespace Vesk
