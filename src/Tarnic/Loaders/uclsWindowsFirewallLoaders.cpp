/*
 * Registers the three firewall elements with the XML state handler and, as each element starts,
 * turns its attributes into process items added to the current target. Rule.Create and
 * Rules.GetByName are empty elements handled wholly by a start event. Rules.Iterate has a body:
 * its start handler opens a private scope holding the rule variable and makes the loop's inner
 * list the target, and its end handler closes both scopes in reverse order. The attribute handles
 * stored in InitializeStates are the keys the start handlers read values by.
 */
#include "Tarnic/Loaders/uclsWindowsFirewallLoaders.h"

#include "Tarnic/Loaders/uclsLoaderElements.h"

namespace Vesk {

using namespace LoaderElements;

namespace {
constexpr const char16_t* NsWindowsFirewall = u"urn:morvane:script-windowsfirewall";
}  // namespace

void TWindowsFirewallXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TWindowsFirewallXMLLoader;
  auto [Empty, Body] = ModuleStatements(H, Sub, this, NsWindowsFirewall);
  using std::pair;
  {
    TXmlAttributeList List;
    H.InitAttributeList(List);
    FRuleCreateAttributes.Condition = H.AddAttribute(List, UnicodeString(u"Condition"), UnicodeString());
    for (std::size_t I = 0; I < std::size(cRuleCreateProperties); ++I)
      FRuleCreateAttributes.Properties[I] =
          H.AddAttribute(List, UnicodeString(cRuleCreateProperties[I].Attribute), UnicodeString());
    H.FinalizeAttributeList(List);
    Empty(u"Rule.Create", List, Event<&L::StartRuleCreate>);
  }
  {
    auto& A = FRulesGetByNameAttributes;
    Empty(u"Rules.GetByName",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Name", &A.Name},
                     pair{u"ReturnValue", &A.ReturnValue}, pair{u"Rule", &A.Rule}),
          Event<&L::StartRulesGetByName>);
  }
  {
    auto& A = FRulesIterateAttributes;
    Body(u"Rules.Iterate", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Rule", &A.Rule}),
         Event<&L::StartRulesIterate>, Event<&L::EndRulesIterate>);
  }
}

void TWindowsFirewallXMLLoader::StartRuleCreate(TElementContext& C) {
  TCreateFireWallRuleParameters Parameters;
  // Every property is optional; the member pointer Provider picks the field of Parameters that
  // receives the expression, typed as the table entry says.
  for (std::size_t I = 0; I < std::size(cRuleCreateProperties); ++I) {
    const TRuleCreateProperty& Property = cRuleCreateProperties[I];
    Parameters.*Property.Provider = GetValueProviderFromAttribute(C, FRuleCreateAttributes.Properties[I],
                                                                  Property.ExpressionType, OptionalAttribute);
  }
  AddProcessItem(C, FRuleCreateAttributes.Condition, New<TCreateFirewallRuleProcessItem>(Parameters).Get());
}

void TWindowsFirewallXMLLoader::StartRulesGetByName(TElementContext& C) {
  const auto& A = FRulesGetByNameAttributes;
  // Name is required and read as a string; ReturnValue and Rule are optional locals.
  auto Name = GetValueProviderFromAttribute(C, A.Name, bxUnicodeString, RequiredAttribute);
  PPResultCache ReturnValue = GetLocalFromAttribute(C, A.ReturnValue, OptionalAttribute);
  PPResultCache Rule = GetLocalFromAttribute(C, A.Rule, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TRulesGetByNameProcessItem>(std::move(Name), ReturnValue, Rule).Get());
}

void TWindowsFirewallXMLLoader::StartRulesIterate(TElementContext& C) {
  const auto& A = FRulesIterateAttributes;
  UnicodeString Name;
  C.AttributeValue(A.Rule, Name, RequiredAttribute);
  // The private identifier and temporaries registers make the rule variable visible only inside
  // the loop, and its slot is given back when EndRulesIterate leaves this scope.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  PPResultCache Rule = FProcessBlockControl->AddTempVariable(
      Name,
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetINetFwRule(&cINetFwRuleTypeInfo));
  auto Item = New<TIterateRulesProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Rule);
  AddProcessItem(C, A.Condition, Item.Get());
  // Entered after the private scope, so body items land in the loop's inner list; EndRulesIterate
  // must leave the two scopes in reverse order.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TWindowsFirewallXMLLoader::EndRulesIterate(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

}  // namespace Vesk
