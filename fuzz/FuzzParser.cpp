// The expression and statement grammars over any text. The first byte chooses:
//   bit 0     the statement grammar instead of the expression grammar
//   bit 1     no white space allowed around the text
//   bit 2     best-matching paths registered (a failure must then name a position)
//   bit 3     a parser whose handlers raise their errors instead of rejecting the path
//   bit 4     a parser that prefers currency for numbers
//   bits 5-7  the text served in chunks of 1, 2, 3, 5, 8, 13 or 64 characters instead of whole (0)
// the rest is the text (UTF-8; a stray byte is its own character).
#include "FuzzParseSupport.h"

using namespace Vesk;

namespace {

TCodeParser& ParserFor(bool UseExceptions, bool PreferCurrency) {
  static TCodeParser plain({});
  static TCodeParser raising({goUseExceptions});
  static TCodeParser currency({goPreferCurrency});
  static TCodeParser both({goUseExceptions, goPreferCurrency});
  if (UseExceptions) return PreferCurrency ? both : raising;
  return PreferCurrency ? currency : plain;
}

Fuzz::TSmallWorldProvider* Provider() {
  static TComPtr<Fuzz::TSmallWorldProvider> provider = New<Fuzz::TSmallWorldProvider>();
  return provider.Get();
}

}  // namespace

// Builds the parsers before the first input, whose time limit their building would otherwise count
// against.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ParserFor(false, false);
  Provider();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  Fuzz::TInput input(Data, Size);
  const uint8_t mode = input.Byte();
  const std::u16string text = Fuzz::Wide(input.Rest());
  TParseOptions options;
  if (mode & 2) options.Include(poDisallowSurroundingWhiteSpace);
  if (mode & 4) options.Include(poRegisterBestMatchingPath);
  Fuzz::CheckedParse(ParserFor(mode & 8, mode & 16), text, (mode & 1) ? grStatement : grExpression, options,
                     Provider(), Fuzz::cChunkSizes[mode >> 5]);
  return 0;
}
