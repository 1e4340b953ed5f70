// Reference-counted immutable strings: UnicodeString (UTF-16) and AnsiString (8-bit with a code page).
//
// Both are one pointer wide. A null pointer is the empty string, so a zero-filled record holds valid
// empty strings. The payload is shared between copies (atomic count) and copied before it is written
// when more than one string holds it.
//
// A literal (u"Name"_us, "Name"_as) is a static payload whose count is -1 and never changes: it
// allocates nothing, copies of it share it without counting, and it can initialise constinit and
// constexpr tables.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace Vesk {

// Code pages the system names.
constexpr uint16_t CP_ACP_1252 = 1252;   // the ANSI code page, everywhere (no locale dependence)
constexpr uint16_t CP_UTF16LE = 1200;
constexpr uint16_t CP_UTF16BE = 1201;
constexpr uint16_t CP_UTF7 = 65000;
constexpr uint16_t CP_UTF8 = 65001;
constexpr uint16_t CP_ASCII = 20127;
constexpr uint16_t CP_LATIN1 = 28591;
constexpr uint16_t CP_DEFAULT = 0;      // "the ANSI code page": resolves to 1252

namespace Detail {

// Header in front of the characters of every payload. The characters follow it and are terminated by
// a zero character that is not counted in Length.
struct TStrHeader {
  std::atomic<int32_t> RefCount;
  uint16_t CodePage;
  uint16_t ElemSize;
  int32_t Length;
  int32_t Reserved;
};
static_assert(sizeof(TStrHeader) == 16);

TStrHeader* AllocString(std::size_t length, std::size_t elemSize, uint16_t codePage);
void FreeString(TStrHeader* h) noexcept;
// Payloads this thread has allocated or grown so far (lets tests prove a path allocates nothing).
uint64_t StringAllocations() noexcept;

// The count of a literal payload.
constexpr int32_t LiteralRefCount = -1;

// A static payload: the header, then the characters and their terminating zero.
template <class CharT, std::size_t N>
struct TStrLiteral {
  TStrHeader Header;
  CharT Chars[N];
  constexpr TStrLiteral(const CharT (&s)[N]) noexcept
      : Header{{LiteralRefCount}, sizeof(CharT) == 2 ? CP_UTF16LE : CP_ACP_1252, uint16_t(sizeof(CharT)), int32_t(N - 1), 0},
        Chars{} {
    for (std::size_t i = 0; i < N; ++i) Chars[i] = s[i];
  }
};

// The characters of a string literal as a template argument.
template <class CharT, std::size_t N>
struct TLiteralChars {
  using CharType = CharT;
  static constexpr std::size_t Size = N;
  CharT Chars[N];
  constexpr TLiteralChars(const CharT (&s)[N]) noexcept {
    for (std::size_t i = 0; i < N; ++i) Chars[i] = s[i];
  }
};

// One payload per distinct literal in the program.
template <TLiteralChars S>
inline constexpr TStrLiteral<typename decltype(S)::CharType, decltype(S)::Size> LiteralPayload{S.Chars};

}  // namespace Detail

template <class CharT>
class BasicRefString {
 public:
  using value_type = CharT;
  using view_type = std::basic_string_view<CharT>;
  using std_type = std::basic_string<CharT>;

  BasicRefString() noexcept = default;
  BasicRefString(std::nullptr_t) noexcept {}
  BasicRefString(const CharT* s) { Assign(s, s ? std::char_traits<CharT>::length(s) : 0, DefaultCodePage()); }
  BasicRefString(const CharT* s, std::size_t n) { Assign(s, n, DefaultCodePage()); }
  BasicRefString(view_type v) { Assign(v.data(), v.size(), DefaultCodePage()); }
  BasicRefString(const std_type& s) { Assign(s.data(), s.size(), DefaultCodePage()); }
  // A string of Count copies of C.
  BasicRefString(std::size_t count, CharT c);

  constexpr BasicRefString(const BasicRefString& o) noexcept : FData(o.FData) { AddRef(); }
  constexpr BasicRefString(BasicRefString&& o) noexcept : FData(o.FData) { o.FData = nullptr; }
  constexpr BasicRefString& operator=(const BasicRefString& o) noexcept {
    if (FData != o.FData) {
      o.AddRef();
      Release();
      FData = o.FData;
    }
    return *this;
  }
  constexpr BasicRefString& operator=(BasicRefString&& o) noexcept {
    if (this != &o) {
      // Taken before the release, as every owning handle does.
      CharT* taken = o.FData;
      o.FData = nullptr;
      Release();
      FData = taken;
    }
    return *this;
  }
  constexpr ~BasicRefString() { Release(); }

