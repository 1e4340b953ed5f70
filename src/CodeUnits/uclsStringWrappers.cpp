/*
 * Implements the script text functions and registers each one under its script name. Plain
 * functions are wrapped into rows by MakeWrapperRow. The four character functions are
 * TFunctionClass entries built on TCharFunction, whose two getters share one code source.
 * Replacement and containment both use FindFrom, which compares either exactly or character by
 * character after case folding. Parameters declared as variants arrive as boxes, so one function
 * serves both string widths by testing the box type and failing with eInvalidParameter on any
 * other type.
 */
#include "CodeUnits/uclsStringWrappers.h"

#include <limits>
#include <string>

#include "CodeEval/uclsWrapperRows.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

// ---- replacement ------------------------------------------------------------------------------------

namespace {

// One character folded for a case-insensitive comparison; 8-bit characters through code page 1252.
inline char16_t Folded(char16_t C) noexcept { return FoldCase(C); }
// A char is first mapped to its code page 1252 character, so bytes 0x80 to 0xFF fold as that
// character rather than as raw byte values.
inline char16_t Folded(char C) noexcept { return FoldCase(Cp1252ToChar(static_cast<unsigned char>(C))); }

// Returns the first position at or after From where Pattern starts, or npos. With IgnoreCase every
// start position is tried and folded characters are compared one by one, so a match always spans
// exactly Pattern's length; Text "aXb" with Pattern "x" gives 1.
template <class CharT>
std::size_t FindFrom(std::basic_string_view<CharT> Text, std::basic_string_view<CharT> Pattern,
                     std::size_t From, bool IgnoreCase) {
  if (!IgnoreCase) return Text.find(Pattern, From);
  // A shortcut only: the loop condition below would also give npos in this case.
  if (Pattern.size() > Text.size()) return std::basic_string_view<CharT>::npos;
  // The bound I + Pattern.size() <= Text.size() keeps Text[I + K] inside the text, and a From past
  // the end gives npos without entering the loop.
  for (std::size_t I = From; I + Pattern.size() <= Text.size(); ++I) {
    std::size_t K = 0;
    while (K < Pattern.size() && Folded(Text[I + K]) == Folded(Pattern[K])) ++K;
    if (K == Pattern.size()) return I;
  }
  return std::basic_string_view<CharT>::npos;
}

template <class TStr, class CharT = typename TStr::value_type>
TStr ReplaceT(const TStr& Source, std::basic_string_view<CharT> Old, std::basic_string_view<CharT> New,
              bool ReplaceAll, bool IgnoreCase) {
  const std::basic_string_view<CharT> Text = Source.view();
  // An empty Old is returned untouched: it would be found again at Done after every replacement,
  // so the ReplaceAll loop would never advance.
  if (Old.empty()) return Source;
  std::size_t Hit = FindFrom(Text, Old, 0, IgnoreCase);
  // Without any hit the Source object itself is returned, and no new string is built.
  if (Hit == std::basic_string_view<CharT>::npos) return Source;
  std::basic_string<CharT> Result;
  std::size_t Done = 0;
  // Each turn copies the text between the previous match end and this hit, then New. Searching
  // resumes in the original text at the end of the match, so matches never overlap and New is
  // never searched. Example: "aaa" with Old "aa", New "b" and ReplaceAll gives hit 0, Done 2, no
  // hit from 2, result "ba".
  while (Hit != std::basic_string_view<CharT>::npos) {
    Result.append(Text.substr(Done, Hit - Done));
    Result.append(New);
    Done = Hit + Old.size();
    if (!ReplaceAll) break;
    Hit = FindFrom(Text, Old, Done, IgnoreCase);
  }
  // Appends the tail after the last replaced match, which is the whole rest of the text when
  // ReplaceAll is false.
  Result.append(Text.substr(Done));
  return TStr(Result);
}

}  // namespace

UnicodeString StringReplace(const UnicodeString& Source, std::u16string_view OldPattern,
                            std::u16string_view NewPattern, bool ReplaceAll, bool IgnoreCase) {
  return ReplaceT(Source, OldPattern, NewPattern, ReplaceAll, IgnoreCase);
}

AnsiString StringReplace(const AnsiString& Source, std::string_view OldPattern, std::string_view NewPattern,
                         bool ReplaceAll, bool IgnoreCase) {
  return ReplaceT(Source, OldPattern, NewPattern, ReplaceAll, IgnoreCase);
}

bool ContainsString(std::u16string_view Text, std::u16string_view Pattern, bool IgnoreCase) {
  // An empty pattern is reported absent here, before FindFrom, whose case-insensitive path would
  // otherwise match it at position 0.
  return !Pattern.empty() && FindFrom(Text, Pattern, 0, IgnoreCase) != std::u16string_view::npos;
}

