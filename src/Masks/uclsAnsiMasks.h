// The 8-bit twins of the mask routines: AnsiChar masks and values, bytes compared unsigned, only a..z
// folded, a set's code sign keeping the low 8 bits. The algorithms are the templates of uclsMasks.h; the
// records are the same, so one TMaskAllocatersRecord serves both twins.
#pragma once

#include "Masks/uclsMasks.h"

namespace Vesk {

inline PMaskState CompileAnsiMask(std::string_view Mask, TMaskAllocatersRecord& MaskAllocaters, PMaskState& EndState,
                                  TAdvMatchOptions Options, const TMaskSpecialChars* SpecialChars = nullptr) {
  return CompileMaskT<char>(Mask, MaskAllocaters, EndState, Options, SpecialChars);
}

inline TMatchResult MatchAnsiMask(PMaskState StartState, const char* Value, TMaskAllocatersRecord& MaskAllocaters) {
  return MatchMaskT<char>(StartState, Value, MaskAllocaters);
}

inline TMatchResult MatchAnsiMaskPath(PMaskState StartState, ICharacterIndexProvider& CharacterProvider,
                                      PCharacterStateVisit& Visits, TMaskAllocatersRecord& MaskAllocaters) {
  return MatchMaskPathT<char>(StartState, CharacterProvider, Visits, MaskAllocaters);
}

inline AnsiString EscapeMaskText(const AnsiString& Text, const TMaskSpecialChars* SpecialChars = nullptr) {
  return EscapeMaskTextT<char>(Text, SpecialChars);
}

}  // namespace Vesk
