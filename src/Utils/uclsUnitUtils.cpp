/*
 * Interns every product of unit powers once, so one pointer comparison decides equality and one
 * comparison of expansion records decides compatibility. Each operation of the register builds a
 * TWorkList on the stack, keeps it ordered by unit ID with summed, range-checked exponents, and
 * hands it to InternUnitString. That call finds the list in the hash chains or creates a record
 * together with its base-unit expansion. Reciprocals and products are cached in the records and in
 * a product table that Operate reads without the lock, through acquire loads paired with release
 * stores. CleanUp marks what callbacks and declarations keep, empties the product table, frees the
 * rest and rebuilds the chains; binary character trees back the prefix decoder and the
 * reversed-spelling symbol trees.
 */
#include "Utils/uclsUnitUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

// Indexed by TPrefix, so the order follows the enum: PrefixInfo[Kilo], index 12, is {"k", 3}, with
// Power as a power of ten.
const TPrefixInfo PrefixInfo[cPrefixCount] = {
    {u"y", -24}, {u"z", -21}, {u"a", -18}, {u"f", -15}, {u"p", -12}, {u"n", -9}, {u"\u03BC", -6},
    {u"m", -3},  {u"c", -2},  {u"d", -1},  {u"da", 1},  {u"h", 2},   {u"k", 3},  {u"M", 6},
    {u"G", 9},   {u"T", 12},  {u"P", 15},  {u"E", 18},  {u"Z", 21},  {u"Y", 24},
};

namespace {

// The value only feeds ElementsHash; equality is always settled by SameElements, so a collision
// costs a longer chain, not a wrong unit.
uint32_t UnitIDHash(uint32_t X) noexcept {
  X ^= X >> 16;
  X *= 0x7FEB352Du;
  X ^= (X >> 15) * 0x846CA68Bu;
  return X ^ (X >> 16);
}

// How the unit is written: its standard prefix, if any, and its symbol ("kg").
void AppendUnitSymbol(std::u16string& Text, PUnit U) {
  if (U->RecValidStandardPrefix) Text += PrefixInfo[U->RecStandardPrefix].Symbol;
  Text += U->RecSymbol.view();
}

// Every exponent that a combination of unit strings computes passes here before it is stored: a
// wrapped one would be another unit, and a unit check between the two would pass.
int16_t ExponentInRange(int64_t X, PUnit U) {
  // X arrives in 64 bits so that a sum or product such as 2 × 20000 = 40000 is caught here before
  // the cast would wrap it to a negative int16.
  if (X < -cMaxUnitExponent || X > cMaxUnitExponent) {
    std::u16string Symbol;
    AppendUnitSymbol(Symbol, U);
    // RaiseUnitExponentRange never returns, so the cast below is reached only with X in range.
    RaiseUnitExponentRange(UnicodeString(Symbol), X);
  }
  return static_cast<int16_t>(X);
}

uint32_t ElementsHash(const TUnitCombiElement* E, uint32_t Count) noexcept {
  uint32_t H = 23;
  // Order-dependent, so equal products hash equally only because callers hash lists already sorted
  // by unit ID; e.g. one element {m, 2} gives 23·31 + 2 + m's RecHash, modulo 2^32.
  for (uint32_t i = 0; i < Count; ++i) H = H * 31u + static_cast<uint16_t>(E[i].RecExponent) + E[i].RecUnit->RecHash;
  return H;
}

bool SameElements(const TUnitCombiElement* A, const TUnitCombiElement* B, uint32_t Count) noexcept {
  for (uint32_t i = 0; i < Count; ++i)
    if (A[i].RecUnit != B[i].RecUnit || A[i].RecExponent != B[i].RecExponent) return false;
  return true;
}

constexpr uint32_t cPageSize = 65536;

}  // namespace

// ---- work lists -------------------------------------------------------------------------------------

// A temporary product while unit strings are computed. Short products (nearly all) stay on the stack,
// so unit algebra allocates only when it interns something new.
struct TUnitRegister::TWorkList {
  static constexpr uint32_t cInline = 24;
  TUnitCombiElement FInline[cInline];
  std::vector<TUnitCombiElement> FHeap;
  // FData points at FInline until Reserve moves the elements into FHeap; FCapacity is the size of
  // whichever buffer FData points at.
  TUnitCombiElement* FData = FInline;
  uint32_t FCount = 0;
  uint32_t FCapacity = cInline;

  void Reserve(uint32_t N) {
    if (N <= FCapacity) return;
    // A new buffer: FData may point into the old heap buffer, which growing FHeap would free.
    std::vector<TUnitCombiElement> Grown(N);
    std::copy(FData, FData + FCount, Grown.data());
    // After the swap the old heap buffer sits in Grown and is freed when Reserve returns, after
    // the copy has read it.
    FHeap.swap(Grown);
    FData = FHeap.data();
    FCapacity = N;
  }
  // E is the exponent as computed, in full width; beyond the range it raises.
  void Push(PUnit U, int64_t E) {
    const int16_t X = ExponentInRange(E, U);
    // Doubling, 24, 48, 96 and so on, keeps the total copying proportional to the number of
    // pushes.
    if (FCount == FCapacity) Reserve(FCapacity * 2);
    FData[FCount++] = TUnitCombiElement{U, X};
  }
  TUnitCombiElement* begin() noexcept { return FData; }
  TUnitCombiElement* end() noexcept { return FData + FCount; }
  const TUnitCombiElement* begin() const noexcept { return FData; }
  const TUnitCombiElement* end() const noexcept { return FData + FCount; }