  // The string of a static literal payload (see operator""_us); nothing is allocated or counted.
  template <std::size_t N>
  static constexpr BasicRefString FromLiteral(const Detail::TStrLiteral<CharT, N>& p) noexcept {
    BasicRefString r;
    if constexpr (N > 1) r.FData = const_cast<CharT*>(p.Chars);
    return r;
  }
  // True for a literal payload.
  bool IsLiteral() const noexcept { return FData && Header()->RefCount.load(std::memory_order_relaxed) < 0; }

  // Size and access (C++ indexes from 0).
  int32_t Length() const noexcept { return FData ? Header()->Length : 0; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(Length()); }
  bool IsEmpty() const noexcept { return FData == nullptr; }
  bool empty() const noexcept { return FData == nullptr; }
  const CharT* data() const noexcept { return FData ? FData : EmptyChars(); }
  const CharT* c_str() const noexcept { return data(); }
  const CharT* begin() const noexcept { return data(); }
  const CharT* end() const noexcept { return data() + size(); }
  // Index Length() reads the terminating zero, also of the empty string (whose payload is null).
  CharT operator[](std::size_t i) const noexcept { return data()[i]; }
  view_type view() const noexcept { return view_type(data(), size()); }
  operator view_type() const noexcept { return view(); }
  std_type str() const { return std_type(data(), size()); }
  // The raw payload pointer: null for the empty string (the runtime's PChar(Pointer(S))).
  const CharT* RawData() const noexcept { return FData; }

  // Code page of the payload: 1200 for UnicodeString; for AnsiString the page it was made in.
  uint16_t CodePage() const noexcept { return FData ? Header()->CodePage : DefaultCodePage(); }
  // Returns this string re-labelled with another code page (the bytes are not converted).
  BasicRefString WithCodePage(uint16_t cp) const;

  // Reference count of the payload (0 for the empty string, -1 for a literal); for tests and diagnostics.
  int32_t RefCount() const noexcept { return FData ? Header()->RefCount.load(std::memory_order_relaxed) : 0; }

  // Writing: make the payload unique, then hand out its characters.
  CharT* UniqueData();
  void SetLength(std::size_t n);
  void Clear() noexcept { Release(); FData = nullptr; }

  // Appending to an empty string shares the other payload, so an 8-bit string keeps its code page.
  BasicRefString& operator+=(const BasicRefString& o) {
    if (!FData) return *this = o;
    return Append(o.data(), o.size());
  }
  BasicRefString& operator+=(view_type v) { return Append(v.data(), v.size()); }
  BasicRefString& operator+=(const CharT* s) { return Append(s, std::char_traits<CharT>::length(s)); }
  BasicRefString& operator+=(CharT c) { return Append(&c, 1); }
  BasicRefString& Append(const CharT* s, std::size_t n);

  // 0-based substring; positions past the end are clipped, never read.
  BasicRefString SubStr(std::size_t pos, std::size_t count = std::size_t(-1)) const;
  // 0-based search; npos when absent.
  static constexpr std::size_t npos = std::size_t(-1);
  std::size_t Find(view_type what, std::size_t from = 0) const noexcept { return view().find(what, from); }
  std::size_t Find(CharT c, std::size_t from = 0) const noexcept { return view().find(c, from); }

  friend bool operator==(const BasicRefString& a, const BasicRefString& b) noexcept {
    return a.FData == b.FData || a.view() == b.view();
  }
  friend bool operator==(const BasicRefString& a, view_type b) noexcept { return a.view() == b; }
  friend bool operator==(const BasicRefString& a, const CharT* b) noexcept { return a.view() == view_type(b); }
  // Ordinal (code unit) order.
  friend auto operator<=>(const BasicRefString& a, const BasicRefString& b) noexcept { return a.view() <=> b.view(); }

  // An empty operand gives the other one itself: its code page survives, and nothing is copied.
  friend BasicRefString operator+(const BasicRefString& a, const BasicRefString& b) {
    if (!a.FData) return b;
    if (!b.FData) return a;
    return Concat(a.view(), b.view(), a.CodePage());
  }
  friend BasicRefString operator+(const BasicRefString& a, view_type b) { return Concat(a.view(), b, a.CodePage()); }
  friend BasicRefString operator+(view_type a, const BasicRefString& b) { return Concat(a, b.view(), b.CodePage()); }
  friend BasicRefString operator+(const BasicRefString& a, const CharT* b) { return Concat(a.view(), view_type(b), a.CodePage()); }
  friend BasicRefString operator+(const CharT* a, const BasicRefString& b) { return Concat(view_type(a), b.view(), b.CodePage()); }
  friend BasicRefString operator+(const BasicRefString& a, CharT b) { return Concat(a.view(), view_type(&b, 1), a.CodePage()); }

