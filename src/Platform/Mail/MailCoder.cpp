/*
 * Converts mail text between its wire forms and program values: it maps charset names to encodings
 * through a name table, ICU's Windows aliases and ICU converters, reads and writes RFC 2047
 * encoded words, and parses and composes header values with parameters, including RFC 2231
 * sections and percent escapes. It also encodes and decodes quoted-printable and uuencoded bodies
 * and converts mail date strings to and from TDateTime. The readers are lenient: input they cannot
 * read stays as literal text or falls back to a default. The writers keep output lines within
 * fixed limits and avoid starting a line with "--". The functions keep no state; only the date
 * conversions depend on the system's time zone.
 */
#include "Platform/Mail/MailCoder.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <strings.h>

#include "Platform/Core/DateTime.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailConsts.h"

namespace Vesk::Mail {

namespace {

// Only ASCII A to Z are lowered; every other unit, non-ASCII letters included, passes through, so
// comparisons built on it ignore ASCII case only.
constexpr char16_t Lower(char16_t C) noexcept { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; }
constexpr bool IsBlank(char16_t C) noexcept { return C == u' ' || C == u'\t'; }
// Indexed by a nibble; quoted-printable and RFC 2231 percent escapes are both written from it, so
// every escape comes out in upper-case hex.
constexpr char cHex[] = "0123456789ABCDEF";
// A word of plain header text this long still fits a line of its own under the limit of 998 octets,
// after any header name the writer puts before it; a longer one goes out as encoded words.
constexpr std::size_t cMaxPlainWord = 900;
// The longest value of one parameter section: with its name and a blank it keeps a line within 78.
constexpr std::size_t cParamSection = 60;

// Appends the decimal digits of N one unit each, for RFC 2231 section numbers: 12 appends "12".
void AppendNumber(std::u16string& R, std::size_t N) {
  for (char C : std::to_string(N)) R += static_cast<char16_t>(C);
}

// Either case of hex digit; -1 for anything else, which the decoders take as "no escape here" and
// then keep the text literal.
int HexValue(uint8_t C) noexcept {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Narrows UTF-16 to single bytes for ICU names, base64 and Q payloads and date text; each unit at
// or above 0x80 becomes '?', so the result never holds a non-ASCII byte.
std::string AsciiBytes(std::u16string_view S) {
  std::string R;
  R.reserve(S.size());
  for (char16_t C : S) R.push_back(C < 0x80 ? static_cast<char>(C) : '?');
  return R;
}

// MIME charset names and the code pages that carry them.
struct TCharsetPage {
  const char16_t* Name;
  int32_t CodePage;
};
// Searched without regard to case after the name is trimmed; a name missing from this table is
// next looked up among ICU's Windows aliases. Several names share one code page.
constexpr TCharsetPage cCharsets[] = {
    {u"us-ascii", 20127},    {u"ascii", 20127},        {u"utf-8", 65001},        {u"utf8", 65001},
    {u"utf-7", 65000},       {u"utf-16", 1200},        {u"utf-16le", 1200},      {u"utf-16be", 1201},
    {u"iso-8859-1", 28591},  {u"latin1", 28591},       {u"iso-8859-2", 28592},   {u"iso-8859-3", 28593},
    {u"iso-8859-4", 28594},  {u"iso-8859-5", 28595},   {u"iso-8859-6", 28596},   {u"iso-8859-7", 28597},
    {u"iso-8859-8", 28598},  {u"iso-8859-9", 28599},   {u"iso-8859-13", 28603},  {u"iso-8859-15", 28605},
    {u"windows-1250", 1250}, {u"windows-1251", 1251},  {u"windows-1252", 1252},  {u"windows-1253", 1253},
    {u"windows-1254", 1254}, {u"windows-1255", 1255},  {u"windows-1256", 1256},  {u"windows-1257", 1257},
    {u"windows-1258", 1258}, {u"koi8-r", 20866},       {u"koi8-u", 21866},       {u"shift_jis", 932},
    {u"gb2312", 936},        {u"gbk", 936},            {u"big5", 950},           {u"euc-kr", 949},
};

// Turns a failure to build the encoding into null, so the caller can go on to its next choice
// instead of raising.
std::unique_ptr<TEncoding> TryEncoding(int32_t CodePage) {
  try {
    return TEncoding::GetEncoding(CodePage);
  } catch (const Exception&) {
    return nullptr;
  }
}

// The Windows code page that ICU's alias table gives a charset name; 0 when none.
int32_t IcuCodePage(std::u16string_view Charset) {
  const std::string Name = AsciiBytes(Charset);
  UErrorCode Err = U_ZERO_ERROR;
  // Asks ICU for the name's alias under the WINDOWS standard; only an answer of the form windows-N
  // yields N, so a converter that has no Windows alias gives 0.
  const char* Windows = ucnv_getStandardName(Name.c_str(), "WINDOWS", &Err);
  if (U_FAILURE(Err) || !Windows) return 0;
  int32_t Page = 0;
  if (std::sscanf(Windows, "windows-%d", &Page) == 1) return Page;
  return 0;
}

// Appends to Out: a '%' followed by two ASCII hex digits becomes one byte ("%C3" gives 0xC3). A
// '%' without them, like every other unit below 0x100, is kept as its own byte, and a wider unit
// becomes '?'.
void PercentDecode(std::u16string_view S, TBytes& Out) {
  for (std::size_t I = 0; I < S.size(); ++I) {
    if (S[I] == u'%' && I + 2 < S.size() + 0 && S[I + 1] < 0x80 && S[I + 2] < 0x80) {
      const int H = HexValue(static_cast<uint8_t>(S[I + 1])), L = HexValue(static_cast<uint8_t>(S[I + 2]));
      if (H >= 0 && L >= 0) {
        Out.push_back(static_cast<uint8_t>(H * 16 + L));
        I += 2;
        continue;
      }
    }
    Out.push_back(S[I] < 0x100 ? static_cast<uint8_t>(S[I]) : '?');
  }
}

// The MIME tspecials plus space, tab and every control. A parameter name holding one is dropped on
// parse, and a value holding one is quoted or percent-escaped on compose.
bool IsTSpecial(char16_t C) noexcept {
  switch (C) {
    case u'(': case u')': case u'<': case u'>': case u'@': case u',': case u';': case u':': case u'\\':
    case u'"': case u'/': case u'[': case u']': case u'?': case u'=': case u' ': case u'\t':
      return true;
    default:
      return C < 0x20 || C == 0x7F;
  }
}

}  // namespace

// Raises EIdException with the SNilArgument message filled in with the member and argument names.
void RaiseNilArgument(const char16_t* Member, const char16_t* Argument) {
  throw EIdException(MailConsts::SNilArgument, {Member, Argument});
}

bool IsAsciiText(std::u16string_view S) noexcept {
  return std::all_of(S.begin(), S.end(), [](char16_t C) { return C < 0x80; });
}

// Tab counts as printable, but CR, LF and the other controls do not, so text that passes can stand
// inside a header line without breaking it.
bool IsPrintableAscii(std::u16string_view S) noexcept {
  return std::all_of(S.begin(), S.end(), [](char16_t C) { return C == u'\t' || (C >= 0x20 && C < 0x7F); });
}

// Non-empty and only visible ASCII without ':'. UUEncodeBegin uses it to decide whether a name can
// follow "begin 644" as a single word.
bool IsFieldName(std::u16string_view S) noexcept {
  return !S.empty() &&
         std::all_of(S.begin(), S.end(), [](char16_t C) { return C > 0x20 && C < 0x7F && C != u':'; });
}

// Makes text readable on one line: CR and LF become the escapes \r and \n, other C0 controls, DEL
// and C1 controls become \xNN (0x07 gives \x07), and everything else stays.
UnicodeString ShownText(std::u16string_view S) {
  std::u16string R;
  for (const char16_t C : S) {
    if (C == u'\r') R += u"\\r";
    else if (C == u'\n') R += u"\\n";
    else if (C < 0x20 || C == 0x7F || (C >= 0x80 && C <= 0x9F)) {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02X", unsigned(C));
      for (const char* H = Hex; *H; ++H) R += static_cast<char16_t>(*H);
    } else R += C;
  }
  return UnicodeString(R);
}

bool StartsText(std::u16string_view Prefix, std::u16string_view S) noexcept {
  return S.size() >= Prefix.size() && SameText(Prefix, S.substr(0, Prefix.size()));
}

// Trims every unit at or below space from both ends, so CR, LF and the other controls go as well
// as blanks.
UnicodeString TrimBlanks(std::u16string_view S) {
  std::size_t B = 0, E = S.size();
  while (B < E && S[B] <= u' ') ++B;
  while (E > B && S[E - 1] <= u' ') --E;
  return UnicodeString(S.substr(B, E - B));
}

UnicodeString LowerAscii(std::u16string_view S) {
  std::u16string R(S);
  for (char16_t& C : R) C = Lower(C);
  return UnicodeString(R);
}

// Each run of CR and LF becomes one space, so "a\r\n\r\nb" gives "a b"; text without either is
// returned as it is, with no loop over it.
UnicodeString SingleLine(std::u16string_view S) {
  if (S.find_first_of(u"\r\n") == std::u16string_view::npos) return UnicodeString(S);
  std::u16string R;
  R.reserve(S.size());
  for (std::size_t I = 0; I < S.size(); ++I) {
    if (S[I] == u'\r' || S[I] == u'\n') {
      while (I + 1 < S.size() && (S[I + 1] == u'\r' || S[I + 1] == u'\n')) ++I;
      R.push_back(u' ');
    } else {
      R.push_back(S[I]);
    }
  }
  return UnicodeString(R);
}

// Widens each byte to the unit of the same value. EncodeHeaderText relies on it because its output
// is pure ASCII.
UnicodeString BytesToLatin1(std::string_view S) {
  std::u16string R(S.size(), u'\0');
  for (std::size_t I = 0; I < S.size(); ++I) R[I] = static_cast<unsigned char>(S[I]);
  return UnicodeString(R);
}

namespace {

// The encoding of a charset name that the table or ICU's Windows aliases give; null when neither does.
std::unique_ptr<TEncoding> KnownCharsetEncoding(std::u16string_view Charset) {
  // The trimmed name is matched against the table first. ICU is asked only when the table has no
  // match, and an empty name goes to neither.
  const UnicodeString Name = TrimBlanks(Charset);
  int32_t Page = 0;
  for (const TCharsetPage& C : cCharsets)
    if (SameText(Name.view(), C.Name)) Page = C.CodePage;
  if (Page == 0 && !Name.IsEmpty()) Page = IcuCodePage(Name.view());
  return Page != 0 ? TryEncoding(Page) : nullptr;
}

// A charset name as RFC 2978 names them (letters, digits and "-_.:+"), the only kind handed to ICU: the
// name comes from the text, and ICU reads options (",locale=") and file names from a converter name.
bool IsCharsetName(std::u16string_view Name) noexcept {
  // The character set and the 64-unit cap let through nothing but a plain converter name, so no
  // ICU option or file name can reach ucnv_open.
  return !Name.empty() && Name.size() <= 64 && std::all_of(Name.begin(), Name.end(), [](char16_t C) {
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'-' ||
           C == u'_' || C == u'.' || C == u':' || C == u'+';
  });
}

// Lets unique_ptr close the ICU converter on every return path of DecodeCharset.
struct TConverterCloser {
  void operator()(UConverter* C) const noexcept { ucnv_close(C); }
};

}  // namespace

// Never null: a charset that neither the table nor ICU's Windows aliases know gets the fixed
// code-page encoding below. DecodeCharset is the variant that reports failure instead.
std::unique_ptr<TEncoding> CharsetEncoding(std::u16string_view Charset) {
  if (auto E = KnownCharsetEncoding(Charset)) return E;
  return TEncoding::GetEncoding(28591);
}

bool DecodeCharset(std::u16string_view Charset, std::span<const uint8_t> Bytes, UnicodeString& Text) {
  // Table and Windows-alias encodings come first. Only when both fail does the name, once it
  // passes IsCharsetName, go to an ICU converter of its own.
  if (const auto E = KnownCharsetEncoding(Charset)) {
    Text = E->GetString(Bytes);
    return true;
  }
  const UnicodeString Name = TrimBlanks(Charset);
  // ICU counts in 32 bits; a header word is never near that.
  if (!IsCharsetName(Name.view()) || Bytes.size() > (std::size_t(1) << 28)) return false;
  UErrorCode Err = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, TConverterCloser> Converter(
      ucnv_open(AsciiBytes(Name.view()).c_str(), &Err));
  if (U_FAILURE(Err) || !Converter) return false;
  // Mostly one UTF-16 unit a byte or less; where a converter needs more, it says how many.
  std::u16string Out(Bytes.size() + 8, u'\0');
  const auto Convert = [&] {
    Err = U_ZERO_ERROR;
    return ucnv_toUChars(Converter.get(), reinterpret_cast<UChar*>(Out.data()),
                         static_cast<int32_t>(Out.size()), reinterpret_cast<const char*>(Bytes.data()),
                         static_cast<int32_t>(Bytes.size()), &Err);
  };
  int32_t N = Convert();
  if (Err == U_BUFFER_OVERFLOW_ERROR) {
    Out.resize(static_cast<std::size_t>(N) + 1);
    N = Convert();
  }
  // Any other ICU failure, or a second overflow, returns false and leaves Text untouched.
  if (U_FAILURE(Err)) return false;
  Out.resize(static_cast<std::size_t>(N));
  Text = UnicodeString(Out);
  return true;
}

// us-ascii when every unit is below 0x80, else utf-8.
UnicodeString DefaultCharset(std::u16string_view Text) { return IsAsciiText(Text) ? u"us-ascii" : u"utf-8"; }

namespace {

// A word and the blanks before it share a line when the header is folded: a run of both longer than
// cMaxPlainWord would not fit one, and a fold inside the blanks would leave a line of blanks only.
bool HasLongWord(std::u16string_view Text) noexcept {
  // Run counts a word together with the blanks before it: it restarts at the first blank of a run
  // and keeps counting through the blanks and the word after them. Three blanks followed by 898
  // letters give 901, which exceeds cMaxPlainWord and returns true.
  std::size_t Run = 0;
  bool Blank = false;
  for (char16_t C : Text) {
    if (IsBlank(C) && !Blank) Run = 0;
    Blank = IsBlank(C);
    if (++Run > cMaxPlainWord) return true;
  }
  return false;
}

}  // namespace

// Each "=?" is tested in turn. The next '?' must be followed by b or q in either case and another
// '?', and a "?=" must come later, so "=?x?Q?y?=" qualifies. When a candidate has no such '?' or
// sits too near the end, no later candidate can qualify, so the search returns false.
bool LooksEncoded(std::u16string_view Text) noexcept {
  // "=?" charset "?" B or Q "?" ... "?=": what readers take for an encoded word, also inside a word.
  for (std::size_t I = Text.find(u"=?"); I != std::u16string_view::npos; I = Text.find(u"=?", I + 2)) {
    const std::size_t Q1 = Text.find(u'?', I + 2);
    if (Q1 == std::u16string_view::npos || Q1 + 2 >= Text.size()) return false;
    const char16_t Kind = Lower(Text[Q1 + 1]);
    if ((Kind == u'b' || Kind == u'q') && Text[Q1 + 2] == u'?' &&
        Text.find(u"?=", Q1 + 3) != std::u16string_view::npos)
      return true;
  }
  return false;
}

// Printable ASCII in which no word, together with its leading blanks, runs past cMaxPlainWord.
bool FitsHeaderLine(std::u16string_view Text) noexcept {
  return IsPrintableAscii(Text) && !HasLongWord(Text);
}

// Plain text must also not look like encoded words; text that does is itself encoded, so that it
// reads back as it was written.
bool IsPlainHeaderText(std::u16string_view Text) noexcept {
  return FitsHeaderLine(Text) && !LooksEncoded(Text);
}

UnicodeString EncodeHeaderText(std::u16string_view Text, std::size_t Lead) {
  if (IsPlainHeaderText(Text)) return UnicodeString(Text);
  const TBytes Bytes = TEncoding::UTF8()->GetBytes(Text);
  // At most 45 bytes a word (60 base64 characters, 72 with the framing), cut between characters; the
  // first word fits the line after Lead (RFC 2047: a line that holds an encoded word is at most 76
  // characters), but holds at least one whole character.
  constexpr std::size_t cWordBytes = 45, cFraming = 12, cLine = 76;
  // Room is what the first word's base64 may take after Lead and the 12 characters of framing.
  // Lead 9 gives 76-9-12 = 55, and 55/4*3 = 39 bytes for the first word. Later words take 45 bytes
  // each, which is 60 base64 characters and 72 with the framing. A Lead of 64 or more leaves no
  // room.
  const std::size_t Room = Lead + cFraming < cLine ? cLine - Lead - cFraming : 0;
  std::size_t WordBytes = std::min<std::size_t>(Room / 4 * 3, cWordBytes);
  std::string Out;
  std::size_t I = 0;
  while (I < Bytes.size()) {
    std::size_t End = std::min(Bytes.size(), I + WordBytes);
    WordBytes = cWordBytes;
    while (End < Bytes.size() && End > I && (Bytes[End] & 0xC0) == 0x80) --End;
    if (End == I) {
      // Not even one character fits: the word takes one.
      End = I + 1;
      while (End < Bytes.size() && (Bytes[End] & 0xC0) == 0x80) ++End;
    }
    // Words are joined by one space, which decoders drop between adjacent encoded words.
    if (!Out.empty()) Out.push_back(' ');
    Out += "=?UTF-8?B?";
    Base64Encode(std::span<const uint8_t>(Bytes.data() + I, End - I), Out);
    Out += "?=";
    I = End;
  }
  return BytesToLatin1(Out);
}

UnicodeString DecodeHeaderText(std::u16string_view Text) {
  std::u16string R;
  R.reserve(Text.size());
  std::size_t I = 0;
  std::size_t PendingBlanks = std::u16string::npos;  // where blanks after an encoded word start in R
  while (I < Text.size()) {
    if (Text[I] == u'=' && I + 1 < Text.size() && Text[I + 1] == u'?') {
      // =?charset?enc?text?=
      const std::size_t Q1 = Text.find(u'?', I + 2);
      const std::size_t Q2 = Q1 == std::u16string_view::npos ? Q1 : Text.find(u'?', Q1 + 1);
      const std::size_t End = Q2 == std::u16string_view::npos ? Q2 : Text.find(u"?=", Q2 + 1);
      // Only a one-letter encoding between the second and third '?' qualifies, and the word runs
      // to the first "?=" after it; anything else leaves the "=?" as ordinary text.
      if (End != std::u16string_view::npos && Q2 == Q1 + 2) {
        std::u16string_view Charset = Text.substr(I + 2, Q1 - I - 2);
        if (const std::size_t Star = Charset.find(u'*'); Star != std::u16string_view::npos)
          Charset = Charset.substr(0, Star);  // RFC 2231 language
        const char16_t Kind = Lower(Text[Q1 + 1]);
        const std::u16string_view Payload = Text.substr(Q2 + 1, End - Q2 - 1);
        // A payload that holds a blank is not taken as an encoded word. In a Q payload '_' turns
        // into a space before quoted-printable decoding, so "a_b=3D" gives "a b=".
        if ((Kind == u'b' || Kind == u'q') && Payload.find_first_of(u" \t") == std::u16string_view::npos) {
          const std::string Raw = AsciiBytes(Payload);
          TBytes Bytes;
          if (Kind == u'b') {
            Base64Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Raw.data()), Raw.size()), Bytes);
          } else {
            std::string Q = Raw;
            std::replace(Q.begin(), Q.end(), '_', ' ');
            DecodeQuotedPrintable(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Q.data()), Q.size()),
                                  Bytes);
          }
          UnicodeString Decoded;
          if (DecodeCharset(Charset, Bytes, Decoded)) {
            // Blanks seen since the previous decoded word are dropped, so "=?utf-8?q?a?=
            // =?utf-8?q?b?=" gives "ab". Blanks before the first word or after plain text are
            // kept.
            if (PendingBlanks != std::u16string::npos) R.resize(PendingBlanks);
            R.append(Decoded.view());
            I = End + 2;
            PendingBlanks = R.size();
            continue;
          }
          // A charset that nothing here converts: the word stays as it is, as text, so that a save
          // can write it as it came.
          PendingBlanks = std::u16string::npos;
          R.append(Text.substr(I, End + 2 - I));
          I = End + 2;
          continue;
        }
      }
    }
    // Any non-blank unit ends the run of blanks that could be dropped, so only blanks lying
    // directly between two decoded words go.
    if (!IsBlank(Text[I])) PendingBlanks = std::u16string::npos;
    R.push_back(Text[I]);
    ++I;
  }
  return UnicodeString(R);
}

