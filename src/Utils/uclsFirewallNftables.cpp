// The firewall over nftables: a table of our own ("inet morvane"), changed through libnftables' JSON
// interface. The rules' properties are kept here, as in memory; the packet filter holds what they
// enforce: an enabled rule becomes nft rules in the block or allow chain of its direction, matching its
// protocol, interfaces, ports, ICMP types and addresses, with the rule's name (encoded) as comment. A
// rule is never enforced wider than it says: one limited by something the packet filter has no notion
// of (a program, a service, users) is refused. What only describes a rule (description, grouping,
// profiles, edge traversal) is kept and not enforced.
//
// A rule decides whether a connection may start; the packets of a connection let through pass.
//
// Every list of a rule reaches nft as the rule's check read it (ports and prefix lengths as numbers,
// addresses as their bytes; FirewallPortItems and its kin), written again here as JSON values, never
// spliced into a command, so a property cannot change what a command does, and nft sees the numbers
// that were checked. Interface names are matched as written. A rule nft refuses is not added: a change
// is one nft transaction.
//
// libnftables is opened when the backend is made (Utils/uclsLazyLibrary.h), so runs that never touch the
// packet filter do not load it; without it the backend refuses every change, as without the right to.
#include "Utils/uclsFirewall.h"

#include <arpa/inet.h>
#include <nftables/libnftables.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "Platform/Core/SysUtils.h"
#include "TypeLibs/utlbNetFw.h"
#include "Utils/uclsLazyLibrary.h"

