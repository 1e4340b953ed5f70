#include "Utils/uclsHashUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace Vesk {
namespace {

// An index of 64-bit keys with a string payload; the hash can be forced to collide.
struct TIntRecord {
  int64_t Key;
  UnicodeString Text;  // a managed field, so that finalising matters
};

// Finalises the record and counts it in the int that Context points at (when there is one); like any
// finaliser it owes nothing to the index class, whose own destructor calls nothing.
void FinalizeIntRecord(void* Context, void* Data, bool) {
  if (Context != nullptr) ++*static_cast<int*>(Context);
  static_cast<TIntRecord*>(Data)->~TIntRecord();
}

class TIntIndex : public TAbstractHashIndex {
  VESK_CLASS(TIntIndex, TAbstractHashIndex)
  explicit TIntIndex(uint32_t (*hash)(int64_t) = nullptr, int* finalized = nullptr)
      : TAbstractHashIndex({&FinalizeIntRecord, finalized}), FHash(hash) {}

  TIntRecord* Get(int64_t key) {
    void* data = nullptr;
    return Find(&key, data, false) ? static_cast<TIntRecord*>(data) : nullptr;
  }
  // The record of Key, made when absent; Created tells which.
  TIntRecord* Put(int64_t key, bool* created = nullptr) {
    void* data = nullptr;
    bool found = Find(&key, data, true);
    if (created) *created = !found;
    return static_cast<TIntRecord*>(data);
  }
  bool Remove(int64_t key) { return Delete(&key); }
  std::vector<int64_t> Keys() {
    std::vector<int64_t> keys;
    void* data;
    for (bool more = FindFirst(data); more; more = FindNext(data)) keys.push_back(static_cast<TIntRecord*>(data)->Key);
    return keys;
  }

  uint32_t SlotCount() const { return FHashSlotCount; }
  uint32_t Capacity() const { return FItemCapacity; }
  int32_t IndexOf(const TIntRecord* r) const {
    return int32_t((reinterpret_cast<const uint8_t*>(r) - FDataRecordsArray) / sizeof(TIntRecord));
  }

 protected:
  uint32_t HashOf(int64_t key) const {
    return FHash ? FHash(key) : uint32_t(uint64_t(key) * 0x9E3779B97F4A7C15ull >> 32);
  }
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override { Params.RecDataRecordSize = sizeof(TIntRecord); }
  bool Compare(const void* Parameter, const void* Data, uint32_t) override {
    return static_cast<const TIntRecord*>(Data)->Key == *static_cast<const int64_t*>(Parameter);
  }
  uint32_t DetermineHashValue(const void* Data) override { return HashOf(static_cast<const TIntRecord*>(Data)->Key); }
  uint32_t DetermineParameterHashValue(const void* Parameter) override {
    return HashOf(*static_cast<const int64_t*>(Parameter));
  }
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override {
    TAbstractHashIndex::InitializeData(Data, Parameter, HashValue);
    auto* r = static_cast<TIntRecord*>(Data);
    r->Key = *static_cast<const int64_t*>(Parameter);
    r->Text = UnicodeString(u"value ") + UnicodeString(std::u16string(1, char16_t(u'A' + r->Key % 26)));
  }