// ---- parameters ----

UnicodeString THeaderValue::Param(std::u16string_view Name) const {
  // The first name that matches without regard to ASCII case wins; a missing name gives an empty
  // string.
  for (const auto& P : Params)
    if (SameText(P.first.view(), Name)) return P.second;
  return {};
}

// An empty Value removes the parameter, or adds nothing when it is absent. A new name is stored
// lower-cased; an existing one keeps its stored spelling and only its value changes.
void THeaderValue::SetParam(const UnicodeString& Name, const UnicodeString& Value) {
  for (auto It = Params.begin(); It != Params.end(); ++It)
    if (SameText(It->first.view(), Name.view())) {
      if (Value.IsEmpty()) Params.erase(It);
      else It->second = Value;
      return;
    }
  if (!Value.IsEmpty()) Params.emplace_back(LowerAscii(Name.view()), Value);
}

THeaderValue ParseHeaderValue(std::u16string_view Value) {
  // Segments between ";" outside quoted strings.
  std::vector<std::u16string> Segments(1);
  bool Quoted = false;
  for (std::size_t I = 0; I < Value.size(); ++I) {
    const char16_t C = Value[I];
    if (Quoted && C == u'\\' && I + 1 < Value.size()) {
      Segments.back() += C;
      Segments.back() += Value[++I];
      continue;
    }
    if (C == u'"') Quoted = !Quoted;
    if (C == u';' && !Quoted) Segments.emplace_back();
    else Segments.back() += C;
  }
  THeaderValue R;
  // The main value is everything before the first unquoted ';', trimmed and not decoded.
  R.Main = TrimBlanks(Segments[0]);
  // RFC 2231: name*N[*]=value sections, gathered by name before they are joined.
  struct TSection {
    UnicodeString Name;
    int32_t Number;
    bool Encoded;
    UnicodeString Text;
  };
  std::vector<TSection> Sections;
  for (std::size_t S = 1; S < Segments.size(); ++S) {
    const std::u16string_view Seg = Segments[S];
    const std::size_t Eq = Seg.find(u'=');
    if (Eq == std::u16string_view::npos) continue;
    UnicodeString Name = LowerAscii(TrimBlanks(Seg.substr(0, Eq)).view());
    // A name that is no token (RFC 2045 5.1: a blank, a control, a special, a non-ASCII character in it)
    // names no parameter; written again it would break the header line.
    const std::u16string_view Token = Name.view();
    if (Token.empty() || std::any_of(Token.begin(), Token.end(),
                                     [](char16_t C) { return C < 0x21 || C > 0x7E || IsTSpecial(C); }))
      continue;
    // A quoted value loses its quotes and the backslashes of its quoted pairs and ends at the
    // closing quote; an unquoted value is kept as trimmed.
    UnicodeString Raw = TrimBlanks(Seg.substr(Eq + 1));
    std::u16string Text;
    if (Raw.Length() >= 1 && Raw[0] == u'"') {
      for (std::size_t I = 1; I < Raw.size(); ++I) {
        if (Raw[I] == u'\\' && I + 1 < Raw.size()) Text += Raw[++I];
        else if (Raw[I] == u'"') break;
        else Text += Raw[I];
      }
    } else {
      Text = Raw.view();
    }
    std::u16string N(Token);
    bool Encoded = false;
    int32_t Number = -1;
    // A trailing '*' marks the section as percent-encoded; after that, "*N" gives its number, so
    // "title*1*" reads as name title, number 1, encoded. Six or more digits, or none, leave the
    // '*' in the name, and the section then counts as a separate parameter.
    if (!N.empty() && N.back() == u'*') {
      Encoded = true;
      N.pop_back();
    }
    if (const std::size_t Star = N.find(u'*'); Star != std::u16string::npos) {
      int32_t K = 0;
      bool Digits = Star + 1 < N.size();
      for (std::size_t I = Star + 1; I < N.size(); ++I) {
        if (N[I] < u'0' || N[I] > u'9' || K > 9999) Digits = false;
        else K = K * 10 + (N[I] - u'0');
      }
      if (Digits) {
        Number = K;
        N.resize(Star);
      }
    }
    Sections.push_back({UnicodeString(N), Number, Encoded, UnicodeString(Text)});
  }
  // The stable sort by number puts unnumbered sections (-1) first and keeps sections of equal
  // number in arrival order, so two plain "name=" entries of one name are joined end to end.
  std::stable_sort(Sections.begin(), Sections.end(),
                   [](const TSection& A, const TSection& B) { return A.Number < B.Number; });
  std::vector<UnicodeString> Done;
  // Each name is handled once, at its first section after the sort. All its sections are gathered
  // in number order, and the name's place in Params follows that first section.
  for (const TSection& First : Sections) {
    if (std::any_of(Done.begin(), Done.end(), [&](const UnicodeString& D) { return D == First.Name; })) continue;
    Done.push_back(First.Name);
    UnicodeString Charset;
    TBytes Bytes;
    std::u16string Plain;
    bool AnyEncoded = false;
    bool FirstSection = true;
    for (const TSection& S : Sections) {
      if (S.Name != First.Name) continue;
      std::u16string_view T = S.Text.view();
      if (S.Encoded) {
        if (FirstSection) {
          // charset'language'text
          const std::size_t A1 = T.find(u'\''), A2 = A1 == T.npos ? T.npos : T.find(u'\'', A1 + 1);
          // Without two apostrophes the whole text is data and the charset stays empty, which is
          // decoded as utf-8 below.
          if (A2 != T.npos) {
            Charset = UnicodeString(T.substr(0, A1));
            T = T.substr(A2 + 1);
          }
        }
        if (!AnyEncoded) {
          // Plain sections before the first encoded one count as bytes of the same text.
          const TBytes P = TEncoding::UTF8()->GetBytes(Plain);
          Bytes.insert(Bytes.end(), P.begin(), P.end());
          Plain.clear();
          AnyEncoded = true;
        }
        PercentDecode(T, Bytes);
      } else if (AnyEncoded) {
        const TBytes P = TEncoding::UTF8()->GetBytes(T);
        Bytes.insert(Bytes.end(), P.begin(), P.end());
      } else {
        Plain += T;
      }
      FirstSection = false;
    }
    UnicodeString Decoded;
    // When no converter knows the charset, the bytes fall back to CharsetEncoding's default
    // encoding, so the parameter is kept. Values made only of plain sections go through
    // DecodeHeaderText instead, so encoded words inside them are read.
    if (AnyEncoded && !DecodeCharset(Charset.IsEmpty() ? u"utf-8" : Charset.view(), Bytes, Decoded))
      Decoded = CharsetEncoding(u"")->GetString(Bytes);
    if (AnyEncoded) R.Params.emplace_back(First.Name, Decoded);
    else R.Params.emplace_back(First.Name, DecodeHeaderText(Plain));
  }
  return R;
}

