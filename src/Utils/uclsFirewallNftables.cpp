// The firewall over nftables: a table of our own ("inet morvane") with an input and an output chain,
// changed through libnftables' JSON interface. The rules' properties are kept here, as in memory; the
// packet filter holds what of them it can enforce: an enabled rule becomes one nft rule per address
// family it names, in the chain of its direction, matching its protocol, ports and addresses, with the
// rule's name as comment. Properties the packet filter has no notion of (applications, services,
// profiles, users) are kept and not enforced.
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

// The nft rules of a rule: one JSON "rule" object per address family; none for a disabled rule.
// E_INVALIDARG for properties the packet filter cannot take.
HRESULT NftRules(const TFirewallRuleData& R, std::vector<std::string>& Rules) {
  Rules.clear();
  if (!R.Enabled) return S_OK;
  if (R.Direction != 1 && R.Direction != 2) return E_INVALIDARG;
  const bool In = R.Direction == 1;
  std::string Local, Remote, Local4, Local6, Remote4, Remote6;
  if (!PortSet(R.LocalPorts, Local) || !PortSet(R.RemotePorts, Remote) ||
      !AddressSets(R.LocalAddresses, Local4, Local6) || !AddressSets(R.RemoteAddresses, Remote4, Remote6))
    return E_INVALIDARG;
  std::string Protocol;
  switch (R.Protocol) {
    case 6: Protocol = "tcp"; break;
    case 17: Protocol = "udp"; break;
    case 256: break;
    default:
      if (R.Protocol < 0 || R.Protocol > 255) return E_INVALIDARG;
  }
  // Ports belong to TCP and UDP only.
  if ((!Local.empty() || !Remote.empty()) && Protocol.empty()) return E_INVALIDARG;
  std::vector<std::string> Common;
  if (Protocol.empty() && R.Protocol != 256)
    Common.push_back(Match("{\"meta\":{\"key\":\"l4proto\"}}", std::to_string(R.Protocol)));
  const auto Port = [&](const char* Field, const std::string& Set) {
    if (!Set.empty())
      Common.push_back(Match("{\"payload\":{\"protocol\":\"" + Protocol + "\",\"field\":\"" + Field + "\"}}", Set));
  };
  Port(In ? "dport" : "sport", Local);
  Port(In ? "sport" : "dport", Remote);
  const std::string Verdict = R.Action == 1 ? "{\"accept\":null}" : "{\"drop\":null}";
  const std::string Chain = In ? "input" : "output";
  std::string Name = ToUTF8(R.Name);
  if (Name.size() > 127) Name.resize(127);  // nft's longest comment
  while (!Name.empty() && (static_cast<unsigned char>(Name.back()) & 0xC0) == 0x80) Name.pop_back();
  if (!Name.empty() && static_cast<unsigned char>(Name.back()) >= 0xC0) Name.pop_back();
  const auto Rule = [&](const char* Family, const std::string& LocalSet, const std::string& RemoteSet) {
    std::string Expr;
    for (const std::string& E : Common) Expr += E + ",";
    const auto Address = [&](const char* Field, const std::string& Set) {
      if (!Set.empty())
        Expr += Match("{\"payload\":{\"protocol\":\"" + std::string(Family) + "\",\"field\":\"" + Field + "\"}}", Set) + ",";
    };
    Address(In ? "daddr" : "saddr", LocalSet);
    Address(In ? "saddr" : "daddr", RemoteSet);
    Expr += Verdict;
    Rules.push_back("{\"rule\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) + "\",\"chain\":\"" + Chain +
                    "\",\"comment\":" + Quoted(Name) + ",\"expr\":[" + Expr + "]}}");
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
    const auto ChainOf = [](const char* Name) {
      return "{\"add\":{\"chain\":{\"family\":\"inet\",\"table\":\"" + std::string(cTable) + "\",\"name\":\"" + Name +
             "\",\"type\":\"filter\",\"hook\":\"" + Name + "\",\"prio\":0,\"policy\":\"accept\"}}}";
    };
    FReady = Run("{\"nftables\":[{\"add\":{\"table\":" + T + "}},{\"delete\":{\"table\":" + T + "}},{\"add\":{\"table\":" +
                 T + "}}," + ChainOf("input") + "," + ChainOf("output") + "]}");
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
    if (New.Enabled)
      if (const HRESULT R = NftRules(New, Rules); R != S_OK) return R;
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
    // The echo names each added rule with its handle, in order.
    // (A comment's quotes come escaped, so no comment can pose as a handle.)
    static const std::regex cHandle(
        "\"add\": *\\{\"rule\": *\\{[^{]*?\"chain\": *\"(input|output)\".*?\"handle\": *([0-9]+)\\}\\}\\}");
    const std::string Echo = Nft().nft_ctx_get_output_buffer(FContext);
    for (std::sregex_iterator It(Echo.begin(), Echo.end(), cHandle), End; It != End; ++It) {
      const uint64_t H = std::stoull((*It)[2]);
      FChains.emplace_back(H, (*It)[1]);
      Handles.push_back(H);
    }
    return S_OK;
  }
  std::string ChainOfHandle(uint64_t H) const {
    for (const auto& [K, C] : FChains)
      if (K == H) return C;
    return "input";
  }
  bool Run(const std::string& Json) { return Nft().nft_run_cmd_from_buffer(FContext, Json.c_str()) == 0; }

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
