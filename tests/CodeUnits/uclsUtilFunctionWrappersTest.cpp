/*
 * Checks the registration table of the util function wrappers, then runs a sample of every
 * function family through this file's own script world. The first test gathers each family's rows
 * by 1-based position, requires each position to be filled exactly once, and checks every class
 * name against its registered name, overload suffix and determinism flag. The other tests evaluate
 * script text and compare the result, status code or raised message; case tables keep the string,
 * path and code-text checks compact. CalcCombinations is also called directly to probe its 64-bit
 * limit.
 */
#include "CodeUnits/uclsUtilFunctionWrappers.h"

#include <gtest/gtest.h>

#include <set>

#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "UtilFunctionTestSupport.h"

namespace Vesk {
namespace {

using namespace UtilFunctionWrappers;
using Testing::TScriptWorld;

// This file's own register, so that its variables stay out of the other files' registers.
TScriptWorld& FunctionsWorld() {
  // Static, so every test here shares one world; its register already holds the wrappers, which
  // the duplicate-registration check relies on.
  static TScriptWorld W;
  return W;
}

// ---- registration -------------------------------------------------------------------------------------

TEST(UtilFunctionRegistration, EveryPositionOnceWithItsClassNameAndFlag) {
  TRegInfo Info;
  // Info.RecNames[I] is the registered name at position I + 1.
  InitUtilFunctionRegNames(Info);
  // Indexed by position minus one and value-initialised to nullptr, so a slot filled twice or
  // never shows up below.
  std::array<const TFunctionClass*, cRegistrationCount> Classes{};
  for (auto Rows : {StringRows(), DateRows(), PathRows(), NumberRows(), DecimalRows(), SystemRows()})
    for (const TUtilRow& Row : Rows) {
      // ASSERT stops the test before an out-of-range position could index Classes.
      ASSERT_TRUE(Row.Position >= 1 && Row.Position <= cRegistrationCount);
      EXPECT_EQ(Classes[Row.Position - 1], nullptr) << "position " << Row.Position << " twice";
      Classes[Row.Position - 1] = Row.Class;
    }
  // Names met at lower positions; meeting a name again marks an overload.
  std::set<std::u16string> SeenNames;
  for (int32_t I = 0; I < cRegistrationCount; ++I) {
    const int32_t Position = I + 1;
    ASSERT_NE(Classes[I], nullptr) << "position " << Position << " has no row";
    const std::u16string Name(Info.RecNames[I].view());
    const std::u16string Cls(Classes[I]->Name.view());
    // "T" + name + "Function"/"Procedure", and "01"/"02" on later overloads of a name.
    EXPECT_TRUE(Cls.starts_with(u"T" + Name + u"Function") || Cls == u"T" + Name + u"Procedure") << ToUTF8(Classes[I]->Name);
    // insert returns false for a name already present, so only the first position of a name is the
    // base and each later one must end in 01 or 02.
    const bool Overload = !SeenNames.insert(Name).second;
    EXPECT_EQ(Overload, Cls.ends_with(u"01") || Cls.ends_with(u"02")) << ToUTF8(Classes[I]->Name);
    // Positions 1 to 221 are deterministic except 194 and 196; every later position is not.
    const bool Deterministic = Position <= 221 && Position != 194 && Position != 196;
    EXPECT_EQ(Classes[I]->IsDeterministic(), Deterministic) << ToUTF8(Classes[I]->Name);
  }
  EXPECT_EQ(Info.RecNames[0], u"ReplaceStr"_us);
  // Index 261 is position 262.
  EXPECT_EQ(Info.RecNames[261], u"GetVersionInfo"_us);
}

TEST(UtilFunctionRegistration, NamesResolveAndOverloadsAreChosenByCount) {
  auto& W = FunctionsWorld();
  // The one-argument GetVersionInfo must resolve and give equal text on repeated calls.
  EXPECT_EQ(W.Str(u"GetVersionInfo('%d')"), W.Str(u"GetVersionInfo('%d')"));
  // FileExists counts only files, so the root directory answers false.
  EXPECT_TRUE(W.Bool(u"FileExists('/')") == false);
  EXPECT_TRUE(W.Bool(u"DirectoryExists('/', 1 = 1)"));
  // DirectoryExists resolves with one argument or two, the overload being chosen by the argument
  // count.
  EXPECT_TRUE(W.Bool(u"DirectoryExists('/')"));
  // A second registration of the same name and count is refused by the register.
  TRegInfo Info;
  InitUtilFunctionRegNames(Info);
  // W.R and *W.STR already carry every name and count, so registering again throws.
  EXPECT_ANY_THROW(RegisterUtilFunctionWrappers(W.R, *W.STR, Info));
}

// ---- text and conversions -----------------------------------------------------------------------------

TEST(UtilStringFunctions, Table) {
  auto& W = FunctionsWorld();
  // ReplaceStr with an empty pattern leaves the text alone; UpperCase and LowerCase change only
  // ASCII letters while ReplaceText folds ä and Ä as well; MidStr clamps a start of 0 and an
  // overlong count; DupeString with a negative count gives empty text.
  const struct {
    const char16_t* Code;
    const char* Expected;
  } Cases[] = {
      {u"ReplaceStr('abc', '', 'x')", "abc"},
      {u"ReplaceStr('aaa', 'a', 'aa')", "aaaaaa"},
      {u"ReplaceText('aXa', 'x', '-')", "a-a"},
      {u"ReplaceText('\u00C4b\u00E4', '\u00E4', '.')", ".b."},
      {u"UpperCase('\u00E4b')", "\u00E4B"},
      {u"LowerCase('AB\u00C4')", "ab\u00C4"},
      {u"PercentEncode('a b~\u00E4')", "a%20b~%C3%A4"},
      {u"IntToStr(-9223372036854775807 - 1)", "-9223372036854775808"},
      {u"UIntToStr(18446744073709551615)", "18446744073709551615"},
      {u"TypeName(12)", "bxUnicodeString"},
      {u"TypeName(0)", "TBaseType(0)"},
      {u"TypeName(65548)", "bxUnicodeString"},
      {u"TypeDescription(24)", "TBaseType(24)"},
      {u"ReverseString('abc')", "cba"},
      {u"StringOfChar('x', 3)", "xxx"},
      {u"DupeString('ab', -2)", ""},
      {u"DupeString('ab', 2)", "abab"},
      {u"MidStr('abcdef', 0, 2)", "ab"},
      {u"MidStr('abc', 5, 1)", ""},
      {u"MidStr('abcdef', 2, 100)", "bcdef"},
      {u"RightStr('abc', 5)", "abc"},
      {u"RightStr('abc', 2)", "bc"},
      {u"LeftStr('abc', -1)", ""},
      {u"Trim(#9' a '#13)", "a"},
      {u"TrimLeft('  a ')", "a "},
      {u"TrimRight('  a ')", "  a"},
      {u"GUIDToString(StringToGUID('{6f0b2a4e-3c1d-4e8a-9b57-2d8c4f1a7e30}'))", "{6F0B2A4E-3C1D-4E8A-9B57-2D8C4F1A7E30}"},
  };
  for (const auto& C : Cases) EXPECT_EQ(W.Str(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
}

TEST(UtilStringFunctions, ComparisonsSearchesAndNumbers) {
  auto& W = FunctionsWorld();
  // An empty substring counts as not contained.
  EXPECT_FALSE(W.Bool(u"ContainsStr('abc', '')"));
  EXPECT_TRUE(W.Bool(u"ContainsStr('abc', 'bc')"));
  EXPECT_FALSE(W.Bool(u"ContainsStr('abc', 'B')"));
  EXPECT_TRUE(W.Bool(u"ContainsText('\u00C4B', '\u00E4b')"));
  // A proper prefix sorts before the longer text.
  EXPECT_EQ(W.Int(u"CompareStr('ab', 'abc')"), -1);
  EXPECT_EQ(W.Int(u"CompareStr('b', 'a')"), 1);
  EXPECT_EQ(W.Int(u"CompareText('a', 'B')"), -1);
  EXPECT_TRUE(W.Bool(u"SameText('ABC', 'abc')"));
  EXPECT_FALSE(W.Bool(u"SameStr('ABC', 'abc')"));
  // Win32 code 5 maps to 0x80070005, read as the signed -2147024891; 0 stays 0, and -1 keeps only
  // its low 16 bits, giving 0x8007FFFF.
  EXPECT_EQ(W.Int(u"HResultFromWin32(5)"), -2147024891);
  EXPECT_EQ(W.Int(u"HResultFromWin32(0)"), 0);
  EXPECT_EQ(W.Int(u"HResultFromWin32(-1)"), int32_t(0x8007FFFF));
  // PosEx searches from a 1-based offset: from 3 in banana the next a is at 4; an offset of 0, an
  // offset past the end or an empty pattern gives 0.
  EXPECT_EQ(W.Int(u"PosEx('a', 'banana', 3)"), 4);
  EXPECT_EQ(W.Int(u"PosEx('a', 'banana', 0)"), 0);
  EXPECT_EQ(W.Int(u"PosEx('', 'banana', 1)"), 0);
  EXPECT_EQ(W.Int(u"PosEx('a', 'banana', 7)"), 0);
  // Halves round to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2.
  EXPECT_EQ(W.Int(u"Round(2.5)"), 2);
  EXPECT_EQ(W.Int(u"Round(3.5)"), 4);
  EXPECT_EQ(W.Int(u"Round(-2.5)"), -2);
  EXPECT_EQ(W.Int(u"Trunc(-2.7)"), -2);
  // A value beyond the int64 range gives an overflow status, not a raised error.
  EXPECT_EQ(W.Status(u"Round(1e300)"), eprOverFlow);
}

TEST(UtilStringFunctions, UnusableArgumentsAndRaisedErrors) {
  auto& W = FunctionsWorld();
  // StringOfChar needs exactly one character.
  EXPECT_EQ(W.Status(u"StringOfChar('xy', 3)"), eInvalidParameter);
  // GUIDToString needs a GUID value, not its text.
  EXPECT_EQ(W.Status(u"GUIDToString('{6F0B2A4E-3C1D-4E8A-9B57-2D8C4F1A7E30}')"), eInvalidParameter);
  EXPECT_EQ(W.Status(u"LeftStr('abc', 'x')"), eInvalidParameter);
  // Without braces the text is no GUID; only that something is raised is checked.
  EXPECT_NE(W.Raised(u"StringToGUID('6F0B2A4E-3C1D-4E8A-9B57-2D8C4F1A7E30')"), "(nothing raised)");
  // A variable without a value is no argument.
  W.Variable(u"NoText"_us, bxUnicodeString);
  EXPECT_EQ(W.Status(u"UpperCase(NoText)"), eInvalidParameter);
}

// ---- paths, modules and code text --------------------------------------------------------------------

TEST(UtilPathFunctions, TextFunctionsWithBothDelimiters) {
  auto& W = FunctionsWorld();
  // Backslash and slash both separate directories; ExtractFileDir keeps the root backslash of C:,
  // GetFilenameFromBase joins without adding a delimiter so C:\base and f.txt become C:\basef.txt,
  // and ExtractRelativePath answers with backslashes even for slash input.
  const struct {
    const char16_t* Code;
    const char* Expected;
  } Cases[] = {
      {u"ExtractFilePath('C:\\a\\b.txt')", "C:\\a\\"},
      {u"ExtractFileDir('C:\\a\\b.txt')", "C:\\a"},
      {u"ExtractFileDir('C:\\b.txt')", "C:\\"},
      {u"ExtractFileDir('/a/b.txt')", "/a"},
      {u"ExtractFileName('C:b.txt')", "b.txt"},
      {u"ExtractFileName('a/b.txt')", "b.txt"},
      {u"ExtractFileExt('a.b\\c')", ""},
      {u"ExtractFileExt('a.b/c')", ""},
      {u"ExtractFileExt('.profile')", ".profile"},
      {u"ChangeFileExt('x.tar.gz', '.zip')", "x.tar.zip"},
      {u"ChangeFileExt('x', '.txt')", "x.txt"},
      {u"ChangeFileExt('x.txt', '')", "x"},
      {u"ExtractFileDrive('\\\\srv\\share\\dir\\f')", "\\\\srv\\share"},
      {u"ExtractFileDrive('//srv/share')", "//srv/share"},
      {u"ExtractFileDrive('dir\\f')", ""},
      {u"ExtractRelativePath('C:\\a\\b\\base.txt', 'C:\\a\\c\\d.txt')", "..\\c\\d.txt"},
      {u"ExtractRelativePath('C:\\a\\b\\base.txt', 'D:\\x.txt')", "D:\\x.txt"},
      {u"ExtractRelativePath('/a/b/base.txt', '/a/b/x/d.txt')", "x\\d.txt"},
      {u"PrefixToSupportLongFileNames('C:\\x')", "\\\\?\\C:\\x"},
      {u"PrefixToSupportLongFileNames('\\\\srv\\s\\x')", "\\\\?\\UNC\\srv\\s\\x"},
      {u"PrefixToSupportLongFileNames('\\\\?\\C:\\x')", "\\\\?\\C:\\x"},
      {u"GetFilenameFromBase('C:\\base\\', 'sub\\f.txt')", "C:\\base\\sub\\f.txt"},
      {u"GetFilenameFromBase('C:\\base', 'f.txt')", "C:\\basef.txt"},
      {u"GetFilenameFromBase('C:\\base\\', 'D:\\f.txt')", "D:\\f.txt"},
      {u"GetFilenameFromBase('C:\\base\\', '')", ""},
      {u"IncludeTrailingPathDelimiter('a')", "a\\"},
      {u"IncludeTrailingPathDelimiter('a/')", "a/"},
      {u"ExcludeTrailingPathDelimiter('a\\')", "a"},
      {u"ExcludeTrailingPathDelimiter('a/')", "a"},
      {u"ExpandFileName('/a/./b/../c')", "/a/c"},
      {u"ExpandFileName('\\a\\b\\')", "/a/b/"},
      {u"ExtractShortPathName('/no/such/file/here')", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(W.Str(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
}

TEST(UtilPathFunctions, ProgramModuleAndUser) {
  auto& W = FunctionsWorld();
  const std::string Exe = W.Str(u"ProcessFileName");
  EXPECT_FALSE(Exe.empty());
  // Module 0 and ParamStr(0) both name the running process.
  EXPECT_EQ(W.Str(u"ModuleFileName(0)"), Exe);
  EXPECT_EQ(W.Str(u"ParamStr(0)"), Exe);
  // ProcessFile(x) equals ProcessDirectory + x, so ProcessDirectory ends in a delimiter.
  EXPECT_EQ(W.Str(u"ProcessDirectory + 'x.ini'"), W.Str(u"ProcessFile('x.ini')"));
  EXPECT_EQ(W.Str(u"ModuleFile(0, 'x.ini')"), W.Str(u"ProcessFile('x.ini')"));
  // Indexes past the last parameter or below zero give empty text, not an error.
  EXPECT_EQ(W.Str(u"ParamStr(ParamCount + 1)"), "");
  EXPECT_EQ(W.Str(u"ParamStr(-1)"), "");
  EXPECT_FALSE(W.Str(u"LoginUserName").empty());
  // A module number nobody handed out is no module.
  EXPECT_EQ(W.Raised(u"ModuleFileName(12345)"), "System Error.  Code: 6.\r\nThe handle is invalid.");
}

TEST(UtilPathFunctions, CodeText) {
  auto& W = FunctionsWorld();
  // DescriptionToIdentifier drops spaces, hyphens, brackets and inner underscores and capitalises
  // the word after each; the second argument picks the case of the first letter, a leading digit
  // is dropped, and text with no letters becomes AIdentifier. EncodeSourceString quotes text,
  // doubling inner quotes, and writes control characters and a lone quote as # codes joined with
  // +.
  const struct {
    const char16_t* Code;
    const char* Expected;
  } Cases[] = {
      {u"DescriptionToIdentifier('maximum  input-voltage (V)', 1 = 1)", "MaximumInputVoltageV"},
      {u"DescriptionToIdentifier('maximum  input-voltage (V)', 1 = 0)", "maximumInputVoltageV"},
      {u"DescriptionToIdentifier('a_b', 1 = 0)", "aB"},
      {u"DescriptionToIdentifier('_x y', 1 = 0)", "_xY"},
      {u"DescriptionToIdentifier('3 items', 1 = 1)", "Items"},
      {u"DescriptionToIdentifier('!!!', 1 = 1)", "AIdentifier"},
      {u"EncodeSourceString('')", "''"},
      {u"EncodeSourceString('It''s')", "'It''s'"},
      {u"EncodeSourceString('''')", "#39"},
      {u"EncodeSourceString('a'#13#10'b')", "'a'+#13#10+'b'"},
      {u"EncodeSourceString(#13'''')", "#13#39"},
      {u"IndentString('a'#10'b', 1)", "  a\n  b"},
      {u"IndentString('a'#10'  '#10'b', 1)", "  a\n  \n  b"},
      {u"IndentString('a'#10'b', 0)", "a\nb"},
      {u"IndentString('a'#10, 2)", "    a\n"},
      {u"IndentString('a', -3)", "a"},
  };
  // IndentString adds two spaces per level to each line; a line of spaces is not indented further,
  // a trailing newline adds no indented empty line, and a level of 0 or less leaves the text as it
  // was.
  for (const auto& C : Cases) EXPECT_EQ(W.Str(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
}

// ---- numbers --------------------------------------------------------------------------------------------

TEST(UtilNumberFunctions, CombinationsAndDivisors) {
  int64_t V = 0;
  // -1 marks calls that must fail: K above N, and 34 of 68 and 32 of 63; 33 of 66 at about 7.2 ×
  // 10^18 still succeeds, and a negative K gives 1 like K = 0.
  const struct {
    int64_t K, N;
    int64_t Expected;  // -1: no value
  } Cases[] = {{2, 4, 6},   {0, 5, 1},   {5, 5, 1},   {6, 5, -1}, {-3, 5, 1}, {13, 26, 10400600},
               {30, 60, 118264581564861424}, {33, 66, 7219428434016265740}, {34, 68, -1}, {32, 63, -1}};
  for (const auto& C : Cases) {
    // V is reused across cases and compared only when the call succeeds.
    const bool Ok = CalcCombinations(C.K, C.N, V);
    EXPECT_EQ(Ok, C.Expected >= 0) << C.K << " of " << C.N;
    if (Ok) EXPECT_EQ(V, C.Expected) << C.K << " of " << C.N;
  }
  auto& W = FunctionsWorld();
  EXPECT_EQ(W.Int(u"Combinations(2, 4)"), 6);
  // The script wrapper turns a failed calculation into no value.
  EXPECT_EQ(W.Status(u"Combinations(6, 5)"), sNoValue);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(18, 12)"), 6);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(12, 18)"), 6);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(17, 5)"), 1);
  // A zero operand yields the other's magnitude, and 0 with 0 gives 0.
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(7, 0)"), 7);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(0, 0)"), 0);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(-4, -6)"), 2);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(-5, 0)"), 5);
  // Opposite signs end too: the divisor of the magnitudes.
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(-12, 18)"), 6);
  EXPECT_EQ(W.Int(u"GreatestCommonDivisor(12, -18)"), 6);
  // The magnitude of the int64 minimum does not fit in int64, hence the overflow status.
  EXPECT_EQ(W.Status(u"GreatestCommonDivisor(-9223372036854775807 - 1, 0)"), eprOverFlow);
}

TEST(UtilNumberFunctions, TextToNumbers) {
  auto& W = FunctionsWorld();
  // $FF is read as hex 255 and leading spaces are skipped; a value past the 32-bit range raises
  // the invalid-integer message.
  EXPECT_EQ(W.Int(u"StrToInt('$FF')"), 255);
  EXPECT_EQ(W.Int(u"StrToInt(' -12')"), -12);
  EXPECT_EQ(W.Int(u"StrToInt64('0x10')"), 16);
  // StrToUInt covers the whole unsigned 32-bit range.
  EXPECT_EQ(W.Int(u"StrToUInt('4294967295')"), 4294967295);
  EXPECT_EQ(W.Raised(u"StrToInt('2147483648')"), "'2147483648' is not a valid integer value");
  EXPECT_EQ(W.Raised(u"StrToUInt64('-1')"), "'-1' is not a valid integer value");
  EXPECT_EQ(W.Real(u"StrToFloat('1.5e2')"), 150.0);
  EXPECT_EQ(W.Raised(u"StrToFloat('1,5x')"), "'1,5x' is not a valid floating point value");
  EXPECT_TRUE(W.Bool(u"StrToBool('TRUE')"));
  EXPECT_FALSE(W.Bool(u"StrToBool('0')"));
  EXPECT_EQ(W.Raised(u"StrToBool('maybe')"), "'maybe' is not a valid boolean value");
  // Power10 scales by a power of ten: 1.5 × 10² = 150.
  EXPECT_EQ(W.Real(u"Power10(1.5, 2)"), 150.0);
  EXPECT_EQ(W.Real(u"IntPower(2, -2)"), 0.25);
  EXPECT_EQ(W.Raised(u"IntPower(10, 400)"), "Floating point overflow");
  EXPECT_EQ(W.Raised(u"IntPower(0, -1)"), "Floating point division by zero");
  // Random(N) returns 0 to N - 1, so Random(1) is always 0; without an argument it returns a real
  // in [0, 1).
  EXPECT_EQ(W.Int(u"Random(1)"), 0);
  for (int I = 0; I < 20; ++I) {
    const int64_t R = W.Int(u"Random(3)");
    EXPECT_TRUE(R >= 0 && R < 3);
    const double F = W.Real(u"Random");
    EXPECT_TRUE(F >= 0 && F < 1);
  }
  // Randomize only has to run without raising.
  W.Run(u"Randomize");
}

TEST(UtilNumberFunctions, DecodingIntoVariables) {
  auto& W = FunctionsWorld();
  // Each variable starts with a value, since one without a value is refused as an out-argument.
  auto& Y = W.Variable<bxInt32>(u"DY"_us, int32_t(0));
  auto& M = W.Variable<bxInt32>(u"DM"_us, int32_t(0));
  auto& D = W.Variable<bxInt32>(u"DD"_us, int32_t(0));
  auto& Dw = W.Variable<bxInt32>(u"DW"_us, int32_t(0));
  // Day 0 decodes to 30 December 1899, weekday 7, with a false result.
  EXPECT_FALSE(W.Bool(u"DecodeDateFully(0, DY, DM, DD, DW)"));
  EXPECT_EQ(Y.RecValue.VInt32, 1899);
  EXPECT_EQ(M.RecValue.VInt32, 12);
  EXPECT_EQ(D.RecValue.VInt32, 30);
  EXPECT_EQ(Dw.RecValue.VInt32, 7);
  // The same variables receive hour, minute, second and millisecond: 0.5 of a day is 12:00.
  W.Run(u"DecodeTime(0.5, DY, DM, DD, DW)");
  EXPECT_EQ(Y.RecValue.VInt32, 12);
  EXPECT_EQ(M.RecValue.VInt32, 0);
  // Serial 36526 is 1 January 2000.
  W.Run(u"DecodeDate(36526, DY, DM, DD)");
  EXPECT_EQ(Y.RecValue.VInt32, 2000);
  EXPECT_EQ(D.RecValue.VInt32, 1);
  // A variable without a value (or one beyond a Word) is refused.
  W.Variable(u"DNone"_us, bxInt32);
  W.Variable<bxInt32>(u"DBig"_us, int32_t(70000));
  EXPECT_EQ(W.Status(u"DecodeDateFully(0, DNone, DM, DD, DW)"), eInvalidParameter);
  EXPECT_EQ(W.Status(u"DecodeDateFully(0, DBig, DM, DD, DW)"), eInvalidParameter);
  // As a procedure, DecodeDate raises instead of returning a status; the message names the class,
  // the 1-based parameter index and its declared type.
  try {
    W.Run(u"DecodeDate(0, DY, DNone, DD)");
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "TDecodeDateProcedure: invalid value for parameter 3 (Month: Word)");
  }
}

}  // namespace
}  // namespace Vesk
