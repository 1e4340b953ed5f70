/*
 * Exercises a date/time value that counts whole days from 30 December 1899 and keeps the time of
 * day in the fraction. It covers encoding and decoding of calendar parts, leap years, negative
 * values, millisecond rounding, Unix seconds and timestamps, the clock, and text formatting and
 * parsing under TFormatSettings. Small helpers turn decoded parts into one comparable, printable
 * value and capture the text of an EConvertError, so each check compares a whole result at once.
 * The calendar runs from 1 January 1 to 31 December 9999; values outside it either decode to zeros
 * or throw, depending on how far out they lie.
 */
#include "Platform/Core/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {
namespace {

// Holds all decoded parts in one value so a single EXPECT_EQ compares a whole moment; the
// defaulted equality compares every field.
struct TParts {
  uint16_t Year, Month, Day, Hour, Min, Sec, MSec;
  bool operator==(const TParts&) const = default;
};

// Lets gtest print a TParts in failure messages as year-month-day hour:min:sec.msec.
std::ostream& operator<<(std::ostream& os, const TParts& p) {
  return os << p.Year << "-" << p.Month << "-" << p.Day << " " << p.Hour << ":" << p.Min << ":" << p.Sec << "."
            << p.MSec;
}

// Starts from zeroed parts and fills all seven through DecodeDateTime.
TParts Decode(TDateTime dt) {
  TParts p{};
  DecodeDateTime(dt, p.Year, p.Month, p.Day, p.Hour, p.Min, p.Sec, p.MSec);
  return p;
}

// Runs fn and returns the UTF-8 message of an EConvertError it throws, or an empty string if it
// returns normally; any other exception passes through to the test.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EConvertError& e) {
    return ToUTF8(e.Message());
  }
  return {};
}

TEST(DateTimeTest, KnownDays) {
  // Day 0 is 30 December 1899, so 1 January 1900 is two days later and the day before is -1; the
  // fraction is the share of a day, so noon is 0.5.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // These two values bound the calendar and are the first and last days the loop below walks.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(DateTimeTest, EveryDayOfTheCalendarRoundTrips) {
  // Walk the calendar one day at a time from 1 January 1 to 31 December 9999.
  uint16_t y = 1, m = 1, d = 1;
  // The counter steps through 3652059 days; at each one, encoding the walked parts must give the
  // counter and decoding the counter must give the parts back, so any gap or overlap in the
  // calendar fails here.
  for (double day = -693593; day <= 2958465; ++day) {
    TDateTime enc;
    ASSERT_TRUE(TryEncodeDate(y, m, d, enc)) << y << "-" << m << "-" << d;
    ASSERT_EQ(enc, day);
    uint16_t y2, m2, d2;
    DecodeDate(day, y2, m2, d2);
    ASSERT_TRUE(y2 == y && m2 == m && d2 == d) << day;
    // The carry uses DaysInAMonth, so month lengths and leap days come from the code under test.
    if (++d > DaysInAMonth(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  // After 31 December 9999 the carry reaches 1 January 10000, which proves the loop covered
  // exactly the whole calendar.
  EXPECT_EQ(y, 10000);
}

TEST(DateTimeTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  // Year 0 is divisible by 400, so it counts as leap even though the encoders reject it.
  EXPECT_TRUE(IsLeapYear(0));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2023, 2), 28);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2024, 4), 30);
  // Months outside 1 to 12 give 0 rather than throwing.
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);
  EXPECT_EQ(DaysInAMonth(2024, 0), 0);
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 10)), 29);
}