namespace {

// "=value" or "=\"value\"", as the quote type asks.
void AppendParamValue(std::u16string& R, std::u16string_view T, uint8_t QuoteType) {
  R += u'=';
  // QuotePlain never quotes. Other types quote a value that is empty or holds a tspecial, blank or
  // control, and put a backslash before each '"' and '\', so a b"c becomes "a b\"c".
  const bool NeedsQuotes =
      QuoteType != QuotePlain &&
      (T.empty() || std::any_of(T.begin(), T.end(), [](char16_t C) { return IsTSpecial(C); }));
  if (!NeedsQuotes) {
    R += T;
    return;
  }
  R += u'"';
  for (char16_t C : T) {
    if (C == u'"' || C == u'\\') R += u'\\';
    R += C;
  }
  R += u'"';
}

}  // namespace

UnicodeString ComposeParams(const THeaderValue& Value, uint8_t QuoteType) {
  // MIME values longer than a section go out as RFC 2231 continuations ("name*0=...; name*1=..."), so
  // that the header folds between them and no line runs past the limit however long the value.
  const bool Sections = QuoteType == QuoteMIME;
  std::u16string R;
  for (const auto& [Name, Text] : Value.Params) {
    if (!R.empty()) R += u"; ";
    // Values that are not printable ASCII (line breaks too) go out RFC 2231-encoded, so that no control
    // reaches the header line and they read back as they are; so do values that readers would decode
    // as encoded words.
    if (!IsPrintableAscii(Text.view()) || LooksEncoded(Text.view())) {
      std::u16string E;
      for (uint8_t B : TEncoding::UTF8()->GetBytes(Text.view())) {
        // Only ASCII that is not a tspecial, '*', apostrophe or '%' is kept as it is. Every other
        // byte, each UTF-8 byte of a non-ASCII character included, becomes %XX, so é gives %C3%A9.
        if (B < 0x80 && !IsTSpecial(B) && B != '*' && B != '\'' && B != '%') {
          E += static_cast<char16_t>(B);
        } else {
          E += u'%';
          E += static_cast<char16_t>(cHex[B >> 4]);
          E += static_cast<char16_t>(cHex[B & 15]);
        }
      }
      // One section when sections are off or the escaped text fits in 60 units: name*=utf-8''text.
      if (!Sections || E.size() <= cParamSection) {
        R += Name.view();
        R += u"*=utf-8''";
        R += E;
        continue;
      }
      std::size_t At = 0;
      for (int32_t K = 0; At < E.size(); ++K) {
        std::size_t End = std::min(E.size(), At + cParamSection);
        // Never between the three characters of an escape.
        if (End < E.size() && End >= At + 1 && E[End - 1] == u'%') End -= 1;
        else if (End < E.size() && End >= At + 2 && E[End - 2] == u'%') End -= 2;
        // With At 0 and a '%' at index 58, the first section ends at 58 and the escape starts the
        // next one. Only section 0 carries the utf-8'' prefix; the others are written as name*K*=.
        if (K > 0) R += u"; ";
        R += Name.view();
        R += u'*';
        AppendNumber(R, K);
        R += K == 0 ? u"*=utf-8''" : u"*=";
        R += std::u16string_view(E).substr(At, End - At);
        At = End;
      }
      continue;
    }
    const UnicodeString Line = SingleLine(Text.view());
    const std::u16string_view T = Line.view();
    if (!Sections || T.size() <= cParamSection) {
      R += Name.view();
      AppendParamValue(R, T, QuoteType);
      continue;
    }
    // Long plain values are cut every 60 units into name*K sections, each quoted on its own when
    // needed, so 130 units give sections of 60, 60 and 10.
    for (std::size_t At = 0, K = 0; At < T.size(); At += cParamSection, ++K) {
      if (K > 0) R += u"; ";
      R += Name.view();
      R += u'*';
      AppendNumber(R, K);
      AppendParamValue(R, T.substr(At, cParamSection), QuoteType);
    }
  }
  return UnicodeString(R);
}

