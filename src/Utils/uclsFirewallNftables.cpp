// The firewall over nftables: a table of our own ("inet morvane"), changed through libnftables' JSON
// interface. The rules' properties are kept here, as in memory; the packet filter holds what they
// enforce: an enabled rule becomes a chain of its own, reached by one jump from the block or allow chain
// of its direction, holding nft rules that match its protocol, interfaces, ports, ICMP types and
// addresses; the jump and the rules carry the rule's name (encoded) as comment. A rule is never
// enforced wider than it says: one limited by something the packet filter has no notion of (a program,
// a service, users) is refused. What only describes a rule (description, grouping, profiles, edge
// traversal) is kept and not enforced.
//
// A rule's own chain is its identity in the packet filter: its name is made of the backend's tag,
// drawn at random when the backend is made, and the rule's number, so no other process's rule and no
// other rule of this one shares it, and it survives a ruleset listed and restored, which renumbers
// every handle. A change never keeps handles: it lists the table, and in one transaction deletes the
// jumps to the rule's chain by the handles listed and the chain itself, then adds the rule as it now
// is. nft refuses to delete a chain that a jump still reaches, so a handle that went to another rule
// in the meantime makes the whole transaction fail, removing nothing, and the change lists again. A
// rule whose chain has vanished (the table flushed, or made anew by another run) is added again as it
// now is.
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

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "Platform/Core/SysUtils.h"
#include "TypeLibs/utlbNetFw.h"
#include "Utils/uclsLazyLibrary.h"

