#include "Utils/uclsFirewall.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "TypeLibs/utlbNetFw.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Variants/VtableDispatch.h"

namespace Vesk {

using namespace NetFw;

namespace {

// Rules are found by name without regard to case, as the firewall compares them.
bool SameRuleName(const UnicodeString& A, const UnicodeString& B) { return SameText(A.view(), B.view()); }

std::mutex& BackendLock() {
  static std::mutex Lock;
  return Lock;
}

TComPtr<IFirewallBackend>& InstalledBackend() {
  static TComPtr<IFirewallBackend> Backend;
  return Backend;
}

// The firewall's objects: their members are called through the vtable only.
class TFirewallDispatchObject : public TVtableDispatchObject {
  VESK_CLASS(TFirewallDispatchObject, TVtableDispatchObject)
};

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
    if (FBackend.Get()) OleCheck(FBackend->Find(FId, FData));
    return FData;
  }
  // Applies Edit to a copy; an attached rule takes it only when the backend did.
  template <class E>
  void Change(E&& Edit) {
    std::lock_guard Guard(FLock);
    TFirewallRuleData Next = Current();
    Edit(Next);
    if (FBackend.Get()) {
      if (Next.Name.IsEmpty()) OleCheck(E_INVALIDARG);  // the firewall keeps no rule without a name
      OleCheck(FBackend->Update(FId, Next));
    }
    FData = std::move(Next);
  }

  std::mutex FLock;
  TFirewallRuleData FData;
  TComPtr<IFirewallBackend> FBackend;  // null while the rule is loose
  uint64_t FId = 0;
};

class TRuleEnumerator final : public TInterfacedObject, public IEnumVARIANT {
  VESK_CLASS(TRuleEnumerator, TInterfacedObject)
  explicit TRuleEnumerator(std::vector<TComPtr<INetFwRule>> Rules) : FRules(std::move(Rules)) {}
  HRESULT Next(uint32_t Count, Variant* Elements, uint32_t& Fetched) noexcept override {
    Fetched = 0;
    while (Fetched < Count && FAt < FRules.size()) Elements[Fetched++] = Variant(FRules[FAt++]);
    return Fetched == Count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t Count) noexcept override {
    const std::size_t Left = FRules.size() - FAt;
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

class TNetFwRules final : public TFirewallDispatchObject, public virtual INetFwRules {
  VESK_CLASS(TNetFwRules, TFirewallDispatchObject)
  explicit TNetFwRules(TComPtr<IFirewallBackend> Backend) : FBackend(std::move(Backend)) {}

  int32_t Count() override { return static_cast<int32_t>(List().size()); }
  void Add(INetFwRule* Rule) override {
    auto* Own = dynamic_cast<TNetFwRule*>(Rule);
    // Only this system's rule objects, and each once: a rule belongs to one place.
    if (!Own || Own->IsAttached()) OleCheck(E_INVALIDARG);
    const TFirewallRuleData Data = Own->Data();
    if (Data.Name.IsEmpty()) OleCheck(E_INVALIDARG);
    uint64_t Id = 0;
    OleCheck(FBackend->Add(Data, Id));
    Own->Attach(FBackend, Id);
  }
  void Remove(const UnicodeString& Name) override { OleCheck(FBackend->RemoveByName(Name)); }
  HRESULT Item(const UnicodeString& Name, TComPtr<INetFwRule>& Rule) noexcept override {
    Rule = nullptr;
    try {
      std::vector<std::pair<uint64_t, TFirewallRuleData>> Rules;
      if (const HRESULT Hr = FBackend->List(Rules); Failed(Hr)) return Hr;
      for (auto& [Id, Data] : Rules)
        if (SameRuleName(Data.Name, Name)) {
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
    return MakeInterfaced<TNetFwRules, INetFwRules>(CurrentFirewallBackend());
  }
};

}  // namespace

// ---- in memory ----------------------------------------------------------------------------------------

HRESULT TMemoryFirewallBackend::Add(const TFirewallRuleData& Rule, uint64_t& Id) {
  std::lock_guard Guard(FLock);
  Id = FNextId++;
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
  InstalledBackend() =
      Backend ? std::move(Backend) : MakeInterfaced<TMemoryFirewallBackend, IFirewallBackend>();
  return Previous;
}

TComPtr<IFirewallBackend> CurrentFirewallBackend() {
  std::lock_guard Guard(BackendLock());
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
  std::call_once(Once, [] {
    RegisterComClass(CLASS_NetFwRule, cProgIdRule,
                     []() -> TComPtr<IInterface> { return MakeInterfaced<TNetFwRule, INetFwRule3>(); });
    RegisterComClass(CLASS_NetFwPolicy2, cProgIdPolicy,
                     []() -> TComPtr<IInterface> { return MakeInterfaced<TNetFwPolicy2, INetFwPolicy2>(); });
  });
}

}  // namespace Vesk