bool ContainsString(std::string_view Text, std::string_view Pattern, bool IgnoreCase) {
  return !Pattern.empty() && FindFrom(Text, Pattern, 0, IgnoreCase) != std::string_view::npos;
}

namespace {

// ---- strings of either width ------------------------------------------------------------------------

// The runtime's Copy: Count characters from the 1-based Index; an index below 1 counts as 1.
template <class TStr>
TStr CopyOf(const TStr& S, int32_t Index, int32_t Count) {
  // Computed in 64 bits so that Length - From + 1 and a Count of INT32_MAX cannot overflow.
  // Example: "Hello" with Index 2 and Count 3 gives From 2, N = min(3, 4) = 3, result "ell"; Index
  // 6 or Count 0 gives an empty string.
  const int64_t Length = S.Length();
  const int64_t From = Index < 1 ? 1 : Index;
  if (From > Length || Count <= 0) return TStr();
  const int64_t N = std::min<int64_t>(Count, Length - From + 1);
  return TStr(S.view().substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(N)));
}

// A StrLength of -1 means up to the end.
TRowResult<TBoxedValue> Copy(const TBoxedValue& Value, int32_t Index, int32_t StrLength) {
  // Turning -1 into the largest Int32 lets CopyOf's minimum clip it to the rest of the text; any
  // other negative length still gives an empty string.
  if (StrLength == -1) StrLength = std::numeric_limits<int32_t>::max();
  TBoxedValue R;
  // Only the two string box types are accepted; any other value type fails the call with
  // eInvalidParameter instead of being converted.
  if (Value.VType == bxUnicodeString)
    R.SetUnicodeString(CopyOf<UnicodeString>(*Value.VUnicodeString.Str(), Index, StrLength));
  else if (Value.VType == bxAnsiString)
    R.SetAnsiString(CopyOf<AnsiString>(*Value.VAnsiString.Str(), Index, StrLength));
  else return eInvalidParameter;
  return R;
}

// Bytes of an AnsiString, UTF-16 code units of a UnicodeString.
TRowResult<int64_t> Length(const TBoxedValue& Value) {
  if (Value.VType == bxUnicodeString) return int64_t{Value.VUnicodeString.Length()};
  if (Value.VType == bxAnsiString) return int64_t{Value.VAnsiString.Length()};
  return eInvalidParameter;
}

TRowResult<bool> IsEmptyString(const TBoxedValue& Value) {
  if (Value.VType == bxUnicodeString) return Value.VUnicodeString.Length() == 0;
  if (Value.VType == bxAnsiString) return Value.VAnsiString.Length() == 0;
  return eInvalidParameter;
}
TRowResult<bool> IsNonEmptyString(const TBoxedValue& Value) {
  // The status from IsEmptyString is passed on unchanged and only its value is inverted, so a
  // non-string box still fails with eInvalidParameter.
  TRowResult<bool> R = IsEmptyString(Value);
  R.Value = !R.Value;
  return R;
}

// Takes its arguments by value, as the wrapper row calls it, and forwards views of them to
// StringReplace; those views are used only within this call.
UnicodeString WideStringReplace(UnicodeString Source, UnicodeString OldPattern, UnicodeString NewPattern,
                                bool ReplaceAll, bool IgnoreCase) {
  return StringReplace(Source, OldPattern.view(), NewPattern.view(), ReplaceAll, IgnoreCase);
}
AnsiString AnsiStringReplace(AnsiString Source, AnsiString OldPattern, AnsiString NewPattern, bool ReplaceAll,
                             bool IgnoreCase) {
  return StringReplace(Source, OldPattern.view(), NewPattern.view(), ReplaceAll, IgnoreCase);
}

// The code of a one-character value.
TRowResult<uint32_t> CharOrd(const TBoxedValue& Value) {
  char16_t C = 0;
  // Any box that BoxedValueToWideChar cannot turn into one character fails with eInvalidParameter,
  // whatever status the conversion gave.
  if (BoxedValueToWideChar(Value, C) != sOk) return eInvalidParameter;
  return uint32_t{C};
}
TRowResult<uint32_t> AnsiCharOrd(const TBoxedValue& Value) {
  char C = 0;
  if (BoxedValueToAnsiChar(Value, C) != sOk) return eInvalidParameter;
  // Going through unsigned char gives codes 0 to 255, so a char holding 0xE9 yields 233 rather
  // than a sign-extended value.
  return uint32_t{static_cast<unsigned char>(C)};
}

// ---- character functions ----------------------------------------------------------------------------

