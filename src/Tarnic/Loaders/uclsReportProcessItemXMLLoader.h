// The loader of the report statements ("Reporter.Information", "Reporter.Error", "Reporter.LabelValue",
// "Reporter.DefaultTarget", "Reporter.GetIterator", "Reporter.IterateTarget" with its "Information"
// and "LabelValue" bodies) in the namespace of scripts followed by "-report".
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsReportProcessItems.h"

namespace Vesk {

class TReportProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TReportProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TReportProcessItemXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TReporterReportAttributes {
    PXmlAttribute Condition, Markup, Text, Target;
  };
  struct TReporterLabelValueAttributes {
    PXmlAttribute Condition, Target, _Label, Value;
  };

  void StartReporterInformation(TElementContext& Context);
  void StartReporterError(TElementContext& Context);
  void StartReporterLabelValue(TElementContext& Context);
  void StartReporterDefaultTarget(TElementContext& Context);
  void StartReporterGetIterator(TElementContext& Context);
  void StartReporterIterateTarget(TElementContext& Context);
  void EndReporterIterateTarget(TElementContext& Context);
  void StartInformation(TElementContext& Context);
  void StartLabelValue(TElementContext& Context);
  void EndChild(TElementContext& Context);
  // The two names of a child become read-only variables bound to the item's slots.
  void EnterChild(TElementContext& Context, PXmlAttribute First, PPResultCache FirstRC,
                  const char16_t* FirstType, PXmlAttribute Second, PPResultCache SecondRC,
                  const char16_t* SecondType, IProcessItemList* Body);

  TReporterReportAttributes FReporterErrorAttributes{};
  TReporterReportAttributes FReporterInformationAttributes{};
  TReporterLabelValueAttributes FReporterLabelValueAttributes{};
  struct {
    PXmlAttribute Condition, Identifier;
  } FReporterDefaultTargetAttributes{};
  struct {
    PXmlAttribute Condition, Target, Iterator;
  } FReporterGetIteratorAttributes{};
  struct {
    PXmlAttribute Condition, Iterator;
  } FReporterIterateTargetAttributes{};
  struct {
    PXmlAttribute Text, Markup;
  } FInformationAttributes{};
  struct {
    PXmlAttribute _Label, Value;
  } FLabelValueAttributes{};
  // The "Reporter.IterateTarget" whose children are being loaded; null outside one.
  TReporterIterateTargetProcessItem* FReporterIterateTargetProcessItem = nullptr;
  // The slots of that item, for its children.
  struct TIterateSlots {
    PPResultCache Text, Markup, Label, Value;
  } FIterateSlots{};
};

}  // namespace Vesk
