// Sample points: integer samples counted as a histogram, with the smallest and greatest value and the
// sum (or interpolated sum) of a window of the samples taken in ascending order.
//
// Samples are counted in ranges of 32 consecutive values. A value V >= 0 is index V mod 32 of range
// V div 32; a value V < 0 is index -(V mod 32) of range (V div 32) - 1 (truncating division), so that
// inside a negative range a greater index is a smaller value. Ranges come from pages of 102400 that a
// manager owns; nothing is freed before the manager goes.
//
// The family exists twice with the same code: this unit's TSamplePointManager / TSamplePoint
// (16-bit values and counts, 32-bit sums) and uclsSamplePoint32Classes' TSamplePoint32Manager /
// TSamplePoint32 (32-bit values and counts, 64-bit sums).
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Utils/uclsInterpolaterClasses.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

inline constexpr const char16_t* SSamplePointInvalidOperation = u"Invalid operation";
inline constexpr const char16_t* SSamplePointCountOverflow = u"Value %d has been sampled %u times, the most a sample point counts";
inline constexpr const char16_t* SSamplePointSumOverflow = u"Integer overflow";
inline constexpr const char16_t* SSamplePointNegativeCount = u"Invalid operation: negative sample count %d";

namespace Detail {

template <class TValue, class TCounter>
struct TSampleRangeRecord {
  TValue RecBaseValue;  // the range number
  TCounter RecValueCounts[32];
  TSampleRangeRecord* RecNext;  // next range, ascending
};

template <class TRange>
struct TSampleRangeRecordPage {
  static constexpr int32_t cRecords = 102400;
  TRange RecSamplePoints[cRecords];
  TSampleRangeRecordPage* RecPrev;
};

struct TSamplePoint16Traits {
  using TValue = int16_t;
  using TCounter = uint16_t;
  using TSum = int32_t;
  static constexpr const char16_t* ManagerName = u"TSamplePointManager";
  static constexpr const char16_t* PointName = u"TSamplePoint";
};
struct TSamplePoint32Traits {
  using TValue = int32_t;
  using TCounter = uint32_t;
  using TSum = int64_t;
  static constexpr const char16_t* ManagerName = u"TSamplePoint32Manager";
  static constexpr const char16_t* PointName = u"TSamplePoint32";
};

template <class Traits>
class TSamplePointManagerT;

template <class Traits>
class TSamplePointT : public TObject {
  VESK_CLASS_NAMED(TSamplePointT, TObject, Traits::PointName)
  using TScriptNameOwner = TSamplePointT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return Traits::PointName; }
  using TValue = typename Traits::TValue;
  using TSum = typename Traits::TSum;
  using TRange = TSampleRangeRecord<TValue, typename Traits::TCounter>;

  explicit TSamplePointT(TSamplePointManagerT<Traits>* Owner) noexcept : FOwner(Owner) {}

  // Counts one sample. A value sampled as often as its counter can count raises, and is not counted.
  void Add(TValue Value);
  TValue MinValue() const;
  TValue MaxValue() const;
  int32_t Count() const noexcept { return FCount; }
  TSamplePointT* Next() const noexcept { return FNext; }

  // The sum of the window: skip Start samples, take the next Count (or all that remain). Min and Max
  // receive the first and last value summed; they stay untouched when the window is empty.
  TSum GetSum(int32_t Start, int32_t Count, TValue& Min, TValue& Max) const;
  TSum GetSum(int32_t Start, int32_t Count) const {
    TValue Min, Max;
    return GetSum(Start, Count, Min, Max);
  }
  // The sum over the window of Interpolater's value at each sample; False at the first value the
  // interpolater cannot answer (Sum keeps what was added so far).
  bool GetInterpolatedSum(int32_t Start, int32_t Count, TInterpolater& Interpolater, TValue& Min, TValue& Max,
                          double& Sum) const;

