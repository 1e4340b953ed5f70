/*
 * Checks the Matches, WideMatches and AnsiMatches script functions through the shared test world.
 * A table of expressions is evaluated to status-and-value text and compared. Then a call site
 * whose mask comes from a registered string variable lets the matches context's compile counter
 * and pooled states be watched as the mask text changes. Last, constant calls are checked to fold,
 * and a registration context of the wrong type is checked to be refused.
 */
#include "CodeUnits/uclsMatchesWrappers.h"

#include "CodeUnitsTestSupport.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// A script variable of type UnicodeString under the given name. The register receives the address
// of Slot, which points at Cache, so each evaluation reads whatever Set last stored.
struct TMaskVariable {
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  explicit TMaskVariable(const UnicodeString& Name) {
    World().Register.AddLocal(Name, &Slot, World().STR->GetBaseTypeType(bxUnicodeString), {sOk});
  }
  // Releases whatever value the cache still holds when the static instance is destroyed.
  ~TMaskVariable() { ClearResultCache(Cache); }
  void Set(const UnicodeString& Text) {
    // The cache is cleared first so the previous text is released before the new one is boxed. The
    // status is set last so the variable reads as holding a value.
    ClearResultCache(Cache);
    Cache.RecValue.SetUnicodeString(Text);
    Cache.RecValueStatus = sOk;
  }
};

// Options are given as a set literal inside a string. A bare name without brackets, or an unknown
// option, gives eInvalidParameter, as does an argument with no value or a failing one. With
// aoGroups alone, 'ABC' matches 'abc'; adding aoCaseSensitive makes the same pair fail.
TEST(MatchesFunctions, MatchingAndOptions) {
  const struct {
    const char16_t* Code;
    const char* Expected;
  } Cases[] = {
      {u"Matches('abc.txt', '*.txt')", "sOk: True"},
      {u"Matches('abc.txt', '*.doc')", "sOk: False"},
      {u"WideMatches('abc', 'a?c')", "sOk: True"},
      {u"AnsiMatches('abc', 'a*')", "sOk: True"},
      {u"AnsiMatches('abc', 'x*')", "sOk: False"},
      // A text that only starts like the mask is a partial match: no match.
      {u"Matches('ab', 'abc')", "sOk: False"},
      {u"Matches('ABC', 'abc', '[aoGroups]')", "sOk: True"},
      {u"Matches('ABC', 'abc', '[aoGroups, aoCaseSensitive]')", "sOk: False"},
      {u"AnsiMatches('ABC', 'abc', '[aoCaseSensitive]')", "sOk: False"},
      {u"Matches('abc', 'abc', '[]')", "sOk: True"},
      {u"Matches('abc', 'abc', 'aoGroups')", "eInvalidParameter"},
      {u"Matches('abc', 'abc', '[aoNoSuchOption]')", "eInvalidParameter"},
      {u"Matches(EmptyValue, 'abc')", "eInvalidParameter"},
      {u"Matches('abc', Failing)", "eInvalidParameter"},
  };
  // The failing expression is printed beside a mismatch.
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
}

TEST(MatchesFunctions, ACallSiteCompilesItsMaskOncePerDistinctText) {
  // Static, so the variable is registered once for the process. Both arguments read it, so the
  // text and the mask are always the same string.
  static TMaskVariable Mask(u"TestMask"_us);
  TMatchesContext& Context = *World().Matches;
  TComPtr<IValueProvider> Call =
      World()
          .Register.GetEvaluatedCode(u"Matches(TestMask, TestMask)"_us, grExpression, esGetValue)
          ->GetValueProvider(false, bxBoolean);
  bool Result = false;
  Mask.Set(u"abc"_us);
  // Counting from here keeps compilations made by earlier tests out of the differences below.
  const int64_t Before = Context.CompileCount();
  for (int I = 0; I < 100; ++I) {
    ASSERT_EQ(Call->GetValue(Result), sOk);
    EXPECT_TRUE(Result);
  }
  // One compile for 100 evaluations: the call site reuses its machine while the mask text is
  // unchanged.
  EXPECT_EQ(Context.CompileCount() - Before, 1);
  // A new text compiles again and hands the old machine back to the pools.
  const uint32_t ShortMaskStates = Context.StatesInUse();
  Mask.Set(u"abcdefghij"_us);
  ASSERT_EQ(Call->GetValue(Result), sOk);
  EXPECT_GT(Context.StatesInUse(), ShortMaskStates);
  Mask.Set(u"abc"_us);
  ASSERT_EQ(Call->GetValue(Result), sOk);
  EXPECT_EQ(Context.StatesInUse(), ShortMaskStates);
  Mask.Set(u"a*"_us);
  ASSERT_EQ(Call->GetValue(Result), sOk);
  EXPECT_TRUE(Result);
  // Four compiles so far, for 'abc', 'abcdefghij', 'abc' again and 'a*', so returning to an
  // earlier text compiles anew.
  EXPECT_EQ(Context.CompileCount() - Before, 4);

  // A constant mask is compiled once for the life of the call site and never compared again.
  TComPtr<IValueProvider> Constant =
      World()
          .Register.GetEvaluatedCode(u"Matches(TestMask, '*')"_us, grExpression, esGetValue)
          ->GetValueProvider(false, bxBoolean);
  // Ten evaluations of the constant-mask call add a single compile, bringing the total to 5.
  for (int I = 0; I < 10; ++I) ASSERT_EQ(Constant->GetValue(Result), sOk);
  EXPECT_EQ(Context.CompileCount() - Before, 5);
}

TEST(MatchesFunctions, ConstantCallsFoldAndAWrongContextIsRefused) {
  TComPtr<IValueProvider> P =
      World()
          .Register.GetEvaluatedCode(u"Matches('abc', 'a*')"_us, grExpression, esGetValue)
          ->GetValueProvider(true, bxBoolean);
  // With optimization requested (true), a call with only literal arguments becomes a constant
  // provider.
  EXPECT_NE(dynamic_cast<TConstantValueProvider*>(P.Get()), nullptr);

  // A register with no parent is handed an object of an unrelated type, via reinterpret_cast, as
  // its matches context. Binding a Matches call must then raise with the message below.
  TIdentifierRegister R(nullptr, {});
  auto NotAContext = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  RegisterMatchesFunctions(R, reinterpret_cast<TMatchesContext*>(NotAContext.get()));
  EXPECT_EQ(RaisedMessage([&] { R.GetEvaluatedCode(u"Matches('a', 'a')"_us, grExpression, esGetValue); }),
            "TMatchesFunction: the registration context is not a TMatchesContext");
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