UnicodeString ComposeHeaderValue(const THeaderValue& Value, uint8_t QuoteType) {
  // A main value that could not stand in the line as it is goes out as encoded words.
  const UnicodeString Main =
      IsPrintableAscii(Value.Main.view()) ? Value.Main : EncodeHeaderText(Value.Main.view());
  if (Value.Params.empty()) return Main;
  return Main + u"; " + ComposeParams(Value, QuoteType);
}

// Not empty and free of controls; non-ASCII passes here, while IsWritableBoundary also requires
// ASCII for a boundary that is written out.
bool IsUsableBoundary(std::u16string_view Boundary) noexcept {
  return !Boundary.empty() &&
         std::none_of(Boundary.begin(), Boundary.end(), [](char16_t C) { return C < 0x20 || C == 0x7F; });
}

bool IsWritableBoundary(std::u16string_view Boundary) noexcept {
  return IsUsableBoundary(Boundary) && IsAsciiText(Boundary);
}

namespace {

// Fields of the message as a whole, matched without regard to ASCII case by IsMessageField.
constexpr const char16_t* cMessageFields[] = {u"From",
                                              u"Sender",
                                              u"Reply-To",
                                              u"To",
                                              u"Cc",
                                              u"Bcc",
                                              u"Subject",
                                              u"Date",
                                              u"Message-Id",
                                              u"In-Reply-To",
                                              u"References",
                                              u"Organization",
                                              u"Newsgroups",
                                              u"Disposition-Notification-To",
                                              u"X-Priority",
                                              u"Importance",
                                              u"MIME-Version",
                                              u"Content-Type",
                                              u"Content-Transfer-Encoding",
                                              u"Content-Disposition"};
// Fields that describe a single MIME part, for IsPartField.
constexpr const char16_t* cPartFields[] = {u"Content-Type",     u"Content-Transfer-Encoding",
                                           u"Content-ID",       u"Content-Description",
                                           u"Content-Location", u"Content-Disposition"};

template <std::size_t N>
bool IsOneOf(std::u16string_view Name, const char16_t* const (&Fields)[N]) noexcept {
  return std::any_of(std::begin(Fields), std::end(Fields),
                     [&](const char16_t* F) { return SameText(Name, F); });
}

}  // namespace