// A character function answers both character getters from one code: Source reads the arguments and
// gives the code (or a failure); a code that the requested width cannot hold gives OutOfRange.
template <TBaseType K, class TSource, TProviderResult OutOfRange>
class TCharFunction : public Detail::Rows::TBaseOf<TNative<K>> {
  using TBase = Detail::Rows::TBaseOf<TNative<K>>;

 public:
  using TBase::GetValue;
  using TBase::TBase;
  // The wide getter accepts codes up to 0xFFFF. Larger codes can only come from ToChar's UInt32
  // argument, and they give OutOfRange: ToChar(0x1F600) fails with eInvalidParameter.
  TProviderResult GetValue(char16_t& Value) override {
    uint32_t Code = 0;
    const TProviderResult R = TSource::Read(this->FParameters, Code);
    if (R != sOk) return R;
    if (Code > 0xFFFF) return OutOfRange;
    Value = static_cast<char16_t>(Code);
    return sOk;
  }
  // The byte getter accepts codes up to 0xFF. Reading CharAt's result as AnsiChar fails with
  // eprConvertError for U+263A, while 'A' (65) passes; the byte is stored through unsigned char.
  TProviderResult GetValue(char& Value) override {
    uint32_t Code = 0;
    const TProviderResult R = TSource::Read(this->FParameters, Code);
    if (R != sOk) return R;
    if (Code > 0xFF) return OutOfRange;
    Value = static_cast<char>(static_cast<unsigned char>(Code));
    return sOk;
  }
};

// The character at a 1-based position; a position outside the text is no character.
template <class TStr>
struct TCharAtSource {
  // Both arguments must be read before the index is checked. Index must lie in 1..Length, so an
  // empty string always fails. The character is widened through the unsigned form of its type, so
  // bytes above 0x7F give 128 to 255.
  static TProviderResult Read(const TFunctionParameters& P, uint32_t& Code) {
    TStr S;
    int32_t Index = 0;
    if (P[0]->GetValue(S) != sOk || P[1]->GetValue(Index) != sOk) return eInvalidParameter;
    if (Index < 1 || Index > S.Length()) return eInvalidParameter;
    Code =
        static_cast<std::make_unsigned_t<typename TStr::value_type>>(S[static_cast<std::size_t>(Index - 1)]);
    return sOk;
  }
};
struct TCodeSource {
  static TProviderResult Read(const TFunctionParameters& P, uint32_t& Code) {
    // Any failure to read the UInt32 argument is reported as eInvalidParameter, not as that
    // parameter's own status.
    return P[0]->GetValue(Code) == sOk ? sOk : eInvalidParameter;
  }
};

using TCharAtFunction = TCharFunction<bxWideChar, TCharAtSource<UnicodeString>, eprConvertError>;
using TAnsiCharAtFunction = TCharFunction<bxAnsiChar, TCharAtSource<AnsiString>, eprConvertError>;
using TToCharFunction = TCharFunction<bxWideChar, TCodeSource, eInvalidParameter>;
using TToAnsiCharFunction = TCharFunction<bxAnsiChar, TCodeSource, eInvalidParameter>;

// ---- the tables -------------------------------------------------------------------------------------

// "Value" takes a string of either width: read as a box, its type decides.
constexpr TParameterInfo cCopyParams[] = {
    {u"Value"_us, bxVariant, u"string"_us, pikInput},
    {u"Index"_us, bxInt32, u"Integer"_us, pikInput},
    {u"StrLength"_us, bxInt32, u"Integer"_us, pikInput},
};
// Shared by Length, IsEmptyString and IsNonEmptyString; declared as a variant, it admits both
// string widths.
constexpr TParameterInfo cAnyStringValue[] = {{u"Value"_us, bxVariant, u"string"_us, pikInput}};
constexpr TParameterInfo cStringReplaceParams[] = {
    {u"Source"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"OldPattern"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"NewPattern"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"ReplaceAll"_us, bxBoolean, u"Boolean"_us, pikInput},
    {u"IgnoreCase"_us, bxBoolean, u"Boolean"_us, pikInput},
};
constexpr TParameterInfo cAnsiStringReplaceParams[] = {
    {u"Source"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"OldPattern"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"NewPattern"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"ReplaceAll"_us, bxBoolean, u"Boolean"_us, pikInput},
    {u"IgnoreCase"_us, bxBoolean, u"Boolean"_us, pikInput},
};
constexpr TParameterInfo cCharAtParams[] = {
    {u"Value"_us, bxUnicodeString, u"UnicodeString"_us, pikInput},
    {u"Index"_us, bxInt32, u"Integer"_us, pikInput},
};
constexpr TParameterInfo cAnsiCharAtParams[] = {
    {u"Value"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"Index"_us, bxInt32, u"Integer"_us, pikInput},
};
// Declared as variants under a character type name, so the box conversion in CharOrd and
// AnsiCharOrd decides what counts as one character.
constexpr TParameterInfo cCharOrdParams[] = {{u"Value"_us, bxVariant, u"Char"_us, pikInput}};
constexpr TParameterInfo cAnsiCharOrdParams[] = {{u"Value"_us, bxVariant, u"AnsiChar"_us, pikInput}};
// Used by both ToChar and ToAnsiChar; the width of the answer comes from each class's result type,
// bxWideChar or bxAnsiChar.
constexpr TParameterInfo cToCharParams[] = {{u"Value"_us, bxUInt32, u"UInt32"_us, pikInput}};