namespace Vesk {

namespace {

#define VESK_NFTABLES_FUNCTIONS(X)                                                                          \
  X(nft_ctx_new) X(nft_ctx_free) X(nft_ctx_output_set_flags) X(nft_ctx_buffer_output) X(nft_ctx_buffer_error) \
  X(nft_ctx_get_output_buffer) X(nft_run_cmd_from_buffer)
VESK_LAZY_LIBRARY(TNftablesLibrary, "libnftables.so.1", VESK_NFTABLES_FUNCTIONS)

// Reached only through a context made with the table.
const TNftablesLibrary& Nft() noexcept { return *TNftablesLibrary::Get(); }

constexpr const char* cTable = "morvane";

std::string Quoted(std::string_view Text) {
  std::string Out = "\"";
  for (const unsigned char C : Text) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20) {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\u%04x", C);
      Out += Hex;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out + "\"";
}

// Every number goes to nft as a JSON number written here from the value the rule's check read, never
// as the rule's text: "08" is no JSON number, and a text nft reads again might be read otherwise.
std::string Number(unsigned long Value) { return std::to_string(Value); }

// The items of a list as the rule's check read them (Read). False for text the check refuses, and for
// a keyword of the firewall's ("RPC", "LocalSubnet"), which the packet filter has no notion of: Why
// then names the property and the keyword.
template <class T>
bool PlainItems(bool (*Read)(const UnicodeString&, std::vector<T>&), const char16_t* Property,
                const UnicodeString& Text, std::vector<T>& Items, UnicodeString& Why) {
  if (!Read(Text, Items)) return false;
  for (const T& I : Items)
    if (!I.Keyword.IsEmpty()) {
      Why = Format(SFirewallNotEnforced, {UnicodeString(Property), I.Keyword});
      return false;
    }
  return true;
}

// A JSON set of the checked ports ("80", "1000-2000"); empty for any.
bool PortSet(const char16_t* Property, const UnicodeString& Ports, std::string& Json, UnicodeString& Why) {
  Json.clear();
  std::vector<TFirewallPortItem> Items;
  if (!PlainItems(FirewallPortItems, Property, Ports, Items, Why)) return false;
  for (const TFirewallPortItem& P : Items) {
    Json += Json.empty() ? "{\"set\":[" : ",";
    Json += P.Low == P.High ? Number(P.Low) : "{\"range\":[" + Number(P.Low) + "," + Number(P.High) + "]}";
  }
  if (!Json.empty()) Json += "]}";
  return true;
}

// The checked addresses of each family as a JSON set ("10.0.0.1", "10.0.0.0/8", "10.0.0.1-10.0.0.9"),
// written from their bytes; both empty for any.
bool AddressSets(const char16_t* Property, const UnicodeString& Addresses, std::string& V4, std::string& V6,
                 UnicodeString& Why) {
  V4.clear();
  V6.clear();
  std::vector<TFirewallAddressItem> Items;
  if (!PlainItems(FirewallAddressItems, Property, Addresses, Items, Why)) return false;
  for (const TFirewallAddressItem& A : Items) {
    const auto Text = [&](const unsigned char(&Bytes)[16]) {
      char Buffer[INET6_ADDRSTRLEN];
      return Quoted(inet_ntop(A.Family == 4 ? AF_INET : AF_INET6, Bytes, Buffer, sizeof Buffer));
    };
    std::string& Set = A.Family == 4 ? V4 : V6;
    Set += Set.empty() ? "{\"set\":[" : ",";
    if (A.PrefixLength >= 0) {
      Set += "{\"prefix\":{\"addr\":" + Text(A.Low) + ",\"len\":" + Number(A.PrefixLength) + "}}";
    } else if (std::memcmp(A.Low, A.High, sizeof A.Low) != 0) {
      Set += "{\"range\":[" + Text(A.Low) + "," + Text(A.High) + "]}";
    } else {
      Set += Text(A.Low);
    }
  }
  if (!V4.empty()) V4 += "]}";
  if (!V6.empty()) V6 += "]}";
  return true;
}

std::string Match(const std::string& Left, const std::string& Right) {
  return "{\"match\":{\"op\":\"==\",\"left\":" + Left + ",\"right\":" + Right + "}}";
}

// nft keeps comments of at most this many bytes.
constexpr std::size_t cCommentLength = 127;

// A rule's name as its nft comment. nft lists a comment between quotes as it was given, so a quote, a
// line break or a backslash in a name could make the listing, and a ruleset restored from it, show a
// rule of its own; every byte outside printable ASCII, the quotes, the backslash and the percent sign
// are written as %XX instead. The rule keeps its name as given; the comment only marks its nft rules.
std::string CommentOf(const UnicodeString& Name) {
  std::string Comment;
  for (const unsigned char C : ToUTF8(Name)) {
    const bool Plain = C >= 0x20 && C < 0x7F && C != '"' && C != '\'' && C != '\\' && C != '%';
    const std::size_t Width = Plain ? 1 : 3;
    if (Comment.size() + Width > cCommentLength) break;  // whole units only
    if (Plain) {
      Comment += static_cast<char>(C);
    } else {
      char Hex[4];
      std::snprintf(Hex, sizeof Hex, "%%%02X", C);
      Comment += Hex;
    }
  }
  return Comment;
}

// The chains of the table: each direction's base chain accepts the packets of connections already
// let through (established, and related ones such as their ICMP errors), then jumps to the chain of its
// block rules, then to that of its allow rules, and ends in the profile's policy (accept). A rule thus
// decides whether a connection may start, as the firewall's rules do: an inbound block of remote port
// 53 does not drop the answers to this host's own queries to port 53. And a block rule wins over an
// allow rule whatever order they were made in.
constexpr const char* cBaseChains[] = {"input", "output"};
std::string RuleChain(bool In, bool Block) {
  return std::string(In ? "input" : "output") + (Block ? "_block" : "_allow");
}

// An interface name as nft matches it as written. A "*" at the end would make it a pattern (every name
// that begins with what comes before), so it is escaped; nft takes the escape out and compares the rest
// as it is. Empty, with Why, for a name no interface can have or one whose escaped form is longer than
// nft takes (fifteen bytes, as an interface's name).
std::string InterfaceName(const UnicodeString& Name, UnicodeString& Why) {
  std::string Text = ToUTF8(Name);
  // No interface has a longer name, or one with blanks, "/" or ":"; quotes and backslashes would be
  // listed as they are, as a comment's would.
  if (Text.size() > 15 || Text.find_first_of(" /:\"'\\") != std::string::npos ||
      std::any_of(Text.begin(), Text.end(), [](unsigned char C) { return C <= 0x20 || C >= 0x7F; })) {
    Why = Format(SFirewallNoInterfaceName, {Name});
    return {};
  }
  if (Text.back() == '*') Text.insert(Text.size() - 1, 1, '\\');
  if (Text.size() > 15) {
    Why = Format(SFirewallInterfaceNotLiteral, {Name});
    return {};
  }
  return Quoted(Text);
}

// The nft rules of a rule: one JSON "rule" object per address family, interface and ICMP type it
// names; none for a disabled rule. E_INVALIDARG, with Why naming the value, for what the packet filter
// cannot enforce: a rule limited to a program, a service, users, secure connections, interface types or
// address or port keywords would match more than it says.
HRESULT NftRules(const TFirewallRuleData& R, std::vector<std::string>& Rules, std::string& Chain,
                 UnicodeString& Why) {
  Rules.clear();
  if (!R.Enabled) return S_OK;
  if (CheckFirewallRule(R) != S_OK) return E_INVALIDARG;
  const std::pair<const char16_t*, UnicodeString> Unenforced[] = {
      {u"ApplicationName", R.ApplicationName},
      {u"serviceName", R.ServiceName},
      {u"LocalAppPackageId", R.LocalAppPackageId},
      {u"LocalUserOwner", R.LocalUserOwner},
      {u"LocalUserAuthorizedList", R.LocalUserAuthorizedList},
      {u"RemoteUserAuthorizedList", R.RemoteUserAuthorizedList},
      {u"RemoteMachineAuthorizedList", R.RemoteMachineAuthorizedList},
      {u"SecureFlags", R.SecureFlags != 0 ? U(std::to_string(R.SecureFlags)) : UnicodeString()},
      {u"InterfaceTypes", SameText(R.InterfaceTypes.view(), u"All") ? UnicodeString() : R.InterfaceTypes},
  };
  for (const auto& [Property, Value] : Unenforced)
    if (!Value.IsEmpty()) {
      Why = Format(SFirewallNotEnforced, {UnicodeString(Property), Value});
      return E_INVALIDARG;
    }
  const bool In = R.Direction == 1;
  std::string Local, Remote, Local4, Local6, Remote4, Remote6;
  if (!PortSet(u"LocalPorts", R.LocalPorts, Local, Why) ||
      !PortSet(u"RemotePorts", R.RemotePorts, Remote, Why) ||
      !AddressSets(u"LocalAddresses", R.LocalAddresses, Local4, Local6, Why) ||
      !AddressSets(u"RemoteAddresses", R.RemoteAddresses, Remote4, Remote6, Why))
    return E_INVALIDARG;
  std::string Protocol, Ports;
  // The protocol is always matched, with or without ports: a TCP rule never takes UDP.
  if (R.Protocol != 256) Protocol = Match("{\"meta\":{\"key\":\"l4proto\"}}", Number(R.Protocol)) + ",";
  const char* Transport = R.Protocol == 6 ? "tcp" : "udp";
  const auto Port = [&](const char* Field, const std::string& Set) {
    if (!Set.empty())
      Ports +=
          Match("{\"payload\":{\"protocol\":\"" + std::string(Transport) + "\",\"field\":\"" + Field + "\"}}",
                Set) +
          ",";
  };
  Port(In ? "dport" : "sport", Local);
  Port(In ? "sport" : "dport", Remote);
  // One variant per interface, and a single one that matches any interface where none are named: only
  // a single name keeps its escape in nft's listing (a set lists it bare, and a ruleset restored from
  // the listing would hold the pattern).
  std::vector<std::string> InterfaceMatches{std::string()};
  std::vector<UnicodeString> Interfaces;
  if (FirewallInterfaceNames(R.Interfaces, Interfaces) != S_OK) return E_INVALIDARG;
  if (!Interfaces.empty()) {
    InterfaceMatches.clear();
    for (const UnicodeString& I : Interfaces) {
      const std::string Name = InterfaceName(I, Why);
      if (Name.empty()) return E_INVALIDARG;
      InterfaceMatches.push_back(
          Match(std::string("{\"meta\":{\"key\":\"") + (In ? "iifname" : "oifname") + "\"}}", Name) + ",");
    }
  }
  // One variant per "type:code" item; a single one that matches any ICMP message where none are named.
  std::vector<std::string> IcmpMatches{std::string()};
  std::vector<TFirewallIcmpItem> Icmp;
  if (!FirewallIcmpItems(R.IcmpTypesAndCodes, Icmp)) return E_INVALIDARG;
  if (!Icmp.empty()) {
    IcmpMatches.clear();
    const std::string Header = R.Protocol == 1 ? "icmp" : "icmpv6";
    for (const TFirewallIcmpItem& I : Icmp) {
      std::string M =
          Match("{\"payload\":{\"protocol\":\"" + Header + "\",\"field\":\"type\"}}", Number(I.Type));
      if (I.Code >= 0)
        M +=
            "," + Match("{\"payload\":{\"protocol\":\"" + Header + "\",\"field\":\"code\"}}", Number(I.Code));
      IcmpMatches.push_back(M + ",");
    }
  }
  const std::string Verdict = R.Action == 1 ? "{\"accept\":null}" : "{\"drop\":null}";
  Chain = RuleChain(In, R.Action != 1);
  const std::string Comment = Quoted(CommentOf(R.Name));
  const auto Rule = [&](const char* Family, const std::string& LocalSet, const std::string& RemoteSet) {
    std::string Addresses;
    const auto Address = [&](const char* Field, const std::string& Set) {
      if (!Set.empty())
        Addresses +=
            Match("{\"payload\":{\"protocol\":\"" + std::string(Family) + "\",\"field\":\"" + Field + "\"}}",
                  Set) +
            ",";
    };
    Address(In ? "daddr" : "saddr", LocalSet);
    Address(In ? "saddr" : "daddr", RemoteSet);
    for (const std::string& Interface : InterfaceMatches)
      for (const std::string& Icmp : IcmpMatches)
        Rules.push_back("{\"rule\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) +
                        "\",\"chain\":\"" + Chain + "\",\"comment\":" + Comment + ",\"expr\":[" + Protocol +
                        Interface + Ports + Addresses + Icmp + Verdict + "]}}");
  };
  const bool Any4 = Local4.empty() && Remote4.empty(), Any6 = Local6.empty() && Remote6.empty();
  if (Any4 && Any6) {
    Rule("ip", {}, {});
  } else {
    // A family is filtered only where both sides allow it: a rule naming only IPv4 addresses on one
    // side does not open IPv6 on the other.
    const bool Local4Ok = !Local4.empty() || Local6.empty(), Remote4Ok = !Remote4.empty() || Remote6.empty();
    const bool Local6Ok = !Local6.empty() || Local4.empty(), Remote6Ok = !Remote6.empty() || Remote4.empty();
    if (Local4Ok && Remote4Ok) Rule("ip", Local4, Remote4);
    if (Local6Ok && Remote6Ok) Rule("ip6", Local6, Remote6);
  }
  return S_OK;
}

class TNftablesFirewallBackend final : public TInterfacedObject, public IFirewallBackend {
  VESK_CLASS(TNftablesFirewallBackend, TInterfacedObject)
  TNftablesFirewallBackend() : FRules(MakeInterfaced<TMemoryFirewallBackend, IFirewallBackend>()) {
    if (!TNftablesLibrary::Get()) return;
    FContext = Nft().nft_ctx_new(NFT_CTX_DEFAULT);
    if (!FContext) return;
    Nft().nft_ctx_output_set_flags(FContext,
                                   NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE | NFT_CTX_OUTPUT_ECHO);
    Nft().nft_ctx_buffer_output(FContext);
    Nft().nft_ctx_buffer_error(FContext);
    // The table is this system's own: it starts empty with each process that uses it.
    const std::string T = "{\"family\":\"inet\",\"name\":\"" + std::string(cTable) + "\"}";
    const auto ChainOf = [](const std::string& Name, const char* Hook) {
      std::string C = "{\"add\":{\"chain\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) +
                      "\",\"name\":\"" + Name + "\"";
      if (Hook)
        C += std::string(",\"type\":\"filter\",\"hook\":\"") + Hook + "\",\"prio\":0,\"policy\":\"accept\"";
      return C + "}}}";
    };
    const auto Rule = [](const char* Chain, const std::string& Expr) {
      return "{\"add\":{\"rule\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) +
             "\",\"chain\":\"" + Chain + "\",\"expr\":[" + Expr + "]}}}";
    };
    const auto Jump = [&](const char* From, const std::string& To) {
      return Rule(From, "{\"jump\":{\"target\":\"" + To + "\"}}");
    };
    const std::string Established =
        "{\"match\":{\"op\":\"in\",\"left\":{\"ct\":{\"key\":\"state\"}},\"right\":[\"established\","
        "\"related\"]}},"
        "{\"accept\":null}";
    std::string Commands =
        "{\"add\":{\"table\":" + T + "}},{\"delete\":{\"table\":" + T + "}},{\"add\":{\"table\":" + T + "}}";
    for (const char* Base : cBaseChains) {
      const bool In = std::string_view(Base) == "input";
      Commands += "," + ChainOf(RuleChain(In, true), nullptr) + "," + ChainOf(RuleChain(In, false), nullptr) +
                  "," + ChainOf(Base, Base) + "," + Rule(Base, Established) + "," +
                  Jump(Base, RuleChain(In, true)) + "," + Jump(Base, RuleChain(In, false));
    }
    FReady = Run("{\"nftables\":[" + Commands + "]}");
  }
  ~TNftablesFirewallBackend() override {
    if (FContext) Nft().nft_ctx_free(FContext);
  }