bool IsMessageField(std::u16string_view Name) noexcept { return IsOneOf(Name, cMessageFields); }

bool IsPartField(std::u16string_view Name) noexcept { return IsOneOf(Name, cPartFields); }

// Checks the prefix of the trimmed type without regard to case, so " Message/rfc822" qualifies.
bool IsMessageType(std::u16string_view Type) noexcept {
  return StartsText(u"message/", TrimBlanks(Type).view());
}

// The disposition's filename parameter wins over the type's name parameter. Only the text after
// the last '/' or '\' is kept, so a path such as C:\tmp\a.txt yields a.txt.
UnicodeString PartFileName(const TIdHeaderList& Headers) {
  UnicodeString Name = ParseHeaderValue(Headers.Values(u"Content-Disposition").view()).Param(u"filename");
  if (Name.IsEmpty()) Name = ParseHeaderValue(Headers.Values(u"Content-Type").view()).Param(u"name");
  const std::size_t P = Name.view().find_last_of(u"/\\");
  return P == std::u16string_view::npos ? Name : Name.SubStr(P + 1);
}

// Trims, then removes one enclosing pair of angle brackets only when both are present: "<id@host>"
// gives "id@host", while "<id" stays as it is.
UnicodeString StripAngles(const UnicodeString& Id) {
  UnicodeString T = TrimBlanks(Id.view());
  if (T.Length() >= 2 && T[0] == u'<' && T[T.size() - 1] == u'>') T = T.SubStr(1, T.size() - 2);
  return T;
}