namespace Vesk {

namespace {

#define VESK_NFTABLES_FUNCTIONS(X)                                                                          \
  X(nft_ctx_new) X(nft_ctx_free) X(nft_ctx_output_set_flags) X(nft_ctx_buffer_output) X(nft_ctx_buffer_error) \
  X(nft_ctx_get_output_buffer) X(nft_ctx_get_error_buffer) X(nft_run_cmd_from_buffer)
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

// The first and the last address of an item, as bytes (four of them for IPv4): a prefix's without
// the bits beyond its length.
void Bounds(const TFirewallAddressItem& A, unsigned char (&Low)[16], unsigned char (&High)[16]) {
  std::memcpy(Low, A.Low, sizeof Low);
  std::memcpy(High, A.PrefixLength < 0 ? A.High : A.Low, sizeof High);
  if (A.PrefixLength < 0) return;
  for (int Bit = A.PrefixLength; Bit < (A.Family == 4 ? 32 : 128); ++Bit) {
    Low[Bit / 8] &= static_cast<unsigned char>(~(0x80 >> Bit % 8));
    High[Bit / 8] |= static_cast<unsigned char>(0x80 >> Bit % 8);
  }
}

// The IPv4 hosts that an IPv6 item names through IPv4-mapped addresses (::ffff:a.b.c.d names the IPv4
// host a.b.c.d), as the first and last IPv4 address, in the order of their bytes: the part of the
// item within ::ffff:0:0/96, whatever the item's form (an address, a range, a prefix of any length).
// False where it holds none, and for ::/0, which names the family rather than any host.
bool MappedPart(const TFirewallAddressItem& A, uint32_t& Low4, uint32_t& High4) {
  static constexpr unsigned char cFirst[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  static constexpr unsigned char cLast[16] = {0, 0, 0,    0,    0,    0,    0,    0,
                                              0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr unsigned char cNone[16] = {}, cAll[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (A.Family != 6) return false;
  unsigned char Low[16], High[16];
  Bounds(A, Low, High);
  if (std::memcmp(High, cFirst, 16) < 0 || std::memcmp(Low, cLast, 16) > 0 ||
      (std::memcmp(Low, cNone, 16) == 0 && std::memcmp(High, cAll, 16) == 0))
    return false;
  const auto Host = [](const unsigned char* Bytes) {
    return uint32_t(Bytes[12]) << 24 | uint32_t(Bytes[13]) << 16 | uint32_t(Bytes[14]) << 8 | Bytes[15];
  };
  Low4 = std::memcmp(Low, cFirst, 16) < 0 ? 0 : Host(Low);
  High4 = std::memcmp(High, cLast, 16) > 0 ? 0xFFFFFFFF : Host(High);
  return true;
}

// The checked addresses of each family as a JSON set ("10.0.0.1", "10.0.0.0/8", "10.0.0.1-10.0.0.9"),
// written from their bytes; both empty for any. An IPv6 item that holds IPv4-mapped addresses names
// those IPv4 hosts too (MappedPart): their IPv4 traffic arrives as IPv4, not in the form an IPv6
// socket shows it in, so the hosts are in the IPv4 set as well, as a prefix where they make one.
bool AddressSets(const char16_t* Property, const UnicodeString& Addresses, std::string& V4, std::string& V6,
                 UnicodeString& Why) {
  V4.clear();
  V6.clear();
  std::vector<TFirewallAddressItem> Items;
  if (!PlainItems(FirewallAddressItems, Property, Addresses, Items, Why)) return false;
  const auto Add = [](std::string& Set, int Family, const unsigned char* Low, const unsigned char* High,
                      int PrefixLength) {
    const auto Text = [&](const unsigned char* Bytes) {
      char Buffer[INET6_ADDRSTRLEN];
      return Quoted(inet_ntop(Family == 4 ? AF_INET : AF_INET6, Bytes, Buffer, sizeof Buffer));
    };
    Set += Set.empty() ? "{\"set\":[" : ",";
    if (PrefixLength >= 0) {
      Set += "{\"prefix\":{\"addr\":" + Text(Low) + ",\"len\":" + Number(PrefixLength) + "}}";
    } else if (std::memcmp(Low, High, Family == 4 ? 4 : 16) != 0) {
      Set += "{\"range\":[" + Text(Low) + "," + Text(High) + "]}";
    } else {
      Set += Text(Low);
    }
  };
  for (const TFirewallAddressItem& A : Items) {
    Add(A.Family == 4 ? V4 : V6, A.Family, A.Low, A.High, A.PrefixLength);
    uint32_t Low4 = 0, High4 = 0;
    if (!MappedPart(A, Low4, High4)) continue;
    const uint32_t Low = htonl(Low4), High = htonl(High4);  // the bytes of the addresses
    // A block of 2^n hosts that starts at a multiple of its size is a prefix.
    const uint32_t Span = High4 - Low4;
    const bool Block = Low4 != High4 && (Span & (Span + 1)) == 0 && (Low4 & Span) == 0;
    Add(V4, 4, reinterpret_cast<const unsigned char*>(&Low), reinterpret_cast<const unsigned char*>(&High),
        Block ? 32 - std::popcount(Span) : -1);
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

// The base chains of the table, one for each direction, and the block and allow chain of each (see
// Skeleton).
constexpr const char* cBaseChains[] = {"input", "output"};
std::string RuleChain(bool In, bool Block) {
  return std::string(In ? "input" : "output") + (Block ? "_block" : "_allow");
}

// An interface name as nft matches it as written. A "*" at the end would make it a pattern (every name
// that begins with what comes before), so it is escaped; nft takes the escape out and compares the rest
// as it is. A name that begins with "@" nft reads as the name of a set, with no escape. Empty, with Why,
// for a name no interface can have, one nft reads as a set's, and one whose escaped form is longer than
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
  if (Text.size() > 15 || Text.front() == '@') {
    Why = Format(SFirewallInterfaceNotLiteral, {Name});
    return {};
  }
  return Quoted(Text);
}

// The nft rules of a rule, for its own chain Own: one JSON "rule" object per address family, interface
// and ICMP type it names; none for a disabled rule. Chain receives the block or allow chain that is to
// jump to Own. E_INVALIDARG, with Why naming the value, for a value the rule's check refuses and for
// what the packet filter cannot enforce: a rule limited to a program, a service, users, secure
// connections, interface types or address or port keywords would match more than it says.
HRESULT NftRules(const TFirewallRuleData& R, const std::string& Own, std::vector<std::string>& Rules,
                 std::string& Chain, UnicodeString& Why) {
  Rules.clear();
  if (!R.Enabled) return S_OK;
  if (CheckFirewallRule(R, Why) != S_OK) return E_INVALIDARG;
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
                        "\",\"chain\":\"" + Own + "\",\"comment\":" + Comment + ",\"expr\":[" + Protocol +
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

// What a listing of the table shows that a change needs: its chains, and the rules that are a jump
// alone, as this backend makes them.
struct TListing {
  struct TJump {
    std::string Chain, Target;
    uint64_t Handle = 0;
  };
  std::vector<std::string> Chains;
  std::vector<TJump> Jumps;
  bool HasChain(std::string_view Name) const {
    return std::find(Chains.begin(), Chains.end(), Name) != Chains.end();
  }
};

// Member Key of a JSON object; null where Value is no object or has no such member.
const nlohmann::json* MemberOf(const nlohmann::json& Value, const char* Key) {
  if (!Value.is_object()) return nullptr;
  const auto At = Value.find(Key);
  return At == Value.end() ? nullptr : &*At;
}

// False for a listing that is not JSON or not nft's list of the table's objects.
bool ReadListing(std::string_view Json, TListing& Listing) {
  const nlohmann::json Root = nlohmann::json::parse(Json, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json* Items = MemberOf(Root, "nftables");
  if (!Items || !Items->is_array()) return false;
  for (const nlohmann::json& Item : *Items) {
    if (const nlohmann::json* Chain = MemberOf(Item, "chain")) {
      const nlohmann::json* Name = MemberOf(*Chain, "name");
      if (!Name || !Name->is_string()) return false;
      Listing.Chains.push_back(Name->get<std::string>());
    } else if (const nlohmann::json* Rule = MemberOf(Item, "rule")) {
      const nlohmann::json *Chain = MemberOf(*Rule, "chain"), *Handle = MemberOf(*Rule, "handle"),
                           *Expr = MemberOf(*Rule, "expr");
      if (!Chain || !Chain->is_string() || !Handle || !Handle->is_number_unsigned()) return false;
      // A jump alone: the only rules of the backend's own in another chain.
      if (!Expr || !Expr->is_array() || Expr->size() != 1) continue;
      const nlohmann::json* Jump = MemberOf((*Expr)[0], "jump");
      const nlohmann::json* Target = Jump ? MemberOf(*Jump, "target") : nullptr;
      if (Target && Target->is_string())
        Listing.Jumps.push_back(
            {Chain->get<std::string>(), Target->get<std::string>(), Handle->get<uint64_t>()});
    }
  }
  return true;
}

class TNftablesFirewallBackend final : public TInterfacedObject, public IFirewallBackend {
  VESK_CLASS(TNftablesFirewallBackend, TInterfacedObject)
  TNftablesFirewallBackend() : FRules(MakeInterfaced<TMemoryFirewallBackend, IFirewallBackend>()) {
    std::random_device Random;
    char Tag[16];
    std::snprintf(Tag, sizeof Tag, "%06x%06x", Random() & 0xFFFFFF, Random() & 0xFFFFFF);
    FTag = Tag;
    if (!TNftablesLibrary::Get()) return;
    FContext = Nft().nft_ctx_new(NFT_CTX_DEFAULT);
    if (!FContext) return;
    Nft().nft_ctx_output_set_flags(FContext, NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE);
    Nft().nft_ctx_buffer_output(FContext);
    Nft().nft_ctx_buffer_error(FContext);
    // The table is this system's own: it starts empty with each process that uses it.
    const std::string T = "{\"family\":\"inet\",\"name\":\"" + std::string(cTable) + "\"}";
    FReady = Run("{\"nftables\":[{\"add\":{\"table\":" + T + "}},{\"delete\":{\"table\":" + T + "}}," +
                 Skeleton({}) + "]}");
  }
  ~TNftablesFirewallBackend() override {
    if (FContext) Nft().nft_ctx_free(FContext);
  }

  HRESULT Add(const TFirewallRuleData& Rule, uint64_t& Id) override {
    std::lock_guard Guard(FLock);
    const std::string Own = "rule_" + FTag + "_" + std::to_string(FNextChain);
    if (const HRESULT R = Apply(Own, Rule); R != S_OK) return R;
    ++FNextChain;
    FRules->Add(Rule, Id);
    FChains.emplace_back(Id, Own);
    return S_OK;
  }
  HRESULT Find(uint64_t Id, TFirewallRuleData& Rule) override { return FRules->Find(Id, Rule); }
  HRESULT Update(uint64_t Id, const TFirewallRuleData& Rule) override {
    std::lock_guard Guard(FLock);
    TFirewallRuleData Old;
    if (const HRESULT R = FRules->Find(Id, Old); R != S_OK) return R;
    if (const HRESULT R = Apply(ChainOf(Id), Rule); R != S_OK) return R;
    return FRules->Update(Id, Rule);
  }
  HRESULT RemoveByName(const UnicodeString& Name) override {
    std::lock_guard Guard(FLock);
    std::vector<std::pair<uint64_t, TFirewallRuleData>> All;
    FRules->List(All);
    for (const auto& [Id, Data] : All) {
      if (!SameText(Data.Name.view(), Name.view())) continue;
      if (const HRESULT R = Apply(ChainOf(Id), TFirewallRuleData()); R != S_OK) return R;
      std::erase_if(FChains, [Id = Id](const auto& C) { return C.first == Id; });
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
    (void)NftRules(Rule, std::string(), Rules, Chain, Why);
    if (!Why.IsEmpty()) return Why;
    std::lock_guard Guard(FLock);
    return FRefused.IsEmpty() ? Why : Format(SFirewallChangeRefused, {Rule.Name, FRefused});
  }

 private:
  const std::string& ChainOf(uint64_t Id) const {
    for (const auto& [K, C] : FChains)
      if (K == Id) return C;
    static const std::string None;
    return None;
  }

  // The commands that make the chains of the table that Present does not name, each base chain with
  // its rules. Each direction's base chain accepts the packets of connections already let through
  // (established, and related ones such as their ICMP errors), then jumps to the chain of its block
  // rules, then to that of its allow rules, and ends in the profile's policy (accept). A rule thus
  // decides whether a connection may start, as the firewall's rules do: an inbound block of remote port
  // 53 does not drop the answers to this host's own queries to port 53. And a block rule wins over an
  // allow rule whatever order they were made in.
  static std::string Skeleton(const TListing& Present) {
    const auto AddChain = [](const std::string& Name, const char* Hook) {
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
    // Adding the table or a chain that is there changes nothing.
    std::string Commands =
        "{\"add\":{\"table\":{\"family\":\"inet\",\"name\":\"" + std::string(cTable) + "\"}}}";
    for (const char* Base : cBaseChains) {
      const bool In = std::string_view(Base) == "input";
      for (const bool Block : {true, false})
        if (!Present.HasChain(RuleChain(In, Block)))
          Commands += "," + AddChain(RuleChain(In, Block), nullptr);
      if (!Present.HasChain(Base))
        Commands += "," + AddChain(Base, Base) + "," + Rule(Base, Established) + "," +
                    Jump(Base, RuleChain(In, true)) + "," + Jump(Base, RuleChain(In, false));
    }
    return Commands;
  }

  // One transaction (see the top of this file): the chain Own and every jump to it go, and for an
  // enabled rule New they come again as New is now. Each try lists the table anew.
  HRESULT Apply(const std::string& Own, const TFirewallRuleData& New) {
    FRefused = UnicodeString();
    if (!FReady) return E_ACCESSDENIED;
    std::vector<std::string> Rules;
    std::string Parent;
    if (New.Enabled) {
      UnicodeString Why;  // for Refusal
      if (const HRESULT R = NftRules(New, Own, Rules, Parent, Why); R != S_OK) return R;
    }
    const std::string Table = "\"family\":\"inet\",\"table\":\"" + std::string(cTable) + "\"";
    for (int Try = 0; Try < 3; ++Try) {
      TListing Listing;
      // nft answers a listing of a table that is not there (flushed away) with an error.
      if (Run("{\"nftables\":[{\"list\":{\"table\":{\"family\":\"inet\",\"name\":\"" + std::string(cTable) +
              "\"}}}]}") &&
          !ReadListing(Nft().nft_ctx_get_output_buffer(FContext), Listing)) {
        FRefused = u"its listing of the table could not be read"_us;
        return E_INVALIDARG;
      }
      std::string Commands;
      const auto Command = [&](const std::string& C) { Commands += (Commands.empty() ? "" : ",") + C; };
      for (const TListing::TJump& J : Listing.Jumps)
        if (J.Target == Own)
          Command("{\"delete\":{\"rule\":{" + Table + ",\"chain\":" + Quoted(J.Chain) +
                  ",\"handle\":" + std::to_string(J.Handle) + "}}}");
      const bool Present = Listing.HasChain(Own);
      if (Present) Command("{\"delete\":{\"chain\":{" + Table + ",\"name\":\"" + Own + "\"}}}");
      if (!Rules.empty()) {
        Command(Skeleton(Listing));
        Command("{\"add\":{\"chain\":{" + Table + ",\"name\":\"" + Own + "\"}}}");
        for (const std::string& R : Rules) Command("{\"add\":" + R + "}");
        Command("{\"add\":{\"rule\":{" + Table + ",\"chain\":\"" + Parent + "\",\"comment\":" +
                Quoted(CommentOf(New.Name)) + ",\"expr\":[{\"jump\":{\"target\":\"" + Own + "\"}}]}}}");
      }
      if (Commands.empty() || Run("{\"nftables\":[" + Commands + "]}")) return S_OK;
      if (!Present) break;  // no handle could have gone stale: nft refused the rule
    }
    // nft's account, for Refusal: a rule of someone else's that still reaches the chain (a jump with a
    // match of its own, a goto), which this change may not remove, or what nft refused in the rule.
    std::string Account = Nft().nft_ctx_get_error_buffer(FContext);
    while (!Account.empty() && (Account.back() == '\n' || Account.back() == ' ')) Account.pop_back();
    FRefused = Account.empty() ? UnicodeString(u"it gave no reason") : U(Account);
    return E_INVALIDARG;
  }
  // Runs one transaction; the output buffer then holds its own output only.
  bool Run(const std::string& Json) {
    (void)Nft().nft_ctx_get_output_buffer(FContext);  // drops the output of the one before
    (void)Nft().nft_ctx_get_error_buffer(FContext);
    return Nft().nft_run_cmd_from_buffer(FContext, Json.c_str()) == 0;
  }

  std::mutex FLock;
  nft_ctx* FContext = nullptr;
  bool FReady = false;
  std::string FTag;  // of this backend's chains
  uint64_t FNextChain = 1;
  TComPtr<IFirewallBackend> FRules;
  std::vector<std::pair<uint64_t, std::string>> FChains;  // the own chain of each rule
  UnicodeString FRefused;                                 // why nft refused the last change, for Refusal
};

}  // namespace

TComPtr<IFirewallBackend> NewNftablesFirewallBackend() {
  return MakeInterfaced<TNftablesFirewallBackend, IFirewallBackend>();
}

}  // namespace Vesk
