// The firewall over nftables: a table of our own ("inet morvane"), changed through libnftables' JSON
// interface. The rules' properties are kept here, as in memory; the packet filter holds what they
// enforce: an enabled rule becomes a chain of its own, reached by one jump from the block or allow chain
// of its direction, holding nft rules that match its protocol, interfaces, ports, ICMP types and
// addresses; the jump and the rules carry the rule's name (encoded) as comment. A rule is never
// enforced wider than it says: one limited by something the packet filter has no notion of (a program,
// a service, users) is refused. What only describes a rule (description, grouping, profiles, edge
// traversal) is kept and not enforced: a change of it touches no nft rule.
//
// A rule's own chain is its identity in the packet filter: its name is made of the backend's tag,
// drawn at random when the backend is made, and the rule's number, so no other process's rule and no
// other rule of this one shares it, and it survives a ruleset listed and restored, which renumbers
// every handle. A change is one transaction (see Transaction) that deletes the jump the backend made to
// the rule's chain, by the handle the kernel's notifications told (TNftNotifications), and the chain
// itself, then makes them again as the rule now is; and makes the chains it depends on anew. While
// nothing is amiss it reads nothing of the table, so it costs about the same with a thousand rules as
// with fifty (libnftables still reads the list of the chains for it): nft refuses to delete a chain
// that a rule still reaches, and a rule by a handle that is not there, so a stale handle (the ruleset
// restored, the table flushed or made anew by another run) makes the whole transaction fail, changing
// nothing; the change then lists the table and tries again from what it shows. Only a jump alone with the
// rule's comment, in a block or allow chain, is the backend's: any other rule that reaches a rule's chain is
// left in place, and a change that would have to delete the chain is refused naming the rule. A rule whose
// chain has vanished is added again as it now is.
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
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <nftables/libnftables.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The chains of each direction (see Transaction): the base chain, hooked to the packet path; its gate,
// which it jumps to, holding the rule for connections already let through and the jumps to the chain
// of the block rules and that of the allow rules, which jump to the rules' own chains.
struct TBaseChains {
  const char *Base, *Gate, *Block, *Allow;
};
constexpr TBaseChains cBases[] = {{"input", "input_gate", "input_block", "input_allow"},
                                  {"output", "output_gate", "output_block", "output_allow"}};
