// Date-time text: FormatDateTime, DateTimeToStr and TryStrToDateTime.
#include <string_view>

#include "Platform/Core/DateTime.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Core/SysUtilsImpl.h"

namespace Vesk {

namespace {

using Detail::TTextBuffer;

// Case folding covers ASCII only; other characters compare as they are.
char16_t Upper(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// This is a case-insensitive prefix test at position i, which must not exceed s.size(). An empty
// what never matches, so an empty settings string such as TimeAMString is never found.
bool StartsWithText(std::u16string_view s, std::size_t i, std::u16string_view what) noexcept {
  if (what.empty() || s.size() - i < what.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k)
    if (Upper(s[i + k]) != Upper(what[k])) return false;
  return true;
}

// ---- formatting -------------------------------------------------------------------------------------

class TDateTimeFormatter {
 public:
  // All parts are decoded once up front. For a date outside years 1 to 9999 the date parts and
  // weekday are 0, so day and month names print nothing. FS and Out are held by reference and must
  // outlive the formatter.
  TDateTimeFormatter(TDateTime dt, const TFormatSettings& fs, TTextBuffer<char16_t>& out) : FS(fs), Out(out) {
    DecodeDateFully(dt, Year, Month, Day, Dow);
    DecodeTime(dt, Hour, Min, Sec, MSec);
  }

  // The format is walked in runs of one repeated character, compared exactly, so "dD" is two runs
  // of one. Whether hours print in 12-hour form is decided once per format text, so a nested
  // settings format decides for itself.
  void Run(std::u16string_view fmt, int depth) {
    if (fmt.empty() && depth == 0) fmt = u"c";
    const bool twelve = HasAmPm(fmt);
    char16_t last = 0;  // the previous letter, for "m" after an hour
    const std::size_t n = fmt.size();
    for (std::size_t i = 0; i < n;) {
      const char16_t c = fmt[i];
      std::size_t count = 1;
      while (i + count < n && fmt[i + count] == c) ++count;
      const char16_t token = Upper(c);
      // This uses the letter before the current run, because last is updated just after. In
      // "hh:mm" the last letter is H, so mm gives minutes; in "mm/dd" or "h d m" it gives the
      // month.
      const bool minute = token == u'M' && last == u'H' && count <= 2;  // as in hh:mm
      if (token >= u'A' && token <= u'Z') last = token;
      switch (token) {
        case u'\'':
        case u'"': {
          // Quoted text is copied without its quotes. An unclosed quote copies the rest of the
          // format, and i then passes n, ending the loop.
          const std::size_t close = fmt.find(c, i + 1);
          const std::size_t end = close == std::u16string_view::npos ? n : close;
          Out.Append(fmt.data() + i + 1, end - i - 1);
          i = end + 1;
          continue;
        }
        case u'C':
          Nested(FS.ShortDateFormat.view(), depth);
          // At exactly midnight only the date is printed.
          if (Hour || Min || Sec || MSec) {
            Out.Append(u' ');
            Nested(FS.LongTimeFormat.view(), depth);
          }
          break;
        case u'D':
          switch (count) {
            case 1: Number(Day, 1); break;
            case 2: Number(Day, 2); break;
            case 3: Name(FS.ShortDayNames, Dow, 7); break;
            case 4: Name(FS.LongDayNames, Dow, 7); break;
            case 5: Nested(FS.ShortDateFormat.view(), depth); break;
            default: Nested(FS.LongDateFormat.view(), depth); break;
          }
          break;
        // The year prints in full, padded to at least two digits for ee.
        case u'E': Number(Year, count == 1 ? 1 : 2); break;
        case u'G': Out.Append(u"A.D.", 4); break;  // the Gregorian calendar's only era
        case u'M':
          if (minute) {
            Number(Min, static_cast<int>(count));
          } else if (count <= 2) {
            Number(Month, static_cast<int>(count));
          } else {
            Name(count == 3 ? FS.ShortMonthNames : FS.LongMonthNames, Month, 12);
          }
          break;
        case u'Y':
          // y and yy give the last two digits (2024 gives 24); three or more letters give at least
          // four digits.
          if (count <= 2) Number(Year % 100, 2);
          else Number(Year, 4);
          break;
        case u'H': {
          int h = Hour;
          // This applies only when the format holds an am/pm specifier: hour 0 gives 12 and 13
          // gives 1.
          if (twelve) {
            h %= 12;
            if (h == 0) h = 12;
          }
          Number(h, count >= 2 ? 2 : 1);
          break;
        }
        case u'N': Number(Min, count >= 2 ? 2 : 1); break;
        case u'S': Number(Sec, count >= 2 ? 2 : 1); break;
        // zz and zzz both pad to three digits; z prints the bare count.
        case u'Z': Number(MSec, count >= 2 ? 3 : 1); break;
        case u'T': Nested(count == 1 ? FS.ShortTimeFormat.view() : FS.LongTimeFormat.view(), depth); break;
        case u'A':
          // The specifier's own length, not the run length, decides how far to move, so "AAAA" and
          // "AM/PM" are read as units.
          i += AmPm(fmt, i);
          continue;
        case u'/':
          Out.Fill(FS.DateSeparator, count);
          break;
        case u':':
          Out.Fill(FS.TimeSeparator, count);
          break;
        default:
          // Any other character, letters included, is copied as often as it repeats.
          Out.Fill(c, count);
          i += count;
          continue;
      }
      i += count;
    }
  }

 private:
  // Formats held in the settings may name each other ("c" in ShortDateFormat); two levels are enough
  // for every sane setting and stop a loop.
  void Nested(std::u16string_view fmt, int depth) {
    // The top level is depth 0, so settings formats expand at depths 1 and 2 and any deeper
    // reference is dropped. An empty one prints nothing.
    if (depth < 2 && !fmt.empty()) Run(fmt, depth + 1);
  }

  void Number(int v, int minDigits) {
    char buf[16];
    // Digits are written backwards from the buffer's end, and p is the first digit. Negative
    // values print as 0. Example: Day 5 with minDigits 2 gives "05".
    const char* p = Detail::UIntToDigits(static_cast<uint64_t>(v < 0 ? 0 : v), buf + sizeof(buf));
    const int nd = static_cast<int>(buf + sizeof(buf) - p);
    if (minDigits > nd) Out.Fill(u'0', static_cast<std::size_t>(minDigits - nd));
    Out.AppendAscii(p, static_cast<std::size_t>(nd));
  }

  void Name(const UnicodeString* names, int index, int count) {
    // Indexes are 1-based. Anything outside 1 to count, such as the weekday 0 of an undecodable
    // date, prints nothing.
    if (index >= 1 && index <= count) Out.Append(names[index - 1].view());
  }

  // Quoted text is skipped. An unclosed quote ends the search with false; Run copies the rest of
  // such a format as text anyway.
  static bool HasAmPm(std::u16string_view fmt) noexcept {
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      const char16_t c = fmt[i];
      if (c == u'\'' || c == u'"') {
        const std::size_t close = fmt.find(c, i + 1);
        if (close == std::u16string_view::npos) return false;
        i = close;
      } else if (StartsWithText(fmt, i, u"AM/PM") || StartsWithText(fmt, i, u"A/P") || StartsWithText(fmt, i, u"AMPM")) {
        return true;
      }
    }
    return false;
  }

  // The "A" specifiers; returns how many format characters they took.
  std::size_t AmPm(std::u16string_view fmt, std::size_t i) {
    const bool pm = Hour >= 12;
    if (StartsWithText(fmt, i, u"AM/PM")) {
      // AM/PM copies the first or second half of the specifier itself, so "am/pm" at 15:00 gives
      // "pm".
      Out.Append(fmt.data() + i + (pm ? 3 : 0), 2);  // in the letter case written
      return 5;
    }
    if (StartsWithText(fmt, i, u"A/P")) {
      // A/P copies its first or third character, so "a/p" keeps lower case.
      Out.Append(fmt[i + (pm ? 2 : 0)]);
      return 3;
    }
    if (StartsWithText(fmt, i, u"AMPM")) {
      Out.Append((pm ? FS.TimePMString : FS.TimeAMString).view());
      return 4;
    }
    // Longer forms are tested first, so AAAA is not read as AAA plus a lone A.
    if (StartsWithText(fmt, i, u"AAAA")) {
      Name(FS.LongDayNames, Dow, 7);
      return 4;
    }
    if (StartsWithText(fmt, i, u"AAA")) {
      Name(FS.ShortDayNames, Dow, 7);
      return 3;
    }
    Out.Append(fmt[i]);
    return 1;
  }

  const TFormatSettings& FS;
  TTextBuffer<char16_t>& Out;
  uint16_t Year = 0, Month = 0, Day = 0, Dow = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
};

// ---- parsing ------------------------------------------------------------------------------------------

class TDateTimeScanner {
 public:
  // A date, a time or both are read from S by moving Pos forward. Each reader skips leading
  // blanks. On failure Pos may be left mid-input, so a fresh attempt needs Pos reset.
  TDateTimeScanner(std::u16string_view s, const TFormatSettings& fs) noexcept : S(s), FS(fs) {}