  // Makes a string from characters with an explicit code page (for AnsiString).
  static BasicRefString FromCodePage(const CharT* s, std::size_t n, uint16_t codePage) {
    BasicRefString r;
    r.Assign(s, n, codePage);
    return r;
  }
  // Hands out the payload without touching the count (for records that keep strings as raw pointers).
  const CharT* Detach() noexcept { const CharT* p = FData; FData = nullptr; return p; }
  static BasicRefString Attach(const CharT* payload) noexcept { BasicRefString r; r.FData = const_cast<CharT*>(payload); return r; }
  // A view of a payload pointer that some record keeps uncounted (null = empty).
  static view_type PayloadView(const CharT* payload) noexcept {
    if (!payload) return view_type();
    auto* h = reinterpret_cast<const Detail::TStrHeader*>(reinterpret_cast<const char*>(payload) - sizeof(Detail::TStrHeader));
    return view_type(payload, static_cast<std::size_t>(h->Length));
  }

 private:
  static constexpr uint16_t DefaultCodePage() noexcept { return sizeof(CharT) == 2 ? CP_UTF16LE : CP_ACP_1252; }
  static const CharT* EmptyChars() noexcept { static const CharT z{}; return &z; }
  static BasicRefString Concat(view_type a, view_type b, uint16_t cp);
  Detail::TStrHeader* Header() const noexcept {
    return reinterpret_cast<Detail::TStrHeader*>(reinterpret_cast<char*>(FData) - sizeof(Detail::TStrHeader));
  }
  // A literal's count is never written (its payload may lie in read-only memory). A constant
  // evaluation only ever holds literals.
  constexpr void AddRef() const noexcept {
    if (std::is_constant_evaluated() || !FData) return;
    std::atomic<int32_t>& count = Header()->RefCount;
    if (count.load(std::memory_order_relaxed) >= 0) count.fetch_add(1, std::memory_order_relaxed);
  }
  constexpr void Release() noexcept {
    if (std::is_constant_evaluated() || !FData) return;
    std::atomic<int32_t>& count = Header()->RefCount;
    if (count.load(std::memory_order_relaxed) >= 0 && count.fetch_sub(1, std::memory_order_acq_rel) == 1)
      Detail::FreeString(Header());
  }
  void Assign(const CharT* s, std::size_t n, uint16_t cp);

  CharT* FData = nullptr;
};

using UnicodeString = BasicRefString<char16_t>;
using AnsiString = BasicRefString<char>;
// The runtime's other wide string types are the same string here.
using WideString = UnicodeString;
using RawByteString = AnsiString;

extern template class BasicRefString<char16_t>;
extern template class BasicRefString<char>;

static_assert(sizeof(UnicodeString) == sizeof(void*));
static_assert(sizeof(AnsiString) == sizeof(void*));
// A literal's characters sit where an allocated payload's do.
static_assert(sizeof(Detail::TStrLiteral<char16_t, 2>) == sizeof(Detail::TStrHeader) + 2 * sizeof(char16_t));
static_assert(sizeof(Detail::TStrLiteral<char, 4>) == sizeof(Detail::TStrHeader) + 4);

inline namespace Literals {
// u"Name"_us and "Name"_as: strings of static payloads, usable in constinit and constexpr tables.
template <Detail::TLiteralChars S>
  requires std::is_same_v<typename decltype(S)::CharType, char16_t>
constexpr UnicodeString operator""_us() noexcept {
  return UnicodeString::FromLiteral(Detail::LiteralPayload<S>);
}
template <Detail::TLiteralChars S>
  requires std::is_same_v<typename decltype(S)::CharType, char>
constexpr AnsiString operator""_as() noexcept {
  return AnsiString::FromLiteral(Detail::LiteralPayload<S>);
}
}  // namespace Literals

// ---- UTF-8 at the edges -------------------------------------------------------------------------

// UTF-8 to UTF-16; malformed sequences become U+FFFD and never fail.
UnicodeString UTF8ToUnicode(std::string_view s);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string UnicodeToUTF8(std::u16string_view s);
inline std::string ToUTF8(const UnicodeString& s) { return UnicodeToUTF8(s.view()); }
// Shorthand for literals and text that arrives as UTF-8.
inline UnicodeString U(std::string_view utf8) { return UTF8ToUnicode(utf8); }
// Names of the operating system (file names, paths, arguments): UTF-8 where the bytes are UTF-8, and
// each byte that is not kept as the lone surrogate U+DC80..U+DCFF, which OSNameFromUnicode turns back
// into the same byte. So a name that is not UTF-8 round-trips and never collides with a name holding
// U+FFFD; shown as text (UnicodeToUTF8, the report), such a byte reads as U+FFFD.
UnicodeString OSNameToUnicode(std::string_view s);
std::string OSNameFromUnicode(std::u16string_view s);
// An AnsiString whose payload holds UTF-8 (code page 65001).
AnsiString UTF8Encode(std::u16string_view s);
UnicodeString UTF8Decode(const AnsiString& s);

