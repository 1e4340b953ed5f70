// The loader of the firewall module, in the namespace of scripts followed by "-windowsfirewall":
// "Rule.Create" with one optional expression per rule property, "Rules.GetByName" and the loop
// "Rules.Iterate", whose rule variable is visible only inside it.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsWindowsFirewallProcessItems.h"

namespace Vesk {

class TWindowsFirewallXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TWindowsFirewallXMLLoader, TAbstractProcessItemXMLLoader)
  TWindowsFirewallXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TRuleCreateAttributes {
    PXmlAttribute Condition;
    PXmlAttribute Properties[25];  // in the order of cRuleCreateProperties
  };
  struct TRulesIterateAttributes {
    PXmlAttribute Condition, Rule;
  };
  struct TRulesGetByNameAttributes {
    PXmlAttribute Condition, Name, ReturnValue, Rule;
  };

  void StartRuleCreate(TElementContext& Context);
  void StartRulesGetByName(TElementContext& Context);
  void StartRulesIterate(TElementContext& Context);
  void EndRulesIterate(TElementContext& Context);

  TRuleCreateAttributes FRuleCreateAttributes{};
  TRulesIterateAttributes FRulesIterateAttributes{};
  TRulesGetByNameAttributes FRulesGetByNameAttributes{};
};

}  // namespace Vesk
