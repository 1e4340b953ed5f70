// The firewall: rule and policy objects of our own (registered as "HNetCfg.FWRule" and
// "HNetCfg.FwPolicy2") over a firewall backend that keeps the rules. The backend is the one in memory
// unless a test installs another or MORVANE_FIREWALL=nftables asks for the packet filter, so that
// nothing a script does reaches the machine's packet filter by default.
//
// A rule object is loose until it is added to the policy's rules; from then on it is a view of the
// backend's rule: it reads the rule's properties from the backend, and every change goes to the backend
// first, so that two objects of one rule never undo each other's changes. A change the backend refuses
// raises its HRESULT and leaves the rule as it was.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Variants/Variants.h"

namespace Vesk {

// Why a rule's value is refused (the rule objects' errors).
inline constexpr const char16_t* SFirewallInvalidValue = u"The firewall rule's %s cannot be \"%s\"";
inline constexpr const char16_t* SFirewallValueNotForProtocol =
    u"The firewall rule's %s \"%s\" cannot be used with Protocol %d";
// Why the packet filter refuses a rule.
inline constexpr const char16_t* SFirewallChangeRefused =
    u"The packet filter refused the change of the firewall rule \"%s\": %s";
inline constexpr const char16_t* SFirewallNotEnforced = u"The packet filter cannot enforce %s \"%s\"";
inline constexpr const char16_t* SFirewallNoInterfaceName = u"No interface can be named \"%s\"";
inline constexpr const char16_t* SFirewallInterfaceNotLiteral =
    u"The packet filter cannot match the interface name \"%s\" as it is written";

// All properties of a rule, with the firewall's defaults for a new one.
struct TFirewallRuleData {
  UnicodeString Name, Description, ApplicationName, ServiceName;
  int32_t Protocol = 256;  // any
  UnicodeString LocalPorts, RemotePorts;
  UnicodeString LocalAddresses = u"*"_us, RemoteAddresses = u"*"_us;
  UnicodeString IcmpTypesAndCodes;
  uint32_t Direction = 1;  // in
  Variant Interfaces;
  UnicodeString InterfaceTypes = u"All"_us;
  bool Enabled = false;
  UnicodeString Grouping;
  int32_t Profiles = 0x7FFFFFFF;  // all
  bool EdgeTraversal = false;
  uint32_t Action = 1;  // allow
  int32_t EdgeTraversalOptions = 0;
  UnicodeString LocalAppPackageId, LocalUserOwner, LocalUserAuthorizedList, RemoteUserAuthorizedList,
      RemoteMachineAuthorizedList;
  int32_t SecureFlags = 0;
};

// The one check of a rule's values, which the rule object makes before any backend sees them, so that
// every backend refuses the same values: E_INVALIDARG for a protocol outside 0..256, a direction other
// than in (1) or out (2), an action other than block (0) or allow (1), ports that are not numbers or
// ranges up to 65535 (or a keyword of the firewall's), addresses that are not addresses, prefixes,
// ranges or keywords, ICMP types and codes that are not "type:code" pairs, interfaces that are not
// names, interface types the firewall does not know; and for ports on a protocol other than TCP or
// UDP, or ICMP types on one other than ICMP or ICMPv6. Why then names the property and its value.
HRESULT CheckFirewallRule(const TFirewallRuleData& Rule, UnicodeString& Why);

// The items of a rule's lists as that check reads them, so that a backend enforces the numbers and
// addresses that were checked rather than their text ("08" is eight). Each answers false for text the
// check refuses, and no items for any ("*" or blank).
struct TFirewallPortItem {
  UnicodeString Keyword;  // one of the firewall's port keywords ("RPC"), else empty and a range
  uint16_t Low = 0, High = 0;
};
struct TFirewallAddressItem {
  UnicodeString Keyword;                // one of the firewall's address keywords ("LocalSubnet"), else empty
  int Family = 0;                       // 4 or 6
  unsigned char Low[16]{}, High[16]{};  // one address: both the same
  int PrefixLength = -1;                // of Low; -1 for an address or a range
};
struct TFirewallIcmpItem {
  uint8_t Type = 0;
  int Code = -1;  // -1 for any code
};
bool FirewallPortItems(const UnicodeString& Ports, std::vector<TFirewallPortItem>& Items);
bool FirewallAddressItems(const UnicodeString& Addresses, std::vector<TFirewallAddressItem>& Items);
bool FirewallIcmpItems(const UnicodeString& TypesAndCodes, std::vector<TFirewallIcmpItem>& Items);
// The interface names of the Interfaces property, none for every interface; E_INVALIDARG when it is
// neither empty nor a name nor an array of names.
HRESULT FirewallInterfaceNames(const Variant& Interfaces, std::vector<UnicodeString>& Names);

// Where rules are kept. Every operation answers an HRESULT; rules are known by the id Add gave them.
class IFirewallBackend : public virtual IInterface {
  VESK_INTERFACE(IFirewallBackend, "{5E0B7C2A-94D1-4F36-8A2E-C17D3B9046F5}")
  virtual HRESULT Add(const TFirewallRuleData& Rule, uint64_t& Id) = 0;
  // The rule's properties; 0x80070002 when it is gone.
  virtual HRESULT Find(uint64_t Id, TFirewallRuleData& Rule) = 0;
  // Replaces the rule's properties whole; 0x80070002 when it is gone.
  virtual HRESULT Update(uint64_t Id, const TFirewallRuleData& Rule) = 0;
  virtual HRESULT RemoveByName(const UnicodeString& Name) = 0;
  // The rules in the order added, with their ids.
  virtual HRESULT List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) = 0;
  // Why Add or Update answered E_INVALIDARG for Rule, naming the value at fault; empty where the
  // HRESULT says all there is. The rule objects raise it as the error's message.
  virtual UnicodeString Refusal(const TFirewallRuleData& Rule) = 0;
};