  // Sorts by unit number (stable), adds the exponents of equal units and drops those that cancel.
  void SortAndCombine() {
    // Puts equal units next to each other: [s⁻², m, s] with m's ID below s's becomes [m, s⁻², s],
    // which the loop turns into [m, s⁻¹].
    std::stable_sort(begin(), end(), [](const TUnitCombiElement& A, const TUnitCombiElement& B) {
      return A.RecUnit->RecID < B.RecUnit->RecID;
    });
    uint32_t Out = 0;
    for (uint32_t i = 0; i < FCount;) {
      PUnit U = FData[i].RecUnit;
      // Summed in full width: only the unit's total exponent has to lie within the range.
      int64_t E = 0;
      for (; i < FCount && FData[i].RecUnit == U; ++i) E += FData[i].RecExponent;
      // A total of zero drops the unit, so [m, m⁻¹] leaves FCount 0 and no unit string; a total of
      // 20000 + 20000 raises although each part was in range.
      if (E != 0) FData[Out++] = TUnitCombiElement{U, ExponentInRange(E, U)};
    }
    FCount = Out;
  }
};

// ---- pools ------------------------------------------------------------------------------------------

TUnitStringRecordAllocater::TUnitStringRecordAllocater(uint16_t ElementCount, uint32_t MaxPageSize,
                                                       TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
    : TRecordAllocater(static_cast<uint32_t>(sizeof(TUnitStringRecord) + sizeof(TUnitCombiElement) * ElementCount),
                       MaxPageSize, RecordAlignment, PoolLevel),
      FElementCount(ElementCount) {}

// Zeroes only the header; the caller copies the RecCount elements in right after New.
void TUnitStringRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TUnitStringRecord)); }

void TUnitRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TUnit)); }

// The pool frees raw memory, so RecSymbol is destroyed here by hand.
void TUnitRecordAllocater::FinalizeUnit(void*, void* Data, bool) { static_cast<PUnit>(Data)->RecSymbol.~UnicodeString(); }

void TUsedUnitStringsCallbackRecordAllocater::InitRecord(void* Data) {
  // Placement new rather than memset, because the record holds a std::function that must be
  // constructed before RegisterCallback assigns to it.
  new (Data) TUsedUnitStringsCallbackRecord{};
}

void TUsedUnitStringsRegister::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TUsedUnitStringsRegisterRecord)); }

void TUsedUnitStringsRegister::FinalizeUse(void*, void* Data, bool) {
  // Runs per record when the register goes, taking each mark from 1 back to 0 for the next
  // clean-up.
  --static_cast<PUsedUnitStringsRegisterRecord>(Data)->RecUnitString->RecRefCount;
}

void TUsedUnitStringsRegister::Append(PUnitString UnitString) {
  auto* R = static_cast<PUsedUnitStringsRegisterRecord>(New());
  R->RecUnitString = UnitString;
  // Set, not incremented: Add appends only strings whose count is 0, so each string is listed once
  // with a mark of exactly 1.
  UnitString->RecRefCount = 1;
  if (FTail)
    FTail->RecNext = R;
  else
    FHead = R;
  FTail = R;
}

void TUsedUnitStringsRegister::Add(PUnitString UnitString) {
  if (UnitString == nullptr || UnitString->RecRefCount != 0) return;
  // Every marked record goes on the list, expansions and reciprocals too, so that the clean-up also
  // keeps the units that occur only in them: a surviving record never refers to a freed unit.
  Append(UnitString);
  // Append has already marked UnitString, so the cycle of a string and its reciprocal, which point
  // at each other, ends when the second visit sees count 1.
  Add(UnitString->RecExpanded);
  Add(UnitString->RecCacheReversed);
}

void TUsedUnitsRegister::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TUsedUnitsRegisterRecord)); }

void TUsedUnitsRegister::FinalizeUse(void*, void* Data, bool) { --static_cast<PUsedUnitsRegisterRecord>(Data)->RecUnit->RecRefCount; }

void TUsedUnitsRegister::Add(PUnit AUnit) {
  auto* R = static_cast<PUsedUnitsRegisterRecord>(New());
  R->RecUnit = AUnit;
  // Incremented, not set: the count also holds the unit's declarations, and the finalizer's
  // decrement restores that number.
  ++AUnit->RecRefCount;
  if (FTail)
    FTail->RecNext = R;
  else
    FHead = R;
  FTail = R;
}

