// The loader of the status statements ("ShowStatus.Information", "Status.Block", "Status") in the
// namespace of scripts followed by "-showstatus".
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsShowStatusProcessItems.h"

namespace Vesk {

// Loads the status elements; each Start method reads the attribute handles that InitializeStates
// stored in the fields below.
class TShowStatusProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TShowStatusProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TShowStatusProcessItemXMLLoader(TComPtr<IShowStatus> AIShowStatus)
      : FShowStatus(std::move(AIShowStatus)) {}
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void StartShowStatusInformation(TElementContext& Context);
  void StartStatusBlock(TElementContext& Context);
  void EndStatusBlock(TElementContext& Context);
  void StartStatus(TElementContext& Context);

  // Value-initialized until InitializeStates stores the declared attribute handles.
  struct {
    PXmlAttribute Condition, Text;
  } FShowStatusInformationAttributes{};
  struct {
    PXmlAttribute Text, LeaveText, Condition;
  } FStatusBlockAttributes{};
  struct {
    PXmlAttribute Text, Depth, Condition;
  } FStatusAttributes{};
  // The status display passed to every item this loader builds.
  TComPtr<IShowStatus> FShowStatus;
};

}  // namespace Vesk
