// What the function library tests share: one root register with the whole start-up registration (and
// the mask-matching functions), built once per test executable, and helpers that evaluate expression
// text through it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/uclsMatchesWrappers.h"
#include "CodeUnits/uregUnitsRegistration.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

namespace Vesk::CodeUnits::Testing {

// Counts the evaluations of "Counted(x)" (its value is x) and "Failing()" (eInvalidOperation), so that
// tests see which arguments a function evaluated.
inline int& Evaluations() {
  static int N = 0;
  return N;
}

struct TWorld {
  TIdentifierRegister Register{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  std::unique_ptr<TMatchesContext> Matches;
  TWorld();
};

TWorld& World();

// The status and display text of an expression's value: "sOk: 12", "eInvalidParameter". Optimize binds
// with constant folding.
std::string Eval(const char16_t* Code, bool Optimize = false, TBaseType VType = bxVariant);
// The value through one typed getter; fails the test unless the status is sOk.
template <class T>
T EvalAs(const char16_t* Code, TBaseType VType) {
  T V{};
  TComPtr<IValueProvider> P = World()
                                  .Register.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
                                  ->GetValueProvider(false, VType);
  EXPECT_EQ(P->GetValue(V), sOk) << ToUTF8(UnicodeString(Code));
  return V;
}
// The status of an expression read through one typed getter.
template <class T>
TProviderResult StatusAs(const char16_t* Code, TBaseType VType) {
  T V{};
  TComPtr<IValueProvider> P = World()
                                  .Register.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
                                  ->GetValueProvider(false, VType);
  return P->GetValue(V);
}
// Runs a statement (a procedure call).
void Execute(const char16_t* Code);
// The message of the exception that Fn raises, or "(nothing raised)".
template <class F>
std::string RaisedMessage(F&& Fn) {
  try {
    Fn();
  } catch (const Exception& E) {
    return ToUTF8(E.Message());
  }
  return "(nothing raised)";
}

const char* StatusName(TProviderResult R);

// An expression and the Eval text it must give.
struct TExpressionCase {
  const char16_t* Code;
  const char* Expected;
};

inline void ExpectAll(std::initializer_list<TExpressionCase> Cases, bool Optimize = false) {
  for (const TExpressionCase& C : Cases)
    EXPECT_EQ(Eval(C.Code, Optimize), C.Expected) << ToUTF8(UnicodeString(C.Code));
}

}  // namespace Vesk::CodeUnits::Testing
