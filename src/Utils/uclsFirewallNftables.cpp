// The firewall over nftables: a table of our own ("inet morvane"), changed through libnftables' JSON
// interface. The rules' properties are kept here, as in memory; the packet filter holds what they
// enforce: an enabled rule becomes nft rules in the block or allow chain of its direction, matching its
// protocol, interfaces, ports, ICMP types and addresses, with the rule's name (encoded) as comment. A
// rule is never enforced wider than it says: one limited by something the packet filter has no notion
// of (a program, a service, users) is refused. What only describes a rule (description, grouping,
// profiles, edge traversal) is kept and not enforced.
//
// Every text that reaches nft is parsed here first (ports as numbers and ranges, addresses through
// inet_pton) and handed over as JSON values, never spliced into a command, so a property cannot change
// what a command does. A rule nft refuses is not added: a change is one nft transaction.
//
// libnftables is opened when the backend is made (Utils/uclsLazyLibrary.h), so runs that never touch the
// packet filter do not load it; without it the backend refuses every change, as without the right to.
#include "Utils/uclsFirewall.h"

#include <arpa/inet.h>
#include <nftables/libnftables.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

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

std::string Trimmed(std::string S) {
  const auto B = S.find_first_not_of(' '), E = S.find_last_not_of(' ');
  return B == std::string::npos ? std::string() : S.substr(B, E - B + 1);
}

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  for (;;) {
    const auto Comma = Text.find(',', Start);
    Parts.push_back(Trimmed(Text.substr(Start, Comma - Start)));
    if (Comma == std::string::npos) return Parts;
    Start = Comma + 1;
  }
}

// A JSON set of ports ("80", "1000-2000"); empty for any. False for text that is not a port list.
bool PortSet(const UnicodeString& Ports, std::string& Json) {
  Json.clear();
  const std::string Text = Trimmed(ToUTF8(Ports));
  if (Text.empty() || Text == "*") return true;
  static const std::regex cPort("^([0-9]{1,5})(-([0-9]{1,5}))?$");
  std::string Items;
  for (const std::string& Part : Split(Text)) {
    std::smatch M;
    if (!std::regex_match(Part, M, cPort)) return false;
    const long Low = std::stol(M[1]), High = M[3].matched ? std::stol(M[3]) : Low;
    if (Low > 65535 || High > 65535 || High < Low) return false;
    if (!Items.empty()) Items += ',';
    Items += Low == High ? std::to_string(Low)
                         : "{\"range\":[" + std::to_string(Low) + "," + std::to_string(High) + "]}";
  }
  Json = "{\"set\":[" + Items + "]}";
  return true;
}

