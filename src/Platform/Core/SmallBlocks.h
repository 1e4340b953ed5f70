// The small-block pool behind the creation path: blocks of SmallBlockGranularity * Class bytes
// (Class 1 .. SmallBlockClasses), aligned as operator new aligns.
//
// Loading a program makes and frees hundreds of thousands of small objects; the general allocator
// spends more on each than the object's own construction. Here each thread keeps a free list per
// class and cuts new blocks from a chunk of its own, so taking and giving back a block is a few
// instructions without a lock. Blocks move between threads in batches through a shared depot under a
// lock: a thread that holds more than a bound of one class hands a batch over, one that runs dry takes
// one, and a thread that ends hands over all it has. Blocks freed on another thread than the one that
// made them simply join that thread's lists. Memory of the pool is reused, never returned to the
// system.
#pragma once

#include <cstddef>

namespace Vesk::Detail {

constexpr std::size_t SmallBlockGranularity = 16;
constexpr unsigned SmallBlockClasses = 16;
static_assert(SmallBlockGranularity >= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// Raises std::bad_alloc when no memory is left.
void* AllocateSmallBlock(unsigned blockClass);
void FreeSmallBlock(void* block, unsigned blockClass) noexcept;

}  // namespace Vesk::Detail