// ---- 8-bit code pages ---------------------------------------------------------------------------

// UTF-16 to 8-bit text in CodePage (0 = 1252). Characters that the page lacks are first looked up
// without best fit; if any had to be replaced, Lossy is set and the text is converted again with the
// best-fit rule (accents dropped, look-alike punctuation, otherwise "?").
AnsiString UnicodeToAnsi(std::u16string_view s, uint16_t codePage = CP_ACP_1252, bool* lossy = nullptr);
// 8-bit text in its own code page to UTF-16. Bytes undefined in the page map as the runtime maps them
// (1252's five holes pass through as the same code point).
UnicodeString AnsiToUnicode(const AnsiString& s);
UnicodeString AnsiToUnicode(std::string_view bytes, uint16_t codePage);
// Converts 8-bit text between pages via UTF-16.
AnsiString AnsiToCodePage(const AnsiString& s, uint16_t codePage, bool* lossy = nullptr);
// True when the machine can convert CodePage (1252, 1200, 1201, 20127, 28591, 65001, 65000 and the
// pages ICU knows as "windows-N" or "ibm-N").
bool IsCodePageSupported(uint16_t codePage);

// The 1252 mapping of one character: the byte, or -1 when 1252 has no such character.
int Cp1252FromChar(char16_t c) noexcept;
char16_t Cp1252ToChar(unsigned char b) noexcept;

// ---- case and comparison ------------------------------------------------------------------------

// ASCII folding: only A-Z and a-z change.
UnicodeString UpperCase(std::u16string_view s);
UnicodeString LowerCase(std::u16string_view s);
AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
char16_t AsciiUpper(char16_t c) noexcept;
char16_t AsciiLower(char16_t c) noexcept;

// Unicode simple case mapping (the "locale" versions).
UnicodeString AnsiUpperCase(std::u16string_view s);
UnicodeString AnsiLowerCase(std::u16string_view s);
char16_t CharUpper(char16_t c) noexcept;
char16_t CharLower(char16_t c) noexcept;
// Simple case folding of one code unit (surrogates pass unchanged).
char16_t FoldCase(char16_t c) noexcept;
// Simple case folding of a whole code point (as AnsiCompareText folds).
uint32_t FoldCaseCodePoint(uint32_t c) noexcept;

// Ordinal comparisons; the result's sign orders A against B.
int CompareStr(std::u16string_view a, std::u16string_view b) noexcept;
int CompareStr(std::string_view a, std::string_view b) noexcept;
// ASCII case-insensitive.
int CompareText(std::u16string_view a, std::u16string_view b) noexcept;
int CompareText(std::string_view a, std::string_view b) noexcept;
bool SameText(std::u16string_view a, std::u16string_view b) noexcept;
bool SameText(std::string_view a, std::string_view b) noexcept;
// Unicode simple case folding, then code point order.
int AnsiCompareText(std::u16string_view a, std::u16string_view b) noexcept;
int AnsiCompareStr(std::u16string_view a, std::u16string_view b) noexcept;
bool AnsiSameText(std::u16string_view a, std::u16string_view b) noexcept;
bool AnsiSameStr(std::u16string_view a, std::u16string_view b) noexcept;

// Hash of a string's code units (FNV-1a); the case-insensitive one folds ASCII first.
std::size_t HashOf(std::u16string_view s) noexcept;
std::size_t HashOfText(std::u16string_view s) noexcept;

// Trimming (characters <= " ").
UnicodeString Trim(const UnicodeString& s);
UnicodeString TrimLeft(const UnicodeString& s);
UnicodeString TrimRight(const UnicodeString& s);

// Lets tests and diagnostics print strings.
std::ostream& operator<<(std::ostream& os, const UnicodeString& s);
std::ostream& operator<<(std::ostream& os, const AnsiString& s);

}  // namespace Vesk

template <>
struct std::hash<Vesk::UnicodeString> {
  std::size_t operator()(const Vesk::UnicodeString& s) const noexcept { return Vesk::HashOf(s.view()); }
};
template <>
struct std::hash<Vesk::AnsiString> {
  std::size_t operator()(const Vesk::AnsiString& s) const noexcept { return std::hash<std::string_view>{}(s.view()); }
};
