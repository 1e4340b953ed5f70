// Number and unit texts. The first byte chooses what reads the rest (UTF-8):
//   0  TDecimal::FromString: a success gives a well-formed decimal that its own text reads back as the
//      same value; a failure leaves the decimal as it was
//   1  the number grammar            2  the unit-string grammar       3  the display unit-string grammar
//   4  the expression grammar (numbers with units, uncertainties and operators)
// modes 1-4 as the parser target: bit 3 a raising parser, bit 4 best-matching paths, bits 5-7 chunks.
#include <initializer_list>

#include "FuzzParseSupport.h"
#include "Utils/uclsDecimalUtils.h"

using namespace Vesk;

namespace {

// Every digit nibble is 0..9, the sign one of -1, 0, 1, and zero exactly when every digit is.
bool WellFormed(const TDecimal& D) {
  bool allZero = true;
  for (uint64_t part : {D.RecHighValue, D.RecLowValue})
    for (int i = 0; i < 16; ++i) {
      const uint64_t digit = (part >> (4 * i)) & 15;
      if (digit > 9) return false;
      allZero = allZero && digit == 0;
    }
  return (D.RecSign == -1 || D.RecSign == 0 || D.RecSign == 1) && (D.RecSign == 0) == allZero;
}

bool SameValue(const TDecimal& A, const TDecimal& B) { return !(A < B) && !(B < A); }

void CheckDecimalText(std::u16string_view Text) {
  TDecimal d = TDecimal::Create(int64_t{-7});
  const TDecimal before = d;
  if (!d.FromString(Text)) {
    MORVANE_FUZZ_REQUIRE(d == before);
    return;
  }
  MORVANE_FUZZ_REQUIRE(WellFormed(d));
  for (TDF style : {NormSigNoTrailingZero, ScientificNoTrailingZero}) {
    const UnicodeString shown = DecimalToStr(d, 32, style, false, u'.', 0);
    TDecimal back;
    MORVANE_FUZZ_REQUIRE(back.FromString(shown.view()));
    MORVANE_FUZZ_REQUIRE(SameValue(back, d));
  }
}

TCodeParser& ParserFor(bool UseExceptions) {
  static TCodeParser plain({});
  static TCodeParser raising({goUseExceptions});
  return UseExceptions ? raising : plain;
}

Fuzz::TSmallWorldProvider* Provider() {
  static TComPtr<Fuzz::TSmallWorldProvider> provider = New<Fuzz::TSmallWorldProvider>();
  return provider.Get();
}

}  // namespace

// Builds the parsers before the first input, whose time limit their building would otherwise count
// against.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ParserFor(false);
  Provider();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  static constexpr TGrammarKind cGrammars[8] = {grNumber, grNumber, grUnitString, grDisplayUnitString,
                                                grExpression, grNumber, grUnitString, grExpression};
  Fuzz::TInput input(Data, Size);
  const uint8_t mode = input.Byte();
  const std::u16string text = Fuzz::Wide(input.Rest());
  if ((mode & 7) == 0) {
    CheckDecimalText(text);
    return 0;
  }
  TParseOptions options;
  if (mode & 16) options.Include(poRegisterBestMatchingPath);
  Fuzz::CheckedParse(ParserFor(mode & 8), text, cGrammars[mode & 7], options, Provider(), Fuzz::cChunkSizes[mode >> 5]);
  return 0;
}