const char* RuleChain(bool In, bool Block) {
  return Block ? cBases[In ? 0 : 1].Block : cBases[In ? 0 : 1].Allow;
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
// and ICMP type it names; none for a disabled rule. Parent receives the block or allow chain that is to
// jump to Own. E_INVALIDARG, with Why naming the value, for a value the rule's check refuses and for
// what the packet filter cannot enforce: a rule limited to a program, a service, users, secure
// connections, interface types or address or port keywords would match more than it says.
HRESULT NftRules(const TFirewallRuleData& R, const std::string& Own, std::vector<std::string>& Rules,
                 const char*& Parent, UnicodeString& Why) {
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
  Parent = RuleChain(In, R.Action != 1);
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
// alone, as the backend's jumps are (the rest of its rules go with their chains, deleted by name).
struct TListing {
  struct TJump {
    std::string Chain, Target, Comment;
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
                           *Expr = MemberOf(*Rule, "expr"), *Comment = MemberOf(*Rule, "comment");
      if (!Chain || !Chain->is_string() || !Handle || !Handle->is_number_unsigned()) return false;
      if (!Expr || !Expr->is_array() || Expr->size() != 1) continue;
      const nlohmann::json* Jump = MemberOf((*Expr)[0], "jump");
      const nlohmann::json* Target = Jump ? MemberOf(*Jump, "target") : nullptr;
      if (Target && Target->is_string())
        Listing.Jumps.push_back(
            {Chain->get<std::string>(), Target->get<std::string>(),
             Comment && Comment->is_string() ? Comment->get<std::string>() : std::string(),
             Handle->get<uint64_t>()});
    }
  }
  return true;
}

// ---- the kernel's notifications ---------------------------------------------------------------------------

// Calls Each(type, payload) for each of the netlink attributes (type-length-value records) in List.
template <class F>
void ForEachAttribute(std::string_view List, F&& Each) {
  while (List.size() >= NLA_HDRLEN) {
    nlattr A;
    std::memcpy(&A, List.data(), sizeof A);
    if (A.nla_len < NLA_HDRLEN || A.nla_len > List.size()) return;
    Each(A.nla_type & NLA_TYPE_MASK, List.substr(NLA_HDRLEN, A.nla_len - NLA_HDRLEN));
    List.remove_prefix(std::min<std::size_t>(NLA_ALIGN(A.nla_len), List.size()));
  }
}

// The payload of the first attribute of type Type in List; empty where there is none.
std::string_view Attribute(std::string_view List, unsigned Type) {
  std::string_view Found;
  bool Seen = false;
  ForEachAttribute(List, [&](unsigned T, std::string_view Payload) {
    if (T == Type && !Seen) {
      Found = Payload;
      Seen = true;
    }
  });
  return Found;
}

// A string attribute's text, without its terminating NUL.
std::string_view Text(std::string_view Payload) { return Payload.substr(0, Payload.find('\0')); }

// An unsigned attribute, which netlink sends in network byte order.
uint64_t BigEndian(std::string_view Payload) {
  uint64_t Value = 0;
  for (const unsigned char C : Payload) Value = Value << 8 | C;
  return Value;
}

// The chain a rule jumps to where its expressions (NFTA_RULE_EXPRESSIONS) are that jump alone, as the
// backend's jumps are; empty otherwise.
std::string_view LoneJump(std::string_view Expressions) {
  std::string_view Only;
  int Count = 0;
  ForEachAttribute(Expressions, [&](unsigned Type, std::string_view Expression) {
    if (Type == NFTA_LIST_ELEM && Count++ == 0) Only = Expression;
  });
  if (Count != 1 || Text(Attribute(Only, NFTA_EXPR_NAME)) != "immediate") return {};
  const std::string_view Verdict =
      Attribute(Attribute(Attribute(Only, NFTA_EXPR_DATA), NFTA_IMMEDIATE_DATA), NFTA_DATA_VERDICT);
  const std::string_view Code = Attribute(Verdict, NFTA_VERDICT_CODE);
  if (Code.size() != 4 || static_cast<int32_t>(BigEndian(Code)) != NFT_JUMP) return {};
  return Text(Attribute(Verdict, NFTA_VERDICT_CHAIN));
}

// The kernel's notifications of the changes to the packet filter (those that "nft monitor" shows),
// read after each transaction for the handles of the jumps it added: with them the next change deletes
// them without listing the table, which costs as much as the table is long. libnftables can echo them
// too, but only after reading the whole ruleset. Each transaction's notifications end in one that
// names the thread that made it. What the socket's buffer could not hold is lost: the handles are then
// not known, and the next change lists the table.
class TNftNotifications {
 public:
  // A jump alone that a transaction added, with its handle.
  struct TJump {
    std::string Chain, Target;
    uint64_t Handle = 0;
  };

  TNftNotifications() {
    FSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_NETFILTER);
    sockaddr_nl Address{};
    Address.nl_family = AF_NETLINK;
    const int Group = NFNLGRP_NFTABLES;
    if (FSocket >= 0 &&
        (bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
         setsockopt(FSocket, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &Group, sizeof Group) != 0)) {
      close(FSocket);
      FSocket = -1;
      return;
    }
    // Room for the notifications of a transaction that deletes a table of some thousand rules, as the
    // first one of a backend may; beyond the system's usual limit where the process may change the
    // packet filter.
    const int Room = 4 << 20;
    if (setsockopt(FSocket, SOL_SOCKET, SO_RCVBUFFORCE, &Room, sizeof Room) != 0)
      (void)setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &Room, sizeof Room);
  }
  ~TNftNotifications() {
    if (FSocket >= 0) close(FSocket);
  }
  TNftNotifications(const TNftNotifications&) = delete;
  TNftNotifications& operator=(const TNftNotifications&) = delete;

  // Drops what came before, so that the next Added sees the next transaction's.
  void Drain() { (void)Read(nullptr); }
  // The jumps that this thread's transaction since Drain added to the table; false where they cannot
  // be told.
  bool Added(std::vector<TJump>& Jumps) { return Read(&Jumps); }

 private:
  bool Read(std::vector<TJump>* Jumps) {
    if (FSocket < 0) return false;
    const auto Thread = static_cast<uint32_t>(gettid());
    bool Lost = false, Found = false;
    std::vector<TJump> Pending;
    for (;;) {
      const ssize_t Length = recv(FSocket, FBuffer, sizeof FBuffer, MSG_TRUNC);
      if (Length < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOBUFS) {  // some were dropped; the socket reads on
          Lost = true;
          continue;
        }
        break;  // EAGAIN: all read
      }
      if (static_cast<std::size_t>(Length) > sizeof FBuffer) {
        Lost = true;
        continue;
      }
      for (std::string_view Rest(FBuffer, static_cast<std::size_t>(Length)); Rest.size() >= NLMSG_HDRLEN;) {
        nlmsghdr Message;
        std::memcpy(&Message, Rest.data(), sizeof Message);
        if (Message.nlmsg_len < NLMSG_HDRLEN || Message.nlmsg_len > Rest.size()) break;
        const std::string_view Body = Rest.substr(NLMSG_HDRLEN, Message.nlmsg_len - NLMSG_HDRLEN);
        Rest.remove_prefix(std::min<std::size_t>(NLMSG_ALIGN(Message.nlmsg_len), Rest.size()));
        if (Message.nlmsg_type >> 8 != NFNL_SUBSYS_NFTABLES || Body.size() < sizeof(nfgenmsg)) continue;
        nfgenmsg Header;
        std::memcpy(&Header, Body.data(), sizeof Header);
        const std::string_view List =
            Body.substr(std::min<std::size_t>(NLMSG_ALIGN(sizeof Header), Body.size()));
        const int Kind = Message.nlmsg_type & 0xFF;
        if (Kind == NFT_MSG_NEWRULE && Header.nfgen_family == NFPROTO_INET &&
            Text(Attribute(List, NFTA_RULE_TABLE)) == cTable) {
          const std::string_view Target = LoneJump(Attribute(List, NFTA_RULE_EXPRESSIONS));
          if (!Target.empty())
            Pending.push_back({std::string(Text(Attribute(List, NFTA_RULE_CHAIN))), std::string(Target),
                               BigEndian(Attribute(List, NFTA_RULE_HANDLE))});
        } else if (Kind == NFT_MSG_NEWGEN) {
          if (BigEndian(Attribute(List, NFTA_GEN_PROC_PID)) == Thread) {
            Found = true;
            if (Jumps) Jumps->swap(Pending);
          }
          Pending.clear();
        }
      }
    }
    return Found && !Lost;
  }

  int FSocket = -1;
  char FBuffer[1 << 16];
};

