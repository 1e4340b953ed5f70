#include "Platform/Core/SmallBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

#include "Platform/Core/Objects.h"

// Under AddressSanitizer every object gets a block of its own from the sanitizer's allocator, so that
// a use after free, an overflow into a neighbour or a leaked object is still found; the pool itself is
// exercised there by its own tests.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_OBJECTS_IN_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VESK_OBJECTS_IN_POOL 0
#endif
#endif
#ifndef VESK_OBJECTS_IN_POOL
#define VESK_OBJECTS_IN_POOL 1
#endif

namespace Vesk::Detail {

namespace {

constexpr std::size_t ChunkSize = 64 * 1024;
// Memory that only one thread cuts blocks from: a thread writes its objects and their live-object
// registry slots (4 bytes for every 16 bytes, so a cache line of slots covers 256 bytes of objects), and
// two threads whose blocks lay in one such span took the line from each other at every object made and
// freed, many times the cost of the object. Chunks start on a span and a region handed to another
// thread starts on the next one, so threads that make and free objects side by side never meet there.
constexpr std::size_t OwnSpan = 256;
static_assert(ChunkSize % OwnSpan == 0 && OwnSpan / SmallBlockGranularity <= SmallBlockClasses);
// Blocks that move between a thread and the depot at a time, and how many of one class a thread keeps.
constexpr uint32_t Batch = 64;
constexpr uint32_t ThreadLimit = 2 * Batch;

// In the depot blocks lie in batches, each a list of its own: the first block also links the next
// batch and the second keeps the batch's length (a batch of one has no second), so that a batch
// changes hands without a walk over its blocks, which are mostly no longer in the cache.
struct TFreeBlock {
  TFreeBlock* Next;
  std::uintptr_t Extra;
};
static_assert(sizeof(TFreeBlock) <= SmallBlockGranularity);

uint32_t BatchLength(const TFreeBlock* first) noexcept {
  return first->Next != nullptr ? static_cast<uint32_t>(first->Next->Extra) : 1;
}
void SetBatchLength(TFreeBlock* first, uint32_t length) noexcept {
  if (first->Next != nullptr) first->Next->Extra = length;
}
TFreeBlock* NextBatch(const TFreeBlock* first) noexcept { return reinterpret_cast<TFreeBlock*>(first->Extra); }
void SetNextBatch(TFreeBlock* first, TFreeBlock* next) noexcept { first->Extra = reinterpret_cast<std::uintptr_t>(next); }

// Every chunk starts with this header, which keeps all chunks reachable from the depot.
struct alignas(SmallBlockGranularity) TChunk {
  TChunk* Next;
};

// The unused end of a chunk whose thread ended; the next thread that needs a chunk cuts from it first.
struct TSpareRegion {
  TSpareRegion* Next;
  char* End;
};

struct TDepot {
  std::mutex Lock;
  TFreeBlock* Free[SmallBlockClasses + 1];
  TSpareRegion* Spare;
  TChunk* Chunks;
};
// Never destroyed (its members have no destructor to run): objects with static storage are freed
// after this unit's statics are gone.
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit TDepot GDepot{};

enum class TThreadState : uint8_t { Fresh, Active, Closed };

// What a thread keeps. Constant-initialised and trivially destructible, so reaching it costs no
// initialisation check; TThreadEnd hands its contents to the depot when the thread ends. Limit is 0
// until the thread's end is watched and again once it has come, so that every free then takes the
// slow path.
struct TThreadBlocks {
  TFreeBlock* Free[SmallBlockClasses + 1];
  uint32_t Count[SmallBlockClasses + 1];
  uint32_t Limit;
  TThreadState State;
  char* Pos;
  char* End;
};
constinit thread_local TThreadBlocks GThread{};

// Cuts List's first Count blocks off; returns the last of them (its Next still the rest).
TFreeBlock* LastOf(TFreeBlock* list, uint32_t count) noexcept {
  while (--count) list = list->Next;
  return list;
}

// Hands First .. Last, Length blocks, over as one batch.
void GiveToDepot(unsigned blockClass, TFreeBlock* first, TFreeBlock* last, uint32_t length) noexcept {
  last->Next = nullptr;
  SetBatchLength(first, length);
  std::lock_guard<std::mutex> lock(GDepot.Lock);
  SetNextBatch(first, GDepot.Free[blockClass]);
  GDepot.Free[blockClass] = first;
}

// Takes a whole batch of the class from the depot, or its first block alone; returns how many.
uint32_t TakeFromDepot(unsigned blockClass, bool whole, TFreeBlock*& list) noexcept {
  std::lock_guard<std::mutex> lock(GDepot.Lock);
  TFreeBlock* first = GDepot.Free[blockClass];
  if (!first) return 0;
  const uint32_t n = BatchLength(first);
  list = first;
  if (whole || n == 1) {
    GDepot.Free[blockClass] = NextBatch(first);
    return n;
  }
  TFreeBlock* rest = first->Next;
  SetNextBatch(rest, NextBatch(first));
  SetBatchLength(rest, n - 1);
  GDepot.Free[blockClass] = rest;
  first->Next = nullptr;
  return 1;
}

void CloseThread() noexcept;

struct TThreadEnd {
  bool Armed = false;
  ~TThreadEnd() { CloseThread(); }
};
thread_local TThreadEnd GThreadEnd;

// From the thread's first slow path on, its end hands its blocks over.
void Watch(TThreadBlocks& t) noexcept {
  GThreadEnd.Armed = true;
  t.State = TThreadState::Active;
  t.Limit = ThreadLimit;
}

// Turns the blocks' room from Pos up to the next span (or the region's end, if nearer) into a free block
// of the thread, so that what is left of the region starts on a span.
void EndRegionOnSpan(TThreadBlocks& t) noexcept {
  if (!t.Pos) return;
  const auto pos = reinterpret_cast<std::uintptr_t>(t.Pos);
  const auto end = reinterpret_cast<std::uintptr_t>(t.End);
  const std::uintptr_t span = std::min((pos + OwnSpan - 1) & ~std::uintptr_t(OwnSpan - 1), end);
  if (const unsigned c = static_cast<unsigned>((span - pos) / SmallBlockGranularity)) {
    auto* b = reinterpret_cast<TFreeBlock*>(t.Pos);
    b->Next = t.Free[c];
    t.Free[c] = b;
    ++t.Count[c];
  }
  t.Pos = reinterpret_cast<char*>(span);
}

void CloseThread() noexcept {
  TThreadBlocks& t = GThread;
  t.State = TThreadState::Closed;
  t.Limit = 0;
  EndRegionOnSpan(t);
  for (unsigned c = 1; c <= SmallBlockClasses; ++c) {
    if (TFreeBlock* first = t.Free[c]) GiveToDepot(c, first, LastOf(first, t.Count[c]), t.Count[c]);
    t.Free[c] = nullptr;
    t.Count[c] = 0;
  }
  if (t.End - t.Pos >= static_cast<std::ptrdiff_t>(sizeof(TSpareRegion))) {
    auto* spare = reinterpret_cast<TSpareRegion*>(t.Pos);
    spare->End = t.End;
    std::lock_guard<std::mutex> lock(GDepot.Lock);
    spare->Next = GDepot.Spare;
    GDepot.Spare = spare;
  }
  t.Pos = t.End = nullptr;
}

// Gives the thread a new region to cut blocks from: a spare one, else a new chunk. What is left of the
// old one (less than the block that did not fit, so of a smaller class) becomes a free block.
void NewRegion(TThreadBlocks& t) {
  if (const std::size_t rest = static_cast<std::size_t>(t.End - t.Pos)) {
    const unsigned c = static_cast<unsigned>(rest / SmallBlockGranularity);
    auto* b = reinterpret_cast<TFreeBlock*>(t.Pos);
    b->Next = t.Free[c];
    t.Free[c] = b;
    ++t.Count[c];
  }
  t.Pos = t.End = nullptr;
  {
    std::lock_guard<std::mutex> lock(GDepot.Lock);
    if (TSpareRegion* spare = GDepot.Spare) {
      GDepot.Spare = spare->Next;
      t.Pos = reinterpret_cast<char*>(spare);
      t.End = spare->End;
      return;
    }
  }
  auto* chunk = static_cast<TChunk*>(std::aligned_alloc(OwnSpan, ChunkSize));
  if (!chunk) throw std::bad_alloc();
  {
    std::lock_guard<std::mutex> lock(GDepot.Lock);
    chunk->Next = GDepot.Chunks;
    GDepot.Chunks = chunk;
  }
  t.Pos = reinterpret_cast<char*>(chunk + 1);
  t.End = reinterpret_cast<char*>(chunk) + ChunkSize;
}

[[gnu::noinline]] void* Refill(TThreadBlocks& t, unsigned blockClass) {
  if (t.State == TThreadState::Fresh) Watch(t);
  const std::size_t size = SmallBlockGranularity * blockClass;
  if (t.State == TThreadState::Closed) {
    // The thread is ending (a destructor of its own thread_local data makes an object): nothing may
    // stay with it, so the block comes alone.
    TFreeBlock* one = nullptr;
    if (TakeFromDepot(blockClass, false, one)) return one;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  TFreeBlock* list = nullptr;
  if (const uint32_t n = TakeFromDepot(blockClass, true, list)) {
    t.Free[blockClass] = list->Next;
    t.Count[blockClass] = n - 1;
    return list;
  }
  while (static_cast<std::size_t>(t.End - t.Pos) < size) NewRegion(t);
  void* p = t.Pos;
  t.Pos += size;
  return p;
}

[[gnu::noinline]] void Spill(TThreadBlocks& t, unsigned blockClass) noexcept {
  if (t.State == TThreadState::Fresh) Watch(t);
  uint32_t& count = t.Count[blockClass];
  if (t.State == TThreadState::Closed) {
    TFreeBlock* first = t.Free[blockClass];
    GiveToDepot(blockClass, first, LastOf(first, count), count);
    t.Free[blockClass] = nullptr;
    count = 0;
  } else if (count > t.Limit) {
    TFreeBlock* first = t.Free[blockClass];
    TFreeBlock* last = LastOf(first, Batch);
    t.Free[blockClass] = last->Next;
    count -= Batch;
    GiveToDepot(blockClass, first, last, Batch);
  }
}

}  // namespace

void* AllocateSmallBlock(unsigned blockClass) {
  TThreadBlocks& t = GThread;
  if (TFreeBlock* b = t.Free[blockClass]) {
    // Blocks freed long ago are out of the cache: the next one is fetched while this one is used.
    TFreeBlock* next = b->Next;
    __builtin_prefetch(next, 1);
    t.Free[blockClass] = next;
    --t.Count[blockClass];
    return b;
  }
  // Cut from the thread's region while it lasts (a program being loaded keeps what it makes), without
  // asking the depot each time; Refill asks it before it takes a new region.
  const std::size_t size = SmallBlockGranularity * blockClass;
  if (static_cast<std::size_t>(t.End - t.Pos) >= size) {
    void* p = t.Pos;
    t.Pos += size;
    return p;
  }
  return Refill(t, blockClass);
}

void FreeSmallBlock(void* block, unsigned blockClass) noexcept {
  TThreadBlocks& t = GThread;
  auto* b = static_cast<TFreeBlock*>(block);
  b->Next = t.Free[blockClass];
  t.Free[blockClass] = b;
  if (++t.Count[blockClass] > t.Limit) Spill(t, blockClass);
}

void* AllocateObjectBlock(uint8_t blockClass, std::size_t size) {
  if (VESK_OBJECTS_IN_POOL && blockClass != LargeBlock) return AllocateSmallBlock(blockClass);
  return ::operator new(size);
}

// Class 0 is an object made outside the creation path: deleting one is a fault of the caller, left to
// operator delete as before.
void FreeObjectBlock(void* block, uint8_t blockClass) noexcept {
  if (VESK_OBJECTS_IN_POOL && blockClass != LargeBlock && blockClass != 0) FreeSmallBlock(block, blockClass);
  else ::operator delete(block);
}

}  // namespace Vesk::Detail