 private:
  uint32_t (*FHash)(int64_t);
};

TEST(HashIndexTest, AFreshIndexFindsNothingAndLeavesDataAlone) {
  TIntIndex index;
  int64_t key = 5;
  void* data = &key;
  EXPECT_FALSE(index.Find(&key, data, false));
  EXPECT_EQ(data, &key);
  EXPECT_FALSE(index.FindFirst(data));
  EXPECT_FALSE(index.FindNext(data));
  EXPECT_EQ(index.Count(), 0u);
}

TEST(HashIndexTest, SlotsAndRecordsGrowByTheirFixedSequences) {
  TIntIndex index;
  std::vector<uint32_t> slotsAt;     // slot count after each insertion
  std::vector<uint32_t> capacities;  // each distinct record capacity
  for (int64_t k = 1; k <= 200; ++k) {
    bool created = false;
    index.Put(k * 7, &created);
    ASSERT_TRUE(created);
    slotsAt.push_back(index.SlotCount());
    if (capacities.empty() || capacities.back() != index.Capacity()) capacities.push_back(index.Capacity());
  }
  EXPECT_EQ(slotsAt[0], 41u);
  EXPECT_EQ(slotsAt[18], 41u);   // 19 items
  EXPECT_EQ(slotsAt[19], 83u);   // the 20th rebuilds
  EXPECT_EQ(slotsAt[39], 83u);
  EXPECT_EQ(slotsAt[40], 157u);  // the 41st
  EXPECT_EQ(slotsAt[76], 157u);
  EXPECT_EQ(slotsAt[77], 283u);  // 157 slots hold up to 77 items
  EXPECT_EQ(std::vector<uint32_t>(capacities.begin(), capacities.begin() + 10),
            (std::vector<uint32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
  std::vector<int64_t> expected;
  for (int64_t k = 1; k <= 200; ++k) expected.push_back(k * 7);
  EXPECT_EQ(index.Keys(), expected);  // creation order
  for (int64_t k = 1; k <= 200; ++k) {
    ASSERT_NE(index.Get(k * 7), nullptr);
    EXPECT_EQ(index.Get(k * 7)->Key, k * 7);
  }
  EXPECT_EQ(index.Get(3), nullptr);
}

TEST(HashIndexTest, ACreatingFindOfAPresentKeyReturnsTheRecord) {
  TIntIndex index;
  TIntRecord* first = index.Put(42);
  bool created = true;
  EXPECT_EQ(index.Put(42, &created), first);
  EXPECT_FALSE(created);
  EXPECT_EQ(index.Count(), 1u);
  EXPECT_EQ(first->Text, u"value Q");
}

uint32_t AllToTheLastSlot(int64_t) { return 40; }

TEST(HashIndexTest, AClearedIndexRefillsWithoutRebuildingAndProbesWrapAtTheEnd) {
  // Every key hashes to the last slot, so probes run over the end marker to slot 0.
  int finalized = 0;
  TIntIndex index(&AllToTheLastSlot, &finalized);
  for (int64_t k = 0; k < 10; ++k) index.Put(k);
  index.Clear();
  EXPECT_EQ(finalized, 10);
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_EQ(index.SlotCount(), 41u);
  EXPECT_EQ(index.Get(3), nullptr);
  for (int64_t k = 100; k < 119; ++k) index.Put(k);
  EXPECT_EQ(index.SlotCount(), 41u);
  for (int64_t k = 100; k < 119; ++k) {
    ASSERT_NE(index.Get(k), nullptr) << k;
    EXPECT_EQ(index.Get(k)->Key, k);
  }
  for (int64_t k : {0, 99, 119, 1000}) EXPECT_EQ(index.Get(k), nullptr);
  EXPECT_EQ(index.Keys().size(), 19u);
}

struct TParamsCase {
  uint32_t factor, divisor, growFactor, growDivisor, shrinkFactor, shrinkDivisor, recordSize;
  const char16_t* message;
};

class TParamIndex : public TAbstractHashIndex {
  VESK_CLASS(TParamIndex, TAbstractHashIndex)
  explicit TParamIndex(const TParamsCase& c) : FCase(c) {}

 protected:
  void InitializeParams(TAbstractHashIndexParamsRecord& P) override {
    P.RecHashFactor = FCase.factor;
    P.RecHashDivisor = FCase.divisor;
    P.RecHashGrowThresHoldFactor = FCase.growFactor;
    P.RecHashGrowThresHoldDivisor = FCase.growDivisor;
    P.RecHashShrinkThresHoldFactor = FCase.shrinkFactor;
    P.RecHashShrinkThresHoldDivisor = FCase.shrinkDivisor;
    P.RecDataRecordSize = FCase.recordSize;
  }
  bool Compare(const void* Parameter, const void* Data, uint32_t) override {
    return *static_cast<const int32_t*>(Data) == *static_cast<const int32_t*>(Parameter);
  }
  uint32_t DetermineHashValue(const void* Data) override { return uint32_t(*static_cast<const int32_t*>(Data)); }
  uint32_t DetermineParameterHashValue(const void* Parameter) override {
    return uint32_t(*static_cast<const int32_t*>(Parameter));
  }
  void InitializeData(void* Data, const void* Parameter, uint32_t) override {
    *static_cast<int32_t*>(Data) = *static_cast<const int32_t*>(Parameter);
  }

 private:
  TParamsCase FCase;
};

TEST(HashIndexTest, ParametersAreCheckedBeforeTheIndexIsUsed) {
  const TParamsCase cases[] = {
      {2, 1, 2, 1, 5, 1, 4, u"Grow threshold should be lower than factor"},
      {3, 1, 2, 1, 2, 1, 4, u"Shrink threshold should be higher than factor"},
      {3, 0, 2, 1, 5, 1, 4, u"Factor is incorrect"},
      {1, 2, 2, 1, 5, 1, 4, u"Factor is incorrect"},
      // A zero grow factor would divide by zero when the threshold is computed.
      {3, 1, 0, 1, 5, 1, 4, u"Grow threshold should be lower than factor"},
      // Products that wrap in 32 bits are still compared correctly.
      {0x80000000u, 1, 0x80000000u, 2, 5, 1, 4, u"Shrink threshold should be higher than factor"},
      {3, 1, 2, 1, 5, 1, 0, u"TParamIndex: data record size is not set"},
  };
  for (const TParamsCase& c : cases) {
    TParamIndex index(c);
    int32_t key = 1;
    void* data;
    EXPECT_FALSE(index.Find(&key, data, false));  // a lookup of the empty index needs no parameters
    try {
      index.Find(&key, data, true);
      ADD_FAILURE() << "accepted " << c.factor << "/" << c.divisor;
    } catch (const EHashUtilsFatalException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(index.Count(), 0u);
  }
}

TEST(HashIndexTest, RatiosThatWouldFillTheSlotsStillLeaveAnEmptySlot) {
  // Factor 1/1 and a threshold of the whole slot array: a naive table would fill up and probe forever.
  const TParamsCase tight{1, 1, 1, 2, 5, 1, 4, nullptr};
  TParamIndex index(tight);
  for (int32_t k = 0; k < 500; ++k) {
    void* data;
    EXPECT_FALSE(index.Find(&k, data, true));
  }
  for (int32_t k = 0; k < 1000; ++k) {
    void* data;
    EXPECT_EQ(index.Find(&k, data, false), k < 500);
  }
}

TEST(HashIndexTest, DeletedRecordsAreSkippedAndTheirIndexesReused) {
  int finalized = 0;
  TIntIndex index(nullptr, &finalized);
  for (int64_t k = 0; k < 30; ++k) EXPECT_EQ(index.IndexOf(index.Put(k)), k);
  for (int64_t k : {11, 12, 13, 20, 29}) EXPECT_TRUE(index.Remove(k));
  EXPECT_FALSE(index.Remove(12));
  EXPECT_FALSE(index.Remove(500));
  EXPECT_EQ(index.Count(), 25u);
  EXPECT_EQ(finalized, 5);
  std::vector<int64_t> expected;
  for (int64_t k = 0; k < 30; ++k)
    if (k != 11 && k != 12 && k != 13 && k != 20 && k != 29) expected.push_back(k);
  EXPECT_EQ(index.Keys(), expected);
  EXPECT_EQ(index.Get(12), nullptr);
  EXPECT_NE(index.Get(14), nullptr);

  // New keys take deleted indexes before the array grows.
  std::vector<int32_t> reused;
  for (int64_t k = 100; k < 105; ++k) reused.push_back(index.IndexOf(index.Put(k)));
  std::sort(reused.begin(), reused.end());
  EXPECT_EQ(reused, (std::vector<int32_t>{11, 12, 13, 20, 29}));
  EXPECT_EQ(index.Count(), 30u);
  for (int64_t k = 100; k < 105; ++k) EXPECT_NE(index.Get(k), nullptr);
}

TEST(HashIndexTest, FindDeleteAndNextDeletesWhileIterating) {
  TIntIndex index;
  for (int64_t k = 0; k < 50; ++k) index.Put(k);
  void* data;
  std::vector<int64_t> seen;
  for (bool more = index.FindFirst(data); more;) {
    int64_t key = static_cast<TIntRecord*>(data)->Key;
    seen.push_back(key);
    more = key % 3 == 0 ? index.FindDeleteAndNext(data) : index.FindNext(data);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(index.Count(), 33u);
  for (int64_t k = 0; k < 50; ++k) EXPECT_EQ(index.Get(k) != nullptr, k % 3 != 0) << k;
  // Without a current record there is nothing to delete.
  void* stale = nullptr;
  EXPECT_THROW(index.FindDeleteAndNext(stale), EHashUtilsFatalException);
}

// Records (with strings that own memory) come through every growth of a large record array, deletion
// and reuse of their indexes intact.
TEST(HashIndexTest, ALargeIndexKeepsItsRecordsThroughEveryGrowth) {
  constexpr int64_t cKeys = 150000;
  int finalized = 0;
  {
    TIntIndex index(nullptr, &finalized);
    for (int64_t k = 0; k < cKeys; ++k) index.Put(k * 3);
    ASSERT_GT(uint64_t(index.Capacity()) * sizeof(TIntRecord), uint64_t(1) << 20);
    for (int64_t k = 0; k < cKeys; k += 2) ASSERT_TRUE(index.Remove(k * 3)) << k;
    for (int64_t k = cKeys; k < cKeys + cKeys / 2; ++k) index.Put(k * 3);
    EXPECT_EQ(index.Count(), uint32_t(cKeys));
    for (int64_t k = 0; k < cKeys + cKeys / 2; ++k) {
      TIntRecord* r = index.Get(k * 3);
      if (k < cKeys && k % 2 == 0) {
        ASSERT_EQ(r, nullptr) << k;
        continue;
      }
      ASSERT_NE(r, nullptr) << k;
      ASSERT_EQ(r->Key, k * 3);
      ASSERT_EQ(r->Text,
                UnicodeString(u"value ") + UnicodeString(std::u16string(1, char16_t(u'A' + r->Key % 26))));
    }
    EXPECT_EQ(finalized, int(cKeys / 2));
  }
  EXPECT_EQ(finalized, int(cKeys / 2 + cKeys));
}

TEST(HashIndexTest, RandomUseAgreesWithAStandardMap) {
  // Few distinct hashes, so that probe chains, tombstones and wrap-around all occur.
  TIntIndex index([](int64_t k) { return uint32_t(k % 17) * 2654435761u; });
  std::map<int64_t, bool> model;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; ++step) {
    int64_t key = int64_t(rng() % 600);
    switch (rng() % 4) {
      case 0:
      case 1: {
        bool created = false;
        TIntRecord* r = index.Put(key, &created);
        ASSERT_EQ(created, model.count(key) == 0) << step;
        ASSERT_EQ(r->Key, key);
        model[key] = true;
        break;
      }
      case 2:
        ASSERT_EQ(index.Remove(key), model.erase(key) == 1) << step;
        break;
      default:
        ASSERT_EQ(index.Get(key) != nullptr, model.count(key) == 1) << step;
    }
    ASSERT_EQ(index.Count(), model.size());
  }
  std::vector<int64_t> keys = index.Keys();
  std::sort(keys.begin(), keys.end());
  std::vector<int64_t> expected;
  for (auto& [k, v] : model) expected.push_back(k);
  EXPECT_EQ(keys, expected);
}

TEST(HashIndexTest, ClearAndDestructionFinaliseEveryLiveRecordOnce) {
  int finalized = 0;
  auto index = New<TIntIndex>(nullptr, &finalized);
  for (int64_t k = 0; k < 100; ++k) index->Put(k);
  for (int64_t k = 0; k < 100; k += 4) index->Remove(k);
  EXPECT_EQ(finalized, 25);
  index->Clear();
  EXPECT_EQ(finalized, 100);
  for (int64_t k = 0; k < 10; ++k) index->Put(k);
  for (int64_t k = 0; k < 10; k += 5) index->Remove(k);
  // The index class calls nothing in its destructor: the base finalises the 8 live records, and
  // neither the 2 deleted ones again nor any payload string is left to leak.
  index.reset();
  EXPECT_EQ(finalized, 110);
}

// The slot of a hash is h mod slot count, computed without a division; checked for every slot count
// of the table.
class TSlotProbe : public TIntIndex {
 public:
  uint32_t Slot(uint32_t slots, uint32_t h) {
    FHashSlotCount = slots;
    FSlotCountReciprocal = UINT64_MAX / slots + 1;
    return SlotOf(h);
  }
};

TEST(HashIndexTest, SlotOfAHashIsItsRemainder) {
  TSlotProbe probe;
  std::mt19937 rng(2);
  for (int p = 0; p < HashGrowPrimesCount; ++p) {
    uint32_t slots = HashGrowPrimes[p];
    for (uint32_t h : {0u, 1u, slots - 1, slots, slots + 1, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu})
      ASSERT_EQ(probe.Slot(slots, h), h % slots) << slots << " " << h;
    for (int i = 0; i < 2000; ++i) {
      uint32_t h = uint32_t(rng());
      ASSERT_EQ(probe.Slot(slots, h), h % slots) << slots << " " << h;
    }
  }
}

// ---- string hashes --------------------------------------------------------------------------------------

TEST(StringHashTest, KnownValuesAndTableRows) {
  EXPECT_EQ(CaseSensitiveStringHash(u"abc"), 0xE1E8E393u);
  EXPECT_EQ(CaseInsensitiveStringHash(u"abc"), 0x6EE374B5u);
  EXPECT_EQ(CaseInsensitiveStringHash(u"ABC"), 0x6EE374B5u);
  EXPECT_EQ(CaseSensitiveStringHash(u"ABC"), 0x6EE374B5u);
  EXPECT_EQ(AnsiStringHash("abc"), 0x6EE374B5u);
  EXPECT_EQ(CaseSensitiveStringHash(u""), 0u);
  EXPECT_EQ(AnsiStringHash(""), 0u);
  const struct {
    int index;
    uint32_t value;
  } rows[] = {{0, 0x849B135F}, {1, 0x85E08B9D}, {2, 0x98F4EECD}, {3, 0x3A4D0185}, {'0', 0xC3213D09},
              {'A', 0x73740431}, {'Z', 0x01EF5A5B}, {'a', 0x1EE3B4FF}, {'z', 0xD0890DD3}, {255, 0x240A6435}};
  for (const auto& r : rows) EXPECT_EQ(CaseSensitiveHashTable[r.index], r.value) << r.index;
  EXPECT_EQ(CaseInsensitiveHashTable['a'], 0x73740431u);
  EXPECT_EQ(CaseInsensitiveHashTable['z'], 0x01EF5A5Bu);
  for (int i = 0; i < 256; ++i) {
    bool lower = i >= 'a' && i <= 'z';
    EXPECT_EQ(CaseInsensitiveHashTable[i], CaseSensitiveHashTable[lower ? i - 32 : i]) << i;
  }
}

TEST(StringHashTest, FoldingCoversAsciiLettersOnlyAndTheHighByteIsIgnored) {
  EXPECT_EQ(CaseInsensitiveStringHash(u"Abc"), CaseInsensitiveStringHash(u"aBC"));
  EXPECT_NE(CaseSensitiveStringHash(u"Abc"), CaseSensitiveStringHash(u"aBC"));
  EXPECT_NE(CaseInsensitiveStringHash(u"\u00E9"), CaseInsensitiveStringHash(u"\u00C9"));
  EXPECT_EQ(CaseInsensitiveStringHash(u"\u0041"), CaseInsensitiveStringHash(u"\u0141"));
  EXPECT_EQ(CaseSensitiveStringHash(u"\u0041"), CaseSensitiveStringHash(u"\u0141"));
  EXPECT_NE(AnsiStringHash("\xE9"), AnsiStringHash("\xC9"));
}

TEST(StringHashTest, CharsHashTakesExactlyCountCharacters) {
  const char16_t text[] = u"abcdef";
  EXPECT_EQ(CaseSensitiveCharsHash(text, 3), 0xE1E8E393u);
  EXPECT_EQ(CaseSensitiveCharsHash(text, 6), CaseSensitiveStringHash(u"abcdef"));
  EXPECT_EQ(CaseSensitiveCharsHash(text, 0), 0u);
  EXPECT_EQ(CaseSensitiveCharsHash(text, -4), 0u);
  EXPECT_EQ(CaseSensitiveCharsHash(nullptr, 0), 0u);
}

// ---- addressing hashes ----------------------------------------------------------------------------------

// A text of N code units whose unit at Pos is C, padded around it with mixed-case letters, so that
// every length path of the hash (short, one block, several blocks) sees the character everywhere.
std::u16string Around(std::size_t n, std::size_t pos, std::u16string_view c) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) s += char16_t(i % 3 == 0 ? u'A' + i % 26 : u'a' + i % 26);
  return s.replace(pos, c.size(), c);
}
std::string Around8(std::size_t n, std::size_t pos, char c) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char(i % 3 == 0 ? 'A' + i % 26 : 'a' + i % 26);
  s[pos] = c;
  return s;
}

TEST(AddressHashTest, KeysEqualUnderEachComparisonHashAlike) {
  // Pairs equal under the comparison each form serves, including a lone surrogate, a pair beyond the
  // BMP, and characters that fold to ASCII.
  const struct {
    std::u16string_view a, b;
    bool ascii;  // equal under SameText too
  } pairs[] = {
      {u"A", u"a", true},          {u"Z", u"z", true},           {u"@", u"@", true},
      {u"\u00C9", u"\u00E9", false}, {u"\u212A", u"k", false},    {u"\u017F", u"S", false},
      {u"\u03A3", u"\u03C2", false}, {u"\u1E9E", u"\u00DF", false}, {u"\U00010400", u"\U00010428", false},
      {u"\U0001E900", u"\U0001E922", false}, {u"\xD801", u"\xD801", true}, {u"\xDC00", u"\xDC00", true},
  };
  for (const auto& p : pairs)
    for (std::size_t n = p.a.size(); n <= 40; ++n)
      for (std::size_t pos = 0; pos + p.a.size() <= n; ++pos) {
        const std::u16string a = Around(n, pos, p.a), b = Around(n, pos, p.b);
        ASSERT_TRUE(AnsiSameText(a, b));
        ASSERT_EQ(AddressHashFoldCase(a), AddressHashFoldCase(b)) << n << " " << pos;
        if (p.ascii) {
          ASSERT_TRUE(SameText(a, b));
          ASSERT_EQ(AddressHashAsciiCase(a), AddressHashAsciiCase(b)) << n << " " << pos;
        }
        // The fold of a text is the fold of its upper-case twin.
        ASSERT_EQ(AddressHashAsciiCase(a), AddressHashAsciiCase(UpperCase(a).view()));
        ASSERT_EQ(AddressHashFoldCase(a), AddressHashFoldCase(AnsiUpperCase(a).view()));
      }
}

TEST(AddressHashTest, EveryCodePointHashesAsItsFold) {
  // Folding keeps the plane, so a folded text keeps its length in code units.
  for (uint32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const uint32_t f = FoldCaseCodePoint(c);
    ASSERT_EQ(c < 0x10000, f < 0x10000) << c;
    if (f == c) continue;
    std::u16string a, b;
    auto put = [](std::u16string& s, uint32_t x) {
      if (x < 0x10000) {
        s += char16_t(x);
      } else {
        s += char16_t(0xD800 + ((x - 0x10000) >> 10));
        s += char16_t(0xDC00 + ((x - 0x10000) & 0x3FF));
      }
    };
    put(a, c);
    put(b, f);
    const std::size_t n = 3 + c % 20, pos = c % (n - 1);
    const std::u16string x = Around(n, pos, a), y = Around(n, pos, b);
    ASSERT_TRUE(AnsiSameText(x, y)) << c;
    ASSERT_EQ(AddressHashFoldCase(x), AddressHashFoldCase(y)) << c;
  }
}

TEST(AddressHashTest, EightBitFormsFoldAsTheirCodePage) {
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      const char a = char(i), b = char(j);
      const std::size_t n = 1 + (i + j) % 24, pos = std::size_t(i) % n;
      const std::string x = Around8(n, pos, a), y = Around8(n, pos, b);
      if (i == j) continue;
      if (SameText(std::string_view(&a, 1), std::string_view(&b, 1))) {
        ASSERT_EQ(AddressHashAsciiCase(x), AddressHashAsciiCase(y)) << i << " " << j;
      }
      if (FoldCaseCodePoint(Cp1252ToChar(uint8_t(i))) == FoldCaseCodePoint(Cp1252ToChar(uint8_t(j)))) {
        ASSERT_EQ(AddressHashFoldCase(x), AddressHashFoldCase(y)) << i << " " << j;
      } else {
        ASSERT_NE(AddressHashFoldCase(x), AddressHashFoldCase(y)) << i << " " << j;
      }
    }
  // The 1252 letters whose pairs lie outside ASCII.
  EXPECT_EQ(AddressHashFoldCase("\x8A\xC9t\xE9\x9F"), AddressHashFoldCase("\x9A\xE9T\xC9\xFF"));
  EXPECT_NE(AddressHashAsciiCase("\x8A"), AddressHashAsciiCase("\x9A"));
}

