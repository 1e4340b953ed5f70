/*
 * Script functions over 8-bit AnsiString text. Each small wrapper forwards its arguments to a
 * string routine, or first converts them for it. VESK_ANSI_ROW turns each wrapper into a
 * deterministic wrapper row with its parameter table. RegisterUtilFunctionAnsiWrappers then adds
 * the rows' function classes under the names of cNames, paired by position through a
 * TRegNameReader. Comparisons widen both texts to UTF-16 first, while case mapping stays in bytes
 * through a table built on first use.
 */
#include "CodeUnits/uclsUtilFunctionAnsiWrappers.h"

#include <array>

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/uclsStringWrappers.h"
#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

UnicodeString Wide(const AnsiString& S) { return AnsiToUnicode(S); }

// Case mapping byte by byte, so that the text keeps its length: a character whose other case code page
// 1252 cannot hold stays as it is.
template <bool Upper>
const std::array<char, 256>& CaseTable() {
  // Built once per direction, on the first call. Each byte is read as a code page 1252 character,
  // its case is mapped, and the result is written back as a byte. A negative Mapped means the
  // mapped character has no 1252 byte, so that byte maps to itself. For example, 'a' becomes 'A'
  // in the upper table.
  static const std::array<char, 256> Table = [] {
    std::array<char, 256> T{};
    for (int B = 0; B < 256; ++B) {
      const char16_t C = Cp1252ToChar(static_cast<unsigned char>(B));
      const int Mapped = Cp1252FromChar(Upper ? CharUpper(C) : CharLower(C));
      T[static_cast<std::size_t>(B)] = static_cast<char>(Mapped < 0 ? B : Mapped);
    }
    return T;
  }();
  return Table;
}
template <bool Upper>
AnsiString MapCase(AnsiString S) {
  // The bytes are copied and replaced one for one, so the result always has the input's length.
  std::string R(S.view());
  for (char& C : R) C = CaseTable<Upper>()[static_cast<unsigned char>(C)];
  return AnsiString(R);
}

AnsiString AnsiUpperCase(AnsiString S) { return MapCase<true>(S); }
AnsiString AnsiLowerCase(AnsiString S) { return MapCase<false>(S); }
// Folds any comparison result to -1, 0 or 1, so scripts see only these three values whatever
// magnitude the wide routine returns.
int32_t Sign(int C) { return C < 0 ? -1 : C > 0 ? 1 : 0; }
int32_t AnsiCompareStr(AnsiString S1, AnsiString S2) {
  // Qualified with Vesk:: to reach the wide routine of the same name rather than this wrapper.
  // Both texts are widened by AnsiToUnicode first.
  return Sign(Vesk::AnsiCompareStr(Wide(S1).view(), Wide(S2).view()));
}
int32_t AnsiCompareText(AnsiString S1, AnsiString S2) {
  return Sign(Vesk::AnsiCompareText(Wide(S1).view(), Wide(S2).view()));
}
// An empty sub-text is found nowhere, as the runtime's position search finds it nowhere.
bool AnsiContainsStr(AnsiString AText, AnsiString ASubText) {
  // The Str and Text versions differ only in the last argument passed to ContainsString.
  return ContainsString(AText.view(), ASubText.view(), false);
}
bool AnsiContainsText(AnsiString AText, AnsiString ASubText) {
  return ContainsString(AText.view(), ASubText.view(), true);
}
AnsiString AnsiReplaceStr(AnsiString AText, AnsiString AFromText, AnsiString AToText) {
  // The two replace functions differ only in the last flag passed to StringReplace.
  return StringReplace(AText, AFromText.view(), AToText.view(), true, false);
}
AnsiString AnsiReplaceText(AnsiString AText, AnsiString AFromText, AnsiString AToText) {
  return StringReplace(AText, AFromText.view(), AToText.view(), true, true);
}
bool AnsiSameText(AnsiString S1, AnsiString S2) {
  return Vesk::AnsiSameText(Wide(S1).view(), Wide(S2).view());
}
bool AnsiSameStr(AnsiString S1, AnsiString S2) { return Vesk::AnsiSameStr(Wide(S1).view(), Wide(S2).view()); }

constexpr TParameterInfo cS[] = {{u"S"_us, bxAnsiString, u"AnsiString"_us, pikInput}};
constexpr TParameterInfo cS1S2[] = {
    {u"S1"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"S2"_us, bxAnsiString, u"AnsiString"_us, pikInput},
};
constexpr TParameterInfo cTextSubText[] = {
    {u"AText"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"ASubText"_us, bxAnsiString, u"AnsiString"_us, pikInput},
};
constexpr TParameterInfo cTextFromTo[] = {
    {u"AText"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"AFromText"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"AToText"_us, bxAnsiString, u"AnsiString"_us, pikInput},
};
// Each row is named "T<Name>Function", points at this file's wrapper of that name, and is marked
// deterministic.
#define VESK_ANSI_ROW(Name, Params)   \
  constinit const auto c##Name##Row = \
      MakeWrapperRow(u"T" #Name "Function"_us, Params, &Name, rfDeterministic);
VESK_ANSI_ROW(AnsiUpperCase, cS)
VESK_ANSI_ROW(AnsiLowerCase, cS)
VESK_ANSI_ROW(AnsiCompareStr, cS1S2)
VESK_ANSI_ROW(AnsiCompareText, cS1S2)
VESK_ANSI_ROW(AnsiContainsStr, cTextSubText)
VESK_ANSI_ROW(AnsiContainsText, cTextSubText)
VESK_ANSI_ROW(AnsiReplaceStr, cTextFromTo)
VESK_ANSI_ROW(AnsiReplaceText, cTextFromTo)
VESK_ANSI_ROW(AnsiSameText, cS1S2)
VESK_ANSI_ROW(AnsiSameStr, cS1S2)
#undef VESK_ANSI_ROW

constinit const UnicodeString cNames[] = {
    u"AnsiUpperCase"_us,   u"AnsiLowerCase"_us,    u"AnsiCompareStr"_us, u"AnsiCompareText"_us,
    u"AnsiContainsStr"_us, u"AnsiContainsText"_us, u"AnsiReplaceStr"_us, u"AnsiReplaceText"_us,
    u"AnsiSameText"_us,    u"AnsiSameStr"_us,
};

}  // namespace

// The names must stay in the order of the class list in RegisterUtilFunctionAnsiWrappers, because
// names and classes are paired by position.
void InitUtilFunctionAnsiRegNames(TRegInfo& RegInfo) { RegInfo.RecNames = cNames; }

void RegisterUtilFunctionAnsiWrappers(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration&,
                                      const TRegInfo& RegInfo) {
  // Each Next yields the following name of the record; Done is called after all ten have been
  // read.
  TRegNameReader Names(RegInfo, u"uclsUtilFunctionAnsiWrappers");
  for (const TFunctionClass* C :
       {&cAnsiUpperCaseRow.Class, &cAnsiLowerCaseRow.Class, &cAnsiCompareStrRow.Class,
        &cAnsiCompareTextRow.Class, &cAnsiContainsStrRow.Class, &cAnsiContainsTextRow.Class,
        &cAnsiReplaceStrRow.Class, &cAnsiReplaceTextRow.Class, &cAnsiSameTextRow.Class,
        &cAnsiSameStrRow.Class})
    Register.AddFunction(Names.Next(), *C);
  Names.Done();
}

}  // namespace Vesk