// ---- transactions -----------------------------------------------------------------------------------------

// One rule's part of a change: its own chain; the chain of the jump the backend made to it (null where
// the packet filter holds nothing of the rule: new or disabled) and the comment it made it with (or
// would have: the rule's name as it was); and what it is to hold: its nft rules (none: nothing) and the
// chain that is to jump to them, with the jump's comment.
struct TStep {
  const std::string* Own = nullptr;
  const char* OldParent = nullptr;
  std::string OldComment;
  std::vector<std::string> Rules;
  const char* Parent = nullptr;
  std::string Comment;
  uint64_t Jump = 0;  // the handle of the old jump, 0 where unknown; after the change, that of the new
};

// What a transaction relies on the table to hold: what the backend knows since its last transaction,
// or what a listing shows. For each direction (cBases), which of its chains are there and the handles
// of the jumps from its base chain to its gate; for each step, whether the rule's own chain is there
// and the jumps the backend made to it.
struct TSeen {
  bool Table = false;
  struct TChains {
    bool Base = false, Gate = false, Block = false, Allow = false;
  } Chains[2];
  std::vector<uint64_t> Gates[2];
  struct TRule {
    bool Chain = false;
    std::vector<std::pair<const char*, uint64_t>> Jumps;
  };
  std::vector<TRule> Rules;
};