TEST(DateTimeTest, InvalidPartsRaiseTheEncodeErrors) {
  // Each row breaks one rule: 29 February in a non-leap year, year 0 or 10000, month 0 or 13, 31
  // April, day 0, and every field at its maximum.
  const uint16_t badDates[][3] = {{2023, 2, 29}, {0, 1, 1},    {10000, 1, 1}, {2024, 0, 1},
                                  {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0},  {65535, 65535, 65535}};
  for (const auto& b : badDates) {
    TDateTime dt = 123;
    EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], dt));
    // A failed TryEncodeDate leaves the output untouched.
    EXPECT_EQ(dt, 123);
    EXPECT_EQ(MessageOf([&] { EncodeDate(b[0], b[1], b[2]); }), "Invalid argument to date encode");
  }
  const uint16_t badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  for (const auto& b : badTimes) {
    TDateTime dt;
    EXPECT_FALSE(TryEncodeTime(b[0], b[1], b[2], b[3], dt));
    EXPECT_EQ(MessageOf([&] { EncodeTime(b[0], b[1], b[2], b[3]); }), "Invalid argument to time encode");
  }
  // The date is checked first.
  EXPECT_EQ(MessageOf([] { EncodeDateTime(2023, 2, 29, 24, 0, 0, 0); }), "Invalid argument to date encode");
  // With a valid date, the same bad hour now reports the time error.
  EXPECT_EQ(MessageOf([] { EncodeDateTime(2023, 2, 28, 24, 0, 0, 0); }), "Invalid argument to time encode");
  TDateTime dt;
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 28, 0, 0, 60, 0, dt));
}

TEST(DateTimeTest, MomentsRoundTripToTheMillisecond) {
  const TParts moments[] = {
      {1, 1, 1, 0, 0, 0, 0},          {9999, 12, 31, 23, 59, 59, 999}, {1600, 2, 29, 12, 34, 56, 789},
      {1899, 12, 29, 6, 0, 0, 0},     {1899, 12, 30, 0, 0, 0, 1},      {1899, 12, 31, 23, 59, 59, 999},
      {2024, 2, 29, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},        {1066, 10, 14, 9, 0, 0, 500},
  };
  for (const auto& p : moments) {
    const TDateTime dt = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Min, p.Sec, p.MSec);
    EXPECT_EQ(Decode(dt), p);
    // Both the millisecond count and the timestamp must convert back to exactly the same double,
    // not merely a close one.
    EXPECT_EQ(MSecsToDateTime(DateTimeToMSecs(dt)), dt) << p;
    EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(dt)), dt) << p;
  }
}

TEST(DateTimeTest, NegativeValuesKeepTheTimeOfDayInTheFraction) {
  // -1.25 is day -1 (29 December 1899) plus a quarter day, 06:00; the fraction is read as a
  // positive time even when the whole part is negative.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(Decode(-1.25), (TParts{1899, 12, 29, 6, 0, 0, 0}));
  // The whole part gives the day: -0.5 is noon of day 0.
  EXPECT_EQ(Decode(-0.5), (TParts{1899, 12, 30, 12, 0, 0, 0}));
  EXPECT_EQ(Decode(-1.0), (TParts{1899, 12, 29, 0, 0, 0, 0}));
  EXPECT_EQ(Decode(-693593.0), (TParts{1, 1, 1, 0, 0, 0, 0}));
  const TTimeStamp ts = DateTimeToTimeStamp(-1.25);
  // The timestamp date counts from DateDelta, so day -1 becomes DateDelta - 1; the time is six
  // hours in milliseconds, 21600000.
  EXPECT_EQ(ts.Date, DateDelta - 1);
  EXPECT_EQ(ts.Time, 6 * 3600000);
  // The time's sign is dropped and the time is added away from zero: -1 with 0.25 gives -1.25, and
  // 3 with -0.25 gives 3.25.
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(3, -0.25), 3.25);
}

TEST(DateTimeTest, DecodingRoundsToTheMillisecond) {
  EXPECT_EQ(Decode(0.5), (TParts{1899, 12, 30, 12, 0, 0, 0}));
  // Less than half a millisecond before midnight belongs to the next day.
  EXPECT_EQ(Decode(1.0 - 1e-10), (TParts{1899, 12, 31, 0, 0, 0, 0}));
  uint16_t h, m, s, ms;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, m, s, ms);
  // Packs the parts into one number, 23*10000000 + 59*100000 + 59*1000 + 999 = 235959999, so
  // 23:59:59.999 must survive without rounding up into the next day.
  EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 235959999);
}

TEST(DateTimeTest, DayOfWeekCountsFromSunday) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);  // a Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);
  // Day 0, 30 December 1899, is a Saturday, which is 7 when Sunday is 1.
  EXPECT_EQ(DayOfWeek(0), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
  uint16_t y, m, d, dow;
  // DecodeDateFully fills every output even when it returns false, as it does here for day 0.
  EXPECT_FALSE(DecodeDateFully(0, y, m, d, dow));
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
  EXPECT_EQ(dow, 7);
  EXPECT_TRUE(DecodeDateFully(EncodeDate(2024, 3, 1), y, m, d, dow));
  // 1 March 2024 is a Friday, 6 counting from Sunday.
  EXPECT_EQ(dow, 6);
}