void ReportBoxedValueUnitString(TUsedUnitStringsRegister& Register, const TBoxedValue& V) {
  switch (V.VType) {
    case bxUnitString: Register.Add(V.VUnitString.RecValue); break;
    case bxQuantity: Register.Add(V.VQuantity.RecUnit); break;
    case bxDecimalQuantity: Register.Add(V.VDecimalQuantity.RecUnit); break;
    // Every other box kind carries no unit string and reports nothing.
    default: break;
  }
}

// ---- the register -----------------------------------------------------------------------------------

TUnitRegister::TUnitRegister()
    : FUnitStringSlots(new PUnitString[cSlotCount]()), FMultiplyCacheSlots(new PUnitOperationCache[cSlotCount]()) {
  // Pool i holds exactly i + 1 elements, so records of 1 to 15 elements waste no room.
  for (uint16_t i = 0; i < 15; ++i)
    FUnitStringRecordAllocaterFineArray[i] =
        New<TUnitStringRecordAllocater>(uint16_t(i + 1), cPageSize, alNativeSize, plGlobal);
  // 16 << k elements: 16, 32, up to 32768 for k = 11.
  for (uint32_t k = 0; k < 12; ++k)
    FUnitStringRecordAllocaterCoarseArray[k] =
        New<TUnitStringRecordAllocater>(uint16_t(16u << k), cPageSize, alNativeSize, plGlobal);
}

TUnitRegister::~TUnitRegister() = default;

TUnitRegister& UnitRegister() {
  // Built on the first call; the language makes that initialization happen once even when threads
  // race to it.
  static TUnitRegister Register;
  return Register;
}

PUnitString TUnitRegister::NewUnitStringRecord(uint32_t Count) {
  TUnitStringRecordAllocater* Pool = nullptr;
  // Every caller passes at least 1; e.g. 7 takes the fine pool at index 6, and 40 takes the first
  // coarse pool with room, the 64-element one.
  if (Count <= 15) {
    Pool = FUnitStringRecordAllocaterFineArray[Count - 1].get();
  } else {
    for (auto& P : FUnitStringRecordAllocaterCoarseArray)
      if (P->Capacity() >= Count) {
        Pool = P.get();
        break;
      }
  }
  // Beyond 32768 elements no pool fits.
  if (Pool == nullptr) throw EUnitUtils(SUnitStringAllocate);
  auto S = static_cast<PUnitString>(Pool->New());
  // RecCount is the number of elements used, not the pool's capacity, so iteration stops at the
  // real end.
  S->RecCount = Count;
  S->RecAllocater = Pool;
  // Linked at the newest end of the list that CleanUp and RehashUnitStrings walk; the caller still
  // links the hash chain and fills the elements, hash and expansion.
  S->RecPrevious = FUnitStringTail;
  FUnitStringTail = S;
  return S;
}

PUnitString TUnitRegister::FindInSlot(uint32_t Hash, const TUnitCombiElement* Elements, uint32_t Count) const noexcept {
  for (PUnitString S = FUnitStringSlots[Hash % cSlotCount]; S; S = S->RecSlotNext)
    if (S->RecHash == Hash && S->RecCount == Count && SameElements(S->RecElements, Elements, Count)) return S;
  return nullptr;
}

PUnitString TUnitRegister::InternUnitString(TWorkList& List, bool IsBase) {
  // List must already be sorted by unit ID with no zero exponents, as SortAndCombine or Multiply's
  // merge leaves it, or equal products would not match; an empty product is no unit.
  if (List.FCount == 0) return nullptr;
  const uint32_t H = ElementsHash(List.FData, List.FCount);
  if (PUnitString Found = FindInSlot(H, List.FData, List.FCount)) return Found;
  // The expansion before the record: it may raise (an exponent beyond the range in base units), and
  // then no record is registered that claims to be its own expansion.
  TWorkList Expansion;
  // With IsBase, or when ExpandWorkItems finds no derived unit, the record becomes its own
  // expansion.
  const bool Derived = !IsBase && ExpandWorkItems(List, Expansion);
  // At most one level of recursion, since an expansion is interned as base: {N²}, with N defined
  // as kg·m·s⁻², first interns kg²·m²·s⁻⁴, and the N² record then points at it.
  PUnitString Expanded = Derived ? InternUnitString(Expansion, true) : nullptr;
  PUnitString S = NewUnitStringRecord(List.FCount);
  std::copy(List.begin(), List.end(), S->RecElements);
  S->RecHash = H;
  PUnitString& Slot = FUnitStringSlots[H % cSlotCount];
  S->RecSlotNext = Slot;
  Slot = S;
  S->RecExpanded = Derived ? Expanded : S;
  return S;
}

bool TUnitRegister::ExpandWorkItems(const TWorkList& List, TWorkList& Out) {
  bool Changed = false;
  for (const TUnitCombiElement& E : List) {
    PUnitString Own = E.RecUnit->RecUnitString;
    // A unit whose own string is its own expansion is a base unit and is copied unchanged.
    if (Own->RecExpanded == Own) {
      Out.Push(E.RecUnit, E.RecExponent);
      continue;
    }
    Changed = true;
    if (Own->RecExpanded)
      for (const TUnitCombiElement& X : *Own->RecExpanded)
        Out.Push(X.RecUnit, int64_t(X.RecExponent) * E.RecExponent);
  }
  // Expansions of different units interleave and may share units, so the list is sorted and merged
  // again.
  if (Changed) Out.SortAndCombine();
  return Changed;
}

