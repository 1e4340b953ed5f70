// The mask language: compiling mask text into a state machine, running the machine over a value, and
// keeping the paths that the text extracters read.
//
// A mask is read left to right; * ? ^ % < are special under every option, ( ) [ ] | with aoGroups
// (| also with aoRootGroupMatchAll), { } with aoRepeatingGroup. Compilation never fails and raises
// nothing but out-of-memory: malformed constructs are dropped or end the mask by fixed rules.
//
// Matching simulates the nondeterministic machine breadth-first, one step per input character, with no
// backtracking. The machine keeps per-match marks in its states, so one machine serves one match at a
// time; a match cut short by an exception leaves psDirty on the start state and the next match (or
// ReleaseMask) repairs the marks first.
//
// Every routine is one template over the character type: char16_t here, char in uclsAnsiMasks.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "Masks/uclsMaskUtils.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {

// Collects the ranges of one character set while a mask compiles.
class TCharSetManager : public TObject {
  VESK_CLASS(TCharSetManager, TObject)
  explicit TCharSetManager(const TMaskAllocatersRecord& MaskAllocaters) noexcept
      : FCharacterRangeRecordAllocater(MaskAllocaters.RecCharacterRange.get()),
        FTransitionRecordAllocater(MaskAllocaters.RecTransition.get()) {}
  TCharSetManager(const TCharSetManager&) = delete;
  TCharSetManager& operator=(const TCharSetManager&) = delete;
  ~TCharSetManager() override { Clear(); }

  // A range whose high bound is below its low bound is left out.
  void AddCharacterRange(char16_t ACharLow, char16_t ACharHigh);
  // One set transition that takes over the collected ranges.
  void CreateTransitions(PMaskState FromState, PMaskState ToState, int32_t Index);
  void Clear() noexcept;

  bool FNegated = false;

 private:
  TCharacterRangeRecordAllocater* FCharacterRangeRecordAllocater;
  PCharacterRangeRecord FCharacterRangeHead = nullptr;
  PCharacterRangeRecord FCharacterRangeTail = nullptr;
  Masks::TTransitionRecordAllocater* FTransitionRecordAllocater;
};

template <class CharT>
PMaskState CompileMaskT(std::basic_string_view<CharT> Mask, TMaskAllocatersRecord& MaskAllocaters,
                        PMaskState& EndState, TAdvMatchOptions Options, const TMaskSpecialChars* SpecialChars);
template <class CharT>
TMatchResult MatchMaskT(PMaskState StartState, const CharT* Value, TMaskAllocatersRecord& MaskAllocaters);
template <class CharT>
TMatchResult MatchMaskPathT(PMaskState StartState, IBasicCharacterIndexProvider<CharT>& CharacterProvider,
                            PCharacterStateVisit& Visits, TMaskAllocatersRecord& MaskAllocaters);
template <class CharT>
BasicRefString<CharT> EscapeMaskTextT(const BasicRefString<CharT>& Text, const TMaskSpecialChars* SpecialChars);

extern template PMaskState CompileMaskT<char16_t>(std::u16string_view, TMaskAllocatersRecord&, PMaskState&,
                                                  TAdvMatchOptions, const TMaskSpecialChars*);
extern template PMaskState CompileMaskT<char>(std::string_view, TMaskAllocatersRecord&, PMaskState&,
                                              TAdvMatchOptions, const TMaskSpecialChars*);
extern template TMatchResult MatchMaskT<char16_t>(PMaskState, const char16_t*, TMaskAllocatersRecord&);
extern template TMatchResult MatchMaskT<char>(PMaskState, const char*, TMaskAllocatersRecord&);
extern template TMatchResult MatchMaskPathT<char16_t>(PMaskState, IWideCharacterIndexProvider&,
                                                      PCharacterStateVisit&, TMaskAllocatersRecord&);
extern template TMatchResult MatchMaskPathT<char>(PMaskState, ICharacterIndexProvider&, PCharacterStateVisit&,
                                                  TMaskAllocatersRecord&);
extern template UnicodeString EscapeMaskTextT<char16_t>(const UnicodeString&, const TMaskSpecialChars*);
extern template AnsiString EscapeMaskTextT<char>(const AnsiString&, const TMaskSpecialChars*);

// Compiles Mask (all of it; empty is the empty mask) and returns the start state; EndState receives the
// state where the last construct ended. No table means MaskSpecialChars.
inline PMaskState CompileMask(std::u16string_view Mask, TMaskAllocatersRecord& MaskAllocaters, PMaskState& EndState,
                              TAdvMatchOptions Options, const TMaskSpecialChars* SpecialChars = nullptr) {
  return CompileMaskT<char16_t>(Mask, MaskAllocaters, EndState, Options, SpecialChars);
}

// Returns every state and transition of a machine, with their range lists, to the pools; nil does nothing.
// Serves both twins.
void ReleaseMask(PMaskState StartState, TMaskAllocatersRecord& MaskAllocaters);

// How the value (read up to its first #0; nil is empty) relates to the mask. A nil machine gives mrNone.
inline TMatchResult MatchMask(PMaskState StartState, const char16_t* Value, TMaskAllocatersRecord& MaskAllocaters) {
  return MatchMaskT<char16_t>(StartState, Value, MaskAllocaters);
}

// As MatchMask over the provider's chunks, keeping the paths by which the input is consumed: after each
// character only the preferred path (as SelectBestPath prefers) per state and context, which keeps the
// preferred path overall. Visits receives the visits that completed the input (nil when none); release
// them with ReleaseList.
inline TMatchResult MatchMaskPath(PMaskState StartState, IWideCharacterIndexProvider& CharacterProvider,
                                  PCharacterStateVisit& Visits, TMaskAllocatersRecord& MaskAllocaters) {
  return MatchMaskPathT<char16_t>(StartState, CharacterProvider, Visits, MaskAllocaters);
}

// The preferred path among the visits' paths, with one reference for the caller; nil for no visits. At the
// first position where two paths differ a literal beats a set, a set beats anything else, then the earlier
// mask position wins: a star takes as little as it can.
PPathRecord SelectBestPath(PCharacterStateVisit Visits);
// Negative when Candidate is preferred to Best.
int32_t ComparePathRecords(PPathRecord Best, PPathRecord Candidate);

// Text with the escape character put before every special character, so that the mask made from it
// matches exactly the text.
inline UnicodeString EscapeMaskText(const UnicodeString& Text, const TMaskSpecialChars* SpecialChars = nullptr) {
  return EscapeMaskTextT<char16_t>(Text, SpecialChars);
}

}  // namespace Vesk
