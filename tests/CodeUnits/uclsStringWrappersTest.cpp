/*
 * Exercises the string functions registered for scripts: substrings, lengths and emptiness,
 * replacement, single characters and their codes, and the locale functions on 8-bit text. Each
 * expression is evaluated to status-and-value text and compared. TypeOf asks for bxVariant, so the
 * boxed value shows the type the function really produced. The last test checks the record that
 * names the 8-bit locale functions: its contents, that every name is registered, and that a record
 * of the wrong length is refused.
 */
#include "CodeUnits/uclsStringWrappers.h"

#include "CodeUnits/uclsUtilFunctionAnsiWrappers.h"
#include "CodeUnitsTestSupport.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// The value type that an expression delivers.
TBaseType TypeOf(const char16_t* Code) {
  TBoxedValue V;
  TComPtr<IValueProvider> P = World()
                                  .Register.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
                                  ->GetValueProvider(false, bxVariant);
  // Any status other than sOk is recorded as a failure, but the type is still returned.
  EXPECT_EQ(P->GetValue(V), sOk);
  const TBaseType T = V.VType;
  // The boxed value may own a string, so it is released before only its type is returned.
  ClearBoxedValue(V);
  return T;
}

// Copy positions are 1-based, and start 0 acts like 1. A start past the end, or a count of 0,
// gives an empty text. A count of -1 or one beyond the end takes the rest. Length counts UTF-16
// code units, so one emoji outside the basic plane counts 2.
TEST(StringFunctions, SubstringsLengthsAndEmptiness) {
  ExpectAll({
      {u"Copy('abcdef', 3, -1)", "sOk: cdef"},
      {u"Copy('abcdef', 3, 2)", "sOk: cd"},
      {u"Copy('abcdef', 0, 2)", "sOk: ab"},
      {u"Copy('abcdef', 10, 2)", "sOk: "},
      {u"Copy('abcdef', 2, 0)", "sOk: "},
      {u"Copy('abcdef', 5, 100)", "sOk: ef"},
      {u"Copy(12, 1, 1)", "eInvalidParameter"},
      {u"Length('')", "sOk: 0"},
      {u"Length('\U0001F600')", "sOk: 2"},
      {u"Length(Utf8String('abc'))", "sOk: 3"},
      {u"Length(5)", "eInvalidParameter"},
      {u"IsEmptyString('')", "sOk: True"},
      {u"IsNonEmptyString('')", "sOk: False"},
      {u"IsNonEmptyString('x')", "sOk: True"},
      {u"IsEmptyString(EmptyValue)", "eInvalidParameter"},
      {u"IsEmptyString(0)", "eInvalidParameter"},
      {u"IsNonEmptyString(0)", "eInvalidParameter"},
  });
  // Copy keeps the width of its text.
  EXPECT_EQ(TypeOf(u"Copy('abc', 1, 1)"), bxUnicodeString);
  // A UTF-8 string is 8-bit text, so Copy returns bxAnsiString for it.
  EXPECT_EQ(TypeOf(u"Copy(Utf8String('abc'), 1, 1)"), bxAnsiString);
}

// The fourth argument replaces every occurrence and the fifth ignores case: 'aXbxc' with both
// gives 'a-b-c', with neither 'a-bxc'. An empty pattern leaves the text unchanged. Matches do not
// overlap: 'aaa' with 'aa' gives 'ba'. Case folding also covers non-ASCII letters.
TEST(StringFunctions, Replacement) {
  ExpectAll({
      {u"StringReplace('aXbxc', 'x', '-', True, True)", "sOk: a-b-c"},
      {u"StringReplace('aXbxc', 'x', '-', True, False)", "sOk: aXb-c"},
      {u"StringReplace('axbxc', 'x', '-', False, False)", "sOk: a-bxc"},
      {u"StringReplace('abc', '', '-', True, False)", "sOk: abc"},
      {u"StringReplace('aaa', 'aa', 'b', True, False)", "sOk: ba"},
      {u"StringReplace('\u00c4\u00e4', '\u00e4', 'x', True, True)", "sOk: xx"},
      {u"AnsiStringReplace('aXbxc', 'x', '-', True, True)", "sOk: a-b-c"},
      {u"AnsiStringReplace('aXbxc', 'x', '-', False, False)", "sOk: aXb-c"},
  });
}

