// One getter row and one setter row per rule property. Booleans cross as COM booleans (any non-zero
// value reads as True, True is written as -1); "Interfaces" crosses as a variant both ways.
#include "CodeUnits/uclsFireWallWrappers.h"

#include <type_traits>

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "TypeLibs/utlbNetFw.h"
#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/ProcessItems/uclsWindowsFirewallProcessItems.h"

namespace Vesk {

namespace FireWallWrappers {

using Bindings::In;
using Bindings::Self;
using CodeEval::EInvalidParameterValue;
using CodeEval::SInvalidParameterValue;
using TRule = TComPtr<INetFwRule>;

// Passed to the name reader, so its errors name this unit.
constexpr const char16_t* cFireWallUnitName = u"uclsFireWallWrappers";

// Get is the rule's property-reading member. T, its return type, picks a branch at compile time,
// so each instantiation holds only one of the three bodies.
template <auto Get>
auto GetProperty(TRule Rule) {
  using T = decltype((Rule.Get()->*Get)());
  if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
    // COM booleans: VARIANT_TRUE (-1) or any other non-zero value gives true, and only 0 gives
    // false.
    return (Rule.Get()->*Get)() != 0;
  } else if constexpr (std::is_same_v<T, Variant>) {
    TBoxedValue Box;
    // Interfaces is the only Variant property. It is converted to a boxed value, so the script
    // receives it as a variant.
    VariantToBoxedValue((Rule.Get()->*Get)(), Box, true);
    return Box;
  } else {
    // Strings, integers and the direction and action enumerations come back unchanged, and the row
    // boxes them by type.
    return (Rule.Get()->*Get)();
  }
}

// Only the specialization for a one-argument void member is defined, so a setter of any other
// shape fails to compile here.
template <class P>
struct TPutArgument;
template <class C, class A>
struct TPutArgument<void (C::*)(A)> {
  using Raw = std::remove_cvref_t<A>;
  using Type = std::conditional_t<std::is_same_v<Raw, VARIANT_BOOL>, bool, Raw>;
};

template <auto Put>
void SetProperty(TRule Rule, typename TPutArgument<decltype(Put)>::Type Value) {
  using Raw = typename TPutArgument<decltype(Put)>::Raw;
  // True is written as VARIANT_TRUE (-1), never as 1, and false as VARIANT_FALSE (0).
  if constexpr (std::is_same_v<Raw, VARIANT_BOOL>) (Rule.Get()->*Put)(Value ? VARIANT_TRUE : VARIANT_FALSE);
  else (Rule.Get()->*Put)(Value);
}

// A box without a variant form (an object, a class, a script array, a quantity, ...) is refused.
void SetInterfaces(TRule Rule, const TBoxedValue& Value) {
  OleVariant V;
  // The error carries the row name, position 2 (after Self), the parameter name and the expected
  // type, so the script message points at Value.
  if (BoxedValueToOleVariant(Value, V) != sOk)
    throw EInvalidParameterValue(SInvalidParameterValue,
                                 {UnicodeString(u"INetFwRuleSetInterfacesProcedure"), int64_t{2},
                                  UnicodeString(u"Value"), UnicodeString(u"OleVariant")});
  Rule->put_Interfaces(V);
}

// Every getter row takes only the rule itself as Self.
constexpr TParameterInfo cGetParams[] = {Self(bxInterface, u"INetFwRule"_us)};
constexpr TParameterInfo cSetStringParams[] = {Self(bxInterface, u"INetFwRule"_us),
                                                     In(u"Value"_us, bxUnicodeString, u"WideString"_us)};
constexpr TParameterInfo cSetIntegerParams[] = {Self(bxInterface, u"INetFwRule"_us),
                                                      In(u"Value"_us, bxInt32, u"Integer"_us)};
// Direction and Action show their enumeration type names to the script but travel as unsigned
// 32-bit boxes.
constexpr TParameterInfo cSetDirectionParams[] = {
    Self(bxInterface, u"INetFwRule"_us), In(u"Value"_us, bxUInt32, u"NET_FW_RULE_DIRECTION_"_us)};
constexpr TParameterInfo cSetActionParams[] = {Self(bxInterface, u"INetFwRule"_us),
                                                     In(u"Value"_us, bxUInt32, u"NET_FW_ACTION_"_us)};
constexpr TParameterInfo cSetVariantParams[] = {Self(bxInterface, u"INetFwRule"_us),
                                                      In(u"Value"_us, bxVariant, u"OleVariant"_us)};
// The script passes a Boolean box, and SetProperty turns it into a COM boolean.
constexpr TParameterInfo cSetWordBoolParams[] = {Self(bxInterface, u"INetFwRule"_us),
                                                       In(u"Value"_us, bxBoolean, u"WordBool"_us)};

using I = INetFwRule;
// The first argument names the row itself. The script member names come from cFireWallNames when
// registering.
constinit const auto cGetName =
    MakeWrapperRow(u"INetFwRuleGetNameFunction"_us, cGetParams, &GetProperty<&I::Name>);
constinit const auto cSetName =
    MakeWrapperRow(u"INetFwRuleSetNameProcedure"_us, cSetStringParams, &SetProperty<&I::put_Name>);
constinit const auto cGetDescription =
    MakeWrapperRow(u"INetFwRuleGetDescriptionFunction"_us, cGetParams, &GetProperty<&I::Description>);
constinit const auto cSetDescription = MakeWrapperRow(u"INetFwRuleSetDescriptionProcedure"_us,
                                                      cSetStringParams, &SetProperty<&I::put_Description>);
constinit const auto cGetApplicationName =
    MakeWrapperRow(u"INetFwRuleGetApplicationNameFunction"_us, cGetParams, &GetProperty<&I::ApplicationName>);
constinit const auto cSetApplicationName = MakeWrapperRow(
    u"INetFwRuleSetApplicationNameProcedure"_us, cSetStringParams, &SetProperty<&I::put_ApplicationName>);
// The lowercase spelling matches the interface member serviceName, and the name record uses it
// too, so scripts see "serviceName".
constinit const auto cGetserviceName =
    MakeWrapperRow(u"INetFwRuleGetserviceNameFunction"_us, cGetParams, &GetProperty<&I::serviceName>);
constinit const auto cSetserviceName = MakeWrapperRow(u"INetFwRuleSetserviceNameProcedure"_us,
                                                      cSetStringParams, &SetProperty<&I::put_serviceName>);
constinit const auto cGetProtocol =
    MakeWrapperRow(u"INetFwRuleGetProtocolFunction"_us, cGetParams, &GetProperty<&I::Protocol>);
// Protocol and Profiles setters take plain Integer values.
constinit const auto cSetProtocol =
    MakeWrapperRow(u"INetFwRuleSetProtocolProcedure"_us, cSetIntegerParams, &SetProperty<&I::put_Protocol>);
constinit const auto cGetLocalPorts =
    MakeWrapperRow(u"INetFwRuleGetLocalPortsFunction"_us, cGetParams, &GetProperty<&I::LocalPorts>);
constinit const auto cSetLocalPorts = MakeWrapperRow(u"INetFwRuleSetLocalPortsProcedure"_us, cSetStringParams,
                                                     &SetProperty<&I::put_LocalPorts>);
constinit const auto cGetRemotePorts =
    MakeWrapperRow(u"INetFwRuleGetRemotePortsFunction"_us, cGetParams, &GetProperty<&I::RemotePorts>);
constinit const auto cSetRemotePorts = MakeWrapperRow(u"INetFwRuleSetRemotePortsProcedure"_us,
                                                      cSetStringParams, &SetProperty<&I::put_RemotePorts>);
constinit const auto cGetLocalAddresses =
    MakeWrapperRow(u"INetFwRuleGetLocalAddressesFunction"_us, cGetParams, &GetProperty<&I::LocalAddresses>);
constinit const auto cSetLocalAddresses = MakeWrapperRow(
    u"INetFwRuleSetLocalAddressesProcedure"_us, cSetStringParams, &SetProperty<&I::put_LocalAddresses>);
constinit const auto cGetRemoteAddresses =
    MakeWrapperRow(u"INetFwRuleGetRemoteAddressesFunction"_us, cGetParams, &GetProperty<&I::RemoteAddresses>);
constinit const auto cSetRemoteAddresses = MakeWrapperRow(
    u"INetFwRuleSetRemoteAddressesProcedure"_us, cSetStringParams, &SetProperty<&I::put_RemoteAddresses>);
constinit const auto cGetIcmpTypesAndCodes = MakeWrapperRow(u"INetFwRuleGetIcmpTypesAndCodesFunction"_us,
                                                            cGetParams, &GetProperty<&I::IcmpTypesAndCodes>);
constinit const auto cSetIcmpTypesAndCodes = MakeWrapperRow(
    u"INetFwRuleSetIcmpTypesAndCodesProcedure"_us, cSetStringParams, &SetProperty<&I::put_IcmpTypesAndCodes>);
constinit const auto cGetDirection =
    MakeWrapperRow(u"INetFwRuleGetDirectionFunction"_us, cGetParams, &GetProperty<&I::Direction>);
constinit const auto cSetDirection = MakeWrapperRow(u"INetFwRuleSetDirectionProcedure"_us,
                                                    cSetDirectionParams, &SetProperty<&I::put_Direction>);
constinit const auto cGetInterfaces =
    MakeWrapperRow(u"INetFwRuleGetInterfacesFunction"_us, cGetParams, &GetProperty<&I::Interfaces>);
// Interfaces uses the hand-written setter instead of SetProperty, because the variant conversion
// can fail and must raise an error.
constinit const auto cSetInterfaces =
    MakeWrapperRow(u"INetFwRuleSetInterfacesProcedure"_us, cSetVariantParams, &SetInterfaces);
constinit const auto cGetInterfaceTypes =
    MakeWrapperRow(u"INetFwRuleGetInterfaceTypesFunction"_us, cGetParams, &GetProperty<&I::InterfaceTypes>);
constinit const auto cSetInterfaceTypes = MakeWrapperRow(
    u"INetFwRuleSetInterfaceTypesProcedure"_us, cSetStringParams, &SetProperty<&I::put_InterfaceTypes>);
constinit const auto cGetEnabled =
    MakeWrapperRow(u"INetFwRuleGetEnabledFunction"_us, cGetParams, &GetProperty<&I::Enabled>);
constinit const auto cSetEnabled =
    MakeWrapperRow(u"INetFwRuleSetEnabledProcedure"_us, cSetWordBoolParams, &SetProperty<&I::put_Enabled>);
constinit const auto cGetGrouping =
    MakeWrapperRow(u"INetFwRuleGetGroupingFunction"_us, cGetParams, &GetProperty<&I::Grouping>);
constinit const auto cSetGrouping =
    MakeWrapperRow(u"INetFwRuleSetGroupingProcedure"_us, cSetStringParams, &SetProperty<&I::put_Grouping>);
constinit const auto cGetProfiles =
    MakeWrapperRow(u"INetFwRuleGetProfilesFunction"_us, cGetParams, &GetProperty<&I::Profiles>);
constinit const auto cSetProfiles =
    MakeWrapperRow(u"INetFwRuleSetProfilesProcedure"_us, cSetIntegerParams, &SetProperty<&I::put_Profiles>);
constinit const auto cGetEdgeTraversal =
    MakeWrapperRow(u"INetFwRuleGetEdgeTraversalFunction"_us, cGetParams, &GetProperty<&I::EdgeTraversal>);
constinit const auto cSetEdgeTraversal = MakeWrapperRow(
    u"INetFwRuleSetEdgeTraversalProcedure"_us, cSetWordBoolParams, &SetProperty<&I::put_EdgeTraversal>);
constinit const auto cGetAction =
    MakeWrapperRow(u"INetFwRuleGetActionFunction"_us, cGetParams, &GetProperty<&I::Action>);
constinit const auto cSetAction =
    MakeWrapperRow(u"INetFwRuleSetActionProcedure"_us, cSetActionParams, &SetProperty<&I::put_Action>);

// One script property: the getter and setter rows that AddInterfaceProperty joins under a single
// name.
struct TRuleProperty {
  const TFunctionClass* Getter;
  const TFunctionClass* Setter;
};

// In the interface's order, which is also the order of registration and of the names below.
constinit const TRuleProperty cProperties[] = {
    {&cGetName.Class, &cSetName.Class},
    {&cGetDescription.Class, &cSetDescription.Class},
    {&cGetApplicationName.Class, &cSetApplicationName.Class},
    {&cGetserviceName.Class, &cSetserviceName.Class},
    {&cGetProtocol.Class, &cSetProtocol.Class},
    {&cGetLocalPorts.Class, &cSetLocalPorts.Class},
    {&cGetRemotePorts.Class, &cSetRemotePorts.Class},
    {&cGetLocalAddresses.Class, &cSetLocalAddresses.Class},
    {&cGetRemoteAddresses.Class, &cSetRemoteAddresses.Class},
    {&cGetIcmpTypesAndCodes.Class, &cSetIcmpTypesAndCodes.Class},
    {&cGetDirection.Class, &cSetDirection.Class},
    {&cGetInterfaces.Class, &cSetInterfaces.Class},
    {&cGetInterfaceTypes.Class, &cSetInterfaceTypes.Class},
    {&cGetEnabled.Class, &cSetEnabled.Class},
    {&cGetGrouping.Class, &cSetGrouping.Class},
    {&cGetProfiles.Class, &cSetProfiles.Class},
    {&cGetEdgeTraversal.Class, &cSetEdgeTraversal.Class},
    {&cGetAction.Class, &cSetAction.Class},
};

// Entry k names property k of cProperties, because the loop below takes one name per property in
// array order.
constinit const UnicodeString cFireWallNames[] = {u"Name"_us,
                                                  u"Description"_us,
                                                  u"ApplicationName"_us,
                                                  u"serviceName"_us,
                                                  u"Protocol"_us,
                                                  u"LocalPorts"_us,
                                                  u"RemotePorts"_us,
                                                  u"LocalAddresses"_us,
                                                  u"RemoteAddresses"_us,
                                                  u"IcmpTypesAndCodes"_us,
                                                  u"Direction"_us,
                                                  u"Interfaces"_us,
                                                  u"InterfaceTypes"_us,
                                                  u"Enabled"_us,
                                                  u"Grouping"_us,
                                                  u"Profiles"_us,
                                                  u"EdgeTraversal"_us,
                                                  u"Action"_us};
// This only compares the counts, 18 against 18; keeping the two arrays in the same order is left
// to the source.
static_assert(std::size(cFireWallNames) == std::size(cProperties));

}  // namespace FireWallWrappers

using namespace FireWallWrappers;

// Info is pointed at the static array, so the record stays valid for as long as the program runs.
void InitFireWallRegNames(TRegInfo& Info) { Info.RecNames = cFireWallNames; }

void RegisterFireWallWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR,
                              const TRegInfo& Info) {
  // The script type for INetFwRule is fetched once, and every property is registered against it.
  const auto Rule = STR.GetINetFwRule(&cINetFwRuleTypeInfo);
  TRegNameReader Reader(Info, cFireWallUnitName);
  // Each of the 18 iterations reads exactly one name, so names and properties pair up only while
  // both arrays keep the same order.
  for (const TRuleProperty& P : cProperties) R.AddInterfaceProperty(Reader.Next(), Rule, P.Getter, P.Setter);
}

}  // namespace Vesk
