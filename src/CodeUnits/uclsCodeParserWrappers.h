// The code parser for scripts: a script makes a parser, parses a text with any grammar kind, walks the
// tree's elements through their typed pointers and gives the result back through the same parser.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the parser's 3 member names.
void InitCodeParserRegNames(TRegInfo& Info);
// Points Info at the 4 names of the result's and the elements' properties.
void InitCodeElementRegNames(TRegInfoEx& Info);
// The properties of the two pointer types, the grammar kinds and element types as constants, then
// the parser's members.
void RegisterCodeParserWrappers(TIdentifierRegister& IdentifierRegister,
                                TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info,
                                const TRegInfoEx& InfoEx);
void RegisterCodeParserClass(TIdentifierRegister& IdentifierRegister,
                             TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