PUnitString TUnitRegister::GetReciprocal(PUnitString S) {
  if (S == nullptr) return nullptr;
  // Callers hold the lock and every store to RecCacheReversed is made under it, so a relaxed load
  // suffices.
  if (PUnitString Known = std::atomic_ref(S->RecCacheReversed).load(std::memory_order_relaxed)) return Known;
  TWorkList List;
  List.Reserve(S->RecCount);
  // The symmetric range means negation never raises, and the units keep their order, so no
  // re-sorting is needed.
  for (const TUnitCombiElement& E : *S) List.Push(E.RecUnit, -int64_t(E.RecExponent));
  const uint32_t H = ElementsHash(List.FData, List.FCount);
  PUnitString R = FindInSlot(H, List.FData, List.FCount);
  if (R == nullptr) {
    R = NewUnitStringRecord(List.FCount);
    std::copy(List.begin(), List.end(), R->RecElements);
    R->RecHash = H;
    PUnitString& Slot = FUnitStringSlots[H % cSlotCount];
    R->RecSlotNext = Slot;
    Slot = R;
    // The reciprocal of a base string is base; for a derived one the expansion's reciprocal is
    // found or made, one level deep because that expansion is base.
    R->RecExpanded = S->RecExpanded == S ? R : GetReciprocal(S->RecExpanded);
  }
  // Published for the readers without the lock (Operate): each record is complete before its link.
  std::atomic_ref(R->RecCacheReversed).store(S, std::memory_order_release);
  std::atomic_ref(S->RecCacheReversed).store(R, std::memory_order_release);
  return R;
}

void TUnitRegister::RehashUnitStrings() noexcept {
  // The chains still hold records that CleanUp freed, so they are rebuilt from the survivors in
  // the all-strings list.
  std::fill(FUnitStringSlots.get(), FUnitStringSlots.get() + cSlotCount, nullptr);
  for (PUnitString S = FUnitStringTail; S; S = S->RecPrevious) {
    PUnitString& Slot = FUnitStringSlots[S->RecHash % cSlotCount];
    S->RecSlotNext = Slot;
    Slot = S;
  }
}

PUnit TUnitRegister::NewUnit(std::u16string_view Symbol, PUnitString ConsistsOf, TPrefixes Prefixes,
                             bool ValidStandardPrefix, TPrefix StandardPrefix) {
  std::lock_guard Guard(FLock);
  auto U = static_cast<PUnit>(FUnitRecordAllocater.New());
  U->RecPrevious = FUnitTail;
  FUnitTail = U;
  U->RecSymbol = UnicodeString(Symbol);
  U->RecPrefixes = Prefixes;
  // IDs only count up, so ordering elements by RecID orders them by registration.
  U->RecID = FCurrentID;
  U->RecHash = UnitIDHash(FCurrentID);
  U->RecValidStandardPrefix = ValidStandardPrefix;
  U->RecStandardPrefix = StandardPrefix;
  ++FCurrentID;
  TWorkList List;
  List.Push(U, 1);
  // U is new, so this single element with exponent 1 is never found already interned.
  U->RecUnitString = InternUnitString(List, true);
  // The unit shares its definition's expansion record, so CompatibleUnits accepts it wherever
  // ConsistsOf is accepted.
  if (ConsistsOf) U->RecUnitString->RecExpanded = ConsistsOf->RecExpanded;
  return U;
}

PUnitString TUnitRegister::GetUnitString(const TUnitCombiElement* Element, uint32_t Count) {
  if (Count == 0) return nullptr;
  std::lock_guard Guard(FLock);
  TWorkList List;
  List.Reserve(Count);
  for (uint32_t i = 0; i < Count; ++i) List.Push(Element[i].RecUnit, Element[i].RecExponent);
  // Any order and duplicates are accepted: {s, 1}, {m, 1}, {s, -1} ends as the single element m.
  List.SortAndCombine();
  return InternUnitString(List, false);
}

PUnitString TUnitRegister::Reciprocal(PUnitString UnitString) {
  std::lock_guard Guard(FLock);
  return GetReciprocal(UnitString);
}

namespace {
const char16_t cSuperscriptDigits[10] = {u'\u2070', u'\u00B9', u'\u00B2', u'\u00B3', u'\u2074',
                                         u'\u2075', u'\u2076', u'\u2077', u'\u2078', u'\u2079'};
}

