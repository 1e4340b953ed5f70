/*
 * Maps strings to dense indexes: TUnicodeStringIndexer gives each distinct string the next index
 * in order of first appearance, and TStringDictionary stores name/value pairs under names compared
 * without ASCII case. Both keep their strings in a vector in insertion order and an open-addressed
 * slot array of indexes into that vector, probed linearly from hash % slot count, with an end
 * marker after the last slot that sends a probe back to slot 0. A lookup miss reports the empty
 * slot that ended it, and an insert writes the new index there before checking the load. Once
 * slots * 2 < entries * 3, Rebuild allocates a larger array and re-places every entry.
 */
#include "Utils/uclsStringHashIndex.h"

#include <cstdlib>
#include <limits>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsStringUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

namespace {

constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();
// The last prime of the table that an Integer slot count can hold.
constexpr int32_t LastUsablePrime = 61;

// The capacity after the next growth step (100, 225, 381, ...).
int32_t GrownCapacity(const TObject& owner, int32_t capacity) {
  // A capacity already at MaxInt cannot grow. Below it the result is clamped, so the last step
  // lands exactly on MaxInt and the call after that throws.
  if (capacity == MaxInt) throw EUtilsInvalidOperation(STableFull, {owner.ClassName()});
  const int64_t grown = int64_t(capacity) + capacity / 4 + 100;
  return grown > MaxInt ? MaxInt : static_cast<int32_t>(grown);
}

// The slot count that keeps the load at or below two thirds for Demand entries: the next primes of the
// table, then (beyond the primes an Integer can hold) half as many again as Demand.
int32_t GrownSlotCount(const TObject& owner, int32_t slotCount, int32_t& primesIndex, int32_t demand) {
  int64_t slots = slotCount;
  // Grows while slots <= 1.5 * demand, so it stops with the load under two thirds. For a demand of
  // 100, 150 slots are still too few (300 <= 300), so the next size is taken.
  while (slots * 2 <= int64_t(demand) * 3) {
    if (primesIndex < LastUsablePrime) {
      slots = HashGrowPrimes[++primesIndex];
    } else {
      // Past the last usable prime the count is computed directly, just over 1.5 * demand.
      slots = int64_t(demand) * 3 / 2 + 1;
      // One more entry holds the end marker.
      if (slots >= MaxInt) throw EUtilsInvalidOperation(STableFull, {owner.ClassName()});
    }
  }
  return static_cast<int32_t>(slots);
}

// A slot array of Count slots, all empty, and the end marker behind them.
PHashSlotArray NewSlotArray(int32_t count) {
  // count + 1 ints: the extra one holds the end marker that Probe and Place treat as a wrap to
  // slot 0.
  auto* slots = static_cast<PHashSlotArray>(std::malloc((std::size_t(count) + 1) * sizeof(int32_t)));
  if (!slots) throw EOutOfMemory(SysConst::SOutOfMemory);
  for (int32_t i = 0; i < count; ++i) slots[i] = HashSlotEmpty;
  slots[count] = HashSlotEndMarker;
  return slots;
}

// Probes from the hash's home slot: the entry for which Equal holds, or -1 with Slot = the empty slot
// that ended the search. The load never reaches one, so an empty slot always ends a miss.
template <class TEqual>
int32_t Probe(const int32_t* slots, int32_t slotCount, uint32_t hash, TEqual&& equal, int32_t& slot) noexcept {
  // An indexer that has never stored a string has no slot array yet; the miss reports slot -1,
  // which Append does not write.
  if (slotCount == 0) {
    slot = -1;
    return -1;
  }
  uint32_t i = hash % static_cast<uint32_t>(slotCount);
  for (;;) {
    const int32_t entry = slots[i];
    if (entry == HashSlotEmpty) {
      slot = static_cast<int32_t>(i);
      return -1;
    }
    if (entry == HashSlotEndMarker) {
      i = 0;
      continue;
    }
    if (equal(entry)) {
      slot = static_cast<int32_t>(i);
      return entry;
    }
    ++i;
  }
}

// Enters an index at the first empty slot from the hash's home slot on.
void Place(int32_t* slots, int32_t slotCount, uint32_t hash, int32_t index) noexcept {
  // Used only while rebuilding into a fresh array from distinct entries, so it needs no comparison
  // and stops at the first empty slot.
  uint32_t i = hash % static_cast<uint32_t>(slotCount);
  while (slots[i] != HashSlotEmpty) i = slots[i] == HashSlotEndMarker ? 0 : i + 1;
  slots[i] = index;
}

}  // namespace