 private:
  friend class TSamplePointManagerT<Traits>;
  static int64_t ValueOf(const TRange& R, int32_t Index) noexcept {
    return R.RecBaseValue >= 0 ? int64_t(R.RecBaseValue) * 32 + Index : (int64_t(R.RecBaseValue) + 1) * 32 - Index;
  }
  // Index order of ascending values inside a range.
  static int32_t IndexAt(const TRange& R, int32_t Step) noexcept { return R.RecBaseValue >= 0 ? Step : 31 - Step; }
  // Walks the window, calling Take(value, samples) for every value in it until Take returns False.
  template <class F>
  void WalkWindow(int32_t Start, int32_t Count, F&& Take) const;

  TSamplePointT* FNext = nullptr;
  TSamplePointManagerT<Traits>* FOwner;
  TRange* FPointRangesHead = nullptr;
  TRange* FPointRangesTail = nullptr;
  int32_t FCount = 0;
};

template <class Traits>
class TSamplePointManagerT : public TObject {
  VESK_CLASS_NAMED(TSamplePointManagerT, TObject, Traits::ManagerName)
  using TScriptNameOwner = TSamplePointManagerT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return Traits::ManagerName; }
  using TPoint = TSamplePointT<Traits>;
  using TRange = typename TPoint::TRange;
  using TPage = TSampleRangeRecordPage<TRange>;

  TSamplePointManagerT() = default;
  // Frees every sample point, then every page.
  ~TSamplePointManagerT() override {
    FPoints.clear();
    FPages.clear();
  }
  TSamplePointManagerT(const TSamplePointManagerT&) = delete;
  TSamplePointManagerT& operator=(const TSamplePointManagerT&) = delete;

  // A new sample point, owned by the manager.
  TPoint* NewPoint() {
    TPoint* P = FPoints.emplace_back(New<TPoint>(this)).get();
    if (FSampleTail)
      FSampleTail->FNext = P;
    else
      FSampleHead = P;
    FSampleTail = P;
    ++FCount;
    return P;
  }
  // The next range record, zero-filled.
  TRange* NewSamplePointRange() {
    if (FSampleInPageLeft == 0) {
      // Not value-initialised: a page's memory is touched only as its records are handed out.
      TPage* Page = FPages.emplace_back(std::make_unique_for_overwrite<TPage>()).get();
      Page->RecPrev = FSamplePageTail;
      FSamplePageTail = Page;
      FSampleInPageLeft = TPage::cRecords;
    }
    TRange* R = &FSamplePageTail->RecSamplePoints[--FSampleInPageLeft];
    std::memset(static_cast<void*>(R), 0, sizeof(TRange));
    return R;
  }

  TPoint* SampleHead() const noexcept { return FSampleHead; }
  TPoint* SampleTail() const noexcept { return FSampleTail; }
  int32_t Count() const noexcept { return FCount; }

 private:
  TPoint* FSampleHead = nullptr;
  TPoint* FSampleTail = nullptr;
  TPage* FSamplePageTail = nullptr;
  int32_t FSampleInPageLeft = 0;
  int32_t FCount = 0;
  // Owners of the points and pages that the chains above link.
  std::vector<std::unique_ptr<TPoint>> FPoints;
  std::vector<std::unique_ptr<TPage>> FPages;
};

template <class Traits>
void TSamplePointT<Traits>::Add(TValue Value) {
  const int32_t V = Value;
  const int32_t RangeNo = V >= 0 ? V / 32 : V / 32 - 1;
  const int32_t Index = V >= 0 ? V % 32 : -(V % 32);
  TRange** Link = &FPointRangesHead;
  while (*Link && (*Link)->RecBaseValue < RangeNo) Link = &(*Link)->RecNext;
  TRange* R = *Link;
  if (R && R->RecBaseValue == RangeNo) {
    if (R->RecValueCounts[Index] == std::numeric_limits<typename Traits::TCounter>::max())
      throw EUtilsException(SSamplePointCountOverflow, {V, uint32_t(R->RecValueCounts[Index])});
  } else {
    R = FOwner->NewSamplePointRange();
    R->RecBaseValue = static_cast<TValue>(RangeNo);
    R->RecNext = *Link;
    *Link = R;
    if (R->RecNext == nullptr) FPointRangesTail = R;
  }
  if (FCount == std::numeric_limits<int32_t>::max()) throw EIntOverflow(SSamplePointSumOverflow);
  ++R->RecValueCounts[Index];
  ++FCount;
}

