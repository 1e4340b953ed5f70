// The utility library's text and conversion functions.
//
// Character positions are 1-based as scripts see them; the C++ code indexes from 0. The
// case-insensitive searches compare the upper-case forms code unit by code unit (simple case mapping,
// which keeps lengths), so that a match found in the folded text is the same span of the original.

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Core/ComObj.h"
#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk::UtilFunctionWrappers {
namespace {

using std::u16string_view;

// Replaces every occurrence of From (found through Fold) from left to right; inserted text is not searched.
template <class TFold>
UnicodeString ReplaceAll(const UnicodeString& Text, const UnicodeString& From, const UnicodeString& To, TFold Fold) {
  // An empty Text or an empty From returns Text unchanged; an empty From would otherwise match at
  // every position and the loop would never move past it.
  if (Text.IsEmpty() || From.IsEmpty()) return Text;
  // The folded copies T and F are searched, but the pieces are copied from the original Text, so
  // unmatched parts keep their case. This works because Fold maps one code unit to one code unit,
  // so an index in T is the same index in Text.
  std::u16string T(Text.view()), F(From.view());
  for (auto& C : T) C = Fold(C);
  for (auto& C : F) C = Fold(C);
  std::u16string R;
  std::size_t Start = 0;
  // Each search resumes at the end of the previous match, so matches never overlap and the text of
  // To is never scanned. Example: Text "aaa", From "aa", To "b" finds index 0, sets Start to 2,
  // finds nothing more and returns "ba".
  for (std::size_t P = T.find(F); P != std::u16string::npos; P = T.find(F, Start)) {
    R.append(Text.view().substr(Start, P - Start));
    R.append(To.view());
    Start = P + F.size();
  }
  // Start stays 0 only when nothing matched, because a match moves it to at least F.size(); the
  // input is then returned without rebuilding it.
  if (Start == 0) return Text;
  R.append(Text.view().substr(Start));
  return UnicodeString(R);
}

// The identity fold, used by the case-sensitive variants.
char16_t Same(char16_t C) { return C; }

UnicodeString ReplaceStr(UnicodeString AText, UnicodeString AFromText, UnicodeString AToText) {
  return ReplaceAll(AText, AFromText, AToText, &Same);
}
UnicodeString ReplaceText(UnicodeString AText, UnicodeString AFromText, UnicodeString AToText) {
  // Folding both texts through CharUpper makes the search ignore case, while the replaced result
  // keeps the original case of the unmatched text.
  return ReplaceAll(AText, AFromText, AToText, &CharUpper);
}
bool ContainsStr(UnicodeString AText, UnicodeString ASubText) {
  // An empty ASubText answers False, although find would report a match at index 0 for it.
  return !ASubText.IsEmpty() && AText.view().find(ASubText.view()) != u16string_view::npos;
}
bool ContainsText(UnicodeString AText, UnicodeString ASubText) {
  if (ASubText.IsEmpty()) return false;
  // Both texts are upper-cased whole with AnsiUpperCase and then searched; only a yes or no is
  // needed, so no position has to be mapped back.
  return AnsiUpperCase(AText.view()).view().find(AnsiUpperCase(ASubText.view()).view()) != u16string_view::npos;
}
UnicodeString UpperCaseF(UnicodeString S) { return UpperCase(S.view()); }
UnicodeString LowerCaseF(UnicodeString S) { return LowerCase(S.view()); }

// The difference of the first differing code units, else of the lengths.
template <class TFold>
int32_t CompareUnits(u16string_view A, u16string_view B, TFold Fold) {
  // Only the common prefix is compared unit by unit; the rest is decided by the lengths.
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    // Example: "abc" against "abd" gives 'c' - 'd' = -1. With AsciiUpper as the fold, "a" against
    // "A" gives 0 and the loop goes on.
    const int32_t D = int32_t(Fold(A[I])) - int32_t(Fold(B[I]));
    if (D != 0) return D;
  }
  // Reached when one text is a prefix of the other: "ab" against "abc" gives 2 - 3 = -1, and equal
  // texts give 0.
  return static_cast<int32_t>(A.size()) - static_cast<int32_t>(B.size());
}
int32_t CompareStrF(UnicodeString S1, UnicodeString S2) { return CompareUnits(S1.view(), S2.view(), &Same); }
// Folds through AsciiUpper, not the AnsiUpperCase that ContainsText uses, so the two can differ on
// letters beyond ASCII.
int32_t CompareTextF(UnicodeString S1, UnicodeString S2) { return CompareUnits(S1.view(), S2.view(), &AsciiUpper); }
// Goes through CompareTextF so that SameText and CompareText always agree on which texts are
// equal.
bool SameTextF(UnicodeString S1, UnicodeString S2) { return CompareTextF(S1, S2) == 0; }
bool SameStrF(UnicodeString S1, UnicodeString S2) { return S1.view() == S2.view(); }

