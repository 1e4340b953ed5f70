/*
 * Implements the reference-counted strings: a string's characters follow a TStrHeader in one
 * malloc block, end in a zero unit, and the empty string is a null FData. Writers go through
 * UniqueData or SetLength, which copy a shared buffer first, and every allocation failure or
 * oversized length ends in RaiseStringOutOfMemory. Conversions pass through UTF-16: AnsiToUnicode
 * decodes by code page (1252, Latin-1, ASCII, UTF-8 or an ICU converter), and UnicodeToAnsi
 * encodes back, reporting loss. Case mapping, comparison, hashing and trimming work on the UTF-16
 * or byte views.
 */
#include "Platform/Core/Strings.h"

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Core/Utf.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <unordered_map>

namespace Vesk {

namespace Detail {

namespace {
// Incremented by AllocString and by the in-place growth in Append, and read back by
// StringAllocations.
thread_local uint64_t AllocationsOfThisThread = 0;
// Set only while RaiseStringOutOfMemory builds its exception.
thread_local bool RaisingOutOfMemory = false;
}  // namespace

// A string too long for 32-bit lengths, or memory that ran out, is the runtime's EOutOfMemory: a script
// can catch it, and a run that ends in it fails with its script positions. Its own message needs a
// string; should that fail too, the plain allocation failure goes.
[[noreturn]] void RaiseStringOutOfMemory() {
  // A second entry means building the message itself ran out of memory, so the plain
  // std::bad_alloc goes instead of recursing.
  if (RaisingOutOfMemory) throw std::bad_alloc();
  RaisingOutOfMemory = true;
  // The flag is cleared as the exception leaves the function, so a later failure raises
  // EOutOfMemory again.
  struct TReset {
    ~TReset() { RaisingOutOfMemory = false; }
  } Reset;
  throw EOutOfMemory(SysConst::SOutOfMemory);
}

uint64_t StringAllocations() noexcept { return AllocationsOfThisThread; }

TStrHeader* AllocString(std::size_t length, std::size_t elemSize, uint16_t codePage) {
  // Counted before the length check. The bound is int32 max / 2 - 16 = 1,073,741,807 elements, so
  // the byte size below stays far from overflow.
  ++AllocationsOfThisThread;
  // Lengths are 32-bit as in the runtime; anything larger is an out-of-memory condition, not a wrap.
  if (length > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2) - 16)
    RaiseStringOutOfMemory();
  // Header plus room for the terminator, e.g. 5 char16_t units take sizeof(TStrHeader) + 12 bytes.
  void* p = std::malloc(sizeof(TStrHeader) + (length + 1) * elemSize);
  if (!p) RaiseStringOutOfMemory();
  auto* h = static_cast<TStrHeader*>(p);
  // The atomic is constructed in place, since raw malloc memory holds no object yet.
  new (&h->RefCount) std::atomic<int32_t>(1);
  h->CodePage = codePage;
  h->ElemSize = static_cast<uint16_t>(elemSize);
  h->Length = static_cast<int32_t>(length);
  h->Reserved = 0;
  char* chars = reinterpret_cast<char*>(h + 1);
  // Only the terminator is written; the caller fills the Length characters.
  std::memset(chars + length * elemSize, 0, elemSize);
  return h;
}

void FreeString(TStrHeader* h) noexcept { std::free(h); }

}  // namespace Detail

template <class CharT>
static CharT* CharsOf(Detail::TStrHeader* h) noexcept {
  return reinterpret_cast<CharT*>(h + 1);
}

template <class CharT>
BasicRefString<CharT>::BasicRefString(std::size_t count, CharT c) {
  // A count of 0 leaves FData null, the empty string.
  if (count == 0) return;
  Detail::TStrHeader* h = Detail::AllocString(count, sizeof(CharT), DefaultCodePage());
  std::fill_n(CharsOf<CharT>(h), count, c);
  FData = CharsOf<CharT>(h);
}

