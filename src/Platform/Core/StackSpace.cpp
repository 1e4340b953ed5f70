#include "Platform/Core/StackSpace.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace Vesk {

namespace {

// The lowest frame address a check accepts; 0 until read, 1 where the bounds are unknown.
thread_local uintptr_t GStackLimit = 0;

// However large a thread's stack, a recursion stops at this depth: the failure unwinds every level it
// went down (and a script's positions are gathered for each), so the deeper the stop, the longer a run
// that recursed without end takes to fail and the more memory it has touched, none of which a script
// that recurses without end gains from. 32 MB is some 50,000 levels of a script function and 65,000
// of a task that runs itself, and ends either in about a second. (AddressSanitizer also needs it below
// 64 MB: it does not clean up the stack of an exception thrown deeper than that.)
constexpr std::size_t cMaxUsableDepth = std::size_t(32) << 20;

uintptr_t ReadStackLimit() noexcept {
  pthread_attr_t Attr;
  if (pthread_getattr_np(pthread_self(), &Attr) != 0) return 1;
  void* Low = nullptr;
  std::size_t Size = 0;
  const bool Known = pthread_attr_getstack(&Attr, &Low, &Size) == 0 && Low && Size > 0;
  pthread_attr_destroy(&Attr);
  if (!Known) return 1;
  // Stacks grow down on every platform this runs on.
  const uintptr_t Limit =
      reinterpret_cast<uintptr_t>(Low) + std::min(std::max(Size / 8, cMinStackReserve), Size / 2);
  if (Size > cMaxUsableDepth)
    return std::max(Limit, reinterpret_cast<uintptr_t>(Low) + Size - cMaxUsableDepth);
  return Limit;
}

}  // namespace

bool StackSpaceLeft() noexcept {
  uintptr_t Limit = GStackLimit;
  if (Limit == 0) GStackLimit = Limit = ReadStackLimit();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > Limit;
}

void CheckStackSpace() {
  if (!StackSpaceLeft()) throw EStackOverflow(SStackOverflow);
}

}  // namespace Vesk
