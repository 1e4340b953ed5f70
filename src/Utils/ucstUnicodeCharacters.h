// Character ranges of the unit grammars.
#pragma once

#include <span>

namespace Vesk {

struct TWideCharRangeRecord {
  char16_t RecLowChar;
  char16_t RecHighChar;
};
// A list of character ranges, each from RecLowChar to RecHighChar inclusive.
using TWideCharRanges = std::span<const TWideCharRangeRecord>;

namespace Detail {
inline constexpr TWideCharRangeRecord UnitSymbolCharacterTable[] = {
    {u'#', u'%'},
    {u'A', u'Z'},
    {u'_', u'_'},
    {u'a', u'z'},
    {u'\u00B0', u'\u00B0'},  // degree sign
    {u'\u0391', u'\u03A1'},  // Greek capitals; U+03A2 is unassigned
    {u'\u03A3', u'\u03A9'},
    {u'\u03B1', u'\u03C9'},  // Greek small letters
    {u'\u20AC', u'\u20AC'},  // euro sign
};
}  // namespace Detail

// The characters allowed in unit symbols, in the order in which the unit grammars add their transitions.
// A constant table: it exists before any start-up code runs and needs no release.
inline constexpr TWideCharRanges UnitSymbolCharacters{Detail::UnitSymbolCharacterTable};

}  // namespace Vesk