// ---- TUnicodeStringIndexer -----------------------------------------------------------------------

TUnicodeStringIndexer::~TUnicodeStringIndexer() { std::free(FHashSlotArray); }

int32_t TUnicodeStringIndexer::IndexOf(const UnicodeString& Value) {
  int32_t slot;
  const int32_t found = Probe(
      FHashSlotArray, FHashSlotCount, AddressHash(Value.view()),
      [&](int32_t entry) { return FStrings[std::size_t(entry)] == Value; }, slot);
  if (found >= 0) return found;
  // The copy goes in under the slot the miss just found; that slot is still empty because nothing
  // is inserted between Probe and Append.
  return Append(UnicodeString(Value), slot);
}

int32_t TUnicodeStringIndexer::IndexOf(const char16_t* Value, int32_t ValueLength) {
  // A negative length throws before any view is built. The hash and comparison work on the
  // char16_t run directly, so a UnicodeString is built only on a miss.
  if (ValueLength < 0) throw EUtilsInvalidOperation(SInvalidLength, {ClassName(), ValueLength});
  int32_t slot;
  const int32_t found = Probe(
      FHashSlotArray, FHashSlotCount, AddressHash(std::u16string_view(Value, std::size_t(ValueLength))),
      [&](int32_t entry) { return SameStringChars(FStrings[std::size_t(entry)], Value, ValueLength); }, slot);
  if (found >= 0) return found;
  return Append(UnicodeString(Value, std::size_t(ValueLength)), slot);
}

bool TUnicodeStringIndexer::GetIndex(const UnicodeString& Value, int32_t& Index) const noexcept {
  int32_t slot;
  const int32_t found = Probe(
      FHashSlotArray, FHashSlotCount, AddressHash(Value.view()),
      [&](int32_t entry) { return FStrings[std::size_t(entry)] == Value; }, slot);
  if (found < 0) return false;
  Index = found;
  return true;
}

const UnicodeString& TUnicodeStringIndexer::Strings(int32_t Index) const {
  if (Index < 0 || Index >= FItemCount) throw EUtilsInvalidOperation(SIndexOutOfBounds, {ClassName(), Index});
  return FStrings[std::size_t(Index)];
}

UnicodeString TUnicodeStringIndexer::ToString(int32_t Index) const { return Strings(Index); }

int32_t TUnicodeStringIndexer::Append(UnicodeString&& Value, int32_t Slot) {
  // FItemCapacity tracks the reserved size itself, so the vector is reserved in GrownCapacity
  // steps (100, 225, 381, ...).
  if (FItemCount == FItemCapacity) {
    const int32_t capacity = GrownCapacity(*this, FItemCapacity);
    FStrings.reserve(std::size_t(capacity));
    FItemCapacity = capacity;
  }
  const int32_t index = FItemCount;
  FStrings.push_back(std::move(Value));
  // The index goes into its slot before the load check, so Rebuild re-places it with every other
  // entry. With no slot array yet (Slot -1), the first string reaches a slot only through that
  // Rebuild.
  if (Slot >= 0) FHashSlotArray[Slot] = index;
  ++FItemCount;
  // Example: 150 slots and a 101st entry give 300 < 303, so the table grows.
  if (int64_t(FHashSlotCount) * 2 < int64_t(FItemCount) * 3) Rebuild();
  return index;
}

void TUnicodeStringIndexer::Rebuild() {
  int32_t primesIndex = FGrowPrimesIndex;
  // Sized for the current item count, whereas the dictionary sizes its table for its capacity.
  const int32_t slotCount = GrownSlotCount(*this, FHashSlotCount, primesIndex, FItemCount);
  PHashSlotArray slots = NewSlotArray(slotCount);
  for (int32_t i = 0; i < FItemCount; ++i) Place(slots, slotCount, AddressHash(FStrings[std::size_t(i)].view()), i);
  // The old array is freed only after the new one is complete, so a throw from GrownSlotCount or
  // NewSlotArray leaves the old slot array in place.
  std::free(FHashSlotArray);
  FHashSlotArray = slots;
  FHashSlotCount = slotCount;
  FGrowPrimesIndex = primesIndex;
}

