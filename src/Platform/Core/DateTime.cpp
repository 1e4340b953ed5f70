/*
 * Converts between TDateTime, TTimeStamp, millisecond counts, calendar parts, the local clock and
 * Unix seconds. Every reading of a TDateTime goes through SplitDateTime, which rounds to whole
 * milliseconds and yields a day number counted from 1 January of year 1 plus the millisecond of
 * the day. DayNumberToDate turns that day number into a calendar date, and DayNumber does the
 * reverse when encoding. Functions that join a date and a time do it through ComposeDateTime, so
 * the sign rule for days before 30 December 1899 holds. Values that cannot be represented raise
 * EInvalidOp or EConvertError, while the Try forms return false.
 */
#include "Platform/Core/DateTime.h"

#include <cmath>
#include <ctime>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

// Days per month, January first. Row 0 is for common years and row 1 for leap years, so the bool
// from IsLeapYear indexes the table directly.
constexpr uint16_t MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                       {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Day number (day 1 = 1 January of year 1) of 31 December 9999.
constexpr int64_t MaxDayNumber = 3652059;

// The rounded millisecond count split into whole days (day 1 = 1 January of year 1; toward zero from
// 30 December 1899, as the runtime splits it) and the magnitude of the remainder.
void SplitDateTime(TDateTime dt, int64_t& day, int32_t& msOfDay) {
  // Rounding uses the current floating-point rounding mode, which is ties-to-even by default, so
  // exactly half a millisecond rounds to the even neighbour.
  const double ms = std::nearbyint(dt * MSecsPerDay);
  // 2^63 is exact in a double; anything at or beyond it (or a NaN) has no millisecond count.
  if (!(std::fabs(ms) < 9223372036854775808.0)) throw EInvalidOp(SysConst::SInvalidOp);
  const int64_t count = static_cast<int64_t>(ms);
  // Division truncates toward zero. Example: -1.25 gives -108000000 ms, so the day offset is -1
  // and day = 693593. The remainder -21600000 becomes msOfDay 21600000, the 06:00 of the sign
  // rule.
  day = DateDelta + count / MSecsPerDay;
  const int64_t rem = count % MSecsPerDay;
  msOfDay = static_cast<int32_t>(rem < 0 ? -rem : rem);
}

// Counts the days of all earlier years (365 each plus the Gregorian leap days among years 1 to
// year-1), then adds the earlier months of this year and the day. Example: 30 December 1899 gives
// 1898*365 + 474 - 18 + 4 = 693230, plus 334 for January to November and 30, which is 693594
// (DateDelta). There is no range check, so callers validate first.
int64_t DayNumber(uint16_t year, uint16_t month, uint16_t day) noexcept {
  const uint16_t* table = MonthDays[IsLeapYear(year)];
  int64_t d = day;
  for (int i = 0; i < month - 1; ++i) d += table[i];
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + d;
}

// Year, month and day of a day number; false outside the years 1 to 9999.
bool DayNumberToDate(int64_t t, uint16_t& year, uint16_t& month, uint16_t& day) noexcept {
  // Out of range, all three outputs are zeroed, which is how DecodeDate reports dates outside
  // years 1 to 9999 as 0/0/0.
  if (t <= 0 || t > MaxDayNumber) {
    year = month = day = 0;
    return false;
  }
  // These are the days in a year, a four-year cycle, a century and a 400-year cycle. The date is
  // peeled off cycle by cycle from a zero-based day count.
  constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  --t;
  int64_t y = 1 + (t / D400) * 400;
  t %= D400;
  int64_t i = t / D100;
  int64_t d = t % D100;
  // Only the last day of a 400-year cycle gives a century quotient of 4, and it is moved back into
  // the fourth century. Example: day 146097 (31 December 400) leaves d = 36524 here. The same fix
  // in the four-year step below then ends at year 400 with d = 365, its 366th day.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  y += (d / D4) * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  // Likewise, only the last day of the leap year closing a four-year cycle gives a year quotient
  // of 4.
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  const uint16_t* table = MonthDays[IsLeapYear(static_cast<uint16_t>(y))];
  int m = 0;
  while (d >= table[m]) d -= table[m++];
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m + 1);
  day = static_cast<uint16_t>(d + 1);
  return true;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  int64_t day;
  int32_t ms;
  SplitDateTime(dt, day, ms);
  // Day numbers that do not fit the 32-bit Date field are rejected; the millisecond part is
  // already below MSecsPerDay.
  if (day < INT32_MIN || day > INT32_MAX) throw EInvalidOp(SysConst::SInvalidOp);
  return TTimeStamp{ms, static_cast<int32_t>(day)};
}

// The whole day comes from date, and only the magnitude of the fraction comes from time. For a
// negative day the time is subtracted. Example: date -1 and time 0.25 give -1.25. A date in (-1,
// 0) truncates to -0, which is not below 0, so its time is added.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept {
  const double whole = std::trunc(date);
  const double frac = std::fabs(time - std::trunc(time));
  return whole < 0 ? whole - frac : whole + frac;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) noexcept {
  // ts.Date counts from year 1, so subtracting DateDelta moves it to the 30 December 1899 origin.
  return ComposeDateTime(static_cast<double>(ts.Date) - DateDelta, static_cast<double>(ts.Time) / MSecsPerDay);
}

int64_t DateTimeToMSecs(TDateTime dt) {
  int64_t day;
  int32_t ms;
  SplitDateTime(dt, day, ms);
  int64_t r;
  // The result equals Date * MSecsPerDay + Time of the matching TTimeStamp. Both the product and
  // the sum are checked for 64-bit overflow.
  if (__builtin_mul_overflow(day, int64_t(MSecsPerDay), &r) || __builtin_add_overflow(r, int64_t(ms), &r))
    throw EInvalidOp(SysConst::SInvalidOp);
  return r;
}

