/*
 * Carries out three firewall script statements through the platform's firewall COM classes. Rule
 * creation builds a rule object and walks a fixed property table. For each property whose provider
 * is set, it converts the script value to the setter's parameter type and puts it on the rule,
 * then adds the rule to the policy's rule collection. The lookup statement asks the policy's rules
 * for one rule by name and writes the call's HRESULT and the rule into optional result caches. The
 * iteration statement enumerates the collection, storing each rule in the loop variable and
 * running the inner items after it.
 */
#include "Tarnic/ProcessItems/uclsWindowsFirewallProcessItems.h"

#include <type_traits>

#include "TypeLibs/utlbNetFw.h"
#include "Platform/Core/ComObj.h"
#include "Tarnic/uclsRunBudget.h"
#include "Utils/uclsFirewall.h"

namespace Vesk {

// Describes the rule interface to the type catalogue under its IID, as a kind of the base
// interface type.
const TInterfaceTypeInfo cINetFwRuleTypeInfo{u"INetFwRule", INetFwRule::IID, &IInterfaceTypeInfo};

void RegisterFirewallTypes(TStructuredTypeIdentifierRegistration& STR) {
  STR.GetINetFwRule(&cINetFwRuleTypeInfo);
}

namespace {

// Declared but never defined, because it is only used inside decltype to pull the parameter type
// out of a member setter pointer; a setter taking VARIANT_BOOL, for example, selects the boolean
// branch below.
template <class C, class A>
A ArgumentOf(void (C::*)(A));

// Reads VP as the type the setter Put takes and sets the rule's property with it. Booleans pass as COM
// booleans (-1 for true); a variant property takes any value that has a variant form.
template <auto Put>
void SetVia(const TObject* Item, INetFwRule3& Rule, IValueProvider& VP, const char16_t* Attribute) {
  using A = std::remove_cvref_t<decltype(ArgumentOf(Put))>;
  if constexpr (std::is_same_v<A, VARIANT_BOOL>) {
    bool V = false;
    AcquireValue(Item, Attribute, VP, V);
    (Rule.*Put)(V ? VARIANT_TRUE : VARIANT_FALSE);
  } else if constexpr (std::is_same_v<A, Variant>) {
    TBoxedValue Box;
    const TProviderResult Got = VP.GetValue(Box);
    Variant V;
    // Conversion is tried only when the provider gave a value; otherwise the provider's own status
    // is the one reported.
    const TProviderResult Converted = Got == sOk ? BoxedValueToVariant(Box, V, true) : Got;
    // The box is cleared whenever it holds a value, also when the conversion failed, so it is
    // released before any error is raised.
    if (HasValue(Got)) ClearBoxedValue(Box);
    if (Converted != sOk) RaiseAcquireError(Item, Attribute, VP, bxVariant, Converted);
    (Rule.*Put)(V);
  } else {
    A V{};
    AcquireValue(Item, Attribute, VP, V);
    (Rule.*Put)(V);
  }
}

using P = TCreateFireWallRuleParameters;
using I = INetFwRule3;

}  // namespace

// InternalExecute applies the properties in the order of these entries. ExpressionType is the type
// each attribute's expression is compiled as, and the count must match the header's declaration.
const TRuleCreateProperty cRuleCreateProperties[25] = {
    {u"LocalAppPackageId", bxUnicodeString, &P::RecLocalAppPackageIdVP, &SetVia<&I::put_LocalAppPackageId>},
    {u"LocalUserOwner", bxUnicodeString, &P::RecLocalUserOwnerVP, &SetVia<&I::put_LocalUserOwner>},
    {u"LocalUserAuthorizedList", bxUnicodeString, &P::RecLocalUserAuthorizedListVP,
     &SetVia<&I::put_LocalUserAuthorizedList>},
    {u"RemoteUserAuthorizedList", bxUnicodeString, &P::RecRemoteUserAuthorizedListVP,
     &SetVia<&I::put_RemoteUserAuthorizedList>},
    {u"RemoteMachineAuthorizedList", bxUnicodeString, &P::RecRemoteMachineAuthorizedListVP,
     &SetVia<&I::put_RemoteMachineAuthorizedList>},
    {u"SecureFlags", bxInt32, &P::RecSecureFlagsVP, &SetVia<&I::put_SecureFlags>},
    {u"EdgeTraversalOptions", bxInt32, &P::RecEdgeTraversalOptionsVP, &SetVia<&I::put_EdgeTraversalOptions>},
    {u"Name", bxUnicodeString, &P::RecNameVP, &SetVia<&I::put_Name>},
    {u"Description", bxUnicodeString, &P::RecDescriptionVP, &SetVia<&I::put_Description>},
    {u"ApplicationName", bxUnicodeString, &P::RecApplicationNameVP, &SetVia<&I::put_ApplicationName>},
    {u"serviceName", bxUnicodeString, &P::RecServiceNameVP, &SetVia<&I::put_serviceName>},
    {u"Protocol", bxInt32, &P::RecProtocolVP, &SetVia<&I::put_Protocol>},
    {u"LocalPorts", bxUnicodeString, &P::RecLocalPortsVP, &SetVia<&I::put_LocalPorts>},
    {u"RemotePorts", bxUnicodeString, &P::RecRemotePortsVP, &SetVia<&I::put_RemotePorts>},
    {u"LocalAddresses", bxUnicodeString, &P::RecLocalAddressesVP, &SetVia<&I::put_LocalAddresses>},
    {u"RemoteAddresses", bxUnicodeString, &P::RecRemoteAddressesVP, &SetVia<&I::put_RemoteAddresses>},
    {u"IcmpTypesAndCodes", bxUnicodeString, &P::RecIcmpTypesAndCodesVP, &SetVia<&I::put_IcmpTypesAndCodes>},
    // Direction and Action are compiled as UInt64 and read as Cardinal: a number past 32 bits is refused.
    {u"Direction", bxUInt64, &P::RecDirectionVP, &SetVia<&I::put_Direction>},
    {u"Interfaces", bxVariant, &P::RecInterfacesVP, &SetVia<&I::put_Interfaces>},
    {u"InterfaceTypes", bxUnicodeString, &P::RecInterfaceTypesVP, &SetVia<&I::put_InterfaceTypes>},
    {u"Enabled", bxBoolean, &P::RecEnabledVP, &SetVia<&I::put_Enabled>},
    {u"Grouping", bxUnicodeString, &P::RecGroupingVP, &SetVia<&I::put_Grouping>},
    {u"Profiles", bxInt32, &P::RecProfilesVP, &SetVia<&I::put_Profiles>},
    {u"EdgeTraversal", bxBoolean, &P::RecEdgeTraversalVP, &SetVia<&I::put_EdgeTraversal>},
    {u"Action", bxUInt64, &P::RecActionVP, &SetVia<&I::put_Action>},
};

namespace {

template <class T>
TComPtr<T> CreateFirewallObject(const TGUID& ClassID) {
  RegisterFirewallClasses();
  auto Object = Supports<T>(CreateComObject(ClassID));
  // An object that lacks the requested interface ends the statement with an interface cast error.
  if (!Object) throw EIntfCastError(SIntfCastError);
  return Object;
}

TComPtr<INetFwRules> PolicyRules() {
  return CreateFirewallObject<INetFwPolicy2>(NetFw::CLASS_NetFwPolicy2)->Rules();
}

void StoreRule(PPResultCache Variable, INetFwRule* Rule) noexcept {
  TResultCache& C = **Variable;
  // Cleared first, so whatever the cache held before is released; a null Rule leaves an empty
  // interface with status sOk.
  ClearResultCache(C);
  C.RecValue.SetInterface(Rule);
  C.RecValueStatus = sOk;
}

}  // namespace

void TCreateFirewallRuleProcessItem::InternalExecute() {
  TComPtr<INetFwRule3> Rule = CreateFirewallObject<INetFwRule3>(NetFw::CLASS_NetFwRule);
  // Both firewall objects are obtained before any property expression is evaluated.
  TComPtr<INetFwRules> Rules = PolicyRules();
  for (const TRuleCreateProperty& Property : cRuleCreateProperties)
    if (IValueProvider* VP = (FCreateFireWallRuleParameters.*Property.Provider).Get())
      Property.Set(this, *Rule, *VP, Property.Attribute);
  // Reached only after every provided property was set; if any setter raises, the rule is never
  // added.
  Rules->Add(Rule.Get());
}

TRulesGetByNameProcessItem::TRulesGetByNameProcessItem(TComPtr<IValueProvider> NameVP,
                                                       PPResultCache ReturnValueVCR, PPResultCache RuleVCR)
    : FReturnValueVCR(ReturnValueVCR), FRuleVCR(RuleVCR), FNameVP(std::move(NameVP)) {}

TRulesGetByNameProcessItem::~TRulesGetByNameProcessItem() = default;

void TRulesGetByNameProcessItem::InternalExecute() {
  UnicodeString Name;
  AcquireValue(this, u"Name", *FNameVP, Name);
  // The collection is fetched on the item's first run and reused on later runs.
  if (!FRules) FRules = PolicyRules();
  TComPtr<INetFwRule> Rule;
  // The HRESULT is not checked here: a failed lookup shows up only in the return value, and Rule
  // is stored as Item left it.
  const HRESULT Hr = FRules->Item(Name, Rule);
  if (FReturnValueVCR) {
    TResultCache& C = **FReturnValueVCR;
    ClearResultCache(C);
    C.RecValue.VInt32 = Hr;
    C.RecValue.VType = bxInt32;
    C.RecValueStatus = sOk;
  }
  if (FRuleVCR) StoreRule(FRuleVCR, Rule.Get());
}

void TIterateRulesProcessItem::InternalExecute() {
  TComPtr<IEnumVARIANT> Enum = Supports<IEnumVARIANT>(PolicyRules()->_NewEnum());
  if (!Enum) throw EIntfCastError(SIntfCastError);
  // The loop variable starts empty. TClearOnExit empties it again however the loop ends: by break,
  // by running out of rules, or by exception.
  StoreRule(FRuleVR, nullptr);
  struct TClearOnExit {
    PPResultCache Variable;
    ~TClearOnExit() { ClearResultCache(**Variable); }
  } Clear{FRuleVR};
  Variant Element;
  uint32_t Fetched = 0;
  // One element per Next call; any result other than S_OK, including S_FALSE at the end, stops the
  // walk.
  while (Enum->Next(1, &Element, Fetched) == S_OK) {
    auto Rule = Supports<INetFwRule>(Element.AsInterface());
    if (!Rule) throw EIntfCastError(SIntfCastError);
    StoreRule(FRuleVR, Rule.Get());
    ChargeRunStep();
    const TExecuteKind Kind = FInnerProcessItems->ExecuteItems();
    // ekBreakContinue keeps the loop going; any other kind except ekNormal leaves it.
    if (Kind != ekNormal && Kind != ekBreakContinue) break;
  }
}

}  // namespace Vesk
