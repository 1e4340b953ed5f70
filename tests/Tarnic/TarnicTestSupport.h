// What the engine tests share: value nodes, statements made of lambdas, and variables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CodeEval/OperatorTestSupport.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk::Tarnic::Testing {

using CodeEval::Testing::TFixedNode;

template <TBaseType K>
TComPtr<IValueProvider> Value(const TNative<K>& V, TProviderResult R = sOk) {
  TBoxedValue B;
  StoreInBox<K>(B, V);
  auto N = New<TFixedNode>(B, R, K);
  ClearBoxedValue(B);
  return TComPtr<IValueProvider>(N.Get());
}
inline TComPtr<IValueProvider> NoValue(TBaseType K, TProviderResult R = sNoValue) {
  return TComPtr<IValueProvider>(New<TFixedNode>(TBoxedValue(), R, K).Get());
}
// A text of the engine as UTF-8, for comparing with literals and printing.
inline std::string Utf8(const UnicodeString& S) { return ToUTF8(S); }

// A node of the text S.
inline TComPtr<IValueProvider> Text(std::u16string_view S) {
  return Value<bxUnicodeString>(UnicodeString(S));
}

// A condition that answers a function of its own.
class TLambdaCondition : public TBaseValueProvider {
  VESK_CLASS(TLambdaCondition, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  explicit TLambdaCondition(std::function<bool()> F) : FF(std::move(F)) {}
  TBaseType GetVType() override { return bxBoolean; }
  TProviderResult GetValue(TBoxedValue& V) override {
    V.VBoolean = FF();
    V.VType = bxBoolean;
    return sOk;
  }

 private:
  std::function<bool()> FF;
};
inline TComPtr<IValueProvider> Condition(std::function<bool()> F) {
  return TComPtr<IValueProvider>(New<TLambdaCondition>(std::move(F)).Get());
}

// A statement that runs a function.
class TLambdaItem : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TLambdaItem, TInterfacedObject)
  explicit TLambdaItem(std::function<void()> F) : FF(std::move(F)) {}
  void Execute() override { FF(); }

 private:
  std::function<void()> FF;
};
inline TComPtr<IProcessItem> Do(std::function<void()> F) {
  return TComPtr<IProcessItem>(New<TLambdaItem>(std::move(F)).Get());
}

inline TComPtr<IProcessItem> Command(IProcessItemList* List, TFlowControl C) {
  return New<TFlowControlProcessItem>(List->GetProcessFlowControl(), C)->ProcessItemInt(nullptr);
}
inline TComPtr<IProcessItem> CommandIf(IProcessItemList* List, TFlowControl C, std::function<bool()> When) {
  return New<TFlowControlProcessItem>(List->GetProcessFlowControl(), C)
      ->ProcessItemInt(Condition(std::move(When)));
}

// A variable: its own cache and the slot pointer that expressions bind to.
struct TVariable {
  TResultCache Cache;
  PResultCache Slot = &Cache;
  TVariable() = default;
  TVariable(const TVariable&) = delete;
  ~TVariable() { ClearResultCache(Cache); }
  PPResultCache Ref() noexcept { return &Slot; }
  TProviderResult Status() const noexcept { return Slot->RecValueStatus; }
  TComPtr<IValueProvider> Provider(TBaseType K) {
    return TComPtr<IValueProvider>(New<TLocalValueProvider>(&Slot, K).Get());
  }
};

template <class E, class F>
std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing raised)";
}

}  // namespace Vesk::Tarnic::Testing
