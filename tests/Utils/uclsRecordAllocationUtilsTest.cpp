/*
 * Tests the fixed-size record pools (TRecordAllocater at its global, page and no-pool levels) and
 * the bump pools built on TStackRecordAllocater. Probe subclasses expose protected layout fields,
 * walk the page lists, and count InitRecord calls. A TFinalizeLog passed as the finaliser context
 * records which records were finalised on Release and which on Clear or destruction. Tests check
 * page layout numbers, reuse order per level, refusal of bad releases with
 * ERecordAllocaterFatalException, and that every record in use is finalised exactly once.
 */
#include "Utils/uclsRecordAllocationUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <vector>

namespace Vesk {
namespace {

// The records a pool finalised, kept outside the pool so that it outlives the pool's destructor.
struct TFinalizeLog {
  // Records finalised by Release; Clearing collects those finalised by Clear or by the pool's
  // destructor.
  std::multiset<const void*> Releasing;
  std::multiset<const void*> Clearing;

  // The raw finaliser callback. Context is the log given to the pool, and Clearing tells which of
  // the two sets receives the record.
  static void Record(void* Context, void* Data, bool Clearing) {
    auto* log = static_cast<TFinalizeLog*>(Context);
    (Clearing ? log->Clearing : log->Releasing).insert(Data);
  }
};

// A pool that shows its layout, counts InitRecord and logs its finaliser's calls when given a log.
class TProbeAllocater : public TRecordAllocater {
  VESK_CLASS(TProbeAllocater, TRecordAllocater)
  TProbeAllocater(uint32_t recordSize, uint32_t maxPageSize, TRecordAlignment alignment, TRecordPoolLevel level,
                  TFinalizeLog* log = nullptr)
      : TRecordAllocater(recordSize, maxPageSize, alignment, level,
                         log != nullptr ? TRecordFinalizer{&TFinalizeLog::Record, log} : TRecordFinalizer{}) {}

  uint32_t InternalRecordSize() const { return FInternalRecordSize; }
  uint32_t RecordsPerPage() const { return FRecordsPerPage; }
  uint32_t BitmapSize() const { return FUsedRecordIndexesSize; }
  uint32_t PageSize() const { return FPageSize; }
  uint32_t Alignment() const { return FAlignment; }
  bool Owns(const void* p) const { return IsPoolRecord(p); }
  // Counts the pages by walking the list of pages kept in address order.
  int PageCount() const {
    int n = 0;
    for (PPageRecord p = FInOrderHead; p != nullptr; p = p->RecNext) ++n;
    return n;
  }
  // True when each page's data end lies at or below the next page's data start, meaning the list
  // is sorted by address and no two pages overlap.
  bool PagesAscending() const {
    for (PPageRecord p = FInOrderHead; p != nullptr && p->RecNext != nullptr; p = p->RecNext)
      if (!(reinterpret_cast<uintptr_t>(p->RecMaxData) <= reinterpret_cast<uintptr_t>(p->RecNext->RecRecordData)))
        return false;
    return true;
  }

  // Counts every InitRecord call, including those for records handed out again after a release.
  int Inits = 0;