// The addresses of one family as a JSON set ("10.0.0.1", "10.0.0.0/8", "10.0.0.1-10.0.0.9"); both empty
// for any. False for text that is not an address list.
bool AddressSets(const UnicodeString& Addresses, std::string& V4, std::string& V6) {
  V4.clear();
  V6.clear();
  const std::string Text = Trimmed(ToUTF8(Addresses));
  if (Text.empty() || Text == "*") return true;
  const auto Family = [](const std::string& A) {
    unsigned char Buffer[16];
    if (inet_pton(AF_INET, A.c_str(), Buffer) == 1) return 4;
    if (inet_pton(AF_INET6, A.c_str(), Buffer) == 1) return 6;
    return 0;
  };
  std::string Items4, Items6;
  for (const std::string& Part : Split(Text)) {
    std::string Item;
    int F = 0;
    if (const auto Slash = Part.find('/'); Slash != std::string::npos) {
      const std::string Address = Part.substr(0, Slash), Length = Part.substr(Slash + 1);
      F = Family(Address);
      if (!F || Length.empty() || Length.size() > 3 || Length.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(Length) > (F == 4 ? 32 : 128))
        return false;
      Item = "{\"prefix\":{\"addr\":" + Quoted(Address) + ",\"len\":" + Length + "}}";
    } else if (const auto Dash = Part.find('-'); Dash != std::string::npos) {
      const std::string Low = Part.substr(0, Dash), High = Part.substr(Dash + 1);
      F = Family(Low);
      if (!F || Family(High) != F) return false;
      Item = "{\"range\":[" + Quoted(Low) + "," + Quoted(High) + "]}";
    } else {
      F = Family(Part);
      if (!F) return false;  // keywords such as "LocalSubnet" have no meaning here
      Item = Quoted(Part);
    }
    std::string& Items = F == 4 ? Items4 : Items6;
    if (!Items.empty()) Items += ',';
    Items += Item;
  }
  if (!Items4.empty()) V4 = "{\"set\":[" + Items4 + "]}";
  if (!Items6.empty()) V6 = "{\"set\":[" + Items6 + "]}";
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

// The chains of the table: each direction's base chain jumps first to the chain of its block rules,
// then to that of its allow rules, and ends in the profile's policy (accept), so that a block rule wins
// over an allow rule whatever order they were made in, as the firewall's rules do.
constexpr const char* cBaseChains[] = {"input", "output"};
std::string RuleChain(bool In, bool Block) {
  return std::string(In ? "input" : "output") + (Block ? "_block" : "_allow");
}

// The nft rules of a rule: one JSON "rule" object per address family and ICMP type it names; none for
// a disabled rule. E_INVALIDARG for what the packet filter cannot enforce: a rule limited to a program,
// a service, users, secure connections, interface types or address keywords would match more than it
// says.
HRESULT NftRules(const TFirewallRuleData& R, std::vector<std::string>& Rules, std::string& Chain) {
  Rules.clear();
  if (!R.Enabled) return S_OK;
  if (CheckFirewallRule(R) != S_OK) return E_INVALIDARG;
  if (!R.ApplicationName.IsEmpty() || !R.ServiceName.IsEmpty() || !R.LocalAppPackageId.IsEmpty() ||
      !R.LocalUserOwner.IsEmpty() || !R.LocalUserAuthorizedList.IsEmpty() ||
      !R.RemoteUserAuthorizedList.IsEmpty() || !R.RemoteMachineAuthorizedList.IsEmpty() ||
      R.SecureFlags != 0 || !(R.InterfaceTypes.IsEmpty() || SameText(R.InterfaceTypes.view(), u"All")))
    return E_INVALIDARG;
  const bool In = R.Direction == 1;
  std::string Local, Remote, Local4, Local6, Remote4, Remote6;
  if (!PortSet(R.LocalPorts, Local) || !PortSet(R.RemotePorts, Remote) ||
      !AddressSets(R.LocalAddresses, Local4, Local6) || !AddressSets(R.RemoteAddresses, Remote4, Remote6))
    return E_INVALIDARG;
  std::vector<std::string> Common;
  // The protocol is always matched, with or without ports: a TCP rule never takes UDP.
  if (R.Protocol != 256)
    Common.push_back(Match("{\"meta\":{\"key\":\"l4proto\"}}", std::to_string(R.Protocol)));
  std::vector<UnicodeString> Interfaces;
  if (FirewallInterfaceNames(R.Interfaces, Interfaces) != S_OK) return E_INVALIDARG;
  if (!Interfaces.empty()) {
    std::string Names;
    for (const UnicodeString& I : Interfaces) {
      const std::string Name = ToUTF8(I);
      // No interface has a longer name, or one with blanks, "/" or ":"; quotes and backslashes would
      // be listed as they are, as a comment's would.
      if (Name.size() > 15 || Name.find_first_of(" /:\"'\\") != std::string::npos ||
          std::any_of(Name.begin(), Name.end(), [](unsigned char C) { return C <= 0x20 || C >= 0x7F; }))
        return E_INVALIDARG;
      Names += (Names.empty() ? "" : ",") + Quoted(Name);
    }
    Common.push_back(Match(std::string("{\"meta\":{\"key\":\"") + (In ? "iifname" : "oifname") + "\"}}",
                           "{\"set\":[" + Names + "]}"));
  }
  const char* Transport = R.Protocol == 6 ? "tcp" : "udp";
  const auto Port = [&](const char* Field, const std::string& Set) {
    if (!Set.empty())
      Common.push_back(
          Match("{\"payload\":{\"protocol\":\"" + std::string(Transport) + "\",\"field\":\"" + Field + "\"}}",
                Set));
  };
  Port(In ? "dport" : "sport", Local);
  Port(In ? "sport" : "dport", Remote);
  // One variant per "type:code" item; a single one that matches any ICMP message where none are named.
  std::vector<std::string> IcmpMatches{std::string()};
  if (const std::string Icmp = Trimmed(ToUTF8(R.IcmpTypesAndCodes)); !Icmp.empty() && Icmp != "*") {
    IcmpMatches.clear();
    const std::string Header = R.Protocol == 1 ? "icmp" : "icmpv6";
    for (const std::string& Item : Split(Icmp)) {
      const auto Colon = Item.find(':');
      // The checked numbers as JSON writes them: "08" is no JSON number.
      const auto Number = [](const std::string& T) { return std::to_string(std::stoul(T)); };
      const std::string Type = Number(Item.substr(0, Colon)), Code = Item.substr(Colon + 1);
      std::string M = Match("{\"payload\":{\"protocol\":\"" + Header + "\",\"field\":\"type\"}}", Type);
      if (Code != "*")
        M += "," + Match("{\"payload\":{\"protocol\":\"" + Header + "\",\"field\":\"code\"}}", Number(Code));
      IcmpMatches.push_back(M + ",");
    }
  }
  const std::string Verdict = R.Action == 1 ? "{\"accept\":null}" : "{\"drop\":null}";
  Chain = RuleChain(In, R.Action != 1);
  const std::string Comment = Quoted(CommentOf(R.Name));
  const auto Rule = [&](const char* Family, const std::string& LocalSet, const std::string& RemoteSet) {
    std::string Expr;
    for (const std::string& E : Common) Expr += E + ",";
    const auto Address = [&](const char* Field, const std::string& Set) {
      if (!Set.empty())
        Expr += Match("{\"payload\":{\"protocol\":\"" + std::string(Family) + "\",\"field\":\"" + Field + "\"}}", Set) + ",";
    };
    Address(In ? "daddr" : "saddr", LocalSet);
    Address(In ? "saddr" : "daddr", RemoteSet);
    for (const std::string& Icmp : IcmpMatches)
      Rules.push_back("{\"rule\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) +
                      "\",\"chain\":\"" + Chain + "\",\"comment\":" + Comment + ",\"expr\":[" + Expr + Icmp +
                      Verdict + "]}}");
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
    Nft().nft_ctx_output_set_flags(FContext, NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE | NFT_CTX_OUTPUT_ECHO);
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
    const auto Jump = [](const char* From, const std::string& To) {
      return "{\"add\":{\"rule\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) +
             "\",\"chain\":\"" + From + "\",\"expr\":[{\"jump\":{\"target\":\"" + To + "\"}}]}}}";
    };
    std::string Commands =
        "{\"add\":{\"table\":" + T + "}},{\"delete\":{\"table\":" + T + "}},{\"add\":{\"table\":" + T + "}}";
    for (const char* Base : cBaseChains) {
      const bool In = std::string_view(Base) == "input";
      Commands += "," + ChainOf(RuleChain(In, true), nullptr) + "," + ChainOf(RuleChain(In, false), nullptr) +
                  "," + ChainOf(Base, Base) + "," + Jump(Base, RuleChain(In, true)) + "," +
                  Jump(Base, RuleChain(In, false));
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
  HRESULT List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) override { return FRules->List(Rules); }

 private:
  std::vector<uint64_t>& HandlesOf(uint64_t Id) {
    for (auto& [K, H] : FHandles)
      if (K == Id) return H;
    return FHandles.emplace_back(Id, std::vector<uint64_t>{}).second;
  }

  // One transaction: the rules of Old go (by their handles), those of New come; Handles receives theirs.
  HRESULT Apply(const std::vector<uint64_t>& Old, const TFirewallRuleData& New, std::vector<uint64_t>& Handles) {
    if (!FReady) return E_ACCESSDENIED;
    std::vector<std::string> Rules;
    std::string Chain;
    if (New.Enabled)
      if (const HRESULT R = NftRules(New, Rules, Chain); R != S_OK) return R;
    std::string Commands;
    for (const uint64_t H : Old) {
      // The chain is looked up by handle in both; the one that does not hold it is not asked.
      Commands += (Commands.empty() ? "" : ",") + std::string("{\"delete\":{\"rule\":{\"family\":\"inet\",\"table\":\"") +
                  cTable + "\",\"chain\":\"" + ChainOfHandle(H) + "\",\"handle\":" + std::to_string(H) + "}}}";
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
