// The utility library's date and time functions.
//
// Calendar work is done on day numbers (day 1 = 1 January of year 1) and millisecond counts, the forms
// the runtime's date-time routines use, so that rounding to the millisecond happens once, where a value
// is read. Weeks follow ISO 8601 (1 = Monday); a week of a month belongs to the month of its Thursday.
// Calendar fields arrive as UInt32 and must fit a Word; a function that adds to a date-time answers
// eprOverFlow when the count does not fit the millisecond range.

#include <cmath>
#include <limits>

#include "CodeUnits/uclsUtilFunctionWrappers.h"
#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "CodeUnits/ucstUtilFunctionMessages.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk::UtilFunctionWrappers {
namespace {

using TDouble = TRowResult<double>;
using TInt = TRowResult<int32_t>;
using TBool = TRowResult<bool>;

// 0xFFFF is the script's RecodeLeaveFieldAsIs (65535). It lies above every valid field value, the
// largest being 9999 for a year, so it cannot be mistaken for a real field.
constexpr uint16_t cKeep = 0xFFFF;  // a recoding field that keeps the value's own

// Raises the runtime's date-encode error; used where a year falls outside 1 to 9999.
[[noreturn]] void DateEncodeError() { throw EConvertError(SysConst::SDateEncodeError); }

// ---- decoding -------------------------------------------------------------------------------------

struct TFields {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
};
// Every accessor below decodes afresh through here; no decoded fields are kept between calls.
TFields Decode(TDateTime V) {
  TFields F;
  DecodeDateTime(V, F.Year, F.Month, F.Day, F.Hour, F.Min, F.Sec, F.MSec);
  return F;
}
// Day number of a valid date.
int32_t DayNumber(uint16_t Y, uint16_t M, uint16_t D) noexcept {
  TDateTime T = 0;
  TryEncodeDate(Y, M, D, T);
  // Adding DateDelta converts the TDateTime day count to the day numbering whose day 1 is 1
  // January of year 1. The answer of TryEncodeDate is not checked, so only valid dates may be
  // passed.
  return static_cast<int32_t>(T) + DateDelta;
}
// The time stamp's Date field already uses the same day numbering, so no offset is needed here.
int32_t DayNumberOf(TDateTime V) { return DateTimeToTimeStamp(V).Date; }
// The inverse of DayNumber's offset; the result is midnight of that day.
TDateTime DateOfDayNumber(int32_t N) noexcept { return static_cast<double>(N - DateDelta); }
// 1 = Monday .. 7 = Sunday; day 1 (1 January of year 1) was a Monday.
int32_t IsoDayOfWeek(int32_t DayNo) noexcept { return (DayNo - 1) % 7 + 1; }
int32_t DayOfTheYearOf(TDateTime V) {
  const TFields F = Decode(V);
  // Counts from 1 January as day 1: 1 February is 31 days later and gives 32.
  return DayNumberOf(V) - DayNumber(F.Year, 1, 1) + 1;
}

// The ISO week of a day number, and the year that week belongs to.
int32_t IsoWeek(int32_t DayNo, int32_t& WeekYear) {
  // The ISO week of any day is decided by the Thursday of its Monday-based week. A Monday (1)
  // moves 3 days on to reach it, a Sunday (7) 3 days back.
  const int32_t Thursday = DayNo - IsoDayOfWeek(DayNo) + 4;
  uint16_t Y, M, D;
  DecodeDate(DateOfDayNumber(Thursday), Y, M, D);
  WeekYear = Y;
  // The week number counts from that Thursday's own 1 January. For Friday 1 January 2021, the
  // Thursday is 31 December 2020, WeekYear is 2020, and the week is 365 / 7 + 1 = 53.
  return (Thursday - DayNumber(Y, 1, 1)) / 7 + 1;
}
// 52 or 53; the year must be valid.
int32_t IsoWeeksIn(uint16_t Year) {
  const int32_t Dow = IsoDayOfWeek(DayNumber(Year, 1, 1));
  // A year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year, so that it
  // also ends on a Thursday. 2020 started on a Wednesday and is a leap year, giving 53.
  return (Dow == 4 || (Dow == 3 && IsLeapYear(Year))) ? 53 : 52;
}
// The Monday of ISO week 1 of a valid year.
int32_t IsoWeekOneMonday(uint16_t Year) noexcept {
  const int32_t Jan1 = DayNumber(Year, 1, 1);
  const int32_t Dow = IsoDayOfWeek(Jan1);
  // If 1 January falls on Monday to Thursday, it lies in week 1, so step back to its Monday. If it
  // falls on Friday to Sunday, week 1 starts on the next Monday; a Friday (5) moves 8 − 5 = 3 days
  // on.
  return Dow <= 4 ? Jan1 - (Dow - 1) : Jan1 + (8 - Dow);
}

// The fraction of a day at its last millisecond, 23:59:59.999, that is (86,400,000 − 1) /
// 86,400,000.
constexpr double cEndOfDay = (double(MSecsPerDay) - 1) / MSecsPerDay;
TDateTime StartOfDayNumber(int32_t N) noexcept { return DateOfDayNumber(N); }
// Adds that fraction to the day's midnight through ComposeDateTime.
TDateTime EndOfDayNumber(int32_t N) noexcept { return ComposeDateTime(DateOfDayNumber(N), cEndOfDay); }

// ---- field accessors ------------------------------------------------------------------------------

int32_t YearOf(double V) { return Decode(V).Year; }
int32_t MonthOf(double V) { return Decode(V).Month; }
int32_t DayOf(double V) { return Decode(V).Day; }
int32_t DayOfTheWeek(double V) { return IsoDayOfWeek(DayNumberOf(V)); }
int32_t DayOfTheYear(double V) { return DayOfTheYearOf(V); }
int32_t WeekOf(double V) {
  int32_t Y;
  // The week year from IsoWeek is dropped, so days at a year's edge answer 52 or 53 in early
  // January, or 1 in late December.
  return IsoWeek(DayNumberOf(V), Y);
}
int32_t WeekOfTheMonth(double V) {
  // As with the ISO year week, the Thursday of V's week decides the month. The answer counts weeks
  // by that Thursday's day of its own month, which may be the next or the previous month: a
  // Tuesday the 31st whose Thursday falls on the 2nd answers 1.
  const int32_t Thursday = DayNumberOf(V) - IsoDayOfWeek(DayNumberOf(V)) + 4;
  uint16_t Y, M, D;
  DecodeDate(DateOfDayNumber(Thursday), Y, M, D);
  return (D - 1) / 7 + 1;
}
// The occurrence of V's weekday within its month: day 15 gives 14 / 7 + 1 = 3, the third such
// weekday.
int32_t NthDayOfWeek(double V) { return (Decode(V).Day - 1) / 7 + 1; }
int32_t HourOf(double V) { return Decode(V).Hour; }
// Counted from Monday midnight: Sunday at 23:00 gives 6 × 24 + 23 = 167.
int32_t HourOfTheWeek(double V) { return (DayOfTheWeek(V) - 1) * 24 + Decode(V).Hour; }
int32_t HourOfTheMonth(double V) { return (Decode(V).Day - 1) * 24 + Decode(V).Hour; }
int32_t HourOfTheYear(double V) { return (DayOfTheYearOf(V) - 1) * 24 + Decode(V).Hour; }
int32_t MinuteOf(double V) { return Decode(V).Min; }
int32_t MinuteOfTheDay(double V) { return Decode(V).Hour * 60 + Decode(V).Min; }
int32_t MinuteOfTheWeek(double V) { return HourOfTheWeek(V) * 60 + Decode(V).Min; }
int32_t MinuteOfTheMonth(double V) { return HourOfTheMonth(V) * 60 + Decode(V).Min; }
// Widened to UInt32 before multiplying. The year's last minute is 527,039 and its last second
// 31,622,399.
uint32_t MinuteOfTheYear(double V) { return static_cast<uint32_t>(HourOfTheYear(V)) * 60 + Decode(V).Min; }
int32_t SecondOf(double V) { return Decode(V).Sec; }
int32_t SecondOfTheHour(double V) { return Decode(V).Min * 60 + Decode(V).Sec; }
// 23:59:59 gives 1439 × 60 + 59 = 86,399.
uint32_t SecondOfTheDay(double V) { return static_cast<uint32_t>(MinuteOfTheDay(V)) * 60 + Decode(V).Sec; }
uint32_t SecondOfTheWeek(double V) { return static_cast<uint32_t>(MinuteOfTheWeek(V)) * 60 + Decode(V).Sec; }
uint32_t SecondOfTheMonth(double V) { return static_cast<uint32_t>(MinuteOfTheMonth(V)) * 60 + Decode(V).Sec; }
uint32_t SecondOfTheYear(double V) { return MinuteOfTheYear(V) * 60 + Decode(V).Sec; }
int32_t MilliSecondOf(double V) { return Decode(V).MSec; }
uint32_t MilliSecondOfTheMinute(double V) { return Decode(V).Sec * 1000u + Decode(V).MSec; }
uint32_t MilliSecondOfTheHour(double V) { return static_cast<uint32_t>(SecondOfTheHour(V)) * 1000 + Decode(V).MSec; }
uint32_t MilliSecondOfTheDay(double V) { return SecondOfTheDay(V) * 1000 + Decode(V).MSec; }
uint32_t MilliSecondOfTheWeek(double V) { return SecondOfTheWeek(V) * 1000 + Decode(V).MSec; }
// A 31-day month holds 2,678,400,000 milliseconds, beyond Int32 but within UInt32.
uint32_t MilliSecondOfTheMonth(double V) { return SecondOfTheMonth(V) * 1000 + Decode(V).MSec; }
// A leap year holds 31,622,400,000 milliseconds, beyond UInt32, so the product is taken in Int64.
int64_t MilliSecondOfTheYear(double V) { return int64_t(SecondOfTheYear(V)) * 1000 + Decode(V).MSec; }

// ---- calendar facts ---------------------------------------------------------------------------------

int32_t DaysInMonthF(double V) { return DaysInMonth(V); }
// A month outside 1 to 12 has no length.
TInt DaysInAMonthF(uint32_t Y, uint32_t M) {
  // Answers Invalid when a field does not fit a Word. A month that fits a Word but lies outside 1
  // to 12 is also Invalid rather than an error.
  if (!AreWords(Y, M) || M < 1 || M > 12) return TInt::Invalid();
  return {sOk, DaysInAMonth(uint16_t(Y), uint16_t(M))};
}
int32_t DaysInYear(double V) { return IsLeapYear(Decode(V).Year) ? 366 : 365; }
TInt DaysInAYear(uint32_t Y) {
  if (!IsWord(Y)) return TInt::Invalid();
  return {sOk, IsLeapYear(uint16_t(Y)) ? 366 : 365};
}
int32_t WeeksInYear(double V) { return IsoWeeksIn(Decode(V).Year); }
TInt WeeksInAYear(uint32_t Y) {
  if (!IsWord(Y)) return TInt::Invalid();
  // Unlike the Word check above, a Word year outside 1 to 9999 raises the date-encode error,
  // because IsoWeeksIn needs a valid year.
  if (Y < 1 || Y > 9999) DateEncodeError();
  return {sOk, IsoWeeksIn(uint16_t(Y))};
}
bool IsInLeapYear(double V) { return IsLeapYear(Decode(V).Year); }
// Noon and later count as PM: 12:00:00.000 answers True.
bool IsPM(double V) { return Decode(V).Hour >= 12; }
bool IsSameDay(double AValue, double ABasis) {
  const double Day = std::trunc(ABasis);
  // Compares the raw double against ABasis's whole day [Day, Day + 1) without decoding. With basis
  // 45000.75, the value 45000.1 answers True and 45001.0 answers False.
  return Day <= AValue && AValue < Day + 1;
}
// Reads the clock through Date() on each call.
bool IsToday(double AValue) { return IsSameDay(AValue, Date()); }

// ---- start and end of periods -----------------------------------------------------------------------

double DateOfF(double V) { return std::trunc(V); }
double TimeOfF(double V) { return V - std::trunc(V); }
// Truncates first, so the day is that of V's whole part, then adds the last millisecond.
double EndOfTheDay(double V) { return EndOfDayNumber(DayNumberOf(std::trunc(V))); }
// Steps back to the week's Monday: a Wednesday (3) moves 2 days back.
double StartOfTheWeek(double V) { return StartOfDayNumber(DayNumberOf(V) - DayOfTheWeek(V) + 1); }
// The week's Sunday, Monday + 6, at its last millisecond.
double EndOfTheWeek(double V) { return EndOfDayNumber(DayNumberOf(V) - DayOfTheWeek(V) + 7); }
double StartOfTheMonth(double V) {
  const TFields F = Decode(V);
  return EncodeDate(F.Year, F.Month, 1);
}
double EndOfTheMonth(double V) {
  const TFields F = Decode(V);
  // The month's last day, taken from DaysInAMonth, at its last millisecond.
  return EndOfDayNumber(DayNumber(F.Year, F.Month, DaysInAMonth(F.Year, F.Month)));
}
double StartOfTheYear(double V) { return EncodeDate(Decode(V).Year, 1, 1); }
double EndOfTheYear(double V) { return EndOfDayNumber(DayNumber(Decode(V).Year, 12, 31)); }

// Only the year and month go through EncodeDate, so ADay may overflow the month. For example,
// 2024, 1, 40 gives 9 February 2024, and ADay 0 gives the last day of the month before.
TDouble StartOfADay(uint32_t Y, uint32_t M, uint32_t D) {
  if (!AreWords(Y, M, D)) return TDouble::Invalid();
  // Only year and month must be valid: the day counts on from the first of the month.
  return {sOk, EncodeDate(uint16_t(Y), uint16_t(M), 1) + double(D) - 1};
}
TDouble EndOfADay(uint32_t Y, uint32_t M, uint32_t D) {
  if (!AreWords(Y, M, D)) return TDouble::Invalid();
  // Unlike StartOfADay, the full date goes to EncodeDate, so the day must exist in the month.
  return {sOk, ComposeDateTime(EncodeDate(uint16_t(Y), uint16_t(M), uint16_t(D)), cEndOfDay)};
}
bool IsValidDateWeekF(uint32_t Y, uint32_t W, uint32_t D) {
  // The year is tested first, so by short-circuit IsoWeeksIn only sees years 1 to 9999. The week
  // bound is then 52 or 53 for that year.
  return Y >= 1 && Y <= 9999 && W >= 1 && D >= 1 && D <= 7 && W <= uint32_t(IsoWeeksIn(uint16_t(Y)));
}
int32_t DayNumberOfWeek(uint32_t Y, uint32_t W, uint32_t D) {
  // The Monday of week 1, plus whole weeks, plus the weekday offset: week 2, day 3 is the
  // Wednesday nine days after week 1's Monday.
  return IsoWeekOneMonday(uint16_t(Y)) + (int32_t(W) - 1) * 7 + int32_t(D) - 1;
}
int32_t CheckedDateWeek(uint32_t Y, uint32_t W, uint32_t D) {
  // Raises EConvertError naming the three values. StartOfAWeek and EndOfAWeek therefore raise
  // where TryEncodeDateWeek answers NoValue.
  if (!IsValidDateWeekF(Y, W, D))
    throw EConvertError(Format(CodeUnits::SInvalidDateWeek, {int64_t(Y), int64_t(W), int64_t(D)}));
  return DayNumberOfWeek(Y, W, D);
}
TDouble StartOfAWeek(uint32_t Y, uint32_t W, uint32_t D) {
  if (!AreWords(Y, W, D)) return TDouble::Invalid();
  // Midnight of the checked day.
  return {sOk, StartOfDayNumber(CheckedDateWeek(Y, W, D))};
}
TDouble EndOfAWeek(uint32_t Y, uint32_t W, uint32_t D) {
  if (!AreWords(Y, W, D)) return TDouble::Invalid();
  // The same day as StartOfAWeek gives, at its last millisecond.
  return {sOk, EndOfDayNumber(CheckedDateWeek(Y, W, D))};
}
TDouble StartOfAMonth(uint32_t Y, uint32_t M) {
  if (!AreWords(Y, M)) return TDouble::Invalid();
  return {sOk, EncodeDate(uint16_t(Y), uint16_t(M), 1)};
}
TDouble EndOfAMonth(uint32_t Y, uint32_t M) {
  if (!AreWords(Y, M)) return TDouble::Invalid();
  const uint16_t Last = DaysInAMonth(uint16_t(Y), uint16_t(M));
  return {sOk, ComposeDateTime(EncodeDate(uint16_t(Y), uint16_t(M), Last), cEndOfDay)};
}
TDouble StartOfAYear(uint32_t Y) {
  if (!IsWord(Y)) return TDouble::Invalid();
  return {sOk, EncodeDate(uint16_t(Y), 1, 1)};
}
TDouble EndOfAYear(uint32_t Y) {
  if (!IsWord(Y)) return TDouble::Invalid();
  return {sOk, ComposeDateTime(EncodeDate(uint16_t(Y), 12, 31), cEndOfDay)};
}

// ---- adding time ------------------------------------------------------------------------------------

// The millisecond count of V moved by Count units of UnitMSecs; eprOverFlow past the Int64 range.
TDouble AddMSecs(double V, int64_t Count, int64_t UnitMSecs) {
  // Both the scaling and the addition use the compiler's overflow-checked builtins. For example,
  // IncDay by 2 adds 2 × 86,400,000 = 172,800,000 to V's millisecond count.
  int64_t Delta = 0, Sum = 0;
  if (__builtin_mul_overflow(Count, UnitMSecs, &Delta) || __builtin_add_overflow(DateTimeToMSecs(V), Delta, &Sum))
    return {eprOverFlow, 0};
  return {sOk, MSecsToDateTime(Sum)};
}
double IncMonth(double DateTime, int32_t NumberOfMonths) {
  const TFields F = Decode(DateTime);
  // Counts months from year 0, month index 0. For 31 January 2023 plus 1, Months / 12 gives 2023
  // and the remainder gives month 2. The day is then cut to February's 28 days, giving 28 February
  // 2023.
  const int64_t Months = int64_t(F.Year) * 12 + (F.Month - 1) + NumberOfMonths;
  const int64_t Y = Months / 12;
  // Years outside 1 to 9999 raise the date-encode error; M and D are computed only after this
  // check.
  if (Months < 0 || Y < 1 || Y > 9999) DateEncodeError();
  const uint16_t M = static_cast<uint16_t>(Months % 12 + 1);
  const uint16_t D = std::min<uint16_t>(F.Day, DaysInAMonth(uint16_t(Y), M));
  return ComposeDateTime(EncodeDate(uint16_t(Y), M, D), DateTime);
}
// Years are turned into months in Int64 and clamped to the Int32 range. A clamped count lies far
// beyond year 9999, so IncMonth raises for it.
double IncYear(double AValue, int32_t N) { return IncMonth(AValue, static_cast<int32_t>(std::clamp<int64_t>(int64_t(N) * 12, INT32_MIN, INT32_MAX))); }
// Weeks and days take an Int32 count, hours and smaller units an Int64 count; all of them go
// through AddMSecs.
TDouble IncWeek(double V, int32_t N) { return AddMSecs(V, N, int64_t(7) * MSecsPerDay); }
TDouble IncDay(double V, int32_t N) { return AddMSecs(V, N, MSecsPerDay); }
TDouble IncHour(double V, int64_t N) { return AddMSecs(V, N, 3600000); }
TDouble IncMinute(double V, int64_t N) { return AddMSecs(V, N, 60000); }
TDouble IncSecond(double V, int64_t N) { return AddMSecs(V, N, 1000); }
TDouble IncMilliSecond(double V, int64_t N) { return AddMSecs(V, N, 1); }

// ---- distances ---------------------------------------------------------------------------------------

uint64_t MSecsDistance(double A, double B) {
  const int64_t X = DateTimeToMSecs(A), Y = DateTimeToMSecs(B);
  // The difference is taken in UInt64, so two counts of opposite sign cannot overflow.
  return X > Y ? uint64_t(X) - uint64_t(Y) : uint64_t(Y) - uint64_t(X);
}
template <int64_t Unit>
int64_t Between(double ANow, double AThen) {
  // Counts whole units only, truncated: 36 hours apart are 1 day.
  return static_cast<int64_t>(MSecsDistance(ANow, AThen) / uint64_t(Unit));
}
// A year is 365.25 days (31,557,600,000 ms) and a month a twelfth of that, 30.4375 days
// (2,629,800,000 ms); these are not calendar years or months.
constexpr int64_t cYear = 31557600000, cMonth = 2629800000, cWeek = 604800000, cDay = 86400000;
// Year to day counts between dates of years 1 to 9999 fit Int32.
int32_t YearsBetween(double A, double B) { return int32_t(Between<cYear>(A, B)); }
int32_t MonthsBetween(double A, double B) { return int32_t(Between<cMonth>(A, B)); }
int32_t WeeksBetween(double A, double B) { return int32_t(Between<cWeek>(A, B)); }
int32_t DaysBetween(double A, double B) { return int32_t(Between<cDay>(A, B)); }
int64_t HoursBetween(double A, double B) { return Between<3600000>(A, B); }
int64_t MinutesBetween(double A, double B) { return Between<60000>(A, B); }
int64_t SecondsBetween(double A, double B) { return Between<1000>(A, B); }
int64_t MilliSecondsBetween(double A, double B) { return Between<1>(A, B); }
// The span functions work on the raw doubles and keep fractions, unrounded to milliseconds. They
// use the same 365.25-day year and 30.4375-day month.
double DaySpan(double A, double B) { return std::fabs(A - B); }
double YearSpan(double A, double B) { return DaySpan(A, B) / 365.25; }
double MonthSpan(double A, double B) { return DaySpan(A, B) / 30.4375; }
double WeekSpan(double A, double B) { return DaySpan(A, B) / 7; }
double HourSpan(double A, double B) { return DaySpan(A, B) * 24; }
double MinuteSpan(double A, double B) { return DaySpan(A, B) * 1440; }
double SecondSpan(double A, double B) { return DaySpan(A, B) * 86400; }
double MilliSecondSpan(double A, double B) { return DaySpan(A, B) * 86400000; }
// The distance in whole units is compared to N, so 36 hours apart counts as within 1 past day. A
// negative N answers False.
bool WithinPastYears(double A, double B, int32_t N) { return Between<cYear>(A, B) <= N; }
bool WithinPastMonths(double A, double B, int32_t N) { return Between<cMonth>(A, B) <= N; }
bool WithinPastWeeks(double A, double B, int32_t N) { return Between<cWeek>(A, B) <= N; }
bool WithinPastDays(double A, double B, int32_t N) { return Between<cDay>(A, B) <= N; }
bool WithinPastHours(double A, double B, int64_t N) { return Between<3600000>(A, B) <= N; }
bool WithinPastMinutes(double A, double B, int64_t N) { return Between<60000>(A, B) <= N; }
bool WithinPastSeconds(double A, double B, int64_t N) { return Between<1000>(A, B) <= N; }
bool WithinPastMilliSeconds(double A, double B, int64_t N) { return Between<1>(A, B) <= N; }

// ---- encoding and validation ------------------------------------------------------------------------

TDouble EncodeTimeF(uint32_t H, uint32_t M, uint32_t S, uint32_t MS) {
  if (!AreWords(H, M, S, MS)) return TDouble::Invalid();
  // The values are narrowed after the Word check; the range of each field is left to EncodeTime.
  return {sOk, EncodeTime(uint16_t(H), uint16_t(M), uint16_t(S), uint16_t(MS))};
}
bool ValidDate(uint32_t Y, uint32_t M, uint32_t D) {
  // The order of the tests ensures DaysInAMonth sees only a valid year and month.
  return Y >= 1 && Y <= 9999 && M >= 1 && M <= 12 && D >= 1 && D <= DaysInAMonth(uint16_t(Y), uint16_t(M));
}
bool ValidTime(uint32_t H, uint32_t M, uint32_t S, uint32_t MS) {
  // 24:00:00.000 is accepted as the one valid time with hour 24.
  return (H < 24 && M < 60 && S < 60 && MS < 1000) || (H == 24 && M == 0 && S == 0 && MS == 0);
}
bool ValidDateDay(uint32_t Y, uint32_t D) { return Y >= 1 && Y <= 9999 && D >= 1 && D <= (IsLeapYear(uint16_t(Y)) ? 366u : 365u); }
bool ValidDateMonthWeek(uint32_t Y, uint32_t M, uint32_t W, uint32_t D) {
  // Week 1 to 5 and day 1 to 7 are checked without regard to the month's length.
  return Y >= 1 && Y <= 9999 && M >= 1 && M <= 12 && W >= 1 && W <= 5 && D >= 1 && D <= 7;
}
TBool IsValidDate(uint32_t Y, uint32_t M, uint32_t D) {
  if (!AreWords(Y, M, D)) return TBool::Invalid();
  return {sOk, ValidDate(Y, M, D)};
}
TBool IsValidTime(uint32_t H, uint32_t M, uint32_t S, uint32_t MS) {
  if (!AreWords(H, M, S, MS)) return TBool::Invalid();
  return {sOk, ValidTime(H, M, S, MS)};
}
TBool IsValidDateTime(uint32_t Y, uint32_t Mo, uint32_t D, uint32_t H, uint32_t M, uint32_t S, uint32_t MS) {
  if (!AreWords(Y, Mo, D, H, M, S, MS)) return TBool::Invalid();
  return {sOk, ValidDate(Y, Mo, D) && ValidTime(H, M, S, MS)};
}
TBool IsValidDateDay(uint32_t Y, uint32_t D) {
  if (!AreWords(Y, D)) return TBool::Invalid();
  return {sOk, ValidDateDay(Y, D)};
}
TBool IsValidDateWeek(uint32_t Y, uint32_t W, uint32_t D) {
  if (!AreWords(Y, W, D)) return TBool::Invalid();
  return {sOk, IsValidDateWeekF(Y, W, D)};
}
TBool IsValidDateMonthWeek(uint32_t Y, uint32_t M, uint32_t W, uint32_t D) {
  if (!AreWords(Y, M, W, D)) return TBool::Invalid();
  return {sOk, ValidDateMonthWeek(Y, M, W, D)};
}
TDouble TryEncodeDateDay(uint32_t Y, uint32_t D) {
  if (!AreWords(Y, D)) return TDouble::Invalid();
  // Answers Invalid when a field does not fit a Word, and NoValue when it fits but names no day.
  // For example, 2023 with day 366 answers NoValue, while 2024 with day 366 gives 31 December
  // 2024.
  if (!ValidDateDay(Y, D)) return TDouble::NoValue();
  return {sOk, StartOfDayNumber(DayNumber(uint16_t(Y), 1, 1) + int32_t(D) - 1)};
}
TDouble TryEncodeDateWeek(uint32_t Y, uint32_t W, uint32_t D) {
  if (!AreWords(Y, W, D)) return TDouble::Invalid();
  if (!IsValidDateWeekF(Y, W, D)) return TDouble::NoValue();
  return {sOk, StartOfDayNumber(DayNumberOfWeek(Y, W, D))};
}
TDouble TryEncodeDateMonthWeek(uint32_t Y, uint32_t M, uint32_t W, uint32_t D) {
  if (!AreWords(Y, M, W, D)) return TDouble::Invalid();
  if (!ValidDateMonthWeek(Y, M, W, D)) return TDouble::NoValue();
  const int32_t First = DayNumber(uint16_t(Y), uint16_t(M), 1);
  const int32_t FirstDow = IsoDayOfWeek(First);
  // Week 1 of the month is the ISO week holding its first Thursday, so the result is the Monday of
  // week 1 plus (W − 1) weeks and D − 1 days. A first on a Wednesday (3) with W 1 and D 1 gives
  // First − 2, the Monday in the month before.
  int32_t N = First + int32_t(W) * 7 + int32_t(D) - 7 - FirstDow;
  if (FirstDow >= 5) N += 7;  // the first lies in a week of the month before
  const int32_t Result = N;
  // Week 1 can start in the previous month and week 5 can run into the next. Near 1 January of
  // year 1 or 31 December 9999, the day may therefore leave the valid range.
  if (Result < DayNumber(1, 1, 1) || Result > DayNumber(9999, 12, 31)) return TDouble::NoValue();
  return {sOk, StartOfDayNumber(Result)};
}
TDouble TryEncodeDayOfWeekInMonth(uint32_t Y, uint32_t M, uint32_t Nth, uint32_t D) {
  if (!AreWords(Y, M, Nth, D)) return TDouble::Invalid();
  const TDateTime First = EncodeDate(uint16_t(Y), uint16_t(M), 1);  // raises for an invalid month
  const int32_t FirstDow = IsoDayOfWeek(DayNumberOf(First));
  // The day of the month of the Nth weekday D. With the first on a Wednesday (3), the second
  // Monday gives 1 + 14 − 3 − 6 = 6, plus 7 because Monday comes before Wednesday, so 13. The
  // first Friday gives 5 + 7 − 3 − 6 = 3.
  int32_t Day = int32_t(D) + 7 * int32_t(Nth) - FirstDow - 6;
  if (int32_t(D) < FirstDow) Day += 7;
  // Nth 0 lands before day 1, and a fifth occurrence may pass the month's end; both answer
  // NoValue.
  if (Day < 1 || Day > DaysInAMonth(uint16_t(Y), uint16_t(M))) return TDouble::NoValue();
  return {sOk, First + Day - 1};
}

// ---- recoding ---------------------------------------------------------------------------------------

struct TRecode {
  // Kept as UInt32 so that a value too large for a Word can be rejected before it is narrowed.
  uint32_t Fields[7];  // year, month, day, hour, minute, second, millisecond; cKeep keeps the value's
};

// Builds the rejected date-time with the format settings' separators, in the order year, month,
// day, hour, minute, second, millisecond. A given field shows as given and a kept one as V's own
// field, or as the unknown-field text when V is 0.
[[noreturn]] void RecodeError(double V, const uint32_t (&Given)[7], const uint16_t (&Have)[7]) {
  const auto& FS = FormatSettings();
  auto Part = [&](int I) -> UnicodeString {
    if (Given[I] != cKeep) return IntToStr(Given[I]);
    return V == 0 ? UnicodeString(CodeUnits::SUnknownField) : IntToStr(Have[I]);
  };
  // One-character, zero-ended arrays, so each separator can be appended as a string.
  const char16_t DS[2] = {FS.DateSeparator, 0}, TS[2] = {FS.TimeSeparator, 0}, DecS[2] = {FS.DecimalSeparator, 0};
  const UnicodeString Text = Part(0) + DS + Part(1) + DS + Part(2) + u" " + Part(3) + TS + Part(4) + TS + Part(5) +
                             DecS + Part(6);
  throw EConvertError(Format(CodeUnits::SInvalidDateTime, {Text}));
}

// Decodes V, replaces the given fields and encodes; False when the result is no valid date-time.
bool TryRecode(double V, const uint32_t (&Given)[7], double& Result, uint16_t (&Have)[7]) {
  const TFields F = Decode(V);
  const uint16_t Old[7] = {F.Year, F.Month, F.Day, F.Hour, F.Min, F.Sec, F.MSec};
  uint16_t New[7];
  for (int I = 0; I < 7; ++I) {
    // Have receives V's fields whatever the outcome, for use in the error text.
    Have[I] = Old[I];
    // The callers checked the given values as Words, so the narrowing keeps them whole.
    New[I] = Given[I] == cKeep ? Old[I] : static_cast<uint16_t>(Given[I]);
  }
  // The combination is validated as a whole. RecodeMonth 2 on 31 January gives 31 February, which
  // fails, whereas IncMonth would cut the day.
  return TryEncodeDateTime(New[0], New[1], New[2], New[3], New[4], New[5], New[6], Result);
}
TDouble Recode(double V, const uint32_t (&Given)[7]) {
  // cKeep is itself a Word, so kept fields pass this check.
  for (uint32_t F : Given)
    if (!IsWord(F)) return TDouble::Invalid();
  double R = 0;
  uint16_t Have[7];
  // Raises here, while TryRecodeDateTime answers NoValue on the same failure.
  if (!TryRecode(V, Given, R, Have)) RecodeError(V, Given, Have);
  return {sOk, R};
}
// Each single-field recoder passes cKeep for the six other fields.
TDouble RecodeYear(double V, uint32_t X) { return Recode(V, {X, cKeep, cKeep, cKeep, cKeep, cKeep, cKeep}); }
TDouble RecodeMonth(double V, uint32_t X) { return Recode(V, {cKeep, X, cKeep, cKeep, cKeep, cKeep, cKeep}); }
TDouble RecodeDay(double V, uint32_t X) { return Recode(V, {cKeep, cKeep, X, cKeep, cKeep, cKeep, cKeep}); }
TDouble RecodeHour(double V, uint32_t X) { return Recode(V, {cKeep, cKeep, cKeep, X, cKeep, cKeep, cKeep}); }
TDouble RecodeMinute(double V, uint32_t X) { return Recode(V, {cKeep, cKeep, cKeep, cKeep, X, cKeep, cKeep}); }
TDouble RecodeSecond(double V, uint32_t X) { return Recode(V, {cKeep, cKeep, cKeep, cKeep, cKeep, X, cKeep}); }
TDouble RecodeMilliSecond(double V, uint32_t X) { return Recode(V, {cKeep, cKeep, cKeep, cKeep, cKeep, cKeep, X}); }
TDouble RecodeDate(double V, uint32_t Y, uint32_t M, uint32_t D) { return Recode(V, {Y, M, D, cKeep, cKeep, cKeep, cKeep}); }
TDouble RecodeTime(double V, uint32_t H, uint32_t M, uint32_t S, uint32_t MS) {
  return Recode(V, {cKeep, cKeep, cKeep, H, M, S, MS});
}
TDouble TryRecodeDateTime(double V, uint32_t Y, uint32_t Mo, uint32_t D, uint32_t H, uint32_t M, uint32_t S,
                          uint32_t MS) {
  // A script passes 65535 (RecodeLeaveFieldAsIs) for each field it wants kept.
  const uint32_t Given[7] = {Y, Mo, D, H, M, S, MS};
  for (uint32_t F : Given)
    if (!IsWord(F)) return TDouble::Invalid();
  double R = 0;
  uint16_t Have[7];
  if (!TryRecode(V, Given, R, Have)) return TDouble::NoValue();
  return {sOk, R};
}

// ---- conversions ------------------------------------------------------------------------------------

// Fliegel and Van Flandern, on C++'s truncating division as the formula expects.
int64_t JulianDayNumber(int64_t Y, int64_t M, int64_t D) noexcept {
  // The integer Julian day number of a Gregorian date, whose day begins at noon; 1 January 2000
  // gives 2,451,545.
  return (1461 * (Y + 4800 + (M - 14) / 12)) / 4 + (367 * (M - 2 - 12 * ((M - 14) / 12))) / 12 -
         (3 * ((Y + 4900 + (M - 14) / 12) / 100)) / 4 + D - 32075;
}
void CalendarOfJulianDay(int64_t JD, int64_t& Y, int64_t& M, int64_t& D) noexcept {
  // The inverse of JulianDayNumber by the same scheme, taking 2,451,545 back to 1 January 2000.
  int64_t L = JD + 68569;
  const int64_t N = 4 * L / 146097;
  L = L - (146097 * N + 3) / 4;
  const int64_t I = 4000 * (L + 1) / 1461001;
  L = L - 1461 * I / 4 + 31;
  const int64_t J = 80 * L / 2447;
  D = L - 2447 * J / 80;
  L = J / 11;
  M = J + 2 - 12 * L;
  Y = 100 * (N - 49) + I + L;
}
double DateTimeToJulianDate(double V) {
  const TFields F = Decode(V);
  // For a negative V the fraction is negated, so the time of day enters as a positive amount.
  const double TimeOfDay = std::fabs(V - std::trunc(V));
  // A Julian day starts at noon, hence the − 0.5: midnight of 1 January 2000 gives 2,451,544.5.
  return double(JulianDayNumber(F.Year, F.Month, F.Day)) - 0.5 + TimeOfDay;
}
// 2,400,000.5 is the offset between the Julian date and the modified Julian date.
double DateTimeToModifiedJulianDate(double V) { return DateTimeToJulianDate(V) - 2400000.5; }
TDouble TryJulianDateToDateTime(double AValue) {
  // Beyond this the day number has no calendar date of the years 1 to 9999 anyway.
  if (!std::isfinite(AValue) || std::fabs(AValue) > 1e10) return TDouble::NoValue();
  const double Whole = std::trunc(AValue);
  int64_t Y, M, D;
  // The + 1 here and the half day subtracted below undo the noon start. For 2,451,544.5, Whole is
  // 2,451,544 and the day 2,451,545 is 1 January 2000. Ms is then 43,200,000, and Count is
  // midnight of 1 January 2000.
  CalendarOfJulianDay(static_cast<int64_t>(Whole) + 1, Y, M, D);
  TDateTime Date = 0;
  if (Y < 1 || Y > 9999 || !TryEncodeDate(uint16_t(Y), uint16_t(M), uint16_t(D), Date)) return TDouble::NoValue();
  // The fraction is rounded to the nearest millisecond.
  const int64_t Ms = std::llround((AValue - Whole) * MSecsPerDay);
  const int64_t Count = int64_t(DayNumberOf(Date)) * MSecsPerDay - MSecsPerDay / 2 + Ms;
  // Count must lie from the start of day 1 up to the end of 31 December 9999. The half-day shift
  // can carry a date just inside the calendar range outside it.
  if (Count < int64_t(MSecsPerDay) || Count >= int64_t(DayNumber(9999, 12, 31) + 1) * MSecsPerDay) return TDouble::NoValue();
  return {sOk, MSecsToDateTime(Count)};
}
// Shifts back to a Julian date and decodes it there.
TDouble TryModifiedJulianDateToDateTime(double AValue) { return TryJulianDateToDateTime(AValue + 2400000.5); }
int64_t DateTimeToUnixF(double V) { return DateTimeToUnix(V); }
// The seconds are scaled by 1000 and added to the millisecond count of UnixDateDelta, so an
// out-of-range count answers eprOverFlow.
TDouble UnixToDateTimeF(int64_t V) { return AddMSecs(UnixDateDelta, V, 1000); }
// Raises EOSError when the file time cannot be converted.
double FileTimeToDateTime(uint64_t Time) { return FileTimeToLocalDateTime(Time); }
// The format string is passed to FormatDateTime as a view.
UnicodeString FormatDateTimeF(UnicodeString Fmt, double DateTime) { return FormatDateTime(Fmt.view(), DateTime); }

// ---- rows -------------------------------------------------------------------------------------------

constexpr auto cDT = u"TDateTime"_us;
constexpr auto cW = u"Word"_us;
// Date-time parameters travel as bxExtended, with TDateTime as the script type.
consteval TParameterInfo DT(UnicodeString Name) { return In(Name, bxExtended, cDT); }
// Word parameters travel as bxInt32 and are shown as Word; each function checks the values against
// the Word range itself.
consteval TParameterInfo W(UnicodeString Name) { return In(Name, bxInt32, cW); }

constexpr TParameterInfo cAValue[] = {DT(u"AValue"_us)};
constexpr TParameterInfo cNowThen[] = {DT(u"ANow"_us), DT(u"AThen"_us)};
constexpr TParameterInfo cSameDay[] = {DT(u"AValue"_us), DT(u"ABasis"_us)};
constexpr TParameterInfo cYearParam[] = {W(u"AYear"_us)};
constexpr TParameterInfo cYearMonth[] = {W(u"AYear"_us), W(u"AMonth"_us)};
constexpr TParameterInfo cYMD[] = {W(u"AYear"_us), W(u"AMonth"_us), W(u"ADay"_us)};
constexpr TParameterInfo cYWD[] = {W(u"AYear"_us), W(u"AWeekOfYear"_us), W(u"ADayOfWeek"_us)};
constexpr TParameterInfo cYD[] = {W(u"AYear"_us), W(u"ADayOfYear"_us)};
constexpr TParameterInfo cYMWD[] = {W(u"AYear"_us), W(u"AMonth"_us), W(u"AWeekOfMonth"_us), W(u"ADayOfWeek"_us)};
constexpr TParameterInfo cYMND[] = {W(u"AYear"_us), W(u"AMonth"_us), W(u"ANthDayOfWeek"_us), W(u"ADayOfWeek"_us)};
constexpr TParameterInfo cHMSM[] = {W(u"Hour"_us), W(u"Min"_us), W(u"Sec"_us), W(u"MSec"_us)};
constexpr TParameterInfo cValidTime[] = {W(u"AHour"_us), W(u"AMinute"_us), W(u"ASecond"_us), W(u"AMilliSecond"_us)};
constexpr TParameterInfo cValidDateTime[] = {W(u"AYear"_us), W(u"AMonth"_us),  W(u"ADay"_us),        W(u"AHour"_us),
                                                   W(u"AMinute"_us), W(u"ASecond"_us), W(u"AMilliSecond"_us)};
// Year, month, week and day counts are Integer; the hour to millisecond counts below are Int64,
// matching the C++ parameter types.
constexpr TParameterInfo cIncYear[] = {DT(u"AValue"_us), In(u"ANumberOfYears"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIncMonth[] = {DT(u"DateTime"_us), In(u"NumberOfMonths"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIncWeek[] = {DT(u"AValue"_us), In(u"ANumberOfWeeks"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIncDay[] = {DT(u"AValue"_us), In(u"ANumberOfDays"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIncHour[] = {DT(u"AValue"_us), In(u"ANumberOfHours"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cIncMinute[] = {DT(u"AValue"_us), In(u"ANumberOfMinutes"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cIncSecond[] = {DT(u"AValue"_us), In(u"ANumberOfSeconds"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cIncMSec[] = {DT(u"AValue"_us), In(u"ANumberOfMilliSeconds"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cWithinYears[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"AYears"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cWithinMonths[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"AMonths"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cWithinWeeks[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"AWeeks"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cWithinDays[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"ADays"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cWithinHours[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"AHours"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cWithinMinutes[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"AMinutes"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cWithinSeconds[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"ASeconds"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cWithinMSecs[] = {DT(u"ANow"_us), DT(u"AThen"_us), In(u"AMilliSeconds"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cRecodeYear[] = {DT(u"AValue"_us), W(u"AYear"_us)};
constexpr TParameterInfo cRecodeMonth[] = {DT(u"AValue"_us), W(u"AMonth"_us)};
constexpr TParameterInfo cRecodeDay[] = {DT(u"AValue"_us), W(u"ADay"_us)};
constexpr TParameterInfo cRecodeHour[] = {DT(u"AValue"_us), W(u"AHour"_us)};
constexpr TParameterInfo cRecodeMinute[] = {DT(u"AValue"_us), W(u"AMinute"_us)};
constexpr TParameterInfo cRecodeSecond[] = {DT(u"AValue"_us), W(u"ASecond"_us)};
constexpr TParameterInfo cRecodeMSec[] = {DT(u"AValue"_us), W(u"AMilliSecond"_us)};
constexpr TParameterInfo cRecodeDate[] = {DT(u"AValue"_us), W(u"AYear"_us), W(u"AMonth"_us), W(u"ADay"_us)};
constexpr TParameterInfo cRecodeTime[] = {DT(u"AValue"_us), W(u"AHour"_us), W(u"AMinute"_us), W(u"ASecond"_us),
                                                W(u"AMilliSecond"_us)};
constexpr TParameterInfo cTryRecode[] = {DT(u"AValue"_us),  W(u"AYear"_us),   W(u"AMonth"_us),       W(u"ADay"_us),
                                               W(u"AHour"_us),    W(u"AMinute"_us), W(u"ASecond"_us), W(u"AMilliSecond"_us)};
constexpr TParameterInfo cJulian[] = {In(u"AValue"_us, bxExtended, u"Double"_us)};
constexpr TParameterInfo cUnix[] = {In(u"AValue"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cFileTime[] = {In(u"Time"_us, bxUInt64, u"UInt64"_us)};
constexpr TParameterInfo cFormat[] = {Str(u"Format"_us), DT(u"DateTime"_us)};

// Every row of this file is given this flag.
constexpr uint8_t Det = rfDeterministic;
// Fn may differ from Name, because several script names share one C++ function: DayOfTheMonth uses
// DayOf, and StartOfTheDay uses DateOfF.
#define VESK_ROW(Name, Params, Fn) \
  constinit const auto r##Name = MakeWrapperRow(u"T" #Name "Function"_us, Params, &Fn, Det);

VESK_ROW(FileTimeToDateTime, cFileTime, FileTimeToDateTime)
VESK_ROW(DateOf, cAValue, DateOfF)
VESK_ROW(DateTimeToJulianDate, cAValue, DateTimeToJulianDate)
VESK_ROW(DateTimeToModifiedJulianDate, cAValue, DateTimeToModifiedJulianDate)
VESK_ROW(DateTimeToUnix, cAValue, DateTimeToUnixF)
VESK_ROW(DayOf, cAValue, DayOf)
VESK_ROW(DayOfTheMonth, cAValue, DayOf)
VESK_ROW(DayOfTheWeek, cAValue, DayOfTheWeek)
VESK_ROW(DayOfTheYear, cAValue, DayOfTheYear)
VESK_ROW(DaysBetween, cNowThen, DaysBetween)
VESK_ROW(DaysInAMonth, cYearMonth, DaysInAMonthF)
VESK_ROW(DaysInAYear, cYearParam, DaysInAYear)
VESK_ROW(DaysInMonth, cAValue, DaysInMonthF)
VESK_ROW(DaysInYear, cAValue, DaysInYear)
VESK_ROW(DaySpan, cNowThen, DaySpan)
VESK_ROW(TryEncodeDateDay, cYD, TryEncodeDateDay)
VESK_ROW(TryEncodeDateMonthWeek, cYMWD, TryEncodeDateMonthWeek)
VESK_ROW(TryEncodeDateWeek, cYWD, TryEncodeDateWeek)
VESK_ROW(TryEncodeDayOfWeekInMonth, cYMND, TryEncodeDayOfWeekInMonth)
VESK_ROW(EncodeTime, cHMSM, EncodeTimeF)
VESK_ROW(EndOfADay, cYMD, EndOfADay)
VESK_ROW(EndOfAMonth, cYearMonth, EndOfAMonth)
VESK_ROW(EndOfAWeek, cYWD, EndOfAWeek)
VESK_ROW(EndOfAYear, cYearParam, EndOfAYear)
VESK_ROW(EndOfTheDay, cAValue, EndOfTheDay)
VESK_ROW(EndOfTheMonth, cAValue, EndOfTheMonth)
VESK_ROW(EndOfTheWeek, cAValue, EndOfTheWeek)
VESK_ROW(EndOfTheYear, cAValue, EndOfTheYear)
VESK_ROW(FormatDateTime, cFormat, FormatDateTimeF)
VESK_ROW(HourOf, cAValue, HourOf)
VESK_ROW(HourOfTheDay, cAValue, HourOf)
VESK_ROW(HourOfTheMonth, cAValue, HourOfTheMonth)
VESK_ROW(HourOfTheWeek, cAValue, HourOfTheWeek)
VESK_ROW(HourOfTheYear, cAValue, HourOfTheYear)
VESK_ROW(HoursBetween, cNowThen, HoursBetween)
VESK_ROW(HourSpan, cNowThen, HourSpan)
VESK_ROW(IncDay, cIncDay, IncDay)
VESK_ROW(IncHour, cIncHour, IncHour)
VESK_ROW(IncMilliSecond, cIncMSec, IncMilliSecond)
VESK_ROW(IncMinute, cIncMinute, IncMinute)
VESK_ROW(IncSecond, cIncSecond, IncSecond)
VESK_ROW(IncWeek, cIncWeek, IncWeek)
VESK_ROW(IncYear, cIncYear, IncYear)
VESK_ROW(IncMonth, cIncMonth, IncMonth)
VESK_ROW(IsInLeapYear, cAValue, IsInLeapYear)
VESK_ROW(IsPM, cAValue, IsPM)
VESK_ROW(IsSameDay, cSameDay, IsSameDay)
VESK_ROW(IsToday, cAValue, IsToday)
VESK_ROW(IsValidDate, cYMD, IsValidDate)
VESK_ROW(IsValidDateDay, cYD, IsValidDateDay)
VESK_ROW(IsValidDateMonthWeek, cYMWD, IsValidDateMonthWeek)
VESK_ROW(IsValidDateTime, cValidDateTime, IsValidDateTime)
VESK_ROW(IsValidDateWeek, cYWD, IsValidDateWeek)
VESK_ROW(IsValidTime, cValidTime, IsValidTime)
VESK_ROW(TryJulianDateToDateTime, cJulian, TryJulianDateToDateTime)
VESK_ROW(MilliSecondOf, cAValue, MilliSecondOf)
VESK_ROW(MilliSecondOfTheDay, cAValue, MilliSecondOfTheDay)
VESK_ROW(MilliSecondOfTheHour, cAValue, MilliSecondOfTheHour)
VESK_ROW(MilliSecondOfTheMinute, cAValue, MilliSecondOfTheMinute)
VESK_ROW(MilliSecondOfTheMonth, cAValue, MilliSecondOfTheMonth)
VESK_ROW(MilliSecondOfTheSecond, cAValue, MilliSecondOf)
VESK_ROW(MilliSecondOfTheWeek, cAValue, MilliSecondOfTheWeek)
VESK_ROW(MilliSecondOfTheYear, cAValue, MilliSecondOfTheYear)
VESK_ROW(MilliSecondsBetween, cNowThen, MilliSecondsBetween)
VESK_ROW(MilliSecondSpan, cNowThen, MilliSecondSpan)
VESK_ROW(MinuteOf, cAValue, MinuteOf)
VESK_ROW(MinuteOfTheDay, cAValue, MinuteOfTheDay)
VESK_ROW(MinuteOfTheHour, cAValue, MinuteOf)
VESK_ROW(MinuteOfTheMonth, cAValue, MinuteOfTheMonth)
VESK_ROW(MinuteOfTheWeek, cAValue, MinuteOfTheWeek)
VESK_ROW(MinuteOfTheYear, cAValue, MinuteOfTheYear)
VESK_ROW(MinutesBetween, cNowThen, MinutesBetween)
VESK_ROW(MinuteSpan, cNowThen, MinuteSpan)
VESK_ROW(TryModifiedJulianDateToDateTime, cJulian, TryModifiedJulianDateToDateTime)
VESK_ROW(MonthOf, cAValue, MonthOf)
VESK_ROW(MonthOfTheYear, cAValue, MonthOf)
VESK_ROW(MonthsBetween, cNowThen, MonthsBetween)
VESK_ROW(MonthSpan, cNowThen, MonthSpan)
VESK_ROW(NthDayOfWeek, cAValue, NthDayOfWeek)
VESK_ROW(RecodeDate, cRecodeDate, RecodeDate)
VESK_ROW(TryRecodeDateTime, cTryRecode, TryRecodeDateTime)
VESK_ROW(RecodeDay, cRecodeDay, RecodeDay)
VESK_ROW(RecodeHour, cRecodeHour, RecodeHour)
VESK_ROW(RecodeMilliSecond, cRecodeMSec, RecodeMilliSecond)
VESK_ROW(RecodeMinute, cRecodeMinute, RecodeMinute)
VESK_ROW(RecodeMonth, cRecodeMonth, RecodeMonth)
VESK_ROW(RecodeSecond, cRecodeSecond, RecodeSecond)
VESK_ROW(RecodeTime, cRecodeTime, RecodeTime)
VESK_ROW(RecodeYear, cRecodeYear, RecodeYear)
VESK_ROW(SecondOf, cAValue, SecondOf)
VESK_ROW(SecondOfTheDay, cAValue, SecondOfTheDay)
VESK_ROW(SecondOfTheHour, cAValue, SecondOfTheHour)
VESK_ROW(SecondOfTheMinute, cAValue, SecondOf)
VESK_ROW(SecondOfTheMonth, cAValue, SecondOfTheMonth)
VESK_ROW(SecondOfTheWeek, cAValue, SecondOfTheWeek)
VESK_ROW(SecondOfTheYear, cAValue, SecondOfTheYear)
VESK_ROW(SecondsBetween, cNowThen, SecondsBetween)
VESK_ROW(SecondSpan, cNowThen, SecondSpan)
VESK_ROW(StartOfADay, cYMD, StartOfADay)
VESK_ROW(StartOfAMonth, cYearMonth, StartOfAMonth)
VESK_ROW(StartOfAWeek, cYWD, StartOfAWeek)
VESK_ROW(StartOfAYear, cYearParam, StartOfAYear)
VESK_ROW(StartOfTheDay, cAValue, DateOfF)
VESK_ROW(StartOfTheMonth, cAValue, StartOfTheMonth)
VESK_ROW(StartOfTheWeek, cAValue, StartOfTheWeek)
VESK_ROW(StartOfTheYear, cAValue, StartOfTheYear)
VESK_ROW(TimeOf, cAValue, TimeOfF)
VESK_ROW(UnixToDateTime, cUnix, UnixToDateTimeF)
VESK_ROW(WeekOf, cAValue, WeekOf)
VESK_ROW(WeekOfTheMonth, cAValue, WeekOfTheMonth)
VESK_ROW(WeekOfTheYear, cAValue, WeekOf)
VESK_ROW(WeeksBetween, cNowThen, WeeksBetween)
VESK_ROW(WeeksInAYear, cYearParam, WeeksInAYear)
VESK_ROW(WeeksInYear, cAValue, WeeksInYear)
VESK_ROW(WeekSpan, cNowThen, WeekSpan)
VESK_ROW(WithinPastDays, cWithinDays, WithinPastDays)
VESK_ROW(WithinPastHours, cWithinHours, WithinPastHours)
VESK_ROW(WithinPastMilliSeconds, cWithinMSecs, WithinPastMilliSeconds)
VESK_ROW(WithinPastMinutes, cWithinMinutes, WithinPastMinutes)
VESK_ROW(WithinPastMonths, cWithinMonths, WithinPastMonths)
VESK_ROW(WithinPastSeconds, cWithinSeconds, WithinPastSeconds)
VESK_ROW(WithinPastWeeks, cWithinWeeks, WithinPastWeeks)
VESK_ROW(WithinPastYears, cWithinYears, WithinPastYears)
VESK_ROW(YearOf, cAValue, YearOf)
VESK_ROW(YearsBetween, cNowThen, YearsBetween)
VESK_ROW(YearSpan, cNowThen, YearSpan)
#undef VESK_ROW

constinit const TUtilRow cRows[] = {
    {21, &rFileTimeToDateTime.Class}, {23, &rDateOf.Class}, {24, &rDateTimeToJulianDate.Class},
    {25, &rDateTimeToModifiedJulianDate.Class}, {26, &rDateTimeToUnix.Class}, {27, &rDayOf.Class},
    {28, &rDayOfTheMonth.Class}, {29, &rDayOfTheWeek.Class}, {30, &rDayOfTheYear.Class}, {31, &rDaysBetween.Class},
    {32, &rDaysInAMonth.Class}, {33, &rDaysInAYear.Class}, {34, &rDaysInMonth.Class}, {35, &rDaysInYear.Class},
    {36, &rDaySpan.Class}, {39, &rTryEncodeDateDay.Class}, {40, &rTryEncodeDateMonthWeek.Class},
    {41, &rTryEncodeDateWeek.Class}, {42, &rTryEncodeDayOfWeekInMonth.Class}, {43, &rEncodeTime.Class},
    {44, &rEndOfADay.Class}, {45, &rEndOfAMonth.Class}, {46, &rEndOfAWeek.Class}, {47, &rEndOfAYear.Class},
    {48, &rEndOfTheDay.Class}, {49, &rEndOfTheMonth.Class}, {50, &rEndOfTheWeek.Class}, {51, &rEndOfTheYear.Class},
    {53, &rFormatDateTime.Class}, {54, &rHourOf.Class}, {55, &rHourOfTheDay.Class}, {56, &rHourOfTheMonth.Class},
    {57, &rHourOfTheWeek.Class}, {58, &rHourOfTheYear.Class}, {59, &rHoursBetween.Class}, {60, &rHourSpan.Class},
    {62, &rIncDay.Class}, {63, &rIncHour.Class}, {64, &rIncMilliSecond.Class}, {65, &rIncMinute.Class},
    {66, &rIncSecond.Class}, {67, &rIncWeek.Class}, {68, &rIncYear.Class}, {69, &rIncMonth.Class},
    {70, &rIsInLeapYear.Class}, {71, &rIsPM.Class}, {72, &rIsSameDay.Class}, {73, &rIsToday.Class},
    {74, &rIsValidDate.Class}, {75, &rIsValidDateDay.Class}, {76, &rIsValidDateMonthWeek.Class},
    {77, &rIsValidDateTime.Class}, {78, &rIsValidDateWeek.Class}, {79, &rIsValidTime.Class},
    {80, &rTryJulianDateToDateTime.Class}, {83, &rMilliSecondOf.Class}, {84, &rMilliSecondOfTheDay.Class},
    {85, &rMilliSecondOfTheHour.Class}, {86, &rMilliSecondOfTheMinute.Class}, {87, &rMilliSecondOfTheMonth.Class},
    {88, &rMilliSecondOfTheSecond.Class}, {89, &rMilliSecondOfTheWeek.Class}, {90, &rMilliSecondOfTheYear.Class},
    {91, &rMilliSecondsBetween.Class}, {92, &rMilliSecondSpan.Class}, {93, &rMinuteOf.Class},
    {94, &rMinuteOfTheDay.Class}, {95, &rMinuteOfTheHour.Class}, {96, &rMinuteOfTheMonth.Class},
    {97, &rMinuteOfTheWeek.Class}, {98, &rMinuteOfTheYear.Class}, {99, &rMinutesBetween.Class},
    {100, &rMinuteSpan.Class}, {101, &rTryModifiedJulianDateToDateTime.Class}, {102, &rMonthOf.Class},
    {103, &rMonthOfTheYear.Class}, {104, &rMonthsBetween.Class}, {105, &rMonthSpan.Class},
    {106, &rNthDayOfWeek.Class}, {110, &rRecodeDate.Class}, {111, &rTryRecodeDateTime.Class},
    {112, &rRecodeDay.Class}, {113, &rRecodeHour.Class}, {114, &rRecodeMilliSecond.Class},
    {115, &rRecodeMinute.Class}, {116, &rRecodeMonth.Class}, {117, &rRecodeSecond.Class}, {118, &rRecodeTime.Class},
    {119, &rRecodeYear.Class}, {123, &rSecondOf.Class}, {124, &rSecondOfTheDay.Class}, {125, &rSecondOfTheHour.Class},
    {126, &rSecondOfTheMinute.Class}, {127, &rSecondOfTheMonth.Class}, {128, &rSecondOfTheWeek.Class},
    {129, &rSecondOfTheYear.Class}, {130, &rSecondsBetween.Class}, {131, &rSecondSpan.Class},
    {132, &rStartOfADay.Class}, {133, &rStartOfAMonth.Class}, {134, &rStartOfAWeek.Class},
    {135, &rStartOfAYear.Class}, {136, &rStartOfTheDay.Class}, {137, &rStartOfTheMonth.Class},
    {138, &rStartOfTheWeek.Class}, {139, &rStartOfTheYear.Class}, {140, &rTimeOf.Class},
    {144, &rUnixToDateTime.Class}, {145, &rWeekOf.Class}, {146, &rWeekOfTheMonth.Class},
    {147, &rWeekOfTheYear.Class}, {148, &rWeeksBetween.Class}, {149, &rWeeksInAYear.Class},
    {150, &rWeeksInYear.Class}, {151, &rWeekSpan.Class}, {152, &rWithinPastDays.Class},
    {153, &rWithinPastHours.Class}, {154, &rWithinPastMilliSeconds.Class}, {155, &rWithinPastMinutes.Class},
    {156, &rWithinPastMonths.Class}, {157, &rWithinPastSeconds.Class}, {158, &rWithinPastWeeks.Class},
    {159, &rWithinPastYears.Class}, {160, &rYearOf.Class}, {161, &rYearsBetween.Class}, {162, &rYearSpan.Class},
};

}  // namespace

// Each row carries the position of its script name in cNames of the registration file. Gaps, such
// as 22 ReverseString and 37 DupeString, are filled by rows of other files.
std::span<const TUtilRow> DateRows() noexcept { return cRows; }

}  // namespace Vesk::UtilFunctionWrappers