TEST(AddressHashTest, EveryUnitCountsAndCaseCountsOnlyWhereFolded) {
  // Changing any one unit of any length changes the hash: the core reads every byte.
  for (std::size_t n = 1; n <= 40; ++n)
    for (std::size_t pos = 0; pos < n; ++pos) {
      const std::u16string a = Around(n, pos, u"q"), b = Around(n, pos, u"r"), c = Around(n, pos, u"Q");
      EXPECT_NE(AddressHash(a), AddressHash(b)) << n << " " << pos;
      EXPECT_NE(AddressHash(a), AddressHash(c)) << n << " " << pos;
      EXPECT_NE(AddressHashAsciiCase(a), AddressHashAsciiCase(b)) << n << " " << pos;
      EXPECT_NE(AddressHashFoldCase(a), AddressHashFoldCase(b)) << n << " " << pos;
      const std::string a8 = Around8(n, pos, 'q'), b8 = Around8(n, pos, 'r'), c8 = Around8(n, pos, 'Q');
      EXPECT_NE(AddressHash(a8), AddressHash(b8)) << n << " " << pos;
      EXPECT_NE(AddressHash(a8), AddressHash(c8)) << n << " " << pos;
      EXPECT_EQ(AddressHashAsciiCase(a8), AddressHashAsciiCase(c8)) << n << " " << pos;
      EXPECT_NE(AddressHashFoldCase(a8), AddressHashFoldCase(b8)) << n << " " << pos;
    }
  EXPECT_NE(AddressHash(u"\u0041"), AddressHash(u"\u0141"));
  EXPECT_NE(AddressHashAsciiCase(u"\u00C9"), AddressHashAsciiCase(u"\u00E9"));
  EXPECT_NE(AddressHash(u""), AddressHash(std::u16string_view(u"\0", 1)));
}