TEST(DateTimeTest, ValuesOutsideTheCalendar) {
  uint16_t y = 1, m = 1, d = 1;
  // Finite values outside the calendar set year, month and day to 0; the sum is 0 only when all
  // three are.
  DecodeDate(1e10, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  DecodeDate(-700000, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  // NaN, infinity and values too large for a whole day count raise EInvalidOp instead of yielding
  // zeros.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_THROW(DecodeDate(bad, y, m, d), EInvalidOp);
    EXPECT_THROW(DateTimeToUnix(bad), EInvalidOp);
  }
  EXPECT_THROW(DateTimeToTimeStamp(1e12), EInvalidOp);  // whole days beyond 32 bits
}

TEST(DateTimeTest, UnixTime) {
  // Half a day past UnixDateDelta is 43200 seconds.
  EXPECT_EQ(DateTimeToUnix(25569.5), 43200);
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta), 0);
  EXPECT_EQ(DateTimeToUnix(25568.99999), 0);  // 864 ms before: toward zero
  EXPECT_EQ(DateTimeToUnix(25568.5), -43200);
  EXPECT_EQ(UnixToDateTime(-86400), 25568.0);
  EXPECT_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
  EXPECT_EQ(Decode(UnixToDateTime(1700000000)), (TParts{2023, 11, 14, 22, 13, 20, 0}));
  // 2208988800 seconds before the Unix epoch is 1 January 1900, which is day 2, so two more days
  // back is day 0.
  EXPECT_EQ(Decode(UnixToDateTime(-2208988800 - 86400 * 2)), (TParts{1899, 12, 30, 0, 0, 0, 0}));
  // 2209000000 is 11200 seconds further back, 3 h 6 min 40 s before 1 January 1900, which gives
  // 20:53:20 on 31 December 1899.
  EXPECT_EQ(Decode(UnixToDateTime(-2209000000)), (TParts{1899, 12, 31, 20, 53, 20, 0}));
  // Two days earlier the value falls below -1, so decoding must take the time from the fraction of
  // a negative value, and DateTimeToUnix must invert it exactly.
  const TDateTime beforeDayZero = UnixToDateTime(-2209000000 - 86400 * 2);
  EXPECT_LT(beforeDayZero, -1.0);
  EXPECT_EQ(Decode(beforeDayZero), (TParts{1899, 12, 29, 20, 53, 20, 0}));
  EXPECT_EQ(DateTimeToUnix(beforeDayZero), -2209000000 - 86400 * 2);
  // Extreme second counts cannot become a date and raise EConvertError.
  EXPECT_THROW(UnixToDateTime(std::numeric_limits<int64_t>::max()), EConvertError);
  EXPECT_THROW(UnixToDateTime(std::numeric_limits<int64_t>::min()), EConvertError);
  // 253402300799 is the last second of 9999; one second more is rejected.
  EXPECT_EQ(Decode(UnixToDateTime(253402300799)), (TParts{9999, 12, 31, 23, 59, 59, 0}));
  EXPECT_THROW(UnixToDateTime(253402300800), EConvertError);
}

TEST(DateTimeTest, ClockReadsLocalTime) {
  const TDateTime today = Date();
  const TDateTime now = Now();
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(now, today);
  // 1.0 / MSecsPerDay * 1000 is one second as a share of a day, so the bound allows a day plus a
  // second.
  EXPECT_LT(now - today, 1.0 + 1.0 / MSecsPerDay * 1000);  // a midnight between the two reads
  const TDateTime t = Time();
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);
  // Local time differs from UTC by less than a day.
  const int64_t utc = static_cast<int64_t>(std::time(nullptr));
  // Compares Now, converted to Unix seconds, with the system UTC clock.
  EXPECT_LT(std::llabs(DateTimeToUnix(now) - utc), 86400);
}

// ---- text -------------------------------------------------------------------------------------------