// The transaction of a change: Steps' rules leave the packet filter and come again as they are now,
// and the chains they depend on are made sure of. Each direction's base chain jumps to its gate,
// which accepts the packets of connections already let through (established, and related ones such
// as their ICMP errors), then jumps to the chain of the block rules, then to that of the allow rules;
// the base chain ends in the profile's policy (accept). A rule thus decides whether a connection may
// start, as the firewall's rules do: an inbound block of remote port 53 does not drop the answers to
// this host's own queries to port 53. And a block rule wins over an allow rule whatever order they
// were made in.
//
// Every transaction deletes the jumps to the gates and the gates themselves and makes them anew, at
// the head of the base chains: a base chain flushed by someone, or a gate, has its jumps again. A
// rule's jump and its own chain go the same way. nft refuses to delete a chain that a rule still
// reaches, and a rule by a handle that is not there, so a handle that is stale, or that went to another
// rule, makes the whole transaction fail, changing nothing: the change then lists the table and tries
// again (Apply). So does a vanished chain or table, and a chain of the rule's that is there where the
// backend made none (it is made with "create").
std::string Transaction(const TSeen& Seen, const std::vector<TStep>& Steps) {
  const std::string Table = "\"family\":\"inet\",\"table\":\"" + std::string(cTable) + "\",";
  std::string Commands;
  const auto Command = [&](const char* Verb, const char* Object, const std::string& Body) {
    Commands += (Commands.empty() ? "{\"" : ",{\"") + std::string(Verb) + "\":{\"" + Object + "\":{" + Table +
                Body + "}}}";
  };
  const auto Name = [](const std::string& Chain) { return "\"name\":" + Quoted(Chain); };
  const auto Handle = [](const char* Chain, uint64_t Handle) {
    return "\"chain\":" + Quoted(Chain) + ",\"handle\":" + std::to_string(Handle);
  };
  const auto Expr = [](const char* Chain, const std::string& Expr) {
    return "\"chain\":" + Quoted(Chain) + ",\"expr\":[" + Expr + "]";
  };
  const auto Jump = [](const std::string& To) { return "{\"jump\":{\"target\":" + Quoted(To) + "}}"; };
  // Adding the table or a chain that is there changes nothing.
  if (!Seen.Table)
    Commands = "{\"add\":{\"table\":{\"family\":\"inet\",\"name\":\"" + std::string(cTable) + "\"}}}";
  for (int D = 0; D < 2; ++D) {
    const TBaseChains& C = cBases[D];
    if (!Seen.Chains[D].Block) Command("add", "chain", Name(C.Block));
    if (!Seen.Chains[D].Allow) Command("add", "chain", Name(C.Allow));
    if (!Seen.Chains[D].Base)
      Command(
          "add", "chain",
          Name(C.Base) + ",\"type\":\"filter\",\"hook\":\"" + C.Base + "\",\"prio\":0,\"policy\":\"accept\"");
    for (const uint64_t H : Seen.Gates[D]) Command("delete", "rule", Handle(C.Base, H));
    if (Seen.Chains[D].Gate) Command("delete", "chain", Name(C.Gate));
    Command("add", "chain", Name(C.Gate));
    Command("add", "rule",
            Expr(C.Gate,
                 "{\"match\":{\"op\":\"in\",\"left\":{\"ct\":{\"key\":\"state\"}},\"right\":[\"established\","
                 "\"related\"]}},{\"accept\":null}"));
    Command("add", "rule", Expr(C.Gate, Jump(C.Block)));
    Command("add", "rule", Expr(C.Gate, Jump(C.Allow)));
    Command("insert", "rule", Expr(C.Base, Jump(C.Gate)));
  }
  for (std::size_t I = 0; I < Steps.size(); ++I) {
    for (const auto& [Chain, H] : Seen.Rules[I].Jumps) Command("delete", "rule", Handle(Chain, H));
    if (Seen.Rules[I].Chain) Command("delete", "chain", Name(*Steps[I].Own));
  }
  for (const TStep& S : Steps) {
    if (S.Rules.empty()) continue;
    Command("create", "chain", Name(*S.Own));
    for (const std::string& R : S.Rules) Commands += ",{\"add\":" + R + "}";
    Command("add", "rule", "\"comment\":" + Quoted(S.Comment) + "," + Expr(S.Parent, Jump(*S.Own)));
  }
  return "{\"nftables\":[" + Commands + "]}";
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
    std::vector<TStep> None;
    std::string Commands = Transaction(TSeen(), None);
    Commands.insert(Commands.find('[') + 1,
                    "{\"add\":{\"table\":" + T + "}},{\"delete\":{\"table\":" + T + "}},");
    FReady = Commit(Commands, None);
  }
  ~TNftablesFirewallBackend() override {
    if (FContext) Nft().nft_ctx_free(FContext);
  }

  HRESULT Add(const TFirewallRuleData& Rule, uint64_t& Id) override {
    std::lock_guard Guard(FLock);
    if (!FReady) return E_ACCESSDENIED;
    TOwn Own{0, "rule_" + FTag + "_" + std::to_string(FNextChain), 0};
    std::vector<TStep> Steps(1);
    Steps[0].Own = &Own.Chain;
    Steps[0].OldComment = CommentOf(Rule.Name);
    if (const HRESULT R = Enforce(Rule, Steps[0]); R != S_OK) return R;
    if (const HRESULT R = Apply(Steps); R != S_OK) return R;
    ++FNextChain;
    FRules->Add(Rule, Id);
    Own.Id = Id;
    Own.Jump = Steps[0].Jump;
    FOwn.push_back(std::move(Own));
    return S_OK;
  }
  HRESULT Find(uint64_t Id, TFirewallRuleData& Rule) override { return FRules->Find(Id, Rule); }
  HRESULT Update(uint64_t Id, const TFirewallRuleData& Rule) override {
    std::lock_guard Guard(FLock);
    if (!FReady) return E_ACCESSDENIED;
    TFirewallRuleData Old;
    if (const HRESULT R = FRules->Find(Id, Old); R != S_OK) return R;
    TOwn& Own = OwnOf(Id);
    std::vector<TStep> Steps(1);
    Was(Own, Old, Steps[0]);
    if (const HRESULT R = Enforce(Rule, Steps[0]); R != S_OK) return R;
    // What only describes the rule (its description, grouping, ...) is no part of its nft rules: a
    // change that leaves them as they are touches none.
    TStep Before;
    Before.Own = &Own.Chain;
    if (Old.Enabled && Rule.Enabled && Enforce(Old, Before) == S_OK && Before.Rules == Steps[0].Rules &&
        Before.Parent == Steps[0].Parent)
      return FRules->Update(Id, Rule);
    if (const HRESULT R = Apply(Steps); R != S_OK) return R;
    Own.Jump = Steps[0].Jump;
    return FRules->Update(Id, Rule);
  }
  HRESULT RemoveByName(const UnicodeString& Name) override {
    std::lock_guard Guard(FLock);
    if (!FReady) return E_ACCESSDENIED;
    // Every rule of the name goes in one transaction, or none does.
    std::vector<std::pair<uint64_t, TFirewallRuleData>> All;
    FRules->List(All);
    std::vector<TStep> Steps;
    Steps.reserve(All.size());
    for (const auto& [Id, Data] : All)
      if (SameText(Data.Name.view(), Name.view())) Was(OwnOf(Id), Data, Steps.emplace_back());
    if (const HRESULT R = Apply(Steps); R != S_OK) return R;
    std::erase_if(FOwn, [&](const TOwn& O) {
      return std::any_of(Steps.begin(), Steps.end(), [&](const TStep& S) { return S.Own == &O.Chain; });
    });
    return FRules->RemoveByName(Name);
  }
  HRESULT List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) override {
    return FRules->List(Rules);
  }
  UnicodeString Refusal(const TFirewallRuleData& Rule) override {
    std::vector<std::string> Rules;
    const char* Parent = nullptr;
    UnicodeString Why;
    (void)NftRules(Rule, std::string(), Rules, Parent, Why);
    if (!Why.IsEmpty()) return Why;
    std::lock_guard Guard(FLock);
    return FRefused.IsEmpty() ? Why : Format(SFirewallChangeRefused, {Rule.Name, FRefused});
  }

 private:
  // A rule's own chain, which is its identity in the packet filter (see the top of this file), and the
  // handle of the jump the backend made to it, 0 where it made none or does not know it.
  struct TOwn {
    uint64_t Id = 0;
    std::string Chain;
    uint64_t Jump = 0;
  };
  TOwn& OwnOf(uint64_t Id) {
    return *std::find_if(FOwn.begin(), FOwn.end(), [&](const TOwn& O) { return O.Id == Id; });
  }
  // The step of a rule whose nft rules are in force as Old says: what the packet filter holds of it.
  static void Was(const TOwn& Own, const TFirewallRuleData& Old, TStep& Step) {
    Step.Own = &Own.Chain;
    Step.OldComment = CommentOf(Old.Name);
    if (!Old.Enabled) return;
    Step.OldParent = RuleChain(Old.Direction == 1, Old.Action != 1);
    Step.Jump = Own.Jump;
  }
  // What Step is to make of the rule New: its nft rules where it is enabled.
  static HRESULT Enforce(const TFirewallRuleData& New, TStep& Step) {
    if (!New.Enabled) return S_OK;
    UnicodeString Why;  // for Refusal
    if (const HRESULT R = NftRules(New, *Step.Own, Step.Rules, Step.Parent, Why); R != S_OK) return R;
    Step.Comment = CommentOf(New.Name);
    return S_OK;
  }

  // What the backend knows of the table for a transaction of Steps; false where it does not know a
  // handle that the transaction needs.
  bool Known(const std::vector<TStep>& Steps, TSeen& Seen) const {
    Seen = TSeen();
    Seen.Table = true;
    for (int D = 0; D < 2; ++D) {
      Seen.Chains[D] = {true, true, true, true};
      if (!FGates[D]) return false;
      Seen.Gates[D].push_back(FGates[D]);
    }
    for (const TStep& S : Steps) {
      TSeen::TRule& R = Seen.Rules.emplace_back();
      if (!S.OldParent) continue;
      if (!S.Jump) return false;
      R.Chain = true;
      R.Jumps.emplace_back(S.OldParent, S.Jump);
    }
    return true;
  }
  // What a listing of the table shows for a transaction of Steps. Only a jump alone that the backend
  // made counts as its own: one with the rule's comment, in a block or allow chain; any other rule
  // that reaches a rule's chain is left in place, and nft then refuses to delete the chain.
  bool Listed(const std::vector<TStep>& Steps, TSeen& Seen) {
    Seen = TSeen();
    Seen.Rules.resize(Steps.size());
    TListing Listing;
    // nft answers a listing of a table that is not there (flushed away) with an error.
    if (!Run("{\"nftables\":[{\"list\":{\"table\":{\"family\":\"inet\",\"name\":\"" + std::string(cTable) +
             "\"}}}]}"))
      return true;
    if (!ReadListing(Nft().nft_ctx_get_output_buffer(FContext), Listing)) return false;
    Seen.Table = true;
    for (int D = 0; D < 2; ++D) {
      const TBaseChains& C = cBases[D];
      Seen.Chains[D] = {Listing.HasChain(C.Base), Listing.HasChain(C.Gate), Listing.HasChain(C.Block),
                        Listing.HasChain(C.Allow)};
      for (const TListing::TJump& J : Listing.Jumps)
        if (J.Chain == C.Base && J.Target == C.Gate) Seen.Gates[D].push_back(J.Handle);
    }
    for (std::size_t I = 0; I < Steps.size(); ++I) {
      const TStep& S = Steps[I];
      Seen.Rules[I].Chain = Listing.HasChain(*S.Own);
      for (const TListing::TJump& J : Listing.Jumps) {
        if (J.Target != *S.Own || J.Comment != S.OldComment) continue;
        for (const TBaseChains& C : cBases)
          for (const char* Parent : {C.Block, C.Allow})
            if (J.Chain == Parent) Seen.Rules[I].Jumps.emplace_back(Parent, J.Handle);
      }
    }
    return true;
  }

  // One change (see Transaction): from what the backend knows, else from a listing; and once more from
  // a listing for as long as each shows the table otherwise than the try before, when nft refused it.
  HRESULT Apply(std::vector<TStep>& Steps) {
    FRefused = UnicodeString();
    if (std::none_of(Steps.begin(), Steps.end(),
                     [](const TStep& S) { return S.OldParent || !S.Rules.empty(); }))
      return S_OK;  // the packet filter holds nothing of these rules, and is to hold nothing
    // A rule's own chain is named when the rule is made, and kept: nft takes no empty name.
    for (const TStep& S : Steps)
      if (!S.Own || S.Own->empty()) return E_UNEXPECTED;
    TSeen Seen;
    bool Ready = Known(Steps, Seen);
    std::string Refused, Account;
    for (int Try = 0; Try < cTries; ++Try) {
      if (!Ready && !Listed(Steps, Seen)) {
        FRefused = u"its listing of the table could not be read"_us;
        return E_INVALIDARG;
      }
      Ready = false;
      std::string Commands = Transaction(Seen, Steps);
      if (Commands == Refused) break;  // the table is as it was when nft refused this
      if (Commit(Commands, Steps)) return S_OK;
      Account = Nft().nft_ctx_get_error_buffer(FContext);
      Refused = std::move(Commands);
    }
    // nft's account, for Refusal: a rule of someone else's that still reaches the chain (a jump with a
    // match of its own, a goto, a jump in a chain of its own), which this change may not remove, or what
    // nft refused in the rule.
    while (!Account.empty() && (Account.back() == '\n' || Account.back() == ' ')) Account.pop_back();
    FRefused = Account.empty() ? UnicodeString(u"it gave no reason") : U(Account);
    return E_INVALIDARG;
  }
  // Runs one transaction; where it is done, learns from the kernel's notifications the handles of the
  // jumps it made: to the gates, and to each step's chain.
  bool Commit(const std::string& Commands, std::vector<TStep>& Steps) {
    FNotifications.Drain();
    if (!Run(Commands)) return false;
    std::vector<TNftNotifications::TJump> Jumps;
    const bool Told = FNotifications.Added(Jumps);
    const auto HandleOf = [&](std::string_view Chain, std::string_view Target) -> uint64_t {
      if (Told)
        for (const auto& J : Jumps)
          if (J.Chain == Chain && J.Target == Target) return J.Handle;
      return 0;
    };
    for (int D = 0; D < 2; ++D) FGates[D] = HandleOf(cBases[D].Base, cBases[D].Gate);
    for (TStep& S : Steps) S.Jump = S.Rules.empty() ? 0 : HandleOf(S.Parent, *S.Own);
    return true;
  }
  // Runs one nft command; the output buffer then holds its own output only.
  bool Run(const std::string& Json) {
    (void)Nft().nft_ctx_get_output_buffer(FContext);  // drops the output of the one before
    (void)Nft().nft_ctx_get_error_buffer(FContext);
    return Nft().nft_run_cmd_from_buffer(FContext, Json.c_str()) == 0;
  }

  // Tries of a change that nft refuses while the table changes under it (restored, flushed, made anew
  // by another run).
  static constexpr int cTries = 8;

  std::mutex FLock;
  nft_ctx* FContext = nullptr;
  bool FReady = false;
  std::string FTag;  // of this backend's chains
  uint64_t FNextChain = 1;
  TComPtr<IFirewallBackend> FRules;
  std::vector<TOwn> FOwn;
  uint64_t FGates[2] = {};  // the handles of the jumps to the gates, 0 where not known
  TNftNotifications FNotifications;
  UnicodeString FRefused;  // why nft refused the last change, for Refusal
};

}  // namespace

TComPtr<IFirewallBackend> NewNftablesFirewallBackend() {
  return MakeInterfaced<TNftablesFirewallBackend, IFirewallBackend>();
}

}  // namespace Vesk
