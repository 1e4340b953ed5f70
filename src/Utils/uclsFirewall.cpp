/*
 * Implements the scriptable rule, rules-collection and policy objects over an IFirewallBackend,
 * plus the one value check every rule passes and an in-memory backend. TNetFwPolicy2 hands out a
 * TNetFwRules bound to the backend current at that moment. Its Add attaches a loose TNetFwRule
 * under the id the backend returns. From then on each property read refetches the backend's copy,
 * and each write is checked by CheckFirewallRule, sent through Update and kept locally only when
 * the backend accepts it. The installed backend is a process-wide pointer under its own mutex,
 * made lazily.
 */
#include "Utils/uclsFirewall.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "TypeLibs/utlbNetFw.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/VtableDispatch.h"

namespace Vesk {

using namespace NetFw;

namespace {

// Rules are found by name without regard to case, as the firewall compares them.
bool SameRuleName(const UnicodeString& A, const UnicodeString& B) { return SameText(A.view(), B.view()); }

// ---- the values a rule takes ----

// The items of a comma-separated list, blanks around each trimmed.
std::vector<std::string> ListItems(const std::string& Text) {
  // Splits at every comma and trims spaces only, not tabs; empty pieces stay as empty items, so
  // "80,,90" gives "80", "", "90", and every item reader then refuses the empty one.
  std::vector<std::string> Items;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Text.find(',', Start);
    std::string Item = Text.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
    // For "  8080 " B is 2 and E is 5, giving "8080"; an all-blank item becomes empty.
    const auto B = Item.find_first_not_of(' '), E = Item.find_last_not_of(' ');
    Items.push_back(B == std::string::npos ? std::string() : Item.substr(B, E - B + 1));
    if (Comma == std::string::npos) return Items;
    Start = Comma + 1;
  }
}

// Case-insensitive, so "rpc" counts as the keyword "RPC".
bool IsWordOf(const std::string& Item, std::initializer_list<const char*> Words) {
  for (const char* W : Words)
    if (SameText(U(Item).view(), U(W).view())) return true;
  return false;
}

// A decimal number of at most five digits, not above Max.
bool NumberUpTo(const std::string& Text, unsigned Max, unsigned& Value) {
  // At most five digits keeps stoul far from overflow before the Max test; signs, spaces and hex
  // fail the digit check, while leading zeros pass, so "08" is 8.
  if (Text.empty() || Text.size() > 5 || Text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  Value = static_cast<unsigned>(std::stoul(Text));
  return Value <= Max;
}

// A list text is "*" or blank for any (no items), else every item must pass Item, which reads it.
template <class T, class F>
bool ListOf(const UnicodeString& Text, std::vector<T>& Items, F&& Item) {
  Items.clear();
  const std::string Whole = ToUTF8(Text);
  // Blank or "*" as the whole text means any and yields no items; a "*" inside a list, as in
  // "80,*", is an item and must pass Item.
  if (Whole.find_first_not_of(' ') == std::string::npos || Whole == "*") return true;
  for (const std::string& I : ListItems(Whole)) {
    // Each item is default-constructed in place and filled by Item; on the first failure the list
    // is emptied, so callers never see a partial result.
    if (!Item(I, Items.emplace_back())) {
      Items.clear();
      return false;
    }
  }
  return true;
}

// The family of an address (4 or 6) with its bytes; 0 for text that is not one.
int AddressFamily(const std::string& Text, unsigned char (&Bytes)[16]) {
  // Zeroing first leaves the unused tail of an IPv4 address's 16 bytes at zero for the later
  // memcpy and memcmp.
  std::memset(Bytes, 0, sizeof Bytes);
  if (inet_pton(AF_INET, Text.c_str(), Bytes) == 1) return 4;
  if (inet_pton(AF_INET6, Text.c_str(), Bytes) == 1) return 6;
  return 0;
}

bool ValidInterfaceTypes(const UnicodeString& Types) {
  const std::string T = ToUTF8(Types);
  // Empty text passes, but a blank item from a stray comma does not, and neither does "*".
  if (T.empty()) return true;
  for (const std::string& I : ListItems(T))
    if (!IsWordOf(I, {"All", "RemoteAccess", "Wireless", "Lan"})) return false;
  return true;
}

bool AnyText(const UnicodeString& Text) {
  const std::string T = ToUTF8(Text);
  // True when the text names specific values: "80" yes; "", "  " or "*" no.
  return T.find_first_not_of(' ') != std::string::npos && T != "*";
}

// The value of an Interfaces property that FirewallInterfaceNames refuses, as its refusal shows it: the
// item at fault of an array of names, else the value.
UnicodeString InterfacesFault(const Variant& Interfaces) {
  const auto Shown = [](const Variant& V) {
    try {
      return VarToStr(V);
    } catch (...) {
      return VarTypeAsText(V.VType());  // no text, such as an array of two dimensions
    }
  };
  const Variant V = Interfaces.Dereferenced();
  // Follows FirewallInterfaceNames' rule for items: the first item that is not a non-empty string
  // is shown; for any other value the whole of it is shown.
  if (VarIsArray(V) && VarArrayDimCount(V) == 1)
    for (int32_t I = VarArrayLowBound(V, 1), High = VarArrayHighBound(V, 1); I <= High; ++I) {
      const Variant Item = VarArrayGet(V, std::span<const int32_t>(&I, 1)).Dereferenced();
      if (!VarIsStr(Item) || Item.AsUnicodeString().IsEmpty()) return Shown(Item);
    }
  return Shown(V);
}

// Raises the refusal of a value that Why names.
[[noreturn]] void Refuse(const UnicodeString& Why) { throw EOleSysError(Why, E_INVALIDARG); }

UnicodeString NoName() { return Format(SFirewallInvalidValue, {UnicodeString(u"Name"), UnicodeString()}); }

// Raises a failure of Backend, with its account of a refused rule as the message where it gives one.
void BackendCheck(IFirewallBackend& Backend, HRESULT Hr, const TFirewallRuleData& Rule) {
  // Only E_INVALIDARG asks the backend for a reason; an empty reason, and any other failure, fall
  // through to OleCheck, which lets S_OK pass.
  if (Hr == E_INVALIDARG)
    if (const UnicodeString Why = Backend.Refusal(Rule); !Why.IsEmpty()) throw EOleSysError(Why, Hr);
  OleCheck(Hr);
}

std::mutex& BackendLock() {
  static std::mutex Lock;
  return Lock;
}

// Null until SetFirewallBackend or CurrentFirewallBackend fills it; both touch it only under
// BackendLock().
TComPtr<IFirewallBackend>& InstalledBackend() {
  static TComPtr<IFirewallBackend> Backend;
  return Backend;
}

// The firewall's objects: their members are called through the vtable only.
class TFirewallDispatchObject : public TVtableDispatchObject {
  VESK_CLASS(TFirewallDispatchObject, TVtableDispatchObject)
};

// Loose while FBackend is null, with FData holding the properties; once attached, the backend owns
// them and FData is only the last copy read or written. Every accessor takes FLock.
class TNetFwRule final : public TFirewallDispatchObject, public virtual INetFwRule3 {
  VESK_CLASS(TNetFwRule, TFirewallDispatchObject)
  TNetFwRule() = default;
  // A rule of Backend, known there as Id.
  TNetFwRule(TComPtr<IFirewallBackend> Backend, uint64_t Id, TFirewallRuleData Data)
      : FData(std::move(Data)), FBackend(std::move(Backend)), FId(Id) {}

  // A copy of the properties, for the rules collection.
  TFirewallRuleData Data() {
    std::lock_guard Guard(FLock);
    return Current();
  }
  // Makes the rule the backend's, as Id.
  void Attach(TComPtr<IFirewallBackend> Backend, uint64_t Id) {
    std::lock_guard Guard(FLock);
    FBackend = std::move(Backend);
    FId = Id;
  }
  bool IsAttached() {
    std::lock_guard Guard(FLock);
    return FBackend.Get() != nullptr;
  }

// Each getter reads through Current() and each put_ goes through Change, so every string and
// Variant property is checked and, on an attached rule, written to the backend.
#define VESK_RULE_PROPERTY(Type, Name, Field)               \
  Type Name() override {                                    \
    std::lock_guard Guard(FLock);                           \
    return Current().Field;                                 \
  }                                                         \
  void put_##Name(const Type& Value) override {             \
    Change([&](TFirewallRuleData& D) { D.Field = Value; }); \
  }
  VESK_RULE_PROPERTY(UnicodeString, Name, Name)
  VESK_RULE_PROPERTY(UnicodeString, Description, Description)
  VESK_RULE_PROPERTY(UnicodeString, ApplicationName, ApplicationName)
  VESK_RULE_PROPERTY(UnicodeString, serviceName, ServiceName)
  VESK_RULE_PROPERTY(UnicodeString, LocalPorts, LocalPorts)
  VESK_RULE_PROPERTY(UnicodeString, RemotePorts, RemotePorts)
  VESK_RULE_PROPERTY(UnicodeString, LocalAddresses, LocalAddresses)
  VESK_RULE_PROPERTY(UnicodeString, RemoteAddresses, RemoteAddresses)
  VESK_RULE_PROPERTY(UnicodeString, IcmpTypesAndCodes, IcmpTypesAndCodes)
  VESK_RULE_PROPERTY(Variant, Interfaces, Interfaces)
  VESK_RULE_PROPERTY(UnicodeString, InterfaceTypes, InterfaceTypes)
  VESK_RULE_PROPERTY(UnicodeString, Grouping, Grouping)
  VESK_RULE_PROPERTY(UnicodeString, LocalAppPackageId, LocalAppPackageId)
  VESK_RULE_PROPERTY(UnicodeString, LocalUserOwner, LocalUserOwner)
  VESK_RULE_PROPERTY(UnicodeString, LocalUserAuthorizedList, LocalUserAuthorizedList)
  VESK_RULE_PROPERTY(UnicodeString, RemoteUserAuthorizedList, RemoteUserAuthorizedList)
  VESK_RULE_PROPERTY(UnicodeString, RemoteMachineAuthorizedList, RemoteMachineAuthorizedList)
#undef VESK_RULE_PROPERTY
#define VESK_RULE_NUMBER(Type, Name, Field)                 \
  Type Name() override {                                    \
    std::lock_guard Guard(FLock);                           \
    return Current().Field;                                 \
  }                                                         \
  void put_##Name(Type Value) override {                    \
    Change([&](TFirewallRuleData& D) { D.Field = Value; }); \
  }
  VESK_RULE_NUMBER(int32_t, Protocol, Protocol)
  VESK_RULE_NUMBER(uint32_t, Direction, Direction)
  VESK_RULE_NUMBER(int32_t, Profiles, Profiles)
  VESK_RULE_NUMBER(uint32_t, Action, Action)
  VESK_RULE_NUMBER(int32_t, EdgeTraversalOptions, EdgeTraversalOptions)
  VESK_RULE_NUMBER(int32_t, SecureFlags, SecureFlags)
#undef VESK_RULE_NUMBER
  VARIANT_BOOL Enabled() override {
    // VARIANT_TRUE is -1; put_Enabled treats any nonzero value as true, so 1 also enables.
    std::lock_guard Guard(FLock);
    return Current().Enabled ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void put_Enabled(VARIANT_BOOL Value) override {
    Change([&](TFirewallRuleData& D) { D.Enabled = Value != 0; });
  }
  VARIANT_BOOL EdgeTraversal() override {
    std::lock_guard Guard(FLock);
    return Current().EdgeTraversal ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void put_EdgeTraversal(VARIANT_BOOL Value) override {
    Change([&](TFirewallRuleData& D) { D.EdgeTraversal = Value != 0; });
  }

 private:
  // The properties as they are now: the backend's for an attached rule. Called under FLock.
  const TFirewallRuleData& Current() {
    // Refetches on every call, so changes made through another object of the same rule show here;
    // a rule gone from the backend raises the backend's failure instead of returning stale data.
    if (FBackend.Get()) OleCheck(FBackend->Find(FId, FData));
    return FData;
  }
  // Applies Edit to a copy; an attached rule takes it only when the backend did.
  template <class E>
  void Change(E&& Edit) {
    // The new state is built from the backend's current copy, checked locally, then sent to the
    // backend, and stored in FData only after both pass; a raise at any step leaves the rule as
    // the backend holds it.
    std::lock_guard Guard(FLock);
    TFirewallRuleData Next = Current();
    Edit(Next);
    UnicodeString Why;
    if (CheckFirewallRule(Next, Why) != S_OK) Refuse(Why);  // the same values for every backend, loose or not
    if (FBackend.Get()) {
      if (Next.Name.IsEmpty()) Refuse(NoName());  // the firewall keeps no rule without a name
      BackendCheck(*FBackend, FBackend->Update(FId, Next), Next);
    }
    FData = std::move(Next);
  }

  // Held for the whole of Change, including the backend call.
  std::mutex FLock;
  TFirewallRuleData FData;
  TComPtr<IFirewallBackend> FBackend;  // null while the rule is loose
  // Meaningful only while FBackend is set.
  uint64_t FId = 0;
};

// Walks a snapshot taken when _NewEnum ran; rules added or removed afterwards are not seen.
class TRuleEnumerator final : public TInterfacedObject, public IEnumVARIANT {
  VESK_CLASS(TRuleEnumerator, TInterfacedObject)
  explicit TRuleEnumerator(std::vector<TComPtr<INetFwRule>> Rules) : FRules(std::move(Rules)) {}
  HRESULT Next(uint32_t Count, Variant* Elements, uint32_t& Fetched) noexcept override {
    Fetched = 0;
    while (Fetched < Count && FAt < FRules.size()) Elements[Fetched++] = Variant(FRules[FAt++]);
    // Asking for 3 with 2 left fills 2, sets Fetched to 2 and answers S_FALSE.
    return Fetched == Count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t Count) noexcept override {
    const std::size_t Left = FRules.size() - FAt;
    // Clamps to the end: skipping 5 with 2 left moves to the end and answers S_FALSE.
    FAt += Count < Left ? Count : Left;
    return Count <= Left ? S_OK : S_FALSE;
  }
  HRESULT Reset() noexcept override {
    FAt = 0;
    return S_OK;
  }

 private:
  std::vector<TComPtr<INetFwRule>> FRules;
  std::size_t FAt = 0;
};

// Nothing is cached: each call lists the backend afresh, so rules added through other objects are
// counted and enumerated.
class TNetFwRules final : public TFirewallDispatchObject, public virtual INetFwRules {
  VESK_CLASS(TNetFwRules, TFirewallDispatchObject)
  explicit TNetFwRules(TComPtr<IFirewallBackend> Backend) : FBackend(std::move(Backend)) {}

  int32_t Count() override { return static_cast<int32_t>(List().size()); }
  void Add(INetFwRule* Rule) override {
    auto* Own = dynamic_cast<TNetFwRule*>(Rule);
    // Only this system's rule objects, and each once: a rule belongs to one place.
    if (!Own || Own->IsAttached()) OleCheck(E_INVALIDARG);
    // A loose rule may have an empty name, so it is checked here; the rule's other values were
    // checked at each put.
    const TFirewallRuleData Data = Own->Data();
    if (Data.Name.IsEmpty()) Refuse(NoName());
    uint64_t Id = 0;
    BackendCheck(*FBackend, FBackend->Add(Data, Id), Data);
    // Attached only after the backend accepted it, so a refused Add leaves the object loose and
    // usable.
    Own->Attach(FBackend, Id);
  }
  void Remove(const UnicodeString& Name) override {
    // Carries only the name, so the backend's Refusal can name the rule; the memory backend
    // answers S_OK even when no rule has that name.
    TFirewallRuleData Removed;
    Removed.Name = Name;
    BackendCheck(*FBackend, FBackend->RemoveByName(Name), Removed);
  }
  // Failures come back as HRESULTs: the first rule whose name matches regardless of case wins when
  // several share it, and any exception is reported as E_OUTOFMEMORY.
  HRESULT Item(const UnicodeString& Name, TComPtr<INetFwRule>& Rule) noexcept override {
    Rule = nullptr;
    try {
      std::vector<std::pair<uint64_t, TFirewallRuleData>> Rules;
      if (const HRESULT Hr = FBackend->List(Rules); Failed(Hr)) return Hr;
      for (auto& [Id, Data] : Rules)
        if (SameRuleName(Data.Name, Name)) {
          // Each lookup makes a new object for the same backend rule; such objects stay in step
          // through Current().
          Rule = MakeInterfaced<TNetFwRule, INetFwRule>(FBackend, Id, std::move(Data));
          return S_OK;
        }
      return FW_E_RULE_NOT_FOUND;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  TComPtr<IInterface> _NewEnum() override {
    std::vector<TComPtr<INetFwRule>> Rules;
    for (auto& [Id, Data] : List())
      Rules.push_back(MakeInterfaced<TNetFwRule, INetFwRule>(FBackend, Id, std::move(Data)));
    return MakeInterfaced<TRuleEnumerator, IInterface>(std::move(Rules));
  }

 private:
  // Raises on a backend failure, unlike Item.
  std::vector<std::pair<uint64_t, TFirewallRuleData>> List() {
    std::vector<std::pair<uint64_t, TFirewallRuleData>> Rules;
    OleCheck(FBackend->List(Rules));
    return Rules;
  }
  TComPtr<IFirewallBackend> FBackend;
};

class TNetFwPolicy2 final : public TFirewallDispatchObject, public virtual INetFwPolicy2 {
  VESK_CLASS(TNetFwPolicy2, TFirewallDispatchObject)
  TComPtr<INetFwRules> Rules() override {
    // Bound to the backend current at this call; a later SetFirewallBackend does not move
    // collections or rules made before it.
    return MakeInterfaced<TNetFwRules, INetFwRules>(CurrentFirewallBackend());
  }
};

}  // namespace

HRESULT FirewallInterfaceNames(const Variant& Interfaces, std::vector<UnicodeString>& Names) {
  Names.clear();
  const Variant V = Interfaces.Dereferenced();
  const auto Name = [&](const Variant& Item) {
    if (!VarIsStr(Item) || Item.AsUnicodeString().IsEmpty()) return false;
    Names.push_back(Item.AsUnicodeString());
    return true;
  };
  // Empty or Null means every interface and gives no names; a single string must be non-empty;
  // otherwise only a one-dimensional array of non-empty strings passes, whatever its low bound.
  if (VarIsEmpty(V) || VarIsNull(V)) return S_OK;
  if (VarIsStr(V)) return Name(V) ? S_OK : E_INVALIDARG;
  if (!VarIsArray(V) || VarArrayDimCount(V) != 1) return E_INVALIDARG;
  for (int32_t I = VarArrayLowBound(V, 1), High = VarArrayHighBound(V, 1); I <= High; ++I)
    if (!Name(VarArrayGet(V, std::span<const int32_t>(&I, 1)).Dereferenced())) return E_INVALIDARG;
  return S_OK;
}

bool FirewallPortItems(const UnicodeString& Ports, std::vector<TFirewallPortItem>& Items) {
  return ListOf(Ports, Items, [](const std::string& I, TFirewallPortItem& Item) {
    // Keywords match in any case but are stored as written.
    if (IsWordOf(I, {"RPC", "RPC-EPMap", "IPHTTPS", "Teredo", "Ply2Disc", "mDNS"})) {
      Item.Keyword = U(I);
      return true;
    }
    // "80" gives 80..80 and "1000-2000" a range; "2000-1000", "70000", "-80" and "1-2-3" fail
    // because a side is out of range, empty or not digits.
    const auto Dash = I.find('-');
    unsigned Low = 0, High = 0;
    if (Dash == std::string::npos) {
      if (!NumberUpTo(I, 65535, Low)) return false;
      High = Low;
    } else if (!NumberUpTo(I.substr(0, Dash), 65535, Low) || !NumberUpTo(I.substr(Dash + 1), 65535, High) ||
               Low > High) {
      return false;
    }
    Item.Low = static_cast<uint16_t>(Low);
    Item.High = static_cast<uint16_t>(High);
    return true;
  });
}

bool FirewallAddressItems(const UnicodeString& Addresses, std::vector<TFirewallAddressItem>& Items) {
  return ListOf(Addresses, Items, [](const std::string& I, TFirewallAddressItem& Item) {
    if (IsWordOf(I, {"LocalSubnet", "DNS", "DHCP", "WINS", "DefaultGateway"})) {
      Item.Keyword = U(I);
      return true;
    }
    if (const auto Slash = I.find('/'); Slash != std::string::npos) {
      Item.Family = AddressFamily(I.substr(0, Slash), Item.Low);
      unsigned Length = 0;
      if (!Item.Family || !NumberUpTo(I.substr(Slash + 1), Item.Family == 4 ? 32 : 128, Length)) return false;
      std::memcpy(Item.High, Item.Low, sizeof Item.High);
      Item.PrefixLength = static_cast<int>(Length);
      return true;
    }
    if (const auto Dash = I.find('-'); Dash != std::string::npos) {
      Item.Family = AddressFamily(I.substr(0, Dash), Item.Low);
      return Item.Family && AddressFamily(I.substr(Dash + 1), Item.High) == Item.Family &&
             std::memcmp(Item.Low, Item.High, Item.Family == 4 ? 4 : 16) <= 0;
    }
    Item.Family = AddressFamily(I, Item.Low);
    std::memcpy(Item.High, Item.Low, sizeof Item.High);
    return Item.Family != 0;
  });
}

bool FirewallIcmpItems(const UnicodeString& TypesAndCodes, std::vector<TFirewallIcmpItem>& Items) {
  return ListOf(TypesAndCodes, Items, [](const std::string& I, TFirewallIcmpItem& Item) {
    // "8:0" gives type 8 and code 0; "8:*" leaves Code at -1 for any code; "8" alone, ":0" and
    // "*:0" fail.
    const auto Colon = I.find(':');
    unsigned Type = 0, Code = 0;
    if (Colon == std::string::npos || !NumberUpTo(I.substr(0, Colon), 255, Type)) return false;
    Item.Type = static_cast<uint8_t>(Type);
    if (I.substr(Colon + 1) == "*") return true;
    if (!NumberUpTo(I.substr(Colon + 1), 255, Code)) return false;
    Item.Code = static_cast<int>(Code);
    return true;
  });
}

// Checks in a fixed order and reports only the first fault: the numeric fields, then each list's
// syntax, then interfaces, then which lists the protocol allows.
HRESULT CheckFirewallRule(const TFirewallRuleData& R, UnicodeString& Why) {
  Why = UnicodeString();
  const auto Refuse = [&](const char16_t* Property, const UnicodeString& Value) {
    Why = Format(SFirewallInvalidValue, {UnicodeString(Property), Value});
    return E_INVALIDARG;
  };
  const auto Text = [](auto Number) { return U(std::to_string(Number)); };
  // 256 is the default and stands for any protocol.
  if (R.Protocol < 0 || R.Protocol > 256) return Refuse(u"Protocol", Text(R.Protocol));
  if (R.Direction != 1 && R.Direction != 2) return Refuse(u"Direction", Text(R.Direction));
  if (R.Action != 0 && R.Action != 1) return Refuse(u"Action", Text(R.Action));
  std::vector<TFirewallPortItem> Ports;
  // One scratch vector serves both port lists, since only success matters here and not the items.
  for (const auto& [Property, Value] :
       {std::pair{u"LocalPorts", &R.LocalPorts}, {u"RemotePorts", &R.RemotePorts}})
    if (!FirewallPortItems(*Value, Ports)) return Refuse(Property, *Value);
  std::vector<TFirewallAddressItem> Addresses;
  for (const auto& [Property, Value] :
       {std::pair{u"LocalAddresses", &R.LocalAddresses}, {u"RemoteAddresses", &R.RemoteAddresses}})
    if (!FirewallAddressItems(*Value, Addresses)) return Refuse(Property, *Value);
  std::vector<TFirewallIcmpItem> Icmp;
  if (!FirewallIcmpItems(R.IcmpTypesAndCodes, Icmp)) return Refuse(u"IcmpTypesAndCodes", R.IcmpTypesAndCodes);
  if (!ValidInterfaceTypes(R.InterfaceTypes)) return Refuse(u"InterfaceTypes", R.InterfaceTypes);
  std::vector<UnicodeString> Interfaces;
  if (Failed(FirewallInterfaceNames(R.Interfaces, Interfaces)))
    return Refuse(u"Interfaces", InterfacesFault(R.Interfaces));
  // Ports belong to TCP and UDP, types and codes to ICMP, as the firewall keeps them.
  const auto NotFor = [&](const char16_t* Property, const UnicodeString& Value) {
    Why = Format(SFirewallValueNotForProtocol, {UnicodeString(Property), Value, R.Protocol});
    return E_INVALIDARG;
  };
  // 6 and 17 are TCP and UDP, 1 and 58 ICMP and ICMPv6; Protocol 1 with LocalPorts "80" is
  // refused, while "*" or blank passes on any protocol, so a new rule with protocol 256 is
  // accepted.
  if (R.Protocol != 6 && R.Protocol != 17) {
    if (AnyText(R.LocalPorts)) return NotFor(u"LocalPorts", R.LocalPorts);
    if (AnyText(R.RemotePorts)) return NotFor(u"RemotePorts", R.RemotePorts);
  }
  if (AnyText(R.IcmpTypesAndCodes) && R.Protocol != 1 && R.Protocol != 58)
    return NotFor(u"IcmpTypesAndCodes", R.IcmpTypesAndCodes);
  return S_OK;
}

// ---- in memory ----------------------------------------------------------------------------------------

HRESULT TMemoryFirewallBackend::Add(const TFirewallRuleData& Rule, uint64_t& Id) {
  std::lock_guard Guard(FLock);
  // Ids start at 1 and only grow, so a removed rule's id is never handed out again and a stale
  // object gets FW_E_RULE_NOT_FOUND rather than another rule.
  Id = FNextId++;
  // Appended, so List keeps the order of adding; names are not made unique.
  FRules.emplace_back(Id, Rule);
  return S_OK;
}

HRESULT TMemoryFirewallBackend::Find(uint64_t Id, TFirewallRuleData& Rule) {
  std::lock_guard Guard(FLock);
  for (const auto& [K, R] : FRules)
    if (K == Id) {
      Rule = R;
      return S_OK;
    }
  return FW_E_RULE_NOT_FOUND;
}

HRESULT TMemoryFirewallBackend::Update(uint64_t Id, const TFirewallRuleData& Rule) {
  std::lock_guard Guard(FLock);
  for (auto& [K, R] : FRules)
    if (K == Id) {
      R = Rule;
      return S_OK;
    }
  return FW_E_RULE_NOT_FOUND;
}

HRESULT TMemoryFirewallBackend::RemoveByName(const UnicodeString& Name) {
  std::lock_guard Guard(FLock);
  // Removes every rule with the name, in any case, and answers S_OK even when none matched.
  std::erase_if(FRules, [&](const auto& R) { return SameRuleName(R.second.Name, Name); });
  return S_OK;
}

HRESULT TMemoryFirewallBackend::List(std::vector<std::pair<uint64_t, TFirewallRuleData>>& Rules) {
  std::lock_guard Guard(FLock);
  Rules = FRules;
  return S_OK;
}

// ---- the installed backend and the classes ----------------------------------------------------------------

TComPtr<IFirewallBackend> SetFirewallBackend(TComPtr<IFirewallBackend> Backend) {
  std::lock_guard Guard(BackendLock());
  TComPtr<IFirewallBackend> Previous = InstalledBackend();
  // Null installs a fresh empty memory backend rather than leaving none; objects made earlier keep
  // the backend they were made with.
  InstalledBackend() =
      Backend ? std::move(Backend) : MakeInterfaced<TMemoryFirewallBackend, IFirewallBackend>();
  return Previous;
}

TComPtr<IFirewallBackend> CurrentFirewallBackend() {
  std::lock_guard Guard(BackendLock());
  // Made under the lock, so concurrent first calls make one backend. std::getenv reads the C
  // library's environment, not the table that SetEnvironmentValue changes, and only exactly
  // "nftables" selects the packet filter.
  if (!InstalledBackend()) {
    const char* Kind = std::getenv("MORVANE_FIREWALL");
    InstalledBackend() = Kind && std::string_view(Kind) == "nftables"
                             ? NewNftablesFirewallBackend()
                             : MakeInterfaced<TMemoryFirewallBackend, IFirewallBackend>();
  }
  return InstalledBackend();
}

void RegisterFirewallClasses() {
  static std::once_flag Once;
  // call_once registers both factories a single time however many threads call this.
  std::call_once(Once, [] {
    RegisterComClass(CLASS_NetFwRule, cProgIdRule,
                     []() -> TComPtr<IInterface> { return MakeInterfaced<TNetFwRule, INetFwRule3>(); });
    RegisterComClass(CLASS_NetFwPolicy2, cProgIdPolicy,
                     []() -> TComPtr<IInterface> { return MakeInterfaced<TNetFwPolicy2, INetFwPolicy2>(); });
  });
}

}  // namespace Vesk