template <class CharT>
void BasicRefString<CharT>::Assign(const CharT* s, std::size_t n, uint16_t cp) {
  if (n == 0) return;  // the empty string is always null
  Detail::TStrHeader* h = Detail::AllocString(n, sizeof(CharT), cp);
  // Copies the n units; AllocString already wrote the terminator.
  std::memcpy(CharsOf<CharT>(h), s, n * sizeof(CharT));
  FData = CharsOf<CharT>(h);
}

template <class CharT>
BasicRefString<CharT> BasicRefString<CharT>::WithCodePage(uint16_t cp) const {
  // An empty string or one already in cp is shared as is; otherwise FromCodePage builds a string
  // of the same characters tagged with cp.
  if (!FData || Header()->CodePage == cp) return *this;
  return FromCodePage(FData, size(), cp);
}

template <class CharT>
CharT* BasicRefString<CharT>::UniqueData() {
  // An empty string hands out the shared empty characters, which have no room to write into.
  if (!FData) return const_cast<CharT*>(EmptyChars());
  // Any other holder means the buffer is shared: a private copy replaces it, so the other holders
  // keep the old characters.
  if (Header()->RefCount.load(std::memory_order_acquire) != 1) {
    BasicRefString copy = FromCodePage(FData, size(), Header()->CodePage);
    *this = std::move(copy);
  }
  return FData;
}

template <class CharT>
void BasicRefString<CharT>::SetLength(std::size_t n) {
  std::size_t old = size();
  // Even with the length unchanged the buffer is made private, so a caller may write into it
  // afterwards.
  if (n == old) {
    UniqueData();
    return;
  }
  if (n == 0) {
    Clear();
    return;
  }
  uint16_t cp = CodePage();
  // A new block is made for any change of length, e.g. old 5 and n 8 copy 5 units and zero 3;
  // shrinking to 3 copies 3.
  Detail::TStrHeader* h = Detail::AllocString(n, sizeof(CharT), cp);
  CharT* chars = CharsOf<CharT>(h);
  std::size_t keep = std::min(n, old);
  if (keep) std::memcpy(chars, FData, keep * sizeof(CharT));
  // New characters are zero, so a string grown for writing never shows stale memory.
  if (n > keep) std::memset(chars + keep, 0, (n - keep) * sizeof(CharT));
  // Released only after the copy, which still reads the old characters through FData.
  Release();
  FData = chars;
}

template <class CharT>
BasicRefString<CharT>& BasicRefString<CharT>::Append(const CharT* s, std::size_t n) {
  if (n == 0) return *this;
  std::size_t old = size();
  // In-place growth needs sole ownership; a shared or null string goes the Concat path below.
  if (FData && Header()->RefCount.load(std::memory_order_acquire) == 1) {
    // Sole owner: grow in place (realloc keeps the header and the characters).
    if (old + n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2) - 16)
      Detail::RaiseStringOutOfMemory();
    // S may point into our own payload; remember its offset across the reallocation.
    std::ptrdiff_t selfOffset = (s >= FData && s < FData + old) ? s - FData : -1;
    // The reallocation counts as an allocation of this thread, like AllocString.
    ++Detail::AllocationsOfThisThread;
    void* p = std::realloc(Header(), sizeof(Detail::TStrHeader) + (old + n + 1) * sizeof(CharT));
    if (!p) Detail::RaiseStringOutOfMemory();
    auto* h = static_cast<Detail::TStrHeader*>(p);
    FData = CharsOf<CharT>(h);
    // The block may have moved, so S is rebased, e.g. a source at offset 2 of the old buffer now
    // reads FData + 2.
    if (selfOffset >= 0) s = FData + selfOffset;
    std::memmove(FData + old, s, n * sizeof(CharT));
    // The new terminator follows the appended units; the old one at index old was overwritten.
    FData[old + n] = CharT{};
    h->Length = static_cast<int32_t>(old + n);
    return *this;
  }
  *this = Concat(view(), view_type(s, n), CodePage());
  return *this;
}