// ---- quoted-printable ----

void EncodeQuotedPrintable(std::span<const uint8_t> Bytes, std::string& Out) {
  // An output line holds at most 75 characters before a soft-break "=", 76 with it. LineStart
  // marks where the current output line began, so when Out is not empty the count starts at its
  // end.
  constexpr std::size_t cMaxLine = 76;
  std::size_t LineStart = Out.size();
  const std::size_t N = Bytes.size();
  for (std::size_t I = 0; I < N; ++I) {
    const uint8_t B = Bytes[I];
    // Only a CR LF pair counts as a line break. A lone CR or LF is not literal and goes out as =0D
    // or =0A.
    if (B == '\r' && I + 1 < N && Bytes[I + 1] == '\n') {
      // A blank at the end of a line would be lost in transport: encode it.
      if (Out.size() > LineStart && (Out.back() == ' ' || Out.back() == '\t')) {
        const uint8_t Last = static_cast<uint8_t>(Out.back());
        Out.pop_back();
        Out += '=';
        Out += cHex[Last >> 4];
        Out += cHex[Last & 15];
      }
      Out += "\r\n";
      LineStart = Out.size();
      ++I;
      continue;
    }
    // Literal means visible ASCII other than '=', plus space and tab; anything else takes three
    // characters, '=' and two hex digits.
    bool Literal = (B >= 33 && B <= 126 && B != '=') || B == ' ' || B == '\t';
    const std::size_t Width = Literal ? 1 : 3;
    // Room for a soft break "=" at the end of the line.
    if (Out.size() - LineStart + Width > cMaxLine - 1) {
      Out += "=\r\n";
      LineStart = Out.size();
    }
    // No encoded line starts with "--", which could read as a boundary delimiter of an enclosing part.
    if (B == '-' && Out.size() == LineStart && I + 1 < N && Bytes[I + 1] == '-') Literal = false;
    if (Literal) {
      Out += static_cast<char>(B);
    } else {
      Out += '=';
      Out += cHex[B >> 4];
      Out += cHex[B & 15];
    }
  }
  // A blank at the very end gets a soft break after it, so it is never the last character of a
  // line.
  if (Out.size() > LineStart && (Out.back() == ' ' || Out.back() == '\t')) Out += "=\r\n";
}

