/*
 * Owns the utility library's name record and registers its rows; it also holds the integer
 * routines for greatest common divisor and combinations. InitUtilFunctionRegNames must point the
 * registration info at cNames before RegisterUtilFunctionWrappers reads it.
 * RegisterUtilFunctionWrappers gathers the rows of the six row files (strings, dates, paths,
 * numbers, decimals, system) into an array indexed by position. It then walks positions 1 to 262,
 * takes the next name for each, and adds the class as a procedure or as a function.
 * CalcCombinations keeps a running fraction and falls back on CalcGreatestCommonDivisor only when
 * a product would overflow.
 */
#include "CodeUnits/uclsUtilFunctionWrappers.h"

#include <limits>

#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

namespace Vesk {
namespace UtilFunctionWrappers {
namespace {

// The name at position N, counted from 1, goes with the row at index N − 1. A name may occur at
// several positions, each with its own row, as DecimalToStr, FileExists, Random and GetVersionInfo
// do.
constinit const UnicodeString cNames[cRegistrationCount] = {
    u"ReplaceStr"_us,
    u"ReplaceText"_us,
    u"ContainsStr"_us,
    u"ContainsText"_us,
    u"UpperCase"_us,
    u"LowerCase"_us,
    u"CompareStr"_us,
    u"CompareText"_us,
    u"SameText"_us,
    u"SameStr"_us,
    u"PercentEncode"_us,
    u"IntToStr"_us,
    u"UIntToStr"_us,
    u"StringToGUID"_us,
    u"GUIDToString"_us,
    u"TypeName"_us,
    u"TypeDescription"_us,
    u"HResultFromWin32"_us,
    u"PrefixToSupportLongFileNames"_us,
    u"GetFilenameFromBase"_us,
    u"FileTimeToDateTime"_us,
    u"ReverseString"_us,
    u"DateOf"_us,
    u"DateTimeToJulianDate"_us,
    u"DateTimeToModifiedJulianDate"_us,
    u"DateTimeToUnix"_us,
    u"DayOf"_us,
    u"DayOfTheMonth"_us,
    u"DayOfTheWeek"_us,
    u"DayOfTheYear"_us,
    u"DaysBetween"_us,
    u"DaysInAMonth"_us,
    u"DaysInAYear"_us,
    u"DaysInMonth"_us,
    u"DaysInYear"_us,
    u"DaySpan"_us,
    u"DupeString"_us,
    u"StringOfChar"_us,
    u"TryEncodeDateDay"_us,
    u"TryEncodeDateMonthWeek"_us,
    u"TryEncodeDateWeek"_us,
    u"TryEncodeDayOfWeekInMonth"_us,
    u"EncodeTime"_us,
    u"EndOfADay"_us,
    u"EndOfAMonth"_us,
    u"EndOfAWeek"_us,
    u"EndOfAYear"_us,
    u"EndOfTheDay"_us,
    u"EndOfTheMonth"_us,
    u"EndOfTheWeek"_us,
    u"EndOfTheYear"_us,
    u"ExcludeTrailingPathDelimiter"_us,
    u"FormatDateTime"_us,
    u"HourOf"_us,
    u"HourOfTheDay"_us,
    u"HourOfTheMonth"_us,
    u"HourOfTheWeek"_us,
    u"HourOfTheYear"_us,
    u"HoursBetween"_us,
    u"HourSpan"_us,
    u"IncludeTrailingPathDelimiter"_us,
    u"IncDay"_us,
    u"IncHour"_us,
    u"IncMilliSecond"_us,
    u"IncMinute"_us,
    u"IncSecond"_us,
    u"IncWeek"_us,
    u"IncYear"_us,
    u"IncMonth"_us,
    u"IsInLeapYear"_us,
    u"IsPM"_us,
    u"IsSameDay"_us,
    u"IsToday"_us,
    u"IsValidDate"_us,
    u"IsValidDateDay"_us,
    u"IsValidDateMonthWeek"_us,
    u"IsValidDateTime"_us,
    u"IsValidDateWeek"_us,
    u"IsValidTime"_us,
    u"TryJulianDateToDateTime"_us,
    u"LeftStr"_us,
    u"MidStr"_us,
    u"MilliSecondOf"_us,
    u"MilliSecondOfTheDay"_us,
    u"MilliSecondOfTheHour"_us,
    u"MilliSecondOfTheMinute"_us,
    u"MilliSecondOfTheMonth"_us,
    u"MilliSecondOfTheSecond"_us,
    u"MilliSecondOfTheWeek"_us,
    u"MilliSecondOfTheYear"_us,
    u"MilliSecondsBetween"_us,
    u"MilliSecondSpan"_us,
    u"MinuteOf"_us,
    u"MinuteOfTheDay"_us,
    u"MinuteOfTheHour"_us,
    u"MinuteOfTheMonth"_us,
    u"MinuteOfTheWeek"_us,
    u"MinuteOfTheYear"_us,
    u"MinutesBetween"_us,
    u"MinuteSpan"_us,
    u"TryModifiedJulianDateToDateTime"_us,
    u"MonthOf"_us,
    u"MonthOfTheYear"_us,
    u"MonthsBetween"_us,
    u"MonthSpan"_us,
    u"NthDayOfWeek"_us,
    u"ParamCount"_us,
    u"ParamStr"_us,
    u"PosEx"_us,
    u"RecodeDate"_us,
    u"TryRecodeDateTime"_us,
    u"RecodeDay"_us,
    u"RecodeHour"_us,
    u"RecodeMilliSecond"_us,
    u"RecodeMinute"_us,
    u"RecodeMonth"_us,
    u"RecodeSecond"_us,
    u"RecodeTime"_us,
    u"RecodeYear"_us,
    u"RightStr"_us,
    u"Round"_us,
    u"Trunc"_us,
    u"SecondOf"_us,
    u"SecondOfTheDay"_us,
    u"SecondOfTheHour"_us,
    u"SecondOfTheMinute"_us,
    u"SecondOfTheMonth"_us,
    u"SecondOfTheWeek"_us,
    u"SecondOfTheYear"_us,
    u"SecondsBetween"_us,
    u"SecondSpan"_us,
    u"StartOfADay"_us,
    u"StartOfAMonth"_us,
    u"StartOfAWeek"_us,
    u"StartOfAYear"_us,
    u"StartOfTheDay"_us,
    u"StartOfTheMonth"_us,
    u"StartOfTheWeek"_us,
    u"StartOfTheYear"_us,
    u"TimeOf"_us,
    u"Trim"_us,
    u"TrimLeft"_us,
    u"TrimRight"_us,
    u"UnixToDateTime"_us,
    u"WeekOf"_us,
    u"WeekOfTheMonth"_us,
    u"WeekOfTheYear"_us,
    u"WeeksBetween"_us,
    u"WeeksInAYear"_us,
    u"WeeksInYear"_us,
    u"WeekSpan"_us,
    u"WithinPastDays"_us,
    u"WithinPastHours"_us,
    u"WithinPastMilliSeconds"_us,
    u"WithinPastMinutes"_us,
    u"WithinPastMonths"_us,
    u"WithinPastSeconds"_us,
    u"WithinPastWeeks"_us,
    u"WithinPastYears"_us,
    u"YearOf"_us,
    u"YearsBetween"_us,
    u"YearSpan"_us,
    u"ChangeFileExt"_us,
    u"ExtractFilePath"_us,
    u"ExtractFileDir"_us,
    u"ExtractFileDrive"_us,
    u"ExtractFileName"_us,
    u"ExtractFileExt"_us,
    u"ExpandFileName"_us,
    u"ExpandUNCFileName"_us,
    u"ExtractRelativePath"_us,
    u"ExtractShortPathName"_us,
    u"GetVersionInfo"_us,
    u"ProcessDirectory"_us,
    u"ProcessFile"_us,
    u"LoginUserName"_us,
    u"ProcessFileName"_us,
    u"ModuleFileName"_us,
    u"ModuleFile"_us,
    u"DescriptionToIdentifier"_us,
    u"EncodeSourceString"_us,
    u"IndentString"_us,
    u"GreatestCommonDivisor"_us,
    u"Combinations"_us,
    u"StrToFloat"_us,
    u"StrToCurr"_us,
    u"StrToInt"_us,
    u"StrToInt64"_us,
    u"StrToUInt"_us,
    u"StrToUInt64"_us,
    u"StrToBool"_us,
    u"Power10"_us,
    u"FormatQuantity"_us,
    u"DecodeDate"_us,
    u"DecodeDateFully"_us,
    u"DecodeTime"_us,
    u"DecimalToStr"_us,
    u"DecimalToStr"_us,
    u"DecimalToStr"_us,
    u"DecimalQuantityToStr"_us,
    u"DecimalQuantityToStr"_us,
    u"DecimalQuantityToStr"_us,
    u"ExtractDecimalScale"_us,
    u"ScaleDecimal"_us,
    u"ExtractDecimalQuantityScale"_us,
    u"ScaleDecimalQuantity"_us,
    u"IsZeroDecimal"_us,
    u"ExtendedAsDecimal"_us,
    u"DecimalRoundTo"_us,
    u"SignificantDigitsOfQuantity"_us,
    u"SignificantDigitsOfDecimalQuantity"_us,
    u"SignificantDigitsOfDecimalQuantity"_us,
    u"StrToDecimal"_us,
    u"IntPower"_us,
    u"AbsQ"_us,
    u"IntPowerQ"_us,
    u"SqrtQ"_us,
    u"SqrQ"_us,
    u"CubedQ"_us,
    u"MatchesSpec"_us,
    u"CompatibleUnits"_us,
    u"CreateGUID"_us,
    u"CreateComObject"_us,
    u"CreateRemoteComObject"_us,
    u"OleCheck"_us,
    u"GetTempPath"_us,
    u"GetTempFileName"_us,
    u"IsWindowVisible"_us,
    u"ActiveWindow"_us,
    u"FocusWindow"_us,
    u"WindowClassName"_us,
    u"WindowText"_us,
    u"GetTickCount64"_us,
    u"GetTickCount"_us,
    u"Now"_us,
    u"FileExists"_us,
    u"FileExists"_us,
    u"DirectoryExists"_us,
    u"DirectoryExists"_us,
    u"GetExitCodeProcess"_us,
    u"GetClipboardSequenceNumber"_us,
    u"GetComputerName"_us,
    u"GetEnvironmentVariable"_us,
    u"QueryPerformanceCounter"_us,
    u"QueryPerformanceFrequency"_us,
    u"Randomize"_us,
    u"Random"_us,
    u"Random"_us,
    u"OpenProcess"_us,
    u"CloseHandle"_us,
    u"GetLocaleChar"_us,
    u"GetThreadLocale"_us,
    u"IsValidLocale"_us,
    u"LocaleNameToLCID"_us,
    u"CreateSymbolicLink"_us,
    u"SetWaitableTimer"_us,
    u"CreateWaitableTimer"_us,
    u"CancelWaitableTimer"_us,
    u"RaiseLastOSError"_us,
    u"LinksToFile"_us,
    u"GetSymbolicLinkTarget"_us,
    u"GetVersionInfo"_us,
};

// Positions of the five procedures and of the two functions whose result is an interface.
constexpr bool IsProcedure(int32_t Position) noexcept {
  // These positions hold DecodeDate (194), DecodeTime (196), OleCheck (225), Randomize (246) and
  // RaiseLastOSError (259), which register without a result. Moving a name in cNames means
  // updating these numbers.
  return Position == 194 || Position == 196 || Position == 225 || Position == 246 || Position == 259;
}
// 223 is CreateComObject and 224 is CreateRemoteComObject, the only functions registered with the
// IInterface result type.
constexpr bool IsInterfaceResult(int32_t Position) noexcept { return Position == 223 || Position == 224; }

}  // namespace

// True only when the cache holds a value and that value converts to a Word with status sOk. On
// False, the caller must not use Value.
bool ReadWordVariable(const TResultCache& Cache, uint16_t& Value) {
  if (!HasValue(Cache.RecValueStatus)) return false;
  return BoxedValueToWord(Cache.RecValue, Value, 0) == sOk;
}

}  // namespace UtilFunctionWrappers

using namespace UtilFunctionWrappers;

void InitUtilFunctionRegNames(TRegInfo& Info) { Info.RecNames = cNames; }

void RegisterUtilFunctionWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                                  const TRegInfo& Info) {
  TRegNameReader Names(Info, u"uclsUtilFunctionWrappers");
  // Each file's rows name their positions; together they fill the order once.
  std::array<const TFunctionClass*, cRegistrationCount> Classes{};
  // Each row writes its class at index Position − 1. Every position from 1 to 262 must be named by
  // exactly one row: a later file would overwrite an earlier one, and an unnamed slot stays null
  // yet is dereferenced below.
  for (auto Rows : {StringRows(), DateRows(), PathRows(), NumberRows(), DecimalRows(), SystemRows()})
    for (const TUtilRow& Row : Rows) Classes[Row.Position - 1] = Row.Class;
  // Names.Next is called once per position in ascending order, so the k-th name of cNames goes
  // with the class at index k − 1. Functions get a result type only at the two interface
  // positions, and nullptr otherwise.
  for (int32_t I = 0; I < cRegistrationCount; ++I) {
    const int32_t Position = I + 1;
    if (IsProcedure(Position))
      IdentifierRegister.AddProcedure(Names.Next(), *Classes[I]);
    else
      IdentifierRegister.AddFunction(Names.Next(), *Classes[I],
                                     IsInterfaceResult(Position) ? STR.GetIInterface() : nullptr);
  }
  Names.Done();
}