// CharAt is 1-based and refuses 0 and positions past the end. AnsiCharOrd of the euro sign gives
// 128 through the 8-bit conversion, while U+0100 is refused.
TEST(StringFunctions, CharactersAndTheirCodes) {
  ExpectAll({
      {u"CharAt('abc', 2)", "sOk: b"},
      {u"CharAt('abc', 0)", "eInvalidParameter"},
      {u"CharAt('abc', 4)", "eInvalidParameter"},
      {u"AnsiCharAt('abc', 3)", "sOk: c"},
      {u"CharOrd('A')", "sOk: 65"},
      {u"CharOrd('AB')", "eInvalidParameter"},
      {u"CharOrd(CharAt('x\u20ac', 2))", "sOk: 8364"},
      {u"AnsiCharOrd('\u20ac')", "sOk: 128"},
      {u"AnsiCharOrd('\u0100')", "eInvalidParameter"},
      {u"ToChar(65)", "sOk: A"},
      {u"ToChar(65536)", "eInvalidParameter"},
      {u"ToAnsiChar(97)", "sOk: a"},
      {u"ToAnsiChar(256)", "eInvalidParameter"},
  });
  // Asked for an 8-bit character, a code above 255 is no character.
  EXPECT_EQ(StatusAs<char>(u"CharAt('x\u0100', 2)", bxAnsiChar), eprConvertError);
  // A wide character up to 255 narrows to the byte of the same value: U+00E9 gives 0xE9.
  EXPECT_EQ(EvalAs<char>(u"CharAt('x\u00e9', 2)", bxAnsiChar), '\xe9');
  // An 8-bit character read as a wide one is its byte's code, without code-page conversion.
  EXPECT_EQ(EvalAs<char16_t>(u"AnsiCharAt(ToAnsiChar(128), 1)", bxWideChar), u'\x80');
  EXPECT_EQ(EvalAs<char16_t>(u"ToChar(8364)", bxWideChar), u'\u20ac');
  // Unlike the CharAt case above, this fails as eInvalidParameter, not as a conversion error.
  EXPECT_EQ(StatusAs<char>(u"ToChar(300)", bxAnsiChar), eInvalidParameter);
  EXPECT_EQ(EvalAs<int64_t>(u"CharOrd('A')", bxInt64), 65);
}

// Upper-casing ÿ gives Ÿ (U+0178), outside the 8-bit range of the input. AnsiContainsStr with an
// empty needle answers False.
TEST(StringFunctions, LocaleFunctionsOn8BitText) {
  ExpectAll({
      {u"AnsiUpperCase('abc\u00e9\u00ff')", "sOk: ABC\u00c9\u0178"},
      {u"AnsiLowerCase('ABC\u00c9')", "sOk: abc\u00e9"},
      {u"AnsiCompareStr('a', 'b')", "sOk: -1"},
      {u"AnsiCompareStr('b', 'a')", "sOk: 1"},
      {u"AnsiCompareStr('abc', 'abc')", "sOk: 0"},
      {u"AnsiCompareText('ABC', 'abd')", "sOk: -1"},
      {u"AnsiCompareText('\u00c9', '\u00e9')", "sOk: 0"},
      {u"AnsiContainsStr('Hello', 'ell')", "sOk: True"},
      {u"AnsiContainsStr('Hello', 'ELL')", "sOk: False"},
      {u"AnsiContainsStr('Hello', '')", "sOk: False"},
      {u"AnsiContainsText('Hello', 'ELL')", "sOk: True"},
      {u"AnsiContainsText('Hello', 'x')", "sOk: False"},
      {u"AnsiReplaceStr('a.b.c', '.', '--')", "sOk: a--b--c"},
      {u"AnsiReplaceText('aXbx', 'x', '')", "sOk: ab"},
      {u"AnsiSameText('\u00c4bc', '\u00e4BC')", "sOk: True"},
      {u"AnsiSameStr('abc', 'ABC')", "sOk: False"},
      {u"AnsiSameStr('abc', 'abc')", "sOk: True"},
      {u"AnsiUpperCase(EmptyValue)", "eInvalidParameter"},
  });
}

TEST(StringFunctions, TheLocaleFunctionsTakeTheirNamesFromTheirRecord) {
  TRegInfo Names;
  EXPECT_TRUE(Names.RecNames.empty());
  InitUtilFunctionAnsiRegNames(Names);
  // The record holds ten names, in registration order from AnsiUpperCase to AnsiSameStr.
  ASSERT_EQ(Names.RecNames.size(), 10u);
  EXPECT_EQ(Names.RecNames.front(), u"AnsiUpperCase"_us);
  EXPECT_EQ(Names.RecNames.back(), u"AnsiSameStr"_us);
  for (const UnicodeString& N : Names.RecNames) {
    PRegistrationBaseRecord Found = nullptr;
    // Each name in the record must be found somewhere in the world's register.
    EXPECT_TRUE(World().Register.FindQualifiedDeep(N, nullptr, Found)) << ToUTF8(N);
  }
  // A record that does not fit its registration is refused, whichever way it is off.
  TIdentifierRegister R(nullptr, {});
  const UnicodeString Short[] = {u"A"_us};
  TRegInfo TooShort{Short};
  EXPECT_EQ(RaisedMessage([&] { RegisterUtilFunctionAnsiWrappers(R, *World().STR, TooShort); }),
            "Name record of uclsUtilFunctionAnsiWrappers holds too few names (1)");
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
