// Counts heap allocations for benchmarks that report "allocs/iter". Every heap allocation (operator new
// and the strings' own) goes through malloc, so malloc, calloc and realloc are counted on their way to
// the C library. Include this header in the one source file of a benchmark program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Vesk::Bench {
inline std::atomic<uint64_t> GAllocations{0};
// Allocations so far; subtract two readings to count what lies between them.
inline uint64_t AllocationCount() noexcept { return GAllocations.load(std::memory_order_relaxed); }
}  // namespace Vesk::Bench

// A sanitizer replaces malloc with its own allocator, which knows the blocks it hands out: there the
// programs run as a smoke test only (scripts/test.sh) and count nothing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t Size) {
  Vesk::Bench::GAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(Size);
}
void* calloc(std::size_t N, std::size_t Size) {
  Vesk::Bench::GAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(N, Size);
}
void* realloc(void* P, std::size_t Size) {
  Vesk::Bench::GAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(P, Size);
}
void free(void* P) { __libc_free(P); }
}
#endif