// Lenient: an '=' that starts no valid escape or soft break is kept as a literal '=', and all
// other bytes, line breaks included, pass through unchanged.
void DecodeQuotedPrintable(std::span<const uint8_t> Text, TBytes& Out) {
  const std::size_t N = Text.size();
  Out.reserve(Out.size() + N);
  for (std::size_t I = 0; I < N; ++I) {
    const uint8_t B = Text[I];
    if (B != '=') {
      Out.push_back(B);
      continue;
    }
    // Soft break: "=" then blanks up to the line end.
    std::size_t J = I + 1;
    while (J < N && (Text[J] == ' ' || Text[J] == '\t')) ++J;
    // An '=' followed only by blanks up to the end of the input is a soft break and yields
    // nothing.
    if (J == N) {
      I = J - 1;
      continue;
    }
    if (Text[J] == '\r' || Text[J] == '\n') {
      if (Text[J] == '\r' && J + 1 < N && Text[J + 1] == '\n') ++J;
      I = J;
      continue;
    }
    // "=3D" gives '='; hex digits of either case are accepted.
    if (I + 2 < N) {
      const int H = HexValue(Text[I + 1]), L = HexValue(Text[I + 2]);
      if (H >= 0 && L >= 0) {
        Out.push_back(static_cast<uint8_t>(H * 16 + L));
        I += 2;
        continue;
      }
    }
    Out.push_back(B);
  }
}

// ---- uuencode ----

namespace {

// Value 0 is written as '`' rather than a space, so no line ends in blanks that transport could
// strip; UUValue's mask of 63 maps '`' back to 0.
char UUChar(unsigned V) noexcept { return V == 0 ? '`' : static_cast<char>(' ' + V); }
unsigned UUValue(uint8_t C) noexcept { return (C - ' ') & 63u; }

// Writes a length character, then four characters for each three bytes, padding the last group
// with zero bytes, so 5 bytes give the length character and 8 data characters.
void UULine(std::span<const uint8_t> B, std::string& Out) {
  Out += UUChar(static_cast<unsigned>(B.size()));
  for (std::size_t I = 0; I < B.size(); I += 3) {
    const unsigned B0 = B[I], B1 = I + 1 < B.size() ? B[I + 1] : 0, B2 = I + 2 < B.size() ? B[I + 2] : 0;
    Out += UUChar(B0 >> 2);
    Out += UUChar(((B0 & 3) << 4) | (B1 >> 4));
    Out += UUChar(((B1 & 15) << 2) | (B2 >> 6));
    Out += UUChar(B2 & 63);
  }
  Out += "\r\n";
}

}  // namespace

// The trimmed name is compared without regard to case against four spellings.
bool IsUUEncodeCte(std::u16string_view Cte) noexcept {
  const UnicodeString T = TrimBlanks(Cte);
  for (const char16_t* Name : {u"x-uuencode", u"uuencode", u"x-uue", u"uue"})
    if (SameText(T.view(), Name)) return true;
  return false;
}

void UUEncodeBegin(std::u16string_view Name, std::string& Out) {
  // The name as a reader takes it: one word of printable ASCII.
  const bool Plain = !Name.empty() && IsFieldName(Name);
  Out += "begin 644 ";
  Out += Plain ? ToUTF8(UnicodeString(Name)) : std::string("data");
  Out += "\r\n";
}

void UUEncodeLines(std::span<const uint8_t> Bytes, std::string& Out) {
  std::size_t I = 0;
  // Full lines of cUULineBytes bytes go first, and the remainder goes on one short line.
  for (; Bytes.size() - I >= cUULineBytes; I += cUULineBytes) UULine(Bytes.subspan(I, cUULineBytes), Out);
  std::size_t Rest = Bytes.size() - I;
  // A line of 13 bytes would start with "-" (the length character), and could be read as a delimiter.
  if (Rest == 13) {
    // So a remainder of 13 bytes becomes a line of 12 and a line of 1.
    UULine(Bytes.subspan(I, 12), Out);
    I += 12;
    Rest = 1;
  }
  if (Rest > 0) UULine(Bytes.subspan(I, Rest), Out);
}

// An empty line (length character '`') followed by "end" closes the data.
void UUEncodeEnd(std::string& Out) { Out += "`\r\nend\r\n"; }

// Everything before a line starting with "begin " is skipped, and decoding stops at "end". When
// there is no begin line, the input is returned unchanged as bytes.
void UUDecode(std::span<const uint8_t> Text, TBytes& Out) {
  const std::string_view T(reinterpret_cast<const char*>(Text.data()), Text.size());
  std::size_t P = 0;
  bool Begun = false;
  while (P < T.size()) {
    std::size_t E = T.find('\n', P);
    if (E == std::string_view::npos) E = T.size();
    std::string_view Line = T.substr(P, E - P);
    P = E + 1;
    // Stripping trailing blanks loses nothing, because a missing character reads as zero, the same
    // value a space stands for.
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t'))
      Line.remove_suffix(1);
    if (!Begun) {
      Begun = Line.starts_with("begin ");
      continue;
    }
    if (Line == "end") return;
    if (Line.empty()) continue;
    // The length character gives how many bytes the line yields, at most 63. Groups of four
    // characters are decoded until that many bytes are out, so the padding bytes of the last group
    // are dropped.
    const std::size_t N = UUValue(static_cast<uint8_t>(Line[0]));
    // Missing characters of a line read as zero bits.
    const auto At = [&](std::size_t K) -> unsigned {
      return K < Line.size() ? UUValue(static_cast<uint8_t>(Line[K])) : 0;
    };
    for (std::size_t Done = 0, K = 1; Done < N; K += 4) {
      const unsigned C0 = At(K), C1 = At(K + 1), C2 = At(K + 2), C3 = At(K + 3);
      const uint8_t B[3] = {static_cast<uint8_t>((C0 << 2) | (C1 >> 4)),
                            static_cast<uint8_t>((C1 << 4) | (C2 >> 2)),
                            static_cast<uint8_t>((C2 << 6) | C3)};
      for (int J = 0; J < 3 && Done < N; ++J, ++Done) Out.push_back(B[J]);
    }
  }
  if (!Begun) Out.assign(Text.begin(), Text.end());
}