// Each row pairs a script class name with its parameter table and the plain function it wraps; all
// six rows here are marked rfDeterministic.
constinit const auto cCopyRow = MakeWrapperRow(u"TCopyFunction"_us, cCopyParams, &Copy, rfDeterministic);
constinit const auto cLengthRow =
    MakeWrapperRow(u"TLengthFunction"_us, cAnyStringValue, &Length, rfDeterministic);
constinit const auto cIsEmptyStringRow =
    MakeWrapperRow(u"TIsEmptyStringFunction"_us, cAnyStringValue, &IsEmptyString, rfDeterministic);
constinit const auto cIsNonEmptyStringRow =
    MakeWrapperRow(u"TIsNonEmptyStringFunction"_us, cAnyStringValue, &IsNonEmptyString, rfDeterministic);
constinit const auto cStringReplaceRow =
    MakeWrapperRow(u"TStringReplaceFunction"_us, cStringReplaceParams, &WideStringReplace, rfDeterministic);
constinit const auto cAnsiStringReplaceRow = MakeWrapperRow(
    u"TAnsiStringReplaceFunction"_us, cAnsiStringReplaceParams, &AnsiStringReplace, rfDeterministic);
// The character functions are spelled out as TFunctionClass entries, because their value comes
// from the TCharFunction getters and not from a wrapped function; the 2 is the length of
// cCharAtParams.
constinit const TFunctionClass cCharAtClass{u"TCharAtFunction"_us,         cCharAtParams, 2, true, bxWideChar,
                                            &MakeFunction<TCharAtFunction>};
constinit const TFunctionClass cAnsiCharAtClass{
    u"TAnsiCharAtFunction"_us, cAnsiCharAtParams, 2, true, bxAnsiChar, &MakeFunction<TAnsiCharAtFunction>};
constinit const auto cCharOrdRow =
    MakeWrapperRow(u"TCharOrdFunction"_us, cCharOrdParams, &CharOrd, rfDeterministic);
constinit const auto cAnsiCharOrdRow =
    MakeWrapperRow(u"TAnsiCharOrdFunction"_us, cAnsiCharOrdParams, &AnsiCharOrd, rfDeterministic);
constinit const TFunctionClass cToCharClass{u"TToCharFunction"_us,         cToCharParams, 1, true, bxWideChar,
                                            &MakeFunction<TToCharFunction>};
constinit const TFunctionClass cToAnsiCharClass{
    u"TToAnsiCharFunction"_us, cToCharParams, 1, true, bxAnsiChar, &MakeFunction<TToAnsiCharFunction>};

}  // namespace

// Binds twelve script names to the rows and classes above; this unit makes no use of the
// structured-type registration.
void RegisterStringFunctions(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration&) {
  Register.AddFunction(u"Copy"_us, cCopyRow.Class);
  Register.AddFunction(u"Length"_us, cLengthRow.Class);
  Register.AddFunction(u"IsEmptyString"_us, cIsEmptyStringRow.Class);
  Register.AddFunction(u"IsNonEmptyString"_us, cIsNonEmptyStringRow.Class);
  Register.AddFunction(u"StringReplace"_us, cStringReplaceRow.Class);
  Register.AddFunction(u"AnsiStringReplace"_us, cAnsiStringReplaceRow.Class);
  Register.AddFunction(u"CharAt"_us, cCharAtClass);
  Register.AddFunction(u"AnsiCharAt"_us, cAnsiCharAtClass);
  Register.AddFunction(u"CharOrd"_us, cCharOrdRow.Class);
  Register.AddFunction(u"AnsiCharOrd"_us, cAnsiCharOrdRow.Class);
  Register.AddFunction(u"ToChar"_us, cToCharClass);
  Register.AddFunction(u"ToAnsiChar"_us, cToAnsiCharClass);
}

}  // namespace Vesk