template <class CharT>
BasicRefString<CharT> BasicRefString<CharT>::Concat(view_type a, view_type b, uint16_t cp) {
  BasicRefString r;
  std::size_t n = a.size() + b.size();
  // Two empty views yield the null empty string without allocating.
  if (n == 0) return r;
  Detail::TStrHeader* h = Detail::AllocString(n, sizeof(CharT), cp);
  CharT* chars = CharsOf<CharT>(h);
  if (!a.empty()) std::memcpy(chars, a.data(), a.size() * sizeof(CharT));
  if (!b.empty()) std::memcpy(chars + a.size(), b.data(), b.size() * sizeof(CharT));
  r.FData = chars;
  return r;
}

template <class CharT>
BasicRefString<CharT> BasicRefString<CharT>::SubStr(std::size_t pos, std::size_t count) const {
  std::size_t len = size();
  // A start at or past the end gives the empty string; count is cut to what remains, e.g. length
  // 10, pos 7, count 5 gives 3 units.
  if (pos >= len) return BasicRefString();
  std::size_t n = std::min(count, len - pos);
  // The whole string is shared rather than copied.
  if (pos == 0 && n == len) return *this;
  return FromCodePage(FData + pos, n, CodePage());
}

// Explicit instantiations make the members defined here available to other units for both
// character types.
template class BasicRefString<char16_t>;
template class BasicRefString<char>;

// ---- UTF-8 -------------------------------------------------------------------------------------

namespace {

// UTF-8 to UTF-16; each byte of a malformed sequence goes to Bad, which appends its stand-in.
template <class TBad>
UnicodeString DecodeUTF8(std::string_view s, TBad&& Bad) {
  if (s.empty()) return UnicodeString();
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int need;
    uint32_t cp;
    uint32_t min;
    // Lead bytes C2..DF start two-byte, E0..EF three-byte and F0..F4 four-byte sequences; C0, C1,
    // F5..FF and stray continuation bytes are bad one at a time.
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
    else { Bad(out, p + i, 1); ++i; continue; }
    int got = 0;
    // Takes continuation bytes until need are read, a non-continuation byte appears or the input
    // ends; got counts those consumed.
    while (got < need && i + 1 + got < n && (p[i + 1 + got] & 0xC0) == 0x80) {
      cp = (cp << 6) | (p[i + 1 + got] & 0x3F);
      ++got;
    }
    // Short sequences, overlong forms (E0 80 80 yields 0, below 0x800), values past U+10FFFF and
    // surrogates are bad; the lead and the got bytes read go to Bad, e.g. E2 82 41 passes E2 82
    // and then decodes 41.
    if (got < need || cp < min || cp > 0x10FFFF || IsSurrogate(cp)) {
      Bad(out, p + i, std::size_t(1 + got));
      i += 1 + got;
      continue;
    }
    i += 1 + need;
    char16_t units[2];
    // EncodeUtf16 returns how many of the two units it wrote.
    out.append(units, std::size_t(EncodeUtf16(cp, units)));
  }
  return UnicodeString(out.data(), out.size());
}

}  // namespace

UnicodeString UTF8ToUnicode(std::string_view s) {
  // One replacement per maximal bad subpart, as the Unicode standard recommends.
  return DecodeUTF8(s, [](std::u16string& out, const unsigned char*, std::size_t) { out.push_back(ReplacementChar); });
}

UnicodeString OSNameToUnicode(std::string_view s) {
  // Each bad byte b becomes U+DC00 + b; bad bytes are all 0x80 or above, so they land in
  // DC80..DCFF, e.g. 0xFF becomes U+DCFF, which OSNameFromUnicode turns back into the byte.
  return DecodeUTF8(s, [](std::u16string& out, const unsigned char* bytes, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<char16_t>(0xDC00 + bytes[k]));
  });
}

std::string OSNameFromUnicode(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    // NextCodePoint advances i past one code point; a value in DC80..DCFF is written back as its
    // byte, anything else is re-encoded from its own units.
    const uint32_t c = NextCodePoint(s, i);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(static_cast<char>(c - 0xDC00));
      continue;
    }
    AppendUtf8(s.substr(start, i - start), out);
  }
  return out;
}

