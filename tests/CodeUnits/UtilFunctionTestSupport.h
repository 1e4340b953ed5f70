// One root register with the utility library and the SafeArray functions registered, and helpers that
// evaluate script expressions against it. Variables are locals whose slots the tests set and read.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "CodeUnits/uclsActiveXFunctionWrappers.h"
#include "CodeUnits/uclsUtilFunctionWrappers.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

namespace Vesk::Testing {

class TScriptWorld {
 public:
  TScriptWorld() : R(nullptr, {}), STR(New<TStructuredTypeIdentifierIdentifierRegisterRegistration>()) {
    R.SetSTR(STR.get());
    TRegInfo Info;
    InitUtilFunctionRegNames(Info);
    RegisterUtilFunctionWrappers(R, *STR, Info);
    TRegInfo AxInfo;
    InitActiveXFunctionRegNames(AxInfo);
    RegisterActiveXFunctionWrappers(R, *STR, AxInfo);
  }
  ~TScriptWorld() {
    for (auto& V : FVariables) ClearResultCache(V.Cache);
  }

  // A variable of value type K; its slot starts without a value.
  TResultCache& Variable(const UnicodeString& Name, TBaseType K) {
    auto& V = FVariables.emplace_back();
    V.Slot = &V.Cache;
    R.AddLocal(Name, &V.Slot, STR->GetBaseTypeType(K), {sOk});
    return V.Cache;
  }
  template <TBaseType K, class T>
  TResultCache& Variable(const UnicodeString& Name, const T& Value) {
    TResultCache& C = Variable(Name, K);
    StoreInBox<K>(C.RecValue, Value);
    C.RecValueStatus = sOk;
    return C;
  }

  TComPtr<IValueProvider> Provider(const std::u16string& Code, TBaseType K = bxVariant) {
    return R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)->GetValueProvider(false, K);
  }
  template <class T>
  TProviderResult Get(const std::u16string& Code, T& Value) {
    return Provider(Code)->GetValue(Value);
  }
  TProviderResult Status(const std::u16string& Code) {
    TBoxedValue B;
    const TProviderResult S = Provider(Code)->GetValue(B);
    if (HasValue(S)) ClearBoxedValue(B);
    return S;
  }
  template <class T>
  T Value(const std::u16string& Code) {
    T V{};
    EXPECT_EQ(Get(Code, V), sOk) << ToUTF8(UnicodeString(Code));
    return V;
  }
  std::string Str(const std::u16string& Code) { return ToUTF8(Value<UnicodeString>(Code)); }
  int64_t Int(const std::u16string& Code) { return Value<int64_t>(Code); }
  double Real(const std::u16string& Code) { return Value<double>(Code); }
  bool Bool(const std::u16string& Code) { return Value<bool>(Code); }
  // Runs a statement (a procedure call).
  void Run(const std::u16string& Code) {
    R.GetEvaluatedCode(UnicodeString(Code), grStatement, esExecute)->GetProcessItem(false)->Execute();
  }
  // The message of the exception that evaluating Code raises.
  std::string Raised(const std::u16string& Code) {
    try {
      TBoxedValue B;
      if (HasValue(Provider(Code)->GetValue(B))) ClearBoxedValue(B);
    } catch (const Exception& E) {
      return ToUTF8(E.Message());
    }
    return "(nothing raised)";
  }

  // The message of the exception that running the statement Code raises.
  std::string RunRaised(const std::u16string& Code) {
    try {
      Run(Code);
    } catch (const Exception& E) {
      return ToUTF8(E.Message());
    }
    return "(nothing raised)";
  }

  TIdentifierRegister R;
  decltype(New<TStructuredTypeIdentifierIdentifierRegisterRegistration>()) STR;

 private:
  struct TVariable {
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  std::deque<TVariable> FVariables;
};

}  // namespace Vesk::Testing