  std::size_t Pos = 0;

  // Only U+0020 counts as a blank.
  void Blanks() noexcept {
    while (Pos < S.size() && S[Pos] == u' ') ++Pos;
  }
  bool AtEnd() noexcept {
    Blanks();
    return Pos == S.size();
  }
  bool Char(char16_t c) noexcept {
    Blanks();
    // A zero separator, meaning none is set, never matches.
    if (c == 0 || Pos >= S.size() || S[Pos] != c) return false;
    ++Pos;
    return true;
  }
  // Up to nine digits; Len receives how many there were.
  bool Number(int& v, int& len) noexcept {
    Blanks();
    v = 0;
    len = 0;
    while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9') {
      // Nine digits are at most 999999999, which fits int; a tenth digit fails the whole number.
      if (++len > 9) return false;
      v = v * 10 + (S[Pos++] - u'0');
    }
    return len > 0;
  }
  bool Text(std::u16string_view what) noexcept {
    Blanks();
    if (!StartsWithText(S, Pos, what)) return false;
    Pos += what.size();
    return true;
  }

  bool Date(TDateTime& date) noexcept {
    enum { DMY, MDY, YMD } order = DMY;
    const std::u16string_view f = FS.ShortDateFormat.view();
    // The field order comes from the first D, M or Y outside quotes in ShortDateFormat. With none
    // found, the order is DMY.
    for (std::size_t i = 0; i < f.size(); ++i) {
      const char16_t c = Upper(f[i]);
      if (c == u'\'' || c == u'"') {
        const std::size_t close = f.find(f[i], i + 1);
        if (close == std::u16string_view::npos) break;
        i = close;
      } else if (c == u'D' || c == u'M' || c == u'Y') {
        order = c == u'D' ? DMY : (c == u'M' ? MDY : YMD);
        break;
      }
    }
    int n1, n2, n3, l1, l2, l3;
    if (!Number(n1, l1) || !Char(FS.DateSeparator) || !Number(n2, l2)) return false;
    int y, m, d, yearLen;
    // A failed third part may already have consumed blanks and a separator. Restoring Pos leaves
    // them for whatever reads next.
    const std::size_t afterTwo = Pos;
    if (Char(FS.DateSeparator) && Number(n3, l3)) {
      switch (order) {
        case DMY: d = n1, m = n2, y = n3, yearLen = l3; break;
        case MDY: m = n1, d = n2, y = n3, yearLen = l3; break;
        default: y = n1, yearLen = l1, m = n2, d = n3; break;
      }
    } else {
      Pos = afterTwo;
      // A two-part date lies in the current year. For MDY and YMD orders it is read as month then
      // day.
      y = CurrentYear();
      yearLen = 4;
      if (order == DMY) d = n1, m = n2;
      else m = n1, d = n2;
    }
    // A year of one or two digits goes into the century of the current year minus the window, and
    // moves forward a century if it falls before that year. Example: in 2024 with a window of 50
    // the base is 1974, so 30 becomes 2030 and 80 becomes 1980. "005" has three digits and stays
    // year 5.
    if (yearLen <= 2 && y <= 99) {
      const int base = CurrentYear() - FS.TwoDigitYearCenturyWindow;
      y += base / 100 * 100;
      if (FS.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
    }
    // This check comes before the uint16_t casts so a large value cannot wrap into range.
    // TryEncodeDate then checks the day against the month.
    if (y > 9999 || m > 12 || d > 31) return false;
    return TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d), date);
  }