UnicodeString TUnitRegister::UnitStringToStr(PUnitString UnitString) {
  if (UnitString == nullptr) return UnicodeString();
  // Under the lock, so CleanUp cannot free units while their symbols are read.
  std::lock_guard Guard(FLock);
  TWorkList List;
  List.Reserve(UnitString->RecCount);
  for (const TUnitCombiElement& E : *UnitString) List.Push(E.RecUnit, E.RecExponent);
  // Stable, so equal exponents keep the record's ID order: kg (ID 0), m², s⁻² gives "m²·kg·s⁻²".
  std::stable_sort(List.begin(), List.end(), [](const TUnitCombiElement& A, const TUnitCombiElement& B) {
    return A.RecExponent > B.RecExponent;
  });
  std::u16string Text;
  for (const TUnitCombiElement& E : List) {
    if (!Text.empty()) Text += u'\u00B7';
    AppendUnitSymbol(Text, E.RecUnit);
    if (E.RecExponent == 1) continue;
    // int32 so negating cannot overflow; at most five digits fit the eight slots of Digits.
    int32_t X = E.RecExponent;
    if (X < 0) {
      Text += u'\u207B';
      X = -X;
    }
    char16_t Digits[8];
    int N = 0;
    do {
      // Digits come out lowest first: 12 stores "²" then "¹", and the loop below writes them
      // reversed as "¹²".
      Digits[N++] = cSuperscriptDigits[X % 10];
      X /= 10;
    } while (X != 0);
    while (N > 0) Text += Digits[--N];
  }
  return UnicodeString(Text);
}

// Every * and / of quantities asks for its units' product: a product computed before is read without
// the lock. Entries are complete before a release store links them in front of their chain, and stay
// until a clean-up, which must not overlap evaluation anyway.
bool TUnitRegister::FindProduct(PUnitString A, PUnitString B, PUnitString& Result) const noexcept {
  // Ordering by address, together with the symmetric XOR, gives A·B and B·A the same slot and the
  // same entry.
  if (A > B) std::swap(A, B);
  PUnitOperationCache& Slot = FMultiplyCacheSlots[(A->RecHash ^ B->RecHash) % cSlotCount];
  for (PUnitOperationCache C = std::atomic_ref(Slot).load(std::memory_order_acquire); C; C = C->RecNext)
    if (C->RecUnitsA == A && C->RecUnitsB == B) {
      Result = C->RecUnitsResult;
      return true;
    }
  return false;
}

PUnitString TUnitRegister::Multiply(PUnitString A, PUnitString B) {
  if (A > B) std::swap(A, B);
  PUnitOperationCache& Slot = FMultiplyCacheSlots[(A->RecHash ^ B->RecHash) % cSlotCount];
  // Read plainly here, since every writer holds the lock the caller holds.
  for (PUnitOperationCache C = Slot; C; C = C->RecNext)
    if (C->RecUnitsA == A && C->RecUnitsB == B) return C->RecUnitsResult;
  TWorkList List;
  List.Reserve(A->RecCount + B->RecCount);
  const TUnitCombiElement *I = A->begin(), *J = B->begin();
  // A merge of two lists sorted by unit ID, which leaves the result sorted: with IDs kg < m < s,
  // m·s⁻¹ times kg·s gives kg·m, the s exponents cancelling.
  while (I != A->end() || J != B->end()) {
    if (J == B->end() || (I != A->end() && I->RecUnit->RecID < J->RecUnit->RecID)) {
      List.Push(I->RecUnit, I->RecExponent);
      ++I;
    } else if (I == A->end() || J->RecUnit->RecID < I->RecUnit->RecID) {
      List.Push(J->RecUnit, J->RecExponent);
      ++J;
    } else {
      const int64_t E = int64_t(I->RecExponent) + J->RecExponent;
      if (E != 0) List.Push(I->RecUnit, E);
      ++I;
      ++J;
    }
  }
  // A product that cancels completely is nil, and it is cached like any other result.
  PUnitString Result = InternUnitString(List, false);
  auto C = static_cast<PUnitOperationCache>(FUnitOperationCacheRecordAllocater.New());
  *C = TUnitOperationCache{A, B, Result, Slot};
  std::atomic_ref(Slot).store(C, std::memory_order_release);
  return Result;
}

PUnitString TUnitRegister::Operate(PUnitString UnitsA, PUnitString UnitsB, TOperation Operation) {
  // Without B there is nothing to multiply or divide by, for either operation.
  if (UnitsB == nullptr) return UnitsA;
  // A known reciprocal and a known product need no lock.
  if (PUnitString B = Operation == uoDivide
                          ? std::atomic_ref(UnitsB->RecCacheReversed).load(std::memory_order_acquire)
                          : UnitsB) {
    // For division B was the cached reciprocal, and null when it was not computed yet, which sends
    // the call to the locked path; nil divided by m gives m⁻¹.
    if (UnitsA == nullptr) return B;
    if (PUnitString Result; FindProduct(UnitsA, B, Result)) return Result;
  }
  std::lock_guard Guard(FLock);
  // The reciprocal is made if needed, and Multiply checks the table again before computing.
  if (Operation == uoDivide) UnitsB = GetReciprocal(UnitsB);
  if (UnitsA == nullptr) return UnitsB;
  return Multiply(UnitsA, UnitsB);
}