  HRESULT Add(const TFirewallRuleData& Rule, uint64_t& Id) override {
    std::lock_guard Guard(FLock);
    std::vector<uint64_t> Handles;
    if (const HRESULT R = Apply({}, Rule, Handles); R != S_OK) return R;
    FRules->Add(Rule, Id);
    FHandles.emplace_back(Id, std::move(Handles));
    return S_OK;
  }
  HRESULT Find(uint64_t Id, TFirewallRuleData& Rule) override { return FRules->Find(Id, Rule); }
  HRESULT Update(uint64_t Id, const TFirewallRuleData& Rule) override {
    std::lock_guard Guard(FLock);
    TFirewallRuleData Old;
    if (const HRESULT R = FRules->Find(Id, Old); R != S_OK) return R;
    auto& Entry = HandlesOf(Id);
    std::vector<uint64_t> Handles;
    if (const HRESULT R = Apply(Entry, Rule, Handles); R != S_OK) return R;
    Entry = std::move(Handles);
    return FRules->Update(Id, Rule);
  }
  HRESULT RemoveByName(const UnicodeString& Name) override {
    std::lock_guard Guard(FLock);
    std::vector<std::pair<uint64_t, TFirewallRuleData>> All;
    FRules->List(All);
    for (const auto& [Id, Data] : All) {
      if (!SameText(Data.Name.view(), Name.view())) continue;
      std::vector<uint64_t> None;
      if (const HRESULT R = Apply(HandlesOf(Id), {}, None); R != S_OK) return R;
      HandlesOf(Id).clear();
    }
    return FRules->RemoveByName(Name);
  }
  HRESULT List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) override {
    return FRules->List(Rules);
  }
  UnicodeString Refusal(const TFirewallRuleData& Rule) override {
    std::vector<std::string> Rules;
    std::string Chain;
    UnicodeString Why;
    (void)NftRules(Rule, Rules, Chain, Why);
    return Why;
  }

