#include "Platform/Core/SmallBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace Vesk::Detail {
namespace {

std::vector<void*> Allocate(unsigned blockClass, std::size_t n) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < n; ++i) blocks.push_back(AllocateSmallBlock(blockClass));
  return blocks;
}

void Free(const std::vector<void*>& blocks, unsigned blockClass) {
  for (void* b : blocks) FreeSmallBlock(b, blockClass);
}

// Allocates blocks of the class until every block of Wanted has come back, then frees them again;
// returns how many of Wanted were seen. A thread first uses what it keeps and the rest of its current
// region (at most 64 KiB) before it asks the depot, so that much more may come first.
std::size_t FindAgain(unsigned blockClass, const std::set<void*>& wanted) {
  const std::size_t limit = wanted.size() + 64 * 1024 / (SmallBlockGranularity * blockClass) + 1024;
  std::vector<void*> got;
  std::size_t seen = 0;
  while (seen < wanted.size() && got.size() < limit) {
    got.push_back(AllocateSmallBlock(blockClass));
    seen += wanted.count(got.back());
  }
  Free(got, blockClass);
  return seen;
}

// More blocks than a thread keeps of one class, so that batches go to the depot and come back.
constexpr std::size_t Many = 300;

TEST(SmallBlocksTest, BlocksOfEveryClassAreAlignedApartAndComeBackWhenFreed) {
  for (unsigned c = 1; c <= SmallBlockClasses; ++c) {
    SCOPED_TRACE(c);
    const std::size_t size = SmallBlockGranularity * c;
    std::vector<void*> blocks = Allocate(c, Many);
    // Each block filled whole with its own number: an overlap or a short block shows as a wrong byte.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
      std::memset(blocks[i], int(i & 0xFF), size);
    }
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      for (std::size_t b = 0; b < size; ++b) damaged += static_cast<unsigned char*>(blocks[i])[b] != (i & 0xFF);
    EXPECT_EQ(damaged, 0u);
    const std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), Many);
    Free(blocks, c);
    // The freed blocks, some kept by the thread and some handed to the depot, are given again before
    // the pool takes new memory.
    EXPECT_EQ(FindAgain(c, distinct), Many);
  }
}

TEST(SmallBlocksTest, BlocksFreedOnAThreadThatEndedAreNotLost) {
  constexpr unsigned c = 5;
  // Made here and freed there, and made and freed there: all of them are handed over when it ends.
  const std::vector<void*> madeHere = Allocate(c, Many);
  std::vector<void*> madeThere;
  std::thread([&] {
    Free(madeHere, c);
    madeThere = Allocate(c, Many);
    Free(madeThere, c);
  }).join();
  std::set<void*> wanted(madeHere.begin(), madeHere.end());
  wanted.insert(madeThere.begin(), madeThere.end());
  EXPECT_EQ(FindAgain(c, wanted), wanted.size());
}

// A block freed (and one made) by a thread's own thread_local data after the pool has taken its leave
// of the thread goes to the depot, not to lists that nobody reads any more.
struct TLateFreer {
  void* Block = nullptr;
  void** Seen = nullptr;
  ~TLateFreer() {
    if (!Block) return;
    FreeSmallBlock(Block, 3);
    void* late = AllocateSmallBlock(3);
    std::memset(late, 0x5A, SmallBlockGranularity * 3);
    *Seen = late;
    FreeSmallBlock(late, 3);
  }
};

TEST(SmallBlocksTest, BlocksFreedWhileTheThreadEndsReachTheDepot) {
  void* made = nullptr;
  void* late = nullptr;
  std::thread([&] {
    // Made before the thread's first block, so destroyed after the pool's own end of the thread.
    static thread_local TLateFreer freer;
    freer.Seen = &late;
    freer.Block = made = AllocateSmallBlock(3);
  }).join();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(FindAgain(3, {made, late}), std::set<void*>({made, late}).size());
}

TEST(SmallBlocksTest, ThreadsPassingBlocksToEachOtherNeverShareOne) {
  // Each thread stamps the blocks it makes and hands them to the next thread, which checks the stamps
  // before it frees them: a block given out twice at once would carry another thread's stamp.
  constexpr int Threads = 4, Rounds = 200, PerRound = 50;
  constexpr unsigned c = 2;
  constexpr std::size_t size = SmallBlockGranularity * c;
  std::vector<std::vector<void*>> handedOver(Threads);
  std::vector<std::atomic<bool>> full(Threads);
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      const int next = (t + 1) % Threads, previous = (t + Threads - 1) % Threads;
      for (int r = 0; r < Rounds; ++r) {
        std::vector<void*> mine = Allocate(c, PerRound);
        for (void* b : mine) std::memset(b, t + 1, size);
        while (full[next].load(std::memory_order_acquire)) std::this_thread::yield();
        handedOver[next] = std::move(mine);
        full[next].store(true, std::memory_order_release);
        while (!full[t].load(std::memory_order_acquire)) std::this_thread::yield();
        for (void* b : handedOver[t])
          for (std::size_t i = 0; i < size; ++i)
            if (static_cast<unsigned char*>(b)[i] != previous + 1) {
              damaged.fetch_add(1);
              break;
            }
        Free(handedOver[t], c);
        handedOver[t].clear();
        full[t].store(false, std::memory_order_release);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(damaged.load(), 0);
}

// A thread that has ended takes single blocks: one taken from a batch in the depot leaves the rest of
// the batch there whole, each block given out once.
struct TLateTaker {
  void** Taken = nullptr;
  ~TLateTaker() {
    if (Taken) *Taken = AllocateSmallBlock(6);
  }
};

TEST(SmallBlocksTest, ABlockTakenAloneLeavesTheRestOfItsBatch) {
  constexpr unsigned c = 6;
  std::vector<void*> batch;
  // Fewer than a thread keeps: all of them reach the depot as one batch when the thread ends.
  std::thread([&] {
    batch = Allocate(c, 100);
    Free(batch, c);
  }).join();
  void* taken = nullptr;
  std::thread([&] {
    static thread_local TLateTaker taker;
    taker.Taken = &taken;
    FreeSmallBlock(AllocateSmallBlock(1), 1);  // the pool now watches this thread's end
  }).join();
  ASSERT_NE(taken, nullptr);
  const std::set<void*> wanted(batch.begin(), batch.end());
  EXPECT_EQ(wanted.count(taken), 1u);
  std::vector<void*> got;
  std::set<void*> distinct;
  std::size_t seen = 0;
  while (seen + 1 < wanted.size() && got.size() < 64 * 1024 / (SmallBlockGranularity * c) + 1024) {
    got.push_back(AllocateSmallBlock(c));
    if (!distinct.insert(got.back()).second) ADD_FAILURE() << "a block was given out twice";
    EXPECT_NE(got.back(), taken);
    seen += wanted.count(got.back());
  }
  EXPECT_EQ(seen + 1, wanted.size());
  Free(got, c);
  FreeSmallBlock(taken, c);
}

}  // namespace
}  // namespace Vesk::Detail
