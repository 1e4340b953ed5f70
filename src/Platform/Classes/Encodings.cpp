/*
 * Converts between UTF-16 text and bytes for code pages, UTF-7, UTF-8 and UTF-16 in either byte
 * order, and supplies the base64 coder that UTF-7 uses. The public TEncoding methods (GetBytes,
 * GetString, TryGetString, GetCharCount) all funnel into the two virtual hooks Encode and Decode,
 * and string results pass through DecodeToString, which by default decodes into a per-thread
 * scratch buffer and copies once. Shared encodings are built lazily by function-local statics, and
 * their pointers are published into an atomic table that IsStandardEncoding and FreeEncoding
 * consult. Code-page work goes through the core AnsiToUnicode and UnicodeToAnsi conversions, with
 * an ICU converter opened per call for strict decoding, maximum character size and names.
 * Code-page objects made for the UTF-7 or UTF-8 page forward to the shared Unicode encodings.
 */
#include "Platform/Classes/Encodings.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Core/Utf.h"

namespace Vesk {

using namespace ClassesConsts;

namespace {

constexpr char16_t Replacement = ReplacementChar;

// The shared encodings, filled as each is made, so that IsStandardEncoding never makes one.
enum TSharedKind { skANSI, skASCII, skUnicode, skBigEndian, skUTF7, skUTF8, skCount };
// One slot per TSharedKind, null until that shared encoding is first requested; IsStandardEncoding
// compares pointers against it, so a kind never requested matches nothing.
std::array<std::atomic<TEncoding*>, skCount> SharedEncodings{};

// Builds a shared encoding and stores it in its slot with release ordering, pairing with the
// acquire load in IsStandardEncoding; callers run it inside a function-local static initialiser,
// so make runs once per kind even when first calls race.
template <class Make>
TEncoding* Publish(TSharedKind kind, Make make) {
  TEncoding* e = make();
  SharedEncodings[kind].store(e, std::memory_order_release);
  return e;
}

// An empty prefix never matches, so an encoding with no preamble makes GetBufferEncoding return 0.
// Example: buffer EF BB BF 41 starts with EF BB BF, while a two-byte buffer EF BB does not.
bool StartsWith(std::span<const uint8_t> buffer, std::span<const uint8_t> prefix) noexcept {
  return !prefix.empty() && buffer.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), buffer.begin());
}

// Decoding works in one buffer per thread, so that a decode costs the result string only.
std::u16string& ScratchBuffer() {
  thread_local std::u16string buffer;
  // Cleared on every fetch, so each caller starts empty but keeps whatever capacity earlier
  // decodes on this thread grew.
  buffer.clear();
  return buffer;
}

// Lets a buffer that once held a large text go.
void TrimScratch(std::u16string& buffer) {
  // Capacity counts char16_t units, so the limit is 1<<20 units; swapping with a fresh string
  // releases the storage, while smaller buffers stay for reuse.
  if (buffer.capacity() > (std::size_t(1) << 20)) std::u16string().swap(buffer);
}

// Every byte of these pages has a character, or (ASCII) the check is a plain range test.
bool IsCorePage(uint32_t codePage) noexcept {
  // These are the pages that TMBCSEncoding::DecodeToString converts straight into the result with
  // AnsiToUnicode, bypassing the scratch buffer.
  return codePage == CP_ACP_1252 || codePage == CP_LATIN1 || codePage == CP_ASCII;
}

// "1252  (name)": the number in a column of five, as code-page names are shown.
UnicodeString CodePageDisplayName(uint32_t codePage, const char* name) {
  char buf[160];
  // %-5u left-justifies the number in five columns, so 1252 gives "1252  (ANSI - Latin I)" with
  // two spaces and 65001 gives "65001 (UTF-8)"; a name too long for the buffer is cut by snprintf.
  std::snprintf(buf, sizeof buf, "%-5u (%s)", codePage, name);
  return U(buf);
}

// ---- ICU code pages ----

// Opens the ICU converter of a Windows code page, or null.
UConverter* OpenCodePageConverter(uint32_t codePage) {
  // Tries "windows-N" and then "ibm-N", e.g. 1252 gives "windows-1252"; the first name ICU opens
  // without a failure code wins, and a converter returned alongside a failure is closed before the
  // next try.
  for (const char* prefix : {"windows-", "ibm-"}) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%u", prefix, codePage);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &err);
    if (U_SUCCESS(err) && cnv) return cnv;
    if (cnv) ucnv_close(cnv);
  }
  return nullptr;
}