 private:
  std::vector<uint64_t>& HandlesOf(uint64_t Id) {
    for (auto& [K, H] : FHandles)
      if (K == Id) return H;
    return FHandles.emplace_back(Id, std::vector<uint64_t>{}).second;
  }

  // One transaction: the rules of Old go (by their handles), those of New come; Handles receives theirs.
  HRESULT Apply(const std::vector<uint64_t>& Old, const TFirewallRuleData& New,
                std::vector<uint64_t>& Handles) {
    if (!FReady) return E_ACCESSDENIED;
    std::vector<std::string> Rules;
    std::string Chain;
    if (New.Enabled) {
      UnicodeString Why;  // for Refusal
      if (const HRESULT R = NftRules(New, Rules, Chain, Why); R != S_OK) return R;
    }
    std::string Commands;
    for (const uint64_t H : Old) {
      // The chain is looked up by handle in both; the one that does not hold it is not asked.
      Commands += (Commands.empty() ? "" : ",") +
                  std::string("{\"delete\":{\"rule\":{\"family\":\"inet\",\"table\":\"") + cTable +
                  "\",\"chain\":\"" + ChainOfHandle(H) + "\",\"handle\":" + std::to_string(H) + "}}}";
    }
    for (const std::string& R : Rules) Commands += (Commands.empty() ? "" : ",") + ("{\"add\":" + R + "}");
    if (Commands.empty()) return S_OK;
    if (!Run("{\"nftables\":[" + Commands + "]}")) return E_INVALIDARG;
    if (Rules.empty()) return S_OK;
    // The echo names each added rule with its handle, in order. (No comment holds a quote, so none can
    // pose as a handle.)
    static const std::regex cHandle(
        "\"add\": *\\{\"rule\": *\\{[^{]*?\"chain\": *\"[a-z_]+\".*?\"handle\": *([0-9]+)\\}\\}\\}");
    const std::string Echo = Nft().nft_ctx_get_output_buffer(FContext);
    for (std::sregex_iterator It(Echo.begin(), Echo.end(), cHandle), End; It != End; ++It) {
      const uint64_t H = std::stoull((*It)[1]);
      FChains.emplace_back(H, Chain);
      Handles.push_back(H);
    }
    return S_OK;
  }
  std::string ChainOfHandle(uint64_t H) const {
    for (const auto& [K, C] : FChains)
      if (K == H) return C;
    return RuleChain(true, false);
  }
  // Runs one transaction; the output buffer then holds its echo only.
  bool Run(const std::string& Json) {
    (void)Nft().nft_ctx_get_output_buffer(FContext);  // drops the echo of the one before
    return Nft().nft_run_cmd_from_buffer(FContext, Json.c_str()) == 0;
  }

  std::mutex FLock;
  nft_ctx* FContext = nullptr;
  bool FReady = false;
  TComPtr<IFirewallBackend> FRules;
  std::vector<std::pair<uint64_t, std::vector<uint64_t>>> FHandles;  // the nft rules of each rule
  std::vector<std::pair<uint64_t, std::string>> FChains;             // the chain of each nft rule
};

}  // namespace

TComPtr<IFirewallBackend> NewNftablesFirewallBackend() {
  return MakeInterfaced<TNftablesFirewallBackend, IFirewallBackend>();
}

}  // namespace Vesk