 protected:
  void InitRecord(void* Data) override { ++Inits; }
};

struct TSizing {
  uint32_t RecordSize, MaxPageSize;
  TRecordAlignment Alignment;
  uint32_t InternalSize, RecordsPerPage, BitmapSize, PageSize;
};

// The rows satisfy this rule: page size = records per page × internal size + bitmap (one bit per
// record, rounded up to 4 bytes) + 64-byte header + alignment − 1. For the first row: 4091 × 16 =
// 65456, plus 512 + 64 + 7, gives 66039.
TEST(RecordAllocaterTest, PageLayoutFollowsSizeAlignmentAndPageSize) {
  const TSizing cases[] = {
      {12, 65536, alNativeSize, 16, 4091, 512, 66039},
      // Without alignment the page still holds its whole 64-byte header: one byte more than the slack.
      {4, 16384, alNone, 8, 2040, 256, 16640},
      {24, 16384, al8, 24, 679, 88, 16455},
      {3, 16384, al2, 8, 2039, 256, 16633},
      {100, 65536, al512, 512, 126, 16, 65103},
      // A record larger than the page: one record a page.
      {70000, 65536, alNativeSize, 70000, 1, 4, 70075},
  };
  for (const TSizing& c : cases) {
    SCOPED_TRACE(c.RecordSize);
    TProbeAllocater pool(c.RecordSize, c.MaxPageSize, c.Alignment, plGlobal);
    EXPECT_EQ(pool.RecordSize(), c.RecordSize);
    EXPECT_EQ(pool.InternalRecordSize(), c.InternalSize);
    EXPECT_EQ(pool.RecordsPerPage(), c.RecordsPerPage);
    EXPECT_EQ(pool.BitmapSize(), c.BitmapSize);
    EXPECT_EQ(pool.PageSize(), c.PageSize);
  }
}

TEST(RecordAllocaterTest, EveryRecordOfAFullPageIsWritableAndAligned) {
  // Written whole, so that the sanitizer sees any record that runs past its page.
  const struct {
    uint32_t size;
    TRecordAlignment alignment;
    uint32_t bytes;
  } cases[] = {{4, alNone, 0}, {13, alNone, 0}, {12, alNativeSize, 8}, {100, al512, 512}, {40, al64K, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TProbeAllocater pool(c.size, 16384, c.alignment, plNoPool);
    std::vector<uint8_t*> records;
    // Two pages' worth of records, so that a second page is created and filled too.
    for (uint32_t i = 0; i < pool.RecordsPerPage() * 2; ++i) records.push_back(static_cast<uint8_t*>(pool.New()));
    for (uint8_t* r : records) {
      std::memset(r, 0xA5, pool.InternalRecordSize());
      // Zero marks the unaligned cases, whose addresses are not checked.
      if (c.bytes != 0) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % c.bytes, 0u);
      }
    }
    EXPECT_EQ(pool.PageCount(), 2);
  }
}

TEST(RecordAllocaterTest, SizesThatCannotBeRepresentedAreRefused) {
  // Rounding these sizes up to their alignment would overflow 32 bits, so the constructor throws.
  EXPECT_THROW(TProbeAllocater(0xFFFFFFF0u, 65536, alNativeSize, plGlobal), ERecordAllocaterFatalException);
  EXPECT_THROW(TProbeAllocater(0xFFFFFF00u, 65536, al512, plGlobal), ERecordAllocaterFatalException);
  // A page too small for its slack keeps one record instead of a wrapped count.
  TProbeAllocater small(8, 40, al8, plGlobal);
  EXPECT_EQ(small.RecordsPerPage(), 1u);
  EXPECT_NE(small.New(), nullptr);
}

// At global level, released records are reused last-in first-out. a and c were released in that
// order, so c comes back first, then a. Inits is 3 fresh records + 2 reused = 5.
TEST(RecordAllocaterTest, GlobalLevelReusesTheLastReleasedRecordFirst) {
  TFinalizeLog log;
  TProbeAllocater pool(16, 16384, alNativeSize, plGlobal, &log);
  void* a = pool.New();
  void* b = pool.New();
  void* c = pool.New();
  EXPECT_EQ(pool.UsedRecords(), 3u);
  pool.Release(a);
  EXPECT_EQ(pool.UsedRecords(), 2u);
  pool.Release(c);
  EXPECT_EQ(pool.UsedRecords(), 1u);
  EXPECT_TRUE(pool.InUse());
  EXPECT_EQ(pool.New(), c);
  EXPECT_EQ(pool.New(), a);
  EXPECT_EQ(pool.Inits, 5);  // reused records pass InitRecord again
  EXPECT_EQ(log.Releasing, (std::multiset<const void*>{a, c}));
  pool.Release(b);
  pool.Release(a);
  pool.Release(c);
  EXPECT_FALSE(pool.InUse());
}

TEST(RecordAllocaterTest, PageLevelFreesAnEmptiedPage) {
  TProbeAllocater pool(32, 4096, alNativeSize, plPage);
  const uint32_t perPage = pool.RecordsPerPage();
  std::vector<void*> first;
  for (uint32_t i = 0; i < perPage; ++i) first.push_back(pool.New());
  void* second = pool.New();
  EXPECT_EQ(pool.PageCount(), 2);
  // Releasing every record of the first page frees that page, leaving only the page that holds
  // second.
  for (void* r : first) pool.Release(r);
  EXPECT_EQ(pool.PageCount(), 1);
  EXPECT_EQ(pool.UsedRecords(), 1u);
  // The remaining page is full, so the next record comes from a fresh page.
  pool.Release(second);
  // Releasing the last record frees the last page too, so the next New must add a page.
  EXPECT_EQ(pool.PageCount(), 0);
  void* fresh = pool.New();
  EXPECT_EQ(pool.PageCount(), 1);
  EXPECT_EQ(pool.UsedRecords(), 1u);
  pool.Release(fresh);
}

TEST(RecordAllocaterTest, PageLevelServesFromPagesWithRoomBeforeAddingOne) {
  TProbeAllocater pool(32, 4096, alNativeSize, plPage);
  const uint32_t perPage = pool.RecordsPerPage();
  std::vector<void*> records;
  for (uint32_t i = 0; i < perPage * 3; ++i) records.push_back(pool.New());
  ASSERT_EQ(pool.PageCount(), 3);
  // One hole in the first page (in address order) is found again once the active page is full.
  void* hole = records[1];
  pool.Release(hole);
  // The freed slot is reused instead of adding a fourth page.
  EXPECT_EQ(pool.New(), hole);
  EXPECT_EQ(pool.PageCount(), 3);
  for (void* r : records) pool.Release(r);
  EXPECT_EQ(pool.PageCount(), 0);
}

TEST(RecordAllocaterTest, NoPoolLevelRefusesADoubleReleaseAndReusesTheLowestPosition) {
  TFinalizeLog log;
  TProbeAllocater pool(16, 1024, alNativeSize, plNoPool, &log);
  const uint32_t perPage = pool.RecordsPerPage();
  std::vector<void*> records;
  for (uint32_t i = 0; i < perPage; ++i) records.push_back(pool.New());
  pool.Release(records[5]);
  pool.Release(records[2]);
  try {
    pool.Release(records[2]);
    ADD_FAILURE() << "double release accepted";
  } catch (const ERecordAllocaterFatalException& e) {
    // The message is "Error: " followed by the dynamic class name.
    EXPECT_EQ(e.Message(), u"Error: TProbeAllocater");
  }
  // Every position of the first page was used once: the lowest free one comes back first.
  // The refused release did not finalise the record a second time.
  EXPECT_EQ(log.Releasing.count(records[2]), 1u);
  EXPECT_EQ(pool.New(), records[2]);
  EXPECT_EQ(pool.New(), records[5]);
  EXPECT_EQ(pool.PageCount(), 1);
  // A pointer inside a record, or outside every page, is refused.
  EXPECT_THROW(pool.Release(static_cast<uint8_t*>(records[7]) + 4), ERecordAllocaterFatalException);
  int outside = 0;
  EXPECT_THROW(pool.Release(&outside), ERecordAllocaterFatalException);
  // Only the two genuine releases reached the finaliser; none of the refused calls did.
  EXPECT_EQ(log.Releasing.size(), 2u);
}

TEST(RecordAllocaterTest, NullAndForeignRecordsAreRefusedOnEveryLevel) {
  for (TRecordPoolLevel level : {plGlobal, plPage, plNoPool}) {
    TFinalizeLog log;
    TProbeAllocater pool(16, 4096, alNativeSize, level, &log);
    // A null release throws at every level without calling the finaliser.
    EXPECT_THROW(pool.Release(nullptr), ERecordAllocaterFatalException);
    EXPECT_TRUE(log.Releasing.empty());
  }
  TFinalizeLog log;
  TProbeAllocater pool(16, 4096, alNativeSize, plPage, &log);
  pool.New();
  int outside = 0;
  EXPECT_THROW(pool.Release(&outside), ERecordAllocaterFatalException);
  EXPECT_TRUE(log.Releasing.empty());
}

// Owns only the exact start of a record that is currently handed out.
TEST(RecordAllocaterTest, OnlyRecordsInUseAreThePoolsOwn) {
  TProbeAllocater pool(24, 2048, alNativeSize, plNoPool);
  auto* a = static_cast<uint8_t*>(pool.New());
  auto* b = static_cast<uint8_t*>(pool.New());
  auto* c = static_cast<uint8_t*>(pool.New());
  pool.Release(b);
  TProbeAllocater other(24, 2048, alNativeSize, plNoPool);
  int outside = 0;
  const struct {
    const void* address;
    bool owned;
  } cases[] = {
      {a, true},           {c, true},
      {b, false},          // released
      {c + 24, false},     // a position never handed out
      {a + 8, false},      // inside a record
      {other.New(), false}, {&outside, false}, {nullptr, false},
  };
  for (const auto& t : cases) EXPECT_EQ(pool.Owns(t.address), t.owned) << t.address;
}

TEST(RecordAllocaterTest, ClearFinalisesEachRecordInUseOnceAndNeverAReleasedOne) {
  for (TRecordPoolLevel level : {plGlobal, plPage, plNoPool}) {
    SCOPED_TRACE(int(level));
    TFinalizeLog log;
    TProbeAllocater pool(24, 2048, alNativeSize, level, &log);
    std::vector<void*> records;
    for (int i = 0; i < 300; ++i) records.push_back(pool.New());
    std::set<const void*> released;
    // Releases 100 of the 300 records, so Clear must finalise exactly the other 200 with Clearing
    // set.
    for (int i = 0; i < 300; i += 3) {
      pool.Release(records[i]);
      released.insert(records[i]);
    }
    pool.Clear();
    EXPECT_EQ(log.Clearing.size(), 200u);
    for (const void* r : records) {
      EXPECT_EQ(log.Clearing.count(r), released.count(r) ? 0u : 1u);
    }
    EXPECT_EQ(pool.PageCount(), 0);
    EXPECT_EQ(pool.UsedRecords(), 0u);
    // The pool stays usable.
    void* again = pool.New();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(pool.UsedRecords(), 1u);
  }
}

// A record that owns a string and a share of a token: a record left unfinalised leaks the string
// (LeakSanitizer) and keeps its share of the token.
struct TOwningRecord {
  UnicodeString Name;
  std::shared_ptr<int> Token;
};

// A pool class written as the many later ones will be: it names its record's finaliser and has no
// destructor of its own.
class TOwningAllocater : public TRecordAllocater {
  VESK_CLASS(TOwningAllocater, TRecordAllocater)
  explicit TOwningAllocater(TRecordPoolLevel level)
      : TRecordAllocater(sizeof(TOwningRecord), 2048, alNativeSize, level,
                         TRecordFinalizer::Destroying<TOwningRecord>()) {}
  TOwningRecord* NewRecord() { return static_cast<TOwningRecord*>(New()); }