  bool Time(TDateTime& time) noexcept {
    // A marker may come before the hour ("PM 5") or after the time ("5 PM").
    int base = AmPm();
    int h, mi = 0, s = 0, ms = 0, len;
    if (!Number(h, len)) return false;
    bool separated = false;
    if (Char(FS.TimeSeparator)) {
      separated = true;
      if (!Number(mi, len)) return false;
      if (Char(FS.TimeSeparator)) {
        if (!Number(s, len)) return false;
        if (Char(FS.DecimalSeparator)) {
          // A fraction of a second: ".5" is half a second.
          if (!Number(ms, len) || len > 3) return false;
          // The fraction is scaled to thousandths: ".5" reads 5 with length 1 and becomes 500, and
          // ".05" becomes 50.
          for (; len < 3; ++len) ms *= 10;
        }
      }
    }
    if (base < 0) base = AmPm();
    // A bare number counts as a time only with a marker, so "5" alone fails but "5 PM" gives
    // 17:00.
    if (base < 0 && !separated) return false;
    if (base >= 0) {
      if (h > 12) return false;
      // 12 AM is hour 0 and 12 PM is hour 12; hours above 12 fail with a marker.
      if (h == 12) h = 0;
      h += base;
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    return TryEncodeTime(static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                         static_cast<uint16_t>(ms), time);
  }

 private:
  // 0 after a morning marker, 12 after an afternoon one, -1 when there is none.
  int AmPm() noexcept {
    const std::size_t start = Pos;
    // The settings' string is tried first, then a plain "AM", both ignoring case. Pos is restored
    // after each miss because Text may already have skipped blanks.
    if (Text(FS.TimeAMString.view()) || Text(u"AM")) return 0;
    Pos = start;
    if (Text(FS.TimePMString.view()) || Text(u"PM")) return 12;
    Pos = start;
    return -1;
  }

  static int CurrentYear() noexcept {
    // Now raises EConvertError for an unencodable local date. This catch keeps the noexcept
    // readers from terminating.
    try {
      uint16_t y, m, d;
      DecodeDate(Vesk::Date(), y, m, d);
      return y;
    } catch (...) {
      return 2000;  // a clock that cannot be read: any century will do
    }
  }

  std::u16string_view S;
  const TFormatSettings& FS;
};

}  // namespace

