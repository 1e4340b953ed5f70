// The firewall type library: the rule, rule collection and policy interfaces, as this system declares
// them, and the class ids and programmatic ids of the rule and policy classes. Utils implements them
// over a firewall backend (RegisterFirewallClasses); nothing here knows how rules are kept.
//
// Members are called through the vtable only. Getters and setters raise EOleSysError with the
// HRESULT of a failure, like the other type libraries' members; the rule collection's Item answers its
// HRESULT instead, for the statements that report a missing rule without raising.
#pragma once

#include <cstdint>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Variants/Variants.h"

namespace Vesk {

namespace NetFw {
// The firewall's published numbers that the system's own defaults use.
inline constexpr uint32_t NET_FW_RULE_DIR_IN = 1;
inline constexpr uint32_t NET_FW_RULE_DIR_OUT = 2;
inline constexpr uint32_t NET_FW_ACTION_BLOCK = 0;
inline constexpr uint32_t NET_FW_ACTION_ALLOW = 1;
inline constexpr int32_t NET_FW_IP_PROTOCOL_TCP = 6;
inline constexpr int32_t NET_FW_IP_PROTOCOL_UDP = 17;
inline constexpr int32_t NET_FW_IP_PROTOCOL_ANY = 256;
inline constexpr int32_t NET_FW_PROFILE2_ALL = 0x7FFFFFFF;
// What a lookup of a rule that does not exist answers (the Windows "file not found" as an HRESULT).
inline constexpr HRESULT FW_E_RULE_NOT_FOUND = static_cast<HRESULT>(0x80070002);

inline constexpr TGUID CLASS_NetFwRule = TGUID::FromLiteral("{2C5BC43E-3369-4C33-AB0C-BE9469677AF4}");
inline constexpr TGUID CLASS_NetFwPolicy2 = TGUID::FromLiteral("{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}");
inline constexpr const char16_t* cProgIdRule = u"HNetCfg.FWRule";
inline constexpr const char16_t* cProgIdPolicy = u"HNetCfg.FwPolicy2";
}  // namespace NetFw

// An enumeration of variants; Next answers S_OK while it delivered all it was asked for, S_FALSE at
// the end.
class IEnumVARIANT : public virtual IInterface {
  VESK_INTERFACE(IEnumVARIANT, "{00020404-0000-0000-C000-000000000046}")
  virtual HRESULT Next(uint32_t Count, Variant* Elements, uint32_t& Fetched) noexcept = 0;
  virtual HRESULT Skip(uint32_t Count) noexcept = 0;
  virtual HRESULT Reset() noexcept = 0;
};

// One firewall rule. The properties in the interface's order; Enabled and EdgeTraversal are COM 16-bit
// booleans (any non-zero value is true).
class INetFwRule : public virtual IDispatch {
  VESK_INTERFACE(INetFwRule, "{AF230D27-BABA-4E42-ACED-F524F22CFCE2}")
  virtual UnicodeString Name() = 0;
  virtual void put_Name(const UnicodeString& Value) = 0;
  virtual UnicodeString Description() = 0;
  virtual void put_Description(const UnicodeString& Value) = 0;
  virtual UnicodeString ApplicationName() = 0;
  virtual void put_ApplicationName(const UnicodeString& Value) = 0;
  virtual UnicodeString serviceName() = 0;
  virtual void put_serviceName(const UnicodeString& Value) = 0;
  virtual int32_t Protocol() = 0;
  virtual void put_Protocol(int32_t Value) = 0;
  virtual UnicodeString LocalPorts() = 0;
  virtual void put_LocalPorts(const UnicodeString& Value) = 0;
  virtual UnicodeString RemotePorts() = 0;
  virtual void put_RemotePorts(const UnicodeString& Value) = 0;
  virtual UnicodeString LocalAddresses() = 0;
  virtual void put_LocalAddresses(const UnicodeString& Value) = 0;
  virtual UnicodeString RemoteAddresses() = 0;
  virtual void put_RemoteAddresses(const UnicodeString& Value) = 0;
  virtual UnicodeString IcmpTypesAndCodes() = 0;
  virtual void put_IcmpTypesAndCodes(const UnicodeString& Value) = 0;
  virtual uint32_t Direction() = 0;
  virtual void put_Direction(uint32_t Value) = 0;
  virtual Variant Interfaces() = 0;
  virtual void put_Interfaces(const Variant& Value) = 0;
  virtual UnicodeString InterfaceTypes() = 0;
  virtual void put_InterfaceTypes(const UnicodeString& Value) = 0;
  virtual VARIANT_BOOL Enabled() = 0;
  virtual void put_Enabled(VARIANT_BOOL Value) = 0;
  virtual UnicodeString Grouping() = 0;
  virtual void put_Grouping(const UnicodeString& Value) = 0;
  virtual int32_t Profiles() = 0;
  virtual void put_Profiles(int32_t Value) = 0;
  virtual VARIANT_BOOL EdgeTraversal() = 0;
  virtual void put_EdgeTraversal(VARIANT_BOOL Value) = 0;
  virtual uint32_t Action() = 0;
  virtual void put_Action(uint32_t Value) = 0;
};

class INetFwRule2 : public INetFwRule {
  VESK_INTERFACE(INetFwRule2, "{9C27C8DA-189B-4DDE-89F7-8B39A316782C}")
  virtual int32_t EdgeTraversalOptions() = 0;
  virtual void put_EdgeTraversalOptions(int32_t Value) = 0;
};

class INetFwRule3 : public INetFwRule2 {
  VESK_INTERFACE(INetFwRule3, "{B21563FF-D696-4222-AB46-4E89B73AB34A}")
  virtual UnicodeString LocalAppPackageId() = 0;
  virtual void put_LocalAppPackageId(const UnicodeString& Value) = 0;
  virtual UnicodeString LocalUserOwner() = 0;
  virtual void put_LocalUserOwner(const UnicodeString& Value) = 0;
  virtual UnicodeString LocalUserAuthorizedList() = 0;
  virtual void put_LocalUserAuthorizedList(const UnicodeString& Value) = 0;
  virtual UnicodeString RemoteUserAuthorizedList() = 0;
  virtual void put_RemoteUserAuthorizedList(const UnicodeString& Value) = 0;
  virtual UnicodeString RemoteMachineAuthorizedList() = 0;
  virtual void put_RemoteMachineAuthorizedList(const UnicodeString& Value) = 0;
  virtual int32_t SecureFlags() = 0;
  virtual void put_SecureFlags(int32_t Value) = 0;
};

// The rules of the firewall, live: a rule added or changed is the firewall's at once.
class INetFwRules : public virtual IDispatch {
  VESK_INTERFACE(INetFwRules, "{9C4C6277-5027-441E-AFAE-CA1F542DA009}")
  virtual int32_t Count() = 0;
  // A rule needs a name; its other properties keep what they hold.
  virtual void Add(INetFwRule* Rule) = 0;
  // Removes every rule of that name; no rule of that name is not an error.
  virtual void Remove(const UnicodeString& Name) = 0;
  // The first rule of that name (compared without regard to case); FW_E_RULE_NOT_FOUND and null
  // when there is none.
  virtual HRESULT Item(const UnicodeString& Name, TComPtr<INetFwRule>& Rule) noexcept = 0;
  // An IEnumVARIANT over the rules as they are now, each a VT_DISPATCH of its rule.
  virtual TComPtr<IInterface> _NewEnum() = 0;
};

class INetFwPolicy2 : public virtual IDispatch {
  VESK_INTERFACE(INetFwPolicy2, "{98325047-C671-4174-8D81-DEFCD3F03186}")
  virtual TComPtr<INetFwRules> Rules() = 0;
};

}  // namespace Vesk