 protected:
  // Raw pool memory gets a fresh TOwningRecord by placement new each time a record is handed out,
  // including on reuse.
  void InitRecord(void* Data) override { new (Data) TOwningRecord(); }
};

TEST(RecordAllocaterTest, TheDestructorFinalisesEveryRecordASubclassLeftInUse) {
  for (TRecordPoolLevel level : {plGlobal, plPage, plNoPool}) {
    SCOPED_TRACE(int(level));
    auto token = std::make_shared<int>(0);
    auto pool = New<TOwningAllocater>(level);
    std::vector<TOwningRecord*> records;
    for (int i = 0; i < 300; ++i) {
      TOwningRecord* r = pool->NewRecord();
      r->Name = UnicodeString(u"record ") + UnicodeString(std::u16string(1 + i % 40, char16_t(u'a' + i % 26)));
      r->Token = token;
      records.push_back(r);
    }
    for (int i = 0; i < 300; i += 3) pool->Release(records[i]);
    // 1 local share + 200 records still in use. Had the released records not been finalised, the
    // count would be 301.
    EXPECT_EQ(token.use_count(), 1 + 200);
    pool.reset();
    // Dropping the pool finalises the 200 remaining records, leaving only the local share.
    EXPECT_EQ(token.use_count(), 1);
  }
}

TEST(RecordAllocaterTest, TheDestructorFinalisesClearingAndOnlyRecordsInUse) {
  TFinalizeLog log;
  std::set<const void*> inUse;
  {
    TProbeAllocater pool(24, 2048, alNativeSize, plGlobal, &log);
    std::vector<void*> records;
    for (int i = 0; i < 100; ++i) records.push_back(pool.New());
    for (int i = 0; i < 100; ++i) {
      if (i % 4 == 0) pool.Release(records[i]);
      else inUse.insert(records[i]);
    }
  }
  // 25 records were released and logged under Releasing. The destructor must log exactly the other
  // 75 under Clearing.
  EXPECT_EQ(log.Releasing.size(), 25u);
  EXPECT_EQ(log.Clearing, std::multiset<const void*>(inUse.begin(), inUse.end()));
}

TEST(RecordAllocaterTest, RandomUseKeepsRecordsDistinctAndCountsRight) {
  for (TRecordPoolLevel level : {plGlobal, plPage, plNoPool}) {
    SCOPED_TRACE(int(level));
    TProbeAllocater pool(40, 2048, alNativeSize, level);
    // Each level gets its own fixed seed, so every failure can be repeated.
    std::mt19937 rng(7 + level);
    std::map<uint8_t*, uint8_t> live;  // record -> the byte it was filled with
    for (int step = 0; step < 20000; ++step) {
      // About 55% of the steps allocate, and a step always allocates when nothing is live, so the
      // pool grows and shrinks repeatedly.
      bool allocate = live.empty() || rng() % 100 < 55;
      if (allocate) {
        auto* r = static_cast<uint8_t*>(pool.New());
        ASSERT_EQ(live.count(r), 0u) << "record handed out twice";
        uint8_t fill = uint8_t(rng());
        std::memset(r, fill, 40);
        live[r] = fill;
      } else {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        // Checks the fill byte before releasing, so a record that overlapped another, or was
        // handed out twice, shows up as overwritten.
        for (int i = 0; i < 40; ++i) ASSERT_EQ(it->first[i], it->second) << "record overwritten";
        pool.Release(it->first);
        live.erase(it);
      }
    }
    EXPECT_EQ(pool.UsedRecords(), live.size());
    // Pages freed and added during the run must leave the list in address order.
    EXPECT_TRUE(pool.PagesAscending());
    for (auto& [r, fill] : live)
      for (int i = 0; i < 40; ++i) ASSERT_EQ(r[i], fill);
  }
}

class TCustomAlignedAllocater : public TRecordAllocater {
  VESK_CLASS(TCustomAlignedAllocater, TRecordAllocater)
  TCustomAlignedAllocater() : TRecordAllocater(20, 8192, alCustom, plGlobal) {}