// Deleter that lets TConverterPtr close the ICU converter on every exit path, including the early
// returns below.
struct TConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

// Strict decode through ICU: stops at the first byte sequence that the page does not define.
// Available is false when ICU does not know the page.
bool IcuStrictDecode(uint32_t codePage, std::span<const uint8_t> bytes, std::u16string& out, bool& available) {
  TConverterPtr cnv(OpenCodePageConverter(codePage));
  available = cnv != nullptr;
  if (!cnv) return false;
  UErrorCode err = U_ZERO_ERROR;
  // The STOP callback makes ucnv_toUnicode end with an error at the first illegal or unassigned
  // sequence instead of substituting, which is what makes this decode strict.
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return false;
  const std::size_t start = out.size();
  // Starts with room for one unit per byte plus some slack, appended after whatever out already
  // holds; if ICU needs more, the loop doubles the size and resumes.
  out.resize(start + bytes.size() + 16);
  const char* src = reinterpret_cast<const char*>(bytes.data());
  const char* srcEnd = src + bytes.size();
  std::size_t used = start;
  for (;;) {
    // The target is rebuilt from used on every pass because the resize may move out's storage; ICU
    // has already advanced src, so the next call continues where the last one stopped.
    UChar* target = reinterpret_cast<UChar*>(out.data()) + used;
    UChar* targetEnd = reinterpret_cast<UChar*>(out.data()) + out.size();
    err = U_ZERO_ERROR;
    // Flush is true because all the input is present, so a sequence cut off at the end is reported
    // as an error rather than held back.
    ucnv_toUnicode(cnv.get(), &target, targetEnd, &src, srcEnd, nullptr, true, &err);
    used = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(out.data()));
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  // Drops the unused slack; after a STOP error out keeps what was decoded before the bad sequence.
  out.resize(used);
  return U_SUCCESS(err);
}

// ---- UTF-8 ----

// Decodes UTF-8. An invalid sequence (its maximal valid prefix, as Unicode recommends) becomes one
// U+FFFD, or ends a strict decode with false.
bool DecodeUTF8(std::span<const uint8_t> b, bool strict, std::u16string& out) {
  // Lead bytes 0xC2-0xDF, 0xE0-0xEF and 0xF0-0xF4 announce one, two or three continuation bytes;
  // 0x80-0xC1 and 0xF5-0xFF can never lead and take the replacement branch.
  const std::size_t n = b.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int need = 0;
    uint32_t cp = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;        // no overlong forms
      else if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      if (strict) return false;
      out.push_back(Replacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    // Only the first continuation byte uses the narrowed lo..hi range; later ones must be
    // 0x80-0xBF. Example: E2 82 AC gives cp = 2, then (2<<6)|0x02 = 130, then (130<<6)|0x2C =
    // 0x20AC.
    for (int k = 0; k < need; ++k, ++j) {
      const uint8_t lower = k == 0 ? lo : 0x80;
      const uint8_t upper = k == 0 ? hi : 0xBF;
      if (j >= n || b[j] < lower || b[j] > upper) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b[j] & 0x3F);
    }
    // Example: E2 82 41 fails at 0x41, so E2 82 becomes one Replacement and decoding resumes at
    // 0x41, giving 'A'; a sequence cut off by the end of input likewise yields one Replacement.
    if (!ok) {
      if (strict) return false;
      out.push_back(Replacement);
      i = j;  // skip the valid prefix only; the offending byte starts anew
      continue;
    }
    char16_t units[2];
    // The range checks let no overlong form, surrogate or value above U+10FFFF reach this point,
    // so cp is a scalar value; as many units as EncodeUtf16 reports are appended.
    out.append(units, std::size_t(EncodeUtf16(cp, units)));
    i = j;
  }
  return true;
}

// ---- UTF-7 ----

// Characters written as themselves.
bool IsUTF7Direct(char16_t c) noexcept {
  // Only ASCII can be direct; '+' is outside the set, so Encode treats it separately.
  if (c >= 0x80) return false;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '\'': case '(': case ')': case ',': case '-': case '.': case '/': case ':': case '?':
    case ' ': case '\t': case '\r': case '\n':
      return true;
    default:
      return false;
  }
}

