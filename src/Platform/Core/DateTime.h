// TDateTime: days since 30 December 1899 as a double, the fraction being the time of day.
//
// Before that day the whole part is negative and the time of day is the magnitude of the fraction:
// -1.25 is 29 December 1899, 06:00. The calendar is the proleptic Gregorian one, years 1 to 9999.
#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

using TDateTime = double;

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int32_t SecsPerDay = MinsPerDay * 60;
inline constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
// Days from 1 January of year 1 (day 1) to 30 December 1899.
inline constexpr int32_t DateDelta = 693594;
// TDateTime of 1 January 1970.
inline constexpr int32_t UnixDateDelta = 25569;

// A date-time as whole days (day 1 = 1 January of year 1) and milliseconds of the day.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// Rounds to whole milliseconds. Raises EInvalidOp "Invalid floating point operation" for a NaN, an
// infinity or a value whose millisecond count does not fit 64 bits, as the runtime's rounding does.
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
TDateTime TimeStampToDateTime(const TTimeStamp& ts) noexcept;
// Milliseconds since the start of year 1 (Date * MSecsPerDay + Time).
int64_t DateTimeToMSecs(TDateTime dt);
// The inverse of DateTimeToMSecs.
TDateTime MSecsToDateTime(int64_t msecs) noexcept;
// Date plus time of day, honouring the sign rule above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept;

// Year 0 counts as a leap year, as the runtime's rule gives.
bool IsLeapYear(uint16_t year) noexcept;
// 0 for a month outside 1 to 12.
uint16_t DaysInAMonth(uint16_t year, uint16_t month) noexcept;
uint16_t DaysInMonth(TDateTime dt);

// Years 1 to 9999, months 1 to 12, days within the month.
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& dt) noexcept;
// Hours below 24, minutes and seconds below 60, milliseconds below 1000.
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& dt) noexcept;
bool TryEncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min, uint16_t sec,
                       uint16_t msec, TDateTime& dt) noexcept;
// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode" (the date
// is checked before the time).
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min, uint16_t sec,
                         uint16_t msec);

// Outside the years 1 to 9999 the date parts are all 0. The time parts are those of the rounded
// millisecond of the day. NaN and infinities raise as DateTimeToTimeStamp does.
void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
// Also the day of the week (1 = Sunday to 7 = Saturday); returns whether the year is a leap year.
bool DecodeDateFully(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dow);
void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeDateTime(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& min,
                    uint16_t& sec, uint16_t& msec);
// 1 = Sunday to 7 = Saturday.
uint16_t DayOfWeek(TDateTime dt);

// The local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Seconds since 1 January 1970 (no time zone), toward zero; negative before that moment.
int64_t DateTimeToUnix(TDateTime dt);
// Raises EConvertError "Invalid argument to date encode" when the moment lies outside the years 1 to 9999.
TDateTime UnixToDateTime(int64_t secs);

// ---- text -------------------------------------------------------------------------------------------

// The runtime's date-time formatter (letters in any case): c, d..dddddd, e/ee, g/gg, m..mmmm (minutes
// right after an hour), y/yy (two digits) and yyy+ (four), h/hh (12-hour with an am/pm specifier), n/nn,
// s/ss, z/zzz, t/tt, AM/PM, A/P, AMPM, AAA/AAAA, "/" and ":" (the settings' separators), quoted text;
// anything else is copied. An empty format is "c". Raises as DecodeDateTime does for NaN and infinities.
UnicodeString FormatDateTime(std::u16string_view fmt, TDateTime dt);
UnicodeString FormatDateTime(std::u16string_view fmt, TDateTime dt, const TFormatSettings& fs);
// The short date, then a blank and the long time unless the time is exactly midnight.
UnicodeString DateTimeToStr(TDateTime dt);
UnicodeString DateTimeToStr(TDateTime dt, const TFormatSettings& fs);
// A date (numbers in the order of ShortDateFormat, joined by DateSeparator; without a year the current
// year; a year of one or two digits placed by TwoDigitYearCenturyWindow), a time (hour, TimeSeparator,
// minute, optionally seconds and "." milliseconds, optionally AM/PM), or a date followed by a time.
// Blanks around the parts are allowed.
bool TryStrToDateTime(std::u16string_view s, TDateTime& dt) noexcept;
bool TryStrToDateTime(std::u16string_view s, TDateTime& dt, const TFormatSettings& fs) noexcept;

}  // namespace Vesk