std::string UnicodeToUTF8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendUtf8(s, out);
  return out;
}

AnsiString UTF8Encode(std::u16string_view s) {
  std::string u = UnicodeToUTF8(s);
  // The result is tagged CP_UTF8, so its bytes are read back as UTF-8.
  return AnsiString::FromCodePage(u.data(), u.size(), CP_UTF8);
}

UnicodeString UTF8Decode(const AnsiString& s) { return UTF8ToUnicode(s.view()); }

// ---- code page 1252 ----------------------------------------------------------------------------

namespace {

// 0x80..0x9F of 1252; the five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Look-alikes that best fit maps outside what decomposition finds.
struct TBestFit {
  char16_t From;
  char To;
};
// Searched linearly by BestFitChar, after the full-width range and before decomposition.
constexpr TBestFit kBestFit[] = {
    {0x00A0, ' '}, {0x2002, ' '}, {0x2003, ' '}, {0x2009, ' '}, {0x200B, '?'}, {0x2010, '-'},
    {0x2011, '-'}, {0x2012, '-'}, {0x2015, '-'}, {0x2212, '-'}, {0x2032, '\''}, {0x2033, '"'},
    {0x201B, '\''}, {0x201F, '"'}, {0x2024, '.'}, {0x2044, '/'}, {0x2215, '/'}, {0x2216, '\\'},
    {0x2217, '*'}, {0x2223, '|'}, {0x2236, ':'}, {0x223C, '~'}, {0x2264, '='}, {0x2265, '='},
    {0x2260, '='}, {0x0131, 'i'}, {0x0141, 'L'}, {0x0142, 'l'}, {0x0110, 'D'}, {0x0111, 'd'},
    {0x0126, 'H'}, {0x0127, 'h'}, {0x0166, 'T'}, {0x0167, 't'}, {0x0180, 'b'}, {0x0197, 'I'},
    {0x01B6, 'z'}, {0x2039, '<'}, {0x203A, '>'}, {0x00AB, '<'}, {0x00BB, '>'}, {0x3000, ' '},
};

// Returns a 1252 byte or -1; e.g. U+FF21 gives 0xFF21 - 0xFF01 + 0x21 = 0x41.
int BestFitChar(char32_t cp) {
  // Full-width ASCII forms.
  if (cp >= 0xFF01 && cp <= 0xFF5E) return static_cast<int>(cp - 0xFF01 + 0x21);
  for (const TBestFit& b : kBestFit)
    if (b.From == cp) return static_cast<unsigned char>(b.To);
  // Strip combining marks: decompose and keep the base when it is in 1252.
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  if (U_SUCCESS(err) && nfd) {
    icu::UnicodeString decomposed;
    // Only the first code point of the decomposition counts, and only when it is in the BMP and
    // 1252 has it.
    if (nfd->getDecomposition(static_cast<UChar32>(cp), decomposed) && decomposed.length() > 0) {
      UChar32 base = decomposed.char32At(0);
      if (base < 0x10000) {
        int b = Cp1252FromChar(static_cast<char16_t>(base));
        if (b >= 0) return b;
      }
    }
  }
  return -1;
}

// Tries three name forms in turn; err is reset before each, since ICU calls do nothing when err
// already holds a failure. None accepted yields a null pointer.
icu::LocalUConverterPointer OpenConverter(uint16_t codePage) {
  UErrorCode err = U_ZERO_ERROR;
  std::string names[] = {"windows-" + std::to_string(codePage), "ibm-" + std::to_string(codePage),
                         "cp" + std::to_string(codePage)};
  for (const std::string& name : names) {
    err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_SUCCESS(err) && c) return icu::LocalUConverterPointer(c);
  }
  return icu::LocalUConverterPointer();
}

// CP_DEFAULT is treated as CP_ACP_1252 wherever a code page is resolved.
uint16_t ResolveCodePage(uint16_t cp) { return cp == CP_DEFAULT ? CP_ACP_1252 : cp; }

}  // namespace