// ---- UTF-16 ----

void EncodeUTF16(std::u16string_view chars, bool bigEndian, TBytes& out) {
  // Each code unit becomes two bytes in the chosen order, e.g. U+20AC gives AC 20 little-endian
  // and 20 AC big-endian; surrogate halves are written as plain units.
  const std::size_t start = out.size();
  out.resize(start + chars.size() * 2);
  uint8_t* p = out.data() + start;
  for (char16_t c : chars) {
    const uint8_t lo = static_cast<uint8_t>(c & 0xFF), hi = static_cast<uint8_t>(c >> 8);
    *p++ = bigEndian ? hi : lo;
    *p++ = bigEndian ? lo : hi;
  }
}

bool DecodeUTF16(std::span<const uint8_t> b, bool bigEndian, bool strict, std::u16string& out) {
  // Example: 41 00 42 is one pair plus a lone byte, so a lenient little-endian decode gives 'A'
  // then a Replacement, while strict returns false; strict rejects an odd length only.
  const std::size_t pairs = b.size() / 2;
  const bool odd = b.size() % 2 != 0;
  if (odd && strict) return false;
  const std::size_t start = out.size();
  out.resize(start + pairs + (odd ? 1 : 0));
  char16_t* p = out.data() + start;
  for (std::size_t i = 0; i < pairs; ++i) {
    const uint8_t b0 = b[2 * i], b1 = b[2 * i + 1];
    *p++ = bigEndian ? static_cast<char16_t>(b0 << 8 | b1) : static_cast<char16_t>(b1 << 8 | b0);
  }
  // A lone last byte is half a character: it shows as U+FFFD rather than vanish.
  if (odd) *p = Replacement;
  return true;
}

}  // namespace

// ---- TEncoding ----------------------------------------------------------------------------------------

TEncoding* TEncoding::ANSI() {
  // Function-local static: the first caller builds and publishes the encoding, and release() gives
  // the object to the table for the rest of the process, which is why FreeEncoding skips it.
  static TEncoding* const e = Publish(skANSI, [] { return New<TMBCSEncoding>(CP_ACP_1252).release(); });
  return e;
}
TEncoding* TEncoding::ASCII() {
  static TEncoding* const e = Publish(skASCII, [] { return New<TMBCSEncoding>(CP_ASCII).release(); });
  return e;
}
TEncoding* TEncoding::Unicode() {
  static TEncoding* const e = Publish(skUnicode, [] { return New<TUnicodeEncoding>().release(); });
  return e;
}
TEncoding* TEncoding::BigEndianUnicode() {
  static TEncoding* const e = Publish(skBigEndian, [] { return New<TBigEndianUnicodeEncoding>().release(); });
  return e;
}
TEncoding* TEncoding::UTF7() {
  static TEncoding* const e = Publish(skUTF7, [] { return New<TUTF7Encoding>().release(); });
  return e;
}
TEncoding* TEncoding::UTF8() {
  static TEncoding* const e = Publish(skUTF8, [] { return New<TUTF8Encoding>().release(); });
  return e;
}
// Returns the very object that ANSI() returns, so IsStandardEncoding also treats Default() as
// shared.
TEncoding* TEncoding::Default() { return ANSI(); }

// Only the four Unicode page numbers get dedicated classes; every other value, CP_DEFAULT
// included, goes through the TMBCSEncoding constructor, which maps CP_DEFAULT to 1252 and raises
// EEncodingError for a page it rejects.
std::unique_ptr<TEncoding> TEncoding::GetEncoding(int32_t codePage) {
  switch (codePage) {
    case CP_UTF16LE: return New<TUnicodeEncoding>();
    case CP_UTF16BE: return New<TBigEndianUnicodeEncoding>();
    case CP_UTF7: return New<TUTF7Encoding>();
    case CP_UTF8: return New<TUTF8Encoding>();
    default: return New<TMBCSEncoding>(codePage);
  }
}

// A linear scan of the slots: null, and any object from GetEncoding or Clone, gives false.
bool TEncoding::IsStandardEncoding(const TEncoding* encoding) noexcept {
  if (!encoding) return false;
  for (const auto& shared : SharedEncodings)
    if (shared.load(std::memory_order_acquire) == encoding) return true;
  return false;
}