// ---- TStringDictionary ---------------------------------------------------------------------------

TStringDictionary::TStringDictionary() {
  // Starts with room for 100 pairs and a slot array at index 5 of the prime table, so Find never
  // sees a slot count of 0.
  FItemCapacity = 100;
  FNameValues.reserve(std::size_t(FItemCapacity));
  FGrowPrimesIndex = 5;
  FHashSlotCount = static_cast<int32_t>(HashGrowPrimes[FGrowPrimesIndex]);
  FHashSlotArray = NewSlotArray(FHashSlotCount);
}

TStringDictionary::~TStringDictionary() { std::free(FHashSlotArray); }

int32_t TStringDictionary::Find(const UnicodeString& Name, int32_t& Slot) const noexcept {
  // The hash ignores ASCII case to match SameText, so names differing only in ASCII letter case
  // share a home slot and compare equal.
  return Probe(
      FHashSlotArray, FHashSlotCount, AddressHashAsciiCase(Name.view()),
      [&](int32_t entry) { return SameText(FNameValues[std::size_t(entry)].RecName.view(), Name.view()); }, Slot);
}

bool TStringDictionary::SetValue(const UnicodeString& Name, const UnicodeString& Value, bool DiscardOnExist) {
  int32_t slot;
  const int32_t found = Find(Name, slot);
  if (found >= 0) {
    // An existing name returns true. DiscardOnExist keeps the stored value; otherwise the new
    // value replaces it. The stored name is never replaced, so its first spelling stays.
    if (!DiscardOnExist) FNameValues[std::size_t(found)].RecValue = Value;
    return true;
  }
  if (FCount == FItemCapacity) {
    const int32_t capacity = GrownCapacity(*this, FItemCapacity);
    FNameValues.reserve(std::size_t(capacity));
    FItemCapacity = capacity;
  }
  FNameValues.push_back(TNameValueRecord{Name, Value});
  // slot is the empty slot from Find's miss; it is still empty because the array has not changed
  // since.
  FHashSlotArray[slot] = FCount;
  ++FCount;
  if (int64_t(FHashSlotCount) * 2 < int64_t(FCount) * 3) Rebuild();
  return false;
}

bool TStringDictionary::GetValue(const UnicodeString& Name, UnicodeString& Value) const {
  int32_t slot;
  const int32_t found = Find(Name, slot);
  if (found < 0) {
    // A miss also clears Value, so GetNameValue returns an empty string both for an absent name
    // and for an empty value.
    Value.Clear();
    return false;
  }
  Value = FNameValues[std::size_t(found)].RecValue;
  return true;
}

UnicodeString TStringDictionary::GetNameValue(const UnicodeString& Name) const {
  UnicodeString value;
  GetValue(Name, value);
  return value;
}

void TStringDictionary::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FCount) throw EUtilsInvalidOperation(SIndexOutOfBounds, {ClassName(), Index});
}

UnicodeString TStringDictionary::GetNames(int32_t Index) const {
  CheckIndex(Index);
  return FNameValues[std::size_t(Index)].RecName;
}

UnicodeString TStringDictionary::GetValues(int32_t Index) const {
  CheckIndex(Index);
  return FNameValues[std::size_t(Index)].RecValue;
}

void TStringDictionary::Rebuild() {
  // Sized for the capacity, so that the pairs up to the next growth fit without another rebuild.
  int32_t primesIndex = FGrowPrimesIndex;
  const int32_t slotCount = GrownSlotCount(*this, FHashSlotCount, primesIndex, FItemCapacity);
  PHashSlotArray slots = NewSlotArray(slotCount);
  for (int32_t i = 0; i < FCount; ++i)
    Place(slots, slotCount, AddressHashAsciiCase(FNameValues[std::size_t(i)].RecName.view()), i);
  std::free(FHashSlotArray);
  FHashSlotArray = slots;
  FHashSlotCount = slotCount;
  FGrowPrimesIndex = primesIndex;
}

}  // namespace Vesk