PUnitString TUnitRegister::Power(PUnitString UnitsA, int64_t Exponent) {
  if (UnitsA == nullptr || Exponent == 0) return nullptr;
  if (Exponent == 1) return UnitsA;
  std::lock_guard Guard(FLock);
  // The reciprocal path reuses and fills the cache in both directions.
  if (Exponent == -1) return GetReciprocal(UnitsA);
  TWorkList List;
  List.Reserve(UnitsA->RecCount);
  for (const TUnitCombiElement& E : *UnitsA) {
    // Exponent is not 0, nor is the product; one beyond 64 bits is beyond the range all the same.
    int64_t X;
    if (__builtin_mul_overflow(int64_t(E.RecExponent), Exponent, &X))
      X = (E.RecExponent < 0) != (Exponent < 0) ? INT64_MIN : INT64_MAX;
    // Units stay the same and no product is zero, so the order holds without re-sorting: (m²·s⁻¹)³
    // = m⁶·s⁻³.
    List.Push(E.RecUnit, X);
  }
  return InternUnitString(List, false);
}

PUnitString TUnitRegister::Sqrt(PUnitString UnitsA) {
  if (UnitsA == nullptr) return nullptr;
  std::lock_guard Guard(FLock);
  TWorkList List;
  List.Reserve(UnitsA->RecCount);
  for (const TUnitCombiElement& E : *UnitsA) {
    // Raises before anything is registered: m⁴·s⁻² gives m²·s⁻¹, while m³ raises.
    if (E.RecExponent % 2 != 0) throw Exception(SUnitSqrt);
    List.Push(E.RecUnit, E.RecExponent / 2);
  }
  return InternUnitString(List, false);
}

void TUnitRegister::RegisterCallback(PUsedUnitStringsCallbackRecord& Registration, TUsedUnitStringsCallback Callback) {
  std::lock_guard Guard(FLock);
  // An existing registration stays and the new callback is dropped.
  if (Registration) return;
  auto R = static_cast<PUsedUnitStringsCallbackRecord>(FUsedUnitStringsCallbackRA.New());
  R->RecCallback = std::move(Callback);
  // Appended at the tail, so CleanUp calls the callbacks in order of registration.
  R->RecPrevious = FCallbackTail;
  if (FCallbackTail)
    FCallbackTail->RecNext = R;
  else
    FCallbackHead = R;
  FCallbackTail = R;
  Registration = R;
}

void TUnitRegister::UnRegisterCallback(PUsedUnitStringsCallbackRecord Registration) {
  if (Registration == nullptr) return;
  std::lock_guard Guard(FLock);
  if (Registration->RecPrevious)
    Registration->RecPrevious->RecNext = Registration->RecNext;
  else
    FCallbackHead = Registration->RecNext;
  if (Registration->RecNext)
    Registration->RecNext->RecPrevious = Registration->RecPrevious;
  else
    FCallbackTail = Registration->RecPrevious;
  // Registration must not be used after this call.
  FUsedUnitStringsCallbackRA.Release(Registration);
}

void TUnitRegister::CleanUp() {
  std::lock_guard Guard(FLock);
  // Declared in this order so that the units' marks go first and the strings' marks last, also when
  // a callback raises.
  auto UsedStrings = New<TUsedUnitStringsRegister>(1024, alNativeSize, plGlobal);
  auto UsedUnits = New<TUsedUnitsRegister>(cPageSize, alNativeSize, plGlobal);

  // Callbacks report first; then each unit with a nonzero count, held by a declaration, reports
  // its own string.
  for (PUsedUnitStringsCallbackRecord R = FCallbackHead; R; R = R->RecNext) R->RecCallback(*UsedStrings);
  for (PUnit U = FUnitTail; U; U = U->RecPrevious)
    if (U->RecRefCount != 0) UsedStrings->Add(U->RecUnitString);
  // Strings appended during the walk are walked too.
  for (PUsedUnitStringsRegisterRecord R = UsedStrings->Head(); R; R = R->RecNext)
    for (const TUnitCombiElement& E : *R->RecUnitString)
      if (E.RecUnit->RecRefCount == 0) {
        UsedUnits->Add(E.RecUnit);
        UsedStrings->Add(E.RecUnit->RecUnitString);
      }

  // Emptied rather than filtered: entries may name strings freed below, and any product is
  // recomputed on demand.
  for (uint32_t i = 0; i < cSlotCount; ++i) {
    for (PUnitOperationCache C = FMultiplyCacheSlots[i]; C;) {
      PUnitOperationCache Next = C->RecNext;
      FUnitOperationCacheRecordAllocater.Release(C);
      C = Next;
    }
    FMultiplyCacheSlots[i] = nullptr;
  }
  // Walking link pointers cuts an unmarked unit out of the newest-first list in place.
  for (PUnit* Link = &FUnitTail; *Link;) {
    PUnit U = *Link;
    if (U->RecRefCount == 0) {
      *Link = U->RecPrevious;
      FUnitRecordAllocater.Release(U);
    } else {
      Link = &U->RecPrevious;
    }
  }
  for (PUnitString* Link = &FUnitStringTail; *Link;) {
    PUnitString S = *Link;
    if (S->RecRefCount == 0) {
      *Link = S->RecPrevious;
      // Back to the pool it came from; a survivor refers only to survivors, since Add marked its
      // expansion and reciprocal and the walk marked its units.
      S->RecAllocater->Release(S);
    } else {
      Link = &S->RecPrevious;
    }
  }
  RehashUnitStrings();
  // Units' counts fall back to their declaration holders first, then every string mark returns to
  // 0.
  UsedUnits.reset();
  UsedStrings.reset();
}