// Deletes only objects outside the shared table, so it is the one call to use on any encoding
// pointer a caller holds, shared or not.
void TEncoding::FreeEncoding(TEncoding* encoding) noexcept {
  if (encoding && !IsStandardEncoding(encoding)) delete encoding;
}

// With no encoding given, the marks are tried in the order UTF-8, UTF-16 LE, UTF-16 BE; e.g. FF FE
// 41 00 selects Unicode() and returns 2 so the caller can skip the mark.
int32_t TEncoding::GetBufferEncoding(std::span<const uint8_t> buffer, TEncoding*& encoding,
                                     TEncoding* defaultEncoding) {
  if (!encoding) {
    static constexpr uint8_t utf8[] = {0xEF, 0xBB, 0xBF}, le[] = {0xFF, 0xFE}, be[] = {0xFE, 0xFF};
    if (StartsWith(buffer, utf8)) {
      encoding = UTF8();
      return 3;
    }
    if (StartsWith(buffer, le)) {
      encoding = Unicode();
      return 2;
    }
    if (StartsWith(buffer, be)) {
      encoding = BigEndianUnicode();
      return 2;
    }
    encoding = defaultEncoding ? defaultEncoding : Default();
    return 0;
  }
  // With an encoding given, only its own preamble is tested: a code page has none and yields 0,
  // while UTF8() on EF BB BF 41 yields 3.
  const TBytes preamble = encoding->GetPreamble();
  return StartsWith(buffer, preamble) ? static_cast<int32_t>(preamble.size()) : 0;
}

TBytes TEncoding::Convert(const TEncoding* source, const TEncoding* destination, std::span<const uint8_t> bytes) {
  // Always a lenient decode, so invalid source bytes reach the destination as Replacement
  // characters instead of raising; only a null source or destination raises.
  if (!source || !destination) throw EEncodingError(SEncodingNotAssigned);
  return destination->GetBytes(source->GetString(bytes).view());
}

TBytes TEncoding::Convert(const TEncoding* source, const TEncoding* destination, const TBytes& bytes,
                          int64_t index, int64_t count) {
  if (!source || !destination) throw EEncodingError(SEncodingNotAssigned);
  return destination->GetBytes(source->GetString(bytes, index, count).view());
}

// Builds a fresh vector through the virtual Encode of the concrete class.
TBytes TEncoding::GetBytes(std::u16string_view chars) const {
  TBytes out;
  Encode(chars, out);
  return out;
}

int64_t TEncoding::GetByteCount(std::u16string_view chars) const {
  // Counts by encoding in full and measuring the result, so it costs as much as GetBytes.
  return static_cast<int64_t>(GetBytes(chars).size());
}

bool TEncoding::DecodeToString(std::span<const uint8_t> bytes, bool strict, UnicodeString& out) const {
  // The decode lands in the per-thread scratch buffer and is copied into out only on success, so a
  // failed strict decode leaves out untouched; the buffer is trimmed afterwards either way.
  std::u16string& buffer = ScratchBuffer();
  const bool ok = Decode(bytes, strict, buffer);
  if (ok) out = UnicodeString(buffer.data(), buffer.size());
  TrimScratch(buffer);
  return ok;
}

UnicodeString TEncoding::GetString(std::span<const uint8_t> bytes) const {
  UnicodeString out;
  // Empty input skips the decode and gives an empty string; the result of the lenient decode is
  // not checked.
  if (!bytes.empty()) DecodeToString(bytes, false, out);
  return out;
}

UnicodeString TEncoding::GetString(const TBytes& bytes, int64_t index, int64_t count) const {
  const int64_t size = static_cast<int64_t>(bytes.size());
  // Index may equal the size and count may be zero, so an empty slice at the end is allowed.
  // Example: size 10, index 8, count 3 fails the count test because 3 > 10 - 8.
  if (index < 0 || index > size) throw EEncodingError(SByteIndexOutOfBounds, {index});
  if (count < 0 || count > size - index) throw EEncodingError(SInvalidByteCount, {count});
  return GetString(std::span<const uint8_t>(bytes.data() + index, static_cast<std::size_t>(count)));
}

UnicodeString TEncoding::GetStringStrict(std::span<const uint8_t> bytes) const {
  UnicodeString out;
  // Same strict path as TryGetString, with false turned into EEncodingError.
  if (!TryGetString(bytes, out)) throw EEncodingError(SNoMappingForUnicodeCharacter);
  return out;
}

