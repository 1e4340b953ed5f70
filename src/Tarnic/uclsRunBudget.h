// A bound on how far a run may go on the calling thread, for running programs that nobody vouches for
// (the program loader's fuzz target). Each loop step (a Retry included), each call of a script routine
// and each task part takes one step; once the budget is spent every further step raises
// ERunBudgetSpent, also after a handler caught the first, so that every run ends. Without a budget
// (the default) a step is one thread-local test.
#pragma once

#include <cstdint>

#include "Tarnic/uclsExceptions.h"

namespace Vesk {

VESK_EXCEPTION(ERunBudgetSpent, ETarnic)

namespace Detail {
// Constant-initialised, so that a step reads it without the thread-local wrapper call.
extern constinit thread_local int64_t GStepsLeft;
[[gnu::cold]] void ChargeBudgetedRunStep();
}  // namespace Detail

// Steps < 0: no budget.
void SetRunStepBudget(int64_t Steps) noexcept;
// Loops charge every step: the test without a budget is inline.
inline void ChargeRunStep() {
  if (Detail::GStepsLeft >= 0) Detail::ChargeBudgetedRunStep();
}

}  // namespace Vesk