UnicodeString FormatDateTime(std::u16string_view fmt, TDateTime dt, const TFormatSettings& fs) {
  TTextBuffer<char16_t> out;
  TDateTimeFormatter(dt, fs, out).Run(fmt, 0);
  return UnicodeString(out.Data(), out.Length());
}
// This overload and the one-argument DateTimeToStr use the global FormatSettings().
UnicodeString FormatDateTime(std::u16string_view fmt, TDateTime dt) { return FormatDateTime(fmt, dt, FormatSettings()); }

UnicodeString DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"c", dt, fs); }
UnicodeString DateTimeToStr(TDateTime dt) { return FormatDateTime(u"c", dt, FormatSettings()); }

bool TryStrToDateTime(std::u16string_view s, TDateTime& dt, const TFormatSettings& fs) noexcept {
  TDateTimeScanner scan(s, fs);
  TDateTime date, time;
  // A date is tried first. If it reads but is followed by something other than a valid time, the
  // parse fails rather than retrying as a time alone.
  if (scan.Date(date)) {
    if (scan.AtEnd()) {
      dt = date;
      return true;
    }
    if (!scan.Time(time) || !scan.AtEnd()) return false;
    dt = ComposeDateTime(date, time);
    return true;
  }
  // Date may have moved Pos, so the time-only attempt restarts at 0. Example: when ":" is not the
  // date separator, "12:30" fails as a date and is read here as 12:30.
  scan.Pos = 0;
  if (!scan.Time(time) || !scan.AtEnd()) return false;
  // A time alone has a zero day part, so it falls on 30 December 1899.
  dt = time;
  return true;
}
bool TryStrToDateTime(std::u16string_view s, TDateTime& dt) noexcept { return TryStrToDateTime(s, dt, FormatSettings()); }

}  // namespace Vesk
