// The common-shape reading of expressions and statements against the parse engine on any text: both
// must give the same outcome, tree, error report and raised message. The first byte chooses:
//   bit 0     the statement grammar instead of the expression grammar
//   bit 1     names resolved by a small identifier provider
//   bits 2-3  a parser whose handlers raise their errors (1), that prefers currency for numbers (2), or
//             neither (0, 3)
// the rest is the text (UTF-8; a stray byte is its own character).
#include "CodeEval/ParseOutcomeSupport.h"
#include "FuzzParseSupport.h"

using namespace Vesk;

namespace {

TCodeParser& ShapesParserFor(int Kind) {
  static TCodeParser plain({});
  static TCodeParser raising({goUseExceptions});
  static TCodeParser currency({goPreferCurrency});
  return Kind == 1 ? raising : Kind == 2 ? currency : plain;
}

Fuzz::TSmallWorldProvider* ShapesProvider() {
  static TComPtr<Fuzz::TSmallWorldProvider> provider = New<Fuzz::TSmallWorldProvider>();
  return provider.Get();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int k = 0; k < 3; ++k) ShapesParserFor(k);
  ShapesProvider();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  Fuzz::TInput input(Data, Size);
  const uint8_t mode = input.Byte();
  const std::u16string text = Fuzz::Wide(input.Rest());
  const std::string difference = ParseOutcome::FastFullDifference(
      ShapesParserFor((mode >> 2) & 3), text, (mode & 1) ? grStatement : grExpression, {},
      (mode & 2) ? ShapesProvider() : nullptr);
  if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
  MORVANE_FUZZ_REQUIRE(difference.empty());
  return 0;
}