template <class Traits>
typename Traits::TValue TSamplePointT<Traits>::MinValue() const {
  if (const TRange* R = FPointRangesHead)
    for (int32_t Step = 0; Step < 32; ++Step)
      if (R->RecValueCounts[IndexAt(*R, Step)] != 0) return static_cast<TValue>(ValueOf(*R, IndexAt(*R, Step)));
  throw EUtilsException(SSamplePointInvalidOperation);
}

template <class Traits>
typename Traits::TValue TSamplePointT<Traits>::MaxValue() const {
  if (const TRange* R = FPointRangesTail)
    for (int32_t Step = 31; Step >= 0; --Step)
      if (R->RecValueCounts[IndexAt(*R, Step)] != 0) return static_cast<TValue>(ValueOf(*R, IndexAt(*R, Step)));
  throw EUtilsException(SSamplePointInvalidOperation);
}

template <class Traits>
template <class F>
void TSamplePointT<Traits>::WalkWindow(int32_t Start, int32_t Count, F&& Take) const {
  // A negative count would subtract samples from the sum.
  if (Count < 0) throw EUtilsException(SSamplePointNegativeCount, {Count});
  for (const TRange* R = FPointRangesHead; R; R = R->RecNext)
    for (int32_t Step = 0; Step < 32; ++Step) {
      const int32_t Index = IndexAt(*R, Step);
      int64_t C = R->RecValueCounts[Index];
      if (C == 0) continue;
      if (Start > 0) {
        if (Start >= C) {
          Start -= int32_t(C);
          continue;
        }
        C -= Start;
        Start = 0;
      }
      const TValue V = static_cast<TValue>(ValueOf(*R, Index));
      if (C >= Count) {
        Take(V, int64_t(Count));
        return;
      }
      if (!Take(V, C)) return;
      Count -= int32_t(C);
    }
}

template <class Traits>
typename Traits::TSum TSamplePointT<Traits>::GetSum(int32_t Start, int32_t Count, TValue& Min, TValue& Max) const {
  TSum Sum = 0;
  bool First = true;
  WalkWindow(Start, Count, [&](TValue V, int64_t N) {
    if (First) Min = V;
    First = false;
    Max = V;
    TSum Product;
    if (__builtin_mul_overflow(N, int64_t(V), &Product) || __builtin_add_overflow(Sum, Product, &Sum))
      throw EIntOverflow(SSamplePointSumOverflow);
    return true;
  });
  return Sum;
}

template <class Traits>
bool TSamplePointT<Traits>::GetInterpolatedSum(int32_t Start, int32_t Count, TInterpolater& Interpolater, TValue& Min,
                                               TValue& Max, double& Sum) const {
  Sum = 0.0;
  bool First = true, Ok = true;
  WalkWindow(Start, Count, [&](TValue V, int64_t N) {
    if (First) Min = V;
    First = false;
    Max = V;
    double Y;
    if (!Interpolater.GetValue(double(V), Y)) return Ok = false;
    Sum += double(N) * Y;
    return true;
  });
  return Ok;
}

}  // namespace Detail

using TSamplePointRangeRecord = Detail::TSampleRangeRecord<int16_t, uint16_t>;
using TSamplePointRangeRecordPage = Detail::TSampleRangeRecordPage<TSamplePointRangeRecord>;
using TSamplePointManager = Detail::TSamplePointManagerT<Detail::TSamplePoint16Traits>;
using TSamplePoint = Detail::TSamplePointT<Detail::TSamplePoint16Traits>;

}  // namespace Vesk