UnicodeString PercentEncodeF(UnicodeString Value) { return PercentEncode(Value); }
UnicodeString IntToStrF(int64_t Value) { return IntToStr(Value); }
UnicodeString UIntToStrF(uint64_t Value) { return UIntToStr(Value); }

TBoxedValue StringToGUIDF(UnicodeString S) {
  TGUID G;
  // A text that is not a valid GUID ends in the exception that OleCheck raises for the failing
  // result, not in an Invalid result.
  OleCheck(CLSIDFromString(S.view(), G));
  TBoxedValue R;
  StoreInBox<bxGUID>(R, G);
  return R;
}
// Only a GUID value: a text is not parsed.
TRowResult<UnicodeString> GUIDToStringF(const TBoxedValue& ClassID) {
  // A box holding any other type answers Invalid instead of being converted.
  if (ClassID.VType != bxGUID) return TRowResult<UnicodeString>::Invalid();
  return {sOk, ClassID.VGUID.ToString()};
}
// The Int32 is cut to its low 16 bits: 0x10001 is looked up as type 1.
UnicodeString TypeNameF(int32_t BaseType) { return TypeName(static_cast<uint16_t>(BaseType)); }
UnicodeString TypeDescriptionF(int32_t BaseType) { return TypeDescription(static_cast<uint16_t>(BaseType)); }
// The bits are reinterpreted as unsigned, so -1 is passed as 0xFFFFFFFF.
int32_t HResultFromWin32F(int32_t X) { return HResultFromWin32(static_cast<uint32_t>(X)); }

UnicodeString ReverseString(UnicodeString AText) {
  std::u16string R(AText.view());
  // Reverses the order of the UTF-16 code units.
  std::reverse(R.begin(), R.end());
  return UnicodeString(R);
}

// Texts a script can make long are limited by the string's length field.
constexpr int64_t cMaxTextLength = 0x7FFFFFFF;

UnicodeString Repeated(u16string_view Unit, int32_t Count) {
  // A zero or negative count, or an empty unit, gives an empty text.
  if (Count <= 0 || Unit.empty()) return {};
  // The product is formed in 64 bits so it cannot overflow: a 3-unit text repeated 1000000000
  // times gives 3000000000, above the limit, and raises EOutOfMemory before anything is allocated.
  if (int64_t(Unit.size()) * Count > cMaxTextLength) throw EOutOfMemory(SysConst::SOutOfMemory);
  std::u16string R;
  // Reserving the final size once keeps the appends from reallocating.
  R.reserve(Unit.size() * static_cast<std::size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) R.append(Unit);
  return UnicodeString(R);
}
UnicodeString DupeString(UnicodeString AText, int32_t ACount) { return Repeated(AText.view(), ACount); }
TRowResult<UnicodeString> StringOfChar(const TBoxedValue& RepeatCharacter, int32_t RepeatCount) {
  char16_t C = 0;
  // A RepeatCharacter box that does not convert to one character answers Invalid.
  if (BoxedValueToWideChar(RepeatCharacter, C) != sOk) return TRowResult<UnicodeString>::Invalid();
  return {sOk, Repeated(u16string_view(&C, 1), RepeatCount)};
}

UnicodeString LeftStr(UnicodeString AText, int32_t ACount) {
  if (ACount <= 0) return {};
  // A count at or beyond the length returns the whole text.
  if (ACount >= AText.Length()) return AText;
  return UnicodeString(AText.view().substr(0, static_cast<std::size_t>(ACount)));
}
UnicodeString RightStr(UnicodeString AText, int32_t ACount) {
  if (ACount <= 0) return {};
  if (ACount >= AText.Length()) return AText;
  // Example: "abcde" with ACount 2 starts at index 5 - 2 = 3 and gives "de".
  return UnicodeString(AText.view().substr(static_cast<std::size_t>(AText.Length() - ACount)));
}
UnicodeString MidStr(UnicodeString AText, int32_t AStart, int32_t ACount) {
  // A start below 1 is clamped without shortening the count: MidStr("abc", 0, 2) gives "ab".
  if (AStart < 1) AStart = 1;
  // A start past the end gives an empty text; a count longer than the rest is cut by substr, so
  // MidStr("abc", 2, 10) gives "bc".
  if (ACount < 0 || AStart > AText.Length()) return {};
  return UnicodeString(AText.view().substr(static_cast<std::size_t>(AStart - 1), static_cast<std::size_t>(ACount)));
}
int32_t PosEx(UnicodeString SubStr, UnicodeString S, uint32_t Offset) {
  // An Offset of 0 or above the Int32 range answers 0, the same value that means "not found".
  if (SubStr.IsEmpty() || S.IsEmpty() || Offset == 0 || Offset > 0x7FFFFFFFu) return 0;
  // An Offset past the end answers 0; an Offset equal to the length searches only from the last
  // unit.
  if (Offset > static_cast<uint32_t>(S.Length())) return 0;
  const std::size_t P = S.view().find(SubStr.view(), Offset - 1);
  // The 0-based index becomes 1-based: "c" in "abcabc" from Offset 4 searches from index 3, finds
  // index 5 and answers 6.
  return P == u16string_view::npos ? 0 : static_cast<int32_t>(P + 1);
}
UnicodeString TrimF(UnicodeString S) { return Trim(S); }
UnicodeString TrimLeftF(UnicodeString S) { return TrimLeft(S); }
UnicodeString TrimRightF(UnicodeString S) { return TrimRight(S); }