bool TEncoding::TryGetString(std::span<const uint8_t> bytes, UnicodeString& out) const {
  // Out is cleared first and again on failure, so false always leaves it empty whatever a
  // DecodeToString override wrote; empty input succeeds with an empty result.
  out.Clear();
  if (bytes.empty()) return true;
  if (DecodeToString(bytes, true, out)) return true;
  out.Clear();
  return false;
}

int64_t TEncoding::GetCharCount(std::span<const uint8_t> bytes) const {
  if (bytes.empty()) return 0;
  // Decodes leniently into the scratch buffer and returns its length in UTF-16 code units rather
  // than characters; nothing is copied out.
  std::u16string& buffer = ScratchBuffer();
  Decode(bytes, false, buffer);
  const auto n = static_cast<int64_t>(buffer.size());
  TrimScratch(buffer);
  return n;
}

// ---- TMBCSEncoding -----------------------------------------------------------------------------------

TMBCSEncoding::TMBCSEncoding() : TMBCSEncoding(CP_ACP_1252) {}

TMBCSEncoding::TMBCSEncoding(int32_t codePage) : FCodePage(0), FMaxCharSize(1) {
  // Pages outside 1..0xFFFF, the two UTF-16 pages, and pages IsCodePageSupported rejects raise
  // EEncodingError after CP_DEFAULT has been mapped to 1252.
  if (codePage == CP_DEFAULT) codePage = CP_ACP_1252;
  // UTF-16 is no byte code page; its encodings are TUnicodeEncoding and TBigEndianUnicodeEncoding.
  if (codePage <= 0 || codePage > 0xFFFF || codePage == CP_UTF16LE || codePage == CP_UTF16BE ||
      !IsCodePageSupported(static_cast<uint16_t>(codePage)))
    throw EEncodingError(SInvalidCodePage, {codePage});
  FCodePage = static_cast<uint32_t>(codePage);
  // FMaxCharSize decides IsSingleByte: the three core pages are single-byte, the UTF-7 and UTF-8
  // pages use 4, and other pages take ICU's ucnv_getMaxCharSize.
  switch (FCodePage) {
    case CP_ACP_1252: case CP_ASCII: case CP_LATIN1:
      FMaxCharSize = 1;
      break;
    case CP_UTF7: case CP_UTF8:
      FMaxCharSize = 4;
      break;
    default:
      if (TConverterPtr cnv{OpenCodePageConverter(FCodePage)}) FMaxCharSize = ucnv_getMaxCharSize(cnv.get());
      else FMaxCharSize = 2;  // unknown to us: never claim single bytes
      break;
  }
}

std::unique_ptr<TEncoding> TMBCSEncoding::Clone() const {
  // Rebuilds through the public constructor, so the page goes through validation again.
  return New<TMBCSEncoding>(static_cast<int32_t>(FCodePage));
}

UnicodeString TMBCSEncoding::EncodingName() const {
  // The core and Unicode pages have fixed names; any other page shows ICU's canonical converter
  // name, and a page ICU cannot open falls back to a generic label.
  switch (FCodePage) {
    case CP_ACP_1252: return CodePageDisplayName(FCodePage, "ANSI - Latin I");
    case CP_ASCII: return CodePageDisplayName(FCodePage, "US-ASCII");
    case CP_LATIN1: return CodePageDisplayName(FCodePage, "ISO 8859-1 Latin I");
    case CP_UTF7: return CodePageDisplayName(FCodePage, "UTF-7");
    case CP_UTF8: return CodePageDisplayName(FCodePage, "UTF-8");
    default: break;
  }
  if (TConverterPtr cnv{OpenCodePageConverter(FCodePage)}) {
    UErrorCode err = U_ZERO_ERROR;
    const char* name = ucnv_getName(cnv.get(), &err);
    if (U_SUCCESS(err) && name) return CodePageDisplayName(FCodePage, name);
  }
  return CodePageDisplayName(FCodePage, "code page");
}

void TMBCSEncoding::Encode(std::u16string_view chars, TBytes& out) const {
  // A code-page encoding made for a Unicode page works as that encoding.
  if (FCodePage == CP_UTF8) return static_cast<const TMBCSEncoding*>(TEncoding::UTF8())->Encode(chars, out);
  if (FCodePage == CP_UTF7) return static_cast<const TMBCSEncoding*>(TEncoding::UTF7())->Encode(chars, out);
  // Empty text appends nothing; otherwise UnicodeToAnsi produces the page's bytes, which are
  // appended to out unchanged.
  if (chars.empty()) return;
  const AnsiString a = UnicodeToAnsi(chars, static_cast<uint16_t>(FCodePage));
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(a.data()) + a.size());
}