 protected:
  // alCustom makes the pool ask this override for its alignment; here it is 64 bytes.
  void GetCustomAlignment(uint32_t& Alignment) override { Alignment = 64; }
};

TEST(RecordAllocaterTest, CustomAlignmentComesFromTheOverride) {
  TCustomAlignedAllocater pool;
  for (int i = 0; i < 200; ++i) EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.New()) % 64, 0u);
}

// ---- bump pools --------------------------------------------------------------------------------------------

class TProbeStack : public TStackRecordAllocater {
  VESK_CLASS(TProbeStack, TStackRecordAllocater)
  using TStackRecordAllocater::TStackRecordAllocater;
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t PageSize() const { return FPageSize; }
  int32_t InternalRecordSize() const { return FInternalRecordSize; }
  int PageCount() const {
    int n = 0;
    for (PFastClearPageRecord p = FAllocatedPageHead; p != nullptr; p = p->RecAllocNext) ++n;
    return n;
  }
};

// Internal sizes round up to the alignment, so 100 bytes at native size becomes 104.
TEST(FastReleaseRecordAllocaterTest, PageLayout) {
  const struct {
    int32_t size, maxPage;
    TRecordAlignment alignment;
    int32_t internal, perPage, pageSize;
  } cases[] = {
      {16, 16384, al4, 16, 1011, 16243},
      {16, 65536, alNativeSize, 16, 4059, 65015},
      {10, 4096, alNone, 10, 398, 4043},
      // Too large for the page's spare bytes: the page grows by what the extra record needs.
      {100, 4096, alNativeSize, 104, 38, 4095},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TProbeStack pool(c.size, c.maxPage, c.alignment);
    EXPECT_EQ(pool.InternalRecordSize(), c.internal);
    EXPECT_EQ(pool.RecordsPerPage(), c.perPage);
    EXPECT_EQ(pool.PageSize(), c.pageSize);
  }
  // A zero record size makes no page and is refused.
  EXPECT_THROW(TProbeStack(0, 4096, alNone), ERecordAllocaterFatalException);
  try {
    TProbeStack(-5, 4096, alNone);
    ADD_FAILURE() << "negative record size accepted";
  } catch (const ERecordAllocaterFatalException& e) {
    // Raised while the base part is built, so the base class names itself.
    EXPECT_EQ(e.Message(), u"TBasicFastReleaseRecordAllocater: record size -5 with alignment 0 makes no pool page");
  }
}

