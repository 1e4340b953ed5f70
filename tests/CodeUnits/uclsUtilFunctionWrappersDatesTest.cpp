/*
 * Tests the date and time functions that scripts can call, by evaluating script expressions in one
 * shared TScriptWorld and checking the result, status or raised message. The date-time variables A
 * and B are written directly through Set, and script text then reads them by name. At builds the
 * expected serial date-times with the platform's EncodeDateTime, so expected values use the same
 * day count as the script side. The world is a function-local static shared by every test, so each
 * test sets A or B before reading them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Core/DateTime.h"
#include "UtilFunctionTestSupport.h"

namespace Vesk {
namespace {

using Testing::TScriptWorld;

// A world with the date-time variables A and B.
struct TDates {
  // One world for all tests; A and B are created in it once, starting at 0.0.
  TScriptWorld W;
  TResultCache& A = W.Variable<bxExtended>(u"A"_us, 0.0);
  TResultCache& B = W.Variable<bxExtended>(u"B"_us, 0.0);
  // Writes the cached extended value in place, so the next expression evaluated reads the new
  // value.
  void Set(TResultCache& V, double Value) { V.RecValue.VExtended = Value; }
};
// Static local: built on first use and reused by every test, so a value left in A by one test
// stays until the next Set.
TDates& Dates() {
  static TDates D;
  return D;
}
// Omitted time fields default to midnight, so At(2024, 1, 1) is the start of that day.
double At(uint16_t Y, uint16_t M, uint16_t D, uint16_t H = 0, uint16_t N = 0, uint16_t S = 0, uint16_t MS = 0) {
  return EncodeDateTime(Y, M, D, H, N, S, MS);
}

// Week numbers follow ISO rules: 2024-01-01 is a Monday (1), 2021-01-03 falls in week 53 of 2020,
// and 2024-12-30 is in week 1 of 2025. Thursday 29 February 2024 is day 31 + 29 = 60 and the fifth
// Thursday of its month, so NthDayOfWeek gives 5. DaysInAYear(0) is 366 because 0 is divisible by
// 400. 25569.5 is noon on 1 January 1970, which is 43200 Unix seconds.
TEST(UtilDateFunctions, FieldsWeeksAndCalendarFacts) {
  auto& T = Dates();
  auto& W = T.W;
  const struct {
    double Value;
    const char16_t* Code;
    int64_t Expected;
  } Cases[] = {
      {At(2024, 1, 1), u"DayOfTheWeek(A)", 1},
      {At(2024, 1, 7), u"DayOfTheWeek(A)", 7},
      {At(2021, 1, 3), u"WeekOfTheYear(A)", 53},
      {At(2024, 12, 30), u"WeekOf(A)", 1},
      {At(2024, 2, 1), u"WeekOfTheMonth(A)", 1},  // a Thursday
      {At(2024, 3, 1), u"WeekOfTheMonth(A)", 5},  // a Friday: its Thursday is 29 February
      {At(2024, 2, 29, 13, 14, 15, 16), u"DayOfTheYear(A)", 60},
      {At(2024, 2, 29, 13, 14, 15, 16), u"HourOfTheYear(A)", 59 * 24 + 13},
      {At(2024, 2, 29, 13, 14, 15, 16), u"MinuteOfTheDay(A)", 13 * 60 + 14},
      {At(2024, 2, 29, 13, 14, 15, 16), u"SecondOfTheHour(A)", 14 * 60 + 15},
      {At(2024, 2, 29, 13, 14, 15, 16), u"MilliSecondOfTheMinute(A)", 15016},
      {At(2024, 2, 29, 13, 14, 15, 16), u"HourOfTheWeek(A)", 3 * 24 + 13},
      {At(2024, 2, 29, 13, 14, 15, 16), u"MilliSecondOfTheYear(A)",
       ((int64_t(59 * 24 + 13) * 60 + 14) * 60 + 15) * 1000 + 16},
      {At(2024, 2, 29), u"NthDayOfWeek(A)", 5},
      {At(2024, 2, 10), u"DaysInMonth(A)", 29},
      {At(2023, 6, 1), u"DaysInYear(A)", 365},
      {At(2020, 6, 1), u"WeeksInYear(A)", 53},
      {0, u"DaysInAYear(1900)", 365},
      {0, u"DaysInAYear(2000)", 366},
      {0, u"DaysInAYear(0)", 366},
      {0, u"DaysInAMonth(2024, 2)", 29},
      {0, u"WeeksInAYear(2020)", 53},
      {0, u"WeeksInAYear(2021)", 52},
      {At(2000, 1, 1), u"DateTimeToUnix(A)", 946684800},
      {25569.5, u"DateTimeToUnix(A)", 43200},
  };
  for (const auto& C : Cases) {
    T.Set(T.A, C.Value);
    // The code and the input value are streamed so a failing case names itself.
    EXPECT_EQ(W.Int(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code)) << " of " << C.Value;
  }
  T.Set(T.A, At(2024, 5, 5, 12));
  EXPECT_TRUE(W.Bool(u"IsPM(A)"));
  EXPECT_TRUE(W.Bool(u"IsInLeapYear(A)"));
  EXPECT_FALSE(W.Bool(u"IsToday(A)"));
  T.Set(T.A, Now());
  EXPECT_TRUE(W.Bool(u"IsToday(A)"));
  // -1.25 has date part -1 and time fraction -0.25, which DateOf and TimeOf return as they stand.
  T.Set(T.A, -1.25);
  T.Set(T.B, -1.0);
  EXPECT_FALSE(W.Bool(u"IsSameDay(A, B)"));
  EXPECT_EQ(W.Real(u"DateOf(A)"), -1.0);
  EXPECT_EQ(W.Real(u"TimeOf(A)"), -0.25);
  EXPECT_EQ(W.Status(u"DaysInAMonth(2024, 13)"), eInvalidParameter);
  EXPECT_EQ(W.Raised(u"WeeksInAYear(0)"), "Invalid argument to date encode");
}

// IsValidTime accepts exactly 24:00:00.000, but EncodeTime(24, 0, 0, 0) still raises. ISO week 1
// of 2020 starts on Monday 2019-12-30. A month's week 1 is the week holding its first Thursday: 1
// February 2024 is a Thursday, so week 1 starts on 29 January, and Friday 1 March belongs to
// February's week 5, so March's week 1 starts on 4 March. February 2024 has only four Mondays, so
// the fifth gives sNoValue.
TEST(UtilDateFunctions, ValidationEncodingAndWordFields) {
  auto& W = Dates().W;
  EXPECT_TRUE(W.Bool(u"IsValidTime(24, 0, 0, 0)"));
  EXPECT_FALSE(W.Bool(u"IsValidTime(24, 0, 0, 1)"));
  EXPECT_EQ(W.Raised(u"EncodeTime(24, 0, 0, 0)"), "Invalid argument to time encode");
  EXPECT_EQ(W.Real(u"EncodeTime(12, 0, 0, 0)"), 0.5);
  EXPECT_FALSE(W.Bool(u"IsValidDate(2023, 2, 29)"));
  EXPECT_TRUE(W.Bool(u"IsValidDateTime(2024, 2, 29, 23, 59, 59, 999)"));
  EXPECT_TRUE(W.Bool(u"IsValidDateDay(2024, 366)"));
  EXPECT_FALSE(W.Bool(u"IsValidDateWeek(2021, 53, 1)"));
  EXPECT_TRUE(W.Bool(u"IsValidDateWeek(2020, 53, 7)"));
  EXPECT_FALSE(W.Bool(u"IsValidDateMonthWeek(2024, 1, 6, 1)"));
  EXPECT_EQ(W.Status(u"TryEncodeDateDay(2023, 366)"), sNoValue);
  EXPECT_EQ(W.Real(u"TryEncodeDateDay(2024, 366)"), At(2024, 12, 31));
  EXPECT_EQ(W.Real(u"TryEncodeDateWeek(2021, 1, 1)"), At(2021, 1, 4));
  EXPECT_EQ(W.Real(u"TryEncodeDateWeek(2020, 1, 1)"), At(2019, 12, 30));
  EXPECT_EQ(W.Real(u"TryEncodeDateMonthWeek(2024, 2, 1, 1)"), At(2024, 1, 29));
  EXPECT_EQ(W.Real(u"TryEncodeDateMonthWeek(2024, 3, 1, 1)"), At(2024, 3, 4));
  EXPECT_EQ(W.Real(u"TryEncodeDateMonthWeek(2024, 1, 1, 1)"), At(2024, 1, 1));
  EXPECT_EQ(W.Real(u"TryEncodeDayOfWeekInMonth(2024, 2, 1, 4)"), At(2024, 2, 1));
  EXPECT_EQ(W.Real(u"TryEncodeDayOfWeekInMonth(2024, 2, 2, 3)"), At(2024, 2, 14));
  EXPECT_EQ(W.Status(u"TryEncodeDayOfWeekInMonth(2024, 2, 5, 1)"), sNoValue);
  EXPECT_EQ(W.Raised(u"TryEncodeDayOfWeekInMonth(2024, 13, 1, 1)"), "Invalid argument to date encode");
  // Calendar fields are Words: -1 and 65536 are no argument.
  for (const char16_t* Code : {u"IsValidDate(-1, 1, 1)", u"IsValidDate(65536, 1, 1)", u"DaysInAYear(-1)",
                               u"EncodeTime(0, 0, 0, 65536)", u"StartOfAYear(70000)"})
    EXPECT_EQ(W.Status(Code), eInvalidParameter) << ToUTF8(UnicodeString(Code));
}

// Day 30 of February 2023 rolls over to 2 March and day 0 of March becomes 28 February, but
// EndOfADay rejects the same overflowing day. Wednesday 14 February 2024 lies in the Monday 12 to
// Sunday 18 week.
TEST(UtilDateFunctions, StartsEndsAndAdding) {
  auto& T = Dates();
  auto& W = T.W;
  // The last representable millisecond of a day, added to a date to give the End-of values.
  const double EndTime = EncodeTime(23, 59, 59, 999);
  EXPECT_EQ(W.Real(u"StartOfADay(2023, 2, 30)"), At(2023, 3, 2));
  EXPECT_EQ(W.Real(u"StartOfADay(2023, 3, 0)"), At(2023, 2, 28));
  EXPECT_EQ(W.Raised(u"EndOfADay(2023, 2, 30)"), "Invalid argument to date encode");
  EXPECT_EQ(W.Raised(u"StartOfADay(2023, 13, 1)"), "Invalid argument to date encode");
  EXPECT_EQ(W.Real(u"EndOfADay(2023, 2, 28)"), At(2023, 2, 28) + EndTime);
  EXPECT_EQ(W.Real(u"StartOfAWeek(2021, 1, 1)"), At(2021, 1, 4));
  EXPECT_EQ(W.Raised(u"EndOfAWeek(2021, 53, 1)"), "(2021, 53, 1) is not a valid DateWeek triplet");
  EXPECT_EQ(W.Real(u"EndOfAMonth(2024, 2)"), At(2024, 2, 29) + EndTime);
  EXPECT_EQ(W.Real(u"EndOfAYear(2024)"), At(2024, 12, 31) + EndTime);
  T.Set(T.A, At(2024, 2, 14, 10, 30));  // a Wednesday
  EXPECT_EQ(W.Real(u"StartOfTheWeek(A)"), At(2024, 2, 12));
  EXPECT_EQ(W.Real(u"EndOfTheWeek(A)"), At(2024, 2, 18) + EndTime);
  EXPECT_EQ(W.Real(u"StartOfTheMonth(A)"), At(2024, 2, 1));
  EXPECT_EQ(W.Real(u"EndOfTheDay(A)"), At(2024, 2, 14) + EndTime);
  EXPECT_EQ(W.Real(u"StartOfTheYear(A)"), At(2024, 1, 1));

  // Adding months clamps to the month's last day: 31 January plus one month gives 29 February and
  // minus two gives 30 November.
  T.Set(T.A, At(2024, 1, 31, 10));
  EXPECT_EQ(W.Real(u"IncMonth(A, 1)"), At(2024, 2, 29, 10));
  EXPECT_EQ(W.Real(u"IncMonth(A, -2)"), At(2023, 11, 30, 10));
  T.Set(T.A, At(2024, 2, 29));
  EXPECT_EQ(W.Real(u"IncYear(A, 1)"), At(2025, 2, 28));
  // 2024 + 8000 is past the encodable years, so it raises.
  EXPECT_EQ(W.Raised(u"IncYear(A, 8000)"), "Invalid argument to date encode");
  EXPECT_EQ(W.Real(u"IncDay(A, 1)"), At(2024, 3, 1));
  EXPECT_EQ(W.Real(u"IncWeek(A, -1)"), At(2024, 2, 22));
  EXPECT_EQ(W.Real(u"IncHour(A, 36)"), At(2024, 3, 1, 12));
  EXPECT_EQ(W.Real(u"IncMinute(A, -1)"), At(2024, 2, 28, 23, 59));
  EXPECT_EQ(W.Real(u"IncSecond(A, 61)"), At(2024, 2, 29, 0, 1, 1));
  EXPECT_EQ(W.Real(u"IncMilliSecond(A, 1)"), At(2024, 2, 29, 0, 0, 0, 1));
  // The largest int64 hour count overflows the conversion to days and gives eprOverFlow.
  EXPECT_EQ(W.Status(u"IncHour(A, 9223372036854775807)"), eprOverFlow);
  // Before day 0 the time of day is the fraction's magnitude.
  T.Set(T.A, -1.25);
  // The time of day is 0.25 (6 hours), plus 6 hours makes 12 hours on day -1, so the sum is -1.5.
  EXPECT_NEAR(W.Real(u"IncHour(A, 6)"), -1.5, 1e-9);
}

// A and B are 23 h 59 min apart, giving 0 whole days, 23 hours and 1439 minutes in either order;
// DaySpan is 1439 / 1440. From 2023 to 2024 is 365 days, which is under 365.25 and so 0 years, 11
// months and 52 weeks.
TEST(UtilDateFunctions, DistancesAndSpans) {
  auto& T = Dates();
  auto& W = T.W;
  T.Set(T.A, At(2024, 1, 2));
  T.Set(T.B, At(2024, 1, 1, 0, 1));
  EXPECT_EQ(W.Int(u"DaysBetween(A, B)"), 0);
  EXPECT_EQ(W.Int(u"HoursBetween(B, A)"), 23);
  EXPECT_EQ(W.Int(u"MinutesBetween(A, B)"), 1439);
  EXPECT_EQ(W.Int(u"MilliSecondsBetween(A, B)"), 1439 * 60000);
  EXPECT_NEAR(W.Real(u"DaySpan(A, B)"), 0.9993, 1e-4);
  EXPECT_NEAR(W.Real(u"HourSpan(A, B)"), 23.9833, 1e-3);
  T.Set(T.A, At(2023, 1, 1));
  T.Set(T.B, At(2024, 1, 1));
  EXPECT_EQ(W.Int(u"YearsBetween(A, B)"), 0);
  EXPECT_EQ(W.Int(u"MonthsBetween(A, B)"), 11);
  EXPECT_EQ(W.Int(u"WeeksBetween(A, B)"), 52);
  EXPECT_NEAR(W.Real(u"YearSpan(A, B)"), 365 / 365.25, 1e-12);
  T.Set(T.A, At(2024, 1, 3, 1));
  T.Set(T.B, At(2024, 1, 2));
  // A is 1 day and 1 hour after B: one whole day is within 1 but not 0, and 25 hours is within 25.
  EXPECT_TRUE(W.Bool(u"WithinPastDays(A, B, 1)"));
  EXPECT_FALSE(W.Bool(u"WithinPastDays(A, B, 0)"));
  EXPECT_TRUE(W.Bool(u"WithinPastHours(B, A, 25)"));
  // The gap is 1500 minutes, one more than the limit.
  EXPECT_FALSE(W.Bool(u"WithinPastMinutes(B, A, 1499)"));
}

// 65535 in a field keeps that field of A unchanged. Recoding 31 January to month 2 gives 31
// February, which is invalid, and the message prints every field. With A at 0, the expected
// message shows '?' for each field other than the month.
TEST(UtilDateFunctions, Recoding) {
  auto& T = Dates();
  auto& W = T.W;
  T.Set(T.A, At(2024, 1, 31, 8, 9, 10, 11));
  EXPECT_EQ(W.Raised(u"RecodeMonth(A, 2)"), "'2024/2/31 8:9:10.11' is not a valid date and time");
  EXPECT_EQ(W.Status(u"TryRecodeDateTime(A, 65535, 2, 65535, 65535, 65535, 65535, 65535)"), sNoValue);
  EXPECT_EQ(W.Real(u"RecodeYear(A, 65535)"), W.Real(u"A"));
  EXPECT_EQ(W.Real(u"RecodeDay(A, 1)"), At(2024, 1, 1, 8, 9, 10, 11));
  EXPECT_EQ(W.Real(u"RecodeTime(A, 0, 0, 0, 0)"), At(2024, 1, 31));
  EXPECT_EQ(W.Real(u"RecodeDate(A, 2000, 65535, 65535)"), At(2000, 1, 31, 8, 9, 10, 11));
  EXPECT_EQ(W.Real(u"TryRecodeDateTime(A, 2025, 65535, 65535, 65535, 65535, 65535, 0)"), At(2025, 1, 31, 8, 9, 10));
  EXPECT_EQ(W.Raised(u"RecodeHour(A, 24)"), "'2024/1/31 24:9:10.11' is not a valid date and time");
  T.Set(T.A, 0);
  EXPECT_EQ(W.Raised(u"RecodeMonth(A, 2)"), "'?/2/? ?:?:?.?' is not a valid date and time");
}

TEST(UtilDateFunctions, JulianUnixFileTimesAndFormatting) {
  auto& T = Dates();
  auto& W = T.W;
  T.Set(T.A, At(2000, 1, 1));
  EXPECT_EQ(W.Real(u"DateTimeToJulianDate(A)"), 2451544.5);
  EXPECT_EQ(W.Real(u"DateTimeToModifiedJulianDate(A)"), 51544.0);
  EXPECT_EQ(W.Real(u"TryJulianDateToDateTime(2451544.5)"), At(2000, 1, 1));
  EXPECT_EQ(W.Real(u"TryJulianDateToDateTime(2451545.25)"), At(2000, 1, 1, 18));
  EXPECT_EQ(W.Real(u"TryModifiedJulianDateToDateTime(51544)"), At(2000, 1, 1));
  EXPECT_EQ(W.Status(u"TryJulianDateToDateTime(0)"), sNoValue);
  EXPECT_EQ(W.Status(u"TryJulianDateToDateTime(1e300)"), sNoValue);
  EXPECT_EQ(W.Real(u"UnixToDateTime(-86400)"), 25568.0);
  EXPECT_EQ(W.Real(u"UnixToDateTime(43200)"), 25569.5);
  // 1 January 1970 in file time, read as local time.
  const double Local = W.Real(u"FileTimeToDateTime(116444736000000000)");
  EXPECT_LT(std::fabs(Local - 25569.0), 1.0);
  // Only checks that some error is raised, whatever its message.
  EXPECT_NE(W.Raised(u"FileTimeToDateTime(18446744073709551615)"), "(nothing raised)");
  T.Set(T.A, At(2024, 3, 5, 14, 7, 9, 45));
  EXPECT_EQ(W.Str(u"FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', A)"), "2024-03-05 14:07:09.045");
  // With AM/PM, hour 14 prints as 2 on a 12-hour clock.
  EXPECT_EQ(W.Str(u"FormatDateTime('d/m/yy h AM/PM', A)"), "5/3/24 2 PM");
  EXPECT_EQ(W.Str(u"FormatDateTime('dddd mmmm', A)"), "Tuesday March");
  // Quoted text is copied literally, and mm after hh prints minutes.
  EXPECT_EQ(W.Str(u"FormatDateTime('\"at\" hh:mm', A)"), "at 14:07");
}

}  // namespace
}  // namespace Vesk