// ---- integer mathematics ------------------------------------------------------------------------------

bool CalcGreatestCommonDivisor(int64_t A, int64_t B, int64_t& Value) noexcept {
  // Euclid on the magnitudes: the subtraction scheme never ends for opposite signs.
  uint64_t X = A < 0 ? 0 - static_cast<uint64_t>(A) : static_cast<uint64_t>(A);
  // The magnitudes are formed in unsigned arithmetic: 0 minus the converted value wraps to the
  // true magnitude, so MinInt64 becomes 2^63 without signed overflow.
  uint64_t Y = B < 0 ? 0 - static_cast<uint64_t>(B) : static_cast<uint64_t>(B);
  // Euclid's algorithm by remainders. For gcd(12, -18): (12, 18) → (18, 12) → (12, 6) → (6, 0),
  // giving 6. With both inputs zero the loop is skipped and the answer is 0.
  while (Y != 0) {
    const uint64_t R = X % Y;
    X = Y;
    Y = R;
  }
  // Only 2^63 fails here, and it arises only from MinInt64 paired with 0 or with itself.
  if (X > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  Value = static_cast<int64_t>(X);
  return true;
}

namespace {
constexpr int64_t cMaxInt64 = std::numeric_limits<int64_t>::max();

// The running value of N over K, kept as Numerator / Denominator. Overflows tests, by division,
// whether multiplying Numerator by N or Denominator by K would pass MaxInt64. A factor of zero or
// less is never counted as overflowing.
struct TCombinationFraction {
  int64_t Numerator = 1;
  int64_t Denominator = 1;
  bool Overflows(int64_t N, int64_t K) const noexcept {
    return (N > 0 && Numerator > cMaxInt64 / N) || (K > 0 && Denominator > cMaxInt64 / K);
  }
};

// Shrinks the fraction before the next pair of products. Shared factors of two are removed first,
// by shifts; only if the fraction would still overflow is the full common divisor computed and
// divided out. Returns whether both products fit afterwards.
bool ReduceCombinationFactors(TCombinationFraction& F, int64_t N, int64_t K) noexcept {
  while ((F.Numerator & 1) == 0 && (F.Denominator & 1) == 0) {
    F.Numerator >>= 1;
    F.Denominator >>= 1;
  }
  if (!F.Overflows(N, K)) return true;
  int64_t G = 1;
  if (CalcGreatestCommonDivisor(F.Numerator, F.Denominator, G) && G > 1) {
    F.Numerator /= G;
    F.Denominator /= G;
  }
  return !F.Overflows(N, K);
}
}  // namespace

// Multiplies the numerator by N, N − 1, … and the denominator by K, K − 1, …, 1, one pair per
// step. For K = 2 and N = 5 the fraction goes 5/2, then 20/2, giving 10. K = 0 skips the loop and
// answers 1. Returns False when a step would overflow even after reduction.
bool CalcCombinations(int64_t K, int64_t N, int64_t& Value) noexcept {
  if (K > N) return false;
  TCombinationFraction F;
  // K taken as a 32-bit count, as designed.
  int64_t k = static_cast<int32_t>(K);
  int64_t n = N;
  while (k >= 1) {
    if (F.Overflows(n, k) && !ReduceCombinationFactors(F, n, k)) return false;
    F.Numerator *= n;
    F.Denominator *= k;
    --n;
    --k;
  }
  // At the end the fraction equals N over K, which is an integer, and each reduction kept the
  // ratio, so this division is exact.
  Value = F.Numerator / F.Denominator;
  return true;
}

}  // namespace Vesk