int Cp1252FromChar(char16_t c) noexcept {
  // Below 0x80 and A0..FF a character is its own byte; others are searched in the 0x80..0x9F
  // table, and -1 means 1252 has no byte for it.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// Only 0x80..0x9F go through the table; every other byte is its own code point.
char16_t Cp1252ToChar(unsigned char b) noexcept { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b; }

bool IsCodePageSupported(uint16_t codePage) {
  switch (ResolveCodePage(codePage)) {
    case CP_ACP_1252: case CP_UTF16LE: case CP_UTF16BE: case CP_UTF8: case CP_UTF7: case CP_ASCII: case CP_LATIN1:
      return true;
    default:
      // Any other code page is supported when ICU opens a converter for it, opened and closed on
      // every call.
      return !OpenConverter(codePage).isNull();
  }
}

namespace {

// Converts with a table of one byte per character; Fit decides what a missing character becomes.
template <class ToByte>
AnsiString SingleByteEncode(std::u16string_view s, uint16_t cp, ToByte toByte, bool bestFit, bool& replaced) {
  // Code points above U+FFFF always miss and yield one byte each. Replaced turns true on any miss,
  // even when best fit finds a byte; what remains unmapped becomes '?'. E.g. U+00E9 in ASCII
  // decomposes to 0x65, which ASCII has.
  AnsiString r;
  if (s.empty()) return r;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = NextCodePoint(s, i);
    int b = c < 0x10000 ? toByte(static_cast<char16_t>(c)) : -1;
    if (b < 0) {
      replaced = true;
      if (bestFit) {
        int f = BestFitChar(c);
        if (f >= 0 && toByte(static_cast<char16_t>(f)) >= 0) b = toByte(static_cast<char16_t>(f));
      }
      if (b < 0) b = '?';
    }
    out.push_back(static_cast<char>(b));
  }
  return AnsiString::FromCodePage(out.data(), out.size(), cp);
}

AnsiString IcuEncode(std::u16string_view s, uint16_t cp, bool& replaced) {
  icu::LocalUConverterPointer conv = OpenConverter(cp);
  if (conv.isNull()) {
    // Without a converter only ASCII passes, and any nonempty text counts as replaced.
    replaced = !s.empty();
    return SingleByteEncode(s, cp, [](char16_t c) { return c < 0x80 ? int(c) : -1; }, false, replaced);
  }
  UErrorCode err = U_ZERO_ERROR;
  // Detect replacements: substitution callback with a counter is overkill; compare round trip instead.
  std::string out(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(s.size(), ucnv_getMaxCharSize(conv.getAlias()))), '\0');
  int32_t n = ucnv_fromUChars(conv.getAlias(), out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &err);
  // A failed conversion gives an empty string.
  if (U_FAILURE(err)) n = 0;
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  AnsiString r = AnsiString::FromCodePage(out.data(), out.size(), cp);
  // Decoding the bytes again and comparing with s detects lost characters, at the cost of a second
  // conversion.
  if (AnsiToUnicode(r).view() != s) replaced = true;
  return r;
}

}  // namespace

AnsiString UnicodeToAnsi(std::u16string_view s, uint16_t codePage, bool* lossy) {
  uint16_t cp = ResolveCodePage(codePage);
  bool replaced = false;
  AnsiString r;
  switch (cp) {
    case CP_ACP_1252:
      // First without best fit; only when something was lost is the text converted again with it.
      r = SingleByteEncode(s, cp, Cp1252FromChar, false, replaced);
      // The best-fit pass runs only after a loss; replaced is never cleared, so the loss is still
      // reported.
      if (replaced) r = SingleByteEncode(s, cp, Cp1252FromChar, true, replaced);
      break;
    case CP_LATIN1: {
      auto toByte = [](char16_t c) { return c <= 0xFF ? int(c) : -1; };
      r = SingleByteEncode(s, cp, toByte, false, replaced);
      if (replaced) r = SingleByteEncode(s, cp, toByte, true, replaced);
      break;
    }
    case CP_ASCII: {
      auto toByte = [](char16_t c) { return c < 0x80 ? int(c) : -1; };
      r = SingleByteEncode(s, cp, toByte, false, replaced);
      if (replaced) r = SingleByteEncode(s, cp, toByte, true, replaced);
      break;
    }
    // UTF-8 reports no replacement.
    case CP_UTF8: {
      std::string u = UnicodeToUTF8(s);
      r = AnsiString::FromCodePage(u.data(), u.size(), cp);
      break;
    }
    default:
      r = IcuEncode(s, cp, replaced);
      break;
  }
  // Lossy may be null when the caller does not care.
  if (lossy) *lossy = replaced;
  return r;
}