// ---- dates ----

namespace {

constexpr const char* cDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* cMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The TDateTime range of years 1 to 9999.
constexpr double cMinDateTime = -693593.0;
constexpr double cMaxDateTime = 2958466.0;
constexpr double cUnixEpoch = 25569.0;

}  // namespace

UnicodeString DateTimeToMailDate(double DateTime) {
  // A value that is not finite or falls outside years 1 to 9999 is written as TDateTime 0 instead
  // of failing.
  if (!std::isfinite(DateTime) || DateTime < cMinDateTime || DateTime >= cMaxDateTime) DateTime = 0;
  uint16_t Y, M, D, H, N, S, MS;
  DecodeDateTime(DateTime, Y, M, D, H, N, S, MS);
  std::tm Tm{};
  Tm.tm_year = Y - 1900;
  Tm.tm_mon = M - 1;
  Tm.tm_mday = D;
  Tm.tm_hour = H;
  Tm.tm_min = N;
  Tm.tm_sec = S;
  Tm.tm_isdst = -1;
  // The value is read as local wall time. mktime with tm_isdst -1 lets the system decide on
  // daylight saving, and tm_gmtoff of that instant gives the offset; if mktime fails the offset is
  // +0000.
  long Offset = 0;
  std::time_t T = std::mktime(&Tm);
  std::tm Local{};
  if (T != static_cast<std::time_t>(-1) && localtime_r(&T, &Local)) Offset = Local.tm_gmtoff;
  // An offset of -18000 seconds gives -300 minutes, written as "-0500".
  const long OffsetMinutes = Offset / 60;
  const long Abs = OffsetMinutes < 0 ? -OffsetMinutes : OffsetMinutes;
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", cDays[DayOfWeek(DateTime) - 1], D,
                cMonths[M - 1], Y, H, N, S, OffsetMinutes < 0 ? '-' : '+', Abs / 60, Abs % 60);
  return U(Buf);
}

// Accepts an optional day name, then the day, the month (its first three letters, any case), the
// year, a time with at least hours and minutes, and an optional zone; commas count as blanks.
bool MailDateToDateTime(std::u16string_view Text, double& DateTime) {
  const std::string S = AsciiBytes(Text);
  std::size_t P = 0;
  const auto SkipBlanks = [&] {
    while (P < S.size() && (S[P] == ' ' || S[P] == '\t' || S[P] == ',')) ++P;
  };
  const auto Word = [&] {
    SkipBlanks();
    const std::size_t B = P;
    while (P < S.size() && S[P] != ' ' && S[P] != '\t' && S[P] != ',') ++P;
    return S.substr(B, P - B);
  };
  const auto Number = [](const std::string& W, int& V) {
    if (W.empty() || W.size() > 4) return false;
    V = 0;
    for (char C : W) {
      if (C < '0' || C > '9') return false;
      V = V * 10 + (C - '0');
    }
    return true;
  };
  std::string W = Word();
  int Day = 0, Year = 0;
  // A first word that is not a number is taken as the day name and skipped.
  if (!Number(W, Day)) W = Word();  // the day name
  if (!Number(W, Day)) return false;
  const std::string MonthName = Word();
  int Month = 0;
  for (int I = 0; I < 12; ++I)
    if (MonthName.size() >= 3 && strncasecmp(MonthName.c_str(), cMonths[I], 3) == 0) Month = I + 1;
  if (Month == 0 || !Number(Word(), Year)) return false;
  // A two-digit year below 50 becomes 20xx and one from 50 to 999 becomes 19xx, so "99" gives 1999
  // and "07" gives 2007.
  if (Year < 50) Year += 2000;
  else if (Year < 1000) Year += 1900;
  int H = 0, N = 0, Sec = 0;
  const std::string Time = Word();
  if (std::sscanf(Time.c_str(), "%2d:%2d:%2d", &H, &N, &Sec) < 2) return false;
  const std::string Zone = Word();
  int OffsetMinutes = 0;
  // A numeric zone is a sign and four digits: "+0530" gives Z 530 and 5*60+30 = 330 minutes. A
  // zone that is unknown or missing counts as offset 0.
  if (Zone.size() == 5 && (Zone[0] == '+' || Zone[0] == '-')) {
    int Z = 0;
    if (Number(Zone.substr(1), Z)) OffsetMinutes = (Zone[0] == '-' ? -1 : 1) * (Z / 100 * 60 + Z % 100);
  } else {
    static constexpr struct {
      const char* Name;
      int Hours;
    } cZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& Z : cZones)
      if (strcasecmp(Zone.c_str(), Z.Name) == 0) OffsetMinutes = Z.Hours * 60;
  }
  double Date = 0, Clock = 0;
  // Fields that these encoders reject make the parse return false and leave DateTime unchanged.
  if (!TryEncodeDate(static_cast<uint16_t>(Year), static_cast<uint16_t>(Month), static_cast<uint16_t>(Day), Date) ||
      !TryEncodeTime(static_cast<uint16_t>(H), static_cast<uint16_t>(N), static_cast<uint16_t>(Sec), 0, Clock))
    return false;
  // To UTC, then to the local time of that instant.
  const double Utc = Date + Clock - OffsetMinutes / 1440.0;
  // The UTC instant becomes a time_t so that localtime_r can give the offset in force at that
  // instant, which is then added back. Text stamped +0200 and read where local time is UTC+1 moves
  // one hour back.
  const std::time_t T = static_cast<std::time_t>(std::llround((Utc - cUnixEpoch) * 86400.0));
  std::tm Local{};
  long LocalOffset = 0;
  if (localtime_r(&T, &Local)) LocalOffset = Local.tm_gmtoff;
  DateTime = Utc + LocalOffset / 86400.0;
  return true;
}

}  // namespace Vesk::Mail