bool TMBCSEncoding::Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const {
  // The UTF-8 and UTF-7 pages hand off to the shared encodings, whose Decode overrides are reached
  // through the virtual call.
  if (FCodePage == CP_UTF8) return static_cast<const TMBCSEncoding*>(TEncoding::UTF8())->Decode(bytes, strict, out);
  if (FCodePage == CP_UTF7) return static_cast<const TMBCSEncoding*>(TEncoding::UTF7())->Decode(bytes, strict, out);
  if (bytes.empty()) return true;
  // Strict mode validates per page first; the lenient conversion below runs only when the check
  // passes or the page cannot be checked.
  if (strict) {
    switch (FCodePage) {
      case CP_ACP_1252: case CP_LATIN1:
        break;  // every byte has its character
      case CP_ASCII:
        for (uint8_t b : bytes)
          if (b >= 0x80) return false;
        break;
      default: {
        bool available = false;
        // On success ICU has already appended the text to out, so the core conversion is skipped;
        // if ICU knows the page but stopped, the bytes are invalid.
        if (IcuStrictDecode(FCodePage, bytes, out, available)) return true;
        if (available) return false;
        break;  // a page only the core converts: its lenient result is all we have
      }
    }
  }
  // Lenient path: undefined bytes come out however AnsiToUnicode maps them.
  const UnicodeString s = AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        static_cast<uint16_t>(FCodePage));
  out.append(s.data(), s.size());
  return true;
}

bool TMBCSEncoding::DecodeToString(std::span<const uint8_t> bytes, bool strict, UnicodeString& out) const {
  // The core's conversion already gives the string; the pages it knows best need no second buffer.
  if (!IsCorePage(FCodePage)) return TEncoding::DecodeToString(bytes, strict, out);
  // Strict ASCII fails on any byte 0x80 or above before out is touched; 1252 and Latin-1 accept
  // every byte.
  if (strict && FCodePage == CP_ASCII)
    for (uint8_t b : bytes)
      if (b >= 0x80) return false;
  out = AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      static_cast<uint16_t>(FCodePage));
  return true;
}

// ---- TUTF7Encoding -----------------------------------------------------------------------------------

std::unique_ptr<TEncoding> TUTF7Encoding::Clone() const { return New<TUTF7Encoding>(); }

UnicodeString TUTF7Encoding::EncodingName() const { return CodePageDisplayName(CP_UTF7, "UTF-7"); }

// Example: "£" (U+00A3) is not direct, so it opens a run: the 16 bits 0x00A3 give 'A' (0) and 'K'
// (10) with 4 bits left, then padding gives 'M' (12), producing "+AKM-".
void TUTF7Encoding::Encode(std::u16string_view chars, TBytes& out) const {
  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = chars[i];
    if (IsUTF7Direct(c)) {
      out.push_back(static_cast<uint8_t>(c));
      ++i;
      continue;
    }
    // '+' followed by a direct character or by the end becomes "+-"; a '+' before another
    // non-direct character is carried inside the base64 run instead.
    if (c == u'+' && (i + 1 == n || IsUTF7Direct(chars[i + 1]))) {
      out.push_back('+');
      out.push_back('-');
      ++i;
      continue;
    }
    // A base64 run of UTF-16 code units, always closed with "-" so that any decoder ends it cleanly.
    out.push_back('+');
    uint32_t bits = 0;
    int nbits = 0;
    // Each unit adds 16 bits and every complete six are emitted at once; the mask keeps only the
    // unemitted bits, at most 4, so bits stays well inside 32 bits.
    while (i < n && !IsUTF7Direct(chars[i])) {
      bits = (bits << 16) | chars[i++];
      nbits += 16;
      while (nbits >= 6) {
        nbits -= 6;
        out.push_back(static_cast<uint8_t>(Base64Alphabet[(bits >> nbits) & 0x3F]));
      }
      bits &= (1u << nbits) - 1;
    }
    // Leftover 2 or 4 bits are shifted left to fill one final digit, with zeros as padding.
    if (nbits > 0) out.push_back(static_cast<uint8_t>(Base64Alphabet[(bits << (6 - nbits)) & 0x3F]));
    out.push_back('-');
  }
}