// NaN, infinities and values beyond the Int64 range have no integer: they answer eprOverFlow.
TRowResult<int64_t> ToInt64(double X) {
  // Both bounds are powers of two and exact in a double; 2^63 itself is out of range while -2^63
  // is still in range.
  if (!std::isfinite(X) || X >= 9223372036854775808.0 || X < -9223372036854775808.0) return {eprOverFlow, 0};
  // Within these bounds the conversion to int64_t is defined.
  return {sOk, static_cast<int64_t>(X)};
}
// Rounds before the range check, under the current rounding mode; in the default mode halves go to
// the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
TRowResult<int64_t> Round(double X) { return ToInt64(std::nearbyint(X)); }
// Truncates toward zero: -2.7 gives -2.
TRowResult<int64_t> Trunc(double X) { return ToInt64(std::trunc(X)); }

// Each table lists the parameters a row exposes, in the order of the wrapped function's arguments;
// Str entries are text parameters.
constexpr TParameterInfo cText3[] = {Str(u"AText"_us), Str(u"AFromText"_us), Str(u"AToText"_us)};
constexpr TParameterInfo cContains[] = {Str(u"AText"_us), Str(u"ASubText"_us)};
constexpr TParameterInfo cS[] = {Str(u"S"_us)};
constexpr TParameterInfo cS1S2[] = {Str(u"S1"_us), Str(u"S2"_us)};
constexpr TParameterInfo cValueStr[] = {Str(u"Value"_us)};
// In entries also carry the box type the value travels as and the declared type name that scripts
// see.
constexpr TParameterInfo cValueInt64[] = {In(u"Value"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cValueUInt64[] = {In(u"Value"_us, bxUInt64, u"UInt64"_us)};
constexpr TParameterInfo cGUID[] = {In(u"ClassID"_us, bxGUID, u"TGUID"_us)};
constexpr TParameterInfo cBaseType[] = {In(u"BaseType"_us, bxInt32, u"TBaseType"_us)};
constexpr TParameterInfo cX[] = {In(u"x"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cAText[] = {Str(u"AText"_us)};
constexpr TParameterInfo cDupe[] = {Str(u"AText"_us), In(u"ACount"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cOfChar[] = {In(u"RepeatCharacter"_us, bxWideChar, u"Char"_us),
                                            In(u"RepeatCount"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cMid[] = {Str(u"AText"_us), In(u"AStart"_us, bxInt32, u"Integer"_us),
                                         In(u"ACount"_us, bxInt32, u"Integer"_us)};
// Offset travels as a UInt32, which matches PosEx's uint32_t parameter.
constexpr TParameterInfo cPosExParams[] = {Str(u"SubStr"_us), Str(u"S"_us), In(u"Offset"_us, bxUInt32, u"Cardinal"_us)};
constexpr TParameterInfo cRoundParams[] = {In(u"X"_us, bxExtended, u"Extended"_us)};

// Every row of this file is marked deterministic through this flag.
constexpr uint8_t D = rfDeterministic;
constinit const auto cReplaceStr = MakeWrapperRow(u"TReplaceStrFunction"_us, cText3, &ReplaceStr, D);
constinit const auto cReplaceText = MakeWrapperRow(u"TReplaceTextFunction"_us, cText3, &ReplaceText, D);
constinit const auto cContainsStr = MakeWrapperRow(u"TContainsStrFunction"_us, cContains, &ContainsStr, D);
constinit const auto cContainsText = MakeWrapperRow(u"TContainsTextFunction"_us, cContains, &ContainsText, D);
constinit const auto cUpperCase = MakeWrapperRow(u"TUpperCaseFunction"_us, cS, &UpperCaseF, D);
constinit const auto cLowerCase = MakeWrapperRow(u"TLowerCaseFunction"_us, cS, &LowerCaseF, D);
constinit const auto cCompareStr = MakeWrapperRow(u"TCompareStrFunction"_us, cS1S2, &CompareStrF, D);
constinit const auto cCompareText = MakeWrapperRow(u"TCompareTextFunction"_us, cS1S2, &CompareTextF, D);
constinit const auto cSameText = MakeWrapperRow(u"TSameTextFunction"_us, cS1S2, &SameTextF, D);
constinit const auto cSameStr = MakeWrapperRow(u"TSameStrFunction"_us, cS1S2, &SameStrF, D);
constinit const auto cPercentEncode = MakeWrapperRow(u"TPercentEncodeFunction"_us, cValueStr, &PercentEncodeF, D);
constinit const auto cIntToStr = MakeWrapperRow(u"TIntToStrFunction"_us, cValueInt64, &IntToStrF, D);
constinit const auto cUIntToStr = MakeWrapperRow(u"TUIntToStrFunction"_us, cValueUInt64, &UIntToStrF, D);
constinit const auto cStringToGUID = MakeWrapperRow(u"TStringToGUIDFunction"_us, cS, &StringToGUIDF, D);
constinit const auto cGUIDToString = MakeWrapperRow(u"TGUIDToStringFunction"_us, cGUID, &GUIDToStringF, D);
constinit const auto cTypeName = MakeWrapperRow(u"TTypeNameFunction"_us, cBaseType, &TypeNameF, D);
constinit const auto cTypeDescription = MakeWrapperRow(u"TTypeDescriptionFunction"_us, cBaseType, &TypeDescriptionF, D);
constinit const auto cHResultFromWin32 = MakeWrapperRow(u"THResultFromWin32Function"_us, cX, &HResultFromWin32F, D);
constinit const auto cReverseString = MakeWrapperRow(u"TReverseStringFunction"_us, cAText, &ReverseString, D);
constinit const auto cDupeString = MakeWrapperRow(u"TDupeStringFunction"_us, cDupe, &DupeString, D);
constinit const auto cStringOfChar = MakeWrapperRow(u"TStringOfCharFunction"_us, cOfChar, &StringOfChar, D);
// LeftStr and RightStr reuse cDupe because they take the same (AText, ACount) pair.
constinit const auto cLeftStr = MakeWrapperRow(u"TLeftStrFunction"_us, cDupe, &LeftStr, D);
constinit const auto cMidStr = MakeWrapperRow(u"TMidStrFunction"_us, cMid, &MidStr, D);
constinit const auto cRightStr = MakeWrapperRow(u"TRightStrFunction"_us, cDupe, &RightStr, D);
constinit const auto cPosEx = MakeWrapperRow(u"TPosExFunction"_us, cPosExParams, &PosEx, D);
constinit const auto cTrim = MakeWrapperRow(u"TTrimFunction"_us, cS, &TrimF, D);
constinit const auto cTrimLeft = MakeWrapperRow(u"TTrimLeftFunction"_us, cS, &TrimLeftF, D);
constinit const auto cTrimRight = MakeWrapperRow(u"TTrimRightFunction"_us, cS, &TrimRightF, D);
constinit const auto cRound = MakeWrapperRow(u"TRoundFunction"_us, cRoundParams, &Round, D);
constinit const auto cTrunc = MakeWrapperRow(u"TTruncFunction"_us, cRoundParams, &Trunc, D);

// Each entry binds a position number to a row's Class; the list does not have to be sorted, as 120
// before 109 shows.
constinit const TUtilRow cRows[] = {
    {1, &cReplaceStr.Class},     {2, &cReplaceText.Class},    {3, &cContainsStr.Class},    {4, &cContainsText.Class},
    {5, &cUpperCase.Class},      {6, &cLowerCase.Class},      {7, &cCompareStr.Class},     {8, &cCompareText.Class},
    {9, &cSameText.Class},       {10, &cSameStr.Class},       {11, &cPercentEncode.Class}, {12, &cIntToStr.Class},
    {13, &cUIntToStr.Class},     {14, &cStringToGUID.Class},  {15, &cGUIDToString.Class},  {16, &cTypeName.Class},
    {17, &cTypeDescription.Class}, {18, &cHResultFromWin32.Class}, {22, &cReverseString.Class},
    {37, &cDupeString.Class},    {38, &cStringOfChar.Class},  {81, &cLeftStr.Class},       {82, &cMidStr.Class},
    {120, &cRightStr.Class},     {109, &cPosEx.Class},        {141, &cTrim.Class},         {142, &cTrimLeft.Class},
    {143, &cTrimRight.Class},    {121, &cRound.Class},        {122, &cTrunc.Class},
};

}  // namespace

// The span views the static table and stays valid for the whole run of the program.
std::span<const TUtilRow> StringRows() noexcept { return cRows; }

}  // namespace Vesk::UtilFunctionWrappers