TEST(AddressHashTest, IdentifiersAndAnagramsSpreadOverTheSlots) {
  // What the additive hash could not do: 10^5 identifiers land apart, and so do their anagrams.
  constexpr uint32_t Slots = 300007;
  std::vector<uint32_t> perSlot(Slots);
  std::vector<uint32_t> hashes;
  int anagramsAlike = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string digits = std::to_string(i);
    const uint32_t h = AddressHash(u"Item" + std::u16string(digits.begin(), digits.end()));
    hashes.push_back(h);
    ++perSlot[h % Slots];
    std::string reversed(digits.rbegin(), digits.rend());
    if (reversed != digits && AddressHash(u"Item" + std::u16string(reversed.begin(), reversed.end())) == h) ++anagramsAlike;
  }
  EXPECT_LE(anagramsAlike, 1);
  std::sort(hashes.begin(), hashes.end());
  // A 32-bit hash of 10^5 keys collides about once.
  EXPECT_GE(std::size_t(std::unique(hashes.begin(), hashes.end()) - hashes.begin()), 100000u - 5u);
  // A third loaded, the slots hold a Poisson spread: none near a dozen keys.
  EXPECT_LE(*std::max_element(perSlot.begin(), perSlot.end()), 8u);
}

}  // namespace
}  // namespace Vesk