uint32_t TUnitRegister::UnitCount() {
  std::lock_guard Guard(FLock);
  uint32_t N = 0;
  for (PUnit U = FUnitTail; U; U = U->RecPrevious) ++N;
  return N;
}

uint32_t TUnitRegister::UnitStringCount() {
  std::lock_guard Guard(FLock);
  uint32_t N = 0;
  for (PUnitString S = FUnitStringTail; S; S = S->RecPrevious) ++N;
  return N;
}

void RaiseUnitExponentRange(const UnicodeString& Unit, int64_t Exponent) {
  // The maximum goes in twice, for both ends of the "-%d to %d" range.
  throw EUnitUtils(SUnitExponentRange, {Unit, Exponent, cMaxUnitExponent, cMaxUnitExponent});
}

// ---- compatibility ----------------------------------------------------------------------------------

void RaiseUnitMismatch(PUnitString Expected, PUnitString Actual) {
  TUnitRegister& R = UnitRegister();
  // A nil unit prints as empty text; UnitStringToStr takes the lock itself.
  throw EUnitMismatch(SUnitMismatch, {R.UnitStringToStr(Expected), R.UnitStringToStr(Actual)});
}

void CheckCompatibleUnits(PUnitString Actual, PUnitString Expected) {
  // Arguments are swapped so the message names Expected first.
  if (!CompatibleUnits(Actual, Expected)) RaiseUnitMismatch(Expected, Actual);
}

void AdoptCompatibleUnit(PUnitString& Units, PUnitString Expected) {
  // Equal pointers need no check; otherwise a compatible value takes Expected's record, and a nil
  // on exactly one side raises.
  if (Units == Expected) return;
  if (!CompatibleUnits(Units, Expected)) RaiseUnitMismatch(Expected, Units);
  Units = Expected;
}

// ---- binary character trees -------------------------------------------------------------------------

namespace {
// The node for C in the binary tree at Root, or null.
template <class PNode>
PNode FindChar(PNode Root, char16_t C) noexcept {
  while (Root && Root->RecChar != C) Root = C < Root->RecChar ? Root->RecLess : Root->RecMore;
  // Each tree holds the characters possible at one position, ordered by code; RecNextCharRoot
  // leads to the tree of the next position.
  return Root;
}
// The node for C in the binary tree at Root, added when missing (Added tells).
template <class PNode, class TPool>
PNode FindOrAddChar(PNode& Root, char16_t C, TPool& Pool, bool& Added) {
  // Walking link pointers leaves Link on the null child where C belongs, so a new node hooks in
  // there directly.
  PNode* Link = &Root;
  while (*Link && (*Link)->RecChar != C) Link = C < (*Link)->RecChar ? &(*Link)->RecLess : &(*Link)->RecMore;
  Added = *Link == nullptr;
  if (Added) {
    *Link = static_cast<PNode>(Pool.New());
    (*Link)->RecChar = C;
  }
  return *Link;
}
}  // namespace

// ---- prefix decoder ---------------------------------------------------------------------------------

TPrefixesDecoderNodeAllocater::TPrefixesDecoderNodeAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                                                             TRecordPoolLevel PoolLevel)
    : TRecordAllocater(sizeof(TPrefixesDecoderNode), MaxPageSize, RecordAlignment, PoolLevel),
      FInitCharArray(new PPrefixesDecoderNode[65536]()) {
  // Prefixes with the same first character share a node: "d" ends at the node for 'd', and "da"
  // continues into that node's next tree.
  for (int P = 0; P < cPrefixCount; ++P) Insert(PrefixInfo[P].Symbol, TPrefix(P));
  for (int P = 0; P < cPrefixCount; ++P) {
    const char16_t C = PrefixInfo[P].Symbol[0];
    // Caches the root-level node of each first character so that Decode and StringToPrefix skip
    // the root tree; other entries stay null.
    FInitCharArray[C] = FindChar(FRoot, C);
  }
}

void TPrefixesDecoderNodeAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TPrefixesDecoderNode)); }

void TPrefixesDecoderNodeAllocater::Insert(std::u16string_view Symbol, TPrefix Prefix) {
  PPrefixesDecoderNode* Tree = &FRoot;
  PPrefixesDecoderNode Node = nullptr;
  bool Added;
  for (char16_t C : Symbol) {
    Node = FindOrAddChar(*Tree, C, *this, Added);
    Tree = &Node->RecNextCharRoot;
  }
  // A symbol inserted twice raises.
  if (Node->RecValidPrefix) throw EUnitDecode(SUnitInvalidOperation);
  Node->RecValidPrefix = true;
  Node->RecPrefix = Prefix;
}

