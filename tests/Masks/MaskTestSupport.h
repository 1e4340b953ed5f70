// Helpers shared by the mask tests: option shorthands, a chunked character provider that can fail, and
// the in-use counts of a family's pools.
#pragma once

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Masks/uclsMaskUtils.h"
#include "Platform/Core/Interfaces.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {
// Results print by name in test failures.
inline void PrintTo(TMatchResult r, std::ostream* os) {
  static const char* const names[] = {"mrNone", "mrPartialMatch", "mrExactMatch", "mrMatchBounded", "mrMatchUnbounded"};
  *os << (r <= mrMatchUnbounded ? names[r] : "?");
}
}  // namespace Vesk

namespace Vesk::MaskTest {

inline constexpr TAdvMatchOptions None{};
inline constexpr TAdvMatchOptions G{aoGroups};
inline constexpr TAdvMatchOptions C{aoCaseSensitive};
inline constexpr TAdvMatchOptions GP{aoGroups, aoRepeatingGroup};
inline constexpr TAdvMatchOptions P{aoRepeatingGroup};
inline constexpr TAdvMatchOptions RSE{aoRootGroupMatchAll, aoMatchAllStart, aoMatchAllEnd};

// Serves a text in chunks of ChunkSize; with FailAtChunk >= 0 that chunk raises instead.
template <class CharT>
class TChunkProvider : public TInterfacedObject, public IBasicCharacterIndexProvider<CharT> {
 public:
  TChunkProvider(std::basic_string<CharT> Text, int32_t ChunkSize, int32_t FailAtChunk = -1)
      : FText(std::move(Text)), FChunkSize(ChunkSize), FFailAtChunk(FailAtChunk) {}

  bool GetNextChunk(const CharT*& Buffer, int32_t& StartIndex, int32_t& Count) override {
    if (FChunk++ == FFailAtChunk) throw std::runtime_error("provider failed");
    const int32_t length = static_cast<int32_t>(FText.size());
    Buffer = FText.data() + FNext;
    StartIndex = FNext;
    Count = std::min(FChunkSize, length - FNext);
    FNext += Count;
    return FNext < length;
  }
  bool GetPendingCount(int32_t& Count) override {
    Count = 0;
    return false;
  }

 private:
  std::basic_string<CharT> FText;
  int32_t FChunkSize;
  int32_t FFailAtChunk;
  int32_t FNext = 0;
  int32_t FChunk = 0;
};

template <class CharT>
TComPtr<IBasicCharacterIndexProvider<CharT>> Chunks(std::basic_string<CharT> Text, int32_t ChunkSize = 1 << 30,
                                                     int32_t FailAtChunk = -1) {
  return MakeInterfaced<TChunkProvider<CharT>, IBasicCharacterIndexProvider<CharT>>(std::move(Text), ChunkSize,
                                                                                   FailAtChunk);
}

// Records in use, pool by pool, in the record's field order.
inline std::array<uint32_t, 8> InUse(const TMaskAllocatersRecord& m) {
  return {m.RecCharacterStateVisit->UsedRecords(), m.RecMaskState->UsedRecords(), m.RecPathContext->UsedRecords(),
          m.RecTransition->UsedRecords(),          m.RecContextRegistration->UsedRecords(),
          m.RecGroupState->UsedRecords(),          m.RecPath->UsedRecords(),
          m.RecCharacterRange->UsedRecords()};
}

// The records that a finished match must have given back: visits, path contexts, registrations, paths.
inline std::array<uint32_t, 4> MatchRecords(const TMaskAllocatersRecord& m) {
  return {m.RecCharacterStateVisit->UsedRecords(), m.RecPathContext->UsedRecords(),
          m.RecContextRegistration->UsedRecords(), m.RecPath->UsedRecords()};
}

// UTF-16 text of code units below 256 as the bytes of the 8-bit twin.
inline std::string Narrow(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) r.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  return r;
}

inline bool FitsInByte(std::u16string_view s) {
  for (char16_t c : s)
    if (c > 255) return false;
  return true;
}

}  // namespace Vesk::MaskTest