TEST(FastReleaseRecordAllocaterTest, APageServesOneRecordMoreThanItsCountAndEachIsWritable) {
  for (int32_t size : {16, 31, 32, 100}) {
    SCOPED_TRACE(size);
    TProbeStack pool(size, 4096, size == 31 ? alNone : alNativeSize);
    const int32_t perPage = pool.RecordsPerPage();
    std::vector<uint8_t*> records;
    for (int i = 0; i < perPage + 2; ++i) records.push_back(static_cast<uint8_t*>(pool.New()));
    // Records 0 to perPage lie back to back on the first page, so a page holds RecordsPerPage() +
    // 1 records. Record perPage + 1 starts the second page.
    for (int i = 1; i <= perPage; ++i) EXPECT_EQ(records[i] - records[i - 1], pool.InternalRecordSize());
    EXPECT_EQ(pool.PageCount(), 2);
    // Writes only the requested size; with alNone, 31 bytes is also the internal size.
    for (uint8_t* r : records) std::memset(r, 0x5A, size);
  }
}

TEST(StackRecordAllocaterTest, PopReturnsRecordsInReverseAndNullWhenEmpty) {
  TProbeStack stack(16, 1024, al4);
  EXPECT_EQ(stack.Pop(), nullptr);
  // Adds one because a page serves one record more than RecordsPerPage(), as the test above shows.
  const int32_t perPage = stack.RecordsPerPage() + 1;
  std::vector<void*> pushed;
  // Two full pages plus 3 records, so the third page is started.
  for (int i = 0; i < perPage * 2 + 3; ++i) pushed.push_back(stack.Push());
  EXPECT_EQ(stack.PageCount(), 3);
  for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) EXPECT_EQ(stack.Pop(), *it);
  EXPECT_EQ(stack.Pop(), nullptr);
  // Pushing again reuses the pages in allocation order.
  for (int i = 0; i < perPage * 2 + 3; ++i) EXPECT_EQ(stack.Push(), pushed[i]);
  EXPECT_EQ(stack.PageCount(), 3);
}