// Decoding is looser than encoding: any ASCII byte other than '+' is taken as itself, direct or
// not; bytes 0x80 and above are invalid.
bool TUTF7Encoding::Decode(std::span<const uint8_t> b, bool strict, std::u16string& out) const {
  const std::size_t n = b.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (c >= 0x80) {
      if (strict) return false;
      out.push_back(Replacement);
      ++i;
      continue;
    }
    if (c != '+') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    // "+-" is a literal '+'. A '+' that is the last byte of input yields no output.
    if (i < n && b[i] == '-') {
      out.push_back(u'+');
      ++i;
      continue;
    }
    uint32_t bits = 0;
    int nbits = 0;
    int v;
    // Example: "+AKM-": A, K, M build 18 bits with value 652; at 16 bits one unit 652 >> 2 = 0xA3
    // is emitted, leaving 2 zero bits that pass the padding check below.
    while (i < n && (v = Base64Value(b[i])) >= 0) {
      bits = (bits << 6) | static_cast<uint32_t>(v);
      nbits += 6;
      if (nbits >= 16) {
        nbits -= 16;
        out.push_back(static_cast<char16_t>((bits >> nbits) & 0xFFFF));
      }
      bits &= (1u << nbits) - 1;
      ++i;
    }
    // What is left of the run must be padding: fewer than six bits, all zero.
    if (nbits >= 6 || bits != 0) {
      if (strict) return false;
      out.push_back(Replacement);
    }
    // The closing '-' is consumed; any other byte that ended the run is decoded on the next pass
    // as ordinary text.
    if (i < n && b[i] == '-') ++i;
  }
  return true;
}

// ---- TUTF8Encoding -----------------------------------------------------------------------------------

std::unique_ptr<TEncoding> TUTF8Encoding::Clone() const { return New<TUTF8Encoding>(); }

UnicodeString TUTF8Encoding::EncodingName() const { return CodePageDisplayName(CP_UTF8, "UTF-8"); }

void TUTF8Encoding::Encode(std::u16string_view chars, TBytes& out) const {
  // Reserves one byte per unit as a lower bound; AppendUtf8 grows out past it as needed.
  out.reserve(out.size() + chars.size());
  AppendUtf8(chars, out);
}

bool TUTF8Encoding::Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const {
  return DecodeUTF8(bytes, strict, out);
}

// ---- TUnicodeEncoding, TBigEndianUnicodeEncoding -----------------------------------------------------

std::unique_ptr<TEncoding> TUnicodeEncoding::Clone() const { return New<TUnicodeEncoding>(); }

UnicodeString TUnicodeEncoding::EncodingName() const { return CodePageDisplayName(CP_UTF16LE, "Unicode"); }

void TUnicodeEncoding::Encode(std::u16string_view chars, TBytes& out) const { EncodeUTF16(chars, false, out); }

bool TUnicodeEncoding::Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const {
  return DecodeUTF16(bytes, false, strict, out);
}

std::unique_ptr<TEncoding> TBigEndianUnicodeEncoding::Clone() const {
  return New<TBigEndianUnicodeEncoding>();
}

UnicodeString TBigEndianUnicodeEncoding::EncodingName() const {
  return CodePageDisplayName(CP_UTF16BE, "Unicode - Big-Endian");
}

void TBigEndianUnicodeEncoding::Encode(std::u16string_view chars, TBytes& out) const {
  EncodeUTF16(chars, true, out);
}

bool TBigEndianUnicodeEncoding::Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const {
  return DecodeUTF16(bytes, true, strict, out);
}

// ---- base64 ----

namespace {

// Byte to value; 64 marks a byte outside the alphabet.
constexpr auto cBase64Values = [] {
  // Every entry starts at the sentinel 64 and only the 64 alphabet characters get their index; '='
  // stays 64, which Base64Decode tests for separately.
  std::array<uint8_t, 256> t{};
  t.fill(64);
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(Base64Alphabet[i])] = static_cast<uint8_t>(i);
  return t;
}();

}  // namespace

int Base64Value(uint8_t c) noexcept {
  const uint8_t v = cBase64Values[c];
  // The sentinel becomes -1, so 'A' gives 0, '/' gives 63, and '=' gives -1.
  return v == 64 ? -1 : v;
}

