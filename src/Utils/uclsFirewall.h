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
// UDP, or ICMP types on one other than ICMP or ICMPv6.
HRESULT CheckFirewallRule(const TFirewallRuleData& Rule);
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
};

// Rules in memory, for tests and for machines whose firewall the system is not given.
class TMemoryFirewallBackend : public TInterfacedObject, public IFirewallBackend {
  VESK_CLASS(TMemoryFirewallBackend, TInterfacedObject)
  HRESULT Add(const TFirewallRuleData& Rule, uint64_t& Id) override;
  HRESULT Find(uint64_t Id, TFirewallRuleData& Rule) override;
  HRESULT Update(uint64_t Id, const TFirewallRuleData& Rule) override;
  HRESULT RemoveByName(const UnicodeString& Name) override;
  HRESULT List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) override;

 private:
  std::mutex FLock;
  uint64_t FNextId = 1;
  std::vector<std::pair<uint64_t, TFirewallRuleData>> FRules;
};

// Rules kept in nftables: a table of our own ("inet morvane"), emptied when the backend is made. Its
// operations answer E_ACCESSDENIED where the packet filter cannot be changed (no CAP_NET_ADMIN), and
// E_INVALIDARG for an enabled rule narrower than the packet filter can enforce (to a program, a
// service, users, secure connections, interface types, address or port keywords), which it would
// otherwise widen, and for interface names no interface here can have.
TComPtr<IFirewallBackend> NewNftablesFirewallBackend();

// Installs Backend (null: a fresh one in memory) and returns the one installed before.
TComPtr<IFirewallBackend> SetFirewallBackend(TComPtr<IFirewallBackend> Backend);
// The backend installed now, made on first use: nftables when the environment variable
// MORVANE_FIREWALL says "nftables", else in memory.
TComPtr<IFirewallBackend> CurrentFirewallBackend();

// Registers the rule and policy classes with the class registry; idempotent and safe from any thread.
void RegisterFirewallClasses();

}  // namespace Vesk