TEST(StackRecordAllocaterTest, PushAfterPoppingBackIntoAnEarlierPageReusesThePageLeft) {
  TProbeStack stack(16, 1024, al4);
  const int32_t perPage = stack.RecordsPerPage() + 1;
  std::vector<void*> pushed;
  for (int i = 0; i < perPage + 1; ++i) pushed.push_back(stack.Push());
  void* onSecondPage = pushed.back();
  EXPECT_EQ(stack.Pop(), onSecondPage);
  // Popping past the start of the second page moves back to the last record of the first page.
  EXPECT_EQ(stack.Pop(), pushed[perPage - 1]);  // back on the first page
  EXPECT_EQ(stack.Push(), pushed[perPage - 1]);
  // Pushing again fills the second page that was left allocated instead of adding a third.
  EXPECT_EQ(stack.Push(), onSecondPage);
  EXPECT_EQ(stack.PageCount(), 2);
}

TEST(FastReleaseRecordAllocaterTest, ReleaseAllReusesThePagesFromTheFirst) {
  TProbeStack pool(16, 1024, al8);
  std::vector<void*> first;
  for (int i = 0; i < 200; ++i) first.push_back(pool.New());
  int pages = pool.PageCount();
  // ReleaseAll keeps the pages and restarts from the first one, so the same addresses come back in
  // the same order.
  pool.ReleaseAll();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(pool.New(), first[i]);
  EXPECT_EQ(pool.PageCount(), pages);
}

}  // namespace
}  // namespace Vesk
