// Mask compile and match, mask and value both from the input:
//   byte 0      the options (bits 0-5: groups, case-sensitive, match-all start and end, root group
//               match-all, repeating group)
//   byte 1      bits 0-2 the chunk size of the path-keeping match
//   then        the mask up to the first #0, the value after it
// Both twins run: the UTF-16 one on the text read as UTF-8, the 8-bit one on the bytes. What must hold:
// the plain and the path-keeping match agree, a mask object of a manager with the same options agrees
// with the machine compiled directly, the twins agree where both see the same (7-bit) text, and once the
// machines are released every pool is empty again.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FuzzSupport.h"
#include "Masks/uclsAnsiMaskManager.h"
#include "Masks/uclsAnsiMasks.h"
#include "Masks/uclsMaskManager.h"
#include "Masks/uclsMasks.h"
#include "Platform/Core/Objects.h"

using namespace Vesk;

namespace {

std::array<uint32_t, 8> InUse(const TMaskAllocatersRecord& m) {
  return {m.RecCharacterStateVisit->UsedRecords(), m.RecMaskState->UsedRecords(), m.RecPathContext->UsedRecords(),
          m.RecTransition->UsedRecords(),          m.RecContextRegistration->UsedRecords(),
          m.RecGroupState->UsedRecords(),          m.RecPath->UsedRecords(),
          m.RecCharacterRange->UsedRecords()};
}

// Compiles and matches in both ways; returns the result. Value ends at its first #0 for both.
template <class CharT>
TMatchResult CheckTwin(TMaskAllocatersRecord& m, std::basic_string_view<CharT> Mask, std::basic_string<CharT> Value,
                       TAdvMatchOptions Options, int32_t ChunkSize) {
  Value.resize(std::char_traits<CharT>::length(Value.c_str()));
  PMaskState end = nullptr;
  PMaskState start = CompileMaskT<CharT>(Mask, m, end, Options, nullptr);
  const TMatchResult plain = MatchMaskT<CharT>(start, Value.c_str(), m);
  // A second match on the same machine: the marks of the first must not show.
  MORVANE_FUZZ_REQUIRE(MatchMaskT<CharT>(start, Value.c_str(), m) == plain);
  PCharacterStateVisit visits = nullptr;
  TComPtr<Fuzz::TChunkedProvider<CharT>> chunks =
      New<Fuzz::TChunkedProvider<CharT>>(std::basic_string_view<CharT>(Value), ChunkSize > 0 ? ChunkSize : 1 << 30);
  const TMatchResult path = MatchMaskPathT<CharT>(start, *chunks, visits, m);
  if (visits != nullptr) {
    PPathRecord best = SelectBestPath(visits);
    // Visits that consumed characters have a path; an empty value has none to keep.
    MORVANE_FUZZ_REQUIRE(best != nullptr || Value.empty());
    if (best != nullptr) m.RecPath->DropReference(best);
  }
  m.RecCharacterStateVisit->ReleaseList(visits);
  MORVANE_FUZZ_REQUIRE(path == plain);
  ReleaseMask(start, m);
  return plain;
}

template <class CharT>
void CheckManager(std::basic_string_view<CharT> Mask, const std::basic_string<CharT>& Value, TAdvMatchOptions Options,
                  TMatchResult Expected) {
  auto manager = New<TMaskManagerT<CharT>>();
  for (uint8_t o = aoGroups; o <= aoRepeatingGroup; ++o) manager->SetByIndex(o, Options.Contains(static_cast<TAdvMatchOption>(o)));
  auto* object = manager->NewObject(BasicRefString<CharT>(Mask));
  const bool expected = Expected == mrExactMatch || Expected == mrMatchBounded || Expected == mrMatchUnbounded;
  MORVANE_FUZZ_REQUIRE(object->Matches(BasicRefString<CharT>(Value.c_str())) == expected);
}

// The different non-empty pieces of Mask between bars (escapes and groups aside).
template <class CharT>
std::size_t DifferentPieces(std::basic_string_view<CharT> Mask) {
  std::vector<std::basic_string_view<CharT>> pieces;
  for (std::size_t from = 0; from <= Mask.size();) {
    const std::size_t bar = std::min(Mask.find(CharT('|'), from), Mask.size());
    if (bar > from) pieces.push_back(Mask.substr(from, bar - from));
    from = bar + 1;
  }
  std::sort(pieces.begin(), pieces.end());
  return std::size_t(std::unique(pieces.begin(), pieces.end()) - pieces.begin());
}

// The match-all groups of a mask: all of them, and those that another group's bracket closes (openings
// that no check leads back to).
struct TGroups {
  std::size_t Opened = 0, ClosedByAnotherBracket = 0;
  // How many sets of found alternatives the match-all groups can tell apart together: per group the
  // product over its classes of interchangeable alternatives of (members + 1), and the groups' products
  // multiplied (an upper bound; groups side by side do not multiply).
  double FoundSets = 1;
  // How many counts of empty alternatives found the groups can tell apart together: per group its
  // empty alternatives + 1, multiplied. A context stacked by a group closed by another bracket holds
  // these counts once more.
  double EmptyCounts = 1;
};
template <class CharT>
TGroups CountGroups(std::basic_string_view<CharT> Mask, TAdvMatchOptions Options) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  const PMaskState start = CompileMaskT<CharT>(Mask, m, end, Options, nullptr);
  std::unordered_set<PMaskState> seen{start}, opened, checked;
  // Per group exit: its closing rides (alternative index, the index + 1 of the one before in its class).
  std::unordered_map<PMaskState, std::map<int32_t, uint32_t>> closing;
  // Per group exit and state: the closing rides that leave the state. Several from one state close
  // empty alternatives (the matcher takes them as interchangeable).
  std::unordered_map<PMaskState, std::unordered_map<PMaskState, uint32_t>> closingFrom;
  std::unordered_map<PMaskState, PMaskState> entryOfExit;
  for (std::vector<PMaskState> work{start}; !work.empty();) {
    const PMaskState s = work.back();
    work.pop_back();
    for (PCharacterTransition t = s->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
      PMaskState next[2] = {t->RecToState, nullptr};
      if (t->RecTransitionKind == tkCreateMatchAllContext) opened.insert(t->RecToState);
      if (t->RecTransitionKind == tkFreeRide && t->RecTransitionIndex >= 0) {
        closing[t->RecToState][t->RecTransitionIndex] = t->RecPathCount;
        ++closingFrom[t->RecToState][s];
      }
      if (t->RecTransitionKind == tkCheckAll) {
        checked.insert(next[1] = t->RecAlternateTransition->RecToState);
        entryOfExit[s] = next[1];
      }
      for (PMaskState n : next)
        if (n != nullptr && seen.insert(n).second) work.push_back(n);
    }
  }
  ReleaseMask(start, m);
  FreeMaskAllocaters(m);
  TGroups groups;
  for (const auto& [exit, rides] : closing) {
    // The root match-all has rules of its own.
    if (auto it = entryOfExit.find(exit); it != entryOfExit.end() && opened.count(it->second) == 0) continue;
    std::unordered_map<int32_t, int32_t> headOf;
    std::unordered_map<int32_t, uint32_t> members;
    for (const auto& [index, linked] : rides) {
      const auto before = headOf.find(int32_t(linked) - 1);
      const int32_t head = linked != 0 && before != headOf.end() ? before->second : index;
      headOf[index] = head;
      ++members[head];
    }
    for (const auto& [head, count] : members) groups.FoundSets *= double(count + 1);
    uint32_t empties = 0;
    for (const auto& [from, count] : closingFrom[exit]) empties = std::max(empties, count > 1 ? count : 0);
    groups.EmptyCounts *= double(empties + 1);
  }
  groups.Opened = opened.size();
  groups.ClosedByAnotherBracket =
      std::size_t(std::count_if(opened.begin(), opened.end(), [&](PMaskState e) { return checked.count(e) == 0; }));
  return groups;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  Fuzz::TInput input(Data, Size);
  TAdvMatchOptions options;
  const uint8_t bits = input.Byte();
  for (uint8_t o = aoGroups; o <= aoRepeatingGroup; ++o)
    if (bits & (1u << o)) options.Include(static_cast<TAdvMatchOption>(o));
  const int32_t chunk = Fuzz::cChunkSizes[input.Byte() & 7];
  const std::string_view mask = input.Until(0);
  const std::string_view value = input.Rest();
  // The rules below look at both twins' masks: the wide twin reads overlong forms as ASCII ("\xC1\xBD"
  // is "}"), so its groups and bars may differ from the bytes' (the bytes alone let through masks whose
  // wide twin took minutes).
  const std::u16string wideMask = Fuzz::Wide(mask);
  // Under a root match-all each alternative may be found anywhere, and the contexts tell apart which
  // of the different ones were found so far: up to 2^n of them for n different alternatives that all
  // occur (twelve take seconds), since each set found leaves a different rest to find. Empty and repeated
  // alternatives are counted instead and cost little, though each multiplies the contexts of the
  // others. Masks of more than three different non-empty pieces between bars lose the root match-all;
  // while fuzzing also masks of more than four bars (three different and five empty alternatives took
  // 0.25 to 0.4 s in the instrumented build, a minute before, and over a second on a busy machine), so
  // that the fuzzer spends its time elsewhere. The replay keeps the root match-all that the reproducers
  // with more bars were found with.
#ifdef MORVANE_FUZZ_REPLAY
  constexpr std::ptrdiff_t cMaxBars = PTRDIFF_MAX;
#else
  constexpr std::ptrdiff_t cMaxBars = 4;
#endif
  if (std::max(DifferentPieces(mask), DifferentPieces(std::u16string_view(wideMask))) > 3 ||
      std::max(std::count(mask.begin(), mask.end(), '|'), std::count(wideMask.begin(), wideMask.end(), u'|')) > cMaxBars)
    options.Exclude(aoRootGroupMatchAll);
  // Nested match-all groups tell apart the found alternatives of every level: the contexts multiply with
  // the levels (eight groups in four levels took seconds on fifty characters). A match-all group closed
  // by another group's bracket keeps its context, and the alternatives of the groups around it are
  // recorded in that context instead of their own: every further such group stacks one more context
  // whose found alternatives a check later reads (three of them took seconds, six over a minute on ten
  // characters). Masks with more than one such group lose the groups; while fuzzing also masks of more
  // than four match-all groups. The replay keeps the groups that the reproducers were found with.
#ifdef MORVANE_FUZZ_REPLAY
  constexpr std::size_t cMaxGroups = SIZE_MAX;
#else
  constexpr std::size_t cMaxGroups = 4;
#endif
  // A match-all group of n different alternatives that all may occur anywhere (behind stars) is the
  // root's problem again: up to 2^n contexts, each followed over the whole text (five over 4,000
  // characters took 3 s, ten over 30 characters 4 s, a group of nine classes around one of seven over
  // 14 characters 5 s). While fuzzing, masks whose groups can tell apart more found sets than 2^13
  // divided by the value's length lose the groups. With a match-all group closed by another bracket,
  // the counts of empty alternatives found on every level are held once more in the context it stacks,
  // where they multiply (three empty alternatives around "[)" took 3 to 5 s on six characters; 0.3 s
  // without them): while fuzzing, such masks count them into the found sets twice, once for the
  // groups' own contexts and once for the stacked one (counted once, 896 found sets and seven counts
  // took 2 to 5 s on the empty value). Without such a group the counts multiply the contexts as well,
  // at less cost each (three groups of 8,192 found sets and sixteen counts took 0.5 to 1.4 s on the
  // empty value, of 6,144 found sets 0.2 s): there a quarter of their number counts.
#ifdef MORVANE_FUZZ_REPLAY
  constexpr double cMaxFoundSetSteps = HUGE_VAL;
#else
  constexpr double cMaxFoundSetSteps = 1 << 13;
#endif
  const auto tooManyGroups = [&](const TGroups& groups) {
    const double empties = groups.ClosedByAnotherBracket != 0 ? groups.EmptyCounts * groups.EmptyCounts
                                                              : std::max(1.0, groups.EmptyCounts / 4);
    return groups.ClosedByAnotherBracket > 1 || groups.Opened > cMaxGroups ||
           groups.FoundSets * empties * double(value.size() + 1) > cMaxFoundSetSteps;
  };
  if (options.Contains(aoGroups) &&
      (tooManyGroups(CountGroups(mask, options)) || tooManyGroups(CountGroups(std::u16string_view(wideMask), options))))
    options.Exclude(aoGroups);

  const std::size_t objectsBefore = TObject::LiveObjectCount();
  {
    TMaskAllocatersRecord m;
    CreateMaskAllocaters(m);
    const TMatchResult wide = CheckTwin<char16_t>(m, wideMask, Fuzz::Wide(value), options, chunk);
    const TMatchResult ansi = CheckTwin<char>(m, mask, std::string(value), options, chunk);
    const auto sevenBit = [](std::string_view s) {
      for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
      return true;
    };
    if (sevenBit(mask) && sevenBit(value)) MORVANE_FUZZ_REQUIRE(wide == ansi);
    MORVANE_FUZZ_REQUIRE((InUse(m) == std::array<uint32_t, 8>{}));
    FreeMaskAllocaters(m);
    CheckManager<char16_t>(wideMask, Fuzz::Wide(value), options, wide);
    CheckManager<char>(mask, std::string(value), options, ansi);
  }
  MORVANE_FUZZ_REQUIRE(TObject::LiveObjectCount() == objectsBefore);
  return 0;
}
