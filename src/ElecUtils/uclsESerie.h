// The preferred-number series of IEC 60063 (E1 to E192) as decimal tables of one decade, and the
// matching of any positive decimal to a series value: the next lower, the next higher, or the nearest
// one on a logarithmic scale, with the decade carried as a power of ten.
//
// A series is a doubly linked list of nodes in ascending order plus a balanced search tree over the same
// nodes. Each node knows the interval [MatchLowValue, MatchHighValue) of one-decade values that are
// nearest to it on a log scale; the bounds are geometric means computed once in double precision and
// kept as decimals, so matching is one tree descent with decimal comparisons and no floating point.
// A finished series never changes: any number of threads may read it. GetESerie hands out one shared
// series per type, built once (std::call_once), never half-built.
#pragma once

#include <cstdint>

#include "Platform/Core/Objects.h"
#include "Platform/Core/TypInfo.h"
#include "Utils/uclsDecimalUtils.h"

namespace Vesk {

// The number is the count of values in one decade.
enum class TESerie : uint8_t { E1, E3, E6, E12, E24, E48, E96, E192 };
enum class TMatchValueKind : uint8_t { LessOrEqual, MoreOrEqual, Closest };

inline constexpr int32_t cESerieCount = 8;
inline constexpr int32_t cMatchValueKindCount = 3;

class TSerie;

// One value of one series.
class TSerieNode : public TObject {
  VESK_CLASS(TSerieNode, TObject)
  friend class TSerie;

  // A node of no series: every other field stays zero or nil; whoever made it frees it.
  TSerieNode(const TDecimal& Value, TESerie LowSerie) noexcept : FValue(Value), FLowSerie(LowSerie) {}

  const TDecimal& Value() const noexcept { return FValue; }
  TESerie LowSerie() const noexcept { return FLowSerie; }
  uint32_t OrderedPosition() const noexcept { return FOrderedPosition; }
  TSerieNode* Previous() const noexcept { return FPrevious; }
  TSerieNode* Next() const noexcept { return FNext; }
  TSerieNode* Less() const noexcept { return FLess; }
  TSerieNode* More() const noexcept { return FMore; }
  TSerie* Serie() const noexcept { return FSerie; }
  const TDecimal& MatchLowValue() const noexcept { return FMatchLowValue; }
  const TDecimal& MatchHighValue() const noexcept { return FMatchHighValue; }

 private:
  TDecimal FValue;
  TESerie FLowSerie;
  uint32_t FOrderedPosition = 0;
  TSerieNode* FPrevious = nullptr;
  TSerieNode* FNext = nullptr;
  TSerieNode* FLess = nullptr;
  TSerieNode* FMore = nullptr;
  TSerie* FSerie = nullptr;
  TDecimal FMatchLowValue;
  TDecimal FMatchHighValue;
};

// One series; it owns its nodes.
class TSerie : public TObject {
  VESK_CLASS(TSerie, TObject)

  // Raises EElecUtilsInvalidValue for a type beyond E192.
  explicit TSerie(TESerie SerieType);
  ~TSerie() override;
  TSerie(const TSerie&) = delete;
  TSerie& operator=(const TSerie&) = delete;

  // The node that matches Value, and in MatchedValue that node's value moved into Value's decade.
  // Zero: nil, MatchedValue zero. Negative: EElecUtilsInvalidValue "Cannot match negative values",
  // MatchedValue untouched. A kind beyond Closest gives the interval node and leaves MatchedValue. A
  // matched value beyond the double range raises EOverflow, MatchedValue untouched.
  TSerieNode* MatchNode(const TDecimal& Value, TMatchValueKind MatchKind, TDecimal& MatchedValue) const;
  // The node whose value equals Value brought into one decade, or nil.
  TSerieNode* FindNode(const TDecimal& Value) const noexcept;
  // The node whose value equals Value itself, or nil.
  TSerieNode* FindNodeUnscaled(const TDecimal& Value) const noexcept;

  uint32_t Count() const noexcept { return FCount; }
  TSerieNode* Head() const noexcept { return FHead; }
  TSerieNode* Tail() const noexcept { return FTail; }
  TSerieNode* Root() const noexcept { return FRoot; }
  TESerie ESerie() const noexcept { return FESerie; }

 private:
  uint32_t FCount = 0;
  TSerieNode* FHead = nullptr;
  TSerieNode* FTail = nullptr;
  TSerieNode* FRoot = nullptr;
  TESerie FESerie;
};

// The shared series of a type, made on first use and kept until the process ends; callers never free
// it. Safe from any thread. Raises EElecUtilsInvalidValue for a type beyond E192.
TSerie* GetESerie(TESerie ESerie);
// True when Serie is one of the shared series (which nobody but the process may free).
bool IsSharedESerie(const TSerie* Serie) noexcept;

// Raises EElecUtilsInvalidValue "%s: %s %d is out of range" unless Ordinal < Count.
void CheckElecOrdinal(const char16_t* Routine, const char16_t* Argument, int32_t Ordinal, int32_t Count);

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TESerie)
VESK_DECLARE_TYPEINFO(Vesk::TMatchValueKind)
