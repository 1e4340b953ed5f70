// Date text of VT_DATE values: "dd/mm/yyyy", followed by " hh:nn:ss" unless the time is midnight, as
// the default format settings give them.
#include <cstdio>

#include "Platform/Core/DateTime.h"
#include "Platform/Variants/VariantsImpl.h"

namespace Vesk::Detail {

namespace {

bool ReadNumber(std::u16string_view s, std::size_t& i, int& out, int maxDigits) noexcept {
  int v = 0, n = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && n < maxDigits) {
    v = v * 10 + (s[i] - u'0');
    ++i;
    ++n;
  }
  out = v;
  return n > 0;
}

void SkipBlanks(std::u16string_view s, std::size_t& i) noexcept {
  while (i < s.size() && s[i] == u' ') ++i;
}

}  // namespace

UnicodeString VarDateToText(double dt) {
  uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);  // raises for a value without a date
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", unsigned(d), unsigned(m), unsigned(y));
  if (h != 0 || n != 0 || s != 0 || ms != 0)
    len += std::snprintf(buf + len, sizeof buf - static_cast<std::size_t>(len), " %02u:%02u:%02u", unsigned(h),
                         unsigned(n), unsigned(s));
  return UnicodeString(std::u16string(buf, buf + len));
}

bool VarTextToDate(std::u16string_view s, double& dt) noexcept {
  std::size_t i = 0;
  SkipBlanks(s, i);
  TDateTime date = 0, time = 0;
  bool haveDate = false;
  int day = 0, month = 0, year = 0;
  const std::size_t start = i;
  if (ReadNumber(s, i, day, 2) && i < s.size() && s[i] == u'/') {
    ++i;
    if (!ReadNumber(s, i, month, 2) || i >= s.size() || s[i] != u'/') return false;
    ++i;
    const std::size_t yearStart = i;
    if (!ReadNumber(s, i, year, 4)) return false;
    if (i - yearStart <= 2) year += year < 50 ? 2000 : 1900;
    if (!TryEncodeDate(uint16_t(year), uint16_t(month), uint16_t(day), date)) return false;
    haveDate = true;
    SkipBlanks(s, i);
  } else {
    i = start;
  }
  if (i < s.size()) {
    int h = 0, n = 0, sec = 0;
    if (!ReadNumber(s, i, h, 2) || i >= s.size() || s[i] != u':') return false;
    ++i;
    if (!ReadNumber(s, i, n, 2)) return false;
    if (i < s.size() && s[i] == u':') {
      ++i;
      if (!ReadNumber(s, i, sec, 2)) return false;
    }
    SkipBlanks(s, i);
    if (i != s.size() || !TryEncodeTime(uint16_t(h), uint16_t(n), uint16_t(sec), 0, time)) return false;
  } else if (!haveDate) {
    return false;
  }
  dt = ComposeDateTime(date, time);
  return true;
}

}  // namespace Vesk::Detail
