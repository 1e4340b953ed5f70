// The firewall statements: Rule.Create adds a rule made from the element's property expressions to
// the firewall's rules, Rules.GetByName looks one up, Rules.Iterate walks them all. They reach the
// firewall through its rule and policy classes ("HNetCfg.FWRule", "HNetCfg.FwPolicy2"), which keep the
// rules in the installed firewall backend.
//
// A property expression of Rule.Create that gives no value, or one that cannot be converted, ends the
// statement with its acquire error before the rule is added: an empty text in its place would widen the
// rule (no ports or addresses means all of them).
#pragma once

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class INetFwRules;
class INetFwRule3;

// The script type of a rule, as the loop variable of Rules.Iterate and the bindings declare it.
extern const TInterfaceTypeInfo cINetFwRuleTypeInfo;
// Makes the type known to the catalogue, so that scripts may declare variables of it.
void RegisterFirewallTypes(TStructuredTypeIdentifierRegistration& STR);

// One provider per rule property, null when its attribute is absent, in the element's order.
struct TCreateFireWallRuleParameters {
  TComPtr<IValueProvider> RecLocalAppPackageIdVP, RecLocalUserOwnerVP, RecLocalUserAuthorizedListVP,
      RecRemoteUserAuthorizedListVP, RecRemoteMachineAuthorizedListVP, RecSecureFlagsVP,
      RecEdgeTraversalOptionsVP, RecNameVP, RecDescriptionVP, RecApplicationNameVP, RecServiceNameVP,
      RecProtocolVP, RecLocalPortsVP, RecRemotePortsVP, RecLocalAddressesVP, RecRemoteAddressesVP,
      RecIcmpTypesAndCodesVP, RecDirectionVP, RecInterfacesVP, RecInterfaceTypesVP, RecEnabledVP,
      RecGroupingVP, RecProfilesVP, RecEdgeTraversalVP, RecActionVP;
};

// Each property's attribute, the type its expression is compiled as, its provider and the setter that
// reads the provider into the rule (raising the acquire error when there is no value to set); in the
// element's order.
struct TRuleCreateProperty {
  const char16_t* Attribute;
  TBaseType ExpressionType;
  TComPtr<IValueProvider> TCreateFireWallRuleParameters::*Provider;
  void (*Set)(const TObject* Item, INetFwRule3& Rule, IValueProvider& VP, const char16_t* Attribute);
};
extern const TRuleCreateProperty cRuleCreateProperties[25];

class TCreateFirewallRuleProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TCreateFirewallRuleProcessItem, TBaseConditionalProcessItem)
  explicit TCreateFirewallRuleProcessItem(const TCreateFireWallRuleParameters& CreateFireWallRuleParameters)
      : FCreateFireWallRuleParameters(CreateFireWallRuleParameters) {}

 protected:
  void InternalExecute() override;

 private:
  TCreateFireWallRuleParameters FCreateFireWallRuleParameters;
};

class TRulesGetByNameProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TRulesGetByNameProcessItem, TBaseConditionalProcessItem)
  TRulesGetByNameProcessItem(TComPtr<IValueProvider> NameVP, PPResultCache ReturnValueVCR,
                             PPResultCache RuleVCR);
  ~TRulesGetByNameProcessItem() override;

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FReturnValueVCR, FRuleVCR;  // null when not asked for
  TComPtr<IValueProvider> FNameVP;
  TComPtr<INetFwRules> FRules;  // the policy's rules, from the first run on
};

class TIterateRulesProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TIterateRulesProcessItem, TConditionalBreakableBlockProcessItem)
  TIterateRulesProcessItem(IProcessFlowControl* ProcessFlowControl, PPResultCache RuleVR)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl), FRuleVR(RuleVR) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FRuleVR;
};

}  // namespace Vesk
