// Small helpers shared by the identifier-register tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

namespace Vesk::IdentRegTest {

// The message of the exception of class E that f raises, or a marker when it raises nothing.
template <class E, class F>
std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// A root register that holds the standard types.
struct TRootRegister {
  TIdentifierRegister R{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR =
      New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  TRootRegister() { R.SetSTR(STR.get()); }
  ~TRootRegister() { R.SetSTR(nullptr); }
};

// The value of Code read through the getter of T.
template <class T>
T Evaluate(TIdentifierRegister& R, const UnicodeString& Code, TBaseType VType) {
  TComPtr<ICodeElementServices> S = R.GetEvaluatedCode(Code, grExpression, esGetValue);
  T V{};
  EXPECT_EQ(S->GetValueProvider(false, VType)->GetValue(V), sOk) << ToUTF8(Code);
  return V;
}

}  // namespace Vesk::IdentRegTest