void Base64Encode(std::span<const uint8_t> bytes, std::string& out, int32_t lineLength) {
  const std::size_t n = bytes.size();
  // The exact size: ceil(n/3)*4 characters plus CR LF per line, e.g. n = 4 gives 8 characters and,
  // with lineLength 4, two lines, so 12 bytes.
  const std::size_t chars = (n + 2) / 3 * 4;
  const std::size_t lines = lineLength > 0 ? (chars + lineLength - 1) / lineLength : 0;
  std::size_t pos = out.size();
  out.resize(pos + chars + 2 * lines);
  char* d = out.data() + pos;
  const uint8_t* s = bytes.data();
  // Whole lines first: the inner loop then has no line test.
  const std::size_t groupsPerLine = lineLength > 0 ? std::size_t(lineLength) / 4 : n / 3 + 1;
  std::size_t i = 0;
  while (i + 3 <= n) {
    std::size_t groups = std::min(groupsPerLine, (n - i) / 3);
    for (std::size_t g = 0; g < groups; ++g, i += 3) {
      const uint32_t v = (uint32_t(s[i]) << 16) | (uint32_t(s[i + 1]) << 8) | s[i + 2];
      d[0] = Base64Alphabet[v >> 18];
      d[1] = Base64Alphabet[(v >> 12) & 0x3F];
      d[2] = Base64Alphabet[(v >> 6) & 0x3F];
      d[3] = Base64Alphabet[v & 0x3F];
      d += 4;
    }
    // A CR LF follows a full line only when bytes remain; the last line's CR LF is written after
    // the tail, so it is never doubled.
    if (lineLength > 0 && groups == groupsPerLine && (i < n)) {
      *d++ = '\r';
      *d++ = '\n';
    }
    if (groups < groupsPerLine) break;
  }
  if (i < n) {
    // One or two leftover bytes: one gives two digits and "==", e.g. 'M' (0x4D) gives "TQ=="; two
    // give three digits and a single '='.
    const uint32_t v = (uint32_t(s[i]) << 16) | (i + 1 < n ? uint32_t(s[i + 1]) << 8 : 0);
    d[0] = Base64Alphabet[v >> 18];
    d[1] = Base64Alphabet[(v >> 12) & 0x3F];
    d[2] = i + 1 < n ? Base64Alphabet[(v >> 6) & 0x3F] : '=';
    d[3] = '=';
    d += 4;
  }
  // The final line gets its one CR LF here, whether or not it is full; empty input writes nothing.
  if (lineLength > 0 && n > 0) {
    *d++ = '\r';
    *d++ = '\n';
  }
  out.resize(static_cast<std::size_t>(d - out.data()));
}

void Base64Decode(std::span<const uint8_t> text, TBytes& out) {
  std::size_t pos = out.size();
  // Allocates an upper bound of three bytes per four characters plus three, then trims to what was
  // written.
  out.resize(pos + text.size() / 4 * 3 + 3);
  uint8_t* d = out.data() + pos;
  uint32_t bits = 0;
  int count = 0;
  for (const uint8_t c : text) {
    const uint8_t v = cBase64Values[c];
    if (v == 64) {
      // '=' ends the data; any other byte outside the alphabet, such as CR, LF or a blank, is
      // skipped without breaking the current group.
      if (c == '=') break;
      continue;
    }
    bits = (bits << 6) | v;
    if (++count == 4) {
      d[0] = static_cast<uint8_t>(bits >> 16);
      d[1] = static_cast<uint8_t>(bits >> 8);
      d[2] = static_cast<uint8_t>(bits);
      d += 3;
      count = 0;
      bits = 0;
    }
  }
  // Leftover digits: two carry 12 bits and give one byte (bits >> 4), three carry 18 bits and give
  // two (bits >> 10, then bits >> 2 cut to a byte); a single digit is dropped. Example: "TQ" gives
  // 19<<6|16 = 0x4D0, and 0x4D0 >> 4 = 0x4D.
  if (count >= 2) *d++ = static_cast<uint8_t>(bits >> (count == 2 ? 4 : 10));
  if (count == 3) *d++ = static_cast<uint8_t>(bits >> 2);
  out.resize(static_cast<std::size_t>(d - out.data()));
}

}  // namespace Vesk