TPrefixes TPrefixesDecoderNodeAllocater::Decode(std::u16string_view Prefixes) const {
  // Node is null between symbols, and blanks may repeat. "k da" gives Kilo and Deca, while "d a"
  // raises because 'a' starts no prefix. Empty or all-blank input gives an empty set.
  TPrefixes Result;
  PPrefixesDecoderNode Node = nullptr;
  auto EndSymbol = [&] {
    if (!Node->RecValidPrefix) throw EUnitDecode(SUnitDecodePrefixes);
    Result.Include(Node->RecPrefix);
    Node = nullptr;
  };
  for (char16_t C : Prefixes) {
    if (Node == nullptr) {
      if (C == u' ') continue;
      Node = FInitCharArray[C];
    } else if (C == u' ') {
      EndSymbol();
      continue;
    } else {
      Node = FindChar(Node->RecNextCharRoot, C);
    }
    if (Node == nullptr) throw EUnitDecode(SUnitDecodePrefixes);
  }
  if (Node) EndSymbol();
  return Result;
}

TPrefix TPrefixesDecoderNodeAllocater::StringToPrefix(std::u16string_view Value) const {
  if (Value.empty()) throw EUnitDecode(SUnitDecodePrefix);
  // Value must spell exactly one symbol: "da" gives Deca, "dam" raises.
  PPrefixesDecoderNode Node = FInitCharArray[Value[0]];
  for (std::size_t i = 1; Node && i < Value.size(); ++i) Node = FindChar(Node->RecNextCharRoot, Value[i]);
  if (Node == nullptr || !Node->RecValidPrefix) throw EUnitDecode(SUnitDecodePrefixes);
  return Node->RecPrefix;
}

const TPrefixesDecoderNodeAllocater& PrefixesDecoder() {
  static const TPrefixesDecoderNodeAllocater Decoder(512, alNativeSize, plGlobal);
  return Decoder;
}

// ---- symbol tree ------------------------------------------------------------------------------------

TSymbolNodeAllocater::TSymbolNodeAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                                           TRecordPoolLevel PoolLevel)
    : TRecordAllocater(sizeof(TSymbolNode), MaxPageSize, RecordAlignment, PoolLevel),
      FLastCharArray(new PSymbolNode[65536]()) {}

void TSymbolNodeAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TSymbolNode)); }

bool TSymbolNodeAllocater::Enter(std::u16string_view Prefix, std::u16string_view Symbol, PUnit AUnit, int16_t Scale) {
  if (Symbol.empty()) return false;
  PSymbolNode* Tree = &FRoot;
  PSymbolNode Node = nullptr;
  bool Added;
  auto Step = [&](char16_t C) {
    // Spellings go in from the last character back, the symbol first and then its prefix, so "km"
    // follows the path of "m" and continues it with 'k'.
    const bool First = Tree == &FRoot;
    Node = FindOrAddChar(*Tree, C, *this, Added);
    // Root-level nodes are cached when created; a spelling that reaches an existing root node
    // already finds it cached.
    if (First && Added) FLastCharArray[C] = Node;
    Tree = &Node->RecNextCharRoot;
  };
  for (auto I = Symbol.rbegin(); I != Symbol.rend(); ++I) Step(*I);
  for (auto I = Prefix.rbegin(); I != Prefix.rend(); ++I) Step(*I);
  // A spelling already taken returns false, and the nodes added on the way stay.
  if (Node->RecUnit) return false;
  Node->RecUnit = AUnit;
  Node->RecScale = Scale;
  return true;
}

bool TSymbolNodeAllocater::AddSymbol(PUnit AUnit) { return AddSymbol(AUnit, AUnit->RecSymbol.view(), AUnit->RecPrefixes); }

bool TSymbolNodeAllocater::AddSymbol(PUnit AUnit, std::u16string_view AltSymbol, TPrefixes Prefixes) {
  // Each spelling's scale is its prefix's power minus B: for the kilogram, symbol "g" with
  // standard prefix Kilo, "g" gets -3, "kg" 0 and "mg" -6.
  const int16_t B = AUnit->RecValidStandardPrefix ? PrefixInfo[AUnit->RecStandardPrefix].Power : 0;
  if (!Enter({}, AltSymbol, AUnit, static_cast<int16_t>(-B))) return false;
  for (int P = 0; P < cPrefixCount; ++P)
    if (Prefixes.Contains(TPrefix(P)) &&
        !Enter(PrefixInfo[P].Symbol, AltSymbol, AUnit, static_cast<int16_t>(PrefixInfo[P].Power - B)))
      return false;
  return true;
}

PSymbolNode TSymbolNodeAllocater::GetSymbol(const char16_t* FirstChar, const char16_t* LastChar) const noexcept {
  if (FirstChar == nullptr || LastChar < FirstChar) return nullptr;
  // Starts at the cached node of the last character and steps backwards; a suffix that is only
  // part of longer spellings, such as "d" when just "cd" is entered, returns a node with RecUnit
  // nil.
  PSymbolNode Node = FLastCharArray[*LastChar];
  for (const char16_t* P = LastChar; Node && P != FirstChar;) Node = FindChar(Node->RecNextCharRoot, *--P);
  return Node;
}

}  // namespace Vesk