UnicodeString AnsiToUnicode(std::string_view bytes, uint16_t codePage) {
  if (bytes.empty()) return UnicodeString();
  uint16_t cp = ResolveCodePage(codePage);
  switch (cp) {
    case CP_ACP_1252:
    case CP_LATIN1:
    case CP_ASCII: {
      UnicodeString r;
      // SetLength makes a private buffer of the right length, whose zeros the loop overwrites.
      r.SetLength(bytes.size());
      char16_t* d = r.UniqueData();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // 1252 goes through its table, Latin-1 is the identity, and ASCII maps bytes 0x80 and
        // above to U+FFFD.
        d[i] = cp == CP_ACP_1252 ? Cp1252ToChar(b) : (cp == CP_ASCII && b >= 0x80 ? char16_t(0xFFFD) : char16_t(b));
      }
      return r;
    }
    case CP_UTF8:
      return UTF8ToUnicode(bytes);
    default: {
      icu::LocalUConverterPointer conv = OpenConverter(cp);
      // No converter, or a failed conversion, falls back to Latin-1, so every byte still yields
      // one character.
      if (conv.isNull()) return AnsiToUnicode(bytes, CP_LATIN1);
      UErrorCode err = U_ZERO_ERROR;
      // Room for two units per byte plus two.
      std::u16string out(bytes.size() * 2 + 2, u'\0');
      int32_t n = ucnv_toUChars(conv.getAlias(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()), &err);
      if (U_FAILURE(err)) return AnsiToUnicode(bytes, CP_LATIN1);
      return UnicodeString(out.data(), static_cast<std::size_t>(n));
    }
  }
}

UnicodeString AnsiToUnicode(const AnsiString& s) { return AnsiToUnicode(s.view(), s.CodePage()); }

AnsiString AnsiToCodePage(const AnsiString& s, uint16_t codePage, bool* lossy) {
  if (lossy) *lossy = false;
  // Code pages equal after resolving, e.g. CP_DEFAULT and CP_ACP_1252, return s shared, with lossy
  // false.
  if (ResolveCodePage(s.CodePage()) == ResolveCodePage(codePage)) return s;
  return UnicodeToAnsi(AnsiToUnicode(s).view(), codePage, lossy);
}

// ---- case ----------------------------------------------------------------------------------------