TDateTime MSecsToDateTime(int64_t msecs) noexcept {
  // Floor division keeps the millisecond of the day within 0 to MSecsPerDay - 1 even for a
  // negative count. Example: -1 gives day -1 and ms 86399999.
  int64_t day = msecs / MSecsPerDay;
  int64_t ms = msecs % MSecsPerDay;
  if (ms < 0) {
    ms += MSecsPerDay;
    --day;
  }
  return ComposeDateTime(static_cast<double>(day - DateDelta), static_cast<double>(ms) / MSecsPerDay);
}

// Every fourth year, except centuries not divisible by 400: 1900 is common and 2000 is leap.
bool IsLeapYear(uint16_t year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint16_t DaysInAMonth(uint16_t year, uint16_t month) noexcept {
  if (month < 1 || month > 12) return 0;
  return MonthDays[IsLeapYear(year)][month - 1];
}

uint16_t DaysInMonth(TDateTime dt) {
  uint16_t y, m, d;
  DecodeDate(dt, y, m, d);
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& dt) noexcept {
  // The day is checked last, so DaysInAMonth only sees months 1 to 12 here.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
  dt = static_cast<double>(DayNumber(year, month, day) - DateDelta);
  return true;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& dt) noexcept {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  // The largest value, 23:59:59.999, is 86399999 ms, which fits in int arithmetic.
  dt = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min, uint16_t sec,
                       uint16_t msec, TDateTime& dt) noexcept {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  dt = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(SysConst::SDateEncodeError);
  return d;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(SysConst::STimeEncodeError);
  return t;
}

TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min, uint16_t sec,
                         uint16_t msec) {
  // Because the date is encoded in its own statement first, the date error is the one raised when
  // both parts are bad.
  const TDateTime d = EncodeDate(year, month, day);
  return ComposeDateTime(d, EncodeTime(hour, min, sec, msec));
}

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
  int64_t t;
  int32_t ms;
  SplitDateTime(dt, t, ms);
  // The validity result is dropped, so out of range leaves year, month and day at 0.
  DayNumberToDate(t, year, month, day);
}

bool DecodeDateFully(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dow) {
  int64_t t;
  int32_t ms;
  SplitDateTime(dt, t, ms);
  if (!DayNumberToDate(t, year, month, day)) {
    dow = 0;
    return false;
  }
  // t is positive here, so the plain remainder suffices. Day 1, 1 January of year 1, gives 2, a
  // Monday.
  dow = static_cast<uint16_t>(t % 7 + 1);
  return IsLeapYear(year);
}

void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  int64_t t;
  int32_t ms;
  SplitDateTime(dt, t, ms);
  hour = static_cast<uint16_t>(ms / 3600000);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

void DecodeDateTime(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& min,
                    uint16_t& sec, uint16_t& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

uint16_t DayOfWeek(TDateTime dt) {
  int64_t t;
  int32_t ms;
  SplitDateTime(dt, t, ms);
  // Adding 7 after the remainder keeps a negative day number within 1 to 7.
  return static_cast<uint16_t>(((t % 7) + 7) % 7 + 1);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  // localtime_r applies the local time zone to the whole seconds only; the milliseconds come from
  // tv_nsec.
  localtime_r(&secs, &local);
  TDateTime d, t;
  // A leap second (tm_sec 60) is shown as the last millisecond of its minute.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  const int ms = local.tm_sec > 59 ? 999 : static_cast<int>(ts.tv_nsec / 1000000);
  // tm_year counts from 1900 and tm_mon from 0. A local date outside years 1 to 9999 raises
  // EConvertError.
  if (!TryEncodeDate(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                     static_cast<uint16_t>(local.tm_mday), d) ||
      !TryEncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                     static_cast<uint16_t>(sec), static_cast<uint16_t>(ms), t))
    throw EConvertError(SysConst::SDateEncodeError);
  return ComposeDateTime(d, t);
}

// Truncation drops the time of day, leaving midnight of the current local date.
TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime n = Now();
  // Both parts come from one Now reading, so the fraction is that reading's time of day.
  return n - std::trunc(n);
}

int64_t DateTimeToUnix(TDateTime dt) {
  // DateDelta + UnixDateDelta is the day number of 1 January 1970 (719163), widened before
  // multiplying to avoid 32-bit overflow. Example: 1500 ms before that moment gives -1.
  const int64_t diff = DateTimeToMSecs(dt) - static_cast<int64_t>(DateDelta + UnixDateDelta) * MSecsPerDay;
  return diff / 1000;  // toward zero, as the distance in whole seconds with its sign
}

TDateTime UnixToDateTime(int64_t secs) {
  constexpr int64_t Base = static_cast<int64_t>(DateDelta + UnixDateDelta) * MSecsPerDay;
  // The first and last millisecond counts of the years 1 to 9999.
  constexpr int64_t First = int64_t(1) * MSecsPerDay;
  constexpr int64_t Last = (MaxDayNumber + 1) * MSecsPerDay - 1;
  // The bounds are checked in seconds, so secs * 1000 cannot overflow. The upper bound truncates
  // down, keeping Base + secs * 1000 at or below Last. Example: 0 gives day 719163, which is
  // TDateTime 25569.
  if (secs < (First - Base) / 1000 || secs > (Last - Base) / 1000) throw EConvertError(SysConst::SDateEncodeError);
  return MSecsToDateTime(Base + secs * 1000);
}

}  // namespace Vesk