TEST(DateTimeTextTest, FormatDateTimeSpecifiers) {
  // The invariant settings fix the separators, names and default formats that the expected strings
  // rely on.
  const TFormatSettings fs = TFormatSettings::Invariant();
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  // Each pair is a format and its expected output for 14:07:09.045 on Tuesday 5 March 2024; mm
  // right after an hour means minutes, quoted text is copied, and both c and the empty format give
  // the short date followed by the long time.
  const struct {
    const char16_t* Format;
    const char* Expected;
  } cases[] = {
      {u"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {u"d/m/yy", "5/3/24"},
      {u"y yyy", "24 2024"},
      {u"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {u"DDD MMMM", "Tue March"},
      {u"hh:mm", "14:07"},
      {u"h 'x' m", "14 x 7"},
      {u"h x m", "14 x 3"},  // any letter in between makes m the month again
      {u"mm", "03"},
      {u"h:mm AM/PM", "2:07 PM"},
      {u"h:mm am/pm", "2:07 pm"},
      {u"AM/PM h", "PM 2"},
      {u"h a/p", "2 p"},
      {u"hh AMPM", "02 PM"},
      {u"aaa aaaa", "Tue Tuesday"},
      {u"c", "05/03/2024 14:07:09"},
      {u"", "05/03/2024 14:07:09"},
      {u"ddddd", "05/03/2024"},
      {u"dddddd", "Tuesday, 5 March 2024"},
      {u"t|tt", "14:07|14:07:09"},
      {u"n s z", "7 9 45"},
      {u"'quoted' \"yyyy\" yyyy", "quoted yyyy 2024"},
      {u"e gg", "2024 A.D."},
      {u"[x]", "[x]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToUTF8(FormatDateTime(c.Format, dt, fs)), c.Expected) << ToUTF8(UnicodeString(c.Format));

  // In 12-hour form both midnight and noon show as hour 12; only the AM/PM marker tells them
  // apart.
  EXPECT_EQ(ToUTF8(FormatDateTime(u"h AM/PM", EncodeTime(0, 30, 0, 0), fs)), "12 AM");
  EXPECT_EQ(ToUTF8(FormatDateTime(u"h AM/PM", EncodeTime(12, 30, 0, 0), fs)), "12 PM");
  // A negative value is formatted from its whole day and its positive fraction, as Decode reads
  // it.
  EXPECT_EQ(ToUTF8(FormatDateTime(u"yyyy-mm-dd hh:nn", -1.25, fs)), "1899-12-29 06:00");
  EXPECT_EQ(ToUTF8(DateTimeToStr(EncodeDate(2024, 3, 5), fs)), "05/03/2024");
  EXPECT_EQ(ToUTF8(DateTimeToStr(dt)), "05/03/2024 14:07:09");

  TFormatSettings other = fs;
  other.DateSeparator = u'.';
  other.TimeSeparator = u'-';
  // Slashes and colons in the format are placeholders, replaced by the separators from the
  // settings.
  EXPECT_EQ(ToUTF8(FormatDateTime(u"dd/mm hh:nn", dt, other)), "05.03 14-07");
  // Settings that name themselves end instead of looping.
  other.ShortDateFormat = u"c";
  other.LongTimeFormat = u"tt";
  EXPECT_LT(FormatDateTime(u"c", dt, other).Length(), 10);
}

TEST(DateTimeTextTest, TryStrToDateTimeReadsDatesAndTimes) {
  const TFormatSettings fs = TFormatSettings::Invariant();
  // Spaces around the parts are skipped, the AM/PM marker may come first or last, a lone hour with
  // a marker is accepted, and digits after the seconds are milliseconds, so .5 is 500 and .045 is
  // 45.
  const struct {
    const char16_t* Text;
    TDateTime Expected;
  } good[] = {
      {u"05/03/2024", EncodeDate(2024, 3, 5)},
      {u" 5 / 3 / 2024 ", EncodeDate(2024, 3, 5)},
      {u"5/3/2024 14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
      {u"29/12/1899 06:00", -1.25},
      {u"14:07", EncodeTime(14, 7, 0, 0)},
      {u"2:07 PM", EncodeTime(14, 7, 0, 0)},
      {u"2:07 pm", EncodeTime(14, 7, 0, 0)},
      {u"PM 2:07", EncodeTime(14, 7, 0, 0)},
      {u"12:00 AM", 0.0},
      {u"12:30 PM", EncodeTime(12, 30, 0, 0)},
      {u"3 AM", EncodeTime(3, 0, 0, 0)},
      {u"14:07:09.5", EncodeTime(14, 7, 9, 500)},
      {u"14:07:09.045", EncodeTime(14, 7, 9, 45)},
      {u"1/1/0001", EncodeDate(1, 1, 1)},
  };
  for (const auto& c : good) {
    // Starting at -999 makes a success that left dt unset show up.
    TDateTime dt = -999;
    EXPECT_TRUE(TryStrToDateTime(c.Text, dt, fs)) << ToUTF8(UnicodeString(c.Text));
    EXPECT_EQ(dt, c.Expected) << ToUTF8(UnicodeString(c.Text));
  }
  // Each string fails for one reason: empty text, a day past the end of the month, month 13, hour
  // 25, a bare number, trailing text, 13 with PM, too many date parts, four fraction digits, no
  // digits, year 10000, minute 60, an overflowing number, and a bad time after a good date.
  const char16_t* bad[] = {u"",         u"31/02/2024", u"5/13/2024",      u"25:00",       u"14",
                           u"5/3/2024 x", u"13:00 PM", u"1/2/3/4",        u"14:07:09.1234", u"abc",
                           u"5/3/10000", u"14:60",     u"99999999999/1/1", u"5/3/2024 25:00"};
  for (const char16_t* t : bad) {
    TDateTime dt = -999;
    EXPECT_FALSE(TryStrToDateTime(t, dt, fs)) << ToUTF8(UnicodeString(t));
    // A failed parse leaves the output as it was.
    EXPECT_EQ(dt, -999);
  }

  // Without a year the current one; two-digit years by the century window.
  uint16_t year, m, d;
  DecodeDate(Date(), year, m, d);
  TDateTime dt;
  // With no year given, the current year from Date() is used.
  ASSERT_TRUE(TryStrToDateTime(u"5/3", dt, fs));
  EXPECT_EQ(dt, EncodeDate(year, 3, 5));
  ASSERT_TRUE(TryStrToDateTime(u"5/3/24", dt, fs));
  EXPECT_EQ(dt, EncodeDate(2024, 3, 5));
  TFormatSettings noWindow = fs;
  // With window 0, the two-digit year 99 is placed in the current century: year / 100 * 100 + 99.
  noWindow.TwoDigitYearCenturyWindow = 0;
  ASSERT_TRUE(TryStrToDateTime(u"5/3/99", dt, noWindow));
  EXPECT_EQ(dt, EncodeDate(static_cast<uint16_t>(year / 100 * 100 + 99), 3, 5));

  // The order of the numbers follows the short date format.
  TFormatSettings us = fs;
  us.ShortDateFormat = u"m/d/yyyy";
  // Under m/d/yyyy the first number is the month, so 3/5/2024 is still 5 March.
  ASSERT_TRUE(TryStrToDateTime(u"3/5/2024", dt, us));
  EXPECT_EQ(dt, EncodeDate(2024, 3, 5));
  TFormatSettings iso = fs;
  iso.ShortDateFormat = u"yyyy-mm-dd";
  iso.DateSeparator = u'-';
  // The year-first order and the '-' separator come from the settings, and the time follows after
  // a space.
  ASSERT_TRUE(TryStrToDateTime(u"2024-03-05 23:59:59", dt, iso));
  EXPECT_EQ(dt, EncodeDateTime(2024, 3, 5, 23, 59, 59, 0));

  // What DateTimeToStr writes reads back (to the second).
  for (TDateTime v : {EncodeDateTime(2024, 2, 29, 23, 59, 59, 0), EncodeDate(1900, 1, 1), -1.25,
                      EncodeDateTime(9999, 12, 31, 0, 0, 1, 0)}) {
    // DateTimeToStr writes whole seconds, so only values without milliseconds are used; they must
    // read back exactly, including -1.25 and the last day of 9999.
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(v, fs).view(), dt, fs)) << ToUTF8(DateTimeToStr(v, fs));
    EXPECT_EQ(dt, v);
  }
}

}  // namespace
}  // namespace Vesk