char16_t AsciiUpper(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
char16_t AsciiLower(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Only a..z and A..Z change; UniqueData gives a private buffer before writing.
UnicodeString UpperCase(std::u16string_view s) {
  UnicodeString r(s);
  if (r.IsEmpty()) return r;
  char16_t* d = r.UniqueData();
  for (std::size_t i = 0; i < s.size(); ++i) d[i] = AsciiUpper(d[i]);
  return r;
}
UnicodeString LowerCase(std::u16string_view s) {
  UnicodeString r(s);
  if (r.IsEmpty()) return r;
  char16_t* d = r.UniqueData();
  for (std::size_t i = 0; i < s.size(); ++i) d[i] = AsciiLower(d[i]);
  return r;
}
AnsiString UpperCase(std::string_view s) {
  AnsiString r(s);
  if (r.IsEmpty()) return r;
  char* d = r.UniqueData();
  for (std::size_t i = 0; i < s.size(); ++i)
    if (d[i] >= 'a' && d[i] <= 'z') d[i] = static_cast<char>(d[i] - 32);
  return r;
}
AnsiString LowerCase(std::string_view s) {
  AnsiString r(s);
  if (r.IsEmpty()) return r;
  char* d = r.UniqueData();
  for (std::size_t i = 0; i < s.size(); ++i)
    if (d[i] >= 'A' && d[i] <= 'Z') d[i] = static_cast<char>(d[i] + 32);
  return r;
}

namespace {
// Maps code points with a simple mapping; surrogate pairs are mapped as one code point when the
// result stays in the same plane, so the length never changes.
template <class Map>
UnicodeString MapCase(std::u16string_view s, Map map) {
  UnicodeString r(s);
  if (r.IsEmpty()) return r;
  char16_t* d = r.UniqueData();
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const uint32_t c = NextCodePoint(s, i);
    // Lone surrogates are left as they are.
    if (IsSurrogate(c)) continue;
    const uint32_t m = static_cast<uint32_t>(map(static_cast<UChar32>(c)));
    // A mapping that would cross between the BMP and the planes above is dropped, as it would
    // change the unit count.
    if ((m < 0x10000) != (c < 0x10000)) continue;  // the length never changes
    char16_t units[2];
    // The mapped units overwrite the original ones at their start, at.
    std::copy_n(units, EncodeUtf16(m, units), d + at);
  }
  return r;
}
}  // namespace

UnicodeString AnsiUpperCase(std::u16string_view s) { return MapCase(s, [](UChar32 c) { return u_toupper(c); }); }
UnicodeString AnsiLowerCase(std::u16string_view s) { return MapCase(s, [](UChar32 c) { return u_tolower(c); }); }

// A mapping beyond the BMP cannot fit one unit, so c is returned unchanged.
char16_t CharUpper(char16_t c) noexcept {
  if (c < 0x80) return AsciiUpper(c);
  if (IsSurrogate(c)) return c;
  UChar32 m = u_toupper(c);
  return m < 0x10000 ? static_cast<char16_t>(m) : c;
}
char16_t CharLower(char16_t c) noexcept {
  if (c < 0x80) return AsciiLower(c);
  if (IsSurrogate(c)) return c;
  UChar32 m = u_tolower(c);
  return m < 0x10000 ? static_cast<char16_t>(m) : c;
}
char16_t FoldCase(char16_t c) noexcept {
  if (c < 0x80) return AsciiLower(c);
  if (IsSurrogate(c)) return c;
  UChar32 m = u_foldCase(c, U_FOLD_CASE_DEFAULT);
  return m < 0x10000 ? static_cast<char16_t>(m) : c;
}
// Unlike FoldCase this takes any code point, so surrogate pairs fold as one.
uint32_t FoldCaseCodePoint(uint32_t c) noexcept {
  if (c < 0x80) return AsciiLower(static_cast<char16_t>(c));
  return static_cast<uint32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// ---- comparison ---------------------------------------------------------------------------------

namespace {
// Returns -1, 0 or 1: the first differing folded unit decides, and when one string is a prefix of
// the other, the shorter sorts first.
template <class C, class Fold>
int CompareFolded(std::basic_string_view<C> a, std::basic_string_view<C> b, Fold fold) noexcept {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
// Going through the unsigned type makes char bytes 0x80 and above sort after ASCII instead of as
// negative values.
constexpr auto kIdentity = [](auto c) { return static_cast<uint32_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c)); };
// Folding to upper case sets the order against non-letters, e.g. 'a' folds to 0x41 and sorts
// before '_' at 0x5F.
constexpr auto kAsciiFold16 = [](char16_t c) { return static_cast<uint32_t>(AsciiUpper(c)); };
constexpr auto kAsciiFold8 = [](char c) {
  auto u = static_cast<unsigned char>(c);
  return static_cast<uint32_t>((u >= 'a' && u <= 'z') ? u - 32 : u);
};

// Code point order: a surrogate sorts above the rest of the BMP, as code points above U+FFFF do.
inline uint32_t CodePointKey(char16_t c) noexcept {
  // Surrogates D800..DFFF move to F800..FFFF and E000..FFFF move down to D800..F7FF, so comparing
  // units gives code point order, e.g. D83D sorts after FFFD.
  return IsSurrogate(c) ? uint32_t(c) + 0x2000 : (c >= 0xE000 ? uint32_t(c) - 0x800 : c);
}
}  // namespace

int CompareStr(std::u16string_view a, std::u16string_view b) noexcept { return CompareFolded(a, b, kIdentity); }
int CompareStr(std::string_view a, std::string_view b) noexcept { return CompareFolded(a, b, kIdentity); }
int CompareText(std::u16string_view a, std::u16string_view b) noexcept { return CompareFolded(a, b, kAsciiFold16); }
int CompareText(std::string_view a, std::string_view b) noexcept { return CompareFolded(a, b, kAsciiFold8); }
// Differing lengths decide without comparing characters.
bool SameText(std::u16string_view a, std::u16string_view b) noexcept { return a.size() == b.size() && CompareText(a, b) == 0; }
bool SameText(std::string_view a, std::string_view b) noexcept { return a.size() == b.size() && CompareText(a, b) == 0; }


// Raw code points are compared first and folded only when they differ; leftover code points make
// the longer string greater.
int AnsiCompareText(std::u16string_view a, std::u16string_view b) noexcept {
  // Folds whole code points, so that case pairs beyond the BMP compare equal too.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t x = NextCodePoint(a, i), y = NextCodePoint(b, j);
    if (x != y) {
      x = FoldCaseCodePoint(x);
      y = FoldCaseCodePoint(y);
      if (x != y) return x < y ? -1 : 1;
    }
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}
int AnsiCompareStr(std::u16string_view a, std::u16string_view b) noexcept {
  return CompareFolded(a, b, [](char16_t c) { return CodePointKey(c); });
}
bool AnsiSameText(std::u16string_view a, std::u16string_view b) noexcept {
  // Requires equal unit counts before comparing.
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}
bool AnsiSameStr(std::u16string_view a, std::u16string_view b) noexcept { return a == b; }

// Each 16-bit unit is xored in and the state multiplied, over a 64-bit state cut to size_t.
std::size_t HashOf(std::u16string_view s) noexcept {
  uint64_t h = 1469598103934665603ull;
  for (char16_t c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

// Folds with AsciiUpper as CompareText does, so strings SameText finds equal hash alike.
std::size_t HashOfText(std::u16string_view s) noexcept {
  uint64_t h = 1469598103934665603ull;
  for (char16_t c : s) {
    h ^= AsciiUpper(c);
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

// Every unit at or below U+0020, control characters included, is trimmed; SubStr shares s when
// nothing is trimmed, e.g. " ab\t" keeps 1..2.
UnicodeString Trim(const UnicodeString& s) {
  std::u16string_view v = s.view();
  std::size_t b = 0, e = v.size();
  while (b < e && v[b] <= u' ') ++b;
  while (e > b && v[e - 1] <= u' ') --e;
  return s.SubStr(b, e - b);
}
UnicodeString TrimLeft(const UnicodeString& s) {
  std::u16string_view v = s.view();
  std::size_t b = 0;
  while (b < v.size() && v[b] <= u' ') ++b;
  return s.SubStr(b);
}
UnicodeString TrimRight(const UnicodeString& s) {
  std::u16string_view v = s.view();
  std::size_t e = v.size();
  while (e > 0 && v[e - 1] <= u' ') --e;
  return s.SubStr(0, e);
}

// Both kinds are written as UTF-8; an AnsiString is first decoded by its own code page.
std::ostream& operator<<(std::ostream& os, const UnicodeString& s) { return os << UnicodeToUTF8(s.view()); }
std::ostream& operator<<(std::ostream& os, const AnsiString& s) { return os << UnicodeToUTF8(AnsiToUnicode(s).view()); }

}  // namespace Vesk
