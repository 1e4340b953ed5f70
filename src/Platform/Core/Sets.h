// TSet<E>: a set of values of an enumeration, stored as bits (the runtime's "set of TEnum").
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace Vesk {

// N is the capacity in members and sets the storage at (N + 63) / 64 words, e.g. N = 64 gives one
// word and N = 65 two. A value whose index is N or more, including a negative enumerator cast to a
// huge size_t, is ignored by Include and Exclude and reported absent by Contains.
template <class E, std::size_t N = 64>
class TSet {
  static_assert(std::is_enum_v<E> || std::is_integral_v<E>);

 public:
  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> items) noexcept {
    for (E e : items) Include(e);
  }

  static constexpr std::size_t Index(E e) noexcept { return static_cast<std::size_t>(e); }

  constexpr bool Contains(E e) const noexcept {
    std::size_t i = Index(e);
    // Index i lives in word i / 64 at bit i % 64, e.g. 70 is bit 6 of word 1; the i < N test comes
    // first, so no word past the array is ever read.
    return i < N && (FBits[i / 64] >> (i % 64)) & 1u;
  }
  constexpr TSet& Include(E e) noexcept {
    std::size_t i = Index(e);
    if (i < N) FBits[i / 64] |= uint64_t(1) << (i % 64);
    return *this;
  }
  constexpr TSet& Exclude(E e) noexcept {
    std::size_t i = Index(e);
    if (i < N) FBits[i / 64] &= ~(uint64_t(1) << (i % 64));
    return *this;
  }
  constexpr bool IsEmpty() const noexcept {
    for (uint64_t w : FBits)
      if (w) return false;
    return true;
  }
  constexpr std::size_t Count() const noexcept {
    std::size_t n = 0;
    for (uint64_t w : FBits) n += static_cast<std::size_t>(__builtin_popcountll(w));
    return n;
  }
  // The low 64 members as bits (for sets stored as integers).
  constexpr uint64_t LowBits() const noexcept { return FBits[0]; }
  // Bits beyond the set's own range are dropped, so that Count and equality see only members.
  static constexpr TSet FromLowBits(uint64_t bits) noexcept {
    TSet s;
    // For N below 64 only the low N bits survive, e.g. N = 8 keeps bits & 0xFF; from N = 64 up,
    // all 64 bits land in the first word and higher words stay zero.
    if constexpr (N < 64) bits &= (uint64_t(1) << N) - 1;
    s.FBits[0] = bits;
    return s;
  }

  // The operators work word by word: + is union, - is difference and * is intersection; the left
  // operand is taken by value and returned changed.
  friend constexpr TSet operator+(TSet a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i) a.FBits[i] |= b.FBits[i];
    return a;
  }
  friend constexpr TSet operator-(TSet a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i) a.FBits[i] &= ~b.FBits[i];
    return a;
  }
  friend constexpr TSet operator*(TSet a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i) a.FBits[i] &= b.FBits[i];
    return a;
  }
  constexpr TSet& operator+=(const TSet& b) noexcept { return *this = *this + b; }
  constexpr TSet& operator-=(const TSet& b) noexcept { return *this = *this - b; }
  constexpr TSet& operator*=(const TSet& b) noexcept { return *this = *this * b; }
  friend constexpr bool operator==(const TSet& a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i)
      if (a.FBits[i] != b.FBits[i]) return false;
    return true;
  }
  // Subset test (the runtime's "<=").
  constexpr bool SubsetOf(const TSet& b) const noexcept { return (*this - b).IsEmpty(); }

 private:
  // Rounds up to whole 64-bit words; every bit at index N or above stays zero, so equality and
  // Count see only members.
  static constexpr std::size_t Words = (N + 63) / 64;
  uint64_t FBits[Words] = {};
};

}  // namespace Vesk