// Rules in memory, for tests and for machines whose firewall the system is not given.
class TMemoryFirewallBackend : public TInterfacedObject, public IFirewallBackend {
  VESK_CLASS(TMemoryFirewallBackend, TInterfacedObject)
  HRESULT Add(const TFirewallRuleData& Rule, uint64_t& Id) override;
  HRESULT Find(uint64_t Id, TFirewallRuleData& Rule) override;
  HRESULT Update(uint64_t Id, const TFirewallRuleData& Rule) override;
  HRESULT RemoveByName(const UnicodeString& Name) override;
  HRESULT List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) override;
  UnicodeString Refusal(const TFirewallRuleData&) override { return {}; }

 private:
  std::mutex FLock;
  uint64_t FNextId = 1;
  std::vector<std::pair<uint64_t, TFirewallRuleData>> FRules;
};

// Rules kept in nftables: a table of our own ("inet morvane"), emptied when the backend is made. Its
// operations answer E_ACCESSDENIED where the packet filter cannot be changed (no CAP_NET_ADMIN), and
// E_INVALIDARG for an enabled rule narrower than the packet filter can enforce (to a program, a
// service, users, secure connections, interface types, address or port keywords), which it would
// otherwise widen, for interface names no interface here can have, and for a name nft would read as a
// pattern or a set's name and cannot be told to take as it is written ("@x"). Interface names are
// matched as written: nft's wildcard "*" is escaped. An IPv6 address item that holds IPv4-mapped
// addresses (::ffff:a.b.c.d) matches those IPv4 hosts too, except ::/0, which names the family. Every
// operation is one nft transaction: a removal of rules that share a name removes all of them or none.
TComPtr<IFirewallBackend> NewNftablesFirewallBackend();

// Installs Backend (null: a fresh one in memory) and returns the one installed before.
TComPtr<IFirewallBackend> SetFirewallBackend(TComPtr<IFirewallBackend> Backend);
// The backend installed now, made on first use: nftables when the environment variable
// MORVANE_FIREWALL says "nftables", else in memory.
TComPtr<IFirewallBackend> CurrentFirewallBackend();

// Registers the rule and policy classes with the class registry; idempotent and safe from any thread.
void RegisterFirewallClasses();

}  // namespace Vesk
