/*
 * Checks the script's choosing functions (Coalesce, Test, IfElse, ListValue, IndexOf) through the
 * shared test world. It checks the result each call gives, how many of its Counted arguments
 * actually run, and what value type and folding the compiled expression gets. EvalCounting
 * brackets Eval with the Evaluations counter, so a test can tell an argument that was skipped from
 * one that was evaluated.
 */
#include "CodeUnits/uclsCoalesceFunctionWrappers.h"

#include "CodeUnitsTestSupport.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// The value text and how many counted arguments the call evaluated.
std::pair<std::string, int> EvalCounting(const char16_t* Code) {
  // The counter is global and keeps rising, so only the difference belongs to this call: read 10
  // before and 11 after, and the call evaluated 1 counted argument.
  const int Before = Evaluations();
  std::string Text = Eval(Code);
  return {Text, Evaluations() - Before};
}

// Failing placed after the deciding argument proves it is never touched, because evaluating it
// gives eInvalidOperation, as the second case shows. A count of 0 means no Counted argument ran at
// all.
TEST(ChoiceFunctions, OnlyTheArgumentsThatDecideAreEvaluated) {
  struct TCase {
    const char16_t* Code;
    const char* Expected;
    int Evaluated;
  } const Cases[] = {
      {u"Coalesce(EmptyValue, Counted(5), Failing)", "sOk: 5", 1},
      {u"Coalesce(Failing, Counted(5))", "eInvalidOperation", 1},
      {u"Coalesce(EmptyValue, EmptyValue)", "sNoValue", 0},
      {u"Coalesce(EmptyValue, Counted('a'), Counted('b'))", "sOk: a", 1},
      {u"Test(False, Counted(True), Failing)", "sOk: 1", 1},
      {u"Test(Counted(False), Counted(False))", "sOk: -1", 2},
      {u"Test()", "sOk: -1", 0},
      {u"Test(Counted(1))", "eInvalidParameter", 1},
      {u"IfElse(True, Counted(1), Failing)", "sOk: 1", 1},
      {u"IfElse(False, Failing, Counted('no'))", "sOk: no", 1},
      {u"IfElse(Counted(3), 1, 2)", "eInvalidParameter", 1},
      {u"ListValue(-1, Counted('default'), Failing, Failing)", "sOk: default", 1},
      {u"ListValue(0, Failing, Counted('a'), Failing)", "sOk: a", 1},
      {u"ListValue(1, Failing, Failing, Counted('b'))", "sOk: b", 1},
      {u"ListValue(2, Failing, Failing, Failing)", "eInvalidParameter", 0},
      {u"ListValue(-2, Failing, Failing)", "eInvalidParameter", 0},
      {u"ListValue(Test(1 > 2, 2 > 1), 'none', 'first', Counted('second'))", "sOk: second", 1},
      {u"ListValue(Test(1 > 2, 2 > 3), Counted('none'), 'first', 'second')", "sOk: none", 1},
  };
  for (const TCase& C : Cases) {
    const auto [Text, Evaluated] = EvalCounting(C.Code);
    // The code text goes into each failure message, so a failing row of the table can be
    // identified.
    EXPECT_EQ(Text, C.Expected) << ToUTF8(UnicodeString(C.Code));
    EXPECT_EQ(Evaluated, C.Evaluated) << ToUTF8(UnicodeString(C.Code));
  }
}

// The result is the zero-based position of the first equal candidate. IndexOf(1, 2, 1, 1) gives 1,
// not 2; 1 equals 1.0; no candidates gives -1. An empty needle is refused, and a failing or nil
// candidate fails the call.
TEST(ChoiceFunctions, IndexOfComparesAsTheEqualsOperatorDoes) {
  const struct {
    const char16_t* Code;
    const char* Expected;
  } Cases[] = {
      {u"IndexOf(3, 1, 2, 3)", "sOk: 2"},
      {u"IndexOf(4, 1, 2, 3)", "sOk: -1"},
      {u"IndexOf(4)", "sOk: -1"},
      {u"IndexOf(1, 1.0)", "sOk: 0"},
      {u"IndexOf('b', 'a', 'b')", "sOk: 1"},
      {u"IndexOf(EmptyValue, 1)", "eInvalidParameter"},
      {u"IndexOf(1, Failing)", "eInvalidOperation"},
      {u"IndexOf(1, ObjNil)", "eInvalidOperation"},
      {u"IndexOf(1, 2, 1, 1)", "sOk: 1"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
}

TEST(ChoiceFunctions, IfElseTakesTheCommonTypeOfItsBranchesAndFolds) {
  TIdentifierRegister& R = World().Register;
  auto VType = [&](const char16_t* Code) {
    return R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
        ->GetValueProvider(false, bxVariant)
        ->GetVType();
  };
  // Counted(True) keeps the condition from being constant, so the type comes from the branches:
  // two integers keep the type the literal 1 gets alone, and mixed kinds fall back to bxVariant.
  EXPECT_EQ(VType(u"IfElse(Counted(True), 1, 2)"), VType(u"1"));
  EXPECT_EQ(VType(u"IfElse(Counted(True), 'a', 'b')"), bxUnicodeString);
  EXPECT_EQ(VType(u"IfElse(Counted(True), 1, 'x')"), bxVariant);
  // Typed reads go straight to the branch.
  EXPECT_EQ(EvalAs<double>(u"IfElse(Counted(False), 1, 2.5)", bxExtended), 2.5);
  // A constant condition with folding allowed (first argument true) turns the whole call into a
  // constant provider.
  TComPtr<IValueProvider> Folded = R.GetEvaluatedCode(u"IfElse(True, 1, 2)"_us, grExpression, esGetValue)
                                       ->GetValueProvider(true, bxVariant);
  EXPECT_NE(dynamic_cast<TConstantValueProvider*>(Folded.Get()), nullptr);
  // Choosing functions are not deterministic: a constant call stays a call.
  TComPtr<IValueProvider> Kept =
      R.GetEvaluatedCode(u"Coalesce(1)"_us, grExpression, esGetValue)->GetValueProvider(true, bxVariant);
  EXPECT_EQ(dynamic_cast<TConstantValueProvider*>(Kept.Get()), nullptr);
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
